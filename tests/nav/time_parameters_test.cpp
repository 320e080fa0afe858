// UTC parameter sets, GLONASS time offsets and the leap seconds, stored from logs in pass 1.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace {

// The default field values. The tests read them back as tot 61440, a1 2e-15, 18 leap seconds and a
// week sent as 252.
UtcFields setA() { return UtcFields{}; }
// Differs from setA in a0 and tot, so the a0 of a stored record tells which of the two sets it
// came from.
UtcFields setB() {
    UtcFields f;
    f.a0 = -2.5e-9;
    f.tot = 147456;
    return f;
}

// Appends the Galileo to GPS offset (a0g, a1g, t0g, week 266) to the common UTC fields. An "EU"
// body without this tail is too short and is ignored, so a test that sends "EU" and wants it
// stored has to build the body here.
Body galileoUtcBody(const UtcFields& f, float a0g = 1.5e-9f) {
    Body b = utcBody(f);
    b.f4(a0g).f4(-4e-15f).u32(43200).u16(266);
    return b;
}

TEST(GpsUtc, RepeatOfTheLastSetIsIgnoredButALaterReturnIsStored) {
    LogBuilder log;
    log.date(2024, 2, 4).epochTime(3723000);
    // Each set is compared with the last stored one only. The second A repeats it and is dropped,
    // B is new, and the final A differs from B and is stored again, which makes three records.
    for (const UtcFields& f : {setA(), setA(), setB(), setA()}) log.message("UO", utcBody(f));
    const auto nav = storeLog(log, "GpsUtcRepeats");
    const UtcTable& t = nav->params.gpsUtc;
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.records[0].a0, setA().a0);
    EXPECT_EQ(t.records[1].a0, setB().a0);
    EXPECT_EQ(t.records[2].a0, setA().a0);
    const UtcRecord& r = t.records[0];
    EXPECT_EQ(r.a1, 2e-15f);
    EXPECT_EQ(r.tot, 61440u);
    EXPECT_EQ(r.week, 2300);   // 252 + 2048
    EXPECT_EQ(r.dtls, 18);
    EXPECT_EQ(r.dn, 7);
    EXPECT_EQ(r.wnlsf, 2100);
    EXPECT_EQ(r.dtlsf, 18);
    EXPECT_EQ(r.received.year, 2024.0f);
    // 3723000 ms is 3600 + 2 * 60 + 3 seconds, so the set was received at 01:02:03.
    EXPECT_EQ(r.received.hour, 1.0f);
    EXPECT_EQ(r.received.minute, 2.0f);
    EXPECT_EQ(r.received.second, 3.0f);
    EXPECT_EQ(nav->params.leapSeconds, 18);
}

TEST(LeapSeconds, FollowTheMessagesThatCarryThem) {
    // "CU" and "IU" expect 0 even with a plausible count, because the leap seconds are not taken
    // from these two messages.
    struct Case { const char* id; int8_t dtls; int expected; };
    // A count outside 0-99 (no GPS - UTC a "LEAP SECONDS" line carries) is not taken.
    const Case cases[] = {{"UO", 18, 18}, {"QU", 17, 17}, {"EU", 19, 19}, {"EU", -3, 0}, {"UO", 100, 0},
                          {"CU", 4, 0}, {"IU", 19, 0}};
    for (const Case& c : cases) {
        UtcFields f;
        f.dtls = c.dtls;
        LogBuilder log;
        // "EU" needs the longer body. With the common fields alone it would be dropped as too
        // short, and the expected 19 could not be reached.
        log.message(c.id, std::string(c.id) == "EU" ? galileoUtcBody(f) : utcBody(f));
        EXPECT_EQ(storeLog(log, "LeapSeconds")->params.leapSeconds, c.expected) << c.id;
    }
    EXPECT_EQ(storeLog(LogBuilder().date(2024, 1, 1), "NoLeapSeconds")->params.leapSeconds, 0);
}

