// The main window's layout: menus, the top panel, the tabs, the log panel and the status bar.
#include "app/checks_tab.h"
#include "app/client_config.h"
#include "app/log_list.h"
#include "app/main_form.h"
#include "app/recording_control.h"
#include "app/serial_port_box.h"
#include "app/status_bar.h"
#include "app/steady_tab_widget.h"
#include "dialogs/about_form.h"
#include "dialogs/check_settings_form.h"
#include "dialogs/settings_form.h"
#include "qt_common/glyph_icon.h"
#include "registers/register_map.h"
#include "trend/trend_tab.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kalvo {

namespace {

// The baud rates offered. kDefaultSpeedIndex indexes into this list, and ConnectTo matches a
// module's baud against these texts.
const QStringList kSpeeds = {"2400", "4800", "9600", "19200"};
constexpr int kLogPanelMinimumHeight = 80;
// The phasor's value table and info panel need this much height beside the diagram, and a
// diagram large enough that its scale legend stays clear of the table.
constexpr int kPagesMinimumHeight = 330;
constexpr int kWebIconSize = 32;
constexpr int kAcquisitionIconSize = 24;

// The explicit length lets a string_view without a terminating null convert correctly from UTF-8.
QString TextOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The buddy makes the label's mnemonic move focus to the field, and the field takes the caption as
// its accessible name.
QLabel* CaptionLabel(const QString& text, QWidget* buddy) {
    auto* label = new QLabel(text);
    label->setBuddy(buddy);
    buddy->setAccessibleName(text);
    return label;
}

// Wide enough for `sample` in the widget's font, plus room for the frame.
void FitWidth(QWidget* widget, const QString& sample) {
    // The minimum width is the sample's advance in the widget's own font plus 14. Example: a
    // sample 90 px wide gives a minimum of 104 px.
    constexpr int kFrameRoom = 14;
    widget->setMinimumWidth(widget->fontMetrics().horizontalAdvance(sample) + kFrameRoom);
}

// The two rows of a connection group, close together.
QGridLayout* PanelGrid(QGroupBox* panel) {
    // Tight margins and 2 px row spacing keep the two rows of a group compact inside the top
    // panel.
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(2);
    return grid;
}

QGroupBox* Group(const char* name, const QString& accessibleName) {
    auto* group = new QGroupBox;
    group->setObjectName(name);
    group->setAccessibleName(accessibleName);
    return group;
}

} // namespace

