// RINEX observation output: the shared header-line writer, the observation header, the epoch
// records and the fixed-point number field of the observation values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "obs/signals.h"

// ---- Header lines ------------------------------------------------------------------------------

constexpr int HEADER_LABEL_COLUMN = 60;    // content in columns 1-60, the label from column 61
constexpr int MAX_HEADER_LINE = 1100;      // room for three widened reals (fixed notation of 1e308)

// One output line of N bytes at most (CR LF included), built at fixed columns in a stack
// buffer and written with one fwrite; content beyond its room is dropped. Observation and
// navigation headers and the navigation records build their lines with it.
template <std::size_t N>
struct RinexLine {
    char text[N];
    int length = 0;
};
// An observation or RINEX 3 header line: content at fixed columns, then its label, then CR LF.
using HeaderLine = RinexLine<MAX_HEADER_LINE>;

// Characters as they stand, as far as the room holds.
template <std::size_t N>
void putChars(RinexLine<N>& line, const char* chars, int count) {
    if (count > int(N) - 2 - line.length) count = int(N) - 2 - line.length;   // CR LF always fit
    if (count <= 0) return;
    std::memcpy(line.text + line.length, chars, size_t(count));
    line.length += count;
}
// `count` copies of `fill`.
template <std::size_t N>
void putFill(RinexLine<N>& line, char fill, int count) {
    if (count > int(N) - 2 - line.length) count = int(N) - 2 - line.length;
    if (count <= 0) return;
    std::memset(line.text + line.length, fill, size_t(count));
    line.length += count;
}
template <std::size_t N>
void putBlanks(RinexLine<N>& line, int count) { putFill(line, ' ', count); }
// Blanks up to (and including) column `column`; nothing when the line is already longer.
template <std::size_t N>
void padTo(RinexLine<N>& line, int column) { putFill(line, ' ', column - line.length); }
// Right-justified text (a longer one widens the field, never cut).
template <std::size_t N>
void putRightText(RinexLine<N>& line, std::string_view text, int width) {
    putFill(line, ' ', width - int(text.size()));
    putChars(line, text.data(), int(text.size()));
}
// Ends the line with CR LF, writes it with one fwrite and empties it for the next line.
template <std::size_t N>
void endLine(RinexLine<N>& line, std::FILE* out) {
    line.text[line.length++] = '\r';
    line.text[line.length++] = '\n';
    std::fwrite(line.text, 1, size_t(line.length), out);
    line.length = 0;
}

// Left-justified text cut to width and padded to it; control characters are dropped.
void putText(HeaderLine& line, std::string_view text, int width);
// Integer right-justified in width; zeroFill gives leading zeros instead of blanks.
void putInt(HeaderLine& line, long long value, int width, bool zeroFill = false);
// Real in fixed notation, right-justified in width; NaN and infinity are written as 0.
void putFixed(HeaderLine& line, double value, int width, int decimals);
// Pads to column 60 and adds the label.
void putLabel(HeaderLine& line, const char* label);

// "LEAP SECONDS": the current number of leap seconds (GPS - UTC) in columns 1-6. Returns true.
bool writeLeapSecondsLine(std::FILE* out, int leapSeconds);
// "COMMENT" lines, one per text, each cut to 60 columns (the run's "-hc" texts).
void writeCommentLines(std::FILE* out, const std::string* comments, int count);
// "END OF HEADER": 60 blanks and the label.
void writeEndOfHeaderLine(std::FILE* out);

// ---- Epoch time ----------------------------------------------------------------------------------

// An epoch time for printing: the second rounded to whole milliseconds, a rounding to 60 s
// carried into the minute, hour, day, month and year.
struct EpochStamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int millisecond = 0;       // 0 to 59999: the second times 1000
    int timeScale = 0;         // 0 GPS, 1 UTC_USNO, 2 GLONASS, 3 UTC_SU (others print as GPS)
};

EpochStamp epochStamp(const EpochDate& date);
// "GPS", "UTC_USNO", "GLONASS" or "UTC_SU"; "GPS" for an unknown index.
const char* timeSystemName(int timeScale);


