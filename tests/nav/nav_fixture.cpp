/*
 * Turns a log built in memory into a filled NavState and builds the message bodies that go into
 * such logs. The body builders write fields in wire order with writers of fixed width, so the
 * order and type of each call set the offsets that the decoders read. storeLog writes the log to a
 * scratch file, reads it back message by message, keeps the receiver epoch up to date and passes
 * each taken message on to the dispatch. The epoch starts unset, so a test has to add the date to
 * its log ahead of the messages that depend on it.
 */
#include "nav_fixture.h"

#include <cstring>

#include "log/log.h"

std::unique_ptr<NavState> storeLog(const LogBuilder& log, const std::string& testName) {
    const std::string path = writeFile(scratchDir(testName) + "/log.krf", log.bytes);
    auto nav = std::make_unique<NavState>();
    auto input = std::make_unique<LogInput>();
    LogReader reader;
    // A log that does not open gives an empty state, which tests notice through their record
    // counts.
    if (!openLog(reader, path.c_str())) return nav;
    EpochDate current;
    for (;;) {
        const Message m = readMessage(reader, *input);
        if (m.end) break;
        if (!m.taken) continue;
        // Only the date and time scale change here; the time of day stays as the last "~~" left
        // it.
        if (isMessage(m, "RD")) {
            const uint8_t* rd = input->records.rec[REC_RD].bytes;
            current.year = readU16(rd);
            current.month = rd[2];
            current.day = rd[3];
            current.timeScale = rd[4];
        }
        if (isMessage(m, "~~")) {
            // Milliseconds of the day, with the fraction of a second cut off: 45015000 gives 12,
            // then 750 % 60 = 30, then 45015 % 60 = 15, so 12:30:15.
            const uint32_t t = readU32(input->records.rec[REC_TIME].bytes);
            current.hour = float(t / 3600000);
            current.minute = float(t / 60000 % 60);
            current.second = float(t / 1000 % 60);
        }
        // The epoch is updated before this call, so "RD" and "~~" are themselves dispatched with
        // their new time.
        dispatchNavPass1(*nav, m, *input, current);
    }
    closeLog(reader);
    return nav;
}

Body utcBody(const UtcFields& f) {
    Body b;
    b.f8(f.a0).f4(f.a1).u32(f.tot).u16(f.wnt).u8(uint8_t(f.dtls)).u8(f.dn).u16(f.wnlsf).u8(uint8_t(f.dtlsf));
    return b;
}

Body ionoBody(const IonoFields& f) {
    Body b;
    b.u32(f.tot).u16(0);
    for (float a : f.alpha) b.f4(a);
    for (float v : f.beta) b.f4(v);
    return b;
}

Body keplerBody(const KeplerFields& f) {
    Body b;
    b.u8(f.sat).u32(f.tow).u8(f.flags).i16(f.iodc).i32(f.toc).u8(uint8_t(f.accuracyIndex)).u8(f.health);
    b.i16(f.week).f4(f.tgd).f4(f.af2).f4(f.af1).f4(f.af0).i32(f.toe).u16(f.iode);
    b.f8(f.sqrtA).f8(f.e).f8(f.m0).f8(f.omega0).f8(f.i0).f8(f.omega);
    b.f4(f.deltaN).f4(f.omegaDot).f4(f.idot).f4(f.crc).f4(f.crs).f4(f.cuc).f4(f.cus).f4(f.cic).f4(f.cis);
    return b;
}

Body gpsLnavBody(const KeplerFields& f) { return keplerBody(f); }

Body gpsExtendedBody(const KeplerFields& f, uint8_t typeFlags, int length) {
    Body b = keplerBody(f);
    b.u8(typeFlags).i32(5400).i32(77).f8(1.25e-3).f4(2e-13f).u8(1).u8(2).u8(3).u8(4);
    // 122 shared bytes, 25 common ones and a tail of 20 or 12 make 167 or 159. Any length other
    // than 168 gets the short tail.
    if (length == 168) b.f4(1e-9f).f4(2e-9f).f4(3e-9f).f4(4e-9f).f4(5e-10f);
    else b.f4(6e-9f).f4(7e-9f).f4(8e-10f);
    return b;
}

Body galileoBody(const KeplerFields& f, uint8_t sourceFlags) {
    Body b = keplerBody(f);
    b.f4(1.5e-9f).f4(2.5e-9f).f4(60.5f).f4(0.25f).f4(0.0125f).u8(3).u8(sourceFlags).i32(99);
    return b;
}

Body beidouBody(const KeplerFields& f, uint8_t typeFlags, int length) {
    Body b = keplerBody(f);
    b.f4(-2.0e-9f).u8(typeFlags).i32(11);
    // The part before this is 131 bytes long. Length 134 adds two bytes; the longer forms share 20
    // bytes, and 160 adds eight more.
    if (length == 134) b.u8(21).u8(22);
    else {
        b.f8(3.5e-3).f4(4e-13f).f4(1.5e-9f).u32(0xA1);
        if (length == 160) b.u32(0xB2).u32(0xC3);
    }
    return b;
}

Body glonassBody(const GlonassFields& f, int length) {
    Body b;
    b.u8(f.sat).u8(uint8_t(f.freqNum)).u16(f.NT).i32(f.tk).i32(f.tb).u8(0).u8(1).u8(5);
    b.f8(1.2e4).f8(-1.5e4).f8(1.8e4).f4(1.5f).f4(-2.5f).f4(0.5f).f4(1e-9f).f4(-2e-9f).f4(3e-9f);
    b.f8(0).f4(-1.2e-5f).f4(9.1e-13f).f4(-2.8e-9f).u8(4).u8(f.N4).u16(0x21);
    if (length == 103) b.u8(1).u32(2).u32(3).u8(4).u8(5).u8(6).u8(7).u16(8);
    return b;
}

Body sbasBody(const SbasFields& f) {
    Body b;
    b.u8(f.sat).u8(0).u8(f.iodn).u8(4).u32(f.t0);
    b.f8(4.1e7).f8(-1.1e7).f8(2.0e4).f4(1.5f).f4(2.5f).f4(-0.5f).f4(1e-6f).f4(2e-6f).f4(-3e-6f);
    b.f4(1.5e-8f).f4(2e-12f).u32(f.tow).u16(f.week).u16(9);
    return b;
}
