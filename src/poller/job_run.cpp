/*
 * Runs a commissioning job: it reads the job file, merges earlier results from the output folder,
 * chooses the modules still to commission and polls them in rounds, each round one FleetPoll.
 * After each round every module's report and verdict are recorded in the job and the summary files
 * are rewritten, so a stop keeps what was done. At the end the day's document is written and
 * repeated serial numbers are named. The status is 2 for a job or folder that cannot be used, 3
 * unless every module of the job is accepted, 1 when a file could not be written, else 0.
 */
#include "poller/job_run.h"

#include "checks/check_wording.h"
#include "job/day_document.h"
#include "job/job_summary.h"
#include "poller/fleet_poll.h"
#include "poller/module_outputs.h"
#include "registers/module_file_names.h"
#include "registers/utf8_text.h"
#include "registers/whole_file.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>

namespace kalvo::poll {

namespace {

constexpr int kExitWriteFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNotAccepted = 3;

} // namespace

JobRun::JobRun(const PollOptions& options, std::ostream& log, std::string decimalSeparator)
    : fOptions(options), fLog(log), fDecimalSeparator(std::move(decimalSeparator)) {}

// The module's connection fills the PollTarget's ModuleConnection base. Given names the job file
// and section, such as job.ini [module pump], for messages about this target.
PollTarget JobRun::TargetOf(std::size_t module) const {
    const CommissioningJob::Module& m = fJob.Modules()[module];
    PollTarget target;
    static_cast<ModuleConnection&>(target) = m.Connection;
    target.Name = m.Name;
    target.Checks = m.Checks;
    target.Commissioning = fJob.Facts(module);
    target.Given = fOptions.JobPath + " [module " + m.Name + "]";
    return target;
}

std::vector<std::size_t> JobRun::Chosen() const {
    const std::vector<CommissioningJob::Module>& modules = fJob.Modules();
    // Every --again name is checked against the job before anything is chosen, so a name the job
    // lacks stops the run with the usage status.
    for (const std::string& name : fOptions.Again) {
        if (std::none_of(modules.begin(), modules.end(),
                         [&name](const CommissioningJob::Module& m) { return m.Name == name; })) {
            throw std::invalid_argument("--again " + Excerpt(name) + ": the job " +
                                        fOptions.JobPath + " has no [module " + Excerpt(name) +
                                        "]");
        }
    }
    std::vector<std::size_t> chosen;
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const bool again = fOptions.All || std::find(fOptions.Again.begin(), fOptions.Again.end(),
                                                     modules[m].Name) != fOptions.Again.end();
        // A module with no earlier result is always taken; one with a result is taken only with
        // --all or when --again names it.
        if (!modules[m].Last || again) {
            chosen.push_back(m);
        } else {
            fLog << modules[m].Name << ": " << Acceptance::Text(modules[m].Last->Verdict) << " on "
                 << modules[m].Last->Reported << ", left as it is (--again NAME or --all "
                 << "commissions it again)\n";
        }
    }
    return chosen;
}

std::vector<std::vector<std::size_t>> JobRun::Rounds(const std::vector<PollTarget>& targets,
                                                     const std::vector<std::size_t>& chosen) const {
    // Round 0 takes every networked module and the first chosen module of each serial line, and
    // the k-th module of a line goes to round k. Chosen N (networked), A and B on line X, and C on
    // line Y give [[N, A, C], [B]].
    std::vector<std::vector<std::size_t>> rounds(1);
    std::vector<std::string> lines;
    std::vector<std::size_t> taken;
    for (const std::size_t m : chosen) {
        if (!targets[m].Serial()) {
            rounds[0].push_back(m);
            continue;
        }
        const std::string line = targets[m].Line();
        const auto at =
            static_cast<std::size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
        if (at == lines.size()) {
            lines.push_back(line);
            taken.push_back(0);
        }
        const std::size_t round = taken[at]++;
        // A line with more modules than any before grows the list by one round.
        rounds.resize(std::max(rounds.size(), round + 1));
        rounds[round].push_back(m);
    }
    return rounds;
}

