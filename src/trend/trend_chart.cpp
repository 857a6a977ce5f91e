/*
 * A time chart widget built on QCustomPlot. SetLines makes one TrendBandGraph per line and gives
 * it a value axis per unit through AxisFor, plus dashed limit items. Redraw reduces each series in
 * view through its TrendColumns, either to per-column extents drawn as a band or to plain points,
 * then fits the value axes that the user has not zoomed. Refresh folds bursts of new data into one
 * pending single-shot timer, whose RefreshNow scrolls the view when following. Pointer moves build
 * the read-out through CursorText, while clicks and keys place the measuring cursors A and B.
 * fSettingRange keeps range changes made in code from ending following the way user drags do.
 */
#include "trend/trend_chart.h"

#include "trend/trend_band_graph.h"
#include "trend/trend_tab.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <qcustomplot.h>

namespace kalvo {

namespace {

// The share of the visible span that one arrow key press, or one wheel notch on a value axis,
// moves; in a 120 s view an arrow pans 12 s.
constexpr double kPanShare = 0.1;
// Each + key divides the time span by this and each - multiplies it; a wheel notch scales a value
// axis by this to the power of minus the notches.
constexpr double kZoomFactor = 1.5;
// Lines with fewer points in view than this also get dot markers.
constexpr std::size_t kDotsBelow = 60;
// Readings come up to five times a second; the chart follows them at most twice.
constexpr qint64 kRedrawEveryMs = 500;
// The span ResetView returns to.
constexpr double kDefaultSpanSeconds = 120;
// Bounds on the tick label precision that ShowDigitsTheTicksNeed sets.
constexpr int kMinimumDigits = 3;
constexpr int kMaximumDigits = 15;
// Axis-rect pixels per time tick; Redraw divides the width by this.
constexpr int kPixelsPerTimeTick = 110;
// The farthest, in Manhattan pixels, that a press may move before its release and still count as a
// click.
constexpr int kClickSlack = 3;
// More distinct units than this put every line on one normalised axis.
constexpr std::size_t kMostValueAxes = 4;
// The legend under the plot shows this many lines; more scroll.
constexpr int kLegendLines = 3;

// Seconds since the epoch to local clock text, rounded to whole milliseconds: 12.3456 s becomes
// 12346 ms.
QString TimeText(double time) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(time * 1000)))
        .toString("HH:mm:ss.zzz");
}

} // namespace

TrendChart::TrendChart(QWidget* parent)
    : QWidget(parent), fPlot(new QCustomPlot(this)), fRefreshTimer(new QTimer(this)) {
    // Single shot, and Refresh only starts it when it is not already running, so at most one
    // redraw is pending at a time.
    fRefreshTimer->setSingleShot(true);
    connect(fRefreshTimer, &QTimer::timeout, this, &TrendChart::RefreshNow);
    setObjectName("TrendChart");
    setAccessibleName("Trend chart");
    // Strong focus lets the arrow, +, -, Home, End, A, B and Delete keys reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fPlot, 1);
    layout->addWidget(BuildLegend());
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("HH:mm:ss");
    fPlot->xAxis->setTicker(ticker);
    // The plot's own drag and wheel act on the time axis only; the value axes are zoomed by
    // ZoomValueAxis through the event filter.
    fPlot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    fPlot->axisRect()->setRangeDrag(Qt::Horizontal);
    fPlot->axisRect()->setRangeZoom(Qt::Horizontal);
    // On screen the legend is a widget under the plot that scrolls; the plot's own legend,
    // in columns under it, is only laid out for a saved picture.
    fPicturedLegend = new QCPLayoutGrid;
    // Adding the legend to this grid takes it out of the axis rect's inset layout; the grid stays
    // outside the plot layout until SavePicture puts it there.
    fPicturedLegend->addElement(0, 0, fPlot->legend);
    fPlot->legend->setVisible(false);
    fPlot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Three entries to a row, filled across first.
    fPlot->legend->setWrap(3);
    fPlot->legend->setBorderPen(Qt::NoPen);
    fPlot->setNoAntialiasingOnDrag(true);
    FollowThePalette();
    // Hidden until AxisFor hands it a unit.
    fPlot->yAxis->setVisible(false);
    // The dashed line that follows the pointer together with the read-out.
    fCursorLine = new QCPItemStraightLine(fPlot);
    fCursorLine->setPen(QPen(Qt::gray, 1, Qt::DashLine));
    fCursorLine->setVisible(false);
    // Cursors A and B are solid lines, each with a letter at the top of the plot, hidden until
    // placed.
    for (const CursorId id : {CursorA, CursorB}) {
        fCursorItems[id] = new QCPItemStraightLine(fPlot);
        fCursorItems[id]->setPen(QPen(palette().color(QPalette::Text), 1.5));
        fCursorItems[id]->setVisible(false);
        fCursorLabels[id] = new QCPItemText(fPlot);
        fCursorLabels[id]->setText(id == CursorA ? "A" : "B");
        fCursorLabels[id]->setColor(palette().color(QPalette::Text));
        // Y in axis-rect ratio, so the label stays at the top whatever the value range; X remains
        // a time.
        fCursorLabels[id]->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        fCursorLabels[id]->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
        fCursorLabels[id]->setVisible(false);
    }
    // A box over the plot, not an item of it: it is never part of an exported picture.
    fReadOut = new QLabel(fPlot);
    fReadOut->setObjectName("TrendReadOut");
    fReadOut->setTextFormat(Qt::RichText);
    // Mouse events pass through the box, so moving the pointer over it still reaches the plot's
    // mouseMove.
    fReadOut->setAttribute(Qt::WA_TransparentForMouseEvents);
    fReadOut->setStyleSheet("QLabel { background: rgba(255, 255, 255, 235); color: black;"
                            " border: 1px solid gray; padding: 3px; }");
    fReadOut->hide();
    // The filter sees the plot's Leave and Wheel events.
    fPlot->installEventFilter(this);
    // Tracking delivers mouseMove with no button held, which drives the read-out.
    fPlot->setMouseTracking(true);
    // Fires on every change of the time range, including those made by SetRange, which
    // UserRangeChanged tells apart through fSettingRange.
    connect(fPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this] { UserRangeChanged(); });
    connect(fPlot, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent* event) { ShowCursor(event->pos().x()); });
    connect(fPlot, &QCustomPlot::mousePress, this,
            [this](QMouseEvent* event) { fPressedAt = event->pos(); });
    connect(fPlot, &QCustomPlot::mouseRelease, this, &TrendChart::MouseReleased);
    // The first view ends now and spans fSpanSeconds.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    SetRange(now - fSpanSeconds, now);
}

