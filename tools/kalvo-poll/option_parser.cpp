/*
 * Turns kalvo-poll's argument list into PollOptions in two passes. Parse first walks every
 * argument, storing each option's value and refusing unknown ones, and then settles what kind of
 * run it is. Help and version end there. A job (--job/--out) or a recording (--replay) is then
 * checked against the raw arguments by CheckJob or CheckReplay, which each allow only their own
 * options. Otherwise the --rtu devices and the targets file become targets, and either
 * CheckFleet's rules apply or the one module's connection is copied into the plain fields; every
 * refusal is a UsageError carrying the message the user sees.
 */
#include "option_parser.h"

#include "checks/check_setting_field.h"

#include <charconv>
#include <filesystem>

namespace kalvo::poll {

namespace {

// Splits ADDRESS:PORT at the last colon, so the colons of an IPv6 address stay with the address.
// For "[::1]:9850" the colon is at 5, the address "[::1]" is unbracketed to "::1", and the port is
// 9850. Unbracketed, "::1:9850" leaves "::1" with a colon in it, which is refused rather than
// split at a guessed place.
void ParseListen(const std::string& text, PollOptions& options) {
    const std::size_t colon = text.rfind(':');
    // No colon at all, or one at the very start (":9850"), leaves no address to listen on.
    if (colon == std::string::npos || colon == 0) {
        throw UsageError("--metrics-listen takes ADDRESS:PORT, not '" + text + "'");
    }
    std::string address = text.substr(0, colon);
    // The brackets are only stripped when something stands between them, hence the size above 2.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    } else if (address.find(':') != std::string::npos) {
        throw UsageError("--metrics-listen takes an IPv6 address in brackets ([::1]:9850), not '" +
                         text + "'");
    }
    options.MetricsAddress = address;
    // Port 0 is accepted; the usage text says it asks for any free port. Number's range keeps the
    // cast to int32 exact.
    options.MetricsPort = static_cast<std::int32_t>(
        UsageError::Number(text.substr(colon + 1), "--metrics-listen PORT", 0, 65535));
}

// What a fleet has no place for: the outputs of one module's run.
void CheckFleet(const PollOptions& options) {
    // The check for a port given at two speeds runs first, then the one for a module, name or file
    // name given twice.
    PollTarget::CheckLines(options.Targets);
    PollTarget::CheckUnique(options.Targets);
    // The format and the CSV folder print or write one module's tables and have no per-module
    // form, so a fleet refuses either.
    if (options.Format != OutputFormat::None || !options.CsvDir.empty()) {
        throw UsageError("--format and --csv-dir take one module");
    }
    // With several modules each of these options names a folder holding one file per module. An
    // unset path is skipped, and one that is not an existing directory (a plain file, or nothing
    // yet) is refused.
    for (const auto& [option, path] :
         {std::pair{"--record", &options.RecordPath}, std::pair{"--report", &options.ReportPath},
          std::pair{"--junit", &options.JUnitPath}}) {
        if (!path->empty() && !std::filesystem::is_directory(*path)) {
            throw UsageError(std::string(option) +
                             " takes a folder when several modules are polled (a file for "
                             "each), not '" +
                             *path + "'");
        }
    }
}

// A job says which modules, how long and how they are judged; the command line only how to
// talk to them.
void CheckJob(const std::vector<std::string>& arguments, PollOptions& options) {
    // Either option alone brings Parse here, so both must be present: "--job site.ini" without
    // --out fails.
    if (options.JobPath.empty() || options.OutPath.empty()) {
        throw UsageError("--job FILE and --out DIR go together");
    }
    if (options.All && !options.Again.empty()) {
        throw UsageError("--all commissions every module again: --again is not needed beside it");
    }
    // Rescans the raw arguments rather than the parsed options, so an option is refused even when
    // its value equals the default. Each allowed option takes one value, which ++i steps over; the
    // main loop has already made sure that value exists. --all, the one flag, passes, and anything
    // else fails: "--job j.ini --out r --tcp h" fails on "--tcp".
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--job" || option == "--out" || option == "--interval" ||
            option == "--timeout" || option == "--again") {
            ++i;
        } else if (option != "--all") {
            throw UsageError(option + " has no place beside --job: the job file says which " +
                             "modules, how long and how they are judged");
        }
    }
    // A job is always judged, so Check is set here without --check being needed or allowed.
    options.Check = true;
}

