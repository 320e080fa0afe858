// Compact RINEX encoder: hand-made RINEX texts fed straight into it, the CRINEX lines it
// writes, and the round trip through the test decompressor back to the same text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rinex_obs/rinex_obs.h"
#include "support/crinex_decoder.h"

namespace {

// Feeds text in pieces of `piece` bytes (every line split somewhere when small), drains the
// output after each call, as the output stream does.
std::string encode(const std::string& text, size_t piece = 1 << 20, std::string* fault = nullptr) {
    auto e = std::make_unique<CrxEncoder>();
    startCrxEncoder(*e, "test 1.0", "15-Mar-24 12:34");
    std::string out;
    size_t at = 0;
    while (at < text.size() && !e->fault) {
        const size_t size = text.size() - at < piece ? text.size() - at : piece;
        size_t used = 0;
        while (used < size && !e->fault) {
            used += feedCrxText(*e, text.data() + at + used, size - used);
            out.append(e->out, size_t(e->outLength));
            e->outLength = 0;
        }
        at += size;
    }
    if (!e->fault) finishCrxEncoder(*e);
    out.append(e->out, size_t(e->outLength));
    if (fault) *fault = e->fault ? e->fault : "";
    return out;
}

std::string header(const std::vector<std::string>& typeLines) {
    std::string h = "     3.05           OBSERVATION DATA    M                   RINEX VERSION / TYPE\r\n";
    for (const std::string& t : typeLines) {
        std::string line = t;
        line.resize(60, ' ');
        h += line + "SYS / # / OBS TYPES\r\n";
    }
    return h + std::string(60, ' ') + "END OF HEADER\r\n";
}

// CRINEX lines from the third on (after the two CRINEX header lines).
std::vector<std::string> bodyLines(const std::string& crinex) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < crinex.size()) {
        const size_t end = crinex.find("\r\n", pos);
        lines.push_back(crinex.substr(pos, end - pos));
        pos = end + 2;
    }
    return {lines.begin() + 2, lines.end()};
}

void expectRoundTrip(const std::string& rinex, const char* name) {
    for (size_t piece : {size_t(1) << 20, size_t(1), size_t(7), size_t(61)}) {
        std::string fault;
        const std::string crinex = encode(rinex, piece, &fault);
        EXPECT_EQ(fault, "") << name;
        const DecodedRinex decoded = decodeCompactRinex(crinex);
        EXPECT_EQ(decoded.error, "") << name << ", pieces of " << piece;
        EXPECT_EQ(decoded.text, rinex) << name << ", pieces of " << piece << "\n" << crinex;
    }
}

// One satellite line: ID, then per observation the F14.3 text (or blanks), LLI and SSI.
std::string satLine(const char* id, const std::vector<std::string>& fields) {
    std::string line = id;
    for (const std::string& f : fields) line += f;
    return line + "\r\n";
}

TEST(CompactRinex, WritesTheWorkedExample) {
    const std::string rinex = header({"G    3 C1C L1C S1C"}) +
                              "> 2024 03 15 12 00 00.0000000  0  2       0.000123456789\r\n"
                              "G05  23619095.450   124121776.233 7        45.250  \r\n"
                              "G12  20886538.211   109758236.982 8        51.000  \r\n"
                              "> 2024 03 15 12 00 30.0000000  0  2       0.000123466789\r\n"
                              "G05  23626011.904   124158122.11217        45.750  \r\n"
                              "G12  20882123.600   109735034.640 8                \r\n"
                              "> 2024 03 15 12 01 00.0000000  0  1       0.000123476789\r\n"
                              "G05  23632928.358   124194467.99517        46.250  \r\n";
    const std::vector<std::string> lines = bodyLines(encode(rinex));
    const std::vector<std::string> expected = {
        "     3.05           OBSERVATION DATA    M                   RINEX VERSION / TYPE",
        "G    3 C1C L1C S1C                                          SYS / # / OBS TYPES",
        "                                                            END OF HEADER",
        "> 2024 03 15 12 00 00.0000000  0  2      G05G12",
        "3&123456789",
        "3&23619095450 3&124121776233 3&45250 &&&7&&",
        "3&20886538211 3&109758236982 3&51000 &&&8&&",
        "                   3",
        "10000",
        "6916454 36345879 500   1",
        "-4414611 -23202342",
        "                 1 0              1         &&&",
        "0",
        "0 4 0",
    };
    EXPECT_EQ(lines, expected);
    const std::string crinex = encode(rinex);
    EXPECT_EQ(crinex.substr(0, 162),
              "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE\r\n"
              "test 1.0                                15-Mar-24 12:34     CRINEX PROG / DATE\r\n");
    EXPECT_EQ(encode(""), "");   // an observation file left empty stays empty
}

