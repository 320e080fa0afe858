// Run settings: the command line of KESTRIN and the options every stage reads.
#pragma once

#include <string>

#include "log/log.h"

namespace argparse { class ArgumentParser; }

constexpr double MAX_PERIOD_SECONDS = 86400.0;       // one day: the longest decimation period

struct RunSettings {
    std::string fileName = " ";
    double rinexVersion = 4.01;                      // the option as given; read only by the check
    RunChoice choice;                                // systems and RINEX format, set after the check
    bool combinedNavFile = true;                     // RINEX 4: one mixed navigation file
    bool longNames = false;
    double period = 0.0;                             // s; not above 0 = no requested interval
    std::string siteCode = "MRVA";
    std::string monument = "0";
    std::string receiverNumber = "0";
    std::string country = "USA";
    std::string dataSource = "R";
    double antennaDeltaH = 0.0;                      // m
    double antennaDeltaE = 0.0;                      // m
    double antennaDeltaN = 0.0;                      // m
    std::string antennaNumber = "-Unknown-";
    bool compactRinex = false;                       // --crx: observation file as Compact RINEX 3.0
    bool gzip = false;                               // -z: every output file as NAME.gz
    std::string qcFile;                              // station quality report (HTML); empty = none
    bool qcText = false;                             // the same report as text on standard output
    double qcMask = 10.0;                            // deg, elevation mask of the report
};

// The values the driver sets before the options are read (the version default is 4.00).
void setDriverDefaults(RunSettings& settings);

// Adds the 27 options to the parser, each value option bound to its field of settings.
void defineOptions(argparse::ArgumentParser& parser, RunSettings& settings);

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

// Empty when the report's elevation mask is usable (0 to 90 degrees), else the message.
std::string checkQcMask(double maskDeg);
