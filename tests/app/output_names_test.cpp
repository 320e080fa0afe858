// Output names and the output folder on the built binary: the names of every input form, version
// and name form, with data of 2019 (never the year of the run); "-d" and its failures; the
// antenna type of the log laid out or cut in "ANT # / TYPE".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/epoch_log.h"
#include "support/message_writer.h"
#include "support/run_binary.h"
#include "rinexcheck.h"

namespace fs = std::filesystem;

namespace {

// Two GPS epochs 30 s apart on 2019-01-01 from 00:00 (a span of one minute) and a GPS
// ephemeris (RINEX 3.05 writes a navigation file for GPS alone), with the "==" antenna event
// when antenna is not empty.
std::vector<uint8_t> dayLog(const std::string& antenna = "") {
    LogBuilder log;
    // The antenna event goes in ahead of both epochs. Its body is five zero bytes followed by the
    // text "_ANT=" and the type.
    if (!antenna.empty()) log.message("==", Body().zeros(4).u8(0).text("_ANT=" + antenna));
    for (int e = 0; e < 2; ++e) {
        RawEpoch epoch;
        // Epoch 0 is at 0 ms and epoch 1 at 30000 ms, which gives the 30 s interval that the long
        // names show as "30S".
        epoch.msOfDay = 30000 * uint32_t(e);
        epoch.year = 2019, epoch.month = 1, epoch.day = 1;
        RawChannel channel;
        channel.number = 7;
        channel.range = 1000000 + 2000 * e;
        channel.signal[0] = RawSignal{true, 0, 1500000 + 3000 * e, 10, 170};
        epoch.channels.push_back(channel);
        appendEpoch(log, epoch);
        if (e == 0) log.message("GE", gpsEphemerisBody(7));
    }
    return log.bytes;
}

// Every file under dir but the input, as paths relative to dir, sorted.
std::vector<std::string> outputsIn(const std::string& dir, const std::string& input) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) {
            const std::string name = fs::relative(entry.path(), dir).string();
            // The input is recognised by comparing text, so it must be given exactly as the
            // relative path reads, such as "dir/a.b.log".
            if (name != input) names.push_back(name);
        }
    // Directory iteration has no specified order; sorting makes the list comparable with the
    // expected names.
    std::sort(names.begin(), names.end());
    return names;
}

// The strict RINEX check's faults of the named files under dir; empty when all are clean.
std::string faultsOf(const std::string& dir, const std::vector<std::string>& names) {
    // An empty list of names also gives an empty string, so this result says nothing about which
    // files exist.
    std::string faults;
    for (const std::string& name : names)
        for (const RinexFault& f : checkRinexFile(dir + "/" + name)) faults += formatRinexFault(name, f) + "\n";
    return faults;
}

// Takes its own copy, so the caller's list keeps its order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Site MRVA is what a run without "-sc" uses. The start is 2019, day 001, 00:00, and the period is
// 30 s between the epochs plus one 30 s interval, 60 s or "01M".
const std::string LONG_BASE = "MRVA00USA_R_20190010000_01M";

std::vector<std::string> expectedNames(const std::string& shortBase, bool rinex3, bool longNames) {
    // shortBase is ignored here: a long name takes neither the base nor the folder of the input,
    // so the outputs for "dir/a.b.log" are expected in the run's own folder.
    if (longNames) return sorted({LONG_BASE + "_30S_MO.rnx", LONG_BASE + (rinex3 ? "_GN.rnx" : "_MN.rnx")});
    // shortBase carries the input's folder, so short-named files land beside the input. Version 4
    // has its navigation file under ".19p_MN.rnx" instead of ".19N".
    return sorted({shortBase + ".19o", shortBase + (rinex3 ? ".19N" : ".19p_MN.rnx")});
}

