// RINEX 3 navigation headers: first lines, ionospheric and time-system corrections per system.
#include <gtest/gtest.h>

#include "capture.h"
#include "nav_fixture.h"
#include "rinex_nav/rinex_nav.h"
#include "support/run_binary.h"

namespace {

// Compares RINEX 3 header lines, system by system, with text worked out by hand. A test fills the
// parameter tables of a navConversion state, and rinex3Header runs the three header writers on it
// in file order: first lines, ionospheric lines, time corrections. Line indices in the tests rest
// on that order, with corrections starting at index 3, or at 2 for GLONASS, which has no leap
// second line. The reception time matters for two systems: it gives the BeiDou hour mark and
// completes the SBAS week.
const EpochDate RECEIVED{2024, 2, 4, 12, 30, 15.5f, 0};

std::string rinex3Header(const Conversion& c, SystemIndex system) {
    // No END OF HEADER line is written here, so the line counts below are one less than the header
    // of a whole file.
    return captured([&](std::FILE* out) {
        writeNav3FirstLines(out, system, navInput(c));
        writeNav3IonoCorr(out, system, c.nav);
        writeNav3TimeCorr(out, system, c.nav.params);
    });
}

// Two Klobuchar sets, as two "IO" messages with different values leave them.
void storeTwoIonoSets(IonoTable& table) {
    // Each set becomes an alpha line and a beta line, so a table filled here adds four lines. Four
    // decimals round -196608 to -1.9661e+05.
    table.records[0] = ionoSet(1.1176e-8f, 7.4506e-9f, -5.9605e-8f, -5.9605e-8f, 90112, 0, -196608, 65536, RECEIVED);
    table.records[1] = ionoSet(2.0e-8f, 0, 0, 0, 1e5f, 0, 0, 0, RECEIVED);
    table.count = 2;
}

}  // namespace

TEST(Rinex3Headers, GpsHeaderWithTwoIonoSetsAndUtcListEnd) {
    auto c = navConversion(3.05);
    storeTwoIonoSets(c->nav.params.gpsIono);
    UtcTable& utc = c->nav.params.gpsUtc;
    // The a0 field begins in column 6, straight after "GPUT ", and a positive value leaves that
    // column blank for the sign.
    utc.records[0] = utcSet(-1.8626451492e-09, -8.881784197e-16f, 61440, 2300);   // sign in column 6
    utc.records[1] = utcSet(1.8626451492e-09, -8.881784197e-16f, 61440, 2300);    // column 6 blank
    utc.records[2] = utcSet(0.0, 1e-15f, 3600, 2301);     // a0 0 with a1 set: written, the list goes on
    utc.records[3] = utcSet(0.0, 0.0f, 7200, 2301);       // ends the list
    utc.records[4] = utcSet(5e-9, 0.0f, 7200, 2301);      // past the end: not written
    // The count covers all five records, yet three lines come out: the walk stops at record 3,
    // where a0 and a1 are both 0, before it reaches the count.
    utc.count = 5;
    // Three first lines, four ionospheric lines and three time lines. The rate 1e-15f prints as
    // 1.000000004e-15 because a float widened to double shows its own rounding error at nine
    // decimals.
    const char* const expected =
        "     3.05           N: GNSS NAV DATA    G: GPS              RINEX VERSION / TYPE\r\n"
        "KESTRIN v0.1.2b     MORVA GNSS          20250102 030405 UTC PGM / RUN BY / DATE\r\n"
        "    18                                                      LEAP SECONDS\r\n"
        "GPSA   1.1176e-08  7.4506e-09 -5.9605e-08 -5.9605e-08       IONOSPHERIC CORR\r\n"
        "GPSB   9.0112e+04  0.0000e+00 -1.9661e+05  6.5536e+04       IONOSPHERIC CORR\r\n"
        "GPSA   2.0000e-08  0.0000e+00  0.0000e+00  0.0000e+00       IONOSPHERIC CORR\r\n"
        "GPSB   1.0000e+05  0.0000e+00  0.0000e+00  0.0000e+00       IONOSPHERIC CORR\r\n"
        "GPUT -1.8626451492e-09-8.881784197e-16  61440 2300          TIME SYSTEM CORR\r\n"
        "GPUT  1.8626451492e-09-8.881784197e-16  61440 2300          TIME SYSTEM CORR\r\n"
        "GPUT  0.0000000000e+00 1.000000004e-15   3600 2301          TIME SYSTEM CORR\r\n";
    EXPECT_EQ(compareLines(expected, rinex3Header(*c, SYS_GPS)), "");
}

