// Compressed outputs of the built converter: with --crx and -z every file of a run, read back
// through zlib and the test's CRINEX decompressor, passes the strict RINEX check and equals the
// file of the plain run of the same log and options; names get ".crx" / "d" and ".gz"; a failing compressed write ends the run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_settings.h"
#include "support/crinex_decoder.h"
#include "support/message_writer.h"
#include "support/rinex_files.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

bool endsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The date of "PGM / RUN BY / DATE" (columns 41-60) blanked: the two runs are minutes apart.
// Nothing else differs: the writer prints no negative zero, which CRINEX could not give back.
std::string masked(const std::string& text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        pos = end;
        if (line.find("PGM / RUN BY / DATE") == 60) line.replace(40, 20, 20, '#');
        out += line;
    }
    return out;
}

// Every output file of a run in dir (the log excluded), by name.
std::map<std::string, std::string> outputsIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (!endsWith(name, ".krf") && name[0] != '.') files[name] = readFile(entry.path().string());
    }
    return files;
}

// The plain name a compressed output stands for: ".gz" dropped, ".crx" -> ".rnx", ".yyd" -> ".yyo".
std::string plainName(std::string name, bool gzip, bool crx, bool& isObservation) {
    if (gzip) {
        EXPECT_TRUE(endsWith(name, ".gz")) << name;
        name = name.substr(0, name.size() - 3);
    }
    isObservation = endsWith(name, "O.crx") || endsWith(name, "d") || endsWith(name, "O.rnx") || endsWith(name, "o");
    if (crx && endsWith(name, "O.crx")) name = name.substr(0, name.size() - 4) + ".rnx";
    else if (crx && endsWith(name, "d")) name.back() = 'o';
    return name;
}

std::string runIn(const std::string& dir, const std::string& log, std::vector<std::string> args) {
    fs::create_directories(dir);
    fs::copy_file(log, dir + "/in.krf", fs::copy_options::overwrite_existing);
    args.insert(args.begin(), {"-f", "in.krf"});
    const BinaryRun r = runKestrin(dir, args, 300);
    fs::remove(dir + "/in.krf");
    if (r.status != 0 || r.out.find("The process is complete") == std::string::npos) return r.out + r.err;
    return {};
}

// Every file of the compressed run in runDir passes the strict RINEX check once its layers are
// undone, and, read back, equals its plain file.
void expectSameContents(const std::map<std::string, std::string>& plain, const std::string& runDir, bool gzip,
                        bool crx, const std::string& label) {
    const std::map<std::string, std::string> packed = outputsIn(runDir);
    EXPECT_EQ(packed.size(), plain.size()) << label;
    for (const auto& [file, content] : packed) {
        bool observation = false;
        const std::string original = plainName(file, gzip, crx, observation);
        ASSERT_TRUE(plain.count(original)) << label << ": " << file << " stands for no plain file";
        EXPECT_EQ(rinexFaultsThroughLayers(runDir + "/" + file), "") << label;
        std::string text = content;
        if (gzip) {
            ASSERT_GE(text.size(), 2u);
            EXPECT_EQ(text.substr(0, 2), "\x1f\x8b") << label << ": " << file << " is no gzip file";
            std::string error;
            text = readGzipFile(runDir + "/" + file, error);
            ASSERT_EQ(error, "") << label << ": " << file;
            EXPECT_EQ(std::system(("gzip -t " + runDir + "/" + file).c_str()), 0) << label << ": " << file;
        }
        const bool decode = crx && observation;
        if (decode) {
            const DecodedRinex d = decodeCompactRinex(text);
            ASSERT_EQ(d.error, "") << label << ": " << file;
            text = d.text;
        }
        EXPECT_EQ(compareLines(masked(plain.at(original)), masked(text)), "") << label << ": " << file;
    }
}

