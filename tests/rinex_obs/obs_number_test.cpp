// The fast observation-value field against the standard stream's fixed/setprecision(3)/setw
// formatting, on a large generated table of values.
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

std::string streamField(double v, int width) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(3) << std::setw(width) << v;
    return s.str();
}

std::string field(char* (*put)(char*, double, int), double v, int width) {
    char buffer[MAX_FIXED_CHARS + 16];
    char* end = put(buffer, v, width);
    return std::string(buffer, size_t(end - buffer));
}

// Values where rounding is hard: exact binary ties, neighbours of every decimal half,
// the sign of values that round to zero, fields that widen, widened floats.
std::vector<double> generatedValues() {
    std::vector<double> v = {0.0, -0.0, 0.0005, -0.0005, 0.0004999, 0.00050001, 1e-300, -1e-300,
                             DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(),
                             9999999999.9995, 99999999999.999, 999999999999.9995, 1e14, 9.99999999999999e14,
                             1e15, -1e15, 1e15 + 2, 1e16, 1e20, 1e300, DBL_MAX, -DBL_MAX,
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             22484434.35, 0.1, 0.0625, 0.1875, -0.0625, 2.5e-3, 0.9995, 9.9995, -9.9995};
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
    // Any bit pattern: every exponent, subnormals, NaN excluded.
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 100000; ++i) {
        const uint64_t b = bits(random);
        double d;
        std::memcpy(&d, &b, sizeof d);
        if (!std::isnan(d)) v.push_back(d);
    }
    return v;
}

}  // namespace

TEST(ObsNumberField, EqualsStreamFormattingOnGeneratedTable) {
    const std::vector<double> values = generatedValues();
    int mismatches = 0;
    for (double value : values)
        for (int width : {14, 13}) {
            const std::string expected = streamField(value, width);
            const std::string fast = field(putObsFixed, value, width);
            const std::string reference = field(putObsFixedReference, value, width);
            if (fast != expected || reference != expected) {
                ADD_FAILURE() << std::hexfloat << value << " width " << width << ": stream '" << expected
                              << "' fast '" << fast << "' reference '" << reference << "'";
                if (++mismatches == 20) return;
            }
        }
}

TEST(ObsNumberField, NamedCases) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "         0.000"},          {-0.0, "        -0.000"},
        {-0.0004, "        -0.000"},      {0.0625, "         0.062"},   // exact tie, to even
        {0.1875, "         0.188"},       {22484434.35, "  22484434.350"},
        {-123456789.12345, "-123456789.123"}, {12345678901.5, "12345678901.500"},  // widens the field
        {double(0.1f), "         0.100"},  {double(12.3f), "        12.300"},
    };
    for (const Case& c : cases) EXPECT_EQ(field(putObsFixed, c.value, 14), c.expected) << c.value;
}
