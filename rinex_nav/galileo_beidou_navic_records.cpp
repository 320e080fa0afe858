// Galileo, BeiDou and NavIC navigation records: Keplerian layouts close to GPS LNAV, BeiDou
// civil messages (RINEX 4 only).
#include <cstring>

#include "rinex_nav/rinex_nav.h"

namespace {

constexpr int MAX_NAVIC_SAT = 256;

bool typeIs(const char* navType, const char* name) { return std::strncmp(navType, name, NAV_TYPE_CHARS) == 0; }

// Galileo navType as written after the record line; nullptr when the record names no type.
const char* galileoTypeText(const GalileoEphemeris& r) {
    if (typeIs(r.navType, "INAV")) return "INAV";
    if (typeIs(r.navType, "FNAV")) return "FNAV";
    return nullptr;
}

void writeGalileoRecord(std::FILE* out, const GalileoEphemeris& r) {
    writeEpochLine(out, 'E', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.iode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, throughFloat(r.dataSources), throughFloat(r.week), 0.0});
    writeOrbitLine(out, {r.sisa, throughFloat(r.health), r.bgdE5aE1, r.bgdE5bE1});
    writeOrbitLine(out, {throughFloat(r.tow)});
}

enum class BeidouNavType { None, D1, D2, Cnv1, Cnv2, Cnv3 };

BeidouNavType beidouNavTypeOf(const BeidouEphemeris& r) {
    if (typeIs(r.navType, "D1")) return BeidouNavType::D1;
    if (typeIs(r.navType, "D2")) return BeidouNavType::D2;
    if (typeIs(r.navType, "CNV1")) return BeidouNavType::Cnv1;
    if (typeIs(r.navType, "CNV2")) return BeidouNavType::Cnv2;
    if (typeIs(r.navType, "CNV3")) return BeidouNavType::Cnv3;
    return BeidouNavType::None;
}

const char* beidouTypeText(BeidouNavType type) {
    switch (type) {
    case BeidouNavType::D1: return "D1";
    case BeidouNavType::D2: return "D2";
    case BeidouNavType::Cnv1: return "CNV1";
    case BeidouNavType::Cnv2: return "CNV2";
    case BeidouNavType::Cnv3: return "CNV3";
    case BeidouNavType::None: break;
    }
    return "";
}

// D1 (MEO/IGSO) and D2 (GEO) messages: eight lines.
void writeBeidouD1D2Record(std::FILE* out, const BeidouEphemeris& r) {
    writeEpochLine(out, 'C', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.aode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, 0.0, throughFloat(r.week), 0.0});
    writeOrbitLine(out, {throughFloat(r.ura), throughFloat(r.health), r.tgd, r.tgd2});
    writeOrbitLine(out, {throughFloat(r.tow), throughFloat(r.aodc)});
}

// Epoch line and orbit lines 1-6 shared by CNAV-1, CNAV-2 and CNAV-3.
void writeBeidouCivilHead(std::FILE* out, const BeidouEphemeris& r) {
    writeEpochLine(out, 'C', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {r.aDot, r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, r.deltaN0Dot, throughFloat(r.satType), 0.0});
    writeOrbitLine(out, {r.isc, 0.0, r.isc});
}

void writeBeidouCnv12Record(std::FILE* out, const BeidouEphemeris& r) {
    writeBeidouCivilHead(out, r);
    writeOrbitLine(out, {r.isc, 0.0, r.tgd, r.tgd2});
    writeOrbitLine(out, {throughFloat(r.ura), throughFloat(r.health), 0.0, throughFloat(r.iodc)});
    writeOrbitLine(out, {throughFloat(r.tow), 0.0, 0.0, throughFloat(r.iode)});
}

void writeBeidouCnv3Record(std::FILE* out, const BeidouEphemeris& r) {
    writeBeidouCivilHead(out, r);
    writeOrbitLine(out, {0.0, throughFloat(r.health), 0.0, r.tgd2});
    writeOrbitLine(out, {throughFloat(r.tow)});
}

void writeNavicRecord(std::FILE* out, const NavicEphemeris& r) {
    writeEpochLine(out, 'I', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.iode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, throughFloat((r.flags >> 2) & 1), throughFloat(r.week),
                         throughFloat((r.flags >> 1) & 1)});
    writeOrbitLine(out, {throughFloat(r.ura), throughFloat(r.health), r.tgd, throughFloat(r.iodc)});
    writeOrbitLine(out, {throughFloat(r.tow), r.fitInterval});
}

}  // namespace

void writeGalileoRecords(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo, const RinexFormat& format) {
    for (const GalileoEphemeris& r : galileo.records) {
        if (r.sat == 0) continue;
        if (format.navRecordLines) {
            const char* type = galileoTypeText(r);
            if (type == nullptr) continue;   // a RINEX 4 reader picks the layout by this type
            writeRecordLine(out, 'E', r.sat, type);
        }
        writeGalileoRecord(out, r);
    }
}

void writeBeidouRecords(std::FILE* out, const EphemerisTable<BeidouEphemeris>& beidou, const RinexFormat& format) {
    const bool rinex4 = format.navRecordLines;
    for (const BeidouEphemeris& r : beidou.records) {
        if (r.sat == 0) continue;
        const BeidouNavType type = beidouNavTypeOf(r);
        const bool d1d2 = type == BeidouNavType::D1 || type == BeidouNavType::D2;
        if (type == BeidouNavType::None || (!rinex4 && !d1d2)) continue;
        if (rinex4) writeRecordLine(out, 'C', r.sat, beidouTypeText(type));
        if (d1d2) writeBeidouD1D2Record(out, r);
        else if (type == BeidouNavType::Cnv3) writeBeidouCnv3Record(out, r);
        else writeBeidouCnv12Record(out, r);
    }
}

void writeNavicRecords(std::FILE* out, const EphemerisTable<NavicEphemeris>& navic, const RinexFormat& format) {
    for (const NavicEphemeris& r : navic.records) {
        if (r.sat < 1 || r.sat > MAX_NAVIC_SAT) continue;
        if (format.navRecordLines) writeRecordLine(out, 'I', r.sat, "LNAV");
        writeNavicRecord(out, r);
    }
}
