/*
 * Parses and prints where a module is. Number checks each numeric field, Tcp, Rtu and the Parse
 * helpers build a ModuleConnection from its parts, and Parse splits a whole line into words and
 * picks one of the two forms.
 */
#include "acquisition/module_connection.h"

#include <charconv>
#include <sstream>

namespace kalvo {

namespace {

std::int32_t Number(std::string_view text, std::int32_t low, std::int32_t high,
                    std::string_view what) {
    std::int32_t value = 0;
    // from_chars accepts no '+' sign and no spaces. With the end check, "502x" and "" are refused,
    // and a value that overflows int32 comes back as an error.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        // For example, the port "70000" gives: the port takes 1 to 65535, not '70000'.
        throw std::invalid_argument(std::string(what) + " takes " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not '" + std::string(text) + "'");
    }
    return value;
}

} // namespace

std::string ModuleConnection::Text() const {
    return Serial() ? "rtu " + Device + ' ' + std::to_string(Baud) + ' ' + std::to_string(Address)
                    : "tcp " + Host + ':' + std::to_string(Port);
}

std::string ModuleConnection::Where() const {
    return Serial() ? Device + '@' + std::to_string(Address) : Host + ':' + std::to_string(Port);
}

ModuleConnection ModuleConnection::Tcp(std::string_view where) {
    ModuleConnection connection;
    // The last colon splits the host from the port; with no colon, the whole text is the host and
    // the port stays 502.
    const std::size_t colon = where.rfind(':');
    connection.Host = std::string(where.substr(0, colon));
    if (colon != std::string_view::npos) {
        // The port is checked before the host, so ":x" reports a bad port rather than a missing
        // host.
        connection.Port = Number(where.substr(colon + 1), 1, 65535, "the port");
    }
    if (connection.Host.empty()) {
        throw std::invalid_argument("a host name or address is needed");
    }
    return connection;
}

ModuleConnection ModuleConnection::Rtu(std::string_view device, std::string_view baud,
                                       std::string_view address) {
    ModuleConnection connection;
    connection.Device = std::string(device);
    connection.Baud = ParseBaud(baud);
    connection.Address = ParseAddress(address);
    return connection;
}

std::int32_t ModuleConnection::ParseBaud(std::string_view text) {
    const std::int32_t baud = Number(text, 2400, 19200, "the speed");
    // Being in range is not enough: 3000 passes the range check but is refused here.
    if (baud != 2400 && baud != 4800 && baud != 9600 && baud != 19200) {
        throw std::invalid_argument("the speed takes 2400, 4800, 9600 or 19200, not '" +
                                    std::string(text) + "'");
    }
    return baud;
}

std::int32_t ModuleConnection::ParseAddress(std::string_view text) {
    return Number(text, kLowestAddress, kHighestAddress, "the address");
}

std::int32_t ModuleConnection::ParseUnit(std::string_view text) {
    return Number(text, 1, 255, "the unit");
}

ModuleConnection ModuleConnection::Parse(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string kind;
    std::string where;
    std::string baud;
    std::string address;
    std::string rest;
    words >> kind >> where;
    // tcp takes exactly two words and rtu exactly four, and any further word fails both forms and
    // falls through to the error.
    if (kind == "tcp" && !where.empty() && !(words >> rest)) {
        return Tcp(where);
    }
    if (kind == "rtu" && (words >> baud >> address) && !(words >> rest)) {
        return Rtu(where, baud, address);
    }
    throw std::invalid_argument("say tcp HOST[:PORT] or rtu DEVICE BAUD ADDRESS, not '" +
                                std::string(text) + "'");
}

} // namespace kalvo
