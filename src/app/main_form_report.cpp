// The window's commissioning report: what the run left in the journal, the image, the checks
// and the statistics, written by the report core; PDF through the browser engine.
#include "app/job_controller.h"
#include "app/main_form.h"
#include "app/report_printer.h"
#include "app/serial_port_box.h"
#include "app/tab_export.h"
#include "checks/check_text.h"
#include "job/day_document.h"
#include "qt_common/busy_cursor.h"
#include "qt_common/locale_time.h"
#include "report/commissioning_report.h"
#include "trend/trend_quantity.h"
#include "trend/trend_tab.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <kalvo_version.h>

namespace kalvo {

namespace {

// Seconds since the epoch with a fractional part; one value feeds the report's file name, its body
// and its footer, which floors it to whole seconds.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A run is judged by the check settings of its start, and its report's trends follow what
// the trend follows then.
SessionPlan TmainForm::RunPlan(std::int32_t pollDelayMs) const {
    SessionPlan plan;
    // When no run-start settings are held, the window's current check settings are used for the
    // plan.
    const CheckSettings checks = fRunChecks.value_or(fCheckSettings);
    plan.Checks = checks;
    // Each selected trend index becomes the Id of its quantity's row, so the plan names quantities
    // rather than positions.
    for (const int index : fTrend->Selection()) {
        plan.Trends.push_back(TrendQuantity::At(index).Row->Id);
    }
    // The TCP plan carries the reply timeout in milliseconds, widened to 64 bits before
    // multiplying: 5 s becomes 5000 ms. The RTU plan carries no timeout.
    if (RadioTCP->isChecked()) {
        plan.Connection =
            ReportFacts::TcpConnection(TcpHost().toStdString(), TCPPortEdit->text().toInt());
        plan.Settings =
            ReportFacts::Of(pollDelayMs, std::int64_t{fPollSettings.ReplyTimeoutS} * 1000, checks);
    } else {
        plan.Connection =
            ReportFacts::RtuConnection(ComboSerials->currentText().toStdString(),
                                       SpeedBox->currentText().toInt(), mbRTUaddr->text().toInt());
        plan.Settings = ReportFacts::Of(pollDelayMs, std::nullopt, checks);
    }
    return plan;
}

ReportData TmainForm::ReportContents() const {
    // A report the job controller already holds is returned as it stands, and nothing is rebuilt
    // from the live session.
    if (fJobs->Reported()) {
        return *fJobs->Reported();
    }
    ReportData data;
    fSession.FillReport(data);
    // Commissioning facts are added only when a job is loaded and it has a current entry; if
    // either is missing they are left out.
    if (const CommissioningJob* job = fJobs->Job(); job != nullptr && fJobs->Current()) {
        data.Commissioning = job->Facts(*fJobs->Current());
    }
    // An empty connection text is replaced by a visible placeholder, so the report never shows a
    // blank connection.
    if (data.Connection.empty()) {
        data.Connection = "no run yet";
    }
    data.Version = KALVO_VERSION;
    data.Host = ReportFacts::HostName();
    data.User = ReportFacts::UserName();
    data.DecimalSeparator = DecimalSeparator();
    return data;
}

void TmainForm::SaveReport() {
    const ReportData data = ReportContents();
    const double now = Now();
    TabExport exporter(*this, fEnvironment, fLastFolders);
    const QString path =
        exporter.ChooseReport(QString::fromStdString(CommissioningReport::FileName(data, now)));
    // An empty path from the chooser ends the save with nothing written.
    if (path.isEmpty()) {
        return;
    }
    const std::string html = CommissioningReport::Html(data, now);
    // A name that does not end in .pdf, in any letter case, gets the HTML as it is; only .pdf
    // names go to the printer.
    if (!path.endsWith(".pdf", Qt::CaseInsensitive)) {
        if (exporter.SaveReportHtml(path, html)) {
            fEnvironment.ShowInformation(this, "File successfully saved");
        }
        return;
    }
    // The print may end at once (no browser engine): its end enables the command again.
    ReportAction->setEnabled(false);
    AppendLog("Printing the report to " + path);
    // Print returns false while an earlier print is pending; the command then stays disabled until
    // that print's end reaches ReportPrinted.
    if (!fReportPrinter->Print(html, path, CommissioningReport::RunningHeader(data),
                               "Created " + CheckText::LocalTime(std::floor(now)))) {
        fEnvironment.ShowWarning(this, "A report is still being printed; save again when it is "
                                       "done.");
    }
}

void TmainForm::SaveDayDocument() {
    const CommissioningJob* job = fJobs->Job();
    // Without a loaded job there is nothing to document, so the command does nothing.
    if (job == nullptr) {
        return;
    }
    // The chooser starts in the folder of the job's file, and the document is built from that same
    // folder.
    const QString folder = QFileInfo(fJobs->Path()).absolutePath();
    const QString path = TabExport(*this, fEnvironment, fLastFolders).ChooseDayDocument(folder);
    if (path.isEmpty()) {
        return;
    }
    const double now = Now();
    const std::string html = DayDocument::Html(*job, folder.toStdString(), now);
    if (!path.endsWith(".pdf", Qt::CaseInsensitive)) {
        if (TabExport(*this, fEnvironment, fLastFolders).SaveReportHtml(path, html)) {
            fEnvironment.ShowInformation(this, "File successfully saved");
        }
        return;
    }
    AppendLog("Printing the day's document to " + path);
    // The footer gives the making time floored to whole seconds, in the same way as the report's
    // footer.
    if (!fReportPrinter->Print(html, path, DayDocument::RunningHeader(*job),
                               "Made " + CheckText::LocalTime(std::floor(now)))) {
        fEnvironment.ShowWarning(this, "A report is still being printed; save again when it is "
                                       "done.");
    }
}

// Takes the path, outcome and reason in the order in which ReportPrinter's finished signal emits
// them; enabling the command again allows another save.
void TmainForm::ReportPrinted(const QString& path, bool ok, const QString& reason) {
    ReportAction->setEnabled(true);
    if (ok) {
        AppendLog("Report saved to " + path);
        fEnvironment.ShowInformation(this, "File successfully saved");
    } else {
        // A failure shows the path together with the printer's reason, such as a missing web view
        // or a file that could not be read back.
        fEnvironment.ShowError(this, "Error saving file\r\n" + path + ": " + reason);
    }
}

} // namespace kalvo
