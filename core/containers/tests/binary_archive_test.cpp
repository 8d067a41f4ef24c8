/*
 * Checks how BinaryArchive stores texts and small numbers in a ByteStream, by reading back what
 * was written and by comparing exact bytes. A text seen before is written as a reference into a
 * table that writer and reader each build up in the same order. Damaged input must fail the read
 * and clear the stream's ok flag.
 */
#include "core/containers/binary_archive.h"

#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quil;

namespace {

// A null chars() becomes an empty text, because std::u16string must not be built from a null
// pointer.
std::u16string text_of(const SharedWString& s)
{
    return std::u16string(s.chars() ? s.chars() : u"", s.length());
}

} // namespace

TEST(BinaryArchiveTexts, RoundTripWithBackReferences)
{
    const std::u16string texts[] = {u"hello", u"", u"Gr\u00FC\u00DFe \u20AC", u"hello",
        u"\U0001F600 pair", u"Gr\u00FC\u00DFe \u20AC", u""};
    ByteStream s;
    BinaryArchive out(&s);
    for (const std::u16string& t : texts)
        out.write_wide_string(SharedWString(t.c_str(), uint32_t(t.size())));
    EXPECT_TRUE(s.is_ok());
    EXPECT_EQ(out.string_count(), 3u); // empty texts never enter the table

    // A second archive starts with an empty table, so the references resolve only if reading
    // rebuilds it in writing order.
    BinaryArchive in(&s);
    for (const std::u16string& t : texts) {
        // The old content shows that reading an empty text really replaces it.
        SharedWString got(u"stale");
        ASSERT_TRUE(in.read_wide_string(got));
        EXPECT_EQ(text_of(got), t);
    }
    EXPECT_EQ(in.string_count(), 3u);
    EXPECT_EQ(s.remaining(), 0u);
    EXPECT_TRUE(s.is_ok());
}

TEST(BinaryArchiveTexts, SameTextTwiceIsStoredOnceThenAsOne)
{
    ByteStream s;
    BinaryArchive a(&s);
    a.write_wide_string(SharedWString(u"ab"));
    a.write_wide_string(SharedWString(u"ab"));
    a.write_wide_string(SharedWString());
    // 2 x 2 bytes as the number 4 (0x84), "ab", back-reference 0 as 1 (0x81), empty 0 (0x80).
    EXPECT_EQ(bytes_of(s), (std::vector<uint8_t> {0x84, 'a', 'b', 0x81, 0x80}));
}

// An odd number is a reference, an even one twice the byte length: 83 is 3, so entry 1 of an empty
// table, and 8A is 10, so 5 bytes where one follows. The third case, lowest group first, is
// FFFFFFFE.
TEST(BinaryArchiveTexts, BadInputClearsOk)
{
    struct Case {
        std::vector<uint8_t> bytes;
    };
    // A back-reference beyond the table; a length beyond the stream (no
    // reservation is made for it); the largest even length; a cut number.
    for (const Case& c : {Case {{0x83}}, Case {{0x0A | 0x80, 'a'}},
             Case {{0x7E, 0x7F, 0x7F, 0x7F, 0x8F}}, Case {{0x02}}}) {
        ByteStream s;
        s.write(c.bytes.data(), uint32_t(c.bytes.size()));
        BinaryArchive a(&s);
        SharedWString out;
        EXPECT_FALSE(a.read_wide_string(out));
        EXPECT_FALSE(s.is_ok());
        EXPECT_EQ(a.string_count(), 0u);
    }
}

TEST(BinaryArchiveBytes, SmallEnumsAndZeroBytes)
{
    ByteStream s;
    BinaryArchive a(&s);
    a.write_byte(2);
    a.write_byte(3);
    a.write_zero_byte();
    a.write_byte(1);
    a.write_varint(300);
    uint8_t v;
    EXPECT_TRUE(a.read_small_enum(v));
    EXPECT_EQ(v, 2);
    // The rejected 3 is still consumed, as the next read finds the zero byte.
    EXPECT_FALSE(a.read_small_enum(v));
    EXPECT_TRUE(a.read_zero_byte());
    EXPECT_FALSE(a.read_zero_byte());
    uint32_t n;
    EXPECT_TRUE(a.read_varint(n));
    EXPECT_EQ(n, 300u);
    EXPECT_FALSE(a.read_zero_byte()); // past the end
    EXPECT_FALSE(s.is_ok());
}

TEST(BinaryArchiveTexts, AttachEmptiesTheTable)
{
    ByteStream s;
    BinaryArchive a(&s);
    a.write_wide_string(SharedWString(u"x"));
    EXPECT_EQ(a.string_count(), 1u);
    ByteStream t;
    a.attach(&t);
    EXPECT_EQ(a.string_count(), 0u);
    a.write_wide_string(SharedWString(u"x"));
    // The text is written out again, 2 x 1 as 82, since a reference would point at nothing in the
    // new stream.
    EXPECT_EQ(bytes_of(t), (std::vector<uint8_t> {0x82, 'x'}));
}
