// Blocked gzip deflate: one mutex and one condition for the converter's thread and the
// workers. A block's slot is handed on under the lock at each change of state, Free -> Filling
// (the converter) -> Ready -> Deflating -> Deflated (a worker) -> Free (the writing worker);
// outside the lock only the slot's current holder touches it. Blocks are taken for deflating
// and written in their order, so a slot found Ready at the next number to deflate holds that
// block.
#include "app/gzip_blocks.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#define ZLIB_CONST
#include <zlib.h>

namespace {

constexpr int GZIP_LEVEL = 1;                // fastest: a day at 1 s is gigabytes of text
constexpr int RAW_WINDOW_BITS = -15;         // 32 KiB window, no wrapper: the header and trailer are ours
constexpr int MEMORY_LEVEL = 8;              // zlib's default
// Magic, deflate, no flags, time 0, extra flags 4 (fastest level), Unix: what zlib writes itself.
constexpr unsigned char GZIP_HEADER[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 4, 3};

void fail(GzipBlocks& g, int error) {
    int none = 0;
    g.error.compare_exchange_strong(none, error != 0 ? error : EIO);
}

GzipSlot& slotOf(GzipBlocks& g, uint64_t block) { return g.slot[block % uint64_t(g.slots)]; }

void writeFile(GzipBlocks& g, const void* data, std::size_t size) {
    if (g.error == 0 && size > 0 && std::fwrite(data, 1, size, g.file) != size) fail(g, errno);
}

// Deflates the slot's block with its dictionary into its packed bytes: a sync flush ends every
// block but the last, so the next one starts on a byte.
void deflateBlock(GzipBlocks& g, z_stream& z, GzipSlot& s) {
    const unsigned char* text = s.text.get() + GZIP_DICTIONARY_BYTES;
    s.crc = crc32(0, text, uInt(s.size));
    s.packedSize = 0;
    if (deflateReset(&z) != Z_OK) return fail(g, EIO);
    if (s.dictionary > 0 && deflateSetDictionary(&z, text - s.dictionary, uInt(s.dictionary)) != Z_OK)
        return fail(g, EIO);
    z.next_in = text;
    z.avail_in = uInt(s.size);
    z.next_out = s.packed.get();
    z.avail_out = uInt(g.packedCapacity);
    const int result = deflate(&z, s.last ? Z_FINISH : Z_SYNC_FLUSH);
    // The room is deflate's bound for the block and its flush: anything short of the whole
    // block deflated in one call is a fault.
    if (s.last ? result != Z_STREAM_END : (result != Z_OK || z.avail_in != 0 || z.avail_out == 0))
        return fail(g, EIO);
    s.packedSize = g.packedCapacity - z.avail_out;
}

// Writes the deflated blocks that are next in order, the lock held on entry and exit; only one
// worker at a time (g.writing) writes, so the file and the running CRC are the writer's.
void writeInOrder(GzipBlocks& g, std::unique_lock<std::mutex>& guard) {
    if (g.writing) return;
    g.writing = true;
    while (g.nextWrite < g.nextDeflate && slotOf(g, g.nextWrite).state == GzipSlotState::Deflated) {
        GzipSlot& s = slotOf(g, g.nextWrite);
        guard.unlock();
        writeFile(g, s.packed.get(), s.packedSize);
        g.crc = crc32_combine(g.crc, s.crc, z_off_t(s.size));
        g.length += uint32_t(s.size);
        guard.lock();
        s.state = GzipSlotState::Free;
        ++g.nextWrite;
        g.changed.notify_all();
    }
    g.writing = false;
}

void runWorker(GzipBlocks* gp) {
    GzipBlocks& g = *gp;
    z_stream z{};
    const bool ready = deflateInit2(&z, GZIP_LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
    if (!ready) fail(g, ENOMEM);   // the worker still takes blocks, so that the stream drains
    std::unique_lock<std::mutex> guard(g.lock);
    for (;;) {
        auto available = [&g] { return slotOf(g, g.nextDeflate).state == GzipSlotState::Ready; };
        ++g.idle;
        g.changed.wait(guard, [&] { return available() || g.closing; });
        --g.idle;
        if (!available()) break;   // closing, and every block taken
        GzipSlot& s = slotOf(g, g.nextDeflate++);
        s.state = GzipSlotState::Deflating;
        guard.unlock();
        if (ready && g.error == 0) deflateBlock(g, z, s);
        guard.lock();
        s.state = GzipSlotState::Deflated;
        writeInOrder(g, guard);
    }
    guard.unlock();
    if (ready) deflateEnd(&z);
}

// Starts one more worker; false when the thread cannot be had.
bool addWorker(GzipBlocks& g) {
    try {
        g.worker[g.workers] = std::thread(runWorker, &g);
    } catch (const std::system_error&) {
        return false;
    }
    ++g.workers;
    return true;
}

// Makes the slot of the block now being filled ready to take text: its buffers on first use,
// and the last GZIP_DICTIONARY_BYTES of the block before it as its dictionary (every block
// but the last is full, so that is always a whole window).
bool takeSlot(GzipBlocks& g, GzipSlot& s, const GzipSlot* before) {
    if (!s.text) {
        s.text.reset(new (std::nothrow) unsigned char[GZIP_DICTIONARY_BYTES + GZIP_BLOCK_BYTES]);
        s.packed.reset(new (std::nothrow) unsigned char[g.packedCapacity]);
        if (!s.text || !s.packed) {
            s.text.reset();
            s.packed.reset();
            return false;
        }
    }
    s.size = 0;
    s.last = false;
    s.dictionary = 0;
    if (before != nullptr) {
        s.dictionary = GZIP_DICTIONARY_BYTES;
        std::memcpy(s.text.get(), before->text.get() + before->size, GZIP_DICTIONARY_BYTES);
    }
    s.state = GzipSlotState::Filling;
    return true;
}

// Hands the block being filled to the workers and, unless it is the last, waits for the next
// slot to be free and takes it.
void handOver(GzipBlocks& g, bool last) {
    std::unique_lock<std::mutex> guard(g.lock);
    GzipSlot& full = slotOf(g, g.filling);
    full.last = last;
    full.state = GzipSlotState::Ready;
    // A block waits while every worker is busy: one more, up to the most.
    if (g.idle == 0 && g.workers < g.maxWorkers) addWorker(g);
    g.changed.notify_all();
    if (last) return;
    GzipSlot& next = slotOf(g, g.filling + 1);
    g.changed.wait(guard, [&next] { return next.state == GzipSlotState::Free; });
    ++g.filling;
    if (!takeSlot(g, next, &full)) fail(g, ENOMEM);
}

}  // namespace

bool startGzipBlocks(GzipBlocks& g, std::FILE* file, int maxWorkers) {
    g.file = file;
    g.maxWorkers = maxWorkers < 1 ? 1 : maxWorkers > MAX_GZIP_WORKERS ? MAX_GZIP_WORKERS : maxWorkers;
    g.slots = g.maxWorkers + 2;
    g.crc = crc32(0, nullptr, 0);
    z_stream z{};
    if (deflateInit2(&z, GZIP_LEVEL, Z_DEFLATED, RAW_WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        errno = ENOMEM;
        return false;
    }
    // deflate's bound assumes one Z_FINISH; a sync flush adds an empty stored block.
    g.packedCapacity = deflateBound(&z, uLong(GZIP_BLOCK_BYTES)) + 64;
    deflateEnd(&z);
    if (!takeSlot(g, g.slot[0], nullptr)) {
        errno = ENOMEM;
        return false;
    }
    if (std::fwrite(GZIP_HEADER, 1, sizeof GZIP_HEADER, file) != sizeof GZIP_HEADER) return false;
    if (!addWorker(g)) {
        errno = EAGAIN;
        return false;
    }
    return true;
}

void writeGzipBlocks(GzipBlocks& g, const char* data, std::size_t size) {
    while (size > 0 && g.error == 0) {
        GzipSlot& s = slotOf(g, g.filling);
        const std::size_t room = GZIP_BLOCK_BYTES - s.size;
        const std::size_t piece = size < room ? size : room;
        std::memcpy(s.text.get() + GZIP_DICTIONARY_BYTES + s.size, data, piece);
        s.size += piece;
        data += piece;
        size -= piece;
        if (s.size == GZIP_BLOCK_BYTES) handOver(g, false);
    }
}

int finishGzipBlocks(GzipBlocks& g) {
    // After a failed slot allocation the block being filled has no buffers: it is handed over
    // all the same (the workers skip deflating once a failure is recorded).
    handOver(g, true);
    {
        std::unique_lock<std::mutex> guard(g.lock);
        g.changed.wait(guard, [&g] { return g.nextWrite == g.filling + 1; });
        g.closing = true;
    }
    g.changed.notify_all();
    for (int i = 0; i < g.workers; ++i) g.worker[i].join();
    g.workers = 0;
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
        trailer[i] = static_cast<unsigned char>(g.crc >> (8 * i));
        trailer[4 + i] = static_cast<unsigned char>(g.length >> (8 * i));
    }
    writeFile(g, trailer, sizeof trailer);
    return g.error;
}
