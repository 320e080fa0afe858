// Message framing: every class of message, the length field and damaged framing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "log/log.h"
#include "support/message_writer.h"

namespace {

struct ReadBack {
    std::vector<Message> messages;
    std::unique_ptr<LogInput> input = std::make_unique<LogInput>();
};

// Reads the whole log and returns every message the reader handed on.
ReadBack readAll(const std::vector<uint8_t>& bytes, const std::string& name) {
    const std::string path = writeFile(scratchDir(name) + "/log.krf", bytes);
    ReadBack result;
    LogReader reader;
    EXPECT_TRUE(openLog(reader, path.c_str()));
    for (int guard = 0; guard < 100000; ++guard) {
        const Message m = readMessage(reader, *result.input);
        if (m.end) break;
        result.messages.push_back(m);
    }
    closeLog(reader);
    return result;
}

std::string ids(const ReadBack& r) {
    std::string s;
    for (const Message& m : r.messages) s += std::string(m.id, 2) + (m.taken ? "+" : "-") + " ";
    return s;
}

TEST(Reader, ConsumesEveryClassByItsFraming) {
    LogBuilder log;
    log.epochTime(45296789)
        .message("XY", Body().zeros(9))                            // unknown: skipped by L
        .raw(">x")                                                 // a lone ">" item: two bytes
        .raw("TD000\n\n")                                          // two separators after 000
        .message("rc", {})                                         // L = 1: no element
        .message("GE", Body().zeros(149))                          // unlisted variant length
        .message("GE", Body().zeros(122))                          // accepted length 123
        .message("IU", Body().text(std::string(39, 'u')))          // L = 40 keeps 25 bytes
        .message("SE", Body().zeros(5))                            // always 7 bytes after L
        .message(">>", Body().zeros(3))                            // two separators
        .message("MF", Body().zeros(3))
        .message("JP", Body().text("12345KRF SITE X"))
        .message("ST", Body().zeros(4))
        .date(2024, 2, 29);
    const ReadBack r = readAll(log.bytes, "ReaderClasses");
    EXPECT_EQ(ids(r), "~~+ XY- >x- TD+ rc+ GE- GE+ IU+ SE- >>- MF- JP+ ST- RD+ ");
    const LogRecords& rec = r.input->records;
    EXPECT_EQ(r.input->latestEpochTime, 45296789u);
    EXPECT_EQ(rec.rec[REC_GE].length, 123);
    EXPECT_EQ(rec.rec[REC_IU].length, 40);
    EXPECT_EQ(rec.rec[REC_IU].bytes[24], 'u');
    EXPECT_EQ(rec.rec[REC_IU].bytes[25], 0);      // the tail was skipped, not stored
    EXPECT_EQ(readU16(rec.rec[REC_RD].bytes), 2024);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.rec[REC_JP].bytes) + 5, 10), "KRF SITE X");
}

TEST(Reader, VariantOfAnUnlistedLengthKeepsTheOlderBody) {
    LogBuilder log;
    log.message("WU", Body().u8(7).zeros(30)).message("WU", Body().u8(9).zeros(20));
    const ReadBack r = readAll(log.bytes, "ReaderVariant");
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_TRUE(r.messages[0].taken);
    EXPECT_FALSE(r.messages[1].taken);
    EXPECT_EQ(r.input->records.rec[REC_WU].bytes[0], 7);
    EXPECT_EQ(r.input->records.rec[REC_WU].length, 22);
}

TEST(Reader, ParsesTheLengthFieldLikeBase16Strtol) {
    struct Case { const char* field; int length; };
    const Case cases[] = {{"00A", 10}, {" 1F", 31}, {"  5", 5}, {"fff", 4095}, {"FFF", 4095},
                          {"-01", -1}, {"zzz", 0}, {"1zz", 1}, {"+0A", 10}, {"000", 0}};
    for (const Case& c : cases) {
        LogBuilder log;
        log.raw("XY").raw(c.field).raw(std::string(4200, '\0'));
        const ReadBack r = readAll(log.bytes, "ReaderLength");
        ASSERT_FALSE(r.messages.empty()) << c.field;
        EXPECT_EQ(r.messages[0].length, c.length) << c.field;
    }
}

