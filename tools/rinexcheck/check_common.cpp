// The file-level part of the check: line ends and characters, the first line, the header
// labels in columns 61-80, the field parsers and the satellite ranges both file kinds use.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "rinexcheck.h"

void addFault(RinexCheck& check, int lineIndex, const char* rule, const std::string& text) {
    check.faults.push_back({lineIndex + 1, rule, text});
}

// The column number first is one-based. Positions past the end of the line stay blank, so a short
// line reads as if padded and callers may index the result up to width - 1.
std::string column(std::string_view line, int first, int width) {
    std::string field(size_t(width), ' ');
    for (int i = 0; i < width; ++i) {
        const size_t at = size_t(first - 1 + i);
        if (at < line.size()) field[size_t(i)] = line[at];
    }
    return field;
}

bool isBlank(std::string_view text) {
    for (char c : text)
        if (c != ' ') return false;
    return true;
}

std::string trimmed(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return std::string(text.substr(a, b - a));
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Skips the leading blanks of a right-justified field; false when nothing follows.
bool skipBlanks(std::string_view field, size_t& at) {
    at = 0;
    while (at < field.size() && field[at] == ' ') ++at;
    return at < field.size();
}

}  // namespace

// After leading blanks and one optional minus, nothing but digits is accepted: "    18" gives 18,
// while "18  ", "+5", "-" and a blank field fail. value is written only on success.
bool parseInteger(std::string_view field, long& value) {
    size_t at;
    if (!skipBlanks(field, at)) return false;
    const bool negative = field[at] == '-';
    if (negative) ++at;
    if (at == field.size()) return false;
    long v = 0;
    for (; at < field.size(); ++at) {
        if (!isDigit(field[at]) || v > 100000000000L) return false;
        v = v * 10 + (field[at] - '0');
    }
    value = negative ? -v : v;
    return true;
}

// The number must end at the right edge of the field with exactly decimals digits after the point.
// With decimals 3, "  12.345" passes, but "12.34", ".500" and "12.345 " fail.
bool parseFixed(std::string_view field, int decimals, double& value) {
    size_t at;
    if (!skipBlanks(field, at)) return false;
    const size_t start = at;
    if (field[at] == '-') ++at;
    size_t digits = 0;
    while (at < field.size() && isDigit(field[at])) ++at, ++digits;
    if (digits == 0 || at == field.size() || field[at] != '.') return false;
    ++at;
    if (field.size() - at != size_t(decimals)) return false;
    for (; at < field.size(); ++at)
        if (!isDigit(field[at])) return false;
    value = std::strtod(std::string(field.substr(start)).c_str(), nullptr);
    return std::isfinite(value);
}

// Accepts one digit, the point, decimals digits and a four-character exponent, flush with the
// right edge. In a 19-column field with 12 decimals, need is 18, which leaves one column for a
// blank or a minus.
bool parseExponent(std::string_view field, int decimals, double& value) {
    size_t at;
    if (!skipBlanks(field, at)) return false;
    const size_t start = at;
    if (field[at] == '-') ++at;
    // mantissa d.ddd…, then e/E/D, sign and two digits: exactly what remains of the field
    const size_t need = 1 + 1 + size_t(decimals) + 4;
    // This exact length test has to come first: it keeps the fixed offsets below, up to e + 3,
    // inside the field.
    if (field.size() - at != need) return false;
    if (!isDigit(field[at]) || field[at + 1] != '.') return false;
    for (size_t i = 0; i < size_t(decimals); ++i)
        if (!isDigit(field[at + 2 + i])) return false;
    const size_t e = at + 2 + size_t(decimals);
    if (field[e] != 'e' && field[e] != 'E' && field[e] != 'D') return false;
    if (field[e + 1] != '+' && field[e + 1] != '-') return false;
    if (!isDigit(field[e + 2]) || !isDigit(field[e + 3])) return false;
    std::string text(field.substr(start));
    // strtod does not read the Fortran exponent letter D. The copy begins at start, so the offset
    // e is shifted by it.
    text[e - start] = 'e';
    value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(value);
}