// Must run before BuildAcquisitionButtons, whose tool buttons take the actions created here. The
// Record lambda reads fRecording only when toggled, so that object only has to exist by the first
// toggle.
void TmainForm::BuildMenus() {
    QStyle* style = this->style();
    QMenu* file = menuBar()->addMenu("&File");
    QAction* openJob = file->addAction(style->standardIcon(QStyle::SP_DialogOpenButton),
                                       "Open &job...", this, &TmainForm::OpenJob);
    openJob->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    openJob->setToolTip("Open a commissioning job (" +
                        openJob->shortcut().toString(QKeySequence::NativeText) + ")");
    // Disabled here; ShowJob enables it once a job is open.
    DayDocumentAction = file->addAction(style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                        "Save day &document...", this, &TmainForm::SaveDayDocument);
    DayDocumentAction->setToolTip("The job's day as one document: cover, summary, every "
                                  "module's report and the signatures");
    DayDocumentAction->setObjectName("DayDocumentAction");
    DayDocumentAction->setEnabled(false);
    file->addSeparator();
    // Exit goes through QWidget::close, so it passes the same closeEvent path as the window's
    // close button.
    Esci1 = file->addAction(style->standardIcon(QStyle::SP_DialogCloseButton), "&Exit", this,
                            &QWidget::close);
    Esci1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    QMenu* acquisition = menuBar()->addMenu("&Communication");
    const QPalette colours = palette();
    // Step is F6, Run is F5 and Stop is Shift+F5.
    StepAction = AcquisitionAction("Step", GlyphIcon(Glyph::Step, colours), Qt::Key_F6,
                                   &TmainForm::readStepClick);
    RunAction = AcquisitionAction("Run", GlyphIcon(Glyph::Run, colours), Qt::Key_F5,
                                  &TmainForm::readContinuousClick);
    StopAction = AcquisitionAction("Stop communication", GlyphIcon(Glyph::Stop, colours),
                                   Qt::SHIFT | Qt::Key_F5, &TmainForm::readStopClick);
    SaveAction =
        AcquisitionAction("Save current tab", style->standardIcon(QStyle::SP_DialogSaveButton),
                          QKeySequence(Qt::CTRL | Qt::Key_S), &TmainForm::SpeedButton5Click);
    RecordAction = AcquisitionAction("Record", GlyphIcon(Glyph::Record, colours),
                                     QKeySequence(Qt::CTRL | Qt::Key_R), nullptr);
    ReportAction =
        AcquisitionAction("Save report...", style->standardIcon(QStyle::SP_FileDialogContentsView),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &TmainForm::SaveReport);
    RecordAction->setCheckable(true);
    connect(RecordAction, &QAction::toggled, this, [this](bool on) { fRecording->Toggled(on); });
    // Stop starts disabled because no run exists yet.
    StopAction->setEnabled(false);
    acquisition->addActions({StepAction, RunAction, StopAction});
    acquisition->addSeparator();
    acquisition->addActions({SaveAction, ReportAction, RecordAction});
    // F8 commissions. It stays disabled until ShowJob sees an open job with no module in progress.
    CommissionAction = AcquisitionAction("Commission", GlyphIcon(Glyph::Run, colours), Qt::Key_F8,
                                         &TmainForm::Commission);
    CommissionAction->setEnabled(false);
    acquisition->addAction(CommissionAction);
    QMenu* split = acquisition->addMenu("Split recordings");
    // A QActionGroup is exclusive by default, so exactly one split mode can be checked at a time.
    auto* splits = new QActionGroup(this);
    const QString texts[] = {"One file", "A file per hour", "A file per day"};
    // The loop index becomes the split value stored in fRecording->Split: 0 for one file, 1 for a
    // file per hour and 2 for a file per day.
    for (int i = 0; i < 3; ++i) {
        fSplitActions[static_cast<std::size_t>(i)] = SplitAction(split, texts[i], i);
        splits->addAction(fSplitActions[static_cast<std::size_t>(i)]);
    }
    QMenu* options = menuBar()->addMenu("&Options");
    Settings1 = options->addAction(style->standardIcon(QStyle::SP_FileDialogDetailedView),
                                   "&Settings ...", this, [this] { FormSettings->exec(); });
    options->addAction("&Check settings ...", this, [this] {
        CheckSettingsForm dialog(fCheckSettings, this);
        dialog.exec();
    });
    Showdebugpanel1 =
        options->addAction(style->standardIcon(QStyle::SP_FileDialogInfoView), "Show debug panel",
                           this, &TmainForm::Showdebugpanel1Click);
    QMenu* help = menuBar()->addMenu("?");
    Informazionisu1 =
        help->addAction(style->standardIcon(QStyle::SP_MessageBoxInformation), "&About ...", this,
                        [this] { TfrmAbout::ShowAbout(false, this); });
}

// A command of the Communication menu, with its key shown in its tooltip.
QAction* TmainForm::AcquisitionAction(const QString& text, const QIcon& icon,
                                      const QKeySequence& key, void (TmainForm::*slot)()) {
    // The action is parented to the window but not placed in a menu; callers add it to menus and
    // tool buttons.
    auto* action = new QAction(icon, text, this);
    action->setShortcut(key);
    // The tooltip shows the key in the platform's notation, for example "Step (F6)".
    action->setToolTip(text + " (" + key.toString(QKeySequence::NativeText) + ")");
    if (slot != nullptr) {
        connect(action, &QAction::triggered, this, slot);
    }
    return action;
}

QAction* TmainForm::SplitAction(QMenu* menu, const QString& text, int split) {
    // split is captured by value, so each menu item stores its own mode.
    QAction* action = menu->addAction(text, this, [this, split] { fRecording->Split = split; });
    action->setCheckable(true);
    return action;
}

