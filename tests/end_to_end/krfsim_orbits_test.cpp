// The simulator's physics: broadcast-orbit evaluation against two-body motion, agreement of
// consecutive broadcast sets, single-precision inclinations, light time with Earth rotation,
// satellite clocks with the relativistic term, GLONASS integration.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "krfsim/krfsim.h"

using namespace krfsim;

namespace {

double distance(const Vec3& a, const Vec3& b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

std::unique_ptr<Simulation> simulation(uint64_t seed = 3) {
    auto sim = std::make_unique<Simulation>();
    sim->settings.seed = seed;
    sim->settings.station = llhToEcef(22.3, 114.2, 60);
    sim->clock.week0 = 2369;
    sim->start = 6 * SECONDS_PER_DAY + 82800;   // Saturday 23:00, one hour before a week rollover
    buildConstellation(sim->constellation, sim->settings, sim->start);
    return sim;
}

Satellite* find(Simulation& sim, System system, int prn) {
    for (int i = 0; i < sim.constellation.count; ++i)
        if (sim.constellation.sat[i].system == system && sim.constellation.sat[i].prn == prn) return &sim.constellation.sat[i];
    return nullptr;
}

}  // namespace

// With every perturbation term zero, the ICD algorithm must reproduce two-body motion seen from
// the rotating Earth: inertial position rotated by the Earth's rotation since the week start.
TEST(BroadcastOrbit, UnperturbedEphemerisIsTwoBodyMotionInTheEarthFixedFrame) {
    KeplerEphemeris e;
    const double a = 26559700.0;
    e.sqrtA = std::sqrt(a);
    e.e = 0.012;
    e.i0 = 0.9599310876;
    e.omega = 0.71;
    e.m0 = -1.2;
    e.toe = e.toeAbs = e.toc = e.tocAbs = 7200;
    const double raanInertial = 1.3;   // node in inertial axes that match the Earth-fixed ones at t = 0
    e.omega0 = raanInertial;           // so the broadcast node at the week start is the same angle
    const double n = std::sqrt(MU_GPS / (a * a * a));
    for (double t : {7200.0, 9000.0, 14400.0, 30000.0}) {
        double r[3], v[3];
        elementsToState(MU_GPS, a, e.e, e.i0, raanInertial, e.omega, e.m0 + n * (t - e.toe), r, v);
        const double th = OMEGA_EARTH * t;
        const Vec3 expected{std::cos(th) * r[0] + std::sin(th) * r[1], -std::sin(th) * r[0] + std::cos(th) * r[1], r[2]};
        EXPECT_LT(distance(keplerPosition(e, t, nullptr), expected), 1e-4) << "t " << t;
    }
}

// Every satellite's broadcast sets describe one orbit: two neighbouring sets give the same
// position and clock halfway between them, and every i0 survives single precision exactly.
TEST(BroadcastOrbit, NeighbouringSetsAgreeAndInclinationsAreExactInSinglePrecision) {
    auto sim = simulation();
    for (int i = 0; i < sim->constellation.count; ++i) {
        Satellite& s = sim->constellation.sat[i];
        if (s.system == GLONASS || s.system == GLONASS_CDMA) continue;
        const double spacing = keplerSetToe(s.system, 1);
        const int n = keplerSetIndex(s, sim->start);
        const KeplerEphemeris a = keplerSet(s, n);
        const KeplerEphemeris b = keplerSet(s, n + 1);
        const double mid = (n + 0.5) * spacing;
        double ca, cb;
        const Vec3 pa = keplerPosition(a, mid, &ca), pb = keplerPosition(b, mid, &cb);
        // BeiDou GEO sets: each set's tilted frame rounds i0 on its own (a few centimetres).
        EXPECT_LT(distance(pa, pb), s.orbit.geo ? 0.2 : 1e-3) << SYSTEM_NAME[s.system] << " " << s.prn;
        // Clock: each set rounds af0 to single precision (up to 4 mm at 4e-4 s).
        EXPECT_LT(std::fabs(ca - cb) * SPEED_OF_LIGHT, 1e-2) << SYSTEM_NAME[s.system] << " " << s.prn;
        EXPECT_EQ(a.i0, double(float(a.i0Sc * PI))) << SYSTEM_NAME[s.system] << " " << s.prn;
        EXPECT_EQ(b.i0, double(float(b.i0Sc * PI))) << SYSTEM_NAME[s.system] << " " << s.prn;
        EXPECT_EQ(a.idot, double(float(double(a.idotSc) * PI)));
    }
}

TEST(BroadcastOrbit, OrbitsHaveTheirNominalShape) {
    auto sim = simulation();
    struct Case { System system; int prn; double radiusKm, toleranceKm; };
    const Case cases[] = {{GPS, 5, 26560, 400}, {GALILEO, 11, 29600, 40}, {BEIDOU, 3, 42164, 40},
                          {BEIDOU, 38, 42164, 200}, {BEIDOU, 25, 27906, 60}, {QZSS, 193, 42164, 3300},
                          {NAVIC, 3, 42164, 40}, {GLONASS, 7, 25508, 60}, {SBAS, 129, 42164, 40}};
    for (const Case& c : cases) {
        Satellite* s = find(*sim, c.system, c.prn);
        ASSERT_NE(s, nullptr) << SYSTEM_NAME[c.system] << c.prn;
        for (double dt = 0; dt <= 3600; dt += 900) {
            const Vec3 r = satellitePosition(*s, sim->start + dt, nullptr, sim->start + dt);
            EXPECT_NEAR(std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z) / 1e3, c.radiusKm, c.toleranceKm)
                << SYSTEM_NAME[c.system] << c.prn << " at " << dt;
        }
    }
    // A geostationary satellite stays over its longitude.
    Satellite* geo = find(*sim, BEIDOU, 3);
    for (double dt = 0; dt <= 86400; dt += 10800) {
        double lat, lon, h;
        ecefToLlh(satellitePosition(*geo, sim->start + dt, nullptr, sim->start + dt), lat, lon, h);
        EXPECT_NEAR(lon, 110.5, 1.0) << dt;
        EXPECT_NEAR(lat, 0, 1.0) << dt;
    }
}

