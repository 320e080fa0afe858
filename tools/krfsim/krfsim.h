// krfsim: writes physically consistent KRF receiver logs for a simulated static station.
// Satellites follow broadcast ephemerides (Keplerian, GLONASS state vectors, SBAS state
// vectors); observables come from light time, Earth rotation, satellite and receiver clocks.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace krfsim {

// ---- Physical and ICD constants --------------------------------------------------------------

constexpr double PI = 3.141592653589793;          // the ICD value of pi
constexpr double SPEED_OF_LIGHT = 299792458.0;     // m/s
constexpr double OMEGA_EARTH = 7.2921151467e-5;    // rad/s, WGS 84 Earth rotation rate
constexpr double WGS84_A = 6378137.0;              // m
constexpr double WGS84_F = 1.0 / 298.257223563;
constexpr double SECONDS_PER_WEEK = 604800.0;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr int LEAP_SECONDS = 18;                   // GPS - UTC since 2017-01-01
constexpr double BDT_MINUS_GPST = -14.0;           // s, BeiDou time behind GPS time
constexpr int BDT_WEEK_OFFSET = 1356;              // GPS week of BDT week 0
constexpr int GST_WEEK_OFFSET = 1024;              // GPS week of GST week 0
// GLONASS time-scale correction tau_c broadcast in "NU": UTC(SU) + 3 h minus GLONASS time, s.
// (tau_GPS, GPS time minus GLONASS time beyond whole seconds, is the negated GLONASS offset of
// the run.)
constexpr double GLONASS_TAU_C = -2.3283064365e-9;
// SBAS network time minus UTC beyond the leap seconds ("WU"), s and s/s; UTC standard 2 = USNO.
constexpr double SBAS_UTC_A0 = 1.3969838619e-9;
constexpr double SBAS_UTC_A1 = -4.4408920985e-16;
constexpr int SBAS_UTC_STANDARD = 2;
// Accuracy (URA) index each satellite broadcasts, unless --ura-cycle gives (PRN + 5 x system)
// modulo 16 (system numbers of System below).
constexpr int GPS_URA_INDEX = 1;                   // GPS, QZSS, NavIC
constexpr int BEIDOU_URA_INDEX = 2;
constexpr int SBAS_URA_INDEX = 2;

// Gravitational constants and rotation rates of the broadcast orbit models.
constexpr double MU_GPS = 3.986005e14;             // m^3/s^2, GPS, QZSS, NavIC
constexpr double MU_GALILEO = 3.986004418e14;      // Galileo, BeiDou (CGCS2000)
constexpr double OMEGA_BEIDOU = 7.292115e-5;       // rad/s, CGCS2000
constexpr double MU_GLONASS = 3.9860044e14;        // PZ-90
constexpr double J2_GLONASS = 1.0826257e-3;
constexpr double RE_GLONASS = 6378136.0;           // m
constexpr double OMEGA_GLONASS = 7.292115e-5;      // rad/s
constexpr double GLONASS_STEP = 60.0;              // s, integration step of the state vectors

// Carrier frequencies, Hz.
constexpr double FREQ_L1 = 1575420000.0;
constexpr double FREQ_L2 = 1227600000.0;
constexpr double FREQ_L5 = 1176450000.0;
constexpr double FREQ_E5B = 1207140000.0;
constexpr double FREQ_E5 = 1191795000.0;
constexpr double FREQ_E6 = 1278750000.0;
constexpr double FREQ_B1I = 1561098000.0;
constexpr double FREQ_B3I = 1268520000.0;
constexpr double FREQ_S = 2492028000.0;
constexpr double FREQ_G1A = 1600995000.0;
constexpr double FREQ_G2A = 1248060000.0;
constexpr double FREQ_G3 = 1202025000.0;
inline double gloL1(int k) { return 1602000000.0 + 562500.0 * k; }
inline double gloL2(int k) { return 1246000000.0 + 437500.0 * k; }

// Units of the per-channel messages.
constexpr double PR_UNIT_FINE = 1e-11;             // s
constexpr double PR_UNIT_COARSE = 2e-11;           // s
constexpr double REL_PR_OFFSET = 2e-7;             // s
constexpr double PHASE_UNIT = 1.0 / 1099511627776.0;  // 2^-40 s
constexpr double DOPPLER_UNIT = 1e-4;              // Hz
constexpr double SNR_UNIT = 0.25;                  // dB-Hz
constexpr uint16_t TRACKED_FLAG = 0x40;            // bit 6 of a tracking-flag word

