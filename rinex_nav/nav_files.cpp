// Navigation systems and files: the description of every system that both file layouts walk,
// the files of a run, and the order of header, ephemeris, time-offset and ionospheric records
// inside them.
#include "rinex_nav/rinex_nav.h"

namespace {

// In RINEX 4 order, which is also the order of the mixed file: G R E J C I S. QZSS and SBAS
// take the RINEX 3 letters the common converters use.
using S = EphemerisStore;
using F = RinexFormat;
using P = NavParams;
// One row per navigation system, in the field order of NavSystemDescription, so a value moved or
// dropped shifts each later one. Row order is output order for RINEX 4, and the first row is also
// what navSystemDescription falls back to. The lambdas capture nothing; each ties a shared writer
// to one system's table and labels. A nullptr marks a block the system lacks: the RINEX 3 header
// writers test for it before calling.
constexpr NavSystemDescription SYSTEMS[] = {
    {SYS_GPS, "N", "_GN.rnx", prepareGps, [](std::FILE* o, const S& s, const F& f) { writeGpsRecords(o, s.gps, f); },
     'G', "G: GPS", "GPS",
     [](std::FILE* o, const NavState& n) { writeKlobucharCorr(o, n.params.gpsIono, "GPSA", "GPSB"); },
     [](std::FILE* o, const P& p) { writeUtcCorr(o, p.gpsUtc, "GPUT", true); },
     [](std::FILE* o, const P& p) { writeUtcStoRecords(o, p.gpsUtc, {'G', "LNAV", "GPUT", "UTC(USNO)", 0, 0}); },
     [](std::FILE* o, const NavState& n) { writeKlobucharIonRecords(o, n.params.gpsIono, 'G'); }},
    {SYS_GLONASS, "G", "_RN.rnx", prepareGlonass,
     [](std::FILE* o, const S& s, const F& f) { writeGlonassRecords(o, s.glonass, f); },
     'R', "R: GLONASS", "GLONASS", nullptr,
     [](std::FILE* o, const P& p) { writeGlonassTimeCorr(o, p.glonassTime); },
     [](std::FILE* o, const P& p) { writeGlonassStoRecords(o, p.glonassTime, p.leapSeconds); }, nullptr},
    {SYS_GALILEO, "L", "_EN.rnx", prepareGalileo,
     [](std::FILE* o, const S& s, const F& f) { writeGalileoRecords(o, s.galileo, f); },
     'E', "E: Galileo", "GALILEO",
     [](std::FILE* o, const NavState& n) { writeGalileoIonoCorr(o, n.store.galileo); },
     [](std::FILE* o, const P& p) {
         // With false the list ends at the first record whose a0 is zero, whatever a1 holds; the
         // GPS and QZSS rows pass true, so there a zero a0 with a nonzero a1 is still written.
         writeUtcCorr(o, p.galileoUtc, "GAUT", false);
         // The GPS offset sits in the same records as the UTC terms but has its own end test on
         // a0g, so it needs a second pass: every GAUT line comes before the first GAGP line.
         writeGalileoGpsCorr(o, p.galileoUtc);
     },
     [](std::FILE* o, const P& p) { writeUtcStoRecords(o, p.galileoUtc, {'E', "IFNV", "GAUT", "UTCGAL", 0, 0}); },
     [](std::FILE* o, const NavState& n) { writeGalileoIonRecord(o, n.store.galileo); }},
    {SYS_QZSS, "Q", "_JN.rnx", prepareQzss, [](std::FILE* o, const S& s, const F& f) { writeQzssRecords(o, s.qzss, f); },
     'J', "J: QZSS", "QZSS",
     [](std::FILE* o, const NavState& n) { writeKlobucharCorr(o, n.params.qzssIono, "QZSA", "QZSB"); },
     [](std::FILE* o, const P& p) { writeUtcCorr(o, p.qzssUtc, "QZUT", true); },
     [](std::FILE* o, const P& p) { writeUtcStoRecords(o, p.qzssUtc, {'J', "LNAV", "QZUT", "UTC(NICT)", 0, 0}); },
     [](std::FILE* o, const NavState& n) { writeKlobucharIonRecords(o, n.params.qzssIono, 'J'); }},
    {SYS_BEIDOU, "C", "_CN.rnx", prepareBeidou,
     [](std::FILE* o, const S& s, const F& f) { writeBeidouRecords(o, s.beidou, f); },
     'C', "C: BDS", "BEIDOU",
     [](std::FILE* o, const NavState& n) { writeBeidouIonoCorr(o, n.params.beidouIono); },
     [](std::FILE* o, const P& p) { writeUtcCorr(o, p.beidouUtc, "BDUT", false); },
     [](std::FILE* o, const P& p) {
         // BDT has its own week count and runs 14 s behind GPS time, so this row hands over a week
         // and a second shift where the other systems pass 0, 0.
         writeUtcStoRecords(o, p.beidouUtc, {'C', "D1D2", "BDUT", "UTC(NTSC)", BDT_TO_GPS_WEEKS, BDT_MINUS_GPS_SECONDS});
     },
     [](std::FILE* o, const NavState& n) { writeBeidouIonRecords(o, n.params.beidouIono); }},
    {SYS_NAVIC, "I", "_IN.rnx", prepareNavic, [](std::FILE* o, const S& s, const F& f) { writeNavicRecords(o, s.navic, f); },
     'I', "I: IRNSS", "NAVIC",
     [](std::FILE* o, const NavState& n) { writeKlobucharCorr(o, n.params.navicIono, "IRNA", "IRNB"); },
     [](std::FILE* o, const P& p) { writeUtcCorr(o, p.navicUtc, "IRUT", false); },
     [](std::FILE* o, const P& p) { writeUtcStoRecords(o, p.navicUtc, {'I', "LNAV", "IRUT", "UTCIRN", 0, 0}); },
     [](std::FILE* o, const NavState& n) { writeKlobucharIonRecords(o, n.params.navicIono, 'I'); }},
    {SYS_SBAS, "H", "_SN.rnx", prepareSbas, [](std::FILE* o, const S& s, const F& f) { writeSbasRecords(o, s.sbas, f); },
     'S', "S: SBAS", "SBAS", nullptr,
     [](std::FILE* o, const P& p) { writeSbasUtcCorr(o, p.sbasUtc); },
     [](std::FILE* o, const P& p) { writeSbasStoRecords(o, p.sbasUtc); }, nullptr},
};

// RINEX 3 files are written in this order.
constexpr SystemIndex RINEX3_ORDER[] = {SYS_GPS, SYS_NAVIC, SYS_GLONASS, SYS_GALILEO, SYS_BEIDOU, SYS_QZSS, SYS_SBAS};

// A parameter table holds a set: counted, or record 0 filled after a wrap of the count.
bool hasUtc(const UtcTable& t) { return t.count > 0 || t.records[0].a0 != 0.0 || t.records[0].a1 != 0.0f; }
// alpha[0] is also the value at which writeKlobucharCorr stops, so a table with count 0 passes
// here only if that writer would find a first set.
bool hasIono(const IonoTable& t) { return t.count > 0 || t.records[0].alpha[0] != 0.0f; }

// RINEX 4: a system's ephemeris records, then its time offsets, then its ionospheric records.
void writeRinex4SystemBlocks(std::FILE* out, SystemIndex system, const NavFileInput& in) {
    navSystemDescription(system).writeRecords(out, in.nav.store, in.choice.format);
    writeStoRecords(out, system, in.nav.params);
    // Takes the whole NavState, not just the parameters, because the Galileo ionospheric values
    // come from the ephemeris table.
    writeIonRecords(out, system, in.nav);
}

// In RINEX 3 the ionospheric and time corrections are header lines, so both must be out before the
// end-of-header line; after it come ephemeris records only.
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
    // A single-system file needs no enabled check here, since navigationFiles lists only enabled
    // systems with content.
    if (fileSystem != SYS_MIXED) {
        writeRinex4SystemBlocks(out, fileSystem, in);
        return;
    }
    // The mixed file is listed without looking at single systems, so disabled ones are left out
    // here.
    for (const NavSystemDescription& d : SYSTEMS)
        if (systemEnabledFor(in.choice, d.system)) writeRinex4SystemBlocks(out, d.system, in);
}

}  // namespace

