// Observation values in fixed notation with 3 decimals: an exact integer rounding of the
// binary value (ties to even, as printf does) written from a two-digit table for the
// magnitudes observations have, and std::to_chars for everything else.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include "rinex_obs/rinex_obs.h"

namespace {

// Below 1e15 < 2^50 a double is m * 2^e with m < 2^53 and e <= -3, so m * 1000 < 2^63 and
// the rounding below is done on the exact product; the thousandths stay below 10^18.
constexpr double FAST_LIMIT = 1e15;
constexpr int MAX_FAST_WIDTH = 16;    // fields the digit-pair routine serves, blanked in one store
constexpr char BLANKS[] = "                ";
static_assert(sizeof BLANKS == MAX_FAST_WIDTH + 1);

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Whole parts below POWERS_OF_TEN[k] take at most k digits.
constexpr uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000,
                                      1'000'000'000, 10'000'000'000, 100'000'000'000, 1'000'000'000'000};

void putPair(char* p, unsigned n) { std::memcpy(p, DIGIT_PAIRS + 2 * n, 2); }

// The four digits of n < 10^4, leading zeros included.
void putFour(char* p, unsigned n) {
    putPair(p, n / 100);
    putPair(p + 2, n % 100);
}

// Writes the digits of whole < 10^12 to the left of p without leading zeros, four at a time
// and then one or two pairs; returns the first digit.
char* putWholeLeftOf(char* p, uint64_t whole) {
    while (whole >= 10000) {
        p -= 4;
        putFour(p, unsigned(whole % 10000));
        whole /= 10000;
    }
    auto top = unsigned(whole);
    if (top >= 100) {
        p -= 2;
        putPair(p, top % 100);
        top /= 100;
    }
    if (top >= 10) {
        p -= 2;
        putPair(p, top);
    } else {
        *--p = char('0' + top);
    }
    return p;
}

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
    // Adding half a unit less one, plus one when the quotient is odd, carries into the
    // quotient exactly when the remainder is above half, or half with an odd quotient.
    const uint64_t half = uint64_t(1) << (shift - 1);
    return (scaled + (half - 1) + ((scaled >> shift) & 1)) >> shift;
}

}  // namespace

int unsignedZeroStart(const char* chars, int count) {
    if (count < 2 || chars[0] != '-') return 0;
    for (int i = 1; i < count; ++i)
        if (chars[i] != '0' && chars[i] != '.') return 0;   // a digit that is not zero, or nan, inf
    return 1;
}

char* putObsFixedReference(char* out, double value, int width) {
    char chars[MAX_FIXED_CHARS];
    const auto result = std::to_chars(chars, chars + sizeof chars, value, std::chars_format::fixed, OBS_DECIMALS);
    const int count = int(result.ptr - chars);
    const int start = unsignedZeroStart(chars, count);
    return justify(out, chars + start, count - start, width);
}

// The blanks in one store, then from the field's end the three decimals, the point, the
// whole part and the sign. Wider fields and values that overflow the field go to std::to_chars.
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

namespace {

// The digits of a value whose thousandths the caller has checked to fit width columns.
char* putFittingThousandths(char* out, uint64_t thousandths, uint64_t whole, bool negative, int width) {
    std::memcpy(out, BLANKS, MAX_FAST_WIDTH);   // out has room for MAX_FIXED_CHARS
    char* end = out + width;
    const auto fraction = unsigned(thousandths - whole * 1000);
    end[-4] = '.';
    end[-3] = char('0' + fraction / 100);
    putPair(end - 2, fraction % 100);
    char* first = putWholeLeftOf(end - 4, whole);
    if (negative) first[-1] = '-';
    return end;
}

}  // namespace

char* putObsFixed(char* out, double value, int width) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < FAST_LIMIT)) return putObsFixedReference(out, value, width);   // also NaN
    const uint64_t thousandths = roundedThousandths(magnitude);
    const uint64_t whole = thousandths / 1000;
    const bool negative = std::signbit(value) && thousandths != 0;   // -0.0004 and -0.0 give "0.000"
    const int wholeColumns = width - int(negative) - 1 - OBS_DECIMALS;
    if (width > MAX_FAST_WIDTH || wholeColumns < 1 || whole >= POWERS_OF_TEN[wholeColumns])
        return putObsFixedReference(out, value, width);
    return putFittingThousandths(out, thousandths, whole, negative, width);
}

char* putObsFieldOrBlank(char* out, double value, int width, bool& fits) {
    const double magnitude = std::fabs(value);
    if (width <= MAX_FAST_WIDTH && magnitude < FAST_LIMIT) {
        // The fixed text is [-]whole.ddd, its sign kept even when it rounds to zero: it fits
        // when the whole part has at most width - 4 - sign digits, as fitsFixedField decides.
        const uint64_t thousandths = roundedThousandths(magnitude);
        const uint64_t whole = thousandths / 1000;
        const int wholeColumns = width - int(std::signbit(value)) - 1 - OBS_DECIMALS;
        fits = wholeColumns >= 1 && whole < POWERS_OF_TEN[wholeColumns];
        if (fits) return putFittingThousandths(out, thousandths, whole, std::signbit(value) && thousandths != 0, width);
    } else {
        fits = fitsFixedField(value, width, OBS_DECIMALS);
        if (fits) return putObsFixed(out, value, width);
    }
    std::memset(out, ' ', size_t(width));
    return out + width;
}
