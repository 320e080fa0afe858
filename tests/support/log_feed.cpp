/*
 * Writes the built log to disk and reads it back until the reader reports its end, passing on only
 * messages marked as taken.
 */
#include "support/log_feed.h"

void readBuiltLog(const LogBuilder& log, const std::string& testName, LogInput& input,
                  const std::function<void(const Message&)>& onMessage) {
    const std::string path = writeFile(scratchDir(testName) + "/test.krf", log.bytes);
    LogReader reader;
    if (!openLog(reader, path.c_str())) return;
    for (;;) {
        const Message m = readMessage(reader, input);
        if (m.end) break;
        if (m.taken) onMessage(m);
    }
    closeLog(reader);
}
