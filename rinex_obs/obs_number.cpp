// Observation values in fixed notation with 3 decimals: an exact integer rounding of the
// binary value (ties to even, as printf does) written from tables of three-digit groups for
// the fields and magnitudes observations have, and std::to_chars for everything else; the
// 64-column signal block of the epoch records.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

// The digit-group routine takes magnitudes below 2^50 (biased exponent LAST_FAST_EXPONENT and
// less): such a double is m * 2^e with m < 2^53 and e <= -3, so m * 1000 < 2^63 and the
// rounding below is done on the exact product. From 2^-10 (FIRST_WHOLE_THOUSANDTH, 0.000977)
// on a magnitude rounds to one thousandth or more; below it to one or none.
constexpr int FIRST_WHOLE_THOUSANDTH = 1013, LAST_FAST_EXPONENT = 1072;
constexpr int MIN_FAST_WIDTH = 10, MAX_FAST_WIDTH = 16;   // fields the digit-group routine serves
constexpr char BLANKS[] = "                ";
static_assert(sizeof BLANKS == MAX_FAST_WIDTH + 1);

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

// round(|value| * 1000), exactly, from the bits of |value| and their biased exponent, 1012 to
// LAST_FAST_EXPONENT: the value is the 53-bit significand m times 2^e, so value * 1000 =
// (m * 1000) / 2^-e with m * 1000 < 2^63.
uint64_t roundedThousandths(uint64_t bits, int biased) {
    // The fraction bits with the leading 1: the exponent field less one.
    const uint64_t significand = bits - (uint64_t(biased - 1) << 52);
    const int shift = 1075 - biased;               // value = significand / 2^shift, 3 to 63 here
    const uint64_t scaled = significand * 1000;
    // Adding half a unit less one, plus one when the quotient is odd, carries into the
    // quotient exactly when the remainder is above half, or half with an odd quotient.
    const uint64_t half = uint64_t(1) << (shift - 1);
    return (scaled + (half - 1) + ((scaled >> shift) & 1)) >> shift;
}

// Three-digit groups as four-character stores: an inner group of the whole part " ddd" (its
// first character is overwritten by the group before it; with a point in place of the blank it
// is the fraction ".ddd") and the leading group right-justified in four columns with blanks, or
// with the sign before its first digit.
// Tables rather than digits computed in registers: eight digits per 64-bit word by multiply-
// and-shift steps (4+4, 2+2, 1+1 lanes), assembled into the field with a count of leading zero
// bytes, took ~93 instructions per field against ~85 here and ~1.45 times as long; the same
// steps in SSE2 lanes took ~123 instructions (one field per register) or ~114 (a signal's four
// fields, two per register: the 16-bit multiplications become shift-and-add chains and
// two-operand forms need copies) and 1.4 to 3 times as long. The field routine runs at a
// steady ~3.5 instructions per cycle, so its time follows its instruction count; a table
// look-up is one load beside the division that finds its group.
struct DigitGroups {
    char inner[1000][4];
    char leading[2][1000][4];   // [negative][group]
};
constexpr DigitGroups makeDigitGroups() {
    DigitGroups g{};
    for (int n = 0; n < 1000; ++n) {
        const char digits[3] = {char('0' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10)};
        const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
        for (int i = 0; i < 3; ++i) g.inner[n][i + 1] = digits[i];
        g.inner[n][0] = ' ';
        for (int sign = 0; sign < 2; ++sign) {
            for (int i = 0; i < 4; ++i) g.leading[sign][n][i] = i < 4 - count ? ' ' : digits[i - (4 - count) + 3 - count];
            if (sign == 1) g.leading[sign][n][3 - count] = '-';
        }
    }
    return g;
}
constexpr DigitGroups DIGIT_GROUPS = makeDigitGroups();

