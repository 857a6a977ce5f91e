/*
 * Runs a polling session on the console. Each callback passes its data to a ModuleSession, and log
 * lines are held as timestamped text and written to the log stream in batches. fMutex guards the
 * held log, the hold settings and the recording-failure flag; calls into the session are made
 * before taking it. ThreadDone flushes, sets fDone and wakes WaitDone, which pumps the queue until
 * done when one exists and otherwise waits on the condition variable.
 */
#include "poller/console_host.h"

#include "poller/log_time.h"

#include <chrono>

namespace kalvo::poll {

namespace {

ModuleSession::Clock::time_point Now() {
    return ModuleSession::Clock::now();
}

} // namespace

void ConsoleHost::AppendLog(RunId, const std::string& message) {
    // The session receives the line before the lock is taken.
    fSession.LogLine(message);
    std::lock_guard lock(fMutex);
    Log(message);
}

void ConsoleHost::Log(const std::string& message) {
    if (fHeldLog.empty()) {
        // The hold window is measured from the first line held since the last flush.
        fHeldSince = std::chrono::steady_clock::now();
    }
    fHeldLog += TimeStamp() + ' ' + message + '\n';
}

// One write for what is held: the stream is unbuffered standard error.
void ConsoleHost::FlushLog() {
    if (!fHeldLog.empty()) {
        fLog << fHeldLog << std::flush;
        fHeldLog.clear();
    }
}

void ConsoleHost::HoldLog(std::chrono::milliseconds hold) {
    std::lock_guard lock(fMutex);
    fLogHold = hold;
}

// After each read: the lines go out unless they may wait to go out together.
void ConsoleHost::UpdateDebugWindow(RunId) {
    std::lock_guard lock(fMutex);
    constexpr std::size_t kHeldBytes = 64 * 1024;
    // Flushes once 64 KiB are held or the oldest held line has waited fLogHold; with a 500 ms
    // hold, lines go out at most about half a second late.
    if (fHeldLog.size() >= kHeldBytes ||
        std::chrono::steady_clock::now() - fHeldSince >= fLogHold) {
        FlushLog();
    }
}

void ConsoleHost::FillRegisters(RunId) {
    fSession.Fill();
}

void ConsoleHost::RefreshDisplay(RunId, RegisterBlock block,
                                 std::span<const std::uint16_t> registers) {
    const ModuleSession::Outcome outcome = fSession.BlockRead(block, registers, Now());
    if (!outcome.RecordingStopped.empty()) {
        std::lock_guard lock(fMutex);
        RecordingStopped(outcome.RecordingStopped);
    }
}

void ConsoleHost::ReadFailed(RunId, RegisterBlock block) {
    fSession.ReadFailed(block, Now());
    std::lock_guard lock(fMutex);
    // A failed read flushes at once rather than waiting out the hold.
    FlushLog();
}

// A recording that cannot be written stops; the run goes on.
void ConsoleHost::RecordingStopped(const std::string& failure) {
    // Callers hold fMutex, which guards this flag and the held log that Log appends to.
    fRecordingFailed = true;
    Log("Recording stopped: " + failure);
}

void ConsoleHost::FinishRecording() {
    const std::string failure = fSession.StopRecording();
    std::lock_guard lock(fMutex);
    if (!failure.empty()) {
        RecordingStopped(failure);
    }
    FlushLog();
}

void ConsoleHost::ThreadDone(RunId, bool) {
    fSession.End(Now());
    {
        std::lock_guard lock(fMutex);
        FlushLog();
        fDone = true;
    }
    fDoneSignal.notify_all();
    if (fQueue != nullptr) {
        // The empty task wakes a WaitAndPump blocked in WaitDone, so it sees fDone.
        fQueue->Post([] {});
    }
}

void ConsoleHost::WaitDone() {
    if (fQueue != nullptr) {
        while (!fDone) {
            fQueue->WaitAndPump();
        }
        // Runs whatever was posted before the run finished.
        fQueue->Pump();
        return;
    }
    std::unique_lock lock(fMutex);
    // The predicate covers spurious wakeups and a done signal sent before this wait began.
    fDoneSignal.wait(lock, [this] { return fDone.load(); });
}

bool ConsoleHost::RecordingFailed() const {
    std::lock_guard lock(fMutex);
    return fRecordingFailed;
}

} // namespace kalvo::poll
