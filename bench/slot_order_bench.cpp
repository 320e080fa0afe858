// The epoch's slot ordering and satellite count: tables filled in channel order (satellite
// numbers shuffled, as a receiver lists its channels) restored before each ordering; the
// restore alone is measured beside it. Pass 2 orders the claims before the values: that
// ordering (the channel order of the last epoch again) with the late ordering it leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>

#include "obs/obs.h"

namespace {

// Builds 49 satellites over four systems. The generator has a fixed seed, so the benchmarks that
// call this all start from the same epoch and their times can be compared.
std::unique_ptr<ObsState> channelOrderEpoch() {
    auto obs = std::make_unique<ObsState>();
    std::mt19937 random(5);
    const int systems[] = {SYS_GPS, SYS_GLONASS, SYS_GALILEO, SYS_BEIDOU};
    const int counts[] = {12, 9, 10, 18};
    for (int k = 0; k < 4; ++k) {
        const int system = systems[k];
        obs->inventory.typeCount[system] = 8;
        int numbers[MAX_SLOTS];
        for (int i = 0; i < MAX_SLOTS; ++i) numbers[i] = i + 1;
        // Only the first SLOT_TABLE_SIZE entries are shuffled, so the numbers taken from the front
        // are distinct and stay within 1 to the size of the system's table.
        std::shuffle(numbers, numbers + SLOT_TABLE_SIZE[system], random);
        ObsSlot* slots = slotTable(obs->slots, system).slots;
        for (int i = 0; i < counts[k]; ++i) {
            slots[i].satNumber = numbers[i];
            slots[i].glonassSlot = system == SYS_GLONASS ? numbers[i] : 0;
            slots[i].tracked[0] = true;
            // The range carries the satellite number (number 7 gives 22000007), so a slot's value
            // can be matched to its satellite after the slots have moved.
            slots[i].pseudorange[0] = 2.2e7 + numbers[i];
        }
        obs->slots.used[system] = counts[k];
    }
    return obs;
}

void BM_RestoreOnly(benchmark::State& state) {
    const std::unique_ptr<ObsState> epoch = channelOrderEpoch();
    auto obs = std::make_unique<ObsState>();
    for (auto _ : state) {
        obs->slots = epoch->slots;
        benchmark::DoNotOptimize(obs->slots);
    }
}
BENCHMARK(BM_RestoreOnly);

void BM_RestoreAndOrder(benchmark::State& state) {
    const std::unique_ptr<ObsState> epoch = channelOrderEpoch();
    auto obs = std::make_unique<ObsState>();
    // The type counts live in the inventory, which is copied once; only the slots are restored in
    // each iteration.
    obs->inventory = epoch->inventory;
    const RunChoice choice;
    for (auto _ : state) {
        // Ordering works on the tables in place. Without this restore, iterations after the first
        // would be given tables that are already in order.
        obs->slots = epoch->slots;
        orderSlotsAndCount(*obs, choice);
        benchmark::DoNotOptimize(obs->epochSatelliteCount);
    }
}
BENCHMARK(BM_RestoreAndOrder);

void BM_ClaimsOrderedBeforeValues(benchmark::State& state) {
    const std::unique_ptr<ObsState> epoch = channelOrderEpoch();
    auto claims = std::make_unique<ObsSlotTables>();   // what the slots hold before the values
    EpochChannels channels;
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system) {
        const ObsSlot* from = slotArray(epoch->slots, system);
        ObsSlot* to = slotTable(*claims, system).slots;
        // Each used slot becomes a claim without its pseudorange, and a channel entry that
        // remembers the system, the index in its table and the satellite number.
        for (int i = 0; i < epoch->slots.used[system]; ++i) {
            to[i].satNumber = from[i].satNumber;
            to[i].glonassSlot = from[i].glonassSlot;
            to[i].tracked[0] = from[i].tracked[0];
            channels.system[channels.count] = int8_t(system);
            channels.index[channels.count] = uint8_t(i);
            channels.number[channels.count] = int16_t(from[i].satNumber);
            ++channels.count;
        }
        claims->used[system] = epoch->slots.used[system];
    }
    auto obs = std::make_unique<ObsState>();
    obs->inventory = epoch->inventory;
    const RunChoice choice;
    for (auto _ : state) {
        obs->slots = *claims;
        EpochChannels ordered = channels;
        // The slot pointers must point into obs->slots, the tables about to be ordered, not into
        // claims, so they are worked out from system and index on a fresh copy of the channel
        // list.
        for (int i = 0; i < ordered.count; ++i)
            ordered.slot[i] = slotTable(obs->slots, ordered.system[i]).slots + ordered.index[i];
        orderClaimedSlots(*obs, ordered);
        // No values are written between the two calls, so this one measures the late ordering on
        // tables whose claims have just been ordered.
        orderSlotsAndCount(*obs, choice);
        benchmark::DoNotOptimize(obs->epochSatelliteCount);
        benchmark::DoNotOptimize(ordered.slot);
    }
}
BENCHMARK(BM_ClaimsOrderedBeforeValues);

}  // namespace
