/*
 * Builds Modbus/TCP request frames, finds the reply in a received byte stream by its MBAP header,
 * and checks it against the request sent. Build writes the header and PDU into a
 * TModBusResponseBuffer. Find walks whole frames by their length field until one carries the
 * request's transaction and protocol 0. Judge then compares the unit, function, length and byte
 * count or echo, and Decode copies out the values of a good read reply. Find, Judge and Decode
 * read the transaction, unit, function, address and quantity back from the request frame, so they
 * must be given the frame Build filled.
 */
#include "modbus_tcp/tcp_frame_codec.h"

#include "registers/modbus_function.h"

#include <algorithm>

namespace kalvo {

namespace {

namespace fn = ModbusFunction;

// These are offsets in the whole frame. The 7-byte MBAP header (transaction, protocol, length,
// unit) is followed by the function code at 7, then the address, the count and, for multiple
// writes, the byte count.
constexpr std::size_t kAddressOffset = 8;
constexpr std::size_t kCountOffset = 10;
constexpr std::size_t kByteCountOffset = 12;
// Unit identifier, function code and exception code.
constexpr std::uint16_t kExceptionLength = 3;
// Unit identifier, function code, address and value or quantity.
constexpr std::uint16_t kEchoLength = 6;

// Builds a big-endian word, as Modbus sends them: bytes 0x01 0x2C give 300.
std::uint16_t WordAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

} // namespace

std::size_t TcpFrameCodec::Build(const Request& request, TModBusResponseBuffer& frame) {
    // Clearing first matters: coil bits are ORed in below, and unused bytes go out as zeros.
    frame.Bytes.fill(0);
    frame.SetWord(0, request.Transaction);
    // Protocol identifier 0 marks Modbus, and Find accepts only replies that carry it.
    frame.SetWord(2, 0);
    frame.Bytes[6] = request.Unit;
    frame.Bytes[7] = request.Function;
    frame.SetWord(kAddressOffset, request.Address);
    const std::uint16_t first = request.Values.empty() ? 0 : request.Values[0];
    // Reads and single writes end with the count or value word, so their length is 6: unit,
    // function, address and one word.
    std::uint16_t length = kEchoLength;
    switch (request.Function) {
    case fn::ReadCoils:
    case fn::ReadDiscreteInputs:
        frame.SetWord(kCountOffset, std::min(request.Count, kMaxBits));
        break;
    case fn::ReadHoldingRegisters:
    case fn::ReadInputRegisters:
        frame.SetWord(kCountOffset, std::min(request.Count, kMaxReadRegisters));
        break;
    case fn::WriteSingleCoil:
        // A single coil is sent as 0xFF00 for on and 0x0000 for off; any nonzero first value means
        // on.
        frame.SetWord(kCountOffset, first != 0 ? 0xFF00 : 0x0000);
        break;
    case fn::WriteSingleRegister:
        frame.SetWord(kCountOffset, first);
        break;
    case fn::WriteMultipleCoils: {
        const std::uint16_t quantity = std::min(request.Count, kMaxBits);
        // For example, 10 coils give (10+7)/8 = 2 bytes and a length of 7 + 2 = 9 (unit, function,
        // address, quantity and byte count, then the bits).
        const auto byteCount = static_cast<std::uint8_t>((quantity + 7) / 8);
        frame.SetWord(kCountOffset, quantity);
        frame.Bytes[kByteCountOffset] = byteCount;
        // Coil i goes to bit i%8 of data byte i/8, lowest bit first; coils past the given values
        // stay 0.
        for (std::size_t i = 0; i < quantity && i < request.Values.size(); ++i) {
            if (request.Values[i] != 0) {
                frame.Bytes[kByteCountOffset + 1 + i / 8] |=
                    static_cast<std::uint8_t>(1 << (i % 8));
            }
        }
        length = static_cast<std::uint16_t>(byteCount + 7);
        break;
    }
    case fn::WriteMultipleRegisters: {
        const std::uint16_t quantity = std::min(request.Count, kMaxWriteRegisters);
        frame.SetWord(kCountOffset, quantity);
        frame.Bytes[kByteCountOffset] = static_cast<std::uint8_t>(2 * quantity);
        for (std::size_t i = 0; i < quantity; ++i) {
            frame.SetWord(kByteCountOffset + 1 + 2 * i,
                          i < request.Values.size() ? request.Values[i] : 0);
        }
        // For example, 3 registers give 6 data bytes and a length of 13, so the frame is 6 + 13 =
        // 19 bytes.
        length = static_cast<std::uint16_t>(2 * quantity + 7);
        break;
    }
    default:
        break;
    }
    frame.SetWord(4, length);
    // The returned size includes the 6-byte prefix, so a read request is 6 + 6 = 12 bytes.
    return kPrefixSize + length;
}

// Frames are taken whole by their length field, so the stream stays in step whatever they
// hold; one that answers another request, or another protocol, is passed over.
TcpFrameCodec::Scan TcpFrameCodec::Find(std::span<const std::uint8_t> stream,
                                        const TModBusResponseBuffer& request) {
    Scan scan;
    for (;;) {
        // Each pass looks at what follows the frames skipped so far, and Needed and Size count
        // from there.
        const std::span<const std::uint8_t> rest = stream.subspan(scan.Skipped);
        if (rest.size() < kPrefixSize) {
            scan.Needed = kPrefixSize;
            return scan;
        }
        scan.Length = WordAt(rest, 4);
        // The length is checked before waiting for the body, so an out-of-range length is reported
        // at once instead of being waited on.
        if (scan.Length < kMinLength || scan.Length > kMaxLength) {
            scan.State = Scan::Is::BadLength;
            return scan;
        }
        const std::size_t size = kPrefixSize + scan.Length;
        if (rest.size() < size) {
            scan.Needed = size;
            return scan;
        }
        // Only the transaction and protocol 0 are matched here; the unit and function are left to
        // Judge. For example, a 9-byte frame of another transaction ahead of the reply leaves
        // Skipped at 9.
        if (WordAt(rest, 0) == request.TransactionID() && WordAt(rest, 2) == 0) {
            scan.State = Scan::Is::Reply;
            scan.Size = size;
            return scan;
        }
        // Frames are skipped whole by their length, so the next pass starts on a frame boundary.
        scan.Skipped += size;
    }
}

std::string TcpFrameCodec::BadLengthText(std::uint16_t length) {
    return "Invalid Modbus/TCP reply\r\nLength field " + std::to_string(length) +
           " outside 2..254.";
}

// The length a reply must have, in length-field terms, for the request it answers.
std::uint16_t TcpFrameCodec::ExpectedLength(const TModBusResponseBuffer& request) {
    // The quantity is read back from the request as built, so it is already clamped; for a single
    // write this word holds the value instead.
    const std::uint16_t quantity = request.Word(kCountOffset);
    switch (request.FunctionCode()) {
    case fn::ReadCoils:
    case fn::ReadDiscreteInputs:
        // A bit read's reply is unit, function and byte count plus ceil(bits/8) data bytes: 10
        // coils expect 3 + 2 = 5.
        return static_cast<std::uint16_t>(3 + (quantity + 7) / 8);
    case fn::ReadHoldingRegisters:
    case fn::ReadInputRegisters:
        // For registers, 4 registers expect 3 + 8 = 11.
        return static_cast<std::uint16_t>(3 + 2 * quantity);
    default:
        // Every write's normal reply echoes unit, function, address and one word.
        return kEchoLength;
    }
}

// A read's reply carries the byte count its request implies; a write's echoes the request's
// address and value or quantity.
bool TcpFrameCodec::Fits(const TModBusResponseBuffer& request, const TModBusResponseBuffer& reply) {
    const std::uint16_t expected = ExpectedLength(request);
    if (reply.RecLength() != expected) {
        return false;
    }
    if (expected != kEchoLength) {
        // For a read, the first data byte is the byte count, which must equal the length less the
        // unit, the function and itself.
        return reply.MBPData()[0] == expected - 3;
    }
    // For a write, the echoed address and value or quantity must equal the request's.
    return reply.Word(kAddressOffset) == request.Word(kAddressOffset) &&
           reply.Word(kCountOffset) == request.Word(kCountOffset);
}

// A module asked as the direct unit may answer with its own; a unit asked by number (a device
// behind a gateway) must be the one that answers.
TcpFrameCodec::Fit TcpFrameCodec::Judge(const TModBusResponseBuffer& request,
                                        const TModBusResponseBuffer& reply) {
    // Unit 255 asks the module itself, which may answer with any unit.
    if (request.UnitID() != kDirectUnit && reply.UnitID() != request.UnitID()) {
        return Fit::Mismatch;
    }
    const std::uint8_t function = request.FunctionCode();
    // An exception carries the function with its flag bit set and a single exception code byte,
    // giving a length of 3.
    if (reply.FunctionCode() == static_cast<std::uint8_t>(function | fn::ExceptionFlag) &&
        reply.RecLength() == kExceptionLength) {
        return Fit::Exception;
    }
    return reply.FunctionCode() == function && Fits(request, reply) ? Fit::Good : Fit::Mismatch;
}

void TcpFrameCodec::Decode(const TModBusResponseBuffer& request, const TModBusResponseBuffer& reply,
                           std::span<std::uint16_t> values) {
    const auto data = reply.MBPData();
    const std::size_t byteCount = data[0];
    switch (request.FunctionCode()) {
    case fn::ReadCoils:
    case fn::ReadDiscreteInputs: {
        // Takes no more bits than the reply's bytes hold, the limit allows, or values has room
        // for.
        const std::size_t bits = std::min<std::size_t>({byteCount * 8, kMaxBits, values.size()});
        for (std::size_t i = 0; i < bits; ++i) {
            // Bits are taken lowest first in each byte, so data byte 0x05 gives 1, 0, 1, 0 and so
            // on.
            values[i] = (data[1 + i / 8] >> (i % 8)) & 1;
        }
        break;
    }
    case fn::ReadHoldingRegisters:
    case fn::ReadInputRegisters: {
        const std::size_t words =
            std::min<std::size_t>({byteCount / 2, kMaxReadRegisters, values.size()});
        for (std::size_t i = 0; i < words; ++i) {
            // Register i is the big-endian pair that follows the byte count.
            values[i] = static_cast<std::uint16_t>((data[1 + 2 * i] << 8) | data[2 + 2 * i]);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace kalvo
