/*
 * Keeps, for each check, the worst verdict seen across readings and the stretches of consecutive
 * readings that reached it. Add takes every check's result once per reading, and Apply then raises
 * the newest results to those worsts.
 */
#include "checks/reading_history.h"

#include "checks/check_text.h"

namespace kalvo {

int ReadingHistory::Severity(Verdict verdict) {
    return verdict == Verdict::Failed ? 2 : verdict == Verdict::Warning ? 1 : 0;
}

void ReadingHistory::Add(const std::vector<CheckResult>& results, double time) {
    ++fReadings;
    for (const CheckResult& result : results) {
        Take(fRecords[static_cast<std::size_t>(result.Check)], result, time);
    }
}

// A pass or a lesser verdict ends the current stretch, and an equal one extends it. A worse one
// discards what the lesser verdict gathered and starts afresh, so Warning readings followed by one
// Failed leave one stretch of one reading.
void ReadingHistory::Take(Record& record, const CheckResult& result, double time) {
    const int severity = Severity(result.Outcome);
    if (severity == 0 || severity < Severity(record.Worst)) {
        record.Continues = false;
        return;
    }
    if (severity > Severity(record.Worst)) {
        record = Record{result.Outcome, 0, time, {}, {}, false};
    }
    ++record.Readings;
    record.Findings = result.Findings;
    if (record.Continues) {
        record.Stretches.back().Last = time;
        ++record.Stretches.back().Readings;
    } else {
        // Only the newest kStretches stretches are kept, dropping the oldest.
        if (record.Stretches.size() == kStretches) {
            record.Stretches.erase(record.Stretches.begin());
        }
        record.Stretches.push_back({time, time, 1});
    }
    record.Continues = true;
}

// The newest reading's numbers stay; a verdict worse in an earlier reading takes the place of
// its own with what that reading found, and says in how many readings and when.
void ReadingHistory::Apply(std::vector<CheckResult>& newest) const {
    for (CheckResult& result : newest) {
        const Record& record = fRecords[static_cast<std::size_t>(result.Check)];
        if (Severity(record.Worst) == 0) {
            continue;
        }
        if (Severity(record.Worst) > Severity(result.Outcome)) {
            result.Outcome = record.Worst;
            result.Findings = record.Findings;
        }
        // The count and the span from first to last time are added only when the worst verdict was
        // not in every reading.
        if (record.Readings < fReadings) {
            result.Findings.push_back({FindingKind::InReadings,
                                       {CheckText::ClockTime(record.First),
                                        CheckText::ClockTime(record.Stretches.back().Last)},
                                       {},
                                       record.Readings,
                                       fReadings});
            result.FailedIn = record.Stretches;
        }
    }
}

} // namespace kalvo
