// RINEX 4 navigation header, "STO" and "ION" records.
#include <gtest/gtest.h>

#include "capture.h"
#include "nav_fixture.h"
#include "rinex_nav/rinex_nav.h"
#include "support/run_binary.h"

namespace {

// Checks the RINEX 4 navigation header, STO and ION text character by character, by writing it
// into a captured file and comparing it with expected lines. A test starts from a fresh
// navConversion, fills records in the parameters or the ephemeris store, sets the table's count
// and then runs the writer for one system. The count must be raised together with the records,
// except for GLONASS time, which has a single record and no count. RECEIVED, a Sunday in GPS week
// 2300, is the shared reception date.
const EpochDate RECEIVED{2024, 2, 4, 12, 30, 15.5f, 0};
const std::string BLANKS_18(18, ' ');
// Four columns of indent plus one 19-column number, expected blank when the set was given no
// reception date.
const std::string NO_TRANSMISSION_TIME(23, ' ');

// Text left-justified in an 18-column field.
std::string field18(const char* text) {
    std::string s(text);
    s.resize(18, ' ');
    return s;
}

std::string stoRecords(const NavParams& params, SystemIndex system) {
    return captured([&](std::FILE* out) { writeStoRecords(out, system, params); });
}

// Takes the whole NavState, unlike stoRecords, because the Galileo coefficients come from the
// ephemeris store and not from the parameters.
std::string ionRecords(const NavState& nav, SystemIndex system) {
    return captured([&](std::FILE* out) { writeIonRecords(out, system, nav); });
}

}  // namespace

TEST(Rinex4Header, VersionLineOfMixedAndSingleSystemFiles) {
    auto c = navConversion(4.01);
    const std::string mixed = captured([&](std::FILE* out) { writeNav4Header(out, SYS_MIXED, navInput(*c)); });
    const char* const expected =
        "     4.01           N: GNSS NAV DATA    M: MIXED            RINEX VERSION / TYPE\r\n"
        "KESTRIN v0.1.2b     MORVA GNSS          20250102 030405 UTC PGM / RUN BY / DATE\r\n"
        "    18                                                      LEAP SECONDS\r\n";
    EXPECT_EQ(compareLines(expected, mixed), "");
    struct Case { int index; const char* text; };
    // Each text fills 20 columns, which after the 40 columns before it puts the label at column
    // 61.
    const Case cases[] = {{SYS_GPS, "G: GPS              "}, {SYS_GLONASS, "R: GLONASS          "},
                          {SYS_GALILEO, "E: GALILEO          "}, {SYS_QZSS, "J: QZSS             "},
                          {SYS_BEIDOU, "C: BEIDOU           "}, {SYS_NAVIC, "I: NAVIC            "},
                          {SYS_SBAS, "S: SBAS             "}, {9, "M: MIXED            "}};
    c->settings.choice.format = rinexFormat(RINEX_400);
    for (const Case& k : cases) {
        const std::string line = splitLines(captured([&](std::FILE* out) { writeNav4Header(out, k.index, navInput(*c)); }))[0];
        EXPECT_EQ(line, std::string("     4.00           N: GNSS NAV DATA    ") + k.text + "RINEX VERSION / TYPE")
            << k.index;
    }
}

TEST(Rinex4Header, StoRecordsAreDatedByReferenceWeekAndTime) {
    auto c = navConversion(4.01);
    NavParams& p = c->nav.params;
    // 61440 s is 17 h 4 min into week 2300, which starts on 2024-02-04. The first coefficient
    // prints with its double digits unchanged, while the second is a float literal that rounds to
    // -2^-50 and so prints as -8.881784197001e-16.
    p.gpsUtc.records[0] = utcSet(-1.8626451492e-09, -8.881784197e-16f, 61440, 2300);
    p.gpsUtc.count = 1;
    // The two week counts differ by 1356 (944 + 1356 = 2300), so second 0 must come out as the
    // same Sunday at midnight.
    p.beidouUtc.records[0] = utcSet(1e-9, 0.0f, 0, 944);   // BDT week 944 is GPS week 2300
    p.beidouUtc.count = 1;
    EXPECT_EQ(compareLines("> STO G   LNAV\r\n"
                           "    2024 02 04 17 04 00 GPUT" + std::string(14, ' ') + " " + BLANKS_18 + " UTC(USNO)" +
                               std::string(9, ' ') + "\r\n" + NO_TRANSMISSION_TIME +
                               "-1.862645149200e-09-8.881784197001e-16 0.000000000000e+00\r\n",
                           stoRecords(p, SYS_GPS)), "");
    EXPECT_EQ(compareLines("> STO C   D1D2\r\n"
                           "    2024 02 04 00 00 00 BDUT" + std::string(14, ' ') + " " + BLANKS_18 + " UTC(NTSC)" +
                               std::string(9, ' ') + "\r\n" + NO_TRANSMISSION_TIME +
                               " 1.000000000000e-09 0.000000000000e+00 0.000000000000e+00\r\n",
                           stoRecords(p, SYS_BEIDOU)), "");
    // Every record up to the stored count, in storage order; none for an empty table.
    p.gpsUtc.records[1] = utcSet(0.0, 0.0f, 0, 2301);
    p.gpsUtc.count = 2;
    EXPECT_EQ(splitLines(stoRecords(p, SYS_GPS)).size(), 6u);
    EXPECT_EQ(stoRecords(p, SYS_QZSS), "");
}

