#pragma once

#include "registers/modbus_registers.h"
#include "registers/quantity.h"

#include <optional>
#include <string>
#include <string_view>

namespace kalvo {

// The digits a meter's value carries, for the views that show a quantity as a reading (not
// the register tables, which show the registers' own texts): voltages to 0.1 V, currents to
// 0.001 A, frequency to 0.01 Hz, powers to 0.001 k-unit, angles to 0.1°, the power factor to
// 0.001, a totaliser to the decimals its module gives.
class Resolution {
public:
    // Decimals of `quantity`; a totaliser's come from `image`'s decimals register (3 when
    // none is read); nothing for a value of no fixed resolution (a load profile channel).
    static std::optional<int> Decimals(Quantity quantity, const ModbusRegisters* image = nullptr);
    // `value` to those decimals with `separator`; as it is ("%g") without them.
    static std::string Text(double value, Quantity quantity, const ModbusRegisters* image = nullptr,
                            std::string_view separator = ".");
};

} // namespace kalvo
