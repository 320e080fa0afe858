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
#include "log/channel_messages.h"
#include "rinex_nav/rinex_nav.h"

namespace {

constexpr uint32_t DAY_MS = 86400000;

// Milliseconds from `from` to `to`, one day added when the log crossed midnight.
uint32_t elapsedMs(uint32_t from, uint32_t to) {
    return to < from ? to - from + DAY_MS : to - from;
}

uint32_t storedReceiverTime(const LogInput& input) { return readU32(input.records.rec[REC_TIME].bytes); }

// A failure that ends the run: its text is printed on its own line, status 1.
struct RunFailure {
    std::string message;
};

std::string systemReason() { return std::strerror(errno); }

// ---- Epoch steps of the two passes --------------------------------------------------------------

// Pass 1, end of an epoch: GLONASS slot numbers (also when "NN" came before "SX"), the inventory
// of observation codes and satellites, then free slots.
void closeEpochPass1(Conversion& c) {
    applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    inventoryEpoch(c.obs, c.input.obs, c.settings);
    clearPass1Slots(c.obs.slots);
}

// Pass 1: the message's own handler (epoch time, GLONASS slots, parameters, ephemerides).
void dispatchPass1(Conversion& c, const Message& m) {
    if (isMessage(m, "~~")) resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
    if (dispatchReceiverPass1(c.receiver, c.epochTime, c.input, c.obs.slots, m)) return;
    if (isMessage(m, "TD")) {
        closeEpochPass1(c);
        return;
    }
    // Parameter and ephemeris messages go to the navigation stores.
    dispatchNavPass1(c.nav, m, c.input, c.epochTime.current);
}

// Pass 2, end of an epoch: its time tag, GLONASS slot numbers, then the epoch's observations.
void closeEpochPass2(Conversion& c) {
    updateCurrent(c.epochTime, c.receiver.clock);
    applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    assembleEpoch(c.obs, c.input.obs, c.settings);
}

// Pass 2: site information, clock offset, date, epoch time.
void dispatchPass2(Conversion& c, const Message& m) {
    if (isMessage(m, "~~")) resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
    dispatchReceiverPass2(c.receiver, c.epochTime, c.input, c.obs.slots, c.settings, m);
}

// Pass 2, each message with the observation file open: at an epoch end the CDMA merge, the
// slot ordering and the epoch satellite count (the merge changes nothing between epoch ends).
void mergeAndOrder(Conversion& c, bool epochEnded) {
    if (!epochEnded) return;
    char (&glonass)[CODE_POSITIONS][CODE_TEXT] = c.obs.inventory.codes[SYS_GLONASS];
    if (hasCode(glonass[5])) {
        std::memcpy(glonass[6], "L1P", CODE_TEXT);
        std::memcpy(glonass[7], "D1P", CODE_TEXT);
        std::memcpy(glonass[8], "S1P", CODE_TEXT);
    }
    if (c.settings.glonassCdmaEnabled) mergeGlonassCdma(c.obs);
    orderSlotsAndCount(c.obs, c.settings);
}

// Between the passes: inventory closed, header counts reset, satellite lists sorted, pass 2
// dates its epochs from the first dated "RD".
void preparePass2(Conversion& c) {
    c.obs.inventoryMode = false;
    std::memset(c.obs.phaseShift.count, 0, sizeof c.obs.phaseShift.count);
    sortSatelliteLists(c.obs.phaseShift);
    startPass2Clock(c.receiver.clock);
    resetChannelCounts(c.input.obs);
}

void writeHeader(Conversion& c, std::FILE* obs, float interval) { writeObsHeader(obs, c.obsHeader, c, interval); }
bool headerComplete(const Conversion& c) { return isHeaderComplete(c.obsHeader); }

// The epoch record; an epoch with more satellites than the total so far raises it.
void writeEpoch(Conversion& c, std::FILE* obs) {
    const int count = writeEpochRecord(obs, c.obs, c.settings, c.epochTime.current, c.receiver.receiverClockOffset, 0);
    if (count > c.obs.satelliteTotal) c.obs.satelliteTotal = count;
    if (!fitsFixedField(c.receiver.receiverClockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS))
        ++c.obs.replacedClockOffsets;
}

// After every epoch of pass 2, written or not: the epoch date moves on by the log's interval
// and the slots are freed for the next epoch.
void finishEpoch(Conversion& c) {
    advanceEpochDate(c.epochTime.current, c.measuredInterval);
    clearEpochSlots(c.obs.slots);
}

// ---- Passes ---------------------------------------------------------------------------------------

void runPass1(Conversion& c, LogReader& reader) {
    bool seenEpoch = false, epochClosed = false, intervalFound = false;
    uint32_t previousTime = 0;
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);
    for (;;) {
        const Message m = readMessage(reader, c.input);
        if (m.end) break;
        if (!m.taken) continue;
        const bool isEpochStart = isMessage(m, "~~");
        if (isEpochStart && seenEpoch && !epochClosed) {
            closeEpochPass1(c);
            epochClosed = true;
        }
        dispatchPass1(c, m);
        if (isEpochStart) {
            const uint32_t t = storedReceiverTime(c.input);
            if (seenEpoch && !intervalFound) {
                const uint32_t d = elapsedMs(previousTime, t);
                if (d != 0) {
                    c.measuredInterval = float(d) * 0.001f;
                    intervalFound = true;
                }
            }
            previousTime = t;
            seenEpoch = true;
            epochClosed = false;
        }
        if (isMessage(m, "TD")) epochClosed = true;
    }
    if (seenEpoch && !epochClosed) closeEpochPass1(c);
    c.obs.satelliteTotal = countListedSatellites(c.obs.phaseShift, c.settings);
}

