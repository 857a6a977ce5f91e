/*
 * Maps a setting's key to its label, unit, a number and the CheckSettings member that holds its
 * value, and finds an entry by key. Only these seventeen members have a key; the frequency bounds,
 * the missing-voltage share, the energy counts and the site's wiring and generation are not
 * listed. All hands out a span over the fixed array, and Find returns a pointer into it, so both
 * stay valid for the whole program.
 */
#include "checks/check_setting_field.h"

#include <array>

namespace kalvo {

namespace {

using S = CheckSettings;

// The array's declared size must equal the number of entries, and keys must be distinct, since
// Find stops at the first match.
constexpr std::array<CheckSettingField, 17> kFields = {{
    {"nominal-voltage", "Nominal voltage", "V", 1, &S::NominalVoltage},
    {"nominal-frequency", "Nominal frequency", "Hz", 2, &S::NominalFrequency},
    {"clock", "Module clock against the computer's", "s", 0, &S::ClockToleranceS},
    {"frequency", "Frequency off nominal (warning)", "%", 1, &S::FrequencyWarnPercent},
    {"voltage", "Voltage off nominal (warning)", "%", 1, &S::VoltageWarnPercent},
    {"angle", "Voltage angles", "°", 1, &S::AngleToleranceDeg},
    {"loaded-current", "Current from which a phase is judged", "A", 2, &S::LoadedCurrentA},
    {"power", "Power totals, share of S", "%", 1, &S::PowerTolerancePercent},
    {"power-floor", "Power totals, floor", "kW", 3, &S::PowerFloorKw},
    {"power-factor", "Mean power factor", "", 3, &S::PowerFactorTolerance},
    {"energy", "Energy against power", "%", 1, &S::EnergyTolerancePercent},
    {"drift", "Clock drift", "s/day", 1, &S::ClockDriftToleranceSPerDay},
    {"frozen", "Unchanged data fails after", "s", 0, &S::FrozenAfterS},
    {"current-balance", "Current off the phases' mean (warning)", "%", 0,
     &S::CurrentBalancePercent},
    {"unbalance", "Voltage unbalance (warning)", "%", 1, &S::UnbalancePercent},
    {"voltage-thd", "Voltage THD (warning)", "%", 1, &S::VoltageThdPercent},
    {"voltage-thd-failed", "Voltage THD (failed)", "%", 1, &S::VoltageThdFailedPercent},
}};

} // namespace

std::span<const CheckSettingField> CheckSettingField::All() {
    return kFields;
}

// Linear search, with an exact, case-sensitive comparison; an unknown or empty key gives nullptr.
const CheckSettingField* CheckSettingField::Find(std::string_view key) {
    for (const CheckSettingField& field : kFields) {
        if (key == field.Key) {
            return &field;
        }
    }
    return nullptr;
}

} // namespace kalvo
