// Token scanners on a text's own cursor: each selects its token as the range,
// restores the cursor, and reports the end of the text as condition 2.
#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include "core/text/text_scanner.h"

using namespace quil;
using namespace quil::test;

TEST(ScanTokens, ScanWordWalksThroughATextAndReportsTheEnd)
{
    String s = bytes("  abc def");
    // With no cursor set the scan starts at the beginning of the text, and afterwards the cursor
    // is unset again.
    s.scan_word();
    EXPECT_EQ(s.range_start(), 2u);
    EXPECT_EQ(s.range_end(), 5u);
    EXPECT_EQ(s.cursor(), NO_POSITION);
    EXPECT_EQ(s.condition(), 0);

    // A scan leaves the cursor where it was, so the caller has to move it behind the token;
    // otherwise the next scan would find abc again.
    s.cursor_to_range_end();
    s.scan_word();
    EXPECT_EQ(s.range_start(), 6u);
    EXPECT_EQ(s.range_end(), 9u);
    EXPECT_EQ(s.condition(), 0); // a token that met the end clears it

    s.cursor_to_range_end();
    s.scan_word();
    EXPECT_EQ(s.range_start(), 9u);
    EXPECT_EQ(s.range_end(), 9u);
    EXPECT_EQ(s.condition(), COND_END_OF_TEXT);
    // The cursor is at 9 because the caller put it there before the scan, not because the scan
    // moved it.
    EXPECT_EQ(s.cursor(), 9u);

    // The same walk in UTF-16 and UTF-8.
    for (String t : {String(u"  abc def"), String("  abc def", CODEPAGE_UTF8)}) {
        // Positions are byte offsets, so the UTF-16 text doubles them: the first word starts at 4
        // and the second ends at 18.
        uint32_t unit = t.unit_kind() == UNIT_UTF16 ? 2 : 1;
        t.scan_word();
        EXPECT_EQ(t.range_start(), 2 * unit);
        t.cursor_to_range_end();
        t.scan_word();
        EXPECT_EQ(t.range_end(), 9 * unit);
    }
}

TEST(ScanTokens, SkipBlanksCountsLines)
{
    String s = bytes(" \n\t\n x");
    int32_t lines = 0;
    // Unlike the token scanners, this call moves the cursor itself: it passes five blanks, two of
    // them newlines, and stops on x at byte 5.
    s.skip_blanks(&lines);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(s.cursor(), 5u);
    EXPECT_EQ(s.current_char(), uint32_t('x'));
    s.set_cursor(6, 1);
    // The line counter may be left out. The cursor already stands behind the last character, so
    // the end is reported at once.
    s.skip_blanks();
    EXPECT_EQ(s.condition(), COND_END_OF_TEXT);
}

// An empty token alone does not mean the end: x12 gives no digits and condition 0, while a text of
// blanks gives condition 2. Both have to be looked at.
TEST(ScanTokens, TableOfSimpleScanners)
{
    enum Kind { DIGITS, SIGNED, NAME, STRICT_NAME, ATTRIBUTE };
    struct Case {
        Kind kind;
        const char* text;
        const char* token;
        int32_t condition;
    };
    // A signed number keeps the blank between sign and digits, and the strict name stops at the
    // colon that the plain name accepts. An attribute value ends at '>' even inside quotes, so
    // "a>b" gives a.
    const Case cases[] = {
        {DIGITS, " 123x", "123", 0}, {DIGITS, "x12", "", 0}, {DIGITS, "42", "42", 0},
        {DIGITS, "   ", "", COND_END_OF_TEXT}, {SIGNED, " - 17;", "- 17", 0},
        {SIGNED, "+5", "+5", 0}, {SIGNED, "9a", "9", 0},
        {NAME, " xml:lang-1 rest", "xml:lang-1", 0}, {STRICT_NAME, "xml:lang-1", "xml", 0},
        {NAME, "_a.b", "_a.b", 0}, {NAME, "1abc", "", 0}, {STRICT_NAME, ":x", "", 0},
        {ATTRIBUTE, "abc def", "abc", 0}, {ATTRIBUTE, "abc>", "abc", 0},
        {ATTRIBUTE, "'a b'c", "a b", 0}, {ATTRIBUTE, "\"a>b\"", "a", 0},
        {ATTRIBUTE, "'open", "", 0}, // never touches the condition
    };
    for (const Case& c : cases) {
        String s = bytes(c.text);
        switch (c.kind) {
        case DIGITS:
            s.scan_digits();
            break;
        case SIGNED:
            s.scan_signed_digits();
            break;
        case NAME:
            s.scan_name(false);
            break;
        case STRICT_NAME:
            s.scan_strict_name();
            break;
        case ATTRIBUTE:
            s.scan_attribute_value();
            break;
        }
        EXPECT_EQ(range_bytes(s), c.token) << c.text;
        EXPECT_EQ(s.condition(), c.condition) << c.text;
        EXPECT_EQ(s.cursor(), NO_POSITION);
    }
    // The table compares only the token's text, which is empty wherever the range lies, so the
    // position is checked here.
    String open = bytes("'open");
    open.scan_attribute_value();
    EXPECT_EQ(open.range_start(), 5u); // an empty range at the end
}

