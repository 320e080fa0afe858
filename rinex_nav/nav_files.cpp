// Navigation systems and files: the description of every system that both file layouts walk,
// the files of a run, and the order of header, ephemeris, time-offset and ionospheric records
// inside them.
#include "rinex_nav/rinex_nav.h"

namespace {

// In RINEX 4 order, which is also the order of the mixed file: G R E J C I S. QZSS and SBAS
// take the RINEX 3 letters the common converters use.
constexpr NavSystemDescription SYSTEMS[] = {
    {SYS_GPS, "N", "_GN.rnx", prepareGps,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGpsRecords(out, s.gps, f); }},
    {SYS_GLONASS, "G", "_RN.rnx", prepareGlonass,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGlonassRecords(out, s.glonass, f); }},
    {SYS_GALILEO, "L", "_EN.rnx", prepareGalileo,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGalileoRecords(out, s.galileo, f); }},
    {SYS_QZSS, "Q", "_JN.rnx", prepareQzss,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeQzssRecords(out, s.qzss, f); }},
    {SYS_BEIDOU, "C", "_CN.rnx", prepareBeidou,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeBeidouRecords(out, s.beidou, f); }},
    {SYS_NAVIC, "I", "_IN.rnx", prepareNavic,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeNavicRecords(out, s.navic, f); }},
    {SYS_SBAS, "H", "_SN.rnx", prepareSbas,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeSbasRecords(out, s.sbas, f); }},
};

// RINEX 3 files are written in this order.
constexpr SystemIndex RINEX3_ORDER[] = {SYS_GPS, SYS_NAVIC, SYS_GLONASS, SYS_GALILEO, SYS_BEIDOU, SYS_QZSS, SYS_SBAS};

// A parameter table holds a set: counted, or record 0 filled after a wrap of the count.
bool hasUtc(const UtcTable& t) { return t.count > 0 || t.records[0].a0 != 0.0 || t.records[0].a1 != 0.0f; }
bool hasIono(const IonoTable& t) { return t.count > 0 || t.records[0].alpha[0] != 0.0f; }

// RINEX 4: a system's ephemeris records, then its time offsets, then its ionospheric records.
void writeRinex4SystemBlocks(std::FILE* out, SystemIndex system, const NavFileInput& in) {
    navSystemDescription(system).writeRecords(out, in.nav.store, in.choice.format);
    writeStoRecords(out, system, in.nav.params);
    writeIonRecords(out, system, in.nav);
}

void writeRinex3NavFile(std::FILE* out, SystemIndex system, const NavFileInput& in) {
    writeNav3FirstLines(out, system, in);
    writeNav3IonoCorr(out, system, in.nav);
    writeNav3TimeCorr(out, system, in.nav.params);
    writeEndOfHeaderLine(out);
    navSystemDescription(system).writeRecords(out, in.nav.store, in.choice.format);
}

void writeRinex4NavFile(std::FILE* out, SystemIndex fileSystem, const NavFileInput& in) {
    writeNav4Header(out, fileSystem, in);
    writeEndOfHeaderLine(out);
    if (fileSystem != SYS_MIXED) {
        writeRinex4SystemBlocks(out, fileSystem, in);
        return;
    }
    for (const NavSystemDescription& d : SYSTEMS)
        if (systemEnabledFor(in.choice, d.system)) writeRinex4SystemBlocks(out, d.system, in);
}

}  // namespace

const NavSystemDescription& navSystemDescription(SystemIndex system) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (d.system == system) return d;
    return SYSTEMS[0];   // SYS_MIXED has no description of its own; never asked for
}

bool hasNavigationContent(SystemIndex system, const NavState& nav) {
    const EphemerisStore& e = nav.store;
    const NavParams& p = nav.params;
    switch (system) {
    case SYS_GPS: return e.gps.count > 0 || hasUtc(p.gpsUtc) || hasIono(p.gpsIono);
    case SYS_GLONASS: return e.glonass.count > 0 || glonassTimeStored(p.glonassTime);
    case SYS_GALILEO: return e.galileo.count > 0 || hasUtc(p.galileoUtc);
    case SYS_QZSS: return e.qzss.count > 0 || hasUtc(p.qzssUtc) || hasIono(p.qzssIono);
    case SYS_BEIDOU: return e.beidou.count > 0 || hasUtc(p.beidouUtc) || hasIono(p.beidouIono);
    case SYS_NAVIC: return e.navic.count > 0 || hasUtc(p.navicUtc) || hasIono(p.navicIono);
    case SYS_SBAS: return e.sbas.count > 0 || hasUtc(p.sbasUtc);
    case SYS_GLONASS_CDMA: case SYS_MIXED: break;   // no navigation file of their own
    }
    return false;
}

NavFileList navigationFiles(const RunChoice& choice, bool combined, const NavState& nav) {
    NavFileList list;
    auto add = [&](SystemIndex system, const char* nameEnd) {
        if (!systemEnabledFor(choice, system) || !hasNavigationContent(system, nav)) return;
        if (list.count < MAX_NAV_FILES) list.files[list.count++] = {system, nameEnd};
    };
    if (!choice.format.mixedNavFile) {
        for (SystemIndex system : RINEX3_ORDER) add(system, navSystemDescription(system).rinex3Letter);
    } else if (combined) {
        list.files[list.count++] = {SYS_MIXED, RINEX4_MIXED_SUFFIX};   // written even when empty
    } else {
        for (const NavSystemDescription& d : SYSTEMS) add(d.system, d.rinex4Suffix);
    }
    return list;
}

// Each preparation orders its own table only, so the order of the calls does not matter.
void prepareNavigation(EphemerisStore& store, const RunChoice& choice) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (systemEnabledFor(choice, d.system)) d.prepare(store);
}

void writeNavFile(std::FILE* out, SystemIndex fileSystem, const NavFileInput& in) {
    if (in.choice.format.mixedNavFile) writeRinex4NavFile(out, fileSystem, in);
    else writeRinex3NavFile(out, fileSystem, in);
}
