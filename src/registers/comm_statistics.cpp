#include "registers/comm_statistics.h"

namespace kalvo {

namespace {

void CountError(CommStatisticsRecord& r, CommStatisticsRecord::Time now) {
    r.LastErrorTime = now;
    if (r.LastWasError) {
        ++r.ConsecErrors;
    } else {
        r.ConsecErrors = 1;
        r.RunStart = now;
    }
    if (r.ConsecErrors > r.MaxConsecErrors) {
        r.MaxConsecErrors = r.ConsecErrors;
        r.MaxRunStart = r.RunStart;
        r.MaxRunEnd = r.LastErrorTime;
    }
    r.LastWasError = true;
}

} // namespace

template <typename Change> void CommStatistics::Both(Change change) {
    std::lock_guard lock(fMutex);
    change(fRecord);
    change(fRun);
}

void CommStatistics::CountRequest() {
    const auto now = fClock();
    Both([now](CommStatisticsRecord& r) {
        ++r.Requests;
        r.LastRequestTime = now;
    });
}

void CommStatistics::CountResponse() {
    const auto now = fClock();
    Both([now](CommStatisticsRecord& r) {
        ++r.Responses;
        r.LastResponseTime = now;
        r.LastWasError = false;
    });
}

void CommStatistics::CountNoResponse() {
    Both([](CommStatisticsRecord& r) { ++r.NoResponses; });
}

void CommStatistics::CountUnmatched() {
    Both([](CommStatisticsRecord& r) { ++r.Unmatched; });
}

void CommStatistics::CountInvalid() {
    Both([](CommStatisticsRecord& r) { ++r.Invalid; });
}

void CommStatistics::CountException() {
    Both([](CommStatisticsRecord& r) { ++r.Exceptions; });
}

void CommStatistics::RecordCommError() {
    const auto now = fClock();
    Both([now](CommStatisticsRecord& r) { CountError(r, now); });
}

void CommStatistics::Reset() {
    std::lock_guard lock(fMutex);
    fRecord = CommStatisticsRecord{};
}

void CommStatistics::BeginRun() {
    std::lock_guard lock(fMutex);
    fRun = CommStatisticsRecord{};
}

CommStatisticsRecord CommStatistics::Snapshot() const {
    std::lock_guard lock(fMutex);
    return fRecord;
}

CommStatisticsRecord CommStatistics::RunSnapshot() const {
    std::lock_guard lock(fMutex);
    return fRun;
}

} // namespace kalvo
