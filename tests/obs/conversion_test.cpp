// Measurement conversion: units, time offsets, frequency ratios, phase shifts, BeiDou extras,
// version gates, the reference rules of "rx" and "DX" and the skipped-channel lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "support/epoch_runner.h"
#include "support/stdout_capture.h"

namespace {

constexpr double C = SPEED_OF_LIGHT;

// One epoch of the given messages, assembled as pass 2 does.
struct OneEpoch {
    EpochRunner run;
    // The RINEX version has to be in the settings before assemble runs, because it decides which
    // signals are converted.
    explicit OneEpoch(const std::string& name, double version = 4.01) : run(name) { run.settings().format = rinexFormat(rinexVersionOf(version)); }
    // The log is loaded first, since the epoch is assembled from the input that loading fills.
    // Inventory mode is switched off so that the measurements are converted into the slots.
    void assemble(const LogBuilder& log) {
        run.load(log);
        run.obs().inventoryMode = false;
        assembleEpoch(run.obs(), run.c->input.obs, run.settings());
    }
    // The index counts slots within one system, not channels of "SX". A third channel that is the
    // second GPS satellite is found at GPS index 1.
    const ObsSlot& slot(int system, int index = 0) { return slotArray(run.obs().slots, system)[index]; }
};

TEST(Pseudorange, MainRangeUsesEachSystemsUnitAndOffset) {
    // Expected seconds are rx times the unit of the system plus its fixed offset. For Galileo,
    // 1000 * 2e-11 + 0.085 gives 0.08500002 s; SBAS uses 1e-11 and 0.125.
    struct Case { uint8_t code, number; int system; int32_t rx; double seconds; };
    const Case cases[] = {
        {RX_GPS, 5, SYS_GPS, 0, 0.075},
        {RX_GLONASS, 1, SYS_GLONASS, 0, 0.075},
        {RX_GALILEO, 11, SYS_GALILEO, 1000, 1000 * 2e-11 + 0.085},
        {RX_QZSS, 193, SYS_QZSS, 0, 0.125},
        {RX_BEIDOU, 20, SYS_BEIDOU, -1000, -1000 * 2e-11 + 0.105},
        {RX_NAVIC, 3, SYS_NAVIC, 0, 0.105},
        {RX_SBAS, 131, SYS_SBAS, 1000, 1000 * 1e-11 + 0.125},
        {RX_GLONASS_CDMA, 7, SYS_GLONASS_CDMA, 0, 0.075},
    };
    std::vector<Channel> channels;
    std::vector<int32_t> rx;
    // Element k of "rx" belongs to channel k of "SX", so both lists are filled in the same pass
    // and must keep the same order.
    for (const Case& c : cases) {
        channels.push_back({c.code, c.number});
        rx.push_back(c.rx);
    }
    OneEpoch e("MainRange");
    e.assemble(LogBuilder().epochTime(1000).message("SX", sxBody(channels)).message("rx", i32Body(rx)));
    // Each system has one satellite here, so slot 0 of its table is the one to read.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(e.slot(c.system).baseTime, c.seconds) << "system " << c.system;
        EXPECT_DOUBLE_EQ(e.slot(c.system).pseudorange[0], c.seconds * C) << "system " << c.system;
    }
    // A literal number of metres, 0.075 s times the speed of light. It would show a wrong
    // SPEED_OF_LIGHT, which the checks above use on both sides.
    EXPECT_NEAR(e.slot(SYS_GPS).pseudorange[0], 22484434.35, 1e-6);
}