// The picture's legend goes back into the plot's layout, which owns and deletes it with the
// plot's own legend inside.
TrendChart::~TrendChart() {
    // A new row below the last, so no element already in the layout is replaced.
    fPlot->plotLayout()->addElement(fPlot->plotLayout()->rowCount(), 0, fPicturedLegend);
}

void TrendChart::SetLines(std::vector<Line> lines) {
    // The old limit items are placed on axes that are about to be removed.
    RemoveLimitItems();
    // Manual ranges belong to axes that are about to go.
    fManualAxes.clear();
    for (QCPGraph* graph : fGraphs) {
        fPlot->removeGraph(graph);
    }
    fGraphs.clear();
    for (auto& [unit, axis] : fAxes) {
        // yAxis and yAxis2 are permanent parts of the axis rect: they are only hidden, and just
        // the extra right axes are removed.
        if (axis != fPlot->yAxis && axis != fPlot->yAxis2) {
            fPlot->axisRect()->removeAxis(axis);
        }
    }
    fAxes.clear();
    fPlot->yAxis->setVisible(false);
    fPlot->yAxis2->setVisible(false);
    HideCursor();
    fLines = std::move(lines);
    // Fresh columns, so nothing reduced for the previous lines carries over.
    fColumns.assign(fLines.size(), TrendColumns{});
    // Axes beyond a few leave no room for the plot: then every line is normalised instead.
    std::set<QString> units;
    for (const Line& line : fLines) {
        units.insert(line.Unit);
    }
    // This must be set before AxisFor runs, because AxisFor keys the axes by it; five different
    // units, for example, put all lines on the normalised axis.
    fScaledTogether = fNormalised || units.size() > kMostValueAxes;
    for (std::size_t i = 0; i < fLines.size(); ++i) {
        // Axes are handed out in the order in which each unit first appears.
        auto* graph = new TrendBandGraph(fPlot->xAxis, AxisFor(fLines[i].Unit));
        graph->setName(fLines[i].Name +
                       (fLines[i].Unit.isEmpty() ? "" : " [" + fLines[i].Unit + "]"));
        graph->setPen(QPen(fLines[i].Colour, 1));
        // The points are already reduced to pixel columns by TrendColumns.
        graph->setAdaptiveSampling(false);
        fGraphs.push_back(graph);
    }
    // Axis colours depend on how many graphs share each axis, so they are set only once all graphs
    // exist.
    KeyAxesToLines();
    DrawLimits();
    ShowLegend();
    Redraw();
}

void TrendChart::SetLimit(std::size_t line, TrendLimit limit) {
    // at() throws std::out_of_range for an index past the lines.
    fLines.at(line).Limit = limit;
    DrawLimits();
    fPlot->replot(QCustomPlot::rpQueuedReplot);
    emit measurementsChanged();
}

