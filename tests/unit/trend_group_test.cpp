#include "trend/trend_group.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace kalvo {
namespace {

bool Same(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameHistory(const TrendSeries& shared, const TrendSeries& own) {
    ASSERT_EQ(shared.Size(), own.Size());
    for (std::size_t k = 0; k < own.Size(); ++k) {
        ASSERT_TRUE(Same(shared.TimeAt(k), own.TimeAt(k)) &&
                    Same(shared.ValueAt(k), own.ValueAt(k)))
            << k;
    }
    ASSERT_EQ(shared.Older().size(), own.Older().size());
    for (std::size_t k = 0; k < own.Older().size(); ++k) {
        const TrendSeries::Stretch& a = shared.Older()[k];
        const TrendSeries::Stretch& b = own.Older()[k];
        EXPECT_TRUE(Same(a.Begin, b.Begin) && Same(a.End, b.End) && a.Readings == b.Readings &&
                    Same(a.Values.Lowest, b.Values.Lowest) &&
                    Same(a.Values.Highest, b.Values.Highest) && Same(a.Values.Sum, b.Values.Sum) &&
                    a.Values.Count == b.Values.Count && a.Values.Gap == b.Values.Gap)
            << k;
    }
    const TrendSeries::Statistics a = shared.Over(-INFINITY, INFINITY);
    const TrendSeries::Statistics b = own.Over(-INFINITY, INFINITY);
    EXPECT_EQ(a.Count, b.Count);
    EXPECT_TRUE(Same(a.Mean, b.Mean));
}

// A history whose times its group keeps is the history kept on its own, whatever happens:
// one joins late (gaps before it came), the group runs past its capacity, is given less, and
// takes readings again. Its oldest readings are summarised from the times before they go.
TEST(TrendGroup, AHistoryOfTheGroupIsTheHistoryKeptAlone) {
    TrendGroup group;
    group.SetCapacity(1000);
    TrendSeries alone[2];
    for (TrendSeries& series : alone) {
        series.SetCapacity(1000);
    }
    group.Add(7);
    auto read = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const double time = 1.8e9 + 0.2 * i;
            auto value = [i](int key) { return i % 331 == 0 ? NAN : std::sin(i / 40.0) + key; };
            group.Append(time, value);
            alone[0].Append(time, value(7));
            if (group.Find(9) != nullptr) {
                alone[1].Append(time, value(9));
            }
        }
    };
    read(0, 700);
    group.Add(9);
    for (std::size_t k = 0; k < alone[0].Size(); ++k) {
        alone[1].Append(alone[0].TimeAt(k), NAN);
    }
    read(700, 9000);
    group.SetCapacity(500);
    for (TrendSeries& series : alone) {
        series.SetCapacity(500);
    }
    read(9000, 9100);
    EXPECT_EQ(group.Size(), group.Find(7)->Size());
    ExpectSameHistory(*group.Find(7), alone[0]);
    ExpectSameHistory(*group.Find(9), alone[1]);
}

// Every quantity ticked, the two blocks' histories run far past their share: together they
// hold no more than the budget, the times kept once per block, so each keeps nearly twice the
// readings whole that it would keep with times of its own.
TEST(TrendGroup, TheBlocksTogetherStayWithinTheBudget) {
    constexpr std::size_t kBudget = 64u * 1024 * 1024;
    constexpr std::size_t kLinesPerBlock = 61;
    const std::size_t capacity = TrendSeries::CapacityFor(kBudget, 2 * kLinesPerBlock, 2);
    EXPECT_GE(capacity, TrendSeries::CapacityFor(kBudget / (2 * kLinesPerBlock)) * 17 / 10);
    TrendGroup groups[2];
    std::size_t bytes = 0;
    for (TrendGroup& group : groups) {
        group.SetCapacity(capacity);
        for (int key = 0; key < static_cast<int>(kLinesPerBlock); ++key) {
            group.Add(key);
        }
        const std::size_t count = capacity * 3 + (&group - groups) * 997;
        for (std::size_t i = 0; i < count; ++i) {
            group.Append(static_cast<double>(i), [i](int key) { return static_cast<double>(i % 50) + key; });
        }
        for (const auto& [key, history] : group.Histories()) {
            EXPECT_GE(history.Size(), capacity);
            EXPECT_EQ(history.FirstTime(), 0.0);
            EXPECT_EQ(history.LastTime(), static_cast<double>(count - 1));
        }
        bytes += group.Bytes();
    }
    EXPECT_LE(bytes, kBudget);
}

} // namespace
} // namespace kalvo
