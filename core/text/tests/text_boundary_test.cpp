// String to and from UTF-16 units: the range alone crosses, code pages are
// converted on the way, nothing is cut at a zero unit, and a text that
// cannot be converted gives nothing rather than its raw bytes.
#include "core/text/text_boundary.h"

#include <gtest/gtest.h>

#include "core/text/tests/text_test_helpers.h"
#include <string>

using namespace quil;
using namespace quil::test;

TEST(TextBoundary, UnitsOfAStringAreItsRangeInUtf16)
{
    // clang-format off
    struct Case {
        const char* label;
        String text;
        std::u16string units;
    } cases[] = {
        {"utf-16", u16(u"abc"), u"abc"},
        {"1252", narrow("\x80" "A"), u"\u20AC" "A"},
        {"utf-8 beyond the BMP", narrow("caf\xC3\xA9 \xF0\x9F\x98\x80", CODEPAGE_UTF8),
            u"caf\u00E9 \U0001F600"},
        {"a zero unit inside", u16(std::u16string(u"a\0b", 3)), std::u16string(u"a\0b", 3)},
        {"empty", String(), u""},
        {"empty utf-16", u16(u""), u""},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(utf16_of(c.text), c.units) << c.label;

    String ranged = u16(u"one two three");
    ranged.set_range(8, 14); // "two" in bytes
    EXPECT_EQ(utf16_of(ranged), u"two");
    String narrow_ranged = narrow("one two");
    narrow_ranged.set_range(4, 7);
    EXPECT_EQ(utf16_of(narrow_ranged), u"two");
}

TEST(TextBoundary, AStringThatCannotBeConvertedGivesNoUnits)
{
    String unknown;
    unknown.set_raw("ab", 2, UNIT_NONE, CODEPAGE_UNKNOWN);
    EXPECT_EQ(utf16_of(unknown), u"");
}

TEST(TextBoundary, AStringOfUnitsIsUtf16WithItsWholeTextInRange)
{
    const std::u16string cases[] = {u"plain", u"\U0001F600 x", std::u16string(u"a\0b", 3), u""};
    for (const std::u16string& units : cases) {
        String text = string_of(units);
        EXPECT_EQ(text.code_page(), CODEPAGE_UTF16);
        EXPECT_EQ(text.unit_kind(), UNIT_UTF16);
        EXPECT_EQ(text.range_start(), 0u);
        EXPECT_EQ(text.range_end(), text.byte_length());
        EXPECT_EQ(range_units(text), units);
        EXPECT_EQ(utf16_of(text), units);
        EXPECT_TRUE(text.ok());
    }
    // A literal and a window of a longer text.
    EXPECT_EQ(units_of(string_of(u"lit")), u"lit");
    const std::u16string longer = u"left|right";
    EXPECT_EQ(units_of(string_of(std::u16string_view(longer).substr(5))), u"right");
}
