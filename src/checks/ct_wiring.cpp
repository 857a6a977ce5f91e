#include "checks/ct_wiring.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace kalvo {

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;
// A load's current lies within 60° of its voltage (a power factor of 0.5 or more), a
// generator's within 60° of the opposite direction.
constexpr double kPlausibleDegrees = 60;
// Another phase is named only when its explanation fits this closely, and this much better
// than the phase's own: unequal loads must not read as wrong wiring.
constexpr double kFitDegrees = 40;
constexpr double kMarginDegrees = 30;

struct Explanation {
    int Shift;     // 0 its own phase, 1 the next, 2 the one before
    double Offset; // of the angle read from the load angle
};
// With the sequence L1, L2, L3 the next phase's current lags this phase's voltage by 120°
// more than its own voltage. Another phase's current, reversed as well, would be two faults
// at once: such an angle stays its phase's own and is at most a low power factor.
constexpr Explanation kExplanations[] = {{0, 0}, {0, 180}, {1, 120}, {2, -120}};

// The angle of a phase's current after its voltage as the load has it.
double LoadAngleOf(const CtWiring::Input& input, std::size_t k) {
    return CtWiring::Normal(input.AngleDegrees[k] - input.OffsetDegrees[k]);
}

// The load angle of the phases whose current transformers look right: a circular mean.
std::optional<double> LoadAngle(const CtWiring::Input& input, const std::array<bool, 3>& loaded) {
    for (const bool exporting : {false, true}) {
        double x = 0;
        double y = 0;
        for (std::size_t k = 0; k < CtWiring::kPhases; ++k) {
            const double theta = LoadAngleOf(input, k);
            const double phi = exporting ? CtWiring::Normal(theta - 180) : theta;
            if (loaded[k] && std::fabs(phi) <= kPlausibleDegrees) {
                x += std::cos(phi * kDegrees);
                y += std::sin(phi * kDegrees);
            }
        }
        if (x != 0 || y != 0) {
            return std::atan2(y, x) / kDegrees;
        }
    }
    return std::nullopt;
}

} // namespace

double CtWiring::Normal(double degrees) {
    const double d = std::fmod(degrees, 360.0);
    const double wrapped = d <= -180 ? d + 360 : d > 180 ? d - 360 : d;
    return wrapped;
}

// The phase whose current the angle `theta` carries, if another phase's explains it within
// `fit` of the load angle and by the margin better than its own.
std::optional<int> CtWiring::OtherPhase(std::size_t k, double theta, double load, double fit,
                                        std::optional<int> only) {
    double own = 360;
    std::optional<int> other;
    double otherFit = 360;
    for (const Explanation& e : kExplanations) {
        const double off = std::fabs(Normal(theta - e.Offset - load));
        const int carries = static_cast<int>((k + static_cast<std::size_t>(e.Shift)) % kPhases);
        if (e.Shift == 0) {
            own = std::min(own, off);
        } else if (off < otherFit && (!only || carries == *only)) {
            otherFit = off;
            other = carries;
        }
    }
    return otherFit <= fit && otherFit + kMarginDegrees <= own ? other : std::nullopt;
}

std::array<CtWiring::Phase, CtWiring::kPhases> CtWiring::Read(const Input& input) {
    std::array<bool, kPhases> loaded{};
    for (std::size_t k = 0; k < kPhases; ++k) {
        loaded[k] = input.Wired[k] && input.Amps[k] >= input.LoadedAmps;
    }
    const std::optional<double> load = LoadAngle(input, loaded);
    std::array<Phase, kPhases> phases{};
    std::array<bool, kPhases> odd{};
    for (std::size_t k = 0; k < kPhases; ++k) {
        const double theta = LoadAngleOf(input, k);
        Phase& phase = phases[k];
        phase.Loaded = loaded[k];
        phase.Cosine = std::cos(theta * kDegrees);
        phase.Carries = static_cast<int>(k);
        phase.Reversed = phase.Cosine < 0;
        odd[k] = loaded[k] && std::fabs(theta) > kPlausibleDegrees && load;
        if (const auto other =
                odd[k] ? OtherPhase(k, theta, *load, kFitDegrees, std::nullopt) : std::nullopt) {
            phase.Carries = *other;
            phase.Reversed = false;
        }
    }
    // A phase whose current another phase's transformer carries has lost it to that
    // transformer: its own transformer carrying that phase's current (a swap) needs less
    // of a fit to be named.
    for (std::size_t k = 0; k < kPhases; ++k) {
        for (std::size_t j = 0; j < kPhases; ++j) {
            if (odd[k] && phases[k].Carries == static_cast<int>(k) &&
                phases[j].Carries == static_cast<int>(k) && j != k) {
                const double theta = LoadAngleOf(input, k);
                if (OtherPhase(k, theta, *load, 2 * kFitDegrees, static_cast<int>(j))) {
                    phases[k].Carries = static_cast<int>(j);
                    phases[k].Reversed = false;
                }
            }
        }
    }
    KeepApartByMagnitude(input, phases);
    return phases;
}

// A transformer on another phase's conductor, that phase's own transformer right, reads the
// same current as it: a much smaller current at that angle is its own phase's, leading. (Two
// swapped read each other's currents, whatever their sizes.)
void CtWiring::KeepApartByMagnitude(const Input& input, std::array<Phase, kPhases>& phases) {
    double largest = 0;
    for (std::size_t k = 0; k < kPhases; ++k) {
        largest = phases[k].Loaded ? std::max(largest, input.Amps[k]) : largest;
    }
    for (std::size_t k = 0; k < kPhases; ++k) {
        Phase& phase = phases[k];
        const auto j = static_cast<std::size_t>(phase.Carries);
        if (j != k && phases[j].Carries == static_cast<int>(j)) {
            const double smaller = std::min(input.Amps[k], input.Amps[j]);
            if (smaller < kSameCurrentShare * std::max(input.Amps[k], input.Amps[j])) {
                phase.Carries = static_cast<int>(k);
                phase.Reversed = phase.Cosine < 0;
            }
        }
        phase.LightLeading = phase.Loaded && phase.Carries == static_cast<int>(k) &&
                             !phase.Reversed && LoadAngleOf(input, k) < -kPlausibleDegrees &&
                             input.Amps[k] < kSameCurrentShare * largest;
    }
}

} // namespace kalvo
