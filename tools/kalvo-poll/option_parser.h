#pragma once

#include "poller/poll_options.h"
#include "usage_error.h"

#include <string>
#include <vector>

namespace kalvo::poll {

using tools::UsageError;

// kalvo-poll's command line: what it asks for, and its usage.
class OptionParser {
public:
    // std::invalid_argument (a UsageError, or a target's own error) saying what is wrong.
    static PollOptions Parse(const std::vector<std::string>& arguments);
    static std::string Usage();
};

} // namespace kalvo::poll
