// The observation file's RINEX text as it is written: lines assembled from pieces, the header
// lines the report reads, epoch lines and the fixed-point fields of the satellite lines.
#include <charconv>
#include <cmath>
#include <cstring>

#include "qc/qc.h"

namespace {

// Matches the label as a prefix from index 60, so blanks after it don't matter. The length test
// comes first because the line is not null-terminated and memcmp must not run past its end.
bool hasLabel(const char* line, int length, const char* label) {
    const int n = int(std::strlen(label));
    return length >= 60 + n && std::memcmp(line + 60, label, std::size_t(n)) == 0;
}

// Text of columns [from, from + width), blanks trimmed on both sides, into a QC_TEXT buffer.
void copyText(char (&to)[QC_TEXT], const char* line, int length, int from, int width) {
    // On a line shorter than from, end falls below begin, both trims stop at once and n goes
    // negative, which leaves an empty string.
    int end = std::min(from + width, length);
    int begin = from;
    while (begin < end && line[begin] == ' ') ++begin;
    while (end > begin && line[end - 1] == ' ') --end;
    const int n = std::min(end - begin, QC_TEXT - 1);
    if (n > 0) std::memcpy(to, line + begin, std::size_t(n));
    to[n > 0 ? n : 0] = 0;
}

// Integer of columns [from, from + width); 0 when blank or no number.
int intField(const char* line, int length, int from, int width) {
    if (from >= length) return 0;
    const char* p = line + from;
    const char* end = line + std::min(from + width, length);
    while (p < end && *p == ' ') ++p;
    int value = 0;
    // from_chars leaves value alone when it finds no number, so the 0 set above survives; it stops
    // at the first non-digit, so "12A" gives 12.
    std::from_chars(p, end, value);
    return value;
}

// Blank, malformed and missing fields give 0, so a caller can't tell them from a written zero. The
// width is cut to what the line holds.
double realField(const char* line, int length, int from, int width) {
    if (from >= length) return 0;
    double value = 0;
    return parseFixedFieldSlow(line + from, std::min(width, length - from), value) ? value : 0;
}

// "TIME OF FIRST OBS" / "TIME OF LAST OBS": 5I6, F13.7 (GPS time scale).
double headerTime(const char* line, int length) {
    return gpsSecondsOf(intField(line, length, 0, 6), intField(line, length, 6, 6), intField(line, length, 12, 6),
                        intField(line, length, 18, 6), intField(line, length, 24, 6), realField(line, length, 30, 13));
}

void obsTypesLine(QcState& qc, const char* line, int length) {
    // A continuation line has blanks in columns 1-6 and belongs to the last system named.
    int sys = qcSystemIndex(line[0]);
    QcSystem* s = nullptr;
    if (sys >= 0) {
        s = &qc.systems[sys];
        s->present = true;
        // Restarting the count here, and not on continuation lines, lets those append to the same
        // list until typesDeclared is reached.
        s->typeCount = 0;
        s->typesDeclared = intField(line, length, 3, 3);
        qc.typesSystem = sys;
    } else if (line[0] == ' ' && qc.typesSystem >= 0) {
        s = &qc.systems[qc.typesSystem];
    }
    if (!s) return;
    // Types sit four columns apart from index 7, so one line holds 13 (the last at index 55). With
    // 16 declared, the first line fills 13 and the continuation adds 3.
    for (int col = 7; col + 3 <= std::min(length, 60) && s->typeCount < s->typesDeclared; col += 4) {
        if (line[col] == ' ') continue;
        if (s->typeCount >= QC_MAX_TYPES) break;
        std::memcpy(s->types[s->typeCount], line + col, 3);
        s->types[s->typeCount][3] = 0;
        ++s->typeCount;
    }
}

// "GLONASS SLOT / FRQ #": up to eight " Rnn kk" entries from column 5.
void glonassSlotLine(QcHeader& h, const char* line, int length) {
    for (int col = 4; col + 7 <= std::min(length, 60); col += 7) {
        if (line[col] != 'R') continue;
        const int slot = intField(line, length, col + 1, 2);
        const int k = intField(line, length, col + 3, 4);
        // Slot indexes arrays of QC_MAX_SAT_NUMBER entries, so it must be bounded before the
        // writes below. A blank slot reads as 0 and is dropped here too.
        if (slot <= 0 || slot >= QC_MAX_SAT_NUMBER || k < -7 || k > 13) continue;
        h.glonassChannel[slot] = int8_t(k);
        // Channel 0 is a valid value, so a separate flag tells it from a slot the header never
        // named.
        h.glonassChannelKnown[slot] = true;
    }
}

// Routes a finished line by state: header until it is complete, then records to skip, then epoch
// lines, then as many satellite lines as the epoch announced. Other lines are ignored.
void handleLine(QcState& qc, const char* line, int length) {
    if (length > 0 && line[length - 1] == '\r') --length;
    if (!qc.header.complete) {
        qcHeaderLine(qc, line, length);
        return;
    }
    // Tested before the '>' check so that skipped records are counted off whatever their first
    // character is.
    if (qc.linesToSkip > 0) {
        --qc.linesToSkip;
        return;
    }
    if (length > 0 && line[0] == '>') {
        qcEpochLine(qc, line, length);
        return;
    }
    if (qc.satLinesLeft > 0) {
        --qc.satLinesLeft;
        qcSatelliteLine(qc, line, length);
    }
}

}  // namespace

