// Output streams: glibc cookie streams whose write function passes the text through the
// Compact RINEX encoder and/or a gzip deflate stream to the real file, as it is written. The
// deflate and the file writes below it run on a thread of the stream's own, behind a chunk
// ring: the converter's thread only copies the text in (blocking while the ring is full).
#include "app/output_streams.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#define ZLIB_CONST
#include <zlib.h>

#include "qc/chunk_ring.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr size_t STREAM_BUFFER = 1 << 16;       // bytes the FILE* gathers before each write call
constexpr size_t DEFLATE_BUFFER = 1 << 16;      // compressed bytes gathered before each file write
constexpr int GZIP_WINDOW_BITS = 15 + 16;       // 32 KB window, gzip wrapper (no name, time 0)
constexpr int GZIP_LEVEL = 1;                   // fastest: a day at 1 s is gigabytes of text

// One open output file and its layers. With gzip, the deflater, its buffer and the file belong
// to the ring's consumer thread until the ring is finished.
struct OutputStream {
    std::FILE* file = nullptr;                  // the file on disk
    bool gzip = false;
    z_stream deflater{};
    unsigned char deflated[DEFLATE_BUFFER];
    ChunkRing ring;                             // text on its way to the deflate (gzip only)
    std::unique_ptr<CrxEncoder> encoder;        // only for Compact RINEX
    std::atomic<int> error{0};                  // errno of the first failure on either thread, 0 = none
};

void fail(OutputStream& s, int error) {
    int none = 0;
    s.error.compare_exchange_strong(none, error != 0 ? error : EIO);
}

void writeFile(OutputStream& s, const void* data, size_t size) {
    if (s.error == 0 && size > 0 && std::fwrite(data, 1, size, s.file) != size) fail(s, errno);
}

// Deflates into the buffer, writing it out each time it fills; flush Z_FINISH ends the stream.
void deflateInto(OutputStream& s, const char* data, size_t size, int flush) {
    z_stream& z = s.deflater;
    z.next_in = reinterpret_cast<const Bytef*>(data);
    z.avail_in = uInt(size);
    for (;;) {
        const int result = deflate(&z, flush);
        if (result == Z_STREAM_ERROR) return fail(s, EIO);
        if (z.avail_out == 0) {
            writeFile(s, s.deflated, DEFLATE_BUFFER);
            z.next_out = s.deflated;
            z.avail_out = uInt(DEFLATE_BUFFER);
            continue;
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0) return;
    }
}

// The ring's consumer: deflates each chunk (at most CHUNK_RING_BYTES, within avail_in's 32
// bits) into the file; after a failure the chunks are only taken off the ring.
void deflateChunk(void* context, const char* data, size_t size) {
    OutputStream& s = *static_cast<OutputStream*>(context);
    if (s.error == 0) deflateInto(s, data, size, Z_NO_FLUSH);
}

// The bytes below the encoder: onto the ring to be deflated, or straight to the file.
void emit(OutputStream& s, const char* data, size_t size) {
    if (!s.gzip) return writeFile(s, data, size);
    if (s.error == 0) writeChunkRing(s.ring, data, size);
}

void drainEncoder(OutputStream& s) {
    CrxEncoder& e = *s.encoder;
    if (e.fault) fail(s, EINVAL);
    emit(s, e.out, size_t(e.outLength));
    e.outLength = 0;
}

ssize_t writeLayers(void* cookie, const char* data, size_t size) {
    OutputStream& s = *static_cast<OutputStream*>(cookie);
    if (s.encoder) {
        size_t used = 0;
        while (used < size && s.error == 0) {
            used += feedCrxText(*s.encoder, data + used, size - used);
            drainEncoder(s);
        }
    } else {
        emit(s, data, size);
    }
    if (s.error != 0) {
        errno = s.error;
        return 0;   // a cookie stream's failed write: 0, never negative (stdio would count -1 as bytes)
    }
    return ssize_t(size);
}

int closeLayers(void* cookie) {
    std::unique_ptr<OutputStream> s(static_cast<OutputStream*>(cookie));
    if (s->encoder && s->error == 0) {
        finishCrxEncoder(*s->encoder);
        drainEncoder(*s);
    }
    if (s->gzip) {
        finishChunkRing(s->ring);               // the deflater is this thread's again
        if (s->error == 0) {
            deflateInto(*s, nullptr, 0, Z_FINISH);
            writeFile(*s, s->deflated, DEFLATE_BUFFER - s->deflater.avail_out);
        }
        deflateEnd(&s->deflater);
    }
    if (s->error == 0 && std::ferror(s->file)) fail(*s, errno);
    if (std::fclose(s->file) != 0) fail(*s, errno);
    if (s->error == 0) return 0;
    errno = s->error;
    return -1;
}

void startEncoder(OutputStream& s, const OutputFormat& format) {
    s.encoder = std::make_unique<CrxEncoder>();
    startCrxEncoder(*s.encoder, format.program, format.date);
}

}  // namespace

std::FILE* openOutputStream(const std::string& path, const OutputFormat& format) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (!format.gzip && !format.compactRinex)) return file;
    auto s = std::make_unique<OutputStream>();
    s->file = file;
    if (format.gzip) {
        s->gzip = true;
        if (deflateInit2(&s->deflater, GZIP_LEVEL, Z_DEFLATED, GZIP_WINDOW_BITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            std::fclose(file);
            errno = ENOMEM;
            return nullptr;
        }
        s->deflater.next_out = s->deflated;
        s->deflater.avail_out = uInt(DEFLATE_BUFFER);
        if (!startChunkRing(s->ring, deflateChunk, s.get())) {
            deflateEnd(&s->deflater);
            std::fclose(file);
            errno = ENOMEM;
            return nullptr;
        }
    }
    if (format.compactRinex) startEncoder(*s, format);
    const cookie_io_functions_t functions = {nullptr, writeLayers, nullptr, closeLayers};
    std::FILE* stream = fopencookie(s.get(), "wb", functions);
    if (!stream) {
        const int error = errno;
        if (s->gzip) {
            finishChunkRing(s->ring);
            deflateEnd(&s->deflater);
        }
        std::fclose(file);
        errno = error;
        return nullptr;
    }
    s.release();                                // the stream owns it now; closeLayers frees it
    std::setvbuf(stream, nullptr, _IOFBF, STREAM_BUFFER);
    return stream;
}

std::string closeOutputStream(std::FILE* file) {
    const bool failed = std::ferror(file) != 0;
    const int savedErrno = errno;
    if (std::fclose(file) != 0) return std::strerror(errno);
    if (failed) return std::strerror(savedErrno != 0 ? savedErrno : EIO);
    return {};
}
