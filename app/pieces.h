// The threaded observation pass's pieces: the ring of log pieces its reading thread fills and
// its workers read, a reader over a piece's bytes, and the joining of the workers.
#pragma once

#include <cstdint>
#include <cstring>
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
    reader.data = reinterpret_cast<const uint8_t*>(bytes.bytes.get());
    reader.end = int(bytes.size);
    reader.fileEnded = true;
}

// The log bytes a reading thread has consumed for its current piece: they stay in the reader's
// buffer until it would move them, and go to the piece in runs, not message by message.
struct PieceSpan {
    int64_t start = 0;    // log position of the piece's first byte
    int64_t copied = 0;   // the first log position not in the piece yet
};
constexpr int MAX_MESSAGE_BYTES = 5 + MAX_RECORD_BYTES;   // identifier, length field, body, separators

// The bytes from span.copied up to log position `to`, still in the reader's buffer, to the piece.
inline void copyRun(TextSink& log, PieceSpan& span, const LogReader& reader, int64_t to) {
    const size_t size = size_t(to - span.copied);
    if (size > 0) {
        std::memcpy(textRoom(log, size), reader.data + (span.copied - reader.dataOffset), size);
        log.size += size;
    }
    span.copied = to;
}
// Before each message: the reader moves its buffer's bytes only to make room for a message
// longer than what is left, so the run read so far goes to the piece first.
inline void copyBeforeRead(TextSink& log, PieceSpan& span, const LogReader& reader) {
    if (reader.end - reader.begin < MAX_MESSAGE_BYTES) copyRun(log, span, reader, logPosition(reader));
}
// A new piece from log position `at`.
inline void startSpan(PieceSpan& span, int64_t at) { span.start = span.copied = at; }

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
