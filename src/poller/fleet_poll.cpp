/*
 * Runs many modules at once. The constructor builds one session per target, hands the networked
 * ones to a single TCP poller and groups the serial ones into one RTU line per port; each poller
 * reports through callbacks that map its own module index back to the fleet's. Those callbacks run
 * on the pollers' threads: they feed each session, publish each finished cycle to the metrics
 * board, and count reads toward --run or toward giving a module up. Run starts the lines, drives
 * the TCP poller on the calling thread and lets a waiter thread stop everything on a signal or at
 * the end of the duration; once every poller has stopped, it writes the recordings, reports, JUnit
 * files and statistics and chooses the exit status.
 */
#include "poller/fleet_poll.h"

#include "checks/verdict_counts.h"
#include "poller/log_time.h"
#include "poller/module_outputs.h"
#include "poller/poll_report.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <pthread.h>
#include <thread>

namespace kalvo::poll {

namespace {

// SIGINT and SIGTERM: the set the constructor blocks and the waiter waits on.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

ModuleSession::Clock::time_point Now() {
    return ModuleSession::Clock::now();
}

} // namespace

// The stop signals are blocked before any thread starts, so that only Run's waiter takes them.
FleetPoll::FleetPoll(const PollOptions& options, std::ostream& log, std::string decimalSeparator)
    : fOptions(options), fLog(log), fDecimalSeparator(std::move(decimalSeparator)) {
    const sigset_t signals = StopSignals();
    // Threads inherit the mask, so every poller thread started later has these signals blocked
    // too, and sigwait in Wait, which needs them blocked, is the only place they are taken.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The clock checks convert the modules' local times with mktime, which looks at
    // /etc/localtime again at every call while TZ is unset: a thousand modules make that a
    // thousand times a second. Named once, the zone is read once (a change of the system's
    // zone is taken at the next start).
    setenv("TZ", ":/etc/localtime", 0);
    // targets and networked run in parallel: entry k of targets is the TCP poller's module k, and
    // networked[k] is its index in fModules, which Events uses to translate.
    std::vector<TcpFleet::Target> targets;
    std::vector<std::size_t> networked;
    std::vector<ModuleSnapshot> snapshots;
    // The fleet judges every module, for the metrics, whether --check was given or not.
    PollOptions judged = options;
    judged.Check = true;
    for (const PollTarget& target : options.Targets) {
        // fModules follows options.Targets, so a module's index is also its target's index
        // everywhere below.
        auto& module = fModules.emplace_back(
            std::make_unique<Module>(ModuleIdentity{target.Where(), target.Name}));
        SessionPlan plan = ModuleOutputs::Plan(judged, target);
        plan.KeepResults = false;
        module->Session.Begin(Now(), std::move(plan));
        // Serial targets are left out here; AddLines gathers them per port.
        if (!target.Serial()) {
            networked.push_back(fModules.size() - 1);
            // The poller counts into the session's statistics through this pointer. The Module
            // lives behind a unique_ptr, so the pointer stays valid as fModules grows.
            targets.push_back({target.Host, static_cast<std::uint16_t>(target.Port),
                               &module->Session.Statistics()});
        }
        ModuleSnapshot snapshot;
        snapshot.Target = target.Where();
        snapshot.Name = target.Name;
        snapshots.push_back(std::move(snapshot));
    }
    // One snapshot per module, in fModules order, so board entry m is module m.
    fBoard = std::make_unique<MetricsBoard>(std::move(snapshots));
    fFleet =
        std::make_unique<TcpFleet>(std::move(targets),
                                   TcpFleet::Settings{std::chrono::milliseconds(options.IntervalMs),
                                                      std::chrono::milliseconds(options.TimeoutMs)},
                                   Events(networked));
    // AddLines needs the sessions' statistics, so it comes after the loop, and the recordings
    // start before Run starts any poller.
    AddLines();
    StartRecordings();
    if (options.MetricsPort >= 0) {
        // The probe lambda holds its own copy of judged, so the server can plan a target's session
        // after the constructor has returned.
        fServer = std::make_unique<MetricsServer>(
            options.MetricsAddress, options.MetricsPort, *fBoard,
            MetricsServer::Probes{
                [judged](const PollTarget& target) { return ModuleOutputs::Plan(judged, target); },
                std::chrono::milliseconds(options.TimeoutMs)});
        const std::string where = (options.MetricsAddress.find(':') == std::string::npos
                                       ? options.MetricsAddress
                                       : '[' + options.MetricsAddress + ']') +
                                  ':' + std::to_string(fServer->Port());
        fLog << "kalvo-poll: metrics on http://" << where << "/metrics" << std::endl;
        if (!fServer->Loopback()) {
            fLog << "kalvo-poll: warning: the metrics endpoint " << where
                 << " is reachable from other machines; anyone who reaches it reads every "
                    "module's values"
                 << std::endl;
        }
    }
}
// A line per serial port, its modules in the order they were given.
void FleetPoll::AddLines() {
    // ports and modules run in parallel: modules[p] holds the fleet indices of the targets on
    // ports[p].
    std::vector<std::string> ports;
    std::vector<std::vector<std::size_t>> modules;
    for (std::size_t m = 0; m < fOptions.Targets.size(); ++m) {
        if (const PollTarget& target = fOptions.Targets[m]; target.Serial()) {
            const std::string line = target.Line();
            // find yields the end for a new line, so port equals ports.size() and a new entry
            // opens. Targets 0 and 2 on line X and target 1 on line Y give ports [X, Y] and
            // modules [[0, 2], [1]].
            const auto port = static_cast<std::size_t>(std::find(ports.begin(), ports.end(), line) -
                                                       ports.begin());
            if (port == ports.size()) {
                ports.push_back(line);
                modules.emplace_back();
            }
            modules[port].push_back(m);
        }
    }
    for (const std::vector<std::size_t>& line : modules) {
        // The device and baud rate come from the line's first module only.
        RtuLine::Settings settings{fOptions.Targets[line.front()].Device,
                                   fOptions.Targets[line.front()].Baud,
                                   {},
                                   std::chrono::milliseconds(fOptions.IntervalMs),
                                   {}};
        for (const std::size_t m : line) {
            // Addresses and Statistics are filled in line's order, so the RTU poller's module k is
            // line[k].
            settings.Addresses.push_back(static_cast<std::uint8_t>(fOptions.Targets[m].Address));
            settings.Statistics.push_back(&fModules[m]->Session.Statistics());
        }
        fLines.push_back(std::make_unique<RtuLine>(std::move(settings), Events(line)));
    }
}

// Each callback holds its own copy of `modules` and turns the poller's index m into the fleet's
// index modules[m] before passing it on.
FleetEvents FleetPoll::Events(std::vector<std::size_t> modules) {
    return {[this, modules](std::size_t m, RegisterBlock block,
                            std::span<const std::uint16_t> registers) {
                BlockRead(modules[m], block, registers);
            },
            [this, modules](std::size_t m, RegisterBlock block, const std::string& reason) {
                ReadFailed(modules[m], block, reason);
            },
            [this, modules](std::size_t m, bool ok, double seconds) {
                // The poller gets CycleDone's answer back: false means the module is not read
                // again.
                return CycleDone(modules[m], ok, seconds);
            }};
}

void FleetPoll::NoteSerial(std::size_t module, const std::string& serial) {
    // The lock guards fSerials and keeps this line whole among the other threads' lines in the
    // shared log.
    std::lock_guard lock(fLogMutex);
    const std::vector<std::size_t> others = fSerials.Add(module, serial);
    // Only a serial that another module has already given is logged.
    if (others.empty()) {
        return;
    }
    std::vector<std::string> where;
    for (const std::size_t other : others) {
        where.push_back(fOptions.Targets[other].Where());
    }
    fLog << TimeStamp() << ' ' << fOptions.Targets[module].Where() << " serial number " << serial
         << " was also read from " << SerialRegistry::Listed(where) << '\n';
}

// Every time-stamped line from the poller threads comes through here, under the mutex, so lines
// from different modules do not interleave.
void FleetPoll::Log(std::size_t module, const std::string& text) {
    std::lock_guard lock(fLogMutex);
    fLog << TimeStamp() << ' ' << fOptions.Targets[module].Where() << ' ' << text << '\n';
}

// Reached from Wait, from Done once every module is done, and again through Run's own stop of the
// lines.
void FleetPoll::StopAll() {
    fFleet->Stop();
    for (const auto& line : fLines) {
        line->Stop();
    }
}

// A file per module in the folder --record names: the module's name, or its address.
void FleetPoll::StartRecordings() {
    // Without --record, no session records.
    if (fOptions.RecordPath.empty()) {
        return;
    }
    for (std::size_t m = 0; m < fModules.size(); ++m) {
        // A FileName of pump under --record /data gives /data/pump.csv.
        fModules[m]->Session.StartRecording(
            (std::filesystem::path(fOptions.RecordPath) / (fOptions.Targets[m].FileName() + ".csv"))
                .string(),
            fOptions.Split(), fDecimalSeparator, fOptions.Hold());
    }
}

// Called from poller threads and from WriteOutputs; the atomic flag is only ever set, and it makes
// Run's status 1 unless a check failed.
void FleetPoll::RecordingStopped(std::size_t module, const std::string& failure) {
    fRecordingFailed = true;
    Log(module, "Recording stopped: " + failure);
}

void FleetPoll::BlockRead(std::size_t module, RegisterBlock block,
                          std::span<const std::uint16_t> registers) {
    // A non-empty RecordingStopped is the failure text; the run goes on, but the exit status turns
    // to 1.
    const ModuleSession::Outcome outcome =
        fModules[module]->Session.BlockRead(block, registers, Now());
    if (!outcome.RecordingStopped.empty()) {
        RecordingStopped(module, outcome.RecordingStopped);
    }
}

void FleetPoll::ReadFailed(std::size_t module, RegisterBlock block, const std::string& reason) {
    ModuleSession& session = fModules[module]->Session;
    // The reason goes into the session's own log and, time-stamped with the module's address, into
    // the fleet's log.
    session.LogLine(reason);
    session.ReadFailed(block, Now());
    Log(module, reason);
}

// A cycle that failed leaves the module down: its values go from the board with it.
bool FleetPoll::CycleDone(std::size_t module, bool ok, double seconds) {
    Module& state = *fModules[module];
    const CommStatisticsRecord statistics = state.Session.Statistics().Snapshot();
    const std::string serial = ok ? state.Session.SerialNumber() : std::string();
    fBoard->Update(module, [&](ModuleSnapshot& snapshot) {
        snapshot.Up = ok;
        snapshot.ReadDurationSeconds = seconds;
        snapshot.Statistics = statistics;
        // Registers, serial number and checks are overwritten only by a good cycle; a failed one
        // updates only Up, the duration and the statistics.
        if (ok) {
            snapshot.LastGoodReadSeconds = NowSeconds();
            snapshot.Registers = state.Session.Image();
            snapshot.SerialNumber = serial;
            snapshot.Checks = state.Session.Verdicts();
        }
    });
    if (ok) {
        NoteSerial(module, serial);
    }
    // --run counts reads, as for one module: a cycle is two.
    state.Reads += 2;
    // With --run 5, Reads goes 2, 4, 6, so the module is done after its third cycle.
    if (fOptions.CyclesGiven && state.Reads >= fOptions.Cycles) {
        Done(state);
    }
    // A module is given up only when this cycle failed, the session has read neither block, and
    // --unreachable's seconds have passed since the fleet was built (fStarted), not since Run
    // began.
    const bool answered =
        state.Session.WasRead(RegisterBlock::A) || state.Session.WasRead(RegisterBlock::B);
    if (!ok && !answered && fOptions.UnreachableS > 0 &&
        std::chrono::steady_clock::now() - fStarted >=
            std::chrono::seconds(fOptions.UnreachableS)) {
        state.Unreachable = true;
        Done(state);
        Log(module, "given up: no answer in " + std::to_string(fOptions.UnreachableS) + " s");
    }
    // Done may be called twice in one call here; its own check counts the module once.
    return !state.Done;
}

void FleetPoll::Done(Module& module) {
    // The flag makes each module count once. The counter is atomic because the lines and the TCP
    // poller call this from their own threads; the call that brings it to the module count stops
    // every poller.
    if (!module.Done) {
        module.Done = true;
        if (++fModulesDone == fModules.size()) {
            StopAll();
        }
    }
}

// A job's round ends after its duration; a stop signal before then cuts it short.
void FleetPoll::Wait(const sigset_t& signals) {
    const auto started = std::chrono::steady_clock::now();
    // With no duration, the wait has no limit. Run's own SIGTERM after the pollers end arrives
    // with fFinished already set, so it is not counted as an interruption.
    if (fOptions.DurationS <= 0) {
        int signal = 0;
        sigwait(&signals, &signal);
        fInterrupted = !fFinished;
    } else {
        const timespec limit{fOptions.DurationS, 0};
        // sigtimedwait returns -1 when the limit passes, so a full duration leaves fInterrupted
        // false.
        fInterrupted = sigtimedwait(&signals, nullptr, &limit) >= 0 && !fFinished;
    }
    // A 600 s round stopped by a signal after 125 s gives Cut{125, 600}.
    if (fInterrupted && fOptions.DurationS > 0) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - started);
        fCutShort = Acceptance::Cut{static_cast<long>(seconds.count()), long{fOptions.DurationS}};
    }
    // Whatever woke the waiter, every poller is told to stop, so the TCP poller's Run returns on
    // the main thread.
    StopAll();
}

