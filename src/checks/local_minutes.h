#pragma once

#include <ctime>
#include <optional>

namespace kalvo {

// The computer's local time read back into seconds since the epoch, as mktime does, for
// clocks read many times a second: the C library's conversion searches the zone's rules at
// each call (and, with TZ unset, looks at /etc/localtime again), and thousands of modules'
// clocks made it the poller's dearest step. A minute converted once serves every second of
// it, unless the zone's offset changes within that minute; then each second is converted on
// its own. A minute's conversion is kept by the thread that made it.
class LocalMinutes {
public:
    struct Conversion {
        std::time_t Seconds;
        // Whether the seconds read back as local time give the fields again (false in the hour
        // a change to daylight-saving time skips).
        bool GivesBack;
    };

    // `fields` read as standard (daylight 0) or daylight-saving time (1); none where mktime
    // gives none.
    static std::optional<Conversion> Convert(const std::tm& fields, int daylight);
    // Whether two calendars name the same second.
    static bool SameTime(const std::tm& a, const std::tm& b);

private:
    static std::optional<Conversion> ConvertOnce(const std::tm& fields, int daylight);
};

} // namespace kalvo
