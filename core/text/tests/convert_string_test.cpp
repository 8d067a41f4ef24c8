// String conversions between code pages: the early exits, lossy targets,
// the ANSI fallback, refusal after an error, out of memory, unit-kind
// matching, and the 1252 copy with references.
#include "core/text/code_page.h"
#include "core/text/string.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>

using namespace quil;
using namespace quil::test;

namespace {

// Switch for refuse_all, the allocation hook of the out-of-memory test: while it is true, each
// allocation the hook is asked about is refused. It is raised just around the conversion under
// test and lowered again before the results are checked.
bool g_refuse = false;
bool refuse_all(size_t)
{
    return g_refuse;
}

} // namespace

TEST(ConvertString, BetweenPages)
{
    // clang-format off
    struct Case {
        // Each row is decoded from its page to UTF-16 and then encoded back, and must return to
        // the same bytes with no loss recorded. The same byte can differ by page: 0x80 is the euro
        // sign in 1252 but a left arrow in 65020.
        std::string bytes;
        int32_t from;
        std::u16string wide;
    } cases[] = {
        {"\x80" "A", 1252, u"\u20AC" "A"},
        {"\x80\x9F", 65020, u"\u2190\u20AC"},
        {"\xE9", 20105, u"i"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", CODEPAGE_UTF8, u"caf\u00E9 \U0001F600"},
        {"\x82\xA0" "a", 932, u"\u3042a"},
        {"\xCF\xF0", 1251, u"\u041F\u0440"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = narrow(c.bytes, c.from);
        ASSERT_TRUE(s.to_utf16()) << c.from;
        EXPECT_EQ(s.code_page(), CODEPAGE_UTF16);
        EXPECT_EQ(s.unit_kind(), UNIT_UTF16);
        EXPECT_EQ(units_of(s), c.wide) << c.from;
        EXPECT_EQ(s.range_start(), 0u);
        EXPECT_EQ(s.range_end(), s.byte_length());
        // The top bit is dropped on decoding, so 0xE9 becomes 0x69, the letter i, and encoding
        // that cannot bring 0xE9 back.
        if (c.from == 20105)
            continue; // 7-bit decoding is not reversible
        ASSERT_TRUE(s.convert_to(c.from)) << c.from;
        EXPECT_EQ(bytes_of(s), c.bytes) << c.from;
        EXPECT_EQ(s.unit_kind(), unit_kind_for_code_page(c.from));
        EXPECT_EQ(s.condition(), 0) << c.from;
    }
}

TEST(ConvertString, LossyTargetsSetCondition)
{
    // clang-format off
    struct Case {
        // What stands in for a lost character depends on the page: 20105 keeps the low seven bits
        // (0xE9 gives 0x69, i), 65020 writes a space, and 1252 and 1251 write a question mark.
        std::u16string wide;
        int32_t to;
        std::string bytes;
    } cases[] = {
        {u"\u00E9", 20105, "i"},
        {u"\u4E00", 65020, " "},
        {u"a\u4E00", 1252, "a?"},
        {u"\u4E00", 1251, "?"},
    };
    // clang-format on
    for (const auto& c : cases) {
        String s = u16(c.wide);
        EXPECT_TRUE(s.convert_to(c.to)) << c.to;
        EXPECT_EQ(bytes_of(s), c.bytes) << c.to;
        // Loss is recorded as a condition, not an error: the conversion returns true and ok()
        // holds, so a caller that cares about loss has to look at condition().
        EXPECT_EQ(s.condition(), COND_LOSSY) << c.to;
        EXPECT_TRUE(s.ok());
    }
    // The own page's arrows go both ways without loss.
    String arrow = u16(u"\u2190");
    EXPECT_TRUE(arrow.convert_to(65020));
    EXPECT_EQ(bytes_of(arrow), "\x80");
    EXPECT_EQ(arrow.condition(), 0);
    EXPECT_TRUE(arrow.to_utf16());
    EXPECT_EQ(units_of(arrow), u"\u2190");
}

TEST(ConvertString, EarlyExits)
{
    // Same kind and tag: the range becomes the whole text.
    String same = narrow("abcdef", 1252);
    // A narrower range is set first, to show that the early exit still resets it to 0..6 although
    // no byte is converted.
    same.set_range(2, 3);
    EXPECT_TRUE(same.convert(UNIT_BYTE, 1252));
    EXPECT_EQ(same.range_start(), 0u);
    EXPECT_EQ(same.range_end(), 6u);

    // An unknown tag with the same unit kind: only the tag changes.
    String raw;
    // 0x80 has different meanings in 1252 and 1251. The byte stays as it is, because without a
    // known source page there is nothing to convert from.
    raw.set_raw("\x80", 1, UNIT_BYTE, CODEPAGE_UNKNOWN);
    EXPECT_TRUE(raw.convert(UNIT_BYTE, 1251));
    EXPECT_EQ(raw.code_page(), 1251);
    EXPECT_EQ(bytes_of(raw), "\x80");

    // An empty text takes the target.
    String empty;
    EXPECT_TRUE(empty.convert(UNIT_MULTIBYTE, CODEPAGE_UTF8));
    EXPECT_EQ(empty.code_page(), CODEPAGE_UTF8);
    EXPECT_EQ(empty.unit_kind(), UNIT_MULTIBYTE);
}

TEST(ConvertString, UnitKindNoneFails)
{
    String none;
    // A text without a unit kind cannot be read as characters, so the conversion fails and leaves
    // the bytes alone. The second half asks for such a kind as the target, which fails with the
    // same error.
    none.set_raw("ab", 2, UNIT_NONE, 1252);
    EXPECT_FALSE(none.to_utf16());
    EXPECT_EQ(none.error(), ERR_CODE_PAGE);
    EXPECT_EQ(bytes_of(none), "ab");

    String s = narrow("ab", 1252);
    EXPECT_FALSE(s.convert(UNIT_NONE, 1251));
    EXPECT_EQ(s.error(), ERR_CODE_PAGE);
}

TEST(ConvertString, UnknownTagReadAsAnsi)
{
    String s;
    // Here the unit kind has to change, so retagging is not enough. The byte is decoded through
    // the ANSI page, where 0x80 is the euro sign.
    s.set_raw("\x80", 1, UNIT_BYTE, CODEPAGE_UNKNOWN);
    EXPECT_TRUE(s.to_utf16());
    EXPECT_EQ(units_of(s), u"\u20AC");
}

TEST(ConvertString, FailedPageFallsBackToAnsi)
{
    String s = narrow("\x80"
                      "a",
        12345); // a page nothing knows
    EXPECT_TRUE(s.to_utf16());
    // The call returns true and still leaves an error, so the return value alone does not tell
    // that the text was read through a different page than its tag named.
    EXPECT_EQ(s.error(), ERR_ANSI_FALLBACK);
    EXPECT_EQ(units_of(s),
        u"\u20AC"
        "a");

    // Encoding to an unknown page has no fallback.
    String w = u16(u"a");
    EXPECT_FALSE(w.convert_to(12345));
    EXPECT_EQ(w.error(), ERR_CODE_PAGE);
    EXPECT_EQ(units_of(w), u"a");
}

TEST(ConvertString, TextWithErrorRefusesToConvert)
{
    String s = narrow("\x80", 1252);
    // An error already on the text blocks the conversion before anything changes: tag and bytes
    // stay as they were.
    s.set_error(ERR_READ);
    EXPECT_FALSE(s.to_utf16());
    EXPECT_EQ(s.code_page(), 1252);
    EXPECT_EQ(bytes_of(s), "\x80");
    // The qualified name picks the clear that belongs to the error state. Once the error is gone,
    // the same conversion goes through.
    s.ErrorState::clear();
    EXPECT_TRUE(s.to_utf16());
}

TEST(ConvertString, ErrorsLockedStillFails)
{
    String w = u16(u"a");
    // With errors locked, the failure is not recorded and error() stays 0. The false return is
    // then the one sign of it.
    w.lock_errors();
    EXPECT_FALSE(w.convert_to(12345));
    EXPECT_EQ(w.error(), 0);
    EXPECT_EQ(units_of(w), u"a");
}

TEST(ConvertString, OutOfMemoryKeepsText)
{
    // The text is built before the hook is set, so its own allocation is not refused.
    String s = narrow("abc", 1252);
    set_alloc_fail_hook(refuse_all);
    g_refuse = true;
    bool converted = s.to_utf16();
    g_refuse = false;
    set_alloc_fail_hook(nullptr);
    EXPECT_FALSE(converted);
    EXPECT_EQ(s.error(), ERR_NO_MEMORY);
    // Keeping the text means the old buffer may not be given up until the new one has been
    // granted.
    EXPECT_EQ(bytes_of(s), "abc");
    EXPECT_EQ(s.code_page(), 1252);
}

TEST(ConvertString, SensitiveFlagKept)
{
    String s = narrow("secret", 1252);
    // Each conversion moves the text into another form, and the mark must move with it, or later
    // copies would be handled as ordinary text.
    s.set_sensitive(true);
    EXPECT_TRUE(s.to_utf16());
    EXPECT_TRUE(s.is_sensitive());
    EXPECT_TRUE(s.convert_to(CODEPAGE_UTF8));
    EXPECT_TRUE(s.is_sensitive());
    EXPECT_EQ(bytes_of(s), "secret");
}

namespace {
int g_wiped_frees = 0;
int g_dirty_frees = 0;
// Sorts the freed buffers of sensitive texts into wiped and dirty; others are ignored. It reads
// the buffer, so it has to be called while that memory is still valid.
void watch_frees(const uint8_t* buffer, uint32_t capacity, bool sensitive)
{
    if (!sensitive)
        return;
    bool zero = true;
    // The whole capacity is checked, not just the text's length, so bytes left over beyond the end
    // of the text count as dirty too.
    for (uint32_t i = 0; i < capacity; ++i)
        zero &= buffer[i] == 0;
    ++(zero ? g_wiped_frees : g_dirty_frees);
}
} // namespace

TEST(ConvertString, SensitiveOldBufferIsWiped)
{
    String s = narrow("secret", 1252);
    s.set_sensitive(true);
    // The counters are reset and the observer is set after the text exists, and the observer is
    // removed before the text is destroyed. The one free counted is thus that of the 8-bit buffer
    // the conversion replaced.
    g_wiped_frees = g_dirty_frees = 0;
    String::set_free_observer(watch_frees);
    EXPECT_TRUE(s.to_utf16());
    String::set_free_observer(nullptr);
    EXPECT_EQ(g_wiped_frees, 1);
    EXPECT_EQ(g_dirty_frees, 0);
}

TEST(ConvertString, SetCodePageAndMarkUtf16)
{
    String s = narrow("ab", 1252);
    // Setting the page relabels the text without converting it: the bytes stay "ab" while the unit
    // kind follows the page, down to no kind at all for -1.
    s.set_code_page(932);
    EXPECT_EQ(s.unit_kind(), UNIT_MULTIBYTE);
    EXPECT_EQ(bytes_of(s), "ab");
    s.set_code_page(CODEPAGE_UTF16);
    EXPECT_EQ(s.unit_kind(), UNIT_UTF16);
    s.set_code_page(-1);
    EXPECT_EQ(s.unit_kind(), UNIT_NONE);
    s.mark_utf16();
    EXPECT_EQ(s.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(s.unit_kind(), UNIT_UTF16);
}

TEST(ConvertString, MatchUnitKind)
{
    // UTF-16 facing 8-bit: narrowed, then takes the other's kind and tag.
    String sep = u16(u",");
    String utf8 = narrow("a,b", CODEPAGE_UTF8);
    // The text changes to suit its argument, which keeps its own form. This lets a separator or
    // literal be compared with a text of another width.
    EXPECT_TRUE(sep.match_unit_kind(utf8));
    EXPECT_EQ(sep.code_page(), CODEPAGE_UTF8);
    EXPECT_EQ(sep.unit_kind(), UNIT_MULTIBYTE);
    EXPECT_EQ(bytes_of(sep), ",");

    // 8-bit facing UTF-16: widened.
    String lit = narrow(";", 1252);
    String wide = u16(u"x;y");
    EXPECT_TRUE(lit.match_unit_kind(wide));
    EXPECT_EQ(lit.code_page(), CODEPAGE_UTF16);
    EXPECT_EQ(units_of(lit), u";");

    // Two 8-bit texts: the tag is taken without conversion.
    String a = narrow("\xE9", 1252);
    String b = narrow("x", 1251);
    // Only the label changes, so the character does: 0xE9 is an e with acute in 1252 and a
    // Cyrillic letter in 1251.
    EXPECT_TRUE(a.match_unit_kind(b));
    EXPECT_EQ(a.code_page(), 1251);
    EXPECT_EQ(bytes_of(a), "\xE9");
}

TEST(ConvertString, SwapUtf16Bytes)
{
    String s = u16(u"AB");
    // The range counts bytes, so 2..4 is the second unit. B goes from 0x0042 to 0x4200 while A,
    // outside the range, is untouched. An 8-bit text has no byte pairs and is left alone.
    s.set_range(2, 4);
    s.swap_utf16_bytes();
    EXPECT_EQ(units_of(s), std::u16string(u"A") + char16_t(0x4200));
    String n8 = narrow("AB", 1252);
    n8.swap_utf16_bytes();
    EXPECT_EQ(bytes_of(n8), "AB");
}

TEST(ConvertString, AppendConvertedJoinsPages)
{
    String out = u16(u"x");
    // The appended text is converted to the page of the text it joins, so the receiver keeps its
    // own form: 0x80 arrives as U+20AC.
    out.append_converted(narrow("\x80", 1252));
    EXPECT_EQ(units_of(out), u"x\u20AC");
    String n8 = narrow("a", 20105);
    n8.append_converted(u16(u"\u00E9"));
    EXPECT_EQ(bytes_of(n8), "ai");
    // Loss in the appended part is recorded on the receiver: U+00E9 does not fit in seven bits and
    // became i.
    EXPECT_EQ(n8.condition(), COND_LOSSY);
}

TEST(ConvertString, Cp1252WithReferences)
{
    // clang-format off
    struct Case {
        std::u16string in;
        std::string out;
        // True when at least one character had to be written as a numeric reference; this is what
        // the function returns. The number is the decimal code point, so U+4E00 gives 19968, and a
        // surrogate pair is joined first: U+1F600 gives one reference, 128512. Characters the page
        // holds, such as the euro sign, stay single bytes.
        bool referenced;
    } cases[] = {
        {u"\u4E00", "&#19968;", true},
        {u"caf\u00E9 \u20AC", "caf\xE9 \x80", false},
        {u"a\U0001F600b", "a&#128512;b", true},
        {u"\u0100", "&#256;", true}, // no best fit here: the character is kept
        {u"", "", false},
    };
    // clang-format on
    for (const auto& c : cases) {
        String out;
        EXPECT_EQ(encode_cp1252_with_references(u16(c.in), out), c.referenced);
        EXPECT_EQ(bytes_of(out), c.out);
        EXPECT_EQ(out.code_page(), 1252);
    }
    // An 8-bit source is read through its own page.
    String out;
    // 0xCF is U+041F in 1251, which is 1055 in decimal. Read as 1252 it would have been a
    // character of the page and needed no reference.
    EXPECT_TRUE(encode_cp1252_with_references(narrow("\xCF", 1251), out));
    EXPECT_EQ(bytes_of(out), "&#1055;");
}
