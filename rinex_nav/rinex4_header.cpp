// RINEX 4 navigation header and the records that carry the broadcast parameters: system time
// offsets ("STO") and Klobuchar or NeQuick ionospheric coefficients ("ION").
#include "rinex_nav/rinex_nav.h"

namespace {

constexpr int STO_FIELD_CHARS = 18;   // time-offset code, SBAS identifier, UTC identifier

struct FileSystemName {
    char letter;
    const char* name;
};

FileSystemName fileSystemName(int systemIndex) {
    constexpr FileSystemName names[] = {{'G', "GPS"},  {'R', "GLONASS"}, {'E', "GALILEO"}, {'J', "QZSS"},
                                        {'C', "BEIDOU"}, {'I', "NAVIC"}, {'S', "SBAS"}};
    if (systemIndex < 0 || systemIndex >= int(sizeof names / sizeof names[0])) return {'M', "MIXED"};
    return names[systemIndex];
}

// "> STO G   LNAV": record kind, the four-column letter field, the message type.
void writeParameterRecordLine(std::FILE* out, const char* kind, const char (&letterField)[5], const char* type) {
    NavLine line;
    putText(line, "> ");
    putText(line, kind);
    putBlanks(line, 1);
    putText(line, letterField);
    putText(line, type);
    endLine(line, out);
}

void writeStoRecord(std::FILE* out, char letter, const char* type, const EpochDate& epoch, const char* code,
                    const char* utcId, double a0, double a1) {
    const char letterField[5] = {letter, ' ', ' ', ' ', 0};
    writeParameterRecordLine(out, "STO", letterField, type);
    NavLine times;
    putEpochFields(times, epoch);
    putBlanks(times, 1);
    putTextLeft(times, code, STO_FIELD_CHARS);
    putBlanks(times, 1 + STO_FIELD_CHARS);   // no SBAS identifier
    putBlanks(times, 1);
    putTextLeft(times, utcId, STO_FIELD_CHARS);
    endLine(times, out);
    NavLine values;
    putBlanks(values, ORBIT_INDENT + NAV_FIELD_WIDTH);   // transmission time left empty
    writeNavNumber(values, a0);
    writeNavNumber(values, a1);
    writeNavNumber(values, 0.0);
    endLine(values, out);
}

struct UtcStoSource {
    char letter;
    const char* type;
    const char* code;
    const char* utcId;
    int weekOffset;   // BDT week 0 is GPS week 1356
};

// Every stored UTC record of a system, dated by its reference week and time.
void writeUtcStoRecords(std::FILE* out, const UtcTable& table, const UtcStoSource& s) {
    const int count = table.count < MAX_UTC_RECORDS ? table.count : MAX_UTC_RECORDS;
    for (int i = 0; i < count; ++i) {
        const UtcRecord& r = table.records[i];
        const uint16_t week = uint16_t(r.week + s.weekOffset);
        const EpochDate epoch = gpsTimeToCalendar(week, r.tot, 0);
        writeStoRecord(out, s.letter, s.type, epoch, s.code, s.utcId, r.a0, r.a1);
    }
}

// GLONASS to GPS offset of the last "NU", dated by the day it was received; none without a date.
void writeGlonassStoRecord(std::FILE* out, const GlonassTimeRecord& t) {
    if (t.received.year == 0) return;
    const EpochDate day{t.received.year, t.received.month, t.received.day, 0, 0, 0, 0};
    writeStoRecord(out, 'R', "FDMA", day, "GLGP", "", -static_cast<double>(t.offsetB), 0.0);
}

void writeKlobucharIonRecord(std::FILE* out, const IonoRecord& r, const char (&letterField)[5], const char* type) {
    writeParameterRecordLine(out, "ION", letterField, type);
    NavLine first;
    putEpochFields(first, r.received);
    for (int k = 0; k < 3; ++k) writeNavNumber(first, r.alpha[k]);
    endLine(first, out);
    NavLine second;
    putBlanks(second, ORBIT_INDENT);
    writeNavNumber(second, r.alpha[3]);
    for (int k = 0; k < 3; ++k) writeNavNumber(second, r.beta[k]);
    endLine(second, out);
    NavLine third;
    putBlanks(third, ORBIT_INDENT);
    writeNavNumber(third, r.beta[3]);
    endLine(third, out);
}

// GPS, QZSS, NavIC: every stored set from record 0 up to the first with alpha0 = 0; a set stored
// before the receiver date was known has no epoch and is left out.
void writeKlobucharIonRecords(std::FILE* out, const IonoTable& table, char letter) {
    const char letterField[5] = {letter, ' ', ' ', ' ', 0};
    for (const IonoRecord& r : table.records) {
        if (r.alpha[0] == 0.0f) break;
        if (r.received.year != 0) writeKlobucharIonRecord(out, r, letterField, "LNAV");
    }
}

void writeBeidouIonRecords(std::FILE* out, const IonoTable& table) {
    const int count = table.count < MAX_IONO_RECORDS ? table.count : MAX_IONO_RECORDS;
    for (int i = 0; i < count; ++i) {
        const IonoRecord& r = table.records[i];
        if (!isValidBeidouIono(r)) continue;   // satellite 1-63, so two digits
        const char letterField[5] = {'C', char('0' + r.satellite / 10 % 10), char('0' + r.satellite % 10), ' ', 0};
        writeKlobucharIonRecord(out, r, letterField, "D1D2");
    }
}

// NeQuick coefficients of the first Galileo record; none while the table is empty.
void writeGalileoIonRecord(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo) {
    const GalileoEphemeris& first = galileo.records[0];
    if (galileo.count <= 0 || first.tocEpoch.year == 0) return;
    writeParameterRecordLine(out, "ION", "E   ", "IFNV");
    NavLine coefficients;
    putEpochFields(coefficients, first.tocEpoch);
    writeNavNumber(coefficients, first.ai0);
    writeNavNumber(coefficients, first.ai1);
    writeNavNumber(coefficients, first.ai2);
    endLine(coefficients, out);
    NavLine flags;
    putBlanks(flags, ORBIT_INDENT);
    writeNavNumber(flags, first.ionoFlags & 31);
    endLine(flags, out);
}

}  // namespace