// ---- Systems and signals ---------------------------------------------------------------------

// Simulated systems; the receiver's "SX" code of each is in SX_CODE.
enum System : int { GPS, GLONASS, GALILEO, QZSS, BEIDOU, NAVIC, SBAS, GLONASS_CDMA, SYSTEM_COUNT };
constexpr uint8_t SX_CODE[SYSTEM_COUNT] = {1, 2, 4, 5, 6, 7, 3, 9};
constexpr const char* SYSTEM_NAME[SYSTEM_COUNT] = {"gps", "glonass", "galileo", "qzss",
                                                   "beidou", "navic", "sbas", "glocdma"};

// Signal groups of a channel: main "c", then "1", "2", "3", "5", "l".
constexpr int GROUP_COUNT = 6;
constexpr char GROUP_LETTER[GROUP_COUNT] = {'c', '1', '2', '3', '5', 'l'};

// Main pseudorange of each system: unit and the offset subtracted before encoding.
struct RangeEncoding {
    double unit;     // s
    double offset;   // s
};
RangeEncoding rangeEncoding(System s);

// Carrier of signal group g of a satellite (k: GLONASS frequency channel), Hz; 0 = none.
double carrierFrequency(System s, int group, int k);
// Reference frequency of the Doppler messages of a system, Hz.
double dopplerReference(System s, int k);
// Phase shift (cycles) the converter adds to group g of this system and satellite.
double phaseAlignment(System s, int group, int prn);

// ---- Time ------------------------------------------------------------------------------------

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);
constexpr int64_t GPS_EPOCH_DAYS = 3657;           // 1980-01-06

// Simulation time: GPS seconds since the start of the GPS week `week0` (the run's first week).
struct SimClock {
    int week0 = 0;
};
struct Calendar {
    int year, month, day, hour, minute;
    double second;
};
Calendar gpsToCalendar(const SimClock& clock, double t);
double calendarToGps(const SimClock& clock, int year, int month, int day, int hour, int minute, double second);

// ---- Orbits ----------------------------------------------------------------------------------

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 llhToEcef(double latDeg, double lonDeg, double height);
void ecefToLlh(const Vec3& r, double& latDeg, double& lonDeg, double& height);
// Elevation of a satellite seen from a station, radians.
double elevation(const Vec3& station, const Vec3& satellite);
double azimuth(const Vec3& station, const Vec3& satellite);
// Unit vectors east, north and up of a station, for repeated look angles.
struct StationFrame {
    Vec3 east, north, up;
};
StationFrame stationFrame(const Vec3& station);
void lookAngles(const StationFrame& f, const Vec3& station, const Vec3& satellite, double& elevationRad,
                double& azimuthRad);

// One broadcast Keplerian ephemeris, with the values the navigation file carries (angles in
// radians after the semicircle conversion, rates and harmonics in single precision).
struct KeplerEphemeris {
    double toe = 0;            // s of week, system time
    double toc = 0;            // s of week, system time
    int week = 0;              // full system week of toe (GPS, GST, BDT or GPS-aligned)
    double tocAbs = 0, toeAbs = 0;   // the same epochs as simulation time, system time scale
    double sqrtA = 0;          // m^0.5
    double e = 0;
    double m0 = 0;             // rad
    double omega0 = 0;         // rad
    double i0 = 0;             // rad, a single-precision value
    double omega = 0;          // rad
    double deltaN = 0, omegaDot = 0, idot = 0;   // rad/s, single-precision values
    double crc = 0, crs = 0, cuc = 0, cus = 0, cic = 0, cis = 0;
    double af0 = 0, af1 = 0, af2 = 0;            // s, s/s, s/s^2, single-precision values
    // Message values: semicircle fields as sent.
    double m0Sc = 0, omega0Sc = 0, i0Sc = 0, omegaSc = 0;
    float deltaNSc = 0, omegaDotSc = 0, idotSc = 0;
    int iode = 0, iodc = 0;
    bool geo = false;          // BeiDou GEO orbit frame
    double mu = MU_GPS, omegaE = OMEGA_EARTH;
};

