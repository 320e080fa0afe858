// Pass 1: each parameter and ephemeris message goes to its store, in the dispatcher's order. An
// ephemeris that the RINEX record cannot carry (satellite out of range, no valid time tag, a
// negative week) is taken back out of its table and counted.
#include <cmath>

#include "nav/nav.h"

namespace {

constexpr int FIRST_YEAR = 1980, LAST_YEAR = 2099;   // GPS time starts in 1980; two-digit-free years

bool inRange(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

// Satellite ranges of the records written: G01-G32, R01-R27 (slots), E01-E36, J01-J10
// (PRN 193-202), C01-C63, I01-I14, S20-S58 (PRN 120-158).
// The Keplerian records also carry their week (RINEX 3 orbit line 5): it must not be negative.
bool isWritable(const GpsEphemeris& r, bool qzss) {
    return (qzss ? inRange(r.sat, 193, 202) : inRange(r.sat, 1, 32)) && r.week >= 0 && isWritableEpoch(r.tocEpoch);
}
bool isWritable(const GlonassEphemeris& r) {
    return inRange(r.sat, 1, 27) && inRange(r.freqNum, -7, 13) && isWritableEpoch(r.tbEpoch);
}
bool isWritable(const SbasEphemeris& r) {
    const SbasWeekTime reference = sbasReferenceTime(r);
    return inRange(r.sat, 120, 158) &&
           isWritableEpoch(gpsTimeToCalendar(reference.week, static_cast<int64_t>(reference.seconds), 0));
}
bool isWritable(const GalileoEphemeris& r) {
    return inRange(r.sat, 1, 36) && r.week >= 0 && isWritableEpoch(r.tocEpoch);
}
bool isWritable(const BeidouEphemeris& r) { return inRange(r.sat, 1, 63) && r.week >= 0 && isWritableEpoch(r.tocEpoch); }
bool isWritable(const NavicEphemeris& r) { return inRange(r.sat, 1, 14) && r.week >= 0 && isWritableEpoch(r.tocEpoch); }

// Takes the record a store call has just appended back out when it cannot be written.
template <typename Record, typename Check>
void dropIfDamaged(EphemerisTable<Record>& table, int countBefore, int& damaged, Check writable) {
    if (table.count != countBefore + 1 || writable(table.records[countBefore])) return;
    table.records[countBefore] = Record{};
    table.count = countBefore;
    ++damaged;
}

}  // namespace

bool isWritableEpoch(const EpochDate& e) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (float v : {e.year, e.month, e.day, e.hour, e.minute, e.second})
        if (!std::isfinite(v)) return false;
    const int year = int(e.year), month = int(e.month);
    if (!inRange(year, FIRST_YEAR, LAST_YEAR) || !inRange(month, 1, 12)) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    return e.day >= 1 && int(e.day) <= days && e.hour >= 0 && e.hour < 24 && e.minute >= 0 && e.minute < 60 &&
           e.second >= 0 && e.second < 60;
}

void dispatchNavPass1(NavState& nav, const Message& m, const LogInput& input, const EpochDate& current) {
    if (!m.taken) return;
    const LogRecord* rec = input.records.rec;
    NavParams& p = nav.params;
    EphemerisStore& s = nav.store;
    int* damaged = nav.damaged.count;
    const int before[NAV_COUNTED_SYSTEMS] = {s.gps.count,    s.glonass.count, s.galileo.count, s.qzss.count,
                                             s.beidou.count, s.navic.count,   s.sbas.count};
    if (isMessage(m, "IU")) storeNavicUtc(p, rec[REC_IU].bytes, current);
    else if (isMessage(m, "GE")) storeGpsEphemeris(s.gps, rec[REC_GE].bytes, rec[REC_GE].length, current);
    else if (isMessage(m, "IE")) storeNavicEphemeris(s.navic, rec[REC_IE].bytes, current);
    else if (isMessage(m, "NU")) storeGlonassTime(p, rec[REC_NU].bytes, current);
    else if (isMessage(m, "UO")) storeGpsUtc(p, rec[REC_UO].bytes, current);
    else if (isMessage(m, "IO")) storeGpsIono(p, rec[REC_IO].bytes, current);
    else if (isMessage(m, "II")) storeNavicIono(p, rec[REC_II].bytes, current);
    else if (isMessage(m, "CI")) storeBeidouIono(p, rec[REC_CI].bytes, current, s.beidou);
    else if (isMessage(m, "NE")) storeGlonassEphemeris(s.glonass, rec[REC_NE].bytes, rec[REC_NE].length, current);
    else if (isMessage(m, "EN")) storeGalileoEphemeris(s.galileo, rec[REC_EN].bytes, current);
    else if (isMessage(m, "EU")) storeGalileoUtc(p, rec[REC_EU].bytes, current);
    else if (isMessage(m, "CN")) storeBeidouEphemeris(s.beidou, rec[REC_CN].bytes, rec[REC_CN].length, current);
    else if (isMessage(m, "CU")) storeBeidouUtc(p, rec[REC_CU].bytes, current);
    else if (isMessage(m, "QE")) storeGpsEphemeris(s.qzss, rec[REC_QE].bytes, rec[REC_QE].length, current);
    else if (isMessage(m, "QU")) storeQzssUtc(p, rec[REC_QU].bytes, current);
    else if (isMessage(m, "QI")) storeQzssIono(p, rec[REC_QI].bytes, current);
    else if (isMessage(m, "WE")) storeSbasEphemeris(s.sbas, rec[REC_WE].bytes);
    else if (isMessage(m, "WU")) storeSbasUtc(p, rec[REC_WU].bytes, current);
    dropIfDamaged(s.gps, before[0], damaged[0], [](const GpsEphemeris& r) { return isWritable(r, false); });
    dropIfDamaged(s.glonass, before[1], damaged[1], [](const GlonassEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.galileo, before[2], damaged[2], [](const GalileoEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.qzss, before[3], damaged[3], [](const GpsEphemeris& r) { return isWritable(r, true); });
    dropIfDamaged(s.beidou, before[4], damaged[4], [](const BeidouEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.navic, before[5], damaged[5], [](const NavicEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.sbas, before[6], damaged[6], [](const SbasEphemeris& r) { return isWritable(r); });
}
