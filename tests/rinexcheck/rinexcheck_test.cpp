// The strict RINEX check: small clean files of each kind pass, and one damaged line per rule
// is rejected with that rule's name, the defects of damaged logs among them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rinexcheck.h"

namespace {

// Joins the lines and ends each one, the last included, with CR LF. Elements must therefore carry
// no terminator of their own; the case that appends "\r" to a satellite line uses this to get a
// stray CR in front of the real line end.
std::string lines(const std::vector<std::string>& text) {
    std::string out;
    for (const std::string& l : text) out += l + "\r\n";
    return out;
}

// Puts the label at column 61 by forcing the content to exactly 60 characters: shorter content is
// padded with blanks, longer content is cut without notice. A case that needs a misplaced label
// has to build its line by hand, as the one with 61 letters K does.
std::string label(std::string content, const std::string& name) {
    content.resize(60, ' ');
    return content + name;
}

// Three characters of satellite id, then four fields of 16: a 14-column value with three decimals,
// one column for LLI and one for SSI. That makes 67 characters, so the trailing blanks count. The
// damage cases reuse the line as a duplicate satellite and as the start of lines that are too
// long.
const std::string SAT_G05 = "G05  21470374.243   113028687.076 7      1010.261          47.250  ";

// Builds a clean observation file for the given version. Only the exact text "3.05" adds the phase
// shift and satellite count lines; any other version gets the shorter header. The damage cases
// find lines by their first characters, so a new line placed earlier with the same start would
// take the damage meant for a later one.
std::vector<std::string> observationFile(const char* version) {
    const bool v3 = std::string(version) == "3.05";
    std::vector<std::string> f = {
        label(std::string("     ") + version + "           OBSERVATION DATA    M", "RINEX VERSION / TYPE"),
        label("KESTRIN v0.1.2b     MORVA GNSS          20261225 054343 UTC", "PGM / RUN BY / DATE"),
        label("", "OBSERVER / AGENCY"),
        label("KSIM", "MARKER NAME"),
        label("KS0000000000SIM00001KESTRIN KRFSIM      1.0.0", "REC # / TYPE / VERS"),
        label(" -2418002.8088  5386030.5719  2405480.5702", "APPROX POSITION XYZ"),
        label("-Unknown-           KSIM-CR1", "ANT # / TYPE"),
        label("        0.0000        0.0000        0.0000", "ANTENNA: DELTA H/E/N"),
        label("G    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES"),
        label("R    4 C1C L1C D1C S1C", "SYS / # / OBS TYPES"),
        label("  2 R01  1 R02 -4", "GLONASS SLOT / FRQ #"),
        label(" C1C    0.000 C1P    0.000 C2P    0.000 C2C    0.000", "GLONASS COD/PHS/BIS"),
        label("     1.000", "INTERVAL"),
        label("  2025     6     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS"),
        label("  2025     6     1     0    59   59.0000000     GPS", "TIME OF LAST OBS"),
        label("    18", "LEAP SECONDS")};
    if (v3) {
        // The number after the correction counts the satellites listed behind it: 01 is followed
        // by G05, while 00 is followed by none. The case that changes 01 to 02 and still lists one
        // satellite breaks this agreement.
        f.push_back(label("G L1C  0.00000  01 G05", "SYS / PHASE SHIFT"));
        f.push_back(label("R L1C  0.00000  00", "SYS / PHASE SHIFT"));
        f.push_back(label("     2", "# OF SATELLITES"));
    }
    f.push_back(label("", "END OF HEADER"));
    // The epoch flag 0 is followed by the satellite count 2, which must equal the number of
    // satellite lines up to the next epoch, here G05 and R01. Adding a satellite line means
    // raising this count as well.
    f.push_back("> 2025 06 01 00 00  0.0000000  0  2       0.000250000000");
    f.push_back(SAT_G05);
    f.push_back("R01  21631373.879   116113052.058 7       408.028          44.000  ");
    // An epoch with no satellites is part of the clean file, so a count of 0 with no lines after
    // it has to pass. Its seconds differ from those of the first epoch, which keeps the search
    // text "> 2025 06 01 00 00  0" specific to the first one.
    f.push_back("> 2025 06 01 00 00  1.0000000  0  0       0.000250000000");
    return f;
}

// Builds a clean 3.05 navigation file with a single GPS record: the epoch line and seven orbit
// lines, the last with only two values. Orbit lines have four blanks and then fields of 19
// characters, where a minus sign may touch the field before it. END OF HEADER must stay the sixth
// line, because the test that drops it erases index 5.
std::vector<std::string> navigation3File() {
    return {label("     3.05           N: GNSS NAV DATA    G: GPS", "RINEX VERSION / TYPE"),
            label("KESTRIN v0.1.2b     MORVA GNSS          20261225 054343 UTC", "PGM / RUN BY / DATE"),
            label("    18", "LEAP SECONDS"),
            label("GPSA   1.1176e-08  7.4506e-09 -5.9605e-08 -5.9605e-08", "IONOSPHERIC CORR"),
            label("GPUT -2.7939677238e-09-8.881784197e-15 516096 2368", "TIME SYSTEM CORR"),
            label("", "END OF HEADER"),
            "G02 2025 06 01 02 00 00-1.219227560796e-04 2.262826427971e-12 0.000000000000e+00",
            "     1.000000000000e+00 2.052250480652e+01 4.341858428347e-09-3.107683127475e+00",
            "     2.547050144130e-06 1.130221072652e-02 6.568141543539e-06 5.153588549836e+03",
            "     7.200000000000e+03 2.209277027987e-08 1.348008241743e+00 7.863341267011e-08",
            "     9.626649022102e-01 2.935393371582e+02-1.886199111711e+00-8.855656652429e-09",
            "     1.241763497584e-10 1.000000000000e+00 2.369000000000e+03 0.000000000000e+00",
            "     2.000000000000e+00 0.000000000000e+00 0.000000000000e+00 1.000000000000e+00",
            "     0.000000000000e+00 4.000000000000e+00"};
}

// As wide as ZERO, 19 characters, so a blank field can stand in for a number without moving the
// fields after it.
const std::string BLANK19(19, ' ');
const std::string ZERO = " 0.000000000000e+00";

// Builds a clean 4.01 navigation file that mixes record kinds, each opened by a line starting with
// ">". The kind and message type decide how many lines follow: here four orbit lines for the
// GLONASS record, eight for CNV3 and three for SBAS. The satellite in an EPH line must match the
// one that starts the next line.
std::vector<std::string> navigation4File() {
    std::vector<std::string> f = {
        label("     4.01           N: GNSS NAV DATA    M: MIXED", "RINEX VERSION / TYPE"),
        label("KESTRIN v0.1.2b     MORVA GNSS          20261225 054343 UTC", "PGM / RUN BY / DATE"),
        label("    18", "LEAP SECONDS"),
        label("", "END OF HEADER"),
        "> EPH R02 FDMA",
        "R02 2025 05 31 23 45 00 1.810260582715e-04 6.670326861387e-14 6.047700000000e+05",
        "     1.016534375000e+04-1.284654736519e+00 2.389021425131e-09 0.000000000000e+00",
        "     1.874006340026e+04-1.428350687027e+00-5.702496252979e-10-4.000000000000e+00",
        "     1.397117089844e+04 2.854568004608e+00-1.813244776550e-09 1.000000000000e+00",
        "     4.000000000000e+00 0.000000000000e+00 2.000000000000e+00 0.000000000000e+00",
        "> STO R   FDMA",
        "    2025 06 01 00 00 00 GLGP                                                    ",
        "                       -1.069574295798e-08 0.000000000000e+00 0.000000000000e+00",
        "> ION G   LNAV",
        "    2025 06 01 00 00 00 1.117587089539e-08 7.450580596924e-09-5.960464477539e-08",
        "    -5.960464477539e-08 9.011200000000e+04 1.638400000000e+04-1.966080000000e+05",
        "    -6.553600000000e+04",
        "> EPH C59 CNV3",
        "C59 2025 06 01 00 00 00-1.628899772186e-04-4.486949548889e-13 0.000000000000e+00"};
    // CNV3: orbit lines 1-6, line 7 with its fields, line 8 t_tm only; a spare left blank
    for (int i = 0; i < 5; ++i) f.push_back("    " + ZERO + ZERO + ZERO + ZERO);
    f.push_back("    " + ZERO + ZERO + ZERO + ZERO);
    // The blank second field is the spare. The line keeps its full 80 characters, 4 + 4 * 19, and
    // the file must still pass with it.
    f.push_back("    " + ZERO + BLANK19 + ZERO + ZERO);
    // This last orbit line of the CNV3 record ends after one value. Its first characters occur at
    // no other line start in the file, so the case that removes it leaves this record one line
    // short and touches no other.
    f.push_back("     6.047820000000e+05");
    f.push_back("> EPH S27 SBAS");
    f.push_back("S27 2025 06 01 00 00 00-1.217979588546e-04 2.602350626657e-12 0.000000000000e+00");
    for (int i = 0; i < 3; ++i) f.push_back("    " + ZERO + ZERO + ZERO + ZERO);
    return f;
}

// Keeps the rule names in the order the checker reports them, repeats included. A clean text gives
// an empty list.
std::vector<std::string> rulesOf(const std::string& text) {
    std::vector<std::string> rules;
    for (const RinexFault& f : checkRinexText(text)) rules.push_back(f.rule);
    return rules;
}

// Gives one formatted line per fault and an empty string for a clean text. Comparing the result
// with "" therefore prints the faults themselves when a clean file is rejected.
std::string describe(const std::string& text) {
    std::string out;
    for (const RinexFault& f : checkRinexText(text)) out += formatRinexFault("file", f) + "\n";
    return out;
}

// Guards the starting point of the damage cases: if an undamaged file already had faults, a rule
// found after the damage would prove nothing.
TEST(RinexCheck, CleanFilesOfEachKindAndVersionPass) {
    for (const char* v : {"3.05", "4.00", "4.01"}) EXPECT_EQ(describe(lines(observationFile(v))), "") << v;
    EXPECT_EQ(describe(lines(navigation3File())), "");
    EXPECT_EQ(describe(lines(navigation4File())), "");
}

// One damaged line per rule: the file kind, the line to replace (from its first characters
// or its label), the replacement, and the rule that must reject it.
struct Damage {
    // Printed when the case fails, and the only way to tell which entry of the table it was.
    const char* name;
    int file;   // 0 observation 3.05, 1 observation 4.01, 2 navigation 3.05, 3 navigation 4.01
    // Compared with the start of each line, and only the first match is damaged. It must be long
    // enough to pick the intended line: "  2025     6     1     0     0" reaches TIME OF FIRST OBS
    // but not TIME OF LAST OBS, whose minutes are 59.
    std::string find;
    std::string replacement;   // "" removes the line
    const char* rule;
};

TEST(RinexCheck, EachDamagedLineIsRejectedWithItsRule) {
    const std::string gpsEpoch = "G02 2025 06 01 02 00 00-1.219227560796e-04 2.262826427971e-12 0.000000000000e+00";
    // Most replacements keep the rest of the line valid, so that the named rule is the one at
    // stake. Putting a second G05 line in place of R01 leaves the count of 2 correct and breaks
    // only the ban on repeats. Near values can belong to different rules: in the slot list,
    // frequency 14 fits its columns and fails as glonass-frequency, while -128 uses up the
    // separating blank and fails as glonass-slot. The week 2.3695e+03 is a well-formed number,
    // 2369.5, but not a whole week.
    const std::vector<Damage> cases = {
        {"label pushed right", 0, "KSIM ", std::string(61, 'K') + "MARKER NAME", "header-label"},
        {"unknown label", 0, "KSIM ", label("KSIM", "MARKER NAMES"), "header-label"},
        {"first line", 0, "     3.05", label("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE"), "header-first"},
        {"no END OF HEADER", 2, "       ", label("", "COMMENT"), "header-missing"},
        {"run date", 0, "KESTRIN", label("KESTRIN v0.1.2b     MORVA GNSS          20261325 054343 UTC", "PGM / RUN BY / DATE"), "header-field"},
        {"position field", 0, " -2418", label(" -2418002.808  5386030.5719  2405480.5702", "APPROX POSITION XYZ"), "header-field"},
        {"no SYS / # / OBS TYPES: epochs with observations", 0, "G    4", "", "sys-obs-types"},
        {"obs type count", 0, "G    4", label("G    5 C1C L1C D1C S1C", "SYS / # / OBS TYPES"), "obs-types"},
        {"obs code", 0, "G    4", label("G    4 C1C L1C D1C Q1C", "SYS / # / OBS TYPES"), "obs-types"},
        {"GLONASS frequency -128", 0, "  2 R01", label("  2 R01  1 R02-128", "GLONASS SLOT / FRQ #"), "glonass-slot"},
        {"GLONASS frequency 14", 0, "  2 R01", label("  2 R01  1 R02 14", "GLONASS SLOT / FRQ #"), "glonass-frequency"},
        {"GLONASS slot count", 0, "  2 R01", label("  3 R01  1 R02 -4", "GLONASS SLOT / FRQ #"), "glonass-slot"},
        {"no GLONASS SLOT / FRQ # in 3.05", 0, "  2 R01", "", "header-missing"},
        {"interval", 0, "     1.000", label("     1.0", "INTERVAL"), "header-field"},
        {"time of first obs", 0, "  2025     6     1     0     0", label("  2025    13     1     0     0    0.0000000     GPS", "TIME OF FIRST OBS"), "time-tag"},
        {"time system", 0, "  2025     6     1     0     0", label("  2025     6     1     0     0    0.0000000    GPSX", "TIME OF FIRST OBS"), "header-field"},
        {"phase shift satellite", 0, "G L1C", label("G L1C  0.00000  01 G33", "SYS / PHASE SHIFT"), "sat-id"},
        {"phase shift count", 0, "G L1C", label("G L1C  0.00000  02 G05", "SYS / PHASE SHIFT"), "phase-shift"},
        {"epoch layout", 1, "> 2025 06 01 00 00  0", "> 2025  6 01 00 00  0.0000000  0  2       0.000250000000", "epoch-line"},
        {"epoch flag", 1, "> 2025 06 01 00 00  0", "> 2025 06 01 00 00  0.0000000  7  2       0.000250000000", "epoch-line"},
        {"epoch date", 1, "> 2025 06 01 00 00  0", "> 2025 02 30 00 00  0.0000000  0  2       0.000250000000", "time-tag"},
        {"epoch year 1956", 1, "> 2025 06 01 00 00  0", "> 1956 06 01 00 00  0.0000000  0  2       0.000250000000", "time-tag"},
        {"satellite count", 1, "> 2025 06 01 00 00  0", "> 2025 06 01 00 00  0.0000000  0  3       0.000250000000", "epoch-count"},
        {"clock offset 1e300", 1, "> 2025 06 01 00 00  0", "> 2025 06 01 00 00  0.0000000  0  2      " +
             std::string("1000000000000000052504760255204420248704468581108159154915854115111802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115467196834763571712.000000000000"),
             "clock-offset"},
        {"clock offset short", 1, "> 2025 06 01 00 00  0", "> 2025 06 01 00 00  0.0000000  0  2       0.00025", "clock-offset"},
        {"G255 shifts the columns", 1, "G05 ", "G255 21470374.243   113028687.076 7      1010.261          47.250 ", "sat-id"},
        {"GPS PRN 33", 1, "G05 ", "G33  21470374.243   113028687.076 7      1010.261          47.250  ", "sat-id"},
        {"satellite twice", 1, "R01 ", SAT_G05, "sat-repeat"},
        {"F14.3", 1, "G05 ", "G05  21470374.24    113028687.076 7      1010.261          47.250  ", "obs-field"},
        {"F14.3 overflow widens the line", 1, "G05 ", "G05 121470374243.000 113028687.076 7      1010.261          47.250  ", "obs-length"},
        {"LLI letter", 1, "G05 ", "G05  21470374.243   113028687.076x7      1010.261          47.250  ", "obs-field"},
        {"SSI without value", 1, "G05 ", "G05  21470374.243                7      1010.261          47.250  ", "obs-field"},
        {"beyond the types", 1, "G05 ", SAT_G05 + "  123.000", "obs-length"},
        {"line end", 1, "G05 ", SAT_G05 + "\r", "character"},
        {"nav number", 2, "     1.0000", "     1.00000000000e+000 2.052250480652e+01 4.341858428347e-09-3.107683127475e+00", "nav-number"},
        {"nav exponent 300", 2, "     1.0000", "    1.000000000000e+300 2.052250480652e+01 4.341858428347e-09-3.107683127475e+00", "nav-number"},
        {"nav orbit length", 2, "     1.0000", "     1.000000000000e+00 2.052250480652e+01 4.341858428347e-09-3.107683127475e+0", "nav-length"},
        {"nav time tag", 2, "G02 ", "G02 2025 6 01 02 00 00 -1.219227560796e-04 2.262826427971e-12 0.000000000000e+00", "time-tag"},
        {"nav year 1956", 2, "G02 ", "G02 1956 06 01 02 00 00-1.219227560796e-04 2.262826427971e-12 0.000000000000e+00", "time-tag"},
        {"nav hour 24", 2, "G02 ", "G02 2025 06 01 24 00 00-1.219227560796e-04 2.262826427971e-12 0.000000000000e+00", "time-tag"},
        {"nav G255", 2, "G02 ", "G255 2025 06 01 02 00 00-1.219227560796e-04 2.262826427971e-12 0.000000000000e+00", "sat-id"},
        {"nav record lines", 2, "     0.0000", "", "record-lines"},
        {"nav week", 2, "     1.2417", "     1.241763497584e-10 1.000000000000e+00 2.369500000000e+03 0.000000000000e+00", "nav-week"},
        {"iono corr", 2, "GPSA", label("GPSA   1.1176e-08  7.4506e-09 -5.9605e-08 -5.960e-08", "IONOSPHERIC CORR"), "header-field"},
        {"time corr", 2, "GPUT", label("GPUT -2.7939677238e-09-8.881784197e-15516096 2368", "TIME SYSTEM CORR"), "header-field"},
        {"no LEAP SECONDS in RINEX 4", 3, "    18", "", "header-missing"},
        {"record line", 3, "> EPH R02", "> EPH R02 XNAV", "record-line"},
        {"record line and epoch line differ", 3, "> EPH R02", "> EPH R03 FDMA", "record-line"},
        {"GLONASS frequency in a record", 3, "     1.874", "     1.874006340026e+04-1.428350687027e+00-5.702496252979e-10-1.280000000000e+02", "glonass-frequency"},
        {"GLONASS record lines", 3, "     4.0000", "", "record-lines"},
        {"CNV3 record lines", 3, "     6.0478", "", "record-lines"},
        {"STO code", 3, "    2025 06 01 00 00 00 GLGP", "    2025 06 01 00 00 00 GLXX                                                    ", "sto-line"},
        {"STO time tag", 3, "    2025 06 01 00 00 00 GLGP", "       0 00 00 00 00 00 GLGP                                                    ", "time-tag"},
        {"ION lines", 3, "    -6.5536", "", "record-lines"},
        {"SBAS S18", 3, "> EPH S27", "> EPH S18 SBAS", "sat-id"},
    };
    for (const Damage& c : cases) {
        // A fresh file is built for each case, so damage never carries over to the next one. Any
        // index other than 0, 1 or 2 selects the 4.01 navigation file.
        std::vector<std::string> file = c.file == 0   ? observationFile("3.05")
                                        : c.file == 1 ? observationFile("4.01")
                                        : c.file == 2 ? navigation3File()
                                                      : navigation4File();
        bool replaced = false;
        for (size_t i = 0; i < file.size() && !replaced; ++i)
            if (file[i].compare(0, c.find.size(), c.find) == 0) {
                // Erasing shifts the later lines down, which is harmless because the loop stops
                // once replaced is set and i is not used again.
                if (c.replacement.empty()) file.erase(file.begin() + long(i));
                else file[i] = c.replacement;
                replaced = true;
            }
        // Without this check, search text that no longer matches after an edit to the sample files
        // would leave the file clean and blur the cause of the failure. Being an ASSERT, it ends
        // the whole test, while the EXPECT below lets the remaining cases run.
        ASSERT_TRUE(replaced) << c.name;
        // Applies only to the END OF HEADER case, recognised by its seven blanks. The loop has
        // already turned that line, at index 5, into a COMMENT; this removes it altogether, so the
        // header runs straight into the G02 record. The other header-missing cases search for
        // different text and skip this step.
        if (std::string(c.rule) == "header-missing" && c.find == "       ") file.erase(file.begin() + 5);
        const std::vector<std::string> rules = rulesOf(lines(file));
        // Asks only that the expected rule is among the faults, since one damaged line may set off
        // others. Removing a line, for instance, can upset the lines that depend on it.
        EXPECT_NE(std::find(rules.begin(), rules.end(), c.rule), rules.end()) << c.name << "\n" << describe(lines(file));
    }
}

// Unlike the damage cases, the first two checks compare the whole list, so one extra fault makes
// them fail. Empty text must give a single "file" fault and no complaints about absent header
// lines.
TEST(RinexCheck, FileLevelFaults) {
    EXPECT_EQ(rulesOf(""), std::vector<std::string>{"file"});
    std::string lf = lines(navigation3File());
    // Removes only the first CR, leaving the first line with a bare LF and all others intact, so
    // exactly one line-end fault is expected.
    lf.erase(lf.find('\r'), 1);
    EXPECT_EQ(rulesOf(lf), std::vector<std::string>{"line-end"});
    // An unreadable path must come back as a fault in the list. at(0) throws if the list is empty,
    // which fails the test instead of reading past the end.
    EXPECT_EQ(checkRinexFile("/nonexistent/file.rnx").at(0).rule, "file");
    EXPECT_EQ(formatRinexFault("a.rnx", {12, "sat-id", "bad"}), "a.rnx:12: sat-id: bad");
}

}  // namespace
