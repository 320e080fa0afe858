// Pass 2 on several threads. The calling thread reads the log as the single-threaded pass does,
// keeps only the state that runs from epoch to epoch (receiver site, clock offset and dating,
// GLONASS slot table, --split file) and cuts the log bytes into pieces at an epoch's "~~",
// each with that state as it stood there. Workers run the pass-2 loop on a piece from its
// state, into the piece's own text and loss-of-lock journal; the worker whose piece is next in
// log order writes it (and every finished piece after it), replaying the journal on the one
// lock state. Every channel buffer is emptied at "~~" and the slots are free once an epoch is
// written, so a piece that starts at "~~" needs nothing else from before it.
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/pass2.h"
#include "app/pieces.h"

namespace {

constexpr int PIECES_PER_WORKER = 2;    // pieces in the ring per worker: one converted, one waiting

// The state an epoch needs from before its piece: the reader's records and buffers, the
// receiver, the epoch dating, the open --split file and whether the header is out.
struct PieceStart {
    LogInput input;
    ReceiverState receiver;
    EpochTime epochTime;
    int fileIndex = 0;
    bool headerWritten = false;
};

enum PieceState { PIECE_FREE, PIECE_FILLED, PIECE_CONVERTING, PIECE_CONVERTED };

// One piece of the log in the ring: its bytes and start, then its text and counts.
struct Piece {
    PieceState state = PIECE_FREE;
    bool first = false, last = false;
    TextSink log;                               // the piece's log bytes
    PieceStart start;
    Pass2Text out;
    int blankedObservations = 0, replacedClockOffsets = 0, replacedHeaderValues = 0;
    int skippedChannels[SKIPPED_STEPS] = {};
    // The last piece: the inventory, lists and written epochs the run ends with.
    CodeInventory inventory;
    PhaseShiftTable phaseShift;
    int satelliteTotal = 0;
    WrittenEpochs written;
};

// What a worker converts a piece with: its own copies of everything pass 2 changes.
struct WorkerState {
    LogInput input;
    EpochTime epochTime;
    ReceiverState receiver;
    ObsState obs;
    WrittenEpochs written;
};

struct Pipeline {
    Pipeline(Conversion& conversion, ObsWriter& obsWriter) : c(conversion), writer(obsWriter) {}
    Conversion& c;
    ObsWriter& writer;
    size_t pieceBytes = 0;
    std::unique_ptr<ObsState> startObs;         // the observation state pass 2 starts from
    WrittenEpochs startWritten;
    std::vector<std::unique_ptr<Piece>> ring;
    std::mutex mutex;
    std::condition_variable changed;
    int64_t filled = 0;                         // pieces handed to the workers
    int64_t nextConverted = 0;                  // the next piece a worker takes
    int64_t nextWritten = 0;                    // the next piece in log order to be written
    bool writing = false;                       // a worker is writing
    bool scanned = false;                       // the whole log is in pieces
    bool stopped = false;                       // a failure ends the pass
    std::exception_ptr failure;
    int epochsWritten = 0;
};


// With the lock held: the first failure stops every thread of the pass.
void stopWith(Pipeline& p, std::exception_ptr failure) {
    if (!p.failure) p.failure = failure;
    p.stopped = true;
    p.writing = false;
    p.changed.notify_all();
}

// ---- Workers -------------------------------------------------------------------------------------

// The pass-2 loop over the piece's bytes from its start; its last epoch is closed by the end of
// the piece as the next "~~" would close it.
void convertPiece(Pipeline& p, WorkerState& w, Piece& piece) {
    w.input = piece.start.input;
    w.input.obs.stepOverValues = false;   // the scanner's buffers hold counts only
    w.receiver = piece.start.receiver;
    w.epochTime = piece.start.epochTime;
    w.obs = *p.startObs;
    w.obs.blankedObservations = w.obs.replacedClockOffsets = w.obs.replacedHeaderValues = 0;
    for (int& skipped : w.obs.skippedChannels) skipped = 0;
    w.written = p.startWritten;
    const auto loop =
        std::make_unique<Pass2Loop>(Pass2View{p.c, w.input, w.epochTime, w.receiver, w.obs, w.written}, piece.out);
    loop->canSwitchFile = p.writer.split.next != nullptr;
    loop->fileIndex = piece.start.fileIndex;
    loop->header.written = piece.start.headerWritten;
    startPass2Loop(*loop);   // the file's codes as the epochs before the piece left them
    LogReader reader;
    readFromMemory(reader, piece.log);
    for (Message m = readMessage(reader, w.input); !m.end; m = readMessage(reader, w.input))
        if (m.taken) pass2Message(*loop, m);
    endPass2Loop(*loop);
    reader.data = nullptr;
    piece.blankedObservations = w.obs.blankedObservations;
    piece.replacedClockOffsets = w.obs.replacedClockOffsets;
    piece.replacedHeaderValues = w.obs.replacedHeaderValues;
    std::copy(std::begin(w.obs.skippedChannels), std::end(w.obs.skippedChannels), piece.skippedChannels);
    if (!piece.last) return;
    piece.inventory = w.obs.inventory;
    piece.phaseShift = w.obs.phaseShift;
    piece.satelliteTotal = w.obs.satelliteTotal;
    piece.written = w.written;
}

// The writer's turn: the piece's text to the files in order, its counts to the run.
void writePiece(Pipeline& p, Piece& piece) {
    ObsState& obs = p.c.obs;
    writePass2Text(p.writer, obs.lock, piece.out);
    p.epochsWritten += piece.out.epochsWritten;
    piece.out.epochsWritten = 0;
    obs.blankedObservations += piece.blankedObservations;
    obs.replacedClockOffsets += piece.replacedClockOffsets;
    obs.replacedHeaderValues += piece.replacedHeaderValues;
    for (int step = 0; step < SKIPPED_STEPS; ++step) obs.skippedChannels[step] += piece.skippedChannels[step];
    if (!piece.last) return;
    obs.inventory = piece.inventory;
    obs.phaseShift = piece.phaseShift;
    obs.satelliteTotal = piece.satelliteTotal;
    p.c.written = piece.written;
}

// With the lock held: while the next piece in log order is converted, write it (the lock is
// free meanwhile; only this worker writes until it gives the turn back).
void writeInOrder(Pipeline& p, std::unique_lock<std::mutex>& lock) {
    if (p.writing) return;
    p.writing = true;
    while (!p.stopped && p.nextWritten < p.filled && pieceOf(p.ring, p.nextWritten).state == PIECE_CONVERTED) {
        Piece& piece = pieceOf(p.ring, p.nextWritten);
        lock.unlock();
        writePiece(p, piece);
        lock.lock();
        piece.state = PIECE_FREE;
        ++p.nextWritten;
        p.changed.notify_all();
    }
    p.writing = false;
}

void runWorker(Pipeline& p) {
    const auto state = std::make_unique<WorkerState>();
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&p] { return p.stopped || p.nextConverted < p.filled || p.scanned; });
        if (p.stopped || p.nextConverted == p.filled) return;   // failed, or every piece is taken
        Piece& piece = pieceOf(p.ring, p.nextConverted++);
        piece.state = PIECE_CONVERTING;
        lock.unlock();
        try {
            convertPiece(p, *state, piece);
        } catch (...) {
            lock.lock();
            stopWith(p, std::current_exception());
            return;
        }
        lock.lock();
        piece.state = PIECE_CONVERTED;
        try {
            writeInOrder(p, lock);
        } catch (...) {
            if (!lock.owns_lock()) lock.lock();
            stopWith(p, std::current_exception());
            return;
        }
        p.changed.notify_all();
    }
}

