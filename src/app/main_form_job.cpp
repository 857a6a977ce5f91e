// The main window's commissioning job: the job's list beside the pages and its one action.
#include "app/job_controller.h"
#include "app/job_panel.h"
#include "app/main_form.h"
#include "app/run_controller.h"
#include "app/run_view.h"
#include "app/serial_port_box.h"
#include "app/tab_export.h"
#include "job/job_summary.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace kalvo {

// Builds the job controller with callbacks into this window: ConnectTo fills the connection
// fields, StartJobRun starts a run under the module's own checks, StopCommunication ends it,
// ReportContents supplies the report and the last callback says whether the session holds data.
// fRuns must already exist, because the runEnded connection below uses it as its sender.
void TmainForm::BuildJob(const QString& path) {
    fJobs = new JobController(
        {[this](const ModuleConnection& connection) { ConnectTo(connection); },
         [this](const CheckSettings& checks) { return StartJobRun(checks); },
         [this] { StopCommunication(); }, [this] { return ReportContents(); },
         [this] {
             // The session counts as read once either register block A or block B has been read.
             return fSession.WasRead(RegisterBlock::A) || fSession.WasRead(RegisterBlock::B);
         }},
        this);
    // Created without a parent; setWidget on the dock reparents the panel to it.
    fJobPanel = new JobPanel;
    fJobDock = new QDockWidget("Commissioning job", this);
    fJobDock->setObjectName("JobDock");
    fJobDock->setWidget(fJobPanel);
    // DockWidgetClosable is left out, so the user cannot close the dock. Only ShowJob hides it
    // when no job is open, and OpenJobAt shows it.
    fJobDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, fJobDock);
    fJobDock->hide();
    // While a module is being commissioned, ShowJob starts this ticker so the panel's seconds-left
    // figure refreshes once a second. ShowJob stops it again when no module is current.
    fJobTicker = new QTimer(this);
    fJobTicker->setInterval(1000);
    connect(fJobTicker, &QTimer::timeout, this, &TmainForm::ShowJob);
    connect(fJobs, &JobController::changed, this, &TmainForm::ShowJob);
    // Logs the verdict with the report path, or "; no report" when the path is empty. Then moves
    // the selection on to the next module still open.
    connect(fJobs, &JobController::commissioned, this,
            [this](const QString& report, const QString& verdict) {
                AppendLog("Commissioned: " + verdict +
                          (report.isEmpty() ? "; no report" : "; report " + report));
                ChooseNextModule();
            });
    connect(fJobs, &JobController::said, this, &TmainForm::AppendLog);
    // A reason may hold several CRLF-separated lines; each goes into the log as its own entry
    // before the whole text is shown in one error box.
    connect(fJobs, &JobController::failed, this, [this](const QString& reason) {
        for (const QString& line : reason.split("\r\n")) {
            AppendLog(line);
        }
        fEnvironment.ShowError(this, "Error saving the commissioning\r\n" + reason);
    });
    connect(fRuns, &RunController::runEnded, fJobs, &JobController::RunEnded);
    connect(fJobPanel, &JobPanel::moduleChosen, fJobs, &JobController::Choose);
    connect(fJobPanel, &JobPanel::commissionRequested, this, &TmainForm::Commission);
    connect(fJobPanel, &JobPanel::detailsRequested, this, &TmainForm::EditModuleDetails);
    // A job file that has gone since the last session is forgotten without a word.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        OpenJobAt(path);
    } else {
        fJobFile.clear();
    }
}

// The chooser remembers its folder in fLastFolders. An empty path or a file that no longer exists
// clears fJobFile instead of opening anything.
void TmainForm::OpenJob() {
    const QString path = TabExport(*this, fEnvironment, fLastFolders).ChooseJobToOpen();
    // A job file that has gone since the last session is forgotten without a word.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        OpenJobAt(path);
    } else {
        fJobFile.clear();
    }
}

