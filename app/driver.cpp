// The conversion driver: options, pass 1 (inventory, stores, interval), pass 2 (observation
// file), navigation files; console lines, progress line, run summary and exit status.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include KESTRIN_ARGPARSE_HEADER

#include "app/app.h"
#include "app/header_fields.h"
#include "app/names.h"
#include "app/output_streams.h"
#include "app/passes.h"
#include "qc/qc.h"

namespace {

// A failure that ends the run: its text is printed on its own line of standard error, status 1.
struct RunFailure {
    std::string message;
};

std::string systemReason() { return std::strerror(errno); }

// A console line on standard output, unless the run is quiet.
void say(const Conversion& c, const char* text) {
    if (!c.settings.quiet) std::cout << text << std::endl;
}

// A warning about the input on standard error, unless the run is quiet.
void warn(const Conversion& c, const std::string& text) {
    if (!c.settings.quiet) std::cerr << "Warning: " << c.settings.fileName << ": " << text << std::endl;
}

// The run date of the headers: now, or SOURCE_DATE_EPOCH (seconds from 1970-01-01 UTC) when the
// environment sets it, so that repeated runs give the same files.
RunDate runDateNow() {
    std::time_t now = std::time(nullptr);
    if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed && *fixed) {
        char* end = nullptr;
        const long long seconds = std::strtoll(fixed, &end, 10);
        if (*end == 0 && seconds >= 0) now = std::time_t(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
}

// ---- Progress line ------------------------------------------------------------------------------
// On a terminal, standard error shows the percent of the log read in the current pass, at most
// four times a second, and is cleared when the pass ends.
struct ProgressLine {
    bool enabled = false;
    const char* pass = "";
    std::chrono::steady_clock::time_point last{};
    int shown = 0;                  // characters on the line now
};

void showProgress(void* context, int64_t fileBytesRead, int64_t fileSize) {
    ProgressLine& p = *static_cast<ProgressLine*>(context);
    if (!p.enabled || fileSize <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (p.shown > 0 && now - p.last < std::chrono::milliseconds(250)) return;
    p.last = now;
    const int percent = int(std::min<int64_t>(100, fileBytesRead * 100 / fileSize));
    char line[64];
    const int n = std::snprintf(line, sizeof line, "\r%s: %3d%%", p.pass, percent);
    std::fputs(line, stderr);
    p.shown = n - 1;
}

void clearProgress(ProgressLine& p) {
    if (p.shown == 0) return;
    std::fprintf(stderr, "\r%*s\r", p.shown, "");
    p.shown = 0;
}

// ---- What the summary reports ---------------------------------------------------------------------

struct WrittenFile {
    std::string path;
    uint64_t bytes = 0;
};

struct RunReport {
    int64_t fileSize = 0;           // bytes of the input file (a spooled input: of its copy)
    int64_t logBytes = 0;           // bytes of the log after decompression
    bool endedInMessage = false;
    int64_t endedInMessageAt = 0;
    int unknownMessages = 0, unusableMessages = 0;   // pass 1
    int epochsWritten = 0;
    std::vector<WrittenFile> files;
};

// "-d": the folder and every missing folder above it are created; the folder must then be one
// the run can write into.
void prepareOutputFolder(const std::string& dir) {
    for (size_t end = dir.find('/', 1); ; end = dir.find('/', end + 1)) {
        const std::string part = dir.substr(0, end);
        struct stat info{};
        if (stat(part.c_str(), &info) != 0 && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            throw RunFailure{"Cannot create output folder " + dir + ": " + systemReason()};
        if (end == std::string::npos) break;
    }
    struct stat info{};
    if (stat(dir.c_str(), &info) != 0) throw RunFailure{"Cannot create output folder " + dir + ": " + systemReason()};
    if (!S_ISDIR(info.st_mode)) throw RunFailure{"Cannot use output folder " + dir + ": not a folder"};
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        throw RunFailure{"Cannot write into output folder " + dir + ": " + systemReason()};
}

// The layers of one planned file: gzip for every file with -z, Compact RINEX for the
// observation file with --crx.
OutputFormat outputFormat(const Conversion& c, const OutputPlan& plan, bool observation) {
    static constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    OutputFormat format;
    format.gzip = plan.gzip;
    format.deflateThreads = c.settings.threads;
    format.compactRinex = observation && plan.compactObservation;
    if (format.compactRinex) {
        const RunDate& d = c.runDate;
        char date[32];
        std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d", d.day % 100, MONTHS[(d.month + 11) % 12],
                      d.year % 100, d.hour % 100, d.minute % 100);
        format.program = std::string("KESTRIN ") + PROGRAM_VERSION;
        format.date = date;
    }
    return format;
}

// Every output file is opened here, at its planned path, and closed by finishOutput: binary,
// written from the start, through the layers of its format.
std::FILE* createOutput(const std::string& path, const OutputFormat& format) {
    std::FILE* file = openOutputStream(path, format);
    if (!file) throw RunFailure{"Cannot create " + path + ": " + systemReason()};
    return file;
}

// An output is done only when all of it, through every layer, reached the disk; the report
// lists it with its size.
void finishOutput(std::FILE* file, const std::string& path, RunReport& report) {
    const std::string reason = closeOutputStream(file);
    if (!reason.empty()) throw RunFailure{"Cannot write " + path + ": " + reason};
    std::error_code error;
    const uintmax_t bytes = std::filesystem::file_size(path, error);
    report.files.push_back({path, error ? 0 : uint64_t(bytes)});
}

// The quality report reads the observation text through a tee around the observation file;
// the stores are complete after pass 1, so elevations are computed as the epochs arrive.
std::unique_ptr<QcState> startQualityReport(const Conversion& c) {
    if (c.settings.qcFile.empty() && !c.settings.qcText) return nullptr;
    auto qc = std::make_unique<QcState>();
    qcStart(*qc, c.nav.store, c.nav.params.leapSeconds > 0 ? c.nav.params.leapSeconds : 18, c.settings.qcMask);
    return qc;
}

// The tee takes the RINEX text before any Compact RINEX or gzip layer of the file below it.
std::FILE* teeObservationFile(std::FILE* obs, QcState& qc, const std::string& path) {
    std::FILE* tee = openQcTee(obs, qc);
    if (tee) return tee;
    const std::string reason = systemReason();
    closeOutputStream(obs);
    throw RunFailure{"Cannot create " + path + ": " + reason};
}

// True when at least one enabled system has an observation code to declare.
bool hasObservationTypes(const Conversion& c) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system)
        if (systemWritten(c.settings.choice, c.obs.inventory, system)) return true;
    return false;
}

// After the navigation files: the HTML page (one more output, at its planned path, never
// compressed) and the text on standard output; both list the files of the plan.
void writeQualityReport(const Conversion& c, QcState& qc, const OutputPlan& plan, RunReport& report) {
    qcFinish(qc);
    QcRunInfo run{{}, c.settings.fileName};
    if (hasObservationTypes(c)) run.files.push_back(plan.observation);
    for (int i = 0; i < plan.navigationCount; ++i) run.files.push_back(plan.navigation[i].path);
    if (!plan.report.empty()) {
        std::FILE* out = createOutput(plan.report, OutputFormat{});
        writeQcHtml(out, qc, run);
        finishOutput(out, plan.report, report);
    }
    if (c.settings.qcText) {
        std::cout.flush();
        writeQcText(stdout, qc, run);
        std::fflush(stdout);
    }
}

std::string readFailure(const Conversion& c, const LogReader& reader) {
    std::string text = "Cannot read " + c.settings.fileName;
    if (reader.failure) text += std::string(": ") + reader.failure;
    return text;
}

// --split: the observation files pass 2 writes, one after the other.
struct SplitFiles {
    const Conversion* c = nullptr;
    const OutputPlan* plan = nullptr;
    std::FILE* current = nullptr;
    int index = 0;
    RunReport* report = nullptr;
};

std::FILE* nextSplitFile(void* context, int file) {
    SplitFiles& files = *static_cast<SplitFiles*>(context);
    std::FILE* done = files.current;
    files.current = nullptr;
    finishOutput(done, files.plan->splitObservation[files.index], *files.report);
    files.current = createOutput(files.plan->splitObservation[file], outputFormat(*files.c, *files.plan, true));
    files.index = file;
    return files.current;
}

void convert(Conversion& c, LogReader& reader, RunReport& report, ProgressLine& progress) {
    say(c, "Conversion in progress");
    progress.pass = "Pass 1";
    runPass1(c, reader);
    clearProgress(progress);
    if (reader.readError) throw RunFailure{readFailure(c, reader)};
    report.fileSize = reader.fileSize;
    report.logBytes = logPosition(reader);
    report.endedInMessage = reader.endedInMessage;
    report.endedInMessageAt = reader.endedInMessageAt;
    report.unknownMessages = reader.unknownMessages;
    report.unusableMessages = reader.unusableMessages;
    if (reader.endedInMessage)
        warn(c, "the log ends inside a message at byte " + std::to_string(reader.endedInMessageAt) +
                    " (that message is left out)");
    if (c.epochTime.firstOpen)
        throw RunFailure{"No receiver date (\"RD\" with a year) in " + c.settings.fileName + ": the epochs cannot be dated"};
    if (c.periods && c.periods->overflow)
        throw RunFailure{"More than " + std::to_string(MAX_SPLIT_FILES) + " observation files for --split " +
                         c.settings.splitText + ", or epochs out of time order: convert a part with --start and --end"};
    if (c.written.count == 0)
        std::cerr << "No epoch of " << c.settings.fileName
                  << " lies on the period's grid and in the time window: the observation file has a header and no records"
                  << std::endl;
    c.runDate = runDateNow();
    preparePass2(c);

    if (!rewindLog(reader)) throw RunFailure{"Cannot reopen " + c.settings.fileName + ": " + systemReason()};
    const auto planned = std::make_unique<OutputPlan>(planOutputs(c));
    const OutputPlan& plan = *planned;
    const std::unique_ptr<QcState> qc = startQualityReport(c);   // never with --split
    if (hasObservationTypes(c)) {
        SplitFiles files{&c, &plan, createOutput(plan.observation, outputFormat(c, plan, true)), 0, &report};
        if (qc) files.current = teeObservationFile(files.current, *qc, plan.observation);

        say(c, "Preparing Observation data");
        progress.pass = "Pass 2";
        try {
            report.epochsWritten = runPass2(c, reader, files.current, {}, {nextSplitFile, &files});
        } catch (...) {
            if (files.current) closeOutputStream(files.current);
            throw;
        }
        clearProgress(progress);
        if (reader.readError) {
            closeOutputStream(files.current);
            throw RunFailure{readFailure(c, reader)};
        }
        finishOutput(files.current, plan.splitCount > 0 ? plan.splitObservation[files.index] : plan.observation, report);
        for (int step = 0; step < SKIPPED_STEPS; ++step)
            if (c.obs.skippedChannels[step] > 0)
                warn(c, std::string(SKIPPED_STEP_TEXT[step]) + ": " + std::to_string(c.obs.skippedChannels[step]) +
                            " channels skipped, their slot held another satellite");
    } else {
        // A RINEX observation file needs a "SYS / # / OBS TYPES" record: without any code
        // there is nothing to declare, and the navigation files are still written.
        std::cerr << "No observation codes for any enabled system in " << c.settings.fileName
                  << ": no observation file written" << std::endl;
    }

    say(c, "Preparing Navigation data");
    prepareNavigation(c.nav.store, c.settings.choice);
    const int comments = c.settings.commentCount < MAX_HEADER_COMMENTS ? c.settings.commentCount : MAX_HEADER_COMMENTS;
    const NavFileInput navInput{c.nav, c.settings.choice, c.runDate, c.settings.comments, comments};
    const OutputFormat navFormat = outputFormat(c, plan, false);
    for (int i = 0; i < plan.navigationCount; ++i) {
        const OutputFile& file = plan.navigation[i];
        std::FILE* out = createOutput(file.path, navFormat);
        writeNavFile(out, file.system, navInput);
        finishOutput(out, file.path, report);
    }
    if (qc) writeQualityReport(c, *qc, plan, report);
}

// ---- The run summary --------------------------------------------------------------------------------

// "G 12, R 8, ..." for the systems given; "none" when there are none.
std::string perSystem(const int (&counts)[INVENTORY_SYSTEMS], const bool (&shown)[INVENTORY_SYSTEMS]) {
    std::string text;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        if (!shown[system]) continue;
        if (!text.empty()) text += ", ";
        text += SYSTEM_LETTERS[system];
        text += ' ';
        text += std::to_string(counts[system]);
    }
    return text.empty() ? "none" : text;
}

