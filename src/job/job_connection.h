#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvo {

// Where a job's module is: "tcp HOST[:PORT]" (port 502 unless given) or
// "rtu DEVICE BAUD ADDRESS" (2400 to 19200 baud, address 1 to 247).
struct JobConnection {
    std::string Host;
    std::int32_t Port = 502;
    std::string Device; // set for a module on a serial line
    std::int32_t Baud = 9600;
    std::int32_t Address = 1;

    bool Serial() const { return !Device.empty(); }
    // As the job file writes it.
    std::string Text() const;

    // std::invalid_argument saying what is wrong.
    static JobConnection Parse(std::string_view text);
};

} // namespace kalvo
