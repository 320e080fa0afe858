// Command-line options of KESTRIN, bound to RunSettings through the argparse library.
#include "app/settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include KESTRIN_ARGPARSE_HEADER

namespace {

// A decimal number option: the whole text must be one C-locale floating-point number, with no
// leading blank or "+" and no hexadecimal form; an empty text is 0. A failure ends the parse
// with the exception's text as the message.
double parseNumber(const std::string& text) {
    // strtod skips leading blanks and accepts a plus sign, so both are refused by hand before it
    // runs. The cast matters because isspace is undefined for a negative char value.
    if (!text.empty() && (std::isspace(static_cast<unsigned char>(text[0])) || text[0] == '+'))
        throw std::invalid_argument{"pattern not found"};
    // strtod would read 0x10 as 16.
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0)
        throw std::invalid_argument{"chars_format::general does not parse hexfloat"};
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so a stale ERANGE from an earlier
    // call would make a good number fail.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno == ERANGE) throw std::range_error{"not representable"};
    // strtod stops at the first character it can't use, so "3.05x" ends one short and fails. For
    // an empty text the end equals the start, which passes and gives 0. "inf" and "nan" also pass,
    // which is why checkPeriod and checkQcMask test for finite values.
    if (end != text.c_str() + text.size()) throw std::invalid_argument{"pattern does not match to the end"};
    return value;
}

// The action holds a reference to the field and writes it during parsing, so the settings must
// outlive the parser. An option that isn't given leaves its field as it was, which is how the
// defaults survive.
void addText(argparse::ArgumentParser& parser, const char* longName, const char* shortName,
             const char* help, std::string& field) {
    auto& argument = shortName ? parser.add_argument(longName, shortName) : parser.add_argument(longName);
    argument.help(help).nargs(1).action([&field](const std::string& value) { field = value; });
}

void addNumber(argparse::ArgumentParser& parser, const char* longName, const char* shortName,
               const char* help, double& field) {
    auto& argument = shortName ? parser.add_argument(longName, shortName) : parser.add_argument(longName);
    // An exception from parseNumber leaves through the parse call, and the field keeps its old
    // value because the assignment is never reached.
    argument.help(help).nargs(1).action([&field](const std::string& value) { field = parseNumber(value); });
}

// A repeatable text option: each occurrence fills the next entry; the count goes on past the
// capacity so that the check can name the excess.
void addTexts(argparse::ArgumentParser& parser, const char* longName, const char* shortName, const char* help,
              std::string* fields, int capacity, int& count) {
    parser.add_argument(longName, shortName).help(help).nargs(1).append().action(
        [fields, capacity, &count](const std::string& value) {
            // With a capacity of 32, a 33rd occurrence is not stored but still raises count to 33.
            // Code that walks the entries must therefore not trust count before it has been
            // checked against the capacity.
            if (count < capacity) fields[count] = value;
            ++count;
        });
}

// Unlike the value options, a flag writes nothing to the settings: its result stays in the parser
// until applyFlags reads it.
void addFlag(argparse::ArgumentParser& parser, const char* name, const char* help,
             const char* otherName = nullptr) {
    auto& argument = otherName ? parser.add_argument(name, otherName) : parser.add_argument(name);
    // The false default lets applyFlags ask for a flag that was not given, and nargs(0) keeps the
    // flag from taking the next argument as its value.
    argument.help(help).default_value(false).implicit_value(true).nargs(0);
}

}  // namespace

// Must run before parsing, since it overwrites fields that options are bound to; a later call
// would discard a given --rinexver.
void setDriverDefaults(RunSettings& settings) {
    settings.rinexVersion = 4.00;
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown, which becomes one thread.
    // Otherwise 4 cores give 4 threads and 16 cores give 8.
    settings.threads = cores == 0 ? 1 : cores < unsigned(MAX_DEFAULT_THREADS) ? int(cores) : MAX_DEFAULT_THREADS;
    // Everything starts enabled because applyFlags only switches systems off.
    for (bool& enabled : settings.choice.systemEnabled) enabled = true;
    settings.choice.sbasEnabled = true;
    settings.choice.glonassCdmaEnabled = true;
}

