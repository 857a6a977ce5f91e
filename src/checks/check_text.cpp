/*
 * Formats numbers with a fixed count of decimals through snprintf, and seconds since the epoch as
 * local date and time through localtime_r and strftime.
 */
#include "checks/check_text.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace kalvo {

std::string CheckText::Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string CheckText::Signed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.*f", decimals, value);
    return text;
}

namespace {

// Flooring drops the fraction, so 14:05:03.9 shows as 14:05:03, and a negative time goes down, not
// toward zero; the process's time zone decides the local time.
std::string Formatted(double seconds, const char* format) {
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm local{};
    localtime_r(&whole, &local);
    char text[32];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

std::string CheckText::LocalTime(double seconds) {
    return Formatted(seconds, "%Y-%m-%d %H:%M:%S");
}

std::string CheckText::ClockTime(double seconds) {
    return Formatted(seconds, "%H:%M:%S");
}

} // namespace kalvo
