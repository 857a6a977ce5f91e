/*
 * Tests how register images and doubles become display text: the general float format, the bit
 * patterns each type reads as Unavailable, the decimal separator, UTF-8 checking with replacement,
 * and the digits each quantity shows. ImageOfPattern builds register images from a bit pattern,
 * and each case table pairs an input with the exact text it must give.
 */
#include "registers/resolution.h"
#include "registers/utf8_text.h"
#include "registers/value_text.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace kalvo {
namespace {

// Image whose registers from 0 carry the value's bit pattern, least significant byte first.
template <typename Pattern> ModbusRegisters ImageOfPattern(Pattern pattern) {
    ModbusRegisters image;
    // There is one register for each two bytes of the pattern, so a 16-bit pattern fills one
    // register, a 32-bit pattern two and a 64-bit pattern four, the lowest 16 bits in register 0.
    for (std::size_t k = 0; k < sizeof(Pattern) / 2; ++k) {
        const auto part =
            static_cast<std::uint16_t>(static_cast<std::uint64_t>(pattern) >> (16 * k));
        // This swaps the two bytes of each register. For part 0x1234, part << 8 is 0x123400 after
        // promotion to int, the cast keeps 0x3400, and with part >> 8 added the register holds
        // 0x3412.
        image[static_cast<int>(k)] = static_cast<std::uint16_t>((part << 8) | (part >> 8));
    }
    return image;
}

TEST(FormatGeneralFloat, FifteenDigitsFixedOrScientific) {
    struct Case {
        double value;
        const char* text;
    };
    // Fixed form holds from 0.00001 up to 123456789012345. Both 0.000009 and 1e15 switch to
    // scientific form, written with a capital E, no plus sign and no leading zeros in the
    // exponent. At most fifteen significant digits are kept, with trailing zeros dropped, so 1/3
    // stops at fifteen threes.
    const Case cases[] = {
        {0.0, "0"},
        {230.0, "230"},
        {static_cast<double>(230.1f), "230.100006103516"},
        {12345.678, "12345.678"},
        {-3.25, "-3.25"},
        {0.00001, "0.00001"},
        {0.000009, "9E-6"},
        {-1.5e-7, "-1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.7e38, "1.7E38"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGeneralFloat(c.value, "."), c.text) << c.value;
    }
    EXPECT_EQ(FormatGeneralFloat(12345.678, ","), "12345,678");
    // The given separator replaces the point in scientific form too.
    EXPECT_EQ(FormatGeneralFloat(2.5e-9, ","), "2,5E-9");
}

TEST(RegisterValueText, UnavailableThresholdsPerType) {
    struct Case {
        ValueType type;
        ModbusRegisters image;
        const char* text;
    };
    // Short reads as Unavailable only at all ones. Integer has a threshold where the number one
    // below still reads as a number. For Float and Double the listed patterns, negative ones
    // included, read as Unavailable while their neighbours give text.
    const Case cases[] = {
        {ValueType::Short, ImageOfPattern<std::uint16_t>(0xFFFF), "Unavailable"},
        {ValueType::Short, ImageOfPattern<std::uint16_t>(0xFEFF), "65279"},
        {ValueType::Integer, ImageOfPattern<std::uint32_t>(2139095038u), "2139095038"},
        {ValueType::Integer, ImageOfPattern<std::uint32_t>(2139095039u), "Unavailable"},
        {ValueType::Integer, ImageOfPattern<std::uint32_t>(12345u), "12345"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0x43660000u), "230"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0xC2F00000u), "-120"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0xC1A20000u), "-20.25"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(std::bit_cast<std::uint32_t>(1.7e38f)),
         "0"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0x7F7FFFFFu), "Unavailable"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0xFF7FFFFFu), "Unavailable"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0xFF800000u), "Unavailable"},
        {ValueType::Float, ImageOfPattern<std::uint32_t>(0xFFFFFFFFu), "Unavailable"},
        {ValueType::Double, ImageOfPattern(std::bit_cast<std::uint64_t>(12345.678)), "12345.678"},
        {ValueType::Double, ImageOfPattern(std::bit_cast<std::uint64_t>(-3.25)), "-3.25"},
        {ValueType::Double, ImageOfPattern(0x7FEFFFFFFFFFFFFEull), "0"},
        {ValueType::Double, ImageOfPattern(0x7FEFFFFFFFFFFFFFull), "Unavailable"},
        {ValueType::Double, ImageOfPattern(0xFFF0000000000000ull), "Unavailable"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterValueText(c.image, c.type, 0, "."), c.text)
            << static_cast<int>(c.type) << " " << c.text;
    }
}

