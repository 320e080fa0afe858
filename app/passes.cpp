// The two passes over the log and the epoch steps they call at each message and epoch end.
#include "app/passes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "app/pass2.h"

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

// Pass 1, end of an epoch: its selection and the written epochs, GLONASS slot numbers (when
// "NN" came before "SX": applied again to the same lists, they would change nothing), the
// inventory of observation codes and satellites (with --split also the file period's), then
// free slots.
void closeEpochPass1(Conversion& c, Pass1Loop& loop, uint32_t epochTime) {
    SplitPeriod* period = noteWrittenEpoch(c, loop.selection, epochTime);
    if (!loop.glonassNumbersApplied) applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
    loop.glonassNumbersApplied = false;
    if (!c.periods) {
        inventoryNewEpoch(c.obs, c.input.obs, c.settings.choice, loop.repeated);
    } else {
        inventoryEpoch(c.obs, c.input.obs, c.settings.choice);   // every epoch: its slots' flags count its file's satellites
    }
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
void dispatchPass1(Conversion& c, const Message& m, Pass1Loop& loop, uint32_t epochTime) {
    switch (m.pass1) {
    case ON_RECEIVER_TIME:
        resetChannelCounts(c.input.obs);   // a new epoch: no channel values yet
        startInventoryEpoch(loop.repeated, c.obs.slots);
        loop.glonassNumbersApplied = false;
        dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m);
        break;
    case ON_SYSTEMS:
        noteSatelliteList(loop.repeated);
        loop.glonassNumbersApplied = false;
        break;
    case ON_RECEIVER_DATE: dispatchReceiverPass1(c.receiver, c.epochTime, c.input, m); break;
    case ON_GLONASS_NUMBERS:
        applyGlonassNumbers(c.receiver, c.input.obs, c.obs.slots);
        loop.glonassNumbersApplied = true;
        break;
    case ON_EPOCH_END: closeEpochPass1(c, loop, epochTime); break;
    case ON_NAV_STORE: dispatchNavPass1(c.nav, m, c.input, c.epochTime.current); break;
    default: break;
    }
}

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
void closeEpochPass2(Pass2View& v) {
    updateCurrent(v.epochTime, v.receiver.clock);
    assemblePass2Epoch(v.obs, v.receiver, v.input.obs, v.c.settings.choice);
}

// Pass 2: site information, clock offset, date, epoch time.
void dispatchPass2(Pass2View& v, const Message& m) {
    if (m.pass2 == ON_RECEIVER_TIME) resetChannelCounts(v.input.obs);   // a new epoch: no channel values yet
    dispatchReceiverPass2(v.receiver, v.epochTime, v.input, v.c.settings.choice, m);
    if (m.pass2 == ON_MARKER_NAME) clearEpochSlots(v.obs.slots);   // the file identification frees the slots
}

// Pass 2 at an epoch end: the CDMA values merge (the codes were merged as the file started), the
// slot ordering and the epoch satellite count.
void mergeAndOrder(Pass2View& v) {
    if (v.c.settings.choice.glonassCdmaEnabled) mergeGlonassCdmaValues(v.obs);
    orderSlotsAndCount(v.obs, v.c.settings.choice);
}

// What the observation header reads: the run's settings and parameters, the pass-2 state.
ObsHeaderInput headerInputOf(const Conversion& c, const ObsState& obs, const ReceiverState& receiver,
                             const EpochTime& epochTime, const WrittenEpochs& written, float interval) {
    const RunSettings& s = c.settings;
    ObsHeaderInput in{.choice = s.choice,
                      .runDate = c.runDate,
                      .antenna = {"", "", s.antennaDeltaH, s.antennaDeltaE, s.antennaDeltaN},
                      .obs = obs,
                      .glonassSlots = receiver.glonassSlots,
                      .firstEpoch = written.count > 0 ? written.first : epochTime.current,
                      .lastEpoch = written.count > 0 ? written.last : epochTime.last,
                      .leapSeconds = c.nav.params.leapSeconds,
                      .interval = interval};
    fillStationLines(in, s, receiver.site);
    return in;
}

