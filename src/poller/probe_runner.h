#pragma once

#include "poller/module_probe.h"
#include "poller/probe_counters.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kalvo::poll {

// Runs probes, each on a thread of its own, no more than a limit at once: a slow or silent
// module holds only its own probe.
class ProbeRunner {
public:
    using PlanFor = std::function<SessionPlan(const PollTarget&)>;
    using Done = std::function<void(std::string metrics)>;

    ProbeRunner(PlanFor planFor, std::size_t limit);
    ~ProbeRunner();
    ProbeRunner(const ProbeRunner&) = delete;
    ProbeRunner& operator=(const ProbeRunner&) = delete;

    // Starts a probe, unless `limit` are under way or the runner is closed; `done` gets its
    // metrics, on the probe's thread. A module's counters go on from its earlier probes.
    bool TryStart(const PollTarget& target, std::chrono::milliseconds replyTimeout,
                  MetricsExposition::Format format, Done done);
    // Aborts the probes under way and waits for them (each still calls its `done`); no
    // probe starts after.
    void Close();

private:
    struct Job {
        std::unique_ptr<ModuleProbe> Probe;
        std::thread Thread;
        std::atomic<bool> Finished = false;
    };

    // Joins the threads of the probes that have finished.
    void Reap();

    const PlanFor fPlanFor;
    const std::size_t fLimit;
    ProbeCounters fCounters;
    std::mutex fMutex;
    std::list<Job> fJobs;
    bool fClosed = false;
};

} // namespace kalvo::poll
