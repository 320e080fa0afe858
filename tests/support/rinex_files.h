// The strict RINEX check over the files a run wrote, plain or compressed.
#pragma once

#include <string>

// Faults of every RINEX file in the folder (all regular files but the ".krf" logs), as
// "FILE:LINE: rule: text" lines, at most 20; empty when every file is clean.
std::string rinexFaultsInFolder(const std::string& dir);

// Reads the file, undoes its layers (gzip by its magic bytes, through zlib; Compact RINEX by
// its first line, through the test decompressor) and runs the strict RINEX check on the text:
// faults as above, FILE its base name; a layer that cannot be read gives one "FILE: ..." line.
std::string rinexFaultsThroughLayers(const std::string& path);

// Removes every file of the folder but the ".krf" logs, so a run's check sees its own outputs.
void removeOutputs(const std::string& dir);
