// The chunk ring: one mutex and one condition for both sides; the chunk being filled by the
// writer (head) is never one the consumer holds, since at most CHUNK_RING_CHUNKS - 1 others
// are handed over while it is open.
#include "qc/chunk_ring.h"

#include <cstring>
#include <new>
#include <system_error>

namespace {

void consumeChunks(ChunkRing* ring) {
    for (;;) {
        std::unique_lock<std::mutex> guard(ring->lock);
        ring->changed.wait(guard, [ring] { return ring->filled > 0 || ring->closing; });
        if (ring->filled == 0) return;   // closing and nothing left
        const int chunk = ring->tail;
        guard.unlock();
        ring->consume(ring->context, ring->text.get() + std::size_t(chunk) * CHUNK_RING_BYTES, ring->used[chunk]);
        guard.lock();
        ring->tail = (ring->tail + 1) % CHUNK_RING_CHUNKS;
        --ring->filled;
        ring->changed.notify_all();
    }
}

// Hands the head chunk over and waits until the next one is free.
void handOver(ChunkRing& ring) {
    std::unique_lock<std::mutex> guard(ring.lock);
    ring.head = (ring.head + 1) % CHUNK_RING_CHUNKS;
    ++ring.filled;
    ring.changed.notify_all();
    ring.changed.wait(guard, [&ring] { return ring.filled < CHUNK_RING_CHUNKS; });
    ring.used[ring.head] = 0;
}

}  // namespace

bool startChunkRing(ChunkRing& ring, ChunkConsumer consume, void* context) {
    ring.text.reset(new (std::nothrow) char[std::size_t(CHUNK_RING_CHUNKS) * CHUNK_RING_BYTES]);
    if (!ring.text) return false;
    ring.consume = consume;
    ring.context = context;
    try {
        ring.consumer = std::thread(consumeChunks, &ring);
    } catch (const std::system_error&) {
        ring.text.reset();
        return false;
    }
    return true;
}

void writeChunkRing(ChunkRing& ring, const char* data, std::size_t size) {
    while (size > 0) {
        std::size_t& used = ring.used[ring.head];
        const std::size_t room = CHUNK_RING_BYTES - used;
        const std::size_t piece = size < room ? size : room;
        std::memcpy(ring.text.get() + std::size_t(ring.head) * CHUNK_RING_BYTES + used, data, piece);
        used += piece;
        data += piece;
        size -= piece;
        if (used == CHUNK_RING_BYTES) handOver(ring);
    }
}

void finishChunkRing(ChunkRing& ring) {
    if (ring.used[ring.head] > 0) handOver(ring);
    {
        const std::lock_guard<std::mutex> guard(ring.lock);
        ring.closing = true;
    }
    ring.changed.notify_all();
    ring.consumer.join();
}
