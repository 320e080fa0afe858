// Observation slots: which slot a receiver channel owns, and the clearing between epochs.
#include <bit>
#include <cstring>
#include <type_traits>

#include "obs/obs.h"

void clearEpochSlots(ObsSlotTables& tables) {
    static_assert(std::is_trivially_copyable_v<ObsSlot>, "a free slot is all zero bytes");
    const bool values = tables.valuesWritten;
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        ObsSlot* slots = slotTable(tables, s).slots;
        const int used = tables.used[s];
        if (values) {   // the used slots are adjacent: one clear of all their bytes
            if (used > 0) std::memset(static_cast<void*>(slots), 0, size_t(used) * sizeof(ObsSlot));
        } else {
            for (int i = 0; i < used; ++i) {   // what pass 1 writes: the claim, the tracking flags, the GLONASS slot number
                ObsSlot& slot = slots[i];
                slot.satNumber = 0;
                slot.glonassSlot = 0;
                std::memset(slot.tracked, 0, sizeof slot.tracked);
            }
        }
        tables.used[s] = 0;
    }
    tables.valuesWritten = false;
}

namespace {

// The orbital slot number "NN" gives the k-th GLONASS channel of "SX" this epoch; 0 when the
// channel has no "NN" value.
int glonassSlotOf(const RawObsBuffers& buffers, int channel) {
    return channel < buffers.buf_NN.count && channel < MAX_NN_VALUES ? buffers.buf_NN.values[channel] : 0;
}

int channelCount(const SatelliteListBuffer& sx) { return sx.count < 0 ? 0 : sx.count > MAX_CHANNELS ? MAX_CHANNELS : sx.count; }

}  // namespace

void noteGlonassSlots(GlonassSlotTable& table, const RawObsBuffers& buffers) {
    const SatelliteListBuffer& sx = buffers.buf_SX;
    const int n = channelCount(sx);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (sx.system[i] != RX_GLONASS) continue;
        const int s = glonassSlotOf(buffers, k++);
        addGlonassSlot(table, int8_t(sx.number[i]), s);
    }
}

void applyGlonassNumbers(ReceiverState& state, const RawObsBuffers& buffers, ObsSlotTables& slots) {
    noteGlonassSlots(state.glonassSlots, buffers);
    const SatelliteListBuffer& sx = buffers.buf_SX;
    const int n = channelCount(sx);
    const SlotTable glonass = slotTable(slots, SYS_GLONASS);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        if (sx.system[i] != RX_GLONASS) continue;
        const int channel = k++;
        if (channel >= glonass.size) continue;   // more GLONASS channels than slots
        const int f = int8_t(sx.number[i]);
        ObsSlot& slot = glonass.slots[channel];
        if (slot.satNumber == 0 || slot.satNumber == f) {
            slot.satNumber = f;
            slot.glonassSlot = glonassSlotOf(buffers, channel);
            if (*glonass.used <= channel) *glonass.used = channel + 1;
        }
    }
}

namespace {

// Per system and code place: the byte mask that keeps a code's first character where the
// place counts as an observation type (every place but BeiDou's extra phase places).
struct CountedPlaces {
    uint32_t mask[INVENTORY_SYSTEMS][CODE_POSITIONS];
};
constexpr CountedPlaces makeCountedPlaces() {
    CountedPlaces c{};
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s)
        for (int p = 0; p < CODE_POSITIONS; ++p) c.mask[s][p] = EXTRA_PLACES.extra[s][p] ? 0u : 0xFFu;
    return c;
}
constexpr CountedPlaces COUNTED_PLACES = makeCountedPlaces();

}  // namespace

void countObsTypes(CodeInventory& inventory) {
    // Called at every epoch: each code read as one little-endian word (its first character in
    // the low byte), masked and counted without branches, which the compiler vectorizes.
    static_assert(std::endian::native == std::endian::little && sizeof inventory.codes[0] == 4 * CODE_POSITIONS);
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        uint32_t words[CODE_POSITIONS];
        std::memcpy(words, inventory.codes[s], sizeof words);
        int n = 0;
        for (int p = 0; p < CODE_POSITIONS; ++p) n += int((words[p] & COUNTED_PLACES.mask[s][p]) != 0);
        inventory.typeCount[s] = n;
    }
}

