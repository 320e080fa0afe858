// Satellite positions from the stored broadcast ephemerides: the Keplerian orbit of the GPS,
// QZSS, Galileo, BeiDou and NavIC interface documents, GLONASS state-vector integration, SBAS.
#include <cmath>

#include "nav/nav.h"

namespace {

// Time from the reference epoch, folded into one week either side (week numbers that differ by
// one at a week rollover, CNAV weeks of toc).
double sinceReference(double t, double reference) {
    // The loops take off or add whole weeks until the result lies within half a week of zero. A
    // difference of 604900 s comes back as 100 s, so a week number that is one off does no harm.
    double tk = t - reference;
    while (tk > HALF_WEEK_SECONDS) tk -= WEEK_SECONDS;
    while (tk < -HALF_WEEK_SECONDS) tk += WEEK_SECONDS;
    return tk;
}

// Filled by position in the satellitePositionAt calls, so the order of the fields matters.
struct OrbitConstants {
    double gm;          // m^3/s^2
    double earthRate;   // rad/s
    bool beidouGeo;     // node not rotated with the Earth, then tilted by -5 degrees
};

// The ICD Keplerian algorithm at tk seconds from toe.
template <typename Record>
EcefPosition keplerPosition(const Record& r, double tk, const OrbitConstants& k) {
    const double a = r.sqrtA * r.sqrtA;
    // Mean motion from the semi-major axis plus the broadcast correction. For a GPS orbit with
    // sqrtA near 5153.7, a is about 26561 km and n about 1.4585e-4 rad/s, two turns per sidereal
    // day.
    const double n = std::sqrt(k.gm / (a * a * a)) + double(r.deltaN);
    const double m = r.m0 + n * tk;
    double e = m;   // eccentric anomaly by fixed-point iteration (e < 0.03 for these orbits)
    // Each pass shrinks the error by roughly the factor r.e, so small eccentricities converge
    // within a few passes. The limit of 30 ends the loop even if the difference never falls below
    // 1e-14.
    for (int i = 0; i < 30; ++i) {
        const double next = m + r.e * std::sin(e);
        if (std::fabs(next - e) < 1e-14) {
            e = next;
            break;
        }
        e = next;
    }
    // atan2 takes sine and cosine separately and so keeps the quadrant. Their common divisor 1 - e
    // cos E is positive and can be left out.
    const double nu = std::atan2(std::sqrt(1 - r.e * r.e) * std::sin(e), std::cos(e) - r.e);
    const double phi = nu + r.omega;
    // The harmonic corrections to u, radius and inc all use the uncorrected phi; feeding the
    // corrected u back in would change the algorithm.
    const double s2 = std::sin(2 * phi), c2 = std::cos(2 * phi);
    const double u = phi + double(r.cus) * s2 + double(r.cuc) * c2;
    const double radius = a * (1 - r.e * std::cos(e)) + double(r.crs) * s2 + double(r.crc) * c2;
    const double inc = r.i0 + double(r.idot) * tk + double(r.cis) * s2 + double(r.cic) * c2;
    const double xp = radius * std::cos(u), yp = radius * std::sin(u);
    const double ci = std::cos(inc), si = std::sin(inc);
    if (!k.beidouGeo) {
        // The Earth's rotation enters twice: over tk, and over toe, because omega0 refers to the
        // start of the week. This needs toe as seconds of the week, not the full GPS time.
        const double node = r.omega0 + (double(r.omegaDot) - k.earthRate) * tk - k.earthRate * double(r.toe);
        const double cn = std::cos(node), sn = std::sin(node);
        return {xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * si};
    }
    // BeiDou GEO: position in the inertial-like frame of toe, tilted by -5 degrees about X, then
    // rotated by the Earth's turn since toe.
    const double node = r.omega0 + double(r.omegaDot) * tk - k.earthRate * double(r.toe);
    const double cn = std::cos(node), sn = std::sin(node);
    const double gx = xp * cn - yp * ci * sn, gy = xp * sn + yp * ci * cn, gz = yp * si;
    const double tilt = -5.0 * NAV_PI / 180.0;
    const double ct = std::cos(tilt), st = std::sin(tilt);
    const double rx = gx, ry = ct * gy + st * gz, rz = -st * gy + ct * gz;
    // The node above leaves out the Earth's turn over tk, which is applied here instead. It must
    // follow the tilt, as the two rotations do not commute.
    const double turn = k.earthRate * tk;
    const double cz = std::cos(turn), sz = std::sin(turn);
    return {cz * rx + sz * ry, -sz * rx + cz * ry, rz};
}

// PZ-90 equations of motion (m, m/s) with J2, Earth rotation and the broadcast acceleration.
void glonassDerivative(const double s[6], const double acc[3], double d[6]) {
    // s holds the position in elements 0-2 and the velocity in 3-5; d receives their time
    // derivatives in the same order.
    const double r2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
    const double r = std::sqrt(r2);
    const double mu = GM_GLONASS / (r2 * r);
    const double j = 1.5 * GLONASS_J2 * GM_GLONASS * GLONASS_EARTH_RADIUS * GLONASS_EARTH_RADIUS / (r2 * r2 * r);
    const double z5 = 5 * s[2] * s[2] / r2;
    const double w2 = EARTH_RATE_GLONASS * EARTH_RATE_GLONASS;
    d[0] = s[3];
    d[1] = s[4];
    d[2] = s[5];
    // The w2 and 2 * EARTH_RATE_GLONASS terms are the centrifugal and Coriolis accelerations of
    // the rotating frame. They act in x and y only, since the frame turns about z; the J2 term
    // likewise has 3 instead of 1 for z.
    d[3] = -mu * s[0] - j * s[0] * (1 - z5) + w2 * s[0] + 2 * EARTH_RATE_GLONASS * s[4] + acc[0];
    d[4] = -mu * s[1] - j * s[1] * (1 - z5) + w2 * s[1] - 2 * EARTH_RATE_GLONASS * s[3] + acc[1];
    d[5] = -mu * s[2] - j * s[2] * (3 - z5) + acc[2];
}

// Classical fourth-order Runge-Kutta. The slopes all start from the unchanged s, so s is updated
// only after k4; a negative h integrates backwards.
void rungeKuttaStep(double s[6], const double acc[3], double h) {
    double k1[6], k2[6], k3[6], k4[6], w[6];
    glonassDerivative(s, acc, k1);
    for (int i = 0; i < 6; ++i) w[i] = s[i] + 0.5 * h * k1[i];
    glonassDerivative(w, acc, k2);
    for (int i = 0; i < 6; ++i) w[i] = s[i] + 0.5 * h * k2[i];
    glonassDerivative(w, acc, k3);
    for (int i = 0; i < 6; ++i) w[i] = s[i] + h * k3[i];
    glonassDerivative(w, acc, k4);
    for (int i = 0; i < 6; ++i) s[i] += h / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
}

// Week 2300 and second 100 give 1391040100, one continuous count without a jump at the week
// rollover.
double weekSeconds(int week, double secondsOfWeek) { return double(week) * WEEK_SECONDS + secondsOfWeek; }

}  // namespace

