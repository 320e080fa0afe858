// KRF framing and the layouts of the ephemeris and parameter messages.
#include <cmath>
#include <cstring>

#include "krfsim.h"

namespace krfsim {

// Builds KRF messages in memory and writes them to disk through one large buffer. The layout
// functions append little-endian fields to a local Body in wire order, then writeMessage or
// writeParameterText hands it to frame, which copies header, body and trailer into the KrfWriter.
// openKrf must succeed before any write, and closeKrf must follow the last one because up to a
// megabyte may still be in memory. Write errors surface late: they set a flag that stays set until
// closeKrf returns it. A Body that is full silently drops further bytes, so its size never passes
// MAX_MESSAGE_BODY.
void putU8(Body& b, unsigned v) {
    if (b.size < MAX_MESSAGE_BODY) b.bytes[b.size++] = uint8_t(v);
}
void putU16(Body& b, unsigned v) { putU8(b, v & 0xFF); putU8(b, (v >> 8) & 0xFF); }
void putU32(Body& b, uint32_t v) { putU16(b, v & 0xFFFF); putU16(b, v >> 16); }
void putI32(Body& b, int32_t v) { putU32(b, uint32_t(v)); }
// Narrows to float before taking the bits, so precision beyond about seven digits is lost here.
// Example: 1.0 has the bits 0x3F800000 and goes out as 00 00 80 3F.
void putF4(Body& b, double v) {
    const float f = static_cast<float>(v);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putU32(b, u);
}
void putF8(Body& b, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    putU32(b, uint32_t(u));
    // The high word follows the low one, which keeps the whole eight bytes little-endian.
    putU32(b, uint32_t(u >> 32));
}
void putText(Body& b, const char* text) {
    while (*text) putU8(b, uint8_t(*text++));
}
void putZeros(Body& b, int n) {
    for (int i = 0; i < n; ++i) putU8(b, 0);
}

bool openKrf(KrfWriter& w, const char* path) {
    // Binary mode keeps the C library from translating the "\n" bytes that occur in bodies and
    // separators. An existing file is truncated.
    w.file = std::fopen(path, "wb");
    if (!w.file) return false;
    w.buffer = new uint8_t[WRITE_BUFFER_BYTES];
    w.used = 0;
    w.written = 0;
    w.failed = false;
    return true;
}

// Empties the buffer even after a short write, so put always has room again; written therefore
// counts bytes handed over, not bytes confirmed.
static void flush(KrfWriter& w) {
    if (w.used && std::fwrite(w.buffer, 1, w.used, w.file) != w.used) w.failed = true;
    w.written += w.used;
    w.used = 0;
}

// The order matters: buffered bytes go out first, ferror needs the stream still open, and fclose
// can itself fail when the C library writes its last data. A writer that is not open, or is
// already closed, gives false.
bool closeKrf(KrfWriter& w) {
    if (!w.file) return false;
    flush(w);
    if (std::ferror(w.file)) w.failed = true;
    if (std::fclose(w.file) != 0) w.failed = true;
    w.file = nullptr;
    delete[] w.buffer;
    w.buffer = nullptr;
    return !w.failed;
}

static bool twoSeparators(const char* id) {
    for (const char* two : {"JP", "MF", "PM", "TD", ">>"})
        if (id[0] == two[0] && id[1] == two[1]) return true;
    return false;
}

static void put(KrfWriter& w, const uint8_t* data, size_t n) {
    // Flushing first leaves the full buffer free, so the copy fits as long as n is at most
    // WRITE_BUFFER_BYTES. The pieces passed here are bounded by the 4000 bytes of a Body.
    if (w.used + n > WRITE_BUFFER_BYTES) flush(w);
    std::memcpy(w.buffer + w.used, data, n);
    w.used += n;
}

// Checksum: each byte of identifier, length field and body XORed into a register rotated
// left by two bits before each byte.
static uint8_t checksum(const uint8_t* head, int headSize, const uint8_t* body, int size) {
    unsigned cs = 0;
    for (int i = 0; i < headSize + size; ++i) {
        const uint8_t byte = i < headSize ? head[i] : body[i - headSize];
        // Rotation within eight bits: the top two bits re-enter at the bottom. Example: 0xC1
        // becomes 0x04 | 0x03 = 0x07.
        cs = ((cs << 2) | (cs >> 6)) & 0xFF;
        cs ^= byte;
    }
    return uint8_t(cs);
}

// lengthField is separate from size because the two differ by message: a checksum adds one, and
// "PM" follows its own count. Three hexadecimal digits hold up to 4095, enough for a full body
// plus checksum (4001). Example: a 122-byte body with checksum has length 123 and the header
// digits "07B".
static void frame(KrfWriter& w, const char* id, int lengthField, const uint8_t* body, int size, bool withChecksum,
                  bool withSeparator = true) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const uint8_t head[5] = {uint8_t(id[0]), uint8_t(id[1]), uint8_t(HEX[(lengthField >> 8) & 15]),
                             uint8_t(HEX[(lengthField >> 4) & 15]), uint8_t(HEX[lengthField & 15])};
    put(w, head, 5);
    put(w, body, size_t(size));
    if (withChecksum) {
        const uint8_t cs = checksum(head, 5, body, size);
        put(w, &cs, 1);
    }
    static const uint8_t CRLF[2] = {'\r', '\n'};
    if (!withSeparator) return;
    if (twoSeparators(id)) put(w, CRLF, 2);
    else put(w, CRLF + 1, 1);
}

