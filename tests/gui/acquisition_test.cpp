/*
 * Qt Test GUI tests that drive a whole main form against a local scripted Modbus TCP server: they
 * press Step, Run and Stop, or type into its fields, and check which controls are enabled, the
 * status bar, the log, the register grids, the diagram and the statistics. init builds a fresh
 * form before every test and cleanup destroys it, so no test sees another's state. The server
 * answers from the shared register image, or returns nothing to make a read go unanswered. Reads
 * run off the GUI thread, so results are awaited with QTRY_ polling rather than checked at once.
 */
#include "app/log_list.h"
#include "app/main_form.h"
#include "app/register_table_model.h"
#include "app/run_controller.h"
#include "dialogs/debug_form.h"
#include "phasor/polar_diagram.h"
#include "registers/register_sheet.h"
#include "scripted_modbus_server.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <memory>
#include <numeric>

using namespace kalvo;
using test::ScriptedModbusServer;

class AcquisitionTest : public QObject {
    Q_OBJECT

private:
    // Holds the form's settings file, so the tests never touch the user's own settings.
    QTemporaryDir fDir;
    // The serial ports the form is offered; left empty, which is why an RTU Step reports that no
    // serial port is selected.
    QStringList fPorts;
    // The error texts the form would show, in the order given; tests compare the whole list, so it
    // is cleared before each check.
    QStringList fErrors;
    QStringList fWarnings;
    // The register image the server serves: init fills register i with 0x3000 + i, then overwrites
    // the first two words.
    std::array<std::uint16_t, 251> fImage{};
    // Recreated per test; resetting it closes and destroys the form and its run.
    std::unique_ptr<TmainForm> fForm;

    // Looks up a descendant of the form by object name; null when there is none, which would crash
    // the caller that dereferences it.
    template <typename T> T* Child(const char* name) { return fForm->findChild<T*>(name); }
    QToolButton* Button(const char* name) { return Child<QToolButton>(name); }
    bool Enabled(const char* name) { return Child<QWidget>(name)->isEnabled(); }

    // The state table: Step, Run, Stop, kind panel, TCP panel, RTU panel.
    QList<bool> Controls() {
        // The order matches the expected lists in the tests, e.g. {false, false, true, false,
        // false, true} while reading: only Stop and the RTU panel enabled.
        return {Enabled("readStep"),         Enabled("readContinuous"),
                Enabled("readStop"),         Enabled("PanelModbusKind"),
                Enabled("PanelTCPSettings"), Enabled("PanelRTUSettings")};
    }
    // The run's state as the status bar has it, whole.
    QString RunState() { return Child<QLabel>("LabelRunStatus")->toolTip(); }
    // Points the TCP fields at the server's loopback port; the server must outlive the reads that
    // use it.
    void UseServer(const ScriptedModbusServer& server) {
        Child<QLineEdit>("TCPHostEdit")->setText("127.0.0.1");
        Child<QLineEdit>("TCPPortEdit")->setText(QString::number(server.Port()));
        // Index 0 gives the shortest pause between reads, reported in the log as 200 msec, so Runs
        // make many requests quickly.
        fForm->Settings().PollingDelayIndex = 0;
    }

private slots:
    void init() {
        fErrors.clear();
        fPorts.clear();
        // Each word differs from its neighbours, so a cell read from the wrong register shows a
        // different value: e.g. register 243 holds 0x30F3.
        std::iota(fImage.begin(), fImage.end(), std::uint16_t{0x3000});
        // Together these two words are 0x4E61BC00; with its four bytes reversed it is 0x00BC614E,
        // decimal 12345678, the three forms the first grid row shows.
        fImage[0] = 0x4E61;
        fImage[1] = 0xBC00;
        fForm = std::make_unique<TmainForm>(
            MainFormEnvironment{fDir.filePath("kalvo-client.ini"),
                                [this] { return fPorts; },
                                [this](QWidget*, const QString& text) { fErrors.append(text); },
                                [this](QWidget*, const QString& text) { fWarnings.append(text); },
                                {},
                                {},
                                {}});
    }
    // Runs after every test, failed ones included, so a failing test leaves no form or run thread
    // behind.
    void cleanup() { fForm.reset(); }

