/*
 * Checks UTF-8 one sequence at a time. Utf8SequenceAt measures one well-formed sequence, and the
 * other three functions walk a text with it to find the first error, to replace bad bytes, or to
 * cut a quote at a character's end.
 */
#include "utf8_text.h"

#include <algorithm>

namespace kalvo {

// RFC 3629's table of valid bytes.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    // `at` must lie inside `text`; bytes after the lead are read only after the length check
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Narrowed second-byte ranges reject overlong forms (E0 80..9F), surrogates (ED A0..BF) and
    // code points past U+10FFFF (F4 90..BF). C0, C1 and F5..FF never lead a sequence.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (at + length > text.size() || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

std::size_t Utf8ErrorAt(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8SequenceAt(text, at);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return std::string_view::npos;
}

std::string ValidUtf8(std::string_view text) {
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = Utf8SequenceAt(text, at); length > 0) {
            valid.append(text.substr(at, length));
            at += length;
        } else {
            valid += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return valid;
}

std::string Excerpt(std::string_view text, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t taken = 0; at < text.size() && taken < characters; ++taken) {
        // A byte that starts no sequence counts as one character, so the walk always moves forward
        // and a malformed text still ends.
        at += std::max<std::size_t>(1, Utf8SequenceAt(text, at));
    }
    return at >= text.size() ? std::string(text) : std::string(text.substr(0, at)) + "\u2026";
}

} // namespace kalvo
