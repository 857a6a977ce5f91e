// What the window shows is what was read: nothing before a reading, a silent module marked
// long before its time-out, a repeated failure counted on one line, no recording mixed with a
// Run, and a recording's cut last row named.
#include "app/checks_tab.h"
#include "app/log_list.h"
#include "app/main_form.h"
#include "checks/check_wording.h"
#include "phasor/polar_diagram.h"
#include "recording/run_record.h"
#include "registers/csv_text.h"
#include "registers/register_map.h"
#include "scripted_modbus_server.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kalvo;

class DisplayTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    QStringList fErrors;
    QStringList fWarnings;
    QString fChosen;
    std::array<std::uint16_t, 251> fImage{};

    std::unique_ptr<TmainForm> NewForm(std::uint16_t port) {
        auto form = std::make_unique<TmainForm>(MainFormEnvironment{
            fDir.filePath("kalvo-client.ini"), [] { return QStringList(); },
            [this](QWidget*, const QString& text) { fErrors.append(text); },
            [this](QWidget*, const QString& text) { fWarnings.append(text); },
            [](QWidget*, const QString&) {}, [](QWidget*, const QString&) { return true; },
            [this](QWidget*, const FileChoice&) { return fChosen; }});
        form->Settings().PollingDelayIndex = 0;
        form->findChild<QLineEdit*>("TCPHostEdit")->setText("127.0.0.1");
        form->findChild<QLineEdit*>("TCPPortEdit")->setText(QString::number(port));
        return form;
    }
    // A port on which nobody listens: one the system gave and took back.
    static std::uint16_t RefusedPort() {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        close(probe);
        return ntohs(address.sin_port);
    }
    static QString Status(TmainForm& form) {
        return form.findChild<QLabel*>("LabelRunStatus")->toolTip();
    }
    static bool Idle(TmainForm& form) {
        return form.findChild<QToolButton*>("readStep")->isEnabled();
    }

