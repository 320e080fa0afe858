// Observation files: the header records KESTRIN writes, column by column, the mandatory
// records, and every epoch record: the epoch line, the satellite count, the satellite lines
// with their F14.3 values and loss-of-lock and signal-strength columns.
#include <cstring>
#include <map>
#include <set>

#include "rinexcheck.h"

namespace {

// Checks an observation file in one forward pass and reports each departure through addFault,
// carrying on after a fault so that one run can show several. checkObservationFile drives it:
// checkHeaderLabels gives the index of the first data line, checkObsHeaderLine sends each header
// line to the check for its label, and the epoch loop then walks the data. The header checks fill
// one ObsHeader, and checkSatelliteLine later reads its type counts to know how long a line may
// be, so the header has to be processed first. Lists that run over continuation lines are compared
// with their declared count only when the next list starts or the header ends.
const char* const OBS_LABELS[] = {
    "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "COMMENT", "MARKER NAME", "MARKER NUMBER", "MARKER TYPE",
    "OBSERVER / AGENCY", "REC # / TYPE / VERS", "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
    "ANTENNA: DELTA X/Y/Z", "ANTENNA:PHASECENTER", "ANTENNA: B.SIGHT XYZ", "ANTENNA: ZERODIR AZI",
    "ANTENNA: ZERODIR XYZ", "CENTER OF MASS: XYZ", "DOI", "LICENSE OF USE", "STATION INFORMATION",
    "SYS / # / OBS TYPES", "SIGNAL STRENGTH UNIT", "INTERVAL", "TIME OF FIRST OBS", "TIME OF LAST OBS",
    "RCV CLOCK OFFS APPL", "SYS / DCBS APPLIED", "SYS / PCVS APPLIED", "SYS / SCALE FACTOR", "SYS / PHASE SHIFT",
    "GLONASS SLOT / FRQ #", "GLONASS COD/PHS/BIS", "LEAP SECONDS", "# OF SATELLITES", "PRN / # OF OBS",
    "END OF HEADER"};

// What the header declares, for the epoch records.
struct ObsHeader {
    // A key being present means the system was declared, even with a count of 0; the phase-shift,
    // mandatory-record and satellite checks rely on that.
    std::map<char, int> typeCount;   // system letter -> number of observation types
    std::map<char, int> listed;      // system letter -> codes listed so far
    // A blank means that no type list is open, so a continuation line is refused.
    char lastSystem = ' ';           // of the last "SYS / # / OBS TYPES" first line
    int typesFirst = -1;             // its line index
    // -1 means no count line has been met yet, which keeps that case apart from a declared count
    // of 0.
    int glonassDeclared = -1, glonassListed = 0, glonassFirst = -1;
    char phaseSystem = ' ';
    // These describe the latest first line only; each new one overwrites them after the previous
    // list has been compared.
    int phaseDeclared = 0, phaseListed = 0, phaseFirst = -1;
    std::set<std::string> seen;
};

// The length test comes first so the indexing stays in bounds. strchr also matches the terminating
// NUL of "CLDS", hence the separate test for '\0'. "L1C" passes, while "C0C" fails on its digit.
bool isObsCode(std::string_view code) {
    return code.size() == 3 && std::strchr("CLDS", code[0]) && code[0] != '\0' && code[1] >= '1' &&
           code[1] <= '9' && code[2] >= 'A' && code[2] <= 'Z';
}

// Expects count fields side by side from column 1 and nothing else before the label. A bad field
// does not stop the loop, so each one gets its own fault.
void checkFixedFields(RinexCheck& check, int index, int count, int width, int decimals, const char* what) {
    const std::string_view line = check.lines[size_t(index)];
    for (int f = 0; f < count; ++f) {
        double v = 0;
        if (!parseFixed(column(line, 1 + width * f, width), decimals, v))
            addFault(check, index, "header-field", std::string(what) + " field " + std::to_string(f + 1) +
                                                       " is not F" + std::to_string(width) + "." + std::to_string(decimals));
    }
    // With three F14.4 fields, the values fill columns 1-42 and the 18 columns 43-60 must be
    // blank.
    if (!isBlank(column(line, 1 + width * count, 60 - width * count)))
        addFault(check, index, "header-field", std::string(what) + ": columns after the values are not blank");
}

// Compares the open list's declared and listed totals, then marks it closed. It returns at once
// when no list is open, so callers can run it on every other label and again at the end of the
// header without reporting a list twice.
void closeObsTypes(RinexCheck& check, ObsHeader& h) {
    if (h.lastSystem == ' ') return;
    if (h.listed[h.lastSystem] != h.typeCount[h.lastSystem])
        addFault(check, h.typesFirst, "obs-types",
                 std::string("system ") + h.lastSystem + " declares " + std::to_string(h.typeCount[h.lastSystem]) +
                     " observation types but lists " + std::to_string(h.listed[h.lastSystem]));
    h.lastSystem = ' ';
}

void checkObsTypesLine(RinexCheck& check, int index, ObsHeader& h) {
    // A1,2X,I3,13(1X,A3); continuation lines: 6X,13(1X,A3)
    const std::string_view line = check.lines[size_t(index)];
    // Indexing is in bounds because the caller passes on only lines of at least 61 columns.
    const char system = line[0];
    if (system != ' ') {
        // The previous system must be closed before typesFirst and lastSystem are overwritten, or
        // its mismatch would be missed or put on the wrong line.
        closeObsTypes(check, h);
        int lo, hi;
        long n = 0;
        if (!satelliteRange(system, lo, hi)) {
            addFault(check, index, "obs-types", "unknown system letter in column 1");
            h.lastSystem = ' ';
            return;
        }
        // A repeated system is reported, yet the new line still replaces the earlier count and
        // restarts the listing.
        if (h.typeCount.count(system)) addFault(check, index, "obs-types", std::string("system ") + system + " declared twice");
        if (!isBlank(column(line, 2, 2)) || !parseInteger(column(line, 4, 3), n) || n < 1)
            addFault(check, index, "obs-types", "type count in columns 4-6 is not an I3 value of at least 1");
        // A negative count is stored as 0, so the line length that checkSatelliteLine derives from
        // it cannot fall below 3.
        h.typeCount[system] = int(n > 0 ? n : 0);
        h.listed[system] = 0;
        h.lastSystem = system;
        h.typesFirst = index;
    } else if (h.lastSystem == ' ' || !isBlank(column(line, 1, 6))) {
        addFault(check, index, "obs-types", "continuation line without a system line before it");
        return;
    }
    // Thirteen fields of four columns fill columns 7-58. A system with 14 types therefore has 13
    // codes on its first line and one on a continuation line.
    int codes = 0;
    for (int k = 0; k < 13; ++k) {
        const std::string field = column(line, 7 + 4 * k, 4);
        // The first blank field ends the list, and everything from there to column 60 must be
        // blank too. For k = 2 that is 46 columns starting at column 15.
        if (isBlank(field)) {
            if (!isBlank(column(line, 7 + 4 * k, 54 - 4 * k)))
                addFault(check, index, "obs-types", "gap between observation codes");
            break;
        }
        if (field[0] != ' ' || !isObsCode(field.substr(1)))
            addFault(check, index, "obs-types", "\"" + field + "\" is not a blank and an observation code");
        // A malformed code still counts as listed, so one mistyped code does not also cause a
        // count mismatch.
        ++codes;
    }
    // A line with all 13 codes does not reach the blank test in the loop, so the last two columns
    // are tested here.
    if (!isBlank(column(line, 59, 2))) addFault(check, index, "obs-types", "columns 59-60 are not blank");
    // Adds to the total instead of setting it, because continuation lines contribute to the same
    // system.
    h.listed[h.lastSystem] += codes;
}

void checkGlonassSlotLine(RinexCheck& check, int index, ObsHeader& h) {
    // I3,8(1X,A1,I2.2,1X,I2); continuation lines: 3X,8(...)
    const std::string_view line = check.lines[size_t(index)];
    const std::string countField = column(line, 1, 3);
    // A filled count field starts a new list; a blank one continues the current list.
    if (!isBlank(countField)) {
        long n = 0;
        if (!parseInteger(countField, n) || n < 0 || n > 27)
            addFault(check, index, "glonass-slot", "slot count in columns 1-3 is not I3 0..27");
        // The earlier list has to be compared before its counters are replaced below. The last
        // list is compared in checkObservationFile.
        if (h.glonassDeclared >= 0 && h.glonassListed != h.glonassDeclared)
            addFault(check, h.glonassFirst, "glonass-slot", "slot count differs from the slots listed");
        h.glonassDeclared = int(n);
        h.glonassListed = 0;
        h.glonassFirst = index;
    } else if (h.glonassDeclared < 0) {
        addFault(check, index, "glonass-slot", "continuation line without a count line");
        return;
    }
    // Eight entries of seven columns start at column 4, so 12 slots take one full line and four
    // entries on a continuation line.
    for (int k = 0; k < 8; ++k) {
        const std::string entry = column(line, 4 + 7 * k, 7);
        if (isBlank(entry)) {
            if (!isBlank(column(line, 4 + 7 * k, 57 - 7 * k))) addFault(check, index, "glonass-slot", "gap between slots");
            break;
        }
        long frequency = 0;
        // Within an entry, index 0 is the blank, 1-3 the satellite, 4 a blank and 5-6 the number:
        // " R05 -4" gives satellite R05 and frequency -4. The range is tested only once the layout
        // has parsed.
        if (entry[0] != ' ' || !isValidSatellite(entry.substr(1, 3)) || entry[1] != 'R' || entry[4] != ' ' ||
            !parseInteger(entry.substr(5, 2), frequency))
            addFault(check, index, "glonass-slot", "\"" + entry + "\" is not a blank, Rnn, a blank and an I2 number");
        else if (frequency < -7 || frequency > 13)
            addFault(check, index, "glonass-frequency", "frequency number " + std::to_string(frequency) + " outside -7..+13");
        // Faulty entries count as well, which keeps the declared and listed totals comparable.
        ++h.glonassListed;
    }
}

void checkPhaseShiftLine(RinexCheck& check, int index, ObsHeader& h) {
    // A1,1X,A3,1X,F8.5,2X,I2.2,10(1X,A3); continuation lines: 18X,10(1X,A3)
    const std::string_view line = check.lines[size_t(index)];
    // A letter in column 1 starts a new record, and the record before it is compared first, while
    // its counters are still intact.
    if (line[0] != ' ') {
        if (h.phaseFirst >= 0 && h.phaseListed != h.phaseDeclared)
            addFault(check, h.phaseFirst, "phase-shift", "satellite count differs from the satellites listed");
        double shift = 0;
        long n = 0;
        h.phaseSystem = line[0];
        // The system must already be in typeCount, so its type list has to come earlier in the
        // header. Index 16 is column 17, where a blank is refused because I2.2 is zero-padded:
        // "03" passes and " 3" does not. "G L2S -0.25000  03" is a first line that fits.
        if (!h.typeCount.count(h.phaseSystem) || line[1] != ' ' || !isObsCode(column(line, 3, 3)) ||
            column(line, 3, 1) != "L" || line[5] != ' ' || !parseFixed(column(line, 7, 8), 5, shift) ||
            !isBlank(column(line, 15, 2)) || !parseInteger(column(line, 17, 2), n) || line[16] == ' ')
            addFault(check, index, "phase-shift", "not A1,1X,A3,1X,F8.5,2X,I2.2 of a declared system and phase code");
        h.phaseDeclared = int(n);
        h.phaseListed = 0;
        h.phaseFirst = index;
    } else if (h.phaseFirst < 0 || !isBlank(column(line, 1, 18))) {
        addFault(check, index, "phase-shift", "continuation line without a first line");
        return;
    }
    // Ten entries of four columns fill columns 19-58, so more than ten satellites need a
    // continuation line.
    for (int k = 0; k < 10; ++k) {
        const std::string entry = column(line, 19 + 4 * k, 4);
        if (isBlank(entry)) {
            if (!isBlank(column(line, 19 + 4 * k, 42 - 4 * k))) addFault(check, index, "phase-shift", "gap between satellites");
            break;
        }
        // The letter is compared with the system of the first line, so a valid satellite of
        // another system is still a fault here.
        if (entry[0] != ' ' || entry[1] != h.phaseSystem || !isValidSatellite(entry.substr(1)))
            addFault(check, index, "sat-id", "\"" + entry.substr(1) + "\" is not a satellite of system " + h.phaseSystem);
        ++h.phaseListed;
    }
}

void checkTimeOfObs(RinexCheck& check, int index) {
    // 5I6,F13.7,5X,A3: the time system name ends in column 51
    const std::string_view line = check.lines[size_t(index)];
    long f[5];
    double second = 0;
    bool ok = true;
    // Parsing stops at the first bad field, which can leave later elements of f unset. The test
    // below reads them only when ok is still true.
    for (int i = 0; i < 5; ++i) ok = ok && parseInteger(column(line, 1 + 6 * i, 6), f[i]);
    ok = ok && parseFixed(column(line, 31, 13), 7, second);
    if (!ok || !isValidCalendar(f[0], f[1], f[2], f[3], f[4], second)) {
        addFault(check, index, "time-tag", "not 5I6,F13.7 of a valid date and time (years 1980-2099)");
        return;
    }
    // RINEX names GPS GLO GAL QZS BDT IRN; KESTRIN also names the receiver's UTC and
    // GLONASS scales in full, right-justified in the same columns
    const std::string zone = trimmed(column(line, 44, 8));
    static const char* const ZONES[] = {"GPS", "GLO", "GAL", "QZS", "BDT", "IRN", "UTC_USNO", "GLONASS", "UTC_SU"};
    bool known = false;
    for (const char* z : ZONES) known = known || zone == z;
    // Trimming loses the position, so the name is read again from where it must start to end in
    // column 51: column 49 for "GPS", 44 for "UTC_USNO". A known name placed further left fails
    // this comparison.
    if (!known || column(line, 52 - int(zone.size()), int(zone.size())) != zone || !isBlank(column(line, 52, 9)))
        addFault(check, index, "header-field", "time system \"" + zone + "\" not a known name ending in column 51");
}

// Labels without a branch here, such as MARKER NAME, are only noted as present.
void checkObsHeaderLine(RinexCheck& check, int index, ObsHeader& h) {
    const std::string_view line = check.lines[size_t(index)];
    const std::string label = trimmed(column(line, 61, 20));
    // Any other label ends an open type list, so a continuation line after it is reported as
    // having no system line.
    if (label != "SYS / # / OBS TYPES") closeObsTypes(check, h);
    // Noted before the contents are checked, so a malformed record is not reported as missing too.
    h.seen.insert(label);
    if (label == "RINEX VERSION / TYPE") {
        // Column 41 holds the system letter and is left out of the blank tests on both sides; the
        // version number is not examined here either.
        if (!isBlank(column(line, 10, 11)) || column(line, 21, 20) != "OBSERVATION DATA    " || !isBlank(column(line, 42, 19)))
            addFault(check, index, "header-field", "RINEX VERSION / TYPE is not F9.2,11X,\"OBSERVATION DATA\",4X,A1");
    } else if (label == "PGM / RUN BY / DATE") {
        checkRunByLine(check, index);
    } else if (label == "APPROX POSITION XYZ") {
        checkFixedFields(check, index, 3, 14, 4, label.c_str());
    } else if (label == "ANTENNA: DELTA H/E/N") {
        checkFixedFields(check, index, 3, 14, 4, label.c_str());
    } else if (label == "SYS / # / OBS TYPES") {
        checkObsTypesLine(check, index, h);
    } else if (label == "GLONASS SLOT / FRQ #") {
        checkGlonassSlotLine(check, index, h);
    } else if (label == "GLONASS COD/PHS/BIS") {
        // Four entries of 13 columns fill columns 1-52. Blank entries are skipped without ending
        // the loop, and a code with a blank bias is accepted.
        for (int k = 0; k < 4; ++k) {
            const std::string entry = column(line, 1 + 13 * k, 13);
            double bias = 0;
            if (isBlank(entry)) continue;
            const std::string code = entry.substr(1, 3);
            if (entry[0] != ' ' || !(code == "C1C" || code == "C1P" || code == "C2C" || code == "C2P") || entry[4] != ' ' ||
                !(isBlank(entry.substr(5)) || parseFixed(entry.substr(5), 3, bias)))
                addFault(check, index, "header-field", "GLONASS COD/PHS/BIS entry \"" + entry + "\" is not 1X,A3,1X,F8.3");
        }
        if (!isBlank(column(line, 53, 8))) addFault(check, index, "header-field", "GLONASS COD/PHS/BIS columns 53-60 not blank");
    } else if (label == "INTERVAL") {
        double interval = 0;
        if (!parseFixed(column(line, 1, 10), 3, interval) || interval <= 0 || !isBlank(column(line, 11, 50)))
            addFault(check, index, "header-field", "INTERVAL is not a positive F10.3");
    } else if (label == "TIME OF FIRST OBS" || label == "TIME OF LAST OBS") {
        checkTimeOfObs(check, index);
    } else if (label == "LEAP SECONDS") {
        checkLeapSecondsLine(check, index);
    } else if (label == "SYS / PHASE SHIFT") {
        checkPhaseShiftLine(check, index, h);
    } else if (label == "# OF SATELLITES") {
        long n = 0;
        if (!parseInteger(column(line, 1, 6), n) || n < 0 || !isBlank(column(line, 7, 54)))
            addFault(check, index, "header-field", "# OF SATELLITES is not I6");
    } else if (label == "RCV CLOCK OFFS APPL") {
        long n = 0;
        if (!parseInteger(column(line, 1, 6), n) || n < 0 || n > 1) addFault(check, index, "header-field", "not I6 0 or 1");
    }
}

// An absent record has no line of its own, so the fault goes on endIndex, the last header line.
void checkMandatoryObsRecords(RinexCheck& check, const ObsHeader& h, int endIndex) {
    std::vector<const char*> needed = {"PGM / RUN BY / DATE", "MARKER NAME", "OBSERVER / AGENCY", "REC # / TYPE / VERS",
                                       "ANT # / TYPE", "APPROX POSITION XYZ", "ANTENNA: DELTA H/E/N",
                                       "SYS / # / OBS TYPES", "TIME OF FIRST OBS"};
    // Only version 3.05 requires these records, and the two GLONASS ones only if system R declared
    // its types.
    if (check.version == 305) {
        needed.push_back("SYS / PHASE SHIFT");
        if (h.typeCount.count('R')) {
            needed.push_back("GLONASS SLOT / FRQ #");
            needed.push_back("GLONASS COD/PHS/BIS");
        }
    }
    for (const char* label : needed)
        if (!h.seen.count(label)) addFault(check, endIndex, "header-missing", std::string("no \"") + label + "\" record");
}

// One satellite line: Xnn, then 16 columns per declared type: F14.3, LLI (blank, 0-7),
// signal strength (blank, 0-9). Trailing blanks may be left out, never a column beyond the types.
void checkSatelliteLine(RinexCheck& check, int index, const ObsHeader& h, std::set<std::string>& epochSats) {
    const std::string_view line = check.lines[size_t(index)];
    const std::string id = column(line, 1, 3);
    // A digit in column 4 would make the number three digits long: "G101" must not pass as G10.
    if (!isValidSatellite(id) || (line.size() > 3 && line[3] >= '0' && line[3] <= '9')) {
        addFault(check, index, "sat-id", "\"" + column(line, 1, 4) + "\" is not a satellite in its system's range");
        return;
    }
    // insert reports false in second when the identifier is already in the set. The repeated line
    // is still checked further.
    if (!epochSats.insert(id).second) addFault(check, index, "sat-repeat", id + " twice in one epoch");
    const auto types = h.typeCount.find(id[0]);
    if (types == h.typeCount.end()) {
        addFault(check, index, "sys-obs-types", std::string("observations of system ") + id[0] +
                                                    " without its SYS / # / OBS TYPES record");
        return;
    }
    const int n = types->second;
    // Four declared types allow 3 + 16 * 4 = 67 columns. A longer line is given up here, since its
    // columns cannot be matched to types.
    if (int(line.size()) > 3 + 16 * n) {
        addFault(check, index, "obs-length", "line of " + std::to_string(line.size()) + " columns, beyond the " +
                                                  std::to_string(n) + " declared types (" + std::to_string(3 + 16 * n) + ")");
        return;
    }
    bool anyValue = false;
    // The loop also ends where the line ends, as trailing observations may be omitted. With four
    // types and a 17-column line, k = 0 starts at column 4 and is read, while k = 1 would start at
    // column 20 and stops the loop. Blank padding by column keeps indexes 14 and 15 valid for a
    // field cut short.
    for (int k = 0; k < n && 4 + 16 * k <= int(line.size()); ++k) {
        const std::string field = column(line, 4 + 16 * k, 16);
        const std::string value = field.substr(0, 14);
        double v = 0;
        const char lli = field[14], ssi = field[15];
        const bool hasValue = !isBlank(value);
        // The first bad field ends the line's check, so one shifted column does not produce a
        // fault for each field after it.
        if (hasValue && !parseFixed(value, 3, v)) {
            addFault(check, index, "obs-field", "observation " + std::to_string(k + 1) + " \"" + value + "\" is not F14.3");
            return;
        }
        // Both indicator columns must be blank when the value is blank.
        if ((lli != ' ' && (lli < '0' || lli > '7')) || (ssi != ' ' && (ssi < '0' || ssi > '9')) ||
            (!hasValue && (lli != ' ' || ssi != ' '))) {
            addFault(check, index, "obs-field", "observation " + std::to_string(k + 1) + " loss-of-lock or strength column");
            return;
        }
        anyValue = anyValue || hasValue;
    }
    // Catches a line that holds just an identifier or only blank observations.
    if (!anyValue) addFault(check, index, "obs-field", id + " line without any observation");
}

// "> yyyy mm dd hh mm ss.sssssss  f nnn      ccccccccccccccc": A1,1X,I4,4(1X,I2.2),F11.7,2X,I1,I3,6X,F15.12
bool checkEpochLine(RinexCheck& check, int index, int& flag, int& count) {
    const std::string_view line = check.lines[size_t(index)];
    long y = 0, mo = 0, d = 0, h = 0, mi = 0, f = 0, n = 0;
    double second = 0, clock = 0;
    const std::string text(line);
    // The length test must stay first, as it guards the indexing after it. Index i is column i +
    // 1. The non-blank tests at 7, 10, 13 and 16 enforce zero padding, so month "01" passes and "
    // 1" does not.
    const bool layout = text.size() >= 35 && text[1] == ' ' && text[6] == ' ' && text[9] == ' ' && text[12] == ' ' &&
                        text[15] == ' ' && text[7] != ' ' && text[10] != ' ' && text[13] != ' ' && text[16] != ' ' &&
                        text[2] != ' ' && parseInteger(column(line, 3, 4), y) && parseInteger(column(line, 8, 2), mo) &&
                        parseInteger(column(line, 11, 2), d) && parseInteger(column(line, 14, 2), h) &&
                        parseInteger(column(line, 17, 2), mi) && parseFixed(column(line, 19, 11), 7, second) &&
                        isBlank(column(line, 30, 2)) && parseInteger(column(line, 32, 1), f) &&
                        parseInteger(column(line, 33, 3), n) && n >= 0;
    if (!layout) {
        addFault(check, index, "epoch-line", "not \"> yyyy mm dd hh mm ss.sssssss  f nnn\" (A1,1X,I4,4(1X,I2.2),F11.7,2X,I1,I3)");
        return false;
    }
    if (!isValidCalendar(y, mo, d, h, mi, second))
        addFault(check, index, "time-tag", "epoch " + trimmed(column(line, 3, 27)) + " is not a valid time (years 1980-2099)");
    if (f > 6) addFault(check, index, "epoch-line", "epoch flag " + std::to_string(f) + " outside 0..6");
    // Anything beyond column 35 must be a complete clock field: 35 + 6 + 15 = 56 columns exactly,
    // so even one trailing blank is a fault.
    if (text.size() > 35 && (text.size() != 56 || !isBlank(column(line, 36, 6)) || !parseFixed(column(line, 42, 15), 12, clock)))
        addFault(check, index, "clock-offset", "receiver clock offset is not F15.12 in columns 42-56");
    flag = int(f);
    count = int(n);
    return true;
}

}  // namespace