    void stepFillsTheGridsAndRestoresTheControls() {
        ScriptedModbusServer server(ScriptedModbusServer::Serving(fImage));
        UseServer(server);
        Button("readStep")->click();
        // Checked straight after the click, before any reply: starting a read switches the
        // controls at once.
        QCOMPARE(Controls(), (QList<bool>{false, false, true, false, false, true}));
        QTRY_VERIFY_WITH_TIMEOUT(Enabled("readStep"), 5000);
        QCOMPARE(Controls(), (QList<bool>{true, true, false, true, true, true}));
        // A Step reads twice, once per request, and goes no further.
        QCOMPARE(server.Requests().size(), 2u);
        QVERIFY(RunState().startsWith("Step done: 2 reads, 0 failed, last good read "));
        const RegisterGrid& inst = *fForm->Grids()[0];
        QCOMPARE(inst.CellText(0, 5), "0x4E61BC00");
        QCOMPARE(inst.CellText(0, 6), "0x00BC614E");
        QCOMPARE(inst.CellText(0, 7), "12345678");
        // Row 46 of the fourth grid shows registers 243 and 244 (0x30F3, 0x30F4) of the
        // iota-filled image.
        QCOMPARE(fForm->Grids()[3]->CellText(46, 5), "0x30F330F4");
        auto* log = Child<LogList>("listLog");
        // Two reads make four log lines here; the last reports the pause after the second read.
        QCOMPARE(log->count(), 4);
        QVERIFY(log->Line(3).endsWith(" Successfully read 124 registers - pause 200 msec"));
    }

    // A Step at the longest interval waits a minute between its reads; Stop ends it at once.
    void aStepCanBeStopped() {
        ScriptedModbusServer server(ScriptedModbusServer::Serving(fImage));
        UseServer(server);
        // With the longest pause, the test can press Stop while the Step is still waiting after
        // its first read.
        fForm->Settings().PollingDelayIndex = 6;
        Button("readStep")->click();
        // Two log lines show the first read has finished and the pause has begun.
        QTRY_VERIFY(Child<LogList>("listLog")->count() == 2);
        QVERIFY(Enabled("readStop"));
        Button("readStop")->click();
        QCOMPARE(Controls(), (QList<bool>{true, true, false, true, true, true}));
        // Stop, not an abort, wakes the pause: the run's thread ends within moments.
        const RunController& runs = *fForm->findChild<RunController*>();
        QTRY_VERIFY_WITH_TIMEOUT(runs.CurrentState() == RunController::State::Idle, 1000);
        // The second read never went out: Stop cut the pause short.
        QCOMPARE(server.Requests().size(), 1u);
    }

    // The focus a Run takes from the panels it turns off goes to Stop, not on to an address
    // field whose cursor would blink through the Run.
    void runThenStopRestoresTheControlsAtOnce() {
        ScriptedModbusServer server(ScriptedModbusServer::Serving(fImage));
        UseServer(server);
        // Focus is put on a panel control that the Run disables, to see where it goes.
        fForm->findChild<QRadioButton*>("RadioTCP")->setFocus();
        Button("readContinuous")->click();
        QCOMPARE(Controls(), (QList<bool>{false, false, true, false, false, true}));
        QCOMPARE(fForm->focusWidget(), Button("readStop"));
        // At least three requests show the Run goes on past a Step's two reads.
        QTRY_VERIFY(server.Requests().size() >= 3);
        QTRY_VERIFY(RunState().startsWith("Running: "));
        // Stopped just after the bar showed a change: the Stop's own change waits its turn.
        auto* bar = Child<QLabel>("LabelRunStatus");
        // Waiting for the bar to change once more means Stop lands right after an update, when the
        // next one is still pending.
        const QString shown = bar->text();
        QTRY_VERIFY(bar->text() != shown);
        Button("readStop")->click();
        QCOMPARE(Controls(), (QList<bool>{true, true, false, true, true, true}));
        // No read failed, so the count must be 0; on failure the whole state is printed.
        QVERIFY2(RunState().startsWith("Stopped: ") && RunState().contains(" 0 failed"),
                 qPrintable(RunState()));
        auto* log = Child<LogList>("listLog");
        QVERIFY(log->Line(log->count() - 1).endsWith(" Communication stopped"));
        // The bar, which shows the Run's many changes a few times a second, ends on the last.
        QTRY_VERIFY(bar->text().startsWith("Stopped: "));
    }

