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

// Steps through the epochs in whole-millisecond receiver time and writes the messages of each.
// runSimulation derives the true time from the receiver clock, trackEpoch measures the satellites
// and assigns channels, and encodeChannel turns each measurement into integer fields; the write
// functions then send them in one common channel order. Tracking state stays in the satellites and
// in Schedule between epochs, so epochs must run in order. The noise of an epoch comes from one
// random stream, so reordering the draws changes the log for a given seed.
constexpr int MAX_CHANNELS = 180;
// Channel limit of each system, indexed by System. The limits add up to 282, more than
// MAX_CHANNELS, so trackEpoch checks both.
constexpr int SYSTEM_CHANNELS[SYSTEM_COUNT] = {32, 32, 37, 30, 61, 30, 30, 30};

// One channel of an epoch, encoded as the per-channel messages carry it.
struct ChannelValues {
    int sat = 0;
    // rx counts range units from the system's offset and is the base of the relative fields. cp
    // repeats the phase of group 0; dx and dc express one range rate at two frequencies.
    int32_t rx = 0, cp = 0, dx = 0, dc = 0;
    // Entries of groups that the satellite lacks stay 0 and are still written, since each array
    // holds one entry per channel.
    int16_t relRange[GROUP_COUNT] = {}, relDoppler[GROUP_COUNT] = {};
    int32_t phase[GROUP_COUNT] = {};
    uint8_t snr[GROUP_COUNT] = {};
    uint16_t flags[GROUP_COUNT] = {};
    uint8_t elevationDeg = 0;
    uint16_t lockSeconds = 0;
};

// The first count entries are in rising channelOrder, and the per-channel messages follow that
// order, so entry i belongs to satellite i of SX.
struct EpochChannels {
    ChannelValues ch[MAX_CHANNELS];
    int count = 0;
};

// Rounds v to the nearest whole number and stores it only if T can hold it; out is untouched
// otherwise. For int16_t, 32767.4 rounds to 32767 and fits, 32767.5 rounds to 32768 and does not.
// The negated first test also refuses NaN.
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
    // Runs from 33 dB-Hz at the horizon to 50 at the zenith before the adjustments. At 30 degrees
    // elevationTerm is 0.5^0.7 = 0.616, giving 43.5, or 35.5 for GPS group 1.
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
    // Ionosphere: code delayed and phase advanced by I (f_L1 / f)^2; troposphere delays both.
    auto iono = [&](double f) { return m.ionoL1 * (FREQ_L1 / f) * (FREQ_L1 / f); };
    const double code0 = m.range + m.tropo + iono(carrierFrequency(s.system, 0, s.k)) +
                         (sim.settings.codeNoise > 0 ? sim.settings.codeNoise * gaussian(noise) : 0.0);
    if (!fits(((code0 / SPEED_OF_LIGHT) - enc.offset) / enc.unit, v.rx)) return false;
    // Rebuilt from the rounded rx, not from code0, so that the relative ranges and phases refer to
    // a value a reader of the log can recompute; the rounding error of rx then does not enter
    // them.
    const double baseTime = v.rx * enc.unit + enc.offset;
    // A negative base with the exponent 0.7 would give NaN, hence the lower limit of 0.
    const double elevationTerm = std::pow(std::sin(std::max(m.elevation, 0.0)), 0.7);
    const double sigma = sim.settings.codeNoise;
    const double fref = dopplerReference(s.system, s.k);
    const double rateCycles = m.rangeRate / SPEED_OF_LIGHT;   // s/s
    // Positive while the range grows: 500 m/s at 1575.42 MHz is about +2627.5 Hz before division
    // by the unit.
    if (!fits(fref * rateCycles / DOPPLER_UNIT, v.dx)) return false;
    if (!fits(carrierFrequency(s.system, 0, s.k) * rateCycles / DOPPLER_UNIT, v.dc)) return false;
    for (int g = 0; g < GROUP_COUNT; ++g) {
        if (!(s.groups & (1 << g))) continue;
        const double f = carrierFrequency(s.system, g, s.k);
        const double code = g == 0 ? code0 : m.range + m.tropo + iono(f) + (sigma > 0 ? sigma * gaussian(noise) : 0.0);
        if (g > 0 && !fits((code / SPEED_OF_LIGHT - baseTime - REL_PR_OFFSET) / PR_UNIT_FINE, v.relRange[g])) return false;
        const double cycles = (m.range + m.tropo - iono(f) + (sigma > 0 ? sigma * 0.01 * gaussian(noise) : 0.0)) /
                                  SPEED_OF_LIGHT * f + s.ambiguity[g];
        // Back from cycles to seconds, less the base time. The ambiguity stays in: 1e6 cycles at
        // 1575.42 MHz move the phase by 0.63 ms, which has to fit the 32-bit field too.
        const double raw = (cycles - phaseAlignment(s.system, g, s.prn)) / f - baseTime;
        if (!fits(raw / PHASE_UNIT, v.phase[g])) return false;
        // The groups share one range rate, so only the rounding remainder of dx is left: 1000.3
        // units give dx 1000 and a remainder of 0.3, which rounds to 0.
        if (!fits(fref * rateCycles / DOPPLER_UNIT - v.dx, v.relDoppler[g])) return false;
        v.snr[g] = uint8_t(std::clamp(std::lround(signalStrength(s.system, g, elevationTerm, noise) / SNR_UNIT), 0L, 255L));
        v.flags[g] = TRACKED_FLAG | 0x03;
    }
    v.cp = v.phase[0];
    v.elevationDeg = uint8_t(std::clamp(std::lround(m.elevation * 180 / PI), 0L, 90L));
    // Stops at 65535 s, about 18.2 hours, because a log may last 7 days.
    v.lockSeconds = uint16_t(std::min(65535.0, t - s.lockStart));
    return true;
}