// Converts log plain and with each compression in `modes`; every compressed file set must give
// back the plain files, name for name.
void expectSameFiles(const std::string& name, const std::string& log, const std::vector<std::string>& args,
                     const std::vector<std::vector<std::string>>& modes) {
    const std::string dir = scratchDir("compressed_" + name);
    ASSERT_EQ(runIn(dir + "/plain", log, args), "") << name;
    const std::map<std::string, std::string> plain = outputsIn(dir + "/plain");
    ASSERT_GE(plain.size(), 2u) << name;
    for (const std::vector<std::string>& mode : modes) {
        bool gzip = false, crx = false;
        std::string label = name;
        for (const std::string& m : mode) {
            gzip = gzip || m == "-z";
            crx = crx || m == "--crx";
            label += " " + m;
        }
        std::vector<std::string> all = args;
        all.insert(all.end(), mode.begin(), mode.end());
        const std::string runDir = dir + "/" + std::to_string(gzip) + std::to_string(crx);
        ASSERT_EQ(runIn(runDir, log, all), "") << label;
        expectSameContents(plain, runDir, gzip, crx, label);
    }
}

const std::vector<std::vector<std::string>> BOTH = {{"--crx", "-z"}};
const std::vector<std::vector<std::string>> BOTH_AND_GZIP = {{"--crx", "-z"}, {"-z"}};
const std::vector<std::vector<std::string>> EACH = {{"--crx"}, {"-z"}, {"--crx", "-z"}};

std::string simulated(const std::string& name, const std::string& options) {
    const std::string log = scratchDir("krfsim_" + name) + "/log.krf";
    EXPECT_EQ(std::system((std::string(KRFSIM_BINARY) + " -o " + log + " " + options).c_str()), 0) << options;
    return log;
}

TEST(CompressedOutput, SampleGivesThePlainFilesBack) {
    const std::string log = scratchDir("sample_log") + "/sample.krf";
    ASSERT_EQ(std::system(("xz -dc " + std::string(KESTRIN_TEST_SOURCE_DIR) + "/../samples/sample.krf.xz > " + log).c_str()), 0);
    expectSameFiles("sample_305", log, {"-rv", "3.05", "-p", "10"}, EACH);
    expectSameFiles("sample_401", log, {"-rv", "4.01", "-ln", "-SN"}, BOTH);
}

// Simulated logs: every system with an outage (satellites acquired anew), satellites setting
// and rising over hours with decimation, a 10 Hz log; each RINEX version and naming.
TEST(CompressedOutput, SimulatedLogsGiveThePlainFilesBack) {
    const std::string outage = simulated("outage", "--duration 240 --interval 1 --outage 100 60 --seed 3");
    expectSameFiles("outage_305", outage, {"-rv", "3.05"}, BOTH);
    expectSameFiles("outage_400", outage, {"-rv", "4.00", "-SN"}, BOTH);
    expectSameFiles("outage_401", outage, {"-rv", "4.01", "-ln"}, EACH);
    const std::string passes = simulated("passes", "--duration 21600 --interval 60 --systems gps,galileo,glonass --seed 6");
    expectSameFiles("passes_401", passes, {"-rv", "4.01", "-p", "120"}, BOTH);
    const std::string fast = simulated("fast", "--duration 20 --interval 0.1 --seed 5");
    expectSameFiles("fast_401", fast, {"-rv", "4.01", "-ln"}, BOTH);
}

// The fuzz inputs (hostile logs: widened values, odd satellites, lost dates) end alike with and
// without --crx -z, and a finished run's files read back to the plain ones.
TEST(CompressedOutput, FuzzInputsEndAlikeAndGiveThePlainFilesBack) {
    const fs::path corpus = fs::path(KESTRIN_TEST_SOURCE_DIR) / "../fuzz/corpus/convert";
    int finished = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string bytes = readFile(entry.path().string());
        if (bytes.size() < FUZZ_SETTINGS_BYTES) continue;
        const std::string dir = scratchDir("compressed_fuzz");
        std::vector<std::string> args = fuzzArguments(reinterpret_cast<const uint8_t*>(bytes.data()), "in.krf");
        args.erase(args.begin());                       // the program name
        std::map<std::string, BinaryRun> runs;
        for (const char* mode : {"plain", "packed"}) {
            const std::string runDir = dir + "/" + mode;
            fs::create_directories(runDir);
            writeFile(runDir + "/in.krf", std::vector<uint8_t>(bytes.begin() + FUZZ_SETTINGS_BYTES, bytes.end()));
            std::vector<std::string> all = args;
            if (std::string(mode) == "packed") all.insert(all.end(), {"--crx", "-z"});
            runs[mode] = runKestrin(runDir, all);
            fs::remove(runDir + "/in.krf");
        }
        const std::string label = entry.path().filename().string();
        EXPECT_EQ(runs["packed"].status, runs["plain"].status) << label << "\n" << runs["packed"].out;
        if (runs["plain"].status != 0 || runs["packed"].status != 0) continue;
        ++finished;
        expectSameContents(outputsIn(dir + "/plain"), dir + "/packed", true, true, label);
    }
    EXPECT_GT(finished, 0);
}

