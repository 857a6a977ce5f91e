#pragma once

#include "checks/check_result.h"
#include "checks/check_settings.h"
#include "checks/ct_wiring.h"
#include "checks/meter_reading.h"

#include <array>
#include <optional>
#include <vector>

namespace kalvo {

// The checks of one reading: do the numbers of both blocks of one cycle agree with each other
// and with the computer's clock? Each takes the reading and the settings and gives its result.
class ReadingChecks {
public:
    ReadingChecks(const MeterReading& reading, const CheckSettings& settings)
        : fReading(reading), fImage(reading.Image), fSettings(settings),
          fWiring(JudgedWiring(reading.Image, settings)) {}

    CheckResult Clock() const;
    CheckResult Frequency() const;
    CheckResult Voltages() const;
    CheckResult PhaseSequence() const;
    CheckResult CurrentDirection() const;
    CheckResult CurrentWiring() const;
    CheckResult CurrentBalance() const;
    CheckResult SupplyQuality() const;
    CheckResult PowerTriangle() const;
    CheckResult Harmonics() const;
    CheckResult TotaliserEncodings() const;
    CheckResult ReactiveIdentities() const;
    CheckResult LoadProfiles() const;

    // The local date and time of six fields from `hour` on (hour, minute, second, year, month,
    // day) as seconds since the epoch; nothing when they are unavailable or no valid time.
    // A local time the change of daylight saving makes ambiguous or skips is read the way
    // nearer `near`, the computer's time; with `notAfter` (the stamp of a period that has
    // closed), an ambiguous one is first read the way that is not after it.
    static std::optional<double> LocalTime(const ModbusRegisters& image, Quantity hour, double near,
                                           std::optional<double> notAfter = std::nullopt);
    // The size of one count of the totalisers' last digit (0.001 for three decimals).
    std::optional<double> TotaliserCount() const;

private:
    // The wiring declared; undeclared, three-wire where the voltages are a three-wire meter's
    // (L2 the reference, U32 60° after U12), so that a healthy such site fails nothing.
    static Wiring JudgedWiring(const ModbusRegisters& image, const CheckSettings& settings);
    static bool LooksThreeWire(const ModbusRegisters& image, const CheckSettings& settings);
    // A wired phase with its voltage present and almost no current beside a loaded one.
    std::vector<int> AlmostNoCurrent() const;
    std::optional<double> Unbalance(const std::array<double, 3>& fundamentals) const;
    // The phases the wiring has a voltage and a current transformer on.
    std::array<bool, 3> Wired() const;
    // What the current angles say of each phase's transformer; nothing when unavailable.
    std::optional<std::array<CtWiring::Phase, 3>> Transformers() const;
    // The most any totaliser can have moved between the two block reads: the apparent power
    // over the time between them and a second.
    double AdvanceBetweenBlocks() const;
    static double AcrossFullScale(double deviation, double wide, double narrow, double allowed);

    const MeterReading& fReading;
    const ModbusRegisters& fImage;
    const CheckSettings& fSettings;
    const Wiring fWiring;
};

} // namespace kalvo
