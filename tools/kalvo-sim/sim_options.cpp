/*
 * Turns command-line arguments into SimOptions: the transport, its RTU addresses, a fixed-image
 * file, the meter model's Settings and a FaultPlan for the replies. Parse walks the arguments
 * once, left to right, matching each against its own options and then against the meter faults in
 * ParseMeterFault; anything unmatched throws UsageError. Options that take a value obtain it
 * through a lambda that reads the arguments at the current index. A repeated option overwrites the
 * earlier one, except that --ct-on and --swap-cts each change entries of the same CtOn array, so
 * their order matters. Numbers are range-checked, and a bad value throws UsageError naming the
 * option and its range.
 */
#include "sim_options.h"

#include "registers/register_map.h"

#include <algorithm>
#include <charconv>
#include <functional>

namespace kalvo::sim {

namespace {

void ParseListen(const std::string& text, SimOptions& options) {
    // rfind splits at the last colon, so an address containing colons keeps them: "::1:1502" gives
    // address "::1" and port 1502.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        throw UsageError("--listen takes ADDRESS:PORT, not '" + text + "'");
    }
    options.Address = text.substr(0, colon);
    // Port 0 is accepted, and the usage text gives it as "picks one".
    options.Port = static_cast<std::uint16_t>(
        UsageError::Number(text.substr(colon + 1), "--listen PORT", 0, 65535));
}

void ParseException(const std::string& text, FaultPlan& plan) {
    // Without a colon, substr(0, npos) passes the whole text as the code and the block is left
    // unchanged.
    const std::size_t colon = text.find(':');
    plan.ExceptionCode =
        static_cast<std::uint8_t>(UsageError::Number(text.substr(0, colon), "--exception", 1, 255));
    if (colon == std::string::npos) {
        return;
    }
    const std::string block = text.substr(colon + 1);
    // "5:a" gives code 5 for block A; any block other than a or b is rejected.
    if (block != "a" && block != "b") {
        throw UsageError("--exception CODE:BLOCK takes block a or b, not '" + block + "'");
    }
    plan.ExceptionBlock = block == "a" ? FaultPlan::Block::A : FaultPlan::Block::B;
}

// "N[,N...]": distinct server addresses, up to the 32 devices a bus segment carries.
std::vector<std::uint8_t> ParseAddresses(const std::string& text) {
    std::vector<std::uint8_t> addresses;
    // Runs while start is at most the size, so the last piece after the final comma is parsed too:
    // "1,2,3" gives 1, 2 and 3. An empty text or a trailing comma hands UsageError::Number an
    // empty piece.
    for (std::size_t start = 0; start <= text.size();) {
        // Without a further comma, the piece runs to the end, and start then passes the size,
        // ending the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const auto address = static_cast<std::uint8_t>(
            UsageError::Number(text.substr(start, comma - start), "--address", 1, 247));
        // Both a repeated address and a 33rd address throw, reporting the whole list.
        if (std::find(addresses.begin(), addresses.end(), address) != addresses.end() ||
            addresses.size() == 32) {
            throw UsageError("--address takes up to 32 different addresses, not '" + text + "'");
        }
        addresses.push_back(address);
        start = comma + 1;
    }
    return addresses;
}

