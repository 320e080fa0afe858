// Captures what a navigation writer puts into a stream, as text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

template <typename Writer>
std::string captured(Writer&& write) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&data, &size);
    write(out);
    std::fclose(out);
    std::string text(data, size);
    std::free(data);
    return text;
}

// The lines of a text, each without its CR LF; a line without CR LF keeps a trailing "<no CRLF>".
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos) + "<no CRLF>");
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}
