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

// Every year text a short output name can carry ("00" to "99"): a test blocks an output under
// each of them, so that it never depends on the year of the data.
std::vector<std::string> everyYearText();
// The file name in dir of the form prefix + year digits + suffix that the converter wrote; empty
// when there is none.
std::string writtenOutput(const std::string& dir, const std::string& prefix, const std::string& suffix);
// True when text holds prefix + one or more digits + suffix.
bool mentionsOutput(const std::string& text, const std::string& prefix, const std::string& suffix);

// Compares two texts line by line, CR and LF included; empty when equal, else the first
// differing line number and both lines with CR and LF shown.
std::string compareLines(const std::string& expected, const std::string& actual);
