#pragma once

#include "acquisition/module_connection.h"
#include "app/client_config.h"
#include "app/main_form_environment.h"
#include "app/register_grid.h"
#include "checks/check_settings.h"
#include "registers/poll_settings.h"
#include "report/report_data.h"
#include "session/module_session.h"

#include <QMainWindow>
#include <QTimer>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QDockWidget;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QToolBar;
class QSplitter;
class QToolButton;

namespace kalvo {

class ChecksTab;
class JobController;
class JobPanel;
class LogList;
class ReportPrinter;
class RunController;
class RecordingControl;
class RunView;
class StatusBar;
class SerialPortBox;
class TdebugForm;
class TPolarDiagram;
class TrendTab;
class TFormSettings;

// The client's main window: connection fields, the register tabs, the phasor and web tabs,
// the communication log and the status bar; a view of its module's session, which it owns. The
// layout is built in main_form_layout.cpp; runs are held by a RunController, exports done by
// TabExport.
class TmainForm : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 745;
    static constexpr int kMinimumHeight = 320;

    // Seams the environment leaves empty are the system's.
    explicit TmainForm(MainFormEnvironment environment, QWidget* parent = nullptr);
    // Stops every run and waits for its thread before the controls go.
    ~TmainForm() override;

    ModbusRegisters& Registers() { return fSession.Image(); }
    PollSettings& Settings() { return fPollSettings; }
    CommStatistics& Statistics() { return fSession.Statistics(); }
    TdebugForm* DebugForm() const { return debugForm; }
    TPolarDiagram* PolarDiagram() const { return fPolarDiagram; }
    TFormSettings* SettingsForm() const { return FormSettings; }
    // Saves what the active tab shows: a register grid as CSV, the diagram as a bitmap, the
    // trend as a picture and its data.
    void SaveCurrentTab();
    void SpeedButton5Click();
    // Writes the commissioning report of the current or last run, as HTML or, by the chosen
    // name's extension, PDF.
    void SaveReport();
    // What that report shows now; a job's run as the job's report shows it (its facts, cut
    // short or not).
    ReportData ReportContents() const;
    ReportPrinter* Printer() const { return fReportPrinter; }
    const std::array<RegisterGrid*, 4>& Grids() const { return fGrids; }

    // The view of the module's run: tables, diagram, stale marks, checks, the run's state.
    RunView* View() const { return fView; }
    // Appends a time-stamped line to the communication log, keeping the newest 101.
    void AppendLog(const QString& message);
    void UpdateVisibleDebugWindow();
    void RestoreIdleControls();
    void readStepClick();
    void readContinuousClick();
    // Ends the current run after its read in flight and restores the idle controls.
    void StopCommunication();
    void readStopClick();
    TrendTab* Trend() const { return fTrend; }
    // The commissioning job, open or not.
    JobController* Jobs() const { return fJobs; }
    // Opens a job file; a file that is not one is said in a message box.
    bool OpenJobAt(const QString& path);
    // Commissions the module chosen in the job's list.
    void Commission();
    // A termination signal: closes as the close button does, without asking (a module being
    // commissioned is recorded as cut short).
    void Terminate();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Layout.
    void BuildMenus();
    QWidget* BuildTopPanel();
    QWidget* BuildModbusKindPanel();
    QWidget* BuildTcpPanel();
    QWidget* BuildRtuPanel();
    QWidget* BuildAcquisitionButtons();
    QToolBar* BuildWebToolBar();
    QWidget* BuildPages();
    void AddTabKeys();
    QWidget* BuildLogPanel();
    QWidget* BuildStatusBar();
    QToolButton* SpeedButton(const QString& name, const QString& hint, const QIcon& icon);
    QAction* AcquisitionAction(const QString& text, const QIcon& icon, const QKeySequence& key,
                               void (TmainForm::*slot)());
    void FitMinimumSize();

    // Start-up, placement, configuration.
    void FormCreate();
    void FormShow();
    void FormClose();
    void ApplyConfig(const ClientConfig& config);
    ClientConfig CurrentConfig() const;

    // The commissioning job.
    void BuildJob(const QString& path);
    void OpenJob();
    void ShowJob();
    void ChooseNextModule();
    // The module's tag, ratios and notes corrected in a dialog, written into the job file.
    void EditModuleDetails(std::size_t module);
    // The day's document: a PDF through the browser engine, or its HTML.
    void SaveDayDocument();
    std::optional<std::size_t> FirstOpen(std::size_t from) const;
    void SelectModule(std::optional<std::size_t> module);
    // Whether the window may close now: a module being commissioned is recorded as cut short
    // if the engineer stops it (or a signal closes the window), else the window stays.
    bool MayClose();
    void ConnectTo(const ModuleConnection& connection);
    bool StartJobRun(const CheckSettings& checks);

