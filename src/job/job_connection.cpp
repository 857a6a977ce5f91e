/*
 * Parses and writes back the one-line connection text of a job's module, "tcp HOST[:PORT]" or "rtu
 * DEVICE BAUD ADDRESS". Parse checks each number against its range and throws
 * std::invalid_argument naming what is wrong.
 */
#include "job/job_connection.h"

#include <charconv>
#include <sstream>

namespace kalvo {

namespace {

std::int32_t Number(const std::string& text, std::int32_t low, std::int32_t high,
                    std::string_view what) {
    std::int32_t value = 0;
    // The whole text must be read as the number. "12a" stops at 'a' and from_chars refuses "+5",
    // so both throw, as does any value outside int32 or outside low..high.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < low ||
        value > high) {
        throw std::invalid_argument(std::string(what) + " takes " + std::to_string(low) + " to " +
                                    std::to_string(high) + ", not '" + text + "'");
    }
    return value;
}

} // namespace

std::string JobConnection::Text() const {
    return Serial() ? "rtu " + Device + ' ' + std::to_string(Baud) + ' ' + std::to_string(Address)
                    : "tcp " + Host + ':' + std::to_string(Port);
}

JobConnection JobConnection::Parse(std::string_view text) {
    std::istringstream words{std::string(text)};
    std::string kind;
    std::string where;
    std::string baud;
    std::string address;
    std::string rest;
    words >> kind >> where;
    JobConnection connection;
    // Exactly two words: a third one read into rest refuses the line.
    if (kind == "tcp" && !where.empty() && !(words >> rest)) {
        // The last colon splits host from port. "tcp plc:1502" gives port 1502 and "tcp plc" keeps
        // 502. "tcp :502" leaves an empty host and ends at the last throw.
        const std::size_t colon = where.rfind(':');
        connection.Host = where.substr(0, colon);
        if (colon != std::string::npos) {
            connection.Port = Number(where.substr(colon + 1), 1, 65535, "the port");
        }
        if (!connection.Host.empty()) {
            return connection;
        }
    }
    if (kind == "rtu" && (words >> baud >> address) && !(words >> rest)) {
        connection.Device = where;
        connection.Baud = Number(baud, 2400, 19200, "the speed");
        // 14400 passes the range check above but is refused here.
        if (connection.Baud != 2400 && connection.Baud != 4800 && connection.Baud != 9600 &&
            connection.Baud != 19200) {
            throw std::invalid_argument("the speed takes 2400, 4800, 9600 or 19200, not '" + baud +
                                        "'");
        }
        connection.Address = Number(address, 1, 247, "the address");
        return connection;
    }
    throw std::invalid_argument("say tcp HOST[:PORT] or rtu DEVICE BAUD ADDRESS, not '" +
                                std::string(text) + "'");
}

} // namespace kalvo