// ---- Observation number fields ---------------------------------------------------------------------

constexpr int OBS_DECIMALS = 3;
constexpr int MAX_FIXED_CHARS = 330;       // fixed notation of the largest double with 3 decimals

// Writes value in fixed notation with 3 decimals, right-justified in width columns (wider when
// the number needs it), exactly as printf's "%*.3f" rounds, but a value that rounds to zero
// from below is written "0.000": no negative zero, which Compact RINEX cannot carry either.
// Returns the end of the field. `out` must have room for max(width, MAX_FIXED_CHARS) characters.
char* putObsFixed(char* out, double value, int width);
// True when the value, rounded to `decimals`, fits `width` columns of fixed notation (a finite
// value: F14.3 observations, the F15.12 receiver clock offset).
bool fitsFixedField(double value, int width, int decimals);
constexpr int CLOCK_OFFSET_WIDTH = 15, CLOCK_OFFSET_DECIMALS = 12;   // epoch line, F15.12 in columns 42-56
// An observation field of the epoch records: the value as putObsFixed writes it when
// fitsFixedField(value, width, 3) holds (fits = true), else width blanks (fits = false), in
// one rounding. width is at most MAX_FIXED_CHARS.
char* putObsFieldOrBlank(char* out, double value, int width, bool& fits);
// One signal's values in a satellite line of the epoch records.
struct SignalValues {
    double pseudorange, carrierPhase, doppler, snr;   // m, cycles, Hz, dB-Hz
    int ssi;                                          // signal-strength indicator, written when 0-9
};
constexpr int SIGNAL_BLOCK_COLUMNS = 64;
constexpr int SIGNAL_BLOCK_LLI = 30;        // offset of the phase's loss-of-lock indicator in the block
// One signal's 64 columns: pseudorange F14.3, 2 blanks, carrier phase F14.3, its LLI (blank)
// and SSI (blank when the phase is), Doppler F14.3, 3 blanks, signal strength F13.3, 2 blanks,
// each value as putObsFieldOrBlank writes it. Adds the values written blank to blanked; returns
// true when the phase was written. `out` must have room for SIGNAL_BLOCK_COLUMNS + 2 characters.
// The epoch records write a line's blocks with putSignalBlocks, the same code fed from the slot.
bool putSignalBlock(char* out, const SignalValues& values, int& blanked);
// The same through std::to_chars alone: the reference for the fast routine.
char* putObsFixedReference(char* out, double value, int width);
// Index of the first character to write of a fixed-notation text: 1 for a negative zero
// ("-0.000", "-0.000000000000"), whose sign is dropped, else 0.
int unsignedZeroStart(const char* chars, int count);

// ---- Observation header ------------------------------------------------------------------------------

struct CodeInventory;
struct ObsState;
struct LockState;

// The UTC date and time of the run ("PGM / RUN BY / DATE" of every file).
struct RunDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Widths of the station fields of the observation header (columns).
constexpr int COMMENT_WIDTH = 60;
constexpr int MARKER_NAME_WIDTH = 60;
constexpr int HEADER_FIELD_WIDTH = 20;      // marker number and type, observer, receiver and antenna fields
constexpr int AGENCY_WIDTH = 40;
constexpr int IGS_MODEL_WIDTH = 16;         // antenna type: model columns 21-36, radome 37-40
constexpr int IGS_RADOME_WIDTH = 4;
constexpr double MAX_POSITION_M = 1e8;      // "APPROX POSITION XYZ": F14.4 holds every coordinate below this

// The antenna of the station.
struct AntennaSetup {
    std::string number;               // "ANT # / TYPE", columns 1-20
    std::string type;                 // columns 21-40, already laid out to fit them
    double deltaH = 0, deltaE = 0, deltaN = 0;   // m, "ANTENNA: DELTA H/E/N"
};

