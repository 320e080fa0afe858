// The observation stream seen by the report: a stdio cookie stream whose writes go on to the
// observation file and, byte for byte, to the report's text consumer. The consumer runs on a
// thread of its own behind a fixed ring of chunks, so the report costs the conversion little
// wall time; closing the stream waits for it to finish.
#include <cerrno>
#include <cstdio>

#include "qc/chunk_ring.h"
#include "qc/qc.h"

namespace {

constexpr std::size_t TEE_BUFFER_BYTES = 1 << 20;   // the stream's own buffer: one write per MiB

struct QcTee {
    std::FILE* out = nullptr;
    QcState* qc = nullptr;
    ChunkRing ring;                                  // text on its way to the report's consumer
};

void consumeText(void* context, const char* data, std::size_t size) {
    qcConsumeObsText(*static_cast<QcState*>(context), data, size);
}

ssize_t teeWrite(void* cookie, const char* data, std::size_t n) {
    QcTee* tee = static_cast<QcTee*>(cookie);
    const std::size_t written = std::fwrite(data, 1, n, tee->out);
    writeChunkRing(tee->ring, data, written);
    if (written < n) return ssize_t(written);   // errno set by the file's write; never negative for stdio
    return ssize_t(n);
}

int teeClose(void* cookie) {
    QcTee* tee = static_cast<QcTee*>(cookie);
    finishChunkRing(tee->ring);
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
    if (!startChunkRing(tee->ring, consumeText, &qc)) {
        delete tee;
        return nullptr;
    }
    std::FILE* stream = fopencookie(tee, "wb", io);
    if (!stream) {
        finishChunkRing(tee->ring);
        delete tee;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, TEE_BUFFER_BYTES);
    return stream;
}
