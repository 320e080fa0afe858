// RINEX 3 navigation headers: first lines, "IONOSPHERIC CORR" and "TIME SYSTEM CORR" of each
// system's file.
#include "rinex_nav/rinex_nav.h"

namespace {

const char* rinex3SystemText(SystemIndex system) {
    switch (system) {
    case SYS_GPS: return "G: GPS";
    case SYS_NAVIC: return "I: IRNSS";
    case SYS_GLONASS: return "R: GLONASS";
    case SYS_GALILEO: return "E: Galileo";
    case SYS_BEIDOU: return "C: BDS";
    case SYS_QZSS: return "J: QZSS";
    case SYS_SBAS: return "S: SBAS";
    default: return "";
    }
}

// One "IONOSPHERIC CORR" line: label text and four coefficients R12 with 4 decimals.
void putIonoLine(NavLine& line, const char* type, const float (&values)[4]) {
    putTextLeft(line, type, 5);
    for (float v : values) putScientific(line, v, 12, 4);
}

// GPS or NavIC: every stored set from record 0 up to the first with alpha0 = 0.
void writeKlobucharCorr(std::FILE* out, const IonoTable& table, const char* alphaType, const char* betaType) {
    for (const IonoRecord& r : table.records) {
        if (r.alpha[0] == 0.0f) break;
        NavLine alpha;
        putIonoLine(alpha, alphaType, r.alpha);
        endHeaderLine(alpha, "IONOSPHERIC CORR", out);
        NavLine beta;
        putIonoLine(beta, betaType, r.beta);
        endHeaderLine(beta, "IONOSPHERIC CORR", out);
    }
}

// Time mark of a BeiDou set: the hour of its reception in BDT as a letter, A = 00 h ... X = 23 h
// (the receiver's epochs are in GPS time).
char beidouReceptionHourLetter(const EpochDate& received) {
    const int secondOfDay = int(received.hour) * 3600 + int(received.minute) * 60 + int(received.second);
    const int bdt = (secondOfDay + BDT_MINUS_GPS_SECONDS + DAY_SECONDS) % DAY_SECONDS;
    return char('A' + bdt / 3600);
}

// BeiDou sets carry the hour letter of their reception and the satellite they came from.
void writeBeidouIonoLine(std::FILE* out, const char* type, const float (&values)[4], const IonoRecord& r) {
    const char letter[2] = {beidouReceptionHourLetter(r.received), 0};
    NavLine line;
    putIonoLine(line, type, values);
    putRightText(line, letter, 2);
    putInt(line, r.satellite, 3);
    endHeaderLine(line, "IONOSPHERIC CORR", out);
}

void writeBeidouIonoCorr(std::FILE* out, const IonoTable& table) {
    const int count = table.count < MAX_IONO_RECORDS ? table.count : MAX_IONO_RECORDS;
    for (int i = 0; i < count; ++i) {
        const IonoRecord& r = table.records[i];
        if (!isValidBeidouIono(r)) continue;
        writeBeidouIonoLine(out, "BDSA", r.alpha, r);
        writeBeidouIonoLine(out, "BDSB", r.beta, r);
    }
}

// Galileo: one line of the effective ionisation coefficients of the first record.
void writeGalileoIonoCorr(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo) {
    const GalileoEphemeris& first = galileo.records[0];
    const float values[4] = {first.ai0, first.ai1, first.ai2, 0.0f};
    NavLine line;
    putIonoLine(line, "GAL", values);
    endHeaderLine(line, "IONOSPHERIC CORR", out);
}

void writeTimeCorrLine(std::FILE* out, const char* type, double a0, double a1, long long t, long long w) {
    NavLine line;
    putTextLeft(line, type, 5);
    putScientific(line, a0, 17, 10);
    putScientific(line, a1, 16, 9);
    putInt(line, t, 7);
    putInt(line, w, 5);
    endHeaderLine(line, "TIME SYSTEM CORR", out);
}

// UTC lines from record 0 up to the first record whose a0 is 0 (GPS: a0 and a1 both 0).
void writeUtcCorr(std::FILE* out, const UtcTable& table, const char* type, bool endsOnA0AndA1) {
    for (const UtcRecord& r : table.records) {
        if (r.a0 == 0.0 && (!endsOnA0AndA1 || r.a1 == 0.0f)) break;
        writeTimeCorrLine(out, type, r.a0, r.a1, r.tot, r.week);
    }
}

void writeSbasUtcCorr(std::FILE* out, const UtcTable& table) {
    for (const UtcRecord& r : table.records) {
        if (r.a0 == 0.0 && r.a1 == 0.0f) break;
        writeTimeCorrLine(out, "SBUT", r.a0, r.a1, r.tot, sbasUtcWeek(r));
    }
}

// Galileo to GPS offsets, after all "GAUT" lines, up to the first record whose a0g is 0.
void writeGalileoGpsCorr(std::FILE* out, const UtcTable& table) {
    for (const UtcRecord& r : table.records) {
        if (r.a0g == 0.0f) break;
        writeTimeCorrLine(out, "GAGP", r.a0g, r.a1g, r.t0g, r.wn0g);
    }
}

}  // namespace

