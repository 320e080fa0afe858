// The gzip output stream deflates on a thread of its own behind a chunk ring; its file must be
// byte for byte the single-threaded deflate of the same text (level 1, gzip wrapper, no name,
// time 0), whatever the sizes of the writes, and a failing file must give its reason at close.
#include <gtest/gtest.h>

#include <string>

#define ZLIB_CONST
#include <zlib.h>

#include "app/output_streams.h"
#include "support/message_writer.h"

namespace {

// The whole text deflated in one call, as the stream did before its worker thread.
std::string deflatedAtOnce(const std::string& text) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, uLong(text.size())), '\0');
    z.next_in = reinterpret_cast<const Bytef*>(text.data());
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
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

TEST(OutputStreams, GzipStreamIsTheSingleThreadedDeflate) {
    const std::string text = bigText();
    const std::string expected = deflatedAtOnce(text);
    const std::string path = scratchDir("output_streams") + "/obs.rnx.gz";
    OutputFormat format;
    format.gzip = true;
    for (const size_t step : {size_t(1) << 20, size_t(4093), size_t(3 << 20)}) {
        std::FILE* f = openOutputStream(path, format);
        ASSERT_NE(f, nullptr);
        for (size_t at = 0; at < text.size(); at += step) {
            const size_t n = text.size() - at < step ? text.size() - at : step;
            ASSERT_EQ(std::fwrite(text.data() + at, 1, n, f), n);
        }
        ASSERT_EQ(closeOutputStream(f), "") << step;
        EXPECT_TRUE(readFile(path) == expected) << "writes of " << step << " bytes";
    }
}

// The worker's first file write fails (the file is /dev/full) while the writer still has
// megabytes to give: the writer is not left waiting on a full ring, and close names the reason.
TEST(OutputStreams, WorkerWriteFailureReachesClose) {
    const std::string text = bigText();
    OutputFormat format;
    format.gzip = true;
    std::FILE* f = openOutputStream("/dev/full", format);
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    EXPECT_EQ(closeOutputStream(f), "No space left on device");
}

}  // namespace
