// Broadcast orbit models: the Keplerian ephemeris of the GPS-type ICDs (with the BeiDou GEO
// frame), the GLONASS state-vector integration, and the satellite clock polynomials.
#include <cmath>

#include "krfsim.h"

namespace krfsim {

// ICD user algorithm for a Keplerian ephemeris at system time t (simulation seconds).
Vec3 keplerPosition(const KeplerEphemeris& eph, double t, double* clockOffset) {
    const double a = eph.sqrtA * eph.sqrtA;
    const double tk = t - eph.toeAbs;
    const double n = std::sqrt(eph.mu / (a * a * a)) + eph.deltaN;
    const double m = eph.m0 + n * tk;
    double e = m + eph.e * std::sin(m);
    double sinE = 0, cosE = 1;
    for (int i = 0; i < 30; ++i) {
        sinE = std::sin(e);
        cosE = std::cos(e);
        const double step = (e - eph.e * sinE - m) / (1 - eph.e * cosE);
        e -= step;
        if (std::fabs(step) < 1e-14) break;
    }
    sinE = std::sin(e);
    cosE = std::cos(e);
    // True anomaly from E without an arctangent: sin and cos of nu, then of phi = nu + omega.
    const double den = 1 - eph.e * cosE;
    const double sinNu = std::sqrt(1 - eph.e * eph.e) * sinE / den, cosNu = (cosE - eph.e) / den;
    const double sinW = std::sin(eph.omega), cosW = std::cos(eph.omega);
    const double sinPhi = sinNu * cosW + cosNu * sinW, cosPhi = cosNu * cosW - sinNu * sinW;
    const double s2 = 2 * sinPhi * cosPhi, c2 = cosPhi * cosPhi - sinPhi * sinPhi;
    const double du = eph.cus * s2 + eph.cuc * c2;
    const double sinU = sinPhi * std::cos(du) + cosPhi * std::sin(du), cosU = cosPhi * std::cos(du) - sinPhi * std::sin(du);
    const double r = a * den + eph.crs * s2 + eph.crc * c2;
    const double inc = eph.i0 + eph.idot * tk + eph.cis * s2 + eph.cic * c2;
    const double xp = r * cosU, yp = r * sinU;
    Vec3 out;
    if (eph.geo) {
        // BeiDou GEO: orbit in a frame tilted by 5 degrees, then Earth rotation since toe.
        const double node = eph.omega0 + eph.omegaDot * tk - eph.omegaE * eph.toe;
        const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
        const double xg = xp * cn - yp * ci * sn, yg = xp * sn + yp * ci * cn, zg = yp * si;
        const double f = -5.0 * PI / 180.0;
        const double cf = std::cos(f), sf = std::sin(f);
        const double y1 = yg * cf + zg * sf, z1 = -yg * sf + zg * cf;
        const double w = eph.omegaE * tk, cw = std::cos(w), sw = std::sin(w);
        out = {xg * cw + y1 * sw, -xg * sw + y1 * cw, z1};
    } else {
        const double node = eph.omega0 + (eph.omegaDot - eph.omegaE) * tk - eph.omegaE * eph.toe;
        const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(inc), si = std::sin(inc);
        out = {xp * cn - yp * ci * sn, xp * sn + yp * ci * cn, yp * si};
    }
    if (clockOffset) {
        const double dt = t - eph.tocAbs;
        const double relativity = -2.0 * std::sqrt(eph.mu * a) * eph.e * sinE / (SPEED_OF_LIGHT * SPEED_OF_LIGHT);
        *clockOffset = eph.af0 + eph.af1 * dt + eph.af2 * dt * dt + relativity;
    }
    return out;
}

// PZ-90 equations of motion in the Earth-fixed frame: central term, J2, Earth rotation and the
// broadcast lunar-solar acceleration; state in m and m/s, acceleration in m/s^2.
static void glonassDerivative(const double x[6], const double acc[3], double d[6]) {
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2], r3 = r2 * std::sqrt(r2);
    const double omg2 = OMEGA_GLONASS * OMEGA_GLONASS;
    const double a = 1.5 * J2_GLONASS * MU_GLONASS * RE_GLONASS * RE_GLONASS / r2 / r3;
    const double b = 5.0 * x[2] * x[2] / r2;
    const double c = -MU_GLONASS / r3 - a * (1.0 - b);
    d[0] = x[3];
    d[1] = x[4];
    d[2] = x[5];
    d[3] = (c + omg2) * x[0] + 2.0 * OMEGA_GLONASS * x[4] + acc[0];
    d[4] = (c + omg2) * x[1] - 2.0 * OMEGA_GLONASS * x[3] + acc[1];
    d[5] = (c - 2.0 * a) * x[2] + acc[2];
}

// One fourth-order Runge-Kutta step of h seconds.
void glonassStep(double x[6], const double acc[3], double h) {
    double k1[6], k2[6], k3[6], k4[6], w[6];
    glonassDerivative(x, acc, k1);
    for (int i = 0; i < 6; ++i) w[i] = x[i] + k1[i] * h / 2;
    glonassDerivative(w, acc, k2);
    for (int i = 0; i < 6; ++i) w[i] = x[i] + k2[i] * h / 2;
    glonassDerivative(w, acc, k3);
    for (int i = 0; i < 6; ++i) w[i] = x[i] + k3[i] * h;
    glonassDerivative(w, acc, k4);
    for (int i = 0; i < 6; ++i) x[i] += (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]) * h / 6;
}

// Position at GPS time t: whole 60 s steps from tb towards t, then one partial step, as a
// navigation-file user integrates the state vector. The whole-step nodes are kept.
Vec3 glonassPosition(GlonassEphemeris& eph, double t, double* clockOffset) {
    const double dt = t - eph.tbAbs;
    double acc[3] = {eph.acc[0] * 1e3, eph.acc[1] * 1e3, eph.acc[2] * 1e3};
    const bool forward = dt >= 0;
    double (*nodes)[6] = forward ? eph.nodeForward : eph.nodeBackward;
    int& count = forward ? eph.forwardCount : eph.backwardCount;
    if (count == 0) {
        for (int i = 0; i < 3; ++i) {
            nodes[0][i] = eph.pos[i] * 1e3;
            nodes[0][i + 3] = eph.vel[i] * 1e3;
        }
        count = 1;
    }
    int whole = int(std::fabs(dt) / GLONASS_STEP);
    double rest = std::fabs(dt) - whole * GLONASS_STEP;
    if (rest < 1e-9 && whole > 0) {   // lands on a node
        rest = 0;
    }
    if (whole >= GlonassEphemeris::NODES) whole = GlonassEphemeris::NODES - 1, rest = std::fabs(dt) - whole * GLONASS_STEP;
    while (count <= whole) {
        for (int i = 0; i < 6; ++i) nodes[count][i] = nodes[count - 1][i];
        glonassStep(nodes[count], acc, forward ? GLONASS_STEP : -GLONASS_STEP);
        ++count;
    }
    double x[6];
    for (int i = 0; i < 6; ++i) x[i] = nodes[whole][i];
    if (rest > 1e-9) glonassStep(x, acc, forward ? rest : -rest);
    if (clockOffset) *clockOffset = -eph.tauN + eph.gammaN * dt;
    return {x[0], x[1], x[2]};
}

}  // namespace krfsim
