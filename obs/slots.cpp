// Observation slots: which slot a receiver channel owns, and the clearing between epochs.
#include <cstring>

#include "obs/obs.h"

int systemIndexOfCode(uint8_t code) {
    switch (code) {
        case RX_GPS: return SYS_GPS;
        case RX_GLONASS: return SYS_GLONASS;
        case RX_SBAS: return SYS_SBAS;
        case RX_GALILEO: return SYS_GALILEO;
        case RX_QZSS: return SYS_QZSS;
        case RX_BEIDOU: return SYS_BEIDOU;
        case RX_NAVIC: return SYS_NAVIC;
        case RX_GLONASS_CDMA: return SYS_GLONASS_CDMA;
        default: return -1;
    }
}

bool systemEnabledFor(const RunChoice& choice, int system) {
    if (system >= SYS_GPS && system <= SYS_NAVIC) return choice.systemEnabled[system];
    if (system == SYS_SBAS) return choice.sbasEnabled;
    if (system == SYS_GLONASS_CDMA) return choice.glonassCdmaEnabled;
    return false;
}

namespace {

// Every slot written since the last clear becomes free again.
void clearUsedSlots(ObsSlotTables& tables) {
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        ObsSlot* slots = slotTable(tables, s).slots;
        for (int i = 0; i < tables.used[s]; ++i) clearSlot(slots[i]);
        tables.used[s] = 0;
    }
}

}  // namespace

void clearSlot(ObsSlot& slot) { slot = ObsSlot{}; }

void clearEpochSlots(ObsSlotTables& tables) { clearUsedSlots(tables); }

void clearPass1Slots(ObsSlotTables& tables) { clearUsedSlots(tables); }

void countObsTypes(CodeInventory& inventory) {
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        int n = 0;
        for (int p = 0; p < CODE_POSITIONS; ++p) {
            if (s == SYS_BEIDOU && p < 30 && p % 5 == 4) continue;   // extra phase codes only
            if (hasCode(inventory.codes[s][p])) ++n;
        }
        inventory.typeCount[s] = n;
    }
}
