// Output order of the ephemeris tables: by time key, then by satellite among equal keys, and for
// Galileo the records without I/NAV E1-B ahead of those with it in each run of one satellite.
// The order is that of repeated neighbour-exchange passes, reached here in O(n log n); a record
// that may not move right by its own comparison (time key 0, SBAS satellite 0) is a "stone".
#include <algorithm>
#include <vector>

#include "nav/nav.h"

namespace {

constexpr int INSERTION_SORT_RUN = 24;

// Working arrays of one table, indexed by slot (keys) or by position in the run.
struct OrderScratch {
    std::vector<int> order;          // slot indices in output order
    std::vector<double> time, sat, source;
    std::vector<char> stone, noStone;
    std::vector<int> dest, gapBegin, gathered;
    std::vector<int> stackGap;
    std::vector<double> stackValue;
    std::vector<int> fillAt, stoneSlots;
    std::vector<char> done;
};

// Stable sort of slot indices by value (ties keep their order).
void sortByValue(int* run, int n, const double* value) {
    if (n <= INSERTION_SORT_RUN) {
        for (int i = 1; i < n; ++i) {
            const int r = run[i];
            int j = i;
            for (; j > 0 && value[r] < value[run[j - 1]]; --j) run[j] = run[j - 1];
            run[j] = r;
        }
        return;
    }
    std::stable_sort(run, run + n, [value](int a, int b) { return value[a] < value[b]; });
}

// The fixed point of exchange passes over a run: neighbours (a, b) are exchanged when b's value is
// below a's and a is no stone (a stone never moves right by its own comparison). Stones keep their
// order; every other record travels right past the stones of smaller value, stops before the first
// stone at least as large, and within each gap between stones the records sort by value.
void orderRun(int* run, int n, const double* value, const char* stone, OrderScratch& s) {
    if (n < 2) return;
    int stones = 0;
    for (int i = 0; i < n; ++i) stones += stone[run[i]] ? 1 : 0;
    if (stones == 0) {
        sortByValue(run, n, value);
        return;
    }
    // Right to left: a stack of the stones that can still stop a record, nearest on top, values
    // strictly rising toward the bottom.
    s.dest.assign(size_t(n), -1);
    s.stackGap.clear();
    s.stackValue.clear();
    int stoneIndex = stones;
    for (int i = n - 1; i >= 0; --i) {
        const double v = value[run[i]];
        if (stone[run[i]]) {
            --stoneIndex;
            while (!s.stackValue.empty() && s.stackValue.back() <= v) {
                s.stackValue.pop_back();
                s.stackGap.pop_back();
            }
            s.stackValue.push_back(v);
            s.stackGap.push_back(stoneIndex);
            continue;
        }
        const auto stop = std::partition_point(s.stackValue.begin(), s.stackValue.end(),
                                               [v](double x) { return x >= v; });
        const long q = stop - s.stackValue.begin();
        s.dest[size_t(i)] = q == 0 ? stones : s.stackGap[size_t(q - 1)];
    }
    // Gather the records of each gap in run order, sort each gap, put the stones between them.
    s.gapBegin.assign(size_t(stones) + 2, 0);
    for (int i = 0; i < n; ++i)
        if (s.dest[size_t(i)] >= 0) ++s.gapBegin[size_t(s.dest[size_t(i)]) + 1];
    for (int g = 0; g <= stones; ++g) s.gapBegin[size_t(g) + 1] += s.gapBegin[size_t(g)];
    s.gathered.resize(size_t(n));
    s.fillAt.assign(s.gapBegin.begin(), s.gapBegin.end());
    s.stoneSlots.clear();
    for (int i = 0; i < n; ++i) {
        if (s.dest[size_t(i)] >= 0) s.gathered[size_t(s.fillAt[size_t(s.dest[size_t(i)])]++)] = run[i];
        else s.stoneSlots.push_back(run[i]);
    }
    int out = 0, nextStone = 0;
    for (int g = 0; g <= stones; ++g) {
        int* gap = s.gathered.data() + s.gapBegin[size_t(g)];
        const int length = s.gapBegin[size_t(g) + 1] - s.gapBegin[size_t(g)];
        sortByValue(gap, length, value);
        for (int k = 0; k < length; ++k) run[out++] = gap[k];
        if (g < stones) run[out++] = s.stoneSlots[size_t(nextStone++)];
    }
}

// Applies new[i] = old[order[i]] in place, one record saved per cycle.
template <typename Record>
void applyOrder(Record* records, const std::vector<int>& order, std::vector<char>& done) {
    const int n = int(order.size());
    done.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        if (done[size_t(i)] || order[size_t(i)] == i) continue;
        const Record saved = records[i];
        for (int j = i;;) {
            done[size_t(j)] = 1;
            const int k = order[size_t(j)];
            if (k == i) {
                records[j] = saved;
                break;
            }
            records[j] = records[k];
            j = k;
        }
    }
}

