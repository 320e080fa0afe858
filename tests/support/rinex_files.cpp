// The strict RINEX check over a run's output folder.
#include "support/rinex_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "rinexcheck.h"

namespace {

// Sorted because directory iteration has no fixed order, and the report should not vary between
// runs. The complete list also lets removeOutputs delete files without disturbing an open
// iteration.
std::vector<std::filesystem::path> outputs(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".krf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

std::string rinexFaultsInFolder(const std::string& dir) {
    std::string report;
    int shown = 0;
    for (const auto& file : outputs(dir))
        for (const RinexFault& fault : checkRinexFile(file.string()))
            if (shown++ < 20) report += formatRinexFault(file.filename().string(), fault) + "\n";
    if (shown > 20) report += "... " + std::to_string(shown - 20) + " more\n";
    return report;
}

void removeOutputs(const std::string& dir) {
    for (const auto& file : outputs(dir)) std::filesystem::remove(file);
}
