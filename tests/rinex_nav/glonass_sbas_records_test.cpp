// GLONASS and SBAS navigation records: golden records, frame time, flags, SBAS accuracy.
#include <gtest/gtest.h>

#include <memory>

#include "capture.h"
#include "rinex_nav/rinex_nav.h"
#include "support/run_binary.h"

namespace {

// Each caller gets a fresh copy and changes just the field under test; the values pair with
// GLONASS_LINES, so the two must be edited together.
GlonassEphemeris glonassFixture() {
    GlonassEphemeris r;
    r.sat = 7;
    r.freqNum = -4;
    r.NT = 1;
    r.tk = 0;                        // frame time 86400 - 10800 = 75600
    // 43200 s is 12:00 in GLONASS time, three hours ahead of UTC, which is why tbEpoch below holds
    // 09:00.
    r.tb = 43200;
    r.health = 0x18;                 // bit 0 clear, bits 3 and 4 set
    r.age = 2;
    r.flags = 0x0F;
    r.extFlags = 0x3E;               // status flags 3 + 60 + 448 = 511, health flags 0 + 2 + 1 = 3
    r.x = 19100.123456789012;        // x and z keep their double precision, as y does
    r.y = -12345.6789012345;
    r.z = 7654.32109876543;
    r.vx = 0.5f;
    r.vy = -2.25f;
    r.vz = 3.125f;
    // Powers of two are exact in single precision, so the golden digits show no rounding: 2^-30
    // prints as 9.313225746155e-10.
    r.ax = 0x1p-30f;
    r.ay = -0x1p-31f;
    r.az = 0x1p-32f;
    r.tau = -0.5e-3f;                // written negated, with its single-precision digits
    r.gamma = 1.8e-12f;
    r.deltaTau = -2.8e-9f;
    r.ft = 3;
    r.tbEpoch = EpochDate{2024, 2, 4, 9, 0, 0, 0};
    return r;
}

// Numbers are 19 columns wide with the sign in the first, so a negative one touches its neighbour.
// The first orbit line ends in health 0 although r.health is 0x18: bits 3 and 4 must not leak into
// that field. Positions stay in kilometres as stored, unlike the SBAS ones.
const char* const GLONASS_LINES =
    "R07 2024 02 04 09 00 00 5.000000237487e-04 1.800000036176e-12 7.560000000000e+04\r\n"
    "     1.910012345679e+04 5.000000000000e-01 9.313225746155e-10 0.000000000000e+00\r\n"
    "    -1.234567890123e+04-2.250000000000e+00-4.656612873077e-10-4.000000000000e+00\r\n"
    "     7.654321098765e+03 3.125000000000e+00 2.328306436539e-10 2.000000000000e+00\r\n"
    "     5.110000000000e+02-2.800000009628e-09 3.000000000000e+00 3.000000000000e+00\r\n";

// The two parameters drive the cases: uraIndex selects accuracy, health and whether the record is
// written at all, while tow decides which day t0 belongs to.
SbasEphemeris sbasFixture(uint8_t uraIndex, uint32_t tow) {
    SbasEphemeris r;
    r.sat = 133;
    r.iodn = 17;
    r.uraIndex = uraIndex;
    // Seconds of a day, 23:58:20, without a date. With tow 86500 the nearest match is 200 s
    // earlier, on the first day of week 2300 (2024-02-04); with tow 100 it is 2024-02-03.
    r.t0 = 86300;
    // Metres here, kilometres in the record: 42164000.0 is written as 4.2164e+04, and velocities
    // and accelerations are divided by 1000 too.
    r.x = 42164000.0;
    r.y = -1234.5;
    r.z = 100.0;
    r.vx = 1.5f;
    r.vy = -2.5f;
    r.vz = 0.25f;
    r.ax = 0.0001f;
    r.ay = 0.0f;
    r.az = -0.0002f;
    r.agf0 = -1.25e-9f;
    r.agf1 = 2.4e-8f;
    r.tow = tow;
    r.week = 2300;
    return r;
}

}  // namespace

TEST(GlonassRecords, GoldenRecordInBothVersions) {
    auto glonass = std::make_unique<EphemerisTable<GlonassEphemeris>>();
    glonass->records[0] = glonassFixture();
    glonass->records[1] = glonassFixture();
    glonass->records[1].sat = 0;     // empty slot
    // The count covers the empty slot, so satellite number 0 alone must keep it out of the output.
    glonass->count = 2;
    EXPECT_EQ(compareLines(GLONASS_LINES, captured([&](std::FILE* out) { writeGlonassRecords(out, *glonass, rinexFormat(RINEX_305)); })),
              "");
    EXPECT_EQ(compareLines(std::string("> EPH R07 FDMA\r\n") + GLONASS_LINES,
                           captured([&](std::FILE* out) { writeGlonassRecords(out, *glonass, rinexFormat(RINEX_401)); })),
              "");
}

