// A plausible constellation of every system: nominal planes and slots with small seeded
// departures, block types that decide the signals, clocks and system time offsets.
#include <cmath>

#include "krfsim.h"

namespace krfsim {

namespace {

// Fills a Constellation with the satellites of every enabled system. Each system's builder asks
// Builder::add for an entry, then passes it on to be given Keplerian elements at time 0, or, for
// GLONASS, a position and velocity at the start time. Random departures come from streams keyed by
// seed, purpose and satellite number, so switching one system off leaves the orbits of the others
// unchanged. A last pass over the finished table sets time offsets and accuracy indices and ties
// each CDMA channel to the clock of its twin.
constexpr double DEG = PI / 180.0;
// Inclinations passed to kepler stay below 1 rad (at most 56.3 degrees, about 0.983 rad), so
// multiples of this unit are exact as floats.
constexpr double SINGLE_UNIT = 1.0 / 16777216.0;   // 2^-24 rad, single precision below 1 rad

// Bit g stands for signal group g, the same index that carrierFrequency takes: {0, 4} gives 1 + 16
// = 17. Eight bits hold groups 0 to 7.
uint8_t groupMask(std::initializer_list<int> groups) {
    uint8_t m = 0;
    for (int g : groups) m = uint8_t(m | (1 << g));
    return m;
}

struct Builder {
    Constellation& c;
    const SimSettings& settings;
    uint64_t seed;

    // Returns null when the system is switched off or the table is full. The orbit methods accept
    // that null and do nothing, so calls can be nested; a builder that touches the satellite
    // itself must test first.
    Satellite* add(System system, int prn, uint8_t groups) {
        if (!settings.systems[system] || c.count >= MAX_SATELLITES) return nullptr;
        Satellite& s = c.sat[c.count++];
        // Clears whatever an earlier build left in this entry before the new fields are set.
        s = Satellite{};
        s.system = system;
        s.prn = prn;
        s.groups = groups;
        // The bases 1000, 2000 and 3000 keep clock and orbit draws in separate streams, so a new
        // draw in one does not shift the other.
        Random r = streamFor(seed, 1000 + uint64_t(system), uint64_t(prn));
        s.clockBias = (uniform(r) * 2 - 1) * 4e-4;
        s.clockDrift = (uniform(r) * 2 - 1) * 5e-12;
        return &s;
    }

    // A Keplerian orbit: semi-major axis, eccentricity, inclination, node and argument of
    // latitude at system time 0, with seeded small departures and realistic secular rates.
    void kepler(Satellite* s, double a, double e, double incDeg, double nodeDeg, double latDeg, double argpDeg,
                bool harmonics = true) {
        if (!s) return;
        // The draws below are taken from one stream in order; adding, removing or reordering one
        // changes every later value of the satellite.
        Random r = streamFor(seed, 2000 + uint64_t(s->system), uint64_t(s->prn));
        OrbitElements& o = s->orbit;
        o.a = a * (1 + (uniform(r) - 0.5) * 2e-5);
        // Scales the nominal eccentricity by 0.6 to 1.4, so 0.01 becomes 0.006 to 0.014.
        o.e = e > 0 ? e * (0.6 + 0.8 * uniform(r)) : 0;
        // The time between two ephemeris sets, since set 1 lies one spacing after set 0: 7200 s
        // for GPS.
        const double spacing = keplerSetToe(s->system, 1);
        o.i = std::round((incDeg + (uniform(r) - 0.5) * 0.6) * DEG / SINGLE_UNIT) * SINGLE_UNIT;
        // Rounds the change per set, not the rate, to whole units. For GPS the limit of 4e-10
        // rad/s over 7200 s is 2.88e-6 rad, or 48 units after rounding, so the inclination of each
        // set stays on the single-precision grid.
        o.idot = std::round((uniform(r) - 0.5) * 8e-10 * spacing / SINGLE_UNIT) * SINGLE_UNIT / spacing;
        o.raan = (nodeDeg + (uniform(r) - 0.5) * 1.0) * DEG;
        // A negative argpDeg asks for a random perigee between -180 and 180 degrees.
        o.argPerigee = argpDeg >= 0 ? argpDeg * DEG : uniform(r) * 2 * PI - PI;
        const double u = (latDeg + (uniform(r) - 0.5) * 1.0) * DEG;
        // The perigee is taken off the argument of latitude first, so the satellite starts at the
        // wanted place whatever perigee was drawn.
        o.meanAnomaly = meanFromTrue(u - o.argPerigee, o.e);
        o.omegaDot = -(8.0 + uniform(r)) * 1e-9 * (a < 30e6 ? 1.0 : 0.3);
        o.deltaN = (4.0 + uniform(r)) * 1e-9 * (a < 30e6 ? 1.0 : 0.4);
        if (harmonics) {
            o.crc = float(200 + 100 * uniform(r));
            o.crs = float((uniform(r) - 0.5) * 80);
            o.cuc = float((uniform(r) - 0.5) * 8e-6);
            o.cus = float((uniform(r) - 0.5) * 1.6e-5);
            o.cic = float((uniform(r) - 0.5) * 2e-7);
            o.cis = float((uniform(r) - 0.5) * 2e-7);
        }
    }

