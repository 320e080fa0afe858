// GLONASS CDMA merge (codes, lists, values), slot ordering and the epoch satellite count.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/epoch_runner.h"

namespace {

// The pseudorange (m) of a GPS or GLONASS "rx".
double gpsRange(int rx) { return (rx * 1e-11 + 0.075) * SPEED_OF_LIGHT; }

// The range includes both ends and an empty position still gives its bar. Reading five positions
// of a signal therefore ends in two bars, as in "S3X||", when the fifth one is empty.
std::string codesOf(const CodeInventory& inv, int system, int from, int to) {
    std::string s;
    for (int p = from; p <= to; ++p) s += std::string(inv.codes[system][p]) + "|";
    return s;
}

// GLONASS k = 1 in slot 5 and k = 2 in slot 6, and the CDMA signals of slot 5.
LogBuilder glonassEpochs() {
    // The CDMA channel stands between the two FDMA ones on purpose. Its number 5 is already a slot
    // number, so the two "NN" values go to the first and third channel only; if the CDMA channel
    // took one, k = 2 would not get slot 6.
    const std::vector<Channel> channels = {{RX_GLONASS, 1}, {RX_GLONASS_CDMA, 5}, {RX_GLONASS, 2}};
    LogBuilder log;
    log.date(2024, 5, 1).epochTime(1000).message("SX", sxBody(channels)).message("NN", u8Body({5, 6}));
    for (const char* id : {"FC", "F1", "F3", "F5"}) log.message(id, flagsBody({TRACKED, TRACKED, TRACKED}));
    // Only the middle channel has an "rx" other than 0, which sets the CDMA range apart from the
    // FDMA ones. The signal strengths come in quarter units: 120 becomes 30.0 in "CE", and 80, 90
    // and 100 become 20.0, 22.5 and 25.0 in "5E".
    log.message("rx", i32Body({0, 1000, 0}))
        .message("cp", i32Body({0, 0, 0}))
        .message("3p", i32Body({0, 0, 0}))
        .message("5p", i32Body({0, 0, 0}))
        .message("CE", u8Body({100, 120, 140}))
        .message("5E", u8Body({80, 90, 100}))
        .endOfEpoch();
    return log;
}

// The merge joins a CDMA slot to the GLONASS slot whose slot number equals the CDMA satellite
// number, here 5. CDMA signal 0 goes to signal 5, signal 3 to signal 7, and signal 4 stays at 4,
// where it overwrites what the FDMA channel had.
TEST(CdmaMerge, CopiesCodesListsAndValuesIntoTheSlotWithTheSameSlotNumber) {
    EpochRunner run("CdmaMerge");
    const LogBuilder log = glonassEpochs();
    run.pass1(log);
    int epochs = 0;
    run.pass2(log, [&](const Conversion& c) {
        ++epochs;
        const ObsSlot* glonass = c.obs.slots.glonass;
        const ObsSlot& cdma = c.obs.slots.glonassCdma[0];
        // The checks below rely on this order, so a wrong one ends the callback here. A fatal
        // assertion leaves only the callback and not the whole test.
        ASSERT_EQ(glonass[0].glonassSlot, 5);
        ASSERT_EQ(glonass[1].glonassSlot, 6);
        EXPECT_TRUE(glonass[0].tracked[5]);
        EXPECT_EQ(glonass[0].pseudorange[5], cdma.pseudorange[0]);
        EXPECT_EQ(glonass[0].carrierPhase[5], cdma.carrierPhase[0]);
        EXPECT_EQ(glonass[0].snr[5], 30.0);
        EXPECT_EQ(glonass[0].carrierPhase[7], cdma.carrierPhase[3]);
        EXPECT_EQ(glonass[0].carrierPhase[4], cdma.carrierPhase[4]);   // L3 from CDMA
        // The FDMA channel of the same satellite reported 80, which is 20.0. Seeing 22.5 instead
        // proves that the CDMA value replaced it.
        EXPECT_EQ(glonass[0].snr[4], 22.5);
        // Slot 6 has no CDMA partner, so the merge must not touch it: signal 5 stays untracked and
        // its own 25.0 survives in the next check.
        EXPECT_FALSE(glonass[1].tracked[5]);
        EXPECT_EQ(glonass[1].snr[4], 25.0);                            // its own FDMA "5" signal
        // Running the merge again changes nothing.
        auto again = std::make_unique<ObsState>(c.obs);
        // The callback gets the state as const, so the second merge runs on a copy. The CDMA slots
        // are only a source and keep their values, so copying them once more has to give the same
        // bytes, and the codes and type counts must not grow.
        mergeGlonassCdma(*again);
        EXPECT_EQ(std::memcmp(&again->slots, &c.obs.slots, sizeof again->slots), 0);
        EXPECT_EQ(std::memcmp(&again->inventory, &c.obs.inventory, sizeof again->inventory), 0);
    });
    EXPECT_EQ(epochs, 1);
    const CodeInventory& inv = run.obs().inventory;
    // Merged codes are placed like the values, at five times the signal index: signal 4 at
    // position 20, signal 5 at 25 and signal 7 at 35.
    EXPECT_EQ(codesOf(inv, SYS_GLONASS, 20, 24), "C3X|L3X|D3X|S3X||");
    EXPECT_EQ(codesOf(inv, SYS_GLONASS, 25, 29), "C4X|L4X|D4X|S4X||");
    EXPECT_EQ(codesOf(inv, SYS_GLONASS, 35, 39), "C6X|L6X|D6X|S6X||");
    EXPECT_EQ(inv.typeCount[SYS_GLONASS], 4 * 6);   // 1C 1P 2C 3X 4X 6X
    const PhaseShiftTable& t = run.obs().phaseShift;
    EXPECT_EQ(t.satellites[SYS_GLONASS][5][0], 5);
    EXPECT_EQ(t.satellites[SYS_GLONASS][7][0], 5);
    EXPECT_EQ(t.satellites[SYS_GLONASS][4][0], 5);   // the CDMA L3 list replaces the FDMA one
    // Pass 1 tracked "F5" for slots 5 and 6, so the FDMA list had both. After the merge only 5 is
    // left, and the second entry must be cleared to 0 or slot 6 would remain from the old list.
    EXPECT_EQ(t.satellites[SYS_GLONASS][4][1], 0);
}

// The merge is called by hand because only pass 1 has run. It also has to act when no CDMA
// satellite was seen: the codes at positions 20 to 23 came from an FDMA channel and are removed.
// The type count follows at once and falls to the four codes of "FC".
TEST(CdmaMerge, WithoutCdmaInPass1TheGlonassL3CodesGo) {
    LogBuilder log;
    log.date(2024, 5, 1).epochTime(1000).message("SX", sxBody({{RX_GLONASS, 1}})).message("NN", u8Body({5}));
    log.message("FC", flagsBody({TRACKED})).message("F5", flagsBody({TRACKED})).endOfEpoch();
    EpochRunner run("NoCdma");
    run.pass1(log);
    EXPECT_EQ(codesOf(run.obs().inventory, SYS_GLONASS, 20, 23), "C3X|L3X|D3X|S3X|");
    mergeGlonassCdma(run.obs());
    EXPECT_EQ(codesOf(run.obs().inventory, SYS_GLONASS, 20, 23), "||||");
    EXPECT_EQ(run.obs().inventory.typeCount[SYS_GLONASS], 4);
}

// A missing slot number and a free CDMA slot are both 0. If the merge compared them without
// excluding 0, it would take them for the same satellite and overwrite the 40 and the tracking
// flag with empty values.
TEST(CdmaMerge, SatellitesWithoutSlotNumberKeepTheirValues) {
    auto obs = std::make_unique<ObsState>();
    ObsSlot& fdma = obs->slots.glonass[0];
    fdma.satNumber = 3;
    fdma.glonassSlot = 0;            // no "NN" value for it in this epoch
    fdma.snr[4] = 40;
    fdma.tracked[4] = true;
    obs->slots.used[SYS_GLONASS] = 1;
    mergeGlonassCdma(*obs);          // the free CDMA slots hold satellite 0
    EXPECT_EQ(fdma.snr[4], 40.0);
    EXPECT_TRUE(fdma.tracked[4]);
    // Now there is a real match, and it lies behind a free CDMA slot: the used count of 2 covers
    // index 1 while index 0 is still empty. The search must go on past the free one.
    fdma.glonassSlot = 9;
    obs->slots.glonassCdma[1].satNumber = 9;
    obs->slots.glonassCdma[1].snr[4] = 33;
    obs->slots.used[SYS_GLONASS_CDMA] = 2;
    mergeGlonassCdma(*obs);
    EXPECT_EQ(fdma.snr[4], 33.0);
    // The flag is taken over together with the value. The CDMA slot was not marked as tracked, so
    // the true set above turns false, even though the strength of 33 arrives.
    EXPECT_FALSE(fdma.tracked[4]);
}

// Builds a state for the ordering without running a pass. Each inventory system gets a type count
// of 4, as if one signal had been found, so a test can use whichever system it likes and does not
// depend on an inventory.
struct OrderFixture {
    std::unique_ptr<ObsState> obs = std::make_unique<ObsState>();
    RunChoice settings;
    OrderFixture() {
        for (int s = 0; s < INVENTORY_SYSTEMS; ++s) obs->inventory.typeCount[s] = 4;
    }
    // Writes the slot directly and not through a claim, so tests can place duplicates and free
    // slots as they like. The index is not checked and must lie inside the table. The used count
    // only rises, to index plus one, so the order of the calls does not matter. Tracking is set
    // for signal 0 alone.
    ObsSlot& put(int system, int index, int sat, bool tracked, int glonassSlot = 0) {
        ObsSlot& slot = slotTable(obs->slots, system).slots[index];
        slot.satNumber = sat;
        slot.glonassSlot = glonassSlot;
        slot.tracked[0] = tracked;
        if (obs->slots.used[system] <= index) obs->slots.used[system] = index + 1;
        return slot;
    }
};

// A free slot splits the table into runs that are sorted apart. Here 17 and 3 change places, but 9
// stays last although it is smaller than 17, because it would have to pass the 0. The free slot is
// not counted as a satellite, which leaves 3.
TEST(Ordering, AFreeSlotStopsTheExchanges) {
    OrderFixture f;
    const int prns[] = {17, 3, 0, 9};
    for (int i = 0; i < 4; ++i) f.put(SYS_GPS, i, prns[i], true).pseudorange[0] = prns[i];
    orderSlotsAndCount(*f.obs, f.settings);
    const int expected[] = {3, 17, 0, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.obs->slots.gps[i].satNumber, expected[i]) << i;
        EXPECT_EQ(f.obs->slots.gps[i].pseudorange[0], expected[i]) << i;   // whole slots move
    }
    EXPECT_EQ(f.obs->epochSatelliteCount, 3);
}

