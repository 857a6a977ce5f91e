/*
 * Turns the poller options and one module's target into a session plan, and turns a finished
 * session into console output, a JUnit file and an HTML commissioning report. Plan builds what the
 * session is begun with; Print, WriteJUnit and WriteReport each read the session on their own
 * afterwards, and the files are written whole through WriteFileWhole.
 */
#include "poller/module_outputs.h"

#include "checks/check_report.h"
#include "poller/poll_report.h"
#include "registers/quantity_info.h"
#include "registers/whole_file.h"
#include "report/commissioning_report.h"
#include "report/report_facts.h"

#include <chrono>
#include <kalvo_version.h>
#include <ostream>

namespace kalvo::poll {

// Trends are kept only for a report: a long headless run need not hold them.
SessionPlan ModuleOutputs::Plan(const PollOptions& options, const PollTarget& target) {
    SessionPlan plan;
    // The target's own tolerances replace the options' entirely; after that, its site wiring and
    // generation, when given, override those of whichever settings were chosen.
    CheckSettings settings = target.Checks.value_or(options.Tolerances);
    settings.SiteWiring = target.SiteWiring.value_or(settings.SiteWiring);
    settings.SiteGeneration = target.SiteGeneration.value_or(settings.SiteGeneration);
    // Checks are planned only with the check option, but the settings are computed either way
    // because the report facts below record them.
    if (options.Check) {
        plan.Checks = settings;
    }
    if (!options.ReportPath.empty()) {
        plan.Trends.assign(kDefaultTrendQuantities.begin(), kDefaultTrendQuantities.end());
    }
    plan.Connection = target.Serial()
                          ? ReportFacts::RtuConnection(target.Device, target.Baud, target.Address)
                          : ReportFacts::TcpConnection(target.Host, target.Port);
    plan.Settings = ReportFacts::Of(
        options.IntervalMs,
        target.Serial() ? std::nullopt : std::optional<std::int64_t>(options.TimeoutMs), settings);
    return plan;
}

// The checks follow the tables in their format; alone, they print as a table.
void ModuleOutputs::Print(const PollOptions& options, const ModuleSession& session,
                          const CommStatisticsRecord& statistics,
                          const std::string& decimalSeparator, std::ostream& out,
                          std::ostream& log) {
    const PollReport report(session.Image(), session.AnyBlockRead(), decimalSeparator);
    const std::vector<CheckResult> checks = session.Checks();
    switch (options.Format) {
    case OutputFormat::Table:
        report.WriteTable(out);
        if (options.Check) {
            out << '\n' << CheckReport::Table(checks);
        }
        break;
    case OutputFormat::Csv:
        report.WriteCsv(out);
        if (options.Check) {
            // CSV output uses CRLF line ends, so the gap before the checks uses them too.
            out << "\r\n" << CheckReport::Csv(checks);
        }
        break;
    case OutputFormat::Json: {
        // Without the check option this string stays empty when handed to WriteJson.
        std::string json = options.Check ? CheckReport::Json(checks) : std::string();
        // Trailing newlines are removed before the checks text goes into the JSON report.
        while (!json.empty() && json.back() == '\n') {
            json.pop_back();
        }
        report.WriteJson(out, statistics, json);
        break;
    }
    case OutputFormat::None:
        out << (options.Check ? CheckReport::Table(checks) : std::string());
        break;
    }
    // The CSV files are written whatever the chosen format is, and each saved path is logged.
    if (!options.CsvDir.empty()) {
        for (const std::string& path : report.WriteCsvFiles(options.CsvDir)) {
            log << "Saved " << path << '\n';
        }
    }
    // Statistics go to the log, not to `out`, so `out` carries only the tables and checks.
    PollReport::WriteStatistics(log, statistics);
}

std::string ModuleOutputs::SuiteName(const ModuleSession& session) {
    const std::string serial = session.SerialNumber();
    return "KALVO " + (serial.empty() ? std::string("module") : serial);
}

// Each module its own class: a CI server that gathers the files of many keeps them apart.
void ModuleOutputs::WriteJUnit(const ModuleSession& session, const std::string& path,
                               double seconds, bool strict) {
    const std::string serial = session.SerialNumber();
    // The suite is named "KALVO 12345678" and the class "kalvo.12345678"; both fall back to
    // "module" when no serial number has been read. `strict` is passed through to
    // CheckReport::JUnit unchanged.
    WriteFileWhole(path,
                   CheckReport::JUnit(session.Checks(), SuiteName(session),
                                      "kalvo." + (serial.empty() ? std::string("module") : serial),
                                      seconds, strict));
}

void ModuleOutputs::WriteReport(const ModuleSession& session, const std::string& path,
                                const std::string& decimalSeparator, const PollTarget& target,
                                std::optional<Acceptance::Cut> cutShort) {
    ReportData data;
    session.FillReport(data);
    // The commissioning data and the cut reason come from the target and the caller, not from the
    // session. They are assigned after FillReport, so they replace whatever it put there.
    data.Commissioning = target.Commissioning;
    data.CutShort = cutShort;
    data.Version = KALVO_VERSION;
    data.Host = ReportFacts::HostName();
    data.User = ReportFacts::UserName();
    data.DecimalSeparator = decimalSeparator;
    // The report's time stamp is wall-clock seconds since the epoch, the same measure NowSeconds
    // gives.
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    WriteFileWhole(path, CommissioningReport::Html(data, now));
}

} // namespace kalvo::poll
