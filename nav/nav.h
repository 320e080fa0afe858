// Navigation data: time-system and ionospheric parameters, the broadcast ephemeris store of
// every system, the week and calendar routines and the output ordering of the stored records.
#pragma once

#include <cstdint>

#include "log/log.h"

// ---- Capacities and constants ----------------------------------------------------------------

constexpr int MAX_UTC_RECORDS = 100;          // per system; a full table takes no further set
constexpr int NAVIC_UTC_WRAP = 98;            // NavIC UTC count above this starts again at 0
constexpr int MAX_IONO_RECORDS = 1000;        // per system (the stores use at most 499 / 99)
constexpr int IONO_WRAP = 498;                // GPS, QZSS, NavIC: count above this starts at 0
constexpr int BEIDOU_IONO_WRAP = 98;          // BeiDou: count above this starts at 0
constexpr int MAX_EPHEMERIDES = 10000;        // per system; a full table takes no further record
constexpr int NAV_TYPE_CHARS = 5;             // "LNAV", "CNV2", "INAV", "D1" ... and a NUL
constexpr int GLONASS_EXTENSION_BYTES = 15;   // kept tail of the long "NE" message

constexpr double NAV_PI = 3.141592653589793;  // semicircles to radians
constexpr int WEEK_SECONDS = 604800;          // s
constexpr int HALF_WEEK_SECONDS = 302400;     // s
constexpr int DAY_SECONDS = 86400;            // s
constexpr int GPS_WEEK_ROLLOVER = 1024;       // weeks of the 10-bit broadcast week
constexpr int GPS_WEEK_SHIFT = 2048;          // weeks added to a 10-bit week without a date
constexpr int BDT_TO_GPS_WEEKS = 1356;        // BDT week 0 is GPS week 1356
constexpr int BDT_MINUS_GPS_SECONDS = -14;    // BDT runs 14 s behind GPS time
constexpr int GPS_EPOCH_DAYS = 3657;          // days from 1970-01-01 to 1980-01-06
constexpr int GLONASS_UTC_OFFSET = 10800;     // s, Moscow time is UTC + 3 h

// Data-source bits of a Galileo record (RINEX): I/NAV E1-B, E5b-I with E1 clock; F/NAV E5a-I.
constexpr int32_t GALILEO_SOURCES_INAV = 517;   // bits 0, 2 and 9
constexpr int32_t GALILEO_SOURCES_FNAV = 258;   // bits 1 and 8

// ---- Time-system parameters ----------------------------------------------------------------------

// One broadcast set of system-time-to-UTC parameters (GPS, QZSS, BeiDou, NavIC, Galileo, SBAS).
struct UtcRecord {
    double a0 = 0;            // s, constant term of system time minus UTC
    float a1 = 0;             // s/s, first-order term
    uint32_t tot = 0;         // s of week, reference time
    int16_t week = 0;         // reference week: wnt + 2048 (GPS, QZSS, NavIC, Galileo), else as sent
    int8_t dtls = 0;          // s, current leap seconds
    uint8_t dn = 0;           // day of the future leap-second event
    uint16_t wnlsf = 0;       // week of the future leap-second event
    int8_t dtlsf = 0;         // s, leap seconds after that event
    EpochDate received;       // receiver epoch when the set was stored
    float a0g = 0;            // Galileo: s, constant term of Galileo minus GPS time
    float a1g = 0;            // Galileo: s/s, first-order term
    uint32_t t0g = 0;         // Galileo: s of week, reference time of the GGTO
    int16_t wn0g = 0;         // Galileo: reference week of the GGTO + 2048
    // SBAS only, kept as the message type 12 fields, never written:
    uint8_t utcStandard = 0;  // UTC standard identifier
    uint32_t sbasTow = 0;     // s, GPS time of week
    uint16_t sbasWeek = 0;    // GPS week number
    uint8_t glonassIndicator = 0;
};

struct UtcTable {
    UtcRecord records[MAX_UTC_RECORDS];
    int count = 0;            // records in use, index of the next record
};

