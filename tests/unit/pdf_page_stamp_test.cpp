#include "report/pdf_page_stamp.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace kalvo {
namespace {

// A PDF's objects, then one classic cross-reference table from object 0 and the trailer.
class PdfText {
public:
    void Add(int number, const std::string& body) {
        fOffsets[number] = fPdf.size();
        fPdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    }
    // `trailer`: what the trailer names besides the table's size.
    std::string Finish(const std::string& trailer) {
        const int size = fOffsets.rbegin()->first + 1;
        const std::size_t xref = fPdf.size();
        fPdf += "xref\n0 " + std::to_string(size) + "\n";
        for (int n = 0; n < size; ++n) {
            char entry[32];
            std::snprintf(entry, sizeof entry,
                          fOffsets.count(n) ? "%010zu 00000 n \n" : "%010zu 65535 f \n",
                          fOffsets.count(n) ? fOffsets[n] : std::size_t{0});
            fPdf += entry;
        }
        return fPdf + "trailer\n<</Size " + std::to_string(size) + trailer + ">>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF";
    }

private:
    std::string fPdf = "%PDF-1.4\n";
    std::map<int, std::size_t> fOffsets;
};

// A PDF laid out as the browser engine writes it: a classic cross-reference table, a page
// tree of two levels, each page's resources inline, its text in a content stream.
// `box`: the page dictionary's end, from its MediaBox on; `marked`: the page (from 0) that
// carries a link to a running header of its own.
std::string EnginePdf(int pages, const std::string& box = "\n/MediaBox [0 0 594.95996 841.91998]>>",
                      int marked = -1) {
    PdfText pdf;
    pdf.Add(1, "<</Creator (test)>>");
    pdf.Add(2, "<</Type /Font /Subtype /Type1 /BaseFont /Courier>>");
    pdf.Add(3, "<</Type /Annot /Subtype /Link /Rect [0 0 1 1] /A <</S /URI /URI "
               "(kalvo-header:Part%20two%20%C2%B7%20Z%C3%A4hler)>>>>");
    std::string kids;
    for (int k = 0; k < pages; ++k) {
        const int content = 10 + 2 * k;
        const std::string text = "BT /F1 12 Tf 72 700 Td (Body of page " + std::to_string(k + 1) +
                                 ") Tj ET 2 0 0 2 0 0 cm";
        pdf.Add(content,
                "<</Length " + std::to_string(text.size()) + ">> stream\n" + text + "\nendstream");
        pdf.Add(content + 1,
                "<</Type /Page\n/Resources <</ProcSet [/PDF /Text]\n/Font <</F1 2 0 R>>>>"
                "\n/Contents " +
                    std::to_string(content) + " 0 R\n/Parent " + std::to_string(k < 2 ? 4 : 5) +
                    " 0 R" + (k == marked ? "\n/Annots [3 0 R]" : "") + box);
        kids += std::to_string(content + 1) + " 0 R ";
    }
    pdf.Add(4, "<</Type /Pages /Count 2 /Kids [11 0 R 13 0 R] /Parent 6 0 R>>");
    pdf.Add(5, "<</Type /Pages /Count " + std::to_string(pages - 2) + " /Kids [" +
                   kids.substr(std::string("11 0 R 13 0 R ").size()) + "] /Parent 6 0 R>>");
    pdf.Add(6, "<</Type /Pages /Count " + std::to_string(pages) + " /Kids [4 0 R 5 0 R]>>");
    pdf.Add(7, "<</Type /Catalog /Pages 6 0 R>>");
    return pdf.Finish("\n/Root 7 0 R\n/Info 1 0 R");
}

// A page tree two kids wide and `depth` deep, each node naming the next twice: 2^depth pages
// of one page object.
std::string Wide(int depth) {
    PdfText pdf;
    pdf.Add(1, "<</Type /Catalog /Pages 10 0 R>>");
    for (int level = 0; level < depth; ++level) {
        const std::string next = std::to_string(11 + level) + " 0 R";
        pdf.Add(10 + level, "<</Type /Pages /Kids [" + next + ' ' + next + "]>>");
    }
    pdf.Add(10 + depth, "<</Type /Page /Resources <<>> /Contents 2 0 R>>");
    return pdf.Finish(" /Root 1 0 R");
}

// What an independent reader (poppler's pdftotext) finds on page `page` of `pdf`.
std::string TextOfPage(const std::string& pdf, int page) {
    char path[] = "/tmp/kalvo-stamp-XXXXXX";
    const int descriptor = mkstemp(path);
    std::ofstream(path, std::ios::binary) << pdf;
    close(descriptor);
    const std::string command = "pdftotext -f " + std::to_string(page) + " -l " +
                                std::to_string(page) + " " + path + " - 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string text;
    std::array<char, 512> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) {
        text += buffer.data();
    }
    unlink(path);
    return text;
}