TEST(RegisterValueText, UsesTheGivenDecimalSeparator) {
    const auto image = ImageOfPattern(std::bit_cast<std::uint64_t>(12345.678));
    EXPECT_EQ(RegisterValueText(image, ValueType::Double, 0, ","), "12345,678");
    const auto single = ImageOfPattern(std::bit_cast<std::uint32_t>(230.1f));
    // A float widened to double keeps its rounding error, and the fifteen digits show it.
    EXPECT_EQ(RegisterValueText(single, ValueType::Float, 0, "."), "230.100006103516");
}

// Well-formed UTF-8 passes whole; anything else is found at its first byte and replaced.
TEST(Utf8Text, FindsAndReplacesWhatIsNotWellFormed) {
    struct Case {
        std::string Text;
        std::size_t ErrorAt;
        std::string Valid;
    };
    const std::size_t none = std::string::npos;
    // These are the replacement character's three UTF-8 bytes. In every case below each rejected
    // byte becomes one of them, so a two-byte overlong form gives two and a four-byte sequence
    // past U+10FFFF gives four.
    const std::string fffd = "\xEF\xBF\xBD";
    for (const Case& c : std::vector<Case>{
             {"Zähler-1 Ω €𝄞", none, "Zähler-1 Ω €𝄞"},
             {"Z\xE4hler", 1, "Z" + fffd + "hler"},              // Latin-1
             {"\xC0\xAF", 0, fffd + fffd},                       // overlong
             {"a\xED\xA0\x80", 1, "a" + fffd + fffd + fffd},     // surrogate
             {"\xF4\x90\x80\x80", 0, fffd + fffd + fffd + fffd}, // past U+10FFFF
             {"ok\xE2\x82", 2, "ok" + fffd + fffd},              // cut short
         }) {
        // Utf8ErrorAt gives the index of the first rejected byte, or npos when the whole text is
        // well formed.
        EXPECT_EQ(Utf8ErrorAt(c.Text), c.ErrorAt) << c.Text;
        EXPECT_EQ(ValidUtf8(c.Text), c.Valid) << c.Text;
    }
}

} // namespace
} // namespace kalvo

namespace kalvo {
namespace {

// A reading shows the digits its meter carries, not those of the float it came in.
TEST(Resolution, DigitsAMeterHas) {
    ModbusRegisters image;
    // This module image sets two totaliser decimals. The energy cases that pass it show two
    // places, and the one given nullptr shows three.
    image.Put(Quantity::TotaliserDecimals, 2);
    // Each quantity keeps its own count of decimals: voltage and angle one, frequency two,
    // current, power and power factor three. A serial number shows as a whole number and NaN as
    // NaN.
    const struct {
        Quantity quantity;
        double value;
        const ModbusRegisters* image;
        const char* separator;
        const char* text;
    } cases[] = {
        {Quantity::VoltageL1, 229.559524536133, nullptr, ".", "229.6"},
        {Quantity::CurrentL2, 11.49571, nullptr, ".", "11.496"},
        {Quantity::Frequency, 50.13797379, nullptr, ",", "50,14"},
        {Quantity::MeanPowerFactor, 0.88347601890564, nullptr, ".", "0.883"},
        {Quantity::ActivePowerTotal, 6.25552892684937, nullptr, ".", "6.256"},
        {Quantity::CurrentAngleL1, 24.5412, nullptr, ".", "24.5"},
        {Quantity::ActiveEnergyImport, 12346.687, nullptr, ".", "12346.687"},
        {Quantity::ActiveEnergyImport, 12346.687, &image, ".", "12346.69"},
        {Quantity::ActiveEnergyImportInt32, 12346.687, &image, ".", "12346.69"},
        {Quantity::SerialNumber, 12345678, nullptr, ".", "12345678"},
        {Quantity::Profile1Channel2, 0.123456789012, nullptr, ".", "0.123456789"},
        {Quantity::VoltageL1, std::nan(""), nullptr, ".", "NaN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Resolution::Text(c.value, c.quantity, c.image, c.separator), c.text)
            << static_cast<int>(c.quantity);
    }
}

} // namespace
} // namespace kalvo
