// The simulated log as the converter's reader sees it: framing, per-channel arrays consistent
// with "SX", measurement encodings that decode to consistent pseudoranges, phases and Dopplers,
// ephemeris messages at their accepted lengths, and determinism for a seed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "krfsim/krfsim.h"
#include "log/channel_messages.h"
#include "log/log.h"
#include "support/message_writer.h"

using namespace krfsim;

namespace {

std::string simulate(const std::string& name, uint64_t seed, double duration, double interval = 1,
                     bool atmosphere = false, bool uraCycle = false) {
    auto sim = std::make_unique<Simulation>();
    SimSettings& s = sim->settings;
    s.atmosphere = atmosphere;
    s.uraCycle = uraCycle;
    s.output = scratchDir("krfsim_" + name) + "/log.krf";
    s.seed = seed;
    s.duration = duration;
    s.interval = interval;
    s.station = llhToEcef(22.3027, 114.1772, 60);
    sim->clock.week0 = 2369;
    sim->start = 6 * SECONDS_PER_DAY + 86400 - 30;   // 30 s before the GPS week rollover
    buildConstellation(sim->constellation, s, sim->start);
    EXPECT_TRUE(runSimulation(*sim));
    return s.output;
}

System systemOfCode(uint8_t code) {
    for (int s = 0; s < krfsim::SYSTEM_COUNT; ++s)
        if (SX_CODE[s] == code) return System(s);
    return krfsim::SYSTEM_COUNT;
}

int32_t i32(const Int32Buffer& b, int i) { return b.values[i]; }

struct Decoded {
    std::map<std::string, int> count;          // messages per identifier
    std::map<std::string, std::set<int>> lengths;
    int epochs = 0, channels = 0, groupsChecked = 0;
    double worstCode = 0, worstPhase = 0, worstDoppler = 0;
    // With a dispersive ionosphere: (P_g - P_0) / ((f1/f_g)^2 - (f1/f_0)^2) is the same L1 delay
    // for every signal of a channel; the largest spread of it, and the largest delay seen.
    double worstIonoSpread = 0, largestIono = 0;
    // Parameter and accuracy fields: the last "NU" (tau_c, tau_GPS) and "WU" (a0, UTC standard),
    // the accuracy indices of the GPS, BeiDou and SBAS ephemerides, and the GPS ephemerides sent
    // in the week before their toe.
    double tauC = 0, sbasA0 = 0;
    float tauGps = 0;
    int sbasUtcStandard = -1;
    std::set<int> gpsUra, beidouUra, sbasUra, keplerUra;   // keplerUra: GPS, QZSS, NavIC, BeiDou
    int gpsSentBeforeRollover = 0;
};

// Checks one epoch's channels the way a converter decodes them: each signal's pseudorange
// against the main one, its phase against its pseudorange (a whole number of cycles apart once
// the alignment shift is added), its Doppler against the main Doppler.
void checkEpoch(const RawObsBuffers& b, Decoded& d) {
    const int n = b.buf_SX.count;
    const Int16Buffer* rel[GROUP_COUNT] = {nullptr, &b.buf_1r, &b.buf_2r, &b.buf_3r, &b.buf_5r, &b.buf_lr};
    const Int32Buffer* phase[GROUP_COUNT] = {&b.buf_cp, &b.buf_1p, &b.buf_2p, &b.buf_3p, &b.buf_5p, &b.buf_lp};
    const Int16Buffer* dop[GROUP_COUNT] = {&b.buf_0d, &b.buf_1d, &b.buf_2d, &b.buf_3d, &b.buf_5d, &b.buf_ld};
    const FlagBuffer* flags[GROUP_COUNT] = {&b.buf_FC, &b.buf_F1, &b.buf_F2, &b.buf_F3, &b.buf_F5, &b.buf_Fl};
    for (const auto* buffer : {&b.buf_rx, &b.buf_cp, &b.buf_DX, &b.buf_DC}) EXPECT_EQ(buffer->count, n);
    EXPECT_EQ(b.buf_FC.count, n);
    for (int i = 0; i < n; ++i) {
        const System sys = systemOfCode(b.buf_SX.system[i]);
        ASSERT_LT(sys, krfsim::SYSTEM_COUNT);
        const int k = int(int8_t(b.buf_SX.number[i]));
        const int prn = b.buf_SX.number[i];
        const RangeEncoding enc = rangeEncoding(sys);
        const double baseTime = i32(b.buf_rx, i) * enc.unit + enc.offset;
        const double code0 = baseTime * SPEED_OF_LIGHT;
        EXPECT_GT(code0, 19e6);
        EXPECT_LT(code0, 42e6);
        const double fref = dopplerReference(sys, k);
        const double main = -i32(b.buf_DC, i) * DOPPLER_UNIT;   // Hz on the main carrier
        const double f0 = carrierFrequency(sys, 0, k);
        double ionoLow = 1e9, ionoHigh = -1e9;
        for (int g = 0; g < GROUP_COUNT; ++g) {
            if (!(flags[g]->count > i && (flags[g]->values[i] & TRACKED_FLAG))) continue;
            const double f = carrierFrequency(sys, g, k);
            ASSERT_GT(f, 0) << "group " << g << " of system " << sys;
            const double code = g == 0 ? code0 : ((rel[g]->values[i] * PR_UNIT_FINE + REL_PR_OFFSET) + baseTime) * SPEED_OF_LIGHT;
            const double cycles = (phase[g]->values[i] * PHASE_UNIT + baseTime) * f + phaseAlignment(sys, g, prn);
            const double ambiguity = cycles - code / SPEED_OF_LIGHT * f;
            const double doppler = (-(double(dop[g]->values[i]) + i32(b.buf_DX, i))) * f / fref * DOPPLER_UNIT;
            d.worstCode = std::max(d.worstCode, std::fabs(code - code0));
            const double k0 = (FREQ_L1 / f0) * (FREQ_L1 / f0), kg = (FREQ_L1 / f) * (FREQ_L1 / f);
            if (std::fabs(kg - k0) > 0.2) {
                const double iono = (code - code0) / (kg - k0);
                ionoLow = std::min(ionoLow, iono);
                ionoHigh = std::max(ionoHigh, iono);
                d.largestIono = std::max(d.largestIono, iono);
            }
            d.worstPhase = std::max(d.worstPhase, std::fabs(ambiguity - std::round(ambiguity)));
            d.worstDoppler = std::max(d.worstDoppler, std::fabs(doppler - main * f / f0));
            ++d.groupsChecked;
        }
        if (ionoHigh >= ionoLow) d.worstIonoSpread = std::max(d.worstIonoSpread, ionoHigh - ionoLow);
        ++d.channels;
    }
}

Decoded readLog(const std::string& path) {
    Decoded d;
    auto input = std::make_unique<LogInput>();
    LogReader reader;
    EXPECT_TRUE(openLog(reader, path.c_str()));
    bool inEpoch = false;
    for (;;) {
        const Message m = readMessage(reader, *input);
        if (m.end) break;
        const std::string id(m.id, 2);
        ++d.count[id];
        d.lengths[id].insert(m.length);
        if (m.taken && id == "NU") {
            d.tauC = readF8(input->records.rec[REC_NU].bytes);
            d.tauGps = readF4(input->records.rec[REC_NU].bytes + 8);
        }
        if (m.taken && id == "WU") {
            d.sbasA0 = readF8(input->records.rec[REC_WU].bytes);
            d.sbasUtcStandard = input->records.rec[REC_WU].bytes[23];
        }
        if (m.taken && id == "GE") {
            const uint8_t* b = input->records.rec[REC_GE].bytes;
            d.gpsUra.insert(b[12]);
            if (readU32(b + 1) > 302400 && readU32(b + 32) < 302400) ++d.gpsSentBeforeRollover;
        }
        if (m.taken && id == "CN") d.beidouUra.insert(input->records.rec[REC_CN].bytes[12]);
        if (m.taken && (id == "GE" || id == "CN" || id == "QE" || id == "IE")) {
            const RecordIndex r = id == "GE" ? REC_GE : id == "CN" ? REC_CN : id == "QE" ? REC_QE : REC_IE;
            d.keplerUra.insert(input->records.rec[r].bytes[12]);
        }
        if (m.taken && id == "WE") d.sbasUra.insert(input->records.rec[REC_WE].bytes[3]);
        if (id == "~~") {
            inEpoch = true;
            resetChannelCounts(input->obs);
        }
        if (id == "TD" && inEpoch) {
            checkEpoch(input->obs, d);
            ++d.epochs;
            inEpoch = false;
        }
    }
    closeLog(reader);
    return d;
}

}  // namespace

