#pragma once

#include "checks/check_info.h"
#include "checks/check_result.h"

#include <string_view>
#include <vector>

namespace kalvo {

// All a check's verdict says: which check, and its verdict. A fleet's thousands of modules
// keep these between readings, not the results with their numbers and findings.
struct CheckVerdict {
    CheckId Check;
    Verdict Outcome;

    std::string_view Key() const { return InfoOf(Check).Key; }
    bool operator==(const CheckVerdict&) const = default;
};

inline std::vector<CheckVerdict> VerdictsOf(const std::vector<CheckResult>& checks) {
    std::vector<CheckVerdict> verdicts;
    verdicts.reserve(checks.size());
    for (const CheckResult& check : checks) {
        verdicts.push_back({check.Check, check.Outcome});
    }
    return verdicts;
}

} // namespace kalvo
