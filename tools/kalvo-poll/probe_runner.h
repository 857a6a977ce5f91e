#pragma once

#include "module_probe.h"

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
    // Aborts the probes under way and waits for them: each still calls its `done`.
    ~ProbeRunner();
    ProbeRunner(const ProbeRunner&) = delete;
    ProbeRunner& operator=(const ProbeRunner&) = delete;

    // Whether another probe may start; only the thread that starts probes asks.
    bool HasRoom();
    // Starts a probe; `done` gets its metrics, on the probe's thread.
    void Start(const PollTarget& target, std::chrono::milliseconds replyTimeout,
               MetricsExposition::Format format, Done done);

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
    std::mutex fMutex;
    std::list<Job> fJobs;
};

} // namespace kalvo::poll
