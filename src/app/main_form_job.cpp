// The main window's commissioning job: the job's list beside the pages and its one action.
#include "app/job_controller.h"
#include "app/job_panel.h"
#include "app/main_form.h"
#include "app/run_controller.h"
#include "app/serial_port_box.h"
#include "app/tab_export.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

namespace kalvo {

void TmainForm::BuildJob(const QString& path) {
    fJobs =
        new JobController({[this](const ModuleConnection& connection) { ConnectTo(connection); },
                           [this](const CheckSettings& checks) { return StartJobRun(checks); },
                           [this] { StopCommunication(); }, [this] { return ReportContents(); }},
                          this);
    fJobPanel = new JobPanel;
    fJobDock = new QDockWidget("Commissioning job", this);
    fJobDock->setObjectName("JobDock");
    fJobDock->setWidget(fJobPanel);
    fJobDock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(Qt::LeftDockWidgetArea, fJobDock);
    fJobDock->hide();
    fJobTicker = new QTimer(this);
    fJobTicker->setInterval(1000);
    connect(fJobTicker, &QTimer::timeout, this, &TmainForm::ShowJob);
    connect(fJobs, &JobController::changed, this, &TmainForm::ShowJob);
    connect(fJobs, &JobController::commissioned, this,
            [this](const QString& report, const QString& verdict) {
                AppendLog("Commissioned: " + verdict + "; report " + report);
                ChooseNextModule();
            });
    connect(fJobs, &JobController::failed, this, [this](const QString& reason) {
        fEnvironment.ShowError(this, "Error saving the commissioning\r\n" + reason);
    });
    connect(fRuns, &RunController::runEnded, fJobs, &JobController::RunEnded);
    connect(fJobPanel, &JobPanel::moduleChosen, fJobs, &JobController::Choose);
    connect(fJobPanel, &JobPanel::commissionRequested, this, &TmainForm::Commission);
    if (!path.isEmpty()) {
        OpenJobAt(path);
    }
}

void TmainForm::OpenJob() {
    const QString path = TabExport(*this, fEnvironment, fLastFolders).ChooseJobToOpen();
    if (!path.isEmpty()) {
        OpenJobAt(path);
    }
}

bool TmainForm::OpenJobAt(const QString& path) {
    const QString failure = fJobs->Open(path);
    if (!failure.isEmpty()) {
        fEnvironment.ShowError(this, "Error opening the job\r\n" + failure);
        return false;
    }
    fJobFile = path;
    fJobDock->show();
    return true;
}

void TmainForm::ShowJob() {
    const CommissioningJob* job = fJobs->Job();
    CommissionAction->setEnabled(job != nullptr && !fJobs->Current());
    if (job == nullptr) {
        fJobDock->hide();
        return;
    }
    fJobPanel->Show(*job, fJobs->Path(), fJobs->Current(), fJobs->SecondsLeft());
    if (fJobs->Current()) {
        fJobTicker->start();
    } else {
        fJobTicker->stop();
    }
}

// The chosen module, or the first not yet commissioned.
void TmainForm::Commission() {
    const CommissioningJob* job = fJobs->Job();
    if (job == nullptr) {
        return;
    }
    std::optional<std::size_t> module = fJobPanel->Selected();
    for (std::size_t m = 0; !module && m < job->Modules().size(); ++m) {
        module = job->Modules()[m].Last ? std::nullopt : std::optional(m);
    }
    if (module && fJobs->Commission(*module)) {
        fJobPanel->Select(*module);
    }
}

// The next module not yet commissioned after the chosen one, so that the next F8 takes it.
void TmainForm::ChooseNextModule() {
    const std::vector<CommissioningJob::Module>& modules = fJobs->Job()->Modules();
    const std::size_t from = fJobPanel->Selected().value_or(0);
    for (std::size_t k = 1; k <= modules.size(); ++k) {
        if (const std::size_t m = (from + k) % modules.size(); !modules[m].Last) {
            fJobPanel->Select(m);
            return;
        }
    }
}

// A serial port the list does not have (a link to a pseudo-terminal) is added to it.
void TmainForm::ConnectTo(const ModuleConnection& connection) {
    RadioTCP->setChecked(!connection.Serial());
    RadioRTU->setChecked(connection.Serial());
    if (!connection.Serial()) {
        TCPHostEdit->setText(QString::fromStdString(connection.Host));
        TCPPortEdit->setText(QString::number(connection.Port));
        return;
    }
    const QString device = QString::fromStdString(connection.Device);
    int index = ComboSerials->findText(device, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        ComboSerials->addItem(device);
        index = ComboSerials->count() - 1;
    }
    ComboSerials->setCurrentIndex(index);
    SpeedBox->setCurrentIndex(SpeedBox->findText(QString::number(connection.Baud)));
    mbRTUaddr->setText(QString::number(connection.Address));
}

bool TmainForm::StartJobRun(const CheckSettings& checks) {
    fSession.Statistics().Reset();
    fRunChecks = checks;
    const bool started = StartRun(RunLifecycle::kRunCycles);
    fRunChecks.reset();
    return started;
}

} // namespace kalvo
