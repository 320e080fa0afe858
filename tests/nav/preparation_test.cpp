// Output order of the ephemeris tables, checked against the neighbour-exchange passes done
// literally (n passes each, as slow as they are) on many generated tables.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "nav/nav.h"

namespace {

// ---- The exchange passes, literally ----------------------------------------------------------

template <typename Record, typename Key>
void literalPasses(std::vector<Record>& r, Key key) {
    // A swap needs a strictly smaller key on the right, so equal keys keep their order. A record
    // with key 0 never moves right: 7200, 0, -7200 becomes 0, -7200, 7200, with the negative key
    // stuck behind the zero. Zero therefore does not behave like an ordinary value, and a plain
    // sort by key would give another order.
    const int n = int(r.size());
    for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if (key(r[j + 1]) < key(r[j]) && key(r[j]) != 0) std::swap(r[j], r[j + 1]);
    // Satellites are ordered only within a run of equal non-zero keys; records with key 0 keep the
    // order in which the first stage left them.
    for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if (r[j + 1].sat < r[j].sat && key(r[j]) == key(r[j + 1]) && key(r[j]) != 0) std::swap(r[j], r[j + 1]);
    if constexpr (std::is_same_v<Record, GalileoEphemeris>) {
      // Records with bit 0 of the source flags clear move ahead of those with it set. The key is
      // not compared, so neighbours of one satellite can leave toe order: source 1 with toe 3600
      // followed by source 2 with toe 7200 is swapped.
      for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if ((r[j + 1].sourceFlags & 1) < (r[j].sourceFlags & 1) && r[j].sat == r[j + 1].sat && r[j].sat != 0)
                std::swap(r[j], r[j + 1]);
    }
}

void literalSbasPasses(std::vector<SbasEphemeris>& r) {
    // Here the guard looks at the satellite and not at the key. Satellite 0 never moves right,
    // while a reference key of 0 is sorted like any other.
    const int n = int(r.size());
    for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if (sbasReferenceKey(r[j]) > sbasReferenceKey(r[j + 1]) && r[j].sat != 0) std::swap(r[j], r[j + 1]);
    for (int pass = 0; pass < n; ++pass)
        for (int j = 0; j + 1 < n; ++j)
            if (r[j].sat > r[j + 1].sat && sbasReferenceKey(r[j]) == sbasReferenceKey(r[j + 1]) && r[j].sat != 0)
                std::swap(r[j], r[j + 1]);
}

// ---- Generated tables -------------------------------------------------------------------------

// Keys with many ties, zeros, values on both sides of the week boundary and a few negatives.
int32_t pickKey(std::mt19937& rng) {
    // Repeated entries raise their odds: 3 of 12 draws give 0 and 2 of 12 give 7200. Taking the
    // remainder keeps the tables the same everywhere, which the standard distributions do not
    // promise.
    static constexpr int32_t keys[] = {0, 0, 7200, 7200, 14400, 597600, 604784, 600, 0, 86400, -7200, 1};
    return keys[rng() % (sizeof keys / sizeof keys[0])];
}

int pickSat(std::mt19937& rng) {
    // Satellite 11 fills a third of the list so that equal neighbours are common, and 0 exercises
    // the guards against unset satellites.
    static constexpr int sats[] = {0, 1, 2, 2, 5, 11, 11, 11, 30};
    return sats[rng() % (sizeof sats / sizeof sats[0])];
}

int pickSize(std::mt19937& rng) {
    const int r = int(rng() % 100);
    // About 5 % of the tables have 0 to 2 records, 90 % have 2 to 61 and 5 % have 100 to 299, so
    // the edge cases turn up without the quadratic passes taking too long.
    return r < 5 ? r % 3 : r < 95 ? 2 + int(rng() % 60) : 100 + int(rng() % 200);
}

// Fills n records; each gets a distinct tag so the orders can be compared slot by slot.
// Galileo records come in runs of one satellite (I/NAV, F/NAV, mixed copies of an ephemeris).
template <typename Record, typename Tag>
std::vector<Record> keplerTable(std::mt19937& rng, int n, Tag tag) {
    std::vector<Record> t;
    static constexpr uint8_t sources[] = {1, 2, 5, 4, 0, 3, 1, 2};
    while (int(t.size()) < n) {
        const int sat = pickSat(rng);
        const int32_t toe = pickKey(rng);
        const int copies = 1 + int(rng() % 3);
        for (int k = 0; k < copies && int(t.size()) < n; ++k) {
            Record r{};
            r.sat = sat;
            // One copy in four draws a toe of its own, so runs of a satellite also contain
            // neighbours with different keys, which the Galileo stage treats differently from the
            // satellite stage.
            r.toe = (rng() % 4 == 0) ? pickKey(rng) : toe;
            if constexpr (requires { r.sourceFlags; }) r.sourceFlags = sources[rng() % 8];
            // The tag is the original position counted from 1. It goes into a field that the
            // passes do not read, so it travels with the record without affecting the order.
            tag(r, int(t.size()) + 1);
            t.push_back(r);
        }
    }
    return t;
}

std::vector<GlonassEphemeris> glonassTable(std::mt19937& rng, int n) {
    std::vector<GlonassEphemeris> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        t[size_t(i)].sat = pickSat(rng);
        // The remainder folds the keys into one day: 597600 becomes 79200 and 86400 becomes 0. In
        // C++ it keeps the sign, so -7200 stays negative and that case is covered here too.
        t[size_t(i)].tb = pickKey(rng) % 86400;
        // tk carries the tag, as GLONASS records are ordered by tb and sat only.
        t[size_t(i)].tk = i + 1;
    }
    return t;
}