TEST(CompressedOutput, NamesTakeCrxAndGz) {
    const std::string log = simulated("names", "--duration 60 --interval 30 --systems gps --seed 8");
    const std::string dir = scratchDir("compressed_names");
    ASSERT_EQ(runIn(dir, log, {"-rv", "4.01", "-ln", "--crx", "-z", "-sc", "ALGO"}), "");
    std::vector<std::string> names;
    for (const auto& [name, content] : outputsIn(dir)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"ALGO00USA_R_20251520000_01M_30S_MO.crx.gz",
                                               "ALGO00USA_R_20251520000_01M_MN.rnx.gz"}));
}

// A compressed file that cannot be written (its name leads to /dev/full) ends the run with the
// file's name and the system's reason, status 1, and no completion line.
TEST(CompressedOutput, FailedCompressedWriteEndsTheRun) {
    const std::string log = simulated("full", "--duration 60 --interval 30 --systems gps --seed 9");
    struct Case {
        const char* file;
        std::vector<std::string> mode;
    };
    const Case cases[] = {{"MRVA00USA_R_20251520000_01M_30S_MO.crx.gz", {"--crx", "-z"}},
                          {"MRVA00USA_R_20251520000_01M_30S_MO.crx", {"--crx"}},
                          {"MRVA00USA_R_20251520000_01M_30S_MO.rnx.gz", {"-z"}},
                          {"MRVA00USA_R_20251520000_01M_MN.rnx.gz", {"--crx", "-z"}}};
    for (const Case& c : cases) {
        const std::string dir = scratchDir("compressed_full");
        fs::copy_file(log, dir + "/in.krf");
        fs::create_symlink("/dev/full", dir + "/" + c.file);
        std::vector<std::string> args = {"-f", "in.krf", "-rv", "4.01", "-ln"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        const BinaryRun r = runKestrin(dir, args);
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_NE(r.err.find(std::string("Cannot write ") + c.file + ": No space left on device\n"), std::string::npos)
            << c.file << "\n" << r.err;
        EXPECT_EQ(r.out.find("The process is complete"), std::string::npos) << c.file;
    }
}

// Ten minutes at 1 s of every system is some 17 MB of observation text, more than the gzip
// stream's blocks in flight hold (at most ten of 1 MiB): the first write of a deflated block
// to /dev/full fails with most of the file still to come, and the run ends as above instead
// of waiting for a free block.
TEST(CompressedOutput, FailedWriteOnTheDeflateThreadEndsTheRun) {
    const std::string log = simulated("full_big", "--duration 600 --interval 1 --seed 10");   // a 2025 day: in.25o
    for (const std::vector<std::string>& mode : BOTH_AND_GZIP) {
        const std::string dir = scratchDir("compressed_full_big");
        fs::copy_file(log, dir + "/in.krf");
        const std::string file = mode.size() == 2 ? "in.25d.gz" : "in.25o.gz";
        fs::create_symlink("/dev/full", dir + "/" + file);
        std::vector<std::string> args = {"-f", "in.krf", "-rv", "3.05"};
        args.insert(args.end(), mode.begin(), mode.end());
        const BinaryRun r = runKestrin(dir, args, 60);
        EXPECT_EQ(r.status, 1) << file << "\n" << r.out;
        EXPECT_NE(r.err.find("Cannot write " + file + ": No space left on device\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("The process is complete"), std::string::npos) << file;
    }
}

}  // namespace
