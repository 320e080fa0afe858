// The observation-value field: the exact integer routine against std::to_chars and the stream,
// in time per field ("field" column) over pseudoranges, phases, Dopplers and signal strengths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>
#include <vector>

#include "rinex_obs/rinex_obs.h"

namespace {

std::vector<double> observationValues() {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> pseudorange(1.9e7, 4.5e7), phase(-2.5e8, 2.5e8), doppler(-6000, 6000),
        strength(20, 55);
    std::vector<double> v;
    for (int i = 0; i < 4096; ++i) {
        v.push_back(pseudorange(random));
        v.push_back(phase(random));
        v.push_back(doppler(random));
        v.push_back(std::floor(strength(random) * 4) / 4);   // stored in quarter dB-Hz steps
    }
    return v;
}

void perField(benchmark::State& state, size_t fields) {
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(fields));
    state.counters["field"] = benchmark::Counter(double(fields), benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert);
}

template <char* (*Put)(char*, double, int)>
void formatField(benchmark::State& state) {
    const std::vector<double> values = observationValues();
    char line[MAX_FIXED_CHARS + 16];
    for (auto _ : state)
        for (double v : values) {
            benchmark::DoNotOptimize(Put(line, v, 14));
            benchmark::ClobberMemory();
        }
    perField(state, values.size());
}

void streamField(benchmark::State& state) {
    const std::vector<double> values = observationValues();
    std::ostringstream s;
    s << std::fixed << std::setprecision(3);
    for (auto _ : state)
        for (double v : values) {
            s.str({});
            s << std::setw(14) << v;
            benchmark::DoNotOptimize(s.str());
        }
    perField(state, values.size());
}

// The epoch records' form: the fit check and the digits in one rounding.
char* fieldOrBlank(char* out, double value, int width) {
    bool fits;
    return putObsFieldOrBlank(out, value, width, fits);
}

// The form it replaced: the fit check, then the writer.
char* checkThenField(char* out, double value, int width) {
    if (!fitsFixedField(value, width, OBS_DECIMALS)) return out;
    return putObsFixed(out, value, width);
}

// The epoch records' form: a signal's four fields in one 64-column block, each field's code
// seeing one kind of value (pseudorange, phase, Doppler, strength).
void signalBlock(benchmark::State& state) {
    const std::vector<double> values = observationValues();
    std::vector<SignalValues> signals;
    for (size_t i = 0; i + 3 < values.size(); i += 4)
        signals.push_back({values[i], values[i + 1], values[i + 2], values[i + 3], 7});
    std::vector<char> line(signals.size() * SIGNAL_BLOCK_COLUMNS + 2);
    int blanked = 0;
    for (auto _ : state) {
        char* p = line.data();
        for (const SignalValues& v : signals) {
            benchmark::DoNotOptimize(putSignalBlock(p, v, blanked));
            p += SIGNAL_BLOCK_COLUMNS;
        }
        benchmark::ClobberMemory();
    }
    perField(state, values.size());
}

}  // namespace

BENCHMARK(signalBlock)->Name("ObsField/signal_block");
BENCHMARK(formatField<fieldOrBlank>)->Name("ObsField/field_or_blank");
BENCHMARK(formatField<checkThenField>)->Name("ObsField/check_then_fast");
BENCHMARK(formatField<putObsFixed>)->Name("ObsField/fast");
BENCHMARK(formatField<putObsFixedReference>)->Name("ObsField/to_chars");
BENCHMARK(streamField)->Name("ObsField/stream");