// The field of width columns (MIN_FAST_WIDTH to MAX_FAST_WIDTH) for a value of whole units and
// thousandths (fraction below 1000) that fits it: blanks in one store, then from the end the
// point and decimals, the inner groups of three digits and the leading group with its blanks
// and sign, each one four-character store. Writes 16 bytes at out (those after the field are
// scratch) and returns the end of the field.
[[gnu::always_inline]] inline char* putFittingField(char* out, uint64_t whole, uint64_t fraction, bool negative, int width) {
    std::memcpy(out, BLANKS, MAX_FAST_WIDTH);
    char* const end = out + width;
    // Each quotient straight from the whole units, not one from the other: the groups are
    // found side by side rather than in a chain of divisions.
    const uint64_t thousands = whole / 1000;
    // The point and decimals: the inner group of the thousandths with its blank made a point
    // (' ' + 0x0E = '.' in the word's first character), which spares a table of its own.
    constexpr uint32_t BLANK_TO_POINT = uint32_t('.' - ' ') << (std::endian::native == std::endian::little ? 0 : 24);
    uint32_t decimals;
    std::memcpy(&decimals, DIGIT_GROUPS.inner[fraction], 4);
    decimals += BLANK_TO_POINT;
    std::memcpy(end - 4, &decimals, 4);
    char* p = end - 4;   // left of the point
    uint64_t top = whole;
    if (whole >= 1000) {
        std::memcpy(p - 4, DIGIT_GROUPS.inner[whole - thousands * 1000], 4);
        p -= 3;
        top = thousands;
        if (whole >= 1'000'000) {
            const uint64_t millions = whole / 1'000'000;
            std::memcpy(p - 4, DIGIT_GROUPS.inner[thousands - millions * 1000], 4);
            p -= 3;
            top = millions;
            for (uint64_t rest = millions; rest >= 1000; rest = top, p -= 3) {   // 10 and more whole digits
                top = rest / 1000;
                std::memcpy(p - 4, DIGIT_GROUPS.inner[rest - top * 1000], 4);
            }
        }
    }
    const char* leading = DIGIT_GROUPS.leading[negative][top];
    if (p - out >= 4) {
        std::memcpy(p - 4, leading, 4);
    } else {   // a full field: the leading group's blanks fall before it
        const auto columns = size_t(p - out);
        std::memcpy(out, leading + 4 - columns, columns);
    }
    return end;
}

// The digits, blanks and sign of a finite or NaN value in width columns (MIN_FAST_WIDTH to
// MAX_FAST_WIDTH) when it fits them, else width blanks; fits tells which. The fixed text is
// [-]whole.ddd, its sign kept even when it rounds to zero: it fits when all its digits fit
// width - 1 - sign columns, as fitsFixedField decides. The sign is written only for a value
// that does not round to zero. Writes 16 bytes at out.
[[gnu::always_inline]] inline char* putFastFieldOrBlank(char* out, double value, int width, bool& fits) {
    // On the bits: the magnitude's bits order as the magnitudes do, NaN and infinities above all.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const uint64_t magnitudeBits = bits & ~(uint64_t(1) << 63);
    const int biased = int(magnitudeBits >> 52);
    uint64_t thousandths;
    bool sign = negative;   // written only for a value that does not round to zero
    // Observations: one range test of the exponent, the thousandths one or more.
    if (unsigned(biased - FIRST_WHOLE_THOUSANDTH) <= unsigned(LAST_FAST_EXPONENT - FIRST_WHOLE_THOUSANDTH)) {
        thousandths = roundedThousandths(magnitudeBits, biased);
    } else if (biased < FIRST_WHOLE_THOUSANDTH) {   // zero, subnormals, below 2^-10: one thousandth or none
        thousandths = biased == FIRST_WHOLE_THOUSANDTH - 1 ? roundedThousandths(magnitudeBits, biased) : 0;
        sign = negative && thousandths != 0;
    } else {   // 2^50 and above, infinities and NaN: wider than any field
        fits = false;
        std::memcpy(out, BLANKS, MAX_FAST_WIDTH);
        return out + width;
    }
    // Most values fit with a sign too: one test, the positive ones beyond it take a second.
    fits = thousandths < THOUSANDTHS_LIMIT[width - 2] || (!negative && thousandths < THOUSANDTHS_LIMIT[width - 1]);
    if (!fits) {
        std::memcpy(out, BLANKS, MAX_FAST_WIDTH);
        return out + width;
    }
    // The whole units by truncation, beside the rounding rather than after it; the decimals
    // that round up to the next unit carry into it. Below 2^50 the signed conversion is exact
    // and takes one instruction (the unsigned one tests for 2^63).
    uint64_t whole = uint64_t(int64_t(std::bit_cast<double>(magnitudeBits)));
    uint64_t fraction = thousandths - whole * 1000;   // 0 to 1000
    if (fraction == 1000) {
        ++whole;
        fraction = 0;
    }
    return putFittingField(out, whole, fraction, sign, width);
}

