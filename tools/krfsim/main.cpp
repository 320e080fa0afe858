// krfsim command line: station, time span, systems, receiver clock, seed and output file.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "krfsim.h"

namespace {

using namespace krfsim;

// Turns the command line into the settings of one Simulation and runs it. The option loop in main
// writes straight into those settings and stops at the first bad value; the limit that combines
// several options is checked after the loop, so the duration may come before or after the clock
// options. The station, the first GPS week and the start time are fixed next, then the
// constellation is built and runSimulation writes the log. The exit status is 0 for success or
// help, 1 for a failed run and 2 for a rejected command line.
constexpr const char* HELP =
    "krfsim - writes a simulated KRF receiver log of a static station\n"
    "\n"
    "Usage: krfsim -o FILE [options]\n"
    "\n"
    "  -o, --output FILE        log file to write (required)\n"
    "  --ecef X Y Z             station position, ECEF metres\n"
    "  --llh LAT LON HEIGHT     station position, degrees and metres above the WGS 84 ellipsoid\n"
    "                           (default 22.3027 114.1772 60, a station that sees every system)\n"
    "  --start YYYY-MM-DDTHH:MM:SS\n"
    "                           GPS time of the first epoch (default 2025-06-01T00:00:00)\n"
    "  --duration SECONDS       length of the log (default 3600, at most 7 days)\n"
    "  --interval SECONDS       epoch interval, 0.1 to 60, whole milliseconds (default 1)\n"
    "  --systems LIST           comma-separated: gps, glonass, glocdma (the CDMA signals of the\n"
    "                           GLONASS-K satellites, as channels of their own; needs glonass),\n"
    "                           galileo, qzss, beidou (GEO, IGSO and MEO), navic, sbas, or all\n"
    "                           (default all)\n"
    "  --mask DEGREES           elevation mask of the receiver (default 5)\n"
    "  --clock-bias SECONDS     receiver clock offset at the first epoch (default 2.5e-4)\n"
    "  --clock-drift S/S        receiver clock drift (default 5e-9); the offset must stay\n"
    "                           within 1 ms over the log\n"
    "  --code-noise METRES      one-sigma pseudorange noise (default 0; carrier phase gets 1 %)\n"
    "  --atmosphere             delay the signals by the ionosphere (the GPS broadcast Klobuchar\n"
    "                           model of the log, scaled by frequency: code delayed, phase\n"
    "                           advanced) and the troposphere (Saastamoinen, standard atmosphere)\n"
    "  --outage START LENGTH    no epochs from START to START + LENGTH seconds after the first\n"
    "                           epoch (a receiver outage; satellites are acquired anew after it)\n"
    "  --ura-cycle              each satellite broadcasts the accuracy (URA) index (PRN + 5 x s)\n"
    "                           modulo 16, s = 0 GPS, 3 QZSS, 4 BeiDou, 5 NavIC, 6 SBAS, so that\n"
    "                           indices 0 to 15 all occur (default: index 1 for GPS, QZSS and\n"
    "                           NavIC, 2 for BeiDou and SBAS)\n"
    "  --seed N                 random seed: the same seed gives the same log (default 1)\n"
    "  -h, --help               this text\n"
    "\n"
    "The log holds every message a KRF receiver writes for its epochs: receiver time and date,\n"
    "the tracked-satellite list, pseudoranges, carrier phases, Dopplers, signal strengths and\n"
    "tracking flags of every signal, position and clock offset, broadcast ephemerides of every\n"
    "system as each new set starts, time-system and ionospheric parameters, and messages a\n"
    "converter skips. Without --atmosphere no ionosphere or troposphere is simulated; multipath\n"
    "never is.\n";

// Accepts text only if strtod consumes it whole: "2.5" passes, "2.5s" stops at the s and fails.
// errno is cleared first because strtod sets it on overflow but does not reset it, so an earlier
// error would reject a good number. Infinity and NaN parse but are refused by isfinite. out is
// overwritten even on failure, so callers must not use it then.
bool number(const char* text, double& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && errno == 0 && std::isfinite(out);
}

// The entries are cleared first, so the list replaces the defaults instead of adding to them. For
// "gps,galileo" the first comma is at 3, so the second name starts at 4, and the missing comma
// after it ends the loop. One unknown name rejects the list and leaves systems partly filled.
bool parseSystems(const char* text, bool systems[SYSTEM_COUNT]) {
    for (int s = 0; s < SYSTEM_COUNT; ++s) systems[s] = false;
    std::string list(text);
    size_t begin = 0;
    while (begin <= list.size()) {
        const size_t comma = list.find(',', begin);
        const std::string name = list.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        bool known = false;
        for (int s = 0; s < SYSTEM_COUNT; ++s)
            if (name == SYSTEM_NAME[s] || name == "all") systems[s] = known = true;
        if (!known) return false;
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return true;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "krfsim: %s\nkrfsim -h for help\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    auto sim = std::make_unique<Simulation>();
    SimSettings& s = sim->settings;
    // Kept apart from the settings until the loop ends: they are converted only if --ecef did not
    // set the station, so --ecef wins over --llh in either order.
    double lat = 22.3027, lon = 114.1772, height = 60;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // Tells whether n more arguments follow. If not, the option's branch is passed over and
        // the final else reports it. A leading dash is not checked, so negative values such as
        // --clock-bias -1e-4 work.
        auto value = [&](int n) { return i + n < argc; };
        double v[3];
        if (opt == "-h" || opt == "--help") {
            std::fputs(HELP, stdout);
            return 0;
        } else if ((opt == "-o" || opt == "--output") && value(1)) {
            s.output = argv[++i];
        } else if (opt == "--ecef" && value(3)) {
            if (!number(argv[i + 1], v[0]) || !number(argv[i + 2], v[1]) || !number(argv[i + 3], v[2]))
                return fail("--ecef needs three numbers");
            s.station = {v[0], v[1], v[2]};
            s.stationSet = true;
            i += 3;
        } else if (opt == "--llh" && value(3)) {
            if (!number(argv[i + 1], lat) || !number(argv[i + 2], lon) || !number(argv[i + 3], height) ||
                std::fabs(lat) > 90)
                return fail("--llh needs latitude, longitude and height");
            i += 3;
        } else if (opt == "--start" && value(1)) {
            int y, mo, d, h, mi;
            double sec;
            // All six fields must convert. %d reads decimal, so 08 and 09 are fine, and the
            // seconds may have a fraction. GPS time has no leap seconds, so a second of 60 is
            // refused.
            if (std::sscanf(argv[++i], "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6 || y < 2017 ||
                y > 2099 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec < 0 || sec >= 60)
                return fail("--start needs YYYY-MM-DDTHH:MM:SS (2017 to 2099)");
            s.startYear = y, s.startMonth = mo, s.startDay = d, s.startHour = h, s.startMinute = mi, s.startSecond = sec;
        } else if (opt == "--duration" && value(1)) {
            if (!number(argv[++i], s.duration) || s.duration <= 0 || s.duration > 7 * SECONDS_PER_DAY)
                return fail("--duration must be above 0 and at most 604800 s");
        } else if (opt == "--interval" && value(1)) {
            // Epoch tags are whole milliseconds in runSimulation, so the interval must be too:
            // 0.25 gives 250, while 0.1005 gives 100.5 and is refused. The small tolerances absorb
            // the binary rounding of decimal input.
            if (!number(argv[++i], s.interval) || s.interval < 0.1 - 1e-9 || s.interval > 60 ||
                std::fabs(s.interval * 1000 - std::round(s.interval * 1000)) > 1e-6)
                return fail("--interval must be 0.1 to 60 s in whole milliseconds");
        } else if (opt == "--systems" && value(1)) {
            if (!parseSystems(argv[++i], s.systems)) return fail("unknown system in --systems");
        } else if (opt == "--mask" && value(1)) {
            if (!number(argv[++i], s.maskDeg) || s.maskDeg < 0 || s.maskDeg > 60)
                return fail("--mask must be 0 to 60 degrees");
        } else if (opt == "--clock-bias" && value(1)) {
            if (!number(argv[++i], s.clockBias)) return fail("--clock-bias needs a number");
        } else if (opt == "--clock-drift" && value(1)) {
            if (!number(argv[++i], s.clockDrift)) return fail("--clock-drift needs a number");
        } else if (opt == "--code-noise" && value(1)) {
            // The same value sets the carrier-phase noise, which encodeChannel takes as a
            // hundredth: 1 m here gives 1 cm there.
            if (!number(argv[++i], s.codeNoise) || s.codeNoise < 0 || s.codeNoise > 10)
                return fail("--code-noise must be 0 to 10 m");
        } else if (opt == "--atmosphere") {
            s.atmosphere = true;
        } else if (opt == "--ura-cycle") {
            s.uraCycle = true;
        } else if (opt == "--outage" && value(2)) {
            // A length of 0 is accepted and means no outage, as runSimulation tests for a length
            // above 0.
            if (!number(argv[i + 1], s.outageStart) || !number(argv[i + 2], s.outageLength) || s.outageStart < 0 ||
                s.outageLength < 0)
                return fail("--outage needs a start and a length in seconds");
            i += 2;
        } else if (opt == "--seed" && value(1)) {
            char* end = nullptr;
            s.seed = std::strtoull(argv[++i], &end, 10);
            if (!end || *end) return fail("--seed needs a whole number");
        } else {
            return fail("unknown option or missing value: " + opt);
        }
    }
    if (s.output.empty()) return fail("no output file (-o FILE)");
    // The sum of magnitudes bounds the offset at every epoch whatever the signs. The defaults give
    // 2.5e-4 + 5e-9 x 3600 = 2.68e-4 s; over 7 days the same drift alone adds 3.024e-3 s and the
    // run is refused.
    if (std::fabs(s.clockBias) + std::fabs(s.clockDrift) * s.duration > 1e-3)
        return fail("the receiver clock offset must stay within 1 ms over the log");
    if (!s.stationSet) s.station = llhToEcef(lat, lon, height);
    // The week is a whole-number division of the days since the GPS epoch: 2025-06-01 is day
    // 16583, exactly week 2369. week0 must be set before calendarToGps, which is handed the clock
    // holding it.
    const int64_t days = daysFromCivil(s.startYear, s.startMonth, s.startDay) - GPS_EPOCH_DAYS;
    sim->clock.week0 = int(days / 7);
    sim->start = calendarToGps(sim->clock, s.startYear, s.startMonth, s.startDay, s.startHour, s.startMinute,
                               s.startSecond);
    // Comes after the lines above because it is handed the final settings, station included, and
    // the start time.
    buildConstellation(sim->constellation, s, sim->start);
    return runSimulation(*sim) ? 0 : 1;
}
