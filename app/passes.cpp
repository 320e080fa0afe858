// The two passes over the log and the epoch steps they call at each message and epoch end.
#include "app/passes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/header_fields.h"
#include "log/channel_messages.h"

namespace {

uint32_t storedReceiverTime(const LogInput& input) { return readU32(input.records.rec[REC_TIME].bytes); }

// The next message whose body was stored; false at the end of the log.
bool nextTakenMessage(LogReader& reader, LogInput& input, Message& m) {
    for (;;) {
        m = readMessage(reader, input);
        if (m.end) return false;
        if (m.taken) return true;
    }
}

// ---- Pass 1 ----------------------------------------------------------------------------------------

// One more written epoch of a file or of the run.
void addWrittenEpoch(WrittenEpochs& w, const EpochDate& date, uint32_t t) {
    if (w.count == 0 || w.first.year == 0) w.first = date;   // the first written epoch with a year
    if (w.count > 0 && w.spacingMs == 0) w.spacingMs = elapsedMs(w.lastTimeOfDay, t);
    w.last = date;
    w.lastTimeOfDay = t;
    ++w.count;
}

// --split, pass 1: the period of a written epoch (a new one when it starts a later period);
// nullptr past the capacity or when the epoch lies in an earlier period than the last.
SplitPeriod* periodOf(SplitPeriods& periods, int64_t instant, uint32_t splitMs) {
    const int64_t number = instant / int64_t(splitMs);
    if (periods.count > 0 && periods.period[periods.count - 1].number == number)
        return &periods.period[periods.count - 1];
    if (periods.count == MAX_SPLIT_FILES || (periods.count > 0 && periods.period[periods.count - 1].number > number)) {
        periods.overflow = true;
        return nullptr;
    }
    SplitPeriod& p = periods.period[periods.count++];
    p.number = number;
    return &p;
}

// The satellites of the epoch's slots with a tracked first signal group, counted once per file
// (the satellites "# OF SATELLITES" counts for a whole file).
void countPeriodSatellites(SplitPeriod& period, const ObsState& obs, const RunChoice& choice) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        if (!systemEnabledFor(choice, system)) continue;
        const ObsSlot* slots = slotArray(obs.slots, system);
        const int used = obs.slots.used[system];
        const int extent = used < 0 ? 0 : used < SLOT_TABLE_SIZE[system] ? used : SLOT_TABLE_SIZE[system];
        for (int i = 0; i < extent; ++i) {
            const int id = system == SYS_GLONASS ? slots[i].glonassSlot : slots[i].satNumber;
            if (!slots[i].tracked[0] || id <= 0 || id >= LOCK_IDS || (system == SYS_GLONASS && id == 255)) continue;
            if (period.seen[system][id]) continue;
            period.seen[system][id] = true;
            ++period.satellites;
        }
    }
}

// Pass 1 at each epoch end: the epoch's selection, as pass 2 will decide it, and the written
// epochs; with --split also the epoch's file period, which it returns (nullptr: none).
SplitPeriod* noteWrittenEpoch(Conversion& c, const EpochSelection& selection, uint32_t t) {
    const EpochDate& date = c.epochTime.last;   // the epoch being closed
    const int64_t instant = epochInstant(date, t);
    if (!isEpochSelected(selection, t, instant)) return nullptr;
    addWrittenEpoch(c.written, date, t);
    if (!c.periods || instant == NO_INSTANT) return nullptr;
    SplitPeriod* period = periodOf(*c.periods, instant, c.settings.splitMs);
    if (period) addWrittenEpoch(period->written, date, t);
    return period;
}

// Pass 1, end of an epoch: its selection and the written epochs, GLONASS slot numbers (also
// when "NN" came before "SX"), the inventory of observation codes and satellites (with
// --split also the file period's), then free slots.
void closeEpochPass1(Conversion& c, const EpochSelection& selection, uint32_t epochTime) {
    SplitPeriod* period = noteWrittenEpoch(c, selection, epochTime);
    applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    inventoryEpoch(c.obs, c.input.obs, c.settings.choice);
    if (period) {
        // The file's own codes: the same inventory step once more, into the period's codes
        // (the satellite lists and shifts it adds are the whole file's, already there).
        std::swap(c.obs.inventory, period->codes);
        inventoryEpoch(c.obs, c.input.obs, c.settings.choice);
        std::swap(c.obs.inventory, period->codes);
        countPeriodSatellites(*period, c.obs, c.settings.choice);
    }
    clearEpochSlots(c.obs.slots);
}

