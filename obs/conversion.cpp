// Measurement conversion: raw receiver integers into pseudorange (m), carrier phase (cycles),
// Doppler (Hz) and carrier-to-noise density (dB-Hz) with its RINEX signal-strength indicator.
#include <cstdint>
#include <cstdio>

#include "obs/obs.h"

namespace {

enum Freq : uint8_t { F_NONE, F_L1, F_L2, F_L5, F_E5B, F_E5, F_E6, F_B1I, F_B3I, F_S, F_G1A, F_G2A, F_G3, F_GLO1, F_GLO2 };
enum Ver : uint8_t { V_ANY, V_4, V_401 };   // always; RINEX 4.00 and later; 4.01 only

double frequencyHz(Freq f, int k) {
    switch (f) {
        case F_L1: return FREQ_L1;
        case F_L2: return FREQ_L2;
        case F_L5: return FREQ_L5;
        case F_E5B: return FREQ_E5B;
        case F_E5: return FREQ_E5;
        case F_E6: return FREQ_E6;
        case F_B1I: return FREQ_B1I;
        case F_B3I: return FREQ_B3I;
        case F_S: return FREQ_S;
        case F_G1A: return FREQ_G1A;
        case F_G2A: return FREQ_G2A;
        case F_G3: return FREQ_G3;
        case F_GLO1: return gloL1(k);
        case F_GLO2: return gloL2(k);
        default: return 0;
    }
}

bool versionHolds(Ver v, const RinexFormat& format) {
    return v == V_ANY || (v == V_4 && format.rinex4Codes) || (v == V_401 && format.rinex401Codes);
}

// Systems in index order: GPS, GLONASS, Galileo, QZSS, BeiDou, NavIC, SBAS, GLONASS CDMA.
struct Handled { bool yes; Ver ver; };
constexpr Handled Y{true, V_ANY}, N{false, V_ANY}, Y4{true, V_4}, Y401{true, V_401};

// Relative pseudoranges "1r" .. "lr" (groups 1-5) and strengths "CE" .. "lE" (groups 0-5).
constexpr Handled RELATIVE_RANGE[RECEIVER_GROUPS][SLOT_SYSTEMS] = {
    {N, N, N, N, N, N, N, N},
    {Y, Y, Y, Y, Y, N, N, N},
    {Y, Y, Y, Y, Y, N, N, N},
    {Y, Y, Y, Y, Y, N, N, Y},
    {Y, Y, Y, Y, Y, Y, Y, Y},
    {Y, N, N, Y, Y, Y401, N, N},
};
constexpr Handled STRENGTH[RECEIVER_GROUPS][SLOT_SYSTEMS] = {
    {Y, Y, Y, Y, Y, Y, Y, Y},
    {Y, Y, Y, Y4, Y, N, N, N},
    {Y, Y, Y, Y, Y, N, N, N},
    {Y, Y, Y, Y, Y, N, N, Y},
    {Y, Y, Y, Y, Y, Y, Y, Y},
    {Y, N, N, Y, Y, Y401, N, N},
};

// Relative Dopplers "0d" .. "ld": carrier of the signal over the carrier of the reference.
struct DopplerCell { Freq num, ref; Ver ver = V_ANY; };
constexpr DopplerCell D_NONE{F_NONE, F_NONE, V_ANY};
constexpr DopplerCell RELATIVE_DOPPLER[RECEIVER_GROUPS][SLOT_SYSTEMS] = {
    {{F_L1, F_L1}, {F_GLO1, F_GLO1}, {F_L1, F_L1}, {F_L1, F_L1}, {F_B1I, F_B1I}, {F_S, F_L1}, {F_L1, F_L1}, {F_G1A, F_G1A}},
    {{F_L1, F_L1}, {F_GLO1, F_GLO1}, {F_E5, F_L1}, {F_L1, F_L1, V_4}, {F_E5, F_B1I}, D_NONE, D_NONE, D_NONE},
    {{F_L2, F_L1}, {F_GLO2, F_GLO1}, {F_E5B, F_L1}, {F_E6, F_L1}, {F_E5B, F_B1I}, D_NONE, D_NONE, D_NONE},
    {{F_L2, F_L1}, {F_GLO2, F_GLO1}, {F_E6, F_L1}, {F_L2, F_L1, V_4}, {F_B3I, F_B1I}, D_NONE, D_NONE, {F_G2A, F_G1A}},
    {{F_L5, F_L1}, {F_G3, F_GLO1}, {F_L5, F_L1}, {F_L5, F_L1}, {F_L5, F_B1I}, {F_L5, F_L1}, {F_L5, F_L1}, {F_G3, F_G1A}},
    {{F_L1, F_L1}, D_NONE, D_NONE, {F_L1, F_L1}, {F_L1, F_B1I}, {F_L1, F_L1, V_401}, D_NONE, D_NONE},
};

// Carrier phases "cp" .. "lp": carrier and phase shift (cycles).
struct PhaseCell { Freq f; float shift; Ver ver = V_ANY; };
constexpr PhaseCell P_NONE{F_NONE, 0, V_ANY};
constexpr PhaseCell PHASE[RECEIVER_GROUPS][SLOT_SYSTEMS] = {
    {{F_L1, 0}, {F_GLO1, 0}, {F_L1, 0.5f}, {F_L1, 0}, {F_B1I, 0}, {F_S, 0}, {F_L1, 0}, {F_G1A, 0}},
    {{F_L1, -0.25f}, {F_GLO1, -0.25f}, {F_E5, 0.25f}, {F_L1, 0}, {F_E5, 0.25f}, P_NONE, P_NONE, P_NONE},
    {{F_L2, 0}, {F_GLO2, 0.25f}, {F_E5B, 0.25f}, {F_E6, 0}, {F_E5B, 0}, P_NONE, P_NONE, P_NONE},
    {{F_L2, 0.25f}, {F_GLO2, 0}, {F_E6, 0.5f}, {F_L2, 0.25f, V_4}, {F_B3I, 0}, P_NONE, P_NONE, {F_G2A, 0}},
    {{F_L5, 0.25f}, {F_G3, 0.25f}, {F_L5, 0.25f}, {F_L5, 0.25f}, {F_L5, 0.25f}, {F_L5, 0}, {F_L5, 0.25f}, {F_G3, 0}},
    {{F_L1, -0.25f}, P_NONE, P_NONE, {F_L1, -0.25f}, {F_L1, 0}, {F_L1, 0, V_401}, P_NONE, P_NONE},
};

// Unit (s) and time offset (s) of the main pseudorange "rc"/"rx".
struct RangeScale { double unit, offset; };
constexpr RangeScale MAIN_RANGE[SLOT_SYSTEMS] = {
    {PR_UNIT_FINE, 0.075}, {PR_UNIT_FINE, 0.075}, {PR_UNIT_COARSE, 0.085}, {PR_UNIT_COARSE, 0.125},
    {PR_UNIT_COARSE, 0.105}, {PR_UNIT_COARSE, 0.105}, {PR_UNIT_FINE, 0.125}, {PR_UNIT_FINE, 0.075},
};

// Extra phase (cycles) of BeiDou satellites by PRN: GEO/IGSO against MEO signal definitions.
double beidouExtra(int g, int prn) {
    const bool shifted = beidouPhaseShifted(prn);
    switch (g) {
        case 0: return shifted ? 0.5 : 0.0;
        case 2: return beidouFamily(prn) == BEIDOU_PRN_9_10 ? 0.0 : 0.25;
        case 3: return shifted ? 0.5 : 0.0;
        case 4: return prn >= 6 && prn <= 18 ? 0.5 : 0.0;
        default: return 0.0;
    }
}

// Signal group of a message's signal letter.
int groupOf(char letter) {
    switch (letter) {
        case 'c': case 'C': case '0': return 0;
        case '1': return 1;
        case '2': return 2;
        case '3': return 3;
        case '5': return 4;
        case 'l': return 5;
        default: return -1;
    }
}

// Walks the channels of one message: n = its own count, bounded by "SX"; each handled
// channel gets the slot at its system's running index (claimed, or only matched for the
// reference steps "rx" and "DX"), nullptr when the slot holds another satellite.
template <typename Handles, typename Visit>
void forEachChannel(ObsState& obs, const RawObsBuffers& b, int count, bool claim, Handles handles, Visit visit) {
    const SatelliteListBuffer& sx = b.buf_SX;
    int n = count < sx.count ? count : sx.count;
    if (n > MAX_CHANNELS) n = MAX_CHANNELS;
    int running[SLOT_SYSTEMS] = {};
    bool handled[SLOT_SYSTEMS];
    SlotTable tables[SLOT_SYSTEMS];
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        handled[s] = handles(s);
        tables[s] = slotTable(obs.slots, s);
    }
    for (int i = 0; i < n; ++i) {
        const int system = systemIndexOfCode(sx.system[i]);
        if (system < 0 || !handled[system]) continue;
        const int number = system == SYS_GLONASS ? int(int8_t(sx.number[i])) : int(sx.number[i]);
        const SlotTable& table = tables[system];
        const int index = running[system]++;
        ObsSlot* slot = nullptr;
        if (claim) slot = claimSlot(table, index, number);
        else if (index < table.size && table.slots[index].satNumber == number) slot = &table.slots[index];
        visit(i, system, slot);
    }
}

