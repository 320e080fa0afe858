// The observation file through the whole pass-2 driver: when the header comes, which epochs
// are written, how epochs are closed and dated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "rinexcheck.h"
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

std::string run(const std::string& test, const std::vector<uint8_t>& log, std::vector<std::string> options = {},
                std::string* standardError = nullptr) {
    const std::string dir = scratchDir(test);
    writeFile(dir + "/day.krf", log);
    options.insert(options.begin(), {"-f", "day.krf", "-rv", "3.05"});
    const BinaryRun r = runKestrin(dir, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    if (standardError) *standardError = r.err;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name[name.size() - 4] == '.' && name.back() == 'o') {
            const std::string text = readFile(entry.path().string());
            std::string faults;
            for (const RinexFault& fault : checkRinexText(text)) faults += formatRinexFault(name, fault) + "\n";
            EXPECT_EQ(faults, "") << test;
            return text;
        }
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

std::vector<uint32_t> everyStep(uint32_t start, uint32_t step, int count) {
    std::vector<uint32_t> t;
    for (int i = 0; i < count; ++i) t.push_back((start + step * uint32_t(i)) % 86400000);
    return t;
}

// "TIME OF FIRST OBS" / "TIME OF LAST OBS" fields of a date written "DD HH MM SS.S" on Feb 2024.
std::string headerTime(const std::string& dayHourMinuteSecond) {
    int day = 0, hour = 0, minute = 0;
    double second = 0;
    std::sscanf(dayHourMinuteSecond.c_str(), "%d %d %d %lf", &day, &hour, &minute, &second);
    char text[64];
    std::snprintf(text, sizeof text, "  2024     2%6d%6d%6d%13.7f", day, hour, minute, second);
    return text;
}

// Decimation on the time grid (time of day a whole number of periods from 00:00:00.000), the
// header's first and last written epoch and the spacing of the written epochs as INTERVAL.
TEST(Pass2Output, DecimationOnTheTimeGrid) {
    struct Case {
        const char* name;
        std::vector<uint32_t> times;
        std::vector<std::string> options;
        std::vector<std::string> written;   // "DD HH MM SS.S" of each written epoch
        std::string interval;
    };
    const Case cases[] = {
        {"every epoch", everyStep(36000000, 30000, 4), {}, {"28 10 00 0.0", "28 10 00 30.0", "28 10 01 0.0",
                                                            "28 10 01 30.0"}, "    30.000"},
        {"1 s from :17, period 30", everyStep(36017000, 1000, 110), {"--period", "30"},
         {"28 10 00 30.0", "28 10 01 0.0", "28 10 01 30.0", "28 10 02 0.0"}, "    30.000"},
        {"30 s from :00, period 60", everyStep(36000000, 30000, 7), {"--period", "60"},
         {"28 10 00 0.0", "28 10 01 0.0", "28 10 02 0.0", "28 10 03 0.0"}, "    60.000"},
        {"10 Hz, period 1", everyStep(36000200, 100, 25), {"-p", "1"}, {"28 10 00 1.0", "28 10 00 2.0"}, "     1.000"},
        {"30 s, period 45", everyStep(36000000, 30000, 7), {"-p", "45"},
         {"28 10 00 0.0", "28 10 01 30.0", "28 10 03 0.0"}, "    90.000"},
        {"1 s, period 0.5", everyStep(36000000, 1000, 3), {"-p", "0.5"},
         {"28 10 00 0.0", "28 10 00 1.0", "28 10 00 2.0"}, "     1.000"},
        {"across midnight, period 60", everyStep(86310000, 30000, 7), {"-p", "60"},
         {"28 23 59 0.0", "29 00 00 0.0", "29 00 01 0.0"}, "    60.000"},
        {"1 s, a window", everyStep(36000000, 1000, 20), {"--start", "2024-02-28T10:00:05.5", "--end",
                                                          "2024-02-28T10:00:08"}, {"28 10 00 6.0", "28 10 00 7.0"},
         "     1.000"},
        {"across midnight, a window and a period", everyStep(86310000, 30000, 7),
         {"--start", "2024-02-28T23:59:30", "--end", "2024-02-29T00:01:00.001", "-p", "60"},
         {"29 00 00 0.0", "29 00 01 0.0"}, "    60.000"},
    };
    for (const Case& c : cases) {
        const std::string text = run("decimation", gpsLog(c.times), c.options);
        const std::vector<std::string> lines = epochLines(text);
        ASSERT_EQ(lines.size(), c.written.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            int day = 0, hour = 0, minute = 0;
            double second = 0;
            std::sscanf(c.written[i].c_str(), "%d %d %d %lf", &day, &hour, &minute, &second);
            char expected[64];
            std::snprintf(expected, sizeof expected, "> 2024 02 %02d %02d %02d%11.7f  0  1", day, hour, minute, second);
            EXPECT_EQ(lines[i], expected) << c.name;
        }
        EXPECT_EQ(headerRecord(text, "INTERVAL"), c.interval + std::string(50, ' ')) << c.name;
        EXPECT_EQ(headerRecord(text, "TIME OF FIRST OBS").substr(0, 43), headerTime(c.written.front())) << c.name;
        EXPECT_EQ(headerRecord(text, "TIME OF LAST OBS").substr(0, 43), headerTime(c.written.back())) << c.name;
    }
}

// No epoch on the grid, or none in the window: a header without records, said on standard
// error, status 0.
TEST(Pass2Output, NoSelectedEpochGivesAHeaderOnly) {
    const std::vector<std::vector<std::string>> options = {
        {"-p", "60"}, {"--start", "2024-02-28T11:00:00"}, {"--end", "2024-02-28T10:00:17"}};
    for (const auto& o : options) {
        std::string err;
        const std::string text = run("noEpoch", gpsLog(everyStep(36017000, 30000, 4)), o, &err);
        EXPECT_NE(text.find("END OF HEADER"), std::string::npos) << o[0];
        EXPECT_TRUE(epochLines(text).empty()) << o[0];
        EXPECT_NE(err.find("no records"), std::string::npos) << o[0] << err;
    }
}

// A bad window or split value ends the run before the log is read: message, status 1, no file.
TEST(Pass2Output, BadWindowOrSplitValues) {
    const std::vector<std::vector<std::string>> cases = {
        {"--start", "2025-13-01T00:00:00"},
        {"--start", "2025-02-29T00:00:00"},
        {"--end", "2025-01-01 00:00:00"},
        {"--start", "2025-01-01T00:00:00.1234"},
        {"--start", "2025-01-02T00:00:00", "--end", "2025-01-01T00:00:00"},
        {"--start", "2025-01-01T00:00:00", "--end", "2025-01-01T00:00:00"},
    };
    for (const auto& options : cases) {
        const std::string dir = scratchDir("badWindow");
        std::vector<std::string> args = {"-f", "missing.krf"};
        args.insert(args.end(), options.begin(), options.end());
        const BinaryRun r = runKestrin(dir, args);
        EXPECT_EQ(r.status, 1) << options[1];
        const std::string named = options.size() > 2 ? "--end" : options[0];
        EXPECT_NE(r.out.find("Wrong " + named), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("File Error"), std::string::npos) << r.out;   // the input was never opened
        EXPECT_TRUE(fs::is_empty(dir)) << options[1];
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

namespace {

// Two GPS satellites on L1; G09 has no channel in the epochs listed as absent.
std::vector<uint8_t> lockLog(const std::vector<uint32_t>& times, const std::vector<size_t>& absent) {
    LogBuilder log;
    for (size_t i = 0; i < times.size(); ++i) {
        RawEpoch e;
        e.msOfDay = times[i];
        e.year = 2024, e.month = 2, e.day = 28;
        for (uint8_t prn : {uint8_t(7), uint8_t(9)}) {
            const bool listed = prn == 9 && std::find(absent.begin(), absent.end(), i) != absent.end();
            if (listed) continue;
            RawChannel ch;
            ch.number = prn;
            ch.range = -1000000 + int32_t(i);
            ch.signal[0] = RawSignal{true, 0, 1000 + int32_t(i), 10, 160};
            e.channels.push_back(ch);
        }
        appendEpoch(log, e);
    }
    return log.bytes;
}

// "ss.s Gnn<LLI>" for every satellite line of the file: the second of its epoch, the satellite
// and the loss-of-lock column of its L1C phase (the second field), '-' where the phase is blank.
std::vector<std::string> phaseFlags(const std::string& text) {
    std::vector<std::string> flags;
    std::string second;
    size_t at = text.find("END OF HEADER");
    for (size_t end = text.find("\r\n", at); end != std::string::npos && end + 2 < text.size();
         at = end + 2, end = text.find("\r\n", at)) {
        const std::string line = text.substr(end + 2, text.find("\r\n", end + 2) - end - 2);
        if (line.rfind(">", 0) == 0) {
            second = line.substr(19, 4);
            continue;
        }
        const bool phase = line.size() > 33 && line.substr(19, 14).find_first_not_of(' ') != std::string::npos;
        flags.push_back(second + " " + line.substr(0, 3) + (phase ? line[33] : '-'));
    }
    return flags;
}

}  // namespace

// LLI bit 0 on the carrier phase: after a phase missing in the previous log epoch, after a
// missing channel (a satellite that set and rose again), after an outage; carried across the
// epochs decimation leaves out; none in the first written epoch; the other LLI columns blank.
TEST(Pass2Output, LossOfLockOnTheCarrierPhase) {
    struct Case {
        const char* name;
        std::vector<uint32_t> times;
        std::vector<size_t> absent;   // epochs without G09
        std::vector<std::string> options;
        std::vector<std::string> flags;
    };
    const std::vector<uint32_t> sixSeconds = everyStep(36000000, 1000, 6);
    const Case cases[] = {
        {"continuous", sixSeconds, {}, {},
         {" 0.0 G07 ", " 0.0 G09 ", " 1.0 G07 ", " 1.0 G09 ", " 2.0 G07 ", " 2.0 G09 ", " 3.0 G07 ", " 3.0 G09 ",
          " 4.0 G07 ", " 4.0 G09 ", " 5.0 G07 ", " 5.0 G09 "}},
        {"set and rose", sixSeconds, {2, 3}, {},
         {" 0.0 G07 ", " 0.0 G09 ", " 1.0 G07 ", " 1.0 G09 ", " 2.0 G07 ", " 3.0 G07 ", " 4.0 G07 ", " 4.0 G091",
          " 5.0 G07 ", " 5.0 G09 "}},
        {"absent in the first epoch", sixSeconds, {0}, {},
         {" 0.0 G07 ", " 1.0 G07 ", " 1.0 G091", " 2.0 G07 ", " 2.0 G09 ", " 3.0 G07 ", " 3.0 G09 ", " 4.0 G07 ",
          " 4.0 G09 ", " 5.0 G07 ", " 5.0 G09 "}},
        {"outage", {36000000, 36001000, 36002000, 36005000, 36006000}, {}, {},
         {" 0.0 G07 ", " 0.0 G09 ", " 1.0 G07 ", " 1.0 G09 ", " 2.0 G07 ", " 2.0 G09 ", " 5.0 G071", " 5.0 G091",
          " 6.0 G07 ", " 6.0 G09 "}},
        {"carried to the next written epoch", sixSeconds, {3}, {"-p", "2"},
         {" 0.0 G07 ", " 0.0 G09 ", " 2.0 G07 ", " 2.0 G09 ", " 4.0 G07 ", " 4.0 G091"}},
        {"carried across a written epoch without the satellite", everyStep(36000000, 1000, 7), {1, 2}, {"-p", "2"},
         {" 0.0 G07 ", " 0.0 G09 ", " 2.0 G07 ", " 4.0 G07 ", " 4.0 G091", " 6.0 G07 ", " 6.0 G09 "}},
        {"a loss before the first written epoch", sixSeconds, {1}, {"--start", "2024-02-28T10:00:02"},
         {" 2.0 G07 ", " 2.0 G09 ", " 3.0 G07 ", " 3.0 G09 ", " 4.0 G07 ", " 4.0 G09 ", " 5.0 G07 ", " 5.0 G09 "}},
    };
    for (const Case& c : cases) {
        const std::string text = run("lossOfLock", lockLog(c.times, c.absent), c.options);
        EXPECT_EQ(phaseFlags(text), c.flags) << c.name;
        // Only the phase field's LLI column is ever set.
        for (size_t at = text.find("\nG", text.find("END OF HEADER")); at != std::string::npos; at = text.find("\nG", at + 1))
            EXPECT_EQ(text.substr(at + 1 + 17, 2), "  ") << c.name;
    }
}
