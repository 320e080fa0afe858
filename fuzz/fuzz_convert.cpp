// Fuzz target: the whole two-pass conversion of an arbitrary byte string as a log. The first
// four bytes choose the run settings (version, exclusions, period, names); the outputs go to
// a scratch folder. A run that ends with status 0 must have written only files that pass the
// strict RINEX check: a rejected line aborts, as a crash does.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"
#include "fuzz/fuzz_settings.h"
#include "rinexcheck.h"

namespace {

std::string scratch;
// One block for the conversion state, built afresh in place for every input: a fresh state
// without mapping tens of megabytes anew each time.
Conversion* conversion = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    scratch = std::filesystem::temp_directory_path() / ("kestrin-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    // Long output names carry no folder: they are written where the run stands.
    std::filesystem::current_path(scratch);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;   // progress lines are not the point
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < FUZZ_SETTINGS_BYTES) return 0;
    std::vector<std::string> args = fuzzArguments(data, scratch + "/log.krf");
    if (std::FILE* log = std::fopen((scratch + "/log.krf").c_str(), "wb")) {
        std::fwrite(data + FUZZ_SETTINGS_BYTES, 1, size - FUZZ_SETTINGS_BYTES, log);
        std::fclose(log);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (conversion) std::destroy_at(conversion);
    else conversion = static_cast<Conversion*>(::operator new(sizeof(Conversion)));
    std::construct_at(conversion);
    for (const auto& entry : std::filesystem::directory_iterator(scratch))
        if (entry.path().filename() != "log.krf") std::filesystem::remove(entry.path());
    if (runConversion(*conversion, int(args.size()), argv.data()) != 0) return 0;
    bool faulty = false;
    for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
        if (entry.path().filename() == "log.krf") continue;
        for (const RinexFault& fault : checkRinexFile(entry.path().string())) {
            std::fprintf(stderr, "%s\n", formatRinexFault(entry.path().filename().string(), fault).c_str());
            faulty = true;
        }
    }
    if (faulty) std::abort();
    return 0;
}
