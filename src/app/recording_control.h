#pragma once

#include "app/main_form_environment.h"
#include "checks/check_result.h"
#include "checks/check_settings.h"

#include <QObject>
#include <QString>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

class QAction;
class QWidget;

namespace kalvo {

class ModuleSession;
class RunStatus;
class TrendTab;

// The window's recordings: a Run recorded to the file the user chooses (the Record button,
// split by hour or day as the menu says) until the button is released or a write fails, a
// recording opened into the trend, and that recording judged by the checks. The Run is never
// touched.
class RecordingControl : public QObject {
    Q_OBJECT
public:
    struct Parts {
        QWidget* Window = nullptr;
        MainFormEnvironment* Environment = nullptr;
        // The folder last used for each kind of file the window writes.
        std::map<QString, QString>* Folders = nullptr;
        ModuleSession* Session = nullptr;
        RunStatus* Status = nullptr;
        TrendTab* Trend = nullptr;
        QAction* Record = nullptr;
        // The module's factory number as the tables show it, for the proposed name.
        std::function<QString()> ModuleName;
        // Whether a run is under way: no recording is opened meanwhile.
        std::function<bool()> Running;
        // The window's check settings: a recording is judged by them, changed for it alone.
        const CheckSettings* Checks = nullptr;
        // Shows the checks of a recording judged.
        std::function<void(const std::vector<CheckResult>&)> ShowJudged;
    };
    // 0: one file; 1: by hour; 2: by day.
    int Split = 0;

    RecordingControl(Parts parts, QObject* parent);

    void Toggled(bool on);
    // A failed write stopped the recording: "path: reason".
    void Stopped(const QString& failure);
    void Open();
    // The recording shown in the trend judged by the checks, with settings asked for it.
    void Judge();

signals:
    void statusChanged();

private:
    // Opens `path` into `file`, or says it could not.
    bool Opened(const QString& path, std::ifstream& file);

    Parts f;
    // The recording the trend shows.
    QString fOpened;
};

} // namespace kalvo
