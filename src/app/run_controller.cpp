/*
 * Sequences polling runs so that none overlap. Start keeps the newest factory in fPending and has
 * Retire abort every live poller. ThreadDone, reached through the host's threadDone signal, drops
 * each ended poller and calls StartPending once none remain while Retiring. The single-shot
 * deadline discards a start still waiting, and after Close sets Closing, Start does nothing.
 */
#include "app/run_controller.h"

#include "app/qt_message_queue.h"

#include <algorithm>

namespace kalvo {

RunController::RunController(ModuleSession& session, QObject* parent)
    : QObject(parent), fStatistics(session.Statistics()), fHost(new QtPollingHost(session, this)),
      fMessageQueue(new QtMessageQueue(this)) {
    connect(fHost, &QtPollingHost::threadDone, this, &RunController::ThreadDone);
    fRetireDeadline.setSingleShot(true);
    fRetireDeadline.setInterval(kRetireDeadlineMs);
    connect(&fRetireDeadline, &QTimer::timeout, this, &RunController::RetireDeadlinePassed);
}

RunController::~RunController() {
    Close();
}

void RunController::StartTcp(TModbusTCPThread::Parameters parameters) {
    Start([this, parameters](PollingHost& host, RunId run) {
        return std::make_unique<TModbusTCPThread>(host, fStatistics, run, parameters);
    });
}

void RunController::StartRtu(TModbusRTUThread::Parameters parameters) {
    Start([this, parameters](PollingHost& host, RunId run) {
        return std::make_unique<TModbusRTUThread>(host, fStatistics, run, *fMessageQueue,
                                                  parameters);
    });
}

// A start while older runs retire replaces the one already waiting: the newest click wins.
void RunController::Start(PollerFactory make) {
    if (fState == State::Closing) {
        return;
    }
    fPending = std::move(make);
    Retire();
    if (fRuns.empty()) {
        StartPending();
    }
}

void RunController::Retire() {
    // A second start while Retiring returns here, so the aborts are not repeated and the deadline
    // still counts from the first start.
    if (fRuns.empty() || fState == State::Retiring) {
        return;
    }
    fHost->BeginRun(0);
    fCurrent = nullptr;
    for (const auto& poller : fRuns) {
        poller->Abort();
    }
    fState = State::Retiring;
    fRetireDeadline.start();
}

void RunController::StartPending() {
    fRetireDeadline.stop();
    // fPending is nulled after the move because a moved-from std::function is left in an
    // unspecified state.
    PollerFactory make = std::move(fPending);
    fPending = nullptr;
    fState = State::Idle;
    if (!make) {
        return;
    }
    // The third start gets run 3, and ThreadDone compares ended ids with fRunCounter to tell the
    // newest run.
    const RunId run = ++fRunCounter;
    fHost->BeginRun(run);
    try {
        fRuns.push_back(make(*fHost, run));
    } catch (const std::exception& error) {
        fHost->BeginRun(0);
        emit startFailed(QString::fromStdString(error.what()));
        return;
    }
    fCurrent = fRuns.back().get();
    fState = State::Running;
    emit runStarted();
}

void RunController::RetireDeadlinePassed() {
    // Runs that end after this still reach StartPending through ThreadDone, which finds no
    // factory, goes Idle and starts nothing.
    if (!fPending) {
        return;
    }
    fPending = nullptr;
    emit startFailed("The previous run could not be ended within 2 s");
}

void RunController::Stop() {
    fPending = nullptr;
    if (fCurrent != nullptr) {
        fCurrent->Stop();
        fCurrent = nullptr;
    }
}

// Every wait of a run wakes on its abort and no poller waits for this thread once closing,
// so the joins end within moments.
void RunController::Close() {
    fState = State::Closing;
    fPending = nullptr;
    fRetireDeadline.stop();
    fHost->SetClosing();
    fCurrent = nullptr;
    for (const auto& poller : fRuns) {
        poller->Abort();
    }
    fRuns.clear();
}

void RunController::ThreadDone(RunId run, bool singleStep) {
    // A done signal for a run not in fRuns, such as one Close destroyed, is ignored.
    const auto ended = std::find_if(fRuns.begin(), fRuns.end(),
                                    [run](const auto& poller) { return poller->Run() == run; });
    if (ended == fRuns.end()) {
        return;
    }
    const bool current = fCurrent == ended->get();
    if (current) {
        fCurrent = nullptr;
    }
    fRuns.erase(ended);
    if (current && singleStep) {
        emit stepFinished();
    }
    // Retiring run 2 with a start pending emits nothing, because fRunCounter is still 2 but
    // fPending is set; run 3 later reports its own end.
    if (run == fRunCounter && !fPending) {
        emit runEnded();
    }
    // Only the last run to end starts the pending one, and a Running controller with no runs left
    // goes Idle.
    if (fState == State::Retiring && fRuns.empty()) {
        StartPending();
    } else if (fState == State::Running && fRuns.empty()) {
        fState = State::Idle;
    }
}

} // namespace kalvo
