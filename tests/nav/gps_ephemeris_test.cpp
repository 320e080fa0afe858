// GPS and QZSS ephemerides from "GE" and "QE": fields, weeks, message types and repetitions.
#include <gtest/gtest.h>

#include <cstring>

#include "nav_fixture.h"

namespace {

// The expected angles are compared bit for bit, so this constant has to be the same double that
// the store scales with.
constexpr double PI = 3.141592653589793;

// Week 2300 is the sent 252 plus 2048. It starts on Sunday 2024-02-04, so toc 7200 falls at 02:00
// of that day.
TEST(GpsEphemeris, LnavFieldsInRecordUnits) {
    KeplerFields k;
    k.flags = 0x06;
    k.accuracyIndex = 3;
    k.health = 0x81;
    LogBuilder log;
    log.date(2024, 2, 4, 1).message("GE", gpsLnavBody(k));
    const auto nav = storeLog(log, "GpsLnavFields");
    ASSERT_EQ(nav->store.gps.count, 1);
    const GpsEphemeris& r = nav->store.gps.records[0];
    EXPECT_EQ(r.sat, 5);
    EXPECT_EQ(r.tow, 7000u);
    EXPECT_EQ(r.flags, 0x06);
    EXPECT_EQ(r.iodc, 100);
    EXPECT_EQ(r.toc, 7200);
    EXPECT_EQ(r.uraIndex, 3);
    EXPECT_EQ(r.ura, 5.7);
    EXPECT_EQ(r.health, 0x81);
    EXPECT_EQ(r.week, 2300);
    EXPECT_EQ(r.tgd, -1.1e-8f);
    EXPECT_EQ(r.af1, -3.4e-12f);
    EXPECT_EQ(r.af0, 2.5e-4f);
    EXPECT_EQ(r.toe, 7200);
    EXPECT_EQ(r.iode, 33);
    EXPECT_EQ(r.sqrtA, 5153.6);
    EXPECT_EQ(r.e, 0.011);
    EXPECT_EQ(r.m0, 0.25 * PI);
    EXPECT_EQ(r.omega0, -0.5 * PI);
    EXPECT_EQ(r.i0, 0.3 * PI);
    EXPECT_EQ(r.omega, 0.75 * PI);
    // Float angles are widened to double, scaled and rounded back once. The expectation repeats
    // these steps, since multiplying in float could differ in the last bit.
    EXPECT_EQ(r.deltaN, float(double(1.5e-9f) * PI));
    EXPECT_EQ(r.omegaDot, float(double(-2.5e-9f) * PI));
    EXPECT_EQ(r.idot, float(double(1e-10f) * PI));
    EXPECT_EQ(r.crc, 250.0f);
    EXPECT_EQ(r.cis, -5e-8f);
    EXPECT_STREQ(r.navType, "LNAV");
    EXPECT_EQ(r.fitInterval, 4.0f);
    EXPECT_EQ(r.tocEpoch.year, 2024.0f);
    EXPECT_EQ(r.tocEpoch.month, 2.0f);
    EXPECT_EQ(r.tocEpoch.day, 4.0f);
    EXPECT_EQ(r.tocEpoch.hour, 2.0f);
    EXPECT_EQ(r.tocEpoch.timeScale, 1.0f);
}

TEST(GpsEphemeris, TocAndToeWeeksBesideTheMessageTime) {
    // A message sent early in week 2300 whose toc lies in the last seconds of week 2299 and
    // whose toe is the start of the next week: LNAV takes the toe week, CNAV the toc week.
    KeplerFields k;
    // The toc is 604800 - 604784 = 16 seconds before the week change, hence 23:59:44 on the
    // Saturday, although the sent week number already belongs to the Sunday.
    k.tow = 10;
    k.toc = 604784;
    k.toe = 0;
    KeplerFields next = k;
    next.tow = 604790;
    next.toc = 604790;
    // A satellite of its own keeps this LNAV message from meeting the repeat rule, as its toe
    // equals that of the first one.
    next.sat = 6;
    LogBuilder log;
    log.date(2024, 2, 4).message("GE", gpsLnavBody(k)).message("GE", gpsExtendedBody(k, 0x02, 168));
    log.message("GE", gpsExtendedBody(next, 0x01, 160));
    const auto nav = storeLog(log, "GpsWeeks");
    ASSERT_EQ(nav->store.gps.count, 3);
    const GpsEphemeris* r = nav->store.gps.records;
    EXPECT_EQ(r[0].week, 2300);
    EXPECT_EQ(r[0].tocEpoch.day, 3.0f);      // 2024-02-03 23:59:44
    EXPECT_EQ(r[0].tocEpoch.second, 44.0f);
    // Same fields as the record before, but the CNAV week follows the toc back into the previous
    // week. The two are both stored because their types differ.
    EXPECT_EQ(r[1].week, 2299);
    EXPECT_STREQ(r[1].navType, "CNAV");
    EXPECT_EQ(r[2].week, 2301);             // LNAV: toe 0 after tow 604790 is in the next week
    EXPECT_STREQ(r[2].navType, "LNAV");
}

TEST(GpsEphemeris, ExtendedMessageTypesAndFields) {
    struct Case { uint8_t flags; int length; const char* type; };
    // The order in which the flag bits are tested depends on the length. At 160, 0x08 wins over
    // 0x02, and 0x02 over 0x01; at 168, both 0x02 and 0x01 win over 0x08, so 0x0A is CNV2 in the
    // short form and CNAV in the long one. Flags without a listed bit give an empty type.
    const Case cases[] = {{0x08, 160, "CNV2"}, {0x0A, 160, "CNV2"}, {0x03, 160, "CNAV"}, {0x01, 160, "LNAV"},
                          {0x00, 160, ""},     {0x0A, 168, "CNAV"}, {0x09, 168, "LNAV"}, {0x08, 168, "CNV2"},
                          {0x04, 168, "CNAV"}, {0xF0, 168, ""}};
    for (const Case& c : cases) {
        LogBuilder log;
        log.message("GE", gpsExtendedBody(KeplerFields{}, c.flags, c.length));
        const auto nav = storeLog(log, "GpsTypes");
        // A message whose type stays empty is stored all the same.
        ASSERT_EQ(nav->store.gps.count, 1);
        // The cast prints the flags as a number; a uint8_t would be streamed as a character.
        EXPECT_STREQ(nav->store.gps.records[0].navType, c.type) << int(c.flags) << " at " << c.length;
    }
    LogBuilder log;
    KeplerFields k;
    // Under LNAV this IODC would give a fit interval of 4, so the zero checked below comes from
    // the message type and not from the IODC.
    k.iodc = 100;
    KeplerFields qzss = k;
    qzss.sat = 193;   // J01
    log.message("GE", gpsExtendedBody(k, 0x02, 168)).message("QE", gpsExtendedBody(qzss, 0x08, 160));
    const auto nav = storeLog(log, "GpsExtended");
    const GpsEphemeris& isc = nav->store.gps.records[0];
    EXPECT_EQ(isc.typeFlags, 0x02);
    EXPECT_EQ(isc.top, 5400);
    EXPECT_EQ(isc.spareInt, 77);
    EXPECT_EQ(isc.aDot, 1.25e-3);
    EXPECT_EQ(isc.deltaN0Dot, float(double(2e-13f) * PI));
    EXPECT_EQ(isc.uraiEd, 1);
    EXPECT_EQ(isc.uraiNed2, 4);
    EXPECT_EQ(isc.iscL1ca, 1e-9f);
    EXPECT_EQ(isc.iscL5q5, 4e-9f);
    // The addend is the last float in both layouts, but at a different offset: four group delays
    // precede it at length 168 and two at 160. Delays that a layout does not carry stay zero, as
    // the iscL1cp check here and the iscL1ca check on the QZSS record show.
    EXPECT_EQ(isc.clockBiasAddend, 5e-10f);
    EXPECT_EQ(isc.iscL1cp, 0.0f);
    EXPECT_EQ(isc.fitInterval, 0.0f);   // no fit interval outside LNAV
    const GpsEphemeris& l1c = nav->store.qzss.records[0];
    EXPECT_EQ(l1c.iscL1cp, 6e-9f);
    EXPECT_EQ(l1c.iscL1cd, 7e-9f);
    EXPECT_EQ(l1c.clockBiasAddend, 8e-10f);
    EXPECT_EQ(l1c.iscL1ca, 0.0f);
}

// Type and toe tell the records of one satellite apart. The second message differs in IODE alone
// and is dropped, so the stored IODE stays 33; the same toe as CNAV, or another toe as LNAV, gives
// a new record.
TEST(GpsEphemeris, RepeatOfOneTypeAndToeKeepsTheFirst) {
    KeplerFields first, again = first, cnav = first, otherToe = first;
    again.iode = 34;
    otherToe.toe = 14400;
    LogBuilder log;
    log.message("GE", gpsLnavBody(first)).message("GE", gpsLnavBody(again));
    log.message("GE", gpsExtendedBody(cnav, 0x02, 168)).message("GE", gpsLnavBody(otherToe));
    const auto nav = storeLog(log, "GpsRepeats");
    ASSERT_EQ(nav->store.gps.count, 3);
    EXPECT_EQ(nav->store.gps.records[0].iode, 33);
    EXPECT_STREQ(nav->store.gps.records[1].navType, "CNAV");
    EXPECT_EQ(nav->store.gps.records[2].toe, 14400);
}

// The second CNAV message is a repeat, so the LNAV message after it lands in slot 1. An LNAV body
// ends before the type flags and group delays, so a non-zero value in those fields could only be
// left over from the dropped message.
TEST(GpsEphemeris, DroppedRepeatLeavesNothingInTheReusedSlot) {
    KeplerFields k, next = k;
    next.sat = 6;
    LogBuilder log;
    log.message("GE", gpsExtendedBody(k, 0x02, 168)).message("GE", gpsExtendedBody(k, 0x02, 168));
    log.message("GE", gpsLnavBody(next));
    const auto nav = storeLog(log, "GpsReusedSlot");
    ASSERT_EQ(nav->store.gps.count, 2);
    const GpsEphemeris& r = nav->store.gps.records[1];
    EXPECT_EQ(r.sat, 6);
    EXPECT_EQ(r.typeFlags, 0);
    EXPECT_EQ(r.iscL1ca, 0.0f);
    EXPECT_EQ(r.clockBiasAddend, 0.0f);
}

TEST(GpsEphemeris, FitIntervalFromTheIodc) {
    struct Case { int16_t iodc; float fit; };
    // The limit lies between 239 and 240, and a negative IODC counts as below it.
    const Case cases[] = {{100, 4}, {239, 4}, {240, 0}, {300, 0}, {-5, 4}};
    for (const Case& c : cases) {
        KeplerFields k;
        k.iodc = c.iodc;
        LogBuilder log;
        log.message("GE", gpsLnavBody(k));
        EXPECT_EQ(storeLog(log, "GpsFit")->store.gps.records[0].fitInterval, c.fit) << "IODC " << c.iodc;
    }
}

// PRN 193 is not reduced to a number within QZSS, and the message identifier alone selects the
// table.
TEST(GpsEphemeris, QzssPrnKeptAsSentInItsOwnTable) {
    KeplerFields k;
    k.sat = 193;
    LogBuilder log;
    log.message("QE", gpsLnavBody(k));
    const auto nav = storeLog(log, "QzssPrn");
    ASSERT_EQ(nav->store.qzss.count, 1);
    EXPECT_EQ(nav->store.qzss.records[0].sat, 193);
    EXPECT_EQ(nav->store.gps.count, 0);
}

TEST(GpsEphemeris, UnlistedLengthLeavesNoRecordAndTheLogStaysInStep) {
    KeplerFields k, after = k;
    after.sat = 8;
    LogBuilder log;
    // 122 + 27 body bytes give length 150, which matches no layout. The reader still has to step
    // over the whole body, or the message for satellite 8 would not be found.
    log.message("GE", Body(gpsLnavBody(k)).zeros(27));   // length 150
    log.message("GE", gpsLnavBody(after));
    const auto nav = storeLog(log, "GpsLength150");
    ASSERT_EQ(nav->store.gps.count, 1);
    EXPECT_EQ(nav->store.gps.records[0].sat, 8);
}

// The store function is called directly, without a log, so that the table can be filled quickly.
// Once it is full, further records are turned away and the stored ones stay; nothing wraps round
// as in the ionosphere tables.
TEST(GpsEphemeris, FullTableTakesNoFurtherRecord) {
    auto nav = std::make_unique<NavState>();
    KeplerFields k;
    const EpochDate none;
    for (int i = 0; i < MAX_EPHEMERIDES + 3; ++i) {
        // A new toe on each turn keeps the repeat rule from dropping records before the table is
        // full.
        k.toe = i * 16;
        const Body b = gpsLnavBody(k);
        storeGpsEphemeris(nav->store.gps, b.bytes.data(), 123, none);
    }
    EXPECT_EQ(nav->store.gps.count, MAX_EPHEMERIDES);
    EXPECT_EQ(nav->store.gps.records[MAX_EPHEMERIDES - 1].toe, (MAX_EPHEMERIDES - 1) * 16);
}

}  // namespace
