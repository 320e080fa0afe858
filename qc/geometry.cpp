// Geometry of the report: signals and their frequencies from the observation types, the station
// frame of the header position, and each satellite's azimuth and elevation from the broadcast
// record nearest in time with a usable health.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qc/qc.h"

namespace {

// Prepares what the quality report needs to place satellites in the sky, then recomputes their
// angles epoch by epoch. qcPrepare runs first: it groups observation types into signals with
// frequencies and partners, builds the station's east, north and up axes, sets the time span, and
// indexes the healthy ephemeris records by satellite and time. qcUpdateGeometry then reads
// qc.epochTime and that index to choose a record and compute azimuth and elevation. Both leave the
// satellites alone when there are no ephemerides or the station position is unknown. The results
// live in the shared QcState.
constexpr double DEG = 180.0 / NAV_PI;

// Carrier frequency of a band (the digit of the observation code), Hz; 0 when unknown.
// GLONASS FDMA bands 1 and 2 give the channel-0 frequency and the step per channel.
double bandFrequency(int system, char band, double& channelStep) {
    // Cleared first, so a band without frequency channels leaves a step of 0 and its frequency can
    // be used as it is.
    channelStep = 0;
    switch (QC_SYSTEM_LETTERS[system]) {
    case 'G': case 'J': case 'S':
        if (band == '1') return 1575.42e6;
        if (band == '2') return 1227.60e6;
        if (band == '5') return 1176.45e6;
        if (band == '6') return 1278.75e6;
        return 0;
    // The carrier of channel k is the returned value plus k times the step: on band 1, channel -7
    // gives 1602.0 - 7 x 0.5625 = 1598.0625 MHz.
    case 'R':
        if (band == '1') { channelStep = 0.5625e6; return 1602.0e6; }
        if (band == '2') { channelStep = 0.4375e6; return 1246.0e6; }
        if (band == '3') return 1202.025e6;
        if (band == '4') return 1600.995e6;
        if (band == '6') return 1248.06e6;
        return 0;
    case 'E':
        if (band == '1') return 1575.42e6;
        if (band == '5') return 1176.45e6;
        if (band == '7') return 1207.14e6;
        if (band == '8') return 1191.795e6;
        if (band == '6') return 1278.75e6;
        return 0;
    // The same digit can mean another carrier here: band 2 is 1561.098 MHz and band 6 is 1268.52
    // MHz, so the system has to be chosen before the band.
    case 'C':
        if (band == '1') return 1575.42e6;
        if (band == '2') return 1561.098e6;
        if (band == '5') return 1176.45e6;
        if (band == '7') return 1207.14e6;
        if (band == '8') return 1191.795e6;
        if (band == '6') return 1268.52e6;
        return 0;
    case 'I':
        if (band == '5') return 1176.45e6;
        if (band == '9') return 2492.028e6;
        if (band == '1') return 1575.42e6;
        return 0;
    default:
        return 0;
    }
}

// A signal is the band and attribute of a code, so C1C, L1C and S1C all meet in signal "1C".
// Returns -1 when the table is full, and prepareSignals then skips that type.
int findOrAddSignal(QcSystem& s, const char* code) {
    for (int i = 0; i < s.signalCount; ++i)
        if (s.signals[i].name[0] == code[1] && s.signals[i].name[1] == code[2]) return i;
    if (s.signalCount >= QC_MAX_SIGNALS) return -1;
    QcSignal& g = s.signals[s.signalCount];
    g.name[0] = code[1];
    g.name[1] = code[2];
    g.name[2] = 0;
    return s.signalCount++;
}

void prepareSignals(int system, QcSystem& s) {
    for (int t = 0; t < s.typeCount; ++t) {
        const char* code = s.types[t];
        if (code[0] != 'C' && code[0] != 'L' && code[0] != 'S') continue;
        const int i = findOrAddSignal(s, code);
        if (i < 0) continue;
        QcSignal& g = s.signals[i];
        if (code[0] == 'C') g.codeType = t;
        else if (code[0] == 'L') g.phaseType = t;
        else g.snrType = t;
        g.frequency = bandFrequency(system, code[1], g.channelStep);
    }
    // Runs after all types are read, because qcCanPair needs the phase type and frequency of both
    // signals. The first match in signal order wins; the loop relies on partner being negative
    // until then.
    for (int i = 0; i < s.signalCount; ++i)
        for (int j = 0; j < s.signalCount && s.signals[i].partner < 0; ++j)
            if (qcCanPair(s, i, j)) s.signals[i].partner = j;
}

void prepareStation(QcState& qc) {
    const double* p = qc.header.position;
    const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A header position of all zeros gives r = 0 and ends here as unknown, which turns off all
    // azimuths and elevations.
    qc.stationKnown = r > 6.0e6 && r < 7.0e6;   // a position near the Earth's surface
    if (!qc.stationKnown) return;
    // Geodetic latitude on WGS 84 by iteration, then the local east, north and up axes.
    constexpr double A = 6378137.0, F = 1 / 298.257223563, E2 = F * (2 - F);
    const double lon = std::atan2(p[1], p[0]);
    const double rho = std::hypot(p[0], p[1]);
    double lat = std::atan2(p[2], rho * (1 - E2));
    // The starting latitude is exact for a height of zero; each round recomputes the height and
    // corrects the latitude with it.
    for (int i = 0; i < 8; ++i) {
        const double n = A / std::sqrt(1 - E2 * std::sin(lat) * std::sin(lat));
        const double h = rho / std::cos(lat) - n;
        lat = std::atan2(p[2], rho * (1 - E2 * n / (n + h)));
    }
    const double sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Unit vectors in Earth-fixed axes. At latitude 0 and longitude 0 they are east (0,1,0), north
    // (0,0,1) and up (1,0,0).
    const double east[3] = {-so, co, 0}, north[3] = {-sl * co, -sl * so, cl}, up[3] = {cl * co, cl * so, sl};
    std::memcpy(qc.east, east, sizeof east);
    std::memcpy(qc.north, north, sizeof north);
    std::memcpy(qc.up, up, sizeof up);
}

// Satellite number of the satellite lines for a stored record's satellite field.
int fileNumber(int system, int recordSat) {
    // QZSS 193 becomes 1 and SBAS 120 becomes 20. A number below the offset turns zero or
    // negative, which indexStore rejects.
    if (QC_SYSTEM_LETTERS[system] == 'J') return recordSat - 192;
    if (QC_SYSTEM_LETTERS[system] == 'S') return recordSat - 100;
    return recordSat;
}

int leapOf(const QcState& qc) { return qc.header.leapGiven ? qc.header.leapSeconds : qc.defaultLeapSeconds; }

// The GLONASS overload takes the leap seconds as well, so the choice is made at compile time and
// only the matching call has to compile for each record type.
template <typename Record>
double referenceOf(const Record& r, int leap) {
    if constexpr (std::is_same_v<Record, GlonassEphemeris>) return referenceGpsSeconds(r, leap);
    else {
        (void)leap;
        return referenceGpsSeconds(r);
    }
}

template <typename Record>
EcefPosition positionOf(const Record& r, double t, int leap) {
    if constexpr (std::is_same_v<Record, GlonassEphemeris>) return satellitePositionAt(r, t, leap);
    else {
        (void)leap;
        return satellitePositionAt(r, t);
    }
}

template <typename Record>
double ageLimit() {
    if constexpr (std::is_same_v<Record, GlonassEphemeris>) return QC_EPHEMERIS_AGE_GLONASS;
    else if constexpr (std::is_same_v<Record, SbasEphemeris>) return QC_EPHEMERIS_AGE_SBAS;
    else return QC_EPHEMERIS_AGE_KEPLER;
}

// Satellites of one store: a slot for each, and the record indices ordered by satellite, time.
template <typename Record>
void indexStore(QcState& qc, int system, const EphemerisTable<Record>& table) {
    QcSystem& s = qc.systems[system];
    const int leap = leapOf(qc);
    int n = 0;
    const int count = std::min(table.count, MAX_EPHEMERIDES);
    for (int i = 0; i < count; ++i) {
        const int number = fileNumber(system, int(table.records[i].sat));
        if (table.records[i].sat == 0 || number <= 0 || number >= QC_MAX_SAT_NUMBER) continue;
        // Health is tested first, so an unhealthy record never opens a satellite slot. A healthy
        // one does so even if the satellite is never observed.
        if (!isHealthy(table.records[i]) || !qcSatellite(s, number)) continue;
        s.ephemerisOrder[n++] = i;
    }
    std::sort(s.ephemerisOrder, s.ephemerisOrder + n, [&](int a, int b) {
        const Record& ra = table.records[a];
        const Record& rb = table.records[b];
        if (ra.sat != rb.sat) return ra.sat < rb.sat;
        return referenceOf(ra, leap) < referenceOf(rb, leap);
    });
    // The times are copied in sorted order, so that updateSystem can search plain doubles; entry k
    // here and in ephemerisOrder belong to the same record.
    for (int k = 0; k < n; ++k) s.ephemerisTime[k] = referenceOf(table.records[s.ephemerisOrder[k]], leap);
    // Each run of equal satellites becomes one range: satellites 3, 3, 3, 7 give first 0, count 3
    // and then first 3, count 1. The slot lookup succeeds because the first loop created the slot.
    for (int k = 0; k < n;) {
        const int sat = int(table.records[s.ephemerisOrder[k]].sat);
        int end = k;
        while (end < n && int(table.records[s.ephemerisOrder[end]].sat) == sat) ++end;
        QcSatellite* q = qcSatellite(s, fileNumber(system, sat));
        q->ephemerisFirst = k;
        q->ephemerisCount = end - k;
        k = end;
    }
}

template <typename Record>
void updateSystem(QcState& qc, int system, const EphemerisTable<Record>& table) {
    QcSystem& s = qc.systems[system];
    const int leap = leapOf(qc);
    const double t = qc.epochTime;
    const double* p = qc.header.position;
    for (int i = 0; i < s.satCount; ++i) {
        QcSatellite& q = s.sats[i];
        // The healthy record nearest in time: the first at or after t, or the one before it.
        q.record = -1;
        const double* first = s.ephemerisTime + q.ephemerisFirst;
        const double* last = first + q.ephemerisCount;
        const double* at = std::lower_bound(first, last, t);
        // Starting from the age limit lets one comparison reject both records that are too old and
        // the farther neighbour. At equal distance the later record wins, as it is tried second.
        double best = ageLimit<Record>();
        for (const double* k : {at - 1, at}) {
            if (k < first || k >= last || std::fabs(t - *k) > best) continue;
            best = std::fabs(t - *k);
            q.record = s.ephemerisOrder[k - s.ephemerisTime];
        }
        // The angles keep their previous values here, so record has to be tested before they are
        // used.
        if (q.record < 0) continue;
        const EcefPosition x = positionOf(table.records[q.record], t, leap);
        const double d[3] = {x.x - p[0], x.y - p[1], x.z - p[2]};
        const double e = d[0] * qc.east[0] + d[1] * qc.east[1] + d[2] * qc.east[2];
        const double nn = d[0] * qc.north[0] + d[1] * qc.north[1] + d[2] * qc.north[2];
        const double u = d[0] * qc.up[0] + d[1] * qc.up[1] + d[2] * qc.up[2];
        q.elevation = std::atan2(u, std::hypot(e, nn)) * DEG;
        // Clockwise from north: due west gives -90, which becomes 270.
        q.azimuth = std::atan2(e, nn) * DEG;
        if (q.azimuth < 0) q.azimuth += 360;
    }
}

}  // namespace

