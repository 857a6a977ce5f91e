#pragma once

#include "job/commissioning_job.h"
#include "poller/poll_options.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kalvo::poll {

class FleetPoll;

// A commissioning job without a display: each module read and judged for the job's duration
// (those on the network side by side, those on a serial line one after the other, the lines
// side by side), its report written, its verdict kept, and the day's summary written again
// after every round.
class JobRun {
public:
    JobRun(const PollOptions& options, std::ostream& log, std::string decimalSeparator);
    // 0 when every module was accepted, 3 otherwise, 2 when the job cannot be run.
    int Run();

private:
    PollTarget TargetOf(std::size_t module) const;
    // The modules of each round: round 0 takes every networked module and the first of each
    // line, round k the k-th of each line.
    std::vector<std::vector<std::size_t>> Rounds(const std::vector<PollTarget>& targets) const;
    void Record(std::size_t module, const FleetPoll& fleet, std::size_t index);
    void WriteSummary() const;

    const PollOptions& fOptions;
    std::ostream& fLog;
    const std::string fDecimalSeparator;
    CommissioningJob fJob;
};

} // namespace kalvo::poll
