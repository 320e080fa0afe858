// The strict RINEX check over the files a run wrote.
#pragma once

#include <string>

// Faults of every RINEX file in the folder (all regular files but the ".krf" logs), as
// "FILE:LINE: rule: text" lines, at most 20; empty when every file is clean.
std::string rinexFaultsInFolder(const std::string& dir);

// Removes every file of the folder but the ".krf" logs, so a run's check sees its own outputs.
void removeOutputs(const std::string& dir);