void writeNav4Header(std::FILE* out, int systemIndex, const NavFileInput& in) {
    const FileSystemName system = fileSystemName(systemIndex);
    const char letter[2] = {system.letter, 0};
    NavLine line;
    putTextRight(line, in.choice.format.versionText, 9);
    padTo(line, 20);
    putText(line, "N: GNSS NAV DATA");
    padTo(line, 40);
    putText(line, letter);
    putText(line, ": ");
    putTextLeft(line, system.name, 17);
    endHeaderLine(line, "RINEX VERSION / TYPE", out);
    writeRunByLine(out, in.runDate);
    writeLeapSecondsLine(out, in.nav.params.leapSeconds);
}

void writeStoRecords(std::FILE* out, NavSystem system, const NavParams& params) {
    switch (system) {
    case NAV_GPS: writeUtcStoRecords(out, params.gpsUtc, {'G', "LNAV", "GPUT", "UTC(USNO)", 0}); break;
    case NAV_GLONASS: writeGlonassStoRecord(out, params.glonassTime); break;
    case NAV_GALILEO: writeUtcStoRecords(out, params.galileoUtc, {'E', "IFNV", "GAUT", "UTCGAL", 0}); break;
    case NAV_QZSS: writeUtcStoRecords(out, params.qzssUtc, {'J', "LNAV", "QZUT", "UTC(NICT)", 0}); break;
    case NAV_BEIDOU:
        writeUtcStoRecords(out, params.beidouUtc, {'C', "D1D2", "BDUT", "UTC(NTSC)", BDT_TO_GPS_WEEKS});
        break;
    case NAV_NAVIC: writeUtcStoRecords(out, params.navicUtc, {'I', "LNAV", "IRUT", "UTCIRN", 0}); break;
    default: break;
    }
}

void writeIonRecords(std::FILE* out, NavSystem system, const NavState& nav) {
    switch (system) {
    case NAV_GPS: writeKlobucharIonRecords(out, nav.params.gpsIono, 'G'); break;
    case NAV_GALILEO: writeGalileoIonRecord(out, nav.store.galileo); break;
    case NAV_QZSS: writeKlobucharIonRecords(out, nav.params.qzssIono, 'J'); break;
    case NAV_BEIDOU: writeBeidouIonRecords(out, nav.params.beidouIono); break;
    case NAV_NAVIC: writeKlobucharIonRecords(out, nav.params.navicIono, 'I'); break;
    default: break;
    }
}
