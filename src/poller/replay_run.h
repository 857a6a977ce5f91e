#pragma once

#include "poller/poll_options.h"

#include <iosfwd>
#include <string>

namespace kalvo::poll {

// kalvo-poll --replay: a recording judged afterwards with the check settings given, through
// the session and checks a live run uses, with the recorded times; its tables, checks, JUnit
// file and report as a live run of one module writes them.
class ReplayRun {
public:
    ReplayRun(const PollOptions& options, std::ostream& out, std::ostream& log,
              std::string decimalSeparator);
    // 0, 3 when a check failed, 1 when the recording could not be read or holds no reading.
    int Run();

private:
    const PollOptions& fOptions;
    std::ostream& fOut;
    std::ostream& fLog;
    const std::string fDecimalSeparator;
};

} // namespace kalvo::poll
