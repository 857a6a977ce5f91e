#include "trend/trend_series.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kalvo {
namespace {

// Every quantity ticked and each history run far past its share: together they still hold no
// more than the budget, each keeps at least its capacity of the newest readings, and the older
// ones stay summarised back to the first.
TEST(TrendSeries, AllHistoriesTogetherStayWithinTheBudget) {
    constexpr std::size_t kBudget = 256u * 1024 * 1024;
    constexpr std::size_t kLines = 122;
    const std::size_t capacity = TrendSeries::CapacityFor(kBudget / kLines);
    ASSERT_GT(capacity, 100'000u);
    std::vector<TrendSeries> lines(kLines);
    std::size_t bytes = 0;
    for (std::size_t line = 0; line < kLines; ++line) {
        TrendSeries& series = lines[line];
        series.SetCapacity(capacity);
        const std::size_t count = capacity * (1 + line % 4) + capacity / 2 + line * 997;
        for (std::size_t i = 0; i < count; ++i) {
            series.Append(static_cast<double>(i), i % 50 == 0 ? NAN : std::sin(i * 0.01));
        }
        EXPECT_GE(series.Size(), capacity);
        EXPECT_EQ(series.LastTime(), static_cast<double>(count - 1));
        EXPECT_EQ(series.FirstTime(), 0.0);
        bytes += series.Bytes();
    }
    EXPECT_LE(bytes, kBudget);
}

// The smallest and largest value the history's summaries give, against every sample kept.
void ExpectRangeOfEverySample(const TrendSeries& series) {
    double lowest = 0;
    double highest = 0;
    ASSERT_TRUE(series.Range(series.TimeAt(0), series.LastTime(), lowest, highest));
    double expectedLow = INFINITY;
    double expectedHigh = -INFINITY;
    for (std::size_t k = 0; k < series.Size(); ++k) {
        expectedLow = std::min(expectedLow, series.ValueAt(k));
        expectedHigh = std::max(expectedHigh, series.ValueAt(k));
    }
    EXPECT_EQ(lowest, expectedLow);
    EXPECT_EQ(highest, expectedHigh);
}

// A smaller capacity takes effect at once: the newest readings stay, summarised rightly, the
// older ones are summarised, and the memory goes back.
TEST(TrendSeries, ALowerCapacityDropsTheOldestAndGivesTheMemoryBack) {
    TrendSeries series;
    const int count = 10'000;
    for (int i = 0; i < count; ++i) {
        series.Append(i, i == 9'500 ? -7.0 : std::cos(i / 30.0));
    }
    const std::size_t before = series.Bytes();
    const auto trims = series.Trims();
    series.SetCapacity(1000);
    ASSERT_GE(series.Size(), 1000u);
    ASSERT_LE(series.Size(), 1000u + 31);
    EXPECT_EQ(series.TimeAt(0), static_cast<double>(count - series.Size()));
    EXPECT_EQ(series.FirstTime(), 0.0);
    EXPECT_NE(series.Trims(), trims);
    EXPECT_LE(series.Bytes(), before / 4);
    ExpectRangeOfEverySample(series);
    for (int i = count; i < count + 5'000; ++i) {
        series.Append(i, std::cos(i / 30.0));
    }
    EXPECT_LE(series.Size(), 1000u + 32);
    ExpectRangeOfEverySample(series);
}

// A view's edge inside a stretch of the summarised history moves to that stretch's edge.
double Widened(const TrendSeries& series, double time, bool from) {
    for (const TrendSeries::Stretch& stretch : series.Older()) {
        if (stretch.Begin < time && time < stretch.End) {
            return from ? stretch.Begin : stretch.End;
        }
    }
    return time;
}

// Beyond its capacity the history is summarised, not dropped: over any view it gives the
// lowest, highest and mean value and the count of the whole history kept, the view taken to
// the edges of the stretches it cuts. Halves and small whole numbers: every sum is exact.
TEST(TrendSeries, TheSummarisedHistoryGivesTheWholeHistorysStatistics) {
    TrendSeries whole;
    whole.SetCapacity(1'000'000);
    TrendSeries kept;
    kept.SetCapacity(1000);
    const int count = 200'000;
    for (int i = 0; i < count; ++i) {
        const bool gap = i % 997 == 0 || (i > 50'000 && i < 50'300);
        const double value = gap ? NAN : (i * 7919 % 1001) * 0.5 - 200;
        whole.Append(i, value);
        kept.Append(i, value);
    }
    const std::vector<TrendSeries::Stretch>& older = kept.Older();
    ASSERT_GE(older.size(), 32u);
    ASSERT_LE(older.size(), 64u);
    ASSERT_LE(kept.Size(), 1100u);
    const double first = kept.TimeAt(0);
    struct View {
        double From;
        double To;
    };
    const View views[] = {
        {older[0].Begin, older[5].End},              // stretches whole
        {older[3].Begin, first - 1},                 // up to the samples kept
        {older[10].Begin + 17.5, older[20].End - 3}, // cutting two stretches
        {older[2].Begin + 1, older[2].End - 1},      // within one
        {50'100, 50'200},                            // within a gap
        {older[20].Begin, first + 500.5},            // into the samples kept
        {first + 10, first + 900},                   // samples kept only
        {first - 0.5, first - 0.25},                 // between the two: nothing
        {-100, count + 100.0},                       // all
    };
    for (const View& view : views) {
        SCOPED_TRACE(testing::Message() << view.From << " to " << view.To);
        const TrendSeries::Statistics expected =
            whole.Over(Widened(kept, view.From, true), Widened(kept, view.To, false));
        const TrendSeries::Statistics got = kept.Over(view.From, view.To);
        EXPECT_EQ(got.Count, expected.Count);
        EXPECT_EQ(got.Lowest, expected.Lowest);
        EXPECT_EQ(got.Highest, expected.Highest);
        EXPECT_EQ(got.Mean, expected.Mean);
    }
}

} // namespace
} // namespace kalvo
