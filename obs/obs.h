// Observation assembly: the per-satellite slots of the current epoch, the inventory of
// observation codes and satellites (pass 1), the conversion of raw receiver values into
// pseudorange, carrier phase, Doppler and signal strength (pass 2), the GLONASS CDMA merge,
// the slot ordering and the satellite counts.
#pragma once

#include <cstdint>

#include "log/log.h"
#include "obs/signals.h"

// ---- Systems ------------------------------------------------------------------------------------

// The receiver's "SX" system codes.
constexpr uint8_t RX_GPS = 1, RX_GLONASS = 2, RX_SBAS = 3, RX_GALILEO = 4, RX_QZSS = 5,
                  RX_BEIDOU = 6, RX_NAVIC = 7, RX_GLONASS_CDMA = 9;

// System index of each "SX" system code; -1 for codes that assembly ignores. A table, not a
// switch: every step of an epoch looks up each of its channels, and the look-up inlines.
struct SystemIndexTable {
    int8_t index[256];
};
constexpr SystemIndexTable makeSystemIndexTable() {
    SystemIndexTable t{};
    for (int8_t& i : t.index) i = -1;
    t.index[RX_GPS] = SYS_GPS;
    t.index[RX_GLONASS] = SYS_GLONASS;
    t.index[RX_SBAS] = SYS_SBAS;
    t.index[RX_GALILEO] = SYS_GALILEO;
    t.index[RX_QZSS] = SYS_QZSS;
    t.index[RX_BEIDOU] = SYS_BEIDOU;
    t.index[RX_NAVIC] = SYS_NAVIC;
    t.index[RX_GLONASS_CDMA] = SYS_GLONASS_CDMA;
    return t;
}
inline constexpr SystemIndexTable SYSTEM_INDEX = makeSystemIndexTable();
inline int systemIndexOfCode(uint8_t code) { return SYSTEM_INDEX.index[code]; }


// ---- Raw units ----------------------------------------------------------------------------------

constexpr double SPEED_OF_LIGHT = 299792458.0;   // m/s
constexpr double PR_UNIT_FINE = 1e-11;           // s: "rc"/"rx" of GPS, GLONASS, SBAS, CDMA; relative ranges
constexpr double PR_UNIT_COARSE = 2e-11;         // s: "rc"/"rx" of Galileo, QZSS, BeiDou, NavIC
constexpr double REL_PR_OFFSET = 2e-7;           // s, added to every relative pseudorange
constexpr double PHASE_UNIT = 0x1p-40;           // s, all carrier-phase messages
constexpr double DOPPLER_UNIT = 0.0001;          // Hz, all Doppler messages
constexpr uint32_t TRACKED_BIT = 0x40;           // bit 6 of a signal's tracking flags: tracked
constexpr double SNR_UNIT = 0.25;                // dB-Hz, all signal-strength messages

// ---- Observation slots ----------------------------------------------------------------------------

constexpr int SIGNAL_GROUPS = 12;       // phase-shift groups per system

constexpr int GPS_SLOTS = 32, GLONASS_SLOTS = 32, GALILEO_SLOTS = 37, QZSS_SLOTS = 37,
              BEIDOU_SLOTS = 61, NAVIC_SLOTS = 37, SBAS_SLOTS = 37, GLONASS_CDMA_SLOTS = 37;
constexpr int MAX_SLOTS = 61;
constexpr int SLOT_TABLE_SIZE[SLOT_SYSTEMS] = {GPS_SLOTS, GLONASS_SLOTS, GALILEO_SLOTS, QZSS_SLOTS,
                                               BEIDOU_SLOTS, NAVIC_SLOTS, SBAS_SLOTS, GLONASS_CDMA_SLOTS};
// Slots the ordering sorts and the epoch count visits, per system index.
constexpr int ORDER_EXTENT[SLOT_SYSTEMS] = {32, 32, 37, 30, 61, 30, 30, 30};

