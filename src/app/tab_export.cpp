/*
 * Saves what a tab shows to a file the user picks, and picks the files for recordings, reports,
 * the day's document and what is to be opened. Each choice goes through the environment's file
 * chooser. It starts in the folder the shared map remembers under a kind's key, or else in the
 * working folder, and writes the chosen file's folder back. A save chooses first, with the
 * extension added and an overwrite question, and only then shows the busy cursor and writes. Any
 * failure is shown through the environment with the path and the reason.
 */
#include "app/tab_export.h"

#include "app/export_file_names.h"
#include "checks/check_report.h"
#include "job/day_document.h"
#include "phasor/polar_diagram.h"
#include "qt_common/busy_cursor.h"
#include "trend/trend_tab.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <qcustomplot.h>

namespace kalvo {

namespace {

// The table and the checks share the key "Csv", so both start in the folder either was last saved
// to.
const TabExport::Kind kTableKind = {"Csv", "Save the table as CSV",
                                    "Comma separated values (*.csv *.CSV)", "csv", CsvFileName};
const TabExport::Kind kChecksKind = {"Csv", "Save the checks as CSV",
                                     "Comma separated values (*.csv *.CSV)", "csv", CsvFileName};
// No default suffix is given to the chooser; BmpFileName still adds the extension once a file is
// chosen.
const TabExport::Kind kDiagramKind = {"Bitmap", "Save the phasor diagram as a bitmap",
                                      "Bitmap (*.bmp *.BMP)", "", BmpFileName};
const TabExport::Kind kTrendKind = {"Trend", "Save the trend as a picture and CSV",
                                    "PNG picture (*.png *.PNG)", "png", PngFileName};
const TabExport::Kind kRecordKind = {"Record", "Record the Run to",
                                     "Comma separated values (*.csv *.CSV)", "csv", CsvFileName};
const TabExport::Kind kReportKind = {"Report", "Save the commissioning report",
                                     "HTML document (*.html *.htm);;PDF document (*.pdf)", "html",
                                     ReportFileName};

} // namespace

// The choice starts in the folder last used for this kind of file, else in the working one.
QString TabExport::ChooseInLastFolder(const Kind& kind, const QString& name) {
    // The map's operator[] adds an empty entry for a key not seen yet, and an empty entry falls
    // back to the working folder.
    const QString last = fFolders[kind.Key];
    const QString folder = last.isEmpty() ? QDir::currentPath() : last;
    const QString chosen = fEnvironment.ChooseFile(
        &fParent, {kind.Title, kind.Filter, folder, kind.Suffix, name, false});
    if (chosen.isEmpty()) {
        return {};
    }
    // The folder is remembered here, before ChoosePath asks about overwriting, so it is kept even
    // when the user then declines.
    const QString path = kind.WithExtension(chosen);
    fFolders[kind.Key] = QFileInfo(path).absolutePath();
    return path;
}

QString TabExport::ChoosePath(const Kind& kind, const QString& name) {
    const QString path = ChooseInLastFolder(kind, name);
    return !path.isEmpty() && MayWrite(path) ? path : QString();
}

QString TabExport::ChooseRecording(const QString& defaultName) {
    return ChooseInLastFolder(kRecordKind, defaultName);
}

QString TabExport::ChooseReport(const QString& defaultName) {
    return ChoosePath(kReportKind, defaultName);
}

// Always starts in the job's folder and touches no remembered folder; the chosen path is used as
// returned, with no extension added.
QString TabExport::ChooseDayDocument(const QString& jobFolder) {
    const QString chosen = fEnvironment.ChooseFile(
        &fParent,
        {"Save the day as one document", "PDF document (*.pdf);;HTML document (*.html *.htm)",
         jobFolder, "pdf", QString(DayDocument::kFileName) + ".pdf", false});
    return !chosen.isEmpty() && MayWrite(chosen) ? chosen : QString();
}

bool TabExport::SaveReportHtml(const QString& path, const std::string& html) {
    BusyCursor busy;
    return WriteText(path, html);
}

QString TabExport::ChooseToOpen(const QString& key, const QString& title, const QString& filter,
                                bool remember) {
    const QString last = fFolders[key];
    const QString chosen = fEnvironment.ChooseFile(
        &fParent,
        {title, filter, last.isEmpty() ? QDir::currentPath() : last, QString(), QString(), true});
    // Recordings pass false, so opening one never moves the folder new recordings are proposed in.
    if (!chosen.isEmpty() && remember) {
        fFolders[key] = QFileInfo(chosen).absolutePath();
    }
    return chosen;
}

QString TabExport::ChooseRecordingToOpen() {
    return ChooseToOpen(kRecordKind.Key, "Open a recording", kRecordKind.Filter, false);
}

QString TabExport::ChooseJobToOpen() {
    return ChooseToOpen("Job", "Open a commissioning job", "Commissioning job (*.ini *.INI)", true);
}

bool TabExport::MayWrite(const QString& path) {
    // Asks only when the file exists; the question shows the path on its own line.
    return !QFile::exists(path) ||
           fEnvironment.AskYesNo(&fParent, "Overwrite existing file\r\n" + path + "\r\n?");
}

bool TabExport::WriteText(const QString& path, const std::string& text) {
    QFile file(path);
    // Truncate drops the tail of an older, longer file; a failed open, write or flush all end in
    // the same report, with the file's own error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QByteArray::fromStdString(text)) < 0 || !file.flush()) {
        ReportFailure(path, file.errorString());
        return false;
    }
    return true;
}

