// Measurement conversion: raw receiver integers into pseudorange (m), carrier phase (cycles),
// Doppler (Hz) and carrier-to-noise density (dB-Hz) with its RINEX signal-strength indicator.
#include <cstdint>
#include <cstdio>

#include "obs/obs.h"

namespace {

// One conversion step's view of every system: the group's first row when the run converts the
// system and the observable at this version (nullptr: the step passes its channels over), and
// the row's carriers (Hz) unless they are the GLONASS FDMA carriers of each channel's k.
struct StepRows {
    const SignalRow* row[SLOT_SYSTEMS];
    double carrier[SLOT_SYSTEMS];
    double dopplerRef[SLOT_SYSTEMS];
    bool channelCarriers[SLOT_SYSTEMS];
};
bool isChannelCarrier(Carrier c) { return c == CARRIER_GLO1 || c == CARRIER_GLO2; }
StepRows stepRows(const RunChoice& choice, int g, Gate SignalRow::*observable) {
    StepRows r{};
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        const SignalRow* row = groupRow(s, g);
        if (!row || !gateOpen(row->*observable, choice.format) || !systemEnabledFor(choice, s)) {
            r.row[s] = nullptr;
            continue;
        }
        r.row[s] = row;
        r.carrier[s] = carrierHz(row->carrier, 0);
        r.dopplerRef[s] = carrierHz(row->dopplerRef, 0);
        r.channelCarriers[s] = isChannelCarrier(row->carrier) || isChannelCarrier(row->dopplerRef);
    }
    return r;
}
// The main-signal steps ("rc", "rx", "DX", "DC"): every enabled system (each has a group-0 row).
StepRows mainSignalRows(const RunChoice& choice) {
    StepRows r{};
    for (int s = 0; s < SLOT_SYSTEMS; ++s) r.row[s] = systemEnabledFor(choice, s) ? groupRow(s, 0) : nullptr;
    return r;
}

// Unit (s) and time offset (s) of the main pseudorange "rc"/"rx".
struct RangeScale { double unit, offset; };
constexpr RangeScale MAIN_RANGE[SLOT_SYSTEMS] = {
    {PR_UNIT_FINE, 0.075}, {PR_UNIT_FINE, 0.075}, {PR_UNIT_COARSE, 0.085}, {PR_UNIT_COARSE, 0.125},
    {PR_UNIT_COARSE, 0.105}, {PR_UNIT_COARSE, 0.105}, {PR_UNIT_FINE, 0.125}, {PR_UNIT_FINE, 0.075},
};

// Signal group of a message's signal letter.
int groupOf(char letter) {
    if (letter == 'C' || letter == '0') return 0;   // "CE" strength, "0d" Doppler of group "c"
    for (int g = 0; g < RECEIVER_GROUPS; ++g)
        if (RECEIVER_GROUP[g].letter == letter) return g;
    return -1;
}

