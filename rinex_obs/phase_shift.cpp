// "SYS / PHASE SHIFT" of RINEX 3.05: the phase-shift correction of every carrier-phase code and
// the satellites it applies to, 10 a line, every listed satellite written.
#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int SATELLITES_PER_LINE = 10;
constexpr int LISTED_GROUPS = RECEIVER_GROUPS;   // signals whose satellite lists are written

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

// One code set's lines: the satellites of its signal's list under its phase code and, where
// the set has an extra phase code, its inner satellites under that code with the extra shift.
void writeCodeSetShifts(std::FILE* out, const ObsState& obs, int system, const CodeSet& set) {
    const auto& codes = obs.inventory.codes[system];
    const int p = set.place + CODE_PHASE;
    if (set.shiftLines == SHIFT_LINE_NONE || !isListedCode(codes[p])) return;
    const ShiftSatellites all = groupSatellites(obs.phaseShift, system, set.signal);
    ShiftSatellites outer, in;
    for (int i = 0; i < all.count; ++i) add(prnMatches(set.inner, all.number[i]) ? in : outer, all.number[i]);
    const double shift = double(obs.phaseShift.shift[system][set.signal]);
    if (set.shiftLines == SHIFT_LINE_ALWAYS || outer.count > 0) writeShiftLines(out, system, codes[p], shift, outer);
    if (in.count > 0 && set.extraPlace != NO_PLACE && isListedCode(codes[set.extraPlace]))
        writeShiftLines(out, system, codes[set.extraPlace], shift + double(set.extraShift), in);
}

}  // namespace

void writePhaseShifts(std::FILE* out, const RunChoice& choice, const ObsState& obs) {
    for (int s = 0; s < INVENTORY_SYSTEMS; ++s) {
        if (!systemWritten(choice, obs.inventory, s)) continue;
        const SystemCodeSets& sets = CODE_SETS.system[s];
        for (int i = 0; i < sets.count; ++i) writeCodeSetShifts(out, obs, s, sets.set[i]);
    }
}
