#include "checks/module_checks.h"

#include "checks/reading_checks.h"

#include <algorithm>

namespace kalvo {

namespace {

// What frozen data would make fail: the clock stands still, the totalisers too.
bool FollowsFromData(CheckId check) {
    return check == CheckId::Clock || check == CheckId::ClockRuns ||
           check == CheckId::EnergyFollowsPower;
}

bool Fails(Verdict verdict) {
    return verdict == Verdict::Failed || verdict == Verdict::Warning;
}

const CheckResult* Found(const std::vector<CheckResult>& results, CheckId check) {
    const auto found = std::find_if(results.begin(), results.end(),
                                    [check](const CheckResult& r) { return r.Check == check; });
    return found == results.end() ? nullptr : &*found;
}

} // namespace

ModuleChecks::ModuleChecks(CheckSettings settings) : fSettings(settings), fRun(fSettings) {}

std::vector<CheckResult> ModuleChecks::Add(const MeterReading& reading) {
    std::vector<CheckResult> results = OfReading(reading);
    fHistory.Add(results, reading.TimeA);
    fRun.Add(reading);
    fNewest = reading;
    return OfRun(std::move(results));
}

// Before the first reading every check waits; the titles come from an empty one.
std::vector<CheckResult> ModuleChecks::Results() const {
    if (fNewest) {
        return OfRun(OfReading(*fNewest));
    }
    std::vector<CheckResult> results = OfReading(MeterReading());
    for (CheckResult& result : results) {
        result =
            CheckResult::Of(result.Check).Conclude(Verdict::Waiting, {FindingKind::NeedsReading});
    }
    return OfRun(std::move(results));
}

std::vector<CheckResult> ModuleChecks::OfReading(const MeterReading& reading) const {
    const ReadingChecks checks(reading, fSettings);
    // Each result moved in: a list's elements could only be copied.
    std::vector<CheckResult> results;
    results.reserve(kCheckCount);
    for (CheckResult (ReadingChecks::*check)() const :
         {&ReadingChecks::Clock, &ReadingChecks::Frequency, &ReadingChecks::Voltages,
          &ReadingChecks::PhaseSequence, &ReadingChecks::CurrentDirection,
          &ReadingChecks::CurrentWiring, &ReadingChecks::CurrentBalance,
          &ReadingChecks::SupplyQuality, &ReadingChecks::PowerTriangle, &ReadingChecks::Harmonics,
          &ReadingChecks::TotaliserEncodings, &ReadingChecks::ReactiveIdentities,
          &ReadingChecks::LoadProfiles}) {
        results.push_back((checks.*check)());
        results.back().Seconds = std::max(reading.TimeB - reading.TimeA, 0.0);
    }
    return results;
}

// The newest reading's results made the run's, and the run's own after them.
std::vector<CheckResult> ModuleChecks::OfRun(std::vector<CheckResult> results) const {
    fHistory.Apply(results);
    results.push_back(fRun.TotalisersNeverDecrease());
    results.push_back(fRun.EnergyFollowsPower());
    results.push_back(fRun.ReactiveQuadrants());
    results.push_back(fRun.ClockRuns());
    results.push_back(fRun.DataAlive());
    for (auto result = results.end() - 5; result != results.end(); ++result) {
        result->Seconds = fRun.Span();
    }
    HoldWhileWatching(results);
    FollowFromFrozenData(results);
    return results;
}

void ModuleChecks::Break() {
    fRun.Break();
}

// While readings have come and nothing has changed yet, frozen data may be what makes the
// clock and energy checks fail: they wait until data alive has decided, not fail first.
void ModuleChecks::HoldWhileWatching(std::vector<CheckResult>& results) const {
    const CheckResult* alive = Found(results, CheckId::DataAlive);
    const bool watching = fRun.Readings() >= 2 && alive && alive->Outcome == Verdict::Waiting &&
                          !alive->Findings.empty() &&
                          alive->Findings.front().Kind == FindingKind::Watching;
    if (!watching) {
        return;
    }
    for (CheckResult& r : results) {
        if (FollowsFromData(r.Check) && Fails(r.Outcome)) {
            r.Outcome = Verdict::Waiting;
            r.Findings.insert(r.Findings.begin(), Finding{FindingKind::HeldForDataAlive});
        }
    }
}

// Frozen data stops the clock and the totalisers: what the clock and energy checks then say
// follows from it and is no verdict of their own, so that the cause is counted once.
void ModuleChecks::FollowFromFrozenData(std::vector<CheckResult>& results) {
    const CheckResult* frozen = Found(results, CheckId::DataAlive);
    if (!frozen || frozen->Outcome != Verdict::Failed) {
        return;
    }
    const Finding cause{FindingKind::FollowsFrom, {std::string(frozen->Findings.front().Key())}};
    for (CheckResult& r : results) {
        if (FollowsFromData(r.Check) && Fails(r.Outcome)) {
            r.Outcome = Verdict::NotApplicable;
            r.Findings.insert(r.Findings.begin(), cause);
        }
    }
}

} // namespace kalvo
