/*
 * Builds the module test client's main window and connects its parts. The constructor lays out the
 * top panel, the splitter holding the pages and the log, and the status bar. FormCreate then makes
 * the diagram, the run view and the recording control and applies the stored settings; the run
 * controller and its events are wired up after that. StartRun validates the connection fields,
 * locks the controls and hands the parameters to the RunController, whose events host carries back
 * what the runs report. StopCommunication and RestoreIdleControls return the window to idle, and
 * closing it stops the runs and writes the settings back.
 */
#include "app/main_form.h"

#include "app/app_logging.h"
#include "app/checks_tab.h"
#include "app/config_file.h"
#include "app/job_controller.h"
#include "app/log_list.h"
#include "app/recording_control.h"
#include "app/report_printer.h"
#include "app/run_controller.h"
#include "app/run_view.h"
#include "app/serial_port_box.h"
#include "app/status_bar.h"
#include "app/tab_export.h"
#include "app/web_plugin.h"
#include "app/web_plugin_loader.h"
#include "app/window_placement.h"
#include "checks/verdict_counts.h"
#include "dialogs/check_settings_form.h"
#include "dialogs/debug_form.h"
#include "dialogs/settings_form.h"
#include "phasor/polar_diagram.h"
#include "qt_common/app_icon.h"
#include "qt_common/busy_cursor.h"
#include "qt_common/locale_time.h"
#include "recording/recorded_run.h"
#include "registers/phasor_set.h"
#include "registers/register_sheet.h"
#include "trend/trend_tab.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <fstream>