// One satellite's observations of the current epoch. 0 = absent for every value.
// Ordered by alignment and kept narrow (352 bytes, not 440): an epoch clears and fills every
// used slot, so its cache lines are most of the assembly's memory traffic. The strength is a
// float and the indicator a byte because both hold their values exactly (raw * 0.25 dB-Hz,
// 1-9), and widen to the same double and int when the epoch records read them.
struct ObsSlot {
    double pseudorange[MAX_SIGNALS] = {};  // m
    double doppler[MAX_SIGNALS] = {};      // Hz
    double carrierPhase[MAX_SIGNALS] = {}; // cycles
    double baseTime = 0;                   // s, main-signal pseudorange of this epoch ("rx")
    float snr[MAX_SIGNALS] = {};           // dB-Hz
    int32_t satNumber = 0;                 // PRN; GLONASS: frequency channel k; CDMA: slot number
    int32_t baseDoppler = 0;               // 0.0001 Hz, reference Doppler of this epoch ("DX")
    int32_t glonassSlot = 0;               // GLONASS orbital slot; 255 = not known, 0 = no "NN" value
    int8_t ssi[MAX_SIGNALS] = {};          // RINEX signal-strength indicator 1-9, 0 = unknown
    bool tracked[MAX_SIGNALS] = {};        // tracking-flag bit 6 of the signal in this epoch
};

// The slots of every system; `used` bounds the slots written since the last clear, so the
// per-epoch clearing, ordering and counting touch only those.
struct ObsSlotTables {
    ObsSlot gps[GPS_SLOTS];
    ObsSlot glonass[GLONASS_SLOTS];
    ObsSlot galileo[GALILEO_SLOTS];
    ObsSlot qzss[QZSS_SLOTS];
    ObsSlot beidou[BEIDOU_SLOTS];
    ObsSlot navic[NAVIC_SLOTS];
    ObsSlot sbas[SBAS_SLOTS];
    ObsSlot glonassCdma[GLONASS_CDMA_SLOTS];
    int used[SLOT_SYSTEMS] = {};           // per system index: one past the highest slot written
    // A conversion or the CDMA merge wrote values since the last clear. Without them (pass 1,
    // and pass 2 before an epoch's values) a slot holds only its satellite number, tracking
    // flags and GLONASS slot number: the clear frees only those, and pass 2 orders the slots by
    // moving only those.
    bool valuesWritten = false;
};

// One system's slot table seen through its size and its used mark.
struct SlotTable {
    ObsSlot* slots;
    int size;
    int* used;
};
inline SlotTable slotTable(ObsSlotTables& tables, int system) {
    ObsSlot* const starts[SLOT_SYSTEMS] = {tables.gps,   tables.glonass, tables.galileo, tables.qzss,
                                           tables.beidou, tables.navic,  tables.sbas,    tables.glonassCdma};
    return {starts[system], SLOT_TABLE_SIZE[system], &tables.used[system]};
}
inline const ObsSlot* slotArray(const ObsSlotTables& tables, int system) {
    const ObsSlot* const starts[SLOT_SYSTEMS] = {tables.gps,   tables.glonass, tables.galileo, tables.qzss,
                                                 tables.beidou, tables.navic,  tables.sbas,    tables.glonassCdma};
    return starts[system];
}

// ---- Code inventory and phase-shift data ------------------------------------------------------------

// One bit per satellite identity 0-255 (GLONASS frequency channels k as their byte).
struct IdentityBits {
    uint64_t word[4] = {};
};
constexpr int IDENTITY_BITS = 256;
inline bool hasIdentity(const IdentityBits& bits, int id) {
    return (bits.word[unsigned(id) >> 6] >> (unsigned(id) & 63u) & 1u) != 0;
}
inline void addIdentity(IdentityBits& bits, int id) { bits.word[unsigned(id) >> 6] |= uint64_t(1) << (unsigned(id) & 63u); }