    // A read that gets no reply leaves its block's values greyed with the time they were read,
    // in the tables and the diagram, and counts in the status bar; the next good read of the
    // block makes them current again.
    void valuesOfAFailedReadAreMarkedStaleUntilReadAgain() {
        std::atomic<int> requests = 0;
        ScriptedModbusServer server([this, &requests](const ScriptedModbusServer::Bytes& request) {
            // The third request gets no reply at all; with the one-second reply timeout below, the
            // Run soon counts one failure and then reads on normally.
            return ++requests == 3 ? std::vector<ScriptedModbusServer::Segment>{}
                                   : std::vector<ScriptedModbusServer::Segment>{
                                         {ScriptedModbusServer::ImageReply(request, fImage)}};
        });
        UseServer(server);
        fForm->Settings().ReplyTimeoutS = 1;
        const RegisterTableModel& inst = *fForm->Grids()[0]->Model();
        const TPolarDiagram& diagram = *fForm->findChild<TPolarDiagram*>();
        Button("readContinuous")->click();
        QTRY_VERIFY_WITH_TIMEOUT(RunState().contains(" 1 failed"), 5000);
        for (std::size_t t = 0; t < RegisterTables().size(); ++t) {
            const RegisterTable& table = RegisterTables()[t];
            for (std::size_t row = 0; row < table.Rows.size(); ++row) {
                // Exactly the rows of block A must be stale, and rows of every other block
                // current, in all tables.
                QCOMPARE(fForm->Grids()[t]->Model()->Stale(static_cast<int>(row)),
                         table.Rows[row].Block == RegisterBlock::A);
            }
        }
        const QString tip = inst.data(inst.index(0, 7), Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith("12345678\nStale: read at ") &&
                     tip.endsWith(", later reads failed"),
                 qPrintable(tip));
        // Column 7 of a stale row is drawn in a distinct colour while column 1 keeps the default,
        // so only the read values are greyed.
        QVERIFY(inst.data(inst.index(0, 7), Qt::ForegroundRole).isValid());
        QVERIFY(!inst.data(inst.index(0, 1), Qt::ForegroundRole).isValid());
        const bool diagramShowsBlockA = RegisterOf(Quantity::VoltageL1).Block == RegisterBlock::A;
        // The diagram shows a stale time only when the quantity it draws comes from block A.
        QCOMPARE(!diagram.StaleSince().isEmpty(), diagramShowsBlockA);
        // A later good read of block A clears the mark in both the table and the diagram.
        QTRY_VERIFY_WITH_TIMEOUT(!inst.Stale(0), 5000);
        QVERIFY(diagram.StaleSince().isEmpty());
        Button("readStop")->click();
    }

