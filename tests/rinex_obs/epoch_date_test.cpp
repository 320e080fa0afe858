// Rounding the epoch time tag for printing.
#include <gtest/gtest.h>

#include <cmath>

#include "rinex_obs/rinex_obs.h"

namespace {

// Feeds hand-written epoch dates to epochStamp and compares the stamp field by field, then checks
// the names that timeSystemName gives. The stamp holds whole milliseconds, so a second that rounds
// up to 60 has to be carried through minute, hour, day, month and year.
EpochDate date(float y, float mo, float d, float h, float mi, float s, float scale = 0) {
    return EpochDate{y, mo, d, h, mi, s, scale};
}

}  // namespace

TEST(EpochStamp, RoundsToMillisecondsAndCarriesSixtySeconds) {
    struct Case {
        const char* name;
        EpochDate date;
        EpochStamp expected;
    };
    // Rounding goes to the nearest millisecond: 59.9996 s is 59999.6 ms and becomes 60000, which
    // sets the field to 0 and adds a minute, while 59.9994 s stops at 59999.
    const Case cases[] = {
        {"plain", date(2024, 5, 6, 7, 8, 9.25f), {2024, 5, 6, 7, 8, 9250, 0}},
        {"widened float", date(2024, 5, 6, 7, 8, 12.3f), {2024, 5, 6, 7, 8, 12300, 0}},
        {"rounds up into the minute", date(2024, 5, 6, 7, 8, 59.9996f), {2024, 5, 6, 7, 9, 0, 0}},
        {"stays below 60", date(2024, 5, 6, 7, 8, 59.9994f), {2024, 5, 6, 7, 8, 59999, 0}},
        {"carries into the new year", date(2024, 12, 31, 23, 59, 59.9996f), {2025, 1, 1, 0, 0, 0, 0}},
        {"carries into leap day", date(2024, 2, 28, 23, 59, 59.9999f), {2024, 2, 29, 0, 0, 0, 0}},
        {"NaN second is 0", date(2024, 5, 6, 7, 8, NAN), {2024, 5, 6, 7, 8, 0, 0}},
        {"time scale", date(2024, 5, 6, 7, 8, 9, 3), {2024, 5, 6, 7, 8, 9000, 3}},
    };
    for (const Case& c : cases) {
        const EpochStamp s = epochStamp(c.date);
        EXPECT_EQ(s.year, c.expected.year) << c.name;
        EXPECT_EQ(s.month, c.expected.month) << c.name;
        EXPECT_EQ(s.day, c.expected.day) << c.name;
        EXPECT_EQ(s.hour, c.expected.hour) << c.name;
        EXPECT_EQ(s.minute, c.expected.minute) << c.name;
        EXPECT_EQ(s.millisecond, c.expected.millisecond) << c.name;
        EXPECT_EQ(s.timeScale, c.expected.timeScale) << c.name;
    }
}

TEST(EpochStamp, TimeSystemNames) {
    EXPECT_STREQ(timeSystemName(0), "GPS");
    EXPECT_STREQ(timeSystemName(1), "UTC_USNO");
    EXPECT_STREQ(timeSystemName(2), "GLONASS");
    EXPECT_STREQ(timeSystemName(3), "UTC_SU");
    // Numbers on either side of the range 0 to 3 fall back to GPS.
    EXPECT_STREQ(timeSystemName(4), "GPS");
    EXPECT_STREQ(timeSystemName(-1), "GPS");
}
