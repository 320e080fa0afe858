// Output names: short names, data frequency, file period and the long-name checks.
#include <gtest/gtest.h>

#include "app/names.h"

namespace {

// A date whose time defaults to midnight, so that a case spells out just the fields it is about.
EpochDate at(float year, float month, float day, float hour = 0, float minute = 0, float second = 0) {
    EpochDate d;
    d.year = year; d.month = month; d.day = day; d.hour = hour; d.minute = minute; d.second = second;
    return d;
}

// The base ends before the last dot of the last path part. A dot at the start of that part does
// not count (".hidden" stays whole), nor does one in the folder ("my.dir/noext" keeps "noext").
// The folder keeps its closing slash, so folder and base can be joined as they are. The year text
// is the year modulo 100 in two digits: 2005 gives "05", 2000 gives "00".
TEST(ShortNames, DropTheExtensionAndUseTwoYearDigits) {
    struct Case { const char* file; int year; const char* folder; const char* base; const char* yearText; };
    const Case cases[] = {{"site0010.log", 2025, "", "site0010", "25"}, {"abc", 2025, "", "abc", "25"},
                          {"site0010.log", 2005, "", "site0010", "05"}, {"abcd", 2024, "", "abcd", "24"},
                          {"site0010.log", 1999, "", "site0010", "99"}, {"dir/a.b.log", 2000, "dir/", "a.b", "00"},
                          {".hidden", 2024, "", ".hidden", "24"}, {"my.dir/noext", 2024, "my.dir/", "noext", "24"},
                          {"/dev/stdin", 2024, "/dev/", "stdin", "24"}, {"x.krf.", 2024, "", "x.krf", "24"}};
    for (const Case& c : cases) {
        const ShortNames n = shortNames(c.file, c.year);
        EXPECT_EQ(n.folder, c.folder) << c.file;
        EXPECT_EQ(n.base, c.base) << c.file;
        EXPECT_EQ(n.yearText, c.yearText) << c.year;
    }
}

// 29 February is day 31 + 29 = 60, and the last day of the year is 366 in 2024 but 365 in 2025.
TEST(FirstEpochFields, CountTheDayOfYearWithLeapYears) {
    EXPECT_EQ(firstEpochFields(at(2024, 12, 31, 12, 5)).dayOfYear, 366);
    EXPECT_EQ(firstEpochFields(at(2025, 12, 31)).dayOfYear, 365);
    EXPECT_EQ(firstEpochFields(at(2024, 2, 29)).dayOfYear, 60);
    // 2000 is divisible by 400 and so a leap year: 31 + 29 + 1 = 61. 1900 is divisible by 100 but
    // not by 400, so the same date there is 31 + 28 + 1 = 60.
    EXPECT_EQ(firstEpochFields(at(2000, 3, 1)).dayOfYear, 61);
    EXPECT_EQ(firstEpochFields(at(1900, 3, 1)).dayOfYear, 60);
    const FirstEpochFields f = firstEpochFields(at(2024, 12, 31, 12, 5));
    EXPECT_EQ(f.year, 2024);
    EXPECT_EQ(f.hour, 12);
    EXPECT_EQ(f.minute, 5);
    EXPECT_EQ(firstEpochFields(at(0, 0, 0)).dayOfYear, 0);    // no receiver date read
    // A month out of range gives 0 as well, instead of running on into the next year. longName
    // refuses day 0 with "Wrong day of year".
    EXPECT_EQ(firstEpochFields(at(2024, 13, 1)).dayOfYear, 0);
}

// 900 s is written as 15 minutes and 3600 s as one hour. Seconds come out whole, so 0.2 s reads
// "00S" just like 0. A full day gets the unit "00U" instead of a day count.
TEST(FrequencyText, RoundsToTheLargestFittingUnit) {
    struct Case { float interval; const char* text; };
    const Case cases[] = {{30, "30S"}, {1, "01S"}, {0.2f, "00S"}, {0, "00S"}, {900, "15M"},
                          {3600, "01H"}, {59.4f, "59S"}, {86400, "00U"}};
    for (const Case& c : cases) EXPECT_EQ(frequencyText(c.interval), c.text) << c.interval;
}

// The period is last minus first plus one interval, because the last epoch stands for a whole
// interval too. From 10:00:00 to 10:14:59 at 1 s that is 899 + 1 = 900 s, "15M"; without the added
// second it would fall short of the quarter hour. One second less than five minutes (298 + 1 = 299
// s) gives "00U", as do two full days.
TEST(FilePeriodText, CoversTheLogIncludingTheLastInterval) {
    struct Case { EpochDate first, last; float interval; const char* text; };
    const Case cases[] = {
        {at(2024, 12, 31, 0, 0, 0), at(2024, 12, 31, 23, 59, 30), 30, "01D"},
        {at(2024, 3, 1, 10, 0, 0), at(2024, 3, 1, 10, 14, 59), 1, "15M"},
        {at(2024, 3, 1, 10, 0, 0), at(2024, 3, 1, 11, 59, 30), 30, "02H"},
        {at(2024, 3, 1, 0, 0, 0), at(2024, 3, 2, 23, 59, 30), 30, "00U"},
        {at(2024, 3, 1, 10, 0, 0), at(2024, 3, 1, 10, 4, 59), 1, "05M"},
        {at(2024, 3, 1, 10, 0, 0), at(2024, 3, 1, 10, 4, 58), 1, "00U"},
        {at(2024, 2, 28, 12, 0, 0), at(2024, 2, 29, 11, 59, 30), 30, "01D"},   // across 29 February
        {at(2024, 1, 1, 0, 0, 0), at(2024, 12, 31, 23, 59, 30), 30, "01Y"},
    };
    for (const Case& c : cases) EXPECT_EQ(filePeriodText(c.first, c.last, c.interval), c.text) << c.text;
}

// The time block is year, day of year, hour and minute without separators: 2024, 366, 12 and 0
// become "20243661200".
TEST(LongName, BuildsObservationAndNavigationNames) {
    EXPECT_EQ(longName("MRVA", "0", "0", "USA", "R", 2024, 366, 12, 0, "01D", "30S", "MO"),
              "MRVA00USA_R_20243661200_01D_30S_MO.rnx");
    // An empty frequency yields the stem up to the period: neither the type "MN" passed here nor
    // ".rnx" follows.
    EXPECT_EQ(longName("MRVA", "0", "0", "USA", "R", 2024, 366, 12, 0, "01D", "", "MN"),
              "MRVA00USA_R_20243661200_01D");
    // Lower-case arguments come out in capitals. Small numbers are padded to fixed widths: day 5,
    // hour 3 and minute 7 become "0050307".
    EXPECT_EQ(longName("algo", "1", "2", "can", "r", 2025, 5, 3, 7, "01h", "01s", "mo"),
              "ALGO12CAN_R_20250050307_01H_01S_MO.rnx");
}

// Names of the observation types MO and GO change their ending. The navigation name comes back
// unchanged, as Compact RINEX is a format for observation files.
TEST(LongName, CompactRinexNamesEndInCrx) {
    EXPECT_EQ(compactRinexName("MRVA00USA_R_20243661200_01D_30S_MO.rnx"), "MRVA00USA_R_20243661200_01D_30S_MO.crx");
    EXPECT_EQ(compactRinexName("MRVA00USA_R_20243661200_01D_30S_GO.rnx"), "MRVA00USA_R_20243661200_01D_30S_GO.crx");
    EXPECT_EQ(compactRinexName("MRVA00USA_R_20243661200_01D_MN.rnx"), "MRVA00USA_R_20243661200_01D_MN.rnx");
}

TEST(LongName, ReportsTheFirstFailingCheck) {
    // Each case spoils one argument and keeps the others acceptable, so the message tells which
    // check fired. The pairs at the limits fix the ranges: year 10000 and -1, day 0 and 367, hour
    // 24, minute 60. "RR" is reported for its length and "X" for its value.
    struct Case { std::string site, monument, receiver, country, source; int year, doy, hour, minute;
                  std::string period, frequency, type, message; };
    const Case cases[] = {
        {"ALGOX", "0", "0", "USA", "R", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong site code length"},
        {"ALGO", "10", "0", "USA", "R", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong monument number length"},
        {"ALGO", "0", "", "USA", "R", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong receiver number length"},
        {"ALGO", "0", "0", "US", "R", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong country code length"},
        {"ALGO", "0", "0", "USA", "RR", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong data source length"},
        {"ALGO", "0", "0", "USA", "X", 2024, 1, 0, 0, "01D", "30S", "MO", "Wrong data source"},
        {"ALGO", "0", "0", "USA", "R", 10000, 1, 0, 0, "01D", "30S", "MO", "Wrong year"},
        {"ALGO", "0", "0", "USA", "R", -1, 1, 0, 0, "01D", "30S", "MO", "Wrong year"},
        {"ALGO", "0", "0", "USA", "R", 2024, 0, 0, 0, "01D", "30S", "MO", "Wrong day of year"},
        {"ALGO", "0", "0", "USA", "R", 2024, 367, 0, 0, "01D", "30S", "MO", "Wrong day of year"},
        {"ALGO", "0", "0", "USA", "R", 2024, 1, 24, 0, "01D", "30S", "MO", "Wrong hour"},
        {"ALGO", "0", "0", "USA", "R", 2024, 1, 0, 60, "01D", "30S", "MO", "Wrong minute"},
        {"ALGO", "0", "0", "USA", "R", 2024, 1, 0, 0, "1D", "30S", "MO", "Wrong file period length"},
        {"ALGO", "0", "0", "USA", "R", 2024, 1, 0, 0, "01D", "30S", "M", "Wrong data type length"},
        {"ALGO", "0", "0", "USA", "R", 2024, 1, 0, 0, "01D", "30", "MO", "Wrong data frequency length"},
    };
    for (const Case& c : cases) {
        try {
            longName(c.site, c.monument, c.receiver, c.country, c.source, c.year, c.doy, c.hour, c.minute,
                     c.period, c.frequency, c.type);
            // Reached when longName returns instead of throwing; without it such a case would pass
            // unnoticed.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const NameError& e) {
            EXPECT_EQ(e.message, c.message);
        }
    }
}

}  // namespace
