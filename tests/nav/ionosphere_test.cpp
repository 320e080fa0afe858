// Klobuchar coefficient sets of GPS, QZSS, NavIC and BeiDou: repetitions, wraps, the BeiDou
// hour letter and satellite, and the plausibility test of the BeiDou sets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nav_fixture.h"

namespace {

// The other seven coefficients keep their defaults, so two sets with the same alpha0 and tot are
// exact repetitions and a different alpha0 is enough to make a new set.
IonoFields setWith(float alpha0, uint32_t tot = 0) {
    IonoFields f;
    f.alpha[0] = alpha0;
    f.tot = tot;
    return f;
}

// A D1 "CN" of the given PRN, so that the next "CI" is attributed to it.
Body beidouOf(uint8_t sat, int32_t toe) {
    // toe, toc and tow are the same instant, which keeps the ephemeris clear of week changes.
    KeplerFields k;
    k.sat = sat;
    k.toe = toe;
    k.toc = toe;
    k.tow = uint32_t(toe);
    k.week = 944;
    return beidouBody(k, 0x01, 134);
}

TEST(Iono, RepeatOfTheLastSetIsIgnoredInEverySystem) {
    for (const char* id : {"IO", "QI", "II"}) {
        LogBuilder log;
        log.date(2024, 5, 6);
        // The fourth set equals the first but not the one before it, and is stored again: only the
        // last set is compared, which gives three records from four messages.
        for (float a : {1e-8f, 1e-8f, 2e-8f, 1e-8f}) log.message(id, ionoBody(setWith(a, 3600)));
        const auto nav = storeLog(log, "IonoRepeats");
        const IonoTable& t = std::string(id) == "IO" ? nav->params.gpsIono
                             : std::string(id) == "QI" ? nav->params.qzssIono : nav->params.navicIono;
        ASSERT_EQ(t.count, 3) << id;
        EXPECT_EQ(t.records[1].alpha[0], 2e-8f) << id;
        EXPECT_EQ(t.records[2].alpha[0], 1e-8f) << id;
        EXPECT_EQ(t.records[0].tot, 0u) << id;   // kept for BeiDou only
        EXPECT_EQ(t.records[0].beta[3], -4.0e5f) << id;
        EXPECT_EQ(t.records[0].received.day, 6.0f) << id;
    }
}

// Sets 1 to 499 fill slots 0 to 498. Set 500 starts again at slot 0 and the count restarts with
// it, so after a wrap the count says how far the current round has come and not how many slots
// hold data. Slot 499 is never written.
TEST(Iono, WrapsAfterFourHundredNinetyNineSets) {
    LogBuilder log;
    for (int i = 1; i <= 500; ++i) log.message("IO", ionoBody(setWith(float(i) * 1e-10f)));
    const auto nav = storeLog(log, "IonoWrap");
    const IonoTable& t = nav->params.gpsIono;
    EXPECT_EQ(t.count, 1);
    // The integer is converted to float before the product, as in the loop above, so both sides
    // are the same float and can be compared exactly.
    EXPECT_EQ(t.records[0].alpha[0], 500 * 1e-10f);
    EXPECT_EQ(t.records[498].alpha[0], 499 * 1e-10f);
    EXPECT_EQ(t.records[499].alpha[0], 0.0f);
}

// The comparison with the last set ignores the satellite, so an unchanged set is skipped even
// after the ephemeris has moved on to satellite 9. Once another set has come between, the same
// coefficients are stored a second time, now for satellite 9. This leaves four records from seven
// "CI" messages.
TEST(BeidouIono, AttributedToTheLastStoredEphemeris) {
    LogBuilder log;
    // The date is needed by the last check of this test, because a set is only plausible with a
    // valid time of reception.
    log.date(2024, 5, 6).epochTime(1000);
    log.message("CI", ionoBody(setWith(1e-8f)));          // no ephemeris yet: satellite 0
    log.message("CN", beidouOf(7, 7200));
    log.message("CI", ionoBody(setWith(2e-8f, 7500)));    // satellite 7
    log.message("CI", ionoBody(setWith(2e-8f, 7500)));    // repetition of the last set
    log.message("CN", beidouOf(9, 7200));
    log.message("CI", ionoBody(setWith(2e-8f, 7500)));    // same as the last set: ignored
    log.message("CI", ionoBody(setWith(3e-8f)));          // satellite 9
    log.message("CI", ionoBody(setWith(2e-8f, 7500)));    // seen before, but for satellite 7
    log.message("CN", beidouOf(7, 14400));
    log.message("CI", ionoBody(setWith(2e-8f, 7500)));    // seen before for satellite 7: dropped
    const auto nav = storeLog(log, "BeidouIonoSatellite");
    const IonoTable& t = nav->params.beidouIono;
    ASSERT_EQ(t.count, 4);
    const int satellites[] = {0, 7, 9, 9};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.records[i].satellite, satellites[i]) << "record " << i;
    EXPECT_EQ(t.records[1].tot, 7500u);
    EXPECT_EQ(t.records[1].hourLetter, 'C');
    // The first set was stored, but satellite 0 makes it implausible: storing and judging are
    // separate steps.
    EXPECT_FALSE(isValidBeidouIono(t.records[0]));
    EXPECT_TRUE(isValidBeidouIono(t.records[1]));
}

