// Test fixtures of the navigation stores: message bodies of the parameter and ephemeris
// messages, and a pass-1 run of the navigation dispatch over a log built in the test.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nav/nav.h"
#include "support/message_writer.h"

// Reads the log with the message reader and hands each taken message to dispatchNavPass1, the
// receiver epoch following "RD" (date, time scale) and "~~" (time of day) as in pass 1.
std::unique_ptr<NavState> storeLog(const LogBuilder& log, const std::string& testName);

// UTC body shared by "UO" "QU" "CU" "IU" "EU" "WU" (23 bytes).
struct UtcFields {
    double a0 = 1e-9;
    float a1 = 2e-15f;
    uint32_t tot = 61440;
    uint16_t wnt = 252;
    int8_t dtls = 18;
    uint8_t dn = 7;
    uint16_t wnlsf = 2100;
    int8_t dtlsf = 18;
};
Body utcBody(const UtcFields& f);

// Ionospheric body shared by "IO" "QI" "II" "CI" (38 bytes).
struct IonoFields {
    uint32_t tot = 0;
    float alpha[4] = {1.1e-8f, 7.5e-9f, -6.0e-8f, 1.2e-7f};
    float beta[4] = {9.0e4f, 8.2e4f, -6.6e4f, -4.0e5f};
};
Body ionoBody(const IonoFields& f);

// Offsets 0-121 shared by "GE" "QE" "EN" "CN" "IE"; angles in semicircles as broadcast.
struct KeplerFields {
    uint8_t sat = 5;
    uint32_t tow = 7000;
    uint8_t flags = 0;
    int16_t iodc = 100;
    int32_t toc = 7200;
    int8_t accuracyIndex = 2;
    uint8_t health = 0;
    int16_t week = 252;
    float tgd = -1.1e-8f, af2 = 0, af1 = -3.4e-12f, af0 = 2.5e-4f;
    int32_t toe = 7200;
    uint16_t iode = 33;
    double sqrtA = 5153.6, e = 0.011, m0 = 0.25, omega0 = -0.5, i0 = 0.3, omega = 0.75;
    float deltaN = 1.5e-9f, omegaDot = -2.5e-9f, idot = 1e-10f;
    float crc = 250.0f, crs = -40.0f, cuc = -2e-6f, cus = 8e-6f, cic = 1e-7f, cis = -5e-8f;
};
Body keplerBody(const KeplerFields& f);

// A whole "GE"/"QE" body: LNAV (122 bytes) or extended with the type flags (159 or 167 bytes).
Body gpsLnavBody(const KeplerFields& f);
Body gpsExtendedBody(const KeplerFields& f, uint8_t typeFlags, int length);
// "EN" body (148 bytes) with the given source flags.
Body galileoBody(const KeplerFields& f, uint8_t sourceFlags);
// "CN" body of length 134, 152 or 160 with the given type flags.
Body beidouBody(const KeplerFields& f, uint8_t typeFlags, int length);

// "NE" body (87 or 102 bytes).
struct GlonassFields {
    uint8_t sat = 7;
    int8_t freqNum = -3;
    uint16_t NT = 1;
    int32_t tk = 43000;
    int32_t tb = 43200;
    uint8_t N4 = 7;
};
Body glonassBody(const GlonassFields& f, int length);

// "WE" body (72 bytes).
struct SbasFields {
    uint8_t sat = 131;
    uint8_t iodn = 10;
    uint32_t t0 = 3600;
    uint32_t tow = 90000;
    uint16_t week = 252;
};
Body sbasBody(const SbasFields& f);
