/*
 * Judges one meter reading, a register image read in two blocks at TimeA and TimeB, one check per
 * method. Each check builds a CheckResult with expected, measured, deviation and tolerance rows,
 * then concludes with a verdict and findings. Values come from the image as optionals, and most
 * checks end NotApplicable with an Unavailable finding when a value they need is absent. The
 * wiring in fWiring decides, through Wired, which phases count, and several checks skip phases or
 * stop on it. Transformers feeds phase angles and currents through CtWiring for both current
 * checks; LocalTime serves the clock and load-profile checks.
 */
#include "checks/reading_checks.h"

#include "checks/local_minutes.h"
#include "registers/phasor_set.h"
#include "registers/register_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <ctime>
#include <numbers>
#include <string>

namespace kalvo {

namespace {

using Q = Quantity;
// Multiplies degrees into radians for std::cos, std::sin and std::polar.
constexpr double kDegrees = std::numbers::pi / 180.0;
constexpr int kPhases = 3;
// Below this |cos phi| a phase carries too little active power for its direction to count.
constexpr double kSmallestCosine = 0.1;
// Installation practice: a loaded phase below this power factor while its neighbours are
// above the next is a likely mis-phased current transformer.
constexpr double kLowPowerFactor = 0.55;
// Every other loaded phase must reach this for the one low phase to be named.
constexpr double kHighPowerFactor = 0.8;
// A three-wire meter's second voltage, U32, stands this far after U12 (either sequence).
constexpr double kThreeWireAngle = 60;
// U32's angle counts as three-wire within 45..75 or -75..-45 degrees.
constexpr double kThreeWireAngleTolerance = 15;
// A current below this share of the largest, where that one is this many times the loaded
// current: a shorting link left in or an open transformer, when its voltage is present.
constexpr double kAlmostNoCurrentShare = 0.01;
// Example: with a loaded current of 2 A the largest current must reach 20 A; a wired, live phase
// below 1% of it, say 0.2 A of 20 A, is then named.
constexpr double kClearlyLoadedTimes = 10;
// The supply standard's limits of single voltage harmonics, of the fundamental.
struct HarmonicLimit {
    const char* Name;
    double Percent;
};
// Index h here matches the (h + 1)-th quantity after an RMS value, the order HarmonicsOf fills its
// array in.
constexpr HarmonicLimit kHarmonicLimits[] = {{"3rd", 5}, {"5th", 6}, {"7th", 5}};
// A power factor register holds single precision: 1 may read a little above.
constexpr double kPowerFactorPrecision = 1e-4;
// Totalisers rounded to their last digit: a sum of two differs from its rounded total by up to
// one and a half counts.
constexpr double kIdentityCounts = 2;

std::string Phase(int k) {
    return PhasorSet::Name(static_cast<std::size_t>(k));
}

std::vector<std::string> PhaseNames(const std::vector<int>& indices) {
    std::vector<std::string> names;
    for (const int k : indices) {
        names.push_back(Phase(k));
    }
    return names;
}

std::string Obis(Quantity quantity) {
    return std::string(RegisterOf(quantity).OBIS);
}

// The smaller angle between two directions, in degrees.
double AngleBetween(double a, double b) {
    // Example: 350 and 10 degrees give fmod(340, 360) = 340 and min(340, 20) = 20.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// One phase's values as Phases reads them; AngleDegrees is the phase's current angle.
struct PhaseValues {
    double Volts;
    double Amps;
    double AngleDegrees;
    // The fundamentals, the harmonics read taken out, and the most the harmonics read can
    // carry as power.
    double FundamentalVolts;
    double FundamentalAmps;
    double HarmonicKva;
};

// The root of the sum of squares left when the harmonics are taken from an RMS value.
double Fundamental(double rms, const std::array<double, 3>& harmonics) {
    // Example: 230 V RMS with harmonics of 6, 4 and 2 V leaves 52900 - 36 - 16 - 4 = 52844, a
    // fundamental of about 229.88 V. Harmonics larger than the RMS clamp the rest to 0 instead of
    // taking a root of a negative.
    double rest = rms * rms;
    for (const double h : harmonics) {
        rest -= h * h;
    }
    return std::sqrt(std::max(rest, 0.0));
}

std::optional<std::array<double, 3>> HarmonicsOf(const ModbusRegisters& image, Quantity rms) {
    std::array<double, 3> harmonics{};
    // Reads the three quantities that follow the RMS one; if any is missing the whole set is none,
    // never a partial set.
    for (int h = 1; h <= 3; ++h) {
        const std::optional<double> value = image.Value(QuantityAfter(rms, h));
        if (!value) {
            return std::nullopt;
        }
        // Magnitudes only: a negative register counts by its size here.
        harmonics[static_cast<std::size_t>(h - 1)] = std::fabs(*value);
    }
    return harmonics;
}

std::optional<std::array<PhaseValues, kPhases>> Phases(const ModbusRegisters& image) {
    std::array<PhaseValues, kPhases> phases{};
    for (int k = 0; k < kPhases; ++k) {
        // A phase's voltage and current quantities lie four apart from one phase to the next, its
        // current angle one apart.
        const Quantity volts = QuantityAfter(Q::VoltageL1, 4 * k);
        const Quantity amps = QuantityAfter(Q::CurrentL1, 4 * k);
        const auto u = image.Value(volts);
        const auto i = image.Value(amps);
        const auto phi = image.Value(QuantityAfter(Q::CurrentAngleL1, k));
        // One missing voltage, current or angle on any phase makes the whole set none.
        if (!u || !i || !phi) {
            return std::nullopt;
        }
        // A module without harmonics is judged on its RMS values alone.
        const std::array<double, 3> none{};
        // Missing harmonics read as zeros: the fundamental is then the RMS value and the harmonic
        // power 0.
        const auto uh = HarmonicsOf(image, volts).value_or(none);
        const auto ih = HarmonicsOf(image, amps).value_or(none);
        double harmonicKva = 0;
        for (std::size_t h = 0; h < 3; ++h) {
            // The product of harmonic volts and amps of each order, summed over the three orders
            // and divided by 1000: an upper bound in kVA on the power harmonics can carry.
            harmonicKva += uh[h] * ih[h] / 1000;
        }
        phases[static_cast<std::size_t>(k)] = {
            *u, *i, *phi, Fundamental(*u, uh), Fundamental(*i, ih), harmonicKva};
    }
    return phases;
}

// A power factor below 0.55 on a loaded phase while every other loaded phase's is 0.8 or
// more: a load that unlike its neighbours, or a transformer on another phase.
std::vector<int> LowPowerFactors(const std::array<CtWiring::Phase, 3>& phases) {
    std::vector<int> low;
    int high = 0;
    int loaded = 0;
    for (int k = 0; k < kPhases; ++k) {
        const CtWiring::Phase& p = phases[static_cast<std::size_t>(k)];
        // Unloaded and lightly leading phases are neither low nor high and do not count as loaded.
        if (!p.Loaded || p.LightLeading) {
            continue;
        }
        ++loaded;
        if (std::fabs(p.Cosine) < kLowPowerFactor) {
            low.push_back(k);
        } else if (std::fabs(p.Cosine) >= kHighPowerFactor) {
            ++high;
        }
    }
    // Example: loaded cosines 0.4, 0.9 and 0.85 give high = 2 = loaded - 1 and return L1's index;
    // with 0.4, 0.9 and 0.7, high = 1 and nothing is returned; two low phases return nothing
    // either.
    return loaded >= 2 && low.size() == 1 && high == loaded - 1 ? low : std::vector<int>{};
}

} // namespace

std::optional<double> ReadingChecks::LocalTime(const ModbusRegisters& image, Quantity hour,
                                               double near, std::optional<double> notAfter) {
    // Six consecutive quantities from `hour`: hour, minute, second, year, month and day, each
    // truncated to an int.
    std::array<int, 6> fields{};
    for (int k = 0; k < 6; ++k) {
        const std::optional<double> value = image.Value(QuantityAfter(hour, k));
        if (!value) {
            return std::nullopt;
        }
        fields[static_cast<std::size_t>(k)] = static_cast<int>(*value);
    }
    std::tm asked{};
    asked.tm_hour = fields[0];
    asked.tm_min = fields[1];
    asked.tm_sec = fields[2];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    asked.tm_year = fields[3] - 1900;
    asked.tm_mon = fields[4] - 1;
    asked.tm_mday = fields[5];
    // The calendar alone says whether the fields are a time: timegm moves a 31 April or a 25th
    // hour on.
    std::tm calendar = asked;
    // timegm normalises out-of-range fields, so a time that is no calendar time comes back changed
    // and SameTime rejects it: 31 April reads back as 1 May.
    if (timegm(&calendar) == static_cast<std::time_t>(-1) ||
        !LocalMinutes::SameTime(calendar, asked)) {
        return std::nullopt;
    }
    // Read as standard and as daylight-saving time. The reading that gives the fields back is
    // the time; in the hour repeated when daylight saving ends both do, and in the hour skipped
    // when it begins neither: there the module may be either side of the change, and the
    // reading nearer the computer's time is taken.
    // A closed period's stamp in the hour repeated lies in the past: of the two, the one not
    // after `notAfter` first.
    std::optional<double> best;
    // Rank: whether the conversion gives the fields back, then whether it is not after `notAfter`;
    // pairs of bools compare in that order, true above false.
    std::pair<bool, bool> bestRank{};
    for (const int daylight : {0, 1}) {
        const std::optional<LocalMinutes::Conversion> local =
            LocalMinutes::Convert(asked, daylight);
        if (!local) {
            continue;
        }
        const auto t = static_cast<double>(local->Seconds);
        // With no `notAfter` every conversion passes the second test, so only give-back and
        // nearness decide.
        const std::pair<bool, bool> rank{local->GivesBack, !notAfter || t <= *notAfter};
        // The first conversion is taken whatever its rank; a later one replaces it only with a
        // higher rank, or with an equal rank and a time nearer `near`. In a repeated hour both
        // conversions give the fields back, so `notAfter` and then nearness decide.
        if (!best || rank > bestRank ||
            (rank == bestRank && std::fabs(t - near) < std::fabs(*best - near))) {
            best = t;
            bestRank = rank;
        }
    }
    return best;
}

std::optional<double> ReadingChecks::TotaliserCount() const {
    const std::optional<double> decimals = fImage.Value(Q::TotaliserDecimals);
    // Decimals above the register image's maximum give none; so do missing decimals.
    if (!decimals || *decimals > ModbusRegisters::kMaximumDecimals) {
        return std::nullopt;
    }
    // Example: 3 decimals give a count of 0.001.
    return std::pow(10.0, -*decimals);
}

// The reads' times are those at which the replies were taken in (a busy window takes block A's
// later than it came), and a module books its totalisers about once a second: a second more
// than the times say.
double ReadingChecks::AdvanceBetweenBlocks() const {
    constexpr double kTimingSlackS = 1.0;
    const double apparent = fImage.Value(Q::ApparentPowerTotal).value_or(0);
    // Example: 36 kVA and blocks 2 s apart give 36 * (2 + 1) / 3600 = 0.03; missing apparent power
    // gives 0.
    return std::fabs(apparent) * (std::fabs(fReading.TimeB - fReading.TimeA) + kTimingSlackS) /
           3600.0;
}

CheckResult ReadingChecks::Clock() const {
    CheckResult r = CheckResult::Of(CheckId::Clock);
    r.Tolerance = {{"", fSettings.ClockToleranceS, Unit::Second, 0, Sign::PlusMinus}};
    r.Expected = {{"", fReading.TimeA, Unit::LocalTime}};
    bool read = true;
    for (int k = 0; k < 6; ++k) {
        // All six clock fields must be present; a partial clock is NotApplicable, while six
        // present fields that name no time are Failed.
        read = read && fImage.Value(QuantityAfter(Q::ClockHour, k)).has_value();
    }
    if (!read) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"clock"}});
    }
    // No `notAfter`: in an ambiguous hour the reading nearer TimeA is taken.
    const std::optional<double> module = LocalTime(fImage, Q::ClockHour, fReading.TimeA);
    if (!module) {
        return r.Conclude(Verdict::Failed, {FindingKind::ClockInvalid});
    }
    // The module counts whole seconds; the computer's time of the reply lies within a second.
    const double deviation = *module - std::floor(fReading.TimeA);
    r.Measured = {{"", *module, Unit::LocalTime}};
    r.Deviation = {{"", deviation, Unit::Second, 0, Sign::Always}};
    // The added second covers the reply's fraction: with a tolerance of 10 s, a deviation of 11 s
    // passes and 12 s fails.
    return std::fabs(deviation) <= fSettings.ClockToleranceS + 1
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Failed, {FindingKind::ClockOff});
}

