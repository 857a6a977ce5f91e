#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvo {

// The length of the well-formed sequence at `at`, or 0 where the byte there starts none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

// Where `text` stops being well-formed UTF-8 (overlong forms, surrogates and code points
// past U+10FFFF included), or npos when it is well-formed throughout.
std::size_t Utf8ErrorAt(std::string_view text);

// `text` with every byte that is not part of well-formed UTF-8 replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

// What an error message quotes of a text someone wrote: at most its first `characters`
// characters (cut at a character's end, "…" added), so that a huge line makes no huge message.
std::string Excerpt(std::string_view text, std::size_t characters = 200);

} // namespace kalvo