// Line 3 starts with the transmission time: the seconds of the reference week at which the
// set was received (in BDT for BeiDou), negative when received before that week began.
TEST(Rinex4Header, StoTransmissionTimeCountsFromTheReferenceWeek) {
    auto c = navConversion(4.01);
    NavParams& p = c->nav.params;
    p.gpsUtc.records[0] = utcSet(-1.8626451492e-09, 0.0f, 61440, 2300);
    // 12 * 3600 + 30 * 60 + 15 = 45015 s; the half second of RECEIVED is dropped in the expected
    // text.
    p.gpsUtc.records[0].received = RECEIVED;                           // 2024-02-04 (week 2300) 12:30:15
    p.gpsUtc.records[1] = utcSet(1e-9, 0.0f, 0, 2301);
    // The reception lies in week 2300 but is counted from the set's own reference week, giving
    // -60. Counting from the week of reception would give 604740.
    p.gpsUtc.records[1].received = EpochDate{2024, 2, 10, 23, 59, 0, 0};   // 60 s before week 2301
    p.gpsUtc.count = 2;
    const std::vector<std::string> gps = splitLines(stoRecords(p, SYS_GPS));
    ASSERT_EQ(gps.size(), 6u);
    EXPECT_EQ(gps[2].substr(0, 23), "     4.501500000000e+04");
    EXPECT_EQ(gps[5].substr(0, 23), "    -6.000000000000e+01");
    p.beidouUtc.records[0] = utcSet(1e-9, 0.0f, 0, 944);
    // BDT runs 14 s behind GPS time, so 00:00:10 GPS time is 23:59:56 BDT on the day before: 10 -
    // 14 = -4.
    p.beidouUtc.records[0].received = EpochDate{2024, 2, 4, 0, 0, 10, 0};  // BDT: 4 s before week 944
    p.beidouUtc.count = 1;
    EXPECT_EQ(splitLines(stoRecords(p, SYS_BEIDOU))[2].substr(0, 23), "    -4.000000000000e+00");
}

// SBAS minus UTC: code "SBUT", the UTC identifier of the message's UTC standard, the 8-bit week
// made whole by the reception date.
TEST(Rinex4Header, SbasStoRecord) {
    auto c = navConversion(4.01);
    NavParams& p = c->nav.params;
    // 2300 = 8 * 256 + 252. Weeks 2044 and 2556 share the same low eight bits, so the reception
    // date set below is needed to settle on 2300.
    p.sbasUtc.records[0] = utcSet(1e-9, 0.0f, 0, 252);   // GPS week 2300 modulo 256
    p.sbasUtc.records[0].received = RECEIVED;
    p.sbasUtc.records[0].utcStandard = 2;
    p.sbasUtc.count = 1;
    EXPECT_EQ(compareLines("> STO S   SBAS\r\n"
                           "    2024 02 04 00 00 00 SBUT" + std::string(14, ' ') + " " + BLANKS_18 + " UTC(USNO)" +
                               std::string(9, ' ') + "\r\n"
                               "     4.501500000000e+04 1.000000000000e-09 0.000000000000e+00 0.000000000000e+00\r\n",
                           stoRecords(p, SYS_SBAS)), "");
    struct Case { uint8_t standard; const char* utcId; };
    // Standards 3 and 7 still give a record, with the identifier's 18 columns left blank.
    for (const Case& k : {Case{0, "UTC(NICT)"}, Case{1, "UTC(NIST)"}, Case{3, ""}, Case{7, ""}}) {
        p.sbasUtc.records[0].utcStandard = k.standard;
        // The identifier follows 62 columns: 23 for the date, 1 + 18 for the code, 1 + 18 blank
        // and a separator.
        EXPECT_EQ(splitLines(stoRecords(p, SYS_SBAS))[1].substr(62), field18(k.utcId)) << int(k.standard);
    }
}