// Distinct satellites of each system over every signal group of the pass-1 lists.
void countSatellites(const PhaseShiftTable& table, int (&counts)[INVENTORY_SYSTEMS]) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        bool seen[256] = {};
        counts[system] = 0;
        for (int g = 0; g < SIGNAL_GROUPS; ++g)
            for (int p = 0; p < MAX_LIST_PLACES; ++p) {
                const int number = table.satellites[system][g][p];
                if (number <= 0 || number > 255 || seen[number]) continue;
                seen[number] = true;
                ++counts[system];
            }
    }
}

template <typename Record>
int keptRecords(const EphemerisTable<Record>& table) {
    int kept = 0;
    for (int i = 0; i < table.count && i < MAX_EPHEMERIDES; ++i)
        if (table.records[i].sat != 0) ++kept;
    return kept;
}

std::string seconds(uint32_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g s", double(ms) * 0.001);
    return text;
}

void printSummary(const Conversion& c, const RunReport& r) {
    std::string out = "Summary\n";
    out += "  Input: " + c.settings.fileName + ", " + std::to_string(r.fileSize) + " bytes";
    if (c.inputFacts.compression != LOG_PLAIN)
        out += std::string(" (") + compressionName(c.inputFacts.compression) + ", " + std::to_string(r.logBytes) +
               " bytes of log)";
    if (c.inputFacts.throughCopy) out += ", read through a temporary copy";
    out += r.endedInMessage ? ", ends inside a message at byte " + std::to_string(r.endedInMessageAt) + "\n"
                            : ", ends after a whole message\n";
    out += "  Epochs: " + std::to_string(c.steps.epochs) + " read, " + std::to_string(r.epochsWritten) + " written\n";
    out += "  Gaps: " + std::to_string(c.steps.gaps);
    if (c.steps.gaps > 0) out += ", longest " + seconds(c.steps.longestGapMs);
    out += "\n";

    bool enabled[INVENTORY_SYSTEMS];
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) enabled[system] = systemEnabledFor(c.settings.choice, system);
    int satellites[INVENTORY_SYSTEMS];
    countSatellites(c.obs.phaseShift, satellites);
    out += "  Satellites: " + perSystem(satellites, enabled) + "\n";
    int types[INVENTORY_SYSTEMS];
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) types[system] = c.obs.inventory.typeCount[system];
    out += "  Observation types: " + perSystem(types, enabled) + "\n";

    const EphemerisStore& store = c.nav.store;
    const int records[INVENTORY_SYSTEMS] = {keptRecords(store.gps),    keptRecords(store.glonass), keptRecords(store.galileo),
                                            keptRecords(store.qzss),   keptRecords(store.beidou),  keptRecords(store.navic),
                                            keptRecords(store.sbas)};
    out += "  Navigation records: " + perSystem(records, enabled) + "\n";
    for (const WrittenFile& file : r.files)
        out += "  Written: " + file.path + ", " + std::to_string(file.bytes) + " bytes\n";

    std::string dropped;
    const auto add = [&dropped](int count, const std::string& kind) {
        if (count > 0) dropped += "    " + kind + ": " + std::to_string(count) + "\n";
    };
    add(r.unknownMessages, "messages of unknown identifier, skipped");
    add(r.unusableMessages, "messages with an unusable length or body, skipped");
    for (int step = 0; step < SKIPPED_STEPS; ++step)
        add(c.obs.skippedChannels[step], std::string("channels skipped (") + SKIPPED_STEP_TEXT[step] + ")");
    for (int system = 0; system < NAV_COUNTED_SYSTEMS; ++system)
        add(c.nav.damaged.count[system], std::string(1, SYSTEM_LETTERS[system]) +
                                             " ephemerides not stored (satellite, time or frequency number unusable)");
    add(c.nav.params.damagedTimeParameters, "time-system parameter sets not stored (offset or reference time unusable)");
    add(c.obs.replacedHeaderValues, "observation header values written as 0 or left out");
    add(c.obs.replacedClockOffsets, "epoch clock offsets written as 0 or left out");
    add(c.obs.blankedObservations, "observation values beyond their field, written blank");
    out += dropped.empty() ? "  Dropped or replaced: none\n" : "  Dropped or replaced:\n" + dropped;
    std::cout << out << std::flush;
}

