/*
 * Exercises the main window's exports, recordings and Checks tab, the settings dialog and the
 * about box, partly against a running kalvo-sim and the kalvo-poll tool. Each test builds a
 * TmainForm through NewForm, whose environment callbacks stand in for the message boxes, the
 * overwrite question and the file chooser. Errors and notices are collected in lists, the
 * overwrite answer comes from fOverwrite, and every chooser call is logged before it returns
 * fChosen, or fSaveFolder joined with the proposed name. init resets the answers and the logged
 * messages, proposals and folders before each slot, so each slot sets its own answers before it
 * clicks Save.
 */
#include "app/checks_tab.h"
#include "app/export_file_names.h"
#include "app/main_form.h"
#include "checks/module_checks.h"
#include "dialogs/about_form.h"
#include "dialogs/settings_form.h"
#include "phasor/polar_diagram.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <map>
#include <memory>
#include <unistd.h>

using namespace kalvo;

// QTest runs the private slots in declaration order and calls init before each one; the fields are
// shared across slots and hold what the form's callbacks recorded.
class DialogsExportTest : public QObject {
    Q_OBJECT

private:
    // Lives for the whole run, so the ini file in it is reused by every form built in a slot,
    // which the restart check in choosersStartInTheFolderLastUsed depends on.
    QTemporaryDir fDir;
    QString fChosen;
    // One entry per chooser call, in call order; fFolders and fTitles are filled in step with it,
    // so equal indexes describe the same call.
    QStringList fProposed;
    QStringList fFolders;
    QStringList fErrors;
    QStringList fInformation;
    // Answer to the overwrite question: false leaves an existing file untouched and shows no
    // success notice.
    bool fOverwrite = false;
    // When set, every save goes into this folder under the proposed name.
    QString fSaveFolder;
    QStringList fTitles;

    // The environment is filled positionally: the ini path, a callback returning an empty list,
    // the error sink, an empty fourth callback, the information sink, the yes/no question and the
    // file chooser.
    std::unique_ptr<TmainForm> NewForm() {
        return std::make_unique<TmainForm>(MainFormEnvironment{
            fDir.filePath("kalvo-client.ini"),
            [] { return QStringList(); },
            [this](QWidget*, const QString& text) { fErrors.append(text); },
            {},
            [this](QWidget*, const QString& text) { fInformation.append(text); },
            [this](QWidget*, const QString&) { return fOverwrite; },
            [this](QWidget*, const FileChoice& choice) {
                fProposed.append(choice.ProposedName);
                fFolders.append(choice.Folder);
                fTitles.append(choice.Title);
                // With fSaveFolder set, a save of "KALVO__Phase values" goes to
                // "<folder>/KALVO__Phase values", so the form's own proposal decides the file
                // name.
                return fSaveFolder.isEmpty() ? fChosen : fSaveFolder + "/" + choice.ProposedName;
            }});
    }
    // The tab is selected before the click so that SpeedButton5 exports that tab's content.
    static void Save(TmainForm& form, int tab) {
        form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(tab);
        form.findChild<QToolButton*>("SpeedButton5")->click();
    }
    // kalvo-sim on a free loopback port with the fixed image and `fault`; its port.
    static QString StartSimulator(QProcess& sim, const QStringList& fault) {
        // Port 0 lets the system pick a free port; the fixed image file gives the window and the
        // poller the same values to read.
        sim.start(KALVO_SIM, QStringList{"--listen", "127.0.0.1:0", "--fixed",
                                         KALVO_SOURCE_DIR "/tests/e2e/data/fixed_image.txt"} +
                                 fault);
        // Gives an empty string if the simulator prints nothing within 5 s, and callers check for
        // that.
        if (!sim.waitForReadyRead(5000)) {
            return {};
        }
        return QString::fromUtf8(sim.readLine()).section(':', 2).section(' ', 0, 0);
    }
    // An unreadable or missing file reads as an empty array rather than failing.
    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init() {
        fChosen.clear();
        fProposed.clear();
        fFolders.clear();
        fErrors.clear();
        fInformation.clear();
        fOverwrite = false;
        fSaveFolder.clear();
    }