int qcSystemIndex(char letter) {
    const char* p = std::strchr(QC_SYSTEM_LETTERS, letter);
    // strchr also finds the terminating null of the letter list, so letter 0 must be excluded or
    // it would return index 7, past the last system.
    return letter != 0 && p ? int(p - QC_SYSTEM_LETTERS) : -1;
}

bool parseFixedFieldSlow(const char* text, int width, double& value) {
    const char* p = text;
    const char* end = text + width;
    while (p < end && *p == ' ') ++p;
    if (p == end) return false;
    const char* last = end;
    while (last > p && last[-1] == ' ') --last;
    const auto r = std::from_chars(p, last, value);
    // The number must fill the whole trimmed field. For "12.5x" this returns false although value
    // already holds 12.5, so callers must heed the result.
    return r.ec == std::errc() && r.ptr == last;
}

// Digits to an integer mantissa and one correctly rounded division: the nearest double to the
// decimal text, as std::from_chars gives it, for up to 15 significant digits.
// F14.3 as the observation fields carry it ("  21470369.399"): integer digits read backwards
// from the point, three decimals after it; anything else takes the general routine.
bool parseObservationField(const char* text, double& value) {
    // Needs 14 readable characters with the point at index 10, which the caller checks. For "
    // 21470369.399" the mantissa starts at 399, gains 9 * 1000, then 6 * 10000, and ends as
    // 21470369399.
    int64_t mantissa = 0, scale = 1000;
    const int d0 = text[11] - '0', d1 = text[12] - '0', d2 = text[13] - '0';
    // The unsigned cast turns characters below '0', blanks included, into large numbers, so one
    // comparison rejects both sides of the digit range.
    if (unsigned(d0) > 9 || unsigned(d1) > 9 || unsigned(d2) > 9) return false;
    mantissa = d0 * 100 + d1 * 10 + d2;
    int i = 9;
    for (; i >= 0 && text[i] >= '0' && text[i] <= '9'; --i) {
        mantissa += (text[i] - '0') * scale;
        scale *= 10;
    }
    if (i == 9) return false;   // no integer digit
    bool negative = false;
    if (i >= 0 && text[i] == '-') {
        negative = true;
        --i;
    }
    for (; i >= 0; --i)
        if (text[i] != ' ') return false;
    // At most 13 digits fit here, well under 2^53, so the mantissa converts exactly and the
    // division is the one rounding step.
    const double v = double(mantissa) / 1000.0;
    value = negative ? -v : v;
    return true;
}

bool parseFixedField(const char* text, int width, double& value) {
    // A false result here only means the field has another shape; value is still untouched and the
    // general scan below starts over from the first character.
    if (width == 14 && text[10] == '.' && parseObservationField(text, value)) return true;
    const char* p = text;
    const char* end = text + width;
    while (p < end && *p == ' ') ++p;
    if (p == end) return false;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int64_t mantissa = 0;
    // decimals stays -1 until the point is seen, then counts the digits after it. "-12.50" gives
    // mantissa 1250 and decimals 2, hence -12.5.
    int digits = 0, decimals = -1;
    for (; p < end; ++p) {
        const char ch = *p;
        if (ch >= '0' && ch <= '9') {
            mantissa = mantissa * 10 + (ch - '0');
            ++digits;
            if (decimals >= 0) ++decimals;
        } else if (ch == '.' && decimals < 0) {
            decimals = 0;
        } else {
            break;
        }
    }
    while (p < end && *p == ' ') ++p;
    // Leftover characters such as an exponent, more than 15 digits, or more decimals than SCALE
    // covers go to the slow routine. Within these limits mantissa and power of ten are both exact
    // doubles, so dividing rounds once; multiplying by 0.001 and the like would not.
    if (p != end || digits == 0 || digits > 15 || decimals > 12) return parseFixedFieldSlow(text, width, value);
    constexpr double SCALE[13] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    const double v = decimals > 0 ? double(mantissa) / SCALE[decimals] : double(mantissa);
    value = negative ? -v : v;
    return true;
}

// Keeps the address of the ephemerides, so they must outlive qc. Counters and tables are not
// touched here; they start from the initializers of QcState.
void qcStart(QcState& qc, const EphemerisStore& ephemerides, int leapSeconds, double maskDeg) {
    qc.ephemerides = &ephemerides;
    qc.defaultLeapSeconds = leapSeconds;
    qc.maskDeg = maskDeg;
}

