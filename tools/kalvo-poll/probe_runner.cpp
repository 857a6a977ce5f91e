/*
 * Keeps a list of probe jobs, each a ModuleProbe run on its own thread that passes its metrics to
 * a callback and then flags itself finished. HasRoom reaps finished jobs before comparing the
 * count with the limit, and the destructor aborts and joins whatever remains. The mutex guards the
 * list.
 */
#include "probe_runner.h"

namespace kalvo::poll {

ProbeRunner::ProbeRunner(PlanFor planFor, std::size_t limit)
    : fPlanFor(std::move(planFor)), fLimit(limit) {}

ProbeRunner::~ProbeRunner() {
    std::lock_guard lock(fMutex);
    for (Job& job : fJobs) {
        job.Probe->Abort();
    }
    for (Job& job : fJobs) {
        job.Thread.join();
    }
}

bool ProbeRunner::HasRoom() {
    Reap();
    std::lock_guard lock(fMutex);
    return fJobs.size() < fLimit;
}

void ProbeRunner::Start(const PollTarget& target, std::chrono::milliseconds replyTimeout,
                        MetricsExposition::Format format, Done done) {
    std::lock_guard lock(fMutex);
    Job& job = fJobs.emplace_back();
    job.Probe = std::make_unique<ModuleProbe>(target, fPlanFor(target), replyTimeout);
    // The thread keeps a reference to its list element. std::list never moves elements when others
    // are added or erased, so the reference stays valid until Reap erases the element after the
    // join.
    job.Thread = std::thread([&job, format, done = std::move(done)] {
        job.Probe->Run();
        done(job.Probe->Metrics(format));
        job.Finished = true;
    });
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