CheckResult ReadingChecks::Frequency() const {
    CheckResult r = CheckResult::Of(CheckId::Frequency);
    const double nominal = fSettings.NominalFrequency;
    r.Expected = {{"", nominal, Unit::Hertz, 2}};
    r.Tolerance = {{"", fSettings.FrequencyWarnPercent, Unit::Percent, 1, Sign::PlusMinus},
                   {"lowest", fSettings.FrequencyLowestHz, Unit::Hertz, 0},
                   {"highest", fSettings.FrequencyHighestHz, Unit::Hertz, 0}};
    const std::optional<double> f = fImage.Value(Q::Frequency);
    if (!f) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"frequency"}});
    }
    // Example: 50.1 Hz against 50 Hz nominal gives +0.2%.
    const double percent = (*f - nominal) / nominal * 100;
    r.Measured = {{"", *f, Unit::Hertz, 3}};
    r.Deviation = {{"", percent, Unit::Percent, 2, Sign::Always}};
    // The hard bounds are tested first and fail outright; only a frequency inside them can be a
    // mere warning.
    if (*f < fSettings.FrequencyLowestHz || *f > fSettings.FrequencyHighestHz) {
        return r.Conclude(Verdict::Failed, {FindingKind::NoSupplyFrequency});
    }
    return std::fabs(percent) > fSettings.FrequencyWarnPercent
               ? r.Conclude(Verdict::Warning, {FindingKind::FrequencyOffNominal})
               : r.Conclude(Verdict::Passed);
}