// The length field read by table beside the library's conversion, on every field of blanks,
// signs, digits of both cases and other bytes.
TEST(Reader, ReadsEveryLengthFieldAsStrtolDoes) {
    const std::string alphabet = std::string(" +-09afAFgz") + '\0';
    LogBuilder log;
    std::vector<long> expected;
    for (char a : alphabet)
        for (char b : alphabet)
            for (char c : alphabet) {
                const char field[4] = {a, b, c, 0};
                const long length = std::strtol(field, nullptr, 16);
                expected.push_back(length);
                log.raw("XY").raw(std::string(field, 3)).raw(std::string(size_t(length < 0 ? 0 : length + 1), 'x'));
            }
    const ReadBack r = readAll(log.bytes, "ReaderEveryLength");
    ASSERT_EQ(r.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(r.messages[i].length, expected[i]) << "field " << i;
}

TEST(Reader, StaysInStepAfterOddLengths) {
    // A negative length implies no body: the next message starts right after the field.
    // A per-channel body that is not a whole number of elements is consumed to L + 1.
    LogBuilder log;
    log.raw("rx-01").message("rc", Body().i32(1).i32(2).u8(3))   // 9 data bytes: 2 elements
        .message("==", Body().zeros(110))                       // event text over 105 bytes
        .raw("PM003").raw(std::string(5, '\0'))                  // PM below 4: L + 2 bytes
        .epochTime(1000);
    const ReadBack r = readAll(log.bytes, "ReaderOdd");
    EXPECT_EQ(ids(r), "rx- rc+ ==- PM- ~~+ ");
    EXPECT_EQ(r.input->obs.buf_rc.count, 2);
    EXPECT_EQ(r.input->obs.buf_rc.values[1], 2);
    EXPECT_EQ(r.input->latestEpochTime, 1000u);
}

TEST(Reader, DiscardsAMessageCutOffByTheEndOfTheLog) {
    LogBuilder whole;
    whole.date(2024, 1, 2).date(2025, 6, 7);
    const size_t firstLength = LogBuilder().date(2024, 1, 2).bytes.size();
    for (size_t cut = firstLength; cut < whole.bytes.size(); ++cut) {
        const std::vector<uint8_t> bytes(whole.bytes.begin(), whole.bytes.begin() + long(cut));
        const ReadBack r = readAll(bytes, "ReaderCut");
        ASSERT_EQ(r.messages.size(), 1u) << "cut at " << cut;
        EXPECT_EQ(readU16(r.input->records.rec[REC_RD].bytes), 2024) << "cut at " << cut;
    }
}

TEST(Reader, IgnoresKeptMessagesTooShortForTheirFields) {
    LogBuilder log;
    log.epochTime(5000).message("~~", Body().u16(7)).date(2024, 1, 2).message("RD", Body().u16(1999));
    const ReadBack r = readAll(log.bytes, "ReaderShort");
    EXPECT_EQ(ids(r), "~~+ ~~- RD+ RD- ");
    EXPECT_EQ(r.input->latestEpochTime, 5000u);
    EXPECT_EQ(readU16(r.input->records.rec[REC_RD].bytes), 2024);
}

TEST(Reader, EmptyAndOneByteLogsEndAtOnce) {
    EXPECT_TRUE(readAll({}, "ReaderEmpty").messages.empty());
    EXPECT_TRUE(readAll({'~'}, "ReaderOneByte").messages.empty());
}

TEST(Reader, KeepsEventAndParameterTexts) {
    LogBuilder log;
    log.message("==", Body().zeros(4).u8(0).text("_ANT=TRM59800.00"))
        .message("PM", Body().text("rcv/id=\"X\"").zeros(6));
    const ReadBack r = readAll(log.bytes, "ReaderTexts");
    EXPECT_EQ(ids(r), "==+ PM+ ");
    const LogRecords& rec = r.input->records;
    EXPECT_EQ(std::string(rec.eventText + 5, size_t(rec.eventLength - 5)), "_ANT=TRM59800.00");
    EXPECT_EQ(std::string(rec.pmText, size_t(rec.pmTextLength)), std::string("rcv/id=\"X\"") + std::string(3, '\0'));
}

// A plain log in a regular file is read through a mapping, any other stream by blocks into a
// buffer: both give the same messages, also across the mapping's window of READ_BUFFER_BYTES
// and when the file is cut shorter under the pass, past the bytes read so far.
struct Framed {
    std::string ids;
    int64_t position = 0;
    bool endedInMessage = false;
    int64_t endedInMessageAt = 0;
    bool readError = false;
};

// Reads to the end; `cut` (when > 0) truncates the file to that size after the first message.
Framed frameAll(LogReader& reader, const std::string& path = "", off_t cut = 0) {
    Framed f;
    const auto input = std::make_unique<LogInput>();
    for (Message m = readMessage(reader, *input); !m.end; m = readMessage(reader, *input)) {
        f.ids += std::string(m.id, 2) + char('0' + m.length % 10);
        if (cut > 0) {
            EXPECT_EQ(truncate(path.c_str(), cut), 0);
            cut = 0;
        }
    }
    f.position = logPosition(reader);
    f.endedInMessage = reader.endedInMessage;
    f.endedInMessageAt = reader.endedInMessageAt;
    f.readError = reader.readError;
    return f;
}

Framed frameFromMemory(const std::vector<uint8_t>& bytes) {
    std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
    LogReader reader;
    attachLog(reader, file);
    EXPECT_EQ(reader.mapping, nullptr);
    Framed f = frameAll(reader);
    closeLog(reader);
    return f;
}

// Some windows (three by default) of messages of every length from 1 to 3000 bytes.
std::vector<uint8_t> longLog(int windows = 3) {
    LogBuilder log;
    for (int n = 0; log.bytes.size() < size_t(windows) * READ_BUFFER_BYTES; n = (n + 997) % 3000)
        log.message(n % 2 ? "XY" : "rc", Body().zeros(n));
    return log.bytes;
}

TEST(Reader, MappedFileReadsAsABufferedStream) {
    const std::vector<uint8_t> bytes = longLog();
    const std::string path = writeFile(scratchDir("ReaderMapped") + "/log.krf", bytes);
    LogReader reader;
    ASSERT_TRUE(openLog(reader, path.c_str()));
    EXPECT_NE(reader.mapping, nullptr);
    const Framed mapped = frameAll(reader);
    const Framed buffered = frameFromMemory(bytes);
    EXPECT_EQ(mapped.ids, buffered.ids);
    EXPECT_EQ(mapped.position, int64_t(bytes.size()));
    ASSERT_TRUE(rewindLog(reader));   // pass 2 maps the file again
    EXPECT_EQ(frameAll(reader).ids, buffered.ids);
    closeLog(reader);
}

// The resident kilobytes of the mapping that holds address, from /proc/self/smaps; -1 when
// it is not found.
long residentKiB(const void* address) {
    std::FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return -1;
    char line[512];
    bool inside = false;
    long kib = -1;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2) {   // a mapping's first line
            const auto at = reinterpret_cast<unsigned long>(address);
            inside = at >= from && at < to;
        } else if (inside && std::sscanf(line, "Rss: %ld kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(smaps);
    return kib;
}

// The pages a pass has moved past are given back as it goes: at the end of a twelve-window
// log the mapping holds no more than a few windows, however long the file.
TEST(Reader, MappedFileKeepsOnlyTheLatestWindowsResident) {
    const std::vector<uint8_t> bytes = longLog(12);
    const std::string path = writeFile(scratchDir("ReaderMappedResident") + "/log.krf", bytes);
    LogReader reader;
    ASSERT_TRUE(openLog(reader, path.c_str()));
    ASSERT_NE(reader.mapping, nullptr);
    const Framed mapped = frameAll(reader);
    EXPECT_EQ(mapped.position, int64_t(bytes.size()));
    const long kib = residentKiB(reader.mapping + reader.mappingBytes - 1);
    EXPECT_GE(kib, 0);
    EXPECT_LE(kib, long(3 * READ_BUFFER_BYTES / 1024)) << "of " << bytes.size() / 1024 << " KiB mapped";
    closeLog(reader);
}

TEST(Reader, MappedFileCutPastTheReadBytesEndsAsARead) {
    const std::vector<uint8_t> bytes = longLog();
    const off_t cut = off_t(2 * READ_BUFFER_BYTES + 1234);   // in the third window, inside a message
    const std::string path = writeFile(scratchDir("ReaderMappedCut") + "/log.krf", bytes);
    LogReader reader;
    ASSERT_TRUE(openLog(reader, path.c_str()));
    const Framed shrunk = frameAll(reader, path, cut);
    closeLog(reader);
    const Framed expected = frameFromMemory(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    EXPECT_FALSE(shrunk.readError);
    EXPECT_EQ(shrunk.ids, expected.ids);
    EXPECT_TRUE(shrunk.endedInMessage);
    EXPECT_EQ(shrunk.endedInMessageAt, expected.endedInMessageAt);
}

// Cut inside the window being read: the pages past the new end read as zeros (no bus error
// ends the run) until the reader sees the shorter file, which ends the pass with a read error.
TEST(Reader, MappedFileCutUnderTheReadBytesIsAReadError) {
    LogBuilder log;
    for (int i = 0; i < 40; ++i) log.message("XY", Body().zeros(999));
    const std::string path = writeFile(scratchDir("ReaderMappedCutEarly") + "/log.krf", log.bytes);
    LogReader reader;
    ASSERT_TRUE(openLog(reader, path.c_str()));
    const Framed shrunk = frameAll(reader, path, 100);
    EXPECT_TRUE(shrunk.readError);
    ASSERT_NE(reader.failure, nullptr);
    EXPECT_STREQ(reader.failure, "the log file shrank while it was read");
    EXPECT_FALSE(shrunk.endedInMessage);
    closeLog(reader);
}

}  // namespace
