// Pass 1 on several threads. The calling thread reads the log and runs every step whose result
// depends on the order of the messages (epoch dating, first and last epoch, interval, gaps,
// written epochs, parameter and ephemeris stores), framing the per-channel messages only; it
// cuts the log bytes into pieces at a taken "~~". Workers read the pieces again and take the
// inventory of each epoch (GLONASS numbers, codes, satellite lists, phase shifts). The inventory
// only grows by union while no satellite list is full, so the workers' tables are merged in any
// order; the GLONASS slot table keeps the order of first appearance and is merged piece by piece
// in log order. When a merged list is full (the order of arrival then decides what a list and
// the codes that need a free place keep), the inventory is taken again on one thread.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/passes.h"
#include "app/pieces.h"
#include "log/channel_messages.h"

namespace {

constexpr int PIECES_PER_WORKER = 2;   // pieces in the ring per worker: one read, one waiting

// What a worker takes the inventory with: its own reader state, slots and growing tables.
struct InventoryWorker {
    LogInput input;
    ReceiverState receiver;   // only its GLONASS slot table, restarted at every piece
    ObsState obs;
    int unusableChannelMessages = 0;
    // The worker's own inventory holds every epoch it inventoried, in whatever pieces: an epoch
    // of a later piece that reads as its latest is skipped as in one pass.
    RepeatedInventory repeated;
    // A stretch ended with slots in use ("NN" after the last "TD"): one pass in log order would
    // carry them into the next epoch, so the pieces' inventory may differ from it.
    bool slotsLeftInUse = false;
};

// Per-channel messages of a stretch of the log that starts at a taken "~~" (or at the log's
// first byte): each epoch's inventory at its "TD", at the next "~~" or at the stretch's end,
// as pass 1 closes epochs. The GLONASS slot table collects the stretch's first appearances.
void inventoryStretch(LogReader& reader, InventoryWorker& w, const RunChoice& choice) {
    EpochFraming framing;
    RepeatedInventory& repeated = w.repeated;
    const auto close = [&] {
        applyGlonassNumbers(w.receiver, w.input.obs, w.obs.slots);
        inventoryNewEpoch(w.obs, w.input.obs, choice, repeated);
        clearEpochSlots(w.obs.slots);
    };
    w.input.obs.stepOverValues = true;
    for (Message m = readMessage(reader, w.input); !m.end; m = readMessage(reader, w.input)) {
        if (!m.taken) continue;
        const bool isEpochStart = isMessage(m, "~~");
        if (closesByTime(framing, isEpochStart)) close();
        if (m.pass1 == ON_RECEIVER_TIME) {
            resetChannelCounts(w.input.obs);
            startInventoryEpoch(repeated, w.obs.slots);
        }
        if (m.pass1 == ON_SYSTEMS) noteSatelliteList(repeated);
        if (m.pass1 == ON_GLONASS_NUMBERS) applyGlonassNumbers(w.receiver, w.input.obs, w.obs.slots);
        if (m.pass1 == ON_EPOCH_END) close();
        if (isEpochStart) openEpoch(framing, 0);
        if (isMessage(m, "TD")) framing.epochClosed = true;
    }
    if (framing.seenEpoch && !framing.epochClosed) close();
    for (int used : w.obs.slots.used) w.slotsLeftInUse = w.slotsLeftInUse || used != 0;
    w.unusableChannelMessages += reader.unusableChannelMessages;
}

// Slot table `from` (a later stretch) into `to`, entry by entry as noteGlonassSlots adds them.
void mergeGlonassSlots(GlonassSlotTable& to, const GlonassSlotTable& from) {
    for (int i = 0; i < from.count && i < MAX_GLONASS_SLOT_ENTRIES; ++i)
        addGlonassSlot(to, from.entries[i].frequencyNumber, from.entries[i].slotNumber);
}

void mergeBits(IdentityBits& to, const IdentityBits& from) {
    for (int i = 0; i < 4; ++i) to.word[i] |= from.word[i];
}

// Codes of one row: false when both hold a different code at the same position.
bool mergeCodeRow(char (&to)[CODE_POSITIONS][CODE_TEXT], const char (&from)[CODE_POSITIONS][CODE_TEXT]) {
    for (int p = 0; p < CODE_POSITIONS; ++p) {
        if (!hasCode(from[p])) continue;
        if (hasCode(to[p]) && std::memcmp(to[p], from[p], CODE_TEXT) != 0) return false;
        std::memcpy(to[p], from[p], CODE_TEXT);
    }
    return true;
}

// A worker's inventory into the run's: codes, satellites and shifts by union. False when two
// codes stand at one position (the first would win in one pass in log order).
bool mergeInventory(ObsState& to, const ObsState& from) {
    CodeInventory& inv = to.inventory;
    bool exact = mergeCodeRow(inv.cdmaCodes, from.inventory.cdmaCodes);
    for (int system = 0; system < INVENTORY_SYSTEMS; ++system)
        exact = mergeCodeRow(inv.codes[system], from.inventory.codes[system]) && exact;
    PhaseShiftTable& shifts = to.phaseShift;
    for (int system = 0; system < SLOT_SYSTEMS; ++system) {
        for (int g = 0; g < RECEIVER_GROUPS; ++g) {
            mergeBits(inv.coded[system][g], from.inventory.coded[system][g]);
            mergeBits(shifts.offered[system][g], from.phaseShift.offered[system][g]);
        }
        for (int g = 0; g < SIGNAL_GROUPS; ++g) {
            if (from.phaseShift.shift[system][g] != 0) shifts.shift[system][g] = from.phaseShift.shift[system][g];
            int* list = shifts.satellites[system][g];
            const int* add = from.phaseShift.satellites[system][g];
            for (int a = 0; a < LIST_SCAN[system] && add[a] != 0; ++a) {
                int p = 0;
                while (p < LIST_SCAN[system] && list[p] != 0 && list[p] != add[a]) ++p;
                if (p < LIST_SCAN[system] && list[p] == 0) list[p] = add[a];
            }
        }
    }
    return exact;
}

bool listed(const int* list, int places, int number) {
    for (int p = 0; p < places; ++p)
        if (list[p] == number) return true;
    return false;
}

// True when no list was ever full for a satellite it did not hold: then the union is what one
// pass in log order lists, and no code that needs a free place was left out. A full list with
// a satellite offered to its group and absent from it may have turned it away.
bool listsExact(const PhaseShiftTable& table) {
    for (int system = 0; system < SLOT_SYSTEMS; ++system) {
        for (int g = 0; g < RECEIVER_GROUPS; ++g) {
            const int* list = table.satellites[system][g];
            const int places = LIST_SCAN[system];
            if (places == 0 || list[places - 1] == 0) continue;   // a free place left: never full
            for (int number = 1; number < IDENTITY_BITS; ++number)
                if (hasIdentity(table.offered[system][g], number) && !listed(list, places, number)) return false;
        }
    }
    return true;
}

enum PieceState { PIECE_FREE, PIECE_FILLED, PIECE_TAKEN, PIECE_DONE };

struct Piece {
    PieceState state = PIECE_FREE;
    TextSink log;                   // the piece's log bytes, from a taken "~~"
    GlonassSlotTable glonassSlots;  // its first appearances
};

struct Pipeline {
    const RunChoice* choice = nullptr;
    size_t pieceBytes = 0;
    std::vector<std::unique_ptr<Piece>> ring;
    std::mutex mutex;
    std::condition_variable changed;
    int64_t filled = 0;             // pieces handed to the workers
    int64_t nextTaken = 0;          // the next piece a worker takes
    int64_t nextMerged = 0;         // the next piece in log order whose slot table is merged
    bool scanned = false;           // the whole log is in pieces
    bool stopped = false;           // a failure ends the pass
    std::exception_ptr failure;
    GlonassSlotTable glonassSlots;  // merged in log order
};


// With the lock held: the first failure stops every thread of the pass.
void stopWith(Pipeline& p, std::exception_ptr failure) {
    if (!p.failure) p.failure = failure;
    p.stopped = true;
    p.changed.notify_all();
}

// With the lock held: the slot tables of the finished pieces next in log order, their pieces freed.
void mergeInOrder(Pipeline& p) {
    while (p.nextMerged < p.filled && pieceOf(p.ring, p.nextMerged).state == PIECE_DONE) {
        Piece& piece = pieceOf(p.ring, p.nextMerged++);
        mergeGlonassSlots(p.glonassSlots, piece.glonassSlots);
        piece.state = PIECE_FREE;
    }
    p.changed.notify_all();
}

void runWorker(Pipeline& p, InventoryWorker& w) {
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&p] { return p.stopped || p.nextTaken < p.filled || p.scanned; });
        if (p.stopped || p.nextTaken == p.filled) return;   // failed, or every piece is taken
        Piece& piece = pieceOf(p.ring, p.nextTaken++);
        piece.state = PIECE_TAKEN;
        lock.unlock();
        try {
            w.receiver.glonassSlots = {};
            LogReader reader;
            readFromMemory(reader, piece.log);
            inventoryStretch(reader, w, *p.choice);
            reader.data = nullptr;
            piece.glonassSlots = w.receiver.glonassSlots;
        } catch (...) {
            lock.lock();
            stopWith(p, std::current_exception());
            return;
        }
        lock.lock();
        piece.state = PIECE_DONE;
        mergeInOrder(p);
    }
}

