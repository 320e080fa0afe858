// Slot claiming and the pass-1 inventory: codes per system and signal group with the BeiDou,
// SBAS and version rules, satellite lists, their sorting and the pass-1 satellite total.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/epoch_runner.h"
#include "support/stdout_capture.h"

namespace {

// Tracking-flag message of each signal group.
const char* const FLAG_ID[RECEIVER_GROUPS] = {"FC", "F1", "F2", "F3", "F5", "Fl"};

// One epoch whose channels all track the listed signal groups.
void trackedEpoch(LogBuilder& log, uint32_t ms, const std::vector<Channel>& channels, const std::vector<int>& groups) {
    // The flag messages name no satellites, so their entries belong to the "SX" channels by
    // position; that is why "SX" comes first and the flag vector has one entry per channel. A
    // group left out of the list gets no flag message, which is how a test keeps that signal
    // untracked.
    log.epochTime(ms).message("SX", sxBody(channels));
    for (int g : groups) log.message(FLAG_ID[g], flagsBody(std::vector<uint16_t>(channels.size(), TRACKED)));
    log.endOfEpoch();
}

// A bar follows each position, also an empty one, so blanks show up in the comparison: four unused
// positions read "||||", and a filled group followed by an empty fifth position ends in "S1C||".
// Both ends of the range are included.
std::string codesOf(const CodeInventory& inv, int system, int from, int to) {
    std::string s;
    for (int p = from; p <= to; ++p) s += std::string(inv.codes[system][p]) + "|";
    return s;
}

// Zero marks an unused entry and is skipped, while the order of the rest is kept. A test can thus
// compare content and sorting in one step, but it would not notice a gap between two entries.
std::vector<int> listOf(const PhaseShiftTable& t, int system, int g) {
    std::vector<int> v;
    for (int p = 0; p < LIST_CAPACITY[system]; ++p)
        if (t.satellites[system][g][p] != 0) v.push_back(t.satellites[system][g][p]);
    return v;
}

// A slot belongs to the first number that claims it. Asking again with the same number gives the
// same slot, so repeated messages of one epoch can share it, while another number gets a null
// pointer and leaves the holder alone. Callers therefore have to check the result before they
// write.
TEST(ClaimSlot, FreeSameOtherAndBeyondTheTable) {
    auto tables = std::make_unique<ObsSlotTables>();
    const SlotTable gps = slotTable(*tables, SYS_GPS);
    ObsSlot* first = claimSlot(gps, 0, 5);
    ASSERT_EQ(first, &tables->gps[0]);
    EXPECT_EQ(tables->gps[0].satNumber, 5);
    EXPECT_EQ(claimSlot(gps, 0, 5), first);
    EXPECT_EQ(claimSlot(gps, 0, 7), nullptr);
    EXPECT_EQ(tables->gps[0].satNumber, 5);
    // GPS_SLOTS is the first index past the table, so this claim must be refused and must not
    // raise the used count either: the count of 4 expected below comes from index 3 alone.
    EXPECT_EQ(claimSlot(gps, GPS_SLOTS, 9), nullptr);
    EXPECT_EQ(claimSlot(gps, 3, 9), &tables->gps[3]);
    // The used count is the highest claimed index plus one, not the number of satellites: slots 1
    // and 2 are still free here. Code that walks up to this count has to expect free slots on the
    // way.
    EXPECT_EQ(tables->used[SYS_GPS], 4);
    // These fields are written directly instead of through a conversion, so the test also has to
    // set valuesWritten by hand before it can expect the clear to reach them.
    tables->gps[3].ssi[0] = 5;
    tables->gps[3].glonassSlot = 4;
    tables->valuesWritten = true;   // as a conversion step marks its values
    clearEpochSlots(*tables);
    EXPECT_EQ(tables->gps[3].satNumber, 0);
    EXPECT_EQ(tables->gps[3].ssi[0], 0);   // no indicator survives into the next epoch
    EXPECT_EQ(tables->used[SYS_GPS], 0);
}

// The first epoch fills BeiDou slots 0 to 39 with PRN 1 to 40, and the second wants the same slots
// for PRN 21 to 60. If even the upper slots were not freed in between, their claims would be
// refused: slot 39 would still hold PRN 40 when PRN 60 arrives, and the list would fall short of
// 60.
TEST(Inventory, ChannelsBeyondATableAreIgnoredAndEveryBeidouSlotIsClearedInPass1) {
    std::vector<Channel> first, second, gps;
    for (int prn = 1; prn <= 40; ++prn) first.push_back({RX_BEIDOU, uint8_t(prn)});
    for (int prn = 21; prn <= 60; ++prn) second.push_back({RX_BEIDOU, uint8_t(prn)});
    for (int prn = 1; prn <= 34; ++prn) gps.push_back({RX_GPS, uint8_t(prn)});
    LogBuilder log;
    trackedEpoch(log, 1000, first, {0});
    trackedEpoch(log, 2000, second, {0});
    trackedEpoch(log, 3000, gps, {0});
    EpochRunner run("BeyondTables");
    run.pass1(log);
    // The two epochs overlap in PRN 21 to 40, so 80 channels give 60 different satellites. A count
    // above 60 would mean that the overlap was listed twice.
    EXPECT_EQ(listOf(run.obs().phaseShift, SYS_BEIDOU, 0).size(), 60u);
    const std::vector<int> gpsList = listOf(run.obs().phaseShift, SYS_GPS, 0);
    ASSERT_EQ(gpsList.size(), 32u);   // PRN 33 and 34 found no slot
    EXPECT_EQ(gpsList.back(), 32);
}

// Codes gather over the whole pass: the first epoch brings group 0 and the last one group 2, and
// both must be there at the end. In this table a group starts at five times its index, so group 1
// begins at position 5 and group 2 at position 10.
TEST(Inventory, CodesCoverEverySignalSeenInPass1) {
    LogBuilder log;
    const std::vector<Channel> gps = {{RX_GPS, 5}};
    trackedEpoch(log, 1000, gps, {0});
    // Group 1 gets a flag word and a value here, but the tracking bit is missing from 0x3F. Codes
    // depend on that bit and not on the presence of data, so positions 5 to 8 must stay empty.
    // This epoch also has no end message; the next epoch time follows directly.
    log.epochTime(2000).message("SX", sxBody(gps)).message("F1", flagsBody({0x3F})).message("1r", i16Body({5}));
    trackedEpoch(log, 3000, gps, {2});   // L2 only in the last epoch
    EpochRunner run("CodesSeen");
    run.pass1(log);
    const CodeInventory& inv = run.obs().inventory;
    EXPECT_EQ(codesOf(inv, SYS_GPS, 0, 4), "C1C|L1C|D1C|S1C||");
    EXPECT_EQ(codesOf(inv, SYS_GPS, 5, 8), "||||");   // tracking bit clear
    EXPECT_EQ(codesOf(inv, SYS_GPS, 10, 13), "C2W|L2W|D2W|S2W|");
}

// All six groups are tracked in each case, so differences in the codes can come only from the
// PRNs. PRN 3 fills positions 0 to 3 and 30 to 33, PRN 19 fills 34 to 37, and PRN 9 fills 10 to
// 13. The second case mixes PRN 3 and 19 to show that their codes stand side by side and do not
// replace one another.
TEST(Inventory, BeidouCodesDependOnThePrn) {
    struct Case { std::vector<int> prns; std::string b1i, b2i, b2d, b2z, b3i, extraB3; int types; };
    const Case cases[] = {
        {{19, 33, 46}, "||||", "||||", "||||", "C7Z|L7Z|D7Z|S7Z|", "C6I|L6I|D6I|S6I|", "L6I|", 20},
        {{3, 19}, "C2I|L2I|D2I|S2I|", "||||", "C7D|L7D|D7D|S7D|", "C7Z|L7Z|D7Z|S7Z|", "C6I|L6I|D6I|S6I|", "L6I|", 28},
        {{9}, "||||", "C7I|L7I|D7I|S7I|", "||||", "||||", "C6I|L6I|D6I|S6I|", "L6I|", 20},
    };
    for (const Case& c : cases) {
        std::vector<Channel> channels;
        for (int prn : c.prns) channels.push_back({RX_BEIDOU, uint8_t(prn)});
        LogBuilder log;
        trackedEpoch(log, 1000, channels, {0, 1, 2, 3, 4, 5});
        EpochRunner run("BeidouCodes");
        run.pass1(log);
        // The type count is derived from the codes, so it is taken once the pass has entered them
        // all. In the PRN 9 case the checked ranges give four groups of four codes, 16 in all; the
        // other four of the expected 20 lie at positions that are not compared here.
        countObsTypes(run.obs().inventory);
        const CodeInventory& inv = run.obs().inventory;
        const std::string name = "PRN " + std::to_string(c.prns[0]);
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 0, 3), c.b1i) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 10, 13), c.b2i) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 30, 33), c.b2d) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 34, 37), c.b2z) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 15, 18), c.b3i) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 19, 19), c.extraB3) << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 20, 24), "C5X|L5X|D5X|S5X|L5X|") << name;
        EXPECT_EQ(codesOf(inv, SYS_BEIDOU, 25, 29), "C1X|L1X|D1X|S1X|L1X|") << name;
        EXPECT_EQ(inv.typeCount[SYS_BEIDOU], c.types) << name;   // 19, 24, 29 never counted
        // The B2a/B1C ("1" signal) list holds only PRN 6 to 58.
        std::vector<int> meo;
        // For PRN 3 and 19 this leaves only 19, although both were tracked in group 1: the list is
        // narrower than the set of tracked channels. The case tables name their PRNs in ascending
        // order, which matches the sorted list.
        for (int prn : c.prns)
            if (prn >= 6 && prn <= 58) meo.push_back(prn);
        EXPECT_EQ(listOf(run.obs().phaseShift, SYS_BEIDOU, 1), meo) << name;
    }
}