// RINEX observation codes per system at fixed positions ("" = absent).
struct CodeInventory {
    char codes[INVENTORY_SYSTEMS][CODE_POSITIONS][CODE_TEXT] = {};
    int typeCount[INVENTORY_SYSTEMS] = {};        // observation types of the system
    char cdmaCodes[CODE_POSITIONS][CODE_TEXT] = {};  // GLONASS CDMA, copied into GLONASS by the merge
    // Pass 1: satellites (by number byte) whose tracked signal of a system and group has added
    // its codes to these; codes are only ever added, so another epoch of it adds nothing.
    IdentityBits coded[SLOT_SYSTEMS][RECEIVER_GROUPS];
};

inline bool hasCode(const char (&code)[CODE_TEXT]) { return code[0] != 0; }

constexpr int MAX_LIST_PLACES = 61;
// Places of each system row's satellite lists, and the places insertion scans.
constexpr int LIST_CAPACITY[SLOT_SYSTEMS] = {32, 32, 37, 37, 61, 32, 32, 32};
constexpr int LIST_SCAN[SLOT_SYSTEMS] = {32, 32, 32, 32, 61, 32, 32, 32};

// Phase-shift value and satellites per system row and signal group ("SYS / PHASE SHIFT").
struct PhaseShiftTable {
    float shift[SLOT_SYSTEMS][SIGNAL_GROUPS] = {};   // cycles
    // PRNs (GLONASS: slot numbers, CDMA: slot numbers) packed from the front, 0 = free place.
    int satellites[SLOT_SYSTEMS][SIGNAL_GROUPS][MAX_LIST_PLACES] = {};
    // Pass 1: list numbers (GLONASS: slot numbers) a tracked signal of the group has offered
    // to its list and shift; lists only grow and the shift is fixed, so an offer is made once.
    IdentityBits offered[SLOT_SYSTEMS][RECEIVER_GROUPS];
};

// ---- Observation assembly state -----------------------------------------------------------------------

// Channels a conversion step skipped because their slot held another satellite, by step: the
// GLONASS "DC" Doppler and the QZSS "1d", "2d", "3d", "5d", "ld" Dopplers.
enum SkippedStep { SKIP_GLONASS_DC, SKIP_QZSS_1D, SKIP_QZSS_2D, SKIP_QZSS_3D, SKIP_QZSS_5D, SKIP_QZSS_LD, SKIPPED_STEPS };
// The warning text of each step.
constexpr const char* SKIPPED_STEP_TEXT[SKIPPED_STEPS] = {
    "----->>> Error glo dc", "----->>> Error qzss 1d", "----->>> Error qzss 2d",
    "----->>> Error qzss 3d", "----->>> Error qzss 5d", "----->>>  qzss dLError"};

// ---- Loss of lock (lock.cpp) ------------------------------------------------------------------------------
// RINEX LLI bit 0 of the carrier phases: a signal lost lock when it had no phase in the previous
// log epoch, or when log epochs are missing before this one (an outage). A loss in an epoch that
// is not written waits for the next written phase of the signal; the first written epoch of a
// file carries none.
// One carrier phase of an epoch's slots as the loss-of-lock rules see it: system, satellite
// identity (PRN or GLONASS slot) and slot signal.
struct LockPhase {
    uint8_t system = 0;
    uint8_t id = 0;
    uint8_t signal = 0;
};
// Phases one epoch can hold: every slot the ordering covers, every signal.
constexpr int MAX_EPOCH_PHASES = (32 + 32 + 37 + 30 + 61 + 30 + 30) * MAX_SIGNALS;
constexpr int LOCK_IDS = 256;       // satellite identities (PRN or GLONASS slot) are below this
struct LockState {
    uint32_t lastPhaseEpoch[INVENTORY_SYSTEMS][LOCK_IDS][MAX_SIGNALS] = {};   // log epoch number, 0 = none
    bool lossPending[INVENTORY_SYSTEMS][LOCK_IDS][MAX_SIGNALS] = {};          // flagged at the next written phase
    uint32_t epochNumber = 0;       // log epochs seen in pass 2, from 1
    uint32_t previousTime = 0;      // ms of day of the previous log epoch
    bool fileStarted = false;       // the current file has a written epoch
    int pendingLosses = 0;          // lossPending entries set: none in a steady file
    // The previous log epoch's phases. While epochs repeat them, their lastPhaseEpoch entries
    // are left at the list's first epoch and stand for steadyLast, written back when it changes.
    LockPhase steady[MAX_EPOCH_PHASES];
    int steadyCount = 0;
    uint32_t steadyLast = 0;        // the latest log epoch with exactly these phases
};

