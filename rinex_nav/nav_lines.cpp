// Navigation line writers: the 19-column number field, the record epoch, orbit and record
// lines, header lines with their label at column 61.
#include <charconv>
#include <cmath>
#include <cstring>

#include "rinex_nav/rinex_nav.h"

namespace {

// Right-justified in `width` with `fill`, never cut.
void putRight(NavLine& line, const char* text, int count, int width, char fill) {
    putFill(line, fill, width - count);
    putChars(line, text, count);
}

// A calendar value of an epoch as a whole number: the integer part (seconds carrying
// milliseconds are not rounded up into 60); non-finite or absurd values as 0.
// Year R5 and month, day, hour, minute, second each as a blank and two zero-filled digits.
void putDateTime(NavLine& line, const EpochDate& epoch) {
    putInt(line, wholeField(epoch.year), 5);
    for (float value : {epoch.month, epoch.day, epoch.hour, epoch.minute, epoch.second}) {
        putBlanks(line, 1);
        putInt(line, wholeField(value), 2, '0');
    }
}

}  // namespace

void putText(NavLine& line, const char* text) { putChars(line, text, int(std::strlen(text))); }

void putTextLeft(NavLine& line, const char* text, int width) {
    const int count = int(std::strlen(text));
    putChars(line, text, count);
    putFill(line, ' ', width - count);
}

void putInt(NavLine& line, long long value, int width, char fill) {
    char text[24];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    putRight(line, text, int(r.ptr - text), width, fill);
}

// Exponent form with a two-digit exponent (Dw.d). A value whose exponent would need three
// digits cannot be read back from its columns: below 1e-99 it is written as zero, from 1e100 up
// as a blank field (unknown).
void putScientific(NavLine& line, double value, int width, int decimals) {
    if (!std::isfinite(value)) value = 0.0;
    char text[48];
    std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, decimals);
    if (r.ptr[-4] != 'e') {   // "e+100", not "e+05"
        if (std::fabs(value) > 1.0) {
            putBlanks(line, width);
            return;
        }
        r = std::to_chars(text, text + sizeof text, 0.0, std::chars_format::scientific, decimals);
    }
    putRight(line, text, int(r.ptr - text), width, ' ');
}

void putFixed(NavLine& line, double value, int width, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) > 1e15) value = 0.0;
    char text[48];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    putRight(line, text, int(r.ptr - text), width, ' ');
}

// Scientific with 12 decimals in 19 columns (D19.12).
void writeNavNumber(NavLine& line, double value) { putScientific(line, value, NAV_FIELD_WIDTH, NAV_FIELD_DECIMALS); }

void endHeaderLine(NavLine& line, const char* label, std::FILE* out) {
    padTo(line, HEADER_LABEL_COLUMN);
    putText(line, label);
    endLine(line, out);
}

void putEpochTag(NavLine& line, char letter, int sat, const EpochDate& epoch) {
    putChars(line, &letter, 1);
    putInt(line, sat, 2, '0');
    putDateTime(line, epoch);
}

void putEpochFields(NavLine& line, const EpochDate& epoch) {
    putBlanks(line, 3);
    putDateTime(line, epoch);
}

void writeEpochLine(std::FILE* out, char letter, int sat, const EpochDate& epoch, double f1, double f2,
                    double f3) {
    NavLine line;
    putEpochTag(line, letter, sat, epoch);
    writeNavNumber(line, f1);
    writeNavNumber(line, f2);
    writeNavNumber(line, f3);
    endLine(line, out);
}

void writeOrbitLine(std::FILE* out, std::initializer_list<NavField> fields) {
    NavLine line;
    putBlanks(line, ORBIT_INDENT);
    for (const NavField& field : fields) {
        if (field.blank) putBlanks(line, NAV_FIELD_WIDTH);
        else writeNavNumber(line, field.value);
    }
    endLine(line, out);
}

void writeBlankOrbitLine(std::FILE* out) {
    NavLine line;
    putBlanks(line, ORBIT_INDENT + 4 * NAV_FIELD_WIDTH);
    endLine(line, out);
}

void writeRecordLine(std::FILE* out, char letter, int sat, const char* navType) {
    NavLine line;
    putText(line, "> EPH ");
    putChars(line, &letter, 1);
    putInt(line, sat, 2, '0');
    putBlanks(line, 1);
    putText(line, navType);
    endLine(line, out);
}

double alignTow(uint32_t tow, double reference) {
    const double t = tow;
    if (t - reference > HALF_WEEK_SECONDS) return t - WEEK_SECONDS;
    if (reference - t > HALF_WEEK_SECONDS) return t + WEEK_SECONDS;
    return t;
}

void writeRunByLine(std::FILE* out, const RunDate& runDate) {
    NavLine line;
    putText(line, "KESTRIN ");
    putTextLeft(line, PROGRAM_VERSION, 12);
    putTextLeft(line, "MORVA GNSS", 20);
    putInt(line, runDate.year, 4, '0');
    putInt(line, runDate.month, 2, '0');
    putInt(line, runDate.day, 2, '0');
    putBlanks(line, 1);
    putInt(line, runDate.hour, 2, '0');
    putInt(line, runDate.minute, 2, '0');
    putInt(line, runDate.second, 2, '0');
    putText(line, " UTC ");
    endHeaderLine(line, "PGM / RUN BY / DATE", out);
}
