#pragma once

#include "job/commissioning_job.h"
#include "report/report_data.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace kalvo {

// The window's commissioning job: the job file it opened, and the commissioning of one module
// at a time. Commissioning a module sets the window's connection to it, resets the statistics,
// reads it for the job's duration, then writes its report into the job's folder under a name
// that replaces no file, keeps its verdict in the job file and writes the day's summary beside
// it. A run that ends before its time (Stop, a port that failed, the window closing) is
// reported as cut short; a module that has not answered once in the job's unreachable seconds
// ends then, as unreachable. The job file is the engineer's: it is read again before each
// verdict goes in, and while it does not read as a job, verdicts are kept in the results file
// beside it and merged once it reads again.
class JobController : public QObject {
    Q_OBJECT

public:
    // What the controller asks of the window.
    struct Window {
        // Sets the connection fields to the module's.
        std::function<void(const ModuleConnection&)> Connect;
        // Starts a run judged by `checks` with the statistics reset; false when the window's
        // inputs refused it (the window has said why).
        std::function<bool(const CheckSettings& checks)> StartRun;
        std::function<void()> StopRun;
        // The report of the run that ended.
        std::function<ReportData()> Report;
        // Whether the module has answered a read in this run.
        std::function<bool()> Answered;
    };

    JobController(Window window, QObject* parent = nullptr);

    // The error's text, or empty when the job is open.
    QString Open(const QString& path);
    void Close();
    const CommissioningJob* Job() const { return fJob.get(); }
    const QString& Path() const { return fPath; }
    // The module being commissioned.
    std::optional<std::size_t> Current() const { return fCurrent; }
    // Seconds left of the current module's duration.
    int SecondsLeft() const;

    // Sets the connection to `module` (when none is being commissioned).
    void Choose(std::size_t module);
    // Starts commissioning `module`; false when one is already being commissioned or the
    // run did not start.
    bool Commission(std::size_t module);
    // Corrects a module's tag, ratios and notes in the job file as it is now; the error's
    // text, or empty. A file that no longer reads as a job is left as it is.
    QString Correct(std::size_t module, const CommissioningJob::Details& details);
    // The window's run has ended (its thread is done).
    void RunEnded();
    // The window closes: the module being read is recorded now, as cut short.
    void Abandon();
    // A run starts: the report of the job's last run is no longer the window's.
    void RunStarted() { fReported.reset(); }
    // What the report of the job's run that the window shows says, while it shows it.
    const std::optional<ReportData>& Reported() const { return fReported; }

signals:
    // The job, a module's state or verdict changed.
    void changed();
    // A module's report was written: its path and the verdict's words.
    void commissioned(const QString& report, const QString& verdict);
    // A line for the log.
    void said(const QString& line);
    // What could not be done, for the log and a message box.
    void failed(const QString& reason);

private:
    void DurationPassed();
    void GraceEnded();
    void Finish(std::size_t module);
    QString FolderPath(const std::string& file) const;
    void Rewrite(const std::string& name,
                 const std::function<void(CommissioningJob&, std::size_t)>& change);
    // Into the job file as it is now; else into the results file beside it. What went wrong.
    QString Record(std::size_t module, CommissioningJob::Result result);
    // The results file's verdicts into the job file, when it has any; what went wrong.
    QString MergeKeptApart();
    QString WriteSummary();
    void SayDuplicateSerial(const std::string& name);

    Window fWindow;
    std::unique_ptr<CommissioningJob> fJob;
    QString fPath;
    std::optional<std::size_t> fCurrent;
    QTimer fDuration;
    QTimer fGrace;
    QElapsedTimer fElapsed;
    bool fRanItsCourse = false;
    bool fUnreachable = false;
    std::optional<ReportData> fReported;
};

} // namespace kalvo
