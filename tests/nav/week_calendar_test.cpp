// Week unwrapping, calendar epochs and accuracy indices.
#include <gtest/gtest.h>

#include "nav/nav.h"

namespace {

// Sets the date and time scale only. The time of day keeps the defaults of EpochDate.
EpochDate dateOf(float year, float month, float day, float timeScale = 0) {
    EpochDate d;
    d.year = year;
    d.month = month;
    d.day = day;
    d.timeScale = timeScale;
    return d;
}

// The fields are floats, and whole numbers of this size are exact in a float, so plain equality is
// enough. The label names the table row, since many rows share these lines.
void expectEpoch(const EpochDate& e, int year, int month, int day, int hour, int minute, int second,
                 const std::string& label) {
    EXPECT_EQ(e.year, float(year)) << label;
    EXPECT_EQ(e.month, float(month)) << label;
    EXPECT_EQ(e.day, float(day)) << label;
    EXPECT_EQ(e.hour, float(hour)) << label;
    EXPECT_EQ(e.minute, float(minute)) << label;
    EXPECT_EQ(e.second, float(second)) << label;
}

// Row by row: 2^(1 + N/2) to one decimal for 0-6, 2^(N - 2) for 7-15 (8192: use at own risk).
TEST(AccuracyIndex, UraIndexGivesMetres) {
    // Indices above 15 come back unchanged. The negative rows follow 2^(1 + N/2) with N/2 cut
    // towards zero and the result cut to whole metres: -3 gives 2^0 = 1, and -4 gives 2^-1, cut to
    // 0.
    struct Case { int index; double metres; };
    const Case cases[] = {{0, 2.0},   {1, 2.8},     {2, 4.0},     {3, 5.7},     {4, 8.0},     {5, 11.3},
                          {6, 16.0},  {7, 32},      {8, 64},      {9, 128},     {10, 256},    {11, 512},
                          {12, 1024}, {13, 2048},   {14, 4096},   {15, 8192},   {16, 16},     {20, 20},
                          {127, 127}, {-1, 2},      {-2, 1},      {-3, 1},      {-4, 0},      {-128, 0}};
    for (const Case& c : cases) EXPECT_EQ(uraIndexToMeters(c.index), c.metres) << "index " << c.index;
}

TEST(AccuracyIndex, SisaIndexGivesMetresAndNoPrediction) {
    // The rows sit at the ends of four linear ranges with steps of 0.01, 0.02, 0.04 and 0.16 m.
    // Index 74 gives 0.5 + 24 * 0.02 = 0.98 and index 125 gives 2 + 25 * 0.16 = 6. From 126 on the
    // result is -1, meaning no prediction.
    struct Case { int index; float metres; };
    const Case cases[] = {{0, 0.0f},  {49, 0.49f}, {50, 0.5f},  {74, 0.98f}, {75, 1.0f},
                          {99, 1.96f}, {100, 2.0f}, {125, 6.0f}, {126, -1.0f}, {255, -1.0f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(sisaIndexToMeters(c.index), c.metres) << "index " << c.index;
}

TEST(GpsWeek, ReferenceWeekOfTheReceiverDate) {
    struct Case { EpochDate date; int week; };
    // GPS weeks begin on Sunday, so 3 February 2024, a Saturday, is still in week 2299 and the
    // next day opens 2300. A date before 6 January 1980, or one with a zero month or day, has no
    // week and gives -1.
    const Case cases[] = {{dateOf(1980, 1, 6), 0},     {dateOf(1980, 1, 12), 0},   {dateOf(1980, 1, 13), 1},
                          {dateOf(2024, 2, 4), 2300},  {dateOf(2024, 2, 3), 2299}, {dateOf(2024, 2, 29), 2303},
                          {dateOf(1979, 12, 31), -1},  {dateOf(2024, 0, 4), -1},   {dateOf(2024, 2, 0), -1},
                          {dateOf(0, 0, 0), -1}};
    for (const Case& c : cases)
        EXPECT_EQ(referenceGpsWeek(c.date), c.week) << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

TEST(GpsWeek, UnwrapsAgainstTheReceiverDateOrByTheFixedShift) {
    const EpochDate in2024 = dateOf(2024, 2, 4);   // GPS week 2300
    // A default date is all zeros, for which referenceGpsWeek gives -1, so there is no week to
    // unwrap against.
    const EpochDate none;
    struct Case { int week; EpochDate date; int expected; const char* label; };
    // With a date the week is moved in steps of 1024 until it lies within 512 weeks of 2300, that
    // is from 1788 to 2812; -3 needs two steps and becomes 2045. Without a date, weeks 0 to 1023
    // get 2048 added and others stay as they are.
    const Case cases[] = {
        {252, in2024, 2300, "10-bit week, 2024 date"},
        {252, none, 2300, "10-bit week, no date"},
        {2300, in2024, 2300, "full week"},
        {1788, in2024, 1788, "512 weeks back stays"},
        {1787, in2024, 2811, "513 weeks back moves forward"},
        {2812, in2024, 2812, "512 weeks ahead stays"},
        {2813, in2024, 1789, "513 weeks ahead moves back"},
        {1023, none, 3071, "last 10-bit week, no date"},
        {1024, none, 1024, "beyond 10 bits, no date"},
        {-3, none, -3, "negative, no date"},
        {-3, in2024, 2045, "negative, 2024 date"},
    };
    for (const Case& c : cases) EXPECT_EQ(unwrapWeek(c.week, c.date), c.expected) << c.label;
}

TEST(GpsWeek, GalileoWeekIsNumberedLikeGps) {
    const EpochDate week2338 = dateOf(2024, 10, 27);
    // The cases below rest on this reference week, so the test stops here if the date does not
    // give it.
    ASSERT_EQ(referenceGpsWeek(week2338), 2338);
    // Galileo weeks start 1024 weeks after GPS weeks: 1290 + 1024 = 2314, which is 24 weeks before
    // the receiver date.
    EXPECT_EQ(unwrapGalileoWeek(1290, week2338), 2314);
    EXPECT_EQ(unwrapGalileoWeek(1290, EpochDate{}), 2314);
    // Whole multiples of 4096 are removed in both directions, so a negative week left by a 12-bit
    // wrap still gives 2314.
    EXPECT_EQ(unwrapGalileoWeek(1290 - 4096, week2338), 2314);   // a wrapped 12-bit week
    EXPECT_EQ(unwrapGalileoWeek(1290 + 4096, week2338), 2314);
}

// The message belongs to week 100. If t is more than 302400 s after tow, it belongs to the week
// before; if more than 302400 s before tow, to the week after. 604784 - 10 = 604774 gives 99,
// while a distance of exactly 302400 keeps the week.
TEST(GpsWeek, AlignsTocAndToeWithTheMessageTime) {
    struct Case { double t, tow; int expected; const char* label; };
    const Case cases[] = {
        {604784, 10, 99, "toc before the week began"},
        {0, 604790, 101, "toe in the next week"},
        {302410, 10, 100, "exactly half a week later"},
        {302411, 10, 99, "just over half a week later"},
        {10, 302410, 100, "exactly half a week earlier"},
        {10, 302411, 101, "just over half a week earlier"},
        {7200, 7000, 100, "same week"},
    };
    for (const Case& c : cases) EXPECT_EQ(alignWeek(100, c.t, c.tow), c.expected) << c.label;
}

TEST(Calendar, GpsWeekAndSecondsGiveTheEpoch) {
    // Week 2300 begins on 4 February 2024, and 61440 s is 17 * 3600 + 4 * 60, or 17:04:00.
    expectEpoch(gpsTimeToCalendar(2300, 61440, 0), 2024, 2, 4, 17, 4, 0, "GPS week 2300");
    expectEpoch(gpsTimeToCalendar(0, 0, 0), 1980, 1, 6, 0, 0, 0, "GPS epoch");
    // Week 2303 begins on 25 February. Four days later is the leap day, and 3661 s is 01:01:01.
    expectEpoch(gpsTimeToCalendar(2303, 4 * 86400 + 3661, 0), 2024, 2, 29, 1, 1, 1, "29 February");
    expectEpoch(gpsTimeToCalendar(2303, 5 * 86400 + 3661, 0), 2024, 3, 1, 1, 1, 1, "after 29 February");
    expectEpoch(gpsTimeToCalendar(2346, 0, 0), 2024, 12, 22, 0, 0, 0, "start of week 2346");
    expectEpoch(gpsTimeToCalendar(2346, 604799, 0), 2024, 12, 28, 23, 59, 59, "last second of a week");
    // Negative seconds borrow from the day before, here even across the start of week 0.
    expectEpoch(gpsTimeToCalendar(0, -1, 0), 1980, 1, 5, 23, 59, 59, "before the GPS epoch");
    // The third argument only labels the result with its time scale. The other fields are not
    // shifted for it.
    EXPECT_EQ(gpsTimeToCalendar(2300, 0, 2).timeScale, 2.0f);
}

TEST(Calendar, GlonassReferenceTimeInUtc) {
    const EpochDate receiver = dateOf(2024, 6, 30, 1);
    // N4 counts four-year intervals from 1996, so 7 starts in 2020, and NT counts days from 1 in
    // that interval, up to 1461. tb is Moscow time, 3 hours ahead of UTC: day 60 is 29 February
    // 2020, and 5000 s (01:23:20) becomes 22:23:20 on the 28th.
    struct Case { int N4, NT; int32_t tb; int year, month, day, hour, minute, second; const char* label; };
    const Case cases[] = {
        {7, 1, 43200, 2020, 1, 1, 9, 0, 0, "noon Moscow"},
        {7, 60, 5000, 2020, 2, 28, 22, 23, 20, "before 03:00 Moscow: previous UTC day"},
        {7, 1, 10800, 2020, 1, 1, 0, 0, 0, "03:00 Moscow"},
        {7, 1, 97200, 2020, 1, 2, 0, 0, 0, "tb past the day: next UTC day"},
        {7, 1461, 43200, 2023, 12, 31, 9, 0, 0, "last day of the interval"},
        {1, 1, 0, 1995, 12, 31, 21, 0, 0, "first interval, Moscow midnight"},
        {0, 1, 43200, 2024, 6, 30, 9, 0, 0, "no interval number: receiver date"},
        {7, 0, 5000, 2024, 6, 30, 22, 23, 20, "no day number: receiver date not moved"},
        {7, 1462, 90000, 2024, 6, 30, 22, 0, 0, "day number too large: time wraps, date stays"},
    };
    // When N4 or NT is out of range the date comes from the receiver and is not moved. Only the
    // time is wrapped into one day: 90000 s less 10800 s is 22:00.
    for (const Case& c : cases) {
        const EpochDate e = glonassTimeToCalendar(c.N4, c.NT, c.tb, receiver);
        expectEpoch(e, c.year, c.month, c.day, c.hour, c.minute, c.second, c.label);
        EXPECT_EQ(e.timeScale, 1.0f) << c.label;
    }
    expectEpoch(glonassTimeToCalendar(0, 0, 3600, EpochDate{}), 0, 0, 0, 22, 0, 0, "no receiver date either");
}

TEST(Calendar, SbasReferenceTimeNextToTheMessageTime) {
    // t0 is a time of day, placed in the day of tow and moved by one day if it lies more than
    // 43200 s away. For tow 100 and t0 86300 the distance is 86200 s, so it moves to -100 s, which
    // is second 604700 of week 2299.
    struct Case { uint32_t tow, t0; uint16_t week; int expectedWeek; double expectedSeconds; const char* label; };
    const Case cases[] = {
        {86500, 86300, 2300, 2300, 86300, "t0 just before midnight, message just after"},
        {100, 86300, 2300, 2299, 604700, "into the previous week"},
        {604700, 100, 2300, 2301, 100, "into the next week"},
        {90000, 3600, 2300, 2300, 90000, "same day"},
        {86400 + 43200, 0, 2300, 2300, 86400, "exactly half a day later stays"},
    };
    for (const Case& c : cases) {
        SbasEphemeris r;
        r.tow = c.tow;
        r.t0 = c.t0;
        r.week = c.week;
        const SbasWeekTime w = sbasReferenceTime(r);
        EXPECT_EQ(w.week, c.expectedWeek) << c.label;
        EXPECT_EQ(w.seconds, c.expectedSeconds) << c.label;
        // The key joins week and seconds into one running count, so times on both sides of a week
        // change still sort correctly.
        EXPECT_EQ(sbasReferenceKey(r), double(c.expectedWeek) * 604800 + c.expectedSeconds) << c.label;
    }
}

}  // namespace
