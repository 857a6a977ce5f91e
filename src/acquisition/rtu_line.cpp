/*
 * Polls every module on one serial line from a single thread that runs the message queue; each
 * module has its own client sharing the one connection. ReadBlock starts a transaction, records
 * its ID in fAwaited, and pumps the queue until Completed stores that outcome, the port reports a
 * failure, or StuckAfter passes. TakeOutcome or Fail then counts the result and reports it through
 * the fleet events. A failed read or a failed open ends the module's turn through EndTurn, whose
 * CycleDone answer can put the module to rest.
 */
#include "acquisition/rtu_line.h"

#include "acquisition/module_line.h"
#include "acquisition/rtu_outcome.h"
#include "registers/register_map.h"

#include <algorithm>

namespace kalvo {

namespace {

// The serial engine's messages put their detail on a line of their own; a log line keeps one.
std::string OneLine(std::string text) {
    // The search resumes at the replaced spot, which now holds ": " and cannot match again, so
    // "Open failed\r\nAccess denied" becomes "Open failed: Access denied".
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.replace(at, 2, ": ");
    }
    return text;
}

} // namespace

struct RtuLine::Module {
    std::size_t Index = 0;
    TModbusClient Client;
    // These statistics are owned by the module when its address has no entry in
    // Settings::Statistics, and Stats points at whichever one applies.
    std::unique_ptr<CommStatistics> OwnStats;
    CommStatistics* Stats = nullptr;
    Clock::time_point TurnStart;
    bool Resting = false; // read no more
};

RtuLine::RtuLine(Settings settings, FleetEvents events)
    : fSettings(std::move(settings)), fEvents(std::move(events)), fConnection(fQueue) {
    SetModuleLine(fConnection, fSettings.Device, fSettings.Baud);
    fConnection.OnThreadError = [this](TModbusConnection&, const std::string& message) {
        fPortFailure = OneLine(message);
    };
    for (const std::uint8_t address : fSettings.Addresses) {
        auto module = std::make_unique<Module>();
        module->Index = fModules.size();
        // Statistics are matched to addresses by position: with three addresses and two entries,
        // the third module counts into its own.
        if (module->Index < fSettings.Statistics.size()) {
            module->Stats = fSettings.Statistics[module->Index];
        } else {
            module->OwnStats = std::make_unique<CommStatistics>();
            module->Stats = module->OwnStats.get();
        }
        module->Client.SetServerAddress(address);
        module->Client.OnHoldingRegistersRead =
            [this](TModbusClient&, const TTransactionInfo& info, std::uint16_t, std::uint16_t,
                   const TRegValues& values) { Completed(info, values); };
        module->Client.SetConnection(&fConnection);
        fModules.push_back(std::move(module));
    }
}

RtuLine::~RtuLine() {
    Stop();
    Join();
    for (const auto& module : fModules) {
        module->Client.SetConnection(nullptr);
    }
    fConnection.Close();
}

void RtuLine::Start() {
    fThread = std::thread([this] { Execute(); });
}

void RtuLine::Stop() {
    fStopped = true;
    // The empty message wakes a Pump waiting on the queue, so the loop sees the flag without
    // sitting out its remaining time.
    fQueue.Post([] {});
}

void RtuLine::Join() {
    if (fThread.joinable()) {
        fThread.join();
    }
}

CommStatisticsRecord RtuLine::Statistics(std::size_t module) const {
    return fModules.at(module)->Stats->Snapshot();
}

// A round that takes longer than the interval is followed by the next at once.
void RtuLine::Execute() {
    while (!fStopped) {
        const Clock::time_point start = Clock::now();
        for (const auto& module : fModules) {
            if (fStopped) {
                return;
            }
            if (!module->Resting) {
                Turn(*module);
            }
        }
        // Only a stop ends this pump early, so it runs messages until the interval is up: with an
        // interval of 1000 ms and a round of 300 ms, it waits about 700 ms.
        Pump(start + fSettings.Interval, [] { return false; });
    }
}

void RtuLine::Turn(Module& module) {
    module.TurnStart = Clock::now();
    if (!Open(module)) {
        return;
    }
    // Block B is read only when A was, and a failure has already ended the turn through Fail, so
    // only success ends it here.
    if (ReadBlock(module, RegisterBlock::A) && ReadBlock(module, RegisterBlock::B)) {
        EndTurn(module, true);
    }
}