TEST(ScanTokens, ScanQuoted)
{
    // The escaped quote does not close the text, and the range holds the raw four characters, so
    // removing the backslash is left to the caller.
    String s = bytes("\"a\\\"b\" tail");
    s.scan_quoted();
    EXPECT_EQ(range_bytes(s), "a\\\"b"); // the backslash stays in the range

    String single = bytes("  'x y'");
    single.scan_quoted();
    EXPECT_EQ(range_bytes(single), "x y");
    EXPECT_EQ(single.condition(), 0);

    // An unclosed quote gives an empty range at the end and condition 2, whereas
    // scan_attribute_value leaves the condition at 0 for the same mistake in the text.
    String unclosed = bytes("'abc");
    unclosed.scan_quoted();
    EXPECT_EQ(unclosed.range_start(), 4u);
    EXPECT_EQ(unclosed.range_end(), 4u);
    EXPECT_EQ(unclosed.condition(), COND_END_OF_TEXT);

    String plain = bytes("abc");
    plain.set_range(1, 2);
    plain.scan_quoted();
    EXPECT_EQ(plain.range_start(), 1u); // not a quote: the range stays
    EXPECT_EQ(plain.range_end(), 2u);

    String wide(u"\"q\"");
    wide.scan_quoted();
    EXPECT_EQ(range_units(wide), u"q");

    int32_t lines = 0;
    String multi = bytes("'a\nb'");
    multi.scan_quoted(&lines);
    EXPECT_EQ(lines, 1);
}

// The count starts at 1, as if one opening character had been passed. In a(b)c)d it goes to 2 at
// '(', back to 1, and reaches 0 at the second ')', which stays outside the range.
TEST(ScanTokens, ScanBalanced)
{
    struct Case {
        const char* text;
        uint32_t open, close;
        bool stop_at_open;
        int result;
        const char* token;
        // Tells the empty ranges apart: amp &lt; stops at the '&' at 4 and leaves the range at 3,
        // while a(b runs out of text and leaves it at the end.
        uint32_t start;
    };
    const Case cases[] = {
        {"a(b)c)d", '(', ')', false, 0, "a(b)c", 0},
        {"a(b)c)d", '(', ')', true, 1, "", 0}, // empty range at the character before '('
        {"amp;x", '&', ';', true, 0, "amp", 0}, {"amp &lt;", '&', ';', true, 1, "", 3},
        {")", '(', ')', false, 0, "", 0},
        {"a(b", '(', ')', false, 1, "", 3}, // the end before the count reaches 0
    };
    for (const Case& c : cases) {
        String s = bytes(c.text);
        EXPECT_EQ(s.scan_balanced(c.open, c.close, c.stop_at_open), c.result) << c.text;
        EXPECT_EQ(range_bytes(s), c.token) << c.text;
        EXPECT_EQ(s.range_start(), c.start) << c.text;
        EXPECT_EQ(s.cursor(), NO_POSITION);
    }
}

