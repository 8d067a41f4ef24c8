// The outcome of the style cascade for one element: the CSS properties the
// publisher understands (normalised texts or small enumerations) and the
// four markup texts written around the element.
#pragma once

#include "core/text/string.h"
#include "core/text/text_boundary.h"

#include <cstdint>
#include <string>

namespace quil {

class MarkupDocument;

enum LengthKind : int32_t {
    LENGTH_PLAIN = 1,
    LENGTH_LINE_HEIGHT = 2,
    LENGTH_FONT_SIZE = 3,
    LENGTH_BORDER_WIDTH = 4,
};

class ComputedStyle {
public:
    // The markup texts carry the given code page (the element name's).
    explicit ComputedStyle(int32_t code_page);
    ~ComputedStyle() = default;

    // Stores one declaration in the first property group that knows the
    // name; false when none does.
    bool apply_declaration(const String& name, const String& value);
    bool apply_font(const String& name, const String& value);
    bool apply_colour(const String& name, const String& value);
    bool apply_text(const String& name, const String& value);
    bool apply_box(const String& name, const String& value);
    bool apply_display(const String& name, const String& value);

    // Turns the style into presentational markup: attributes on the element
    // (its style and class attributes removed) and the four markup texts.
    void to_markup(MarkupDocument& document, uint32_t node);

    String font_family;
    int32_t font_style = 0;
    int32_t font_variant = 0;
    int32_t font_weight = 0;
    String font_size;
    String color;
    String background_color;
    String background_image;
    int32_t background_repeat = 0;
    int32_t background_attachment = 0;
    String background_position;
    String word_spacing;
    String letter_spacing;
    int32_t text_decoration = 0;
    String vertical_align;
    int32_t text_transform = 3;
    String text_align;
    String text_indent;
    String line_height;
    String margin_top, margin_right, margin_bottom, margin_left;
    String border_style;
    String border_width;
    String width;
    String height;
    int32_t float_side = 2;
    int32_t clear = 2;
    int32_t display = 0;
    int32_t white_space = 0;
    int32_t list_style_type = 0;
    String list_style_image;
    int32_t list_style_position = 1;
    int32_t page_break_before = 0;
    int32_t page_break_after = 0;
    String before_markup, open_markup, close_markup, after_markup;
    String element_name;
};

// Writes the canonical text of a length into field (UTF-16); false, and the
// field unchanged, when the value does not fit the kind.
bool normalize_length(const String& value, String& field, LengthKind kind);

// Box sides: name equal to prefix spreads up to four words over the sides
// (CSS shorthand); prefix + "-top" etc. sets one side. False when the name
// is not one of these.
bool parse_box_sides(const char16_t* prefix, const String& name, const String& value, String& top,
    String& right, String& bottom, String& left, LengthKind kind);

// Helper shared by the style code (texts reach it as UTF-16 units through
// utf16_of of core/text/text_boundary.h): units trimmed of tab, LF, CR and
// space.
std::u16string css_trimmed(const std::u16string& units);

} // namespace quil
