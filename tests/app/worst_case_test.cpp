// A worst-case log: every epoch with all 180 channels and every per-channel array full, more
// ephemerides than any table holds and more distinct UTC sets than kept. The run must stay
// bounded in time (a watchdog ends a hung run) and complete.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

std::vector<uint8_t> randomBody(std::mt19937& random, int bytes) {
    std::vector<uint8_t> body(size_t(bytes), 0);
    for (uint8_t& b : body) b = uint8_t(random());
    return body;
}

std::vector<uint8_t> worstCaseLog() {
    std::mt19937 random(2024);
    LogBuilder log;
    const uint8_t systems[] = {1, 2, 3, 4, 5, 6, 7, 9};
    Body sx, nn;
    // 60 GPS channels (more than the GPS slot table holds), then every system in turn.
    for (int i = 0; i < 60; ++i) sx.u8(1).u8(uint8_t(1 + i));
    for (int i = 60; i < 180; ++i) sx.u8(systems[i % 8]).u8(uint8_t(1 + i / 8 + (i % 8 == 2 ? 119 : 0)));
    for (int i = 0; i < 24; ++i) nn.u8(uint8_t(1 + i));
    for (int epoch = 0; epoch < 120; ++epoch) {
        log.epochTime(uint32_t(epoch) * 100).date(2024, 12, 31).message("SX", sx).message("NN", nn);
        for (const char* id : {"rc", "rx", "cp", "1p", "2p", "3p", "5p", "lp", "DC", "DX"})
            log.message(id, randomBody(random, 180 * 4));
        for (const char* id : {"1r", "2r", "3r", "5r", "lr", "0d", "1d", "2d", "3d", "5d", "ld", "TC"})
            log.message(id, randomBody(random, 180 * 2));
        for (const char* id : {"CE", "1E", "2E", "3E", "5E", "lE"}) log.message(id, randomBody(random, 180));
        for (const char* id : {"FC", "F1", "F2", "F3", "F5", "Fl"}) log.message(id, randomBody(random, 360 * 2));
        log.endOfEpoch();
    }
    const struct { const char* id; int length; } navigation[] = {
        {"GE", 123}, {"GE", 160}, {"QE", 168}, {"CN", 134}, {"CN", 160}, {"NE", 103}, {"WE", 73}, {"EN", 149}};
    for (const auto& n : navigation)
        for (int i = 0; i < 10100 / 8 + 1; ++i) log.message(n.id, randomBody(random, n.length - 1));
    for (int i = 0; i < 10100; ++i) log.message("GE", randomBody(random, 122));
    for (const char* id : {"UO", "QU", "CU", "IU", "EU", "NU"})
        for (int i = 0; i < 150; ++i) log.message(id, randomBody(random, 40));
    return log.bytes;
}

TEST(WorstCaseLog, CompletesWithinTheWatchdog) {
    const std::string dir = scratchDir("WorstCase");
    writeFile(dir + "/log.krf", worstCaseLog());
    for (const char* version : {"3.05", "4.01"}) {
        const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-rv", version, "-SN"}, 120);
        EXPECT_EQ(run.status, 0) << version << "\n" << run.out << run.err;
        EXPECT_NE(run.out.find("The process is complete"), std::string::npos) << version;
    }
    EXPECT_NE(writtenOutput(dir, "log.", "N"), "");
}

}  // namespace
