/*
 * Reduces a series' samples to at most four points per pixel column of a view and keeps those
 * columns between calls so that a moving view reduces only the columns whose samples changed.
 * Points chooses the cell range, FirstSampleFrom maps cells to sample indices, Update drops, keeps
 * or reduces columns, and Reduce and ReduceCell build each column through FromSummary. The older,
 * summarised stretches are rebuilt into their own columns on every call. Extents re-reads the
 * columns and the edge positions stored by the last Points call, so it must come after it.
 */
#include "trend/trend_columns.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalvo {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Cells beyond this are one cell: only a zoom far past any sensible one gets there.
constexpr double kCellLimit = 1e18;

} // namespace

const std::vector<TrendColumns::Point>& TrendColumns::Points(const TrendSeries& series, double from,
                                                             double to, int columns) {
    fPoints.clear();
    fReduced = 0;
    // An empty series, no columns or an empty or reversed range give no points; clearing fSeries
    // makes Extents return nothing and forces the next call to start afresh.
    if (series.Size() == 0 || columns <= 0 || !(to > from)) {
        fColumns.clear();
        fSeries = nullptr;
        return fPoints;
    }
    // A changed width moves every cell boundary, and changed trims shift the sample indices the
    // columns hold, so either makes the kept columns unusable.
    const double width = (to - from) / columns;
    if (fSeries != &series || fWidth != width || fTrims != series.Trims()) {
        fColumns.clear();
    }
    fSeries = &series;
    fWidth = width;
    fTrims = series.Trims();
    // For from 100, to 200 and 50 columns the width is 2 and the cells run from 50 to 100; begin
    // is the first sample in cell 50 and end the first in cell 101 or later.
    const std::int64_t first = CellOf(from);
    const std::int64_t last = CellOf(to);
    const std::size_t begin = FirstSampleFrom(first, 0, series.Size());
    const std::size_t end = FirstSampleFrom(last + 1, begin, series.Size());
    Update(first, last, begin, end);
    fBefore = begin;
    fAfter = end;
    fOlderColumns.clear();
    // The older stretches lie before the first sample, so they only reach the view when it starts
    // at that sample; otherwise the sample before begin leads the line in.
    if (begin == 0) {
        ReduceOlder(from, to);
    }
    for (const Column& column : fOlderColumns) {
        fPoints.insert(fPoints.end(), column.Points.begin(),
                       column.Points.begin() + static_cast<std::ptrdiff_t>(column.Count));
    }
    if (begin > 0) {
        fPoints.push_back({series.TimeAt(begin - 1), series.ValueAt(begin - 1)});
    }
    for (const Column& column : fColumns) {
        fPoints.insert(fPoints.end(), column.Points.begin(),
                       column.Points.begin() + static_cast<std::ptrdiff_t>(column.Count));
    }
    if (end < series.Size()) {
        fPoints.push_back({series.TimeAt(end), series.ValueAt(end)});
    }
    return fPoints;
}

const std::vector<TrendColumns::Extent>& TrendColumns::Extents() {
    fExtents.clear();
    if (fSeries == nullptr) {
        return fExtents;
    }
    // An edge sample becomes an extent whose lowest and highest are its value, NaN where it is a
    // gap.
    auto sample = [this](std::size_t k) {
        const double value = fSeries->ValueAt(k);
        fExtents.push_back({fSeries->TimeAt(k), value, value});
    };
    // Non-NaN points in a row form one extent timed at the first of them; each NaN point closes it
    // and adds a NaN extent of its own.
    auto extents = [this](const Column& column) {
        Extent extent{0, kNaN, kNaN};
        bool found = false;
        for (std::size_t k = 0; k < column.Count; ++k) {
            const Point& point = column.Points[k];
            if (std::isnan(point.Value)) {
                if (found) {
                    fExtents.push_back(extent);
                    found = false;
                }
                fExtents.push_back({point.Time, kNaN, kNaN});
                continue;
            }
            extent.Time = found ? extent.Time : point.Time;
            extent.Lowest = found ? std::min(extent.Lowest, point.Value) : point.Value;
            extent.Highest = found ? std::max(extent.Highest, point.Value) : point.Value;
            found = true;
        }
        if (found) {
            fExtents.push_back(extent);
        }
    };
    std::for_each(fOlderColumns.begin(), fOlderColumns.end(), extents);
    if (fBefore > 0) {
        sample(fBefore - 1);
    }
    std::for_each(fColumns.begin(), fColumns.end(), extents);
    if (fAfter < fSeries->Size()) {
        sample(fAfter);
    }
    return fExtents;
}

std::int64_t TrendColumns::CellOf(double time) const {
    // The clamp keeps the cast inside the int64 range for very small widths or large times.
    return static_cast<std::int64_t>(
        std::clamp(std::floor(time / fWidth), -kCellLimit, kCellLimit));
}

// Galloping from `begin`, as the next column's samples are near and so in the cache; plain
// comparisons with the cell's start, then a step either way where rounding put a sample on
// the other side of it than CellOf does.
std::size_t TrendColumns::FirstSampleFrom(std::int64_t cell, std::size_t begin,
                                          std::size_t end) const {
    const auto& times = fSeries->Times();
    const double start = static_cast<double>(cell) * fWidth;
    std::size_t low = begin;
    std::size_t step = 1;
    // The step doubles while the sample at low plus step is still before the cell's start, so the
    // search is logarithmic in the distance walked rather than in the whole series.
    while (low + step < end && times[low + step] < start) {
        low += step;
        step *= 2;
    }
    const auto first = times.begin();
    auto found = static_cast<std::size_t>(
        std::lower_bound(first + static_cast<std::ptrdiff_t>(low),
                         first + static_cast<std::ptrdiff_t>(std::min(end, low + step)), start) -
        first);
    // These loops assume times are in ascending order, and they move the result so that it agrees
    // with CellOf rather than with the multiplied start.
    while (found > begin && CellOf(times[found - 1]) >= cell) {
        --found;
    }
    while (found < end && CellOf(times[found]) < cell) {
        ++found;
    }
    return found;
}

