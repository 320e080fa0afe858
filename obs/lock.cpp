// Loss-of-lock indicators of the carrier phases, kept per system, satellite and signal.
#include "obs/obs.h"

namespace {

constexpr int orderedSlots() {
    int slots = 0;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) slots += ORDER_EXTENT[system];
    return slots;
}
static_assert(MAX_EPOCH_PHASES == orderedSlots() * MAX_SIGNALS, "every phase of an epoch has its place");

// Calls visit(system, id, signal) for every carrier phase in the epoch's slots.
template <typename Visit>
void forEachPhase(const ObsState& obs, Visit visit) {
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        const ObsSlot* slots = slotArray(obs.slots, system);
        const int used = obs.slots.used[system];
        const int extent = used < 0 ? 0 : used < ORDER_EXTENT[system] ? used : ORDER_EXTENT[system];
        for (int i = 0; i < extent; ++i) {
            const ObsSlot& slot = slots[i];
            const int id = system == SYS_GLONASS ? slot.glonassSlot : slot.satNumber;
            if (id <= 0 || id >= LOCK_IDS) continue;
            for (int s = 0; s < MAX_SIGNALS; ++s)
                if (slot.carrierPhase[s] != 0) visit(system, id, s);
        }
    }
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
    for (int i = 0; i < count; ++i) {
        const LockPhase& p = phases[i];
        uint32_t& last = lock.lastPhaseEpoch[p.system][p.id][p.signal];
        if (last == number) continue;   // a later slot of the same satellite
        if ((outage || last + 1 != number) && lock.fileStarted) lock.lossPending[p.system][p.id][p.signal] = true;
        last = number;
    }
}

void clearWrittenLosses(LockState& lock, const LockPhase* phases, int count) {
    for (int i = 0; i < count; ++i) lock.lossPending[phases[i].system][phases[i].id][phases[i].signal] = false;
    lock.fileStarted = true;
}

void startLockFile(LockState& lock) {
    lock.fileStarted = false;
    for (auto& system : lock.lossPending)
        for (auto& satellite : system)
            for (bool& pending : satellite) pending = false;
}