// A recording is judged as it was read: only how it is judged and what is written of it
// go beside it.
void CheckReplay(const std::vector<std::string>& arguments, PollOptions& options) {
    // Same rescan as CheckJob: the listed options take one value each and are stepped over, and
    // --check and --strict are flags. Any other option, such as --tcp or --run, is refused; a
    // repeated --tolerance passes each time.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--replay" || option == "--junit" || option == "--report" ||
            option == "--format" || option == "--tolerance" || option == "--wiring" ||
            option == "--generation" || option == "--max-rows" || option == "--max-size") {
            ++i;
        } else if (option != "--check" && option != "--strict") {
            throw UsageError(option + " has no place beside --replay: the recording holds the " +
                             "reads, and is judged as it was read");
        }
    }
    // A replay always judges the recording, so Check is on whether or not --check was given.
    options.Check = true;
}

// Only these exact lowercase words match; "JSON" or "Table" are refused.
OutputFormat ParseFormat(const std::string& text) {
    if (text == "table") {
        return OutputFormat::Table;
    }
    if (text == "csv") {
        return OutputFormat::Csv;
    }
    if (text == "json") {
        return OutputFormat::Json;
    }
    throw UsageError("--format takes table, csv or json, not '" + text + "'");
}

// "--tolerance NAME=VALUE": the check settings a run is judged by.
void ParseTolerance(const std::string& text, CheckSettings& settings) {
    // With no '=', equals is npos and name becomes the whole text. So "voltage" alone may find its
    // field, yet still fails on the missing '=' below.
    const std::size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    const CheckSettingField* field = CheckSettingField::Find(name);
    if (field == nullptr || equals == std::string::npos) {
        // The message lists every key of CheckSettingField::All joined by ", ", so a wrong name is
        // answered with the valid ones.
        std::string names;
        for (const CheckSettingField& known : CheckSettingField::All()) {
            names += (names.empty() ? "" : ", ") + std::string(known.Key);
        }
        throw UsageError("--tolerance takes NAME=VALUE with NAME one of " + names + "; not '" +
                         text + "'");
    }
    const std::string number = text.substr(equals + 1);
    double value = 0;
    // std::from_chars reads a double independently of the locale. It must consume the whole text,
    // so "2.5%" stops at '%' and is refused.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // !(value >= 0) refuses negatives and also NaN, since any comparison with NaN is false.
    // "voltage=nan" parses but fails here, while "voltage=0" passes.
    if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
        !(value >= 0)) {
        throw UsageError("--tolerance " + name + " takes a number from 0 up, not '" + number + "'");
    }
    // Field is a pointer to a member of CheckSettings, so one table both names the setting and
    // says where its value goes. A later --tolerance with the same name overwrites an earlier one.
    settings.*field->Field = value;
}

} // namespace

