// The fast observation-value field against its std::to_chars twin on over a million generated
// values, and the twin against the standard stream's fixed/setprecision(3)/setw formatting.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rinex_obs/rinex_obs.h"

namespace {

// The stream's field with the sign of a negative zero ("-0.000") turned into a blank.
std::string streamField(double v, int width) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(3) << std::setw(width) << v;
    std::string text = s.str();
    const size_t sign = text.find('-');
    if (sign != std::string::npos && text.find_first_not_of("0.", sign + 1) == std::string::npos) text[sign] = ' ';
    return text;
}

// The field as written into a line after a previous field, which it must leave untouched.
std::string field(char* (*put)(char*, double, int), double v, int width) {
    constexpr int BEFORE = 8;
    char buffer[BEFORE + MAX_FIXED_CHARS + 16];
    std::memset(buffer, '#', BEFORE);
    char* end = put(buffer + BEFORE, v, width);
    if (std::string(buffer, BEFORE) != std::string(BEFORE, '#')) return "written before the field";
    return std::string(buffer + BEFORE, size_t(end - buffer - BEFORE));
}

// Values where rounding is hard: exact binary ties, neighbours of every decimal half,
// the sign of values that round to zero, fields that widen, widened floats.
std::vector<double> generatedValues() {
    std::vector<double> v = {0.0, -0.0, 0.0005, -0.0005, 0.0004999, 0.00050001, 1e-300, -1e-300,
                             DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
                             9999999999.9995, 99999999999.999, 999999999999.9995, 1e14, 9.99999999999999e14,
                             1e15, -1e15, 1e15 + 2, 1e16, 1e20, 1e300, DBL_MAX, -DBL_MAX,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             22484434.35, 0.1, 0.0625, 0.1875, -0.0625, 2.5e-3, 0.9995, 9.9995, -9.9995,
                             999999999.9995, -999999999.9995, 999999999.9994, -999999999.9994,
                             99999999.9995, -99999999.9995, -0.0004, -1e-20};
    for (double nan : {std::nan(""), -std::nan(""), std::nan("7")}) v.push_back(nan);
    // Both sides of the binary exponents where the routine changes its way: 2^-11, 2^-10 (the
    // first magnitudes of one thousandth or more) and 2^50 (the last exact products).
    for (const int exponent : {-11, -10, 49, 50})
        for (double sign : {1.0, -1.0}) {
            const double edge = sign * std::ldexp(1.0, exponent);
            for (double x : {std::nextafter(edge, 0.0), edge, std::nextafter(edge, 2 * edge)}) v.push_back(x);
        }
    // Exact ties: odd multiples of 1/16 have a 5 in the fourth decimal and nothing after.
    for (int k = -20001; k <= 20001; k += 2) v.push_back(k / 16.0);
    for (double big : {1e6, 2e7, 4e8, 3e11, 5e13})
        for (int k = 1; k < 64; k += 2) {
            v.push_back(big + k / 16.0);
            v.push_back(-big - k / 16.0);
        }
    std::mt19937_64 random(20240229);
    // Neighbours of decimal halves n/1000 + 0.0005 at several magnitudes.
    std::uniform_int_distribution<long long> thousandths(-99999999999LL, 99999999999LL);
    for (int i = 0; i < 100000; ++i) {
        const double half = (double(thousandths(random)) + 0.5) / 1000.0;
        v.push_back(half);
        v.push_back(std::nextafter(half, 1e300));
        v.push_back(std::nextafter(half, -1e300));
    }
    // Observation-like magnitudes: pseudoranges, phases, Dopplers, signal strengths.
    std::uniform_real_distribution<double> pseudorange(1.9e7, 4.5e7), phase(-2.5e8, 2.5e8), doppler(-6000, 6000),
        strength(0, 64);
    for (int i = 0; i < 100000; ++i) {
        v.push_back(pseudorange(random));
        v.push_back(phase(random));
        v.push_back(doppler(random));
        v.push_back(strength(random));
        v.push_back(double(float(doppler(random))));   // single precision widened to double
        v.push_back(double(float(phase(random))));
    }
    // Carries through every digit (999.9995 to 1000.000) and the step to one more digit at each
    // power of ten, from one digit to beyond 1e15, with both neighbours and both signs.
    for (double power = 1; power <= 1e17; power *= 10)
        for (double edge : {power, power - 0.0005, power - 0.5, power + 0.0005})
            for (double sign : {1.0, -1.0}) {
                v.push_back(sign * edge);
                v.push_back(std::nextafter(sign * edge, 1e300));
                v.push_back(std::nextafter(sign * edge, -1e300));
            }
    // The last thousandth before each new group of three whole digits and the first after it.
    for (double group = 1e3; group <= 1e12; group *= 1000)
        for (double edge : {group - 0.0005, group - 0.001, group, group + 0.001})
            for (double sign : {1.0, -1.0}) {
                v.push_back(sign * edge);
                v.push_back(std::nextafter(sign * edge, 0.0));
            }
    // Whole parts of 8 to 17 digits: the longest the digit-pair routine writes (12 in a 16-column
    // field) and fields that overflow.
    std::uniform_real_distribution<double> wide(8, 17), unit(0, 1);
    for (int i = 0; i < 100000; ++i) {
        const double d = std::pow(10.0, wide(random));
        v.push_back(unit(random) < 0.5 ? d : -d);
    }
    // Any bit pattern: every exponent, subnormals, NaN payloads.
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 100000; ++i) {
        const uint64_t b = bits(random);
        double d;
        std::memcpy(&d, &b, sizeof d);
        v.push_back(d);
    }
    return v;
}

