// The threaded observation pass (-j): every thread count and piece size gives the same files,
// console lines and status as the single-threaded pass, for the sample, a simulated log over
// midnight with an outage, and built logs whose pieces start right after each kind of state
// change; failures on the threaded path end the run as they do on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

// Every run shares one run date, so that the headers (and the gzip streams over them) agree.
const std::vector<std::string> FIXED_DATE = {"SOURCE_DATE_EPOCH=1750000000"};

struct RunResult {
    BinaryRun run;
    std::map<std::string, std::string> files;   // path under the output folder -> bytes
};

// The files under dir/out by their path from dir.
std::map<std::string, std::string> outputsOf(const std::string& dir) {
    std::map<std::string, std::string> files;
    if (fs::exists(dir + "/out"))
        for (const auto& entry : fs::recursive_directory_iterator(dir + "/out"))
            if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).string()] = readFile(entry.path().string());
    return files;
}

// Runs KESTRIN on `log` (a path) in a fresh folder, outputs into its "out" folder.
RunResult convert(const std::string& name, const std::string& log, const std::string& options) {
    const std::string dir = scratchDir(name);
    RunResult r;
    r.run = runKestrinShell(dir, "\"$KESTRIN\" -f " + log + " -d out " + options, FIXED_DATE, 300);
    r.files = outputsOf(dir);
    return r;
}

// The threaded run gives what the single-threaded one gave: status, standard output and error,
// the same files with the same bytes.
void expectSame(const RunResult& one, const RunResult& threaded, const std::string& what) {
    EXPECT_EQ(threaded.run.status, one.run.status) << what << "\n" << threaded.run.err;
    EXPECT_EQ(compareLines(one.run.out, threaded.run.out), "") << what << " (standard output)";
    EXPECT_EQ(compareLines(one.run.err, threaded.run.err), "") << what << " (standard error)";
    std::vector<std::string> names, threadedNames;
    for (const auto& [path, bytes] : one.files) names.push_back(path);
    for (const auto& [path, bytes] : threaded.files) threadedNames.push_back(path);
    ASSERT_EQ(threadedNames, names) << what;
    for (const auto& [path, bytes] : one.files)
        if (bytes != threaded.files.at(path))   // the line-by-line report only for a difference
            ADD_FAILURE() << what << ": " << path << ": " << compareLines(bytes, threaded.files.at(path));
}

// Converts with -j 1 and then with each threaded setting; all must agree.
void expectEveryThreadCountAgrees(const std::string& name, const std::string& log, const std::string& options,
                                  const std::vector<std::string>& threaded) {
    const RunResult one = convert(name + "_j1", log, options + " -j 1");
    ASSERT_EQ(one.run.status, 0) << options << "\n" << one.run.err;
    ASSERT_FALSE(one.files.empty()) << options;
    for (size_t i = 0; i < threaded.size(); ++i)
        expectSame(one, convert(name + "_t" + std::to_string(i), log, options + " " + threaded[i]),
                   name + " " + options + " " + threaded[i]);
}

std::string sampleLog() { return std::string(KESTRIN_TEST_SOURCE_DIR) + "/../samples/sample.krf.xz"; }

// Eight minutes at 1 s of every system from 23:56 GPS time, with a 20 s outage before midnight:
// pieces start after the date's change, after the outage, and at satellites that rise.
const std::string& midnightLog() {
    static const std::string log = [] {
        const std::string path = scratchDir("ThreadsMidnightLog") + "/log.krf";
        const std::string command = std::string(KRFSIM_BINARY) + " -o " + path +
                                    " --start 2025-06-01T23:56:00 --duration 480 --outage 200 20 --seed 7";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return path;
    }();
    return log;
}

}  // namespace

// Piece sizes: the default (about a quarter megabyte of log), and one byte, which starts a piece
// at every epoch from the third.
TEST(Threads, TheSampleGivesTheSameFilesAtEveryThreadCount) {
    for (const char* version : {"3.05", "4.01"})
        for (const char* options : {"", "-p 30 --split 15M --crx -z"})
            expectEveryThreadCountAgrees("ThreadsSample", sampleLog(), std::string("-rv ") + version + " " + options,
                                         {"-j 2", "-j 7"});
}

