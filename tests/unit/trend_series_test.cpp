#include "trend/trend_series.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace kalvo {
namespace {

// Every quantity ticked and each history run far past its share: together they still hold no
// more than the budget, and each keeps at least its capacity of the newest readings.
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
        const std::size_t count = capacity + capacity / 2 + line * 997;
        for (std::size_t i = 0; i < count; ++i) {
            series.Append(static_cast<double>(i), i % 50 == 0 ? NAN : std::sin(i * 0.01));
        }
        EXPECT_GE(series.Size(), capacity);
        EXPECT_EQ(series.LastTime(), static_cast<double>(count - 1));
        bytes += series.Bytes();
    }
    EXPECT_LE(bytes, kBudget);
}

// The smallest and largest value the history's summaries give, against every sample.
void ExpectRangeOfEverySample(const TrendSeries& series) {
    double lowest = 0;
    double highest = 0;
    ASSERT_TRUE(series.Range(series.FirstTime(), series.LastTime(), lowest, highest));
    double expectedLow = INFINITY;
    double expectedHigh = -INFINITY;
    for (std::size_t k = 0; k < series.Size(); ++k) {
        expectedLow = std::min(expectedLow, series.ValueAt(k));
        expectedHigh = std::max(expectedHigh, series.ValueAt(k));
    }
    EXPECT_EQ(lowest, expectedLow);
    EXPECT_EQ(highest, expectedHigh);
}

// A smaller capacity takes effect at once: the newest readings stay, summarised rightly, and
// the memory goes back.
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
    EXPECT_EQ(series.FirstTime(), static_cast<double>(count - series.Size()));
    EXPECT_NE(series.Trims(), trims);
    EXPECT_LE(series.Bytes(), before / 4);
    ExpectRangeOfEverySample(series);
    for (int i = count; i < count + 5'000; ++i) {
        series.Append(i, std::cos(i / 30.0));
    }
    EXPECT_LE(series.Size(), 1000u + 32);
    ExpectRangeOfEverySample(series);
}

} // namespace
} // namespace kalvo
