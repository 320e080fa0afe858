// End to end: krfsim writes a log of a known station, KESTRIN converts it, and RTKLIB's
// rnx2rtkp (used only as a RINEX reader) solves single-point positions from the observation
// and navigation files, for each system alone and together. The log spans a midnight that is
// also a GPS week rollover and has a receiver outage, so epoch dating across gaps and days and
// week handling are on the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "krfsim/krfsim.h"
#include "rinexcheck.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr double LAT = 22.3027, LON = 114.1772, HEIGHT = 60.0;

struct Outputs {
    std::string dir305, dir401;
    std::map<char, std::string> rinex3;   // 'o' observation; 'N', 'G', 'L', 'C', 'I', 'Q', 'H' navigation
    std::string obs401, nav401;           // RINEX 4.01 observation and mixed navigation files
    int epochs = 0;
};

Outputs outputs;

int run(const std::string& command) { return std::system(command.c_str()); }

std::string findEnding(const std::string& dir, const std::string& ending) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            return entry.path().string();
    }
    return "";
}

// A solution: how many epochs rnx2rtkp solved and the median 3-D error against the truth.
struct Solution {
    int solved = 0;
    double median = 1e9;
    double percentile95 = 1e9;   // of the solved epochs
};

// rnx2rtkp with the simulated atmosphere modelled (broadcast ionosphere from the GPS navigation
// header, Saastamoinen troposphere), or with both models off.
Solution solve(const std::string& name, int navsys, const std::string& obs, const std::vector<std::string>& navs,
               bool models = true) {
    const std::string dir = fs::path(obs).parent_path().string();
    const std::string conf = dir + "/" + name + ".conf", pos = dir + "/" + name + ".pos";
    std::ofstream(conf) << "pos1-posmode=single\npos1-frequency=l1\npos1-soltype=forward\npos1-elmask=5\n"
                        << (models ? "pos1-ionoopt=brdc\npos1-tropopt=saas\n" : "pos1-ionoopt=off\npos1-tropopt=off\n")
                        << "pos1-tidecorr=off\npos1-sateph=brdc\n"
                           "pos1-navsys=" << navsys << "\nout-solformat=xyz\nout-outhead=off\nout-timeform=tow\n";
    std::string command = "rnx2rtkp -k " + conf + " -o " + pos + " " + obs;
    for (const std::string& nav : navs) command += " " + nav;
    EXPECT_EQ(run(command + " 2>/dev/null"), 0) << command;
    const krfsim::Vec3 truth = krfsim::llhToEcef(LAT, LON, HEIGHT);
    std::ifstream in(pos);
    std::string line;
    std::vector<double> errors;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream fields(line);
        double week, tow, x, y, z;
        if (!(fields >> week >> tow >> x >> y >> z)) continue;
        errors.push_back(std::sqrt((x - truth.x) * (x - truth.x) + (y - truth.y) * (y - truth.y) + (z - truth.z) * (z - truth.z)));
    }
    Solution s;
    s.solved = int(errors.size());
    if (!errors.empty()) {
        std::sort(errors.begin(), errors.end());
        s.median = errors[errors.size() / 2];
        s.percentile95 = errors[errors.size() * 95 / 100];
    }
    std::printf("%-22s solved %4d of %4d epochs, 3-D error median %.4f m, 95 %% %.4f m\n", name.c_str(), s.solved,
                outputs.epochs, s.median, s.percentile95);
    return s;
}

// At least 95 % of the epochs solved with a median 3-D error below 0.5 m; and no stretch of
// wrong fixes (after the outage, after midnight) hiding under the median.
void expectGood(const Solution& s) {
    EXPECT_GE(s.solved, int(std::ceil(0.95 * outputs.epochs)));
    EXPECT_LT(s.median, 0.5);
    EXPECT_LT(s.percentile95, 0.5);
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(run("command -v rnx2rtkp >/dev/null"), 0)
            << "rnx2rtkp (Debian package rtklib) is needed; scripts/setup.sh installs it";
        const std::string dir = scratchDir("end_to_end");
        const std::string log = dir + "/e2e.krf";
        ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + log +
                      " --start 2025-06-07T23:00:00 --duration 7200 --interval 10 --outage 2400 300 --atmosphere --seed 7 --llh " +
                      std::to_string(LAT) + " " + std::to_string(LON) + " " + std::to_string(HEIGHT)),
                  0);
        outputs.dir305 = dir + "/r305";
        outputs.dir401 = dir + "/r401";
        for (const std::string& d : {outputs.dir305, outputs.dir401}) {
            fs::create_directories(d);
            fs::copy_file(log, d + "/e2e.krf", fs::copy_options::overwrite_existing);
        }
        const BinaryRun r305 = runKestrin(outputs.dir305, {"-f", "e2e.krf", "-rv", "3.05"});
        ASSERT_EQ(r305.status, 0) << r305.out << r305.err;
        const BinaryRun r401 = runKestrin(outputs.dir401, {"-f", "e2e.krf", "-rv", "4.01"});
        ASSERT_EQ(r401.status, 0) << r401.out << r401.err;
        for (char c : {'o', 'N', 'G', 'L', 'C', 'I', 'Q', 'H'}) outputs.rinex3[c] = findEnding(outputs.dir305, std::string(1, c));
        outputs.obs401 = findEnding(outputs.dir401, "o");
        outputs.nav401 = findEnding(outputs.dir401, "_MN.rnx");
        std::ifstream obs(outputs.rinex3['o']);
        std::string line;
        while (std::getline(obs, line))
            if (line.rfind("> ", 0) == 0) ++outputs.epochs;
    }
};

}  // namespace

