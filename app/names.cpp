// Short and long RINEX file names.
#include "app/names.h"

#include "app/app.h"

#include <cctype>
#include <cstdint>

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

std::string observationFileName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!s.longNames || !s.choice.format.longNames)
        return shortName.base + "." + shortName.yearText + (s.compactRinex ? "d" : "o");
    const FirstEpochFields f = firstEpochFields(c.epochTime.first);
    const std::string frequency = frequencyText(s.period > 0 ? float(s.period) : c.measuredInterval);
    const std::string period = filePeriodText(c.epochTime.first, c.epochTime.last, c.measuredInterval);
    const std::string name = longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year,
                                      f.dayOfYear, f.hour, f.minute, period, frequency, "MO");
    return s.compactRinex ? compactRinexName(name) : name;
}

// RINEX 3: the short name up to its two-digit year and "."; RINEX 4: the long name without
// data frequency and type, or the short name with "p".
std::string navigationBaseName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!s.choice.format.mixedNavFile) return shortName.base + "." + shortName.yearText;
    if (!s.longNames) return shortName.base + "." + shortName.yearText + "p";
    const FirstEpochFields f = firstEpochFields(c.epochTime.first);
    const std::string period = filePeriodText(c.epochTime.first, c.epochTime.last, c.measuredInterval);
    return longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year, f.dayOfYear,
                    f.hour, f.minute, period, "", "MN");
}

}  // namespace

OutputPlan planOutputs(const Conversion& c) {
    const ShortNames shortName = shortNames(c.settings.fileName, c.runDate.year);
    OutputPlan plan;
    plan.compactObservation = c.settings.compactRinex;
    plan.gzip = c.settings.gzip;
    const std::string stored = plan.gzip ? ".gz" : "";
    plan.observation = observationFileName(c, shortName) + stored;
    const std::string navBase = navigationBaseName(c, shortName);
    const NavFileList files = navigationFiles(c.settings.choice, c.settings.combinedNavFile, c.nav);
    for (int i = 0; i < files.count; ++i)
        plan.navigation[plan.navigationCount++] = {navBase + files.files[i].nameEnd + stored, files.files[i].system};
    plan.report = c.settings.qcFile;
    return plan;
}

ShortNames shortNames(const std::string& fileName, int runYear) {
    ShortNames names;
    names.base = fileName.size() < 4 ? fileName : fileName.substr(0, fileName.size() - 4);
    // Runs before 2000 keep the two-digit year of the RINEX 2 convention (1999 gives 99).
    names.yearText = std::to_string(runYear >= 2000 ? runYear - 2000 : ((runYear % 100) + 100) % 100);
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