// The clock includes -2 sqrt(mu a) e sin(E) / c^2; at E = 90 degrees it is largest.
TEST(BroadcastOrbit, ClockCarriesTheRelativisticTerm) {
    KeplerEphemeris e;
    const double a = 26559700.0, ecc = 0.02;
    e.sqrtA = std::sqrt(a);
    e.e = ecc;
    e.m0 = PI / 2 - ecc;   // mean anomaly of E = 90 degrees
    e.af0 = 1e-4;
    e.af1 = 1e-11;
    e.toe = e.toeAbs = e.toc = e.tocAbs = 0;
    double clock = 0;
    keplerPosition(e, 0, &clock);
    const double relativity = -2 * std::sqrt(MU_GPS * a) * ecc / (SPEED_OF_LIGHT * SPEED_OF_LIGHT);
    EXPECT_NEAR(relativity, -45.8e-9, 0.1e-9);
    EXPECT_NEAR(clock, 1e-4 + relativity, 1e-15);
    keplerPosition(e, 100, &clock);
    EXPECT_NEAR(clock - 1e-4 - 1e-9, relativity, 1e-11);
}

// The pseudorange is c (light time + receiver clock - satellite clock), and the light time
// solves |R(omega tau) r(t - tau) - r_station| = c tau, R the Earth rotation during the flight.
TEST(LightTime, SolvesTheRangeEquationWithEarthRotation) {
    auto sim = simulation();
    const Vec3 station = sim->settings.station;
    const double t = sim->start + 123.0, dtr = 2.5e-4;
    int checked = 0;
    for (int i = 0; i < sim->constellation.count; ++i) {
        Satellite& s = sim->constellation.sat[i];
        Measurement m;
        measure(s, station, t, dtr, 0, m);
        if (m.elevation < 0) continue;
        double clk = 0;
        const Vec3 r = satellitePosition(s, t - m.tau, &clk, t + dtr);
        const double th = OMEGA_EARTH * m.tau;
        const Vec3 rotated{std::cos(th) * r.x + std::sin(th) * r.y, -std::sin(th) * r.x + std::cos(th) * r.y, r.z};
        EXPECT_NEAR(distance(rotated, station), SPEED_OF_LIGHT * m.tau, 1e-5) << SYSTEM_NAME[s.system] << s.prn;
        EXPECT_NEAR(m.range, SPEED_OF_LIGHT * (m.tau + dtr - clk), 1e-5);
        // The rotation is the Sagnac term to first order: omega (x_s y_r - y_s x_r) / c.
        const double sagnac = OMEGA_EARTH * (r.x * station.y - r.y * station.x) / SPEED_OF_LIGHT;
        EXPECT_NEAR(SPEED_OF_LIGHT * m.tau - distance(r, station), sagnac, 2e-3) << SYSTEM_NAME[s.system] << s.prn;
        EXPECT_GT(std::fabs(sagnac), 0.0);
        ++checked;
    }
    EXPECT_GT(checked, 40);
}

