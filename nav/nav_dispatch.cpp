// Pass 1: each parameter and ephemeris message goes to the store of its record. An
// ephemeris that the RINEX record cannot carry (satellite out of range, no valid time tag, a
// negative week) is taken back out of its table and counted.
#include <cmath>

#include "nav/nav.h"

namespace {

constexpr int FIRST_YEAR = 1980, LAST_YEAR = 2099;   // GPS time starts in 1980; two-digit-free years

// Both bounds belong to the range, so inRange(32, 1, 32) holds and inRange(33, 1, 32) does not.
bool inRange(int value, int lowest, int highest) { return value >= lowest && value <= highest; }

// Satellite ranges of the records written: G01-G32, R01-R27 (slots), E01-E36, J01-J10
// (PRN 193-202), C01-C63, I01-I14, S20-S58 (PRN 120-158).
// The Keplerian records also carry their week (RINEX 3 orbit line 5): it must not be negative.
bool isWritable(const GpsEphemeris& r, bool qzss) {
    // GPS and QZSS share one record type, so the flag chooses the PRN range: satellite 193 passes
    // only with qzss set, satellite 5 only without it.
    return (qzss ? inRange(r.sat, 193, 202) : inRange(r.sat, 1, 32)) && r.week >= 0 && isWritableEpoch(r.tocEpoch);
}
bool isWritable(const GlonassEphemeris& r) {
    // The GLONASS check has no week to test; the date in tbEpoch stands alone, next to the slot
    // and the frequency number.
    return inRange(r.sat, 1, 27) && inRange(r.freqNum, -7, 13) && isWritableEpoch(r.tbEpoch);
}
bool isWritable(const SbasEphemeris& r) {
    // The SBAS check has no stored calendar date to look at, so it derives one from the reference
    // week and seconds. The cast drops the fraction of a second, which cannot move the date out of
    // the accepted years.
    const SbasWeekTime reference = sbasReferenceTime(r);
    return inRange(r.sat, 120, 158) &&
           isWritableEpoch(gpsTimeToCalendar(reference.week, static_cast<int64_t>(reference.seconds), 0));
}
bool isWritable(const GalileoEphemeris& r) {
    return inRange(r.sat, 1, 36) && r.week >= 0 && isWritableEpoch(r.tocEpoch);
}
// The week tested here is the BDT week, so 0 is a legitimate value; the year limits apply to the
// calendar date in tocEpoch.
bool isWritable(const BeidouEphemeris& r) { return inRange(r.sat, 1, 63) && r.week >= 0 && isWritableEpoch(r.tocEpoch); }
bool isWritable(const NavicEphemeris& r) { return inRange(r.sat, 1, 14) && r.week >= 0 && isWritableEpoch(r.tocEpoch); }

// Takes the record a store call has just appended back out when it cannot be written.
template <typename Record, typename Check>
void dropIfDamaged(EphemerisTable<Record>& table, int countBefore, int& damaged, Check writable) {
    // Acts only when the count rose by exactly one. With 5 records before the call and 6 after it,
    // records[5] is the new one and is tested; with the count still at 5 the table stays
    // untouched.
    if (table.count != countBefore + 1 || writable(table.records[countBefore])) return;
    // The slot is reset before the count goes back, so the next record appended there does not
    // find fields of the rejected one.
    table.records[countBefore] = Record{};
    table.count = countBefore;
    ++damaged;
}

using NavStore = void (*)(NavState& nav, const LogRecord& rec, const EpochDate& current);

// The store of each record that the registry hands to the navigation stores.
struct NavStoreTable {
    // Indexed by record id. A null entry marks a record that has no navigation store.
    NavStore store[REC_COUNT];
};
constexpr NavStoreTable makeNavStores() {
    // The empty braces set each pointer to null, so an id that gets no assignment below stays null
    // and the dispatcher passes over it. The lambdas capture nothing, which is what lets them
    // convert to plain function pointers.
    NavStoreTable t{};
    t.store[REC_IU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeNavicUtc(n.params, r.bytes, e); };
    t.store[REC_GE] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGpsEphemeris(n.store.gps, r.bytes, r.length, e); };
    t.store[REC_IE] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeNavicEphemeris(n.store.navic, r.bytes, e); };
    t.store[REC_NU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGlonassTime(n.params, r.bytes, e); };
    t.store[REC_UO] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGpsUtc(n.params, r.bytes, e); };
    t.store[REC_IO] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGpsIono(n.params, r.bytes, e); };
    t.store[REC_II] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeNavicIono(n.params, r.bytes, e); };
    t.store[REC_CI] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeBeidouIono(n.params, r.bytes, e, n.store.beidou); };
    t.store[REC_NE] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGlonassEphemeris(n.store.glonass, r.bytes, r.length, e); };
    t.store[REC_EN] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGalileoEphemeris(n.store.galileo, r.bytes, e); };
    t.store[REC_EU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGalileoUtc(n.params, r.bytes, e); };
    t.store[REC_CN] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeBeidouEphemeris(n.store.beidou, r.bytes, r.length, e); };
    t.store[REC_CU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeBeidouUtc(n.params, r.bytes, e); };
    // Uses the same decoder as REC_GE but fills the QZSS table, which keeps the two systems apart
    // for their different satellite checks.
    t.store[REC_QE] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGpsEphemeris(n.store.qzss, r.bytes, r.length, e); };
    t.store[REC_QU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeQzssUtc(n.params, r.bytes, e); };
    t.store[REC_QI] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeQzssIono(n.params, r.bytes, e); };
    t.store[REC_WE] = [](NavState& n, const LogRecord& r, const EpochDate&) { storeSbasEphemeris(n.store.sbas, r.bytes); };
    t.store[REC_WU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeSbasUtc(n.params, r.bytes, e); };
    return t;
}
constexpr NavStoreTable NAV_STORES = makeNavStores();

}  // namespace

