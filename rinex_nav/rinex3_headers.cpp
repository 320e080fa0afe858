// RINEX 3 navigation headers: first lines, "IONOSPHERIC CORR" and "TIME SYSTEM CORR" of each
// system's file.
#include "rinex_nav/rinex_nav.h"

namespace {

// One "IONOSPHERIC CORR" line: label text and four coefficients R12 with 4 decimals.
void putIonoLine(NavLine& line, const char* type, const float (&values)[4]) {
    putTextLeft(line, type, 5);
    for (float v : values) putScientific(line, v, 12, 4);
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

void writeTimeCorrLine(std::FILE* out, const char* type, double a0, double a1, long long t, long long w) {
    NavLine line;
    putTextLeft(line, type, 5);
    putScientific(line, a0, 17, 10);
    putScientific(line, a1, 16, 9);
    putInt(line, t, 7);
    putInt(line, w, 5);
    endHeaderLine(line, "TIME SYSTEM CORR", out);
}
}  // namespace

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

void writeBeidouIonoCorr(std::FILE* out, const IonoTable& table) {
    const int count = table.count < MAX_IONO_RECORDS ? table.count : MAX_IONO_RECORDS;
    for (int i = 0; i < count; ++i) {
        const IonoRecord& r = table.records[i];
        if (!isValidBeidouIono(r)) continue;
        writeBeidouIonoLine(out, "BDSA", r.alpha, r);
        writeBeidouIonoLine(out, "BDSB", r.beta, r);
    }
}

void writeGalileoIonoCorr(std::FILE* out, const EphemerisTable<GalileoEphemeris>& galileo) {
    const GalileoEphemeris first = galileo.count > 0 ? galileo.records[0] : GalileoEphemeris{};
    const float values[4] = {first.ai0, first.ai1, first.ai2, 0.0f};
    NavLine line;
    putIonoLine(line, "GAL", values);
    endHeaderLine(line, "IONOSPHERIC CORR", out);
}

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

void writeGalileoGpsCorr(std::FILE* out, const UtcTable& table) {
    for (const UtcRecord& r : table.records) {
        if (r.a0g == 0.0f) break;
        writeTimeCorrLine(out, "GAGP", r.a0g, r.a1g, r.t0g, r.wn0g);
    }
}

void writeGlonassTimeCorr(std::FILE* out, const GlonassTimeRecord& t) {
    // GLONASS minus UTC(SU) is -tau_c, GLONASS minus GPS -tau_GPS (fractional parts, no
    // drift terms); reference time and week 0.
    if (!glonassTimeStored(t)) return;
    writeTimeCorrLine(out, "GLUT", -t.offsetA, 0.0, 0, 0);
    writeTimeCorrLine(out, "GLGP", -static_cast<double>(t.offsetB), 0.0, 0, 0);
}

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
    const NavSystemDescription* d = findNavSystemDescription(system);
    putTextLeft(line, d ? d->rinex3Type : "", 20);
    endHeaderLine(line, "RINEX VERSION / TYPE", out);
    writeRunByLine(out, in.runDate);
    writeCommentLines(out, in.comments, in.commentCount);
    // GLONASS time follows UTC: a GLONASS-only file carries no leap seconds.
    if (system != SYS_GLONASS) writeLeapSecondsLine(out, in.nav.params.leapSeconds);
}

void writeNav3IonoCorr(std::FILE* out, SystemIndex system, const NavState& nav) {
    const NavSystemDescription* d = findNavSystemDescription(system);
    if (d && d->writeRinex3Iono) d->writeRinex3Iono(out, nav);
}

void writeNav3TimeCorr(std::FILE* out, SystemIndex system, const NavParams& params) {
    const NavSystemDescription* d = findNavSystemDescription(system);
    if (d && d->writeRinex3TimeCorr) d->writeRinex3TimeCorr(out, params);
}
