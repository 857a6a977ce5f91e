/*
 * Keeps one history of timed values: the recent samples in full, with a min, max, sum and count
 * summary per block of kSummarySpan values, and older samples merged into a bounded list of
 * stretches. Append or PushValue add samples; once the size reaches capacity plus a drop,
 * DropOldest folds whole blocks into stretches through AddOlder, and MergeOlder halves the
 * stretches when their list fills. Span and OlderOver combine block and stretch summaries for the
 * range queries. The times may be shared with a group, in which case the group erases them, not
 * this class. Each trim bumps fTrims so cached reductions start afresh.
 */
#include "trend/trend_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kalvo {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

} // namespace

void TrendSeries::SetCapacity(std::size_t capacity) {
    fCapacity = std::max(capacity, kSummarySpan);
    // Only whole blocks beyond the capacity go, keeping the blocks aligned to index zero.
    if (Size() >= fCapacity + kSummarySpan) {
        DropOldest((Size() - fCapacity) / kSummarySpan * kSummarySpan);
    }
    MergeOlder(OlderFor(fCapacity));
    const std::size_t most = fCapacity + DropFor(fCapacity);
    Refit(fTimes, most);
    Refit(fValues, most);
    Refit(fSummaries, most / kSummarySpan + 1);
    Refit(fOlder, OlderFor(fCapacity));
}

// Whole summary blocks go, so the blocks stay aligned to the samples they summarise.
std::size_t TrendSeries::DropFor(std::size_t capacity) {
    // About a sixty-fourth of the capacity, rounded down to whole blocks and at least one block;
    // for capacity 64000 that is 1000 rounded down to a multiple of kSummarySpan.
    return std::max(kSummarySpan, capacity / 64 / kSummarySpan * kSummarySpan);
}

// Even, so that merging neighbours halves them exactly.
std::size_t TrendSeries::OlderFor(std::size_t capacity) {
    // For capacity 100000 that is 1562 stretches; below 4096 the floor of 64 holds.
    return std::max<std::size_t>(64, capacity / 128 * 2);
}

std::size_t TrendSeries::ValueBytesFor(std::size_t capacity) {
    const std::size_t most = capacity + DropFor(capacity);
    return most * sizeof(double) + (most / kSummarySpan + 1) * sizeof(Summary) +
           OlderFor(capacity) * sizeof(Stretch);
}

std::size_t TrendSeries::TimeBytesFor(std::size_t capacity) {
    return (capacity + DropFor(capacity)) * sizeof(double);
}