// ---- The scanner -----------------------------------------------------------------------------------

// The epoch-to-epoch state of pass 2 as the calling thread follows it.
struct ScanState {
    EpochFraming framing;
    bool headerWritten = false;
    int fileIndex = 0;
    int epochStarts = 0;                        // "~~" taken so far
    EpochSelection selection;                   // the run's, for the --split file of each epoch
};

// An epoch closes: its date and the GLONASS slot table (the slots themselves are the workers').
void closeScannedEpoch(Conversion& c) {
    updateCurrent(c.epochTime, c.receiver.clock);
    noteGlonassSlots(c.receiver.glonassSlots, c.input.obs);
}

// An epoch at its writing point: with --split, the file it opens.
void finishScannedEpoch(const Conversion& c, ScanState& scan, uint32_t epochTime, bool canSwitch) {
    if (!c.periods || c.periods->count == 0) return;
    const int64_t instant = epochInstant(c.epochTime.current, epochTime);
    if (!isEpochSelected(scan.selection, epochTime, instant)) return;
    const int file = periodFileOf(c, scan.fileIndex, instant, canSwitch);
    if (file > scan.fileIndex) scan.fileIndex = file;
}

// The next free piece of the ring with the state as it stands now; nullptr when the pass stopped.
Piece* startPiece(Pipeline& p, const ScanState& scan) {
    Piece* piece = nullptr;
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.changed.wait(lock, [&p] { return p.stopped || pieceOf(p.ring, p.filled).state == PIECE_FREE; });
        if (p.stopped) return nullptr;
        piece = &pieceOf(p.ring, p.filled);
    }
    const Conversion& c = p.c;
    piece->first = p.filled == 0;
    piece->last = false;
    piece->log.size = 0;
    piece->start.input = c.input;
    piece->start.receiver = c.receiver;
    piece->start.epochTime = c.epochTime;
    piece->start.fileIndex = scan.fileIndex;
    piece->start.headerWritten = scan.headerWritten;
    return piece;
}

