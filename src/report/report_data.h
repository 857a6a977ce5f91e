#pragma once

#include "checks/acceptance.h"
#include "checks/check_result.h"
#include "registers/comm_statistics_record.h"
#include "registers/modbus_registers.h"
#include "trend/trend_series.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvo {

// Everything a commissioning report shows of one run, gathered by the window or kalvo-poll.
struct ReportData {
    struct Trend {
        std::string Name; // "32.7.0 L1 voltage"
        std::string Unit;
        TrendSeries Series; // a NaN value marks a read that failed
    };
    struct Event {
        double Time = 0; // seconds since the epoch
        std::string Text;
    };

    // The job's facts and the module's (customer, site, engineer, tag, ratios, notes), in the
    // order shown; empty for a run outside a job.
    std::vector<std::pair<std::string, std::string>> Commissioning;
    // When the run ended before the time its job gives it; none when it ran its course or had
    // no set time.
    std::optional<Acceptance::Cut> CutShort;
    // The module's serial number as its session read it; empty before.
    std::string Serial;
    // Readings of both blocks the run took.
    std::size_t Readings = 0;
    // When the clock's block was first read (seconds since the epoch), and the module's clock
    // then: none when it was never read, or when the module's date and time were not valid.
    std::optional<double> ComputerClock;
    std::optional<double> ModuleClock;
    std::string Connection; // "Modbus/TCP 192.168.1.20:502"
    std::string Version;
    std::string Host;
    std::string User;
    double Started = 0;
    double Ended = 0;
    // Name and value of each setting in force, in the order shown.
    std::vector<std::pair<std::string, std::string>> Settings;
    std::vector<CheckResult> Checks;
    std::vector<Trend> Trends;
    CommStatisticsRecord Statistics;
    std::vector<Event> Failures;
    // The newest image, and whether any block of it was read.
    ModbusRegisters Image;
    bool AnyBlockRead = false;
    std::string DecimalSeparator = ".";
};

} // namespace kalvo
