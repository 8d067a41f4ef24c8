// Attribute value conversion: every kind of attribute as a table of texts and
// the words they give (or their failure), plus the digit and colour helpers.
#include <gtest/gtest.h>

#include <string>

#include "core/chars/shared_wstring.h"
#include "markup/attribute_value.h"

namespace quil {
namespace {

// Runs texts through the attribute value parser and its digit, decimal and colour helpers, and
// compares both the returned flag and the output word with expected ones. Most cases sit in one
// table whose rows pair an attribute identifier and a text with the outcome, so a new conversion
// case needs only a new row. Outputs start from a marker value, which lets a failed conversion be
// checked for leaving the caller's word untouched. Language tags, null text and the helpers have
// tests of their own, since they need several calls or inputs that a table row cannot express.
struct AttributeCase {
    uint16_t id;
    const char* text;
    bool ok;
    uint32_t value;
};

// Red is in the low byte and blue in bits 16 to 23, so rgb(0xFF, 0x88, 0) is 0x000088FF. Nothing
// is masked: a component above 0xFF would spill into the next one.
constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16;
}

// In rows with ok false the value is a filler and is not compared. The same text can differ by
// attribute: "" fails for a border, gives all ones for a file position and 1 for a checked flag.
// Lengths share their word with flag bits, so 268435455 (2^28 - 1) is accepted and 268435456 is
// refused.
const AttributeCase CASES[] = {
    // plain numbers
    {ATTR_BORDER, "1 ", true, 1},
    {ATTR_BORDER, "-1", false, 0},
    {ATTR_BORDER, "", false, 0},
    {ATTR_COLSPAN, "\t 3\r\n", true, 3},
    {ATTR_RECINDEX, "00012", true, 12},
    {ATTR_SPAN, "4294967295", true, 0xFFFFFFFFu},
    {ATTR_SPAN, "4294967296", false, 0}, // overflow
    {ATTR_DESCENT, "1a", false, 0},
    {ATTR_HIRECINDEX, "1 2", false, 0},
    // align and vertical align
    {ATTR_ALIGN, "left", true, 1},
    {ATTR_ALIGN, "RIGHT", true, 2},
    {ATTR_ALIGN, "center", true, 3},
    {ATTR_ALIGN, "justify", true, 4},
    {ATTR_ALIGN, "poetry", true, 5},
    {ATTR_ALIGN, "char", false, 0},
    {ATTR_VALIGN, "top", true, 0},
    {ATTR_VALIGN, "middle", true, 1},
    {ATTR_VALIGN, "bottom", true, 2},
    {ATTR_VALIGN, "baseline", true, 3},
    {ATTR_VALIGN, "texttop", true, 4},
    {ATTR_VALIGN, "absmiddle", true, 9},
    {ATTR_VALIGN, "absbottom", true, 10},
    {ATTR_VALIGN, "left", false, 0},
    {ATTR_PAGE_ROLE, "top", true, 0},
    {ATTR_PAGE_ROLE, "bottom", true, 2},
    {ATTR_PAGE_ROLE, "middle", false, 0},
    // colours
    {ATTR_COLOR, "#F00", true, rgb(0xFF, 0, 0)},
    {ATTR_COLOR, "#f80", true, rgb(0xFF, 0x88, 0)},
    {ATTR_BGCOLOR, "#102030", true, rgb(0x10, 0x20, 0x30)},
    {ATTR_BORDERCOLOR, " #A0b0C0 ", true, rgb(0xA0, 0xB0, 0xC0)},
    {ATTR_COLOR, "#ff000", false, 0},
    {ATTR_COLOR, "#ggg", false, 0},
    {ATTR_COLOR, "#12345g", false, 0},
    {ATTR_COLOR, "Navy", true, rgb(0, 0, 0x80)},
    {ATTR_COLOR, "aqua", true, rgb(0, 0xFF, 0xFF)},
    {ATTR_COLOR, "olive", true, rgb(0x80, 0x80, 0)},
    {ATTR_COLOR, "left", false, 0}, // a keyword, but no colour
    {ATTR_COLOR, "orange", false, 0},
    // lengths
    {ATTR_WIDTH, "50%", true, 50 | VALUE_PERCENT},
    {ATTR_WIDTH, "50 %", true, 50 | VALUE_PERCENT},
    {ATTR_HEIGHT, "12pt", true, 12},
    {ATTR_HEIGHT, "12PT", true, 12},
    {ATTR_TOPMARGIN, "2em", true, 2 | VALUE_EM},
    {ATTR_LEFTMARGIN, "2 Em", true, 2 | VALUE_EM},
    {ATTR_RIGHTMARGIN, "7", true, 7},
    {ATTR_BOTTOMMARGIN, "12px", false, 0},
    {ATTR_WIDTH, "%", false, 0},
    {ATTR_WIDTH, "em", false, 0},
    {ATTR_WIDTH, "268435456", false, 0}, // would reach the flag bits
    {ATTR_WIDTH, "268435455%", true, 268435455u | VALUE_PERCENT},
    // file positions
    {ATTR_FILEPOS, "XXXXXXXXXX", true, 0xFFFFFFFFu},
    {ATTR_FILEPOS, "", true, 0xFFFFFFFFu},
    {ATTR_FILEPOS, "+120", true, 120 | VALUE_OFFSET},
    {ATTR_FILEPOS, "-120", true, (0u - 120) | VALUE_OFFSET},
    {ATTR_FILEPOS, "0000001234", true, 1234},
    {ATTR_FILEPOS, "XX12", false, 0},
    {ATTR_FILEPOS, "+", false, 0},
    {ATTR_FILEPOS, "2147483648", false, 0}, // would read as an offset
    // flags
    {ATTR_CHECKED, "", true, 1},
    {ATTR_SELECTED, "anything", true, 1},
    {ATTR_INLINE, "no", true, 1},
    {ATTR_NU, "x", true, 1},
    // encodings and methods
    {ATTR_ENCODING, "xml", true, 0},
    {ATTR_ENCTYPE, "x-www-form-urlencoded", true, 1},
    {ATTR_ENCTYPE, "Application/X-WWW-Form-Urlencoded", true, 1},
    {ATTR_ENCTYPE, "multipart/form-data", true, 2},
    {ATTR_ENCTYPE, "text/plain", false, 0},
    {ATTR_METHOD, "GET", true, 1},
    {ATTR_METHOD, "post", true, 0},
    {ATTR_METHOD, "put", false, 0},
    {ATTR_SHAPE, "circle", true, 0},
    {ATTR_SHAPE, "rect", true, 0},
    {ATTR_SHAPE, "poly", true, 0},
    {ATTR_SHAPE, "default", true, 0},
    {ATTR_SHAPE, "square", false, 0},
    // access key
    {ATTR_ACCESSKEY, "k", true, u'k'},
    {ATTR_ACCESSKEY, " k ", true, u'k'},
    {ATTR_ACCESSKEY, "kk", false, 0},
    {ATTR_ACCESSKEY, "", false, 0},
    // relative numbers
    {ATTR_SIZE, "+2", true, 2 | VALUE_RELATIVE},
    {ATTR_SIZE, "-2", true, ((0u - 2) & ~(VALUE_EM | VALUE_PERCENT)) | VALUE_RELATIVE},
    {ATTR_SIZE, "3", true, 3},
    {ATTR_TABINDEX, "+0", true, VALUE_RELATIVE},
    {ATTR_TABINDEX, "-", false, 0},
    {ATTR_TABINDEX, "+268435456", false, 0},
    // yes-only flags and input restriction
    {ATTR_AUTO_SUBMIT, "yes", true, 1},
    {ATTR_PERSISTENT, "YES", true, 1},
    {ATTR_PERSISTENT, "no", false, 0},
    {ATTR_INPUT_RESTRICT, "hira", true, 52},
    {ATTR_INPUT_RESTRICT, "kata", true, 53},
    {ATTR_INPUT_RESTRICT, "latn", true, 54},
    {ATTR_INPUT_RESTRICT, "cyrl", false, 0},
    // no conversion
    {ATTR_CLASS, "x", false, 0},
    {ATTR_SRC, "a.gif", false, 0},
    {0, "1", false, 0},
    {150, "1", false, 0},
};

TEST(AttributeValue, TableOfKinds)
{
    for (const AttributeCase& c : CASES) {
        // Widens byte by byte, which is right only while the table's texts stay ASCII.
        std::u16string text(c.text, c.text + std::char_traits<char>::length(c.text));
        // No row expects this word on success, so finding it afterwards means the parser wrote
        // nothing.
        uint32_t out = 0xDEADBEEF;
        bool ok = parse_attribute_value(c.id, text.data(), uint32_t(text.size()), out);
        EXPECT_EQ(ok, c.ok) << c.id << " '" << c.text << "'";
        EXPECT_EQ(out, c.ok ? c.value : 0xDEADBEEF) << c.id << " '" << c.text << "'";
        // The shared string form gives the same answer.
        uint32_t out2 = 0xDEADBEEF;
        SharedWString s(text.data(), uint32_t(text.size()));
        EXPECT_EQ(parse_attribute_value(c.id, s, out2), c.ok);
        EXPECT_EQ(out2, out);
    }
}

// Language tags are matched without regard to case or surrounding spaces. An unknown tag still
// succeeds and gives 0, where an unknown keyword for align or method fails.
TEST(AttributeValue, LanguageOfLowerCasedTag)
{
    std::u16string lower = u"en-us", upper = u" EN-US ", none = u"zz-unknown";
    // Starting at 7 shows that the 0 for an unknown tag is really written and not left over.
    uint32_t a = 7, b = 7, c = 7;
    ASSERT_TRUE(parse_attribute_value(ATTR_LANG, lower.data(), uint32_t(lower.size()), a));
    ASSERT_TRUE(parse_attribute_value(ATTR_LANG, upper.data(), uint32_t(upper.size()), b));
    // 0x0409 is the Windows language identifier for US English.
    EXPECT_EQ(a, 0x0409u);
    EXPECT_EQ(b, a);
    ASSERT_TRUE(parse_attribute_value(ATTR_LANG, none.data(), uint32_t(none.size()), c));
    EXPECT_EQ(c, 0u);
    // A tag far longer than a real one must be handled like an unknown one, not rejected.
    std::u16string huge(200, u'a');
    EXPECT_TRUE(parse_attribute_value(ATTR_LANG, huge.data(), uint32_t(huge.size()), c));
    EXPECT_EQ(c, 0u);
}

TEST(AttributeValue, NullTextIsEmpty)
{
    // The length of 3 goes with a null pointer, so the parser must look at the pointer before
    // trusting the length. The outcome then follows the rule for "": a border fails, a file
    // position gives all ones.
    uint32_t out = 5;
    EXPECT_FALSE(parse_attribute_value(ATTR_BORDER, nullptr, 3, out));
    EXPECT_TRUE(parse_attribute_value(ATTR_FILEPOS, nullptr, 3, out));
    EXPECT_EQ(out, 0xFFFFFFFFu);
}

TEST(AttributeValue, HexDigits)
{
    const std::u16string digits = u"0123456789abcdefABCDEF";
    const uint8_t want[]
        = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < digits.size(); ++i) {
        // 99 is no hex digit's value, so a call that returns true without writing is caught.
        uint8_t v = 99;
        EXPECT_TRUE(hex_digit_value(digits[i], v));
        EXPECT_EQ(v, want[i]);
    }
    // Mostly the neighbours of the valid ranges: '/' and ':' around the decimal digits, '@' and
    // 'G' around the capitals, '`' and 'g' around the small letters. U+0660 is a digit in Unicode
    // but not a hex digit here.
    for (char16_t c : std::u16string(u"gG/:@`x \x0660")) {
        uint8_t v = 99;
        EXPECT_FALSE(hex_digit_value(c, v));
        EXPECT_EQ(v, 99);
    }
}

