#pragma once

#include "checks/check_result.h"

#include <array>
#include <vector>

namespace kalvo {

// How each check of a reading concluded over the readings of a run. The run's verdict is the
// worst any reading had, with how many readings and when: a voltage lost for a few seconds
// is failed although it was back by the last read.
class ReadingHistory {
public:
    // The stretches kept per check: a fault that comes and goes all day keeps its count and
    // its first and last times, and the latest stretches (bounded: a fleet keeps a history per
    // module).
    static constexpr std::size_t kStretches = 20;

    // One reading's results, taken in at `time` (its block A reply).
    void Add(const std::vector<CheckResult>& results, double time);
    // The newest reading's results made the run's.
    void Apply(std::vector<CheckResult>& newest) const;

private:
    struct Record {
        Verdict Worst = Verdict::Passed;
        int Readings = 0;
        double First = 0;
        // The findings of the newest reading at the worst verdict.
        std::vector<Finding> Findings;
        std::vector<ReadingStretch> Stretches;
        // Whether the reading before was at the worst verdict: this one goes on its stretch.
        bool Continues = false;
    };

    static int Severity(Verdict verdict);
    static void Take(Record& record, const CheckResult& result, double time);

    std::array<Record, kCheckCount> fRecords;
    int fReadings = 0;
};

} // namespace kalvo
