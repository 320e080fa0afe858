// Writing navigation records: the 19-column number field alone, and a RINEX 4 mixed file
// holding full ephemeris tables of every system (70 000 records, about 39 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app.h"
#include "rinex_nav/rinex_nav.h"

namespace {

// Each iteration writes four fields and reports four items, so the rate is in fields per second,
// not lines.
void BM_NavNumberField(benchmark::State& state) {
    double value = -1.234567890123e-4;
    for (auto _ : state) {
        NavLine line;
        for (int i = 0; i < 4; ++i) writeNavNumber(line, value * (i + 1));
        benchmark::DoNotOptimize(line.text);
        // The small step gives each iteration new digits to format: after the first,
        // -1.234567890123e-4 has become -1.234567889123e-4.
        value += 1e-13;
    }
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_NavNumberField);

std::unique_ptr<Conversion> fullTables() {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.format = rinexFormat(RINEX_401);
    EphemerisStore& s = c->nav.store;
    for (int i = 0; i < MAX_EPHEMERIDES; ++i) {
        GpsEphemeris& g = s.gps.records[i];
        g.sat = 1 + i % 32;
        std::strcpy(g.navType, "LNAV");
        g.sqrtA = 5153.6 + i;
        g.e = 0.01;
        g.i0 = 0.98;
        g.af0 = 1e-4f * float(i);
        // The GPS record is copied whole and only then renumbered, to 193 up to 201, so the copy
        // has to come before the satellite number is set.
        s.qzss.records[i] = g;
        s.qzss.records[i].sat = 193 + i % 9;
        s.glonass.records[i].sat = 1 + i % 24;
        s.glonass.records[i].x = 19100.1 + i;
        s.galileo.records[i].sat = 1 + i % 36;
        std::strcpy(s.galileo.records[i].navType, "INAV");
        s.beidou.records[i].sat = 1 + i % 60;
        std::strcpy(s.beidou.records[i].navType, "D1");
        s.navic.records[i].sat = 1 + i % 14;
        s.sbas.records[i].sat = uint8_t(120 + i % 30);
        s.sbas.records[i].week = 2300;
    }
    // The records went straight into the arrays, so the counts are set by hand; seven full tables
    // match the 7 * MAX_EPHEMERIDES items the benchmark reports.
    s.gps.count = s.qzss.count = s.glonass.count = s.galileo.count = MAX_EPHEMERIDES;
    s.beidou.count = s.navic.count = s.sbas.count = MAX_EPHEMERIDES;
    return c;
}

void BM_MixedFileOfFullTables(benchmark::State& state) {
    const std::unique_ptr<Conversion> c = fullTables();
    for (auto _ : state) {
        std::FILE* out = std::fopen("/dev/null", "wb");
        writeNavFile(out, SYS_MIXED, {c->nav, c->settings.choice, c->runDate});
        // Closing flushes what is still buffered, so it belongs inside the timed loop with the
        // writing.
        std::fclose(out);
    }
    state.SetItemsProcessed(state.iterations() * 7 * MAX_EPHEMERIDES);
}
BENCHMARK(BM_MixedFileOfFullTables)->Unit(benchmark::kMillisecond);

}  // namespace
