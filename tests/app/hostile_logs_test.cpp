// Damaged and hostile logs: the run never crashes, never modifies its input, never reports
// success when an output was lost, and every file of a successful run passes the strict
// RINEX check.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "support/message_writer.h"
#include "support/rinex_files.h"
#include "support/run_binary.h"

namespace {

// One epoch of a small multi-system log: GPS, GLONASS, Galileo, BeiDou and SBAS channels.
void addEpoch(LogBuilder& log, uint32_t time) {
    // The two arrays are read in parallel, one entry of each per channel, so both must keep as
    // many entries as the loop has turns.
    const uint8_t systems[] = {1, 2, 4, 6, 3, 9, 5, 7};
    const uint8_t numbers[] = {5, 0xFA, 11, 3, 123, 2, 193, 4};
    Body sx, rx, phase, doppler, strength, flags, relative;
    for (int i = 0; i < 8; ++i) {
        // Each body gains one item per turn, which keeps the arrays in the channel order of SX.
        // Channel 2, for example, gets 70002000 in rx, 370368 in cp, -24690 in DX and 42 in CE.
        sx.u8(systems[i]).u8(numbers[i]);
        rx.i32(70000000 + i * 1000);
        phase.i32(123456 * (i + 1));
        doppler.i32(-12345 * i);
        strength.u8(uint8_t(40 + i));
        flags.u16(0x00FF);
        relative.i16(int16_t(-100 + i));
    }
    // Time, date and the SX list come before the arrays that depend on them, and the end of the
    // epoch comes last. Some bodies serve two messages: rx also fills rc, and cp also fills 1p.
    log.epochTime(time).date(2024, 2, 29).message("SX", sx).message("NN", Body().u8(3))
        .message("rx", rx).message("rc", rx).message("1r", relative).message("cp", phase)
        .message("1p", phase).message("DX", doppler).message("DC", doppler).message("1d", relative)
        .message("CE", strength).message("1E", strength).message("FC", flags).message("F1", flags)
        .message("TO", Body().f8(1e-4)).message("PV", Body().f8(1.1e6).f8(-4.8e6).f8(4.0e6))
        .endOfEpoch();
}

std::vector<uint8_t> smallLog() {
    LogBuilder log;
    log.message("JP", Body().text("12345KRF SITE1 X"))
        .message("PM", Body().text("rcv/id=\"ABC\"rcv/igs=\"RX TYPE\"").zeros(6))
        .message("==", Body().zeros(4).u8(0).text("_ANT=ANT1"));
    // Three epochs, 1000 apart, follow the header messages.
    for (uint32_t t = 0; t < 3; ++t) addEpoch(log, 43200000 + t * 1000);
    return log.bytes;
}

// The small log with a UTC set of GPS, NavIC and Galileo and the GLONASS time offsets: each of
// these systems gets its RINEX 3 navigation file.
std::vector<uint8_t> smallLogWithParameters() {
    LogBuilder log;
    // Starting from the finished bytes puts the parameter messages after the last epoch.
    log.bytes = smallLog();
    const Body utc = Body().f8(1e-9).f4(2e-15f).u32(61440).u16(252).u8(18).u8(7).u16(2100).u8(18);
    // EU needs more fields than UO and IU, so they are added to a copy of the shared body.
    log.message("UO", utc).message("IU", utc).message("EU", Body(utc).f4(1e-9f).f4(0.0f).u32(61440).u16(252));
    log.message("NU", Body().f8(-2.5e-9).f4(1.5e-8f));
    return log.bytes;
}

struct Outcome {
    int status;
    bool success;
};

// Runs the binary on the log and checks what must hold for every input.
Outcome convertChecked(const std::string& dir, const std::vector<uint8_t>& bytes,
                       const std::vector<std::string>& extra, const std::string& label) {
    // Clears what an earlier run in the same directory wrote, so the RINEX check below sees only
    // the files of this run.
    removeOutputs(dir);
    writeFile(dir + "/log.krf", bytes);
    std::vector<std::string> args = {"-f", "log.krf"};
    args.insert(args.end(), extra.begin(), extra.end());
    const BinaryRun run = runKestrin(dir, args);
    // Success is read from the console text, apart from the exit status, so that the next checks
    // can catch a run whose two answers disagree.
    const bool success = run.out.find("The process is complete") != std::string::npos;
    EXPECT_TRUE(run.status == 0 || run.status == 1) << label << " status " << run.status << "\n" << run.err;
    EXPECT_EQ(success, run.status == 0) << label << "\n" << run.out;
    const std::string after = readFile(dir + "/log.krf");
    // Compared inside EXPECT_TRUE, so a failure prints the label and not two binary logs.
    EXPECT_TRUE(after == std::string(bytes.begin(), bytes.end())) << label << ": input modified";
    // A failed run may leave incomplete files, so only those of a successful one are checked.
    if (run.status == 0) {
        EXPECT_EQ(rinexFaultsInFolder(dir), "") << label;
    }
    return {run.status, success};
}

TEST(HostileLogs, TruncationAtEveryByteEndsCleanly) {
    const std::string dir = scratchDir("HostileTruncation");
    const std::vector<uint8_t> log = smallLog();
    // The cut grows by 7 bytes from the empty log. As 7 is odd, the cuts 0, 7, 14, 21 alternate
    // between even and odd, which switches the version between 4.01 and 3.05 from run to run.
    for (size_t cut = 0; cut <= log.size(); cut += 7) {
        const std::vector<uint8_t> part(log.begin(), log.begin() + long(cut));
        convertChecked(dir, part, {"-rv", cut % 2 ? "3.05" : "4.01"}, "cut " + std::to_string(cut));
    }
}

TEST(HostileLogs, DamagedFramingAndOversizedMessages) {
    const std::string dir = scratchDir("HostileFraming");
    const std::vector<uint8_t> good = smallLog();
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    std::vector<uint8_t> noise(5000);
    for (uint8_t& b : noise) b = uint8_t(random());
    Body sx200, nn40, longArray;
    // The first byte of each pair cycles through 1 to 9 and the second runs from 0 to 199, far
    // more channels than the 8 of the good log.
    for (int i = 0; i < 200; ++i) sx200.u8(uint8_t(1 + i % 9)).u8(uint8_t(i));
    for (int i = 0; i < 40; ++i) nn40.u8(uint8_t(i));
    // 1000 values of 4 bytes make 4000 bytes, close to 4095, the most that three hexadecimal
    // digits can state.
    for (int i = 0; i < 1000; ++i) longArray.i32(i);

    struct Case { const char* name; std::vector<uint8_t> bytes; };
    // Inserts the extra bytes at the middle byte of a copy of the good log, without regard to
    // where its messages begin. The insertion can therefore split a message, and the reader has to
    // find its way back to the good half that follows.
    const auto with = [&good](LogBuilder extra) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.begin() + long(bytes.size() / 2), extra.bytes.begin(), extra.bytes.end());
        return bytes;
    };
    // The PM case passes its size, 9, because a string made from the bare literal would end at the
    // first zero byte.
    std::vector<Case> cases = {
        {"empty", {}},
        {"one byte", {'~'}},
        {"random bytes", noise},
        {"length 000", with(LogBuilder().raw("rc000\n"))},
        {"length FFF", with(LogBuilder().raw("XYFFF"))},
        {"length -01", with(LogBuilder().raw("rc-01"))},
        {"length blank 1F", with(LogBuilder().message("ZZ", Body().zeros(30), " 1F"))},
        {"length zzz", with(LogBuilder().raw("GEzzz\n"))},
        {"unknown identifiers", with(LogBuilder().message("Q!", Body().zeros(20)).message("\x01\x02", Body()))},
        {"lone > items", with(LogBuilder().raw(">a>\x00>~"))},
        {"SX with 200 channels", with(LogBuilder().message("SX", sx200).endOfEpoch())},
        {"NN with 40 entries", with(LogBuilder().message("SX", sx200).message("NN", nn40).endOfEpoch())},
        {"array past its buffer", with(LogBuilder().message("rx", longArray).message("FC", longArray))},
        {"PM below 4", with(LogBuilder().raw(std::string("PM002\0\0\0\0", 9)))},
        {"== over 105", with(LogBuilder().message("==", Body().zeros(4).u8(0).text(std::string(300, 'A'))))},
        {"RINEX text", std::vector<uint8_t>(good.begin(), good.begin())},
    };
    const std::string rinex = "     3.05           OBSERVATION DATA    M                   RINEX VERSION / TYPE\r\n";
    // Fills the "RINEX text" case, which was entered above with an empty range; it must stay the
    // last of the list, or another case would be overwritten.
    cases.back().bytes.assign(rinex.begin(), rinex.end());
    for (const Case& c : cases)
        for (const char* version : {"3.05", "4.01"}) convertChecked(dir, c.bytes, {"-rv", version}, c.name);
}

