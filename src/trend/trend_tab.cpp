/*
 * Shows trend histories of meter quantities: a tree of quantities under their register tables with
 * tick boxes, a tool bar, a chart and a panel of measurements under it. Ticking reaches
 * SelectionChanged, which drops unticked histories that hold nothing, adds ticked ones to the
 * group of their register block, shares the memory budget among the groups and hands the chart its
 * lines. Live readings come in per block through AddBlock, AddGap and BlockFailed, with NaN for
 * unticked quantities. LoadRecording instead clears every group and refills it from a recorded
 * run, and Csv writes the ticked histories out, one row per time.
 */
#include "trend/trend_tab.h"

#include "recording/run_record.h"
#include "registers/csv_text.h"
#include "registers/register_map.h"
#include "registers/resolution.h"
#include "registers/value_text.h"
#include "trend/trend_measurement.h"
#include "trend/trend_quantity.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kalvo {

namespace {

// Item data role that holds a quantity's index on each quantity item of the tree; Selection and
// SetSelection read it back.
constexpr int kIndexRole = Qt::UserRole;

// Built from pointer and length, so the view need not end in a null character.
QString TextOf(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Seconds since the epoch as a double, converted to a time point; duration_cast truncates toward
// zero to the clock's tick.
std::chrono::system_clock::time_point TimePoint(double seconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(seconds)));
}

// The current time as fractional seconds since the epoch, the scale the histories' times use.
double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

constexpr int kMeasureHeight = 150;
constexpr int kListMinimumWidth = 180;
// The first is the default.
const QSize kPictureSizes[] = {{1600, 900}, {1280, 720}, {1920, 1080}, {3840, 2160}};
constexpr QSize kSmallestPicture(320, 200);
// Headers of the measurement table. The constants below index into it, and ShowMeasurements fills
// columns 1 onward from a values array one shorter.
constexpr std::array<const char*, 9> kMeasureColumns = {
    "Quantity", "A", "B", "B - A", "Minimum", "Maximum", "Mean", "Lower limit", "Upper limit"};
// The minimum and maximum columns turn red when the view's extremes pass a limit; kColumnLower and
// the column after it are the editable limit cells.
constexpr int kColumnMinimum = 4;
constexpr int kColumnMaximum = 5;
constexpr int kColumnLower = 7;

// "V" gives " [V]"; an empty unit gives an empty suffix.
QString UnitSuffix(const QString& unit) {
    return unit.isEmpty() ? QString() : " [" + unit + "]";
}

// A number as typed, in the user's notation or with a point.
std::optional<double> NumberOf(const QString& text) {
    // The user's locale is tried first, so "1,5" parses where a comma is the decimal sign. The C
    // locale comes next, so "1.5" is still taken. A value that is not finite is refused.
    bool ok = false;
    double value = QLocale().toDouble(text, &ok);
    if (!ok) {
        value = QLocale::c().toDouble(text, &ok);
    }
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// A 10 x 10 square of the line's colour, used as its key in the first column of the measurement
// table.
QIcon ColourKey(const QColor& colour) {
    QPixmap key(10, 10);
    key.fill(colour);
    return QIcon(key);
}

// Rounded to whole milliseconds and shown as a local clock time without a date, e.g. a time
// 12.3456 s into a minute ends in ":12.346".
QString ClockText(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)))
        .toString("HH:mm:ss.zzz");
}

QString DeltaTimeText(std::optional<double> a, std::optional<double> b) {
    if (!a && !b) {
        return "Cursors: click for A, Shift+click for B (keys A, B; Shift+arrows move; Delete "
               "removes). Statistics are of the view.";
    }
    QStringList parts;
    if (a) {
        parts << "A " + ClockText(*a);
    }
    if (b) {
        parts << "B " + ClockText(*b);
    }
    if (a && b) {
        parts << QString("B - A = %1 s").arg(*b - *a, 0, 'f', 3);
    }
    return parts.join("   ");
}

// Readings more than this many times the usual interval apart were not one stretch.
constexpr double kBreakAfterIntervals = 2.5;