PollOptions OptionParser::Parse(const std::vector<std::string>& arguments) {
    PollOptions options;
    // The RTU address list defaults to "1". It is applied only after the loop, so --address may
    // come before or after --rtu, and one list holds for every device.
    std::string addresses = "1";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // [&] captures i by reference, so UsageError::Value works on the loop's own index when
        // fetching the option's value.
        auto value = [&]() -> const std::string& { return UsageError::Value(arguments, i); };
        // Help and version only set flags, and the loop still runs to the end. An unknown option
        // after --help is therefore still a usage error.
        if (option == "--help" || option == "-h") {
            options.Help = true;
        } else if (option == "--version" || option == "-v") {
            options.Version = true;
        } else if (option == "--tcp") {
            const std::string where = value();
            options.Targets.push_back(PollTarget::Tcp(where, "--tcp"));
            options.Targets.back().Given = "--tcp " + where;
        } else if (option == "--targets") {
            options.TargetsPath = value();
        } else if (option == "--metrics-listen") {
            ParseListen(value(), options);
        } else if (option == "--rtu") {
            // Devices are only collected here. Their targets are made after the loop with the
            // final --baud and --address.
            options.SerialDevices.push_back(value());
        } else if (option == "--baud") {
            // The last --baud given holds for every --rtu device.
            options.Baud = PollTarget::ParseBaud(value(), "--baud");
        } else if (option == "--address") {
            addresses = value();
        } else if (option == "--step") {
            // Two cycles, one per register block, matching the usage's "read both register blocks
            // once".
            options.Cycles = 2;
        } else if (option == "--run") {
            // The range 1 to 4294967295 is exactly uint32's positive span, so the cast cannot
            // truncate. CyclesGiven records that --run was explicit, which --step does not set.
            options.Cycles =
                static_cast<std::uint32_t>(UsageError::Number(value(), "--run", 1, 4294967295LL));
            options.CyclesGiven = true;
        } else if (option == "--interval") {
            // From 0 to one hour in milliseconds; 0 is allowed.
            options.IntervalMs =
                static_cast<std::int32_t>(UsageError::Number(value(), "--interval", 0, 3600000));
        } else if (option == "--timeout") {
            // From 1 ms to ten minutes; 0 is refused.
            options.TimeoutMs =
                static_cast<std::uint32_t>(UsageError::Number(value(), "--timeout", 1, 600000));
        } else if (option == "--format") {
            options.Format = ParseFormat(value());
        } else if (option == "--csv-dir") {
            options.CsvDir = value();
        } else if (option == "--record") {
            options.RecordPath = value();
            // An empty name is refused now; with several modules CheckFleet later also requires
            // the path to be a folder.
            if (options.RecordPath.empty()) {
                throw UsageError("--record needs a file name");
            }
        } else if (option == "--record-split") {
            options.RecordSplit = value();
            // Only "hour" or "day" match exactly. That --record goes with it is checked after the
            // loop, because --record may come later.
            if (options.RecordSplit != "hour" && options.RecordSplit != "day") {
                throw UsageError("--record-split takes hour or day, not '" + options.RecordSplit +
                                 "'");
            }
        } else if (option == "--check") {
            options.Check = true;
        } else if (option == "--junit") {
            // --junit, --report and --strict each imply --check, so none of them needs it beside
            // it.
            options.JUnitPath = value();
            options.Check = true;
        } else if (option == "--report") {
            options.ReportPath = value();
            if (options.ReportPath.empty()) {
                throw UsageError("--report needs a file name");
            }
            options.Check = true;
        } else if (option == "--tolerance") {
            // Each --tolerance sets one field of options.Tolerances, the settings the checks are
            // judged by.
            ParseTolerance(value(), options.Tolerances);
        } else if (option == "--strict") {
            options.Strict = true;
            options.Check = true;
        } else if (option == "--wiring") {
            // Wiring and generation are kept in the same check settings, since they change how a
            // run is judged.
            options.Tolerances.SiteWiring = PollTarget::ParseWiring(value(), option);
        } else if (option == "--generation") {
            options.Tolerances.SiteGeneration = PollTarget::ParseGeneration(value(), option);
        } else if (option == "--reset-statistics") {
            options.ResetStatistics = true;
        } else if (option == "--job") {
            options.JobPath = value();
        } else if (option == "--out") {
            options.OutPath = value();
        } else if (option == "--again") {
            // --again may be repeated, collecting one module name each time.
            options.Again.push_back(value());
        } else if (option == "--all") {
            options.All = true;
        } else if (option == "--replay") {
            options.ReplayPath = value();
        } else if (option == "--max-rows") {
            options.ReplayLimits.Rows =
                static_cast<std::size_t>(UsageError::Number(value(), option, 1, 100'000'000));
        } else if (option == "--max-size") {
            // Given in megabytes and kept in bytes: 512 becomes 512 * 1024 * 1024 = 536870912. The
            // cast to uint64 comes before the multiplication, so the largest value, 1000000, gives
            // about 1.05e12 bytes without overflow.
            options.ReplayLimits.Bytes =
                static_cast<std::uint64_t>(UsageError::Number(value(), option, 1, 1'000'000)) *
                1024 * 1024;
        } else {
            // Anything else is refused, a bare word without a leading dash included.
            throw UsageError("unknown option '" + option + "'");
        }
    }
    // Help and version return before any cross-option check, so "--help --job x" prints help
    // instead of failing.
    if (options.Help || options.Version) {
        return options;
    }
    // Either --job or --out selects a job, and CheckJob then demands both. Since the job is
    // checked first, a --replay beside it is refused by CheckJob's scan.
    if (!options.JobPath.empty() || !options.OutPath.empty()) {
        CheckJob(arguments, options);
        return options;
    }
    // A replay skips target expansion entirely; CheckReplay refuses --tcp, --rtu and --targets
    // beside it.
    if (!options.ReplayPath.empty()) {
        CheckReplay(arguments, options);
        return options;
    }
    // --baud and --address hold for every --rtu; lines that differ go in a targets file.
    for (const std::string& device : options.SerialDevices) {
        // Each device expands into one target per listed address: "--rtu ttyUSB0 --address 1,2"
        // gives two targets.
        std::vector<PollTarget> line =
            PollTarget::Rtu(device, options.Baud, addresses, "--address");
        for (PollTarget& target : line) {
            // Every address on the device is marked with the device, so a usage error can say
            // where it came from.
            target.Given = "--rtu " + device;
        }
        // Targets keep this order: --tcp ones in command-line order, then each serial device's,
        // then the targets file's.
        options.Targets.insert(options.Targets.end(), line.begin(), line.end());
    }
    if (!options.TargetsPath.empty()) {
        const std::vector<PollTarget> listed = PollTarget::ReadFile(options.TargetsPath);
        // An empty targets file is refused unless MetricsPort is 0 or more, as --metrics-listen
        // sets it; then modules can be read on request instead.
        if (listed.empty() && options.MetricsPort < 0) {
            throw UsageError("the targets file " + options.TargetsPath + " names no modules");
        }
        options.Targets.insert(options.Targets.end(), listed.begin(), listed.end());
    }
    // Checked only now, because --record may come after --record-split.
    if (!options.RecordSplit.empty() && options.RecordPath.empty()) {
        throw UsageError("--record-split needs --record FILE");
    }
    // Once several modules are in play, the fleet's rules decide and the single-module fields
    // below are left unset.
    if (options.Fleet()) {
        CheckFleet(options);
        return options;
    }
    // No --tcp, no --rtu and no listed module leaves nothing to poll.
    if (options.Targets.empty()) {
        throw UsageError("say where the module is: --tcp HOST[:PORT] or --rtu DEVICE");
    }
    // The first target's connection is copied into the fields a single-module run reads.
    const PollTarget& module = options.Targets.front();
    options.Host = module.Host;
    options.Port = module.Port;
    options.SerialDevice = module.Device;
    options.Address = module.Address;
    return options;
}

