// rinexcheck: a strict line-by-line check of RINEX 3.05, 4.00 and 4.01 observation and
// navigation files, as KESTRIN writes them. Each fault names its line, a short rule name
// and what is wrong; a clean file gives no fault. A test tool: it is not on the converter's
// path and favours plain code over speed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RinexFault {
    int line = 0;       // 1-based line number; 0 for the file as a whole
    std::string rule;   // short rule name, e.g. "epoch-line", "sat-id", "nav-number"
    std::string text;   // what is wrong
};

// Checks a whole file held in memory; the file kind (observation or navigation) and the
// version come from its first line.
std::vector<RinexFault> checkRinexText(std::string_view text);
// Reads and checks a file; a file that cannot be read gives one "file" fault.
std::vector<RinexFault> checkRinexFile(const std::string& path);
// "FILE:LINE: rule: text", the CLI's output line.
std::string formatRinexFault(const std::string& file, const RinexFault& fault);

// ---- Shared by the observation and navigation checks --------------------------------------

// One file under check: its lines (CR LF removed) and the faults found so far.
struct RinexCheck {
    std::vector<std::string_view> lines;
    std::vector<RinexFault> faults;
    int version = 0;        // 305, 400 or 401
    char fileType = ' ';    // 'O' observation, 'N' navigation
    char system = ' ';      // column 41 of the first line: G R E J C I S or M
};

void addFault(RinexCheck& check, int lineIndex, const char* rule, const std::string& text);
// Columns [first, first + width) of a line, 1-based, blank-padded past its end.
std::string column(std::string_view line, int first, int width);
bool isBlank(std::string_view text);
std::string trimmed(std::string_view text);
// Strict right-justified integer of the field ("   12", "  -7"); false for blank or junk.
bool parseInteger(std::string_view field, long& value);
// Strict right-justified fixed-point number with exactly `decimals` decimals.
bool parseFixed(std::string_view field, int decimals, double& value);
// Strict right-justified exponent form: [-]d.<decimals digits>[eED][+-]dd, in the field.
bool parseExponent(std::string_view field, int decimals, double& value);
// A valid Gregorian calendar date and time of day, year within 1980..2099.
bool isValidCalendar(long year, long month, long day, long hour, long minute, double second);
// The satellite number range of a system letter (G01-G32, R01-R27, E01-E36, J01-J10,
// C01-C63, I01-I14, S20-S58); false for an unknown letter.
bool satelliteRange(char system, int& lowest, int& highest);
// A satellite identifier "Xnn" of a known system with its number in range.
bool isValidSatellite(std::string_view id);

// The header lines before "END OF HEADER"; returns the index of the first data line, or
// lines.size() when the header never ends (a fault then).
size_t checkHeaderLabels(RinexCheck& check, const char* const* labels, int labelCount);
void checkRunByLine(RinexCheck& check, int index);
void checkLeapSecondsLine(RinexCheck& check, int index);

void checkObservationFile(RinexCheck& check);
void checkNavigationFile(RinexCheck& check);
