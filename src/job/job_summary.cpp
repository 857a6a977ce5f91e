/*
 * Builds a job's summary as an HTML page, as parts for a larger document, or as CSV, from the
 * job's modules alone. CellsOf turns each module into twelve texts in kHeaders order, and
 * SameSerials fills the last of them. Cell renders those texts as table cells with verdict
 * classes, report links and the duplicate mark. Csv writes the same texts through SpreadsheetText.
 * Job text enters HTML only through MarkupText, and a report name becomes an href only when
 * Linkable accepts it and Href has encoded it.
 */
#include "job/job_summary.h"

#include "checks/check_info.h"
#include "registers/csv_text.h"
#include "registers/markup_text.h"
#include "registers/serial_registry.h"

#include <algorithm>
#include <array>

namespace kalvo {

namespace {

constexpr std::array<const char*, 12> kHeaders = {
    "Module",        "Tag",    "Connection", "Serial number", "Verdict",         "Failed checks",
    "Warned checks", "Report", "Reported",   "Reason",        "Earlier reports", "Same serial as"};
// These are indices into kHeaders and Cells, and Cell picks its special cases by them, so they
// must follow the headers' order.
constexpr std::size_t kVerdict = 4;
constexpr std::size_t kReport = 7;
constexpr std::size_t kEarlier = 10;

constexpr std::string_view kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 1pt 4pt; text-align: left; vertical-align: top; }
th { background: #eee; }
.not-accepted { background: #f8d0d0; }
.incomplete { background: #fbe8b0; }
.accepted { background: #d8f0d8; }
.duplicate { background: #fbe8b0; font-weight: bold; }
)";

using Cells = std::array<std::string, kHeaders.size()>;

// Each key becomes the Title of the check in AllChecks with that Key; if several match, the last
// one wins. A key that no check has stays as written. The results are joined with ", ".
std::string Titles(const std::vector<std::string>& keys) {
    std::string titles;
    for (const std::string& key : keys) {
        std::string_view title = key;
        for (const CheckInfo& info : AllChecks()) {
            title = info.Key == key ? info.Title : title;
        }
        titles += (titles.empty() ? "" : ", ") + std::string(title);
    }
    return titles;
}

// Where a module's report is: only a plain file name beside the summary, never a path or a
// scheme written into the job file by someone else.
bool Linkable(const std::string& report) {
    // Bytes below 0x20 and DEL. The cast to unsigned char lets bytes from 0x80 up pass, so UTF-8
    // names are kept.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    // "report-3.html" passes. ".." and ".hidden" fail on the leading dot, "../r.html" on the
    // slash, and "http:x" on the colon.
    return !report.empty() && !report.starts_with('.') &&
           report.find_first_of("/\\:") == std::string::npos &&
           std::none_of(report.begin(), report.end(), control);
}

// For each module, the other modules that read the same serial number.
std::vector<std::string> SameSerials(const std::vector<CommissioningJob::Module>& modules) {
    std::vector<std::string> serials;
    std::vector<std::string> names;
    for (const CommissioningJob::Module& module : modules) {
        // A module not yet commissioned takes part with an empty serial number.
        serials.push_back(module.Last ? module.Last->Serial : std::string());
        names.push_back(module.Name);
    }
    // One entry per module, each holding indices into modules, which are turned into the names
    // listed in that module's last column.
    const std::vector<std::vector<std::size_t>> shared = SerialRegistry::Shared(serials);
    std::vector<std::string> same;
    for (const std::vector<std::size_t>& others : shared) {
        std::vector<std::string> holders;
        for (const std::size_t other : others) {
            holders.push_back(names[other]);
        }
        same.push_back(SerialRegistry::Listed(holders));
    }
    return same;
}

std::string EarlierText(const std::vector<CommissioningJob::Run>& runs) {
    std::string text;
    for (const CommissioningJob::Run& run : runs) {
        // For the CSV cell. Each run reads "report (verdict, reported)", and runs are separated by
        // "; ".
        text += (text.empty() ? "" : "; ") + run.Report + " (" +
                std::string(Acceptance::Text(run.Verdict)) + ", " + run.Reported + ")";
    }
    return text;
}

Cells CellsOf(const CommissioningJob::Module& module, std::string sameSerial) {
    const auto& last = module.Last;
    // The Reason column is filled only for a verdict other than Accepted.
    const bool accepted = last && last->Verdict == Acceptance::Outcome::Accepted;
    // Must follow kHeaders' order. A module without a last run gets only its own columns, "Not yet
    // commissioned" and its same-serial text.
    return {module.Name,
            module.Tag,
            module.Connection.Text(),
            last ? last->Serial : "",
            last ? std::string(Acceptance::Text(last->Verdict)) : "Not yet commissioned",
            last ? Titles(last->Failed) : "",
            last ? Titles(last->Warned) : "",
            last ? last->Report : "",
            last ? last->Reported : "",
            last && !accepted ? last->Reason : "",
            last ? EarlierText(last->Earlier) : "",
            std::move(sameSerial)};
}

std::string Link(const std::string& report, const std::string& text) {
    // A name Linkable refuses is written as escaped text with no link.
    return Linkable(report) ? "<a href=\"" + MarkupText(JobSummary::Href(report)) + "\">" +
                                  MarkupText(text) + "</a>"
                            : MarkupText(text);
}

// `inside`: the anchor of the module's report in the document that holds the table, or empty
// when the reports are files beside it.
std::string Cell(const CommissioningJob::Module& module, const Cells& cells, std::size_t c,
                 const std::string& inside) {
    const auto& last = module.Last;
    // kStyle colours the classes accepted, not-accepted and incomplete.
    if (c == kVerdict && last) {
        return "<td class=\"" + std::string(Acceptance::Key(last->Verdict)) + "\">" +
               MarkupText(cells[c]) + "</td>";
    }
    // inside is non-empty only when Table found the report linkable, so the link then points to
    // its part of the same document.
    if (c == kReport && last && !inside.empty()) {
        return "<td><a href=\"#" + inside + "\">" + MarkupText(last->Report) + "</a></td>";
    }
    if (c == kReport && last) {
        return "<td>" + Link(last->Report, last->Report) + "</td>";
    }
    if (c == kEarlier && last) {
        std::string links;
        for (const CommissioningJob::Run& run : last->Earlier) {
            // Earlier reports always link to files beside the page, one per line, whatever inside
            // is.
            links += (links.empty() ? "" : "<br>") + Link(run.Report, run.Report) + " (" +
                     MarkupText(Acceptance::Text(run.Verdict)) + ", " + MarkupText(run.Reported) +
                     ")";
        }
        return "<td>" + links + "</td>";
    }
    // The last column, "Same serial as", is marked only when another module read this serial
    // number.
    const bool duplicate = c == kHeaders.size() - 1 && !cells[c].empty();
    return (duplicate ? "<td class=\"duplicate\">" : "<td>") + MarkupText(cells[c]) + "</td>";
}

} // namespace

std::string JobSummary::Anchor(std::size_t module) {
    // Ids count from 1: module 0 gives "module-1".
    return "module-" + std::to_string(module + 1);
}

bool JobSummary::Linkable(const std::string& report) {
    return kalvo::Linkable(report);
}

std::string JobSummary::Href(std::string_view file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string href;
    for (const char c : file) {
        const auto byte = static_cast<unsigned char>(c);
        // Only unreserved URL characters pass. Every other byte, each byte of a multi-byte UTF-8
        // character included, becomes %XX: "a b.html" gives "a%20b.html".
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~';
        href += plain ? std::string{c} : std::string{'%', kHex[byte >> 4], kHex[byte & 15]};
    }
    return href;
}

std::string JobSummary::Counts(const CommissioningJob& job) {
    std::array<std::size_t, 3> counts{};
    std::size_t open = 0;
    for (const CommissioningJob::Module& module : job.Modules()) {
        // The verdict's value indexes counts, which are read below as accepted, not accepted and
        // incomplete. A module with no last run is counted as open instead.
        ++(module.Last ? counts[static_cast<std::size_t>(module.Last->Verdict)] : open);
    }
    const std::size_t total = job.Modules().size();
    std::string text = std::to_string(total) + (total == 1 ? " module: " : " modules: ") +
                       std::to_string(counts[0]) + " accepted, " + std::to_string(counts[1]) +
                       " not accepted, " + std::to_string(counts[2]) + " incomplete";
    // The not-yet-commissioned part appears only when open is non-zero: one accepted module gives
    // "1 module: 1 accepted, 0 not accepted, 0 incomplete".
    return open == 0 ? text : text + ", " + std::to_string(open) + " not yet commissioned";
}

std::vector<std::string> JobSummary::SameSerial(const CommissioningJob& job) {
    return SameSerials(job.Modules());
}

std::string JobSummary::Table(const CommissioningJob& job, bool inDocument) {
    std::string html = "<table class=\"modules\">\n<thead><tr>";
    for (const char* header : kHeaders) {
        html += "<th>" + std::string(header) + "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    // Computed once for the job, and each row takes its entry by m.
    const std::vector<std::string> same = SameSerials(job.Modules());
    for (std::size_t m = 0; m < job.Modules().size(); ++m) {
        const CommissioningJob::Module& module = job.Modules()[m];
        const Cells cells = CellsOf(module, same[m]);
        html += "<tr>";
        // A report Linkable refuses gets no anchor and falls to Link, which writes it as plain
        // text.
        const std::string inside =
            inDocument && module.Last && Linkable(module.Last->Report) ? Anchor(m) : "";
        for (std::size_t c = 0; c < cells.size(); ++c) {
            html += Cell(module, cells, c, inside);
        }
        html += "</tr>\n";
    }
    return html + "</tbody>\n</table>\n";
}

std::string JobSummary::Facts(const CommissioningJob& job) {
    std::string html = "<table class=\"facts\">\n";
    for (const auto& [name, value] :
         {std::pair{"Customer", &job.Customer()}, std::pair{"Site", &job.Site()},
          std::pair{"Engineer", &job.Engineer()}}) {
        // The row names are fixed, so only the job's values are escaped.
        html += "<tr><th>" + std::string(name) + "</th><td>" + MarkupText(*value) + "</td></tr>\n";
    }
    return html + "</table>\n";
}

std::string JobSummary::Html(const CommissioningJob& job) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<title>KALVO commissioning summary</title>\n<style>" +
           std::string(kStyle) +
           "</style>\n</head>\n<body>\n<h1>KALVO commissioning summary</h1>\n<p>" +
           MarkupText(Counts(job)) + "</p>\n" + Facts(job) + Table(job, false) +
           "</body>\n</html>\n";
}

std::string JobSummary::Style() {
    return std::string(kStyle);
}

// A cell a spreadsheet would take for a formula is written as text.
std::string JobSummary::Csv(const CommissioningJob& job) {
    // The header row is written as kHeaders stands; only module cells pass through
    // SpreadsheetText.
    std::string csv = CsvLine(std::vector<std::string>(kHeaders.begin(), kHeaders.end()));
    const std::vector<std::string> same = SameSerials(job.Modules());
    for (std::size_t m = 0; m < job.Modules().size(); ++m) {
        std::vector<std::string> cells;
        for (const std::string& cell : CellsOf(job.Modules()[m], same[m])) {
            cells.push_back(SpreadsheetText(cell));
        }
        csv += CsvLine(cells);
    }
    return csv;
}

} // namespace kalvo
