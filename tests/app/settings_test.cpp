// Command line: option binding, flags, version check and period check.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include KESTRIN_ARGPARSE_HEADER

#include "app/header_fields.h"
#include "app/settings.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace {

// Builds the settings as a run would: defaults first, so an option that is not given keeps its
// default, then the bound options, then the flags. An exception from any step passes through to
// the caller, which the tests of rejected command lines depend on.
RunSettings parsed(std::vector<std::string> args) {
    RunSettings settings;
    setDriverDefaults(settings);
    argparse::ArgumentParser parser("KESTRIN", PROGRAM_VERSION);
    defineOptions(parser, settings);
    // The parser takes element 0 as the program name and skips it; without this line the first
    // option of each case would be lost.
    args.insert(args.begin(), "KESTRIN");
    // Has to come before parse_args: a position such as -1/-2/-3 starts with a dash and is no
    // plain number, so the parser would take it for an option.
    takePositionValue(args, settings);
    parser.parse_args(args);
    // The flags are read from the parser, so this can only follow parse_args.
    applyFlags(parser, settings);
    return settings;
}

TEST(CommandLine, NoOptionsGiveTheDriverDefaults) {
    const RunSettings s = parsed({});
    // The default file name is one blank, not an empty string.
    EXPECT_EQ(s.fileName, " ");
    EXPECT_EQ(s.rinexVersion, 4.00);
    for (bool enabled : s.choice.systemEnabled) EXPECT_TRUE(enabled);
    EXPECT_TRUE(s.choice.sbasEnabled);
    EXPECT_TRUE(s.choice.glonassCdmaEnabled);
    EXPECT_TRUE(s.combinedNavFile);
    EXPECT_FALSE(s.longNames);
    EXPECT_EQ(s.period, 0.0);
    EXPECT_EQ(s.siteCode, "MRVA");
    EXPECT_EQ(s.monument, "0");
    EXPECT_EQ(s.receiverNumber, "0");
    EXPECT_EQ(s.country, "USA");
    EXPECT_EQ(s.dataSource, "R");
    EXPECT_EQ(s.antennaNumber, "-Unknown-");
}

TEST(CommandLine, ValueOptionsBindInBothForms) {
    // The value -0.25 starts with a dash too, but as a plain negative number it is still accepted
    // as the value of -DE.
    const RunSettings a = parsed({"-p", "30", "-f", "site0010.log", "-rv", "3.05", "-sc", "algo", "-mn", "1",
                                  "-rc", "2", "-cc", "CAN", "-DH", "1.5", "-DE", "-0.25", "-DN", "2", "-AN", "1234"});
    EXPECT_EQ(a.period, 30.0);
    EXPECT_EQ(a.fileName, "site0010.log");
    EXPECT_EQ(a.rinexVersion, 3.05);
    // The site code is stored as typed; no upper-casing happens at this stage.
    EXPECT_EQ(a.siteCode, "algo");
    EXPECT_EQ(a.monument, "1");
    EXPECT_EQ(a.receiverNumber, "2");
    EXPECT_EQ(a.country, "CAN");
    EXPECT_EQ(a.antennaDeltaH, 1.5);
    EXPECT_EQ(a.antennaDeltaE, -0.25);
    EXPECT_EQ(a.antennaDeltaN, 2.0);
    EXPECT_EQ(a.antennaNumber, "1234");
    // The long form carries its value in the same argument, after the equals sign.
    const RunSettings b = parsed({"--period=30", "--filename=x.log", "--rinexver=4.01", "--sitecode=ALGO"});
    EXPECT_EQ(b.period, 30.0);
    EXPECT_EQ(b.fileName, "x.log");
    EXPECT_EQ(b.rinexVersion, 4.01);
    EXPECT_EQ(b.siteCode, "ALGO");
}

TEST(CommandLine, FlagsTurnOffTheirSystems) {
    struct Case { const char* flag; int system; };   // system -1: none of the six
    const Case cases[] = {{"-G", 0}, {"-R", 1}, {"-E", 2}, {"-J", 3}, {"-C", 4}, {"-I", 5}};
    for (const Case& c : cases) {
        const RunSettings s = parsed({c.flag});
        // Looks at every system, not just the one named, so a flag that also switched off a
        // neighbour fails. For -R only index 1 may be false.
        for (int i = 0; i < SYSTEM_COUNT; ++i) EXPECT_EQ(s.choice.systemEnabled[i], i != c.system) << c.flag << " " << i;
        EXPECT_TRUE(s.choice.sbasEnabled) << c.flag;
    }
    // SBAS has its own switch outside systemEnabled, and both -S and -W clear it.
    EXPECT_FALSE(parsed({"-S"}).choice.sbasEnabled);
    EXPECT_FALSE(parsed({"-W"}).choice.sbasEnabled);
    // -GC has to match as one option name; read as -G and -C joined, it would turn off systems 0
    // and 4 and leave glonassCdmaEnabled set.
    EXPECT_FALSE(parsed({"-GC"}).choice.glonassCdmaEnabled);
    EXPECT_FALSE(parsed({"-SN"}).combinedNavFile);
    EXPECT_TRUE(parsed({"-ln"}).longNames);
    EXPECT_TRUE(parsed({"--longname"}).longNames);
}

