#pragma once

#include "acquisition/modbus_tcp_thread.h"
#include "metrics/metrics_exposition.h"
#include "poller/poll_target.h"
#include "session/module_session.h"
#include "session/session_plan.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace kalvo::poll {

// One module read now, as a Prometheus probe asks: both blocks once over Modbus/TCP, the
// reading judged, and what was found served as the fleet serves a module, after the probe's
// own success and duration.
class ModuleProbe {
public:
    // `target.Address` is the unit asked: the direct unit, or a device behind a gateway.
    // The read is counted in `counters`, which go on from the module's earlier probes.
    ModuleProbe(const PollTarget& target, SessionPlan plan, std::chrono::milliseconds replyTimeout,
                std::shared_ptr<CommStatistics> counters);

    // Reads; returns when done, or at once when aborted.
    void Run();
    // From any thread: ends a read in flight, or the run before it begins.
    void Abort();
    std::string Metrics(MetricsExposition::Format format) const;

private:
    const TModbusTCPThread::Parameters fParameters;
    SessionPlan fPlan;
    ModuleSession fSession;
    const std::shared_ptr<CommStatistics> fCounters;
    std::mutex fMutex;
    TModbusTCPThread* fThread = nullptr;
    bool fAborted = false;
    bool fSuccess = false;
    double fSeconds = 0;
};

} // namespace kalvo::poll
