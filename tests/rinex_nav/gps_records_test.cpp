// GPS and QZSS navigation records: golden LNAV, CNAV and CNAV-2 records in both versions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capture.h"
#include "app/settings.h"
#include "rinex_nav/rinex_nav.h"
#include "support/run_binary.h"

namespace {

using GpsTable = EphemerisTable<GpsEphemeris>;

// An LNAV ephemeris of G05 whose fields are told apart by their values.
GpsEphemeris lnavFixture() {
    GpsEphemeris r;
    r.sat = 5;
    r.tow = 604790;                  // sent 10 s before the week of toe: written as -10
    r.flags = 0x06;                  // codes on L2 and L2 P data flag both set
    r.iodc = 100;
    r.toc = 0;
    r.uraIndex = 1;
    r.ura = 2.8;                     // index 1
    r.health = 0;
    r.week = 2300;
    r.tgd = -4.6e-9f;
    r.af2 = 0.0f;
    r.af1 = 2.5e-12f;
    r.af0 = -1.0e-4f;
    r.toe = 0;
    r.iode = 100;
    r.sqrtA = 5153.6;
    r.e = 0.01;
    r.m0 = 1.2345678901234;
    r.omega0 = -2.5;
    r.i0 = 0.9876543210987654;       // written with its double precision
    r.omega = 0.75;
    r.deltaN = 4.5e-9f;
    r.omegaDot = -2.5e-8f;
    r.idot = 3e-9f;
    r.crc = 100.0f;
    r.crs = 12.5f;
    r.cuc = 1.5e-7f;
    r.cus = 0.25f;
    r.cic = -0.125f;
    r.cis = 0.0625f;
    r.tocEpoch = EpochDate{2024, 2, 4, 0, 0, 0, 0};
    r.fitInterval = 4.0f;
    std::strcpy(r.navType, "LNAV");
    return r;
}

GpsEphemeris civilFixture(const char* type) {
    GpsEphemeris r = lnavFixture();
    std::strcpy(r.navType, type);
    r.tow = 5;
    r.toc = 604784;                  // sent 5 s after the week of toc ended: written as 604805
    r.af0 = 1.0f;
    r.clockBiasAddend = 1e-9f;       // lost in the single-precision sum
    r.aDot = 0.123456789012345;      // written with its double precision
    r.top = 7200;
    r.uraiEd = 7;
    r.uraiNed0 = 3;
    r.uraiNed1 = 255;
    r.uraiNed2 = 1;
    r.iscL1ca = 0x1p-30f;
    r.iscL2c = -0x1p-31f;
    r.iscL5i5 = 0x1p-32f;
    r.iscL5q5 = -0x1p-33f;
    r.iscL1cd = 0x1p-30f;
    r.iscL1cp = -0x1p-31f;
    return r;
}

const char* const LNAV_LINES =
    "G05 2024 02 04 00 00 00-9.999999747379e-05 2.499999990010e-12 0.000000000000e+00\r\n"
    "     1.000000000000e+02 1.250000000000e+01 4.499999928242e-09 1.234567890123e+00\r\n"
    "     1.500000053056e-07 1.000000000000e-02 2.500000000000e-01 5.153600000000e+03\r\n"
    "     0.000000000000e+00-1.250000000000e-01-2.500000000000e+00 6.250000000000e-02\r\n"
    "     9.876543210988e-01 1.000000000000e+02 7.500000000000e-01-2.500000029215e-08\r\n"
    "     3.000000026177e-09 1.000000000000e+00 2.300000000000e+03 1.000000000000e+00\r\n"
    "     2.800000000000e+00 0.000000000000e+00-4.599999936516e-09 1.000000000000e+02\r\n"
    "    -1.000000000000e+01 4.000000000000e+00\r\n";

// Epoch line and orbit lines 1-6 of both civil layouts.
const char* const CIVIL_HEAD_LINES =
    "G05 2024 02 04 00 00 00 1.000000000000e+00 2.499999990010e-12 0.000000000000e+00\r\n"
    "     1.234567890123e-01 1.250000000000e+01 4.499999928242e-09 1.234567890123e+00\r\n"
    "     1.500000053056e-07 1.000000000000e-02 2.500000000000e-01 5.153600000000e+03\r\n"
    "     7.200000000000e+03-1.250000000000e-01-2.500000000000e+00 6.250000000000e-02\r\n"
    "     9.876543210988e-01 1.000000000000e+02 7.500000000000e-01-2.500000029215e-08\r\n"
    "     3.000000026177e-09 0.000000000000e+00 3.000000000000e+00 2.550000000000e+02\r\n"
    "     7.000000000000e+00 0.000000000000e+00-4.599999936516e-09 1.000000000000e+00\r\n";

const std::string CNAV_LINES = std::string("> EPH G05 CNAV\r\n") + CIVIL_HEAD_LINES +
    "     9.313225746155e-10-4.656612873077e-10 2.328306436539e-10-1.164153218269e-10\r\n"
    "     6.048050000000e+05 2.300000000000e+03\r\n";

const std::string CNV2_LINES = std::string("> EPH G05 CNV2\r\n") + CIVIL_HEAD_LINES +
    std::string(80, ' ') + "\r\n"
    "     9.313225746155e-10-4.656612873077e-10\r\n"
    "     6.048050000000e+05 2.300000000000e+03\r\n";

}  // namespace

