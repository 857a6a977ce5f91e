#include "registers/comm_statistics.h"

#include <cstdint>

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

// What a failed outcome adds to: its own counter, if any, the time-outs, and the run of
// errors. Over TCP an exception reply counts as invalid, every failure also as no response,
// and a time-out alone is no error of the run; over RTU each failure has its own counter.
struct Counted {
    std::int32_t CommStatisticsRecord::*Counter = nullptr;
    bool NoResponse = false;
    bool Error = true;
};

Counted CountedAs(CommLink link, CommOutcome outcome) {
    using R = CommStatisticsRecord;
    const bool tcp = link == CommLink::Tcp;
    switch (outcome) {
    case CommOutcome::TimedOut:
        return {nullptr, true, !tcp};
    case CommOutcome::Unmatched:
        return {&R::Unmatched, tcp, true};
    case CommOutcome::Exception:
        return tcp ? Counted{&R::Invalid, true, true} : Counted{&R::Exceptions, false, true};
    case CommOutcome::Invalid:
        // A TCP reply that breaks the framing ends the connection, as a raised error does.
        return tcp ? Counted{nullptr, true, true} : Counted{&R::Invalid, false, true};
    case CommOutcome::Response:
    case CommOutcome::Refused:
    case CommOutcome::PortLost:
        break;
    }
    return {nullptr, true, true};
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

void CommStatistics::Count(CommLink link, CommOutcome outcome) {
    if (outcome == CommOutcome::Response) {
        const auto now = fClock();
        Both([now](CommStatisticsRecord& r) {
            ++r.Responses;
            r.LastResponseTime = now;
            r.LastWasError = false;
        });
        return;
    }
    const Counted counted = CountedAs(link, outcome);
    const auto now = fClock();
    Both([&counted, now](CommStatisticsRecord& r) {
        if (counted.Counter != nullptr) {
            ++(r.*counted.Counter);
        }
        if (counted.NoResponse) {
            ++r.NoResponses;
        }
        if (counted.Error) {
            CountError(r, now);
        }
    });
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
