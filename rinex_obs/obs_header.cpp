// The RINEX observation header: its blocks in their fixed order, each line at fixed columns
// with its label from column 61.
#include <cmath>
#include <utility>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

// A line starts with 6 columns of system letter and count, and each code takes 4: 6 + 13 * 4 = 58
// columns. A fourteenth code would reach 62 and run into the label at column 61.
constexpr int CODES_PER_LINE = 13;
// After the 3-column count each entry takes 7 columns: 3 + 8 * 7 = 59. A ninth would pass column
// 60.
constexpr int GLONASS_ENTRIES_PER_LINE = 8;
constexpr int MAX_GLONASS_SLOT = 27;          // R01-R27
constexpr int MIN_GLONASS_FREQUENCY = -7, MAX_GLONASS_FREQUENCY = 13;   // FDMA channel numbers k

// "M" for a mixed file, also when no system has observation types.
char fileSystemLetter(const RunChoice& choice, const CodeInventory& inventory) {
    // Zero means that no written system was found yet. The first one leaves its letter here, and a
    // second one settles the answer as mixed, so the loop can stop.
    char letter = 0;
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        if (!systemWritten(choice, inventory, s)) continue;
        if (letter != 0) return 'M';
        letter = SYSTEM_LETTERS[s];
    }
    return letter != 0 ? letter : 'M';
}

// A line of one left-justified text field; nothing when the text is empty.
void writeOptionalText(std::FILE* out, const std::string& text, int width, const char* label) {
    if (text.empty()) return;
    HeaderLine line;
    putText(line, text, width);
    putLabel(line, label);
    endLine(line, out);
}

// A position or antenna value in F14.4, or 0 when it is no number or does not fit (counted).
void putMetres(HeaderLine& line, double value, int& replaced) {
    const bool fits = std::isfinite(value) && std::fabs(value) < MAX_POSITION_M;
    // The counter is the caller's and runs on across lines. It ends up in the result of
    // writeObsHeader.
    if (!fits) ++replaced;
    putFixed(line, fits ? value : 0.0, 14, 4);
}

// One line object serves all these lines, so each must be closed with endLine before the first
// field of the next is put.
void writeFirstLines(std::FILE* out, const ObsHeaderInput& in, int& replaced) {
    HeaderLine line;
    // 9 + 11 columns, then 16 + 4, put the system letter in column 41.
    putRightText(line, in.choice.format.versionText, 9);
    putBlanks(line, 11);
    putText(line, "OBSERVATION DATA", 16);
    putBlanks(line, 4);
    const char letter = fileSystemLetter(in.choice, in.obs.inventory);
    putText(line, std::string_view(&letter, 1), 1);
    putLabel(line, "RINEX VERSION / TYPE");
    endLine(line, out);

    // The date block fills 4 + 2 + 2 + 1 + 2 + 2 + 2 + 1 + 4 = 20 columns, as in "20240305 070809
    // UTC ". Zero fill keeps a one-digit month or hour from leaving a gap inside it.
    const RunDate& d = in.runDate;
    putText(line, std::string("KESTRIN ") + PROGRAM_VERSION, 20);
    putText(line, "MORVA GNSS", 20);
    putInt(line, d.year, 4, true);
    putInt(line, d.month, 2, true);
    putInt(line, d.day, 2, true);
    putBlanks(line, 1);
    putInt(line, d.hour, 2, true);
    putInt(line, d.minute, 2, true);
    putInt(line, d.second, 2, true);
    putBlanks(line, 1);
    putText(line, "UTC", 4);
    putLabel(line, "PGM / RUN BY / DATE");
    endLine(line, out);

    writeCommentLines(out, in.comments, in.commentCount);

    putText(line, in.observer, HEADER_FIELD_WIDTH);
    putText(line, in.agency, AGENCY_WIDTH);
    putLabel(line, "OBSERVER / AGENCY");
    endLine(line, out);

    // The marker name line is written even when the name is empty, unlike the number and type
    // lines below it.
    putText(line, in.markerName, MARKER_NAME_WIDTH);
    putLabel(line, "MARKER NAME");
    endLine(line, out);
    writeOptionalText(out, in.markerNumber, HEADER_FIELD_WIDTH, "MARKER NUMBER");
    writeOptionalText(out, in.markerType, HEADER_FIELD_WIDTH, "MARKER TYPE");

    putText(line, in.receiverNumber, HEADER_FIELD_WIDTH);
    putText(line, in.receiverType, HEADER_FIELD_WIDTH);
    putText(line, in.receiverVersion, HEADER_FIELD_WIDTH);
    putLabel(line, "REC # / TYPE / VERS");
    endLine(line, out);

    // A coordinate that is no number or does not fit its field is unknown: written as 0.
    for (double xyz : in.approxPosition) putMetres(line, xyz, replaced);
    putLabel(line, "APPROX POSITION XYZ");
    endLine(line, out);

    putText(line, in.antenna.number, HEADER_FIELD_WIDTH);
    putText(line, in.antenna.type, HEADER_FIELD_WIDTH);
    putLabel(line, "ANT # / TYPE");
    endLine(line, out);

    putMetres(line, in.antenna.deltaH, replaced);
    putMetres(line, in.antenna.deltaE, replaced);
    putMetres(line, in.antenna.deltaN, replaced);
    putLabel(line, "ANTENNA: DELTA H/E/N");
    endLine(line, out);
}

