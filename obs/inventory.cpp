// Inventory steps: slot claiming and tracking per signal group, the observation codes and the
// satellite lists seen in pass 1, and the epoch assembly sequence of pass 2.
#include <cstring>

#include "obs/obs.h"

namespace {

// The group's first row when the run tracks the system and its codes at this version.
const SignalRow* inventoryRow(const RunChoice& choice, int system, int g) {
    const SignalRow* row = groupRow(system, g);
    if (!row || !gateOpen(row->code, choice.format) || !systemEnabledFor(choice, system)) return nullptr;
    return row;
}

using CodeRow = char[CODE_POSITIONS][CODE_TEXT];

void setCode(CodeRow& codes, int position, char kind, const char* signal) {
    codes[position][0] = kind;
    codes[position][1] = signal[0];
    codes[position][2] = signal[1];
    codes[position][3] = 0;
}

// Pseudorange, phase, Doppler and strength codes of one signal from position p.
void setCodes(CodeRow& codes, int p, const char* signal) {
    setCode(codes, p + CODE_RANGE, 'C', signal);
    setCode(codes, p + CODE_PHASE, 'L', signal);
    setCode(codes, p + CODE_DOPPLER, 'D', signal);
    setCode(codes, p + CODE_STRENGTH, 'S', signal);
}

// The codes one tracked satellite lists from one row: the code set once, and the set with
// its extra phase code once when the satellite is one of the row's extra coders.
void addRowCodes(CodeRow& codes, const SignalRow& row, int prn) {
    if (!prnMatches(row.coders, prn)) return;
    const bool extra = prnMatches(row.extraCoders, prn);
    if (!hasCode(codes[row.place]) && !extra) {
        setCodes(codes, row.place, row.band);
    } else if (extra && !hasCode(codes[row.extraPlace])) {
        setCodes(codes, row.place, row.band);
        setCode(codes, row.extraPlace, 'L', row.band);
    }
}

// The list number a tracked signal of the slot offers to its group's list.
int listNumberOf(const ObsSlot& slot, int system) { return system == SYS_GLONASS ? slot.glonassSlot : slot.satNumber; }

// Puts a satellite into a list once; a full list takes nothing more.
void insertSatellite(PhaseShiftTable& table, int system, int g, int number) {
    if (number == 0) return;
    int* list = table.satellites[system][g];
    for (int p = 0; p < LIST_SCAN[system]; ++p) {
        if (list[p] == number) return;
        if (list[p] == 0) {
            list[p] = number;
            return;
        }
    }
}

bool hasFreePlace(const PhaseShiftTable& table, int system, int g) {
    for (int p = 0; p < LIST_SCAN[system]; ++p)
        if (table.satellites[system][g][p] == 0) return true;
    return false;
}

// Pass 1: the codes of a tracked signal, its satellite in the group's list, its phase shift.
void addToInventory(ObsState& obs, const RunChoice& choice, const SignalRow& first, const ObsSlot& slot) {
    const int system = first.system, g = first.group;
    CodeInventory& inv = obs.inventory;
    CodeRow& codes = system == SYS_GLONASS_CDMA ? inv.cdmaCodes : inv.codes[system];
    const int prn = slot.satNumber;
    for (int k = 0; k < GROUP_ROWS.count[system][g]; ++k) {
        const SignalRow* row = &SIGNALS[GROUP_ROWS.row[system][g][k]];
        if (row->needsListPlace && !hasFreePlace(obs.phaseShift, system, g)) continue;
        addRowCodes(codes, *row, prn);
    }
    if (prnMatches(first.listed, prn)) insertSatellite(obs.phaseShift, system, g, listNumberOf(slot, system));

    if (gateOpen(first.phase, choice.format)) obs.phaseShift.shift[system][g] = first.shift;   // phaseShiftOf
}

// The identities a slot's inventory is noted by: its number byte for the codes, its list
// number for the list and shift; false when one lies outside 0-255 (nothing is noted then).
bool inventoryKeys(const ObsSlot& slot, int system, int& code, int& list) {
    code = slot.satNumber & 0xFF;
    list = listNumberOf(slot, system);
    return slot.satNumber >= -128 && slot.satNumber <= 255 && list >= 0 && list < IDENTITY_BITS;
}

// Pass 1: whether this satellite's tracked signal of the group already added everything it
// adds (its codes to these codes, its number to the list, the group's shift).
bool alreadyInventoried(const ObsState& obs, int system, int g, const ObsSlot& slot) {
    int code = 0, list = 0;
    return inventoryKeys(slot, system, code, list) && hasIdentity(obs.inventory.coded[system][g], code) &&
           hasIdentity(obs.phaseShift.offered[system][g], list);
}
void noteInventoried(ObsState& obs, int system, int g, const ObsSlot& slot) {
    int code = 0, list = 0;
    if (!inventoryKeys(slot, system, code, list)) return;
    addIdentity(obs.inventory.coded[system][g], code);
    addIdentity(obs.phaseShift.offered[system][g], list);
}

// Adjacent exchanges of non-zero neighbours until the list ascends.
void sortList(int* list, int places) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (int p = 0; p + 1 < places; ++p) {
            if (list[p] != 0 && list[p + 1] != 0 && list[p] > list[p + 1]) {
                const int t = list[p];
                list[p] = list[p + 1];
                list[p + 1] = t;
                exchanged = true;
            }
        }
    }
}

