// The observation stream seen by the report: a stdio cookie stream whose writes go on to the
// observation file and, byte for byte, to the report's text consumer.
#include <cerrno>
#include <cstdio>

#include "qc/qc.h"

namespace {

constexpr std::size_t TEE_BUFFER_BYTES = 1 << 16;

struct QcTee {
    std::FILE* out;
    QcState* qc;
};

ssize_t teeWrite(void* cookie, const char* data, std::size_t n) {
    QcTee* tee = static_cast<QcTee*>(cookie);
    const std::size_t written = std::fwrite(data, 1, n, tee->out);
    qcConsumeObsText(*tee->qc, data, written);
    if (written < n) return written > 0 ? ssize_t(written) : -1;   // errno set by the file's write
    return ssize_t(n);
}

int teeClose(void* cookie) {
    QcTee* tee = static_cast<QcTee*>(cookie);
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
    QcTee* tee = new QcTee{out, &qc};
    cookie_io_functions_t io{};
    io.write = teeWrite;
    io.close = teeClose;
    std::FILE* stream = fopencookie(tee, "wb", io);
    if (!stream) {
        delete tee;
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IOFBF, TEE_BUFFER_BYTES);
    return stream;
}
