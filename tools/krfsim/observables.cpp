// What the receiver measures: satellite positions at the time of transmission, light time with
// the Earth's rotation during the signal's flight, and the satellite and receiver clocks.
#include <cmath>

#include "krfsim.h"

namespace krfsim {

// Position (ECEF at transmission, m) and clock offset against GPS time (s) at GPS time t, from
// the broadcast set a navigation-file user picks for an observation tagged `select`: the one
// nearest in time, the later one on a tie.
Vec3 satellitePosition(Satellite& s, double t, double* clockOffset, double select) {
    if (s.twinSatellite) return satellitePosition(*s.twinSatellite, t, clockOffset, select);
    double clk = 0;
    Vec3 r;
    if (s.system == GLONASS || s.system == GLONASS_CDMA) {
        r = glonassPosition(glonassSet(s, glonassSetIndex(select)), t, &clk);
    } else {
        const double shift = s.system == BEIDOU ? BDT_MINUS_GPST : 0.0;
        r = keplerPosition(keplerSet(s, keplerSetIndex(s, select + shift)), t + shift, &clk);
    }
    if (clockOffset) *clockOffset = clk + s.systemOffset;
    return r;
}

namespace {

// Light time from the satellite to the station, the satellite position rotated into the
// Earth-fixed frame of the reception time; tau is the starting value and the result.
double lightTime(Satellite& s, const Vec3& station, double t, double select, double& tau, Vec3& rotated,
                 double& clk, int iterations) {
    for (int k = 0; k < iterations; ++k) {
        const Vec3 r = satellitePosition(s, t - tau, &clk, select);
        const double th = OMEGA_EARTH * tau, c = std::cos(th), sn = std::sin(th);
        rotated = {c * r.x + sn * r.y, -sn * r.x + c * r.y, r.z};
        const double dx = rotated.x - station.x, dy = rotated.y - station.y, dz = rotated.z - station.z;
        const double next = std::sqrt(dx * dx + dy * dy + dz * dz) / SPEED_OF_LIGHT;
        tau = next;
    }
    return tau;
}

}  // namespace

// The measurement at true GPS time t of reception; receiverClock is the receiver clock offset
// (s) at t and receiverDrift its rate. Pseudorange = c (tau + receiver clock - satellite clock).
bool measure(Satellite& s, const Vec3& station, double t, double receiverClock, double receiverDrift,
             Measurement& m) {
    return measure(s, stationFrame(station), station, t, receiverClock, receiverDrift, m);
}

bool measure(Satellite& s, const StationFrame& frame, const Vec3& station, double t, double receiverClock,
             double receiverDrift, Measurement& m) {
    const double tag = t + receiverClock;   // the receiver's time tag selects the broadcast set
    // Each iteration shrinks the error by the satellite's speed over c (about 1e-5): from the
    // last epoch's light time and rate two iterations reach 1e-15 s, from scratch five.
    const bool warm = s.lastTime >= 0 && std::fabs(t - s.lastTime) < 30;
    double tau = warm ? s.lastTau + s.lastRate * (t - s.lastTime) : 0.075;
    Vec3 rotated;
    double clk = 0;
    lightTime(s, station, t, tag, tau, rotated, clk, warm ? 2 : 5);
    s.lastTau = tau;
    s.lastTime = t;
    m.tau = tau;
    m.range = SPEED_OF_LIGHT * (tau + receiverClock - clk);
    lookAngles(frame, station, rotated, m.elevation, m.azimuth);
    // Range rate by central differences over 2 ms; one iteration from the light time of t.
    const double h = 1e-3;
    const double rate = warm ? s.lastRate : 0;
    double range[2];
    for (int k = 0; k < 2; ++k) {
        const double dt = k == 0 ? -h : h;
        double tk = tau + rate * dt, c2 = 0;
        Vec3 rk;
        lightTime(s, station, t + dt, tag, tk, rk, c2, warm ? 1 : 2);
        range[k] = SPEED_OF_LIGHT * (tk + receiverClock + receiverDrift * dt - c2);
    }
    m.rangeRate = (range[1] - range[0]) / (2 * h);
    s.lastRate = m.rangeRate / SPEED_OF_LIGHT - receiverDrift;
    return true;
}

}  // namespace krfsim
