// Comparing, searching and replacing, in each unit kind (the fast paths for
// single-byte and UTF-16 texts must agree with the character walk).
#include <gtest/gtest.h>

#include "core/text/string.h"
#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

namespace {

// The same ASCII text in three encodings.
String in_tag(const char* text, int32_t tag)
{
    if (tag == CODEPAGE_UTF16) {
        // Each char is widened to one unit, which gives the right character for ASCII only; test
        // texts passed here must stay within it.
        std::u16string w(text, text + std::strlen(text));
        return String(w.c_str());
    }
    return String(text, tag);
}

// One tag for each unit kind that holds text: single-byte, UTF-16 and multibyte. The tables run
// once per tag.
const int32_t TAGS[] = {1252, CODEPAGE_UTF16, CODEPAGE_UTF8};

} // namespace

TEST(StringCompare, TableOfCasesInEveryEncoding)
{
    struct Case {
        const char* a;
        const char* b;
        // With prefix set, the result is 0 as soon as all of b has matched, even if a goes on.
        // With exact set, case is not folded.
        bool prefix;
        bool exact;
        int expected;
    };
    // Folding goes to lower case: '[' is 0x5B and sorts below 'a' at 0x61, but would sort above
    // 'A' at 0x41. When a runs out first, "ab" against "abc" is -1 in a full comparison and 1 in a
    // prefix one, while an empty a gives -1 in the prefix row.
    const Case cases[] = {
        {"abc", "ABC", false, false, 0},
        {"abc", "ABC", false, true, 1},
        {"ab", "abc", false, false, -1},
        {"ab", "abc", true, false, 1},
        {"abc", "ab", true, false, 0},
        {"abc", "ab", false, false, 1},
        {"", "", false, false, 0},
        {"", "a", true, false, -1},
        {"a", "", false, false, 1},
        {"a", "", true, false, 0},
        {"abd", "abc", false, true, 1},
        {"[", "a", false, false, -1}, // '[' < 'a' once folded
        {"Z", "a", false, true, -1},
        {"Z", "a", false, false, 1},
    };
    for (int32_t tag : TAGS) {
        for (const Case& c : cases) {
            String a = in_tag(c.a, tag);
            String b = in_tag(c.b, tag);
            EXPECT_EQ(a.compare(b, c.prefix, c.exact), c.expected)
                << c.a << " vs " << c.b << " tag " << tag << " prefix " << c.prefix;
        }
    }
    // Mixed encodings compare by character value.
    EXPECT_EQ(in_tag("abc", 1252).compare(in_tag("abc", CODEPAGE_UTF16), false, true), 0);
    String same = bytes("x");
    EXPECT_EQ(same.compare(same, false, true), 0);
}

TEST(StringCompare, ComparesOnlyTheRanges)
{
    String a = bytes("xxabcyy");
    a.set_range(2, 5);
    EXPECT_TRUE(a.equals(bytes("abc"), false, true));
    EXPECT_TRUE(a.starts_with(bytes("ab")));
    // The byte after the range is 'y', but the comparison stops at the range end, so "abcy" is no
    // prefix.
    EXPECT_FALSE(a.starts_with(bytes("abcy")));
    EXPECT_TRUE(a.equals_nocase(bytes("ABC")));
    EXPECT_TRUE(bytes("b").greater_nocase(bytes("A")));
    EXPECT_TRUE(String(u"Hello").equals_text_nocase(u"hELLO"));
    EXPECT_TRUE(String(u"Hello world").starts_with_text_nocase(u"HELLO"));
    EXPECT_EQ(a.compare_text("abc", 3, 1252, false, true), 0);
    // A length of -1 takes the text up to its terminator, which gives the same three characters as
    // the call above.
    EXPECT_EQ(a.compare_text("abc", -1, 1252, false, true), 0);
    EXPECT_EQ(String(u"ab").compare_text(u"ab", -1, CODEPAGE_UNKNOWN, false, true), 0);
}

