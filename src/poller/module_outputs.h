#pragma once

#include "checks/acceptance.h"
#include "poller/poll_options.h"
#include "session/module_session.h"
#include "session/session_plan.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace kalvo::poll {

// What kalvo-poll makes of one module's session, for one module or for each of many: the
// plan of its run, and its JUnit file and commissioning report at the end.
class ModuleOutputs {
public:
    static SessionPlan Plan(const PollOptions& options, const PollTarget& target);
    // The tables and checks in the format asked for to `out`, the CSV files asked for and the
    // statistics to `log`.
    static void Print(const PollOptions& options, const ModuleSession& session,
                      const CommStatisticsRecord& statistics, const std::string& decimalSeparator,
                      std::ostream& out, std::ostream& log);
    // "KALVO 12345678", or "KALVO module" before the serial number is read.
    static std::string SuiteName(const ModuleSession& session);
    static void WriteJUnit(const ModuleSession& session, const std::string& path, double seconds,
                           bool strict);
    // `cutShort`: why the run ended before the time its job gives it, or empty.
    static void WriteReport(const ModuleSession& session, const std::string& path,
                            const std::string& decimalSeparator, const PollTarget& target,
                            std::optional<Acceptance::Cut> cutShort = {});
};

} // namespace kalvo::poll