// The quantities of a block are read in the same rows of a recording: the times of the one
// read most often are the group's, and each takes its reading at each of them, or a gap.
void FillWithBreaks(TrendGroup& group, const RecordedRun& run) {
    // The reading list with the most entries gives the rows, and its median step is the usual
    // interval. A step longer than 2.5 times that gets a NaN row midway: with a median of 0.2 s,
    // readings at 10.0 and 11.0 differ by 1.0 > 0.5, so a gap goes in at 10.5. Each history then
    // takes its value at the row's exact time, with a forward-only cursor per quantity, so the
    // reading lists must be in time order.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    std::map<int, const std::vector<RecordedRun::Reading>*> readings;
    const std::vector<RecordedRun::Reading>* rows = nullptr;
    for (const auto& [index, history] : group.Histories()) {
        const auto* own = &run.Readings(TrendQuantity::At(index).Row->Id);
        readings[index] = own;
        // On equal sizes the list found first stays.
        rows = rows == nullptr || own->size() > rows->size() ? own : rows;
    }
    // A group with no histories gets nothing.
    if (rows == nullptr) {
        return;
    }
    std::vector<double> intervals;
    for (std::size_t i = 1; i < rows->size(); ++i) {
        intervals.push_back((*rows)[i].Time - (*rows)[i - 1].Time);
    }
    double usual = 0;
    // Fewer than two rows give no interval, and `usual` stays 0; the break test then never runs,
    // since it needs i > 0.
    if (!intervals.empty()) {
        // nth_element puts the middle element in place without a full sort. For an even count it
        // takes the upper middle, e.g. steps {0.2, 0.2, 1.0, 0.2} give 0.2.
        const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
        std::nth_element(intervals.begin(), middle, intervals.end());
        usual = *middle;
    }
    std::map<int, std::size_t> next;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const double time = (*rows)[i].Time;
        if (i > 0 && time - (*rows)[i - 1].Time > kBreakAfterIntervals * usual) {
            // The gap row is appended to every history of the group, so all of them show the
            // break.
            group.Append((time + (*rows)[i - 1].Time) / 2, [](int) { return kNaN; });
        }
        group.Append(time, [&](int index) {
            const std::vector<RecordedRun::Reading>& own = *readings[index];
            // `next` keeps each quantity's position between rows, so each list is scanned once
            // over the whole fill.
            std::size_t& k = next[index];
            while (k < own.size() && own[k].Time < time) {
                ++k;
            }
            // Only an exactly equal time counts; a quantity with no reading at this row's time
            // gets a gap.
            return k < own.size() && own[k].Time == time ? own[k].Value : kNaN;
        });
    }
}

// True when any non-NaN value is held, whole or summarised in an older stretch. It asks for
// statistics over all time, since Over skips gaps.
bool HoldsReadings(const TrendSeries& history) {
    return history
               .Over(-std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::infinity())
               .Count > 0;
}

} // namespace