// GLONASS to GPS / UTC time offsets of the last "NU" message.
struct GlonassTimeRecord {
    double offsetA = 0;       // s
    float offsetB = 0;        // s
    EpochDate received;
};

// One broadcast set of Klobuchar ionospheric coefficients.
struct IonoRecord {
    uint32_t tot = 0;         // BeiDou only: s of week, reference time (0 elsewhere)
    float alpha[4] = {};      // s, s/semicircle, s/semicircle^2, s/semicircle^3
    float beta[4] = {};       // s, s/semicircle, s/semicircle^2, s/semicircle^3
    EpochDate received;       // receiver epoch when the set was stored
    char hourLetter = 0;      // BeiDou only: 'A'..'X', the hour of tot
    int satellite = 0;        // BeiDou only: PRN the set is attributed to, 0 = none
};

struct IonoTable {
    IonoRecord records[MAX_IONO_RECORDS];
    int count = 0;            // records in use, index of the next record
};

struct NavParams {
    UtcTable gpsUtc, qzssUtc, beidouUtc, navicUtc, galileoUtc, sbasUtc;
    IonoTable gpsIono, qzssIono, navicIono, beidouIono;
    GlonassTimeRecord glonassTime;
    int leapSeconds = 0;      // s, last broadcast value (0-99); 0 until a message sets it
    int damagedTimeParameters = 0;   // UTC sets and GLONASS offsets not stored: a0 beyond its field, or
                                     // a reference time that gives no 1980-2099 date
};

// ---- Ephemeris records -----------------------------------------------------------------------------

// GPS and QZSS broadcast ephemeris (LNAV, CNAV, CNAV-2).
struct GpsEphemeris {
    int32_t sat = 0;          // PRN as sent (QZSS from 193); 0 = empty or dropped slot
    uint32_t tow = 0;         // s of week, transmission time of the message
    uint8_t flags = 0;        // bit 2 codes on L2, bit 1 L2 P data flag
    int16_t iodc = 0;
    int32_t toc = 0;          // s of week, clock reference time
    double ura = 0;           // m, from the URA index (uraIndexToMeters)
    int32_t uraIndex = 0;     // URA index as sent (signed byte)
    int32_t health = 0;
    int16_t week = 0;         // full GPS week of toe (LNAV) or of toc (CNAV, CNAV-2)
    float tgd = 0;            // s
    float af2 = 0;            // s/s^2
    float af1 = 0;            // s/s
    float af0 = 0;            // s
    int32_t toe = 0;          // s of week, ephemeris reference time
    int32_t iode = 0;
    double sqrtA = 0;         // m^0.5
    double e = 0;
    double m0 = 0;            // rad
    double omega0 = 0;        // rad
    double i0 = 0;            // rad
    double omega = 0;         // rad
    float deltaN = 0;         // rad/s
    float omegaDot = 0;       // rad/s
    float idot = 0;           // rad/s
    float crc = 0, crs = 0;   // m
    float cuc = 0, cus = 0;   // rad
    float cic = 0, cis = 0;   // rad
    EpochDate tocEpoch;       // calendar epoch of toc, GPS time
    float fitInterval = 0;    // h: 4 or 0
    char navType[NAV_TYPE_CHARS] = {};   // "LNAV", "CNAV", "CNV2" or empty
    uint8_t typeFlags = 0;    // extended message: bit 0 LNAV, bits 1-2 CNAV, bit 3 CNAV-2
    int32_t top = 0;          // s of week, time of prediction
    int32_t spareInt = 0;     // kept, never written
    double aDot = 0;          // m/s
    float deltaN0Dot = 0;     // rad/s^2
    uint8_t uraiEd = 0;
    uint8_t uraiNed0 = 0, uraiNed1 = 0, uraiNed2 = 0;
    float iscL1ca = 0, iscL2c = 0, iscL5i5 = 0, iscL5q5 = 0;   // s
    float iscL1cp = 0, iscL1cd = 0;                            // s
    float clockBiasAddend = 0;   // s, added to af0 in CNAV and CNAV-2 records
};