TEST(StringCompare, MultibyteCharactersCompareByLowSixteenBits)
{
    // U+1F600 compares as 0xF600, above U+E000.
    String emoji("\xF0\x9F\x98\x80", CODEPAGE_UTF8);
    String private_use("\xEE\x80\x80", CODEPAGE_UTF8);
    // The low sixteen bits are 0x1F600 & 0xFFFF = 0xF600, greater than 0xE000. Comparing UTF-16
    // units would give the opposite order, because the first unit of the emoji is 0xD83D.
    EXPECT_EQ(emoji.compare(private_use, false, true), 1);
    EXPECT_EQ(
        String("\xC3\xA9t\xC3\xA9", CODEPAGE_UTF8).compare(String(u"\u00e9t\u00e9"), false, true),
        0);
}

TEST(StringCompare, CommonPrefixLength)
{
    EXPECT_EQ(bytes("C:\\Books\\a").common_prefix_length(bytes("c:\\books\\b"), false), 9u);
    EXPECT_EQ(bytes("C:\\Books\\a").common_prefix_length(bytes("c:\\books\\b"), true), 0u);
    EXPECT_EQ(bytes("").common_prefix_length(bytes("abc"), false), 0u);
    EXPECT_EQ(String(u"abc").common_prefix_length(String(u"abd"), true), 2u);
}

TEST(StringFind, TableOfCasesInEveryEncoding)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool exact;
        uint32_t cursor_char; // NO_POSITION: before the first character
        bool found;
        // After a failed search the range is empty at the place where the search began: 0 for
        // NO_POSITION and 3 for the row with the cursor at 3.
        uint32_t start_char;
        uint32_t end_char;
        int32_t condition;
    };
    // "issip" in "mississippi" first matches four characters from 1 and fails at 5. The real match
    // starts at 4, inside the failed attempt, so the search has to resume one character after the
    // old start and not at the mismatch. "aaab" needs the same: the attempt at 0 fails at 2, and
    // the match starts at 1.
    const Case cases[] = {
        {"hello", "lo", true, NO_POSITION, true, 3, 5, 0},
        {"hello", "xyz", true, NO_POSITION, false, 0, 0, COND_END_OF_TEXT},
        {"hello", "LL", false, NO_POSITION, true, 2, 4, 0},
        {"hello", "LL", true, NO_POSITION, false, 0, 0, COND_END_OF_TEXT},
        {"abab", "ab", true, 1, true, 2, 4, 0}, // searches from the cursor
        {"abab", "ab", true, 3, false, 3, 3, COND_END_OF_TEXT},
        {"aaab", "aab", true, NO_POSITION, true, 1, 4, 0}, // restart after a partial match
        {"abc", "abcd", true, NO_POSITION, false, 0, 0, COND_END_OF_TEXT},
        {"abc", "", true, NO_POSITION, false, 0, 0, COND_END_OF_TEXT},
        {"mississippi", "issip", false, NO_POSITION, true, 4, 9, 0},
    };
    for (int32_t tag : TAGS) {
        // The table counts characters but the text counts bytes. As the texts are ASCII, one
        // factor per tag converts between them.
        uint32_t unit = tag == CODEPAGE_UTF16 ? 2 : 1;
        for (const Case& c : cases) {
            String text = in_tag(c.text, tag);
            text.set_cursor(c.cursor_char == NO_POSITION ? NO_POSITION : c.cursor_char * unit, 0);
            bool found = text.find(in_tag(c.pattern, tag), c.exact);
            EXPECT_EQ(found, c.found) << c.text << " / " << c.pattern << " tag " << tag;
            EXPECT_EQ(text.range_start(), c.start_char * unit)
                << c.text << " / " << c.pattern << " tag " << tag;
            EXPECT_EQ(text.range_end(), c.end_char * unit)
                << c.text << " / " << c.pattern << " tag " << tag;
            EXPECT_EQ(text.condition(), c.condition)
                << c.text << " / " << c.pattern << " tag " << tag;
            // find reports through the range and leaves the cursor alone. To go on to the next
            // match, the caller must move the cursor itself.
            EXPECT_EQ(
                text.cursor(), c.cursor_char == NO_POSITION ? NO_POSITION : c.cursor_char * unit);
        }
    }
}

