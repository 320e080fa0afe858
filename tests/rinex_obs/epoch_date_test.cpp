// Advancing the epoch date and rounding its time tag for printing.
#include <gtest/gtest.h>

#include <cmath>

#include "rinex_obs/rinex_obs.h"

namespace {

EpochDate date(float y, float mo, float d, float h, float mi, float s, float scale = 0) {
    return EpochDate{y, mo, d, h, mi, s, scale};
}

}  // namespace

TEST(AdvanceEpochDate, CarriesAcrossDaysMonthsAndYears) {
    struct Case {
        const char* name;
        EpochDate start;
        float interval;
        EpochDate expected;
    };
    const Case cases[] = {
        {"leap February", date(2024, 2, 28, 23, 59, 30), 30, date(2024, 2, 29, 0, 0, 0)},
        {"end of leap February", date(2024, 2, 29, 23, 59, 30), 30, date(2024, 3, 1, 0, 0, 0)},
        {"common February", date(2023, 2, 28, 23, 59, 30), 30, date(2023, 3, 1, 0, 0, 0)},
        {"century not leap", date(2100, 2, 28, 23, 59, 30), 30, date(2100, 3, 1, 0, 0, 0)},
        {"400 years leap", date(2000, 2, 28, 23, 59, 30), 30, date(2000, 2, 29, 0, 0, 0)},
        {"new year", date(2023, 12, 31, 23, 59, 30), 30, date(2024, 1, 1, 0, 0, 0)},
        {"30 April", date(2024, 4, 30, 23, 59, 59), 1, date(2024, 5, 1, 0, 0, 0)},
        {"within a minute", date(2024, 5, 6, 7, 8, 9), 30, date(2024, 5, 6, 7, 8, 39)},
        {"fraction", date(2024, 5, 6, 7, 8, 59.5f), 0.5f, date(2024, 5, 6, 7, 9, 0)},
        {"longer than a day", date(2024, 1, 31, 12, 0, 0), 86400 + 3600, date(2024, 2, 1, 13, 0, 0)},
        {"month 0 carries no days", date(0, 0, 1, 23, 59, 30), 30, date(0, 0, 2, 0, 0, 0)},
        {"month 13 carries no days", date(2024, 13, 31, 23, 59, 30), 30, date(2024, 13, 32, 0, 0, 0)},
        {"keeps the time scale", date(2024, 1, 1, 0, 0, 0, 2), 30, date(2024, 1, 1, 0, 0, 30, 2)},
    };
    for (const Case& c : cases) {
        EpochDate d = c.start;
        advanceEpochDate(d, c.interval);
        EXPECT_EQ(d.year, c.expected.year) << c.name;
        EXPECT_EQ(d.month, c.expected.month) << c.name;
        EXPECT_EQ(d.day, c.expected.day) << c.name;
        EXPECT_EQ(d.hour, c.expected.hour) << c.name;
        EXPECT_EQ(d.minute, c.expected.minute) << c.name;
        EXPECT_EQ(d.second, c.expected.second) << c.name;
        EXPECT_EQ(d.timeScale, c.expected.timeScale) << c.name;
    }
}

TEST(AdvanceEpochDate, EndsOnAbsurdIntervals) {
    for (float interval : {1e10f, 3e38f, INFINITY, NAN}) {
        EpochDate d = date(2024, 1, 1, 0, 0, 0);
        advanceEpochDate(d, interval);   // returns: no loop runs for ever
        SUCCEED();
    }
    // Over 400 years the seconds are beyond single precision: the result is only a valid date.
    EpochDate centuries = date(2024, 3, 1, 0, 0, 0);
    advanceEpochDate(centuries, 0x1p35f);   // about 1089 years
    EXPECT_GT(centuries.year, 3100);
    EXPECT_LT(centuries.year, 3125);
    EXPECT_GE(centuries.month, 1);
    EXPECT_LE(centuries.month, 12);
    EXPECT_GE(centuries.day, 1);
    EXPECT_LE(centuries.day, daysInMonth(int(centuries.year), int(centuries.month)));
    EpochDate d = date(2024, 1, 1, 0, 0, 0);
    advanceEpochDate(d, 1e7f);   // 115 days, 17 h 46 min 40 s, through the reduction path
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 4);
    EXPECT_EQ(d.day, 25);
    EXPECT_EQ(d.hour, 17);
    EXPECT_EQ(d.minute, 46);
    EXPECT_EQ(d.second, 40);
}

TEST(EpochStamp, RoundsToMillisecondsAndCarriesSixtySeconds) {
    struct Case {
        const char* name;
        EpochDate date;
        EpochStamp expected;
    };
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
    EXPECT_STREQ(timeSystemName(4), "GPS");
    EXPECT_STREQ(timeSystemName(-1), "GPS");
}
