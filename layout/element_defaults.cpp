// The element defaults table: for each of the 49 elements with a style of
// their own, how the style follows from the parent's, the view's initial
// style and the entry's own values. Constant data, sorted by element code.
#include "layout/layout_style.h"

namespace quil {

namespace {

constexpr LayoutLength ZERO = LayoutLength::from_bits(0);
constexpr LayoutLength ONE_EM = LayoutLength::from_bits(1u << LayoutLength::UNIT_SHIFT | 1);

// Builds one entry: the display and breaks, then what the element changes;
// everything not named is the parent's.
struct Entry {
    ElementDefaults e;

    constexpr Entry(uint32_t code, uint32_t display, uint32_t before, uint32_t after)
    {
        e.code = code;
        e.display = display;
        e.break_before = before;
        e.break_after = after;
    }
    constexpr Entry& text_mode(uint32_t index, uint8_t mode)
    {
        e.modes[MI_TEXT_GROUP] = MODE_BY_PROPERTY;
        e.modes[index] = mode;
        return *this;
    }
    constexpr Entry& block_mode(uint32_t index, uint8_t mode)
    {
        e.modes[MI_BLOCK_GROUP] = MODE_BY_PROPERTY;
        e.modes[index] = mode;
        return *this;
    }
    // size: MODE_DEFAULT sets the step to 3n, the parent modes add or take 3n.
    constexpr Entry& size(uint8_t mode, uint8_t n)
    {
        e.size_steps = n;
        return text_mode(MI_SIZE, mode);
    }
    constexpr Entry& flag(uint8_t bit, bool on)
    {
        uint32_t index = MI_FLAG_0;
        for (uint8_t b = bit; b > 1; b >>= 1)
            ++index;
        if (on)
            e.flag_bits = uint8_t(e.flag_bits | bit);
        return text_mode(index, MODE_DEFAULT);
    }
    constexpr Entry& position(uint8_t p)
    {
        e.flag_bits = uint8_t((e.flag_bits & TEXT_FLAG_BITS) | p << POSITION_SHIFT);
        return text_mode(MI_POSITION, MODE_DEFAULT);
    }
    constexpr Entry& face(uint8_t f)
    {
        e.face = f;
        return text_mode(MI_FACE, MODE_DEFAULT);
    }
    // Headings: the size, bold as given, italic, underline and strike off,
    // normal position, and the paragraph lengths of the view.
    constexpr Entry& heading(uint8_t n, bool bold)
    {
        return size(MODE_DEFAULT, n)
            .flag(TEXT_BOLD, bold)
            .flag(TEXT_ITALIC, false)
            .flag(TEXT_UNDERLINE, false)
            .flag(TEXT_STRIKE, false)
            .position(POSITION_NORMAL)
            .paragraph();
    }
    constexpr Entry& length(uint32_t index, uint8_t mode, LayoutLength value)
    {
        e.lengths[index] = value;
        return block_mode(MI_LENGTH_0 + index, mode);
    }
    // First-line indent, space before and space after of the view.
    constexpr Entry& paragraph()
    {
        return length(LEN_FIRST_LINE_INDENT, MODE_INITIAL, ZERO)
            .length(LEN_SPACE_BEFORE, MODE_INITIAL, ZERO)
            .length(LEN_SPACE_AFTER, MODE_INITIAL, ZERO);
    }
    // List items: no first-line indent, the view's spacing.
    constexpr Entry& item()
    {
        return length(LEN_FIRST_LINE_INDENT, MODE_DEFAULT, ZERO)
            .length(LEN_SPACE_BEFORE, MODE_INITIAL, ZERO)
            .length(LEN_SPACE_AFTER, MODE_INITIAL, ZERO);
    }
    constexpr Entry& indent() { return length(LEN_LEFT_INDENT, MODE_PARENT_PLUS, ONE_EM); }
    constexpr Entry& align(uint32_t a)
    {
        e.alignment = a;
        return block_mode(MI_ALIGNMENT, MODE_DEFAULT);
    }
    constexpr Entry& list(uint8_t kind, uint8_t style)
    {
        e.list = uint32_t(kind) | uint32_t(style) << LIST_STYLE_SHIFT;
        block_mode(MI_LIST_KIND, MODE_DEFAULT);
        return block_mode(MI_LIST_STYLE, MODE_DEFAULT);
    }
    constexpr Entry& white_space(uint8_t w)
    {
        e.white_space = w;
        e.modes[MI_WHITE_SPACE] = MODE_DEFAULT;
        return *this;
    }
    // The whole text and block style of the view.
    constexpr Entry& initial()
    {
        e.modes[MI_TEXT_GROUP] = MODE_INITIAL;
        e.modes[MI_BLOCK_GROUP] = MODE_INITIAL;
        return *this;
    }
};

} // namespace

const ElementDefaults ELEMENT_DEFAULTS[ELEMENT_DEFAULTS_COUNT] = {
    Entry(7, DISPLAY_BLOCK, STYLE_BREAK_PAGE, STYLE_BREAK_PARAGRAPH).heading(4, false).e, // H1
    Entry(8, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).heading(3, false).e, // H2
    Entry(9, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).heading(2, true).e, // H3
    Entry(10, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).heading(2, false).e, // H4
    Entry(11, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).heading(1, true).e, // H5
    Entry(12, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).heading(1, true).e, // H6
    Entry(13, DISPLAY_INLINE, 0, 0).size(MODE_PARENT_PLUS, 1).e, // BIG
    Entry(14, DISPLAY_INLINE, 0, 0).size(MODE_PARENT_MINUS, 1).e, // SMALL
    Entry(15, DISPLAY_INLINE, 0, 0).flag(TEXT_UNDERLINE, true).e, // U
    Entry(16, DISPLAY_INLINE, 0, 0).flag(TEXT_ITALIC, true).e, // I
    Entry(17, DISPLAY_INLINE, 0, 0).flag(TEXT_BOLD, true).e, // BOLD
    Entry(18, DISPLAY_INLINE, 0, 0).flag(TEXT_BOLD, true).e, // B
    Entry(19, DISPLAY_INLINE, 0, 0).flag(TEXT_BOLD, true).e, // STRONG
    Entry(20, DISPLAY_INLINE, 0, 0).flag(TEXT_STRIKE, true).e, // S
    Entry(21, DISPLAY_INLINE, 0, 0).flag(TEXT_STRIKE, true).e, // STRIKE
    Entry(22, DISPLAY_INLINE, 0, 0).face(FACE_FIXED_PITCH).e, // CODE
    Entry(23, DISPLAY_INLINE, 0, 0).face(FACE_FIXED_PITCH).e, // SAMP
    Entry(24, DISPLAY_INLINE, 0, 0).face(FACE_FIXED_PITCH).e, // KBD
    Entry(26, DISPLAY_INLINE, 0, 0).flag(TEXT_ITALIC, true).e, // CITE
    Entry(27, DISPLAY_INLINE, 0, 0).flag(TEXT_ITALIC, true).e, // VAR
    Entry(28, DISPLAY_INLINE, 0, 0).flag(TEXT_ITALIC, true).e, // EM
    Entry(29, DISPLAY_INLINE, 0, 0).flag(TEXT_BOLD, true).e, // DFN
    Entry(30, DISPLAY_INLINE, 0, 0).face(FACE_FIXED_PITCH).e, // TT
    Entry(31, DISPLAY_BLOCK, STYLE_BREAK_PARAGRAPH, STYLE_BREAK_PARAGRAPH).paragraph().e, // P
    Entry(32, DISPLAY_BREAK, STYLE_BREAK_LINE, 0).e, // BR
    Entry(33, DISPLAY_BREAK, STYLE_BREAK_PAGE, 0).e, // HR
    Entry(34, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH)
        .indent()
        .paragraph()
        .e, // BLOCKQUOTE
    Entry(35, DISPLAY_BLOCK, STYLE_BREAK_PARAGRAPH, STYLE_BREAK_PARAGRAPH)
        .paragraph()
        .align(ALIGN_CENTER)
        .e, // CENTER
    Entry(36, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).paragraph().e, // DIV
    Entry(37, DISPLAY_INLINE, 0, 0).e, // SPAN
    Entry(38, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH)
        .indent()
        .paragraph()
        .list(LIST_UNORDERED, 1)
        .e, // UL
    Entry(39, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH)
        .indent()
        .paragraph()
        .list(LIST_ORDERED, 0)
        .e, // OL
    Entry(40, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_LINE).item().e, // LI
    Entry(41, DISPLAY_BLOCK, STYLE_BREAK_LINE, STYLE_BREAK_PARAGRAPH).paragraph().e, // DL
    Entry(42, DISPLAY_BLOCK, 0, STYLE_BREAK_LINE).flag(TEXT_BOLD, true).indent().item().e, // DT
    Entry(43, DISPLAY_BLOCK, 0, STYLE_BREAK_LINE).indent().item().e, // DD
    Entry(44, DISPLAY_TABLE, STYLE_BREAK_LINE, STYLE_BREAK_TABLE_END).initial().e, // TABLE
    Entry(45, DISPLAY_ROW, 0, STYLE_BREAK_ROW_END).e, // TR
    Entry(46, DISPLAY_CELL, 0, STYLE_BREAK_CELL_END).e, // TD
    Entry(47, DISPLAY_CELL, 0, STYLE_BREAK_CELL_END).flag(TEXT_BOLD, true).e, // TH
    Entry(48, DISPLAY_INLINE, 0, 0).e, // A
    Entry(78, DISPLAY_INLINE, 0, 0).position(POSITION_SUBSCRIPT).e, // SUB
    Entry(79, DISPLAY_INLINE, 0, 0).position(POSITION_SUPERSCRIPT).e, // SUP
    Entry(121, DISPLAY_BREAK, STYLE_BREAK_PAGE, 0).e, // QST:PAGEBREAK
    Entry(122, DISPLAY_SECTION, STYLE_BREAK_PAGE, STYLE_BREAK_PAGE).e, // QST:SECTION
    Entry(132, DISPLAY_INLINE, 0, 0).e, // FONT
    Entry(134, DISPLAY_INLINE, 0, 0).flag(TEXT_UNDERLINE, false).e, // QST:NU
    Entry(137, DISPLAY_SECTION, STYLE_BREAK_PAGE, STYLE_BREAK_PAGE).e, // QST:FRAMESET
    Entry(150, DISPLAY_BLOCK, STYLE_BREAK_PARAGRAPH, STYLE_BREAK_PARAGRAPH)
        .face(FACE_FIXED_PITCH)
        .item()
        .align(ALIGN_LEFT)
        .white_space(WHITE_SPACE_PRE)
        .e, // PRE
};

const ElementDefaults* find_element_defaults(uint32_t code)
{
    uint32_t low = 0, high = ELEMENT_DEFAULTS_COUNT;
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (ELEMENT_DEFAULTS[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    return low < ELEMENT_DEFAULTS_COUNT && ELEMENT_DEFAULTS[low].code == code
        ? &ELEMENT_DEFAULTS[low]
        : nullptr;
}

} // namespace quil
