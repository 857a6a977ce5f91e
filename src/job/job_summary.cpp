#include "job/job_summary.h"

#include "checks/check_info.h"
#include "registers/csv_text.h"
#include "registers/markup_text.h"

#include <array>

namespace kalvo {

namespace {

constexpr std::array<const char*, 9> kHeaders = {"Module",        "Tag",     "Connection",
                                                 "Serial number", "Verdict", "Failed checks",
                                                 "Warned checks", "Report",  "Reported"};

constexpr std::string_view kStyle = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #bbb; padding: 1pt 4pt; text-align: left; vertical-align: top; }
th { background: #eee; }
.not-accepted { background: #f8d0d0; }
.incomplete { background: #fbe8b0; }
.accepted { background: #d8f0d8; }
)";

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

std::array<std::string, kHeaders.size()> Cells(const CommissioningJob::Module& module) {
    const auto& last = module.Last;
    return {module.Name,
            module.Tag,
            module.Connection.Text(),
            last ? last->Serial : "",
            last ? std::string(Acceptance::Text(last->Verdict)) : "Not yet commissioned",
            last ? Titles(last->Failed) : "",
            last ? Titles(last->Warned) : "",
            last ? last->Report : "",
            last ? last->Reported : ""};
}

std::string Row(const CommissioningJob::Module& module) {
    const auto cells = Cells(module);
    std::string row = "<tr>";
    for (std::size_t c = 0; c < cells.size(); ++c) {
        if (c == 4 && module.Last) {
            row += "<td class=\"" + std::string(Acceptance::Key(module.Last->Verdict)) + "\">" +
                   MarkupText(cells[c]) + "</td>";
        } else if (c == 7 && !cells[c].empty()) {
            row += "<td><a href=\"" + MarkupText(cells[c]) + "\">" + MarkupText(cells[c]) +
                   "</a></td>";
        } else {
            row += "<td>" + MarkupText(cells[c]) + "</td>";
        }
    }
    return row + "</tr>\n";
}

} // namespace

std::string JobSummary::Counts(const CommissioningJob& job) {
    std::array<std::size_t, 3> counts{};
    std::size_t open = 0;
    for (const CommissioningJob::Module& module : job.Modules()) {
        ++(module.Last ? counts[static_cast<std::size_t>(module.Last->Verdict)] : open);
    }
    const std::size_t total = job.Modules().size();
    std::string text = std::to_string(total) + (total == 1 ? " module: " : " modules: ") +
                       std::to_string(counts[0]) + " accepted, " + std::to_string(counts[1]) +
                       " not accepted, " + std::to_string(counts[2]) + " incomplete";
    return open == 0 ? text : text + ", " + std::to_string(open) + " not yet commissioned";
}

std::string JobSummary::Html(const CommissioningJob& job) {
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>KALVO commissioning summary</title>\n<style>" +
                       std::string(kStyle) +
                       "</style>\n</head>\n<body>\n<h1>KALVO commissioning summary</h1>\n<p>" +
                       MarkupText(Counts(job)) + "</p>\n<table class=\"facts\">\n";
    for (const auto& [name, value] :
         {std::pair{"Customer", &job.Customer()}, std::pair{"Site", &job.Site()},
          std::pair{"Engineer", &job.Engineer()}}) {
        html += "<tr><th>" + std::string(name) + "</th><td>" + MarkupText(*value) + "</td></tr>\n";
    }
    html += "</table>\n<table class=\"modules\">\n<thead><tr>";
    for (const char* header : kHeaders) {
        html += "<th>" + std::string(header) + "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const CommissioningJob::Module& module : job.Modules()) {
        html += Row(module);
    }
    return html + "</tbody>\n</table>\n</body>\n</html>\n";
}

std::string JobSummary::Csv(const CommissioningJob& job) {
    std::string csv = CsvLine(std::vector<std::string>(kHeaders.begin(), kHeaders.end()));
    for (const CommissioningJob::Module& module : job.Modules()) {
        const auto cells = Cells(module);
        csv += CsvLine(std::vector<std::string>(cells.begin(), cells.end()));
    }
    return csv;
}

} // namespace kalvo
