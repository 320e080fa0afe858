// Decoding of the per-channel observation arrays: a straight little-endian copy.
#include "log/channel_messages.h"

#include <cstring>

namespace {

// n elements of width w from L body bytes (the last body byte is the checksum).
int elementCount(int length, int width) { return length >= 1 ? (length - 1) / width : 0; }

// The body is the elements, then the checksum as the last of its length bytes, then the separator
// just after them, so length + 1 bytes must be readable. With 4-byte elements and length 161, (161
// - 1) / 4 gives 40 elements, the checksum is body[160] and the separator body[161]. Bytes too few
// for a whole element are ignored.
template <typename T, int N>
void copyElements(ChannelBuffer<T, N>& buffer, const uint8_t* body, int length) {
    int n = elementCount(length, int(sizeof(T)));
    // Elements beyond the buffer's capacity are dropped, and count tells how many were kept, not
    // how many were sent.
    if (n > N) n = N;
    std::memcpy(buffer.values, body, size_t(n) * sizeof(T));
    buffer.checksum = body[length - 1];
    buffer.separator = body[length];
    buffer.count = n;
}

// A value array (ranges, phases, Dopplers, strengths and the rest): copied, or with
// stepOverValues only counted, its elements left as they were.
template <typename T, int N>
void copyValues(const RawObsBuffers& b, ChannelBuffer<T, N>& buffer, const uint8_t* body, int length) {
    if (!b.stepOverValues) {
        copyElements(buffer, body, length);
        return;
    }
    // The count is limited as in copyElements, so both modes report the same number of elements;
    // here it does not mean that the values are current.
    const int n = elementCount(length, int(sizeof(T)));
    buffer.checksum = body[length - 1];
    buffer.separator = body[length];
    buffer.count = n > N ? N : n;
}

// Tracking flags: 2-byte values, each into the low half of a 32-bit cell.
void copyFlags(FlagBuffer& buffer, const uint8_t* body, int length) {
    int n = elementCount(length, 2);
    if (n > MAX_FLAG_CELLS) n = MAX_FLAG_CELLS;
    // The assignment replaces the whole cell, so nothing from an earlier epoch stays in its upper
    // half.
    for (int i = 0; i < n; ++i) buffer.values[i] = readU16(body + 2 * i);
    buffer.checksum = body[length - 1];
    buffer.separator = body[length];
    buffer.count = n;
}

// The elements are byte pairs, system first and number second, split into two parallel arrays.
// Length 81 gives 40 satellites, with the checksum at body[80].
void copySatellites(SatelliteListBuffer& buffer, const uint8_t* body, int length) {
    int n = elementCount(length, 2);
    if (n > MAX_CHANNELS) n = MAX_CHANNELS;
    for (int i = 0; i < n; ++i) {
        buffer.system[i] = body[2 * i];
        buffer.number[i] = body[2 * i + 1];
    }
    buffer.checksum = body[length - 1];
    buffer.separator = body[length];
    buffer.count = n;
}

// "SS": L - 2 status bytes, one further byte, the checksum.
void copyStatus(RawObsBuffers& b, const uint8_t* body, int length) {
    // With length 42 there are 40 status bytes, the further byte is body[40] and the checksum
    // body[41]. With length 1 the only byte is the checksum, so the count is 0 and ssExtra keeps
    // its former value.
    int n = length >= 2 ? length - 2 : 0;
    // The further byte is found from n and not from kept, so it is read from the right position
    // even when the status bytes are cut to MAX_CHANNELS.
    int kept = n > MAX_CHANNELS ? MAX_CHANNELS : n;
    if (!b.stepOverValues) std::memcpy(b.buf_SS.values, body, size_t(kept));
    if (length >= 2) b.ssExtra = body[n];
    b.buf_SS.checksum = body[length - 1];
    b.buf_SS.separator = body[length];
    b.buf_SS.count = kept;
}

// The casts keep a char above 127 from turning negative, so the key lies in 0 to 65535 and can
// index the table directly. "1p" gives 0x3170.
constexpr int key(char a, char b) { return uint8_t(a) << 8 | uint8_t(b); }

// Each channel message's place in CHANNEL_MESSAGE_IDS from 1 (0: none), by identifier: the
// decoding switches on the place, whose dense values make one jump table, rather than on the
// sparse identifiers, which make a tree of comparisons taken afresh for every message. An
// identifier that is not listed stops the compilation of its case.
constexpr int place(const char* id) {
    int n = 1;
    for (const char* known : CHANNEL_MESSAGE_IDS) {
        if (known[0] == id[0] && known[1] == id[1]) return n;
        ++n;
    }
    throw "not a channel message";
}
struct ChannelPlaces {
    // One cell for each possible pair of bytes. A cell holds places up to 255; a longer identifier
    // list would need a wider type, since a larger place would be cut by the cast and miss its
    // case.
    uint8_t of[65536];
};
constexpr ChannelPlaces makeChannelPlaces() {
    // Zeroing first gives identifiers outside the list place 0, which no case uses, so they reach
    // the default.
    ChannelPlaces t{};
    for (const char* id : CHANNEL_MESSAGE_IDS) t.of[key(id[0], id[1])] = uint8_t(place(id));
    return t;
}
constexpr ChannelPlaces CHANNEL_PLACES = makeChannelPlaces();

}  // namespace

