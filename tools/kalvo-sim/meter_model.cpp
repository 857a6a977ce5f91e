/*
 * Computes a three-phase meter's Modbus register image as a function of time. PhasesAt builds each
 * phase's voltage, current, angle and harmonic shares at an instant, applying events, installation
 * settings and faults, and then routes the currents through AsWired. TotalPowers reduces the
 * phases to P, Q and S. Image is the entry point: Integrate first advances the ten energy totals
 * from the last time seen, and then the Put methods write the clock, totalisers, instantaneous
 * totals, per-phase values and two load profiles. Only fLastT and fTotals change between calls, so
 * the totalisers advance only while Image sees later and later times; an earlier time adds
 * nothing.
 */
#include "meter_model.h"

#include <cmath>
#include <ctime>
#include <numbers>

namespace kalvo::sim {

namespace {

// Multiplying an angle in degrees by this gives radians, and dividing radians by it gives degrees,
// as PhasesAt does with acos.
constexpr double kDegrees = std::numbers::pi / 180.0;
// Totalisers carry three decimals, or two once DecimalsChangeS has passed.
constexpr int kTotaliserDigits = 3;
// Five digits before the point: 99999.999 is followed by 0.000.
constexpr double kFullScale = 100000;
// Profile channels are rounded to three decimals, and their 32-bit copies count thousandths.
constexpr int kProfileDigits = 3;
// Each phase's share of LoadAmps: with the default 10 A, L1, L2 and L3 swing around 10, 8 and 11
// A.
constexpr std::array<double, 3> kLoadShare = {1.0, 0.8, 1.1};
// Current angles in degrees when no PowerFactor is set; L2's negative angle makes its current
// lead.
constexpr std::array<double, 3> kBaseAngles = {25.0, -5.0, 32.0};
// The shapes of the harmonics: the 3rd, 5th and 7th in these proportions.
constexpr std::array<double, 3> kCurrentHarmonics = {0.32, 0.19, 0.08};
// Written in volts on 230 V, but only their proportions matter, because PhasesAt divides them by
// their root-sum-square.
constexpr std::array<double, 3> kVoltageHarmonics = {1.1 / 230, 0.7 / 230, 0.4 / 230};

// An RMS value's fundamental: the root of the sum of squares without the harmonics.
double Fundamental(double rms, const std::array<double, 3>& shares) {
    // Starts at 1 for the fundamental itself; for example, shares {0.75, 0, 0} give sqrt(1.5625) =
    // 1.25, so an RMS value of 10 has a fundamental of 8.
    double squares = 1;
    for (const double share : shares) {
        squares += share * share;
    }
    return rms / std::sqrt(squares);
}

double Seconds(RegisterSource::Time time) {
    // Fractional seconds since the time point's clock epoch, so that every wave and period below
    // is measured from that epoch rather than from the start.
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

double Wave(double t, double period, double phase) {
    // A unit sine of t, with the period in seconds and the phase in radians.
    return std::sin(2.0 * std::numbers::pi * t / period + phase);
}

// The position of t within a repeating period, in seconds.
double Within(double t, double period) {
    // Floor keeps the result in [0, period) for negative t too: t = 95 with period 40 gives 15,
    // and t = -5 gives 35.
    return t - std::floor(t / period) * period;
}

// The 32-bit encoding of a value with the given number of decimal digits.
std::uint32_t Encoded(double value, int digits) {
    // Scales and rounds to the nearest count: 12345.678 with 3 digits becomes 12345678.
    return static_cast<std::uint32_t>(std::llround(value * std::pow(10.0, digits)));
}

// The value as the meter holds it: with the given number of decimal digits.
double Rounded(double value, int digits) {
    const double scale = std::pow(10.0, digits);
    // Rounds to the nearest step of 10^-digits: 2345.6789 with 2 digits becomes 234567.89, then
    // 234568, then 2345.68.
    return static_cast<double>(std::llround(value * scale)) / scale;
}

} // namespace

// The first Quantity of each row block of one profile; PutClock and PutProfile reach the following
// rows with QuantityAfter offsets of 0 to 5.
struct MeterModel::ProfileRows {
    Quantity Hour;
    Quantity Channel1;
    Quantity Decimals1;
    Quantity Int32Hour;
    Quantity Int32Channel1;
};

namespace {

// PutProfile tells P.02 from P.01 by comparing rows.Hour with Profile2Hour, which LpMismatch
// relies on.
constexpr MeterModel::ProfileRows kProfile1 = {
    Quantity::Profile1Hour, Quantity::Profile1Channel1, Quantity::Profile1Decimals1,
    Quantity::Profile1Int32Hour, Quantity::Profile1Int32Channel1};
constexpr MeterModel::ProfileRows kProfile2 = {
    Quantity::Profile2Hour, Quantity::Profile2Channel1, Quantity::Profile2Decimals1,
    Quantity::Profile2Int32Hour, Quantity::Profile2Int32Channel1};

} // namespace

// fTotals starts in the order A+, A-, Q+, Q-, Q1 to Q4, S+, S-. Q+ and Q- start at 0 but are
// recomputed as sums in every Integrate call.
MeterModel::MeterModel(Settings settings, Time start)
    : fSettings(settings), fStartT(Seconds(start)),
      fLastT(fStartT), fTotals{12345.678, 12.5, 0, 0, 2345.6, 0.4, 0.3, 456.7, 14000.2, 13.1} {
    // 99999.99 is 0.01 kWh short of kFullScale, so at the default load PutTotalisers wraps A+ to
    // near zero within seconds.
    if (fSettings.Rollover) {
        fTotals[0] = kFullScale - 0.01;
    }
}

std::array<MeterModel::Phase, 3> MeterModel::PhasesAt(double t) const {
    // Both cycles run on t since the clock epoch, not since the start: the load is switched during
    // the first 15 s of every 40 s, and the dip lasts the first second of every 45 s.
    const bool loadSwitched = fSettings.Events && Within(t, 40) < 15;
    const bool dip = fSettings.Events && Within(t, 45) < 1;
    std::array<Phase, 3> phases{};
    for (int k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(k);
        // 230 V with a ±1.2 V swing over 47 s and ±0.4 V over 11 s; k radians offset the phases
        // from each other.
        phases[i].Volts = 230.0 + 1.2 * Wave(t, 47, k) + 0.4 * Wave(t, 11, 2 * k);
        // The current swings ±15 % around its share over 60 s.
        phases[i].Amps = fSettings.LoadAmps * kLoadShare[i] * (1.0 + 0.15 * Wave(t, 60, 1.3 * k));
        // With PowerFactor set, every phase takes the same angle, e.g. 0.5 gives acos 60°, and
        // then ±2° of wobble over 30 s is added.
        phases[i].AngleDegrees =
            (fSettings.PowerFactor ? std::acos(*fSettings.PowerFactor) / kDegrees
                                   : kBaseAngles[i]) +
            2.0 * Wave(t, 30, k);
        // Normalising makes the three shares' root-sum-square equal THD/100 before drift, e.g.
        // 0.24 for the default 24 %.
        const double norm =
            std::hypot(kCurrentHarmonics[0], kCurrentHarmonics[1], kCurrentHarmonics[2]);
        const double voltageNorm =
            std::hypot(kVoltageHarmonics[0], kVoltageHarmonics[1], kVoltageHarmonics[2]);
        for (std::size_t h = 0; h < 3; ++h) {
            // Each harmonic drifts ±10 % over 40 s, with its own phase per harmonic and per phase.
            const double drift = 1.0 + 0.1 * Wave(t, 40, static_cast<double>(h) + k);
            phases[i].CurrentHarmonics[h] =
                kCurrentHarmonics[h] / norm * fSettings.CurrentThdPercent / 100 * drift;
            phases[i].VoltageHarmonics[h] =
                kVoltageHarmonics[h] / voltageNorm * fSettings.VoltageThdPercent / 100 * drift;
        }
        // The 1.6 factor is applied after the harmonics are set; because they are shares of the
        // fundamental, the switched load keeps its distortion.
        if (loadSwitched) {
            phases[i].Amps *= 1.6;
        }
    }
    // The dip affects L2 only.
    if (dip) {
        phases[1].Volts *= 0.85;
    }
    // One phase low by three times the unbalance gives that much negative sequence.
    phases[2].Volts *= 1 - 3 * fSettings.UnbalancePercent / 100;
    // A negative index means no capacitor. The chosen phase keeps a third of its current, and its
    // angle is replaced by about -85° ±1°, which overrides PowerFactor and kBaseAngles.
    if (fSettings.Capacitor >= 0) {
        Phase& phase = phases[static_cast<std::size_t>(fSettings.Capacitor)];
        phase.Amps /= 3;
        phase.AngleDegrees = -85 + Wave(t, 30, 0);
    }
    // Adding 180° negates cos and sin, so P and Q change sign and Integrate books export.
    if (fSettings.Exporting) {
        for (Phase& phase : phases) {
            phase.AngleDegrees += 180;
        }
    }
    // Reversal and the missing phase come after the export flip, so a reversed transformer on an
    // exporting site reads as import again.
    if (FaultsAt(t)) {
        ApplyPhaseFaults(phases);
    }
    // This runs after the faults, so a missing phase stays at zero volts after the √3 scaling; 230
    // V becomes about 398 V.
    if (fSettings.ThreeWire) {
        // Line-to-line voltages; the currents 30° after and before them.
        for (Phase& phase : phases) {
            phase.Volts *= std::sqrt(3.0);
        }
        phases[0].AngleDegrees += 30;
        phases[2].AngleDegrees -= 30;
        // L2 is the reference in three-wire mode, so it is cleared to zero volts, amps, angle and
        // harmonics.
        phases[1] = {0, 0, 0, {}, {}};
    }
    if (fSettings.SinglePhase) {
        // This runs after three-wire, so with both settings only L1 remains.
        phases[1] = phases[2] = {0, 0, 0, {}, {}};
    }
    // The transformer placement and the shorting link apply only within the fault window. With the
    // default CtOn of {0, 1, 2}, AsWired changes nothing but the copy.
    return FaultsAt(t) ? AsWired(phases) : phases;
}

bool MeterModel::FaultsAt(double t) const {
    // Without a window the faults hold at every instant.
    if (!fSettings.FaultWindowS) {
        return true;
    }
    const double since = t - fStartT;
    // The window is half-open: FaultWindowS {100, 30} applies faults from 100 s up to, but not at,
    // 130 s after the start.
    return since >= fSettings.FaultWindowS->first &&
           since < fSettings.FaultWindowS->first + fSettings.FaultWindowS->second;
}

void MeterModel::ApplyPhaseFaults(std::array<Phase, 3>& phases) const {
    // The negative defaults of -1 disable each fault.
    if (fSettings.ReverseCt >= 0) {
        phases[static_cast<std::size_t>(fSettings.ReverseCt)].AngleDegrees += 180;
    }
    if (fSettings.MissingPhase >= 0) {
        // Clears the whole phase, current included, as --missing-phase describes.
        phases[static_cast<std::size_t>(fSettings.MissingPhase)] = {0, 0, 0, {}, {}};
    }
}

// A transformer on another phase's conductor carries that phase's current: its angle to this
// phase's voltage is 120° more for the next phase, 120° less for the one before.
std::array<MeterModel::Phase, 3> MeterModel::AsWired(const std::array<Phase, 3>& phases) const {
    // The copy keeps each phase's own voltage and voltage harmonics; only the current fields are
    // taken from the conductor.
    std::array<Phase, 3> wired = phases;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto on = static_cast<std::size_t>(fSettings.CtOn[k]);
        // Reads from the unmodified phases, so swapped transformers exchange their true currents
        // instead of chaining.
        const Phase& source = phases[on];
        // For example, L1's transformer (k = 0) on L2 (on = 1) gives shift 1, which adds 120°;
        // L2's on L1 gives (0 - 1 + 3) % 3 = 2, which subtracts 120°.
        const int shift = (static_cast<int>(on) - static_cast<int>(k) + 3) % 3;
        wired[k].Amps = source.Amps;
        wired[k].CurrentHarmonics = source.CurrentHarmonics;
        wired[k].AngleDegrees = source.AngleDegrees + (shift == 1 ? 120 : shift == 2 ? -120 : 0);
    }
    if (fSettings.ShortingLink >= 0) {
        Phase& shorted = wired[static_cast<std::size_t>(fSettings.ShortingLink)];
        // 4 mA with no harmonics; the angle of whatever conductor it sits on is kept.
        shorted.Amps = 0.004;
        shorted.CurrentHarmonics = {};
    }
    return wired;
}

double MeterModel::FrequencyAt(double t) const {
    // A set frequency replaces the whole wander, events included.
    if (fSettings.FrequencyHz) {
        return *fSettings.FrequencyHz;
    }
    // 50 Hz ±0.03 over 20 s, plus ±0.15 over 120 s with events.
    return 50.0 + 0.03 * Wave(t, 20, 0) + (fSettings.Events ? 0.15 * Wave(t, 120, 0) : 0.0);
}

// P and Q are the fundamentals' (the harmonics' own power is small beside them and left
// out), S that of the RMS values.
MeterModel::Powers MeterModel::TotalPowers(const std::array<Phase, 3>& phases) {
    // For example, 230 V and 10 A without harmonics at 60° give 2.3 kVA: P 1.15 kW and Q about
    // 1.99 kvar. Because RMS values exceed fundamentals, S is larger than the root of P² + Q² when
    // there is distortion, and a cleared phase contributes nothing.
    Powers total{0, 0, 0};
    for (const Phase& phase : phases) {
        const double fundamental = Fundamental(phase.Volts, phase.VoltageHarmonics) *
                                   Fundamental(phase.Amps, phase.CurrentHarmonics) / 1000.0;
        total.P += fundamental * std::cos(phase.AngleDegrees * kDegrees);
        total.Q += fundamental * std::sin(phase.AngleDegrees * kDegrees);
        total.S += phase.Volts * phase.Amps / 1000.0;
    }
    return total;
}

void MeterModel::Integrate(double t) {
    // A step back in time counts as zero hours. EnergyRate scales the step, so 2 doubles the
    // booked energy.
    const double hours = std::max(0.0, t - fLastT) / 3600.0 * fSettings.EnergyRate;
    fLastT = std::max(fLastT, t);
    // Each step is booked at the power of its end instant.
    const Powers power = TotalPowers(PhasesAt(t));
    // Index 0 is A+ for import and index 1 is A- for export.
    fTotals[power.P >= 0 ? 0 : 1] += std::fabs(power.P) * hours;
    const int first = fSettings.WrongQuadrant ? 5 : 4;
    // The quadrants are P≥0 and Q≥0 for Q1 (index 4, or 5 with WrongQuadrant), P<0 and Q≥0 for Q2
    // (5), P<0 and Q<0 for Q3 (6), and P≥0 and Q<0 for Q4 (7).
    const int quadrant = power.P >= 0 ? (power.Q >= 0 ? first : 7) : (power.Q >= 0 ? 5 : 6);
    fTotals[static_cast<std::size_t>(quadrant)] += std::fabs(power.Q) * hours;
    fTotals[power.P >= 0 ? 8 : 9] += power.S * hours;
    // Q+ and Q- are rebuilt on each call, so they always equal Q1 + Q2 and Q3 + Q4 in fTotals.
    fTotals[2] = fTotals[4] + fTotals[5];
    fTotals[3] = fTotals[6] + fTotals[7];
}

double MeterModel::ModuleTime(double t) const {
    // The drift grows with the time since the start: 100 ppm over 10000 s adds 1 s, and the offset
    // is added on top.
    return t + (t - fStartT) * fSettings.ClockDriftPpm * 1e-6 + fSettings.ClockOffsetS;
}

// A frozen module serves the image of its start for ever.
ModbusRegisters MeterModel::Image(Time now) {
    // Frozen holds t at fStartT, so Integrate adds zero hours and every image is the same.
    const double t = fSettings.Frozen ? fStartT : Seconds(now);
    // Integrate must run before PutTotalisers so that the totals include the step up to t.
    Integrate(t);
    ModbusRegisters image;
    image.Put(Quantity::SerialNumber, fSettings.Serial);
    PutClock(image, Quantity::ClockHour, static_cast<std::int64_t>(std::floor(ModuleTime(t))));
    PutTotalisers(image, t);
    PutInstantaneous(image, t);
    PutPhases(image, t);
    PutProfile(image, t, fSettings.Profile1Seconds, kProfile1);
    PutProfile(image, t, fSettings.Profile2Seconds, kProfile2);
    return image;
}

// Hour, minute, second, year, month, day: the layout of the clock and of profile stamps.
void MeterModel::PutClock(ModbusRegisters& image, Quantity hour, std::int64_t epochSeconds) const {
    // localtime_r gives the process's local time zone; tm_year counts from 1900 and tm_mon from 0,
    // hence the corrections.
    const auto when = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    localtime_r(&when, &local);
    const int fields[] = {local.tm_hour,        local.tm_min,     local.tm_sec,
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    for (int k = 0; k < 6; ++k) {
        image.Put(QuantityAfter(hour, k), fields[k]);
    }
}

void MeterModel::PutTotalisers(ModbusRegisters& image, double t) const {
    // From DecimalsChangeS seconds after the start, both encodings switch to two decimals together
    // with the decimals register.
    const int digits = fSettings.DecimalsChangeS && t - fStartT >= *fSettings.DecimalsChangeS
                           ? 2
                           : kTotaliserDigits;
    image.Put(Quantity::TotaliserDecimals, digits);
    for (std::size_t k = 0; k < fTotals.size(); ++k) {
        const int n = static_cast<int>(k);
        // A mismatched Q+ is booked wrongly in both its encodings.
        const double booked = fTotals[k] + (fSettings.ReactiveMismatch && k == 2 ? 1.0 : 0.0);
        const double total =
            fSettings.Rollover ? std::fmod(Rounded(booked, digits), kFullScale) : booked;
        const Quantity copy = QuantityAfter(Quantity::ActiveEnergyImportInt32, n);
        // EncodingError names the floating-point quantity; its 32-bit copy gains 1000 counts,
        // which is 1 kWh at three decimals or 10 kWh at two.
        const bool wrong =
            fSettings.EncodingError == QuantityAfter(Quantity::ActiveEnergyImport, n);
        image.Put(QuantityAfter(Quantity::ActiveEnergyImport, n), Rounded(total, digits));
        image.Put(copy, Encoded(total, digits) + (wrong ? 1000u : 0u));
    }
}

void MeterModel::PutInstantaneous(ModbusRegisters& image, double t) const {
    const Powers power = TotalPowers(PhasesAt(t));
    // For example, 10 % makes the reported total 1.1 × P, while the phases and Q stay true.
    const double reported = power.P * (1 + fSettings.PowerMismatchPercent / 100);
    // The power factor uses the reported P, so it agrees with the total active power but not with
    // the phases.
    image.Put(Quantity::MeanPowerFactor, reported / power.S);
    image.Put(Quantity::Frequency, FrequencyAt(t));
    image.Put(Quantity::ActivePowerTotal, reported);
    image.Put(Quantity::ReactivePowerTotal, power.Q);
    image.Put(Quantity::ApparentPowerTotal, power.S);
}

void MeterModel::PutPhases(ModbusRegisters& image, double t) const {
    const std::array<Phase, 3> phases = PhasesAt(t);
    for (int k = 0; k < 3; ++k) {
        const Phase& phase = phases[static_cast<std::size_t>(k)];
        // Each phase's block holds the RMS value followed by the 3rd, 5th and 7th harmonic
        // magnitudes, so phase k starts 4k rows after L1.
        const Quantity current = QuantityAfter(Quantity::CurrentL1, 4 * k);
        const Quantity voltage = QuantityAfter(Quantity::VoltageL1, 4 * k);
        image.Put(QuantityAfter(Quantity::CurrentAngleL1, k), phase.AngleDegrees);
        image.Put(current, phase.Amps);
        image.Put(voltage, phase.Volts);
        // The harmonic registers are in amps and volts: a share of 0.2 on a 10 A fundamental is
        // written as 2 A.
        const double amps = Fundamental(phase.Amps, phase.CurrentHarmonics);
        const double volts = Fundamental(phase.Volts, phase.VoltageHarmonics);
        for (std::size_t h = 0; h < 3; ++h) {
            const int after = static_cast<int>(h) + 1;
            image.Put(QuantityAfter(current, after), phase.CurrentHarmonics[h] * amps);
            image.Put(QuantityAfter(voltage, after), phase.VoltageHarmonics[h] * volts);
        }
    }
    // L2's voltage angle is 120°, or 240° for reverse sequence; L3 takes the remainder to 360°,
    // with a ±0.05° wobble.
    const double second = fSettings.ReverseSequence ? 240.0 : 120.0;
    image.Put(Quantity::VoltageAngleL2, second + 0.05 * Wave(t, 13, 0));
    // Three wires: U32 stands 60° after U12.
    const double third = fSettings.ThreeWire ? 60.0 : 360.0 - second;
    image.Put(Quantity::VoltageAngleL3, third + 0.05 * Wave(t, 17, 1));
}

// The last complete period: its end stamp, and six channels computed from the power in its
// middle: active import and export, reactive inductive and capacitive, apparent energy and
// mean active power. The same values again in their 32-bit encodings.
void MeterModel::PutProfile(ModbusRegisters& image, double t, int period,
                            const ProfileRows& rows) const {
    // The last multiple of the period at or before t, in seconds since the epoch: t = 1000 with a
    // period of 900 gives 900, and power is sampled at 450.
    const auto end = static_cast<std::int64_t>(std::floor(t / period)) * period;
    const Powers power = TotalPowers(PhasesAt(static_cast<double>(end) - period / 2.0));
    const double hours = period / 3600.0;
    // The energies are one mid-period sample times the period's hours, not an integral; the sixth
    // channel is that sample's P in kW.
    const std::array<double, 6> channels = {std::max(power.P, 0.0) * hours,
                                            std::max(-power.P, 0.0) * hours,
                                            std::max(power.Q, 0.0) * hours,
                                            std::max(-power.Q, 0.0) * hours,
                                            power.S * hours,
                                            power.P};
    // Both stamp blocks receive the same end time.
    PutClock(image, rows.Hour, end);
    PutClock(image, rows.Int32Hour, end);
    for (int c = 0; c < 6; ++c) {
        const double value = Rounded(channels[static_cast<std::size_t>(c)], kProfileDigits);
        image.Put(QuantityAfter(rows.Channel1, c), value);
        image.Put(QuantityAfter(rows.Decimals1, c), kProfileDigits);
        // Only P.02's first channel is affected: 100 counts is 0.1 kWh at three decimals.
        const bool wrong = fSettings.LpMismatch && rows.Hour == Quantity::Profile2Hour && c == 0;
        image.Put(QuantityAfter(rows.Int32Channel1, c),
                  Encoded(value, kProfileDigits) + (wrong ? 100u : 0u));
    }
}

} // namespace kalvo::sim
