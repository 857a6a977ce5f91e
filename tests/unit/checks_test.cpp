/*
 * Unit tests for the module's checks, built on one synthetic register image. Healthy builds a
 * consistent image of a three-phase meter: clock, phases and their harmonics, power totals,
 * totalisers with their 32-bit copies, and two load profiles. PutLocalTime and PutPhases write the
 * derived values, so totals and stamps agree with the phases. Each test changes that image and
 * feeds it to ModuleChecks, ReadingChecks or ModuleSession. It then looks up one check by key with
 * Find and compares the verdict and, where given, the wording CheckWording produces. Clock fields
 * are written in local time, so every expectation depends on the TZ in force; the daylight-saving
 * test sets its own zone and restores the old one at its end.
 */
#include "checks/check_report.h"
#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "checks/module_checks.h"
#include "checks/reading_assembler.h"
#include "checks/reading_checks.h"
#include "checks/reading_history.h"
#include "checks/run_checks.h"
#include "checks/verdict_counts.h"
#include "session/module_session.h"

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace kalvo {
namespace {

using Q = Quantity;
constexpr double kNow = 1'796'904'000; // 2026-12-10 12:00:00 UTC
// The squares of the voltage harmonics 1, 1/2 and 1/3 V; the currents' are twice them.
constexpr double kHarmonicSquares = 1 + 1.0 / 4 + 1.0 / 9;

// Writes a module clock as six consecutive quantities starting at `hour`: hour, minute, second,
// year, month, day, the same order the daylight-saving test's `module` arrays use. std::tm counts
// years from 1900 and months from 0, hence the offsets. The fields come from localtime_r, so the
// same `seconds` gives different fields under another TZ.
void PutLocalTime(ModbusRegisters& image, Quantity hour, double seconds) {
    // The cast drops the fraction, so the clock only ever shows whole seconds: kNow + 0.4 and kNow
    // give the same fields, and a clock at kNow + 1.05 * k advances in 1-second steps.
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    const int fields[] = {local.tm_hour,        local.tm_min,     local.tm_sec,
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    // Six fields, matching the six entries of `fields` above; QuantityAfter(hour, k) is the k-th
    // quantity after the hour.
    for (int k = 0; k < 6; ++k) {
        image.Put(QuantityAfter(hour, k), fields[k]);
    }
}

// The first local midnight after `seconds`.
double NextLocalMidnight(double seconds) {
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&when, &local);
    // Resetting the time and adding a day can leave tm_mday past the month's end (the 31st becomes
    // the 32nd); mktime normalises that into the next month or year.
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    local.tm_mday += 1;
    // The new day may lie on the other side of a daylight-saving change, so mktime is left to
    // decide whether DST applies rather than reusing the flag of `seconds`.
    local.tm_isdst = -1;
    return static_cast<double>(std::mktime(&local));
}

// The phases' (or a meter's elements') voltages, currents and angles, and the totals that agree
// with them; a phase without voltage has no harmonics either.
void PutPhases(ModbusRegisters& image, const std::array<double, 3>& volts,
               const std::array<double, 3>& amps, const std::array<double, 3>& angles) {
    // Totals in kW, kvar and kVA: each phase's product of volts and amps is divided by 1000.
    double p = 0, q = 0, s = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        const int i = static_cast<int>(k);
        // A phase with no voltage gets zero harmonics, and its fundamental below becomes plain V ×
        // I, which is 0 for that phase.
        const double live = volts[k] > 0 ? 1 : 0;
        // Each phase takes four consecutive quantities for voltage and four for current: the RMS
        // value at 4k, then harmonics 1 to 3 at 4k + 1 to 4k + 3. The current angles, by contrast,
        // are one per phase.
        image.Put(QuantityAfter(Q::VoltageL1, 4 * i), volts[k]);
        image.Put(QuantityAfter(Q::CurrentL1, 4 * i), amps[k]);
        image.Put(QuantityAfter(Q::CurrentAngleL1, i), angles[k]);
        // Harmonic h holds 1/h V and 2/h A, so their squares sum to kHarmonicSquares and four
        // times it, which the fundamental below subtracts.
        for (int h = 1; h <= 3; ++h) {
            image.Put(QuantityAfter(Q::VoltageL1, 4 * i + h), live / h);
            image.Put(QuantityAfter(Q::CurrentL1, 4 * i + h), live * 2.0 / h);
        }
        // P and Q of the fundamentals, S of the RMS values.
        const double fundamental = std::sqrt(volts[k] * volts[k] - live * kHarmonicSquares) *
                                   std::sqrt(amps[k] * amps[k] - live * 4 * kHarmonicSquares) /
                                   1000;
        // The fundamental is the RMS with the harmonics' squares removed. For L1: √(230² − 1.361)
        // ≈ 229.997 V and √(10² − 5.444) ≈ 9.724 A give 2.2365 kVA, and cos 25° puts 2.027 kW into
        // P. With voltage present, a current under √5.444 ≈ 2.33 A makes the square root negative
        // and std::sqrt returns NaN.
        p += fundamental * std::cos(angles[k] * std::numbers::pi / 180);
        q += fundamental * std::sin(angles[k] * std::numbers::pi / 180);
        // S comes from the RMS values, harmonics included, so S is a little larger than √(P² + Q²)
        // and the power triangle is not exact.
        s += volts[k] * amps[k] / 1000;
    }
    image.Put(Q::ActivePowerTotal, p);
    image.Put(Q::ReactivePowerTotal, q);
    image.Put(Q::ApparentPowerTotal, s);
    // For Healthy's phases this gives P ≈ 5.728 kW, Q ≈ 2.307 kvar, S = 6.667 kVA and PF ≈ 0.859.
    // When no phase carries current, s is 0 and p / s is 0/0; the no-current cases overwrite all
    // four totals afterwards.
    image.Put(Q::MeanPowerFactor, p / s);
}

// A consistent reading, as a healthy module gives it: three loaded phases, totals that agree
// with them, totalisers and profiles with their 32-bit copies.
MeterReading Healthy() {
    // Every test case starts from this reading and changes only what it needs, so each expectation
    // reads as one departure from a reading that passes.
    MeterReading reading;
    ModbusRegisters& image = reading.Image;
    image.Fill();
    // Block A is read 0.3 s and block B 0.5 s after the clock's time. Several totaliser and
    // profile cases measure a copy's advance against this 0.2 s gap.
    reading.TimeA = kNow + 0.3;
    reading.TimeB = kNow + 0.5;
    PutLocalTime(image, Q::ClockHour, kNow);
    PutPhases(image, {230, 231, 229}, {10, 8, 11}, {25, -5, 38});
    image.Put(Q::Frequency, 50.01);
    // L2 at 120° and L3 at 240° is the sequence the phase_sequence cases treat as correct; the
    // current-wiring cases measure L2 and L3 currents against these angles.
    image.Put(Q::VoltageAngleL2, 120.0);
    image.Put(Q::VoltageAngleL3, 240.0);
    // Three decimals, so each 32-bit copy below is its total × 1000 in counts.
    image.Put(Q::TotaliserDecimals, 3);
    // The totals are consistent with one another: 2346.0 = 2345.6 + 0.4 and 457.0 = 0.3 + 456.7.
    // These are the quadrant sums the reactive_identities case breaks by moving the first of them
    // to 2346.01.
    const double totals[] = {12345.678, 12.5, 2346.0, 457.0,   2345.6,
                             0.4,       0.3,  456.7,  14000.2, 13.1};
    for (int k = 0; k < 10; ++k) {
        image.Put(QuantityAfter(Q::ActiveEnergyImport, k), totals[k]);
        // Rounding keeps binary error out of the copies: 12345.678 × 1000 need not be exactly
        // 12345678 in double.
        image.Put(QuantityAfter(Q::ActiveEnergyImportInt32, k), std::round(totals[k] * 1000));
    }
    // Both profiles are stamped twice, in the doubles and in their 32-bit copies, and all four
    // stamps are equal.
    const Quantity stamps[] = {Q::Profile1Hour, Q::Profile1Int32Hour, Q::Profile2Hour,
                               Q::Profile2Int32Hour};
    for (const Quantity stamp : stamps) {
        // Stamped 900 s before the clock: a period that has already closed, so the stamps are in
        // the past and agree with each other.
        PutLocalTime(image, stamp, kNow - 900);
    }
    for (const auto& [channel, decimals, copy] :
         {std::tuple{Q::Profile1Channel1, Q::Profile1Decimals1, Q::Profile1Int32Channel1},
          std::tuple{Q::Profile2Channel1, Q::Profile2Decimals1, Q::Profile2Int32Channel1}}) {
        for (int c = 0; c < 6; ++c) {
            // Channels 1 to 6 hold 1.5 to 6.5 with three decimals, so their copies are 1500 to
            // 6500 counts; the case that sets channel 3's copy to 3600 puts it 100 counts off.
            image.Put(QuantityAfter(channel, c), 1.5 + c);
            image.Put(QuantityAfter(decimals, c), 3);
            image.Put(QuantityAfter(copy, c), (1.5 + c) * 1000);
        }
    }
    return reading;
}

// One reading case: `change` is applied to a fresh Healthy reading, and `check` is the key Find
// looks up.
struct Case {
    const char* name;
    std::function<void(MeterReading&)> change;
    const char* check;
    Verdict verdict;
    // An empty finding means only the verdict is compared; the loop below tests its first
    // character to tell.
    const char* finding = "";
    // Site settings for the ModuleChecks the case builds; the default leaves wiring and generation
    // undeclared.
    CheckSettings settings = {};
};

// Phase k's current at `degrees` after its voltage.
void PutAngles(MeterReading& r, std::array<double, 3> degrees) {
    // The three current angles are consecutive quantities, unlike voltages and currents, which are
    // four apart.
    for (int k = 0; k < 3; ++k) {
        r.Image.Put(QuantityAfter(Q::CurrentAngleL1, k), degrees[static_cast<std::size_t>(k)]);
    }
}

// L2 and L3 dead: no voltage, no current.
void SinglePhase(MeterReading& r) {
    // h runs from 0 to cover the RMS value as well as the three harmonics. The power totals stay
    // as PutPhases wrote them for three phases, so a case that judges power has to rewrite them
    // itself.
    for (int k = 1; k < 3; ++k) {
        for (int h = 0; h <= 3; ++h) {
            r.Image.Put(QuantityAfter(Q::VoltageL1, 4 * k + h), 0.0);
            r.Image.Put(QuantityAfter(Q::CurrentL1, 4 * k + h), 0.0);
        }
    }
}

// A two-element meter, L2 the reference: U12 and U32 (60° after it) with I1 and I3 at a load
// angle of `phi`, element 1 at phi + 30°, element 3 at phi - 30°; `reversed` turns one
// element's transformer round.
void ThreeWire(MeterReading& r, double phi, int reversed = -1) {
    // Element 1 at φ + 30° and element 3 at φ − 30°. At Phi(0.3) ≈ 72.5°, element 1 sits at
    // 102.5°, beyond 90°, so its own power is negative although the site imports.
    std::array<double, 3> angles = {phi + 30, 0, phi - 30};
    if (reversed >= 0) {
        // Adding 180° turns one element's current round, as a transformer connected the wrong way
        // would.
        angles[static_cast<std::size_t>(reversed)] += 180;
    }
    // 400 V on elements 1 and 3; L2 has no voltage and no current, so PutPhases writes no
    // harmonics for it and it adds nothing to P, Q or S.
    PutPhases(r.Image, {400, 0, 400}, {10, 0, 10}, angles);
    // U32 sits 60° after U12 in a two-element connection; L2's angle is left at Healthy's 120°
    // since L2 is dead.
    r.Image.Put(Q::VoltageAngleL3, 60.0);
}

// The power factor's angle.
double Phi(double cosine) {
    // In degrees: Phi(0.9) ≈ 25.84° and Phi(0.3) ≈ 72.54°.
    return std::acos(cosine) * 180 / std::numbers::pi;
}

// Returns a copy of the first result whose key matches.
CheckResult Find(const std::vector<CheckResult>& results, const std::string& id) {
    for (const CheckResult& result : results) {
        if (result.Key() == id) {
            return result;
        }
    }
    // A missing key records a non-fatal failure and returns a default result, so the remaining
    // cases still run and report.
    ADD_FAILURE() << "no check " << id;
    return {};
}

TEST(ReadingChecks, AHealthyReadingPassesEveryOne) {
    ModuleChecks checks({});
    checks.Add(Healthy());
    for (const CheckResult& result : checks.Results()) {
        // These five compare readings over time, so one reading cannot decide them yet.
        if (result.Key() == "totalisers_increase" || result.Key() == "energy_follows_power" ||
            result.Key() == "reactive_quadrants" || result.Key() == "clock_runs" ||
            result.Key() == "data_alive") {
            EXPECT_EQ(result.Outcome, Verdict::Waiting) << result.Key();
        } else {
            EXPECT_EQ(result.Outcome, Verdict::Passed)
                << result.Key() << ": " << CheckWording::Findings(result);
        }
    }
}

// Each case changes a healthy reading; the check named must conclude as given.
TEST(ReadingChecks, EdgesOfTheFormulas) {
    // Each case starts from its own Healthy reading, so no change carries over to the next.
    const Case cases[] = {
        {"clock 30 s fast", [](MeterReading& r) { PutLocalTime(r.Image, Q::ClockHour, kNow + 30); },
         "clock", Verdict::Failed, "the clock is off"},
        {"clock 11 s slow, within a second of the tolerance",
         [](MeterReading& r) { PutLocalTime(r.Image, Q::ClockHour, kNow - 11); }, "clock",
         Verdict::Passed},
        {"31 November",
         [](MeterReading& r) {
             // November has 30 days; the hour, minute and year stay valid, so only the date is at
             // fault.
             r.Image.Put(Q::ClockMonth, 11);
             r.Image.Put(Q::ClockDay, 31);
         },
         "clock", Verdict::Failed, "the clock's fields are not a valid date and time"},
        {"clock unavailable", [](MeterReading& r) { r.Image.Put(Q::ClockSecond, 0xFFFF); }, "clock",
         Verdict::NotApplicable},
        {"frequency 1 % off", [](MeterReading& r) { r.Image.Put(Q::Frequency, 50.5); }, "frequency",
         Verdict::Passed},
        {"frequency 3 % off", [](MeterReading& r) { r.Image.Put(Q::Frequency, 51.5); }, "frequency",
         Verdict::Warning},
        {"frequency no supply has", [](MeterReading& r) { r.Image.Put(Q::Frequency, 70.0); },
         "frequency", Verdict::Failed},
        // The limits at their edges: 2 % off is still within, 45 and 65 Hz still a supply.
        {"frequency exactly 2 % off", [](MeterReading& r) { r.Image.Put(Q::Frequency, 51.0); },
         "frequency", Verdict::Passed},
        {"frequency just past 2 % off", [](MeterReading& r) { r.Image.Put(Q::Frequency, 51.01); },
         "frequency", Verdict::Warning},
        {"frequency exactly 65 Hz", [](MeterReading& r) { r.Image.Put(Q::Frequency, 65.0); },
         "frequency", Verdict::Warning},
        {"frequency just past 65 Hz", [](MeterReading& r) { r.Image.Put(Q::Frequency, 65.01); },
         "frequency", Verdict::Failed},
        {"frequency exactly 45 Hz", [](MeterReading& r) { r.Image.Put(Q::Frequency, 45.0); },
         "frequency", Verdict::Warning},
        {"frequency just under 45 Hz", [](MeterReading& r) { r.Image.Put(Q::Frequency, 44.99); },
         "frequency", Verdict::Failed},
        {"a high voltage", [](MeterReading& r) { r.Image.Put(Q::VoltageL3, 255.0); }, "voltages",
         Verdict::Warning, "L3 off nominal"},
        {"a missing phase", [](MeterReading& r) { r.Image.Put(Q::VoltageL2, 3.0); }, "voltages",
         Verdict::Failed, "L2 missing"},
        {"reversed sequence",
         [](MeterReading& r) {
             // Swapping L2's and L3's angles gives negative sequence, while the spacing stays
             // 120°.
             r.Image.Put(Q::VoltageAngleL2, 240.0);
             r.Image.Put(Q::VoltageAngleL3, 120.0);
         },
         "phase_sequence", Verdict::Failed, "phase sequence reversed"},
        {"angles given across 0°",
         [](MeterReading& r) {
             // Taken modulo 360, −238° and −121° are 122° and 239°: L2 is 2° and L3 1° from
             // nominal, which passes, where L2 at 127° (7° off) below fails.
             r.Image.Put(Q::VoltageAngleL2, -238.0);
             r.Image.Put(Q::VoltageAngleL3, -121.0);
         },
         "phase_sequence", Verdict::Passed},
        {"angles 7° off", [](MeterReading& r) { r.Image.Put(Q::VoltageAngleL2, 127.0); },
         "phase_sequence", Verdict::Failed, "the voltages are not 120° apart"},
        {"sequence of a missing phase", [](MeterReading& r) { r.Image.Put(Q::VoltageL3, 0.0); },
         "phase_sequence", Verdict::NotApplicable},
        {"L2 exports, the site may generate",
         [](MeterReading& r) { r.Image.Put(Q::CurrentAngleL2, 175.0); }, "current_direction",
         Verdict::Warning,
         "L2 exports while L1, L3 imports: a reversed current transformer, or generation on L2"},
        {"L2 exports, the site does not generate",
         [](MeterReading& r) { r.Image.Put(Q::CurrentAngleL2, 175.0); }, "current_direction",
         Verdict::Failed,
         "L2 exports while the site does not generate: current transformer on L2 reversed",
         CheckSettings{.SiteGeneration = Generation::None}},
        {"two reversed: each named, no vote",
         [](MeterReading& r) {
             // L1 at 205° and L2 at 175° both have a negative cosine while L3 imports. Two
             // reversed phases out of three are expected to be named together, not outvoted by the
             // third.
             PutAngles(r, {205, 175, 38});
         },
         "current_direction", Verdict::Failed,
         "L1, L2 exports while the site does not generate: current transformer on L1 or L2 "
         "reversed",
         CheckSettings{.SiteGeneration = Generation::None}},
        {"reversed but hardly loaded",
         [](MeterReading& r) {
             r.Image.Put(Q::CurrentAngleL2, 175.0);
             // With L2 at 0.2 A, its export is too small to be judged a reversal.
             r.Image.Put(Q::CurrentL2, 0.2);
         },
         "current_direction", Verdict::Passed},
        {"a reversed transformer is no wiring fault",
         [](MeterReading& r) { r.Image.Put(Q::CurrentAngleL2, 175.0); }, "current_wiring",
         Verdict::Passed},
        {"L1's transformer on L2",
         [](MeterReading& r) {
             // L1's current at 140°, less L2's voltage angle of 120°, is 20°. That is exactly L2's
             // own load angle, as if L1's meter input were fed by L2's transformer.
             PutAngles(r, {140, 20, 30});
         },
         "current_wiring", Verdict::Failed,
         "current on L1 seems to come from L2's CT: its energy is misregistered"},
        {"a transformer on another phase is left out of the directions",
         [](MeterReading& r) {
             // L1 is explained by L2's transformer, as above, and is left out of the directions.
             // That leaves L2 at 175° exporting against L3 alone importing.
             PutAngles(r, {140, 175, 30});
         },
         "current_direction", Verdict::Warning,
         "L2 exports while L3 imports: a reversed current transformer, or generation on L2"},
        {"a transformer on another phase is no direction fault",
         [](MeterReading& r) {
             PutAngles(r, {140, 20, 30});
         },
         "current_direction", Verdict::Passed},
        {"an angle no other phase explains closely: a low power factor",
         [](MeterReading& r) {
             // 100° is 20° before L2's voltage, not after it like L2's 20°, and 140° from L3's; no
             // phase matches it closely, so only its low power factor (cos 100° < 0) is warned of.
             PutAngles(r, {100, 20, 30});
         },
         "current_wiring", Verdict::Warning},
        {"L1's transformer on L2 at an angle of 90°, no direction to judge",
         [](MeterReading& r) {
             // 90° less 120° is −30°, L2's own angle. At 90° the cosine is 0, so L1 shows no
             // direction of power.
             PutAngles(r, {90, -30, -30});
         },
         "current_wiring", Verdict::Failed,
         "current on L1 seems to come from L2's CT: its energy is misregistered"},
        {"L1's and L2's transformers swapped",
         [](MeterReading& r) {
             // L1 at 140° reads as L2's current (20°). L2 at −95° plus 120° is 25°, L1's healthy
             // load angle, so each phase reads the other's current.
             PutAngles(r, {140, -95, 30});
         },
         "current_wiring", Verdict::Failed, "current transformers of L1 and L2 swapped"},
        {"a swap on unequal loads: the second transformer named by the first",
         [](MeterReading& r) {
             // With L1 at 113° (−7° from L2's voltage) and L2 at −95° (25° from L1's), the two
             // angles differ, yet the pair is still expected to be named as a swap.
             PutAngles(r, {113, -95, 35});
         },
         "current_wiring", Verdict::Failed, "current transformers of L1 and L2 swapped"},
        {"a low power factor among high ones",
         [](MeterReading& r) {
             // cos 70° ≈ 0.34 next to cos 20° ≈ 0.94 and cos 25° ≈ 0.91.
             PutAngles(r, {20, 70, 25});
         },
         "current_wiring", Verdict::Warning},
        {"a two-element meter at PF 0.3: element 1 beyond 90°",
         [](MeterReading& r) { ThreeWire(r, Phi(0.3)); }, "current_direction", Verdict::Passed, "",
         CheckSettings{.SiteWiring = Wiring::ThreeWire, .SiteGeneration = Generation::None}},
        {"a two-element meter at PF 0.3, wiring undeclared: judged as one",
         [](MeterReading& r) { ThreeWire(r, Phi(0.3)); }, "current_direction", Verdict::Passed, "",
         CheckSettings{.SiteGeneration = Generation::None}},
        {"a two-element meter, wiring undeclared, warns what it looks like",
         [](MeterReading& r) { ThreeWire(r, Phi(0.9)); }, "voltages", Verdict::Warning,
         "L1 and L3 line-to-line, L2 the reference: a three-wire site, judged as one (declare "
         "its wiring)"},
        {"a two-element meter at PF 0.9", [](MeterReading& r) { ThreeWire(r, Phi(0.9)); },
         "current_wiring", Verdict::Passed, "", CheckSettings{.SiteWiring = Wiring::ThreeWire}},
        {"element 1's transformer reversed at PF 0.9",
         [](MeterReading& r) { ThreeWire(r, Phi(0.9), 0); }, "current_direction", Verdict::Failed,
         "L1 exports while the site does not generate: current transformer on L1 reversed",
         CheckSettings{.SiteWiring = Wiring::ThreeWire, .SiteGeneration = Generation::None}},
        {"element 3's transformer reversed at PF 0.3",
         [](MeterReading& r) { ThreeWire(r, Phi(0.3), 2); }, "current_direction", Verdict::Warning,
         "L3 exports while L1 imports: a reversed current transformer, or generation on L3",
         CheckSettings{.SiteWiring = Wiring::ThreeWire}},
        {"elements 1 and 3 with each other's transformer: no third phase to tell a swap by",
         [](MeterReading& r) {
             ThreeWire(r, Phi(0.9));
             // Element 1 moves 120° back to φ − 90° and element 3 120° on to φ + 90°. With L2 dead
             // there is no third current to compare, so the case expects only a low-power-factor
             // warning.
             PutAngles(r, {Phi(0.9) - 90, 0, Phi(0.9) + 90});
         },
         "current_wiring", Verdict::Warning,
         "L1's power factor is low while the others' are high: its CT on another phase?",
         CheckSettings{.SiteWiring = Wiring::ThreeWire}},
        {"a capacitor on a light phase leads: no transformer on another phase",
         [](MeterReading& r) {
             // L3's current measured from L1's voltage would sit at 30° + 240° = 270°, i.e. −90°,
             // near L1's −80°. At 3 A, against L3's 11 A, it is expected to be taken for a leading
             // capacitor.
             PutAngles(r, {-80, -5, 30});
             r.Image.Put(Q::CurrentL1, 3.0);
         },
         "current_wiring", Verdict::Passed,
         "L1 leads with a small current: a power-factor capacitor, not a transformer on another "
         "phase"},
        {"a transformer on another phase reads that phase's current",
         [](MeterReading& r) {
             PutAngles(r, {-80, -5, 30});
             // At 11 A, L1 now carries exactly L3's current as well as its angle, so it is
             // expected to be read as L3's transformer.
             r.Image.Put(Q::CurrentL1, 11.0);
         },
         "current_wiring", Verdict::Failed,
         "current on L1 seems to come from L3's CT: its energy is misregistered"},
        {"a shorting link left in on L2", [](MeterReading& r) { r.Image.Put(Q::CurrentL2, 0.004); },
         "current_balance", Verdict::Warning,
         "current on L2 almost zero while its voltage is present: shorting link or open CT?"},
        {"one live phase, wiring undeclared", SinglePhase, "voltages", Verdict::Warning,
         "only L1 live: a single-phase site (declare its wiring), or L2, L3 lost"},
        {"one live phase on a single-phase site", SinglePhase, "voltages", Verdict::Passed, "",
         CheckSettings{.SiteWiring = Wiring::SinglePhase}},
        {"one live phase on a four-wire site", SinglePhase, "voltages", Verdict::Failed,
         "L2, L3 missing", CheckSettings{.SiteWiring = Wiring::FourWire}},
        {"every phase exporting",
         [](MeterReading& r) {
             for (int k = 0; k < 3; ++k) {
                 // Angles of 180°, 190° and 200°: all three export and none disagrees, so nothing
                 // points to one transformer.
                 r.Image.Put(QuantityAfter(Q::CurrentAngleL1, k), 180.0 + 10 * k);
             }
         },
         "current_direction", Verdict::Passed},
        {"a single-phase site's direction, sequence and power",
         [](MeterReading& r) {
             // SinglePhase leaves the three-phase totals, so they are rewritten for L1 alone with
             // PutPhases' formulas: S = 2.3 kVA, fundamental 229.997 V × 9.724 A, P ≈ 2.027 kW and
             // PF ≈ 0.881.
             SinglePhase(r);
             const double kva = 230 * 10 / 1000.0;
             r.Image.Put(Q::ApparentPowerTotal, kva);
             const double i1 = std::sqrt(100 - 4 * kHarmonicSquares);
             const double u1 = std::sqrt(230 * 230 - kHarmonicSquares);
             const double p = u1 * i1 / 1000 * std::cos(25 * std::numbers::pi / 180);
             r.Image.Put(Q::ActivePowerTotal, p);
             r.Image.Put(Q::ReactivePowerTotal,
                         u1 * i1 / 1000 * std::sin(25 * std::numbers::pi / 180));
             r.Image.Put(Q::MeanPowerFactor, p / kva);
         },
         "power_triangle", Verdict::Passed, "", CheckSettings{.SiteWiring = Wiring::SinglePhase}},
        {"L3's current twice the others'", [](MeterReading& r) { r.Image.Put(Q::CurrentL3, 25.0); },
         "current_balance", Verdict::Warning,
         "L3 far from the phases' mean: an uneven load, or a transformer ratio unlike the others'"},
        {"a supply 3 % unbalanced",
         [](MeterReading& r) { r.Image.Put(Q::VoltageL3, 229 * (1 - 0.09)); }, "supply_quality",
         Verdict::Warning, "the supply's voltages are unbalanced"},
        {"a 5th harmonic of 7 %", [](MeterReading& r) { r.Image.Put(Q::VoltageL2Harmonic5, 16.0); },
         "supply_quality", Verdict::Warning, "L2 5th above its limit"},
        {"a voltage THD of 15 %",
         [](MeterReading& r) {
             // 20 V and 25 V on top of L1's 230 V add about 32 V of harmonic content (√(20² +
             // 25²)).
             r.Image.Put(Q::VoltageL1Harmonic3, 20.0);
             r.Image.Put(Q::VoltageL1Harmonic5, 25.0);
         },
         "supply_quality", Verdict::Failed,
         "L1 voltage distortion above its limit; L1 3rd, L1 5th above its limit"},
        {"total active power 5 % high",
         [](MeterReading& r) {
             // Raising P alone from about 5.73 to 6.01 kW leaves S and PF as the phases give them,
             // so P and PF no longer agree with the phases.
             r.Image.Put(Q::ActivePowerTotal, *r.Image.Value(Q::ActivePowerTotal) * 1.05);
         },
         "power_triangle", Verdict::Failed, "P, PF disagree with the phases"},
        {"a power factor above 1 and S below P",
         [](MeterReading& r) {
             // PF 1.2 and S = 0.8 × P ≈ 4.58 kVA are each impossible on their own; S also stops
             // agreeing with the phases' 6.667 kVA.
             r.Image.Put(Q::MeanPowerFactor, 1.2);
             r.Image.Put(Q::ApparentPowerTotal, *r.Image.Value(Q::ActivePowerTotal) * 0.8);
         },
         "power_triangle", Verdict::Failed,
         "impossible: |PF| > 1, S < |P|; S, PF disagree with the phases"},
        {"no current at all",
         [](MeterReading& r) {
             // Every current's RMS and harmonics go to zero along with the totals, so 0/0 never
             // reaches PF.
             for (int k = 0; k < 3; ++k) {
                 r.Image.Put(QuantityAfter(Q::CurrentL1, 4 * k), 0.0);
                 for (int h = 1; h <= 3; ++h) {
                     r.Image.Put(QuantityAfter(Q::CurrentL1, 4 * k + h), 0.0);
                 }
             }
             // PF is written as 0 here; the next case writes 1, and both are expected to pass when
             // nothing flows.
             for (const Quantity q : {Q::ActivePowerTotal, Q::ReactivePowerTotal,
                                      Q::ApparentPowerTotal, Q::MeanPowerFactor}) {
                 r.Image.Put(q, 0.0);
             }
         },
         "power_triangle", Verdict::Passed},
        {"no load, the meter's power factor 1",
         [](MeterReading& r) {
             for (int k = 0; k < 3; ++k) {
                 for (int h = 0; h <= 3; ++h) {
                     r.Image.Put(QuantityAfter(Q::CurrentL1, 4 * k + h), 0.0);
                 }
             }
             for (const Quantity q :
                  {Q::ActivePowerTotal, Q::ReactivePowerTotal, Q::ApparentPowerTotal}) {
                 r.Image.Put(q, 0.0);
             }
             // The meter reports a power factor of 1 with no load, where the case above reports 0.
             r.Image.Put(Q::MeanPowerFactor, 1.0);
         },
         "power_triangle", Verdict::Passed},
        {"a negative harmonic", [](MeterReading& r) { r.Image.Put(Q::CurrentL2Harmonic5, -0.1); },
         "harmonics", Verdict::Failed, "51.7.5 impossible"},
        {"a harmonic above its fundamental",
         [](MeterReading& r) { r.Image.Put(Q::VoltageL1Harmonic3, 240.0); }, "harmonics",
         Verdict::Failed, "32.7.3 impossible"},
        {"a 32-bit copy 5 counts off",
         [](MeterReading& r) { r.Image.Put(Q::ReactiveEnergyQ4Int32, 456705.0); },
         "totaliser_encodings", Verdict::Failed, "8.8.0 disagree with the 32-bit copy"},
        {"15 counts of advance in 10 s at 6.8 kVA",
         [](MeterReading& r) {
             // Block B now comes 10 s after block A, so the copy may lag the double by more
             // counts.
             r.TimeB = r.TimeA + 10;
             // 15 counts below the double's 12345678.
             r.Image.Put(Q::ActiveEnergyImportInt32, 12345663.0);
         },
         "totaliser_encodings", Verdict::Passed},
        {"4 counts in 0.2 s at 6.8 kVA: two last digits and 1.2 s of advance",
         [](MeterReading& r) { r.Image.Put(Q::ReactiveEnergyQ4Int32, 456704.0); },
         "totaliser_encodings", Verdict::Passed},
        {"3 counts in 0.2 s at 32.4 kVA, the advance of a reply taken in late",
         [](MeterReading& r) {
             // At 32.4 kVA, 0.2 s is worth about 1.8 counts; the copy here is 3 counts below.
             r.Image.Put(Q::ApparentPowerTotal, 32.4);
             r.Image.Put(Q::ActiveEnergyImportInt32, 12345675.0);
         },
         "totaliser_encodings", Verdict::Passed},
        {"1.8.0 rolled over between its copy's read and its own",
         [](MeterReading& r) {
             // The double has already rolled past its full scale to 0.001 while the copy still
             // shows 99999999: two counts apart across the rollover.
             r.Image.Put(Q::ActiveEnergyImport, 0.001);
             r.Image.Put(Q::ActiveEnergyImportInt32, 99999999.0);
         },
         "totaliser_encodings", Verdict::Passed},
        {"a copy a full scale off with no time to roll over",
         [](MeterReading& r) {
             // 0.5 is 500 counts, so the copy is 501 counts behind across the rollover, far more
             // than 0.2 s at this power can advance.
             r.Image.Put(Q::ActiveEnergyImport, 0.5);
             r.Image.Put(Q::ActiveEnergyImportInt32, 99999999.0);
         },
         "totaliser_encodings", Verdict::Failed, "1.8.0 disagree with the 32-bit copy"},
        {"Q+ not Q1 + Q2", [](MeterReading& r) { r.Image.Put(Q::ReactiveEnergyImport, 2346.01); },
         "reactive_identities", Verdict::Failed, "3.8.0 is not the sum of its quadrants"},
        {"P.01 torn by a period closing between the reads",
         [](MeterReading& r) {
             // The copy's stamp at kNow + 0.4 lies after block A's read at kNow + 0.3 and before
             // block B's, which is moved to kNow + 1.
             PutLocalTime(r.Image, Q::Profile1Int32Hour, kNow + 0.4);
             r.TimeB = kNow + 1;
         },
         "load_profiles", Verdict::Waiting,
         "a profile period closed between the two block reads: read again"},
        {"P.01 torn at local midnight: the date read after the period closed",
         [](MeterReading& r) {
             // Block A is read 0.3 s before local midnight and block B 0.5 s after it; the copy's
             // stamp is the period closing at midnight.
             const double midnight = NextLocalMidnight(kNow);
             r.TimeA = midnight - 0.3;
             r.TimeB = midnight + 0.5;
             PutLocalTime(r.Image, Q::Profile1Int32Hour, midnight);
             PutLocalTime(r.Image, Q::Profile1Hour, midnight - 900);
             // Fields 3 to 5 are year, month and day: the doubles keep the previous period's time
             // but take the new date, as a block read across midnight would.
             for (int k = 3; k < 6; ++k) {
                 r.Image.Put(QuantityAfter(Q::Profile1Hour, k),
                             *r.Image.Value(QuantityAfter(Q::Profile1Int32Hour, k)));
             }
         },
         "load_profiles", Verdict::Waiting,
         "a profile period closed between the two block reads: read again"},
        {"P.02's copies disagree",
         [](MeterReading& r) { PutLocalTime(r.Image, Q::Profile2Int32Hour, kNow - 3600); },
         "load_profiles", Verdict::Failed, "P.02 stamps disagree"},
        {"a stamp in the future",
         [](MeterReading& r) {
             // Both stamps agree with each other and lie 900 s after the clock.
             PutLocalTime(r.Image, Q::Profile2Hour, kNow + 900);
             PutLocalTime(r.Image, Q::Profile2Int32Hour, kNow + 900);
         },
         "load_profiles", Verdict::Failed, "P.02 stamp in the future"},
        {"a channel's copy off",
         [](MeterReading& r) { r.Image.Put(Q::Profile1Int32Channel3, 3600.0); }, "load_profiles",
         Verdict::Failed, "P.01 channel 3 copies disagree"},
    };
    for (const Case& c : cases) {
        MeterReading reading = Healthy();
        c.change(reading);
        ModuleChecks checks(c.settings);
        checks.Add(reading);
        const CheckResult result = Find(checks.Results(), c.check);
        EXPECT_EQ(result.Outcome, c.verdict) << c.name << ": " << CheckWording::Findings(result);
        if (*c.finding != '\0') {
            EXPECT_EQ(CheckWording::Findings(result), c.finding) << c.name;
        }
    }
}

// A run of readings `seconds` apart; `change` makes reading k what the case needs.
std::vector<CheckResult> RunOf(int readings, double seconds,
                               const std::function<void(MeterReading&, int)>& change,
                               CheckSettings settings = {}) {
    // One ModuleChecks takes the whole run, so its results reflect every reading added, not just
    // the last.
    ModuleChecks checks(settings);
    for (int k = 0; k < readings; ++k) {
        MeterReading reading = Healthy();
        // Readings `seconds` apart, each with block A 0.3 s and block B 0.5 s after the clock.
        reading.TimeA = kNow + k * seconds + 0.3;
        reading.TimeB = reading.TimeA + 0.2;
        PutLocalTime(reading.Image, Q::ClockHour, kNow + k * seconds);
        // The clock and frequency change with every reading, so the data looks alive unless
        // `change` undoes it.
        reading.Image.Put(Q::Frequency, 50 + 0.001 * k);
        // Applied after the defaults, so a case can override anything set above, the clock
        // included.
        change(reading, k);
        checks.Add(reading);
    }
    return checks.Results();
}

TEST(RunChecks, OverARun) {
    // 6.8 kW for a minute: 0.1133 kWh.
    const double kw = 6.0;
    // The totalisers as P and S give them, active import `rate` times as fast.
    const auto power = [kw](MeterReading& r, int k, double rate) {
        // Every reading reports 6 kW; the active import advances by rate × 6 kW × k s. With k = 60
        // and rate 1 that is 0.1 kWh, 100 counts at three decimals.
        r.Image.Put(Q::ActivePowerTotal, kw);
        r.Image.Put(Q::ActiveEnergyImport,
                    12345.678 + std::round(rate * kw * k / 3600 * 1000) / 1000);
        const double kva = *r.Image.Value(Q::ApparentPowerTotal);
        // Apparent import follows Healthy's S of 6.667 kVA and is rounded to three decimals like
        // the meter.
        r.Image.Put(Q::ApparentEnergyImport, 14000.2 + std::round(kva * k / 3600 * 1000) / 1000);
    };
    const auto frozen = [](MeterReading& r, int) {
        // Resets what RunOf moves each reading, so clock and frequency stay the same throughout.
        PutLocalTime(r.Image, Q::ClockHour, kNow);
        r.Image.Put(Q::Frequency, 50.0);
    };
    struct RunCase {
        const char* name;
        int readings;
        std::function<void(MeterReading&, int)> change;
        const char* check;
        Verdict verdict;
        CheckSettings settings = {};
    };
    const RunCase cases[] = {
        {"energy as the power gives", 61, [&](MeterReading& r, int k) { power(r, k, 1.0); },
         "energy_follows_power", Verdict::Passed},
        {"energy at twice the power", 61, [&](MeterReading& r, int k) { power(r, k, 2.0); },
         "energy_follows_power", Verdict::Failed},
        {"export energy not booked while exporting", 61,
         [&](MeterReading& r, int k) {
             // Rate 0 keeps active import still, and P turns negative. Apparent export grows with
             // S, but active export stays at 12.5, so no export energy is booked.
             power(r, k, 0.0);
             r.Image.Put(Q::ActivePowerTotal, -6.0);
             r.Image.Put(
                 Q::ApparentEnergyExport,
                 13.1 + std::round(*r.Image.Value(Q::ApparentPowerTotal) * k / 3600 * 1000) / 1000);
         },
         "energy_follows_power", Verdict::Failed},
        {"reactive energy in the quadrant P and Q give", 61,
         [](MeterReading& r, int k) {
             // Q1 grows by 2 kvarh per hour of run while Healthy's P and Q are both positive.
             r.Image.Put(Q::ReactiveEnergyQ1, 2345.6 + std::round(2.0 * k / 3600 * 1000) / 1000);
         },
         "reactive_quadrants", Verdict::Passed},
        {"reactive energy booked in Q2 while P and Q are in Q1", 61,
         [](MeterReading& r, int k) {
             // The same growth in Q2 instead, the quadrant of negative P and positive Q, which
             // disagrees with the powers read.
             r.Image.Put(Q::ReactiveEnergyQ2, 0.4 + std::round(2.0 * k / 3600 * 1000) / 1000);
         },
         "reactive_quadrants", Verdict::Failed},
        {"too little energy yet", 5, [&](MeterReading& r, int k) { power(r, k, 1.0); },
         "energy_follows_power", Verdict::Waiting},
        {"a totaliser going back", 3,
         [](MeterReading& r, int k) { r.Image.Put(Q::ApparentEnergyExport, 13.1 - k * 0.001); },
         "totalisers_increase", Verdict::Failed},
        {"a totaliser rolling over at its full scale, and its copy", 4,
         [](MeterReading& r, int k) {
             // Both the double and its copy pass through the 8-digit full scale: 99999.998,
             // 99999.999, 0 and 0.001 kWh.
             const double counts[] = {99999998, 99999999, 0, 1};
             r.Image.Put(Q::ApparentEnergyImport, counts[k] / 1000);
             r.Image.Put(Q::ApparentEnergyImportInt32, counts[k]);
         },
         "totalisers_increase", Verdict::Passed},
        {"energy as the power gives across a rollover", 61,
         [&](MeterReading& r, int k) {
             power(r, k, 1.0);
             // 12345.678 + 87654.27 = 99999.948 kWh, so after about 31 readings at 6 kW (0.00167
             // kWh each) the total wraps past 100000 to near zero.
             r.Image.Put(Q::ActiveEnergyImport,
                         std::fmod(*r.Image.Value(Q::ActiveEnergyImport) + 87654.27, 100000));
         },
         "energy_follows_power", Verdict::Passed},
        {"a totaliser reset to zero", 3,
         [](MeterReading& r, int k) { r.Image.Put(Q::ActiveEnergyExport, k < 2 ? 12.5 : 0.0); },
         "totalisers_increase", Verdict::Failed},
        {"the decimals register changed mid-run, the doubles (block A) a reading after it "
         "(block B): named, the totals compared in one unit",
         5,
         [](MeterReading& r, int k) {
             // From the third reading on, the register says two decimals and the copies are cut to
             // hundredths. The doubles only switch to hundredths from the fourth reading, one
             // reading later.
             for (int t = 0; k >= 2 && t < 10; ++t) {
                 const Quantity total = QuantityAfter(Q::ActiveEnergyImport, t);
                 // floor of total × 100: 12345.678 becomes 1234567 counts at two decimals.
                 const double cut = std::floor(*r.Image.Value(total) * 100);
                 r.Image.Put(Q::TotaliserDecimals, 2);
                 r.Image.Put(QuantityAfter(Q::ActiveEnergyImportInt32, t), cut);
                 r.Image.Put(total, k >= 3 ? cut / 100 : *r.Image.Value(total));
             }
         },
         "totalisers_increase", Verdict::Warning},
        {"no totaliser to compare", 3,
         [](MeterReading& r, int) {
             // NaN doubles and copies at 4294967295, the largest 32-bit unsigned value, leave no
             // totaliser with a value to compare.
             for (int k = 0; k < 10; ++k) {
                 r.Image.Put(QuantityAfter(Q::ActiveEnergyImport, k), std::nan(""));
                 r.Image.Put(QuantityAfter(Q::ActiveEnergyImportInt32, k), 4294967295.0);
             }
         },
         "totalisers_increase", Verdict::NotApplicable},
        {"a 32-bit copy rolling over", 3,
         [](MeterReading& r, int k) {
             // The copy goes 4294967290, 4294967291, then 5: past the 32-bit limit, as a wrap and
             // not a fall.
             r.Image.Put(Q::ActiveEnergyExportInt32, k < 2 ? 4294967290.0 + k : 5.0);
         },
         "totalisers_increase", Verdict::Passed},
        {"a clock that gains 5 %", 121,
         [](MeterReading& r, int k) { PutLocalTime(r.Image, Q::ClockHour, kNow + 1.05 * k); },
         "clock_runs", Verdict::Failed},
        {"a clock that gains 0.5 % against 150 s/day, over 20 minutes", 1201,
         [](MeterReading& r, int k) { PutLocalTime(r.Image, Q::ClockHour, kNow + 1.005 * k); },
         "clock_runs", Verdict::Warning, CheckSettings{.ClockDriftToleranceSPerDay = 150}},
        {"a true clock over two minutes", 121, [](MeterReading&, int) {}, "clock_runs",
         Verdict::Waiting},
        {"a true clock, tolerance wide enough for two minutes", 121, [](MeterReading&, int) {},
         "clock_runs", Verdict::Passed, CheckSettings{.ClockDriftToleranceSPerDay = 2000}},
        {"values and clock moving", 10, [](MeterReading&, int) {}, "data_alive", Verdict::Passed},
        {"frozen for a minute", 62, frozen, "data_alive", Verdict::Failed},
        {"a frozen clock's drift follows from the frozen data", 62, frozen, "clock_runs",
         Verdict::NotApplicable},
    };
    // Each case runs its own readings, 1 s apart.
    for (const RunCase& c : cases) {
        const CheckResult result = Find(RunOf(c.readings, 1.0, c.change, c.settings), c.check);
        EXPECT_EQ(result.Outcome, c.verdict) << c.name << ": " << CheckWording::Findings(result)
                                             << " / " << CheckWording::Amounts(result.Measured);
    }
    // The decimals change with the third reading, whose block A is read at kNow + 2.3; only that
    // prefix of the finding is compared.
    const CheckResult decimals = Find(
        RunOf(4, 1.0,
              [](MeterReading& r, int k) { r.Image.Put(Q::TotaliserDecimals, k < 2 ? 3 : 2); }),
        "totalisers_increase");
    EXPECT_EQ(CheckWording::Findings(decimals).substr(0, 56),
              "the decimals register changed from 3 to 2 at " + CheckText::ClockTime(kNow + 2.3));
    // The cause is named by its kind, worded where it is shown.
    const CheckResult follows = Find(RunOf(62, 1.0, frozen, {}), "clock_runs");
    ASSERT_FALSE(follows.Findings.empty());
    // The cause is kept as the key of the check it follows from, not as words.
    EXPECT_EQ(follows.Findings.front().Of, std::vector<std::string>{"data_frozen"});
    // rfind with position 0 matches only at the start, so this tests that the wording begins with
    // the cause.
    EXPECT_EQ(CheckWording::Findings(follows).rfind("follows from: data frozen", 0), 0U)
        << CheckWording::Findings(follows);
}

// Every reading is judged: a fault in a few readings of a run fails it although the last
// reading is sound, and says how often and when; a warning before it gives way to it.
TEST(ModuleChecks, AFaultInSomeReadingsIsFailedWithItsCountAndTimes) {
    // L3 is lost for readings 40 to 45, and reading 10 carries an overvoltage that is only a
    // warning.
    const auto lost = [](MeterReading& r, int k) {
        if (k >= 40 && k < 46) {
            r.Image.Put(Q::VoltageL3, 0.3);
        } else if (k == 10) {
            r.Image.Put(Q::VoltageL3, 262.0);
        }
    };
    const CheckResult voltages = Find(RunOf(80, 1.0, lost), "voltages");
    EXPECT_EQ(voltages.Outcome, Verdict::Failed);
    // Six failing readings; the first and last times are their block A reads, kNow + 40.3 and kNow
    // + 45.3.
    EXPECT_EQ(CheckWording::Findings(voltages), "L3 missing; in 6 of 80 readings, first " +
                                                    CheckText::ClockTime(kNow + 40.3) + ", last " +
                                                    CheckText::ClockTime(kNow + 45.3));
    EXPECT_EQ(CheckWording::FailedIn(voltages), CheckText::ClockTime(kNow + 40.3) + "–" +
                                                    CheckText::ClockTime(kNow + 45.3) +
                                                    " (6 readings)");
    // The newest reading's numbers stay.
    EXPECT_NEAR(voltages.Measured.back().Value, 230, 5);
    // A fault that comes and goes keeps its count and first time; the newest stretches are
    // kept, a bounded number of them.
    const CheckResult flapping = Find(RunOf(60, 1.0,
                                            [](MeterReading& r, int k) {
                                                // Every odd reading fails: 30 of 60, the first at k
                                                // = 1, so kNow + 1.3.
                                                if (k % 2 == 1) {
                                                    r.Image.Put(Q::VoltageL3, 0.3);
                                                }
                                            }),
                                      "voltages");
    EXPECT_EQ(CheckWording::Findings(flapping).rfind(
                  "L3 missing; in 30 of 60 readings, first " + CheckText::ClockTime(kNow + 1.3), 0),
              0U)
        << CheckWording::Findings(flapping);
    // Thirty separate stretches are cut down to ReadingHistory::kStretches; the newest, k = 59, is
    // kept.
    ASSERT_EQ(flapping.FailedIn.size(), ReadingHistory::kStretches);
    EXPECT_EQ(flapping.FailedIn.back().First, kNow + 59.3);
    // Every reading failing needs no count.
    const CheckResult always = Find(
        RunOf(5, 1.0, [](MeterReading& r, int) { r.Image.Put(Q::VoltageL3, 0.3); }), "voltages");
    // With all five readings failing, the wording carries no count or times.
    EXPECT_EQ(CheckWording::Findings(always), "L3 missing");
}

// A frozen module stops its clock and totalisers: the checks that would fail for it wait,
// reading by reading, until data alive has decided, and then follow from it.
TEST(ModuleChecks, AFrozenModuleFailsNoClockOrEnergyCheckFirst) {
    ModuleChecks checks({});
    for (int k = 0; k < 62; ++k) {
        MeterReading reading = Healthy();
        // Readings 2 s apart, but Healthy's clock stays at kNow and its frequency at 50.01, so
        // clock and data stand still. After 62 readings the clock lags by 122 s, which would fail
        // the clock on its own.
        reading.TimeA = kNow + k * 2.0 + 0.3;
        reading.TimeB = reading.TimeA + 0.2;
        reading.Image.Put(Q::ActivePowerTotal, 6.0);
        // Add returns the results after each reading, so every intermediate verdict is checked,
        // not only the final one.
        for (const CheckResult& r : checks.Add(reading)) {
            const bool dependent =
                r.Key() == "clock" || r.Key() == "clock_runs" || r.Key() == "energy_follows_power";
            EXPECT_FALSE(dependent &&
                         (r.Outcome == Verdict::Failed || r.Outcome == Verdict::Warning))
                << "reading " << k << ": " << r.Key() << " " << CheckWording::Findings(r);
        }
    }
    EXPECT_EQ(Find(checks.Results(), "data_alive").Outcome, Verdict::Failed);
    EXPECT_EQ(Find(checks.Results(), "clock").Outcome, Verdict::NotApplicable);
}

// Across a gap in the reads the power is unknown: the energy the meter counted in it is
// neither expected nor held against it, and the comparison resumes after it.
TEST(RunChecks, EnergyIsJudgedWhereReadWithoutAGap) {
    // Turns seconds into a time point of the session's clock through a double-valued duration,
    // keeping fractions such as 0.3 s.
    const auto at = [](double seconds) {
        return ModuleSession::Clock::time_point(
            std::chrono::duration_cast<ModuleSession::Clock::duration>(
                std::chrono::duration<double>(seconds)));
    };
    for (const bool gap : {true, false}) {
        ModuleSession session;
        // The session starts at kNow with default check settings.
        session.Begin(at(kNow), {CheckSettings{}, {}, {}, {}});
        double import = 12345.678;
        for (int k = 0; k < 61; ++k) {
            MeterReading reading = Healthy();
            // Thirty seconds unread after the 30th reading, at twice the power read either side.
            const double t = kNow + k + (k > 30 ? 30 : 0);
            PutLocalTime(reading.Image, Q::ClockHour, t);
            reading.Image.Put(Q::Frequency, 50 + 0.001 * k);
            reading.Image.Put(Q::ActivePowerTotal, 6.0);
            import += k == 31 ? 6.0 * 2 * 31 / 3600 : k > 0 ? 6.0 / 3600 : 0;
            reading.Image.Put(Q::ActiveEnergyImport, std::round(import * 1000) / 1000);
            // Apparent import is NaN, so only the active total takes part in the energy
            // comparison.
            reading.Image.Put(Q::ApparentEnergyImport, std::nan(""));
            if (k == 31 && gap) {
                // A failed block A read at kNow + 46 falls inside the 31 s stretch; this is the
                // gap the two passes differ by.
                session.ReadFailed(RegisterBlock::A, at(t - 15));
            }
            for (const BlockSpan& span : kRegisterBlocks) {
                const double time = t + (span.Id == RegisterBlock::A ? 0.3 : 0.5);
                // Each block is passed only its own registers, at its own time: block A 0.3 s and
                // block B 0.5 s after the clock.
                session.BlockRead(span.Id, reading.Image.Range(span.First, span.Count), at(time));
            }
        }
        const CheckResult energy = Find(session.Checks(), "energy_follows_power");
        EXPECT_EQ(energy.Outcome, gap ? Verdict::Passed : Verdict::Failed)
            << (gap ? "with" : "without") << " the gap: " << CheckWording::Amounts(energy.Measured);
    }
}

// In the hour repeated when daylight saving ends, and the one skipped when it begins, a module
// clock in local time is read the way nearer the computer's; outside them a module an hour
// off is still an hour off.
TEST(ReadingChecks, ClockAroundTheChangesOfDaylightSaving) {
    // getenv's pointer can be invalidated by setenv, so the value is copied before the zone is
    // replaced.
    const std::string saved = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
    const bool hadZone = std::getenv("TZ") != nullptr;
    // A POSIX rule: standard time one hour ahead of UTC, summer time from the last Sunday of March
    // at 02:00 to the last Sunday of October at 03:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // tzset makes the new TZ take effect for the localtime_r and mktime calls that follow.
    tzset();
    const struct {
        const char* name;
        double computer;           // UTC
        std::array<int, 6> module; // local: hour, minute, second, year, month, day
        Verdict verdict;
    } cases[] = {
        {"02:00:24 for the second time", 1'792'890'024, {2, 0, 24, 2026, 10, 25}, Verdict::Passed},
        {"02:00:24 for the first time", 1'792'886'424, {2, 0, 24, 2026, 10, 25}, Verdict::Passed},
        {"02:30 that was skipped, the module not yet changed",
         1'774'747'800,
         {2, 30, 0, 2026, 3, 29},
         Verdict::Passed},
        {"summer, the module on standard time",
         1'783'000'000,
         {14, 46, 40, 2026, 7, 2},
         Verdict::Failed},
    };
    for (const auto& c : cases) {
        MeterReading reading = Healthy();
        reading.TimeA = c.computer + 0.3;
        // The module clock's six fields, in PutLocalTime's order, written directly so that local
        // times in the repeated or skipped hour can be set.
        for (int k = 0; k < 6; ++k) {
            reading.Image.Put(QuantityAfter(Q::ClockHour, k),
                              c.module[static_cast<std::size_t>(k)]);
        }
        // Judged on this one reading alone, without a ModuleChecks history.
        const CheckResult clock = ReadingChecks(reading, {}).Clock();
        EXPECT_EQ(clock.Outcome, c.verdict)
            << c.name << ": " << CheckWording::Amounts(clock.Deviation);
    }
    // Read at 02:40 in the first pass of the repeated hour, the periods that closed at 02:30
    // and 02:00 lie in the past, though their second pass is nearer.
    MeterReading reading = Healthy();
    // The computer's time of the read, 02:40 in the first pass of the repeated hour, as the
    // comment above says.
    reading.TimeA = 1'792'888'800.3;
    reading.TimeB = reading.TimeA + 0.2;
    // The clock reads 02:40, profile 1's stamps 02:30 and profile 2's 02:00, all in the repeated
    // hour.
    const std::pair<Quantity, int> stamps[] = {{Q::ClockHour, 40},
                                               {Q::Profile1Hour, 30},
                                               {Q::Profile1Int32Hour, 30},
                                               {Q::Profile2Hour, 0},
                                               {Q::Profile2Int32Hour, 0}};
    for (const auto& [hour, minute] : stamps) {
        // Each stamp gets hour 2 and its minute on the day the hour repeats.
        const int fields[] = {2, minute, 0, 2026, 10, 25};
        for (int k = 0; k < 6; ++k) {
            reading.Image.Put(QuantityAfter(hour, k), fields[k]);
        }
    }
    const CheckResult profiles = ReadingChecks(reading, {}).LoadProfiles();
    EXPECT_EQ(profiles.Outcome, Verdict::Passed) << CheckWording::Findings(profiles);
    // Only EXPECT is used above, so this restore runs even when a case fails.
    if (hadZone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

// The words every presenter shows come from the numbers and findings alone.
TEST(CheckWording, WordsNumbersAndFindings) {
    const struct {
        std::vector<Amount> amounts;
        const char* text;
    } amounts[] = {
        {{{"L1", 230.14, Unit::Volt, 1}, {"L2", 229.8, Unit::Volt, 1}, {"L3", 231, Unit::Volt, 1}},
         "230.1 / 229.8 / 231.0 V"},
        {{{"L1", 0.9, Unit::Cosine, 3}, {"L2", -0.94, Unit::Cosine, 3}, {"L3", 1, Unit::Cosine, 3}},
         "cos φ 0.900 / -0.940 / 1.000"},
        {{{"L1", 230, Unit::Volt, 1}, {"L3", 231, Unit::Volt, 1}}, "L1 230.0 V, L3 231.0 V"},
        {{{"P", 0.0004, Unit::KiloWatt, 3, Sign::Always},
          {"PF", 0.02, Unit::None, 4, Sign::PlusMinus}},
         "P +0.000 kW, PF ±0.0200"},
        {{{"V2", 120, Unit::Degree}, {"", 1, Unit::Readings}, {"", 2, Unit::Readings}},
         "V2 120°, 1 reading, 2 readings"},
        {{}, ""},
    };
    for (const auto& c : amounts) {
        // The cases show the formatting rules. Three values labelled L1 to L3 share one unit after
        // " / ", and any other set is labelled and comma-separated. Decimals round (230.14 to
        // 230.1). Sign::Always gives +0.000 for 0.0004, and PlusMinus gives ±. The Readings unit
        // takes a singular and plural, and an empty list words as "".
        EXPECT_EQ(CheckWording::Amounts(c.amounts), c.text);
    }
    CheckResult r = CheckResult::Of(CheckId::LoadProfiles);
    // The second finding gives its channel number, 3, which the wording places after "channel".
    r.Findings = {{FindingKind::StampsDisagree, {"P.01"}},
                  {FindingKind::ChannelCopiesDisagree, {"P.02"}, {}, 3}};
    EXPECT_EQ(CheckWording::Findings(r), "P.01 stamps disagree; P.02 channel 3 copies disagree");
    // The expectation is worded from the check itself, not from the findings.
    EXPECT_EQ(CheckWording::Expected(r),
              "valid stamps, not in the future; copies equal to a count");
    const Finding reversed{FindingKind::TransformerReversed, {"L1", "L3"}};
    // Two suspect phases are joined with "or", and the finding ends in a question mark.
    EXPECT_EQ(reversed.Words(), "current transformer on L1 or L3 reversed?");

    // JSON keeps the words and adds the numbers and findings as data; no NaN reaches it.
    r.Measured = {{"L1", std::nan(""), Unit::Volt, 1}, {"L2", 229.84, Unit::Volt, 1}};
    const std::string json = CheckReport::Json({r});
    // 229.84 is written with its one decimal, as 229.8.
    EXPECT_NE(json.find("{\"of\": \"L2\", \"value\": 229.8, \"unit\": \"V\"}"), std::string::npos);
    // The NaN of L1 reaches the JSON as null.
    EXPECT_NE(json.find("\"value\": null"), std::string::npos);
    EXPECT_NE(
        json.find("{\"kind\": \"channel_copies_disagree\", \"of\": [\"P.02\"], \"count\": 3}"),
        std::string::npos);
    EXPECT_NE(json.find("\"finding\": \"P.01 stamps disagree; P.02 channel 3 copies disagree\""),
              std::string::npos);
}

// A reading is a good block A and the good block B after it; a failed read in between leaves
// block A's values too old to pair.
TEST(ReadingAssembler, PairsABlockAWithTheBlockBAfterIt) {
    ReadingAssembler assembler;
    const ModbusRegisters image;
    // A block B with no block A before it gives no reading.
    EXPECT_FALSE(assembler.BlockRead(RegisterBlock::B, 1, image));
    EXPECT_FALSE(assembler.BlockRead(RegisterBlock::A, 2, image));
    // Block A at 2, then block B at 3, pair into one reading.
    const std::optional<MeterReading> reading = assembler.BlockRead(RegisterBlock::B, 3, image);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->TimeA, 2);
    EXPECT_EQ(reading->TimeB, 3);
    // Block A was used by the last pairing, so a further block B alone gives nothing.
    EXPECT_FALSE(assembler.BlockRead(RegisterBlock::B, 4, image));
    EXPECT_FALSE(assembler.BlockRead(RegisterBlock::A, 5, image));
    assembler.BlockFailed();
    // After the failure, block A from time 5 is no longer paired with block B at 8.
    EXPECT_FALSE(assembler.BlockRead(RegisterBlock::B, 8, image));
}

TEST(ModuleChecks, SummaryCountsEachVerdict) {
    std::vector<CheckResult> results(5);
    results[0].Outcome = Verdict::Passed;
    results[1].Outcome = Verdict::Passed;
    results[2].Outcome = Verdict::Warning;
    results[3].Outcome = Verdict::Failed;
    results[4].Outcome = Verdict::Warning;
    // The summary counts all five results, with Warning given the plural "warnings".
    EXPECT_EQ(VerdictCounts(results).Summary(), "5 checks: 2 passed, 2 warnings, 1 failed");
    EXPECT_TRUE(VerdictCounts(results).AnyFailed());
}

} // namespace
} // namespace kalvo
