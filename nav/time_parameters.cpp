// Broadcast time-system parameters: the UTC sets of GPS, QZSS, BeiDou, NavIC, Galileo and SBAS,
// the GLONASS time offsets, and the current leap-second count.
#include <cmath>

#include "nav/nav.h"

namespace {

constexpr uint32_t MAX_TIME_OF_WEEK = 604799;   // s
constexpr int NAVIC_MAX_WEEK = 1023;            // 10-bit broadcast week
constexpr double MAX_WRITABLE_VALUE = 1e99;     // beyond it the exponent needs three digits

// The shared UTC body: a0 f8, a1 f4, tot u4, wnt u2, dtls i1, dn u1, wnlsf u2, dtlsf i1.
UtcRecord utcFromBody(const uint8_t* b, bool shiftWeek, const EpochDate& current) {
    UtcRecord r;
    r.a0 = readF8(b);
    r.a1 = readF4(b + 8);
    r.tot = readU32(b + 12);
    const uint16_t wnt = readU16(b + 16);
    r.week = int16_t(shiftWeek ? uint16_t(wnt + GPS_WEEK_SHIFT) : wnt);
    r.dtls = int8_t(b[18]);
    r.dn = b[19];
    r.wnlsf = readU16(b + 20);
    r.dtlsf = int8_t(b[22]);
    r.received = current;
    return r;
}

// A double that an exponent field with two exponent digits holds (D17.10, D19.12).
bool isWritableValue(double v) { return std::isfinite(v) && std::fabs(v) < MAX_WRITABLE_VALUE; }

// A set the header line or the "STO" record can carry: a0 in its field, a reference time of
// week 0-604799 and a week whose date (BeiDou: BDT week from 1356 GPS weeks on) lies in 1980-2099.
bool isWritableUtc(const UtcRecord& r, int weekOffset) {
    if (!isWritableValue(r.a0) || r.tot > MAX_TIME_OF_WEEK || r.week < 0) return false;
    return isWritableEpoch(gpsTimeToCalendar(r.week + weekOffset, int64_t(r.tot), 0));
}

// The leap-second count GPS - UTC: only a count a "LEAP SECONDS" line carries (0-99).
void takeLeapSeconds(NavParams& p, int dtls) {
    if (dtls >= 0 && dtls <= 99) p.leapSeconds = dtls;
}

bool sameSet(const UtcRecord& a, const UtcRecord& b) { return a.a0 == b.a0 && a.a1 == b.a1 && a.tot == b.tot; }

bool repeatsLast(const UtcTable& t, const UtcRecord& r) { return t.count > 0 && sameSet(t.records[t.count - 1], r); }

// A set equal to any stored one of the same week.
bool alreadyStored(const UtcTable& t, const UtcRecord& r) {
    for (int i = 0; i < t.count; ++i)
        if (sameSet(t.records[i], r) && t.records[i].week == r.week) return true;
    return false;
}

// A full table takes no further set; the leap seconds still follow the message.
void append(UtcTable& t, const UtcRecord& r) {
    if (t.count < MAX_UTC_RECORDS) t.records[t.count++] = r;
}

// GPS, QZSS, SBAS: a set that repeats the last one is ignored; the others set the leap seconds.
void storeWithLeapSeconds(NavParams& p, UtcTable& t, const UtcRecord& r) {
    if (repeatsLast(t, r)) return;
    if (!isWritableUtc(r, 0)) {
        ++p.damagedTimeParameters;
        return;
    }
    append(t, r);
    takeLeapSeconds(p, r.dtls);
}

}  // namespace

void storeGpsUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    storeWithLeapSeconds(p, p.gpsUtc, utcFromBody(body, true, current));
}

void storeQzssUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    storeWithLeapSeconds(p, p.qzssUtc, utcFromBody(body, true, current));
}

// BeiDou counts its own leap seconds against BDT: the GPS-time count is left as it is.
void storeBeidouUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    const UtcRecord r = utcFromBody(body, false, current);
    if (repeatsLast(p.beidouUtc, r)) return;
    if (isWritableUtc(r, BDT_TO_GPS_WEEKS)) append(p.beidouUtc, r);
    else ++p.damagedTimeParameters;
}

void storeSbasUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    UtcRecord r = utcFromBody(body, false, current);
    r.utcStandard = body[23];
    r.sbasTow = readU32(body + 24);
    r.sbasWeek = readU16(body + 28);
    r.glonassIndicator = body[30];
    storeWithLeapSeconds(p, p.sbasUtc, r);
}

void storeGalileoUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    UtcRecord r = utcFromBody(body, true, current);
    if (alreadyStored(p.galileoUtc, r)) return;
    r.a0g = readF4(body + 23);
    r.a1g = readF4(body + 27);
    r.t0g = readU32(body + 31);
    r.wn0g = int16_t(uint16_t(readU16(body + 35) + GPS_WEEK_SHIFT));
    UtcRecord ggto = r;   // the GAGP line carries t0g and wn0g in the same fields
    ggto.tot = r.t0g;
    ggto.week = r.wn0g;
    if (!isWritableUtc(r, 0) || (r.a0g != 0 && !isWritableUtc(ggto, 0))) {
        ++p.damagedTimeParameters;
        return;
    }
    append(p.galileoUtc, r);
    takeLeapSeconds(p, r.dtls);
}

// NavIC: only plausible 10-bit weeks and times of week; the table wraps after 99 sets.
void storeNavicUtc(NavParams& p, const uint8_t* body, const EpochDate& current) {
    if (readU16(body + 16) > NAVIC_MAX_WEEK || readU32(body + 12) > MAX_TIME_OF_WEEK) return;
    const UtcRecord r = utcFromBody(body, true, current);
    UtcTable& t = p.navicUtc;
    if (alreadyStored(t, r)) return;
    if (!isWritableUtc(r, 0)) {
        ++p.damagedTimeParameters;
        return;
    }
    t.records[t.count++] = r;
    if (t.count > NAVIC_UTC_WRAP) t.count = 0;
}

void storeGlonassTime(NavParams& p, const uint8_t* body, const EpochDate& current) {
    if (!isWritableValue(readF8(body))) {
        ++p.damagedTimeParameters;
        return;
    }
    p.glonassTime.offsetA = readF8(body);
    p.glonassTime.offsetB = readF4(body + 8);
    p.glonassTime.received = current;
}