double Decimal(const std::string& text, const std::string& option, double low, double high) {
    double value = 0;
    // from_chars accepts no leading spaces or plus sign; "1e3" is accepted.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "5x" fails; the negated range test also rejects NaN,
    // which fails both comparisons.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        !(value >= low && value <= high)) {
        throw UsageError(option + " takes a number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

int PhaseOf(const std::string& text, const std::string& option) {
    if (text == "L1" || text == "L2" || text == "L3") {
        // "L2" gives index 1; the returned values are the 0 to 2 indices that Settings uses.
        return text[1] - '1';
    }
    throw UsageError(option + " takes L1, L2 or L3, not '" + text + "'");
}

Quantity TotaliserOf(const std::string& obis) {
    // Only the ten totalisers after ActiveEnergyImport are searched, so any other OBIS code
    // throws. The returned quantity is the floating-point one, as PutTotalisers compares it.
    for (int k = 0; k < 10; ++k) {
        const auto quantity = QuantityAfter(Quantity::ActiveEnergyImport, k);
        if (RegisterOf(quantity).OBIS == obis) {
            return quantity;
        }
    }
    throw UsageError("--encoding-error takes a totaliser's OBIS code, 1.8.0 to 10.8.0, not '" +
                     obis + "'");
}

// The faults of the meter's data; false when `option` is none of them.
bool ParseMeterFault(const std::string& option, const std::function<const std::string&()>& value,
                     MeterModel::Settings& meter) {
    // Options with no argument never call value(), so they consume nothing.
    if (option == "--clock-offset") {
        meter.ClockOffsetS = Decimal(value(), option, -1e9, 1e9);
    } else if (option == "--clock-drift") {
        meter.ClockDriftPpm = Decimal(value(), option, -1e6, 1e6);
    } else if (option == "--reverse-sequence") {
        meter.ReverseSequence = true;
    } else if (option == "--reverse-ct") {
        meter.ReverseCt = PhaseOf(value(), option);
    } else if (option == "--missing-phase") {
        meter.MissingPhase = PhaseOf(value(), option);
    } else if (option == "--frequency") {
        meter.FrequencyHz = Decimal(value(), option, 0, 1000);
    } else if (option == "--encoding-error") {
        meter.EncodingError = TotaliserOf(value());
    } else if (option == "--reactive-mismatch") {
        meter.ReactiveMismatch = true;
    } else if (option == "--energy-rate") {
        meter.EnergyRate = Decimal(value(), option, 0, 1000);
    } else if (option == "--frozen") {
        meter.Frozen = true;
    } else if (option == "--lp-mismatch") {
        meter.LpMismatch = true;
    } else if (option == "--ct-on") {
        // "L1:L2": L1's transformer on L2's conductor.
        const std::string text = value();
        // "L1:L2" sets CtOn[0] = 1. Without a colon, the first PhaseOf gets the whole text and the
        // second gets "", which throws.
        const std::size_t colon = text.find(':');
        meter.CtOn[static_cast<std::size_t>(PhaseOf(text.substr(0, colon), option))] =
            PhaseOf(colon == std::string::npos ? "" : text.substr(colon + 1), option);
    } else if (option == "--swap-cts") {
        const std::string text = value();
        // "L1,L2" sets CtOn[0] = 1 and CtOn[1] = 0 regardless of earlier --ct-on settings; "L1,L1"
        // sets CtOn[0] back to 0.
        const std::size_t comma = text.find(',');
        const int a = PhaseOf(text.substr(0, comma), option);
        const int b = PhaseOf(comma == std::string::npos ? "" : text.substr(comma + 1), option);
        meter.CtOn[static_cast<std::size_t>(a)] = b;
        meter.CtOn[static_cast<std::size_t>(b)] = a;
    } else if (option == "--single-phase") {
        meter.SinglePhase = true;
    } else if (option == "--three-wire") {
        meter.ThreeWire = true;
    } else if (option == "--exporting") {
        meter.Exporting = true;
    } else if (option == "--rollover") {
        meter.Rollover = true;
    } else if (option == "--wrong-quadrant") {
        meter.WrongQuadrant = true;
    } else if (option == "--unbalance") {
        meter.UnbalancePercent = Decimal(value(), option, 0, 30);
    } else if (option == "--voltage-thd") {
        meter.VoltageThdPercent = Decimal(value(), option, 0, 100);
    } else if (option == "--power-mismatch") {
        meter.PowerMismatchPercent = Decimal(value(), option, -100, 1000);
    } else if (option == "--shorting-link") {
        meter.ShortingLink = PhaseOf(value(), option);
    } else if (option == "--decimals-change") {
        meter.DecimalsChangeS = Decimal(value(), option, 0, 1e9);
    } else if (option == "--fault-window") {
        // "FROM:SECONDS".
        const std::string text = value();
        // The colon is checked here so that a missing one reports the FROM:SECONDS form rather
        // than a number error.
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) {
            throw UsageError(option + " takes FROM:SECONDS, not '" + text + "'");
        }
        // FROM and SECONDS are each limited to 0 to 1e9; FaultsAt reads them as the start and the
        // length after the model's start.
        meter.FaultWindowS = {Decimal(text.substr(0, colon), option, 0, 1e9),
                              Decimal(text.substr(colon + 1), option, 0, 1e9)};
    } else {
        return false;
    }
    return true;
}

} // namespace

