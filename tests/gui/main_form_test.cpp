/*
 * Tests the main window, TmainForm, as the user meets it: where it sits, how it reads and writes
 * its ini file, its register grids and how it renders register values, copying to the clipboard,
 * and how it behaves without the web view plugin. Every test builds its form through NewForm or a
 * MainFormEnvironment of its own, over one ini path in a temporary folder. Qt Test calls init
 * before each test, so each starts with no file. WriteIni seeds the file before a form is built,
 * and Stored reads back what the form wrote once it was closed.
 */
#include "app/config_file.h"
#include "app/main_form.h"
#include "app/run_view.h"
#include "app/window_placement.h"
#include "trend/trend_tab.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <bit>
#include <memory>

using namespace kalvo;

namespace {

// The form's whole port list: the port tests expect exactly these two entries, with ttyUSB0 among
// them and ttyacm9 absent.
const QStringList kPorts = {"ttyS0", "ttyUSB0"};

// Stores a quantity's pattern at `index` the way the module sends it: least significant byte
// first across the registers.
void StorePattern(ModbusRegisters& image, int index, std::uint64_t pattern, int registers) {
    // Register k takes bits 16k to 16k+15 of the pattern with its two bytes swapped; for
    // 0x00BC614E over two registers, k=0 stores 0x4E61 and k=1 stores 0xBC00.
    for (int k = 0; k < registers; ++k) {
        const auto part = static_cast<std::uint16_t>(pattern >> (16 * k));
        image[index + k] = static_cast<std::uint16_t>((part << 8) | (part >> 8));
    }
}

} // namespace

// Takes what the program would open in the user's browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // Every URL handed over, in the order it came.
    QList<QUrl> Opened;

public slots:
    // QDesktopServices calls this slot by the name given to setUrlHandler, so its name and its
    // single QUrl parameter must stay as they are.
    void Open(const QUrl& url) { Opened << url; }
};

class MainFormTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so every test shares one folder and one ini path.
    QTemporaryDir fDir;
    QString IniPath() const { return fDir.filePath("kalvo-client.ini"); }
    // Only the ini path and the port list are given; the other members stay default, where the web
    // view test fills in an error reporter, a question that returns a bool and a file chooser.
    std::unique_ptr<TmainForm> NewForm() const {
        return std::make_unique<TmainForm>(
            MainFormEnvironment{IniPath(), [] { return kPorts; }, {}, {}, {}, {}, {}});
    }
    // Keys go under the Config group; the QSettings destructor writes them out, so the file is
    // complete before any form opens it.
    void WriteIni(const std::map<QString, QString>& keys) const {
        QSettings ini(IniPath(), QSettings::IniFormat);
        for (const auto& [key, value] : keys) {
            ini.setValue("Config/" + key, value);
        }
    }
    // A fresh QSettings reads the file from disk, and an absent key gives an invalid QVariant,
    // which the first-start test checks for.
    QVariant Stored(const QString& key) const {
        return QSettings(IniPath(), QSettings::IniFormat).value("Config/" + key);
    }

