// The driver: observation interval of pass 1, console lines and exit status of the binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"
#include "support/stdout_capture.h"

namespace {

// An epoch of 1 March 2024 at the time of day, with one tracked GPS channel (G07 on L1 C/A)
// unless `withChannel` is false.
RawEpoch epochAt(uint32_t msOfDay, bool withChannel = true) {
    // The date stays 1 March whatever `msOfDay` says, so a series that passes midnight returns to
    // a smaller time of day under the same date.
    RawEpoch epoch;
    epoch.msOfDay = msOfDay;
    epoch.year = 2024, epoch.month = 3, epoch.day = 1;
    // Without a channel the epoch carries its time and date but no observation code, which the
    // test of a log without codes relies on.
    if (withChannel) {
        RawChannel gps;
        gps.number = 7;
        gps.range = 21000000;
        gps.signal[0] = RawSignal{true, 0, 1500000, 10, 170};
        epoch.channels.push_back(gps);
    }
    return epoch;
}

// Epochs at the given times of day; their GPS code gives the observation file something to declare.
std::vector<uint8_t> epochsAt(std::initializer_list<uint32_t> times, bool withChannel = true) {
    // Times are appended in the order given, neither sorted nor checked, which lets a caller
    // repeat a time or wrap at midnight.
    LogBuilder log;
    for (uint32_t t : times) appendEpoch(log, epochAt(t, withChannel));
    return log.bytes;
}

// Converts the bytes inside this process rather than through the binary, because the interval is
// read from the `Conversion` object after the run. Each caller passes its own name for the scratch
// directory.
float intervalOf(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string dir = scratchDir(name);
    const std::string path = writeFile(dir + "/log.krf", bytes);
    auto c = std::make_unique<Conversion>();
    // `runConversion` gets its arguments as writable `char*`, so the const path is copied into a
    // string that can hand one out. The closing null is not counted in the 3.
    std::string file = path;
    char arg0[] = "KESTRIN", arg1[] = "-f";
    char* argv[] = {arg0, arg1, file.data(), nullptr};
    capturedStdout([&] { runConversion(*c, 3, argv); });
    return c->measuredInterval;
}

TEST(Driver, IntervalIsTheFirstNonZeroEpochDifference) {
    // The differences are 0 and 30000 ms; the zero one is passed over.
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({1000, 1000, 31000}), "IntervalSame"), 30.0f);
    // 0 - 86370000 is negative; adding the 86400000 ms of a day gives 30000 ms.
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({86370000, 0, 30000}), "IntervalWrap"), 30.0f);
    // The differences are 100 and 200 ms: the first one counts, not the last or the largest.
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({1000, 1100, 1300}), "IntervalTenHz"), 0.1f);
    // A single epoch has no difference to measure, and the interval is 0.
    EXPECT_FLOAT_EQ(intervalOf(epochsAt({5000}), "IntervalOne"), 0.0f);
}

// A receiver clock offset beyond F15.12 is left out of its epoch line and counted.
TEST(Driver, ClockOffsetsBeyondTheirFieldAreCounted) {
    LogBuilder log;
    for (int e = 0; e < 3; ++e) {
        RawEpoch epoch = epochAt(1000 + 1000 * uint32_t(e));
        // The epochs stand at 1, 2 and 3 s, and only the middle one gets an offset that cannot
        // fit: F15.12 leaves two places before the point, while 1e300 needs 301 digits. The others
        // print as 0.000250000000.
        epoch.clockOffset = e == 1 ? 1e300 : 2.5e-4;
        appendEpoch(log, epoch);
    }
    const std::string dir = scratchDir("ClockOffsetCounted");
    std::string path = writeFile(dir + "/log.krf", log.bytes);
    auto c = std::make_unique<Conversion>();
    char arg0[] = "KESTRIN", arg1[] = "-f", arg2[] = "-rv", arg3[] = "3.05";
    char* argv[] = {arg0, arg1, path.data(), arg2, arg3, nullptr};
    // Starts at a value the check below refuses, so a status that was never assigned cannot pass
    // for success.
    int status = -1;
    capturedStdout([&] { status = runConversion(*c, 5, argv); });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c->obs.replacedClockOffsets, 1);
    // The short name contains a year text that the test does not fix, so the file is looked up by
    // the start and end of its name.
    const std::string obs = readFile(dir + "/" + writtenOutput(dir, "log.", "o"));
    // The line break must follow the satellite count directly: an offset, or blanks in its place,
    // would make this search fail.
    EXPECT_NE(obs.find("> 2024 03 01 00 00  2.0000000  0  1\r\n"), std::string::npos) << obs;
}

