// Computed style: length normalisation by kind, box sides, and every
// property group storing (or refusing) its values.
#include <gtest/gtest.h>

#include <string>

#include "markup/computed_style.h"
#include "markup/tests/markup_test_util.h"

namespace quil {
namespace {

using test::str;
using test::u8;

// One function serves four kinds of length, and the same text can give different results: "1.5em"
// is "2em" as a plain length but "150%" as a line height, and "large" is a font size but no border
// width.
TEST(ComputedStyle, NormalizeLength)
{
    struct Case {
        LengthKind kind;
        const char* value;
        const char* text; // null: the field keeps "old"
    };
    // Pixels are the common unit, at 96 to the inch: 12pt is 12 * 96 / 72 = 16, and 1cm is 37.8,
    // rounded to 38. Pixel results carry no unit, em and percent keep theirs, and halves round
    // away from zero, so 2.5PX gives 3. An ex counts as half an em. Font sizes map to steps 1 to 7
    // or to a signed step relative to the parent, and a value too large for 32 bits stops at
    // 2147483647.
    const Case cases[] = {
        // font sizes
        {LENGTH_FONT_SIZE, "12px", "2"},
        {LENGTH_FONT_SIZE, "16px", "3"},
        {LENGTH_FONT_SIZE, "18pt", "5"},
        {LENGTH_FONT_SIZE, "11px", "1"},
        {LENGTH_FONT_SIZE, "20px", "4"},
        {LENGTH_FONT_SIZE, "39px", "6"},
        {LENGTH_FONT_SIZE, "40px", "7"},
        {LENGTH_FONT_SIZE, "150%", "+2"},
        {LENGTH_FONT_SIZE, "2em", "+3"},
        {LENGTH_FONT_SIZE, "1.2em", "+1"},
        {LENGTH_FONT_SIZE, "0.8em", "-1"},
        {LENGTH_FONT_SIZE, "0.6em", "-2"},
        {LENGTH_FONT_SIZE, "0.5em", "-3"},
        {LENGTH_FONT_SIZE, "2ex", nullptr}, // 1em: the parent's size
        {LENGTH_FONT_SIZE, "0.9em", nullptr},
        {LENGTH_FONT_SIZE, "100%", nullptr},
        {LENGTH_FONT_SIZE, "large", "5"},
        {LENGTH_FONT_SIZE, " XX-Small ", "1"},
        {LENGTH_FONT_SIZE, "larger", "+1"},
        {LENGTH_FONT_SIZE, "smaller", "-1"},
        {LENGTH_FONT_SIZE, "1in", "7"},
        {LENGTH_FONT_SIZE, "big", nullptr},
        // border widths
        {LENGTH_BORDER_WIDTH, "thin", "1"},
        {LENGTH_BORDER_WIDTH, "medium", "1"},
        {LENGTH_BORDER_WIDTH, "3px", "1"},
        {LENGTH_BORDER_WIDTH, "0", "0"},
        {LENGTH_BORDER_WIDTH, "0.5em", "1"},
        {LENGTH_BORDER_WIDTH, "10%", nullptr},
        {LENGTH_BORDER_WIDTH, "large", nullptr},
        // plain lengths
        {LENGTH_PLAIN, "12pt", "16"},
        {LENGTH_PLAIN, "1.5em", "2em"},
        {LENGTH_PLAIN, "0.3em", "0em"},
        {LENGTH_PLAIN, "50%", "50%"},
        {LENGTH_PLAIN, "-1.4em", "-1em"},
        {LENGTH_PLAIN, "2ex", "1em"},
        {LENGTH_PLAIN, "3 m", "3em"},
        {LENGTH_PLAIN, "1pc", "16"},
        {LENGTH_PLAIN, "1in", "96"},
        {LENGTH_PLAIN, "1cm", "38"},
        {LENGTH_PLAIN, "10mm", "38"},
        {LENGTH_PLAIN, "7", "7"},
        {LENGTH_PLAIN, "2.5PX", "3"},
        {LENGTH_PLAIN, ".5em", "1em"},
        {LENGTH_PLAIN, "auto", nullptr},
        {LENGTH_PLAIN, "12furlong", nullptr},
        {LENGTH_PLAIN, "-", nullptr},
        {LENGTH_PLAIN, "", nullptr},
        {LENGTH_PLAIN, "99999999999999999999px", "2147483647"},
        // line heights
        {LENGTH_LINE_HEIGHT, "1.2", "120%"},
        {LENGTH_LINE_HEIGHT, "1.5em", "150%"},
        {LENGTH_LINE_HEIGHT, "18px", "18"},
        {LENGTH_LINE_HEIGHT, "normal", nullptr},
    };
    for (const Case& c : cases) {
        // The field starts with a marker, so a refused value can be told from one that was written
        // as empty text.
        String field = u8("old");
        bool written = normalize_length(u8(c.value), field, c.kind);
        // The return value must agree with the field: true when it was written, false when it was
        // left alone. A caller can thus keep an earlier declaration when a later one is malformed.
        EXPECT_EQ(written, c.text != nullptr) << c.kind << " " << c.value;
        EXPECT_EQ(str(field), c.text ? c.text : "old") << c.kind << " " << c.value;
        // A written field changes to UTF-16 whatever the encoding of the input. A refused one
        // keeps the UTF-8 text set above, so its code page isn't checked.
        if (c.text) {
            EXPECT_EQ(field.code_page(), CODEPAGE_UTF16);
        }
    }
}

// Four different start values show which sides a declaration left untouched and whether two sides
// were swapped.
struct Sides {
    String top = u8("t"), right = u8("r"), bottom = u8("b"), left = u8("l");
    std::string all() { return str(top) + "|" + str(right) + "|" + str(bottom) + "|" + str(left); }
};

TEST(ComputedStyle, BoxSides)
{
    struct Case {
        const char* name;
        const char* value;
        // Whether the name belongs to the property, not whether a length was stored: "auto 2em"
        // counts as taken although top and bottom keep their old values.
        bool taken;
        const char* sides;
    };
    // Values are dealt out in the CSS order of top, right, bottom, left. With two values the
    // bottom copies the top and the left copies the right; with three, only the left is copied, so
    // "1px 2px 3px" gives 1, 2, 3, 2. A fifth value is ignored. Names match in any case but must
    // match whole, which is why "marginal" is refused.
    const Case cases[] = {
        {"margin", "1em", true, "1em|1em|1em|1em"},
        {"margin", "1em 2em", true, "1em|2em|1em|2em"},
        {"margin", "1px 2px 3px", true, "1|2|3|2"},
        {"margin", "10px 20px 30px 40px 50px", true, "10|20|30|40"},
        {"margin", "auto 2em", true, "t|2em|t|2em"},
        {"Margin-Top", "12pt", true, "16|r|b|l"},
        {"margin-right", "1em", true, "t|1em|b|l"},
        {"margin-bottom", "5%", true, "t|r|5%|l"},
        {"margin-left", "3px", true, "t|r|b|3"},
        {"margin-middle", "3px", false, "t|r|b|l"},
        {"marginal", "3px", false, "t|r|b|l"},
        {"padding", "3px", false, "t|r|b|l"},
    };
    for (const Case& c : cases) {
        Sides s;
        // The first argument is the bare property name; the function itself accepts it alone or
        // followed by one of the four side suffixes. The sides are passed by reference and changed
        // in place.
        EXPECT_EQ(parse_box_sides(u"margin", u8(c.name), u8(c.value), s.top, s.right, s.bottom,
                      s.left, LENGTH_PLAIN),
            c.taken)
            << c.name << ": " << c.value;
        EXPECT_EQ(s.all(), c.sides) << c.name << ": " << c.value;
    }
}

TEST(ComputedStyle, Defaults)
{
    ComputedStyle style(1252);
    // Several defaults aren't zero, because zero is itself a value for some properties:
    // list-style-position uses 0 for inside, so its default is 1. Code that tests whether such a
    // field was set must compare with these numbers.
    EXPECT_EQ(style.text_transform, 3);
    EXPECT_EQ(style.float_side, 2);
    EXPECT_EQ(style.clear, 2);
    EXPECT_EQ(style.list_style_position, 1);
    EXPECT_EQ(style.font_weight, 0);
    EXPECT_TRUE(style.font_size.is_empty());
    // The constructor's code page goes to the markup texts. It doesn't govern the length fields,
    // which normalize_length writes as UTF-16.
    EXPECT_EQ(style.before_markup.code_page(), 1252);
    EXPECT_EQ(style.after_markup.code_page(), 1252);
}

TEST(ComputedStyle, EnumeratedProperties)
{
    struct Case {
        const char* name;
        const char* value;
        // A pointer to member lets one loop check any integer field; a new enumerated property
        // needs just a row in the table.
        int32_t ComputedStyle::*field;
        int32_t expected; // the default when the value is refused
    };
    // Numeric weights reduce to bold or not: 600 gives 1 and 400 gives 0. Names and values match
    // in any case, and blanks around a value are dropped, as " Inherit " shows. A refused word
    // such as "small" for text-transform leaves the default of 3.
    const Case cases[] = {
        {"font-style", "italic", &ComputedStyle::font_style, 1},
        {"font-style", "Oblique", &ComputedStyle::font_style, 1},
        {"font-variant", "smallcaps", &ComputedStyle::font_variant, 1},
        {"font-variant", "small-caps", &ComputedStyle::font_variant, 0},
        {"font-weight", "bold", &ComputedStyle::font_weight, 1},
        {"font-weight", "600", &ComputedStyle::font_weight, 1},
        {"font-weight", "400", &ComputedStyle::font_weight, 0},
        {"background-repeat", "no-repeat", &ComputedStyle::background_repeat, 3},
        {"background-attachement", "fixed", &ComputedStyle::background_attachment, 1},
        {"background-attachment", "fixed", &ComputedStyle::background_attachment, 0},
        {"text-decoration", "line-through", &ComputedStyle::text_decoration, 3},
        {"text-decoration", "blink", &ComputedStyle::text_decoration, 4},
        {"text-transform", "uppercase", &ComputedStyle::text_transform, 1},
        {"text-transform", "small", &ComputedStyle::text_transform, 3},
        {"float", "right", &ComputedStyle::float_side, 1},
        {"clear", "both", &ComputedStyle::clear, 3},
        {"display", "oeb-page-foot", &ComputedStyle::display, 4},
        {"display", "none", &ComputedStyle::display, 5},
        {"white-space", "nowrap", &ComputedStyle::white_space, 2},
        {"list-style-type", "upper-alpha", &ComputedStyle::list_style_type, 7},
        {"list-style-type", "none", &ComputedStyle::list_style_type, 8},
        {"list-style-position", "inside", &ComputedStyle::list_style_position, 0},
        {"page-break-before", "always", &ComputedStyle::page_break_before, 1},
        {"PAGE-BREAK-AFTER", " Inherit ", &ComputedStyle::page_break_after, 5},
    };
    for (const Case& c : cases) {
        // A new style for each row, so that a refused value is compared with the default and not
        // with what an earlier row stored.
        ComputedStyle style(CODEPAGE_UTF8);
        style.apply_declaration(u8(c.name), u8(c.value));
        EXPECT_EQ(style.*c.field, c.expected) << c.name << ": " << c.value;
    }
}

TEST(ComputedStyle, TextProperties)
{
    struct Case {
        const char* name;
        const char* value;
        String ComputedStyle::*field;
        const char* expected;
    };
    // Some properties keep their text as written and others pass through length normalisation:
    // word-spacing stays "2px", while a height of "2in" becomes 192 and a thick border becomes 1.
    const Case cases[] = {
        {"font-family", "Georgia, serif", &ComputedStyle::font_family, "Georgia, serif"},
        {"font-size", "18pt", &ComputedStyle::font_size, "5"},
        {"color", "#800000", &ComputedStyle::color, "#800000"},
        {"background-color", "silver", &ComputedStyle::background_color, "silver"},
        {"background-image", "url(a.png)", &ComputedStyle::background_image, "url(a.png)"},
        {"word-spacing", "2px", &ComputedStyle::word_spacing, "2px"},
        {"vertical-align", "super", &ComputedStyle::vertical_align, "super"},
        {"text-align", "center", &ComputedStyle::text_align, "center"},
        {"text-indent", "-1.4em", &ComputedStyle::text_indent, "-1em"},
        {"line-height", "1.2", &ComputedStyle::line_height, "120%"},
        {"border-style", "dashed", &ComputedStyle::border_style, "dashed"},
        {"border-width", "thick", &ComputedStyle::border_width, "1"},
        {"width", "auto", &ComputedStyle::width, ""},
        {"width", "50%", &ComputedStyle::width, "50%"},
        {"height", "2in", &ComputedStyle::height, "192"},
        {"list-style-image", "url(b.gif)", &ComputedStyle::list_style_image, "url(b.gif)"},
    };
    for (const Case& c : cases) {
        ComputedStyle style(CODEPAGE_UTF8);
        // True means that the property is known, even if its value is refused: "width: auto"
        // returns true and leaves the field empty.
        EXPECT_TRUE(style.apply_declaration(u8(c.name), u8(c.value))) << c.name;
        EXPECT_EQ(str(style.*c.field), c.expected) << c.name << ": " << c.value;
    }
}

TEST(ComputedStyle, BorderShorthand)
{
    ComputedStyle a(CODEPAGE_UTF8);
    // The words of the shorthand are sorted by what they are: "solid" goes to the style and "2px"
    // to the width, where any non-zero pixel length becomes 1.
    a.apply_declaration(u8("border"), u8("2px solid red"));
    EXPECT_EQ(str(a.border_style), "solid");
    EXPECT_EQ(str(a.border_width), "1");
    ComputedStyle b(CODEPAGE_UTF8);
    // A lone "0" is a width and must not end up as the style.
    b.apply_declaration(u8("border"), u8("0"));
    EXPECT_EQ(str(b.border_width), "0");
    EXPECT_TRUE(b.border_style.is_empty());
}

TEST(ComputedStyle, LaterDeclarationReplaces)
{
    ComputedStyle style(CODEPAGE_UTF8);
    style.apply_declaration(u8("margin-top"), u8("1em"));
    style.apply_declaration(u8("margin-top"), u8("2em"));
    EXPECT_EQ(str(style.margin_top), "2em");
    // The shorthand replaces the side set earlier, so order of declaration decides and not how
    // specific the property is: the top goes from 2em back to 1em.
    style.apply_declaration(u8("margin"), u8("1em 2em"));
    EXPECT_EQ(str(style.margin_top), "1em");
    EXPECT_EQ(str(style.margin_left), "2em");
}

TEST(ComputedStyle, IgnoredDeclarations)
{
    ComputedStyle style(CODEPAGE_UTF8);
    // The font shorthand is accepted as a known name but stores nothing, so weight, size and
    // family all keep their defaults.
    EXPECT_TRUE(style.apply_declaration(u8("font"), u8("bold 12px Arial")));
    EXPECT_EQ(style.font_weight, 0);
    EXPECT_TRUE(style.font_size.is_empty());
    EXPECT_TRUE(style.font_family.is_empty());
    // An unknown name returns false, which sets it apart from the font case above. Padding is
    // among the unknown names here.
    EXPECT_FALSE(style.apply_declaration(u8("padding"), u8("1em")));
    EXPECT_FALSE(style.apply_declaration(u8("colour"), u8("red")));
    EXPECT_TRUE(style.color.is_empty());
}

} // namespace
} // namespace quil
