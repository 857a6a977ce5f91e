#include "poller/probe_counters.h"

#include <algorithm>

namespace kalvo::poll {

std::shared_ptr<CommStatistics> ProbeCounters::For(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(fMutex);
    Forget(key, now);
    Kept& kept = fKept[key];
    if (now - kept.LastProbed > kKept) {
        kept.Statistics.reset();
    }
    if (!kept.Statistics) {
        kept.Statistics = std::make_shared<CommStatistics>();
    }
    kept.LastProbed = now;
    return kept.Statistics;
}

std::size_t ProbeCounters::Size() const {
    std::lock_guard lock(fMutex);
    return fKept.size();
}

// Those not probed for kKept (looked for once a minute, not at every probe), and the one probed
// longest ago while there is no room for `key`.
void ProbeCounters::Forget(const std::string& key, Clock::time_point now) {
    if (now - fSwept >= std::chrono::minutes(1)) {
        fSwept = now;
        std::erase_if(fKept,
                      [now](const auto& kept) { return now - kept.second.LastProbed > kKept; });
    }
    if (fKept.size() >= kMostModules && !fKept.contains(key)) {
        fKept.erase(std::min_element(fKept.begin(), fKept.end(), [](const auto& a, const auto& b) {
            return a.second.LastProbed < b.second.LastProbed;
        }));
    }
}

} // namespace kalvo::poll
