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
    writeOrbitLine(out, {r.idot, throughFloat(r.dataSources), throughFloat(r.week), BLANK_FIELD});
    writeOrbitLine(out, {r.sisa, throughFloat(r.health), r.bgdE5aE1, r.bgdE5bE1});
    writeOrbitLine(out, {alignTow(r.tow, r.toe)});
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

// Satellite type of the civil records (1 GEO, 2 IGSO, 3 MEO), from the PRN: the log does not
// carry the broadcast value.
int beidouSatType(int sat) {
    if (sat <= 5 || (sat >= 59 && sat <= 63)) return 1;
    if ((sat >= 6 && sat <= 10) || sat == 13 || sat == 16 || (sat >= 38 && sat <= 40)) return 2;
    return 3;
}

// D1 (MEO/IGSO) and D2 (GEO) messages: eight lines; the transmission time counts from the
// week of toe.
void writeBeidouD1D2Record(std::FILE* out, const BeidouEphemeris& r) {
    writeEpochLine(out, 'C', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.aode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, BLANK_FIELD, throughFloat(r.week), BLANK_FIELD});
    writeOrbitLine(out, {r.ura, throughFloat(r.health), r.tgd, r.tgd2});
    writeOrbitLine(out, {alignTow(r.tow, r.toe), throughFloat(r.aodc)});
}

// Epoch line and orbit lines 1-6 shared by CNAV-1, CNAV-2 and CNAV-3. The time of prediction
// and the four SISAI indices are not in the log: blank.
void writeBeidouCivilHead(std::FILE* out, const BeidouEphemeris& r) {
    writeEpochLine(out, 'C', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {r.aDot, r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, r.deltaN0Dot, throughFloat(beidouSatType(r.sat)), BLANK_FIELD});
    writeOrbitLine(out, {BLANK_FIELD, BLANK_FIELD, BLANK_FIELD, BLANK_FIELD});
}

// CNAV-1 carries the B1C data-component correction first, CNAV-2 the B2a one second; both
// close with SISMAI (the accuracy index as sent), health, IODC, the transmission time counted
// from the week of toc, and IODE. The integrity flags are not in the log: blank.
void writeBeidouCnv12Record(std::FILE* out, const BeidouEphemeris& r, bool cnv1) {
    writeBeidouCivilHead(out, r);
    if (cnv1) writeOrbitLine(out, {r.isc, BLANK_FIELD, r.tgd, r.tgd2});
    else writeOrbitLine(out, {BLANK_FIELD, r.isc, r.tgd, r.tgd2});
    writeOrbitLine(out, {throughFloat(r.uraIndex), throughFloat(r.health), BLANK_FIELD, throughFloat(r.iodc)});
    writeOrbitLine(out, {alignTow(r.tow, r.toc), BLANK_FIELD, BLANK_FIELD, throughFloat(r.iode)});
}

void writeBeidouCnv3Record(std::FILE* out, const BeidouEphemeris& r) {
    writeBeidouCivilHead(out, r);
    writeOrbitLine(out, {throughFloat(r.uraIndex), throughFloat(r.health), BLANK_FIELD, r.tgd2});
    writeOrbitLine(out, {alignTow(r.tow, r.toc)});
}

// NavIC LNAV: the L2 fields and IODC of the GPS layout are spares here; the transmission time
// counts from the week of toe and closes the record.
void writeNavicRecord(std::FILE* out, const NavicEphemeris& r) {
    writeEpochLine(out, 'I', r.sat, r.tocEpoch, r.af0, r.af1, r.af2);
    writeOrbitLine(out, {throughFloat(r.iode), r.crs, r.deltaN, r.m0});
    writeKeplerianOrbitLines(out, r, throughFloat(r.toe));
    writeOrbitLine(out, {r.idot, BLANK_FIELD, throughFloat(r.week), BLANK_FIELD});
    writeOrbitLine(out, {r.ura, throughFloat(r.health), r.tgd, BLANK_FIELD});
    writeOrbitLine(out, {alignTow(r.tow, r.toe)});
}

}  // namespace

void writeGalileoRecords(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo, const RinexFormat& format) {
    for (int i = 0; i < storedRecords(galileo); ++i) {
        const GalileoEphemeris& r = galileo.records[i];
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
    for (int i = 0; i < storedRecords(beidou); ++i) {
        const BeidouEphemeris& r = beidou.records[i];
        if (r.sat == 0) continue;
        const BeidouNavType type = beidouNavTypeOf(r);
        const bool d1d2 = type == BeidouNavType::D1 || type == BeidouNavType::D2;
        if (type == BeidouNavType::None || (!rinex4 && !d1d2)) continue;
        if (rinex4) writeRecordLine(out, 'C', r.sat, beidouTypeText(type));
        if (d1d2) writeBeidouD1D2Record(out, r);
        else if (type == BeidouNavType::Cnv3) writeBeidouCnv3Record(out, r);
        else writeBeidouCnv12Record(out, r, type == BeidouNavType::Cnv1);
    }
}

void writeNavicRecords(std::FILE* out, const EphemerisTable<NavicEphemeris>& navic, const RinexFormat& format) {
    for (int i = 0; i < storedRecords(navic); ++i) {
        const NavicEphemeris& r = navic.records[i];
        if (r.sat < 1 || r.sat > MAX_NAVIC_SAT) continue;
        if (format.navRecordLines) writeRecordLine(out, 'I', r.sat, "LNAV");
        writeNavicRecord(out, r);
    }
}
