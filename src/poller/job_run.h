#pragma once

#include "job/commissioning_job.h"
#include "poller/poll_options.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace kalvo::poll {

class FleetPoll;

// A commissioning job without a display: each module without a verdict (or each --again
// names, or all) read and judged for the job's duration (those on the network side by side,
// those on a serial line one after the other, the lines side by side), its report written
// under a name that replaces no file, its verdict kept, and the day's summary written again
// after every round. The job file is left as it is: the verdicts of kalvo-poll's runs are
// kept in the results file beside the summary, read again by the next run into that folder.
class JobRun {
public:
    JobRun(const PollOptions& options, std::ostream& log, std::string decimalSeparator);
    // 0 when every module was accepted, 3 otherwise, 1 when all were but a report or the
    // summary could not be written, 2 when the job cannot be run.
    int Run();

private:
    PollTarget TargetOf(std::size_t module) const;
    // The modules to commission, in the job's order; raises std::invalid_argument for an
    // --again the job does not have.
    std::vector<std::size_t> Chosen() const;
    // The modules of each round: round 0 takes every networked module and the first of each
    // line, round k the k-th of each line.
    std::vector<std::vector<std::size_t>> Rounds(const std::vector<PollTarget>& targets,
                                                 const std::vector<std::size_t>& chosen) const;
    void Record(std::size_t module, const FleetPoll& fleet, std::size_t index,
                const PollTarget& target);
    std::string ResultsPath() const;
    // What is written beside the reports; false when a file could not be written.
    bool WriteSummary();
    bool WriteDocument();
    void SayDuplicates() const;

    const PollOptions& fOptions;
    std::ostream& fLog;
    const std::string fDecimalSeparator;
    CommissioningJob fJob;
    bool fWriteFailed = false;
};

} // namespace kalvo::poll
