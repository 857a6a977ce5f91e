#pragma once

#include "job/commissioning_job.h"

#include <iosfwd>
#include <string>

namespace kalvo {

// The day as one document for the customer: a cover (customer, site, engineer, the days of the
// reports, the counts), the summary with verdict colours and the reason for each module not
// accepted, then each module's latest report as it was written into `folder`, and a signature
// block at the end. Self-contained HTML; printed, each part starts a page and gives its pages
// their running header (a marker link the page stamper reads), and the stamper numbers the
// pages across the whole document.
class DayDocument {
public:
    // The document's file name, beside the summary.
    static constexpr const char* kFileName = "summary-document";

    // `madeAt`: seconds since the epoch.
    static std::string Html(const CommissioningJob& job, const std::string& folder, double madeAt);
    // The same into `out`, a report at a time: a day of thousands of modules is never held
    // whole.
    static void Write(std::ostream& out, const CommissioningJob& job, const std::string& folder,
                      double madeAt);
    // The header of the cover's pages: "KALVO commissioning day · Customer, Site".
    static std::string RunningHeader(const CommissioningJob& job);
};

} // namespace kalvo
