// Receiver time, date and state: epoch dating, systems and letter, GLONASS slot numbers, the
// marker, receiver and antenna texts, position and clock offset, and the undated log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/epoch_runner.h"
#include "support/run_binary.h"

namespace {

// Checks how receiver state is built from log messages, from single functions up to the finished
// program. The dating tests feed "RD" bytes or whole logs and compare the resulting EpochDate; the
// system, GLONASS and site tests mostly call one updater on hand-made input and read the state
// back. Where passes matter, an EpochRunner holds the Conversion: pass1 settles the first and last
// epoch, and a pass2 on the same runner starts from what pass1 left behind. The closing test runs
// the binary on a log file and judges its exit status and output.
struct Ymdhms { float year, month, day, hour, minute, second; };

// The comparison is exact, so an expected second such as 56.789f has to be the very float the
// converter arrives at. The name goes into each message because callers loop over several dates.
void expectDate(const EpochDate& d, const Ymdhms& e, const std::string& name) {
    EXPECT_EQ(d.year, e.year) << name;
    EXPECT_EQ(d.month, e.month) << name;
    EXPECT_EQ(d.day, e.day) << name;
    EXPECT_EQ(d.hour, e.hour) << name;
    EXPECT_EQ(d.minute, e.minute) << name;
    EXPECT_EQ(d.second, e.second) << name;
}

// Packs the five bytes of an "RD" body: year with its low byte first, month, day and time base.
// 2024 becomes 0xE8, 0x07. The clock comes back undated when noteReceiverDate refuses the date.
ReceiverClock datedClock(int year, int month, int day) {
    ReceiverClock clock;
    const uint8_t rd[] = {uint8_t(year), uint8_t(year >> 8), uint8_t(month), uint8_t(day), 1};
    noteReceiverDate(clock, rd);
    return clock;
}

TEST(EpochDating, TimeOfDayKeepsItsMilliseconds) {
    struct Case { uint32_t ms; Ymdhms expected; };
    // 45296789 ms is 12 h (43200000) plus 34 min (2040000) plus 56789 ms. Starting on 28 February
    // of a leap year puts one extra day on the 29th and two on 1 March, so both the day carry and
    // the month length are exercised.
    const Case cases[] = {
        {45296789, {2024, 2, 28, 12, 34, 56.789f}},
        {0, {2024, 2, 28, 0, 0, 0}},
        {86399999, {2024, 2, 28, 23, 59, 59.999f}},
        {86400000 + 1500, {2024, 2, 29, 0, 0, 1.5f}},       // at or past one day: the next day
        {2 * 86400000u + 100, {2024, 3, 1, 0, 0, 0.1f}},
    };
    const ReceiverClock clock = datedClock(2024, 2, 28);
    for (const Case& c : cases) expectDate(makeEpochDate(clock, c.ms), c.expected, std::to_string(c.ms));
    // The time scale is the time base byte, 1, that datedClock puts last in the "RD" body.
    EXPECT_EQ(makeEpochDate(clock, 0).timeScale, 1.0f);
    EXPECT_EQ(makeEpochDate(ReceiverClock{}, 45296789).year, 0.0f);   // no date yet
}

TEST(EpochDating, DatesRejectUndatedAndImpossibleRdMessages) {
    struct Case { int year, month, day; bool dated; };
    // Years outside 1980-2099 (beyond a RINEX time tag) date nothing either.
    const Case cases[] = {{2024, 2, 29, true}, {2023, 2, 29, false}, {0, 5, 5, false}, {2024, 13, 1, false},
                          {2024, 4, 31, false}, {2000, 2, 29, true}, {1900, 2, 29, false}, {1980, 1, 1, true},
                          {1979, 12, 31, false}, {2099, 12, 31, true}, {2100, 1, 1, false}, {59438, 7, 12, false}};
    for (const Case& c : cases)
        EXPECT_EQ(datedClock(c.year, c.month, c.day).dated, c.dated) << c.year << "-" << c.month << "-" << c.day;
}

// Epochs at 23:59:50, 23:59:59 (then "RD" 28 Feb 2024), 00:00:01, 00:00:02 (then "RD" 29 Feb),
// 23:59:59 and 00:00:00.5; no "TD", so every epoch closes at the next "~~".
LogBuilder midnightLog() {
    // An "RD" belongs to the epoch still open when it arrives. At both drops in time of day,
    // 86399000 to 1000 and 86399000 to 500, no new "RD" has come yet, so the date must advance by
    // itself.
    LogBuilder log;
    log.epochTime(86390000).epochTime(86399000).date(2024, 2, 28).epochTime(1000).epochTime(2000).date(2024, 2, 29);
    log.epochTime(86399000).epochTime(500);
    return log;
}

TEST(EpochDating, EpochsFollowTheReceiverAcrossMidnightInBothPasses) {
    EpochRunner run("Midnight");
    run.pass1(midnightLog());
    const EpochTime& t = run.c->epochTime;
    EXPECT_FALSE(t.firstOpen);
    // The epoch at 23:59:50 closes before any "RD" has been read, so pass 1 cannot date it and the
    // first epoch is the one nine seconds later.
    expectDate(t.first, {2024, 2, 28, 23, 59, 59}, "first");
    expectDate(t.last, {2024, 3, 1, 0, 0, 0.5f}, "last");
    std::vector<EpochDate> dates;
    // Pass 2 starts with the date learned in pass 1, so 23:59:50 now gets 28 February as well. The
    // date is copied on each call because current moves on with the next epoch.
    run.pass2(midnightLog(), [&](const Conversion& c) { dates.push_back(c.epochTime.current); });
    const Ymdhms expected[] = {{2024, 2, 28, 23, 59, 50}, {2024, 2, 28, 23, 59, 59}, {2024, 2, 29, 0, 0, 1},
                               {2024, 2, 29, 0, 0, 2},    {2024, 2, 29, 23, 59, 59}, {2024, 3, 1, 0, 0, 0.5f}};
    // A wrong count must end the test here, since the loop below indexes six entries.
    ASSERT_EQ(dates.size(), 6u);
    for (int i = 0; i < 6; ++i) expectDate(dates[size_t(i)], expected[i], "epoch " + std::to_string(i));
}

TEST(EpochDating, FirstIsTheFirstEpochOfAKnownDate) {
    EpochRunner run("FirstEpoch");
    // Here "RD" stands before the first time mark, so, unlike in the midnight log, the opening
    // epoch already has a date and counts as the first.
    run.pass1(LogBuilder().date(2024, 6, 1).epochTime(45296789).epochTime(45297789));
    expectDate(run.c->epochTime.first, {2024, 6, 1, 12, 34, 56.789f}, "first");
    expectDate(run.c->epochTime.last, {2024, 6, 1, 12, 34, 57.789f}, "last");
}

TEST(Systems, LetterAndCountOfTheEnabledSystems) {
    struct Case { const char* name; std::vector<uint8_t> codes; bool glonassOn; std::string letter; int present; };
    // Repeated codes count once: {1, 2, 1} gives two systems. A single system yields its own
    // letter, several yield M. Code 9 adds no system, and with none present the letter stays as it
    // was, which the preset "keep" makes visible.
    const std::vector<Case> cases = {
        {"GPS and GLONASS", {1, 2, 1}, true, "M", 2},
        {"GLONASS excluded", {1, 2, 1}, false, "G", 1},
        {"Galileo", {4, 4}, true, "E", 1},
        {"SBAS", {3}, true, "S", 1},
        {"QZSS, BeiDou, NavIC", {5, 6, 7}, true, "M", 3},
        {"GLONASS CDMA only", {9}, true, "keep", 0},
    };
    for (const Case& c : cases) {
        auto state = std::make_unique<ReceiverState>();
        state->site.systemLetter = "keep";
        RunChoice settings;
        // Index 1 is GLONASS. Switching it off leaves only GPS of {1, 2, 1}, so the letter changes
        // from M to G and the count from 2 to 1.
        settings.systemEnabled[1] = c.glonassOn;
        SatelliteListBuffer sx{};
        for (size_t i = 0; i < c.codes.size(); ++i) sx.system[i] = c.codes[i];
        sx.count = int(c.codes.size());
        updateSystems(*state, sx, settings);
        EXPECT_EQ(state->site.systemLetter, c.letter) << c.name;
        EXPECT_EQ(state->systemsPresent, c.present) << c.name;
    }
}

TEST(GlonassNumbers, SlotTableAndObservationSlots) {
    EpochRunner run("GlonassNumbers");
    // k = -7, +1, +1 (a second satellite on the same channel), +3, and one channel with no value.
    const std::vector<Channel> channels = {{RX_GLONASS, 0xF9}, {RX_GPS, 4}, {RX_GLONASS, 1}, {RX_GLONASS, 1},
                                           {RX_GLONASS, 3}, {RX_GLONASS, 2}};
    // The "NN" values go to the GLONASS channels in order, passing over the GPS one: k = -7 gets
    // 7, the two on +1 get 255 and 7, +3 gets 10, and the fifth finds no value left.
    run.load(LogBuilder().epochTime(1000).message("SX", sxBody(channels)).message("NN", u8Body({7, 255, 7, 10})));
    applyGlonassNumbers(run.c->receiver, run.c->input.obs, run.obs().slots);
    const GlonassSlotTable& t = run.c->receiver.glonassSlots;
    // Four values leave two pairs: 255 is not entered in the table, and slot 7 offered again with
    // k = +1 does not replace or double its first pair.
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.entries[0].frequencyNumber, -7);   // the first pair of slot 7 is kept
    EXPECT_EQ(t.entries[0].slotNumber, 7);
    EXPECT_EQ(t.entries[1].frequencyNumber, 3);
    EXPECT_EQ(t.entries[1].slotNumber, 10);
    const ObsSlot* g = run.obs().slots.glonass;
    // The observation slots keep what the table turns down, both 255 and the repeated 7, and show
    // 0 for the channel without a value. Their satNumber holds the frequency number here, not the
    // slot number.
    const int sat[] = {-7, 1, 1, 3, 2}, slot[] = {7, 255, 7, 10, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g[i].satNumber, sat[i]) << i;
        EXPECT_EQ(g[i].glonassSlot, slot[i]) << i;
    }
}