void writeMessage(KrfWriter& w, const char* id, const Body& body) {
    frame(w, id, body.size + 1, body.bytes, body.size, true);
}

void writeParameterText(KrfWriter& w, const char* text) {
    Body b;
    putText(b, text);
    // Taken before the closing values are added. For a 10-character text the length field is 14:
    // the text and the first two values. The last value is left out of the count, though the body
    // holds 16 bytes.
    const int textSize = b.size;
    putU16(b, 1);   // three 16-bit values close the message in place of checksum and separators
    putU16(b, 0);
    // Low byte first, this gives 0D 0A, the same "\r\n" that frame would add, so frame is told to
    // add no separator.
    putU16(b, 0x0A0D);
    frame(w, "PM", textSize + 4, b.bytes, b.size, false, false);
}

// ---- Ephemerides -----------------------------------------------------------------------------

// The 122 bytes shared by every Keplerian ephemeris message.
static void putKeplerCommon(Body& b, int prn, const KeplerEphemeris& e, uint32_t tow, int flags, int accuracyIndex,
                            int weekSent) {
    // Readers find fields by position, so the order and width of these calls are the format; a
    // change here shifts the tail of the GPS-type, Galileo and BeiDou messages alike.
    putU8(b, unsigned(prn));
    putU32(b, tow);
    putU8(b, unsigned(flags));
    putU16(b, unsigned(e.iodc));
    putI32(b, int32_t(e.toc));
    putU8(b, unsigned(accuracyIndex));
    putU8(b, 0);   // healthy
    putU16(b, unsigned(weekSent));
    putF4(b, 0.0);   // group delay
    putF4(b, e.af2);
    putF4(b, e.af1);
    putF4(b, e.af0);
    putI32(b, int32_t(e.toe));
    putU16(b, unsigned(e.iode));
    putF8(b, e.sqrtA);
    putF8(b, e.e);
    // The angles and their rates come from the semicircle fields; the radian members of the same
    // structure would be too large by a factor of pi.
    putF8(b, e.m0Sc);
    putF8(b, e.omega0Sc);
    putF8(b, e.i0Sc);
    putF8(b, e.omegaSc);
    putF4(b, static_cast<double>(e.deltaNSc));
    putF4(b, static_cast<double>(e.omegaDotSc));
    putF4(b, static_cast<double>(e.idotSc));
    putF4(b, e.crc);
    putF4(b, e.crs);
    putF4(b, e.cuc);
    putF4(b, e.cus);
    putF4(b, e.cic);
    putF4(b, e.cis);
}