// Arcs climb to order 3, restart after a blank, for a satellite that sets and rises again and
// after a jump too large for a difference; flags (LLI digits, SSI) change independently.
TEST(CompactRinex, RoundTripsArcsFlagsAndGaps) {
    const std::string h = header({"G    4 C1C L1C D1C S1C", "R    2 C1C L1C"});
    const std::string blank(16, ' ');
    auto f = [](const char* value, const char* flags) { return std::string(value) + flags; };
    std::string rinex = h;
    const char* ranges[] = {"  20000000.000", "  20000100.125", "  20000200.500", "  20000301.000", "  20000401.750",
                            "  20000502.625", " -99999999.999", "9999999999.999", "-999999999.999", "  20000900.000"};
    const char* flags[] = {"  ", "16", " 5", "1 ", "  ", "29", "  ", "4 ", "  ", "77"};
    for (int epoch = 0; epoch < 10; ++epoch) {
        const int satellites = epoch == 4 ? 1 : 2;       // R07 sets at epoch 4 and rises at 5
        rinex += "> 2024 03 15 12 00 0" + std::to_string(epoch) +
                 ".0000000  0  " + std::to_string(satellites) + "      -0.000" + std::to_string(epoch) +
                 "00000001\r\n";
        const bool blankPhase = epoch == 3;
        rinex += satLine("G05", {f(ranges[epoch], flags[epoch]),
                                 blankPhase ? std::string(14, ' ') + flags[epoch] : f(" 105103977.123", " 7"),
                                 f("      -123.500", "  "), f("        45.250", "  ")});
        if (satellites == 2) rinex += satLine("R07", {f("  21000000.000", "  "), epoch % 3 == 0 ? blank : f("         0.001", "  ")});
    }
    expectRoundTrip(rinex, "arcs, flags and gaps");
    const std::vector<std::string> lines = bodyLines(encode(rinex));
    // The jump from -99999999.999 to 9999999999.999 starts a new arc; a blank phase ends it.
    bool jumpRestarted = false, phaseRestarted = false;
    for (const std::string& l : lines) {
        jumpRestarted = jumpRestarted || l.rfind("3&9999999999999 ", 0) == 0;
        phaseRestarted = phaseRestarted || l.find(" 3&105103977123 ") != std::string::npos;
    }
    EXPECT_TRUE(jumpRestarted);
    EXPECT_TRUE(phaseRestarted);
}

// Values wider than F14.3 widen the line; the encoder keeps them as long as their digits fit
// its integers. Blank observations with flags keep the flags.
TEST(CompactRinex, RoundTripsWidenedFieldsAndBlankObservationsWithFlags) {
    const std::string rinex = header({"E    3 C1X L1X S1X"}) +
                              "> 2024 03 15 12 00 00.0000000  0  1       0.000000000000\r\n" +
                              satLine("E11", {"12345678901234.567 1", std::string(14, ' ') + "1 ", "         0.001 9"}) +
                              "> 2024 03 15 12 00 01.0000000  0  1      -123.000000000001\r\n" +
                              satLine("E11", {"12345678901239.567 1", std::string(14, ' ') + "  ", "        -0.001 9"}) +
                              "> 2024 03 15 12 00 02.0000000  0  0       0.000000000000\r\n" +
                              "> 2024 03 15 12 00 03.0000000  0  1       0.000000000000\r\n" +
                              satLine("E11", {"-999999999999999.999  ", std::string(14, ' ') + "  ", "         0.000  "});
    expectRoundTrip(rinex, "widened fields");
}

// Values without an integer form (the sign of a zero, nan, more digits than int64 differences
// allow) become what a CRINEX reader can rebuild: 0.000, or a blank observation.
TEST(CompactRinex, UnrepresentableValuesBecomeZeroOrBlank) {
    struct Case {
        const char* field;
        const char* rebuilt;
    };
    const Case cases[] = {{"        -0.000", "         0.000"},
                          {"           nan", "              "},
                          {"          -inf", "              "},
                          {"1000000000000000000.000", "              "}};
    for (const Case& c : cases) {
        const std::string prefix = header({"G    1 C1C"}) + "> 2024 03 15 12 00 00.0000000  0  1       0.000000000000\r\n";
        const DecodedRinex d = decodeCompactRinex(encode(prefix + "G01" + c.field + " 5\r\n"));
        EXPECT_EQ(d.error, "") << c.field;
        EXPECT_EQ(d.text, prefix + "G01" + c.rebuilt + " 5\r\n") << c.field;
    }
}

// An event record (flags 2-6) is copied whole, its header lines update the type counts, and
// the next epoch starts again from a full epoch line with new arcs.
TEST(CompactRinex, CopiesEventRecordsAndRestartsAfterThem) {
    const std::string rinex = header({"G    1 C1C"}) +
                              "> 2024 03 15 12 00 00.0000000  0  1       0.000000000001\r\n" +
                              satLine("G01", {"  20000000.000  "}) +
                              "> 2024 03 15 12 00 01.0000000  4  2\r\n"
                              "NEW TYPES                                                   COMMENT\r\n"
                              "G    2 C1C L1C                                              SYS / # / OBS TYPES\r\n"
                              "> 2024 03 15 12 00 02.0000000  1  1       0.000000000003\r\n" +
                              satLine("G01", {"  20000000.100  ", "  12345678.000 7"});
    expectRoundTrip(rinex, "event record");
    const std::vector<std::string> lines = bodyLines(encode(rinex));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[6], "> 2024 03 15 12 00 01.0000000  4  2");
    EXPECT_EQ(lines[9], "> 2024 03 15 12 00 02.0000000  1  1      G01");
    EXPECT_EQ(lines[10], "3&3");
    EXPECT_EQ(lines[11], "3&20000000100 3&12345678000 &&&7");
}

TEST(CompactRinex, RefusesTextItCannotEncode) {
    struct Case {
        std::string text;
        const char* name;
    };
    const std::string h = header({"G    1 C1C"});
    const Case cases[] = {
        {h + "G01  20000000.000\r\n", "satellite line where an epoch starts"},
        {h + "> 2024 03 15 12 00 00.0000000  0  1       0.000000000000\r\nX01  20000000.000\r\n", "unknown system"},
        {h + "> 2024 03 15 12 00 00.0000000  0  1       0.000000000000\r\nG01  20000000.000    1.000\r\n",
         "more fields than types"},
        {h + std::string(CRX_MAX_LINE + 1, ' ') + "\r\n", "line too long"},
    };
    for (const Case& c : cases) {
        std::string fault;
        encode(c.text, 1 << 20, &fault);
        EXPECT_NE(fault, "") << c.name;
        encode(c.text, 5, &fault);
        EXPECT_NE(fault, "") << c.name << " in pieces";
    }
}

}  // namespace
