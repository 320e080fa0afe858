// A fixed ring of text chunks between a writer and a consumer thread: the writer copies its
// bytes into the chunk being filled and hands each full chunk over; the consumer thread takes
// them in order. Memory is bounded (CHUNK_RING_CHUNKS x CHUNK_RING_BYTES, allocated once) and
// the writer blocks while every chunk waits for the consumer. Used by the quality report's tee.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

constexpr std::size_t CHUNK_RING_BYTES = 1 << 20;   // one chunk of text
constexpr int CHUNK_RING_CHUNKS = 8;                 // chunks in the ring

// Called on the consumer thread with each chunk, in the writer's order.
using ChunkConsumer = void (*)(void* context, const char* data, std::size_t size);

struct ChunkRing {
    std::unique_ptr<char[]> text;           // CHUNK_RING_CHUNKS x CHUNK_RING_BYTES
    std::size_t used[CHUNK_RING_CHUNKS] = {};
    int head = 0, tail = 0, filled = 0;     // chunk being filled, next to consume, chunks handed over
    bool closing = false;
    ChunkConsumer consume = nullptr;
    void* context = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    std::thread consumer;
};

// Allocates the chunks and starts the consumer thread; false (nothing started) when either fails.
bool startChunkRing(ChunkRing& ring, ChunkConsumer consume, void* context);
// Copies the bytes in, handing over each chunk as it fills; blocks while the ring is full.
void writeChunkRing(ChunkRing& ring, const char* data, std::size_t size);
// Hands over the partly filled chunk, waits until the consumer has taken every chunk, and
// ends the thread. The ring can be dropped afterwards.
void finishChunkRing(ChunkRing& ring);