std::size_t TrendSeries::CapacityFor(std::size_t bytes, std::size_t lines, std::size_t times) {
    auto fits = [&](std::size_t capacity) {
        return lines * ValueBytesFor(capacity) + times * TimeBytesFor(capacity) <= bytes;
    };
    std::size_t low = kSummarySpan;
    // Each capacity slot costs at least a double per line and per time, so this bounds the answer;
    // below it the search keeps kSummarySpan even when that does not fit.
    std::size_t high = std::max(low, bytes / ((lines + times) * sizeof(double)));
    while (low < high) {
        // Rounding the middle up makes low move when it fits, so the loop ends.
        const std::size_t middle = high - (high - low) / 2;
        if (fits(middle)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

void TrendSeries::DropOldest(std::size_t count) {
    count = std::min(count, Size());
    const std::vector<double>& times = Times();
    // Each block, the last possibly partial, becomes a stretch of its first and last time, its
    // summary and its sample count.
    for (std::size_t begin = 0; begin < count; begin += kSummarySpan) {
        const std::size_t end = std::min(begin + kSummarySpan, count);
        AddOlder({times[begin], times[end - 1], Span(begin, end), end - begin});
    }
    // Shared times are erased by the group after every history has dropped.
    if (fShared == nullptr) {
        fTimes.erase(fTimes.begin(), fTimes.begin() + static_cast<std::ptrdiff_t>(count));
    }
    fValues.erase(fValues.begin(), fValues.begin() + static_cast<std::ptrdiff_t>(count));
    fSummaries.erase(fSummaries.begin(),
                     fSummaries.begin() +
                         static_cast<std::ptrdiff_t>((count + kSummarySpan - 1) / kSummarySpan));
    ++fTrims;
}

void TrendSeries::AddOlder(const Stretch& stretch) {
    // The last stretch is filled until it holds as many readings as the merged ones, so stretches
    // stay of one size.
    if (!fOlder.empty() && fOlder.back().Readings < fStretchReadings) {
        Stretch& last = fOlder.back();
        last.End = stretch.End;
        Include(last.Values, stretch.Values);
        last.Readings += stretch.Readings;
        return;
    }
    const std::size_t most = OlderFor(fCapacity);
    // At the limit, neighbours are merged so the list halves before the new stretch is added.
    if (fOlder.size() >= most) {
        MergeOlder(most / 2);
    }
    // Reserved whole at once: doubling would overshoot the memory it is given.
    fOlder.reserve(most);
    fOlder.push_back(stretch);
}

void TrendSeries::MergeOlder(std::size_t most) {
    while (fOlder.size() > most) {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < fOlder.size(); k += 2, ++kept) {
            Stretch merged = fOlder[k];
            if (k + 1 < fOlder.size()) {
                merged.End = fOlder[k + 1].End;
                Include(merged.Values, fOlder[k + 1].Values);
                merged.Readings += fOlder[k + 1].Readings;
            }
            fOlder[kept] = merged;
        }
        fOlder.resize(kept);
        // Each pass pairs neighbours, an odd last one kept alone, and doubles the readings a
        // stretch is filled to.
        fStretchReadings *= 2;
    }
}

void TrendSeries::MakeRoom() {
    if (fValues.size() < fValues.capacity()) {
        return;
    }
    const std::size_t most = fCapacity + DropFor(fCapacity);
    // Doubles from at least 1024, capped at the size after which Append drops.
    const std::size_t size = std::min(most, std::max<std::size_t>(1024, fValues.size() * 2));
    if (fShared == nullptr) {
        fTimes.reserve(size);
    }
    fValues.reserve(size);
    fSummaries.reserve(size / kSummarySpan + 1);
}

void TrendSeries::Append(double time, double value) {
    const std::size_t drop = DropFor(fCapacity);
    // Dropping at capacity plus a drop lets the size range from the capacity to just below that,
    // so drops happen once per drop's worth of appends.
    if (Size() >= fCapacity + drop) {
        DropOldest(drop);
    }
    MakeRoom();
    fTimes.push_back(time);
    PushValue(value);
}

void TrendSeries::PushValue(double value) {
    MakeRoom();
    fValues.push_back(value);
    // A new block summary starts at every multiple of kSummarySpan, the first at index zero.
    if ((fValues.size() - 1) % kSummarySpan == 0) {
        fSummaries.push_back({kInfinity, -kInfinity, false, 0, 0});
    }
    Include(fSummaries.back(), value);
}

void TrendSeries::Include(Summary& summary, double value) {
    // A gap only marks the summary; it adds nothing to the extremes, sum or count.
    if (std::isnan(value)) {
        summary.Gap = true;
        return;
    }
    summary.Lowest = std::min(summary.Lowest, value);
    summary.Highest = std::max(summary.Highest, value);
    summary.Sum += value;
    ++summary.Count;
}

void TrendSeries::Include(Summary& summary, const Summary& part) {
    summary.Lowest = std::min(summary.Lowest, part.Lowest);
    summary.Highest = std::max(summary.Highest, part.Highest);
    summary.Gap = summary.Gap || part.Gap;
    summary.Sum += part.Sum;
    summary.Count += part.Count;
}

void TrendSeries::Clear() {
    fTimes.clear();
    fValues.clear();
    fSummaries.clear();
    fOlder.clear();
    // Stretches start at block size again, as DropOldest makes them.
    fStretchReadings = kSummarySpan;
    ++fTrims;
}

double TrendSeries::FirstTime() const {
    if (!fOlder.empty()) {
        return fOlder.front().Begin;
    }
    return Size() == 0 ? 0.0 : Times().front();
}

std::optional<double> TrendSeries::FirstReadingTime() const {
    for (const Stretch& stretch : fOlder) {
        if (stretch.Values.Count > 0) {
            return stretch.Begin;
        }
    }
    // From minus infinity IndexAt finds no sample, so the search walks forward to the first
    // non-gap value.
    const std::size_t first = ReadingNear(-kInfinity);
    return first < Size() ? std::optional<double>(TimeAt(first)) : std::nullopt;
}

std::size_t TrendSeries::Bytes() const {
    return fTimes.capacity() * sizeof(double) + fValues.capacity() * sizeof(double) +
           fSummaries.capacity() * sizeof(Summary) + fOlder.capacity() * sizeof(Stretch);
}

std::size_t TrendSeries::LowerBound(double time) const {
    const std::vector<double>& times = Times();
    return static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), time) -
                                    times.begin());
}

std::size_t TrendSeries::IndexAt(double time) const {
    const std::size_t upper = static_cast<std::size_t>(
        std::upper_bound(Times().begin(), Times().end(), time) - Times().begin());
    // The last sample at or before time; Size() when time precedes every sample.
    return upper == 0 ? Size() : upper - 1;
}