// Every file of both runs passes the strict RINEX check.
TEST_F(EndToEnd, EveryFilePassesTheRinexCheck) {
    std::vector<std::string> files = {outputs.obs401, outputs.nav401};
    for (const auto& [kind, path] : outputs.rinex3) files.push_back(path);
    for (const std::string& file : files) {
        ASSERT_FALSE(file.empty());
        std::string faults;
        for (const RinexFault& f : checkRinexFile(file)) faults += formatRinexFault(file, f) + "\n";
        EXPECT_EQ(faults, "");
    }
}

TEST_F(EndToEnd, ConversionWritesEveryRinex3File) {
    for (const auto& [kind, path] : outputs.rinex3) EXPECT_FALSE(path.empty()) << "no file ending in " << kind;
    EXPECT_EQ(outputs.epochs, 720 - 30);   // two hours at 10 s, less a five-minute outage
    const std::string obs = readFile(outputs.rinex3['o']);
    EXPECT_NE(obs.find("C2I L2I D2I S2I"), std::string::npos) << "BeiDou B1I codes need a GEO in view";
    EXPECT_NE(obs.find("C4X L4X D4X S4X"), std::string::npos) << "GLONASS CDMA L1OC merged into GLONASS";
}

// Each system alone: its positions come only from its own navigation file (the GPS file is
// there for the ionospheric coefficients of its header).
TEST_F(EndToEnd, GpsAlone) { expectGood(solve("gps", 1, outputs.rinex3['o'], {outputs.rinex3['N']})); }
TEST_F(EndToEnd, GlonassAlone) {
    expectGood(solve("glonass", 4, outputs.rinex3['o'], {outputs.rinex3['N'], outputs.rinex3['G']}));
}
TEST_F(EndToEnd, GalileoAlone) {
    expectGood(solve("galileo", 8, outputs.rinex3['o'], {outputs.rinex3['N'], outputs.rinex3['L']}));
}
TEST_F(EndToEnd, BeidouAlone) {
    expectGood(solve("beidou", 32, outputs.rinex3['o'], {outputs.rinex3['N'], outputs.rinex3['C']}));
}
TEST_F(EndToEnd, NavicAlone) {
    expectGood(solve("navic", 64, outputs.rinex3['o'], {outputs.rinex3['N'], outputs.rinex3['I']}));
}
TEST_F(EndToEnd, QzssAloneFromTheRinex3File) {
    expectGood(solve("qzss", 16, outputs.rinex3['o'], {outputs.rinex3['N'], outputs.rinex3['Q']}));
}

TEST_F(EndToEnd, GpsGalileoBeidouTogether) {
    expectGood(solve("gps_galileo_beidou", 1 + 8 + 32, outputs.rinex3['o'],
                     {outputs.rinex3['N'], outputs.rinex3['L'], outputs.rinex3['C']}));
}

TEST_F(EndToEnd, AllSystemsTogether) {
    expectGood(solve("all", 1 + 4 + 8 + 32 + 64, outputs.rinex3['o'],
                     {outputs.rinex3['N'], outputs.rinex3['G'], outputs.rinex3['L'], outputs.rinex3['C'], outputs.rinex3['I']}));
}

// The atmosphere is really in the log: without the models the fixes are metres off.
TEST_F(EndToEnd, AtmosphereMattersWithoutModels) {
    const Solution s = solve("gps_no_models", 1, outputs.rinex3['o'], {outputs.rinex3['N']}, false);
    EXPECT_GT(s.median, 3.0);
}

// The RINEX 4.01 observation file parses: with the GPS navigation file it gives the same fixes.
TEST_F(EndToEnd, Rinex401ObservationFileParses) {
    ASSERT_FALSE(outputs.obs401.empty());
    expectGood(solve("rinex401_gps", 1, outputs.obs401, {outputs.rinex3['N']}));
}

