// Measurement conversion: raw receiver integers into pseudorange (m), carrier phase (cycles),
// Doppler (Hz) and carrier-to-noise density (dB-Hz) with its RINEX signal-strength indicator.
#include <cstdint>
#include <utility>

#include "obs/obs.h"

namespace {

// The group's first row when the run converts the system and the observable (a gate of the
// row) at this version.
const SignalRow* convertedRow(const RunChoice& choice, int system, int g, Gate SignalRow::*observable) {
    const SignalRow* row = groupRow(system, g);
    if (!row || !gateOpen(row->*observable, choice.format) || !systemEnabledFor(choice, system)) return nullptr;
    return row;
}

// The choice a plan serves: the enabled systems and the version gates (bit 31: made).
uint32_t planKey(const RunChoice& choice) {
    uint32_t key = 1u << 31;
    for (int s = 0; s < SLOT_SYSTEMS; ++s)
        if (systemEnabledFor(choice, s)) key |= 1u << s;
    if (choice.format.rinex4Codes) key |= 1u << 8;
    if (choice.format.rinex401Codes) key |= 1u << 9;
    return key;
}

constexpr uint64_t bufferBit(int g, ConversionBuffer b) { return uint64_t(1) << conversionBufferBit(g, b); }
constexpr uint64_t bufferBit(int bit) { return uint64_t(1) << bit; }
// The bits of one kind of buffer in every signal group.
constexpr uint64_t everyGroup(ConversionBuffer kind) {
    uint64_t bits = 0;
    for (int g = 0; g < RECEIVER_GROUPS; ++g) bits |= bufferBit(g, kind);
    return bits;
}

// The buffers a system's steps read: the main signal's for an enabled system, and each group's
// whose step is converted.
uint64_t readBuffers(const SystemPlan& p) {
    if (!p.enabled) return 0;
    uint64_t reads = bufferBit(CB_RC) | bufferBit(CB_RX) | bufferBit(CB_DX) | bufferBit(CB_DC);
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        if (p.tracking[g]) reads |= bufferBit(g, CB_FLAGS);
        if (p.range[g]) reads |= bufferBit(g, CB_RANGE);
        if (p.doppler[g]) reads |= bufferBit(g, CB_DOPPLER);
        if (p.phase[g]) reads |= bufferBit(g, CB_PHASE);
        if (p.strength[g]) reads |= bufferBit(g, CB_STRENGTH);
    }
    return reads;
}

// A carrier as its frequency at channel 0 and its step per GLONASS frequency channel:
// gloL1(k) and gloL2(k) are exactly these sums, a fixed carrier is its frequency plus 0 * k.
void carrierSteps(Carrier c, double& hz, double& perChannel) {
    hz = carrierHz(c, 0);
    perChannel = c == CARRIER_GLO1 ? gloL1(1) - gloL1(0) : c == CARRIER_GLO2 ? gloL2(1) - gloL2(0) : 0.0;
}