// The first character of a message id picks the signal index in a slot: "1" goes to 1, "2" to 2,
// "3" to 3, "5" to 4 and "l" to 5. Index 0 is the main signal of "rc", "cp", "DC", "0d" and "CE".
TEST(Pseudorange, RelativeRangesFollowTheReferenceRange) {
    OneEpoch e("RelativeRanges");
    // rx -5e8 puts the GPS reference at 0.07 s.
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_GPS, 5}, {RX_NAVIC, 2}}))
                   .message("rx", i32Body({-500000000, 0}))
                   .message("1r", i16Body({-100, 7}))
                   .message("5r", i16Body({0, 300})));
    const ObsSlot& gps = e.slot(SYS_GPS);
    EXPECT_NEAR(gps.baseTime, 0.07, 1e-15);
    // A relative range is value * 1e-11 + 2e-7 seconds on top of the reference. Here -100 gives
    // 1.99e-7 s, about 59.7 m more than the reference range.
    EXPECT_DOUBLE_EQ(gps.pseudorange[1], ((-100 * 1e-11 + 2e-7) + gps.baseTime) * C);
    // A raw value of 0 is a measurement, not a gap: it still gives the reference plus 2e-7 s.
    EXPECT_DOUBLE_EQ(gps.pseudorange[4], ((0 * 1e-11 + 2e-7) + gps.baseTime) * C);
    // NavIC has no "1" signal: its "1r" element is passed over, its "5r" converted.
    EXPECT_EQ(e.slot(SYS_NAVIC).pseudorange[1], 0.0);
    // 300 is the second element of "5r". Elements are matched to channels by position, also when
    // the channel before belongs to another system.
    EXPECT_DOUBLE_EQ(e.slot(SYS_NAVIC).pseudorange[4], ((300 * 1e-11 + 2e-7) + 0.105) * C);
}

TEST(Pseudorange, WithoutRxOnlyTheMainRangeOfRcIsKept) {
    OneEpoch e("NoRx");
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_GPS, 5}, {RX_GPS, 7}}))
                   .message("rc", i32Body({1000, 2000}))
                   .message("rx", i32Body({3000}))   // only the first channel has a reference
                   .message("1r", i16Body({10, 10}))
                   .message("cp", i32Body({0, 0})));
    // Both messages hold a value for this channel, 1000 in "rc" and 3000 in "rx", and the result
    // must come from the 3000.
    EXPECT_DOUBLE_EQ(e.slot(SYS_GPS, 0).pseudorange[0], (3000 * 1e-11 + 0.075) * C);   // "rx" wins
    EXPECT_NE(e.slot(SYS_GPS, 0).pseudorange[1], 0.0);
    EXPECT_NE(e.slot(SYS_GPS, 0).carrierPhase[0], 0.0);
    const ObsSlot& second = e.slot(SYS_GPS, 1);
    EXPECT_DOUBLE_EQ(second.pseudorange[0], (2000 * 1e-11 + 0.075) * C);
    // A range taken from "rc" does not set the reference time. The "1r" and "cp" elements of this
    // channel then have nothing to be added to, so both results stay 0, although both messages are
    // long enough.
    EXPECT_EQ(second.baseTime, 0.0);
    EXPECT_EQ(second.pseudorange[1], 0.0);
    EXPECT_EQ(second.carrierPhase[0], 0.0);
}

TEST(Doppler, MainAndRelativeDopplers) {
    OneEpoch e("Dopplers");
    // The largest 32-bit value, chosen so that adding any positive relative value leaves the
    // 32-bit range.
    const int32_t dx = std::numeric_limits<int32_t>::max();
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_GPS, 5}, {RX_GLONASS, 0xF9}, {RX_GPS, 9}}))
                   .message("DX", i32Body({dx, 1000}))   // the third channel has no reference
                   .message("DC", i32Body({12345, 12345, 12345}))
                   .message("2d", i16Body({32767, -50, 5})));
    const ObsSlot& gps = e.slot(SYS_GPS, 0);
    // The sign is turned and the unit is 0.0001 Hz: 12345 becomes -1.2345.
    EXPECT_DOUBLE_EQ(gps.doppler[0], -1.2345);
    EXPECT_EQ(gps.baseDoppler, dx);
    // The sum of the reference and the relative value does not fit 32 bits.
    EXPECT_DOUBLE_EQ(gps.doppler[2], ((-(2147483647.0 + 32767.0)) * FREQ_L2 / FREQ_L1) * 0.0001);
    const ObsSlot& glonass = e.slot(SYS_GLONASS);
    // The number byte of a GLONASS channel is signed: 0xF9 is 249 - 256 = -7.
    EXPECT_EQ(glonass.satNumber, -7);
    // The ratio uses the carriers of this frequency channel. -50 + 1000 = 950 gives -0.095 Hz on
    // L1, and times 7/9 about -0.0739 Hz on L2.
    EXPECT_DOUBLE_EQ(glonass.doppler[2], ((-(-50.0 + 1000.0)) * gloL2(-7) / gloL1(-7)) * 0.0001);
    // 1602 MHz less 7 steps of 562.5 kHz.
    EXPECT_EQ(gloL1(-7), 1598062500.0);
    // "DC" holds complete values, so the channel without a "DX" element still gets its main
    // Doppler.
    EXPECT_DOUBLE_EQ(e.slot(SYS_GPS, 1).doppler[0], -1.2345);
    EXPECT_EQ(e.slot(SYS_GPS, 1).doppler[2], 0.0);   // no "DX" element: no relative Doppler
}

