// Epoch dates of the observation file: the time tag rounded to milliseconds for printing.
#include <cmath>

#include "rinex_obs/rinex_obs.h"

namespace {

constexpr int MAX_MONTH_CARRIES = 4800; // 400 years: no sound date needs more

// Carries a whole number of days into months and years; months outside 1-12 carry nothing.
void carryDays(int& year, int& month, int& day) {
    for (int carries = 0; carries < MAX_MONTH_CARRIES; ++carries) {
        const int days = daysInMonth(year, month);
        if (days == 0 || day <= days) return;
        day -= days;
        month += 1;
        if (month > 12) {
            month = 1;
            year += 1;
        }
    }
}

}  // namespace

const char* timeSystemName(int timeScale) {
    static constexpr const char* NAMES[4] = {"GPS", "UTC_USNO", "GLONASS", "UTC_SU"};
    return timeScale >= 0 && timeScale < 4 ? NAMES[timeScale] : NAMES[0];
}

EpochStamp epochStamp(const EpochDate& date) {
    EpochStamp s;
    s.year = wholeField(date.year);
    s.month = wholeField(date.month);
    s.day = wholeField(date.day);
    s.hour = wholeField(date.hour);
    s.minute = wholeField(date.minute);
    s.timeScale = wholeField(date.timeScale);
    const double second = std::isfinite(date.second) && date.second >= 0 ? double(date.second) : 0.0;
    long long ms = std::llround(std::fmin(second, 1e9) * 1000.0);   // halves away from zero
    s.minute += int(ms / 60000);
    s.millisecond = int(ms % 60000);
    s.hour += s.minute / 60;
    s.minute %= 60;
    s.day += s.hour / 24;
    s.hour %= 24;
    carryDays(s.year, s.month, s.day);
    return s;
}
