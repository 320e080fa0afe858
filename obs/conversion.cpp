// Measurement conversion: raw receiver integers into pseudorange (m), carrier phase (cycles),
// Doppler (Hz) and carrier-to-noise density (dB-Hz) with its RINEX signal-strength indicator.
#include <cstdint>

#include "obs/obs.h"

namespace {

// The group's first row when the run converts the system and the observable (a gate of the
// row) at this version.
const SignalRow* convertedRow(const RunChoice& choice, int system, int g, Gate SignalRow::*observable) {
    const SignalRow* row = groupRow(system, g);
    if (!row || !gateOpen(row->*observable, choice.format) || !systemEnabledFor(choice, system)) return nullptr;
    return row;
}

bool isChannelCarrier(Carrier c) { return c == CARRIER_GLO1 || c == CARRIER_GLO2; }

// The choice a plan serves: the enabled systems and the version gates (bit 31: made).
uint32_t planKey(const RunChoice& choice) {
    uint32_t key = 1u << 31;
    for (int s = 0; s < SLOT_SYSTEMS; ++s)
        if (systemEnabledFor(choice, s)) key |= 1u << s;
    if (choice.format.rinex4Codes) key |= 1u << 8;
    if (choice.format.rinex401Codes) key |= 1u << 9;
    return key;
}

void makePlan(ConversionPlan& plan, const RunChoice& choice) {
    for (int s = 0; s < SLOT_SYSTEMS; ++s) {
        SystemPlan& p = plan.system[s];
        p = SystemPlan{};
        p.enabled = systemEnabledFor(choice, s);
        for (int g = 0; g < RECEIVER_GROUPS; ++g) {
            const SignalRow* row = groupRow(s, g);
            if (row && p.enabled && gateOpen(row->code, choice.format)) p.tracking[g] = row;
            p.range[g] = g > 0 ? convertedRow(choice, s, g, &SignalRow::range) : nullptr;
            p.doppler[g] = convertedRow(choice, s, g, &SignalRow::doppler);
            p.phase[g] = convertedRow(choice, s, g, &SignalRow::phase);
            p.strength[g] = convertedRow(choice, s, g, &SignalRow::strength);
            if (!row) continue;
            p.carrier[g] = carrierHz(row->carrier, 0);
            p.dopplerRef[g] = carrierHz(row->dopplerRef, 0);
            p.channelCarriers[g] = isChannelCarrier(row->carrier) || isChannelCarrier(row->dopplerRef);
        }
    }
    for (int raw = 0; raw < STRENGTH_VALUES; ++raw) {
        const double snr = raw * SNR_UNIT;
        plan.snr[raw] = float(snr);   // exact: quarter steps of 0-255
        const int ssi = int(snr / 6);
        plan.ssi[raw] = int8_t(ssi < 1 ? 1 : ssi > 9 ? 9 : ssi);
    }
    plan.key = planKey(choice);
}

// Unit (s) and time offset (s) of the main pseudorange "rc"/"rx".
struct RangeScale { double unit, offset; };
constexpr RangeScale MAIN_RANGE[SLOT_SYSTEMS] = {
    {PR_UNIT_FINE, 0.075}, {PR_UNIT_FINE, 0.075}, {PR_UNIT_COARSE, 0.085}, {PR_UNIT_COARSE, 0.125},
    {PR_UNIT_COARSE, 0.105}, {PR_UNIT_COARSE, 0.105}, {PR_UNIT_FINE, 0.125}, {PR_UNIT_FINE, 0.075},
};

// The warning step of a channel skipped by a Doppler message because its slot held another
// satellite: the GLONASS "DC" and the QZSS relative Dopplers except "0d"; -1 = not counted.
int skippedStep(int system, int g, bool mainDoppler) {
    if (mainDoppler) return system == SYS_GLONASS ? SKIP_GLONASS_DC : -1;
    if (system != SYS_QZSS) return -1;
    constexpr int STEP[RECEIVER_GROUPS] = {-1, SKIP_QZSS_1D, SKIP_QZSS_2D, SKIP_QZSS_3D, SKIP_QZSS_5D, SKIP_QZSS_LD};
    return STEP[g];
}

// A channel without its slot (held by another satellite, or beyond the table): the Doppler
// messages count it for the run's warnings, the phase messages still set the header's shift.
void channelWithoutSlot(ObsState& obs, const RawObsBuffers& b, int i, int system, const SystemPlan& p) {
    auto skipped = [&](int step) {
        if (step >= 0) ++obs.skippedChannels[step];
    };
    if (p.enabled && i < b.buf_DC.count) skipped(skippedStep(system, 0, true));
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        if (p.doppler[g] && i < (b.*RECEIVER_GROUP[g].doppler).count) skipped(skippedStep(system, g, false));
        if (p.phase[g] && i < (b.*RECEIVER_GROUP[g].phase).count) obs.phaseShift.shift[system][g] = p.phase[g]->shift;
    }
}

// Tracking-flag bit 6 of each signal group the inventory tracks for the system.
void markTracking(const RawObsBuffers& b, int i, const SystemPlan& p, ObsSlot& slot) {
    constexpr uint32_t TRACKED_BIT = 0x40;
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        if (!p.tracking[g]) continue;
        const FlagBuffer& flags = b.*RECEIVER_GROUP[g].flags;
        slot.tracked[g] = i < flags.count && (flags.values[i] & TRACKED_BIT) != 0;
    }
}