// What the values of a group's relative Doppler and phase take from their row.
void valueSteps(SystemPlan& p, int g) {
    if (const SignalRow* row = p.doppler[g]) {
        carrierSteps(row->carrier, p.dopplerHz[g], p.dopplerHzPerChannel[g]);
        carrierSteps(row->dopplerRef, p.dopplerRefHz[g], p.dopplerRefHzPerChannel[g]);
    }
    if (const SignalRow* row = p.phase[g]) {
        carrierSteps(row->carrier, p.phaseHz[g], p.phaseHzPerChannel[g]);
        p.phaseShift[g] = double(row->shift);
        p.extraShift[g] = double(row->extraShift);
        for (int id = 0; id < IDENTITY_BITS; ++id)
            if (prnMatches(row->extraSatellites, id)) addIdentity(p.extraSatellites[g], id);
    }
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
            valueSteps(p, g);
        }
        p.reads = readBuffers(p);
        for (int g = 0; g < RECEIVER_GROUPS; ++g) {
            if (p.dopplerHzPerChannel[g] != 0 || p.dopplerRefHzPerChannel[g] != 0 || p.phaseHzPerChannel[g] != 0) p.fdma = true;
            if (p.phase[g] && p.phase[g]->extraSatellites != PRN_NONE) p.extraShifts = true;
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

// The values of the signal groups, the same expressions for every channel.
// A relative pseudorange (m) from its raw value and the channel's "rx" reference time (s).
[[gnu::always_inline]] inline double relativeRange(int16_t raw, double baseTime) {
    return ((raw * PR_UNIT_FINE + REL_PR_OFFSET) + baseTime) * SPEED_OF_LIGHT;
}
// The carriers below are hz + hzPerChannel * k. FDMA = false serves the systems whose plan has no
// step per channel: hz + 0 * k is hz exactly, so the product and sum are left out. EXTRA = false
// serves those whose phases take no extra shift: the look-up of the satellite is left out, the
// sum with its 0 kept.
// A relative Doppler (Hz): the raw value plus the reference Doppler "DX", scaled by the carrier
// ratio of the group (at the satellite's GLONASS frequency channel k for the FDMA carriers).
template <bool FDMA = true>
[[gnu::always_inline]] inline double relativeDoppler(const SystemPlan& p, int g, int16_t raw, const ObsSlot& slot) {
    const int64_t sum = int64_t(raw) + int64_t(slot.baseDoppler);
    double fNum = p.dopplerHz[g], fRef = p.dopplerRefHz[g];
    if constexpr (FDMA) {
        const int k = slot.satNumber;
        fNum = p.dopplerHz[g] + p.dopplerHzPerChannel[g] * k;
        fRef = p.dopplerRefHz[g] + p.dopplerRefHzPerChannel[g] * k;
    }
    return ((double(-sum) * fNum) / fRef) * DOPPLER_UNIT;
}
// A carrier phase (cycles) relative to the "rx" reference time, with the group's shift and the
// extra of the satellites that take it.
template <bool FDMA = true, bool EXTRA = true>
[[gnu::always_inline]] inline double carrierPhase(const SystemPlan& p, int g, int32_t raw, const ObsSlot& slot) {
    const int k = slot.satNumber;
    double extra = 0.0;
    if constexpr (EXTRA) {
        const bool extraSatellite = unsigned(k) < unsigned(IDENTITY_BITS) ? hasIdentity(p.extraSatellites[g], k)
                                                                          : prnMatches(p.phase[g]->extraSatellites, k);
        if (extraSatellite) extra = p.extraShift[g];
    }
    double f = p.phaseHz[g];
    if constexpr (FDMA) f = p.phaseHz[g] + p.phaseHzPerChannel[g] * k;
    return (raw * PHASE_UNIT + slot.baseTime) * f + p.phaseShift[g] + extra;
}
// A strength in 0.25 dB-Hz steps and its indicator of 6 dB-Hz bands (1-9), from the plan's
// tables of the 256 raw strengths.
[[gnu::always_inline]] inline void putStrength(const ConversionPlan& plan, int g, uint8_t raw, ObsSlot& slot) {
    slot.snr[g] = plan.snr[raw];
    slot.ssi[g] = plan.ssi[raw];
}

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
        slot.pseudorange[g] = relativeRange(raw.values[i], slot.baseTime);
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
        slot.doppler[g] = relativeDoppler(p, g, raw.values[i], slot);
    }
}

// "cp" .. "lp": relative to the "rx" range, in cycles of the carrier, with the group's shift
// (also the header's) and the extra shift of some BeiDou satellites.
void convertPhases(ObsState& obs, const RawObsBuffers& b, int i, int system, const SystemPlan& p, ObsSlot& slot) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const Int32Buffer& raw = b.*RECEIVER_GROUP[g].phase;
        if (!p.phase[g] || i >= raw.count) continue;
        obs.phaseShift.shift[system][g] = p.phase[g]->shift;
        if (slot.baseTime != 0) slot.carrierPhase[g] = carrierPhase(p, g, raw.values[i], slot);
    }
}