TEST(Threads, ASimulatedLogGivesTheSameFilesAtEveryThreadCount) {
    for (const char* version : {"3.05", "4.01"})
        for (const char* options : {"", "-p 30", "--split 15M", "--crx -z", "--qc report.html --qc-text"})
            expectEveryThreadCountAgrees("ThreadsMidnight", midnightLog(),
                                         std::string("-rv ") + version + " " + options,
                                         {"-j 2", "-j 7 --chunk-bytes 1", "-j 3 --chunk-bytes 20000"});
}

namespace {

// A case name as a folder name.
std::string folderName(const std::string& prefix, std::string name) {
    std::replace(name.begin(), name.end(), ' ', '_');
    return prefix + name;
}

// Two GPS satellites on L1 and one GLONASS satellite, one epoch a second from `start` on
// 2024-02-28: G09 is missing in the epochs of `absent`, the GLONASS satellite has slot 6 in epoch
// `slotChange` (5 in the others). Only the first epoch has a date ("RD") and a clock offset
// ("TO"): the later ones are dated by the receiver clock across midnight and keep the offset.
std::vector<uint8_t> stateLog(uint32_t start, int epochs, const std::vector<int>& absent, int slotChange) {
    LogBuilder log;
    const std::vector<uint8_t> date = LogBuilder().date(2024, 2, 28).bytes;
    for (int i = 0; i < epochs; ++i) {
        RawEpoch e;
        e.msOfDay = (start + uint32_t(i) * 1000) % 86400000;
        e.year = 2024, e.month = 2, e.day = 28;
        e.clockOffset = i == 0 ? 1.5e-4 : 0;
        for (uint8_t prn : {uint8_t(7), uint8_t(9)}) {
            if (prn == 9 && std::find(absent.begin(), absent.end(), i) != absent.end()) continue;
            RawChannel ch;
            ch.number = prn;
            ch.range = -1000000 + i;
            ch.signal[0] = RawSignal{true, 0, 1000 + i, 10, 160};
            e.channels.push_back(ch);
        }
        RawChannel glonass;
        glonass.system = 2;
        glonass.number = uint8_t(int8_t(-3));
        glonass.glonassSlot = i == slotChange ? 6 : 5;
        glonass.range = -2000000 + i;
        glonass.signal[0] = RawSignal{true, 0, 3000 + i, 20, 150};
        e.channels.push_back(glonass);
        LogBuilder epoch;
        appendEpoch(epoch, e);
        const auto dated = std::search(epoch.bytes.begin(), epoch.bytes.end(), date.begin(), date.end());
        if (i > 0) epoch.bytes.erase(dated, dated + std::ptrdiff_t(date.size()));
        log.raw(epoch.bytes);
    }
    return log.bytes;
}

}  // namespace

// Pieces of one epoch each (--chunk-bytes 1): the state each piece takes over from before it.
TEST(Threads, PiecesStartAfterEveryKindOfStateChange) {
    struct Case {
        const char* name;
        std::vector<uint8_t> log;
        std::string options;
        std::string expected;   // text the file must hold, so that the case shows what it covers
    };
    const Case cases[] = {
        {"date after midnight", stateLog(86397000, 6, {}, 99), "", "> 2024 02 29 00 00  1.0000000  0  3       0.000150000000"},
        {"split file header after a GLONASS slot change", stateLog(36000000 - 3000, 6, {}, 2), "--split 15M",
         "R06 -3"},
        {"loss of lock", stateLog(36000000, 6, {2}, 99), "", "G09"},
        {"loss in an epoch decimation leaves out", stateLog(36000000, 7, {3}, 99), "-p 2", "> 2024 02 28 10 00  4"},
        {"split file after the loss", stateLog(36000000 - 3000, 7, {1}, 99), "--split 15M", "G09"},
        {"epochs closed by the next epoch", [] {
             LogBuilder log;
             for (int i = 0; i < 5; ++i) {
                 RawEpoch e;
                 e.msOfDay = 36000000 + uint32_t(i) * 1000;
                 e.endMessage = false;
                 RawChannel ch;
                 ch.number = 7;
                 ch.signal[0] = RawSignal{true, 0, 1000 + i, 10, 160};
                 e.channels = {ch};
                 appendEpoch(log, e);
             }
             return log.bytes;
         }(), "", "G07"},
    };
    for (const Case& c : cases) {
        const std::string name = folderName("ThreadsState_", c.name);
        const std::string log = writeFile(scratchDir(name) + "/log.krf", c.log);
        const RunResult one = convert(name + "_j1", log, "-rv 3.05 -j 1 " + c.options);
        ASSERT_EQ(one.run.status, 0) << c.name << "\n" << one.run.err;
        std::string text;
        for (const auto& [path, bytes] : one.files) text += bytes;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name;
        expectSame(one, convert(name + "_j3", log, "-rv 3.05 -j 3 --chunk-bytes 1 " + c.options), c.name);
    }
}

