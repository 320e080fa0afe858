// RINEX 3/4 observation epoch records: the epoch line and one line per satellite, each with
// 64-column blocks of pseudorange, carrier phase (with its signal-strength indicator), Doppler
// and signal strength per signal group. Lines are built in place in a text sink, their
// loss-of-lock columns listed for the writer.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int BLOCK_COLUMNS = SIGNAL_BLOCK_COLUMNS;
constexpr int MAX_SAT_LINE = 3 + MAX_CODE_SETS * BLOCK_COLUMNS + 2;   // identity, blocks, CR LF
constexpr int MAX_NUMBER_CHARS = MAX_FIXED_CHARS + 16;   // fixed notation of any double, 12 decimals
constexpr int MAX_EPOCH_LINE = 64 + 2 * MAX_NUMBER_CHARS;

bool getsValues(PrnFilter which, int id) { return prnMatches(which, id); }

// The blocks whose signal the satellite of identity id gets.
uint32_t offeredBlocks(const SystemBlocks& blocks, int id) {
    uint32_t offered = 0;
    for (int b = 0; b < blocks.count; ++b)
        if (getsValues(blocks.block[b].satellites, id)) offered |= 1u << b;
    return offered;
}

SystemBlocks systemBlocks(const CodeInventory& inventory, const RunChoice& choice, int system) {
    SystemBlocks b;
    const auto& codes = inventory.codes[system];
    const SystemCodeSets& sets = CODE_SETS.system[system];
    for (int i = 0; i < sets.count; ++i) {
        const CodeSet& set = sets.set[i];
        if (set.fromCdma && !choice.glonassCdmaEnabled) continue;
        if (!isListedCode(codes[set.place])) continue;
        b.signal[b.count] = uint8_t(set.signal);
        b.block[b.count++] = {set.signal, set.shown};
    }
    for (int id = 0; id < BLOCK_IDENTITIES; ++id) b.offered[id] = offeredBlocks(b, id);
    return b;
}

int identity(const ObsSlot& slot, int system) { return system == SYS_GLONASS ? slot.glonassSlot : slot.satNumber; }

bool allZero(const ObsSlot& slot, int s) {
    return slot.pseudorange[s] == 0 && slot.carrierPhase[s] == 0 && slot.doppler[s] == 0 && slot.snr[s] == 0;
}

bool reportable(const ObsSlot& slot, int s) { return slot.tracked[s] && !allZero(slot, s); }

// Takes a signal from a later slot of the same satellite when the taken record lacks it.
void mergeLaterSlot(ObsSlot& merged, const ObsSlot& later) {
    for (int s = 0; s < MAX_SIGNALS; ++s) {
        if (!later.tracked[s]) continue;
        if (merged.tracked[s] && !allZero(merged, s)) continue;
        if (merged.tracked[s] && allZero(later, s)) continue;
        copySignal(merged, s, later, s);
    }
}

// The record of a satellite with several slots: its first slot (index first) with the signals of
// the later ones merged in. Only such satellites pay for the copy.
ObsSlot mergedSatellite(const ObsSlot* slots, int first, int extent, int system) {
    ObsSlot merged = slots[first];
    const int id = identity(merged, system);
    for (int k = first + 1; k < extent; ++k)
        if (identity(slots[k], system) == id) mergeLaterSlot(merged, slots[k]);
    return merged;
}

