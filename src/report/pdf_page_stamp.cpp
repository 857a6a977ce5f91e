/*
 * Adds a running header, a footer and "Page k of n" to every page of an existing PDF by appending
 * an incremental update after the file's own bytes. Document reads the file's single classic
 * cross-reference table and its trailer, then walks the page tree from the catalog's /Pages entry
 * to list the leaf pages in order. Numbered appends a Helvetica font, streams holding "q" and "Q",
 * one stamp stream per page and a rewritten copy of each page dictionary under its old number,
 * then a new table and a trailer whose /Prev names the old table. Any input the parser cannot
 * follow is refused with a runtime_error that starts "cannot number the PDF's pages".
 */
#include "report/pdf_page_stamp.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kalvo {

namespace {

// The resource name the stamp streams select; Stamped adds it to each page's /Font dictionary.
constexpr std::string_view kFont = "/KalvoStamp";
constexpr double kFontSize = 7.5;
// Distances are PDF points, 1/72 inch, so 34 points is about 12 mm; the header baseline sits 24
// points below the top edge and the footer baseline 18 above the bottom.
constexpr double kSideMargin = 34; // 12 mm
constexpr double kHeaderFromTop = 24;
constexpr double kFooterFromBottom = 18;
// Bounds on what a file can make the stamper do: nodes of the page tree visited (each once),
// object numbers, and the largest page side a PDF allows (200 inches).
constexpr std::size_t kMostNodes = 100000;
// Upper bound on the object numbers a cross-reference section may claim; Offsets checks each
// section's first number against it.
constexpr std::size_t kMostObjects = 10000000;
// 200 inches times 72 points per inch.
constexpr double kLargestSide = 14400;

// Helvetica's advance widths, in thousandths of the font size, for ' ' to '~'.
constexpr std::array<int, 95> kHelveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};

// Every refusal carries the same prefix, so callers can show one kind of message.
std::runtime_error Unknown(const std::string& what) {
    return std::runtime_error("cannot number the PDF's pages: " + what);
}

// Skips whitespace, then reads an unsigned decimal; a sign, a letter, the end of the text or a
// value too large for size_t all throw.
std::size_t NumberAt(std::string_view text, std::size_t at) {
    at = text.find_first_not_of(" \r\n\t", at);
    std::size_t value = 0;
    if (at == std::string_view::npos ||
        std::from_chars(text.data() + at, text.data() + text.size(), value).ec != std::errc()) {
        throw Unknown("a number was expected");
    }
    return value;
}

// "N 0 R" after `key` in `text`.
int ReferenceAfter(std::string_view text, std::string_view key) {
    // Uses the first occurrence of `key` and reads only the object number; the generation and the
    // "R" are not checked.
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) {
        throw Unknown(std::string(key) + " not found");
    }
    return static_cast<int>(NumberAt(text, at + key.size()));
}

// Every object's offset, from the one classic cross-reference section the engine writes;
// each before the table, each section within the file.
std::map<int, std::size_t> Offsets(std::string_view pdf, std::size_t xref) {
    // `xref` comes from startxref, so the table must start exactly there.
    if (xref >= pdf.size() || pdf.substr(xref, 4) != "xref") {
        throw Unknown("no cross-reference table");
    }
    std::map<int, std::size_t> offsets;
    // Steps past the "xref" line to the first subsection header, "first count".
    std::size_t at = pdf.find('\n', xref);
    if (at == std::string_view::npos) {
        throw Unknown("a cross-reference table that does not end");
    }
    // Each entry is 20 bytes, "oooooooooo ggggg n" plus a two-byte end of line, so entry k of a
    // section starts 20 * k bytes after its header line and byte 17 is its type letter.
    for (++at; at < pdf.size() && pdf.substr(at, 7) != "trailer";) {
        const std::size_t first = NumberAt(pdf, at);
        const std::size_t space = pdf.find(' ', at);
        const std::size_t line = pdf.find('\n', at);
        if (space == std::string_view::npos || line == std::string_view::npos) {
            throw Unknown("a cross-reference table that does not end");
        }
        const std::size_t count = NumberAt(pdf, space);
        at = line + 1;
        // count * 20 bytes must fit between the header line's end and the file's end, so the entry
        // loop cannot run past the file.
        if (count > (pdf.size() - at) / 20 || first > kMostObjects - count) {
            throw Unknown("a cross-reference section beyond the file");
        }
        for (std::size_t k = 0; k < count; ++k, at += 20) {
            // Only in-use entries ('n') are kept; free entries ('f') get no offset, so Body
            // refuses them.
            if (pdf[at + 17] == 'n') {
                const std::size_t offset = NumberAt(pdf, at);
                // Objects come before the table, so an offset at or after it cannot lead to an
                // object.
                if (offset >= xref) {
                    throw Unknown("an object's offset beyond the objects");
                }
                // A later entry for the same number replaces an earlier one.
                offsets[static_cast<int>(first + k)] = offset;
            }
        }
    }
    return offsets;
}

