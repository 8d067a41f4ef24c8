// Word scanning at a text's cursor: letters, digits and numbers by the
// character-property table, references kept inside words when asked.
#include "core/chars/word_scan.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"

using namespace quil;
using namespace quil::test;

TEST(WordScan, ScanWordChars)
{
    struct Case {
        const char* text;
        bool references;
        const char* word;
    };
    const Case cases[] = {
        {"  ...caf\xE9s, more", false, "caf\xE9s"},
        {"--x2\xB2y!", false, "x2\xB2y"},
        {"a&amp;b c", true, "a&amp;b"},
        {"a&amp;b c", false, "a"},
        {", &#233;t\xE9", true, "&#233;t\xE9"},
        {"x#y", true, "x"}, // '#' belongs only inside a reference
        {"...", false, ""},
    };
    for (const Case& c : cases) {
        String s = bytes(c.text);
        scan_word_chars(s, c.references);
        EXPECT_EQ(range_bytes(s), c.word) << c.text;
        EXPECT_EQ(s.cursor(), NO_POSITION);
    }
    String none = bytes("?!");
    none.set_cursor(1, 1);
    scan_word_chars(none, false);
    EXPECT_EQ(none.range_start(), 1u); // nothing consumed: empty at the cursor
    EXPECT_EQ(none.condition(), COND_END_OF_TEXT);

    // Above U+00FF, letters are classified through their 1252 form.
    String wide(u" \u0160koda \u4e00");
    scan_word_chars(wide, false);
    EXPECT_EQ(range_units(wide), u"\u0160koda");
}
