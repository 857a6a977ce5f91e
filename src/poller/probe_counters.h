#pragma once

#include "registers/comm_statistics.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kalvo::poll {

// The communication counters of each module /probe has read, kept between its probes and for
// a while after the last, so that a rate over them (rate(kalvo_requests_total[5m])) means
// something. A bounded number of modules: beyond it the one probed longest ago is forgotten.
class ProbeCounters {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes kKept{15};
    static constexpr std::size_t kMostModules = 10000;

    // The counters of the module probed as `key` (its address and unit), made afresh when it
    // is new or was last probed more than kKept ago. Any thread.
    std::shared_ptr<CommStatistics> For(const std::string& key, Clock::time_point now);
    std::size_t Size() const;

private:
    struct Kept {
        std::shared_ptr<CommStatistics> Statistics;
        Clock::time_point LastProbed;
    };
    void Forget(const std::string& key, Clock::time_point now);

    mutable std::mutex fMutex;
    std::map<std::string, Kept> fKept;
    Clock::time_point fSwept{};
};

} // namespace kalvo::poll