// The format is set before pass 1 because the version decides which codes the pass enters. Group 5
// is tracked in all three runs, so at 3.05 and 4.00 its positions 25 to 28 stay empty because of
// the version and not for want of a signal.
TEST(Inventory, NavicL1OnlyForRinex401) {
    for (double version : {3.05, 4.00, 4.01}) {
        LogBuilder log;
        trackedEpoch(log, 1000, {{RX_NAVIC, 2}}, {0, 4, 5});
        EpochRunner run("NavicL1");
        run.settings().format = rinexFormat(rinexVersionOf(version));
        run.pass1(log);
        const CodeInventory& inv = run.obs().inventory;
        EXPECT_EQ(codesOf(inv, SYS_NAVIC, 0, 3), "C9A|L9A|D9A|S9A|") << version;
        EXPECT_EQ(codesOf(inv, SYS_NAVIC, 20, 23), "C5A|L5A|D5A|S5A|") << version;
        EXPECT_EQ(codesOf(inv, SYS_NAVIC, 25, 28), version == 4.01 ? "C1X|L1X|D1X|S1X|" : "||||") << version;
    }
}

// PRN 123 and 136 add codes at positions 40 to 43 and stay out of the group 4 list, yet positions
// 20 to 23 are filled for them too. The exception concerns group 4 alone: in group 0 all three
// satellites are listed in the usual way.
TEST(Inventory, SbasPrn123And136HaveTheirOwnL5Codes) {
    struct Case { int prn; bool ownCodes; std::vector<int> list; };
    const Case cases[] = {{123, true, {}}, {136, true, {}}, {131, false, {131}}};
    for (const Case& c : cases) {
        LogBuilder log;
        trackedEpoch(log, 1000, {{RX_SBAS, uint8_t(c.prn)}}, {0, 4});
        EpochRunner run("SbasL5");
        run.pass1(log);
        const CodeInventory& inv = run.obs().inventory;
        EXPECT_EQ(codesOf(inv, SYS_SBAS, 20, 23), "C5I|L5I|D5I|S5I|") << c.prn;
        EXPECT_EQ(codesOf(inv, SYS_SBAS, 40, 43), c.ownCodes ? "C5X|L5X|D5X|S5X|" : "||||") << c.prn;
        EXPECT_EQ(listOf(run.obs().phaseShift, SYS_SBAS, 4), c.list) << c.prn;
        EXPECT_EQ(listOf(run.obs().phaseShift, SYS_SBAS, 0), std::vector<int>{c.prn}) << c.prn;
    }
}