    void settingsCorrectAnIndexOutsideTheList() {
        // Both 9 and -1 fall outside the polling list; the dialog corrects the settings struct
        // itself to index 2, shown as "1000".
        for (int stored : {9, -1}) {
            PollSettings settings{stored, false};
            TFormSettings form(settings, nullptr);
            QCOMPARE(settings.PollingDelayIndex, 2);
            QCOMPARE(form.Polling()->currentText(), "1000");
        }
    }

    void settingsOkCancelAndTheCloseButton() {
        PollSettings settings;
        TFormSettings form(settings, nullptr);
        form.show();
        form.Polling()->setCurrentIndex(3);
        // Reject restores the combo box to the stored index and leaves the settings unchanged;
        // only btnOk writes index 3, which maps to 5000 ms.
        form.reject();
        QCOMPARE(form.Polling()->currentText(), "1000");
        QCOMPARE(settings.PollingDelayIndex, 2);
        form.show();
        form.Polling()->setCurrentIndex(3);
        form.findChild<QPushButton*>("btnOk")->click();
        QCOMPARE(settings.PollingDelayIndex, 3);
        QCOMPARE(form.PollingDelayMs(3), 5000);
        form.show();
        form.StatReset()->setChecked(true);
        // Closing leaves the checkbox as it was set, and the reject that follows neither unchecks
        // it nor writes ResetStatistics.
        form.close();
        form.show();
        form.reject();
        QVERIFY(form.StatReset()->isChecked());
        QVERIFY(!settings.ResetStatistics);
        // The reply time-out starts at 15, and a reject, even while the dialog is hidden, puts a
        // changed value back to 15.
        QCOMPARE(form.ReplyTimeout()->value(), 15);
        form.ReplyTimeout()->setValue(3);
        form.reject();
        QCOMPARE(form.ReplyTimeout()->value(), 15);
        form.show();
        form.ReplyTimeout()->setValue(3);
        form.findChild<QPushButton*>("btnOk")->click();
        QCOMPARE(settings.ReplyTimeoutS, 3);
    }

    void menuEntriesOpenTheirDialogs() {
        auto form = NewForm();
        form->show();
        bool settingsShown = false;
        // Queued before the trigger so that it runs from the event loop once the dialog is up;
        // rejecting the dialog lets the trigger return.
        QTimer::singleShot(200, [&] {
            settingsShown = form->SettingsForm()->isVisible();
            form->SettingsForm()->reject();
        });
        for (QAction* action : form->findChildren<QAction*>()) {
            // The menu text is matched with its "&" mnemonic marker included.
            if (action->text() == "&Settings ...") {
                action->trigger();
            }
        }
        QVERIFY(settingsShown);
    }

    void exportExtensionRules() {
        // ".csv" is appended unless the name already ends in it, in any case; another extension
        // stays and gains ".csv", and a dot in a folder name is not taken as an extension.
        const std::pair<QString, QString> csv[] = {
            {"/d/report", "/d/report.csv"},
            {"/d/report.txt", "/d/report.txt.csv"},
            {"/d/report.CSV", "/d/report.CSV"},
            {"/d/my.folder/report", "/d/my.folder/report.csv"}};
        for (const auto& [chosen, saved] : csv) {
            QCOMPARE(CsvFileName(chosen), saved);
        }
        QCOMPARE(BmpFileName("/d/phasor"), "/d/phasor.bmp");
        QCOMPARE(BmpFileName("/d/phasor.bmp"), "/d/phasor.bmp");
        QCOMPARE(BmpFileName("/d/phasor.BMP"), "/d/phasor.BMP");
    }

