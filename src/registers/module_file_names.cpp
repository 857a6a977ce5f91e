/*
 * Turns module names into file names and finds names that would clash. Stem replaces characters a
 * file name cannot hold with underscores and bounds the length, ending a cut stem with a hash of
 * the whole name. Folded lowercases the common scripts, so names that differ only in case give the
 * same key. Add keeps each folded stem with the first name that took it, and ClashText words a
 * clash for the user.
 */
#include "registers/module_file_names.h"

#include "registers/utf8_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kalvo {

namespace {

constexpr std::string_view kRefused = "/\\:*?\"<>|";

// Decodes one sequence of bytes whose length Utf8SequenceAt measured; a size other than 1 to 3 is
// read as four bytes.
std::uint32_t CodePoint(std::string_view sequence) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(sequence[i]) & 0xFF; };
    switch (sequence.size()) {
    case 1:
        return byte(0);
    case 2:
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
               (byte(3) & 0x3F);
    }
}

// Encodes a code point as 1 to 4 UTF-8 bytes, the reverse of CodePoint.
void AppendUtf8(std::string& text, std::uint32_t c) {
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Upper case to lower in the blocks a module's name is likely written in.
std::uint32_t Lower(std::uint32_t c) {
    const bool latin1 = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    const bool greek = c >= 0x391 && c <= 0x3AB && c != 0x3A2;
    const bool cyrillic = c >= 0x410 && c <= 0x42F;
    if (latin1 || greek || cyrillic) {
        // In these ranges upper and lower case are 0x20 apart: 'A' 0x41 becomes 'a' 0x61, and
        // U+0410 becomes U+0430.
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        // U+0400 to U+040F have their lower case at U+0450 to U+045F.
        return c + 0x50;
    }
    // Latin Extended-A pairs its letters upper, lower; from U+0139 to U+0148 and from U+0179
    // to U+017E lower, upper; U+0130, U+0138 and U+0149 have no pair of this kind.
    const bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // U+0100 is even and outside oddPairs, so it becomes U+0101; U+0139 is odd and inside
        // oddPairs, so it becomes U+013A; a lower-case letter stays as it is.
        return (c % 2 == 1) == oddPairs ? c + 1 : c;
    }
    return c;
}

bool Control(std::uint32_t c) {
    // C0 controls, DEL and C1 controls.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// FNV-1a: a short, stable mark of a cut name's whole text.
std::string Hash(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", hash);
    return hex;
}

} // namespace

std::string ModuleFileNames::Stem(std::string_view name) {
    // A name that begins with a dot gets an underscore first, so the stem never begins with a dot.
    std::string stem = name.starts_with('.') ? "_" : "";
    std::size_t whole = 0; // the bytes of whole characters within the bound
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = Utf8SequenceAt(name, at);
        const std::string_view sequence = name.substr(at, length == 0 ? 1 : length);
        // An invalid byte, a control character and each reserved ASCII character become one
        // underscore each.
        const bool refused = length == 0 || Control(CodePoint(sequence)) ||
                             (length == 1 && kRefused.find(sequence[0]) != std::string_view::npos);
        stem += refused ? std::string_view("_") : sequence;
        at += sequence.size();
        // `whole` marks the end of the last whole character that leaves 9 bytes free: room for '~'
        // and the eight hex digits of the hash.
        whole = stem.size() <= kMaxBytes - 9 ? stem.size() : whole;
    }
    if (stem.empty()) {
        return "_";
    }
    // The stem never ends in a dot or a space.
    if (stem.back() == '.' || stem.back() == ' ') {
        stem.back() = '_';
    }
    if (stem.size() > kMaxBytes) {
        // A cut stem keeps only whole characters and ends in '~' and the hash of the full name, so
        // it is at most kMaxBytes long; two long names with the same start get different endings
        // unless their hashes match.
        stem = stem.substr(0, whole) + '~' + Hash(name);
    }
    return stem;
}

std::string ModuleFileNames::Folded(std::string_view stem) {
    std::string folded;
    for (std::size_t at = 0; at < stem.size();) {
        // An invalid byte is taken on its own, so the loop always moves forward.
        const std::size_t length = std::max<std::size_t>(Utf8SequenceAt(stem, at), 1);
        AppendUtf8(folded, Lower(CodePoint(stem.substr(at, length))));
        at += length;
    }
    return folded;
}

std::optional<ModuleFileNames::Clash> ModuleFileNames::Add(const std::string& name) {
    // The first name to take a folded stem keeps it; a later name gets a Clash naming the first.
    const auto [taken, added] = fTaken.emplace(Folded(Stem(name)), name);
    if (added) {
        return std::nullopt;
    }
    return Clash{taken->second};
}

std::string ModuleFileNames::ClashText(const std::string& whole, const Clash& clash) {
    const std::string name = Excerpt(whole);
    // A clash with an entry whose name is empty is worded as a clash with the job's summary files.
    if (clash.Other.empty()) {
        return "a module named " + name + " would write the files of the job's summary";
    }
    // The same whole name added twice.
    if (clash.Other == whole) {
        return "a second module named " + name;
    }
    return "modules " + Excerpt(clash.Other) + " and " + name +
           " would write the same files (names that differ only in case or in characters "
           "a file name cannot hold)";
}

} // namespace kalvo