// Pass 1: the message's own handler (epoch time, GLONASS slots, parameters, ephemerides).
void dispatchPass1(Conversion& c, const Message& m, const EpochSelection& selection, uint32_t epochTime) {
    switch (m.pass1) {
    case ON_RECEIVER_TIME:
        resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
        dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m);
        break;
    case ON_RECEIVER_DATE: dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m); break;
    case ON_GLONASS_NUMBERS: applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots); break;
    case ON_EPOCH_END: closeEpochPass1(c, selection, epochTime); break;
    case ON_NAV_STORE: dispatchNavPass1(c.nav, m, c.input, c.epochTime.current); break;
    default: break;
    }
}

// The log's interval: the first non-zero difference of consecutive epoch times.
struct IntervalMeasure {
    bool found = false;
    uint32_t intervalMs = 0;
};

// Each "~~": the epoch count, the interval, and the gaps once the interval is known (a step of
// more than one and a half intervals).
void measureInterval(Conversion& c, IntervalMeasure& measure, const EpochFraming& framing, uint32_t t) {
    ++c.steps.epochs;
    if (!framing.seenEpoch) return;
    const uint32_t d = elapsedMs(framing.lastEpochTime, t);
    if (measure.found) {
        if (double(d) > 1.5 * double(measure.intervalMs)) {
            ++c.steps.gaps;
            if (d > c.steps.longestGapMs) c.steps.longestGapMs = d;
        }
        return;
    }
    if (d == 0) return;
    c.measuredInterval = float(d) * 0.001f;
    measure.found = true;
    measure.intervalMs = d;
}

// ---- Pass 2 ----------------------------------------------------------------------------------------

// Pass 2, end of an epoch: its time tag, GLONASS slot numbers, then the epoch's observations.
void closeEpochPass2(Conversion& c) {
    updateCurrent(c.epochTime, c.receiver.clock);
    applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    assembleEpoch(c.obs, c.input.obs, c.settings.choice);
}

// Pass 2: site information, clock offset, date, epoch time.
void dispatchPass2(Conversion& c, const Message& m) {
    if (m.pass2 == ON_RECEIVER_TIME) resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
    dispatchReceiverPass2(c.receiver, c.epochTime, c.input, c.settings.choice, m);
    if (m.pass2 == ON_MARKER_NAME) clearEpochSlots(c.obs.slots);   // the file identification frees the slots
}

// The GLONASS codes the file lists: C1P's phase, Doppler and strength codes, the CDMA merge.
void mergeGlonassCodes(Conversion& c) {
    completeCodeSet(c.obs.inventory, *groupRow(SYS_GLONASS, 1));   // C1P: its phase, Doppler and strength codes
    if (c.settings.choice.glonassCdmaEnabled) mergeGlonassCdma(c.obs);
}

// Pass 2 at an epoch end: the CDMA merge, the slot ordering and the epoch satellite count.
void mergeAndOrder(Conversion& c) {
    mergeGlonassCodes(c);
    orderSlotsAndCount(c.obs, c.settings.choice);
}