constexpr int WIDTHS[] = {14, 13, 10, 16, 9, 17, 5, 3};

}  // namespace

// Widths 14 and 13 are the observation and signal-strength fields; 10 and 16 are the narrowest
// and widest the digit-group routine serves, 9 and 17 the nearest it leaves to to_chars; 5
// holds "0.000" alone and 3 always overflows.
TEST(ObsNumberField, EqualsToCharsOnGeneratedTable) {
    const std::vector<double> values = generatedValues();
    ASSERT_GT(values.size(), 1000000u);
    int mismatches = 0;
    for (double value : values)
        for (int width : WIDTHS) {
            const std::string fast = field(putObsFixed, value, width);
            const std::string reference = field(putObsFixedReference, value, width);
            if (fast != reference) {
                ADD_FAILURE() << std::hexfloat << value << " width " << width << ": to_chars '" << reference
                              << "' fast '" << fast << "'";
                if (++mismatches == 20) return;
            }
        }
}

// The epoch records' field: one rounding decides both the fit and the digits, as the check
// and the writer do separately.
TEST(ObsNumberField, FieldOrBlankEqualsFitCheckThenWriterOnGeneratedTable) {
    const std::vector<double> values = generatedValues();
    int mismatches = 0;
    for (double value : values)
        for (int width : WIDTHS) {
            const bool expectedFit = fitsFixedField(value, width, OBS_DECIMALS);
            const std::string expected =
                expectedFit ? field(putObsFixed, value, width) : std::string(size_t(width), ' ');
            char out[MAX_FIXED_CHARS + 16];
            bool fits = !expectedFit;
            const std::string got(out, putObsFieldOrBlank(out, value, width, fits));
            if (got != expected || fits != expectedFit) {
                ADD_FAILURE() << std::hexfloat << value << " width " << width << ": expected '" << expected << "' "
                              << expectedFit << ", got '" << got << "' " << fits;
                if (++mismatches == 20) return;
            }
        }
}

TEST(ObsNumberField, ToCharsEqualsStreamFormattingOnGeneratedTable) {
    const std::vector<double> values = generatedValues();
    int mismatches = 0;
    for (double value : values) {
        const std::string expected = streamField(value, 14);
        const std::string reference = field(putObsFixedReference, value, 14);
        if (reference != expected) {
            ADD_FAILURE() << std::hexfloat << value << ": stream '" << expected << "' to_chars '" << reference << "'";
            if (++mismatches == 20) return;
        }
    }
}