void defineOptions(argparse::ArgumentParser& parser, RunSettings& s) {
    addText(parser, "--filename", "-f", "Input file name (with extension)", s.fileName);
    addNumber(parser, "--rinexver", "-rv", "3.05|4.00|4.01 - rinex version, default version - 4.00",
              s.rinexVersion);
    addFlag(parser, "-G", "Exclude all GPS SVs");
    addFlag(parser, "-R", "Exclude all GLONASS SVs");
    addFlag(parser, "-W", "Exclude all SBAS SVs");
    addFlag(parser, "-E", "Exclude all Galileo SVs");
    addFlag(parser, "-C", "Exclude all BeiDou SVs");
    addFlag(parser, "-J", "Exclude all QZSS SVs");
    addFlag(parser, "-I", "Exclude all NavIC SVs");
    addFlag(parser, "-GC", "Exclude all GLCDMA SVs");
    addFlag(parser, "-S", "Exclude all SBAS SVs");
    addNumber(parser, "--period", "-p",
              "Requested observation output interval in seconds, for example 30: epochs whose time of day is a "
              "whole number of periods from 00:00:00; default: every epoch",
              s.period);
    // The alternative name comes last in addFlag, after the help text, whereas addText and
    // addNumber take it second.
    addFlag(parser, "--longname", "RINEX Long Filenames (every version; default short names)", "-ln");
    // This option has its own action because the value alone can't show whether it was given: "-sc
    // MRVA" equals the default.
    parser.add_argument("--sitecode", "-sc")
        .help("4-char station name for long RINEX file name, for example ALGO (default MRVA)")
        .nargs(1)
        .action([&s](const std::string& value) {
            s.siteCode = value;
            s.siteCodeGiven = true;
        });
    addText(parser, "--monument", "-mn", "Monument number for long RINEX file name, 0-9 (default 0)", s.monument);
    addText(parser, "--receiver", "-rc", "Receiver number for long RINEX file name, 0-9 (default 0)",
            s.receiverNumber);
    addText(parser, "--country", "-cc",
            "ISO 3166-1 alpha-3 country code for long RINEX file name, for example CAN (default USA)", s.country);
    addNumber(parser, "-DH", nullptr, "AntennaDeltaH, metres (default 0)", s.antennaDeltaH);
    addNumber(parser, "-DE", nullptr, "AntennaDeltaE, metres (default 0)", s.antennaDeltaE);
    addNumber(parser, "-DN", nullptr, "AntennaDeltaN, metres (default 0)", s.antennaDeltaN);
    addText(parser, "-AN", nullptr, "AntennaNumber, up to 20 characters (default -Unknown-)", s.antennaNumber);
    addFlag(parser, "-SN", "Separate Navigation Files (RINEX 4; default one mixed file)");
    addText(parser, "--start", nullptr,
            "First observation epoch written, YYYY-MM-DDTHH:MM:SS[.sss] in the observation time system "
            "(inclusive), default: the first epoch of the log; navigation files keep every ephemeris",
            s.startText);
    addText(parser, "--end", nullptr,
            "Observation epochs written before this time, YYYY-MM-DDTHH:MM:SS[.sss] in the observation "
            "time system (exclusive), default: to the last epoch of the log; navigation files keep every "
            "ephemeris",
            s.endText);
    addText(parser, "--split", nullptr,
            "15M|1H|1D - one observation file per 15 minutes, hour or day of the time grid, default: one "
            "file; navigation files are written once for the run",
            s.splitText);
    addFlag(parser, "--crx",
            "Observation file as Compact RINEX 3.0 (Hatanaka): .crx long names, .yyd short names; default off");
    addFlag(parser, "--gzip", "Every output file gzip-compressed, NAME.gz; default off", "-z");
    addText(parser, "--qc", nullptr,
            "Station quality report: HTML file to write, for example station.html (default: none)", s.qcFile);
    addFlag(parser, "--qc-text", "Station quality report as plain text on standard output (default: off)");
    addNumber(parser, "--qc-mask", nullptr, "Elevation mask of the quality report in degrees, 0-90 (default 10)",
              s.qcMask);
    addText(parser, "--output-dir", "-d",
            "Folder for every output file, created when missing (default: short names next to the input, "
            "long names in the current folder)", s.outputDir);
    addTexts(parser, "--comment", "-hc",
             "Header COMMENT line of every file, up to 60 characters; repeatable (default none)", s.comments,
             MAX_HEADER_COMMENTS, s.commentCount);
    addText(parser, "--marker-name", "-hm", "MARKER NAME, up to 60 characters (default: the log's)", s.markerName);
    addText(parser, "--marker-number", "-hn", "MARKER NUMBER, up to 20 characters (default: no line)",
            s.markerNumber);
    addText(parser, "--marker-type", "-ht", "MARKER TYPE, up to 20 characters (default: no line)", s.markerType);
    addText(parser, "--observer", "-ho", "OBSERVER/AGENCY, up to 20/40 characters (default blank)",
            s.observerAgency);
    addText(parser, "--receiver-info", "-hr",
            "Receiver NUMBER/TYPE/VERSION, up to 20 characters each (default: the log's; an empty part keeps it)",
            s.receiverInfo);
    addText(parser, "--antenna", "-ha",
            "Antenna NUMBER/TYPE, up to 20 characters each (default: -AN and the log's; an empty part keeps it)",
            s.antennaInfo);
    // takePositionValue normally removes this option before the parser runs. It is still declared
    // so that the help lists it and an "-hp" without a value is reported.
    addText(parser, "--position", "-hp",
            "Approximate position X/Y/Z, metres ECEF (default: the log's; an empty part keeps it)",
            s.positionText);
    // Kept as text so that checkThreads can refuse forms such as "2.5" or "-1", and so that an
    // absent option leaves the default thread count in place.
    addText(parser, "--threads", "-j",
            "Threads of the observation pass, 1-64 (default: the number of cores, at most 8; 1: one thread); with -z also of each file's deflate, at most 8",
            s.threadsText);
    addText(parser, "--chunk-bytes", nullptr,
            "Tuning of the threaded observation pass: bytes of log per piece, 1-1073741824 (default 262144)",
            s.chunkText);
    addFlag(parser, "--quiet", "Print only errors (no progress, console lines or run summary)", "-q");
}