void writeHeader(Conversion& c, HeaderTiming& header, std::FILE* obs) {
    if (const std::string note = antennaCutNote(c.settings, c.receiver.site); !note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    c.obs.replacedHeaderValues += writeObsHeader(obs, obsHeaderInput(c, headerIntervalOf(c)));
    header.written = true;
}

// --split, pass 2: the header of file `file` reads its period's codes, satellite count and
// written epochs.
void enterPeriod(Conversion& c, int file) {
    const SplitPeriod& period = c.periods->period[file];
    c.obs.inventory = period.codes;
    c.obs.satelliteTotal = period.satellites;
    c.written = period.written;
    mergeGlonassCodes(c);
    countObsTypes(c.obs.inventory);
}

// Pass 2 output: the open observation file and, with --split, its index among the periods.
struct ObsOutput {
    std::FILE* file = nullptr;
    int index = 0;
    ObsFileSwitch split;
};

// --split, pass 2, a selected epoch: true when it belongs to a period of pass 1; at the first
// epoch of a later period the next file is opened and gets its header.
bool inWrittenPeriod(Conversion& c, HeaderTiming& header, ObsOutput& out, int64_t instant) {
    if (instant == NO_INSTANT) return false;
    const SplitPeriods& periods = *c.periods;
    const int64_t number = instant / int64_t(c.settings.splitMs);
    if (periods.period[out.index].number == number) return true;
    int file = out.index + 1;
    while (file < periods.count && periods.period[file].number < number) ++file;
    if (file >= periods.count || periods.period[file].number != number || !out.split.next) return false;
    out.file = out.split.next(out.split.context, file);
    out.index = file;
    enterPeriod(c, file);
    writeHeader(c, header, out.file);
    startLockFile(c.obs.lock);
    return true;
}

// An epoch at its writing point: the loss of lock of its phases, its record when selected (an epoch with more satellites than
// the total so far raises it), then its slots are freed for the next epoch.
void finishEpoch(Conversion& c, const EpochSelection& selection, uint32_t epochTime, HeaderTiming& header,
                 ObsOutput& out, EpochObserver observer) {
    const int64_t instant = epochInstant(c.epochTime.current, epochTime);
    bool selected = isEpochSelected(selection, epochTime, instant);
    if (selected && c.periods && c.periods->count > 0) selected = inWrittenPeriod(c, header, out, instant);
    noteLockEpoch(c.obs, epochTime, uint32_t(c.measuredInterval * 1000 + 0.5f));
    if (selected) {
        const int count = writeEpochRecord(out.file, c.obs, c.settings.choice, c.epochTime.current,
                                           c.receiver.receiverClockOffset, 0, &c.obs.blankedObservations);
        if (count > c.obs.satelliteTotal) c.obs.satelliteTotal = count;
        clearWrittenLosses(c.obs);
        if (!fitsFixedField(c.receiver.receiverClockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS))
            ++c.obs.replacedClockOffsets;
    }
    if (observer.onEpoch) observer.onEpoch(observer.context, c, selected);
    clearEpochSlots(c.obs.slots);
}

}  // namespace

float headerIntervalOf(const Conversion& c) { return writtenInterval(c, c.written); }

float writtenInterval(const Conversion& c, const WrittenEpochs& written) {
    float interval = c.measuredInterval;
    if (written.spacingMs != 0) {
        interval = float(written.spacingMs) * 0.001f;
    } else if (c.settings.period > 0) {
        interval = float(c.settings.period);   // one written epoch: the requested period
    }
    return interval < c.measuredInterval ? c.measuredInterval : interval;
}

ObsHeaderInput obsHeaderInput(const Conversion& c, float interval) {
    const RunSettings& s = c.settings;
    ObsHeaderInput in{.choice = s.choice,
                      .runDate = c.runDate,
                      .antenna = {"", "", s.antennaDeltaH, s.antennaDeltaE, s.antennaDeltaN},
                      .obs = c.obs,
                      .glonassSlots = c.receiver.glonassSlots,
                      .firstEpoch = c.written.count > 0 ? c.written.first : c.epochTime.current,
                      .lastEpoch = c.written.count > 0 ? c.written.last : c.epochTime.last,
                      .leapSeconds = c.nav.params.leapSeconds,
                      .interval = interval};
    fillStationLines(in, s, c.receiver.site);
    return in;
}

EpochSelection epochSelectionFor(const RunSettings& settings) {
    EpochSelection selection;
    if (settings.period > 0) selection.periodMs = uint32_t(settings.period * 1000 + 0.5);
    selection.window = settings.window;
    return selection;
}

int64_t epochInstant(const EpochDate& date, uint32_t timeOfDay) {
    if (date.year == 0) return NO_INSTANT;
    return daysFromCivil(wholeField(date.year), wholeField(date.month), wholeField(date.day)) * int64_t(MS_PER_DAY) +
           timeOfDay % MS_PER_DAY;
}