// Returns a pointer into the static table, valid for the whole run. SYS_MIXED and SYS_GLONASS_CDMA
// have no row and give nullptr, so callers must test the result.
const NavSystemDescription* findNavSystemDescription(int system) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (d.system == system) return &d;
    return nullptr;
}

// For systems known to have a row. Any other index silently yields the GPS row; use
// findNavSystemDescription when the index may be one of those.
const NavSystemDescription& navSystemDescription(SystemIndex system) {
    for (const NavSystemDescription& d : SYSTEMS)
        if (d.system == system) return d;
    return SYSTEMS[0];   // SYS_MIXED has no description of its own; never asked for
}

// Decides whether a system gets a file of its own. Stored parameters are enough without any
// ephemeris, and count is tested before the record writers apply their own filters, so a file can
// end up with a header and no ephemeris records.
bool hasNavigationContent(SystemIndex system, const NavState& nav) {
    const EphemerisStore& e = nav.store;
    const NavParams& p = nav.params;
    switch (system) {
    case SYS_GPS: return e.gps.count > 0 || hasUtc(p.gpsUtc) || hasIono(p.gpsIono);
    case SYS_GLONASS: return e.glonass.count > 0 || glonassTimeStored(p.glonassTime);
    // No ionospheric test: the Galileo coefficients are read from the ephemeris records, which the
    // count already covers.
    case SYS_GALILEO: return e.galileo.count > 0 || hasUtc(p.galileoUtc);
    case SYS_QZSS: return e.qzss.count > 0 || hasUtc(p.qzssUtc) || hasIono(p.qzssIono);
    case SYS_BEIDOU: return e.beidou.count > 0 || hasUtc(p.beidouUtc) || hasIono(p.beidouIono);
    case SYS_NAVIC: return e.navic.count > 0 || hasUtc(p.navicUtc) || hasIono(p.navicIono);
    case SYS_SBAS: return e.sbas.count > 0 || hasUtc(p.sbasUtc);
    case SYS_GLONASS_CDMA: case SYS_MIXED: break;   // no navigation file of their own
    }
    return false;
}

