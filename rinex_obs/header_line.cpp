// The header-line writer shared by every RINEX header of the converter: 60 columns of content,
// the label from column 61, CR LF, one fwrite per line.
#include <charconv>
#include <cmath>
#include <cstring>

#include "rinex_obs/rinex_obs.h"

namespace {

// RINEX files are ASCII: control characters and bytes above 0x7E of log texts are left out.
bool isControl(char ch) { return static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) > 0x7E; }

}  // namespace

void putText(HeaderLine& line, std::string_view text, int width) {
    int written = 0;
    for (char ch : text) {
        if (written == width) break;
        if (isControl(ch)) continue;
        putChars(line, &ch, 1);
        ++written;
    }
    putBlanks(line, width - written);
}

void putInt(HeaderLine& line, long long value, int width, bool zeroFill) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    const int count = int(result.ptr - digits);
    if (!zeroFill) {
        putRightText(line, std::string_view(digits, size_t(count)), width);
        return;
    }
    // Zero fill goes between the sign and the digits ("-04"), never before the sign.
    const bool negative = value < 0;
    if (negative) putChars(line, "-", 1);
    for (int i = count; i < width; ++i) putChars(line, "0", 1);
    putChars(line, digits + (negative ? 1 : 0), count - (negative ? 1 : 0));
}

void putFixed(HeaderLine& line, double value, int width, int decimals) {
    if (!std::isfinite(value)) value = 0;
    char digits[MAX_FIXED_CHARS + 32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    putRightText(line, std::string_view(digits, size_t(result.ptr - digits)), width);
}

void putLabel(HeaderLine& line, const char* label) {
    padTo(line, HEADER_LABEL_COLUMN);
    putChars(line, label, int(std::strlen(label)));
}

bool writeLeapSecondsLine(std::FILE* out, int leapSeconds) {
    HeaderLine line;
    putInt(line, leapSeconds, 6);
    putLabel(line, "LEAP SECONDS");
    endLine(line, out);
    return true;
}

void writeCommentLines(std::FILE* out, const std::string* comments, int count) {
    HeaderLine line;
    for (int i = 0; i < count; ++i) {
        putText(line, comments[i], COMMENT_WIDTH);
        putLabel(line, "COMMENT");
        endLine(line, out);
    }
}

void writeEndOfHeaderLine(std::FILE* out) {
    HeaderLine line;
    putLabel(line, "END OF HEADER");
    endLine(line, out);
}
