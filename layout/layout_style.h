// The layout engine's own computed style of an element: TextStyle (font,
// colours, language, link) and BlockStyle (indents, spacing, alignment,
// list, background and border) make up LayoutStyle, which also says how the
// element breaks the flow. An element's style follows from its parent's
// style, the view's initial style (kept in the StyleContext), the built-in
// element defaults table and a handful of presentational attributes; style
// sheets are not run over page markup.
//
// Styles are values: copies share the link action. The page formatter owns
// the style context; styles and contexts belong to the user-interface thread.
#pragma once

#include "core/chars/shared_wstring.h"
#include "layout/layout_length.h"
#include "layout/link_action.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

class ElementSource;

// Font flag bits of a text style (the FontSpec style byte) and the position
// nibble in its high half.
constexpr uint8_t TEXT_BOLD = 0x01, TEXT_ITALIC = 0x02, TEXT_UNDERLINE = 0x04, TEXT_STRIKE = 0x08;
constexpr uint8_t TEXT_FLAG_BITS = 0x0F;
constexpr uint8_t POSITION_SHIFT = 4;
enum TextPosition : uint8_t {
    POSITION_NORMAL = 0,
    POSITION_SUPERSCRIPT = 6,
    POSITION_SUBSCRIPT = 7,
};
// Face 2 of every font table is the fixed-pitch face.
constexpr uint8_t FACE_FIXED_PITCH = 2;

// Size steps are signed bytes; every step taken (nested BIG, FONT SIZE)
// stops at these ends instead of wrapping round.
constexpr int32_t SIZE_STEP_MIN = -128;
constexpr int32_t SIZE_STEP_MAX = 127;
int8_t clamp_size_step(int64_t step);

struct TextStyle {
    // size: the step from the view's base size (0 = the base size).
    FontSpec font {0, 0, 1};
    Colour text_colour = Colour::none();
    Colour background = Colour::none();
    uint16_t language = 0; // from LANG
    LinkActionRef link;

    uint8_t flags() const { return font.style & TEXT_FLAG_BITS; }
    uint8_t position() const { return font.style >> POSITION_SHIFT; }
    void set_flag(uint8_t bit, bool on)
    {
        font.style = uint8_t(on ? font.style | bit : font.style & ~bit);
    }
    void set_position(uint8_t position)
    {
        font.style = uint8_t((font.style & TEXT_FLAG_BITS) | position << POSITION_SHIFT);
    }
};

// ALIGN codes of the attribute value parser.
enum BlockAlignment : uint32_t {
    ALIGN_NOT_SET = 0,
    ALIGN_LEFT = 1,
    ALIGN_RIGHT = 2,
    ALIGN_CENTER = 3,
    ALIGN_JUSTIFY = 4,
    ALIGN_POETRY = 5,
};

// List byte: the kind in bits 0-1, the style in bits 2-7.
enum ListKind : uint8_t { LIST_NONE = 0, LIST_UNORDERED = 1, LIST_ORDERED = 2 };
constexpr uint8_t LIST_KIND_BITS = 0x03;
constexpr uint8_t LIST_STYLE_SHIFT = 2;

// Flags byte of a block style.
constexpr uint8_t BLOCK_FIRST_LINE = 0x01; // first-line indent and space before apply
constexpr uint8_t BLOCK_BORDERED = 0x02;
constexpr uint8_t BLOCK_OWN_BACKGROUND = 0x04; // differs from the parent's

struct BlockStyle {
    LayoutLength left_indent, first_line_indent, right_indent, space_before, space_after;
    uint32_t alignment = ALIGN_NOT_SET;
    uint8_t list = 0;
    uint8_t flags = 0;
    Colour background = Colour::none();
    Colour border_colour = Colour::none();

    uint8_t list_kind() const { return list & LIST_KIND_BITS; }
    uint8_t list_style() const { return list >> LIST_STYLE_SHIFT; }
};

// True when the two blocks must be drawn apart: other backgrounds, one
// bordered and one not, or both bordered in other colours.
bool block_decoration_differs(const BlockStyle& a, const BlockStyle& b);

enum DisplayKind : uint32_t {
    DISPLAY_INLINE = 0,
    DISPLAY_BLOCK = 1,
    DISPLAY_BREAK = 2, // BR, HR, a page break
    DISPLAY_TABLE = 3,
    DISPLAY_ROW = 7,
    DISPLAY_CELL = 8,
    DISPLAY_SECTION = 9,
};

// What an element's start and end do to the flow; the block flow turns them
// into break marks.
enum StyleBreak : uint32_t {
    STYLE_BREAK_NONE = 0,
    STYLE_BREAK_LINE = 1,
    STYLE_BREAK_PARAGRAPH = 2,
    STYLE_BREAK_PAGE = 3, // a line break inside an open table
    STYLE_BREAK_TABLE_END = 4,
    STYLE_BREAK_ROW_END = 5,
    STYLE_BREAK_CELL_END = 6,
};

// How white space in an element's text is laid out (the values of the
// style sheet's white-space property).
enum WhiteSpace : uint8_t {
    WHITE_SPACE_NORMAL = 0, // runs of white space are one space
    WHITE_SPACE_PRE = 1, // line ends and runs of spaces are kept
    WHITE_SPACE_NOWRAP = 2,
};

