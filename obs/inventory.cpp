// Inventory steps: slot claiming and tracking per signal group, the observation codes and the
// satellite lists seen in pass 1, and the epoch assembly sequence of pass 2.
#include <cstring>

#include "obs/obs.h"

namespace {

// Band and attribute of the four codes (C, L, D, S) each inventory step writes, per system
// index; nullptr where the step does not handle the system.
constexpr const char* GROUP_SIGNAL[SLOT_SYSTEMS][RECEIVER_GROUPS] = {
    {"1C", "1W", "2W", "2X", "5X", "1X"},             // GPS
    {"1C", "1P", "2P", "2C", "3X", nullptr},          // GLONASS
    {"1X", "8X", "7X", "6X", "5X", nullptr},          // Galileo
    {"1C", "1W", "6Z", "2X", "5X", "1X"},             // QZSS
    {"2I", "8X", "7I", "6I", "5X", "1X"},             // BeiDou (PRN rules below)
    {"9A", nullptr, nullptr, nullptr, "5A", "1X"},    // NavIC ("1X" with RINEX 4.01 only)
    {"1C", nullptr, nullptr, nullptr, "5I", nullptr}, // SBAS (PRN 123 and 136 below)
    {"4X", nullptr, nullptr, "6X", "3X", nullptr},    // GLONASS CDMA (into cdmaCodes)
};

constexpr uint32_t TRACKED_BIT = 0x40;

bool inventoryHandles(const RunChoice& choice, int system, int g) {
    if (!GROUP_SIGNAL[system][g] || !systemEnabledFor(choice, system)) return false;
    if (system == SYS_NAVIC && g == 5) return choice.format.rinex401Codes;
    return true;
}

const FlagBuffer& flagBuffer(const RawObsBuffers& b, int g) {
    switch (g) {
        case 0: return b.buf_FC;
        case 1: return b.buf_F1;
        case 2: return b.buf_F2;
        case 3: return b.buf_F3;
        case 4: return b.buf_F5;
        default: return b.buf_Fl;
    }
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

void addBeidouCodes(CodeRow& codes, int g, int prn) {
    switch (g) {
        case 0:
            if (!hasCode(codes[codePlace(0)]) && !beidouPhaseShifted(prn)) setCodes(codes, codePlace(0), "2I");
            break;
        case 2:   // B2I: one code set per satellite family, written each time
            switch (beidouFamily(prn)) {
                case BEIDOU_PRN_9_10: setCodes(codes, BEIDOU_7I_PLACE, "7I"); break;
                case BEIDOU_GEO: setCodes(codes, BEIDOU_7D_PLACE, "7D"); break;
                case BEIDOU_MEO: setCodes(codes, BEIDOU_7Z_PLACE, "7Z"); break;
                case BEIDOU_NONE: break;
            }
            break;
        case 3:
            if (!hasCode(codes[codePlace(3)]) && !beidouPhaseShifted(prn)) {
                setCodes(codes, codePlace(3), "6I");
            } else if (!hasCode(codes[codePlace(3, CODE_EXTRA_PHASE)]) && beidouPhaseShifted(prn)) {
                setCodes(codes, codePlace(3), "6I");
                setCode(codes, codePlace(3, CODE_EXTRA_PHASE), 'L', "6I");
            }
            break;
        case 4:
            if (!hasCode(codes[codePlace(4)])) setCode(codes, codePlace(4), 'C', "5X");
            setCode(codes, codePlace(4, CODE_PHASE), 'L', "5X");
            setCode(codes, codePlace(4, CODE_DOPPLER), 'D', "5X");
            setCode(codes, codePlace(4, CODE_STRENGTH), 'S', "5X");
            setCode(codes, codePlace(4, CODE_EXTRA_PHASE), 'L', "5X");
            break;
        case 5:
            if (!hasCode(codes[codePlace(5)]) && prn > 116) {
                setCodes(codes, codePlace(5), "1X");
            } else if (!hasCode(codes[codePlace(5, CODE_EXTRA_PHASE)]) && prn <= 116) {
                setCodes(codes, codePlace(5), "1X");
                setCode(codes, codePlace(5, CODE_EXTRA_PHASE), 'L', "1X");
            }
            break;
        default:
            if (!hasCode(codes[codePlace(g)])) setCodes(codes, codePlace(g), GROUP_SIGNAL[SYS_BEIDOU][g]);
            break;
    }
}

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
void addToInventory(ObsState& obs, const RunChoice& choice, int system, int g, const ObsSlot& slot) {
    CodeInventory& inv = obs.inventory;
    CodeRow& codes = system == SYS_GLONASS_CDMA ? inv.cdmaCodes : inv.codes[system];
    const int prn = slot.satNumber;
    if (system == SYS_BEIDOU) addBeidouCodes(codes, g, prn);
    else if (!hasCode(codes[codePlace(g)])) setCodes(codes, codePlace(g), GROUP_SIGNAL[system][g]);

    if (system == SYS_SBAS && g == 4 && (prn == 123 || prn == 136)) {
        // These two satellites' L5 goes to its own code set, not to the list.
        if (hasFreePlace(obs.phaseShift, system, g) && !hasCode(codes[SBAS_L5X_PLACE]))
            setCodes(codes, SBAS_L5X_PLACE, "5X");
    } else if (!(system == SYS_BEIDOU && g == 1 && !beidouPhaseShifted(prn))) {
        insertSatellite(obs.phaseShift, system, g, system == SYS_GLONASS ? slot.glonassSlot : prn);
    }

    float shift = 0;
    if (phaseShiftOf(system, g, choice.format, shift)) obs.phaseShift.shift[system][g] = shift;
}

int channelCount(const SatelliteListBuffer& sx) {
    return sx.count < 0 ? 0 : sx.count > MAX_CHANNELS ? MAX_CHANNELS : sx.count;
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

}  // namespace

void inventoryGroup(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice, int g) {
    if (g < 0 || g >= RECEIVER_GROUPS) return;
    bool handles[SLOT_SYSTEMS];
    for (int s = 0; s < SLOT_SYSTEMS; ++s) handles[s] = inventoryHandles(choice, s, g);
    const SatelliteListBuffer& sx = buffers.buf_SX;
    const FlagBuffer& flags = flagBuffer(buffers, g);
    int running[SLOT_SYSTEMS] = {};
    SlotTable tables[SLOT_SYSTEMS];
    for (int s = 0; s < SLOT_SYSTEMS; ++s) tables[s] = slotTable(obs.slots, s);
    const int n = channelCount(sx);
    for (int i = 0; i < n; ++i) {
        const int system = systemIndexOfCode(sx.system[i]);
        if (system < 0 || !handles[system]) continue;
        const int number = system == SYS_GLONASS ? int(int8_t(sx.number[i])) : int(sx.number[i]);
        ObsSlot* slot = claimSlot(tables[system], running[system]++, number);
        if (!slot) continue;   // the slot holds another satellite
        slot->tracked[g] = i < flags.count && (flags.values[i] & TRACKED_BIT) != 0;
        if (obs.inventoryMode && slot->tracked[g]) addToInventory(obs, choice, system, g, *slot);
    }
}

void inventoryEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g) inventoryGroup(obs, buffers, choice, g);
}

void assembleEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice) {
    inventoryEpoch(obs, buffers, choice);
    // "rx" gives the reference time of the relative ranges and phases, "DX" the reference
    // Doppler; "0d" follows "DC" so that it wins when both are present.
    for (const char* id : {"rc", "rx", "1r", "2r", "3r", "5r", "lr"}) convertPseudorange(obs, buffers, choice, id);
    for (const char* id : {"DX", "DC", "0d", "1d", "2d", "3d", "5d", "ld"}) convertDoppler(obs, buffers, choice, id);
    for (const char* id : {"cp", "1p", "2p", "3p", "5p", "lp"}) convertPhase(obs, buffers, choice, id);
    for (const char* id : {"CE", "1E", "2E", "3E", "5E", "lE"}) convertStrength(obs, buffers, choice, id);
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