namespace {

// One channel tracked on its first signal.
RawChannel trackedChannel(uint8_t system, uint8_t number, int i, uint8_t glonassSlot = 0) {
    RawChannel ch;
    ch.system = system;
    ch.number = number;
    ch.glonassSlot = glonassSlot;
    ch.range = -1000000 + i;
    ch.signal[0] = RawSignal{true, 0, 1000 + i, 10, 160};
    return ch;
}

// Epochs one second apart from `start` ms of day on 2024-02-28 (the date moves on after
// midnight, every epoch has its "RD"); channels(i) gives epoch i's channels, extra(i, log)
// adds messages after its "TD".
template <typename Channels, typename Extra>
std::vector<uint8_t> datedLog(uint32_t start, int epochs, Channels channels, Extra extra) {
    LogBuilder log;
    for (int i = 0; i < epochs; ++i) {
        RawEpoch e;
        const uint32_t t = start + uint32_t(i) * 1000;
        e.msOfDay = t % 86400000;
        e.year = 2024, e.month = 2, e.day = t < 86400000 ? 28 : 29;
        e.channels = channels(i);
        appendEpoch(log, e);
        extra(i, log);
    }
    return log.bytes;
}

const auto NOTHING_MORE = [](int, LogBuilder&) {};

}  // namespace