// Every listed code of every written system, 13 a line, continuation lines as needed (the
// count field always matches the codes that follow it).
void writeObsTypes(std::FILE* out, const RunChoice& choice, const CodeInventory& inventory) {
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        if (!systemWritten(choice, inventory, s)) continue;
        const char* codes[CODE_POSITIONS];
        // At least one code is certain here, since systemWritten has just counted them by the same
        // rule.
        const int n = listedCodes(inventory, s, codes);
        HeaderLine line;
        putText(line, std::string_view(&SYSTEM_LETTERS[s], 1), 3);
        putInt(line, n, 3);
        for (int i = 0; i < n; ++i) {
            // The break comes before a code, not after one: 13 codes stay on one line, 14 give a
            // second line with one code, and 26 fill two lines with no empty third.
            if (i > 0 && i % CODES_PER_LINE == 0) {
                putLabel(line, "SYS / # / OBS TYPES");
                endLine(line, out);
                // Blanks in place of the letter and count keep the continued codes in the same
                // columns as those above.
                putBlanks(line, 6);
            }
            putRightText(line, codes[i], 4);
        }
        putLabel(line, "SYS / # / OBS TYPES");
        endLine(line, out);
    }
}

// Slot and frequency numbers sorted by slot, up to 8 a line. Entries whose slot number is not
// R01-R27 or whose frequency number is outside -7..+13 are neither counted nor listed.
void writeGlonassSlots(std::FILE* out, const GlonassSlotTable& table) {
    // The table is const, so the sorting is done on a copy.
    GlonassSlotEntry sorted[MAX_GLONASS_SLOT_ENTRIES];
    for (int i = 0; i < MAX_GLONASS_SLOT_ENTRIES; ++i) sorted[i] = table.entries[i];
    for (int pass = 0; pass < MAX_GLONASS_SLOT_ENTRIES; ++pass)
        for (int i = 0; i + 1 < MAX_GLONASS_SLOT_ENTRIES; ++i)
            if (sorted[i].slotNumber != 0 && sorted[i + 1].slotNumber != 0 &&
                sorted[i].slotNumber > sorted[i + 1].slotNumber)
                std::swap(sorted[i], sorted[i + 1]);
    // Pointers into the sorted copy. They are gathered before anything is printed because the
    // count comes first on the line; with none listed, the line holds a count of 0 and the label.
    const GlonassSlotEntry* listed[MAX_GLONASS_SLOT_ENTRIES];
    int count = 0;
    for (const GlonassSlotEntry& e : sorted)
        if (e.slotNumber >= 1 && e.slotNumber <= MAX_GLONASS_SLOT && e.frequencyNumber >= MIN_GLONASS_FREQUENCY &&
            e.frequencyNumber <= MAX_GLONASS_FREQUENCY)
            listed[count++] = &e;

    HeaderLine line;
    putInt(line, count, 3);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && i % GLONASS_ENTRIES_PER_LINE == 0) {
            putLabel(line, "GLONASS SLOT / FRQ #");
            endLine(line, out);
            putBlanks(line, 3);
        }
        // Slot 4 on channel -7 gives " R04 -7".
        putText(line, " R", 2);
        putInt(line, listed[i]->slotNumber, 2, true);
        putInt(line, listed[i]->frequencyNumber, 3);
    }
    putLabel(line, "GLONASS SLOT / FRQ #");
    endLine(line, out);
}

// Each listed code takes 13 columns with a bias of 0.000, as in " C1C    0.000". With no such code
// listed, the line carries the label alone.
void writeGlonassBiases(std::FILE* out, const CodeInventory& inventory) {
    HeaderLine line;
    const SystemCodeSets& sets = CODE_SETS.system[SYS_GLONASS];
    for (int i = 0; i < sets.count; ++i) {   // C1C, C1P, C2P, C2C
        if (!sets.set[i].glonassBias) continue;
        const char* code = inventory.codes[SYS_GLONASS][sets.set[i].place];
        if (!isListedCode(code)) continue;
        putRightText(line, code, 4);
        putFixed(line, 0.0, 9, 3);
    }
    putLabel(line, "GLONASS COD/PHS/BIS");
    endLine(line, out);
}