TEST(CommandLine, CompressionFlagsAreOffByDefault) {
    EXPECT_FALSE(parsed({}).compactRinex);
    EXPECT_FALSE(parsed({}).gzip);
    EXPECT_TRUE(parsed({"--crx"}).compactRinex);
    // Gzip and Compact RINEX are independent switches: asking for one must not bring in the other.
    for (const char* flag : {"-z", "--gzip"}) {
        const RunSettings s = parsed({flag});
        EXPECT_TRUE(s.gzip) << flag;
        EXPECT_FALSE(s.compactRinex) << flag;
    }
}

TEST(CommandLine, RejectedCommandLinesThrow) {
    // In order: an unknown option, a missing value, a value that is no number, a number with
    // trailing text, a stray positional argument and an unknown long option. The case "30s"
    // requires the whole value to be numeric, not just its beginning.
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"-p"}, {"-p", "abc"}, {"-p", "30s"}, {"positional"}, {"--nosuch=1"}};
    for (const auto& args : cases) EXPECT_ANY_THROW(parsed(args)) << args[0];
}

TEST(CommandLine, HeaderOptionsBindInBothFormsAndCommentsRepeat) {
    // The two -hc options stand apart, with others between them, to show that comments are
    // collected in command line order while the other options hold one value each.
    const RunSettings a = parsed({"-hc", "one", "-hm", "ALGO", "-hn", "40104M002", "-ht", "GEODETIC", "-ho", "A/B",
                                  "-hr", "1/2/3", "-ha", "4/5", "-hp", "1/2/3", "-hc", "two", "-d", "out"});
    // Stops the test on a wrong count, since the next lines index the comments.
    ASSERT_EQ(a.commentCount, 2);
    EXPECT_EQ(a.comments[0], "one");
    EXPECT_EQ(a.comments[1], "two");
    EXPECT_EQ(a.markerName, "ALGO");
    EXPECT_EQ(a.markerNumber, "40104M002");
    EXPECT_EQ(a.markerType, "GEODETIC");
    EXPECT_EQ(a.observerAgency, "A/B");
    EXPECT_EQ(a.receiverInfo, "1/2/3");
    EXPECT_EQ(a.antennaInfo, "4/5");
    EXPECT_EQ(a.positionText, "1/2/3");
    EXPECT_EQ(a.outputDir, "out");
    // The -G after the position checks that taking the value out leaves the following options to
    // be parsed as usual.
    const RunSettings negative = parsed({"-hp", "-2148177.5/-3862331.1/4572104", "-G"});
    EXPECT_EQ(negative.positionText, "-2148177.5/-3862331.1/4572104");
    EXPECT_FALSE(negative.choice.systemEnabled[0]);
    EXPECT_EQ(parsed({"--position", "-1/-2/-3"}).positionText, "-1/-2/-3");
    EXPECT_EQ(parsed({"--position=-1/-2/-3", "-R"}).positionText, "-1/-2/-3");
    // With -hp as the last argument there is no value to take, and that must be an error rather
    // than an empty position.
    EXPECT_THROW(parsed({"-G", "-hp"}), std::exception);
    const RunSettings b = parsed({"--comment=x", "--marker-name=N", "--marker-number=M", "--marker-type=T",
                                  "--observer=O", "--receiver-info=R", "--antenna=A", "--position=P",
                                  "--output-dir=D"});
    EXPECT_EQ(b.commentCount, 1);
    // Each option got a different letter, so two swapped bindings would change the joined string.
    // The position "P" is no coordinate: binding stores the text, and only checkHeaderOptions
    // judges it.
    EXPECT_EQ(b.markerName + b.markerNumber + b.markerType + b.observerAgency + b.receiverInfo + b.antennaInfo +
              b.positionText + b.outputDir, "NMTORAPD");
}