// Writes one satellite line at line: its identity, then per block the signal's values or 64
// blanks. Returns the line's end, or nullptr when no block has values (the satellite gets no
// line and lists no phase). A line with written phases is listed in lliFields, at its offset
// from `at`.
char* writeSatelliteLine(char* line, size_t at, int system, int number, int id, const ObsSlot& r,
                         const SystemBlocks& blocks, LliList& lliFields, int& blanked) {
    uint32_t reported = 0;
    const uint32_t offered = unsigned(id) < unsigned(BLOCK_IDENTITIES) ? blocks.offered[id] : offeredBlocks(blocks, id);
    for (uint32_t some = offered; some != 0; some &= some - 1) {
        const int b = std::countr_zero(some);
        if (reportable(r, blocks.block[b].signal)) reported |= 1u << b;
    }
    if (reported == 0) return nullptr;
    line[0] = SYSTEM_LETTERS[system];
    line[1] = char('0' + number / 10);
    line[2] = char('0' + number % 10);
    char* p = line + 3;
    if (const uint32_t phases = putSignalBlocks(p, r, blocks, reported, blanked); phases != 0) {
        LliLine& lli = *lliRoom(lliFields, 1);   // LLI bit 0 of each, set once the lock state is known
        lli.offset = at + 3;
        lli.phases = phases;
        lli.system = uint8_t(system);
        lli.id = uint8_t(id);
        std::memcpy(lli.signal, blocks.signal, sizeof lli.signal);
        ++lliFields.size;
    }
    p += blocks.count * BLOCK_COLUMNS;
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

// Appends the satellite lines of one system: slots in table order, each satellite once with the
// signals of its later duplicate slots merged in, over every slot the epoch's ordering and count
// cover (beyond those written since the last clear all slots are free). Returns their number.
int writeSystemLines(TextSink& out, const ObsState& obs, int system, const SystemBlocks& blocks,
                     LliList& lliFields, int& blanked) {
    const ObsSlot* slots = slotArray(obs.slots, system);
    const int used = obs.slots.used[system];
    const int extent = used < 0 ? 0 : used < ORDER_EXTENT[system] ? used : ORDER_EXTENT[system];
    // Satellites with more than one slot this epoch are merged at their first slot, skipped after.
    int numbers[MAX_SLOTS];
    IdentityBits seen, duplicated, taken;
    for (int i = 0; i < extent; ++i) {
        const int id = identity(slots[i], system);
        numbers[i] = writtenSatNumber(system, id);
        if (numbers[i] == 0) continue;
        if (hasIdentity(seen, id)) addIdentity(duplicated, id);
        addIdentity(seen, id);
    }
    int count = 0;
    for (int i = 0; i < extent; ++i) {
        if (numbers[i] == 0) continue;
        const int id = identity(slots[i], system);
        char* end;
        if (!hasIdentity(duplicated, id)) {
            end = writeSatelliteLine(textRoom(out, MAX_SAT_LINE), out.size, system, numbers[i], id, slots[i], blocks,
                                     lliFields, blanked);
        } else {
            if (hasIdentity(taken, id)) continue;
            addIdentity(taken, id);
            const ObsSlot merged = mergedSatellite(slots, i, extent, system);
            end = writeSatelliteLine(textRoom(out, MAX_SAT_LINE), out.size, system, numbers[i], id, merged, blocks,
                                     lliFields, blanked);
        }
        if (end == nullptr) continue;
        out.size = size_t(end - out.bytes.get());
        ++count;
    }
    return count;
}

char* putBlankColumns(char* p, int count) {
    std::memset(p, ' ', size_t(count));
    return p + count;
}

char* putTwoDigits(char* p, int value) {
    *p++ = char('0' + value / 10 % 10);
    *p++ = char('0' + value % 10);
    return p;
}

char* putRight(char* p, const char* chars, int count, int width) {
    if (count < width) p = putBlankColumns(p, width - count);
    std::memcpy(p, chars, size_t(count));
    return p + count;
}

char* putIntRight(char* p, long long value, int width) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return putRight(p, digits, int(result.ptr - digits), width);
}

// The epoch line with its satellite count blank; countColumns gives the count's three columns.
char* writeEpochLine(char* line, const EpochDate& current, int epochFlag, double clockOffset, char*& countColumns) {
    const EpochStamp t = epochStamp(current);
    char* p = line;
    *p++ = '>';
    *p++ = ' ';
    char digits[24];
    const auto year = std::to_chars(digits, digits + sizeof digits, t.year);
    const int yearChars = int(year.ptr - digits) < 5 ? int(year.ptr - digits) : 5;
    std::memcpy(p, digits, size_t(yearChars));
    p = putBlankColumns(p + yearChars, 5 - yearChars);
    p = putTwoDigits(p, t.month);
    *p++ = ' ';
    p = putTwoDigits(p, t.day);
    *p++ = ' ';
    p = putTwoDigits(p, t.hour);
    *p++ = ' ';
    p = putTwoDigits(p, t.minute);
    // The second in F11.7 from the whole milliseconds (0 to 59999): the digits of the count, as
    // the double millisecond / 1000 prints with 7 decimals (it is within 1e-14 of them).
    const int second = t.millisecond / 1000, millis = t.millisecond % 1000;
    p = putBlankColumns(p, second >= 10 ? 1 : 2);
    if (second >= 10) *p++ = char('0' + second / 10);
    *p++ = char('0' + second % 10);
    *p++ = '.';
    *p++ = char('0' + millis / 100);
    p = putTwoDigits(p, millis % 100);
    std::memcpy(p, "0000", 4);
    p += 4;
    p = putIntRight(p, epochFlag, 3);
    countColumns = p;
    p = putBlankColumns(p, 3);
    // The clock offset is optional: one that does not fit F15.12 is left out.
    if (!std::isfinite(clockOffset)) clockOffset = 0;
    if (fitsFixedField(clockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS)) {
        char number[MAX_NUMBER_CHARS];
        p = putBlankColumns(p, 6);
        const auto clock = std::to_chars(number, number + sizeof number, clockOffset, std::chars_format::fixed, 12);
        const int clockStart = unsignedZeroStart(number, int(clock.ptr - number));   // no "-0.000000000000"
        p = putRight(p, number + clockStart, int(clock.ptr - number) - clockStart, CLOCK_OFFSET_WIDTH);
    }
    *p++ = '\r';
    *p++ = '\n';
    return p;
}

}  // namespace

