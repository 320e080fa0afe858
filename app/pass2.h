// Pass 2 as the single-threaded loop and the threaded pipeline share it: the state an epoch
// changes, the epoch text with its loss-of-lock journal, the per-message step, and the ordered
// writer that sets the LLI columns and sends the text to the observation files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/passes.h"
#include "log/channel_messages.h"

// What pass 2 changes as it reads the log, seen through references: the conversion's own
// members, or a worker's copies (pass2_threads.cpp). `c` is read only through its settings,
// navigation parameters, split periods, run date and measured interval, which no step changes.
struct Pass2View {
    const Conversion& c;
    LogInput& input;
    EpochTime& epochTime;
    ReceiverState& receiver;
    ObsState& obs;
    WrittenEpochs& written;
};

inline Pass2View conversionView(Conversion& c) { return {c, c.input, c.epochTime, c.receiver, c.obs, c.written}; }

// A header in the text: at `offset`, --split opens file `file` first (-1: the header of the
// file already open); `note` is the antenna line printed on standard error with it.
struct FileMark {
    size_t offset = 0;
    int file = -1;
    std::string note;
};

// One log epoch at its writing point, for the loss-of-lock rules: its "~~" time, whether it was
// written, whether it starts a file, and where its phases and LLI columns end in the journal.
struct JournalEpoch {
    uint32_t time = 0;
    bool written = false;
    bool fileStart = false;
    size_t phaseEnd = 0;
    size_t lliEnd = 0;
};

// The text of a run of epochs (headers included) and the journal the writer replays on the one
// lock state: the vectors keep their room from one batch to the next.
struct Pass2Text {
    TextSink text;
    std::vector<FileMark> marks;
    std::vector<JournalEpoch> epochs;
    std::vector<LockPhase> phases;
    LliList lliLines;   // the written lines with phases, for their LLI columns
    int epochsWritten = 0;
};

// The observation file being written and the way to the next one (--split).
struct ObsWriter {
    std::FILE* file = nullptr;
    ObsFileSwitch split;
    uint32_t intervalMs = 0;       // the log's interval, for the outage rule of the LLI
    int writeError = 0;            // errno of the first failed write (errno is the writing thread's)
};

// The LLI columns of the text set from the journal on `lock`, then the text written in order:
// at each mark the next file is opened and the antenna note printed. The text is then empty.
void writePass2Text(ObsWriter& writer, LockState& lock, Pass2Text& text);

// The pass-2 loop over one stretch of the log: its framing, header timing and current file.
struct Pass2Loop {
    Pass2Loop(const Pass2View& view, Pass2Text& text) : v(view), out(text) {}
    Pass2View v;
    Pass2Text& out;
    EpochSelection selection = {};
    bool canSwitchFile = false;    // --split: later periods get files
    EpochObserver observer = {};
    EpochFraming framing = {};
    HeaderTiming header = {};
    int fileIndex = 0;             // --split: the period of the open file
    LockPhase phases[MAX_EPOCH_PHASES] = {};   // the epoch's phases, before they join the journal
    // The file's record plan, made at the first record after the loop starts or a file of
    // another period opens: the codes are fixed from the first epoch's CDMA merge on.
    EpochRecordPlan plan = {};
    bool planMade = false;
};

// The loop's start on a fresh stretch: its selection, and with --split the open file's period.
void startPass2Loop(Pass2Loop& loop);
// One message taken by the reader; true when an epoch reached its writing point.
bool pass2Message(Pass2Loop& loop, const Message& m);
// The end of the stretch closes its open epoch (and writes the header of a log of one epoch).
void endPass2Loop(Pass2Loop& loop);

// --split: the period index of a selected epoch at `instant` while file `index` is open: index
// itself, a later period's when the epoch starts one and files can switch, else -1.
int periodFileOf(const Conversion& c, int index, int64_t instant, bool canSwitch);
// --split: the view takes the codes, satellite count and written epochs of period `file`.
void enterPeriod(Pass2View& v, int file);
// The GLONASS codes the file lists: C1P's phase, Doppler and strength codes, the CDMA merge;
// then the types of every system counted.
void mergeGlonassCodes(ObsState& obs, const RunChoice& choice);

// Pass 2 with `threads` workers (pass2_threads.cpp): returns the epochs written.
int runThreadedPass2(Conversion& c, LogReader& reader, ObsWriter& writer, int threads);
