// The conversion driver: options, pass 1 (inventory, stores, interval), pass 2 (observation
// file), navigation files; console lines and exit status.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include KESTRIN_ARGPARSE_HEADER

#include "app/app.h"
#include "app/names.h"
#include "app/passes.h"
#include "rinex_nav/rinex_nav.h"

namespace {

// A failure that ends the run: its text is printed on its own line, status 1.
struct RunFailure {
    std::string message;
};

std::string systemReason() { return std::strerror(errno); }

RunDate utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

std::FILE* createOutput(const std::string& name) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (!file) throw RunFailure{"Cannot create " + name + ": " + systemReason()};
    return file;
}

// An output is done only when all of it reached the disk.
void finishOutput(std::FILE* file, const std::string& name) {
    const bool failed = std::ferror(file) != 0;
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || failed) {
        if (failed) errno = savedErrno;
        throw RunFailure{"Cannot write " + name + ": " + systemReason()};
    }
}

std::string observationFileName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!s.longNames || !s.choice.format.longNames) return shortName.base + "." + shortName.yearText + "o";
    const FirstEpochFields f = firstEpochFields(c.epochTime.first);
    const std::string frequency = frequencyText(s.period > 0 ? float(s.period) : c.measuredInterval);
    const std::string period = filePeriodText(c.epochTime.first, c.epochTime.last, c.measuredInterval);
    return longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year, f.dayOfYear,
                    f.hour, f.minute, period, frequency, "MO");
}

// RINEX 4 navigation base: the long name without data frequency and type, or the short name.
std::string navigationBaseName(const Conversion& c, const ShortNames& shortName) {
    const RunSettings& s = c.settings;
    if (!s.longNames) return shortName.base + "." + shortName.yearText + "p";
    const FirstEpochFields f = firstEpochFields(c.epochTime.first);
    const std::string period = filePeriodText(c.epochTime.first, c.epochTime.last, c.measuredInterval);
    return longName(s.siteCode, s.monument, s.receiverNumber, s.country, s.dataSource, f.year, f.dayOfYear,
                    f.hour, f.minute, period, "", "MN");
}

// RINEX 3: one file per enabled system, each store ordered just before its file is written.
void writeRinex3NavFiles(Conversion& c, const ShortNames& shortName) {
    struct Rinex3File {
        NavSystem system;
        char letter;
        void (*prepare)(EphemerisStore&);
    };
    constexpr Rinex3File files[] = {{NAV_GPS, 'N', prepareGps}, {NAV_NAVIC, 'I', prepareNavic},
                                    {NAV_GLONASS, 'G', prepareGlonass}, {NAV_GALILEO, 'L', prepareGalileo},
                                    {NAV_BEIDOU, 'C', prepareBeidou}};
    for (const Rinex3File& f : files) {
        if (!c.settings.choice.systemEnabled[f.system]) continue;
        const std::string name = shortName.base + "." + shortName.yearText + f.letter;
        std::FILE* out = createOutput(name);
        f.prepare(c.nav.store);
        writeRinex3NavFile(out, f.system, c);
        finishOutput(out, name);
    }
}

// RINEX 4: every enabled store is ordered, then the mixed file or one file per system.
void writeRinex4Navigation(Conversion& c, const ShortNames& shortName) {
    const std::string base = navigationBaseName(c, shortName);
    const RunSettings& s = c.settings;
    EphemerisStore& store = c.nav.store;
    if (s.choice.systemEnabled[NAV_GPS]) prepareGps(store);
    if (s.choice.systemEnabled[NAV_NAVIC]) prepareNavic(store);
    if (s.choice.systemEnabled[NAV_GLONASS]) prepareGlonass(store);
    if (s.choice.systemEnabled[NAV_GALILEO]) prepareGalileo(store);
    if (s.choice.systemEnabled[NAV_BEIDOU]) prepareBeidou(store);
    if (s.choice.systemEnabled[NAV_QZSS]) prepareQzss(store);
    if (s.choice.sbasEnabled) prepareSbas(store);
    writeRinex4NavFiles(base, s.combinedNavFile, c, createOutput, finishOutput);
}

void convert(Conversion& c, LogReader& reader) {
    std::cout << "Conversion in progress" << std::endl;
    runPass1(c, reader);
    if (reader.readError) throw RunFailure{"Cannot read " + c.settings.fileName};
    if (c.epochTime.firstOpen)
        throw RunFailure{"No receiver date (\"RD\" with a year) in " + c.settings.fileName + ": the epochs cannot be dated"};
    c.runDate = utcNow();
    std::fclose(reader.file);
    reader.file = nullptr;
    preparePass2(c);

    if (!openLog(reader, c.settings.fileName.c_str()))
        throw RunFailure{"Cannot reopen " + c.settings.fileName + ": " + systemReason()};
    const ShortNames shortName = shortNames(c.settings.fileName, c.runDate.year);
    const std::string obsName = observationFileName(c, shortName);
    std::FILE* obs = createOutput(obsName);

    std::cout << "Preparing Observation data" << std::endl;
    runPass2(c, reader, obs);
    if (reader.readError) {
        std::fclose(obs);
        throw RunFailure{"Cannot read " + c.settings.fileName};
    }
    finishOutput(obs, obsName);

    std::cout << "Preparing Navigation data" << std::endl;
    if (!c.settings.choice.format.mixedNavFile) writeRinex3NavFiles(c, shortName);
    else writeRinex4Navigation(c, shortName);
}

}  // namespace

int runConversion(Conversion& c, int argc, char** argv) {
    argparse::ArgumentParser parser("KESTRIN", PROGRAM_VERSION);
    parser.add_description(std::string("KESTRIN ") + PROGRAM_VERSION + ", MORVA GNSS, Inc");
    parser.add_epilog("KESTRIN -h or --help for help");
    setDriverDefaults(c.settings);
    defineOptions(parser, c.settings);
    try {
        parser.parse_args(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << parser;
        return 1;
    }
    applyFlags(parser, c.settings);

    if (!isSupportedVersion(c.settings.rinexVersion)) {
        std::cout << "Unsupported Rinex Version" << std::endl;
        return 1;
    }
    if (const std::string fault = checkPeriod(c.settings.period); !fault.empty()) {
        std::cout << fault << std::endl;
        return 1;
    }
    c.settings.choice.format = rinexFormat(rinexVersionOf(c.settings.rinexVersion));
    std::cout << "Rinex Version: " << versionText(c.settings.rinexVersion) << "\n";
    std::cout << "KRF File: " << c.settings.fileName << std::endl;

    LogReader reader;
    if (!openLog(reader, c.settings.fileName.c_str())) {
        const int savedErrno = errno;
        std::cout << parser << std::endl;
        errno = savedErrno;
        std::perror("File Error: ");
        return 1;
    }
    int status = 0;
    try {
        convert(c, reader);
        std::cout << "The process is complete" << std::endl;
    } catch (const RunFailure& failure) {
        std::cout << failure.message << std::endl;
        status = 1;
    } catch (const NameError& failure) {
        std::cout << failure.message << std::endl;
        status = 1;
    }
    closeLog(reader);
    return status;
}
