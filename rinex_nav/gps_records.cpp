// GPS and QZSS navigation records: LNAV (RINEX 3 and 4), CNAV and CNAV-2 (RINEX 4).
#include <cstring>

#include "rinex_nav/rinex_nav.h"

namespace {

constexpr int QZSS_PRN_OFFSET = 192;         // J01 is PRN 193

enum class GpsNavType { None, Lnav, Cnav, Cnv2 };

GpsNavType gpsNavTypeOf(const GpsEphemeris& r) {
    if (std::strncmp(r.navType, "LNAV", NAV_TYPE_CHARS) == 0) return GpsNavType::Lnav;
    if (std::strncmp(r.navType, "CNAV", NAV_TYPE_CHARS) == 0) return GpsNavType::Cnav;
    if (std::strncmp(r.navType, "CNV2", NAV_TYPE_CHARS) == 0) return GpsNavType::Cnv2;
    return GpsNavType::None;
}

constexpr double QZSS_CODES_ON_L2 = 2;       // QZSS LNAV: fixed
constexpr double QZSS_L2P_DATA_FLAG = 1;     // QZSS sends no L2 P data

// Legacy navigation message: eight lines. QZSS has fixed L2 fields, and its fit-interval field
// is the broadcast flag (0: 2 hours, 1: longer, bit 0 of the flags) where GPS writes hours.
void writeLnavRecord(std::FILE* out, const GpsEphemeris& r, char letter, int sat) {
    const bool qzss = letter == 'J';
    writeEpochLine(out, letter, sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.iode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, qzss ? QZSS_CODES_ON_L2 : throughFloat((r.flags >> 2) & 1), throughFloat(r.week),
                         qzss ? QZSS_L2P_DATA_FLAG : throughFloat((r.flags >> 1) & 1)});
    writeOrbitLine(out, {r.ura, throughFloat(r.health), r.tgd, throughFloat(r.iodc)});
    writeOrbitLine(out, {alignTow(r.tow, r.toe), qzss ? throughFloat(r.flags & 1) : double(r.fitInterval)});
}

// Epoch line and orbit lines 1-6, shared by CNAV and CNAV-2.
void writeCivilClockAndOrbit(std::FILE* out, const GpsEphemeris& r, char letter, int sat) {
    const float af0 = r.af0 + r.clockBiasAddend;   // summed in single precision
    writeEpochLine(out, letter, sat, r.tocEpoch, af0, r.af1, r.af2);
    writeOrbitLine(out, {r.aDot, r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.top));
    writeOrbitLine(out, {r.idot, r.deltaN0Dot, throughFloat(r.uraiNed0), throughFloat(r.uraiNed1)});
    writeOrbitLine(out, {throughFloat(r.uraiEd), throughFloat(r.health), r.tgd, throughFloat(r.uraiNed2)});
}

void writeCnavRecord(std::FILE* out, const GpsEphemeris& r, char letter, int sat) {
    writeCivilClockAndOrbit(out, r, letter, sat);
    writeOrbitLine(out, {r.iscL1ca, r.iscL2c, r.iscL5i5, r.iscL5q5});
    writeOrbitLine(out, {alignTow(r.tow, r.toc), throughFloat(r.week)});
}

void writeCnv2Record(std::FILE* out, const GpsEphemeris& r, char letter, int sat) {
    writeCivilClockAndOrbit(out, r, letter, sat);
    writeBlankOrbitLine(out);
    writeOrbitLine(out, {r.iscL1cd, r.iscL1cp});
    writeOrbitLine(out, {alignTow(r.tow, r.toc), throughFloat(r.week)});
}

// One record in the RINEX 4 layout of its type, after its "> EPH" line.
void writeRinex4GpsRecord(std::FILE* out, const GpsEphemeris& r, char letter, int sat) {
    switch (gpsNavTypeOf(r)) {
    case GpsNavType::Lnav:
        writeRecordLine(out, letter, sat, "LNAV");
        writeLnavRecord(out, r, letter, sat);
        break;
    case GpsNavType::Cnav:
        writeRecordLine(out, letter, sat, "CNAV");
        writeCnavRecord(out, r, letter, sat);
        break;
    case GpsNavType::Cnv2:
        writeRecordLine(out, letter, sat, "CNV2");
        writeCnv2Record(out, r, letter, sat);
        break;
    case GpsNavType::None:
        break;
    }
}

// GPS and QZSS share one layout: RINEX 4 every message type after its record line, RINEX 3
// the LNAV records only; the satellite number is the PRN less `prnOffset`.
void writeGpsLayoutRecords(std::FILE* out, const EphemerisTable<GpsEphemeris>& table, const RinexFormat& format,
                           char letter, int prnOffset) {
    for (int i = 0; i < storedRecords(table); ++i) {
        const GpsEphemeris& r = table.records[i];
        if (r.sat == 0) continue;
        if (format.navRecordLines) writeRinex4GpsRecord(out, r, letter, r.sat - prnOffset);
        else if (gpsNavTypeOf(r) == GpsNavType::Lnav) writeLnavRecord(out, r, letter, r.sat - prnOffset);
    }
}

}  // namespace

void writeGpsRecords(std::FILE* out, const EphemerisTable<GpsEphemeris>& gps, const RinexFormat& format) {
    writeGpsLayoutRecords(out, gps, format, 'G', 0);
}

void writeQzssRecords(std::FILE* out, const EphemerisTable<GpsEphemeris>& qzss, const RinexFormat& format) {
    writeGpsLayoutRecords(out, qzss, format, 'J', QZSS_PRN_OFFSET);
}
