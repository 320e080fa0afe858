// Fuzz target: the whole two-pass conversion of an arbitrary byte string as a log. The first
// four bytes choose the run settings (version, exclusions, period, names); the outputs go to
// a scratch folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/app.h"

namespace {

std::string scratch;
// One block for the conversion state, built afresh in place for every input: a fresh state
// without mapping tens of megabytes anew each time.
Conversion* conversion = nullptr;

std::vector<std::string> settingsFrom(const uint8_t* d) {
    static const char* const versions[] = {"3.05", "4.00", "4.01"};
    static const char* const flags[] = {"-G", "-R", "-E", "-C", "-J", "-I", "-S", "-GC"};
    static const char* const periods[] = {"0", "1", "30", "45", "0.1", "-5", "86400", "2"};
    std::vector<std::string> args = {"KESTRIN", "-f", scratch + "/log.krf", "-rv", versions[d[0] % 3]};
    for (int bit = 0; bit < 8; ++bit)
        if (d[1] & (1 << bit)) args.push_back(flags[bit]);
    args.push_back("-p");
    args.push_back(periods[d[2] % 8]);
    if (d[3] & 1) args.push_back("-ln");
    if (d[3] & 2) args.push_back("-SN");
    return args;
}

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
    if (size < 4) return 0;
    std::vector<std::string> args = settingsFrom(data);
    if (std::FILE* log = std::fopen((scratch + "/log.krf").c_str(), "wb")) {
        std::fwrite(data + 4, 1, size - 4, log);
        std::fclose(log);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (conversion) std::destroy_at(conversion);
    else conversion = static_cast<Conversion*>(::operator new(sizeof(Conversion)));
    std::construct_at(conversion);
    runConversion(*conversion, int(args.size()), argv.data());
    return 0;
}