namespace {

// Room for n more items after the first `size` of a growing array: its capacity at least
// doubles when it grows, the items kept.
template <typename T>
T* roomFor(std::unique_ptr<T[]>& items, size_t& capacity, size_t size, size_t n) {
    if (capacity - size < n) {
        const size_t grown = std::max(capacity * 2, size + n);
        std::unique_ptr<T[]> moved(new T[grown]);
        if (size > 0) std::memcpy(static_cast<void*>(moved.get()), items.get(), size * sizeof(T));
        items = std::move(moved);
        capacity = grown;
    }
    return items.get() + size;
}

}  // namespace

char* textRoom(TextSink& sink, size_t n) { return roomFor(sink.bytes, sink.capacity, sink.size, n); }

LliLine* lliRoom(LliList& list, size_t n) { return roomFor(list.line, list.capacity, list.size, n); }

EpochRecordPlan epochRecordPlan(const CodeInventory& inventory, const RunChoice& choice) {
    EpochRecordPlan plan;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        if (!systemWritten(choice, inventory, system)) continue;
        plan.system[plan.systems] = system;
        plan.blocks[plan.systems] = systemBlocks(inventory, choice, system);
        ++plan.systems;
    }
    return plan;
}

int writeEpochRecord(TextSink& out, const ObsState& obs, const EpochRecordPlan& plan, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues, LliList& lliFields) {
    // One walk: the epoch line first with its count blank, the count filled in after the lines
    // (at an offset: the sink may move while it grows).
    char* countColumns = nullptr;
    char* line = textRoom(out, MAX_EPOCH_LINE);
    out.size = size_t(writeEpochLine(line, current, epochFlag, clockOffset, countColumns) - out.bytes.get());
    const size_t countAt = size_t(countColumns - out.bytes.get());
    int count = 0, blanked = 0;
    for (int i = 0; i < plan.systems; ++i)
        count += writeSystemLines(out, obs, plan.system[i], plan.blocks[i], lliFields, blanked);
    char digits[4];
    const auto result = std::to_chars(digits, digits + sizeof digits, count);   // at most 252 satellites
    putRight(out.bytes.get() + countAt, digits, int(result.ptr - digits), 3);
    if (blankedValues) *blankedValues += blanked;
    return count;
}

int writeEpochRecord(TextSink& out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues, LliList& lliFields) {
    return writeEpochRecord(out, obs, epochRecordPlan(obs.inventory, choice), current, clockOffset, epochFlag,
                            blankedValues, lliFields);
}

void markLostLocks(char* text, const LliLine* lines, size_t count, const LockState& lock) {
    for (size_t i = 0; i < count; ++i) {
        const LliLine& line = lines[i];
        for (uint32_t phases = line.phases; phases != 0; phases &= phases - 1) {
            const int b = std::countr_zero(phases);
            if (lossOfLock(lock, line.system, line.id, line.signal[b])) text[lliColumn(line, b)] = '1';
        }
    }
}

int writeEpochRecord(std::FILE* out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues) {
    TextSink text;
    LliList lliFields;
    const int count = writeEpochRecord(text, obs, choice, current, clockOffset, epochFlag, blankedValues, lliFields);
    markLostLocks(text.bytes.get(), lliFields.line.get(), lliFields.size, obs.lock);
    std::fwrite(text.bytes.get(), 1, text.size, out);
    return count;
}
