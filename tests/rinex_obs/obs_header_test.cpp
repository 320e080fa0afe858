// The observation header: every block at its columns, in its order, for RINEX 3.05 and 4.01.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/passes.h"
#include "rinex_obs/rinex_obs.h"
#include "support/run_binary.h"
#include "test_files.h"

namespace {

// Fills Conversion objects in memory, has writeObsHeader write their header and compares the text
// with lines spelled out column by column. station() supplies a rich data set and headerBody() the
// header expected from it, so a change to one needs the matching change in the other. Tests of a
// single block mostly start from a default Conversion and search the text for a run of
// neighbouring lines, which checks their order as well. setCodes and setList place codes and
// satellite lists, and header() passes the data through obsHeaderInput to the writer.
void setCodes(Conversion& c, int system, int position, std::vector<const char*> codes) {
    // An empty code takes up a position too. A list from position 0 with four codes, "" and then
    // C1W puts C1W at position 5, the start of the next group of five.
    for (const char* code : codes) std::strcpy(c.obs.inventory.codes[system][position++], code);
}

void setList(Conversion& c, int system, int g, float shift, std::vector<int> satellites) {
    c.obs.phaseShift.shift[system][g] = shift;
    // Keeps an overlong list from being written past the array. A gtest ASSERT leaves just this
    // helper, so the calling test would go on with the shift set and no satellites listed.
    ASSERT_LE(int(satellites.size()), LIST_CAPACITY[system]);
    for (size_t i = 0; i < satellites.size(); ++i) c.obs.phaseShift.satellites[system][g][i] = satellites[i];
}

// A station with every system but NavIC (disabled although it has codes).
std::unique_ptr<Conversion> station(double version) {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.format = rinexFormat(rinexVersionOf(version));
    // The NavIC codes set below must not show up in the header, neither as an observation type
    // line nor in the choice of the system letter.
    c->settings.choice.systemEnabled[SYS_NAVIC] = false;
    c->settings.antennaDeltaH = 1.2345;
    c->settings.antennaDeltaN = -0.5;
    c->runDate = {2026, 12, 22, 16, 49, 7};
    SiteInfo& site = c->receiver.site;
    site.markerName = "MRVA0";
    site.receiverId = "1234567";
    site.receiverType = "KESTREL RX";
    site.receiverVersion = "4.2.0-build-20240101-xyz";
    site.antennaType = "ANT-1 NONE";
    site.approxPosition[0] = -2148177.51249;
    site.approxPosition[1] = -3862331.1;
    site.approxPosition[2] = 4572104.0;
    // Each pair is frequency number, then slot: {1, 17} is printed as "R17  1". The pairs are out
    // of order on purpose of the check that the header sorts them by slot, and nine of them need a
    // second line, as one line holds eight.
    const int slots[9][2] = {{1, 17}, {-4, 1}, {5, 24}, {0, 3}, {-7, 9}, {6, 2}, {2, 11}, {-1, 12}, {3, 21}};
    for (int i = 0; i < 9; ++i) c->receiver.glonassSlots.entries[i] = {slots[i][0], slots[i][1]};
    c->receiver.glonassSlots.count = 9;

    setCodes(*c, SYS_GPS, 0, {"C1C", "L1C", "D1C", "S1C", "", "C1W", "L1W", "D1W", "S1W", "", "C2W", "L2W", "D2W", "S2W"});
    // Position 20 is the start of group 4 and position 25 of group 5, which is why the lists for
    // L5X and L1X below use 4 and 5. Codes are printed by position, so C5X comes before C1X.
    setCodes(*c, SYS_GPS, 20, {"C5X", "L5X", "D5X", "S5X", "", "C1X", "L1X", "D1X", "S1X"});
    setCodes(*c, SYS_GLONASS, 0, {"C1C", "L1C", "D1C", "S1C", "", "C1P", "L1P", "D1P", "S1P", "", "C2P", "L2P", "D2P", "S2P"});
    setCodes(*c, SYS_GALILEO, 0, {"C1X", "L1X", "D1X", "S1X"});
    setCodes(*c, SYS_GALILEO, 20, {"C5X", "L5X", "D5X", "S5X"});
    setCodes(*c, SYS_QZSS, 0, {"C1C", "L1C", "D1C", "S1C"});
    setCodes(*c, SYS_BEIDOU, 0, {"C2I", "L2I", "D2I", "S2I", "", "C8X", "L8X", "D8X", "S8X"});
    // The last L6I lands on position 19, the extra phase position of its group. It is not listed
    // as an observation type, so this group adds four codes to the BeiDou count of 20.
    setCodes(*c, SYS_BEIDOU, 15, {"C6I", "L6I", "D6I", "S6I", "L6I"});
    // There is no gap between the two signals here: C7D starts at position 30 and C7Z at 34.
    setCodes(*c, SYS_BEIDOU, 30, {"C7D", "L7D", "D7D", "S7D", "C7Z", "L7Z", "D7Z", "S7Z"});
    setCodes(*c, SYS_NAVIC, 0, {"C9A", "L9A", "D9A", "S9A"});
    setCodes(*c, SYS_SBAS, 0, {"C1C", "L1C", "D1C", "S1C"});
    setCodes(*c, SYS_SBAS, 20, {"C5I", "L5I", "D5I", "S5I"});
    setCodes(*c, SYS_SBAS, 40, {"C5X", "L5X", "D5X", "S5X"});

    setList(*c, SYS_GPS, 0, 0, {1, 5, 12});
    setList(*c, SYS_GPS, 1, -0.25f, {5});
    setList(*c, SYS_GPS, 4, 0.25f, {3, 7});
    setList(*c, SYS_GPS, 5, -0.25f, {});
    // 255 is outside the GLONASS slots, so the expected line counts 02 and lists R01 and R02.
    setList(*c, SYS_GLONASS, 0, 0, {1, 2, 255});
    setList(*c, SYS_GLONASS, 1, -0.25f, {});
    setList(*c, SYS_GLONASS, 2, 0.25f, {1});
    setList(*c, SYS_GALILEO, 0, 0.5f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    setList(*c, SYS_GALILEO, 4, 0.25f, {});
    // The lists hold full PRNs and the header prints two digits: 193 and 195 become J01 and J03,
    // and the SBAS numbers 120 and 133 become S20 and S33.
    setList(*c, SYS_QZSS, 0, 0, {193, 195});
    // PRN 7 and 20 lie within 6-58 and are missing from the expected L2I line, which lists C01,
    // C03 and C60. In the next list PRN 2 keeps the shift 0, while 10 and 30 move to a second L6I
    // line with 0.5 added.
    setList(*c, SYS_BEIDOU, 0, 0, {1, 3, 7, 20, 60});
    setList(*c, SYS_BEIDOU, 3, 0, {2, 10, 30});
    setList(*c, SYS_SBAS, 0, 0, {120, 133});
    setList(*c, SYS_SBAS, 4, 0.25f, {131});
    // Printed as it stands in "# OF SATELLITES"; it is not worked out from the lists above.
    c->obs.satelliteTotal = 27;
    c->nav.params.leapSeconds = 18;
    // current supplies TIME OF FIRST OBS and last supplies TIME OF LAST OBS. The float 12.3f has
    // to come out as 12.3000000, without the digits that widening adds, and the time scale 7 is
    // unknown and gives GPS.
    c->epochTime.current = {2024, 2, 29, 12, 0, 12.3f, 0};
    c->epochTime.last = {2024, 2, 29, 23, 59, 30, 7};
    return c;
}

std::string header(Conversion& c, float interval) {
    return captured([&](std::FILE* f) { writeObsHeader(f, obsHeaderInput(c, interval)); });
}

std::vector<std::string> headerBody(bool version3) {
    // One line holds 13 observation codes, so the 20 GPS and the 20 BeiDou codes each continue on
    // a second line with the system letter and count left blank. The receiver version is cut to
    // its 20 columns.
    std::vector<std::string> lines = {
        headerLine("     " + std::string(version3 ? "3.05" : "4.01") + "           OBSERVATION DATA    M",
                   "RINEX VERSION / TYPE"),
        headerLine("KESTRIN v0.1.2b     MORVA GNSS          20261222 164907 UTC ", "PGM / RUN BY / DATE"),
        headerLine("", "OBSERVER / AGENCY"),
        headerLine("MRVA0", "MARKER NAME"),
        headerLine("1234567             KESTREL RX          4.2.0-build-20240101", "REC # / TYPE / VERS"),
        headerLine(" -2148177.5125 -3862331.1000  4572104.0000", "APPROX POSITION XYZ"),
        headerLine("-Unknown-           ANT-1 NONE", "ANT # / TYPE"),
        headerLine("        1.2345        0.0000       -0.5000", "ANTENNA: DELTA H/E/N"),
        headerLine("G   20 C1C L1C D1C S1C C1W L1W D1W S1W C2W L2W D2W S2W C5X", "SYS / # / OBS TYPES"),
        headerLine("       L5X D5X S5X C1X L1X D1X S1X", "SYS / # / OBS TYPES"),
        headerLine("R   12 C1C L1C D1C S1C C1P L1P D1P S1P C2P L2P D2P S2P", "SYS / # / OBS TYPES"),
        headerLine("E    8 C1X L1X D1X S1X C5X L5X D5X S5X", "SYS / # / OBS TYPES"),
        headerLine("J    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES"),
        headerLine("C   20 C2I L2I D2I S2I C8X L8X D8X S8X C6I L6I D6I S6I C7D", "SYS / # / OBS TYPES"),
        headerLine("       L7D D7D S7D C7Z L7Z D7Z S7Z", "SYS / # / OBS TYPES"),
        headerLine("S   12 C1C L1C D1C S1C C5I L5I D5I S5I C5X L5X D5X S5X", "SYS / # / OBS TYPES"),
        headerLine("  9 R01 -4 R02  6 R03  0 R09 -7 R11  2 R12 -1 R17  1 R21  3", "GLONASS SLOT / FRQ #"),
        headerLine("    R24  5", "GLONASS SLOT / FRQ #"),
        headerLine(" C1C    0.000 C1P    0.000 C2P    0.000", "GLONASS COD/PHS/BIS"),
        headerLine("    30.000", "INTERVAL"),
        headerLine("  2024     2    29    12     0   12.3000000     GPS", "TIME OF FIRST OBS"),
        headerLine("  2024     2    29    23    59   30.0000000     GPS", "TIME OF LAST OBS"),
        headerLine("    18", "LEAP SECONDS"),
    };
    // The phase shift lines and the satellite count belong to 3.05 alone. G L2W got no list in
    // station() and still has a line, with shift 0 and count 00.
    if (version3) {
        const std::vector<std::string> shifts = {
            "G L1C  0.00000  03 G01 G05 G12",
            "G L1W -0.25000  01 G05",
            "G L2W  0.00000  00",
            "G L5X  0.25000  02 G03 G07",
            "G L1X -0.25000  00",
            "R L1C  0.00000  02 R01 R02",
            "R L1P -0.25000  00",
            "R L2P  0.25000  01 R01",
            "E L1X  0.50000  12 E01 E02 E03 E04 E05 E06 E07 E08 E09 E10",
            "                   E11 E12",
            "E L5X  0.25000  00",
            "J L1C  0.00000  02 J01 J03",
            "C L2I  0.00000  03 C01 C03 C60",
            "C L6I  0.00000  01 C02",
            "C L6I  0.50000  02 C10 C30",
            "S L1C  0.00000  02 S20 S33",
            "S L5I  0.25000  01 S31",
        };
        for (const std::string& s : shifts) lines.push_back(headerLine(s, "SYS / PHASE SHIFT"));
        lines.push_back(headerLine("    27", "# OF SATELLITES"));
    }
    lines.push_back(headerLine("", "END OF HEADER"));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l;
    return text;
}

}  // namespace

TEST(ObsHeader, Rinex305WritesEveryBlockInOrder) {
    auto c = station(3.05);
    // compareLines gives an empty text when both sides agree; otherwise its result shows up in the
    // failure message.
    EXPECT_EQ(compareLines(joined(headerBody(true)), header(*c, 30)), "");
}

TEST(ObsHeader, Rinex401HasNoPhaseShiftOrSatelliteCount) {
    auto c = station(4.01);
    EXPECT_EQ(compareLines(joined(headerBody(false)), header(*c, 30)), "");
}

TEST(ObsHeader, GlonassLines) {
    struct Case {
        const char* name;
        bool glonassEnabled;
        int slots;
        std::vector<std::string> expected;   // the GLONASS lines of the header
    };
    // An enabled GLONASS gets both lines even with no slot and no code known, the first with count
    // 0 and the second blank. An excluded one gets neither.
    const Case cases[] = {
        {"excluded", false, 3, {}},
        {"enabled, no satellite", true, 0,
         {headerLine("  0", "GLONASS SLOT / FRQ #"), headerLine("", "GLONASS COD/PHS/BIS")}},
        {"eight slots, one line", true, 8,
         {headerLine("  8 R01 -7 R02 -6 R03 -5 R04 -4 R05 -3 R06 -2 R07 -1 R08  0", "GLONASS SLOT / FRQ #"),
          headerLine("", "GLONASS COD/PHS/BIS")}},
    };
    for (const Case& k : cases) {
        auto c = std::make_unique<Conversion>();
        c->settings.choice.systemEnabled[SYS_GLONASS] = k.glonassEnabled;
        setCodes(*c, SYS_GPS, 0, {"C1C", "L1C", "D1C", "S1C"});
        // Gives R01 -7 up to R08 0. The count member is not set here, as it is in station(), yet
        // the header has to tell eight slots from none, so the number must come from the entries.
        for (int i = 0; i < k.slots; ++i) c->receiver.glonassSlots.entries[i] = {i - 7, i + 1};
        const std::string text = header(*c, 0);
        std::string glonassLines;
        for (size_t pos = 0; pos < text.size();) {
            // The loop depends on the text ending with a newline: npos + 1 is 0, which would send
            // pos back to the start.
            const size_t end = text.find('\n', pos) + 1;
            const std::string line = text.substr(pos, end - pos);
            if (line.find("GLONASS") != std::string::npos) glonassLines += line;
            pos = end;
        }
        EXPECT_EQ(glonassLines, joined(k.expected)) << k.name;
        // An interval of 0 stands for an unknown one and leaves the line out.
        EXPECT_EQ(text.find("INTERVAL"), std::string::npos) << "no interval known: " << k.name;
    }
}

TEST(ObsHeader, ObservationTypeLines) {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.systemEnabled[SYS_GLONASS] = false;
    const char* fourteen[] = {"C1C", "L1C", "D1C", "S1C", "C1W", "L1W", "D1W", "S1W", "C2W", "L2W", "D2W", "S2W", "C5X", "L5X"};
    // i + i / 4 skips each fifth position: codes 0 to 3 stay at 0 to 3, code 4 goes to 5 and code
    // 13 to 16. That leaves the extra phase positions empty.
    for (int i = 0; i < 14; ++i) std::strcpy(c->obs.inventory.codes[SYS_GALILEO][i + i / 4], fourteen[i]);
    // BeiDou extra phase positions never appear; a code of blanks is no code.
    setCodes(*c, SYS_BEIDOU, 0, {"C2I", "L2I", "D2I", "S2I", "L2X"});
    setCodes(*c, SYS_BEIDOU, 9, {"L8X"});
    // Position 24 is an extra phase position, and the blank code follows at 25. Counting either
    // would change the expected BeiDou count of 4.
    setCodes(*c, SYS_BEIDOU, 24, {"L5X", "  \t"});
    setCodes(*c, SYS_BEIDOU, 29, {"L1X"});
    const std::string text = header(*c, 0);
    const std::string expected =
        headerLine("E   14 C1C L1C D1C S1C C1W L1W D1W S1W C2W L2W D2W S2W C5X", "SYS / # / OBS TYPES") +
        headerLine("       L5X", "SYS / # / OBS TYPES") +
        headerLine("C    4 C2I L2I D2I S2I", "SYS / # / OBS TYPES");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // No format was chosen, so this also pins 4.01 as the default. The letter is M because Galileo
    // and BeiDou are both listed.
    EXPECT_EQ(text.substr(0, 42), "     4.01           OBSERVATION DATA    M ");
}

TEST(ObsHeader, FileSystemLetterFollowsTheListedSystems) {
    struct Case {
        const char* name;
        std::vector<int> codedSystems;
        int disabled;
        char letter;
    };
    // A single listed system gives its own letter; several, or none at all, give M. A value of -1
    // disables nothing.
    const Case cases[] = {
        {"GPS alone", {SYS_GPS}, -1, 'G'},
        {"SBAS alone", {SYS_SBAS}, -1, 'S'},
        {"GPS and BeiDou", {SYS_GPS, SYS_BEIDOU}, -1, 'M'},
        {"GPS disabled leaves Galileo", {SYS_GPS, SYS_GALILEO}, SYS_GPS, 'E'},
        {"no system", {}, -1, 'M'},
    };
    for (const Case& k : cases) {
        auto c = std::make_unique<Conversion>();
        c->receiver.site.systemLetter.assign(1, 'G');   // what the last "SX" said: not used
        for (int s : k.codedSystems) setCodes(*c, s, 0, {"C1C", "L1C", "D1C", "S1C"});
        if (k.disabled >= 0) c->settings.choice.systemEnabled[k.disabled] = false;
        // Index 40 is column 41 of the first line, where the system letter stands.
        EXPECT_EQ(header(*c, 0)[40], k.letter) << k.name;
    }
}

// The first header lines up to "ANTENNA: DELTA H/E/N" of the station with every metadata option.
TEST(ObsHeader, MetadataOptionsGiveTheirLinesInBothVersions) {
    for (double version : {3.05, 4.01}) {
        auto c = station(version);
        // The station already carries marker, receiver, antenna and position from its log, so the
        // expected lines also show that an option wins over the log.
        RunSettings& s = c->settings;
        s.comments[0] = "Day file of station ALGO";
        s.comments[1] = std::string(60, 'C');
        s.commentCount = 2;
        s.markerName = "ALGO";
        s.markerNumber = "40104M002";
        s.markerType = "GEODETIC";
        // A slash separates the parts of an option: observer and agency here, number, type and
        // version for the receiver, number and type for the antenna, and X, Y and Z for the
        // position.
        s.observerAgency = "J. Doe/Natural Resources Canada";
        s.receiverInfo = "5012345/KESTREL K2/5.2";
        s.antennaInfo = "A-77/TRM57971.00     NONE";
        s.positionText = "918129.4/-4346071.25/4561977.875";
        const std::string text = header(*c, 30);
        const std::string expected =
            headerLine("KESTRIN v0.1.2b     MORVA GNSS          20261222 164907 UTC ", "PGM / RUN BY / DATE") +
            headerLine("Day file of station ALGO", "COMMENT") + headerLine(std::string(60, 'C'), "COMMENT") +
            headerLine("J. Doe              Natural Resources Canada", "OBSERVER / AGENCY") +
            headerLine("ALGO", "MARKER NAME") +
            headerLine("40104M002", "MARKER NUMBER") +
            headerLine("GEODETIC", "MARKER TYPE") +
            headerLine("5012345             KESTREL K2          5.2", "REC # / TYPE / VERS") +
            headerLine("   918129.4000 -4346071.2500  4561977.8750", "APPROX POSITION XYZ") +
            headerLine("A-77                TRM57971.00     NONE", "ANT # / TYPE") +
            headerLine("        1.2345        0.0000       -0.5000", "ANTENNA: DELTA H/E/N");
        // 82 is the length of the first line: 60 columns, the 20 letters of "RINEX VERSION / TYPE"
        // and CR LF. It is skipped because the version in it differs between the two runs.
        EXPECT_EQ(compareLines(expected, text.substr(82, expected.size())), "") << version;
    }
}

TEST(ObsHeader, EmptyPartsKeepTheLogsValues) {
    auto c = station(4.01);
    // Two empty parts keep the number and type of the log, and just the version is replaced. In
    // the position below, X is empty and Z is missing altogether; both keep the log's value while
    // Y becomes 1.5.
    c->settings.receiverInfo = "//5.2";
    // Both parts are empty, so the type comes from the log and the number from antennaNumber.
    c->settings.antennaInfo = "/";
    c->settings.positionText = "/1.5";
    c->settings.observerAgency = "/NRCan";
    c->settings.antennaNumber = "AN-9";
    const std::string text = header(*c, 30);
    const std::string expected =
        headerLine("                    NRCan", "OBSERVER / AGENCY") + headerLine("MRVA0", "MARKER NAME") +
        headerLine("1234567             KESTREL RX          5.2", "REC # / TYPE / VERS") +
        headerLine(" -2148177.5125        1.5000  4572104.0000", "APPROX POSITION XYZ") +
        headerLine("AN-9                ANT-1 NONE", "ANT # / TYPE");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

TEST(ObsHeader, TextsAreCutToTheirFields) {
    auto c = std::make_unique<Conversion>();
    c->settings.antennaNumber = "ANTENNA-NUMBER-0123456789";
    c->receiver.site.markerName = std::string(70, 'M');
    // Control characters are removed before the cut, so the tab in the type below does not use up
    // one of its 20 columns. Full fields then stand side by side with no blank between them.
    c->receiver.site.receiverId = "ID-0123456789012345678\r\n";
    c->receiver.site.receiverType = "TYPE\t0123456789012345678901";
    c->receiver.site.receiverVersion = "V0123456789012345678901234";
    c->receiver.site.antennaType = "TYPE-OF-ANTENNA-0123456789012345678901234567890";
    c->receiver.site.approxPosition[0] = std::nan("");
    // Written with four decimals this is -300000000.0000, 15 characters for 14 columns, so it
    // becomes 0 just as NaN and infinity do.
    c->receiver.site.approxPosition[1] = -3e8;   // does not fit F14.4
    c->receiver.site.approxPosition[2] = INFINITY;
    const std::string text = header(*c, 0);
    const std::string expected =
        headerLine(std::string(60, 'M'), "MARKER NAME") +
        headerLine("ID-01234567890123456TYPE0123456789012345V0123456789012345678", "REC # / TYPE / VERS") +
        headerLine("        0.0000        0.0000        0.0000", "APPROX POSITION XYZ") +
        headerLine("ANTENNA-NUMBER-01234TYPE-OF-ANTENNA-0123", "ANT # / TYPE");   // 41-60 blank
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    int replaced = -1;
    // The text is thrown away here; the call is repeated for the return value, the number of
    // values that could not be written as given.
    captured([&](std::FILE* f) { replaced = writeObsHeader(f, obsHeaderInput(*c, 0)); });
    EXPECT_EQ(replaced, 3);   // the three coordinates written as 0
    auto days = std::make_unique<Conversion>();
    std::string text2;
    // 1276968.750 takes 11 characters and the field has 10. Unlike a coordinate, the interval is
    // not written as 0: its line is left out, and the value still counts as one replaced.
    text2 = captured([&](std::FILE* f) { replaced = writeObsHeader(f, obsHeaderInput(*days, 1276968.75f)); });
    EXPECT_EQ(text2.find("INTERVAL"), std::string::npos);   // beyond F10.3
    EXPECT_EQ(replaced, 1);
}

TEST(ObsHeader, TimesOfFirstAndLastObservation) {
    struct Case {
        const char* name;
        EpochDate first, last;
        std::string expected;
    };
    // The first case carries 59.9996 s across the end of the year. The scale 9 in the second is
    // unknown and is printed as GPS.
    const Case cases[] = {
        {"second rounds to 60 on 31 December", {2023, 12, 31, 23, 59, 59.9996f, 1}, {2024, 1, 1, 0, 0, 30, 3},
         headerLine("  2024     1     1     0     0    0.0000000UTC_USNO", "TIME OF FIRST OBS") +
             headerLine("  2024     1     1     0     0   30.0000000  UTC_SU", "TIME OF LAST OBS")},
        {"sub-second, GLONASS time", {2024, 7, 1, 5, 6, 7.1f, 2}, {2024, 7, 1, 5, 6, 8, 9},
         headerLine("  2024     7     1     5     6    7.1000000 GLONASS", "TIME OF FIRST OBS") +
             headerLine("  2024     7     1     5     6    8.0000000     GPS", "TIME OF LAST OBS")},
    };
    for (const Case& k : cases) {
        auto c = std::make_unique<Conversion>();
        c->epochTime.current = k.first;
        c->epochTime.last = k.last;
        // Searching for the three lines as one text also checks that the times follow the interval
        // directly, first before last.
        EXPECT_NE(header(*c, 0.1f).find(headerLine("     0.100", "INTERVAL") + k.expected), std::string::npos) << k.name;
    }
}

TEST(ObsHeader, PhaseShiftListsEverySatelliteItCounts) {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.format = rinexFormat(RINEX_305);
    c->settings.choice.systemEnabled[SYS_GLONASS] = false;
    setCodes(*c, SYS_GPS, 0, {"C1C", "L1C", "D1C", "S1C"});
    std::vector<int> gps;
    for (int prn = 1; prn <= 32; ++prn) gps.push_back(prn);
    setList(*c, SYS_GPS, 0, 0, gps);
    // BeiDou L6I: PRN 1-5 and 59-61 outside, 6-58 inside the group's range.
    setCodes(*c, SYS_BEIDOU, 15, {"C6I", "L6I", "D6I", "S6I", "L6I"});
    std::vector<int> beidou;
    // The list mixes both ranges, and the writer has to split it: 8 satellites keep the shift 0.25
    // and the 53 from 6 to 58 get 0.25 + 0.5 = 0.75, each part with its own count.
    for (int prn = 1; prn <= BEIDOU_SLOTS; ++prn) beidou.push_back(prn);
    setList(*c, SYS_BEIDOU, 3, 0.25f, beidou);
    const std::string text = header(*c, 0);
    auto satellites = [](char letter, int from, int to) {
        std::string s;
        for (int n = from; n <= to; ++n) s += std::string(" ") + letter + char('0' + n / 10) + char('0' + n % 10);
        return s;
    };
    // As wide as "G L1C  0.00000  32", so the satellites of a continuation line stand under those
    // of the first. A line takes ten, so 32 satellites need four lines.
    const std::string blanks(18, ' ');
    const std::string expected =
        headerLine("G L1C  0.00000  32" + satellites('G', 1, 10), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('G', 11, 20), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('G', 21, 30), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('G', 31, 32), "SYS / PHASE SHIFT") +
        headerLine("C L6I  0.25000  08" + satellites('C', 1, 5) + satellites('C', 59, 61), "SYS / PHASE SHIFT") +
        headerLine("C L6I  0.75000  53" + satellites('C', 6, 15), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('C', 16, 25), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('C', 26, 35), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('C', 36, 45), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('C', 46, 55), "SYS / PHASE SHIFT") +
        headerLine(blanks + satellites('C', 56, 58), "SYS / PHASE SHIFT") +
        headerLine("     0", "# OF SATELLITES");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}

// Satellite numbers outside their system's range (G01-G32, R01-R27) and GLONASS frequency
// numbers outside -7..+13 are neither listed nor counted, so every count states what follows it.
TEST(ObsHeader, NumbersOutsideTheirFieldsAreLeftOut) {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.format = rinexFormat(RINEX_305);
    setCodes(*c, SYS_GPS, 0, {"C1C", "L1C", "D1C", "S1C"});
    // 33 is the first number past G32, and the only one left to count is 3.
    setList(*c, SYS_GPS, 0, 0, {3, 150, 33});
    // Just {1, 17} and {3, 5} are valid. {14, 8} and {0, 28} lie one step past the frequency and
    // slot limits, and bad entries stand between the good ones, so the writer must skip them and
    // not stop at the first.
    const int slots[6][2] = {{1, 17}, {2, 120}, {3, 5}, {-128, 7}, {14, 8}, {0, 28}};
    for (int i = 0; i < 6; ++i) c->receiver.glonassSlots.entries[i] = {slots[i][0], slots[i][1]};
    const std::string text = header(*c, 0);
    EXPECT_NE(text.find(headerLine("  2 R05  3 R17  1", "GLONASS SLOT / FRQ #")), std::string::npos) << text;
    EXPECT_NE(text.find(headerLine("G L1C  0.00000  01 G03", "SYS / PHASE SHIFT")), std::string::npos) << text;
}

// More codes than three lines hold: every code is listed, so the count matches the list.
TEST(ObsHeader, EveryObservationCodeIsListed) {
    auto c = std::make_unique<Conversion>();
    // Fills all 60 positions, extra phase positions included, which count for Galileo but not for
    // BeiDou. The same code is repeated throughout, so the count of 60 also shows that duplicates
    // are kept.
    for (int p = 0; p < CODE_POSITIONS; ++p) std::strcpy(c->obs.inventory.codes[SYS_GALILEO][p], "C1X");
    const std::string text = header(*c, 0);
    std::string codes13;
    for (int i = 0; i < 13; ++i) codes13 += " C1X";
    // Four lines of 13 codes make 52, and the last line takes the other 8, which are 32 characters
    // at four each.
    const std::string expected = headerLine("E   60" + codes13, "SYS / # / OBS TYPES") +
                                 headerLine("      " + codes13, "SYS / # / OBS TYPES") +
                                 headerLine("      " + codes13, "SYS / # / OBS TYPES") +
                                 headerLine("      " + codes13, "SYS / # / OBS TYPES") +
                                 headerLine("      " + codes13.substr(0, 32), "SYS / # / OBS TYPES");
    EXPECT_NE(text.find(expected), std::string::npos) << text;
}
