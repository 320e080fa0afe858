// Station quality report: reads the observation file's RINEX text as it is written and the
// stored broadcast ephemerides, keeps bounded running statistics per system, satellite and
// signal, and writes them as plain text and as a self-contained HTML page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nav/nav.h"

// ---- Capacities and constants ----------------------------------------------------------------

constexpr int QC_SYSTEMS = 7;                 // G R E J C I S, the observation header's order
constexpr const char QC_SYSTEM_LETTERS[] = "GREJCIS";
constexpr const char* QC_SYSTEM_NAMES[QC_SYSTEMS] = {"GPS", "GLONASS", "Galileo", "QZSS", "BeiDou", "NavIC", "SBAS"};
constexpr int QC_MAX_SAT_NUMBER = 100;        // satellite numbers 01-99 of the satellite lines
constexpr int QC_MAX_SATELLITES = 64;         // per system
constexpr int QC_MAX_TYPES = 64;              // observation types per system
constexpr int QC_MAX_SIGNALS = 16;            // band and attribute pairs per system
constexpr int QC_ELEVATION_BINS = 18;         // 5 degrees each
constexpr double QC_BIN_DEGREES = 5.0;        // deg
constexpr int QC_TIMELINE_BINS = 240;         // over first to last epoch of the header
constexpr int QC_TRACK_POINTS = 180;          // sky-plot points kept per satellite
constexpr int QC_CLOCK_BINS = 240;            // receiver clock offset means over the span
constexpr int QC_MAX_LISTED = 32;             // gaps and clock jumps listed (all are counted)
constexpr int QC_MAX_LINE = 4096;             // characters of one RINEX line kept
constexpr int QC_TEXT = 64;                   // header texts kept
constexpr double QC_GEOMETRY_STEP = 30.0;     // s between azimuth/elevation updates
constexpr double QC_EPHEMERIS_AGE_KEPLER = 4 * 3600.0;   // s, largest |t - toe| used
constexpr double QC_EPHEMERIS_AGE_GLONASS = 3600.0;      // s, largest |t - tb| used
constexpr double QC_EPHEMERIS_AGE_SBAS = 3600.0;         // s, largest |t - t0| used
constexpr double QC_GF_JUMP = 0.05;           // m, geometry-free jump between consecutive epochs
constexpr double QC_GF_JUMP_RATE = 0.0015;    // m/s, allowance added per second of separation
constexpr double QC_SLIP_SPAN = 3600.0;       // s, longest break across which phases are compared
constexpr double QC_MIN_FREQUENCY_RATIO = 1.1;   // of the two carriers of a combination
constexpr double QC_MAX_GAP_STEPS = 20000;   // expectation steps over one receiver gap
constexpr int QC_MIN_ARC = 10;                // epochs: shorter multipath arcs are not used
constexpr double QC_CLOCK_JUMP = 1e-6;        // s, clock change beyond its drift that is a jump
constexpr double SPEED_OF_LIGHT_QC = 299792458.0;   // m/s

// ---- Records -------------------------------------------------------------------------------------

// Running sums of one quantity (n, sum, sum of squares).
struct QcSums {
    double count = 0, sum = 0, sumSq = 0;
};

// One signal of a system: band and attribute, and where its observations sit in a line.
struct QcSignal {
    char name[3] = {};        // "1C", "5X" ...
    int codeType = -1;        // index of its C observation in the line, -1 = none
    int phaseType = -1;       // L
    int snrType = -1;         // S
    int partner = -1;         // first listed signal whose phase may form the combinations with this one
    double frequency = 0;     // Hz; GLONASS FDMA bands 1 and 2: the channel-0 frequency
    double channelStep = 0;   // Hz per GLONASS frequency channel, 0 elsewhere
};

// A continuous multipath arc of one signal: sums relative to the arc's first value.
struct QcArc {
    double offset = 0;        // m, first code-minus-carrier value of the arc
    double lastTime = -1;     // GPS s of its last value, -1 = no arc open
    QcSums all;
    QcSums bins[QC_ELEVATION_BINS];
};

struct QcTrack {              // sky-plot points, decimated by doubling the stride when full
    float azimuth[QC_TRACK_POINTS];     // deg
    float elevation[QC_TRACK_POINTS];   // deg
    double time[QC_TRACK_POINTS];       // GPS s
    int count = 0;
    int stride = 1;           // geometry updates per kept point
    int skipped = 0;
};

