#include "poller/job_run.h"

#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "job/job_summary.h"
#include "poller/fleet_poll.h"
#include "registers/module_file_names.h"
#include "registers/whole_file.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ostream>

namespace kalvo::poll {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitNotAccepted = 3;

} // namespace

JobRun::JobRun(const PollOptions& options, std::ostream& log, std::string decimalSeparator)
    : fOptions(options), fLog(log), fDecimalSeparator(std::move(decimalSeparator)) {}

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

std::vector<std::vector<std::size_t>> JobRun::Rounds(const std::vector<PollTarget>& targets) const {
    std::vector<std::vector<std::size_t>> rounds(1);
    std::vector<std::string> lines;
    std::vector<std::size_t> taken;
    for (std::size_t m = 0; m < targets.size(); ++m) {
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
        rounds.resize(std::max(rounds.size(), round + 1));
        rounds[round].push_back(m);
    }
    return rounds;
}

int JobRun::Run() {
    std::vector<PollTarget> targets;
    try {
        fJob = CommissioningJob::Read(fOptions.JobPath);
        for (std::size_t m = 0; m < fJob.Modules().size(); ++m) {
            targets.push_back(TargetOf(m));
        }
        PollTarget::CheckLines(targets);
        PollTarget::CheckUnique(targets);
        std::filesystem::create_directories(fOptions.OutPath);
    } catch (const std::exception& error) {
        fLog << "kalvo-poll: " << error.what() << '\n';
        return kExitUsage;
    }
    for (const std::vector<std::size_t>& round : Rounds(targets)) {
        PollOptions options = fOptions;
        options.Targets.clear();
        for (const std::size_t m : round) {
            options.Targets.push_back(targets[m]);
        }
        options.ReportPath = fOptions.OutPath;
        options.DurationS = fJob.DurationS();
        FleetPoll fleet(options, fLog, fDecimalSeparator);
        fleet.Run();
        for (std::size_t k = 0; k < round.size(); ++k) {
            Record(round[k], fleet, k);
        }
        WriteSummary();
        if (fleet.Interrupted()) {
            break;
        }
    }
    fLog << JobSummary::Counts(fJob) << '\n';
    const bool allAccepted = std::all_of(
        fJob.Modules().begin(), fJob.Modules().end(), [](const CommissioningJob::Module& m) {
            return m.Last && m.Last->Verdict == Acceptance::Outcome::Accepted;
        });
    return allAccepted ? 0 : kExitNotAccepted;
}

void JobRun::Record(std::size_t module, const FleetPoll& fleet, std::size_t index) {
    const ModuleSession& session = fleet.Session(index);
    ReportData data;
    session.FillReport(data);
    const Acceptance acceptance = Acceptance::Of(data.Checks, data.Readings, fleet.CutShort());
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string name = fJob.Modules()[module].Name;
    CommissioningJob::Result result = CommissioningJob::Result::Of(acceptance);
    result.Serial = data.Serial;
    result.Report = ModuleFileNames::Stem(name) + ".html";
    result.Reported = CheckText::LocalTime(std::floor(now));
    fJob.Record(module, std::move(result));
    fLog << name << ": " << Acceptance::Text(acceptance.Result()) << " ("
         << CheckWording::Reason(acceptance) << ")\n";
}

void JobRun::WriteSummary() const {
    for (const auto& [file, text] : {std::pair{"summary.html", JobSummary::Html(fJob)},
                                     std::pair{"summary.csv", JobSummary::Csv(fJob)}}) {
        const std::string path = (std::filesystem::path(fOptions.OutPath) / file).string();
        WriteFileWhole(path, text);
        fLog << "Saved " << path << '\n';
    }
}

} // namespace kalvo::poll
