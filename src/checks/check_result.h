#pragma once

#include "checks/amount.h"
#include "checks/check_info.h"
#include "checks/finding.h"
#include "checks/verdict.h"

#include <string_view>
#include <vector>

namespace kalvo {

// One check's verdict with the numbers behind it and what it found; the words are the
// presenters'.
struct CheckResult {
    CheckId Check = CheckId::Clock;
    Verdict Outcome = Verdict::Waiting;
    std::vector<Amount> Measured;
    std::vector<Amount> Expected;
    std::vector<Amount> Deviation;
    std::vector<Amount> Tolerance;
    std::vector<Finding> Findings;
    // How long the data it judged spans, in seconds: a reading's two reads, or the run.
    double Seconds = 0;

    // "clock": stable, JUnit test names and metrics labels use it.
    std::string_view Key() const { return InfoOf(Check).Key; }
    std::string_view Title() const { return InfoOf(Check).Title; }
    std::string_view Meaning() const { return InfoOf(Check).Meaning; }

    // A result still to be concluded.
    static CheckResult Of(CheckId check) {
        CheckResult result;
        result.Check = check;
        return result;
    }
    CheckResult& Conclude(Verdict verdict) {
        Outcome = verdict;
        return *this;
    }
    CheckResult& Conclude(Verdict verdict, Finding finding) {
        Findings.push_back(std::move(finding));
        return Conclude(verdict);
    }
};

} // namespace kalvo