// The exchange sort the ordering replaced, kept as the reference: adjacent exchanges of
// non-zero keys until ascending, a free slot stops them.
void referenceExchangeSort(std::vector<std::pair<int, int>>& keyAndTag) {
    // Passes are repeated until one makes no exchange. For 9 4 0 6 2 the result is 4 9 0 2 6: the
    // zero keeps its place and both sides are sorted on their own.
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Adding 1 to the index instead of taking 1 from the size matters for an empty table,
        // where the unsigned size minus 1 would wrap to a huge number.
        for (size_t i = 0; i + 1 < keyAndTag.size(); ++i) {
            const int a = keyAndTag[i].first, b = keyAndTag[i + 1].first;
            // The comparison is strict, so equal keys are not exchanged and keep their channel
            // order. The ordering has to do the same, which the tags of the duplicates reveal.
            if (a != 0 && b != 0 && b < a) {
                std::swap(keyAndTag[i], keyAndTag[i + 1]);
                exchanged = true;
            }
        }
    }
}

TEST(Ordering, MatchesTheExchangeSortWithDuplicatesAndFreeSlots) {
    std::vector<std::vector<int>> tables = {
        {1, 2, 3, 5, 5, 8, 13, 21, 32},                        // already sorted, a duplicate
        {32, 21, 13, 8, 5, 5, 3, 2, 1},                        // reversed
        {7, 7, 7, 3, 3, 7, 1},                                 // runs of duplicates
        {9, 4, 0, 6, 2, 0, 0, 5, 5, 1},                        // free slots bound the runs
        {0, 3, 1},
        {4},
        {},
    };
    // The seed is fixed and the standard defines the output of this generator, so the same tables
    // come up on each platform. Keys from 0 to 11 in up to 32 slots make duplicates and free slots
    // frequent.
    std::mt19937 random(16);
    for (int n : {2, 5, 17, 32}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<int> keys;
            for (int i = 0; i < n; ++i) keys.push_back(int(random() % 12));   // many duplicates and zeros
            tables.push_back(keys);
        }
    }
    // A full table in descending order is the longest way for the exchange sort, since each pair
    // has to change places. It is used for both systems, so the GLONASS table must have room for
    // GPS_SLOTS entries too.
    std::vector<int> all;
    for (int i = 0; i < GPS_SLOTS; ++i) all.push_back(GPS_SLOTS - i);
    tables.push_back(all);
    for (const std::vector<int>& keys : tables) {
        // GPS is ordered by satellite number and GLONASS by slot number. For GLONASS the satellite
        // number is set to the ascending tag, so an ordering by the wrong field would leave the
        // table as it was and fail.
        for (int system : {SYS_GPS, SYS_GLONASS}) {
            OrderFixture f;
            std::vector<std::pair<int, int>> expected;
            for (size_t i = 0; i < keys.size(); ++i) {
                const int tag = int(i) + 1;   // tells duplicates apart
                ObsSlot& slot = system == SYS_GLONASS ? f.put(system, int(i), tag, true, keys[i])
                                                      : f.put(system, int(i), keys[i], true);
                // The tag is written near both ends of the signal range, once as a range and once
                // negated as a phase in the last signal. An ordering that moved only part of a
                // slot would tear the two apart.
                slot.pseudorange[0] = tag;
                slot.carrierPhase[MAX_SIGNALS - 1] = -tag;
                expected.push_back({keys[i], tag});
            }
            referenceExchangeSort(expected);
            orderSlotsAndCount(*f.obs, f.settings);
            const ObsSlot* slots = slotArray(f.obs->slots, system);
            for (size_t i = 0; i < keys.size(); ++i) {
                const int key = system == SYS_GLONASS ? slots[i].glonassSlot : slots[i].satNumber;
                EXPECT_EQ(key, expected[i].first) << system << " " << i;
                EXPECT_EQ(slots[i].pseudorange[0], expected[i].second) << system << " " << i;
                EXPECT_EQ(slots[i].carrierPhase[MAX_SIGNALS - 1], -expected[i].second) << system << " " << i;
            }
        }
    }
}

