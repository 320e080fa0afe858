// A gzip stream deflated in blocks on worker threads: the text is cut into blocks of
// GZIP_BLOCK_BYTES, each deflated on its own with the 32 KiB of text before it as the
// dictionary and ended by a sync flush (the last by the end of the stream), so that the
// blocks' bytes joined in order are one deflate stream of the whole text. The cut is fixed by
// the text alone, never by the number of workers or the sizes of the writes: every worker
// count gives the same file. One of the workers at a time writes the deflated blocks in order;
// the gzip trailer's CRC-32 is combined from the blocks' own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

constexpr std::size_t GZIP_BLOCK_BYTES = 1 << 20;     // text per deflate block
constexpr std::size_t GZIP_DICTIONARY_BYTES = 1 << 15; // deflate's window: the text a block may refer back to
constexpr int MAX_GZIP_WORKERS = 8;                    // deflating threads of one stream
constexpr int MAX_GZIP_SLOTS = MAX_GZIP_WORKERS + 2;   // blocks in flight: one filling, the rest queued or in work

enum class GzipSlotState : uint8_t { Free, Filling, Ready, Deflating, Deflated };

// One block in flight: its dictionary and text, then its deflated bytes. Buffers are allocated
// the first time the slot is filled, so a small file uses one or two slots.
struct GzipSlot {
    std::unique_ptr<unsigned char[]> text;     // GZIP_DICTIONARY_BYTES of dictionary, then the block
    std::unique_ptr<unsigned char[]> packed;   // deflated bytes, room for the block's worst case
    std::size_t dictionary = 0;                // dictionary bytes, just before the block's text
    std::size_t size = 0;                      // text bytes of the block
    std::size_t packedSize = 0;
    unsigned long crc = 0;                     // CRC-32 of the block's text
    bool last = false;                         // ends the deflate stream
    GzipSlotState state = GzipSlotState::Free;
};

// The stream's state: the slots, the order counters (blocks are numbered from 0 as they are
// filled), the workers and the file they write. The converter's thread fills; workers deflate
// and write.
struct GzipBlocks {
    std::FILE* file = nullptr;
    int maxWorkers = 1;
    int slots = 3;                             // slots in use: maxWorkers + 2
    GzipSlot slot[MAX_GZIP_SLOTS];
    std::size_t packedCapacity = 0;
    uint64_t filling = 0;                      // number of the block being filled
    uint64_t nextDeflate = 0, nextWrite = 0;   // next block to take for deflating, to write
    bool writing = false;                      // a worker is writing blocks out
    bool closing = false;
    int idle = 0;                              // workers waiting for a block
    int workers = 0;
    std::thread worker[MAX_GZIP_WORKERS];
    unsigned long crc = 0;                     // of the text written so far (the writer's)
    uint32_t length = 0;                       // text bytes written so far, modulo 2^32
    std::atomic<int> error{0};                 // errno of the first failure, 0 = none
    std::mutex lock;
    std::condition_variable changed;
};

// Writes the gzip header (no name, time 0, level-1 flags, Unix) to file and starts the first
// worker; maxWorkers is clamped to 1..MAX_GZIP_WORKERS. False with errno set when the buffers or
// the thread cannot be had or the header cannot be written; nothing is then left running.
bool startGzipBlocks(GzipBlocks& g, std::FILE* file, int maxWorkers);

// Copies the text into the block being filled, handing each full block to the workers (and
// starting another worker while none is idle, up to the most); blocks while every slot is in
// use. Does nothing once a failure is recorded.
void writeGzipBlocks(GzipBlocks& g, const char* data, std::size_t size);

// Hands over the last block, waits until every block is written, stops the workers and writes
// the trailer. Returns the errno of the first failure, 0 when all of it reached the file
// (which stays open).
int finishGzipBlocks(GzipBlocks& g);