// The header of the open file (file -1) or of --split file `file`, into the text after its mark.
void writeHeader(Pass2Loop& loop, int file) {
    Pass2View& v = loop.v;
    loop.out.marks.push_back({loop.out.text.size, file, antennaCutNote(v.c.settings, v.receiver.site)});
    char* header = nullptr;
    size_t size = 0;
    std::FILE* text = open_memstream(&header, &size);
    if (!text) throw std::bad_alloc();
    v.obs.replacedHeaderValues += writeObsHeader(
        text, headerInputOf(v.c, v.obs, v.receiver, v.epochTime, v.written, writtenInterval(v.c, v.written)));
    std::fclose(text);
    std::memcpy(textRoom(loop.out.text, size), header, size);
    loop.out.text.size += size;
    std::free(header);
    loop.header.written = true;
}

// --split, pass 2, a selected epoch: true when it belongs to a period of pass 1; at the first
// epoch of a later period the next file gets its header and starts its loss-of-lock record.
bool inWrittenPeriod(Pass2Loop& loop, int64_t instant, bool& fileStart) {
    const int file = periodFileOf(loop.v.c, loop.fileIndex, instant, loop.canSwitchFile);
    if (file < 0) return false;
    if (file == loop.fileIndex) return true;
    loop.fileIndex = file;
    enterPeriod(loop.v, file);
    loop.planMade = false;
    writeHeader(loop, file);
    fileStart = true;
    return true;
}

// An epoch at its writing point: its phases join the lock journal, its record is written when
// selected (an epoch with more satellites than the total so far raises it), then its slots are
// freed for the next epoch.
void finishEpoch(Pass2Loop& loop, uint32_t epochTime) {
    Pass2View& v = loop.v;
    Pass2Text& out = loop.out;
    const int64_t instant = epochInstant(v.epochTime.current, epochTime);
    bool selected = isEpochSelected(loop.selection, epochTime, instant);
    bool fileStart = false;
    if (selected && v.c.periods && v.c.periods->count > 0) selected = inWrittenPeriod(loop, instant, fileStart);
    const int phases = collectLockPhases(v.obs, loop.phases);
    // Joined by one copy of bytes: the element-wise insert of 3-byte phases cost more.
    const size_t phaseAt = out.phases.size();
    out.phases.resize(phaseAt + size_t(phases));
    if (phases > 0) std::memcpy(out.phases.data() + phaseAt, loop.phases, size_t(phases) * sizeof(LockPhase));
    if (selected) {
        if (!loop.planMade) {
            loop.plan = epochRecordPlan(v.obs.inventory, v.c.settings.choice);
            loop.planMade = true;
        }
        const int count = writeEpochRecord(out.text, v.obs, loop.plan, v.epochTime.current,
                                           v.receiver.receiverClockOffset, 0, &v.obs.blankedObservations, out.lliLines);
        if (count > v.obs.satelliteTotal) v.obs.satelliteTotal = count;
        if (!fitsFixedField(v.receiver.receiverClockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS))
            ++v.obs.replacedClockOffsets;
        ++out.epochsWritten;
    }
    out.epochs.push_back({epochTime, selected, fileStart, out.phases.size(), out.lliLines.size});
    if (loop.observer.onEpoch) loop.observer.onEpoch(loop.observer.context, v.c, selected);
    clearEpochSlots(v.obs.slots);
}

// The most one write call hands to the kernel: the size of a write sets the size of the
// page-cache folios the kernel takes for it. On a day at 1 s written in calls of 1 MiB, the
// kernel's share was 0.55-0.64 s on a fresh machine but 1.00-1.06 s once its free memory had
// gone back to the host (large blocks then have to be faulted in again); in calls of 256 KiB
// it was 0.65-0.68 s in both states (64 KiB: 0.79-0.88 s, 128 KiB: 0.74-0.77 s, 512 KiB:
// 0.88-0.97 s in the second state). The threaded pass's pieces, about 1.1 MB each, go in
// several calls too.
constexpr size_t WRITE_CALL_BYTES = 1 << 18;
// Text the single-threaded loop gathers before it writes it in such calls: batches of 1 MiB
// and of 256 KiB took the same time on the day, 1 MiB slightly less on the hour at 10 Hz.
constexpr size_t WRITE_BATCH_BYTES = 1 << 20;