SimOptions SimOptions::Parse(const std::vector<std::string>& arguments) {
    SimOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // Captures i by reference, so each call reads the value at the index of the option being
        // parsed.
        auto value = [&]() -> const std::string& { return UsageError::Value(arguments, i); };
        FaultPlan& faults = options.Faults;
        // Help and version only set flags, so later arguments are still parsed and can still
        // throw.
        if (option == "--help" || option == "-h") {
            options.Help = true;
        } else if (option == "--version" || option == "-v") {
            options.Version = true;
        } else if (option == "--listen") {
            ParseListen(value(), options);
        } else if (option == "--rtu") {
            options.Rtu = true;
            // An optional value: the next argument becomes the link unless it begins with "--", so
            // "--rtu --address 2" keeps the default link.
            if (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
                options.RtuLink = arguments[++i];
            }
        } else if (option == "--address") {
            options.RtuAddresses = ParseAddresses(value());
        } else if (option == "--fixed") {
            options.FixedFile = value();
        } else if (option == "--serial") {
            options.Meter.Serial =
                static_cast<std::uint32_t>(UsageError::Number(value(), option, 0, 2139095038));
        } else if (option == "--load") {
            options.Meter.LoadAmps =
                static_cast<double>(UsageError::Number(value(), option, 0, 5000));
        } else if (option == "--current-thd") {
            options.Meter.CurrentThdPercent = Decimal(value(), option, 0, 100);
        } else if (option == "--profile-periods") {
            const std::string text = value();
            const std::size_t comma = text.find(',');
            // "900" alone gives both profiles 900 s, and "900,3600" sets each one; each is limited
            // to 1 to 86400.
            options.Meter.Profile1Seconds =
                static_cast<int>(UsageError::Number(text.substr(0, comma), option, 1, 86400));
            options.Meter.Profile2Seconds = comma == std::string::npos
                                                ? options.Meter.Profile1Seconds
                                                : static_cast<int>(UsageError::Number(
                                                      text.substr(comma + 1), option, 1, 86400));
        } else if (option == "--events") {
            options.Meter.Events = true;
        } else if (option == "--power-factor") {
            // The power factor is limited to 0 to 1; PhasesAt takes its acos as a lagging angle.
            options.Meter.PowerFactor = Decimal(value(), option, 0, 1);
        } else if (option == "--capacitor") {
            // Only this option among the phase options is parsed here rather than in
            // ParseMeterFault.
            options.Meter.Capacitor = PhaseOf(value(), option);
        } else if (option == "--exception") {
            ParseException(value(), faults);
        } else if (option == "--silent") {
            faults.Silent = true;
        } else if (option == "--delay") {
            faults.DelayMs = static_cast<int>(UsageError::Number(value(), option, 0, 600000));
        } else if (option == "--split") {
            faults.SplitPauseMs = static_cast<int>(UsageError::Number(value(), option, 0, 600000));
        } else if (option == "--drop-every") {
            // The minimum of 1 keeps the "every Nth" count from being zero.
            faults.DropEvery = static_cast<int>(UsageError::Number(value(), option, 1, 1000000));
        } else if (option == "--wrong-function") {
            faults.WrongFunction = true;
        } else if (option == "--short-reply") {
            faults.ShortReply = true;
        } else if (option == "--wrong-tid") {
            faults.WrongTransactionID = true;
        } else if (option == "--garbage") {
            faults.Garbage = true;
        } else if (option == "--bad-crc") {
            faults.BadCrc = true;
        } else if (option == "--noise") {
            faults.NoiseBytes = static_cast<int>(UsageError::Number(value(), option, 1, 200));
        } else if (option == "--chatter") {
            // The chatter interval cannot be less than 20 ms.
            faults.ChatterMs = static_cast<int>(UsageError::Number(value(), option, 20, 600000));
        } else if (option == "--hangup-after") {
            faults.HangUpAfter = static_cast<int>(UsageError::Number(value(), option, 0, 1000000));
        } else if (!ParseMeterFault(option, value, options.Meter)) {
            throw UsageError("unknown option '" + option + "'");
        }
    }
    return options;
}