// A UTC set whose reference time gives no RINEX time tag (time of week beyond the week, a date
// after 2099) or whose a0 needs a three-digit exponent is not stored, and counted.
TEST(UtcSets, WithoutAValidReferenceTimeAreNotStored) {
    // The limits are tested from both sides: 604799 is the last second of a week and passes,
    // 604800 does not. 30000 weeks are about 575 years, which ends well past 2099 whether counted
    // from the GPS or the BeiDou epoch.
    struct Case { const char* id; uint32_t tot; uint16_t wnt; double a0; bool stored; };
    const Case cases[] = {{"UO", 604799, 252, 1e-9, true}, {"UO", 604800, 252, 1e-9, false},
                          {"UO", 0, 30000, 1e-9, false},   {"UO", 0, 252, 7e200, false},
                          {"CU", 0, 944, 1e-9, true},      {"CU", 0, 30000, 1e-9, false},
                          {"EU", 604800, 252, 1e-9, false}, {"IU", 0, 252, 1e-9, true},
                          {"QU", 604800, 252, 1e-9, false}};
    for (const Case& c : cases) {
        UtcFields f;
        f.tot = c.tot;
        f.wnt = c.wnt;
        f.a0 = c.a0;
        LogBuilder log;
        log.date(2024, 1, 1).message(c.id, std::string(c.id) == "EU" ? galileoUtcBody(f) : utcBody(f));
        const auto nav = storeLog(log, "UtcSets");
        const NavParams& p = nav->params;
        // Summing the five tables lets one check serve every message id. It does not show which
        // table took the set.
        const int stored = p.gpsUtc.count + p.beidouUtc.count + p.galileoUtc.count + p.navicUtc.count + p.qzssUtc.count;
        EXPECT_EQ(stored, c.stored ? 1 : 0) << c.id << " " << c.tot << " " << c.wnt;
        // A refused set must raise the damage counter by exactly one and a stored set must leave
        // it at zero, so nothing is dropped silently.
        EXPECT_EQ(p.damagedTimeParameters, c.stored ? 0 : 1) << c.id << " " << c.tot << " " << c.wnt;
    }
}

TEST(LeapSeconds, CuDoesNotOverwriteTheGpsValue) {
    UtcFields gps, beidou;
    beidou.dtls = 4;
    // BDT weeks start 1356 weeks after GPS weeks, so 944 names the same week as GPS week 2300.
    beidou.wnt = 944;
    LogBuilder log;
    log.message("UO", utcBody(gps)).message("CU", utcBody(beidou));
    const auto nav = storeLog(log, "CuLeapSeconds");
    // "CU" comes after "UO" and carries 4, so taking the value from the latest message of either
    // kind would give 4 here.
    EXPECT_EQ(nav->params.leapSeconds, 18);
    ASSERT_EQ(nav->params.beidouUtc.count, 1);
    EXPECT_EQ(nav->params.beidouUtc.records[0].week, 944);   // BDT week as sent
}

TEST(GalileoUtc, SetSeenBeforeAnywhereIsIgnored) {
    LogBuilder log;
    // The third set equals the first, not the one stored last. Galileo sets are compared with the
    // whole table, so it is dropped, while the same sequence in the GPS table would store it.
    for (const UtcFields& f : {setA(), setB(), setA()}) log.message("EU", galileoUtcBody(f));
    const auto nav = storeLog(log, "GalileoUtc");
    const UtcTable& t = nav->params.galileoUtc;
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.records[0].week, 2300);
    EXPECT_EQ(t.records[0].a0g, 1.5e-9f);
    EXPECT_EQ(t.records[0].a1g, -4e-15f);
    EXPECT_EQ(t.records[0].t0g, 43200u);
    EXPECT_EQ(t.records[0].wn0g, 266 + 2048);
}

TEST(NavicUtc, OutOfRangeWeekOrTimeIsIgnored) {
    // The first two sets are each one step past a limit, week 1024 and second 604800. The third
    // sits on both limits and is the only one stored.
    UtcFields late, lateTime, good;
    late.wnt = 1024;
    lateTime.tot = 604800;
    good.wnt = 1023;
    good.tot = 604799;
    LogBuilder log;
    log.message("IU", utcBody(late)).message("IU", utcBody(lateTime)).message("IU", utcBody(good));
    const auto nav = storeLog(log, "NavicUtcRange");
    ASSERT_EQ(nav->params.navicUtc.count, 1);
    // The log has no date, so the 10-bit week gets the fixed shift: 1023 + 2048 = 3071.
    EXPECT_EQ(nav->params.navicUtc.records[0].week, 1023 + 2048);
}

TEST(NavicUtc, WrapsAfterNinetyNineSets) {
    LogBuilder log;
    for (int i = 0; i < 100; ++i) {
        UtcFields f;
        // Every a0 is different, so no set is dropped as a repeat and all 100 reach the table.
        f.a0 = 1e-9 * (i + 1);
        log.message("IU", utcBody(f));
    }
    const auto nav = storeLog(log, "NavicUtcWrap");
    const UtcTable& t = nav->params.navicUtc;
    // Sets 1 to 99 fill records 0 to 98, then set 100 goes to record 0 and the count restarts at
    // 1. After a wrap the count is therefore not the number of filled records.
    EXPECT_EQ(t.count, 1);
    EXPECT_EQ(t.records[0].a0, 1e-9 * 100);   // the 100th set overwrote the first
    EXPECT_EQ(t.records[98].a0, 1e-9 * 99);
    // Record 99 is never written, which shows that the wrap comes after 99 sets and not after 100.
    EXPECT_EQ(t.records[99].a0, 0.0);
}