// Signal strengths are quarter steps of a byte, 0 to 63.75 dB-Hz (stored exactly): the F13.3
// field of each with the block's two closing blanks, one 16-byte copy in place of the digit
// groups (the 16th byte is scratch, as after every field). Other values take the general path.
constexpr int STRENGTH_STEPS = 256, STRENGTH_FIELD_WIDTH = 13;
struct StrengthFields {
    char field[STRENGTH_STEPS][16];
};
constexpr StrengthFields makeStrengthFields() {
    StrengthFields t{};
    for (int quarters = 0; quarters < STRENGTH_STEPS; ++quarters) {
        char* f = t.field[quarters];
        for (int i = 0; i < 16; ++i) f[i] = ' ';
        const int whole = quarters / 4, thousandths = quarters % 4 * 250;
        f[STRENGTH_FIELD_WIDTH - 4] = '.';
        f[STRENGTH_FIELD_WIDTH - 3] = char('0' + thousandths / 100);
        f[STRENGTH_FIELD_WIDTH - 2] = char('0' + thousandths / 10 % 10);
        f[STRENGTH_FIELD_WIDTH - 1] = '0';
        f[STRENGTH_FIELD_WIDTH - 5] = char('0' + whole % 10);
        if (whole >= 10) f[STRENGTH_FIELD_WIDTH - 6] = char('0' + whole / 10);
    }
    return t;
}
constexpr StrengthFields STRENGTH_FIELDS = makeStrengthFields();

// The strength field and the two blanks after it at out; writes 16 bytes.
[[gnu::always_inline]] inline bool putStrengthField(char* out, double snr) {
    const double quarters = snr * 4;   // exact, and false below for NaN
    if (quarters >= 0 && quarters < STRENGTH_STEPS && quarters == double(int(quarters))) {
        std::memcpy(out, STRENGTH_FIELDS.field[int(quarters)], 16);
        return true;
    }
    bool fits;
    putFastFieldOrBlank(out, snr, STRENGTH_FIELD_WIDTH, fits);   // its 16 bytes: the closing blanks too
    return fits;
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

namespace {

// One signal's 64 columns (65 bytes written, the last one scratch). Each field is inlined with
// its own width: its branches (fit, number of digit groups) see one kind of value,
// pseudoranges, phases, Dopplers or strengths, and are rarely mispredicted. Each field's
// 16-byte store leaves the columns after it blank, so the blanks between the fields need only
// the one column before the strength.
[[gnu::always_inline]] inline bool putBlockFields(char* out, double pseudorange, double carrierPhase, double doppler,
                                                  double snr, int ssi, int& blanked) {
    bool pseudorangeFits, phaseFits, dopplerFits;
    putFastFieldOrBlank(out, pseudorange, 14, pseudorangeFits);        // columns 14-15 blank
    putFastFieldOrBlank(out + 16, carrierPhase, 14, phaseFits);
    out[SIGNAL_BLOCK_LLI] = ' ';   // set once the lock state is known
    out[SIGNAL_BLOCK_LLI + 1] = phaseFits && ssi >= 0 && ssi <= 9 ? char('0' + ssi) : ' ';
    putFastFieldOrBlank(out + 32, doppler, 14, dopplerFits);           // columns 46-47 blank
    out[48] = ' ';
    const bool strengthFits = putStrengthField(out + 49, snr);        // columns 62-63 blank
    if (!(pseudorangeFits && phaseFits && dopplerFits && strengthFits))   // rare: a value too wide
        blanked += 4 - int(pseudorangeFits) - int(phaseFits) - int(dopplerFits) - int(strengthFits);
    return phaseFits;
}

}  // namespace

bool putSignalBlock(char* out, const SignalValues& v, int& blanked) {
    return putBlockFields(out, v.pseudorange, v.carrierPhase, v.doppler, v.snr, v.ssi, blanked);
}

uint32_t putSignalBlocks(char* out, const ObsSlot& slot, const SystemBlocks& blocks, uint32_t reported, int& blanked) {
    // Straight from the slot's per-signal arrays, one call per line rather than per block.
    uint32_t phases = 0;
    for (int b = 0; b < blocks.count; ++b, out += SIGNAL_BLOCK_COLUMNS) {
        if ((reported >> b & 1u) == 0) {
            std::memset(out, ' ', SIGNAL_BLOCK_COLUMNS);
            continue;
        }
        const int s = blocks.block[b].signal;
        const double phase = slot.carrierPhase[s];
        if (putBlockFields(out, slot.pseudorange[s], phase, slot.doppler[s], slot.snr[s], slot.ssi[s], blanked) &&
            phase != 0)
            phases |= 1u << b;
    }
    return phases;
}
