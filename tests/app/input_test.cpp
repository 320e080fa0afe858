// Every kind of input: standard input, pipes and FIFOs through a temporary copy, gzip, xz and
// zstd logs read directly; the run summary, -q, and the error lines on standard error.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

namespace fs = std::filesystem;

// Epochs of 1 March 2024 at the given times of day, each with G07 and a GLONASS satellite.
LogBuilder epochLog(std::initializer_list<uint32_t> times) {
    LogBuilder log;
    for (uint32_t t : times) {
        RawEpoch epoch;
        epoch.msOfDay = t;
        epoch.year = 2024, epoch.month = 3, epoch.day = 1;
        RawChannel gps;
        gps.number = 7;
        gps.range = 21000000;
        gps.signal[0] = RawSignal{true, 0, 1500000, 10, 170};
        RawChannel glonass = gps;
        glonass.system = 2;
        glonass.number = uint8_t(-3);
        glonass.glonassSlot = 9;
        epoch.channels = {gps, glonass};
        appendEpoch(log, epoch);
    }
    return log;
}

// Five epochs at 1 s with one missing: one gap of 2 s.
std::vector<uint8_t> cleanLog() { return epochLog({1000, 2000, 3000, 5000, 6000}).bytes; }

const char* const RINEX3_ENDINGS[] = {"o", "N", "I", "G", "L", "C"};

// A RINEX file without its "PGM / RUN BY / DATE" line (the run date differs between runs).
std::string withoutRunDate(const std::string& text) {
    const size_t label = text.find("PGM / RUN BY / DATE");
    if (label == std::string::npos) return text;
    const size_t start = text.rfind('\n', label) + 1, end = text.find('\n', label) + 1;
    return text.substr(0, start) + text.substr(end);
}

// The RINEX 3 files named prefix + year + ending in dir, by ending.
std::vector<std::string> rinex3Files(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> files;
    for (const char* ending : RINEX3_ENDINGS) {
        const std::string name = writtenOutput(dir, prefix, ending);
        files.push_back(name.empty() ? "" : withoutRunDate(readFile(dir + "/" + name)));
    }
    return files;
}

bool isEmptyFolder(const std::string& dir) { return fs::is_empty(dir); }

// A fresh folder with the clean log as log.krf and an empty folder tmp/ for TMPDIR.
std::string caseFolder(const std::string& name) {
    const std::string dir = scratchDir(name);
    writeFile(dir + "/log.krf", cleanLog());
    fs::create_directory(dir + "/tmp");
    return dir;
}

