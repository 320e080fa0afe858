// Galileo, BeiDou and NavIC navigation records: golden records, type and satellite filters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "capture.h"
#include "app/settings.h"
#include "rinex_nav/rinex_nav.h"
#include "support/run_binary.h"

namespace {

// The Keplerian elements shared by the three layouts, told apart by their values.
template <typename Record>
void fillKepler(Record& r) {
    r.af0 = -3.0517578125e-3f;
    r.af1 = 1e-10f;
    r.af2 = 0.0f;
    r.crs = -12.5f;
    r.deltaN = 2.4e-8f;
    r.m0 = 0.5;
    r.cuc = 1.5e-6f;
    r.e = 0.0002;
    r.cus = -1.25e-9f;
    r.cic = 0.25f;
    r.omega0 = -1.75;
    r.cis = -0.0625f;
    r.i0 = 0.9876543210987654;   // written with its double precision
    r.crc = 200.0f;
    r.omega = 0.125;
    r.omegaDot = -2.8e-9f;
    r.idot = 1e-10f;
}

GalileoEphemeris galileoFixture(const char* type, int32_t dataSources) {
    GalileoEphemeris r;
    fillKepler(r);
    r.sat = 11;
    r.tocEpoch = EpochDate{2024, 2, 4, 10, 0, 0, 0};
    r.iode = 77;
    r.sqrtA = 5440.6;
    r.toe = 36000;
    r.dataSources = dataSources;
    r.week = 2300;
    r.sisa = 3.12f;
    r.bgdE5aE1 = -1.25e-9f;
    r.bgdE5bE1 = 2.4e-8f;
    r.tow = 35400;               // 10 minutes before toe
    std::strcpy(r.navType, type);
    return r;
}

BeidouEphemeris beidouFixture(int sat, const char* type) {
    BeidouEphemeris r;
    fillKepler(r);
    r.sat = sat;
    r.tocEpoch = EpochDate{2024, 2, 4, 0, 0, 0, 0};
    r.aode = 5;
    r.sqrtA = 6493.4;
    r.week = 944;
    r.uraIndex = 1;
    r.ura = 2.8;                 // index 1
    r.health = 1;
    r.tgd = -2.8e-9f;
    r.tgd2 = 1.5e-6f;
    r.tow = 604782;              // sent 18 s before the week of toe and toc (both 0)
    r.aodc = 12;
    r.aDot = 0.123456789012345;  // written with its double precision
    r.deltaN0Dot = 2.4e-8f;
    r.isc = 1.8e-12f;
    r.iodc = 300;
    r.iode = 7;
    std::strcpy(r.navType, type);
    return r;
}

const char* const GALILEO_FNAV_LINES =
    "E11 2024 02 04 10 00 00-3.051757812500e-03 1.000000013351e-10 0.000000000000e+00\r\n"
    "     7.700000000000e+01-1.250000000000e+01 2.400000020941e-08 5.000000000000e-01\r\n"
    "     1.500000053056e-06 2.000000000000e-04-1.249999992403e-09 5.440600000000e+03\r\n"
    "     3.600000000000e+04 2.500000000000e-01-1.750000000000e+00-6.250000000000e-02\r\n"
    "     9.876543210988e-01 2.000000000000e+02 1.250000000000e-01-2.800000009628e-09\r\n"
    "     1.000000013351e-10 2.580000000000e+02 2.300000000000e+03                   \r\n"
    "     3.119999885559e+00 0.000000000000e+00-1.249999992403e-09 2.400000020941e-08\r\n"
    "     3.540000000000e+04\r\n";

// Orbit lines 2-4 of every BeiDou layout of the fixture.
const char* const BEIDOU_ORBIT_2_TO_4 =
    "     1.500000053056e-06 2.000000000000e-04-1.249999992403e-09 6.493400000000e+03\r\n"
    "     0.000000000000e+00 2.500000000000e-01-1.750000000000e+00-6.250000000000e-02\r\n"
    "     9.876543210988e-01 2.000000000000e+02 1.250000000000e-01-2.800000009628e-09\r\n";

const char* const BEIDOU_EPOCH_C03 =
    "C03 2024 02 04 00 00 00-3.051757812500e-03 1.000000013351e-10 0.000000000000e+00\r\n";

const std::string BEIDOU_D2_LINES = std::string(BEIDOU_EPOCH_C03) +
    "     5.000000000000e+00-1.250000000000e+01 2.400000020941e-08 5.000000000000e-01\r\n" +
    BEIDOU_ORBIT_2_TO_4 +
    "     1.000000013351e-10                    9.440000000000e+02                   \r\n"
    "     2.800000000000e+00 1.000000000000e+00-2.800000009628e-09 1.500000053056e-06\r\n"
    "    -1.800000000000e+01 1.200000000000e+01\r\n";

// Epoch line and orbit lines 1-6 of the civil layouts: orbit 5 IDOT, delta-n0 rate, satellite
// type 1 (C03 is a GEO) and a blank time of prediction; orbit 6 the four SISAI indices, blank.
const std::string BEIDOU_CIVIL_HEAD = std::string(BEIDOU_EPOCH_C03) +
    "     1.234567890123e-01-1.250000000000e+01 2.400000020941e-08 5.000000000000e-01\r\n" +
    BEIDOU_ORBIT_2_TO_4 +
    "     1.000000013351e-10 2.400000020941e-08 1.000000000000e+00                   \r\n" +
    std::string(80, ' ') + "\r\n";

// Orbit 7: ISC_B1Cd, spare, TGD_B1Cp, TGD_B2ap (CNV1) or spare, ISC_B2ad, TGD_B1Cp, TGD_B2ap
// (CNV2); orbit 8: SISMAI (index 1), health, integrity flags (blank), IODC; orbit 9: t_tm,
// two spares, IODE.
const std::string BEIDOU_CNV12_TAIL =
    "     1.000000000000e+00 1.000000000000e+00                    3.000000000000e+02\r\n"
    "    -1.800000000000e+01                                       7.000000000000e+00\r\n";
const std::string BEIDOU_CNV1_LINES = BEIDOU_CIVIL_HEAD +
    "     1.800000036176e-12                   -2.800000009628e-09 1.500000053056e-06\r\n" + BEIDOU_CNV12_TAIL;
const std::string BEIDOU_CNV2_LINES = BEIDOU_CIVIL_HEAD +
    "                        1.800000036176e-12-2.800000009628e-09 1.500000053056e-06\r\n" + BEIDOU_CNV12_TAIL;

// Orbit 7: SISMAI, health, integrity flags (blank), TGD_B2bI; orbit 8: t_tm alone.
const std::string BEIDOU_CNV3_LINES = BEIDOU_CIVIL_HEAD +
    "     1.000000000000e+00 1.000000000000e+00                    1.500000053056e-06\r\n"
    "    -1.800000000000e+01\r\n";

}  // namespace