bool isValidCalendar(long year, long month, long day, long hour, long minute, double second) {
    // Rejecting a bad month here keeps the index month - 1 inside DAYS.
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1) return false;
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const long days = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day > days) return false;
    // 60.xxx only in a leap second; RINEX time tags stay below 61 s
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second < 61;
}

// Both limits are inclusive. For an unknown letter highest is not set, so the result must be
// tested before the limits are used.
bool satelliteRange(char system, int& lowest, int& highest) {
    lowest = 1;
    switch (system) {
    case 'G': highest = 32; return true;
    case 'R': highest = 27; return true;
    case 'E': highest = 36; return true;
    case 'J': highest = 10; return true;
    case 'C': highest = 63; return true;
    case 'I': highest = 14; return true;
    case 'S': lowest = 20; highest = 58; return true;
    default: return false;
    }
}

// "G05" gives n = 5 and passes. "G 5" fails because both positions need a digit, and "G00" lies
// below the lowest number.
bool isValidSatellite(std::string_view id) {
    if (id.size() != 3 || !isDigit(id[1]) || !isDigit(id[2])) return false;
    int lowest, highest;
    if (!satelliteRange(id[0], lowest, highest)) return false;
    const int n = (id[1] - '0') * 10 + (id[2] - '0');
    return n >= lowest && n <= highest;
}

// Returns the index of the line after END OF HEADER, where checkNavigationFile starts reading
// records. If that label is not found, the result is the line count, so no record is looked at.
size_t checkHeaderLabels(RinexCheck& check, const char* const* labels, int labelCount) {
    for (size_t i = 0; i < check.lines.size(); ++i) {
        const std::string_view line = check.lines[i];
        // Skipping lines outside 61 to 80 columns also ensures that substr(60), line[60] and
        // back() below have a character to read.
        if (line.size() < 61 || line.size() > 80) {
            addFault(check, int(i), "header-label",
                     "header line of " + std::to_string(line.size()) + " columns: the label must fill columns 61-80");
            continue;
        }
        const std::string label = trimmed(line.substr(60));
        // A blank at either end of the label area ends the work on this line, even when the label
        // reads END OF HEADER, and the scan goes on.
        if (line[60] == ' ' || line.back() == ' ') {
            addFault(check, int(i), "header-label", "label \"" + label + "\" does not start in column 61");
            continue;
        }
        bool known = false;
        for (int k = 0; k < labelCount; ++k) known = known || label == labels[k];
        if (!known) addFault(check, int(i), "header-label", "unknown header label \"" + label + "\"");
        if (label == "END OF HEADER") {
            if (!isBlank(line.substr(0, 60))) addFault(check, int(i), "header-field", "END OF HEADER with content");
            return i + 1;
        }
    }
    addFault(check, int(check.lines.size()) - 1, "header-missing", "no END OF HEADER line");
    return check.lines.size();
}

void checkRunByLine(RinexCheck& check, int index) {
    // A20,A20,A20: program, agency, then the date "yyyymmdd hhmmss zone"
    const std::string date = column(check.lines[size_t(index)], 41, 20);
    if (isBlank(date)) return;
    long y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // "20240105 093000 UTC" is cut at fixed offsets. parseInteger skips leading blanks, so a month
    // written " 1" would pass by itself; the last condition rejects it by requiring the first
    // blank at offset 8.
    const bool ok = parseInteger(date.substr(0, 4), y) && parseInteger(date.substr(4, 2), mo) &&
                    parseInteger(date.substr(6, 2), d) && date[8] == ' ' && parseInteger(date.substr(9, 2), h) &&
                    parseInteger(date.substr(11, 2), mi) && parseInteger(date.substr(13, 2), s) &&
                    date[15] == ' ' && date.find_first_not_of(' ', 16) != std::string::npos &&
                    isValidCalendar(y, mo, d, h, mi, double(s)) && date.substr(0, 15).find(' ') == 8;
    if (!ok) addFault(check, index, "header-field", "PGM / RUN BY / DATE date is not \"yyyymmdd hhmmss zone\"");
}