// The next free piece of the ring, emptied; nullptr when the pass stopped.
Piece* startPiece(Pipeline& p) {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.changed.wait(lock, [&p] { return p.stopped || pieceOf(p.ring, p.filled).state == PIECE_FREE; });
    if (p.stopped) return nullptr;
    Piece* piece = &pieceOf(p.ring, p.filled);
    piece->log.size = 0;
    return piece;
}

void handOver(Pipeline& p, Piece& piece) {
    std::lock_guard<std::mutex> lock(p.mutex);
    piece.state = PIECE_FILLED;
    ++p.filled;
    p.changed.notify_all();
}

// Reads the whole log: pass 1 without the inventory, each message's bytes into the pieces.
void scanLog(Conversion& c, Pipeline& p, LogReader& reader) {
    Pass1Loop loop;
    loop.inventory = false;
    startPass1Loop(c, loop);
    struct FrameChannels {
        LogReader& r;
        explicit FrameChannels(LogReader& reader) : r(reader) { r.frameChannels = true; }
        ~FrameChannels() { r.frameChannels = false; }
    } frameChannels(reader);
    Piece* piece = startPiece(p);
    PieceSpan span;
    int64_t at = 0;
    while (piece) {
        copyBeforeRead(piece->log, span, reader);
        at = logPosition(reader);
        const Message m = readMessage(reader, c.input);
        if (m.end) break;
        if (m.taken && isMessage(m, "~~") && size_t(at - span.start) >= p.pieceBytes) {
            copyRun(piece->log, span, reader, at);
            handOver(p, *piece);
            piece = startPiece(p);
            if (!piece) return;
            startSpan(span, at);
        }
        if (m.taken) pass1Message(c, loop, m);
    }
    endPass1Loop(c, loop);
    if (!piece) return;
    copyRun(piece->log, span, reader, at);   // a message the log cuts off is left out
    handOver(p, *piece);
}