TEST(HeaderCheck, EachFieldAgainstItsWidth) {
    // Pairs of a text that just fills a field and one that is a character too long, for widths 20,
    // 40 and 60.
    const std::string s20(20, 'x'), s21(21, 'x'), s40(40, 'x'), s41(41, 'x'), s60(60, 'x'), s61(61, 'x');
    struct Case { std::vector<std::string> args; const char* message; };
    // An empty message means the options are accepted. Leading slashes leave the earlier parts
    // empty, so "//" and 21 characters after -hr reach VERSION alone. The longest position,
    // -99999999.9999, has exactly the 14 characters of F14.4, while 1e8 is the first size refused.
    const Case cases[] = {
        {{"-hc", s60, "-hm", s60, "-hn", s20, "-ht", s20, "-ho", s20 + "/" + s40, "-hr", s20 + "/" + s20 + "/" + s20,
          "-ha", s20 + "/" + s20, "-hp", "-99999999.9999/0/99999999.9999", "-AN", s20}, ""},
        {{"-hc", "ok", "-hc", s61}, "Too long for -hc: at most 60 characters"},
        {{"-hm", s61}, "Too long for -hm: at most 60 characters"},
        {{"-hn", s21}, "Too long for -hn: at most 20 characters"},
        {{"-ht", s21}, "Too long for -ht: at most 20 characters"},
        {{"-AN", s21}, "Too long for -AN: at most 20 characters"},
        {{"-ho", s21}, "Too long for -ho OBSERVER: at most 20 characters"},
        {{"-ho", "/" + s41}, "Too long for -ho AGENCY: at most 40 characters"},
        {{"-hr", "//" + s21}, "Too long for -hr VERSION: at most 20 characters"},
        {{"-hr", "/" + s21}, "Too long for -hr TYPE: at most 20 characters"},
        {{"-ha", s21}, "Too long for -ha NUMBER: at most 20 characters"},
        {{"-ha", "/" + s21},
         "Too long for -ha TYPE: at most 20 characters (or a model of up to 16, blanks and a 4-character radome)"},
        {{"-ha", "/KSIM-CR1           NONE"}, ""},   // IGS layout
        {{"-hr", "a/b/c/d"}, "Too many parts in -hr: give NUMBER/TYPE/VERSION (an empty part keeps the log's value)"},
        {{"-hp", "1/2/3/4"}, "Too many parts in -hp: give X/Y/Z (an empty part keeps the log's value)"},
        {{"-hp", "1/2/1e8"}, "Wrong value for -hp Z: give metres (ECEF) that fit F14.4, below 100000000 in size"},
        {{"-hp", "x"}, "Wrong value for -hp X: give metres (ECEF) that fit F14.4, below 100000000 in size"},
        {{"-hp", "/nan"}, "Wrong value for -hp Y: give metres (ECEF) that fit F14.4, below 100000000 in size"},
        {{"-hp", "//"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkHeaderOptions(parsed(c.args)), c.message) << c.args[0] << " " << c.args[1];
    std::vector<std::string> many;
    // The loop includes its upper bound, so it gives one comment more than the limit. Parsing must
    // survive the excess without throwing, because the message is left to checkHeaderOptions.
    for (int i = 0; i <= MAX_HEADER_COMMENTS; ++i) many.insert(many.end(), {"-hc", "c"});
    EXPECT_EQ(checkHeaderOptions(parsed(many)), "Too many -hc comments: at most 32");
}

TEST(HeaderCheck, TooLongValueEndsTheRunBeforeAnyFile) {
    const std::string dir = scratchDir("HeaderCheckBinary");
    // One byte is enough as a log: the run has to stop at the options, and the missing output
    // folder shows that it ended before creating anything.
    writeFile(dir + "/log.krf", {'x'});
    const BinaryRun run = runKestrin(dir, {"-f", "log.krf", "-hn", std::string(21, 'N'), "-d", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Too long for -hn: at most 20 characters\n");
    EXPECT_FALSE(std::filesystem::exists(dir + "/out"));
}

TEST(VersionCheck, AcceptsExactlyThreeVersions) {
    struct Case { double version; bool supported; const char* text; };
    // The literals 4.0 and 4.00 are the same number, so both print as "4". The value 3.0500001
    // shows that a near miss is not rounded to a supported version.
    const Case cases[] = {{3.05, true, "3.05"}, {4.0, true, "4"}, {4.00, true, "4"}, {4.01, true, "4.01"},
                          {3.5, false, ""}, {4.1, false, ""}, {3.0500001, false, ""}, {3.04, false, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(isSupportedVersion(c.version), c.supported) << c.version;
        // The text is compared for supported versions only; the empty strings in the other rows
        // are never used.
        if (c.supported) {
            EXPECT_EQ(versionText(c.version), c.text);
        }
    }
}

TEST(PeriodCheck, RejectsNonFiniteAndOverADay) {
    // checkPeriod returns an error text, empty when the period is accepted. Zero and negative
    // periods pass, and the limit of 86400 s is itself allowed.
    EXPECT_TRUE(checkPeriod(0).empty());
    EXPECT_TRUE(checkPeriod(-5).empty());
    EXPECT_TRUE(checkPeriod(30).empty());
    EXPECT_TRUE(checkPeriod(86400).empty());
    EXPECT_FALSE(checkPeriod(86400.5).empty());
    EXPECT_FALSE(checkPeriod(1e300).empty());
    EXPECT_FALSE(checkPeriod(std::numeric_limits<double>::infinity()).empty());
    // NaN compares false with every number, so a plain "greater than a day" test would let it
    // pass; the check has to reject it explicitly.
    EXPECT_FALSE(checkPeriod(std::numeric_limits<double>::quiet_NaN()).empty());
}

}  // namespace
