// Captures output for tests: what a writer puts into a file, and what a call prints on
// standard output (through a temporary file put in place of file descriptor 1, POSIX dup2).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

// Every byte of a file, read from its start; the file is closed.
inline std::string readBackAndClose(std::FILE* file) {
    std::fflush(file);
    std::string bytes;
    std::rewind(file);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    std::fclose(file);
    return bytes;
}

template <typename Call>
std::string capturedStdout(Call&& call) {
    std::cout.flush();
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    call();
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return readBackAndClose(capture);
}
