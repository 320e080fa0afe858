// Per-channel observation messages: one element per receiver channel, in "SX" order.
#pragma once

#include "log/log.h"

// Identifiers of every per-channel message.
inline constexpr const char* CHANNEL_MESSAGE_IDS[] = {
    "SX", "SI", "NN", "EL", "TC", "rc", "rx", "cr", "cp", "cc", "c1", "c2", "c3", "c5", "cl",
    "0d", "1r", "1p", "1d", "1E", "2r", "2p", "2d", "2E", "3r", "3p", "3d", "3E", "5r", "5p",
    "5d", "5E", "lr", "lp", "ld", "lE", "CE", "DC", "DX", "FC", "F1", "F2", "F3", "F5", "Fl", "SS"};

// Copies the elements of one message of L body bytes into its buffer, unscaled. Elements past
// the buffer's capacity are dropped; the count says how many were stored. True when stored.
bool decodeChannelMessage(RawObsBuffers& buffers, const char id[2], const uint8_t* body, int length);

// A new epoch starts with every per-channel buffer empty (bytes stay, counts become 0).
void resetChannelCounts(RawObsBuffers& buffers);
