// Receiver time, date and state messages: epoch dating, the file's systems, GLONASS slot
// numbers, marker, receiver and antenna names, position and clock offset.
#include <cmath>
#include <cstring>
#include <string_view>

#include "log/log.h"

// Turns receiver messages into a running calendar clock and into site data, in two passes. Time
// messages carry just the time of day, so the clock counts midnights and adds them to the day
// number (days since 1970-01-01) of the latest accepted date message. Pass 1 follows time and date
// to settle the first and last epoch. startPass2Clock then rewinds the clock to the first date
// found, and pass 2 replays it while filling in names, systems, position and clock offset. Both
// dispatchers return false for a message they do not handle.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of daysFromCivil. Years are counted from March, which puts the leap day last, and
// 400-year eras of 146097 days keep the divisions exact. Day 0 gives era 4, year of era 369, day
// of year 306 and mp 10, hence 1 January 1970.
void civilFromDays(int64_t days, int& year, int& month, int& day) {
    const int64_t z = days + 719468;
    // Rounds the era down for negative z too, so doe stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = int(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = int(yoe + era * 400) + (month <= 2 ? 1 : 0);
}

int wholeField(float value) {
    // Converting NaN, infinity or a float beyond the int range is undefined behaviour, so those
    // give 0.
    if (!std::isfinite(value) || std::fabs(value) > 1e9f) return 0;
    return int(value);
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    constexpr int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// ---- Epoch dating ---------------------------------------------------------------------------------

void noteReceiverTime(ReceiverClock& clock, uint32_t timeOfDay) {
    // Needs times in order: any step backwards counts as a midnight, while a repeated time does
    // not. timeSeen keeps the first time from being compared with a leftover value.
    if (clock.timeSeen && timeOfDay < clock.previousTime) ++clock.dayWraps;   // crossed midnight
    clock.previousTime = timeOfDay;
    clock.epochTimeOfDay = timeOfDay;
    clock.timeSeen = true;
}

void noteReceiverDate(ReceiverClock& clock, const uint8_t* body) {
    const int year = readU16(body), month = body[2], day = body[3];
    // A receiver without a date fix sends year 0; such a date, or one outside the years a RINEX
    // time tag can carry (1980-2099), leaves the calendar as it was.
    if (year < 1980 || year > 2099 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return;
    clock.dated = true;
    clock.anchorDay = daysFromCivil(year, month, day);
    // Midnights counted before this date are already part of it. Remembering the count here lets
    // makeEpochDate add just the later ones: anchored at 2 wraps, an epoch at 3 wraps falls on
    // anchorDay + 1.
    clock.anchorWraps = clock.dayWraps;
    clock.timeScale = float(body[4]);
    // The first accepted date is kept apart, since later dates overwrite the anchor and pass 2 has
    // to start from the first.
    if (!clock.firstDated) {
        clock.firstDated = true;
        clock.firstAnchorDay = clock.anchorDay;
        clock.firstAnchorWraps = clock.anchorWraps;
        clock.firstTimeScale = clock.timeScale;
    }
}

// Lets pass 2 date epochs that came before the first date message. If that message arrived after
// one midnight, firstAnchorWraps is 1, and epochs before that midnight get 0 - 1, the day before
// the anchor. The first-date fields themselves are left untouched.
void startPass2Clock(ReceiverClock& clock) {
    clock.epochTimeOfDay = clock.previousTime = 0;
    clock.timeSeen = false;
    clock.dayWraps = 0;
    clock.dated = clock.firstDated;
    clock.anchorDay = clock.firstAnchorDay;
    clock.anchorWraps = clock.firstAnchorWraps;
    clock.timeScale = clock.firstTimeScale;
}

EpochDate makeEpochDate(const ReceiverClock& clock, uint32_t timeOfDay) {
    EpochDate d;
    // A time of a full day or more is split: the remainder gives the clock time and the whole days
    // go into the date below. For example, 45296789 ms becomes 12 h 34 min 56.789 s.
    const uint32_t t = timeOfDay % MS_PER_DAY;
    d.hour = float(t / 3600000);
    d.minute = float(t / 60000 % 60);
    d.second = float(t % 60000) / 1000.0f;
    if (!clock.dated) return d;   // no date known yet: year, month and day stay 0
    int year = 0, month = 0, day = 0;
    civilFromDays(clock.anchorDay + (clock.dayWraps - clock.anchorWraps) + timeOfDay / MS_PER_DAY, year, month, day);
    d.year = float(year);
    d.month = float(month);
    d.day = float(day);
    d.timeScale = clock.timeScale;
    return d;
}

void updateFirstAndLast(EpochTime& time, const ReceiverClock& clock) {
    if (!clock.timeSeen) return;   // a date before the first "~~" belongs to no epoch yet
    const EpochDate d = makeEpochDate(clock, clock.epochTimeOfDay);
    time.last = d;
    // While no date is known, first is overwritten by each newer epoch. The first one with a
    // nonzero year closes it.
    if (time.firstOpen) {
        time.first = d;
        if (d.year != 0) time.firstOpen = false;
    }
}

void updateCurrent(EpochTime& time, const ReceiverClock& clock) {
    time.current = makeEpochDate(clock, clock.epochTimeOfDay);
}

// ---- Systems and GLONASS slot numbers -----------------------------------------------------------------

void updateSystems(ReceiverState& state, const SatelliteListBuffer& sx, const RunChoice& choice) {
    // Presence order: GPS, GLONASS, SBAS, Galileo, QZSS, BeiDou, NavIC (receiver codes 1-7).
    constexpr char LETTER[PRESENCE_FLAGS] = {'G', 'R', 'S', 'E', 'J', 'C', 'I'};
    // Must stay in the order of LETTER and of the receiver codes, because all three are indexed
    // with code - 1.
    const bool enabled[PRESENCE_FLAGS] = {
        systemEnabledFor(choice, SYS_GPS),     systemEnabledFor(choice, SYS_GLONASS), systemEnabledFor(choice, SYS_SBAS),
        systemEnabledFor(choice, SYS_GALILEO), systemEnabledFor(choice, SYS_QZSS),    systemEnabledFor(choice, SYS_BEIDOU),
        systemEnabledFor(choice, SYS_NAVIC)};
    // Each list replaces the previous one; systems do not add up over time.
    for (bool& p : state.present) p = false;
    state.systemsPresent = 0;
    const int n = sx.count < 0 ? 0 : sx.count > MAX_CHANNELS ? MAX_CHANNELS : sx.count;
    char letter = 0;
    for (int i = 0; i < n; ++i) {
        const int code = sx.system[i];
        if (code < 1 || code > PRESENCE_FLAGS || !enabled[code - 1]) continue;
        state.present[code - 1] = true;
        letter = LETTER[code - 1];
    }
    for (bool p : state.present) state.systemsPresent += p ? 1 : 0;
    // With a single system, letter already holds its letter. Codes 1, 1, 3 with both systems
    // enabled give two systems and 'M'; codes 1, 1 give 'G'. If nothing matched, the earlier
    // systemLetter stays.
    if (state.systemsPresent >= 2) letter = 'M';
    if (letter != 0) state.site.systemLetter.assign(1, letter);
}


// ---- Site texts -------------------------------------------------------------------------------------

void updateMarkerName(SiteInfo& site, const LogRecord& jp) {
    const int end = jp.length - 1;   // the last body byte is the checksum
    // Guarantees at least one text byte after the five leading ones and keeps the view within the
    // record size.
    if (end <= 5 || end > MAX_RECORD_BYTES) return;
    const std::string_view text(reinterpret_cast<const char*>(jp.bytes) + 5, size_t(end - 5));
    size_t start = 0;
    // Takes the first word that is neither empty nor "KRF" and is followed by a blank: "KRF  ABCD
    // " gives "ABCD". A last word without a blank after it is not considered.
    for (size_t blank = text.find(' '); blank != std::string_view::npos; blank = text.find(' ', start)) {
        const std::string_view piece = text.substr(start, blank - start);
        start = blank + 1;
        if (piece.empty() || piece == "KRF") continue;
        site.markerName.assign(piece);
        return;
    }
}

// Splits the text at the quotes, so that key and value come as successive pieces: rcv/igs="ABC"
// yields rcv/igs= and then ABC. A key has to match its whole piece.
void updateReceiverIdentity(SiteInfo& site, const char* text, int length) {
    enum Key { NONE, ID, IGS, VERSION } key = NONE;
    const std::string_view all(text, size_t(length < 0 ? 0 : length));
    size_t start = 0;
    for (size_t quote = all.find('"'); quote != std::string_view::npos; quote = all.find('"', start)) {
        const std::string_view piece = all.substr(start, quote - start);
        start = quote + 1;
        if (key == ID) {
            // Identity values carry a six-character field at 20-25 that the header leaves out.
            std::string id(piece.substr(0, 20));
            // The size test is needed because substr throws when its start lies past the end. A
            // 30-character value keeps 20 + 4 characters; one of 21 to 26 keeps the first 20.
            if (piece.size() > 26) id.append(piece.substr(26));
            site.receiverId = id;
        } else if (key == IGS) {
            site.receiverType.assign(piece);
        } else if (key == VERSION) {
            site.receiverVersion.assign(piece);
        }
        // Set after the value was handled, so a key applies to the next piece only.
        key = piece == "rcv/id=" ? ID : piece == "rcv/igs=" ? IGS : piece == "rcv/ver/main=" ? VERSION : NONE;
    }
}

void updateAntennaType(SiteInfo& site, const char* data, int length) {
    if (length < 6 || data[4] != 0) return;   // kind byte 0: the antenna event
    std::string piece;
    bool valueNext = false;
    for (int i = 5; i < length; ++i) {
        const char c = data[i];
        // A piece ends at '=' or at the last character, since no '=' follows the final value.
        if (c != '=' && i != length - 1) {
            piece += c;
            continue;
        }
        if (valueNext) {
            // A value running to the end still lacks its last character: in "_ANT=ABC", piece
            // holds "AB" until C is added here.
            piece += c;
            site.antennaType = piece;
        }
        valueNext = piece == "_ANT";
        piece.clear();
    }
}

// ---- Dispatch ------------------------------------------------------------------------------------------

bool dispatchReceiverPass1(ReceiverState& state, EpochTime& time, const LogInput& input, const Message& m) {
    const LogRecords& r = input.records;
    switch (m.pass1) {
    case ON_RECEIVER_TIME: noteReceiverTime(state.clock, readU32(r.rec[REC_TIME].bytes)); break;
    case ON_RECEIVER_DATE: noteReceiverDate(state.clock, r.rec[REC_RD].bytes); break;
    default: return false;
    }
    // Runs after a date message as well, so the epoch already read is dated at once instead of
    // waiting for the next time message.
    updateFirstAndLast(time, state.clock);
    updateCurrent(time, state.clock);
    return true;
}

bool dispatchReceiverPass2(ReceiverState& state, EpochTime& time, const LogInput& input, const RunChoice& choice,
                           const Message& m) {
    const LogRecords& r = input.records;
    switch (m.pass2) {
    case ON_MARKER_NAME: updateMarkerName(state.site, r.rec[REC_JP]); break;
    case ON_RECEIVER_IDENTITY: updateReceiverIdentity(state.site, r.pmText, r.pmTextLength); break;
    case ON_ANTENNA_TYPE: updateAntennaType(state.site, r.eventText, r.eventLength); break;
    case ON_SYSTEMS: updateSystems(state, input.obs.buf_SX, choice); break;
    case ON_CLOCK_OFFSET: state.receiverClockOffset = readF8(r.rec[REC_TO].bytes); break;
    case ON_RECEIVER_DATE:
        noteReceiverDate(state.clock, r.rec[REC_RD].bytes);
        // Dates the current epoch anew from the moved anchor; first and last keep their pass 1
        // values.
        updateCurrent(time, state.clock);
        break;
    case ON_APPROX_POSITION:
        // Three consecutive 8-byte values, at offsets 0, 8 and 16.
        for (int a = 0; a < 3; ++a) state.site.approxPosition[a] = readF8(r.rec[REC_PV].bytes + 8 * a);
        break;
    // Only the clock advances here; unlike in pass 1, time.current is not refreshed by this case.
    case ON_RECEIVER_TIME: noteReceiverTime(state.clock, readU32(r.rec[REC_TIME].bytes)); break;
    default: return false;
    }
    return true;
}