// Satellite position (ECEF of the system, m) and clock offset (s, with the relativistic term) at
// system time t (simulation seconds in the system's own time scale).
Vec3 keplerPosition(const KeplerEphemeris& eph, double t, double* clockOffset);

// GLONASS broadcast state vector at tb, PZ-90 km units as sent and written.
struct GlonassEphemeris {
    double tbAbs = 0;          // s, simulation GPS time of tb
    double pos[3] = {0, 0, 0}; // km (x and z single-precision values)
    double vel[3] = {0, 0, 0}; // km/s, single-precision values
    double acc[3] = {0, 0, 0}; // km/s^2, single-precision values
    double tauN = 0;           // s, single-precision
    double gammaN = 0;         // single-precision
    int tbSeconds = 0;         // s of the Moscow day
    int NT = 0, N4 = 0;
    int slot = 0, k = 0;
    // Integrated nodes at tb + n * 60 s, both directions, filled on first use.
    static constexpr int NODES = 16;
    double nodeForward[NODES][6];
    double nodeBackward[NODES][6];
    int forwardCount = 0, backwardCount = 0;
};
void glonassStep(double state[6], const double acc[3], double h);
Vec3 glonassPosition(GlonassEphemeris& eph, double t, double* clockOffset);

// SBAS state vector at t0 (m, m/s, m/s^2) and clock, as the "WE" message carries it.
struct SbasEphemeris {
    double t0Abs = 0;
    double pos[3], vel[3], acc[3];
    double agf0 = 0, agf1 = 0;
    int iodn = 0;
};

// ---- Constellation ---------------------------------------------------------------------------

constexpr int MAX_SATELLITES = 200;
constexpr int NO_CHANNEL = -1;

// A satellite's reference orbit: Keplerian elements at system time 0 (the start of the run's
// first GPS week; inertial axes of the Earth-fixed frame at that instant for a BeiDou GEO).
struct OrbitElements {
    double a = 0, e = 0, i = 0, raan = 0, argPerigee = 0, meanAnomaly = 0;  // m, rad
    double omegaDot = 0, idot = 0, deltaN = 0;    // rad/s
    float crc = 0, crs = 0, cuc = 0, cus = 0, cic = 0, cis = 0;
    bool geo = false;
};

struct Satellite {
    System system = GPS;
    int prn = 0;               // PRN, QZSS from 193, SBAS from 120; GLONASS: slot
    int k = 0;                 // GLONASS frequency channel
    uint8_t groups = 0;        // bit g: the satellite transmits signal group g
    int cdmaIndex = -1;        // GLONASS: its CDMA twin among the satellites, -1 = none
    OrbitElements orbit;
    double clockBias = 0, clockDrift = 0;   // s, s/s at orbit.refTime
    double systemOffset = 0;   // s, system time minus GPS time beyond whole seconds
    // Broadcast sets: the two around the current time, by index.
    KeplerEphemeris kepler[2];
    int keplerIndex[2] = {INT32_MIN, INT32_MIN};
    int twin = -1;             // GLONASS CDMA: index of the FDMA satellite it shares
    Satellite* twinSatellite = nullptr;
    GlonassEphemeris glonass[2];   // GLONASS: the two sets around the current time
    int glonassIndex[2] = {INT32_MIN, INT32_MIN};
    double smoothState[6];     // GLONASS: reference orbit state at smoothTime (m, m/s)
    double smoothTime = 0;
    // Tracking.
    int channelOrder = NO_CHANNEL;   // acquisition order, lower = earlier
    double ambiguity[GROUP_COUNT];   // cycles
    double lockStart = 0;            // s
    double lastTau = 0, lastTime = -1;   // light time of the last epoch, for the next start
    double lastRate = 0;             // its rate, s/s
    int lastSetSent = INT32_MIN;     // broadcast set last written to the log
    int uraIndex = 0;                // accuracy index of its ephemeris messages (0-15)
};

struct Constellation {
    Satellite sat[MAX_SATELLITES];
    int count = 0;
};

// ---- Run settings and the simulation --------------------------------------------------------