// A channel skipped because its slot held another satellite: counted for the run's warnings.
void reportSkipped(ObsState& obs, const char* id, int system) {
    int step = -1;
    if (system == SYS_GLONASS && id[0] == 'D' && id[1] == 'C') step = SKIP_GLONASS_DC;
    if (system == SYS_QZSS && id[1] == 'd') {
        switch (id[0]) {
            case '1': step = SKIP_QZSS_1D; break;
            case '2': step = SKIP_QZSS_2D; break;
            case '3': step = SKIP_QZSS_3D; break;
            case '5': step = SKIP_QZSS_5D; break;
            case 'l': step = SKIP_QZSS_LD; break;
            default: break;
        }
    }
    if (step >= 0) ++obs.skippedChannels[step];
}

const Int16Buffer* relativeRangeBuffer(const RawObsBuffers& b, int g) {
    const Int16Buffer* buffers[] = {nullptr, &b.buf_1r, &b.buf_2r, &b.buf_3r, &b.buf_5r, &b.buf_lr};
    return buffers[g];
}
const Int16Buffer& relativeDopplerBuffer(const RawObsBuffers& b, int g) {
    const Int16Buffer* buffers[] = {&b.buf_0d, &b.buf_1d, &b.buf_2d, &b.buf_3d, &b.buf_5d, &b.buf_ld};
    return *buffers[g];
}
const Int32Buffer& phaseBuffer(const RawObsBuffers& b, int g) {
    const Int32Buffer* buffers[] = {&b.buf_cp, &b.buf_1p, &b.buf_2p, &b.buf_3p, &b.buf_5p, &b.buf_lp};
    return *buffers[g];
}
const Uint8Buffer& strengthBuffer(const RawObsBuffers& b, int g) {
    const Uint8Buffer* buffers[] = {&b.buf_CE, &b.buf_1E, &b.buf_2E, &b.buf_3E, &b.buf_5E, &b.buf_lE};
    return *buffers[g];
}

}  // namespace

