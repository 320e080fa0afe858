// Compact RINEX 3.0 encoder: takes the RINEX 3/4 observation text as the writers emit it and
// produces CRINEX lines (CR LF) in one pass, with fixed tables per satellite and type.
#include <bit>
#include <charconv>
#include <cstring>

#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int FIELD_WIDTH = 14;                      // F14.3
constexpr int FIELD_POINT = 10;                      // index of the point in a F14.3 field
// A difference d with |d / 100000| (truncated) above 100000 starts a new arc.
constexpr int64_t JUMP_LIMIT = 100001LL * 100000;    // smallest such |d|
constexpr int CLOCK_DECIMALS = 12;

void setFault(CrxEncoder& e, const char* fault) {
    if (!e.fault) e.fault = fault;
}

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

int trimmedLength(const char* text, int length) {
    while (length > 0 && text[length - 1] == ' ') --length;
    return length;
}

char* putChars(char* p, const char* chars, int count) {
    std::memcpy(p, chars, size_t(count));
    return p + count;
}

char* putInteger(char* p, int64_t value) { return std::to_chars(p, p + 24, value).ptr; }

char* endLine(char* p) {
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

// A copied line (header, event record): trailing blanks removed.
void copyLine(CrxEncoder& e, const char* line, int length) {
    char* p = putChars(e.out + e.outLength, line, trimmedLength(line, length));
    e.outLength = int(endLine(p) - e.out);
}

int systemIndex(char letter) {
    for (int i = 0; i < CRX_SYSTEMS; ++i)
        if (CRX_SYSTEM_LETTERS[i] == letter) return i;
    return -1;
}

bool hasLabel(const char* line, int length, const char* label) {
    const int labelLength = int(std::strlen(label));
    return length >= HEADER_LABEL_COLUMN + labelLength &&
           std::memcmp(line + HEADER_LABEL_COLUMN, label, size_t(labelLength)) == 0;
}

// "SYS / # / OBS TYPES": the first line of a system gives its number of types (columns 4-6).
void readTypeCount(CrxEncoder& e, const char* line, int length) {
    if (!hasLabel(line, length, "SYS / # / OBS TYPES") || line[0] == ' ') return;
    const int system = systemIndex(line[0]);
    int count = 0;
    for (int i = 3; i < 6; ++i)
        if (isDigit(line[i])) count = count * 10 + (line[i] - '0');
    if (system < 0) return;
    if (count > CRX_MAX_TYPES) return setFault(e, "more observation types than Compact RINEX holds here");
    e.typeCount[system] = count;
}

// After an event record, at the start and after a skipped epoch: the next epoch is written
// whole, every satellite and the clock start new arcs.
void resetEpochState(CrxEncoder& e) {
    e.reference[0] = '&';
    e.referenceLength = 1;
    e.epochNumber += 1;                  // nobody was listed in the epoch before the next one
    e.clockArc.count = 0;
}

// Next value of an arc: the written difference, or a new arc ("3&value") on false.
bool nextDifference(CrxArc& arc, int64_t value, int64_t& difference) {
    static_assert(CRX_ORDER == 3, "the usual case below writes third differences");
    if (arc.count >= CRX_ORDER) {                // the usual case: straight third differences
        const int64_t d1 = value - arc.term[0], d2 = d1 - arc.term[1], d3 = d2 - arc.term[2];
        if (d3 >= JUMP_LIMIT || d3 <= -JUMP_LIMIT) return false;
        arc.term[0] = value;
        arc.term[1] = d1;
        arc.term[2] = d2;
        arc.term[3] = d3;
        ++arc.count;
        difference = d3;
        return true;
    }
    const int order = arc.count < CRX_ORDER ? arc.count : CRX_ORDER;
    int64_t t[CRX_ORDER + 1];
    t[0] = value;
    for (int k = 1; k <= order; ++k) t[k] = t[k - 1] - arc.term[k - 1];
    if (t[order] >= JUMP_LIMIT || t[order] <= -JUMP_LIMIT) return false;
    for (int k = 0; k <= order; ++k) arc.term[k] = t[k];
    ++arc.count;
    difference = t[order];
    return true;
}

char* putArcValue(char* p, CrxArc& arc, int64_t value, bool newArc) {
    int64_t difference = 0;
    if (!newArc && arc.count > 0 && nextDifference(arc, value, difference)) return putInteger(p, difference);
    arc.term[0] = value;
    arc.count = 1;
    *p++ = char('0' + CRX_ORDER);
    *p++ = '&';
    return putInteger(p, value);
}

// Text differencing of the epoch text and of the flag strings: blank where unchanged, "&" where
// a character became blank, the new character elsewhere; trailing blanks dropped.
char* putTextDifference(char* p, const char* now, int nowLength, const char* before, int beforeLength) {
    char* start = p;
    const int longer = nowLength > beforeLength ? nowLength : beforeLength;
    for (int i = 0; i < longer; ++i) {
        if (i >= nowLength) *p++ = before[i] == ' ' ? ' ' : '&';
        else if (i >= beforeLength) *p++ = now[i];
        else if (now[i] == before[i]) *p++ = ' ';
        else *p++ = now[i] == ' ' ? '&' : now[i];
    }
    return start + trimmedLength(start, int(p - start));
}

// Fixed-point text (leading blanks, an optional "-", digits with one point and exactly
// `decimals` digits after it, at most CRX_MAX_DIGITS digits) as an integer in units of its
// last decimal; false for anything else, blank included.
bool readScaledInteger(const char* text, int length, int decimals, int64_t& value) {
    int i = 0;
    while (i < length && text[i] == ' ') ++i;
    if (i == length) return false;
    const bool negative = text[i] == '-';
    if (negative) ++i;
    int64_t number = 0;
    int digits = 0, after = -1;
    for (; i < length; ++i) {
        if (text[i] == '.' && after < 0) {
            after = 0;
            continue;
        }
        if (!isDigit(text[i]) || ++digits > CRX_MAX_DIGITS) return false;
        number = number * 10 + (text[i] - '0');
        if (after >= 0) ++after;
    }
    if (after != decimals) return false;
    value = negative ? -number : number;
    return true;
}

// The clock offset of an epoch line (F15.12 from column 42) in 1e-12 s; false when absent or
// not representable.
bool readClock(const char* line, int length, int64_t& clock) {
    length = trimmedLength(line, length);
    return length > CRX_EPOCH_COLUMNS &&
           readScaledInteger(line + CRX_EPOCH_COLUMNS, length - CRX_EPOCH_COLUMNS, CLOCK_DECIMALS, clock);
}

void writeEpoch(CrxEncoder& e) {
    char* p = putTextDifference(e.out + e.outLength, e.text, e.textLength, e.reference, e.referenceLength);
    p = endLine(p);
    if (e.hasClock) {
        p = putArcValue(p, e.clockArc, e.clock, false);
    } else {
        e.clockArc.count = 0;
    }
    p = endLine(p);
    p = putChars(p, e.satelliteLines, e.satelliteLinesLength);
    e.outLength = int(p - e.out);
    std::memcpy(e.reference, e.text, size_t(e.textLength));
    e.referenceLength = e.textLength;
    e.satelliteLinesLength = 0;
    e.satellitesLeft = 0;
    ++e.epochNumber;
}

void startEpoch(CrxEncoder& e, const char* line, int length) {
    const int flag = length > 31 && isDigit(line[31]) ? line[31] - '0' : 0;
    int count = 0;
    for (int i = 32; i < 35 && i < length; ++i)
        if (isDigit(line[i])) count = count * 10 + (line[i] - '0');
    if (flag >= 2 && flag <= 6) {        // event: the record is copied, then everything restarts
        copyLine(e, line, length);
        e.eventLinesLeft = count;
        if (count == 0) resetEpochState(e);
        return;
    }
    if (count > CRX_SATELLITES) return setFault(e, "more satellites in an epoch than Compact RINEX holds here");
    const int kept = length < CRX_EPOCH_COLUMNS ? length : CRX_EPOCH_COLUMNS;
    std::memcpy(e.text, line, size_t(kept));
    std::memset(e.text + kept, ' ', size_t(CRX_EPOCH_COLUMNS - kept));
    e.textLength = CRX_EPOCH_COLUMNS;
    e.hasClock = readClock(line, length, e.clock);
    e.satellitesLeft = count;
    e.satelliteLinesLength = 0;
    if (count == 0) writeEpoch(e);
}

// Where one observation of a satellite line lies: its value text and its two flag columns. A
// value wider than F14.3 starts in the first column and has its point beyond column 11.
struct FieldText {
    int valueEnd;                        // index after the value text
    char lli, ssi;
    int next;                            // start of the following field
};

FieldText locateField(const char* line, int length, int start) {
    int end = start + FIELD_WIDTH;
    if (start < length && line[start] != ' ') {
        int q = start + (line[start] == '-' ? 1 : 0);
        while (q < length && isDigit(line[q])) ++q;
        if (q < length && line[q] == '.' && q - start > FIELD_POINT) end = q + 1 + OBS_DECIMALS;
    }
    FieldText f;
    f.valueEnd = end < length ? end : length;
    f.lli = end < length ? line[end] : ' ';
    f.ssi = end + 1 < length ? line[end + 1] : ' ';
    f.next = end + 2;
    return f;
}

void encodeSatellite(CrxEncoder& e, const char* line, int length) {
    const int system = length >= 3 ? systemIndex(line[0]) : -1;
    const bool numbered = length >= 3 && (isDigit(line[1]) || line[1] == ' ') && isDigit(line[2]);
    if (system < 0 || !numbered) return setFault(e, "satellite line without a satellite identifier");
    const int number = (line[1] == ' ' ? 0 : line[1] - '0') * 10 + (line[2] - '0');
    CrxSatellite& sat = e.satellite[system * CRX_NUMBERS + number];
    const bool isNew = sat.epoch + 1 != e.epochNumber;
    sat.epoch = e.epochNumber;
    std::memcpy(e.text + e.textLength, line, 3);
    e.textLength += 3;

    const int types = e.typeCount[system];
    char flags[2 * CRX_MAX_TYPES];
    char* p = e.satelliteLines + e.satelliteLinesLength;
    int at = 3;
    for (int t = 0; t < types; ++t) {
        const FieldText f = locateField(line, length, at);
        int64_t value = 0;
        if (at < f.valueEnd && crxFieldValue(line + at, f.valueEnd - at, value)) {
            p = putArcValue(p, sat.arc[t], value, isNew);
        } else {
            sat.arc[t].count = 0;                       // a blank ends the arc
        }
        *p++ = ' ';
        flags[2 * t] = f.lli;
        flags[2 * t + 1] = f.ssi;
        at = f.next;
    }
    if (at < length && trimmedLength(line + at, length - at) > 0)
        return setFault(e, "satellite line longer than the observation types of its system");
    if (isNew) {
        for (int i = 0; i < 2 * types; ++i) *p++ = flags[i] == ' ' ? '&' : flags[i];
    } else if (std::memcmp(flags, sat.flags, size_t(2 * types)) != 0) {
        p = putTextDifference(p, flags, 2 * types, sat.flags, 2 * types);
    }
    std::memcpy(sat.flags, flags, size_t(2 * types));
    char* start = e.satelliteLines + e.satelliteLinesLength;
    p = start + trimmedLength(start, int(p - start));
    e.satelliteLinesLength = int(endLine(p) - e.satelliteLines);
    if (--e.satellitesLeft == 0) writeEpoch(e);
}

void encodeLine(CrxEncoder& e, const char* line, int length) {
    if (length > 0 && line[length - 1] == '\r') --length;
    if (e.firstLinesLength > 0) {        // the CRINEX lines go before the first RINEX line
        e.outLength = int(putChars(e.out + e.outLength, e.firstLines, e.firstLinesLength) - e.out);
        e.firstLinesLength = 0;
    }
    if (!e.headerDone) {
        copyLine(e, line, length);
        readTypeCount(e, line, length);
        if (hasLabel(line, length, "END OF HEADER")) e.headerDone = true;
        return;
    }
    if (e.eventLinesLeft > 0) {
        copyLine(e, line, length);
        readTypeCount(e, line, length);
        if (--e.eventLinesLeft == 0) resetEpochState(e);
        return;
    }
    if (e.satellitesLeft > 0) return encodeSatellite(e, line, length);
    if (length > 0 && line[0] == '>') return startEpoch(e, line, length);
    if (trimmedLength(line, length) > 0) setFault(e, "a line that is no epoch line where an epoch starts");
}

// The whole part of a F14.3 field (columns 1-10: leading blanks, an optional sign, digits);
// blanks and the sign count as leading zero digits. Eight columns at once on little-endian hosts.
int64_t wholeDigits(const char* field, bool& negative) {
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t word;
        std::memcpy(&word, field + 2, sizeof word);
        constexpr uint64_t ONES = 0x0101010101010101ULL;
        const uint64_t signs = word ^ (ONES * '-');
        negative = field[0] == '-' || field[1] == '-' || (((signs - ONES) & ~signs & (ONES * 0x80)) != 0);
        const uint64_t digitBytes = ((word & (ONES * 0x10)) >> 4) * 0xFF;   // 0xFF where a digit is
        uint64_t v = word & (ONES * 0x0F) & digitBytes;
        v = ((v * 2561) >> 8) & 0x00FF00FF00FF00FFULL;                       // pairs
        v = ((v * 6553601) >> 16) & 0x0000FFFF0000FFFFULL;                   // fours
        v = (v * 42949672960001ULL) >> 32;                                    // eight digits
        const int64_t head = (isDigit(field[0]) ? (field[0] - '0') * 10 : 0) + (isDigit(field[1]) ? field[1] - '0' : 0);
        return head * 100000000 + int64_t(v);
    }
    int64_t number = 0;
    negative = false;
    for (int i = 0; i < FIELD_POINT; ++i) {
        negative = negative || field[i] == '-';
        if (isDigit(field[i])) number = number * 10 + (field[i] - '0');
    }
    return number;
}

