// Runs the observation steps of both passes over a built log, at the points where the
// converter's driver calls them, and offers short builders for per-channel messages.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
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

    // Pass 1: inventory at each epoch end ("TD", next "~~", end of log), then the steps
    // between the passes.
    void pass1(const LogBuilder& log) {
        bool open = false;
        auto close = [&] {
            applyGlonassNumbers(c->receiver, c->input.obs, c->obs.slots);
            inventoryEpoch(c->obs, c->input.obs, c->settings);
            clearPass1Slots(c->obs.slots);
            open = false;
        };
        readBuiltLog(log, name + "_pass1", c->input, [&](const Message& m) {
            if (isMessage(m, "~~")) {
                if (open) close();
                resetChannelCounts(c->input.obs);
                open = true;
            }
            dispatchReceiverPass1(c->receiver, c->epochTime, c->input, c->obs.slots, m);
            if (isMessage(m, "TD")) close();
        });
        if (open) close();
        c->obs.satelliteTotal = countListedSatellites(c->obs.phaseShift, c->settings);
        c->obs.inventoryMode = false;
        sortSatelliteLists(c->obs.phaseShift);
        startPass2Clock(c->receiver.clock);
        resetChannelCounts(c->input.obs);
    }

    // Pass 2: each epoch assembled, merged and ordered; onEpoch sees it before it is cleared.
    void pass2(const LogBuilder& log, const std::function<void(const Conversion&)>& onEpoch) {
        bool open = false;
        auto close = [&] {
            updateCurrent(c->epochTime, c->receiver.clock);
            applyGlonassNumbers(c->receiver, c->input.obs, c->obs.slots);
            assembleEpoch(c->obs, c->input.obs, c->settings);
            if (c->settings.glonassCdmaEnabled) mergeGlonassCdma(c->obs);
            orderSlotsAndCount(c->obs, c->settings);
            onEpoch(*c);
            clearEpochSlots(c->obs.slots);
            open = false;
        };
        readBuiltLog(log, name + "_pass2", c->input, [&](const Message& m) {
            if (isMessage(m, "~~")) {
                if (open) close();
                resetChannelCounts(c->input.obs);
                open = true;
            }
            dispatchReceiverPass2(c->receiver, c->epochTime, c->input, c->obs.slots, c->settings, m);
            if (isMessage(m, "TD") && open) close();
        });
        if (open) close();
    }

    // Only the messages of one epoch read into the buffers (no pass logic), for step tests.
    void load(const LogBuilder& log) {
        readBuiltLog(log, name + "_load", c->input, [&](const Message& m) {
            if (isMessage(m, "~~")) resetChannelCounts(c->input.obs);
        });
    }

    ObsState& obs() { return c->obs; }
    RunSettings& settings() { return c->settings; }
};
