// Builds KRF logs for tests: identifier, three-digit upper-case hexadecimal length
// L = body + checksum, body, checksum byte, separator byte(s).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct LogBuilder {
    std::vector<uint8_t> bytes;

    // A framed message; the length field is L = body + 1 unless lengthField overrides it.
    LogBuilder& message(const char* id, const std::vector<uint8_t>& body, const char* lengthField = nullptr);
    LogBuilder& raw(const std::string& text);             // bytes as they stand
    LogBuilder& raw(const std::vector<uint8_t>& data);

    // Common messages.
    LogBuilder& epochTime(uint32_t msOfDay);              // "~~"
    LogBuilder& date(int year, int month, int day, int timeScale = 0);  // "RD"
    LogBuilder& endOfEpoch();                             // "TD"
};

// Little-endian body pieces.
struct Body {
    std::vector<uint8_t> bytes;
    Body& u8(uint8_t v);
    Body& u16(uint16_t v);
    Body& i16(int16_t v);
    Body& u32(uint32_t v);
    Body& i32(int32_t v);
    Body& f4(float v);
    Body& f8(double v);
    Body& text(const std::string& s);
    Body& zeros(int n);
    operator const std::vector<uint8_t>&() const { return bytes; }
};

// Two separator bytes follow these identifiers.
bool hasTwoSeparators(const char* id);

// Writes bytes to path; returns path.
std::string writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::string readFile(const std::string& path);

// A fresh scratch folder for one test, under the build tree.
std::string scratchDir(const std::string& testName);

// A GPS LNAV ephemeris message "GE" (length 123) of the given PRN, broadcast week 252 (GPS week
// 2300 without a receiver date), toc = toe = 7200 s, plausible orbit elements in semicircles.
std::vector<uint8_t> gpsEphemerisBody(uint8_t prn);