// An interval beyond F10.3 (epochs days apart) is no observation interval either: left out, counted.
void writeInterval(std::FILE* out, float interval, int& replaced) {
    // Written as !(interval > 0) so that a NaN is caught too; interval <= 0 would let it through.
    // These cases are not counted in replaced.
    if (!(interval > 0) || !std::isfinite(interval)) return;   // no interval known: line left out
    // 1000000 s, about 11.6 days, would print as "1000000.000", 11 characters for 10 columns.
    if (!fitsFixedField(double(interval), 10, 3)) {
        ++replaced;
        return;
    }
    HeaderLine line;
    putFixed(line, double(interval), 10, 3);
    putLabel(line, "INTERVAL");
    endLine(line, out);
}

// The time goes through the same rounding as the epoch lines, so both show one epoch alike:
// 23:59:59.9996 becomes 60000 ms and is written as 00:00:00.0000000 of the next day.
void writeTimeOfObs(std::FILE* out, const EpochDate& date, const char* label) {
    const EpochStamp s = epochStamp(date);
    HeaderLine line;
    putInt(line, s.year, 6);
    putInt(line, s.month, 6);
    putInt(line, s.day, 6);
    putInt(line, s.hour, 6);
    putInt(line, s.minute, 6);
    // The millisecond field counts from the start of the minute, 0 to 59999, so it holds the whole
    // seconds as well: 30500 prints as 30.5000000.
    putFixed(line, s.millisecond / 1000.0, 13, 7);
    putRightText(line, timeSystemName(s.timeScale), 8);
    putLabel(line, label);
    endLine(line, out);
}

void writeSatelliteCount(std::FILE* out, int satelliteTotal) {
    HeaderLine line;
    putInt(line, satelliteTotal, 6);
    putLabel(line, "# OF SATELLITES");
    endLine(line, out);
}

}  // namespace

// A code counts as listed once it has one character other than blank, tab, CR or LF; its form is
// not checked. The scan stops at CODE_TEXT, so a text filling its whole array needs no terminator.
bool isListedCode(const char* code) {
    for (int i = 0; i < CODE_TEXT && code[i] != 0; ++i)
        if (code[i] != ' ' && code[i] != '\t' && code[i] != '\r' && code[i] != '\n') return true;
    return false;
}

// The codes come out in position order as pointers into the inventory, which must outlive their
// use. Extra places are passed over even when they hold a code, so they appear neither in the
// header's list nor in its count.
int listedCodes(const CodeInventory& inventory, int system, const char* codes[CODE_POSITIONS]) {
    int n = 0;
    for (int p = 0; p < CODE_POSITIONS; ++p) {
        if (EXTRA_PLACES.extra[system][p]) continue;
        if (isListedCode(inventory.codes[system][p])) codes[n++] = inventory.codes[system][p];
    }
    return n;
}

// The header and epochRecordPlan both ask this function, which keeps the systems announced in the
// header equal to those planned for the epoch records. A change here affects both.
bool systemWritten(const RunChoice& choice, const CodeInventory& inventory, int system) {
    const bool enabled = systemEnabledFor(choice, system);
    if (!enabled) return false;
    const char* codes[CODE_POSITIONS];
    return listedCodes(inventory, system, codes) > 0;
}

// Returns how many values could not be printed as given: coordinates and antenna offsets written
// as 0, plus an interval left out for its size.
int writeObsHeader(std::FILE* out, const ObsHeaderInput& in) {
    // The two GLONASS blocks depend on this switch alone, so they are written even when no GLONASS
    // code is listed.
    const bool glonass = in.choice.systemEnabled[SYS_GLONASS];
    int replaced = 0;
    writeFirstLines(out, in, replaced);
    writeObsTypes(out, in.choice, in.obs.inventory);
    if (glonass) writeGlonassSlots(out, in.glonassSlots);
    if (glonass) writeGlonassBiases(out, in.obs.inventory);
    writeInterval(out, in.interval, replaced);
    writeTimeOfObs(out, in.firstEpoch, "TIME OF FIRST OBS");
    writeTimeOfObs(out, in.lastEpoch, "TIME OF LAST OBS");
    writeLeapSecondsLine(out, in.leapSeconds);
    // This one format flag governs both the phase shift lines and the satellite count.
    if (in.choice.format.obsPhaseShifts) {
        writePhaseShifts(out, in.choice, in.obs);
        writeSatelliteCount(out, in.obs.satelliteTotal);
    }
    // Has to stay last, as a RINEX reader takes whatever follows this line as epoch records.
    writeEndOfHeaderLine(out);
    return replaced;
}