TEST(Input, EveryInputKindGivesTheFilesOfThePlainLog) {
    const std::string plainDir = caseFolder("InputPlain");
    ASSERT_EQ(runKestrin(plainDir, {"-f", "log.krf", "-rv", "3.05"}).status, 0);
    const std::vector<std::string> expected = rinex3Files(plainDir, "log.");
    ASSERT_FALSE(expected[0].empty());   // the observation file (navigation files only with content)

    struct Case {
        const char* name;
        const char* prepare;    // shell line run before the conversion ("" for none)
        const char* input;      // the file the conversion must leave as it was
        const char* run;        // the conversion
        const char* prefix;     // of the output names
        const char* inputLine;  // the summary's input line starts so
    };
    const Case cases[] = {
        {"Pipe", "", "log.krf", "cat log.krf | \"$KESTRIN\" -f - -rv 3.05", "stdin.",
         " bytes, read through a temporary copy, ends after a whole message\n"},
        {"DevStdinPipe", "", "log.krf", "cat log.krf | \"$KESTRIN\" -f /dev/stdin -rv 3.05", "stdin.",
         " bytes, read through a temporary copy, ends after a whole message\n"},
        {"DevStdinFile", "", "log.krf", "\"$KESTRIN\" -f /dev/stdin -rv 3.05 < log.krf", "stdin.",
         "  Input: /dev/stdin, "},
        {"Fifo", "mkfifo site.krf", "log.krf", "(cat log.krf > site.krf &) ; \"$KESTRIN\" -f site.krf -rv 3.05",
         "stdin.", "  Input: site.krf, "},
        {"Gzip", "gzip -c log.krf > log.krf.gz && rm log.krf", "log.krf.gz", "\"$KESTRIN\" -f log.krf.gz -rv 3.05",
         "log.", " bytes (gzip, "},
        {"Xz", "xz -c log.krf > log.krf.xz && rm log.krf", "log.krf.xz", "\"$KESTRIN\" -f log.krf.xz -rv 3.05",
         "log.", "  Input: log.krf.xz, "},
        {"Zstd", "zstd -q -c log.krf > log.krf.zst && rm log.krf", "log.krf.zst",
         "\"$KESTRIN\" -f log.krf.zst -rv 3.05", "log.", "  Input: log.krf.zst, "},
        // Recognised by its bytes: an xz log under a name that does not say so.
        {"XzUnnamed", "xz -c log.krf > other.bin && rm log.krf", "other.bin", "\"$KESTRIN\" -f other.bin -rv 3.05",
         "other.", "  Input: other.bin, "},
        {"XzPipe", "xz -c log.krf > log.krf.xz && rm log.krf", "log.krf.xz",
         "cat log.krf.xz | \"$KESTRIN\" -f - -rv 3.05", "stdin.", "  Input: -, "},
    };
    for (const Case& c : cases) {
        const std::string dir = caseFolder(std::string("Input") + c.name);
        if (*c.prepare) {
            ASSERT_EQ(runKestrinShell(dir, c.prepare).status, 0) << c.name;
        }
        const std::string before = readFile(dir + "/" + c.input);
        const BinaryRun run = runKestrinShell(dir, c.run, {"TMPDIR=" + dir + "/tmp"});
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out << run.err;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_NE(run.out.find(c.inputLine), std::string::npos) << c.name << "\n" << run.out;
        const std::vector<std::string> actual = rinex3Files(dir, c.prefix);
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ(compareLines(expected[i], actual[i]), "") << c.name << " " << RINEX3_ENDINGS[i];
        EXPECT_TRUE(isEmptyFolder(dir + "/tmp")) << c.name << ": temporary copy left behind";
        EXPECT_TRUE(readFile(dir + "/" + c.input) == before) << c.name << ": input modified";
    }
}

// Split observation names take their station part from the same name: the log's without its
// compression ending, "stdi" for standard input; "-d" holds standard input's outputs too.
TEST(Input, SplitNamesFollowTheInputName) {
    const std::string dir = caseFolder("InputSplitNames");
    ASSERT_EQ(runKestrinShell(dir, "xz -c log.krf > log.krf.xz && \"$KESTRIN\" -f log.krf.xz --split 1H -q && "
                                   "cat log.krf | \"$KESTRIN\" -f - --split 1H -q && "
                                   "cat log.krf | \"$KESTRIN\" -f - -d out -q")
                  .status, 0);
    EXPECT_TRUE(fs::exists(dir + "/log061a.24o"));
    EXPECT_TRUE(fs::exists(dir + "/stdi061a.24o"));
    EXPECT_TRUE(fs::exists(dir + "/out/stdin.24o"));   // -d: the folder of every output
}

// The temporary copy has no name once the run has opened it (nothing is left whatever ends the
// run, a signal included), and none after a failing run.
TEST(Input, TemporaryCopyLeavesNothingBehind) {
    const std::string dir = caseFolder("InputCopyGone");
    const BinaryRun during = runKestrinShell(
        dir, "{ cat log.krf; sleep 0.3; ls -A tmp > during.txt; } | \"$KESTRIN\" -f - -q", {"TMPDIR=" + dir + "/tmp"});
    EXPECT_EQ(during.status, 0) << during.err;
    EXPECT_EQ(readFile(dir + "/during.txt"), "");

    writeFile(dir + "/undated.krf", LogBuilder().epochTime(1000).endOfEpoch().bytes);
    const BinaryRun failing = runKestrinShell(dir, "cat undated.krf | \"$KESTRIN\" -f -", {"TMPDIR=" + dir + "/tmp"});
    EXPECT_EQ(failing.status, 1);
    EXPECT_NE(failing.err.find("No receiver date"), std::string::npos) << failing.err;
    EXPECT_TRUE(isEmptyFolder(dir + "/tmp"));
}

