#include "checks/run_checks.h"

#include "checks/check_text.h"
#include "checks/reading_checks.h"
#include "registers/register_map.h"

#include <algorithm>
#include <cmath>

namespace kalvo {

namespace {

using Q = Quantity;
constexpr double kSecondsPerDay = 86400;
// Whole seconds of the module's clock at both ends, and the computer's reply times.
constexpr double kClockUncertaintyS = 2;
// A 32-bit copy that falls from the upper half of its range to the lower one rolled over.
constexpr double kHalfRange = 2147483648.0;
// Readings of the totaliser, a count each, and of the power between samples: the rest of the
// allowance beside the percentage.
constexpr double kEnergyCounts = 2;

// The instantaneous values a live module never holds still for a minute.
constexpr Quantity kLiveValues[] = {Q::Frequency, Q::ActivePowerTotal, Q::VoltageL1, Q::VoltageL2,
                                    Q::VoltageL3, Q::CurrentL1,        Q::CurrentL2, Q::CurrentL3};

} // namespace

// How far a totaliser moved when it fell from `last` to `value`, if it rolled over: from just
// under a full scale of ten's power (99999.999 to 0.002) by no more than the power could
// have advanced it, or a 32-bit copy past its range.
std::optional<double> RunChecks::RolledOverBy(double last, double value, double count,
                                              double allowance, bool copy) {
    const double scale = std::pow(10.0, std::ceil(std::log10(last + count / 2)));
    if (value + scale - last <= allowance) {
        return value + scale - last;
    }
    if (copy && last >= kHalfRange && value < kHalfRange) {
        return value + 2 * kHalfRange - last;
    }
    return std::nullopt;
}

void RunChecks::Add(const MeterReading& reading) {
    FollowDecimals(reading);
    // The most a totaliser can have advanced since the reading before, in kWh (kvarh, kVAh):
    // the larger apparent power of the two over the time between, with a margin, and a count
    // each side.
    const double apparent = std::fabs(reading.Image.Value(Q::ApparentPowerTotal).value_or(0));
    const double allowance =
        1.5 * std::max(apparent, fLastApparent) * std::max(reading.TimeA - fLastTime, 0.0) / 3600 +
        kEnergyCounts * fCount;
    fLastApparent = apparent;
    ++fReadings;
    FollowTotalisers(reading.Image, allowance);
    FollowEnergy(reading, allowance);
    FollowQuadrants(reading, allowance);
    FollowClock(reading);
    FollowChanges(reading);
}

// A module whose decimals change mid-run holds its totalisers to other digits and encodes
// their 32-bit copies in another unit from then on: the values before are taken to the new
// digits (cut: whether the module rounds or cuts, it gives no less), so that the change is
// named and not mistaken for a fall. The copies share the decimals' block; the doubles, in the
// other, may take the new digits a reading later.
void RunChecks::FollowDecimals(const MeterReading& reading) {
    const std::optional<double> read = reading.Image.Value(Q::TotaliserDecimals);
    if (!read || *read < 0 || *read > ModbusRegisters::kMaximumDecimals) {
        return;
    }
    const int decimals = static_cast<int>(*read);
    if (fDecimals && *fDecimals != decimals) {
        for (std::size_t k = kTotalisers; k < 2 * kTotalisers; ++k) {
            if (fLastTotals[k]) {
                fLastTotals[k] =
                    std::floor(*fLastTotals[k] * std::pow(10.0, decimals - *fDecimals));
            }
        }
        fCutDoubles = 2;
        if (!fDecimalsChanged) {
            fDecimalsChanged = DecimalsChange{*fDecimals, decimals, reading.TimeA};
        }
    }
    fDecimals = decimals;
    fCount = std::pow(10.0, -decimals);
}

void RunChecks::Break() {
    fLastEnergyTime.reset();
    fLastQuadrantTotals = {};
    fLastQuadrant.reset();
}

void RunChecks::FollowTotalisers(const ModbusRegisters& image, double allowance) {
    for (std::size_t k = 0; k < 2 * kTotalisers; ++k) {
        const bool copy = k >= kTotalisers;
        const Quantity quantity =
            copy ? QuantityAfter(Q::ActiveEnergyImportInt32, static_cast<int>(k - kTotalisers))
                 : QuantityAfter(Q::ActiveEnergyImport, static_cast<int>(k));
        const std::optional<double> value = image.Value(quantity);
        std::optional<double>& last = fLastTotals[k];
        if (last && !copy && fCutDoubles > 0) {
            // Divided by the power of ten, as the module's digits are: no product's rounding.
            const double scale = std::pow(10.0, fDecimals.value_or(3));
            last = std::floor(*last * scale + 1e-6) / scale;
        }
        fTotalsCompared = fTotalsCompared || (value && last);
        if (value && last && *value < *last) {
            // A copy counts the last digit: its count is one, its allowance in counts.
            const double count = copy ? 1 : fCount;
            const bool rolled =
                RolledOverBy(*last, *value, count, copy ? allowance / fCount : allowance, copy)
                    .has_value();
            const std::string name =
                std::string(RegisterOf(quantity).OBIS) + (copy ? " (32-bit)" : "");
            std::vector<Fall>& falls = rolled ? fRolledOver : fDecreased;
            if (std::none_of(falls.begin(), falls.end(),
                             [&name](const Fall& fall) { return fall.Of == name; })) {
                falls.push_back({name, *last, *value});
            }
        }
        last = value ? value : last;
    }
    fCutDoubles = std::max(fCutDoubles - 1, 0);
}

// Energy is compared with power over stretches read without a gap: across a gap the power
// is unknown. Import follows the power while P is positive, export while it is negative.
void RunChecks::FollowEnergy(const MeterReading& reading, double allowance) {
    const std::optional<double> p = reading.Image.Value(Q::ActivePowerTotal);
    const std::optional<double> s = reading.Image.Value(Q::ApparentPowerTotal);
    const double seconds = fLastEnergyTime ? reading.TimeA - *fLastEnergyTime : 0;
    for (EnergyFlow& flow : fFlows) {
        const std::optional<double> value = reading.Image.Value(flow.Totaliser);
        if (!value || !p || (flow.Apparent && !s)) {
            flow.LastValue.reset();
            continue;
        }
        flow.Seen = true;
        const double driving = flow.Apparent ? std::fabs(*s) : std::fabs(*p);
        const double power = (*p < 0) == flow.Exporting ? driving : 0.0;
        if (fLastEnergyTime && flow.LastValue) {
            double moved = *value - *flow.LastValue;
            if (moved < 0) {
                moved =
                    RolledOverBy(*flow.LastValue, *value, fCount, allowance, false).value_or(moved);
            }
            flow.Advance += moved;
            flow.Integrated += (flow.LastPower + power) / 2 * seconds / 3600;
        }
        flow.LastValue = *value;
        flow.LastPower = power;
    }
    fEnergySeconds += seconds;
    fLastEnergyTime = reading.TimeA;
}

// The quadrant of P and Q, 0 to 3; none while either is within the floor of zero.
std::optional<int> RunChecks::QuadrantOf(const ModbusRegisters& image) const {
    const std::optional<double> p = image.Value(Q::ActivePowerTotal);
    const std::optional<double> q = image.Value(Q::ReactivePowerTotal);
    if (!p || !q || std::fabs(*p) < fSettings.PowerFloorKw ||
        std::fabs(*q) < fSettings.PowerFloorKw) {
        return std::nullopt;
    }
    return *p >= 0 ? (*q >= 0 ? 0 : 3) : (*q >= 0 ? 1 : 2);
}

// Between two readings in one quadrant, a quadrant's totaliser that is neither's may not move.
void RunChecks::FollowQuadrants(const MeterReading& reading, double allowance) {
    const std::optional<int> quadrant = QuadrantOf(reading.Image);
    for (std::size_t j = 0; j < 4; ++j) {
        const std::optional<double> value =
            reading.Image.Value(QuantityAfter(Q::ReactiveEnergyQ1, static_cast<int>(j)));
        std::optional<double>& last = fLastQuadrantTotals[j];
        fQuadrantsSeen = fQuadrantsSeen || value.has_value();
        if (value && last) {
            double moved = *value - *last;
            if (moved < 0) {
                moved = RolledOverBy(*last, *value, fCount, allowance, false).value_or(moved);
            }
            fQuadrantAdvance[j] += moved;
            const int own = static_cast<int>(j);
            if (quadrant && fLastQuadrant && *quadrant != own && *fLastQuadrant != own) {
                fMisbooked[j] += moved;
                fMisbookedIn[j] = *quadrant;
            }
        }
        last = value;
    }
    fLastQuadrant = quadrant;
}

void RunChecks::FollowClock(const MeterReading& reading) {
    const std::optional<double> module =
        ReadingChecks::LocalTime(reading.Image, Q::ClockHour, reading.TimeA);
    if (!module) {
        return;
    }
    if (!fFirstClock) {
        fFirstClock = {reading.TimeA, *module};
    }
    fLastClock = {reading.TimeA, *module};
}

void RunChecks::FollowChanges(const MeterReading& reading) {
    std::vector<double> values;
    for (const Quantity quantity : kLiveValues) {
        values.push_back(reading.Image.Value(quantity).value_or(std::nan("")));
    }
    const std::optional<double> clock =
        ReadingChecks::LocalTime(reading.Image, Q::ClockHour, reading.TimeA);
    const double now = reading.TimeA;
    if (fReadings == 1) {
        fFirstTime = fValuesChangedAt = fClockChangedAt = now;
    } else {
        // NaN never equals itself: compare the bits a reading gave.
        const bool same =
            std::equal(values.begin(), values.end(), fLastValues.begin(), [](double a, double b) {
                return a == b || (std::isnan(a) && std::isnan(b));
            });
        if (!same) {
            fValuesChangedAt = now;
            fValuesChanged = true;
        }
        if (clock != fLastModuleClock) {
            fClockChangedAt = now;
            fClockChanged = true;
        }
    }
    fLastValues = std::move(values);
    fLastModuleClock = clock;
    fLastTime = now;
}

CheckResult RunChecks::TotalisersNeverDecrease() const {
    CheckResult r = CheckResult::Of(CheckId::TotalisersNeverDecrease);
    r.Measured = {{"", static_cast<double>(fReadings), Unit::Readings}};
    if (fReadings >= 2 && !fTotalsCompared) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"totalisers"}});
    }
    if (fDecimalsChanged) {
        r.Findings.push_back(
            {FindingKind::DecimalsChanged,
             {std::to_string(fDecimalsChanged->From), std::to_string(fDecimalsChanged->To)},
             {CheckText::ClockTime(fDecimalsChanged->At)}});
    }
    if (!fDecreased.empty()) {
        Finding finding{FindingKind::Decreased};
        for (const Fall& fall : fDecreased) {
            r.Deviation.push_back({fall.Of, fall.To - fall.From, Unit::None, 3, Sign::Always});
            finding.Of.push_back(fall.Of);
        }
        return r.Conclude(Verdict::Failed, finding);
    }
    if (fDecimalsChanged) {
        return r.Conclude(Verdict::Warning);
    }
    if (fReadings < 2) {
        return r.Conclude(Verdict::Waiting, {FindingKind::NeedsTwoReadings});
    }
    if (fRolledOver.empty()) {
        return r.Conclude(Verdict::Passed);
    }
    Finding finding{FindingKind::RolledOver};
    for (const Fall& fall : fRolledOver) {
        finding.Of.push_back(fall.Of);
    }
    return r.Conclude(Verdict::Passed, finding);
}