TEST(Doppler, ZeroDOverridesDC) {
    OneEpoch e("ZeroD");
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_BEIDOU, 20}}))
                   .message("DX", i32Body({-20000}))
                   .message("DC", i32Body({12345}))
                   .message("0d", i16Body({100})));
    // "0d" is relative to "DX": 100 - 20000 = -19900, which gives +1.99 Hz after the change of
    // sign. "DC" alone would have given -1.2345.
    EXPECT_DOUBLE_EQ(e.slot(SYS_BEIDOU).doppler[0], ((-(100.0 - 20000.0)) * FREQ_B1I / FREQ_B1I) * 0.0001);
}

TEST(Phase, CarriersShiftsAndBeidouExtras) {
    OneEpoch e("Phases");
    // Most raw values are zero, so a phase is just the system's time offset times the carrier
    // frequency. Whatever is left over is the phase shift under test.
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_GLONASS, 0xF9}, {RX_BEIDOU, 5}, {RX_BEIDOU, 6}, {RX_BEIDOU, 9},
                                          {RX_BEIDOU, 18}, {RX_BEIDOU, 20}}))
                   .message("rx", i32Body({0, 0, 0, 0, 0, 0}))
                   .message("cp", i32Body({0, 0, 0, 0, 0, 0}))
                   .message("1p", i32Body({1 << 20, 0}))
                   .message("2p", i32Body({0, 0, 0, 0, 0, 0}))
                   .message("5p", i32Body({0, 0, 0, 0, 0, 0})));
    const ObsSlot& glonass = e.slot(SYS_GLONASS);
    // Phase elements of "1p" count in units of 2^-40 s on top of the reference time, so 1 << 20
    // adds 2^-20 s, about 0.95 microseconds. The sum is turned into cycles of this channel's own
    // carrier before the quarter cycle is taken off.
    EXPECT_DOUBLE_EQ(glonass.carrierPhase[1], ((1 << 20) * 0x1p-40 + 0.075) * 1598062500.0 - 0.25);
    EXPECT_DOUBLE_EQ(glonass.carrierPhase[2], 0.075 * 1242937500.0 + 0.25);
    // The extras are cycles that depend on the satellite and come on top of the shift of the
    // signal. PRN 6 on index 4 gets 0.25 + 0.5 = 0.75, while PRN 5 and PRN 20 get only the 0.25.
    struct Case { int slot, prn; double cpExtra, b2Extra, l5Extra; };
    const Case cases[] = {{0, 5, 0, 0.25, 0}, {1, 6, 0.5, 0.25, 0.5}, {2, 9, 0.5, 0, 0.5},
                          {3, 18, 0.5, 0.25, 0.5}, {4, 20, 0.5, 0.25, 0}};
    for (const Case& c : cases) {
        const ObsSlot& s = e.slot(SYS_BEIDOU, c.slot);
        // The extras go with the PRN, so the test stops if the slot holds another satellite than
        // the row describes.
        ASSERT_EQ(s.satNumber, c.prn);
        EXPECT_DOUBLE_EQ(s.carrierPhase[0], 0.105 * FREQ_B1I + 0 + c.cpExtra) << "PRN " << c.prn;
        EXPECT_DOUBLE_EQ(s.carrierPhase[2], 0.105 * FREQ_E5B + 0 + c.b2Extra) << "PRN " << c.prn;
        EXPECT_DOUBLE_EQ(s.carrierPhase[4], 0.105 * FREQ_L5 + 0.25 + c.l5Extra) << "PRN " << c.prn;
    }
    // The table keeps one shift per system and signal, so a value that differs between satellites
    // of one system has no place in it.
    const PhaseShiftTable& t = e.run.obs().phaseShift;
    EXPECT_EQ(t.shift[SYS_BEIDOU][4], 0.25f);   // the extra is not part of the header's shift
    EXPECT_EQ(t.shift[SYS_BEIDOU][0], 0.0f);
    EXPECT_EQ(t.shift[SYS_GLONASS][1], -0.25f);
    EXPECT_EQ(t.shift[SYS_GLONASS][2], 0.25f);
}