TEST(SimulatedLog, EveryMessageFramedAndEveryChannelConsistent) {
    const Decoded d = readLog(simulate("consistent", 5, 60));
    EXPECT_EQ(d.epochs, 60);
    EXPECT_EQ(d.count.at("~~"), 60);
    EXPECT_GT(d.channels / d.epochs, 40);
    EXPECT_GT(d.groupsChecked, d.channels * 2);
    EXPECT_LT(d.worstCode, 0.01);      // signals without dispersion: same range
    EXPECT_LT(d.worstPhase, 0.05);     // whole cycles between phase and range (code rounding)
    EXPECT_LT(d.worstDoppler, 0.002);  // Hz
    // Every message kind a converter reads, and some it skips.
    for (const char* id : {"RD", "SX", "NN", "rx", "rc", "cp", "DX", "DC", "0d", "CE", "FC", "1r", "1p", "1d", "1E",
                           "F1", "2r", "2p", "2d", "2E", "F2", "3r", "3p", "3d", "3E", "F3", "5r", "5p", "5d", "5E",
                           "F5", "lr", "lp", "ld", "lE", "Fl", "TC", "SI", "EL", "SS", "cr", "cc", "c1", "c2", "c3",
                           "c5", "cl", "TO", "PV", "JP", "PM", "==", "TD", "GE", "QE", "NE", "WE", "EN", "CN", "IE",
                           "UO", "QU", "CU", "IU", "EU", "WU", "NU", "IO", "QI", "II", "CI", "MF", "AI", "DP", "AZ",
                           "ST", "SE", "GA", "NA", "EA", "CA", "IA", "WA"})
        EXPECT_TRUE(d.count.count(id)) << id;
    // Variant messages only at the lengths a converter accepts, all of them present.
    EXPECT_EQ(d.lengths.at("GE"), (std::set<int>{123, 160, 168}));
    EXPECT_EQ(d.lengths.at("QE"), (std::set<int>{123, 160, 168}));
    EXPECT_EQ(d.lengths.at("CN"), (std::set<int>{134, 152, 160}));
    EXPECT_EQ(d.lengths.at("NE"), (std::set<int>{88, 103}));
    EXPECT_EQ(d.lengths.at("WE"), (std::set<int>{73}));
    EXPECT_EQ(d.lengths.at("WU"), (std::set<int>{32}));
    EXPECT_EQ(d.lengths.at("EN"), (std::set<int>{149}));
    EXPECT_EQ(d.lengths.at("IE"), (std::set<int>{123}));
    EXPECT_GT(*d.lengths.at("IU").begin(), 25);
}