// The object numbers of "N 0 R" references in `list`, at most `most` of them.
std::vector<int> References(std::string_view list, std::size_t most) {
    // After each number the scan jumps past the next 'R', which skips the generation: "[4 0 R 9 0
    // R]" gives {4, 9}. When no 'R' follows, find returns npos, find_first_of from npos also
    // returns npos, and the loop ends.
    std::vector<int> numbers;
    for (std::size_t at = list.find_first_of("0123456789");
         at != std::string_view::npos && numbers.size() < most;
         at = list.find_first_of("0123456789", list.find('R', at))) {
        numbers.push_back(static_cast<int>(NumberAt(list, at)));
    }
    return numbers;
}

// Only uppercase hex counts; a lowercase digit makes PercentDecoded keep the '%'.
int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "%41b" as "Ab"; a '%' not followed by two digits stays.
std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // k + 2 < size ensures both digits exist; "%41b" gives high 4 and low 1, appends 'A', then
        // k skips to 'b'.
        const int high = k + 2 < text.size() && text[k] == '%' ? HexDigit(text[k + 1]) : -1;
        const int low = high >= 0 ? HexDigit(text[k + 2]) : -1;
        if (low >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            k += 2;
        } else {
            decoded += text[k];
        }
    }
    return decoded;
}

// Holds views into the caller's PDF bytes, which must outlive it; the constructor finishes the
// whole parse, so a built Document already has its page list.
class Document {
public:
    explicit Document(std::string_view pdf) : fPdf(pdf) {
        // The last startxref is the one a reader follows.
        const std::size_t start = pdf.rfind("startxref");
        if (start == std::string_view::npos) {
            throw Unknown("no startxref");
        }
        // 9 is the length of "startxref".
        fXref = NumberAt(pdf, start + 9);
        fOffsets = Offsets(pdf, fXref);
        // The trailer is the text from "trailer" up to startxref.
        fTrailer = pdf.substr(pdf.find("trailer", fXref), start - pdf.find("trailer", fXref));
        // Only one table is read, so a file that already has an earlier update is refused.
        if (fTrailer.find("/Prev") != std::string_view::npos) {
            throw Unknown("the file was updated before");
        }
        // Trailer /Root gives the catalog, the catalog's /Pages gives the tree's root, and Walk
        // collects its leaves.
        Walk(ReferenceAfter(Body(ReferenceAfter(fTrailer, "/Root")), "/Pages"), 0);
    }

    // An object's text between "obj" and "endobj"; objects with streams are not asked for.
    // The table's offset must lead to the object of that number.
    std::string_view Body(int number) const {
        const auto found = fOffsets.find(number);
        const std::string head = std::to_string(number) + " 0 obj";
        // Only generation 0 is accepted, and the text at the table's offset must begin with "N 0
        // obj".
        if (found == fOffsets.end() || fPdf.substr(found->second, head.size()) != head) {
            throw Unknown("object " + std::to_string(number) + " is missing");
        }
        const std::size_t begin = found->second + head.size();
        const std::size_t end = fPdf.find("endobj", begin);
        if (end == std::string_view::npos) {
            throw Unknown("object " + std::to_string(number) + " does not end");
        }
        return fPdf.substr(begin, end - begin);
    }

