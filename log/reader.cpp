// KRF message framing: identifier, three-digit hexadecimal length L, L body bytes whose last
// is the checksum, and one separator byte (two after "JP", "MF", "PM", "TD" and ">>").
#include <fcntl.h>
#include <lzma.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/channel_messages.h"
#include "log/log.h"

// The decompression state of a compressed log: one block of compressed bytes read from the file
// and the stream of its format, decompressed straight into the reader's buffer.
struct LogDecoder {
    uint8_t* in = nullptr;          // READ_BUFFER_BYTES of compressed bytes
    size_t inBegin = 0, inEnd = 0;  // unread compressed bytes
    bool inEnded = false;           // the file has no more compressed bytes
    bool streamEnded = false;       // the latest stream (gzip member, zstd frame) reached its end
    z_stream gzip{};
    lzma_stream xz = LZMA_STREAM_INIT;
    ZSTD_DStream* zstd = nullptr;
};

namespace {

enum class MessageClass : uint8_t {
    Unknown,     // skipped by its length field
    Channel,     // per-channel arrays, decoded into RawObsBuffers
    Kept,        // body kept whole in its record
    Discarded,   // consumed, content never used
    Variant,     // kept only at an accepted length
    JP, TD, PM, Event, SE, TwoSeparators,
};

constexpr int MAX_ACCEPTED_LENGTHS = 3;

struct Handling {
    MessageClass kind = MessageClass::Unknown;
    int8_t record = -1;          // RecordIndex of kept and variant messages
    PassHandler pass1 = ON_NONE, pass2 = ON_NONE;
    int16_t minLength = 0;       // kept messages: shortest L that holds the fields read
    int16_t accepted[MAX_ACCEPTED_LENGTHS] = {};   // variant messages: the lengths kept (0 = none)
};

// One entry of the message registry: identifier, class, record, the handler of each pass,
// and its length rule.
constexpr int NO_RECORD = -1;
struct Registered {
    const char* id;
    MessageClass kind;
    int record = NO_RECORD;
    PassHandler pass1 = ON_NONE, pass2 = ON_NONE;
    int16_t minLength = 0;
    int16_t accepted[MAX_ACCEPTED_LENGTHS] = {};
};

// Every identifier the reader knows besides the per-channel messages. Shortest lengths of kept
// messages: the fields read by the message's handler plus the checksum byte (UTC sets 24,
// Galileo with its GPS offset 38, GLONASS offsets 13, ionospheric sets 39, Galileo ephemeris
// 149, NavIC ephemeris 123).
constexpr Registered REGISTRY[] = {
    {"~~", MessageClass::Kept, REC_TIME, ON_RECEIVER_TIME, ON_RECEIVER_TIME, 5},
    {"RD", MessageClass::Kept, REC_RD, ON_RECEIVER_DATE, ON_RECEIVER_DATE, 6},
    {"PV", MessageClass::Kept, REC_PV, ON_NONE, ON_APPROX_POSITION, 25},
    {"TO", MessageClass::Kept, REC_TO, ON_NONE, ON_CLOCK_OFFSET, 9},
    {"AI", MessageClass::Kept, REC_AI},
    {"UO", MessageClass::Kept, REC_UO, ON_NAV_STORE, ON_NONE, 24},
    {"NU", MessageClass::Kept, REC_NU, ON_NAV_STORE, ON_NONE, 13},
    {"EU", MessageClass::Kept, REC_EU, ON_NAV_STORE, ON_NONE, 38},
    {"QU", MessageClass::Kept, REC_QU, ON_NAV_STORE, ON_NONE, 24},
    {"CU", MessageClass::Kept, REC_CU, ON_NAV_STORE, ON_NONE, 24},
    {"IU", MessageClass::Kept, REC_IU, ON_NAV_STORE, ON_NONE, 24},
    {"IO", MessageClass::Kept, REC_IO, ON_NAV_STORE, ON_NONE, 39},
    {"QI", MessageClass::Kept, REC_QI, ON_NAV_STORE, ON_NONE, 39},
    {"CI", MessageClass::Kept, REC_CI, ON_NAV_STORE, ON_NONE, 39},
    {"II", MessageClass::Kept, REC_II, ON_NAV_STORE, ON_NONE, 39},
    {"EN", MessageClass::Kept, REC_EN, ON_NAV_STORE, ON_NONE, 149},
    {"IE", MessageClass::Kept, REC_IE, ON_NAV_STORE, ON_NONE, 123},
    {"GE", MessageClass::Variant, REC_GE, ON_NAV_STORE, ON_NONE, 0, {GPS_LNAV_LENGTH, GPS_L1C_LENGTH, GPS_ISC_LENGTH}},
    {"QE", MessageClass::Variant, REC_QE, ON_NAV_STORE, ON_NONE, 0, {GPS_LNAV_LENGTH, GPS_L1C_LENGTH, GPS_ISC_LENGTH}},
    {"CN", MessageClass::Variant, REC_CN, ON_NAV_STORE, ON_NONE, 0,
     {BEIDOU_D1D2_LENGTH, BEIDOU_CIVIL_LENGTH, BEIDOU_CIVIL_LONG_LENGTH}},
    {"NE", MessageClass::Variant, REC_NE, ON_NAV_STORE, ON_NONE, 0, {GLONASS_SHORT_LENGTH, GLONASS_LONG_LENGTH}},
    {"WE", MessageClass::Variant, REC_WE, ON_NAV_STORE, ON_NONE, 0, {SBAS_EPHEMERIS_LENGTH}},
    {"WU", MessageClass::Variant, REC_WU, ON_NAV_STORE, ON_NONE, 0, {SBAS_UTC_LENGTH}},
    {"ST", MessageClass::Discarded}, {"NA", MessageClass::Discarded}, {"EA", MessageClass::Discarded},
    {"IA", MessageClass::Discarded}, {"CA", MessageClass::Discarded}, {"WA", MessageClass::Discarded},
    {"DP", MessageClass::Discarded}, {"DO", MessageClass::Discarded}, {"GA", MessageClass::Discarded},
    {"MF", MessageClass::TwoSeparators},
    {">>", MessageClass::TwoSeparators},
    {"SE", MessageClass::SE},
    {"JP", MessageClass::JP, REC_JP, ON_NONE, ON_MARKER_NAME},
    {"TD", MessageClass::TD, NO_RECORD, ON_EPOCH_END, ON_NONE},
    {"PM", MessageClass::PM, NO_RECORD, ON_NONE, ON_RECEIVER_IDENTITY},
    {"==", MessageClass::Event, NO_RECORD, ON_NONE, ON_ANTENNA_TYPE},
    // Per-channel messages with a handler of their own besides their buffer.
    {"SX", MessageClass::Channel, NO_RECORD, ON_SYSTEMS, ON_SYSTEMS},
    {"NN", MessageClass::Channel, NO_RECORD, ON_GLONASS_NUMBERS, ON_NONE},
};

constexpr int key(const char* id) { return uint8_t(id[0]) << 8 | uint8_t(id[1]); }

// The registry indexed by the two identifier bytes.
struct HandlingTable {
    Handling entry[65536];
};

constexpr HandlingTable buildHandlingTable() {
    HandlingTable t{};
    for (const char* id : CHANNEL_MESSAGE_IDS) t.entry[key(id)].kind = MessageClass::Channel;
    for (const Registered& r : REGISTRY) {
        Handling& h = t.entry[key(r.id)];
        h.kind = r.kind;
        h.record = int8_t(r.record);
        h.pass1 = r.pass1;
        h.pass2 = r.pass2;
        h.minLength = r.minLength;
        for (int i = 0; i < MAX_ACCEPTED_LENGTHS; ++i) h.accepted[i] = r.accepted[i];
    }
    return t;
}

constexpr HandlingTable HANDLING = buildHandlingTable();

// Lengths at which a variant message is kept.
bool acceptedVariantLength(const Handling& h, int length) {
    for (int16_t accepted : h.accepted)
        if (accepted != 0 && accepted == length) return true;
    return false;
}

// Value of a hexadecimal digit, -1 for any other byte.
struct HexDigits {
    int8_t value[256];
};
constexpr HexDigits buildHexDigits() {
    HexDigits t{};
    for (int b = 0; b < 256; ++b) t.value[b] = -1;
    for (int d = 0; d < 10; ++d) t.value['0' + d] = int8_t(d);
    for (int d = 0; d < 6; ++d) t.value['a' + d] = t.value['A' + d] = int8_t(10 + d);
    return t;
}
constexpr HexDigits HEX_DIGITS = buildHexDigits();

// The length field as a base-16 string-to-integer conversion: leading blanks, an optional
// sign, digits up to the first non-hexadecimal character; no digit gives 0. Every message of
// a log has three digits, read here by table; blanks and signs take the library's conversion.
// The three hexadecimal digits of a length field into length; false when they are not digits.
bool threeDigitLength(const uint8_t* field, int& length) {
    const int a = HEX_DIGITS.value[field[0]], b = HEX_DIGITS.value[field[1]], c = HEX_DIGITS.value[field[2]];
    length = a << 8 | b << 4 | c;
    return (a | b | c) >= 0;
}

int parseLength(const uint8_t* field) {
    int length;
    if (threeDigitLength(field, length)) return length;
    char text[4] = {char(field[0]), char(field[1]), char(field[2]), 0};
    return int(std::strtol(text, nullptr, 16));
}

// ---- File and decompression blocks ---------------------------------------------------------------

// A block of the file; the progress hears of it unless it is the few bytes that tell the compression.
void readBlock(LogReader& r, uint8_t* out, size_t room, size_t& got, bool reported = true) {
    got = std::fread(out, 1, room, r.file);
    r.fileBytesRead += int64_t(got);
    if (reported && r.progress.onBlock) r.progress.onBlock(r.progress.context, r.fileBytesRead, r.fileSize);
}

void damaged(LogReader& r, const char* what) {
    r.readError = true;
    r.failure = what;
}

// Decompresses into out (room > 0) as much as one call of the format's decoder gives; 0 at the
// end of the data or on damaged data (readError set).
size_t decompress(LogReader& r, uint8_t* out, size_t room) {
    LogDecoder& d = *r.decoder;
    for (;;) {
        if (d.inBegin == d.inEnd && !d.inEnded) {
            size_t got = 0;
            readBlock(r, d.in, READ_BUFFER_BYTES, got);
            d.inBegin = 0;
            d.inEnd = got;
            if (got == 0) {
                d.inEnded = true;
                if (std::ferror(r.file)) {
                    r.readError = true;
                    return 0;
                }
            }
        }
        const size_t avail = d.inEnd - d.inBegin;
        size_t left = avail, outLeft = room;
        bool ended = false, bad = false;
        if (r.compression == LOG_GZIP) {
            d.gzip.next_in = d.in + d.inBegin;
            d.gzip.avail_in = uInt(avail);
            d.gzip.next_out = out;
            d.gzip.avail_out = uInt(room);
            const int rc = inflate(&d.gzip, Z_NO_FLUSH);
            left = d.gzip.avail_in;
            outLeft = d.gzip.avail_out;
            ended = rc == Z_STREAM_END;
            bad = rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR;
            if (ended) inflateReset(&d.gzip);   // a further member may follow
        } else if (r.compression == LOG_XZ) {
            d.xz.next_in = d.in + d.inBegin;
            d.xz.avail_in = avail;
            d.xz.next_out = out;
            d.xz.avail_out = room;
            const lzma_ret rc = lzma_code(&d.xz, d.inEnded ? LZMA_FINISH : LZMA_RUN);
            left = d.xz.avail_in;
            outLeft = d.xz.avail_out;
            ended = rc == LZMA_STREAM_END;
            bad = rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR;
        } else {
            ZSTD_inBuffer input{d.in + d.inBegin, avail, 0};
            ZSTD_outBuffer output{out, room, 0};
            const size_t rc = ZSTD_decompressStream(d.zstd, &output, &input);
            left = avail - input.pos;
            outLeft = room - output.pos;
            bad = ZSTD_isError(rc) != 0;
            ended = !bad && rc == 0;
        }
        d.inBegin += avail - left;
        const size_t produced = room - outLeft;
        if (bad) {
            damaged(r, "damaged compressed data");
            return 0;
        }
        if (ended) d.streamEnded = true;
        else if (produced > 0 || left < avail) d.streamEnded = false;
        if (produced > 0) return produced;
        if (r.compression == LOG_XZ && ended) return 0;   // every concatenated stream is done
        if (d.inBegin == d.inEnd && d.inEnded) {
            if (!d.streamEnded) damaged(r, "the compressed data ends early");
            return 0;
        }
        if (left == avail && left > 0) {   // the decoder takes no more of its input
            damaged(r, "damaged compressed data");
            return 0;
        }
    }
}

// Log bytes into out (room > 0): a block of the file, or the next piece of its decompression.
size_t fill(LogReader& r, uint8_t* out, size_t room) {
    if (r.decoder) return decompress(r, out, room);
    size_t got = 0;
    readBlock(r, out, room, got);
    if (got == 0) r.readError = std::ferror(r.file) != 0;
    return got;
}

// A mapped file cut shorter under the pass: while the cut lies at or past the first unread
// byte, the pass goes on to the new end as a read would; once bytes past it were handed out
// (zeros, see onBusError) the pass ends with a read error.
void noteShrunkMapping(LogReader& r) {
    struct stat info {};
    if (fstat(fileno(r.file), &info) != 0 || int64_t(info.st_size) >= r.mappedEnd) return;
    if (int64_t(info.st_size) >= r.dataOffset + r.begin) {
        r.mappedEnd = int64_t(info.st_size);
        return;
    }
    damaged(r, "the log file shrank while it was read");
    r.mappedEnd = r.dataOffset + r.begin;
    r.end = r.begin;   // nothing more of this pass
}

// The mapping's pages before the window are given back once READ_BUFFER_BYTES of them
// gather: they stay in the page cache, but the process no longer holds them, so its resident
// memory stays within a few windows however long the log (as with read() into the buffer),
// not the whole file. A later look behind the window (a threaded pass copying a run that began
// there) maps them again from the file.
void dropPassedPages(LogReader& r) {
    constexpr int64_t ALIGNMENT = 1 << 16;   // a multiple of any page size
    const int64_t passed = r.dataOffset & ~(ALIGNMENT - 1);
    if (passed - r.droppedTo < READ_BUFFER_BYTES) return;
    madvise(const_cast<uint8_t*>(r.mapping) + r.droppedTo, size_t(passed - r.droppedTo), MADV_DONTNEED);
    r.droppedTo = passed;
}

// A mapped file: the window moves on to the first unread byte and spans up to READ_BUFFER_BYTES
// of the mapping (a window, so that positions in it fit an int and the progress hears of each
// block as it does of a read); the file's size is looked at each time.
bool moveWindow(LogReader& r, int n) {
    noteShrunkMapping(r);
    r.dataOffset += r.begin;
    r.data += r.begin;
    r.begin = 0;
    dropPassedPages(r);
    const int64_t left = r.mappedEnd - r.dataOffset;
    r.end = int(left < READ_BUFFER_BYTES ? left : READ_BUFFER_BYTES);
    r.fileEnded = r.end == left;
    if (r.dataOffset + r.end > r.fileBytesRead) {
        r.fileBytesRead = r.dataOffset + r.end;
        if (r.progress.onBlock) r.progress.onBlock(r.progress.context, r.fileBytesRead, r.fileSize);
    }
    return r.end >= n;
}

// The slow part of ensure: more bytes from the mapping or the file.
[[gnu::noinline]] bool refill(LogReader& r, int n) {
    if (r.mapping) return moveWindow(r, n);
    if (r.fileEnded) return false;   // also a reader of bytes in memory, which has no buffer
    if (r.begin > 0) {
        std::memmove(r.buffer, r.data + r.begin, size_t(r.end - r.begin));
        r.dataOffset += r.begin;
        r.end -= r.begin;
        r.begin = 0;
    }
    while (!r.fileEnded && r.end < n) {
        const size_t got = fill(r, r.buffer + r.end, size_t(READ_BUFFER_BYTES - r.end));
        r.end += int(got);
        if (got == 0) r.fileEnded = true;
    }
    return r.end - r.begin >= n;
}

// Makes at least n unread bytes available in one piece; false when the log has fewer left.
// Inline: nearly every call finds them there.
inline bool ensure(LogReader& r, int n) { return r.end - r.begin >= n || refill(r, n); }

// The pass ends: a message cut off by the end of the log (its bytes are discarded) is noted.
void endOfLog(LogReader& r) {
    if (r.end > r.begin) {
        r.endedInMessage = true;
        r.endedInMessageAt = logPosition(r);
    }
    r.begin = r.end;
}

// ---- Opening ------------------------------------------------------------------------------------------

constexpr uint8_t GZIP_MAGIC[] = {0x1F, 0x8B};
constexpr uint8_t XZ_MAGIC[] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t ZSTD_MAGIC[] = {0x28, 0xB5, 0x2F, 0xFD};
constexpr int MAGIC_BYTES = 6;

template <size_t N>
bool startsWith(const uint8_t* bytes, size_t count, const uint8_t (&magic)[N]) {
    return count >= N && std::memcmp(bytes, magic, N) == 0;
}

void destroyDecoder(LogReader& r) {
    LogDecoder* d = r.decoder;
    if (!d) return;
    if (r.compression == LOG_GZIP) inflateEnd(&d->gzip);
    if (r.compression == LOG_XZ) lzma_end(&d->xz);
    if (d->zstd) ZSTD_freeDStream(d->zstd);
    delete[] d->in;
    delete d;
    r.decoder = nullptr;
}

// The decoder of the compression the first bytes show; false when it cannot be set up.
bool createDecoder(LogReader& r) {
    auto* d = new LogDecoder;
    d->in = new uint8_t[READ_BUFFER_BYTES];
    r.decoder = d;
    bool ready = false;
    if (r.compression == LOG_GZIP) ready = inflateInit2(&d->gzip, 15 + 16) == Z_OK;   // gzip wrapper only
    if (r.compression == LOG_XZ) ready = lzma_stream_decoder(&d->xz, UINT64_MAX, LZMA_CONCATENATED) == LZMA_OK;
    if (r.compression == LOG_ZSTD) ready = (d->zstd = ZSTD_createDStream()) != nullptr;
    if (!ready) {
        if (r.compression == LOG_GZIP) r.compression = LOG_PLAIN;   // nothing to end: inflateInit2 failed
        destroyDecoder(r);
        damaged(r, "cannot set up decompression");
    }
    return ready;
}

// A bus error reading a mapped log: its file was cut shorter under the mapping. The page
// becomes a page of zeros, so that the reading goes on to the reader's next look at the file's
// size (noteShrunkMapping), which ends the pass. Any other bus error keeps its default action.
void onBusError(int, siginfo_t* info, void*) {
    const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(info->si_addr) & ~(pageSize - 1));
    if (info->si_code == BUS_ADRERR &&
        mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
        return;
    std::signal(SIGBUS, SIG_DFL);   // the access faults again, now with the default action
}

void unmapLog(LogReader& r) {
    if (r.mapping) munmap(const_cast<uint8_t*>(r.mapping), r.mappingBytes);
    r.mapping = nullptr;
    r.mappingBytes = 0;
    r.droppedTo = 0;
}

// A plain log in a regular file, the pass starting at its first byte: the file mapped
// read-only as the pass's window (measured: the copy of a read() into the buffer cost more
// than the page faults of the mapping). False when it is not such a file or cannot be mapped;
// it is then read by blocks.
bool mapLog(LogReader& r, int64_t start) {
    struct stat info {};
    const int fd = fileno(r.file);
    if (start != 0 || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        uint64_t(info.st_size) > SIZE_MAX)
        return false;
    void* mapped = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return false;
    struct sigaction onBus {};
    onBus.sa_sigaction = onBusError;
    onBus.sa_flags = SA_SIGINFO;
    sigemptyset(&onBus.sa_mask);
    sigaction(SIGBUS, &onBus, nullptr);
    r.mapping = static_cast<const uint8_t*>(mapped);
    r.mappingBytes = size_t(info.st_size);
    r.mappedEnd = int64_t(info.st_size);
    r.data = r.mapping;   // an empty window: the first message moves it
    return true;
}

// A pass from the current position of the file (its first byte): the first bytes tell the
// compression; a plain file is mapped, or its bytes stay in the buffer; compressed ones go to
// the decoder.
void startPass(LogReader& r) {
    destroyDecoder(r);
    unmapLog(r);
    r.data = r.buffer;
    r.begin = r.end = 0;
    r.fileEnded = r.readError = r.endedInMessage = false;
    r.failure = nullptr;
    r.dataOffset = r.fileBytesRead = r.endedInMessageAt = 0;
    r.unknownMessages = r.unusableMessages = 0;
    r.compression = LOG_PLAIN;
    const int64_t start = std::ftell(r.file);
    size_t got = 0;
    readBlock(r, r.buffer, MAGIC_BYTES, got, false);
    if (got < MAGIC_BYTES && std::ferror(r.file)) r.readError = true;
    if (startsWith(r.buffer, got, GZIP_MAGIC)) r.compression = LOG_GZIP;
    if (startsWith(r.buffer, got, XZ_MAGIC)) r.compression = LOG_XZ;
    if (startsWith(r.buffer, got, ZSTD_MAGIC)) r.compression = LOG_ZSTD;
    if (r.compression == LOG_PLAIN) {
        if (!r.readError && mapLog(r, start)) return;
        r.end = int(got);
        return;
    }
    if (!createDecoder(r)) return;
    std::memcpy(r.decoder->in, r.buffer, got);
    r.decoder->inEnd = got;
}

// Copies the whole of `from` into a new temporary file in TMPDIR, unlinked at once; the open
// copy, or nullptr with errno set.
std::FILE* spool(LogReader& r, int from) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kestrin-input-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        r.failure = "cannot create a temporary copy in TMPDIR";
        return nullptr;
    }
    unlink(path.c_str());   // the open descriptor keeps the copy until the run ends
    if (!r.buffer) r.buffer = new uint8_t[READ_BUFFER_BYTES];
    for (;;) {
        const ssize_t got = read(from, r.buffer, READ_BUFFER_BYTES);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            r.failure = "cannot read the input";
            close(fd);
            return nullptr;
        }
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = write(fd, r.buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) {
                r.failure = "cannot write the temporary copy in TMPDIR";
                close(fd);
                return nullptr;
            }
            done += put;
        }
    }
    std::FILE* copy = lseek(fd, 0, SEEK_SET) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!copy) {
        r.failure = "cannot read the temporary copy in TMPDIR";
        close(fd);
    }
    return copy;
}