Wiring ReadingChecks::JudgedWiring(const ModbusRegisters& image, const CheckSettings& settings) {
    // Only undeclared wiring is replaced, and only by three-wire; declared wiring stands whatever
    // the reading looks like.
    return settings.SiteWiring == Wiring::Undeclared && LooksThreeWire(image, settings)
               ? Wiring::ThreeWire
               : settings.SiteWiring;
}

bool ReadingChecks::LooksThreeWire(const ModbusRegisters& image, const CheckSettings& settings) {
    // Example: 230 V nominal and a missing threshold of 50% give 115 V. L1 and L3 must reach it,
    // L2 must stay below it, and L3's angle must lie within the three-wire tolerance of +60 or -60
    // degrees.
    const double least = settings.NominalVoltage * settings.VoltageMissingPercent / 100;
    const std::optional<double> u1 = image.Value(Q::VoltageL1);
    const std::optional<double> u2 = image.Value(Q::VoltageL2);
    const std::optional<double> u3 = image.Value(Q::VoltageL3);
    const std::optional<double> a3 = image.Value(Q::VoltageAngleL3);
    return u1 && u2 && u3 && a3 && *u1 >= least && *u3 >= least && *u2 < least &&
           std::min(AngleBetween(*a3, kThreeWireAngle), AngleBetween(*a3, -kThreeWireAngle)) <=
               kThreeWireAngleTolerance;
}

std::array<bool, 3> ReadingChecks::Wired() const {
    // Which phases the wiring uses: three-wire leaves out L2, the reference; undeclared is judged
    // as four-wire, all three.
    switch (fWiring) {
    case Wiring::SinglePhase:
        return {true, false, false};
    case Wiring::ThreeWire:
        return {true, false, true};
    case Wiring::Undeclared:
    case Wiring::FourWire:
        break;
    }
    return {true, true, true};
}

CheckResult ReadingChecks::Voltages() const {
    CheckResult r = CheckResult::Of(CheckId::Voltages);
    const double nominal = fSettings.NominalVoltage;
    r.Expected = {{"", nominal, Unit::Volt, 1}};
    r.Tolerance = {{"", fSettings.VoltageWarnPercent, Unit::Percent, 0, Sign::PlusMinus}};
    const std::array<bool, 3> wired = Wired();
    double worst = 0;
    std::vector<int> missing;
    std::vector<int> live;
    std::vector<int> off;
    for (int k = 0; k < kPhases; ++k) {
        const std::optional<double> u = fImage.Value(QuantityAfter(Q::VoltageL1, 4 * k));
        if (!u) {
            // A voltage missing on any phase, wired or not, ends the whole check.
            return r.Conclude(Verdict::NotApplicable,
                              {FindingKind::Unavailable, {Phase(k) + " voltage"}});
        }
        // Every phase's voltage is shown, including the phases the wiring leaves out.
        r.Measured.push_back({Phase(k), *u, Unit::Volt, 1});
        if (!wired[static_cast<std::size_t>(k)]) {
            continue;
        }
        const double percent = (*u - nominal) / nominal * 100;
        // A phase below the missing threshold counts as missing and takes no part in the worst
        // deviation.
        if (*u < nominal * fSettings.VoltageMissingPercent / 100) {
            missing.push_back(k);
            continue;
        }
        live.push_back(k);
        // The worst deviation keeps its sign: 205 V against 230 V reads as about -10.9%.
        worst = std::fabs(percent) > std::fabs(worst) ? percent : worst;
        if (std::fabs(percent) > fSettings.VoltageWarnPercent) {
            off.push_back(k);
        }
    }
    r.Deviation = {{"", worst, Unit::Percent, 1, Sign::Always}};
    // Conclusions in order: a three-wire guess, then one live phase of an undeclared site, then
    // missing phases, then phases off nominal. Example: undeclared, L1 at 230 V and L2, L3 at 0 V
    // warns OnePhaseLive with L1 against L2 and L3; the same reading with four-wire declared fails
    // PhasesMissing.
    if (fSettings.SiteWiring == Wiring::Undeclared && fWiring == Wiring::ThreeWire) {
        return r.Conclude(Verdict::Warning,
                          {FindingKind::LooksThreeWire, PhaseNames(live), {Phase(1)}});
    }
    // One live phase of three may be a single-phase site as well as two phases lost.
    if (fSettings.SiteWiring == Wiring::Undeclared && live.size() == 1) {
        return r.Conclude(Verdict::Warning,
                          {FindingKind::OnePhaseLive, PhaseNames(live), PhaseNames(missing)});
    }
    if (!missing.empty()) {
        return r.Conclude(Verdict::Failed, {FindingKind::PhasesMissing, PhaseNames(missing)});
    }
    return off.empty()
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Warning, {FindingKind::PhasesOffNominal, PhaseNames(off)});
}