// ---- Conversion plan (conversion.cpp) -----------------------------------------------------------------------

// What the epoch steps do with one system's channels, fixed for the run: per signal group the
// group's first row where the inventory tracks it and where each observable is converted at
// this version (nullptr: passed over), and what the values of the group take from its row.
struct SystemPlan {
    bool enabled = false;           // the main-signal steps "rc", "rx", "DX", "DC"
    const SignalRow* tracking[RECEIVER_GROUPS] = {};
    const SignalRow* range[RECEIVER_GROUPS] = {};      // group 0: the main-signal steps
    const SignalRow* doppler[RECEIVER_GROUPS] = {};
    const SignalRow* phase[RECEIVER_GROUPS] = {};
    const SignalRow* strength[RECEIVER_GROUPS] = {};
    uint64_t reads = 0;               // the channel buffers these steps read (conversionBufferBit)
    // Per group the carriers of the relative Doppler and of the phase as hz + hzPerChannel * k
    // (k the satellite's GLONASS frequency channel, 0 Hz per channel for a fixed carrier: the
    // same value as carrierHz), the phase's shift and its extra, with the satellites (by
    // number) that take the extra.
    double dopplerHz[RECEIVER_GROUPS] = {}, dopplerHzPerChannel[RECEIVER_GROUPS] = {};
    double dopplerRefHz[RECEIVER_GROUPS] = {}, dopplerRefHzPerChannel[RECEIVER_GROUPS] = {};
    double phaseHz[RECEIVER_GROUPS] = {}, phaseHzPerChannel[RECEIVER_GROUPS] = {};
    double phaseShift[RECEIVER_GROUPS] = {}, extraShift[RECEIVER_GROUPS] = {};
    IdentityBits extraSatellites[RECEIVER_GROUPS];
    bool fdma = false;                // some carrier has a step per channel (GLONASS FDMA)
    bool extraShifts = false;         // some phase takes an extra shift for some satellites
};
// The channel buffers of the conversion steps as bits of one word: per signal group its
// tracking flags, relative range, Doppler, phase and strength, then "rc", "rx", "DX", "DC".
enum ConversionBuffer : int { CB_FLAGS, CB_RANGE, CB_DOPPLER, CB_PHASE, CB_STRENGTH, CB_PER_GROUP };
constexpr int CB_RC = RECEIVER_GROUPS * CB_PER_GROUP, CB_RX = CB_RC + 1, CB_DX = CB_RC + 2, CB_DC = CB_RC + 3;
constexpr int conversionBufferBit(int g, ConversionBuffer b) { return g * CB_PER_GROUP + b; }
static_assert(CB_DC < 64, "the buffers of the conversion fit one word");
// The order of one slot table's keys (satellite, GLONASS slot number) of the last epoch whose
// order changed: source[j] = the slot that goes to place j.
struct SlotOrderMemo {
    int extent = -1;                // -1: none yet
    int keys[MAX_SLOTS] = {};
    int source[MAX_SLOTS] = {};
    bool moved = false;             // some slot leaves its place
};

constexpr int STRENGTH_VALUES = 256;    // raw signal strengths, 0.25 dB-Hz steps
struct ConversionPlan {
    uint32_t key = 0;               // the enabled systems and version gates it was made for; 0 = none
    SystemPlan system[SLOT_SYSTEMS];
    float snr[STRENGTH_VALUES] = {};    // dB-Hz of each raw strength (exact: quarter steps)
    int8_t ssi[STRENGTH_VALUES] = {};   // RINEX signal-strength indicator of each raw strength
};