void TrendChart::RemoveLimitItems() {
    for (QCPItemStraightLine* item : fLimitItems) {
        fPlot->removeItem(item);
    }
    fLimitItems.clear();
}

// A limit is a dashed line in its quantity's colour, on its axis; normalised, a limit has
// no place and is not drawn.
void TrendChart::DrawLimits() {
    RemoveLimitItems();
    // The !fScaledTogether condition stops the loop before any item when the lines share one
    // scale.
    for (std::size_t i = 0; i < fLines.size() && !fScaledTogether; ++i) {
        for (const std::optional<double>& value : {fLines[i].Limit.Lower, fLines[i].Limit.Upper}) {
            if (!value) {
                continue;
            }
            // A straight line through (0, v) and (1, v) is horizontal at v across all time.
            auto* item = new QCPItemStraightLine(fPlot);
            for (QCPItemPosition* point : {item->point1, item->point2}) {
                // Both points use the line's own value axis, so the limit sits at its value on
                // that scale.
                point->setAxes(fPlot->xAxis, fGraphs[i]->valueAxis());
            }
            item->point1->setCoords(0, *value);
            item->point2->setCoords(1, *value);
            item->setPen(QPen(fLines[i].Colour, 1, Qt::DashLine));
            fLimitItems.push_back(item);
        }
    }
}

// The chart in the window's colours: a dark theme gets a dark chart, not a white box.
void TrendChart::FollowThePalette() {
    // Applied to the axes that exist when it is called; KeyAxesToLines recolours the value axes
    // once lines are set.
    const QColor base = palette().color(QPalette::Base);
    const QColor text = palette().color(QPalette::Text);
    QColor grid = palette().color(QPalette::Mid);
    fPlot->setBackground(base);
    fPlot->legend->setBrush(base);
    fPlot->legend->setTextColor(text);
    for (QCPAxis* axis : fPlot->axisRect()->axes()) {
        // One pen in the text colour is applied to the base, tick and sub-tick through member
        // function pointers.
        for (const auto& pen :
             {&QCPAxis::setBasePen, &QCPAxis::setTickPen, &QCPAxis::setSubTickPen}) {
            (axis->*pen)(QPen(text));
        }
        axis->setTickLabelColor(text);
        axis->setLabelColor(text);
        // Width 0 draws a cosmetic one-pixel pen.
        axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    }
}

// An axis that carries one line takes that line's colour, so the eye finds its scale; an
// axis shared by several stays in the text colour.
void TrendChart::KeyAxesToLines() {
    const QColor text = palette().color(QPalette::Text);
    for (auto& [unit, axis] : fAxes) {
        std::vector<QCPGraph*> carried;
        // The graphs drawn against this axis.
        std::copy_if(fGraphs.begin(), fGraphs.end(), std::back_inserter(carried),
                     [axis = axis](const QCPGraph* graph) { return graph->valueAxis() == axis; });
        // An axis carrying two lines, for example, stays in the text colour.
        const QColor colour = carried.size() == 1 ? carried.front()->pen().color() : text;
        // A line without a unit names its axis itself.
        if (unit.isEmpty() && !fScaledTogether) {
            axis->setLabel(carried.size() == 1 ? carried.front()->name() : QString("no unit"));
        }
        axis->setBasePen(QPen(colour));
        axis->setTickPen(QPen(colour));
        axis->setSubTickPen(QPen(colour));
        axis->setTickLabelColor(colour);
        axis->setLabelColor(colour);
    }
}

// The first unit takes the left axis, the second the right one, more stack up on the right;
// normalised, every line shares the left axis from 0 to 1.
QCPAxis* TrendChart::AxisFor(const QString& unit) {
    // When the lines share one scale, every unit maps to the same key, so all lines get the same
    // axis.
    const QString key = fScaledTogether ? QString("normalised") : unit;
    if (const auto found = fAxes.find(key); found != fAxes.end()) {
        return found->second;
    }
    // With units X, Y, Z met in that order: X goes left, Y goes to yAxis2, and Z gets a new right
    // axis.
    QCPAxis* axis = fAxes.empty()       ? fPlot->yAxis
                    : fAxes.size() == 1 ? fPlot->yAxis2
                                        : fPlot->axisRect()->addAxis(QCPAxis::atRight);
    // SetLines hid the two standard axes, so the one handed out is shown again.
    axis->setVisible(true);
    axis->setLabel(!fScaledTogether ? unit
                   : fNormalised
                       ? QString("normalised (0 = lowest, 1 = highest in view)")
                       : QString("normalised: more than %1 units shown").arg(kMostValueAxes));
    fAxes[key] = axis;
    return axis;
}

