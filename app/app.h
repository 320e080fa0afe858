// Driver and command line: the whole run, its two passes, the console lines and output names.
#pragma once

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "log/log.h"
#include "nav/nav.h"
#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

// The UTC date and time of the run, read once after pass 1.
struct RunDate {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Every table of one conversion, owned by main and passed by reference to each stage.
struct Conversion {
    RunSettings settings;
    LogInput input;
    EpochTime epochTime;
    RunDate runDate;
    float measuredInterval = 0;    // s, first non-zero difference of consecutive epoch times
    ReceiverState receiver;        // site, GLONASS slots, clock offset, epoch dating
    ObsState obs;                  // slots, code inventory, phase shifts, satellite counts
    NavState nav;                  // time-system and ionospheric parameters, ephemeris stores
    ObsHeaderState obsHeader;      // written-flags of the observation header blocks
};

// The whole run: options, both passes, the output files; returns the exit status.
int runConversion(Conversion& c, int argc, char** argv);
