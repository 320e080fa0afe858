// Navigation systems and files: the description of every system that both file layouts walk,
// the files of a run, and the order of header, ephemeris, time-offset and ionospheric records
// inside them.
#include "rinex_nav/rinex_nav.h"

namespace {

// In RINEX 4 order, which is also the order of the mixed file: G R E J C I S.
constexpr NavSystemDescription SYSTEMS[] = {
    {NAV_GPS, "N", "_GN.rnx", prepareGps,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGpsRecords(out, s.gps, f); }},
    {NAV_GLONASS, "G", "_RN.rnx", prepareGlonass,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGlonassRecords(out, s.glonass, f); }},
    {NAV_GALILEO, "L", "_EN.rnx", prepareGalileo,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeGalileoRecords(out, s.galileo, f); }},
    {NAV_QZSS, "", "_JN.rnx", prepareQzss,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat&) { writeQzssRecords(out, s.qzss); }},
    {NAV_BEIDOU, "C", "_CN.rnx", prepareBeidou,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeBeidouRecords(out, s.beidou, f); }},
    {NAV_NAVIC, "I", "_IN.rnx", prepareNavic,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat& f) { writeNavicRecords(out, s.navic, f); }},
    {NAV_SBAS, "", "_SN.rnx", prepareSbas,
     [](std::FILE* out, const EphemerisStore& s, const RinexFormat&) { writeSbasRecords(out, s.sbas); }},
};

// RINEX 3 files are written in this order.
constexpr NavSystem RINEX3_ORDER[] = {NAV_GPS, NAV_NAVIC, NAV_GLONASS, NAV_GALILEO, NAV_BEIDOU};

bool hasRinex3File(const NavSystemDescription& d) { return d.rinex3Letter[0] != 0; }

bool isEnabled(const RunChoice& s, NavSystem system) {
    if (system == NAV_SBAS) return s.sbasEnabled;
    return system >= 0 && system < SYSTEM_COUNT && s.systemEnabled[system];
}

// RINEX 4: a system's ephemeris records, then its time offsets, then its ionospheric records.
void writeRinex4SystemBlocks(std::FILE* out, NavSystem system, const NavFileInput& in) {
    navSystemDescription(system).writeRecords(out, in.nav.store, in.choice.format);
    writeStoRecords(out, system, in.nav.params);
    writeIonRecords(out, system, in.nav);
}

void writeRinex3NavFile(std::FILE* out, NavSystem system, const NavFileInput& in) {
    writeNav3FirstLines(out, system, in);
    writeNav3IonoCorr(out, system, in.nav);
    writeNav3TimeCorr(out, system, in.nav.params);
    writeEndOfHeaderLine(out);
    navSystemDescription(system).writeRecords(out, in.nav.store, in.choice.format);
}

void writeRinex4NavFile(std::FILE* out, NavSystem fileSystem, const NavFileInput& in) {
    writeNav4Header(out, fileSystem, in);
    writeEndOfHeaderLine(out);
    if (fileSystem != NAV_MIXED) {
        writeRinex4SystemBlocks(out, fileSystem, in);
        return;
    }
    for (const NavSystemDescription& d : SYSTEMS)
        if (isEnabled(in.choice, d.system)) writeRinex4SystemBlocks(out, d.system, in);
}

}  // namespace

const NavSystemDescription& navSystemDescription(NavSystem system) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (d.system == system) return d;
    return SYSTEMS[0];   // NAV_MIXED has no description of its own; never asked for
}

NavFileList navigationFiles(const RunChoice& choice, bool combined) {
    NavFileList list;
    auto add = [&list](NavSystem system, const char* nameEnd) {
        if (list.count < MAX_NAV_FILES) list.files[list.count++] = {system, nameEnd};
    };
    if (!choice.format.mixedNavFile) {
        for (NavSystem system : RINEX3_ORDER)
            if (isEnabled(choice, system)) add(system, navSystemDescription(system).rinex3Letter);
    } else if (combined) {
        add(NAV_MIXED, RINEX4_MIXED_SUFFIX);
    } else {
        for (const NavSystemDescription& d : SYSTEMS)
            if (isEnabled(choice, d.system)) add(d.system, d.rinex4Suffix);
    }
    return list;
}

// Each preparation orders its own table only, so the order of the calls does not matter.
void prepareNavigation(EphemerisStore& store, const RunChoice& choice) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (isEnabled(choice, d.system) && (choice.format.mixedNavFile || hasRinex3File(d))) d.prepare(store);
}

void writeNavFile(std::FILE* out, NavSystem fileSystem, const NavFileInput& in) {
    if (in.choice.format.mixedNavFile) writeRinex4NavFile(out, fileSystem, in);
    else writeRinex3NavFile(out, fileSystem, in);
}
