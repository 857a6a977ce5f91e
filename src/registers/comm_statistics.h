#pragma once

#include "registers/comm_statistics_record.h"

#include <functional>
#include <mutex>

namespace kalvo {

// A module's communication statistics, twice: since the user last reset them, and since the
// run began (what the run's report shows, whatever came before it). Pollers update them from
// their threads while the UI shows or resets them, so every access goes through one lock.
class CommStatistics {
public:
    using Clock = std::function<CommStatisticsRecord::Time()>;

    explicit CommStatistics(Clock clock = std::chrono::system_clock::now)
        : fClock(std::move(clock)) {}

    void CountRequest();
    // A good reply; it also ends the current run of errors.
    void CountResponse();
    void CountNoResponse();
    void CountUnmatched();
    void CountInvalid();
    void CountException();
    // One more error in the current run; the longest run keeps its first and last times.
    void RecordCommError();
    // The user's counts from zero; the run's go on.
    void Reset();
    // The run's counts from zero.
    void BeginRun();
    CommStatisticsRecord Snapshot() const;
    CommStatisticsRecord RunSnapshot() const;

private:
    template <typename Change> void Both(Change change);

    Clock fClock;
    mutable std::mutex fMutex;
    CommStatisticsRecord fRecord;
    CommStatisticsRecord fRun;
};

} // namespace kalvo