// Pass 2 puts the claimed slots in order before it writes the values: each satellite's values,
// tracking flags and GLONASS slot number must follow it whatever its channel, also when an
// order repeats (the order of the last epoch reused) or when it changes back.
TEST(Ordering, ValuesFollowTheirSatellitesWhileTheChannelsChangePlaces) {
    // GPS PRNs of each epoch in "SX" order (0: a channel without satellite, which bounds the
    // runs; 5 twice: a duplicate keeps its channel order), GLONASS (k, slot number).
    const std::vector<std::vector<int>> gps = {{5, 7, 9}, {9, 5, 7}, {9, 5, 7}, {7, 0, 5, 5, 3}, {5, 5, 3, 0, 7},
                                               {5, 7, 9}};
    // Slot 4 belongs to k = 2 and slot 6 to k = 1 in all epochs; only the channel order changes.
    // The sorted result is thus the same each time, and a value that stuck to its channel would
    // show up under the wrong satellite.
    const std::vector<std::vector<std::pair<int, int>>> glonass = {
        {{1, 6}, {2, 4}}, {{2, 4}, {1, 6}}, {{2, 4}, {1, 6}}, {{1, 6}, {2, 4}}, {{2, 4}, {1, 6}}, {{1, 6}, {2, 4}}};
    LogBuilder log;
    log.date(2024, 5, 1);
    std::vector<std::vector<std::pair<int, int>>> expected;   // per epoch: GPS (PRN, "rx") in slot order
    for (size_t e = 0; e < gps.size(); ++e) {
        std::vector<Channel> channels;
        std::vector<int32_t> rx;
        std::vector<uint16_t> flags;
        std::vector<uint8_t> nn;
        std::vector<std::pair<int, int>> order;
        for (size_t i = 0; i < gps[e].size(); ++i) {
            // The tag names epoch and channel: 302 is channel 2 of epoch 3. It travels as the "rx"
            // value, so the range found in a slot tells where it came from, and its last two
            // digits tell whether that channel was tracked. GLONASS uses 1000 and 2000, out of
            // reach of the GPS tags.
            const int tag = int(100 * e + i);   // "rx" of the channel; even channels tracked
            channels.push_back({RX_GPS, uint8_t(gps[e][i])});
            rx.push_back(tag);
            flags.push_back(i % 2 == 0 ? TRACKED : 0);
            order.push_back({gps[e][i], tag});
        }
        for (const auto& [k, slot] : glonass[e]) {
            channels.push_back({RX_GLONASS, uint8_t(k)});
            rx.push_back(1000 * k);
            flags.push_back(TRACKED);
            nn.push_back(uint8_t(slot));
        }
        // Epoch 3 lists 7, 0, 5, 5, 3 with tags 300 to 304. The 0 holds 7 in front, and behind it
        // 3 moves ahead of both 5s, so the tags in slot order are 300, 301, 304, 302, 303.
        referenceExchangeSort(order);
        expected.push_back(order);
        log.epochTime(uint32_t(1000 * (e + 1)))
            .message("SX", sxBody(channels))
            .message("NN", u8Body(nn))
            .message("FC", flagsBody(flags))
            .message("rx", i32Body(rx))
            .endOfEpoch();
    }
    EpochRunner run("OrderFollowsSatellites");
    run.pass1(log);
    size_t epoch = 0;
    run.pass2(log, [&](const Conversion& c) {
        // Guards the index below in case pass 2 delivers more epochs than the log has. Too few are
        // caught by the count after the pass.
        ASSERT_LT(epoch, expected.size());
        const std::vector<std::pair<int, int>>& order = expected[epoch];
        for (size_t i = 0; i < order.size(); ++i) {
            const ObsSlot& s = c.obs.slots.gps[i];
            EXPECT_EQ(s.satNumber, order[i].first) << "epoch " << epoch << " slot " << i;
            // The doubles are compared exactly, so gpsRange has to do the same operations in the
            // same order as the conversion. The slot of PRN 0 is checked as well: it keeps its
            // channel's value although it holds no satellite.
            EXPECT_EQ(s.pseudorange[0], gpsRange(order[i].second)) << "epoch " << epoch << " slot " << i;
            EXPECT_EQ(s.tracked[0], order[i].second % 100 % 2 == 0) << "epoch " << epoch << " slot " << i;
        }
        for (int i = 0; i < 2; ++i) {
            const ObsSlot& s = c.obs.slots.glonass[i];
            const int k = i == 0 ? 2 : 1;   // slot 4, then slot 6
            EXPECT_EQ(s.glonassSlot, i == 0 ? 4 : 6) << "epoch " << epoch;
            EXPECT_EQ(s.satNumber, k) << "epoch " << epoch;
            EXPECT_EQ(s.pseudorange[0], gpsRange(1000 * k)) << "epoch " << epoch;
        }
        ++epoch;
    });
    EXPECT_EQ(epoch, expected.size());
}