struct Schedule {
    int64_t lastDateMinute = INT64_MIN;
    double nextParams[SYSTEM_COUNT];
    // Not reset by an outage, so each acquisition gets a larger number than those before it and
    // its own ambiguity stream.
    int64_t acquisitions = 0;
    double lastCandidates = -1e30;
    bool candidate[MAX_SATELLITES] = {};
};

uint8_t satelliteNumber(const Satellite& s) {
    // A negative GLONASS k is stored as a two's-complement byte: -7 becomes 249. writeObservations
    // sends the GLONASS prn separately in NN.
    return s.system == GLONASS ? uint8_t(int8_t(s.k)) : uint8_t(s.prn);
}

// Per-channel arrays of one epoch, in "SX" order.
template <typename T, typename F>
void writeArray(KrfWriter& w, const char* id, const EpochChannels& e, int size, F value) {
    Body b;
    for (int i = 0; i < e.count; ++i) {
        const T v = value(e.ch[i]);
        uint32_t u = 0;
        // size must equal sizeof(T). Copying the bits keeps signed values in two's complement, and
        // the loop below puts out the low byte first: an int16_t of -2 becomes FE FF.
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

namespace {

// The receiver's tracking at one epoch: satellites above the mask keep their channel, new ones
// take the next channel with new carrier-phase ambiguities; the channels in acquisition order.
void trackEpoch(Simulation& sim, const StationFrame& frame, double t, double dtr, Random& noise, Schedule& plan,
                Measurement meas[], EpochChannels& epoch) {
    SimSettings& set = sim.settings;
    Constellation& c = sim.constellation;
    const double mask = set.maskDeg * PI / 180;
    double latitude, longitude, height;
    ecefToLlh(set.station, latitude, longitude, height);
    latitude *= PI / 180;
    longitude *= PI / 180;
    if (t - plan.lastCandidates >= 60) {   // satellites near or above the mask, every minute
        plan.lastCandidates = t;
        for (int i = 0; i < c.count; ++i) {
            double el, az;
            lookAngles(frame, set.station, satellitePosition(c.sat[i], t, nullptr, t + dtr), el, az);
            // The 4 degree margin covers satellites that rise before the next refresh: with a 5
            // degree mask, those above 1 degree are measured. Navigation satellites in medium or
            // higher orbits climb less than 1 degree a minute.
            plan.candidate[i] = el > mask - 4 * PI / 180;
        }
    }
    bool visible[MAX_SATELLITES];
    for (int i = 0; i < c.count; ++i) {
        visible[i] = false;
        if (!plan.candidate[i] || c.sat[i].twin >= 0) continue;
        measure(c.sat[i], frame, set.station, t, dtr, set.clockDrift, meas[i]);
        visible[i] = meas[i].elevation >= mask;
        if (set.atmosphere && visible[i]) {
            // floor keeps the result within the week for negative t too: t = -0.00025 gives
            // 604799.99975.
            const double tow = t - std::floor(t / SECONDS_PER_WEEK) * SECONDS_PER_WEEK;
            meas[i].ionoL1 = klobucharDelay(tow, latitude, longitude, meas[i].elevation, meas[i].azimuth);
            meas[i].tropo = saastamoinenDelay(latitude, height, meas[i].elevation);
        }
    }
    for (int i = 0; i < c.count; ++i)   // CDMA signals of a GLONASS-K satellite: its geometry
        if (c.sat[i].twin >= 0) {
            // Runs after the measuring loop, so the source entry is complete wherever it stands in
            // the list. The copied ionospheric delay is for L1, and encodeChannel scales it to
            // each signal.
            visible[i] = visible[c.sat[i].twin];
            meas[i] = meas[c.sat[i].twin];
        }
    int perSystem[SYSTEM_COUNT] = {};
    for (int i = 0; i < c.count; ++i) {
        Satellite& s = c.sat[i];
        // Channels go by position in the constellation, so when a system is full its later
        // satellites have none, even if they were locked before.
        if (!visible[i] || perSystem[s.system] >= SYSTEM_CHANNELS[s.system]) {
            s.channelOrder = NO_CHANNEL;
            continue;
        }
        if (s.channelOrder == NO_CHANNEL) {
            s.channelOrder = int(++plan.acquisitions);
            s.lockStart = t;
            // Keyed by the acquisition number, so a satellite that sets and rises again gets new
            // ambiguities and its phase jumps, without using up draws from the noise stream.
            Random r = streamFor(set.seed, 9, uint64_t(plan.acquisitions));
            for (double& n : s.ambiguity) n = std::floor((uniform(r) - 0.5) * 2e6);
        }
        ++perSystem[s.system];
    }
    epoch.count = 0;
    for (int i = 0; i < c.count; ++i) {
        if (c.sat[i].channelOrder == NO_CHANNEL || epoch.count >= MAX_CHANNELS) continue;
        ChannelValues v;
        v.sat = i;
        // A satellite whose values do not fit misses this epoch but keeps its channel and
        // ambiguities.
        if (!encodeChannel(sim, c.sat[i], meas[i], t, noise, v)) continue;
        int at = epoch.count++;
        // Insertion sort by acquisition: with orders 1 and 4 stored, a 3 moves the 4 up one place
        // and goes between them.
        while (at > 0 && c.sat[epoch.ch[at - 1].sat].channelOrder > c.sat[i].channelOrder) {
            epoch.ch[at] = epoch.ch[at - 1];
            --at;
        }
        epoch.ch[at] = v;
    }
}

// Receiver time of day, then its date once a minute (and at the first epoch).
void writeReceiverTime(KrfWriter& w, const Simulation& sim, int64_t tagMs, Schedule& plan) {
    Body time;
    // The double remainder keeps the result positive where tagMs is negative: -1 becomes 86399999,
    // the last millisecond of the day.
    putU32(time, uint32_t(((tagMs % 86400000) + 86400000) % 86400000));
    writeMessage(w, "~~", time);
    const int64_t minute = tagMs / 60000;
    if (minute == plan.lastDateMinute) return;
    plan.lastDateMinute = minute;
    const Calendar cal = gpsToCalendar(sim.clock, double(minute) * 60);
    Body rd;
    putU16(rd, unsigned(cal.year));
    putU8(rd, unsigned(cal.month));
    putU8(rd, unsigned(cal.day));
    putU8(rd, 0);   // GPS time
    writeMessage(w, "RD", rd);
}

// Position and clock solution of the receiver, and the messages that close the epoch.
void writeReceiverState(KrfWriter& w, const Simulation& sim, double dtr, Random& noise, const EpochChannels& epoch,
                        const Measurement meas[], bool fullSet) {
    const SimSettings& set = sim.settings;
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
        // Steps of 2 degrees, so a full circle fits a byte: 270 degrees is written as 135.
        for (int i = 0; i < epoch.count; ++i) putU8(az, unsigned(meas[epoch.ch[i].sat].azimuth * 90 / PI));
        writeMessage(w, "AZ", az);
    }
    Body td;
    putText(td, "00");
    writeMessage(w, "TD", td);
}

// Messages a converter reads past: solution time, event status, and every fifteen minutes the
// almanacs of the systems.
void writeOtherMessages(KrfWriter& w, int64_t tagMs, bool fullSet) {
    if (fullSet) {
        Body st;
        putU32(st, uint32_t(tagMs % 86400000));
        putU8(st, 0);
        writeMessage(w, "ST", st);
    }
    if (tagMs % 60000 == 0) {
        Body se;
        putZeros(se, 5);
        writeMessage(w, "SE", se);
    }
    if (tagMs % 900000 == 0) {
        for (const char* id : {"GA", "NA", "EA", "CA", "IA", "WA"}) {
            Body almanac;
            for (int i = 0; i < 46; ++i) putU8(almanac, unsigned(i * 7 + id[0]));
            writeMessage(w, id, almanac);
        }
    }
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
    auto plan = std::make_unique<Schedule>();
    for (double& next : plan->nextParams) next = -1e30;
    auto epoch = std::make_unique<EpochChannels>();
    auto meas = std::make_unique<Measurement[]>(MAX_SATELLITES);
    const StationFrame frame = stationFrame(set.station);
    writeStartMessages(w);
    const int64_t intervalMs = std::llround(set.interval * 1000);
    const int64_t startMs = std::llround(sim.start * 1000);
    // 3600 s at 1 s gives 3600 epochs, the last at 3599 s. The 1e-9 saves an epoch when the
    // quotient lands just below a whole number; a duration shorter than the interval gives none.
    const int64_t epochs = int64_t(std::floor(set.duration * 1000 / double(intervalMs) + 1e-9));
    for (int64_t k = 0; k < epochs && !w.failed; ++k) {
        const int64_t tagMs = startMs + k * intervalMs;
        const double tRx = double(tagMs) / 1000.0;
        const double elapsed = tRx - sim.start;
        // The start belongs to the outage and the end does not: 600 60 drops 600 to 659 s at 1 s
        // intervals. k still advances, so later epochs keep their tags and noise streams.
        if (set.outageLength > 0 && elapsed >= set.outageStart && elapsed < set.outageStart + set.outageLength) {
            for (int i = 0; i < c.count; ++i) c.sat[i].channelOrder = NO_CHANNEL;   // lock lost
            continue;
        }
        const double dtr = set.clockBias + set.clockDrift * elapsed;
        // With an offset of +2.5e-4 s the true instant is 0.25 ms before the tag. measure adds dtr
        // back to get the tag that selects the broadcast set.
        const double t = tRx - dtr;
        Random noise = streamFor(set.seed, 7, uint64_t(k));
        trackEpoch(sim, frame, t, dtr, noise, *plan, meas.get(), *epoch);
        writeReceiverTime(w, sim, tagMs, *plan);
        bool tracked[SYSTEM_COUNT] = {};
        for (int i = 0; i < epoch->count; ++i) {
            Satellite& s = c.sat[epoch->ch[i].sat];
            tracked[s.system] = true;
            writeBroadcast(w, sim, s, tRx);
        }
        writeParameters(w, sim, t, tracked, plan->nextParams);
        // Counted in epochs, not seconds: every 10 s at a 1 s interval, every 10 minutes at 60 s.
        const bool fullSet = k % 10 == 0;
        writeObservations(w, sim, *epoch, fullSet);
        writeOtherMessages(w, tagMs, fullSet);
        writeReceiverState(w, sim, dtr, noise, *epoch, meas.get(), fullSet);
    }
    // Reached even when a failed write ended the loop early; a false result becomes exit status 1
    // in main.
    if (!closeKrf(w)) {
        std::fprintf(stderr, "krfsim: writing %s failed\n", set.output.c_str());
        return false;
    }
    return true;
}

}  // namespace krfsim