TEST(StringFind, RunsToTheEndOfTheTextAndRefusesOnError)
{
    String text = bytes("abc def");
    text.set_range(0, 2); // the range does not limit the search
    EXPECT_TRUE(text.find(bytes("def"), true));
    EXPECT_EQ(text.range_start(), 4u);

    String broken = bytes("abc");
    broken.set_error(ERR_READ);
    broken.set_range(0, 3);
    // A search that ran and failed would have left an empty range. The end still at 3 shows that
    // the earlier error stopped the call before it touched anything.
    EXPECT_FALSE(broken.find(bytes("b"), true));
    EXPECT_EQ(broken.range_end(), 3u); // nothing happened

    // A multibyte text is searched character by character.
    String u8("x\xC3\xA9y\xC3\xA9z", CODEPAGE_UTF8);
    // The first two-byte letter is at 1, but 'y' follows it, so that match is dropped. The second
    // is at 4, and with 'z' the range ends at 4 + 2 + 1 = 7.
    EXPECT_TRUE(u8.find(String("\xC3\xA9z", CODEPAGE_UTF8), true));
    EXPECT_EQ(u8.range_start(), 4u);
    EXPECT_EQ(u8.range_end(), 7u);

    EXPECT_EQ(count_occurrences(bytes("a-b-c--"), bytes("-"), true), 4u);
    EXPECT_EQ(count_occurrences(String(u"AbAB"), String(u"ab"), false), 2u);
    EXPECT_EQ(count_occurrences(bytes("abc"), bytes(""), true), 0u);
}

TEST(StringReplace, TableOfCases)
{
    struct Case {
        const char* text;
        const char* old_text;
        const char* new_text;
        // -1 replaces every match; a positive number stops after that many.
        int32_t count;
        const char* expected;
        uint32_t replaced;
    };
    // Matching ignores case, so both "aB" and "ab" go in the first row. In "aaaa" the inserted
    // "bb" is not searched again: two replacements leave "bbbb" and the two untouched letters.
    const Case cases[] = {
        {"aBcab", "AB", "x", -1, "xcx", 2},
        {"aaaa", "a", "bb", 2, "bbbbaa", 2},
        {"abc", "", "x", -1, "abc", 0}, // an empty old text replaces nothing
        {"abc", "abcd", "x", -1, "abc", 0},
        {"a.b.c", ".", "", -1, "abc", 2},
    };
    for (int32_t tag : TAGS) {
        for (const Case& c : cases) {
            String s = in_tag(c.text, tag);
            uint32_t n = s.replace_all(in_tag(c.old_text, tag), in_tag(c.new_text, tag), c.count);
            EXPECT_EQ(n, c.replaced) << c.text;
            String expected = in_tag(c.expected, tag);
            // equals compares ranges, so the whole text is selected first to check the parts
            // outside the replaced range as well.
            s.select_all();
            EXPECT_TRUE(s.equals(expected, false, true)) << c.text << " tag " << tag;
        }
    }
}

TEST(StringReplace, WorksInsideTheRangeAndMovesTheCursor)
{
    String s = bytes("aa[aXa]aa");
    s.set_range(3, 6);
    s.set_cursor(8, 1);
    s.set_condition(COND_END_OF_TEXT);
    // The range covers "aXa". Two replacements each add one byte, so the range end moves from 6 to
    // 8 and the cursor from 8 to 10, still on the last 'a'.
    EXPECT_EQ(s.replace_all(bytes("a"), bytes("--"), -1), 2u);
    EXPECT_EQ(bytes_of(s), "aa[--X--]aa");
    EXPECT_EQ(s.range_start(), 3u);
    EXPECT_EQ(s.range_end(), 8u);
    EXPECT_EQ(s.cursor(), 10u); // after the range: moved by the growth
    EXPECT_EQ(s.condition(), 0);

    String t = bytes("abcabc");
    t.set_range(1, 5);
    t.set_cursor(2, 1); // inside the range: moves to its start
    // The range from 1 to 5 holds "bcab", so the 'c' at 2 goes and the one at 5 stays. The cursor
    // stood on the removed character and falls back to the range start, 1.
    t.replace_all(bytes("c"), bytes(""), -1);
    EXPECT_EQ(t.cursor(), 1u);

    String empty = bytes("abc");
    empty.set_range(1, 1);
    // An empty range means nothing to replace, not the whole text, so the 'b' right at that
    // position stays.
    EXPECT_EQ(empty.replace_all(bytes("b"), bytes("x"), -1), 0u);
    EXPECT_EQ(bytes_of(empty), "abc");

    String secret = bytes("pin=1234");
    String masked = bytes("****");
    // The new text's flag passes to the text that receives it, so marking the replacement is
    // enough.
    masked.set_sensitive(true);
    secret.replace_all(bytes("1234"), masked, -1);
    EXPECT_TRUE(secret.is_sensitive());
}