// Each error line goes to standard error, alone, and names the file it is about.
TEST(Messages, ErrorLinesGoToStandardErrorWithTheFileName) {
    const std::string dir = caseFolder("MessagesErrors");
    ASSERT_EQ(runKestrinShell(dir, "xz -c log.krf > log.krf.xz && gzip -c log.krf > log.krf.gz && "
                                   "head -c 100 log.krf.gz > cut.krf.gz && mkdir folder.krf")
                  .status, 0);
    // A byte of the xz data changed (its check fails).
    std::string xz = readFile(dir + "/log.krf.xz");
    xz[xz.size() / 2] = char(xz[xz.size() / 2] ^ 0x55);
    writeFile(dir + "/bad.krf.xz", std::vector<uint8_t>(xz.begin(), xz.end()));
    writeFile(dir + "/undated.krf", LogBuilder().epochTime(1000).endOfEpoch().bytes);
    struct Case {
        const char* run;
        const char* err;
    };
    const Case cases[] = {
        {"\"$KESTRIN\" -f nosuch.log", "File Error: nosuch.log: No such file or directory\n"},
        {"\"$KESTRIN\" -f folder.krf", "File Error: folder.krf: cannot read the input: Is a directory\n"},
        {"TMPDIR=./nosuch \"$KESTRIN\" -f - < log.krf",
         "File Error: -: cannot create a temporary copy in TMPDIR: No such file or directory\n"},
        {"\"$KESTRIN\" -f bad.krf.xz", "Cannot read bad.krf.xz: damaged compressed data\n"},
        {"\"$KESTRIN\" -f cut.krf.gz", "Cannot read cut.krf.gz: the compressed data ends early\n"},
        {"\"$KESTRIN\" -f undated.krf",
         "No receiver date (\"RD\" with a year) in undated.krf: the epochs cannot be dated\n"},
        {"\"$KESTRIN\" -f log.krf -rv 3.5", "Unsupported Rinex Version\n"},
    };
    for (const Case& c : cases)
        for (const char* quiet : {"", " -q"}) {
            const BinaryRun run = runKestrinShell(dir, std::string(c.run) + quiet);
            EXPECT_EQ(run.status, 1) << c.run;
            EXPECT_EQ(run.err, c.err) << c.run << quiet;
            EXPECT_EQ(run.out.find("Error"), std::string::npos) << c.run << "\n" << run.out;
            if (*quiet) {
                EXPECT_EQ(run.out, "") << c.run;
            }
        }
    EXPECT_EQ(readFile(dir + "/bad.krf.xz"), xz);
}

// ---- The run summary ---------------------------------------------------------------------------------

std::string fileSizeText(const std::string& path) { return std::to_string(fs::file_size(path)); }

std::string summaryOf(const std::string& out) {
    const size_t at = out.find("The process is complete\nSummary\n");
    return at == std::string::npos ? "" : out.substr(at + 24);
}

TEST(Summary, CleanLog) {
    const std::string dir = caseFolder("SummaryClean");
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-rv", "3.05", "-G"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string year = writtenOutput(dir, "log.", "o").substr(4);   // "24o", ...
    std::string expected = "Summary\n"
                           "  Input: log.krf, " + fileSizeText(dir + "/log.krf") + " bytes, ends after a whole message\n"
                           "  Epochs: 5 read, 5 written\n"
                           "  Gaps: 1, longest 2 s\n"
                           "  Satellites: R 1, E 0, J 0, C 0, I 0, S 0\n"
                           "  Observation types: R 4, E 0, J 0, C 0, I 0, S 0\n"
                           "  Navigation records: R 0, E 0, J 0, C 0, I 0, S 0\n";
    const std::string base = "log." + year.substr(0, year.size() - 1);
    for (const char* ending : RINEX3_ENDINGS)
        if (fs::exists(dir + "/" + base + ending))
            expected += "  Written: " + base + ending + ", " + fileSizeText(dir + "/" + base + ending) + " bytes\n";
    expected += "  Dropped or replaced: none\n";
    EXPECT_EQ(summaryOf(run.out), expected) << run.out;
}