TEST(Rinex4Header, StoCodesOfEverySystem) {
    auto c = navConversion(4.01);
    NavParams& p = c->nav.params;
    struct Case { SystemIndex system; UtcTable* table; const char* first; const char* code; const char* utcId; };
    const Case cases[] = {{SYS_GALILEO, &p.galileoUtc, "> STO E   IFNV", "GAUT", "UTCGAL"},
                          {SYS_QZSS, &p.qzssUtc, "> STO J   LNAV", "QZUT", "UTC(NICT)"},
                          {SYS_NAVIC, &p.navicUtc, "> STO I   LNAV", "IRUT", "UTCIRN"}};
    for (const Case& k : cases) {
        // The week is the GPS week number for these three systems, without an offset like
        // BeiDou's, so they share one expected date.
        k.table->records[0] = utcSet(1e-9, 0.0f, 61440, 2300);
        k.table->count = 1;
        const std::vector<std::string> lines = splitLines(stoRecords(p, k.system));
        ASSERT_EQ(lines.size(), 3u) << k.code;
        EXPECT_EQ(lines[0], k.first);
        EXPECT_EQ(lines[1].substr(0, 23), "    2024 02 04 17 04 00");
        EXPECT_EQ(lines[1].substr(24, 18), field18(k.code));
        EXPECT_EQ(lines[1].substr(62), field18(k.utcId));
    }
}

// "GLUT" (UTC(SU), -tau_c) and "GLGP" (-tau_GPS) of the last "NU", dated by its day; received
// 12:30:15 GPS time, 12:29:57 UTC: 44997 s into the week of that Sunday.
TEST(Rinex4Header, GlonassStoOnlyAfterAnNuMessage) {
    auto c = navConversion(4.01);
    EXPECT_EQ(stoRecords(c->nav.params, SYS_GLONASS), "");   // no zero-dated record
    // The first value is written negated, 1.25e-8 as -1.25e-08. The second is zero, and negating
    // it gives the -0.000000000000e+00 of the GLGP record. The 18 leap seconds are taken off the
    // reception time before the seconds are counted.
    c->nav.params.glonassTime = GlonassTimeRecord{1.25e-8, 0.0f, RECEIVED};
    EXPECT_EQ(compareLines("> STO R   FDMA\r\n"
                           "    2024 02 04 00 00 00 GLUT" + std::string(14, ' ') + " " + BLANKS_18 + " UTC(SU)" +
                               std::string(11, ' ') + "\r\n"
                               "     4.499700000000e+04-1.250000000000e-08 0.000000000000e+00 0.000000000000e+00\r\n"
                           "> STO R   FDMA\r\n"
                           "    2024 02 04 00 00 00 GLGP" + std::string(14, ' ') + " " + BLANKS_18 + " " + BLANKS_18 +
                               "\r\n"
                               "     4.499700000000e+04-0.000000000000e+00 0.000000000000e+00 0.000000000000e+00\r\n",
                           stoRecords(c->nav.params, SYS_GLONASS)), "");
    // -3.5e-9 has no exact float form, so it prints as 3.500000067547e-09 with the sign flipped.
    // Index 5 is the data line of the second record, GLGP.
    c->nav.params.glonassTime.offsetB = -3.5e-9f;
    EXPECT_EQ(splitLines(stoRecords(c->nav.params, SYS_GLONASS))[5],
              "     4.499700000000e+04 3.500000067547e-09 0.000000000000e+00 0.000000000000e+00");
}