// Each totaliser is judged once it or its integral has moved the counts the setting asks.
CheckResult RunChecks::EnergyFollowsPower() const {
    CheckResult r = CheckResult::Of(CheckId::EnergyFollowsPower);
    const double least = fSettings.EnergyMinimumCounts * fCount;
    std::vector<std::string> wrong;
    bool judged = false;
    for (const EnergyFlow& flow : fFlows) {
        if (!flow.Seen) {
            continue;
        }
        const std::string name(RegisterOf(flow.Totaliser).OBIS);
        const Unit unit = flow.Apparent ? Unit::KiloVoltAmpereHour : Unit::KiloWattHour;
        const double tolerance =
            fSettings.EnergyTolerancePercent / 100 * flow.Integrated + kEnergyCounts * fCount;
        r.Measured.push_back({name, flow.Advance, unit, 4, Sign::Always});
        r.Expected.push_back({name, flow.Integrated, unit, 4, Sign::Always});
        r.Deviation.push_back({name, flow.Advance - flow.Integrated, unit, 4, Sign::Always});
        r.Tolerance.push_back({name, tolerance, unit, 4, Sign::PlusMinus});
        if (flow.Integrated < least && flow.Advance < least) {
            continue;
        }
        judged = true;
        if (std::fabs(flow.Advance - flow.Integrated) > tolerance) {
            wrong.push_back(name);
        }
    }
    if (r.Measured.empty()) {
        return r.Conclude(Verdict::NotApplicable,
                          {FindingKind::Unavailable, {"the energy totalisers or the powers"}});
    }
    r.Measured.push_back({"over", fEnergySeconds, Unit::Second, 0});
    if (!wrong.empty()) {
        return r.Conclude(Verdict::Failed, {FindingKind::EnergyDoesNotFollow, wrong});
    }
    return judged
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Waiting,
                            {FindingKind::WaitsForCounts, {}, {}, fSettings.EnergyMinimumCounts});
}