std::string SimOptions::Usage() {
    // A raw string literal, so "$" and the apostrophes need no escaping; the text is returned as
    // it stands, including its final newline.
    return R"(Usage: kalvo-sim [--listen ADDRESS:PORT | --rtu [LINK] [--address N[,N...]]] [--fixed FILE]
                 [--serial N] [--load AMPS] [--profile-periods S1[,S2]] [--events]
                 [--exception CODE[:a|:b]] [--silent] [--wrong-function] [--short-reply]
                 [--delay MS] [--split MS] [--drop-every N] [--wrong-tid] [--garbage]
                 [--bad-crc] [--noise N] [--chatter MS] [--hangup-after N]
                 [--clock-offset SECONDS] [--clock-drift PPM] [--reverse-sequence]
                 [--reverse-ct L1|L2|L3] [--missing-phase L1|L2|L3] [--frequency HZ]
                 [--encoding-error OBIS] [--reactive-mismatch] [--energy-rate FACTOR]
                 [--frozen] [--lp-mismatch] [--power-mismatch PERCENT]
                 [--current-thd PERCENT] [--single-phase] [--three-wire] [--exporting]
                 [--ct-on L1:L2] [--swap-cts L1,L2] [--rollover] [--wrong-quadrant]
                 [--unbalance PERCENT] [--voltage-thd PERCENT] [--power-factor PF]
                 [--capacitor L1|L2|L3] [--shorting-link L1|L2|L3]
                 [--decimals-change SECONDS] [--fault-window FROM:SECONDS]
       kalvo-sim -h | --help | -v | --version

A simulated KALVO meter interface module: a Modbus/TCP server, or a Modbus RTU server on
a pseudo-terminal, whose holding registers 0 to 250 carry a three-phase meter in motion,
or a fixed image. Over TCP: function 3 only; other functions get exception 1, addresses
beyond the map exception 2; any unit identifier. SIGINT or SIGTERM stops it.

  --listen ADDRESS:PORT   where to listen (default 127.0.0.1:1502; port 0 picks one)
  --rtu [LINK]            serve Modbus RTU instead, on a new pseudo-terminal published
                          as the link LINK (default: kalvo-sim in the virtual serial
                          port folder, $XDG_RUNTIME_DIR/kalvo-serial); any line speed
  --address N[,N...]      the RTU server address (default 1); several: as many modules
                          on the one line, the k-th (from 0) with factory number
                          --serial plus k (a fixed image is the same at every address)
  --fixed FILE            serve FILE instead of the model: 245 hexadecimal words (the
                          registers as they travel on the wire), white-space separated

Model:
  --serial N              the meter's factory number (default 12345678)
  --load AMPS             mean phase current (default 10)
  --profile-periods S1[,S2]
                          periods of load profiles P.01 and P.02 in seconds
                          (default 900,3600)
  --events                now and then switch a load, dip a voltage for a second and
                          move the frequency, for trends to show
  --current-thd PERCENT   the currents' harmonic distortion (3rd, 5th and 7th) against
                          their fundamentals (default 24, as LED, IT and drive loads)
  --single-phase          a single-phase supply: L2 and L3 carry nothing
  --three-wire            a three-wire connection, L2 the reference: L1 and L3 carry
                          the line-to-line voltages (400 V) and their currents
  --exporting             the site generates more than it uses: every phase exports
  --rollover              1.8.0 starts 0.01 kWh below the totalisers' full scale
                          (99999.999) and rolls over to 0.000 within seconds
  --power-factor PF       every phase's load at this power factor, lagging (with
                          --three-wire: an idling motor's 0.3 puts element 1 beyond 90°)
  --capacitor L1|L2|L3    that phase carries a power-factor capacitor: a leading current
                          a third of the load's

Faults (both transports):
  --exception CODE[:a|:b] answer every read (or only block a, addresses 0-120, or
                          block b, addresses 121-244) with exception CODE
  --silent                never answer
  --wrong-function        answer reads with function code 4 instead of 3
  --short-reply           answer reads with one register fewer than asked (the
                          frame's own lengths agree with it)

Faults (Modbus/TCP):
  --delay MS              answer MS milliseconds late
  --split MS              send each reply in two TCP segments, MS milliseconds apart
  --drop-every N          close the connection on every Nth request, unanswered
  --wrong-tid             answer with another transaction identifier than asked
  --garbage               send a frame with an impossible length before each reply

Faults (Modbus RTU):
  --bad-crc               send every reply with a wrong CRC
  --noise N               send N garbage bytes right before every reply
  --chatter MS            another device (the next address) talks every MS ms
  --hangup-after N        answer N requests, then the pseudo-terminal goes away
                          (the simulator ends)

Faults of the meter's data (each breaks what a module check must catch):
  --clock-offset SECONDS  the module's clock is this far ahead (negative: behind)
  --clock-drift PPM       the module's clock gains PPM millionths (negative: loses)
  --reverse-sequence      the voltages come L1-L3-L2
  --reverse-ct L1|L2|L3   that phase's current transformer is mounted reversed
  --missing-phase L1|L2|L3
                          that phase has no voltage (and carries no current)
  --frequency HZ          the supply's frequency is HZ
  --encoding-error OBIS   the 32-bit copy of that totaliser (1.8.0 ... 10.8.0) is off
                          by a thousand counts
  --reactive-mismatch     Q+ (3.8.0) is not Q1 + Q2
  --energy-rate FACTOR    the totalisers advance FACTOR times what the power gives
  --frozen                the values stop changing (clock included)
  --lp-mismatch           a channel of P.02 disagrees with its 32-bit copy
  --power-mismatch PERCENT
                          the total active power is PERCENT off the phases' sum
  --wrong-quadrant        reactive energy of the first quadrant is booked into the
                          second (6.8.0 instead of 5.8.0)
  --unbalance PERCENT     the supply's negative-sequence voltage unbalance (L3 low)
  --voltage-thd PERCENT   the voltages' harmonic distortion (default 0.6)
  --ct-on L1:L2           L1's current transformer sits on L2's conductor
  --swap-cts L1,L2        the current transformers of L1 and L2 are swapped
  --shorting-link L1|L2|L3
                          that phase's current transformer has its shorting link left
                          in: it reads a few mA
  --decimals-change SECONDS
                          from SECONDS after the start the totalisers have two decimals
                          (the decimals register and the 32-bit copies change)
  --fault-window FROM:SECONDS
                          the phase faults (--reverse-ct, --missing-phase, --ct-on,
                          --swap-cts, --shorting-link) only from FROM to FROM+SECONDS
                          seconds after the start: a fault that comes and goes

  -v, --version           the program's name and version
  -h, --help              this text
)";
}

} // namespace kalvo::sim
