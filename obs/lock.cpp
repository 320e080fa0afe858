// Loss-of-lock indicators of the carrier phases, kept per system, satellite and signal.
#include <cstring>

#include "obs/obs.h"

namespace {

constexpr int orderedSlots() {
    int slots = 0;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) slots += ORDER_EXTENT[system];
    return slots;
}
static_assert(MAX_EPOCH_PHASES == orderedSlots() * MAX_SIGNALS, "every phase of an epoch has its place");

// Per system one past the highest slot signal its code sets show: the phases a record can
// write. Conversion gives a slot the signals of its groups, the GLONASS slots also take the
// CDMA signals merged into them; the signals above are never written, and leaving them out of
// the journal spares most systems five of the eleven tests per slot.
struct PhaseSignals {
    int extent[INVENTORY_SYSTEMS];
};
constexpr PhaseSignals makePhaseSignals() {
    PhaseSignals t{};
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        const SystemCodeSets& sets = CODE_SETS.system[system];
        for (int i = 0; i < sets.count; ++i)
            if (sets.set[i].signal + 1 > t.extent[system]) t.extent[system] = sets.set[i].signal + 1;
    }
    return t;
}
constexpr PhaseSignals PHASE_SIGNALS = makePhaseSignals();

// Calls visit(system, id, signal) for every carrier phase among the first SIGNALS of each of a
// system's slots (a fixed count: the compiler unrolls the loop).
template <int SIGNALS, typename Visit>
void forEachSlotPhase(const ObsSlot* slots, int extent, int system, Visit& visit) {
    for (int i = 0; i < extent; ++i) {
        const ObsSlot& slot = slots[i];
        const int id = system == SYS_GLONASS ? slot.glonassSlot : slot.satNumber;
        if (id <= 0 || id >= LOCK_IDS) continue;
        for (int s = 0; s < SIGNALS; ++s)
            if (slot.carrierPhase[s] != 0) visit(system, id, s);
    }
}

// Calls visit(system, id, signal) for every carrier phase in the epoch's slots that a record
// can write.
template <typename Visit>
void forEachPhase(const ObsState& obs, Visit visit) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        const ObsSlot* slots = slotArray(obs.slots, system);
        const int used = obs.slots.used[system];
        const int extent = used < 0 ? 0 : used < ORDER_EXTENT[system] ? used : ORDER_EXTENT[system];
        if (PHASE_SIGNALS.extent[system] <= RECEIVER_GROUPS) {
            forEachSlotPhase<RECEIVER_GROUPS>(slots, extent, system, visit);
        } else {
            forEachSlotPhase<MAX_SIGNALS>(slots, extent, system, visit);
        }
    }
}

// The same phases as the previous log epoch, in the same order.
bool repeatsSteadyPhases(const LockState& lock, const LockPhase* phases, int count) {
    return count == lock.steadyCount &&
           (count == 0 || std::memcmp(phases, lock.steady, size_t(count) * sizeof(LockPhase)) == 0);
}

}  // namespace

int collectLockPhases(const ObsState& obs, LockPhase* phases) {
    int count = 0;
    forEachPhase(obs, [&](int system, int id, int s) {
        if (count < MAX_EPOCH_PHASES) phases[count++] = {uint8_t(system), uint8_t(id), uint8_t(s)};
    });
    return count;
}

void noteLockEpoch(LockState& lock, uint32_t epochTime, uint32_t intervalMs, const LockPhase* phases, int count) {
    const uint32_t step = epochTime < lock.previousTime ? epochTime + MS_PER_DAY - lock.previousTime
                                                        : epochTime - lock.previousTime;
    const bool outage = lock.epochNumber > 0 && intervalMs > 0 && uint64_t(step) * 2 > uint64_t(intervalMs) * 3;
    const uint32_t number = ++lock.epochNumber;
    lock.previousTime = epochTime;
    // Every phase of the epoch before again, no outage: none is lost, each was seen last now.
    // This is most epochs of a log, and it spares the walk over the phase table.
    if (!outage && repeatsSteadyPhases(lock, phases, count)) {
        lock.steadyLast = number;
        return;
    }
    for (int i = 0; i < lock.steadyCount; ++i) {
        const LockPhase& p = lock.steady[i];
        lock.lastPhaseEpoch[p.system][p.id][p.signal] = lock.steadyLast;
    }
    for (int i = 0; i < count; ++i) {
        const LockPhase& p = phases[i];
        uint32_t& last = lock.lastPhaseEpoch[p.system][p.id][p.signal];
        if (last == number) continue;   // a later slot of the same satellite
        if ((outage || last + 1 != number) && lock.fileStarted) {
            bool& pending = lock.lossPending[p.system][p.id][p.signal];
            lock.pendingLosses += pending ? 0 : 1;
            pending = true;
        }
        last = number;
    }
    const int kept = count < MAX_EPOCH_PHASES ? count : MAX_EPOCH_PHASES;
    if (kept > 0) std::memcpy(lock.steady, phases, size_t(kept) * sizeof(LockPhase));
    lock.steadyCount = kept;
    lock.steadyLast = number;
}

void clearWrittenLosses(LockState& lock, const LockPhase* phases, int count) {
    for (int i = 0; i < count && lock.pendingLosses > 0; ++i) {   // a steady file has none to clear
        bool& pending = lock.lossPending[phases[i].system][phases[i].id][phases[i].signal];
        lock.pendingLosses -= pending ? 1 : 0;
        pending = false;
    }
    lock.fileStarted = true;
}

void startLockFile(LockState& lock) {
    lock.fileStarted = false;
    if (lock.pendingLosses == 0) return;
    for (auto& system : lock.lossPending)
        for (auto& satellite : system)
            for (bool& pending : satellite) pending = false;
    lock.pendingLosses = 0;
}
