// Per-channel observation messages: element counts, partial overwrites, flag cells, bounds.
#include <gtest/gtest.h>

#include <memory>

#include "log/channel_messages.h"
#include "support/message_writer.h"

namespace {

// Each call gives a separate object, so elements left behind by one test cannot show up in
// another.
std::unique_ptr<RawObsBuffers> freshBuffers() { return std::make_unique<RawObsBuffers>(); }

// Lays the body out as it stands in a log, with a checksum byte and a separator behind it. The
// length passed on counts the checksum but not the separator, so 40 data bytes give 41.
bool decode(RawObsBuffers& b, const char* id, const Body& body) {
    std::vector<uint8_t> bytes = body.bytes;
    bytes.push_back(0xCC);   // checksum
    bytes.push_back('\n');   // separator
    return decodeChannelMessage(b, id, bytes.data(), int(body.bytes.size() + 1));
}

// The count comes from the length less the checksum, divided by the element size: (41 - 1) / 4 =
// 10 for "rc". An "SX" element is a pair of bytes, so 20 data bytes also make 10.
TEST(ChannelMessages, CountElementsFromTheLength) {
    auto b = freshBuffers();
    Body rc;
    for (int i = 0; i < 10; ++i) rc.i32(1000 + i);
    ASSERT_EQ(rc.bytes.size() + 1, 41u);
    EXPECT_TRUE(decode(*b, "rc", rc));
    EXPECT_EQ(b->buf_rc.count, 10);
    EXPECT_EQ(b->buf_rc.values[9], 1009);
    EXPECT_EQ(b->buf_rc.checksum, 0xCC);

    Body sx;
    for (int i = 0; i < 10; ++i) sx.u8(uint8_t(1 + i % 2)).u8(uint8_t(i == 3 ? 0xFA : 20 + i));
    EXPECT_TRUE(decode(*b, "SX", sx));
    EXPECT_EQ(b->buf_SX.count, 10);
    EXPECT_EQ(b->buf_SX.system[1], 2);
    EXPECT_EQ(b->buf_SX.number[0], 20);
    // The number is kept as a raw byte, so a negative one needs the cast: 0xFA is 250, and 250 -
    // 256 = -6.
    EXPECT_EQ(int8_t(b->buf_SX.number[3]), -6);   // GLONASS frequency number
}

// Only the first five cells are overwritten, so the "F" of the longer message is still in cell 5.
// Readers must stop at count.
TEST(ChannelMessages, ShorterMessageLeavesOlderElements) {
    auto b = freshBuffers();
    decode(*b, "1E", Body().text("ABCDEFGH"));
    decode(*b, "1E", Body().text("abcde"));
    EXPECT_EQ(b->buf_1E.count, 5);
    EXPECT_EQ(b->buf_1E.values[4], 'e');
    EXPECT_EQ(b->buf_1E.values[5], 'F');
}

// An exact 0xFFFF in cell 0 shows that the flag after it did not land in the upper half, and
// 0x8001 that the top bit is not sign-extended.
TEST(ChannelMessages, FlagsFillTheLowHalfOfTheirCells) {
    auto b = freshBuffers();
    decode(*b, "F2", Body().u16(0xFFFF).u16(1).u16(2).u16(0x8001));
    EXPECT_EQ(b->buf_F2.count, 4);
    EXPECT_EQ(b->buf_F2.values[0], 0xFFFFu);
    EXPECT_EQ(b->buf_F2.values[3], 0x8001u);
}

// The inputs must stay longer than the three limits for this to test anything. Each flag equals
// its index, so the last cell shows that the leading elements are the ones kept.
TEST(ChannelMessages, ElementsPastTheBufferAreDropped) {
    auto b = freshBuffers();
    Body sx, nn, flags;
    for (int i = 0; i < 200; ++i) sx.u8(1).u8(uint8_t(i));
    for (int i = 0; i < 40; ++i) nn.u8(uint8_t(i));
    for (int i = 0; i < 400; ++i) flags.u16(uint16_t(i));
    decode(*b, "SX", sx);
    decode(*b, "NN", nn);
    decode(*b, "FC", flags);
    EXPECT_EQ(b->buf_SX.count, MAX_CHANNELS);
    EXPECT_EQ(b->buf_NN.count, MAX_NN_VALUES);
    EXPECT_EQ(b->buf_FC.count, MAX_FLAG_CELLS);
    EXPECT_EQ(b->buf_FC.values[MAX_FLAG_CELLS - 1], uint32_t(MAX_FLAG_CELLS - 1));
}

// Four data bytes give three elements; the last byte goes to ssExtra and is not counted.
TEST(ChannelMessages, StatusMessageHasOneMoreByte) {
    auto b = freshBuffers();
    decode(*b, "SS", Body().u8(1).u8(2).u8(3).u8(9));
    EXPECT_EQ(b->buf_SS.count, 3);
    EXPECT_EQ(b->buf_SS.values[2], 3);
    EXPECT_EQ(b->ssExtra, 9);
}

// Pass 1 copies "SX", "NN" and the tracking flags; every other array only gets its count.
TEST(ChannelMessages, Pass1StepsOverTheValueArrays) {
    auto b = freshBuffers();
    decode(*b, "rc", Body().i32(7).i32(8));
    decode(*b, "1r", Body().i16(3));
    decode(*b, "CE", Body().u8(100));
    decode(*b, "SS", Body().u8(1).u8(9));
    // The arrays were filled before this switch, and the messages below carry other values, so a
    // copy would show: "rc" goes from 2 to 3 elements while its first value stays 7.
    b->stepOverValues = true;
    decode(*b, "rc", Body().i32(70).i32(80).i32(90));
    decode(*b, "1r", Body().i16(30));
    decode(*b, "CE", Body().u8(200).u8(201));
    decode(*b, "SS", Body().u8(2).u8(3).u8(8));
    EXPECT_EQ(b->buf_rc.count, 3);
    EXPECT_EQ(b->buf_rc.values[0], 7);
    EXPECT_EQ(b->buf_1r.values[0], 3);
    EXPECT_EQ(b->buf_CE.count, 2);
    EXPECT_EQ(b->buf_CE.values[0], 100);
    EXPECT_EQ(b->buf_SS.count, 2);
    EXPECT_EQ(b->buf_SS.values[0], 1);
    decode(*b, "SX", Body().u8(1).u8(5));
    decode(*b, "NN", Body().u8(12));
    decode(*b, "F3", Body().u16(0x40));
    EXPECT_EQ(b->buf_SX.number[0], 5);
    EXPECT_EQ(b->buf_NN.values[0], 12);
    EXPECT_EQ(b->buf_F3.values[0], 0x40u);
}

TEST(ChannelMessages, NewEpochStartsWithEmptyBuffers) {
    auto b = freshBuffers();
    decode(*b, "SX", Body().u8(1).u8(5));
    decode(*b, "rx", Body().i32(7));
    resetChannelCounts(*b);
    EXPECT_EQ(b->buf_SX.count, 0);
    EXPECT_EQ(b->buf_rx.count, 0);
    EXPECT_EQ(b->buf_rx.values[0], 7);   // bytes stay, only the count goes
}

}  // namespace
