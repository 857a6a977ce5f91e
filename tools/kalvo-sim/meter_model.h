#pragma once

#include "register_source.h"

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

namespace kalvo::sim {

// A three-phase meter in motion: voltages near 230 V, a configurable load, phase angles of a
// few tens of degrees, totalisers integrating the powers, and two load profiles that move on
// at their periods. With events, a load switches on for 15 s every 40 s, the L2 voltage dips
// to 85 % for a second every 45 s, and the frequency wanders by 0.15 Hz over two minutes, so
// a trend shows something to recognise. Everything is a function of the time, so an image
// can be computed again for any instant. Every quantity goes into the image least
// significant byte first.
class MeterModel : public RegisterSource {
public:
    struct Settings {
        std::uint32_t Serial = 12345678;
        double LoadAmps = 10.0;
        // The currents' harmonic distortion, the 3rd, 5th and 7th against the fundamental.
        double CurrentThdPercent = 24;
        int Profile1Seconds = 900;
        int Profile2Seconds = 3600;
        // Now and then a load switches, a voltage dips and the frequency moves.
        bool Events = false;
        // What a faulty module or installation gets wrong; each breaks one thing.
        double ClockOffsetS = 0;
        double ClockDriftPpm = 0;
        bool ReverseSequence = false;
        int ReverseCt = -1;    // the phase (0-2) whose current transformer is reversed
        int MissingPhase = -1; // the phase (0-2) with no voltage
        std::optional<double> FrequencyHz;
        std::optional<Quantity> EncodingError; // this totaliser's 32-bit copy is off
        bool ReactiveMismatch = false;
        double EnergyRate = 1; // the totalisers advance this many times what the power gives
        bool Frozen = false;
        bool LpMismatch = false;
        double PowerMismatchPercent = 0;
        // The installation: one live phase; a site exporting on every phase.
        bool SinglePhase = false;
        // Three wires, L2 the reference: two elements, L1-L2 and L3-L2.
        bool ThreeWire = false;
        bool Exporting = false;
        // Phase k's current transformer sits on phase CtOn[k]'s conductor.
        std::array<int, 3> CtOn = {0, 1, 2};
        // 1.8.0 starts 0.01 kWh below the totalisers' full scale of 100000 and rolls over.
        bool Rollover = false;
        // Reactive energy of the first quadrant booked into the second.
        bool WrongQuadrant = false;
        // The supply: a negative-sequence unbalance, and a voltage distortion, in percent.
        double UnbalancePercent = 0;
        double VoltageThdPercent = 0.6;
        // Every phase's load at this power factor (lagging); none: the model's own angles.
        std::optional<double> PowerFactor;
        // This phase (0-2) carries a power-factor capacitor's leading current, a third of
        // the load's.
        int Capacitor = -1;
        // This phase's (0-2) current transformer has its shorting link left in: a few mA.
        int ShortingLink = -1;
        // From this many seconds after the start the totalisers have two decimals, not three.
        std::optional<double> DecimalsChangeS;
        // The phase faults (reversed, missing, on another phase, shorted) only within this
        // window of seconds after the start: a fault that comes and goes.
        std::optional<std::pair<double, double>> FaultWindowS;
    };

    // The rows one load profile fills.
    struct ProfileRows;

    MeterModel(Settings settings, Time start);

    ModbusRegisters Image(Time now) override;

private:
    struct Phase {
        double Volts; // RMS, harmonics included
        double Amps;
        double AngleDegrees; // the fundamental current's, relative to its voltage
        // The 3rd, 5th and 7th harmonics, shares of the fundamental.
        std::array<double, 3> VoltageHarmonics;
        std::array<double, 3> CurrentHarmonics;
    };
    struct Powers {
        double P; // kW
        double Q; // kvar
        double S; // kVA
    };

    std::array<Phase, 3> PhasesAt(double t) const;
    // What the transformers of a faulty installation make of the true phases.
    std::array<Phase, 3> AsWired(const std::array<Phase, 3>& phases) const;
    double FrequencyAt(double t) const;
    static Powers TotalPowers(const std::array<Phase, 3>& phases);
    void Integrate(double t);
    void PutClock(ModbusRegisters& image, Quantity hour, std::int64_t epochSeconds) const;
    void PutInstantaneous(ModbusRegisters& image, double t) const;
    void PutPhases(ModbusRegisters& image, double t) const;
    void PutTotalisers(ModbusRegisters& image, double t) const;
    // Whether the phase faults apply at t.
    bool FaultsAt(double t) const;
    void ApplyPhaseFaults(std::array<Phase, 3>& phases) const;
    void PutProfile(ModbusRegisters& image, double t, int period, const ProfileRows& rows) const;

    // The module's clock, which may be off and drift.
    double ModuleTime(double t) const;

    Settings fSettings;
    double fStartT;
    double fLastT;
    // A+, A-, Q+, Q-, Q1, Q2, Q3, Q4, S+, S- in kWh, kvarh, kVAh.
    std::array<double, 10> fTotals;
};

} // namespace kalvo::sim
