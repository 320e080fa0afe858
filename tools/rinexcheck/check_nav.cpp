// Navigation files: the RINEX 3.05 header blocks (IONOSPHERIC CORR, TIME SYSTEM CORR) and the
// RINEX 4 header, then every record: the RINEX 4 record line ("> EPH/STO/ION/EOP"), the
// epoch line with its time tag, the orbit lines of 4X,4D19.12, the number of lines each
// message type takes, and the fields whose value has a fixed range.
#include <cstring>

#include "rinexcheck.h"

namespace {

const char* const NAV3_LABELS[] = {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "IONOSPHERIC CORR",
                                   "TIME SYSTEM CORR", "LEAP SECONDS", "END OF HEADER"};
const char* const NAV4_LABELS[] = {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "REC # / TYPE / VERS",
                                   "MERGED FILE", "DOI", "LICENSE OF USE", "STATION INFORMATION", "LEAP SECONDS",
                                   "END OF HEADER"};

// Lines after the epoch line per system and message type ("" = RINEX 3.05, no type).
struct EphemerisLayout {
    char system;
    const char* type;
    int orbitLines;
};
// System and type together form the key, since a type such as CNV2 occurs under G, J and C. The
// rows with an empty type serve RINEX 3.05 files.
constexpr EphemerisLayout LAYOUTS[] = {
    {'G', "", 7},     {'R', "", 4},     {'E', "", 7},     {'J', "", 7},     {'C', "", 7},     {'I', "", 7},
    {'S', "", 3},     {'G', "LNAV", 7}, {'G', "CNAV", 8}, {'G', "CNV2", 9}, {'R', "FDMA", 4}, {'E', "INAV", 7},
    {'E', "FNAV", 7}, {'J', "LNAV", 7}, {'J', "CNAV", 8}, {'J', "CNV2", 9}, {'C', "D1", 7},   {'C', "D2", 7},
    {'C', "CNV1", 9}, {'C', "CNV2", 9}, {'C', "CNV3", 8}, {'I', "LNAV", 7}, {'S', "SBAS", 3},
};

// Returns a pointer into the static table, or null for a pair it does not hold, such as R with
// LNAV. An empty type selects the RINEX 3.05 row.
const EphemerisLayout* findLayout(char system, const std::string& type) {
    for (const EphemerisLayout& l : LAYOUTS)
        if (l.system == system && type == l.type) return &l;
    return nullptr;
}

// Stricter than parseInteger, which would take " 5" as 5; the time tag needs "05".
bool isDigitPair(const std::string& s) { return s.size() == 2 && s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9'; }

// "yyyy mm dd hh mm ss" from column `first` (I4,5(1X,I2.2)), a valid time of 1980-2099.
bool checkTimeTag(RinexCheck& check, int index, int first) {
    const std::string_view line = check.lines[size_t(index)];
    long f[6] = {};
    // The second condition rejects a year padded with blanks, which parseInteger alone would skip
    // over.
    bool ok = parseInteger(column(line, first, 4), f[0]) && column(line, first, 1) != " ";
    for (int i = 0; i < 5 && ok; ++i) {
        const std::string pair = column(line, first + 5 + 3 * i, 2);
        // With first = 5 the year fills columns 5-8, the separators stand at 9, 12, 15, 18 and 21,
        // and the pairs end at column 23. Number fields on the same line therefore start at column
        // 24.
        ok = column(line, first + 4 + 3 * i, 1) == " " && isDigitPair(pair) && parseInteger(pair, f[i + 1]);
    }
    // isValidCalendar lets second 60 through for leap seconds; navigation time tags stop at 59,
    // hence the extra test.
    if (!ok || f[5] > 59 || !isValidCalendar(f[0], f[1], f[2], f[3], f[4], double(f[5]))) {
        addFault(check, index, "time-tag", "\"" + column(line, first, 19) + "\" is not yyyy mm dd hh mm ss of a valid time (1980-2099)");
        return false;
    }
    return true;
}

// `count` D19.12 fields from column `first`, each a number or 19 blanks; the line ends after
// a whole field, with at least `least` fields.
void checkNumberFields(RinexCheck& check, int index, int first, int least, int most, double* values) {
    const std::string_view line = check.lines[size_t(index)];
    // Columns left for number fields. A full orbit line has 80 - 4 = 76, which is 4 fields of 19;
    // a full epoch line has 80 - 23 = 57, which is 3.
    const int rest = int(line.size()) - (first - 1);
    // The limit most also protects the caller's array: checkEphemeris passes 4 together with
    // values[4]. On a wrong length nothing is written to it.
    if (rest < 0 || rest % 19 != 0 || rest / 19 < least || rest / 19 > most) {
        addFault(check, index, "nav-length", "line of " + std::to_string(line.size()) + " columns: not " +
                                                 std::to_string(first - 1) + " columns and " + std::to_string(least) + " to " +
                                                 std::to_string(most) + " fields of 19");
        return;
    }
    for (int k = 0; k < rest / 19; ++k) {
        const std::string field = column(line, first + 19 * k, 19);
        double v = 0;
        if (!isBlank(field) && !parseExponent(field, 12, v))
            addFault(check, index, "nav-number", "field " + std::to_string(k + 1) + " \"" + field + "\" is not D19.12");
        // A blank field is stored as 0, so a caller that must tell blank from zero has to look at
        // the columns again, as the week test does.
        if (values) values[k] = v;
    }
}

bool isWhole(double v) { return v == double(long(v)); }

// epoch is the index of the epoch line and end is one past the last orbit line. Both formats come
// here: a RINEX 3.05 record starts at epoch, while checkRecord4 passes the line after its record
// line.
void checkEphemeris(RinexCheck& check, size_t epoch, size_t end, const EphemerisLayout& layout) {
    const std::string_view line = check.lines[epoch];
    const std::string id = column(line, 1, 3);
    if (!isValidSatellite(id) || id[0] != layout.system || line[3] != ' ') {
        addFault(check, int(epoch), "sat-id", "\"" + column(line, 1, 4) + "\" is not a satellite of system " + layout.system + " in range");
        return;
    }
    checkTimeTag(check, int(epoch), 5);
    // 80 columns are the satellite (3), a blank, the time tag (19) and three fields (57).
    if (line.size() != 80) addFault(check, int(epoch), "nav-length", "epoch line is not 80 columns (3D19.12 after the time tag)");
    else checkNumberFields(check, int(epoch), 24, 3, 3, nullptr);
    // The count leaves out the epoch line: epoch 10 and end 18 give 7 orbit lines. With a wrong
    // count the orbit numbers would no longer tell which field is which, so the check of this
    // record stops.
    if (int(end - epoch - 1) != layout.orbitLines) {
        addFault(check, int(epoch), "record-lines", id + " " + layout.type + " record of " + std::to_string(end - epoch - 1) +
                                                        " orbit lines, not " + std::to_string(layout.orbitLines));
        return;
    }
    for (size_t i = epoch + 1; i < end; ++i) {
        double values[4] = {};
        if (!isBlank(column(check.lines[i], 1, 4))) addFault(check, int(i), "nav-length", "orbit line does not start with 4 blanks");
        checkNumberFields(check, int(i), 5, 1, 4, values);
        const int orbit = int(i - epoch);
        const std::string_view orbitLine = check.lines[i];
        // For R the frequency number is the fourth field of the second orbit line, columns 62-80,
        // so the line must be full.
        if (layout.system == 'R' && orbit == 2) {
            if (orbitLine.size() < 80 || !isWhole(values[3]) || values[3] < -7 || values[3] > 13)
                addFault(check, int(i), "glonass-frequency", "frequency number is not a whole number -7..+13");
        }
        const bool legacy = !std::strcmp(layout.type, "") || !std::strcmp(layout.type, "LNAV") ||
                            !std::strcmp(layout.type, "INAV") || !std::strcmp(layout.type, "FNAV") || layout.type[0] == 'D';
        // In these message types the week is the third field of the fifth orbit line, columns
        // 43-61. The blank test is needed because a blank field is stored as 0, which is within
        // the range. R and S records have four and three orbit lines and do not reach orbit 5.
        if (legacy && layout.system != 'R' && layout.system != 'S' && orbit == 5 &&
            (orbitLine.size() < 62 || isBlank(column(orbitLine, 43, 19)) || !isWhole(values[2]) || values[2] < 0 || values[2] > 9999))
            addFault(check, int(i), "nav-week", "week is not a whole number 0..9999");
    }
}

// RINEX 4 "> EPH Xnn TYPE", "> STO X   TYPE", "> ION X   TYPE", "> EOP X   TYPE".
void checkRecord4(RinexCheck& check, size_t start, size_t end) {
    const std::string_view line = check.lines[start];
    const std::string kind = column(line, 3, 3);
    const std::string type = trimmed(column(line, 11, 4));
    const std::string id = column(line, 7, 3);
    // "> EPH C19 D1" has 12 columns and "> EPH G01 LNAV" has 14, the two limits. The length test
    // comes first so that the character indexes after it exist. Column 11 is tested because
    // trimmed would hide a type shifted to the right.
    const bool layout = line.size() >= 12 && line.size() <= 14 && line[1] == ' ' && line[5] == ' ' && line[9] == ' ' &&
                        type.size() >= 2 && column(line, 11, 1) != " ";
    if (!layout || (kind != "EPH" && kind != "STO" && kind != "ION" && kind != "EOP")) {
        addFault(check, int(start), "record-line", "not \"> EPH|STO|ION|EOP Xnn TYPE\" (A1,1X,A3,1X,A3,1X,A4)");
        return;
    }
    // M marks a mixed file, which may hold records of different systems. The fault does not end
    // the check of this record.
    if (check.system != 'M' && id[0] != check.system)
        addFault(check, int(start), "record-line", std::string("system ") + id[0] + " in a file of system " + check.system);
    if (kind == "EPH") {
        if (!isValidSatellite(id)) {
            addFault(check, int(start), "sat-id", "\"" + id + "\" is not a satellite in its system's range");
            return;
        }
        const EphemerisLayout* l = findLayout(id[0], type);
        if (!l) {
            addFault(check, int(start), "record-line", "unknown message type \"" + type + "\" of system " + id[0]);
            return;
        }
        // The length is tested first: if the record has no second line, start + 1 is the next
        // record or past the end of the file. The epoch line must repeat the satellite of the
        // record line.
        if (end == start + 1 || column(check.lines[start + 1], 1, 3) != id) {
            addFault(check, int(start), "record-line", "the epoch line does not follow with satellite " + id);
            return;
        }
        checkEphemeris(check, start + 1, end, *l);
        return;
    }
    int lo, hi;
    const std::string number = id.substr(1);
    // Unlike EPH, these records may name a system alone, with two blanks in place of the number,
    // as in "> STO G   LNAV".
    if (!satelliteRange(id[0], lo, hi) || !(number == "  " || isValidSatellite(id)))
        addFault(check, int(start), "sat-id", "\"" + id + "\" is not a system letter or satellite");
    // Lines after the record line: 2 for STO, 3 for EOP, and for ION 2 with type IFNV or 3 with
    // another type.
    const int expected = kind == "STO" ? 2 : kind == "EOP" ? 3 : type == "IFNV" ? 2 : 3;
    // This list is not tied to a system and differs from LAYOUTS: it has D1D2 and CNVX, but not D1
    // or D2 by themselves.
    static const char* const TYPES[] = {"LNAV", "CNAV", "CNV1", "CNV2", "CNV3", "CNVX", "FDMA", "IFNV", "INAV", "FNAV", "D1D2", "SBAS"};
    bool known = false;
    for (const char* t : TYPES) known = known || type == t;
    if (!known) addFault(check, int(start), "record-line", "unknown message type \"" + type + "\"");
    // Returning here matters because the code below reads start + 1 and start + 2, and the
    // smallest expected count is 2.
    if (int(end - start - 1) != expected) {
        addFault(check, int(start), "record-lines", kind + " record of " + std::to_string(end - start - 1) + " lines, not " +
                                                        std::to_string(expected));
        return;
    }
    if (!isBlank(column(check.lines[start + 1], 1, 4))) addFault(check, int(start) + 1, "time-tag", "columns 1-4 are not blank");
    checkTimeTag(check, int(start) + 1, 5);
    if (kind == "STO") {
        const std::string_view l2 = check.lines[start + 1];
        const std::string code = trimmed(column(l2, 25, 18));
        // Eight two-letter codes packed into one string; code p starts at offset 2 * p.
        static const char* const PAIRS = "GPGLGABDQZIRSBUT";
        bool pair = code.size() == 4;
        for (int h = 0; h < 2 && pair; ++h) {
            bool found = false;
            // Both halves of the offset code must be in the list: "GPUT" matches GP at p = 0 and
            // UT at p = 7. The size test above keeps the offset 2 * h within the code.
            for (int p = 0; p < 8; ++p) found = found || code.compare(size_t(2 * h), 2, PAIRS + 2 * p, 2) == 0;
            pair = found;
        }
        // The three 18-column texts fill columns 25-42, 44-61 and 63-80, with blanks at 24, 43 and
        // 62. A shorter line passes because column pads it.
        if (l2.size() > 80 || !pair || column(l2, 24, 1) != " " || column(l2, 43, 1) != " " || column(l2, 62, 1) != " ")
            addFault(check, int(start) + 1, "sto-line", "not the time tag, then 1X,A18 offset code, 1X,A18 SBAS ID, 1X,A18 UTC ID");
        if (!isBlank(column(check.lines[start + 2], 1, 4))) addFault(check, int(start) + 2, "nav-length", "not 4 blanks first");
        checkNumberFields(check, int(start) + 2, 5, 2, 4, nullptr);
    } else if (kind == "ION") {
        checkNumberFields(check, int(start) + 1, 24, 1, 3, nullptr);
        for (size_t i = start + 2; i < end; ++i) {
            if (!isBlank(column(check.lines[i], 1, 4))) addFault(check, int(i), "nav-length", "not 4 blanks first");
            // The last line of an ION record takes at most 2 fields, the ones before it up to 4.
            // For IFNV the line after the time tag line is already the last.
            checkNumberFields(check, int(i), 5, 1, i + 1 == end ? 2 : 4, nullptr);
        }
    }
}

void checkIonosphericCorr(RinexCheck& check, int index) {
    // A4,1X,4D12.4,1X,A1,1X,I2: label, four parameters, time mark (col 55), SV ID (cols 57-58)
    const std::string_view line = check.lines[size_t(index)];
    const std::string type = trimmed(column(line, 1, 4));
    static const char* const TYPES[] = {"GAL", "GPSA", "GPSB", "QZSA", "QZSB", "BDSA", "BDSB", "IRNA", "IRNB", "IRSA", "IRSB"};
    bool known = false;
    for (const char* t : TYPES) known = known || type == t;
    // Reading line[4] relies on checkNavigationFile, which passes on only header lines of 61 to 80
    // columns.
    if (!known || line[4] != ' ') addFault(check, index, "header-field", "IONOSPHERIC CORR type \"" + type + "\" unknown");
    for (int k = 0; k < 4; ++k) {
        const std::string field = column(line, 6 + 12 * k, 12);
        double v = 0;
        // GAL may leave the fourth parameter blank; the other types need all four, at columns 6,
        // 18, 30 and 42.
        if (!(k == 3 && type == "GAL" && isBlank(field)) && !parseExponent(field, 4, v))
            addFault(check, index, "header-field", "IONOSPHERIC CORR parameter " + std::to_string(k + 1) + " is not D12.4");
    }
    const char mark = column(line, 55, 1)[0];
    const std::string sv = column(line, 57, 2);
    long n = 0;
    const bool beidou = type[0] == 'B';
    // The order of the conditions matters: parseInteger fills n before the BeiDou part compares it
    // with 63. For the BDSA and BDSB types both the time mark and the SV ID are required, while
    // other types may leave them blank.
    if (column(line, 54, 1) != " " || column(line, 56, 1) != " " || !isBlank(column(line, 59, 2)) ||
        !(mark == ' ' || (mark >= 'A' && mark <= 'X')) || !(isBlank(sv) || (parseInteger(sv, n) && n >= 1 && n <= 99)) ||
        (beidou && (mark == ' ' || isBlank(sv) || n > 63)))
        addFault(check, index, "header-field", "IONOSPHERIC CORR time mark (column 55) or SV ID (columns 57-58)");
}

void checkTimeSystemCorr(RinexCheck& check, int index) {
    // A4,1X,D17.10,D16.9,1X,I6,1X,I4,1X,A5,1X,I2,1X
    const std::string_view line = check.lines[size_t(index)];
    // Not trimmed, so the code is four characters long and both compare offsets below exist even
    // when it is blank.
    const std::string code = column(line, 1, 4);
    static const char* const PAIRS = "GPGLGABDQZIRSBUT";
    bool pair = true;
    for (int h = 0; h < 2; ++h) {
        bool found = false;
        for (int p = 0; p < 8; ++p) found = found || code.compare(size_t(2 * h), 2, PAIRS + 2 * p, 2) == 0;
        pair = pair && found;
    }
    double a0 = 0, a1 = 0;
    long t = 0, w = 0, u = 0;
    const std::string utc = column(line, 58, 2);
    // The two coefficients fill columns 6-22 and 23-38 with no separator between them. 604800 is 7
    // * 86400, the seconds of a week, and is itself accepted. The two-column number at 58-59 may
    // be blank.
    if (!pair || line[4] != ' ' || !parseExponent(column(line, 6, 17), 10, a0) || !parseExponent(column(line, 23, 16), 9, a1) ||
        column(line, 39, 1) != " " || !parseInteger(column(line, 40, 6), t) || t < 0 || t > 604800 ||
        column(line, 46, 1) != " " || !parseInteger(column(line, 47, 4), w) || w < 0 || column(line, 51, 1) != " " ||
        column(line, 57, 1) != " " || column(line, 60, 1) != " " || !(isBlank(utc) || parseInteger(utc, u)))
        addFault(check, index, "header-field", "TIME SYSTEM CORR is not A4,1X,D17.10,D16.9,1X,I6,1X,I4,1X,A5,1X,I2");
}

}  // namespace

// Goes over the header twice, first for the labels and then for the content of the known ones, and
// after that cuts the rest into records, each passed on as a start index and an exclusive end.
void checkNavigationFile(RinexCheck& check) {
    const bool v4 = check.version >= 400;
    const size_t first = v4 ? checkHeaderLabels(check, NAV4_LABELS, int(std::size(NAV4_LABELS)))
                            : checkHeaderLabels(check, NAV3_LABELS, int(std::size(NAV3_LABELS)));
    bool leap = false;
    for (size_t i = 0; i < first && i < check.lines.size(); ++i) {
        const std::string_view line = check.lines[i];
        // checkHeaderLabels has already reported these lines, so they are passed over without a
        // second fault.
        if (line.size() < 61 || line.size() > 80) continue;
        const std::string label = trimmed(column(line, 61, 20));
        if (label == "RINEX VERSION / TYPE") {
            // Columns 10-20 must be blank and the file type text is padded to the 20 columns
            // 21-40. RINEX 4 also needs ": " right after the system letter in column 41.
            if (!isBlank(column(line, 10, 11)) || column(line, 21, 20) != "N: GNSS NAV DATA    " ||
                (v4 && column(line, 42, 2) != ": "))
                addFault(check, int(i), "header-field", "RINEX VERSION / TYPE is not F9.2,11X,\"N: GNSS NAV DATA\",4X,A1");
        } else if (label == "PGM / RUN BY / DATE") {
            checkRunByLine(check, int(i));
        } else if (label == "LEAP SECONDS") {
            leap = true;
            checkLeapSecondsLine(check, int(i));
        } else if (label == "IONOSPHERIC CORR") {
            checkIonosphericCorr(check, int(i));
        } else if (label == "TIME SYSTEM CORR") {
            checkTimeSystemCorr(check, int(i));
        }
    }
    // Reported on the last header line, the one at first - 1. The result of checkHeaderLabels is
    // at least 1 here, since a check has at least one line.
    if (v4 && !leap) addFault(check, int(first) - 1, "header-missing", "no \"LEAP SECONDS\" record (mandatory in RINEX 4)");
    size_t i = first;
    while (i < check.lines.size()) {
        const std::string_view line = check.lines[i];
        size_t end = i + 1;
        // A RINEX 4 record runs up to the next line that begins with ">". Empty lines count as
        // part of it, and so show up as a wrong number of lines.
        if (v4) {
            while (end < check.lines.size() && (check.lines[end].empty() || check.lines[end][0] != '>')) ++end;
            if (line.empty() || line[0] != '>') addFault(check, int(i), "record-line", "a record does not start with \">\"");
            else checkRecord4(check, i, end);
        } else {
            while (end < check.lines.size() && column(check.lines[end], 1, 1) == " ") ++end;
            // In RINEX 3.05 a line with a non-blank first column opens a record and the following
            // lines that begin with a blank belong to it. The system letter alone selects the
            // layout.
            const EphemerisLayout* l = findLayout(column(line, 1, 1)[0], "");
            if (!l) addFault(check, int(i), "sat-id", "\"" + column(line, 1, 3) + "\" does not start an ephemeris record");
            else if (check.system != 'M' && l->system != check.system)
                addFault(check, int(i), "sat-id", std::string("system ") + l->system + " in a file of system " + check.system);
            else checkEphemeris(check, i, end, *l);
        }
        // end is at least i + 1, so the loop advances even after a line that starts no valid
        // record.
        i = end;
    }
}
