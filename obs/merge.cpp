// GLONASS CDMA into GLONASS (codes, satellite lists, values), slot ordering by satellite and
// the epoch satellite count.
#include <cstring>

#include "obs/obs.h"

namespace {

void copyCodes(char (&to)[CODE_POSITIONS][CODE_TEXT], int toStart, const char (&from)[CODE_POSITIONS][CODE_TEXT],
               int fromStart) {
    for (int p = 0; p < CODES_PER_GROUP; ++p) std::memcpy(to[toStart + p], from[fromStart + p], CODE_TEXT);
}

void copyList(PhaseShiftTable& t, int toGroup, int fromGroup) {
    std::memcpy(t.satellites[SYS_GLONASS][toGroup], t.satellites[SYS_GLONASS_CDMA][fromGroup],
                sizeof(int) * size_t(LIST_CAPACITY[SYS_GLONASS_CDMA]));
}

int keyOf(const ObsSlot& slot, int system) { return system == SYS_GLONASS ? slot.glonassSlot : slot.satNumber; }

void slotKeys(const ObsSlot* slots, int extent, int system, int* keys) {
    for (int i = 0; i < extent; ++i) keys[i] = keyOf(slots[i], system);
}

// Ascending by key, stably, with a free slot (key 0) keeping its place and bounding the runs
// sorted on their own: the order adjacent exchanges of non-zero keys give. The order is found
// on the keys alone (insertion): source[j] = the slot that goes to place j; false when every
// slot keeps its place.
bool orderOfKeys(const int* slotKeys, int extent, int* source) {
    int keys[MAX_SLOTS];
    for (int i = 0; i < extent; ++i) {
        keys[i] = slotKeys[i];
        source[i] = i;
    }
    bool moved = false;
    for (int i = 1; i < extent; ++i) {
        const int key = keys[i];
        if (key == 0) continue;
        int j = i;
        for (; j > 0 && keys[j - 1] != 0 && key < keys[j - 1]; --j) {
            keys[j] = keys[j - 1];
            source[j] = source[j - 1];
        }
        if (j == i) continue;
        keys[j] = key;
        source[j] = i;
        moved = true;
    }
    return moved;
}
// Whether the keys already stand in that order: no non-zero key follows a larger non-zero one.
// Most epochs: the claims were ordered before the values (orderClaimedSlots).
bool keysOrdered(const int* keys, int extent) {
    for (int i = 1; i < extent; ++i)
        if (keys[i] != 0 && keys[i - 1] != 0 && keys[i] < keys[i - 1]) return false;
    return true;
}

// The slots and their keys in that order, each slot moving once along the order's cycles.
void orderTable(ObsSlot* slots, int* keys, int extent) {
    int source[MAX_SLOTS];
    if (extent < 2 || keysOrdered(keys, extent) || !orderOfKeys(keys, extent, source)) return;
    bool placed[MAX_SLOTS] = {};
    for (int start = 0; start < extent; ++start) {
        if (placed[start] || source[start] == start) continue;
        const ObsSlot held = slots[start];
        const int heldKey = keys[start];
        int to = start;
        for (int from = source[to]; from != start; from = source[to]) {
            slots[to] = slots[from];
            keys[to] = keys[from];
            placed[to] = true;
            to = from;
        }
        slots[to] = held;
        keys[to] = heldKey;
        placed[to] = true;
    }
}

// What a slot holds before the epoch's values: its claim, GLONASS slot number, tracking flags.
struct SlotClaim {
    int32_t satNumber;
    int32_t glonassSlot;
    bool tracked[MAX_SIGNALS];
};

int orderExtent(const ObsSlotTables& tables, int system) {
    const int used = tables.used[system];
    return used < ORDER_EXTENT[system] ? used : ORDER_EXTENT[system];
}

bool validIdentity(int system, int id) {
    if (id == 0) return false;
    switch (system) {
        case SYS_GLONASS: return id >= 1 && id <= 99;
        case SYS_QZSS: return id >= 193 && id <= 222;
        case SYS_SBAS: return id >= 101 && id <= 158;
        default: return true;
    }
}

bool anyTracked(const ObsSlot& slot) {
    for (bool t : slot.tracked)
        if (t) return true;
    return false;
}

// Satellites of one table with a tracked signal, each identity once: the identities (keys) of the
// slots with a tracked signal, counted once each (keys 0-255 in a bit table, others by a scan of
// the slots before).
int countTable(const ObsSlot* slots, const int* keys, int extent, int system) {
    IdentityBits counted;
    int count = 0;
    for (int i = 0; i < extent; ++i) {
        const int id = keys[i];
        if (!validIdentity(system, id) || !anyTracked(slots[i])) continue;
        if (id >= 0 && id < IDENTITY_BITS) {
            if (hasIdentity(counted, id)) continue;
            addIdentity(counted, id);
        } else {
            bool earlier = false;
            for (int j = 0; j < i && !earlier; ++j) earlier = keys[j] == id && anyTracked(slots[j]);
            if (earlier) continue;
        }
        ++count;
    }
    return count;
}

// The GLONASS CDMA signals, from the signal table: each one's slot signal, code place and
// receiver group, and the GLONASS signal it merges into.
struct CdmaMerges {
    int count = 0;
    int8_t signal[SIGNAL_ROWS] = {}, place[SIGNAL_ROWS] = {}, group[SIGNAL_ROWS] = {}, mergedSignal[SIGNAL_ROWS] = {};
};
constexpr CdmaMerges makeCdmaMerges() {
    CdmaMerges m;
    for (const SignalRow& r : SIGNALS) {
        if (r.system != SYS_GLONASS_CDMA) continue;
        m.signal[m.count] = int8_t(r.signal);
        m.place[m.count] = r.place;
        m.group[m.count] = r.group;
        m.mergedSignal[m.count++] = r.mergedSignal;
    }
    return m;
}
constexpr CdmaMerges CDMA_MERGES = makeCdmaMerges();

}  // namespace

