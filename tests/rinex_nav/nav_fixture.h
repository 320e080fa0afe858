// A conversion state for navigation writer tests: fixed run date, 18 leap seconds.
#pragma once

#include <memory>

#include "app/app.h"

// Builds what the navigation writers take as input: navConversion makes a fresh state, tests fill
// its tables with ionoSet and utcSet records, and navInput bundles the result. The fixed run date
// keeps the program line identical on every run.
inline std::unique_ptr<Conversion> navConversion(double rinexVersion) {
    auto c = std::make_unique<Conversion>();
    c->settings.choice.format = rinexFormat(rinexVersionOf(rinexVersion));
    c->runDate = RunDate{2025, 1, 2, 3, 4, 5};
    c->nav.params.leapSeconds = 18;
    return c;
}

inline NavFileInput navInput(const Conversion& c) { return {c.nav, c.settings.choice, c.runDate}; }

inline IonoRecord ionoSet(float alpha0, float alpha1, float alpha2, float alpha3, float beta0, float beta1,
                          float beta2, float beta3, const EpochDate& received) {
    IonoRecord r;
    r.alpha[0] = alpha0; r.alpha[1] = alpha1; r.alpha[2] = alpha2; r.alpha[3] = alpha3;
    r.beta[0] = beta0; r.beta[1] = beta1; r.beta[2] = beta2; r.beta[3] = beta3;
    r.received = received;
    return r;
}

// Sets these four fields alone; tests add received or the a0g group where a line needs them.
inline UtcRecord utcSet(double a0, float a1, uint32_t tot, int16_t week) {
    UtcRecord r;
    r.a0 = a0;
    r.a1 = a1;
    r.tot = tot;
    r.week = week;
    return r;
}
