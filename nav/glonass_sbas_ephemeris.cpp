// GLONASS ("NE", 88 or 103 bytes) and SBAS ("WE", 73 bytes) ephemerides: satellite position,
// velocity and acceleration at a reference time instead of Keplerian elements.
#include <cstring>

#include "nav/nav.h"

namespace {

bool isDuplicate(const EphemerisTable<GlonassEphemeris>& t, const GlonassEphemeris& r) {
    for (int i = t.count - 1; i >= 0; --i) {
        const GlonassEphemeris& o = t.records[i];
        if (o.sat == r.sat && o.N4 == r.N4 && o.NT == r.NT && o.tb == r.tb) return true;
    }
    return false;
}

// SBAS repeats each ephemeris many times: a repeat has the satellite, IODN and reference time
// t0 of a stored one. The 8-bit IODN wraps within hours, so a set with a known IODN but another
// t0 is a new ephemeris, not a repeat.
bool isDuplicate(const EphemerisTable<SbasEphemeris>& t, const SbasEphemeris& r) {
    for (int i = t.count - 1; i >= 0; --i) {
        const SbasEphemeris& o = t.records[i];
        if (o.sat == r.sat && o.iodn == r.iodn && o.t0 == r.t0) return true;
    }
    return false;
}

}  // namespace

void storeGlonassEphemeris(EphemerisTable<GlonassEphemeris>& table, const uint8_t* b, int length,
                           const EpochDate& current) {
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    GlonassEphemeris& r = table.records[table.count];
    r = GlonassEphemeris{};
    r.sat = b[0];
    r.freqNum = int8_t(b[1]);
    r.NT = readU16(b + 2);
    r.tk = int32_t(readU32(b + 4));
    r.tb = int32_t(readU32(b + 8));
    r.health = b[12];
    r.age = b[13];
    r.flags = b[14];
    r.x = readF8(b + 15);
    r.y = readF8(b + 23);
    r.z = readF8(b + 31);
    r.vx = readF4(b + 39);
    r.vy = readF4(b + 43);
    r.vz = readF4(b + 47);
    r.ax = readF4(b + 51);
    r.ay = readF4(b + 55);
    r.az = readF4(b + 59);
    r.spareDouble = readF8(b + 63);
    r.tau = readF4(b + 71);
    r.gamma = readF4(b + 75);
    r.deltaTau = readF4(b + 79);
    r.ft = b[83];
    r.N4 = b[84];
    r.extFlags = readU16(b + 85);
    if (length == GLONASS_LONG_LENGTH) std::memcpy(r.extension, b + 87, GLONASS_EXTENSION_BYTES);
    r.tbEpoch = glonassTimeToCalendar(r.N4, r.NT, r.tb, current);
    if (isDuplicate(table, r)) r = GlonassEphemeris{};
    else ++table.count;
}

void storeSbasEphemeris(EphemerisTable<SbasEphemeris>& table, const uint8_t* b) {
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    SbasEphemeris& r = table.records[table.count];
    r = SbasEphemeris{};
    r.sat = b[0];
    r.spareByte = b[1];
    r.iodn = b[2];
    r.uraIndex = b[3];
    r.t0 = readU32(b + 4);
    r.x = readF8(b + 8);
    r.y = readF8(b + 16);
    r.z = readF8(b + 24);
    r.vx = readF4(b + 32);
    r.vy = readF4(b + 36);
    r.vz = readF4(b + 40);
    r.ax = readF4(b + 44);
    r.ay = readF4(b + 48);
    r.az = readF4(b + 52);
    r.agf0 = readF4(b + 56);
    r.agf1 = readF4(b + 60);
    r.tow = readU32(b + 64);
    r.week = uint16_t(readU16(b + 68) + GPS_WEEK_SHIFT);
    r.spareWord = readU16(b + 70);
    if (isDuplicate(table, r)) r = SbasEphemeris{};
    else ++table.count;
}
