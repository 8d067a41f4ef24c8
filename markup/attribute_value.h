// Attribute values of the page layout: every attribute of a page element that
// is not kept as text is converted once into a 32-bit word (a number, a
// colour, an enumeration code or a flagged length), keyed by the attribute's
// numeric identifier in the layout engine's name table.
#pragma once

#include "core/text/text_utils.h"

#include <cstdint>

namespace quil {

class SharedWString;

// Flags of the converted word.
inline constexpr uint32_t VALUE_EM = 1u << 28; // length in em units
inline constexpr uint32_t VALUE_PERCENT = 1u << 29; // length in percent
inline constexpr uint32_t VALUE_RELATIVE = 1u << 30; // signed size / tab index
inline constexpr uint32_t VALUE_OFFSET = 1u << 31; // signed file position offset
// A file position that is not resolved yet.
inline constexpr uint32_t VALUE_UNRESOLVED_POSITION = 0xFFFFFFFFu;

// Attribute identifiers of the layout engine's name table (the numbering is
// fixed: saved view states hold it).
enum AttributeId : uint16_t {
    ATTR_TITLE = 5,
    ATTR_SPAN = 37,
    ATTR_ALIGN = 51,
    ATTR_COLOR = 52,
    ATTR_BGCOLOR = 53,
    ATTR_WIDTH = 54,
    ATTR_HEIGHT = 55,
    ATTR_SRC = 56,
    ATTR_CLASS = 57,
    ATTR_RECINDEX = 58,
    ATTR_FILEPOS = 59,
    ATTR_INLINE = 60,
    ATTR_BORDER = 61,
    ATTR_CELLSPACING = 62,
    ATTR_CELLPADDING = 63,
    ATTR_ENCODING = 70,
    ATTR_COLSPAN = 89,
    ATTR_ROWSPAN = 90,
    ATTR_VALIGN = 91,
    ATTR_ID = 92,
    ATTR_LANG = 94,
    ATTR_SHAPE = 95,
    ATTR_HREF = 97,
    ATTR_NAME = 98,
    ATTR_METHOD = 101,
    ATTR_ENCTYPE = 102,
    ATTR_ACCESSKEY = 104,
    ATTR_CHECKED = 106,
    ATTR_DISABLED = 107,
    ATTR_READONLY = 108,
    ATTR_SIZE = 109,
    ATTR_MAXLENGTH = 110,
    ATTR_TABINDEX = 113,
    ATTR_MULTIPLE = 114,
    ATTR_ONCLICK = 117,
    ATTR_PAGE_ROLE = 123,
    ATTR_TOPMARGIN = 124,
    ATTR_LEFTMARGIN = 125,
    ATTR_RIGHTMARGIN = 126,
    ATTR_BOTTOMMARGIN = 127,
    ATTR_HSPACE = 128,
    ATTR_VSPACE = 129,
    ATTR_LORECINDEX = 130,
    ATTR_HIRECINDEX = 131,
    ATTR_FACE = 133,
    ATTR_NU = 134,
    ATTR_DESCENT = 135,
    ATTR_BORDERCOLOR = 136,
    ATTR_SELECTED = 139,
    ATTR_AUTO_SUBMIT = 146,
    ATTR_PERSISTENT = 148,
    ATTR_INPUT_RESTRICT = 149,
};

// Converts the text of attribute id. True when the text is valid for the
// attribute; out is written only then. Identifiers without a conversion
// answer false.
[[nodiscard]] bool parse_attribute_value(
    uint16_t id, const char16_t* text, uint32_t length, uint32_t& out);
[[nodiscard]] bool parse_attribute_value(uint16_t id, const SharedWString& text, uint32_t& out);

// True with the value when count is not 0 and every unit is '0'-'9'. A value
// beyond 32 bits fails too (a wrapped number would pass for another one).
[[nodiscard]] bool parse_decimal(const char16_t* chars, uint32_t count, uint32_t& out);

// Colours are 32-bit words with red in the low byte, then green, then blue
// (the widget toolkit's Colour value). The sixteen HTML colour keywords in
// table order: black, silver, gray, white, maroon, red, purple, fuchsia,
// green, lime, olive, yellow, navy, blue, teal, aqua.
int32_t colour_index(uint32_t colour);
// Black for an index outside 0-15.
uint32_t colour_from_index(int32_t index);

// The layout engine's value keyword code of the whole text (ASCII case
// folded), e.g. 1-16 the colour names, 17 left ... 54 latn; false when the
// text is no keyword.
[[nodiscard]] bool find_attribute_keyword(const char16_t* text, uint32_t length, int32_t& code);

} // namespace quil
