// The two passes over the log: pass 1 fills the inventory, the stores and the interval; pass 2
// assembles every epoch and writes the observation file. Public so that the tests drive the
// very loop the program runs.
#pragma once

#include <cstdint>
#include <cstdio>

#include "app/app.h"

// ---- Epoch closing -------------------------------------------------------------------------------
// An epoch is open from its "~~" until its "TD" or the next "~~" (or the end of the log).
struct EpochFraming {
    bool seenEpoch = false;         // a "~~" was read in this pass
    bool epochClosed = false;       // the latest epoch is closed
    uint32_t lastEpochTime = 0;     // ms of day, "~~" of the latest epoch
};

// True when this message's "~~" closes the epoch before it (no "TD" closed it).
inline bool closesByTime(const EpochFraming& framing, bool isEpochStart) {
    return isEpochStart && framing.seenEpoch && !framing.epochClosed;
}
// A "~~" was read: a new open epoch at time of day t (ms).
inline void openEpoch(EpochFraming& framing, uint32_t t) {
    framing.lastEpochTime = t;
    framing.seenEpoch = true;
    framing.epochClosed = false;
}

// ---- Header timing (pass 2) ----------------------------------------------------------------------
// The observation header waits for the second "~~" (the first epoch is closed by then and pass
// 1 has fixed the interval), or for the end of a log of one epoch.
struct HeaderTiming {
    bool written = false;
};

// "INTERVAL" of the header: the spacing of the written epochs, never below the log's own
// interval; with one written epoch the requested period, else the log's interval (s).
float headerIntervalOf(const Conversion& c);
// The same for a set of written epochs (a file of --split).
float writtenInterval(const Conversion& c, const WrittenEpochs& written);
// What the observation header reads of the conversion, with the current epoch as the first.
ObsHeaderInput obsHeaderInput(const Conversion& c, float interval);

// ---- Epoch selection (both passes) -------------------------------------------------------------
// Decimation on the time grid: an epoch is written when its time of day is a whole number of
// periods from 00:00:00.000 of its day, and when it lies in the time window [start, end).
// Pass 1 applies the same selection as pass 2, so the header knows the written epochs.
struct EpochSelection {
    uint32_t periodMs = 0;          // requested interval, ms; 0 = every epoch
    TimeWindow window;              // ms from 1970-01-01 in the observation time system
};

// The selection of a run: its period (at most one day after the option check) in whole ms
// and its time window.
EpochSelection epochSelectionFor(const RunSettings& settings);
// Called once per closed epoch with its "~~" time of day (ms) and its instant (ms from
// 1970-01-01; NO_INSTANT when the epoch has no date yet, which no window contains); true when
// the epoch is written.
bool isEpochSelected(const EpochSelection& selection, uint32_t timeOfDay, int64_t instant = NO_INSTANT);
// The instant of an epoch dated `date` whose "~~" time of day is timeOfDay; NO_INSTANT when
// the date has no year.
int64_t epochInstant(const EpochDate& date, uint32_t timeOfDay);

// Milliseconds from `from` to `to`, one day added when the log crossed midnight.
inline uint32_t elapsedMs(uint32_t from, uint32_t to) { return to < from ? to - from + MS_PER_DAY : to - from; }

// ---- The passes ----------------------------------------------------------------------------------

// Sees each epoch of pass 2 at its writing point (closed, merged, ordered, selected or not),
// before its slots are freed; for tests and reports.
struct EpochObserver {
    void (*onEpoch)(void* context, const Conversion& c, bool selected) = nullptr;
    void* context = nullptr;
};

// Pass 1 over an open log: inventory, stores, first and last epoch, measured interval,
// satellite total, the written epochs of the selection. With c.settings.threads above 1 (and
// no --split) the inventory is taken on workers from pieces of the log: the same tables.
void runPass1(Conversion& c, LogReader& reader);

// ---- Pass 1, message by message ------------------------------------------------------------------

// The log's interval: the first non-zero difference of consecutive epoch times.
struct IntervalMeasure {
    bool found = false;
    uint32_t intervalMs = 0;
};

// The pass-1 loop: epoch framing, interval, selection, the inventory's repeated epochs.
struct Pass1Loop {
    EpochFraming framing;
    IntervalMeasure interval;
    EpochSelection selection;
    RepeatedInventory repeated;   // epochs that read as the last inventoried one are not inventoried again
    bool glonassNumbersApplied = false;   // the epoch's "NN" applied after its last "SX"
};
void startPass1Loop(Conversion& c, Pass1Loop& loop);
// One message taken by the reader: epoch closes, epoch time, parameters and ephemerides.
void pass1Message(Conversion& c, Pass1Loop& loop, const Message& m);
// The end of the log closes its open epoch.
void endPass1Loop(Conversion& c, Pass1Loop& loop);
// Between the passes: inventory closed, satellite lists sorted, pass-2 clock started.
void preparePass2(Conversion& c);
// --split: pass 2 asks for the observation file of period `file` (1, 2, ...) at its first
// written epoch; the driver finishes the previous file and opens the next.
struct ObsFileSwitch {
    std::FILE* (*next)(void* context, int file) = nullptr;
    void* context = nullptr;
};

// Pass 2 over the reopened log: the observation header and the selected epoch records to obs
// (with --split: to obs the first period's, then to the files `split` hands out); returns the
// epochs written. With c.settings.threads above 1 and no observer, workers assemble and format
// pieces of the log at once and one writer puts their text out in log order: the same bytes.
int runPass2(Conversion& c, LogReader& reader, std::FILE* obs, EpochObserver observer = {}, ObsFileSwitch split = {});
