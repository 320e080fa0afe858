// The built converter's navigation files: which files a run writes, a navigation file that
// cannot be created or written, and a RINEX reader's acceptance of the RINEX 3.05 GPS
// navigation file with its observation file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

// A Galileo I/NAV ephemeris message "EN" (length 149): the common part with Galileo week 1276
// (GPS week 2300 without a receiver date), then group delays, NeQuick coefficients and flags.
std::vector<uint8_t> galileoEphemerisBody(uint8_t prn, int32_t toe, float ai0) {
    return Body()
        .u8(prn).u32(uint32_t(toe) - 200).u8(0).i16(0).i32(toe).u8(107).u8(0).i16(1276)
        .f4(0.0f).f4(0.0f).f4(1.0e-12f).f4(-2.0e-4f)
        .i32(toe).i16(33)
        .f8(5440.6).f8(0.0003).f8(0.1).f8(0.2).f8(0.31).f8(-0.4)
        .f4(1.0e-9f).f4(-1.8e-9f).f4(2.0e-11f)
        .f4(180.0f).f4(20.0f).f4(1.0e-6f).f4(2.0e-6f).f4(3.0e-8f).f4(-4.0e-8f)
        .f4(-1.0e-9f).f4(-1.5e-9f).f4(ai0).f4(0.25f).f4(0.0078125f).u8(0x03).u8(0x05).i32(0);
}

// A UTC-parameter body ("UO" "QU" "CU" "IU"): a0, a1, tot, week, leap seconds and event.
Body utcBody() { return Body().f8(1e-9).f4(2e-15f).u32(61440).u16(252).u8(18).u8(7).u16(2100).u8(18); }

// One parameter message of every system but GPS: the systems have no ephemeris, yet files.
void appendParameters(LogBuilder& log) {
    log.message("QU", utcBody()).message("CU", utcBody()).message("IU", utcBody());
    log.message("EU", utcBody().f4(1e-9f).f4(0.0f).u32(61440).u16(252));
    log.message("WU", utcBody().u8(2).u32(61440).u16(252).u8(0));
    log.message("NU", Body().f8(-2.5e-9).f4(1.5e-8f));
}

// Two epochs 30 s apart on 2024-02-04 from 02:00:00 with G05 and G12 tracked on L1 C/A, and
// the ephemerides of both satellites; with `parameters` a parameter set of every other system.
std::vector<uint8_t> gpsLog(bool parameters = false) {
    LogBuilder log;
    for (int e = 0; e < 2; ++e) {
        RawEpoch epoch;
        epoch.msOfDay = 7200000 + 30000 * uint32_t(e);
        epoch.year = 2024, epoch.month = 2, epoch.day = 4;
        for (const uint8_t prn : {uint8_t(5), uint8_t(12)}) {
            RawChannel channel;
            channel.system = 1;
            channel.number = prn;
            channel.range = 1000000 * prn + 2000 * e;
            channel.doppler = 1000000;
            channel.signal[0] = RawSignal{true, 0, 1500000 + 3000 * e, 10, 170};
            epoch.channels.push_back(channel);
        }
        appendEpoch(log, epoch);
        if (e == 0) log.message("GE", gpsEphemerisBody(5)).message("GE", gpsEphemerisBody(12));
        if (e == 0 && parameters) appendParameters(log);
    }
    return log.bytes;
}

