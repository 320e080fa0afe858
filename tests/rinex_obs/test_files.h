// Helpers of the observation-output tests: capture what a writer puts into a file.
#pragma once

#include <cstdio>
#include <string>

#include "support/stdout_capture.h"

// Runs write(file) on a temporary file and returns the bytes written.
template <typename Write>
std::string captured(Write write) {
    std::FILE* file = std::tmpfile();
    write(file);
    return readBackAndClose(file);
}

// A header line from its 60 columns of content and its label.
inline std::string headerLine(const std::string& content, const std::string& label) {
    std::string line = content;
    if (line.size() < 60) line.append(60 - line.size(), ' ');
    return line + label + "\r\n";
}
