// Navigation files: block order inside RINEX 3 and RINEX 4 files, the RINEX 4 file set.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>

#include <algorithm>

#include "capture.h"
#include "nav_fixture.h"
#include "rinex_nav/rinex_nav.h"
#include "support/message_writer.h"

namespace {

// Checks which navigation files a run produces and in what order the blocks stand inside them. The
// tests start from navConversion, fill the state with fillEverySystem or by hand, and read text
// back, either from a writeNavFile call through captured or from real files that
// writeRinex4NavFiles puts in a scratch directory. structure reduces such text to header labels
// and record openings, so block order can be compared without the numbers. The epoch is the first
// moment of GPS week 2300, the week the parameter sets use.
const EpochDate EPOCH{2024, 2, 4, 0, 0, 0, 0};

// One record of every system and one parameter set of every kind.
void fillEverySystem(Conversion& c) {
    // Tables take their record at index 0 together with a count of 1; the GLONASS time record
    // further down stands alone and has no count.
    EphemerisStore& s = c.nav.store;
    s.gps.records[0].sat = 1;
    std::strcpy(s.gps.records[0].navType, "LNAV");
    s.gps.count = 1;
    // QZSS and SBAS are stored under their full numbers: 193 comes out as J01 and 120 as S20.
    s.qzss.records[0].sat = 193;
    std::strcpy(s.qzss.records[0].navType, "LNAV");
    s.qzss.count = 1;
    s.glonass.records[0].sat = 2;
    s.glonass.count = 1;
    s.galileo.records[0].sat = 3;
    std::strcpy(s.galileo.records[0].navType, "INAV");
    s.galileo.records[0].tocEpoch = EPOCH;
    s.galileo.count = 1;
    s.beidou.records[0].sat = 4;
    std::strcpy(s.beidou.records[0].navType, "D1");
    s.beidou.count = 1;
    s.navic.records[0].sat = 5;
    s.navic.count = 1;
    s.sbas.records[0].sat = 120;
    s.sbas.records[0].week = 2300;
    s.sbas.count = 1;
    NavParams& p = c.nav.params;
    // a0 must not be 0 here: in a GPS header a set whose a0 and a1 are both 0 ends the list, and
    // no time line would follow.
    for (UtcTable* t : {&p.gpsUtc, &p.qzssUtc, &p.galileoUtc, &p.beidouUtc, &p.navicUtc, &p.sbasUtc}) {
        t->records[0] = utcSet(1e-9, 0.0f, 0, 2300);
        t->count = 1;
    }
    p.glonassTime = GlonassTimeRecord{1e-8, 1e-9f, EPOCH};
    // Galileo is not in this loop because its coefficients come from the stored ephemeris; the
    // mixed file still shows an ION record for E.
    for (IonoTable* t : {&p.gpsIono, &p.qzssIono, &p.navicIono}) {
        t->records[0] = ionoSet(1e-8f, 0, 0, 0, 1e5f, 0, 0, 0, EPOCH);
        t->count = 1;
    }
    p.beidouIono.records[0] = ionoSet(1e-8f, 0, 0, 0, 1e5f, 0, 0, 0, EPOCH);
    // A BeiDou set with satellite 0 is left out of the RINEX 3 header, so the number has to be
    // set.
    p.beidouIono.records[0].satellite = 4;
    p.beidouIono.records[0].hourLetter = 'A';
    p.beidouIono.count = 1;
}

// The labels of the header lines, then the first 7 characters of each record line (">").
std::vector<std::string> structure(const std::string& text) {
    std::vector<std::string> kinds;
    bool inHeader = true;
    for (const std::string& line : splitLines(text)) {
        if (inHeader) {
            // Labels start at index 60. A line too short to hold one becomes "?", which fails the
            // comparison instead of letting substr throw.
            kinds.push_back(line.size() > 60 ? line.substr(60) : "?");
            // Tested after the push, so END OF HEADER is itself part of the result. RINEX 3
            // records have no "> " line, so for those files the result stops there.
            inHeader = kinds.back() != "END OF HEADER";
        } else if (line.rfind("> ", 0) == 0) {
            kinds.push_back(line.substr(0, 7));
        }
    }
    return kinds;
}

std::vector<std::string> filesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        // readdir promises no order, hence the sort below. The dot test drops "." and "..", which
        // would otherwise count as files.
        while (const dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The run's navigation file set under baseName, each file opened and closed as the driver does.
void writeRinex4NavFiles(const std::string& baseName, bool combined, const Conversion& c) {
    const NavFileList files = navigationFiles(c.settings.choice, combined, c.nav);
    for (int i = 0; i < files.count; ++i) {
        // Binary mode, because the writer ends its lines with CR LF itself and a text stream could
        // add a second CR on some platforms.
        std::FILE* out = std::fopen((baseName + files.files[i].nameEnd).c_str(), "wb");
        writeNavFile(out, files.files[i].system, navInput(c));
        std::fclose(out);
    }
}

}  // namespace

TEST(NavFiles, Rinex3FileIsHeaderThenRecords) {
    auto c = navConversion(3.05);
    fillEverySystem(*c);
    const std::string gps = captured([&](std::FILE* out) { writeNavFile(out, SYS_GPS, navInput(*c)); });
    const std::vector<std::string> lines = splitLines(gps);
    // Seven header lines, then one LNAV record of eight: the epoch line and seven orbit lines. As
    // an ASSERT it ends the test before the indexing below could run past the vector.
    ASSERT_EQ(lines.size(), 7u + 8u);
    // One ionospheric set takes two lines, GPSA and GPSB, so its label stands here twice.
    const char* const labels[] = {"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "LEAP SECONDS", "IONOSPHERIC CORR",
                                  "IONOSPHERIC CORR", "TIME SYSTEM CORR", "END OF HEADER"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[size_t(i)].substr(60), labels[i]) << i;
    EXPECT_EQ(lines[7].substr(0, 3), "G01");
    // GLONASS: no leap seconds and no ionospheric lines; a Galileo file without ephemerides is
    // its header alone.
    const std::vector<std::string> glonass =
        splitLines(captured([&](std::FILE* out) { writeNavFile(out, SYS_GLONASS, navInput(*c)); }));
    EXPECT_EQ(structure(captured([&](std::FILE* out) { writeNavFile(out, SYS_GLONASS, navInput(*c)); })),
              (std::vector<std::string>{"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "TIME SYSTEM CORR",
                                        "TIME SYSTEM CORR", "END OF HEADER"}));
    EXPECT_EQ(glonass[2].substr(0, 4), "GLUT");
    EXPECT_EQ(glonass[3].substr(0, 4), "GLGP");
    EXPECT_EQ(glonass[5].substr(0, 3), "R02");
    // QZSS and SBAS: their own ionospheric and UTC lines, LNAV records numbered from 193 and 100.
    const std::vector<std::string> qzss =
        splitLines(captured([&](std::FILE* out) { writeNavFile(out, SYS_QZSS, navInput(*c)); }));
    ASSERT_EQ(qzss.size(), 7u + 8u);
    EXPECT_EQ(qzss[0].substr(40, 20), "J: QZSS             ");
    EXPECT_EQ(qzss[3].substr(0, 5) + qzss[4].substr(0, 5) + qzss[5].substr(0, 5), "QZSA QZSB QZUT ");
    EXPECT_EQ(qzss[7].substr(0, 3), "J01");
    const std::vector<std::string> sbas =
        splitLines(captured([&](std::FILE* out) { writeNavFile(out, SYS_SBAS, navInput(*c)); }));
    // Five header lines, with SBUT as the one correction, then an SBAS record of four lines, half
    // as long as an LNAV record.
    ASSERT_EQ(sbas.size(), 5u + 4u);
    EXPECT_EQ(sbas[0].substr(40, 20), "S: SBAS             ");
    EXPECT_EQ(sbas[3].substr(0, 5), "SBUT ");
    EXPECT_EQ(sbas[5].substr(0, 3), "S20");
    auto empty = navConversion(3.05);
    const std::vector<std::string> galileo =
        splitLines(captured([&](std::FILE* out) { writeNavFile(out, SYS_GALILEO, navInput(*empty)); }));
    // Version, program, leap seconds, GAL and the end line: GAL is written even when no ephemeris
    // is stored.
    ASSERT_EQ(galileo.size(), 5u);
    EXPECT_EQ(galileo[3].substr(0, 4), "GAL ");
    EXPECT_EQ(galileo[4].substr(60), "END OF HEADER");
}

TEST(NavFiles, MixedFileKeepsEachSystemsBlocksTogetherInSystemOrder) {
    auto c = navConversion(4.01);
    fillEverySystem(*c);
    // The RINEX 4 header holds no corrections; they follow each system's EPH as STO and ION
    // records. GLONASS gets two STO records from its single time record and no ION, and SBAS has
    // no ION either.
    const std::vector<std::string> expected = {
        "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "LEAP SECONDS", "END OF HEADER",
        "> EPH G", "> STO G", "> ION G", "> EPH R", "> STO R", "> STO R", "> EPH E", "> STO E", "> ION E",
        "> EPH J", "> STO J", "> ION J", "> EPH C", "> STO C", "> ION C", "> EPH I", "> STO I", "> ION I",
        "> EPH S", "> STO S"};
    EXPECT_EQ(structure(captured([&](std::FILE* out) { writeNavFile(out, SYS_MIXED, navInput(*c)); })), expected);
    // Disabled systems leave no trace in the mixed file.
    c->settings.choice.systemEnabled[SYS_GLONASS] = false;
    c->settings.choice.systemEnabled[SYS_QZSS] = false;
    // SBAS has a switch of its own, apart from the systemEnabled array.
    c->settings.choice.sbasEnabled = false;
    const std::vector<std::string> reduced = {
        "RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "LEAP SECONDS", "END OF HEADER",
        "> EPH G", "> STO G", "> ION G", "> EPH E", "> STO E", "> ION E",
        "> EPH C", "> STO C", "> ION C", "> EPH I", "> STO I", "> ION I"};
    EXPECT_EQ(structure(captured([&](std::FILE* out) { writeNavFile(out, SYS_MIXED, navInput(*c)); })), reduced);
}

TEST(NavFiles, SeparateFilesOnePerEnabledSystem) {
    auto c = navConversion(4.01);
    fillEverySystem(*c);
    c->settings.choice.systemEnabled[SYS_GLONASS] = false;
    const std::string dir = scratchDir("SeparateFilesOnePerEnabledSystem");
    writeRinex4NavFiles(dir + "/site0010.25p", false, *c);
    // In name order, as filesIn returns them, not in system order. The whole directory is
    // compared, so a file for the disabled GLONASS fails the test just as a missing one does.
    const std::vector<std::string> expected = {"site0010.25p_CN.rnx", "site0010.25p_EN.rnx", "site0010.25p_GN.rnx",
                                               "site0010.25p_IN.rnx", "site0010.25p_JN.rnx", "site0010.25p_SN.rnx"};
    EXPECT_EQ(filesIn(dir), expected);
    const std::vector<std::string> sbas = splitLines(readFile(dir + "/site0010.25p_SN.rnx"));
    EXPECT_EQ(sbas[0].substr(40, 20), "S: SBAS             ");
    EXPECT_EQ(structure(readFile(dir + "/site0010.25p_JN.rnx")),
              (std::vector<std::string>{"RINEX VERSION / TYPE", "PGM / RUN BY / DATE", "LEAP SECONDS",
                                        "END OF HEADER", "> EPH J", "> STO J", "> ION J"}));
}

// A system with neither an ephemeris nor a parameter set gets no file of its own; the mixed
// file is always written.
TEST(NavFiles, EmptySystemsGetNoFileButTheMixedFileStays) {
    auto c = navConversion(4.0);
    const std::string dir = scratchDir("EmptySystemsGetNoFile");
    writeRinex4NavFiles(dir + "/x.25p", false, *c);
    // Has to come before the combined call, which writes into the same directory.
    EXPECT_EQ(filesIn(dir).size(), 0u);
    writeRinex4NavFiles(dir + "/x.25p", true, *c);
    EXPECT_EQ(splitLines(readFile(dir + "/x.25p_MN.rnx")).size(), 4u);
    // One parameter set, or one ephemeris, is enough for a file.
    struct Case { SystemIndex system; void (*fill)(NavState&); };
    // Either sign is enough: a count above 0 with no value set, as for Galileo, or a non-zero
    // value in record 0 while the count is 0, as for GPS. A test of the count alone would lose the
    // file of a table whose count has wrapped.
    const Case cases[] = {
        {SYS_GPS, [](NavState& n) { n.params.gpsIono.records[0].alpha[0] = 1e-8f; }},   // wrapped count 0
        {SYS_GLONASS, [](NavState& n) { n.params.glonassTime.offsetA = 1e-9; }},
        {SYS_GALILEO, [](NavState& n) { n.params.galileoUtc.count = 1; }},
        {SYS_QZSS, [](NavState& n) { n.params.qzssIono.count = 1; }},
        {SYS_BEIDOU, [](NavState& n) { n.store.beidou.count = 1; }},
        {SYS_NAVIC, [](NavState& n) { n.params.navicUtc.records[0].a0 = 1e-9; }},   // wrapped count 0
        {SYS_SBAS, [](NavState& n) { n.params.sbasUtc.count = 1; }},
    };
    for (const Case& k : cases) {
        // A fresh state for each case, since content left by the case before would make a second
        // system answer true.
        auto one = navConversion(3.05);
        // Nothing counts as content yet, not even the 18 leap seconds navConversion has set.
        for (SystemIndex system : {SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_QZSS, SYS_BEIDOU, SYS_NAVIC, SYS_SBAS})
            EXPECT_FALSE(hasNavigationContent(system, one->nav)) << system;
        k.fill(one->nav);
        for (SystemIndex system : {SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_QZSS, SYS_BEIDOU, SYS_NAVIC, SYS_SBAS})
            EXPECT_EQ(hasNavigationContent(system, one->nav), system == k.system) << k.system << " " << system;
        // The file list has to agree with hasNavigationContent: one system with content gives one
        // file, of that system.
        const NavFileList files = navigationFiles(one->settings.choice, false, one->nav);   // the plan's list
        ASSERT_EQ(files.count, 1) << k.system;
        EXPECT_EQ(files.files[0].system, k.system);
    }
}