// The header metadata as RTKLIB reads it back: converted with every metadata option into an
// output folder with long names, each version's observation file is read by convbin (its epochs
// all come through) and, as the base of a DGPS run with the base position from the RINEX
// header, gives rnx2rtkp the "APPROX POSITION XYZ" of "-hp".
TEST_F(EndToEnd, RtklibReadsTheHeaderMetadataBack) {
    for (const char* version : {"3.05", "4.01"}) {
        const std::string dir = outputs.dir305 + "/../meta" + version;
        const BinaryRun r = runKestrin(outputs.dir305, {"-f", "e2e.krf", "-rv", version, "-ln", "-sc", "HKSC",
                                                        "-cc", "HKG", "-d", dir, "-hm", "HKSC", "-hn", "22601M001",
                                                        "-ht", "GEODETIC", "-ho", "Operator/Survey Office",
                                                        "-hr", "//5.2", "-ha", "A-77/TRM57971.00     NONE",
                                                        "-hp", "-2414266.9/5386768.6/2407460.25", "-hc", "Day file"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string obs = findEnding(dir, "_MO.rnx");
        const std::string nav = findEnding(dir, std::string(version) == "3.05" ? "_GN.rnx" : "_MN.rnx");
        ASSERT_NE(obs, "");
        ASSERT_NE(nav, "");
        for (const std::string& file : {obs, nav})
            for (const RinexFault& f : checkRinexFile(file)) ADD_FAILURE() << formatRinexFault(file, f);
        const std::string copy = dir + "/rtklib.obs";
        ASSERT_EQ(run("convbin -r rinex -v 3.05 -o " + copy + " " + obs + " >/dev/null 2>&1"), 0) << version;
        std::ifstream in(copy);
        int epochs = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("> ", 0) == 0) ++epochs;
        EXPECT_EQ(epochs, outputs.epochs) << version;

        const std::string conf = dir + "/base.conf", pos = dir + "/base.pos";
        std::ofstream(conf) << "pos1-posmode=dgps\npos1-navsys=1\nant2-postype=rinexhead\nout-solformat=xyz\n";
        ASSERT_EQ(run("rnx2rtkp -k " + conf + " -o " + pos + " " + obs + " " + obs + " " + nav + " >/dev/null 2>&1"), 0);
        const std::string solution = readFile(pos);
        EXPECT_NE(solution.find("% ref pos   : -2414266.9000   5386768.6000   2407460.2500"), std::string::npos)
            << version << "\n" << solution.substr(0, 600);
    }
}

// The RINEX 4.01 mixed navigation file: GLONASS, Galileo, QZSS and BeiDou positions come from it
// alone (RTKLIB reads no "ION" records, so the RINEX 3 GPS file supplies the ionospheric
// coefficients). QZSS is solved alone from it too.
TEST_F(EndToEnd, Rinex401NavigationFileGivesGlonassGalileoQzssBeidouFixes) {
    ASSERT_FALSE(outputs.nav401.empty());
    expectGood(solve("rinex401_nav", 4 + 8 + 16 + 32, outputs.obs401, {outputs.rinex3['N'], outputs.nav401}));
    expectGood(solve("rinex401_qzss", 16, outputs.obs401, {outputs.rinex3['N'], outputs.nav401}));
}

namespace {

// The records of a RINEX 3 navigation file, each a list of its lines without CR; header apart.
struct NavFile {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> records;
};

NavFile readNav(const std::string& path) {
    NavFile f;
    std::ifstream in(path);
    std::string line;
    bool inHeader = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (inHeader) {
            f.header.push_back(line);
            inHeader = line.find("END OF HEADER") == std::string::npos;
        } else if (line.size() > 3 && std::isalpha(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
            f.records.push_back({line});
        } else if (!f.records.empty()) {
            f.records.back().push_back(line);
        }
    }
    return f;
}

// Field k (0-3) of an orbit line, 19 columns from column 5; "D" exponents read as "E".
double orbitField(const std::string& line, int k) {
    std::string text = line.size() >= size_t(4 + 19 * (k + 1)) ? line.substr(size_t(4 + 19 * k), 19) : "";
    std::replace(text.begin(), text.end(), 'D', 'E');
    return text.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(text);
}

// The header line with this label text at its start, "" when there is none.
std::string headerLine(const NavFile& f, const std::string& start) {
    for (const std::string& line : f.header)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

// A header number (the time-correction a0 at columns 6-22, an ionospheric coefficient ...).
double headerNumber(const std::string& line, size_t at, size_t width) {
    std::string text = line.substr(at, width);
    std::replace(text.begin(), text.end(), 'D', 'E');
    return std::stod(text);
}

}  // namespace

// Messages sent before the week rollover (Saturday 23:00 to midnight) for a set whose toe is 0
// of the new week: their transmission time counts from the week of toe and is negative.
TEST_F(EndToEnd, TransmissionTimesBeforeTheRolloverAreNegative) {
    for (char kind : {'N', 'C', 'I', 'Q'}) {
        int negative = 0, beyondWeek = 0;
        for (const auto& r : readNav(outputs.rinex3[kind]).records) {
            const double ttm = orbitField(r.at(7), 0), toe = orbitField(r.at(3), 0);
            if (ttm < 0) {
                ++negative;
                EXPECT_LT(toe, 7200) << kind << " " << r[0];
                EXPECT_GT(ttm, -7200) << kind << " " << r[0];
            }
            if (ttm >= 604800) ++beyondWeek;
        }
        EXPECT_GT(negative, 0) << kind;
        EXPECT_EQ(beyondWeek, 0) << kind;
        std::printf("%c: %d records sent before the rollover\n", kind, negative);
    }
}

// The GLONASS time corrections hold the simulator's truth with the standard's signs: GLUT is
// GLONASS minus UTC(SU) (-tau_c), GLGP GLONASS minus GPS (-tau_GPS).
TEST_F(EndToEnd, GlonassTimeCorrectionsCarryTheSimulatedOffsets) {
    const NavFile glonass = readNav(outputs.rinex3['G']);
    EXPECT_EQ(headerLine(glonass, "    18"), "") << "no LEAP SECONDS in a GLONASS file";
    EXPECT_DOUBLE_EQ(headerNumber(headerLine(glonass, "GLUT"), 5, 17), -krfsim::GLONASS_TAU_C);
    EXPECT_NEAR(headerNumber(headerLine(glonass, "GLGP"), 5, 17), krfsim::systemTimeOffset(7, krfsim::GLONASS), 1e-15);
    const NavFile sbas = readNav(outputs.rinex3['H']);
    EXPECT_NEAR(headerNumber(headerLine(sbas, "SBUT"), 5, 17), krfsim::SBAS_UTC_A0, 1e-19);
}

// The BeiDou ionospheric marks are the BDT hours of reception: the log starts at 23:00 GPS time,
// 22:59:46 BDT, and the simulated set changes at 00:00 BDT, so the sets are first received in
// hour 22 (W) and hour 0 (A); their reference times (20:00, 00:00) gave T and A.
TEST_F(EndToEnd, BeidouIonosphericMarksAreReceptionHours) {
    std::set<char> marks;
    for (const std::string& line : readNav(outputs.rinex3['C']).header)
        if (line.rfind("BDSA", 0) == 0) marks.insert(line.at(54));
    EXPECT_EQ(marks, (std::set<char>{'W', 'A'}));
}

// RTKLIB's convbin reads every RINEX 3 navigation file and writes it back: every record is
// kept, and the GLUT, IRNA/IRNB, QZSS and SBUT header lines survive with their values.
TEST_F(EndToEnd, ConvbinReadsAndWritesBackTheRinex3Files) {
    ASSERT_EQ(run("command -v convbin >/dev/null"), 0) << "convbin (Debian package rtklib) is needed";
    const std::string dir = outputs.dir305 + "/convbin";
    fs::create_directories(dir);
    for (char kind : {'Q', 'H', 'G', 'I', 'N', 'L', 'C'}) {
        const std::string in = outputs.rinex3[kind], out = dir + "/" + std::string(1, kind) + ".nav";
        const std::string command = "convbin -r rinex " + in + " -v 3.04 -oi -ot -ol -d " + dir + " -n " + out +
                                    " -o " + dir + "/x.obs >/dev/null 2>&1";
        ASSERT_EQ(run(command), 0) << command;
        const NavFile written = readNav(in), back = readNav(out);
        EXPECT_GT(written.records.size(), 5u) << kind;
        EXPECT_EQ(back.records.size(), written.records.size()) << kind;
        std::printf("convbin kept %zu of %zu records of the %c file\n", back.records.size(), written.records.size(), kind);
        auto sameHeaderValue = [&](const char* label, size_t at, size_t width) {
            const std::string ours = headerLine(written, label), theirs = headerLine(back, label);
            ASSERT_FALSE(ours.empty()) << label;
            ASSERT_FALSE(theirs.empty()) << label << " dropped by convbin";
            EXPECT_NEAR(headerNumber(theirs, at, width), headerNumber(ours, at, width),
                        std::fabs(headerNumber(ours, at, width)) * 1e-3) << label;
        };
        if (kind == 'G') sameHeaderValue("GLUT", 5, 17);
        if (kind == 'I') {
            sameHeaderValue("IRNA", 5, 12);
            sameHeaderValue("IRNB", 5, 12);
        }
        if (kind == 'Q') {
            sameHeaderValue("QZSA", 5, 12);
            sameHeaderValue("QZUT", 5, 17);
        }
        if (kind == 'H') sameHeaderValue("SBUT", 5, 17);
    }
}

// With every accuracy index 0-15 in the log, each record's accuracy is the metres of its index:
// 2^(1 + N/2) to one decimal up to 6, 2^(N - 2) from 7; SBAS index 15 is 32767.
TEST(EndToEndAccuracy, EveryUraIndexGivesItsMetres) {
    const std::string dir = scratchDir("end_to_end_ura");
    ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + dir + "/u.krf --duration 60 --interval 10 --ura-cycle --seed 3"), 0);
    ASSERT_EQ(runKestrin(dir, {"-f", "u.krf", "-rv", "3.05"}).status, 0);
    const double metres[16] = {2.0, 2.8, 4.0, 5.7, 8.0, 11.3, 16.0, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};
    struct File { char kind; int prnOffset, system; };
    std::set<int> seen;
    for (const File f : {File{'N', 0, 0}, File{'Q', 192, 3}, File{'C', 0, 4}, File{'I', 0, 5}, File{'H', 100, 6}}) {
        const NavFile nav = readNav(findEnding(dir, std::string(1, f.kind)));
        EXPECT_FALSE(nav.records.empty()) << f.kind;
        for (const auto& r : nav.records) {
            const int index = (std::stoi(r[0].substr(1, 2)) + f.prnOffset + 5 * f.system) % 16;
            seen.insert(index);
            if (f.kind == 'H') {
                EXPECT_EQ(orbitField(r.at(2), 3), index == 15 ? 32767 : metres[index]) << r[0];
                EXPECT_EQ(orbitField(r.at(1), 3), index == 15 ? 63 : 31) << r[0];
            } else {
                EXPECT_EQ(orbitField(r.at(6), 0), metres[index]) << f.kind << " " << r[0];
            }
        }
    }
    EXPECT_EQ(seen.size(), 16u);
}

