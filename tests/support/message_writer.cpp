/*
 * Assembles log bytes in memory and handles the files and folders that tests put them in. Body
 * appends values in little-endian order and LogBuilder frames the result with identifier, length,
 * checksum and separators; both return themselves so calls can be chained. Raw bytes can be placed
 * between framed messages to build damaged input.
 */
#include "support/message_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

bool hasTwoSeparators(const char* id) {
    for (const char* two : {"JP", "MF", "PM", "TD", ">>"})
        if (std::strncmp(id, two, 2) == 0) return true;
    return false;
}

LogBuilder& LogBuilder::message(const char* id, const std::vector<uint8_t>& body, const char* lengthField) {
    bytes.push_back(uint8_t(id[0]));
    bytes.push_back(uint8_t(id[1]));
    char length[8];
    // The length counts the checksum byte: a 122-byte body gives 123, written "07B". The mask
    // keeps the field at three digits, so larger bodies wrap around.
    std::snprintf(length, sizeof length, "%03X", unsigned(body.size() + 1) & 0xFFF);
    const char* field = lengthField ? lengthField : length;
    bytes.insert(bytes.end(), field, field + 3);
    bytes.insert(bytes.end(), body.begin(), body.end());
    uint8_t checksum = 0;
    // Sums the body alone, modulo 256: bytes 200 and 100 give 44. Identifier and length do not
    // enter.
    for (uint8_t b : body) checksum = uint8_t(checksum + b);
    bytes.push_back(checksum);
    bytes.push_back('\n');
    if (hasTwoSeparators(id)) bytes.push_back('\n');
    return *this;
}

LogBuilder& LogBuilder::raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
}

LogBuilder& LogBuilder::raw(const std::vector<uint8_t>& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

LogBuilder& LogBuilder::epochTime(uint32_t msOfDay) { return message("~~", Body().u32(msOfDay)); }

LogBuilder& LogBuilder::date(int year, int month, int day, int timeScale) {
    return message("RD", Body().u16(uint16_t(year)).u8(uint8_t(month)).u8(uint8_t(day)).u8(uint8_t(timeScale)));
}

LogBuilder& LogBuilder::endOfEpoch() { return message("TD", Body().text("  ")); }

Body& Body::u8(uint8_t v) { bytes.push_back(v); return *this; }
Body& Body::u16(uint16_t v) { u8(uint8_t(v)); return u8(uint8_t(v >> 8)); }
Body& Body::i16(int16_t v) { return u16(uint16_t(v)); }
// The low half goes first, so 0x01020304 becomes 04 03 02 01 whatever the byte order of the host.
Body& Body::u32(uint32_t v) { u16(uint16_t(v)); return u16(uint16_t(v >> 16)); }
Body& Body::i32(int32_t v) { return u32(uint32_t(v)); }
Body& Body::f4(float v) { uint32_t u; std::memcpy(&u, &v, 4); return u32(u); }
// memcpy takes over the bit pattern; a cast would convert the number instead.
Body& Body::f8(double v) { uint64_t u; std::memcpy(&u, &v, 8); u32(uint32_t(u)); return u32(uint32_t(u >> 32)); }
Body& Body::text(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); return *this; }
Body& Body::zeros(int n) { bytes.insert(bytes.end(), size_t(n), 0); return *this; }

std::string writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scratchDir(const std::string& testName) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::current_path() / "scratch" / testName;
    // Empties whatever an earlier call with the same name left, so two uses within one test need
    // different names.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

std::vector<uint8_t> gpsEphemerisBody(uint8_t prn) {
    // The order and width of these pieces are the message layout; together they make 122 bytes.
    return Body()
        .u8(prn).u32(7000).u8(0x00).i16(100).i32(7200).u8(2).u8(0).i16(252)
        .f4(-1.1641532e-8f).f4(0.0f).f4(-3.6379788e-12f).f4(2.0e-4f)
        .i32(7200).i16(100)
        .f8(5153.65).f8(0.0102).f8(0.25).f8(-0.6).f8(0.3056).f8(0.2)
        .f4(1.4e-9f).f4(-2.6e-9f).f4(1.0e-10f)
        .f4(220.5f).f4(-30.25f).f4(-1.6e-6f).f4(8.1e-6f).f4(1.2e-7f).f4(-5.0e-8f);
}
