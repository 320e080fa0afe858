// Whole observation files from the built converter: a small multi-system log converted to
// RINEX 3.05 and 4.01, compared byte for byte with reviewed files in tests/golden/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/rinex_files.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

// Builds a binary log in memory, runs the converter on it in a scratch folder and compares the
// observation file it leaves with a stored reference. Log bytes go through convertInto, which
// writes them to disk, runs the program and picks up the result; convert then masks the run date,
// the part that changes from run to run, before expectGolden compares. The RTKLIB test calls
// convertInto directly, since it searches for epochs and values and not for the date.
RawSignal sig(int16_t range, int32_t phase, int16_t doppler, uint8_t strength) {
    return RawSignal{true, range, phase, doppler, strength};
}

RawChannel channel(uint8_t system, uint8_t number, int32_t range, int32_t doppler,
                   std::initializer_list<std::pair<int, RawSignal>> signals, uint8_t glonassSlot = 0) {
    RawChannel c;
    c.system = system;
    c.number = number;
    c.range = range;
    c.doppler = doppler;
    c.glonassSlot = glonassSlot;
    // The first member of the pair is the index into the signal array; indexes not listed keep the
    // defaults of RawChannel.
    for (const auto& [g, s] : signals) c.signal[g] = s;
    return c;
}

// GPS, GLONASS FDMA with CDMA, Galileo, QZSS, BeiDou on both sides of PRN 6-58, NavIC and
// SBAS with PRN 123; three epochs 30 s apart; site, receiver, antenna, position and clock.
std::vector<uint8_t> multiSystemLog() {
    LogBuilder log;
    log.message("JP", Body().zeros(5).text("KRF  MRVA0 extra"));
    log.message("PM", Body().text("rcv/id=\"KS-0001\"rcv/igs=\"KESTREL K1\"rcv/ver/main=\"2.4.1\"").zeros(3));
    log.message("==", Body().zeros(4).u8(0).text("_ANT=KSTANT25 NONE"));
    log.message("PV", Body().f8(-2148177.5125).f8(-3862331.0871).f8(4572104.3333).zeros(8));
    for (int e = 0; e < 3; ++e) {
        // d is 0, 2000 and 4000. It is added to the range of each channel, but to just one phase,
        // the first signal of GPS 12.
        const int32_t d = 2000 * e;   // the ranges and phases move from epoch to epoch
        RawEpoch epoch;
        // 43200000 ms is 12:00:00, so the epochs fall at 12:00:00, 12:00:30 and 12:01:00, the
        // times the RTKLIB test looks for.
        epoch.msOfDay = 43200000 + 30000 * uint32_t(e);
        epoch.year = 2024, epoch.month = 2, epoch.day = 29;
        epoch.clockOffset = -0.000123456789 * (e + 1);
        // These 13 channels give 12 satellites per epoch: system 2 with slot 17 and system 9 with
        // number 17 both end up in the R17 line. In the output, numbers also change form: 195
        // becomes J03, 123 becomes S23, and the channel with number 1 and slot 2 becomes R02.
        epoch.channels = {
            channel(1, 12, -1600000 + d, -12345000, {{0, sig(0, 1000000 + d, 100, 180)}, {1, sig(500, 2000000, 50, 160)},
                                                   {2, sig(-300, 3000000, 30, 150)}}),
            channel(1, 5, 2500000 + d, 7654321, {{0, sig(0, -4000000, -20, 170)}}),
            channel(2, 0xF9, 1200000 + d, 30000000, {{0, sig(0, 500000, 10, 176)}, {1, sig(250, 600000, 12, 150)},
                                                    {2, sig(-250, 700000, 14, 140)}}, 17),
            channel(2, 1, -900000 + d, -20000000, {{0, sig(0, 900000, -7, 168)}}, 2),
            channel(9, 17, 1200100 + d, 30000100, {{0, sig(0, 510000, 8, 172)}, {3, sig(120, 520000, 9, 144)},
                                                  {4, sig(-120, 530000, 11, 136)}}),
            channel(4, 11, -800000 + d, 15000000, {{0, sig(0, 1100000, 21, 184)}, {4, sig(40, 1200000, 22, 176)}}),
            channel(5, 195, 300000 + d, -5000000, {{0, sig(0, 1300000, 5, 164)}, {5, sig(-60, 1400000, 6, 160)}}),
            channel(6, 3, 700000 + d, 1000, {{0, sig(0, 1500000, 1, 160)}, {2, sig(80, 1600000, 2, 150)},
                                             {3, sig(90, 1700000, 3, 140)}}),
            channel(6, 9, 710000 + d, 2000, {{0, sig(0, 1800000, 4, 150)}, {2, sig(85, 1900000, 5, 148)}}),
            channel(6, 20, -720000 + d, 3000, {{0, sig(0, 2000000, 6, 180)}, {1, sig(70, 2100000, 7, 170)},
                                               {2, sig(75, 2200000, 8, 168)}, {3, sig(95, 2300000, 9, 166)}}),
            channel(7, 4, 600000 + d, -4000, {{0, sig(0, 2400000, 10, 150)}, {4, sig(33, 2500000, 11, 146)},
                                              {5, sig(-33, 2550000, 12, 144)}}),
            channel(3, 123, 100000 + d, 500, {{0, sig(0, 2600000, 12, 160)}, {4, sig(20, 2700000, 13, 150)}}),
            channel(3, 131, 110000 + d, 600, {{0, sig(0, 2800000, 14, 158)}, {4, sig(25, 2900000, 15, 148)}}),
        };
        appendEpoch(log, epoch);
    }
    return log.bytes;
}

