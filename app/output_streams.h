// Output files as std::FILE* streams: plain, or through layers written in the same pass (a
// Compact RINEX encoder of the observation text, a gzip stream to the file).
#pragma once

#include <cstdio>
#include <string>

// The layers of one output file.
struct OutputFormat {
    bool gzip = false;                   // the file is NAME.gz, deflated as it is written
    int deflateThreads = 1;              // gzip: the most threads deflating it (the file is the same for any)
    bool compactRinex = false;           // observation text written as Compact RINEX 3.0
    std::string program;                 // CRINEX "PROG / DATE": program and version
    std::string date;                    // CRINEX "PROG / DATE": "DD-Mon-YY HH:MM" (UTC)
};

// Opens path (the planned name, ".gz" included with gzip) for writing with the format's
// layers; nullptr with errno set when the file cannot be created.
std::FILE* openOutputStream(const std::string& path, const OutputFormat& format);

// Flushes every layer, ends the gzip stream and closes the file: an empty text when all of it
// reached the disk, else the system's reason for the first failure.
std::string closeOutputStream(std::FILE* file);