    // A geosynchronous satellite over a longitude (inclined IGSO when incDeg is large).
    void geosynchronous(Satellite* s, double mu, double omegaE, double incDeg, double e, double lonDeg,
                        double argpDeg, bool beidouGeo) {
        if (!s) return;
        // Kepler's third law with the mean motion equal to the Earth's rotation, about 42164 km.
        // mu and omegaE must be the values systemMu and systemOmega give for this system, or the
        // satellite drifts off its longitude.
        const double a = std::cbrt(mu / (omegaE * omegaE));
        Random r = streamFor(seed, 3000 + uint64_t(s->system), uint64_t(s->prn));
        OrbitElements& o = s->orbit;
        o.a = a;
        o.e = e;
        o.i = std::round((incDeg + uniform(r) * 0.3) * DEG / SINGLE_UNIT) * SINGLE_UNIT;
        o.raan = (uniform(r) * 360.0 - 180.0) * DEG;
        o.argPerigee = argpDeg * DEG;
        // Argument of latitude at time 0 so that the node crossing is at the longitude.
        const double u = lonDeg * DEG - o.raan;
        // The inertial and Earth-fixed axes coincide at time 0, so node plus argument of latitude
        // must equal the longitude: a node at 100 degrees and a longitude of 139 give 39 degrees.
        o.meanAnomaly = meanFromTrue(u - o.argPerigee, e);
        // Makes makeKeplerSet express the elements in the frame tilted by 5 degrees; only the
        // BeiDou geostationary satellites ask for it.
        o.geo = beidouGeo;
    }
};

struct GlonassSlot {
    int slot, k;
};
// Slots four apart in a plane share a frequency number k, as 1 and 5 do; they sit 180 degrees
// apart on the orbit.
constexpr GlonassSlot GLONASS_SLOTS[] = {{1, 1},   {2, -4},  {3, 5},   {4, 6},   {5, 1},   {6, -4},
                                         {7, 5},   {8, 6},   {9, -2},  {10, -7}, {11, 0},  {12, -1},
                                         {13, -2}, {14, -7}, {15, 0},  {16, -1}, {17, 4},  {18, -3},
                                         {19, 3},  {20, 2},  {21, 4},  {22, -3}, {23, 3},  {24, 2}};
constexpr int GLONASS_CDMA_SLOTS[] = {9, 17, 21};

bool inList(int v, std::initializer_list<int> list) {
    for (int x : list)
        if (x == v) return true;
    return false;
}

void buildGps(Builder& b) {
    for (int prn = 1; prn <= 32; ++prn) {
        // The default for numbers in none of the lists below, such as 2 or 13; a later match
        // replaces the whole mask.
        uint8_t groups = groupMask({0, 1, 2});                                      // IIR
        if (inList(prn, {5, 7, 12, 15, 17, 29, 31})) groups = groupMask({0, 1, 2, 3});   // IIR-M
        if (inList(prn, {1, 3, 6, 8, 9, 10, 24, 25, 26, 27, 30, 32})) groups = groupMask({0, 1, 2, 3, 4});  // IIF
        if (inList(prn, {4, 11, 14, 18, 23, 28})) groups = groupMask({0, 1, 2, 3, 4, 5});  // III
        // Numbers go round the six planes in turn: 8 gives plane 1, slot 1, so its node is at 77
        // degrees and its latitude argument at 80.
        const int plane = (prn - 1) % 6, slot = (prn - 1) / 6;
        b.kepler(b.add(GPS, prn, groups), 26559700.0, 0.01, 55.0, plane * 60.0 + 17.0,
                 slot * 65.0 + plane * 15.0, -1);
    }
}

// GLONASS satellites get a state vector instead of elements, because glonassSet steps the motion
// on numerically from it.
void buildGlonass(Builder& b, double start) {
    for (const GlonassSlot& gs : GLONASS_SLOTS) {
        Satellite* s = b.add(GLONASS, gs.slot, groupMask({0, 1, 2, 3}));
        if (!s) continue;
        s->k = gs.k;
        const int plane = (gs.slot - 1) / 8, pos = (gs.slot - 1) % 8;
        Random r = streamFor(b.seed, 4000, uint64_t(gs.slot));
        const double a = 25508200.0 * (1 + (uniform(r) - 0.5) * 1e-5);
        const double i = (64.8 + (uniform(r) - 0.5) * 0.4) * DEG;
        const double raan = (plane * 120.0 + 40.0) * DEG, u = (pos * 45.0 + plane * 15.0) * DEG;
        // Two-body motion to time start in inertial axes that coincide with the Earth-fixed
        // axes at time 0, then rotated into the Earth-fixed frame of time start.
        double rr[3], vv[3];
        const double n0 = std::sqrt(MU_GLONASS / (a * a * a));
        // With the perigee at the node and an eccentricity of at most 0.0015, the mean anomaly can
        // stand in for the argument of latitude; n0 * start carries it to the start time.
        elementsToState(MU_GLONASS, a, 0.0005 + 0.001 * uniform(r), i, raan, 0.0, u + n0 * start, rr, vv);
        const double th = OMEGA_GLONASS * start, c = std::cos(th), sn = std::sin(th);
        s->smoothState[0] = c * rr[0] + sn * rr[1];
        s->smoothState[1] = -sn * rr[0] + c * rr[1];
        s->smoothState[2] = rr[2];
        const double vx = c * vv[0] + sn * vv[1], vy = -sn * vv[0] + c * vv[1];
        // Removes the velocity of the rotating frame. It uses the position already rotated above,
        // so those elements must be set first.
        s->smoothState[3] = vx + OMEGA_GLONASS * s->smoothState[1];
        s->smoothState[4] = vy - OMEGA_GLONASS * s->smoothState[0];
        s->smoothState[5] = vv[2];
        // The time must belong to the state just stored, since propagateSmooth integrates from it
        // to the next set.
        s->smoothTime = start;
        s->clockDrift *= 0.2;
    }
    // GLONASS-K satellites also send the CDMA signals, reported as their own channels.
    for (int slot : GLONASS_CDMA_SLOTS) {
        int twin = -1;
        for (int i = 0; i < b.c.count; ++i)
            if (b.c.sat[i].system == GLONASS && b.c.sat[i].prn == slot) twin = i;
        // Without the FDMA satellite there is nothing to link to, so no CDMA channel is made.
        if (twin < 0) continue;
        Satellite* s = b.add(GLONASS_CDMA, slot, groupMask({0, 3, 4}));
        // Done before the null test, so the FDMA channel gains group 4 even when the CDMA system
        // is switched off.
        b.c.sat[twin].groups = groupMask({0, 1, 2, 3, 4});   // L3 also on the FDMA channel
        if (!s) continue;
        s->twin = twin;
        b.c.sat[twin].cdmaIndex = int(s - b.c.sat);
    }
}

void buildGalileo(Builder& b) {
    const int prns[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 19, 21, 24, 25, 26, 27, 29, 30, 31, 33, 34, 36};
    int n = 0;
    for (int prn : prns) {
        // Planes follow the position in the list, not the number: 6 is at n = 4, so plane 1, slot
        // 1, with its node at 125 degrees.
        const int plane = n % 3, slot = n / 3;
        b.kepler(b.add(GALILEO, prn, groupMask({0, 1, 2, 3, 4})), 29599800.0, 0.0004, 56.0, plane * 120.0 + 5.0,
                 slot * 45.0 + plane * 15.0, -1);
        ++n;
    }
    for (int prn : {14, 18})   // the two satellites of the eccentric orbit
        b.kepler(b.add(GALILEO, prn, groupMask({0, 1, 2, 3, 4})), 27977600.0, 0.16, 50.0, prn == 14 ? 40.0 : 160.0,
                 prn == 14 ? 10.0 : 190.0, 40.0);
}

void buildQzss(Builder& b) {
    const uint8_t groups = groupMask({0, 2, 3, 4, 5});
    const int igso[] = {193, 194, 195, 196};
    for (int n = 0; n < 4; ++n) {   // the quasi-zenith satellites also send the L1 sub-meter signal
        Satellite* s = b.add(QZSS, igso[n], groupMask({0, 1, 2, 3, 4, 5}));
        // A perigee at 270 degrees puts the apogee at the northernmost point, where the satellite
        // moves slowest and lingers.
        b.geosynchronous(s, MU_GPS, OMEGA_EARTH, 40.5, 0.075, 139.0 + n * 2.0, 270.0, false);
        if (s) {   // planes 90 degrees apart on one ground track
            s->orbit.raan += n * 90.0 * DEG;
            // Moving the node also moves the crossing longitude, so the anomaly is worked out
            // again. The eccentricity must match the one passed above.
            s->orbit.meanAnomaly = meanFromTrue((139.0 + n * 2.0) * DEG - s->orbit.raan - s->orbit.argPerigee, 0.075);
        }
    }
    b.geosynchronous(b.add(QZSS, 199, groups), MU_GPS, OMEGA_EARTH, 0.05, 0.0001, 127.0, 0, false);
}

void buildBeidou(Builder& b) {
    const uint8_t bds2 = groupMask({0, 2, 3}), bds3 = groupMask({0, 1, 2, 3, 4, 5});
    struct Geo { int prn; double lon; };
    for (const Geo& g : {Geo{1, 140.0}, Geo{2, 80.0}, Geo{3, 110.5}, Geo{4, 160.0}, Geo{5, 58.75}})
        b.geosynchronous(b.add(BEIDOU, g.prn, bds2), MU_GALILEO, OMEGA_BEIDOU, 0.5, 0.0003, g.lon, 0, true);
    for (const Geo& g : {Geo{59, 144.5}, Geo{60, 80.5}, Geo{61, 110.8}})
        b.geosynchronous(b.add(BEIDOU, g.prn, bds3), MU_GALILEO, OMEGA_BEIDOU, 0.5, 0.0003, g.lon, 0, true);
    struct Igso { int prn; double lon; int plane; uint8_t groups; };
    for (const Igso& g : {Igso{6, 118, 0, bds2}, Igso{7, 118, 1, bds2}, Igso{8, 118, 2, bds2}, Igso{9, 95, 0, bds2},
                          Igso{10, 95, 1, bds2}, Igso{13, 95, 2, bds2}, Igso{16, 112, 0, bds2}, Igso{38, 110.5, 1, bds3},
                          Igso{39, 110.5, 2, bds3}, Igso{40, 110.5, 0, bds3}}) {
        Satellite* s = b.add(BEIDOU, g.prn, g.groups);
        b.geosynchronous(s, MU_GALILEO, OMEGA_BEIDOU, 55.0, 0.003, g.lon, 180.0, false);
        if (s) {   // three planes 120 degrees apart, one ground track
            s->orbit.raan += g.plane * 120.0 * DEG;
            // Restores the crossing at g.lon after the node shift, with the eccentricity given to
            // geosynchronous.
            s->orbit.meanAnomaly = meanFromTrue(g.lon * DEG - s->orbit.raan - s->orbit.argPerigee, 0.003);
        }
    }
    int n = 0;
    for (int prn : {11, 12, 14, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36, 37, 41, 42, 43,
                    44, 45, 46}) {
        // The 27 numbers fill three planes of nine satellites, 40 degrees apart: 19 is at n = 3,
        // so plane 0, slot 1.
        const int plane = n % 3, slot = n / 3;
        b.kepler(b.add(BEIDOU, prn, prn <= 18 ? bds2 : bds3), 27906100.0, 0.001, 55.0, plane * 120.0 + 25.0,
                 slot * 40.0 + plane * 15.0, -1);
        ++n;
    }
}

void buildNavic(Builder& b) {
    const uint8_t groups = groupMask({0, 4});
    struct Geo { int prn; double lon; double inc; };
    for (const Geo& g : {Geo{3, 83.0, 2.0}, Geo{6, 32.5, 1.5}, Geo{10, 129.5, 2.5}})
        b.geosynchronous(b.add(NAVIC, g.prn, g.prn == 10 ? groupMask({0, 4, 5}) : groups), MU_GPS, OMEGA_EARTH,
                         g.inc, 0.0005, g.lon, 0, false);
    for (const Geo& g : {Geo{2, 55.0, 29.0}, Geo{5, 55.0, 29.0}, Geo{4, 111.75, 29.0}, Geo{9, 111.75, 29.0}}) {
        Satellite* s = b.add(NAVIC, g.prn, groups);
        b.geosynchronous(s, MU_GPS, OMEGA_EARTH, g.inc, 0.002, g.lon, 180.0, false);
        if (s && (g.prn == 5 || g.prn == 9)) {   // the second satellite of a ground track
            s->orbit.raan += PI;
            // Half a turn of the node needs half a turn less along the orbit to cross at the same
            // longitude.
            s->orbit.meanAnomaly = meanFromTrue(g.lon * DEG - s->orbit.raan - s->orbit.argPerigee, 0.002);
        }
    }
}

void buildSbas(Builder& b) {
    struct Geo { int prn; double lon; bool l5; };
    for (const Geo& g : {Geo{123, 31.5, true}, Geo{127, 55.0, false}, Geo{128, 83.0, false}, Geo{129, 140.0, false},
                         Geo{130, 80.0, true}, Geo{136, 5.0, true}, Geo{137, 127.0, false}, Geo{143, 110.5, true},
                         Geo{144, 140.5, true}})
        b.geosynchronous(b.add(SBAS, g.prn, g.l5 ? groupMask({0, 4}) : groupMask({0})), MU_GPS, OMEGA_EARTH, 0.3,
                         0.0002, g.lon, 0, false);
}

}  // namespace

// System time offsets against GPS time (fractions of a microsecond), fixed per run.
double systemTimeOffset(uint64_t seed, System system) {
    // Every call draws all offsets again from the same stream, so the answer depends only on seed
    // and system, not on the order of calls.
    Random r = streamFor(seed, 5000);
    double offset[SYSTEM_COUNT] = {};
    // Each offset lies within 20 ns either way; entry 0 stays at zero.
    for (int s = 1; s < SYSTEM_COUNT; ++s) offset[s] = (uniform(r) - 0.5) * 4e-8;
    // Overwritten after the loop, so the draws of the other systems keep their places in the
    // stream.
    offset[QZSS] = offset[SBAS] = 0;
    offset[GLONASS_CDMA] = offset[GLONASS];
    return offset[system];
}

// Only GLONASS depends on startTime; the other orbits are given at time 0. The table can be
// reused, as the count restarts at zero.
void buildConstellation(Constellation& c, const SimSettings& settings, double startTime) {
    c.count = 0;
    Builder b{c, settings, settings.seed};
    buildGps(b);
    buildGlonass(b, startTime);
    buildGalileo(b);
    buildQzss(b);
    buildBeidou(b);
    buildNavic(b);
    buildSbas(b);
    for (int i = 0; i < c.count; ++i) {
        Satellite& s = c.sat[i];
        s.systemOffset = systemTimeOffset(settings.seed, s.system);
        const int fixedIndex = s.system == BEIDOU ? BEIDOU_URA_INDEX : s.system == SBAS ? SBAS_URA_INDEX : GPS_URA_INDEX;
        // Cycling spreads the satellites over all indices from 0 to 15, with neighbouring numbers
        // one step apart.
        s.uraIndex = settings.uraCycle ? (s.prn + 5 * int(s.system)) % 16 : fixedIndex;
    }
    for (int i = 0; i < c.count; ++i)   // a CDMA channel shares its satellite's clock
        if (c.sat[i].twin >= 0) {
            // The pointer leads into this same table, so a copied Constellation would still refer
            // to the original.
            c.sat[i].twinSatellite = &c.sat[c.sat[i].twin];
            c.sat[i].clockBias = c.sat[c.sat[i].twin].clockBias;
            c.sat[i].clockDrift = c.sat[c.sat[i].twin].clockDrift;
        }
}

}  // namespace krfsim
