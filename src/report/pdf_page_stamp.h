#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvo {

// Puts a running header and "Page n of N" on every page of a PDF as the browser engine prints
// it (a classic cross-reference table, page dictionaries with their resources inline), by an
// incremental update: the printed pages stay byte for byte, each gets a second content stream
// drawn after its own in Helvetica. A PDF of another build raises std::runtime_error.
class PdfPageStamp {
public:
    // `header` on the left of each page's top; `footer` on the left of its foot, the page
    // number on the right. Text outside Latin-1 shows as '?'.
    static std::string Stamp(std::string_view pdf, std::string_view header,
                             std::string_view footer);
};

} // namespace kalvo