// The kept columns are one run of samples without holes: those out of view go, those missing
// before the first are added, and the last is reduced again when samples came after it.
void TrendColumns::Update(std::int64_t first, std::int64_t last, std::size_t begin,
                          std::size_t end) {
    std::erase_if(fColumns, [first, last](const Column& column) {
        return column.Cell < first || column.Cell > last;
    });
    // With nothing kept, all samples in view are reduced; otherwise only those before the first
    // kept column and those from the last one on.
    if (fColumns.empty()) {
        Reduce(begin, end);
        return;
    }
    if (fColumns.front().Begin > begin) {
        // New columns for the earlier samples must come first, so the kept ones are moved aside
        // and appended after them.
        std::vector<Column> kept;
        kept.swap(fColumns);
        Reduce(begin, kept.front().Begin);
        fColumns.insert(fColumns.end(), kept.begin(), kept.end());
    }
    if (fColumns.back().End < end) {
        const std::size_t from = fColumns.back().Begin;
        fColumns.pop_back();
        Reduce(from, end);
    }
}

void TrendColumns::Reduce(std::size_t begin, std::size_t end) {
    // fReduced counts one per built column, which Reduced reports.
    for (std::size_t i = begin; i < end; ++fReduced) {
        const std::int64_t cell = CellOf(fSeries->TimeAt(i));
        const std::size_t next = FirstSampleFrom(cell + 1, i + 1, end);
        fColumns.push_back(ReduceCell(cell, i, next));
        i = next;
    }
}

// A gap anywhere in the column breaks the line there; within the column its extremes still
// show, the one nearer the sample before first.
TrendColumns::Column TrendColumns::ReduceCell(std::int64_t cell, std::size_t begin,
                                              std::size_t end) const {
    const TrendSeries& series = *fSeries;
    Column column{cell, begin, end, {}, 0};
    auto add = [&column](double time, double value) {
        column.Points[column.Count++] = {time, value};
    };
    // One or two samples are kept as they are, gaps included, since their extremes would be the
    // samples themselves.
    if (end - begin <= 2) {
        for (std::size_t k = begin; k < end; ++k) {
            add(series.TimeAt(k), series.ValueAt(k));
        }
        return column;
    }
    // The sample before the column decides which extreme is drawn first; with none, the lowest is.
    const double previous = begin > 0 ? series.ValueAt(begin - 1) : kNaN;
    column = FromSummary(cell, series.Span(begin, end), series.TimeAt(begin),
                         series.TimeAt(end - 1), previous);
    column.Begin = begin;
    column.End = end;
    // A trailing NaN point breaks the line after the column, so the next column does not join a
    // reading across the gap; with a leading gap point and two extremes this fills the four
    // points.
    if (std::isnan(series.ValueAt(end - 1))) {
        column.Points[column.Count++] = {series.TimeAt(end - 1), kNaN};
    }
    return column;
}

TrendColumns::Column TrendColumns::FromSummary(std::int64_t cell,
                                               const TrendSeries::Summary& summary, double begin,
                                               double end, double previous) {
    Column column{cell, 0, 0, {}, 0};
    auto add = [&column](double time, double value) {
        column.Points[column.Count++] = {time, value};
    };
    // The gap point is placed at the column's start, before the extremes.
    if (summary.Gap) {
        add(begin, kNaN);
    }
    // Lowest starts above Highest until a non-gap value is included, so a summary of gaps only
    // adds no extremes.
    if (summary.Lowest <= summary.Highest) {
        // For lowest 0, highest 10 and previous 8, 8 exceeds 2, so the highest comes first and the
        // line from 8 runs to 10 and then down to 0.
        const bool fromTop =
            !std::isnan(previous) && previous - summary.Lowest > summary.Highest - previous;
        add(begin, fromTop ? summary.Highest : summary.Lowest);
        add(end, fromTop ? summary.Lowest : summary.Highest);
    }
    return column;
}

// Stretches whose first reading falls in one cell make one column.
void TrendColumns::ReduceOlder(double from, double to) {
    const std::vector<TrendSeries::Stretch>& older = fSeries->Older();
    // This finds the first stretch ending at or after from; stepping back one adds the stretch
    // before it so that the line runs in from the left edge.
    auto stretch =
        std::lower_bound(older.begin(), older.end(), from,
                         [](const TrendSeries::Stretch& s, double time) { return s.End < time; });
    if (stretch != older.begin()) {
        --stretch;
    }
    double previous = kNaN;
    while (stretch != older.end() && stretch->Begin <= to) {
        const std::int64_t cell = CellOf(stretch->Begin);
        TrendSeries::Summary summary = stretch->Values;
        const double begin = stretch->Begin;
        double end = stretch->End;
        // Stretches whose beginnings share a cell are merged into one summary spanning from the
        // first begin to the last end.
        for (++stretch; stretch != older.end() && CellOf(stretch->Begin) == cell; ++stretch) {
            TrendSeries::Include(summary, stretch->Values);
            end = stretch->End;
        }
        fOlderColumns.push_back(FromSummary(cell, summary, begin, end, previous));
        const Column& column = fOlderColumns.back();
        // The last point of this column steers the order of the next one's extremes; a column with
        // no points passes NaN on.
        previous = column.Count > 0 ? column.Points[column.Count - 1].Value : kNaN;
    }
}

} // namespace kalvo