CheckResult RunChecks::ReactiveQuadrants() const {
    CheckResult r = CheckResult::Of(CheckId::ReactiveQuadrants);
    if (!fQuadrantsSeen) {
        return r.Conclude(Verdict::NotApplicable,
                          {FindingKind::Unavailable, {"the quadrant totalisers"}});
    }
    const double allowed = kEnergyCounts * fCount;
    r.Tolerance = {{"", allowed, Unit::KiloVarHour, 4, Sign::PlusMinus}};
    double total = 0;
    for (std::size_t j = 0; j < 4; ++j) {
        const std::string name(
            RegisterOf(QuantityAfter(Q::ReactiveEnergyQ1, static_cast<int>(j))).OBIS);
        r.Measured.push_back({name, fQuadrantAdvance[j], Unit::KiloVarHour, 4, Sign::Always});
        total += std::fabs(fQuadrantAdvance[j]);
        if (fMisbooked[j] > allowed) {
            r.Deviation.push_back({name, fMisbooked[j], Unit::KiloVarHour, 4, Sign::Always});
            r.Findings.push_back({FindingKind::BookedInWrongQuadrant,
                                  {name},
                                  {std::string("Q").append(std::to_string(fMisbookedIn[j] + 1))}});
        }
    }
    if (!r.Findings.empty()) {
        return r.Conclude(Verdict::Failed);
    }
    return total >= fSettings.EnergyMinimumCounts * fCount
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Waiting,
                            {FindingKind::WaitsForCounts, {}, {}, fSettings.EnergyMinimumCounts});
}

