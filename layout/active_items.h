// Active items of a laid-out page: the places the reader can point at (links
// over the text that carries them, highlights with notes, images in anchors,
// embedded controls, the scroll controls of tables that do not fit, tips).
// Each is an ActiveItem: its bounds, its region, its table scroll and the
// LinkAction it runs or the control it stands for. The page formatter builds
// a page's items lazily (build_active_items) from the positions page drawing
// stored in the runs and objects; the page view hit-tests and focuses them.
//
// The geometry the collectors share: ShownLines follows a walk over a page's
// flow and knows the line the walk is in as it is shown (moved by the scroll
// of the table it lies in and clipped to that table's visible box), and
// SpanRects gathers the rectangles of a stretch of text, one per line.
// User-interface thread.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/util/geometry.h"
#include "layout/content_flow.h"
#include "layout/highlight_shape.h"
#include "layout/inline_object.h"
#include "layout/link_action.h"

#include <cstdint>

namespace quil {

struct LaidOutPage;
class MarkState;
class TableScroll;

// Flag bits of an active item.
constexpr uint8_t ACTIVE_ITEM_TIP = 0x01; // shows a tip while the pointer rests on it
constexpr uint8_t ACTIVE_ITEM_TABLE_CONTROL = 0x02; // a scroll control of a table
constexpr uint8_t ACTIVE_ITEM_MARK = 0x04; // the margin mark of a highlight with a note

struct ActiveItem {
    Rect bounds;
    uint8_t flags = 0;
    // Several rectangles for a link broken over lines, else the rectangle.
    HighlightShape region;
    // The scroll of the table the item lies in, and the table's offset.
    Point table_scroll;
    uint32_t table = 0;
    LinkActionRef action;
    // The embedded object (a form control) the item stands for.
    Ref<InlineObject> control;

    // The region a rectangle alone (bounds included).
    void set_rect(const Rect& r);
};
using ActiveItemList = ChunkArray<ActiveItem>;

// What a laid-out page keeps of its active items.
struct PageActiveItems {
    ActiveItemList items;
    bool built = false;
    // The annotation whose note is shown as a tip, -1 none.
    int32_t note_index = -1;

    void clear()
    {
        items.clear();
        built = false;
    }
};

// What building and focusing items ask of the view that draws the page.
class ActiveItemView {
public:
    // The view's table scroll controls; none: no table scrolls.
    virtual TableScroll* table_scroll() { return nullptr; }
    // The margin mark box of page drawing for mark flags at a text point
    // of the line; false when there is none.
    virtual bool mark_box_rect(
        uint8_t mark_flags, const Point& text, const LineBox& line, bool in_line, Rect& out)
    {
        return false;
    }
    // The focus and the inverted highlight of one item's region.
    virtual void set_item_focus(bool focus, const HighlightShape& shape) { }
    virtual void draw_item_highlight(const HighlightShape& shape) { }

protected:
    virtual ~ActiveItemView() = default;
};

class ShownLines {
public:
    // tables may be null (no table scrolls).
    ShownLines(LaidOutPage& page, const TableScroll* tables)
        : m_page(page)
        , m_tables(tables)
    {
    }

    // Takes note of the entry at the cursor before the walk steps past it:
    // a line box becomes the current line, a table may start the scrolled
    // state and its end mark ends it.
    void track(const FlowCursor& at);
    // Tracks every entry from the flow's start up to the cursor.
    void replay_to(const FlowCursor& to);

