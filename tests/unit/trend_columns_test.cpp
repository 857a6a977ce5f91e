#include "trend/trend_columns.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace kalvo {
namespace {

bool SamePoints(const std::vector<TrendSeries::Point>& a,
                const std::vector<TrendSeries::Point>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
}

// Whatever the view and the history did in between, the kept columns give the points a fresh
// reduction gives: readings with gaps, a view that follows, zooms and looks back, the oldest
// samples dropped beyond the capacity, and a clear.
TEST(TrendColumns, KeptColumnsGiveWhatAFreshReductionGives) {
    std::mt19937 random(7);
    TrendSeries series;
    series.SetCapacity(1000);
    TrendColumns kept;
    double time = 1.8e9;
    double span = 60;
    for (int step = 0; step < 4000; ++step) {
        const int readings = static_cast<int>(random() % 4);
        for (int i = 0; i < readings; ++i) {
            time += 0.2;
            series.Append(time, random() % 50 == 0 ? NAN : 230 + std::sin(time) + random() % 3);
        }
        if (step % 97 == 0) {
            span = 5.0 + random() % 300;
        }
        if (step == 2500) {
            series.Clear();
        }
        // Now and then a look back by part of the view, and on the next step the newest again.
        const double to = step % 7 == 3 ? time - span * (random() % 100) / 100 : time;
        const int columns = step % 500 == 0 ? 300 : 1200;
        TrendColumns fresh;
        ASSERT_TRUE(SamePoints(kept.Points(series, to - span, to, columns),
                               fresh.Points(series, to - span, to, columns)))
            << "step " << step;
    }
}

// A day at 200 ms followed at 1 200 columns: the first view reduces every column, a new
// reading only the newest ones.
TEST(TrendColumns, ANewReadingReducesOnlyTheNewestColumns) {
    TrendSeries series;
    double time = 1.8e9;
    for (int i = 0; i < 432'000; ++i) {
        series.Append(time += 0.2, std::sin(i / 1000.0));
    }
    TrendColumns columns;
    const double span = series.LastTime() - series.FirstTime();
    columns.Points(series, time - span, time, 1200);
    EXPECT_GE(columns.Reduced(), 1200U);
    for (int reading = 0; reading < 100; ++reading) {
        series.Append(time += 0.2, 0.5);
        columns.Points(series, time - span, time, 1200);
        EXPECT_LE(columns.Reduced(), 2U);
    }
    columns.Points(series, time - span, time, 1200);
    EXPECT_EQ(columns.Reduced(), 0U);
}

// The band of a view holds, per column, the lowest and highest sample of the column, and a
// gap where one lies: what the drawn envelope covers is every sample and nothing more.
TEST(TrendColumns, TheBandSpansEachColumnsSamples) {
    TrendSeries series;
    // Samples never on a column's edge, and a view on column edges.
    const double start = 1.8e9 + 0.1;
    for (int i = 0; i < 10000; ++i) {
        series.Append(start + 0.2 * i, i == 5000 ? NAN : 230 + std::sin(i / 3.0) * (i % 7));
    }
    TrendColumns columns;
    const double from = 1.8e9 + 102;
    const double to = from + 1800;
    columns.Points(series, from, to, 300);
    const std::vector<TrendColumns::Extent>& band = columns.Extents();
    const double width = (to - from) / 300;
    int gaps = 0;
    for (const TrendColumns::Extent& extent : band) {
        if (std::isnan(extent.Lowest)) {
            ++gaps;
            continue;
        }
        const double cell = std::floor(extent.Time / width) * width;
        TrendSeries::Statistics samples = series.Over(cell, cell + width - 0.05);
        if (extent.Time < from || extent.Time >= to + width) {
            samples = series.Over(extent.Time, extent.Time);
        }
        ASSERT_GT(samples.Count, 0U) << extent.Time;
        EXPECT_EQ(extent.Lowest, samples.Lowest) << extent.Time;
        EXPECT_EQ(extent.Highest, samples.Highest) << extent.Time;
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_GE(band.size(), 300U);
}

// Beyond its capacity the history is drawn from its summarised stretches: each column spans
// the lowest and highest reading of the stretches that start in it, as the whole history has
// them, and breaks where a read failed.
TEST(TrendColumns, TheSummarisedHistoryIsDrawnFromItsStretches) {
    TrendSeries whole;
    whole.SetCapacity(1'000'000);
    TrendSeries kept;
    kept.SetCapacity(1000);
    for (int i = 0; i < 100'000; ++i) {
        const double value = i == 40'000 ? NAN : std::sin(i / 500.0) * 100 + i % 13;
        whole.Append(i, value);
        kept.Append(i, value);
    }
    const double first = kept.TimeAt(0);
    auto startOf = [&kept, first](double time) {
        for (const TrendSeries::Stretch& stretch : kept.Older()) {
            if (stretch.Begin >= time) {
                return stretch.Begin;
            }
        }
        return first;
    };
    const double width = 5000;
    TrendColumns columns;
    columns.Points(kept, 0, 100'000, 20);
    int gaps = 0;
    int olderColumns = 0;
    for (const TrendColumns::Extent& extent : columns.Extents()) {
        if (std::isnan(extent.Lowest)) {
            ++gaps;
            continue;
        }
        if (extent.Time >= first) {
            break;
        }
        const double cell = std::floor(extent.Time / width) * width;
        const TrendSeries::Statistics expected =
            whole.Over(startOf(cell), startOf(cell + width) - 0.5);
        EXPECT_EQ(extent.Lowest, expected.Lowest) << extent.Time;
        EXPECT_EQ(extent.Highest, expected.Highest) << extent.Time;
        ++olderColumns;
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_GE(olderColumns, 19);
}

} // namespace
} // namespace kalvo