// Slot number 255 is sorted like an ordinary number and ends up last, but it is not counted, so
// three tracked slots give 2. The slot with frequency channel 0 has to be moved and counted, which
// shows that a satellite number of 0 does not mark a free slot for GLONASS.
TEST(Ordering, GlonassSortsBySlotNumberAndCountsKnownSlotsOnly) {
    OrderFixture f;
    f.put(SYS_GLONASS, 0, 1, true, 255);
    f.put(SYS_GLONASS, 1, -3, true, 12);
    f.put(SYS_GLONASS, 2, 0, true, 4);   // frequency channel 0 is a satellite too
    orderSlotsAndCount(*f.obs, f.settings);
    EXPECT_EQ(f.obs->slots.glonass[0].glonassSlot, 4);
    EXPECT_EQ(f.obs->slots.glonass[1].glonassSlot, 12);
    EXPECT_EQ(f.obs->slots.glonass[2].glonassSlot, 255);
    EXPECT_EQ(f.obs->epochSatelliteCount, 2);
}

// A satellite counts once if one or more of its slots are tracked, whichever slot that is. In the
// third case PRN 5 has three tracked slots and PRN 7 none, so 5 and 9 make 2.
TEST(Ordering, CountTakesEachSatelliteOnceAndRaisesTheTotal) {
    struct Case { const char* name; int system; std::vector<int> sats; std::vector<bool> tracked; int count; };
    const std::vector<Case> cases = {
        {"duplicate tracked only in the second slot", SYS_GPS, {5, 5}, {false, true}, 1},
        {"duplicate untracked", SYS_GPS, {5, 5}, {false, false}, 0},
        {"three slots of one satellite among others", SYS_GPS, {5, 7, 5, 9, 5}, {true, false, true, true, true}, 2},
        {"GLONASS slot 255 is no satellite", SYS_GLONASS, {3, 255, 3}, {true, true, true}, 1},
        {"QZSS outside 193-222", SYS_QZSS, {193, 223, 222}, {true, true, true}, 2},
        {"SBAS outside 101-158", SYS_SBAS, {100, 120, 158}, {true, true, true}, 2},
    };
    for (const Case& c : cases) {
        OrderFixture f;
        // The total starts at 1 to show that it is only raised to the largest epoch count: a count
        // of 2 lifts it, while counts of 0 and 1 leave it alone.
        f.obs->satelliteTotal = 1;
        for (size_t i = 0; i < c.sats.size(); ++i)
            f.put(c.system, int(i), c.sats[i], c.tracked[i], c.system == SYS_GLONASS ? c.sats[i] : 0);
        orderSlotsAndCount(*f.obs, f.settings);
        EXPECT_EQ(f.obs->epochSatelliteCount, c.count) << c.name;
        EXPECT_EQ(f.obs->satelliteTotal, c.count > 1 ? c.count : 1) << c.name;
    }
    // The slot is tracked and the system has codes, as in the cases above, so the switched-off
    // system is the only reason for a count of 0.
    OrderFixture disabled;
    disabled.put(SYS_GPS, 0, 5, true);
    disabled.settings.systemEnabled[SYS_GPS] = false;
    orderSlotsAndCount(*disabled.obs, disabled.settings);
    EXPECT_EQ(disabled.obs->epochSatelliteCount, 0);
}

}  // namespace

