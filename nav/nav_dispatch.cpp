// Pass 1: each parameter and ephemeris message goes to the store of its record.
#include "nav/nav.h"

namespace {

using NavStore = void (*)(NavState& nav, const LogRecord& rec, const EpochDate& current);

// The store of each record that the registry hands to the navigation stores.
struct NavStoreTable {
    NavStore store[REC_COUNT];
};
constexpr NavStoreTable makeNavStores() {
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
    t.store[REC_QE] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeGpsEphemeris(n.store.qzss, r.bytes, r.length, e); };
    t.store[REC_QU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeQzssUtc(n.params, r.bytes, e); };
    t.store[REC_QI] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeQzssIono(n.params, r.bytes, e); };
    t.store[REC_WE] = [](NavState& n, const LogRecord& r, const EpochDate&) { storeSbasEphemeris(n.store.sbas, r.bytes); };
    t.store[REC_WU] = [](NavState& n, const LogRecord& r, const EpochDate& e) { storeSbasUtc(n.params, r.bytes, e); };
    return t;
}
constexpr NavStoreTable NAV_STORES = makeNavStores();

}  // namespace

void dispatchNavPass1(NavState& nav, const Message& m, const LogInput& input, const EpochDate& current) {
    if (!m.taken || m.pass1 != ON_NAV_STORE || m.record < 0 || m.record >= REC_COUNT) return;
    const NavStore store = NAV_STORES.store[m.record];
    if (store) store(nav, input.records.rec[m.record], current);
}