std::vector<SbasEphemeris> sbasTable(std::mt19937& rng, int n) {
    static constexpr uint8_t sats[] = {0, 120, 123, 123, 131, 131, 136};
    // Some pairs of t0 and tow lie on either side of midnight: tow 86500 is 100 seconds into the
    // second day, while t0 86300 is 100 seconds before the end of a day. Together with the two
    // weeks below, this makes the reference key work across day and week changes.
    static constexpr uint32_t t0s[] = {0, 3600, 86300, 86300, 43200};
    static constexpr uint32_t tows[] = {100, 86500, 90000, 604700, 3600};
    std::vector<SbasEphemeris> t(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        SbasEphemeris& r = t[size_t(i)];
        r.sat = sats[rng() % 7];
        r.t0 = t0s[rng() % 5];
        r.tow = tows[rng() % 5];
        r.week = uint16_t(2300 + rng() % 2);
        r.x = i + 1;
    }
    return t;
}

template <typename Record>
void load(EphemerisTable<Record>& table, const std::vector<Record>& records) {
    // The records must fit into the table's array. Slots past the new count keep what an earlier,
    // longer table left there, so the preparation has to respect the count.
    for (size_t i = 0; i < records.size(); ++i) table.records[i] = records[i];
    table.count = int(records.size());
}

// Runs the preparation on the table and the literal passes on a copy; the tags must agree.
template <typename Record, typename Tag, typename Key>
void expectSameOrder(EphemerisStore& store, EphemerisTable<Record>& table, void (*prepare)(EphemerisStore&),
                     std::vector<Record> records, Tag tagOf, Key key, const char* system, int round) {
    // The records arrive by value, so the literal passes reorder their own copy after the table
    // has been loaded from it.
    load(table, records);
    prepare(store);
    // The SBAS caller passes 0 as key, which cannot be called like a function. The branch is
    // chosen at compile time, so literalPasses is never instantiated with it.
    if constexpr (std::is_same_v<Record, SbasEphemeris>) {
        (void)key;
        literalSbasPasses(records);
    } else {
        literalPasses(records, key);
    }
    ASSERT_EQ(table.count, int(records.size()));
    // Comparing tags and not keys also catches two records of equal key and satellite that have
    // changed places. A failed assertion leaves only this helper, and the test goes on with the
    // next table.
    for (size_t i = 0; i < records.size(); ++i)
        ASSERT_EQ(tagOf(table.records[i]), tagOf(records[i]))
            << system << " table " << round << " of " << records.size() << " records, slot " << i;
}

