#include "app/run_view.h"

#include "app/checks_tab.h"
#include "app/qt_polling_host.h"
#include "checks/verdict_counts.h"
#include "phasor/polar_diagram.h"
#include "qt_common/locale_time.h"
#include "registers/phasor_set.h"
#include "registers/register_map.h"
#include "registers/register_sheet.h"
#include "session/module_session.h"

#include <QDateTime>
#include <QTabWidget>

namespace kalvo {

RunView::RunView(ModuleSession& session, Widgets widgets, std::function<std::int32_t()> pollDelay,
                 QObject* parent)
    : QObject(parent), fSession(session), fWidgets(widgets), fPollDelay(std::move(pollDelay)) {
    fReplyWatch.setInterval(500);
    connect(&fReplyWatch, &QTimer::timeout, this, &RunView::WatchReplies);
    InitDiagram();
}

void RunView::Follow(const QtPollingHost& events) {
    connect(&events, &QtPollingHost::runBegun, this, &RunView::ShowChecks);
    connect(&events, &QtPollingHost::blockRead, this, &RunView::BlockRead);
    connect(&events, &QtPollingHost::readingJudged, this, &RunView::ShowChecks);
    connect(&events, &QtPollingHost::readFailed, this, &RunView::BlockFailed);
}

// Only the table in view is rendered now; the others, as they stand now, when they are next
// looked at. All the diagram shows (phases, clock, factory number) is in the phase values'
// block: a read of the other block leaves it as it is (in a run that has read only the other
// block, the phase values are the fill value: no reading).
void RunView::RefreshDisplay(RegisterBlock read) {
    const bool feedDiagram = read == RegisterOf(Quantity::VoltageL1).Block;
    const std::string separator = DecimalSeparator();
    for (std::size_t i = 0; i < fWidgets.Grids.size(); ++i) {
        auto render = [i, image = fSession.Image(), separator] {
            return RegisterSheet(RegisterTables()[i], image, separator);
        };
        if (fWidgets.Grids[i]->isVisible()) {
            fWidgets.Grids[i]->Model()->SetSheet(render());
        } else {
            fWidgets.Grids[i]->Model()->SetSheetLater(render);
        }
        // The diagram follows the phase values, before the load profile.
        if (i == 1 && feedDiagram) {
            FeedDiagram();
        }
    }
}

void RunView::InitDiagram() {
    constexpr double kThird = 2.0943951023931957;
    TPolarDiagram& d = *fWidgets.Diagram;
    d.SetVoltage(P_L1, "L1", "VL1", 0, 0, 1, Qt::SolidLine);
    d.SetVoltage(P_L2, "L2", "VL2", 0, kThird, 1, Qt::SolidLine);
    d.SetVoltage(P_L3, "L3", "VL3", 0, 2 * kThird, 1, Qt::SolidLine);
    d.SetCurrent(P_L1, "L1", "CL1", 0, 0, 1, Qt::DotLine);
    d.SetCurrent(P_L2, "L2", "CL2", 0, 0, 1, Qt::DotLine);
    d.SetCurrent(P_L3, "L3", "CL3", 0, 0, 1, Qt::DotLine);
}

// Phase R, S, T magnitudes and angles, the frequency and the active power from the image.
void RunView::FeedDiagram() {
    const PhasorSet set = PhasorSet::From(fSession.Image());
    TPolarDiagram& d = *fWidgets.Diagram;
    for (const TPhaseType phase : {P_L1, P_L2, P_L3}) {
        const PhasorSet::Phase& values = set.Phases[static_cast<std::size_t>(phase)];
        d.SetCurrent(phase, values.Current, values.Shift);
        d.SetVoltage(phase, values.Voltage, values.VoltageAngle);
    }
    d.SetInstantPower(set.ActivePowerKw);
    d.SetFrequency(set.Frequency);
    d.SetAvailableData(true, true, true, true, true, true);
}

void RunView::Clear() {
    for (RegisterGrid* grid : fWidgets.Grids) {
        grid->Model()->ClearDynamicColumns();
    }
    fWidgets.Checks->Show({});
    fWidgets.Diagram->ClearDiagram();
    InitDiagram();
}

void RunView::Started() {
    Clear();
    fStatus.Started();
    fSinceAnswer.start();
    fReplyWatch.start();
    emit statusChanged();
}

void RunView::Idle() {
    fReplyWatch.stop();
}

void RunView::PortLost() {
    fStatus.ReadFailed();
    fStatus.Failed();
    Unanswered();
}

// Every value read so far is stale until its block is read again.
void RunView::Unanswered() {
    fSession.Unanswered();
    for (const BlockSpan& span : kRegisterBlocks) {
        ShowStale(span.Id);
    }
    emit statusChanged();
}

void RunView::BlockRead(RegisterBlock block) {
    fSinceAnswer.start();
    RefreshDisplay(block);
    ShowStale(block);
    fStatus.BlockRead(QTime::currentTime());
    if (fSession.Recording()) {
        fStatus.RowRecorded();
    }
    emit statusChanged();
}

void RunView::WatchReplies() {
    const qint64 silent = fSinceAnswer.elapsed();
    if (silent <= 2 * static_cast<qint64>(fPollDelay()) + kReplyGraceMs) {
        return;
    }
    fStatus.Waiting(static_cast<int>(silent / 1000));
    Unanswered();
}

void RunView::BlockFailed(RegisterBlock block) {
    fSinceAnswer.start();
    ShowStale(block);
    fStatus.ReadFailed();
    emit statusChanged();
}

void RunView::ShowChecks() {
    ShowResults(fSession.Checks());
}

void RunView::ShowResults(const std::vector<CheckResult>& results) {
    fWidgets.Checks->Show(results);
    const VerdictCounts counts(results);
    const std::size_t failed = counts[Verdict::Failed];
    const std::size_t warnings = counts[Verdict::Warning];
    const QString caption = failed > 0     ? QString("Checks (%1 failed)").arg(failed)
                            : warnings > 0 ? QString("Checks (%1 warning)").arg(warnings)
                                           : QString("Checks");
    // Setting a caption lays the tabs out again and repaints the whole tab widget, even when
    // the caption is the same.
    const int tab = fWidgets.Pages->indexOf(fWidgets.Checks);
    if (fWidgets.Pages->tabText(tab) != caption) {
        fWidgets.Pages->setTabText(tab, caption);
    }
    fStatus.SetChecks(QString::fromStdString(counts.Summary()));
    emit statusChanged();
}

// The diagram follows the block of the phase values.
void RunView::ShowStale(RegisterBlock block) {
    const auto since = fSession.StaleSince(block);
    const QString text =
        since ? LongTimeText(QDateTime::fromMSecsSinceEpoch(
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     since->time_since_epoch())
                                     .count())
                                 .time())
              : QString();
    for (RegisterGrid* grid : fWidgets.Grids) {
        grid->Model()->SetStale(block, text);
    }
    if (block == RegisterOf(Quantity::VoltageL1).Block) {
        fWidgets.Diagram->SetStale(text);
    }
}

} // namespace kalvo
