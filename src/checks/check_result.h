#pragma once

#include "checks/amount.h"
#include "checks/check_info.h"
#include "checks/finding.h"
#include "checks/verdict.h"

#include <string_view>
#include <vector>

namespace kalvo {

// Consecutive readings a check concluded the same way in: the first's and the last's times
// (seconds since the epoch) and how many.
struct ReadingStretch {
    double First = 0;
    double Last = 0;
    int Readings = 0;
};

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
    // A reading's check over a run: the stretches of readings that gave its verdict, when not
    // all did (the newest first kept up to a bound).
    std::vector<ReadingStretch> FailedIn;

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