private slots:
    void init() {
        fErrors.clear();
        fWarnings.clear();
        QFile::remove(fDir.filePath("kalvo-client.ini"));
    }

    // A Step that read nothing failed, and the phasor panel has no power factor to show.
    void aStepThatReadNothingShowsNoReading() {
        auto form = NewForm(RefusedPort());
        form->findChild<QToolButton*>("readStep")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Idle(*form), 10000);
        QVERIFY2(Status(*form).startsWith("Failed: 0 reads, 1 failed"), qPrintable(Status(*form)));
        const QString phasors = QAccessible::queryAccessibleInterface(form->PolarDiagram())
                                    ->text(QAccessible::Description);
        QVERIFY2(phasors.contains("Power factor (Cos Phi): no reading"), qPrintable(phasors));
    }

    // A module that stops answering is said to be waited for, and its values marked, long
    // before the reply time-out (15 s) ends the read.
    void aSilentModuleIsWaitedForAndItsValuesMarked() {
        std::atomic<int> answered = 0;
        test::ScriptedModbusServer server(
            [this, &answered](const test::ScriptedModbusServer::Bytes& request) {
                if (answered++ >= 2) {
                    return std::vector<test::ScriptedModbusServer::Segment>{};
                }
                return std::vector<test::ScriptedModbusServer::Segment>{
                    {test::ScriptedModbusServer::ImageReply(request, fImage)}};
            });
        auto form = NewForm(server.Port());
        form->findChild<QToolButton*>("readContinuous")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Status(*form).contains("waiting for a reply"), 5000);
        QVERIFY(form->Grids()[1]->Model()->Stale(RegisterOf(Quantity::VoltageL1).Index));
        form->StopCommunication();
    }

    // A failure said again and again is counted on its line, which names the module.
    void aRepeatedFailureIsCountedOnOneLine() {
        const std::uint16_t port = RefusedPort();
        auto form = NewForm(port);
        form->findChild<QToolButton*>("readContinuous")->click();
        auto* log = form->findChild<LogList*>("listLog");
        const auto last = [log] {
            return log->count() > 0 ? log->Line(log->count() - 1) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(last().contains("repeated 3 times"), 10000);
        const QString line = last();
        form->StopCommunication();
        QVERIFY2(log->count() <= 2, qPrintable(QString::number(log->count())));
        QVERIFY2(line.contains("Connection refused") &&
                     line.contains(QString("(127.0.0.1:%1)").arg(port)),
                 qPrintable(line));
    }

    // No recording is opened into a running trend; a recording whose last row was cut while
    // it was written loads without it, and says so.
    void aRecordingWaitsForTheRunAndItsCutRowIsNamed() {
        test::ScriptedModbusServer server(test::ScriptedModbusServer::Serving(fImage));
        auto form = NewForm(server.Port());
        auto* open = form->findChild<QToolButton*>("TrendOpen");
        form->findChild<QToolButton*>("readContinuous")->click();
        QVERIFY(!open->isEnabled());
        form->StopCommunication();
        QVERIFY(open->isEnabled());
        const RunRecord record(".");
        ModbusRegisters image;
        image.Fill();
        image.Put(Quantity::VoltageL1, 230.5);
        std::string text = CsvLine(RunRecord::Header());
        for (int i = 0; i < 3; ++i) {
            text += CsvLine(record.Row(std::chrono::system_clock::now(),
                                       RegisterOf(Quantity::VoltageL1).Block, image));
        }
        fChosen = fDir.filePath("cut.csv");
        std::ofstream(fChosen.toStdString(), std::ios::binary) << text.substr(0, text.size() - 10);
        open->click();
        QCOMPARE(fErrors, QStringList());
        QCOMPARE(fWarnings.size(), 1);
        QVERIFY2(fWarnings[0].contains("Line 4: cut off"), qPrintable(fWarnings[0]));
    }

    // A recording shown in the trend is judged by the checks, with settings asked for it:
    // every reading is judged, so a phase lost in some of them fails with their count.
    void aRecordingShownIsJudged() {
        auto form = NewForm(RefusedPort());
        auto* judge = form->findChild<QToolButton*>("TrendJudge");
        QVERIFY(!judge->isEnabled());
        const RunRecord record(".");
        ModbusRegisters image;
        image.Fill();
        image.Put(Quantity::VoltageL1, 230.0);
        image.Put(Quantity::VoltageL2, 231.0);
        std::string text = CsvLine(RunRecord::Header());
        auto time = std::chrono::system_clock::now();
        for (int k = 0; k < 6; ++k) {
            image.Put(Quantity::VoltageL3, k == 2 || k == 3 ? 0.3 : 229.0);
            time += std::chrono::milliseconds(500);
            text += CsvLine(
                record.Row(time, kRegisterBlocks[static_cast<std::size_t>(k % 2)].Id, image));
        }
        fChosen = fDir.filePath("lost.csv");
        std::ofstream(fChosen.toStdString(), std::ios::binary) << text;
        form->findChild<QToolButton*>("TrendOpen")->click();
        QVERIFY(judge->isEnabled());
        QTimer::singleShot(0, [] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog && dialog->windowTitle() == "Judge this recording");
            dialog->accept();
        });
        judge->click();
        QCOMPARE(fErrors, QStringList());
        auto* checks = form->findChild<ChecksTab*>("ChecksTab");
        const auto voltages =
            std::find_if(checks->Results().begin(), checks->Results().end(),
                         [](const CheckResult& r) { return r.Key() == "voltages"; });
        QVERIFY(voltages != checks->Results().end());
        QCOMPARE(voltages->Outcome, Verdict::Failed);
        const std::string findings = CheckWording::Findings(*voltages);
        QVERIFY2(findings.find("in 1 of 3 readings") != std::string::npos, findings.c_str());
    }
};

QTEST_MAIN(DisplayTest)
#include "display_test.moc"
