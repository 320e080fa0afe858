// Short and long RINEX file names.
#include "app/names.h"

#include "app/app.h"
#include "app/passes.h"

#include <cctype>
#include <cstdint>
#include <filesystem>

namespace {

// At least `digits` digits, padded on the left with "0".
std::string padded(int64_t value, int digits) {
    std::string text = std::to_string(value);
    if (value >= 0 && int(text.size()) < digits) text.insert(0, size_t(digits) - text.size(), '0');
    return text;
}

std::string upper(std::string text) {
    for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

int roundedInt(float value) { return int(value + 0.5f); }

// Seconds since the start of year 0 of the proleptic Gregorian calendar.
int64_t secondsSinceYearZero(const EpochDate& d) {
    const int64_t year = wholeField(d.year);
    const int month = wholeField(d.month);
    int64_t days = 0;
    if (year > 0) {  // whole years before: 365 each plus the leap days
        const int64_t y = year - 1;
        days = year * 365 + (y / 4 - y / 100 + y / 400 + 1);
    }
    for (int m = 1; m < month && m <= 12; ++m)
        days += daysInMonth(int(year), m);
    days += wholeField(d.day) - 1;
    return days * 86400 + int64_t(wholeField(d.hour)) * 3600 + int64_t(wholeField(d.minute)) * 60 +
           roundedInt(d.second);
}

// Where outputs go: "-d" for every file; else short names next to the input, long names in
// the current folder.
std::string outputFolder(const RunSettings& s, const ShortNames& shortName, bool longForm) {
    if (s.outputDir.empty()) return longForm ? "" : shortName.folder;
    return s.outputDir.back() == '/' ? s.outputDir : s.outputDir + "/";
}

bool usesLongNames(const RunSettings& s) { return s.longNames && s.choice.format.longNames; }

// First and last epoch of the names: the written epochs, else (none written) the log's.
const EpochDate& namedFirst(const Conversion& c) { return c.written.count > 0 ? c.written.first : c.epochTime.first; }
const EpochDate& namedLast(const Conversion& c) { return c.written.count > 0 ? c.written.last : c.epochTime.last; }
// The step after the last epoch that the file period spans: the written epochs' spacing, else
// the log's interval.
float namedStep(const Conversion& c) { return c.written.count > 0 ? headerIntervalOf(c) : c.measuredInterval; }

std::string observationFileName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!usesLongNames(s))
        return shortName.base + "." + shortName.yearText + (s.compactRinex ? "d" : "o");
    const FirstEpochFields f = firstEpochFields(namedFirst(c));
    const float interval = headerIntervalOf(c);
    const std::string frequency = frequencyText(interval);
    const std::string period = filePeriodText(namedFirst(c), namedLast(c), namedStep(c));
    const std::string name = longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year,
                                      f.dayOfYear, f.hour, f.minute, period, frequency, "MO");
    return s.compactRinex ? compactRinexName(name) : name;
}

// Short names: RINEX 3 the name up to its two-digit year and "." (the system letter follows),
// RINEX 4 the same with "p". Long names: the long name without data frequency and type.
std::string navigationBaseName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!usesLongNames(s))
        return shortName.base + "." + shortName.yearText + (s.choice.format.mixedNavFile ? "p" : "");
    const FirstEpochFields f = firstEpochFields(namedFirst(c));
    const std::string period = filePeriodText(namedFirst(c), namedLast(c), namedStep(c));
    return longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year, f.dayOfYear,
                    f.hour, f.minute, period, "", "MN");
}

