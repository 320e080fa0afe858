// Navigation files: the RINEX 3 file of one system, the RINEX 4 mixed or per-system files, and
// the order of header, ephemeris, time-offset and ionospheric records inside them.
#include "rinex_nav/rinex_nav.h"

namespace {

// One system's ephemeris records in the layout of the run's RINEX version.
void writeSystemRecords(std::FILE* out, NavSystem system, const Conversion& c) {
    const EphemerisStore& store = c.nav.store;
    const double version = c.settings.rinexVersion;
    switch (system) {
    case NAV_GPS: writeGpsRecords(out, store.gps, version); break;
    case NAV_GLONASS: writeGlonassRecords(out, store.glonass, version); break;
    case NAV_GALILEO: writeGalileoRecords(out, store.galileo, version); break;
    case NAV_QZSS: writeQzssRecords(out, store.qzss); break;
    case NAV_BEIDOU: writeBeidouRecords(out, store.beidou, version); break;
    case NAV_NAVIC: writeNavicRecords(out, store.navic, version); break;
    case NAV_SBAS: writeSbasRecords(out, store.sbas); break;
    case NAV_MIXED: break;
    }
}

// RINEX 4: a system's ephemeris records, then its time offsets, then its ionospheric records.
void writeRinex4SystemBlocks(std::FILE* out, NavSystem system, const Conversion& c) {
    writeSystemRecords(out, system, c);
    writeStoRecords(out, system, c.nav.params);
    writeIonRecords(out, system, c.nav);
}

bool isEnabled(const RunSettings& s, NavSystem system) {
    if (system == NAV_SBAS) return s.sbasEnabled;
    return system >= 0 && system < SYSTEM_COUNT && s.systemEnabled[system];
}

constexpr NavSystem RINEX4_ORDER[] = {NAV_GPS, NAV_GLONASS, NAV_GALILEO, NAV_QZSS, NAV_BEIDOU, NAV_NAVIC, NAV_SBAS};
constexpr const char* RINEX4_SUFFIX[] = {"_GN.rnx", "_RN.rnx", "_EN.rnx", "_JN.rnx", "_CN.rnx", "_IN.rnx", "_SN.rnx"};

}  // namespace

void writeRinex3NavFile(std::FILE* out, NavSystem system, const Conversion& c) {
    writeNav3FirstLines(out, system, c);
    writeNav3IonoCorr(out, system, c.nav);
    writeNav3TimeCorr(out, system, c.nav.params);
    writeEndOfHeaderLine(out);
    writeSystemRecords(out, system, c);
}

void writeRinex4NavFile(std::FILE* out, NavSystem fileSystem, const Conversion& c) {
    writeNav4Header(out, fileSystem, c);
    writeEndOfHeaderLine(out);
    if (fileSystem != NAV_MIXED) {
        writeRinex4SystemBlocks(out, fileSystem, c);
        return;
    }
    for (NavSystem system : RINEX4_ORDER)
        if (isEnabled(c.settings, system)) writeRinex4SystemBlocks(out, system, c);
}

std::vector<std::string> writeRinex4NavFiles(const std::string& baseName, bool combined, const Conversion& c,
                                             CreateOutputFn create, FinishOutputFn finish) {
    std::vector<std::string> written;
    if (combined) {
        const std::string name = baseName + "_MN.rnx";
        std::FILE* out = create(name);
        writeRinex4NavFile(out, NAV_MIXED, c);
        finish(out, name);
        written.push_back(name);
        return written;
    }
    for (NavSystem system : RINEX4_ORDER) {
        if (!isEnabled(c.settings, system)) continue;
        const std::string name = baseName + RINEX4_SUFFIX[system];
        std::FILE* out = create(name);
        writeRinex4NavFile(out, system, c);
        finish(out, name);
        written.push_back(name);
    }
    return written;
}
