/*
 * Judges a recording as a live run of one module would: the recording's rows are fed through a
 * ModuleSession with the plan the options give, then the tables, JUnit file and report are written
 * from that session. Messages go to the log stream, tables to the output stream. The return value
 * is the exit status.
 */
#include "poller/replay_run.h"

#include "checks/verdict_counts.h"
#include "poller/module_outputs.h"
#include "session/recording_replay.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <stdexcept>

namespace kalvo::poll {

namespace {

constexpr int kExitUnread = 1;
constexpr int kExitCheckFailed = 3;

} // namespace

ReplayRun::ReplayRun(const PollOptions& options, std::ostream& out, std::ostream& log,
                     std::string decimalSeparator)
    : fOptions(options), fOut(out), fLog(log), fDecimalSeparator(std::move(decimalSeparator)) {}

int ReplayRun::Run() {
    const std::string& path = fOptions.ReplayPath;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fLog << "kalvo-poll: " << path << ": " << std::strerror(errno) << '\n';
        return kExitUnread;
    }
    // The recording stands in as a module named "recording"; that name is also what the session
    // and report show.
    PollTarget target;
    target.Name = "recording";
    SessionPlan plan = ModuleOutputs::Plan(fOptions, target);
    plan.Connection = "Recording " + path;
    ModuleSession session({path, target.Name});
    RecordingReplay::Outcome outcome;
    try {
        RecordingReader reader(file, fOptions.ReplayLimits);
        outcome = RecordingReplay::Feed(reader, session, plan);
        fLog << path << ": " << outcome.Rows << " rows judged\n";
        // The reader's note on a cut row and on skipped text are each logged only when not empty.
        for (const std::string& note : {reader.CutRow(), reader.SkippedText()}) {
            fLog << (note.empty() ? "" : path + ": " + note + '\n');
        }
    } catch (const std::runtime_error& error) {
        fLog << "kalvo-poll: " << path << ": " << error.what() << '\n';
        return kExitUnread;
    }
    // A file read without error but holding no reading still gives status 1.
    if (outcome.Rows == 0) {
        fLog << "kalvo-poll: " << path << ": no reading recorded\n";
        return kExitUnread;
    }
    ModuleOutputs::Print(fOptions, session, session.Statistics().Snapshot(), fDecimalSeparator,
                         fOut, fLog);
    if (!fOptions.JUnitPath.empty()) {
        // The duration is the span between the first and last recorded times, not the time the
        // replay took.
        ModuleOutputs::WriteJUnit(session, fOptions.JUnitPath, outcome.Last - outcome.First,
                                  fOptions.Strict);
        fLog << "Saved " << fOptions.JUnitPath << '\n';
    }
    if (!fOptions.ReportPath.empty()) {
        ModuleOutputs::WriteReport(session, fOptions.ReportPath, fDecimalSeparator, target);
        fLog << "Saved " << fOptions.ReportPath << '\n';
    }
    const VerdictCounts counts(session.Checks());
    fLog << counts.Summary() << '\n';
    // With Strict, warnings count as failures too.
    return counts.AnyFailed(fOptions.Strict) ? kExitCheckFailed : 0;
}

} // namespace kalvo::poll
