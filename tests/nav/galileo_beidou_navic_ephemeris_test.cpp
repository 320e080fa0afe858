// Galileo ("EN"), BeiDou ("CN") and NavIC ("IE") ephemerides: accuracy, weeks, message types and
// repetitions.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace {

// Checks what the decoder stores for Galileo, BeiDou and NavIC ephemerides. Each test alters a few
// KeplerFields, has a fixture function encode them as a message body, and passes the log to
// storeLog, which returns the filled NavState. Records stand in the order in which their messages
// were accepted, so an index below names a message once the dropped ones are left out. The
// receiver date in a log matters where a week number must be placed in the right rollover.
constexpr double PI = 3.141592653589793;

// Week 1290 and 600 seconds for all three times are the basis of the dates worked out below. Tests
// that need a second satellite change a copy.
KeplerFields galileoFields() {
    KeplerFields k;
    k.sat = 11;
    k.week = 1290;
    k.accuracyIndex = 107;
    k.tow = 600;
    k.toc = 600;
    k.toe = 600;
    return k;
}

TEST(GalileoEphemeris, InavAndFnavOfOneEphemerisAreBothKept) {
    LogBuilder log;
    // The expected data sources are the message flags plus one high bit for the clock: 0x05 gives
    // 512 + 5 = 517 for INAV, and 0x02 gives 256 + 2 = 258 for FNAV.
    log.date(2024, 10, 27).message("EN", galileoBody(galileoFields(), 0x05));
    log.message("EN", galileoBody(galileoFields(), 0x02));
    log.message("EN", galileoBody(galileoFields(), 0x05));   // same sources again: dropped
    log.message("EN", galileoBody(galileoFields(), 0x01));   // E1-B only: another source set
    const auto nav = storeLog(log, "GalileoSources");
    const EphemerisTable<GalileoEphemeris>& t = nav->store.galileo;
    // Four messages leave three records, because the set of sources is part of what makes an
    // ephemeris a repeat: 0x05 and 0x01 are both INAV, yet both are kept.
    ASSERT_EQ(t.count, 3);
    EXPECT_STREQ(t.records[0].navType, "INAV");
    EXPECT_EQ(t.records[0].dataSources, 517);
    EXPECT_STREQ(t.records[1].navType, "FNAV");
    EXPECT_EQ(t.records[1].dataSources, 258);
    EXPECT_EQ(t.records[2].sourceFlags, 1);
    EXPECT_STREQ(t.records[2].navType, "INAV");
}

TEST(GalileoEphemeris, FieldsWeekAndAccuracy) {
    LogBuilder log;
    log.date(2024, 10, 27, 2).message("EN", galileoBody(galileoFields(), 0x04));
    log.message("EN", galileoBody([] { KeplerFields k = galileoFields(); k.sat = 12; return k; }(), 0x00));
    const auto nav = storeLog(log, "GalileoFields");
    ASSERT_EQ(nav->store.galileo.count, 2);
    const GalileoEphemeris& r = nav->store.galileo.records[0];
    EXPECT_EQ(r.week, 2314);   // 1290 + 1024
    EXPECT_EQ(r.sisaIndex, 107);
    // From index 100 on, the accuracy grows in steps of 0.16 m from 2 m: 2 + 7 * 0.16 = 3.12.
    EXPECT_FLOAT_EQ(r.sisa, 3.12f);
    EXPECT_EQ(r.bgdE5aE1, 1.5e-9f);
    EXPECT_EQ(r.bgdE5bE1, 2.5e-9f);
    EXPECT_EQ(r.ai0, 60.5f);
    EXPECT_EQ(r.ai2, 0.0125f);
    EXPECT_EQ(r.ionoFlags, 3);
    EXPECT_EQ(r.spareInt, 99);
    // Angles arrive in semicircles and are stored in radians. The exact comparison holds only
    // while the converter multiplies by the same value of pi as this file.
    EXPECT_EQ(r.m0, 0.25 * PI);
    EXPECT_EQ(r.tocEpoch.year, 2024.0f);   // GPS week 2314, second 600
    EXPECT_EQ(r.tocEpoch.month, 5.0f);
    EXPECT_EQ(r.tocEpoch.day, 12.0f);
    EXPECT_EQ(r.tocEpoch.minute, 10.0f);
    // The time scale comes from the last argument of date() above, the receiver's time base.
    EXPECT_EQ(r.tocEpoch.timeScale, 2.0f);
    const GalileoEphemeris& none = nav->store.galileo.records[1];
    EXPECT_STREQ(none.navType, "");   // no source bit: kept without a type
    EXPECT_EQ(none.dataSources, 0);
}

