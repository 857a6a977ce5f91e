/*
 * Writes a whole commissioning day as one HTML stream. The stream holds a head carrying the report
 * style plus `kStyle`, a cover, a summary section, one part for each module that has a last
 * result, and a sign-off section. Every section opens with `Mark`, an invisible link whose target
 * carries the running header for that section's pages. Each module part is the body cut out of
 * that module's report file in `folder`, or a short note when the report cannot be read.
 */
#include "job/day_document.h"

#include "checks/check_text.h"
#include "job/job_summary.h"
#include "registers/markup_text.h"
#include "report/commissioning_report.h"
#include "report/pdf_page_stamp.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kalvo {

namespace {

// Written after `CommissioningReport::Style()`, so these rules come later in the sheet;
// `break-before` starts each part on a new page, and the 1pt transparent mark stays in the layout
// without being seen.
constexpr std::string_view kStyle = R"(
.part { break-before: page; }
.cover h1 { font-size: 22pt; margin: 40mm 0 10pt; }
.cover .summary { font-size: 14pt; }
a.mark { font-size: 1pt; color: transparent; text-decoration: none; }
.missing { background: #fbe8b0; padding: 4pt; }
table.modules { font-size: 8pt; width: 100%; }
.duplicate { background: #fbe8b0; font-weight: bold; }
)";

// A marker of where a part begins: its pages take `header` as their running header.
std::string Mark(const std::string& header) {
    // The non-breaking space gives the link content, so the link takes part in the layout rather
    // than being empty.
    return "<a class=\"mark\" href=\"" + std::string(PdfPageStamp::kHeaderScheme) +
           JobSummary::Href(header) + "\">&#160;</a>\n";
}

// Both cells are escaped, so customer or module text containing markup characters prints
// literally.
std::string Row(const std::string& name, const std::string& value) {
    return "<tr><th>" + MarkupText(name) + "</th><td>" + MarkupText(value) + "</td></tr>\n";
}

// The days the reports were made on: "2026-12-12", or "2026-12-12 to 2026-12-14".
std::string Days(const CommissioningJob& job) {
    // `Reported` begins with a zero-padded "YYYY-MM-DD", so comparing its first ten characters as
    // strings orders the days. Results shorter than that are skipped. `first` needs its empty test
    // because `min` with "" would always keep "", while `max` against the initial "" needs none.
    std::string first;
    std::string last;
    for (const CommissioningJob::Module& module : job.Modules()) {
        if (module.Last && module.Last->Reported.size() >= 10) {
            const std::string day = module.Last->Reported.substr(0, 10);
            first = first.empty() ? day : std::min(first, day);
            last = std::max(last, day);
        }
    }
    return first.empty() ? "none yet" : first == last ? first : first + " to " + last;
}

// `madeAt` is floored to whole seconds before it is formatted as local time.
std::string Cover(const CommissioningJob& job, double madeAt) {
    return "<section class=\"cover\">\n" + Mark(DayDocument::RunningHeader(job)) +
           "<h1>KALVO commissioning day</h1>\n<table class=\"facts\">\n" +
           Row("Customer", job.Customer()) + Row("Site", job.Site()) +
           Row("Engineer", job.Engineer()) + Row("Reports made", Days(job)) +
           Row("Document made", CheckText::LocalTime(std::floor(madeAt))) + "</table>\n" +
           "<p class=\"summary\">" + MarkupText(JobSummary::Counts(job)) + "</p>\n</section>\n";
}

// What lies between a report's <body> and </body>; empty when the file has none.
std::string ReportBody(const std::filesystem::path& path) {
    // An unopenable or unreadable file gives an empty body, which `Part` turns into a "missing"
    // note.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    if (!file || !(text << file.rdbuf())) {
        return {};
    }
    const std::string html = text.str();
    // Only a bare "<body>" tag matches. The first opening tag and the last closing tag bound the
    // body, and 6 is the length of "<body>".
    const std::size_t open = html.find("<body>");
    const std::size_t close = html.rfind("</body>");
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {};
    }
    return html.substr(open + 6, close - open - 6);
}