// ---- Channels of an epoch ------------------------------------------------------------------------------

// The channels of the epoch's "SX", as every inventory and conversion step walks them: each
// channel's system index (-1: ignored), its place among its system's channels, its satellite
// number (GLONASS: frequency channel k) and its slot. Fixed for the epoch, found once: a
// channel of an enabled system claims the slot at its place for every step of the epoch.
struct EpochChannels {
    int count = 0;
    int8_t system[MAX_CHANNELS];
    uint8_t index[MAX_CHANNELS];
    int16_t number[MAX_CHANNELS];
    ObsSlot* slot[MAX_CHANNELS];        // nullptr: ignored or disabled system, slot held by
                                        // another satellite, or more channels than the table holds
};

// Pass 2: the slot claims of the last epoch whose channels were found, for the next epochs with
// the same "SX" and "NN": a receiver keeps its channels and their satellites for many epochs,
// and the claims, the GLONASS slot numbers on the slots, their order and each channel's slot
// follow from those two messages alone while the tables start the epoch free.
struct EpochClaimMemo {
    const ObsSlotTables* madeFor = nullptr;   // the tables it was taken from; nullptr: none
    uint32_t planKey = 0;           // the enabled systems it was taken for
    int sxCount = 0;
    uint8_t sxSystem[MAX_CHANNELS] = {};
    uint8_t sxNumber[MAX_CHANNELS] = {};
    int nnCount = 0;                // "NN" values read: min(count, MAX_NN_VALUES)
    uint8_t nn[MAX_NN_VALUES] = {};
    int used[SLOT_SYSTEMS] = {};
    int32_t satNumber[SLOT_SYSTEMS][MAX_SLOTS] = {};
    int32_t glonassSlot[SLOT_SYSTEMS][MAX_SLOTS] = {};
    EpochChannels channels;
};

struct ObsState {
    ObsSlotTables slots;
    ConversionPlan plan;            // pass 2: the conversion steps of the run's choice
    SlotOrderMemo slotOrder[INVENTORY_SYSTEMS];   // pass 2: the claim order last seen per system
    EpochClaimMemo claims;          // pass 2: the claims of the last epoch's channels
    LockState lock;                 // pass 2: loss-of-lock indicators
    CodeInventory inventory;
    PhaseShiftTable phaseShift;
    bool inventoryMode = true;      // pass 1: the inventory steps add codes and satellites
    int satelliteTotal = 0;         // "# OF SATELLITES": pass-1 total raised by larger epochs
    int replacedClockOffsets = 0;   // epoch clock offsets written as 0 (no number) or left out (beyond F15.12)
    int replacedHeaderValues = 0;   // header position/antenna values written as 0, an interval left out
    int blankedObservations = 0;    // observation values beyond their F14.3 field, written blank
    int epochSatelliteCount = 0;    // satellites of the current epoch with a tracked signal
    int skippedChannels[SKIPPED_STEPS] = {};   // pass 2: channels skipped, by step
};

// ---- Slots (slots.cpp) --------------------------------------------------------------------------------

// The slot of the channel that is the index-th of its system in this step: claimed when free,
// the channel's own when it holds the same number, none when it holds another satellite or the
// index is beyond the table.
inline ObsSlot* claimSlot(SlotTable table, int index, int number) {
    if (index < 0 || index >= table.size) return nullptr;   // more channels than the table holds
    ObsSlot& slot = table.slots[index];
    if (slot.satNumber == 0) {
        slot.satNumber = number;
        if (*table.used <= index) *table.used = index + 1;
        return &slot;
    }
    return slot.satNumber == number ? &slot : nullptr;
}
// Signal t of a slot takes every value, indicator and tracking flag of signal f of another.
inline void copySignal(ObsSlot& to, int t, const ObsSlot& from, int f) {
    to.pseudorange[t] = from.pseudorange[f];
    to.carrierPhase[t] = from.carrierPhase[f];
    to.doppler[t] = from.doppler[f];
    to.snr[t] = from.snr[f];
    to.ssi[t] = from.ssi[f];
    to.tracked[t] = from.tracked[f];
}
// Frees every slot written since the last clear (after each epoch of both passes).
void clearEpochSlots(ObsSlotTables& tables);
// "NN": GLONASS slot numbers into the receiver's slot table and onto the GLONASS observation
// slots.
void applyGlonassNumbers(ReceiverState& state, const RawObsBuffers& buffers, ObsSlotTables& slots);
// The slot-table part of it alone: each new (frequency channel, slot number) pair of "NN".
void noteGlonassSlots(GlonassSlotTable& table, const RawObsBuffers& buffers);
// Recomputes typeCount of the seven systems (extra phase places not counted).
void countObsTypes(CodeInventory& inventory);