TEST(Rinex3Headers, EmptyTablesGiveNoCorrectionLinesForGpsNavicBeidou) {
    auto c = navConversion(3.05);
    // Just the version, program and leap second lines remain. Galileo cannot join this loop, since
    // its GAL line is written without any data, nor can GLONASS, which has no leap second line.
    for (SystemIndex system : {SYS_GPS, SYS_NAVIC, SYS_BEIDOU})
        EXPECT_EQ(splitLines(rinex3Header(*c, system)).size(), 3u) << system;
}

TEST(Rinex3Headers, NavicUsesIrnAndIrutLines) {
    auto c = navConversion(3.05);
    storeTwoIonoSets(c->nav.params.navicIono);
    c->nav.params.navicUtc.records[0] = utcSet(-1.8626451492e-09, 0.0f, 61440, 2300);
    c->nav.params.navicUtc.count = 1;
    const std::vector<std::string> lines = splitLines(rinex3Header(*c, SYS_NAVIC));
    // Three first lines, two lines for each of the two ionospheric sets and one time line; index 6
    // is therefore the beta line of the second set.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].substr(40, 20), "I: IRNSS            ");
    EXPECT_EQ(lines[3].substr(0, 5), "IRNA ");
    EXPECT_EQ(lines[6].substr(0, 5), "IRNB ");
    EXPECT_EQ(lines[7], "IRUT -1.8626451492e-09 0.000000000e+00  61440 2300          TIME SYSTEM CORR");
}

TEST(Rinex3Headers, BeidouIonoLinesCarryHourLetterAndSatellite) {
    auto c = navConversion(3.05);
    IonoTable& iono = c->nav.params.beidouIono;
    iono.records[0] = ionoSet(1.1176e-8f, 7.4506e-9f, -5.9605e-8f, -5.9605e-8f, 90112, 0, -196608, 65536, RECEIVED);
    iono.records[0].hourLetter = 'C';   // of the reference time: not the mark written
    iono.records[0].satellite = 7;
    // A copy that differs in the satellite alone, so its absence from the output can come from
    // nothing but the 0.
    iono.records[1] = iono.records[0];
    iono.records[1].satellite = 0;     // stored before any BeiDou ephemeris: not written
    iono.count = 2;
    // BeiDou weeks run 1356 behind GPS weeks, so 944 is GPS week 2300; the number is printed as
    // stored.
    c->nav.params.beidouUtc.records[0] = utcSet(1e-9, 0.0f, 0, 944);
    c->nav.params.beidouUtc.count = 1;
    const std::vector<std::string> lines = splitLines(rinex3Header(*c, SYS_BEIDOU));
    // Three first lines, one pair for satellite 7 and the time line; the second set would have
    // made it eight.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].substr(40, 20), "C: BDS              ");
    // Received 12:30:15 GPS time, 12:30:01 BDT: hour 12, mark M.
    EXPECT_EQ(lines[3], "BDSA   1.1176e-08  7.4506e-09 -5.9605e-08 -5.9605e-08 M  7  IONOSPHERIC CORR");
    EXPECT_EQ(lines[4], "BDSB   9.0112e+04  0.0000e+00 -1.9661e+05  6.5536e+04 M  7  IONOSPHERIC CORR");
    EXPECT_EQ(lines[5], "BDUT  1.0000000000e-09 0.000000000e+00      0  944          TIME SYSTEM CORR");
    // The mark follows the BDT hour of reception: 14 s behind GPS time.
    struct Case { float hour, minute, second; char mark; };
    // Marks run from A for hour 0 to X for hour 23. 00:00:13 less 14 s is 23:59:59 of the day
    // before, so X, and one second later the hour is 0, so A. The pair around 01:00:14 shows the
    // same step from A to B.
    const Case cases[] = {{0, 0, 14, 'A'}, {0, 0, 13, 'X'}, {1, 0, 13, 'A'}, {1, 0, 14, 'B'}, {23, 59, 59, 'X'}};
    for (const Case& k : cases) {
        iono.records[0].received = EpochDate{2024, 2, 4, k.hour, k.minute, k.second, 0};
        // Index 54 holds the mark: five columns of label, four numbers of twelve columns and a
        // blank come before it.
        EXPECT_EQ(splitLines(rinex3Header(*c, SYS_BEIDOU))[3][54], k.mark) << k.hour << ":" << k.minute << ":" << k.second;
    }
}