struct SimSettings {
    std::string output;
    Vec3 station;              // m, ECEF
    bool stationSet = false;
    int startYear = 2025, startMonth = 6, startDay = 1, startHour = 0, startMinute = 0;
    double startSecond = 0;    // GPS time
    double duration = 3600;    // s
    double interval = 1;       // s
    bool systems[SYSTEM_COUNT] = {true, true, true, true, true, true, true, true};
    double maskDeg = 5;
    double clockBias = 2.5e-4; // s, receiver clock at the start
    double clockDrift = 5e-9;  // s/s
    double codeNoise = 0;      // m, one sigma
    double outageStart = 0;    // s after the start: no epochs for outageLength seconds
    double outageLength = 0;   // s, 0 = none
    bool atmosphere = false;   // ionosphere (the broadcast GPS model) and troposphere
    bool uraCycle = false;     // accuracy index (PRN + 5 x system) modulo 16: every index 0-15 in use
    uint64_t seed = 1;
};

// Deterministic pseudo-random numbers (splitmix64).
struct Random {
    uint64_t state = 0;
};
uint64_t nextRandom(Random& r);
double uniform(Random& r);                 // [0, 1)
double gaussian(Random& r);                // mean 0, sigma 1
Random streamFor(uint64_t seed, uint64_t a, uint64_t b = 0);

void buildConstellation(Constellation& c, const SimSettings& settings, double startTime);
// System time minus GPS time beyond whole seconds (s) of a run with this seed; 0 for GPS, QZSS
// and SBAS.
double systemTimeOffset(uint64_t seed, System system);

// Broadcast sets: index n of a satellite's schedule and the set itself.
int keplerSetIndex(const Satellite& s, double t);
const KeplerEphemeris& keplerSet(Satellite& s, int index);
double keplerSetToe(System system, int index);         // simulation time, system scale
int keplerBroadcastIndex(const Satellite& s, double t);   // the set the satellite sends at t
int glonassSetIndex(double t);
GlonassEphemeris& glonassSet(Satellite& s, int index);
int sbasSetIndex(double t);
SbasEphemeris sbasSet(Satellite& s, int index);

// Two-body helpers: elements (m, rad) to position and velocity, and back.
double meanFromTrue(double nu, double e);
void elementsToState(double mu, double a, double e, double i, double raan, double argp, double m,
                     double r[3], double v[3]);
void stateToElements(double mu, const double r[3], const double v[3], double& a, double& e, double& i,
                     double& raan, double& argp, double& m);

// Position (ECEF, m) and clock offset against GPS time (s) of a satellite at GPS time t, from
// the broadcast set chosen for the time tag `select` (nearest set, the later one on a tie).
Vec3 satellitePosition(Satellite& s, double t, double* clockOffset, double select);

// One satellite as the receiver measures it at one epoch.
struct Measurement {
    double tau = 0;            // s, geometric light time
    double range = 0;          // m, P without noise: c (tau + dtr - dts)
    double rangeRate = 0;      // m/s, d(range)/dt
    double elevation = 0;      // rad
    double azimuth = 0;        // rad
    double ionoL1 = 0;         // m, ionospheric group delay at the L1 frequency (with --atmosphere)
    double tropo = 0;          // m, tropospheric delay (with --atmosphere)
};

// The GPS broadcast ionospheric model ("IO" message): Klobuchar coefficients, s, s/semicircle^n.
constexpr double GPS_IONO_ALPHA[4] = {1.1175870895e-8, 7.4505805969e-9, -5.9604644775e-8, -5.9604644775e-8};
constexpr double GPS_IONO_BETA[4] = {90112, 16384, -196608, -65536};
// Klobuchar L1 group delay (m) at GPS time of week tow for a station at geodetic latitude and
// longitude (rad) and a satellite at elevation and azimuth (rad).
double klobucharDelay(double tow, double lat, double lon, double elevationRad, double azimuthRad);
// Saastamoinen delay (m) of the standard atmosphere (15 C and 1013.25 hPa at sea level, 70 %
// relative humidity) at the station's height (m).
double saastamoinenDelay(double lat, double height, double elevationRad);
// Light time with Earth rotation; satellite time of transmission t - tau.
bool measure(Satellite& s, const Vec3& station, double t, double receiverClock,
             double receiverDrift, Measurement& m);