// On failure the reason is shown and fJobFile keeps its previous value. On success the path is
// remembered, the dock appears and the first open module from index 0 is selected, or none if
// every module has a record.
bool TmainForm::OpenJobAt(const QString& path) {
    const QString failure = fJobs->Open(path);
    if (!failure.isEmpty()) {
        fEnvironment.ShowError(this, "Error opening the job\r\n" + failure);
        return false;
    }
    fJobFile = path;
    fJobDock->show();
    SelectModule(FirstOpen(0));
    return true;
}

// The first module not yet commissioned from `from` on, round the list.
std::optional<std::size_t> TmainForm::FirstOpen(std::size_t from) const {
    // A job must be open: Job() is dereferenced without a check.
    const std::vector<CommissioningJob::Module>& modules = fJobs->Job()->Modules();
    for (std::size_t k = 0; k < modules.size(); ++k) {
        // A module whose Last is set counts as commissioned. Example: with 5 modules and from = 3,
        // the order tried is 3, 4, 0, 1, 2. An empty list skips the loop, so the modulo never
        // divides by zero.
        if (const std::size_t m = (from + k) % modules.size(); !modules[m].Last) {
            return m;
        }
    }
    return std::nullopt;
}

// Chooses the module (its connection set, the previous module's values cleared), or none.
void TmainForm::SelectModule(std::optional<std::size_t> module) {
    // The panel always takes the value, so nullopt clears its selection. Only a real module is
    // chosen in the controller and clears the view, so the previous module's values do not linger.
    fJobPanel->Select(module);
    if (module) {
        fJobs->Choose(*module);
        fView->Clear();
    }
}

void TmainForm::ShowJob() {
    const CommissioningJob* job = fJobs->Job();
    // Commission is offered only while a job is open and no module is in progress, so F8 cannot
    // start a second module on top of the first.
    CommissionAction->setEnabled(job != nullptr && !fJobs->Current());
    DayDocumentAction->setEnabled(job != nullptr);
    if (job == nullptr) {
        fJobDock->hide();
        return;
    }
    // Redrawn on every controller change and on each tick of fJobTicker.
    fJobPanel->Show(*job, fJobs->Path(), fJobs->Current(), fJobs->SecondsLeft());
    if (fJobs->Current()) {
        fJobTicker->start();
    } else {
        fJobTicker->stop();
    }
}

// The chosen module, or the first not yet commissioned; one with a verdict only when the
// engineer says so (its report is kept beside the new one).
void TmainForm::Commission() {
    const CommissioningJob* job = fJobs->Job();
    if (job == nullptr || fJobs->Current()) {
        return;
    }
    // The panel's selection wins; with none, the first open module from index 0 is taken.
    const std::optional<std::size_t> module =
        fJobPanel->Selected() ? fJobPanel->Selected() : FirstOpen(0);
    if (!module) {
        return;
    }
    const CommissioningJob::Module& chosen = job->Modules()[*module];
    // A module that already has a verdict is recommissioned only after a Yes; No leaves everything
    // as it was.
    if (chosen.Last && !fEnvironment.AskYesNo(
                           this, QString::fromStdString(
                                     chosen.Name + " was commissioned on " + chosen.Last->Reported +
                                     ": " + std::string(Acceptance::Text(chosen.Last->Verdict)) +
                                     ".\r\nCommission it again? Its report " + chosen.Last->Report +
                                     " is kept; the new one is written beside it."))) {
        return;
    }
    // The panel is reselected only when the controller accepted the start.
    if (fJobs->Commission(*module)) {
        fJobPanel->Select(*module);
    }
}

// The next module not yet commissioned after the chosen one, so that the next F8 takes it;
// none when the day is done, so that F8 does nothing more.
void TmainForm::ChooseNextModule() {
    // The search begins at the selected module itself, which is skipped once its Last is set; with
    // no selection it begins at 0.
    const std::optional<std::size_t> next = FirstOpen(fJobPanel->Selected().value_or(0));
    SelectModule(next);
    if (!next) {
        const QString counts = QString::fromStdString(JobSummary::Counts(*fJobs->Job()));
        AppendLog("The day is done: " + counts);
        fEnvironment.ShowInformation(this, "The day is done\r\n" + counts);
    }
}

