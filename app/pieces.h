// What the threaded passes share: the ring of log pieces their reading thread fills and their
// workers read, a reader over a piece's bytes, and the joining of the workers.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "log/log.h"
#include "rinex_obs/rinex_obs.h"

// The piece of sequence number `sequence` in a ring that holds the latest pieces in turn.
template <typename Piece>
Piece& pieceOf(std::vector<std::unique_ptr<Piece>>& ring, int64_t sequence) {
    return *ring[size_t(sequence % int64_t(ring.size()))];
}

// A reader of log bytes held in memory (a piece): no file behind it, the log ends with them.
// The bytes stay the caller's: set data back to nullptr before the reader is closed.
inline void readFromMemory(LogReader& reader, TextSink& bytes) {
    reader.data = reinterpret_cast<uint8_t*>(bytes.bytes.get());
    reader.end = int(bytes.size);
    reader.fileEnded = true;
}

// Joins the workers on every way out of a pass: the pipeline is marked read to its end, and
// every waiting worker wakes to find nothing more to take (Pipeline: mutex, changed, scanned).
template <typename Pipeline>
struct JoinedWorkers {
    Pipeline& p;
    std::vector<std::thread> threads;
    ~JoinedWorkers() {
        {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.scanned = true;
            p.changed.notify_all();
        }
        for (std::thread& t : threads) t.join();
    }
};
