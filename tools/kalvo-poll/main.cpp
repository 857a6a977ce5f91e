// kalvo-poll: the client's acquisition and decoding without a display.
#include "acquisition/modbus_rtu_thread.h"
#include "acquisition/modbus_tcp_thread.h"
#include "checks/verdict_counts.h"
#include "open_file_limit.h"
#include "option_parser.h"
#include "poller/console_host.h"
#include "poller/fleet_poll.h"
#include "poller/job_run.h"
#include "poller/module_outputs.h"
#include "poller/replay_run.h"

#include <chrono>
#include <clocale>
#include <csignal>
#include <iostream>
#include <kalvo_version.h>

using namespace kalvo;
using namespace kalvo::poll;

namespace {

constexpr int kExitFailedRead = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCheckFailed = 3;

// The numbers in tables and CSV files use the user's decimal separator, as the client does.
std::string LocaleDecimalSeparator() {
    std::setlocale(LC_NUMERIC, "");
    std::string separator = std::localeconv()->decimal_point;
    std::setlocale(LC_NUMERIC, "C");
    return separator;
}

void Poll(const PollOptions& options, ConsoleHost& host, ManualMessageQueue& queue,
          CommStatistics& statistics) {
    if (!options.SerialDevice.empty()) {
        TModbusRTUThread thread(host, statistics, 1, queue,
                                {options.Address, options.SerialDevice, options.Baud,
                                 options.Cycles, options.IntervalMs, options.ResetStatistics});
        host.WaitDone();
        return;
    }
    TModbusTCPThread thread(host, statistics, 1,
                            {options.Host, options.Port, options.Cycles, options.IntervalMs,
                             options.ResetStatistics, options.TimeoutMs});
    host.WaitDone();
}

int PollOneModule(const PollOptions& options) {
    ModuleSession session({options.Targets.front().Where(), options.Targets.front().Name});
    // The serial engine delivers to this thread through the queue.
    ManualMessageQueue queue;
    // The run begins before its port or connection is tried: a run that reads nothing is
    // reported and judged as such.
    session.Begin(ModuleSession::Clock::now(),
                  ModuleOutputs::Plan(options, options.Targets.front()));
    ConsoleHost host(std::cerr, session, options.SerialDevice.empty() ? nullptr : &queue);
    host.HoldLog(options.Hold());
    if (!options.RecordPath.empty()) {
        session.StartRecording(options.RecordPath, options.Split(), LocaleDecimalSeparator(),
                               options.Hold());
    }
    const auto started = std::chrono::steady_clock::now();
    Poll(options, host, queue, session.Statistics());
    host.FinishRecording();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const CommStatisticsRecord counts = session.Statistics().Snapshot();
    ModuleOutputs::Print(options, session, counts, LocaleDecimalSeparator(), std::cout, std::cerr);
    if (!options.JUnitPath.empty()) {
        ModuleOutputs::WriteJUnit(session, options.JUnitPath, seconds, options.Strict);
        std::cerr << "Saved " << options.JUnitPath << '\n';
    }
    if (!options.ReportPath.empty()) {
        ModuleOutputs::WriteReport(session, options.ReportPath, LocaleDecimalSeparator(),
                                   options.Targets.front());
        std::cerr << "Saved " << options.ReportPath << '\n';
    }
    const std::vector<CheckResult> results = session.Checks();
    if (options.Check) {
        std::cerr << VerdictCounts(results).Summary() << '\n';
    }
    if (VerdictCounts(results).AnyFailed(options.Strict)) {
        return kExitCheckFailed;
    }
    const bool allRead = counts.Requests > 0 && counts.Responses == counts.Requests;
    return allRead && !host.RecordingFailed() ? 0 : kExitFailedRead;
}

} // namespace

int main(int argc, char* argv[]) {
    // A file past its size limit, or a peer that went away, is an error to handle where it
    // happens (a recording keeps its whole rows and says why it stopped), not a way to die.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    PollOptions options;
    try {
        options = OptionParser::Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "kalvo-poll: " << error.what()
                  << "\nTry 'kalvo-poll --help' for more information.\n";
        return kExitUsage;
    }
    if (options.Version) {
        std::cout << "kalvo-poll " KALVO_VERSION "\n";
        return 0;
    }
    if (options.Help) {
        std::cout << OptionParser::Usage();
        return 0;
    }
    try {
        if (options.Fleet() || !options.JobPath.empty()) {
            // A socket per module.
            tools::RaiseOpenFileLimit();
        }
        if (!options.JobPath.empty()) {
            return JobRun(options, std::cerr, LocaleDecimalSeparator()).Run();
        }
        if (!options.ReplayPath.empty()) {
            return ReplayRun(options, std::cout, std::cerr, LocaleDecimalSeparator()).Run();
        }
        if (options.Fleet()) {
            FleetPoll fleet(options, std::cerr, LocaleDecimalSeparator());
            return fleet.Run();
        }
        return PollOneModule(options);
    } catch (const std::exception& error) {
        std::cerr << "kalvo-poll: " << error.what() << '\n';
        return kExitFailedRead;
    }
}