// satIndex stores the slot plus one, so 0 means no slot yet. A new number takes the next slot;
// satOverflow counts refused calls, not distinct satellites.
QcSatellite* qcSatellite(QcSystem& s, int number) {
    if (number <= 0 || number >= QC_MAX_SAT_NUMBER) return nullptr;
    if (s.satIndex[number] > 0) return &s.sats[s.satIndex[number] - 1];
    if (s.satCount >= QC_MAX_SATELLITES) {
        ++s.satOverflow;
        return nullptr;
    }
    QcSatellite& q = s.sats[s.satCount];
    q.number = number;
    s.satIndex[number] = int8_t(++s.satCount);
    return &q;
}

// Signal j must have a phase, signal i need not. The frequencies must also lie far enough apart:
// 1575.42 and 1176.45 MHz have a ratio of about 1.34.
bool qcCanPair(const QcSystem& s, int i, int j) {
    const double fi = s.signals[i].frequency, fj = s.signals[j].frequency;
    return s.signals[j].phaseType >= 0 && fi > 0 && fj > 0 && std::max(fi, fj) / std::min(fi, fj) >= QC_MIN_FREQUENCY_RATIO;
}

int qcElevationBin(double elevationDeg) {
    const int b = int(elevationDeg / QC_BIN_DEGREES);
    return b < 0 ? 0 : (b >= QC_ELEVATION_BINS ? QC_ELEVATION_BINS - 1 : b);
}

