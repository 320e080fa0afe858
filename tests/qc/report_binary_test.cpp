// The quality report of the built binary on simulated logs with known properties: code noise,
// a receiver outage, the receiver's elevation mask, an excluded system, a log without
// observations, an output that cannot be created; and the page in a headless browser.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

constexpr int LOG_SECONDS = 1200;
constexpr int OUTAGE_START = 600, OUTAGE_LENGTH = 60;

// One simulated log for the whole suite: 0.5 m code noise, an outage of a minute, receiver mask 5.
class QcReportBinary : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // ctest runs each test in a process of its own, at the same time: one folder each.
        dir = scratchDir("QcReportBinary" + std::to_string(getpid()));
        const std::string command = std::string(KRFSIM_BINARY) + " -o " + dir + "/sim.krf --duration " +
                                    std::to_string(LOG_SECONDS) + " --interval 1 --mask 5 --code-noise 0.5 --outage " +
                                    std::to_string(OUTAGE_START) + " " + std::to_string(OUTAGE_LENGTH) + " --seed 7";
        ASSERT_EQ(std::system(command.c_str()), 0);
        all = runKestrin(dir, {"-f", "sim.krf", "--qc", "report.html", "--qc-text", "--qc-mask", "10"});
        const std::string clean = std::string(KRFSIM_BINARY) + " -o " + dir + "/clean.krf --duration 900 --mask 5 --seed 8";
        ASSERT_EQ(std::system(clean.c_str()), 0);
        complete = runKestrin(dir, {"-f", "clean.krf", "--qc-text", "--qc-mask", "10"});
    }
    static std::string dir;
    static BinaryRun all, complete;
};
std::string QcReportBinary::dir;
BinaryRun QcReportBinary::all, QcReportBinary::complete;


// Lines of the text report between a heading and the next empty line.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    const std::size_t at = text.find(heading);
    if (at == std::string::npos) return lines;
    std::istringstream in(text.substr(at));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty()) lines.push_back(line);
    return lines;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

}  // namespace

// The "all" rows of the completeness table: system name and per cent.
std::vector<std::pair<std::string, double>> systemCompleteness(const std::string& text) {
    std::vector<std::pair<std::string, double>> rows;
    for (const std::string& row : section(text, "Completeness above the mask")) {
        const auto w = words(row);
        if (w.size() == 5 && w[1] == "all" && w[3] != "0") rows.emplace_back(w[0], std::stod(w[4]));
    }
    return rows;
}

// The receiver tracks everything above 5 degrees: above 10 nothing is missing.
TEST_F(QcReportBinary, EverySystemIsCompleteAboveTheReportMask) {
    ASSERT_EQ(complete.status, 0) << complete.out;
    EXPECT_NE(complete.out.find("The process is complete"), std::string::npos);
    const auto rows = systemCompleteness(complete.out);
    EXPECT_EQ(rows.size(), 7u) << complete.out;
    for (const auto& [system, percent] : rows) EXPECT_EQ(percent, 100.0) << system;
}

TEST_F(QcReportBinary, MultipathRmsIsTheSimulatedCodeNoise) {
    const auto rows = section(all.out, "Code multipath");
    int signals = 0;
    for (const std::string& row : rows) {
        const auto w = words(row);
        if (w.size() != 4 || w[0] == "system") continue;
        ++signals;
        EXPECT_NEAR(std::stod(w[3]), 0.5, 0.05) << row;
    }
    EXPECT_GE(signals, 20) << all.out;
}