void TabExport::ReportFailure(const QString& path, const QString& reason) {
    fEnvironment.ShowError(&fParent, "Error saving file\r\n" + path + ": " + reason);
}

bool TabExport::SaveSheetToCsv(const RegisterSheet& sheet, const QString& defaultName) {
    const QString path = ChoosePath(kTableKind, defaultName);
    if (path.isEmpty()) {
        return false;
    }
    // The cursor is set only after the dialogs, so it never shows while the user is choosing.
    BusyCursor busy;
    return WriteText(path, sheet.Csv());
}

bool TabExport::SaveChecksToCsv(const std::vector<CheckResult>& results,
                                const QString& defaultName) {
    const QString path = ChoosePath(kChecksKind, defaultName);
    if (path.isEmpty()) {
        return false;
    }
    BusyCursor busy;
    return WriteText(path, CheckReport::Csv(results));
}

bool TabExport::SaveDiagramToBitmap(const TPolarDiagram& diagram, const QString& defaultName) {
    const QString path = ChoosePath(kDiagramKind, defaultName);
    if (path.isEmpty()) {
        return false;
    }
    BusyCursor busy;
    // Only std::exception is caught; its message becomes the reason shown.
    try {
        diagram.SaveToFile(path);
        return true;
    } catch (const std::exception& error) {
        ReportFailure(path, QString::fromStdString(error.what()));
        return false;
    }
}

bool TabExport::SaveTrend(const TrendTab& trend, const QString& defaultName,
                          const std::function<QString()>& title) {
    const QString path = ChoosePath(kTrendKind, defaultName);
    if (path.isEmpty()) {
        return false;
    }
    // The CSV goes beside the picture with the path's last four characters replaced:
    // "/data/run.png" gives "/data/run.csv". This holds for a four-character extension such as
    // ".png".
    const QString csvPath = path.left(path.size() - 4) + ".csv";
    // Declining to overwrite the CSV abandons the whole save: the picture is not written either.
    if (!MayWrite(csvPath)) {
        return false;
    }
    const bool whole = fEnvironment.AskYesNo(
        &fParent, "Save the whole history of the trend as CSV?\r\n(No: only what is in view)");
    BusyCursor busy;
    // The view may have moved on while the dialogs were open: the title is taken now, with
    // the picture.
    if (!trend.Chart()->SavePicture(path, trend.PictureSize(), title())) {
        ReportFailure(path, "the picture could not be written");
        return false;
    }
    // The picture is written before the CSV, so a CSV that fails leaves the picture in place and
    // returns false.
    return WriteText(csvPath, whole ? trend.Csv(TrendTab::CsvSpan::WholeHistory)
                                    : trend.Csv(TrendTab::CsvSpan::View));
}

} // namespace kalvo