// Returns false, with the buffers untouched, for an empty body or an identifier without a case. A
// new channel message needs an entry in CHANNEL_MESSAGE_IDS, a case here and its buffer in
// resetChannelCounts.
bool decodeChannelMessage(RawObsBuffers& b, const char id[2], const uint8_t* body, int length) {
    // The copies read body[length - 1], which for length 0 would lie before the body. Length 1 is
    // accepted and gives a count of 0.
    if (length < 1) return false;   // not even a checksum byte
    switch (CHANNEL_PLACES.of[key(id[0], id[1])]) {
        // The satellite list, "NN" and the tracking flags further down are copied whatever
        // stepOverValues says; only the value arrays and the status bytes obey it.
        case place("SX"): copySatellites(b.buf_SX, body, length); break;
        case place("NN"): copyElements(b.buf_NN, body, length); break;
        case place("rc"): copyValues(b, b.buf_rc, body, length); break;
        case place("rx"): copyValues(b, b.buf_rx, body, length); break;
        case place("1r"): copyValues(b, b.buf_1r, body, length); break;
        case place("2r"): copyValues(b, b.buf_2r, body, length); break;
        case place("3r"): copyValues(b, b.buf_3r, body, length); break;
        case place("5r"): copyValues(b, b.buf_5r, body, length); break;
        case place("lr"): copyValues(b, b.buf_lr, body, length); break;
        case place("cp"): copyValues(b, b.buf_cp, body, length); break;
        case place("1p"): copyValues(b, b.buf_1p, body, length); break;
        case place("2p"): copyValues(b, b.buf_2p, body, length); break;
        case place("3p"): copyValues(b, b.buf_3p, body, length); break;
        case place("5p"): copyValues(b, b.buf_5p, body, length); break;
        case place("lp"): copyValues(b, b.buf_lp, body, length); break;
        case place("DC"): copyValues(b, b.buf_DC, body, length); break;
        case place("DX"): copyValues(b, b.buf_DX, body, length); break;
        case place("0d"): copyValues(b, b.buf_0d, body, length); break;
        case place("1d"): copyValues(b, b.buf_1d, body, length); break;
        case place("2d"): copyValues(b, b.buf_2d, body, length); break;
        case place("3d"): copyValues(b, b.buf_3d, body, length); break;
        case place("5d"): copyValues(b, b.buf_5d, body, length); break;
        case place("ld"): copyValues(b, b.buf_ld, body, length); break;
        case place("CE"): copyValues(b, b.buf_CE, body, length); break;
        case place("1E"): copyValues(b, b.buf_1E, body, length); break;
        case place("2E"): copyValues(b, b.buf_2E, body, length); break;
        case place("3E"): copyValues(b, b.buf_3E, body, length); break;
        case place("5E"): copyValues(b, b.buf_5E, body, length); break;
        case place("lE"): copyValues(b, b.buf_lE, body, length); break;
        case place("FC"): copyFlags(b.buf_FC, body, length); break;
        case place("F1"): copyFlags(b.buf_F1, body, length); break;
        case place("F2"): copyFlags(b.buf_F2, body, length); break;
        case place("F3"): copyFlags(b.buf_F3, body, length); break;
        case place("F5"): copyFlags(b.buf_F5, body, length); break;
        case place("Fl"): copyFlags(b.buf_Fl, body, length); break;
        case place("TC"): copyValues(b, b.buf_TC, body, length); break;
        case place("cr"): copyValues(b, b.buf_cr, body, length); break;
        case place("cc"): copyValues(b, b.buf_cc, body, length); break;
        case place("c1"): copyValues(b, b.buf_c1, body, length); break;
        case place("c2"): copyValues(b, b.buf_c2, body, length); break;
        case place("c3"): copyValues(b, b.buf_c3, body, length); break;
        case place("c5"): copyValues(b, b.buf_c5, body, length); break;
        case place("cl"): copyValues(b, b.buf_cl, body, length); break;
        case place("SI"): copyValues(b, b.buf_SI, body, length); break;
        case place("EL"): copyValues(b, b.buf_EL, body, length); break;
        case place("SS"): copyStatus(b, body, length); break;
        default: return false;
    }
    return true;
}

// Only the counts are cleared; values, checksums, separators and ssExtra stay. Readers must
// therefore go by count: an array that does not arrive in the new epoch then shows as empty
// instead of repeating the old one.
void resetChannelCounts(RawObsBuffers& b) {
    b.buf_SX.count = 0;
    b.buf_NN.count = 0;
    // A braced list takes one pointer type, so the buffers are cleared in groups by element type.
    for (Int32Buffer* p : {&b.buf_rc, &b.buf_rx, &b.buf_cp, &b.buf_1p, &b.buf_2p, &b.buf_3p,
                           &b.buf_5p, &b.buf_lp, &b.buf_DC, &b.buf_DX})
        p->count = 0;
    for (Int16Buffer* p : {&b.buf_1r, &b.buf_2r, &b.buf_3r, &b.buf_5r, &b.buf_lr, &b.buf_0d,
                           &b.buf_1d, &b.buf_2d, &b.buf_3d, &b.buf_5d, &b.buf_ld})
        p->count = 0;
    for (Uint8Buffer* p : {&b.buf_CE, &b.buf_1E, &b.buf_2E, &b.buf_3E, &b.buf_5E, &b.buf_lE,
                           &b.buf_SI, &b.buf_EL, &b.buf_SS})
        p->count = 0;
    for (FlagBuffer* p : {&b.buf_FC, &b.buf_F1, &b.buf_F2, &b.buf_F3, &b.buf_F5, &b.buf_Fl})
        p->count = 0;
    for (Uint16Buffer* p : {&b.buf_TC, &b.buf_cr, &b.buf_cc, &b.buf_c1, &b.buf_c2, &b.buf_c3,
                            &b.buf_c5, &b.buf_cl})
        p->count = 0;
}
