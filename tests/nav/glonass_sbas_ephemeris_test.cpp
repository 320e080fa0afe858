// GLONASS ("NE") and SBAS ("WE") ephemerides: fields, UTC epochs and repetitions.
#include <gtest/gtest.h>

#include "nav_fixture.h"

namespace {

// The broadcast day wins over the receiver date of 2024. N4 7 selects the four-year block starting
// in 1996 + 4 * (7 - 1) = 2020, and NT 60 is its 60th day, 29 February. tb 5000 is 01:23:20 Moscow
// time, and taking off three hours crosses midnight back to 28 February, 22:23:20 UTC.
TEST(GlonassEphemeris, FieldsAndUtcEpochOfTb) {
    GlonassFields f;
    f.NT = 60;
    f.tb = 5000;
    LogBuilder log;
    // The message length counts one byte more than the body, so 103 goes with the 102 bytes that
    // glonassBody writes. The same offset of one holds for the other lengths in these tests.
    log.date(2024, 6, 30, 1).message("NE", glonassBody(f, 103));
    const auto nav = storeLog(log, "GlonassFields");
    ASSERT_EQ(nav->store.glonass.count, 1);
    const GlonassEphemeris& r = nav->store.glonass.records[0];
    EXPECT_EQ(r.sat, 7);
    EXPECT_EQ(r.freqNum, -3);
    EXPECT_EQ(r.NT, 60);
    EXPECT_EQ(r.tk, 43000);
    EXPECT_EQ(r.tb, 5000);
    EXPECT_EQ(r.health, 0);
    EXPECT_EQ(r.age, 1);
    EXPECT_EQ(r.flags, 5);
    EXPECT_EQ(r.x, 1.2e4);
    EXPECT_EQ(r.z, 1.8e4);
    EXPECT_EQ(r.vy, -2.5f);
    EXPECT_EQ(r.az, 3e-9f);
    EXPECT_EQ(r.tau, -1.2e-5f);
    EXPECT_EQ(r.gamma, 9.1e-13f);
    EXPECT_EQ(r.deltaTau, -2.8e-9f);
    EXPECT_EQ(r.ft, 4);
    EXPECT_EQ(r.N4, 7);
    EXPECT_EQ(r.extFlags, 0x21);
    EXPECT_EQ(r.extension[0], 1);
    EXPECT_EQ(r.extension[1], 2);   // first byte of the 4-byte value
    // The extension is kept as raw bytes: 1 + 4 + 4 + 4 * 1 bytes come before the closing 16-bit
    // value, whose low byte therefore sits at index 13.
    EXPECT_EQ(r.extension[13], 8);
    const EpochDate& e = r.tbEpoch;   // 2020-02-28 22:23:20 UTC
    EXPECT_EQ(e.year, 2020.0f);
    EXPECT_EQ(e.month, 2.0f);
    EXPECT_EQ(e.day, 28.0f);
    EXPECT_EQ(e.hour, 22.0f);
    EXPECT_EQ(e.minute, 23.0f);
    EXPECT_EQ(e.second, 20.0f);
    EXPECT_EQ(e.timeScale, 1.0f);
}

// A record is known by slot, NT and tb; the layout plays no part, so the 103 copy of a stored 88
// message is dropped and its extension is not merged into the first one.
TEST(GlonassEphemeris, RepeatOfSlotDayAndTbIsDropped) {
    GlonassFields f, otherDay = f, otherTb = f;
    otherDay.NT = 2;
    otherTb.tb = 45000;
    LogBuilder log;
    log.message("NE", glonassBody(f, 88)).message("NE", glonassBody(f, 103));
    log.message("NE", glonassBody(otherDay, 88)).message("NE", glonassBody(otherTb, 88));
    log.message("NE", Body(glonassBody(f, 88)).zeros(4));   // length 92: not an "NE" layout
    const auto nav = storeLog(log, "GlonassRepeats");
    ASSERT_EQ(nav->store.glonass.count, 3);
    EXPECT_EQ(nav->store.glonass.records[0].extension[0], 0);   // the short copy came first
    EXPECT_EQ(nav->store.glonass.records[1].NT, 2);
    EXPECT_EQ(nav->store.glonass.records[2].tb, 45000);
    // Neither the dropped copy nor the message of unlisted length may leave traces in the slot
    // after the last record.
    EXPECT_EQ(nav->store.glonass.records[3].sat, 0);
}

// With N4 at 0 the day cannot be formed from NT, so only the time of day comes from the message:
// tb 43200 is 12:00 Moscow time, 09:00 UTC on the receiver's day.
TEST(GlonassEphemeris, InvalidDayNumberTakesTheReceiverDate) {
    GlonassFields f;
    f.N4 = 0;
    f.tb = 43200;
    LogBuilder log;
    log.date(2024, 6, 30).message("NE", glonassBody(f, 88));
    // The epoch is copied because the NavState returned by storeLog is destroyed at the end of
    // this statement.
    const EpochDate e = storeLog(log, "GlonassNoDay")->store.glonass.records[0].tbEpoch;
    EXPECT_EQ(e.year, 2024.0f);
    EXPECT_EQ(e.month, 6.0f);
    EXPECT_EQ(e.day, 30.0f);
    EXPECT_EQ(e.hour, 9.0f);
}

TEST(SbasEphemeris, FieldsAndWeek) {
    LogBuilder log;
    log.message("WE", sbasBody(SbasFields{}));
    const auto nav = storeLog(log, "SbasFields");
    ASSERT_EQ(nav->store.sbas.count, 1);
    const SbasEphemeris& r = nav->store.sbas.records[0];
    EXPECT_EQ(r.sat, 131);
    EXPECT_EQ(r.iodn, 10);
    EXPECT_EQ(r.uraIndex, 4);
    EXPECT_EQ(r.t0, 3600u);
    EXPECT_EQ(r.x, 4.1e7);
    EXPECT_EQ(r.y, -1.1e7);
    EXPECT_EQ(r.vz, -0.5f);
    EXPECT_EQ(r.ax, 1e-6f);
    EXPECT_EQ(r.agf0, 1.5e-8f);
    EXPECT_EQ(r.agf1, 2e-12f);
    EXPECT_EQ(r.tow, 90000u);
    // The week is sent as 252 and stored with 2048 added.
    EXPECT_EQ(r.week, 2300);
    EXPECT_EQ(r.spareWord, 9);
}

// Satellite, IODN and t0 together identify a set. The later tow of the repeat does not make it
// new, while a change in just one of the three does, so five of the seven messages are stored.
TEST(SbasEphemeris, RepeatsOfOneSetAreKeptOnce) {
    SbasFields f, repeat = f, newIodn = f, otherSat = f, wrappedWeek = f, wrappedIodn = f;
    repeat.tow = f.tow + 120;        // the same set broadcast again
    newIodn.iodn = 11;
    otherSat.sat = 123;
    wrappedWeek.sat = 136;
    wrappedWeek.week = 65000;
    wrappedIodn.t0 = 7200;           // IODN seen before, hours later: a new set
    LogBuilder log;
    for (const SbasFields& s : {f, repeat, newIodn, otherSat, wrappedWeek, wrappedIodn})
        log.message("WE", sbasBody(s));
    log.message("WE", Body(sbasBody(newIodn)).zeros(1));   // length 74: ignored
    const auto nav = storeLog(log, "SbasRepeats");
    ASSERT_EQ(nav->store.sbas.count, 5);
    EXPECT_EQ(nav->store.sbas.records[0].t0, 3600u);
    EXPECT_EQ(nav->store.sbas.records[1].iodn, 11);
    EXPECT_EQ(nav->store.sbas.records[2].sat, 123);
    // The sum is kept in 16 bits: 67048 - 65536 = 1512.
    EXPECT_EQ(nav->store.sbas.records[3].week, uint16_t(65000 + 2048));
    EXPECT_EQ(nav->store.sbas.records[4].t0, 7200u);
}

}  // namespace
