#include "checks/module_checks.h"

#include "checks/reading_checks.h"

#include <algorithm>

namespace kalvo {

ModuleChecks::ModuleChecks(CheckSettings settings) : fSettings(settings), fRun(fSettings) {}

void ModuleChecks::Add(const MeterReading& reading) {
    fNewest = reading;
    fRun.Add(reading);
}

// Before the first reading every check waits; the titles come from an empty one.
std::vector<CheckResult> ModuleChecks::Results() const {
    const MeterReading none;
    const ReadingChecks reading(fNewest ? *fNewest : none, fSettings);
    std::vector<CheckResult> results = {
        reading.Clock(),          reading.Frequency(),          reading.Voltages(),
        reading.PhaseSequence(),  reading.CurrentDirection(),   reading.CurrentWiring(),
        reading.CurrentBalance(), reading.SupplyQuality(),      reading.PowerTriangle(),
        reading.Harmonics(),      reading.TotaliserEncodings(), reading.ReactiveIdentities(),
        reading.LoadProfiles()};
    if (!fNewest) {
        for (CheckResult& result : results) {
            result = CheckResult::Of(result.Check)
                         .Conclude(Verdict::Waiting, {FindingKind::NeedsReading});
        }
    }
    for (CheckResult& result : results) {
        result.Seconds = fNewest ? std::max(fNewest->TimeB - fNewest->TimeA, 0.0) : 0;
    }
    for (CheckResult result : {fRun.TotalisersNeverDecrease(), fRun.EnergyFollowsPower(),
                               fRun.ReactiveQuadrants(), fRun.ClockRuns(), fRun.DataAlive()}) {
        result.Seconds = fRun.Span();
        results.push_back(std::move(result));
    }
    FollowFromFrozenData(results);
    return results;
}

void ModuleChecks::Break() {
    fRun.Break();
}

// Frozen data stops the clock and the totalisers: what the clock and energy checks then say
// follows from it and is no verdict of their own, so that the cause is counted once.
void ModuleChecks::FollowFromFrozenData(std::vector<CheckResult>& results) {
    const auto frozen = std::find_if(results.begin(), results.end(), [](const CheckResult& r) {
        return r.Check == CheckId::DataAlive && r.Outcome == Verdict::Failed;
    });
    if (frozen == results.end()) {
        return;
    }
    for (CheckResult& r : results) {
        const bool dependent = r.Check == CheckId::Clock || r.Check == CheckId::ClockRuns ||
                               r.Check == CheckId::EnergyFollowsPower;
        if (dependent && (r.Outcome == Verdict::Failed || r.Outcome == Verdict::Warning)) {
            r.Outcome = Verdict::NotApplicable;
            r.Findings.insert(r.Findings.begin(), Finding{FindingKind::FollowsFrom,
                                                          {frozen->Findings.front().Words()}});
        }
    }
}

} // namespace kalvo