TEST(ObsNumberField, NamedCases) {
    struct Case {
        double value;
        int width;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, 14, "         0.000"},           {-0.0, 14, "         0.000"},   // no negative zero
        {-0.0004, 14, "         0.000"},       {-0.0005, 14, "        -0.001"},
        {-0.0004, 5, "0.000"},                 {0.0625, 14, "         0.062"},   // exact tie, to even
        {0.1875, 14, "         0.188"},        {22484434.35, 14, "  22484434.350"},
        {999.99951171875, 14, "      1000.000"},   // just above the tie: carries into a fourth digit
        {-99999999.9995117, 14, "-100000000.000"},  // carries into a ninth digit
        {-123456789.12345, 14, "-123456789.123"},   {123456789.25, 13, "123456789.250"},
        {1234567890.5, 14, "1234567890.500"},       {12345678901.5, 14, "12345678901.500"},   // widens
        {-123456789.25, 13, "-123456789.250"},      {1e15, 14, "1000000000000000.000"},
        {double(0.1f), 14, "         0.100"},       {double(12.3f), 13, "       12.300"},
        {std::numeric_limits<double>::infinity(), 14, "           inf"}, {std::nan(""), 14, "           nan"},
        {-std::numeric_limits<double>::infinity(), 14, "          -inf"}, {-std::nan(""), 14, "          -nan"},
    };
    for (const Case& c : cases) EXPECT_EQ(field(putObsFixed, c.value, c.width), c.expected) << c.value;
}

// The signal block is its four fields as putObsFieldOrBlank writes them, with the fixed blanks,
// a blank LLI column and the SSI only beside a written phase.
TEST(ObsNumberField, SignalBlockIsItsFourFields) {
    const double awkward[] = {0.0, -0.0, -0.0004, 1e11, -1e10, 9999999999.999, -999999999.9995, 1e300,
                              std::nan(""), std::numeric_limits<double>::infinity(), 999999.9995, 0.0625};
    std::mt19937_64 random(16);
    std::uniform_real_distribution<double> pseudorange(1.9e7, 4.5e7), phase(-2.5e8, 2.5e8), doppler(-6000, 6000),
        strength(0, 64);
    std::uniform_int_distribution<int> pick(0, int(std::size(awkward)) - 1), ssi(-1, 11), odd(0, 7);
    const auto value = [&](std::uniform_real_distribution<double>& typical) {
        return odd(random) == 0 ? awkward[pick(random)] : typical(random);
    };
    // Strengths as converted are quarter steps 0-63.75 (their fields come from a table); steps
    // on both sides of that range and values between steps take the digit groups.
    std::uniform_int_distribution<int> quarters(-4, 259);
    const auto strengthValue = [&] { return odd(random) < 4 ? quarters(random) * 0.25 : value(strength); };
    int mismatches = 0;
    for (int i = 0; i < 20000 && mismatches < 20; ++i) {
        const SignalValues v{value(pseudorange), value(phase), value(doppler), strengthValue(), ssi(random)};
        char line[SIGNAL_BLOCK_COLUMNS + 2];
        int blanked = 5;
        const bool phaseWritten = putSignalBlock(line, v, blanked);
        char field[MAX_FIXED_CHARS + 16];
        bool fits[4];
        const std::string phaseField(field, putObsFieldOrBlank(field, v.carrierPhase, 14, fits[1]));
        const char ssiColumn = fits[1] && v.ssi >= 0 && v.ssi <= 9 ? char('0' + v.ssi) : ' ';
        std::string expected(field, putObsFieldOrBlank(field, v.pseudorange, 14, fits[0]));
        expected += "  " + phaseField + " " + ssiColumn;
        expected += std::string(field, putObsFieldOrBlank(field, v.doppler, 14, fits[2])) + "   ";
        expected += std::string(field, putObsFieldOrBlank(field, v.snr, 13, fits[3])) + "  ";
        const int expectedBlanks = 5 + 4 - fits[0] - fits[1] - fits[2] - fits[3];
        const std::string got(line, SIGNAL_BLOCK_COLUMNS);
        if (got != expected || blanked != expectedBlanks || phaseWritten != fits[1]) {
            ADD_FAILURE() << std::hexfloat << v.pseudorange << " " << v.carrierPhase << " " << v.doppler << " " << v.snr
                          << " ssi " << v.ssi << ":\n'" << expected << "' blanks " << expectedBlanks << "\n'" << got
                          << "' blanks " << blanked;
            ++mismatches;
        }
    }
}