CheckResult ReadingChecks::PhaseSequence() const {
    CheckResult r = CheckResult::Of(CheckId::PhaseSequence);
    // L2 and L3 stand 120 and 240 degrees after L1 in the forward sequence.
    r.Expected = {{"V2", 120, Unit::Degree}, {"V3", 240, Unit::Degree}};
    r.Tolerance = {{"", fSettings.AngleToleranceDeg, Unit::Degree, 0, Sign::PlusMinus}};
    if (fWiring == Wiring::SinglePhase || fWiring == Wiring::ThreeWire) {
        return r.Conclude(Verdict::NotApplicable,
                          {FindingKind::NotForWiring, {std::string(Installation::Label(fWiring))}});
    }
    const std::optional<double> a2 = fImage.Value(Q::VoltageAngleL2);
    const std::optional<double> a3 = fImage.Value(Q::VoltageAngleL3);
    if (!a2 || !a3) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"voltage angles"}});
    }
    // A missing voltage counts as 0 here; the first phase below the threshold is named and the
    // sequence is not judged.
    for (int k = 0; k < kPhases; ++k) {
        const double u = fImage.Value(QuantityAfter(Q::VoltageL1, 4 * k)).value_or(0);
        if (u < fSettings.NominalVoltage * fSettings.VoltageMissingPercent / 100) {
            return r.Conclude(Verdict::NotApplicable, {FindingKind::NoAngleToJudge, {Phase(k)}});
        }
    }
    r.Measured = {{"V2", *a2, Unit::Degree, 1}, {"V3", *a3, Unit::Degree, 1}};
    // Each direction takes the worse of its two angles. Example: L2 at 240 and L3 at 120 give
    // forward = 120 and reverse = 0, so SequenceReversed; L2 at 120 and L3 at 120 give 120 both
    // ways, so NotApart.
    const double forward = std::max(AngleBetween(*a2, 120), AngleBetween(*a3, 240));
    const double reverse = std::max(AngleBetween(*a2, 240), AngleBetween(*a3, 120));
    r.Deviation = {{"", forward, Unit::Degree, 1}};
    if (forward <= fSettings.AngleToleranceDeg) {
        return r.Conclude(Verdict::Passed);
    }
    return reverse <= fSettings.AngleToleranceDeg
               ? r.Conclude(Verdict::Failed, {FindingKind::SequenceReversed})
               : r.Conclude(Verdict::Failed, {FindingKind::NotApart});
}

std::optional<std::array<CtWiring::Phase, 3>> ReadingChecks::Transformers() const {
    const auto phases = Phases(fImage);
    if (!phases) {
        return std::nullopt;
    }
    CtWiring::Input input;
    for (std::size_t k = 0; k < 3; ++k) {
        // CtWiring gets each phase's current angle and current, the wired phases and the loaded
        // current.
        input.AngleDegrees[k] = (*phases)[k].AngleDegrees;
        input.Amps[k] = (*phases)[k].Amps;
    }
    input.Wired = Wired();
    input.LoadedAmps = fSettings.LoadedCurrentA;
    if (fWiring == Wiring::ThreeWire) {
        // Three-wire readings pass these per-phase offsets to CtWiring.
        input.OffsetDegrees = {30, 0, -30};
    }
    return CtWiring::Read(input);
}

// Each phase on its own, against what the site does: never a vote of the phases.
CheckResult ReadingChecks::CurrentDirection() const {
    CheckResult r = CheckResult::Of(CheckId::CurrentDirection);
    r.Tolerance = {{"judged from", fSettings.LoadedCurrentA, Unit::Ampere, 1}};
    const auto transformers = Transformers();
    if (!transformers) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"phase values"}});
    }
    std::vector<int> exporting;
    std::vector<int> importing;
    for (int k = 0; k < kPhases; ++k) {
        const CtWiring::Phase& p = (*transformers)[static_cast<std::size_t>(k)];
        r.Measured.push_back({Phase(k), p.Cosine, Unit::Cosine, 3});
        // A current another phase's transformer carries is the wiring check's to name.
        if (p.Loaded && p.Carries == k && std::fabs(p.Cosine) >= kSmallestCosine) {
            (p.Reversed ? exporting : importing).push_back(k);
        }
    }
    if (exporting.empty() && importing.empty()) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::NoLoadedPhase});
    }
    // Export fails only with generation declared none; with it undeclared or expected, export on
    // every counted phase passes and mixed directions warn.
    if (!exporting.empty() && fSettings.SiteGeneration == Generation::None) {
        return r.Conclude(Verdict::Failed,
                          {FindingKind::ExportsWithoutGeneration, PhaseNames(exporting)});
    }
    if (!exporting.empty() && !importing.empty()) {
        return r.Conclude(Verdict::Warning, {FindingKind::MixedDirections, PhaseNames(exporting),
                                             PhaseNames(importing)});
    }
    return r.Conclude(Verdict::Passed);
}

