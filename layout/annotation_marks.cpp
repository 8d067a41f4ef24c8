// Annotation marks: the walk over a page's annotations, the style the marks
// in force give a text, and the mark boxes.
//
// A mark box breaks a drawing segment when it is the first icon box of a
// line (unless icons are off), or when a highlight began since the last
// test; a highlight with a note over text without a real link does not
// break it when notes matter, so that the note's tip covers the text whole.
#include "layout/annotation_marks.h"

#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <utility>

namespace quil {

namespace {

constexpr Colour BLACK = Colour::rgb(0, 0, 0);
constexpr Colour NOTE_TEXT = Colour::rgb(255, 0, 0);
constexpr uint32_t NOTE_CODE = MARK_UNDERLINE; // a highlight with a note: underline only
constexpr uint32_t MARK_DECORATION_BITS = 0xD0;

// Notes, corrections and links are drawn as the walk's highlight (with their
// note and action); a highlight annotation is drawn as its mark.
bool is_highlight_kind(AnnotationKind kind)
{
    return kind == ANNOTATION_NOTE || kind == ANNOTATION_CORRECTION || kind == ANNOTATION_LINK;
}

// Fourteen parts background, one part text, per component.
Colour tint(Colour background, Colour text)
{
    uint32_t b = background.get_rgb(), t = text.get_rgb();
    uint8_t c[3];
    for (uint32_t i = 0; i < 3; ++i)
        c[i] = uint8_t((((b >> (8 * i)) & 0xFF) * 14 + ((t >> (8 * i)) & 0xFF)) / 15);
    return Colour::rgb(c[0], c[1], c[2]);
}

uint32_t earlier(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

} // namespace

const Colour MARK_COLOURS[15] = {
    BLACK,
    Colour::rgb(255, 0, 0), // red
    Colour::rgb(0, 255, 0), // green
    Colour::rgb(0, 0, 255), // blue
    Colour::rgb(0, 255, 255), // cyan
    Colour::rgb(255, 0, 255), // magenta
    Colour::rgb(255, 255, 0), // yellow
    BLACK,
    Colour::rgb(255, 255, 255), // white
    BLACK,
    BLACK,
    BLACK,
    BLACK,
    BLACK,
    BLACK,
};

Colour mark_colour(uint32_t code)
{
    uint32_t n = code & MARK_COLOUR_BITS;
    if (n == MARK_CUSTOM_COLOUR)
        return Colour::rgb(uint8_t(code >> 8), uint8_t(code >> 16), uint8_t(code >> 24));
    return MARK_COLOURS[n];
}

// ---- the walk ----

void MarkState::reset(BookAnnotationFile* store, Colour default_mark_colour,
    uint32_t default_highlight_code, Colour default_highlight_text_colour)
{
    m_mark_code = NO_MARK;
    m_mark_end = 0;
    end_highlight();
    m_cursor = BookmarkCursor();
    m_next_change = NO_MARK;
    m_store = store;
    m_default_mark_colour = default_mark_colour;
    m_default_highlight_code = default_highlight_code;
    m_default_highlight_text_colour = default_highlight_text_colour;
}

void MarkState::begin_walk(uint32_t offset, uint32_t end)
{
    if (!m_store)
        return;
    m_store->find_bookmark_at(offset, end, m_cursor);
    m_next_change = offset;
}

void MarkState::end_highlight()
{
    m_highlight_code = NO_MARK;
    m_highlight_end = 0;
    m_highlight_action.reset();
    m_highlight_annotation = ANNOTATION_NO_RECORD;
    m_highlight_note = ANNOTATION_NO_RECORD;
    m_changed = 0;
}

uint32_t MarkState::highlight_code() const
{
    uint32_t low = m_highlight_code & 0xFF;
    return low ? low : m_default_highlight_code;
}

bool MarkState::advance(uint32_t offset, bool with_actions)
{
    if (m_next_change == NO_MARK || offset < m_next_change)
        return false;
    bool changed = false;
    if (m_mark_code != NO_MARK && offset >= m_mark_end) {
        m_mark_code = NO_MARK;
        m_mark_end = 0;
        changed = true;
    }
    if (has_highlight() && offset >= m_highlight_end) {
        end_highlight();
        changed = true;
    }
    // The next change is the first end still ahead: a mark that ends before
    // the highlight around it must not be drawn on to the highlight's end.
    m_next_change = NO_MARK;
    if (m_mark_code != NO_MARK)
        m_next_change = m_mark_end;
    if (has_highlight())
        m_next_change = earlier(m_next_change, m_highlight_end);

    uint32_t found = 0;
    while (m_store && m_cursor.id != ANNOTATION_NO_RECORD && found < 2) {
        uint32_t id = m_cursor.id;
        AnnotationKind kind = m_store->bookmark_kind(id);
        if (kind != ANNOTATION_NONE) {
            uint32_t start = 0, end = 0, primary = 0, secondary = 0, code = 0;
            if (m_store->read_bookmark(id, start, end, primary, secondary, code))
                break;
            if (start > offset) {
                // Annotations come in start order: this one and every later
                // one are still ahead; the cursor stays on it.
                m_next_change = earlier(m_next_change, start);
                break;
            }
            if (end > offset && (is_highlight_kind(kind) || kind == ANNOTATION_HIGHLIGHT)) {
                if (kind == ANNOTATION_HIGHLIGHT) {
                    m_mark_code = code;
                    m_mark_end = end;
                } else {
                    m_highlight_code = code;
                    m_highlight_end = end;
                    m_highlight_annotation = id;
                    m_highlight_note = m_store->bookmark_tag_value(id);
                    m_changed = 1;
                    if (with_actions && !make_highlight_action(int32_t(id), m_highlight_action))
                        m_highlight_action.reset();
                }
                m_next_change = earlier(m_next_change, end);
                changed = true;
                ++found;
            }
        }
        m_store->next_bookmark(m_cursor);
    }
    return changed;
}

// ---- styles ----

void MarkState::apply(const TextStyle& in, Colour page_background, TextStyle& out) const
{
    out = in;
    if (has_highlight()) {
        uint32_t code = (m_highlight_code & 0xFF) ? m_highlight_code : m_default_highlight_code;
        if (m_highlight_note != ANNOTATION_NO_RECORD) {
            if (out.text_colour.is_none())
                out.text_colour = NOTE_TEXT;
            code = NOTE_CODE;
        }
        if (code & MARK_UNDERLINE)
            out.set_flag(TEXT_UNDERLINE, true);
        if (code & MARK_STRIKE)
            out.set_flag(TEXT_STRIKE, true);
        if (code & MARK_TINT_BITS) {
            Colour background = in.background.is_none() ? page_background : in.background;
            Colour text
                = in.text_colour.is_none() ? m_default_highlight_text_colour : in.text_colour;
            out.background = tint(background, text);
            if (code & MARK_COLOUR_BITS)
                out.text_colour = mark_colour(code);
        }
    }
    if (m_mark_code != NO_MARK) {
        switch (m_mark_code & MARK_DECORATION_BITS) {
        case MARK_STRIKE:
            out.set_flag(TEXT_STRIKE, true);
            break;
        case MARK_UNDERLINE:
            out.set_flag(TEXT_UNDERLINE, true);
            break;
        default:
            out.background = (m_mark_code & MARK_COLOUR_BITS) == 0 ? m_default_mark_colour
                                                                   : mark_colour(m_mark_code);
            break;
        }
    }
}

void MarkState::link_for_text(const TextStyle& in, TextStyle& out) const
{
    out.link = in.link;
    if (!has_highlight() || !m_highlight_action)
        return;
    if (!in.link) {
        out.link = m_highlight_action;
    } else if (in.link->kind() == LINK_ACTION_NONE) {
        // A title-only link becomes the highlight's script, in a copy of its
        // own so that the element's link keeps what it was.
        LinkActionRef copy = make_counted<LinkAction>();
        if (copy && copy->assign(*in.link)) {
            copy->set_script(m_highlight_action->text());
            out.link = copy;
        }
    }
}

// ---- boxes ----

bool MarkBox::segment_break(bool icons_off, bool care_for_notes, bool& first_icon, MarkState& marks,
    const TextStyle& text) const
{
    if (is_icon()) {
        if (icons_off || first_icon)
            return false;
        first_icon = true;
        return true;
    }
    if (!marks.changed())
        return false;
    marks.clear_changed();
    bool real_link = text.link && text.link->kind() != LINK_ACTION_NONE;
    return !(care_for_notes && marks.highlight_note() != ANNOTATION_NO_RECORD && !real_link);
}

void MarkBox::draw(DrawingContext& context) const
{
    if (annotation == ANNOTATION_NO_RECORD)
        return;
    uint32_t n = flags & MARK_COLOUR_BITS;
    if (n == 0)
        n = 1;
    // A box keeps no custom colour: number 15 is drawn black.
    context.set_line_colour(n < 15 ? MARK_COLOURS[n] : BLACK);
    if (!is_icon()) {
        context.draw_rect(rect, false);
        return;
    }
    if (std::unique_ptr<ResourceImage> icon = ResourceImage::from_icon(MARK_ICON_RESOURCE))
        icon->draw(context, rect, nullptr);
}

void MarkBox::extend(const MarkBox& other)
{
    if (annotation == ANNOTATION_NO_RECORD)
        *this = other;
    else if (other.annotation != ANNOTATION_NO_RECORD)
        rect.unite(other.rect);
}

bool MarkBox::merge_or_swap(MarkBox& other)
{
    if (!other.is_icon())
        return false;
    // One annotation's boxes stand on one line: the same top edge.
    if (annotation != other.annotation || flags != other.flags || rect.y != other.rect.y) {
        std::swap(*this, other);
        return false;
    }
    extend(other);
    return true;
}

} // namespace quil
