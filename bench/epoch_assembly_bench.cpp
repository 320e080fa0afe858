// One all-systems epoch of 78 channels (every signal group tracked, every value message
// present) through the per-epoch steps of both passes: the pass-1 inventory of satellites
// already listed with its slot clearing, the pass-2 assembly (tracking flags and the 27
// conversions) with its clearing, the decoding of the epoch's channel messages, and the whole
// pass-2 epoch with the channels in satellite order or in a receiver's order.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "log/channel_messages.h"
#include "obs/obs.h"

namespace {

struct SystemChannels {
    uint8_t code;
    int count;
    int firstNumber;
};
constexpr SystemChannels EPOCH[] = {
    {RX_GPS, 12, 2},     {RX_GLONASS, 8, uint8_t(-7)}, {RX_GALILEO, 10, 3}, {RX_QZSS, 5, 193},
    {RX_BEIDOU, 27, 1},  {RX_NAVIC, 6, 2},             {RX_SBAS, 7, 127},   {RX_GLONASS_CDMA, 3, 5},
};

// The epoch's channel messages as the log carries them: identifier and body with its checksum
// byte (and a separator byte after it).
struct EpochMessages {
    std::vector<std::pair<const char*, std::vector<uint8_t>>> messages;
    int channels = 0;
};

void addMessage(EpochMessages& e, const char* id, int width, uint32_t seed) {
    std::vector<uint8_t> body;
    for (int i = 0; i < e.channels; ++i)
        for (int k = 0; k < width; ++k) body.push_back(uint8_t((seed + 7u * uint32_t(i) + uint32_t(k)) | 1u));
    body.push_back(0);   // checksum
    body.push_back(0);   // separator
    e.messages.emplace_back(id, body);
}

// outOfOrder: each system's satellites listed in a shuffled order, as a receiver assigns its
// channels (the GLONASS slot numbers with them).
EpochMessages epochMessages(bool outOfOrder = false) {
    EpochMessages e;
    std::vector<uint8_t> sx;
    std::vector<uint8_t> nn;
    std::mt19937 random(7);
    for (const SystemChannels& s : EPOCH) {
        std::vector<int> order(size_t(s.count));
        std::iota(order.begin(), order.end(), 0);
        if (outOfOrder) std::shuffle(order.begin(), order.end(), random);
        for (int k : order) {
            sx.push_back(s.code);
            sx.push_back(uint8_t(s.firstNumber + (s.code == RX_GLONASS ? k : 2 * k)));
            if (s.code == RX_GLONASS) nn.push_back(uint8_t(k + 1));
        }
    }
    e.channels = int(sx.size() / 2);
    sx.push_back(0);
    sx.push_back(0);
    e.messages.emplace_back("SX", sx);
    nn.push_back(0);
    nn.push_back(0);
    e.messages.emplace_back("NN", nn);
    for (const char* id : {"FC", "F1", "F2", "F3", "F5", "Fl"}) {
        std::vector<uint8_t> flags;
        for (int i = 0; i < e.channels; ++i) {
            flags.push_back(0x40);
            flags.push_back(0);
        }
        flags.push_back(0);
        flags.push_back(0);
        e.messages.emplace_back(id, flags);
    }
    addMessage(e, "rc", 4, 11);
    addMessage(e, "rx", 4, 13);
    addMessage(e, "DX", 4, 17);
    addMessage(e, "DC", 4, 19);
    for (const char* id : {"1r", "2r", "3r", "5r", "lr", "0d", "1d", "2d", "3d", "5d", "ld"}) addMessage(e, id, 2, 23);
    for (const char* id : {"cp", "1p", "2p", "3p", "5p", "lp"}) addMessage(e, id, 4, 29);
    for (const char* id : {"CE", "1E", "2E", "3E", "5E", "lE"}) addMessage(e, id, 1, 31);
    return e;
}

void decodeAll(RawObsBuffers& b, const EpochMessages& e) {
    resetChannelCounts(b);
    for (const auto& [id, body] : e.messages) decodeChannelMessage(b, id, body.data(), int(body.size()) - 1);
}

// The buffers after the epoch's messages, and a state whose lists and codes already hold the
// epoch's satellites (the steady state of a long log).
struct EpochFixture {
    std::unique_ptr<RawObsBuffers> buffers = std::make_unique<RawObsBuffers>();
    std::unique_ptr<ObsState> obs = std::make_unique<ObsState>();
    RunChoice choice;
    EpochFixture() {
        choice.format = rinexFormat(RINEX_305);
        decodeAll(*buffers, epochMessages());
        inventoryEpoch(*obs, *buffers, choice);
        clearEpochSlots(obs->slots);
    }
};

void BM_Pass1InventoryAndClear(benchmark::State& state) {
    EpochFixture f;
    for (auto _ : state) {
        inventoryEpoch(*f.obs, *f.buffers, f.choice);
        clearEpochSlots(f.obs->slots);
        benchmark::DoNotOptimize(f.obs->slots.used);
    }
}
BENCHMARK(BM_Pass1InventoryAndClear);

void BM_Pass2AssemblyAndClear(benchmark::State& state) {
    EpochFixture f;
    f.obs->inventoryMode = false;
    for (auto _ : state) {
        assembleEpoch(*f.obs, *f.buffers, f.choice);
        clearEpochSlots(f.obs->slots);
        benchmark::DoNotOptimize(f.obs->slots.used);
    }
}
BENCHMARK(BM_Pass2AssemblyAndClear);

// Decoding the epoch's channel messages into the buffers; argument 1: as pass 1 decodes them,
// the value arrays stepped over.
void BM_DecodeChannelMessages(benchmark::State& state) {
    const EpochMessages e = epochMessages();
    auto b = std::make_unique<RawObsBuffers>();
    b->stepOverValues = state.range(0) != 0;
    for (auto _ : state) {
        decodeAll(*b, e);
        benchmark::DoNotOptimize(b->buf_SX.count);
    }
}
BENCHMARK(BM_DecodeChannelMessages)->Arg(0)->Arg(1);

// The whole pass-2 epoch: its messages decoded, the claims with the GLONASS slot numbers (from
// the claim memo after the first round), the assembly, the CDMA merge, the ordering and
// satellite count, the clearing. Argument 1: channels out of order.
void BM_Pass2Epoch(benchmark::State& state) {
    const EpochMessages e = epochMessages(state.range(0) != 0);
    EpochFixture f;
    f.obs->inventoryMode = false;
    auto receiver = std::make_unique<ReceiverState>();
    for (auto _ : state) {
        decodeAll(*f.buffers, e);
        assemblePass2Epoch(*f.obs, *receiver, *f.buffers, f.choice);
        mergeGlonassCdma(*f.obs);
        orderSlotsAndCount(*f.obs, f.choice);
        benchmark::DoNotOptimize(f.obs->epochSatelliteCount);
        clearEpochSlots(f.obs->slots);
    }
}
BENCHMARK(BM_Pass2Epoch)->Arg(0)->Arg(1);

}  // namespace
