#pragma once

#include <string>

namespace kalvo {

enum class Unit {
    None,
    Volt,
    Ampere,
    Hertz,
    Percent,
    Degree,
    Second,
    SecondPerDay,
    KiloWatt,
    KiloVar,
    KiloVoltAmpere,
    KiloWattHour,
    KiloVoltAmpereHour,
    KiloVarHour,
    // A power factor's cosine: its symbol stands before the number.
    Cosine,
    Readings,
    // Seconds since the epoch, shown as the computer's local time.
    LocalTime,
};

// How the number's sign is shown: a deviation always has one, a tolerance is either way.
enum class Sign { Plain, Always, PlusMinus };

// A number a check measured, expected, found off or allows, with its unit and the decimals it
// is judged to.
struct Amount {
    // What it is of ("L1", "P", "1.8.0"); empty when the field holds one number.
    std::string Of;
    double Value = 0;
    Unit In = Unit::None;
    int Decimals = 0;
    Sign Shown = Sign::Plain;
};

} // namespace kalvo