TEST(Inventory, ListsAreSortedAndGlonassListsHoldSlotNumbers) {
    LogBuilder log;
    // The "NN" values are dealt out to the GLONASS channels in "SX" order, passing over the other
    // systems: k = 1 gets 5, 0xFE, which is -2 as a signed byte, gets 2, and k = 2 gets 255. The
    // list must then hold these slot numbers and not the frequency numbers of the channels.
    const std::vector<Channel> channels = {{RX_GPS, 17}, {RX_GLONASS, 1},  {RX_GPS, 3},  {RX_GLONASS, 0xFE},
                                           {RX_GPS, 9},  {RX_GLONASS, 2},  {RX_QZSS, 195}, {RX_SBAS, 131},
                                           {RX_GLONASS, 3}};
    log.date(2024, 1, 1).epochTime(1000).message("SX", sxBody(channels));
    log.message("NN", u8Body({5, 2, 255}));   // the fourth GLONASS channel has no slot number
    log.message("FC", flagsBody(std::vector<uint16_t>(channels.size(), TRACKED))).endOfEpoch();
    EpochRunner run("SortedLists");
    run.pass1(log);
    const PhaseShiftTable& t = run.obs().phaseShift;
    EXPECT_EQ(listOf(t, SYS_GPS, 0), (std::vector<int>{3, 9, 17}));
    EXPECT_EQ(listOf(t, SYS_GLONASS, 0), (std::vector<int>{2, 5, 255}));
    // GPS 3 + GLONASS 2 (slot 255 is no satellite) + QZSS 1 + SBAS 1.
    EXPECT_EQ(run.obs().satelliteTotal, 7);
    // The count is made again from the same lists with other settings, so switching a system off
    // lowers the result without a new pass: 7 less one SBAS and one QZSS satellite is 5. SBAS has
    // a switch of its own, apart from the per-system ones.
    run.settings().sbasEnabled = false;
    run.settings().systemEnabled[SYS_QZSS] = false;
    EXPECT_EQ(countListedSatellites(t, run.settings()), 5);
}

