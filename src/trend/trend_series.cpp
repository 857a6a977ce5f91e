#include "trend/trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kalvo {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

void TrendSeries::SetCapacity(std::size_t capacity) {
    fCapacity = std::max(capacity, kSummarySpan);
    if (fTimes.size() >= fCapacity + kSummarySpan) {
        DropOldest((fTimes.size() - fCapacity) / kSummarySpan * kSummarySpan);
    }
    const std::size_t most = fCapacity + DropFor(fCapacity);
    if (fTimes.capacity() > most) {
        // The only way to hand a vector's storage back: move into one of the right size.
        auto refit = [](auto& items, std::size_t size) {
            std::remove_reference_t<decltype(items)> fitted;
            fitted.reserve(size);
            fitted.assign(items.begin(), items.end());
            items.swap(fitted);
        };
        refit(fTimes, most);
        refit(fValues, most);
        refit(fSummaries, most / kSummarySpan + 1);
    }
}

// Whole summary blocks go, so the blocks stay aligned to the samples they summarise.
std::size_t TrendSeries::DropFor(std::size_t capacity) {
    return std::max(kSummarySpan, capacity / 64 / kSummarySpan * kSummarySpan);
}

std::size_t TrendSeries::BytesFor(std::size_t capacity) {
    const std::size_t most = capacity + DropFor(capacity);
    return most * 2 * sizeof(double) + (most / kSummarySpan + 1) * sizeof(Summary);
}

std::size_t TrendSeries::CapacityFor(std::size_t bytes) {
    std::size_t low = kSummarySpan;
    std::size_t high = std::max(low, bytes / (2 * sizeof(double)));
    while (low < high) {
        const std::size_t middle = high - (high - low) / 2;
        if (BytesFor(middle) <= bytes) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

void TrendSeries::DropOldest(std::size_t count) {
    count = std::min(count, fTimes.size());
    fTimes.erase(fTimes.begin(), fTimes.begin() + static_cast<std::ptrdiff_t>(count));
    fValues.erase(fValues.begin(), fValues.begin() + static_cast<std::ptrdiff_t>(count));
    fSummaries.erase(fSummaries.begin(),
                     fSummaries.begin() +
                         static_cast<std::ptrdiff_t>((count + kSummarySpan - 1) / kSummarySpan));
    ++fTrims;
}

void TrendSeries::MakeRoom() {
    if (fTimes.size() < fTimes.capacity()) {
        return;
    }
    const std::size_t most = fCapacity + DropFor(fCapacity);
    const std::size_t size = std::min(most, std::max<std::size_t>(1024, fTimes.size() * 2));
    fTimes.reserve(size);
    fValues.reserve(size);
    fSummaries.reserve(size / kSummarySpan + 1);
}

void TrendSeries::Append(double time, double value) {
    const std::size_t drop = DropFor(fCapacity);
    if (fTimes.size() >= fCapacity + drop) {
        DropOldest(drop);
    }
    MakeRoom();
    fTimes.push_back(time);
    fValues.push_back(value);
    const std::size_t last = fTimes.size() - 1;
    if (last % kSummarySpan == 0) {
        fSummaries.push_back({kInfinity, -kInfinity, false, 0, 0});
    }
    Summary& summary = fSummaries.back();
    Include(summary, value);
}

void TrendSeries::Include(Summary& summary, double value) {
    if (std::isnan(value)) {
        summary.Gap = true;
        return;
    }
    summary.Lowest = std::min(summary.Lowest, value);
    summary.Highest = std::max(summary.Highest, value);
    summary.Sum += value;
    ++summary.Count;
}

void TrendSeries::Clear() {
    fTimes.clear();
    fValues.clear();
    fSummaries.clear();
    ++fTrims;
}

std::size_t TrendSeries::Bytes() const {
    return fTimes.capacity() * sizeof(double) + fValues.capacity() * sizeof(double) +
           fSummaries.capacity() * sizeof(Summary);
}

std::size_t TrendSeries::LowerBound(double time) const {
    return static_cast<std::size_t>(std::lower_bound(fTimes.begin(), fTimes.end(), time) -
                                    fTimes.begin());
}

std::size_t TrendSeries::IndexAt(double time) const {
    const std::size_t upper = static_cast<std::size_t>(
        std::upper_bound(fTimes.begin(), fTimes.end(), time) - fTimes.begin());
    return upper == 0 ? fTimes.size() : upper - 1;
}

std::size_t TrendSeries::SampleNear(double time, double tolerance) const {
    const std::size_t none = fTimes.size();
    const std::size_t before = IndexAt(time);
    const std::size_t after = before == none ? 0 : before + 1;
    auto drawn = [this, none](std::size_t index) {
        return index < none && !std::isnan(fValues[index]);
    };
    if (drawn(before) && drawn(after)) {
        return time - fTimes[before] <= fTimes[after] - time ? before : after;
    }
    if (drawn(before) && time - fTimes[before] <= tolerance) {
        return before;
    }
    if (drawn(after) && fTimes[after] - time <= tolerance) {
        return after;
    }
    return none;
}

std::size_t TrendSeries::ReadingNear(double time) const {
    const std::size_t none = fTimes.size();
    std::size_t left = IndexAt(time);
    std::size_t right = left == none ? 0 : left + 1;
    while (left != none && std::isnan(fValues[left])) {
        left = left == 0 ? none : left - 1;
    }
    while (right < none && std::isnan(fValues[right])) {
        ++right;
    }
    if (left == none || right >= none) {
        return left == none ? std::min(right, none) : left;
    }
    return time - fTimes[left] <= fTimes[right] - time ? left : right;
}

TrendSeries::Summary TrendSeries::Span(std::size_t begin, std::size_t end) const {
    Summary result{kInfinity, -kInfinity, false, 0, 0};
    std::size_t i = begin;
    while (i < end) {
        if (i % kSummarySpan == 0 && i + kSummarySpan <= end) {
            const Summary& block = fSummaries[i / kSummarySpan];
            result.Lowest = std::min(result.Lowest, block.Lowest);
            result.Highest = std::max(result.Highest, block.Highest);
            result.Gap = result.Gap || block.Gap;
            result.Sum += block.Sum;
            result.Count += block.Count;
            i += kSummarySpan;
            continue;
        }
        Include(result, fValues[i]);
        ++i;
    }
    return result;
}

TrendSeries::Statistics TrendSeries::Over(double from, double to) const {
    const std::size_t begin = LowerBound(from);
    const auto end = static_cast<std::size_t>(std::upper_bound(fTimes.begin(), fTimes.end(), to) -
                                              fTimes.begin());
    if (begin >= end) {
        return {};
    }
    const Summary span = Span(begin, end);
    if (span.Count == 0) {
        return {};
    }
    return {span.Count, span.Lowest, span.Highest, span.Sum / static_cast<double>(span.Count)};
}

bool TrendSeries::Range(double from, double to, double& lowest, double& highest) const {
    const std::size_t begin = LowerBound(from);
    const std::size_t end = std::min(fTimes.size(), LowerBound(to) + 1);
    if (begin >= end) {
        return false;
    }
    const Summary span = Span(begin, end);
    if (!(span.Lowest <= span.Highest)) {
        return false;
    }
    lowest = span.Lowest;
    highest = span.Highest;
    return true;
}

} // namespace kalvo