TEST(GlonassNumbers, MoreChannelsThanValuesSlotsOrTableEntries) {
    EpochRunner run("GlonassBounds");
    for (int epoch = 0; epoch < 2; ++epoch) {
        std::vector<Channel> channels;
        std::vector<uint8_t> nn;
        // The frequency numbers cycle through -7 to +6; the cast wraps the negative ones to two's
        // complement, so -7 is sent as 0xF9.
        for (int i = 0; i < 40; ++i) channels.push_back({RX_GLONASS, uint8_t(i % 14 - 7)});
        // After the cut to 24 values, epoch 0 offers slots 1 to 24 and epoch 1 offers 21 to 44.
        // Slots 21 to 24 are already in the table by then, which leaves 20 new ones.
        for (int i = 0; i < 30; ++i) nn.push_back(uint8_t(1 + epoch * 20 + i));   // 30 values: 24 kept
        run.load(LogBuilder().epochTime(1000).message("SX", sxBody(channels)).message("NN", u8Body(nn)));
        applyGlonassNumbers(run.c->receiver, run.c->input.obs, run.obs().slots);
        EXPECT_EQ(run.obs().slots.used[SYS_GLONASS], GLONASS_SLOTS);
        EXPECT_EQ(run.obs().slots.glonass[24].glonassSlot, 0);   // beyond the "NN" values
        // Observation slots serve one epoch and are freed before the next, while the slot table in
        // the receiver state carries over and goes on filling.
        clearEpochSlots(run.obs().slots);
    }
    EXPECT_EQ(run.c->receiver.glonassSlots.count, MAX_GLONASS_SLOT_ENTRIES);   // 24 + 20 offered, 32 taken
}

