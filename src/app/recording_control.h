#pragma once

#include "app/main_form_environment.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>

class QAction;
class QWidget;

namespace kalvo {

class ModuleSession;
class RunStatus;
class TrendTab;

// The window's recordings: a Run recorded to the file the user chooses (the Record button,
// split by hour or day as the menu says) until the button is released or a write fails, and
// a recording opened into the trend. The Run is never touched.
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
    };
    // 0: one file; 1: by hour; 2: by day.
    int Split = 0;

    RecordingControl(Parts parts, QObject* parent);

    void Toggled(bool on);
    // A failed write stopped the recording: "path: reason".
    void Stopped(const QString& failure);
    void Open();

signals:
    void statusChanged();

private:
    Parts f;
};

} // namespace kalvo
