// The signal table: for every system and receiver signal group, the messages of its
// observables, the RINEX code and its version gate, the carrier, the phase shift, the
// satellites each code set applies to and its place in the 60-place code layout. The
// inventory, the conversion, the CDMA merge and the observation writers all read it.
#pragma once

#include <cstdint>

#include "log/log.h"

// ---- Systems ------------------------------------------------------------------------------------

// Systems of the per-system tables (SystemIndex, log/log.h).
constexpr int INVENTORY_SYSTEMS = 7;    // GPS .. SBAS: systems written to the file
constexpr int SLOT_SYSTEMS = 8;         // with GLONASS CDMA
constexpr char SYSTEM_LETTERS[INVENTORY_SYSTEMS + 1] = "GREJCIS";

// BeiDou satellites by PRN, as the receiver's signals and their RINEX codes divide them.
enum BeidouFamily : uint8_t {
    BEIDOU_NONE,        // PRN outside 1-63
    BEIDOU_GEO,         // PRN 1-5 and 59-63: B2I written as "7D"
    BEIDOU_PRN_9_10,    // PRN 9 and 10: B2I written as "7I"
    BEIDOU_MEO,         // PRN 6-58 other than 9 and 10: B2I written as "7Z"
};
constexpr BeidouFamily beidouFamily(int prn) {
    if ((prn >= 1 && prn <= 5) || (prn >= 59 && prn <= 63)) return BEIDOU_GEO;
    if (prn == 9 || prn == 10) return BEIDOU_PRN_9_10;
    if (prn >= 6 && prn <= 58) return BEIDOU_MEO;
    return BEIDOU_NONE;
}
// PRN 6-58: the satellites whose B1I and B3I phases carry an extra shift.
constexpr bool beidouPhaseShifted(int prn) {
    return beidouFamily(prn) == BEIDOU_MEO || beidouFamily(prn) == BEIDOU_PRN_9_10;
}

// ---- Carrier frequencies (Hz, exact integers) -----------------------------------------------------

constexpr double FREQ_L1 = 1575420000.0;
constexpr double FREQ_L2 = 1227600000.0;
constexpr double FREQ_L5 = 1176450000.0;
constexpr double FREQ_E5B = 1207140000.0;
constexpr double FREQ_E5 = 1191795000.0;
constexpr double FREQ_E6 = 1278750000.0;
constexpr double FREQ_B1I = 1561098000.0;
constexpr double FREQ_B3I = 1268520000.0;
constexpr double FREQ_S = 2492028000.0;
constexpr double FREQ_G1A = 1600995000.0;
constexpr double FREQ_G2A = 1248060000.0;
constexpr double FREQ_G3 = 1202025000.0;
// GLONASS FDMA carriers of frequency channel k (-7 .. +6).
constexpr double gloL1(int k) { return 1602000000.0 + 562500.0 * k; }
constexpr double gloL2(int k) { return 1246000000.0 + 437500.0 * k; }

enum Carrier : uint8_t {
    CARRIER_NONE, CARRIER_L1, CARRIER_L2, CARRIER_L5, CARRIER_E5B, CARRIER_E5, CARRIER_E6, CARRIER_B1I,
    CARRIER_B3I, CARRIER_S, CARRIER_G1A, CARRIER_G2A, CARRIER_G3, CARRIER_GLO1, CARRIER_GLO2
};
// Hz; k = the GLONASS frequency channel of the FDMA carriers.
constexpr double carrierHz(Carrier c, int k) {
    switch (c) {
        case CARRIER_L1: return FREQ_L1;
        case CARRIER_L2: return FREQ_L2;
        case CARRIER_L5: return FREQ_L5;
        case CARRIER_E5B: return FREQ_E5B;
        case CARRIER_E5: return FREQ_E5;
        case CARRIER_E6: return FREQ_E6;
        case CARRIER_B1I: return FREQ_B1I;
        case CARRIER_B3I: return FREQ_B3I;
        case CARRIER_S: return FREQ_S;
        case CARRIER_G1A: return FREQ_G1A;
        case CARRIER_G2A: return FREQ_G2A;
        case CARRIER_G3: return FREQ_G3;
        case CARRIER_GLO1: return gloL1(k);
        case CARRIER_GLO2: return gloL2(k);
        case CARRIER_NONE: return 0;
    }
    return 0;
}