TEST(Strength, SnrAndIndicator) {
    OneEpoch e("Strength");
    e.assemble(LogBuilder()
                   .epochTime(1000)
                   .message("SX", sxBody({{RX_GPS, 1}, {RX_GPS, 2}, {RX_GPS, 3}, {RX_GPS, 4}}))
                   .message("CE", u8Body({0, 100, 240, 255})));
    // A raw step is a quarter of a dB-Hz: 100 / 4 = 25 and 255 / 4 = 63.75.
    const double snr[] = {0, 25, 60, 63.75};
    // The indicator is the strength divided by 6, cut to a whole number and held between 1 and 9:
    // 25 gives 4, 60 would give 10 and becomes 9, and 0 is raised to 1.
    const int ssi[] = {1, 4, 9, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e.slot(SYS_GPS, i).snr[0], snr[i]) << i;
        EXPECT_EQ(e.slot(SYS_GPS, i).ssi[0], ssi[i]) << i;
    }
}

TEST(VersionGates, QzssAndNavicSignalsFollowTheRinexVersion) {
    // The QZSS gates open at 4.00 but the NavIC one only at 4.01, so the middle row has to tell
    // the two apart.
    struct Case { double version; bool qzssL1W, qzssL2X, navicL1; };
    const Case cases[] = {{3.05, false, false, false}, {4.00, true, true, false}, {4.01, true, true, true}};
    for (const Case& c : cases) {
        OneEpoch e("VersionGates", c.version);
        // QZSS is the first channel, so one element is enough in the messages only it is checked
        // for. The "l" messages need two elements to reach NavIC. The zero phases still convert to
        // nonzero cycles, because the reference time is added.
        e.assemble(LogBuilder()
                       .epochTime(1000)
                       .message("SX", sxBody({{RX_QZSS, 194}, {RX_NAVIC, 3}}))
                       .message("rx", i32Body({0, 0}))
                       .message("DX", i32Body({1000, 1000}))
                       .message("1d", i16Body({5}))
                       .message("1E", u8Body({100}))
                       .message("3d", i16Body({5}))
                       .message("3p", i32Body({0}))
                       .message("2p", i32Body({0}))
                       .message("ld", i16Body({5, 5}))
                       .message("lp", i32Body({0, 0}))
                       .message("lE", u8Body({100, 100})));
        const ObsSlot& q = e.slot(SYS_QZSS);
        EXPECT_EQ(q.doppler[1] != 0, c.qzssL1W) << c.version;
        EXPECT_EQ(q.snr[1] != 0, c.qzssL1W) << c.version;
        EXPECT_EQ(q.doppler[3] != 0, c.qzssL2X) << c.version;
        EXPECT_EQ(q.carrierPhase[3] != 0, c.qzssL2X) << c.version;
        EXPECT_NE(q.carrierPhase[2], 0.0) << c.version;   // "2p" has no version gate
        // The "l" signal of QZSS is converted under 3.05 too. The same messages are gated for
        // NavIC, so the gate depends on system and signal together, not on the message.
        EXPECT_NE(q.doppler[5], 0.0) << c.version;
        const ObsSlot& n = e.slot(SYS_NAVIC);
        EXPECT_EQ(n.doppler[5] != 0, c.navicL1) << c.version;
        EXPECT_EQ(n.carrierPhase[5] != 0, c.navicL1) << c.version;
        EXPECT_EQ(n.snr[5] != 0, c.navicL1) << c.version;
    }
}

