// RINEX 3/4 observation epoch records: the epoch line and one line per satellite, each with
// 64-column blocks of pseudorange, carrier phase (with its signal-strength indicator), Doppler
// and signal strength per signal group. Lines are built in a stack buffer, one fwrite each.
#include <charconv>
#include <cmath>
#include <cstring>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int BLOCK_COLUMNS = 64;
constexpr int MAX_SAT_LINE = 3 + MAX_CODE_SETS * (4 * MAX_FIXED_CHARS + 9) + 2;   // + 9 columns of blanks and indicator
constexpr int MAX_NUMBER_CHARS = MAX_FIXED_CHARS + 16;   // fixed notation of any double, 12 decimals
constexpr int MAX_EPOCH_LINE = 64 + 2 * MAX_NUMBER_CHARS;
constexpr int MAX_SAT_ID = 256;         // valid identities are below this (stored PRN or slot)

struct ObsBlock {
    int signal;                  // slot signal index of the values
    PrnFilter satellites;        // which satellites get values; the others a blank block
};

struct SystemBlocks {
    ObsBlock block[MAX_CODE_SETS];
    int count = 0;
};

bool getsValues(PrnFilter which, int id) { return prnMatches(which, id); }

// The blocks of a system: its code sets in place order whose pseudorange code is listed (the
// GLONASS places of the CDMA signals only in runs that take them).
SystemBlocks systemBlocks(const CodeInventory& inventory, const RunChoice& choice, int system) {
    SystemBlocks b;
    const auto& codes = inventory.codes[system];
    const SystemCodeSets& sets = CODE_SETS.system[system];
    for (int i = 0; i < sets.count; ++i) {
        const CodeSet& set = sets.set[i];
        if (set.fromCdma && !choice.glonassCdmaEnabled) continue;
        if (isListedCode(codes[set.place])) b.block[b.count++] = {set.signal, set.shown};
    }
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

bool hasValues(const ObsSlot& record, int id, const SystemBlocks& blocks) {
    for (int b = 0; b < blocks.count; ++b)
        if (getsValues(blocks.block[b].satellites, id) && reportable(record, blocks.block[b].signal)) return true;
    return false;
}

// What one epoch writes of each system: nothing, or its blocks.
struct EpochPlan {
    bool written[INVENTORY_SYSTEMS] = {};
    SystemBlocks blocks[INVENTORY_SYSTEMS];
};

EpochPlan epochPlan(const ObsState& obs, const RunChoice& choice) {
    EpochPlan plan;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        plan.written[system] = systemWritten(choice, obs.inventory, system);
        if (plan.written[system]) plan.blocks[system] = systemBlocks(obs.inventory, choice, system);
    }
    return plan;
}

// Calls visit(system, number, id, record, blocks) for every satellite that gets a line, in
// file order: systems G R E J C I S, slots in table order, each satellite once with the
// signals of its later duplicate slots merged in. The count and the lines use this one walk,
// over every slot the epoch's ordering and count cover (beyond those written since the last
// clear all slots are free).
template <typename Visit>
void forEachSatellite(const ObsState& obs, const EpochPlan& plan, Visit visit) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        if (!plan.written[system]) continue;
        const SystemBlocks& blocks = plan.blocks[system];
        const ObsSlot* slots = slotArray(obs.slots, system);
        const int used = obs.slots.used[system];
        const int extent = used < 0 ? 0 : used < ORDER_EXTENT[system] ? used : ORDER_EXTENT[system];
        unsigned char occurrences[MAX_SAT_ID] = {};
        for (int i = 0; i < extent; ++i)
            if (writtenSatNumber(system, identity(slots[i], system)) != 0) ++occurrences[identity(slots[i], system)];
        bool taken[MAX_SAT_ID] = {};
        for (int i = 0; i < extent; ++i) {
            const int id = identity(slots[i], system);
            const int number = writtenSatNumber(system, id);
            if (number == 0 || taken[id]) continue;
            taken[id] = true;
            const ObsSlot* record = &slots[i];
            ObsSlot merged;
            if (occurrences[id] > 1) {
                merged = slots[i];
                for (int k = i + 1; k < extent; ++k)
                    if (identity(slots[k], system) == id) mergeLaterSlot(merged, slots[k]);
                record = &merged;
            }
            if (hasValues(*record, id, blocks)) visit(system, number, id, *record, blocks);
        }
    }
}