// "GE" / "QE": 123 LNAV; 168 CNAV (with the four L1/L2/L5 inter-signal corrections); 160 CNAV-2.
void writeGpsTypeEphemeris(KrfWriter& w, const char* id, const Satellite& s, const KeplerEphemeris& e, int length,
                           uint32_t tow, int weekSent) {
    Body b;
    putKeplerCommon(b, s.prn, e, tow, 0x04, s.uraIndex, weekSent);
    // length selects the layout but is not itself written; the frame's length comes from the bytes
    // added. The tail is 25 fixed bytes plus 20 or 12 zeros, so 122 + 45 + 1 checksum = 168 and
    // 122 + 37 + 1 = 160.
    if (length != 123) {
        putU8(b, length == 168 ? 0x02 : 0x08);
        putI32(b, int32_t(e.toe));   // time of prediction
        putI32(b, 0);
        putF8(b, 0.0);               // rate of semi-major axis
        putF4(b, 0.0);               // rate of mean motion difference
        putU8(b, 1);
        putU8(b, 1);
        putU8(b, 2);
        putU8(b, 3);
        putZeros(b, length == 168 ? 20 : 12);   // inter-signal corrections and clock addend: 0
    }
    writeMessage(w, id, b);
}

// "EN": I/NAV (sources E1-B and E5b-I) or F/NAV (E5a-I), with the NeQuick coefficients.
void writeGalileoEphemeris(KrfWriter& w, const Satellite& s, const KeplerEphemeris& e, int sourceFlags, uint32_t tow,
                           int weekSent) {
    Body b;
    // The accuracy index is a fixed 107 here, so the satellite's uraIndex does not affect this
    // message.
    putKeplerCommon(b, s.prn, e, tow, 0, 107, weekSent);
    putF4(b, 0.0);
    putF4(b, 0.0);
    putF4(b, 62.25);
    putF4(b, 0.2265625);
    putF4(b, 0.0059814453125);
    putU8(b, 0);
    putU8(b, unsigned(sourceFlags));
    putI32(b, 0);
    writeMessage(w, "EN", b);
}

// "CN": 134 D1/D2 with AODC and AODE; 152 and 160 the civil B-CNAV messages.
void writeBeidouEphemeris(KrfWriter& w, const Satellite& s, const KeplerEphemeris& e, int length, int typeFlags,
                          uint32_t tow, int weekSent) {
    Body b;
    putKeplerCommon(b, s.prn, e, tow, 0, s.uraIndex, weekSent);
    putF4(b, 0.0);   // TGD2
    putU8(b, unsigned(typeFlags));
    putI32(b, 0);
    if (length == 134) {
        // Reduced to the range 0 to 31, while the common block carries the full values. Example:
        // an iodc of 37 is sent as 5 here.
        putU8(b, unsigned(e.iodc % 32));
        putU8(b, unsigned(e.iode % 32));
    } else {
        putF8(b, 0.0);
        putF4(b, 0.0);
        putF4(b, 0.0);
        // The padding brings the total, checksum included, to the requested length: 122 + 9 + 16 +
        // 12 + 1 = 160, or 152 with 4 zeros.
        putZeros(b, length == 160 ? 12 : 4);
    }
    writeMessage(w, "CN", b);
}

// "NE": 88 bytes, or 103 with the extension block of the modernised satellites.
void writeGlonassEphemeris(KrfWriter& w, const GlonassEphemeris& e, int length, int frameTime) {
    Body b;
    putU8(b, unsigned(e.slot));
    // A negative frequency channel is sent as a two's complement byte: -7 becomes 0xF9.
    putU8(b, unsigned(uint8_t(int8_t(e.k))));
    putU16(b, unsigned(e.NT));
    putI32(b, frameTime);
    putI32(b, e.tbSeconds);
    putU8(b, 0);     // healthy
    putU8(b, 1);     // age of the operational information, days
    putU8(b, 0x01);
    for (int a = 0; a < 3; ++a) putF8(b, e.pos[a]);
    for (int a = 0; a < 3; ++a) putF4(b, e.vel[a]);
    for (int a = 0; a < 3; ++a) putF4(b, e.acc[a]);
    putF8(b, 0.0);
    putF4(b, e.tauN);
    putF4(b, e.gammaN);
    putF4(b, 0.0);   // L1/L2 group delay difference
    putU8(b, 2);     // accuracy index FT
    putU8(b, unsigned(e.N4));
    putU16(b, 0);
    // The base layout is 87 bytes plus checksum, so 15 zeros turn 88 into 103.
    if (length == 103) putZeros(b, 15);
    writeMessage(w, "NE", b);
}

