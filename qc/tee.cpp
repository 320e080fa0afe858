// The observation stream seen by the report: a stdio cookie stream whose writes go on to the
// observation file and, byte for byte, to the report's text consumer. The consumer runs on a
// thread of its own behind a fixed ring of chunks, so the report costs the conversion little
// wall time; closing the stream waits for it to finish.
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "qc/qc.h"

namespace {

constexpr std::size_t TEE_BUFFER_BYTES = 1 << 20;   // the stream's own buffer: one write per MiB
constexpr std::size_t TEE_CHUNK_BYTES = 1 << 20;    // one queued piece of text
constexpr int TEE_CHUNKS = 8;                       // pieces queued for the consumer

struct QcTee {
    std::FILE* out = nullptr;
    QcState* qc = nullptr;
    std::unique_ptr<char[]> text{new char[TEE_CHUNKS * TEE_CHUNK_BYTES]};
    std::size_t used[TEE_CHUNKS] = {};
    int head = 0, tail = 0, filled = 0;   // next chunk to fill, next to consume, chunks queued
    bool closing = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread consumer;
};

void consumeChunks(QcTee* tee) {
    for (;;) {
        std::unique_lock<std::mutex> guard(tee->lock);
        tee->changed.wait(guard, [tee] { return tee->filled > 0 || tee->closing; });
        if (tee->filled == 0) return;   // closing and nothing left
        const int chunk = tee->tail;
        guard.unlock();
        qcConsumeObsText(*tee->qc, tee->text.get() + std::size_t(chunk) * TEE_CHUNK_BYTES, tee->used[chunk]);
        guard.lock();
        tee->tail = (tee->tail + 1) % TEE_CHUNKS;
        --tee->filled;
        tee->changed.notify_all();
    }
}

void queueText(QcTee* tee, const char* data, std::size_t n) {
    while (n > 0) {
        const std::size_t piece = n < TEE_CHUNK_BYTES ? n : TEE_CHUNK_BYTES;
        std::unique_lock<std::mutex> guard(tee->lock);
        tee->changed.wait(guard, [tee] { return tee->filled < TEE_CHUNKS; });
        const int chunk = tee->head;
        guard.unlock();
        std::memcpy(tee->text.get() + std::size_t(chunk) * TEE_CHUNK_BYTES, data, piece);
        tee->used[chunk] = piece;
        guard.lock();
        tee->head = (tee->head + 1) % TEE_CHUNKS;
        ++tee->filled;
        tee->changed.notify_all();
        data += piece;
        n -= piece;
    }
}

ssize_t teeWrite(void* cookie, const char* data, std::size_t n) {
    QcTee* tee = static_cast<QcTee*>(cookie);
    const std::size_t written = std::fwrite(data, 1, n, tee->out);
    queueText(tee, data, written);
    if (written < n) return written > 0 ? ssize_t(written) : -1;   // errno set by the file's write
    return ssize_t(n);
}

int teeClose(void* cookie) {
    QcTee* tee = static_cast<QcTee*>(cookie);
    {
        const std::lock_guard<std::mutex> guard(tee->lock);
        tee->closing = true;
    }
    tee->changed.notify_all();
    tee->consumer.join();
    const bool failed = std::ferror(tee->out) != 0;
    const int savedErrno = errno;
    const int closed = std::fclose(tee->out);
    delete tee;
    if (failed) {
        errno = savedErrno;
        return EOF;
    }
    return closed;
}

}  // namespace

std::FILE* openQcTee(std::FILE* out, QcState& qc) {
    QcTee* tee = new QcTee;
    tee->out = out;
    tee->qc = &qc;
    cookie_io_functions_t io{};
    io.write = teeWrite;
    io.close = teeClose;
    std::FILE* stream = fopencookie(tee, "wb", io);
    if (!stream) {
        delete tee;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, TEE_BUFFER_BYTES);
    tee->consumer = std::thread(consumeChunks, tee);
    return stream;
}
