// RINEX observation output: the shared header-line writer, the observation header, the epoch
// records and the fixed-point number field of the observation values.
#pragma once

#include <cstdint>
#include <cstdio>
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
// Days of the month for a calendar month 1-12; 0 for any other month.
int daysInMonth(int year, int month);
// "GPS", "UTC_USNO", "GLONASS" or "UTC_SU"; "GPS" for an unknown index.
const char* timeSystemName(int timeScale);

// Moves the current epoch date forward by interval seconds (single precision), carrying
// seconds into minutes, hours, days, months and years (leap years included).
void advanceEpochDate(EpochDate& date, float interval);

// ---- Observation number fields ---------------------------------------------------------------------

constexpr int OBS_DECIMALS = 3;
constexpr int MAX_FIXED_CHARS = 330;       // fixed notation of the largest double with 3 decimals

// Writes value in fixed notation with 3 decimals, right-justified in width columns (wider when
// the number needs it), exactly as printf's "%*.3f" rounds; returns the end of the field.
// `out` must have room for max(width, MAX_FIXED_CHARS) characters.
char* putObsFixed(char* out, double value, int width);
// True when the value, rounded to `decimals`, fits `width` columns of fixed notation (a finite
// value: F14.3 observations, the F15.12 receiver clock offset).
bool fitsFixedField(double value, int width, int decimals);
constexpr int CLOCK_OFFSET_WIDTH = 15, CLOCK_OFFSET_DECIMALS = 12;   // epoch line, F15.12 in columns 42-56
// The same through std::to_chars alone: the reference for the fast routine.
char* putObsFixedReference(char* out, double value, int width);

// ---- Observation header ------------------------------------------------------------------------------

struct Conversion;
struct CodeInventory;
struct ObsState;
struct RunSettings;

// The header blocks in their order of writing; each is written once.
enum ObsHeaderBlock {
    HB_FIRST_LINES, HB_OBS_TYPES, HB_GLONASS_SLOTS, HB_GLONASS_BIASES, HB_INTERVAL, HB_FIRST_OBS,
    HB_LAST_OBS, HB_LEAP_SECONDS, HB_PHASE_SHIFTS, HB_SATELLITE_COUNT, HB_END_OF_HEADER,
    OBS_HEADER_BLOCKS
};

// Written-flags of the observation header blocks.
struct ObsHeaderState {
    bool written[OBS_HEADER_BLOCKS] = {};
    int replacedValues = 0;   // position and antenna values written as 0 (no number or beyond
                              // F14.4), an interval beyond F10.3 left out
};

// Writes every header block not yet written; interval in seconds (0: no "INTERVAL" line).
void writeObsHeader(std::FILE* out, ObsHeaderState& state, const Conversion& c, float interval);
// True once "END OF HEADER" of the observation file is written.
bool isHeaderComplete(const ObsHeaderState& state);

// A code that the file lists: not empty and not only blanks, tabs, CR or LF.
bool isListedCode(const char* code);
// The observation codes "SYS / # / OBS TYPES" lists for a system, in position order (BeiDou
// extra phase positions left out); returns their number.
int listedCodes(const CodeInventory& inventory, int system, const char* codes[60]);
// Systems written to the file: enabled (SBAS: its own flag) with at least one observation type.
bool systemWritten(const RunSettings& settings, const CodeInventory& inventory, int system);
// "SYS / PHASE SHIFT" (RINEX 3.05): per written system and signal group with a phase code.
void writePhaseShifts(std::FILE* out, const RunSettings& settings, const ObsState& obs);
// The two-digit number a satellite is written with (QZSS PRN - 192, SBAS PRN - 100), or 0
// when the stored number (GLONASS: slot number) is outside the system's valid range.
int writtenSatNumber(int system, int stored);

// ---- Epoch records ----------------------------------------------------------------------------------

// Writes the epoch line and one line per satellite with a reportable signal; returns the
// number of satellites written (the count of the epoch line). epochFlag is the RINEX epoch flag.
int writeEpochRecord(std::FILE* out, const ObsState& obs, const RunSettings& settings, const EpochDate& current,
                     double clockOffset, int epochFlag);