// The conversion steps are planned once per choice: a later epoch under another version or
// with a system left out must not run on the plan of the first.
TEST(VersionGates, AStateConvertsUnderTheChoiceOfEachEpoch) {
    // The fourth step repeats the first, so going back to an earlier choice is covered as well as
    // moving away from it. In the third step QZSS is switched off and even its main range must be
    // missing.
    struct Step { double version; bool qzssEnabled; bool qzssL1W; bool qzssMain; };
    const Step steps[] = {{3.05, true, false, true}, {4.01, true, true, true}, {4.01, false, false, false},
                          {3.05, true, false, true}};
    // One state is shared by all steps on purpose. A new one per step would plan afresh each time
    // and could not show a plan kept too long.
    OneEpoch e("PlanPerChoice");
    for (const Step& step : steps) {
        e.run.settings().format = rinexFormat(rinexVersionOf(step.version));
        e.run.settings().systemEnabled[SYS_QZSS] = step.qzssEnabled;
        e.assemble(LogBuilder()
                       .epochTime(1000)
                       .message("SX", sxBody({{RX_QZSS, 194}}))
                       .message("rx", i32Body({0}))
                       .message("DX", i32Body({1000}))
                       .message("1d", i16Body({5})));
        const ObsSlot& q = e.slot(SYS_QZSS);
        EXPECT_EQ(q.doppler[1] != 0, step.qzssL1W) << step.version << " " << step.qzssEnabled;
        EXPECT_EQ(q.pseudorange[0] != 0, step.qzssMain) << step.version << " " << step.qzssEnabled;
        // Emptied before the next step, so that a value found there comes from that step and not
        // from the one before.
        clearEpochSlots(e.run.obs().slots);
    }
}

TEST(SkippedChannels, AreCountedByStep) {
    // Step is the counter expected to rise, and -1 stands for a message whose skipped channel is
    // not counted at all.
    struct Case { const char* id; uint8_t code; int system; int step; };
    const Case cases[] = {
        {"2d", RX_QZSS, SYS_QZSS, SKIP_QZSS_2D},
        {"5d", RX_QZSS, SYS_QZSS, SKIP_QZSS_5D},
        {"ld", RX_QZSS, SYS_QZSS, SKIP_QZSS_LD},
        {"DC", RX_GLONASS, SYS_GLONASS, SKIP_GLONASS_DC},
        {"0d", RX_QZSS, SYS_QZSS, -1},
        {"2E", RX_QZSS, SYS_QZSS, -1},
    };
    for (const Case& c : cases) {
        // A new state for each case, so the counters start from zero and a 1 belongs to this
        // message alone.
        EpochRunner run("Skipped");
        // Among these ids only "DC" has 32-bit elements. The second letter E marks the one-byte
        // strengths, and the rest are 16-bit.
        const bool is32 = c.id[0] == 'D';
        LogBuilder log;
        log.epochTime(1000).message("SX", sxBody({{c.code, 3}})).message("DX", i32Body({10}));
        if (c.id[1] == 'E') log.message(c.id, u8Body({100}));
        else log.message(c.id, is32 ? i32Body({10}) : i16Body({10}));
        run.load(log);
        // "SX" names satellite 3 while the slot already belongs to 7, so the channel no longer
        // matches its slot. This has to be set after loading and before the epoch is assembled.
        slotTable(run.obs().slots, c.system).slots[0].satNumber = 7;   // held by another satellite
        run.obs().inventoryMode = false;
        const std::string printed =
            capturedStdout([&] { assembleEpoch(run.obs(), run.c->input.obs, run.settings()); });
        EXPECT_EQ(printed, "") << c.id;   // the driver warns once per step, on standard error
        for (int step = 0; step < SKIPPED_STEPS; ++step)
            EXPECT_EQ(run.obs().skippedChannels[step], step == c.step ? 1 : 0) << c.id << " step " << step;
        const ObsSlot& s = slotArray(run.obs().slots, c.system)[0];
        // The slot must stay with its holder and take none of the values of satellite 3, whether
        // or not the skip is counted.
        EXPECT_EQ(s.satNumber, 7) << c.id;
        for (int g = 0; g < MAX_SIGNALS; ++g) {
            EXPECT_EQ(s.doppler[g], 0.0) << c.id;
            EXPECT_EQ(s.snr[g], 0.0) << c.id;
        }
    }
}

