// Galileo ("EN", I/NAV and F/NAV), BeiDou ("CN": D1/D2, CNAV-1/2/3) and NavIC ("IE") ephemerides,
// which share the Keplerian layout of the GPS message.
#include <cstring>

#include "nav/nav.h"

namespace {

constexpr int NAVIC_MAX_WEEK = 1023;          // 10-bit broadcast week
constexpr int16_t FIT_IODC_LIMIT = 240;
constexpr uint8_t GALILEO_SOURCE_BITS = 0x07; // I/NAV E1-B, F/NAV E5a-I, I/NAV E5b-I

// PRNs 1-5 and 59 and above are GEO satellites, which broadcast D2; the others broadcast D1.
bool isBeidouGeo(int sat) { return sat <= 5 || sat >= 59; }

const char* beidouNavType(uint8_t typeFlags, int sat) {
    if (typeFlags & 0x07) return isBeidouGeo(sat) ? "D2" : "D1";
    if (typeFlags & 0x08) return "CNV1";
    if (typeFlags & 0x20) return "CNV2";
    if (typeFlags & 0x40) return "CNV3";
    return "";
}

}  // namespace

void storeGalileoEphemeris(EphemerisTable<GalileoEphemeris>& table, const uint8_t* b, const EpochDate& current) {
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    GalileoEphemeris& r = table.records[table.count];
    r = GalileoEphemeris{};
    readKeplerianFields(r, b);
    r.sisaIndex = int8_t(b[12]);
    r.sisa = sisaIndexToMeters(b[12]);
    const int week = unwrapGalileoWeek(int16_t(readU16(b + 14)), current);
    r.bgdE5aE1 = readF4(b + 122);
    r.bgdE5bE1 = readF4(b + 126);
    r.ai0 = readF4(b + 130);
    r.ai1 = readF4(b + 134);
    r.ai2 = readF4(b + 138);
    r.ionoFlags = b[142];
    r.sourceFlags = b[143];
    r.spareInt = int32_t(readU32(b + 144));
    if (r.sourceFlags & 0x05) {
        setNavType(r.navType, "INAV");
        r.dataSources = GALILEO_SOURCES_INAV;
    } else if (r.sourceFlags & 0x02) {
        setNavType(r.navType, "FNAV");
        r.dataSources = GALILEO_SOURCES_FNAV;
    }
    r.tocEpoch = gpsTimeToCalendar(alignWeek(week, r.toc, r.tow), r.toc, current.timeScale);
    r.week = int16_t(alignWeek(week, r.toe, r.tow));
    // The same ephemeris from the same signal(s) again: I/NAV and F/NAV copies are both kept.
    for (int i = table.count - 1; i >= 0; --i) {
        const GalileoEphemeris& o = table.records[i];
        if (o.sat == r.sat && o.toe == r.toe && o.week == r.week &&
            (o.sourceFlags & GALILEO_SOURCE_BITS) == (r.sourceFlags & GALILEO_SOURCE_BITS)) {
            r = GalileoEphemeris{};
            return;
        }
    }
    ++table.count;
}

void storeBeidouEphemeris(EphemerisTable<BeidouEphemeris>& table, const uint8_t* b, int length,
                          const EpochDate& current) {
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    BeidouEphemeris& r = table.records[table.count];
    r = BeidouEphemeris{};
    readKeplerianFields(r, b);
    r.uraIndex = int8_t(b[12]);
    r.ura = uraIndexToMeters(r.uraIndex);
    const int week = int16_t(readU16(b + 14));   // BDT week, sent in full
    r.tgd2 = readF4(b + 122);
    r.typeFlags = b[126];
    r.spareInt = int32_t(readU32(b + 127));
    setNavType(r.navType, beidouNavType(r.typeFlags, r.sat));
    if (length == BEIDOU_D1D2_LENGTH) {
        r.aodc = b[131];
        r.aode = b[132];
    } else {
        r.aDot = readF8(b + 131);
        r.deltaN0Dot = semicirclesToRadians(readF4(b + 139));
        r.isc = readF4(b + 143);
        r.keptWords[0] = readU32(b + 147);
        if (length == BEIDOU_CIVIL_LONG_LENGTH) {
            r.keptWords[1] = readU32(b + 151);
            r.keptWords[2] = readU32(b + 155);
        }
    }
    r.tocEpoch = gpsTimeToCalendar(alignWeek(week, r.toc, r.tow) + BDT_TO_GPS_WEEKS, r.toc, current.timeScale);
    r.week = int16_t(alignWeek(week, r.toe, r.tow));
    for (int i = table.count - 1; i >= 0; --i) {
        const BeidouEphemeris& o = table.records[i];
        if (o.sat == r.sat && o.toe == r.toe && o.week == r.week &&
            std::memcmp(o.navType, r.navType, NAV_TYPE_CHARS) == 0) {
            r = BeidouEphemeris{};
            return;
        }
    }
    ++table.count;
}

void storeNavicEphemeris(EphemerisTable<NavicEphemeris>& table, const uint8_t* b, const EpochDate& current) {
    const int broadcastWeek = readU16(b + 14);
    if (broadcastWeek > NAVIC_MAX_WEEK) return;
    if (table.count >= MAX_EPHEMERIDES) return;   // full: further ephemerides are not kept
    NavicEphemeris& r = table.records[table.count];
    r = NavicEphemeris{};
    readKeplerianFields(r, b);
    r.uraIndex = int8_t(b[12]);
    r.ura = uraIndexToMeters(r.uraIndex);
    // The 10-bit NavIC week counts like the GPS week modulo 1024: unwrap it against the date.
    const int week = unwrapWeek(broadcastWeek, current);
    r.tocEpoch = gpsTimeToCalendar(alignWeek(week, r.toc, r.tow), r.toc, current.timeScale);
    r.week = int16_t(alignWeek(week, r.toe, r.tow));
    if ((r.flags & 0x01) && r.iodc < FIT_IODC_LIMIT) r.fitInterval = 4;
    for (int i = table.count - 1; i >= 0; --i) {
        const NavicEphemeris& o = table.records[i];
        if (o.sat == r.sat && o.toe == r.toe && o.week == r.week) {
            r = NavicEphemeris{};
            return;
        }
    }
    ++table.count;
}