TEST(GalileoEphemeris, ShortMessageLeavesNoRecord) {
    LogBuilder log;
    log.message("EN", gpsLnavBody(galileoFields()));   // 123 bytes: the Galileo fields are missing
    EXPECT_EQ(storeLog(log, "GalileoShort")->store.galileo.count, 0);
}

TEST(BeidouEphemeris, D1AndD2ByPrn) {
    struct Case { uint8_t sat; const char* type; };
    // All messages carry the same flags, so the PRN alone decides: 1 to 5 and 59 upwards give D2,
    // the numbers between give D1. Both edges, 5 against 6 and 58 against 59, are covered.
    const Case cases[] = {{1, "D2"}, {3, "D2"}, {5, "D2"}, {6, "D1"}, {12, "D1"}, {58, "D1"}, {59, "D2"}, {60, "D2"}};
    LogBuilder log;
    for (const Case& c : cases) {
        KeplerFields k;
        k.sat = c.sat;
        log.message("CN", beidouBody(k, 0x02, 134));
    }
    const auto nav = storeLog(log, "BeidouD1D2");
    ASSERT_EQ(nav->store.beidou.count, int(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_STREQ(nav->store.beidou.records[i].navType, cases[i].type) << "PRN " << int(cases[i].sat);
}

TEST(BeidouEphemeris, CivilTypesAndTheirFields) {
    struct Case { uint8_t flags; int length; const char* type; };
    // When several type bits are set, the lowest listed one wins: 0x09 is D1 and not CNV1, and
    // 0x28 is CNV1 and not CNV2. A message with only 0x80 is still stored, with an empty type.
    const Case cases[] = {{0x08, 152, "CNV1"}, {0x20, 160, "CNV2"}, {0x40, 152, "CNV3"},
                          {0x09, 152, "D1"},   {0x28, 160, "CNV1"}, {0x80, 152, ""}};
    for (const Case& c : cases) {
        KeplerFields k;
        k.sat = 20;
        LogBuilder log;
        log.message("CN", beidouBody(k, c.flags, c.length));
        const auto nav = storeLog(log, "BeidouCivil");
        ASSERT_EQ(nav->store.beidou.count, 1);
        EXPECT_STREQ(nav->store.beidou.records[0].navType, c.type) << int(c.flags);
    }
    LogBuilder log;
    log.message("CN", beidouBody(KeplerFields{}, 0x20, 160)).message("CN", beidouBody(KeplerFields{}, 0x01, 134));
    const auto nav = storeLog(log, "BeidouCivilFields");
    const BeidouEphemeris& civil = nav->store.beidou.records[0];
    EXPECT_EQ(civil.tgd2, -2.0e-9f);
    EXPECT_EQ(civil.typeFlags, 0x20);
    EXPECT_EQ(civil.spareInt, 11);
    EXPECT_EQ(civil.aDot, 3.5e-3);
    // The float is widened, multiplied in double and narrowed again. The expected value has to
    // take the same steps, or rounding could break the exact comparison.
    EXPECT_EQ(civil.deltaN0Dot, float(double(4e-13f) * PI));
    EXPECT_EQ(civil.isc, 1.5e-9f);
    EXPECT_EQ(civil.keptWords[2], 0xC3u);
    // A civil message leaves the data ages at 0, just as the 134-byte message leaves aDot at 0
    // further down, so neither layout may fill fields that belong to the other.
    EXPECT_EQ(civil.aodc, 0);
    const BeidouEphemeris& d2 = nav->store.beidou.records[1];
    EXPECT_EQ(d2.aodc, 21);
    EXPECT_EQ(d2.aode, 22);
    EXPECT_EQ(d2.aDot, 0.0);
}

TEST(BeidouEphemeris, BdtWeekAndTocEpoch) {
    KeplerFields k;
    k.week = 990;
    k.toc = 0;
    k.toe = 0;
    k.tow = 30;
    LogBuilder log;
    log.date(2024, 12, 22).message("CN", beidouBody(k, 0x01, 134));
    const auto nav = storeLog(log, "BeidouWeek");
    const BeidouEphemeris& r = nav->store.beidou.records[0];
    EXPECT_EQ(r.week, 990);   // BDT week, not unwrapped
    EXPECT_EQ(r.ura, 4);
    // The stored week stays 990, but the calendar date needs the GPS week: 990 + 1356 = 2346,
    // which begins on 22 December 2024.
    EXPECT_EQ(r.tocEpoch.year, 2024.0f);   // GPS week 2346, second 0
    EXPECT_EQ(r.tocEpoch.month, 12.0f);
    EXPECT_EQ(r.tocEpoch.day, 22.0f);
    EXPECT_EQ(r.tocEpoch.hour, 0.0f);
}

TEST(BeidouEphemeris, RepeatsAndUnlistedLengths) {
    KeplerFields k, other = k;
    other.sat = 9;
    LogBuilder log;
    log.message("CN", beidouBody(k, 0x01, 134)).message("CN", beidouBody(k, 0x01, 134));
    log.message("CN", beidouBody(k, 0x08, 152));                    // another type: kept
    log.message("CN", Body(beidouBody(other, 0x01, 134)).zeros(6));   // length 140: never stored
    const auto nav = storeLog(log, "BeidouRepeats");
    ASSERT_EQ(nav->store.beidou.count, 2);
    EXPECT_STREQ(nav->store.beidou.records[1].navType, "CNV1");
    // Index 2 lies past the count on purpose: a satellite number of 0 there shows that the
    // 140-byte message left no trace in the next free record.
    EXPECT_EQ(nav->store.beidou.records[2].sat, 0);
}

TEST(NavicEphemeris, WeekUnwrappedLikeGpsAndOutOfRangeWeekIgnored) {
    // The copies are taken before k gets its week and flags, so late and later keep the default
    // flags and need weeks of their own.
    KeplerFields k, late = k, later = k;
    k.week = 252;
    k.flags = 0x01;
    late.week = 1500;
    later.sat = 6;
    later.week = 1023;
    LogBuilder log;
    log.date(2024, 2, 4).message("IE", gpsLnavBody(k)).message("IE", gpsLnavBody(late));
    log.message("IE", gpsLnavBody(later));
    const auto nav = storeLog(log, "NavicWeek");
    // Week 1500 does not fit the ten-bit range up to 1023, so that message adds nothing and the
    // record of satellite 6 moves up to index 1.
    ASSERT_EQ(nav->store.navic.count, 2);
    const NavicEphemeris& r = nav->store.navic.records[0];
    // The receiver date of 4 February 2024 lies in GPS week 2300, and 252 + 2 * 1024 meets it
    // exactly.
    EXPECT_EQ(r.week, 2300);
    EXPECT_EQ(r.fitInterval, 4.0f);
    EXPECT_EQ(r.ura, 4);
    EXPECT_EQ(r.tocEpoch.year, 2024.0f);
    EXPECT_EQ(r.tocEpoch.day, 4.0f);
    EXPECT_EQ(nav->store.navic.records[1].week, 2047);   // 1277 weeks back: one rollover later
    EXPECT_EQ(nav->store.navic.records[1].fitInterval, 0.0f);   // flag bit 0 clear
}

TEST(NavicEphemeris, RepeatOfSatelliteToeAndWeekIsDropped) {
    KeplerFields k, again = k, nextWeek = k;
    // A new iode alone does not make a new ephemeris: the second message is dropped, and the first
    // one's 33 must remain. Week 253 differs in the key and is stored as 253 + 2048 = 2301.
    again.iode = 99;
    nextWeek.week = 253;
    LogBuilder log;
    log.date(2024, 2, 4);
    for (const KeplerFields& f : {k, again, nextWeek}) log.message("IE", gpsLnavBody(f));
    const auto nav = storeLog(log, "NavicRepeats");
    ASSERT_EQ(nav->store.navic.count, 2);
    EXPECT_EQ(nav->store.navic.records[0].iode, 33);
    EXPECT_EQ(nav->store.navic.records[1].week, 2301);
}

}  // namespace
