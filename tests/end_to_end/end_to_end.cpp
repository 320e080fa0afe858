// End to end: krfsim writes a log of a known station, KESTRIN converts it, and RTKLIB's
// rnx2rtkp (used only as a RINEX reader) solves single-point positions from the observation
// and navigation files, for each system alone and together. The log spans a midnight that is
// also a GPS week rollover and has a receiver outage, so epoch dating across gaps and days and
// week handling are on the path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "krfsim/krfsim.h"
#include "support/message_writer.h"
#include "support/run_binary.h"

namespace fs = std::filesystem;

namespace {

constexpr double LAT = 22.3027, LON = 114.1772, HEIGHT = 60.0;

struct Outputs {
    std::string dir305, dir401;
    std::map<char, std::string> rinex3;   // 'o' observation; 'N', 'G', 'L', 'C', 'I' navigation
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
        for (char c : {'o', 'N', 'G', 'L', 'C', 'I'}) outputs.rinex3[c] = findEnding(outputs.dir305, std::string(1, c));
        outputs.obs401 = findEnding(outputs.dir401, "o");
        outputs.nav401 = findEnding(outputs.dir401, "_MN.rnx");
        std::ifstream obs(outputs.rinex3['o']);
        std::string line;
        while (std::getline(obs, line))
            if (line.rfind("> ", 0) == 0) ++outputs.epochs;
    }
};

}  // namespace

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

// The RINEX 4.01 mixed navigation file: GLONASS, Galileo, QZSS and BeiDou positions come from it
// alone (RTKLIB reads no "ION" records, so the RINEX 3 GPS file supplies the ionospheric
// coefficients). QZSS, which has no RINEX 3 navigation file, is solved alone too.
TEST_F(EndToEnd, Rinex401NavigationFileGivesGlonassGalileoQzssBeidouFixes) {
    ASSERT_FALSE(outputs.nav401.empty());
    expectGood(solve("rinex401_nav", 4 + 8 + 16 + 32, outputs.obs401, {outputs.rinex3['N'], outputs.nav401}));
    expectGood(solve("rinex401_qzss", 16, outputs.obs401, {outputs.rinex3['N'], outputs.nav401}));
}
