// The epoch loop: which satellites the receiver tracks, the per-channel observation messages of
// each epoch, the receiver state messages and the broadcast data as the satellites send it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "krfsim.h"

namespace krfsim {

namespace {

constexpr int MAX_CHANNELS = 180;
constexpr int SYSTEM_CHANNELS[SYSTEM_COUNT] = {32, 32, 37, 30, 61, 30, 30, 30};

// One channel of an epoch, encoded as the per-channel messages carry it.
struct ChannelValues {
    int sat = 0;
    int32_t rx = 0, cp = 0, dx = 0, dc = 0;
    int16_t relRange[GROUP_COUNT] = {}, relDoppler[GROUP_COUNT] = {};
    int32_t phase[GROUP_COUNT] = {};
    uint8_t snr[GROUP_COUNT] = {};
    uint16_t flags[GROUP_COUNT] = {};
    uint8_t elevationDeg = 0;
    uint16_t lockSeconds = 0;
};

struct EpochChannels {
    ChannelValues ch[MAX_CHANNELS];
    int count = 0;
};

template <typename T>
bool fits(double v, T& out) {
    if (!(v >= double(INT32_MIN) && v <= double(INT32_MAX))) return false;
    const double r = std::round(v);
    if (r < double(std::numeric_limits<T>::min()) || r > double(std::numeric_limits<T>::max())) return false;
    out = T(r);
    return true;
}

// Carrier-to-noise density of a signal, dB-Hz: rises with elevation, weaker for the
// semi-codeless P(Y) signals, stronger for the modernised pilot signals.
double signalStrength(System s, int g, double elevationTerm, Random& r) {
    double cn0 = 33.0 + 17.0 * elevationTerm;
    if ((s == GPS || s == QZSS) && (g == 1 || g == 2)) cn0 -= 8;
    if (g == 4) cn0 += 2;
    if (s == SBAS || s == NAVIC) cn0 -= 3;
    return cn0 + (uniform(r) - 0.5);
}

// Encodes one tracked satellite; false when a value does not fit its message field.
bool encodeChannel(const Simulation& sim, const Satellite& s, const Measurement& m, double t, Random& noise,
                   ChannelValues& v) {
    const RangeEncoding enc = rangeEncoding(s.system);
    const double code0 = m.range + (sim.settings.codeNoise > 0 ? sim.settings.codeNoise * gaussian(noise) : 0.0);
    if (!fits(((code0 / SPEED_OF_LIGHT) - enc.offset) / enc.unit, v.rx)) return false;
    const double baseTime = v.rx * enc.unit + enc.offset;
    const double elevationTerm = std::pow(std::sin(std::max(m.elevation, 0.0)), 0.7);
    const double sigma = sim.settings.codeNoise;
    const double fref = dopplerReference(s.system, s.k);
    const double rateCycles = m.rangeRate / SPEED_OF_LIGHT;   // s/s
    if (!fits(fref * rateCycles / DOPPLER_UNIT, v.dx)) return false;
    if (!fits(carrierFrequency(s.system, 0, s.k) * rateCycles / DOPPLER_UNIT, v.dc)) return false;
    for (int g = 0; g < GROUP_COUNT; ++g) {
        if (!(s.groups & (1 << g))) continue;
        const double f = carrierFrequency(s.system, g, s.k);
        const double code = g == 0 ? code0 : m.range + (sigma > 0 ? sigma * gaussian(noise) : 0.0);
        if (g > 0 && !fits((code / SPEED_OF_LIGHT - baseTime - REL_PR_OFFSET) / PR_UNIT_FINE, v.relRange[g])) return false;
        const double cycles = (m.range + (sigma > 0 ? sigma * 0.01 * gaussian(noise) : 0.0)) / SPEED_OF_LIGHT * f +
                              s.ambiguity[g];
        const double raw = (cycles - phaseAlignment(s.system, g, s.prn)) / f - baseTime;
        if (!fits(raw / PHASE_UNIT, v.phase[g])) return false;
        if (!fits(fref * rateCycles / DOPPLER_UNIT - v.dx, v.relDoppler[g])) return false;
        v.snr[g] = uint8_t(std::clamp(std::lround(signalStrength(s.system, g, elevationTerm, noise) / SNR_UNIT), 0L, 255L));
        v.flags[g] = TRACKED_FLAG | 0x03;
    }
    v.cp = v.phase[0];
    v.elevationDeg = uint8_t(std::clamp(std::lround(m.elevation * 180 / PI), 0L, 90L));
    v.lockSeconds = uint16_t(std::min(65535.0, t - s.lockStart));
    return true;
}

struct Schedule {
    int64_t lastDateMinute = INT64_MIN;
    double nextParams[SYSTEM_COUNT];
    int64_t acquisitions = 0;
    double lastCandidates = -1e30;
    bool candidate[MAX_SATELLITES] = {};
};

uint8_t satelliteNumber(const Satellite& s) {
    return s.system == GLONASS ? uint8_t(int8_t(s.k)) : uint8_t(s.prn);
}

// Week and seconds of week of simulation time t in a system's own week numbering.
void weekOf(const SimClock& clock, double t, int weekOffset, int& week, double& sow) {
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

// Time-system and ionospheric parameters of the systems being tracked, at their broadcast
// repetition intervals.
void writeParameters(KrfWriter& w, Simulation& sim, double t, const bool tracked[SYSTEM_COUNT], Schedule& plan) {
    constexpr double PERIOD[SYSTEM_COUNT] = {750, 150, 300, 750, 720, 720, 300, 0};
    int week;
    double sow;
    weekOf(sim.clock, t, 0, week, sow);
    UtcParameters utc;
    utc.tot = uint32_t(std::floor(sow / 4096) * 4096);
    utc.wnt = week - 2048;
    utc.wnlsf = week - 2048 + 137;
    const double* offset = sim.systemOffsets;
    for (int sys = 0; sys < SYSTEM_COUNT; ++sys) {
        if (!tracked[sys] || PERIOD[sys] == 0 || t < plan.nextParams[sys]) continue;
        plan.nextParams[sys] = t + PERIOD[sys];
        switch (sys) {
            case GPS: {
                utc.a0 = -2.7939677238e-9;
                utc.a1 = -8.881784197e-15;
                writeUtcMessage(w, "UO", utc);
                const double alpha[4] = {1.1176e-8, 7.4506e-9, -5.9605e-8, -5.9605e-8};
                const double beta[4] = {90112, 16384, -196608, -65536};
                writeIonoMessage(w, "IO", utc.tot, week - 2048, alpha, beta);
                break;
            }
            case QZSS: {
                utc.a0 = 1.862645149e-9;
                utc.a1 = 0;
                writeUtcMessage(w, "QU", utc);
                const double alpha[4] = {2.0489e-8, 1.4901e-8, -1.1921e-7, -5.9605e-8};
                const double beta[4] = {102400, 32768, -262144, 0};
                writeIonoMessage(w, "QI", utc.tot, week - 2048, alpha, beta);
                break;
            }
            case GALILEO: {
                utc.a0 = -9.31322575e-10;
                utc.a1 = 0;
                writeGalileoUtc(w, utc, offset[GALILEO], 0, utc.tot, week - 2048);   // GST - GPST
                break;
            }
            case BEIDOU: {
                UtcParameters b = utc;
                int bweek;
                double bsow;
                weekOf(sim.clock, t + BDT_MINUS_GPST, -BDT_WEEK_OFFSET, bweek, bsow);
                b.a0 = -2.793967724e-9;
                b.a1 = 3.5527136788e-15;
                b.tot = uint32_t(std::floor(bsow / 3600) * 3600);
                b.wnt = bweek;
                b.dtls = b.dtlsf = LEAP_SECONDS - 14;
                writeUtcMessage(w, "CU", b);
                // The BeiDou ionospheric set changes every two hours.
                const int block = int(std::floor((t + BDT_MINUS_GPST) / 7200));
                const double scale = 1.0 + 0.05 * std::sin(block * 1.3);
                const double alpha[4] = {1.4901e-8 * scale, 2.9802e-8, -1.7881e-7, 1.1921e-7};
                const double beta[4] = {129024 * scale, 81920, -262144, 131072};
                writeIonoMessage(w, "CI", uint32_t(std::fmod(block * 7200.0, SECONDS_PER_WEEK) + (block < 0 ? SECONDS_PER_WEEK : 0)),
                                 bweek, alpha, beta);
                break;
            }
            case NAVIC: {
                utc.a0 = 4.656612873e-9;
                utc.a1 = 0;
                writeUtcMessage(w, "IU", utc);
                const double alpha[4] = {2.2352e-8, 0, -1.1921e-7, 5.9605e-8};
                const double beta[4] = {118784, -65536, -131072, 196608};
                writeIonoMessage(w, "II", utc.tot, week - 2048, alpha, beta);
                break;
            }
            case GLONASS: {
                Body b;
                putF8(b, -2.3283064365e-9);          // GLONASS time to UTC(SU), s
                putF4(b, offset[GLONASS]);           // GLONASS time to GPS time, s
                putU16(b, 0);
                putU16(b, 0);
                writeMessage(w, "NU", b);
                break;
            }
            case SBAS: {
                utc.a0 = 0;
                utc.a1 = 0;
                UtcParameters u = utc;
                u.wnt = week % 256;
                writeUtcMessage(w, "WU", u);
                break;
            }
            default: break;
        }
    }
}

// Per-channel arrays of one epoch, in "SX" order.
template <typename T, typename F>
void writeArray(KrfWriter& w, const char* id, const EpochChannels& e, int size, F value) {
    Body b;
    for (int i = 0; i < e.count; ++i) {
        const T v = value(e.ch[i]);
        uint32_t u = 0;
        std::memcpy(&u, &v, sizeof(T));
        for (int k = 0; k < size; ++k) putU8(b, (u >> (8 * k)) & 0xFF);
    }
    writeMessage(w, id, b);
}

void writeObservations(KrfWriter& w, const Simulation& sim, const EpochChannels& e, bool fullSet) {
    const Constellation& c = sim.constellation;
    Body sx, nn;
    uint8_t present = 0;
    for (int i = 0; i < e.count; ++i) {
        const Satellite& s = c.sat[e.ch[i].sat];
        putU8(sx, SX_CODE[s.system]);
        putU8(sx, satelliteNumber(s));
        if (s.system == GLONASS) putU8(nn, unsigned(s.prn));
        present = uint8_t(present | s.groups);
    }
    writeMessage(w, "SX", sx);
    if (nn.size) writeMessage(w, "NN", nn);
    if (fullSet) writeArray<int32_t>(w, "rc", e, 4, [](const ChannelValues& v) { return v.rx; });
    writeArray<int32_t>(w, "rx", e, 4, [](const ChannelValues& v) { return v.rx; });
    writeArray<int32_t>(w, "cp", e, 4, [](const ChannelValues& v) { return v.cp; });
    writeArray<int32_t>(w, "DX", e, 4, [](const ChannelValues& v) { return v.dx; });
    writeArray<int32_t>(w, "DC", e, 4, [](const ChannelValues& v) { return v.dc; });
    writeArray<int16_t>(w, "0d", e, 2, [](const ChannelValues& v) { return v.relDoppler[0]; });
    writeArray<uint8_t>(w, "CE", e, 1, [](const ChannelValues& v) { return v.snr[0]; });
    writeArray<uint16_t>(w, "FC", e, 2, [](const ChannelValues& v) { return v.flags[0]; });
    for (int g = 1; g < GROUP_COUNT; ++g) {
        if (!(present & (1 << g))) continue;
        const char l = GROUP_LETTER[g];
        const char r[3] = {l, 'r', 0}, p[3] = {l, 'p', 0}, d[3] = {l, 'd', 0}, E[3] = {l, 'E', 0}, F[3] = {'F', l, 0};
        writeArray<int16_t>(w, r, e, 2, [g](const ChannelValues& v) { return v.relRange[g]; });
        writeArray<int32_t>(w, p, e, 4, [g](const ChannelValues& v) { return v.phase[g]; });
        writeArray<int16_t>(w, d, e, 2, [g](const ChannelValues& v) { return v.relDoppler[g]; });
        writeArray<uint8_t>(w, E, e, 1, [g](const ChannelValues& v) { return v.snr[g]; });
        writeArray<uint16_t>(w, F, e, 2, [g](const ChannelValues& v) { return v.flags[g]; });
    }
    if (!fullSet) return;
    // Channel status arrays that a converter reads past.
    writeArray<uint8_t>(w, "SI", e, 1, [&c](const ChannelValues& v) { return uint8_t(c.sat[v.sat].prn); });
    writeArray<uint8_t>(w, "EL", e, 1, [](const ChannelValues& v) { return v.elevationDeg; });
    writeArray<uint16_t>(w, "TC", e, 2, [](const ChannelValues& v) { return v.lockSeconds; });
    for (const char* id : {"cr", "cc", "c1", "c2", "c3", "c5", "cl"})
        writeArray<uint16_t>(w, id, e, 2, [](const ChannelValues& v) { return uint16_t(v.lockSeconds & 0xFF); });
    Body ss;
    for (int i = 0; i < e.count; ++i) putU8(ss, 0x11);
    putU8(ss, 0);
    writeMessage(w, "SS", ss);
}

// Identification, receiver parameters and antenna, written once before the first epoch.
void writeStartMessages(KrfWriter& w) {
    Body jp;
    putZeros(jp, 5);
    putText(jp, "KRF KSIM simulated station");
    writeMessage(w, "JP", jp);
    writeParameterText(w, "rcv/id=\"KS0000000000SIM00001\"rcv/igs=\"KESTRIN KRFSIM\""
                          "rcv/ver/main=\"1.0.0 Dec,22,2026\"rcv/ver/boot=\"1.0\"");
    Body event;
    putZeros(event, 4);
    putU8(event, 0);
    putText(event, "_ANT=KSIM-CR1           NONE");
    writeMessage(w, "==", event);
    Body mf;
    putText(mf, "krfsim");
    writeMessage(w, "MF", mf);
    Body ai;
    putText(ai, "KSIM-CR1");
    writeMessage(w, "AI", ai);
}

}  // namespace

bool runSimulation(Simulation& sim) {
    SimSettings& set = sim.settings;
    KrfWriter w;
    if (!openKrf(w, set.output.c_str())) {
        std::perror(("krfsim: cannot create " + set.output).c_str());
        return false;
    }
    Constellation& c = sim.constellation;
    for (int i = 0; i < c.count; ++i) sim.systemOffsets[c.sat[i].system] = c.sat[i].systemOffset;
    Schedule plan;
    for (double& next : plan.nextParams) next = -1e30;
    writeStartMessages(w);
    const int64_t intervalMs = std::llround(set.interval * 1000);
    const int64_t startMs = std::llround(sim.start * 1000);
    const int64_t epochs = int64_t(std::floor(set.duration * 1000 / double(intervalMs) + 1e-9));
    const double mask = set.maskDeg * PI / 180;
    auto epochStore = std::make_unique<EpochChannels>();
    EpochChannels& epoch = *epochStore;
    Measurement meas[MAX_SATELLITES];
    const StationFrame frame = stationFrame(set.station);
    bool visible[MAX_SATELLITES];
    for (int64_t k = 0; k < epochs; ++k) {
        const int64_t tagMs = startMs + k * intervalMs;
        const double tRx = double(tagMs) / 1000.0;
        const double dtr = set.clockBias + set.clockDrift * (tRx - sim.start);
        const double t = tRx - dtr;
        Random noise = streamFor(set.seed, 7, uint64_t(k));
        // Satellites near or above the mask, refreshed every minute.
        if (t - plan.lastCandidates >= 60) {
            plan.lastCandidates = t;
            for (int i = 0; i < c.count; ++i)
                {
                double el, az;
                lookAngles(frame, set.station, satellitePosition(c.sat[i], t, nullptr, tRx), el, az);
                plan.candidate[i] = el > mask - 4 * PI / 180;
            }
        }
        int perSystem[SYSTEM_COUNT] = {};
        for (int i = 0; i < c.count; ++i) {
            Satellite& s = c.sat[i];
            visible[i] = false;
            if (!plan.candidate[i] || s.twin >= 0) continue;
            measure(s, frame, set.station, t, dtr, set.clockDrift, meas[i]);
            visible[i] = meas[i].elevation >= mask;
        }
        for (int i = 0; i < c.count; ++i)
            if (c.sat[i].twin >= 0) {
                visible[i] = visible[c.sat[i].twin];
                meas[i] = meas[c.sat[i].twin];
            }
        // Channel allocation: a satellite keeps its channel while tracked; a new one takes the
        // next channel, with new carrier-phase ambiguities.
        epoch.count = 0;
        for (int i = 0; i < c.count; ++i) {
            Satellite& s = c.sat[i];
            if (!visible[i] || perSystem[s.system] >= SYSTEM_CHANNELS[s.system]) {
                s.channelOrder = NO_CHANNEL;
                continue;
            }
            if (s.channelOrder == NO_CHANNEL) {
                s.channelOrder = int(++plan.acquisitions);
                s.lockStart = t;
                Random r = streamFor(set.seed, 9, uint64_t(plan.acquisitions));
                for (double& n : s.ambiguity) n = std::floor((uniform(r) - 0.5) * 2e6);
            }
            ++perSystem[s.system];
        }
        for (int i = 0; i < c.count; ++i) {
            if (c.sat[i].channelOrder == NO_CHANNEL || epoch.count >= MAX_CHANNELS) continue;
            ChannelValues v;
            v.sat = i;
            if (!encodeChannel(sim, c.sat[i], meas[i], t, noise, v)) continue;
            int at = epoch.count++;   // keep acquisition order
            while (at > 0 && c.sat[epoch.ch[at - 1].sat].channelOrder > c.sat[i].channelOrder) {
                epoch.ch[at] = epoch.ch[at - 1];
                --at;
            }
            epoch.ch[at] = v;
        }
        // Receiver time, then its date once a minute (and at the first epoch).
        Body time;
        putU32(time, uint32_t(((tagMs % 86400000) + 86400000) % 86400000));
        writeMessage(w, "~~", time);
        const int64_t minute = tagMs / 60000;
        if (minute != plan.lastDateMinute) {
            plan.lastDateMinute = minute;
            const Calendar cal = gpsToCalendar(sim.clock, double(minute) * 60);
            Body rd;
            putU16(rd, unsigned(cal.year));
            putU8(rd, unsigned(cal.month));
            putU8(rd, unsigned(cal.day));
            putU8(rd, 0);   // GPS time
            writeMessage(w, "RD", rd);
        }
        bool tracked[SYSTEM_COUNT] = {};
        for (int i = 0; i < epoch.count; ++i) {
            Satellite& s = c.sat[epoch.ch[i].sat];
            tracked[s.system] = true;
            writeBroadcast(w, sim, s, tRx);
        }
        writeParameters(w, sim, t, tracked, plan);
        const bool fullSet = k % 10 == 0;
        writeObservations(w, sim, epoch, fullSet);
        Body pv;
        const double sigma = 0.3;
        putF8(pv, set.station.x + sigma * gaussian(noise));
        putF8(pv, set.station.y + sigma * gaussian(noise));
        putF8(pv, set.station.z + sigma * gaussian(noise));
        putF4(pv, sigma);
        putZeros(pv, 16);
        putU8(pv, 1);
        writeMessage(w, "PV", pv);
        Body to;
        putF8(to, dtr);
        putF8(to, set.clockDrift);
        writeMessage(w, "TO", to);
        Body dp;
        for (int i = 0; i < 5; ++i) putF4(dp, 1.0 + 0.1 * i);
        writeMessage(w, "DP", dp);
        if (fullSet) {
            Body az;
            for (int i = 0; i < epoch.count; ++i) putU8(az, unsigned(meas[epoch.ch[i].sat].azimuth * 90 / PI));
            writeMessage(w, "AZ", az);
        }
        Body td;
        putText(td, "00");
        writeMessage(w, "TD", td);
        if (w.failed) break;
    }
    if (!closeKrf(w)) {
        std::fprintf(stderr, "krfsim: writing %s failed\n", set.output.c_str());
        return false;
    }
    return true;
}

}  // namespace krfsim