std::size_t TrendSeries::SampleNear(double time, double tolerance) const {
    const std::size_t none = Size();
    const std::vector<double>& times = Times();
    const std::size_t before = IndexAt(time);
    const std::size_t after = before == none ? 0 : before + 1;
    auto drawn = [this, none](std::size_t index) {
        return index < none && !std::isnan(fValues[index]);
    };
    // With a drawn sample on each side the nearer wins whatever the tolerance, a tie going to the
    // earlier.
    if (drawn(before) && drawn(after)) {
        return time - times[before] <= times[after] - time ? before : after;
    }
    if (drawn(before) && time - times[before] <= tolerance) {
        return before;
    }
    if (drawn(after) && times[after] - time <= tolerance) {
        return after;
    }
    return none;
}

std::size_t TrendSeries::ReadingNear(double time) const {
    const std::size_t none = Size();
    const std::vector<double>& times = Times();
    std::size_t left = IndexAt(time);
    std::size_t right = left == none ? 0 : left + 1;
    while (left != none && std::isnan(fValues[left])) {
        left = left == 0 ? none : left - 1;
    }
    while (right < none && std::isnan(fValues[right])) {
        ++right;
    }
    // With a reading on one side only, that one is returned; with none, Size().
    if (left == none || right >= none) {
        return left == none ? std::min(right, none) : left;
    }
    return time - times[left] <= times[right] - time ? left : right;
}

TrendSeries::Summary TrendSeries::Span(std::size_t begin, std::size_t end) const {
    Summary result{kInfinity, -kInfinity, false, 0, 0};
    std::size_t i = begin;
    while (i < end) {
        // Whole blocks starting at a block boundary use their summary; the rest is read value by
        // value. With begin 3, samples 3 to kSummarySpan minus one are read singly before the next
        // block is taken whole.
        if (i % kSummarySpan == 0 && i + kSummarySpan <= end) {
            Include(result, fSummaries[i / kSummarySpan]);
            i += kSummarySpan;
            continue;
        }
        Include(result, fValues[i]);
        ++i;
    }
    return result;
}

TrendSeries::Summary TrendSeries::OlderOver(double from, double to) const {
    Summary result{kInfinity, -kInfinity, false, 0, 0};
    // Stretches ending before from are skipped, so only those overlapping [from, to] are included.
    auto stretch = std::lower_bound(fOlder.begin(), fOlder.end(), from,
                                    [](const Stretch& s, double time) { return s.End < time; });
    for (; stretch != fOlder.end() && stretch->Begin <= to; ++stretch) {
        Include(result, stretch->Values);
    }
    return result;
}

const TrendSeries::Stretch* TrendSeries::StretchAt(double time, double tolerance) const {
    auto after = std::upper_bound(fOlder.begin(), fOlder.end(), time,
                                  [](double at, const Stretch& s) { return at < s.Begin; });
    const Stretch* nearest = nullptr;
    double distance = tolerance;
    auto consider = [&](const Stretch& stretch) {
        // The distance is zero when time lies inside the stretch; a tie within the tolerance goes
        // to the earlier stretch, considered last.
        const double away = std::max({stretch.Begin - time, time - stretch.End, 0.0});
        if (away <= distance) {
            nearest = &stretch;
            distance = away;
        }
    };
    if (after != fOlder.end()) {
        consider(*after);
    }
    if (after != fOlder.begin()) {
        consider(*std::prev(after));
    }
    return nearest;
}

TrendSeries::Statistics TrendSeries::Over(double from, double to) const {
    Summary span = OlderOver(from, to);
    const std::size_t begin = LowerBound(from);
    // Both ends are inclusive; with no non-gap value the statistics are left as their defaults.
    const auto end = static_cast<std::size_t>(std::upper_bound(Times().begin(), Times().end(), to) -
                                              Times().begin());
    if (begin < end) {
        Include(span, Span(begin, end));
    }
    if (span.Count == 0) {
        return {};
    }
    return {span.Count, span.Lowest, span.Highest, span.Sum / static_cast<double>(span.Count)};
}

bool TrendSeries::Range(double from, double to, double& lowest, double& highest) const {
    Summary span = OlderOver(from, to);
    const std::size_t begin = LowerBound(from);
    // The first sample at or after to is included as well, where the line leaves the view.
    const std::size_t end = std::min(Size(), LowerBound(to) + 1);
    if (begin < end) {
        Include(span, Span(begin, end));
    }
    // False when only gaps or nothing lie in the range, leaving lowest and highest untouched.
    if (!(span.Lowest <= span.Highest)) {
        return false;
    }
    lowest = span.Lowest;
    highest = span.Highest;
    return true;
}

} // namespace kalvo
