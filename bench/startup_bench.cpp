// The conversion record made at start-up: every table zeroed (value-initialised) beside the
// record as main makes it (default-initialised: each table's own initial values, the
// ephemeris stores left to be written before they are read). The allocation is returned to
// the system each time, so each iteration pays the page faults a run pays once.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/app.h"

namespace {

void BM_ConversionZeroed(benchmark::State& state) {
    for (auto _ : state) {
        auto c = std::make_unique<Conversion>();
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_ConversionZeroed)->Unit(benchmark::kMicrosecond);

void BM_ConversionAsMainMakesIt(benchmark::State& state) {
    for (auto _ : state) {
        auto c = std::make_unique_for_overwrite<Conversion>();
        benchmark::DoNotOptimize(c.get());
    }
}
BENCHMARK(BM_ConversionAsMainMakesIt)->Unit(benchmark::kMicrosecond);

}  // namespace
