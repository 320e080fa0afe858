// Driver and command line: the conversion record, the output plan and the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "log/log.h"
#include "nav/nav.h"
#include "obs/obs.h"
#include "rinex_nav/rinex_nav.h"
#include "rinex_obs/rinex_obs.h"

// Every table of one conversion, owned by main and passed by reference to each stage.
struct Conversion {
    RunSettings settings;
    LogInput input;
    EpochTime epochTime;
    RunDate runDate;               // UTC, read once after pass 1
    float measuredInterval = 0;    // s, first non-zero difference of consecutive epoch times
    ReceiverState receiver;        // site, GLONASS slots, clock offset, epoch dating
    ObsState obs;                  // slots, code inventory, phase shifts, satellite counts
    NavState nav;                  // time-system and ionospheric parameters, ephemeris stores
};

// Every output file of a run, its full path decided once after pass 1.
struct OutputFile {
    std::string path;
    SystemIndex system = SYS_MIXED;   // navigation files: the file's system (SYS_MIXED: mixed file)
};
struct OutputPlan {
    std::string observation;        // ".yyo" / "_MO.rnx", with --crx ".yyd" / "_MO.crx"
    OutputFile navigation[MAX_NAV_FILES];
    int navigationCount = 0;
    bool compactObservation = false;   // --crx: the observation file is written as Compact RINEX
    bool gzip = false;                 // -z: every RINEX path ends in ".gz", every RINEX file is deflated
    std::string report;                // --qc: the quality report page as named, empty = none
};

// The output paths from the input name, the run year, the first and last epoch, the interval,
// the navigation content and the output layers; throws NameError when a long-name field is
// wrong.
OutputPlan planOutputs(const Conversion& c);

// The whole run: options, both passes, the output files; returns the exit status.
int runConversion(Conversion& c, int argc, char** argv);
