// Captures what a call prints on standard output, through a temporary file put in place of
// file descriptor 1 for the call (POSIX dup and dup2).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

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
    std::string text;
    std::rewind(capture);
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, capture)) > 0;) text.append(block, n);
    std::fclose(capture);
    return text;
}