// What the observation header reads, nothing more. The station texts are the values written:
// an option's value where one was given, else the log's.
struct ObsHeaderInput {
    const RunChoice& choice;          // format, systems written
    const RunDate& runDate;
    AntennaSetup antenna;
    const ObsState& obs;              // code inventory, phase shifts, satellite total
    const GlonassSlotTable& glonassSlots;
    const EpochDate& firstEpoch;      // the epoch being written first
    const EpochDate& lastEpoch;       // the last epoch of the log (pass 1)
    int leapSeconds = 0;              // GPS - UTC, s
    float interval = 0;               // s; 0: no "INTERVAL" line
    const std::string* comments = nullptr;   // "COMMENT" lines after "PGM / RUN BY / DATE"
    int commentCount = 0;
    std::string markerName = {};
    std::string markerNumber = {};    // empty: no "MARKER NUMBER" line
    std::string markerType = {};      // empty: no "MARKER TYPE" line
    std::string observer = {}, agency = {};
    std::string receiverNumber = {}, receiverType = {}, receiverVersion = {};
    double approxPosition[3] = {0, 0, 0};    // m, ECEF X, Y, Z
};

// Writes the whole observation header, up to "END OF HEADER"; returns the number of values
// replaced because they do not fit their fields (position and antenna values written as 0, an
// interval beyond F10.3 left out).
int writeObsHeader(std::FILE* out, const ObsHeaderInput& in);

// A code that the file lists: not empty and not only blanks, tabs, CR or LF.
bool isListedCode(const char* code);
// The observation codes "SYS / # / OBS TYPES" lists for a system, in position order (BeiDou
// extra phase positions left out); returns their number.
int listedCodes(const CodeInventory& inventory, int system, const char* codes[60]);
// Systems written to the file: enabled (SBAS: its own flag) with at least one observation type.
bool systemWritten(const RunChoice& choice, const CodeInventory& inventory, int system);
// "SYS / PHASE SHIFT" (RINEX 3.05): per written system and signal group with a phase code.
void writePhaseShifts(std::FILE* out, const RunChoice& choice, const ObsState& obs);
// The two-digit number a satellite is written with (QZSS PRN - 192, SBAS PRN - 100), or 0
// when the stored number (GLONASS: slot number) is outside the system's valid range. The ranges
// of RINEX identifiers: G01-G32, R01-R27 (slots), E01-E36, J01-J10 (PRN 193-202), C01-C63,
// I01-I14, S20-S58 (PRN 120-158). Inline: the epoch records ask it for every slot of every epoch.
inline int writtenSatNumber(int system, int stored) {
    const auto within = [stored](int lowest, int highest) { return stored >= lowest && stored <= highest; };
    switch (system) {
    case SYS_GPS: return within(1, 32) ? stored : 0;
    case SYS_GLONASS: return within(1, 27) ? stored : 0;
    case SYS_GALILEO: return within(1, 36) ? stored : 0;
    case SYS_QZSS: return within(193, 202) ? stored - 192 : 0;
    case SYS_BEIDOU: return within(1, 63) ? stored : 0;
    case SYS_NAVIC: return within(1, 14) ? stored : 0;
    case SYS_SBAS: return within(120, 158) ? stored - 100 : 0;
    default: return 0;
    }
}

// ---- Epoch records ----------------------------------------------------------------------------------

// Text gathered in memory (the epoch records; the log pieces of a threaded pass): grown when
// more room is needed, reused from one batch to the next, sent on by the caller.
struct TextSink {
    std::unique_ptr<char[]> bytes;    // left uninitialised: only the text written into it is touched
    size_t capacity = 0;
    size_t size = 0;                  // characters of text
};
// Room for n more characters at the end of the text (the caller then advances size).
char* textRoom(TextSink& sink, size_t n);

// The loss-of-lock indicator columns of a written satellite line with phases: where its first
// block starts in the text, the blocks whose phase was written and is not zero, and the phase
// each belongs to. One record per line rather than per phase: most epochs have no loss to
// mark and never read them. The record leaves the columns blank; markLostLocks sets them.
struct LliLine {
    size_t offset = 0;                        // of the line's first block
    uint32_t phases = 0;                      // bit b: block b has its indicator column
    uint8_t system = 0, id = 0;               // system index, PRN or GLONASS slot
    uint8_t signal[MAX_CODE_SETS] = {};       // the slot signal of each block
};
// The indicator column of block b of a line.
inline size_t lliColumn(const LliLine& line, int b) {
    return line.offset + size_t(b) * SIGNAL_BLOCK_COLUMNS + SIGNAL_BLOCK_LLI;
}