    // A file chooser starts in the folder last used for its kind of file, also after a
    // restart; another kind starts where it did. Its title says what it saves.
    void choosersStartInTheFolderLastUsed() {
        // The tables folder must exist before the chooser is pointed into it.
        QDir(fDir.path()).mkdir("tables");
        {
            auto form = NewForm();
            fChosen = fDir.filePath("tables/first");
            // Trace of the expected folders: the first CSV save starts in the working folder, the
            // second in tables, the first bitmap and the first recording in the working folder;
            // the second record click opens no chooser, as the six-entry list shows.
            Save(*form, 0);
            Save(*form, 1);
            fChosen = fDir.filePath("diagram");
            Save(*form, 4);
            fChosen = fDir.filePath("tables/recording");
            auto* record = form->findChild<QToolButton*>("readRecord");
            record->click();
            record->click();
            // The first form is closed and destroyed before the second is built, so the second
            // knows only what was stored in the ini file: both its CSV and its recording choosers
            // start in tables.
            form->close();
        }
        auto again = NewForm();
        fChosen = fDir.filePath("tables/third");
        Save(*again, 0);
        again->findChild<QToolButton*>("readRecord")->click();
        const QString tables = QDir(fDir.filePath("tables")).absolutePath();
        // The working folder is where a chooser starts for a kind of file that has not been saved
        // yet.
        const QString working = QDir::currentPath();
        QCOMPARE(fFolders, (QStringList{working, tables, working, working, tables, tables}));
        QCOMPARE(fTitles.mid(0, 4),
                 (QStringList{"Save the table as CSV", "Save the table as CSV",
                              "Save the phasor diagram as a bitmap", "Record the Run to"}));
    }

    void phaseValuesBeforeAnyRead() {
        auto form = NewForm();
        // No read has happened, so the table is exported with its register descriptions and empty
        // value columns.
        fChosen = fDir.filePath("phase");
        Save(*form, 1);
        QCOMPARE(fProposed, QStringList{"KALVO__Phase values"});
        QCOMPARE(fInformation, QStringList{"File successfully saved"});
        const QList<QByteArray> lines = Contents(fDir.filePath("phase.csv")).split('\n');
        // Every line ends in "\r\n" and so does the file: splitting at '\n' gives 30 lines plus an
        // empty last piece, 31 in all.
        QCOMPARE(lines.size(), 31);
        QCOMPARE(lines.last(), QByteArray());
        QVERIFY(lines[29].endsWith(",,,\r"));
        QCOMPARE(lines[1], QByteArray("81.7.40,58,float,4,\"Angolo di fase R\",,,\r"));
    }

    void overwriteNoKeepsTheOldFileAndTabsAreQuoted() {
        auto form = NewForm();
        // The chosen name already ends in ".csv", so the overwrite question concerns exactly this
        // file.
        fChosen = fDir.filePath("profile.csv");
        QFile old(fChosen);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        Save(*form, 2);
        QCOMPARE(Contents(fChosen), QByteArray("old"));
        QVERIFY(fInformation.isEmpty());
        fOverwrite = true;
        Save(*form, 2);
        // A header cell that contains a tab is written inside double quotes.
        QVERIFY(Contents(fChosen).contains("\"Byte 0-1\tora (0-24)\""));
    }

