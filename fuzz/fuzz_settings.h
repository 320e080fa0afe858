// The run settings a fuzz input chooses with its first four bytes: RINEX version, excluded
// systems, decimation period, long names and separate navigation files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int FUZZ_SETTINGS_BYTES = 4;

inline std::vector<std::string> fuzzArguments(const uint8_t* d, const std::string& logPath) {
    static const char* const versions[] = {"3.05", "4.00", "4.01"};
    static const char* const flags[] = {"-G", "-R", "-E", "-C", "-J", "-I", "-S", "-GC"};
    static const char* const periods[] = {"0", "1", "30", "45", "0.1", "-5", "86400", "2"};
    std::vector<std::string> args = {"KESTRIN", "-f", logPath, "-rv", versions[d[0] % 3]};
    for (int bit = 0; bit < 8; ++bit)
        if (d[1] & (1 << bit)) args.push_back(flags[bit]);
    args.push_back("-p");
    args.push_back(periods[d[2] % 8]);
    if (d[3] & 1) args.push_back("-ln");
    if (d[3] & 2) args.push_back("-SN");
    return args;
}