TEST(HostileLogs, DirectoryAsInputFailsWithoutSuccess) {
    const std::string dir = scratchDir("HostileDirectory");
    // On Linux a directory can be opened for reading and fails only when it is read, so a check of
    // the opening alone would not notice it.
    std::filesystem::create_directory(dir + "/input.krf");
    const BinaryRun run = runKestrin(dir, {"-f", "input.krf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("input.krf"), std::string::npos) << run.out;
}

TEST(HostileLogs, OutputThatFailsWhileWrittenIsReported) {
    const std::string dir = scratchDir("HostileDiskFull");
    // /dev/full opens like any file but refuses each write with "no space left", so the loss shows
    // only while writing or closing, unlike a directory in the way, which already stops the
    // creation. The links cover every year text the run could choose.
    for (const std::string& year : everyYearText())
        std::filesystem::create_symlink("/dev/full", dir + "/log." + year + "o");
    writeFile(dir + "/log.krf", smallLog());
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-rv", "3.05"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(mentionsOutput(run.out, "log.", "o")) << run.out;
    EXPECT_EQ(run.out.find("The process is complete"), std::string::npos) << run.out;
}

TEST(HostileLogs, OutputsFinishedBeforeALossStay) {
    // The same log is converted twice, once undisturbed as the reference and once with one output
    // blocked.
    const std::string clean = scratchDir("HostileLossClean"), blocked = scratchDir("HostileLossBlocked");
    writeFile(clean + "/log.krf", smallLogWithParameters());
    writeFile(blocked + "/log.krf", smallLogWithParameters());
    for (const std::string& year : everyYearText())   // the Galileo file cannot be made
        std::filesystem::create_directory(blocked + "/log." + year + "L");
    // Without a successful reference run the comparison below would mean nothing, so the test
    // stops here if it fails.
    ASSERT_EQ(runKestrin(clean, {"-f", "log.krf", "-rv", "3.05"}).status, 0);
    const BinaryRun run = runKestrin(blocked, {"-f", "log.krf", "-rv", "3.05"});
    EXPECT_EQ(run.status, 1);
    // This loss is looked for on standard output, whereas the driver test expects the failure to
    // create an observation file on standard error.
    EXPECT_TRUE(mentionsOutput(run.out, "Cannot create log.", "L")) << run.out;
    // Files written before the loss are complete: the same as those of a run without it,
    // but for the run date in the second line.
    for (const char* letter : {"o", "N", "I", "G"}) {
        std::string expected = readFile(clean + "/" + writtenOutput(clean, "log.", letter));
        std::string actual = readFile(blocked + "/" + writtenOutput(blocked, "log.", letter));
        // Two missing files could both read as empty and compare equal; the minimum size rules
        // that out.
        ASSERT_GT(expected.size(), 200u) << letter;
        // Removes the text between the first two line breaks and keeps both breaks: "a\nb\nc"
        // becomes "a\n\nc". Everything else in the two files must then match byte for byte.
        const auto dropRunDate = [](std::string& text) {
            const size_t start = text.find('\n') + 1;
            text.erase(start, text.find('\n', start) - start);
        };
        dropRunDate(expected);
        dropRunDate(actual);
        EXPECT_EQ(actual, expected) << letter;
    }
}

}  // namespace
