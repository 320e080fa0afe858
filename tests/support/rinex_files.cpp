// The strict RINEX check over a run's output folder.
#include "support/rinex_files.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "rinexcheck.h"
#include "support/crinex_decoder.h"
#include "support/message_writer.h"

namespace {

std::vector<std::filesystem::path> outputs(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() != ".krf") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Adds the faults of one file to the report, 20 lines at most over the whole report.
void addFaults(std::string& report, int& shown, const std::string& name, const std::vector<RinexFault>& faults) {
    for (const RinexFault& fault : faults)
        if (shown++ < 20) report += formatRinexFault(name, fault) + "\n";
}

std::string endReport(std::string report, int shown) {
    if (shown > 20) report += "... " + std::to_string(shown - 20) + " more\n";
    return report;
}

}  // namespace

std::string rinexFaultsInFolder(const std::string& dir) {
    std::string report;
    int shown = 0;
    for (const auto& file : outputs(dir)) addFaults(report, shown, file.filename().string(), checkRinexFile(file.string()));
    return endReport(report, shown);
}

std::string rinexFaultsThroughLayers(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    std::string text = readFile(path);
    if (text.compare(0, 2, "\x1f\x8b") == 0) {
        std::string error;
        text = readGzipFile(path, error);
        if (!error.empty()) return name + ": gzip: " + error + "\n";
    }
    // A CRINEX file has "COMPACT RINEX FORMAT" in columns 21-40 of its first line.
    if (text.size() >= 40 && text.compare(20, 20, "COMPACT RINEX FORMAT") == 0) {
        const DecodedRinex decoded = decodeCompactRinex(text);
        if (!decoded.error.empty()) return name + ": crinex: " + decoded.error + "\n";
        text = decoded.text;
    }
    std::string report;
    int shown = 0;
    addFaults(report, shown, name, checkRinexText(text));
    return endReport(report, shown);
}

void removeOutputs(const std::string& dir) {
    for (const auto& file : outputs(dir)) std::filesystem::remove(file);
}