TEST(OutputNames, EveryInputFormVersionAndNameForm) {
    struct Input { const char* path; const char* shortBase; };
    // The paths cover a plain extension, none at all, a second dot together with a folder, and a
    // leading dot that is no extension.
    const Input inputs[] = {{"site0010.log", "site0010"}, {"noext", "noext"}, {"dir/a.b.log", "dir/a.b"},
                            {".hidden", ".hidden"}};
    int run = 0;
    for (const Input& input : inputs)
        for (const char* version : {"3.05", "4.01"})
            for (bool longNames : {false, true}) {
                // Every combination has its own folder, since outputsIn would also list the files
                // of an earlier run: 4 inputs, 2 versions and 2 name forms make 16 folders.
                const std::string dir = scratchDir("OutputNames" + std::to_string(run++));
                // Made for each input, though one of them uses it; outputsIn lists regular files,
                // so an empty folder does not show.
                fs::create_directories(dir + "/dir");
                writeFile(dir + "/" + input.path, dayLog());
                std::vector<std::string> args = {"-f", input.path, "-rv", version};
                if (longNames) args.push_back("-ln");
                const BinaryRun r = runKestrin(dir, args);
                const std::string what = std::string(input.path) + " " + version + (longNames ? " -ln" : "");
                EXPECT_EQ(r.status, 0) << what << "\n" << r.out;
                EXPECT_EQ(outputsIn(dir, input.path), expectedNames(input.shortBase, version[0] == '3', longNames))
                    << what;
                EXPECT_EQ(faultsOf(dir, outputsIn(dir, input.path)), "") << what;
            }
}

