#pragma once

#include "checks/check_result.h"
#include "checks/check_settings.h"
#include "checks/meter_reading.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kalvo {

// The checks over a Run: what only the succession of readings shows. Each waits until enough
// time has passed for its numbers to mean something.
class RunChecks {
public:
    explicit RunChecks(const CheckSettings& settings) : fSettings(settings) {}

    void Add(const MeterReading& reading);
    // From the first reading to the last, in seconds.
    double Span() const { return fLastTime - fFirstTime; }
    std::size_t Readings() const { return fReadings; }
    // Reads failed: the power between the readings either side is unknown.
    void Break();
    CheckResult TotalisersNeverDecrease() const;
    CheckResult EnergyFollowsPower() const;
    CheckResult ReactiveQuadrants() const;
    CheckResult ClockRuns() const;
    CheckResult DataAlive() const;

private:
    static constexpr std::size_t kTotalisers = 10;
    // The decimals register of the totalisers, first changed at `At`.
    struct DecimalsChange {
        int From;
        int To;
        double At;
    };
    // A totaliser that went back, at its first fall.
    struct Fall {
        std::string Of;
        double From;
        double To;
    };

    // A totaliser and the power that drives it: import and export of active and apparent
    // energy, each followed over the stretches read without a gap.
    struct EnergyFlow {
        Quantity Totaliser;
        bool Exporting;
        bool Apparent;
        bool Seen = false;
        double Advance = 0;
        double Integrated = 0;
        std::optional<double> LastValue = std::nullopt;
        double LastPower = 0;
    };

    static std::optional<double> RolledOverBy(double last, double value, double count,
                                              double allowance, bool copy);
    void FollowDecimals(const MeterReading& reading);
    void FollowTotalisers(const ModbusRegisters& image, double allowance);
    void FollowEnergy(const MeterReading& reading, double allowance);
    void FollowQuadrants(const MeterReading& reading, double allowance);
    std::optional<int> QuadrantOf(const ModbusRegisters& image) const;
    void FollowClock(const MeterReading& reading);
    void FollowChanges(const MeterReading& reading);

    const CheckSettings& fSettings;
    std::size_t fReadings = 0;
    // The doubles, then their 32-bit copies.
    std::array<std::optional<double>, 2 * kTotalisers> fLastTotals;
    std::vector<Fall> fDecreased;
    std::vector<Fall> fRolledOver;
    bool fTotalsCompared = false;
    // The size of one count of the totalisers' last digit.
    double fCount = 0.001;
    std::optional<int> fDecimals;
    std::optional<DecimalsChange> fDecimalsChanged;
    // Readings whose doubles are still compared at the new digits after a change.
    int fCutDoubles = 0;
    double fLastApparent = 0;
    std::array<EnergyFlow, 4> fFlows = {{{Quantity::ActiveEnergyImport, false, false},
                                         {Quantity::ActiveEnergyExport, true, false},
                                         {Quantity::ApparentEnergyImport, false, true},
                                         {Quantity::ApparentEnergyExport, true, true}}};
    std::optional<double> fLastEnergyTime;
    // Q1 to Q4 (5.8.0 to 8.8.0): the last values of the stretch, the advance, and the advance
    // while P and Q were in another quadrant (and which).
    std::array<std::optional<double>, 4> fLastQuadrantTotals;
    std::optional<int> fLastQuadrant;
    bool fQuadrantsSeen = false;
    std::array<double, 4> fQuadrantAdvance{};
    std::array<double, 4> fMisbooked{};
    std::array<int, 4> fMisbookedIn{};
    double fEnergySeconds = 0;
    std::optional<std::pair<double, double>> fFirstClock; // computer, module
    std::optional<std::pair<double, double>> fLastClock;
    std::vector<double> fLastValues;
    std::optional<double> fLastModuleClock;
    double fFirstTime = 0;
    double fLastTime = 0;
    double fValuesChangedAt = 0;
    double fClockChangedAt = 0;
    bool fValuesChanged = false;
    bool fClockChanged = false;
};

} // namespace kalvo