// The button has no parent until a layout or tool bar takes it. Its hint serves as both tooltip
// and accessible name.
QToolButton* TmainForm::SpeedButton(const QString& name, const QString& hint, const QIcon& icon) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(hint);
    return button;
}

QWidget* TmainForm::BuildTopPanel() {
    Panel2 = new QWidget;
    Panel2->setObjectName("Panel2");
    // Fixed vertical policy keeps the top panel at its natural height when the window grows.
    Panel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(Panel2);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(3);
    row->addWidget(BuildModbusKindPanel());
    row->addWidget(BuildTcpPanel());
    row->addWidget(BuildRtuPanel());
    row->addWidget(BuildAcquisitionButtons());
    // The stretch pushes the web tool bar to the right edge.
    row->addStretch(1);
    row->addWidget(BuildWebToolBar());
    return Panel2;
}

QWidget* TmainForm::BuildModbusKindPanel() {
    QGroupBox* panel = Group("PanelModbusKind", "Connection type");
    PanelModbusKind = panel;
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 2, 4, 2);
    RadioTCP = new QRadioButton("Modbus TCP");
    RadioTCP->setObjectName("RadioTCP");
    // TCP is the default. The two radio buttons share a parent, so they are auto-exclusive.
    RadioTCP->setChecked(true);
    RadioRTU = new QRadioButton("Modbus RTU");
    RadioRTU->setObjectName("RadioRTU");
    column->addWidget(RadioTCP);
    column->addWidget(RadioRTU);
    return panel;
}

QWidget* TmainForm::BuildTcpPanel() {
    QGroupBox* panel = Group("PanelTCPSettings", "Modbus TCP connection");
    PanelTCPSettings = panel;
    QGridLayout* grid = PanelGrid(panel);
    TCPHostEdit = new QLineEdit(kFactoryTcpAddress);
    TCPHostEdit->setObjectName("TCPHostEdit");
    // The sample is a long dotted address, so a typical IPv4 address fits without scrolling.
    FitWidth(TCPHostEdit, "192.168.100.10");
    TCPPortEdit = new QLineEdit(QString::number(kDefaultTcpPort));
    TCPPortEdit->setObjectName("TCPPortEdit");
    // At most six characters, digits only; the validator also accepts an empty field.
    TCPPortEdit->setMaxLength(6);
    TCPPortEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), TCPPortEdit));
    FitWidth(TCPPortEdit, "655350");
    // The window's eventFilter sees this field's events before the field does.
    TCPPortEdit->installEventFilter(this);
    auto* setDefault = SpeedButton("SpeedButton2", "Set default",
                                   style()->standardIcon(QStyle::SP_DialogResetButton));
    connect(setDefault, &QToolButton::clicked, this, &TmainForm::SpeedButton2Click);
    grid->addWidget(CaptionLabel("IP Address", TCPHostEdit), 0, 0);
    grid->addWidget(TCPHostEdit, 0, 1, 1, 2);
    grid->addWidget(CaptionLabel("TCP Port", TCPPortEdit), 1, 0);
    grid->addWidget(TCPPortEdit, 1, 1);
    grid->addWidget(setDefault, 1, 2, Qt::AlignLeft);
    return panel;
}