void mergeGlonassCdmaCodes(ObsState& obs) {
    CodeInventory& inv = obs.inventory;
    char (&glonass)[CODE_POSITIONS][CODE_TEXT] = inv.codes[SYS_GLONASS];
    for (int k = 0; k < CDMA_MERGES.count; ++k) {   // codes and satellite lists of each CDMA signal
        copyCodes(glonass, codePlace(CDMA_MERGES.mergedSignal[k]), inv.cdmaCodes, CDMA_MERGES.place[k]);
        copyList(obs.phaseShift, CDMA_MERGES.mergedSignal[k], CDMA_MERGES.group[k]);
    }
    countObsTypes(inv);
}

void mergeGlonassCdmaValues(ObsState& obs) {
    ObsSlot* fdma = obs.slots.glonass;
    const ObsSlot* cdma = obs.slots.glonassCdma;
    const int fdmaUsed = obs.slots.used[SYS_GLONASS], cdmaUsed = obs.slots.used[SYS_GLONASS_CDMA];
    if (fdmaUsed > 0 && cdmaUsed > 0) obs.slots.valuesWritten = true;
    for (int i = 0; i < fdmaUsed; ++i) {
        ObsSlot& to = fdma[i];
        if (to.glonassSlot == 0) continue;   // no slot number known for this satellite
        for (int j = 0; j < cdmaUsed; ++j) {
            const ObsSlot& from = cdma[j];
            if (int(int8_t(from.satNumber)) != to.glonassSlot) continue;
            for (int k = 0; k < CDMA_MERGES.count; ++k) copySignal(to, CDMA_MERGES.mergedSignal[k], from, CDMA_MERGES.signal[k]);
        }
    }
}

void mergeGlonassCdma(ObsState& obs) {
    mergeGlonassCdmaCodes(obs);
    mergeGlonassCdmaValues(obs);
}

void orderClaimedSlots(ObsState& obs, EpochChannels& channels) {
    ObsSlot* base[INVENTORY_SYSTEMS];
    int extent[INVENTORY_SYSTEMS];
    uint8_t place[INVENTORY_SYSTEMS][MAX_SLOTS];   // place[s][i]: where slot i of system s goes
    bool anyMoved = false;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {   // not CDMA: the merge reads it in claim order
        ObsSlot* slots = base[system] = slotTable(obs.slots, system).slots;
        extent[system] = orderExtent(obs.slots, system);
        const int n = extent[system];
        int keys[MAX_SLOTS];
        slotKeys(slots, n, system, keys);
        // A receiver keeps its channels for many epochs: the order of the last keys again.
        SlotOrderMemo& memo = obs.slotOrder[system];
        if (n != memo.extent || std::memcmp(keys, memo.keys, sizeof(int) * size_t(n)) != 0) {
            memo.extent = n;
            std::memcpy(memo.keys, keys, sizeof(int) * size_t(n));
            memo.moved = n >= 2 && orderOfKeys(keys, n, memo.source);
        }
        if (!memo.moved) {
            extent[system] = 0;
            continue;
        }
        anyMoved = true;
        SlotClaim claims[MAX_SLOTS];
        for (int i = 0; i < n; ++i) {
            claims[i] = {slots[i].satNumber, slots[i].glonassSlot, {}};
            std::memcpy(claims[i].tracked, slots[i].tracked, sizeof claims[i].tracked);
        }
        for (int j = 0; j < n; ++j) {
            const SlotClaim& c = claims[memo.source[j]];
            slots[j].satNumber = c.satNumber;
            slots[j].glonassSlot = c.glonassSlot;
            std::memcpy(slots[j].tracked, c.tracked, sizeof c.tracked);
            place[system][memo.source[j]] = uint8_t(j);
        }
    }
    if (!anyMoved) return;
    for (int i = 0; i < channels.count; ++i) {
        const int system = channels.system[i];
        if (system < 0 || system >= INVENTORY_SYSTEMS || !channels.slot[i]) continue;
        const int index = int(channels.slot[i] - base[system]);
        if (index < extent[system]) channels.slot[i] = base[system] + place[system][index];
    }
}

void orderSlotsAndCount(ObsState& obs, const RunChoice& choice) {
    obs.epochSatelliteCount = 0;
    for (int system = 0; system < SLOT_SYSTEMS; ++system) {
        ObsSlot* slots = slotTable(obs.slots, system).slots;
        const int n = orderExtent(obs.slots, system);
        int keys[MAX_SLOTS];
        slotKeys(slots, n, system, keys);
        orderTable(slots, keys, n);
        if (system < INVENTORY_SYSTEMS && systemEnabledFor(choice, system) && obs.inventory.typeCount[system] >= 1)
            obs.epochSatelliteCount += countTable(slots, keys, n, system);
    }
    if (obs.epochSatelliteCount > obs.satelliteTotal) obs.satelliteTotal = obs.epochSatelliteCount;
}
