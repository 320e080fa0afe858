// RINEX navigation output: the number field and line writers, the record writers of every
// system, the RINEX 3 header blocks, the RINEX 4 header with its STO and ION records, and
// the navigation files of both versions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "log/log.h"
#include "nav/nav.h"
#include "rinex_obs/rinex_obs.h"   // RunDate, HEADER_LABEL_COLUMN, the leap-second, comment and end lines

// ---- Lines and number fields ------------------------------------------------------------------

constexpr int NAV_FIELD_WIDTH = 19;        // D19.12 with "e": one navigation number
constexpr int NAV_FIELD_DECIMALS = 12;
constexpr int ORBIT_INDENT = 4;            // blanks before the fields of an orbit line
constexpr int MAX_NAV_LINE = 160;          // 80 columns and CR LF, with room for widened fields

// A navigation record or header line (RinexLine, rinex_obs/rinex_obs.h: putChars, putBlanks,
// padTo, putRightText, endLine).
using NavLine = RinexLine<MAX_NAV_LINE>;

void putText(NavLine& line, const char* text);                    // as it stands
void putTextLeft(NavLine& line, const char* text, int width);     // left-justified, never cut
void putInt(NavLine& line, long long value, int width, char fill = ' ');  // right-justified
// Scientific notation with `decimals` digits, lowercase "e", a two-digit exponent,
// right-justified in `width`; single-precision values are widened by the caller's argument
// conversion; NaN, infinity and magnitudes below 1e-99 are written as 0, magnitudes from 1e100
// (no two-digit exponent) as `width` blanks.
void putScientific(NavLine& line, double value, int width, int decimals);
void putFixed(NavLine& line, double value, int width, int decimals);
// The navigation number field D19.12: putScientific with 12 decimals in 19 columns.
void writeNavNumber(NavLine& line, double value);
// A header line: content padded to column 60, then the label from column 61.
void endHeaderLine(NavLine& line, const char* label, std::FILE* out);

// The 23-column time tag of a record epoch line: letter, 2-digit satellite, year, month, day,
// hour, minute, second (whole parts of the epoch's values).
void putEpochTag(NavLine& line, char letter, int sat, const EpochDate& epoch);
// The 23-column epoch of the RINEX 4 STO and ION records: 4 blanks, then the same date fields.
void putEpochFields(NavLine& line, const EpochDate& epoch);

// First line of every navigation record: time tag and three number fields.
void writeEpochLine(std::FILE* out, char letter, int sat, const EpochDate& epoch, double f1, double f2,
                    double f3);
// One field of an orbit line: a number, or 19 blanks for a spare field or a quantity the log
// does not carry (never written as 0).
struct NavField {
    double value = 0;
    bool blank = false;
    constexpr NavField(double v) : value(v) {}   // implicit: a plain number is a written field
    static constexpr NavField none() {
        NavField f(0.0);
        f.blank = true;
        return f;
    }
};
inline constexpr NavField BLANK_FIELD = NavField::none();

// Four blanks, then the fields given; the line ends after its last field.
void writeOrbitLine(std::FILE* out, std::initializer_list<NavField> fields);
// An orbit line whose four fields are written blank: 80 blanks.
void writeBlankOrbitLine(std::FILE* out);
// RINEX 4 record line "> EPH G01 LNAV": letter, 2-digit satellite, a blank and the type.
void writeRecordLine(std::FILE* out, char letter, int sat, const char* navType);

// An integer record field written as the navigation formats carry it: through single precision.
inline double throughFloat(long long value) { return static_cast<double>(static_cast<float>(value)); }

// Orbit lines 2-4 of every Keplerian record (GPS, QZSS, Galileo, BeiDou, NavIC): cuc e cus
// sqrtA; the reference time (toe, or top for CNAV), cic omega0 cis; i0 crc omega omegaDot.
template <typename Keplerian>
void writeKeplerianOrbitLines(std::FILE* out, const Keplerian& r, double referenceTime) {
    writeOrbitLine(out, {r.cuc, r.e, r.cus, r.sqrtA});
    writeOrbitLine(out, {referenceTime, r.cic, r.omega0, r.cis});
    writeOrbitLine(out, {r.i0, r.crc, r.omega, r.omegaDot});
}

// The transmission time of week nearest to `reference`: tow moved by one week when it lies
// more than half a week away.
double alignTow(uint32_t tow, double reference);

// "PGM / RUN BY / DATE": program, agency and the UTC date and time of the run.
void writeRunByLine(std::FILE* out, const RunDate& runDate);

