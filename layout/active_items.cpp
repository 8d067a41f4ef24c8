// Shown line geometry and the rectangles of text stretches.
#include "layout/active_items.h"

#include "layout/inline_objects.h"
#include "layout/page_drawing.h"
#include "layout/table_scroll.h"

#include <algorithm>

namespace quil {

// ---- ShownLines ----

void ShownLines::track(const FlowCursor& at)
{
    switch (at.kind()) {
    case FLOW_LINE: {
        const LineBox& line = *at.item<LineBox>();
        Rect r {line.x, line.y, line.width, line.height};
        if (m_scrolled_depth) {
            r.x += m_offset.x;
            r.y += m_offset.y;
            r = clip(r);
        }
        m_line = r;
        m_has_line = true;
        break;
    }
    case FLOW_TABLE: {
        ++m_depth;
        if (m_scrolled_depth || !m_tables)
            break;
        const TableBox& table = *at.item<TableBox>();
        Rect visible;
        Point offset;
        if (m_tables->is_scrollable(table) && find_table_state(m_page.table_states, at.offset())
            && m_tables->table_draw_offset(
                m_page.table_states, table.placement, at.offset(), visible, offset)) {
            m_scrolled_depth = m_depth;
            m_offset = offset;
            m_visible = visible;
        }
        break;
    }
    case FLOW_BREAK_MARK:
        if (at.item<BreakMark>()->code == BREAK_TABLE_END && m_depth > 0) {
            if (m_depth == m_scrolled_depth) {
                m_scrolled_depth = 0;
                m_offset = {};
            }
            --m_depth;
        }
        break;
    default:
        break;
    }
}

void ShownLines::replay_to(const FlowCursor& to)
{
    for (FlowCursor c = m_page.flow.cursor_at_start(); c < to && !c.at_end(); c.advance())
        track(c);
}

Rect ShownLines::clip(const Rect& r) const
{
    if (!m_scrolled_depth)
        return r;
    Rect out;
    if (!r.intersect(m_visible, out))
        return Rect {r.x, r.y, 0, 0};
    return out;
}

// ---- SpanRects ----

SpanRects::SpanRects() = default;

void SpanRects::extend(int32_t x, int32_t width)
{
    if (!m_open) {
        m_from = x;
        m_to = x + width;
        m_open = true;
        return;
    }
    m_from = std::min(m_from, x);
    m_to = std::max(m_to, x + width);
}

bool SpanRects::close(const ShownLines& lines)
{
    if (!m_open)
        return true;
    m_open = false;
    if (!lines.has_line() || m_to <= m_from)
        return true;
    const Rect& line = lines.line_rect();
    const Rect r = lines.clip(Rect {m_from, line.y, m_to - m_from, line.height});
    if (r.is_empty())
        return true;
    if (!m_rects && !(m_rects = make_shape_rects()))
        return false;
    return m_rects->append(r) >= 0;
}

bool SpanRects::to_shape(HighlightShape& out)
{
    out.clear();
    const uint32_t n = count();
    if (n == 1) {
        out.set_rect((*m_rects)[0]);
    } else if (n > 1) {
        out.set_rect_list(std::move(m_rects));
        Rect bounds;
        out.bounds(bounds);
        out.set_hit_bounds(bounds);
    }
    return true;
}

// ---- a stretch of text ----

bool collect_range_shape(LaidOutPage& page, const TableScroll* tables, const FlowCursor& from,
    const FlowCursor& to, HighlightShape& out)
{
    ShownLines lines(page, tables);
    lines.replay_to(from);
    SpanRects span;
    for (FlowCursor c = from; c < to && !c.at_end(); c.advance()) {
        // A line box closes the range of the line before it.
        if (c.kind() == FLOW_LINE && !span.close(lines))
            return false;
        lines.track(c);
        switch (c.kind()) {
        case FLOW_TEXT: {
            const TextRun& run = *c.text_run();
            span.extend(run.x, run.width);
            break;
        }
        case FLOW_OBJECT: {
            const InlineObjectItem& item = *c.object_item();
            if (item.flags & OBJECT_INLINE)
                span.extend(item.x, item.display_width);
            break;
        }
        default:
            break;
        }
    }
    if (!span.close(lines))
        return false;
    return span.to_shape(out);
}

} // namespace quil