void takePositionValue(std::vector<std::string>& args, RunSettings& s) {
    const std::string joined = "--position=";
    // Starts at 1 to pass over the program name. The index advances only when nothing is removed,
    // because an erase moves the next argument into position i. If the option is repeated, the
    // last value wins.
    for (size_t i = 1; i < args.size();) {
        const auto at = args.begin() + std::ptrdiff_t(i);
        if (args[i].rfind(joined, 0) == 0) {
            s.positionText = args[i].substr(joined.size());
            args.erase(at);
        } else if ((args[i] == "-hp" || args[i] == "--position") && i + 1 < args.size()) {
            // The value is copied out before the erase, which shifts the later arguments and
            // invalidates the iterator. The iterator is rebuilt from i on each round.
            s.positionText = args[i + 1];
            args.erase(at, at + 2);
        } else {
            ++i;
        }
    }
}

// Each flag only moves a setting away from its default, so absent flags change nothing. The names
// asked for here must match those declared in defineOptions, since the parser throws on an unknown
// name.
void applyFlags(const argparse::ArgumentParser& parser, RunSettings& s) {
    const auto given = [&parser](const char* name) { return parser.get<bool>(name); };
    if (given("-G")) s.choice.systemEnabled[SYS_GPS] = false;
    if (given("-R")) s.choice.systemEnabled[SYS_GLONASS] = false;
    if (given("-E")) s.choice.systemEnabled[SYS_GALILEO] = false;
    if (given("-J")) s.choice.systemEnabled[SYS_QZSS] = false;
    if (given("-C")) s.choice.systemEnabled[SYS_BEIDOU] = false;
    if (given("-I")) s.choice.systemEnabled[SYS_NAVIC] = false;
    // CDMA has its own switch: -R alone leaves it on, and -GC alone leaves the GLONASS entry of
    // systemEnabled on.
    if (given("-GC")) s.choice.glonassCdmaEnabled = false;
    if (given("-S") || given("-W")) s.choice.sbasEnabled = false;  // -W promises the same as -S
    if (given("--longname")) s.longNames = true;
    if (given("-SN")) s.combinedNavFile = false;
    if (given("--crx")) s.compactRinex = true;
    if (given("--gzip")) s.gzip = true;
    if (given("--qc-text")) s.qcText = true;
    if (given("--quiet")) s.quiet = true;
}

// Exact comparison works because the option text and the literal round to the same double; "4",
// "4.0" and "4.00" all give 4.0.
bool isSupportedVersion(double version) {
    return version == 3.05 || version == 4.0 || version == 4.01;
}

// Any value other than 3.05 and 4.0 comes out as RINEX_401, so call isSupportedVersion first.
RinexVersion rinexVersionOf(double version) {
    if (version == 3.05) return RINEX_305;
    if (version == 4.0) return RINEX_400;
    return RINEX_401;
}

std::string versionText(double version) {
    if (version == 3.05) return "3.05";
    if (version == 4.01) return "4.01";
    return "4";
}

std::string checkPeriod(double period) {
    // NaN compares false with everything, so the limit alone would let it through. Zero and
    // negative periods are accepted and mean no requested interval; 86400 itself is allowed.
    if (!std::isfinite(period) || period > MAX_PERIOD_SECONDS)
        return "Wrong period: give a number of seconds up to 86400";
    return {};
}