void keep(LogRecord& record, const uint8_t* body, int bytes, int length) {
    std::memcpy(record.bytes, body, size_t(bytes));
    record.length = length;
}

}  // namespace

const char* compressionName(LogCompression compression) {
    switch (compression) {
        case LOG_GZIP: return "gzip";
        case LOG_XZ: return "xz";
        case LOG_ZSTD: return "zstd";
        default: return "";
    }
}

bool openLog(LogReader& reader, const char* path) {
    reader.failure = nullptr;
    const bool standardInput = std::strcmp(path, "-") == 0;
    std::FILE* file = standardInput ? nullptr : std::fopen(path, "rb");
    if (!standardInput && !file) return false;
    struct stat info {};
    const int fd = standardInput ? STDIN_FILENO : fileno(file);
    const bool seekable = !standardInput && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!seekable) {
        std::FILE* copy = spool(reader, fd);
        const int savedErrno = errno;
        if (file) std::fclose(file);
        errno = savedErrno;
        if (!copy) return false;
        file = copy;
    }
    attachLog(reader, file);
    reader.spooled = !seekable;
    return true;
}

void attachLog(LogReader& reader, std::FILE* file) {
    reader.file = file;
    if (!reader.buffer) reader.buffer = new uint8_t[READ_BUFFER_BYTES];
    reader.spooled = false;
    reader.fileSize = 0;
    struct stat info {};
    const int fd = fileno(file);
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) reader.fileSize = int64_t(info.st_size);
    startPass(reader);
}

