// The two passes over the log and the epoch steps they call at each message and epoch end.
#include "app/passes.h"

#include <cstring>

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

// Pass 1, end of an epoch: GLONASS slot numbers (also when "NN" came before "SX"), the inventory
// of observation codes and satellites, then free slots.
void closeEpochPass1(Conversion& c) {
    applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    inventoryEpoch(c.obs, c.input.obs, c.settings.choice);
    clearEpochSlots(c.obs.slots);
}

// Pass 1: the message's own handler (epoch time, GLONASS slots, parameters, ephemerides).
void dispatchPass1(Conversion& c, const Message& m) {
    switch (m.pass1) {
    case ON_RECEIVER_TIME:
        resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
        dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m);
        break;
    case ON_RECEIVER_DATE: dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m); break;
    case ON_GLONASS_NUMBERS: applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots); break;
    case ON_EPOCH_END: closeEpochPass1(c); break;
    case ON_NAV_STORE: dispatchNavPass1(c.nav, m, c.input, c.epochTime.current); break;
    default: break;
    }
}

// The log's interval: the first non-zero difference of consecutive epoch times.
struct IntervalMeasure {
    bool found = false;
};

void measureInterval(Conversion& c, IntervalMeasure& measure, const EpochFraming& framing, uint32_t t) {
    if (!framing.seenEpoch || measure.found) return;
    const uint32_t d = elapsedMs(framing.lastEpochTime, t);
    if (d == 0) return;
    c.measuredInterval = float(d) * 0.001f;
    measure.found = true;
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

// Pass 2 at an epoch end: the CDMA merge, the slot ordering and the epoch satellite count.
void mergeAndOrder(Conversion& c) {
    completeCodeSet(c.obs.inventory, *groupRow(SYS_GLONASS, 1));   // C1P: its phase, Doppler and strength codes
    if (c.settings.choice.glonassCdmaEnabled) mergeGlonassCdma(c.obs);
    orderSlotsAndCount(c.obs, c.settings.choice);
}

void writeHeader(Conversion& c, HeaderTiming& header, std::FILE* obs) {
    c.obs.replacedHeaderValues = writeObsHeader(obs, obsHeaderInput(c, headerIntervalOf(c)));
    header.written = true;
}

// An epoch at its writing point: its record when selected (an epoch with more satellites than
// the total so far raises it), then its slots are freed for the next epoch.
void finishEpoch(Conversion& c, EpochSelection& selection, uint32_t epochTime, std::FILE* obs,
                 EpochObserver observer) {
    const bool selected = isEpochSelected(selection, epochTime);
    if (selected) {
        const int count = writeEpochRecord(obs, c.obs, c.settings.choice, c.epochTime.current,
                                           c.receiver.receiverClockOffset, 0);
        if (count > c.obs.satelliteTotal) c.obs.satelliteTotal = count;
        if (!fitsFixedField(c.receiver.receiverClockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS))
            ++c.obs.replacedClockOffsets;
    }
    if (observer.onEpoch) observer.onEpoch(observer.context, c, selected);
    clearEpochSlots(c.obs.slots);
}

}  // namespace

float headerIntervalOf(const Conversion& c) {
    return c.settings.period > 0 ? float(c.settings.period) : c.measuredInterval;
}

ObsHeaderInput obsHeaderInput(const Conversion& c, float interval) {
    const RunSettings& s = c.settings;
    return {s.choice,
            c.runDate,
            c.receiver.site,
            {s.antennaNumber.c_str(), s.antennaDeltaH, s.antennaDeltaE, s.antennaDeltaN},
            c.obs,
            c.receiver.glonassSlots,
            c.epochTime.current,
            c.epochTime.last,
            c.nav.params.leapSeconds,
            interval};
}

EpochSelection epochSelectionFor(const RunSettings& settings) {
    EpochSelection selection;
    if (settings.period > 0) selection.periodMs = uint32_t(settings.period * 1000 + 0.5);
    return selection;
}

bool isEpochSelected(EpochSelection& selection, uint32_t epochTime) {
    if (!selection.referenceSet) {
        selection.referenceTime = epochTime;
        selection.referenceSet = true;
        return true;
    }
    return selection.periodMs == 0 || elapsedMs(selection.referenceTime, epochTime) % selection.periodMs == 0;
}

void runPass1(Conversion& c, LogReader& reader) {
    EpochFraming framing;
    IntervalMeasure interval;
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);   // no "~~" read yet in this pass
    for (Message m; nextTakenMessage(reader, c.input, m);) {
        const bool isEpochStart = isMessage(m, "~~");
        if (closesByTime(framing, isEpochStart)) closeEpochPass1(c);
        dispatchPass1(c, m);   // "TD" closes the epoch inside
        if (isEpochStart) {
            const uint32_t t = storedReceiverTime(c.input);
            measureInterval(c, interval, framing, t);
            openEpoch(framing, t);
        }
        if (isMessage(m, "TD")) framing.epochClosed = true;
    }
    if (framing.seenEpoch && !framing.epochClosed) closeEpochPass1(c);
    c.obs.satelliteTotal = countListedSatellites(c.obs.phaseShift, c.settings.choice);
}

void preparePass2(Conversion& c) {
    c.obs.inventoryMode = false;
    sortSatelliteLists(c.obs.phaseShift);
    startPass2Clock(c.receiver.clock);
    resetChannelCounts(c.input.obs);
}

void runPass2(Conversion& c, LogReader& reader, std::FILE* obs, EpochObserver observer) {
    EpochFraming framing;
    HeaderTiming header;
    EpochSelection selection = epochSelectionFor(c.settings);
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
        if (headerNow) writeHeader(c, header, obs);
        if (headerNow || (header.written && epochEnded)) finishEpoch(c, selection, closedEpochTime, obs, observer);
    }
    const bool openAtEnd = framing.seenEpoch && !framing.epochClosed;
    if (openAtEnd) {
        closeEpochPass2(c);
        mergeAndOrder(c);
    }
    if (framing.seenEpoch && !header.written) {
        // A log of one epoch (closed by "TD" or by the end of the log): no second epoch
        // triggered the header, so header and record come now.
        writeHeader(c, header, obs);
        finishEpoch(c, selection, framing.lastEpochTime, obs, observer);
    } else if (openAtEnd) {
        finishEpoch(c, selection, framing.lastEpochTime, obs, observer);
    }
}