void writeText(ObsWriter& writer, const char* text, size_t size) {
    for (size_t done = 0; done < size; done += WRITE_CALL_BYTES) {
        const size_t part = size - done < WRITE_CALL_BYTES ? size - done : WRITE_CALL_BYTES;
        if (std::fwrite(text + done, 1, part, writer.file) != part && writer.writeError == 0) writer.writeError = errno;
    }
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
    return headerInputOf(c, c.obs, c.receiver, c.epochTime, c.written, interval);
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

void startPass1Loop(Conversion& c, Pass1Loop& loop) {
    loop.selection = epochSelectionFor(c.settings);
    if (c.settings.splitMs != 0) c.periods = std::make_unique<SplitPeriods>();
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);   // no "~~" read yet in this pass
    c.input.obs.stepOverValues = true;   // pass 1 reads no measurement values
}

void pass1Message(Conversion& c, Pass1Loop& loop, const Message& m) {
    EpochFraming& framing = loop.framing;
    const bool isEpochStart = isMessage(m, "~~");
    // Most messages (the channel arrays): no handler, and they neither open nor close an epoch.
    if (m.pass1 == ON_NONE && !isEpochStart && !isMessage(m, "TD")) return;
    if (closesByTime(framing, isEpochStart)) closeEpochPass1(c, loop, framing.lastEpochTime);
    dispatchPass1(c, m, loop, framing.lastEpochTime);   // "TD" closes the epoch inside
    if (isEpochStart) {
        const uint32_t t = storedReceiverTime(c.input);
        measureInterval(c, loop.interval, framing, t);
        openEpoch(framing, t);
    }
    if (isMessage(m, "TD")) framing.epochClosed = true;
}

void endPass1Loop(Conversion& c, Pass1Loop& loop) {
    if (loop.framing.seenEpoch && !loop.framing.epochClosed) closeEpochPass1(c, loop, loop.framing.lastEpochTime);
    c.input.obs.stepOverValues = false;
}

// One thread at every -j: pass 1 frames every message but decodes only the satellite lists,
// slot numbers and tracking flags of the channel messages, and an epoch that repeats the last
// one's is not inventoried again, so its reading is most of its time. Workers that took the
// inventory of pieces of the log (copied there by the reading thread) measured slower than
// this loop alone (-j 4 on a day at 1 s: 1.13-1.23 s against 1.01-1.08 s for the run).
void runPass1(Conversion& c, LogReader& reader) {
    Pass1Loop loop;
    startPass1Loop(c, loop);
    for (Message m; nextTakenMessage(reader, c.input, m);) pass1Message(c, loop, m);
    endPass1Loop(c, loop);
    c.obs.satelliteTotal = countListedSatellites(c.obs.phaseShift, c.settings.choice);
}

void preparePass2(Conversion& c) {
    c.obs.inventoryMode = false;
    sortSatelliteLists(c.obs.phaseShift);
    startPass2Clock(c.receiver.clock);
    resetChannelCounts(c.input.obs);
}

int periodFileOf(const Conversion& c, int index, int64_t instant, bool canSwitch) {
    if (instant == NO_INSTANT) return -1;
    const SplitPeriods& periods = *c.periods;
    const int64_t number = instant / int64_t(c.settings.splitMs);
    if (periods.period[index].number == number) return index;
    int file = index + 1;
    while (file < periods.count && periods.period[file].number < number) ++file;
    if (file >= periods.count || periods.period[file].number != number || !canSwitch) return -1;
    return file;
}

void enterPeriod(Pass2View& v, int file) {
    const SplitPeriod& period = v.c.periods->period[file];
    v.obs.inventory = period.codes;
    v.obs.satelliteTotal = period.satellites;
    v.written = period.written;
    mergeGlonassCodes(v.obs, v.c.settings.choice);   // the types counted too
}

void mergeGlonassCodes(ObsState& obs, const RunChoice& choice) {
    completeCodeSet(obs.inventory, *groupRow(SYS_GLONASS, 1));   // C1P: its phase, Doppler and strength codes
    if (choice.glonassCdmaEnabled) {
        mergeGlonassCdmaCodes(obs);
    } else {
        countObsTypes(obs.inventory);
    }
}