// --split: the name of period i's file. Long names: the period's start, "15M"/"01H"/"01D" and
// the file's interval; short names: ssssdddh.yyo (hour a-x), ssssdddhmm.yyo (15 minutes),
// ssssddd0.yyo (day), ssss the site code (-sc) or the input name's first four characters;
// with --crx ".crx" and ".yyd" as for one file.
std::string splitObservationName(const Conversion& c, int i) {
    const RunSettings& s = c.settings;
    const SplitPeriod& period = c.periods->period[i];
    const int64_t start = period.number * int64_t(s.splitMs);
    int year = 0, month = 0, day = 0;
    civilFromDays(start / MS_PER_DAY, year, month, day);
    const int secondOfDay = int(start % MS_PER_DAY / 1000);
    const int hour = secondOfDay / 3600, minute = secondOfDay / 60 % 60;
    int dayOfYear = day;
    for (int m = 1; m < month; ++m) dayOfYear += daysInMonth(year, m);
    const std::string length = s.splitMs == MS_PER_DAY ? "01D" : s.splitMs == 3600000 ? "01H" : "15M";
    if (usesLongNames(s)) {
        const std::string name = longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, year,
                                          dayOfYear, hour, minute, length,
                                          frequencyText(writtenInterval(c, period.written)), "MO");
        return s.compactRinex ? compactRinexName(name) : name;
    }
    std::string site = s.siteCodeGiven ? s.siteCode : std::filesystem::path(s.fileName).stem().string();
    site = site.substr(0, 4);
    for (char& ch : site) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    std::string name = site + padded(dayOfYear, 3);
    if (s.splitMs == MS_PER_DAY) name += "0";
    else name += char('a' + hour);
    if (s.splitMs == 15 * 60000) name += padded(minute, 2);
    return name + "." + padded(year % 100, 2) + (s.compactRinex ? "d" : "o");
}

}  // namespace

OutputPlan planOutputs(const Conversion& c) {
    const RunSettings& s = c.settings;
    const ShortNames shortName = shortNames(s.fileName, wholeField(namedFirst(c).year));
    const bool longForm = usesLongNames(s);
    const std::string folder = outputFolder(s, shortName, longForm);
    OutputPlan plan;
    plan.compactObservation = s.compactRinex;
    plan.gzip = s.gzip;
    const std::string stored = plan.gzip ? ".gz" : "";
    plan.observation = folder + observationFileName(c, shortName) + stored;
    if (c.periods && c.periods->count > 0) {
        // Split files: in the "-d" folder, else in the current folder.
        const std::string splitFolder = s.outputDir.empty() ? "" : folder;
        for (int i = 0; i < c.periods->count; ++i)
            plan.splitObservation[i] = splitFolder + splitObservationName(c, i) + stored;
        plan.splitCount = c.periods->count;
        plan.observation = plan.splitObservation[0];
    }
    const std::string navBase = folder + navigationBaseName(c, shortName);
    const NavFileList files = navigationFiles(s.choice, s.combinedNavFile, c.nav);
    for (int i = 0; i < files.count; ++i) {
        const NavFile& file = files.files[i];
        // RINEX 3 long names end as the single-system RINEX 4 files do ("_GN.rnx", ...).
        const bool longRinex3 = longForm && !s.choice.format.mixedNavFile;
        const char* end = longRinex3 ? navSystemDescription(file.system).rinex4Suffix : file.nameEnd;
        plan.navigation[plan.navigationCount++] = {navBase + end + stored, file.system};
    }
    plan.report = s.qcFile;   // the report keeps the path it was given, also with "-d"
    // Two outputs of one run never share a name.
    const int outputs = plan.splitCount + plan.navigationCount + (plan.splitCount == 0 ? 1 : 0);
    auto path = [&plan](int k) -> const std::string& {
        if (k < plan.splitCount) return plan.splitObservation[k];
        if (plan.splitCount == 0 && k == 0) return plan.observation;
        return plan.navigation[k - (plan.splitCount == 0 ? 1 : plan.splitCount)].path;
    };
    for (int a = 0; a < outputs; ++a)
        for (int b = a + 1; b < outputs; ++b)
            if (path(a) == path(b)) throw NameError{"Two outputs of this run would both be named " + path(a)};
    return plan;
}