TEST(EpochBuffers, MessagesMissingFromAnEpochOrShorterThanSxGiveNothing) {
    EpochRunner run("EpochBuffers");
    LogBuilder log;
    log.date(2024, 3, 1)
        .epochTime(1000)
        .message("SX", sxBody({{RX_GPS, 5}, {RX_GPS, 7}}))
        .message("FC", flagsBody({TRACKED, TRACKED}))
        .message("rx", i32Body({0, 0}))
        .message("1r", i16Body({10, 10}))
        .message("2E", u8Body({100, 100}))
        .endOfEpoch()
        .epochTime(2000)
        .message("SX", sxBody({{RX_GPS, 7}, {RX_GPS, 5}}))   // the satellites changed places
        .message("FC", flagsBody({TRACKED}))
        .message("rx", i32Body({0, 0}))
        .message("CE", u8Body({80}))
        .endOfEpoch();
    // Pass 1 reads the whole log first, and pass 2 then calls back for each epoch with the
    // converted slots.
    run.pass1(log);
    // Filled in the callback and compared after the run. Checks inside a callback that is never
    // called would pass unnoticed.
    std::vector<std::pair<int, int>> seen;
    run.pass2(log, [&](const Conversion& c) {
        const ObsSlot* gps = c.obs.slots.gps;
        // The first epoch only proves that "1r" and "2E" did leave values which the second epoch
        // could wrongly inherit.
        if (c.epochTime.current.second == 1.0f) {
            EXPECT_NE(gps[0].pseudorange[1], 0.0);
            EXPECT_EQ(gps[1].snr[2], 25.0);
            return;
        }
        // Second epoch, ordered: PRN 5 in slot 0, PRN 7 in slot 1.
        for (int i = 0; i < 2; ++i) {
            seen.push_back({gps[i].satNumber, gps[i].tracked[0]});
            EXPECT_EQ(gps[i].pseudorange[1], 0.0) << i;
            EXPECT_EQ(gps[i].snr[2], 0.0) << i;
        }
        // Elements follow the order of "SX", where PRN 7 now comes first, so the single 80 is its
        // own: 80 / 4 = 20.
        EXPECT_EQ(gps[1].snr[0], 20.0);   // PRN 7, the only "CE" element
        EXPECT_EQ(gps[0].snr[0], 0.0);    // PRN 5 lies beyond the "CE" count
    });
    // Exactly one visit of the second epoch. The single "FC" element also belongs to PRN 7, so PRN
    // 5 counts as untracked.
    const std::vector<std::pair<int, int>> expected = {{5, 0}, {7, 1}};
    EXPECT_EQ(seen, expected);
}

