// Run settings: the command line of KESTRIN and the options every stage reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log/log.h"

namespace argparse { class ArgumentParser; }

constexpr double MAX_PERIOD_SECONDS = 86400.0;       // one day: the longest decimation period
constexpr int MAX_HEADER_COMMENTS = 32;              // "-hc" lines one run accepts
constexpr int MAX_THREADS = 64;                      // "-j": the most threads of pass 2
constexpr int MAX_DEFAULT_THREADS = 8;               // "-j" absent: the cores, at most this many
constexpr int64_t DEFAULT_CHUNK_BYTES = 1 << 18;     // log bytes of one piece of a threaded pass 2
constexpr int64_t MAX_CHUNK_BYTES = int64_t(1) << 30;

// A time window of the observation epochs, ms from 1970-01-01 in the observation time system:
// start inclusive, end exclusive; either bound may be absent.
constexpr int64_t NO_INSTANT = INT64_MIN;
struct TimeWindow {
    int64_t start = NO_INSTANT;                      // NO_INSTANT: from the first epoch
    int64_t end = NO_INSTANT;                        // NO_INSTANT: to the last epoch
};

struct RunSettings {
    std::string fileName = " ";
    double rinexVersion = 4.01;                      // the option as given; read only by the check
    RunChoice choice;                                // systems and RINEX format, set after the check
    bool combinedNavFile = true;                     // RINEX 4: one mixed navigation file
    bool longNames = false;
    double period = 0.0;                             // s; not above 0 = no requested interval
    std::string siteCode = "MRVA";
    bool siteCodeGiven = false;                      // -sc on the command line
    std::string monument = "0";
    std::string receiverNumber = "0";
    std::string country = "USA";
    std::string dataSource = "R";
    double antennaDeltaH = 0.0;                      // m
    double antennaDeltaE = 0.0;                      // m
    double antennaDeltaN = 0.0;                      // m
    std::string antennaNumber = "-Unknown-";
    std::string outputDir;                           // "-d": every output goes there; empty: default places
    // Observation header metadata as given ("A/B/C" texts split by checkHeaderOptions); empty:
    // the log's value.
    std::string comments[MAX_HEADER_COMMENTS];       // "-hc", one "COMMENT" line each
    int commentCount = 0;                            // may exceed the capacity: the check rejects it
    std::string markerName, markerNumber, markerType;
    std::string observerAgency, receiverInfo, antennaInfo, positionText;
    std::string startText;                           // --start as given; empty = none
    std::string endText;                             // --end as given; empty = none
    TimeWindow window;                               // set from both by checkWindow
    std::string splitText;                           // --split as given; empty = one file
    uint32_t splitMs = 0;                            // file period, ms; 0 = one file
    bool compactRinex = false;                       // --crx: observation file as Compact RINEX 3.0
    bool gzip = false;                               // -z: every output file as NAME.gz
    std::string qcFile;                              // station quality report (HTML); empty = none
    bool qcText = false;                             // the same report as text on standard output
    double qcMask = 10.0;                            // deg, elevation mask of the report
    bool quiet = false;                              // only error lines (standard error)
    std::string threadsText;                         // "-j" as given; empty = the default
    int threads = 1;                                 // threads of pass 2; 1 = the single-threaded pass
    std::string chunkText;                           // "--chunk-bytes" as given; empty = the default
    int64_t chunkBytes = DEFAULT_CHUNK_BYTES;        // a threaded pass 2 cuts the log at the first epoch
                                                     // after this many bytes of a piece
};

// The values the driver sets before the options are read (the version default is 4.00; the
// threads of pass 2: the cores, at most MAX_DEFAULT_THREADS).
void setDriverDefaults(RunSettings& settings);

// Adds the options to the parser, each value option bound to its field of settings.
void defineOptions(argparse::ArgumentParser& parser, RunSettings& settings);

// Before parsing: "-hp X/Y/Z", "--position X/Y/Z" and "--position=X/Y/Z" are taken out of the
// arguments into positionText, so that a value beginning with a minus sign (a negative X) is
// taken as the value, where the parser would read it as an option. An "-hp" without a value is
// left for the parser to report.
void takePositionValue(std::vector<std::string>& args, RunSettings& settings);

// After parsing: turns each given flag into its effect on settings.
void applyFlags(const argparse::ArgumentParser& parser, RunSettings& settings);

// True for exactly 3.05, 4.0 and 4.01.
bool isSupportedVersion(double version);
// The RINEX version of a supported option value.
RinexVersion rinexVersionOf(double version);

// "3.05", "4" or "4.01": the version as the default stream format prints it.
std::string versionText(double version);

// Empty when the period is usable, else the message that ends the run.
std::string checkPeriod(double period);

// The instant of "YYYY-MM-DDTHH:MM:SS[.sss]" (ms from 1970-01-01); false when the text is not
// exactly that form or a field is out of range.
bool parseEpochText(const std::string& text, int64_t& instant);
// Empty when --start and --end parse and the end is after the start (settings.window is set
// from them), else the message naming the option that ends the run.
std::string checkWindow(RunSettings& settings);
// Empty when --split is absent or one of 15M, 1H, 1D (settings.splitMs is set from it), else
// the message that ends the run.
std::string checkSplit(RunSettings& settings);
// Empty when "-j" is absent or a whole number from 1 to MAX_THREADS and "--chunk-bytes" absent
// or a whole number from 1 to MAX_CHUNK_BYTES (settings.threads and chunkBytes are set from
// them), else the message naming the option that ends the run.
std::string checkThreads(RunSettings& settings);
// Empty when the report's elevation mask is usable (0 to 90 degrees), else the message.
std::string checkQcMask(double maskDeg);