// The tracked bit of each of the first n channels' flags, one byte each; the channels flagged.
// (A plain loop into bytes, compared by one memcmp: it vectorises.)
int trackedBytes(const FlagBuffer& flags, int n, uint8_t* tracked) {
    const int flagged = flags.count < 0 ? 0 : flags.count < n ? flags.count : n;
    for (int i = 0; i < flagged; ++i) tracked[i] = uint8_t((flags.values[i] & TRACKED_BIT) != 0);
    return flagged;
}

}  // namespace

void findEpochChannels(EpochChannels& channels, const SatelliteListBuffer& sx, ObsSlotTables& slots,
                       const RunChoice& choice) {
    const int n = sx.count < 0 ? 0 : sx.count > MAX_CHANNELS ? MAX_CHANNELS : sx.count;
    int running[SLOT_SYSTEMS] = {};
    bool enabled[SLOT_SYSTEMS];
    SlotTable tables[SLOT_SYSTEMS];
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        enabled[s] = systemEnabledFor(choice, s);
        tables[s] = slotTable(slots, s);
    }
    for (int i = 0; i < n; ++i) {
        const int system = systemIndexOfCode(sx.system[i]);
        const int index = system < 0 ? 0 : running[system]++;
        const int number = system == SYS_GLONASS ? int(int8_t(sx.number[i])) : int(sx.number[i]);
        channels.system[i] = int8_t(system);
        channels.index[i] = uint8_t(index);
        channels.number[i] = int16_t(number);
        channels.slot[i] = system >= 0 && enabled[system] ? claimSlot(tables[system], index, number) : nullptr;
    }
    channels.count = n;
}

void inventoryGroup(ObsState& obs, const RawObsBuffers& buffers, const EpochChannels& channels,
                    const RunChoice& choice, int g) {
    if (g < 0 || g >= RECEIVER_GROUPS) return;
    const SignalRow* rows[SLOT_SYSTEMS];
    for (int s = 0; s < SLOT_SYSTEMS; ++s) rows[s] = inventoryRow(choice, s, g);
    const FlagBuffer& flags = buffers.*RECEIVER_GROUP[g].flags;
    const int flagged = flags.count < channels.count ? flags.count : channels.count;
    for (int i = 0; i < channels.count; ++i) {
        const int system = channels.system[i];
        ObsSlot* slot = channels.slot[i];
        if (!slot || !rows[system]) continue;   // not claimed: ignored system, or the slot holds another satellite
        const bool tracked = i < flagged && (flags.values[i] & TRACKED_BIT) != 0;
        slot->tracked[g] = tracked;
        if (!obs.inventoryMode || !tracked || alreadyInventoried(obs, system, g, *slot)) continue;
        addToInventory(obs, choice, *rows[system], *slot);
        noteInventoried(obs, system, g, *slot);
    }
}

