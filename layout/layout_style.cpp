// Style inheritance by the element defaults table and the presentational
// attributes that the resolver applies on top.
#include "layout/layout_style.h"

#include "layout/element_source.h"
#include "markup/attribute_value.h"

namespace quil {

namespace {

// The parent's, the entry's or the initial value by a plain mode; the
// arithmetic modes of properties that have no arithmetic take the parent's.
template <typename T> T pick(uint8_t mode, const T& parent, const T& entry, const T& initial)
{
    switch (mode) {
    case MODE_DEFAULT:
        return entry;
    case MODE_INITIAL:
        return initial;
    default:
        return parent;
    }
}

// One step of the table is three size steps: a parent at 3 with one step added gives 6, and with
// one taken away 0. The computed results are clamped; the parent's and the initial size pass
// through as they are.
int8_t inherit_size(uint8_t mode, int8_t parent, int8_t initial, uint8_t steps)
{
    int32_t n = 3 * int32_t(steps);
    switch (mode) {
    case MODE_PARENT_PLUS:
        return clamp_size_step(int64_t(parent) + n);
    case MODE_PARENT_MINUS:
        return clamp_size_step(int64_t(parent) - n);
    case MODE_DEFAULT:
        return clamp_size_step(n);
    case MODE_INITIAL:
        return initial;
    default:
        return parent;
    }
}

// The two arithmetic modes rely on combine_lengths, which adds only lengths of one unit. A parent
// of 40 pixels plus 10 pixels gives 50, but a parent of 40 pixels with an entry of 2 em stays at
// 40 pixels. A sum is built without the auto flag, so an auto parent of 0 plus 10 pixels becomes a
// plain 10 pixels.
LayoutLength inherit_length(
    uint8_t mode, LayoutLength parent, LayoutLength entry, LayoutLength initial)
{
    switch (mode) {
    case MODE_PARENT_PLUS:
        return combine_lengths(parent, entry, 1);
    case MODE_PARENT_MINUS:
        return combine_lengths(parent, entry, -1);
    case MODE_DEFAULT:
        return entry;
    case MODE_INITIAL:
        return initial;
    default:
        // MODE_COUNTER also adds the default to the parent's own value; the
        // parent's style is not this resolver's to change, and no entry
        // uses the mode.
        return parent;
    }
}

void inherit_text(
    const TextStyle& initial, const TextStyle& parent, const ElementDefaults& e, TextStyle& out)
{
    const uint8_t* m = e.modes;
    out = parent; // the link is the parent's
    out.font.size = inherit_size(m[MI_SIZE], parent.font.size, initial.font.size, e.size_steps);
    uint8_t style = 0;
    // Each of the four style flags has a mode of its own, so an element can switch one on and
    // inherit the rest. The values stay masked at their own bit, which lets the results be joined
    // with a plain OR.
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t bit = uint8_t(1u << i);
        style |= pick<uint8_t>(
            m[MI_FLAG_0 + i], parent.font.style & bit, e.flag_bits & bit, initial.font.style & bit);
    }
    // The position shares the style byte with the flags. It is shifted down here to compare like
    // with like and shifted back up when the byte is rebuilt below.
    uint8_t position = pick<uint8_t>(m[MI_POSITION], parent.position(),
        uint8_t(e.flag_bits >> POSITION_SHIFT), initial.position());
    out.font.style = uint8_t(style | position << POSITION_SHIFT);
    out.font.face = pick(m[MI_FACE], parent.font.face, e.face, initial.font.face);
    out.text_colour
        = pick(m[MI_TEXT_COLOUR], parent.text_colour, e.text_colour, initial.text_colour);
    out.background = pick(m[MI_BACKGROUND], parent.background, e.background, initial.background);
}

void inherit_block(
    const BlockStyle& initial, const BlockStyle& parent, const ElementDefaults& e, BlockStyle& out)
{
    const uint8_t* m = e.modes;
    // The copy comes first because the steps below replace only part of the style; flags other
    // than the bordered bit, for one, keep the parent's value.
    out = parent;
    // These three arrays, the entry's lengths and the modes from MI_LENGTH_0 on are walked with
    // one index, so all of them must keep the same order.
    LayoutLength* lengths[5] = {&out.left_indent, &out.first_line_indent, &out.right_indent,
        &out.space_before, &out.space_after};
    const LayoutLength* parents[5] = {&parent.left_indent, &parent.first_line_indent,
        &parent.right_indent, &parent.space_before, &parent.space_after};
    const LayoutLength* initials[5] = {&initial.left_indent, &initial.first_line_indent,
        &initial.right_indent, &initial.space_before, &initial.space_after};
    for (uint32_t i = 0; i < 5; ++i)
        *lengths[i] = inherit_length(m[MI_LENGTH_0 + i], *parents[i], e.lengths[i], *initials[i]);
    out.alignment = pick(m[MI_ALIGNMENT], parent.alignment, e.alignment, initial.alignment);
    // List kind and list style are packed in one byte but inherited separately, so an element can
    // change the marker style without leaving the kind of list it is in.
    uint8_t kind = pick<uint8_t>(
        m[MI_LIST_KIND], parent.list_kind(), uint8_t(e.list & LIST_KIND_BITS), initial.list_kind());
    uint8_t style = pick<uint8_t>(m[MI_LIST_STYLE], parent.list_style(),
        uint8_t((e.list >> LIST_STYLE_SHIFT) & 0x3F), initial.list_style());
    out.list = uint8_t(kind | style << LIST_STYLE_SHIFT);
    // Background, border colour and the bordered bit go together.
    switch (m[MI_BLOCK_COLOURS]) {
    case MODE_DEFAULT:
        out.background = e.block_background;
        out.border_colour = e.border_colour;
        out.flags = uint8_t((out.flags & ~BLOCK_BORDERED) | (e.flags & BLOCK_BORDERED));
        break;
    case MODE_INITIAL:
        out.background = initial.background;
        out.border_colour = initial.border_colour;
        out.flags = uint8_t((out.flags & ~BLOCK_BORDERED) | (initial.flags & BLOCK_BORDERED));
        break;
    default:
        break;
    }
}

// A whole group by its mode: the parent's (unchanged), the initial one, or
// property by property; true when the group changed.
template <typename T>
bool inherit_group(uint8_t mode, const T& initial, const T& parent, const ElementDefaults& entry,
    T& out, void (*by_property)(const T&, const T&, const ElementDefaults&, T&))
{
    switch (mode) {
    case MODE_INITIAL:
        out = initial;
        return true;
    case MODE_BY_PROPERTY:
        by_property(initial, parent, entry, out);
        // No values are compared, so the group counts as changed even when each property came out
        // equal to the parent's.
        return true;
    default:
        out = parent;
        return false;
    }
}

uint8_t half(uint32_t rgb, uint32_t shift)
{
    return uint8_t(((rgb >> shift) & 0xFF) / 2);
}

// FACE: blanks trimmed, only the first name of a list.
void apply_face(
    ElementSource& element, const StyleContext& context, TextStyle& text, StyleChanges& changes)
{
    SharedWString face;
    if (!context.face_mapper || !element.find_text_attribute(ATTR_FACE, face))
        return;
    const char16_t* name = face.chars();
    uint32_t length = face.length();
    uint32_t comma;
    // The list is cut at the comma before trimming, so that the blank in "First , Second" goes too
    // and the mapper is asked for "First". A value that starts with a comma or holds only blanks
    // leaves the inherited face.
    if (face.find_char(u',', comma))
        length = comma;
    trim_blanks(name, length, true, true);
    if (!name || !length)
        return;
    uint8_t index = context.face_mapper->face_index(name, length);
    // An index of 0 means the mapper has no such face, and the inherited one stays.
    if (index) {
        text.font.face = index;
        changes.text = true;
    }
}

// SIZE: a signed (relative) size adds three steps a unit, an absolute size
// 1-7 sets the step; the result stops at the ends of the step range.
void apply_font_size(ElementSource& element, TextStyle& text, StyleChanges& changes)
{
    uint32_t size;
    if (!element.find_value_attribute(ATTR_SIZE, size))
        return;
    if (size & VALUE_RELATIVE) {
        // The word is read as a packed length, which keeps its sign: a value of -1 lowers the size
        // by 3 steps.
        int64_t value = length_value(LayoutLength::from_bits(size));
        text.font.size = clamp_size_step(int64_t(text.font.size) + 3 * value);
    } else if (size >= 1 && size <= 7) {
        // Size 3 is the middle at step 0; size 1 gives -6 and size 7 gives 12, before clamping.
        text.font.size = clamp_size_step(3 * int64_t(size) - 9);
    } else {
        // An absolute size outside 1 to 7 is ignored, and the text isn't reported as changed.
        return;
    }
    changes.text = true;
}

void apply_inline(ElementSource& element, uint16_t code, const StyleContext& context,
    LayoutStyle& s, StyleChanges& changes)
{
    uint32_t colour = 0;
    // COLOR is read before the anchor is handled, because the link colour may only fill in when
    // the element names no colour itself.
    bool has_colour = element.find_value_attribute(ATTR_COLOR, colour);
    if (code == ELEMENT_A) {
        // A failed allocation leaves the text without a link.
        if (!LinkAction::from_anchor(element, s.text.link, context.anchor_link_test))
            s.text.link.reset();
        // An anchor that yields no link gets neither the link colour nor the link underline.
        if (s.text.link) {
            if (!has_colour) {
                colour = context.link_colour.value;
                has_colour = true;
            }
            s.text.set_flag(
                TEXT_UNDERLINE, context.underline_links && !element.has_attribute(ATTR_NU));
            changes.text = true;
        }
    } else if (code == ELEMENT_FONT) {
        apply_face(element, context, s.text, changes);
        apply_font_size(element, s.text, changes);
    }
    // Background and colour apply to every inline element, not just to FONT.
    uint32_t background;
    if (element.find_value_attribute(ATTR_BGCOLOR, background)) {
        s.text.background = Colour(background);
        changes.text = true;
    }
    if (has_colour) {
        s.text.text_colour = Colour(colour);
        changes.text = true;
    }
}

void apply_block(ElementSource& element, uint16_t code, const StyleContext& context,
    const LayoutStyle& parent, LayoutStyle& s, StyleChanges& changes)
{
    BlockStyle& b = s.block;
    uint32_t width = 0, height = 0;
    bool has_width = element.find_value_attribute(ATTR_WIDTH, width);
    if (element.find_value_attribute(ATTR_HEIGHT, height)) {
        // HEIGHT on a block is the space above it, not the height of a box. The attribute word
        // already has the packed form of a length, so its unit is kept.
        b.space_before = LayoutLength::from_bits(height);
        // A BR with a height acts as a paragraph gap: the whole distance lies before the break and
        // nothing is added after it.
        if (code == ELEMENT_BR) {
            s.break_before = STYLE_BREAK_PARAGRAPH;
            b.space_after = LayoutLength::pixels(0);
        }
        changes.block = true;
    } else if (code == ELEMENT_P) {
        // A paragraph without HEIGHT gets a gap of 6 pixels, whatever the defaults table gave it.
        b.space_before = LayoutLength::pixels(6);
        changes.block = true;
    }
    if (has_width) {
        // WIDTH is likewise taken as the indent of the first line, not as the width of the block.
        b.first_line_indent = LayoutLength::from_bits(width);
        changes.block = true;
    }
    // Elements that only break the line get the spacing and indent above, but no alignment,
    // background or border.
    if (s.display == DISPLAY_BLOCK) {
        uint32_t value;
        if (element.find_value_attribute(ATTR_ALIGN, value)) {
            b.alignment = value;
            changes.block = true;
        }
        uint32_t background = 0;
        bool has_background = element.find_value_attribute(ATTR_BGCOLOR, background);
        if (has_background) {
            b.background = Colour(background);
            // The mark is set only when the colour differs from the parent's; a block that repeats
            // its parent's background doesn't count as having its own.
            if (b.background != parent.block.background)
                b.flags |= BLOCK_OWN_BACKGROUND;
            changes.block = true;
        }
        // BORDER=0 is treated like a missing attribute, so a bordered bit that came by inheritance
        // stays.
        if (element.find_value_attribute(ATTR_BORDER, value) && value != 0) {
            b.flags |= BLOCK_BORDERED | BLOCK_OWN_BACKGROUND;
            // Without BORDERCOLOR the border is a darker shade of the block's own background, each
            // channel halved: 0x80FF40 gives the channels 0x20, 0x7F and 0x40, lowest byte first.
            // With neither attribute the inherited border colour stays.
            uint32_t border_colour;
            if (element.find_value_attribute(ATTR_BORDERCOLOR, border_colour))
                b.border_colour = Colour(border_colour);
            else if (has_background)
                b.border_colour
                    = Colour::rgb(half(background, 0), half(background, 8), half(background, 16));
            changes.block = true;
        }
    }
    // An auto indent survives only in a paragraph that isn't centred. The test reads the final
    // alignment, so it must come after ALIGN was applied.
    if (b.first_line_indent.is_auto() && (code != ELEMENT_P || b.alignment == ALIGN_CENTER))
        b.first_line_indent = LayoutLength::pixels(0);
    if (context.show_rules) {
        // Books that show rules keep headings and rules on the page.
        if (code == ELEMENT_HR) {
            s.break_before = STYLE_BREAK_LINE;
            s.break_after = STYLE_BREAK_LINE;
            changes.structure = true;
        } else if (code == ELEMENT_H1) {
            s.break_before = STYLE_BREAK_LINE;
        }
    }
}

// TITLE (and NAME beside it) go into the text's link; a link shared with
// the parent is copied first, so that the parent's keeps its title.
void apply_title(
    ElementSource& element, const LayoutStyle& parent, LayoutStyle& s, StyleChanges& changes)
{
    SharedWString title;
    if (!element.find_text_attribute(ATTR_TITLE, title))
        return;
    LinkActionRef& link = s.text.link;
    if (!link) {
        // A title needs a link record to live in, so text without a link gets a new one that
        // carries just the title and perhaps a name.
        link = make_counted<LinkAction>();
    } else if (link == parent.text.link) {
        LinkActionRef copy = make_counted<LinkAction>();
        if (copy)
            copy->assign(*link);
        // If the copy couldn't be allocated the link becomes null: this text then loses its link,
        // but the parent's is not written to.
        link = copy;
    }
    if (link) {
        link->set_title(title);
        SharedWString name;
        // NAME counts only beside a TITLE, since an element without one has already returned.
        if (element.find_text_attribute(ATTR_NAME, name))
            link->set_name(name);
    }
    changes.text = true;
}

// Only these four characters are blanks; a no-break space, for example, is kept as part of the
// text.
bool is_blank(char16_t c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

} // namespace

// The step comes in as 64 bits so that callers can add and multiply freely; narrowing before the
// comparison could wrap a large size to a small one.
int8_t clamp_size_step(int64_t step)
{
    return int8_t(step > SIZE_STEP_MAX ? SIZE_STEP_MAX
            : step < SIZE_STEP_MIN     ? SIZE_STEP_MIN
                                       : step);
}

bool block_decoration_differs(const BlockStyle& a, const BlockStyle& b)
{
    if (a.background != b.background)
        return true;
    bool bordered = (a.flags & BLOCK_BORDERED) != 0;
    if (bordered != ((b.flags & BLOCK_BORDERED) != 0))
        return true;
    // Both blocks have the same bordered state here. Border colours matter only if a border is
    // drawn, so two borderless blocks with different border colours are equal.
    return bordered && a.border_colour != b.border_colour;
}

StyleChanges inherit_style(const LayoutStyle& initial, const LayoutStyle& parent,
    const ElementDefaults& entry, LayoutStyle& out)
{
    StyleChanges changes;
    // The result is built in a local and stored at the end, so out may be the same object as
    // parent or initial.
    LayoutStyle s;
    s.display = entry.display;
    s.break_before = entry.break_before;
    s.break_after = entry.break_after;
    changes.structure
        = entry.break_before != STYLE_BREAK_NONE || entry.break_after != STYLE_BREAK_NONE;

    changes.text = inherit_group(
        entry.modes[MI_TEXT_GROUP], initial.text, parent.text, entry, s.text, inherit_text);
    changes.block = inherit_group(
        entry.modes[MI_BLOCK_GROUP], initial.block, parent.block, entry, s.block, inherit_block);
    // The mark belongs to the element whose own attributes set it. It is cleared after the group
    // was inherited, since the parent's flags may have brought it along, and apply_block sets it
    // again where it is due.
    s.block.flags &= uint8_t(~BLOCK_OWN_BACKGROUND);
    // The language follows the parent even when the text group was reset to the initial style, so
    // it must be set after the group.
    s.text.language = parent.text.language;
    s.cell_background = pick(entry.modes[MI_CELL_BACKGROUND], parent.cell_background,
        entry.cell_background, initial.cell_background);
    s.white_space = pick(
        entry.modes[MI_WHITE_SPACE], parent.white_space, entry.white_space, initial.white_space);
    out = s;
    return changes;
}

// The defaults table gives the base style, and the display type it names decides which attributes
// are read on top. A tag without an entry gets the parent's style unchanged, no change marks and a
// false result.
bool resolve_element_style(ElementSource& element, const StyleContext& context,
    const LayoutStyle& parent, LayoutStyle& out, StyleChanges& changes)
{
    changes = StyleChanges();
    uint16_t code = element.tag_code();
    const ElementDefaults* entry = find_element_defaults(code);
    if (!entry) {
        out = parent;
        return false;
    }
    LayoutStyle s;
    changes = inherit_style(context.initial, parent, *entry, s);
    switch (s.display) {
    case DISPLAY_INLINE:
        apply_inline(element, code, context, s, changes);
        break;
    case DISPLAY_BLOCK:
    case DISPLAY_BREAK:
        apply_block(element, code, context, parent, s, changes);
        break;
    case DISPLAY_ROW:
    case DISPLAY_CELL:
    case DISPLAY_SECTION: {
        uint32_t value;
        // Sections take a background but no alignment; rows and cells take both.
        if (s.display != DISPLAY_SECTION && element.find_value_attribute(ATTR_ALIGN, value)) {
            s.block.alignment = value;
            changes.block = true;
        }
        // The colour goes to the cell background, apart from the block background, so it is
        // reported by its own mark.
        if (element.find_value_attribute(ATTR_BGCOLOR, value)) {
            s.cell_background = Colour(value);
            changes.cell_background = true;
        }
        break;
    }
    default:
        break;
    }
    uint32_t language;
    // Language and title are read for every display type, including those the switch passes over.
    if (element.find_value_attribute(ATTR_LANG, language)) {
        s.text.language = uint16_t(language);
        changes.text = true;
    }
    // This must follow apply_inline, which may have just made the anchor's link; the title is then
    // added to that link.
    apply_title(element, parent, s, changes);
    // The parent is still compared with in the steps above, so out is written only now and may be
    // the same object.
    out = s;
    return true;
}

// Only the pointer and the length move; the characters stay as they are, so the result is not
// ended by a zero and must be used with its length. " ab " with length 4 becomes "ab" with length
// 2, and text of blanks alone ends with length 0.
void trim_blanks(const char16_t*& text, uint32_t& length, bool leading, bool trailing)
{
    if (!text) {
        // A null text gets length 0, so callers can't go on with a stale length.
        length = 0;
        return;
    }
    while (leading && length && is_blank(text[0])) {
        ++text;
        --length;
    }
    while (trailing && length && is_blank(text[length - 1]))
        --length;
}

} // namespace quil
