// Broadcast Klobuchar ionospheric coefficients of GPS, QZSS, NavIC and BeiDou.
#include <cmath>

#include "nav/nav.h"

namespace {

// The shared body: tot u4, week u2 (unused), alpha0-3 f4, beta0-3 f4.
IonoRecord ionoFromBody(const uint8_t* b, const EpochDate& current) {
    IonoRecord r;
    for (int i = 0; i < 4; ++i) {
        r.alpha[i] = readF4(b + 6 + 4 * i);
        r.beta[i] = readF4(b + 22 + 4 * i);
    }
    r.received = current;
    return r;
}

bool repeatsLast(const IonoTable& t, const IonoRecord& r) {
    if (t.count <= 0) return false;
    const IonoRecord& last = t.records[t.count - 1];
    return last.alpha[0] == r.alpha[0] && last.alpha[1] == r.alpha[1] && last.beta[0] == r.beta[0];
}

// GPS, QZSS, NavIC: a repetition of the last set is ignored; the table wraps after 499 sets.
void storeIono(IonoTable& t, const uint8_t* body, const EpochDate& current) {
    const IonoRecord r = ionoFromBody(body, current);
    if (repeatsLast(t, r)) return;
    t.records[t.count++] = r;
    if (t.count > IONO_WRAP) t.count = 0;
}

// The hour of the week's tot within its day as 'A'..'X'; a whole hour belongs to the hour it ends.
char beidouHourLetter(uint32_t tot) {
    const float hours = std::fmod(float(double(tot) / 3600.0), 24.0f);
    if (hours <= 1.0f) return 'A';
    int k = int(std::ceil(hours)) - 1;
    if (k > 23) k = 23;
    return char('A' + k);
}

}  // namespace

void storeGpsIono(NavParams& p, const uint8_t* body, const EpochDate& current) { storeIono(p.gpsIono, body, current); }
void storeQzssIono(NavParams& p, const uint8_t* body, const EpochDate& current) { storeIono(p.qzssIono, body, current); }
void storeNavicIono(NavParams& p, const uint8_t* body, const EpochDate& current) { storeIono(p.navicIono, body, current); }

void storeBeidouIono(NavParams& p, const uint8_t* body, const EpochDate& current,
                     const EphemerisTable<BeidouEphemeris>& beidou) {
    IonoTable& t = p.beidouIono;
    IonoRecord r = ionoFromBody(body, current);
    if (repeatsLast(t, r)) return;
    r.tot = readU32(body);
    r.hourLetter = beidouHourLetter(r.tot);
    r.satellite = beidou.count > 0 ? beidou.records[beidou.count - 1].sat : 0;
    // The same coefficients already attributed to this satellite: nothing new.
    for (int i = 0; i < t.count; ++i) {
        const IonoRecord& o = t.records[i];
        if (o.alpha[0] == r.alpha[0] && o.alpha[1] == r.alpha[1] && o.satellite == r.satellite) return;
    }
    t.records[t.count++] = r;
    if (t.count > BEIDOU_IONO_WRAP) t.count = 0;
}

bool isValidBeidouIono(const IonoRecord& r) {
    if (r.satellite < 1 || r.satellite > 63) return false;
    const EpochDate& d = r.received;
    const auto within = [](float v, int low, int high) {
        const double whole = std::trunc(double(v));
        return whole >= low && whole <= high;
    };
    if (!within(d.year, 1980, 2099) || !within(d.month, 1, 12) || !within(d.day, 1, 31) ||
        !within(d.hour, 0, 23) || !within(d.minute, 0, 59) || !within(d.second, 0, 60))
        return false;
    double largest = 0;
    for (int i = 0; i < 4; ++i) {
        const double a = r.alpha[i], b = r.beta[i];
        if (!std::isfinite(a) || !std::isfinite(b)) return false;
        if (std::fabs(a) > 0.01 || std::fabs(b) > 1e8) return false;
        largest = std::fmax(largest, std::fmax(std::fabs(a), std::fabs(b)));
    }
    return largest >= 1e-20;
}
