#include "app/job_controller.h"

#include "checks/check_text.h"
#include "checks/check_wording.h"
#include "job/job_summary.h"
#include "registers/module_file_names.h"
#include "registers/whole_file.h"
#include "report/commissioning_report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kalvo {

namespace {

double Now() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

} // namespace

JobController::JobController(Window window, QObject* parent)
    : QObject(parent), fWindow(std::move(window)) {
    fDuration.setSingleShot(true);
    connect(&fDuration, &QTimer::timeout, this, &JobController::DurationPassed);
}

QString JobController::Open(const QString& path) {
    if (fCurrent) {
        return "A module is being commissioned; stop it first";
    }
    try {
        fJob = std::make_unique<CommissioningJob>(CommissioningJob::Read(path.toStdString()));
    } catch (const CommissioningJob::Error& error) {
        return QString::fromStdString(error.what());
    }
    fPath = path;
    emit changed();
    return {};
}

void JobController::Close() {
    if (!fCurrent) {
        fJob.reset();
        fPath.clear();
        emit changed();
    }
}

int JobController::SecondsLeft() const {
    return fCurrent && fJob
               ? std::max(0, fJob->DurationS() - static_cast<int>(fElapsed.elapsed() / 1000))
               : 0;
}

void JobController::Choose(std::size_t module) {
    if (fJob && !fCurrent && module < fJob->Modules().size()) {
        fWindow.Connect(fJob->Modules()[module].Connection);
    }
}

bool JobController::Commission(std::size_t module) {
    if (!fJob || fCurrent || module >= fJob->Modules().size()) {
        return false;
    }
    fWindow.Connect(fJob->Modules()[module].Connection);
    if (!fWindow.StartRun(fJob->Modules()[module].Checks)) {
        return false;
    }
    fCurrent = module;
    fRanItsCourse = false;
    fElapsed.start();
    fDuration.start(fJob->DurationS() * 1000);
    emit changed();
    return true;
}

void JobController::DurationPassed() {
    fRanItsCourse = true;
    fWindow.StopRun();
}

void JobController::RunEnded() {
    if (!fCurrent) {
        return;
    }
    const std::size_t module = *fCurrent;
    fDuration.stop();
    fCurrent.reset();
    Finish(module);
    emit changed();
}

// The file as it is now: someone may have edited it while a module was read (a note, a module
// added); their lines are kept. A file that no longer reads as a job keeps the one read before.
void JobController::Reread() {
    try {
        fJob = std::make_unique<CommissioningJob>(CommissioningJob::Read(fPath.toStdString()));
    } catch (const CommissioningJob::Error&) {
    }
}

std::size_t JobController::IndexOf(const std::string& name) const {
    const auto& modules = fJob->Modules();
    return static_cast<std::size_t>(
        std::find_if(modules.begin(), modules.end(),
                     [&name](const CommissioningJob::Module& m) { return m.Name == name; }) -
        modules.begin());
}

QString JobController::FolderPath(const std::string& file) const {
    return QFileInfo(fPath).dir().filePath(QString::fromStdString(file));
}

// The report first, then the verdict in the job file, then the summary: a report that could
// not be written leaves the module as it was.
void JobController::Finish(std::size_t module) {
    ReportData data = fWindow.Report();
    data.Commissioning = fJob->Facts(module);
    if (!fRanItsCourse) {
        data.CutShort = Acceptance::Cut{static_cast<long>(fElapsed.elapsed() / 1000),
                                        static_cast<long>(fJob->DurationS())};
    }
    const Acceptance acceptance = Acceptance::Of(data.Checks, data.Readings, data.CutShort);
    const double now = Now();
    const std::string name = fJob->Modules()[module].Name;
    const std::string file = ModuleFileNames::Stem(name) + ".html";
    const QString report = FolderPath(file);
    try {
        WriteFileWhole(report.toStdString(), CommissioningReport::Html(data, now));
        CommissioningJob::Result result = CommissioningJob::Result::Of(acceptance);
        result.Serial = data.Serial;
        result.Report = file;
        result.Reported = CheckText::LocalTime(std::floor(now));
        Reread();
        const std::size_t at = IndexOf(name);
        if (at == fJob->Modules().size()) {
            throw std::runtime_error("the job file " + fPath.toStdString() +
                                     " no longer has [module " + name + "]");
        }
        fJob->Record(at, std::move(result));
        fJob->Save(fPath.toStdString());
        WriteFileWhole(FolderPath("summary.html").toStdString(), JobSummary::Html(*fJob));
        WriteFileWhole(FolderPath("summary.csv").toStdString(), JobSummary::Csv(*fJob));
    } catch (const std::exception& error) {
        emit failed(QString::fromStdString(error.what()));
        return;
    }
    emit commissioned(report, QString::fromUtf8(Acceptance::Text(acceptance.Result())) + ": " +
                                  QString::fromStdString(CheckWording::Reason(acceptance)));
}

} // namespace kalvo
