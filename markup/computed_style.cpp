// The property groups of the computed style and the length normalisation
// that gives every length the text presentational markup expects.
#include "markup/computed_style.h"

#include "core/chars/shared_wstring.h"
#include "core/text/string.h"

#include <cmath>
#include <string>
#include <vector>

namespace quil {

namespace {

// Trimmed and ASCII lower-cased, for keyword comparisons.
std::u16string folded(const std::u16string& t)
{
    // Blanks go first, then A to Z are shifted by 32; other letters stay as they are. " Bold "
    // becomes "bold", the form the keyword tables below are written in.
    std::u16string f = css_trimmed(t);
    for (char16_t& c : f)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
    return f;
}

std::u16string folded(const String& s)
{
    return folded(utf16_of(s));
}

std::vector<std::u16string> words_of(const std::u16string& t)
{
    // Runs of blanks count as one separator, and the start test drops the empty word that trailing
    // blanks would leave. Callers can therefore read word[0] unchecked; a blank text gives an
    // empty list.
    std::vector<std::u16string> words;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && is_blank_char(t[i]))
            ++i;
        size_t start = i;
        while (i < t.size() && !is_blank_char(t[i]))
            ++i;
        if (i > start)
            words.push_back(t.substr(start, i - start));
    }
    return words;
}

void set_text(String& field, const std::u16string& text)
{
    // The text is handed over as a NUL-terminated pointer, with no length.
    field.assign_utf16(text.c_str());
}

// Table texts must be lower case, because keyword compares them exactly against folded text.
struct StyleKeyword {
    const char16_t* text;
    int32_t value;
};

// The value of the keyword that equals the folded text; false when none.
template <size_t N>
bool keyword(const std::u16string& text, const StyleKeyword (&table)[N], int32_t& out)
{
    for (const StyleKeyword& k : table) {
        if (text == k.text) {
            out = k.value;
            return true;
        }
    }
    return false;
}

template <size_t N>
void set_keyword(const String& value, const StyleKeyword (&table)[N], int32_t& field)
{
    // The result is dropped on purpose of the contract: keyword writes the field on a match alone,
    // so an unknown word leaves the value set by an earlier declaration or the initial one.
    keyword(folded(value), table, field);
}

constexpr StyleKeyword FONT_STYLE[] = {{u"italic", 1}, {u"oblique", 1}, {u"normal", 0}};
constexpr StyleKeyword FONT_VARIANT[] = {{u"normal", 0}, {u"smallcaps", 1}};
// Weights collapse to two states, with the border between 400 and 500: 400 gives 0, 500 gives 1.
constexpr StyleKeyword FONT_WEIGHT[] = {{u"normal", 0}, {u"lighter", 0}, {u"100", 0}, {u"200", 0},
    {u"300", 0}, {u"400", 0}, {u"bold", 1}, {u"bolder", 1}, {u"500", 1}, {u"600", 1}, {u"700", 1},
    {u"800", 1}, {u"900", 1}};
constexpr StyleKeyword BACKGROUND_REPEAT[]
    = {{u"repeat", 0}, {u"repeat-x", 1}, {u"repeat-y", 2}, {u"no-repeat", 3}};
constexpr StyleKeyword BACKGROUND_ATTACHMENT[] = {{u"scroll", 0}, {u"fixed", 1}};
constexpr StyleKeyword TEXT_DECORATION[]
    = {{u"none", 0}, {u"underline", 1}, {u"overline", 2}, {u"line-through", 3}, {u"blink", 4}};
// none is 3 here and 2 in FLOAT_SIDE and CLEAR. The initial values of those fields in the class
// repeat these numbers, so renumbering a table means changing the header too.
constexpr StyleKeyword TEXT_TRANSFORM[]
    = {{u"capitalize", 0}, {u"uppercase", 1}, {u"lowercase", 2}, {u"none", 3}};
constexpr StyleKeyword FLOAT_SIDE[] = {{u"left", 0}, {u"right", 1}, {u"none", 2}};
constexpr StyleKeyword CLEAR[] = {{u"left", 0}, {u"right", 1}, {u"none", 2}, {u"both", 3}};
constexpr StyleKeyword DISPLAY[] = {{u"block", 0}, {u"inline", 1}, {u"list-item", 2},
    {u"oeb-page-head", 3}, {u"oeb-page-foot", 4}, {u"none", 5}};