void checkLeapSecondsLine(RinexCheck& check, int index) {
    // I6 current leap seconds, then optional I6 future, I6 week, I6 day and A3 time system
    const std::string_view line = check.lines[size_t(index)];
    long leap = 0;
    if (!parseInteger(column(line, 1, 6), leap) || leap < 0 || leap > 99)
        addFault(check, index, "header-field", "LEAP SECONDS count is not an I6 value 0..99");
    // The fields start at columns 7, 13 and 19. Blank ones are allowed; for the others the integer
    // form is checked and the value dropped.
    for (int f = 0; f < 3; ++f) {
        const std::string field = column(line, 7 + 6 * f, 6);
        long v = 0;
        if (!isBlank(field) && !parseInteger(field, v)) addFault(check, index, "header-field", "LEAP SECONDS field not I6");
    }
    const std::string zone = trimmed(column(line, 25, 3));
    if (!(zone.empty() || zone == "GPS" || zone == "BDS" || zone == "BDT") || !isBlank(column(line, 28, 33)))
        addFault(check, index, "header-field", "LEAP SECONDS time system or spare columns");
}

// Faults are returned in the order found, not sorted by line: those on line ends and characters
// come first, then those of the header and records.
std::vector<RinexFault> checkRinexText(std::string_view text) {
    RinexCheck check;
    if (text.empty()) return {{0, "file", "empty file"}};
    size_t start = 0;
    while (start < text.size()) {
        // Without a final newline, end becomes the text size and start = end + 1 stops the loop. A
        // text that ends with a newline yields no extra empty line.
        size_t end = text.find('\n', start);
        const bool terminated = end != std::string_view::npos;
        if (!terminated) end = text.size();
        std::string_view line = text.substr(start, end - start);
        const int index = int(check.lines.size());
        // The CR is cut off only when the line ends with CR LF. A last line ending in a bare CR
        // keeps it and also gets a character fault.
        if (!terminated || line.empty() || line.back() != '\r')
            check.faults.push_back({index + 1, "line-end", "line does not end with CR LF"});
        else
            line.remove_suffix(1);
        // Where char is signed, bytes from 0x80 up are negative and meet the first test; where it
        // is unsigned, they meet the second. The break limits this to one fault per line.
        for (char c : line)
            if (c < 0x20 || c > 0x7E) {
                check.faults.push_back({index + 1, "character", "control or non-ASCII character in the line"});
                break;
            }
        check.lines.push_back(line);
        start = end + 1;
    }
    const std::string_view first = check.lines[0];
    // The version is compared as text, including its right justification, so "3.05     " is
    // refused.
    const std::string versionText = column(first, 1, 9);
    if (versionText == "     3.05") check.version = 305;
    else if (versionText == "     4.00") check.version = 400;
    else if (versionText == "     4.01") check.version = 401;
    check.fileType = column(first, 21, 1)[0];
    check.system = column(first, 41, 1)[0];
    if (trimmed(column(first, 61, 20)) != "RINEX VERSION / TYPE" || check.version == 0) {
        check.faults.push_back({1, "header-first", "first line is not RINEX VERSION / TYPE of version 3.05, 4.00 or 4.01"});
        return check.faults;
    }
    // strchr also matches the terminating NUL of the list, so a NUL in column 41 needs its own
    // test.
    if (std::strchr("GRECJISM", check.system) == nullptr || check.system == '\0')
        addFault(check, 0, "header-field", "RINEX VERSION / TYPE system letter in column 41 is not G R E J C I S or M");
    if (check.fileType == 'O') checkObservationFile(check);
    else if (check.fileType == 'N') checkNavigationFile(check);
    else addFault(check, 0, "header-first", "file type in column 21 is neither O nor N");
    return check.faults;
}

std::vector<RinexFault> checkRinexFile(const std::string& path) {
    // Binary mode keeps CR LF intact on platforms that translate line ends; the line-end check
    // depends on it.
    std::ifstream in(path, std::ios::binary);
    if (!in) return {{0, "file", "cannot be read"}};
    std::ostringstream text;
    text << in.rdbuf();
    // The temporary string lives until checkRinexText has returned, so views cut from it stay
    // valid during the check.
    return checkRinexText(text.str());
}

std::string formatRinexFault(const std::string& file, const RinexFault& fault) {
    return file + ":" + std::to_string(fault.line) + ": " + fault.rule + ": " + fault.text;
}