bool isWritableEpoch(const EpochDate& e) {
    static constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // NaN and infinity must be refused before the integer casts below, because converting them to
    // int is undefined.
    for (float v : {e.year, e.month, e.day, e.hour, e.minute, e.second})
        if (!std::isfinite(v)) return false;
    const int year = int(e.year), month = int(e.month);
    // The month has to be proved 1-12 here, since month - 1 indexes DAYS two lines further down.
    if (!inRange(year, FIRST_YEAR, LAST_YEAR) || !inRange(month, 1, 12)) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its 29th day only in a leap year: 29 February 2024 is accepted, 29 February
    // 2023 is refused because days is 28.
    const int days = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    // The upper limits of hour, minute and second are exclusive, so a leap second written as
    // second 60 is refused.
    return e.day >= 1 && int(e.day) <= days && e.hour >= 0 && e.hour < 24 && e.minute >= 0 && e.minute < 60 &&
           e.second >= 0 && e.second < 60;
}

void dispatchNavPass1(NavState& nav, const Message& m, const LogInput& input, const EpochDate& current) {
    // The record id is checked against both ends of the table before it is used as an index into
    // NAV_STORES and the input records.
    if (!m.taken || m.pass1 != ON_NAV_STORE || m.record < 0 || m.record >= REC_COUNT) return;
    EphemerisStore& s = nav.store;
    int* damaged = nav.damaged.count;
    // The counts must be taken before the store runs, as dropIfDamaged recognises a new record by
    // comparing with them. Their order is also that of the damaged counters: entry 3 is QZSS in
    // both, and a system added or moved must change in both places and in the calls below.
    const int before[NAV_COUNTED_SYSTEMS] = {s.gps.count,    s.glonass.count, s.galileo.count, s.qzss.count,
                                             s.beidou.count, s.navic.count,   s.sbas.count};
    const NavStore store = NAV_STORES.store[m.record];
    if (store) store(nav, input.records.rec[m.record], current);
    // All tables are checked whatever the record was; those whose count did not change return at
    // the first test, so the dispatcher needs no mapping from record to table.
    dropIfDamaged(s.gps, before[0], damaged[0], [](const GpsEphemeris& r) { return isWritable(r, false); });
    dropIfDamaged(s.glonass, before[1], damaged[1], [](const GlonassEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.galileo, before[2], damaged[2], [](const GalileoEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.qzss, before[3], damaged[3], [](const GpsEphemeris& r) { return isWritable(r, true); });
    dropIfDamaged(s.beidou, before[4], damaged[4], [](const BeidouEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.navic, before[5], damaged[5], [](const NavicEphemeris& r) { return isWritable(r); });
    dropIfDamaged(s.sbas, before[6], damaged[6], [](const SbasEphemeris& r) { return isWritable(r); });
}