namespace {

// Carrier frequency (Hz) of a RINEX observation code's band for a system; k: GLONASS channel.
double bandFrequency(char system, char band, int k) {
    switch (system) {
        case 'G': return band == '1' ? 1575.42e6 : band == '2' ? 1227.6e6 : band == '5' ? 1176.45e6 : 0;
        case 'R': return band == '1' ? 1602e6 + 0.5625e6 * k : band == '2' ? 1246e6 + 0.4375e6 * k
                       : band == '3' ? 1202.025e6 : band == '4' ? 1600.995e6 : band == '6' ? 1248.06e6 : 0;
        case 'E': return band == '1' ? 1575.42e6 : band == '5' ? 1176.45e6 : band == '7' ? 1207.14e6
                       : band == '8' ? 1191.795e6 : band == '6' ? 1278.75e6 : 0;
        case 'J': return band == '1' ? 1575.42e6 : band == '2' ? 1227.6e6 : band == '5' ? 1176.45e6 : band == '6' ? 1278.75e6 : 0;
        case 'C': return band == '2' ? 1561.098e6 : band == '1' ? 1575.42e6 : band == '5' ? 1176.45e6
                       : band == '7' ? 1207.14e6 : band == '8' ? 1191.795e6 : band == '6' ? 1268.52e6 : 0;
        case 'I': return band == '5' ? 1176.45e6 : band == '9' ? 2492.028e6 : band == '1' ? 1575.42e6 : 0;
        case 'S': return band == '1' ? 1575.42e6 : band == '5' ? 1176.45e6 : 0;
        default: return 0;
    }
}

struct PhaseCheck {
    int pairs = 0;
    double worst = 0;                     // cycles from a whole number
    std::map<std::string, int> perCode;   // system letter and phase code -> pairs checked
    // Dopplers against the carrier phase rate: -(L(t+1) - L(t-1)) / 2 s at 1 s epochs.
    int dopplers = 0;
    double worstDoppler = 0;              // Hz
    // Signal-strength digit of each phase against its S observation: trunc(S / 6) within 1..9.
    int strengths = 0, strengthMismatches = 0;
};

// The observation header: the codes of each system and the GLONASS frequency channels.
struct ObsTypes {
    std::map<char, std::vector<std::string>> codes;
    std::map<int, int> glonassChannel;
};

ObsTypes readObsTypes(std::ifstream& in) {
    ObsTypes types;
    std::string line;
    char current = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        if (label == "END OF HEADER") break;
        if (label == "SYS / # / OBS TYPES") {
            if (line[0] != ' ') current = line[0];
            for (size_t p = 7; p + 3 <= 58 && p + 3 <= line.size(); p += 4)
                if (line[p] != ' ') types.codes[current].push_back(line.substr(p, 3));
        }
        if (label == "GLONASS SLOT / FRQ #")
            for (size_t p = 4; p + 7 <= 60; p += 7)
                if (line[p] == 'R')
                    types.glonassChannel[std::stoi(line.substr(p + 1, 2))] = std::stoi(line.substr(p + 3, 3));
    }
    return types;
}