// The year of the short names: that of the log's first epoch (2024), whatever the run's.
std::string yearText() { return "24"; }

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// One file per system with an ephemeris or a parameter set, QZSS (Q) and SBAS (H) included; a
// system without either, or excluded, has none.
TEST(NavBinary, Rinex3WritesAFilePerSystemWithDataAndExcludedSystemsNone) {
    struct Case { bool parameters; std::vector<std::string> options; std::vector<std::string> navLetters; };
    const Case cases[] = {
        {true, {}, {"C", "G", "H", "I", "L", "N", "Q"}},
        {false, {}, {"N"}},                   // GPS only: no header-only files of the others
        {true, {"-E"}, {"C", "G", "H", "I", "N", "Q"}},
        {true, {"-J"}, {"C", "G", "H", "I", "L", "N"}},
        {true, {"-S"}, {"C", "G", "I", "L", "N", "Q"}},
        {true, {"-G", "-R", "-J", "-S"}, {"C", "I", "L"}},
    };
    for (const Case& c : cases) {
        const std::string dir = scratchDir("Rinex3WritesAFilePerSystemWithData");
        writeFile(dir + "/site0010.log", gpsLog(c.parameters));
        std::vector<std::string> args = {"-f", "site0010.log", "-rv", "3.05"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BinaryRun run = runKestrin(dir, args);
        EXPECT_EQ(run.status, 0) << run.out;
        // without GPS the GPS log has no observation code to declare: no observation file
        std::vector<std::string> expected;
        if (c.options.empty() || c.options[0] != "-G") expected.push_back("site0010." + yearText() + "o");
        for (const std::string& letter : c.navLetters) expected.push_back("site0010." + yearText() + letter);
        expected.push_back("site0010.log");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(filesIn(dir), expected) << c.options.size() << " options, parameters " << c.parameters;
    }
}

TEST(NavBinary, Rinex4MixedOrSeparateFiles) {
    const std::string dir = scratchDir("Rinex4MixedOrSeparateFiles");
    writeFile(dir + "/site0010.log", gpsLog());
    const std::string base = "site0010." + yearText() + "p";
    BinaryRun run = runKestrin(dir, {"-f", "site0010.log", "-rv", "4.01"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"site0010." + yearText() + "o", base + "_MN.rnx", "site0010.log"}));
    const std::string dir2 = scratchDir("Rinex4MixedOrSeparateFiles2");
    writeFile(dir2 + "/site0010.log", gpsLog(true));
    run = runKestrin(dir2, {"-f", "site0010.log", "-rv", "4.01", "-SN", "-R"});
    EXPECT_EQ(run.status, 0) << run.out;
    std::vector<std::string> expected = {base + "_CN.rnx", base + "_EN.rnx", base + "_GN.rnx", base + "_IN.rnx",
                                         base + "_JN.rnx", base + "_SN.rnx", "site0010." + yearText() + "o",
                                         "site0010.log"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir2), expected);
    // Both GPS records are in the GPS file, ordered by toe and then PRN.
    const std::string gps = readFile(dir2 + "/" + base + "_GN.rnx");
    const size_t g05 = gps.find("> EPH G05 LNAV\r\nG05 2024 02 04 02 00 00");
    const size_t g12 = gps.find("> EPH G12 LNAV\r\nG12 2024 02 04 02 00 00");
    EXPECT_NE(g05, std::string::npos);
    EXPECT_NE(g12, std::string::npos);
    EXPECT_LT(g05, g12);
    // A GPS-only log: the GPS file alone.
    const std::string dir3 = scratchDir("Rinex4MixedOrSeparateFiles3");
    writeFile(dir3 + "/site0010.log", gpsLog());
    run = runKestrin(dir3, {"-f", "site0010.log", "-rv", "4.01", "-SN"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(filesIn(dir3), (std::vector<std::string>{"site0010." + yearText() + "o", base + "_GN.rnx", "site0010.log"}));
}

TEST(NavBinary, LongNamesForEveryVersion) {
    const std::string dir = scratchDir("LongNamesForEveryVersion");
    writeFile(dir + "/site0010.log", gpsLog(true));
    ASSERT_EQ(runKestrin(dir, {"-f", "site0010.log", "-rv", "4.01", "-ln", "-SN", "-R", "-E", "-C", "-I", "-J"}).status, 0);
    // First epoch 2024-02-04 (day 35) 02:00, two epochs at 30 s: a span of one minute.
    EXPECT_EQ(filesIn(dir), (std::vector<std::string>{"MRVA00USA_R_20240350200_01M_30S_MO.rnx",
                                                      "MRVA00USA_R_20240350200_01M_GN.rnx",
                                                      "MRVA00USA_R_20240350200_01M_SN.rnx", "site0010.log"}));
    const std::string dir3 = scratchDir("LongNamesForEveryVersion3");
    writeFile(dir3 + "/site0010.log", gpsLog());
    ASSERT_EQ(runKestrin(dir3, {"-f", "site0010.log", "-rv", "3.05", "-ln", "-R", "-E", "-C", "-I"}).status, 0);
    EXPECT_EQ(filesIn(dir3), (std::vector<std::string>{"MRVA00USA_R_20240350200_01M_30S_MO.rnx",
                                                       "MRVA00USA_R_20240350200_01M_GN.rnx", "site0010.log"}));
}

TEST(NavBinary, GalileoIonosphereComesFromTheFirstRecordInOutputOrder) {
    LogBuilder log;
    log.date(2024, 2, 4).epochTime(7200000);
    log.message("EN", galileoEphemerisBody(11, 36000, 80.0f));
    log.message("EN", galileoEphemerisBody(4, 7200, 62.25f));   // arrives later, written first
    log.endOfEpoch();
    const std::string dir = scratchDir("GalileoIonosphereComesFromTheFirstRecord");
    writeFile(dir + "/site0010.log", log.bytes);
    ASSERT_EQ(runKestrin(dir, {"-f", "site0010.log", "-rv", "3.05"}).status, 0);
    const std::string rinex3 = readFile(dir + "/site0010." + yearText() + "L");
    EXPECT_NE(rinex3.find("GAL    6.2250e+01  2.5000e-01  7.8125e-03  0.0000e+00       IONOSPHERIC CORR\r\n"),
              std::string::npos) << rinex3;
    EXPECT_LT(rinex3.find("E04 2024 02 04 02 00 00"), rinex3.find("E11 2024 02 04 10 00 00"));
    ASSERT_EQ(runKestrin(dir, {"-f", "site0010.log", "-rv", "4.01", "-SN"}).status, 0);
    const std::string rinex4 = readFile(dir + "/site0010." + yearText() + "p_EN.rnx");
    EXPECT_NE(rinex4.find("> ION E   IFNV\r\n"
                          "    2024 02 04 02 00 00 6.225000000000e+01 2.500000000000e-01 7.812500000000e-03\r\n"
                          "     3.000000000000e+00\r\n"),
              std::string::npos) << rinex4;
}

TEST(NavBinary, NavigationFileThatCannotBeCreatedEndsTheRunWithStatus1) {
    const std::string dir = scratchDir("NavigationFileThatCannotBeCreated");
    writeFile(dir + "/site0010.log", gpsLog(true));
    const std::string blocked = "site0010." + yearText() + "L";
    ASSERT_EQ(mkdir((dir + "/" + blocked).c_str(), 0755), 0);   // a folder where the Galileo file goes
    const BinaryRun run = runKestrin(dir, {"-f", "site0010.log", "-rv", "3.05"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot create " + blocked), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
    const std::string dir4 = scratchDir("NavigationFileThatCannotBeCreated4");
    writeFile(dir4 + "/site0010.log", gpsLog());
    const std::string mixed = "site0010." + yearText() + "p_MN.rnx";
    ASSERT_EQ(mkdir((dir4 + "/" + mixed).c_str(), 0755), 0);
    const BinaryRun run4 = runKestrin(dir4, {"-f", "site0010.log"});
    EXPECT_EQ(run4.status, 1);
    EXPECT_NE(run4.out.find("Cannot create " + mixed), std::string::npos) << run4.out;
}

TEST(NavBinary, NavigationFileThatCannotBeWrittenEndsTheRunWithStatus1) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const std::string dir = scratchDir("NavigationFileThatCannotBeWritten");
    writeFile(dir + "/site0010.log", gpsLog());
    const std::string full = "site0010." + yearText() + "N";
    ASSERT_EQ(symlink("/dev/full", (dir + "/" + full).c_str()), 0);   // every write fails: disk full
    const BinaryRun run = runKestrin(dir, {"-f", "site0010.log", "-rv", "3.05"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot write " + full + ": No space left on device"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
}

namespace {

// The time tags and numbers of the records after "END OF HEADER", read by fixed columns
// (19-column fields from column 24 of an epoch line and column 5 of an orbit line), with
// FORTRAN "D" exponents accepted.
struct RecordContent {
    std::vector<std::string> timeTags;
    std::vector<double> numbers;
};

RecordContent recordContent(const std::string& text) {
    RecordContent content;
    const size_t end = text.find("END OF HEADER");
    size_t pos = text.find('\n', end == std::string::npos ? text.size() : end);
    while (pos != std::string::npos && pos + 1 < text.size()) {
        const size_t next = text.find('\n', pos + 1);
        std::string line = text.substr(pos + 1, (next == std::string::npos ? text.size() : next) - pos - 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        pos = next;
        if (line.empty()) continue;
        size_t column = 4;
        if (line[0] != ' ') {
            content.timeTags.push_back(line.substr(0, 23));
            column = 23;
        }
        for (; column < line.size(); column += 19) {
            std::string field = line.substr(column, 19);
            for (char& ch : field) if (ch == 'D') ch = 'e';
            content.numbers.push_back(std::strtod(field.c_str(), nullptr));
        }
    }
    return content;
}

}  // namespace

TEST(NavBinary, RtklibReadsTheRinex3GpsNavigationFile) {
    if (access("/usr/bin/convbin", X_OK) != 0) GTEST_SKIP() << "RTKLIB convbin is not installed";
    const std::string dir = scratchDir("RtklibReadsTheRinex3GpsNavigationFile");
    writeFile(dir + "/site0010.log", gpsLog());
    ASSERT_EQ(runKestrin(dir, {"-f", "site0010.log", "-rv", "3.05"}).status, 0);
    const std::string navName = "site0010." + yearText() + "N";
    // RTKLIB reads both files and writes them again: every record it understood reappears.
    const std::string convert = "cd '" + dir + "' && /usr/bin/convbin -r rinex -v 3.05 ";
    ASSERT_EQ(std::system((convert + "-n rtklib.nav " + navName + " >convbin_nav.txt 2>&1").c_str()), 0);
    ASSERT_EQ(std::system((convert + "-o rtklib.obs site0010." + yearText() + "o >convbin_obs.txt 2>&1").c_str()), 0);
    const RecordContent ours = recordContent(readFile(dir + "/" + navName));
    const RecordContent theirs = recordContent(readFile(dir + "/rtklib.nav"));
    ASSERT_EQ(ours.timeTags, (std::vector<std::string>{"G05 2024 02 04 02 00 00", "G12 2024 02 04 02 00 00"}));
    EXPECT_EQ(theirs.timeTags, ours.timeTags);
    ASSERT_EQ(theirs.numbers.size(), ours.numbers.size());
    for (size_t i = 0; i < ours.numbers.size(); ++i)   // RTKLIB writes 12 significant digits
        EXPECT_NEAR(theirs.numbers[i], ours.numbers[i], std::fabs(ours.numbers[i]) * 1e-11) << "field " << i;
    const std::string observations = readFile(dir + "/rtklib.obs");
    for (const char* epoch : {"> 2024 02 04 02 00 00.0000000  0  2", "> 2024 02 04 02 00 30.0000000  0  2"})
        EXPECT_NE(observations.find(epoch), std::string::npos) << observations;
    EXPECT_NE(observations.find("\nG05 "), std::string::npos) << observations;
    EXPECT_NE(observations.find("\nG12 "), std::string::npos) << observations;
}