    // After a Step against a faulty module the Checks tab holds the verdicts kalvo-poll gives
    // the same module, its caption and the status bar say what failed, each row reads
    // through the accessibility interface, and Save writes the table as CSV.
    void theChecksTabAgreesWithThePoller() {
        QProcess sim;
        sim.start(KALVO_SIM,
                  {"--listen", "127.0.0.1:0", "--reverse-ct", "L2", "--frequency", "70"});
        QVERIFY(sim.waitForReadyRead(5000));
        const QString port = QString::fromUtf8(sim.readLine()).section(':', 2).section(' ', 0, 0);
        auto form = NewForm();
        form->findChild<QLineEdit*>("TCPHostEdit")->setText("127.0.0.1");
        form->findChild<QLineEdit*>("TCPPortEdit")->setText(port);
        form->findChild<QToolButton*>("readStep")->click();
        // readStep is disabled while the Step runs, so waiting for it to be enabled again waits
        // for the read to finish.
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QToolButton*>("readStep")->isEnabled(), 10000);
        QProcess poll;
        poll.start(KALVO_POLL, {"--tcp", "127.0.0.1:" + port, "--check", "--format", "json"});
        QVERIFY(poll.waitForFinished(10000));
        QCOMPARE(poll.exitCode(), 3);
        const QJsonArray polled = QJsonDocument::fromJson(poll.readAllStandardOutput())
                                      .object()
                                      .value("checks")
                                      .toArray();
        auto* tab = form->findChild<ChecksTab*>();
        // The results exist before the tab is shown; only the table widget is filled lazily.
        QCOMPARE(static_cast<qsizetype>(tab->Results().size()), polled.size());
        // The table is filled when the tab is shown.
        QCOMPARE(tab->Table()->rowCount(), 0);
        form->show();
        form->findChild<QTabWidget*>("PageControl1")->setCurrentWidget(tab);
        QCOMPARE(tab->Table()->rowCount(), polled.size());
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(tab->Table());
        QVERIFY(table != nullptr && table->tableInterface() != nullptr);
        std::map<QString, QString> verdicts;
        for (const QJsonValue& check : polled) {
            verdicts[check.toObject().value("id").toString()] =
                check.toObject().value("verdict").toString();
        }
        // The poller's verdicts, failed and warned first.
        int rank = 0;
        // Rank is 0 for failed, 1 for warning and 2 otherwise and may never decrease down the
        // rows, so failures come first, then warnings, then the rest.
        for (int row = 0; row < polled.size(); ++row) {
            const CheckResult& shown = tab->Results()[static_cast<std::size_t>(row)];
            const QString verdict = VerdictText(shown.Outcome).data();
            // The poller's "id" field is matched against each shown result's Key.
            QCOMPARE(verdict, verdicts[QString::fromStdString(std::string(shown.Key()))]);
            const int now = verdict == "failed" ? 0 : verdict == "warning" ? 1 : 2;
            QVERIFY(now >= rank);
            rank = now;
            // Column 1 holds the verdict, and the accessible name of each cell must read the same
            // word.
            QAccessibleInterface* cell = table->tableInterface()->cellAt(row, 1);
            QVERIFY(cell != nullptr);
            QCOMPARE(cell->text(QAccessible::Name), verdict);
        }
        QCOMPARE(tab->Table()->item(0, 1)->text(), "failed");
        // At 1366 pixels the finding is in view, and the worst check's whole finding is read
        // below the table, with what it usually means.
        form->resize(1366, 740);
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        const QTableWidget& shownTable = *tab->Table();
        // The finding column has to start at least 200 pixels to the left of the viewport's right
        // edge.
        QVERIFY(shownTable.columnViewportPosition(2) + 200 < shownTable.viewport()->width());
        const QString detail = tab->findChild<QLabel*>("ChecksDetail")->text();
        QVERIFY2(detail.contains("Frequency: failed") && detail.contains("usually means"),
                 qPrintable(detail));
        auto* pages = form->findChild<QTabWidget*>("PageControl1");
        QCOMPARE(pages->tabText(pages->indexOf(tab)), "Checks (1 failed)");
        QVERIFY(
            form->findChild<QLabel*>("LabelRunStatus")->toolTip().contains("1 warning, 1 failed"));
        fChosen = fDir.filePath("checks");
        // The tab is made current again so that SpeedButton5 exports the checks table; "checks"
        // gains ".csv".
        pages->setCurrentWidget(tab);
        form->findChild<QToolButton*>("SpeedButton5")->click();
        const QByteArray csv = Contents(fDir.filePath("checks.csv"));
        QVERIFY(csv.startsWith("Check,Verdict,Measured,"));
        QVERIFY(csv.contains("L2 exports while L1, L3 imports"));
        sim.terminate();
        sim.waitForFinished();
    }

    void webTabSavesNothingAndTheDiagramSavesABitmap() {
        auto form = NewForm();
        form->resize(940, 620);
        form->show();
        fChosen = fDir.filePath("phasor");
        // Tab 7 exports nothing, so the chooser is never called.
        Save(*form, 7);
        QVERIFY(fProposed.isEmpty());
        form->findChild<QTabWidget*>("PageControl1")->setCurrentIndex(4);
        // The diagram draws its image once it is shown at its size, so the test polls until the
        // two sizes agree before saving.
        QTRY_VERIFY(form->PolarDiagram()->Image().size() == form->PolarDiagram()->size());
        Save(*form, 4);
        const QImage saved(fDir.filePath("phasor.bmp"));
        QCOMPARE(saved.size(), form->PolarDiagram()->size());
    }

    // A column held at its widest does not grow and shrink back at each reading whose numbers
    // are wider still: that laid the table out and repainted it with its scroll bars.
    void aColumnAtItsWidestStaysPut() {
        ChecksTab tab;
        tab.resize(900, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        // The first result's measured list is replaced by twelve values from value to value+11,
        // each a volt reading carrying 3 as its last field.
        std::vector<CheckResult> results = ModuleChecks({}).Results();
        const auto wide = [&results](double value) {
            results[0].Measured.clear();
            for (int k = 0; k < 12; ++k) {
                results[0].Measured.push_back({"L" + std::to_string(k), value + k, Unit::Volt, 3});
            }
            return results;
        };
        tab.Show(wide(230.125));
        // The spy is attached after the first Show, so only resizes caused by the two later
        // readings are counted.
        QSignalSpy resized(tab.Table()->horizontalHeader(), &QHeaderView::sectionResized);
        tab.Show(wide(231.25));
        tab.Show(wide(229.5));
        QCOMPARE(resized.count(), 0);
    }

    void csvWriteFailureIsShown() {
        auto form = NewForm();
        QTemporaryDir locked;
        // Permission bits do not stop root, so a plain file is made to stand where a folder is
        // expected, which makes the path unwritable.
        if (geteuid() == 0) {
            QFile blocker(locked.filePath("file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            fChosen = locked.filePath("file/inside");
        } else {
            // The owner may list the folder but not create files in it.
            QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner);
            fChosen = locked.filePath("inside");
        }
        Save(*form, 0);
        QCOMPARE(fErrors.size(), 1);
        // The message names the path with ".csv" added and carries the system's reason after the
        // colon.
        QVERIFY(fErrors[0].startsWith("Error saving file\r\n" + fChosen + ".csv: "));
        QVERIFY(fInformation.isEmpty());
        // The busy cursor set for the save must have been removed after the failure.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The window's export and kalvo-poll's files are the same bytes after a good read, after a
    // read whose block B failed, and after a run in which nothing was read.
    void theWindowExportsWhatThePollerWrites() {
        const QStringList faults[] = {{}, {"--exception", "2:b"}, {"--exception", "2"}};
        for (const QStringList& fault : faults) {
            QProcess sim;
            const QString port = StartSimulator(sim, fault);
            QVERIFY(!port.isEmpty());
            auto form = NewForm();
            form->findChild<QLineEdit*>("TCPHostEdit")->setText("127.0.0.1");
            form->findChild<QLineEdit*>("TCPPortEdit")->setText(port);
            form->Settings().PollingDelayIndex = 0;
            form->findChild<QToolButton*>("readStep")->click();
            QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QToolButton*>("readStep")->isEnabled(), 10000);
            QTemporaryDir window;
            QTemporaryDir poller;
            // Saves go into the window folder under the form's proposed names, which must equal
            // the poller's file names.
            fSaveFolder = window.path();
            for (int tab = 0; tab < 4; ++tab) {
                // Tabs 0 to 3 each write one file, four in all.
                Save(*form, tab);
            }
            QProcess poll;
            poll.setStandardOutputFile(QProcess::nullDevice());
            poll.start(KALVO_POLL, {"--tcp", "127.0.0.1:" + port, "--interval", "20", "--format",
                                    "csv", "--csv-dir", poller.path()});
            // The simulator has to stay up until the poller has finished reading from it.
            QVERIFY(poll.waitForFinished(30000));
            sim.terminate();
            sim.waitForFinished();
            const QStringList written = QDir(window.path()).entryList(QDir::Files);
            QCOMPARE(written.size(), 4);
            // entryList sorts by name, so equal lists mean the same file names.
            QCOMPARE(QDir(poller.path()).entryList(QDir::Files), written);
            for (const QString& name : written) {
                QVERIFY2(Contents(window.filePath(name)) == Contents(poller.filePath(name)),
                         qPrintable(fault.join(' ') + ": " + name));
            }
        }
    }

    // The window's recording and kalvo-poll's hold the same header and cells for the same
    // reads, times aside: both blocks read, and block B failing (its rows missing).
    void theWindowRecordsWhatThePollerRecords() {
        const QStringList faults[] = {{}, {"--exception", "2:b"}};
        for (const QStringList& fault : faults) {
            QProcess sim;
            const QString port = StartSimulator(sim, fault);
            QVERIFY(!port.isEmpty());
            QTemporaryDir folder;
            auto form = NewForm();
            form->findChild<QLineEdit*>("TCPHostEdit")->setText("127.0.0.1");
            form->findChild<QLineEdit*>("TCPPortEdit")->setText(port);
            form->Settings().PollingDelayIndex = 0;
            fChosen = folder.filePath("window");
            // Recording is switched on before the Step so that both reads are written; the second
            // click below ends it.
            form->findChild<QToolButton*>("readRecord")->click();
            QCOMPARE(fProposed.last().left(6), "KALVO_");
            form->findChild<QToolButton*>("readStep")->click();
            QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QToolButton*>("readStep")->isEnabled(), 10000);
            form->findChild<QToolButton*>("readRecord")->click();
            QProcess poll;
            poll.setStandardOutputFile(QProcess::nullDevice());
            poll.start(KALVO_POLL, {"--tcp", "127.0.0.1:" + port, "--interval", "20", "--record",
                                    folder.filePath("poller.csv")});
            QVERIFY(poll.waitForFinished(30000));
            sim.terminate();
            sim.waitForFinished();
            const QList<QByteArray> window = Contents(folder.filePath("window.csv")).split('\n');
            const QList<QByteArray> poller = Contents(folder.filePath("poller.csv")).split('\n');
            // A header, one row per block read and the empty piece after the last newline: 4
            // lines, or 3 when block B fails.
            QCOMPARE(window.size(), fault.isEmpty() ? 4 : 3);
            QCOMPARE(poller.size(), window.size());
            QCOMPARE(window[0], poller[0]);
            // "line + 1 < size" skips the empty last piece, and each comparison starts at the
            // first comma, past the time column.
            for (int line = 1; line + 1 < window.size(); ++line) {
                QCOMPARE(window[line].mid(window[line].indexOf(',')),
                         poller[line].mid(poller[line].indexOf(',')));
            }
        }
    }

    // A recording that cannot write its row stops, says why and releases its button; the Run
    // reads on.
    void aRecordingThatCannotWriteStopsAndSaysSo() {
        QProcess sim;
        const QString port = StartSimulator(sim, {});
        QVERIFY(!port.isEmpty());
        auto form = NewForm();
        form->findChild<QLineEdit*>("TCPHostEdit")->setText("127.0.0.1");
        form->findChild<QLineEdit*>("TCPPortEdit")->setText(port);
        form->Settings().PollingDelayIndex = 0;
        fErrors.clear();
        // The "missing" folder does not exist, so the chooser gives a path under which no row can
        // be written.
        fChosen = fDir.filePath("missing/window");
        auto* record = form->findChild<QToolButton*>("readRecord");
        record->click();
        QVERIFY(record->isChecked());
        form->findChild<QToolButton*>("readStep")->click();
        QTRY_VERIFY_WITH_TIMEOUT(form->findChild<QToolButton*>("readStep")->isEnabled(), 10000);
        sim.terminate();
        sim.waitForFinished();
        QCOMPARE(fErrors.size(), 1);
        QVERIFY2(fErrors[0].startsWith("Recording stopped\r\n" + fChosen), qPrintable(fErrors[0]));
        QVERIFY(!record->isChecked());
        // Two responses show that the Step went on reading after the recording stopped.
        QCOMPARE(form->Statistics().Snapshot().Responses, 2);
    }

    void aboutBoxTextsKeysAndPicture() {
        // The about picture is a JPEG resource, so the Qt image plugin for it has to be present.
        QVERIFY(QImageReader::supportedImageFormats().contains("jpeg"));
        QImageReader picture(":/dialogs/images/about.jpg");
        TfrmAbout box(nullptr);
        QCOMPARE(picture.read().size(), QSize(460, 300));
        QCOMPARE(box.findChild<QLabel*>("memoCopyright")->text(), TfrmAbout::kAboutText);
        QVERIFY(TfrmAbout::kAboutText.startsWith("KALVO client ver. 1.1\r\n"));
        QVERIFY(box.findChild<QLabel*>("OS")->text().startsWith("Linux "));
        QVERIFY(box.findChild<QLabel*>("PhysMem")->text().endsWith(" KB"));
        QCOMPARE(box.findChild<QLabel*>("Label3")->text(), "Memoria disponibile a Linux:");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Pressing Q closes the about box.
        QTest::keyClick(&box, Qt::Key_Q);
        QVERIFY(!box.isVisible());
    }
};

// QTEST_MAIN builds the application object and runs the slots of one DialogsExportTest.
QTEST_MAIN(DialogsExportTest)
#include "dialogs_export_test.moc"
