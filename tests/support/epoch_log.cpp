/*
 * Turns one RawEpoch into a run of log messages: time and date first, then the channel list, then
 * one message per kind of value. The values are tied to their channels by position alone, so each
 * per-channel message walks the same vector in the same order as "SX". Optional messages are left
 * out when they have nothing to say.
 */
#include "support/epoch_log.h"

namespace {

// Position g selects both the letter and signal[g]; entry 0 has irregular identifiers, handled
// below.
constexpr const char* SIGNAL_LETTERS = "c1235l";

template <typename Put>
void perChannel(LogBuilder& log, const char* id, const std::vector<RawChannel>& channels, Put put) {
    Body body;
    for (const RawChannel& ch : channels) put(body, ch);
    log.message(id, body);
}

std::string id2(char a, char b) { return std::string{a, b}; }

}  // namespace

void appendEpoch(LogBuilder& log, const RawEpoch& e) {
    log.epochTime(e.msOfDay);
    log.date(e.year, e.month, e.day);
    if (e.clockOffset != 0) log.message("TO", Body().f8(e.clockOffset).zeros(8));
    const auto& ch = e.channels;
    perChannel(log, "SX", ch, [](Body& b, const RawChannel& c) { b.u8(c.system).u8(c.number); });
    Body nn;
    // Holds GLONASS channels only: systems 1, 2, 2 give two bytes, not three.
    for (const RawChannel& c : ch)
        if (c.system == 2) nn.u8(c.glonassSlot);
    if (!nn.bytes.empty()) log.message("NN", nn);
    perChannel(log, "rx", ch, [](Body& b, const RawChannel& c) { b.i32(c.range); });
    perChannel(log, "DX", ch, [](Body& b, const RawChannel& c) { b.i32(c.doppler); });
    for (int g = 0; g < 6; ++g) {
        const char s = SIGNAL_LETTERS[g];
        if (g > 0)
            perChannel(log, id2(s, 'r').c_str(), ch, [g](Body& b, const RawChannel& c) { b.i16(c.signal[g].range); });
        perChannel(log, (g == 0 ? std::string("cp") : id2(s, 'p')).c_str(), ch,
                   [g](Body& b, const RawChannel& c) { b.i32(c.signal[g].phase); });
        perChannel(log, (g == 0 ? std::string("0d") : id2(s, 'd')).c_str(), ch,
                   [g](Body& b, const RawChannel& c) { b.i16(c.signal[g].doppler); });
        perChannel(log, (g == 0 ? std::string("CE") : id2(s, 'E')).c_str(), ch,
                   [g](Body& b, const RawChannel& c) { b.u8(c.signal[g].strength); });
        perChannel(log, (g == 0 ? std::string("FC") : id2('F', s)).c_str(), ch,
                   [g](Body& b, const RawChannel& c) { b.u16(c.signal[g].tracked ? 0x40 : 0); });
    }
    if (e.endMessage) log.endOfEpoch();
}
