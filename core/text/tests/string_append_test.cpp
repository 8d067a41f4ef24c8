// Appending to a text: tag adoption and mismatch, characters in each
// encoding, numbers, repeats and byte-size texts.
#include <gtest/gtest.h>

#include "core/text/string.h"
#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

TEST(StringAppend, EmptyTextAdoptsTheTagAndMismatchRecordsError11)
{
    String s;
    s.append(String(u"ab"));
    EXPECT_EQ(s.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(s.unit_kind(), UNIT_UTF16);
    // The mismatch is recorded on the target and nothing is appended, so the text stays ab.
    s.append(bytes("cd", 1252));
    EXPECT_EQ(s.error(), ERR_CODE_PAGE_MISMATCH);
    EXPECT_EQ(units_of(s), u"ab");

    // The range is kept as it was by appends.
    String r = bytes("xy");
    // An append does not stretch the range: it still ends at 1 when the text has grown to three
    // bytes.
    r.set_range(0, 1);
    r.append(bytes("z"));
    EXPECT_EQ(bytes_of(r), "xyz");
    EXPECT_EQ(r.range_end(), 1u);
}

TEST(StringAppend, AppendBytesRules)
{
    struct Case {
        int32_t text_tag;
        int32_t bytes_tag;
        bool appended;
    };
    const Case cases[] = {
        {1252, 1252, true},
        {1252, 65020, false},
        {CODEPAGE_UTF8, CODEPAGE_UTF8, true},
        {CODEPAGE_UTF8, 932, false},
        {CODEPAGE_UTF16, CODEPAGE_UTF16, true},
        {CODEPAGE_UTF16, 1252, false},
    };
    for (const Case& c : cases) {
        String s;
        // Two bytes are two 8-bit characters or one whole UTF-16 unit, so the same start text
        // suits each tag in the table.
        s.set_raw("q\0", 2, unit_kind_for_code_page(c.text_tag), c.text_tag);
        s.append_bytes("zz", 2, c.bytes_tag);
        // A refused append leaves the length at 2; an accepted one makes it 4. Only equal tags are
        // accepted here.
        EXPECT_EQ(s.byte_length(), c.appended ? 4u : 2u) << c.text_tag << " " << c.bytes_tag;
        EXPECT_EQ(s.error(), c.appended ? 0 : ERR_CODE_PAGE_MISMATCH);
    }
    // A UTF-16 text still tagged -1 takes UTF-16 bytes.
    String untagged;
    untagged.set_raw(u"a", 2, UNIT_UTF16, CODEPAGE_UNKNOWN);
    untagged.append_bytes(u"b", 2, CODEPAGE_UTF16);
    EXPECT_EQ(untagged.byte_length(), 4u);

    // Two 8-bit texts of tag -1 (files read without a mark) join.
    String a, b;
    // Two unknown tags count as equal, so these texts join without a mismatch.
    a.set_raw("ab", 2, UNIT_BYTE, CODEPAGE_UNKNOWN);
    b.set_raw("cd", 2, UNIT_BYTE, CODEPAGE_UNKNOWN);
    a.append(b);
    EXPECT_TRUE(a.ok());
    EXPECT_EQ(bytes_of(a), "abcd");

    // Count 0 does nothing; null bytes with a count are refused.
    String n = bytes("x");
    n.append_bytes(nullptr, 0, 1252);
    EXPECT_TRUE(n.ok());
    n.append_bytes(nullptr, 3, 1252);
    EXPECT_EQ(n.error(), ERR_NULL_SOURCE);

    // Appending a text to itself.
    String self = bytes("ab");
    // Source and target share one buffer, so the bytes to copy must stay readable even if the
    // append makes that buffer grow.
    self.append(self);
    EXPECT_EQ(bytes_of(self), "abab");
}

// What does not fit is cut or replaced, depending on the tag. An 8-bit text keeps the low byte, so
// 0x141 is stored as 0x41. UTF-16 with a known tag writes a surrogate pair for 0x1F600, with an
// unknown tag just the low 16 bits, F600. Code points above 0x10FFFF become U+FFFD.
TEST(StringAppend, AppendCharEncodesForTheTag)
{
    struct Case {
        UnitKind kind;
        int32_t tag;
        uint32_t code_point;
        // A std::string with an explicit length, since some encodings contain a zero byte that
        // would end a C string.
        std::string expected_bytes;
    };
    const Case cases[] = {
        {UNIT_BYTE, 1252, 0x141, "\x41"},
        {UNIT_UTF16, CODEPAGE_UTF16, 0x1F600, std::string("\x3D\xD8\x00\xDE", 4)},
        {UNIT_UTF16, CODEPAGE_UTF16, 0x20AC, std::string("\xAC\x20", 2)},
        {UNIT_UTF16, CODEPAGE_UNKNOWN, 0x1F600, std::string("\x00\xF6", 2)},
        {UNIT_MULTIBYTE, CODEPAGE_UTF8, 0xE9, "\xC3\xA9"},
        {UNIT_MULTIBYTE, CODEPAGE_UTF8, 0x1F600, "\xF0\x9F\x98\x80"},
        {UNIT_MULTIBYTE, CODEPAGE_UTF8, 0x110000, "\xEF\xBF\xBD"},
        {UNIT_MULTIBYTE, 932, 0x41, "\x41"},
        {UNIT_MULTIBYTE, 932, 0x82A0, "\x82\xA0"},
        {UNIT_UTF16, CODEPAGE_UTF16, 0x110000, std::string("\xFD\xFF", 2)},
    };
    for (const Case& c : cases) {
        String s;
        s.set_raw(nullptr, 0, c.kind, c.tag);
        uint32_t len = s.append_char(c.code_point);
        EXPECT_EQ(bytes_of(s), c.expected_bytes)
            << std::hex << c.code_point << " tag " << std::dec << c.tag;
        EXPECT_EQ(len, c.expected_bytes.size());
        // encoded_size has to agree with what append_char really writes, or space reserved from it
        // would be wrong.
        EXPECT_EQ(s.encoded_size(c.code_point), c.expected_bytes.size());
        EXPECT_TRUE(s.ok());
    }
    // Unit kind 0: error 5, one byte stored.
    String none;
    none.append_char(0x141);
    EXPECT_EQ(none.error(), ERR_UNIT_KIND);
    EXPECT_EQ(bytes_of(none), "\x41");
}

TEST(StringAppend, AppendRepeatedReservesOnce)
{
    String s = bytes("");
    s.append_repeated('-', 10);
    EXPECT_EQ(bytes_of(s), "----------");
    EXPECT_EQ(s.capacity(), 32u); // one growth: 10 + 22
    String w(u"");
    w.append_repeated(0x1F600, 2);
    // Each of the two characters is a surrogate pair of four bytes.
    EXPECT_EQ(w.byte_length(), 8u);
}

TEST(StringAppend, Numbers)
{
    struct Case {
        int64_t value;
        uint32_t base;
        bool is_signed;
        const char* expected;
    };
    // The magnitude of INT64_MIN does not fit in int64_t, so this case fails if the conversion
    // simply negates the signed value.
    const Case cases[] = {
        {255, 16, false, "FF"}, {0, 10, false, "0"}, {35, 36, false, "Z"}, {-10, 10, true, "-10"},
        {10, 2, true, "1010"}, {INT64_MIN, 10, true, "-9223372036854775808"},
        {7, 0, false, "7"}, // a base without digits reads as decimal
    };
    for (const Case& c : cases) {
        String s = bytes("");
        if (c.is_signed)
            s.append_int(c.value, c.base);
        else
            s.append_unsigned(uint64_t(c.value), c.base);
        EXPECT_EQ(bytes_of(s), c.expected);
    }
    String p = bytes("");
    // The width is a minimum and the flag puts the padding in front. Without the flag it follows
    // the number, and the minus sign counts: -5 at width 4 gets two dots. A number longer than the
    // width, such as 42 at width 1, is not cut.
    p.append_padded_number(7, 10, 3, true, '0');
    EXPECT_EQ(bytes_of(p), "007");
    String q = bytes("");
    q.append_padded_number(-5, 10, 4, false, '.');
    EXPECT_EQ(bytes_of(q), "-5..");
    String wide(u"");
    wide.append_padded_number(42, 10, 1, true, '0');
    EXPECT_EQ(units_of(wide), u"42");
}

TEST(StringAppend, RepeatString)
{
    String text = bytes("abcdef");
    // Only the range is repeated, and the sensitive mark passes to the result.
    text.set_range(1, 3);
    text.set_sensitive(true);
    String out;
    repeat_string(out, text, 3);
    EXPECT_EQ(bytes_of(out), "bcbcbc");
    EXPECT_TRUE(out.is_sensitive());
    EXPECT_EQ(out.range_end(), 6u);
    // The target is also the source, so its range bc must be taken before the text is overwritten.
    repeat_string(text, text, 2); // may be the same text
    EXPECT_EQ(bytes_of(text), "bcbc");
}

TEST(StringAppend, ByteSizeText)
{
    struct Case {
        uint64_t bytes;
        const char16_t* expected;
    };
    // Sizes under a megabyte show whole KB, with 1536 bytes giving 2. From there an exact multiple
    // has no decimals, a value below ten has two and 15.5 has one: 1572864 / 1048576 is 1.50. GB
    // is the largest unit, so 5 << 40 reads 5120 GB.
    const Case cases[] = {
        {0, u"0 KB"},
        {100, u"1 KB"},
        {1536, u"2 KB"},
        {1048576, u"1 MB"},
        {1572864, u"1.50 MB"},
        {1059840, u"1.01 MB"},
        {10485760, u"10 MB"},
        {16252928, u"15.5 MB"},
        // A tenth that rounds up to ten carries: 10.996 MB is 11 MB, not "10.10".
        {(10 * 1024 + 1020) * 1024ull, u"11 MB"},
        {209715200, u"200 MB"},
        {1610612736, u"1.50 GB"},
        {5ull << 40, u"5120 GB"},
    };
    for (const Case& c : cases) {
        String s;
        s.set_byte_size_text(c.bytes);
        EXPECT_EQ(units_of(s), c.expected) << c.bytes;
        EXPECT_EQ(s.code_page(), CODEPAGE_UTF16);
        EXPECT_EQ(s.range_end(), s.byte_length());
    }
}

TEST(StringAppend, AppendConvertedJoinsCodePages)
{
    String s = bytes("caf", 1252);
    // Page 1252 holds both characters, as E9 and 80, so three letters become five bytes with no
    // loss.
    s.append_converted(String(u"\u00e9\u20ac"));
    EXPECT_TRUE(s.ok());
    EXPECT_EQ(bytes_of(s), "caf\xE9\x80");
    EXPECT_EQ(s.code_page(), 1252);

    // Characters the target cannot hold: condition 3, the rest appended.
    String a = bytes("x", CODEPAGE_ASCII7);
    a.append_converted(String(u"\u00e9"));
    EXPECT_EQ(a.condition(), COND_LOSSY);
    // One byte stands in for the character that cannot be held, and the loss is a condition, not
    // an error.
    EXPECT_EQ(a.byte_length(), 2u);

    // Equal tags append as they are; an empty untagged text adopts the tag.
    String same = bytes("a", 1252);
    same.append_converted(bytes("b", 1252));
    EXPECT_EQ(bytes_of(same), "ab");
    String fresh;
    fresh.append_converted(String(u"w"));
    EXPECT_EQ(fresh.code_page(), CODEPAGE_UTF16);

    String wide(u"x");
    wide.append_converted(bytes("\xE9", 1252));
    EXPECT_EQ(units_of(wide), u"x\u00e9");
}

TEST(StringAppend, PieceByPieceGrowthIsGeometric)
{
    String s = bytes("");
    uint32_t growths = 0;
    uint32_t capacity = s.capacity();
    for (int i = 0; i < 100000; ++i) {
        s.append_char('a' + i % 26);
        // A changed capacity marks a growth. Adding a fixed 22 bytes each time would need over
        // 4500 growths for 100000 characters; staying under 40 requires steps that increase with
        // the size.
        if (s.capacity() != capacity) {
            ++growths;
            capacity = s.capacity();
        }
    }
    EXPECT_EQ(s.byte_length(), 100000u);
    EXPECT_LT(growths, 40u);
}
