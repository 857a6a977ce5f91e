/*
 * Runs one Modbus/TCP polling run on a worker started by the run lifecycle. After the host fills
 * its registers, each cycle connects if needed, reads one block into a staging array and hands it
 * to the host, alternating A and B with a pause between cycles. Each read is counted as a reply,
 * an exception or mismatch reported through the client's callbacks, or a silence; a thrown error
 * is counted as refused.
 */
#include "acquisition/modbus_tcp_thread.h"

#include "acquisition/log_line.h"

#include <exception>
#include <span>

namespace kalvo {

namespace {

std::string WaitText(std::uint32_t ms) {
    // Whole seconds are shown as seconds and anything else as milliseconds: 15000 gives "15 s" and
    // 2500 gives "2500 ms".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

} // namespace

TModbusTCPThread::TModbusTCPThread(PollingHost& host, CommStatistics& statistics, RunId run,
                                   Parameters parameters)
    : fLife(host, statistics, run,
            {parameters.Cycles, parameters.PollDelay, parameters.ResetStatistics}) {
    fModBusTCP.SetPort(static_cast<std::uint16_t>(parameters.TCPPort));
    fModBusTCP.SetTimeOut(parameters.ReplyTimeoutMs);
    fModBusTCP.SetHost(parameters.TCPAddress);
    fModBusTCP.SetUnitID(parameters.Unit);
    // The connection is made explicitly in RunCycle, which also drops it after an error so that
    // the next cycle connects afresh.
    fModBusTCP.SetAutoConnect(false);
    fModBusTCP.OnResponseError = [this](std::uint8_t, std::uint8_t, const TModBusResponseBuffer&) {
        fFailure = CommOutcome::Exception;
    };
    fModBusTCP.OnResponseMismatch = [this](std::uint8_t, std::uint8_t,
                                           const TModBusResponseBuffer&) {
        fFailure = CommOutcome::Unmatched;
    };
    // The abort hook interrupts the client; when that makes the read throw, RunCycle sees the
    // abort and counts nothing.
    fLife.Start(
        "ModbusTCPThread", [this] { Execute(); }, [this] { fModBusTCP.Interrupt(); });
}

TModbusTCPThread::~TModbusTCPThread() {
    fLife.Abort();
    fLife.Join();
}

void TModbusTCPThread::Execute() {
    fLife.Host().FillRegisters(fLife.Run());
    std::uint32_t cycle = 0;
    RegisterBlock block = RegisterBlock::A;
    while (fLife.Continues(cycle)) {
        RunCycle(block, cycle);
        block = block == RegisterBlock::A ? RegisterBlock::B : RegisterBlock::A;
        fLife.Pause(cycle);
    }
    fModBusTCP.Disconnect();
}

void TModbusTCPThread::RunCycle(RegisterBlock block, std::uint32_t& cycle) {
    // The cycle is counted before the read, so a read that throws still uses up its cycle.
    ++cycle;
    fLife.Statistics().CountRequest();
    try {
        if (!fModBusTCP.Connected()) {
            fModBusTCP.Connect();
        }
        ReadBlock(block);
    } catch (const std::exception& error) {
        // An abort cuts the read short on purpose: that is no communication error.
        if (!fLife.Aborted()) {
            CountError();
            fLife.Log(LogLine(error.what()));
            fLife.Host().ReadFailed(fLife.Run(), block);
        }
        fModBusTCP.Disconnect();
        // In a single step, a failed cycle counts as two.
        if (fLife.SingleStep()) {
            ++cycle;
        }
    }
}

void TModbusTCPThread::CountError() {
    fLife.Statistics().Count(CommLink::Tcp, CommOutcome::Refused);
    fLife.UpdateDebugWindow();
}

// The client numbers registers from 1, as the protocol's reference numbers do.
void TModbusTCPThread::ReadBlock(RegisterBlock block) {
    const BlockSpan& span = SpanOf(block);
    const std::string count = std::to_string(span.Count);
    const std::string pause = " registers - pause " + std::to_string(fLife.PollDelay()) + " msec";
    fLife.Log("Modbus/TCP reading " + count + " registers ...");
    // Each block is staged at the same offset it has in the full register array.
    const std::span<std::uint16_t> staging =
        std::span(fStagingRegisters)
            .subspan(static_cast<std::size_t>(span.First), static_cast<std::size_t>(span.Count));
    // This is reset before every read, and the error callbacks overwrite it only when an answer
    // came, so a failure with no answer is counted as a time-out.
    fFailure = CommOutcome::TimedOut;
    const bool succeeded =
        fModBusTCP.ReadHoldingRegisters(static_cast<std::uint16_t>(span.First + 1),
                                        static_cast<std::uint16_t>(span.Count), staging);
    if (succeeded) {
        fLife.Statistics().Count(CommLink::Tcp, CommOutcome::Response);
        fLife.Log("Successfully read " + count + pause);
    } else {
        fLife.Statistics().Count(CommLink::Tcp, fFailure);
        fLife.Log("Failed to read " + count + pause);
        if (fFailure == CommOutcome::TimedOut) {
            fLife.Log("No reply within " + WaitText(fModBusTCP.TimeOut()));
        }
        fLife.Host().ReadFailed(fLife.Run(), block);
    }
    fLife.UpdateDebugWindow();
    if (succeeded) {
        fLife.Host().RefreshDisplay(fLife.Run(), block, staging);
    }
}

} // namespace kalvo
