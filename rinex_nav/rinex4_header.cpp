// RINEX 4 navigation header and the records that carry the broadcast parameters: system time
// offsets ("STO") and Klobuchar or NeQuick ionospheric coefficients ("ION").
#include "rinex_nav/rinex_nav.h"

namespace {

constexpr int STO_FIELD_CHARS = 18;   // time-offset code, SBAS identifier, UTC identifier

// "> STO G   LNAV": record kind, the four-column letter field, the message type.
void writeParameterRecordLine(std::FILE* out, const char* kind, const char (&letterField)[5], const char* type) {
    NavLine line;
    putText(line, "> ");
    putText(line, kind);
    putBlanks(line, 1);
    // The letter field fills exactly four columns, its trailing blanks included, so the type
    // starts in the same column in every record: "C07 " and "D1D2" give "> ION C07 D1D2".
    putText(line, letterField);
    putText(line, type);
    endLine(line, out);
}

// Seconds from the start of `week` to a receiver epoch (GPS time) on the time scale that is
// `scaleMinusGps` seconds from GPS time; the result may be negative or above 604800.
double secondsIntoWeek(int week, const EpochDate& epoch, int scaleMinusGps) {
    const int64_t days = daysFromCivil(int64_t(epoch.year), int64_t(epoch.month), int64_t(epoch.day)) - GPS_EPOCH_DAYS;
    // Whole seconds since the GPS epoch in integer arithmetic; a fraction of the receiver epoch is
    // not carried.
    const int64_t seconds = days * DAY_SECONDS + int64_t(epoch.hour) * 3600 + int64_t(epoch.minute) * 60 +
                            int64_t(epoch.second) + scaleMinusGps;
    // `week` is the caller's choice and need not contain the epoch. With scaleMinusGps -14, an
    // epoch five seconds into the week gives 5 - 14 = -9.
    return double(seconds - int64_t(week) * WEEK_SECONDS);
}

// What a STO record holds beyond its system letter and message type.
struct StoValues {
    EpochDate epoch;          // reference epoch of the parameters
    const char* code;         // time-offset code, "GPUT" ...
    const char* sbasId;       // SBAS identifier, blank for every other code
    const char* utcId;
    bool hasTransmission;     // false: the message came before any receiver date
    double transmission;      // s of the reference week at which the message was received
    double a0, a1;
};

// Writes three lines: the record line, the epoch with three identifiers, and the numbers. The
// identifiers are told apart by column alone, so an empty one still takes its full width.
void writeStoRecord(std::FILE* out, char letter, const char* type, const StoValues& v) {
    const char letterField[5] = {letter, ' ', ' ', ' ', 0};
    writeParameterRecordLine(out, "STO", letterField, type);
    NavLine times;
    putEpochFields(times, v.epoch);
    putBlanks(times, 1);
    putTextLeft(times, v.code, STO_FIELD_CHARS);
    putBlanks(times, 1);
    putTextLeft(times, v.sbasId, STO_FIELD_CHARS);
    putBlanks(times, 1);
    putTextLeft(times, v.utcId, STO_FIELD_CHARS);
    endLine(times, out);
    NavLine values;
    putBlanks(values, ORBIT_INDENT);
    // An unknown transmission time is left blank because 0 would read as the start of the week;
    // the blanks keep a0 and a1 in their columns.
    if (v.hasTransmission) writeNavNumber(values, v.transmission);
    else putBlanks(values, NAV_FIELD_WIDTH);
    writeNavNumber(values, v.a0);
    writeNavNumber(values, v.a1);
    // StoValues has no quadratic term, so the field after a1 is a written zero.
    writeNavNumber(values, 0.0);
    endLine(values, out);
}

// RINEX UTC identifier of the UTC standard an SBAS message names; blank when it has none.
const char* sbasUtcId(uint8_t utcStandard) {
    switch (utcStandard) {
    case 0: return "UTC(NICT)";   // formerly CRL
    case 1: return "UTC(NIST)";
    case 2: return "UTC(USNO)";
    default: return "";
    }
}

// Spreads the eight coefficients over three lines as 3 + 4 + 1. The caller must have checked the
// record, as nothing is tested here.
void writeKlobucharIonRecord(std::FILE* out, const IonoRecord& r, const char (&letterField)[5], const char* type) {
    writeParameterRecordLine(out, "ION", letterField, type);
    NavLine first;
    putEpochFields(first, r.received);
    // The 23-column epoch leaves room for three 19-column numbers in 80 columns, so alpha[3] moves
    // to the next line.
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

}  // namespace

void writeUtcStoRecords(std::FILE* out, const UtcTable& table, const UtcStoSource& s) {
    // The count is capped at the table size, so a larger one cannot lead the loop past the last
    // record.
    const int count = table.count < MAX_UTC_RECORDS ? table.count : MAX_UTC_RECORDS;
    for (int i = 0; i < count; ++i) {
        const UtcRecord& r = table.records[i];
        // Moves the system's own week number to GPS weeks before any date is computed: BDT week
        // 800 with offset 1356 becomes 2156.
        const uint16_t week = uint16_t(r.week + s.weekOffset);
        StoValues v{gpsTimeToCalendar(week, r.tot, 0), s.code, "", s.utcId, r.received.year != 0, 0.0, r.a0, r.a1};
        // Counted from the reference week, not the week of reception. With equal time scales, a
        // set received an hour before its reference week begins gets -3600.
        if (v.hasTransmission) v.transmission = secondsIntoWeek(week, r.received, s.scaleMinusGps);
        writeStoRecord(out, s.letter, s.type, v);
    }
}

void writeSbasStoRecords(std::FILE* out, const UtcTable& table) {
    const int count = table.count < MAX_UTC_RECORDS ? table.count : MAX_UTC_RECORDS;
    for (int i = 0; i < count; ++i) {
        const UtcRecord& r = table.records[i];
        // The message carries the week modulo 256, so the full week is needed for both the epoch
        // and the transmission time: 2200 is sent as 152, which taken literally would date the set
        // in 1982.
        const int week = sbasUtcWeek(r);
        StoValues v{gpsTimeToCalendar(week, r.tot, 0), "SBUT", "", sbasUtcId(r.utcStandard), r.received.year != 0,
                    0.0, r.a0, r.a1};
        if (v.hasTransmission) v.transmission = secondsIntoWeek(week, r.received, 0);
        writeStoRecord(out, 'S', "SBAS", v);
    }
}

void writeGlonassStoRecords(std::FILE* out, const GlonassTimeRecord& t, int leapSeconds) {
    // The epoch, the week and the transmission time all derive from the reception date, so without
    // one there is nothing to write.
    if (t.received.year == 0) return;
    // The reference epoch is midnight of the reception day; the time of day goes only into the
    // transmission time.
    const EpochDate day{t.received.year, t.received.month, t.received.day, 0, 0, 0, 0};
    const int64_t daysSinceGpsEpoch = daysFromCivil(int64_t(day.year), int64_t(day.month), int64_t(day.day)) - GPS_EPOCH_DAYS;
    const int week = int(daysSinceGpsEpoch / 7);
    // Subtracting the leap seconds turns the receiver's GPS time into UTC. The week is still that
    // of the GPS date, so with 18 leap seconds a reception ten seconds into the week gives -8.
    const double transmission = secondsIntoWeek(week, t.received, -leapSeconds);
    // Both offsets change sign on output and are written with a slope of 0.
    writeStoRecord(out, 'R', "FDMA", {day, "GLUT", "", "UTC(SU)", true, transmission, -t.offsetA, 0.0});
    writeStoRecord(out, 'R', "FDMA",
                   {day, "GLGP", "", "", true, transmission, -static_cast<double>(t.offsetB), 0.0});
}

void writeKlobucharIonRecords(std::FILE* out, const IonoTable& table, char letter) {
    const char letterField[5] = {letter, ' ', ' ', ' ', 0};
    for (const IonoRecord& r : table.records) {
        // The table's count is not consulted: a zero alpha[0] is the end mark, and sets stored
        // after it are not written.
        if (r.alpha[0] == 0.0f) break;
        // An undated set is passed over without ending the walk, so later dated sets are still
        // written.
        if (r.received.year != 0) writeKlobucharIonRecord(out, r, letterField, "LNAV");
    }
}

void writeBeidouIonRecords(std::FILE* out, const IonoTable& table) {
    // Unlike the Klobuchar walk above, this one goes by the count, so an invalid set in the middle
    // does not hide those after it.
    const int count = table.count < MAX_IONO_RECORDS ? table.count : MAX_IONO_RECORDS;
    for (int i = 0; i < count; ++i) {
        const IonoRecord& r = table.records[i];
        if (!isValidBeidouIono(r)) continue;   // satellite 1-63, so two digits
        // Here the letter field names the satellite as well as the system: satellite 7 gives "C07
        // ".
        const char letterField[5] = {'C', char('0' + r.satellite / 10 % 10), char('0' + r.satellite % 10), ' ', 0};
        writeKlobucharIonRecord(out, r, letterField, "D1D2");
    }
}

void writeGalileoIonRecord(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo) {
    const GalileoEphemeris& first = galileo.records[0];
    // The count is tested first, so the first record's contents are read only when the table holds
    // one.
    if (galileo.count <= 0 || first.tocEpoch.year == 0) return;
    writeParameterRecordLine(out, "ION", "E   ", "IFNV");
    NavLine coefficients;
    // The record is dated by the clock epoch of the first ephemeris, where the Klobuchar records
    // use their reception time.
    putEpochFields(coefficients, first.tocEpoch);
    writeNavNumber(coefficients, first.ai0);
    writeNavNumber(coefficients, first.ai1);
    writeNavNumber(coefficients, first.ai2);
    endLine(coefficients, out);
    NavLine flags;
    putBlanks(flags, ORBIT_INDENT);
    // Only the low five bits are written, as a number: a stored 37 comes out as 5.
    writeNavNumber(flags, first.ionoFlags & 31);
    endLine(flags, out);
}

void writeNav4Header(std::FILE* out, int systemIndex, const NavFileInput& in) {
    const NavSystemDescription* d = findNavSystemDescription(systemIndex);
    // A system without a description, SYS_MIXED among them, gives a null pointer and is labelled
    // "M: MIXED".
    const char letter[2] = {d ? d->letter : 'M', 0};
    NavLine line;
    putRightText(line, in.choice.format.versionText, 9);
    padTo(line, 20);
    putText(line, "N: GNSS NAV DATA");
    padTo(line, 40);
    putText(line, letter);
    putText(line, ": ");
    // The letter, ": " and these 17 columns fill columns 41 to 60, so the label follows directly.
    // A longer name would not be cut and would push the label to the right.
    putTextLeft(line, d ? d->rinex4Name : "MIXED", 17);
    endHeaderLine(line, "RINEX VERSION / TYPE", out);
    writeRunByLine(out, in.runDate);
    writeCommentLines(out, in.comments, in.commentCount);
    writeLeapSecondsLine(out, in.nav.params.leapSeconds);
}

void writeStoRecords(std::FILE* out, SystemIndex system, const NavParams& params) {
    const NavSystemDescription* d = findNavSystemDescription(system);
    // A system may lack a description or just this writer; either way it gets no records and the
    // caller need not check.
    if (d && d->writeSto) d->writeSto(out, params);
}

void writeIonRecords(std::FILE* out, SystemIndex system, const NavState& nav) {
    const NavSystemDescription* d = findNavSystemDescription(system);
    // The null test covers GLONASS and SBAS, which have no ionospheric records.
    if (d && d->writeIon) d->writeIon(out, nav);
}