// "CE" .. "lE".
void convertStrengths(const RawObsBuffers& b, int i, const ConversionPlan& plan, const SystemPlan& p, ObsSlot& slot) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const Uint8Buffer& raw = b.*RECEIVER_GROUP[g].strength;
        if (!p.strength[g] || i >= raw.count) continue;
        putStrength(plan, g, raw.values[i], slot);
    }
}

// The buffers of the epoch's latest messages that hold a value for every channel (full) and
// those that hold values for some channels but not all (partial): the others hold none.
struct EpochCover {
    uint64_t full = 0, partial = 0;
};
EpochCover epochCover(const RawObsBuffers& b, int channels) {
    EpochCover cover;
    auto note = [&](int bit, int32_t count) {
        if (count >= channels) {
            cover.full |= bufferBit(bit);
        } else if (count > 0) {
            cover.partial |= bufferBit(bit);
        }
    };
    for (int g = 0; g < RECEIVER_GROUPS; ++g) {
        const ReceiverGroup& group = RECEIVER_GROUP[g];
        note(conversionBufferBit(g, CB_FLAGS), (b.*group.flags).count);
        if (group.range) note(conversionBufferBit(g, CB_RANGE), (b.*group.range).count);
        note(conversionBufferBit(g, CB_DOPPLER), (b.*group.doppler).count);
        note(conversionBufferBit(g, CB_PHASE), (b.*group.phase).count);
        note(conversionBufferBit(g, CB_STRENGTH), (b.*group.strength).count);
    }
    note(CB_RC, b.buf_rc.count);
    note(CB_RX, b.buf_rx.count);
    note(CB_DX, b.buf_DX.count);
    note(CB_DC, b.buf_DC.count);
    return cover;
}

// One group's steps for a channel whose buffers each hold a value for every channel or none:
// the same conversions as the step-by-step walk above, with the buffer and the plan's choice
// told by the bits of `have` (read and full, the steps without their reference left out) and
// `empty` (read and without values) in place of each message's count and the tests of the
// references. Each step writes its own slot fields, so taking the groups one after
// the other (after the main signal's steps) leaves the slot as the walk in step order does. The
// header's phase shifts of these groups are noted once per epoch (noteCoveredShifts).
template <bool FDMA, bool EXTRA, int G>
[[gnu::always_inline]] inline void convertCoveredGroup(const RawObsBuffers& b, int i, const ConversionPlan& plan,
                                                       const SystemPlan& p, uint64_t have, uint64_t empty,
                                                       ObsSlot& slot) {
    constexpr ReceiverGroup group = RECEIVER_GROUP[G];
    const uint64_t at = have >> conversionBufferBit(G, CB_FLAGS);
    if (at & bufferBit(CB_FLAGS)) {
        slot.tracked[G] = ((b.*group.flags).values[i] & TRACKED_BIT) != 0;
    } else if (empty & bufferBit(G, CB_FLAGS)) {
        slot.tracked[G] = false;
    }
    if constexpr (G > 0) {
        if (at & bufferBit(CB_RANGE))
            slot.pseudorange[G] = relativeRange((b.*group.range).values[i], slot.baseTime);
    }
    if (at & bufferBit(CB_DOPPLER))   // after "DC": "0d" wins
        slot.doppler[G] = relativeDoppler<FDMA>(p, G, (b.*group.doppler).values[i], slot);
    if (at & bufferBit(CB_PHASE))
        slot.carrierPhase[G] = carrierPhase<FDMA, EXTRA>(p, G, (b.*group.phase).values[i], slot);
    if (at & bufferBit(CB_STRENGTH)) putStrength(plan, G, (b.*group.strength).values[i], slot);
}