TEST(BeidouIono, HourLetterOfTheReferenceTime) {
    struct Case { uint32_t tot; char letter; };
    // The letter comes from the time of day, tot modulo 86400, and a full hour still belongs to
    // the letter before it: 3600 gives A and 3601 gives B. Midnight has no letter before it within
    // its day, so 86400 gives A again and not X. For 90001 the time of day is 3601, hence B.
    const Case cases[] = {{0, 'A'},     {3600, 'A'},  {3601, 'B'},  {7200, 'B'},  {7201, 'C'},
                          {86399, 'X'}, {86400, 'A'}, {90000, 'A'}, {90001, 'B'}, {604799, 'X'}};
    LogBuilder log;
    log.message("CN", beidouOf(3, 3600));
    // Each set gets its own alpha0; otherwise a set could be skipped as a repetition and the
    // records would no longer line up with the cases.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        log.message("CI", ionoBody(setWith(float(i + 1) * 1e-9f, cases[i].tot)));
    const auto nav = storeLog(log, "BeidouHourLetter");
    ASSERT_EQ(nav->params.beidouIono.count, int(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(nav->params.beidouIono.records[i].hourLetter, cases[i].letter) << "tot " << cases[i].tot;
}

// The BeiDou table wraps earlier than the others: set 99 takes the last slot in use, and set 100
// goes to slot 0 with the count back at 1.
TEST(BeidouIono, WrapsAfterNinetyNineSets) {
    LogBuilder log;
    log.message("CN", beidouOf(3, 3600));
    for (int i = 1; i <= 100; ++i) log.message("CI", ionoBody(setWith(float(i) * 1e-10f)));
    const auto nav = storeLog(log, "BeidouIonoWrap");
    EXPECT_EQ(nav->params.beidouIono.count, 1);
    EXPECT_EQ(nav->params.beidouIono.records[0].alpha[0], 100 * 1e-10f);
}

TEST(BeidouIono, PlausibilityOfASet) {
    // This set passes every test, so a refusal further down can only be due to the one thing its
    // case changes.
    IonoRecord good;
    good.satellite = 7;
    good.received = EpochDate{2024, 5, 6, 12, 30, 15, 0};
    good.alpha[0] = 1e-8f;
    good.beta[0] = 9e4f;
    // The lambdas capture nothing and so convert to this plain function pointer.
    struct Case { const char* label; void (*spoil)(IonoRecord&); bool valid; };
    // The cases sit on both sides of each limit. Date parts are checked one at a time, so 31
    // February passes. Seconds are cut to whole numbers first, which lets 60.9 through as 60.
    // Coefficients are judged by magnitude: -1.5e8 is refused and exactly 1e8 accepted, and at
    // least one must exceed a tiny threshold between 5e-21 and 2e-20.
    const Case cases[] = {
        {"plausible", [](IonoRecord&) {}, true},
        {"satellite 0", [](IonoRecord& r) { r.satellite = 0; }, false},
        {"satellite 63", [](IonoRecord& r) { r.satellite = 63; }, true},
        {"satellite 64", [](IonoRecord& r) { r.satellite = 64; }, false},
        {"year 1979", [](IonoRecord& r) { r.received.year = 1979; }, false},
        {"year 2099", [](IonoRecord& r) { r.received.year = 2099; }, true},
        {"month 13", [](IonoRecord& r) { r.received.month = 13; }, false},
        {"day 31 of any month", [](IonoRecord& r) { r.received.month = 2; r.received.day = 31; }, true},
        {"day 0", [](IonoRecord& r) { r.received.day = 0; }, false},
        {"hour 24", [](IonoRecord& r) { r.received.hour = 24; }, false},
        {"second 60", [](IonoRecord& r) { r.received.second = 60; }, true},
        {"second 60.9 truncates", [](IonoRecord& r) { r.received.second = 60.9f; }, true},
        {"second 61", [](IonoRecord& r) { r.received.second = 61; }, false},
        {"all coefficients zero", [](IonoRecord& r) { r.alpha[0] = 0; r.beta[0] = 0; }, false},
        {"largest 2e-20", [](IonoRecord& r) { r.alpha[0] = 2e-20f; r.beta[0] = 0; }, true},
        {"largest 5e-21", [](IonoRecord& r) { r.alpha[0] = 0; r.beta[0] = 5e-21f; }, false},
        {"alpha above 0.01", [](IonoRecord& r) { r.alpha[2] = 0.011f; }, false},
        {"beta above 1e8", [](IonoRecord& r) { r.beta[3] = -1.5e8f; }, false},
        {"beta of 1e8", [](IonoRecord& r) { r.beta[3] = 1e8f; }, true},
        {"NaN", [](IonoRecord& r) { r.beta[1] = std::numeric_limits<float>::quiet_NaN(); }, false},
        {"infinite", [](IonoRecord& r) { r.alpha[1] = std::numeric_limits<float>::infinity(); }, false},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so changes do not add up from case to case.
        IonoRecord r = good;
        c.spoil(r);
        EXPECT_EQ(isValidBeidouIono(r), c.valid) << c.label;
    }
}

}  // namespace