bool isEpochSelected(const EpochSelection& selection, uint32_t timeOfDay, int64_t instant) {
    if (selection.periodMs != 0 && timeOfDay % MS_PER_DAY % selection.periodMs != 0) return false;
    const TimeWindow& w = selection.window;
    if (w.start == NO_INSTANT && w.end == NO_INSTANT) return true;
    return instant != NO_INSTANT && (w.start == NO_INSTANT || instant >= w.start) &&
           (w.end == NO_INSTANT || instant < w.end);
}

void runPass1(Conversion& c, LogReader& reader) {
    EpochFraming framing;
    IntervalMeasure interval;
    const EpochSelection selection = epochSelectionFor(c.settings);
    if (c.settings.splitMs != 0) c.periods = std::make_unique<SplitPeriods>();
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);   // no "~~" read yet in this pass
    c.input.obs.stepOverValues = true;   // pass 1 reads no measurement values
    for (Message m; nextTakenMessage(reader, c.input, m);) {
        const bool isEpochStart = isMessage(m, "~~");
        if (closesByTime(framing, isEpochStart)) closeEpochPass1(c, selection, framing.lastEpochTime);
        dispatchPass1(c, m, selection, framing.lastEpochTime);   // "TD" closes the epoch inside
        if (isEpochStart) {
            const uint32_t t = storedReceiverTime(c.input);
            measureInterval(c, interval, framing, t);
            openEpoch(framing, t);
        }
        if (isMessage(m, "TD")) framing.epochClosed = true;
    }
    if (framing.seenEpoch && !framing.epochClosed) closeEpochPass1(c, selection, framing.lastEpochTime);
    c.input.obs.stepOverValues = false;
    c.obs.satelliteTotal = countListedSatellites(c.obs.phaseShift, c.settings.choice);
}

void preparePass2(Conversion& c) {
    c.obs.inventoryMode = false;
    sortSatelliteLists(c.obs.phaseShift);
    startPass2Clock(c.receiver.clock);
    resetChannelCounts(c.input.obs);
}

void runPass2(Conversion& c, LogReader& reader, std::FILE* obs, EpochObserver observer, ObsFileSwitch split) {
    EpochFraming framing;
    HeaderTiming header;
    ObsOutput out{obs, 0, split};
    if (c.periods && c.periods->count > 0) enterPeriod(c, 0);
    const EpochSelection selection = epochSelectionFor(c.settings);
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);   // no "~~" read yet in this pass
    for (Message m; nextTakenMessage(reader, c.input, m);) {
        const bool isEpochStart = isMessage(m, "~~");
        const bool isEpochEnd = isMessage(m, "TD");
        const uint32_t closedEpochTime = framing.lastEpochTime;
        const bool closedByTime = closesByTime(framing, isEpochStart);
        if (closedByTime) closeEpochPass2(c);
        dispatchPass2(c, m);
        if (isEpochEnd) {
            closeEpochPass2(c);
            framing.epochClosed = true;
        }
        // The second "~~": the first epoch is closed, its header comes now.
        const bool headerNow = isEpochStart && framing.seenEpoch && !header.written;
        if (isEpochStart) openEpoch(framing, storedReceiverTime(c.input));
        const bool epochEnded = isEpochEnd || closedByTime;
        if (epochEnded) mergeAndOrder(c);
        if (headerNow) writeHeader(c, header, out.file);
        if (headerNow || (header.written && epochEnded)) finishEpoch(c, selection, closedEpochTime, header, out, observer);
    }
    const bool openAtEnd = framing.seenEpoch && !framing.epochClosed;
    if (openAtEnd) {
        closeEpochPass2(c);
        mergeAndOrder(c);
    }
    if (framing.seenEpoch && !header.written) {
        // A log of one epoch (closed by "TD" or by the end of the log): no second epoch
        // triggered the header, so header and record come now.
        writeHeader(c, header, out.file);
        finishEpoch(c, selection, framing.lastEpochTime, header, out, observer);
    } else if (openAtEnd) {
        finishEpoch(c, selection, framing.lastEpochTime, header, out, observer);
    }
}