void qcPrepare(QcState& qc) {
    for (int sys = 0; sys < QC_SYSTEMS; ++sys)
        if (qc.systems[sys].present) prepareSignals(sys, qc.systems[sys]);
    prepareStation(qc);
    const QcHeader& h = qc.header;
    if (h.lastObs > h.firstObs && h.firstObs > 0) {
        qc.spanStart = h.firstObs;
        // The last epoch counts for a full interval: epochs from 0 to 3570 s at 30 s span 3600 s.
        // Without a header interval, 1 s is added.
        qc.spanLength = h.lastObs - h.firstObs + (h.interval > 0 ? h.interval : 1);
    }
    if (!qc.ephemerides || !qc.stationKnown) return;
    const EphemerisStore& e = *qc.ephemerides;
    // The system index and the store are paired by hand here and in qcUpdateGeometry; both must
    // follow the order of QC_SYSTEM_LETTERS, which fileNumber reads with the same index.
    if (qc.systems[0].present) indexStore(qc, 0, e.gps);
    if (qc.systems[1].present) indexStore(qc, 1, e.glonass);
    if (qc.systems[2].present) indexStore(qc, 2, e.galileo);
    if (qc.systems[3].present) indexStore(qc, 3, e.qzss);
    if (qc.systems[4].present) indexStore(qc, 4, e.beidou);
    if (qc.systems[5].present) indexStore(qc, 5, e.navic);
    if (qc.systems[6].present) indexStore(qc, 6, e.sbas);
}

void qcUpdateGeometry(QcState& qc) {
    if (!qc.ephemerides || !qc.stationKnown) return;
    const EphemerisStore& e = *qc.ephemerides;
    if (qc.systems[0].present) updateSystem(qc, 0, e.gps);
    if (qc.systems[1].present) updateSystem(qc, 1, e.glonass);
    if (qc.systems[2].present) updateSystem(qc, 2, e.galileo);
    if (qc.systems[3].present) updateSystem(qc, 3, e.qzss);
    if (qc.systems[4].present) updateSystem(qc, 4, e.beidou);
    if (qc.systems[5].present) updateSystem(qc, 5, e.navic);
    if (qc.systems[6].present) updateSystem(qc, 6, e.sbas);
}
