// The UTF-8 position map: byte counts per unit, checkpoints, stray bytes at
// the start, both directions of utf8_map_position, and its bounds.
#include "core/text/code_page.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace quil;

namespace {

// Each test decodes a byte string with a position map attached, then asks the map where bytes and
// units fall. The words in storage own the map, and map() works out its address on each call, so a
// Decoded can be returned or moved without leaving a stale pointer. text is filled for a UTF-16
// target and stays empty for other targets.
struct Decoded {
    std::vector<uint32_t> storage;
    std::u16string text;
    bool failed = false;
    Utf8OffsetMap* map() { return reinterpret_cast<Utf8OffsetMap*>(storage.data()); }
};

Decoded decode_with_map(const std::string& in, uint32_t shift, int32_t target = CODEPAGE_UTF16)
{
    Decoded d;
    // The division rounds down, so one more word covers the remainder. The filler is not zero, so
    // a map field the decoder relies on without setting it would show up as a wrong position.
    // shift has to be written after this fill and before the decode, which takes its checkpoint
    // spacing from it.
    d.storage.assign(Utf8OffsetMap::size_for(uint32_t(in.size())) / 4 + 1, 0xDEADBEEF);
    d.map()->shift = shift;
    // UTF-8 never decodes to more UTF-16 units than it has bytes, so this is enough room. size
    // counts bytes, not units: it goes in as the capacity and comes back as the length written.
    std::vector<char16_t> out(in.size() + 1);
    uint32_t size = uint32_t(out.size() * 2);
    d.failed = decode_utf8_text(reinterpret_cast<const uint8_t*>(in.data()), uint32_t(in.size()),
        target, out.data(), size, d.map());
    if (target == CODEPAGE_UTF16)
        d.text.assign(out.data(), size / 2);
    return d;
}

uint32_t to_unit(const Utf8OffsetMap* m, uint32_t byte)
{
    // The third argument picks the direction: false takes a byte offset to a unit index, true a
    // unit index to a byte offset.
    uint32_t out = 0;
    utf8_map_position(byte, out, false, m);
    return out;
}

uint32_t to_byte(const Utf8OffsetMap* m, uint32_t unit)
{
    uint32_t out = 0;
    utf8_map_position(unit, out, true, m);
    return out;
}

} // namespace

TEST(Utf8OffsetMap, SizeFor)
{
    // The size grows by one 32-bit word for each 16 input bytes begun, on top of 344 fixed bytes:
    // 16 bytes need 348, 17 need 352.
    EXPECT_EQ(Utf8OffsetMap::size_for(0), 344u);
    EXPECT_EQ(Utf8OffsetMap::size_for(1), 348u);
    EXPECT_EQ(Utf8OffsetMap::size_for(16), 348u);
    EXPECT_EQ(Utf8OffsetMap::size_for(17), 352u);
}

TEST(Utf8OffsetMap, SurrogatePairCountsOneAndThree)
{
    auto d = decode_with_map("\xF0\x9F\x98\x80", 2);
    ASSERT_FALSE(d.failed);
    EXPECT_EQ(d.text, u"\U0001F600");
    // The pair shares its character's four bytes as 1 + 3, so unit 1 begins at byte 1 and the text
    // ends at byte 4.
    EXPECT_EQ(d.map()->unit_bytes(0), 1u);
    EXPECT_EQ(d.map()->unit_bytes(1), 3u);
    EXPECT_EQ(to_byte(d.map(), 0), 0u);
    EXPECT_EQ(to_byte(d.map(), 1), 1u);
    EXPECT_EQ(to_byte(d.map(), 2), 4u);
}

TEST(Utf8OffsetMap, StrayBytesAtTheStart)
{
    // The literal is split because A is a hex digit and would be read as part of the escape before
    // it.
    auto d = decode_with_map("\x80\x80"
                             "A",
        0);
    ASSERT_FALSE(d.failed);
    EXPECT_EQ(d.text, u"A");
    // Two bytes produced no unit, hence -2. Unit 0 therefore starts at byte 2, and bytes 0, 1 and
    // 2 all map to unit 0.
    EXPECT_EQ(d.map()->adjustments[0], -2);
    EXPECT_EQ(d.map()->byte_checkpoints[0], 0);
    EXPECT_EQ(d.map()->unit_checkpoints[0], 2);
    EXPECT_EQ(to_unit(d.map(), 0), 0u);
    EXPECT_EQ(to_unit(d.map(), 1), 0u);
    EXPECT_EQ(to_unit(d.map(), 2), 0u);
    EXPECT_EQ(to_byte(d.map(), 0), 2u);
    // Many strays with a wider checkpoint spacing still end at the first unit.
    auto e = decode_with_map("\x80\x81\x82\x83\x84"
                             "AB",
        2);
    EXPECT_EQ(e.text, u"AB");
    // With checkpoints four bytes apart, bytes 3 and 4 lie on either side of one, and both must
    // still give unit 0. A is at byte 5 and B at byte 6.
    EXPECT_EQ(to_unit(e.map(), 3), 0u);
    EXPECT_EQ(to_unit(e.map(), 4), 0u);
    EXPECT_EQ(to_unit(e.map(), 6), 1u);
}

