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

#include KESTRIN_ARGPARSE_HEADER

#include "app/app.h"
#include "app/names.h"
#include "app/passes.h"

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

// Every output file is opened here and closed by finishOutput: binary, written from the start.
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

// --split: the observation files pass 2 writes, one after the other.
struct SplitFiles {
    const OutputPlan* plan = nullptr;
    std::FILE* current = nullptr;
    int index = 0;
};

std::FILE* nextSplitFile(void* context, int file) {
    SplitFiles& files = *static_cast<SplitFiles*>(context);
    std::FILE* done = files.current;
    files.current = nullptr;
    finishOutput(done, files.plan->splitObservation[files.index]);
    files.current = createOutput(files.plan->splitObservation[file]);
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
    const auto plan = std::make_unique<OutputPlan>(planOutputs(c));
    SplitFiles files{plan.get(), createOutput(plan->observation), 0};

    std::cout << "Preparing Observation data" << std::endl;
    try {
        runPass2(c, reader, files.current, {}, {nextSplitFile, &files});
    } catch (...) {
        if (files.current) std::fclose(files.current);
        throw;
    }
    const std::string& lastFile = plan->splitCount > 0 ? plan->splitObservation[files.index] : plan->observation;
    if (reader.readError) {
        std::fclose(files.current);
        throw RunFailure{"Cannot read " + c.settings.fileName};
    }
    finishOutput(files.current, lastFile);

    std::cout << "Preparing Navigation data" << std::endl;
    prepareNavigation(c.nav.store, c.settings.choice);
    const NavFileInput navInput{c.nav, c.settings.choice, c.runDate};
    for (int i = 0; i < plan->navigationCount; ++i) {
        const OutputFile& file = plan->navigation[i];
        std::FILE* out = createOutput(file.path);
        writeNavFile(out, file.system, navInput);
        finishOutput(out, file.path);
    }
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
    if (const std::string fault = checkSplit(c.settings); !fault.empty()) {
        std::cout << fault << std::endl;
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
