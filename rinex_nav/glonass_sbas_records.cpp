// GLONASS (RINEX 3 and 4) and SBAS (RINEX 4) navigation records: position, velocity and
// acceleration ephemerides.
#include "rinex_nav/rinex_nav.h"

namespace {

constexpr int SBAS_MAX_URA_INDEX = 15;        // higher indices: no usable accuracy, record left out
constexpr int SBAS_PRN_OFFSET = 100;          // S20 is PRN 120
constexpr double SBAS_NO_ACCURACY_M = 32767;  // URA index 15: accuracy not available

// Accuracy in metres of an SBAS URA index 0-15: the GPS conversion, except index 15.
double sbasAccuracy(int uraIndex) {
    return uraIndex == SBAS_MAX_URA_INDEX ? SBAS_NO_ACCURACY_M : uraIndexToMeters(uraIndex);
}

// Start of the message frame in seconds of the GPS-style week: day NT of the four-year interval
// (Moscow days, UTC + 3 h) and tk. 64-bit, so day numbers up to 65535 cannot overflow.
int64_t glonassFrameTime(const GlonassEphemeris& r) {
    return (int64_t(r.NT) * DAY_SECONDS - GLONASS_UTC_OFFSET + r.tk) % WEEK_SECONDS;
}

int glonassStatusFlags(const GlonassEphemeris& r) {
    return ((r.extFlags >> 1) & 3) + ((r.flags & 15) << 2) + (((r.extFlags >> 3) & 7) << 6);
}

int glonassHealthFlags(const GlonassEphemeris& r) {
    return ((r.extFlags & 1) << 2) + (((r.health >> 4) & 1) << 1) + ((r.health >> 3) & 1);
}

void writeGlonassRecord(std::FILE* out, const GlonassEphemeris& r) {
    writeEpochLine(out, 'R', r.sat, r.tbEpoch, -static_cast<double>(r.tau), r.gamma,
                   static_cast<double>(glonassFrameTime(r)));
    writeOrbitLine(out, {r.x, r.vx, r.ax, throughFloat(r.health & 1)});
    writeOrbitLine(out, {r.y, r.vy, r.ay, throughFloat(r.freqNum)});
    writeOrbitLine(out, {r.z, r.vz, r.az, throughFloat(r.age)});
    writeOrbitLine(out, {throughFloat(glonassStatusFlags(r)), r.deltaTau, throughFloat(r.ft),
                         throughFloat(glonassHealthFlags(r))});
}

void writeSbasRecord(std::FILE* out, const SbasEphemeris& r, bool rinex4) {
    const double accuracy = sbasAccuracy(r.uraIndex);
    const int health = r.uraIndex == SBAS_MAX_URA_INDEX ? 63 : 31;
    const SbasWeekTime reference = sbasReferenceTime(r);
    const EpochDate epoch = gpsTimeToCalendar(reference.week, static_cast<int64_t>(reference.seconds), 0);
    const double transmission = double(r.tow) + double(int(r.week) - reference.week) * WEEK_SECONDS;
    const int sat = r.sat - SBAS_PRN_OFFSET;
    if (rinex4) writeRecordLine(out, 'S', sat, "SBAS");
    writeEpochLine(out, 'S', sat, epoch, r.agf0, r.agf1, transmission);
    writeOrbitLine(out, {r.x / 1000.0, r.vx / 1000.0, r.ax / 1000.0, throughFloat(health)});
    writeOrbitLine(out, {r.y / 1000.0, r.vy / 1000.0, r.ay / 1000.0, accuracy});
    writeOrbitLine(out, {r.z / 1000.0, r.vz / 1000.0, r.az / 1000.0, throughFloat(r.iodn)});
}

}  // namespace

void writeGlonassRecords(std::FILE* out, const EphemerisTable<GlonassEphemeris>& glonass, const RinexFormat& format) {
    for (int i = 0; i < storedRecords(glonass); ++i) {
        const GlonassEphemeris& r = glonass.records[i];
        if (r.sat == 0) continue;
        if (format.navRecordLines) writeRecordLine(out, 'R', r.sat, "FDMA");
        writeGlonassRecord(out, r);
    }
}

void writeSbasRecords(std::FILE* out, const EphemerisTable<SbasEphemeris>& sbas, const RinexFormat& format) {
    for (int i = 0; i < storedRecords(sbas); ++i) {
        const SbasEphemeris& r = sbas.records[i];
        if (r.sat != 0 && r.uraIndex <= SBAS_MAX_URA_INDEX) writeSbasRecord(out, r, format.navRecordLines);
    }
}
