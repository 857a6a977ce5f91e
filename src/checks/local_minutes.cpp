/*
 * Converts local calendar fields to epoch seconds with mktime, but once per minute rather than
 * once per read. Convert hashes the minute and the daylight flag into one of 64 per-thread slots.
 * On a miss it converts that minute's second 0 and second 59 through ConvertOnce and keeps the
 * start only when the two lie exactly 59 seconds apart with the same give-back answer. Every other
 * second of a kept minute is that start plus its seconds; a minute that is not kept goes to
 * ConvertOnce each time.
 */
#include "checks/local_minutes.h"

#include <array>
#include <cstddef>

namespace kalvo {

namespace {

// A slot's key: every calendar field of the minute and the daylight flag, so standard and
// daylight-saving readings of the same fields never share a slot.
struct Minute {
    int Year = -1;
    int Month = 0;
    int Day = 0;
    int Hour = 0;
    int Min = 0;
    int Daylight = 0;

    bool operator==(const Minute&) const = default;
};

struct Kept {
    Minute Key;
    // The minute's first second; none when the minute is not one offset throughout.
    std::optional<LocalMinutes::Conversion> Start;
};

Minute MinuteOf(const std::tm& fields, int daylight) {
    return {fields.tm_year, fields.tm_mon, fields.tm_mday, fields.tm_hour, fields.tm_min, daylight};
}

// Each module's clock and the starts of its load profiles' periods, read either way: half an
// hour of minutes, none of which push another out.
constexpr std::size_t kKept = 64;

} // namespace

std::optional<LocalMinutes::Conversion> LocalMinutes::Convert(const std::tm& fields, int daylight) {
    // thread_local: each thread has its own 64 slots and takes no lock; a minute that lands on an
    // occupied slot replaces what was there.
    thread_local std::array<Kept, kKept> kept;
    const Minute key = MinuteOf(fields, daylight);
    // Example: day 3 at 14:05 gives (3 * 24 + 14) * 60 + 5 = 5165; as standard time, 5165 * 2 =
    // 10330, and 10330 % 64 = 26. Consecutive minutes fall two slots apart, so 32 consecutive
    // minutes of both flags fill the 64 slots without pushing one another out.
    const int minuteOfMonth = (fields.tm_mday * 24 + fields.tm_hour) * 60 + fields.tm_min;
    Kept& slot = kept[static_cast<std::size_t>(minuteOfMonth * 2 + daylight) % kKept];
    // The key compares year and month as well, so the same minute of another month is a miss, not
    // a hit.
    if (!(slot.Key == key)) {
        std::tm first = fields;
        first.tm_sec = 0;
        std::tm last = fields;
        last.tm_sec = 59;
        const std::optional<Conversion> start = ConvertOnce(first, daylight);
        const std::optional<Conversion> end = ConvertOnce(last, daylight);
        // Exactly 59 seconds apart with the same GivesBack: the offset held through the whole
        // minute. Otherwise the slot keeps the key with no start, and each second of that minute
        // is converted on its own.
        const bool even = start && end && end->Seconds == start->Seconds + 59 &&
                          end->GivesBack == start->GivesBack;
        slot = {key, even ? start : std::nullopt};
    }
    if (!slot.Start) {
        return ConvertOnce(fields, daylight);
    }
    // A kept minute: its first second plus the seconds field, e.g. a start of S and tm_sec 42 give
    // S + 42.
    return Conversion{slot.Start->Seconds + fields.tm_sec, slot.Start->GivesBack};
}

bool LocalMinutes::SameTime(const std::tm& a, const std::tm& b) {
    // Compares the six calendar fields and ignores tm_isdst, tm_wday and tm_yday, so fields
    // normalised by mktime or timegm match the originals only when no field was moved on.
    return a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec &&
           a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

std::optional<LocalMinutes::Conversion> LocalMinutes::ConvertOnce(const std::tm& fields,
                                                                  int daylight) {
    std::tm local = fields;
    // The daylight flag is forced rather than left to mktime, so each caller gets the reading it
    // asked for.
    local.tm_isdst = daylight;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    std::tm back{};
    // Converting back shows whether mktime moved the fields, as it does for a time the change to
    // daylight saving skips.
    localtime_r(&seconds, &back);
    return Conversion{seconds, SameTime(back, fields)};
}

} // namespace kalvo
