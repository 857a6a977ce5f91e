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
    // Each result moved in: a list's elements could only be copied.
    std::vector<CheckResult> results;
    results.reserve(18);
    for (CheckResult (ReadingChecks::*check)() const :
         {&ReadingChecks::Clock, &ReadingChecks::Frequency, &ReadingChecks::Voltages,
          &ReadingChecks::PhaseSequence, &ReadingChecks::CurrentDirection,
          &ReadingChecks::CurrentWiring, &ReadingChecks::CurrentBalance,
          &ReadingChecks::SupplyQuality, &ReadingChecks::PowerTriangle, &ReadingChecks::Harmonics,
          &ReadingChecks::TotaliserEncodings, &ReadingChecks::ReactiveIdentities,
          &ReadingChecks::LoadProfiles}) {
        results.push_back((reading.*check)());
    }
    if (!fNewest) {
        for (CheckResult& result : results) {
            result = CheckResult::Of(result.Check)
                         .Conclude(Verdict::Waiting, {FindingKind::NeedsReading});
        }
    }
    for (CheckResult& result : results) {
        result.Seconds = fNewest ? std::max(fNewest->TimeB - fNewest->TimeA, 0.0) : 0;
    }
    results.push_back(fRun.TotalisersNeverDecrease());
    results.push_back(fRun.EnergyFollowsPower());
    results.push_back(fRun.ReactiveQuadrants());
    results.push_back(fRun.ClockRuns());
    results.push_back(fRun.DataAlive());
    for (auto result = results.end() - 5; result != results.end(); ++result) {
        result->Seconds = fRun.Span();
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
            r.Findings.insert(
                r.Findings.begin(),
                Finding{FindingKind::FollowsFrom, {std::string(frozen->Findings.front().Key())}});
        }
    }
}

} // namespace kalvo
