// Active items of a laid-out page: the places the reader can point at. This
// header holds the geometry the collectors share: ShownLines follows a walk
// over a page's flow and knows the line the walk is in as it is shown (moved
// by the scroll of the table it lies in and clipped to that table's visible
// box), and SpanRects gathers the rectangles of a stretch of text, one per
// line, from the positions page drawing stored in the runs and objects.
// User-interface thread.
#pragma once

#include "core/util/geometry.h"
#include "layout/content_flow.h"
#include "layout/highlight_shape.h"

#include <cstdint>

namespace quil {

struct LaidOutPage;
class TableScroll;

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
};

// The rectangles of a stretch of text: a horizontal range [f, h) grows on
// the current line and becomes the rectangle {f, line top, h - f, line
// height} when the line ends.
class SpanRects {
public:
    SpanRects();
    // Widens the pending range by a run or object at x of the width.
    void extend(int32_t x, int32_t width);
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

} // namespace quil