TEST(LightTime, RangeRateMatchesTheChangeOfRange) {
    auto sim = simulation();
    Satellite* s = find(*sim, GPS, 5);
    ASSERT_NE(s, nullptr);
    const double t = sim->start + 600, drift = 5e-9;
    Measurement m0, m1, m2;
    measure(*s, sim->settings.station, t - 1, 1e-4 - drift, drift, m0);
    measure(*s, sim->settings.station, t, 1e-4, drift, m1);
    measure(*s, sim->settings.station, t + 1, 1e-4 + drift, drift, m2);
    EXPECT_NEAR(m1.rangeRate, (m2.range - m0.range) / 2, 1e-3);
    EXPECT_GT(std::fabs(m1.rangeRate), 10.0);
}

// A GLONASS set integrated from its nodes equals stepping the whole way; neighbouring sets
// (rounded to the single-precision values the navigation file keeps) agree to a few metres.
TEST(GlonassOrbit, CachedNodesAndNeighbouringSetsAgree) {
    auto sim = simulation();
    Satellite* s = find(*sim, GLONASS, 7);
    ASSERT_NE(s, nullptr);
    const int n = glonassSetIndex(sim->start);
    GlonassEphemeris& e = glonassSet(*s, n);
    const double t = e.tbAbs + 437.5;
    glonassPosition(e, e.tbAbs + 600, nullptr);   // fills nodes up to 10 steps
    const Vec3 viaNodes = glonassPosition(e, t, nullptr);
    double x[6] = {e.pos[0] * 1e3, e.pos[1] * 1e3, e.pos[2] * 1e3, e.vel[0] * 1e3, e.vel[1] * 1e3, e.vel[2] * 1e3};
    const double acc[3] = {e.acc[0] * 1e3, e.acc[1] * 1e3, e.acc[2] * 1e3};
    for (int k = 0; k < 7; ++k) glonassStep(x, acc, 60);
    glonassStep(x, acc, 17.5);
    EXPECT_LT(distance(viaNodes, Vec3{x[0], x[1], x[2]}), 1e-6);
    const GlonassEphemeris a = glonassSet(*s, n);
    GlonassEphemeris b = glonassSet(*s, n + 1);
    GlonassEphemeris a2 = a;
    a2.forwardCount = a2.backwardCount = 0;
    const double mid = (a.tbAbs + b.tbAbs) / 2;
    EXPECT_LT(distance(glonassPosition(a2, mid, nullptr), glonassPosition(b, mid, nullptr)), 5.0);
    EXPECT_EQ(b.tbAbs - a.tbAbs, 1800.0);
    EXPECT_EQ(e.pos[0], double(float(e.pos[0])));
    EXPECT_EQ(e.pos[2], double(float(e.pos[2])));
}

// Klobuchar: the night-time floor is 5 ns times the obliquity factor; the daytime delay peaks
// at 14:00 local time and grows towards the horizon. Saastamoinen: about 2.4 m at the zenith at
// sea level, about ten times that at 5 degrees, less on a mountain.
TEST(Atmosphere, BroadcastIonosphereAndStandardTroposphere) {
    const double lat = 22.3 * PI / 180, lon = 114.2 * PI / 180;
    const double zenithFactor = 1 + 16 * std::pow(0.53 - 0.5, 3);
    const double localNight = 2 * 3600 - lon / PI * 43200;   // 02:00 local time as GPS time of day
    EXPECT_NEAR(klobucharDelay(localNight + 86400, lat, lon, PI / 2, 0), SPEED_OF_LIGHT * 5e-9 * zenithFactor, 1e-9);
    const double localNoon = 14 * 3600 - lon / PI * 43200 + 86400;
    const double day = klobucharDelay(localNoon, lat, lon, PI / 2, 0);
    EXPECT_GT(day, 3.0);
    EXPECT_LT(day, 15.0);
    EXPECT_GT(klobucharDelay(localNoon, lat, lon, 10 * PI / 180, 0), 2.5 * day);
    const double zenith = saastamoinenDelay(lat, 0, PI / 2);
    EXPECT_NEAR(zenith, 2.4, 0.15);
    EXPECT_NEAR(saastamoinenDelay(lat, 0, 5 * PI / 180) / zenith, 1 / std::sin(5 * PI / 180), 0.01 / std::sin(5 * PI / 180));
    EXPECT_LT(saastamoinenDelay(lat, 3000, PI / 2), 0.75 * zenith);
}