// Every carrier phase of the file against its own pseudorange: without ionosphere they differ by a
// whole number of cycles, once the quarter-cycle alignment of each signal is right.
PhaseCheck checkPhases(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    ObsTypes types = readObsTypes(in);
    std::map<char, std::vector<std::string>>& codes = types.codes;
    std::map<int, int>& glonassChannel = types.glonassChannel;
    PhaseCheck check;
    std::vector<std::map<std::string, double>> epochs;   // satellite and code -> value
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line[0] == '>') {
            epochs.emplace_back();
            continue;
        }
        if (epochs.empty()) continue;
        const char sys = line[0];
        const int prn = std::stoi(line.substr(1, 2));
        const std::vector<std::string>& list = codes[sys];
        auto value = [&](size_t i) {
            const size_t at = 3 + 16 * i;
            if (line.size() < at + 14) return 0.0;
            const std::string field = line.substr(at, 14);
            return field.find_first_not_of(' ') == std::string::npos ? 0.0 : std::stod(field);
        };
        for (size_t i = 0; i < list.size(); ++i)
            if (value(i) != 0) epochs.back()[line.substr(0, 3) + list[i]] = value(i);
        for (size_t i = 0; i < list.size(); ++i) {
            const size_t digit = 3 + 16 * i + 15;
            if (list[i][0] != 'L' || value(i) == 0 || line.size() <= digit) continue;
            for (size_t j = 0; j < list.size(); ++j)
                if (list[j][0] == 'S' && list[j].substr(1) == list[i].substr(1) && value(j) != 0) {
                    const int expected = std::clamp(int(value(j) / 6), 1, 9);
                    ++check.strengths;
                    if (line[digit] != char('0' + expected)) ++check.strengthMismatches;
                }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i][0] != 'L') continue;
            for (size_t j = 0; j < list.size(); ++j) {
                if (list[j][0] != 'C' || list[j].substr(1) != list[i].substr(1)) continue;
                const double phase = value(i), code = value(j);
                const double f = bandFrequency(sys, list[i][1], glonassChannel.count(prn) ? glonassChannel[prn] : 0);
                if (phase == 0 || code == 0 || f == 0) continue;
                const double cycles = phase - code / 299792458.0 * f;
                check.worst = std::max(check.worst, std::fabs(cycles - std::round(cycles)));
                ++check.pairs;
                ++check.perCode[std::string(1, sys) + list[i]];
            }
        }
    }
    for (size_t e = 1; e + 1 < epochs.size(); ++e)
        for (const auto& [key, doppler] : epochs[e]) {
            if (key[3] != 'D') continue;
            const std::string phase = key.substr(0, 3) + "L" + key.substr(4);
            if (!epochs[e - 1].count(phase) || !epochs[e + 1].count(phase)) continue;
            const double rate = -(epochs[e + 1].at(phase) - epochs[e - 1].at(phase)) / 2;
            check.worstDoppler = std::max(check.worstDoppler, std::fabs(doppler - rate));
            ++check.dopplers;
        }
    return check;
}

}  // namespace