struct Pass2State {
    uint32_t periodMs = 0;
    bool seenEpoch = false, epochClosed = false;
    uint32_t lastEpochTime = 0;
    bool headerDue = false, headerWritten = false, secondEpochSeen = false;
    uint32_t firstEpochTime = 0;
    float headerInterval = 0;
    bool referenceSet = false;
    uint32_t referenceTime = 0;
};

// Decimation: an epoch is written when it lies a whole number of periods after the first one.
bool selectedByPeriod(const Pass2State& s, uint32_t epochTime) {
    return !s.referenceSet || s.periodMs == 0 || elapsedMs(s.referenceTime, epochTime) % s.periodMs == 0;
}

float headerIntervalOf(const Conversion& c) {
    return c.settings.period > 0 ? float(c.settings.period) : c.measuredInterval;
}

void runPass2(Conversion& c, LogReader& reader, std::FILE* obs) {
    Pass2State s;
    // Requested interval in ms; the period was checked to be at most one day.
    if (c.settings.period > 0) s.periodMs = uint32_t(c.settings.period * 1000 + 0.5);
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);
    for (;;) {
        const Message m = readMessage(reader, c.input);
        if (m.end) break;
        if (!m.taken) continue;
        const bool isEpochStart = isMessage(m, "~~");
        const bool isEpochEnd = isMessage(m, "TD");
        const uint32_t t0 = s.lastEpochTime;
        bool closedByTime = false;
        if (isEpochStart && s.seenEpoch && !s.epochClosed) {
            closeEpochPass2(c);
            closedByTime = true;
            s.epochClosed = true;
        }
        dispatchPass2(c, m);
        if (isEpochEnd) {
            closeEpochPass2(c);
            s.epochClosed = true;
        }
        const uint32_t t = storedReceiverTime(c.input);
        if (isEpochStart && !s.headerWritten && s.seenEpoch && !s.secondEpochSeen) {
            s.firstEpochTime = t0;
            s.secondEpochSeen = true;
            s.headerInterval = headerIntervalOf(c);
            s.headerDue = true;
        }
        if (isEpochStart) {
            s.lastEpochTime = t;
            s.seenEpoch = true;
        }
        const bool epochEnded = isEpochEnd || closedByTime;
        mergeAndOrder(c, epochEnded);
        bool headerNow = false;
        if (s.headerDue) {
            writeHeader(c, obs, s.headerInterval);
            s.headerDue = false;
            s.headerWritten = headerNow = true;
        }
        if (headerNow || (headerComplete(c) && s.headerWritten && epochEnded)) {
            bool write = true;
            if (headerNow) {
                s.referenceTime = s.firstEpochTime;
                s.referenceSet = true;
            } else if (!s.referenceSet) {
                s.referenceTime = t0;
                s.referenceSet = true;
            } else {
                write = selectedByPeriod(s, t0);
            }
            if (write) writeEpoch(c, obs);
            finishEpoch(c);
        }
        if (isEpochStart) s.epochClosed = false;
    }
    const bool openEpoch = s.seenEpoch && !s.epochClosed;
    if (openEpoch) {
        closeEpochPass2(c);
        mergeAndOrder(c, true);
    }
    if (s.seenEpoch && !s.headerWritten) {
        // A log of one epoch (closed by "TD" or by the end of the log): no second epoch
        // triggered the header, so header and record come now.
        writeHeader(c, obs, headerIntervalOf(c));
        s.headerWritten = true;
        writeEpoch(c, obs);
        finishEpoch(c);
    } else if (openEpoch) {
        if (headerComplete(c) && selectedByPeriod(s, s.lastEpochTime)) writeEpoch(c, obs);
        finishEpoch(c);
    }
}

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
    if (!s.longNames || s.rinexVersion < 4) return shortName.base + "." + shortName.yearText + "o";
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
        if (!c.settings.systemEnabled[f.system]) continue;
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
    if (s.systemEnabled[NAV_GPS]) prepareGps(store);
    if (s.systemEnabled[NAV_NAVIC]) prepareNavic(store);
    if (s.systemEnabled[NAV_GLONASS]) prepareGlonass(store);
    if (s.systemEnabled[NAV_GALILEO]) prepareGalileo(store);
    if (s.systemEnabled[NAV_BEIDOU]) prepareBeidou(store);
    if (s.systemEnabled[NAV_QZSS]) prepareQzss(store);
    if (s.sbasEnabled) prepareSbas(store);
    writeRinex4NavFiles(base, s.combinedNavFile, c, createOutput, finishOutput);
}

// True when at least one enabled system has an observation code to declare.
bool hasObservationTypes(const Conversion& c) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system)
        if (systemWritten(c.settings, c.obs.inventory, system)) return true;
    return false;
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
    if (hasObservationTypes(c)) {
        const std::string obsName = observationFileName(c, shortName);
        std::FILE* obs = createOutput(obsName);

        std::cout << "Preparing Observation data" << std::endl;
        runPass2(c, reader, obs);
        if (reader.readError) {
            std::fclose(obs);
            throw RunFailure{"Cannot read " + c.settings.fileName};
        }
        finishOutput(obs, obsName);
    } else {
        // A RINEX observation file needs a "SYS / # / OBS TYPES" record: without any code
        // there is nothing to declare, and the navigation files are still written.
        std::cerr << "No observation codes for any enabled system in " << c.settings.fileName
                  << ": no observation file written" << std::endl;
    }

    std::cout << "Preparing Navigation data" << std::endl;
    if (c.settings.rinexVersion < 4) writeRinex3NavFiles(c, shortName);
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
