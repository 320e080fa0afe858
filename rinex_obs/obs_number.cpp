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
constexpr int MIN_FAST_WIDTH = 10, MAX_FAST_WIDTH = 16;   // fields the digit-word routine serves
constexpr char BLANKS[] = "                ";
static_assert(sizeof BLANKS == MAX_FAST_WIDTH + 1);
static_assert(std::endian::native == std::endian::little, "digit words are stored first digit first");

// Thousandths below THOUSANDTHS_LIMIT[k] take at most k digits.
constexpr uint64_t THOUSANDTHS_LIMIT[] = {1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000,
                                          100'000'000, 1'000'000'000, 10'000'000'000, 100'000'000'000,
                                          1'000'000'000'000, 10'000'000'000'000, 100'000'000'000'000,
                                          1'000'000'000'000'000};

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
    // Below 2^-11 (biased exponent 1011 and less: zero, subnormals) the value is under half a
    // thousandth; from 1012 on the shift below is 63 or less.
    if (biased <= 1011) return 0;
    const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | uint64_t(1) << 52;
    const int shift = 1075 - biased;               // value = significand / 2^shift, shift >= 3 here
    const uint64_t scaled = significand * 1000;
    // Adding half a unit less one, plus one when the quotient is odd, carries into the
    // quotient exactly when the remainder is above half, or half with an odd quotient.
    const uint64_t half = uint64_t(1) << (shift - 1);
    return (scaled + (half - 1) + ((scaled >> shift) & 1)) >> shift;
}

constexpr uint64_t EACH_BYTE = 0x0101010101010101;

// The eight decimal digits of high * 10^4 + low (both below 10^4), leading zeros included, one
// digit value (0-9) per byte with the first digit in the lowest byte, which is memory order
// here: the halves in two 32-bit lanes, each split in pairs, each pair in digits, all lanes at
// once. The multiplications are exact divisions at these sizes (x * 10486 >> 20 is x / 100 for
// x < 10^4, x * 103 >> 10 is x / 10 for x < 100) and no lane's product reaches the next lane;
// (v << 16) - q * (100 * 2^16 - 1) puts the quotient q in the low half of each lane and the
// remainder v - 100 q in the high half, in one step (the same with 10 and 8 bits).
uint64_t eightDigits(uint64_t high, uint64_t low) {
    const uint64_t v = high | low << 32;
    const uint64_t hundreds = (v * 10486 >> 20) & 0x0000007F0000007F;
    const uint64_t pairs = (v << 16) - hundreds * (100 * 65536 - 1);
    const uint64_t tens = (pairs * 103 >> 10) & 0x000F000F000F000F;
    return (pairs << 8) - tens * (10 * 256 - 1);
}

// The bytes of a digit word below its first non-zero digit (all of them for zero), as 0xFF
// bytes: digit + 0x7F sets a byte's top bit exactly when the digit is not zero. `kept` adds
// top bits of digits always shown.
uint64_t leadingZeroBytes(uint64_t digits, uint64_t kept) {
    const uint64_t nonZero = ((digits + 0x7F * EACH_BYTE) & 0x80 * EACH_BYTE) | kept;
    return ((nonZero & (0 - nonZero)) >> 7) - 1;
}