void writePass2Text(ObsWriter& writer, LockState& lock, Pass2Text& t) {
    size_t phase = 0, lliLine = 0;
    for (const JournalEpoch& e : t.epochs) {
        if (e.fileStart) startLockFile(lock);
        noteLockEpoch(lock, e.time, writer.intervalMs, t.phases.data() + phase, int(e.phaseEnd - phase));
        if (e.written) {
            if (lossesPending(lock)) markLostLocks(t.text.bytes.get(), t.lliLines.line.get() + lliLine, e.lliEnd - lliLine, lock);
            clearWrittenLosses(lock, t.phases.data() + phase, int(e.phaseEnd - phase));
        }
        phase = e.phaseEnd;
        lliLine = e.lliEnd;
    }
    size_t at = 0;
    for (const FileMark& mark : t.marks) {
        writeText(writer, t.text.bytes.get() + at, mark.offset - at);
        at = mark.offset;
        if (mark.file >= 0) writer.file = writer.split.next(writer.split.context, mark.file);
        if (!mark.note.empty()) std::fprintf(stderr, "%s\n", mark.note.c_str());
    }
    writeText(writer, t.text.bytes.get() + at, t.text.size - at);
    t.text.size = 0;
    t.marks.clear();
    t.epochs.clear();
    t.phases.clear();
    t.lliLines.size = 0;
}

void startPass2Loop(Pass2Loop& loop) {
    loop.selection = epochSelectionFor(loop.v.c.settings);
    // The file's codes are final from pass 1: merged once here (and at each --split file).
    if (loop.v.c.periods && loop.v.c.periods->count > 0) {
        enterPeriod(loop.v, loop.fileIndex);
    } else {
        mergeGlonassCodes(loop.v.obs, loop.v.c.settings.choice);
    }
}

bool pass2Message(Pass2Loop& loop, const Message& m) {
    EpochFraming& framing = loop.framing;
    const bool isEpochStart = isMessage(m, "~~");
    const bool isEpochEnd = isMessage(m, "TD");
    // Most messages (the channel arrays): no handler, and they neither open nor close an epoch.
    if (m.pass2 == ON_NONE && !isEpochStart && !isEpochEnd) return false;
    const uint32_t closedEpochTime = framing.lastEpochTime;
    const bool closedByTime = closesByTime(framing, isEpochStart);
    if (closedByTime) closeEpochPass2(loop.v);
    dispatchPass2(loop.v, m);
    if (isEpochEnd) {
        closeEpochPass2(loop.v);
        framing.epochClosed = true;
    }
    // The second "~~": the first epoch is closed, its header comes now.
    const bool headerNow = isEpochStart && framing.seenEpoch && !loop.header.written;
    if (isEpochStart) openEpoch(framing, storedReceiverTime(loop.v.input));
    const bool epochEnded = isEpochEnd || closedByTime;
    if (epochEnded) mergeAndOrder(loop.v);
    if (headerNow) writeHeader(loop, -1);
    if (!headerNow && !(loop.header.written && epochEnded)) return false;
    finishEpoch(loop, closedEpochTime);
    return true;
}

void endPass2Loop(Pass2Loop& loop) {
    const EpochFraming& framing = loop.framing;
    const bool openAtEnd = framing.seenEpoch && !framing.epochClosed;
    if (openAtEnd) {
        closeEpochPass2(loop.v);
        mergeAndOrder(loop.v);
    }
    if (framing.seenEpoch && !loop.header.written) {
        // A log of one epoch (closed by "TD" or by the end of the log): no second epoch
        // triggered the header, so header and record come now.
        writeHeader(loop, -1);
        finishEpoch(loop, framing.lastEpochTime);
    } else if (openAtEnd) {
        finishEpoch(loop, framing.lastEpochTime);
    }
}

int runPass2(Conversion& c, LogReader& reader, std::FILE* obs, EpochObserver observer, ObsFileSwitch split) {
    ObsWriter writer{obs, split, uint32_t(c.measuredInterval * 1000 + 0.5f)};
    std::memset(c.input.records.rec[REC_TIME].bytes, 0, 4);   // no "~~" read yet in this pass
    if (c.settings.threads > 1 && !observer.onEpoch) return runThreadedPass2(c, reader, writer, c.settings.threads);
    const auto text = std::make_unique<Pass2Text>();
    const auto loop = std::make_unique<Pass2Loop>(conversionView(c), *text);
    loop->canSwitchFile = split.next != nullptr;
    loop->observer = observer;
    startPass2Loop(*loop);
    for (Message m; nextTakenMessage(reader, c.input, m);)
        if (pass2Message(*loop, m) && text->text.size >= WRITE_BATCH_BYTES) writePass2Text(writer, c.obs.lock, *text);
    endPass2Loop(*loop);
    writePass2Text(writer, c.obs.lock, *text);
    return text->epochsWritten;
}
