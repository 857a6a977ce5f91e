#pragma once

#include "trend/trend_series.h"

#include <cstddef>
#include <map>
#include <vector>

namespace kalvo {

// Histories read together, as the quantities of one register block are: a reading's time is
// kept once for all of them. Each history holds a value for every time, a gap (NaN) where it
// was not read; one added later holds gaps for the times before it came. The histories stay
// where they are while the group lives, so pointers to them stay valid.
class TrendGroup {
public:
    TrendGroup() = default;
    TrendGroup(const TrendGroup&) = delete;
    TrendGroup& operator=(const TrendGroup&) = delete;

    // The history of `key`, added if there is none.
    TrendSeries& Add(int key);
    void Remove(int key);
    const TrendSeries* Find(int key) const;
    const std::map<int, TrendSeries>& Histories() const { return fHistories; }
    // A reading at `time`: `valueOf(key)` for each history.
    template <typename ValueOf> void Append(double time, ValueOf valueOf) {
        MakeRoom();
        fTimes.push_back(time);
        for (auto& [key, history] : fHistories) {
            history.PushValue(valueOf(key));
        }
    }
    // As TrendSeries::SetCapacity, for every history.
    void SetCapacity(std::size_t capacity);
    void Clear();
    // The times held; every history holds as many values.
    std::size_t Size() const { return fTimes.size(); }
    // Bytes held, the times once.
    std::size_t Bytes() const;

private:
    // Summarises the oldest readings of every history beyond the capacity, then drops their
    // times, and grows the times' storage as TrendSeries grows its own.
    void MakeRoom();

    std::vector<double> fTimes;
    std::map<int, TrendSeries> fHistories;
    std::size_t fCapacity = TrendSeries::kDefaultCapacity;
};

} // namespace kalvo
