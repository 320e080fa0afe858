// The navigation number field, the epoch, orbit and record lines, and alignTow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "capture.h"
#include "rinex_nav/rinex_nav.h"

namespace {

// Pins down the text layer under the navigation writers, character by character. Numbers, epochs
// and labels are appended to a NavLine, whose length marks how much of text is filled, and endLine
// or endHeaderLine then sends the line to the file with CR LF. This helper stops before that step
// and returns the bare field, while the line tests capture the finished output. The last test
// covers alignTow, which is plain arithmetic on seconds of week.
std::string field(double value) {
    NavLine line;
    writeNavNumber(line, value);
    return std::string(line.text, size_t(line.length));
}

}  // namespace

TEST(NavNumberField, WritesScientificTwelveDecimalsInNineteenColumns) {
    struct Case { const char* name; double value; const char* expected; };
    const double inf = std::numeric_limits<double>::infinity();
    // The limits apply to the rounded value, not the input: 9.9999999999999e-100 rounds up to
    // 1e-99 and is written, while -9.9999999999999e+99 rounds to 1e100 and leaves the field blank.
    // A carry likewise resets the mantissa to 1 and raises the exponent. In the ties the digit
    // before the .5 decides: 123.5 at the end goes up to 124, 122.5 stays at 122.
    const Case cases[] = {
        {"four", 4.0, " 4.000000000000e+00"},
        {"negative fills all columns", -1.234567890123e-04, "-1.234567890123e-04"},
        {"zero", 0.0, " 0.000000000000e+00"},
        {"negative zero keeps its sign", -0.0, "-0.000000000000e+00"},
        {"carry into the exponent", 9.9999999999999, " 1.000000000000e+01"},
        {"negative carry", -9.99999999999951, "-1.000000000000e+01"},
        {"below 1e-99: no two-digit exponent, zero", 1e-100, " 0.000000000000e+00"},
        {"negative below 1e-99, zero", -3.988737138766e-309, " 0.000000000000e+00"},
        {"just above 1e-100 rounds into two digits", 9.9999999999999e-100, " 1.000000000000e-99"},
        {"1e100 and above: blank", 1.5e+200, "                   "},
        {"negative 1e100 rounded: blank", -9.9999999999999e+99, "                   "},
        {"largest two-digit exponent", 9.99e+99, " 9.990000000000e+99"},
        {"widened single precision", static_cast<double>(0.1f), " 1.000000014901e-01"},
        {"integer through float", static_cast<double>(static_cast<float>(2300)), " 2.300000000000e+03"},
        {"exact tie rounds to even, up", 1234567890123.5, " 1.234567890124e+12"},
        {"exact tie rounds to even, down", 1234567890122.5, " 1.234567890122e+12"},
        {"NaN as zero", std::nan(""), " 0.000000000000e+00"},
        {"negative NaN as zero", -std::nan(""), " 0.000000000000e+00"},
        {"infinity as zero", inf, " 0.000000000000e+00"},
        {"negative infinity as zero", -inf, " 0.000000000000e+00"},
        {"smallest subnormal as zero", 4.9406564584124654e-324, " 0.000000000000e+00"},
        {"largest double as blank", -1.7976931348623157e308, "                   "},
    };
    for (const Case& c : cases) {
        const std::string text = field(c.value);
        EXPECT_EQ(text, c.expected) << c.name;
        // Sign column, digit, point, twelve decimals and a four-character exponent make 19. Fields
        // follow each other without a separator, so one column more or less would shift the rest
        // of the line.
        EXPECT_EQ(text.size(), 19u) << c.name;
    }
}

TEST(NavNumberField, MatchesStandardFormattingOnGeneratedValues) {
    // Every value whose exponent has two digits must read exactly as printf's %19.12e.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // The seed is fixed and unsigned arithmetic wraps by definition, so each run tests the same
    // 20000 values.
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The top 53 bits over 2^53 give a fraction from 0 to below 1, hence a mantissa from -10
        // to below 10.
        const double mantissa = double(state >> 11) / double(1ull << 53) * 20.0 - 10.0;
        // From -30 to 29, which keeps the values well inside two-digit exponents, where printf and
        // the field must agree.
        const int exponent = int((state >> 3) % 60) - 30;
        const double value = mantissa * std::pow(10.0, exponent);
        char expected[40];
        std::snprintf(expected, sizeof expected, "%19.12e", value);
        ASSERT_EQ(field(value), expected) << "value " << value;
    }
}

TEST(NavLines, EpochLineHasTimeTagAndThreeFields) {
    const EpochDate epoch{2024, 1, 15, 2, 0, 0, 0};
    const std::string text = captured([&](std::FILE* out) {
        writeEpochLine(out, 'G', 1, epoch, -1.0e-4, 0.0, static_cast<double>(1.5f));
    });
    EXPECT_EQ(text, "G01 2024 01 15 02 00 00-1.000000000000e-04 0.000000000000e+00 1.500000000000e+00\r\n");
    // 23 columns of satellite and time, three fields of 19 and CR LF: 23 + 57 + 2 = 82.
    EXPECT_EQ(text.size(), 82u);
}

