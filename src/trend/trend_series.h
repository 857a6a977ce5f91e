#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kalvo {

// The history of one quantity: times (seconds since the epoch) and values, a NaN value
// marking a gap. Summaries of every 32 samples (minimum, maximum, gap) let a view of any
// length be reduced to one minimum and one maximum per pixel column at a cost that hardly
// depends on how long the history is. Readings older than the newest `capacity` are kept
// summarised, in stretches: a bounded number of them, neighbours merging when it is reached,
// so the whole history stays in view at a grain that grows coarser as it grows longer.
class TrendSeries {
public:
    struct Point {
        double Time;
        double Value;
    };
    struct Summary {
        double Lowest;
        double Highest;
        bool Gap;
        double Sum;
        std::size_t Count;
    };
    // Readings from `Begin` to `End` (both theirs), summarised.
    struct Stretch {
        double Begin;
        double End;
        Summary Values;
        std::size_t Readings;
    };

    // A day of readings at the shortest interval, 200 ms.
    static constexpr std::size_t kDefaultCapacity = 432'000;

    // Beyond its capacity the oldest samples are summarised, a block of them at a time: the
    // history holds at least `capacity` of the newest samples and at most a block more
    // (1/64 of the capacity, at least 32 samples), and as many stretches as 1/64 of the
    // capacity (at least 64).
    // A capacity below the samples held summarises the oldest at once and gives the memory
    // back.
    void SetCapacity(std::size_t capacity);
    std::size_t Capacity() const { return fCapacity; }
    // The largest capacity at which `lines` histories with `times` columns of times among them
    // (one each, or one per group) never hold more than `bytes`, summaries, stretches and the
    // block beyond the capacity included.
    static std::size_t CapacityFor(std::size_t bytes, std::size_t lines = 1, std::size_t times = 1);
    void Append(double time, double value);
    void Clear();
    // The samples kept whole; the older ones are in Older().
    std::size_t Size() const { return fValues.size(); }
    const std::vector<Stretch>& Older() const { return fOlder; }
    // The older stretch `time` lies in, or within `tolerance` of; none when there is none.
    const Stretch* StretchAt(double time, double tolerance) const;
    // The first time held, older stretches included.
    double FirstTime() const;
    // The time of the first reading with a value, older stretches included; none when there
    // is none (a history that joined its group late holds gaps before it came).
    std::optional<double> FirstReadingTime() const;
    double LastTime() const { return Size() == 0 ? 0.0 : Times().back(); }
    double TimeAt(std::size_t index) const { return Times()[index]; }
    double ValueAt(std::size_t index) const { return fValues[index]; }
    // The sample at or just before `time`, or Size() when there is none.
    std::size_t IndexAt(double time) const;
    // The sample a reading at `time` is taken from: the nearer end of the drawn stretch
    // `time` lies on, or a sample within `tolerance` of it; Size() when `time` lies before
    // the first sample, after the last or in a gap.
    std::size_t SampleNear(double time, double tolerance) const;
    // The reading with a value nearest to `time`, however far; Size() when there is none.
    std::size_t ReadingNear(double time) const;
    // Counts the times samples were removed (a clear, or the oldest summarised): a change tells
    // those who keep indices into the history to start afresh.
    std::uint64_t Trims() const { return fTrims; }
    struct Statistics {
        std::size_t Count = 0;
        double Lowest = 0;
        double Highest = 0;
        double Mean = 0;
    };
    // Of the values read from `from` to `to`, both included; gaps do not count. An older
    // stretch that reaches into that time counts whole.
    Statistics Over(double from, double to) const;
    // The smallest and largest value from `from` to `to` (older stretches as in Over); false
    // when there is none.
    bool Range(double from, double to, double& lowest, double& highest) const;
    // Bytes held, for the memory figure.
    std::size_t Bytes() const;

private:
    friend class TrendColumns;
    friend class TrendGroup;

    static constexpr std::size_t kSummarySpan = 32;

    static void Include(Summary& summary, double value);
    static void Include(Summary& summary, const Summary& part);
    static std::size_t DropFor(std::size_t capacity);
    static std::size_t OlderFor(std::size_t capacity);
    // Hands back the storage of `items` beyond `size`: moving into a vector of the right size
    // is the only way.
    template <typename Items> static void Refit(Items& items, std::size_t size) {
        if (items.capacity() > size) {
            Items fitted;
            fitted.reserve(size);
            fitted.assign(items.begin(), items.end());
            items.swap(fitted);
        }
    }
    static std::size_t ValueBytesFor(std::size_t capacity);
    static std::size_t TimeBytesFor(std::size_t capacity);
    // Summarises the `count` oldest samples into the older stretches.
    void DropOldest(std::size_t count);
    void AddOlder(const Stretch& stretch);
    // Halves the stretches by merging neighbours until at most `most` are left.
    void MergeOlder(std::size_t most);
    // The older stretches that reach into [from, to], summarised together.
    Summary OlderOver(double from, double to) const;
    // Grows the storage by doubling, never past what the capacity may hold.
    void MakeRoom();
    // Appends a value to the time just appended to the times.
    void PushValue(double value);
    const std::vector<double>& Times() const { return fShared != nullptr ? *fShared : fTimes; }
    // The minimum, maximum, gap, sum and count of the samples [begin, end).
    Summary Span(std::size_t begin, std::size_t end) const;
    std::size_t LowerBound(double time) const;

    // The times of a series of a group are its group's, shared by all of its series.
    std::vector<double> fTimes;
    const std::vector<double>* fShared = nullptr;
    // Doubles: a totaliser's reading must come out as the table shows it.
    std::vector<double> fValues;
    std::vector<Summary> fSummaries;
    std::vector<Stretch> fOlder;
    // The readings a new stretch takes before the next one starts.
    std::size_t fStretchReadings = kSummarySpan;
    std::size_t fCapacity = kDefaultCapacity;
    std::uint64_t fTrims = 0;
};

} // namespace kalvo
