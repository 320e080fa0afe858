// Output file names: short names from the input name and the year of the data, long RINEX names.
#pragma once

#include <string>

#include "log/log.h"

struct ShortNames {
    std::string folder;     // the input's folder with its final "/" ("" for a bare file name)
    std::string base;       // the input's file name without its extension (after its last dot;
                            // a leading dot starts no extension)
    std::string yearText;   // two digits: the year of the first written epoch modulo 100
};

struct FirstEpochFields {
    int year = 0, dayOfYear = 0, hour = 0, minute = 0;
};

ShortNames shortNames(const std::string& fileName, int dataYear);

// Year, day of year, hour and minute of the first epoch; day of year 0 when its month is not
// 1-12 (no receiver date was read), which the long-name check rejects.
FirstEpochFields firstEpochFields(const EpochDate& first);

std::string frequencyText(float interval);
std::string filePeriodText(const EpochDate& first, const EpochDate& last, float interval);

// Builds a long RINEX name; throws NameError with the first failing check's message.
std::string longName(std::string site, std::string monument, std::string receiver, std::string country,
                     std::string source, int year, int dayOfYear, int hour, int minute,
                     std::string period, std::string frequency, std::string dataType);

// The Compact RINEX name of a long observation name: "_MO.rnx" becomes "_MO.crx" (any
// "_xO.rnx"); other names are returned as they are.
std::string compactRinexName(const std::string& observationName);

struct NameError {
    std::string message;
};