struct QcSatellite {
    int number = 0;           // as in the satellite lines (J01, S20 ...)
    int ephemerisFirst = 0;   // its records in QcSystem::ephemerisOrder
    int ephemerisCount = 0;
    int record = -1;          // record of the last geometry update, -1 = none usable
    double elevation = 0, azimuth = 0;   // deg, at the last geometry update
    double wavelength[QC_MAX_SIGNALS] = {};   // m, 0 = frequency unknown
    int8_t partner[QC_MAX_SIGNALS] = {};      // multipath partner signal + 1, 0 = not chosen yet
    int8_t gfA = -1, gfB = -1;                // geometry-free pair, chosen at its first epoch
    uint32_t epochs = 0;      // epochs with a satellite line
    uint32_t expected = 0;    // epochs above the mask by the ephemeris
    uint32_t presentExpected = 0;        // of those, with a satellite line
    uint32_t withoutEphemeris = 0;       // satellite lines with no usable ephemeris
    uint32_t signalPresent[QC_MAX_SIGNALS] = {};        // epochs with the signal's phase or code
    uint32_t signalPresentExpected[QC_MAX_SIGNALS] = {};   // of those, above the mask
    uint32_t phaseEpochs = 0; // epochs with a phase on any signal
    uint32_t lli = 0;         // phase observations with the loss-of-lock bit
    uint32_t gfSlips = 0;     // geometry-free jumps
    uint32_t slipEpochs = 0;  // epochs with a loss of lock or a jump
    uint32_t gaps = 0;        // phase returning after missing epochs above the mask
    int lastEpoch = -1;       // index of the last epoch with a satellite line
    double lastPhaseTime = -1;           // GPS s
    double lastGf = 0, lastGfTime = -1;  // m, GPS s
    QcArc arcs[QC_MAX_SIGNALS];
    QcSums multipath[QC_MAX_SIGNALS];    // arc-mean-removed values
    uint32_t timelinePhase[QC_TIMELINE_BINS] = {};
    uint32_t timelineExpected[QC_TIMELINE_BINS] = {};
    uint16_t timelineSlips[QC_TIMELINE_BINS] = {};
    QcTrack track;
};

struct QcSystem {
    bool present = false;     // the header lists its observation types
    int typeCount = 0;        // types listed so far
    int typesDeclared = 0;    // the count of the first line
    char types[QC_MAX_TYPES][4] = {};
    QcSignal signals[QC_MAX_SIGNALS];
    int signalCount = 0;
    int8_t satIndex[QC_MAX_SAT_NUMBER] = {};   // satellite number -> index + 1, 0 = none
    QcSatellite sats[QC_MAX_SATELLITES];
    int satCount = 0;
    int satOverflow = 0;      // satellites beyond the capacity, not reported
    int ephemerisOrder[MAX_EPHEMERIDES] = {};  // healthy record indices by satellite, then time
    double ephemerisTime[MAX_EPHEMERIDES] = {};   // GPS s, reference time of each of them
    QcSums snr[QC_MAX_SIGNALS][QC_ELEVATION_BINS];         // dB-Hz
    QcSums multipathBins[QC_MAX_SIGNALS][QC_ELEVATION_BINS];   // m, arc mean removed
};

struct QcTimeMark {           // a receiver gap or a clock jump
    double time = 0;          // GPS s
    double size = 0;          // s of missing data, or s of clock change
};

struct QcHeader {
    double version = 0;
    char marker[QC_TEXT] = {};
    char receiverNumber[QC_TEXT] = {}, receiverType[QC_TEXT] = {}, receiverVersion[QC_TEXT] = {};
    char antennaNumber[QC_TEXT] = {}, antennaType[QC_TEXT] = {};
    double position[3] = {};  // m, APPROX POSITION XYZ
    double interval = 0;      // s, 0 = not given
    double firstObs = 0, lastObs = 0;   // GPS s; 0 = not given
    int leapSeconds = 0;
    bool leapGiven = false;
    int8_t glonassChannel[QC_MAX_SAT_NUMBER] = {};
    bool glonassChannelKnown[QC_MAX_SAT_NUMBER] = {};
    bool complete = false;    // END OF HEADER seen
};

// The whole report state (several MB: heap-allocate it).
struct QcState {
    const EphemerisStore* ephemerides = nullptr;
    int defaultLeapSeconds = 18;  // s, GPS - UTC when the header has no LEAP SECONDS line
    double maskDeg = 10;
    QcHeader header;
    QcSystem systems[QC_SYSTEMS];
    // Line assembly.
    char line[QC_MAX_LINE];
    int lineLength = 0;
    bool lineTooLong = false;
    int linesToSkip = 0;      // event records after an epoch line with flag 2-6
    int satLinesLeft = 0;
    int typesSystem = -1;     // system of the last SYS / # / OBS TYPES line (continuations)
    // Station frame.
    bool stationKnown = false;
    double east[3] = {}, north[3] = {}, up[3] = {};
    // Epochs.
    uint32_t epochCount = 0;
    uint32_t satelliteLines = 0;   // satellite lines of all epochs
    double epochTime = 0;     // GPS s of the current epoch
    double firstEpoch = 0, lastEpoch = 0;
    double measuredInterval = 0;
    double nextGeometry = 0;
    bool geometryEpoch = false;
    uint32_t eventEpochs = 0; // epochs with flag 1-6
    double spanStart = 0, spanLength = 0;   // s, timeline and clock bins
    // Receiver gaps and clock.
    int gapCount = 0;
    QcTimeMark gaps[QC_MAX_LISTED];
    int clockJumpCount = 0;
    QcTimeMark clockJumps[QC_MAX_LISTED];
    QcSums clockBins[QC_CLOCK_BINS];   // s
    double lastClock = 0, lastClockTime = -1, clockDrift = 0;
    bool clockDriftKnown = false;
    bool finished = false;
};