double TrendChart::From() const {
    return fPlot->xAxis->range().lower;
}

double TrendChart::To() const {
    return fPlot->xAxis->range().upper;
}

void TrendChart::SetRange(double from, double to) {
    // setRange emits rangeChanged at once, and UserRangeChanged returns early while this flag is
    // set, so following is kept.
    fSettingRange = true;
    fPlot->xAxis->setRange(from, to);
    fSettingRange = false;
}

double TrendChart::LatestTime() const {
    // 0 means there is no data; RefreshNow tests for it.
    double latest = 0;
    for (const Line& line : fLines) {
        latest = std::max(latest, line.Series->LastTime());
    }
    return latest;
}

double TrendChart::EarliestTime() const {
    // 0 stands for none found yet, so it is replaced by the first reading time of any series.
    double earliest = 0;
    for (const Line& line : fLines) {
        const std::optional<double> first = line.Series->FirstReadingTime();
        if (first && (earliest == 0 || *first < earliest)) {
            earliest = *first;
        }
    }
    return earliest;
}

// The read-out under a still pointer follows what the view shows now. A chart nobody sees
// (another tab is shown) is brought up to date when it is shown again.
void TrendChart::Refresh() {
    // A hidden chart only notes the request; showEvent calls RefreshNow when it is shown.
    if (!isVisible()) {
        fRefreshWhenShown = true;
        return;
    }
    // A burst of readings makes one redraw, in the next pass of the event loop, or once the
    // last redraw is old enough.
    if (!fRefreshTimer->isActive()) {
        // Last redraw 200 ms ago: the timer fires in 300 ms; never redrawn, or redrawn 600 ms ago:
        // 0 ms, on the next pass of the event loop.
        const qint64 since = fRedrawn.isValid() ? fRedrawn.elapsed() : kRedrawEveryMs;
        fRefreshTimer->start(static_cast<int>(std::max<qint64>(0, kRedrawEveryMs - since)));
    }
}

void TrendChart::RefreshNow() {
    // Stopped because SetFollowing and showEvent call this directly, and a pending timeout would
    // redraw a second time.
    fRefreshTimer->stop();
    fRedrawn.start();
    if (fFollowing && LatestTime() > 0) {
        // The span now in view is kept, at least 1 s: a view of 100 to 160 with the latest reading
        // at 200 becomes 140 to 200.
        fSpanSeconds = std::max(1.0, To() - From());
        SetRange(LatestTime() - fSpanSeconds, LatestTime());
    }
    Redraw();
    if (fReadOut->isVisible()) {
        // The data under a still pointer has moved, so the read-out is rebuilt at the pointer's
        // current position.
        ShowCursor(fPlot->mapFromGlobal(QCursor::pos()).x());
    }
}

void TrendChart::SetFollowing(bool on) {
    // followingChanged is emitted only on a real change.
    if (on == fFollowing) {
        return;
    }
    fFollowing = on;
    emit followingChanged(on);
    if (on) {
        // Catches up with the newest data at once instead of waiting for the next Refresh.
        RefreshNow();
    }
}

void TrendChart::SetNormalised(bool on) {
    fNormalised = on;
    // Rebuilds every graph and axis from a copy of the current lines, now that the scaling mode
    // differs.
    SetLines(fLines);
}

void TrendChart::FitAll() {
    // Manual value ranges are dropped even when the time range stays as it is.
    fManualAxes.clear();
    const double earliest = EarliestTime();
    const double latest = LatestTime();
    // Fewer than two distinct reading times leave the view unchanged.
    if (latest > earliest) {
        SetFollowing(false);
        SetRange(earliest, latest);
        Redraw();
    }
}

void TrendChart::ResetView() {
    HideCursor();
    ClearCursors();
    fManualAxes.clear();
    fSpanSeconds = kDefaultSpanSeconds;
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
    SetRange(now - fSpanSeconds, now);
    // Forcing the flag off makes SetFollowing take its change path, so followingChanged is emitted
    // and RefreshNow moves the view onto the newest readings.
    fFollowing = false;
    SetFollowing(true);
    Redraw();
}

void TrendChart::UserRangeChanged() {
    if (fSettingRange) {
        return;
    }
    // Any drag or zoom by the user stops following.
    SetFollowing(false);
    Redraw();
}