// A log without atmosphere, converted to 3.05 and 4.01: every carrier phase of every system and
// signal is a whole number of cycles from its pseudorange, so the phase units, frequencies and
// quarter-cycle alignments of the conversion hold, BeiDou's per-satellite extras included; every
// Doppler is the carrier phase rate, so its sign, unit and frequency ratio hold; every phase's
// signal-strength digit follows its S observation.
TEST(EndToEndObservables, PhaseCodeDopplerAndStrengthAgreeForEverySignal) {
    const std::string dir = scratchDir("end_to_end_phases");
    ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + dir + "/p.krf --duration 5 --interval 1 --seed 4"), 0);
    for (const char* version : {"3.05", "4.01"}) {
        const BinaryRun r = runKestrin(dir, {"-f", "p.krf", "-rv", version});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const PhaseCheck check = checkPhases(findEnding(dir, "o"));
        EXPECT_GT(check.pairs, 1000) << version;
        EXPECT_LT(check.worst, 0.06) << version;
        EXPECT_GT(check.dopplers, 500) << version;
        EXPECT_LT(check.worstDoppler, 0.01) << version;
        EXPECT_GT(check.strengths, 1000) << version;
        EXPECT_EQ(check.strengthMismatches, 0) << version;
        for (const char* code : {"GL1C", "GL2W", "GL2X", "GL5X", "GL1X", "RL1C", "RL1P", "RL2P", "RL2C", "RL3X", "RL4X",
                                 "EL1X", "EL5X", "EL7X", "EL8X", "EL6X", "JL1C", "JL5X", "JL6Z", "CL2I", "CL7I", "CL7D",
                                 "CL7Z", "CL6I", "CL5X", "CL1X", "CL8X", "IL5A", "IL9A", "SL1C", "SL5I", "JL1X", "JL1W"})
            EXPECT_TRUE(check.perCode.count(code)) << version << " " << code;
        std::printf("RINEX %s: %d phases, worst %.4f cycles from whole; %d Dopplers, worst %.5f Hz from the phase rate\n",
                    version, check.pairs, check.worst, check.dopplers, check.worstDoppler);
    }
}

namespace {

// The strict RINEX check's faults of a file, one per line; empty when it passes.
std::string checkerFaults(const std::string& path) {
    std::string faults;
    for (const RinexFault& fault : checkRinexFile(path)) faults += formatRinexFault(path, fault) + "\n";
    return faults;
}

// The epochs of an observation file: second of day and, per satellite and phase code, the LLI
// column of the phase.
struct PhaseEpoch {
    int second = 0;
    std::map<std::string, char> lli;
};

std::vector<PhaseEpoch> phaseEpochs(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    ObsTypes types = readObsTypes(in);
    std::map<char, std::vector<std::string>>& codes = types.codes;
    std::vector<PhaseEpoch> epochs;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '>') {
            epochs.push_back({std::stoi(line.substr(13, 2)) * 3600 + std::stoi(line.substr(16, 2)) * 60 +
                                  int(std::stod(line.substr(19, 10)) + 0.5), {}});
            continue;
        }
        if (epochs.empty()) continue;
        const std::vector<std::string>& list = codes[line[0]];
        for (size_t i = 0; i < list.size(); ++i) {
            const size_t at = 3 + 16 * i;
            if (list[i][0] != 'L' || line.size() < at + 14) continue;
            const std::string field = line.substr(at, 14);
            if (field.find_first_not_of(' ') == std::string::npos || std::stod(field) == 0) continue;   // no phase
            epochs.back().lli[line.substr(0, 3) + list[i]] = line.size() > at + 14 ? line[at + 14] : ' ';
        }
    }
    return epochs;
}

}  // namespace

// krfsim's receiver outage: every phase of the first epoch after it has LLI 1, and elsewhere a
// phase has it exactly when its signal had no phase in the previous epoch (a rising satellite);
// with -p 30 each loss moves to the next written phase of its signal.
TEST(EndToEndLossOfLock, OutageAndRisingSatellitesFlagTheNextWrittenPhase) {
    const std::string dir = scratchDir("end_to_end_lli");
    ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + dir +
                  "/l.krf --start 2025-06-07T12:00:00 --duration 1200 --interval 10 --outage 210 100 --seed 5"),
              0);
    ASSERT_EQ(runKestrin(dir, {"-f", "l.krf", "-rv", "3.05"}).status, 0);
    const std::vector<PhaseEpoch> log = phaseEpochs(findEnding(dir, "o"));
    ASSERT_GT(log.size(), 100u);
    int outageFlags = 0, risingFlags = 0;
    for (size_t e = 0; e < log.size(); ++e) {
        const bool outage = e > 0 && log[e].second - log[e - 1].second > 15;
        for (const auto& [key, lli] : log[e].lli) {
            const bool expected = e > 0 && (outage || !log[e - 1].lli.count(key));
            EXPECT_EQ(lli, expected ? '1' : ' ') << log[e].second << " " << key;
            (outage ? outageFlags : risingFlags) += lli == '1';
        }
    }
    EXPECT_GT(outageFlags, 50);
    std::printf("LLI: %d phases after the outage, %d after a rise\n", outageFlags, risingFlags);

    const std::string decimated = dir + "/p30";
    fs::create_directories(decimated);
    fs::copy_file(dir + "/l.krf", decimated + "/l.krf", fs::copy_options::overwrite_existing);
    ASSERT_EQ(runKestrin(decimated, {"-f", "l.krf", "-rv", "3.05", "-p", "30"}).status, 0);
    const std::vector<PhaseEpoch> written = phaseEpochs(findEnding(decimated, "o"));
    EXPECT_EQ(checkerFaults(findEnding(decimated, "o")), "");
    std::map<std::string, bool> pending;
    size_t w = 0;
    for (size_t e = 0; e < log.size(); ++e) {
        const bool outage = e > 0 && log[e].second - log[e - 1].second > 15;
        for (const auto& [key, lli] : log[e].lli)
            if (w > 0 && (outage || !log[e - 1].lli.count(key))) pending[key] = true;
        if (log[e].second % 30 != 0) continue;
        ASSERT_LT(w, written.size());
        EXPECT_EQ(written[w].second, log[e].second);
        for (const auto& [key, lli] : written[w].lli) {
            EXPECT_EQ(lli, pending[key] ? '1' : ' ') << written[w].second << " " << key;
            pending[key] = false;
        }
        ++w;
    }
    EXPECT_EQ(w, written.size());
    // The outage ends at 12:05:10: its losses are flagged at 12:05:30.
    bool flaggedAfterOutage = false;
    for (const PhaseEpoch& epoch : written)
        if (epoch.second == 12 * 3600 + 5 * 60 + 30)
            for (const auto& [key, lli] : epoch.lli) flaggedAfterOutage = flaggedAfterOutage || lli == '1';
    EXPECT_TRUE(flaggedAfterOutage);
}

