// "SYS / PHASE SHIFT" of RINEX 3.05: the phase-shift correction of every carrier-phase code and
// the satellites it applies to, 10 a line, every listed satellite written.
#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int SATELLITES_PER_LINE = 10;
constexpr int LISTED_GROUPS = 6;          // groups whose satellite lists are counted
constexpr int GLONASS_PHASE_GROUPS = 12;

// A group's satellites as written (two-digit numbers), in list order.
struct ShiftSatellites {
    int number[MAX_LIST_PLACES];
    int count = 0;
};

void add(ShiftSatellites& list, int number) {
    if (list.count < MAX_LIST_PLACES) list.number[list.count++] = number;
}

// The valid satellites of a system's group list; groups 6-11 carry no list.
ShiftSatellites groupSatellites(const PhaseShiftTable& table, int system, int g) {
    ShiftSatellites list;
    if (g >= LISTED_GROUPS) return list;
    for (int i = 0; i < LIST_CAPACITY[system]; ++i) {
        const int number = writtenSatNumber(system, table.satellites[system][g][i]);
        if (number != 0) add(list, number);
    }
    return list;
}

void writeShiftLines(std::FILE* out, int system, const char* code, double shift, const ShiftSatellites& list) {
    HeaderLine line;
    putText(line, std::string_view(&SYSTEM_LETTERS[system], 1), 2);
    putText(line, code, 4);
    putFixed(line, shift, 8, 5);
    putBlanks(line, 2);
    putInt(line, list.count, 2, true);
    for (int i = 0; i < list.count; ++i) {
        if (i > 0 && i % SATELLITES_PER_LINE == 0) {
            putLabel(line, "SYS / PHASE SHIFT");
            endLine(line, out);
            putBlanks(line, 18);
        }
        putBlanks(line, 1);
        putText(line, std::string_view(&SYSTEM_LETTERS[system], 1), 1);
        putInt(line, list.number[i], 2, true);
    }
    putLabel(line, "SYS / PHASE SHIFT");
    endLine(line, out);
}

// BeiDou groups: satellites outside the group's inner PRN range under the phase code, those
// inside it under the group's extra phase code with its own correction.
void writeBeidouShifts(std::FILE* out, const ObsState& obs) {
    struct InnerRange {
        int first, last;
        double extra;   // cycles added to the group's correction for the inner satellites
    };
    const InnerRange inner[LISTED_GROUPS] = {{6, 58, 0.5}, {6, 18, 0.5}, {6, 18, 0.25},
                                             {6, 58, 0.5}, {6, 18, 0.5}, {0, -1, 0}};
    const auto& codes = obs.inventory.codes[SYS_BEIDOU];
    for (int g = 0; g < LISTED_GROUPS; ++g) {
        const int p = codePlace(g, CODE_PHASE);
        if (!isListedCode(codes[p])) continue;
        const ShiftSatellites all = groupSatellites(obs.phaseShift, SYS_BEIDOU, g);
        ShiftSatellites outer, in;
        for (int i = 0; i < all.count; ++i) {
            const int prn = all.number[i];
            add(prn >= inner[g].first && prn <= inner[g].last ? in : outer, prn);
        }
        const double shift = double(obs.phaseShift.shift[SYS_BEIDOU][g]);
        if (outer.count > 0) writeShiftLines(out, SYS_BEIDOU, codes[p], shift, outer);
        const int extra = codePlace(g, CODE_EXTRA_PHASE);
        if (in.count > 0 && isListedCode(codes[extra]))
            writeShiftLines(out, SYS_BEIDOU, codes[extra], shift + inner[g].extra, in);
    }
}

}  // namespace

// The satellite ranges of RINEX identifiers: G01-G32, R01-R27 (slots), E01-E36, J01-J10
// (PRN 193-202), C01-C63, I01-I14, S20-S58 (PRN 120-158).
int writtenSatNumber(int system, int stored) {
    const auto within = [stored](int lowest, int highest) { return stored >= lowest && stored <= highest; };
    switch (system) {
    case SYS_GPS: return within(1, 32) ? stored : 0;
    case SYS_GLONASS: return within(1, 27) ? stored : 0;
    case SYS_GALILEO: return within(1, 36) ? stored : 0;
    case SYS_QZSS: return within(193, 202) ? stored - 192 : 0;
    case SYS_BEIDOU: return within(1, 63) ? stored : 0;
    case SYS_NAVIC: return within(1, 14) ? stored : 0;
    case SYS_SBAS: return within(120, 158) ? stored - 100 : 0;
    default: return 0;
    }
}

void writePhaseShifts(std::FILE* out, const RunChoice& choice, const ObsState& obs) {
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        if (!systemWritten(choice, obs.inventory, s)) continue;
        if (s == SYS_BEIDOU) {
            writeBeidouShifts(out, obs);
            continue;
        }
        const int groups = s == SYS_GLONASS ? GLONASS_PHASE_GROUPS : LISTED_GROUPS;
        for (int g = 0; g < groups; ++g) {
            const char* code = obs.inventory.codes[s][codePlace(g, CODE_PHASE)];
            if (!isListedCode(code)) continue;
            writeShiftLines(out, s, code, double(obs.phaseShift.shift[s][g]), groupSatellites(obs.phaseShift, s, g));
        }
    }
}