TEST(Preparation, GivesExactlyTheOrderOfTheExchangePasses) {
    auto store = std::make_unique<EphemerisStore>();
    // The fixed seed gives the same tables on each run, so the system and round in a failure
    // message are enough to find the table again.
    std::mt19937 rng(20240204);
    const auto setIode = [](auto& r, int tag) { r.iode = tag; };
    const auto iodeOf = [](const auto& r) { return r.iode; };
    const auto toe = [](const auto& r) { return r.toe; };
    // One store serves all rounds, so each preparation also runs over slots left filled by earlier
    // tables.
    for (int round = 0; round < 300; ++round) {
        expectSameOrder(*store, store->gps, prepareGps, keplerTable<GpsEphemeris>(rng, pickSize(rng), setIode),
                        iodeOf, toe, "GPS", round);
        expectSameOrder(*store, store->qzss, prepareQzss, keplerTable<GpsEphemeris>(rng, pickSize(rng), setIode),
                        iodeOf, toe, "QZSS", round);
        expectSameOrder(*store, store->navic, prepareNavic, keplerTable<NavicEphemeris>(rng, pickSize(rng), setIode),
                        iodeOf, toe, "NavIC", round);
        expectSameOrder(*store, store->beidou, prepareBeidou,
                        keplerTable<BeidouEphemeris>(rng, pickSize(rng), setIode), iodeOf, toe, "BeiDou", round);
        expectSameOrder(*store, store->galileo, prepareGalileo,
                        keplerTable<GalileoEphemeris>(rng, pickSize(rng), setIode), iodeOf, toe, "Galileo", round);
        expectSameOrder(*store, store->glonass, prepareGlonass, glonassTable(rng, pickSize(rng)),
                        [](const GlonassEphemeris& r) { return r.tk; }, [](const GlonassEphemeris& r) { return r.tb; },
                        "GLONASS", round);
        expectSameOrder(*store, store->sbas, prepareSbas, sbasTable(rng, pickSize(rng)),
                        [](const SbasEphemeris& r) { return r.x; }, 0, "SBAS", round);
    }
}

TEST(Preparation, LargeTablesGiveTheOrderOfTheExchangePasses) {
    auto store = std::make_unique<EphemerisStore>();
    std::mt19937 rng(7);
    const auto setIode = [](auto& r, int tag) { r.iode = tag; };
    const auto iodeOf = [](const auto& r) { return r.iode; };
    const auto toe = [](const auto& r) { return r.toe; };
    // With 1500 records each stage makes 1500 * 1499 comparisons, about 2.2 million, so one table
    // per system has to do. Galileo is used for its third stage and SBAS for its separate key and
    // guard.
    expectSameOrder(*store, store->galileo, prepareGalileo, keplerTable<GalileoEphemeris>(rng, 1500, setIode), iodeOf,
                    toe, "Galileo", 0);
    expectSameOrder(*store, store->sbas, prepareSbas, sbasTable(rng, 1500), [](const SbasEphemeris& r) { return r.x; },
                    0, "SBAS", 0);
}

// ---- The worked orders -------------------------------------------------------------------------

TEST(Preparation, GpsByToeThenSatelliteWithToeZeroFirst) {
    auto store = std::make_unique<EphemerisStore>();
    const int sats[] = {5, 2, 9, 1}, toes[] = {7200, 7200, 0, 3600};
    for (int i = 0; i < 4; ++i) {
        store->gps.records[i].sat = sats[i];
        store->gps.records[i].toe = toes[i];
    }
    store->gps.count = 4;
    // The first stage moves toe 0 and then 3600 ahead of the two records with 7200, giving
    // satellites 9, 1, 5, 2. The second stage swaps the last two, as 2 is lower than 5 at the same
    // toe.
    prepareGps(*store);
    const int expectedSats[] = {9, 1, 2, 5}, expectedToes[] = {0, 3600, 7200, 7200};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(store->gps.records[i].sat, expectedSats[i]) << "slot " << i;
        EXPECT_EQ(store->gps.records[i].toe, expectedToes[i]) << "slot " << i;
    }
}