// ---- Code layout ----------------------------------------------------------------------------------

constexpr int CODE_POSITIONS = 60;      // five per signal group: C, L, D, S, extra phase (BeiDou)
constexpr int CODE_TEXT = 4;            // three characters and the terminating zero
constexpr int MAX_SIGNALS = 11;         // signal indices per slot (0-5 converted, 7 merged CDMA L2OC)
constexpr int RECEIVER_GROUPS = 6;      // "c", "1", "2", "3", "5", "l"

// Named places of the layout: signal group g has pseudorange, phase, Doppler and strength at
// 5 g to 5 g + 3 and BeiDou's extra phase code (the inner satellites' shift) at 5 g + 4.
constexpr int CODES_PER_GROUP = 5;
enum CodeKind { CODE_RANGE, CODE_PHASE, CODE_DOPPLER, CODE_STRENGTH, CODE_EXTRA_PHASE };
constexpr int codePlace(int g, int kind = CODE_RANGE) { return CODES_PER_GROUP * g + kind; }
// Code sets with places of their own: the three BeiDou B2I families and the L5 of SBAS PRN
// 123 and 136.
constexpr int BEIDOU_7I_PLACE = codePlace(2);          // PRN 9 and 10
constexpr int BEIDOU_7D_PLACE = codePlace(6);          // GEO
constexpr int BEIDOU_7Z_PLACE = codePlace(6, CODE_EXTRA_PHASE);   // MEO, four places from here
constexpr int SBAS_L5X_PLACE = codePlace(8);
constexpr int NO_PLACE = -1;

// ---- Receiver signal groups -------------------------------------------------------------------------

// The messages of one receiver signal group: the letter that opens their identifiers and the
// buffer of each observable (nullptr: the group has no such message).
struct ReceiverGroup {
    char letter;
    const char* rangeId;                        // relative pseudorange ("1r"); group 0: "rc"/"rx"
    Int16Buffer RawObsBuffers::*range;
    const char* phaseId;
    Int32Buffer RawObsBuffers::*phase;
    const char* dopplerId;                      // relative Doppler; group 0 also "DC"/"DX"
    Int16Buffer RawObsBuffers::*doppler;
    const char* strengthId;
    Uint8Buffer RawObsBuffers::*strength;
    const char* flagsId;
    FlagBuffer RawObsBuffers::*flags;
};
using B = RawObsBuffers;
constexpr ReceiverGroup RECEIVER_GROUP[RECEIVER_GROUPS] = {
    {'c', "rc", nullptr, "cp", &B::buf_cp, "0d", &B::buf_0d, "CE", &B::buf_CE, "FC", &B::buf_FC},
    {'1', "1r", &B::buf_1r, "1p", &B::buf_1p, "1d", &B::buf_1d, "1E", &B::buf_1E, "F1", &B::buf_F1},
    {'2', "2r", &B::buf_2r, "2p", &B::buf_2p, "2d", &B::buf_2d, "2E", &B::buf_2E, "F2", &B::buf_F2},
    {'3', "3r", &B::buf_3r, "3p", &B::buf_3p, "3d", &B::buf_3d, "3E", &B::buf_3E, "F3", &B::buf_F3},
    {'5', "5r", &B::buf_5r, "5p", &B::buf_5p, "5d", &B::buf_5d, "5E", &B::buf_5E, "F5", &B::buf_F5},
    {'l', "lr", &B::buf_lr, "lp", &B::buf_lp, "ld", &B::buf_ld, "lE", &B::buf_lE, "Fl", &B::buf_Fl},
};

// ---- The signal table ---------------------------------------------------------------------------------

// RINEX versions at which an observable is converted or a code is listed.
enum Gate : uint8_t { GATE_NEVER, GATE_ANY, GATE_RINEX4, GATE_RINEX401 };
constexpr bool gateOpen(Gate g, const RinexFormat& format) {
    return g == GATE_ANY || (g == GATE_RINEX4 && format.rinex4Codes) || (g == GATE_RINEX401 && format.rinex401Codes);
}