CheckResult ReadingChecks::CurrentWiring() const {
    CheckResult r = CheckResult::Of(CheckId::CurrentWiring);
    if (fWiring == Wiring::SinglePhase) {
        return r.Conclude(Verdict::NotApplicable,
                          {FindingKind::NotForWiring, {std::string(Installation::Label(fWiring))}});
    }
    const auto transformers = Transformers();
    if (!transformers) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"phase values"}});
    }
    bool anyLoaded = false;
    for (int k = 0; k < kPhases; ++k) {
        const CtWiring::Phase& p = (*transformers)[static_cast<std::size_t>(k)];
        anyLoaded = anyLoaded || p.Loaded;
        const double angle = fImage.Value(QuantityAfter(Q::CurrentAngleL1, k)).value_or(0);
        // Angles are shown as CtWiring::Normal gives them.
        r.Measured.push_back({Phase(k), CtWiring::Normal(angle), Unit::Degree, 1});
    }
    if (!anyLoaded) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::NoLoadedPhase});
    }
    for (int k = 0; k < kPhases; ++k) {
        const CtWiring::Phase& p = (*transformers)[static_cast<std::size_t>(k)];
        // Carries is taken as a phase index 0..2 into the same array.
        if (p.Carries == k) {
            continue;
        }
        const CtWiring::Phase& other = (*transformers)[static_cast<std::size_t>(p.Carries)];
        if (other.Carries == k) {
            // A swapped pair is named once, from its lower phase: L1 carrying L2 and L2 carrying
            // L1 give one TransformersSwapped "L1, L2". L1 carrying L2 while L2 carries L3 gives
            // CarriesOtherPhase for each.
            if (k < p.Carries) {
                r.Findings.push_back(
                    {FindingKind::TransformersSwapped, {Phase(k), Phase(p.Carries)}});
            }
            continue;
        }
        r.Findings.push_back({FindingKind::CarriesOtherPhase, {Phase(k)}, {Phase(p.Carries)}});
    }
    // A wiring fault fails before any power factor is judged.
    if (!r.Findings.empty()) {
        return r.Conclude(Verdict::Failed);
    }
    const std::vector<int> low = LowPowerFactors(*transformers);
    if (!low.empty()) {
        return r.Conclude(Verdict::Warning, {FindingKind::LowPowerFactor, PhaseNames(low)});
    }
    std::vector<int> leading;
    for (int k = 0; k < kPhases; ++k) {
        if ((*transformers)[static_cast<std::size_t>(k)].LightLeading) {
            leading.push_back(k);
        }
    }
    // A lightly leading phase is noted but still passes.
    return leading.empty()
               ? r.Conclude(Verdict::Passed)
               : r.Conclude(Verdict::Passed, {FindingKind::LightLeadingPhase, PhaseNames(leading)});
}

// Judged on the loaded phases the wiring has; an uneven load is no fault, so a warning.
CheckResult ReadingChecks::CurrentBalance() const {
    CheckResult r = CheckResult::Of(CheckId::CurrentBalance);
    r.Tolerance = {{"", fSettings.CurrentBalancePercent, Unit::Percent, 0, Sign::PlusMinus}};
    const std::array<bool, 3> wired = Wired();
    std::vector<std::pair<int, double>> loaded;
    for (int k = 0; k < kPhases; ++k) {
        const std::optional<double> i = fImage.Value(QuantityAfter(Q::CurrentL1, 4 * k));
        if (!i) {
            return r.Conclude(Verdict::NotApplicable,
                              {FindingKind::Unavailable, {Phase(k) + " current"}});
        }
        r.Measured.push_back({Phase(k), *i, Unit::Ampere, 2});
        // Loaded means wired and at least the loaded current; an unwired phase is shown but never
        // judged.
        if (wired[static_cast<std::size_t>(k)] && *i >= fSettings.LoadedCurrentA) {
            loaded.emplace_back(k, *i);
        }
    }
    // Found before the count test, so with fewer than two loaded phases an almost idle phase warns
    // instead of leaving the check NotApplicable.
    if (const std::vector<int> idle = AlmostNoCurrent(); !idle.empty()) {
        r.Findings.push_back({FindingKind::AlmostNoCurrent, PhaseNames(idle)});
    }
    if (loaded.size() < 2) {
        return r.Findings.empty() ? r.Conclude(Verdict::NotApplicable, {FindingKind::NoLoadedPhase})
                                  : r.Conclude(Verdict::Warning);
    }
    double mean = 0;
    for (const auto& [k, amps] : loaded) {
        mean += amps / static_cast<double>(loaded.size());
    }
    double worst = 0;
    int worstPhase = 0;
    for (const auto& [k, amps] : loaded) {
        // Example: 10, 12 and 14 A give a mean of 12 A and -16.7%, 0 and +16.7%; the strict
        // comparison keeps the first of equal sizes, so L1 at -16.7% is the worst.
        const double percent = (amps - mean) / mean * 100;
        if (std::fabs(percent) > std::fabs(worst)) {
            worst = percent;
            worstPhase = k;
        }
    }
    r.Expected = {{"mean", mean, Unit::Ampere, 2}};
    r.Deviation = {{Phase(worstPhase), worst, Unit::Percent, 1, Sign::Always}};
    if (std::fabs(worst) > fSettings.CurrentBalancePercent) {
        r.Findings.push_back({FindingKind::CurrentsUnbalanced, {Phase(worstPhase)}});
    }
    return r.Conclude(r.Findings.empty() ? Verdict::Passed : Verdict::Warning);
}

std::vector<int> ReadingChecks::AlmostNoCurrent() const {
    const std::array<bool, 3> wired = Wired();
    // A missing current or voltage counts as 0 here.
    std::array<double, 3> amps{};
    std::array<double, 3> volts{};
    double largest = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        amps[k] = fImage.Value(QuantityAfter(Q::CurrentL1, 4 * static_cast<int>(k))).value_or(0);
        volts[k] = fImage.Value(QuantityAfter(Q::VoltageL1, 4 * static_cast<int>(k))).value_or(0);
        // The largest current is taken over wired phases only.
        largest = wired[k] ? std::max(largest, amps[k]) : largest;
    }
    std::vector<int> idle;
    const double present = fSettings.NominalVoltage * fSettings.VoltageMissingPercent / 100;
    for (std::size_t k = 0; k < 3; ++k) {
        // A phase is named only when wired, its voltage present and the largest current at least
        // ten times the loaded current.
        if (wired[k] && volts[k] >= present &&
            largest >= kClearlyLoadedTimes * fSettings.LoadedCurrentA &&
            amps[k] < kAlmostNoCurrentShare * largest) {
            idle.push_back(static_cast<int>(k));
        }
    }
    return idle;
}