bool phaseShiftOf(int system, int g, const RinexFormat& format, float& shift) {
    if (system < 0 || system >= SLOT_SYSTEMS || g < 0 || g >= RECEIVER_GROUPS) return false;
    const PhaseCell& cell = PHASE[g][system];
    if (cell.f == F_NONE || !versionHolds(cell.ver, format)) return false;
    shift = cell.shift;
    return true;
}

void convertPseudorange(ObsState& obs, const RawObsBuffers& b, const RunChoice& choice, const char* id) {
    auto enabled = [&](int system) { return systemEnabledFor(choice, system); };
    if (id[1] == 'c' || id[1] == 'x') {   // "rc", "rx": main signal
        const bool reference = id[1] == 'x';
        const Int32Buffer& raw = reference ? b.buf_rx : b.buf_rc;
        forEachChannel(obs, b, raw.count, !reference, enabled, [&](int i, int system, ObsSlot* slot) {
            if (!slot) return;
            const double seconds = raw.values[i] * MAIN_RANGE[system].unit + MAIN_RANGE[system].offset;
            if (reference) slot->baseTime = seconds;
            slot->pseudorange[0] = seconds * SPEED_OF_LIGHT;
        });
        return;
    }
    const int g = groupOf(id[0]);
    if (g < 1 || id[1] != 'r') return;
    const Int16Buffer& raw = *relativeRangeBuffer(b, g);
    auto handles = [&](int system) {
        const Handled h = RELATIVE_RANGE[g][system];
        return h.yes && versionHolds(h.ver, choice.format) && enabled(system);
    };
    forEachChannel(obs, b, raw.count, true, handles, [&](int i, int, ObsSlot* slot) {
        if (!slot || slot->baseTime == 0) return;   // no "rx" reference range for this channel
        slot->pseudorange[g] = ((raw.values[i] * PR_UNIT_FINE + REL_PR_OFFSET) + slot->baseTime) * SPEED_OF_LIGHT;
    });
}

