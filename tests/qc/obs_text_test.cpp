// The report's reader of RINEX observation text and its statistics, on small hand-written files:
// header fields, continuation lines, lines arriving in pieces, loss-of-lock flags, geometry-free
// jumps, multipath with the arc mean removed, gaps, clock jumps and event records.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "qc/qc.h"

namespace {

const char* HEADER =
    "     3.05           OBSERVATION DATA    M                   RINEX VERSION / TYPE\r\n"
    "KESTRIN v0.1.2b     MORVA GNSS          20260101 000000 UTC PGM / RUN BY / DATE\r\n"
    "ALGO                                                        MARKER NAME\r\n"
    "RCV-7               KSIM TYPE           1.0.0               REC # / TYPE / VERS\r\n"
    " -2418002.8088  5386030.5719  2405480.5702                  APPROX POSITION XYZ\r\n"
    "-Unknown-           ANT-X           NONE                    ANT # / TYPE\r\n"
    "G   14 C1C L1C D1C S1C C2W L2W D2W S2W C5X L5X D5X S5X C1X  SYS / # / OBS TYPES\r\n"
    "       L1X                                                  SYS / # / OBS TYPES\r\n"
    "R    8 C1C L1C D1C S1C C2C L2C D2C S2C                      SYS / # / OBS TYPES\r\n"
    "  2 R01  1 R02 -4                                           GLONASS SLOT / FRQ #\r\n"
    "     1.000                                                  INTERVAL\r\n"
    "  2025     6     1     0     0    0.0000000     GPS         TIME OF FIRST OBS\r\n"
    "  2025     6     1     0     9   59.0000000     GPS         TIME OF LAST OBS\r\n"
    "    18                                                      LEAP SECONDS\r\n"
    "                                                            END OF HEADER\r\n";

constexpr double C = 299792458.0;
constexpr double L1 = C / 1575.42e6, L2 = C / 1227.60e6;

// One 16-column observation: F14.3, the loss-of-lock and signal-strength columns.
std::string obs(double value, char lli = ' ', char ssi = ' ') {
    char text[32];
    std::snprintf(text, sizeof text, "%14.3f%c%c", value, lli, ssi);
    return text;
}
std::string blank() { return std::string(16, ' '); }

std::string epochLine(int second, int count, double clock, int flag = 0) {
    char text[80];
    std::snprintf(text, sizeof text, "> 2025 06 01 00 %02d %10.7f %2d%3d      %15.12f\r\n", second / 60,
                  double(second % 60), flag, count, clock);
    return text;
}

// A GPS satellite line with C1C L1C D1C S1C C2W L2W D2W S2W (the other types blank).
std::string gpsLine(int prn, double code1, double phase1, double phase2, char lli1 = ' ') {
    char head[8];
    std::snprintf(head, sizeof head, "G%02d", prn);
    return head + obs(code1) + obs(phase1, lli1, '7') + obs(100) + obs(45) + obs(code1) + obs(phase2, ' ', '6') +
           obs(80) + obs(38) + blank() + blank() + "\r\n";
}

struct QcRun {
    std::unique_ptr<QcState> qc = std::make_unique<QcState>();
    std::unique_ptr<EphemerisStore> store = std::make_unique<EphemerisStore>();
    QcRun() { qcStart(*qc, *store, 18, 10); }
    void feed(const std::string& text) { qcConsumeObsText(*qc, text.data(), text.size()); }
};

// Range of a satellite at second k and the phases on L1 and L2 with integer ambiguities.
struct Pass {
    double n1 = 1000, n2 = -700;
    double range(int k) const { return 21e6 + 450.0 * k; }
    double phase1(int k) const { return range(k) / L1 + n1; }
    double phase2(int k) const { return range(k) / L2 + n2; }
};

std::string textReport(const QcState& qc) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    writeQcText(out, qc, QcRunInfo{{"x.25o"}, "x.krf"});
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

}  // namespace

TEST(QcObsText, ReadsTheHeaderFieldsAndContinuationLines) {
    QcRun r;
    r.feed(HEADER);
    const QcHeader& h = r.qc->header;
    EXPECT_TRUE(h.complete);
    EXPECT_DOUBLE_EQ(h.version, 3.05);
    EXPECT_STREQ(h.marker, "ALGO");
    EXPECT_STREQ(h.receiverNumber, "RCV-7");
    EXPECT_STREQ(h.receiverType, "KSIM TYPE");
    EXPECT_STREQ(h.antennaType, "ANT-X           NONE");
    EXPECT_DOUBLE_EQ(h.position[0], -2418002.8088);
    EXPECT_DOUBLE_EQ(h.interval, 1.0);
    EXPECT_DOUBLE_EQ(h.lastObs - h.firstObs, 599);
    EXPECT_EQ(h.leapSeconds, 18);
    EXPECT_EQ(h.glonassChannel[2], -4);
    EXPECT_TRUE(h.glonassChannelKnown[1]);
    const QcSystem& g = r.qc->systems[0];
    ASSERT_EQ(g.typeCount, 14);
    EXPECT_STREQ(g.types[13], "L1X");
    ASSERT_EQ(g.signalCount, 4);   // 1C 2W 5X 1X
    EXPECT_STREQ(g.signals[3].name, "1X");
    EXPECT_EQ(g.signals[3].phaseType, 13);
    EXPECT_EQ(g.signals[0].partner, 1);   // L1 with L2
    EXPECT_EQ(g.signals[1].partner, 0);
    EXPECT_TRUE(r.qc->systems[1].present);
    EXPECT_FALSE(r.qc->systems[2].present);
    EXPECT_TRUE(r.qc->stationKnown);
}

