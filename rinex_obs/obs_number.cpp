// Observation values in fixed notation with 3 decimals: an exact integer rounding of the
// binary value (ties to even, as printf does) for the magnitudes observations have, and
// std::to_chars for everything else.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "rinex_obs/rinex_obs.h"

namespace {

constexpr double FAST_LIMIT = 1e15;   // |value| * 1000 stays below 2^63

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Right-justifies the count characters at chars in width columns at out.
char* justify(char* out, const char* chars, int count, int width) {
    if (count < width) {
        std::memset(out, ' ', size_t(width - count));
        out += width - count;
    }
    std::memcpy(out, chars, size_t(count));
    return out + count;
}

// round(|value| * 1000) for a finite |value| < FAST_LIMIT, exactly: the value is the 53-bit
// significand m times 2^e, so value * 1000 = (m * 1000) / 2^-e with m * 1000 < 2^63.
uint64_t roundedThousandths(double magnitude) {
    const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
    const int biased = int(bits >> 52);
    uint64_t significand = bits & ((uint64_t(1) << 52) - 1);
    int exponent;                                  // value = significand * 2^exponent
    if (biased == 0) {
        exponent = -1074;                          // subnormal
    } else {
        significand |= uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    const uint64_t scaled = significand * 1000;
    if (exponent >= 0) return scaled << exponent;  // not reached below FAST_LIMIT
    const int shift = -exponent;
    if (shift >= 64) return 0;                     // below half a thousandth
    const uint64_t quotient = scaled >> shift;
    const uint64_t remainder = scaled & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) return quotient + 1;
    return quotient;
}

}  // namespace

char* putObsFixedReference(char* out, double value, int width) {
    char chars[MAX_FIXED_CHARS];
    const auto result = std::to_chars(chars, chars + sizeof chars, value, std::chars_format::fixed, OBS_DECIMALS);
    return justify(out, chars, int(result.ptr - chars), width);
}

bool fitsFixedField(double value, int width, int decimals) {
    if (!std::isfinite(value)) return false;
    // Integer digits the field leaves: one column for the point, one more for a minus sign.
    constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10,
                                        1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const int digits = width - 1 - decimals - (std::signbit(value) ? 1 : 0);
    if (digits < 1 || digits >= int(std::size(POWERS_OF_TEN))) return false;
    const double limit = POWERS_OF_TEN[digits];
    const double magnitude = std::fabs(value);
    if (magnitude < 0.9 * limit) return true;
    if (magnitude > limit) return false;
    char chars[64];   // near the limit: the rounding decides
    const auto result = std::to_chars(chars, chars + sizeof chars, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() && result.ptr - chars <= width;
}

char* putObsFixed(char* out, double value, int width) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < FAST_LIMIT)) return putObsFixedReference(out, value, width);   // also NaN
    const uint64_t thousandths = roundedThousandths(magnitude);
    uint64_t whole = thousandths / 1000;
    const unsigned fraction = unsigned(thousandths % 1000);
    const bool negative = std::signbit(value);   // printf keeps the sign of -0.0004 and -0.0
    int wholeDigits = 1;
    for (uint64_t w = whole; w >= 10; w /= 10) ++wholeDigits;
    const int length = int(negative) + wholeDigits + 1 + OBS_DECIMALS;
    const int field = length > width ? length : width;
    std::memset(out, ' ', size_t(field - length));
    char* p = out + field;
    // Digits from the right: three decimals, the point, the whole part in pairs.
    *--p = char('0' + fraction % 10);
    *--p = char('0' + fraction / 10 % 10);
    *--p = char('0' + fraction / 100);
    *--p = '.';
    while (whole >= 100) {
        const unsigned pair = unsigned(whole % 100);
        whole /= 100;
        *--p = DIGIT_PAIRS[2 * pair + 1];
        *--p = DIGIT_PAIRS[2 * pair];
    }
    if (whole >= 10) {
        *--p = DIGIT_PAIRS[2 * whole + 1];
        *--p = DIGIT_PAIRS[2 * whole];
    } else {
        *--p = char('0' + whole);
    }
    if (negative) *--p = '-';
    return out + field;
}