TEST(Rinex3Headers, GalileoGalLineAndGgtoOnlyWithNonZeroA0g) {
    auto c = navConversion(3.05);
    GalileoEphemeris& first = c->nav.store.galileo.records[0];
    first.ai0 = 62.25f;   // not stored (count 0): the table's records are not initialised
    // The stray 62.25 must not show: with a count of 0 the line is written with zeros instead of
    // the record's values.
    EXPECT_EQ(splitLines(rinex3Header(*c, SYS_GALILEO))[3],
              "GAL    0.0000e+00  0.0000e+00  0.0000e+00  0.0000e+00       IONOSPHERIC CORR");
    first.sat = 11;
    first.ai1 = -0.0234375f;
    first.ai2 = 0.0078125f;
    c->nav.store.galileo.records[1] = first;
    c->nav.store.galileo.records[1].ai0 = 80.0f;   // only the first record is used
    // From here on the first record counts as stored, and its ai0 of 62.25 appears in the line.
    c->nav.store.galileo.count = 2;
    UtcTable& utc = c->nav.params.galileoUtc;
    utc.records[0] = utcSet(-9.313225746155e-10, -1.776356839e-15f, 86400, 2300);
    utc.count = 1;
    std::vector<std::string> lines = splitLines(rinex3Header(*c, SYS_GALILEO));
    ASSERT_EQ(lines.size(), 5u);                   // no "GAGP" while a0g is 0
    EXPECT_EQ(lines[0].substr(40, 20), "E: Galileo          ");
    // -0.0234375 is exact in binary, so -2.34375 is a true tie at four decimals and goes to the
    // even digit, -2.3438.
    EXPECT_EQ(lines[3], "GAL    6.2250e+01 -2.3438e-02  7.8125e-03  0.0000e+00       IONOSPHERIC CORR");
    EXPECT_EQ(lines[4], "GAUT -9.3132257462e-10-1.776356839e-15  86400 2300          TIME SYSTEM CORR");
    // One UTC record feeds both lines: a0, a1, tot and week give GAUT, the a0g group gives GAGP. A
    // non-zero a0g is what switches the second line on, with the count still at 1.
    utc.records[0].a0g = 2.0e-9f;
    utc.records[0].a1g = -4.4e-16f;
    utc.records[0].t0g = 432000;
    utc.records[0].wn0g = 2300;
    lines = splitLines(rinex3Header(*c, SYS_GALILEO));
    ASSERT_EQ(lines.size(), 6u);
    // a0g is a float, so 2.0e-9 shows as 1.9999999434e-09 at ten decimals.
    EXPECT_EQ(lines[5], "GAGP  1.9999999434e-09-4.399999995e-16 432000 2300          TIME SYSTEM CORR");
}