TEST(KestrinBinary, EndsWithStatusAndLinesOfEachOutcome) {
    const std::string dir = scratchDir("BinaryOutcomes");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    // `outStart` must begin standard output, while `errHas` may stand anywhere in standard error.
    // An empty text matches any output and so leaves that stream unchecked.
    struct Case { std::vector<std::string> args; int status; const char* outStart; const char* errHas; };
    // Versions 3.5 and 4.1 are refused although 3.05 and 4.01 are accepted. Thread counts 0 and 65
    // lie just outside the range 1 to 64, and a bad `-j` is reported under the long name
    // `--threads`. The texts -2 and -5 are taken as values of the option before them, not as
    // options. All cases share one directory and its log.
    const Case cases[] = {
        {{"-rv", "3.5"}, 1, "", "Unsupported Rinex Version\n"},
        {{"-rv", "4.1", "-f", "log.krf"}, 1, "", "Unsupported Rinex Version\n"},
        {{"-f", "nosuch.log"}, 1, "Rinex Version: 4\nKRF File: nosuch.log\nUsage: KESTRIN",
         "File Error: nosuch.log: No such file or directory\n"},
        {{"-f", "nosuch.log", "-q"}, 1, "", "File Error: nosuch.log: No such file or directory\n"},
        {{"-p"}, 1, "", "Usage: KESTRIN"},
        {{"-p", "ten"}, 1, "", "Usage: KESTRIN"},
        {{"stray"}, 1, "", "Usage: KESTRIN"},
        {{"-f", "log.krf", "-p", "1e9"}, 1, "", "Wrong period"},
        {{"-f", "log.krf", "-j", "0"}, 1, "", "Wrong --threads 0: give a whole number of threads from 1 to 64\n"},
        {{"-f", "log.krf", "--threads", "-2"}, 1, "", "Wrong --threads -2"},
        {{"-f", "log.krf", "-j", "65"}, 1, "", "Wrong --threads 65"},
        {{"-f", "log.krf", "-j", "two"}, 1, "", "Wrong --threads two"},
        {{"-f", "log.krf", "--chunk-bytes", "0"}, 1, "", "Wrong --chunk-bytes 0"},
        {{"-f", "log.krf", "-rv", "3.05"}, 0,
         "Rinex Version: 3.05\nKRF File: log.krf\nConversion in progress\nPreparing Observation data\n"
         "Preparing Navigation data\nThe process is complete\nSummary\n", ""},
        {{"-f", "log.krf", "-p", "-5"}, 0, "Rinex Version: 4\n", ""},   // no period requested
        {{"-h"}, 0, "Usage: KESTRIN", ""},
        {{"--version"}, 0, "v0.1.2b\n", ""},
    };
    for (const Case& c : cases) {
        const BinaryRun run = runKestrin(dir, c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0];
        // `rfind` from position 0 can match only there, which makes this a prefix test. The
        // failure text uses `args[0]`, so each case needs at least one argument.
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << c.args[0] << ": " << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << c.args[0] << ": " << run.err;
    }
}

TEST(KestrinBinary, HelpCarriesDescriptionEpilogAndEveryOption) {
    const BinaryRun run = runKestrin(scratchDir("BinaryHelp"), {"-h"});
    // Each text is searched for on its own, so their order is not checked, but one that the help
    // breaks over two lines would not be found. A change to the help wording has to be made here
    // too.
    for (const char* text : {"KESTRIN v0.1.2b, MORVA GNSS, Inc", "KESTRIN -h or --help for help",
                             "3.05|4.00|4.01 - rinex version, default version - 4.00", "Exclude all GLCDMA SVs",
                             "Requested observation output interval in seconds, for example 30",
                             "ISO 3166-1 alpha-3 country code for long RINEX file name, for example CAN",
                             "Separate Navigation Files", "shows help message and exits",
                             "Every output file gzip-compressed, NAME.gz; default off",
                             "Observation file as Compact RINEX 3.0 (Hatanaka): .crx long names, .yyd short names; default off",
                             "prints version information and exits", "navigation files keep every ephemeris",
                             "(inclusive), default: the first epoch of the log", "time system (exclusive)",
                             "15M|1H|1D - one observation file per 15 minutes, hour or day of the time grid",
                             "whole number of periods from 00:00:00; default: every epoch",
                             "Threads of the observation pass, 1-64 (default: the number of cores, at most 8"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

TEST(KestrinBinary, ObservationFileThatCannotBeCreatedFailsTheRun) {
    const std::string dir = scratchDir("BinaryNoOutput");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    // A directory under the name of the output makes its creation fail, even for a user whom file
    // permissions would not stop. Every possible year text is blocked because the test does not
    // know which one the run picks.
    for (const std::string& year : everyYearText()) std::filesystem::create_directory(dir + "/log." + year + "o");
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(mentionsOutput(run.err, "Cannot create log.", "o: Is a directory\n")) << run.err;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
}

// Epochs without any observation code: a RINEX observation file could declare no type, so
// none is written; the run says so on standard error, writes the navigation files and succeeds.
TEST(KestrinBinary, LogWithoutObservationCodesWritesOnlyNavigationFiles) {
    const std::string dir = scratchDir("BinaryNoCodes");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}, false));
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-rv", "4.01"});
    EXPECT_EQ(run.status, 0);
    // The line "Preparing Observation data" would stand before the navigation one; its absence is
    // part of this check.
    EXPECT_EQ(run.out.rfind("Rinex Version: 4.01\nKRF File: log.krf\nConversion in progress\nPreparing Navigation data\n"
                            "The process is complete\nSummary\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n  Epochs: 3 read, 0 written\n"), std::string::npos) << run.out;
    // The whole of standard error is compared, so one more warning would fail the test.
    EXPECT_EQ(run.err, "No observation codes for any enabled system in log.krf: no observation file written\n");
    EXPECT_EQ(writtenOutput(dir, "log.", "o"), "");
    EXPECT_NE(writtenOutput(dir, "log.", "p_MN.rnx"), "");   // the mixed file is written even when empty
}

TEST(KestrinBinary, LongNameFaultEndsTheRunBeforeAnyOutput) {
    const std::string dir = scratchDir("BinaryLongName");
    writeFile(dir + "/log.krf", epochsAt({1000, 2000, 3000}));
    // The same epochs convert without error in the outcome table above, which leaves the
    // five-character site code as the cause of the failure.
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-ln", "-sc", "ABCDE"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Wrong site code length\n");
    EXPECT_EQ(writtenOutput(dir, "log.", "o"), "");
}

}  // namespace
