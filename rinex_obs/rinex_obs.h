// RINEX observation output: the shared header-line writer, the observation header, the epoch
// records and the fixed-point number field of the observation values.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "log/log.h"

// ---- Header lines ------------------------------------------------------------------------------

constexpr int HEADER_LABEL_COLUMN = 60;    // content in columns 1-60, the label from column 61
constexpr int MAX_HEADER_LINE = 1100;      // room for three widened reals (fixed notation of 1e308)

// One header line being built: content at fixed columns, then its label, then CR LF.
struct HeaderLine {
    char text[MAX_HEADER_LINE];
    int length = 0;
};

// Left-justified text cut to width and padded to it; control characters are dropped.
void putText(HeaderLine& line, std::string_view text, int width);
// Right-justified text (a longer one widens the field).
void putRightText(HeaderLine& line, std::string_view text, int width);
// Integer right-justified in width; zeroFill gives leading zeros instead of blanks.
void putInt(HeaderLine& line, long long value, int width, bool zeroFill = false);
// Real in fixed notation, right-justified in width; NaN and infinity are written as 0.
void putFixed(HeaderLine& line, double value, int width, int decimals);
void putBlanks(HeaderLine& line, int count);
// Blanks up to (and including) column `column`; nothing when the line is already longer.
void padTo(HeaderLine& line, int column);
// Pads to column 60 and adds the label.
void putLabel(HeaderLine& line, const char* label);
// Ends the line with CR LF and writes it with one fwrite.
void endLine(HeaderLine& line, std::FILE* out);

// "LEAP SECONDS": the current number of leap seconds (GPS - UTC) in columns 1-6. Returns true.
bool writeLeapSecondsLine(std::FILE* out, int leapSeconds);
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
// the number needs it), exactly as printf's "%*.3f" rounds; returns the end of the field.
// `out` must have room for max(width, MAX_FIXED_CHARS) characters.
char* putObsFixed(char* out, double value, int width);
// The same through std::to_chars alone: the reference for the fast routine.
char* putObsFixedReference(char* out, double value, int width);

// ---- Observation header ------------------------------------------------------------------------------

struct CodeInventory;
struct ObsState;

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

// Writes the whole observation header, up to "END OF HEADER".
void writeObsHeader(std::FILE* out, const ObsHeaderInput& in);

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
// when the stored number (GLONASS: slot number) is outside the system's valid range.
int writtenSatNumber(int system, int stored);

// ---- Epoch records ----------------------------------------------------------------------------------

// Writes the epoch line and one line per satellite with a reportable signal; returns the
// number of satellites written (the count of the epoch line). epochFlag is the RINEX epoch flag.
int writeEpochRecord(std::FILE* out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag);
