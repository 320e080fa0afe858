// GPS and QZSS broadcast ephemerides: "GE" and "QE" in their LNAV (123) and extended
// (160: with L1C corrections, 168: with L1/L2/L5 inter-signal corrections) lengths.
#include <cstring>

#include "nav/nav.h"

namespace {

constexpr int16_t FIT_IODC_LIMIT = 240;   // LNAV IODC below this: four-hour fit interval

// Message type of an extended message; the two lengths rank the flags differently.
const char* extendedNavType(uint8_t typeFlags, int length) {
    const bool lnav = typeFlags & 0x01, cnav = typeFlags & 0x06, cnav2 = typeFlags & 0x08;
    if (length == GPS_L1C_LENGTH) return cnav2 ? "CNV2" : cnav ? "CNAV" : lnav ? "LNAV" : "";
    return cnav ? "CNAV" : lnav ? "LNAV" : cnav2 ? "CNV2" : "";
}

void readExtension(GpsEphemeris& r, const uint8_t* b, int length) {
    r.typeFlags = b[122];
    r.top = int32_t(readU32(b + 123));
    r.spareInt = int32_t(readU32(b + 127));
    r.aDot = readF8(b + 131);
    r.deltaN0Dot = semicirclesToRadians(readF4(b + 139));
    r.uraiEd = b[143];
    r.uraiNed0 = b[144];
    r.uraiNed1 = b[145];
    r.uraiNed2 = b[146];
    if (length == GPS_ISC_LENGTH) {
        r.iscL1ca = readF4(b + 147);
        r.iscL2c = readF4(b + 151);
        r.iscL5i5 = readF4(b + 155);
        r.iscL5q5 = readF4(b + 159);
        r.clockBiasAddend = readF4(b + 163);
    } else {
        r.iscL1cp = readF4(b + 147);
        r.iscL1cd = readF4(b + 151);
        r.clockBiasAddend = readF4(b + 155);
    }
}

// One ephemeris per satellite, toe and message type: a later copy is a repetition.
bool isDuplicate(const EphemerisTable<GpsEphemeris>& t, const GpsEphemeris& r) {
    for (int i = t.count - 1; i >= 0; --i) {
        const GpsEphemeris& o = t.records[i];
        if (o.sat == r.sat && o.toe == r.toe && std::memcmp(o.navType, r.navType, NAV_TYPE_CHARS) == 0)
            return true;
    }
    return false;
}

}  // namespace

void storeGpsEphemeris(EphemerisTable<GpsEphemeris>& table, const uint8_t* body, int length,
                       const EpochDate& current) {
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    GpsEphemeris& r = table.records[table.count];
    r = GpsEphemeris{};
    readKeplerianFields(r, body);
    r.uraIndex = int8_t(body[12]);
    r.ura = uraIndexToMeters(r.uraIndex);
    if (length == GPS_LNAV_LENGTH) {
        setNavType(r.navType, "LNAV");
    } else {
        readExtension(r, body, length);
        setNavType(r.navType, extendedNavType(r.typeFlags, length));
    }
    // The 10-bit (or wrapped) week of the message, then the weeks of toc and toe beside tow.
    const int week = unwrapWeek(int16_t(readU16(body + 14)), current);
    const int tocWeek = alignWeek(week, r.toc, r.tow);
    const int toeWeek = alignWeek(week, r.toe, r.tow);
    r.tocEpoch = gpsTimeToCalendar(tocWeek, r.toc, current.timeScale);
    if (std::strcmp(r.navType, "LNAV") == 0) {
        r.week = int16_t(toeWeek);
        if (r.iodc < FIT_IODC_LIMIT) r.fitInterval = 4;
    } else {
        r.week = int16_t(tocWeek);
    }
    if (isDuplicate(table, r)) r = GpsEphemeris{};
    else ++table.count;
}
