#pragma once

#include "modbus_tcp/tcp_frame_codec.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvo {

// Where a module is, however it was given (a job file, a targets file, the command line, a
// probe): on the network, asked as the direct unit unless a gateway's device is named, or at
// an address on a serial line. Parsers raise std::invalid_argument saying what is wrong.
struct ModuleConnection {
    static constexpr std::int32_t kLowestAddress = 1;
    static constexpr std::int32_t kHighestAddress = 247;

    std::string Host;
    std::int32_t Port = 502;
    std::string Device; // set for a module on a serial line
    std::int32_t Baud = 9600;
    // On a serial line its address (1 to 247); on the network the unit asked.
    std::int32_t Address = TcpFrameCodec::kDirectUnit;

    bool Serial() const { return !Device.empty(); }
    // "tcp HOST:PORT" or "rtu DEVICE BAUD ADDRESS", as a job file writes it.
    std::string Text() const;
    // How the log and the metrics name it: "10.0.0.7:502", "ttyUSB0@3".
    std::string Where() const;

    // "tcp HOST[:PORT]" or "rtu DEVICE BAUD ADDRESS".
    static ModuleConnection Parse(std::string_view text);
    // "HOST[:PORT]", port 502 unless given.
    static ModuleConnection Tcp(std::string_view where);
    // A module at `address` on `device`.
    static ModuleConnection Rtu(std::string_view device, std::string_view baud,
                                std::string_view address);
    // 2400, 4800, 9600 or 19200.
    static std::int32_t ParseBaud(std::string_view text);
    // A serial address, 1 to 247.
    static std::int32_t ParseAddress(std::string_view text);
    // A gateway's device, 1 to 255.
    static std::int32_t ParseUnit(std::string_view text);
};

} // namespace kalvo
