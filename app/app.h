// Driver and command line: the conversion record, the output plan and the whole run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/settings.h"
#include "log/log.h"
#include "nav/nav.h"
#include "obs/obs.h"
#include "rinex_nav/rinex_nav.h"
#include "rinex_obs/rinex_obs.h"

// The epochs of the log as pass 1 saw them.
struct EpochSteps {
    int epochs = 0;                 // "~~" messages
    int gaps = 0;                   // steps between consecutive epochs of more than 1.5 intervals
    uint32_t longestGapMs = 0;      // the longest of them
};

// What the run learnt about its input when it opened it.
struct InputFacts {
    bool throughCopy = false;       // standard input, a pipe, FIFO or device: read via a temporary copy
    LogCompression compression = LOG_PLAIN;
};

// The epochs the selection writes, known after pass 1: their first and last date and their
// spacing (the first non-zero step between consecutive written epochs).
struct WrittenEpochs {
    int count = 0;
    EpochDate first, last;
    uint32_t lastTimeOfDay = 0;    // ms, "~~" of the last written epoch
    uint32_t spacingMs = 0;        // 0 until two written epochs differ
};

// --split: the written epochs, observation codes and satellites of each file period, from
// pass 1. Periods without a written epoch get no file and no entry.
constexpr int MAX_SPLIT_FILES = 192;   // two days of 15-minute files
struct SplitPeriod {
    int64_t number = 0;                // period start / period length, from 1970-01-01
    WrittenEpochs written;
    CodeInventory codes;               // the codes of the satellites the file holds
    int satellites = 0;                // "# OF SATELLITES" of the file
    bool seen[INVENTORY_SYSTEMS][LOCK_IDS] = {};
};
struct SplitPeriods {
    SplitPeriod period[MAX_SPLIT_FILES];
    int count = 0;
    bool overflow = false;             // a written epoch beyond MAX_SPLIT_FILES periods, or earlier than the last
};

// Every table of one conversion, owned by main and passed by reference to each stage.
struct Conversion {
    RunSettings settings;
    LogInput input;
    EpochTime epochTime;
    RunDate runDate;               // UTC, read once after pass 1
    float measuredInterval = 0;    // s, first non-zero difference of consecutive epoch times
    WrittenEpochs written;         // pass 1: the epochs pass 2 writes (pass 2 with --split: the current file's)
    std::unique_ptr<SplitPeriods> periods;   // --split: made by pass 1
    ReceiverState receiver;        // site, GLONASS slots, clock offset, epoch dating
    ObsState obs;                  // slots, code inventory, phase shifts, satellite counts
    NavState nav;                  // time-system and ionospheric parameters, ephemeris stores
    InputFacts inputFacts;
    EpochSteps steps;
};

// Every output file of a run, its full path decided once after pass 1.
struct OutputFile {
    std::string path;
    SystemIndex system = SYS_MIXED;   // navigation files: the file's system (SYS_MIXED: mixed file)
};
struct OutputPlan {
    std::string observation;        // ".yyo" / "_MO.rnx", with --crx ".yyd" / "_MO.crx"; --split: the first
    std::string splitObservation[MAX_SPLIT_FILES];   // --split: one per period, [0] = observation
    int splitCount = 0;
    OutputFile navigation[MAX_NAV_FILES];
    int navigationCount = 0;
    bool compactObservation = false;   // --crx: the observation file is written as Compact RINEX
    bool gzip = false;                 // -z: every RINEX path ends in ".gz", every RINEX file is deflated
    std::string report;                // --qc: the quality report page as named, empty = none
};

// The output paths from the input name, the run year, the first and last written epoch, the
// interval, the navigation content and the output layers; throws NameError when a long-name
// field is wrong or two outputs would share a name.
OutputPlan planOutputs(const Conversion& c);

// The whole run: options, both passes, the output files; returns the exit status.
int runConversion(Conversion& c, int argc, char** argv);