    // A reading announces each cell whose text changed, on its own (a range would repaint the
    // whole view), and no other: a cell left out would keep showing the old value.
    void aReadingAnnouncesEachChangedCellAndNoOther() {
        const RegisterTable& table = RegisterTables()[0];
        RegisterTableModel model;
        // Builds the model on its own, with no form or server, to count exactly the signals it
        // sends.
        model.FillRows(table);
        ModbusRegisters first;
        first.Store(0, fImage);
        model.SetSheet(RegisterSheet(table, first, "."));
        ModbusRegisters second = first;
        // Flips one bit of register 51 and bumps register 2: together they change six cells in
        // this table.
        second[51] ^= 0x0100;
        second[2] += 1;
        const RegisterSheet before(table, first, ".");
        const RegisterSheet after(table, second, ".");
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.SetSheet(after);
        QSet<QPair<int, int>> expected;
        // Sheet rows run one ahead of model rows, so sheet row 0 is skipped and each changed cell
        // maps to model row row - 1.
        for (std::size_t row = 1; row < after.Rows().size(); ++row) {
            for (std::size_t column = 0; column < after.Rows()[row].size(); ++column) {
                if (before.Rows()[row][column] != after.Rows()[row][column]) {
                    expected.insert({static_cast<int>(row) - 1, static_cast<int>(column)});
                }
            }
        }
        QCOMPARE(expected.size(), 6);
        QSet<QPair<int, int>> announced;
        for (const QList<QVariant>& change : changes) {
            const auto topLeft = change[0].value<QModelIndex>();
            // Each signal must cover a single cell: its bottom-right equals its top-left.
            QCOMPARE(change[1].value<QModelIndex>(), topLeft);
            announced.insert({topLeft.row(), topLeft.column()});
        }
        QCOMPARE(announced, expected);
        // Equal sets are not enough; the count also rules out a cell announced twice.
        QCOMPARE(changes.size(), expected.size());
    }

    // A typing mistake is reported and starts nothing; the last reading and its log stay.
    void invalidFieldsReportEveryFaultAndStartNothing() {
        ScriptedModbusServer server(ScriptedModbusServer::Serving(fImage));
        UseServer(server);
        Button("readStep")->click();
        // A first good Step gives a reading and four log lines for the failed attempts below to
        // leave untouched.
        QTRY_VERIFY_WITH_TIMEOUT(Enabled("readStep"), 5000);
        Child<QLineEdit>("TCPHostEdit")->setText("   ");
        Child<QLineEdit>("TCPPortEdit")->clear();
        Button("readStep")->click();
        QCOMPARE(fErrors, (QStringList{"Enter the TCP host name or address of the module.",
                                       " is not a valid TCP port number."}));
        QCOMPARE(fForm->Grids()[0]->CellText(0, 7), "12345678");
        QCOMPARE(Child<LogList>("listLog")->count(), 4);
        QCOMPARE(Controls(), (QList<bool>{true, true, false, true, true, true}));

        fErrors.clear();
        Child<QLineEdit>("TCPHostEdit")->setText("  127.0.0.1 ");
        Child<QLineEdit>("TCPPortEdit")->setText(QString::number(server.Port()));
        Button("readStep")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Enabled("readStep"), 5000);
        QVERIFY2(fErrors.isEmpty(), "blanks around the host are ignored");
        // Two more requests, four in all: the trimmed host was accepted and the Step ran.
        QCOMPARE(server.Requests().size(), 4u);

        fErrors.clear();
        Child<QLineEdit>("TCPHostEdit")->setText("localhost");
        // 70000 is above the highest TCP port, 65535.
        Child<QLineEdit>("TCPPortEdit")->setText("70000");
        Button("readStep")->click();
        QCOMPARE(fErrors, (QStringList{"70000 is not a valid TCP port number."}));