TEST(StringCompare, LongTextsAgreeWithTheCharacterWalk)
{
    // Long identical runs are skipped in blocks; the result must be the one
    // of a character walk, also when the first difference sits inside a
    // multibyte character or just after a block.
    std::string base;
    // Each round adds four bytes, so the base is 280 bytes long and 210 characters, the two-byte
    // letter falling at regular places.
    for (int i = 0; i < 70; ++i)
        base += "ab\xC3\xA9";
    struct Case {
        std::string a, b;
        bool prefix;
        int expected;
    };
    // U+20AC and U+20AD differ in their third byte only. After skipping equal bytes, the
    // comparison must go back to the lead byte to read whole characters. The next row does the
    // same with A9 against A8 and a two-byte lead.
    const Case cases[] = {
        {base + "x", base + "y", false, -1},
        {base + "\xE2\x82\xAC", base + "\xE2\x82\xAD", false, -1}, // U+20AC vs U+20AD
        {base + "\xC3\xA9", base + "\xC3\xA8", false, 1},
        {base, base + "z", false, -1},
        {base, base + "z", true, 1},
        {base + "z", base, true, 0},
        {base + "A", base + "a", false, 0}, // case folded
        {base, base, false, 0},
    };
    for (const Case& c : cases) {
        String a(c.a.c_str(), CODEPAGE_UTF8);
        String b(c.b.c_str(), CODEPAGE_UTF8);
        EXPECT_EQ(a.compare(b, c.prefix, false), c.expected) << c.a.size() << " " << c.b.size();
        // The same texts as UTF-16 give the same answer.
        String wa(a), wb(b);
        // The conversion changes the copies in place. A failure stops the test, as comparing
        // unconverted texts would only repeat the check above.
        ASSERT_TRUE(wa.to_utf16());
        ASSERT_TRUE(wb.to_utf16());
        EXPECT_EQ(wa.compare(wb, c.prefix, false), c.expected);
    }
    std::string bytes_a(200, 'q'), bytes_b(200, 'q');
    // The one difference at 130 has equal bytes on both sides, so the equal run after it must not
    // hide it.
    bytes_b[130] = 'r';
    EXPECT_EQ(
        String(bytes_a.c_str(), 1252).compare(String(bytes_b.c_str(), 1252), false, true), -1);
}

TEST(StringFind, ALeftOverConditionDoesNotStopTheSearch)
{
    for (int32_t tag : TAGS) {
        uint32_t unit = tag == CODEPAGE_UTF16 ? 2 : 1;
        String s = in_tag("abcabc", tag);
        s.set_condition(COND_END_OF_TEXT); // left by an earlier scan
        EXPECT_TRUE(s.find(in_tag("b", tag), true)) << tag;
        EXPECT_EQ(s.range_start(), 1 * unit);
        EXPECT_EQ(s.condition(), COND_END_OF_TEXT); // the end was not reached this time
        EXPECT_TRUE(s.find(in_tag("bc", tag), true));
        // find did not move the cursor, so repeating the call would give the match at 1 again.
        // Moving it to the end of that match, 3, makes the next search find the one at 4, which
        // ends at the end of the text.
        s.cursor_to_range_end();
        EXPECT_TRUE(s.find(in_tag("bc", tag), true));
        EXPECT_EQ(s.range_start(), 4 * unit);
        EXPECT_EQ(s.condition(), 0); // reached the end on the way: cleared
    }
}
