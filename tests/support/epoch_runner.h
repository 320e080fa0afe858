// Runs the converter's own two passes over a built log and offers short builders for
// per-channel messages.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/passes.h"
#include "log/channel_messages.h"
#include "support/log_feed.h"

// One tracked channel of "SX": receiver system code and satellite number byte.
struct Channel {
    uint8_t system;
    uint8_t number;
};

inline std::vector<uint8_t> sxBody(const std::vector<Channel>& channels) {
    Body b;
    for (const Channel& c : channels) b.u8(c.system).u8(c.number);
    return b;
}
inline std::vector<uint8_t> flagsBody(const std::vector<uint16_t>& flags) {
    Body b;
    for (uint16_t f : flags) b.u16(f);
    return b;
}
inline std::vector<uint8_t> i32Body(const std::vector<int32_t>& values) {
    Body b;
    for (int32_t v : values) b.i32(v);
    return b;
}
inline std::vector<uint8_t> i16Body(const std::vector<int16_t>& values) {
    Body b;
    for (int16_t v : values) b.i16(v);
    return b;
}
inline std::vector<uint8_t> u8Body(const std::vector<uint8_t>& values) {
    Body b;
    for (uint8_t v : values) b.u8(v);
    return b;
}

constexpr uint16_t TRACKED = 0x40;

struct EpochRunner {
    std::unique_ptr<Conversion> c = std::make_unique<Conversion>();
    std::string name;

    explicit EpochRunner(std::string testName) : name(std::move(testName)) {}

    // Pass 1 of the converter over the built log, then the steps between the passes.
    void pass1(const LogBuilder& log) {
        LogReader reader;
        if (!openLog(reader, writeFile(scratchDir(name + "_pass1") + "/test.krf", log.bytes).c_str())) return;
        runPass1(*c, reader);
        closeLog(reader);
        preparePass2(*c);
    }

    // Pass 2 of the converter over the built log (its observation file in the test's scratch
    // folder); onEpoch sees each epoch at its writing point, before its slots are freed.
    void pass2(const LogBuilder& log, const std::function<void(const Conversion&)>& onEpoch) {
        const std::string dir = scratchDir(name + "_pass2");
        LogReader reader;
        if (!openLog(reader, writeFile(dir + "/test.krf", log.bytes).c_str())) return;
        std::FILE* obs = std::fopen((dir + "/test.obs").c_str(), "wb");
        EpochObserver observer;
        observer.context = const_cast<std::function<void(const Conversion&)>*>(&onEpoch);
        observer.onEpoch = [](void* context, const Conversion& conversion, bool) {
            (*static_cast<const std::function<void(const Conversion&)>*>(context))(conversion);
        };
        runPass2(*c, reader, obs, observer);
        std::fclose(obs);
        closeLog(reader);
    }

    // Only the messages of one epoch read into the buffers (no pass logic), for step tests.
    void load(const LogBuilder& log) {
        readBuiltLog(log, name + "_load", c->input, [&](const Message& m) {
            if (isMessage(m, "~~")) resetChannelCounts(c->input.obs);
        });
    }

    ObsState& obs() { return c->obs; }
    RunChoice& settings() { return c->settings.choice; }
};