    const std::vector<int>& Pages() const { return fPages; }

    // The running header a marker link on `page` sets (the first of its first annotations to
    // carry one), or nothing.
    std::optional<std::string> MarkedHeader(std::string_view page) const {
        // Each find gets npos when the one before failed, so a page without /Annots, or without
        // brackets after it, ends at the check below.
        const std::size_t annots = page.find("/Annots");
        const std::size_t open = page.find('[', annots);
        const std::size_t close = page.find(']', open);
        if (annots == std::string_view::npos || close == std::string_view::npos) {
            return std::nullopt;
        }
        // At most 64 annotations are read; the first whose text holds "(" followed by the scheme
        // wins, and everything up to the next ')' is percent-decoded.
        for (const int annotation : References(page.substr(open + 1, close - open - 1), 64)) {
            const std::string_view body = Body(annotation);
            const std::size_t at =
                body.find(std::string("(") + std::string(PdfPageStamp::kHeaderScheme));
            const std::size_t end = body.find(')', at);
            if (at != std::string_view::npos && end != std::string_view::npos) {
                const std::size_t from = at + 1 + PdfPageStamp::kHeaderScheme.size();
                return PercentDecoded(body.substr(from, end - from));
            }
        }
        return std::nullopt;
    }
    // The old /Size, the highest table number plus one, which is also the first number free for
    // new objects; 1 for an empty table.
    int Size() const { return fOffsets.empty() ? 1 : fOffsets.rbegin()->first + 1; }
    std::size_t Xref() const { return fXref; }
    std::string_view Trailer() const { return fTrailer; }

private:
    // The page tree's leaves, in order. Each node is visited once: a node named twice (a loop,
    // or a tree that names its branches again and again to grow without end) is refused.
    void Walk(int node, int depth) {
        // The depth limit bounds the recursion.
        if (depth > 32) {
            throw Unknown("the page tree is too deep");
        }
        // insert reports false for a node already seen, which catches loops and shared branches.
        if (!fVisited.insert(node).second || fVisited.size() > kMostNodes) {
            throw Unknown("a page tree that names a node twice or is too large");
        }
        const std::string_view body = Body(node);
        // "/Type /Page" is a prefix of "/Type /Pages", so the inner-node test has to come first.
        if (body.find("/Type /Pages") != std::string_view::npos) {
            const std::size_t kids = body.find("/Kids [");
            const std::size_t end = body.find(']', kids);
            if (kids == std::string_view::npos || end == std::string_view::npos) {
                throw Unknown("a page tree node without kids");
            }
            // 7 is the length of "/Kids [".
            for (const int kid : References(body.substr(kids + 7, end - kids - 7), kMostNodes)) {
                Walk(kid, depth + 1);
            }
        } else if (body.find("/Type /Page") != std::string_view::npos) {
            // Leaves are appended in the order the tree lists them, which is the page order.
            fPages.push_back(node);
        } else {
            throw Unknown("a page tree node of no known type");
        }
    }

    std::string_view fPdf;
    std::size_t fXref = 0;
    std::map<int, std::size_t> fOffsets;
    std::string_view fTrailer;
    std::vector<int> fPages;
    std::set<int> fVisited;
};

// UTF-8 as the font's single bytes: Latin-1 kept, the rest '?'; PDF string escapes.
std::string Latin1(std::string_view text) {
    std::string bytes;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        unsigned code = c;
        if (c >= 0x80) {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            code = length == 2 && k + 1 < text.size()
                       ? ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[k + 1]) & 0x3Fu)
                       : '?';
            k += length - 1;
        }
        // Code points 0x80 to 0x9F also become '?'.
        const char byte =
            static_cast<char>(code < 0x100 && (code >= 0xA0 || code < 0x80) ? code : '?');
        // Parentheses and backslashes are escaped so the string stays one PDF literal.
        if (byte == '(' || byte == ')' || byte == '\\') {
            bytes += '\\';
        }
        bytes += byte;
    }
    return bytes;
}