// The text is a raw string literal, printed exactly as laid out. Its option names must match those
// Parse accepts, so the two change together.
std::string OptionParser::Usage() {
    return R"(Usage: kalvo-poll (--tcp HOST[:PORT] | --rtu DEVICE [--baud RATE] [--address N])
                  [--step | --run N] [--interval MS] [--timeout MS]
                  [--format table|csv|json] [--csv-dir DIR] [--reset-statistics]
                  [--record FILE [--record-split hour|day]]
                  [--check [--junit FILE] [--tolerance NAME=VALUE]... [--strict]]
                  [--wiring 3p4w|3p3w|1p] [--generation none|expected]
                  [--report FILE.html]
       kalvo-poll [--tcp HOST[:PORT]]... [--rtu DEVICE]... [--baud RATE]
                  [--address N[,N...]] [--targets FILE] [--run N] [--interval MS]
                  [--timeout MS] [--tolerance NAME=VALUE]...
                  [--wiring 3p4w|3p3w|1p] [--generation none|expected]
                  [--record DIR [--record-split hour|day]]
                  [--check] [--junit DIR] [--report DIR] [--strict]
                  [--metrics-listen ADDRESS:PORT]
       kalvo-poll --metrics-listen ADDRESS:PORT [--timeout MS] [--tolerance NAME=VALUE]...
       kalvo-poll --job FILE --out DIR [--again NAME]... [--all] [--interval MS]
                  [--timeout MS]
       kalvo-poll --replay FILE [--check] [--tolerance NAME=VALUE]... [--strict]
                  [--wiring 3p4w|3p3w|1p] [--generation none|expected]
                  [--junit FILE] [--report FILE.html] [--format table|csv|json]
                  [--max-rows N] [--max-size MB]
       kalvo-poll -h | --help | -v | --version

Reads the KALVO module's register map over Modbus/TCP or Modbus RTU and prints it
decoded.

  --tcp HOST[:PORT]    the module on the network (port 502 when not given)
  --rtu DEVICE         the module on a serial port: ttyUSB0, /dev/ttyS1, or a link
                       to a pseudo-terminal; 8 data bits, no parity, 1 stop bit
  --baud RATE          2400, 4800, 9600 (default) or 19200
  --address N[,N...]   the module's server address, 1 to 247 (default 1); several:
                       the modules at these addresses on the --rtu line
  --step               read both register blocks once (the default)
  --run N              read N blocks, alternating between the two
  --interval MS        pause after every read, in milliseconds (default 1000)
  --timeout MS         longest wait for a TCP reply, in milliseconds (default 15000)
  --format FORMAT      print the four tables: table, csv, or json (raw registers
                       and decoded values)
  --csv-dir DIR        write the four tables as DIR/KALVO_<serial>_<tab>.csv,
                       exactly as the client's export does
  --reset-statistics   clear the communication statistics before the first read
  --record FILE        write every successful read to FILE as one CSV row: local
                       time (ISO 8601), the block read, one column per quantity of
                       the map (the other block's left empty); flushed row by row
  --record-split hour|day
                       one file per hour or day instead, named FILE's name plus
                       the time of its first row
  --check              judge the module's data: the checks of every reading (a
                       Step's one; over a --run a check failed in any reading is
                       failed, with how many and when) and those of the run; their
                       table follows the register tables in the chosen format
  --junit FILE         also write the checks as a JUnit XML report (implies --check):
                       a test case per check, in the class kalvo.SERIAL
  --strict             a warning fails as a failed check does: exit status 3 and a
                       failure in the JUnit report (implies --check)
  --tolerance NAME=VALUE
                       a check setting: nominal-voltage (V), nominal-frequency (Hz),
                       clock (s), frequency (%), voltage (%), angle (degrees),
                       loaded-current (A), power (% of S), power-floor (kW),
                       power-factor, energy (%), drift (s/day), frozen (s),
                       current-balance (%), unbalance (%), voltage-thd (%),
                       voltage-thd-failed (%)
  --wiring WIRING      how the meter is connected: 3p4w (three-phase, four-wire),
                       3p3w (three-wire, L2 the reference) or 1p (single-phase on
                       L1); undeclared (the default), one live phase only warns
  --generation none|expected
                       whether the site generates: with none a phase that exports
                       fails as a reversed current transformer; undeclared (the
                       default) or expected, a phase against the others warns
  --report FILE        after the run, write the commissioning report to FILE: one
                       HTML document with the module, the connection, the
                       settings, the checks (implied), the phasor diagram, trends
                       of the phase voltages and currents, the total active power
                       and the frequency, the communication statistics, the failed
                       reads and the four tables
  --targets FILE       poll every module FILE names, one line each: tcp HOST[:PORT]
                       [NAME], or the modules on a serial line: rtu DEVICE BAUD
                       ADDRESS[,ADDRESS...] [NAME[,NAME...]]; either followed by
                       wiring=WIRING and generation=... for its modules; lines
                       starting with # are comments
  --metrics-listen ADDRESS:PORT
                       serve the modules' data and checks for Prometheus at
                       http://ADDRESS:PORT/metrics (port 0: any free one, named
                       on standard error; an IPv6 address in brackets, [::1]:9850);
                       /probe?target=HOST[:PORT][&address=UNIT] reads one module
                       when Prometheus asks (then no modules need be given);
                       /-/healthy answers a supervisor
  --job FILE           commission every module of the job FILE (an INI file: a
                       [job] section with customer, site, engineer, duration in
                       seconds and check settings; a [module NAME] section per
                       module with connection=tcp HOST[:PORT] or rtu DEVICE BAUD
                       ADDRESS, tag, wiring, generation, ct-ratio, vt-ratio,
                       firmware, notes and its own check settings): each module is
                       read and judged for the job's duration, those on the network
                       side by side, those on a serial line one after the other;
                       a module that has not answered once in the job's unreachable
                       seconds (default 10) is given up as incomplete. Modules with a
                       verdict in the job file are left as they are
  --again NAME         commission the module NAME of the job again although it has
                       a verdict (given once per module)
  --all                commission every module of the job, with a verdict or not
  --out DIR            where --job writes each module's report (DIR/NAME.html, or
                       DIR/NAME (2).html... when that file is there: none is
                       replaced), the day's summary (DIR/summary.html,
                       DIR/summary.csv) and the day as one document
                       (DIR/summary-document.html); the job file itself is left
                       as it is
  --replay FILE        judge a recording (--record's file) afterwards: its rows go
                       through the checks at their recorded times, with the check
                       settings given here, as a live run of those reads is judged
                       (implies --check); the tables show the last image. A row that
                       is no reading, or whose time goes back, is skipped and named
                       by its line
  --max-rows N         read a --replay recording to N rows (default 500000: a day
                       at a 200 ms interval is 432000)
  --max-size MB        read a --replay recording to MB megabytes (default 512: a
                       day at 200 ms is about 350); a longer line than 64 KiB is
                       skipped
  -v, --version        the program's name and version
  -h, --help           this text

Log lines go to standard error, tables to standard output, the statistics to
standard error at the end.
Several modules (--tcp or --rtu given more than once, several addresses,
--targets or --metrics-listen) are polled at once, both blocks every interval,
with their checks, until SIGINT or SIGTERM, or for the reads --run asks for:
each module on the network on its own connection; the modules on a serial line in
turn, one request on the line at a time, the lines side by side (--baud and
--address hold for every --rtu; lines that differ go in a targets file). A failed
read is logged with its module's address, and the statistics of each module
follow at the end. --record, --report and --junit then name folders: each module
has a file of its own in each, named after its name in the targets file or its
address (NAME.csv, NAME.html, NAME.xml); a module given twice, or two modules with
one name or one file name, is a usage error.
Exit status: 0 when every read succeeded (and, with --check, no check failed;
warnings and waiting checks do not count), 1 when any read failed or a recording
stopped, 2 on a usage error, 3 when a check failed (or warned, with --strict);
polling several modules, 0 once stopped or done, 1 when a recording stopped, 3
when --run N with --check (or --junit or --report) ended and a check failed (or
warned, with --strict) on any module; a job, 0 when every module was accepted, 3
when any was not (a check failed: not accepted; not read, not judged or stopped
before its time: incomplete), 1 when its reports could not be written.
)";
}

} // namespace kalvo::poll
