// The serialised form of a String: both byte orders, measuring, sequences
// of texts, and damaged input (short data, a length that would overflow,
// an impossible unit kind).
#include "core/text/string.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>
#include <vector>

using namespace quil;
using namespace quil::test;

namespace {

// Serialises in two passes: a null buffer makes serialize add up the size, then the same call
// writes into a buffer of exactly that size. Both passes must advance the offset by the same
// amount, or the buffer would be too small or partly unfilled. The tests feed such bytes, or
// hand-made ones, to deserialize and check the text, the cursor and the remaining count.
std::vector<uint8_t> serialized(const String& s, bool big_endian)
{
    size_t size = 0;
    s.serialize(nullptr, size, big_endian);
    std::vector<uint8_t> out(size);
    size_t offset = 0;
    s.serialize(out.data(), offset, big_endian);
    EXPECT_EQ(offset, size);
    return out;
}

} // namespace

TEST(ConvertSerialize, Utf16BothByteOrders)
{
    String a(u"A");
    // The head is three 32-bit numbers: the text's length in bytes (2), the code page tag and the
    // unit kind (2). The text follows, and its units take the same byte order as the head.
    const std::vector<uint8_t> be = {0, 0, 0, 2, 0, 0, 0xFD, 0xEA, 0, 0, 0, 2, 0, 0x41};
    const std::vector<uint8_t> le = {2, 0, 0, 0, 0xEA, 0xFD, 0, 0, 2, 0, 0, 0, 0x41, 0};
    EXPECT_EQ(serialized(a, true), be);
    EXPECT_EQ(serialized(a, false), le);
    for (const auto* form : {&be, &le}) {
        String back;
        const uint8_t* cursor = form->data();
        size_t remaining = form->size();
        // deserialize is not told the byte order, so it has to recognise it from the data. It
        // returns the advanced cursor, here 12 bytes of head plus 2 of text.
        EXPECT_EQ(back.deserialize(cursor, remaining), form->data() + 14);
        EXPECT_EQ(cursor, form->data() + 14);
        EXPECT_EQ(remaining, 0u);
        EXPECT_EQ(back.code_page(), CODEPAGE_UTF16);
        EXPECT_EQ(back.unit_kind(), UNIT_UTF16);
        EXPECT_EQ(units_of(back), u"A");
        EXPECT_EQ(back.range_end(), 2u);
        EXPECT_EQ(back.cursor(), NO_POSITION);
        EXPECT_TRUE(back.ok());
    }
}

TEST(ConvertSerialize, RangeOnlyAndSequences)
{
    String first("abcdef", 1252);
    // Bytes 1 to 3 are selected, so "bcd" is written and the rest of the text is left out.
    first.set_range(1, 4);
    String second(u"\u00E9t\u00E9");
    size_t size = 0;
    // serialize adds to size instead of setting it, which lets several texts be measured, and
    // later written, one after another: 15 bytes, then 18.
    first.serialize(nullptr, size, true);
    second.serialize(nullptr, size, true);
    EXPECT_EQ(size, 12u + 3 + 12 + 6);
    std::vector<uint8_t> buf(size + 5, 0xAA); // trailing bytes stay unread
    size_t offset = 0;
    first.serialize(buf.data(), offset, true);
    second.serialize(buf.data(), offset, true);

    const uint8_t* cursor = buf.data();
    size_t remaining = buf.size();
    String x, y;
    ASSERT_NE(x.deserialize(cursor, remaining), nullptr);
    ASSERT_NE(y.deserialize(cursor, remaining), nullptr);
    EXPECT_EQ(remaining, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.data()), x.byte_length()), "bcd");
    EXPECT_EQ(x.code_page(), 1252);
    EXPECT_EQ(units_of(y), u"\u00E9t\u00E9");
}

TEST(ConvertSerialize, Utf16WithUnknownTagReadsAsUtf16)
{
    // The tag is -1 in 32 bits. The unit kind 2 is enough to read the text as UTF-16, and the tag
    // is replaced to match.
    const std::vector<uint8_t> in = {0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 0x42};
    String s;
    const uint8_t* cursor = in.data();
    size_t remaining = in.size();
    ASSERT_NE(s.deserialize(cursor, remaining), nullptr);
    EXPECT_EQ(s.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(units_of(s), u"B");
}

TEST(ConvertSerialize, DamagedInputGivesError4)
{
    // clang-format off
    struct Case {
        const char* what;
        // In the second case 0xFFFFFFF8 + 12 would wrap to 4 in 32 bits and seem to fit the 16
        // bytes given, so the length has to be compared without that sum.
        std::vector<uint8_t> bytes;
        size_t cursor_after; // where the cursor stays
    } cases[] = {
        {"text shorter than its length", {0, 0, 0, 5, 0, 0, 4, 0xE4, 0, 0, 0, 1, 'a', 'b'}, 12},
        {"length near 2^32 (would wrap when 12 is added)",
         {0xFF, 0xFF, 0xFF, 0xF8, 0, 0, 4, 0xE4, 0, 0, 0, 1, 'a', 'b', 'c', 'd'}, 12},
        {"little-endian length near 2^32", {0xF8, 0xFF, 0xFF, 0xFF, 0xE4, 4, 0, 0, 1, 0, 0, 0, 'a'}, 12},
        {"head cut short", {0, 0, 0, 1, 0, 0}, 0},
        {"empty", {}, 0},
        {"no such unit kind", {0, 0, 0, 1, 0, 0, 4, 0xE4, 0, 0, 0, 9, 'a'}, 12},
    };
    // clang-format on
    for (const auto& c : cases) {
        // The text starts out filled and with an id, so the checks below show that a failed read
        // drops the old content too.
        String s("old", 1252);
        s.set_text_id(7);
        const uint8_t* start = c.bytes.data();
        const uint8_t* cursor = start;
        size_t remaining = c.bytes.size();
        EXPECT_EQ(s.deserialize(cursor, remaining), nullptr) << c.what;
        EXPECT_EQ(s.error(), ERR_NULL_SOURCE) << c.what;
        EXPECT_EQ(s.byte_length(), 0u) << c.what;
        EXPECT_EQ(s.data(), nullptr) << c.what;
        EXPECT_EQ(s.text_id(), -1) << c.what;
        EXPECT_EQ(size_t(cursor - start), c.cursor_after) << c.what;
        // remaining keeps its entry value on failure, even where the cursor has moved past the
        // 12-byte head, so the two no longer describe the same span.
        EXPECT_EQ(remaining, c.bytes.size()) << c.what;
    }
}

TEST(ConvertSerialize, OutOfMemoryLeavesTextEmpty)
{
    String a(u"AB");
    auto bytes = serialized(a, false);
    // The hook goes in after the input is built and comes out before the checks, so the refusal
    // hits the read alone and does not reach later tests.
    set_alloc_fail_hook([](size_t) { return true; });
    String s;
    const uint8_t* cursor = bytes.data();
    size_t remaining = bytes.size();
    const uint8_t* r = s.deserialize(cursor, remaining);
    set_alloc_fail_hook(nullptr);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(s.error(), ERR_NO_MEMORY);
    EXPECT_EQ(s.byte_length(), 0u);
}