private slots:
    void init() { QFile::remove(IniPath()); }

    // Traced through the offset case: left 100 is moved up to the area's left edge, 200; the
    // bottom at 80+660=740 passes the area's bottom at 30+700=730, so top becomes 730-660=70.
    void placementIsClampedToTheWorkArea() {
        const QRect workArea(0, 0, 1920, 1040);
        QCOMPARE(ClampedPlacement(QRect(-3000, 50, 947, 660), workArea).left(), 0);
        QCOMPARE(ClampedPlacement(QRect(5000, 50, 947, 660), workArea).left(), 1920 - 947);
        QCOMPARE(ClampedPlacement(QRect(50, 5000, 947, 660), workArea).top(), 1040 - 660);
        QCOMPARE(ClampedPlacement(QRect(50, 50, 4000, 660), workArea).width(), 1920);
        QCOMPARE(ClampedPlacement(QRect(50, 50, 947, 4000), workArea).height(), 1040);
        QCOMPARE(ClampedPlacement(QRect(100, 80, 947, 660), QRect(200, 30, 1000, 700)),
                 QRect(200, 70, 947, 660));
        // Extreme stored values, and a negative height under the "Heigth" key the form itself
        // writes, must still put the window inside the screen's available area; init clears the
        // file between the two values.
        for (const char* far : {"2147483647", "-2147483648"}) {
            init();
            WriteIni({{"Top", far}, {"Left", far}, {"Width", far}, {"Heigth", "-5"}});
            auto form = NewForm();
            const QRect area = form->screen()->availableGeometry();
            QVERIFY2(area.contains(form->geometry()), far);
        }
    }

    // Beside the program when it runs from a folder of its own; never in a system folder,
    // even where root could write there.
    void theSettingsStayOutOfSystemFolders() {
        // An executable in a folder of its own keeps its ini beside it, while /usr/bin and /opt
        // fall back to the user folder passed in.
        QTemporaryDir portable;
        const QString user = portable.filePath("config");
        QCOMPARE(ConfigFile::PathFor(portable.filePath("kalvo-client"), user),
                 portable.filePath("kalvo-client.ini"));
        QCOMPARE(ConfigFile::PathFor("/usr/bin/kalvo-client", user), user + "/kalvo-client.ini");
        QCOMPARE(ConfigFile::PathFor("/opt/kalvo/kalvo-client", user), user + "/kalvo-client.ini");
    }

    // The installation the checks judge by is kept as words; a word the file should not hold
    // is no declaration.
    void theInstallationIsKeptInTheFile() {
        // Each case holds the written pair and the pair expected back; words the form does not
        // accept, as in the third case, come back as "undeclared".
        const std::pair<QString, QString> cases[][2] = {
            {{"1p", "none"}, {"1p", "none"}},
            {{"3p3w", "expected"}, {"3p3w", "expected"}},
            {{"delta", "sometimes"}, {"undeclared", "undeclared"}},
        };
        for (const auto& [given, kept] : cases) {
            init();
            WriteIni({{"Check-wiring", given.first}, {"Check-generation", given.second}});
            // Closing the form is what writes the settings read back below.
            NewForm()->close();
            QCOMPARE(Stored("Check-wiring").toString(), kept.first);
            QCOMPARE(Stored("Check-generation").toString(), kept.second);
        }
    }

    void firstStartWithoutAFileUsesTheDefaultsAndWritesEveryKey() {
        auto form = NewForm();
        const QRect area = form->screen()->availableGeometry();
        // The default placement is the same 947 by 660 rectangle at 50,50, clamped to whatever
        // screen the test runs on.
        QCOMPARE(form->geometry(), ClampedPlacement(QRect(50, 50, 947, 660), area));
        QVERIFY(form->findChild<QRadioButton*>("RadioTCP")->isChecked());
        QVERIFY(!form->findChild<QRadioButton*>("RadioRTU")->isChecked());
        QCOMPARE(form->findChild<QLineEdit*>("TCPHostEdit")->text(), kFactoryTcpAddress);
        QCOMPARE(form->findChild<QLineEdit*>("TCPPortEdit")->text(), "502");
        QCOMPARE(form->findChild<QLineEdit*>("mbRTUaddr")->text(), "1");
        // With no stored port, no entry of the list is selected.
        QCOMPARE(form->findChild<QComboBox*>("ComboSerials")->currentIndex(), -1);
        QCOMPARE(form->findChild<QComboBox*>("SpeedBox")->currentText(), "9600");
        QCOMPARE(form->Settings().PollingDelayIndex, 2);
        QVERIFY(!form->Settings().ResetStatistics);
        form->close();
        // Every key must be written on close, "Heigth" spelled as the form stores it.
        const QStringList keys = {"Left",
                                  "Top",
                                  "Width",
                                  "Heigth",
                                  "TCPAddress",
                                  "TCPPort",
                                  "UsingTCP",
                                  "ModbusRTUAddress",
                                  "SerialCOM",
                                  "ModbusRTUSpeedIndex",
                                  "PollingDelayIndex",
                                  "ResetStatistics"};
        for (const QString& key : keys) {
            QVERIFY2(Stored(key).isValid(), qPrintable(key));
        }
        // Booleans are stored as "1" and "0", and a port with no selection is stored empty.
        QCOMPARE(Stored("UsingTCP").toString(), "1");
        QCOMPARE(Stored("ResetStatistics").toString(), "0");
        QCOMPARE(Stored("SerialCOM").toString(), "");
    }

    // A readable value is restored, and a bad one falls back: "x7" as an address gives 1, "-3"
    // counts as true, a 9000 reply timeout is read as 600 and a 3 MB trend budget as 16.
    void storedValuesAreRestoredAndBadOnesFallBack() {
        WriteIni({{"TCPAddress", "10.0.0.7"},
                  {"TCPPort", "1502"},
                  {"UsingTCP", "0"},
                  {"ModbusRTUAddress", "x7"},
                  {"SerialCOM", "ttyUSB0"},
                  {"ModbusRTUSpeedIndex", "7"},
                  {"PollingDelayIndex", "4"},
                  {"ResetStatistics", "-3"},
                  {"ReplyTimeout", "9000"},
                  {"TrendHistory", "5000"},
                  {"TrendMemoryMB", "3"}});
        auto form = NewForm();
        QCOMPARE(form->findChild<QLineEdit*>("TCPHostEdit")->text(), "10.0.0.7");
        QCOMPARE(form->findChild<QLineEdit*>("TCPPortEdit")->text(), "1502");
        QVERIFY(form->findChild<QRadioButton*>("RadioRTU")->isChecked());
        QCOMPARE(form->findChild<QLineEdit*>("mbRTUaddr")->text(), "1");
        QCOMPARE(form->findChild<QComboBox*>("ComboSerials")->currentText(), "ttyUSB0");
        QCOMPARE(form->findChild<QComboBox*>("SpeedBox")->currentIndex(), 2);
        QCOMPARE(form->Settings().PollingDelayIndex, 4);
        QVERIFY(form->Settings().ResetStatistics);
        QCOMPARE(form->Settings().ReplyTimeoutS, 600);
        QCOMPARE(form->Trend()->Capacity(), std::size_t{5000});
        QCOMPARE(form->Trend()->MemoryBudget(), std::size_t{16});
    }

    // A port the list lacks selects nothing and, on close, overwrites the stored name with an
    // empty one.
    void aStoredPortNotInTheListSelectsNothingAndIsWrittenEmpty() {
        WriteIni({{"SerialCOM", "ttyacm9"}});
        auto form = NewForm();
        auto* ports = form->findChild<QComboBox*>("ComboSerials");
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->currentIndex(), -1);
        form->close();
        QCOMPARE(Stored("SerialCOM").toString(), "");
    }

    // Emptying the port field leaves the stored 1502 in place, while the host edited beside it is
    // still saved.
    void anEmptyPortTextKeepsTheStoredPort() {
        WriteIni({{"TCPPort", "1502"}});
        auto form = NewForm();
        form->findChild<QLineEdit*>("TCPPortEdit")->clear();
        form->findChild<QLineEdit*>("TCPHostEdit")->setText("10.1.2.3");
        form->close();
        QCOMPARE(Stored("TCPPort").toString(), "1502");
        QCOMPARE(Stored("TCPAddress").toString(), "10.1.2.3");
    }

    // Four grids of 22, 29, 24 and 47 rows; columns 5 to 7 stay empty until a read, and row 46 of
    // the last grid is register 243, the one the refresh test fills.
    void gridsHoldTheRegisterMapAndEmptyValueColumns() {
        auto form = NewForm();
        const RegisterGrid& inst = *form->Grids()[0];
        const QStringList row1 = {"0.0.1", "0", "integer", "4", "Matricola del contatore",
                                  "",      "",  ""};
        for (int column = 0; column < 8; ++column) {
            QCOMPARE(inst.CellText(0, column), row1[column]);
        }
        const int rows[] = {22, 29, 24, 47};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(form->Grids()[i]->Model()->rowCount(), rows[i]);
        }
        QCOMPARE(inst.Model()->headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(),
                 "Read from KALVO-9");
        QCOMPARE(inst.columnWidth(6), inst.columnWidth(5));
        QCOMPARE(inst.rowHeight(0), 16);
        QCOMPARE(form->Grids()[3]->CellText(46, 1), "243");
    }

    // Register 0 holds 0x3930 and register 1 holds zero, so column 5 shows the raw pair,
    // 0x39300000, and column 6 shows the bytes swapped, 0x00003039, which is 12345 in column 7.
    void refreshRendersEveryGridFromTheImage() {
        auto form = NewForm();
        ModbusRegisters& image = form->Registers();
        image.Fill();
        image[0] = 0x3930;
        image[1] = 0x0000;
        StorePattern(image, 8, std::bit_cast<std::uint64_t>(12345.678), 4);
        StorePattern(image, 58, std::bit_cast<std::uint32_t>(-120.0f), 2);
        StorePattern(image, 243, 0x00BC614E, 2);
        // The Italian locale is set only around the refresh, so the double shows a decimal comma,
        // 12345,678; the C locale is restored afterwards for the later checks.
        QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
        // The form is never shown here, yet after this one refresh grids 1 and 3 hold their values
        // as well.
        form->View()->RefreshDisplay(RegisterBlock::A);
        QLocale::setDefault(QLocale::c());
        const RegisterGrid& inst = *form->Grids()[0];
        QCOMPARE(inst.CellText(0, 5), "0x39300000");
        QCOMPARE(inst.CellText(0, 6), "0x00003039");
        QCOMPARE(inst.CellText(0, 7), "12345");
        QCOMPARE(inst.CellText(1, 7), "Unavailable");
        QCOMPARE(inst.CellText(7, 7), "12345,678");
        QCOMPARE(inst.CellText(21, 5), "0xFFFFFFFF");
        QCOMPARE(form->Grids()[1]->CellText(0, 7), "-120");
        QCOMPARE(form->Grids()[3]->CellText(46, 7), "12345678");
    }

    // A read renders only the table in view; another is rendered when it is shown, with the
    // values of that read though the image changed since.
    void aHiddenTableIsRenderedWhenShown() {
        // Showing the window matters here, since only the grid on the current tab is rendered at a
        // read.
        auto form = NewForm();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        auto* pages = form->findChild<QTabWidget*>("PageControl1");
        pages->setCurrentIndex(0);
        QSignalSpy shown(form->Grids()[0]->Model(), &QAbstractItemModel::dataChanged);
        QSignalSpy hidden(form->Grids()[1]->Model(), &QAbstractItemModel::dataChanged);
        ModbusRegisters& image = form->Registers();
        image.Fill();
        image[0] = 0x3930;
        StorePattern(image, 58, std::bit_cast<std::uint32_t>(-120.0f), 2);
        form->View()->RefreshDisplay(RegisterBlock::A);
        QVERIFY(!shown.isEmpty());
        QCOMPARE(hidden.count(), 0);
        // Changing the image after the read must not reach the hidden grid: when shown it still
        // displays -120, from that read.
        StorePattern(image, 58, std::bit_cast<std::uint32_t>(-7.5f), 2);
        pages->setCurrentIndex(1);
        QVERIFY(!hidden.isEmpty());
        QCOMPARE(form->Grids()[1]->CellText(0, 7), "-120");
    }

    void selectingACellCopiesItsText() {
        auto form = NewForm();
        form->Registers()[0] = 0x3930;
        form->View()->RefreshDisplay(RegisterBlock::A);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        RegisterGrid& inst = *form->Grids()[0];
        // A known text beforehand shows that each selection replaces the clipboard.
        QGuiApplication::clipboard()->setText("before");
        const QRect cell = inst.visualRect(inst.model()->index(0, 7));
        QTest::mouseClick(inst.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(QGuiApplication::clipboard()->text(), "12345");
        // Left moves the selection from column 7 to column 6, and that text is copied too.
        QTest::keyClick(&inst, Qt::Key_Left);
        QCOMPARE(QGuiApplication::clipboard()->text(), "0x00003039");
        QTest::mouseClick(inst.viewport(), Qt::LeftButton, {},
                          inst.visualRect(inst.model()->index(3, 0)).center());
        QCOMPARE(QGuiApplication::clipboard()->text(), "");
    }

    // Without the web view's plugin the window starts and works; the Web tab offers the
    // module's page in the user's browser, and a PDF report says what it needs.
    void withoutTheWebViewThePageOpensInTheBrowser() {
        // The plugin path points into a folder that does not exist, so the web view cannot load.
        qputenv("KALVO_WEB_PLUGIN", fDir.filePath("none/kalvo_web_view.so").toLocal8Bit());
        QStringList asked;
        QStringList errors;
        // Errors are collected, every question is recorded and answered yes, and the file chooser
        // always names report.pdf in the temporary folder.
        TmainForm form(MainFormEnvironment{
            IniPath(),
            [] { return kPorts; },
            [&errors](QWidget*, const QString& text) { errors << text; },
            {},
            {},
            [&asked](QWidget*, const QString& text) {
                asked << text;
                return true;
            },
            [this](QWidget*, const FileChoice&) { return fDir.filePath("report.pdf"); }});
        UrlCatcher browser;
        // http URLs go to the catcher instead of a browser; the handler is removed before the
        // catcher goes out of scope.
        QDesktopServices::setUrlHandler("http", &browser, "Open");
        form.findChild<QLineEdit*>("TCPHostEdit")->setText("192.0.2.7");
        // Tab 7 is the Web tab, and its tool button offers the module's page in the browser after
        // asking once.
        form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(7);
        form.findChild<QToolButton*>("ToolButton1")->click();
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked[0].contains("kalvo-client-web"), qPrintable(asked[0]));
        QCOMPARE(browser.Opened, QList<QUrl>{QUrl("http://192.0.2.7")});
        QVERIFY(form.findChild<QWidget*>("WebBrowser1") == nullptr);

        // The report error may come through the event loop, hence QTRY_COMPARE; no file may be
        // written, and the "Save report..." action must stay enabled.
        form.SaveReport();
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("PDF needs the web view"), qPrintable(errors[0]));
        QVERIFY(!QFile::exists(fDir.filePath("report.pdf")));
        const QList<QAction*> actions = form.findChildren<QAction*>();
        QVERIFY(std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
            return action->text() == "Save report..." && action->isEnabled();
        }));
    }
};

// QTEST_MAIN builds the application and runs each private slot; the moc include is needed because
// the Q_OBJECT classes are declared in this file.
QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
