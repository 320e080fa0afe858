// Epoch records: the epoch line, satellite selection and merging, block layout per system.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"
#include "support/run_binary.h"
#include "test_files.h"

namespace {

struct Fixture {
    std::unique_ptr<ObsState> obs = std::make_unique<ObsState>();
    RunChoice settings;
    EpochDate date{2024, 3, 1, 10, 20, 30, 0};
    double clock = 0.000123456789;

    void codes(int system, int position, std::vector<const char*> list) {
        for (const char* code : list) std::strcpy(obs->inventory.codes[system][position++], code);
    }
    void groupCodes(int system, int position, const char* signal) {
        const std::string s(signal);
        codes(system, position, {("C" + s).c_str(), ("L" + s).c_str(), ("D" + s).c_str(), ("S" + s).c_str()});
    }
    ObsSlot& slot(int system, int index, int number) {
        ObsSlot* table = system == SYS_GPS       ? obs->slots.gps
                         : system == SYS_GLONASS ? obs->slots.glonass
                         : system == SYS_BEIDOU  ? obs->slots.beidou
                         : system == SYS_SBAS    ? obs->slots.sbas
                                                 : obs->slots.galileo;
        ObsSlot& s = table[index];
        s.satNumber = number;
        if (obs->slots.used[system] <= index) obs->slots.used[system] = index + 1;
        return s;
    }
    int blanked = 0;   // values written blank, added up over the writes
    std::string write() {
        return captured([&](std::FILE* f) { writeEpochRecord(f, *obs, settings, date, clock, 0, &blanked); });
    }
};

void signal(ObsSlot& s, int i, double pr, double phase, double doppler, double snr, int ssi) {
    s.tracked[i] = true;
    s.pseudorange[i] = pr;
    s.carrierPhase[i] = phase;
    s.doppler[i] = doppler;
    s.snr[i] = float(snr);   // the slot holds quarter steps, exact in float
    s.ssi[i] = int8_t(ssi);
}

const std::string BLANK_BLOCK(64, ' ');

// One 64-column block from its fields: pseudorange, phase and Doppler in 14 columns, the
// signal strength in 13.
std::string block(const std::string& pr, const std::string& phase, char ssi, const std::string& doppler,
                  const std::string& snr) {
    EXPECT_EQ(pr.size() + phase.size() + doppler.size() + snr.size(), 55u) << pr << "|" << phase;
    return std::string(pr) + "  " + phase + " " + ssi + doppler + "   " + snr + "  ";
}

std::string lines(std::vector<std::string> list) {
    std::string text;
    for (const std::string& l : list) text += l + "\r\n";
    return text;
}

}  // namespace

TEST(EpochRecord, EpochLineAndBlocks) {
    Fixture f;
    f.groupCodes(SYS_GPS, 0, "1C");
    f.groupCodes(SYS_GPS, 5, "1W");
    f.groupCodes(SYS_GPS, 10, "2W");
    signal(f.slot(SYS_GPS, 0, 5), 0, 0.0, 118190154.155, -765.43, 42.5, 7);   // a reportable zero range
    ObsSlot& g12 = f.slot(SYS_GPS, 1, 12);
    signal(g12, 0, 22479637.671, -118132726.116, 1234.49, 45, 7);
    signal(g12, 2, 22479696.73, 92053707.887, 961.946, 37.5, 6);
    g12.tracked[1] = true;   // tracked without any value: not reportable
    f.slot(SYS_GPS, 2, 7);    // no tracked signal: no line
    EXPECT_EQ(compareLines(lines({
                  "> 2024 03 01 10 20 30.0000000  0  2       0.000123456789",
                  "G05" + block("         0.000", " 118190154.155", '7', "      -765.430", "       42.500") +
                      BLANK_BLOCK + BLANK_BLOCK,
                  "G12" + block("  22479637.671", "-118132726.116", '7', "      1234.490", "       45.000") +
                      BLANK_BLOCK +
                      block("  22479696.730", "  92053707.887", '6', "       961.946", "       37.500"),
              }), f.write()), "");
}

TEST(EpochRecord, EpochWithoutReportableSatellite) {
    Fixture f;
    f.groupCodes(SYS_GPS, 0, "1C");
    f.slot(SYS_GPS, 0, 5).tracked[0] = true;   // tracked, all four values zero
    f.clock = std::nan("");
    f.date = {2024, 12, 31, 23, 59, 59.9996f, 0};
    EXPECT_EQ(f.write(), "> 2025 01 01 00 00  0.0000000  0  0       0.000000000000\r\n");
    // A clock offset that rounds to zero from below loses its sign; one that does not keeps it.
    for (const double clock : {-0.0, -4e-13}) {
        f.clock = clock;
        EXPECT_EQ(f.write(), "> 2025 01 01 00 00  0.0000000  0  0       0.000000000000\r\n") << clock;
    }
    f.clock = -6e-13;
    EXPECT_EQ(f.write(), "> 2025 01 01 00 00  0.0000000  0  0      -0.000000000001\r\n");
}