void TrendChart::Redraw() {
    // One column per pixel of the axis rect, at least 1.
    const int columns = std::max(1, fPlot->axisRect()->width());
    // A time label is about a hundred pixels wide: no more ticks than fit side by side.
    fPlot->xAxis->ticker()->setTickCount(std::clamp(columns / kPixelsPerTimeTick, 2, 6));
    const double from = From();
    const double to = To();
    for (std::size_t i = 0; i < fLines.size(); ++i) {
        const std::vector<TrendSeries::Point>& points =
            fColumns[i].Points(*fLines[i].Series, from, to, columns);
        double lowest = 0;
        double highest = 1;
        // Rescaled only when the lines share one scale and the series varies in view: in a range
        // of 10 to 30, a value of 25 shows as 0.75. Otherwise shown returns the value unchanged.
        const bool scaled = fScaledTogether && fLines[i].Series->Range(from, to, lowest, highest) &&
                            highest > lowest;
        const auto shown = [scaled, lowest, highest](double value) {
            return scaled ? (value - lowest) / (highest - lowest) : value;
        };
        // A line that fills its columns is drawn as their band, without antialiasing: several
        // times faster, and at a point pair per pixel column it looks the same.
        const bool dense = points.size() >= static_cast<std::size_t>(columns);
        fGraphs[i]->setAntialiased(!dense);
        std::vector<TrendColumns::Extent> band;
        QVector<double> keys;
        QVector<double> values;
        if (dense) {
            // keys and values stay empty here, so the graph's line data is cleared and only the
            // band is drawn.
            band = fColumns[i].Extents();
            for (TrendColumns::Extent& extent : band) {
                extent.Lowest = shown(extent.Lowest);
                extent.Highest = shown(extent.Highest);
            }
        } else {
            for (const TrendSeries::Point& point : points) {
                keys.push_back(point.Time);
                values.push_back(shown(point.Value));
            }
        }
        // An empty band puts the graph back into line form.
        fGraphs[i]->SetBand(std::move(band));
        // A few readings show as dots too: a single one would otherwise not show at all.
        fGraphs[i]->setScatterStyle(points.size() < kDotsBelow
                                        ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                        : QCPScatterStyle());
        // The last argument states that the keys are sorted, so they are not sorted again.
        fGraphs[i]->setData(keys, values, true);
    }
    // After all graphs are updated, because the axis ranges are taken from their data or band.
    ScaleValueAxes();
    fPlot->replot(QCustomPlot::rpQueuedReplot);
    emit measurementsChanged();
}

void TrendChart::ScaleValueAxes() {
    for (auto& [unit, axis] : fAxes) {
        if (fManualAxes.contains(axis)) {
            continue;
        }
        if (fScaledTogether) {
            // 0 to 1 with 5% of room at either end.
            axis->setRange(-0.05, 1.05);
            continue;
        }
        bool found = false;
        QCPRange range;
        for (QCPGraph* graph : fGraphs) {
            if (graph->valueAxis() == axis) {
                bool ok = false;
                // Limited to the time in view; in band form TrendBandGraph returns the band's
                // range.
                const QCPRange own = graph->getValueRange(ok, QCP::sdBoth, fPlot->xAxis->range());
                if (ok) {
                    range = found ? QCPRange(std::min(range.lower, own.lower),
                                             std::max(range.upper, own.upper))
                                  : own;
                    found = true;
                }
            }
        }
        if (found) {
            // 5% of the span at each end, at least 1e-9 so that a flat line still gets a range: 10
            // to 20 becomes 9.5 to 20.5.
            const double margin = std::max(1e-9, (range.upper - range.lower) * 0.05);
            axis->setRange(range.lower - margin, range.upper + margin);
            ShowDigitsTheTicksNeed(axis);
        }
    }
}

// Enough significant digits that neighbouring tick labels differ: those before the point of
// the largest value in view and those after it that the tick step needs. A totaliser of
// 12346.9 that moves by a thousandth would otherwise read "12346.9" at every tick.
void TrendChart::ShowDigitsTheTicksNeed(QCPAxis* axis) {
    constexpr int kTicks = 5;
    const QCPRange range = axis->range();
    const double magnitude = std::max(std::abs(range.lower), std::abs(range.upper));
    const double step = range.size() / kTicks;
    // The negated tests also reject NaN; a zero magnitude or an empty range leaves the precision
    // as it is.
    if (!(magnitude > 0) || !(step > 0)) {
        return;
    }
    // Range 12346.9 to 12347.0: whole = 5 and step = 0.02, so fraction = ceil(1.7) + 1 = 3, giving
    // 8 significant digits.
    const int whole = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
    const int fraction = static_cast<int>(std::ceil(-std::log10(step))) + 1;
    axis->setNumberPrecision(std::clamp(whole + fraction, kMinimumDigits, kMaximumDigits));
}

