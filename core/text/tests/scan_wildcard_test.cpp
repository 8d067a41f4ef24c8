// The wildcard matcher: leftmost match, lazy stars, '?', '#' and escapes,
// and its state stack.
#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include "core/text/text_scanner.h"

using namespace quil;
using namespace quil::test;

TEST(ScanWildcard, TableOfPatterns)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool exact;
        const char* selected; // null: no match
        // The character matched by the last '#', or 0. A pattern without '#' also gives 0 on
        // success, as b*d does, so only the range tells a match from a miss.
        uint32_t result;
    };
    // The leftmost start wins over a shorter match further on: a*c in xab-ac takes ab-ac, not ac.
    // The last case has ten stars over forty equal letters and no b, where trying every split
    // between the stars would take far too long.
    const Case cases[] = {
        {"abcde", "b*d", true, "bcd", 0},
        {"axyz", "x#z", true, "xyz", 'y'},
        {"a*b", "a\\*", true, "a*", 0},
        {"ab", "a\\*", true, nullptr, 0},
        {"abc", "q", true, nullptr, 0},
        {"abcbd", "b*d", true, "bcbd", 0}, // the star backs off until d matches
        {"xaybyc", "a*b", true, "ayb", 0}, // lazy: the first b
        {"file.TXT", "*.txt", false, "file.TXT", 0},
        {"file.TXT", "*.txt", true, nullptr, 0},
        {"news_12_x", "news_#*", true, "news_12_x", '1'}, // final star takes the rest
        {"abc", "??", true, "ab", 0},
        {"ab", "???", true, nullptr, 0}, // every '?' must be consumed
        {"a1b2", "#b#", true, "1b2", '2'}, // the last '#' is the result
        {"aaa", "a*a*a", true, "aaa", 0},
        {"abcd", "*", true, "abcd", 0},
        {"abXcd", "b?c", false, "bXc", 0},
        {"xab-ac", "a*c", true, "ab-ac", 0},
        {"ab-ab-c", "a#*a#-c", true, "ab-ab-c", 'b'},
        {"aXbYcZ", "*b*c#", true, "aXbYcZ", 'Z'},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*b", true, nullptr, 0},
    };
    for (const Case& c : cases) {
        String text = bytes(c.text);
        String pattern = bytes(c.pattern);
        uint32_t result = text.match_wildcard(pattern, c.exact);
        EXPECT_EQ(result, c.result) << c.text << " ~ " << c.pattern;
        if (c.selected) {
            EXPECT_EQ(range_bytes(text), c.selected) << c.text << " ~ " << c.pattern;
        } else {
            // A miss empties the range at the place where the search began, which is 0 here
            // because no cursor is set.
            EXPECT_TRUE(text.range_empty()) << c.text << " ~ " << c.pattern;
            EXPECT_EQ(text.range_start(), 0u);
        }
        EXPECT_EQ(text.cursor(), NO_POSITION);
    }
}

TEST(ScanWildcard, StartsAtTheCursorAndRefusesErrors)
{
    String text = bytes("ab-ab");
    // Starting at 1 skips the a at 0, so the match is the second ab at 3. The cursor itself does
    // not move.
    text.set_cursor(1, 1);
    EXPECT_EQ(text.match_wildcard(bytes("a#"), true), uint32_t('b'));
    EXPECT_EQ(text.range_start(), 3u);
    EXPECT_EQ(text.cursor(), 1u);

    String miss = bytes("abc");
    miss.set_cursor(1, 1);
    miss.match_wildcard(bytes("z"), true);
    EXPECT_EQ(miss.range_start(), 1u); // empty at the cursor
    EXPECT_TRUE(miss.range_empty());

    String broken = bytes("abc");
    // A text with an error is not searched at all: '#' would have matched the a, but the result is
    // 0 and the range stays as set.
    broken.set_error(ERR_READ);
    broken.set_range(0, 3);
    EXPECT_EQ(broken.match_wildcard(bytes("#"), true), 0u);
    EXPECT_EQ(broken.range_end(), 3u);

    String empty_pattern = bytes("abc");
    empty_pattern.set_range(1, 2);
    // An empty pattern counts as a miss and clears the earlier range.
    empty_pattern.match_wildcard(bytes(""), true);
    EXPECT_EQ(empty_pattern.range_end(), 0u);

    String wide(u"Report-2024.HTM");
    // '#' takes the 2, the star takes 024, and the letters match without regard to case.
    EXPECT_EQ(wide.match_wildcard(String(u"report-#*.htm"), false), uint32_t('2'));
    EXPECT_EQ(range_units(wide), u"Report-2024.HTM");
    EXPECT_EQ(wide.condition(), 0);
}

// States come back last in, first out. Popping an empty stack sets a condition and not an error,
// so the stack remains usable and the caller must check is_empty or the condition.
TEST(ScanWildcard, StateStack)
{
    WildcardStateStack stack;
    EXPECT_TRUE(stack.is_empty());
    WildcardState s;
    s.text_pos = 4;
    stack.push(s);
    s.text_pos = 9;
    stack.push(s);
    EXPECT_FALSE(stack.is_empty());
    EXPECT_EQ(stack.pop().text_pos, 9u);
    EXPECT_EQ(stack.pop().text_pos, 4u);
    EXPECT_EQ(stack.condition(), 0);
    stack.pop();
    EXPECT_EQ(stack.condition(), COND_STACK_EMPTY);
    EXPECT_TRUE(stack.ok());
}