TEST(OutputNames, LongNameChecksHoldForRinex3) {
    const std::string dir = scratchDir("OutputNamesRinex3Checks");
    writeFile(dir + "/site0010.log", dayLog());
    // "ALGOX" has five characters where the site code takes four.
    const BinaryRun r = runKestrin(dir, {"-f", "site0010.log", "-rv", "3.05", "-ln", "-sc", "ALGOX"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nWrong site code length\n"), std::string::npos) << r.out;
    // The refused name must stop the run before any file is created, the navigation file included.
    EXPECT_EQ(outputsIn(dir, "site0010.log"), std::vector<std::string>{});
}

TEST(OutputFolder, TakesEveryOutputOfBothNameForms) {
    struct Case { std::vector<std::string> options; std::string folder; std::vector<std::string> names; };
    // The options are given with missing, nested and existing folders, with and without a closing
    // slash. Cases without "-rv" expect the version 4 names. In the split case the observation
    // name is made of "site", day 001 and the hour letter "a", while the navigation file keeps its
    // unsplit name.
    const Case cases[] = {
        {{"-d", "new/sub"}, "new/sub/", expectedNames("site0010", false, false)},
        {{"--output-dir", "out/", "-ln"}, "out/", expectedNames("", false, true)},
        {{"-d", "out", "-ln", "-rv", "3.05"}, "out/", expectedNames("", true, true)},
        {{"-d", "logs", "-rv", "3.05"}, "logs/", expectedNames("site0010", true, false)},   // existing folder
        {{"-d", "out", "-rv", "3.05", "--split", "1H"}, "out/", {"site001a.19o", "site0010.19N"}},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string dir = scratchDir("OutputFolder" + std::to_string(run++));
        fs::create_directories(dir + "/logs");
        writeFile(dir + "/logs/site0010.log", dayLog());
        std::vector<std::string> args = {"-f", "logs/site0010.log"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const BinaryRun r = runKestrin(dir, args);
        EXPECT_EQ(r.status, 0) << c.folder << "\n" << r.out;
        std::vector<std::string> expected;
        for (const std::string& name : c.names) expected.push_back(c.folder + name);
        // The input's folder logs/ lies under dir too, so an output written beside the input
        // instead of into the chosen folder would fail this comparison.
        EXPECT_EQ(outputsIn(dir, "logs/site0010.log"), sorted(expected)) << c.folder;
        EXPECT_EQ(faultsOf(dir, expected), "") << c.folder;
    }
}

TEST(OutputFolder, FolderThatCannotBeMadeEndsTheRunBeforeReading) {
    const std::string dir = scratchDir("OutputFolderFails");
    writeFile(dir + "/site0010.log", dayLog());
    // A regular file in the place of a folder: one case asks for a folder below it, the other
    // names the file itself.
    writeFile(dir + "/plain", {'x'});
    struct Case { const char* folder; const char* message; };
    // Runs as root write anywhere: a folder under a regular file cannot be created by anyone.
    const Case cases[] = {{"plain/sub", "Cannot create output folder plain/sub: Not a directory"},
                          {"plain", "Cannot use output folder plain: not a folder"}};
    for (const Case& c : cases) {
        const BinaryRun r = runKestrin(dir, {"-f", "site0010.log", "-d", c.folder});
        EXPECT_EQ(r.status, 1) << c.folder;
        EXPECT_NE(r.out.find(std::string("\n") + c.message + "\n"), std::string::npos) << r.out;
        // The progress line must be missing, which shows that the folder is checked before the
        // conversion starts.
        EXPECT_EQ(r.out.find("Conversion in progress"), std::string::npos) << r.out;
        // "plain" is listed because it is not the input; nothing else may have been added.
        EXPECT_EQ(outputsIn(dir, "site0010.log"), std::vector<std::string>{"plain"}) << c.folder;
    }
}

// The "ANT # / TYPE" line of the observation file of a run.
std::string antennaLine(const std::string& dir) {
    const std::string text = readFile(dir + "/site0010.19o");
    const size_t end = text.find("ANT # / TYPE");
    // A RINEX header line holds 60 columns of data before its label, so the data is the 60
    // characters in front of the label. The result is empty when the label is missing or has less
    // than that before it.
    return end == std::string::npos || end < 60 ? "" : text.substr(end - 60, 60);
}

TEST(AntennaType, IgsLayoutOrCutWithANote) {
    // The type field has 20 columns, 16 for the model and 4 for the radome. A text that is too
    // long just because of its blanks is laid out again without a note. When the model itself
    // exceeds 16, the first 20 characters are kept and a note is due. A text that already fits is
    // not rearranged.
    struct Case { const char* logText; const char* field; bool note; };
    const Case cases[] = {
        {"KSIM-CR1           NONE", "KSIM-CR1        NONE", false},      // model, blanks, radome
        {"TRM57971.00     NONE", "TRM57971.00     NONE", false},         // already 20
        {"LEIAR25.R3 LEIT", "LEIAR25.R3 LEIT", false},                   // short: as it is
        {"AN-ANTENNA-MODEL-TOO-LONG NONE", "AN-ANTENNA-MODEL-TOO", true}, // model over 16
        {"ONE-LONG-ANTENNA-NAME-WITHOUT-RADOME", "ONE-LONG-ANTENNA-NAM", true},
    };
    int run = 0;
    for (const Case& c : cases) {
        const std::string dir = scratchDir("AntennaType" + std::to_string(run++));
        writeFile(dir + "/site0010.log", dayLog(c.logText));
        const BinaryRun r = runKestrin(dir, {"-f", "site0010.log", "-AN", "1234"});
        EXPECT_EQ(r.status, 0) << r.out;
        // The antenna number fills the first 20 columns and the type the next 20; the last 20 stay
        // blank.
        std::string expected = std::string("1234                ") + c.field;
        expected.resize(60, ' ');
        EXPECT_EQ(antennaLine(dir), expected) << c.logText;
        const std::string note = std::string("Antenna type \"") + c.logText + "\" is longer than 20 characters: "
                                 "\"ANT # / TYPE\" gets \"" + c.field + "\"\n";
        // Standard error is compared whole, so a type that is merely laid out again must leave it
        // empty.
        EXPECT_EQ(r.err, c.note ? note : "") << c.logText;
        EXPECT_EQ(faultsOf(dir, {"site0010.19o"}), "") << c.logText;
    }
    // A type given with -ha replaces the log's and needs no note.
    const std::string dir = scratchDir("AntennaTypeOption");
    writeFile(dir + "/site0010.log", dayLog("ONE-LONG-ANTENNA-NAME-WITHOUT-RADOME"));
    const BinaryRun r = runKestrin(dir, {"-f", "site0010.log", "-ha", "/TRM57971.00 NONE"});
    EXPECT_EQ(r.err, "");
    // Nothing stands before the slash in the option, so the number reads "-Unknown-". The type is
    // kept as typed, its radome not moved to column 17.
    EXPECT_EQ(antennaLine(dir).substr(0, 40), "-Unknown-           TRM57971.00 NONE    ");
}

TEST(OutputNames, LongNamesLeaveTheMarkerNameToTheLogOrTheOption) {
    LogBuilder log;
    // The marker name is expected to be the second word, "KSIM0"; "extra" must not reach the
    // header.
    log.message("JP", Body().zeros(5).text("KRF  KSIM0 extra"));
    log.raw(dayLog());
    struct Case { std::vector<std::string> options; std::string marker; };
    // "-sc" changes the file name alone, so the marker still comes from the log. "-hm" replaces
    // it.
    const Case cases[] = {{{"-ln", "-sc", "ALGO"}, "KSIM0"}, {{"-ln", "-sc", "ALGO", "-hm", "ALGO M001"}, "ALGO M001"}};
    int run = 0;
    for (const Case& c : cases) {
        const std::string dir = scratchDir("MarkerName" + std::to_string(run++));
        writeFile(dir + "/site0010.log", log.bytes);
        std::vector<std::string> args = {"-f", "site0010.log"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(runKestrin(dir, args).status, 0);
        const std::string text = readFile(dir + "/ALGO00USA_R_20190010000_01M_30S_MO.rnx");
        std::string line = c.marker;
        line.resize(60, ' ');
        // The marker is padded to 60 columns and matched from the line break before it to the one
        // after the label, so leftover text behind the name would fail.
        EXPECT_NE(text.find("\n" + line + "MARKER NAME\r\n"), std::string::npos) << text.substr(0, 800);
        EXPECT_EQ(faultsOf(dir, outputsIn(dir, "site0010.log")), "");
    }
}

TEST(HeaderComments, FollowTheRunLineOfEveryFile) {
    // Each comment text is filled to 60 columns before its label: 16 + 44 and 11 + 49. The lines
    // are expected in the order of the "-hc" options.
    const std::string comments = "Day file of ALGO" + std::string(44, ' ') + "COMMENT\r\n" + "second line" +
                                 std::string(49, ' ') + "COMMENT\r\n";
    for (const char* version : {"3.05", "4.01"}) {
        const std::string dir = scratchDir(std::string("HeaderComments") + version);
        writeFile(dir + "/site0010.log", dayLog());
        ASSERT_EQ(runKestrin(dir, {"-f", "site0010.log", "-rv", version, "-hc", "Day file of ALGO", "-hc",
                                   "second line"}).status, 0);
        for (const std::string& name : outputsIn(dir, "site0010.log")) {
            const std::string text = readFile(dir + "/" + name);
            const size_t run = text.find("PGM / RUN BY / DATE\r\n");
            // Going on without the label would add 21 to npos, which wraps round to 20 and
            // compares an unrelated place.
            ASSERT_NE(run, std::string::npos) << name;
            // The label has 19 characters and the line end 2, so run + 21 is the start of the next
            // line: the comments must follow directly.
            EXPECT_EQ(text.substr(run + 21, comments.size()), comments) << name;
        }
        EXPECT_EQ(faultsOf(dir, outputsIn(dir, "site0010.log")), "") << version;
    }
}

}  // namespace