// GLONASS: no leap seconds and no ionospheric line; "GLUT" holds -tau_c and "GLGP" -tau_GPS,
// both without a rate, once an "NU" was stored.
TEST(Rinex3Headers, GlonassGlutAndGlgpFromTheNuMessage) {
    auto c = navConversion(3.05);
    std::vector<std::string> lines = splitLines(rinex3Header(*c, SYS_GLONASS));
    ASSERT_EQ(lines.size(), 2u);                   // no "NU": no time corrections
    EXPECT_EQ(lines[0].substr(40, 20), "R: GLONASS          ");
    EXPECT_EQ(lines[1].substr(60), "PGM / RUN BY / DATE");
    // Both values change sign on output: 1.25e-8 is written as -1.25e-08 and -3.5e-9 as a positive
    // number. Rate, time and week have no source in this record and are written as 0.
    c->nav.params.glonassTime = GlonassTimeRecord{1.25e-8, -3.5e-9f, RECEIVED};   // tau_c, tau_GPS
    lines = splitLines(rinex3Header(*c, SYS_GLONASS));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "GLUT -1.2500000000e-08 0.000000000e+00      0    0          TIME SYSTEM CORR");
    EXPECT_EQ(lines[3], "GLGP  3.5000000675e-09 0.000000000e+00      0    0          TIME SYSTEM CORR");
    // The opposite signs this time, so that each line is seen both with and without a minus.
    c->nav.params.glonassTime = GlonassTimeRecord{-2.3283064365e-9, 1.5e-8f, RECEIVED};
    lines = splitLines(rinex3Header(*c, SYS_GLONASS));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "GLUT  2.3283064365e-09 0.000000000e+00      0    0          TIME SYSTEM CORR");
    EXPECT_EQ(lines[3], "GLGP -1.4999999465e-08 0.000000000e+00      0    0          TIME SYSTEM CORR");
}

// QZSS: "QZSA"/"QZSB" and "QZUT" as GPS does; SBAS: "SBUT" with the 8-bit week made whole by
// the reception date, and no ionospheric line.
TEST(Rinex3Headers, QzssAndSbasLines) {
    auto c = navConversion(3.05);
    storeTwoIonoSets(c->nav.params.qzssIono);
    c->nav.params.qzssUtc.records[0] = utcSet(1.862645149e-9, 0.0f, 61440, 2300);
    c->nav.params.qzssUtc.count = 1;
    std::vector<std::string> lines = splitLines(rinex3Header(*c, SYS_QZSS));
    // Three first lines, four ionospheric lines from the two sets and one QZUT line.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0].substr(40, 20), "J: QZSS             ");
    EXPECT_EQ(lines[2].substr(60), "LEAP SECONDS");
    EXPECT_EQ(lines[3].substr(0, 5) + lines[4].substr(0, 5) + lines[5].substr(0, 5) + lines[6].substr(0, 5),
              "QZSA QZSB QZSA QZSB ");
    EXPECT_EQ(lines[7], "QZUT  1.8626451490e-09 0.000000000e+00  61440 2300          TIME SYSTEM CORR");
    UtcTable& sbas = c->nav.params.sbasUtc;
    // The stored 252 fits any week 256 apart; reception in week 2300 picks 2048 + 252 = 2300.
    sbas.records[0] = utcSet(-9.313225746e-10, 8.881784197e-16f, 86400, 252);   // 2300 modulo 256
    sbas.records[0].received = RECEIVED;
    sbas.records[1] = utcSet(1e-9, 0.0f, 0, 251);     // received a week before 2300
    // This date lies in GPS week 2299, and 2048 + 251 gives that week. With one shared reception
    // date the test could not show that each record is completed by its own.
    sbas.records[1].received = EpochDate{2024, 1, 30, 0, 0, 0, 0};
    sbas.count = 2;
    lines = splitLines(rinex3Header(*c, SYS_SBAS));
    // Three first lines and two SBUT lines, with nothing for the ionosphere in between.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(40, 20), "S: SBAS             ");
    EXPECT_EQ(lines[3], "SBUT -9.3132257460e-10 8.881784197e-16  86400 2300          TIME SYSTEM CORR");
    EXPECT_EQ(lines[4], "SBUT  1.0000000000e-09 0.000000000e+00      0 2299          TIME SYSTEM CORR");
}