// The expected value is (NT * 86400 + tk - 10800) % 604800. For NT 8 that is 680400 % 604800 =
// 75600; for NT 30000 and tk 3600 it is 2591992800 % 604800 = 424800, where the product already
// exceeds the signed 32-bit limit of 2147483647.
TEST(GlonassRecords, FrameTimeIn64BitArithmetic) {
    struct Case { int32_t NT, tk; const char* field; };
    const Case cases[] = {
        {1, 0, " 7.560000000000e+04"},
        {8, 0, " 7.560000000000e+04"},         // one week later: the remainder wraps
        {30000, 3600, " 4.248000000000e+05"},  // NT * 86400 beyond 32 bits
        {0, 0, "-1.080000000000e+04"},         // truncating remainder of a negative time
    };
    auto glonass = std::make_unique<EphemerisTable<GlonassEphemeris>>();
    glonass->count = 1;
    for (const Case& c : cases) {
        glonass->records[0] = glonassFixture();
        glonass->records[0].NT = c.NT;
        glonass->records[0].tk = c.tk;
        const std::string text = captured([&](std::FILE* out) { writeGlonassRecords(out, *glonass, rinexFormat(RINEX_305)); });
        // Third number of the epoch line: 23 columns of satellite and time, then two fields of 19,
        // make 61. The offset holds because RINEX 3 puts no record line in front.
        EXPECT_EQ(text.substr(61, 19), c.field) << "NT " << c.NT << " tk " << c.tk;
    }
}

TEST(SbasRecords, GoldenRecordAccuracyAndReferenceWeek) {
    auto sbas = std::make_unique<EphemerisTable<SbasEphemeris>>();
    sbas->records[0] = sbasFixture(15, 86500);     // index 15: accuracy 32767, health 63
    sbas->records[1] = sbasFixture(16, 86500);     // no accuracy: left out
    sbas->records[2] = sbasFixture(0, 100);        // t0 of the previous day, in the previous week
    // PRN 120 is written as S20, the number less 100, which also tells this record from the two
    // S33 ones.
    sbas->records[2].sat = 120;
    sbas->count = 3;
    const std::string text = captured([&](std::FILE* out) { writeSbasRecords(out, *sbas); });
    // Records keep their table order, S33 before S20. The last one counts its transmission time
    // from the week of t0, not of tow: 100 + 604800 = 604900.
    const std::string expected =
        "> EPH S33 SBAS\r\n"
        "S33 2024 02 04 23 58 20-1.249999992403e-09 2.400000020941e-08 8.650000000000e+04\r\n"
        "     4.216400000000e+04 1.500000000000e-03 9.999999747379e-08 6.300000000000e+01\r\n"
        "    -1.234500000000e+00-2.500000000000e-03 0.000000000000e+00 3.276700000000e+04\r\n"
        "     1.000000000000e-01 2.500000000000e-04-1.999999949476e-07 1.700000000000e+01\r\n"
        "> EPH S20 SBAS\r\n"
        "S20 2024 02 03 23 58 20-1.249999992403e-09 2.400000020941e-08 6.049000000000e+05\r\n"
        "     4.216400000000e+04 1.500000000000e-03 9.999999747379e-08 3.100000000000e+01\r\n"
        "    -1.234500000000e+00-2.500000000000e-03 0.000000000000e+00 2.000000000000e+00\r\n"
        "     1.000000000000e-01 2.500000000000e-04-1.999999949476e-07 1.700000000000e+01\r\n";
    EXPECT_EQ(compareLines(expected, text), "");
    // RINEX 3.05: the same lines without the record lines.
    std::string rinex3 = expected;
    // 16 is the length of either record line, 14 characters plus CR LF; a changed label needs a
    // new length.
    for (const char* recordLine : {"> EPH S33 SBAS\r\n", "> EPH S20 SBAS\r\n"}) rinex3.erase(rinex3.find(recordLine), 16);
    EXPECT_EQ(compareLines(rinex3, captured([&](std::FILE* out) { writeSbasRecords(out, *sbas, rinexFormat(RINEX_305)); })), "");
}

// Row by row: the GPS conversion of the URA index, except index 15 (no accuracy: 32767 m).
TEST(SbasRecords, AccuracyOfEveryUraIndex) {
    // Indexed by URA index. Up to 6 the steps are about a factor of 1.4, with rounded values such
    // as 2.8 and 11.3; from 7 to 14 they are 2^(index - 2), so index 7 gives 32.
    const char* const metres[16] = {
        " 2.000000000000e+00", " 2.800000000000e+00", " 4.000000000000e+00", " 5.700000000000e+00",
        " 8.000000000000e+00", " 1.130000000000e+01", " 1.600000000000e+01", " 3.200000000000e+01",
        " 6.400000000000e+01", " 1.280000000000e+02", " 2.560000000000e+02", " 5.120000000000e+02",
        " 1.024000000000e+03", " 2.048000000000e+03", " 4.096000000000e+03", " 3.276700000000e+04"};
    auto sbas = std::make_unique<EphemerisTable<SbasEphemeris>>();
    sbas->count = 1;
    for (int index = 0; index < 16; ++index) {
        sbas->records[0] = sbasFixture(uint8_t(index), 86500);
        const std::vector<std::string> lines = splitLines(captured([&](std::FILE* out) { writeSbasRecords(out, *sbas); }));
        // One record line and four data lines; stopping here on a mismatch keeps lines[3] below
        // within bounds.
        ASSERT_EQ(lines.size(), 5u);
        // The accuracy is the last field of the second orbit line: 4 blanks and three fields of 19
        // put it at column 61.
        EXPECT_EQ(lines[3].substr(61), metres[index]) << "index " << index;
    }
}