// Sums table widths, with 556 for bytes outside ' '..'~', and scales to points: "Page 1 of 2" is
// 5115 thousandths, 38.36 points at size 7.5.
double Width(std::string_view latin1) {
    double width = 0;
    for (const char c : latin1) {
        const auto code = static_cast<unsigned char>(c);
        width += code >= 32 && code <= 126 ? kHelveticaWidths[code - 32] : 556;
    }
    return width * kFontSize / 1000;
}

// Not printf: the window's C locale may write a comma.
std::string Number(double value) {
    // to_chars writes '.' whatever the locale, always with two decimals: 7.5 becomes "7.50".
    std::array<char, 32> text{};
    const auto end =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, 2);
    return std::string(text.data(), end.ptr);
}

std::string TextAt(double x, double y, const std::string& latin1) {
    // One text object: the stamp font, gray 0.3 fill, a text matrix that moves to (x, y) in the
    // page's default space, then the string.
    return "BT " + std::string(kFont) + ' ' + Number(kFontSize) + " Tf 0.3 g 1 0 0 1 " + Number(x) +
           ' ' + Number(y) + " Tm (" + latin1 + ") Tj ET\n";
}

// The page's MediaBox width and height; A4 when it has none of its own.
std::pair<double, double> PageSize(std::string_view page) {
    // Only a MediaBox written in the page's own dictionary is read; without one the A4 size of
    // 595.28 by 841.89 points is used.
    const std::size_t box = page.find("/MediaBox [");
    if (box == std::string_view::npos) {
        return {595.28, 841.89};
    }
    double numbers[4] = {};
    std::size_t at = box + 11;
    for (double& number : numbers) {
        at = page.find_first_not_of(" \r\n", at);
        if (at == std::string_view::npos) {
            throw Unknown("a MediaBox that does not end");
        }
        const auto [end, error] =
            std::from_chars(page.data() + at, page.data() + page.size(), number);
        // The negated test also refuses NaN, which fails every comparison.
        if (error != std::errc() || !(std::abs(number) <= kLargestSide)) {
            throw Unknown("a MediaBox of no page's numbers");
        }
        at = static_cast<std::size_t>(end - page.data());
    }
    // Width and height are upper-right minus lower-left.
    const double width = numbers[2] - numbers[0];
    const double height = numbers[3] - numbers[1];
    if (!(width > 0 && height > 0)) {
        throw Unknown("a MediaBox of no page's numbers");
    }
    return {width, height};
}

// The page dictionary with the stamp's font in its resources and its contents wrapped:
// the page's own between q and Q, so that the stamp starts from the default state.
std::string Stamped(std::string page, int font, int save, int restore, int stamp) {
    const std::string fontEntry = std::string(kFont) + ' ' + std::to_string(font) + " 0 R ";
    // The font entry goes into an inline /Font dictionary, or a new /Font dictionary is opened
    // inside an inline /Resources; any other form of resources throws.
    if (const std::size_t fonts = page.find("/Font <<"); fonts != std::string::npos) {
        page.insert(fonts + 8, fontEntry);
    } else if (const std::size_t resources = page.find("/Resources <<");
               resources != std::string::npos) {
        page.insert(resources + 13, "/Font <<" + fontEntry + ">> ");
    } else {
        throw Unknown("a page without resources of its own");
    }
    const std::size_t contents = page.find("/Contents ");
    if (contents == std::string::npos) {
        throw Unknown("a page without contents");
    }
    const std::size_t value = contents + 10;
    // When find returns npos, npos + 1 wraps to 0, so the check below catches contents that never
    // close.
    const std::size_t end = value >= page.size() ? 0
                            : page[value] == '[' ? page.find(']', value) + 1
                                                 : page.find('R', value) + 1;
    if (end <= value) {
        throw Unknown("contents that do not end");
    }
    // An array's brackets are dropped and a single reference is kept whole: "/Contents 7 0 R" with
    // save 21, restore 22 and stamp 23 becomes "/Contents [21 0 R 7 0 R 22 0 R 23 0 R]".
    const std::string own = page[value] == '[' ? page.substr(value + 1, end - value - 2)
                                               : page.substr(value, end - value);
    std::string wrapped = "[";
    wrapped.append(std::to_string(save)).append(" 0 R ").append(own).append(" ");
    wrapped.append(std::to_string(restore)).append(" 0 R ").append(std::to_string(stamp));
    page.replace(value, end - value, wrapped.append(" 0 R]"));
    return page;
}

