/*
 * Picks how many decimals a quantity is shown with and formats values to that count. The order of
 * the cases is power factor, then energies and rows with a decimals register, then a fixed count
 * per unit, then a rule by name.
 */
#include "registers/resolution.h"

#include "registers/quantity_info.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

namespace kalvo {

namespace {

constexpr int kTotaliserDecimals = 3;

constexpr std::array<std::pair<std::string_view, int>, 7> kUnitDecimals = {
    {{"V", 1}, {"A", 3}, {"Hz", 2}, {"kW", 3}, {"kvar", 3}, {"kVA", 3}, {"°", 1}}};

bool Energy(std::string_view unit) {
    return unit == "kWh" || unit == "kvarh" || unit == "kVAh";
}

} // namespace

std::optional<int> Resolution::Decimals(Quantity quantity, const ModbusRegisters* image) {
    const QuantityInfo& info = InfoOf(quantity);
    if (quantity == Quantity::MeanPowerFactor) {
        return 3;
    }
    // Energies and rows with a decimals register take the count the meter reports, from 0 to
    // kMaximumDecimals. A 16-bit energy row has no register of its own and uses the totaliser's.
    // When nothing is read or the count is out of range, energies fall back to 3 and profile
    // channels to none.
    if (Energy(info.Unit) || info.Decimals) {
        const Quantity decimals = info.Decimals.value_or(Quantity::TotaliserDecimals);
        const std::optional<double> read = image ? image->Value(decimals) : std::nullopt;
        if (read && *read >= 0 && *read <= ModbusRegisters::kMaximumDecimals) {
            return static_cast<int>(*read);
        }
        return info.Decimals && !Energy(info.Unit) ? std::nullopt
                                                   : std::optional(kTotaliserDecimals);
    }
    for (const auto& [unit, decimals] : kUnitDecimals) {
        if (info.Unit == unit) {
            return decimals;
        }
    }
    // Names without "channel", such as "Clock hour" or "Totaliser decimals", show whole numbers;
    // any name with it, such as "P.01 channel 3", is shown as read.
    return info.Name.find("channel") == std::string_view::npos ? std::optional(0) : std::nullopt;
}

std::string Resolution::Text(double value, Quantity quantity, const ModbusRegisters* image,
                             std::string_view separator) {
    if (!std::isfinite(value)) {
        return std::isnan(value) ? "NaN" : value > 0 ? "Inf" : "-Inf";
    }
    // Not printf: the window's C locale may have been set to the user's.
    const std::optional<int> decimals = Decimals(quantity, image);
    std::array<char, 400> text{};
    const auto written = decimals ? std::to_chars(text.data(), text.data() + text.size(), value,
                                                  std::chars_format::fixed, *decimals)
                                  : std::to_chars(text.data(), text.data() + text.size(), value,
                                                  std::chars_format::general, 10);
    std::string result(text.data(), written.ptr);
    // 230.456 V with one decimal becomes "230.5", and with separator "," it becomes "230,5"; only
    // the first point is replaced.
    if (const std::size_t point = result.find('.'); point != std::string::npos) {
        result.replace(point, 1, separator);
    }
    return result;
}

} // namespace kalvo