namespace {

// `count` decimal digits at text[at]; false when one is not a digit.
bool digitsAt(const std::string& text, size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        // The bound is tested before the character is read, so a text that is too short gives
        // false. Signs and blanks fail too, and value may then hold the digits read so far.
        if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// The instant is written only on success, so a caller's value survives a bad text.
bool parseEpochText(const std::string& text, int64_t& instant) {
    // YYYY-MM-DDTHH:MM:SS, then optionally "." and one to three digits of the second.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) || !digitsAt(text, 17, 2, second))
        return false;
    if (text.size() > 19) {
        // The 20 characters are the fixed form and the point. A text of 23 characters has three
        // digits, while a lone trailing point gives 0 and is refused.
        const size_t fraction = text.size() - 20;
        if (text[19] != '.' || fraction < 1 || fraction > 3 || !digitsAt(text, 20, fraction, ms)) return false;
        // Scales the fraction to milliseconds: ".5" is read as 5, then becomes 50 and 500, while
        // ".250" stays 250.
        for (size_t i = fraction; i < 3; ++i) ms *= 10;
    }
    // The month is tested first so that daysInMonth is called only with 1 to 12. Hour 24 and
    // second 60 are refused.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;
    // The 64-bit factor is needed because milliseconds overflow 32 bits after about 24 days. For
    // 1970-01-02T00:00:01.5 the sum is 86400000 + 1000 + 500 = 86401500.
    instant = daysFromCivil(year, month, day) * int64_t(MS_PER_DAY) +
              ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms;
    return true;
}

// A bound whose text is empty keeps NO_INSTANT, which readers of the window must treat as open.
std::string checkWindow(RunSettings& s) {
    const char* form = ": give YYYY-MM-DDTHH:MM:SS[.sss]";
    if (!s.startText.empty() && !parseEpochText(s.startText, s.window.start))
        return "Wrong --start " + s.startText + form;
    if (!s.endText.empty() && !parseEpochText(s.endText, s.window.end)) return "Wrong --end " + s.endText + form;
    // Compared only when both are given, since NO_INSTANT is the smallest int64 and would fail as
    // an end. Equal times are refused because the end is exclusive and the window would be empty.
    if (!s.startText.empty() && !s.endText.empty() && s.window.end <= s.window.start)
        return "Wrong --end " + s.endText + ": it must be after --start " + s.startText;
    return {};
}

// The match is exact, so "1h" is refused. An absent option leaves splitMs at 0, meaning one file.
std::string checkSplit(RunSettings& s) {
    if (s.splitText.empty()) return {};
    if (s.splitText == "15M") s.splitMs = 15 * 60000;
    else if (s.splitText == "1H") s.splitMs = 3600000;
    else if (s.splitText == "1D") s.splitMs = MS_PER_DAY;
    else return "Wrong --split " + s.splitText + ": give 15M, 1H or 1D";
    return {};
}

std::string checkQcMask(double maskDeg) {
    // The finite test catches NaN, which would pass both comparisons; 0 and 90 themselves are
    // accepted.
    if (!std::isfinite(maskDeg) || maskDeg < 0 || maskDeg > 90)
        return "Wrong quality report mask: give an elevation from 0 to 90 degrees";
    return {};
}

namespace {

// A whole decimal number from 1 to max: digits only; false otherwise.
bool wholeNumberIn(const std::string& text, int64_t max, int64_t& value) {
    // Twelve digits at most keep the running value below 10^12, far inside int64, so the loop
    // can't overflow before the range test. Leading zeros count towards the length, and "008"
    // gives 8.
    if (text.empty() || text.size() > 12) return false;
    value = 0;
    for (char ch : text) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
        value = value * 10 + (ch - '0');
    }
    return value >= 1 && value <= max;
}

}  // namespace

std::string checkThreads(RunSettings& s) {
    int64_t value = 0;
    if (!s.threadsText.empty()) {
        if (!wholeNumberIn(s.threadsText, MAX_THREADS, value))
            return "Wrong --threads " + s.threadsText + ": give a whole number of threads from 1 to 64";
        // The range test has already limited the value to MAX_THREADS, so the narrowing to int
        // loses nothing.
        s.threads = int(value);
    }
    if (!s.chunkText.empty()) {
        if (!wholeNumberIn(s.chunkText, MAX_CHUNK_BYTES, value))
            return "Wrong --chunk-bytes " + s.chunkText + ": give a whole number of bytes from 1 to 1073741824";
        s.chunkBytes = value;
    }
    return {};
}
