// Helpers of the observation-output tests: capture what a writer puts into a file.
#pragma once

#include <cstdio>
#include <string>

// Runs write(file) on a temporary file and returns the bytes written.
template <typename Write>
std::string captured(Write write) {
    std::FILE* file = std::tmpfile();
    write(file);
    std::fflush(file);
    std::string bytes;
    std::rewind(file);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    std::fclose(file);
    return bytes;
}

// A header line from its 60 columns of content and its label.
inline std::string headerLine(const std::string& content, const std::string& label) {
    std::string line = content;
    if (line.size() < 60) line.append(60 - line.size(), ' ');
    return line + label + "\r\n";
}