char* putPadded(char* p, std::string_view text, int width) {
    const int count = int(text.size()) < width ? int(text.size()) : width;
    p = putChars(p, text.data(), count);
    std::memset(p, ' ', size_t(width - count));
    return p + width - count;
}

}  // namespace

bool crxFieldValue(const char* field, int length, int64_t& value) {
    if (length <= 0 || field[length - 1] == ' ') return false;     // blank: a value ends in a digit
    // The usual field: F14.3 with the point in its 11th column and a digit before it.
    if (length == FIELD_WIDTH && field[FIELD_POINT] == '.' && isDigit(field[FIELD_POINT - 1]) &&
        isDigit(field[11]) && isDigit(field[12]) && isDigit(field[13])) {
        bool negative = false;
        const int64_t whole = wholeDigits(field, negative);
        value = whole * 1000 + (field[11] - '0') * 100 + (field[12] - '0') * 10 + (field[13] - '0');
        if (negative) value = -value;          // "-0.000" has no sign left in 0.001 units
        return true;
    }
    return readScaledInteger(field, length, OBS_DECIMALS, value);
}

void startCrxEncoder(CrxEncoder& e, std::string_view program, std::string_view date) {
    e.headerDone = false;
    std::memset(e.typeCount, 0, sizeof e.typeCount);
    for (CrxSatellite& sat : e.satellite) sat.epoch = 0;
    e.epochNumber = 2;
    resetEpochState(e);
    e.satellitesLeft = e.eventLinesLeft = e.satelliteLinesLength = e.partialLength = 0;
    e.fault = nullptr;
    e.outLength = 0;
    char* p = e.firstLines;
    p = putPadded(p, "3.0", 20);
    p = putPadded(p, "COMPACT RINEX FORMAT", 40);
    p = endLine(putChars(p, "CRINEX VERS   / TYPE", 20));
    p = putPadded(p, program, 40);
    p = putPadded(p, date, 20);
    p = endLine(putChars(p, "CRINEX PROG / DATE", 18));
    e.firstLinesLength = int(p - e.firstLines);
}