TEST(Rinex4Header, KlobucharIonRecordsInStorageOrder) {
    auto c = navConversion(4.01);
    IonoTable& gps = c->nav.params.gpsIono;
    // The eight coefficients are spread as three after the date, four on the next line and one on
    // the last, so a record with its heading takes four lines. They are floats: 1.1176e-8f prints
    // as 1.117599968126e-08, whereas 65536 is exact.
    gps.records[0] = ionoSet(1.1176e-8f, 7.4506e-9f, -5.9605e-8f, -5.9605e-8f, 90112, 0, -196608, 65536, RECEIVED);
    gps.records[1] = ionoSet(2.0e-8f, 0, 0, 0, 1e5f, 0, 0, 0, EpochDate{2024, 2, 5, 0, 0, 0, 0});
    // Counted in the table but absent from the expected text: a set with a default date is skipped
    // without disturbing the two before it.
    gps.records[2] = ionoSet(3.0e-8f, 0, 0, 0, 1e5f, 0, 0, 0, EpochDate{});   // before any receiver date
    gps.count = 3;
    const std::string expected =
        "> ION G   LNAV\r\n"
        "    2024 02 04 12 30 15 1.117599968126e-08 7.450600136849e-09-5.960500004676e-08\r\n"
        "    -5.960500004676e-08 9.011200000000e+04 0.000000000000e+00-1.966080000000e+05\r\n"
        "     6.553600000000e+04\r\n"
        "> ION G   LNAV\r\n"
        "    2024 02 05 00 00 00 1.999999987845e-08 0.000000000000e+00 0.000000000000e+00\r\n"
        "     0.000000000000e+00 1.000000000000e+05 0.000000000000e+00 0.000000000000e+00\r\n"
        "     0.000000000000e+00\r\n";
    EXPECT_EQ(compareLines(expected, ionRecords(c->nav, SYS_GPS)), "");
    // QZSS carries the "QI" sets, never the GPS ones; GLONASS and SBAS have none.
    EXPECT_EQ(ionRecords(c->nav, SYS_QZSS), "");
    c->nav.params.qzssIono.records[0] = gps.records[1];
    c->nav.params.qzssIono.count = 1;
    EXPECT_EQ(splitLines(ionRecords(c->nav, SYS_QZSS))[0], "> ION J   LNAV");
    EXPECT_EQ(ionRecords(c->nav, SYS_GLONASS), "");
    EXPECT_EQ(ionRecords(c->nav, SYS_SBAS), "");
}

TEST(Rinex4Header, BeidouIonLetterFieldCarriesTheSatellite) {
    auto c = navConversion(4.01);
    IonoTable& iono = c->nav.params.beidouIono;
    iono.records[0] = ionoSet(1.1176e-8f, 7.4506e-9f, -5.9605e-8f, -5.9605e-8f, 90112, 0, -196608, 65536, RECEIVED);
    iono.records[0].hourLetter = 'C';
    iono.records[0].satellite = 7;
    // The copies keep coefficients, letter and date, so the three sets differ in nothing but the
    // satellite number.
    iono.records[1] = iono.records[0];
    iono.records[1].satellite = 0;
    iono.records[2] = iono.records[0];
    iono.records[2].satellite = 42;
    iono.count = 3;
    const std::vector<std::string> lines = splitLines(ionRecords(c->nav, SYS_BEIDOU));
    // Three sets are counted, but eight lines make two records: the set with satellite 0 is
    // dropped and C42 follows C07 directly.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "> ION C07 D1D2");
    EXPECT_EQ(lines[4], "> ION C42 D1D2");
}

TEST(Rinex4Header, GalileoIonFromFirstRecordOnlyWhenStored) {
    auto c = navConversion(4.01);
    EXPECT_EQ(ionRecords(c->nav, SYS_GALILEO), "");            // no zero-dated record
    GalileoEphemeris& first = c->nav.store.galileo.records[0];
    first.sat = 11;
    first.ai0 = 62.25f;
    first.ai1 = -0.0234375f;
    first.ai2 = 0.0078125f;
    // With the upper three bits set, an unmasked value would print as 229; 0xE5 & 0x1F leaves the
    // 5 expected on the last line.
    first.ionoFlags = 0xE5;                                    // low five bits: 5
    // This epoch dates the ION record, where the Klobuchar sets use their reception date.
    first.tocEpoch = EpochDate{2024, 2, 4, 10, 0, 0, 0};
    c->nav.store.galileo.count = 1;
    EXPECT_EQ(compareLines("> ION E   IFNV\r\n"
                           "    2024 02 04 10 00 00 6.225000000000e+01-2.343750000000e-02 7.812500000000e-03\r\n"
                           "     5.000000000000e+00\r\n",
                           ionRecords(c->nav, SYS_GALILEO)), "");
}
