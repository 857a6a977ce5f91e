#pragma once

#include "job/commissioning_job.h"

#include <string>
#include <string_view>
#include <vector>

namespace kalvo {

// The day's summary of a job: a row per module with its serial number, verdict and its reason,
// the checks that failed and warned, its report and the earlier ones, and the modules that read
// the same serial number; made from the job alone, so that it can be written again after every
// module and after a restart. Safe to open: HTML escaped, links only to plain file names beside
// it (URL-encoded), CSV cells that a spreadsheet would run as formulas written as text.
class JobSummary {
public:
    // A self-contained HTML page; each report linked by its file name beside it.
    static std::string Html(const CommissioningJob& job);
    static std::string Csv(const CommissioningJob& job);
    // "20 modules: 17 accepted, 2 not accepted, 1 incomplete".
    static std::string Counts(const CommissioningJob& job);
    // The parts of the page, for a document that holds the summary.
    static std::string Style();
    static std::string Facts(const CommissioningJob& job);
    // `inDocument`: each module's latest report linked as the part of the same document
    // whose id is Anchor(module), not as a file beside it.
    static std::string Table(const CommissioningJob& job, bool inDocument);
    static std::string Anchor(std::size_t module);
    // Whether a report named in the job is a plain file name beside it (no path, no scheme).
    static bool Linkable(const std::string& report);
    // For each module, the names of the other modules that read its serial number.
    static std::vector<std::string> SameSerial(const CommissioningJob& job);
    // A file name beside the page as a link's relative URL.
    static std::string Href(std::string_view file);
};

} // namespace kalvo