TEST(AttributeValue, Decimal)
{
    struct D {
        const char16_t* text;
        bool ok;
        uint32_t value;
    };
    // The helper is stricter than the attribute parser: "1 " fails here, though a border accepts
    // it. 4294967296 is 2^32 and would wrap to 0 in 32 bits; the twenty nines exceed 64 bits too,
    // so a wider accumulator alone would not catch them.
    const D cases[] = {{u"0", true, 0}, {u"007", true, 7}, {u"4294967295", true, 4294967295u},
        {u"4294967296", false, 0}, {u"99999999999999999999", false, 0}, {u"", false, 0},
        {u"+1", false, 0}, {u"1 ", false, 0}, {u"\x0661", false, 0}};
    for (const D& d : cases) {
        uint32_t out = 42;
        EXPECT_EQ(
            parse_decimal(d.text, uint32_t(std::char_traits<char16_t>::length(d.text)), out), d.ok)
            << std::u16string(d.text).size();
        EXPECT_EQ(out, d.ok ? d.value : 42u);
    }
}

TEST(AttributeValue, ColourTable)
{
    // The round trip holds only if all sixteen colours differ, since a duplicate would come back
    // as the lower or higher index of the pair.
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(colour_index(colour_from_index(i)), i);
    EXPECT_EQ(colour_from_index(5), rgb(0xFF, 0, 0)); // red
    EXPECT_EQ(colour_from_index(13), rgb(0, 0, 0xFF)); // blue
    // An index outside 0 to 15 gives 0, the same word as rgb(0, 0, 0), so the result alone does
    // not tell a bad index from black.
    EXPECT_EQ(colour_from_index(-1), 0u);
    EXPECT_EQ(colour_from_index(16), 0u);
    EXPECT_EQ(colour_index(rgb(1, 2, 3)), -1);
    // The low 24 bits are all zero and only a bit above them is set: the whole word has to match,
    // not just its colour bytes.
    EXPECT_EQ(colour_index(0x01000000u), -1);
}

} // namespace
} // namespace quil
