// The gzip output stream deflates in blocks on worker threads; its file must be one gzip
// member that inflates to the text (CRC-32 and length checked), byte for byte the same whatever
// the number of threads and the sizes of the writes, and a failing file must give its reason
// at close.
#include <gtest/gtest.h>

#include <string>

#define ZLIB_CONST
#include <zlib.h>

#include "app/output_streams.h"
#include "support/message_writer.h"

namespace {

// The text of a gzip member, inflated in one call (zlib checks the trailer's CRC-32 and
// length); "!" when the file is not one whole member.
std::string inflated(const std::string& packed, size_t textSize) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
    std::string text(textSize + 1, '\0');
    z.next_in = reinterpret_cast<const Bytef*>(packed.data());
    z.avail_in = uInt(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = uInt(text.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0;
    text.resize(z.total_out);
    inflateEnd(&z);
    return whole ? text : "!";
}

// Observation-like text of about 20 MiB: more than the whole ring, lines of varied length.
std::string bigText() {
    std::string text;
    for (int i = 0; text.size() < (20u << 20); ++i) {
        text.append("G").append(std::to_string(10 + i % 23)).append("  ");
        text.append(std::to_string(20000000.0 + i * 7.25)).append(size_t(2 + i % 17), ' ');
        text.append(std::to_string(i * 31 % 100003)).append("\r\n");
    }
    return text;
}

std::string gzipped(const std::string& text, int threads, size_t step) {
    const std::string path = scratchDir("output_streams") + "/obs.rnx.gz";
    OutputFormat format;
    format.gzip = true;
    format.deflateThreads = threads;
    std::FILE* f = openOutputStream(path, format);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return "";
    for (size_t at = 0; at < text.size(); at += step) {
        const size_t n = text.size() - at < step ? text.size() - at : step;
        EXPECT_EQ(std::fwrite(text.data() + at, 1, n, f), n);
    }
    EXPECT_EQ(closeOutputStream(f), "");
    return readFile(path);
}

// Blocks cut by the text alone: the same file for 1, 3 and 8 threads and for writes smaller
// than, equal to and larger than a block, a text that ends on a block border among them.
TEST(OutputStreams, GzipStreamInflatesToTheTextAndIsTheSameForAnyThreads) {
    const std::string big = bigText();
    const std::string onBorder = big.substr(0, 3 << 20);
    for (const std::string* text : {&big, &onBorder}) {
        const std::string reference = gzipped(*text, 1, 1 << 20);
        ASSERT_EQ(inflated(reference, text->size()), *text);
        for (const int threads : {3, 8})
            for (const size_t step : {size_t(1) << 20, size_t(4093), size_t(3 << 20)})
                EXPECT_TRUE(gzipped(*text, threads, step) == reference) << threads << " threads, writes of " << step;
    }
}

TEST(OutputStreams, EmptyAndShortTextsAreWholeMembers) {
    for (const std::string& text : {std::string(), std::string("     3.05           OBSERVATION DATA\r\n")})
        for (const int threads : {1, 4}) EXPECT_EQ(inflated(gzipped(text, threads, 7), text.size()), text);
}

// The worker's first file write fails (the file is /dev/full) while the writer still has
// megabytes to give: the writer is not left waiting for a free block, and close names the reason.
TEST(OutputStreams, WorkerWriteFailureReachesClose) {
    const std::string text = bigText();
    for (const int threads : {1, 4}) {
        OutputFormat format;
        format.gzip = true;
        format.deflateThreads = threads;
        std::FILE* f = openOutputStream("/dev/full", format);
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        EXPECT_EQ(closeOutputStream(f), "No space left on device") << threads << " threads";
    }
}

}  // namespace