    // Runs.
    void ConnectRunEvents();
    // False when the connection fields refused the run.
    bool StartRun(std::uint32_t cycles);
    void StartFailed(const QString& reason);
    void ShowStatus();
    QString TrendPictureTitle() const;
    void ApplyLogHeight(int height);
    // What the run being started keeps: its checks, its report's trends, connection and
    // settings.
    SessionPlan RunPlan(std::int32_t pollDelayMs) const;
    void ReportPrinted(const QString& path, bool ok, const QString& reason);
    // "127.0.0.1:502", "ttyUSB0 address 1": what the fields connect to.
    QString ConnectionText() const;
    bool ValidateConnectionInputs();
    QString TcpHost() const;
    std::int32_t PollDelay() const;
    void SetRunningControls(bool step);
    QAction* SplitAction(QMenu* menu, const QString& text, int split);

    // Display.
    void CopyCellToClipboard(const QModelIndex& index);
    void ShowStatisticsWindow();
    void ShowStatisticsWindowUnlessShown();
    void ToggleLogPanel();
    void GridInstSelectCell(const QModelIndex& index);
    void listLogDblClick();
    void SpeedButton4Click();
    void Showdebugpanel1Click();

    // Serial ports, web tab, connection fields.
    void RescanSerialPorts();
    void SetDefaultConnection();
    void EnableWebToolBarFor(int index);
    void NavigateWebView();
    void ReloadWebPage();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void PageControl1Change(int index);
    void ToolButton1Click();
    void ToolButton2Click();
    void WebBrowserLoadingChanged(bool failed, const QString& address, const QString& reason);
    void OpenExternalPage(const QString& address);
    bool mbRTUaddrKeyPress(const QKeyEvent& event) const;

    MainFormEnvironment fEnvironment;
    ModuleSession fSession;
    PollSettings fPollSettings;
    RunController* fRuns = nullptr;
    RunView* fView = nullptr;
    RecordingControl* fRecording = nullptr;
    CheckSettings fCheckSettings;
    // A job's module is judged by its own settings for the run being started.
    std::optional<CheckSettings> fRunChecks;
    JobController* fJobs = nullptr;
    JobPanel* fJobPanel = nullptr;
    QDockWidget* fJobDock = nullptr;
    QTimer* fJobTicker = nullptr;
    QString fJobFile;
    bool fTerminating = false;
    ReportPrinter* fReportPrinter = nullptr;
    QAction* ReportAction = nullptr;
    QAction* DayDocumentAction = nullptr;
    // The folder last used for each kind of file the window writes.
    std::map<QString, QString> fLastFolders;
    bool fStartUpScanDone = false;
    bool fShown = false;
    int fLogPanelTag = 0;

    QAction* Esci1 = nullptr;
    QAction* Settings1 = nullptr;
    QAction* Showdebugpanel1 = nullptr;
    QAction* Informazionisu1 = nullptr;
    QAction* StepAction = nullptr;
    QAction* RunAction = nullptr;
    QAction* StopAction = nullptr;
    QAction* SaveAction = nullptr;
    QAction* RecordAction = nullptr;
    QAction* CommissionAction = nullptr;
    std::array<QAction*, 3> fSplitActions{};
    TdebugForm* debugForm = nullptr;
    TFormSettings* FormSettings = nullptr;
    TPolarDiagram* fPolarDiagram = nullptr;
    QWidget* Panel2 = nullptr;
    QWidget* PanelModbusKind = nullptr;
    QWidget* PanelTCPSettings = nullptr;
    QWidget* PanelRTUSettings = nullptr;
    QRadioButton* RadioTCP = nullptr;
    QRadioButton* RadioRTU = nullptr;
    QLineEdit* TCPHostEdit = nullptr;
    QLineEdit* TCPPortEdit = nullptr;
    QLineEdit* mbRTUaddr = nullptr;
    SerialPortBox* ComboSerials = nullptr;
    QComboBox* SpeedBox = nullptr;
    QToolButton* readStep = nullptr;
    QToolButton* readContinuous = nullptr;
    QToolButton* readStop = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* readRecord = nullptr;
    QToolBar* WebToolBar = nullptr;
    QTabWidget* PageControl1 = nullptr;
    std::array<RegisterGrid*, 4> fGrids{};
    QWidget* pnlPolar = nullptr;
    TrendTab* fTrend = nullptr;
    ChecksTab* fChecksTab = nullptr;
    QWidget* WebTabSheet = nullptr;
    QWidget* WebBrowser1 = nullptr;
    QSplitter* LogSplitter = nullptr;
    QGroupBox* Panel1 = nullptr;
    LogList* listLog = nullptr;
    StatusBar* fStatusBar = nullptr;
    QToolButton* fLogToggle = nullptr;
};

} // namespace kalvo