namespace {

// An observation file read back: header records by label, and per epoch its time text and
// each satellite's fields by observation code (16 columns: value, LLI, strength).
struct ReadFile {
    std::map<std::string, std::vector<std::string>> header;   // label -> the records' first 60 columns
    std::vector<std::string> epochTimes;                       // "yyyy mm dd hh mm ss.sssssss"
    std::vector<std::map<std::string, std::string>> fields;    // "G01C1C" -> field
    std::map<char, std::vector<std::string>> codes;
};

ReadFile readObsFile(const std::string& path) {
    ReadFile f;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string label = line.size() > 60 ? line.substr(60) : "";
        if (label == "END OF HEADER") break;
        f.header[label].push_back(line.substr(0, 60));
    }
    in.clear();
    in.seekg(0);
    f.codes = readObsTypes(in).codes;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '>') {
            f.epochTimes.push_back(line.substr(2, 27));
            f.fields.emplace_back();
            continue;
        }
        const std::vector<std::string>& list = f.codes[line[0]];
        for (size_t i = 0; i < list.size(); ++i) {
            const size_t at = 3 + 16 * i;
            if (line.size() <= at) break;
            std::string field = line.substr(at, 16);
            field.resize(16, ' ');
            if (field.find_first_not_of(' ') != std::string::npos) f.fields.back()[line.substr(0, 3) + list[i]] = field;
        }
    }
    return f;
}

std::vector<std::string> observationFiles(const std::string& dir, const std::string& ending) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// "yyyy mm dd hh mm ss" of a header time record ("TIME OF FIRST OBS").
std::string headerTimeText(const std::string& record) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d %02d %02d %02d %02d %10.7f", std::stoi(record.substr(0, 6)),
                  std::stoi(record.substr(6, 6)), std::stoi(record.substr(12, 6)), std::stoi(record.substr(18, 6)),
                  std::stoi(record.substr(24, 6)), std::stod(record.substr(30, 13)));
    return text;
}

}  // namespace

