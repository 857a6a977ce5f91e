/*
 * Renders a list of check results four ways: an aligned plain-text table ending with the verdict
 * counts' summary, CSV with a Meaning column, JSON with both the worded cells and the raw amounts
 * and findings, and JUnit XML with one test case per check. Each format takes its texts from
 * CheckWording::Cells, whose positions are used as 0 check, 1 verdict, 2 measured, 3 expected, 4
 * deviation, 5 tolerance and 6 finding. Reordering those positions changes every format.
 */
#include "checks/check_report.h"

#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "checks/verdict_counts.h"
#include "registers/csv_text.h"
#include "registers/json_text.h"
#include "registers/markup_text.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kalvo {

namespace {

constexpr std::size_t kColumns = CheckWording::kCells;

// Characters, not bytes: "°" and "φ" take one column.
std::size_t Width(const std::string& text) {
    // Counts the bytes that do not start with the bits 10, which are UTF-8 continuation bytes:
    // "60°" is four bytes but three characters.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string Details(const CheckResult& r) {
    const auto cells = CheckWording::Cells(r);
    return "measured: " + cells[2] + "\nexpected: " + cells[3] + "\ndeviation: " + cells[4] +
           "\ntolerance: " + cells[5] + "\n" + std::string(r.Meaning());
}

// A number as exactly as the check judged it; JSON has no NaN or infinity.
std::string JsonNumber(const Amount& a) {
    // Such values are written as null; a local time is whole seconds since the epoch, hence no
    // decimals.
    if (!std::isfinite(a.Value)) {
        return "null";
    }
    return CheckText::Fixed(a.Value, a.In == Unit::LocalTime ? 0 : a.Decimals);
}

std::string JsonAmounts(const std::vector<Amount>& amounts) {
    std::string text = "[";
    for (const Amount& a : amounts) {
        // A size above one means an element already follows the bracket, so a separator is due.
        text += std::string(text.size() > 1 ? ", " : "") + "{\"of\": " + JsonString(a.Of) +
                ", \"value\": " + JsonNumber(a) +
                ", \"unit\": " + JsonString(CheckWording::Symbol(a.In)) + "}";
    }
    return text + "]";
}

std::string JsonFindings(const std::vector<Finding>& findings) {
    std::string text = "[";
    for (const Finding& f : findings) {
        std::string of;
        for (const std::string& name : f.Of) {
            of += (of.empty() ? "" : ", ") + JsonString(name);
        }
        // Count and total are left out when zero, so a zero count reads the same as none.
        text += std::string(text.size() > 1 ? ", " : "") + "{\"kind\": " + JsonString(f.Key()) +
                ", \"of\": [" + of + "]" +
                (f.Count != 0 ? ", \"count\": " + std::to_string(f.Count) : "") +
                (f.Total != 0 ? ", \"total\": " + std::to_string(f.Total) : "") + "}";
    }
    return text + "]";
}

} // namespace

std::string CheckReport::Table(const std::vector<CheckResult>& results) {
    const auto& names = CheckWording::Headers();
    // The header is copied into the rows' fixed shape so one width pass and one line formatter
    // serve both.
    std::array<std::string, kColumns> header;
    std::copy(names.begin(), names.end(), header.begin());
    std::vector<std::array<std::string, kColumns>> rows;
    for (const CheckResult& r : results) {
        rows.push_back(CheckWording::Cells(r));
    }
    std::array<std::size_t, kColumns> widths{};
    // Each column is as wide as its widest cell, header included, counted in characters.
    for (std::size_t c = 0; c < kColumns; ++c) {
        widths[c] = Width(header[c]);
        for (const auto& row : rows) {
            widths[c] = std::max(widths[c], Width(row[c]));
        }
    }
    auto line = [&widths](const std::array<std::string, kColumns>& cells) {
        std::string text;
        for (std::size_t c = 0; c < kColumns; ++c) {
            text += cells[c];
            if (c + 1 < kColumns) {
                // Pads every column but the last to its width plus two: with a width of 5, "Clock"
                // gets two spaces and "Data" three.
                text += std::string(widths[c] - Width(cells[c]) + 2, ' ');
            }
        }
        // Padding left before empty trailing cells is trimmed.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        return text + "\n";
    };
    std::string text = line(header);
    for (const auto& row : rows) {
        text += line(row);
    }
    return text + VerdictCounts(results).Summary() + "\n";
}