size_t feedCrxText(CrxEncoder& e, const char* data, size_t size) {
    size_t used = 0;
    while (used < size && !e.fault && e.outLength < CRX_DRAIN_MARK) {
        const char* start = data + used;
        const size_t rest = size - used;
        const char* end = static_cast<const char*>(std::memchr(start, '\n', rest));
        const size_t count = end ? size_t(end - start) : rest;
        if (!end || e.partialLength > 0) {
            if (count > size_t(CRX_MAX_LINE - e.partialLength)) {
                setFault(e, "a line longer than Compact RINEX holds here");
                break;
            }
            std::memcpy(e.partial + e.partialLength, start, count);
            e.partialLength += int(count);
        }
        if (!end) return size;
        if (e.partialLength > 0) {
            encodeLine(e, e.partial, e.partialLength);
            e.partialLength = 0;
        } else if (count > size_t(CRX_MAX_LINE)) {
            setFault(e, "a line longer than Compact RINEX holds here");
            break;
        } else {
            encodeLine(e, start, int(count));
        }
        used += count + 1;
    }
    return used;
}

void finishCrxEncoder(CrxEncoder& e) {
    if (e.partialLength > 0) {
        encodeLine(e, e.partial, e.partialLength);
        e.partialLength = 0;
    }
    if (e.satellitesLeft > 0) writeEpoch(e);
}