// The inventory on one thread from the log's first byte, through a second reader of the same
// file; the counts of its per-channel messages go to `reader`.
void inventoryInOneStretch(Conversion& c, const ObsState& start, LogReader& reader) {
    const int fd = dup(fileno(reader.file));
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
    if (!file) {
        if (fd >= 0) close(fd);
        reader.readError = true;
        return;
    }
    LogReader again;
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        reader.readError = true;
        return;
    }
    attachLog(again, file);
    const auto w = std::make_unique<InventoryWorker>();
    w->obs = start;
    if (!again.readError) inventoryStretch(again, *w, c.settings.choice);
    if (again.readError) reader.readError = true;
    c.obs = w->obs;
    c.receiver.glonassSlots = w->receiver.glonassSlots;
    reader.unusableMessages += w->unusableChannelMessages;
    closeLog(again);
}

}  // namespace

void runThreadedPass1(Conversion& c, LogReader& reader, int threads) {
    Pipeline p;
    p.choice = &c.settings.choice;
    p.pieceBytes = size_t(c.settings.chunkBytes);
    for (int i = 0; i < threads * PIECES_PER_WORKER; ++i) p.ring.push_back(std::make_unique<Piece>());
    const auto start = std::make_unique<ObsState>(c.obs);   // the inventory pass 1 starts from
    std::vector<std::unique_ptr<InventoryWorker>> workers;
    for (int i = 0; i < threads; ++i) {
        workers.push_back(std::make_unique<InventoryWorker>());
        workers.back()->obs = *start;
    }
    {
        JoinedWorkers<Pipeline> joined{p, {}};
        try {
            for (int i = 0; i < threads; ++i) joined.threads.emplace_back(runWorker, std::ref(p), std::ref(*workers[size_t(i)]));
            scanLog(c, p, reader);
        } catch (...) {
            std::lock_guard<std::mutex> lock(p.mutex);
            stopWith(p, std::current_exception());
        }
    }
    if (p.failure) std::rethrow_exception(p.failure);
    bool exact = true;
    for (const auto& w : workers) {
        exact = mergeInventory(c.obs, w->obs) && !w->slotsLeftInUse && exact;
        reader.unusableMessages += w->unusableChannelMessages;
    }
    c.receiver.glonassSlots = p.glonassSlots;
    if (exact && listsExact(c.obs.phaseShift)) return;
    for (const auto& w : workers) reader.unusableMessages -= w->unusableChannelMessages;
    inventoryInOneStretch(c, *start, reader);
}