TEST(Preparation, WeekCrossingLogWritesTheLaterWeekFirst) {
    auto store = std::make_unique<EphemerisStore>();
    const int toes[] = {597600, 604784 - 784, 0, 3600};   // Saturday 22:00, 24:00 - 0, Sunday 00:00, 01:00
    for (int i = 0; i < 4; ++i) {
        store->gps.records[i].sat = 3;
        store->gps.records[i].toe = toes[i];
        // The week is set but plays no part in the order: toe 0 and 3600 of week 2301 go ahead of
        // 597600 and 604000 of week 2300. Anything that relies on the table being in time order
        // has to allow for this.
        store->gps.records[i].week = int16_t(i < 2 ? 2300 : 2301);
    }
    store->gps.count = 4;
    prepareGps(*store);
    const int expected[] = {0, 3600, 597600, 604000};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store->gps.records[i].toe, expected[i]) << "slot " << i;
}

TEST(Preparation, GalileoFnavBeforeInavOfOneSatellite) {
    auto store = std::make_unique<EphemerisStore>();
    store->galileo.records[0] = GalileoEphemeris{};
    store->galileo.records[0].sat = 11;
    store->galileo.records[0].toe = 3600;
    store->galileo.records[0].sourceFlags = 1;
    // Satellite and toe are equal in both records, so the first two stages leave them alone and
    // only bit 0 of the source flags decides: it is clear in 2 and set in 1.
    store->galileo.records[1] = store->galileo.records[0];
    store->galileo.records[1].sourceFlags = 2;
    store->galileo.count = 2;
    prepareGalileo(*store);
    EXPECT_EQ(store->galileo.records[0].sourceFlags, 2);
    EXPECT_EQ(store->galileo.records[1].sourceFlags, 1);
}

TEST(Preparation, SbasLowerSatelliteOfEqualTimeMovesAheadAndSatelliteZeroStays) {
    auto store = std::make_unique<EphemerisStore>();
    const uint8_t sats[] = {0, 131, 123, 120};
    // PRN 120 has the earlier t0 and moves left past 123 and 131, but stops behind satellite 0,
    // which the guard holds in place. Then 131 and 123, equal in time, are swapped by satellite.
    const uint32_t t0s[] = {3600, 3600, 3600, 0};
    for (int i = 0; i < 4; ++i) {
        store->sbas.records[i].sat = sats[i];
        store->sbas.records[i].t0 = t0s[i];
        store->sbas.records[i].tow = 3600;
        store->sbas.records[i].week = 2300;
    }
    store->sbas.count = 4;
    prepareSbas(*store);
    // Satellite 0 never moves right by itself, even past the earlier t0 of PRN 120.
    const uint8_t expected[] = {0, 120, 123, 131};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(store->sbas.records[i].sat, expected[i]) << "slot " << i;
}

TEST(Preparation, TablesOfOneRecordOrNoneAndSlotsBeyondTheCountStay) {
    auto store = std::make_unique<EphemerisStore>();
    store->glonass.records[0].sat = 4;
    store->glonass.records[0].tb = 900;
    // Both its satellite and its tb are lower than those of slot 0, so it would move to the front
    // if the preparation looked past the count.
    store->glonass.records[1].sat = 1;   // beyond the count
    store->glonass.records[1].tb = 100;
    store->glonass.count = 1;
    prepareGlonass(*store);
    EXPECT_EQ(store->glonass.records[0].sat, 4);
    EXPECT_EQ(store->glonass.records[1].sat, 1);
    prepareBeidou(*store);   // empty table
    EXPECT_EQ(store->beidou.count, 0);
}

}  // namespace