// Builds one top-level item per register table and puts each quantity under the table its Table
// number selects. Every quantity starts unticked and carries its index. The layout is a splitter:
// the list on the left, and on the right the controls, the chart and the measurement panel.
TrendTab::TrendTab(QWidget* parent)
    : QWidget(parent), fList(new QTreeWidget), fChart(new TrendChart) {
    setObjectName("TrendTab");
    fList->setObjectName("TrendQuantities");
    fList->setAccessibleName("Trend quantities");
    fList->setHeaderLabels({"Quantity", "Unit"});
    fList->setMinimumWidth(kListMinimumWidth);
    fList->header()->setStretchLastSection(false);
    fList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    fList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Fusion draws a tick box's outline from the window colour, darkened: on a dark theme it
    // vanishes into the list's base. The list takes a window colour its outlines show from.
    QPalette colours = fList->palette();
    // A Base lightness below 128 on the 0 to 255 scale counts as a dark theme.
    if (colours.color(QPalette::Base).lightness() < 128) {
        colours.setColor(QPalette::Window, colours.color(QPalette::Text));
        fList->setPalette(colours);
    }
    // The quantity items find their parent by position here, so the Table numbers of the
    // quantities must follow the order of RegisterTables().
    std::vector<QTreeWidgetItem*> tables;
    for (const RegisterTable& table : RegisterTables()) {
        tables.push_back(new QTreeWidgetItem(fList, {TextOf(table.Caption)}));
    }
    for (const TrendQuantity& quantity : TrendQuantity::All()) {
        auto* item = new QTreeWidgetItem(tables[static_cast<std::size_t>(quantity.Table)],
                                         {quantity.ShortName(), quantity.Unit()});
        item->setData(0, kIndexRole, quantity.Index());
        item->setCheckState(0, Qt::Unchecked);
        item->setToolTip(0, quantity.Name());
    }
    // The default confirmation has No as its default button, so pressing Enter does not discard
    // history; fAsk can be replaced or left empty to skip asking.
    fAsk = [](QWidget* parent, const QString& question) {
        return QMessageBox::question(parent, "Trend", question, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    fList->expandItem(tables[0]);
    fList->expandItem(tables[1]);
    // itemChanged fires for any change to an item, tick boxes included; during SetSelection the
    // fFilling flag stops each of those from rebuilding the chart.
    connect(fList, &QTreeWidget::itemChanged, this, [this] { SelectionChanged(); });
    auto* splitter = new QSplitter;
    splitter->addWidget(fList);
    auto* right = new QWidget;
    auto* column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(BuildControls());
    column->addWidget(fChart, 1);
    column->addWidget(BuildMeasurements());
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({260, 700});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // This comes last because SelectionChanged uses fChart and ShareMemory writes to
    // fCapacityLabel, and both must exist first.
    SetSelection(TrendQuantity::DefaultSelection());
}

// Builds the tool bar; the `button` helper creates a tool button, names it for lookup and
// accessibility, and adds it to the row.
QWidget* TrendTab::BuildControls() {
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    auto button = [row](const char* name, const QString& text, const QString& hint) {
        auto* tool = new QToolButton;
        tool->setObjectName(name);
        tool->setText(text);
        tool->setToolTip(hint);
        tool->setAccessibleName(text);
        row->addWidget(tool);
        return tool;
    };
    fFollow = button("TrendFollow", "Follow", "Follow the newest readings (End); off: paused");
    fFollow->setCheckable(true);
    fFollow->setChecked(true);
    // Follow is wired both ways: toggling sets the chart's following, and the chart reports
    // changes back. setChecked with an unchanged state emits no toggled signal, so the pair does
    // not loop.
    connect(fFollow, &QToolButton::toggled, fChart, &TrendChart::SetFollowing);
    connect(fChart, &TrendChart::followingChanged, fFollow, &QToolButton::setChecked);
    QToolButton* normalised =
        button("TrendNormalised", "Normalised", "Every line from its lowest to its highest value");
    normalised->setCheckable(true);
    connect(normalised, &QToolButton::toggled, fChart, &TrendChart::SetNormalised);
    connect(button("TrendFitAll", "Fit all", "The whole history (Home)"), &QToolButton::clicked,
            fChart, &TrendChart::FitAll);
    connect(button("TrendClear", "Clear", "Forget the history"), &QToolButton::clicked, this,
            &TrendTab::Clear);
    fOpen = button("TrendOpen", "Open...",
                   "Open a recording: show the ticked quantities of a recorded Run (CSV)");
    connect(fOpen, &QToolButton::clicked, this, &TrendTab::openRecordingRequested);
    fJudge = button("TrendJudge", "Judge...",
                    "Judge this recording: the module checks over its readings, with the check "
                    "settings chosen for it");
    // Judge stays off until a recording is shown while no module is read; SetRecordingShown
    // decides this.
    fJudge->setEnabled(false);
    connect(fJudge, &QToolButton::clicked, this, &TrendTab::judgeRecordingRequested);
    QToolButton* measure = button("TrendMeasure", "Measure",
                                  "Cursors (click: A, Shift+click: B; keys A, B, Shift+arrows, "
                                  "Delete), statistics of the view and limits");
    measure->setCheckable(true);
    // The panel is filled as soon as it is shown, because ShowMeasurements does nothing while it
    // is hidden.
    connect(measure, &QToolButton::toggled, this, [this](bool on) {
        fMeasurePanel->setVisible(on);
        ShowMeasurements();
    });
    fPictureSize = new QComboBox;
    fPictureSize->setObjectName("TrendPictureSize");
    fPictureSize->setAccessibleName("Size of a saved trend picture");
    fPictureSize->setToolTip("Size of a saved trend picture");
    // Each offered size is stored as the item's data, which PictureSize reads back and
    // SetPictureSize finds with findData.
    for (const QSize size : kPictureSizes) {
        fPictureSize->addItem(QString("%1 x %2").arg(size.width()).arg(size.height()), size);
    }
    row->addWidget(fPictureSize);
    fCapacityLabel = new QLabel;
    fCapacityLabel->setObjectName("TrendCapacity");
    // At the window's narrowest the label is cut rather than squeezing the quantity list.
    fCapacityLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fCapacityLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(fCapacityLabel, 1);
    // Called here so the label shows its figure from the start; it needs fCapacityLabel, created
    // just above.
    ShareMemory();
    return bar;
}

// The panel starts hidden. The chart's measurementsChanged signal refreshes it, and a cell edit
// goes to LimitEdited.
QWidget* TrendTab::BuildMeasurements() {
    fMeasurePanel = new QWidget;
    fMeasurePanel->setObjectName("TrendMeasurePanel");
    auto* column = new QVBoxLayout(fMeasurePanel);
    column->setContentsMargins(4, 0, 4, 0);
    fDeltaTime = new QLabel;
    fDeltaTime->setObjectName("TrendDeltaTime");
    fDeltaTime->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(fDeltaTime);
    fMeasurements = new QTableWidget(0, static_cast<int>(kMeasureColumns.size()));
    fMeasurements->setObjectName("TrendMeasurements");
    fMeasurements->setAccessibleName("Trend measurements");
    fMeasurements->setHorizontalHeaderLabels(
        QStringList(kMeasureColumns.begin(), kMeasureColumns.end()));
    fMeasurements->verticalHeader()->hide();
    fMeasurements->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    fMeasurements->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    fMeasurements->setTabKeyNavigation(false);
    fMeasurements->setMaximumHeight(kMeasureHeight);
    column->addWidget(fMeasurements);
    fMeasurePanel->hide();
    connect(fChart, &TrendChart::measurementsChanged, this, &TrendTab::ShowMeasurements);
    connect(fMeasurements, &QTableWidget::cellChanged, this, &TrendTab::LimitEdited);
    return fMeasurePanel;
}

// Per line: its values at the cursors and their difference, its minimum, maximum and mean
// over the view (in red beyond a limit), and its limits, which are edited here.
void TrendTab::ShowMeasurements() {
    // isVisibleTo(this) checks the panel's own hidden state, so a hidden panel costs no computing.
    if (!fMeasurePanel->isVisibleTo(this)) {
        return;
    }
    // Blocks cellChanged while the table is filled, so writing the cells is not taken for a limit
    // edit.
    const QSignalBlocker quiet(fMeasurements);
    const std::vector<TrendChart::Line>& lines = fChart->Lines();
    const std::optional<double> a = fChart->Cursor(TrendChart::CursorA);
    const std::optional<double> b = fChart->Cursor(TrendChart::CursorB);
    // Rows follow the chart's lines, which SelectionChanged builds in Selection() order;
    // LimitEdited relies on that row-to-quantity match.
    fMeasurements->setRowCount(static_cast<int>(lines.size()));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TrendChart::Line& line = lines[i];
        const TrendMeasurement m =
            TrendMeasurement::Of(*line.Series, fChart->From(), fChart->To(), a, b);
        // With no value counted in the view, min, max and mean cells stay empty and nothing turns
        // red.
        const bool counted = m.View.Count > 0;
        const std::array<bool, 2> beyond = {
            counted && line.Limit.Lower && m.View.Lowest < *line.Limit.Lower,
            counted && line.Limit.Upper && m.View.Highest > *line.Limit.Upper};
        // values[c] fills table column c + 1, since column 0 holds the name.
        const std::array<std::optional<double>, kMeasureColumns.size() - 1> values = {
            m.AtA,
            m.AtB,
            m.Delta,
            counted ? std::optional(m.View.Lowest) : std::nullopt,
            counted ? std::optional(m.View.Highest) : std::nullopt,
            counted ? std::optional(m.View.Mean) : std::nullopt,
            line.Limit.Lower,
            line.Limit.Upper};
        SetMeasureCell(static_cast<int>(i), 0, line.Name + UnitSuffix(line.Unit), line.Colour);
        for (std::size_t c = 0; c < values.size(); ++c) {
            // Indices are shifted by one to match the values array; only a minimum below the lower
            // limit or a maximum above the upper one is red.
            const bool red =
                (c == kColumnMinimum - 1 && beyond[0]) || (c == kColumnMaximum - 1 && beyond[1]);
            // The limits as typed, the readings as the meter gives them.
            const std::optional<int> decimals =
                c + 1 >= kColumnLower ? std::nullopt : line.Decimals;
            SetMeasureCell(static_cast<int>(i), static_cast<int>(c) + 1,
                           values[c] ? NumberText(*values[c], decimals) : QString(),
                           red ? QColor(Qt::red) : QColor());
        }
    }
    fDeltaTime->setText(DeltaTimeText(a, b));
}

// With decimals, e.g. 3.14159 and 2 give "3.14"; without, it uses up to 10 significant digits, so
// the same value gives "3.14159".
QString TrendTab::NumberText(double value, std::optional<int> decimals) {
    return decimals ? QString::number(value, 'f', *decimals) : QString::number(value, 'g', 10);
}

// Items are created on first use. Only the limit columns are editable, and every column but the
// name is right-aligned.
void TrendTab::SetMeasureCell(int row, int column, const QString& text, const QColor& key) {
    QTableWidgetItem* item = fMeasurements->item(row, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        const bool limit = column >= kColumnLower;
        item->setFlags(limit ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable
                             : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (column != 0) {
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        fMeasurements->setItem(row, column, item);
    }
    // An unchanged text is not set again: an open limit editor keeps what is being typed.
    if (item->text() != text) {
        item->setText(text);
    }
    // The name column shows the key as a colour square. Other columns use it as text colour, and
    // an invalid colour clears the colour so the default shows.
    if (column == 0) {
        item->setIcon(ColourKey(key));
    } else {
        item->setData(Qt::ForegroundRole, key.isValid() ? QVariant(key) : QVariant());
    }
}

// An empty cell removes the limit; a text that is no number is refused.
void TrendTab::LimitEdited(int row, int column) {
    // Ignores edits outside the limit columns and rows with no ticked quantity.
    if (column < kColumnLower || row < 0 || static_cast<std::size_t>(row) >= Selection().size()) {
        return;
    }
    const QString text = fMeasurements->item(row, column)->text().trimmed();
    const std::optional<double> value = NumberOf(text);
    const int index = Selection()[static_cast<std::size_t>(row)];
    TrendLimit& limit = fLimits[index];
    // A refused text leaves the limit as it was. The ShowMeasurements call below then writes the
    // old value back into the cell, so the text that was refused disappears.
    if (text.isEmpty() || value) {
        (column == kColumnLower ? limit.Lower : limit.Upper) = value;
    }
    // The row indexes the chart's lines, matching Selection() order.
    fChart->SetLimit(static_cast<std::size_t>(row), limit);
    ShowMeasurements();
}

// Replaces all limits and rebuilds the lines, so the chart and the table take them at once.
void TrendTab::SetLimits(std::map<int, TrendLimit> limits) {
    fLimits = std::move(limits);
    SelectionChanged();
}

// Indices come in table order, then in list order within a table; the chart's lines, measurement
// rows and CSV columns all follow this order.
std::vector<int> TrendTab::Selection() const {
    std::vector<int> indices;
    for (int t = 0; t < fList->topLevelItemCount(); ++t) {
        const QTreeWidgetItem* table = fList->topLevelItem(t);
        for (int q = 0; q < table->childCount(); ++q) {
            if (table->child(q)->checkState(0) == Qt::Checked) {
                indices.push_back(table->child(q)->data(0, kIndexRole).toInt());
            }
        }
    }
    return indices;
}

// fFilling holds back the rebuild that each tick change would start, and SelectionChanged runs
// once at the end.
void TrendTab::SetSelection(const std::vector<int>& indices) {
    fFilling = true;
    for (int t = 0; t < fList->topLevelItemCount(); ++t) {
        QTreeWidgetItem* table = fList->topLevelItem(t);
        for (int q = 0; q < table->childCount(); ++q) {
            QTreeWidgetItem* item = table->child(q);
            const bool ticked = std::find(indices.begin(), indices.end(),
                                          item->data(0, kIndexRole).toInt()) != indices.end();
            item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        }
    }
    fFilling = false;
    SelectionChanged();
}

// A newly ticked quantity starts its history now.
void TrendTab::SelectionChanged() {
    if (fFilling) {
        return;
    }
    // fTicked is kept sorted so that AddToBlock can test membership with binary_search for every
    // reading.
    const std::vector<int> selection = Selection();
    fTicked = selection;
    std::sort(fTicked.begin(), fTicked.end());
    fColours.Assign(selection);
    // Empty unticked histories go before the ticked ones are added, so the memory share below
    // counts only lines that are kept.
    ForgetUnusedHistories(selection);
    for (const int index : selection) {
        GroupOf(index).Add(index);
    }
    // Runs after the adding because the capacity per line depends on how many histories and groups
    // with histories there are.
    ShareMemory();
    std::vector<TrendChart::Line> lines;
    for (const int index : selection) {
        const TrendQuantity& quantity = TrendQuantity::At(index);
        lines.push_back({GroupOf(index).Find(index), quantity.Name(), quantity.Unit(),
                         fColours.ColourOf(index), fLimits[index],
                         Resolution::Decimals(quantity.Row->Id)});
    }
    fChart->SetLines(std::move(lines));
}

// An unticked line is kept for a return only while it holds readings: an empty one would
// take a share of the memory for nothing.
void TrendTab::ForgetUnusedHistories(const std::vector<int>& selection) {
    // Indices are collected first and removed afterwards, so the histories are not changed while
    // they are being iterated.
    for (TrendGroup& group : fGroups) {
        std::vector<int> unused;
        for (const auto& [index, history] : group.Histories()) {
            if (std::find(selection.begin(), selection.end(), index) == selection.end() &&
                !HoldsReadings(history)) {
                unused.push_back(index);
            }
        }
        for (const int index : unused) {
            group.Remove(index);
        }
    }
}

// fGroups is indexed by register block number.
TrendGroup& TrendTab::GroupOf(int index) {
    return fGroups[static_cast<std::size_t>(TrendQuantity::At(index).Row->Block)];
}

template <typename ValueOf>
void TrendTab::AddToBlock(double time, RegisterBlock block, ValueOf valueOf) {
    // A group with no histories takes no samples and so uses no memory for times. Unticked
    // histories kept for a return get NaN, which keeps them the same length as the group's shared
    // times.
    TrendGroup& group = fGroups[static_cast<std::size_t>(block)];
    if (!group.Histories().empty()) {
        group.Append(time, [&](int index) {
            return std::binary_search(fTicked.begin(), fTicked.end(), index)
                       ? valueOf(index)
                       : std::numeric_limits<double>::quiet_NaN();
        });
    }
    // The chart is refreshed even when no group took a sample.
    fChart->Refresh();
}

void TrendTab::AddBlock(double time, RegisterBlock block, const ModbusRegisters& registers) {
    AddToBlock(time, block, [&registers](int index) {
        // A register with no value becomes a gap.
        return registers.Value(TrendQuantity::At(index).Row->Id)
            .value_or(std::numeric_limits<double>::quiet_NaN());
    });
}

void TrendTab::AddGap(double time, RegisterBlock block) {
    AddToBlock(time, block, [](int) { return std::numeric_limits<double>::quiet_NaN(); });
}

void TrendTab::BlockFailed(RegisterBlock block) {
    // A failed read is a gap at the time of the failure.
    AddGap(NowSeconds(), block);
}

QSize TrendTab::PictureSize() const {
    return fPictureSize->currentData().toSize();
}

// A size that is not offered is added to the list.
void TrendTab::SetPictureSize(QSize size) {
    // A size under 320 x 200 in either dimension is ignored, and the current choice stays.
    if (size.width() < kSmallestPicture.width() || size.height() < kSmallestPicture.height()) {
        return;
    }
    int found = fPictureSize->findData(size);
    if (found < 0) {
        fPictureSize->addItem(QString("%1 x %2").arg(size.width()).arg(size.height()), size);
        found = fPictureSize->count() - 1;
    }
    fPictureSize->setCurrentIndex(found);
}

void TrendTab::SetCapacity(std::size_t readings) {
    // At least 1000 readings, whatever the setting asks.
    fCapacity = std::max<std::size_t>(readings, 1000);
    ShareMemory();
}

void TrendTab::SetMemoryBudget(std::size_t megabytes) {
    // At least 1 MB.
    fMemoryMB = std::max<std::size_t>(megabytes, 1);
    ShareMemory();
}

// Counts all histories as lines and the groups that hold any as time columns, since a group's
// histories share one vector of times. The count of lines and groups is at least 1 each, so with
// no histories the budget is worked out for one line. The result is the smaller of the configured
// capacity and what the budget allows.
std::size_t TrendTab::LineCapacity() const {
    std::size_t lines = 0;
    std::size_t groups = 0;
    for (const TrendGroup& group : fGroups) {
        lines += group.Histories().size();
        groups += group.Histories().empty() ? 0 : 1;
    }
    return std::min(fCapacity, TrendSeries::CapacityFor(fMemoryMB * 1024 * 1024,
                                                        std::max<std::size_t>(lines, 1),
                                                        std::max<std::size_t>(groups, 1)));
}

void TrendTab::ShareMemory() {
    // Every group gets the same per-line capacity, so memory is split evenly across lines.
    const std::size_t readings = LineCapacity();
    for (TrendGroup& group : fGroups) {
        group.SetCapacity(readings);
    }
    const QString count = QLocale().toString(static_cast<qulonglong>(readings));
    const QString memory = QString::number(fMemoryMB) + " MB";
    // Short: at the window's narrowest the label is cut from the left.
    fCapacityLabel->setText(count + " / " + memory);
    const QString whole = "History: keeps the newest " + count +
                          " readings of each line whole and the older ones summarised; all "
                          "lines together hold at most " +
                          memory + " (TrendHistory and TrendMemoryMB in the configuration file)";
    fCapacityLabel->setToolTip(whole);
    fCapacityLabel->setAccessibleName(whole);
}

void TrendTab::RunStarted() {
    // A gap at a run's start keeps its first reading from being joined to the last one of the
    // previous run.
    AddBreak(NowSeconds());
}

void TrendTab::AddBreak(double time) {
    // Groups without samples get no gap, so an empty history does not start with one.
    for (TrendGroup& group : fGroups) {
        if (group.Size() > 0) {
            group.Append(time, [](int) { return std::numeric_limits<double>::quiet_NaN(); });
        }
    }
}

std::vector<Quantity> TrendTab::TickedQuantities() const {
    std::vector<Quantity> quantities;
    for (const int index : Selection()) {
        quantities.push_back(TrendQuantity::At(index).Row->Id);
    }
    return quantities;
}

bool TrendTab::LoadRecording(const RecordedRun& run) {
    // Asks only when some group holds samples and a question is set; a refusal leaves the history
    // untouched.
    const bool any = std::any_of(fGroups.begin(), fGroups.end(),
                                 [](const TrendGroup& group) { return group.Size() > 0; });
    if (any && fAsk && !fAsk(this, "Replace the history of the trend with the recording?")) {
        return false;
    }
    for (TrendGroup& group : fGroups) {
        group.Clear();
    }
    // After the clear no history holds readings, so every unticked one is removed here.
    ForgetUnusedHistories(Selection());
    // Capacities are shared out before the fill, so the samples from the recording meet the limit
    // for the lines that are left.
    ShareMemory();
    for (TrendGroup& group : fGroups) {
        FillWithBreaks(group, run);
    }
    fChart->ResetView();
    fChart->FitAll();
    return true;
}

// A recording is never merged with live readings: while a module is read, it waits.
void TrendTab::SetRecordingShown(bool shown) {
    fRecordingShown = shown;
    // Judge is enabled only when a recording is shown and no module is being read.
    fJudge->setEnabled(fRecordingShown && !fPolling);
}

void TrendTab::SetPolling(bool polling) {
    fPolling = polling;
    // Starting to poll marks the recording as no longer shown; stopping does not bring it back.
    SetRecordingShown(fRecordingShown && !polling);
    fOpen->setEnabled(!polling);
    fOpen->setToolTip(polling ? "Stop reading the module to open a recording"
                              : "Open a recording: show the ticked quantities of a recorded Run "
                                "(CSV)");
}

void TrendTab::Clear() {
    // A refusal keeps everything; otherwise all groups are emptied, and the view is reset.
    if (fAsk && !fAsk(this, "Forget the whole history of the trend?")) {
        return;
    }
    for (TrendGroup& group : fGroups) {
        group.Clear();
    }
    SetRecordingShown(false);
    fChart->ResetView();
}

const TrendSeries* TrendTab::History(int index) const {
    // Null when the quantity has no history in its block's group.
    return fGroups[static_cast<std::size_t>(TrendQuantity::At(index).Row->Block)].Find(index);
}

std::string TrendTab::Csv(CsvSpan span) const {
    // Rows are keyed by time in an ordered map, so they come out in rising time, and equal times
    // from different groups share one row. A quantity with no value at a row's time leaves its
    // cell empty. For example, one quantity read at 1.0 and 1.2 and another only at 1.0 give a
    // full row at 1.0 and a row at 1.2 with the second cell empty.
    const bool whole = span == CsvSpan::WholeHistory;
    const std::vector<int> selection = Selection();
    std::vector<std::string> header = {"Time"};
    std::map<double, std::vector<std::string>> rows;
    for (std::size_t column = 0; column < selection.size(); ++column) {
        const int index = selection[column];
        const TrendQuantity& quantity = TrendQuantity::At(index);
        header.push_back((quantity.Name() +
                          (quantity.Unit().isEmpty() ? QString() : " [" + quantity.Unit() + "]"))
                             .toStdString());
        const TrendSeries* series = History(index);
        // Only the samples kept whole are written; older summarised stretches are not.
        for (std::size_t k = 0; series != nullptr && k < series->Size(); ++k) {
            const double time = series->TimeAt(k);
            // The view bounds are inclusive; gaps are skipped in either span.
            const bool inView = time >= fChart->From() && time <= fChart->To();
            if ((!whole && !inView) || std::isnan(series->ValueAt(k))) {
                continue;
            }
            std::vector<std::string>& row = rows[time];
            row.resize(selection.size());
            row[column] = FormatGeneralFloat(series->ValueAt(k), ".");
        }
    }
    std::string text = CsvLine(header);
    for (auto& [time, cells] : rows) {
        // The time cell goes in front once all columns are filled, so the row's cells line up with
        // the header after "Time".
        cells.insert(cells.begin(), RunRecord::TimeText(TimePoint(time)));
        text += CsvLine(cells);
    }
    return text;
}

} // namespace kalvo