void TmainForm::EditModuleDetails(std::size_t module) {
    const CommissioningJob* job = fJobs->Job();
    // An out-of-range index or a missing job is ignored.
    if (job == nullptr || module >= job->Modules().size()) {
        return;
    }
    const CommissioningJob::Module& chosen = job->Modules()[module];
    // The layout, edits and buttons are children of this stack dialog and go with it. The edits
    // pointers therefore stay valid until this method returns.
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString("Details of " + chosen.Name));
    auto* form = new QFormLayout(&dialog);
    const CommissioningJob::Details details = CommissioningJob::DetailsOf(chosen);
    // The order of this table fixes the order of edits, and so of the values passed to Correct:
    // tag, CT ratio, VT ratio, notes.
    const std::pair<const char*, const std::string*> fields[] = {{"Tag", &details.Tag},
                                                                 {"CT ratio", &details.CtRatio},
                                                                 {"VT ratio", &details.VtRatio},
                                                                 {"Notes", &details.Notes}};
    std::vector<QLineEdit*> edits;
    for (const auto& [label, value] : fields) {
        edits.push_back(new QLineEdit(QString::fromStdString(*value), &dialog));
        edits.back()->setAccessibleName(label);
        form->addRow(label, edits.back());
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // Cancel leaves the job file untouched.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    const QString failure =
        fJobs->Correct(module, {edits[0]->text().toStdString(), edits[1]->text().toStdString(),
                                edits[2]->text().toStdString(), edits[3]->text().toStdString()});
    if (!failure.isEmpty()) {
        fEnvironment.ShowError(this, "Error saving the module's details\r\n" + failure);
    }
}

bool TmainForm::MayClose() {
    const std::optional<std::size_t> current = fJobs->Current();
    // Nothing in progress: the window may close at once.
    if (!current) {
        return true;
    }
    const std::string& name = fJobs->Job()->Modules()[*current].Name;
    // A termination signal skips the question. Otherwise, No keeps the window and the module's
    // run.
    if (!fTerminating &&
        !fEnvironment.AskYesNo(this, QString::fromStdString(name) +
                                         " is being commissioned.\r\nStop it and quit? It is "
                                         "recorded as cut short, with its report. (No: go on)")) {
        return false;
    }
    // The module is recorded as cut short before the window is allowed to close.
    fJobs->Abandon();
    return true;
}

void TmainForm::Terminate() {
    // Set before close() so that MayClose, reached through closing, does not ask.
    fTerminating = true;
    close();
}

// A serial port the list does not have (a link to a pseudo-terminal) is added to it.
void TmainForm::ConnectTo(const ModuleConnection& connection) {
    // Both radio buttons are set explicitly, so the connection kind follows the module whatever
    // was checked before.
    RadioTCP->setChecked(!connection.Serial());
    RadioRTU->setChecked(connection.Serial());
    if (!connection.Serial()) {
        TCPHostEdit->setText(QString::fromStdString(connection.Host));
        TCPPortEdit->setText(QString::number(connection.Port));
        return;
    }
    const QString device = QString::fromStdString(connection.Device);
    // An exact, case-sensitive match. A device missing from the list is appended and chosen.
    int index = ComboSerials->findText(device, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        ComboSerials->addItem(device);
        index = ComboSerials->count() - 1;
    }
    ComboSerials->setCurrentIndex(index);
    // findText gives -1 for a baud rate not in kSpeeds, and index -1 leaves the box with no
    // current item.
    SpeedBox->setCurrentIndex(SpeedBox->findText(QString::number(connection.Baud)));
    mbRTUaddr->setText(QString::number(connection.Address));
}

bool TmainForm::StartJobRun(const CheckSettings& checks) {
    // Each job run starts with fresh communication statistics.
    fSession.Statistics().Reset();
    // fRunChecks is set only for the duration of StartRun, so RunPlan judges this run by the
    // module's checks. It is reset afterwards, so later manual runs use fCheckSettings again.
    fRunChecks = checks;
    const bool started = StartRun(RunLifecycle::kRunCycles);
    fRunChecks.reset();
    return started;
}

} // namespace kalvo
