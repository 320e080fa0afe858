// The epoch selection of pass 2 and the output plan decided after pass 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/passes.h"

namespace {

TEST(EpochSelection, TimeOfDayOnThePeriodsGridAndInTheWindow) {
    struct Case {
        const char* name;
        double period;                 // s
        TimeWindow window;             // ms from 1970-01-01
        uint32_t times[5];             // ms of day of consecutive closed epochs, all on day 0
        bool selected[5];
    };
    const Case cases[] = {
        {"every epoch", 0, {}, {1000, 2000, 3000, 4000, 5000}, {true, true, true, true, true}},
        {"30 s from an odd start", 30, {}, {1000, 2000, 30000, 31000, 60000}, {false, false, true, false, true}},
        {"across midnight", 30, {}, {86370000, 86399000, 0, 1000, 30000}, {true, false, true, false, true}},
        {"half a second", 0.5, {}, {100, 350, 500, 850, 1000}, {false, false, true, false, true}},
        {"window start inclusive, end exclusive", 0, {2000, 4000}, {1000, 2000, 3000, 4000, 5000},
         {false, true, true, false, false}},
        {"window and period", 2, {1000, NO_INSTANT}, {1000, 2000, 3000, 4000, 5000}, {false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        RunSettings settings;
        settings.period = c.period;
        settings.window = c.window;
        const EpochSelection selection = epochSelectionFor(settings);
        for (int i = 0; i < 5; ++i) {
            const int64_t instant = c.times[i] > 80000000 ? c.times[i] - int64_t(MS_PER_DAY) : c.times[i];
            EXPECT_EQ(isEpochSelected(selection, c.times[i], instant), c.selected[i]) << c.name << " epoch " << i;
        }
    }
    // An epoch without a date is in no window.
    RunSettings windowed;
    windowed.window.start = 0;
    EXPECT_FALSE(isEpochSelected(epochSelectionFor(windowed), 1000, NO_INSTANT));
    EXPECT_EQ(epochInstant({2024, 2, 29, 0, 0, 1.5f, 0}, 1500), daysFromCivil(2024, 2, 29) * 86400000 + 1500);
}

// A conversion after pass 1 of a log named site0010.log, first epoch 2024-12-31 23:00 (day 366),
// with an ephemeris of every system but NavIC (QZSS is not converted) unless none is asked for.
std::unique_ptr<Conversion> afterPass1(double version, bool longNames, bool combined, bool ephemerides = true) {
    auto c = std::make_unique<Conversion>();
    c->settings.fileName = "site0010.log";
    c->settings.choice.format = rinexFormat(rinexVersionOf(version));
    c->settings.longNames = longNames;
    c->settings.combinedNavFile = combined;
    c->settings.choice.systemEnabled[SYS_QZSS] = false;
    c->runDate = {2030, 1, 2, 3, 4, 5};
    c->epochTime.first = {2024, 12, 31, 23, 0, 0, 0};
    c->epochTime.last = {2024, 12, 31, 23, 59, 30, 0};
    c->measuredInterval = 30;
    for (int* count : {&c->nav.store.gps.count, &c->nav.store.qzss.count, &c->nav.store.glonass.count,
                       &c->nav.store.galileo.count, &c->nav.store.beidou.count, &c->nav.store.sbas.count})
        *count = ephemerides ? 1 : 0;
    return c;
}

std::string navigationNames(const OutputPlan& plan) {
    std::string names;
    for (int i = 0; i < plan.navigationCount; ++i) names += plan.navigation[i].path + " ";
    return names;
}

TEST(OutputPlan, EveryPathOnceAfterPass1) {
    const OutputPlan v3 = planOutputs(*afterPass1(3.05, false, true));   // the year of the data, not 2030
    EXPECT_EQ(v3.observation, "site0010.24o");
    EXPECT_EQ(navigationNames(v3), "site0010.24N site0010.24G site0010.24L site0010.24C site0010.24H ");
    EXPECT_EQ(v3.navigation[1].system, SYS_GLONASS);
    EXPECT_EQ(v3.navigation[4].system, SYS_SBAS);

    const OutputPlan v3Long = planOutputs(*afterPass1(3.05, true, true));
    EXPECT_EQ(v3Long.observation, "MRVA00USA_R_20243662300_01H_30S_MO.rnx");
    EXPECT_EQ(navigationNames(v3Long),
              "MRVA00USA_R_20243662300_01H_GN.rnx MRVA00USA_R_20243662300_01H_RN.rnx "
              "MRVA00USA_R_20243662300_01H_EN.rnx MRVA00USA_R_20243662300_01H_CN.rnx "
              "MRVA00USA_R_20243662300_01H_SN.rnx ");
    EXPECT_EQ(v3Long.navigation[4].system, SYS_SBAS);

    const OutputPlan mixed = planOutputs(*afterPass1(4.01, false, true));
    EXPECT_EQ(mixed.observation, "site0010.24o");
    EXPECT_EQ(navigationNames(mixed), "site0010.24p_MN.rnx ");
    EXPECT_EQ(mixed.navigation[0].system, SYS_MIXED);

    const OutputPlan separate = planOutputs(*afterPass1(4.0, true, false));
    EXPECT_EQ(separate.observation, "MRVA00USA_R_20243662300_01H_30S_MO.rnx");
    EXPECT_EQ(navigationNames(separate),
              "MRVA00USA_R_20243662300_01H_GN.rnx MRVA00USA_R_20243662300_01H_RN.rnx "
              "MRVA00USA_R_20243662300_01H_EN.rnx MRVA00USA_R_20243662300_01H_CN.rnx "
              "MRVA00USA_R_20243662300_01H_SN.rnx ");
    // Compact RINEX renames the observation file only; gzip adds ".gz" to every RINEX path.
    auto compressed = afterPass1(3.05, false, true);
    compressed->settings.compactRinex = true;
    compressed->settings.gzip = true;
    compressed->settings.qcFile = "station.html";
    const OutputPlan v3z = planOutputs(*compressed);
    EXPECT_EQ(v3z.report, "station.html");   // the report page is written as named
    EXPECT_EQ(v3z.observation, "site0010.24d.gz");
    EXPECT_EQ(v3z.navigation[0].path, "site0010.24N.gz");
    EXPECT_TRUE(v3z.compactObservation && v3z.gzip);
    compressed = afterPass1(4.0, true, true);
    compressed->settings.compactRinex = true;
    const OutputPlan v4crx = planOutputs(*compressed);
    EXPECT_EQ(v4crx.observation, "MRVA00USA_R_20243662300_01H_30S_MO.crx");
    EXPECT_EQ(navigationNames(v4crx), "MRVA00USA_R_20243662300_01H_MN.rnx ");
    // The mixed file stands without any navigation content.
    EXPECT_EQ(navigationNames(planOutputs(*afterPass1(4.01, false, true, false))), "site0010.24p_MN.rnx ");
}

TEST(OutputPlan, OutputFolderTakesEveryFile) {
    auto c = afterPass1(4.01, false, true);
    c->settings.fileName = "logs/site0010.log";
    EXPECT_EQ(planOutputs(*c).observation, "logs/site0010.24o");   // no folder: next to the input
    c->settings.outputDir = "out/day";
    EXPECT_EQ(planOutputs(*c).observation, "out/day/site0010.24o");
    EXPECT_EQ(planOutputs(*c).navigation[0].path, "out/day/site0010.24p_MN.rnx");
    c->settings.outputDir = "out/";
    c->settings.longNames = true;
    EXPECT_EQ(planOutputs(*c).observation, "out/MRVA00USA_R_20243662300_01H_30S_MO.rnx");
    EXPECT_EQ(planOutputs(*c).navigation[0].path, "out/MRVA00USA_R_20243662300_01H_MN.rnx");
    c->settings.outputDir.clear();
    EXPECT_EQ(planOutputs(*c).observation, "MRVA00USA_R_20243662300_01H_30S_MO.rnx");   // the current folder
}

// Long names follow the written epochs: their first epoch, their span and their spacing.
TEST(OutputPlan, LongNamesOfTheWrittenEpochs) {
    auto c = afterPass1(4.01, true, true);
    c->settings.period = 45;
    c->written.count = 20;
    c->written.first = {2024, 12, 31, 23, 1, 30, 0};
    c->written.last = {2024, 12, 31, 23, 30, 0, 0};
    c->written.spacingMs = 90000;
    EXPECT_EQ(planOutputs(*c).observation, "MRVA00USA_R_20243662301_30M_02M_MO.rnx");
    c->written = {};   // nothing written: the log's epochs and interval, at least the period
    EXPECT_EQ(planOutputs(*c).observation, "MRVA00USA_R_20243662300_01H_45S_MO.rnx");
}

}  // namespace
