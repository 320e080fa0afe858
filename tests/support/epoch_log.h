// Builds the per-channel observation messages of whole epochs for test logs: "~~", "RD", "SX",
// "NN", ranges, phases, Dopplers, strengths, tracking flags and "TD", all through LogBuilder.
#pragma once

#include <cstdint>
#include <vector>

#include "support/message_writer.h"

// One signal of a channel: the raw values of its messages.
struct RawSignal {
    bool tracked = false;       // tracking-flag bit 6
    int16_t range = 0;          // relative pseudorange ("1r" ...; unused for the main signal)
    int32_t phase = 0;          // "cp", "1p", ...
    int16_t doppler = 0;        // relative Doppler ("0d", "1d", ...)
    uint8_t strength = 0;       // "CE", "1E", ... in 0.25 dB-Hz
};

// One receiver channel of an epoch.
struct RawChannel {
    uint8_t system = 1;         // "SX" system code: 1 GPS, 2 GLONASS, 3 SBAS, 4 Galileo, 5 QZSS, 6 BeiDou, 7 NavIC, 9 CDMA
    uint8_t number = 0;         // PRN; GLONASS: frequency number as a signed byte; CDMA: slot number
    uint8_t glonassSlot = 0;    // "NN" value of a GLONASS channel
    int32_t range = 0;          // "rx"
    int32_t doppler = 0;        // "DX"
    RawSignal signal[6];        // "c", "1", "2", "3", "5", "l"
};

struct RawEpoch {
    uint32_t msOfDay = 0;
    int year = 2024, month = 1, day = 1;
    double clockOffset = 0;     // s, "TO" after the date when not 0
    std::vector<RawChannel> channels;
    bool endMessage = true;     // close the epoch with "TD"
};

// Appends the messages of one epoch.
void appendEpoch(LogBuilder& log, const RawEpoch& epoch);