int sbasUtcWeek(const UtcRecord& r) {
    constexpr int SBAS_WEEK_PERIOD = 256;
    const int reference = referenceGpsWeek(r.received);
    if (reference < 0) return r.week;
    const int below = reference - ((reference - r.week) % SBAS_WEEK_PERIOD + SBAS_WEEK_PERIOD) % SBAS_WEEK_PERIOD;
    return reference - below > SBAS_WEEK_PERIOD / 2 ? below + SBAS_WEEK_PERIOD : below;
}

void writeNav3FirstLines(std::FILE* out, SystemIndex system, const NavFileInput& in) {
    NavLine line;
    putRightText(line, in.choice.format.versionText, 9);
    padTo(line, 20);
    putText(line, "N: GNSS NAV DATA");
    padTo(line, 40);
    putTextLeft(line, rinex3SystemText(system), 20);
    endHeaderLine(line, "RINEX VERSION / TYPE", out);
    writeRunByLine(out, in.runDate);
    // GLONASS time follows UTC: a GLONASS-only file carries no leap seconds.
    if (system != SYS_GLONASS) writeLeapSecondsLine(out, in.nav.params.leapSeconds);
}

void writeNav3IonoCorr(std::FILE* out, SystemIndex system, const NavState& nav) {
    switch (system) {
    case SYS_GPS: writeKlobucharCorr(out, nav.params.gpsIono, "GPSA", "GPSB"); break;
    case SYS_NAVIC: writeKlobucharCorr(out, nav.params.navicIono, "IRNA", "IRNB"); break;
    case SYS_QZSS: writeKlobucharCorr(out, nav.params.qzssIono, "QZSA", "QZSB"); break;
    case SYS_BEIDOU: writeBeidouIonoCorr(out, nav.params.beidouIono); break;
    case SYS_GALILEO: writeGalileoIonoCorr(out, nav.store.galileo); break;
    default: break;
    }
}

void writeNav3TimeCorr(std::FILE* out, SystemIndex system, const NavParams& params) {
    switch (system) {
    case SYS_GPS: writeUtcCorr(out, params.gpsUtc, "GPUT", true); break;
    case SYS_NAVIC: writeUtcCorr(out, params.navicUtc, "IRUT", false); break;
    case SYS_BEIDOU: writeUtcCorr(out, params.beidouUtc, "BDUT", false); break;
    case SYS_GALILEO:
        writeUtcCorr(out, params.galileoUtc, "GAUT", false);
        writeGalileoGpsCorr(out, params.galileoUtc);
        break;
    case SYS_QZSS: writeUtcCorr(out, params.qzssUtc, "QZUT", true); break;
    case SYS_SBAS: writeSbasUtcCorr(out, params.sbasUtc); break;
    case SYS_GLONASS:
        // GLONASS minus UTC(SU) is -tau_c, GLONASS minus GPS -tau_GPS (fractional parts, no
        // drift terms); reference time and week 0.
        if (!glonassTimeStored(params.glonassTime)) break;
        writeTimeCorrLine(out, "GLUT", -params.glonassTime.offsetA, 0.0, 0, 0);
        writeTimeCorrLine(out, "GLGP", -static_cast<double>(params.glonassTime.offsetB), 0.0, 0, 0);
        break;
    default: break;
    }
}