TEST(GpsUtc, FullTableTakesNoFurtherSetWhileLeapSecondsFollow) {
    LogBuilder log;
    for (int i = 0; i < MAX_UTC_RECORDS + 5; ++i) {
        UtcFields f;
        f.a0 = 1e-9 * (i + 1);
        // Only the five sets that find the table full carry 19, so reading 19 at the end proves
        // that their leap seconds were still taken.
        f.dtls = int8_t(i < MAX_UTC_RECORDS ? 18 : 19);
        log.message("UO", utcBody(f));
    }
    const auto nav = storeLog(log, "GpsUtcFull");
    const UtcTable& t = nav->params.gpsUtc;
    EXPECT_EQ(t.count, MAX_UTC_RECORDS);
    // The last record holds set number MAX_UTC_RECORDS. None of the five later sets replaced it,
    // unlike in the NavIC table, which wraps.
    EXPECT_EQ(t.records[MAX_UTC_RECORDS - 1].a0, 1e-9 * MAX_UTC_RECORDS);
    EXPECT_EQ(nav->params.leapSeconds, 19);
}

TEST(SbasUtc, OnlyTheFullLengthMessageIsStored) {
    UtcFields f;
    f.dtls = 17;
    f.wnt = 2300;
    LogBuilder log;
    log.message("UO", utcBody(UtcFields{}));   // leap seconds 18
    // The full message has 8 more bytes after the UTC fields (1 + 4 + 2 + 1), and this one has
    // only 4. Its leap seconds of 17 must not replace the 18 from "UO".
    log.message("WU", Body(utcBody(f)).zeros(4));   // a short "WU": not a set of zeros
    const auto before = storeLog(log, "SbasUtcShort");
    EXPECT_EQ(before->params.sbasUtc.count, 0);
    EXPECT_EQ(before->params.leapSeconds, 18);

    // The same log is extended, so it now holds "UO", the short "WU" and the full one. A count of
    // 1 shows that the short one is still passed over.
    log.message("WU", Body(utcBody(f)).u8(1).u32(345600).u16(2300).u8(1));
    const auto after = storeLog(log, "SbasUtcFull");
    ASSERT_EQ(after->params.sbasUtc.count, 1);
    const UtcRecord& r = after->params.sbasUtc.records[0];
    EXPECT_EQ(r.week, 2300);   // as sent
    EXPECT_EQ(r.utcStandard, 1);
    EXPECT_EQ(r.sbasTow, 345600u);
    EXPECT_EQ(r.sbasWeek, 2300);
    EXPECT_EQ(r.glonassIndicator, 1);
    EXPECT_EQ(after->params.leapSeconds, 17);
}

TEST(GlonassTime, LastOffsetsWin) {
    LogBuilder log;
    log.date(2024, 3, 1).message("NU", Body().f8(1.25e-8).f4(-3.5e-9f).zeros(8));
    log.date(2024, 3, 2).message("NU", Body().f8(-7.5e-9).f4(2.5e-9f).zeros(8));
    log.date(2024, 3, 3).message("NU", Body().f8(-7.5e200).f4(1e-9f).zeros(8));   // no D17.10 holds it
    const auto nav = storeLog(log, "GlonassTime");
    EXPECT_EQ(nav->params.glonassTime.offsetA, -7.5e-9);
    EXPECT_EQ(nav->params.glonassTime.offsetB, 2.5e-9f);
    // The refused third message leaves the reception date alone as well: the day stays 2, matching
    // the offsets that are kept.
    EXPECT_EQ(nav->params.glonassTime.received.day, 2.0f);
    EXPECT_EQ(nav->params.damagedTimeParameters, 1);
}

TEST(TimeParameters, MessagesTooShortForTheirFieldsAreIgnored) {
    LogBuilder log;
    log.message("UO", Body().f8(1e-9).f4(0).u32(61440));   // stops before the week
    log.message("NU", Body().f8(1e-9));
    log.message("EU", utcBody(UtcFields{}));                // lacks the GPS offset
    const auto nav = storeLog(log, "ShortParameters");
    EXPECT_EQ(nav->params.gpsUtc.count, 0);
    // The "NU" body does hold the first offset, yet it stays 0: a message that is too short is
    // dropped whole and not read as far as it goes.
    EXPECT_EQ(nav->params.glonassTime.offsetA, 0.0);
    EXPECT_EQ(nav->params.galileoUtc.count, 0);
    // The "EU" body carries the default leap seconds, so 0 shows that a short message does not
    // deliver them either.
    EXPECT_EQ(nav->params.leapSeconds, 0);
}

}  // namespace
