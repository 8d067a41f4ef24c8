/*
 * Checks the byte stream's encodings and its failure rules by writing, reading back and comparing
 * raw bytes. A stream appends at its end and reads from a separate cursor, so a test can write and
 * then read straight away. Reads that would overrun clear an ok flag, which later good reads do
 * not restore, so one check after a series of reads covers them all. Many expected bytes are
 * spelled out, so a writer and a reader that share a mistake would still be caught.
 */
#include "core/containers/byte_stream.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quil;

namespace {

ByteStream stream_of(const std::vector<uint8_t>& b)
{
    ByteStream s;
    s.write(b.data(), uint32_t(b.size()));
    return s;
}

} // namespace

TEST(ByteStreamVarint, WritesLeastSignificantGroupFirst)
{
    struct Case {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // Each byte carries seven bits, lowest group first, and 0x80 marks the last byte. 128 is group
    // 0 then group 1, so 0x00, 0x81; 0xFFFFFFFF fills four groups with 0x7F and leaves 0x0F for
    // the fifth.
    for (const Case& c : {Case {0, {0x80}}, Case {127, {0xFF}}, Case {128, {0x00, 0x81}},
             Case {16383, {0x7F, 0xFF}}, Case {16384, {0x00, 0x00, 0x81}},
             Case {0x1FFFFF, {0x7F, 0x7F, 0xFF}}, Case {0xFFFFFFF, {0x7F, 0x7F, 0x7F, 0xFF}},
             Case {0xFFFFFFFF, {0x7F, 0x7F, 0x7F, 0x7F, 0x8F}}}) {
        ByteStream s;
        s.write_varint(c.value);
        EXPECT_EQ(bytes_of(s), c.bytes) << c.value;
        EXPECT_EQ(varint_size(c.value), c.bytes.size());
        uint32_t v = 0;
        EXPECT_TRUE(s.read_varint(v));
        EXPECT_EQ(v, c.value);
        EXPECT_TRUE(s.is_ok());
    }
}

TEST(ByteStreamVarint, ReadFailures)
{
    ByteStream empty;
    uint32_t v;
    EXPECT_FALSE(empty.read_varint(v));
    EXPECT_FALSE(empty.is_ok());

    // Runs past five bytes: rejected instead of shifting past 32 bits.
    ByteStream longer = stream_of({0x01, 0x01, 0x01, 0x01, 0x01, 0x81});
    EXPECT_FALSE(longer.read_varint(v));
    EXPECT_FALSE(longer.is_ok());
    // Five bytes, but the last group carries bits above 32.
    ByteStream wide = stream_of({0x00, 0x00, 0x00, 0x00, 0x90});
    // The fifth group is shifted by 28, so its 0x10 would land on bit 32.
    EXPECT_FALSE(wide.read_varint(v));
    // Unterminated.
    ByteStream open = stream_of({0x01, 0x02});
    EXPECT_FALSE(open.read_varint(v));
    EXPECT_FALSE(open.is_ok());
}

TEST(ByteStreamArrays, RoundTripBothOrdersAtAnyAlignment)
{
    std::vector<uint32_t> words;
    // The four bytes of each word differ, so a wrong byte order shows.
    for (uint32_t k = 0; k < 50; ++k)
        words.push_back(0x01020304u * (k + 1));
    ByteStream s;
    s.write_u8(0xAA); // odd start: values straddle 32-byte pages
    s.write_u32_array(words.data(), 50);
    s.write_u32_array_be(words.data(), 50);
    uint16_t halves[3] = {0x1234, 0xABCD, 0x0001};
    // The reserved append counts on room made beforehand: three values of two bytes on top of the
    // 401 already there.
    ASSERT_TRUE(s.bytes().reserve(s.length() + 6));
    s.append_u16_array_be_reserved(halves, 3);
    EXPECT_TRUE(s.is_ok());
    EXPECT_EQ(*s.bytes().at(201), 0x01); // big-endian first byte of words[0]
    EXPECT_EQ(*s.bytes().at(401), 0x12);

    uint8_t first;
    s.read_u8(first);
    std::vector<uint32_t> le(50), be(50);
    s.read_u32_array(le.data(), 50);
    s.read_u32_be_checked(be.data(), 50);
    uint16_t h[3];
    s.read_u16_be_checked(h, 3);
    EXPECT_TRUE(s.is_ok());
    EXPECT_EQ(first, 0xAA);
    EXPECT_EQ(le, words);
    EXPECT_EQ(be, words);
    EXPECT_EQ(h[1], 0xABCD);
    EXPECT_EQ(s.remaining(), 0u);
}

TEST(ByteStreamReads, OverrunClearsOkAndKeepsCursor)
{
    ByteStream s = stream_of({1, 2, 3});
    uint8_t buf[4];
    // All or nothing: asking four bytes of three leaves the cursor at 0.
    s.read(buf, 4);
    EXPECT_FALSE(s.is_ok());
    EXPECT_EQ(s.cursor(), 0u);
    // Later in-bounds reads still work; the flag stays cleared.
    s.read(buf, 3);
    EXPECT_EQ(buf[2], 3);
    EXPECT_FALSE(s.is_ok());

    ByteStream t = stream_of({1, 2, 3});
    // A skip past the end reports through its result alone and leaves the flag set, unlike a read.
    EXPECT_FALSE(t.skip(4));
    EXPECT_TRUE(t.is_ok());
    EXPECT_TRUE(t.skip(3));
    uint32_t w;
    t.set_cursor(0);
    t.read_u32_be_checked(&w, 1);
    EXPECT_FALSE(t.is_ok());
}

TEST(ByteStreamBlocks, FiveByteBlockTakesTwelve)
{
    ByteStream inner = stream_of({1, 2, 3, 4, 5});
    ByteStream s;
    s.write_block(inner);
    // Four bytes of big-endian length, five of data and three zeros that bring the data to a
    // multiple of four.
    EXPECT_EQ(bytes_of(s), (std::vector<uint8_t> {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}));
    ByteStream out;
    ASSERT_TRUE(s.read_block(out));
    EXPECT_EQ(bytes_of(out), (std::vector<uint8_t> {1, 2, 3, 4, 5}));
    EXPECT_EQ(s.cursor(), 12u);
    EXPECT_TRUE(s.is_ok());

    ByteStream empty_block;
    ByteStream e;
    e.write_block(empty_block);
    EXPECT_EQ(e.length(), 4u);
    // out still holds five bytes from before; reading an empty block replaces them.
    ASSERT_TRUE(e.read_block(out));
    EXPECT_EQ(out.length(), 0u);
}

TEST(ByteStreamBlocks, HostileLengthsFailWithoutWrapping)
{
    struct Case {
        std::vector<uint8_t> bytes;
    };
    // A length near 2^32 (rounding up to 4 must not wrap to a small value),
    // a length beyond the data, padding missing, and no room for the length.
    for (const Case& c :
        {Case {{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}}, Case {{0xFF, 0xFF, 0xFF, 0xFD}},
            Case {{0, 0, 0, 9, 1, 2}}, Case {{0, 0, 0, 5, 1, 2, 3, 4, 5}}, Case {{0, 0}}}) {
        // 0xFFFFFFFD rounded up to a multiple of four is 2^32, which 32 bits hold as 0. The block
        // of five has its data but lacks three padding bytes, and that alone is refused.
        ByteStream s = stream_of(c.bytes);
        ByteStream out;
        EXPECT_FALSE(s.read_block(out));
        EXPECT_FALSE(s.is_ok());
        EXPECT_EQ(s.cursor(), 0u);
        EXPECT_EQ(out.length(), 0u);
    }
}

TEST(ByteStreamPadding, PadsToMultiples)
{
    ByteStream s;
    s.write(std::vector<uint8_t>(8, 1).data(), 8);
    // Eight is a multiple of four already, so nothing is added; below, 9 goes to 12 and 13 to 14.
    s.pad_to(4);
    EXPECT_EQ(s.length(), 8u);
    s.write_u8(1);
    s.pad_to(4);
    EXPECT_EQ(s.length(), 12u);
    EXPECT_EQ(*s.bytes().at(11), 0);
    s.write_u8(1);
    s.pad_to(2);
    EXPECT_EQ(s.length(), 14u);
}

TEST(ByteStreamLifetime, ClearSetLengthCopyAndTake)
{
    ByteStream s = stream_of({1, 2, 3, 4});
    uint8_t b, four[4];
    s.read(four, 4);
    s.clear();
    EXPECT_TRUE(s.is_ok());
    EXPECT_EQ(s.cursor(), 4u);
    s.write_u8(9);
    s.read_u8(b); // the cursor was left at 4: fails until reset
    EXPECT_FALSE(s.is_ok());
    s.set_cursor(0);
    s.read_u8(b);
    EXPECT_EQ(b, 9);

    ByteStream t = stream_of({5, 6});
    ASSERT_TRUE(t.set_length(40));
    EXPECT_EQ(t.length(), 40u);
    // The byte just past the length is readable and zero.
    EXPECT_EQ(*t.bytes().at(40), 0);
    ASSERT_TRUE(t.set_length(1));
    EXPECT_EQ(bytes_of(t), std::vector<uint8_t> {5});

    ByteStream u = stream_of({7, 8, 9});
    u.read_u8(b);
    u.set_failed();
    ByteStream copy(u);
    EXPECT_EQ(bytes_of(copy), bytes_of(u));
    EXPECT_EQ(copy.cursor(), 1u);
    EXPECT_FALSE(copy.is_ok());
    ByteStream taken;
    taken.take_from(u);
    EXPECT_EQ(bytes_of(taken), (std::vector<uint8_t> {7, 8, 9}));
    EXPECT_FALSE(taken.is_ok());
    // The source is left empty, rewound and with its failed flag lifted.
    EXPECT_EQ(u.length(), 0u);
    EXPECT_EQ(u.cursor(), 0u);
    EXPECT_TRUE(u.is_ok());
}

TEST(ByteStreamSink, WriteToHandsRunsInOrder)
{
    std::vector<uint8_t> src(100);
    for (int k = 0; k < 100; ++k)
        src[k] = uint8_t(k);
    ByteStream s = stream_of(src);
    s.set_cursor(10);
    std::vector<uint8_t> sink(200, 0xEE);
    int calls = 0;
    // Sends 80 bytes from the cursor, with offsets counted from 50: stream bytes 10 to 31, 32 to
    // 63 and 64 to 89 reach the sink at 50, 72 and 104.
    EXPECT_TRUE(s.write_to(
        [&](uint32_t offset, const uint8_t* p, uint32_t n) {
            ++calls;
            std::copy(p, p + n, sink.begin() + offset);
            return true;
        },
        50, 80));
    EXPECT_EQ(s.cursor(), 90u);
    EXPECT_EQ(calls, 3); // 22, 32 and 26 bytes: one call per page run
    EXPECT_EQ(std::vector<uint8_t>(sink.begin() + 50, sink.begin() + 130),
        std::vector<uint8_t>(src.begin() + 10, src.begin() + 90));
}