// The epoch's channels of "SX" and their claims.
void findEpochChannels(EpochChannels& channels, const SatelliteListBuffer& sx, ObsSlotTables& slots,
                       const RunChoice& choice);
// Pass 2, one closed epoch before its values: the GLONASS slot numbers (applyGlonassNumbers),
// the channels' claims (findEpochChannels) in slot order (orderClaimedSlots); taken from the
// claim memo when the epoch repeats the last one's "SX" and "NN". Returns the epoch's channels:
// the memo's, or those found into `found`.
const EpochChannels& claimEpochSlots(ObsState& obs, ReceiverState& receiver, const RawObsBuffers& buffers,
                                     const RunChoice& choice, EpochChannels& found);
// Pass 2, one closed epoch: its claims (claimEpochSlots) and the conversions; in inventory mode
// applyGlonassNumbers and assembleEpoch. (The type counts are made once per file, with its codes.)
void assemblePass2Epoch(ObsState& obs, ReceiverState& receiver, const RawObsBuffers& buffers, const RunChoice& choice);

// ---- Inventory and epoch assembly (inventory.cpp) -------------------------------------------------------

// One inventory step of signal group g (0-5): marks tracked signals in the channels' slots and,
// in inventory mode, adds the group's codes and the satellite to the group's list.
void inventoryGroup(ObsState& obs, const RawObsBuffers& buffers, const EpochChannels& channels,
                    const RunChoice& choice, int g);
// A listed pseudorange code of a row gets the phase, Doppler and strength codes of its set.
void completeCodeSet(CodeInventory& inventory, const SignalRow& row);
// Pass 1, one closed epoch: the six inventory steps.
void inventoryEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice);
// Pass 1 reads the same satellites with the same signals tracked epoch after epoch, and the
// inventory steps of an epoch that reads as one already inventoried add nothing: such an epoch
// is recognised by what those steps read of the channel messages (the satellites of "SX", the
// GLONASS slot numbers of "NN", the tracked bit of each channel per signal group) and skipped.
struct InventoryInputs {
    int channels = -1;                  // -1: none noted yet
    uint8_t system[MAX_CHANNELS], number[MAX_CHANNELS];
    int slotNumbers = 0;
    uint8_t slotNumber[MAX_NN_VALUES];
    int flagged[RECEIVER_GROUPS];
    uint8_t tracked[RECEIVER_GROUPS][MAX_CHANNELS];
};
struct RepeatedInventory {
    InventoryInputs last;            // of the latest epoch inventoried from free slots
    bool slotsFreeAtStart = false;   // the epoch being read began ("~~") with every slot free
    int satelliteLists = 0;          // its "SX" messages so far
};
// At "~~" and at "SX" of pass 1.
void startInventoryEpoch(RepeatedInventory& repeated, const ObsSlotTables& slots);
inline void noteSatelliteList(RepeatedInventory& repeated) { ++repeated.satelliteLists; }
// Pass 1, one closed epoch (its GLONASS numbers applied): the six inventory steps, skipped when
// the epoch began with free slots, read one "SX" and reads as the latest such epoch. (With a
// slot left claimed from before the epoch, or a second "SX" whose claims stay, the claims of
// the steps depend on more than these inputs.) Not for a step whose inventory is swapped out.
void inventoryNewEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice,
                       RepeatedInventory& repeated);