QWidget* TmainForm::BuildRtuPanel() {
    QGroupBox* panel = Group("PanelRTUSettings", "Modbus RTU connection");
    PanelRTUSettings = panel;
    QGridLayout* grid = PanelGrid(panel);
    // The server address starts at 1.
    mbRTUaddr = new QLineEdit("1");
    mbRTUaddr->setObjectName("mbRTUaddr");
    FitWidth(mbRTUaddr, "2550");
    mbRTUaddr->installEventFilter(this);
    ComboSerials = new SerialPortBox;
    ComboSerials->setObjectName("ComboSerials");
    ComboSerials->setAccessibleName("Serial port");
    FitWidth(ComboSerials, "ttyUSB10_____");
    auto* rescan = SpeedButton("SpeedButton1", "Rescan serial ports",
                               style()->standardIcon(QStyle::SP_BrowserReload));
    connect(rescan, &QToolButton::clicked, this, &TmainForm::SpeedButton1Click);
    SpeedBox = new QComboBox;
    SpeedBox->setObjectName("SpeedBox");
    SpeedBox->setAccessibleName("Baud rate");
    SpeedBox->addItems(kSpeeds);
    // The default baud rate is chosen by its index in kSpeeds.
    SpeedBox->setCurrentIndex(kDefaultSpeedIndex);
    auto* rescanAndFormat = new QHBoxLayout;
    rescanAndFormat->setSpacing(4);
    rescanAndFormat->addWidget(rescan);
    // The frame format is fixed text here; it is not a setting.
    rescanAndFormat->addWidget(new QLabel("N, 8, 1"));
    grid->addWidget(CaptionLabel("Server address", mbRTUaddr), 0, 0);
    grid->addWidget(mbRTUaddr, 0, 1);
    grid->addWidget(SpeedBox, 0, 2);
    grid->addWidget(ComboSerials, 1, 0, 1, 2);
    grid->addLayout(rescanAndFormat, 1, 2);
    return panel;
}

QWidget* TmainForm::BuildAcquisitionButtons() {
    auto* panel = new QWidget;
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(0);
    // Each tool button takes its action as the default action. Its icon, enabled state, checked
    // state and tooltip then follow the action, and a click triggers it.
    auto button = [this, row](const char* name, QAction* action) {
        auto* tool = new QToolButton;
        tool->setObjectName(name);
        tool->setDefaultAction(action);
        tool->setAutoRaise(true);
        tool->setIconSize(QSize(kAcquisitionIconSize, kAcquisitionIconSize));
        tool->setAccessibleName(action->text());
        row->addWidget(tool);
        return tool;
    };
    // StepAction, RunAction, StopAction, SaveAction and RecordAction must already exist, so
    // BuildMenus comes first.
    readStep = button("readStep", StepAction);
    readContinuous = button("readContinuous", RunAction);
    readStop = button("readStop", StopAction);
    SpeedButton5 = button("SpeedButton5", SaveAction);
    readRecord = button("readRecord", RecordAction);
    return panel;
}

QToolBar* TmainForm::BuildWebToolBar() {
    WebToolBar = new QToolBar;
    WebToolBar->setObjectName("WebToolBar");
    WebToolBar->setIconSize(QSize(kWebIconSize, kWebIconSize));
    // On a narrow window the tool bar folds its buttons into its extension menu.
    WebToolBar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QStyle* style = this->style();
    auto* navigate =
        SpeedButton("ToolButton1", "Navigate", style->standardIcon(QStyle::SP_ArrowForward));
    auto* reload =
        SpeedButton("ToolButton2", "Reload page", style->standardIcon(QStyle::SP_BrowserReload));
    connect(navigate, &QToolButton::clicked, this, &TmainForm::ToolButton1Click);
    connect(reload, &QToolButton::clicked, this, &TmainForm::ToolButton2Click);
    auto* ToolButton3 =
        SpeedButton("ToolButton3", QString(), style->standardIcon(QStyle::SP_MessageBoxQuestion));
    ToolButton3->setAccessibleName("Modbus specifications");
    connect(ToolButton3, &QToolButton::clicked, this,
            [this] { OpenExternalPage(QStringLiteral("https://www.modbus.org/specs.php")); });
    for (QToolButton* tool : {navigate, reload, ToolButton3}) {
        tool->setIconSize(QSize(kWebIconSize, kWebIconSize));
        WebToolBar->addWidget(tool);
    }
    return WebToolBar;
}