TEST(NavLines, EpochFieldsTruncateTheSecondsOfAReceiverDate) {
    NavLine line;
    // Rounding 59.75 would print second 60. The year ends in column 8 as on an epoch line, with
    // the satellite's columns left blank.
    putEpochFields(line, EpochDate{2024, 2, 4, 23, 59, 59.75f, 0});
    EXPECT_EQ(std::string(line.text, size_t(line.length)), "    2024 02 04 23 59 59");
    NavLine empty;
    putEpochFields(empty, EpochDate{});
    EXPECT_EQ(std::string(empty.text, size_t(empty.length)), "       0 00 00 00 00 00");
}

TEST(NavLines, OrbitLinesEndAfterTheirLastField) {
    const std::string text = captured([](std::FILE* out) {
        // Four blanks come before the first field; the fifth in the expected text is the sign
        // column of 1.0. A full line is 4 + 4 * 19 = 80 columns, the width of the blank line too,
        // while a line with one field stops at 23.
        writeOrbitLine(out, {1.0, -2.0, 3.0, 4.0});
        writeOrbitLine(out, {345600.0});
        writeBlankOrbitLine(out);
        writeRecordLine(out, 'G', 1, "LNAV");
        writeRecordLine(out, 'C', 3, "D2");
    });
    const std::vector<std::string> lines = splitLines(text);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "     1.000000000000e+00-2.000000000000e+00 3.000000000000e+00 4.000000000000e+00");
    EXPECT_EQ(lines[1], "     3.456000000000e+05");
    EXPECT_EQ(lines[2], std::string(80, ' '));
    EXPECT_EQ(lines[3], "> EPH G01 LNAV");
    EXPECT_EQ(lines[4], "> EPH C03 D2");
}

TEST(NavLines, HeaderLinePutsLabelAtColumn61) {
    const std::string text = captured([](std::FILE* out) {
        NavLine line;
        putInt(line, 18, 6);
        endHeaderLine(line, "LEAP SECONDS", out);
    });
    EXPECT_EQ(text, "    18" + std::string(54, ' ') + "LEAP SECONDS\r\n");
}

// Header parameters (D12.4, D17.10, D16.9) keep a two-digit exponent: a subnormal is 0, a
// magnitude from 1e100 a blank field; every line keeps its label in column 61.
TEST(NavLines, HeaderParametersWithoutTwoDigitExponent) {
    const std::string text = captured([](std::FILE* out) {
        NavLine line;
        putText(line, "IRUT ");
        // The arguments after the value are width and decimals. A zeroed or blank field keeps its
        // full width: 5 + 17 + 16 + 16 = 54 columns, and six blanks lead to the label.
        putScientific(line, 8.2428202885e-317, 17, 10);
        putScientific(line, -3e200, 16, 9);
        putScientific(line, -9.99e99, 16, 9);
        endHeaderLine(line, "TIME SYSTEM CORR", out);
    });
    EXPECT_EQ(text, "IRUT  0.0000000000e+00" + std::string(16, ' ') + "-9.990000000e+99" + std::string(6, ' ') +
                        "TIME SYSTEM CORR\r\n");
}

TEST(NavLines, LineNeverRunsPastItsBuffer) {
    NavLine line;
    // Forty fields ask for 760 characters. The line stops filling two short of the buffer, which
    // leaves room for the CR LF that endLine adds.
    for (int i = 0; i < 40; ++i) writeNavNumber(line, 1.0);
    EXPECT_EQ(line.length, MAX_NAV_LINE - 2);
    const std::string text = captured([&](std::FILE* out) { endLine(line, out); });
    EXPECT_EQ(text.size(), size_t(MAX_NAV_LINE));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(AlignTow, MovesTowByAWeekAcrossHalfWeekBoundaries) {
    struct Case { uint32_t tow; double reference; double expected; };
    // At most one week is added or taken off, and only when the distance exceeds 302400 s: 604790
    // against 0 becomes -10, and 5 against 604784 becomes 604805. The last case shows the single
    // step, as the huge tow loses one week and is not reduced further. Results can be negative, so
    // the unsigned tow cannot be used for the subtraction as it is.
    const Case cases[] = {
        {604790, 0, -10},         // message sent just before the week of toe began
        {5, 604784, 604805},      // message sent just after the week of toc ended
        {302400, 0, 302400},      // exactly half a week: not moved
        {302401, 0, -302399},
        {0, 302400, 0},
        {0, 302401, 604800},
        {100000, 100000, 100000},
        {4294967295u, 0, 4294967295.0 - 604800.0},
    };
    // Exact comparison works because these whole numbers are all represented exactly in a double.
    for (const Case& c : cases) EXPECT_EQ(alignTow(c.tow, c.reference), c.expected) << "tow " << c.tow;
}