// A 26-hour log across midnight split hourly and daily: the files and their names, each file's
// header (first and last written epoch, interval, satellites and codes of what it holds), every
// epoch in exactly one file, the observations of all files together those of the unsplit file
// (LLI aside in each file's first epoch, which carries none), and RTKLIB's convbin reading the
// hourly files gives the daily files' epoch count.
TEST(EndToEndSplit, TwentySixHoursSplitHourlyAndDaily) {
    const std::string dir = scratchDir("end_to_end_split");
    ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + dir +
                  "/site.krf --start 2025-06-07T23:00:00 --duration 93600 --interval 60 --systems gps,glonass,beidou --seed 3"),
              0);
    std::map<std::string, std::vector<std::string>> runs = {
        {"whole", {}}, {"hourly", {"--split", "1H"}}, {"daily", {"--split", "1D"}},
        {"quarters", {"--split", "15M", "-sc", "ALGO", "--start", "2025-06-08T10:00:00", "--end", "2025-06-08T10:31:00"}},
        {"long", {"--split", "1H", "-ln", "--end", "2025-06-08T01:00:00"}}};
    for (auto& [name, options] : runs) {
        fs::create_directories(dir + "/" + name);
        fs::copy_file(dir + "/site.krf", dir + "/" + name + "/site.krf", fs::copy_options::overwrite_existing);
        std::vector<std::string> args = {"-f", "site.krf", "-rv", name == "long" ? "4.01" : "3.05"};
        args.insert(args.end(), options.begin(), options.end());
        const BinaryRun r = runKestrin(dir + "/" + name, args);
        ASSERT_EQ(r.status, 0) << name << r.out << r.err;
    }
    std::vector<std::string> hourlyNames = {"site158x.25o"};
    for (char h = 'a'; h <= 'x'; ++h) hourlyNames.push_back(std::string("site159") + h + ".25o");
    hourlyNames.push_back("site160a.25o");
    EXPECT_EQ(observationFiles(dir + "/hourly", "o"), hourlyNames);
    EXPECT_EQ(observationFiles(dir + "/daily", "o"), (std::vector<std::string>{"site1580.25o", "site1590.25o", "site1600.25o"}));
    EXPECT_EQ(observationFiles(dir + "/quarters", "o"),
              (std::vector<std::string>{"algo159k00.25o", "algo159k15.25o", "algo159k30.25o"}));
    EXPECT_EQ(observationFiles(dir + "/long", "_MO.rnx"),
              (std::vector<std::string>{"MRVA00USA_R_20251582300_01H_01M_MO.rnx", "MRVA00USA_R_20251590000_01H_01M_MO.rnx"}));
    EXPECT_EQ(observationFiles(dir + "/hourly", "N"), (std::vector<std::string>{"site.25N"}));   // once per run, data year
    for (const std::string& name : observationFiles(dir + "/quarters", "o"))
        EXPECT_EQ(checkerFaults(dir + "/quarters/" + name), "");
    for (const std::string& name : observationFiles(dir + "/long", "_MO.rnx"))
        EXPECT_EQ(checkerFaults(dir + "/long/" + name), "");

    ReadFile whole = readObsFile(findEnding(dir + "/whole", "o"));
    ASSERT_EQ(whole.epochTimes.size(), 1560u);
    int hourlyEpochs = 0;
    for (const std::string split : {"hourly", "daily"}) {
        std::vector<std::string> times;
        std::vector<std::map<std::string, std::string>> fields;
        int convbinEpochs = 0;
        std::set<std::string> fileStarts;
        for (const std::string& name : observationFiles(dir + "/" + split, "o")) {
            EXPECT_EQ(checkerFaults(dir + "/" + split + "/" + name), "");
            ReadFile f = readObsFile(dir + "/" + split + "/" + name);
            ASSERT_FALSE(f.epochTimes.empty()) << name;
            EXPECT_EQ(headerTimeText(f.header["TIME OF FIRST OBS"].at(0)), f.epochTimes.front()) << name;
            EXPECT_EQ(headerTimeText(f.header["TIME OF LAST OBS"].at(0)), f.epochTimes.back()) << name;
            EXPECT_EQ(f.header["INTERVAL"].at(0).substr(0, 10), "    60.000") << name;
            // The whole file's phase shifts, for the codes this file lists.
            const std::vector<std::string>& shifts = whole.header["SYS / PHASE SHIFT"];
            for (const std::string& record : f.header["SYS / PHASE SHIFT"])
                EXPECT_NE(std::find(shifts.begin(), shifts.end(), record), shifts.end()) << name << " " << record;
            EXPECT_EQ(f.header["GLONASS SLOT / FRQ #"], whole.header["GLONASS SLOT / FRQ #"]) << name;
            // Its satellites and codes: those its records hold.
            std::set<std::string> satellites, held;
            for (const auto& epoch : f.fields)
                for (const auto& [key, field] : epoch) {
                    satellites.insert(key.substr(0, 3));
                    held.insert(key.substr(0, 1) + key.substr(3));
                }
            EXPECT_EQ(std::stoi(f.header["# OF SATELLITES"].at(0)), int(satellites.size())) << name;
            for (const auto& [system, list] : f.codes)
                for (const std::string& code : list)
                    if (code[0] != 'D') {
                        EXPECT_TRUE(held.count(std::string(1, system) + code)) << name << " " << system << code;
                    }
            // Each epoch in the file's own hour or day.
            for (const std::string& t : f.epochTimes) {
                const int hour = std::stoi(t.substr(11, 2));
                if (split == std::string("hourly")) {
                    EXPECT_EQ(hour, name[7] - 'a') << name << " " << t;
                }
            }
            fileStarts.insert(f.epochTimes.front());
            for (size_t e = 0; e < f.epochTimes.size(); ++e) {
                times.push_back(f.epochTimes[e]);
                fields.push_back(std::move(f.fields[e]));
            }
            const std::string converted = dir + "/" + split + "/convbin";
            fs::create_directories(converted);
            EXPECT_EQ(run("convbin -r rinex -d " + converted + " " + dir + "/" + split + "/" + name + " >/dev/null 2>&1"), 0);
            std::ifstream back(converted + "/" + name.substr(0, name.size() - 4) + ".obs");
            std::string line;
            while (std::getline(back, line)) convbinEpochs += line.rfind("> ", 0) == 0;
        }
        EXPECT_EQ(times, whole.epochTimes) << split;   // every epoch in exactly one file, in order
        ASSERT_EQ(fields.size(), whole.fields.size());
        for (size_t e = 0; e < fields.size(); ++e) {
            std::map<std::string, std::string> expected = whole.fields[e];
            if (fileStarts.count(whole.epochTimes[e]))
                for (auto& [key, field] : expected) field[14] = ' ';   // a file's first epoch has no LLI
            EXPECT_EQ(fields[e], expected) << split << " " << whole.epochTimes[e];
        }
        if (split == std::string("hourly")) hourlyEpochs = convbinEpochs;
        else EXPECT_EQ(convbinEpochs, hourlyEpochs) << "convbin epochs, hourly against daily";
        EXPECT_EQ(convbinEpochs, 1560) << split;
    }
}

// More file periods than a run holds (49 hours of 15-minute files): a message, status 1, no file.
TEST(EndToEndSplit, MorePeriodsThanTheCapacity) {
    const std::string dir = scratchDir("end_to_end_split_capacity");
    ASSERT_EQ(run(std::string(KRFSIM_BINARY) + " -o " + dir +
                  "/long.krf --start 2025-06-07T00:00:00 --duration 176400 --interval 60 --systems gps --clock-drift 0 --seed 2"),
              0);
    const BinaryRun r = runKestrin(dir, {"-f", "long.krf", "--split", "15M"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("More than 192 observation files for --split 15M"), std::string::npos) << r.out;
    EXPECT_TRUE(observationFiles(dir, "o").empty());
    // The same log in hourly files fits.
    EXPECT_EQ(runKestrin(dir, {"-f", "long.krf", "--split", "1H"}).status, 0);
    EXPECT_EQ(observationFiles(dir, "o").size(), 49u);
}

// Bad --split values end the run before the log is read: message, status 1, no file.
TEST(EndToEndSplit, BadSplitValue) {
    for (const char* value : {"7M", "1h", "2D"}) {
        const std::string dir = scratchDir(std::string("end_to_end_split_bad"));
        const BinaryRun r = runKestrin(dir, {"-f", "missing.krf", "--split", value});
        EXPECT_EQ(r.status, 1) << value;
        EXPECT_NE(r.out.find("Wrong --split"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::is_empty(dir)) << value;
    }
}