bool rewindLog(LogReader& reader) {
    if (std::fseek(reader.file, 0, SEEK_SET) != 0) return false;
    std::clearerr(reader.file);
    startPass(reader);
    return true;
}

void closeLog(LogReader& reader) {
    destroyDecoder(reader);
    unmapLog(reader);
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
    delete[] reader.buffer;
    reader.buffer = nullptr;
    reader.data = nullptr;
}

namespace {

// The registry's handling of the message whose identifier is at `at`.
const Handling& handlingOf(const uint8_t* at) { return HANDLING.entry[uint8_t(at[0]) << 8 | uint8_t(at[1])]; }

// A message's identifier and what the registry says of it, before its length is read.
Message messageHead(const uint8_t* at, const Handling& h) {
    Message m;
    m.id[0] = char(at[0]);
    m.id[1] = char(at[1]);
    m.pass1 = h.pass1;
    m.pass2 = h.pass2;
    m.record = h.record;
    return m;
}

// Any message the fast path below does not take: every class, a short window, the end of the
// log, a length field that is not three hexadecimal digits.
[[gnu::noinline]] Message readAnyMessage(LogReader& r, LogInput& input) {
    if (!ensure(r, 2)) {
        endOfLog(r);
        Message m;
        m.end = true;
        return m;
    }
    const uint8_t* at = r.data + r.begin;
    const Handling& h = handlingOf(at);
    Message m = messageHead(at, h);
    if (m.id[0] == '>' && m.id[1] != '>' && h.kind == MessageClass::Unknown) {
        r.begin += 2;   // a lone ">" item is two bytes long
        return m;
    }
    if (!ensure(r, 5)) {
        endOfLog(r);
        m.end = true;
        return m;
    }
    const int length = parseLength(r.data + r.begin + 2);
    m.length = length;
    // Bytes after the length field up to the next message, as the length field implies.
    int tail = length + 1;
    if (h.kind == MessageClass::JP || h.kind == MessageClass::TD || h.kind == MessageClass::PM ||
        h.kind == MessageClass::TwoSeparators)
        tail = length + 2;
    if (h.kind == MessageClass::SE) tail = 7;
    if (tail < 0) tail = 0;   // a negative length: the next message starts right here
    if (!ensure(r, 5 + tail)) {   // cut off by the end of the log: discarded whole
        endOfLog(r);
        m.end = true;
        return m;
    }
    const uint8_t* body = r.data + r.begin + 5;
    r.begin += 5 + tail;
    const bool used = h.kind != MessageClass::Unknown && h.kind != MessageClass::Discarded &&
                      h.kind != MessageClass::SE && h.kind != MessageClass::TwoSeparators;
    if (h.kind == MessageClass::Unknown) ++r.unknownMessages;
    if (length < 0) {
        if (used) ++r.unusableMessages;
        return m;
    }

    switch (h.kind) {
        case MessageClass::Channel:
            m.taken = decodeChannelMessage(input.obs, reinterpret_cast<const char*>(body - 5), body, length);
            break;
        case MessageClass::Kept: {
            if (length < h.minLength) break;   // too short for its fields: record left as it was
            LogRecord& record = input.records.rec[h.record];
            keep(record, body, h.record == REC_IU && tail > IU_KEPT_BYTES ? IU_KEPT_BYTES : tail, length);
            m.taken = true;
            if (h.record == REC_TIME && length >= 5) input.latestEpochTime = readU32(body);
            break;
        }
        case MessageClass::Variant: {
            LogRecord& record = input.records.rec[h.record];
            if (acceptedVariantLength(h, length)) {
                keep(record, body, tail, length);
                m.taken = true;
            } else {
                record.length = length;
            }
            break;
        }
        case MessageClass::JP:
            keep(input.records.rec[REC_JP], body, tail, length);
            m.taken = true;
            break;
        case MessageClass::PM:
            if (length >= 4) {
                std::memcpy(input.records.pmText, body, size_t(length - 4));
                input.records.pmTextLength = length - 4;
                m.taken = true;
            }
            break;
        case MessageClass::Event:
            if (length >= 1 && length - 1 <= MAX_EVENT_TEXT) {
                std::memcpy(input.records.eventText, body, size_t(length - 1));
                input.records.eventLength = length - 1;
                m.taken = true;
            }
            break;
        case MessageClass::TD:
            m.taken = true;
            break;
        default:
            break;
    }
    if (used && !m.taken) ++r.unusableMessages;
    return m;
}

}  // namespace

Message readMessage(LogReader& r, LogInput& input) {
    // Most messages of a log: a channel array whole in the window, its length three digits. The
    // same steps as the general reader, without its tests for the other classes.
    const int left = r.end - r.begin;
    if (left >= 5) {
        const uint8_t* at = r.data + r.begin;
        const Handling& h = handlingOf(at);
        int length;
        // A channel message has one separator after its body.
        if (h.kind == MessageClass::Channel && threeDigitLength(at + 2, length) && left >= 5 + length + 1) {
            Message m = messageHead(at, h);
            m.length = length;
            r.begin += 5 + length + 1;
            m.taken = decodeChannelMessage(input.obs, reinterpret_cast<const char*>(at), at + 5, length);
            if (!m.taken) ++r.unusableMessages;
            return m;
        }
    }
    return readAnyMessage(r, input);
}

double readF8(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float readF4(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