CheckResult ReadingChecks::SupplyQuality() const {
    CheckResult r = CheckResult::Of(CheckId::SupplyQuality);
    r.Tolerance = {{"unbalance", fSettings.UnbalancePercent, Unit::Percent, 1},
                   {"THD", fSettings.VoltageThdPercent, Unit::Percent, 1},
                   {"failed beyond", fSettings.VoltageThdFailedPercent, Unit::Percent, 1}};
    const std::array<bool, 3> wired = Wired();
    std::vector<std::string> distorted;
    std::vector<std::string> beyond;
    bool failed = false;
    std::array<double, 3> fundamentals{};
    for (int k = 0; k < kPhases; ++k) {
        const Quantity volts = QuantityAfter(Q::VoltageL1, 4 * k);
        const std::optional<double> u = fImage.Value(volts);
        const auto harmonics = HarmonicsOf(fImage, volts);
        if (!u || !harmonics) {
            return r.Conclude(Verdict::NotApplicable,
                              {FindingKind::Unavailable, {Phase(k) + " voltage or harmonics"}});
        }
        // Fundamentals are kept for every phase before any is skipped, so Unbalance sees all
        // three.
        fundamentals[static_cast<std::size_t>(k)] = Fundamental(*u, *harmonics);
        const double u1 = fundamentals[static_cast<std::size_t>(k)];
        // Unwired phases, phases below the missing threshold and a zero fundamental take no part,
        // which also keeps the division below away from zero.
        if (!wired[static_cast<std::size_t>(k)] ||
            *u < fSettings.NominalVoltage * fSettings.VoltageMissingPercent / 100 || u1 <= 0) {
            continue;
        }
        // Example: harmonics of 6, 4 and 2 V give sqrt(56), about 7.48 V, which is about 3.26% of
        // a 229.88 V fundamental.
        const double thd = std::hypot((*harmonics)[0], (*harmonics)[1], (*harmonics)[2]) / u1 * 100;
        r.Measured.push_back({"THD " + Phase(k), thd, Unit::Percent, 2});
        if (thd > fSettings.VoltageThdPercent) {
            distorted.push_back(Phase(k));
            // Only a THD above the failed limit fails the check; above the warning limit alone it
            // warns.
            failed = failed || thd > fSettings.VoltageThdFailedPercent;
        }
        for (std::size_t h = 0; h < 3; ++h) {
            // Each order against its own limit, as a share of the fundamental: 6 V of 229.88 V is
            // about 2.6%, under the 3rd's 5%.
            if ((*harmonics)[h] / u1 * 100 > kHarmonicLimits[h].Percent) {
                beyond.push_back(Phase(k) + " " + kHarmonicLimits[h].Name);
            }
        }
    }
    // No phase was judged: none is wired and live.
    if (r.Measured.empty()) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::NoLoadedPhase});
    }
    if (const std::optional<double> unbalance = Unbalance(fundamentals)) {
        // Unbalance, where it can be judged, is shown before the per-phase THD values.
        r.Measured.insert(r.Measured.begin(), {"unbalance", *unbalance, Unit::Percent, 2});
        if (*unbalance > fSettings.UnbalancePercent) {
            r.Findings.push_back({FindingKind::VoltagesUnbalanced});
        }
    }
    if (!distorted.empty()) {
        r.Findings.push_back({FindingKind::DistortionHigh, distorted});
    }
    if (!beyond.empty()) {
        r.Findings.push_back({FindingKind::HarmonicAboveLimit, beyond});
    }
    return r.Conclude(failed               ? Verdict::Failed
                      : r.Findings.empty() ? Verdict::Passed
                                           : Verdict::Warning);
}

// The negative sequence against the positive of the fundamentals at their angles, in
// percent; the larger of the two is taken as positive, so that a reversed sequence is the
// sequence check's to judge. Only for four wires and three live phases.
std::optional<double> ReadingChecks::Unbalance(const std::array<double, 3>& fundamentals) const {
    const std::optional<double> a2 = fImage.Value(Q::VoltageAngleL2);
    const std::optional<double> a3 = fImage.Value(Q::VoltageAngleL3);
    // Needs both voltage angles and four-wire or undeclared wiring.
    if (!a2 || !a3 || fWiring == Wiring::SinglePhase || fWiring == Wiring::ThreeWire) {
        return std::nullopt;
    }
    for (const double u1 : fundamentals) {
        if (u1 < fSettings.NominalVoltage * fSettings.VoltageMissingPercent / 100) {
            return std::nullopt;
        }
    }
    using C = std::complex<double>;
    const C v1 = fundamentals[0];
    // The angles are negated: L2 read at 120 and L3 at 240 sit at -120 and -240 degrees.
    const C v2 = std::polar(fundamentals[1], -*a2 * kDegrees);
    const C v3 = std::polar(fundamentals[2], -*a3 * kDegrees);
    const C a = std::polar(1.0, 120 * kDegrees);
    // Balanced at 120 and 240 degrees, v2 and v3 turned by a and a squared both land on v1, so
    // forward is three times the voltage and backward 0, giving 0%. The symmetric-component factor
    // of one third cancels in the ratio.
    const double forward = std::abs(v1 + a * v2 + a * a * v3);
    const double backward = std::abs(v1 + a * a * v2 + a * v3);
    const double positive = std::max(forward, backward);
    // Both sums zero give none rather than a division by zero.
    return positive > 0 ? std::min(forward, backward) / positive * 100 : std::optional<double>();
}

