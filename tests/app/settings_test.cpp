// Command line: option binding, flags, version check and period check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include KESTRIN_ARGPARSE_HEADER

#include "app/settings.h"

namespace {

RunSettings parsed(std::vector<std::string> args) {
    RunSettings settings;
    setDriverDefaults(settings);
    argparse::ArgumentParser parser("KESTRIN", PROGRAM_VERSION);
    defineOptions(parser, settings);
    args.insert(args.begin(), "KESTRIN");
    parser.parse_args(args);
    applyFlags(parser, settings);
    return settings;
}

TEST(CommandLine, NoOptionsGiveTheDriverDefaults) {
    const RunSettings s = parsed({});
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
    const RunSettings a = parsed({"-p", "30", "-f", "site0010.log", "-rv", "3.05", "-sc", "algo", "-mn", "1",
                                  "-rc", "2", "-cc", "CAN", "-DH", "1.5", "-DE", "-0.25", "-DN", "2", "-AN", "1234"});
    EXPECT_EQ(a.period, 30.0);
    EXPECT_EQ(a.fileName, "site0010.log");
    EXPECT_EQ(a.rinexVersion, 3.05);
    EXPECT_EQ(a.siteCode, "algo");
    EXPECT_EQ(a.monument, "1");
    EXPECT_EQ(a.receiverNumber, "2");
    EXPECT_EQ(a.country, "CAN");
    EXPECT_EQ(a.antennaDeltaH, 1.5);
    EXPECT_EQ(a.antennaDeltaE, -0.25);
    EXPECT_EQ(a.antennaDeltaN, 2.0);
    EXPECT_EQ(a.antennaNumber, "1234");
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
        for (int i = 0; i < SYSTEM_COUNT; ++i) EXPECT_EQ(s.choice.systemEnabled[i], i != c.system) << c.flag << " " << i;
        EXPECT_TRUE(s.choice.sbasEnabled) << c.flag;
    }
    EXPECT_FALSE(parsed({"-S"}).choice.sbasEnabled);
    EXPECT_FALSE(parsed({"-W"}).choice.sbasEnabled);
    EXPECT_FALSE(parsed({"-GC"}).choice.glonassCdmaEnabled);
    EXPECT_FALSE(parsed({"-SN"}).combinedNavFile);
    EXPECT_TRUE(parsed({"-ln"}).longNames);
    EXPECT_TRUE(parsed({"--longname"}).longNames);
}

TEST(CommandLine, CompressionFlagsAreOffByDefault) {
    EXPECT_FALSE(parsed({}).compactRinex);
    EXPECT_FALSE(parsed({}).gzip);
    EXPECT_TRUE(parsed({"--crx"}).compactRinex);
    for (const char* flag : {"-z", "--gzip"}) {
        const RunSettings s = parsed({flag});
        EXPECT_TRUE(s.gzip) << flag;
        EXPECT_FALSE(s.compactRinex) << flag;
    }
}

TEST(CommandLine, RejectedCommandLinesThrow) {
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"-p"}, {"-p", "abc"}, {"-p", "30s"}, {"positional"}, {"--nosuch=1"}};
    for (const auto& args : cases) EXPECT_ANY_THROW(parsed(args)) << args[0];
}

TEST(VersionCheck, AcceptsExactlyThreeVersions) {
    struct Case { double version; bool supported; const char* text; };
    const Case cases[] = {{3.05, true, "3.05"}, {4.0, true, "4"}, {4.00, true, "4"}, {4.01, true, "4.01"},
                          {3.5, false, ""}, {4.1, false, ""}, {3.0500001, false, ""}, {3.04, false, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(isSupportedVersion(c.version), c.supported) << c.version;
        if (c.supported) {
            EXPECT_EQ(versionText(c.version), c.text);
        }
    }
}

TEST(PeriodCheck, RejectsNonFiniteAndOverADay) {
    EXPECT_TRUE(checkPeriod(0).empty());
    EXPECT_TRUE(checkPeriod(-5).empty());
    EXPECT_TRUE(checkPeriod(30).empty());
    EXPECT_TRUE(checkPeriod(86400).empty());
    EXPECT_FALSE(checkPeriod(86400.5).empty());
    EXPECT_FALSE(checkPeriod(1e300).empty());
    EXPECT_FALSE(checkPeriod(std::numeric_limits<double>::infinity()).empty());
    EXPECT_FALSE(checkPeriod(std::numeric_limits<double>::quiet_NaN()).empty());
}

}  // namespace
