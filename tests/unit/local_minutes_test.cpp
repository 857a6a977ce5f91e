#include "checks/local_minutes.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace kalvo {
namespace {

// A zone set for one test, and the one before put back.
class Zone {
public:
    explicit Zone(const char* zone) {
        const char* saved = std::getenv("TZ");
        fHad = saved != nullptr;
        fSaved = fHad ? saved : "";
        setenv("TZ", zone, 1);
        tzset();
    }
    ~Zone() {
        if (fHad) {
            setenv("TZ", fSaved.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;

private:
    bool fHad = false;
    std::string fSaved;
};

std::tm Fields(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    return fields;
}

// Every second of minutes on and around the changes of daylight saving converts as mktime
// converts it, read either way: where the offset changes on the hour, on the half hour, and
// within a minute (a rule whose change falls at 30 s past 02:00). Each zone has minutes of its
// own: a converted minute is kept.
TEST(LocalMinutes, EverySecondAsTheLibraryConvertsIt) {
    const struct {
        const char* zone;
        std::tm minutes[4];
    } cases[] = {
        {"Europe/Berlin",
         {Fields(2026, 3, 29, 1, 59, 0), Fields(2026, 3, 29, 2, 30, 0),
          Fields(2026, 10, 25, 2, 0, 0), Fields(2026, 10, 25, 3, 0, 0)}},
        {"Australia/Lord_Howe",
         {Fields(2026, 4, 5, 1, 45, 0), Fields(2026, 4, 5, 2, 0, 0), Fields(2026, 10, 4, 2, 0, 0),
          Fields(2026, 10, 4, 2, 29, 0)}},
        {"XST-1XDT,M3.5.0/2:00:30,M10.5.0/3:00:30",
         {Fields(2027, 3, 28, 2, 0, 0), Fields(2027, 3, 28, 3, 0, 0), Fields(2027, 10, 31, 2, 0, 0),
          Fields(2027, 10, 31, 3, 0, 0)}},
    };
    for (const auto& c : cases) {
        const Zone zone(c.zone);
        for (const std::tm& minute : c.minutes) {
            for (int second = 0; second < 60; ++second) {
                for (const int daylight : {0, 1}) {
                    std::tm fields = minute;
                    fields.tm_sec = second;
                    std::tm local = fields;
                    local.tm_isdst = daylight;
                    const std::time_t expected = std::mktime(&local);
                    std::tm back{};
                    localtime_r(&expected, &back);
                    const auto got = LocalMinutes::Convert(fields, daylight);
                    ASSERT_TRUE(got.has_value());
                    EXPECT_EQ(got->Seconds, expected)
                        << c.zone << " " << fields.tm_hour << ":" << fields.tm_min << ":" << second
                        << " daylight " << daylight;
                    EXPECT_EQ(got->GivesBack, LocalMinutes::SameTime(back, fields))
                        << c.zone << " " << fields.tm_hour << ":" << fields.tm_min << ":" << second
                        << " daylight " << daylight;
                }
            }
        }
    }
}

} // namespace
} // namespace kalvo