namespace {

// GPS PRN 5 and GLONASS k = 1 and 2 in every epoch's "SX"; each epoch's "NN" and the "rx" of
// each channel (its tag).
LogBuilder repeatedChannels(const std::vector<std::vector<uint8_t>>& nnOfEpoch) {
    LogBuilder log;
    log.date(2024, 5, 1);
    for (size_t e = 0; e < nnOfEpoch.size(); ++e) {
        // "rx" is the tag for GPS and the tag plus k for the two GLONASS channels. In epoch 2 that
        // gives 200, 201 and 202, so a value shows both its epoch and its channel, even though
        // "SX" does not change.
        const int32_t tag = int32_t(100 * e);
        log.epochTime(uint32_t(1000 * (e + 1)))
            .message("SX", sxBody({{RX_GPS, 5}, {RX_GLONASS, 1}, {RX_GLONASS, 2}}))
            .message("NN", u8Body(nnOfEpoch[e]))
            .message("FC", flagsBody({TRACKED, TRACKED, TRACKED}))
            .message("rx", i32Body({tag, tag + 1, tag + 2}))
            .endOfEpoch();
    }
    return log;
}

}  // namespace

// With an unchanged "SX", work from the last epoch may be reused, but the slot order also depends
// on "NN". From the second to the third epoch the numbers go from 6 and 4 to 3 and 9, which turns
// the order round: k = 1 now comes first.
TEST(EpochClaims, RepeatedChannelsFollowEachEpochsGlonassSlotNumbers) {
    // The same "SX" in every epoch; the slot numbers swap, repeat, go short and come back.
    const std::vector<std::vector<uint8_t>> nn = {{6, 4}, {6, 4}, {3, 9}, {3, 9}, {7}, {6, 4}};
    // Per epoch: GLONASS (slot number, k) in slot order.
    const std::vector<std::vector<std::pair<int, int>>> expected = {
        {{4, 2}, {6, 1}}, {{4, 2}, {6, 1}}, {{3, 1}, {9, 2}}, {{3, 1}, {9, 2}}, {{7, 1}, {0, 2}}, {{4, 2}, {6, 1}}};
    const LogBuilder log = repeatedChannels(nn);
    EpochRunner run("ClaimsFollowSlotNumbers");
    run.pass1(log);
    size_t epoch = 0;
    run.pass2(log, [&](const Conversion& c) {
        ASSERT_LT(epoch, expected.size());
        const int tag = int(100 * epoch);
        EXPECT_EQ(c.obs.slots.gps[0].pseudorange[0], gpsRange(tag)) << "epoch " << epoch;
        for (int i = 0; i < 2; ++i) {
            const ObsSlot& s = c.obs.slots.glonass[i];
            // The fifth epoch has one "NN" value for two channels. k = 2 is left with slot number
            // 0, not with the 9 it had before, and since 0 stops the exchanges it stays behind
            // slot 7. Its range must still arrive.
            const auto [slotNumber, k] = expected[epoch][size_t(i)];
            EXPECT_EQ(s.glonassSlot, slotNumber) << "epoch " << epoch << " slot " << i;
            EXPECT_EQ(s.satNumber, k) << "epoch " << epoch << " slot " << i;
            EXPECT_EQ(s.pseudorange[0], gpsRange(tag + k)) << "epoch " << epoch << " slot " << i;
        }
        ++epoch;
    });
    EXPECT_EQ(epoch, expected.size());
}

