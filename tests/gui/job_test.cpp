#include "app/job_controller.h"
#include "app/main_form.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace kalvo;

// A commissioning job in the window: one action per module, the verdicts in the list, the
// job file and the summary, and the list as it was after a restart.
class JobTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    QStringList fErrors;

    std::unique_ptr<TmainForm> NewForm() {
        return std::make_unique<TmainForm>(MainFormEnvironment{
            fDir.filePath("kalvo-client.ini"), [] { return QStringList(); },
            [this](QWidget*, const QString& text) { fErrors.append(text); },
            [this](QWidget*, const QString& text) { fErrors.append(text); },
            [](QWidget*, const QString&) {}, [](QWidget*, const QString&) { return true; },
            [](QWidget*, const FileChoice&) { return QString(); }});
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
            const QString text = Contents(job);
            QVERIFY2(text.startsWith("; a day\n[job]\n") && text.contains("; cabinet checked\n"),
                     qPrintable(text));
            QVERIFY2(text.contains("verdict=accepted\n") && text.contains("verdict=not-accepted\n"),
                     qPrintable(text));
            const QString summary = Contents(fDir.filePath("summary.csv"));
            QVERIFY2(summary.contains(",\"Not accepted\",\"Phase sequence\",,\"Feeder 2.html\","),
                     qPrintable(summary));
            QVERIFY(Contents(fDir.filePath("Feeder 2.html")).contains("Stadtwerke"));

            // Stopped before its time: cut short, and said so.
            form->findChild<QTableWidget*>("JobModules")->selectRow(0);
            form->findChild<QPushButton*>("Commission")->click();
            // Stopped once it has read: whenever that is, the report says how far it came.
            auto* state = form->findChild<QLabel*>("LabelRunStatus");
            QTRY_VERIFY_WITH_TIMEOUT(state->toolTip().contains(" 2 reads"), 10000);
            form->findChild<QToolButton*>("readStop")->click();
            QTRY_VERIFY_WITH_TIMEOUT(!form->Jobs()->Current().has_value(), 10000);
            QCOMPARE(Column(*form, 2), QStringList({"Incomplete", "Not accepted"}));
            const QString cut = Contents(fDir.filePath("Feeder 1.html"));
            QVERIFY2(cut.contains(QRegularExpression("stopped after [0-2] of 3 s")),
                     qPrintable(cut));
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
};

QTEST_MAIN(JobTest)
#include "job_test.moc"