// What the caller tells the report besides the observation text.
struct QcRunInfo {
    std::vector<std::string> files;   // files written by the run
    std::string logName;
};

// ---- Operations ----------------------------------------------------------------------------------

// Resets the state and keeps what the report reads: the stores (filled by pass 1), the mask.
void qcStart(QcState& qc, const EphemerisStore& ephemerides, int leapSeconds, double maskDeg);

// Consumes n bytes of the observation file's text; lines may arrive in pieces.
void qcConsumeObsText(QcState& qc, const char* data, std::size_t n);

// After the last byte: parses an unterminated last line and closes the open arcs.
void qcFinish(QcState& qc);

// A FILE* that writes to out and hands every byte to qcConsumeObsText; closing it closes out.
std::FILE* openQcTee(std::FILE* out, QcState& qc);

// The report as plain text, and as one HTML page (inline SVG and CSS, nothing from outside).
void writeQcText(std::FILE* out, const QcState& qc, const QcRunInfo& run);
void writeQcHtml(std::FILE* out, const QcState& qc, const QcRunInfo& run);

// ---- Parts shared by the parser, the statistics and the writers ----------------------------------

// Fixed-point RINEX field (blanks, sign, digits, point, decimals) to a number; false when blank
// or not a number. The fast routine and its std::from_chars twin give identical values.
bool parseFixedField(const char* text, int width, double& value);
bool parseFixedFieldSlow(const char* text, int width, double& value);

// Index of a system letter in QC_SYSTEM_LETTERS, -1 for any other character.
int qcSystemIndex(char letter);

// Header line (without CR LF) into the header tables.
void qcHeaderLine(QcState& qc, const char* line, int length);
// Called at END OF HEADER: signals, pairs, station frame, satellites of the stores.
void qcPrepare(QcState& qc);
// Epoch line and satellite line of the data section.
void qcEpochLine(QcState& qc, const char* line, int length);
void qcSatelliteLine(QcState& qc, const char* line, int length);
// The epoch's time (GPS s) and receiver clock offset (s) into the per-epoch statistics.
void qcEpochStatistics(QcState& qc, double t, bool clockGiven, double clock);

// Azimuth and elevation (deg) of every satellite with a usable record at the epoch time.
void qcUpdateGeometry(QcState& qc);

// Satellite slot of a system for a satellite number, created on first use; nullptr when full.
QcSatellite* qcSatellite(QcSystem& system, int number);

// True when the phase of signal j may pair with signal i: a band at least 10 % away in frequency
// (B1I with B1C would amplify the phase noise a hundredfold).
bool qcCanPair(const QcSystem& s, int i, int j);

// Elevation bin (0 .. QC_ELEVATION_BINS-1) of an elevation in degrees.
int qcElevationBin(double elevationDeg);

// Completeness figures: epochs present and expected above the mask.
struct QcCompleteness {
    double present = 0, expected = 0;
};
QcCompleteness systemCompleteness(const QcSystem& system);
QcCompleteness signalCompleteness(const QcSystem& system, int signal);
// Root mean square of arc-mean-removed sums, 0 without values.
double sumsRms(const QcSums& s);
// Multipath RMS of a satellite's first signal that has one, 0 without.
double satelliteMultipathRms(const QcSystem& system, const QcSatellite& satellite);
// Calls visit(system index, system, satellite) for every satellite with epochs of a present
// system, in the order G R E J C I S and then by number: the rows of the per-satellite tables.
template <class Visit>
void forEachTrackedSatellite(const QcState& qc, Visit visit) {
    for (int sys = 0; sys < QC_SYSTEMS; ++sys) {
        const QcSystem& s = qc.systems[sys];
        for (int i = 0; s.present && i < s.satCount; ++i)
            if (s.sats[i].epochs != 0) visit(sys, s, s.sats[i]);
    }
}
// Folded sums of every satellite for one signal.
QcSums systemMultipath(const QcSystem& system, int signal);
// printf-formatted text to a report file.
void qcPrint(std::FILE* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Per cent of present over expected, 0 when nothing was expected.
double completenessPercent(const QcCompleteness& c);
// "2025-06-01 00:00:00" of GPS seconds.
std::string qcTimeText(double gpsSeconds);
