// The converter run on a log full of parameter and ephemeris messages, malformed ones included.
#include <gtest/gtest.h>

#include "nav_fixture.h"
#include "support/run_binary.h"

namespace {

TEST(NavConversion, LogWithEveryNavigationMessageConverts) {
    KeplerFields k;
    LogBuilder log;
    log.date(2024, 2, 4).epochTime(0);
    for (const char* id : {"UO", "QU", "CU", "IU"}) log.message(id, utcBody(UtcFields{}));
    log.message("EU", Body(utcBody(UtcFields{})).f4(1e-9f).f4(0).u32(0).u16(266));
    log.message("WU", Body(utcBody(UtcFields{})).zeros(8));
    log.message("NU", Body().f8(1e-8).f4(2e-9f).zeros(4));
    for (const char* id : {"IO", "QI", "II", "CI"}) log.message(id, ionoBody(IonoFields{}));
    log.message("GE", gpsLnavBody(k)).message("QE", gpsExtendedBody(k, 0x02, 168));
    log.message("EN", galileoBody(k, 0x05)).message("CN", beidouBody(k, 0x01, 134)).message("IE", gpsLnavBody(k));
    log.message("NE", glonassBody(GlonassFields{}, 103)).message("WE", sbasBody(SbasFields{}));
    log.endOfEpoch().epochTime(1000);
    // Malformed: unlisted lengths, bodies too short for their fields, a length field of 000.
    log.message("GE", Body().zeros(40)).message("CN", Body().zeros(3)).message("NE", Body());
    log.message("UO", Body().zeros(5)).message("CI", Body().zeros(2)).message("EN", Body().zeros(60));
    log.message("WE", Body().zeros(2), "000").message("IU", Body().zeros(40));
    log.endOfEpoch();
    log.message("GE", gpsLnavBody(k)).raw("QE0A7");   // cut off by the end of the log
    const std::string dir = scratchDir("NavConversion");
    writeFile(dir + "/nav.krf", log.bytes);
    const BinaryRun run = runKestrin(dir, {"-f", "nav.krf"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("The process is complete"), std::string::npos) << run.out;
}

}  // namespace