// The second of the epoch line in F11.7, from its whole milliseconds.
TEST(EpochRecord, EpochLineSeconds) {
    const struct {
        float second;
        const char* field;
    } cases[] = {{0, " 0.0000000"}, {0.001f, " 0.0010000"}, {5.25f, " 5.2500000"}, {9.999f, " 9.9990000"},
                 {10, "10.0000000"}, {30.1f, "30.1000000"}, {59.999f, "59.9990000"}};
    for (const auto& c : cases) {
        Fixture f;
        f.date.second = c.second;
        EXPECT_EQ(f.write(), std::string("> 2024 03 01 10 20 ") + c.field + "  0  0       0.000123456789\r\n")
            << c.second;
    }
}

// Values that do not fit their columns are left blank: an observation beyond F14.3 (with the
// strength indicator of its phase), a clock offset beyond F15.12 (the optional field is left
// out); satellites outside G01-G32 get no line.
TEST(EpochRecord, ValuesBeyondTheirFieldsAreBlank) {
    Fixture f;
    f.groupCodes(SYS_GPS, 0, "1C");
    signal(f.slot(SYS_GPS, 0, 5), 0, 1e11, -1e10, 9999999999.999, 1e300, 7);
    signal(f.slot(SYS_GPS, 1, 33), 0, 22479637.671, 1.0, 1.0, 40, 7);
    f.clock = 1e300;
    const std::string blank14(14, ' ');
    EXPECT_EQ(compareLines(lines({"> 2024 03 01 10 20 30.0000000  0  1",
                                  "G05" + block(blank14, blank14, ' ', "9999999999.999", std::string(13, ' '))}),
                           f.write()), "");
    EXPECT_EQ(f.blanked, 3);   // pseudorange, phase and strength; the Doppler fits
    f.clock = -9.999999999999;
    EXPECT_EQ(f.write().substr(0, 58), "> 2024 03 01 10 20 30.0000000  0  1      -9.999999999999\r\n");
    f.clock = -10.0;
    EXPECT_EQ(f.write().substr(0, 37), "> 2024 03 01 10 20 30.0000000  0  1\r\n");
}

TEST(EpochRecord, DuplicateSlotsGiveOneMergedLine) {
    Fixture f;
    f.groupCodes(SYS_GPS, 0, "1C");
    f.groupCodes(SYS_GPS, 5, "1W");
    ObsSlot& first = f.slot(SYS_GPS, 0, 9);
    signal(first, 0, 20000000, 100, 1, 40, 6);
    first.tracked[1] = true;   // tracked with all values zero: a later slot may fill it
    ObsSlot& second = f.slot(SYS_GPS, 1, 9);
    signal(second, 0, 21000000, 200, 2, 41, 6);   // the first slot's own values win
    signal(second, 1, 20000001, 300, 3, 30, 5);
    ObsSlot& onlyLater = f.slot(SYS_GPS, 2, 14);
    onlyLater.tracked[0] = true;
    signal(f.slot(SYS_GPS, 3, 14), 0, 23000000, 400, 4, 35, 5);
    EXPECT_EQ(compareLines(lines({
                  "> 2024 03 01 10 20 30.0000000  0  2       0.000123456789",
                  "G09" + block("  20000000.000", "       100.000", '6', "         1.000", "       40.000") +
                      block("  20000001.000", "       300.000", '5', "         3.000", "       30.000"),
                  "G14" + block("  23000000.000", "       400.000", '5', "         4.000", "       35.000") + BLANK_BLOCK,
              }), f.write()), "");
}

TEST(EpochRecord, EverySlotOfTheTableIsCountedAndWritten) {
    Fixture f;
    f.groupCodes(SYS_GALILEO, 0, "1X");
    for (int i = 0; i < 36; ++i) signal(f.slot(SYS_GALILEO, i, i + 1), 0, 1, 0, 0, 0, 1);
    const std::string text = f.write();
    EXPECT_EQ(text.substr(0, 35), "> 2024 03 01 10 20 30.0000000  0 36");
    EXPECT_NE(text.find("\r\nE36 "), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 37);
}

TEST(EpochRecord, GlonassBlocksFollowTheCdmaSetting) {
    for (bool cdma : {true, false}) {
        Fixture f;
        f.settings.glonassCdmaEnabled = cdma;
        const char* signals[8] = {"1C", "1P", "2P", "2C", "3X", "4X", nullptr, "6X"};
        for (int g = 0; g < 8; ++g)
            if (signals[g]) f.groupCodes(SYS_GLONASS, 5 * g, signals[g]);
        ObsSlot& s = f.slot(SYS_GLONASS, 0, -7);
        s.glonassSlot = 17;
        for (int i : {0, 5, 7}) signal(s, i, 1000 + i, 0, 0, 0, 1);
        ObsSlot& unknown = f.slot(SYS_GLONASS, 1, 3);
        unknown.glonassSlot = 255;   // slot number not known: never written
        signal(unknown, 0, 1, 1, 1, 1, 1);
        const std::string text = f.write();
        const std::string first = block("      1000.000", "         0.000", '1', "         0.000", "        0.000");
        const std::string expected =
            cdma ? "R17" + first + BLANK_BLOCK + BLANK_BLOCK + BLANK_BLOCK + BLANK_BLOCK +
                       block("      1005.000", "         0.000", '1', "         0.000", "        0.000") +
                       block("      1007.000", "         0.000", '1', "         0.000", "        0.000")
                 : "R17" + first + BLANK_BLOCK + BLANK_BLOCK + BLANK_BLOCK + BLANK_BLOCK;
        EXPECT_EQ(text, lines({"> 2024 03 01 10 20 30.0000000  0  1       0.000123456789", expected})) << cdma;
    }
}