namespace {

// Of the samples `pick` finds in each line, the time of the one nearest to `time`.
template <typename Pick>
std::optional<double> NearestTime(const std::vector<TrendChart::Line>& lines, double time,
                                  Pick pick) {
    std::optional<double> at;
    for (const TrendChart::Line& line : lines) {
        // pick returns an index, and anything at or past Size() means this line has none.
        const std::size_t index = pick(*line.Series);
        if (index < line.Series->Size() &&
            (!at || std::abs(line.Series->TimeAt(index) - time) < std::abs(*at - time))) {
            at = line.Series->TimeAt(index);
        }
    }
    return at;
}

} // namespace

std::optional<double> TrendChart::NearestSampleTime(double time, double tolerance) const {
    return NearestTime(fLines, time, [time, tolerance](const TrendSeries& series) {
        return series.SampleNear(time, tolerance);
    });
}

QString TrendChart::CursorText(double time, double tolerance) const {
    const std::optional<double> at = NearestSampleTime(time, tolerance);
    // Away from any sample, the summarised stretch under the pointer is shown instead.
    if (!at) {
        return StretchText(time, tolerance);
    }
    QStringList rows = {"<b>" + TimeText(*at) + "</b>"};
    for (const Line& line : fLines) {
        // Each line is looked up again at the chosen time with the same tolerance, and a line with
        // no sample there is left out.
        const std::size_t index = line.Series->SampleNear(*at, tolerance);
        if (index >= line.Series->Size()) {
            continue;
        }
        // Name and unit are HTML-escaped because the read-out is rich text.
        rows << QString("<span style=\"color:%1\">&#9632;</span> %2: %3%4")
                    .arg(line.Colour.name(), line.Name.toHtmlEscaped(),
                         TrendTab::NumberText(line.Series->ValueAt(index), line.Decimals),
                         line.Unit.isEmpty() ? QString() : " " + line.Unit.toHtmlEscaped());
    }
    return rows.join("<br>");
}

bool TrendChart::SavePicture(const QString& path, QSize size, const QString& title) {
    HideCursor();
    QFont bold = font();
    bold.setBold(true);
    QCPLayoutGrid& layout = *fPlot->plotLayout();
    auto* heading = new QCPTextElement(fPlot, title, bold);
    // The new top row pushes the plot down to row 1, so the legend can go into row 2.
    layout.insertRow(0);
    layout.addElement(0, 0, heading);
    layout.addElement(2, 0, fPicturedLegend);
    // Tiny stretch factors keep the heading and legend at their minimum height and give the plot
    // the rest.
    layout.setRowStretchFactors({0.001, 1, 0.001});
    fPlot->legend->setVisible(true);
    const bool saved = fPlot->savePng(path, size.width(), size.height());
    fPlot->legend->setVisible(false);
    // take, not remove: fPicturedLegend must survive for the next picture and for the destructor,
    // while remove deletes the heading.
    layout.take(fPicturedLegend);
    layout.remove(heading);
    // Drops the rows emptied above, leaving the plot in row 0 again.
    layout.simplify();
    // Redrawn at the widget's own size after the fixed-size export.
    fPlot->replot(QCustomPlot::rpQueuedReplot);
    return saved;
}

QWidget* TrendChart::BuildLegend() {
    fLegend = new QLabel;
    fLegend->setObjectName("TrendLegend");
    fLegend->setTextFormat(Qt::RichText);
    fLegend->setWordWrap(true);
    fLegend->setContentsMargins(6, 2, 6, 2);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("TrendLegendArea");
    scroll->setWidget(fLegend);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a line spacing of 16 px: 3 × 19 + 4 = 61 px, so a fourth line of entries scrolls.
    scroll->setMaximumHeight(kLegendLines * (fontMetrics().lineSpacing() + 3) + 4);
    return scroll;
}