// The observation file that a run left in dir (the only "*.??o" file).
std::string observationFile(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Matches names such as "x.24o". The size test comes first because size() - 4 would wrap
        // around for a shorter name. The log itself, station.krf, does not match.
        if (name.size() > 4 && name[name.size() - 4] == '.' && name.back() == 'o') return readFile(entry.path().string());
    }
    return {};
}

// The run date of "PGM / RUN BY / DATE" (columns 41-55) replaced by a fixed mask, once its
// form is checked: yyyymmdd hhmmss.
std::string maskRunDate(std::string text) {
    const size_t label = text.find("PGM / RUN BY / DATE");
    // The label starts in column 61, so label - 60 is the start of its line and 40 more is column
    // 41. With a label at offset 142 the date starts at 122. A label before offset 60 would make
    // the unsigned subtraction wrap.
    if (label == std::string::npos || label < 60) return text;
    const size_t start = label - 60 + 40;
    const std::string date = text.substr(start, 15);
    for (size_t i = 0; i < date.size(); ++i)
        if (i == 8 ? date[i] != ' ' : (date[i] < '0' || date[i] > '9')) return text;   // left unmasked: fails
    text.replace(start, 15, "YYYYMMDD HHMMSS");
    return text;
}

void expectGolden(const std::string& name, const std::string& actual) {
    const std::string path = std::string(KESTRIN_TEST_SOURCE_DIR) + "/golden/" + name;
    // Setting the variable rewrites the reference and still fails the test, so an update run
    // cannot pass for a comparison.
    if (std::getenv("KESTRIN_UPDATE_GOLDEN")) {
        writeFile(path, std::vector<uint8_t>(actual.begin(), actual.end()));
        FAIL() << "wrote " << path << ": review it before it becomes the reference";
    }
    const std::string expected = readFile(path);
    // Without this, an empty reference and an empty result would compare as equal.
    ASSERT_FALSE(expected.empty()) << path;
    EXPECT_EQ(compareLines(expected, actual), "") << name;
}

std::string convertInto(const std::string& dir, const std::vector<uint8_t>& log, std::vector<std::string> options) {
    writeFile(dir + "/station.krf", log);
    options.insert(options.begin(), {"-f", "station.krf"});
    const BinaryRun run = runKestrin(dir, options);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and does not compile
    // in a function that returns a string.
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(rinexFaultsInFolder(dir), "");   // every file of the run passes the strict RINEX check
    return observationFile(dir);
}

std::string convert(const std::string& test, const std::vector<uint8_t>& log, std::vector<std::string> options) {
    return maskRunDate(convertInto(scratchDir(test), log, options));
}

}  // namespace

TEST(GoldenObservationFile, MultiSystemRinex305) {
    expectGolden("multi_system_305.obs", convert("golden305", multiSystemLog(), {"-rv", "3.05"}));
}

TEST(GoldenObservationFile, MultiSystemRinex401) {
    expectGolden("multi_system_401.obs", convert("golden401", multiSystemLog(), {"-rv", "4.01"}));
}

// RTKLIB's converter reads the file as RINEX and writes it again: every epoch and satellite
// and the values must survive the round through a real reader.
TEST(GoldenObservationFile, RtklibReadsTheFile) {
    ASSERT_TRUE(fs::exists("/usr/bin/convbin")) << "RTKLIB missing: run scripts/setup.sh";
    const std::string dir = scratchDir("rtklib");
    const std::string obs = convertInto(dir, multiSystemLog(), {"-rv", "3.05"});
    writeFile(dir + "/in.obs", std::vector<uint8_t>(obs.begin(), obs.end()));
    // -od and -os keep Doppler and signal strength in the output. The messages go to convbin.txt,
    // which the checks below read for the epoch count O=3.
    const std::string command = "cd '" + dir + "' && /usr/bin/convbin -r rinex -v 3.04 -od -os -o out.obs in.obs > convbin.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readFile(dir + "/convbin.txt");
    EXPECT_NE(readFile(dir + "/convbin.txt").find("O=3"), std::string::npos) << readFile(dir + "/convbin.txt");
    const std::string out = readFile(dir + "/out.obs");
    for (const char* epoch : {"> 2024 02 29 12 00 00.0000000  0 12", "> 2024 02 29 12 00 30.0000000  0 12",
                              "> 2024 02 29 12 01 00.0000000  0 12"})
        EXPECT_NE(out.find(epoch), std::string::npos) << epoch;
    // The newline before the name ties the match to the start of a line, so a satellite named
    // inside a header line does not count. One match in the file is enough here; the 12 in the
    // epoch lines above covers the number per epoch.
    for (const char* satellite : {"G05", "G12", "R02", "R17", "E11", "J03", "C03", "C09", "C20", "I04", "S23", "S31"})
        EXPECT_NE(out.find(std::string("\n") + satellite + " "), std::string::npos) << satellite;
    // Pseudorange and phase are matched as neighbouring 14-column fields with both indicator
    // columns between them blank.
    EXPECT_NE(out.find("G12  22479637.671   118132726.116"), std::string::npos);
    EXPECT_NE(out.find("C20  31473891.079   163895650.310"), std::string::npos);
}
