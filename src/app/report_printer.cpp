#include "app/report_printer.h"

#include "app/web_plugin.h"
#include "app/web_plugin_loader.h"
#include "registers/whole_file.h"
#include "report/pdf_page_stamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <fstream>
#include <iterator>

namespace kalvo {

ReportPrinter::ReportPrinter(QObject* parent) : QObject(parent) {}

ReportPrinter::~ReportPrinter() = default;

// The HTML goes through a file: a page set from a string is limited to 2 MB.
bool ReportPrinter::Print(const std::string& html, const QString& pdfPath,
                          const std::string& header, const std::string& footer) {
    if (!fPdfPath.isEmpty()) {
        return false;
    }
    fPdfPath = pdfPath;
    fHeader = header;
    fFooter = footer;
    fConsoleErrors.clear();
    WebPlugin* engine = WebPluginLoader::Instance();
    if (engine == nullptr) {
        End(false, "PDF needs the web view (package kalvo-client-web); save the report as HTML");
        return true;
    }
    fFolder = std::make_unique<QTemporaryDir>();
    const QString source = fFolder->filePath("report.html");
    QFile file(source);
    if (!fFolder->isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QByteArray::fromStdString(html)) < 0 || !file.flush()) {
        End(false, "cannot stage the report for printing: " + file.errorString());
        return true;
    }
    file.close();
    engine->PrintToPdf(QUrl::fromLocalFile(source), pdfPath, this,
                       [this](bool ok, const QStringList& errors) {
                           fConsoleErrors = errors;
                           if (!ok) {
                               End(false, "the browser engine could not print the report");
                               return;
                           }
                           Number();
                       });
    return true;
}

// The browser engine cannot number pages (CSS page margin boxes are newer than it): the
// numbers are stamped on the file it wrote.
void ReportPrinter::Number() {
    try {
        const std::string path = fPdfPath.toStdString();
        std::ifstream file(path, std::ios::binary);
        const std::string pdf{std::istreambuf_iterator<char>(file), {}};
        if (!file.good() && !file.eof()) {
            throw std::runtime_error("cannot read " + path);
        }
        WriteFileWhole(path, PdfPageStamp::Stamp(pdf, fHeader, fFooter));
    } catch (const std::exception& error) {
        End(false, QString::fromStdString(error.what()));
        return;
    }
    End(true, {});
}

void ReportPrinter::End(bool ok, const QString& reason) {
    // The page was staged for the engine alone: it goes as soon as the print is done.
    fFolder.reset();
    const QString path = fPdfPath;
    fPdfPath.clear();
    emit finished(path, ok, ok ? QString() : reason);
}

} // namespace kalvo