std::string Stream(const std::string& data) {
    // /Length counts only `data`, not the newline added before endstream.
    return "<</Length " + std::to_string(data.size()) + ">>\nstream\n" + data + "\nendstream\n";
}

} // namespace

std::string PdfPageStamp::Stamp(std::string_view pdf, std::string_view header,
                                std::string_view footer) {
    // string_view::substr throws out_of_range when a position found in the file lies past its end;
    // that is turned into the same refusal as the others.
    try {
        return Numbered(pdf, header, footer);
    } catch (const std::out_of_range&) {
        throw Unknown("a structure that runs past the file's end");
    }
}

std::string PdfPageStamp::Numbered(std::string_view pdf, std::string_view header,
                                   std::string_view footer) {
    const Document document(pdf);
    const std::vector<int>& pages = document.Pages();
    std::string out(pdf);
    // Document has already refused an empty file, so back() reads a real byte.
    if (out.back() != '\n') {
        out += '\n';
    }
    std::map<int, std::size_t> written;
    // New objects are numbered from the old /Size up.
    int next = document.Size();
    const auto add = [&](int number, const std::string& body) {
        written[number] = out.size();
        out += std::to_string(number) + " 0 obj\n" + body + "endobj\n";
    };
    const int font = next++;
    const int save = next++;
    const int restore = next++;
    add(font, "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding>>\n");
    add(save, Stream("q"));
    add(restore, Stream("Q"));
    std::string top = Latin1(header);
    const std::string bottom = Latin1(footer);
    // Output budget: twice the input, plus 1024 bytes and the footer per page, and each page's
    // header added in the loop.
    std::size_t most = 2 * pdf.size() + pages.size() * (1024 + bottom.size());
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const std::string page(document.Body(pages[k]));
        if (const std::optional<std::string> marked = document.MarkedHeader(page)) {
            // `top` is not reset, so a marked header holds for that page and every later page
            // until another marker.
            top = Latin1(*marked);
        }
        most += top.size();
        const auto [width, height] = PageSize(page);
        const std::string number =
            "Page " + std::to_string(k + 1) + " of " + std::to_string(pages.size());
        const int stamp = next++;
        // The header goes top left, the footer bottom left, and the page number is right-aligned:
        // on A4, x = 595.28 - 34 - 38.36 = 522.92.
        add(stamp, Stream(TextAt(kSideMargin, height - kHeaderFromTop, top) +
                          TextAt(kSideMargin, kFooterFromBottom, bottom) +
                          TextAt(width - kSideMargin - Width(number), kFooterFromBottom, number)));
        // The rewritten page keeps its object number; its entry in the new table takes precedence
        // over the old one.
        add(pages[k], Stamped(page, font, save, restore, stamp));
        // Objects that overlap (one's text inside another's) would copy the file many times.
        if (out.size() > most) {
            throw Unknown("pages that overlap each other");
        }
    }
    const std::size_t xref = out.size();
    out += "xref\n";
    // Numbers are not contiguous, so each object gets its own one-entry subsection "N 1"; the map
    // keeps them ascending, and each entry is 20 bytes as Offsets expects.
    for (const auto& [number, offset] : written) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += std::to_string(number) + " 1\n" + entry;
    }
    const std::string_view trailer = document.Trailer();
    std::string info;
    // /Info is carried over when the old trailer has one, and /Root keeps naming the same catalog.
    if (trailer.find("/Info") != std::string_view::npos) {
        info = " /Info " + std::to_string(ReferenceAfter(trailer, "/Info")) + " 0 R";
    }
    out += "trailer\n<</Size " + std::to_string(next) + " /Root " +
           std::to_string(ReferenceAfter(trailer, "/Root")) + " 0 R" + info + " /Prev " +
           std::to_string(document.Xref()) + ">>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

} // namespace kalvo