QWidget* TmainForm::BuildPages() {
    PageControl1 = new SteadyTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->setMinimumHeight(kPagesMinimumHeight);
    // The object names follow the tab order and line up with RegisterTables() entries 0 to 3,
    // which give each grid its caption.
    const char* names[] = {"GridInst", "GridPhase", "GridLP", "Grid32"};
    for (std::size_t i = 0; i < fGrids.size(); ++i) {
        const QString caption = TextOf(RegisterTables()[i].Caption);
        fGrids[i] = new RegisterGrid;
        fGrids[i]->setObjectName(names[i]);
        fGrids[i]->setAccessibleName(caption);
        // All four grids report a selected cell to the same slot.
        connect(fGrids[i], &RegisterGrid::CellSelected, this, &TmainForm::GridInstSelectCell);
        PageControl1->addTab(fGrids[i], caption);
    }
    pnlPolar = new QWidget;
    pnlPolar->setObjectName("pnlPolar");
    PageControl1->addTab(pnlPolar, "Phase diagram");
    fTrend = new TrendTab;
    PageControl1->addTab(fTrend, "Trend");
    fChecksTab = new ChecksTab;
    PageControl1->addTab(fChecksTab, "Checks");
    WebTabSheet = new QWidget;
    WebTabSheet->setObjectName("WebTabSheet");
    auto* webLayout = new QVBoxLayout(WebTabSheet);
    webLayout->setContentsMargins(0, 0, 0, 0);
    PageControl1->addTab(WebTabSheet, "Web interface");
    // Every tab change goes to PageControl1Change.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TmainForm::PageControl1Change);
    AddTabKeys();
    return PageControl1;
}

// Ctrl+Tab and Ctrl+PgDn go to the next tab, Ctrl+Shift+Tab and Ctrl+PgUp to the previous
// one, wherever the focus is in the window.
void TmainForm::AddTabKeys() {
    auto step = [this](int by) {
        const int count = PageControl1->count();
        // count is added before the modulo so that stepping back from the first tab wraps around.
        // Example: with the eight tabs built above, index 0 and by = -1 give (0 - 1 + 8) % 8 = 7,
        // the web tab.
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + by + count) % count);
    };
    const std::pair<QKeySequence, int> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1}};
    for (const auto& [key, by] : keys) {
        // The shortcuts belong to the main window, so they work with the focus anywhere in it,
        // including inside a grid that would otherwise use Ctrl+Tab itself.
        connect(new QShortcut(key, this), &QShortcut::activated, this, [step, by] { step(by); });
    }
}

QWidget* TmainForm::BuildLogPanel() {
    auto* panel = new QGroupBox(" Communication ");
    panel->setObjectName("Panel1");
    Panel1 = panel;
    // The log cannot shrink below 80 px when the splitter is dragged.
    panel->setMinimumHeight(kLogPanelMinimumHeight);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(4, 4, 4, 4);
    listLog = new LogList;
    listLog->setObjectName("listLog");
    listLog->setAccessibleName("Communication");
    listLog->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse clicks on the list land on its viewport rather than on the list itself, so the filter
    // is installed there.
    listLog->viewport()->installEventFilter(this);
    column->addWidget(listLog);
    return panel;
}

QWidget* TmainForm::BuildStatusBar() {
    // This toggle is handed to the status bar, which places it there.
    fLogToggle = SpeedButton("SpeedButton4", "Show or hide the communication log",
                             style()->standardIcon(QStyle::SP_TitleBarShadeButton));
    connect(fLogToggle, &QToolButton::clicked, this, &TmainForm::SpeedButton4Click);
    fStatusBar = new StatusBar(fLogToggle);
    connect(fStatusBar, &StatusBar::linkActivated, this, &TmainForm::OpenExternalPage);
    return fStatusBar;
}

// No control may overlap another at any size the window allows: the top panel's natural
// width and the fixed heights set the floor, never below the window's own minimum.
void TmainForm::FitMinimumSize() {
    // The height needed is the central widget's minimum plus the menu bar. Example: a 400 px
    // central minimum and a 22 px menu bar need 422, which beats kMinimumHeight (320). The width
    // is the larger of 745 and the top panel's minimum width.
    const QSize needed =
        centralWidget()->minimumSizeHint() + QSize(0, menuBar()->sizeHint().height());
    setMinimumSize(std::max(kMinimumWidth, Panel2->minimumSizeHint().width()),
                   std::max(kMinimumHeight, needed.height()));
}

} // namespace kalvo
