#include "app/job_controller.h"
#include "app/log_list.h"
#include "app/main_form.h"
#include "app/report_printer.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

using namespace kalvo;

// A commissioning job in the window: one action per module, the verdicts in the list, the
// job file and the summary, and the list as it was after a restart.
class JobTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    QStringList fErrors;
    QStringList fQuestions;
    bool fAnswer = true;
    QString fChosen;

    std::unique_ptr<TmainForm> NewForm() {
        return std::make_unique<TmainForm>(
            MainFormEnvironment{fDir.filePath("kalvo-client.ini"), [] { return QStringList(); },
                                [this](QWidget*, const QString& text) { fErrors.append(text); },
                                [this](QWidget*, const QString& text) { fErrors.append(text); },
                                [](QWidget*, const QString&) {},
                                [this](QWidget*, const QString& text) {
                                    fQuestions.append(text);
                                    return fAnswer;
                                },
                                [this](QWidget*, const FileChoice&) { return fChosen; }});
    }
    static QString Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString Port(QProcess& sim) {
        return QString::fromUtf8(sim.readLine()).section(':', 2).section(' ', 0, 0);
    }
    static QStringList Column(TmainForm& form, int column) {
        const auto* table = form.findChild<QTableWidget*>("JobModules");
        QStringList texts;
        for (int row = 0; row < table->rowCount(); ++row) {
            texts.append(table->item(row, column)->text());
        }
        return texts;
    }
    static QString Run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(20000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // The day as one PDF: the cover and the summary first, then each module's report under its
    // own running header, the signatures last, the pages numbered across the whole.
    void CheckDayDocument(TmainForm& form) {
        if (!KALVO_WEB_VIEW_BUILT) {
            return;
        }
        fChosen = fDir.filePath("day.pdf");
        QSignalSpy printed(form.Printer(), &ReportPrinter::finished);
        form.findChild<QAction*>("DayDocumentAction")->trigger();
        QVERIFY(printed.wait(60000));
        QVERIFY2(printed.at(0).at(1).toBool(), qPrintable(printed.at(0).at(2).toString()));
        const QRegularExpressionMatch pages =
            QRegularExpression(R"(Pages:\s+(\d+)\n)").match(Run("pdfinfo", {fChosen}));
        QVERIFY(pages.hasMatch());
        const int count = pages.captured(1).toInt();
        QStringList texts;
        for (int page = 1; page <= count; ++page) {
            texts << Run("pdftotext",
                         {"-f", QString::number(page), "-l", QString::number(page), fChosen, "-"});
            QVERIFY2(texts.back().contains(QString("Page %1 of %2").arg(page).arg(count)),
                     qPrintable(texts.back()));
        }
        QVERIFY2(texts.front().contains("KALVO commissioning day \u00B7 Stadtwerke") &&
                     texts.front().contains("2 modules: 1 accepted, 1 not accepted"),
                 qPrintable(texts.front()));
        QVERIFY(texts[1].contains("Summary") && texts[1].contains("Reason"));
        const auto first = std::find_if(texts.begin(), texts.end(), [](const QString& text) {
            return text.contains("KALVO commissioning report \u00B7 Feeder 2 \u00B7 12345678");
        });
        QVERIFY(first != texts.end() && first->contains("Not accepted"));
        QVERIFY(texts.back().contains("Sign-off") &&
                texts.back().contains("KALVO commissioning day"));
        fChosen.clear();
    }
    static void Write(const QString& path, const QString& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    static int Selected(TmainForm& form) {
        const auto ranges = form.findChild<QTableWidget*>("JobModules")->selectedRanges();
        return ranges.isEmpty() ? -1 : ranges.front().topRow();
    }
    // Commissions the chosen module until it has read both blocks.
    static void StartReading(TmainForm& form) {
        form.findChild<QPushButton*>("Commission")->click();
        QVERIFY(form.Jobs()->Current().has_value());
        auto* state = form.findChild<QLabel*>("LabelRunStatus");
        QTRY_VERIFY_WITH_TIMEOUT(state->toolTip().contains(" 2 reads"), 10000);
    }
    static void Commission(TmainForm& form) {
        JobController* jobs = form.Jobs();
        form.findChild<QPushButton*>("Commission")->click();
        QVERIFY(jobs->Current().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(!jobs->Current().has_value(), 20000);
    }

private slots:
    void aJobIsCommissionedOneActionPerModule() {
        QProcess healthy;
        QProcess reversed;
        healthy.start(KALVO_SIM, {"--listen", "127.0.0.1:0"});
        reversed.start(KALVO_SIM, {"--listen", "127.0.0.1:0", "--reverse-sequence"});
        QVERIFY(healthy.waitForReadyRead(5000) && reversed.waitForReadyRead(5000));
        const QString job = fDir.filePath("day.ini");
        QFile file(job);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("; a day\n[job]\ncustomer=Stadtwerke\nduration=3\n\n[module Feeder 1]\n"
                    "connection=tcp 127.0.0.1:" +
                    Port(healthy) +
                    "\n\n[module Feeder 2]\nconnection=tcp 127.0.0.1:" + Port(reversed) + "\n")
                       .toUtf8());
        file.close();
        {
            auto form = NewForm();
            form->Settings().PollingDelayIndex = 0;
            QVERIFY(form->OpenJobAt(job));
            QVERIFY(!form->findChild<QDockWidget*>("JobDock")->isHidden());
            form->findChild<QTableWidget*>("JobModules")->selectRow(0);
            Commission(*form);
            // Someone writes in the job file meanwhile: what they wrote stays.
            QFile edited(job);
            QVERIFY(edited.open(QIODevice::Append));
            edited.write("; cabinet checked\n");
            edited.close();
            // The next module is chosen: the same action takes it.
            Commission(*form);
            QCOMPARE(Column(*form, 2), QStringList({"Accepted", "Not accepted"}));
            // The two simulated modules read one serial number: the log says so.
            const auto* log = form->findChild<LogList*>("listLog");
            QStringList lines;
            for (int row = 0; row < log->count(); ++row) {
                lines << log->Line(row);
            }
            QVERIFY2(lines.join('\n').contains(
                         "Serial number 12345678 of Feeder 2 was also read from Feeder 1"),
                     qPrintable(lines.join('\n')));
            const QString text = Contents(job);
            QVERIFY2(text.startsWith("; a day\n[job]\n") && text.contains("; cabinet checked\n"),
                     qPrintable(text));
            QVERIFY2(text.contains("verdict=accepted\n") && text.contains("verdict=not-accepted\n"),
                     qPrintable(text));
            const QString summary = Contents(fDir.filePath("summary.csv"));
            QVERIFY2(summary.contains(",\"Not accepted\",\"Phase sequence\",,\"Feeder 2.html\","),
                     qPrintable(summary));
            QVERIFY(Contents(fDir.filePath("Feeder 2.html")).contains("Stadtwerke"));
            CheckDayDocument(*form);

            // Stopped before its time: cut short, and said so. Commissioned again only when
            // the engineer says so, the accepted report kept beside the new one.
            form->findChild<QTableWidget*>("JobModules")->selectRow(0);
            fAnswer = false;
            form->findChild<QPushButton*>("Commission")->click();
            QVERIFY(!form->Jobs()->Current().has_value());
            QVERIFY(fQuestions.size() == 1 && fQuestions[0].contains("Commission it again?"));
            fAnswer = true;
            form->findChild<QPushButton*>("Commission")->click();
            // Stopped once it has read: whenever that is, the report says how far it came.
            auto* state = form->findChild<QLabel*>("LabelRunStatus");
            QTRY_VERIFY_WITH_TIMEOUT(state->toolTip().contains(" 2 reads"), 10000);
            form->findChild<QToolButton*>("readStop")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form->Jobs()->Current().has_value(), 10000);
            QCOMPARE(Column(*form, 2), QStringList({"Incomplete", "Not accepted"}));
            const QString cut = Contents(fDir.filePath("Feeder 1 (2).html"));
            QVERIFY2(cut.contains(QRegularExpression("stopped after [0-2] of 3 s")),
                     qPrintable(cut));
            QVERIFY(!Contents(fDir.filePath("Feeder 1.html")).contains("stopped after"));
            QVERIFY(Contents(job).contains("earlier=accepted "));
            QVERIFY(Contents(fDir.filePath("summary.html")).contains("Feeder%201.html"));
            form->close();
        }
        // The list survives a restart.
        auto again = NewForm();
        QCOMPARE(Column(*again, 2), QStringList({"Incomplete", "Not accepted"}));
        QCOMPARE(fErrors, QStringList());
        for (QProcess* sim : {&healthy, &reversed}) {
            sim->terminate();
            sim->waitForFinished();
        }
    }

    // Quitting while a module is read asks; going on keeps it reading; a termination signal
    // closes without asking and records it as cut short with its report, as Stop does.
    void quitDuringAModuleAsksAndRecordsIt() {
        QProcess sim;
        sim.start(KALVO_SIM, {"--listen", "127.0.0.1:0"});
        QVERIFY(sim.waitForReadyRead(5000));
        const QString job = fDir.filePath("quit.ini");
        Write(job, "[job]\nduration=60\n[module Q]\nconnection=tcp 127.0.0.1:" + Port(sim) + "\n");
        auto form = NewForm();
        form->Settings().PollingDelayIndex = 0;
        QVERIFY(form->OpenJobAt(job));
        StartReading(*form);
        fQuestions.clear();
        fAnswer = false;
        QVERIFY(!form->close());
        QVERIFY(form->Jobs()->Current().has_value());
        QVERIFY(fQuestions.size() == 1 && fQuestions[0].contains("Q is being commissioned"));
        // A termination signal closes without asking, the module recorded as Stop records it.
        form->Terminate();
        QCOMPARE(fQuestions.size(), 1);
        QVERIFY(!form->Jobs()->Current().has_value());
        QVERIFY(Contents(fDir.filePath("Q.html")).contains(QRegularExpression("stopped after")));
        QVERIFY2(Contents(job).contains("verdict=incomplete"), qPrintable(Contents(job)));
        sim.terminate();
        sim.waitForFinished();
    }

    // A typing mistake saved into the job file while a module is read: the file stays as the
    // engineer left it, the verdict waits beside it and goes in once the file is mended.
    void anEditThatBreaksTheJobIsKept() {
        QProcess sim;
        sim.start(KALVO_SIM, {"--listen", "127.0.0.1:0"});
        QVERIFY(sim.waitForReadyRead(5000));
        const QString job = fDir.filePath("edit.ini");
        const QString good =
            "[job]\nduration=2\n[module E]\nconnection=tcp 127.0.0.1:" + Port(sim) + "\n";
        Write(job, good);
        auto form = NewForm();
        form->Settings().PollingDelayIndex = 0;
        QVERIFY(form->OpenJobAt(job));
        fErrors.clear();
        form->findChild<QPushButton*>("Commission")->click();
        QVERIFY(form->Jobs()->Current().has_value());
        const QString broken = good + "[module New]\nconnection=tcp 10.0.0.9\nwiring=star\n";
        Write(job, broken);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Jobs()->Current().has_value(), 20000);
        QCOMPARE(Contents(job), broken);
        QVERIFY(Contents(job + ".results").contains("[module E]\nverdict="));
        QVERIFY2(fErrors.size() == 1 && fErrors[0].contains("line 7: wiring takes") &&
                     fErrors[0].contains("edit.ini.results"),
                 qPrintable(fErrors.join('|')));
        form->close();
        Write(job, good + "[module New]\nconnection=tcp 10.0.0.9\nwiring=3p4w\n");
        auto again = NewForm();
        QCOMPARE(Column(*again, 2), QStringList({"Accepted", ""}));
        const QString merged = Contents(job);
        QVERIFY2(merged.indexOf("verdict=accepted") > merged.indexOf("[module E]") &&
                     merged.indexOf("verdict=accepted") < merged.indexOf("[module New]") &&
                     merged.endsWith("wiring=3p4w\n"),
                 qPrintable(merged));
        QVERIFY(!QFile::exists(job + ".results"));
        // Details corrected in the window go into the file as it is; into a broken one, not.
        QCOMPARE(again->Jobs()->Correct(0, {"T-9", "200/5", "1", "cable; replaced"}), QString());
        const QString corrected = Contents(job);
        QVERIFY2(corrected.contains("tag=T-9\n") && corrected.contains("notes=cable; replaced\n") &&
                     corrected.contains("ct-ratio=200/5\n") && !corrected.contains("vt-ratio") &&
                     corrected.endsWith("wiring=3p4w\n"),
                 qPrintable(corrected));
        Write(job, broken);
        QVERIFY(again->Jobs()->Correct(0, {"T-10", "1", "1", ""}).startsWith("Nothing"));
        QCOMPARE(Contents(job), broken);
        sim.terminate();
        sim.waitForFinished();
    }

    // Another job opened: its first module not yet commissioned is chosen, not the row the
    // first job had chosen.
    void aSecondJobChoosesItsFirstOpenModule() {
        const QString first = fDir.filePath("first.ini");
        const QString second = fDir.filePath("second.ini");
        Write(first, "[module A]\nconnection=tcp 10.0.0.1\n[module B]\nconnection=tcp "
                     "10.0.0.2\n[module C]\nconnection=tcp 10.0.0.3\n");
        Write(second, "[module X]\nconnection=tcp 10.0.1.1\nverdict=accepted\n[module "
                      "Y]\nconnection=tcp 10.0.1.2\n[module Z]\nconnection=tcp 10.0.1.3\n");
        auto form = NewForm();
        QVERIFY(form->OpenJobAt(first));
        QCOMPARE(Selected(*form), 0);
        form->findChild<QTableWidget*>("JobModules")->selectRow(2);
        QVERIFY(form->OpenJobAt(second));
        QCOMPARE(Selected(*form), 1);
        QCOMPARE(form->findChild<QLineEdit*>("TCPHostEdit")->text(), QString("10.0.1.2"));
    }
};

// The browser engine as the client starts it: without the sandbox Chromium refuses for root.
int main(int argc, char* argv[]) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    JobTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "job_test.moc"
