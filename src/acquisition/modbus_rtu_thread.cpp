/*
 * Runs one Modbus RTU polling run on a worker started by the run lifecycle. The worker opens the
 * serial port, has the host fill its registers, then reads block A and block B in turn, pausing
 * after each completed read. Each read's completion arrives through the client's callback, and
 * fReadDone pairs it by transaction ID with the worker waiting in ReadBlock. A failed port,
 * whether reported by the connection or thrown by an open or a request, goes through FailRun,
 * which counts it, logs it and stops the run at the host.
 */
#include "acquisition/modbus_rtu_thread.h"

#include "acquisition/module_line.h"
#include "acquisition/rtu_outcome.h"
#include "registers/hex_text.h"

#include <algorithm>

namespace kalvo {

TModbusRTUThread::TModbusRTUThread(PollingHost& host, CommStatistics& statistics, RunId run,
                                   MessageQueue& queue, Parameters parameters)
    : fModbusConn(queue),
      fLife(host, statistics, run,
            {parameters.Cycles, parameters.PollDelay, parameters.ResetStatistics}) {
    ConfigureConnection(parameters);
    // Only the low byte is kept: 0x1F7 becomes 0xF7.
    fModBusRTU.SetServerAddress(static_cast<std::uint8_t>(parameters.ServerAddr & 0xFF));
    fModBusRTU.OnHoldingRegistersRead =
        [this](TModbusClient&, const TTransactionInfo& info, std::uint16_t start, std::uint16_t,
               const TRegValues& values) { ModbusRTUHoldingRegistersRead(info, start, values); };
    fModBusRTU.SetConnection(&fModbusConn);
    // The abort hook releases a worker blocked in fReadDone's wait in ReadBlock.
    fLife.Start(
        "ModbusRTUThread", [this] { Execute(); }, [this] { fReadDone.Abort(); });
}

void TModbusRTUThread::ConfigureConnection(const Parameters& parameters) {
    SetModuleLine(fModbusConn, parameters.COMPort, parameters.Speed);
    fModbusConn.OnFrameSend = [this](TModbusConnection&, const TFrameData& data) {
        FrameLogged("Send: ", data);
    };
    fModbusConn.OnFrameReceive = [this](TModbusConnection&, const TFrameData& data) {
        FrameLogged("Recv: ", data);
    };
    fModbusConn.OnThreadError = [this](TModbusConnection&, const std::string& message) {
        PortFailed(message);
    };
}

TModbusRTUThread::~TModbusRTUThread() {
    // The worker is stopped and joined before the client is detached and the port closed, so it no
    // longer uses either while they are torn down.
    fLife.Abort();
    fLife.Join();
    fModBusRTU.SetConnection(nullptr);
    fModbusConn.Close();
}

void TModbusRTUThread::Execute() {
    if (!OpenPort()) {
        return;
    }
    fLife.Host().FillRegisters(fLife.Run());
    std::uint32_t cycle = 0;
    while (fLife.Continues(cycle)) {
        fLife.Statistics().CountRequest();
        // Even cycles read block A and odd ones block B, so cycles 0, 1 and 2 read A, B and A.
        const RegisterBlock block = cycle % 2 == 0 ? RegisterBlock::A : RegisterBlock::B;
        ++cycle;
        // A read that timed out, failed or was aborted skips the pause, and the loop asks
        // Continues again at once.
        if (ReadBlock(block)) {
            fLife.Pause(cycle);
        }
    }
}

bool TModbusRTUThread::OpenPort() {
    try {
        fModbusConn.SetActive(true);
        return true;
    } catch (const std::exception& error) {
        FailRun(error.what());
        return false;
    }
}

// True when the read completed; false after 5000 ms without its completion or an abort.
bool TModbusRTUThread::ReadBlock(RegisterBlock block) {
    const BlockSpan& span = SpanOf(block);
    try {
        fReadDone.Expect([&] {
            // The request's result is handed to Expect, and Accepts later checks each completion's
            // ID against it.
            return fModBusRTU.ReadHoldingRegisters(static_cast<std::uint16_t>(span.First),
                                                   static_cast<std::uint16_t>(span.Count));
        });
    } catch (const std::exception& error) {
        FailRun(error.what());
        return false;
    }
    return fReadDone.Wait(std::chrono::milliseconds(kReadDoneWaitMs));
}

void TModbusRTUThread::FailRun(const std::string& message) {
    fLife.Statistics().Count(CommLink::Rtu, CommOutcome::PortLost);
    fLife.UpdateDebugWindow();
    fLife.Log(message);
    fLife.Stop();
    fLife.Host().StopRun(fLife.Run());
}

// On the connection's creating thread. The worker reports a failed port before it completes
// the transaction that met the failure, so that completion is not counted a second time.
void TModbusRTUThread::PortFailed(const std::string& message) {
    if (fLife.Aborted() || fPortFailed) {
        return;
    }
    // This is set before FailRun, so a second error from the connection is ignored and later
    // completions are finished without being counted.
    fPortFailed = true;
    FailRun(message);
}

// On the connection's creating thread.
void TModbusRTUThread::ModbusRTUHoldingRegistersRead(const TTransactionInfo& info,
                                                     std::uint16_t startReg,
                                                     const TRegValues& values) {
    // Completions of transactions other than the one awaited are dropped.
    if (!fReadDone.Accepts(info.ID)) {
        return;
    }
    if (fPortFailed) {
        fReadDone.Complete(info.ID);
        return;
    }
    const RegisterBlock block = BlockOf(startReg);
    if (info.Reply == srNormalReply) {
        fLife.Statistics().Count(CommLink::Rtu, CommOutcome::Response);
        // The host gets at most the block's own count of values, so a longer reply is cut to the
        // span.
        const auto count = static_cast<std::size_t>(SpanOf(block).Count);
        fLife.Host().RefreshDisplay(fLife.Run(), block,
                                    std::span(values).first(std::min(values.size(), count)));
    } else {
        CountFailure(info);
        fLife.Host().ReadFailed(fLife.Run(), block);
    }
    fLife.UpdateDebugWindow();
    // This is completed last, so the worker resumes only after the host has the data or the
    // failure and the debug window is updated.
    fReadDone.Complete(info.ID);
}

void TModbusRTUThread::CountFailure(const TTransactionInfo& info) {
    // Each failed reply is logged with a message for its outcome and counted under that outcome,
    // and the outcomes not named share one message.
    const CommOutcome outcome = RtuOutcome(info.Reply);
    switch (outcome) {
    case CommOutcome::Unmatched:
        fLife.Log("Received answer does not macht the request!");
        break;
    case CommOutcome::Exception:
        fLife.Log("Error answer received!");
        break;
    case CommOutcome::TimedOut:
        fLife.Log("No answer from KALVO module!");
        break;
    default:
        fLife.Log("Invalid answer!");
        break;
    }
    fLife.Statistics().Count(CommLink::Rtu, outcome);
}

void TModbusRTUThread::FrameLogged(const char* prefix, const TFrameData& data) {
    fLife.Log(prefix + BytesToHex(data));
}

} // namespace kalvo