// Counts seconds from the GPS epoch without any leap-second correction, so the result stays in the
// time scale of the date passed in.
double gpsSecondsOf(int year, int month, int day, int hour, int minute, double second) {
    const int64_t days = daysFromCivil(year, month, day) - GPS_EPOCH_DAYS;
    return double(days) * DAY_SECONDS + hour * 3600.0 + minute * 60.0 + second;
}

double referenceGpsSeconds(const GpsEphemeris& r) { return weekSeconds(r.week, r.toe); }
double referenceGpsSeconds(const GalileoEphemeris& r) { return weekSeconds(r.week, r.toe); }
double referenceGpsSeconds(const NavicEphemeris& r) { return weekSeconds(r.week, r.toe); }
// Both the week numbering and the clock offset of BDT are converted, so the result compares
// directly with the GPS times of the other systems.
double referenceGpsSeconds(const BeidouEphemeris& r) {
    return weekSeconds(r.week + BDT_TO_GPS_WEEKS, r.toe) - BDT_MINUS_GPS_SECONDS;
}
// tbEpoch is in UTC, hence the added leap seconds: with a count of 18, 12:15:00 becomes 12:15:18
// GPS time.
double referenceGpsSeconds(const GlonassEphemeris& r, int leapSeconds) {
    const EpochDate& e = r.tbEpoch;
    return gpsSecondsOf(int(e.year), int(e.month), int(e.day), int(e.hour), int(e.minute), double(e.second)) +
           leapSeconds;
}
double referenceGpsSeconds(const SbasEphemeris& r) { return sbasReferenceKey(r); }

