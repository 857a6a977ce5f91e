#pragma once

#include "checks/check_result.h"

#include <string>
#include <vector>

namespace kalvo {

// The check results as a program prints or files them.
class CheckReport {
public:
    // Aligned columns for a terminal: check, verdict, measured, expected, deviation, tolerance,
    // finding.
    static std::string Table(const std::vector<CheckResult>& results);
    // A header row, then a row per check (RFC 4180, CR LF).
    static std::string Csv(const std::vector<CheckResult>& results);
    // A JSON array of objects.
    static std::string Json(const std::vector<CheckResult>& results);
    // JUnit XML report: one test case per check in the module's class, timed by the span of
    // the data it judged; a failure for a failed one (strict: for a warning too), skipped for
    // waiting and not applicable, a warning in its system-out.
    static std::string JUnit(const std::vector<CheckResult>& results, const std::string& suite,
                             const std::string& classname, double seconds, bool strict);
};

} // namespace kalvo