bool measure(Satellite& s, const StationFrame& frame, const Vec3& station, double t, double receiverClock,
             double receiverDrift, Measurement& m);

struct Simulation {
    SimSettings settings;
    SimClock clock;
    Constellation constellation;
    double start = 0;          // s, simulation time of the first epoch
    double systemOffsets[SYSTEM_COUNT] = {};   // s, system time minus GPS time
};

// Writes the whole log; false with a message on standard error when the file fails.
bool runSimulation(Simulation& sim);

}  // namespace krfsim

namespace krfsim {

// ---- KRF output --------------------------------------------------------------------------------

constexpr int MAX_MESSAGE_BODY = 4000;             // bytes before the checksum
constexpr size_t WRITE_BUFFER_BYTES = 1 << 20;

// A message body under construction, little-endian fields.
struct Body {
    uint8_t bytes[MAX_MESSAGE_BODY];
    int size = 0;
};
void putU8(Body& b, unsigned v);
void putU16(Body& b, unsigned v);
void putU32(Body& b, uint32_t v);
void putI32(Body& b, int32_t v);
void putF4(Body& b, double v);                     // rounded to single precision
void putF8(Body& b, double v);
void putText(Body& b, const char* text);
void putZeros(Body& b, int n);

// Buffered writer of framed messages: identifier, three upper-case hexadecimal digits of
// L = body + 1, the body, a checksum byte and the separator ("\r\n" after "JP", "MF", "PM", "TD"
// and ">>", else "\n").
struct KrfWriter {
    std::FILE* file = nullptr;
    uint8_t* buffer = nullptr;     // WRITE_BUFFER_BYTES, owned by the writer
    size_t used = 0;
    uint64_t written = 0;          // bytes handed to the file
    bool failed = false;
};
bool openKrf(KrfWriter& w, const char* path);
bool closeKrf(KrfWriter& w);       // flushes; false when any write or the close failed
void writeMessage(KrfWriter& w, const char* id, const Body& body);
// "PM": text, then three 16-bit values; its length field counts the text plus four.
void writeParameterText(KrfWriter& w, const char* text);

// Ephemeris and parameter messages. towSeconds and weekSent: the time of week and the week
// number field of the transmission, as the system numbers them.
void writeGpsTypeEphemeris(KrfWriter& w, const char* id, const Satellite& s, const KeplerEphemeris& e,
                           int length, uint32_t towSeconds, int weekSent);
void writeGalileoEphemeris(KrfWriter& w, const Satellite& s, const KeplerEphemeris& e, int sourceFlags,
                           uint32_t towSeconds, int weekSent);
void writeBeidouEphemeris(KrfWriter& w, const Satellite& s, const KeplerEphemeris& e, int length, int typeFlags,
                          uint32_t towSeconds, int weekSent);
void writeGlonassEphemeris(KrfWriter& w, const GlonassEphemeris& e, int length, int frameTime);
void writeSbasEphemeris(KrfWriter& w, const Satellite& s, const SbasEphemeris& e, uint32_t towSeconds, int gpsWeek);

struct UtcParameters {
    double a0 = 0;
    double a1 = 0;
    uint32_t tot = 0;
    int wnt = 0;
    int dtls = LEAP_SECONDS, dn = 7, wnlsf = 0, dtlsf = LEAP_SECONDS;
};
void writeUtcMessage(KrfWriter& w, const char* id, const UtcParameters& p);
void writeGalileoUtc(KrfWriter& w, const UtcParameters& p, double a0g, double a1g, uint32_t t0g, int wn0g);
void writeIonoMessage(KrfWriter& w, const char* id, uint32_t tot, int week, const double alpha[4], const double beta[4]);

// The ephemeris messages of a tracked satellite whose broadcast set changed at time t.
void writeBroadcast(KrfWriter& w, Simulation& sim, Satellite& s, double t);
// The parameter messages of the tracked systems that are due; nextTime holds each system's
// next repetition.
void writeParameters(KrfWriter& w, Simulation& sim, double t, const bool tracked[SYSTEM_COUNT], double nextTime[SYSTEM_COUNT]);

}  // namespace krfsim
