// Calendar and GPS time, station coordinates, signal tables and the random streams.
#include <algorithm>
#include <cmath>

#include "krfsim.h"

namespace krfsim {

// Converts between dates, GPS time, geodetic and Earth-fixed coordinates and look angles, models
// the atmospheric delays, and holds the signal tables and random generator. Dates pass through a
// day number counted from 1970-01-01, and simulation time is in seconds from the start of week0.
// Look angles come from stationFrame followed by lookAngles, which elevation and azimuth wrap.
// Geodetic conversions take and give degrees, while look angles and delay models use radians. A
// Random from streamFor is advanced by each draw of uniform or gaussian.
int64_t daysFromCivil(int year, int month, int day) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end.
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    // Gives 0 for 1 March and (153 + 2) / 5 = 31 for 1 April.
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, using the same March-based years and 400-year eras of 146097 days.
void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections remove leap days before dividing. On the last day of an era, 146096, they
    // give 145999 / 365 = 399 and not 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

Calendar gpsToCalendar(const SimClock& clock, double t) {
    // Rounding down keeps the time of day positive for negative t: -1 s becomes 23:59:59 of the
    // day before. No leap seconds are applied, so the result is GPS time, not UTC.
    const double whole = std::floor(t / SECONDS_PER_DAY);
    const int64_t days = GPS_EPOCH_DAYS + int64_t(clock.week0) * 7 + int64_t(whole);
    double sod = t - whole * SECONDS_PER_DAY;
    Calendar c{};
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = int(sod / 3600);
    sod -= c.hour * 3600.0;
    c.minute = int(sod / 60);
    c.second = sod - c.minute * 60.0;
    return c;
}

// The inverse of gpsToCalendar for the same clock; the fields are taken as GPS time and are not
// range-checked.
double calendarToGps(const SimClock& clock, int year, int month, int day, int hour, int minute, double second) {
    const int64_t days = daysFromCivil(year, month, day) - GPS_EPOCH_DAYS - int64_t(clock.week0) * 7;
    return double(days) * SECONDS_PER_DAY + hour * 3600.0 + minute * 60.0 + second;
}

Vec3 llhToEcef(double latDeg, double lonDeg, double height) {
    const double lat = latDeg * PI / 180, lon = lonDeg * PI / 180;
    const double e2 = WGS84_F * (2 - WGS84_F);
    // Radius of curvature in the east-west direction, which grows from the equator to the poles.
    const double n = WGS84_A / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    return {(n + height) * std::cos(lat) * std::cos(lon), (n + height) * std::cos(lat) * std::sin(lon),
            (n * (1 - e2) + height) * std::sin(lat)};
}

void ecefToLlh(const Vec3& r, double& latDeg, double& lonDeg, double& height) {
    const double e2 = WGS84_F * (2 - WGS84_F);
    const double p = std::hypot(r.x, r.y);
    // This first value is already exact for a point on the ellipsoid; the passes below correct it
    // for height.
    double lat = std::atan2(r.z, p * (1 - e2)), n = WGS84_A;
    for (int i = 0; i < 8; ++i) {
        n = WGS84_A / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        height = p / std::cos(lat) - n;
        lat = std::atan2(r.z, p * (1 - e2 * n / (n + height)));
    }
    latDeg = lat * 180 / PI;
    lonDeg = std::atan2(r.y, r.x) * 180 / PI;
}

// Unit vectors east, north and up in Earth-fixed axes. At latitude and longitude 0 they are (0, 1,
// 0), (0, 0, 1) and (1, 0, 0).
StationFrame stationFrame(const Vec3& station) {
    double lat, lon, h;
    ecefToLlh(station, lat, lon, h);
    const double sl = std::sin(lat * PI / 180), cl = std::cos(lat * PI / 180);
    const double so = std::sin(lon * PI / 180), co = std::cos(lon * PI / 180);
    return {{-so, co, 0}, {-sl * co, -sl * so, cl}, {cl * co, cl * so, sl}};
}

void lookAngles(const StationFrame& f, const Vec3& station, const Vec3& satellite, double& el, double& az) {
    const Vec3 d{satellite.x - station.x, satellite.y - station.y, satellite.z - station.z};
    const double e = d.x * f.east.x + d.y * f.east.y + d.z * f.east.z;
    const double n = d.x * f.north.x + d.y * f.north.y + d.z * f.north.z;
    const double u = d.x * f.up.x + d.y * f.up.y + d.z * f.up.z;
    el = std::atan2(u, std::sqrt(e * e + n * n));
    // East comes first, so the angle runs clockwise from north: a satellite due east gives 90
    // degrees. The next line moves it from -pi..pi to 0..2 pi.
    az = std::atan2(e, n);
    if (az < 0) az += 2 * PI;
}

// Rebuilds the station frame on each call; for many satellites from one station, call stationFrame
// once and use lookAngles.
double elevation(const Vec3& station, const Vec3& satellite) {
    double el, az;
    lookAngles(stationFrame(station), station, satellite, el, az);
    return el;
}

double azimuth(const Vec3& station, const Vec3& satellite) {
    double el, az;
    lookAngles(stationFrame(station), station, satellite, el, az);
    return az;
}

// Broadcast ionosphere model: tow in seconds and angles in radians, with the delay in metres.
// Inside, angles are in semicircles, as the coefficients expect.
double klobucharDelay(double tow, double lat, double lon, double el, double az) {
    const double e = el / PI;   // semicircles
    const double psi = 0.0137 / (e + 0.11) - 0.022;
    double phi = lat / PI + psi * std::cos(az);
    // Stops at about 75 degrees of latitude, which keeps the cosine in the next division well away
    // from zero.
    phi = std::clamp(phi, -0.416, 0.416);
    const double lam = lon / PI + psi * std::sin(az) / std::cos(phi * PI);
    const double phim = phi + 0.064 * std::cos((lam - 1.617) * PI);
    // Local time at the pierce point: one semicircle of longitude is 43200 s. The next line wraps
    // it into one day.
    double t = 43200.0 * lam + tow;
    t -= std::floor(t / 86400.0) * 86400.0;
    const double f = 1.0 + 16.0 * std::pow(0.53 - e, 3.0);
    double amp = 0, per = 0;
    // Horner's scheme, starting from the highest coefficient.
    for (int n = 3; n >= 0; --n) {
        amp = amp * phim + GPS_IONO_ALPHA[n];
        per = per * phim + GPS_IONO_BETA[n];
    }
    amp = std::max(amp, 0.0);
    per = std::max(per, 72000.0);
    const double x = 2.0 * PI * (t - 50400.0) / per;
    // The daytime bulge is a cosine series centred on 14:00 local time (50400 s). Beyond 1.57 rad
    // from it only the constant 5 ns remains, about 1.5 m before the slant factor f.
    return SPEED_OF_LIGHT * f * (std::fabs(x) < 1.57 ? 5e-9 + amp * (1.0 + x * x * (-0.5 + x * x / 24.0)) : 5e-9);
}

double saastamoinenDelay(double lat, double height, double el) {
    // No delay at or below the horizon, where 1 / cos(z) would blow up, or for heights outside
    // -100 m to 10 km.
    if (el <= 0 || height < -100 || height > 1e4) return 0;
    // Heights from -100 m to 0 count as sea level.
    const double h = std::max(height, 0.0);
    const double pressure = 1013.25 * std::pow(1.0 - 2.2557e-5 * h, 5.2568);
    const double temperature = 15.0 - 6.5e-3 * h + 273.16;
    const double vapour = 6.108 * 0.7 * std::exp((17.15 * temperature - 4684.0) / (temperature - 38.45));
    // Both parts grow as 1 / cos(z), so at 30 degrees of elevation the delay is twice that
    // overhead.
    const double z = PI / 2 - el;
    const double dry = 0.0022768 * pressure / (1.0 - 0.00266 * std::cos(2.0 * lat) - 0.00028 * h / 1e3) / std::cos(z);
    const double wet = 0.002277 * (1255.0 / temperature + 0.05) * vapour / std::cos(z);
    return dry + wet;
}

RangeEncoding rangeEncoding(System s) {
    switch (s) {
        case GPS: case GLONASS: case GLONASS_CDMA: return {PR_UNIT_FINE, 0.075};
        case SBAS: return {PR_UNIT_FINE, 0.125};
        case GALILEO: return {PR_UNIT_COARSE, 0.085};
        case QZSS: return {PR_UNIT_COARSE, 0.125};
        case BEIDOU: case NAVIC: return {PR_UNIT_COARSE, 0.105};
        default: return {PR_UNIT_FINE, 0.075};
    }
}

// g must be 0 to 5, as the tables are indexed unchecked. A 0 means the system has no carrier in
// that group, so test for it before dividing. k matters only for GLONASS.
double carrierFrequency(System s, int g, int k) {
    switch (s) {
        case GPS: { const double f[] = {FREQ_L1, FREQ_L1, FREQ_L2, FREQ_L2, FREQ_L5, FREQ_L1}; return f[g]; }
        case GLONASS: { const double f[] = {gloL1(k), gloL1(k), gloL2(k), gloL2(k), FREQ_G3, 0}; return f[g]; }
        case GALILEO: { const double f[] = {FREQ_L1, FREQ_E5, FREQ_E5B, FREQ_E6, FREQ_L5, 0}; return f[g]; }
        case QZSS: { const double f[] = {FREQ_L1, FREQ_L1, FREQ_E6, FREQ_L2, FREQ_L5, FREQ_L1}; return f[g]; }
        case BEIDOU: { const double f[] = {FREQ_B1I, FREQ_E5, FREQ_E5B, FREQ_B3I, FREQ_L5, FREQ_L1}; return f[g]; }
        case NAVIC: { const double f[] = {FREQ_S, 0, 0, 0, FREQ_L5, FREQ_L1}; return f[g]; }
        case SBAS: { const double f[] = {FREQ_L1, 0, 0, 0, FREQ_L5, 0}; return f[g]; }
        case GLONASS_CDMA: { const double f[] = {FREQ_G1A, 0, 0, FREQ_G2A, FREQ_G3, 0}; return f[g]; }
        default: return 0;
    }
}

// Matches the group 0 carrier of each system except NavIC, whose group 0 is in the S band while
// its reference here is L1.
double dopplerReference(System s, int k) {
    switch (s) {
        case GLONASS: return gloL1(k);
        case BEIDOU: return FREQ_B1I;
        case GLONASS_CDMA: return FREQ_G1A;
        default: return FREQ_L1;
    }
}

// The quarter-cycle alignment the converter applies to each carrier phase, with the BeiDou
// per-satellite extras; the raw phase in the log leaves it out.
double phaseAlignment(System s, int g, int prn) {
    switch (s) {
        case GPS: { const double v[] = {0, -0.25, 0, 0.25, 0.25, -0.25}; return v[g]; }
        case GLONASS: { const double v[] = {0, -0.25, 0.25, 0, 0.25, 0}; return v[g]; }
        case GALILEO: { const double v[] = {0.5, 0.25, 0.25, 0.5, 0.25, 0}; return v[g]; }
        case QZSS: { const double v[] = {0, 0, 0, 0.25, 0.25, -0.25}; return v[g]; }
        case BEIDOU: {
            // Excludes the geostationary numbers 1 to 5 and those from 59 up, whose B1I and B3I
            // phases need no half cycle.
            const bool inner = prn >= 6 && prn <= 58;
            switch (g) {
                case 0: return inner ? 0.5 : 0;
                case 1: return 0.25;
                case 2: return (prn == 9 || prn == 10) ? 0 : 0.25;
                case 3: return inner ? 0.5 : 0;
                // Satellites 6 to 18 get an extra half cycle here: 8 gives 0.75, while 30 gives
                // 0.25.
                case 4: return 0.25 + ((prn >= 6 && prn <= 18) ? 0.5 : 0);
                default: return 0;
            }
        }
        case SBAS: return g == 4 ? 0.25 : 0;
        default: return 0;   // NavIC, GLONASS CDMA
    }
}

// The SplitMix64 generator: the state moves by an odd constant, so it passes through all 2^64
// values before repeating.
uint64_t nextRandom(Random& r) {
    uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The top 53 bits fill a double exactly, giving values from 0 up to but never reaching 1.
double uniform(Random& r) { return double(nextRandom(r) >> 11) * 0x1.0p-53; }

double gaussian(Random& r) {
    // Turning [0, 1) into (0, 1] keeps the logarithm finite. Each call uses two draws.
    const double u1 = 1.0 - uniform(r), u2 = uniform(r);
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * PI * u2);
}

// The same seed and keys give the same stream wherever it is opened, so results do not depend on
// call order. The first output is dropped.
Random streamFor(uint64_t seed, uint64_t a, uint64_t b) {
    Random r{seed * 0x632BE59BD9B4E019ull + a * 0x9E3779B97F4A7C15ull + b * 0xD1B54A32D192ED03ull};
    nextRandom(r);
    return r;
}

}  // namespace krfsim