TEST(EpochRecord, BeidouAndSbasBlocksDependOnThePrn) {
    Fixture f;
    f.settings.systemEnabled[SYS_GLONASS] = false;
    f.groupCodes(SYS_BEIDOU, 10, "7I");
    f.groupCodes(SYS_BEIDOU, 30, "7D");
    f.groupCodes(SYS_BEIDOU, 34, "7Z");
    f.groupCodes(SYS_SBAS, 0, "1C");
    f.groupCodes(SYS_SBAS, 20, "5I");
    f.groupCodes(SYS_SBAS, 40, "5X");
    for (int prn : {3, 9, 20}) signal(f.slot(SYS_BEIDOU, prn == 3 ? 0 : prn == 9 ? 1 : 2, prn), 2, prn, 0, 0, 0, 1);
    for (int prn : {123, 131}) signal(f.slot(SYS_SBAS, prn == 123 ? 0 : 1, prn), 4, prn, 0, 0, 0, 1);
    const auto values = [](const char* pr) { return block(pr, "         0.000", '1', "         0.000", "        0.000"); };
    EXPECT_EQ(compareLines(lines({
                  "> 2024 03 01 10 20 30.0000000  0  5       0.000123456789",
                  "C03" + BLANK_BLOCK + values("         3.000") + BLANK_BLOCK,
                  "C09" + values("         9.000") + BLANK_BLOCK + BLANK_BLOCK,
                  "C20" + BLANK_BLOCK + BLANK_BLOCK + values("        20.000"),
                  "S23" + BLANK_BLOCK + BLANK_BLOCK + values("       123.000"),
                  "S31" + BLANK_BLOCK + values("       131.000") + BLANK_BLOCK,
              }), f.write()), "");
}

// Every written phase other than zero lists its LLI column, block by block in line order, with
// its satellite and slot signal; a zero phase, a phase too wide for its field and the blocks of
// unreported signals list none. The LLI column itself stays blank.
TEST(EpochRecord, WrittenPhasesListTheirLliColumns) {
    Fixture f;
    f.groupCodes(SYS_GPS, 0, "1C");
    f.groupCodes(SYS_GPS, 5, "1W");
    f.groupCodes(SYS_GPS, 10, "2W");
    ObsSlot& g05 = f.slot(SYS_GPS, 0, 5);
    signal(g05, 0, 21000000, 0.0, 1, 40, 6);           // written, but zero
    signal(g05, 2, 21000001, 110000000.5, 2, 41, 6);
    ObsSlot& g12 = f.slot(SYS_GPS, 1, 12);
    signal(g12, 0, 22000000, 1e10, 3, 42, 7);          // too wide: blank
    signal(g12, 1, 22000001, -92000000.25, 4, 43, 7);
    TextSink text;
    LliList lli;
    ASSERT_EQ(writeEpochRecord(text, *f.obs, f.settings, f.date, f.clock, 0, nullptr, lli), 2);
    struct Listed {
        size_t offset;
        int system, id, signal;
    };
    std::vector<Listed> listed;   // the indicator columns of the lines, in text order
    for (size_t i = 0; i < lli.size; ++i) {
        const LliLine& line = lli.line[i];
        for (int b = 0; b < MAX_CODE_SETS; ++b)
            if (line.phases >> b & 1u) listed.push_back({lliColumn(line, b), line.system, line.id, line.signal[b]});
    }
    const std::string record(text.bytes.get(), text.size);
    const size_t g05Line = record.find("\r\nG05") + 2, g12Line = record.find("\r\nG12") + 2;
    struct Expected {
        size_t offset;
        int id, signal;
    };
    const Expected expected[] = {{g05Line + 3 + 2 * 64 + 30, 5, 2}, {g12Line + 3 + 1 * 64 + 30, 12, 1}};
    ASSERT_EQ(listed.size(), std::size(expected));
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].offset, expected[i].offset) << i;
        EXPECT_EQ(listed[i].system, SYS_GPS) << i;
        EXPECT_EQ(listed[i].id, expected[i].id) << i;
        EXPECT_EQ(listed[i].signal, expected[i].signal) << i;
        EXPECT_EQ(record[listed[i].offset], ' ') << i;
        EXPECT_NE(record[listed[i].offset - 1], ' ') << i;   // the phase's last decimal before it
    }
}