TEST(GalileoRecords, GoldenRecordInBothVersions) {
    auto galileo = std::make_unique<EphemerisTable<GalileoEphemeris>>();
    galileo->records[0] = galileoFixture("FNAV", 258);
    galileo->count = 1;
    EXPECT_EQ(compareLines(GALILEO_FNAV_LINES,
                           captured([&](std::FILE* out) { writeGalileoRecords(out, *galileo, rinexFormat(RINEX_305)); })), "");
    EXPECT_EQ(compareLines(std::string("> EPH E11 FNAV\r\n") + GALILEO_FNAV_LINES,
                           captured([&](std::FILE* out) { writeGalileoRecords(out, *galileo, rinexFormat(RINEX_401)); })), "");
}

TEST(GalileoRecords, InavDataSourcesAndUntypedRecords) {
    auto galileo = std::make_unique<EphemerisTable<GalileoEphemeris>>();
    galileo->records[0] = galileoFixture("INAV", 517);
    galileo->records[1] = galileoFixture("", 0);        // no I/NAV or F/NAV source bit
    galileo->records[2] = galileoFixture("INAV", 517);  // beyond the count: not stored, not written
    galileo->count = 2;
    const std::vector<std::string> r3 =
        splitLines(captured([&](std::FILE* out) { writeGalileoRecords(out, *galileo, rinexFormat(RINEX_305)); }));
    ASSERT_EQ(r3.size(), 16u);                          // RINEX 3 writes both
    EXPECT_EQ(r3[5].substr(23, 19), " 5.170000000000e+02");
    EXPECT_EQ(r3[13].substr(23, 19), " 0.000000000000e+00");
    const std::vector<std::string> r4 =
        splitLines(captured([&](std::FILE* out) { writeGalileoRecords(out, *galileo, rinexFormat(RINEX_400)); }));
    ASSERT_EQ(r4.size(), 9u);                           // RINEX 4: the untyped one has no layout
    EXPECT_EQ(r4[0], "> EPH E11 INAV");
}