CheckResult ReadingChecks::PowerTriangle() const {
    CheckResult r = CheckResult::Of(CheckId::PowerTriangle);
    const auto phases = Phases(fImage);
    const auto p = fImage.Value(Q::ActivePowerTotal);
    const auto q = fImage.Value(Q::ReactivePowerTotal);
    const auto s = fImage.Value(Q::ApparentPowerTotal);
    const auto pf = fImage.Value(Q::MeanPowerFactor);
    if (!phases || !p || !q || !s || !pf) {
        return r.Conclude(Verdict::NotApplicable,
                          {FindingKind::Unavailable, {"a power or phase value"}});
    }
    // The meter's P and Q are those of the fundamentals, its S that of the RMS values; the
    // harmonics read may add active or reactive power of their own, at angles not read.
    double pc = 0;
    double qc = 0;
    double sc = 0;
    double harmonicKva = 0;
    for (const PhaseValues& phase : *phases) {
        const double fundamentalKva = phase.FundamentalVolts * phase.FundamentalAmps / 1000;
        // P and Q of each phase from its fundamental volt-amperes and its current angle; S from
        // the RMS values.
        pc += fundamentalKva * std::cos(phase.AngleDegrees * kDegrees);
        qc += fundamentalKva * std::sin(phase.AngleDegrees * kDegrees);
        sc += phase.Volts * phase.Amps / 1000;
        harmonicKva += phase.HarmonicKva;
    }
    // The expected power factor is the meter's own P over its own S; S of 0 expects 0.
    const double pfc = *s != 0 ? *p / *s : 0;
    // Example: 2% of 10 kVA computed plus a floor of 0.05 allow 0.25.
    const double tolerance = fSettings.PowerTolerancePercent / 100 * sc + fSettings.PowerFloorKw;
    // Below this apparent power the floor's noise in P moves P/S by more than its tolerance:
    // a power factor at no load is not judged.
    const bool judgePf = fSettings.PowerFactorTolerance > 0 &&
                         *s >= fSettings.PowerFloorKw / fSettings.PowerFactorTolerance;
    const struct {
        const char* Name;
        double Measured, Expected, Allowed;
        Unit In;
        int Decimals;
    } sides[] = {{"P", *p, pc, tolerance + harmonicKva, Unit::KiloWatt, 3},
                 {"Q", *q, qc, tolerance + harmonicKva, Unit::KiloVar, 3},
                 {"S", *s, sc, tolerance, Unit::KiloVoltAmpere, 3},
                 {"PF", *pf, pfc, fSettings.PowerFactorTolerance, Unit::None, 4}};
    std::vector<std::string> wrong;
    for (const auto& side : sides) {
        if (std::string_view(side.Name) == "PF" && !judgePf) {
            continue;
        }
        r.Measured.push_back({side.Name, side.Measured, side.In, side.Decimals});
        r.Expected.push_back({side.Name, side.Expected, side.In, side.Decimals});
        r.Deviation.push_back(
            {side.Name, side.Measured - side.Expected, side.In, side.Decimals, Sign::Always});
        r.Tolerance.push_back({side.Name, side.Allowed, side.In, side.Decimals, Sign::PlusMinus});
        if (std::fabs(side.Measured - side.Expected) > side.Allowed) {
            wrong.push_back(side.Name);
        }
    }
    // What no meter can measure, whatever the phases say.
    std::vector<std::string> impossible;
    // The precision margin lets a single-precision 1 read slightly above 1.
    if (std::fabs(*pf) > 1 + kPowerFactorPrecision) {
        impossible.push_back("|PF| > 1");
    }
    // Apparent power below |P| by more than the floor.
    if (*s < std::fabs(*p) - fSettings.PowerFloorKw) {
        impossible.push_back("S < |P|");
    }
    if (!impossible.empty()) {
        r.Findings.push_back({FindingKind::ImpossibleValues, impossible});
    }
    if (!wrong.empty()) {
        r.Findings.push_back({FindingKind::DisagreeWithPhases, wrong});
    }
    // Both impossible values and disagreements fail; impossible values are listed first.
    return r.Conclude(r.Findings.empty() ? Verdict::Passed : Verdict::Failed);
}

CheckResult ReadingChecks::Harmonics() const {
    CheckResult r = CheckResult::Of(CheckId::Harmonics);
    double largest = 0;
    std::string where;
    std::vector<std::string> wrong;
    // The three currents, then the three voltages, each with the three harmonics after it.
    for (const Quantity fundamental :
         {Q::CurrentL1, Q::CurrentL2, Q::CurrentL3, Q::VoltageL1, Q::VoltageL2, Q::VoltageL3}) {
        const std::optional<double> rms = fImage.Value(fundamental);
        // A missing RMS skips the harmonics and ends the check just below; a missing harmonic ends
        // it at once.
        for (int h = 1; h <= 3 && rms; ++h) {
            const Quantity harmonic = QuantityAfter(fundamental, h);
            const std::optional<double> value = fImage.Value(harmonic);
            if (!value) {
                return r.Conclude(Verdict::NotApplicable,
                                  {FindingKind::Unavailable, {Obis(harmonic)}});
            }
            // The share of RMS feeds only the largest shown; an RMS of 0 gives a share of 0.
            const double share = *rms > 0 ? *value / *rms : 0;
            if (share > largest) {
                largest = share;
                where = Obis(harmonic);
            }
            // A negative harmonic or one above its RMS value is impossible.
            if (*value < 0 || *value > *rms) {
                wrong.push_back(Obis(harmonic));
            }
        }
        if (!rms) {
            return r.Conclude(Verdict::NotApplicable,
                              {FindingKind::Unavailable, {Obis(fundamental)}});
        }
    }
    r.Measured = {{"largest " + where, largest * 100, Unit::Percent, 1}};
    return wrong.empty() ? r.Conclude(Verdict::Passed)
                         : r.Conclude(Verdict::Failed, {FindingKind::Impossible, wrong});
}

// The two copies straddle a rollover when the totaliser passed its full scale (99999.999 to
// 0.000) between the reads of their blocks: the deviation then counts across it.
double ReadingChecks::AcrossFullScale(double deviation, double wide, double narrow,
                                      double allowed) {
    // Example: wide 0.002, narrow 99999.999 and 0.01 allowed: the scale is 10^ceil(log10
    // 99999.999) = 100000, across = 0.002 + 100000 - 99999.999 = 0.003. That is within 0.01, and
    // wide is below narrow, so it returns +0.003.
    const double high = std::max(wide, narrow);
    const double low = std::min(wide, narrow);
    // Within the allowance, or a negative or zero value, the deviation stands as computed.
    if (std::fabs(deviation) <= allowed || high <= 0 || low < 0) {
        return deviation;
    }
    const double scale = std::pow(10.0, std::ceil(std::log10(high)));
    const double across = low + scale - high;
    return across <= allowed ? (wide < narrow ? across : -across) : deviation;
}