// "rc" and "rx" (the main signal; "rx" also gives the reference time of the relative ranges
// and phases), then the relative ranges "1r" .. "lr".
void convertRanges(const RawObsBuffers& b, int i, int system, const SystemPlan& p, ObsSlot& slot) {
    const RangeScale scale = MAIN_RANGE[system];
    if (i < b.buf_rc.count) slot.pseudorange[0] = (b.buf_rc.values[i] * scale.unit + scale.offset) * SPEED_OF_LIGHT;
    if (i < b.buf_rx.count) {
        const double seconds = b.buf_rx.values[i] * scale.unit + scale.offset;
        slot.baseTime = seconds;
        slot.pseudorange[0] = seconds * SPEED_OF_LIGHT;
    }
    if (slot.baseTime == 0) return;   // no "rx" reference range for this channel
    for (int g = 1; g < RECEIVER_GROUPS; ++g) {
        const Int16Buffer& raw = b.*RECEIVER_GROUP[g].range;
        if (!p.range[g] || i >= raw.count) continue;
        slot.pseudorange[g] = ((raw.values[i] * PR_UNIT_FINE + REL_PR_OFFSET) + slot.baseTime) * SPEED_OF_LIGHT;
    }
}

// "DX" (the reference Doppler), "DC" (the main signal, opposite sign), then the relative
// Dopplers "0d" .. "ld" scaled by the carrier ratio; "0d" follows "DC" so that it wins.
void convertDopplers(const RawObsBuffers& b, int i, const SystemPlan& p, ObsSlot& slot) {
    if (i < b.buf_DX.count) slot.baseDoppler = b.buf_DX.values[i];
    if (i < b.buf_DC.count) slot.doppler[0] = -double(b.buf_DC.values[i]) * DOPPLER_UNIT;
    if (i >= b.buf_DX.count) return;   // no reference Doppler for this channel
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const Int16Buffer& raw = b.*RECEIVER_GROUP[g].doppler;
        if (!p.doppler[g] || i >= raw.count) continue;
        const int64_t sum = int64_t(raw.values[i]) + int64_t(slot.baseDoppler);
        double fNum = p.carrier[g], fRef = p.dopplerRef[g];
        if (p.channelCarriers[g]) {
            fNum = carrierHz(p.doppler[g]->carrier, slot.satNumber);
            fRef = carrierHz(p.doppler[g]->dopplerRef, slot.satNumber);
        }
        slot.doppler[g] = ((double(-sum) * fNum) / fRef) * DOPPLER_UNIT;
    }
}

// "cp" .. "lp": relative to the "rx" range, in cycles of the carrier, with the group's shift
// (also the header's) and the extra shift of some BeiDou satellites.
void convertPhases(ObsState& obs, const RawObsBuffers& b, int i, int system, const SystemPlan& p, ObsSlot& slot) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const Int32Buffer& raw = b.*RECEIVER_GROUP[g].phase;
        if (!p.phase[g] || i >= raw.count) continue;
        const SignalRow& row = *p.phase[g];
        obs.phaseShift.shift[system][g] = row.shift;
        if (slot.baseTime == 0) continue;
        const double extra = prnMatches(row.extraSatellites, slot.satNumber) ? double(row.extraShift) : 0.0;
        const double f = p.channelCarriers[g] ? carrierHz(row.carrier, slot.satNumber) : p.carrier[g];
        slot.carrierPhase[g] = (raw.values[i] * PHASE_UNIT + slot.baseTime) * f + double(row.shift) + extra;
    }
}

// "CE" .. "lE": 0.25 dB-Hz steps, and the indicator of 6 dB-Hz bands (1-9), both from the
// plan's tables of the 256 raw strengths.
void convertStrengths(const RawObsBuffers& b, int i, const ConversionPlan& plan, const SystemPlan& p, ObsSlot& slot) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const Uint8Buffer& raw = b.*RECEIVER_GROUP[g].strength;
        if (!p.strength[g] || i >= raw.count) continue;
        const uint8_t value = raw.values[i];
        slot.snr[g] = plan.snr[value];
        slot.ssi[g] = plan.ssi[value];
    }
}

}  // namespace


bool phaseShiftOf(int system, int g, const RinexFormat& format, float& shift) {
    const SignalRow* row = groupRow(system, g);
    if (!row || !gateOpen(row->phase, format)) return false;
    shift = row->shift;
    return true;
}

const ConversionPlan& conversionPlan(ObsState& obs, const RunChoice& choice) {
    if (obs.plan.key != planKey(choice)) makePlan(obs.plan, choice);
    return obs.plan;
}

void convertEpochChannels(ObsState& obs, const RawObsBuffers& buffers, const EpochChannels& channels,
                          const RunChoice& choice) {
    const ConversionPlan& plan = conversionPlan(obs, choice);
    obs.slots.valuesWritten = true;
    for (int i = 0; i < channels.count; ++i) {
        const int system = channels.system[i];
        if (system < 0 || !plan.system[system].enabled) continue;
        const SystemPlan& p = plan.system[system];
        ObsSlot* slot = channels.slot[i];
        if (!slot) {
            channelWithoutSlot(obs, buffers, i, system, p);
            continue;
        }
        markTracking(buffers, i, p, *slot);
        convertRanges(buffers, i, system, p, *slot);
        convertDopplers(buffers, i, p, *slot);
        convertPhases(obs, buffers, i, system, p, *slot);
        convertStrengths(buffers, i, plan, p, *slot);
    }
}
