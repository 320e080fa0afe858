// Fuzz target: the message reader and the per-channel decoding alone, over a byte string.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "log/channel_messages.h"
#include "log/log.h"

// Reads messages until the reader reports the end. The input state is made anew for each call, so
// a result does not depend on earlier inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    static_assert(sizeof(LogInput) < (1 << 24), "the log state fits a fuzz iteration");
    auto input = std::make_unique<LogInput>();
    LogReader reader;
    attachLog(reader, file);
    for (;;) {
        const Message m = readMessage(reader, *input);
        if (m.end) break;
        // An epoch start empties the channel counts, as arrays decoded before it belong to the
        // previous epoch.
        if (m.taken && isMessage(m, "~~")) resetChannelCounts(input->obs);
    }
    closeLog(reader);
    return 0;
}
