#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvo {

// Puts a running header and "Page n of N" on every page of a PDF as the browser engine prints
// it (a classic cross-reference table, page dictionaries with their resources inline), by an
// incremental update: the printed pages stay byte for byte, each gets a second content stream
// drawn after its own in Helvetica. A PDF of another build raises std::runtime_error; so does
// a crafted one, in time and memory bounded by its size (each object visited once, offsets and
// numbers checked, the output at most the input and a few hundred bytes a page).
//
// A document of several parts gives each its own running header: a link to
// "kalvo-header:TEXT" (TEXT percent-encoded) on a page makes TEXT the header of that page and
// those after it.
class PdfPageStamp {
public:
    static constexpr std::string_view kHeaderScheme = "kalvo-header:";

    // `header` on the left of each page's top; `footer` on the left of its foot, the page
    // number on the right. Text outside Latin-1 shows as '?'.
    static std::string Stamp(std::string_view pdf, std::string_view header,
                             std::string_view footer);

private:
    static std::string Numbered(std::string_view pdf, std::string_view header,
                                std::string_view footer);
};

} // namespace kalvo
