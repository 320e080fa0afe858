// Every committed fuzz input, findings included, runs through the real code paths of the
// normal and the sanitizer builds: the whole conversion, whose files must then pass the
// strict RINEX check, and the reader alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/app.h"
#include "fuzz/fuzz_settings.h"
#include "log/channel_messages.h"
#include "support/message_writer.h"
#include "support/rinex_files.h"
#include "support/stdout_capture.h"

namespace {

namespace fs = std::filesystem;

// Lists the regular files directly in the folder of one target. The source directory macro has to
// be an absolute path, because the conversion test changes the current directory before it calls
// this.
std::vector<fs::path> corpus(const char* target) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(KESTRIN_TEST_SOURCE_DIR) / "../fuzz/corpus" / target))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // A directory is listed in no defined order; sorting makes each run take the inputs in the
    // same one.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzCorpus, EveryConversionInputEndsWithStatus0Or1AndCleanFiles) {
    const std::string dir = scratchDir("FuzzCorpusConvert");
    const fs::path before = fs::current_path();
    fs::current_path(dir);   // long names are written where the run stands
    const std::vector<fs::path> files = corpus("convert");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        const std::string bytes = readFile(file.string());
        // The first FUZZ_SETTINGS_BYTES bytes choose the arguments and the rest is the log. A
        // shorter input cannot supply the settings; one of exactly that size gives an empty log.
        if (bytes.size() < FUZZ_SETTINGS_BYTES) continue;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // Files left by the previous input would otherwise be checked as if this one had written
        // them.
        removeOutputs(dir);
        writeFile(dir + "/log.krf", std::vector<uint8_t>(data + FUZZ_SETTINGS_BYTES, data + bytes.size()));
        std::vector<std::string> args = fuzzArguments(data, dir + "/log.krf");
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which must not be changed or resized until
        // the run is over.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        auto conversion = std::make_unique<Conversion>();
        int status = -1;
        const std::string out =
            capturedStdout([&] { status = runConversion(*conversion, int(args.size()), argv.data()); });
        EXPECT_TRUE(status == 0 || status == 1) << file.filename();
        // Holds both ways: status 0 needs the completion line, and status 1 must not print it.
        EXPECT_EQ(status == 0, out.find("The process is complete") != std::string::npos) << file.filename();
        if (status == 0) {
            EXPECT_EQ(rinexFaultsInFolder(dir), "") << file.filename();
        }
    }
    fs::current_path(before);
}

TEST(FuzzCorpus, EveryReaderInputIsReadToItsEnd) {
    const std::vector<fs::path> files = corpus("reader");
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        auto input = std::make_unique<LogInput>();
        LogReader reader;
        ASSERT_TRUE(openLog(reader, file.c_str()));
        long messages = 0;
        for (;;) {
            const Message m = readMessage(reader, *input);
            if (m.end) break;
            // Only a message that was taken may reset the counts.
            if (m.taken && isMessage(m, "~~")) resetChannelCounts(input->obs);
            ++messages;
        }
        closeLog(reader);
        // Allows one message for each two bytes and one more: a 10-byte file may give at most 6.
        EXPECT_LE(messages, long(fs::file_size(file)) / 2 + 1) << file.filename();   // every message takes bytes
    }
}

}  // namespace