bool isHealthy(const GpsEphemeris& r) { return r.health == 0; }
bool isHealthy(const GalileoEphemeris& r) { return r.health == 0; }
bool isHealthy(const BeidouEphemeris& r) { return r.health == 0; }
bool isHealthy(const NavicEphemeris& r) { return r.health == 0; }
// Only the lowest bit decides: a health value of 2 counts as healthy, 3 does not.
bool isHealthy(const GlonassEphemeris& r) { return (r.health & 1) == 0; }
bool isHealthy(const SbasEphemeris& r) { return r.uraIndex < 15; }

EcefPosition satellitePositionAt(const GpsEphemeris& r, double t) {
    return keplerPosition(r, sinceReference(t, referenceGpsSeconds(r)), {GM_GPS, EARTH_RATE_WGS84, false});
}

EcefPosition satellitePositionAt(const GalileoEphemeris& r, double t) {
    return keplerPosition(r, sinceReference(t, referenceGpsSeconds(r)), {GM_GALILEO, EARTH_RATE_WGS84, false});
}

EcefPosition satellitePositionAt(const NavicEphemeris& r, double t) {
    return keplerPosition(r, sinceReference(t, referenceGpsSeconds(r)), {GM_GPS, EARTH_RATE_WGS84, false});
}

EcefPosition satellitePositionAt(const BeidouEphemeris& r, double t) {
    // Satellites 1-5 and 59-63 are the geostationary ones and take the tilted-frame branch; the
    // others use the ordinary node formula.
    const bool geo = (r.sat >= 1 && r.sat <= 5) || (r.sat >= 59 && r.sat <= 63);
    return keplerPosition(r, sinceReference(t, referenceGpsSeconds(r)), {GM_BEIDOU, EARTH_RATE_BEIDOU, geo});
}

EcefPosition satellitePositionAt(const GlonassEphemeris& r, double t, int leapSeconds) {
    // The record holds kilometres, the equations of motion need metres.
    double s[6] = {r.x * 1000, r.y * 1000, r.z * 1000, double(r.vx) * 1000, double(r.vy) * 1000,
                   double(r.vz) * 1000};
    const double acc[3] = {double(r.ax) * 1000, double(r.ay) * 1000, double(r.az) * 1000};
    double remaining = sinceReference(t, referenceGpsSeconds(r, leapSeconds));
    while (std::fabs(remaining) > 1e-9) {
        // Full steps are taken until less than one is left, then the exact rest. If the step were
        // 60 s, 150 s would go as 60, 60 and 30; copysign does the same backwards for a time
        // before tb. The last step leaves remaining at zero and ends the loop.
        const double h = std::fabs(remaining) > GLONASS_STEP_SECONDS ? std::copysign(GLONASS_STEP_SECONDS, remaining)
                                                                     : remaining;
        rungeKuttaStep(s, acc, h);
        remaining -= h;
    }
    return {s[0], s[1], s[2]};
}

EcefPosition satellitePositionAt(const SbasEphemeris& r, double t) {
    const double dt = sinceReference(t, referenceGpsSeconds(r));
    // Constant-acceleration motion from t0. Unlike the GLONASS state, the values are used without
    // scaling, and the floats are widened first to keep the sum in double precision.
    const auto at = [dt](double p, float v, float a) { return p + double(v) * dt + 0.5 * double(a) * dt * dt; };
    return {at(r.x, r.vx, r.ax), at(r.y, r.vy, r.ay), at(r.z, r.vz, r.az)};
}
