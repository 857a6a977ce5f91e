// libFuzzer target: any bytes as a printed PDF through the page stamper, which must refuse what
// it cannot number (std::runtime_error), and neither loop, nor read outside the file, nor grow
// its output beyond its bound.
#include "report/pdf_page_stamp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view pdf(reinterpret_cast<const char*>(data), size);
    try {
        const std::string stamped = kalvo::PdfPageStamp::Stamp(pdf, "header", "footer");
        if (stamped.size() > 2 * size + 4096 * (1 + size / 20)) {
            std::abort();
        }
    } catch (const std::runtime_error&) {
        // A file it cannot number is refused; that is the expected outcome.
    }
    return 0;
}