// Each line's colour key and whole name; an entry wraps to the next line as a whole.
void TrendChart::ShowLegend() {
    QStringList entries;
    for (const Line& line : fLines) {
        const QString name = line.Name + (line.Unit.isEmpty() ? QString() : " [" + line.Unit + "]");
        entries << QString("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                       .arg(line.Colour.name(), name.toHtmlEscaped().replace(' ', "&nbsp;"));
    }
    fLegend->setText(entries.join(" &nbsp; "));
    // fLegend sits in the scroll area's viewport, so the scroll area is two parents up; it is
    // hidden when there are no lines.
    fLegend->parentWidget()->parentWidget()->setVisible(!fLines.empty());
}

QString TrendChart::ShownReadOut() const {
    return fReadOut->isVisible() ? fReadOut->text() : QString();
}

// Two pixels either side of a lone sample still count as pointing at it.
void TrendChart::ShowCursor(int x) {
    const double time = fPlot->xAxis->pixelToCoord(x);
    // The seconds that two pixels cover: 60 s over 600 px gives 0.2 s.
    const double tolerance = std::abs(fPlot->xAxis->pixelToCoord(x + 2) - time);
    const QString text = CursorText(time, tolerance);
    // Nothing was read near the pointer.
    if (text.isEmpty()) {
        HideCursor();
        return;
    }
    // Through value 0 and value 1 at the same time, the straight line stands vertical.
    fCursorLine->point1->setCoords(time, 0);
    fCursorLine->point2->setCoords(time, 1);
    fCursorLine->setVisible(true);
    fReadOut->setText(text);
    fReadOut->adjustSize();
    const QRect plot = fPlot->axisRect()->rect();
    // 12 px right of the pointer when the box fits in the axis rect, otherwise 12 px to its left.
    const int left =
        x + 12 + fReadOut->width() <= plot.right() ? x + 12 : x - 12 - fReadOut->width();
    // Never past the left edge of the axis rect.
    fReadOut->move(std::max(plot.left(), left), plot.top() + 4);
    fReadOut->show();
    fPlot->replot(QCustomPlot::rpQueuedReplot);
}

QString TrendChart::StretchText(double time, double tolerance) const {
    QStringList rows;
    for (const Line& line : fLines) {
        const TrendSeries::Stretch* stretch = line.Series->StretchAt(time, tolerance);
        // Lines with no stretch here, or an empty one, are skipped; this also keeps Count above
        // zero for the mean.
        if (stretch == nullptr || stretch->Values.Count == 0) {
            continue;
        }
        if (rows.empty()) {
            // The heading takes its times from the first line that has a stretch.
            rows << "<b>" + TimeText(stretch->Begin) + " to " + TimeText(stretch->End) + "</b>";
        }
        const TrendSeries::Summary& values = stretch->Values;
        const double mean = values.Sum / static_cast<double>(values.Count);
        rows << QString("<span style=\"color:%1\">&#9632;</span> %2: %3 to %4, mean %5%6")
                    .arg(line.Colour.name(), line.Name.toHtmlEscaped(),
                         TrendTab::NumberText(values.Lowest, line.Decimals),
                         TrendTab::NumberText(values.Highest, line.Decimals),
                         TrendTab::NumberText(mean, line.Decimals),
                         line.Unit.isEmpty() ? QString() : " " + line.Unit.toHtmlEscaped());
    }
    return rows.join("<br>");
}

void TrendChart::HideCursor() {
    // Replots only when something was shown, so repeated Leave or hide events cost nothing.
    if (fReadOut->isVisible() || fCursorLine->visible()) {
        fReadOut->hide();
        fCursorLine->setVisible(false);
        fPlot->replot(QCustomPlot::rpQueuedReplot);
    }
}

// A cursor stands on a reading: clicked in a gap, on the nearest one either side.
void TrendChart::PlaceCursor(CursorId cursor, double time) {
    // Snaps to the nearest reading of any line; with none, the cursor stands at time itself.
    fCursors[cursor] = NearestTime(fLines, time, [time](const TrendSeries& series) {
                           return series.ReadingNear(time);
                       }).value_or(time);
    // StepCursor moves this cursor.
    fLastCursor = cursor;
    DrawCursors();
    emit measurementsChanged();
}

void TrendChart::ClearCursors() {
    fCursors = {};
    DrawCursors();
    emit measurementsChanged();
}

void TrendChart::DrawCursors() {
    for (const CursorId id : {CursorA, CursorB}) {
        const std::optional<double> time = fCursors[id];
        fCursorItems[id]->setVisible(time.has_value());
        fCursorLabels[id]->setVisible(time.has_value());
        if (time) {
            fCursorItems[id]->point1->setCoords(*time, 0);
            fCursorItems[id]->point2->setCoords(*time, 1);
            // Y 0 in axis-rect ratio is the top of the plot.
            fCursorLabels[id]->position->setCoords(*time, 0);
        }
    }
    fPlot->replot(QCustomPlot::rpQueuedReplot);
}

// The next or previous reading of any line, from where the cursor stands (or the middle).
void TrendChart::StepCursor(int direction) {
    // Starts from the cursor moved last, or from the middle of the view when that cursor is not
    // placed.
    const double from = fCursors[fLastCursor].value_or((From() + To()) / 2);
    std::optional<double> best;
    for (const Line& line : fLines) {
        const TrendSeries& series = *line.Series;
        std::size_t i = series.IndexAt(from);
        if (direction > 0) {
            // A result of Size() starts a forward step at index 0.
            i = i == series.Size() ? 0 : i + 1;
        } else if (i < series.Size() && series.TimeAt(i) >= from) {
            // Steps back only from a sample at or after the start; stepping back from index 0
            // gives Size(), meaning none.
            i = i == 0 ? series.Size() : i - 1;
        }
        // NaN values are skipped in the same direction; leaving either end gives Size().
        while (i < series.Size() && std::isnan(series.ValueAt(i))) {
            i = direction > 0 ? i + 1 : (i == 0 ? series.Size() : i - 1);
        }
        if (i < series.Size() &&
            (!best || std::abs(series.TimeAt(i) - from) < std::abs(*best - from))) {
            best = series.TimeAt(i);
        }
    }
    if (best) {
        PlaceCursor(fLastCursor, *best);
    }
}

double TrendChart::PointerTime() const {
    const QPoint pointer = fPlot->mapFromGlobal(QCursor::pos());
    // With the pointer outside the axis rect, the A and B keys place the cursor in the middle of
    // the view.
    return fPlot->axisRect()->rect().contains(pointer) ? fPlot->xAxis->pixelToCoord(pointer.x())
                                                       : (From() + To()) / 2;
}

// A click that did not drag places cursor A; with Shift, cursor B.
void TrendChart::MouseReleased(QMouseEvent* event) {
    // Ignores other buttons, drags beyond the slack, and releases outside the axis rect.
    if (event->button() != Qt::LeftButton ||
        (event->pos() - fPressedAt).manhattanLength() > kClickSlack ||
        !fPlot->axisRect()->rect().contains(event->pos())) {
        return;
    }
    PlaceCursor(event->modifiers().testFlag(Qt::ShiftModifier) ? CursorB : CursorA,
                fPlot->xAxis->pixelToCoord(event->pos().x()));
}

// The wheel over a value axis zooms it about the pointer, with Shift pans it; from then on
// the axis keeps the user's range until Fit all.
bool TrendChart::ZoomValueAxis(QWheelEvent* event) {
    const QPointF at = event->position();
    for (auto& [unit, axis] : fAxes) {
        // A negative result means the pointer is not over this axis.
        if (axis->selectTest(at, false) < 0) {
            continue;
        }
        // One notch of 120 units counts as one step.
        const double steps = event->angleDelta().y() / 120.0;
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            axis->moveRange(axis->range().size() * kPanShare * steps);
        } else {
            // One notch up shrinks the range to 1/1.5 of its size about the value under the
            // pointer.
            axis->scaleRange(std::pow(kZoomFactor, -steps), axis->pixelToCoord(at.y()));
        }
        fManualAxes.insert(axis);
        ShowDigitsTheTicksNeed(axis);
        fPlot->replot(QCustomPlot::rpQueuedReplot);
        // Consumed, so the plot does not also zoom the time axis.
        return true;
    }
    return false;
}

