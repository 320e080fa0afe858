// The loss-of-lock journal of pass 2: the phases a worker collects from an epoch's slots, and
// the replay the in-order writer makes of each epoch (losses noted, LLI columns set, written
// losses cleared), on a steady epoch of 64 satellites with four carrier phases each and no loss.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "obs/obs.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int SYSTEMS[] = {SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_QZSS, SYS_BEIDOU, SYS_NAVIC, SYS_SBAS};
constexpr int COUNTS[] = {12, 9, 10, 4, 20, 5, 4};
constexpr int PHASES_PER_SATELLITE = 4;

std::unique_ptr<ObsState> steadyEpoch() {
    auto obs = std::make_unique<ObsState>();
    for (int k = 0; k < 7; ++k) {
        ObsSlot* slots = slotTable(obs->slots, SYSTEMS[k]).slots;
        for (int i = 0; i < COUNTS[k]; ++i) {
            slots[i].satNumber = i + 1;
            slots[i].glonassSlot = SYSTEMS[k] == SYS_GLONASS ? i + 1 : 0;
            for (int s = 0; s < PHASES_PER_SATELLITE; ++s) slots[i].carrierPhase[s] = 1.0e8 + i;
        }
        obs->slots.used[SYSTEMS[k]] = COUNTS[k];
    }
    return obs;
}

void BM_CollectLockPhases(benchmark::State& state) {
    const std::unique_ptr<ObsState> obs = steadyEpoch();
    std::vector<LockPhase> phases(MAX_EPOCH_PHASES);
    for (auto _ : state) benchmark::DoNotOptimize(collectLockPhases(*obs, phases.data()));
}
BENCHMARK(BM_CollectLockPhases);

// One written epoch a second, as writePass2Text replays it; with an argument n > 0 every n-th
// epoch lacks its last phase (a signal lost and regained: two changes of the phase list).
void BM_ReplayLockJournal(benchmark::State& state) {
    const int64_t changeEvery = state.range(0);
    int64_t epoch = 0;
    const std::unique_ptr<ObsState> obs = steadyEpoch();
    std::vector<LockPhase> phases(MAX_EPOCH_PHASES);
    const int count = collectLockPhases(*obs, phases.data());
    std::vector<LliLine> lines(static_cast<size_t>(count));   // one phase per line, in its first block
    std::vector<char> text(size_t(count) * SIGNAL_BLOCK_COLUMNS, ' ');
    for (int i = 0; i < count; ++i) {
        LliLine& line = lines[size_t(i)];
        line.offset = size_t(i) * SIGNAL_BLOCK_COLUMNS;
        line.phases = 1;
        line.system = phases[size_t(i)].system;
        line.id = phases[size_t(i)].id;
        line.signal[0] = phases[size_t(i)].signal;
    }
    auto lock = std::make_unique<LockState>();
    uint32_t time = 0;
    for (auto _ : state) {
        const int n = changeEvery > 0 && ++epoch % changeEvery == 0 ? count - 1 : count;
        noteLockEpoch(*lock, time, 1000, phases.data(), n);
        if (lossesPending(*lock)) markLostLocks(text.data(), lines.data(), size_t(n), *lock);
        clearWrittenLosses(*lock, phases.data(), n);
        time = (time + 1000) % 86400000;
    }
    benchmark::DoNotOptimize(text.data());
}
BENCHMARK(BM_ReplayLockJournal)->Arg(0)->Arg(10)->Arg(1);

}  // namespace