struct LayoutStyle {
    uint32_t display = DISPLAY_INLINE;
    uint32_t break_before = STYLE_BREAK_NONE;
    uint32_t break_after = STYLE_BREAK_NONE;
    TextStyle text;
    BlockStyle block;
    Colour cell_background = Colour::none(); // BGCOLOR of rows, cells and sections
    uint8_t white_space = WHITE_SPACE_NORMAL; // inherited
};

// Maps a face name to a face index of the window's font table; 0 when the
// face is unknown.
class FaceMapper {
public:
    virtual uint8_t face_index(const char16_t* name, uint32_t length) = 0;

protected:
    virtual ~FaceMapper() = default;
};

// What the page formatter keeps for resolving the styles of its view.
struct StyleContext {
    LayoutStyle initial;
    Colour link_colour = Colour::rgb(0, 0, 255);
    uint8_t underline_links = 0;
    uint8_t show_rules = 0; // the book format shows horizontal rules
    FaceMapper* face_mapper = nullptr; // may be null
    // Whether an anchor's HREF beside FILEPOS -1 names a command page or a
    // book part (the page browser's link parser); none takes no such HREF.
    AnchorLinkTest anchor_link_test = nullptr;
};

// ---- the element defaults table ----

// Mode values of a defaults entry.
enum StyleMode : uint8_t {
    MODE_PARENT = 0,
    MODE_PARENT_PLUS = 1, // lengths: combine_lengths with +1; size: parent + 3n
    MODE_PARENT_MINUS = 2,
    MODE_DEFAULT = 3, // the entry's value; size: exactly 3n
    MODE_INITIAL = 4, // the view's initial value
    MODE_BY_PROPERTY = 5, // text and block groups: property by property
    MODE_COUNTER = 6, // lengths: the parent's value, the default added to the parent's own
};

// Indexes of the 22 mode bytes.
enum StyleModeIndex : uint32_t {
    MI_TEXT_GROUP = 0,
    MI_BLOCK_GROUP = 1,
    MI_SIZE = 2,
    MI_FLAG_0 = 3, // flag bits 0-3 at 3-6
    MI_POSITION = 7,
    MI_FACE = 8,
    MI_TEXT_COLOUR = 9,
    MI_BACKGROUND = 10,
    MI_LENGTH_0 = 11, // the five lengths at 11-15
    MI_ALIGNMENT = 16,
    MI_LIST_KIND = 17,
    MI_LIST_STYLE = 18,
    MI_WHITE_SPACE = 19,
    MI_BLOCK_COLOURS = 20, // background, border colour and the bordered bit
    MI_CELL_BACKGROUND = 21,
    MODE_COUNT = 22,
};

// Lengths of an entry in block style order.
enum StyleLengthIndex : uint32_t {
    LEN_LEFT_INDENT = 0,
    LEN_FIRST_LINE_INDENT = 1,
    LEN_RIGHT_INDENT = 2,
    LEN_SPACE_BEFORE = 3,
    LEN_SPACE_AFTER = 4,
};

struct ElementDefaults {
    uint32_t code = 0; // the markup name code, the key
    uint8_t modes[MODE_COUNT] = {};
    uint8_t reserved_modes[2] = {};
    uint32_t display = DISPLAY_INLINE, break_before = STYLE_BREAK_NONE,
             break_after = STYLE_BREAK_NONE;
    uint8_t size_steps = 0, flag_bits = 0, face = 0, white_space = WHITE_SPACE_NORMAL;
    Colour text_colour = Colour::none(), background = Colour::none();
    uint32_t reserved_words[2] = {};
    LayoutLength lengths[5];
    uint32_t alignment = ALIGN_NOT_SET;
    uint32_t list = 0;
    uint32_t flags = 0;
    Colour block_background = Colour::none(), border_colour = Colour::none();
    Colour cell_background = Colour::none();
};

constexpr uint32_t ELEMENT_DEFAULTS_COUNT = 49;
// Sorted by code.
extern const ElementDefaults ELEMENT_DEFAULTS[ELEMENT_DEFAULTS_COUNT];

// The entry of the element code, or null.
const ElementDefaults* find_element_defaults(uint32_t code);

// Element codes the resolver names.
enum StyleElementCode : uint16_t {
    ELEMENT_H1 = 7,
    ELEMENT_P = 31,
    ELEMENT_BR = 32,
    ELEMENT_HR = 33,
    ELEMENT_A = 48,
    ELEMENT_FONT = 132,
};

struct StyleChanges {
    bool structure = false; // the element breaks the flow before or after
    bool text = false;
    bool block = false;
    bool cell_background = false;
};

// The style of an element from its entry alone: out gets the initial I,
// parent P and entry E combined by the entry's modes. Only the structure,
// text and block flags are set.
StyleChanges inherit_style(const LayoutStyle& initial, const LayoutStyle& parent,
    const ElementDefaults& entry, LayoutStyle& out);

// The whole style of an element: its entry, then its attributes. False, and
// out a copy of the parent with no change, when the element has no entry.
bool resolve_element_style(ElementSource& element, const StyleContext& context,
    const LayoutStyle& parent, LayoutStyle& out, StyleChanges& changes);

// Moves the start past, and shortens the length by, tab, line feed,
// carriage return and space at the start (leading) and the end (trailing).
void trim_blanks(const char16_t*& text, uint32_t& length, bool leading, bool trailing);

} // namespace quil