// Lists the files to write, in writing order. With RINEX 3, and only GPS and Galileo enabled and
// filled, the result is {SYS_GPS, "N"} then {SYS_GALILEO, "L"}; the combined flag has no effect in
// that format.
NavFileList navigationFiles(const RunChoice& choice, bool combined, const NavState& nav) {
    NavFileList list;
    auto add = [&](SystemIndex system, const char* nameEnd) {
        if (!systemEnabledFor(choice, system) || !hasNavigationContent(system, nav)) return;
        // The bound keeps the fixed array from being overrun; entries beyond MAX_NAV_FILES are not
        // added.
        if (list.count < MAX_NAV_FILES) list.files[list.count++] = {system, nameEnd};
    };
    if (!choice.format.mixedNavFile) {
        for (SystemIndex system : RINEX3_ORDER) add(system, navSystemDescription(system).rinex3Letter);
    } else if (combined) {
        list.files[list.count++] = {SYS_MIXED, RINEX4_MIXED_SUFFIX};   // written even when empty
    } else {
        // Separate RINEX 4 files follow the table order, not RINEX3_ORDER.
        for (const NavSystemDescription& d : SYSTEMS) add(d.system, d.rinex4Suffix);
    }
    return list;
}

// Each preparation orders its own table only, so the order of the calls does not matter.
void prepareNavigation(EphemerisStore& store, const RunChoice& choice) {
    // Tables of disabled systems stay as they were stored, which does no harm because the file
    // list and the mixed file apply the same enabled test.
    for (const NavSystemDescription& d : SYSTEMS)
        if (systemEnabledFor(choice, d.system)) d.prepare(store);
}

// fileSystem must come from navigationFiles run with the same format. SYS_MIXED is valid only on
// the RINEX 4 path; on the RINEX 3 path it would fall back to the GPS row and write GPS records.
void writeNavFile(std::FILE* out, SystemIndex fileSystem, const NavFileInput& in) {
    if (in.choice.format.mixedNavFile) writeRinex4NavFile(out, fileSystem, in);
    else writeRinex3NavFile(out, fileSystem, in);
}