// Multipath of alternating +-0.3 m code noise is 0.3 m RMS once each arc's mean is removed; a
// one-cycle jump of L1 is a geometry-free slip that starts a new arc; a loss-of-lock flag is
// counted; a missing minute is a receiver gap and a satellite gap; a 1 ms clock step is a jump;
// event records after a flag-4 epoch are skipped.
TEST(QcStatistics, MultipathSlipsLossOfLockGapsAndClock) {
    QcRun r;
    std::string text = HEADER;
    Pass p;
    double clock = 1e-4;
    for (int k = 0; k < 300; ++k) {
        if (k >= 120 && k < 180) continue;   // receiver outage of one minute
        if (k == 60) p.n1 += 1;              // a cycle slip on L1 only
        if (k == 200) text += epochLine(k, 2, 0, 4) + "A COMMENT                                                   COMMENT\r\n"
                                                      "ANOTHER                                                     COMMENT\r\n";
        if (k == 250) clock += 1e-3;
        clock += 1e-9;
        const double noise = (k % 2 ? 0.3 : -0.3);
        text += epochLine(k, 1, clock);
        text += gpsLine(7, p.range(k) + noise, p.phase1(k), p.phase2(k), k == 90 ? '1' : ' ');
    }
    r.feed(text);
    qcFinish(*r.qc);
    const QcSystem& g = r.qc->systems[0];
    ASSERT_EQ(g.satCount, 1);
    const QcSatellite& q = g.sats[0];
    EXPECT_EQ(q.epochs, 240u);
    EXPECT_EQ(q.lli, 1u);
    EXPECT_EQ(q.gfSlips, 1u);            // the slip at 60; the outage kept both ambiguities
    EXPECT_EQ(q.slipEpochs, 2u);
    EXPECT_EQ(q.gaps, 1u);               // no ephemeris here: every return after a break counts
    EXPECT_EQ(q.withoutEphemeris, 240u);
    EXPECT_NEAR(sumsRms(q.multipath[0]), 0.3, 0.003);
    EXPECT_EQ(q.multipath[0].count, 240);   // arcs 0-59, 60-89, 90-119, 180-299
    EXPECT_EQ(r.qc->epochCount, 240u);
    EXPECT_EQ(r.qc->eventEpochs, 1u);
    ASSERT_EQ(r.qc->gapCount, 1);
    EXPECT_NEAR(r.qc->gaps[0].size, 60, 1e-9);
    ASSERT_EQ(r.qc->clockJumpCount, 1);
    EXPECT_NEAR(r.qc->clockJumps[0].size, 1e-3, 1e-8);
    const std::string report = textReport(*r.qc);
    EXPECT_NE(report.find("Receiver gaps (missing epochs): 1"), std::string::npos);
    EXPECT_NE(report.find("G07       240      240      1      1      1      2        120     0.300"), std::string::npos)
        << report;
}

// Lines cut anywhere (inside a number, between CR and LF) give the same statistics.
TEST(QcObsText, LinesArrivingInPiecesGiveTheSameStatistics) {
    std::string text = HEADER;
    Pass p;
    for (int k = 0; k < 40; ++k) {
        text += epochLine(k, 1, 0);
        text += gpsLine(3, p.range(k) + (k % 3) * 0.1, p.phase1(k), p.phase2(k), k == 20 ? '5' : ' ');
    }
    QcRun whole;
    whole.feed(text);
    qcFinish(*whole.qc);
    for (std::size_t piece : {1u, 2u, 7u, 81u, 4096u}) {
        QcRun parts;
        for (std::size_t at = 0; at < text.size(); at += piece) parts.feed(text.substr(at, piece));
        qcFinish(*parts.qc);
        const QcSatellite& a = whole.qc->systems[0].sats[0];
        const QcSatellite& b = parts.qc->systems[0].sats[0];
        EXPECT_EQ(b.epochs, 40u) << piece;
        EXPECT_EQ(b.lli, a.lli) << piece;
        EXPECT_EQ(a.lli, 1u);
        EXPECT_EQ(b.multipath[0].count, a.multipath[0].count) << piece;
        EXPECT_DOUBLE_EQ(b.multipath[0].sumSq, a.multipath[0].sumSq) << piece;
    }
}

TEST(QcReport, AFileWithoutEpochsSaysSo) {
    QcRun r;
    r.feed(HEADER);
    qcFinish(*r.qc);
    EXPECT_NE(textReport(*r.qc).find("No observations"), std::string::npos);
}

// The fast fixed-point reader against std::from_chars on generated fields of F14.3 and the
// epoch line's F10.7 and F15.12, signs, zeros and carries included.
TEST(QcObsText, FastFieldReaderMatchesFromChars) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> value(-3e9, 3e9);
    struct Format { const char* format; int width; };
    const Format formats[] = {{"%14.3f", 14}, {"%10.7f", 10}, {"%15.12f", 15}};
    const double fixed[] = {0, -0.0, 0.001, -0.001, 9.9995, 99999999.999, -9999999.999, 0.1, 59.9996};
    for (const Format& f : formats) {
        for (int i = 0; i < 20000; ++i) {
            const double v = i < 9 ? fixed[i] : value(random) / std::pow(10.0, double(i % 10));
            char text[64];
            const int n = std::snprintf(text, sizeof text, f.format, v);
            if (n != f.width) continue;   // wider than the field
            double fast = 0, slow = 0;
            ASSERT_TRUE(parseFixedFieldSlow(text, f.width, slow)) << text;
            ASSERT_TRUE(parseFixedField(text, f.width, fast)) << text;
            ASSERT_EQ(fast, slow) << text;
        }
    }
    double v = 0;
    EXPECT_FALSE(parseFixedField("              ", 14, v));
    EXPECT_FALSE(parseFixedField("     12.3x    ", 14, v));
}
