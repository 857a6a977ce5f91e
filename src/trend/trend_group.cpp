/*
 * Keeps one time vector shared by many histories, each TrendSeries pointing at it, so every
 * history holds one value per time. Add back-fills gaps so a new history matches the existing
 * times; Append, in the header, first calls MakeRoom, which has every history summarise and drop
 * its oldest values while it can still read their times and only then erases those times.
 * SetCapacity and Remove refit the shared times to match the histories.
 */
#include "trend/trend_group.h"

#include <algorithm>
#include <limits>

namespace kalvo {

TrendSeries& TrendGroup::Add(int key) {
    auto [entry, added] = fHistories.try_emplace(key);
    TrendSeries& history = entry->second;
    if (added) {
        history.fShared = &fTimes;
        history.SetCapacity(fCapacity);
        // One NaN per existing time keeps this history's value count equal to the times held.
        for (std::size_t i = 0; i < fTimes.size(); ++i) {
            history.PushValue(std::numeric_limits<double>::quiet_NaN());
        }
    }
    return history;
}

// The times go with the last history: a group of none keeps nothing.
void TrendGroup::Remove(int key) {
    fHistories.erase(key);
    if (fHistories.empty()) {
        // Refitted to zero so that an empty group keeps no storage for times.
        fTimes.clear();
        TrendSeries::Refit(fTimes, 0);
    }
}

const TrendSeries* TrendGroup::Find(int key) const {
    const auto found = fHistories.find(key);
    return found == fHistories.end() ? nullptr : &found->second;
}

void TrendGroup::MakeRoom() {
    const std::size_t drop = TrendSeries::DropFor(fCapacity);
    // The histories drop first, since DropOldest reads the times of the values it summarises;
    // erasing the times before would summarise with the wrong ones.
    if (fTimes.size() >= fCapacity + drop) {
        for (auto& [key, history] : fHistories) {
            history.DropOldest(drop);
        }
        fTimes.erase(fTimes.begin(), fTimes.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    if (fTimes.size() == fTimes.capacity()) {
        // The growth doubles from at least 1024 but stops at the most the times can hold, capacity
        // plus one drop.
        fTimes.reserve(std::min(fCapacity + drop, std::max<std::size_t>(1024, fTimes.size() * 2)));
    }
}

// Each history summarises what goes from the times before the times go.
void TrendGroup::SetCapacity(std::size_t capacity) {
    fCapacity = std::max(capacity, TrendSeries::kSummarySpan);
    for (auto& [key, history] : fHistories) {
        history.SetCapacity(fCapacity);
    }
    // The count matches what each history's SetCapacity drops for the same size, whole summary
    // blocks beyond the capacity, so values and times stay aligned.
    if (fTimes.size() >= fCapacity + TrendSeries::kSummarySpan) {
        const std::size_t count =
            (fTimes.size() - fCapacity) / TrendSeries::kSummarySpan * TrendSeries::kSummarySpan;
        fTimes.erase(fTimes.begin(), fTimes.begin() + static_cast<std::ptrdiff_t>(count));
    }
    TrendSeries::Refit(fTimes, fCapacity + TrendSeries::DropFor(fCapacity));
}

void TrendGroup::Clear() {
    fTimes.clear();
    for (auto& [key, history] : fHistories) {
        history.Clear();
    }
}

std::size_t TrendGroup::Bytes() const {
    std::size_t bytes = fTimes.capacity() * sizeof(double);
    for (const auto& [key, history] : fHistories) {
        bytes += history.Bytes();
    }
    return bytes;
}

} // namespace kalvo