// GLONASS FDMA ephemeris: position, velocity and lunar-solar acceleration in PZ-90.
struct GlonassEphemeris {
    int32_t sat = 0;          // slot number; 0 = empty or dropped slot
    int8_t freqNum = 0;       // frequency channel number
    int32_t NT = 0;           // day within the four-year interval, 1-1461
    int32_t tk = 0;           // s of the Moscow day, frame time
    int32_t tb = 0;           // s of the Moscow day (UTC + 3 h), ephemeris reference time
    uint8_t health = 0;       // bit 0 health, bits 3-4 health flags
    uint8_t age = 0;          // days, age of the operational information
    uint8_t flags = 0;        // bits 0-3 status flags
    double x = 0, y = 0, z = 0;          // km
    float vx = 0, vy = 0, vz = 0;        // km/s
    float ax = 0, ay = 0, az = 0;        // km/s^2
    double spareDouble = 0;   // kept, never written
    float tau = 0;            // s, clock bias tau_n
    float gamma = 0;          // relative frequency bias gamma_n
    float deltaTau = 0;       // s, L1/L2 group delay difference
    uint8_t ft = 0;           // accuracy index FT
    uint8_t N4 = 0;           // four-year interval number, 1 = 1996-1999
    uint16_t extFlags = 0;    // bit 0 and bits 1-5 go into the health and status flags
    uint8_t extension[GLONASS_EXTENSION_BYTES] = {};   // kept from the long message
    EpochDate tbEpoch;        // calendar epoch of tb, UTC
};

// SBAS GEO ephemeris.
struct SbasEphemeris {
    uint8_t sat = 0;          // PRN, 120 and up; 0 = empty or dropped slot
    uint8_t spareByte = 0;    // kept, never written
    uint8_t iodn = 0;
    uint8_t uraIndex = 0;
    uint32_t t0 = 0;          // s of day, ephemeris reference time
    double x = 0, y = 0, z = 0;          // m
    float vx = 0, vy = 0, vz = 0;        // m/s
    float ax = 0, ay = 0, az = 0;        // m/s^2
    float agf0 = 0;           // s
    float agf1 = 0;           // s/s
    uint32_t tow = 0;         // s of week, message time
    uint16_t week = 0;        // GPS week: sent value + 2048 (16-bit)
    uint16_t spareWord = 0;   // kept, never written
};

// Galileo I/NAV or F/NAV ephemeris.
struct GalileoEphemeris {
    int32_t sat = 0;          // PRN; 0 = empty or dropped slot
    uint32_t tow = 0;         // s of week, transmission time
    uint8_t flags = 0;        // kept, never written
    int16_t iodc = 0;         // kept, never written
    int32_t toc = 0;          // s of week
    int32_t sisaIndex = 0;    // SISA index as sent (signed)
    int32_t health = 0;
    int16_t week = 0;         // GPS-numbered week of toe
    float tgd = 0;            // kept, never written
    float af2 = 0, af1 = 0, af0 = 0;     // s/s^2, s/s, s
    int32_t toe = 0;          // s of week
    int32_t iode = 0;         // IODnav
    double sqrtA = 0, e = 0, m0 = 0, omega0 = 0, i0 = 0, omega = 0;   // m^0.5, -, rad
    float deltaN = 0, omegaDot = 0, idot = 0;                         // rad/s
    float crc = 0, crs = 0, cuc = 0, cus = 0, cic = 0, cis = 0;       // m, rad
    char navType[NAV_TYPE_CHARS] = {};   // "INAV", "FNAV" or empty
    float bgdE5aE1 = 0;       // s
    float bgdE5bE1 = 0;       // s
    float ai0 = 0, ai1 = 0, ai2 = 0;     // sfu, sfu/deg, sfu/deg^2 (NeQuick effective ionisation)
    uint8_t ionoFlags = 0;    // ionospheric disturbance flags, low 5 bits
    uint8_t sourceFlags = 0;  // bit 0 I/NAV E1-B, bit 1 F/NAV E5a-I, bit 2 I/NAV E5b-I
    float sisa = 0;           // m, -1 = no accuracy prediction
    int32_t spareInt = 0;     // kept, never written
    int32_t dataSources = 0;  // RINEX data-source bits
    EpochDate tocEpoch;       // calendar epoch of toc, GPS-numbered weeks
};