template <bool FDMA, bool EXTRA, int... G>
void convertCoveredGroups(const RawObsBuffers& b, int i, const ConversionPlan& plan, const SystemPlan& p,
                          uint64_t have, uint64_t empty, ObsSlot& slot, std::integer_sequence<int, G...>) {
    (convertCoveredGroup<FDMA, EXTRA, G>(b, i, plan, p, have, empty, slot), ...);
}

// A channel of an enabled system whose buffers are each full or empty: the main signal's steps,
// then the groups'.
template <bool FDMA, bool EXTRA>
void convertCoveredChannel(const RawObsBuffers& b, int i, int system, const ConversionPlan& plan, const SystemPlan& p,
                           uint64_t full, ObsSlot& slot) {
    const uint64_t have = p.reads & full, empty = p.reads & ~full;
    const RangeScale scale = MAIN_RANGE[system];
    if (have & bufferBit(CB_RC)) slot.pseudorange[0] = (b.buf_rc.values[i] * scale.unit + scale.offset) * SPEED_OF_LIGHT;
    if (have & bufferBit(CB_RX)) {
        const double seconds = b.buf_rx.values[i] * scale.unit + scale.offset;
        slot.baseTime = seconds;
        slot.pseudorange[0] = seconds * SPEED_OF_LIGHT;
    }
    if (have & bufferBit(CB_DX)) slot.baseDoppler = b.buf_DX.values[i];
    if (have & bufferBit(CB_DC)) slot.doppler[0] = -double(b.buf_DC.values[i]) * DOPPLER_UNIT;
    // The relative Dopplers need the reference Doppler "DX", the relative ranges and phases the
    // reference time "rx" (no later step changes it): steps without theirs are taken out of
    // `have` here, once for the channel.
    uint64_t steps = have;
    if ((have & bufferBit(CB_DX)) == 0) steps &= ~everyGroup(CB_DOPPLER);
    if (slot.baseTime == 0) steps &= ~(everyGroup(CB_RANGE) | everyGroup(CB_PHASE));
    convertCoveredGroups<FDMA, EXTRA>(b, i, plan, p, steps, empty, slot, std::make_integer_sequence<int, RECEIVER_GROUPS>());
}

// The header's phase shift of each group whose phases a system's covered channels took: the
// step-by-step walk notes it per channel, the same value each time.
void noteCoveredShifts(ObsState& obs, int system, const SystemPlan& p, uint64_t full) {
    for (int g = 0; g < RECEIVER_GROUPS; ++g)
        if (p.reads & full & bufferBit(g, CB_PHASE)) obs.phaseShift.shift[system][g] = p.phase[g]->shift;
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
    const EpochCover cover = epochCover(buffers, channels.count);
    uint32_t coveredSystems = 0;
    for (int i = 0; i < channels.count; ++i) {
        const int system = channels.system[i];
        if (system < 0 || !plan.system[system].enabled) continue;
        const SystemPlan& p = plan.system[system];
        ObsSlot* slot = channels.slot[i];
        if (!slot) {
            channelWithoutSlot(obs, buffers, i, system, p);
            continue;
        }
        // Most epochs: every message gives every channel a value, or the log has none of it.
        if ((p.reads & cover.partial) == 0) {
            if (p.fdma) {
                convertCoveredChannel<true, true>(buffers, i, system, plan, p, cover.full, *slot);
            } else if (p.extraShifts) {
                convertCoveredChannel<false, true>(buffers, i, system, plan, p, cover.full, *slot);
            } else {
                convertCoveredChannel<false, false>(buffers, i, system, plan, p, cover.full, *slot);
            }
            coveredSystems |= 1u << system;
            continue;
        }
        markTracking(buffers, i, p, *slot);
        convertRanges(buffers, i, system, p, *slot);
        convertDopplers(buffers, i, p, *slot);
        convertPhases(obs, buffers, i, system, p, *slot);
        convertStrengths(buffers, i, plan, p, *slot);
    }
    for (int system = 0; system < SLOT_SYSTEMS; ++system)
        if (coveredSystems >> system & 1u) noteCoveredShifts(obs, system, plan.system[system], cover.full);
}
