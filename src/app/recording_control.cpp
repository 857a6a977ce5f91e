/*
 * Carries out the window's recording commands on the parts it is given. The Record action starts
 * and stops a session recording. A chosen file can be read into the trend, and that same file can
 * be replayed through a separate session to be judged. Open stores the path of the file it shows
 * and Judge reopens it, so Judge does nothing until a file has been opened, and neither command
 * acts while a run is under way. Write failures arrive through Stopped, which unticks the action
 * with its signals blocked. Each start or end of a recording updates the status and emits
 * statusChanged.
 */
#include "app/recording_control.h"

#include "app/run_status.h"
#include "app/tab_export.h"
#include "dialogs/check_settings_form.h"
#include "qt_common/busy_cursor.h"
#include "qt_common/locale_time.h"
#include "recording/recorded_run.h"
#include "session/module_session.h"
#include "session/recording_replay.h"
#include "trend/trend_tab.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QSignalBlocker>
#include <fstream>

namespace kalvo {

RecordingControl::RecordingControl(Parts parts, QObject* parent)
    : QObject(parent), f(std::move(parts)) {}

void RecordingControl::Toggled(bool on) {
    // Releasing the button stops the session's recording and clears the status before the change
    // is announced.
    if (!on) {
        f.Session->StopRecording();
        f.Status->RecordingEnded();
        emit statusChanged();
        return;
    }
    // A split recording names each part with its own time: the proposal carries none.
    const QString stamp =
        Split == 0 ? "_" + QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss") : "";
    const QString path = TabExport(*f.Window, *f.Environment, *f.Folders)
                             .ChooseRecording("KALVO_" + f.ModuleName() + stamp);
    if (path.isEmpty()) {
        // A cancelled chooser unticks the button while its signals are blocked, so toggled is not
        // emitted again for this change.
        const QSignalBlocker quiet(f.Record);
        f.Record->setChecked(false);
        return;
    }
    // Split must stay within 0..2 because it indexes this array: 1 selects Hour and 2 selects Day.
    const RecordFile::Split splits[] = {RecordFile::Split::None, RecordFile::Split::Hour,
                                        RecordFile::Split::Day};
    f.Session->StartRecording(path.toStdString(), splits[static_cast<std::size_t>(Split)],
                              DecimalSeparator());
    // The status shows only the file's name, without its folder.
    f.Status->RecordingStarted(QFileInfo(path).fileName());
    emit statusChanged();
}

void RecordingControl::Stopped(const QString& failure) {
    // The action is unticked quietly, because the recording has already ended through a failed
    // write rather than through the user.
    const QSignalBlocker quiet(f.Record);
    f.Record->setChecked(false);
    f.Status->RecordingEnded();
    emit statusChanged();
    f.Environment->ShowError(f.Window, "Recording stopped\r\n" + failure);
}

bool RecordingControl::Opened(const QString& path, std::ifstream& file) {
    // Opened in binary mode; on failure the path is shown and false is returned, so the caller
    // simply stops.
    file.open(path.toStdString(), std::ios::binary);
    if (!file) {
        f.Environment->ShowError(f.Window, "Could not open the recording\r\n" + path);
    }
    return file.is_open();
}

// A recording is read for the ticked quantities; a file that is not one is reported.
void RecordingControl::Open() {
    if (f.Running()) {
        return;
    }
    const QString path = TabExport(*f.Window, *f.Environment, *f.Folders).ChooseRecordingToOpen();
    if (path.isEmpty()) {
        return;
    }
    std::ifstream file;
    if (!Opened(path, file)) {
        return;
    }
    try {
        BusyCursor busy;
        // Only the quantities ticked in the trend are read from the file.
        const RecordedRun run = RecordedRun::Read(file, f.Trend->TickedQuantities());
        // If the trend refuses the recording, fOpened is left unchanged and Judge keeps using the
        // file shown before.
        if (!f.Trend->LoadRecording(run)) {
            return;
        }
        fOpened = path;
        f.Trend->SetRecordingShown(true);
        // The cut row and skipped text are joined with "; " only when both are non-empty: "A" and
        // "B" give "A; B", while "A" and "" give "A".
        const std::string left = run.CutRow() +
                                 (run.CutRow().empty() || run.Skipped().empty() ? "" : "; ") +
                                 run.Skipped();
        if (!left.empty()) {
            f.Environment->ShowWarning(f.Window, "Rows of the recording were left out\r\n" + path +
                                                     "\r\n" + QString::fromStdString(left) +
                                                     "; the " + QString::number(run.Rows()) +
                                                     " rows read are shown");
        }
    } catch (const std::exception& error) {
        // Any std::exception thrown while reading is reported as "not a recording", together with
        // its message.
        f.Environment->ShowError(f.Window, "Not a recording of a Run\r\n" + path + "\r\n" +
                                               QString::fromStdString(error.what()));
    }
}

// Judged apart from the window's session, with settings the engineer may correct for this
// recording alone: the window's own stay as they are.
void RecordingControl::Judge() {
    if (f.Running() || fOpened.isEmpty()) {
        return;
    }
    // The dialog edits a copy of the window's settings, so it changes nothing outside this
    // judgement.
    CheckSettings settings = *f.Checks;
    CheckSettingsForm dialog(settings, f.Window);
    dialog.setWindowTitle("Judge this recording");
    // A cancelled dialog judges nothing.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    std::ifstream file;
    // The file is reopened from its stored path, so it is judged as it is on disk now.
    if (!Opened(fOpened, file)) {
        return;
    }
    try {
        BusyCursor busy;
        RecordingReader reader(file);
        // A fresh session named after the file keeps the replay apart from the window's own
        // session.
        ModuleSession session({fOpened.toStdString(), "recording"});
        // Only the settings are passed to the replay; a result of zero rows means the file held no
        // reading to judge.
        if (RecordingReplay::Feed(reader, session, {settings, {}, {}, {}}).Rows == 0) {
            f.Environment->ShowError(f.Window, "The recording holds no reading\r\n" + fOpened);
            return;
        }
        f.ShowJudged(session.Checks());
    } catch (const std::exception& error) {
        f.Environment->ShowError(f.Window, "Not a recording of a Run\r\n" + fOpened + "\r\n" +
                                               QString::fromStdString(error.what()));
    }
}

} // namespace kalvo
