// Week numbers, calendar epochs and accuracy indices shared by the ephemeris messages.
#include <cmath>
#include <cstdint>

#include "nav/nav.h"

namespace {

// Whole days and seconds of day of a time of day t; hours, minutes and seconds by integer division.
EpochDate calendarEpoch(int64_t days, int64_t t, float timeScale) {
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    EpochDate e;
    e.year = float(year);
    e.month = float(month);
    e.day = float(day);
    e.hour = float(t / 3600);
    e.minute = float((t % 3600) / 60);
    e.second = float(t % 60);
    e.timeScale = timeScale;
    return e;
}

// Moves week by whole periods until it lies within half a period of reference.
int64_t nearestWeek(int64_t week, int64_t reference, int64_t period) {
    const int64_t half = period / 2;
    if (week - reference > half) week -= (week - reference - half + period - 1) / period * period;
    if (reference - week > half) week += (reference - week - half + period - 1) / period * period;
    return week;
}

}  // namespace

double uraIndexToMeters(int index) {
    if (index < 0) {   // not a broadcast index; kept as the integer rule gave it
        const int exponent = index / 2 + 1;   // division truncates toward zero
        return exponent < 0 ? 0.0 : double(1 << exponent);
    }
    if (index <= 6) return std::round(std::pow(2.0, 1.0 + index / 2.0) * 10.0) / 10.0;
    if (index <= 15) return double(1 << (index - 2));
    return double(index);
}

float sisaIndexToMeters(int index) {
    double m = -1.0;
    if (index >= 0 && index <= 49) m = index * 0.01;
    else if (index >= 50 && index <= 74) m = 0.5 + (index - 50) * 0.02;
    else if (index >= 75 && index <= 99) m = 1.0 + (index - 75) * 0.04;
    else if (index >= 100 && index <= 125) m = 2.0 + (index - 100) * 0.16;
    return float(m);
}

int referenceGpsWeek(const EpochDate& current) {
    const int64_t year = int64_t(current.year), month = int64_t(current.month), day = int64_t(current.day);
    if (year < 1980 || month < 1 || day < 1) return -1;   // no receiver date yet
    return int((daysFromCivil(year, month, day) - GPS_EPOCH_DAYS) / 7);
}

int unwrapWeek(int week, const EpochDate& current) {
    const int reference = referenceGpsWeek(current);
    if (reference < 0) return week >= 0 && week < GPS_WEEK_ROLLOVER ? week + GPS_WEEK_SHIFT : week;
    return int(nearestWeek(week, reference, GPS_WEEK_ROLLOVER));
}

int unwrapGalileoWeek(int week, const EpochDate& current) {
    const int64_t gpsNumbered = int64_t(week) + GPS_WEEK_ROLLOVER;   // GST week 0 is GPS week 1024
    const int reference = referenceGpsWeek(current);
    if (reference < 0) return int(gpsNumbered);
    return int(nearestWeek(gpsNumbered, reference, 4096));           // 12-bit GST week
}

int alignWeek(int week, double t, double tow) {
    const double d = t - tow;
    if (d > HALF_WEEK_SECONDS) return week - 1;
    if (d < -HALF_WEEK_SECONDS) return week + 1;
    return week;
}

EpochDate gpsTimeToCalendar(int week, int64_t secondsOfWeek, float timeScale) {
    const int64_t total = int64_t(week) * WEEK_SECONDS + secondsOfWeek;
    int64_t days = total / DAY_SECONDS;
    if (total % DAY_SECONDS < 0) --days;   // floor for times before the GPS epoch
    return calendarEpoch(daysFromCivil(1980, 1, 6) + days, total - days * DAY_SECONDS, timeScale);
}

EpochDate glonassTimeToCalendar(int N4, int NT, int32_t tb, const EpochDate& current) {
    const int64_t moscow = tb;
    if (N4 < 1 || NT < 1 || NT > 1461) {
        // No valid day number: the receiver's date with the time of day moved to UTC.
        int64_t t = moscow < GLONASS_UTC_OFFSET ? moscow + DAY_SECONDS - GLONASS_UTC_OFFSET
                                                : moscow - GLONASS_UTC_OFFSET;
        if (t >= DAY_SECONDS) t -= DAY_SECONDS;
        EpochDate e = calendarEpoch(0, t, current.timeScale);
        e.year = current.year;   // as the receiver has it, even before any date (zeros)
        e.month = current.month;
        e.day = current.day;
        return e;
    }
    int64_t days = daysFromCivil(1996 + 4 * (int64_t(N4) - 1), 1, 1) + NT - 1;
    int64_t t = moscow - GLONASS_UTC_OFFSET;
    if (moscow < GLONASS_UTC_OFFSET) {            // before 03:00 Moscow: the previous UTC day
        --days;
        t = moscow + DAY_SECONDS - GLONASS_UTC_OFFSET;
    } else if (moscow >= DAY_SECONDS + GLONASS_UTC_OFFSET) {
        ++days;
        t = moscow - DAY_SECONDS - GLONASS_UTC_OFFSET;
    }
    return calendarEpoch(days, t, current.timeScale);
}

SbasWeekTime sbasReferenceTime(const SbasEphemeris& record) {
    // t0 is a time of day: put it on the message's day, then on the nearer side of midnight.
    const double tow = record.tow;
    double t = double(record.tow / DAY_SECONDS) * DAY_SECONDS + record.t0;
    if (t - tow > DAY_SECONDS / 2) t -= DAY_SECONDS;
    else if (tow - t > DAY_SECONDS / 2) t += DAY_SECONDS;
    int week = record.week;
    if (t < 0) {
        t += WEEK_SECONDS;
        --week;
    } else if (t >= WEEK_SECONDS) {
        t -= WEEK_SECONDS;
        ++week;
    }
    return {week, t};
}

double sbasReferenceKey(const SbasEphemeris& record) {
    const SbasWeekTime w = sbasReferenceTime(record);
    return double(w.week) * WEEK_SECONDS + w.seconds;
}
