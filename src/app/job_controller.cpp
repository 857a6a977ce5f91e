/*
 * Runs a commissioning job for the window: it opens a job file, starts one module's run through
 * the Window callbacks, ends it by timer or on request, and records the outcome. Two single-shot
 * timers drive a run: fDuration stops it after the job's duration, and fGrace stops it early when
 * the module has not answered. RunEnded clears fCurrent and calls Finish, which writes the report,
 * then the verdict, then the summary. Verdicts go in through Rewrite, which reads the job file
 * again first; when that fails, Record keeps them in a results file that MergeKeptApart takes in
 * on the next Open.
 */
#include "app/job_controller.h"

#include "checks/check_wording.h"
#include "job/job_summary.h"
#include "registers/module_file_names.h"
#include "registers/whole_file.h"
#include "report/commissioning_report.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

namespace kalvo {

namespace {

double Now() {
    // Seconds since the epoch, with the milliseconds as the fraction.
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The module of that name in `job`; the number of modules when there is none.
std::size_t IndexOf(const CommissioningJob& job, const std::string& name) {
    const auto& modules = job.Modules();
    // For example, with modules A, B and C, the name "B" gives 1 and "D" gives 3.
    return static_cast<std::size_t>(
        std::find_if(modules.begin(), modules.end(),
                     [&name](const CommissioningJob::Module& m) { return m.Name == name; }) -
        modules.begin());
}

} // namespace

JobController::JobController(Window window, QObject* parent)
    : QObject(parent), fWindow(std::move(window)) {
    fDuration.setSingleShot(true);
    fGrace.setSingleShot(true);
    connect(&fDuration, &QTimer::timeout, this, &JobController::DurationPassed);
    connect(&fGrace, &QTimer::timeout, this, &JobController::GraceEnded);
}

// A folder that takes no file is found now, not after the first module's duration.
QString JobController::Open(const QString& path) {
    // A job can be neither opened nor replaced while a run is going.
    if (fCurrent) {
        return "A module is being commissioned; stop it first";
    }
    try {
        auto job = std::make_unique<CommissioningJob>(CommissioningJob::Read(path.toStdString()));
        // fJob is assigned only after both the read and the folder check succeed, so on failure
        // the previously open job stays.
        CheckFolderTakesFiles(QFileInfo(path).absolutePath().toStdString());
        fJob = std::move(job);
    } catch (const std::exception& error) {
        return Text(error.what());
    }
    fPath = path;
    // Verdicts left in the results file by an earlier failure go into this job now. changed is
    // emitted before failed, so the panel shows the job even when the merge reports a problem.
    const QString merged = MergeKeptApart();
    emit changed();
    if (!merged.isEmpty()) {
        emit failed(merged);
    }
    return {};
}

void JobController::Close() {
    // A Close during a run is ignored, because Finish still needs the job.
    if (!fCurrent) {
        fJob.reset();
        fPath.clear();
        emit changed();
    }
}

int JobController::SecondsLeft() const {
    // For example, a 600 s duration with 125400 ms elapsed gives 600 - 125 = 475; past the end the
    // result stays at 0.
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
    // The connection is set before StartRun so that the run reads the chosen module. If StartRun
    // refuses, fCurrent stays empty but the connection remains set to the module.
    fWindow.Connect(fJob->Modules()[module].Connection);
    if (!fWindow.StartRun(fJob->Modules()[module].Checks)) {
        return false;
    }
    fCurrent = module;
    // Both flags are reset for each run, because Finish reads them to decide whether the run was
    // cut short.
    fRanItsCourse = false;
    fUnreachable = false;
    fElapsed.start();
    fDuration.start(fJob->DurationS() * 1000);
    // The grace timer runs only when the unreachable time falls inside the duration. With 600 s
    // and 60 s it fires at 60 s; with 0, or 600 s or more, it is not started.
    if (fJob->UnreachableS() > 0 && fJob->UnreachableS() < fJob->DurationS()) {
        fGrace.start(fJob->UnreachableS() * 1000);
    }
    emit changed();
    return true;
}

void JobController::DurationPassed() {
    // Marks the run complete, so Finish, called later from RunEnded, does not record it as cut
    // short.
    fRanItsCourse = true;
    fWindow.StopRun();
}

void JobController::GraceEnded() {
    // A module that answered even once keeps running. The flag makes Finish record the unreachable
    // time instead of a cut.
    if (fCurrent && !fWindow.Answered()) {
        fUnreachable = true;
        fWindow.StopRun();
    }
}

void JobController::RunEnded() {
    // A call when no module is current does nothing, and a second call finds fCurrent already
    // cleared.
    if (!fCurrent) {
        return;
    }
    const std::size_t module = *fCurrent;
    // The timers are stopped before Finish so that neither fires into a later run.
    fDuration.stop();
    fGrace.stop();
    fCurrent.reset();
    Finish(module);
    emit changed();
}

void JobController::Abandon() {
    // Unless the duration has already passed, neither flag is set, so Finish records the run as
    // cut short at the elapsed time.
    RunEnded();
}

QString JobController::FolderPath(const std::string& file) const {
    return QFileInfo(fPath).dir().filePath(Text(file));
}

// The report first, then the verdict, then the summary: a report that cannot be written
// leaves the verdict recorded, and the message says where the report could not go.
void JobController::Finish(std::size_t module) {
    ReportData data = fWindow.Report();
    data.Commissioning = fJob->Facts(module);
    if (!fRanItsCourse && !fUnreachable) {
        // For example, stopping after 95400 ms of a 600 s duration gives a cut of 95 out of 600.
        data.CutShort = Acceptance::Cut{static_cast<long>(fElapsed.elapsed() / 1000),
                                        static_cast<long>(fJob->DurationS())};
    }
    const Acceptance acceptance = Acceptance::Of(data.Checks, data.Readings, data.CutShort);
    // The report data is kept so that Reported can return it until RunStarted clears it.
    fReported = data;
    const double now = Now();
    const std::string name = fJob->Modules()[module].Name;
    CommissioningJob::Result result = CommissioningJob::Result::Of(
        acceptance, data.Serial, now,
        fUnreachable ? std::optional(fJob->UnreachableS()) : std::nullopt);
    const std::string folder = QFileInfo(fPath).absolutePath().toStdString();
    // The report's name is built from the module's name and picked in the job's folder so that no
    // existing file is replaced.
    const std::string file = UnusedFileName(folder, ModuleFileNames::Stem(name), ".html");
    QStringList problems;
    try {
        WriteFileWhole(FolderPath(file).toStdString(), CommissioningReport::Html(data, now));
        // Result.Report stays empty when the write fails, so the recorded verdict then names no
        // report.
        result.Report = file;
    } catch (const std::exception& error) {
        problems << "The report of " + Text(name) + " could not be written: " + error.what();
    }
    const QString verdict =
        QString::fromUtf8(Acceptance::Text(result.Verdict)) + ": " + Text(result.Reason);
    const QString report = result.Report.empty() ? QString() : FolderPath(file);
    problems << Record(module, std::move(result)) << WriteSummary();
    // Record and WriteSummary return empty text on success; removing the empty entries leaves only
    // real problems for failed.
    problems.removeAll(QString());
    SayDuplicateSerial(name);
    emit commissioned(report, verdict);
    if (!problems.isEmpty()) {
        emit failed(problems.join("\r\n"));
    }
}

// The file as the engineer has it now (a note or a module added meanwhile stays), with the
// results kept apart merged and `change` made to the module named `name`, saved.
void JobController::Rewrite(const std::string& name,
                            const std::function<void(CommissioningJob&, std::size_t)>& change) {
    const std::string path = fPath.toStdString();
    // Reading the file again picks up edits made since Open. MergeFile returns the names of kept
    // results whose modules are gone.
    CommissioningJob now = CommissioningJob::Read(path);
    const std::vector<std::string> lost = now.MergeFile(CommissioningJob::ResultsPath(path));
    const std::size_t at = IndexOf(now, name);
    // A module renamed or removed from the file since Open is an error, and the file is not saved.
    if (at == now.Modules().size()) {
        throw CommissioningJob::Error(path + " no longer has [module " + name + "]");
    }
    change(now, at);
    now.Save(path);
    if (lost.empty()) {
        // The results file is deleted only once every verdict in it found its module.
        QFile::remove(Text(CommissioningJob::ResultsPath(path)));
    }
    *fJob = std::move(now);
}

QString JobController::Record(std::size_t module, CommissioningJob::Result result) {
    const std::string name = fJob->Modules()[module].Name;
    try {
        Rewrite(name, [&result](CommissioningJob& job, std::size_t at) { job.Record(at, result); });
        return {};
    } catch (const std::exception& error) {
        // The verdict still goes into the job in memory. All its results are then written beside
        // the job file so that MergeKeptApart can take them in on a later Open.
        fJob->Record(module, std::move(result));
        const std::string results = CommissioningJob::ResultsPath(fPath.toStdString());
        try {
            WriteFileWhole(results, fJob->ResultsText());
        } catch (const std::exception& also) {
            return "The verdict of " + Text(name) + " could not be kept: " + error.what() + "\r\n" +
                   also.what();
        }
        return "The job file was left as it is: " + Text(error.what()) + "\r\nThe verdict of " +
               Text(name) + " is kept in " + Text(results) +
               " and goes into the job file once it reads as a job again.";
    }
}

QString JobController::Correct(std::size_t module, const CommissioningJob::Details& details) {
    if (!fJob || module >= fJob->Modules().size()) {
        return {};
    }
    try {
        // Corrections go through Rewrite just as verdicts do, but on failure nothing is kept
        // apart.
        Rewrite(fJob->Modules()[module].Name,
                [&details](CommissioningJob& job, std::size_t at) { job.Correct(at, details); });
    } catch (const std::exception& error) {
        return "Nothing was changed: " + Text(error.what());
    }
    emit changed();
    return {};
}

QString JobController::MergeKeptApart() {
    const std::string path = fPath.toStdString();
    const std::string results = CommissioningJob::ResultsPath(path);
    if (!QFileInfo::exists(Text(results))) {
        return {};
    }
    try {
        // `lost` names modules from the results file that the job no longer has; only the first is
        // named in the message.
        const std::vector<std::string> lost = fJob->MergeFile(results);
        fJob->Save(path);
        if (lost.empty()) {
            QFile::remove(Text(results));
            return {};
        }
        return "The verdicts kept in " + Text(results) + " went into the job file, but for " +
               Text(lost.front()) + (lost.size() > 1 ? " and others" : "") +
               ", which the job no longer has; the file is kept.";
    } catch (const std::exception& error) {
        return "The verdicts kept in " + Text(results) +
               " could not go into the job file: " + error.what();
    }
}

// A serial number read from another module of the job too: a wrong address, a swapped cable.
void JobController::SayDuplicateSerial(const std::string& name) {
    const std::size_t module = IndexOf(*fJob, name);
    // SameSerial's entry at a module's index names where else its serial was read, and is empty
    // when there is nowhere else.
    const std::vector<std::string> same = JobSummary::SameSerial(*fJob);
    if (module < same.size() && !same[module].empty()) {
        emit said(Text("Serial number " + fJob->Modules()[module].Last->Serial + " of " + name +
                       " was also read from " + same[module]));
    }
}

QString JobController::WriteSummary() {
    try {
        // The summary is rebuilt whole from fJob each time. If the HTML write throws, the CSV is
        // not attempted.
        WriteFileWhole(FolderPath("summary.html").toStdString(), JobSummary::Html(*fJob));
        WriteFileWhole(FolderPath("summary.csv").toStdString(), JobSummary::Csv(*fJob));
    } catch (const std::exception& error) {
        return "The summary could not be written: " + Text(error.what());
    }
    return {};
}

} // namespace kalvo