// "WE": SBAS state vector at t0 (seconds of the GPS day).
void writeSbasEphemeris(KrfWriter& w, const Satellite& s, const SbasEphemeris& e, uint32_t tow, int gpsWeek) {
    Body b;
    putU8(b, unsigned(s.prn));
    putU8(b, 0);
    putU8(b, unsigned(e.iodn));
    putU8(b, unsigned(s.uraIndex));
    // floor, unlike truncation, keeps the remainder non-negative for a t0 before the start of the
    // run's first week. Examples: 90000 s gives day 1 and 3600 s; -100 s gives day -1 and 86300 s.
    const double day = std::floor(e.t0Abs / SECONDS_PER_DAY);
    putU32(b, uint32_t(e.t0Abs - day * SECONDS_PER_DAY));
    for (int a = 0; a < 3; ++a) putF8(b, e.pos[a]);
    for (int a = 0; a < 3; ++a) putF4(b, e.vel[a]);
    for (int a = 0; a < 3; ++a) putF4(b, e.acc[a]);
    putF4(b, e.agf0);
    putF4(b, e.agf1);
    putU32(b, tow);
    // The week is counted from GPS week 2048, so week 2369 is sent as 321.
    putU16(b, unsigned(gpsWeek - 2048) & 0xFFFF);
    putU16(b, 0);
    writeMessage(w, "WE", b);
}

// ---- Parameters -----------------------------------------------------------------------------

static void putUtc(Body& b, const UtcParameters& p) {
    putF8(b, p.a0);
    putF4(b, p.a1);
    putU32(b, p.tot);
    putU16(b, unsigned(p.wnt) & 0xFFFF);
    // Leap second counts are signed, so they pass through int8_t and must lie within -128 to 127.
    putU8(b, unsigned(uint8_t(int8_t(p.dtls))));
    putU8(b, unsigned(p.dn));
    putU16(b, unsigned(p.wnlsf) & 0xFFFF);
    putU8(b, unsigned(uint8_t(int8_t(p.dtlsf))));
}

// "UO", "QU", "CU" (23 bytes), "WU" (with its SBAS fields, length 32) and "IU" (with the NavIC
// extra terms, longer than the 25 bytes a converter keeps).
void writeUtcMessage(KrfWriter& w, const char* id, const UtcParameters& p) {
    Body b;
    putUtc(b, p);
    // The identifier selects the tail after the common 23 bytes. "WU" adds 8 bytes, giving 32 with
    // checksum; "IU" adds 12, giving 36; other identifiers add nothing, giving 24.
    if (id[0] == 'W' && id[1] == 'U') {
        putU8(b, SBAS_UTC_STANDARD);
        putU32(b, p.tot);
        putU16(b, unsigned(p.wnt));
        putU8(b, 0);
    } else if (id[0] == 'I' && id[1] == 'U') {
        putF4(b, 0.0);
        putF4(b, 0.0);
        putF4(b, 0.0);
    }
    writeMessage(w, id, b);
}

void writeGalileoUtc(KrfWriter& w, const UtcParameters& p, double a0g, double a1g, uint32_t t0g, int wn0g) {
    Body b;
    // The common UTC block comes first, as in writeUtcMessage, so a change to putUtc also moves
    // the four GPS offset terms that follow it.
    putUtc(b, p);
    putF4(b, a0g);
    putF4(b, a1g);
    putU32(b, t0g);
    putU16(b, unsigned(wn0g) & 0xFFFF);
    writeMessage(w, "EU", b);
}

// alpha and beta must each point to four values; they are sent in single precision, all alpha
// terms before beta.
void writeIonoMessage(KrfWriter& w, const char* id, uint32_t tot, int week, const double alpha[4], const double beta[4]) {
    Body b;
    putU32(b, tot);
    putU16(b, unsigned(week) & 0xFFFF);
    for (int i = 0; i < 4; ++i) putF4(b, alpha[i]);
    for (int i = 0; i < 4; ++i) putF4(b, beta[i]);
    writeMessage(w, id, b);
}

}  // namespace krfsim
