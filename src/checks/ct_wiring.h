#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace kalvo {

// What each phase's current angle says about its current transformer: that it carries its
// own phase's current (the right way round, or against its voltage: export or reversed), or
// another phase's the right way round. Another phase's current stands 120° off its own: judged
// against the load angle of the phases that look right, the angle says which phase it comes from,
// and the magnitudes must agree: a transformer on another phase's conductor reads that phase's
// current. A two-element meter's angles are those of line-to-line voltages, 30° off the load's.
class CtWiring {
public:
    static constexpr std::size_t kPhases = 3;
    struct Phase {
        // Judged at all: wired for the site and carrying the loaded current.
        bool Loaded = false;
        double Cosine = 0;
        // The phase (0-2) whose current it carries.
        int Carries = 0;
        // That current flows against its voltage.
        bool Reversed = false;
        // Its own, leading and much smaller than the largest: a power-factor capacitor, whose
        // low power factor is no sign of a transformer on another phase.
        bool LightLeading = false;
    };
    struct Input {
        std::array<double, kPhases> AngleDegrees{};
        std::array<double, kPhases> Amps{};
        // The phases the wiring has a current transformer on.
        std::array<bool, kPhases> Wired{true, true, true};
        double LoadedAmps = 0.5;
        // Of each angle read from the load's: +30° and -30° on the elements of a three-wire
        // meter (U12 and I1, U32 and I3).
        std::array<double, kPhases> OffsetDegrees{};
    };
    // A current at most this share of another's is not that phase's.
    static constexpr double kSameCurrentShare = 2.0 / 3.0;

    static std::array<Phase, kPhases> Read(const Input& input);
    // Into (-180°, 180°].
    static double Normal(double degrees);

private:
    static void KeepApartByMagnitude(const Input& input, std::array<Phase, kPhases>& phases);
    static std::optional<int> OtherPhase(std::size_t k, double theta, double load, double fit,
                                         std::optional<int> only);
};

} // namespace kalvo