CheckResult ReadingChecks::TotaliserEncodings() const {
    CheckResult r = CheckResult::Of(CheckId::TotaliserEncodings);
    const std::optional<double> count = TotaliserCount();
    if (!count) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"decimals"}});
    }
    // A count for each copy's last digit (rounded or cut), and what the totaliser may have
    // advanced between the two reads.
    const double allowed = 2 * *count + AdvanceBetweenBlocks();
    r.Tolerance = {{"", allowed, Unit::None, 4, Sign::PlusMinus}};
    double worst = -1;
    std::vector<std::string> wrong;
    // Ten totalisers from the active import one, each beside its 32-bit copy; a pair with either
    // side missing is skipped.
    for (int k = 0; k < 10; ++k) {
        const Quantity value = QuantityAfter(Q::ActiveEnergyImport, k);
        const std::optional<double> wide = fImage.Value(value);
        const std::optional<double> narrow =
            fImage.ScaledValue(QuantityAfter(Q::ActiveEnergyImportInt32, k));
        if (!wide || !narrow) {
            continue;
        }
        const double deviation = AcrossFullScale(*wide - *narrow, *wide, *narrow, allowed);
        // Starting at -1 lets the first present pair set the shown rows even when it agrees
        // exactly.
        if (std::fabs(deviation) > worst) {
            worst = std::fabs(deviation);
            r.Measured = {{Obis(value), *wide, Unit::None, 4}};
            r.Expected = {{"", *narrow, Unit::None, 4}};
            r.Deviation = {{"", deviation, Unit::None, 4, Sign::Always}};
        }
        if (std::fabs(deviation) > allowed) {
            wrong.push_back(Obis(value));
        }
    }
    // No pair was present.
    if (worst < 0) {
        return r.Conclude(Verdict::NotApplicable, {FindingKind::Unavailable, {"totalisers"}});
    }
    return wrong.empty() ? r.Conclude(Verdict::Passed)
                         : r.Conclude(Verdict::Failed, {FindingKind::DisagreeWithCopy, wrong});
}

CheckResult ReadingChecks::ReactiveIdentities() const {
    CheckResult r = CheckResult::Of(CheckId::ReactiveIdentities);
    // Unknown decimals are judged as three, a count of 0.001, so a tolerance of 0.002.
    const double count = TotaliserCount().value_or(0.001);
    r.Tolerance = {{"", kIdentityCounts * count, Unit::None, 4, Sign::PlusMinus}};
    // Reactive import must equal Q1 plus Q2, reactive export Q3 plus Q4.
    const std::array<std::array<Quantity, 3>, 2> sums = {
        {{Q::ReactiveEnergyImport, Q::ReactiveEnergyQ1, Q::ReactiveEnergyQ2},
         {Q::ReactiveEnergyExport, Q::ReactiveEnergyQ3, Q::ReactiveEnergyQ4}}};
    std::vector<std::string> wrong;
    double worst = 0;
    for (const auto& [total, first, second] : sums) {
        const auto t = fImage.Value(total);
        const auto a = fImage.Value(first);
        const auto b = fImage.Value(second);
        if (!t || !a || !b) {
            return r.Conclude(Verdict::NotApplicable,
                              {FindingKind::Unavailable, {"a reactive totaliser"}});
        }
        const double deviation = *t - (*a + *b);
        r.Measured.push_back({Obis(total), *t, Unit::None, 3});
        r.Expected.push_back({Obis(first) + " + " + Obis(second), *a + *b, Unit::None, 3});
        worst = std::fabs(deviation) > std::fabs(worst) ? deviation : worst;
        if (std::fabs(deviation) > kIdentityCounts * count) {
            wrong.push_back(Obis(total));
        }
    }
    r.Deviation = {{"", worst, Unit::None, 4, Sign::Always}};
    return wrong.empty() ? r.Conclude(Verdict::Passed)
                         : r.Conclude(Verdict::Failed, {FindingKind::NotSumOfQuadrants, wrong});
}

CheckResult ReadingChecks::LoadProfiles() const {
    CheckResult r = CheckResult::Of(CheckId::LoadProfiles);
    struct Rows {
        const char* Name;
        Quantity Hour, Channel1, Decimals1, Int32Hour, Int32Channel1;
    };
    const Rows profiles[] = {{"P.01", Q::Profile1Hour, Q::Profile1Channel1, Q::Profile1Decimals1,
                              Q::Profile1Int32Hour, Q::Profile1Int32Channel1},
                             {"P.02", Q::Profile2Hour, Q::Profile2Channel1, Q::Profile2Decimals1,
                              Q::Profile2Int32Hour, Q::Profile2Int32Channel1}};
    bool torn = false;
    for (const Rows& p : profiles) {
        // A stamp may not lie after TimeB plus the clock tolerance; as `notAfter` this makes a
        // stamp in the repeated hour read as the earlier, past one.
        const double latest = fReading.TimeB + fSettings.ClockToleranceS;
        const std::optional<double> wide = LocalTime(fImage, p.Hour, fReading.TimeA, latest);
        const std::optional<double> narrow = LocalTime(fImage, p.Int32Hour, fReading.TimeA, latest);
        if (wide) {
            r.Measured.push_back({p.Name, *wide, Unit::LocalTime});
        }
        // The P.01 stamp lies across both blocks: a period that closed between the two reads
        // leaves the fields read first one period behind, the date's too at midnight.
        if (wide && narrow && *wide != *narrow &&
            *narrow >= fReading.TimeA - fSettings.ClockToleranceS &&
            *narrow <= fReading.TimeB + fSettings.ClockToleranceS) {
            torn = true;
            continue;
        }
        // Tested in order, so one stamp finding at most per profile.
        if (!wide || !narrow) {
            r.Findings.push_back({FindingKind::StampInvalid, {p.Name}});
        } else if (*wide != *narrow) {
            r.Findings.push_back({FindingKind::StampsDisagree, {p.Name}});
        } else if (*wide > fReading.TimeB + fSettings.ClockToleranceS) {
            r.Findings.push_back({FindingKind::StampInFuture, {p.Name}});
        }
        for (int c = 0; c < 6; ++c) {
            const auto value = fImage.Value(QuantityAfter(p.Channel1, c));
            const auto copy = fImage.ScaledValue(QuantityAfter(p.Int32Channel1, c));
            const auto decimals = fImage.Value(QuantityAfter(p.Decimals1, c));
            if (value && copy && decimals &&
                std::fabs(*value - *copy) > std::pow(10.0, -*decimals) * 1.0001) {
                // Count carries the channel number, from 1.
                r.Findings.push_back({FindingKind::ChannelCopiesDisagree, {p.Name}, {}, c + 1});
            }
        }
    }
    // Any finding fails, even where another profile was torn; a torn profile alone asks for
    // another read.
    if (!r.Findings.empty()) {
        return r.Conclude(Verdict::Failed);
    }
    return torn ? r.Conclude(Verdict::Waiting, {FindingKind::ReadAgain})
                : r.Conclude(Verdict::Passed);
}

} // namespace kalvo
