#pragma once

#include "checks/check_result.h"
#include "checks/check_settings.h"
#include "checks/meter_reading.h"
#include "checks/reading_history.h"
#include "checks/run_checks.h"

#include <optional>
#include <string>
#include <vector>

namespace kalvo {

// Every check of a module over one run: those of each reading, judged as it comes, and those
// of the run.
class ModuleChecks {
public:
    explicit ModuleChecks(CheckSettings settings);
    ModuleChecks(const ModuleChecks&) = delete;
    ModuleChecks& operator=(const ModuleChecks&) = delete;

    // Both blocks of a cycle, read: judged, and the run's results with it.
    std::vector<CheckResult> Add(const MeterReading& reading);
    // Reads failed between two readings.
    void Break();
    std::vector<CheckResult> Results() const;
    const CheckSettings& Settings() const { return fSettings; }

private:
    std::vector<CheckResult> OfReading(const MeterReading& reading) const;
    std::vector<CheckResult> OfRun(std::vector<CheckResult> reading) const;
    void HoldWhileWatching(std::vector<CheckResult>& results) const;
    static void FollowFromFrozenData(std::vector<CheckResult>& results);

    CheckSettings fSettings;
    std::optional<MeterReading> fNewest;
    ReadingHistory fHistory;
    RunChecks fRun;
};

} // namespace kalvo
