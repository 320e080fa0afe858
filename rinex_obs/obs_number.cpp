// Observation values in fixed notation with 3 decimals: an exact integer rounding of the
// binary value (ties to even, as printf does) written from a two-digit table for the
// magnitudes observations have, and std::to_chars for everything else.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "rinex_obs/rinex_obs.h"

namespace {

// Below 1e15 < 2^50 a double is m * 2^e with m < 2^53 and e <= -3, so m * 1000 < 2^63 and
// the rounding below is done on the exact product; the thousandths stay below 10^18.
constexpr double FAST_LIMIT = 1e15;
constexpr uint64_t EIGHT_DIGITS = 100'000'000;         // the whole part's low eight digits
constexpr uint64_t FAST_WHOLE_LIMIT = 10'000'000'000;  // whole parts of up to ten digits
constexpr int MIN_FAST_WIDTH = 12;                     // eight whole digits, the point, three decimals

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr uint64_t POWERS_OF_TEN[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000,
                                      1'000'000'000, 10'000'000'000, 100'000'000'000, 1'000'000'000'000,
                                      10'000'000'000'000, 100'000'000'000'000, 1'000'000'000'000'000,
                                      10'000'000'000'000'000, 100'000'000'000'000'000,
                                      1'000'000'000'000'000'000, 10'000'000'000'000'000'000u};

// Decimal digits of n, at least one: the bit width gives log10 to within one, a power of ten
// settles it.
int decimalDigits(uint64_t n) {
    const uint64_t odd = n | 1;   // as many digits as n, and one for n = 0
    const int guess = int(std::bit_width(odd)) * 1233 >> 12;   // 1233 / 4096 ~ log10(2)
    return guess + int(odd >= POWERS_OF_TEN[guess]);
}

void putPair(char* p, unsigned n) { std::memcpy(p, DIGIT_PAIRS + 2 * n, 2); }

// The four digits of n < 10^4, leading zeros included.
void putFour(char* p, unsigned n) {
    putPair(p, n / 100);
    putPair(p + 2, n % 100);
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

char* putObsFixedReference(char* out, double value, int width) {
    char chars[MAX_FIXED_CHARS];
    const auto result = std::to_chars(chars, chars + sizeof chars, value, std::chars_format::fixed, OBS_DECIMALS);
    return justify(out, chars, int(result.ptr - chars), width);
}

// Fixed positions from the field's end: ".ddd", the whole part's low eight digits with
// leading zeros, the one or two digits above them; then the blanks and the sign from the
// start, over the leading zeros. Wider or narrower fields go to std::to_chars.
char* putObsFixed(char* out, double value, int width) {
    const double magnitude = std::fabs(value);
    if (!(magnitude < FAST_LIMIT)) return putObsFixedReference(out, value, width);   // also NaN
    const uint64_t thousandths = roundedThousandths(magnitude);
    const uint64_t whole = thousandths / 1000;
    const bool negative = std::signbit(value);   // printf keeps the sign of -0.0004 and -0.0
    const int length = int(negative) + decimalDigits(whole) + 1 + OBS_DECIMALS;
    if (whole >= FAST_WHOLE_LIMIT || width < MIN_FAST_WIDTH || length > width)
        return putObsFixedReference(out, value, width);
    char* end = out + width;
    const auto fraction = unsigned(thousandths - whole * 1000);
    end[-4] = '.';
    end[-3] = char('0' + fraction / 100);
    putPair(end - 2, fraction % 100);
    const auto low = unsigned(whole % EIGHT_DIGITS);
    putFour(end - 12, low / 10000);
    putFour(end - 8, low % 10000);
    const auto high = unsigned(whole / EIGHT_DIGITS);   // below 100; below 10 when width is 13
    if (width >= 14)
        putPair(end - 14, high);
    else if (width == 13)
        end[-13] = char('0' + high);
    char* start = end - length;
    std::memset(out, ' ', size_t(start - out));
    if (negative) *start = '-';
    return end;
}