ShortNames shortNames(const std::string& fileName, int dataYear) {
    ShortNames names;
    const size_t slash = fileName.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    names.folder = fileName.substr(0, nameStart);
    names.base = fileName.substr(nameStart);
    const size_t dot = names.base.rfind('.');
    if (dot != std::string::npos && dot > 0) names.base.resize(dot);
    names.yearText = padded(((dataYear % 100) + 100) % 100, 2);
    return names;
}

FirstEpochFields firstEpochFields(const EpochDate& first) {
    FirstEpochFields f;
    f.year = wholeField(first.year);
    const int month = wholeField(first.month);
    f.hour = wholeField(first.hour);
    f.minute = wholeField(first.minute);
    if (month < 1 || month > 12) return f;   // day of year 0: "Wrong day of year"
    f.dayOfYear = wholeField(first.day);
    for (int m = 1; m < month; ++m) f.dayOfYear += daysInMonth(f.year, m);
    return f;
}

std::string frequencyText(float x) {
    if (x < 60) return padded(int(x + 0.5f), 2) + "S";
    if (x < 3600) return padded(int(x / 60 + 0.5f), 2) + "M";
    if (x < 86400) return padded(int(x / 3600 + 0.5f), 2) + "H";
    return "00U";
}

std::string filePeriodText(const EpochDate& first, const EpochDate& last, float interval) {
    const uint64_t span = uint64_t(secondsSinceYearZero(last) + roundedInt(interval) - secondsSinceYearZero(first));
    if (span == 900) return "15M";
    if (span < 3600) return span % 60 == 0 ? padded(int64_t(span / 60), 2) + "M" : "00U";
    if (span < 86400) return span % 3600 == 0 ? padded(int64_t(span / 3600), 2) + "H" : "00U";
    if (span == 86400) return "01D";
    if (span == 31536000 || span == 31622400) return "01Y";
    return "00U";
}

std::string longName(std::string site, std::string monument, std::string receiver, std::string country,
                     std::string source, int year, int dayOfYear, int hour, int minute,
                     std::string period, std::string frequency, std::string dataType) {
    site = upper(site);
    monument = upper(monument);
    receiver = upper(receiver);
    country = upper(country);
    source = upper(source);
    period = upper(period);
    frequency = upper(frequency);
    dataType = upper(dataType);
    if (site.size() != 4) throw NameError{"Wrong site code length"};
    if (monument.size() != 1) throw NameError{"Wrong monument number length"};
    if (receiver.size() != 1) throw NameError{"Wrong receiver number length"};
    if (country.size() != 3) throw NameError{"Wrong country code length"};
    if (source.size() != 1) throw NameError{"Wrong data source length"};
    if (source != "R" && source != "S" && source != "U") throw NameError{"Wrong data source"};
    if (unsigned(year) > 9999) throw NameError{"Wrong year"};
    if (dayOfYear < 1 || dayOfYear > 366) throw NameError{"Wrong day of year"};
    if (unsigned(hour) > 23) throw NameError{"Wrong hour"};
    if (unsigned(minute) > 59) throw NameError{"Wrong minute"};
    if (period.size() != 3) throw NameError{"Wrong file period length"};
    if (dataType.size() != 2) throw NameError{"Wrong data type length"};
    const bool observation = dataType[1] == 'O';
    if (observation && frequency.size() != 3) throw NameError{"Wrong data frequency length"};
    std::string name = site + monument + receiver + country + "_" + source + "_" + padded(year, 4) +
                       padded(dayOfYear, 3) + padded(hour, 2) + padded(minute, 2) + "_" + period;
    if (observation) name += "_" + frequency;
    if (dataType[1] != 'N') name += "_" + dataType + ".rnx";
    return name;
}

std::string compactRinexName(const std::string& name) {
    const size_t n = name.size();
    if (n < 6 || name.compare(n - 5, 5, "O.rnx") != 0) return name;
    return name.substr(0, n - 4) + ".crx";
}