// ---- Navigation records ------------------------------------------------------------------------
// Each writer walks its table in slot order (as the preparation left it), skips empty slots
// (satellite 0) and records of a type the file's RINEX version cannot carry.

void writeGpsRecords(std::FILE* out, const EphemerisTable<GpsEphemeris>& gps, const RinexFormat& format);
// QZSS: J = PRN - 192; RINEX 3 carries the LNAV records only.
void writeQzssRecords(std::FILE* out, const EphemerisTable<GpsEphemeris>& qzss, const RinexFormat& format = RinexFormat{});
void writeGlonassRecords(std::FILE* out, const EphemerisTable<GlonassEphemeris>& glonass, const RinexFormat& format);
// SBAS: S = PRN - 100; the same lines in both versions, RINEX 4 after the record line.
void writeSbasRecords(std::FILE* out, const EphemerisTable<SbasEphemeris>& sbas, const RinexFormat& format = RinexFormat{});
void writeGalileoRecords(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo, const RinexFormat& format);
void writeBeidouRecords(std::FILE* out, const EphemerisTable<BeidouEphemeris>& beidou, const RinexFormat& format);
void writeNavicRecords(std::FILE* out, const EphemerisTable<NavicEphemeris>& navic, const RinexFormat& format);

// ---- Headers and parameter records -------------------------------------------------------------

// What a navigation file reads: the stores and parameters, the run's systems and format, the
// run date.
struct NavFileInput {
    const NavState& nav;
    const RunChoice& choice;
    const RunDate& runDate;
    const std::string* comments = nullptr;   // "COMMENT" lines after "PGM / RUN BY / DATE"
    int commentCount = 0;
};

// RINEX 3 header blocks of one system's file (GPS, NavIC, GLONASS, Galileo, BeiDou, QZSS or
// SBAS); a GLONASS file has no "LEAP SECONDS" line.
void writeNav3FirstLines(std::FILE* out, SystemIndex system, const NavFileInput& in);
void writeNav3IonoCorr(std::FILE* out, SystemIndex system, const NavState& nav);   // none for GLONASS
void writeNav3TimeCorr(std::FILE* out, SystemIndex system, const NavParams& params);

// True once an "NU" was stored (a date or a value).
inline bool glonassTimeStored(const GlonassTimeRecord& t) {
    return t.received.year != 0 || t.offsetA != 0.0 || t.offsetB != 0.0f;
}
// Full GPS week of an SBAS UTC set: the week as sent (modulo 256) placed nearest the date the
// set was received; as sent without a date.
int sbasUtcWeek(const UtcRecord& r);

// RINEX 4 header of a mixed (SYS_MIXED) or single-system file, up to "LEAP SECONDS".
void writeNav4Header(std::FILE* out, int systemIndex, const NavFileInput& in);
// RINEX 4 "STO" records of one system (GLONASS: "GLUT" and "GLGP", only once an "NU" with a
// date was stored); line 1 starts with the transmission time, blank for a set received before
// any receiver date.
void writeStoRecords(std::FILE* out, SystemIndex system, const NavParams& params);
// RINEX 4 "ION" records of one system (none for GLONASS and SBAS; Galileo only when its table
// holds a record). Records without a date are never written.
void writeIonRecords(std::FILE* out, SystemIndex system, const NavState& nav);

// ---- Header blocks and parameter records of the systems ---------------------------------------------

// RINEX 3 "IONOSPHERIC CORR": GPS, NavIC, QZSS Klobuchar sets from record 0 up to the first with
// alpha0 = 0; BeiDou sets with their reception hour letter and satellite; Galileo one line of
// the effective ionisation coefficients of the first record.
void writeKlobucharCorr(std::FILE* out, const IonoTable& table, const char* alphaType, const char* betaType);
void writeBeidouIonoCorr(std::FILE* out, const IonoTable& table);
void writeGalileoIonoCorr(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo);
// RINEX 3 "TIME SYSTEM CORR": UTC lines from record 0 up to the first record whose a0 is 0
// (endsOnA0AndA1: a0 and a1 both 0); SBAS with its full week; Galileo to GPS after all "GAUT"
// lines, up to the first record whose a0g is 0; GLONASS "GLUT" and "GLGP" once an "NU" was stored.
void writeUtcCorr(std::FILE* out, const UtcTable& table, const char* type, bool endsOnA0AndA1);
void writeSbasUtcCorr(std::FILE* out, const UtcTable& table);
void writeGalileoGpsCorr(std::FILE* out, const UtcTable& table);
void writeGlonassTimeCorr(std::FILE* out, const GlonassTimeRecord& t);

