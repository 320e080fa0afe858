// Output streams: glibc cookie streams whose write function passes the text through the
// Compact RINEX encoder and/or a gzip deflate stream to the real file, as it is written. The
// deflate and the file writes below it run on worker threads of the stream's own, in blocks
// (app/gzip_blocks.h): the converter's thread only copies the text in (blocking while every
// block is in flight).
#include "app/output_streams.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/gzip_blocks.h"
#include "rinex_obs/rinex_obs.h"

namespace {

constexpr size_t STREAM_BUFFER = 1 << 16;       // bytes the FILE* gathers before each write call

// One open output file and its layers. With gzip, the file belongs to the deflating workers
// until their blocks are finished.
struct OutputStream {
    std::FILE* file = nullptr;                  // the file on disk
    bool gzip = false;
    GzipBlocks blocks;                          // text on its way to the deflate (gzip only)
    std::unique_ptr<CrxEncoder> encoder;        // only for Compact RINEX
    int error = 0;                              // errno of the first failure, 0 = none (this thread's:
                                                // the workers' failures arrive through blocks.error)
};

void fail(OutputStream& s, int error) {
    if (s.error == 0) s.error = error != 0 ? error : EIO;
}

void writeFile(OutputStream& s, const void* data, size_t size) {
    if (s.error == 0 && size > 0 && std::fwrite(data, 1, size, s.file) != size) fail(s, errno);
}

// The bytes below the encoder: into the blocks to be deflated, or straight to the file.
void emit(OutputStream& s, const char* data, size_t size) {
    if (!s.gzip) return writeFile(s, data, size);
    if (s.error != 0) return;
    writeGzipBlocks(s.blocks, data, size);
    if (s.blocks.error != 0) fail(s, s.blocks.error);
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
        const int error = finishGzipBlocks(s->blocks);   // the file is this thread's again
        if (error != 0) fail(*s, error);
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
        if (!startGzipBlocks(s->blocks, file, format.deflateThreads)) {
            const int error = errno;
            std::fclose(file);
            errno = error;
            return nullptr;
        }
    }
    if (format.compactRinex) startEncoder(*s, format);
    const cookie_io_functions_t functions = {nullptr, writeLayers, nullptr, closeLayers};
    std::FILE* stream = fopencookie(s.get(), "wb", functions);
    if (!stream) {
        const int error = errno;
        if (s->gzip) finishGzipBlocks(s->blocks);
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
