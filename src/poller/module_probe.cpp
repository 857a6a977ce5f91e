/*
 * Reads one module on demand for a probe. The constructor fixes the Modbus/TCP parameters and the
 * plan, Run drives a TModbusTCPThread through a ConsoleHost until it is done, and Metrics then
 * renders the session. Abort may come from another thread at any time: the mutex guards the
 * aborted flag and the pointer to the live thread, so an abort that arrives before the thread
 * exists makes Run return at once.
 */
#include "poller/module_probe.h"

#include "poller/console_host.h"

#include <sstream>

namespace kalvo::poll {

namespace {

TModbusTCPThread::Parameters ParametersOf(const PollTarget& target,
                                          std::chrono::milliseconds replyTimeout) {
    TModbusTCPThread::Parameters parameters;
    parameters.TCPAddress = target.Host;
    parameters.TCPPort = target.Port;
    parameters.Cycles = TModbusTCPThread::kStepCycles;
    // No pause between the requests of the read.
    parameters.PollDelay = 0;
    parameters.ReplyTimeoutMs = static_cast<std::uint32_t>(replyTimeout.count());
    // The unit id travels as a single byte.
    parameters.Unit = static_cast<std::uint8_t>(target.Address);
    return parameters;
}

} // namespace

ModuleProbe::ModuleProbe(const PollTarget& target, SessionPlan plan,
                         std::chrono::milliseconds replyTimeout,
                         std::shared_ptr<CommStatistics> counters)
    : fParameters(ParametersOf(target, replyTimeout)), fPlan(std::move(plan)),
      fSession({target.Where(), target.Name}), fCounters(std::move(counters)) {}

// What the read logs is in the statistics the metrics show; the lines themselves go nowhere.
void ModuleProbe::Run() {
    const auto started = std::chrono::steady_clock::now();
    fSession.Begin(ModuleSession::Clock::now(), fPlan);
    std::ostringstream log;
    // Log lines collect in this stream and are dropped when Run returns.
    ConsoleHost host(log, fSession);
    {
        std::unique_lock lock(fMutex);
        if (fAborted) {
            // An early abort leaves fSuccess false and fSeconds zero, so Metrics reports a failed
            // probe.
            return;
        }
        TModbusTCPThread thread(host, *fCounters, 1, fParameters);
        // The pointer is published under the lock so Abort can reach the thread. It is cleared
        // before the thread object is destroyed at the end of the block, so Abort never calls a
        // destroyed thread.
        fThread = &thread;
        // The lock is released while waiting so that Abort can take the mutex.
        lock.unlock();
        host.WaitDone();
        lock.lock();
        fThread = nullptr;
        lock.unlock();
    }
    // A probe succeeds only when both block A and block B were read.
    fSuccess = fSession.WasRead(RegisterBlock::A) && fSession.WasRead(RegisterBlock::B);
    fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

void ModuleProbe::Abort() {
    std::lock_guard lock(fMutex);
    fAborted = true;
    if (fThread != nullptr) {
        fThread->Abort();
    }
}

std::string ModuleProbe::Metrics(MetricsExposition::Format format) const {
    ModuleSnapshot snapshot;
    snapshot.Target = fSession.Identity().Target;
    snapshot.Name = fSession.Identity().Name;
    snapshot.Up = fSuccess;
    snapshot.ReadDurationSeconds = fSeconds;
    snapshot.Statistics = fCounters->Snapshot();
    // A failed probe still reports its duration and statistics, but no serial number, registers,
    // checks or last-good time.
    if (fSuccess) {
        snapshot.SerialNumber = fSession.SerialNumber();
        snapshot.LastGoodReadSeconds =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        snapshot.Registers = fSession.Image();
        snapshot.Checks = fSession.Verdicts();
    }
    return MetricsExposition::ProbeText(snapshot, fSuccess, fSeconds, format);
}

} // namespace kalvo::poll