// The LLI lines of the records of a run of epochs, in text order (the list is reused from batch
// to batch).
struct LliList {
    std::unique_ptr<LliLine[]> line;
    size_t capacity = 0;
    size_t size = 0;
};
// Room for n more lines at the end of the list (the caller then advances size).
LliLine* lliRoom(LliList& list, size_t n);

// One 64-column block of a satellite line: the slot signal whose values it carries and the
// satellites that get them (the others a blank block).
struct ObsBlock {
    int signal = 0;
    PrnFilter satellites = PRN_ALL;
};

// The blocks of one written system: its code sets in place order whose pseudorange code is
// listed (the GLONASS places of the CDMA signals only in runs that take them).
constexpr int BLOCK_IDENTITIES = 256;   // satellite identities (PRN or GLONASS slot) with their blocks listed
struct SystemBlocks {
    ObsBlock block[MAX_CODE_SETS];
    int count = 0;
    uint8_t signal[MAX_CODE_SETS] = {};   // block[b].signal, as the LLI lines take them
    uint32_t offered[BLOCK_IDENTITIES] = {};   // per satellite identity: the blocks whose signal it gets
};
static_assert(MAX_CODE_SETS <= 32, "block masks are 32-bit words");

struct ObsSlot;
// A satellite line's blocks from its slot, block b as putSignalBlock writes the values of its
// signal when bit b of reported is set, else 64 blanks; writes one byte past the last block.
// Returns the mask of the blocks whose phase was written and is not zero: those whose
// loss-of-lock indicator can be set.
uint32_t putSignalBlocks(char* out, const ObsSlot& slot, const SystemBlocks& blocks, uint32_t reported, int& blanked);

// What every epoch record of a file writes: its systems in file order and their blocks. It
// depends only on the run's choice and the file's codes, so a pass makes it once per file.
struct EpochRecordPlan {
    int system[INVENTORY_SYSTEMS] = {};
    SystemBlocks blocks[INVENTORY_SYSTEMS];
    int systems = 0;
};
EpochRecordPlan epochRecordPlan(const CodeInventory& inventory, const RunChoice& choice);

// Writes the epoch line and one line per satellite with a reportable signal; returns the
// number of satellites written (the count of the epoch line). epochFlag is the RINEX epoch flag.
// Values that do not fit their F14.3 (F13.3) field are written blank and added to *blankedValues.
// Every written phase's LLI column is blank and listed in lliFields.
int writeEpochRecord(TextSink& out, const ObsState& obs, const EpochRecordPlan& plan, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues, LliList& lliFields);
// The same with the plan made from obs.inventory for this record alone.
int writeEpochRecord(TextSink& out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues, LliList& lliFields);
// LLI bit 0 of the indicator columns of the listed lines of text, from the lock state of their epoch.
void markLostLocks(char* text, const LliLine* lines, size_t count, const LockState& lock);
// The same record straight to a file, its indicators from obs.lock.
int writeEpochRecord(std::FILE* out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues = nullptr);

// ---- Compact RINEX 3.0 ------------------------------------------------------------------------------
// The observation file's RINEX text, line by line as it is written, becomes Compact RINEX
// ("Hatanaka") lines: header copied, epoch text differenced against the previous epoch, every
// observation as an integer in 0.001 units differenced to order 3 along its arc, flags
// differenced per satellite.