char* putBlankColumns(char* p, int count) {
    std::memset(p, ' ', size_t(count));
    return p + count;
}

// An observation in its F14.3 columns, or blank when it does not fit them (unknown; counted);
// fits tells which.
char* putObsValue(char* p, double value, int width, int& blanked, bool& fits) {
    p = putObsFieldOrBlank(p, value, width, fits);
    if (!fits) ++blanked;
    return p;
}

char* putObsValue(char* p, double value, int width, int& blanked) {
    bool fits;
    return putObsValue(p, value, width, blanked, fits);
}

void writeSatelliteLine(std::FILE* out, int system, int number, int id, const ObsSlot& r, const SystemBlocks& blocks,
                        const LockState& lock, int& blanked) {
    char line[MAX_SAT_LINE];
    char* p = line;
    *p++ = SYSTEM_LETTERS[system];
    *p++ = char('0' + number / 10);
    *p++ = char('0' + number % 10);
    for (int b = 0; b < blocks.count; ++b) {
        const ObsBlock& block = blocks.block[b];
        const int s = block.signal;
        if (!getsValues(block.satellites, id) || !reportable(r, s)) {
            p = putBlankColumns(p, BLOCK_COLUMNS);
            continue;
        }
        p = putObsValue(p, r.pseudorange[s], 14, blanked);
        p = putBlankColumns(p, 2);
        bool phase;
        p = putObsValue(p, r.carrierPhase[s], 14, blanked, phase);
        *p++ = phase && r.carrierPhase[s] != 0 && lossOfLock(lock, system, id, s) ? '1' : ' ';   // LLI bit 0
        *p++ = phase && r.ssi[s] >= 0 && r.ssi[s] <= 9 ? char('0' + r.ssi[s]) : ' ';
        p = putObsValue(p, r.doppler[s], 14, blanked);
        p = putBlankColumns(p, 3);
        p = putObsValue(p, r.snr[s], 13, blanked);
        p = putBlankColumns(p, 2);
    }
    *p++ = '\r';
    *p++ = '\n';
    std::fwrite(line, 1, size_t(p - line), out);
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

void writeEpochLine(std::FILE* out, const EpochDate& current, int epochFlag, int count, double clockOffset) {
    const EpochStamp t = epochStamp(current);
    char line[MAX_EPOCH_LINE];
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
    char number[MAX_NUMBER_CHARS];
    const auto second = std::to_chars(number, number + sizeof number, t.millisecond / 1000.0, std::chars_format::fixed, 7);
    p = putRight(p, number, int(second.ptr - number), 11);
    p = putIntRight(p, epochFlag, 3);
    p = putIntRight(p, count, 3);
    // The clock offset is optional: one that does not fit F15.12 is left out.
    if (!std::isfinite(clockOffset)) clockOffset = 0;
    if (fitsFixedField(clockOffset, CLOCK_OFFSET_WIDTH, CLOCK_OFFSET_DECIMALS)) {
        p = putBlankColumns(p, 6);
        const auto clock = std::to_chars(number, number + sizeof number, clockOffset, std::chars_format::fixed, 12);
        const int clockStart = unsignedZeroStart(number, int(clock.ptr - number));   // no "-0.000000000000"
        p = putRight(p, number + clockStart, int(clock.ptr - number) - clockStart, CLOCK_OFFSET_WIDTH);
    }
    *p++ = '\r';
    *p++ = '\n';
    std::fwrite(line, 1, size_t(p - line), out);
}

}  // namespace

int writeEpochRecord(std::FILE* out, const ObsState& obs, const RunChoice& choice, const EpochDate& current,
                     double clockOffset, int epochFlag, int* blankedValues) {
    const EpochPlan plan = epochPlan(obs, choice);
    int count = 0;
    forEachSatellite(obs, plan, [&](int, int, int, const ObsSlot&, const SystemBlocks&) { ++count; });
    writeEpochLine(out, current, epochFlag, count, clockOffset);
    int blanked = 0;
    forEachSatellite(obs, plan, [&](int system, int number, int id, const ObsSlot& r, const SystemBlocks& blocks) {
        writeSatelliteLine(out, system, number, id, r, blocks, obs.lock, blanked);
    });
    if (blankedValues) *blankedValues += blanked;
    return count;
}