// The first assembly leaves the state with whatever it keeps about this channel list, and the copy
// takes that along. A kept reference into the original's slots would send the copy's values there,
// so both sides are checked: the copy has to hold the values and the original has to stay empty.
TEST(EpochClaims, ACopiedStateClaimsItsOwnSlots) {
    EpochRunner run("ClaimsOfACopy");
    run.load(repeatedChannels({{6, 4}}));
    // No pass is run here, so inventory mode is switched off by hand before the pass 2 assembly is
    // called directly.
    run.obs().inventoryMode = false;
    ReceiverState receiver;
    assemblePass2Epoch(run.obs(), receiver, run.c->input.obs, run.settings());
    // Clearing before the copy is what makes the last two checks meaningful: after this, a value
    // in the original can only come from the assembly of the copy.
    clearEpochSlots(run.obs().slots);
    const auto copy = std::make_unique<ObsState>(run.obs());   // as a worker starts from the state
    assemblePass2Epoch(*copy, receiver, run.c->input.obs, run.settings());
    EXPECT_EQ(copy->slots.gps[0].pseudorange[0], 0.075 * SPEED_OF_LIGHT);
    EXPECT_EQ(copy->slots.glonass[1].pseudorange[0], (1e-11 + 0.075) * SPEED_OF_LIGHT);   // k = 1, slot 6
    EXPECT_EQ(run.obs().slots.gps[0].pseudorange[0], 0.0);
    EXPECT_EQ(run.obs().slots.used[SYS_GPS], 0);
}