// Walks the channels of one message: n = its own count, bounded by "SX"; each channel of a
// system the step converts is visited with its claimed slot (nullptr when its slot holds
// another satellite or lies beyond the table).
template <typename Visit>
void forEachChannel(ObsState& obs, const EpochChannels& channels, int count, const StepRows& rows, Visit visit) {
    const int n = count < channels.count ? count : channels.count;
    obs.slots.valuesWritten = true;
    for (int i = 0; i < n; ++i) {
        const int system = channels.system[i];
        if (system < 0 || !rows.row[system]) continue;
        visit(i, system, channels.slot[i]);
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

}  // namespace


bool phaseShiftOf(int system, int g, const RinexFormat& format, float& shift) {
    const SignalRow* row = groupRow(system, g);
    if (!row || !gateOpen(row->phase, format)) return false;
    shift = row->shift;
    return true;
}

void convertPseudorange(ObsState& obs, const RawObsBuffers& b, const EpochChannels& channels, const RunChoice& choice,
                        const char* id) {
    if (id[1] == 'c' || id[1] == 'x') {   // "rc", "rx": main signal
        const bool reference = id[1] == 'x';
        const Int32Buffer& raw = reference ? b.buf_rx : b.buf_rc;
        forEachChannel(obs, channels, raw.count, mainSignalRows(choice), [&](int i, int system, ObsSlot* slot) {
            if (!slot) return;
            const double seconds = raw.values[i] * MAIN_RANGE[system].unit + MAIN_RANGE[system].offset;
            if (reference) slot->baseTime = seconds;
            slot->pseudorange[0] = seconds * SPEED_OF_LIGHT;
        });
        return;
    }
    const int g = groupOf(id[0]);
    if (g < 1 || id[1] != 'r') return;
    const Int16Buffer& raw = b.*RECEIVER_GROUP[g].range;
    forEachChannel(obs, channels, raw.count, stepRows(choice, g, &SignalRow::range), [&](int i, int, ObsSlot* slot) {
        if (!slot || slot->baseTime == 0) return;   // no "rx" reference range for this channel
        slot->pseudorange[g] = ((raw.values[i] * PR_UNIT_FINE + REL_PR_OFFSET) + slot->baseTime) * SPEED_OF_LIGHT;
    });
}

void convertDoppler(ObsState& obs, const RawObsBuffers& b, const EpochChannels& channels, const RunChoice& choice,
                    const char* id) {
    if (id[0] == 'D') {   // "DX" reference, "DC" main signal (opposite sign)
        const bool reference = id[1] == 'X';
        if (!reference && id[1] != 'C') return;
        const Int32Buffer& raw = reference ? b.buf_DX : b.buf_DC;
        forEachChannel(obs, channels, raw.count, mainSignalRows(choice), [&](int i, int system, ObsSlot* slot) {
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
    const Int16Buffer& raw = b.*RECEIVER_GROUP[g].doppler;
    const StepRows rows = stepRows(choice, g, &SignalRow::doppler);
    forEachChannel(obs, channels, raw.count, rows, [&](int i, int system, ObsSlot* slot) {
        if (!slot) {
            reportSkipped(obs, id, system);
            return;
        }
        if (i >= b.buf_DX.count) return;   // no reference Doppler for this channel
        const int64_t sum = int64_t(raw.values[i]) + int64_t(slot->baseDoppler);
        double fNum = rows.carrier[system], fRef = rows.dopplerRef[system];
        if (rows.channelCarriers[system]) {
            const SignalRow& row = *rows.row[system];
            fNum = carrierHz(row.carrier, slot->satNumber);
            fRef = carrierHz(row.dopplerRef, slot->satNumber);
        }
        slot->doppler[g] = ((double(-sum) * fNum) / fRef) * DOPPLER_UNIT;
    });
}

void convertPhase(ObsState& obs, const RawObsBuffers& b, const EpochChannels& channels, const RunChoice& choice,
                  const char* id) {
    const int g = groupOf(id[0]);
    if (g < 0 || id[1] != 'p') return;
    const Int32Buffer& raw = b.*RECEIVER_GROUP[g].phase;
    const StepRows rows = stepRows(choice, g, &SignalRow::phase);
    forEachChannel(obs, channels, raw.count, rows, [&](int i, int system, ObsSlot* slot) {
        const SignalRow& row = *rows.row[system];
        obs.phaseShift.shift[system][g] = row.shift;
        if (!slot || slot->baseTime == 0) return;   // the phase is relative to the "rx" range
        const double extra = prnMatches(row.extraSatellites, slot->satNumber) ? double(row.extraShift) : 0.0;
        const double f = rows.channelCarriers[system] ? carrierHz(row.carrier, slot->satNumber) : rows.carrier[system];
        slot->carrierPhase[g] = (raw.values[i] * PHASE_UNIT + slot->baseTime) * f + double(row.shift) + extra;
    });
}

void convertStrength(ObsState& obs, const RawObsBuffers& b, const EpochChannels& channels, const RunChoice& choice,
                     const char* id) {
    const int g = groupOf(id[0]);
    if (g < 0 || id[1] != 'E') return;
    const Uint8Buffer& raw = b.*RECEIVER_GROUP[g].strength;
    forEachChannel(obs, channels, raw.count, stepRows(choice, g, &SignalRow::strength), [&](int i, int, ObsSlot* slot) {
        if (!slot) return;
        const double snr = raw.values[i] * SNR_UNIT;
        int ssi = int(snr / 6);
        ssi = ssi < 1 ? 1 : ssi > 9 ? 9 : ssi;
        slot->snr[g] = snr;
        slot->ssi[g] = ssi;
    });
}