// The slot number has to wait until "SX" tells which channel it belongs to. If it were dropped on
// arrival, the list would be empty. 0xFB also checks the sign of the frequency number: 251 - 256 =
// -5.
TEST(Inventory, GlonassSlotNumbersMayPrecedeTheSatelliteList) {
    LogBuilder log;
    log.date(2024, 1, 1).epochTime(1000).message("NN", u8Body({14}));
    log.message("SX", sxBody({{RX_GLONASS, 0xFB}})).message("FC", flagsBody({TRACKED})).endOfEpoch();
    EpochRunner run("NnFirst");
    run.pass1(log);
    EXPECT_EQ(listOf(run.obs().phaseShift, SYS_GLONASS, 0), std::vector<int>{14});
    EXPECT_EQ(run.c->receiver.glonassSlots.entries[0].frequencyNumber, -5);
}

// A satellite already inventoried adds nothing in later epochs, but a GLONASS frequency channel
// whose slot number changes (no "NN" yet, then its own, then the antipodal satellite's) lists
// each slot number; pass 1 leaves every slot free, and the value arrays decoded again.
TEST(Inventory, LaterEpochsOfKnownSatellitesAndNewGlonassSlotNumbers) {
    LogBuilder log;
    log.date(2024, 1, 1);
    const std::vector<Channel> channels = {{RX_GLONASS, 1}, {RX_GPS, 5}};
    // One entry per epoch for the GLONASS channel; 0 means that the epoch gets no "NN". The
    // channel list is the same throughout, so only this number can tell the inventory that there
    // is something new to list.
    const uint8_t slotNumbers[] = {0, 5, 5, 9, 5};
    for (int e = 0; e < 5; ++e) {
        log.epochTime(uint32_t(1000 * (e + 1))).message("SX", sxBody(channels));
        if (slotNumbers[e] != 0) log.message("NN", u8Body({slotNumbers[e]}));
        log.message("FC", flagsBody({TRACKED, TRACKED})).message("rc", i32Body({1000, 2000}));
        // "F2" is tracked for GLONASS in the fifth epoch alone, where the slot number is 5 again.
        // Slot 5 was listed under "FC" long before, so a shortcut for known satellites that
        // ignored the signal group would lose this entry. Slot 9 must not appear in this list.
        log.message("F2", flagsBody({uint16_t(e == 4 ? TRACKED : 0), TRACKED})).endOfEpoch();
    }
    EpochRunner run("KnownSatellites");
    run.pass1(log);
    const PhaseShiftTable& t = run.obs().phaseShift;
    EXPECT_EQ(listOf(t, SYS_GLONASS, 0), (std::vector<int>{5, 9}));
    EXPECT_EQ(listOf(t, SYS_GLONASS, 2), (std::vector<int>{5}));   // L2 tracked in the last epoch only
    EXPECT_EQ(listOf(t, SYS_GPS, 0), (std::vector<int>{5}));
    EXPECT_EQ(listOf(t, SYS_GPS, 2), (std::vector<int>{5}));
    EXPECT_EQ(codesOf(run.obs().inventory, SYS_GLONASS, 10, 13), "C2P|L2P|D2P|S2P|");
    EXPECT_EQ(t.shift[SYS_GLONASS][2], 0.25f);
    const auto fresh = std::make_unique<ObsSlotTables>();
    // Comparing the bytes with newly made tables covers all fields at once, so a leftover number,
    // flag, value or used count in a single slot is enough to fail.
    EXPECT_EQ(std::memcmp(&run.obs().slots, fresh.get(), sizeof *fresh), 0);
    EXPECT_FALSE(run.c->input.obs.stepOverValues);
}

