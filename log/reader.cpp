// KRF message framing: identifier, three-digit hexadecimal length L, L body bytes whose last
// is the checksum, and one separator byte (two after "JP", "MF", "PM", "TD" and ">>").
#include <cstdlib>
#include <cstring>

#include "log/channel_messages.h"
#include "log/log.h"

namespace {

enum class MessageClass : uint8_t {
    Unknown,     // skipped by its length field
    Channel,     // per-channel arrays, decoded into RawObsBuffers
    Kept,        // body kept whole in its record
    Discarded,   // consumed, content never used
    Variant,     // kept only at an accepted length
    JP, TD, PM, Event, SE, TwoSeparators,
};

constexpr int MAX_ACCEPTED_LENGTHS = 3;

struct Handling {
    MessageClass kind = MessageClass::Unknown;
    int8_t record = -1;          // RecordIndex of kept and variant messages
    PassHandler pass1 = ON_NONE, pass2 = ON_NONE;
    int16_t minLength = 0;       // kept messages: shortest L that holds the fields read
    int16_t accepted[MAX_ACCEPTED_LENGTHS] = {};   // variant messages: the lengths kept (0 = none)
};

// One entry of the message registry: identifier, class, record, the handler of each pass,
// and its length rule.
constexpr int NO_RECORD = -1;
struct Registered {
    const char* id;
    MessageClass kind;
    int record = NO_RECORD;
    PassHandler pass1 = ON_NONE, pass2 = ON_NONE;
    int16_t minLength = 0;
    int16_t accepted[MAX_ACCEPTED_LENGTHS] = {};
};

// Every identifier the reader knows besides the per-channel messages. Shortest lengths of kept
// messages: the fields read by the message's handler plus the checksum byte (UTC sets 24,
// Galileo with its GPS offset 38, GLONASS offsets 13, ionospheric sets 39, Galileo ephemeris
// 149, NavIC ephemeris 123).
constexpr Registered REGISTRY[] = {
    {"~~", MessageClass::Kept, REC_TIME, ON_RECEIVER_TIME, ON_RECEIVER_TIME, 5},
    {"RD", MessageClass::Kept, REC_RD, ON_RECEIVER_DATE, ON_RECEIVER_DATE, 6},
    {"PV", MessageClass::Kept, REC_PV, ON_NONE, ON_APPROX_POSITION, 25},
    {"TO", MessageClass::Kept, REC_TO, ON_NONE, ON_CLOCK_OFFSET, 9},
    {"AI", MessageClass::Kept, REC_AI},
    {"UO", MessageClass::Kept, REC_UO, ON_NAV_STORE, ON_NONE, 24},
    {"NU", MessageClass::Kept, REC_NU, ON_NAV_STORE, ON_NONE, 13},
    {"EU", MessageClass::Kept, REC_EU, ON_NAV_STORE, ON_NONE, 38},
    {"QU", MessageClass::Kept, REC_QU, ON_NAV_STORE, ON_NONE, 24},
    {"CU", MessageClass::Kept, REC_CU, ON_NAV_STORE, ON_NONE, 24},
    {"IU", MessageClass::Kept, REC_IU, ON_NAV_STORE, ON_NONE, 24},
    {"IO", MessageClass::Kept, REC_IO, ON_NAV_STORE, ON_NONE, 39},
    {"QI", MessageClass::Kept, REC_QI, ON_NAV_STORE, ON_NONE, 39},
    {"CI", MessageClass::Kept, REC_CI, ON_NAV_STORE, ON_NONE, 39},
    {"II", MessageClass::Kept, REC_II, ON_NAV_STORE, ON_NONE, 39},
    {"EN", MessageClass::Kept, REC_EN, ON_NAV_STORE, ON_NONE, 149},
    {"IE", MessageClass::Kept, REC_IE, ON_NAV_STORE, ON_NONE, 123},
    {"GE", MessageClass::Variant, REC_GE, ON_NAV_STORE, ON_NONE, 0, {GPS_LNAV_LENGTH, GPS_L1C_LENGTH, GPS_ISC_LENGTH}},
    {"QE", MessageClass::Variant, REC_QE, ON_NAV_STORE, ON_NONE, 0, {GPS_LNAV_LENGTH, GPS_L1C_LENGTH, GPS_ISC_LENGTH}},
    {"CN", MessageClass::Variant, REC_CN, ON_NAV_STORE, ON_NONE, 0,
     {BEIDOU_D1D2_LENGTH, BEIDOU_CIVIL_LENGTH, BEIDOU_CIVIL_LONG_LENGTH}},
    {"NE", MessageClass::Variant, REC_NE, ON_NAV_STORE, ON_NONE, 0, {GLONASS_SHORT_LENGTH, GLONASS_LONG_LENGTH}},
    {"WE", MessageClass::Variant, REC_WE, ON_NAV_STORE, ON_NONE, 0, {SBAS_EPHEMERIS_LENGTH}},
    {"WU", MessageClass::Variant, REC_WU, ON_NAV_STORE, ON_NONE, 0, {SBAS_UTC_LENGTH}},
    {"ST", MessageClass::Discarded}, {"NA", MessageClass::Discarded}, {"EA", MessageClass::Discarded},
    {"IA", MessageClass::Discarded}, {"CA", MessageClass::Discarded}, {"WA", MessageClass::Discarded},
    {"DP", MessageClass::Discarded}, {"DO", MessageClass::Discarded}, {"GA", MessageClass::Discarded},
    {"MF", MessageClass::TwoSeparators},
    {">>", MessageClass::TwoSeparators},
    {"SE", MessageClass::SE},
    {"JP", MessageClass::JP, REC_JP, ON_NONE, ON_MARKER_NAME},
    {"TD", MessageClass::TD, NO_RECORD, ON_EPOCH_END, ON_NONE},
    {"PM", MessageClass::PM, NO_RECORD, ON_NONE, ON_RECEIVER_IDENTITY},
    {"==", MessageClass::Event, NO_RECORD, ON_NONE, ON_ANTENNA_TYPE},
    // Per-channel messages with a handler of their own besides their buffer.
    {"SX", MessageClass::Channel, NO_RECORD, ON_NONE, ON_SYSTEMS},
    {"NN", MessageClass::Channel, NO_RECORD, ON_GLONASS_NUMBERS, ON_NONE},
};

constexpr int key(const char* id) { return uint8_t(id[0]) << 8 | uint8_t(id[1]); }

// The registry indexed by the two identifier bytes.
struct HandlingTable {
    Handling entry[65536];
};

constexpr HandlingTable buildHandlingTable() {
    HandlingTable t{};
    for (const char* id : CHANNEL_MESSAGE_IDS) t.entry[key(id)].kind = MessageClass::Channel;
    for (const Registered& r : REGISTRY) {
        Handling& h = t.entry[key(r.id)];
        h.kind = r.kind;
        h.record = int8_t(r.record);
        h.pass1 = r.pass1;
        h.pass2 = r.pass2;
        h.minLength = r.minLength;
        for (int i = 0; i < MAX_ACCEPTED_LENGTHS; ++i) h.accepted[i] = r.accepted[i];
    }
    return t;
}

constexpr HandlingTable HANDLING = buildHandlingTable();

// Lengths at which a variant message is kept.
bool acceptedVariantLength(const Handling& h, int length) {
    for (int16_t accepted : h.accepted)
        if (accepted != 0 && accepted == length) return true;
    return false;
}

// The length field as a base-16 string-to-integer conversion: leading blanks, an optional
// sign, digits up to the first non-hexadecimal character; no digit gives 0.
int parseLength(const uint8_t* field) {
    char text[4] = {char(field[0]), char(field[1]), char(field[2]), 0};
    return int(std::strtol(text, nullptr, 16));
}

// Makes at least n unread bytes available in one piece; false when the file has fewer left.
bool ensure(LogReader& r, int n) {
    if (r.end - r.begin >= n) return true;
    if (r.begin > 0) {
        std::memmove(r.data, r.data + r.begin, size_t(r.end - r.begin));
        r.end -= r.begin;
        r.begin = 0;
    }
    while (!r.fileEnded && r.end < n) {
        size_t got = std::fread(r.data + r.end, 1, size_t(READ_BUFFER_BYTES - r.end), r.file);
        r.end += int(got);
        if (got == 0) {
            r.fileEnded = true;
            r.readError = std::ferror(r.file) != 0;
        }
    }
    return r.end - r.begin >= n;
}

void keep(LogRecord& record, const uint8_t* body, int bytes, int length) {
    std::memcpy(record.bytes, body, size_t(bytes));
    record.length = length;
}

}  // namespace