// What pass 1 gathers (the inventory, the GLONASS slot table, the stores and counts), changing
// from epoch to epoch, reaches the threaded pass's pieces of one epoch each as it reaches the
// single-threaded pass (summary lines included).
TEST(Threads, Pass1StateReachesPiecesOfOneEpoch) {
    std::vector<uint8_t> replaced = gpsEphemerisBody(7);
    replaced[30] ^= 0x10;   // a later copy with another orbit element
    struct Case {
        const char* name;
        std::vector<uint8_t> log;
        std::string expected;   // text the files or the summary must hold
    };
    const Case cases[] = {
        {"RD after midnight", datedLog(86396000, 8, [](int i) { return std::vector<RawChannel>{trackedChannel(1, 7, i)}; },
                                       NOTHING_MORE),
         "> 2024 02 29 00 00  2.0000000  0  1"},
        {"NN change with a new slot in a later piece and the first frequency of a slot kept",
         datedLog(36000000, 8,
                  [](int i) {
                      const uint8_t slot = i < 3 ? 5 : i < 6 ? 6 : 5;
                      const uint8_t frequency = uint8_t(int8_t(i < 6 ? -3 : 2));
                      return std::vector<RawChannel>{trackedChannel(1, 7, i), trackedChannel(2, frequency, i, slot)};
                  },
                  NOTHING_MORE),
         "R05 -3 R06 -3"},
        {"ephemeris replaced in a later piece",
         datedLog(36000000, 6, [](int i) { return std::vector<RawChannel>{trackedChannel(1, 7, i)}; },
                  [&replaced](int i, LogBuilder& log) {
                      if (i == 1) log.message("GE", gpsEphemerisBody(7));
                      if (i == 4) log.message("GE", replaced);
                  }),
         "G07"},
        {"outage between pieces",
         datedLog(36000000, 9, [](int i) { return std::vector<RawChannel>{trackedChannel(1, 7, i)}; },
                  [](int i, LogBuilder& log) {
                      if (i == 3) log.raw(LogBuilder().epochTime(36000000 + 30000).bytes);   // an empty epoch 30 s on
                  }),
         "Gaps: "},
        // An "NN" after its epoch's "TD" claims the GLONASS slot for the next epoch, whose
        // other GLONASS satellite then finds it taken.
        {"NN after the epoch end",
         datedLog(36000000, 6,
                  [](int i) {
                      return std::vector<RawChannel>{i == 3 ? trackedChannel(2, 1, i, 7) : trackedChannel(2, uint8_t(-3), i, 5)};
                  },
                  [](int i, LogBuilder& log) {
                      if (i == 2) log.message("NN", Body().u8(5));
                  }),
         "R05"},
        // 36 SBAS satellites, one a second: the list keeps the first 32 it was offered, so the
        // pieces' lists cannot simply be joined.
        {"a full satellite list",
         datedLog(36000000, 36, [](int i) { return std::vector<RawChannel>{trackedChannel(3, uint8_t(120 + i), i)}; },
                  NOTHING_MORE),
         "S 32"},
    };
    for (const Case& c : cases) {
        const std::string name = folderName("ThreadsPass1_", c.name);
        const std::string log = writeFile(scratchDir(name) + "/log.krf", c.log);
        for (const char* version : {"3.05", "4.01"}) {
            const std::string options = std::string("-rv ") + version;
            const RunResult one = convert(name + "_j1", log, options + " -j 1");
            ASSERT_EQ(one.run.status, 0) << c.name << "\n" << one.run.err;
            std::string text = one.run.out;
            for (const auto& [path, bytes] : one.files) text += bytes;
            EXPECT_NE(text.find(c.expected), std::string::npos) << c.name;
            for (const char* threads : {"-j 3 --chunk-bytes 1", "-j 2 --chunk-bytes 700"})
                expectSame(one, convert(name + "_j", log, options + " " + threads), c.name + std::string(" ") + threads);
        }
    }
}

// A log that ends inside a message, a damaged message in a later piece, a --split file that
// cannot be created while a worker's piece is written: the same lines, files and status.
TEST(Threads, FailuresEndTheRunAsOnOneThread) {
    std::vector<uint8_t> cut = stateLog(36000000, 8, {}, 99);
    cut.resize(cut.size() - 3);
    std::vector<uint8_t> damaged = stateLog(36000000, 8, {}, 99);
    const std::vector<uint8_t> tail(damaged.end() - 600, damaged.end());
    damaged.resize(damaged.size() - 600);
    LogBuilder garbage;
    garbage.raw("rx0Z9").raw("XY00").message("cp", Body().i32(5).i32(6).i32(7));   // bad length, unknown, wrong count
    damaged.insert(damaged.end(), garbage.bytes.begin(), garbage.bytes.end());
    damaged.insert(damaged.end(), tail.begin(), tail.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> log;
        std::string options;
        std::string prepare;   // shell line run in the output folder's parent before each run
    };
    const Case cases[] = {
        {"ends inside a message", cut, "", ""},
        {"damaged message", damaged, "", ""},
        {"split file cannot be created", stateLog(36000000 - 3000, 7, {}, 99), "--split 15M",
         "mkdir -p out/log059k00.24o"},
    };
    for (const Case& c : cases) {
        const std::string name = folderName("ThreadsFailure_", c.name);
        const std::string log = writeFile(scratchDir(name) + "/log.krf", c.log);
        RunResult runs[2];
        const char* threads[2] = {"-j 1", "-j 3 --chunk-bytes 1"};
        for (int i = 0; i < 2; ++i) {
            const std::string dir = scratchDir(name + "_" + std::to_string(i));
            if (!c.prepare.empty()) {
                ASSERT_EQ(runKestrinShell(dir, c.prepare).status, 0) << c.name;
            }
            runs[i].run = runKestrinShell(dir, "\"$KESTRIN\" -f " + log + " -d out -rv 3.05 " + c.options + " " + threads[i],
                                          FIXED_DATE);
            runs[i].files = outputsOf(dir);
        }
        expectSame(runs[0], runs[1], c.name);
    }
}