TEST(Utf8OffsetMap, BothDirectionsAgreeOnMixedText)
{
    // ASCII, two-, three- and four-byte characters, over several words of
    // packed counts and several checkpoints.
    struct Char {
        uint32_t start, length, unit;
    };
    std::string in;
    std::vector<Char> chars;
    std::vector<uint32_t> unit_starts; // a pair's second unit begins one byte in
    const char* pieces[] = {"a", "\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80", "b", "c"};
    for (int round = 0; round < 12; ++round) {
        for (const char* p : pieces) {
            uint32_t n = uint32_t(std::string(p).size());
            // Start offsets are taken before the piece is appended. A round adds 12 bytes and 7
            // units, so the whole text has 144 bytes and 84 units.
            chars.push_back({uint32_t(in.size()), n, uint32_t(unit_starts.size())});
            unit_starts.push_back(uint32_t(in.size()));
            if (n == 4)
                unit_starts.push_back(uint32_t(in.size()) + 1);
            in += p;
        }
    }
    // The wide shifts pass whole words of counts at a time.
    for (uint32_t shift : {0u, 2u, 3u, 5u, 6u, 7u}) {
        // The map takes fewer than 65 for this quotient. 144 bytes at shift 0 exceed that and are
        // passed over, while shift 2 gives 36.
        if ((in.size() >> shift) >= 65)
            continue;
        auto d = decode_with_map(in, shift);
        ASSERT_FALSE(d.failed) << shift;
        ASSERT_EQ(d.text.size(), unit_starts.size());
        for (uint32_t u = 0; u < unit_starts.size(); ++u)
            ASSERT_EQ(to_byte(d.map(), u), unit_starts[u]) << "unit " << u << " shift " << shift;
        for (size_t c = 0; c < chars.size(); ++c) {
            const Char& ch = chars[c];
            // In the first round the pair starts at byte 6, unit 3: byte 7 gives unit 4, and bytes
            // 8 and 9 give unit 5, the b that follows.
            uint32_t next = c + 1 < chars.size() ? chars[c + 1].unit : uint32_t(unit_starts.size());
            EXPECT_EQ(to_unit(d.map(), ch.start), ch.unit)
                << "byte " << ch.start << " shift " << shift;
            // A byte inside a character gives the character after it (a
            // pair's second byte is where its second unit begins).
            uint32_t first_inside = ch.length == 4 ? 2 : 1;
            if (ch.length == 4) {
                EXPECT_EQ(to_unit(d.map(), ch.start + 1), ch.unit + 1);
            }
            for (uint32_t b = first_inside; b < ch.length; ++b)
                EXPECT_EQ(to_unit(d.map(), ch.start + b), next)
                    << "byte " << ch.start + b << " shift " << shift;
        }
        // Past the end: clamped to the text's end.
        EXPECT_EQ(to_unit(d.map(), uint32_t(in.size()) + 100), unit_starts.size());
        EXPECT_EQ(to_byte(d.map(), uint32_t(unit_starts.size()) + 100), in.size());
    }
}

TEST(Utf8OffsetMap, Cp1252TargetCountsOneUnitPerCharacter)
{
    auto d = decode_with_map("a\xF0\x9F\x98\x80"
                             "b",
        1, 1252);
    ASSERT_FALSE(d.failed);
    // The target has one unit for the whole character, so that unit carries all four bytes and b
    // is unit 2 at byte 5.
    EXPECT_EQ(d.map()->unit_bytes(1), 4u);
    EXPECT_EQ(to_byte(d.map(), 2), 5u);
    EXPECT_EQ(to_unit(d.map(), 5), 2u);
}

TEST(Utf8OffsetMap, WithoutMapValuesPassThrough)
{
    uint32_t out = 0;
    utf8_map_position(1234, out, true, nullptr);
    EXPECT_EQ(out, 1234u);
    utf8_map_position(99, out, false, nullptr);
    EXPECT_EQ(out, 99u);
}

TEST(Utf8OffsetMap, InputTooLongForTheShiftFails)
{
    std::string in(65 * 4, 'x');
    auto d = decode_with_map(in, 2); // 260 >> 2 = 65 checkpoints past 64
    EXPECT_TRUE(d.failed);
    // A wider spacing makes the same input fit: 260 >> 3 is 32. The text is ASCII, so byte and
    // unit positions are equal.
    auto ok = decode_with_map(in, 3);
    EXPECT_FALSE(ok.failed);
    EXPECT_EQ(to_byte(ok.map(), 200), 200u);
}
