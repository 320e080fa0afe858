// Test-side readers of the compressed outputs: a Compact RINEX 3.0 decompressor written from
// the format's rules, and a gzip file reader.
#pragma once

#include <string>

struct DecodedRinex {
    std::string text;    // the RINEX observation text, CR LF line ends
    std::string error;   // empty when the whole input was read without a fault
};

// Rebuilds the RINEX text of a CRINEX 3.0 file (LF or CR LF lines). Satellite lines are rebuilt
// at full width, every observation in 16 columns (F14.3, LLI, SSI), as the converter writes them.
DecodedRinex decodeCompactRinex(const std::string& crinex);

// The whole content of a gzip file through zlib; error text in `error` (empty when read).
std::string readGzipFile(const std::string& path, std::string& error);