// What a system's UTC "STO" records hold besides the table.
struct UtcStoSource {
    char letter;
    const char* type;
    const char* code;
    const char* utcId;
    int weekOffset;      // BDT week 0 is GPS week 1356
    int scaleMinusGps;   // s, the system time against GPS time (BDT: -14)
};
// RINEX 4 "STO": every stored UTC record of a system, dated by its reference week and time (the
// transmission time counts from that week in the system's time); SBAS minus UTC of every
// stored SBAS set (the 8-bit week placed next to the reception date); GLONASS offsets of the
// last "NU", dated by the day it was received, none without a date.
void writeUtcStoRecords(std::FILE* out, const UtcTable& table, const UtcStoSource& s);
void writeSbasStoRecords(std::FILE* out, const UtcTable& table);
void writeGlonassStoRecords(std::FILE* out, const GlonassTimeRecord& t, int leapSeconds);
// RINEX 4 "ION": GPS, QZSS, NavIC sets from record 0 up to the first with alpha0 = 0 (a set
// stored before the receiver date was known is left out); BeiDou sets of a valid satellite;
// Galileo NeQuick coefficients of the first record, none while the table is empty.
void writeKlobucharIonRecords(std::FILE* out, const IonoTable& table, char letter);
void writeBeidouIonRecords(std::FILE* out, const IonoTable& table);
void writeGalileoIonRecord(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo);

// ---- Systems and files -------------------------------------------------------------------------

// One navigation system as both file layouts see it.
struct NavSystemDescription {
    SystemIndex system;
    const char* rinex3Letter;         // last letter of its RINEX 3 short name
    const char* rinex4Suffix;         // end of its RINEX 4 single-system name
    void (*prepare)(EphemerisStore& store);
    void (*writeRecords)(std::FILE* out, const EphemerisStore& store, const RinexFormat& format);
    char letter;                      // RINEX system letter
    const char* rinex3Type;           // RINEX 3 "RINEX VERSION / TYPE" system ("G: GPS")
    const char* rinex4Name;           // RINEX 4 "RINEX VERSION / TYPE" system ("GPS")
    void (*writeRinex3Iono)(std::FILE* out, const NavState& nav);          // nullptr: no such lines
    void (*writeRinex3TimeCorr)(std::FILE* out, const NavParams& params);
    void (*writeSto)(std::FILE* out, const NavParams& params);            // RINEX 4 "STO" records
    void (*writeIon)(std::FILE* out, const NavState& nav);                // RINEX 4 "ION" records
};

// The description of a system (GPS .. SBAS).
const NavSystemDescription& navSystemDescription(SystemIndex system);
// The same, nullptr for a system without one (SYS_MIXED, GLONASS CDMA).
const NavSystemDescription* findNavSystemDescription(int system);

constexpr int MAX_NAV_FILES = 7;
constexpr const char* RINEX4_MIXED_SUFFIX = "_MN.rnx";

// One navigation file of a run: its system (SYS_MIXED for the mixed file) and the end of its
// name (RINEX 3: the letter after the two-digit year; RINEX 4: "_MN.rnx", "_GN.rnx", ...).
struct NavFile {
    SystemIndex system = SYS_MIXED;
    const char* nameEnd = "";
};
struct NavFileList {
    NavFile files[MAX_NAV_FILES];
    int count = 0;
};

// The log gave the system an ephemeris or a parameter set: only then does it get a file of
// its own (the RINEX 4 mixed file is always written).
bool hasNavigationContent(SystemIndex system, const NavState& nav);
// The navigation files of a run in writing order: RINEX 3 one per enabled system with
// navigation content (G I R E C J S, named N I G L C Q H); RINEX 4 the mixed file, or with
// combined false one per enabled system with navigation content.
NavFileList navigationFiles(const RunChoice& choice, bool combined, const NavState& nav);
// Orders every store that the run's navigation files carry, before any of them is written.
void prepareNavigation(EphemerisStore& store, const RunChoice& choice);
// One complete navigation file of the run's format: RINEX 3 header blocks, "END OF HEADER" and
// the system's records; or the RINEX 4 header and, per system (the mixed file: every enabled
// system in the order G R E J C I S), its records, then its STO and ION records.
void writeNavFile(std::FILE* out, SystemIndex fileSystem, const NavFileInput& in);
