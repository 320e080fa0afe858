// Output ordering of full ephemeris tables (10000 records): GPS by toe and PRN, Galileo with its
// source ordering, SBAS by full reference time.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "nav/nav.h"

namespace {

// A day-long log's worth of ephemerides: 32 satellites, a new toe every two hours, repeats.
template <typename Record>
void fillKeplerTable(EphemerisTable<Record>& table, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < MAX_EPHEMERIDES; ++i) {
        Record& r = table.records[i];
        // Clears whatever the previous round left in the record, since the store is reused.
        r = Record{};
        r.sat = int32_t(1 + rng() % 32);
        // Toe runs from 0 to 83 * 7200 = 597600 s, within one week. With 32 satellites that makes
        // 2688 pairs, so 10000 records hold many repeats.
        r.toe = int32_t((rng() % 84) * 7200);
        r.iode = i;
        // Compiled only for record types that have sourceFlags, so one template fills both tables.
        if constexpr (requires { r.sourceFlags; }) r.sourceFlags = uint8_t(rng() % 2 ? 5 : 2);
    }
    table.count = MAX_EPHEMERIDES;
}

void fillSbasTable(EphemerisTable<SbasEphemeris>& table, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < MAX_EPHEMERIDES; ++i) {
        SbasEphemeris& r = table.records[i];
        r = SbasEphemeris{};
        r.sat = uint8_t(120 + rng() % 39);
        // Integer division rounds down to a multiple of 16 s: 1000 becomes 992.
        r.t0 = uint32_t(rng() % 86400 / 16 * 16);
        r.tow = r.t0 + uint32_t(rng() % 600);
        r.week = 2300;
    }
    table.count = MAX_EPHEMERIDES;
}

template <typename Fill, typename Prepare>
void runPreparation(benchmark::State& state, Fill fill, Prepare prepare) {
    auto store = std::make_unique<EphemerisStore>();
    uint32_t seed = 1;
    for (auto _ : state) {
        // Filling is kept out of the measured time. It is repeated every round so that prepare
        // meets random order, not its own earlier result; the changing seed varies the data, yet
        // repeats from run to run.
        state.PauseTiming();
        fill(*store, seed++);
        state.ResumeTiming();
        prepare(*store);
        // Makes the compiler treat the table's writes as observed, so the work isn't optimized
        // away.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * MAX_EPHEMERIDES);
}

void PrepareFullGpsTable(benchmark::State& state) {
    runPreparation(state, [](EphemerisStore& s, uint32_t seed) { fillKeplerTable(s.gps, seed); }, prepareGps);
}

void PrepareFullGalileoTable(benchmark::State& state) {
    runPreparation(state, [](EphemerisStore& s, uint32_t seed) { fillKeplerTable(s.galileo, seed); }, prepareGalileo);
}

void PrepareFullSbasTable(benchmark::State& state) {
    runPreparation(state, [](EphemerisStore& s, uint32_t seed) { fillSbasTable(s.sbas, seed); }, prepareSbas);
}

}  // namespace

BENCHMARK(PrepareFullGpsTable)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareFullGalileoTable)->Unit(benchmark::kMillisecond);
BENCHMARK(PrepareFullSbasTable)->Unit(benchmark::kMillisecond);