TEST(SiteTexts, MarkerNameFromJp) {
    struct Case { std::string text; std::string marker; };
    // "KRF" and leading or doubled blanks are passed over, and the first other word that has a
    // blank after it becomes the marker. When no word qualifies, the earlier name "old" must
    // survive.
    const Case cases[] = {
        {"KRF  ALGO LAST", "ALGO"},
        {"KRF LAST", "old"},          // a last word without a blank after it is never taken
        {"  KRF ", "old"},
        {"STATION1 X", "STATION1"},
    };
    for (const Case& c : cases) {
        auto state = std::make_unique<ReceiverState>();
        state->site.markerName = "old";
        LogRecord jp{};
        const std::vector<uint8_t> body = Body().zeros(5).text(c.text).u8(0);   // checksum last
        std::copy(body.begin(), body.end(), jp.bytes);
        jp.length = int(body.size());
        updateMarkerName(state->site, jp);
        EXPECT_EQ(state->site.markerName, c.marker) << c.text;
    }
}

TEST(SiteTexts, ReceiverIdentityFromPm) {
    struct Case { std::string text; std::string id, type, version; };
    // A long id keeps its first 20 characters and whatever follows the 26th: 26 characters shrink
    // to 20, while 28 keep the final "12" and give 22. A key may follow directly on a closing
    // quote but not on a letter, and a value without its closing quote is ignored.
    const Case cases[] = {
        {"rcv/ver/main=\"3.7.2 Jun,21,2023\"x", "", "", "3.7.2 Jun,21,2023"},
        {"rcv/id=\"ABCDEFGHIJKLMNOPQRSTuvwxyz\"", "ABCDEFGHIJKLMNOPQRST", "", ""},
        {"rcv/id=\"ABCDEFGHIJKLMNOPQRSTuvwxyz12\"", "ABCDEFGHIJKLMNOPQRST12", "", ""},
        {"rcv/id=\"SHORT\"rcv/igs=\"JAVAD TRE_3 DELTA\"", "SHORT", "JAVAD TRE_3 DELTA", ""},
        {"rcv/igs=\"unterminated", "", "", ""},
        {"xrcv/id=\"NOKEY\"", "", "", ""},
    };
    for (const Case& c : cases) {
        SiteInfo site;
        updateReceiverIdentity(site, c.text.data(), int(c.text.size()));
        EXPECT_EQ(site.receiverId, c.id) << c.text;
        EXPECT_EQ(site.receiverType, c.type) << c.text;
        EXPECT_EQ(site.receiverVersion, c.version) << c.text;
    }
}