void handOver(Pipeline& p, Piece& piece) {
    std::lock_guard<std::mutex> lock(p.mutex);
    piece.state = PIECE_FILLED;
    ++p.filled;
    p.changed.notify_all();
}

// The log position a message starts at and the run of its piece read so far.
struct ScanPosition {
    const LogReader& reader;
    PieceSpan& span;
    int64_t at = 0;
};

// One taken message: the epoch closes and writing points of the pass-2 loop, a new piece before
// a "~~" once the piece is full (never before the third, the header being out by then).
Piece* scanMessage(Pipeline& p, ScanState& scan, Piece* piece, const Message& m, ScanPosition where) {
    Conversion& c = p.c;
    const bool canSwitch = p.writer.split.next != nullptr;
    const bool isEpochStart = isMessage(m, "~~");
    const bool isEpochEnd = isMessage(m, "TD");
    const uint32_t closedEpochTime = scan.framing.lastEpochTime;
    const bool closedByTime = closesByTime(scan.framing, isEpochStart);
    const bool headerNow = isEpochStart && scan.framing.seenEpoch && !scan.headerWritten;
    if (closedByTime) closeScannedEpoch(c);
    if (headerNow || (scan.headerWritten && closedByTime)) finishScannedEpoch(c, scan, closedEpochTime, canSwitch);
    if (headerNow) scan.headerWritten = true;
    if (isEpochStart && scan.epochStarts >= 2 && size_t(where.at - where.span.start) >= p.pieceBytes) {
        copyRun(piece->log, where.span, where.reader, where.at);
        handOver(p, *piece);
        piece = startPiece(p, scan);
        if (!piece) return nullptr;
        startSpan(where.span, where.at);
    }
    if (m.pass2 == ON_RECEIVER_TIME) resetChannelCounts(c.input.obs);
    dispatchReceiverPass2(c.receiver, c.epochTime, c.input, c.settings.choice, m);
    if (isEpochEnd) {
        closeScannedEpoch(c);
        scan.framing.epochClosed = true;
        if (scan.headerWritten) finishScannedEpoch(c, scan, closedEpochTime, canSwitch);
    }
    if (isEpochStart) {
        openEpoch(scan.framing, readU32(c.input.records.rec[REC_TIME].bytes));
        ++scan.epochStarts;
    }
    return piece;
}

// Reads the whole log into pieces (the bytes of its messages as the reader consumed them).
void scanLog(Pipeline& p, LogReader& reader) {
    // Only "SX", "NN" and the flags are read here: the value arrays are the workers' (every
    // count is reset at "~~" and the workers read values only within the counts).
    struct StepOver {
        RawObsBuffers& buffers;
        explicit StepOver(RawObsBuffers& b) : buffers(b) { buffers.stepOverValues = true; }
        ~StepOver() { buffers.stepOverValues = false; }
    } stepOver(p.c.input.obs);
    ScanState scan;
    scan.selection = epochSelectionFor(p.c.settings);
    Piece* piece = startPiece(p, scan);
    PieceSpan span;
    int64_t at = 0;
    while (piece) {
        copyBeforeRead(piece->log, span, reader);
        at = logPosition(reader);
        const Message m = readMessage(reader, p.c.input);
        if (m.end) break;
        if (m.taken) piece = scanMessage(p, scan, piece, m, {reader, span, at});
    }
    if (!piece) return;
    copyRun(piece->log, span, reader, at);   // a message the log cuts off is left out
    if (scan.framing.seenEpoch && !scan.framing.epochClosed) closeScannedEpoch(p.c);
    piece->last = true;
    handOver(p, *piece);
}

}  // namespace

int runThreadedPass2(Conversion& c, LogReader& reader, ObsWriter& writer, int threads) {
    Pipeline p(c, writer);
    p.pieceBytes = size_t(c.settings.chunkBytes);
    p.startObs = std::make_unique<ObsState>(c.obs);
    p.startWritten = c.written;
    for (int i = 0; i < threads * PIECES_PER_WORKER; ++i) p.ring.push_back(std::make_unique<Piece>());
    {
        JoinedWorkers<Pipeline> workers{p, {}};
        try {
            for (int i = 0; i < threads; ++i) workers.threads.emplace_back(runWorker, std::ref(p));
            scanLog(p, reader);
        } catch (...) {
            std::lock_guard<std::mutex> lock(p.mutex);
            stopWith(p, std::current_exception());
        }
    }
    if (p.failure) std::rethrow_exception(p.failure);
    if (writer.writeError != 0) errno = writer.writeError;   // for the file's closing, on this thread
    return p.epochsWritten;
}