// The outage is a receiver gap; every satellite tracked before and after it has a new
// ambiguity, seen as a geometry-free jump.
TEST_F(QcReportBinary, AnOutageIsAGapAndASlipOnEverySatelliteAfterIt) {
    EXPECT_NE(all.out.find("Receiver gaps (missing epochs): 1\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find(std::to_string(OUTAGE_LENGTH) + ".000 s missing"), std::string::npos);
    // The minute is missing for every system: about 1140 of 1200 epochs (satellites rise and set).
    const auto rows = systemCompleteness(all.out);
    EXPECT_EQ(rows.size(), 7u);
    for (const auto& [system, percent] : rows) EXPECT_NEAR(percent, 95.0, 1.0) << system;
    const int epochs = LOG_SECONDS - OUTAGE_LENGTH;
    int throughout = 0;
    for (const std::string& row : section(all.out, "Cycle slips and tracking per satellite")) {
        const auto w = words(row);
        // Dual-frequency satellites seen in every epoch (single-frequency SBAS has no combination).
        if (w.size() != 9 || w[0] == "sat" || std::stoi(w[1]) != epochs || w[8] == "0.000") continue;
        ++throughout;
        EXPECT_GE(std::stoi(w[5]), 1) << row;    // GF
    }
    EXPECT_GE(throughout, 40);
}

TEST_F(QcReportBinary, ThePageHasTheFiguresOfEverySystemAndNothingFromOutside) {
    const std::string page = readFile(dir + "/report.html");
    for (const char letter : std::string("GREJCIS"))
        for (const char* figure : {"sky-", "timeline-", "snr-", "mp-", "card-"})
            EXPECT_NE(page.find(std::string("id=\"") + figure + letter + "\""), std::string::npos) << figure << letter;
    EXPECT_EQ(page.find("<script"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "src=\"//", "href=\"//", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
}

TEST_F(QcReportBinary, AnExcludedSystemIsAbsent) {
    const BinaryRun run = runKestrin(dir, {"-f", "sim.krf", "-E", "--qc", "no_galileo.html", "--qc-text"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Galileo"), std::string::npos);
    for (std::size_t at = run.out.find("\nE"); at != std::string::npos; at = run.out.find("\nE", at + 1))
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(run.out[at + 2]))) << run.out.substr(at, 20);
    const std::string page = readFile(dir + "/no_galileo.html");
    EXPECT_EQ(page.find("Galileo"), std::string::npos);
    EXPECT_EQ(page.find("-E\""), std::string::npos);
    EXPECT_NE(page.find("id=\"sky-G\""), std::string::npos);
}

TEST(QcReportBinaryOutcomes, ALogWithoutObservationsGivesAReportThatSaysSo) {
    const std::string dir = scratchDir("QcNoObservations");
    LogBuilder log;
    for (uint32_t t : {1000u, 2000u, 3000u}) log.epochTime(t).date(2025, 6, 1).endOfEpoch();
    writeFile(dir + "/empty.krf", log.bytes);
    const BinaryRun run = runKestrin(dir, {"-f", "empty.krf", "--qc", "empty.html", "--qc-text"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("No observations"), std::string::npos) << run.out;
    EXPECT_NE(readFile(dir + "/empty.html").find("No observations"), std::string::npos);
    EXPECT_NE(run.out.find("The process is complete"), std::string::npos);
}

TEST(QcReportBinaryOutcomes, AReportThatCannotBeCreatedEndsTheRunWithStatusOne) {
    const std::string dir = scratchDir("QcCannotCreate");
    LogBuilder log;
    RawEpoch epoch;   // one epoch with a tracked GPS channel, so an observation file is written
    epoch.msOfDay = 1000;
    epoch.year = 2025, epoch.month = 6, epoch.day = 1;
    RawChannel gps;
    gps.number = 7;
    gps.range = 21000000;
    gps.signal[0] = RawSignal{true, 0, 1500000, 10, 170};
    epoch.channels.push_back(gps);
    appendEpoch(log, epoch);
    writeFile(dir + "/one.krf", log.bytes);
    const BinaryRun run = runKestrin(dir, {"-f", "one.krf", "--qc", "missing/report.html"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Cannot create missing/report.html: No such file or directory\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos);
    // A full disk under the observation file (written through the report's tee) or the page.
    std::filesystem::create_symlink("/dev/full", dir + "/full.html");
    const BinaryRun page = runKestrin(dir, {"-f", "one.krf", "--qc", "full.html"});
    EXPECT_EQ(page.status, 1);
    EXPECT_NE(page.out.find("Cannot write full.html: No space left on device\n"), std::string::npos) << page.out;
    const std::string obsName = writtenOutput(dir, "one.", "o");   // left by the run before
    ASSERT_FALSE(obsName.empty());
    std::filesystem::remove(dir + "/" + obsName);
    std::filesystem::create_symlink("/dev/full", dir + "/" + obsName);
    const BinaryRun obs = runKestrin(dir, {"-f", "one.krf", "--qc", "report.html"});
    EXPECT_EQ(obs.status, 1);
    EXPECT_NE(obs.out.find("Cannot write " + obsName + ": No space left on device\n"), std::string::npos) << obs.out;
    const BinaryRun mask = runKestrin(dir, {"-f", "one.krf", "--qc-mask", "95"});
    EXPECT_EQ(mask.status, 1);
    EXPECT_NE(mask.out.find("Wrong quality report mask: give an elevation from 0 to 90 degrees\n"), std::string::npos);
    const BinaryRun help = runKestrin(dir, {"-h"});
    for (const char* option : {"--qc ", "--qc-text", "--qc-mask", "(default 10)"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