// Requires `module.Last`, which `Write` checks first. The header joins the name, the serial and
// the customer with middle dots, leaving out any that are empty.
std::string Part(const CommissioningJob& job, std::size_t m, const std::string& folder) {
    const CommissioningJob::Module& module = job.Modules()[m];
    const std::string header =
        "KALVO commissioning report \u00B7 " + module.Name +
        (module.Last->Serial.empty() ? "" : " \u00B7 " + module.Last->Serial) +
        (job.Customer().empty() ? "" : " \u00B7 " + job.Customer());
    std::string body;
    // Only report names that `JobSummary::Linkable` accepts are opened under `folder`. Any other
    // name falls through to the note below.
    if (JobSummary::Linkable(module.Last->Report)) {
        body = ReportBody(std::filesystem::path(folder) / module.Last->Report);
    }
    // One note covers both a module that has no report name and a report that was not found, could
    // not be read or had no body.
    if (body.empty()) {
        body = "<h1>" + MarkupText(module.Name) + "</h1>\n<p class=\"missing\">" +
               MarkupText(module.Last->Report.empty() ? "No report was written for this module."
                                                      : "The report " + module.Last->Report +
                                                            " is not in " + folder + ".") +
               "</p>\n";
    }
    // The section's id comes from the module's index, through `JobSummary::Anchor`.
    return "<section class=\"part\" id=\"" + JobSummary::Anchor(m) + "\">\n" + Mark(header) + body +
           "</section>\n";
}

std::string Signatures(const CommissioningJob& job) {
    // The engineer's name fills the first signature row; the customer's row is left blank for
    // handwriting.
    return "<section class=\"part\">\n" + Mark(DayDocument::RunningHeader(job)) +
           "<h2>Sign-off</h2>\n<p>" + MarkupText(JobSummary::Counts(job)) +
           "</p>\n<table class=\"signatures\">\n<tr><td>Commissioned by</td><td>" +
           MarkupText(job.Engineer()) +
           "</td><td>Date and signature</td><td></td></tr>\n<tr><td>Accepted for the customer "
           "by</td><td></td><td>Date and signature</td><td></td></tr>\n</table>\n</section>\n";
}

} // namespace

std::string DayDocument::RunningHeader(const CommissioningJob& job) {
    std::string where;
    // The first non-empty value is preceded by " · " and the second by ", ". With only a site
    // "North" this gives "KALVO commissioning day · North"; with neither, the header gets no
    // suffix.
    for (const std::string* value : {&job.Customer(), &job.Site()}) {
        if (!value->empty()) {
            where += (where.empty() ? " \u00B7 " : ", ") + *value;
        }
    }
    return "KALVO commissioning day" + where;
}

std::string DayDocument::Html(const CommissioningJob& job, const std::string& folder,
                              double madeAt) {
    std::ostringstream html;
    // Builds the string by running `Write` into a string stream, so both entry points produce the
    // same text.
    Write(html, job, folder, madeAt);
    return html.str();
}

void DayDocument::Write(std::ostream& out, const CommissioningJob& job, const std::string& folder,
                        double madeAt) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>"
        << MarkupText(RunningHeader(job)) << "</title>\n<style>" << CommissioningReport::Style()
        << kStyle << "</style>\n</head>\n<body>\n"
        << Cover(job, madeAt) << "<section class=\"part\">\n"
        << Mark(RunningHeader(job)) << "<h2>Summary</h2>\n"
        << JobSummary::Table(job, true) << "</section>\n";
    // Modules never commissioned get no part; they appear only in the summary table.
    for (std::size_t m = 0; m < job.Modules().size(); ++m) {
        if (job.Modules()[m].Last) {
            out << Part(job, m, folder);
        }
    }
    out << Signatures(job) << "</body>\n</html>\n";
}

} // namespace kalvo
