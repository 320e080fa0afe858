// Broadcast satellite positions of the navigation subsystem against the simulator's own orbits
// (its constants and integrator are its own): the same broadcast set, the same instant.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "krfsim/krfsim.h"
#include "nav/nav.h"

namespace {

constexpr int WEEK0 = 2369;   // the simulation's first GPS week

std::unique_ptr<krfsim::Simulation> simulation() {
    auto sim = std::make_unique<krfsim::Simulation>();
    sim->settings.seed = 3;
    sim->settings.station = krfsim::llhToEcef(22.3, 114.2, 60);
    sim->clock.week0 = WEEK0;
    sim->start = 6 * krfsim::SECONDS_PER_DAY + 82800;   // Saturday 23:00, an hour before a week rollover
    krfsim::buildConstellation(sim->constellation, sim->settings, sim->start);
    return sim;
}

krfsim::Satellite& find(krfsim::Simulation& sim, krfsim::System system, int prn) {
    for (int i = 0; i < sim.constellation.count; ++i)
        if (sim.constellation.sat[i].system == system && sim.constellation.sat[i].prn == prn) return sim.constellation.sat[i];
    ADD_FAILURE() << "no satellite " << prn;
    return sim.constellation.sat[0];
}

double gpsSeconds(double simulationTime) { return WEEK0 * 604800.0 + simulationTime; }

double distance(const EcefPosition& a, const krfsim::Vec3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The stored record of a simulated Keplerian set, as the ephemeris messages fill it.
template <typename Record>
Record keplerRecord(const krfsim::KeplerEphemeris& e, int sat) {
    Record r;
    r.sat = sat;
    r.week = int16_t(e.week);
    r.toe = int32_t(std::lround(e.toe));
    r.sqrtA = e.sqrtA;
    r.e = e.e;
    r.m0 = e.m0;
    r.omega0 = e.omega0;
    r.i0 = e.i0;
    r.omega = e.omega;
    r.deltaN = float(e.deltaN);
    r.omegaDot = float(e.omegaDot);
    r.idot = float(e.idot);
    r.crc = float(e.crc), r.crs = float(e.crs), r.cuc = float(e.cuc);
    r.cus = float(e.cus), r.cic = float(e.cic), r.cis = float(e.cis);
    return r;
}

}  // namespace

// GPS, QZSS, Galileo, BeiDou MEO, IGSO and GEO, NavIC: within a centimetre of the simulator's
// orbit at toe and two hours either side, across the week rollover.
TEST(SatellitePosition, KeplerianRecordsFollowTheSimulatedOrbit) {
    auto sim = simulation();
    struct Case { krfsim::System system; int prn; };
    const Case cases[] = {{krfsim::GPS, 5}, {krfsim::QZSS, 193}, {krfsim::GALILEO, 11}, {krfsim::BEIDOU, 25},
                          {krfsim::BEIDOU, 38}, {krfsim::BEIDOU, 3}, {krfsim::NAVIC, 3}};
    for (const Case& c : cases) {
        krfsim::Satellite& s = find(*sim, c.system, c.prn);
        const double shift = c.system == krfsim::BEIDOU ? krfsim::BDT_MINUS_GPST : 0.0;
        const krfsim::KeplerEphemeris& e = krfsim::keplerSet(s, krfsim::keplerSetIndex(s, sim->start + shift));
        for (double dt : {-7200.0, 0.0, 3000.0, 7200.0}) {
            const double t = e.toeAbs - shift + dt;   // GPS time
            const krfsim::Vec3 expected = krfsim::keplerPosition(e, t + shift, nullptr);
            EcefPosition got;
            switch (c.system) {
            case krfsim::GALILEO: got = satellitePositionAt(keplerRecord<GalileoEphemeris>(e, c.prn), gpsSeconds(t)); break;
            case krfsim::BEIDOU: got = satellitePositionAt(keplerRecord<BeidouEphemeris>(e, c.prn), gpsSeconds(t)); break;
            case krfsim::NAVIC: got = satellitePositionAt(keplerRecord<NavicEphemeris>(e, c.prn), gpsSeconds(t)); break;
            default: got = satellitePositionAt(keplerRecord<GpsEphemeris>(e, c.prn), gpsSeconds(t)); break;
            }
            EXPECT_LT(distance(got, expected), 0.01) << krfsim::SYSTEM_NAME[c.system] << c.prn << " at toe + " << dt;
        }
    }
}

// GLONASS: the state vector integrated to 15 minutes either side of tb stays within metres of
// the simulator's integration; SBAS: the polynomial within metres of the orbit it was fitted to.
TEST(SatellitePosition, GlonassAndSbasStateVectorsFollowTheSimulatedOrbit) {
    auto sim = simulation();
    krfsim::Satellite& g = find(*sim, krfsim::GLONASS, 7);
    krfsim::GlonassEphemeris& e = krfsim::glonassSet(g, krfsim::glonassSetIndex(sim->start));
    GlonassEphemeris r;
    r.sat = 7;
    r.x = e.pos[0], r.y = e.pos[1], r.z = e.pos[2];
    r.vx = float(e.vel[0]), r.vy = float(e.vel[1]), r.vz = float(e.vel[2]);
    r.ax = float(e.acc[0]), r.ay = float(e.acc[1]), r.az = float(e.acc[2]);
    const krfsim::Calendar utc = krfsim::gpsToCalendar(sim->clock, e.tbAbs - krfsim::LEAP_SECONDS);
    r.tbEpoch = {float(utc.year), float(utc.month), float(utc.day), float(utc.hour), float(utc.minute), float(utc.second), 0};
    for (double dt : {-900.0, -60.0, 0.0, 450.0, 900.0}) {
        const krfsim::Vec3 expected = krfsim::glonassPosition(e, e.tbAbs + dt, nullptr);
        EXPECT_LT(distance(satellitePositionAt(r, gpsSeconds(e.tbAbs + dt), krfsim::LEAP_SECONDS), expected), 2.0)
            << "tb + " << dt;
    }

    krfsim::Satellite& w = find(*sim, krfsim::SBAS, 129);
    const krfsim::SbasEphemeris se = krfsim::sbasSet(w, krfsim::sbasSetIndex(sim->start));
    SbasEphemeris sr;
    sr.sat = 129;
    sr.x = se.pos[0], sr.y = se.pos[1], sr.z = se.pos[2];
    sr.vx = float(se.vel[0]), sr.vy = float(se.vel[1]), sr.vz = float(se.vel[2]);
    sr.ax = float(se.acc[0]), sr.ay = float(se.acc[1]), sr.az = float(se.acc[2]);
    const double t0 = gpsSeconds(se.t0Abs);
    sr.week = uint16_t(t0 / 604800);
    sr.tow = uint32_t(std::fmod(t0, 604800.0));
    sr.t0 = uint32_t(std::fmod(t0, 86400.0));
    for (double dt : {-120.0, 0.0, 120.0}) {
        const krfsim::Vec3 expected = krfsim::satellitePosition(w, se.t0Abs + dt, nullptr, se.t0Abs);
        EXPECT_LT(distance(satellitePositionAt(sr, t0 + dt), expected), 5.0) << "t0 + " << dt;
    }
}

// Health and reference times of the records: BeiDou's 14 s and week offset, GLONASS UTC + leap.
TEST(SatellitePosition, ReferenceTimesAndHealth) {
    BeidouEphemeris c;
    c.week = 1013;
    c.toe = 3600;
    EXPECT_DOUBLE_EQ(referenceGpsSeconds(c), (1013.0 + 1356) * 604800 + 3600 + 14);
    GlonassEphemeris r;
    r.tbEpoch = {2025, 6, 1, 0, 15, 0, 0};
    EXPECT_DOUBLE_EQ(referenceGpsSeconds(r, 18), gpsSecondsOf(2025, 6, 1, 0, 15, 18));
    EXPECT_DOUBLE_EQ(gpsSecondsOf(1980, 1, 6, 0, 0, 0), 0);
    EXPECT_DOUBLE_EQ(gpsSecondsOf(1980, 1, 13, 0, 0, 1), 604801);
    GpsEphemeris g;
    EXPECT_TRUE(isHealthy(g));
    g.health = 1;
    EXPECT_FALSE(isHealthy(g));
    r.health = 1;
    EXPECT_FALSE(isHealthy(r));
    SbasEphemeris s;
    s.uraIndex = 15;
    EXPECT_FALSE(isHealthy(s));
}