CheckResult RunChecks::ClockRuns() const {
    CheckResult r = CheckResult::Of(CheckId::ClockRuns);
    const double tolerance = fSettings.ClockDriftToleranceSPerDay;
    r.Tolerance = {{"", tolerance, Unit::SecondPerDay, 1, Sign::PlusMinus},
                   {"failed beyond", 2 * tolerance, Unit::SecondPerDay, 1, Sign::PlusMinus}};
    r.Expected = {{"", 0, Unit::SecondPerDay}};
    if (!fFirstClock) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"clock"}});
    }
    const double elapsed = fLastClock->first - fFirstClock->first;
    if (elapsed < 1) {
        return r.Conclude(Verdict::Waiting, {FindingKind::NeedsLongerRun});
    }
    const double drift = (fLastClock->second - fFirstClock->second) - elapsed;
    const double rate = drift / elapsed * kSecondsPerDay;
    const double uncertainty = kClockUncertaintyS / elapsed * kSecondsPerDay;
    r.Measured = {{"", rate, Unit::SecondPerDay, 1, Sign::Always},
                  {"uncertain", uncertainty, Unit::SecondPerDay, 0, Sign::PlusMinus},
                  {"over", elapsed, Unit::Second, 0}};
    r.Deviation = {{"", drift, Unit::Second, 0, Sign::Always}};
    if (std::fabs(rate) - uncertainty > 2 * tolerance) {
        return r.Conclude(Verdict::Failed, {FindingKind::ClockDrifts});
    }
    if (std::fabs(rate) - uncertainty > tolerance) {
        return r.Conclude(Verdict::Warning, {FindingKind::ClockDrifts});
    }
    return std::fabs(rate) + uncertainty <= tolerance
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Waiting, {FindingKind::LongerRunTellsCloser});
}

CheckResult RunChecks::DataAlive() const {
    CheckResult r = CheckResult::Of(CheckId::DataAlive);
    r.Tolerance = {{"within", fSettings.FrozenAfterS, Unit::Second, 0}};
    if (fReadings == 0) {
        return r.Conclude(Verdict::Waiting, {FindingKind::NeedsReadings});
    }
    const double still = fLastTime - std::min(fValuesChangedAt, fClockChangedAt);
    r.Measured = {{"unchanged for", still, Unit::Second, 0}};
    if (fLastTime - fValuesChangedAt >= fSettings.FrozenAfterS ||
        fLastTime - fClockChangedAt >= fSettings.FrozenAfterS) {
        return r.Conclude(Verdict::Failed, {FindingKind::DataFrozen});
    }
    return fValuesChanged && fClockChanged ? r.Conclude(Verdict::Passed)
                                           : r.Conclude(Verdict::Waiting, {FindingKind::Watching});
}

} // namespace kalvo