int FleetPoll::Run() {
    const sigset_t signals = StopSignals();
    std::thread waiter([this, signals] { Wait(signals); });
    const auto started = std::chrono::steady_clock::now();
    for (const auto& line : fLines) {
        line->Start();
    }
    // Blocks this thread until the TCP poller is stopped, by the waiter or by the last module's
    // Done.
    fFleet->Run();
    // Set before the signal, so the waiter woken by it does not count an interruption;
    // pthread_kill aims SIGTERM at the waiter alone.
    fFinished = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    for (const auto& line : fLines) {
        // Stop before Join, so a line that has not stopped yet ends before its thread is joined.
        line->Stop();
        line->Join();
    }
    // The recordings are closed and the statistics written before the endpoint goes: its
    // clients, however slow, have no say in how long that takes.
    WriteOutputs(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    fServer.reset();
    // A failed check counts only when --run gave a count and --check was given, although every
    // module was judged; Strict is handed to AnyFailed.
    const bool failedCheck =
        fOptions.CyclesGiven && fOptions.Check &&
        std::any_of(fModules.begin(), fModules.end(), [this](const auto& module) {
            return VerdictCounts(module->Session.Checks()).AnyFailed(fOptions.Strict);
        });
    // 3 outranks 1: a failed check together with a stopped recording still gives 3.
    return failedCheck ? 3 : fRecordingFailed ? 1 : 0;
}

// Named as the recordings are: the module's name, or its address.
void FleetPoll::WriteOutputs(double seconds) {
    for (std::size_t m = 0; m < fModules.size(); ++m) {
        ModuleSession& session = fModules[m]->Session;
        // The session is ended and its recording closed before its report and JUnit file are
        // written from it.
        session.End(Now());
        // A failure while closing the recording is logged and sets the exit status to 1, like one
        // during the run.
        if (const std::string failure = session.StopRecording(); !failure.empty()) {
            RecordingStopped(m, failure);
        }
        const std::string name = fOptions.Targets[m].FileName();
        // A job writes its modules' reports itself, under names that replace none.
        if (!fOptions.ReportPath.empty() && fOptions.JobPath.empty()) {
            // A FileName of pump under --report /out gives /out/pump.html.
            const std::string path =
                (std::filesystem::path(fOptions.ReportPath) / (name + ".html")).string();
            ModuleOutputs::WriteReport(session, path, fDecimalSeparator, fOptions.Targets[m],
                                       fCutShort);
            fLog << "Saved " << path << '\n';
        }
        if (!fOptions.JUnitPath.empty()) {
            const std::string path =
                (std::filesystem::path(fOptions.JUnitPath) / (name + ".xml")).string();
            // Each module's JUnit file gets the whole run's seconds, and it is written in a job as
            // well.
            ModuleOutputs::WriteJUnit(session, path, seconds, fOptions.Strict);
            fLog << "Saved " << path << '\n';
        }
        // The statistics line starts with the module's address.
        fLog << fOptions.Targets[m].Where() << ' ';
        PollReport::WriteStatistics(fLog, session.Statistics().Snapshot());
    }
}

} // namespace kalvo::poll
