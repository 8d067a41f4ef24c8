// Annotation marks in page text: MarkState walks along the text offsets of a
// page while it is drawn (or its active areas collected), tells when the
// bookmarks and highlights of the book's annotation file begin or end, and
// turns the marks in force into a changed TextStyle (tint, underline,
// strike-through, colours, and the highlight's action as the text's link).
// MarkBox is the small rectangle or icon drawn for a mark.
//
// One MarkState per drawing or collecting pass over a page: reset at the
// start, begin_walk at the page's first offset, advance at every run
// boundary, apply before each run is drawn. It borrows the annotation file,
// which its page frame holds. User-interface thread.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/util/geometry.h"
#include "layout/layout_style.h"
#include "layout/link_action.h"
#include "widgets/drawing_types.h"

#include <cstdint>

namespace quil {

class DrawingContext;

// Mark and highlight codes: bits 0-3 a colour number (15: the colour is in
// the upper three bytes, red in bits 8-15), bits 4-5 a tint (highlights),
// bit 6 strike-through, bit 7 underline.
constexpr uint32_t MARK_COLOUR_BITS = 0x0F;
constexpr uint32_t MARK_CUSTOM_COLOUR = 15;
constexpr uint32_t MARK_TINT_BITS = 0x30;
constexpr uint32_t MARK_STRIKE = 0x40;
constexpr uint32_t MARK_UNDERLINE = 0x80;
constexpr uint32_t NO_MARK = 0xFFFFFFFFu;

// Colour numbers 0-14.
extern const Colour MARK_COLOURS[15];
// The colour of a code's colour number (the custom colour for 15).
Colour mark_colour(uint32_t code);

class MarkState {
public:
    MarkState() = default;

    // Clears marks and highlight, the walk and its store, then binds the store.
    void reset(BookAnnotationFile* store, Colour default_mark_colour,
        uint32_t default_highlight_code, Colour default_highlight_text_colour);
    // Starts the walk at the first annotation that overlaps [offset, end)
    // (end NO_MARK: the end of the book); the next advance at or past
    // offset reads it.
    void begin_walk(uint32_t offset, uint32_t end);
    void end_highlight();
    // Moves to a text offset; true when a mark or highlight began or ended.
    // Before the next change offset this costs nothing.
    bool advance(uint32_t offset, bool with_actions);

    bool has_highlight() const { return m_highlight_code != NO_MARK; }
    bool has_marks() const { return m_mark_code != NO_MARK || has_highlight(); }
    // The code's low byte, or the default code when that byte is 0.
    uint32_t highlight_code() const;
    uint32_t mark_code() const { return m_mark_code; }
    uint32_t next_change() const { return m_next_change; }
    uint32_t highlight_note() const { return m_highlight_note; }
    uint32_t highlight_annotation() const { return m_highlight_annotation; }
    const LinkActionRef& highlight_action() const { return m_highlight_action; }
    bool changed() const { return m_changed != 0; }
    void clear_changed() { m_changed = 0; }

    // The style to draw in: the marks in force over in.
    void apply(const TextStyle& in, Colour page_background, TextStyle& out) const;
    // The link a text gets while a highlight with an action is in force.
    void link_for_text(const TextStyle& in, TextStyle& out) const;

    // The drawing code keeps the current segment's style here.
    TextStyle text_style;

private:
    void take_annotation(uint32_t id, uint32_t offset, bool with_actions, uint32_t& found);

    BookmarkCursor m_cursor;
    uint32_t m_next_change = NO_MARK;
    uint32_t m_mark_end = 0;
    uint32_t m_mark_code = NO_MARK;
    uint32_t m_highlight_end = 0;
    uint32_t m_highlight_code = NO_MARK;
    uint32_t m_highlight_note = ANNOTATION_NO_RECORD;
    LinkActionRef m_highlight_action;
    uint32_t m_highlight_annotation = ANNOTATION_NO_RECORD;
    uint8_t m_changed = 0;
    Colour m_default_mark_colour = Colour::rgb(255, 255, 0);
    Colour m_default_highlight_text_colour = Colour::rgb(0, 0, 0);
    uint32_t m_default_highlight_code = 0;
    BookAnnotationFile* m_store = nullptr;
};

// Flags byte of a box: bits 0-3 the colour number, bit 5 draw the mark icon.
constexpr uint8_t MARK_BOX_ICON = 0x20;
// The icon resource of bookmark marks.
constexpr uint32_t MARK_ICON_RESOURCE = 322;

struct MarkBox {
    Rect rect;
    uint32_t annotation = ANNOTATION_NO_RECORD;
    uint8_t flags = 0;

    bool is_icon() const { return (flags & MARK_BOX_ICON) != 0; }
    // Whether the drawing code must start a new segment here (see the file
    // comment of annotation_marks.cpp).
    bool segment_break(bool icons_off, bool care_for_notes, bool& first_icon, MarkState& marks,
        const TextStyle& text) const;
    void draw(DrawingContext& context) const;
    // A box without annotation takes the other whole; one with an
    // annotation grows to cover the other when that has one too.
    void extend(const MarkBox& other);
    // Icon boxes of one annotation merge (true); of different annotations
    // the two are swapped (false). Boxes without the icon bit stay.
    bool merge_or_swap(MarkBox& other);
};

} // namespace quil
