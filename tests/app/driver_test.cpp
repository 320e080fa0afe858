// The driver: observation interval of pass 1, console lines and exit status of the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "support/message_writer.h"
#include "support/run_binary.h"
#include "support/stdout_capture.h"

namespace {

// Three epochs of an otherwise empty log at the given times of day.
std::vector<uint8_t> epochsAt(std::initializer_list<uint32_t> times) {
    LogBuilder log;
    for (uint32_t t : times) log.epochTime(t).date(2024, 3, 1).endOfEpoch();
    return log.bytes;
}

float intervalOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string dir = scratchDir(name);
    const std::string path = writeFile(dir + "/log.krf", bytes);
    auto c = std::make_unique<Conversion>();
    std::string file = path;
    char arg0[] = "KESTRIN", arg1[] = "-f";
    char* argv[] = {arg0, arg1, file.data(), nullptr};
    capturedStdout([&] { runConversion(*c, 3, argv); });
    return c->measuredInterval;
}

TEST(Driver, IntervalIsTheFirstNonZeroEpochDifference) {
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({1000, 1000, 31000}), "IntervalSame"), 30.0f);
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({86370000, 0, 30000}), "IntervalWrap"), 30.0f);
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({1000, 1100, 1300}), "IntervalTenHz"), 0.1f);
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({5000}), "IntervalOne"), 0.0f);
}

TEST(KestrinBinary, EndsWithStatusAndLinesOfEachOutcome) {
    const std::string dir = scratchDir("BinaryOutcomes");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    struct Case { std::vector<std::string> args; int status; const char* outStart; const char* errHas; };
    const Case cases[] = {
        {{"-rv", "3.5"}, 1, "Unsupported Rinex Version\n", ""},
        {{"-rv", "4.1", "-f", "log.krf"}, 1, "Unsupported Rinex Version\n", ""},
        {{"-f", "nosuch.log"}, 1, "Rinex Version: 4\nKRF File: nosuch.log\nUsage: KESTRIN", "File Error: : No such file"},
        {{"-p"}, 1, "", "Usage: KESTRIN"},
        {{"-p", "ten"}, 1, "", "Usage: KESTRIN"},
        {{"stray"}, 1, "", "Usage: KESTRIN"},
        {{"-f", "log.krf", "-p", "1e9"}, 1, "Wrong period", ""},
        {{"-f", "log.krf", "-rv", "3.05"}, 0,
         "Rinex Version: 3.05\nKRF File: log.krf\nConversion in progress\nPreparing Observation data\n"
         "Preparing Navigation data\nThe process is complete\n", ""},
        {{"-f", "log.krf", "-p", "-5"}, 0, "Rinex Version: 4\n", ""},   // no period requested
        {{"-h"}, 0, "Usage: KESTRIN", ""},
        {{"--version"}, 0, "v0.1.2b\n", ""},
    };
    for (const Case& c : cases) {
        const BinaryRun run = runKestrin(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

TEST(KestrinBinary, HelpCarriesDescriptionEpilogAndEveryOption) {
    const BinaryRun run = runKestrin(scratchDir("BinaryHelp"), {"-h"});
    for (const char* text : {"KESTRIN v0.1.2b, MORVA GNSS, Inc", "KESTRIN -h or --help for help",
                             "3.05|4.00|4.01 - rinex version, default version - 4.01", "Exclude all GLCDMA SVs",
                             "Requested observation output interval in seconds, for example 30",
                             "ISO 3166-1 alpha-3 country code for long RINEX file name, for example CAN",
                             "Separate Navigation Files", "shows help message and exits",
                             "Every output file gzip-compressed, NAME.gz; default off",
                             "Observation file as Compact RINEX 3.0 (Hatanaka): .crx long names, .yyd short names; default off",
                             "prints version information and exits"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

TEST(KestrinBinary, ObservationFileThatCannotBeCreatedFailsTheRun) {
    const std::string dir = scratchDir("BinaryNoOutput");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    for (const std::string& year : everyYearText()) std::filesystem::create_directory(dir + "/log." + year + "o");
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(mentionsOutput(run.out, "log.", "o")) << run.out;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
}

TEST(KestrinBinary, LongNameFaultEndsTheRunBeforeAnyOutput) {
    const std::string dir = scratchDir("BinaryLongName");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-ln", "-sc", "ABCDE"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\nWrong site code length\n"), std::string::npos) << run.out;
    EXPECT_EQ(writtenOutput(dir, "log.", "o"), "");
}

}  // namespace