std::string CheckReport::Csv(const std::vector<CheckResult>& results) {
    const auto& names = CheckWording::Headers();
    std::vector<std::string> header(names.begin(), names.end());
    // The wording's headers plus the check's field meaning, matching each row's extra cell.
    header.push_back("Meaning");
    std::string text = CsvLine(header);
    for (const CheckResult& r : results) {
        const auto cells = CheckWording::Cells(r);
        std::vector<std::string> row(cells.begin(), cells.end());
        row.push_back(std::string(r.Meaning()));
        text += CsvLine(row);
    }
    return text;
}

std::string CheckReport::Json(const std::vector<CheckResult>& results) {
    std::string text = "[";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const CheckResult& r = results[i];
        const auto cells = CheckWording::Cells(r);
        // Each object starts on its own line, preceded by a comma from the second on; the cells
        // come as text and the values as numbers.
        text +=
            std::string(i > 0 ? "," : "") + "\n  {\"id\": " + JsonString(r.Key()) +
            ", \"check\": " + JsonString(cells[0]) + ", \"verdict\": " + JsonString(cells[1]) +
            ", \"measured\": " + JsonString(cells[2]) + ", \"expected\": " + JsonString(cells[3]) +
            ", \"deviation\": " + JsonString(cells[4]) +
            ", \"tolerance\": " + JsonString(cells[5]) + ", \"finding\": " + JsonString(cells[6]) +
            ", \"meaning\": " + JsonString(r.Meaning()) +
            ",\n   \"values\": {\"measured\": " + JsonAmounts(r.Measured) +
            ", \"expected\": " + JsonAmounts(r.Expected) +
            ", \"deviation\": " + JsonAmounts(r.Deviation) +
            ", \"tolerance\": " + JsonAmounts(r.Tolerance) +
            "}, \"findings\": " + JsonFindings(r.Findings) + "}";
    }
    return text + "\n]\n";
}

std::string CheckReport::JUnit(const std::vector<CheckResult>& results, const std::string& suite,
                               const std::string& classname, double seconds, bool strict) {
    const VerdictCounts counts(results);
    // Strict counts warnings as failures: two failed and three warned give five.
    const std::size_t failures = counts[Verdict::Failed] + (strict ? counts[Verdict::Warning] : 0);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    text += "  <testsuite name=\"" + MarkupText(suite) + "\" tests=\"" +
            std::to_string(counts.Total()) + "\" failures=\"" + std::to_string(failures) +
            "\" errors=\"0\" skipped=\"" + std::to_string(counts.Inconclusive()) + "\" time=\"" +
            CheckText::Fixed(seconds, 3) + "\">\n";
    for (const CheckResult& r : results) {
        text += "    <testcase classname=\"" + MarkupText(classname) + "\" name=\"" +
                MarkupText(r.Key()) + "\" time=\"" + CheckText::Fixed(r.Seconds, 3) + "\">\n";
        // The verdict, with its findings after a colon when there are any, escaped once for use in
        // attributes and text.
        const std::string message =
            MarkupText(std::string(VerdictText(r.Outcome)) +
                       (r.Findings.empty() ? "" : ": " + CheckWording::Findings(r)));
        // A failure carries the details as its body; waiting and not-applicable checks are
        // skipped; any other outcome gets neither element, which JUnit reads as passed.
        if (r.Outcome == Verdict::Failed || (strict && r.Outcome == Verdict::Warning)) {
            text += "      <failure message=\"" + message + "\" type=\"" +
                    std::string(VerdictText(r.Outcome)) + "\">" + MarkupText(Details(r)) +
                    "</failure>\n";
        } else if (r.Outcome == Verdict::Waiting || r.Outcome == Verdict::NotApplicable) {
            text += "      <skipped message=\"" + message + "\"/>\n";
        }
        // Every case carries the message and the details as output, whatever its outcome.
        text += "      <system-out>" + message + "\n" + MarkupText(Details(r)) + "</system-out>\n";
        text += "    </testcase>\n";
    }
    return text + "  </testsuite>\n</testsuites>\n";
}

} // namespace kalvo
