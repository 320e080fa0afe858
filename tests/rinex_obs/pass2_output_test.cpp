// The observation file through the whole pass-2 driver: when the header comes, which epochs
// are written, how epochs are closed and dated.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

struct Day {
    int year, month, day;
};

// One GPS satellite tracked on L1 in every epoch, at the given times of day.
std::vector<uint8_t> gpsLog(const std::vector<uint32_t>& times, bool endMessages = true, Day first = {2024, 2, 28}) {
    LogBuilder log;
    Day date = first;
    uint32_t previous = 0;
    for (size_t i = 0; i < times.size(); ++i) {
        if (i > 0 && times[i] < previous) date.day += 1;   // the receiver dates the new day
        previous = times[i];
        RawEpoch e;
        e.msOfDay = times[i];
        e.year = date.year, e.month = date.month, e.day = date.day;
        e.endMessage = endMessages;
        RawChannel ch;
        ch.system = 1;
        ch.number = 7;
        ch.range = -1000000 + int32_t(i);
        ch.signal[0] = RawSignal{true, 0, 1000, 10, 160};
        e.channels = {ch};
        appendEpoch(log, e);
    }
    return log.bytes;
}

std::string run(const std::string& test, const std::vector<uint8_t>& log, std::vector<std::string> options = {}) {
    const std::string dir = scratchDir(test);
    writeFile(dir + "/day.krf", log);
    options.insert(options.begin(), {"-f", "day.krf", "-rv", "3.05"});
    const BinaryRun r = runKestrin(dir, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name[name.size() - 4] == '.' && name.back() == 'o') return readFile(entry.path().string());
    }
    ADD_FAILURE() << "no observation file";
    return {};
}

// The epoch lines of a file, without their line ends, up to the satellite count.
std::vector<std::string> epochLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t pos = text.find("\n>"); pos != std::string::npos; pos = text.find("\n>", pos + 1))
        lines.push_back(text.substr(pos + 1, 35));
    if (text.rfind(">", 0) == 0) lines.insert(lines.begin(), text.substr(0, 35));
    return lines;
}

std::string headerRecord(const std::string& text, const std::string& label) {
    const size_t at = text.find(label + "\r\n");
    if (at == std::string::npos || at < 60) return "";
    return text.substr(at - 60, 60);
}

int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

std::vector<uint32_t> everyThirtySeconds(uint32_t start, int count) {
    std::vector<uint32_t> t;
    for (int i = 0; i < count; ++i) t.push_back(start + 30000 * uint32_t(i));
    return t;
}

}  // namespace

TEST(Pass2Output, DecimationByRequestedPeriod) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> seconds;   // minute and second of the epochs written
        std::string interval;
    };
    const Case cases[] = {
        {"every epoch", {}, {"00  0", "00 30", "01  0", "01 30", "02  0", "02 30", "03  0"}, "    30.000"},
        {"period 60", {"--period", "60"}, {"00  0", "01  0", "02  0", "03  0"}, "    60.000"},
        {"period 45", {"--period", "45"}, {"00  0", "01 30", "03  0"}, "    45.000"},
    };
    for (const Case& c : cases) {
        const std::string text = run("decimation", gpsLog(everyThirtySeconds(36000000, 7)), c.options);
        const std::vector<std::string> lines = epochLines(text);
        ASSERT_EQ(lines.size(), c.seconds.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], "> 2024 02 28 10 " + c.seconds[i] + ".0000000  0  1") << c.name;
        EXPECT_EQ(headerRecord(text, "INTERVAL"), c.interval + std::string(50, ' ')) << c.name;
        EXPECT_EQ(headerRecord(text, "TIME OF LAST OBS").substr(0, 43), "  2024     2    28    10     3    0.0000000")
            << c.name;
    }
}

TEST(Pass2Output, EpochsClosedOnlyByTheNextEpochTime) {
    const std::vector<uint32_t> times = everyThirtySeconds(36000000, 3);
    const std::string closedByEnd = run("closedByTD", gpsLog(times, true));
    const std::string closedByTime = run("closedByTime", gpsLog(times, false));
    ASSERT_EQ(epochLines(closedByTime).size(), 3u);
    // The files differ at most in the run date of "PGM / RUN BY / DATE".
    ASSERT_EQ(closedByEnd.size(), closedByTime.size());
    const size_t date = closedByEnd.find("PGM / RUN BY / DATE") - 20;
    EXPECT_EQ(closedByEnd.substr(0, date), closedByTime.substr(0, date));
    EXPECT_EQ(closedByEnd.substr(date + 15), closedByTime.substr(date + 15));
}

TEST(Pass2Output, SingleEpochLogGetsHeaderAndRecord) {
    for (bool endMessage : {true, false}) {
        const std::string text = run("single", gpsLog({36000000}, endMessage));
        EXPECT_EQ(occurrences(text, "END OF HEADER\r\n"), 1) << endMessage;
        EXPECT_EQ(epochLines(text), std::vector<std::string>{"> 2024 02 28 10 00  0.0000000  0  1"}) << endMessage;
        EXPECT_EQ(occurrences(text, "\r\nG07 "), 1) << endMessage;
        EXPECT_EQ(text.find("INTERVAL"), std::string::npos) << "no interval known";
        EXPECT_EQ(headerRecord(text, "TIME OF FIRST OBS").substr(0, 43), "  2024     2    28    10     0    0.0000000");
    }
}

TEST(Pass2Output, EpochsAtMidnight) {
    // The second epoch at exactly 00:00:00.000 triggers the header once, like any other.
    const std::string acrossMidnight = run("midnight", gpsLog({86370000, 0, 30000}));
    EXPECT_EQ(occurrences(acrossMidnight, "END OF HEADER\r\n"), 1);
    EXPECT_EQ(epochLines(acrossMidnight),
              (std::vector<std::string>{"> 2024 02 28 23 59 30.0000000  0  1", "> 2024 02 29 00 00  0.0000000  0  1",
                                        "> 2024 02 29 00 00 30.0000000  0  1"}));
    EXPECT_EQ(headerRecord(acrossMidnight, "INTERVAL").substr(0, 10), "    30.000");
    // A log starting at midnight.
    const std::string fromMidnight = run("fromMidnight", gpsLog({0, 30000}, true, {2023, 12, 31}));
    EXPECT_EQ(occurrences(fromMidnight, "END OF HEADER\r\n"), 1);
    EXPECT_EQ(epochLines(fromMidnight), (std::vector<std::string>{"> 2023 12 31 00 00  0.0000000  0  1",
                                                                  "> 2023 12 31 00 00 30.0000000  0  1"}));
}

TEST(Pass2Output, SubSecondEpochsAgreeWithTimeOfFirstObs) {
    const std::string text = run("subsecond", gpsLog({43200300, 43200400, 43200500}));
    EXPECT_EQ(epochLines(text),
              (std::vector<std::string>{"> 2024 02 28 12 00  0.3000000  0  1", "> 2024 02 28 12 00  0.4000000  0  1",
                                        "> 2024 02 28 12 00  0.5000000  0  1"}));
    EXPECT_EQ(headerRecord(text, "TIME OF FIRST OBS").substr(0, 43), "  2024     2    28    12     0    0.3000000");
    EXPECT_EQ(headerRecord(text, "INTERVAL").substr(0, 10), "     0.100");
}