// The field of width columns (MIN_FAST_WIDTH to MAX_FAST_WIDTH) for thousandths that fit it:
// the digits of the thousandths as a 17-character text "wwwwwwwwwwwww.fff" (13 whole-part
// places from two digit words) whose last width characters are the field, its leading zeros
// turned into blanks and the blank before the first digit into the sign. Writes 16 bytes at out
// (those after the field are scratch) and returns the end of the field.
[[gnu::always_inline]] inline char* putFittingThousandths(char* out, uint64_t thousandths, bool negative, int width) {
    // Groups of four digits from the thousandths by three independent divisions.
    const uint64_t upTo4 = thousandths / 10'000, upTo8 = thousandths / 100'000'000;
    const uint64_t upTo12 = thousandths / 1'000'000'000'000;
    const uint64_t high = eightDigits(upTo12, upTo8 - upTo12 * 10'000);   // text places 0-7 (place 0 always 0)
    const uint64_t low = eightDigits(upTo4 - upTo8 * 10'000, thousandths - upTo4 * 10'000);   // places 8-12, 3 decimals
    // Places 0-11 may be blank; the units digit (low byte 4) never is.
    const uint64_t blankHigh = leadingZeroBytes(high, 0);
    const uint64_t blankLow = leadingZeroBytes(low, uint64_t(0x80) << 32) & (uint64_t(high != 0) - 1);
    // The sign goes to the last blank place: the top byte of the blank run across both words.
    const uint64_t signMask = 0 - uint64_t(negative);
    const uint64_t signHigh = (blankHigh ^ (blankHigh >> 8 | blankLow << 56)) & ('-' - ' ') * EACH_BYTE & signMask;
    const uint64_t signLow = (blankLow ^ blankLow >> 8) & ('-' - ' ') * EACH_BYTE & signMask;
    // A digit becomes '0' + digit; a blank place ' ' = '0' - 0x10; the sign '-' = ' ' + 0x0D.
    const uint64_t textHigh = high + '0' * EACH_BYTE - (blankHigh & 0x10 * EACH_BYTE) + signHigh;
    const uint64_t lowChars = low + '0' * EACH_BYTE - (blankLow & 0x10 * EACH_BYTE) + signLow;
    // Places 8-15: low bytes 0-4, the point, low bytes 5-6; place 16 is low byte 7.
    const uint64_t textMiddle =
        (lowChars & 0x000000FFFFFFFFFF) | uint64_t('.') << 40 | (lowChars << 8 & 0xFFFF000000000000);
    const uint64_t lastChar = lowChars >> 56;
    const int skipped = 8 * (17 - width);   // bits of the text's places before the field: 8 to 56
    const uint64_t first = textHigh >> skipped | textMiddle << (64 - skipped);
    const uint64_t second = textMiddle >> skipped | lastChar << (64 - skipped);
    std::memcpy(out, &first, 8);
    std::memcpy(out + 8, &second, 8);
    return out + width;
}

// The digits, blanks and sign of a finite or NaN value in width columns (MIN_FAST_WIDTH to
// MAX_FAST_WIDTH) when it fits them, else width blanks; fits tells which. The fixed text is
// [-]whole.ddd, its sign kept even when it rounds to zero: it fits when all its digits fit
// width - 1 - sign columns, as fitsFixedField decides. The sign is written only for a value
// that does not round to zero. Writes 16 bytes at out.
[[gnu::always_inline]] inline char* putFastFieldOrBlank(char* out, double value, int width, bool& fits) {
    const double magnitude = std::fabs(value);
    const bool negative = std::signbit(value);
    if (magnitude < FAST_LIMIT) {   // false for NaN and infinities, which never fit
        const uint64_t thousandths = roundedThousandths(magnitude);
        fits = thousandths < THOUSANDTHS_LIMIT[width - 1 - int(negative)];
        if (fits) return putFittingThousandths(out, thousandths, negative && thousandths != 0, width);
    } else {
        fits = false;
    }
    std::memcpy(out, BLANKS, MAX_FAST_WIDTH);
    return out + width;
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
    if (width >= MIN_FAST_WIDTH && width <= MAX_FAST_WIDTH) {
        bool fits;
        char* end = putFastFieldOrBlank(out, value, width, fits);
        if (fits) return end;
    }
    return putObsFixedReference(out, value, width);   // other widths, widened fields, NaN, infinities
}

char* putObsFieldOrBlank(char* out, double value, int width, bool& fits) {
    if (width >= MIN_FAST_WIDTH && width <= MAX_FAST_WIDTH) return putFastFieldOrBlank(out, value, width, fits);
    fits = fitsFixedField(value, width, OBS_DECIMALS);
    if (fits) return putObsFixedReference(out, value, width);
    std::memset(out, ' ', size_t(width));
    return out + width;
}

bool putSignalBlock(char* out, const SignalValues& v, int& blanked) {
    // Each field inlined with its own width: its branches (fits, sign) see one kind of value.
    bool pseudorangeFits, phaseFits, dopplerFits, strengthFits;
    putFastFieldOrBlank(out, v.pseudorange, 14, pseudorangeFits);
    std::memcpy(out + 14, "  ", 2);
    putFastFieldOrBlank(out + 16, v.carrierPhase, 14, phaseFits);
    out[30] = ' ';   // LLI, set once the lock state is known
    out[31] = phaseFits && v.ssi >= 0 && v.ssi <= 9 ? char('0' + v.ssi) : ' ';
    putFastFieldOrBlank(out + 32, v.doppler, 14, dopplerFits);
    std::memcpy(out + 46, "   ", 3);
    putFastFieldOrBlank(out + 49, v.snr, 13, strengthFits);
    std::memcpy(out + 62, "  ", 2);
    blanked += 4 - int(pseudorangeFits) - int(phaseFits) - int(dopplerFits) - int(strengthFits);
    return phaseFits;
}
