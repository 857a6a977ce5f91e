#pragma once

#include "registers/comm_statistics_record.h"

#include <functional>
#include <mutex>

namespace kalvo {

// How a module is reached: the two links count some outcomes differently.
enum class CommLink { Tcp, Rtu };

// What became of one request, whichever acquisition asked it.
enum class CommOutcome {
    Response,  // the registers asked for
    TimedOut,  // no reply in time
    Refused,   // no connection: refused, timed out, unresolved, broken or closed by the peer
    Unmatched, // a reply that does not answer the request
    Exception, // a Modbus exception reply
    Invalid,   // a reply that fails the frame checks
    PortLost,  // the serial port would not open or went away
};

// A module's communication statistics, twice: since the user last reset them, and since the
// run began (what the run's report shows, whatever came before it). Pollers update them from
// their threads while the UI shows or resets them, so every access goes through one lock.
class CommStatistics {
public:
    using Clock = std::function<CommStatisticsRecord::Time()>;

    explicit CommStatistics(Clock clock = std::chrono::system_clock::now)
        : fClock(std::move(clock)) {}

    void CountRequest();
    // The one table of what an outcome counts as, on each link. A good reply also ends the
    // current run of errors; an error adds to it, and the longest run keeps its first and last
    // times.
    void Count(CommLink link, CommOutcome outcome);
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