// The input, opened once for both passes; false after its "File Error" line.
bool openInput(Conversion& c, LogReader& reader, const argparse::ArgumentParser& parser) {
    if (openLog(reader, c.settings.fileName.c_str())) {
        c.inputFacts.throughCopy = reader.spooled;
        c.inputFacts.compression = reader.compression;
        return true;
    }
    const int savedErrno = errno;
    if (!c.settings.quiet) std::cout << parser << std::endl;
    std::cerr << "File Error: " << c.settings.fileName << ": ";
    if (reader.failure) std::cerr << reader.failure << ": ";
    std::cerr << std::strerror(savedErrno) << std::endl;
    return false;
}

}  // namespace

int runConversion(Conversion& c, int argc, char** argv) {
    argparse::ArgumentParser parser("KESTRIN", PROGRAM_VERSION);
    parser.add_description(std::string("KESTRIN ") + PROGRAM_VERSION + ", MORVA GNSS, Inc");
    parser.add_epilog(
        "Examples:\n"
        "  KESTRIN -f site0010.log -rv 3.05 -p 30\n"
        "      RINEX 3.05 at 30 s next to the log: site0010.24o, site0010.24N, ... (24: year of the data)\n"
        "  KESTRIN -f site0010.log -rv 4.01 -ln -sc ALGO -cc CAN -d archive/2024/001\n"
        "      long names (ALGO00CAN_R_20240010000_01D_30S_MO.rnx, ..._MN.rnx) into a new folder\n"
        "  KESTRIN -f site0010.log -p 30 --start 2024-01-01T10:00:00 --end 2024-01-01T11:00:00 --split 15M\n"
        "      10:00 to 11:00 at 30 s on the 00:00:00 grid, as four 15-minute files\n"
        "  KESTRIN -f site0010.log -hm ALGO -hn 40104M002 -ho \"J. Doe/NRCan\" -hr \"//5.2\"\n"
        "          -ha \"/TRM57971.00     NONE\" -hp 918129.4/-4346071.3/4561977.9 -hc \"Day file\"\n"
        "      header metadata; an empty part between the slashes keeps the log's value\n"
        "\n"
        "KESTRIN -h or --help for help");
    setDriverDefaults(c.settings);
    defineOptions(parser, c.settings);
    try {
        std::vector<std::string> args(argv, argv + argc);
        takePositionValue(args, c.settings);
        parser.parse_args(args);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n" << parser;
        return 1;
    }
    applyFlags(parser, c.settings);

    // The option checks in their order: the first fault ends the run before the input is opened.
    const std::string versionFault = isSupportedVersion(c.settings.rinexVersion) ? "" : "Unsupported Rinex Version";
    const std::string splitFault = checkSplit(c.settings);   // also sets the split period
    const bool splitWithReport = c.settings.splitMs != 0 && (!c.settings.qcFile.empty() || c.settings.qcText);
    const std::string faults[] = {
        versionFault,
        checkPeriod(c.settings.period),
        checkHeaderOptions(c.settings),
        checkQcMask(c.settings.qcMask),
        splitFault,
        splitWithReport ? "Wrong --split with --qc: the quality report describes one observation file" : "",
        checkWindow(c.settings),
        checkThreads(c.settings),
    };
    for (const std::string& fault : faults) {
        if (fault.empty()) continue;
        std::cerr << fault << std::endl;
        return 1;
    }
    c.settings.choice.format = rinexFormat(rinexVersionOf(c.settings.rinexVersion));
    if (!c.settings.quiet) {
        std::cout << "Rinex Version: " << versionText(c.settings.rinexVersion) << "\n";
        std::cout << "KRF File: " << c.settings.fileName << std::endl;
    }

    LogReader reader;
    if (!openInput(c, reader, parser)) {
        closeLog(reader);
        return 1;
    }
    int status = 0;
    RunReport report;
    ProgressLine progress;   // lives as long as the reader that reports to it
    progress.enabled = !c.settings.quiet && isatty(STDERR_FILENO) == 1;
    reader.progress = {showProgress, &progress};
    try {
        if (!c.settings.outputDir.empty()) prepareOutputFolder(c.settings.outputDir);
        convert(c, reader, report, progress);
        say(c, "The process is complete");
        if (!c.settings.quiet) printSummary(c, report);
    } catch (const RunFailure& failure) {
        std::cerr << failure.message << std::endl;
        status = 1;
    } catch (const NameError& failure) {
        std::cerr << failure.message << std::endl;
        status = 1;
    }
    clearProgress(progress);
    closeLog(reader);
    return status;
}