constexpr StyleKeyword WHITE_SPACE[] = {{u"normal", 0}, {u"pre", 1}, {u"nowrap", 2}};
constexpr StyleKeyword LIST_STYLE_TYPE[]
    = {{u"disc", 0}, {u"circle", 1}, {u"square", 2}, {u"decimal", 3}, {u"lower-roman", 4},
        {u"upper-roman", 5}, {u"lower-alpha", 6}, {u"upper-alpha", 7}, {u"none", 8}};
constexpr StyleKeyword LIST_STYLE_POSITION[] = {{u"inside", 0}, {u"outside", 1}};
// One table serves both page-break-before and page-break-after.
constexpr StyleKeyword PAGE_BREAK[]
    = {{u"auto", 0}, {u"always", 1}, {u"avoid", 2}, {u"left", 3}, {u"right", 4}, {u"inherit", 5}};
// The values are not used. apply_box asks just whether a word of the border shorthand is a style
// name, and then stores the word itself.
constexpr StyleKeyword BORDER_STYLES[] = {{u"none", 0}, {u"dotted", 0}, {u"dashed", 0},
    {u"solid", 0}, {u"double", 0}, {u"groove", 0}, {u"ridge", 0}, {u"inset", 0}, {u"outset", 0}};

// Replaces a keyword by a ready text, where StyleKeyword would give a number.
struct KeywordText {
    const char16_t* keyword;
    const char16_t* text;
};
// The texts are HTML font sizes: 1 to 7 absolute, +1 and -1 relative to the surrounding size.
// normalize_units writes the same scale for numeric sizes.
constexpr KeywordText FONT_SIZE_KEYWORDS[] = {{u"xx-large", u"7"}, {u"x-large", u"6"},
    {u"large", u"5"}, {u"medium", u"4"}, {u"small", u"3"}, {u"x-small", u"2"}, {u"xx-small", u"1"},
    {u"larger", u"+1"}, {u"smaller", u"-1"}};
// Every named width becomes 1, in line with numeric widths, where anything above 0 also becomes 1.
constexpr KeywordText BORDER_WIDTH_KEYWORDS[]
    = {{u"thin", u"1"}, {u"medium", u"1"}, {u"thick", u"1"}};

template <size_t N>
bool keyword_text(const std::u16string& v, const KeywordText (&table)[N], String& field)
{
    // v has to be folded already. The field is written on a match alone.
    for (const KeywordText& k : table) {
        if (v == k.keyword) {
            set_text(field, k.text);
            return true;
        }
    }
    return false;
}

// Absolute units are all converted to pixels, so three cases remain to be written out.
enum class Unit { PIXELS, EM, PERCENT };

