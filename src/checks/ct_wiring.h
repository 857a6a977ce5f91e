#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace kalvo {

// What each phase's current angle says about its current transformer: that it carries its
// own phase's current (the right way round, or against its voltage: export or reversed), or
// another phase's the right way round. Another phase's current stands 120° off its own: judged
// against the load angle of the phases that look right, the angle says which phase it comes from.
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
    };
    struct Input {
        std::array<double, kPhases> AngleDegrees{};
        std::array<double, kPhases> Amps{};
        // The phases the wiring has a current transformer on.
        std::array<bool, kPhases> Wired{true, true, true};
        double LoadedAmps = 0.5;
    };

    static std::array<Phase, kPhases> Read(const Input& input);
    // Into (-180°, 180°].
    static double Normal(double degrees);

private:
    static std::optional<int> OtherPhase(std::size_t k, double theta, double load, double fit,
                                         std::optional<int> only);
};

} // namespace kalvo