TEST(SiteTexts, AntennaTypeFromEventText) {
    struct Case { uint8_t kind; std::string text; std::string antenna; };
    // The text is read only when the kind byte is 0. The key "_ANT=" may stand in mid-text but
    // needs its underscore, and in the second case the value keeps its own equals sign and loses
    // the "LEIT" after it.
    const Case cases[] = {
        {0, "_ANT=TRM57971.00", "TRM57971.00"},
        {0, "X=_ANT=LEIAR25.R4=LEIT", "LEIAR25.R4="},
        {0, "ANT=NAME", ""},
        {1, "_ANT=NAME", ""},
    };
    for (const Case& c : cases) {
        SiteInfo site;
        const std::vector<uint8_t> data = Body().zeros(4).u8(c.kind).text(c.text);
        updateAntennaType(site, reinterpret_cast<const char*>(data.data()), int(data.size()));
        EXPECT_EQ(site.antennaType, c.antenna) << c.text;
    }
}

TEST(Dispatch, Pass2KeepsPositionClockOffsetAndSite) {
    EpochRunner run("Pass2Dispatch");
    LogBuilder log;
    log.message("PV", Body().f8(1113194.9).f8(-4842853.6).f8(3985496.1).zeros(8))
        .message("TO", Body().f8(-1.25e-4).zeros(8))
        .message("JP", Body().zeros(5).text("KRF MRVA rest"))
        .message("==", Body().zeros(4).u8(0).text("_ANT=ASH701945C_M"))
        .message("PM", Body().text("rcv/igs=\"TPS NET-G5\"").zeros(3));
    run.c->obs.slots.gps[3].satNumber = 12;   // left from an earlier epoch
    // The used count is raised along with the satellite number so that index 3 lies within the
    // occupied slots.
    run.c->obs.slots.used[SYS_GPS] = 4;
    // Only pass 2 runs on this log, so every value checked below must have been read there and not
    // carried over from a first pass.
    run.pass2(log, [](const Conversion&) {});
    const ReceiverState& r = run.c->receiver;
    EXPECT_EQ(r.site.approxPosition[0], 1113194.9);
    EXPECT_EQ(r.site.approxPosition[1], -4842853.6);
    EXPECT_EQ(r.site.approxPosition[2], 3985496.1);
    EXPECT_EQ(r.receiverClockOffset, -1.25e-4);
    EXPECT_EQ(r.site.markerName, "MRVA");
    EXPECT_EQ(r.site.antennaType, "ASH701945C_M");
    EXPECT_EQ(r.site.receiverType, "TPS NET-G5");
    EXPECT_EQ(run.c->obs.slots.gps[3].satNumber, 0);   // "JP" frees the slots
}

TEST(UndatedLog, EndsAfterPass1WithStatus1) {
    struct Case { const char* name; bool withDate; int status; };
    // Both logs carry the same satellite and tracking flags and differ only in the "RD" of the
    // first two epochs, so the date alone decides between success and status 1.
    const Case cases[] = {{"undated", false, 1}, {"dated", true, 0}};
    for (const Case& c : cases) {
        LogBuilder log;
        for (uint32_t ms : {1000u, 2000u}) {
            log.epochTime(ms);
            if (c.withDate) log.date(2024, 6, 1);
            log.message("SX", sxBody({{RX_GPS, 5}})).message("FC", flagsBody({TRACKED})).endOfEpoch();
        }
        // The dated log gets this message too: an empty date after good ones must not cost the run
        // its success.
        log.epochTime(3000).date(0, 0, 0).endOfEpoch();   // a date without a year dates nothing
        const std::string dir = scratchDir(std::string("UndatedLog_") + c.name);
        writeFile(dir + "/site.krf", log.bytes);
        const BinaryRun r = runKestrin(dir, {"-f", "site.krf"});
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
        const bool complaint = r.out.find("No receiver date (\"RD\" with a year) in site.krf") != std::string::npos;
        EXPECT_EQ(complaint, !c.withDate) << c.name << "\n" << r.out;
        EXPECT_EQ(r.out.find("The process is complete") != std::string::npos, c.withDate) << c.name;
    }
}

}  // namespace