TEST(BeidouRecords, GoldenRecordsOfEveryType) {
    struct Case { const char* type; double version; std::string expected; };
    const Case cases[] = {
        {"D2", 3.05, BEIDOU_D2_LINES},
        {"D2", 4.01, "> EPH C03 D2\r\n" + BEIDOU_D2_LINES},
        {"CNV1", 4.0, "> EPH C03 CNV1\r\n" + BEIDOU_CNV1_LINES},
        {"CNV2", 4.01, "> EPH C03 CNV2\r\n" + BEIDOU_CNV2_LINES},
        {"CNV3", 4.01, "> EPH C03 CNV3\r\n" + BEIDOU_CNV3_LINES},
        {"CNV1", 3.05, ""},                             // RINEX 3 carries D1 and D2 only
        {"CNV3", 3.05, ""},
        {"", 3.05, ""},                                 // no type: written in neither version
        {"", 4.01, ""},
    };
    auto beidou = std::make_unique<EphemerisTable<BeidouEphemeris>>();
    beidou->count = 1;
    for (const Case& c : cases) {
        beidou->records[0] = beidouFixture(3, c.type);
        const std::string text = captured([&](std::FILE* out) { writeBeidouRecords(out, *beidou, rinexFormat(rinexVersionOf(c.version))); });
        EXPECT_EQ(compareLines(c.expected, text), "") << c.type << " in " << c.version;
    }
}

TEST(BeidouRecords, RecordLineOfD1AndCivilTypes) {
    auto beidou = std::make_unique<EphemerisTable<BeidouEphemeris>>();
    beidou->records[0] = beidouFixture(12, "D1");
    beidou->records[1] = beidouFixture(25, "CNV1");
    beidou->records[2] = beidouFixture(0, "D1");        // empty slot
    beidou->count = 3;
    const std::vector<std::string> lines =
        splitLines(captured([&](std::FILE* out) { writeBeidouRecords(out, *beidou, rinexFormat(RINEX_401)); }));
    ASSERT_EQ(lines.size(), 1u + 8 + 1 + 10);
    EXPECT_EQ(lines[0], "> EPH C12 D1");
    EXPECT_EQ(lines[9], "> EPH C25 CNV1");
}

TEST(NavicRecords, GoldenRecordAndSatelliteRange) {
    NavicEphemeris r;
    fillKepler(r);
    r.sat = 5;
    r.tocEpoch = EpochDate{2024, 2, 4, 0, 0, 0, 0};
    r.iode = 5;
    r.sqrtA = 6493.4;
    r.flags = 0x04;                                     // bit 2 set, bit 1 clear
    r.week = 2300;
    r.uraIndex = 5;
    r.ura = 11.3;                                       // index 5
    r.health = 1;
    r.tgd = -2.8e-9f;
    r.iodc = 300;                                       // no field in the NavIC layout
    r.tow = 601200;                                     // an hour before the week of toe
    r.fitInterval = 4.0f;                               // no field in the NavIC layout
    const char* const expected =
        "I05 2024 02 04 00 00 00-3.051757812500e-03 1.000000013351e-10 0.000000000000e+00\r\n"
        "     5.000000000000e+00-1.250000000000e+01 2.400000020941e-08 5.000000000000e-01\r\n"
        "     1.500000053056e-06 2.000000000000e-04-1.249999992403e-09 6.493400000000e+03\r\n"
        "     0.000000000000e+00 2.500000000000e-01-1.750000000000e+00-6.250000000000e-02\r\n"
        "     9.876543210988e-01 2.000000000000e+02 1.250000000000e-01-2.800000009628e-09\r\n"
        "     1.000000013351e-10                    2.300000000000e+03                   \r\n"
        "     1.130000000000e+01 1.000000000000e+00-2.800000009628e-09                   \r\n"
        "    -3.600000000000e+03\r\n";
    auto navic = std::make_unique<EphemerisTable<NavicEphemeris>>();
    navic->records[0] = r;
    navic->records[1] = r;
    navic->records[1].sat = 300;                        // outside 1-256
    navic->records[2] = r;
    navic->records[2].sat = 0;
    navic->count = 3;
    EXPECT_EQ(compareLines(expected, captured([&](std::FILE* out) { writeNavicRecords(out, *navic, rinexFormat(RINEX_305)); })), "");
    EXPECT_EQ(compareLines(std::string("> EPH I05 LNAV\r\n") + expected,
                           captured([&](std::FILE* out) { writeNavicRecords(out, *navic, rinexFormat(RINEX_401)); })), "");
}

