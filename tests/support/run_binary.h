// Runs the built KESTRIN binary in a folder and captures what it printed.
#pragma once

#include <string>
#include <vector>

struct BinaryRun {
    int status = -1;
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs KESTRIN with the arguments in workDir (no shell: each argument is passed as it is).
// A run still going after watchdogSeconds is ended by its alarm and reported with status 128 + SIGALRM.
BinaryRun runKestrin(const std::string& workDir, const std::vector<std::string>& args, int watchdogSeconds = 60);

// The year text of short output names for a run now ("26" in 2026).
std::string runYearText();

// Compares two texts line by line, CR and LF included; empty when equal, else the first
// differing line number and both lines with CR and LF shown.
std::string compareLines(const std::string& expected, const std::string& actual);