// The folder is tried before the first module is read, so that a read-only or full one is
// found at once rather than after the day's first duration.
int JobRun::Run() {
    std::vector<PollTarget> targets;
    std::vector<std::size_t> chosen;
    // Everything that can reject the job or the folder happens here, before any module is read,
    // and each failure gives the usage status.
    try {
        fJob = CommissioningJob::Read(fOptions.JobPath);
        for (std::size_t m = 0; m < fJob.Modules().size(); ++m) {
            targets.push_back(TargetOf(m));
        }
        PollTarget::CheckLines(targets);
        PollTarget::CheckUnique(targets);
        // Earlier results in the output folder are merged before choosing, so modules judged there
        // already are left alone unless asked for.
        fJob.MergeFile(ResultsPath());
        chosen = Chosen();
        std::filesystem::create_directories(fOptions.OutPath);
        CheckFolderTakesFiles(fOptions.OutPath);
    } catch (const std::exception& error) {
        fLog << "kalvo-poll: " << error.what() << '\n';
        return kExitUsage;
    }
    for (const std::vector<std::size_t>& round : Rounds(targets, chosen)) {
        if (round.empty()) {
            continue;
        }
        // Each round starts from the user's options with only its own targets, and its reports go
        // to the output folder.
        PollOptions options = fOptions;
        options.Targets.clear();
        for (const std::size_t m : round) {
            options.Targets.push_back(targets[m]);
        }
        options.ReportPath = fOptions.OutPath;
        options.DurationS = fJob.DurationS();
        // As the window reads a job's module, one block per interval: a reading of both blocks
        // every two intervals, so that both take as many readings in a module's duration.
        options.IntervalMs = 2 * fOptions.IntervalMs;
        options.UnreachableS = fJob.UnreachableS();
        FleetPoll fleet(options, fLog, fDecimalSeparator);
        // The round's status is not used: each module's verdict comes from its session through
        // Record.
        fleet.Run();
        for (std::size_t k = 0; k < round.size(); ++k) {
            // The fleet's module k is round[k], since the fleet follows options.Targets.
            Record(round[k], fleet, k, targets[round[k]]);
        }
        // The summaries are rewritten after every round, so a stopped job keeps the rounds it
        // finished.
        WriteSummary();
        // A stop signal ends the job once its round is recorded; later rounds do not run.
        if (fleet.Interrupted()) {
            break;
        }
    }
    // With nothing chosen no round wrote the summaries, so they are written here once.
    if (chosen.empty()) {
        WriteSummary();
    }
    WriteDocument();
    SayDuplicates();
    fLog << JobSummary::Counts(fJob) << '\n';
    // Modules left as they were count by their earlier verdict; a module with no result is not
    // accepted.
    const bool allAccepted = std::all_of(
        fJob.Modules().begin(), fJob.Modules().end(), [](const CommissioningJob::Module& m) {
            return m.Last && m.Last->Verdict == Acceptance::Outcome::Accepted;
        });
    // Not accepted outranks a failed write: both together give 3.
    return !allAccepted ? kExitNotAccepted : fWriteFailed ? kExitWriteFailed : 0;
}

// A report that cannot be written leaves the verdict recorded, and says where it could not go.
void JobRun::Record(std::size_t module, const FleetPoll& fleet, std::size_t index,
                    const PollTarget& target) {
    const ModuleSession& session = fleet.Session(index);
    ReportData data;
    session.FillReport(data);
    // The cut of a shortened round goes into the acceptance with the checks and readings.
    const Acceptance acceptance = Acceptance::Of(data.Checks, data.Readings, fleet.CutShort());
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string name = fJob.Modules()[module].Name;
    CommissioningJob::Result result = CommissioningJob::Result::Of(
        acceptance, data.Serial, now,
        fleet.Unreachable(index) ? std::optional(fJob.UnreachableS()) : std::nullopt);
    // A name unused in the folder keeps an earlier report of the same module.
    const std::string file = UnusedFileName(fOptions.OutPath, ModuleFileNames::Stem(name), ".html");
    const std::string path = (std::filesystem::path(fOptions.OutPath) / file).string();
    try {
        ModuleOutputs::WriteReport(session, path, fDecimalSeparator, target, fleet.CutShort());
        // Report stays empty when the write fails, so the recorded result names no file.
        result.Report = file;
        fLog << "Saved " << path << '\n';
    } catch (const std::exception& error) {
        fWriteFailed = true;
        fLog << name << ": the report could not be written: " << error.what() << '\n';
    }
    fLog << name << ": " << Acceptance::Text(result.Verdict) << " (" << result.Reason << ")\n";
    fJob.Record(module, std::move(result));
}

std::string JobRun::ResultsPath() const {
    return (std::filesystem::path(fOptions.OutPath) / "summary.results").string();
}

bool JobRun::WriteSummary() {
    bool written = true;
    // All three files are tried even after one fails; any failure marks the run as having failed a
    // write.
    for (const auto& [file, text] : {std::pair{"summary.results", fJob.ResultsText()},
                                     std::pair{"summary.html", JobSummary::Html(fJob)},
                                     std::pair{"summary.csv", JobSummary::Csv(fJob)}}) {
        const std::string path = (std::filesystem::path(fOptions.OutPath) / file).string();
        try {
            WriteFileWhole(path, text);
            fLog << "Saved " << path << '\n';
        } catch (const std::exception& error) {
            written = false;
            fLog << "kalvo-poll: " << error.what() << '\n';
        }
    }
    fWriteFailed = fWriteFailed || !written;
    return written;
}

// Once, at the end: it holds every module's report.
bool JobRun::WriteDocument() {
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string path =
        (std::filesystem::path(fOptions.OutPath) / (std::string(DayDocument::kFileName) + ".html"))
            .string();
    try {
        // The day's document is given the output folder along with the job, which holds every
        // module's report.
        WriteFileWhole(path, [this, now](std::ostream& out) {
            DayDocument::Write(out, fJob, fOptions.OutPath, now);
        });
        fLog << "Saved " << path << '\n';
        return true;
    } catch (const std::exception& error) {
        fWriteFailed = true;
        fLog << "kalvo-poll: " << error.what() << '\n';
        return false;
    }
}

void JobRun::SayDuplicates() const {
    const std::vector<std::string> same = JobSummary::SameSerial(fJob);
    for (std::size_t m = 0; m < same.size(); ++m) {
        // A non-empty entry names where else module m's serial number was read.
        if (!same[m].empty()) {
            fLog << fJob.Modules()[m].Name << ": serial number " << fJob.Modules()[m].Last->Serial
                 << " was also read from " << same[m] << '\n';
        }
    }
}

} // namespace kalvo::poll