void checkObservationFile(RinexCheck& check) {
    const size_t first = checkHeaderLabels(check, OBS_LABELS, int(std::size(OBS_LABELS)));
    ObsHeader h;
    // The checks called here index into the line and read the label from column 61, so lines of
    // other lengths are not passed on.
    for (size_t i = 0; i < first && i < check.lines.size(); ++i)
        if (check.lines[i].size() >= 61 && check.lines[i].size() <= 80) checkObsHeaderLine(check, int(i), h);
    // The last type list may have no later label to close it, for example when the header never
    // ends. The last GLONASS and phase-shift lists likewise have no successor to trigger their
    // comparison, so it is done below.
    closeObsTypes(check, h);
    if (h.glonassDeclared >= 0 && h.glonassListed != h.glonassDeclared)
        addFault(check, h.glonassFirst, "glonass-slot", "slot count differs from the slots listed");
    if (h.phaseFirst >= 0 && h.phaseListed != h.phaseDeclared)
        addFault(check, h.phaseFirst, "phase-shift", "satellite count differs from the satellites listed");
    checkMandatoryObsRecords(check, h, int(first) - 1);
    size_t i = first;
    while (i < check.lines.size()) {
        int flag = 0, count = 0;
        // Emptiness is tested first because an empty line has no first character.
        if (check.lines[i].empty() || check.lines[i][0] != '>') {
            addFault(check, int(i), "epoch-line", "data line where an epoch line belongs");
            ++i;
            continue;
        }
        const size_t epoch = i++;
        // Without a readable count the lines below cannot be judged, so they are skipped up to the
        // next '>' to avoid a run of follow-on faults.
        if (!checkEpochLine(check, int(epoch), flag, count)) {
            while (i < check.lines.size() && (check.lines[i].empty() || check.lines[i][0] != '>')) ++i;
            continue;
        }
        // A fresh set for each epoch, since a satellite may reappear in the next one.
        std::set<std::string> epochSats;
        int lines = 0;
        // Stops at the announced count or at the next '>', so an epoch that is short of lines does
        // not swallow its successor.
        for (; i < check.lines.size() && lines < count && (check.lines[i].empty() || check.lines[i][0] != '>'); ++i, ++lines) {
            if (flag >= 2 && flag <= 5) continue;   // event records carry header lines
            checkSatelliteLine(check, int(i), h, epochSats);
        }
        // Surplus lines are counted but not checked as satellites. With 3 announced and 5 present,
        // the loop above takes 3, this one adds 2, and the fault reports 5 lines.
        for (; i < check.lines.size() && (check.lines[i].empty() || check.lines[i][0] != '>'); ++i) ++lines;
        if (lines != count)
            addFault(check, int(epoch), "epoch-count", "epoch announces " + std::to_string(count) + " satellites, " +
                                                          std::to_string(lines) + " lines follow");
    }
}
