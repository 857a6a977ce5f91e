/*
 * Keeps the counts and state behind the run's status line. Started resets the counts, read and
 * failure events update them, and Stopped, Failed and StepDone settle the state. Text joins all of
 * it into one line.
 */
#include "app/run_status.h"

#include "qt_common/locale_time.h"

namespace kalvo {

void RunStatus::Started() {
    fState = State::Connecting;
    fReads = 0;
    fFailures = 0;
    fLastGood = QTime();
}

void RunStatus::BlockRead(QTime at) {
    // Only the first read moves Connecting to Running; a read after Stopped or Failed is counted
    // but leaves the state.
    fState = fState == State::Connecting ? State::Running : fState;
    ++fReads;
    fLastGood = at;
    fWaitingS = 0;
}

void RunStatus::ReadFailed() {
    ++fFailures;
    fWaitingS = 0;
}

void RunStatus::Waiting(int seconds) {
    // A wait reported after the run has ended clears the wait instead.
    fWaitingS = fState == State::Connecting || fState == State::Running ? seconds : 0;
}

bool RunStatus::Stopped() {
    fWaitingS = 0;
    if (fState != State::Connecting && fState != State::Running) {
        return false;
    }
    fState = State::Stopped;
    return true;
}

void RunStatus::Failed() {
    fState = State::Failed;
    fWaitingS = 0;
}

// A step that read nothing failed.
void RunStatus::StepDone() {
    fWaitingS = 0;
    if (fState == State::Connecting || fState == State::Running) {
        // With 0 reads and 2 failures the step is Failed; with 0 reads and 0 failures it is Step
        // done.
        fState = fReads == 0 && fFailures > 0 ? State::Failed : State::StepDone;
    }
}

void RunStatus::RecordingStarted(const QString& file) {
    fFile = file;
    fRows = 0;
}

QString RunStatus::Text() const {
    static const char* const kStates[] = {"",        "Connecting", "Running",
                                          "Stopped", "Failed",     "Step done"};
    // The table follows the State enum's order, so Idle gives the empty text.
    QString text = kStates[static_cast<int>(fState)];
    if (fState != State::Idle) {
        text += QString(": %1 %2, %3 failed")
                    .arg(fReads)
                    .arg(fReads == 1 ? "read" : "reads")
                    .arg(fFailures);
        if (fLastGood.isValid()) {
            text += ", last good read " + LongTimeText(fLastGood);
        }
        if (fWaitingS > 0) {
            text += QString(", waiting for a reply (%1 s)").arg(fWaitingS);
        }
    }
    // The "; " goes in only after state text, so when Idle the line is just "recording run.csv, 1
    // row".
    if (!fFile.isEmpty()) {
        text += QString("%1recording %2, %3 %4")
                    .arg(text.isEmpty() ? QString() : QString("; "), fFile)
                    .arg(fRows)
                    .arg(fRows == 1 ? "row" : "rows");
    }
    if (!fChecks.isEmpty() && fState != State::Idle) {
        text += "; " + fChecks;
    }
    return text;
}

} // namespace kalvo