        fErrors.clear();
        Child<QRadioButton>("RadioRTU")->setChecked(true);
        Child<QLineEdit>("mbRTUaddr")->setText("x1");
        Button("readStep")->click();
        QCOMPARE(fErrors,
                 (QStringList{"No serial port selected", "Invalid Modbus/RTU Server address"}));
        fErrors.clear();
        Child<QLineEdit>("mbRTUaddr")->setText("300");
        // Run validates like Step: the out-of-range address stops it too.
        Button("readContinuous")->click();
        QVERIFY(fErrors.contains("Invalid Modbus/RTU Server address"));
        QCOMPARE(Child<LogList>("listLog")->count(), 4);
    }

    // Tab leaves a register table; Ctrl+Tab, Ctrl+PgDn, Ctrl+Shift+Tab and Ctrl+PgUp change
    // the tab wherever the focus is.
    void theKeyboardLeavesTablesAndChangesTabs() {
        fForm->show();
        QVERIFY(QTest::qWaitForWindowActive(fForm.get()));
        auto* pages = Child<QTabWidget>("PageControl1");
        QWidget* grid = Child<QWidget>("GridInst");
        grid->setFocus();
        // Tab must move focus out of the grid rather than to the next cell.
        QTest::keyClick(grid, Qt::Key_Tab);
        QVERIFY(!grid->hasFocus());
        grid->setFocus();
        const int tabs = pages->count();
        struct Case {
            QKeyCombination key;
            int expected;
        };
        // Each case starts where the previous ended: forward to 1 and 2, back to 1 and 0, and a
        // last Ctrl+PgUp from the first tab wraps round to the last; the test needs at least three
        // tabs.
        const Case cases[] = {{Qt::CTRL | Qt::Key_Tab, 1},
                              {Qt::CTRL | Qt::Key_PageDown, 2},
                              {Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, 1},
                              {Qt::CTRL | Qt::Key_PageUp, 0},
                              {Qt::CTRL | Qt::Key_PageUp, tabs - 1}};
        for (const Case& c : cases) {
            // Sent to whichever widget has focus now, since changing tab may move it.
            QTest::keyClick(QApplication::focusWidget(), c.key.key(), c.key.keyboardModifiers());
            QCOMPARE(pages->currentIndex(), c.expected);
        }
    }

    void keyFilterLetsOnlyDigitsThrough() {
        for (const char* name : {"mbRTUaddr", "TCPPortEdit"}) {
            auto* field = Child<QLineEdit>(name);
            field->clear();
            // Letters, the point, the minus sign and the blank are all dropped; the digits keep
            // their order.
            QTest::keyClicks(field, "1a2.-3 ");
            QCOMPARE(field->text(), "123");
            QTest::keyClick(field, Qt::Key_Backspace);
            QCOMPARE(field->text(), "12");
            QTest::keyClick(field, Qt::Key_Home);
            // After Home, Delete removes the first character, leaving "2" of "12".
            QTest::keyClick(field, Qt::Key_Delete);
            QCOMPARE(field->text(), "2");
        }
    }

    void logKeepsTheNewest101Lines() {
        for (int line = 1; line <= 150; ++line) {
            fForm->AppendLog(QString("line %1").arg(line));
        }
        auto* log = Child<LogList>("listLog");
        QCOMPARE(log->count(), 101);
        QVERIFY(log->Line(0).endsWith(" line 50"));
        QVERIFY(log->Line(100).endsWith(" line 150"));
        // Appending must not leave a line selected.
        QVERIFY(log->selectionModel()->selectedIndexes().isEmpty());
        fForm->AppendLog("");
        // Even an empty message gets its line with the prefix, ending in the blank before the
        // text.
        QVERIFY(log->Line(100).endsWith(' '));
    }

    void logPanelButtonTogglesThePanel() {
        // The form is shown first; isVisible is false for every widget of a hidden window.
        fForm->show();
        auto* panel = Child<QWidget>("Panel1");
        Button("SpeedButton4")->click();
        QVERIFY(!panel->isVisible());
        Button("SpeedButton4")->click();
        QVERIFY(panel->isVisible());
    }

    void statisticsWindowShowsNotAvailableAfterReset() {
        // Counts one request without any response, so the request fields differ from their reset
        // values and the response time still reads N/A.
        fForm->Statistics().CountRequest();
        TdebugForm& debug = *fForm->DebugForm();
        debug.UpdateDebugWindow();
        QCOMPARE(debug.Field("Requests")->text(), "1");
        QVERIFY(debug.Field("Last request - Time")->text() != "N/A");
        QCOMPARE(debug.Field("Last valid response - Time")->text(), "N/A");
        // Focus is set first so the click reaches the button as a user's would.
        debug.findChild<QWidget*>("Button1")->setFocus();
        QTest::mouseClick(debug.findChild<QWidget*>("Button1"), Qt::LeftButton);
        for (const char* label :
             {"Requests", "Responses", "Timeout responses", "Max consec errors"}) {
            QCOMPARE(debug.Field(label)->text(), "0");
        }
        for (const char* label :
             {"Last request - Time", "Last valid response - Time", "Last consec. error - Time"}) {
            QCOMPARE(debug.Field(label)->text(), "N/A");
        }
        fForm->show();
        // Double-clicking the log opens the statistics window; Escape then closes it.
        QTest::mouseDClick(Child<LogList>("listLog")->viewport(), Qt::LeftButton);
        QVERIFY(debug.isVisible());
        QTest::keyClick(&debug, Qt::Key_Escape);
        QVERIFY(!debug.isVisible());
    }

    // Closing during a read, or while a Step waits for the stopped run to end, is prompt
    // (the read would wait its 15 s), hides the statistics window and starts nothing.
    void closingIsPromptAndStartsNothing() {
        for (const bool stepWaiting : {false, true}) {
            // Each case needs a fresh form; on the first pass this discards the one init built
            // before the test.
            cleanup();
            init();
            // The server never replies, so the run stays inside a read for the whole close.
            ScriptedModbusServer server([](const ScriptedModbusServer::Bytes&) {
                return std::vector<ScriptedModbusServer::Segment>{};
            });
            UseServer(server);
            fForm->show();
            Button("readContinuous")->click();
            QTRY_VERIFY(!server.Requests().empty());
            const RunController& runs = *fForm->findChild<RunController*>();
            if (stepWaiting) {
                Button("readStop")->click();
                Button("readStep")->click();
                // Stop followed by Step leaves the stopped run retiring while the Step waits for
                // it to end.
                QCOMPARE(runs.CurrentState(), RunController::State::Retiring);
            }
            fForm->DebugForm()->show();
            QElapsedTimer closing;
            closing.start();
            QVERIFY(fForm->close());
            QVERIFY(!fForm->DebugForm()->isVisible());
            // Lets queued events run, so the controller's state reflects the close.
            QCoreApplication::processEvents();
            QCOMPARE(runs.CurrentState(), RunController::State::Closing);
            // The single unanswered request is all: closing started no new read, in either case.
            QCOMPARE(server.Requests().size(), 1u);
            fForm.reset();
            // The whole close, including destroying the form, must finish well within the read's
            // timeout.
            QVERIFY2(closing.elapsed() < 1000, stepWaiting ? "a Step waiting" : "a read");
        }
    }

    // The stopped run is still waiting for its reply (15 s) when Step is pressed: the Step
    // reads at once, and nothing of the stopped run reaches its log or statistics.
    void stopThenStepReadsAtOnce() {
        std::atomic<int> requests = 0;
        ScriptedModbusServer server([this, &requests](const ScriptedModbusServer::Bytes& request) {
            // Only the first request, from the Run, goes unanswered; every later one is answered
            // from the image.
            if (++requests == 1) {
                return std::vector<ScriptedModbusServer::Segment>{};
            }
            return std::vector<ScriptedModbusServer::Segment>{
                {ScriptedModbusServer::ImageReply(request, fImage)}};
        });
        UseServer(server);
        // Makes the Step start from zeroed statistics, so the counts below can only be the Step's
        // two reads.
        fForm->Settings().ResetStatistics = true;
        Button("readContinuous")->click();
        QTRY_VERIFY(requests == 1);
        Button("readStop")->click();
        QElapsedTimer stepping;
        stepping.start();
        Button("readStep")->click();
        QTRY_VERIFY_WITH_TIMEOUT(Enabled("readStep"), 5000);
        // Far below the 15 s reply timeout: the Step did not wait for the stopped run's read.
        QVERIFY(stepping.elapsed() < 2000);
        auto* log = Child<LogList>("listLog");
        QCOMPARE(log->count(), 4);
        QVERIFY(log->Line(3).endsWith(" Successfully read 124 registers - pause 200 msec"));
        const CommStatisticsRecord counts = fForm->Statistics().Snapshot();
        QCOMPARE(counts.Requests, 2);
        QCOMPARE(counts.Responses, 2);
        QCOMPARE(counts.NoResponses, 0);
    }
};

// Creates the QApplication the widgets need and runs every private slot as a test, with init and
// cleanup around each.
QTEST_MAIN(AcquisitionTest)
#include "acquisition_test.moc"