void completeCodeSet(CodeInventory& inventory, const SignalRow& row) {
    CodeRow& codes = row.system == SYS_GLONASS_CDMA ? inventory.cdmaCodes : inventory.codes[row.system];
    if (!hasCode(codes[row.place])) return;
    setCode(codes, row.place + CODE_PHASE, 'L', row.band);
    setCode(codes, row.place + CODE_DOPPLER, 'D', row.band);
    setCode(codes, row.place + CODE_STRENGTH, 'S', row.band);
}

void inventoryEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice) {
    EpochChannels channels;
    findEpochChannels(channels, buffers.buf_SX, obs.slots, choice);
    for (int g = 0; g < RECEIVER_GROUPS; ++g) inventoryGroup(obs, buffers, channels, choice, g);
}

void startInventoryEpoch(RepeatedInventory& repeated, const ObsSlotTables& slots) {
    repeated.slotsFreeAtStart = true;
    for (int used : slots.used) repeated.slotsFreeAtStart = repeated.slotsFreeAtStart && used == 0;
    repeated.satelliteLists = 0;
}

void inventoryNewEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice,
                       RepeatedInventory& repeated) {
    const bool comparable = repeated.slotsFreeAtStart && repeated.satelliteLists <= 1;
    InventoryInputs& last = repeated.last;
    const SatelliteListBuffer& sx = buffers.buf_SX;
    const int n = sx.count < 0 ? 0 : sx.count > MAX_CHANNELS ? MAX_CHANNELS : sx.count;
    const int nn = buffers.buf_NN.count;
    const int slotNumbers = nn < 0 ? 0 : nn > MAX_NN_VALUES ? MAX_NN_VALUES : nn;
    bool same = comparable && last.channels == n && last.slotNumbers == slotNumbers &&
                std::memcmp(last.system, sx.system, size_t(n)) == 0 &&
                std::memcmp(last.number, sx.number, size_t(n)) == 0 &&
                std::memcmp(last.slotNumber, buffers.buf_NN.values, size_t(slotNumbers)) == 0;
    uint8_t tracked[MAX_CHANNELS];
    for (int g = 0; g < RECEIVER_GROUPS && same; ++g) {
        const int flagged = trackedBytes(buffers.*RECEIVER_GROUP[g].flags, n, tracked);
        same = last.flagged[g] == flagged && std::memcmp(last.tracked[g], tracked, size_t(flagged)) == 0;
    }
    if (same) return;
    inventoryEpoch(obs, buffers, choice);
    if (!comparable) {
        last.channels = -1;   // its claims depend on more than these inputs: no epoch matches it
        return;
    }
    last.channels = n;
    std::memcpy(last.system, sx.system, size_t(n));
    std::memcpy(last.number, sx.number, size_t(n));
    last.slotNumbers = slotNumbers;
    std::memcpy(last.slotNumber, buffers.buf_NN.values, size_t(slotNumbers));
    for (int g = 0; g < RECEIVER_GROUPS; ++g) last.flagged[g] = trackedBytes(buffers.*RECEIVER_GROUP[g].flags, n, last.tracked[g]);
}

void assembleEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice) {
    EpochChannels channels;
    findEpochChannels(channels, buffers.buf_SX, obs.slots, choice);
    if (obs.inventoryMode)
        for (int g = 0; g < RECEIVER_GROUPS; ++g) inventoryGroup(obs, buffers, channels, choice, g);
    if (!obs.slots.valuesWritten) orderClaimedSlots(obs, channels);
    convertEpochChannels(obs, buffers, channels, choice);
    countObsTypes(obs.inventory);
}

void sortSatelliteLists(PhaseShiftTable& table) {
    constexpr int SORTED[] = {SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_QZSS, SYS_BEIDOU, SYS_NAVIC};
    for (int system : SORTED)
        for (int g = 0; g < RECEIVER_GROUPS; ++g) sortList(table.satellites[system][g], LIST_SCAN[system]);
}

int countListedSatellites(const PhaseShiftTable& table, const RunChoice& choice) {
    int total = 0;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        if (!systemEnabledFor(choice, system)) continue;
        for (int p = 0; p < LIST_CAPACITY[system]; ++p) {
            const int number = table.satellites[system][0][p];
            if (number != 0 && !(system == SYS_GLONASS && number == 255)) ++total;   // 255: slot unknown
        }
    }
    return total;
}