TEST(GpsRecords, Rinex3WritesTheLnavRecordOnly) {
    auto gps = std::make_unique<GpsTable>();
    gps->records[0] = lnavFixture();
    gps->records[1] = civilFixture("CNAV");
    gps->records[2] = civilFixture("CNV2");
    gps->count = 3;
    const std::string text = captured([&](std::FILE* out) { writeGpsRecords(out, *gps, rinexFormat(RINEX_305)); });
    EXPECT_EQ(compareLines(LNAV_LINES, text), "");
}

TEST(GpsRecords, Rinex4WritesEveryTypeAfterItsRecordLine) {
    auto gps = std::make_unique<GpsTable>();
    gps->records[0] = lnavFixture();
    gps->records[1] = civilFixture("CNAV");
    gps->records[2] = civilFixture("CNV2");
    gps->count = 3;
    const std::string text = captured([&](std::FILE* out) { writeGpsRecords(out, *gps, rinexFormat(RINEX_401)); });
    EXPECT_EQ(compareLines(std::string("> EPH G05 LNAV\r\n") + LNAV_LINES + CNAV_LINES + CNV2_LINES, text), "");
    // Line counts after "> EPH": LNAV 8, CNAV 9, CNV2 10.
    EXPECT_EQ(splitLines(text).size(), 1u + 8 + 1 + 9 + 1 + 10);
}

TEST(GpsRecords, SkipsEmptySlotsAndUntypedRecords) {
    auto gps = std::make_unique<GpsTable>();
    gps->records[0] = lnavFixture();
    gps->records[0].sat = 0;                 // a dropped duplicate's slot
    gps->records[1] = civilFixture("");      // an extended message naming no type
    gps->count = 2;
    for (double version : {3.05, 4.0, 4.01})
        EXPECT_EQ(captured([&](std::FILE* out) { writeGpsRecords(out, *gps, rinexFormat(rinexVersionOf(version))); }), "") << version;
    auto empty = std::make_unique<GpsTable>();
    EXPECT_EQ(captured([&](std::FILE* out) { writeGpsRecords(out, *empty, rinexFormat(RINEX_305)); }), "");
}

// QZSS LNAV in both versions: J = PRN - 192, codes on L2 fixed 2, L2 P data flag 1, and the
// fit-interval flag (bit 0 of the flags: 0 is 2 hours, 1 longer) where GPS writes hours.
TEST(GpsRecords, QzssLnavRecords) {
    auto qzss = std::make_unique<GpsTable>();
    qzss->records[0] = lnavFixture();
    qzss->records[0].sat = 193;
    qzss->records[0].flags = 0x00;   // L2 bits clear: the fixed values are written all the same
    qzss->records[1] = qzss->records[0];
    qzss->records[1].sat = 201;
    qzss->records[1].flags = 0x01;   // fit interval longer than 2 hours
    qzss->records[2] = civilFixture("CNAV");
    qzss->records[2].sat = 199;
    qzss->count = 3;
    std::string j01 = LNAV_LINES;
    j01.replace(0, 3, "J01");
    j01.replace(j01.find(" 1.000000000000e+00 2.3"), 19, " 2.000000000000e+00");
    j01.replace(j01.find(" 1.000000000000e+00\r\n"), 19, " 1.000000000000e+00");
    j01.replace(j01.find(" 4.000000000000e+00\r\n"), 19, " 0.000000000000e+00");
    std::string j09 = j01;
    j09.replace(0, 3, "J09");
    j09.replace(j09.rfind(" 0.000000000000e+00\r\n"), 19, " 1.000000000000e+00");
    EXPECT_EQ(compareLines(j01 + j09, captured([&](std::FILE* out) { writeQzssRecords(out, *qzss, rinexFormat(RINEX_305)); })), "");
    const std::vector<std::string> lines =
        splitLines(captured([&](std::FILE* out) { writeQzssRecords(out, *qzss, rinexFormat(RINEX_401)); }));
    ASSERT_EQ(lines.size(), 9u + 9u + 10u);
    EXPECT_EQ(lines[0], "> EPH J01 LNAV");
    EXPECT_EQ(lines[6], "     3.000000026177e-09 2.000000000000e+00 2.300000000000e+03 1.000000000000e+00");
    EXPECT_EQ(lines[8], "    -1.000000000000e+01 0.000000000000e+00");
    EXPECT_EQ(lines[17], "    -1.000000000000e+01 1.000000000000e+00");
    EXPECT_EQ(lines[18], "> EPH J07 CNAV");
}