// Pass 1 skips an epoch that reads as the last inventoried one, but not after an epoch whose
// claims were made from slots claimed before its "~~" ("NN" after "TD") or by a first "SX"
// replaced within the epoch: there the GLONASS channel of f = 2 found its slot held, and the
// next epoch of the same messages lists its slot number 7.
TEST(Inventory, AnEpochAfterOneOfOtherClaimsIsInventoriedAgain) {
    const std::vector<Channel> first = {{RX_GLONASS, 1}}, second = {{RX_GLONASS, 2}};
    // With two lists, the first "SX" and its "NN" claim slot 0 for f = 1 before the second "SX"
    // puts f = 2 on the same channel. "FC" comes only after the second list, so slot number 5 is
    // not listed in that log.
    const auto epoch = [&](LogBuilder& log, uint32_t ms, bool twoLists) {
        log.epochTime(ms);
        if (twoLists) log.message("SX", sxBody(first)).message("NN", u8Body({5}));
        log.message("SX", sxBody(second)).message("NN", u8Body({7})).message("FC", flagsBody({TRACKED})).endOfEpoch();
    };
    LogBuilder leftOver, replaced;
    leftOver.date(2024, 1, 1).epochTime(1000).message("SX", sxBody(first)).message("NN", u8Body({5}));
    leftOver.message("FC", flagsBody({TRACKED})).endOfEpoch().message("NN", u8Body({6}));   // claims slot 0 for f = 1
    epoch(leftOver, 2000, false);
    // This epoch repeats the messages of the one before, but its slot 0 is free by now. If it were
    // skipped as already known, the list would end at 5 without 7; in the other log the list would
    // stay empty.
    epoch(leftOver, 3000, false);
    replaced.date(2024, 1, 1);
    epoch(replaced, 1000, true);
    epoch(replaced, 2000, false);
    for (const auto& [name, log, listed] : {std::tuple{"LeftOver", &leftOver, std::vector<int>{5, 7}},
                                            std::tuple{"Replaced", &replaced, std::vector<int>{7}}}) {
        EpochRunner run(name);
        run.pass1(*log);
        EXPECT_EQ(listOf(run.obs().phaseShift, SYS_GLONASS, 0), listed) << name;
    }
}