void RtuLine::EndTurn(Module& module, bool ok) {
    // Without a CycleDone handler a module never rests; with one, a false answer rests it. The
    // turn's length is passed in seconds.
    module.Resting =
        fEvents.CycleDone &&
        !fEvents.CycleDone(module.Index, ok,
                           std::chrono::duration<double>(Clock::now() - module.TurnStart).count());
}

// A port that failed is closed first; one that will not open fails this module's turn.
bool RtuLine::Open(Module& module) {
    if (!fPortFailure.empty()) {
        fConnection.Close();
        fPortFailure.clear();
    }
    if (fConnection.Active()) {
        return true;
    }
    try {
        fConnection.Open();
        return true;
    } catch (const std::exception& error) {
        // No request was counted before the open failed, so it is counted here to keep requests
        // and outcomes in step.
        module.Stats->CountRequest();
        Fail(module, RegisterBlock::A, CommOutcome::PortLost, OneLine(error.what()));
        return false;
    }
}

// True when the block was read. After a stop nothing more is asked or counted.
bool RtuLine::ReadBlock(Module& module, RegisterBlock block) {
    if (fStopped) {
        return false;
    }
    const BlockSpan& span = SpanOf(block);
    module.Stats->CountRequest();
    // This is cleared before the request, so only this transaction's completion can satisfy the
    // pump.
    fOutcome.reset();
    try {
        fAwaited = module.Client.ReadHoldingRegisters(static_cast<std::uint16_t>(span.First),
                                                      static_cast<std::uint16_t>(span.Count));
    } catch (const std::exception& error) {
        Fail(module, block, CommOutcome::PortLost, OneLine(error.what()));
        return false;
    }
    Pump(Clock::now() + fSettings.StuckAfter,
         [this] { return fOutcome.has_value() || !fPortFailure.empty(); });
    // Clearing the awaited ID makes Completed ignore a completion of this transaction that arrives
    // late.
    fAwaited = 0;
    if (fStopped) {
        return false;
    }
    if (!fPortFailure.empty()) {
        const std::string reason = fPortFailure;
        // The port is closed so that the next turn's Open reopens it.
        fConnection.Close();
        fPortFailure.clear();
        Fail(module, block, CommOutcome::PortLost, reason);
        return false;
    }
    return TakeOutcome(module, block);
}

bool RtuLine::TakeOutcome(Module& module, RegisterBlock block) {
    const CommOutcome outcome = RtuOutcome(fOutcome ? fOutcome->Reply : srNone);
    switch (outcome) {
    case CommOutcome::Response: {
        const BlockSpan& span = SpanOf(block);
        // A reply longer than the block is cut to the block's count before it is handed on.
        const auto count = std::min(fValues.size(), static_cast<std::size_t>(span.Count));
        module.Stats->Count(CommLink::Rtu, outcome);
        if (fEvents.BlockRead) {
            fEvents.BlockRead(module.Index, block, std::span(fValues).first(count));
        }
        return true;
    }
    case CommOutcome::TimedOut:
        Fail(module, block, outcome, "No reply");
        return false;
    case CommOutcome::Exception:
        Fail(module, block, outcome, "Modbus exception " + std::to_string(fOutcome->ExceptionCode));
        return false;
    case CommOutcome::Unmatched:
        Fail(module, block, outcome, "Reply does not match the request");
        return false;
    default:
        Fail(module, block, outcome, "Invalid reply");
        return false;
    }
}

void RtuLine::Fail(Module& module, RegisterBlock block, CommOutcome outcome,
                   const std::string& reason) {
    module.Stats->Count(CommLink::Rtu, outcome);
    if (fEvents.ReadFailed) {
        fEvents.ReadFailed(module.Index, block, reason);
    }
    EndTurn(module, false);
}

void RtuLine::Completed(const TTransactionInfo& info, const TRegValues& values) {
    // Only the first completion of the awaited transaction is kept.
    if (info.ID == fAwaited && !fOutcome) {
        fOutcome = info;
        fValues = values;
    }
}

// Runs the line's messages until `done`, a stop or `until`.
void RtuLine::Pump(Clock::time_point until, const std::function<bool()>& done) {
    while (!fStopped && !done()) {
        // Rounding up keeps a fraction of a millisecond from ending the pump early: 0.4 ms left
        // becomes a 1 ms wait rather than zero.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        fQueue.WaitAndPump(left);
    }
}

} // namespace kalvo