// BeiDou D1/D2 or civil (CNAV-1, CNAV-2, CNAV-3) ephemeris.
struct BeidouEphemeris {
    int32_t sat = 0;          // PRN; 0 = empty or dropped slot
    uint32_t tow = 0;         // s of BDT week
    uint8_t flags = 0;        // kept, never written
    int16_t iodc = 0;         // IODC of the civil messages
    int32_t toc = 0;          // s of BDT week
    double ura = 0;           // m, from the URA index (uraIndexToMeters)
    int32_t uraIndex = 0;     // URA index as sent (signed byte); the civil records' SISMAI
    int32_t health = 0;
    int16_t week = 0;         // BDT week of toe
    float tgd = 0;            // s, TGD1
    float af2 = 0, af1 = 0, af0 = 0;     // s/s^2, s/s, s
    int32_t toe = 0;          // s of BDT week
    int32_t iode = 0;         // IODE of the civil messages
    double sqrtA = 0, e = 0, m0 = 0, omega0 = 0, i0 = 0, omega = 0;   // m^0.5, -, rad
    float deltaN = 0, omegaDot = 0, idot = 0;                         // rad/s
    float crc = 0, crs = 0, cuc = 0, cus = 0, cic = 0, cis = 0;       // m, rad
    char navType[NAV_TYPE_CHARS] = {};   // "D1", "D2", "CNV1", "CNV2", "CNV3" or empty
    int32_t satType = 0;      // never filled
    float tgd2 = 0;           // s, TGD2
    uint8_t typeFlags = 0;    // bits 0-2 D1/D2, bit 3 CNAV-1, bit 5 CNAV-2, bit 6 CNAV-3
    int32_t spareInt = 0;     // kept, never written
    uint8_t aodc = 0;         // D1/D2: age of data, clock
    uint8_t aode = 0;         // D1/D2: age of data, ephemeris
    double aDot = 0;          // civil: m/s
    float deltaN0Dot = 0;     // civil: rad/s^2
    float isc = 0;            // civil: s
    uint32_t keptWords[3] = {};   // civil tail, kept, never written
    EpochDate tocEpoch;       // calendar epoch of toc, BDT
};

// NavIC (IRNSS) ephemeris.
struct NavicEphemeris {
    int32_t sat = 0;          // PRN; 0 = empty or dropped slot
    uint32_t tow = 0;         // s of week
    uint8_t flags = 0;        // bit 0 gates the fit interval; bits 1, 2 as GPS
    int16_t iodc = 0;         // IODEC
    int32_t toc = 0;          // s of week
    double ura = 0;           // m, from the URA index (uraIndexToMeters)
    int32_t uraIndex = 0;     // URA index as sent (signed byte)
    int32_t health = 0;
    int16_t week = 0;         // full week of toe, GPS numbering
    float tgd = 0;            // s
    float af2 = 0, af1 = 0, af0 = 0;     // s/s^2, s/s, s
    int32_t toe = 0;          // s of week
    int32_t iode = 0;
    double sqrtA = 0, e = 0, m0 = 0, omega0 = 0, i0 = 0, omega = 0;   // m^0.5, -, rad
    float deltaN = 0, omegaDot = 0, idot = 0;                         // rad/s
    float crc = 0, crs = 0, cuc = 0, cus = 0, cic = 0, cis = 0;       // m, rad
    EpochDate tocEpoch;       // calendar epoch of toc, GPS-numbered weeks
    float fitInterval = 0;    // h: 4 or 0
};

// One system's ephemerides in order of arrival (until prepared for output). Each record is
// written whole when it is stored, before anything reads it, and nothing reads beyond count:
// the records are not initialised when the table is made (the stores of a run are 13 MB that
// would otherwise be zeroed at start-up).
template <typename Record>
struct EphemerisTable {
    union {
        Record records[MAX_EPHEMERIDES];
    };
    int count = 0;            // slots in use, index of the next free slot
    EphemerisTable() {}
};
// The records a table holds: [0, storedRecords(table)).
template <typename Record>
int storedRecords(const EphemerisTable<Record>& table) {
    return table.count < 0 ? 0 : table.count < MAX_EPHEMERIDES ? table.count : MAX_EPHEMERIDES;
}