// The transmission time counts from the week the record reports (toe; toc for the civil
// BeiDou types): sent before a rollover it is negative, sent after the week it exceeds 604800.
TEST(KeplerianRecords, TransmissionTimeCountsFromTheRecordWeek) {
    struct Case { uint32_t tow; int32_t reference; const char* written; };
    const Case cases[] = {{604782, 0, "-1.800000000000e+01"},      // C01 D1 18 s before toe 0
                          {601200, 0, "-3.600000000000e+03"},      // an hour before
                          {10, 604200, " 6.048100000000e+05"},     // 10 s into the next week
                          {300000, 0, " 3.000000000000e+05"},      // the same week
                          {3600, 3600, " 3.600000000000e+03"}};
    for (const Case& c : cases) {
        auto galileo = std::make_unique<EphemerisTable<GalileoEphemeris>>();
        galileo->records[0] = galileoFixture("INAV", 517);
        galileo->records[0].tow = c.tow;
        galileo->records[0].toe = c.reference;
        galileo->count = 1;
        EXPECT_EQ(splitLines(captured([&](std::FILE* out) { writeGalileoRecords(out, *galileo, rinexFormat(RINEX_305)); }))[7],
                  std::string("    ") + c.written) << "Galileo " << c.tow;
        auto beidou = std::make_unique<EphemerisTable<BeidouEphemeris>>();
        beidou->records[0] = beidouFixture(1, "D2");
        beidou->records[0].tow = c.tow;
        beidou->records[0].toe = c.reference;
        beidou->records[1] = beidouFixture(30, "CNV1");
        beidou->records[1].tow = c.tow;
        beidou->records[1].toc = c.reference;
        beidou->count = 2;
        const std::vector<std::string> lines =
            splitLines(captured([&](std::FILE* out) { writeBeidouRecords(out, *beidou, rinexFormat(RINEX_401)); }));
        ASSERT_EQ(lines.size(), 9u + 11u);
        EXPECT_EQ(lines[8].substr(0, 23), std::string("    ") + c.written) << "D2 " << c.tow;
        EXPECT_EQ(lines[19].substr(0, 23), std::string("    ") + c.written) << "CNV1 " << c.tow;
    }
}

// The civil records' satellite type, from the PRN: 1 GEO, 2 IGSO, 3 MEO.
TEST(BeidouRecords, SatelliteTypeFromThePrn) {
    struct Case { int sat; const char* type; };
    const Case cases[] = {{1, " 1.000000000000e+00"},  {5, " 1.000000000000e+00"},  {59, " 1.000000000000e+00"},
                          {63, " 1.000000000000e+00"}, {6, " 2.000000000000e+00"},  {10, " 2.000000000000e+00"},
                          {13, " 2.000000000000e+00"}, {16, " 2.000000000000e+00"}, {38, " 2.000000000000e+00"},
                          {40, " 2.000000000000e+00"}, {11, " 3.000000000000e+00"}, {19, " 3.000000000000e+00"},
                          {37, " 3.000000000000e+00"}, {41, " 3.000000000000e+00"}, {58, " 3.000000000000e+00"}};
    auto beidou = std::make_unique<EphemerisTable<BeidouEphemeris>>();
    beidou->count = 1;
    for (const Case& c : cases) {
        beidou->records[0] = beidouFixture(c.sat, "CNV2");
        const std::vector<std::string> lines =
            splitLines(captured([&](std::FILE* out) { writeBeidouRecords(out, *beidou, rinexFormat(RINEX_401)); }));
        ASSERT_EQ(lines.size(), 11u);
        EXPECT_EQ(lines[6].substr(42, 19), c.type) << "C" << c.sat;
        EXPECT_EQ(lines[6].substr(61), std::string(19, ' ')) << "C" << c.sat;
    }
}