// Channels whose every message holds a value for each of them are converted without the count
// of each message; the slots must come out as those of the walk that checks every count. The
// same messages are given once with an "SX" of exactly their channels and once with one more
// channel, which every message then falls short of: all messages, and an epoch without "rx",
// "DX" and the "F2" flags (no reference time or Doppler: no relative values, and a group whose
// tracking the inventory reads is marked untracked).
TEST(EpochBuffers, FullMessagesConvertAsTheCheckedWalk) {
    // Systems are mixed and some appear twice, with a negative GLONASS channel and two BeiDou
    // satellites that differ in phase extras, so a value written to a neighbouring slot or system
    // shows up.
    const std::vector<Channel> channels = {{RX_GPS, 5},     {RX_GLONASS, 0xF9}, {RX_GALILEO, 11}, {RX_QZSS, 193},
                                           {RX_BEIDOU, 6},  {RX_BEIDOU, 20},    {RX_NAVIC, 3},    {RX_SBAS, 131},
                                           {RX_GLONASS, 2}, {RX_GPS, 17}};
    const size_t n = channels.size();
    std::vector<int32_t> i32(n), dx(n);
    std::vector<int16_t> i16(n);
    std::vector<uint8_t> u8(n);
    std::vector<uint16_t> flags(n, TRACKED);
    // The values differ from channel to channel, so an element read one place off changes the
    // result. The strength bytes run from 40 to 247 and so do not wrap, and channels 0, 3, 6 and 9
    // are untracked.
    for (size_t k = 0; k < n; ++k) {
        i32[k] = int32_t(k * 7919 + 101) * (k % 2 ? -1 : 1);
        dx[k] = int32_t(k * 123457) - 400000;
        i16[k] = int16_t(k * 311) - 1500;
        u8[k] = uint8_t(k * 23 + 40);
        if (k % 3 == 0) flags[k] = 0;
    }
    for (const bool references : {true, false}) {
        // Both runs build their messages here from the same arrays, so the number of channels in
        // "SX" is the only difference. The auto return type gives back a copy of the local
        // builder.
        auto epoch = [&](const std::vector<Channel>& sx) {
            LogBuilder log;
            log.epochTime(1000).message("SX", sxBody(sx)).message("rc", i32Body(i32));
            if (references) log.message("rx", i32Body(i32)).message("DX", i32Body(dx));
            for (const char* id : {"1r", "2r", "3r", "5r", "lr", "0d", "1d", "2d", "3d", "5d", "ld"}) log.message(id, i16Body(i16));
            for (const char* id : {"cp", "1p", "2p", "3p", "5p", "lp"}) log.message(id, i32Body(i32));
            for (const char* id : {"CE", "1E", "2E", "3E", "5E", "lE"}) log.message(id, u8Body(u8));
            for (const char* id : {"FC", "F1", "F2", "F3", "F5", "Fl"})
                if (references || std::string(id) != "F2") log.message(id, flagsBody(flags));
            return log.message("DC", i32Body(i32));
        };
        std::vector<Channel> longer = channels;
        longer.push_back({RX_GPS, 32});   // last in the GPS table, beyond every message
        OneEpoch full("FullMessages"), checked("CheckedMessages");
        full.assemble(epoch(channels));
        checked.assemble(epoch(longer));
        for (int system = 0; system < SLOT_SYSTEMS; ++system) {
            // The whole table is compared and not just the used slots, so a stray write to an
            // empty slot is found too.
            for (int i = 0; i < SLOT_TABLE_SIZE[system]; ++i) {
                const ObsSlot& a = full.slot(system, i);
                const ObsSlot& b = checked.slot(system, i);
                // Only the checked run has the extra channel, so its slot has no counterpart in
                // the other run.
                if (system == SYS_GPS && b.satNumber == 32) continue;
                // Comparing bytes covers every field of the slot at once and is stricter than ==,
                // which takes 0.0 and -0.0 as equal.
                EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "system " << system << " slot " << i << " " << references;
            }
        }
        const ObsSlot& beidou = full.slot(SYS_BEIDOU, 0);
        // Equal slots could also both be empty. These checks make sure that phases and relative
        // Dopplers were converted when the references were sent, and left out when they were not.
        EXPECT_EQ(beidou.carrierPhase[0] != 0.0, references);
        EXPECT_EQ(full.slot(SYS_GLONASS, 0).doppler[2] != 0.0, references);
        // The main range is there in both rounds, because without "rx" it comes from "rc".
        EXPECT_NE(beidou.pseudorange[0], 0.0);
        // Channel 2 is flagged as tracked, since 2 is not a multiple of 3, so a 0 here can only
        // come from leaving out "F2".
        EXPECT_EQ(full.slot(SYS_GALILEO, 0).tracked[2], references);   // channel 2: tracked in "F2"
        // The phase shifts noted for the header must not depend on which of the two walks ran.
        EXPECT_EQ(std::memcmp(&full.run.obs().phaseShift.shift, &checked.run.obs().phaseShift.shift,
                              sizeof full.run.obs().phaseShift.shift), 0);
    }
}

}  // namespace
