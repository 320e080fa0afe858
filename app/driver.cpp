// The conversion driver: options, pass 1 (inventory, stores, interval), pass 2 (observation
// file), navigation files; console lines and exit status.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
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

// An output is done only when all of it, through every layer, reached the disk.
void finishOutput(std::FILE* file, const std::string& path) {
    const std::string reason = closeOutputStream(file);
    if (!reason.empty()) throw RunFailure{"Cannot write " + path + ": " + reason};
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
void writeQualityReport(const Conversion& c, QcState& qc, const OutputPlan& plan) {
    qcFinish(qc);
    QcRunInfo run{{}, c.settings.fileName};
    if (hasObservationTypes(c)) run.files.push_back(plan.observation);
    for (int i = 0; i < plan.navigationCount; ++i) run.files.push_back(plan.navigation[i].path);
    if (!plan.report.empty()) {
        std::FILE* out = createOutput(plan.report, OutputFormat{});
        writeQcHtml(out, qc, run);
        finishOutput(out, plan.report);
    }
    if (c.settings.qcText) {
        std::cout.flush();
        writeQcText(stdout, qc, run);
        std::fflush(stdout);
    }
}

// --split: the observation files pass 2 writes, one after the other.
struct SplitFiles {
    const Conversion* c = nullptr;
    const OutputPlan* plan = nullptr;
    std::FILE* current = nullptr;
    int index = 0;
};

std::FILE* nextSplitFile(void* context, int file) {
    SplitFiles& files = *static_cast<SplitFiles*>(context);
    std::FILE* done = files.current;
    files.current = nullptr;
    finishOutput(done, files.plan->splitObservation[files.index]);
    files.current = createOutput(files.plan->splitObservation[file], outputFormat(*files.c, *files.plan, true));
    files.index = file;
    return files.current;
}

void convert(Conversion& c, LogReader& reader) {
    std::cout << "Conversion in progress" << std::endl;
    runPass1(c, reader);
    if (reader.readError) throw RunFailure{"Cannot read " + c.settings.fileName};
    if (c.epochTime.firstOpen)
        throw RunFailure{"No receiver date (\"RD\" with a year) in " + c.settings.fileName + ": the epochs cannot be dated"};
    if (c.periods && c.periods->overflow)
        throw RunFailure{"More than " + std::to_string(MAX_SPLIT_FILES) + " observation files for --split " +
                         c.settings.splitText + ", or epochs out of time order: convert a part with --start and --end"};
    if (c.written.count == 0)
        std::cerr << "No epoch of " << c.settings.fileName
                  << " lies on the period's grid and in the time window: the observation file has a header and no records"
                  << std::endl;
    c.runDate = utcNow();
    std::fclose(reader.file);
    reader.file = nullptr;
    preparePass2(c);

    if (!openLog(reader, c.settings.fileName.c_str()))
        throw RunFailure{"Cannot reopen " + c.settings.fileName + ": " + systemReason()};
    const auto planned = std::make_unique<OutputPlan>(planOutputs(c));
    const OutputPlan& plan = *planned;
    const std::unique_ptr<QcState> qc = startQualityReport(c);   // never with --split
    if (hasObservationTypes(c)) {
        SplitFiles files{&c, &plan, createOutput(plan.observation, outputFormat(c, plan, true)), 0};
        if (qc) files.current = teeObservationFile(files.current, *qc, plan.observation);

        std::cout << "Preparing Observation data" << std::endl;
        try {
            runPass2(c, reader, files.current, {}, {nextSplitFile, &files});
        } catch (...) {
            if (files.current) closeOutputStream(files.current);
            throw;
        }
        if (reader.readError) {
            closeOutputStream(files.current);
            throw RunFailure{"Cannot read " + c.settings.fileName};
        }
        finishOutput(files.current, plan.splitCount > 0 ? plan.splitObservation[files.index] : plan.observation);
    } else {
        // A RINEX observation file needs a "SYS / # / OBS TYPES" record: without any code
        // there is nothing to declare, and the navigation files are still written.
        std::cerr << "No observation codes for any enabled system in " << c.settings.fileName
                  << ": no observation file written" << std::endl;
    }

    std::cout << "Preparing Navigation data" << std::endl;
    prepareNavigation(c.nav.store, c.settings.choice);
    const int comments = c.settings.commentCount < MAX_HEADER_COMMENTS ? c.settings.commentCount : MAX_HEADER_COMMENTS;
    const NavFileInput navInput{c.nav, c.settings.choice, c.runDate, c.settings.comments, comments};
    const OutputFormat navFormat = outputFormat(c, plan, false);
    for (int i = 0; i < plan.navigationCount; ++i) {
        const OutputFile& file = plan.navigation[i];
        std::FILE* out = createOutput(file.path, navFormat);
        writeNavFile(out, file.system, navInput);
        finishOutput(out, file.path);
    }
    if (qc) writeQualityReport(c, *qc, plan);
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

    if (!isSupportedVersion(c.settings.rinexVersion)) {
        std::cout << "Unsupported Rinex Version" << std::endl;
        return 1;
    }
    if (const std::string fault = checkPeriod(c.settings.period); !fault.empty()) {
        std::cout << fault << std::endl;
        return 1;
    }
    if (const std::string fault = checkHeaderOptions(c.settings); !fault.empty()) {
        std::cout << fault << std::endl;
        return 1;
    }
    if (const std::string fault = checkQcMask(c.settings.qcMask); !fault.empty()) {
        std::cout << fault << std::endl;
        return 1;
    }
    if (const std::string fault = checkSplit(c.settings); !fault.empty()) {
        std::cout << fault << std::endl;
        return 1;
    }
    if (c.settings.splitMs != 0 && (!c.settings.qcFile.empty() || c.settings.qcText)) {
        std::cout << "Wrong --split with --qc: the quality report describes one observation file" << std::endl;
        return 1;
    }
    if (const std::string fault = checkWindow(c.settings); !fault.empty()) {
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
        if (!c.settings.outputDir.empty()) prepareOutputFolder(c.settings.outputDir);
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