struct EphemerisStore {
    EphemerisTable<GpsEphemeris> gps;
    EphemerisTable<GpsEphemeris> qzss;
    EphemerisTable<GlonassEphemeris> glonass;
    EphemerisTable<SbasEphemeris> sbas;
    EphemerisTable<GalileoEphemeris> galileo;
    EphemerisTable<BeidouEphemeris> beidou;
    EphemerisTable<NavicEphemeris> navic;
};

// Ephemerides not stored because a value of theirs cannot be written: a satellite number outside
// its system's range, a time that gives no calendar date of 1980-2099, or (GLONASS) a frequency
// number outside -7..+13, a negative week. Indexed G R E J C I S, as the navigation systems.
constexpr int NAV_COUNTED_SYSTEMS = 7;
struct DamagedEphemerides {
    int count[NAV_COUNTED_SYSTEMS] = {};
};

// The navigation subsystem's state for the whole run (tens of MB: heap-allocate it).
struct NavState {
    NavParams params;
    EphemerisStore store;
    DamagedEphemerides damaged;
};

// True for a calendar epoch that a RINEX time tag can carry: 1980-2099, a valid date and time of day.
bool isWritableEpoch(const EpochDate& epoch);

// ---- Pass 1 ----------------------------------------------------------------------------------------

// Runs the parameter or ephemeris handler of a taken pass-1 message; other messages are left alone.
// current is the receiver epoch in force (date of the last "RD", time of the last "~~").
void dispatchNavPass1(NavState& nav, const Message& m, const LogInput& input, const EpochDate& current);

// ---- Time-system parameters: "UO" "QU" "CU" "IU" "EU" "WU" "NU" (bodies as the reader keeps them)

void storeGpsUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeQzssUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeBeidouUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeNavicUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeGalileoUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeSbasUtc(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeGlonassTime(NavParams& p, const uint8_t* body, const EpochDate& current);

// ---- Ionospheric parameters: "IO" "QI" "II" "CI" ----------------------------------------------------

void storeGpsIono(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeQzssIono(NavParams& p, const uint8_t* body, const EpochDate& current);
void storeNavicIono(NavParams& p, const uint8_t* body, const EpochDate& current);
// The set is attributed to the satellite of the most recently stored BeiDou ephemeris.
void storeBeidouIono(NavParams& p, const uint8_t* body, const EpochDate& current,
                     const EphemerisTable<BeidouEphemeris>& beidou);
// True when a BeiDou set may be written (satellite, receive date and coefficients plausible).
bool isValidBeidouIono(const IonoRecord& record);

// ---- Ephemeris messages (length = L of the message) ---------------------------------------------------

// "GE" into the gps table or "QE" into the qzss table, at a length the reader accepted
// (GPS_LNAV_LENGTH, GPS_L1C_LENGTH, GPS_ISC_LENGTH).
void storeGpsEphemeris(EphemerisTable<GpsEphemeris>& table, const uint8_t* body, int length,
                       const EpochDate& current);
// "NE" at GLONASS_SHORT_LENGTH or GLONASS_LONG_LENGTH.
void storeGlonassEphemeris(EphemerisTable<GlonassEphemeris>& table, const uint8_t* body, int length,
                           const EpochDate& current);
// "WE" (SBAS_EPHEMERIS_LENGTH).
void storeSbasEphemeris(EphemerisTable<SbasEphemeris>& table, const uint8_t* body);
// "EN", 148 body bytes and the checksum.
void storeGalileoEphemeris(EphemerisTable<GalileoEphemeris>& table, const uint8_t* body,
                           const EpochDate& current);
// "CN" at BEIDOU_D1D2_LENGTH, BEIDOU_CIVIL_LENGTH or BEIDOU_CIVIL_LONG_LENGTH.
void storeBeidouEphemeris(EphemerisTable<BeidouEphemeris>& table, const uint8_t* body, int length,
                          const EpochDate& current);
// "IE", length 123.
void storeNavicEphemeris(EphemerisTable<NavicEphemeris>& table, const uint8_t* body,
                         const EpochDate& current);

// ---- Week, calendar and accuracy routines ------------------------------------------------------------

// URA index to metres: 2^(1+N/2) rounded to one decimal for 0-6 (2.0, 2.8, 4.0, 5.7, 8.0,
// 11.3, 16.0), 2^(N-2) for 7-15 (32 ... 8192), N itself above 15.
double uraIndexToMeters(int index);
// SISA index (unsigned byte) to metres; -1 for 126-255 (no accuracy prediction).
float sisaIndexToMeters(int index);
// GPS week of the receiver date of current, -1 without a valid date.
int referenceGpsWeek(const EpochDate& current);
// Broadcast (10-bit or wrapped) GPS-type week to the full week nearest the receiver date.
int unwrapWeek(int week, const EpochDate& current);
// Galileo week (GST) to the GPS-numbered week nearest the receiver date.
int unwrapGalileoWeek(int week, const EpochDate& current);
// The week a time of week t belongs to, given the week and time of week of the message.
int alignWeek(int week, double t, double tow);
// Calendar epoch of week/seconds counted from 1980-01-06 00:00 (no leap seconds).
EpochDate gpsTimeToCalendar(int week, int64_t secondsOfWeek, float timeScale);
// UTC calendar epoch of a GLONASS tb (s of the Moscow day) in day NT of four-year interval N4;
// without a valid N4/NT the date of current is taken.
EpochDate glonassTimeToCalendar(int N4, int NT, int32_t tb, const EpochDate& current);

// GPS week and seconds of week of an SBAS t0 (s of day) placed next to the message time.
struct SbasWeekTime {
    int week = 0;
    double seconds = 0;       // s of week, 0 <= seconds < 604800 for a plausible t0
};
SbasWeekTime sbasReferenceTime(const SbasEphemeris& record);
// The same as one number: week * 604800 + seconds (the output ordering key).
double sbasReferenceKey(const SbasEphemeris& record);

// ---- Preparation: output order of each table (time key, then satellite; Galileo source) ---------------

void prepareGps(EphemerisStore& store);
void prepareQzss(EphemerisStore& store);
void prepareNavic(EphemerisStore& store);
void prepareBeidou(EphemerisStore& store);
void prepareGalileo(EphemerisStore& store);
void prepareGlonass(EphemerisStore& store);
void prepareSbas(EphemerisStore& store);

// ---- Satellite positions from the broadcast ephemerides (ICD algorithms) ------------------------

// Times are GPS seconds: seconds of GPS time since 1980-01-06 00:00, no leap seconds.
constexpr double GM_GPS = 3.986005e14;           // m^3/s^2, GPS, QZSS, NavIC
constexpr double GM_GALILEO = 3.986004418e14;    // m^3/s^2, Galileo
constexpr double GM_BEIDOU = 3.986004418e14;     // m^3/s^2, BeiDou (CGCS2000)
constexpr double GM_GLONASS = 3.9860044e14;      // m^3/s^2, PZ-90
constexpr double EARTH_RATE_WGS84 = 7.2921151467e-5;   // rad/s, GPS, QZSS, NavIC, Galileo
constexpr double EARTH_RATE_BEIDOU = 7.292115e-5;      // rad/s, CGCS2000
constexpr double EARTH_RATE_GLONASS = 7.292115e-5;     // rad/s, PZ-90
constexpr double GLONASS_J2 = 1.0826257e-3;      // second zonal harmonic, PZ-90
constexpr double GLONASS_EARTH_RADIUS = 6378136.0;     // m, PZ-90
constexpr double GLONASS_STEP_SECONDS = 60.0;    // s, largest Runge-Kutta step

struct EcefPosition {
    double x = 0, y = 0, z = 0;   // m, Earth-fixed frame of the system (WGS 84, PZ-90, CGCS2000)
};

// GPS seconds of a calendar epoch read as GPS time.
double gpsSecondsOf(int year, int month, int day, int hour, int minute, double second);

// Reference time (toe, tb or t0) of a record as GPS seconds; leapSeconds = GPS - UTC (GLONASS).
double referenceGpsSeconds(const GpsEphemeris& r);
double referenceGpsSeconds(const GalileoEphemeris& r);
double referenceGpsSeconds(const BeidouEphemeris& r);
double referenceGpsSeconds(const NavicEphemeris& r);
double referenceGpsSeconds(const GlonassEphemeris& r, int leapSeconds);
double referenceGpsSeconds(const SbasEphemeris& r);

// True when the record's health allows its use (SBAS: URA index below 15, "do not use").
bool isHealthy(const GpsEphemeris& r);
bool isHealthy(const GalileoEphemeris& r);
bool isHealthy(const BeidouEphemeris& r);
bool isHealthy(const NavicEphemeris& r);
bool isHealthy(const GlonassEphemeris& r);
bool isHealthy(const SbasEphemeris& r);

// Satellite antenna position at GPS seconds t (the instant of transmission), Earth-fixed.
// GPS and QZSS share the GPS constants; BeiDou GEO satellites (PRN 1-5, 59-63) use the
// inclined-frame rotation; GLONASS integrates the PZ-90 equations (J2, the broadcast lunar-solar
// acceleration) with fourth-order Runge-Kutta from tb; SBAS uses the second-order polynomial.
EcefPosition satellitePositionAt(const GpsEphemeris& r, double t);
EcefPosition satellitePositionAt(const GalileoEphemeris& r, double t);
EcefPosition satellitePositionAt(const BeidouEphemeris& r, double t);
EcefPosition satellitePositionAt(const NavicEphemeris& r, double t);
EcefPosition satellitePositionAt(const GlonassEphemeris& r, double t, int leapSeconds);
EcefPosition satellitePositionAt(const SbasEphemeris& r, double t);

// ---- Shared by the Keplerian ephemeris messages ("GE", "QE", "EN", "CN", "IE") -----------------

// Sets a message-type text ("LNAV", "D2", ...), the unused characters zero.
inline void setNavType(char (&type)[NAV_TYPE_CHARS], const char* text) {
    int i = 0;
    for (; i < NAV_TYPE_CHARS - 1 && text[i]; ++i) type[i] = text[i];
    for (; i < NAV_TYPE_CHARS; ++i) type[i] = 0;
}

// Semicircles (or semicircles per second) in single precision to radians, rounded back to float.
inline float semicirclesToRadians(float v) { return float(double(v) * NAV_PI); }

// Body offsets 0-121 common to every Keplerian message, angles converted to radians; the
// accuracy index (offset 12) and the week (offset 14) are left to each message's own rule.
template <typename Record>
void readKeplerianFields(Record& r, const uint8_t* b) {
    r.sat = b[0];
    r.tow = readU32(b + 1);
    r.flags = b[5];
    r.iodc = int16_t(readU16(b + 6));
    r.toc = int32_t(readU32(b + 8));
    r.health = b[13];
    r.tgd = readF4(b + 16);
    r.af2 = readF4(b + 20);
    r.af1 = readF4(b + 24);
    r.af0 = readF4(b + 28);
    r.toe = int32_t(readU32(b + 32));
    r.iode = readU16(b + 36);
    r.sqrtA = readF8(b + 38);
    r.e = readF8(b + 46);
    r.m0 = readF8(b + 54) * NAV_PI;
    r.omega0 = readF8(b + 62) * NAV_PI;
    r.i0 = readF8(b + 70) * NAV_PI;
    r.omega = readF8(b + 78) * NAV_PI;
    r.deltaN = semicirclesToRadians(readF4(b + 86));
    r.omegaDot = semicirclesToRadians(readF4(b + 90));
    r.idot = semicirclesToRadians(readF4(b + 94));
    r.crc = readF4(b + 98);
    r.crs = readF4(b + 102);
    r.cuc = readF4(b + 106);
    r.cus = readF4(b + 110);
    r.cic = readF4(b + 114);
    r.cis = readF4(b + 118);
}