enum class Guard { TimeKey, Satellite };

// The time pass, the satellite pass and (Galileo) the source pass, then the records moved once.
// Guard::TimeKey: a record with time key 0 neither moves right nor takes part in the satellite
// ordering. Guard::Satellite (SBAS): the same holds for a record with satellite 0.
template <typename Record, typename TimeKey, typename SourceBit>
void prepareTable(EphemerisTable<Record>& table, TimeKey timeKey, Guard guard, bool sourcePass, SourceBit sourceBit) {
    const int n = table.count < MAX_EPHEMERIDES ? table.count : MAX_EPHEMERIDES;
    if (n <= 1) return;
    OrderScratch s;
    s.order.resize(size_t(n));
    s.time.resize(size_t(n));
    s.sat.resize(size_t(n));
    s.source.resize(size_t(n));
    s.stone.resize(size_t(n));
    s.noStone.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const Record& r = table.records[i];
        s.order[size_t(i)] = i;
        s.time[size_t(i)] = timeKey(r);
        s.sat[size_t(i)] = double(r.sat);
        s.source[size_t(i)] = sourceBit(r);
        s.stone[size_t(i)] = guard == Guard::TimeKey ? s.time[size_t(i)] == 0 : r.sat == 0;
    }
    int* order = s.order.data();
    orderRun(order, n, s.time.data(), s.stone.data(), s);

    // Satellite pass: within each run of neighbours with one time key.
    const char* satStone = guard == Guard::Satellite ? s.stone.data() : s.noStone.data();
    for (int begin = 0; begin < n;) {
        int end = begin + 1;
        const double t = s.time[size_t(order[begin])];
        while (end < n && s.time[size_t(order[end])] == t) ++end;
        if (guard == Guard::Satellite || t != 0) orderRun(order + begin, end - begin, s.sat.data(), satStone, s);
        begin = end;
    }
    // Source pass: within each run of neighbours of one satellite, which may span two keys.
    if (sourcePass) {
        for (int begin = 0; begin < n;) {
            int end = begin + 1;
            const double sat = s.sat[size_t(order[begin])];
            while (end < n && s.sat[size_t(order[end])] == sat) ++end;
            if (sat != 0) orderRun(order + begin, end - begin, s.source.data(), s.noStone.data(), s);
            begin = end;
        }
    }
    applyOrder(table.records, s.order, s.done);
}

template <typename Record>
double toeKey(const Record& r) { return double(r.toe); }

template <typename Record>
double noSource(const Record&) { return 0; }

}  // namespace

void prepareGps(EphemerisStore& store) {
    prepareTable(store.gps, toeKey<GpsEphemeris>, Guard::TimeKey, false, noSource<GpsEphemeris>);
}

void prepareQzss(EphemerisStore& store) {
    prepareTable(store.qzss, toeKey<GpsEphemeris>, Guard::TimeKey, false, noSource<GpsEphemeris>);
}

void prepareNavic(EphemerisStore& store) {
    prepareTable(store.navic, toeKey<NavicEphemeris>, Guard::TimeKey, false, noSource<NavicEphemeris>);
}

void prepareBeidou(EphemerisStore& store) {
    prepareTable(store.beidou, toeKey<BeidouEphemeris>, Guard::TimeKey, false, noSource<BeidouEphemeris>);
}

// Galileo: among the records of one satellite, I/NAV E1-B (source bit 0) after the others.
void prepareGalileo(EphemerisStore& store) {
    prepareTable(store.galileo, toeKey<GalileoEphemeris>, Guard::TimeKey, true,
                 [](const GalileoEphemeris& r) { return double(r.sourceFlags & 0x01); });
}

// GLONASS: by tb, the reference time within the Moscow day.
void prepareGlonass(EphemerisStore& store) {
    prepareTable(store.glonass, [](const GlonassEphemeris& r) { return double(r.tb); }, Guard::TimeKey, false,
                 noSource<GlonassEphemeris>);
}

// SBAS: by the full GPS time of t0; records of satellite 0 are the ones that do not move right.
void prepareSbas(EphemerisStore& store) {
    prepareTable(store.sbas, sbasReferenceKey, Guard::Satellite, false, noSource<SbasEphemeris>);
}