TEST(ScanTokens, ScanBalancedQuotedSkipsQuotedTexts)
{
    String s = bytes("f(\")\", x) rest");
    s.set_cursor(1, 1); // on the '(' already passed: the scan starts after it
    // Steps over the '(' at byte 1, so that the scan begins with the quoted text and does not
    // count this bracket a second time.
    s.next();
    EXPECT_FALSE(s.scan_balanced_quoted('(', ')', 0, false));
    EXPECT_EQ(range_bytes(s), "\")\", x");

    String attr = bytes("a='x)' b)");
    // The ')' at byte 4 is inside quotes and does not count; the one at byte 8 closes the range.
    EXPECT_FALSE(attr.scan_balanced_quoted('(', ')', 1, false));
    EXPECT_EQ(range_bytes(attr), "a='x)' b");

    String open = bytes("a 'unclosed )");
    // The quote never ends, so the final ')' belongs to the quoted text and cannot close anything:
    // the result is true and the range empty.
    EXPECT_TRUE(open.scan_balanced_quoted('(', ')', 0, false));
    EXPECT_TRUE(open.range_empty());
}

TEST(TextScanner, MarksAndSavedCursor)
{
    TextScanner t;
    // The base class has to be named because the scanner's own assign hides the overloads of
    // String.
    t.String::assign("hello world", 11, 1252);
    t.set_cursor(6, 1);
    t.mark_start();
    t.set_cursor(11, 1);
    t.mark_end();
    t.select_mark();
    EXPECT_EQ(range_bytes(t), "world");
    t.set_range(0, 5);
    // Range 0 to 5 and mark 6 to 11 change places, so nothing is lost and a second swap would
    // restore both.
    t.swap_range_and_mark();
    EXPECT_EQ(range_bytes(t), "world");
    EXPECT_EQ(t.mark_start_pos(), 0u);
    EXPECT_EQ(t.mark_end_pos(), 5u);

    t.save_cursor();
    t.set_cursor(2, 1);
    t.restore_cursor();
    EXPECT_EQ(t.cursor(), 11u);

    TextScanner copy;
    copy.assign(t); // only the range's text, and the four scanner fields
    EXPECT_EQ(bytes_of(copy), "world");
    // The marks are copied as plain numbers and not adjusted to the shorter text: 0 to 5 was hello
    // in the source and covers world in the copy.
    EXPECT_EQ(copy.mark_end_pos(), 5u);
}

TEST(TextScanner, StripMarkup)
{
    struct Case {
        const char* text;
        const char* stripped;
    };
    // Comments end only at "-->", so the inner "--" in a -- b does not close one. A '<' without a
    // '>' takes the rest of the text with it, which turns "1 < 2" into "1 ".
    const Case cases[] = {
        {"a<b>c<!-- x -->d<!DOCTYPE y>e", "acde"},
        {"plain", "plain"},
        {"<p>", ""},
        {"x<!-- a -- b --->y", "xy"},
        {"a<>b", "ab"},
        {"a<unclosed", "a"},
        {"1 < 2", "1 "},
    };
    for (const Case& c : cases) {
        TextScanner t;
        t.String::assign(c.text, uint32_t(std::strlen(c.text)), 1252);
        String out;
        t.strip_markup(out);
        EXPECT_EQ(bytes_of(out), c.stripped) << c.text;
        EXPECT_EQ(out.code_page(), 1252);
        EXPECT_EQ(out.range_end(), out.byte_length());
        EXPECT_EQ(t.condition(), 0);
        // When nothing is left over, the scanner's own range is emptied too, with the cursor at
        // its start.
        if (out.is_empty()) {
            EXPECT_TRUE(t.range_empty());
            EXPECT_EQ(t.cursor(), t.range_start());
        }
    }
    // Only the range is stripped.
    TextScanner part;
    part.String::assign("<a>xy<b>z", 9, 1252);
    part.set_range(3, 9);
    String out;
    part.strip_markup(out);
    EXPECT_EQ(bytes_of(out), "xyz");
}
