/*
 * Runs probes on threads of their own, kept as jobs in a list under one mutex. TryStart first
 * joins the finished jobs, then refuses when the runner is closed or `limit` jobs remain; each
 * probe's counters come from fCounters, so they carry over from the module's earlier probes. Close
 * aborts and joins every job and stops new ones; the destructor calls it.
 */
#include "poller/probe_runner.h"

namespace kalvo::poll {

ProbeRunner::ProbeRunner(PlanFor planFor, std::size_t limit)
    : fPlanFor(std::move(planFor)), fLimit(limit) {}

ProbeRunner::~ProbeRunner() {
    Close();
}

void ProbeRunner::Close() {
    std::lock_guard lock(fMutex);
    fClosed = true;
    for (Job& job : fJobs) {
        job.Probe->Abort();
    }
    for (Job& job : fJobs) {
        job.Thread.join();
    }
    fJobs.clear();
}

bool ProbeRunner::TryStart(const PollTarget& target, std::chrono::milliseconds replyTimeout,
                           MetricsExposition::Format format, Done done) {
    Reap();
    std::lock_guard lock(fMutex);
    if (fClosed || fJobs.size() >= fLimit) {
        return false;
    }
    Job& job = fJobs.emplace_back();
    job.Probe = std::make_unique<ModuleProbe>(
        target, fPlanFor(target), replyTimeout,
        fCounters.For(target.Where() + '/' + std::to_string(target.Address),
                      ProbeCounters::Clock::now()));
    // The list keeps `job` at the same address while other jobs are erased. Finished is set only
    // after `done` returns, so Reap never erases a job still using it.
    job.Thread = std::thread([&job, format, done = std::move(done)] {
        job.Probe->Run();
        done(job.Probe->Metrics(format));
        job.Finished = true;
    });
    return true;
}

void ProbeRunner::Reap() {
    std::lock_guard lock(fMutex);
    for (auto job = fJobs.begin(); job != fJobs.end();) {
        if (job->Finished) {
            job->Thread.join();
            job = fJobs.erase(job);
        } else {
            ++job;
        }
    }
}

} // namespace kalvo::poll