// Ionosphere on: the relative pseudoranges carry the dispersive delay, one L1 delay per
// channel seen by every signal, within the rounding of the fields.
TEST(SimulatedLog, DispersiveDelayFitsTheRelativePseudoranges) {
    const Decoded d = readLog(simulate("atmosphere", 5, 20, 1, true));
    EXPECT_EQ(d.epochs, 20);
    EXPECT_GT(d.worstCode, 1.0);
    EXPECT_GT(d.largestIono, 1.0);
    EXPECT_LT(d.worstIonoSpread, 0.05);
}

TEST(SimulatedLog, SubSecondEpochsCarryTheirMilliseconds) {
    auto input = std::make_unique<LogInput>();
    LogReader reader;
    ASSERT_TRUE(openLog(reader, simulate("tenth", 2, 1, 0.1).c_str()));
    std::set<uint32_t> times;
    for (;;) {
        const Message m = readMessage(reader, *input);
        if (m.end) break;
        if (isMessage(m, "~~")) times.insert(readU32(input->records.rec[REC_TIME].bytes));
    }
    closeLog(reader);
    ASSERT_EQ(times.size(), 10u);
    EXPECT_EQ(*times.begin(), 86370000u);
    EXPECT_EQ(*times.rbegin(), 86370900u);
}

// The quantities the navigation files need: tau_c and tau_GPS of known sign (tau_GPS is GPS
// time minus GLONASS time, the negated GLONASS offset of the run), the SBAS UTC set, ephemerides
// sent in the week before their toe (the log starts 30 s before a rollover), and with
// --ura-cycle every accuracy index 0-15.
TEST(SimulatedLog, ParameterSignsRolloverAndAccuracyIndices) {
    Decoded d = readLog(simulate("parameters", 5, 60));
    EXPECT_EQ(d.tauC, GLONASS_TAU_C);
    EXPECT_EQ(d.tauGps, float(-systemTimeOffset(5, GLONASS)));
    EXPECT_NE(d.tauGps, 0.0f);
    EXPECT_EQ(d.sbasA0, SBAS_UTC_A0);
    EXPECT_EQ(d.sbasUtcStandard, SBAS_UTC_STANDARD);
    EXPECT_GT(d.gpsSentBeforeRollover, 5);
    EXPECT_EQ(d.gpsUra, (std::set<int>{GPS_URA_INDEX}));
    EXPECT_EQ(d.beidouUra, (std::set<int>{BEIDOU_URA_INDEX}));
    d = readLog(simulate("ura_cycle", 5, 60, 1, false, true));
    std::set<int> all;
    for (int i = 0; i < 16; ++i) all.insert(i);
    EXPECT_EQ(d.keplerUra, all);
    EXPECT_GE(d.gpsUra.size(), 8u);
    EXPECT_GE(d.sbasUra.size(), 3u);
}

TEST(SimulatedLog, SameSeedSameBytesOtherSeedOtherBytes) {
    const std::string a = readFile(simulate("seedA", 11, 20));
    const std::string b = readFile(simulate("seedB", 11, 20));
    const std::string c = readFile(simulate("seedC", 12, 20));
    EXPECT_GT(a.size(), 10000u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}