constexpr int CRX_ORDER = 3;                         // differencing order of every arc
constexpr const char* CRX_SYSTEM_LETTERS = "GRECJIS";
constexpr int CRX_SYSTEMS = 7;
constexpr int CRX_NUMBERS = 100;                     // satellite numbers 00-99 of a system
constexpr int CRX_SATELLITES = CRX_SYSTEMS * CRX_NUMBERS;
constexpr int CRX_MAX_TYPES = 64;                    // observation types of one system
constexpr int CRX_MAX_DIGITS = 18;                   // digits of a value in 0.001 units (int64 differences)
constexpr int CRX_MAX_LINE = 16384;                  // characters of one RINEX line
constexpr int CRX_EPOCH_COLUMNS = 41;                // epoch line columns kept in the epoch text
constexpr int CRX_MAX_EPOCH_TEXT = CRX_EPOCH_COLUMNS + 3 * CRX_SATELLITES;
constexpr int CRX_MAX_SAT_OUTPUT = CRX_MAX_TYPES * (CRX_MAX_DIGITS + 5) + 2 * CRX_MAX_TYPES + 2;
constexpr int CRX_MAX_EPOCH_OUTPUT = CRX_SATELLITES * CRX_MAX_SAT_OUTPUT;
constexpr int CRX_DRAIN_MARK = 1 << 16;              // output held before the caller drains it
constexpr int CRX_MAX_OUTPUT = CRX_DRAIN_MARK + 2 * CRX_MAX_EPOCH_TEXT + CRX_MAX_EPOCH_OUTPUT + 2 * CRX_MAX_LINE;

// One arc of integer values: term[k] holds the k-th difference at the latest value.
struct CrxArc {
    int64_t term[CRX_ORDER + 1];
    int count = 0;                                   // values in the arc, 0 = no arc
};

struct CrxSatellite {
    CrxArc arc[CRX_MAX_TYPES];
    char flags[2 * CRX_MAX_TYPES];                   // LLI and SSI per type, as last written
    uint32_t epoch = 0;                              // number of the last epoch listing it, 0 = never
};

// The whole encoder state of one file; created once per file (a few MB), nothing per epoch.
struct CrxEncoder {
    CrxSatellite satellite[CRX_SATELLITES];          // by system letter index * 100 + number
    int typeCount[CRX_SYSTEMS] = {};                 // from "SYS / # / OBS TYPES"
    char firstLines[2 * (HEADER_LABEL_COLUMN + 22)];   // "CRINEX VERS / TYPE", "CRINEX PROG / DATE"
    int firstLinesLength = 0;                        // 0 once written
    bool headerDone = false;
    uint32_t epochNumber = 2;                        // of the epoch being encoded
    char reference[CRX_MAX_EPOCH_TEXT];              // previous epoch text, "&" after a reset
    int referenceLength = 0;
    char text[CRX_MAX_EPOCH_TEXT];                   // epoch text being built
    int textLength = 0;
    bool hasClock = false;
    int64_t clock = 0;                               // 1e-12 s
    CrxArc clockArc;
    int satellitesLeft = 0;                          // satellite lines still due in this epoch
    int eventLinesLeft = 0;                          // lines of an event record still to copy
    char satelliteLines[CRX_MAX_EPOCH_OUTPUT];       // encoded lines of the epoch so far
    int satelliteLinesLength = 0;
    char partial[CRX_MAX_LINE];                      // a line split between two feeds
    int partialLength = 0;
    char out[CRX_MAX_OUTPUT];                        // finished CRINEX text, drained by the caller
    int outLength = 0;
    const char* fault = nullptr;                     // set once the text cannot be encoded
};

// Clears the state and prepares the two CRINEX header lines (program up to 40 characters,
// date as "DD-Mon-YY HH:MM"), written before the first RINEX line: no text, no CRINEX lines.
void startCrxEncoder(CrxEncoder& encoder, std::string_view program, std::string_view date);
// Takes RINEX text, split anywhere; returns the bytes used. It stops early once out holds
// CRX_DRAIN_MARK bytes or a fault is set: the caller drains out (outLength = 0) and feeds the rest.
size_t feedCrxText(CrxEncoder& encoder, const char* data, size_t size);
// Encodes a last line without line end and an epoch whose satellite lines are missing.
void finishCrxEncoder(CrxEncoder& encoder);
// The RINEX value field text (blank, or F14.3, also widened) as an integer in 0.001 units;
// false for a blank field and for text without a representable value (nan, more digits).
bool crxFieldValue(const char* field, int length, int64_t& value);
