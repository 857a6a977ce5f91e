#pragma once

#include "app/register_grid.h"
#include "app/run_status.h"
#include "checks/check_result.h"
#include "registers/register_block.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>

class QTabWidget;

namespace kalvo {

class ChecksTab;
class ModuleSession;
class QtPollingHost;
class TPolarDiagram;

// The window's view of its module's run: the register tables and the phasor diagram after a
// read, the stale marks as the session keeps them, the Checks tab and its caption from the
// verdicts the session kept, the run's state for the status bar, and the watch for a module
// that stops answering. It subscribes to what runs tell; the window only places the widgets.
class RunView : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        std::array<RegisterGrid*, 4> Grids{};
        TPolarDiagram* Diagram = nullptr;
        ChecksTab* Checks = nullptr;
        QTabWidget* Pages = nullptr;
    };
    // How long the module may be silent before its values are marked: two pauses and a
    // second's grace, long before the reply time-out ends the read.
    static constexpr qint64 kReplyGraceMs = 1000;

    RunView(ModuleSession& session, Widgets widgets, std::function<std::int32_t()> pollDelay,
            QObject* parent);

    void Follow(const QtPollingHost& events);
    RunStatus& Status() { return fStatus; }
    // Renders the tables (the one in view now, the others when next looked at) and feeds the
    // diagram after a read of `read`.
    void RefreshDisplay(RegisterBlock read);
    // No values, no verdicts, the diagram at rest: another module is chosen.
    void Clear();
    // A run starts: no values, the diagram at rest, the watch on.
    void Started();
    // The run's controls are idle again: the watch off.
    void Idle();
    // The port went away: the read that met it failed, the values it had are stale.
    void PortLost();
    // The verdicts in the tab, its caption and the status bar.
    void ShowChecks();
    // Results judged elsewhere (a recording), shown until the next reading.
    void ShowResults(const std::vector<CheckResult>& results);

signals:
    // The run's state changed: the status bar shows it.
    void statusChanged();

private:
    void InitDiagram();
    void FeedDiagram();
    void BlockRead(RegisterBlock block);
    void BlockFailed(RegisterBlock block);
    void WatchReplies();
    void Unanswered();
    // The marks of `block` as the session has them.
    void ShowStale(RegisterBlock block);

    ModuleSession& fSession;
    Widgets fWidgets;
    std::function<std::int32_t()> fPollDelay;
    RunStatus fStatus;
    QTimer fReplyWatch;
    QElapsedTimer fSinceAnswer;
};

} // namespace kalvo