void qcHeaderLine(QcState& qc, const char* line, int length) {
    QcHeader& h = qc.header;
    if (hasLabel(line, length, "RINEX VERSION / TYPE")) h.version = realField(line, length, 0, 9);
    else if (hasLabel(line, length, "MARKER NAME")) copyText(h.marker, line, length, 0, 60);
    else if (hasLabel(line, length, "REC # / TYPE / VERS")) {
        copyText(h.receiverNumber, line, length, 0, 20);
        copyText(h.receiverType, line, length, 20, 20);
        copyText(h.receiverVersion, line, length, 40, 20);
    } else if (hasLabel(line, length, "ANT # / TYPE")) {
        copyText(h.antennaNumber, line, length, 0, 20);
        copyText(h.antennaType, line, length, 20, 40);
    } else if (hasLabel(line, length, "APPROX POSITION XYZ")) {
        // Three adjacent 14-column fields at indices 0, 14 and 28.
        for (int i = 0; i < 3; ++i) h.position[i] = realField(line, length, 14 * i, 14);
    } else if (hasLabel(line, length, "SYS / # / OBS TYPES")) obsTypesLine(qc, line, length);
    else if (hasLabel(line, length, "GLONASS SLOT / FRQ #")) glonassSlotLine(h, line, length);
    else if (hasLabel(line, length, "INTERVAL")) h.interval = realField(line, length, 0, 10);
    else if (hasLabel(line, length, "TIME OF FIRST OBS")) h.firstObs = headerTime(line, length);
    else if (hasLabel(line, length, "TIME OF LAST OBS")) h.lastObs = headerTime(line, length);
    else if (hasLabel(line, length, "LEAP SECONDS")) {
        h.leapSeconds = intField(line, length, 0, 6);
        h.leapGiven = true;
    } else if (hasLabel(line, length, "END OF HEADER")) {
        // From the next line on, handleLine treats the text as data. qcPrepare runs here because
        // the types, position and channels it may need have been read by now.
        h.complete = true;
        qcPrepare(qc);
    }
}

void qcConsumeObsText(QcState& qc, const char* data, std::size_t n) {
    const char* p = data;
    const char* end = data + n;
    while (p < end) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
        const char* stop = newline ? newline : end;
        const int piece = int(stop - p);
        // In-place parsing is allowed only with nothing buffered; otherwise this piece is the tail
        // of a line begun in an earlier block and must be joined to it first.
        if (qc.lineLength == 0 && newline) {
            handleLine(qc, p, piece);   // the whole line is in this block: parse it in place
        } else {
            // take never exceeds room, so lineLength stays within QC_MAX_LINE. The excess of a
            // long line is dropped, and its first 4096 characters are still parsed at the newline.
            const int room = QC_MAX_LINE - qc.lineLength;
            const int take = piece < room ? piece : room;
            if (take < piece) qc.lineTooLong = true;
            std::memcpy(qc.line + qc.lineLength, p, std::size_t(take));
            qc.lineLength += take;
            if (newline) {
                handleLine(qc, qc.line, qc.lineLength);
                qc.lineLength = 0;
            }
        }
        // Without a newline the piece stays in qc.line for the next call. A CR that ends one block
        // is thus still removed when its LF opens the next.
        p = newline ? newline + 1 : end;
    }
}

void qcEpochLine(QcState& qc, const char* line, int length) {
    // "> yyyy mm dd hh mm ss.sssssss  f nn" then the receiver clock offset from column 42.
    if (length < 35) return;
    const int flag = intField(line, length, 31, 1);
    const int count = intField(line, length, 32, 3);
    if (flag >= 2 && flag <= 6) {   // events and cycle-slip records: their lines are skipped
        // For these flags the count field gives the number of records that follow, not satellites,
        // so it feeds the skip counter and no epoch statistics are run.
        qc.linesToSkip = count;
        qc.satLinesLeft = 0;
        ++qc.eventEpochs;
        return;
    }
    // Flag 1 counts as an event, yet satellite lines follow it, so it goes on as a normal epoch.
    if (flag == 1) ++qc.eventEpochs;
    double second = 0;
    parseFixedField(line + 19, 10, second);
    const double t = gpsSecondsOf(intField(line, length, 2, 4), intField(line, length, 7, 2),
                                  intField(line, length, 10, 2), intField(line, length, 13, 2),
                                  intField(line, length, 16, 2), second);
    double clock = 0;
    // The offset takes indices 41 to 55, hence the minimum length of 56. A blank field makes the
    // parse fail, so clockGiven separates a missing offset from a true zero.
    const bool clockGiven = length >= 56 && parseFixedField(line + 41, std::min(15, length - 41), clock);
    qc.satLinesLeft = count;
    // Runs before the epoch's satellite lines arrive; handleLine passes those on one by one while
    // satLinesLeft counts down.
    qcEpochStatistics(qc, t, clockGiven, clock);
}