// Satellites (by stored PRN) a code set, a list or an extra shift applies to.
enum PrnFilter : uint8_t {
    PRN_ALL, PRN_NONE, PRN_6_18, PRN_TO_116, BEIDOU_SHIFTED, BEIDOU_UNSHIFTED, BEIDOU_NOT_9_10,
    BEIDOU_FAMILY_9_10, BEIDOU_FAMILY_GEO, BEIDOU_FAMILY_MEO, SBAS_L5I, SBAS_L5X
};
constexpr bool prnMatches(PrnFilter f, int prn) {
    if (f == PRN_ALL) return true;   // most rows
    switch (f) {
        case PRN_ALL: return true;
        case PRN_NONE: return false;
        case PRN_6_18: return prn >= 6 && prn <= 18;
        case PRN_TO_116: return prn <= 116;
        case BEIDOU_SHIFTED: return beidouPhaseShifted(prn);
        case BEIDOU_UNSHIFTED: return !beidouPhaseShifted(prn);
        case BEIDOU_NOT_9_10: return beidouFamily(prn) != BEIDOU_PRN_9_10;
        case BEIDOU_FAMILY_9_10: return beidouFamily(prn) == BEIDOU_PRN_9_10;
        case BEIDOU_FAMILY_GEO: return beidouFamily(prn) == BEIDOU_GEO;
        case BEIDOU_FAMILY_MEO: return beidouFamily(prn) == BEIDOU_MEO;
        case SBAS_L5I: return prn != 123 && prn != 136;
        case SBAS_L5X: return prn == 123 || prn == 136;
    }
    return false;
}

// Which "SYS / PHASE SHIFT" lines a code set gets: none, always one, or one only when it lists
// satellites (BeiDou, whose lists split by PRN).
enum ShiftLines : uint8_t { SHIFT_LINE_NONE, SHIFT_LINE_ALWAYS, SHIFT_LINE_WHEN_LISTED };

// One code set of one system: the four codes (C, L, D, S) of a RINEX band and attribute at a
// place, fed by one receiver signal group. A group has one row, or several when its satellites
// divide among code sets (BeiDou B2I families, SBAS L5); the first row of a group carries its
// conversion.
struct SignalRow {
    SystemIndex system;
    int8_t group;                   // receiver signal group
    char band[3];                   // RINEX band and attribute of the codes
    int8_t place;                   // code place of the pseudorange code
    int8_t signal;                  // slot signal index of the values
    Carrier carrier;                // of the phase, and the relative Doppler's numerator
    Carrier dopplerRef;             // the relative Doppler's denominator
    float shift;                    // cycles added to the phase ("SYS / PHASE SHIFT")
    Gate code = GATE_ANY;           // versions whose inventory tracks the group and lists the codes
    Gate range = GATE_ANY, phase = GATE_ANY, doppler = GATE_ANY, strength = GATE_ANY;
    PrnFilter coders = PRN_ALL;     // satellites whose tracking lists the codes
    PrnFilter shown = PRN_ALL;      // satellites whose values the epoch lines carry
    PrnFilter listed = PRN_ALL;     // satellites put into the group's phase-shift list
    bool needsListPlace = false;    // codes listed only while the group's list has a free place
    int8_t extraPlace = NO_PLACE;   // extra phase code (BeiDou): the inner satellites' phase
    PrnFilter extraCoders = PRN_NONE;      // satellites listing the extra phase code
    PrnFilter extraSatellites = PRN_NONE;  // satellites whose converted phase gets extraShift
    float extraShift = 0;           // cycles, also the extra of the inner satellites' shift line
    PrnFilter inner = PRN_NONE;     // satellites of the list written under the extra phase code
    ShiftLines shiftLines = SHIFT_LINE_ALWAYS;
    int8_t mergedSignal = -1;       // GLONASS CDMA: the GLONASS signal index it merges into (also
                                    // the signal's group: its codes go to that group's place)
    bool glonassBias = false;       // listed in "GLONASS COD/PHS/BIS"
};