namespace kalvo {

namespace {

// Server addresses from here up to 255 pass ValidateConnectionInputs; StartRun only writes a
// warning line for them in the log.
constexpr int kFirstReservedAddress = 248;
// How long the status bar's further changes wait for their repaint.

} // namespace

// The order matters. fTrend, built with the pages, gets its ask callback before FormCreate.
// FormCreate makes fView and fRecording, which ApplyConfig then uses. ConnectRunEvents needs fRuns
// and debugForm, created just before it. BuildJob comes last, so that it sees the job file
// ApplyConfig read.
TmainForm::TmainForm(MainFormEnvironment environment, QWidget* parent)
    : QMainWindow(parent), fEnvironment(environment.CompletedFromSystem()) {
    setObjectName("mainForm");
    setWindowTitle("Modbus module KALVO test program");
    setWindowIcon(AppIcon());
    BuildMenus();
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(BuildTopPanel());
    // The log shares the height with the pages; the user moves the line between them.
    LogSplitter = new QSplitter(Qt::Vertical);
    LogSplitter->setObjectName("LogSplitter");
    // Neither the pages nor the log can be dragged down to nothing.
    LogSplitter->setChildrenCollapsible(false);
    LogSplitter->addWidget(BuildPages());
    LogSplitter->addWidget(BuildLogPanel());
    // Height gained when the window grows goes to the pages, and the log keeps its own.
    LogSplitter->setStretchFactor(0, 1);
    LogSplitter->setStretchFactor(1, 0);
    column->addWidget(LogSplitter, 1);
    column->addWidget(BuildStatusBar());
    setCentralWidget(central);
    fTrend->SetAsk(fEnvironment.AskYesNo);
    FormCreate();
    FormSettings = new TFormSettings(fPollSettings, this);
    debugForm = new TdebugForm(fSession.Statistics(), this);
    fRuns = new RunController(fSession, this);
    fReportPrinter = new ReportPrinter(this);
    connect(fReportPrinter, &ReportPrinter::finished, this, &TmainForm::ReportPrinted);
    ConnectRunEvents();
    BuildJob(fJobFile);
}

// What the runs tell, once it is in the module's session, reaches the log, the tables and the
// diagram, the trend, the checks and the statistics window.
void TmainForm::ConnectRunEvents() {
    const QtPollingHost& events = fRuns->Events();
    fView->Follow(events);
    connect(&events, &QtPollingHost::logLine, this, &TmainForm::AppendLog);
    // The signal gives the block before the time; the lambda passes them to AddBlock in its own
    // order.
    connect(&events, &QtPollingHost::blockRead, fTrend,
            [this](RegisterBlock block, double time, const ModbusRegisters& image) {
                fTrend->AddBlock(time, block, image);
            });
    connect(&events, &QtPollingHost::recordingStopped, fRecording, &RecordingControl::Stopped);
    connect(&events, &QtPollingHost::readFailed, fTrend, &TrendTab::BlockFailed);
    // A hidden statistics window is not refreshed on each change; ShowStatisticsWindow refreshes
    // it when it is shown.
    connect(&events, &QtPollingHost::statisticsChanged, debugForm, [this] {
        if (debugForm->isVisible()) {
            debugForm->UpdateDebugWindow();
        }
    });
    connect(&events, &QtPollingHost::idleControlsRequested, this, &TmainForm::RestoreIdleControls);
    connect(&events, &QtPollingHost::stopRequested, this, [this] {
        // The view learns of the lost port before StopCommunication reads its status for the log
        // and the status bar.
        fView->PortLost();
        StopCommunication();
    });
    connect(fRuns, &RunController::runStarted, fTrend, &TrendTab::RunStarted);
    connect(fTrend, &TrendTab::openRecordingRequested, fRecording, &RecordingControl::Open);
    connect(fRuns, &RunController::stepFinished, this, [this] {
        // StepDone comes first, so that ShowStatus shows the state of the finished step.
        fView->Status().StepDone();
        ShowStatus();
        RestoreIdleControls();
    });
    connect(fRuns, &RunController::startFailed, this, &TmainForm::StartFailed);
}

TmainForm::~TmainForm() {
    // Closes the runs also when the window is destroyed without going through closeEvent.
    fRuns->Close();
}

void TmainForm::FormCreate() {
    fPolarDiagram = new TPolarDiagram(pnlPolar, fSession.Image());
    // Grid i is filled from register table i, so the order of fGrids must match RegisterTables().
    for (std::size_t i = 0; i < fGrids.size(); ++i) {
        fGrids[i]->FillRegisterGrid(RegisterTables()[i], font());
    }
    // The poll delay is passed as a callback; each call reads fPollSettings as it stands at that
    // moment.
    fView = new RunView(
        fSession, {fGrids, fPolarDiagram, fChecksTab, PageControl1}, [this] { return PollDelay(); },
        this);
    connect(fView, &RunView::statusChanged, this, &TmainForm::ShowStatus);
    // The recording reads the first grid's value cell and whether Stop is enabled through
    // callbacks, at the time it needs them. Its check results go to the view and bring the checks
    // tab to the front.
    fRecording = new RecordingControl({this, &fEnvironment, &fLastFolders, &fSession,
                                       &fView->Status(), fTrend, RecordAction,
                                       [this] { return fGrids[0]->CellText(0, kColumnValue); },
                                       [this] { return StopAction->isEnabled(); }, &fCheckSettings,
                                       [this](const std::vector<CheckResult>& results) {
                                           fView->ShowResults(results);
                                           PageControl1->setCurrentWidget(fChecksTab);
                                       }},
                                      this);
    connect(fRecording, &RecordingControl::statusChanged, this, &TmainForm::ShowStatus);
    connect(fTrend, &TrendTab::judgeRecordingRequested, fRecording, &RecordingControl::Judge);
    // This scan runs while fStartUpScanDone is still false, so only this one stays silent when no
    // port is found.
    RescanSerialPorts();
    fStartUpScanDone = true;
    // The minimum size is fitted before the stored placement is applied, since ApplyConfig
    // enlarges the stored size to it.
    FitMinimumSize();
    setMaximumSize(screen()->geometry().size());
    ApplyConfig(ConfigFile(fEnvironment.ConfigPath).Read());
}

void TmainForm::ApplyConfig(const ClientConfig& config) {
    // The window cannot be smaller than its minimum: fit the size it will have.
    const QRect stored(config.Placement.topLeft(),
                       config.Placement.size().expandedTo(minimumSize()));
    const QRect placement = ClampedPlacement(stored, screen()->availableGeometry());
    move(placement.topLeft());
    resize(placement.size());
    ApplyLogHeight(config.LogPanelHeight);
    TCPHostEdit->setText(config.TCPAddress);
    // A missing port number falls back to kDefaultTcpPort, and a missing server address falls back
    // to 1.
    TCPPortEdit->setText(QString::number(config.TCPPort.value_or(kDefaultTcpPort)));
    RadioTCP->setChecked(config.UsingTCP);
    RadioRTU->setChecked(!config.UsingTCP);
    mbRTUaddr->setText(QString::number(config.ModbusRTUAddress.value_or(1)));
    // The selection is cleared first. findText returns -1 for a stored port that is no longer
    // listed, so that case leaves the box empty rather than on the scan's first port.
    ComboSerials->setCurrentIndex(-1);
    if (!config.SerialCOM.isEmpty()) {
        ComboSerials->setCurrentIndex(
            ComboSerials->findText(config.SerialCOM, Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    // A stored index outside the box, such as -1 or one past its last entry, falls back to
    // kDefaultSpeedIndex.
    const bool speedInRange =
        config.ModbusRTUSpeedIndex >= 0 && config.ModbusRTUSpeedIndex < SpeedBox->count();
    SpeedBox->setCurrentIndex(speedInRange ? config.ModbusRTUSpeedIndex : kDefaultSpeedIndex);
    fPollSettings = config.Poll;
    fCheckSettings = config.Checks;
    fRecording->Split = config.RecordSplit;
    fTrend->Colours().SetSlots(config.TrendColours);
    fTrend->SetLimits(config.TrendLimits);
    fTrend->SetPictureSize(config.TrendPictureSize);
    fTrend->SetCapacity(config.TrendCapacity);
    fTrend->SetMemoryBudget(config.TrendMemoryMB);
    fLastFolders = config.LastFolders;
    if (config.TrendQuantities) {
        fTrend->SetSelection(*config.TrendQuantities);
    }
    // The split mode indexes fSplitActions, so checking its action shows the stored mode in the
    // menu.
    fSplitActions[static_cast<std::size_t>(fRecording->Split)]->setChecked(true);
    // BuildJob reads this after FormCreate returns.
    fJobFile = config.JobFile;
}

// The splitter shares out only the height it has: lay the window out at its size first.
void TmainForm::ApplyLogHeight(int height) {
    layout()->activate();
    centralWidget()->layout()->activate();
    // The handle's width is taken off; only the rest is shared out.
    const int total = LogSplitter->height() - LogSplitter->handleWidth();
    // Example: a 600-pixel splitter with a 5-pixel handle gives total 595. If the pages need 400
    // and the log panel 80, a stored 300 becomes 195 and a stored 50 becomes 80. When the pages'
    // minimum exceeds total, max lowers the upper bound only to the log's minimum, so clamp's
    // lower bound never exceeds its upper one.
    const int log =
        std::clamp(height, Panel1->minimumHeight(),
                   std::max(Panel1->minimumHeight(), total - PageControl1->minimumHeight()));
    LogSplitter->setSizes({total - log, log});
}

ClientConfig TmainForm::CurrentConfig() const {
    ClientConfig config;
    config.Placement = QRect(pos(), size());
    // The log panel's present height is stored; ApplyLogHeight clamps it again on the next start.
    config.LogPanelHeight = Panel1->height();
    config.TCPAddress = TCPHostEdit->text();
    config.TCPPort = ClientConfig::IntegerText(TCPPortEdit->text());
    config.UsingTCP = RadioTCP->isChecked();
    config.ModbusRTUAddress = ClientConfig::IntegerText(mbRTUaddr->text());
    // An empty name when no port is selected, so that ApplyConfig then selects none.
    config.SerialCOM = ComboSerials->currentIndex() >= 0 ? ComboSerials->currentText() : QString();
    config.ModbusRTUSpeedIndex = SpeedBox->currentIndex();
    config.Poll = fPollSettings;
    config.Checks = fCheckSettings;
    config.RecordSplit = fRecording->Split;
    config.TrendQuantities = fTrend->Selection();
    config.TrendColours = fTrend->Colours().Slots();
    config.TrendLimits = fTrend->Limits();
    config.TrendPictureSize = fTrend->PictureSize();
    config.TrendCapacity = fTrend->Capacity();
    config.TrendMemoryMB = fTrend->MemoryBudget();
    config.LastFolders = fLastFolders;
    config.JobFile = fJobFile;
    return config;
}

void TmainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // fShown makes FormShow run on the first show only.
    if (!fShown) {
        fShown = true;
        FormShow();
    }
}

void TmainForm::FormShow() {
    PageControl1->setCurrentIndex(0);
    // The web toolbar starts off; EnableWebToolBarFor turns it on when the web page is chosen.
    WebToolBar->setEnabled(false);
}

void TmainForm::closeEvent(QCloseEvent* event) {
    // MayClose can refuse, and then the window stays open with everything as it was.
    if (!MayClose()) {
        event->ignore();
        return;
    }
    // The runs are stopped and closed before the settings are written.
    StopCommunication();
    fRuns->Close();
    // The application ends with its last window; the statistics window must not outlive this one.
    debugForm->hide();
    QMainWindow::closeEvent(event);
    FormClose();
}

void TmainForm::FormClose() {
    // Write returns an empty string on success and a reason otherwise; the close has already been
    // accepted, so the window still closes after the error is shown.
    const QString failure = ConfigFile(fEnvironment.ConfigPath).Write(CurrentConfig());
    if (!failure.isEmpty()) {
        fEnvironment.ShowError(this, "Error saving the settings\r\n" + fEnvironment.ConfigPath +
                                         ": " + failure);
    }
}

void TmainForm::readStepClick() {
    // Step and Run differ only in the cycle count passed to StartRun.
    StartRun(RunLifecycle::kStepCycles);
}

void TmainForm::readContinuousClick() {
    StartRun(RunLifecycle::kRunCycles);
}

// The inputs are checked before anything is cleared: a typing mistake keeps the last reading.
bool TmainForm::StartRun(std::uint32_t cycles) {
    if (!ValidateConnectionInputs()) {
        return false;
    }
    // SetRunningControls is told whether this is a step, so that it repaints the button that was
    // pressed.
    SetRunningControls(cycles == RunLifecycle::kStepCycles);
    fJobs->RunStarted();
    // The log is cleared before the reserved-address warning, so the warning is the new run's
    // first line.
    listLog->Clear();
    fView->Started();
    if (RadioRTU->isChecked() && mbRTUaddr->text().toInt() >= kFirstReservedAddress) {
        AppendLog(QString("Server address %1 is reserved by the Modbus standard (248 to 255)")
                      .arg(mbRTUaddr->text().toInt()));
    }
    // A stopped run may still be finishing its read and hold the port: the controller cuts it
    // short and starts this run once it has ended; nothing of it reaches this run.
    const std::int32_t pollDelay = PollDelay();
    // The plan is set on the events host before the run starts, with the same delay that the run
    // is given.
    fRuns->Events().SetPlan(RunPlan(pollDelay));
    if (RadioTCP->isChecked()) {
        // The reply timeout is kept in seconds and passed in milliseconds: 3 becomes 3000. The RTU
        // start below takes no timeout.
        fRuns->StartTcp({TcpHost().toStdString(), TCPPortEdit->text().toInt(), cycles, pollDelay,
                         fPollSettings.ResetStatistics,
                         static_cast<std::uint32_t>(fPollSettings.ReplyTimeoutS) * 1000});
    } else {
        fRuns->StartRtu({mbRTUaddr->text().toInt(), ComboSerials->currentText().toStdString(),
                         SpeedBox->currentText().toInt(), cycles, pollDelay,
                         fPollSettings.ResetStatistics});
    }
    return true;
}

void TmainForm::StartFailed(const QString& reason) {
    qCWarning(lcKalvo) << "cannot start a run:" << reason;
    // The status is marked failed before StopCommunication shows it and returns the controls to
    // idle.
    fView->Status().Failed();
    fEnvironment.ShowError(this, "Error creating communication thread\r\n" + reason);
    StopCommunication();
}

void TmainForm::SetRunningControls(bool step) {
    // The focus is read before the panels are turned off, since turning them off moves it.
    const QWidget* focused = focusWidget();
    PanelModbusKind->setEnabled(false);
    // Only the panel of the connection in use is locked; the other kind's settings stay editable
    // during the run.
    PanelRTUSettings->setEnabled(!RadioRTU->isChecked());
    PanelTCPSettings->setEnabled(!RadioTCP->isChecked());
    StepAction->setEnabled(false);
    RunAction->setEnabled(false);
    StopAction->setEnabled(true);
    // Focus pushed on by a panel turned off, or given to the first field when the window is
    // first activated, would land in an address field, whose cursor blinks through the whole
    // Run: Stop is what the keyboard wants next.
    if (!focused || !focused->isEnabled()) {
        readStop->setFocus(Qt::OtherFocusReason);
    }
    // The trend is told that polling has begun, and the pressed button is then repainted at once
    // rather than at the next pass of the event loop.
    fTrend->SetPolling(true);
    (step ? readStep : readContinuous)->repaint();
}

std::int32_t TmainForm::PollDelay() const {
    // The settings form turns the chosen delay index into milliseconds.
    return FormSettings->PollingDelayMs(fPollSettings.PollingDelayIndex);
}

QString TmainForm::ConnectionText() const {
    // Names the connection in the log's repeat counts, as `where`.
    return RadioTCP->isChecked() ? TcpHost() + ':' + TCPPortEdit->text()
                                 : SerialPortBox::ShortName(ComboSerials->currentText()) +
                                       " address " + mbRTUaddr->text();
}

QString TmainForm::TcpHost() const {
    // Trimmed, so that spaces typed around the host neither pass the empty check nor enter the
    // URL.
    return TCPHostEdit->text().trimmed();
}

bool TmainForm::ValidateConnectionInputs() {
    // Each failing check shows its own message; checking does not stop at the first failure.
    bool valid = true;
    auto check = [this, &valid](bool ok, const QString& message) {
        if (!ok) {
            fEnvironment.ShowError(this, message);
            valid = false;
        }
    };
    bool numeric = false;
    if (RadioTCP->isChecked()) {
        // toInt leaves numeric false for empty or non-numeric text, so "" and "abc" fail, as do 0
        // and 70000.
        const int port = TCPPortEdit->text().toInt(&numeric);
        check(!TcpHost().isEmpty(), "Enter the TCP host name or address of the module.");
        check(numeric && port >= 1 && port <= 65535,
              TCPPortEdit->text() + " is not a valid TCP port number.");
    } else {
        const int address = mbRTUaddr->text().toInt(&numeric);
        check(ComboSerials->count() > 0, "No serial port selected");
        check(numeric && address >= 1 && address <= 255, "Invalid Modbus/RTU Server address");
    }
    return valid;
}

void TmainForm::StopCommunication() {
    // Reached from the Stop button, from closing, from a failed start and from a lost port; each
    // path ends with the status shown and the controls idle.
    fRuns->Stop();
    if (fView->Status().Stopped()) {
        AppendLog("Communication stopped");
    }
    ShowStatus();
    RestoreIdleControls();
}

// The state of the run stands in the status bar, whether the log is shown or not.
void TmainForm::ShowStatus() {
    fStatusBar->ShowState(fView->Status().Text());
}

void TmainForm::RestoreIdleControls() {
    // Also connected to the runs' idleControlsRequested signal, so a run can return the controls
    // to idle itself.
    StopAction->setEnabled(false);
    fTrend->SetPolling(false);
    fView->Idle();
    StepAction->setEnabled(true);
    RunAction->setEnabled(true);
    PanelRTUSettings->setEnabled(true);
    PanelTCPSettings->setEnabled(true);
    PanelModbusKind->setEnabled(true);
}

// "KALVO 12345678: trend from 2026-12-10 15:31:02 to 2026-12-10 15:33:02".
QString TmainForm::TrendPictureTitle() const {
    // Seconds, possibly fractional, become whole milliseconds since the epoch and are shown in
    // local time; 1.5 s becomes 1500 ms.
    const auto at = [](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000))
            .toString("yyyy-MM-dd HH:mm:ss");
    };
    const TrendChart& chart = *fTrend->Chart();
    return QString("KALVO %1: trend from %2 to %3")
        .arg(fGrids[0]->CellText(0, kColumnValue), at(chart.From()), at(chart.To()));
}

void TmainForm::SaveCurrentTab() {
    // Tabs below the number of grids are the register sheets, so the grids must be the first
    // pages.
    const int tab = PageControl1->currentIndex();
    // The file name comes from the first grid's value cell and the tab's title.
    const QString name = QString::fromStdString(
        RegisterSheet::DefaultExportName(fGrids[0]->CellText(0, kColumnValue).toStdString(),
                                         PageControl1->tabText(tab).toStdString()));
    TabExport exporter(*this, fEnvironment, fLastFolders);
    bool saved = false;
    if (tab < static_cast<int>(fGrids.size())) {
        saved =
            exporter.SaveSheetToCsv(fGrids[static_cast<std::size_t>(tab)]->Model()->Sheet(), name);
    } else if (PageControl1->widget(tab) == pnlPolar) {
        saved = exporter.SaveDiagramToBitmap(*fPolarDiagram, name);
    } else if (PageControl1->widget(tab) == fTrend) {
        saved = exporter.SaveTrend(*fTrend, name, [this] { return TrendPictureTitle(); });
    } else if (PageControl1->widget(tab) == fChecksTab) {
        saved = exporter.SaveChecksToCsv(fChecksTab->Results(), name);
    }
    // Only a successful save is confirmed; a tab that matches none of the branches leaves saved
    // false and shows nothing.
    if (saved) {
        fEnvironment.ShowInformation(this, "File successfully saved");
    }
}

void TmainForm::CopyCellToClipboard(const QModelIndex& index) {
    // Selecting a cell copies its display text.
    QGuiApplication::clipboard()->setText(index.data().toString());
}

// The scan at start-up is silent when it finds no port; every later one says so.
void TmainForm::RescanSerialPorts() {
    ComboSerials->SetPorts(fEnvironment.ListSerialPorts());
    if (ComboSerials->count() == 0 && fStartUpScanDone) {
        fEnvironment.ShowWarning(this,
                                 "Unable to list the serial ports\r\nNo serial ports available");
    }
    // After each scan the first listed port is selected, or none when the list is empty.
    ComboSerials->setCurrentIndex(ComboSerials->count() > 0 ? 0 : -1);
}

void TmainForm::SetDefaultConnection() {
    // Puts back the factory address and the default port; the choice between TCP and RTU is left
    // as it is.
    TCPHostEdit->setText(kFactoryTcpAddress);
    TCPPortEdit->setText(QString::number(kDefaultTcpPort));
}

// The web tab has its own tools and nothing to save.
void TmainForm::EnableWebToolBarFor(int index) {
    const bool web = PageControl1->widget(index) == WebTabSheet;
    WebToolBar->setEnabled(web);
    SaveAction->setEnabled(!web);
}

// The browser engine is loaded the first time it is needed, so that start-up stays light;
// without it, the page can open in the user's browser.
void TmainForm::NavigateWebView() {
    // The module's page is looked for on the TCP host, whichever kind of connection is chosen.
    const QUrl address("http://" + TcpHost());
    // The view is created once and reused; later calls only navigate it.
    if (WebBrowser1 == nullptr) {
        WebPlugin* engine = WebPluginLoader::Instance();
        if (engine != nullptr) {
            WebBrowser1 = engine->CreateView(WebTabSheet,
                                             [this](const QString& failed, const QString& reason) {
                                                 WebBrowserLoadingChanged(true, failed, reason);
                                             });
        }
        // When the plugin is missing or gives no view, the user may open the page in the system
        // browser instead; nothing is added to the tab.
        if (WebBrowser1 == nullptr) {
            if (fEnvironment.AskYesNo(this, "The web view is not installed (package "
                                            "kalvo-client-web).\r\nOpen " +
                                                address.toString() + " in your browser?")) {
                OpenExternalPage(address.toString());
            }
            return;
        }
        WebTabSheet->layout()->addWidget(WebBrowser1);
    }
    WebPluginLoader::Instance()->Navigate(WebBrowser1, address);
}

void TmainForm::ReloadWebPage() {
    // Does nothing until the page has been opened once.
    if (WebBrowser1 != nullptr) {
        WebPluginLoader::Instance()->Reload(WebBrowser1);
    }
}

// The message says which address failed and why; the view shows the browser's own page.
void TmainForm::WebBrowserLoadingChanged(bool failed, const QString& address,
                                         const QString& reason) {
    if (failed) {
        fEnvironment.ShowError(this, "Browser navigation error\r\n" + address + ": " + reason);
    }
}

void TmainForm::OpenExternalPage(const QString& address) {
    if (!QDesktopServices::openUrl(QUrl(address))) {
        fEnvironment.ShowError(this, "Browser execution failed");
    }
}

bool TmainForm::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the key, so a refused character never reaches the edit; the address
    // and port fields both take only digits.
    if ((watched == mbRTUaddr || watched == TCPPortEdit) && event->type() == QEvent::KeyPress) {
        return !mbRTUaddrKeyPress(static_cast<const QKeyEvent&>(*event));
    }
    // The double-click is not swallowed, so the log still receives it after the statistics window
    // opens.
    if (listLog != nullptr && watched == listLog->viewport() &&
        event->type() == QEvent::MouseButtonDblClick) {
        ShowStatisticsWindowUnlessShown();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Only printable characters other than digits are refused; editing keys (Backspace, Delete,
// the arrows) and shortcuts pass.
bool TmainForm::mbRTUaddrKeyPress(const QKeyEvent& event) const {
    // For example, "7" passes and "a" is refused, while a key with no text, such as Shift, passes.
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint()) {
        return true;
    }
    return text.at(0) >= QLatin1Char('0') && text.at(0) <= QLatin1Char('9');
}

void TmainForm::AppendLog(const QString& message) {
    // The same time stamp goes to the debug output and to the log line.
    const QString now = LongTimeText(QTime::currentTime());
    qCDebug(lcKalvo).noquote() << now + "  " + message;
    // Say counts a repeated message on the last line, naming the connection, rather than adding a
    // new line.
    listLog->Say(now, message, ConnectionText());
}

void TmainForm::UpdateVisibleDebugWindow() {
    if (debugForm->isVisible()) {
        debugForm->UpdateDebugWindow();
    }
}

void TmainForm::ShowStatisticsWindow() {
    // Refreshed before it is shown, since a hidden window misses the per-change updates; raise
    // brings one that is already shown to the front.
    debugForm->UpdateDebugWindow();
    debugForm->show();
    debugForm->raise();
}

void TmainForm::ShowStatisticsWindowUnlessShown() {
    // A window that is already shown is neither refreshed here nor brought forward.
    if (!debugForm->isVisible()) {
        debugForm->UpdateDebugWindow();
        debugForm->show();
    }
}

void TmainForm::ToggleLogPanel() {
    // The tag flips between 0 and 1, picking the shade or unshade icon. The panel's visibility is
    // flipped from its own state, not from the tag.
    const int tag = fLogPanelTag;
    fLogPanelTag = 1 - tag;
    fLogToggle->setIcon(style()->standardIcon(
        fLogPanelTag == 0 ? QStyle::SP_TitleBarShadeButton : QStyle::SP_TitleBarUnshadeButton));
    Panel1->setVisible(!Panel1->isVisible());
}

// The handlers the controls are connected to, by the names the form gives them.

void TmainForm::SpeedButton5Click() {
    SaveCurrentTab();
}

void TmainForm::SpeedButton1Click() {
    RescanSerialPorts();
}

void TmainForm::SpeedButton2Click() {
    SetDefaultConnection();
}

void TmainForm::ToolButton1Click() {
    NavigateWebView();
}

void TmainForm::ToolButton2Click() {
    ReloadWebPage();
}

void TmainForm::SpeedButton4Click() {
    ToggleLogPanel();
}

void TmainForm::Showdebugpanel1Click() {
    ShowStatisticsWindow();
}

void TmainForm::listLogDblClick() {
    ShowStatisticsWindowUnlessShown();
}

void TmainForm::readStopClick() {
    StopCommunication();
}

void TmainForm::PageControl1Change(int index) {
    EnableWebToolBarFor(index);
}

void TmainForm::GridInstSelectCell(const QModelIndex& index) {
    // The cell's text goes to the clipboard as soon as it is selected.
    CopyCellToClipboard(index);
}

} // namespace kalvo
