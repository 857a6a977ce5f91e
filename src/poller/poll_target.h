#pragma once

#include "acquisition/module_connection.h"
#include "checks/check_settings.h"
#include "checks/installation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvo::poll {

// A module to poll, as --tcp, --rtu, a line of a targets file, a job or a probe names it:
// where it is, and what is known of it.
struct PollTarget : ModuleConnection {
    std::string Name;
    // The installation, where the targets file declares it for this module.
    std::optional<Wiring> SiteWiring;
    std::optional<Generation> SiteGeneration;
    // Its own check settings, where a job gives them (else the command line's).
    std::optional<CheckSettings> Checks;
    // A job's facts and the module's, for its report.
    std::vector<std::pair<std::string, std::string>> Commissioning;
    // Where it was given, for a usage error: "--tcp", "targets.txt line 3".
    std::string Given;

    // The stem of its files (recording, report, JUnit): of its name, or of where it is.
    std::string FileName() const;
    // The serial port itself, however it was named: two names of one port are one line.
    std::string Line() const;

    static PollTarget Tcp(const std::string& text, const std::string& what);
    // What /probe?target=HOST[:PORT][&address=UNIT] names: the module itself, asked as the
    // direct unit, unless `unit` (when not null) names a gateway's device.
    static PollTarget Probed(const std::string& where, const char* unit);
    // "--wiring"'s and "--generation"'s values, or a usage error naming `what`.
    static Wiring ParseWiring(const std::string& text, const std::string& what);
    static Generation ParseGeneration(const std::string& text, const std::string& what);
    // The modules at `addresses` ("N[,N...]", 1 to 247) on one line.
    static std::vector<PollTarget> Rtu(const std::string& device, std::int32_t baud,
                                       const std::string& addresses, const std::string& what);
    // 2400, 4800, 9600 or 19200.
    static std::int32_t ParseBaud(const std::string& text, const std::string& what);
    // One module per line, "tcp HOST[:PORT] [NAME]", or the modules on a serial line,
    // "rtu DEVICE BAUD ADDRESS[,ADDRESS...] [NAME[,NAME...]]", each followed by the
    // installation where it is declared ("wiring=1p", "generation=expected"); blank lines
    // and lines starting with # are left out.
    static std::vector<PollTarget> ReadFile(const std::string& path);
    // A usage error when a port is given at two speeds.
    static void CheckLines(const std::vector<PollTarget>& targets);
    // A usage error, naming both places, when a module is given twice, or two modules share a
    // name or the name of their files.
    static void CheckUnique(const std::vector<PollTarget>& targets);
};

} // namespace kalvo::poll
