// Ephemerides whose satellite number is outside its system's range, whose time gives no
// calendar date of 1980-2099, or (GLONASS) whose frequency number is outside -7..+13 are not
// stored; each is counted for its system.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "nav_fixture.h"

namespace {

// Feeds one ephemeris at a time through the navigation decoder and checks that it ends either in
// its system's table or in that system's damage counter. Each DamageCase pairs a message body with
// the system index and the expected outcome; storeLog turns it into a fresh NavState, and
// tableCount reads the matching table. The cases sit mostly on or just beyond the limits of
// satellite number, frequency number and time. A second test probes isWritableEpoch, the calendar
// check, directly.
struct DamageCase {
    const char* name;
    const char* id;     // message identifier
    Body body;
    int system;         // G R E J C I S index of the counter
    bool stored;
};

// The order of this array must match the index order of damaged.count, G R E J C I S, because the
// test uses one index for both. A swapped pair would compare the table of one system with the
// counter of another.
int tableCount(const NavState& nav, int system) {
    const EphemerisStore& s = nav.store;
    const int counts[] = {s.gps.count, s.glonass.count, s.galileo.count, s.qzss.count,
                          s.beidou.count, s.navic.count, s.sbas.count};
    return counts[system];
}

TEST(DamagedEphemerides, AreNotStoredAndAreCounted) {
    // Returns the fields and not a finished body, because GPS, QZSS, Galileo, BeiDou and NavIC
    // messages are all built from them by different body functions.
    const auto kepler = [](uint8_t sat, int32_t toc = 7200) {
        KeplerFields k;
        k.sat = sat;
        k.toc = toc;
        return k;
    };
    const auto glonass = [](uint8_t sat, int8_t freqNum, int32_t tb = 43200) {
        GlonassFields f;
        f.sat = sat;
        f.freqNum = freqNum;
        f.tb = tb;
        return glonassBody(f, 103);
    };
    const auto sbas = [](uint8_t sat) {
        SbasFields f;
        f.sat = sat;
        return sbasBody(f);
    };
    // Accepted and refused neighbours mark the limits: GPS ends at 32, Galileo at 36, BeiDou at 63
    // and NavIC at 14, while QZSS starts at 193 and SBAS at 120. A toc of INT32_MIN seconds
    // reaches about 68 years back from 2024, to 1956, and is refused; INT32_MAX reaches about 68
    // years ahead, to 2092, and is stored.
    const std::vector<DamageCase> cases = {
        {"GPS G05", "GE", gpsLnavBody(kepler(5)), 0, true},
        {"GPS G32", "GE", gpsLnavBody(kepler(32)), 0, true},
        {"GPS PRN 33", "GE", gpsLnavBody(kepler(33)), 0, false},
        {"GPS PRN 255 (would be G255)", "GE", gpsLnavBody(kepler(255)), 0, false},
        {"GPS toc at its most negative (year 1956)", "GE", gpsLnavBody(kepler(5, INT32_MIN)), 0, false},
        {"GPS toc at its largest: a time before 2100, stored", "GE", gpsLnavBody(kepler(5, INT32_MAX)), 0, true},
        {"QZSS J01", "QE", gpsLnavBody(kepler(193)), 3, true},
        {"QZSS PRN 192", "QE", gpsLnavBody(kepler(192)), 3, false},
        {"QZSS PRN 203", "QE", gpsLnavBody(kepler(203)), 3, false},
        {"GLONASS R07 k=-7", "NE", glonass(7, -7), 1, true},
        {"GLONASS k=+13", "NE", glonass(7, 13), 1, true},
        {"GLONASS k=-128", "NE", glonass(7, -128), 1, false},
        {"GLONASS k=14", "NE", glonass(7, 14), 1, false},
        {"GLONASS slot 28", "NE", glonass(28, 1), 1, false},
        {"GLONASS slot 0", "NE", glonass(0, 1), 1, false},
        {"GLONASS tb at its largest", "NE", glonass(7, 1, INT32_MAX), 1, false},
        {"Galileo E36", "EN", galileoBody(kepler(36), 1), 2, true},
        {"Galileo PRN 37", "EN", galileoBody(kepler(37), 1), 2, false},
        {"BeiDou C63", "CN", beidouBody(kepler(63), 0, 134), 4, true},
        {"BeiDou PRN 64", "CN", beidouBody(kepler(64), 0, 134), 4, false},
        {"NavIC I14", "IE", gpsLnavBody(kepler(14)), 5, true},
        {"NavIC PRN 15", "IE", gpsLnavBody(kepler(15)), 5, false},
        {"SBAS S31", "WE", sbas(131), 6, true},
        {"SBAS PRN 119", "WE", sbas(119), 6, false},
        {"SBAS PRN 159", "WE", sbas(159), 6, false},
    };
    for (const DamageCase& c : cases) {
        LogBuilder log;
        // A log holds just this one ephemeris, so exactly one of the two counts below must be 1
        // and the other 0. A record that vanished uncounted, or was stored and counted, fails.
        log.date(2024, 6, 30, 1).message(c.id, c.body);
        const auto nav = storeLog(log, "DamagedEphemerides");
        EXPECT_EQ(tableCount(*nav, c.system), c.stored ? 1 : 0) << c.name;
        EXPECT_EQ(nav->damaged.count[c.system], c.stored ? 0 : 1) << c.name;
    }
}

TEST(DamagedEphemerides, WritableEpochIsACalendarTimeOf1980To2099) {
    const auto epoch = [](float y, float mo, float d, float h, float mi, float s) {
        EpochDate e;
        e.year = y, e.month = mo, e.day = d, e.hour = h, e.minute = mi, e.second = s;
        return e;
    };
    EXPECT_TRUE(isWritableEpoch(epoch(2024, 2, 29, 23, 59, 59)));
    EXPECT_TRUE(isWritableEpoch(epoch(1980, 1, 6, 0, 0, 0)));
    EXPECT_FALSE(isWritableEpoch(epoch(2023, 2, 29, 0, 0, 0)));
    EXPECT_FALSE(isWritableEpoch(epoch(1956, 6, 1, 0, 0, 0)));
    EXPECT_FALSE(isWritableEpoch(epoch(2100, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(isWritableEpoch(epoch(2024, 6, 1, 24, 0, 0)));
    // Minute and second are in range here, so the hour has to be tested on its own; an oversized
    // hour is refused, not carried into later days.
    EXPECT_FALSE(isWritableEpoch(epoch(2024, 6, 1, 4578, 43, 27)));
    EXPECT_FALSE(isWritableEpoch(epoch(2024, 0, 1, 0, 0, 0)));
    EXPECT_FALSE(isWritableEpoch(epoch(2024, 6, 1, 0, 0, 60)));
    // Comparisons with NaN are false, so a check that looks only for values below or above the
    // limits would let it pass. The year has to be shown to lie inside the range.
    EXPECT_FALSE(isWritableEpoch(epoch(std::nanf(""), 6, 1, 0, 0, 0)));
}

}  // namespace
