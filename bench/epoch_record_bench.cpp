// One observation epoch record of a busy multi-system epoch, written to /dev/null.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

void fill(ObsState& obs, ObsSlot* table, int system, int satellites, const char* signals[3], std::mt19937_64& random) {
    std::uniform_real_distribution<double> range(2e7, 2.6e7), doppler(-4000, 4000), strength(30, 52);
    for (int g = 0; g < 3; ++g) {
        const char kinds[4] = {'C', 'L', 'D', 'S'};
        for (int k = 0; k < 4; ++k) {
            char* code = obs.inventory.codes[system][5 * g + k];
            code[0] = kinds[k];
            code[1] = signals[g][0];
            code[2] = signals[g][1];
            code[3] = 0;
        }
    }
    for (int i = 0; i < satellites; ++i) {
        ObsSlot& s = table[i];
        s.satNumber = i + 1;
        s.glonassSlot = i + 1;
        for (int g = 0; g < 3; ++g) {
            s.tracked[g] = true;
            s.pseudorange[g] = range(random);
            s.carrierPhase[g] = s.pseudorange[g] * 5.25;
            s.doppler[g] = doppler(random);
            s.snr[g] = float(std::floor(strength(random) * 4) / 4);   // quarter dB-Hz steps, as converted
            s.ssi[g] = int8_t(s.snr[g] / 6);
        }
    }
    obs.slots.used[system] = satellites;
}

// planned: the written systems and their blocks made once, as the pass-2 loop makes them per
// file; otherwise every record makes them from the codes (the choice overload).
void writeBusyEpoch(benchmark::State& state, bool planned) {
    auto obs = std::make_unique<ObsState>();
    std::mt19937_64 random(11);
    const char* gps[3] = {"1C", "1W", "2W"};
    const char* glonass[3] = {"1C", "1P", "2P"};
    const char* galileo[3] = {"1X", "8X", "7X"};
    const char* beidou[3] = {"2I", "8X", "7I"};
    fill(*obs, obs->slots.gps, SYS_GPS, 12, gps, random);
    fill(*obs, obs->slots.glonass, SYS_GLONASS, 8, glonass, random);
    fill(*obs, obs->slots.galileo, SYS_GALILEO, 10, galileo, random);
    fill(*obs, obs->slots.beidou, SYS_BEIDOU, 15, beidou, random);
    RunChoice settings;
    const EpochDate date{2024, 2, 29, 12, 0, 30, 0};
    TextSink text;   // as pass 2 writes: into a reused sink, the LLI columns listed
    LliList lliFields;
    const EpochRecordPlan plan = epochRecordPlan(obs->inventory, settings);
    for (auto _ : state) {
        text.size = 0;
        lliFields.size = 0;
        if (planned)
            benchmark::DoNotOptimize(writeEpochRecord(text, *obs, plan, date, 1e-4, 0, nullptr, lliFields));
        else
            benchmark::DoNotOptimize(writeEpochRecord(text, *obs, settings, date, 1e-4, 0, nullptr, lliFields));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

BENCHMARK_CAPTURE(writeBusyEpoch, perRecordPlan, false)->Name("EpochRecord/45 satellites, 3 signals");
BENCHMARK_CAPTURE(writeBusyEpoch, filePlan, true)->Name("EpochRecord/45 satellites, 3 signals, plan per file");