namespace {

// The tables start the epoch free: nothing claimed since the last clear.
bool slotsFree(const ObsSlotTables& tables) {
    if (tables.valuesWritten) return false;
    for (int used : tables.used)
        if (used != 0) return false;
    return true;
}

int nnValues(const RawObsBuffers& buffers) {
    const int n = buffers.buf_NN.count;
    return n < 0 ? 0 : n > MAX_NN_VALUES ? MAX_NN_VALUES : n;
}

// The epoch's "SX" and "NN" are the memo's, for the same tables and systems.
bool repeatsMemo(const EpochClaimMemo& memo, const ObsSlotTables& tables, uint32_t planKey, const RawObsBuffers& buffers) {
    const SatelliteListBuffer& sx = buffers.buf_SX;
    const int n = channelCount(sx), nn = nnValues(buffers);
    return memo.madeFor == &tables && memo.planKey == planKey && memo.sxCount == n && memo.nnCount == nn &&
           std::memcmp(memo.sxSystem, sx.system, size_t(n)) == 0 && std::memcmp(memo.sxNumber, sx.number, size_t(n)) == 0 &&
           std::memcmp(memo.nn, buffers.buf_NN.values, size_t(nn)) == 0;
}

void takeMemo(EpochClaimMemo& memo, const ObsSlotTables& tables, uint32_t planKey, const RawObsBuffers& buffers,
              const EpochChannels& channels) {
    const SatelliteListBuffer& sx = buffers.buf_SX;
    memo.madeFor = &tables;
    memo.planKey = planKey;
    memo.sxCount = channelCount(sx);
    std::memcpy(memo.sxSystem, sx.system, size_t(memo.sxCount));
    std::memcpy(memo.sxNumber, sx.number, size_t(memo.sxCount));
    memo.nnCount = nnValues(buffers);
    std::memcpy(memo.nn, buffers.buf_NN.values, size_t(memo.nnCount));
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        const ObsSlot* slots = slotArray(tables, s);
        memo.used[s] = tables.used[s];
        for (int i = 0; i < tables.used[s]; ++i) {
            memo.satNumber[s][i] = slots[i].satNumber;
            memo.glonassSlot[s][i] = slots[i].glonassSlot;
        }
    }
    memo.channels = channels;
}

void restoreMemo(const EpochClaimMemo& memo, ObsSlotTables& tables) {
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        ObsSlot* slots = slotTable(tables, s).slots;
        tables.used[s] = memo.used[s];
        for (int i = 0; i < memo.used[s]; ++i) {
            slots[i].satNumber = memo.satNumber[s][i];
            slots[i].glonassSlot = memo.glonassSlot[s][i];
        }
    }
}

}  // namespace

const EpochChannels& claimEpochSlots(ObsState& obs, ReceiverState& receiver, const RawObsBuffers& buffers,
                                     const RunChoice& choice, EpochChannels& found) {
    const bool memoCan = !obs.inventoryMode && slotsFree(obs.slots);
    const uint32_t planKey = conversionPlan(obs, choice).key;
    if (memoCan && repeatsMemo(obs.claims, obs.slots, planKey, buffers)) {
        // The slots, their order and the channels are the memo's. The receiver's slot table took
        // these "SX" and "NN" when the memo was made (applyGlonassNumbers below) and is never
        // cleared: noting them again would add nothing.
        restoreMemo(obs.claims, obs.slots);
        return obs.claims.channels;
    }
    applyGlonassNumbers(receiver, buffers, obs.slots);
    findEpochChannels(found, buffers.buf_SX, obs.slots, choice);
    if (!obs.slots.valuesWritten) orderClaimedSlots(obs, found);
    if (memoCan) takeMemo(obs.claims, obs.slots, planKey, buffers, found);
    return found;
}

void assemblePass2Epoch(ObsState& obs, ReceiverState& receiver, const RawObsBuffers& buffers, const RunChoice& choice) {
    if (obs.inventoryMode) {
        applyGlonassNumbers(receiver, buffers, obs.slots);
        assembleEpoch(obs, buffers, choice);
        return;
    }
    EpochChannels found;
    convertEpochChannels(obs, buffers, claimEpochSlots(obs, receiver, buffers, choice, found), choice);
}