// Works in stages: keywords of the kind, a leading number, its unit, then the text form the kind
// asks for. The field is written just before a true return, so a refused value leaves it alone. As
// a plain length, 12pt becomes 16 pixels and the text "16".
bool normalize_units(const std::u16string& raw, String& field, LengthKind kind)
{
    std::u16string v = folded(raw);
    if ((kind == LENGTH_FONT_SIZE && keyword_text(v, FONT_SIZE_KEYWORDS, field))
        || (kind == LENGTH_BORDER_WIDTH && keyword_text(v, BORDER_WIDTH_KEYWORDS, field)))
        return true;

    // A leading number: sign, digits, fraction.
    size_t i = 0;
    // The sign is set aside and applied after the fraction, so that -1.5 is built as 1.5 and then
    // negated rather than as -1 plus 0.5.
    bool negative = false;
    if (i < v.size() && (v[i] == u'+' || v[i] == u'-'))
        negative = v[i++] == u'-';
    float number = 0;
    // Records a digit on either side of the point: .5 and 5. are numbers, while auto, a lone sign
    // or a lone point are refused.
    bool digits = false;
    while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') {
        number = number * 10 + float(v[i++] - u'0');
        digits = true;
    }
    if (i < v.size() && v[i] == u'.') {
        ++i;
        float scale = 0.1f;
        while (i < v.size() && v[i] >= u'0' && v[i] <= u'9') {
            number += float(v[i++] - u'0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (negative)
        number = -number;
    while (i < v.size() && is_blank_char(v[i]))
        ++i;
    // The unit ends at the next blank and anything behind it is ignored, so "1px 2px" reads as
    // 1px.
    size_t end = i;
    while (end < v.size() && !is_blank_char(v[end]))
        ++end;
    std::u16string unit = v.substr(i, end - i);

    Unit kind_of = Unit::PIXELS;
    if (unit.empty()) {
        // A bare line height is a multiple of the font size, so 1.5 becomes 150 percent. For the
        // other kinds a bare number means pixels.
        if (kind == LENGTH_LINE_HEIGHT) {
            number *= 100;
            kind_of = Unit::PERCENT;
        }
    } else if (unit == u"px") {
    } else if (unit == u"pt") {
        // CSS has 96 pixels and 72 points to the inch, hence 4/3: 9pt gives 12. A pica is 12
        // points, or 16 pixels; centimetres and millimetres go through inches.
        number = number * 4 / 3;
    } else if (unit == u"pc") {
        number *= 16;
    } else if (unit == u"in") {
        number *= 96;
    } else if (unit == u"cm") {
        number *= 96 * 0.39370078f;
    } else if (unit == u"mm") {
        number *= 96 * 0.03937008f;
    } else if (unit == u"em" || unit == u"m") {
        kind_of = Unit::EM;
    } else if (unit == u"ex" || unit == u"x") {
        // An ex is taken as half an em, so 4ex becomes 2em.
        number /= 2;
        kind_of = Unit::EM;
    } else if (unit == u"%") {
        kind_of = Unit::PERCENT;
    } else {
        return false;
    }

    if (kind == LENGTH_FONT_SIZE) {
        // Percent and em both measure against the parent's size, so they share the relative steps
        // below: 120% becomes 1.2 and ends as +1.
        if (kind_of == Unit::PERCENT) {
            number *= 0.01f;
            kind_of = Unit::EM;
        }
        const char16_t* size;
        // Limits rise and the first one above the number decides: 16 pixels is not below 14.5 but
        // is below 17, so it gives size 3.
        if (kind_of == Unit::PIXELS) {
            size = number < 11.5f ? u"1"
                : number < 14.5f  ? u"2"
                : number < 17     ? u"3"
                : number < 21     ? u"4"
                : number < 28     ? u"5"
                : number < 40     ? u"6"
                                  : u"7";
        } else if (number < 0.52f) {
            size = u"-3";
        } else if (number < 0.67f) {
            size = u"-2";
        } else if (number < 0.88f) {
            size = u"-1";
        } else if (number > 1.93f) {
            // The upper limits are tested from the largest down. A factor of 2.5 exceeds 1.14 and
            // 1.48 as well, so the opposite order would stop at +1.
            size = u"+3";
        } else if (number > 1.48f) {
            size = u"+2";
        } else if (number > 1.14f) {
            size = u"+1";
        } else {
            return false; // about the parent's size: nothing to say
        }
        set_text(field, size);
        return true;
    }
    // Width is reduced to present or absent: 5px and 0.1em give 1, while 0 gives 0. A percentage
    // is refused.
    if (kind == LENGTH_BORDER_WIDTH) {
        if (kind_of == Unit::PERCENT)
            return false;
        set_text(field, number > 0 ? u"1" : u"0");
        return true;
    }
    // Line heights in em join the percent form, so 1.2em and 120% give the same text.
    if (kind == LENGTH_LINE_HEIGHT && kind_of == Unit::EM) {
        number *= 100;
        kind_of = Unit::PERCENT;
    }
    std::u16string text;
    if (number < 0)
        text += u'-';
    // Rounds the magnitude to the nearest whole number, halves away from zero: 2.5 becomes 3 and
    // -2.5 becomes -3. The sign has already been written, so the digits need none.
    double magnitude = std::floor(std::fabs(double(number)) + 0.5);
    if (magnitude > 2147483647.0)
        magnitude = 2147483647.0; // keeps the text a whole number
    // Forty digits overflow the float to infinity. The cap has to come before this cast, because
    // converting a double outside the range of uint64_t is undefined.
    std::string digits_text = std::to_string(uint64_t(magnitude));
    // The digits are plain char; appending by iterators widens each one to char16_t.
    text.append(digits_text.begin(), digits_text.end());
    if (kind_of == Unit::EM)
        text += u"em";
    else if (kind_of == Unit::PERCENT)
        text += u'%';
    set_text(field, text);
    return true;
}

} // namespace

std::u16string css_trimmed(const std::u16string& t)
{
    // The second loop stops at a, so a text of blanks alone ends with a equal to b and gives an
    // empty string.
    size_t a = 0, b = t.size();
    while (a < b && is_blank_char(t[a]))
        ++a;
    while (b > a && is_blank_char(t[b - 1]))
        --b;
    return t.substr(a, b - a);
}

bool normalize_length(const String& value, String& field, LengthKind kind)
{
    return normalize_units(utf16_of(value), field, kind);
}

bool parse_box_sides(const char16_t* prefix, const String& name, const String& value, String& top,
    String& right, String& bottom, String& left, LengthKind kind)
{
    // The name is folded but the prefix is not, so callers pass the prefix in lower case.
    std::u16string n = folded(name);
    std::u16string p(prefix);
    if (n.compare(0, p.size(), p) != 0)
        return false;
    // What follows the prefix decides: nothing means the shorthand, a known side means one field,
    // and any other rest, as in "marginal", ends in false.
    std::u16string side = n.substr(p.size());
    if (side.empty()) {
        std::vector<std::u16string> words = words_of(utf16_of(value));
        // The order of the pointers is the CSS order, clockwise from the top. Words beyond the
        // fourth are ignored.
        String* sides[4] = {&top, &right, &bottom, &left};
        for (size_t i = 0; i < words.size() && i < 4; ++i)
            normalize_units(words[i], *sides[i], kind);
        // Missing sides copy their opposite, or the top when there is one word. "1em 2px" gives
        // top and bottom "1em", right and left "2". The copies take the normalised text, so they
        // must follow the loop.
        if (words.size() == 1) {
            right = top;
            bottom = top;
            left = top;
        } else if (words.size() == 2) {
            bottom = top;
            left = right;
        } else if (words.size() == 3) {
            left = right;
        }
        return true;
    }
    String* target = side == u"-top" ? &top
        : side == u"-right"          ? &right
        : side == u"-bottom"         ? &bottom
        : side == u"-left"           ? &left
                                     : nullptr;
    if (!target)
        return false;
    // The result is ignored: true tells the caller that the name was recognised, not that the
    // value fitted.
    normalize_length(value, *target, kind);
    return true;
}

ComputedStyle::ComputedStyle(int32_t code_page)
{
    // Just the four markup texts get the code page; the other fields keep the initial values from
    // the class.
    before_markup.set_code_page(code_page);
    open_markup.set_code_page(code_page);
    close_markup.set_code_page(code_page);
    after_markup.set_code_page(code_page);
}

bool ComputedStyle::apply_declaration(const String& name, const String& value)
{
    // The chain stops at the first group that answers true. No name appears in two groups, so
    // their order does not change the outcome.
    return apply_font(name, value) || apply_colour(name, value) || apply_text(name, value)
        || apply_box(name, value) || apply_display(name, value);
}

bool ComputedStyle::apply_font(const String& name, const String& value)
{
    std::u16string n = folded(name);
    if (n == u"font")
        return true; // the shorthand is not taken apart
    // The family list is stored as written, while the branches below reduce their values to a
    // number or a font size.
    if (n == u"font-family")
        font_family = value;
    else if (n == u"font-style")
        set_keyword(value, FONT_STYLE, font_style);
    else if (n == u"font-variant")
        set_keyword(value, FONT_VARIANT, font_variant);
    else if (n == u"font-weight")
        set_keyword(value, FONT_WEIGHT, font_weight);
    else if (n == u"font-size")
        normalize_length(value, font_size, LENGTH_FONT_SIZE);
    else
        return false;
    // Reached for every known name, even when the value was not understood, so that no later group
    // is asked about it.
    return true;
}

bool ComputedStyle::apply_colour(const String& name, const String& value)
{
    std::u16string n = folded(name);
    // Colour, image and position are copied unparsed; a malformed colour is therefore not noticed
    // at this point.
    if (n == u"color")
        color = value;
    else if (n == u"background-color")
        background_color = value;
    else if (n == u"background-image")
        background_image = value;
    else if (n == u"background-position")
        background_position = value;
    else if (n == u"background-repeat")
        set_keyword(value, BACKGROUND_REPEAT, background_repeat);
    else if (n == u"background-attachement") // the spelling style texts are read with
        set_keyword(value, BACKGROUND_ATTACHMENT, background_attachment);
    else
        return false;
    return true;
}

bool ComputedStyle::apply_text(const String& name, const String& value)
{
    std::u16string n = folded(name);
    // Spacing and alignment values stay as written. The indent and the line height are normalised
    // with different kinds, since a bare 2 means 2 pixels for the indent but 200% for the line
    // height.
    if (n == u"word-spacing")
        word_spacing = value;
    else if (n == u"letter-spacing")
        letter_spacing = value;
    else if (n == u"text-decoration")
        set_keyword(value, TEXT_DECORATION, text_decoration);
    else if (n == u"vertical-align")
        vertical_align = value;
    else if (n == u"text-align")
        text_align = value;
    else if (n == u"text-transform")
        set_keyword(value, TEXT_TRANSFORM, text_transform);
    else if (n == u"text-indent")
        normalize_length(value, text_indent, LENGTH_PLAIN);
    else if (n == u"line-height")
        normalize_length(value, line_height, LENGTH_LINE_HEIGHT);
    else
        return false;
    return true;
}

bool ComputedStyle::apply_box(const String& name, const String& value)
{
    // Margins go first because parse_box_sides does its own name matching; its false means no
    // margin name, and the remaining names are then compared.
    if (parse_box_sides(u"margin", name, value, margin_top, margin_right, margin_bottom,
            margin_left, LENGTH_PLAIN))
        return true;
    std::u16string n = folded(name);
    if (n == u"border-style") {
        border_style = value;
    } else if (n == u"border-width") {
        normalize_length(value, border_width, LENGTH_BORDER_WIDTH);
    } else if (n == u"border") {
        // The words may come in any order and each is judged alone. "1px solid black" sets the
        // width to 1 and the style to solid; black fits neither test and is skipped.
        for (const std::u16string& word : words_of(utf16_of(value))) {
            int32_t unused;
            if (keyword(folded(word), BORDER_STYLES, unused))
                set_text(border_style, word);
            else if (word[0] >= u'0' && word[0] <= u'9')
                normalize_units(word, border_width, LENGTH_BORDER_WIDTH);
        }
    } else if (n == u"width") {
        normalize_length(value, width, LENGTH_PLAIN);
    } else if (n == u"height") {
        normalize_length(value, height, LENGTH_PLAIN);
    } else if (n == u"float") {
        set_keyword(value, FLOAT_SIDE, float_side);
    } else if (n == u"clear") {
        set_keyword(value, CLEAR, clear);
    } else {
        return false;
    }
    return true;
}

bool ComputedStyle::apply_display(const String& name, const String& value)
{
    // Keyword properties leave their field alone on an unknown word, whereas the list image is
    // copied as text.
    std::u16string n = folded(name);
    if (n == u"display")
        set_keyword(value, DISPLAY, display);
    else if (n == u"white-space")
        set_keyword(value, WHITE_SPACE, white_space);
    else if (n == u"list-style-type")
        set_keyword(value, LIST_STYLE_TYPE, list_style_type);
    else if (n == u"list-style-image")
        list_style_image = value;
    else if (n == u"list-style-position")
        set_keyword(value, LIST_STYLE_POSITION, list_style_position);
    else if (n == u"page-break-before")
        set_keyword(value, PAGE_BREAK, page_break_before);
    else if (n == u"page-break-after")
        set_keyword(value, PAGE_BREAK, page_break_after);
    else
        return false;
    return true;
}

} // namespace quil