// Every page keeps its own text and gains the running header, the footer and its number, in
// the order of the page tree, as another reader reads the updated file.
TEST(PdfPageStamp, EveryPageNumberedUnderTheRunningHeader) {
    const std::string original = EnginePdf(3);
    const std::string stamped = PdfPageStamp::Stamp(
        original, "KALVO commissioning report – Z\xC3\xA4hler (1)", "Created 2026-12-12 14:03");
    EXPECT_EQ(stamped.substr(0, original.size()), original);
    for (int page = 1; page <= 3; ++page) {
        const std::string text = TextOfPage(stamped, page);
        EXPECT_NE(text.find("Body of page " + std::to_string(page)), std::string::npos) << text;
        EXPECT_NE(text.find("Page " + std::to_string(page) + " of 3"), std::string::npos) << text;
        EXPECT_NE(text.find("Z\xC3\xA4hler (1)"), std::string::npos) << text;
        EXPECT_NE(text.find("Created 2026-12-12 14:03"), std::string::npos) << text;
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    }
}

// A part of a document marks where it begins: its pages, and those after it, take its header.
TEST(PdfPageStamp, APartGivesItsPagesTheirHeader) {
    const std::string stamped = PdfPageStamp::Stamp(
        EnginePdf(3, "\n/MediaBox [0 0 594.95996 841.91998]>>", 1), "The day", "f");
    EXPECT_NE(TextOfPage(stamped, 1).find("The day"), std::string::npos);
    for (int page = 2; page <= 3; ++page) {
        const std::string text = TextOfPage(stamped, page);
        EXPECT_NE(text.find("Part two \u00B7 Z\u00E4hler"), std::string::npos) << text;
        EXPECT_EQ(text.find("The day"), std::string::npos) << text;
    }
}

TEST(PdfPageStamp, AFileOfAnotherBuildIsRefused) {
    std::string updated = EnginePdf(3);
    updated.replace(updated.find("/Info 1 0 R>>"), 13, "/Info 1 0 R /Prev 9>>");
    // Changed in place, the same length, so that the table's offsets stay right: a page tree
    // node that names its parent among its kids, and a page whose contents do not end.
    std::string looped = EnginePdf(3);
    looped.replace(looped.find("/Kids [11 0 R 13 0 R]"), 21, "/Kids [6 0 R 6 0 R]  ");
    std::string unended = EnginePdf(3);
    unended.replace(unended.find("/Contents 10 0 R\n/Parent 4 0 R"), 30,
                    "/Contents 10 0                ");
    // A table whose offset leads elsewhere than its object, and one beyond the table.
    const auto catalog = [](const std::string& offset) {
        std::string pdf = EnginePdf(3);
        char entry[16];
        std::snprintf(entry, sizeof entry, "\n%010zu", pdf.find("7 0 obj"));
        pdf.replace(pdf.find(std::string(entry) + " 00000 n"), 11, "\n" + offset);
        return pdf;
    };
    const std::string misplaced = catalog("0000000010");
    const std::string beyond = catalog("9999999999");
    for (const std::string& pdf :
         {std::string("not a pdf"), updated, looped, unended, misplaced, beyond,
          std::string("%PDF-1.5\nstartxref\n9\n%%EOF"),
          // A table without a line's end, one that claims more entries than the file holds.
          std::string("xref 0 1 trailer\nstartxref\n0"),
          std::string("xref\n0 99999999999999\n0000000000 65535 f \ntrailer\nstartxref\n0"),
          std::string("xref\n0"), std::string("1 0 obj\nstartxref\n99999999999999999999"),
          // A MediaBox that ends the page, and one of numbers no page has.
          EnginePdf(3, "/MediaBox [0 0 595 "), EnginePdf(3, "/MediaBox [0 0 1e308 1e308]>>"),
          EnginePdf(3, "/MediaBox [0 0 nan 842]>>"), EnginePdf(3, "/MediaBox [0 0 -595 842]>>"),
          Wide(20)}) {
        EXPECT_THROW(PdfPageStamp::Stamp(pdf, "h", "f"), std::runtime_error) << pdf.substr(0, 40);
    }
}

} // namespace
} // namespace kalvo
