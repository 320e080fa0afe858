// Broadcast ephemeris sets of every satellite, derived from its reference orbit so that all
// sets of one satellite describe the same motion, with every value as the messages carry it.
#include <cmath>

#include "krfsim.h"

namespace krfsim {

namespace {

double wrapAngle(double a) {
    a = std::fmod(a, 2 * PI);
    if (a >= PI) a -= 2 * PI;
    if (a < -PI) a += 2 * PI;
    return a;
}

float toFloat(double v) { return static_cast<float>(v); }

// A rate sent in single-precision semicircles per second, as the receiver of the message
// turns it back into radians (float widened, multiplied by pi, rounded to float).
double rateAsSent(double radians, float& semicircles) {
    semicircles = toFloat(radians / PI);
    return static_cast<double>(toFloat(static_cast<double>(semicircles) * PI));
}

double systemMu(System s) { return (s == GALILEO || s == BEIDOU) ? MU_GALILEO : MU_GPS; }
double systemOmega(System s) { return s == BEIDOU ? OMEGA_BEIDOU : OMEGA_EARTH; }

double keplerSpacing(System s) {
    switch (s) {
        case GALILEO: return 600;
        case QZSS: case BEIDOU: return 3600;
        case SBAS: return 86400;
        default: return 7200;
    }
}

// Fraction of a spacing by which the set being sent leads the time: GPS-type sets are sent
// before their toe, Galileo sets only after it (age of data above 0), BeiDou sets around it.
double broadcastLead(System s) {
    switch (s) {
        case GALILEO: return -1e-9;
        case BEIDOU: return 0.5;
        default: return 1;
    }
}

// Week of the system at simulation time 0 (the start of GPS week week0).
int systemWeekOffset(System s) {
    switch (s) {
        case GALILEO: return -GST_WEEK_OFFSET;
        case BEIDOU: return -BDT_WEEK_OFFSET;
        default: return 0;
    }
}

void rotateZ(double angle, double v[3]) {   // frame rotation about z
    const double c = std::cos(angle), s = std::sin(angle);
    const double x = c * v[0] + s * v[1], y = -s * v[0] + c * v[1];
    v[0] = x;
    v[1] = y;
}

void rotateX(double angle, double v[3]) {   // frame rotation about x
    const double c = std::cos(angle), s = std::sin(angle);
    const double y = c * v[1] + s * v[2], z = -s * v[1] + c * v[2];
    v[1] = y;
    v[2] = z;
}

}  // namespace

double meanFromTrue(double nu, double e) {
    const double ea = 2 * std::atan(std::sqrt((1 - e) / (1 + e)) * std::tan(nu / 2));
    return ea - e * std::sin(ea);
}

// Two-body position and velocity in the frame of the elements.
void elementsToState(double mu, double a, double e, double i, double raan, double argp, double m, double r[3], double v[3]) {
    double ea = m;
    for (int k = 0; k < 50; ++k) ea -= (ea - e * std::sin(ea) - m) / (1 - e * std::cos(ea));
    const double nu = std::atan2(std::sqrt(1 - e * e) * std::sin(ea), std::cos(ea) - e);
    const double p = a * (1 - e * e), rad = a * (1 - e * std::cos(ea));
    const double u = argp + nu;
    const double cO = std::cos(raan), sO = std::sin(raan), ci = std::cos(i), si = std::sin(i);
    const double cu = std::cos(u), su = std::sin(u);
    r[0] = rad * (cO * cu - sO * su * ci);
    r[1] = rad * (sO * cu + cO * su * ci);
    r[2] = rad * su * si;
    const double h = std::sqrt(mu * p);
    const double vr = std::sqrt(mu / p) * e * std::sin(nu), vt = h / rad;
    v[0] = vr * r[0] / rad + vt * (-cO * su - sO * cu * ci);
    v[1] = vr * r[1] / rad + vt * (-sO * su + cO * cu * ci);
    v[2] = vr * r[2] / rad + vt * (cu * si);
}

// Osculating elements of a two-body state: inclination, node, argument of perigee, mean anomaly.
void stateToElements(double mu, const double r[3], const double v[3], double& a, double& e, double& i,
                     double& raan, double& argp, double& m) {
    const double hx = r[1] * v[2] - r[2] * v[1], hy = r[2] * v[0] - r[0] * v[2], hz = r[0] * v[1] - r[1] * v[0];
    const double h = std::sqrt(hx * hx + hy * hy + hz * hz);
    const double rad = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    a = 1 / (2 / rad - v2 / mu);
    i = std::acos(hz / h);
    raan = std::atan2(hx, -hy);
    const double rv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
    double ev[3];
    for (int k = 0; k < 3; ++k) ev[k] = ((v2 - mu / rad) * r[k] - rv * v[k]) / mu;
    e = std::sqrt(ev[0] * ev[0] + ev[1] * ev[1] + ev[2] * ev[2]);
    // Angles in the orbital plane, from the node line.
    const double nx = std::cos(raan), ny = std::sin(raan);
    const double ux = r[0] * nx + r[1] * ny;
    const double uy = (-r[0] * ny + r[1] * nx) * std::cos(i) + r[2] * std::sin(i);
    const double u = std::atan2(uy, ux);
    const double px = ev[0] * nx + ev[1] * ny;
    const double py = (-ev[0] * ny + ev[1] * nx) * std::cos(i) + ev[2] * std::sin(i);
    argp = std::atan2(py, px);
    m = meanFromTrue(u - argp, e);
}

double keplerSetToe(System system, int index) { return index * keplerSpacing(system); }

int keplerSetIndex(const Satellite& s, double t) {
    return int(std::floor(t / keplerSpacing(s.system) + 0.5));
}

int keplerBroadcastIndex(const Satellite& s, double t) {
    return int(std::floor(t / keplerSpacing(s.system) + broadcastLead(s.system)));
}

// Set `index` of a Keplerian satellite, from its elements at system time 0.
static void makeKeplerSet(const Satellite& s, int index, KeplerEphemeris& eph) {
    const OrbitElements& o = s.orbit;
    eph = KeplerEphemeris{};
    eph.mu = systemMu(s.system);
    eph.omegaE = systemOmega(s.system);
    eph.geo = o.geo;
    const double spacing = keplerSpacing(s.system);
    const double toe = index * spacing;
    const double weeks = std::floor(toe / SECONDS_PER_WEEK);
    eph.toeAbs = eph.tocAbs = toe;
    eph.toe = eph.toc = toe - weeks * SECONDS_PER_WEEK;
    eph.week = int(weeks) + systemWeekOffset(s.system);
    eph.sqrtA = std::sqrt(o.a);
    double inc;
    if (o.geo) {
        // The set's frame: inertial axes at toe, tilted by 5 degrees about x.
        double r[3], v[3];
        const double n0 = std::sqrt(eph.mu / (o.a * o.a * o.a));
        elementsToState(eph.mu, o.a, o.e, o.i, o.raan, o.argPerigee, o.meanAnomaly + n0 * toe, r, v);
        rotateZ(eph.omegaE * toe, r);
        rotateZ(eph.omegaE * toe, v);
        rotateX(5.0 * PI / 180.0, r);
        rotateX(5.0 * PI / 180.0, v);
        double a, e, raan, argp, m;
        stateToElements(eph.mu, r, v, a, e, inc, raan, argp, m);
        eph.sqrtA = std::sqrt(a);
        eph.e = e;
        eph.m0Sc = wrapAngle(m) / PI;
        eph.omega0Sc = wrapAngle(raan + eph.omegaE * eph.toe) / PI;
        eph.omegaSc = wrapAngle(argp) / PI;
        inc = static_cast<double>(toFloat(inc));
    } else {
        eph.e = o.e;
        eph.deltaN = rateAsSent(o.deltaN, eph.deltaNSc);
        eph.omegaDot = rateAsSent(o.omegaDot, eph.omegaDotSc);
        const double n = std::sqrt(eph.mu / (o.a * o.a * o.a)) + eph.deltaN;
        eph.m0Sc = wrapAngle(o.meanAnomaly + n * toe) / PI;
        eph.omega0Sc = wrapAngle(o.raan + (eph.omegaDot - eph.omegaE) * toe + eph.omegaE * eph.toe) / PI;
        eph.omegaSc = o.argPerigee / PI;
        // Inclination steps of whole single-precision units between sets (o.idot is chosen so),
        // so every set's i0 is exact in single precision as the navigation file writes it.
        inc = o.i + std::round(o.idot * spacing * 16777216.0) / 16777216.0 * index;
        eph.crc = o.crc; eph.crs = o.crs; eph.cuc = o.cuc; eph.cus = o.cus; eph.cic = o.cic; eph.cis = o.cis;
    }
    eph.idot = rateAsSent(o.geo ? 0.0 : o.idot, eph.idotSc);
    eph.i0Sc = inc / PI;
    eph.i0 = static_cast<double>(toFloat(eph.i0Sc * PI));
    eph.m0 = eph.m0Sc * PI;
    eph.omega0 = eph.omega0Sc * PI;
    eph.omega = eph.omegaSc * PI;
    eph.af0 = static_cast<double>(toFloat(s.clockBias + s.clockDrift * toe));
    eph.af1 = static_cast<double>(toFloat(s.clockDrift));
    eph.af2 = 0;
    eph.iode = ((index % 240) + 240) % 240;
    eph.iodc = eph.iode;
}

const KeplerEphemeris& keplerSet(Satellite& s, int index) {
    const int slot = index & 1;
    if (s.keplerIndex[slot] != index) {
        makeKeplerSet(s, index, s.kepler[slot]);
        s.keplerIndex[slot] = index;
    }
    return s.kepler[slot];
}

// ---- GLONASS --------------------------------------------------------------------------------

// Sets every 30 minutes, tb at 15 and 45 minutes past each UTC hour.
static double glonassTbUtc(int index) { return index * 1800.0 + 900.0; }

int glonassSetIndex(double t) { return int(std::floor((t - LEAP_SECONDS - 900.0) / 1800.0 + 0.5)); }

// Lunar-solar acceleration of a set, km/s^2: a slow oscillation per satellite.
static double glonassAcc(const Satellite& s, double t, int axis) {
    return 2.5e-9 * std::sin(2 * PI * t / 43200.0 + s.prn * 0.7 + axis * 2.1);
}

static void propagateSmooth(Satellite& s, double to) {
    double acc[3];
    for (int a = 0; a < 3; ++a) acc[a] = glonassAcc(s, (s.smoothTime + to) / 2, a) * 1e3;
    const double span = to - s.smoothTime;
    const int steps = int(std::ceil(std::fabs(span) / 30.0));
    for (int k = 0; k < steps; ++k) glonassStep(s.smoothState, acc, span / steps);
    s.smoothTime = to;
}

GlonassEphemeris& glonassSet(Satellite& s, int index) {
    const int slot = index & 1;
    GlonassEphemeris& eph = s.glonass[slot];
    if (s.glonassIndex[slot] == index) return eph;
    const double tbUtc = glonassTbUtc(index);
    propagateSmooth(s, tbUtc + LEAP_SECONDS);
    eph.tbAbs = tbUtc + LEAP_SECONDS;
    eph.pos[0] = static_cast<double>(toFloat(s.smoothState[0] / 1e3));
    eph.pos[1] = s.smoothState[1] / 1e3;
    eph.pos[2] = static_cast<double>(toFloat(s.smoothState[2] / 1e3));
    for (int a = 0; a < 3; ++a) {
        eph.vel[a] = static_cast<double>(toFloat(s.smoothState[a + 3] / 1e3));
        eph.acc[a] = static_cast<double>(toFloat(glonassAcc(s, eph.tbAbs, a)));
    }
    eph.tauN = static_cast<double>(toFloat(-(s.clockBias + s.clockDrift * eph.tbAbs)));
    eph.gammaN = static_cast<double>(toFloat(s.clockDrift));
    eph.forwardCount = eph.backwardCount = 0;
    eph.slot = s.prn;
    eph.k = s.k;
    s.glonassIndex[slot] = index;
    return eph;
}

// ---- SBAS -----------------------------------------------------------------------------------

int sbasSetIndex(double t) { return int(std::floor(t / 120.0)); }

SbasEphemeris sbasSet(Satellite& s, int index) {
    SbasEphemeris e{};
    e.t0Abs = index * 120.0;
    const double h = 1.0;
    Vec3 p[3];
    double clk = 0;
    for (int k = 0; k < 3; ++k) p[k] = satellitePosition(s, e.t0Abs + (k - 1) * h, k == 1 ? &clk : nullptr, e.t0Abs);
    const double px[3][3] = {{p[0].x, p[0].y, p[0].z}, {p[1].x, p[1].y, p[1].z}, {p[2].x, p[2].y, p[2].z}};
    for (int a = 0; a < 3; ++a) {
        e.pos[a] = px[1][a];
        e.vel[a] = static_cast<double>(toFloat((px[2][a] - px[0][a]) / (2 * h)));
        e.acc[a] = static_cast<double>(toFloat((px[2][a] - 2 * px[1][a] + px[0][a]) / (h * h)));
    }
    e.agf0 = static_cast<double>(toFloat(clk));
    e.agf1 = static_cast<double>(toFloat(s.clockDrift));
    e.iodn = ((index % 256) + 256) % 256;
    return e;
}

}  // namespace krfsim
