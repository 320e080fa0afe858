// Broadcast data as the satellites send it: each new ephemeris set once it starts, and the
// time-system and ionospheric parameters at their repetition intervals.
#include <cmath>

#include "krfsim.h"

namespace krfsim {

// Week and seconds of week of simulation time t in a system's own week numbering.
static void weekOf(const SimClock& clock, double t, int weekOffset, int& week, double& sow) {
    const double w = std::floor(t / SECONDS_PER_WEEK);
    week = clock.week0 + int(w) + weekOffset;
    sow = t - w * SECONDS_PER_WEEK;
}

// The broadcast sets a tracked satellite sends at t, each written once when it starts.
void writeBroadcast(KrfWriter& w, Simulation& sim, Satellite& s, double t) {
    int week;
    double sow;
    switch (s.system) {
        case GPS: case QZSS: case NAVIC: case GALILEO: case BEIDOU: {
            const double ts = s.system == BEIDOU ? t + BDT_MINUS_GPST : t;
            const int index = keplerBroadcastIndex(s, ts);
            if (index == s.lastSetSent) return;
            s.lastSetSent = index;
            const KeplerEphemeris& e = keplerSet(s, index);
            const int offset = s.system == GALILEO ? -GST_WEEK_OFFSET : s.system == BEIDOU ? -BDT_WEEK_OFFSET : 0;
            weekOf(sim.clock, ts, offset, week, sow);
            const uint32_t tow = uint32_t(std::floor(sow / 6) * 6);
            if (s.system == GALILEO) {
                // The F/NAV page with the same data set arrives some seconds after the I/NAV one.
                writeGalileoEphemeris(w, s, e, 0x05, tow, week % 4096);
                writeGalileoEphemeris(w, s, e, 0x02, tow + 10, week % 4096);
            } else if (s.system == BEIDOU) {
                writeBeidouEphemeris(w, s, e, 134, 0x01, tow, week);
                if (s.groups & (1 << 5)) {
                    writeBeidouEphemeris(w, s, e, 160, 0x08, tow, week);
                    writeBeidouEphemeris(w, s, e, 160, 0x20, tow, week);
                    writeBeidouEphemeris(w, s, e, 152, 0x40, tow, week);
                }
            } else if (s.system == NAVIC) {
                writeGpsTypeEphemeris(w, "IE", s, e, 123, tow, week % 1024);
            } else {
                const char* id = s.system == GPS ? "GE" : "QE";
                writeGpsTypeEphemeris(w, id, s, e, 123, tow, week % 1024);
                if (s.groups & (1 << 3)) writeGpsTypeEphemeris(w, id, s, e, 168, tow, week % 8192);
                if (s.groups & (1 << 5)) writeGpsTypeEphemeris(w, id, s, e, 160, tow, week % 8192);
            }
            return;
        }
        case GLONASS: {
            const int index = glonassSetIndex(t);
            if (index == s.lastSetSent) return;
            s.lastSetSent = index;
            GlonassEphemeris& e = glonassSet(s, index);
            // Moscow time of the set and of the frame that carries it.
            const double tbUtc = e.tbAbs - LEAP_SECONDS + 10800.0;
            const double day = std::floor(tbUtc / SECONDS_PER_DAY);
            e.tbSeconds = int(tbUtc - day * SECONDS_PER_DAY);
            const Calendar c = gpsToCalendar(sim.clock, day * SECONDS_PER_DAY);
            e.N4 = (c.year - 1996) / 4 + 1;
            const int firstYear = 1996 + 4 * (e.N4 - 1);
            e.NT = int(daysFromCivil(c.year, c.month, c.day) - daysFromCivil(firstYear, 1, 1)) + 1;
            const double nowMoscow = t - LEAP_SECONDS + 10800.0;
            const double frame = std::floor((nowMoscow - std::floor(nowMoscow / SECONDS_PER_DAY) * SECONDS_PER_DAY) / 30) * 30;
            writeGlonassEphemeris(w, e, s.cdmaIndex >= 0 ? 103 : 88, int(frame));
            return;
        }
        case SBAS: {
            const int index = sbasSetIndex(t);
            if (index == s.lastSetSent) return;
            s.lastSetSent = index;
            weekOf(sim.clock, t, 0, week, sow);
            writeSbasEphemeris(w, s, sbasSet(s, index), uint32_t(sow), week);
            return;
        }
        default: return;
    }
}

namespace {

// The BeiDou parameters: UTC in BDT weeks, and an ionospheric set that changes every two hours.
void writeBeidouParameters(KrfWriter& w, const Simulation& sim, double t, UtcParameters utc) {
    int week;
    double sow;
    weekOf(sim.clock, t + BDT_MINUS_GPST, -BDT_WEEK_OFFSET, week, sow);
    utc.a0 = -2.793967724e-9;
    utc.a1 = 3.5527136788e-15;
    utc.tot = uint32_t(std::floor(sow / 86400) * 86400);
    utc.wnt = week;
    utc.dtls = utc.dtlsf = LEAP_SECONDS - 14;   // BDT - UTC
    writeUtcMessage(w, "CU", utc);
    const double block = std::floor(sow / 7200);
    const double scale = 1.0 + 0.05 * std::sin(block * 1.3);
    const double alpha[4] = {1.4901e-8 * scale, 2.9802e-8, -1.7881e-7, 1.1921e-7};
    const double beta[4] = {129024 * scale, 81920, -262144, 131072};
    writeIonoMessage(w, "CI", uint32_t(block * 7200), week, alpha, beta);
}

void writeSystemParameters(KrfWriter& w, const Simulation& sim, int sys, double t, int week, UtcParameters utc) {
    const double* offset = sim.systemOffsets;
    switch (sys) {
        case GPS:
            utc.a0 = -2.7939677238e-9;
            utc.a1 = -8.881784197e-15;
            writeUtcMessage(w, "UO", utc);
            writeIonoMessage(w, "IO", utc.tot, week - 2048, GPS_IONO_ALPHA, GPS_IONO_BETA);
            return;
        case QZSS: {
            utc.a0 = 1.862645149e-9;
            writeUtcMessage(w, "QU", utc);
            const double alpha[4] = {2.0489e-8, 1.4901e-8, -1.1921e-7, -5.9605e-8};
            const double beta[4] = {102400, 32768, -262144, 0};
            writeIonoMessage(w, "QI", utc.tot, week - 2048, alpha, beta);
            return;
        }
        case GALILEO:
            utc.a0 = -9.31322575e-10;
            writeGalileoUtc(w, utc, offset[GALILEO], 0, utc.tot, week - 2048);   // GST - GPST
            return;
        case BEIDOU:
            writeBeidouParameters(w, sim, t, utc);
            return;
        case NAVIC: {
            utc.a0 = 4.656612873e-9;
            writeUtcMessage(w, "IU", utc);
            const double alpha[4] = {2.2352e-8, 0, -1.1921e-7, 5.9605e-8};
            const double beta[4] = {118784, -65536, -131072, 196608};
            writeIonoMessage(w, "II", utc.tot, week - 2048, alpha, beta);
            return;
        }
        case GLONASS: {
            Body b;
            putF8(b, GLONASS_TAU_C);      // tau_c: UTC(SU) + 3 h minus GLONASS time, s
            putF4(b, -offset[GLONASS]);   // tau_GPS: GPS time minus GLONASS time beyond whole seconds, s
            putU16(b, 0);
            putU16(b, 0);
            writeMessage(w, "NU", b);
            return;
        }
        case SBAS:
            utc.a0 = SBAS_UTC_A0;
            utc.a1 = SBAS_UTC_A1;
            utc.wnt = week % 256;
            writeUtcMessage(w, "WU", utc);
            return;
        default: return;
    }
}

}  // namespace

// Time-system and ionospheric parameters of the systems being tracked, at their broadcast
// repetition intervals; the UTC parameters refer to the day's first 4096 s mark.
void writeParameters(KrfWriter& w, Simulation& sim, double t, const bool tracked[SYSTEM_COUNT], double nextTime[SYSTEM_COUNT]) {
    constexpr double PERIOD[SYSTEM_COUNT] = {750, 150, 300, 750, 720, 720, 300, 0};
    int week;
    double sow;
    weekOf(sim.clock, t, 0, week, sow);
    UtcParameters utc;
    utc.tot = uint32_t(std::floor(std::floor(sow / 86400) * 86400 / 4096) * 4096);
    utc.wnt = week - 2048;
    utc.wnlsf = week - 2048 + 137;
    for (int sys = 0; sys < SYSTEM_COUNT; ++sys) {
        if (!tracked[sys] || PERIOD[sys] == 0 || t < nextTime[sys]) continue;
        nextTime[sys] = t + PERIOD[sys];
        writeSystemParameters(w, sim, sys, t, week, utc);
    }
}

}  // namespace krfsim