// The second log brings a new satellite and a new signal that pass 1 has not seen. Pass 2 has to
// mark them as tracked in the slots, but codes and lists must stay as pass 1 left them.
TEST(Inventory, Pass2OnlyMarksTracking) {
    LogBuilder first, second;
    trackedEpoch(first, 1000, {{RX_GPS, 5}}, {0});
    trackedEpoch(second, 1000, {{RX_GPS, 5}, {RX_GPS, 8}}, {0, 1});
    EpochRunner run("Pass2Tracking");
    run.pass1(first.date(2024, 1, 1));
    bool seen = false;
    run.pass2(second, [&](const Conversion& c) {
        seen = true;
        EXPECT_TRUE(c.obs.slots.gps[1].tracked[1]);
    });
    // The tracking check sits in the callback, so it would pass unnoticed if pass 2 delivered no
    // epoch; this flag rules that out.
    EXPECT_TRUE(seen);
    EXPECT_EQ(codesOf(run.obs().inventory, SYS_GPS, 5, 8), "||||");
    EXPECT_EQ(listOf(run.obs().phaseShift, SYS_GPS, 0), std::vector<int>{5});
}

}  // namespace

namespace {

// Logs of arbitrary channel contents: every system code, numbers and counts, over-long
// messages. Assembly must stay inside its tables (checked under the sanitizer build).
TEST(Robustness, ArbitraryChannelContentsStayInsideTheTables) {
    // The fixed seed makes the same log in each run, so a failure can be repeated. The generator
    // hands out the upper 16 bits of its state, since the low bits of such a generator repeat
    // after short cycles.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u, seed >> 16; };
    const char* const ids[] = {"rc", "rx", "1r", "2r", "3r", "5r", "lr", "cp", "1p", "2p", "3p", "5p", "lp",
                               "DC", "DX", "0d", "1d", "2d", "3d", "5d", "ld", "CE", "1E", "2E", "3E", "5E",
                               "lE", "FC", "F1", "F2", "F3", "F5", "Fl", "NN"};
    LogBuilder log;
    log.date(2024, 1, 1);
    for (int epoch = 0; epoch < 30; ++epoch) {
        log.epochTime(uint32_t(epoch) * 1000);
        std::vector<Channel> channels;
        const int n = int(next() % 200);   // up to 199 channels: more than any table and buffer
        // System codes run from 0 to 10 and the number can be any byte. The braces also fix the
        // order of the two draws, from left to right, which keeps the log the same on all
        // compilers.
        for (int i = 0; i < n; ++i) channels.push_back({uint8_t(next() % 11), uint8_t(next())});
        log.message("SX", sxBody(channels));
        for (const char* id : ids) {
            // Lengths run from 0 to 899 bytes with no regard to the channel count or the element
            // size, so bodies can be empty, too short, too long or end in the middle of a value.
            std::vector<uint8_t> body(size_t(next() % 900));
            for (uint8_t& b : body) b = uint8_t(next());
            log.message(id, body);
        }
        // Ten of the 30 epochs, numbers 0, 3, 6 and so on, get no end message. Pass 2 must still
        // deliver all 30, as the final check demands.
        if (epoch % 3 != 0) log.endOfEpoch();
    }
    for (double version : {3.05, 4.01}) {
        EpochRunner run("Robustness");
        run.settings().format = rinexFormat(rinexVersionOf(version));
        run.pass1(log);
        int epochs = 0;
        capturedStdout([&] {
            run.pass2(log, [&](const Conversion& c) {
                ++epochs;
                // The used count is the bound for walks over a table, so it must not exceed the
                // table size even when an epoch lists more channels than there are slots.
                for (int s = 0; s < SLOT_SYSTEMS; ++s) EXPECT_LE(c.obs.slots.used[s], SLOT_TABLE_SIZE[s]);
                EXPECT_LE(c.receiver.glonassSlots.count, MAX_GLONASS_SLOT_ENTRIES);
            });
        });
        EXPECT_EQ(epochs, 30);
    }
}

}  // namespace