// Pass 2, one closed epoch: the channels' slots, the tracking flags (in inventory mode the
// inventory steps), the conversions, the type counts.
void assembleEpoch(ObsState& obs, const RawObsBuffers& buffers, const RunChoice& choice);
// After pass 1: every list of groups 0-5 of GPS, GLONASS, Galileo, QZSS, BeiDou, NavIC ascending.
void sortSatelliteLists(PhaseShiftTable& table);
// After pass 1: the satellites of the enabled systems' group-0 lists.
int countListedSatellites(const PhaseShiftTable& table, const RunChoice& choice);

// ---- Measurement conversion (conversion.cpp) --------------------------------------------------------------

// The epoch's values into the channels' slots, channel by channel in the receiver's step
// order: the tracking flags, "rc", "rx", "1r" .. "lr", "DX", "DC", "0d" .. "ld", "cp" .. "lp",
// "CE" .. "lE". A message covers the channels up to its own count.
void convertEpochChannels(ObsState& obs, const RawObsBuffers& buffers, const EpochChannels& channels,
                          const RunChoice& choice);
// The plan of the choice (made again when the enabled systems or the version gates differ).
const ConversionPlan& conversionPlan(ObsState& obs, const RunChoice& choice);

// Phase shift (cycles) that the carrier-phase conversion adds for a system row and group, and
// whether that conversion handles the pair at all at this RINEX version.
bool phaseShiftOf(int system, int g, const RinexFormat& format, float& shift);

// ---- GLONASS CDMA merge, ordering, epoch count (merge.cpp) -------------------------------------------------

// Moves GLONASS CDMA codes, lists and values into the GLONASS data (idempotent): the codes and
// lists (and the type counts after them) once per file, the values of each epoch's slots.
void mergeGlonassCdma(ObsState& obs);
void mergeGlonassCdmaCodes(ObsState& obs);
void mergeGlonassCdmaValues(ObsState& obs);
// Before the epoch's values (the used slots hold only their claims, GLONASS slot numbers and
// tracking flags): the slot tables of GPS .. SBAS in the order orderSlotsAndCount gives them,
// each channel following its slot, so that the values are written in place and the ordering
// moves no slot. GLONASS CDMA keeps the claim order the merge reads.
void orderClaimedSlots(ObsState& obs, EpochChannels& channels);
// Sorts every slot table by satellite (GLONASS: slot number), counts the epoch's satellites and
// raises satelliteTotal.
void orderSlotsAndCount(ObsState& obs, const RunChoice& choice);

// The carrier phases of the epoch's slots in table order (a satellite's later duplicate slots
// too) into phases (MAX_EPOCH_PHASES); returns their number.
int collectLockPhases(const ObsState& obs, LockPhase* phases);
// A log epoch of pass 2 at its writing point, before its record: the loss of each of its carrier
// phases, after an outage when the step from the previous log epoch exceeds 1.5 times intervalMs
// (0: no outage test).
void noteLockEpoch(LockState& lock, uint32_t epochTime, uint32_t intervalMs, const LockPhase* phases, int count);
// After a written epoch: its phases carried their indicators, the file has started.
void clearWrittenLosses(LockState& lock, const LockPhase* phases, int count);
// A new observation file: its first written epoch carries no indicator, and no loss of the
// previous file waits for it.
void startLockFile(LockState& lock);
// A written epoch can carry a loss-of-lock indicator only while one is pending.
inline bool lossesPending(const LockState& lock) { return lock.fileStarted && lock.pendingLosses > 0; }
// The LLI bit 0 of a written phase of signal s of satellite id of a system.
inline bool lossOfLock(const LockState& lock, int system, int id, int s) {
    return lock.fileStarted && unsigned(id) < unsigned(LOCK_IDS) && lock.lossPending[system][id][s];
}