constexpr SignalRow SIGNALS[] = {
    // GPS
    {.system = SYS_GPS, .group = 0, .band = "1C", .place = codePlace(0), .signal = 0, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_GPS, .group = 1, .band = "1W", .place = codePlace(1), .signal = 1, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = -0.25f},
    {.system = SYS_GPS, .group = 2, .band = "2W", .place = codePlace(2), .signal = 2, .carrier = CARRIER_L2, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_GPS, .group = 3, .band = "2X", .place = codePlace(3), .signal = 3, .carrier = CARRIER_L2, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    {.system = SYS_GPS, .group = 4, .band = "5X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    {.system = SYS_GPS, .group = 5, .band = "1X", .place = codePlace(5), .signal = 5, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = -0.25f},
    // GLONASS FDMA (carriers of the satellite's frequency channel)
    {.system = SYS_GLONASS, .group = 0, .band = "1C", .place = codePlace(0), .signal = 0, .carrier = CARRIER_GLO1, .dopplerRef = CARRIER_GLO1, .shift = 0, .glonassBias = true},
    {.system = SYS_GLONASS, .group = 1, .band = "1P", .place = codePlace(1), .signal = 1, .carrier = CARRIER_GLO1, .dopplerRef = CARRIER_GLO1, .shift = -0.25f, .glonassBias = true},
    {.system = SYS_GLONASS, .group = 2, .band = "2P", .place = codePlace(2), .signal = 2, .carrier = CARRIER_GLO2, .dopplerRef = CARRIER_GLO1, .shift = 0.25f, .glonassBias = true},
    {.system = SYS_GLONASS, .group = 3, .band = "2C", .place = codePlace(3), .signal = 3, .carrier = CARRIER_GLO2, .dopplerRef = CARRIER_GLO1, .shift = 0, .glonassBias = true},
    {.system = SYS_GLONASS, .group = 4, .band = "3X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_G3, .dopplerRef = CARRIER_GLO1, .shift = 0.25f},
    // Galileo
    {.system = SYS_GALILEO, .group = 0, .band = "1X", .place = codePlace(0), .signal = 0, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0.5f},
    {.system = SYS_GALILEO, .group = 1, .band = "8X", .place = codePlace(1), .signal = 1, .carrier = CARRIER_E5, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    {.system = SYS_GALILEO, .group = 2, .band = "7X", .place = codePlace(2), .signal = 2, .carrier = CARRIER_E5B, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    {.system = SYS_GALILEO, .group = 3, .band = "6X", .place = codePlace(3), .signal = 3, .carrier = CARRIER_E6, .dopplerRef = CARRIER_L1, .shift = 0.5f},
    {.system = SYS_GALILEO, .group = 4, .band = "5X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    // QZSS
    {.system = SYS_QZSS, .group = 0, .band = "1C", .place = codePlace(0), .signal = 0, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_QZSS, .group = 1, .band = "1W", .place = codePlace(1), .signal = 1, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0, .doppler = GATE_RINEX4, .strength = GATE_RINEX4},
    {.system = SYS_QZSS, .group = 2, .band = "6Z", .place = codePlace(2), .signal = 2, .carrier = CARRIER_E6, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_QZSS, .group = 3, .band = "2X", .place = codePlace(3), .signal = 3, .carrier = CARRIER_L2, .dopplerRef = CARRIER_L1, .shift = 0.25f, .phase = GATE_RINEX4, .doppler = GATE_RINEX4},
    {.system = SYS_QZSS, .group = 4, .band = "5X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0.25f},
    {.system = SYS_QZSS, .group = 5, .band = "1X", .place = codePlace(5), .signal = 5, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = -0.25f},
    // BeiDou, in place order: B1I has no codes from the shifted satellites; B2a lists only
    // those; B2I divides among three code sets by family; B3I, B2a and B1C add an extra phase
    // code.
    {.system = SYS_BEIDOU, .group = 0, .band = "2I", .place = codePlace(0), .signal = 0, .carrier = CARRIER_B1I, .dopplerRef = CARRIER_B1I, .shift = 0, .coders = BEIDOU_UNSHIFTED, .extraPlace = codePlace(0, CODE_EXTRA_PHASE), .extraSatellites = BEIDOU_SHIFTED, .extraShift = 0.5f, .inner = BEIDOU_SHIFTED, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 1, .band = "8X", .place = codePlace(1), .signal = 1, .carrier = CARRIER_E5, .dopplerRef = CARRIER_B1I, .shift = 0.25f, .listed = BEIDOU_SHIFTED, .extraPlace = codePlace(1, CODE_EXTRA_PHASE), .extraShift = 0.5f, .inner = PRN_6_18, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 2, .band = "7I", .place = BEIDOU_7I_PLACE, .signal = 2, .carrier = CARRIER_E5B, .dopplerRef = CARRIER_B1I, .shift = 0, .coders = BEIDOU_FAMILY_9_10, .shown = BEIDOU_FAMILY_9_10, .extraPlace = codePlace(2, CODE_EXTRA_PHASE), .extraSatellites = BEIDOU_NOT_9_10, .extraShift = 0.25f, .inner = PRN_6_18, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 3, .band = "6I", .place = codePlace(3), .signal = 3, .carrier = CARRIER_B3I, .dopplerRef = CARRIER_B1I, .shift = 0, .extraPlace = codePlace(3, CODE_EXTRA_PHASE), .extraCoders = BEIDOU_SHIFTED, .extraSatellites = BEIDOU_SHIFTED, .extraShift = 0.5f, .inner = BEIDOU_SHIFTED, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 4, .band = "5X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_B1I, .shift = 0.25f, .extraPlace = codePlace(4, CODE_EXTRA_PHASE), .extraCoders = PRN_ALL, .extraSatellites = PRN_6_18, .extraShift = 0.5f, .inner = PRN_6_18, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 5, .band = "1X", .place = codePlace(5), .signal = 5, .carrier = CARRIER_L1, .dopplerRef = CARRIER_B1I, .shift = 0, .extraPlace = codePlace(5, CODE_EXTRA_PHASE), .extraCoders = PRN_TO_116, .shiftLines = SHIFT_LINE_WHEN_LISTED},
    {.system = SYS_BEIDOU, .group = 2, .band = "7D", .place = BEIDOU_7D_PLACE, .signal = 2, .carrier = CARRIER_E5B, .dopplerRef = CARRIER_B1I, .shift = 0, .coders = BEIDOU_FAMILY_GEO, .shown = BEIDOU_FAMILY_GEO, .shiftLines = SHIFT_LINE_NONE},
    {.system = SYS_BEIDOU, .group = 2, .band = "7Z", .place = BEIDOU_7Z_PLACE, .signal = 2, .carrier = CARRIER_E5B, .dopplerRef = CARRIER_B1I, .shift = 0, .coders = BEIDOU_FAMILY_MEO, .shown = BEIDOU_FAMILY_MEO, .shiftLines = SHIFT_LINE_NONE},
    // NavIC (L1 from RINEX 4.01)
    {.system = SYS_NAVIC, .group = 0, .band = "9A", .place = codePlace(0), .signal = 0, .carrier = CARRIER_S, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_NAVIC, .group = 4, .band = "5A", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_NAVIC, .group = 5, .band = "1X", .place = codePlace(5), .signal = 5, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0, .code = GATE_RINEX401, .range = GATE_RINEX401, .phase = GATE_RINEX401, .doppler = GATE_RINEX401, .strength = GATE_RINEX401},
    // SBAS: L5 of PRN 123 and 136 in a code set of its own
    {.system = SYS_SBAS, .group = 0, .band = "1C", .place = codePlace(0), .signal = 0, .carrier = CARRIER_L1, .dopplerRef = CARRIER_L1, .shift = 0},
    {.system = SYS_SBAS, .group = 4, .band = "5I", .place = codePlace(4), .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0.25f, .shown = SBAS_L5I, .listed = SBAS_L5I},
    {.system = SYS_SBAS, .group = 4, .band = "5X", .place = SBAS_L5X_PLACE, .signal = 4, .carrier = CARRIER_L5, .dopplerRef = CARRIER_L1, .shift = 0.25f, .coders = SBAS_L5X, .shown = SBAS_L5X, .needsListPlace = true, .shiftLines = SHIFT_LINE_NONE},
    // GLONASS CDMA, merged into GLONASS: L1OC, L2OC, L3
    {.system = SYS_GLONASS_CDMA, .group = 0, .band = "4X", .place = codePlace(0), .signal = 0, .carrier = CARRIER_G1A, .dopplerRef = CARRIER_G1A, .shift = 0, .mergedSignal = 5},
    {.system = SYS_GLONASS_CDMA, .group = 3, .band = "6X", .place = codePlace(3), .signal = 3, .carrier = CARRIER_G2A, .dopplerRef = CARRIER_G1A, .shift = 0, .mergedSignal = 7},
    {.system = SYS_GLONASS_CDMA, .group = 4, .band = "3X", .place = codePlace(4), .signal = 4, .carrier = CARRIER_G3, .dopplerRef = CARRIER_G1A, .shift = 0, .mergedSignal = 4},
};
constexpr int SIGNAL_ROWS = int(sizeof SIGNALS / sizeof SIGNALS[0]);

// ---- Views of the table ----------------------------------------------------------------------------------

// The rows of each system and group in table order, the first one carrying its conversion.
constexpr int MAX_GROUP_ROWS = 3;       // BeiDou B2I: three families
struct GroupRows {
    int8_t row[SLOT_SYSTEMS][RECEIVER_GROUPS][MAX_GROUP_ROWS];
    int8_t count[SLOT_SYSTEMS][RECEIVER_GROUPS];
};
constexpr GroupRows makeGroupRows() {
    GroupRows r{};
    for (int i = 0; i < SIGNAL_ROWS; ++i) {
        int8_t& n = r.count[SIGNALS[i].system][SIGNALS[i].group];
        r.row[SIGNALS[i].system][SIGNALS[i].group][n++] = int8_t(i);
    }
    return r;
}
constexpr GroupRows GROUP_ROWS = makeGroupRows();
// The first row of a system and group; nullptr = not received.
constexpr const SignalRow* groupRow(int system, int g) {
    if (system < 0 || system >= SLOT_SYSTEMS || g < 0 || g >= RECEIVER_GROUPS) return nullptr;
    return GROUP_ROWS.count[system][g] > 0 ? &SIGNALS[GROUP_ROWS.row[system][g][0]] : nullptr;
}

// The code sets of each written system in place order: its own rows and, for GLONASS, the
// places the CDMA signals merge into.
constexpr int MAX_CODE_SETS = 12;
struct CodeSet {
    int8_t place;
    int8_t signal;
    int8_t extraPlace;
    PrnFilter shown;
    PrnFilter inner;
    float extraShift;
    ShiftLines shiftLines;
    bool glonassBias;
    bool fromCdma;              // GLONASS: a place the CDMA signals merge into
};
struct SystemCodeSets {
    CodeSet set[MAX_CODE_SETS];
    int count;
};
constexpr void addCodeSet(SystemCodeSets& s, const CodeSet& c) {
    for (int i = 0; i < s.count; ++i)
        if (s.set[i].place == c.place) return;   // CDMA L3 shares the FDMA L3 place
    int at = s.count++;
    for (; at > 0 && s.set[at - 1].place > c.place; --at) s.set[at] = s.set[at - 1];
    s.set[at] = c;
}
struct CodeSetTable {
    SystemCodeSets system[INVENTORY_SYSTEMS];
};
constexpr CodeSetTable makeCodeSets() {
    CodeSetTable t{};
    for (const SignalRow& r : SIGNALS) {
        if (r.system == SYS_GLONASS_CDMA) {
            addCodeSet(t.system[SYS_GLONASS], {int8_t(codePlace(r.mergedSignal)), r.mergedSignal, NO_PLACE, PRN_ALL,
                                               PRN_NONE, 0, SHIFT_LINE_ALWAYS, false, true});
        } else {
            addCodeSet(t.system[r.system], {r.place, r.signal, r.extraPlace, r.shown, r.inner, r.extraShift,
                                            r.shiftLines, r.glonassBias, false});
        }
    }
    return t;
}
constexpr CodeSetTable CODE_SETS = makeCodeSets();

// The extra phase places of each system: listed in no header and counted in no type count.
struct ExtraPlaces {
    bool extra[INVENTORY_SYSTEMS][CODE_POSITIONS];
};
constexpr ExtraPlaces makeExtraPlaces() {
    ExtraPlaces e{};
    for (const SignalRow& r : SIGNALS)
        if (r.system < INVENTORY_SYSTEMS && r.extraPlace != NO_PLACE) e.extra[r.system][r.extraPlace] = true;
    return e;
}
constexpr ExtraPlaces EXTRA_PLACES = makeExtraPlaces();
