// The message reader on a log held in memory, as pass 1 and the workers of the threaded pass 2
// read it: 200 epochs of 40 channels ("~~", "RD", "SX", "NN", the value and flag arrays of six
// signal groups, "TD", and an ephemeris now and then); per-channel messages decoded as pass 1
// decodes them (values stepped over) and as pass 2 decodes them (values copied).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "log/log.h"

namespace {

constexpr int CHANNELS = 40;

void put(std::vector<uint8_t>& log, const char* id, int dataBytes, bool twoSeparators = false) {
    char length[4];
    std::snprintf(length, sizeof length, "%03X", dataBytes + 1);
    log.insert(log.end(), {uint8_t(id[0]), uint8_t(id[1]), uint8_t(length[0]), uint8_t(length[1]), uint8_t(length[2])});
    for (int i = 0; i < dataBytes; ++i) log.push_back(uint8_t(i * 7));
    log.push_back(0);                           // checksum
    log.push_back('\n');                        // separator
    if (twoSeparators) log.push_back('\n');
}

std::vector<uint8_t> epochLog() {
    std::vector<uint8_t> log;
    for (int e = 0; e < 200; ++e) {
        put(log, "~~", 4);
        put(log, "RD", 5);
        put(log, "SX", 2 * CHANNELS);
        put(log, "NN", 8);
        put(log, "rc", 4 * CHANNELS);
        put(log, "rx", 4 * CHANNELS);
        for (const char* id : {"cp", "1p", "2p", "3p", "5p", "lp"}) put(log, id, 4 * CHANNELS);
        for (const char* id : {"1r", "2r", "3r", "5r", "lr", "0d", "1d", "2d", "3d", "5d", "ld"}) put(log, id, 2 * CHANNELS);
        for (const char* id : {"CE", "1E", "2E", "3E", "5E", "lE"}) put(log, id, CHANNELS);
        for (const char* id : {"FC", "F1", "F2", "F3", "F5", "Fl"}) put(log, id, 2 * CHANNELS);
        if (e % 20 == 0) put(log, "GE", 122);
        put(log, "TD", 4, true);
    }
    return log;
}

void readAll(benchmark::State& state, bool stepOverValues) {
    std::vector<uint8_t> log = epochLog();
    const auto input = std::make_unique<LogInput>();
    input->obs.stepOverValues = stepOverValues;
    int64_t messages = 0;
    for (auto _ : state) {
        LogReader reader;
        reader.data = log.data();
        reader.end = int(log.size());
        reader.fileEnded = true;
        for (Message m = readMessage(reader, *input); !m.end; m = readMessage(reader, *input)) ++messages;
        reader.data = nullptr;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(log.size()));
    state.counters["messages"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}

void BM_ReadPass1(benchmark::State& state) { readAll(state, true); }
BENCHMARK(BM_ReadPass1);

void BM_ReadPass2(benchmark::State& state) { readAll(state, false); }
BENCHMARK(BM_ReadPass2);

}  // namespace