TEST(Summary, TruncatedAndDamagedLogs) {
    const std::string dir = scratchDir("SummaryTruncated");
    LogBuilder log = epochLog({1000, 2000, 3000});
    const size_t lastStart = log.bytes.size();
    log.epochTime(4000);
    std::vector<uint8_t> cut = log.bytes;
    cut.resize(cut.size() - 3);   // the last "~~" loses its checksum and separator
    writeFile(dir + "/log.krf", cut);
    const BinaryRun truncated = runKestrin(dir, {"-f", "log.krf", "-rv", "3.05"});
    ASSERT_EQ(truncated.status, 0) << truncated.err;
    const std::string at = std::to_string(lastStart);
    EXPECT_EQ(truncated.err, "Warning: log.krf: the log ends inside a message at byte " + at +
                                 " (that message is left out)\n");
    EXPECT_NE(summaryOf(truncated.out).find("bytes, ends inside a message at byte " + at + "\n  Epochs: 3 read, 3 written\n"),
              std::string::npos) << truncated.out;

    // An unknown identifier, a date too short for its fields and an ephemeris of no known layout.
    LogBuilder damaged = epochLog({1000, 2000});
    damaged.message("Zq", Body().u32(5)).message("RD", Body().u8(1)).message("GE", Body().zeros(9));
    const std::vector<uint8_t> tail = epochLog({3000}).bytes;
    damaged.raw(tail);
    writeFile(dir + "/damaged.krf", damaged.bytes);
    const BinaryRun run = runKestrin(dir, {"-f", "damaged.krf", "-rv", "3.05"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string summary = summaryOf(run.out);
    EXPECT_NE(summary.find("  Epochs: 3 read, 3 written\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("  Dropped or replaced:\n"
                           "    messages of unknown identifier, skipped: 1\n"
                           "    messages with an unusable length or body, skipped: 2\n"),
              std::string::npos) << summary;
}

// Values replaced in the files are counted by kind: an antenna height beyond F14.4 is written as 0.
TEST(Summary, ReplacedValuesAreCounted) {
    const std::string dir = caseFolder("SummaryReplaced");
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-DH", "1e20"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(summaryOf(run.out).find("  Dropped or replaced:\n    observation header values written as 0 or left out: 1\n"),
              std::string::npos) << run.out;
}

TEST(Summary, QuietRunPrintsNothing) {
    const std::string dir = caseFolder("SummaryQuiet");
    for (const char* option : {"-q", "--quiet"}) {
        const BinaryRun run = runKestrin(dir, {"-f", "log.krf", option});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(writtenOutput(dir, "log.", "o").empty());
}

}  // namespace

// On a terminal, standard error carries each pass's percent, cleared when the pass ends; a
// quiet run shows none (other runs of these tests write standard error to a file: none there).
TEST(Progress, ShownAndClearedOnATerminal) {
    const std::string dir = caseFolder("ProgressTerminal");
    ASSERT_EQ(runKestrinShell(dir, "script -qec '\"$KESTRIN\" -f log.krf' /dev/null > shown.txt && "
                                   "script -qec '\"$KESTRIN\" -f log.krf -q' /dev/null > quiet.txt")
                  .status, 0);
    const std::string shown = readFile(dir + "/shown.txt");
    for (const char* pass : {"Pass 1", "Pass 2"}) {
        std::string line = "\r";
        line += pass;
        line += ": 100%\r";
        line.append(line.size() - 2, ' ');
        line += '\r';
        EXPECT_NE(shown.find(line), std::string::npos) << pass << "\n" << shown;
    }
    EXPECT_EQ(readFile(dir + "/quiet.txt").find("Pass"), std::string::npos);
}