    bool has_line() const { return m_has_line; }
    // The current line's rectangle as shown (empty when clipped away).
    const Rect& line_rect() const { return m_line; }
    bool in_scrolled_table() const { return m_scrolled_depth != 0; }
    // The shift of the scrolled table's items and the table's offset.
    const Point& table_offset() const { return m_offset; }
    uint32_t table() const { return m_table; }
    // The visible box of the scrolled table the walk is in.
    const Rect& visible_box() const { return m_visible; }
    // Clips a rectangle to the visible box inside a scrolled table.
    Rect clip(const Rect& r) const;

private:
    LaidOutPage& m_page;
    const TableScroll* m_tables;
    bool m_has_line = false;
    Rect m_line;
    uint32_t m_depth = 0, m_scrolled_depth = 0;
    Point m_offset;
    Rect m_visible;
    uint32_t m_table = 0;
};

// The rectangles of a stretch of text: a horizontal range [f, h) grows on
// the current line and becomes the rectangle {f, line top, h - f, line
// height} when the line ends.
class SpanRects {
public:
    SpanRects();
    // Widens the pending range by a run or object at x of the width.
    void extend(int32_t x, int32_t width);
    // Widens an open range at its right end (a hyphen drawn after a run).
    void widen(int32_t width);
    bool is_open() const { return m_open; }
    // Closes the pending range on the line; false when memory runs out.
    [[nodiscard]] bool close(const ShownLines& lines);
    uint32_t count() const { return m_rects ? m_rects->count() : 0; }
    // The region: nothing for no rectangle, the rectangle alone for one, a
    // rectangle list for several; false when memory runs out.
    [[nodiscard]] bool to_shape(HighlightShape& out);

private:
    std::unique_ptr<ShapeRects> m_rects;
    bool m_open = false;
    int32_t m_from = 0, m_to = 0;
};

// The rectangles of the text between two cursors of the page's flow.
[[nodiscard]] bool collect_range_shape(LaidOutPage& page, const TableScroll* tables,
    const FlowCursor& from, const FlowCursor& to, HighlightShape& out);

// Where the links of a page's text come from as collect_active_items walks
// its entries.
class LinkSpanSource {
public:
    virtual ~LinkSpanSource() = default;
    // Takes the entry at the cursor into account: changed tells that the
    // action in force differs from the one before it, at_end that the walk
    // reached its end. False ends the walk.
    virtual bool next(const FlowCursor& at, bool& changed, bool& at_end) = 0;
    // A margin item for the entry (a text run or object under a mark).
    virtual bool mark_item(const FlowCursor& at, Rect& rect, ActiveItem& item) = 0;
    // An action is in force.
    virtual bool has_action() = 0;
    // Moves the action of the span that ends into the item.
    virtual void take_action(ActiveItem& item) = 0;
};

// The links of a page: its text styles, and the highlights of the book's
// annotation marks that carry an action.
class PageLinkWalker : public LinkSpanSource {
public:
    // style: the text style in force at the page's start; marks may be null.
    PageLinkWalker(const TextStyle& style, MarkState* marks, ActiveItemView* view);
    bool next(const FlowCursor& at, bool& changed, bool& at_end) override;
    bool mark_item(const FlowCursor& at, Rect& rect, ActiveItem& item) override;
    bool has_action() override { return bool(m_effective); }
    void take_action(ActiveItem& item) override;

private:
    LinkActionRef effective_action() const;

    TextStyle m_style;
    MarkState* m_marks;
    ActiveItemView* m_view;
    const LineBox* m_line = nullptr;
    bool m_mark_active = false;
    // What the action in force was made of (held, so that their identity
    // stays theirs): the style's link and the highlight's action.
    LinkActionRef m_source_link, m_source_highlight;
    LinkActionRef m_effective;
    LinkActionRef m_held;
};

// The region of one entry: the walk ends after it.
class SingleEntryWalker : public LinkSpanSource {
public:
    explicit SingleEntryWalker(const FlowCursor& entry)
        : m_entry(entry)
    {
    }
    bool next(const FlowCursor& at, bool& changed, bool& at_end) override;
    bool mark_item(const FlowCursor&, Rect&, ActiveItem&) override { return false; }
    bool has_action() override { return true; }
    void take_action(ActiveItem&) override { }

private:
    FlowCursor m_entry;
};

// Appends the active items of the flow between two cursors: link spans,
// margin marks, objects in links and (with objects) controls. False when
// memory runs out.
[[nodiscard]] bool collect_active_items(LaidOutPage& page, ActiveItemList& items,
    LinkSpanSource& walker, const FlowCursor& from, const FlowCursor& to, bool with_objects,
    const TableScroll* tables);

// The region of the entry at the cursor (a run or an object); empty when it
// has none on the page.
[[nodiscard]] bool entry_region(
    LaidOutPage& page, const TableScroll* tables, const FlowCursor& entry, HighlightShape& out);

// An item that runs the script when activated, appended to the page's
// items; false when memory runs out.
[[nodiscard]] bool add_script_item(
    LaidOutPage& page, const ActiveItem& item, const SharedWString& script);
// The script that shows a tip: display_tip("text", n), the text escaped
// for the script language, with each control character it cannot carry
// shown as a space (tip_character).
SharedWString tip_script(const SharedWString& text, int32_t n);
char16_t tip_character(char16_t c);
// A tip item of that text in the item's place.
[[nodiscard]] bool add_tip_item(
    LaidOutPage& page, const ActiveItem& item, const SharedWString& text, int32_t n);
// Reading order: top to bottom, then left to right (the keyboard's focus order).
void sort_in_focus_order(ActiveItemList& items);

} // namespace quil
