#pragma once

#include "job/commissioning_job.h"

#include <string>

namespace kalvo {

// The day's summary of a job: a row per module with its serial number, verdict, the checks
// that failed and warned, and its report; made from the job alone, so that it can be written
// again after every module and after a restart.
class JobSummary {
public:
    // A self-contained HTML page; each report linked by its file name beside it.
    static std::string Html(const CommissioningJob& job);
    static std::string Csv(const CommissioningJob& job);
    // "20 modules: 17 accepted, 2 not accepted, 1 incomplete".
    static std::string Counts(const CommissioningJob& job);
};

} // namespace kalvo