void TrendChart::AutoScaleValueAxes() {
    fManualAxes.clear();
    Redraw();
}

bool TrendChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == fPlot && event->type() == QEvent::Leave) {
        HideCursor();
    }
    // Only wheels over a value axis are taken; anything else reaches the plot's own time zoom.
    if (watched == fPlot && event->type() == QEvent::Wheel &&
        ZoomValueAxis(static_cast<QWheelEvent*>(event))) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TrendChart::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (fRefreshWhenShown) {
        fRefreshWhenShown = false;
        RefreshNow();
    }
}

void TrendChart::hideEvent(QHideEvent* event) {
    // The read-out is hidden so it is not seen again when the chart is next shown.
    HideCursor();
    QWidget::hideEvent(event);
}

void TrendChart::keyPressEvent(QKeyEvent* event) {
    const double span = To() - From();
    const double middle = (From() + To()) / 2;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Shift with an arrow steps the last-moved cursor instead of panning.
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            StepCursor(event->key() == Qt::Key_Left ? -1 : 1);
            break;
        }
        const double step = span * kPanShare * (event->key() == Qt::Key_Left ? -1 : 1);
        SetFollowing(false);
        SetRange(From() + step, To() + step);
        Redraw();
        break;
    }
    case Qt::Key_Plus:
    case Qt::Key_Minus: {
        // A 120 s span becomes 80 s on +, or 180 s on -, about the middle.
        const double half =
            span / 2 * (event->key() == Qt::Key_Plus ? 1 / kZoomFactor : kZoomFactor);
        SetFollowing(false);
        SetRange(middle - half, middle + half);
        Redraw();
        break;
    }
    case Qt::Key_Home:
        FitAll();
        break;
    case Qt::Key_A:
    case Qt::Key_B:
        PlaceCursor(event->key() == Qt::Key_A ? CursorA : CursorB, PointerTime());
        break;
    case Qt::Key_Delete:
        ClearCursors();
        break;
    case Qt::Key_End:
        SetFollowing(true);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace kalvo