void convertDoppler(ObsState& obs, const RawObsBuffers& b, const RunChoice& choice, const char* id) {
    auto enabled = [&](int system) { return systemEnabledFor(choice, system); };
    if (id[0] == 'D') {   // "DX" reference, "DC" main signal (opposite sign)
        const bool reference = id[1] == 'X';
        if (!reference && id[1] != 'C') return;
        const Int32Buffer& raw = reference ? b.buf_DX : b.buf_DC;
        forEachChannel(obs, b, raw.count, !reference, enabled, [&](int i, int system, ObsSlot* slot) {
            if (!slot) {
                if (!reference) reportSkipped(obs, id, system);
                return;
            }
            if (reference) slot->baseDoppler = raw.values[i];
            else slot->doppler[0] = -double(raw.values[i]) * DOPPLER_UNIT;
        });
        return;
    }
    const int g = groupOf(id[0]);
    if (g < 0 || id[1] != 'd') return;
    const Int16Buffer& raw = relativeDopplerBuffer(b, g);
    auto handles = [&](int system) {
        const DopplerCell& c = RELATIVE_DOPPLER[g][system];
        return c.num != F_NONE && versionHolds(c.ver, choice.format) && enabled(system);
    };
    forEachChannel(obs, b, raw.count, true, handles, [&](int i, int system, ObsSlot* slot) {
        if (!slot) {
            reportSkipped(obs, id, system);
            return;
        }
        if (i >= b.buf_DX.count) return;   // no reference Doppler for this channel
        const DopplerCell& c = RELATIVE_DOPPLER[g][system];
        const int64_t sum = int64_t(raw.values[i]) + int64_t(slot->baseDoppler);
        const double fNum = frequencyHz(c.num, slot->satNumber), fRef = frequencyHz(c.ref, slot->satNumber);
        slot->doppler[g] = ((double(-sum) * fNum) / fRef) * DOPPLER_UNIT;
    });
}

void convertPhase(ObsState& obs, const RawObsBuffers& b, const RunChoice& choice, const char* id) {
    const int g = groupOf(id[0]);
    if (g < 0 || id[1] != 'p') return;
    const Int32Buffer& raw = phaseBuffer(b, g);
    auto handles = [&](int system) {
        const PhaseCell& c = PHASE[g][system];
        return c.f != F_NONE && versionHolds(c.ver, choice.format) && systemEnabledFor(choice, system);
    };
    forEachChannel(obs, b, raw.count, true, handles, [&](int i, int system, ObsSlot* slot) {
        const PhaseCell& c = PHASE[g][system];
        obs.phaseShift.shift[system][g] = c.shift;
        if (!slot || slot->baseTime == 0) return;   // the phase is relative to the "rx" range
        const double extra = system == SYS_BEIDOU ? beidouExtra(g, slot->satNumber) : 0.0;
        const double f = frequencyHz(c.f, slot->satNumber);
        slot->carrierPhase[g] = (raw.values[i] * PHASE_UNIT + slot->baseTime) * f + double(c.shift) + extra;
    });
}

void convertStrength(ObsState& obs, const RawObsBuffers& b, const RunChoice& choice, const char* id) {
    const int g = groupOf(id[0]);
    if (g < 0 || id[1] != 'E') return;
    const Uint8Buffer& raw = strengthBuffer(b, g);
    auto handles = [&](int system) {
        const Handled h = STRENGTH[g][system];
        return h.yes && versionHolds(h.ver, choice.format) && systemEnabledFor(choice, system);
    };
    forEachChannel(obs, b, raw.count, true, handles, [&](int i, int, ObsSlot* slot) {
        if (!slot) return;
        const double snr = raw.values[i] * SNR_UNIT;
        int ssi = int(snr / 6);
        ssi = ssi < 1 ? 1 : ssi > 9 ? 9 : ssi;
        slot->snr[g] = snr;
        slot->ssi[g] = ssi;
    });
}