bool openLog(LogReader& reader, const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    attachLog(reader, file);
    return true;
}

void attachLog(LogReader& reader, std::FILE* file) {
    reader.file = file;
    if (!reader.data) reader.data = new uint8_t[READ_BUFFER_BYTES];
    reader.begin = reader.end = 0;
    reader.fileEnded = reader.readError = false;
}

void closeLog(LogReader& reader) {
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
    delete[] reader.data;
    reader.data = nullptr;
}

Message readMessage(LogReader& r, LogInput& input) {
    Message m;
    if (!ensure(r, 2)) {
        r.begin = r.end;
        m.end = true;
        return m;
    }
    const uint8_t* at = r.data + r.begin;
    m.id[0] = char(at[0]);
    m.id[1] = char(at[1]);
    const Handling h = HANDLING.entry[uint8_t(at[0]) << 8 | uint8_t(at[1])];
    m.pass1 = h.pass1;
    m.pass2 = h.pass2;
    m.record = h.record;
    if (m.id[0] == '>' && m.id[1] != '>' && h.kind == MessageClass::Unknown) {
        r.begin += 2;   // a lone ">" item is two bytes long
        return m;
    }
    if (!ensure(r, 5)) {
        r.begin = r.end;
        m.end = true;
        return m;
    }
    const int length = parseLength(r.data + r.begin + 2);
    m.length = length;
    // Bytes after the length field up to the next message, as the length field implies.
    int tail = length + 1;
    if (h.kind == MessageClass::JP || h.kind == MessageClass::TD || h.kind == MessageClass::PM ||
        h.kind == MessageClass::TwoSeparators)
        tail = length + 2;
    if (h.kind == MessageClass::SE) tail = 7;
    if (tail < 0) tail = 0;   // a negative length: the next message starts right here
    if (!ensure(r, 5 + tail)) {   // cut off by the end of the log: discarded whole
        r.begin = r.end;
        m.end = true;
        return m;
    }
    const uint8_t* body = r.data + r.begin + 5;
    r.begin += 5 + tail;
    if (length < 0) return m;

    switch (h.kind) {
        case MessageClass::Channel:
            m.taken = decodeChannelMessage(input.obs, m.id, body, length);
            break;
        case MessageClass::Kept: {
            if (length < h.minLength) break;   // too short for its fields: record left as it was
            LogRecord& record = input.records.rec[h.record];
            keep(record, body, h.record == REC_IU && tail > IU_KEPT_BYTES ? IU_KEPT_BYTES : tail, length);
            m.taken = true;
            if (h.record == REC_TIME && length >= 5) input.latestEpochTime = readU32(body);
            break;
        }
        case MessageClass::Variant: {
            LogRecord& record = input.records.rec[h.record];
            if (acceptedVariantLength(h, length)) {
                keep(record, body, tail, length);
                m.taken = true;
            } else {
                record.length = length;
            }
            break;
        }
        case MessageClass::JP:
            keep(input.records.rec[REC_JP], body, tail, length);
            m.taken = true;
            break;
        case MessageClass::PM:
            if (length >= 4) {
                std::memcpy(input.records.pmText, body, size_t(length - 4));
                input.records.pmTextLength = length - 4;
                m.taken = true;
            }
            break;
        case MessageClass::Event:
            if (length >= 1 && length - 1 <= MAX_EVENT_TEXT) {
                std::memcpy(input.records.eventText, body, size_t(length - 1));
                input.records.eventLength = length - 1;
                m.taken = true;
            }
            break;
        case MessageClass::TD:
            m.taken = true;
            break;
        default:
            break;
    }
    return m;
}

double readF8(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

float readF4(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
