// ScrollView: bar decisions on layout, the offset kept inside the content,
// drawing (clipped to the client rectangle) and pointer routing shifted by
// the offset, and moves of the bars.
#include "widgets/scroll_view.h"

#include "platform/ui/scroll_bar.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

ScrollView::ScrollView(DrawingContext* context)
    : m_context(context)
{
    m_bars[AXIS_HORIZONTAL].edge = EDGE_BOTTOM;
    m_bars[AXIS_VERTICAL].edge = EDGE_RIGHT;
}

// The inverse of placement: with the client at (20, 50) and an offset of (0, 300), the point (30,
// 60) becomes (10, 310).
Point ScrollView::to_content(const Point& p) const
{
    return {p.x + m_offset.x - m_client.x, p.y + m_offset.y - m_client.y};
}

bool ScrollView::mouse_down(const Point& p)
{
    return ContainerWidget::mouse_down(to_content(p));
}

bool ScrollView::mouse_move(uint32_t buttons, const Point& p)
{
    return ContainerWidget::mouse_move(buttons, to_content(p));
}

bool ScrollView::mouse_up(const Point& p)
{
    return ContainerWidget::mouse_up(to_content(p));
}

void ScrollView::on_orientation(int orientation)
{
    m_bars[AXIS_HORIZONTAL].bar.on_orientation(orientation);
    m_bars[AXIS_VERTICAL].bar.on_orientation(orientation);
    ContainerWidget::on_orientation(orientation);
}

void ScrollView::paint(const Rect* r)
{
    if (!begin_draw(false)) {
        end_draw();
        return;
    }
    // Both rectangles are in content coordinates. A null r stands for the whole client rectangle.
    Rect wanted = r
        ? Rect {r->x + m_offset.x - m_client.x, r->y + m_offset.y - m_client.y, r->width, r->height}
        : Rect {m_offset.x, m_offset.y, m_client.width, m_client.height};
    Rect visible {
        m_offset.x, m_offset.y, m_content.width - m_offset.x, m_content.height - m_offset.y};
    Rect cut;
    // Children are asked only for what exists: with content 500 high and an offset of 300, a
    // request 400 high from 300 is cut to 200, and one lying beyond the content paints nothing.
    if (wanted.intersect(visible, cut))
        ContainerWidget::paint(&cut);
    end_draw();
}

// Calls nest: only the outermost one sets the clip and origin, and its offscreen flag is the one
// that counts. Each call that returned a context needs its own end_draw.
DrawingContext* ScrollView::begin_draw(bool offscreen)
{
    if (!m_context)
        return nullptr;
    if (m_draw_nesting == 0) {
        m_context->begin_draw(offscreen);
        m_saved_origin = m_context->origin();
        // Children draw only inside the client rectangle; the clip and the
        // origin come back at the outermost end.
        m_context->push_clip();
        m_context->intersect_clip(m_client);
        m_context->set_origin({m_saved_origin.x + m_client.x - m_offset.x,
            m_saved_origin.y + m_client.y - m_offset.y});
    }
    ++m_draw_nesting;
    return m_context;
}

// True when there was nothing to end, false while an outer drawing is still open, otherwise the
// context's own answer.
bool ScrollView::end_draw()
{
    if (!m_context || m_draw_nesting <= 0)
        return true;
    if (--m_draw_nesting > 0)
        return false;
    m_context->pop_clip();
    m_context->set_origin(m_saved_origin);
    return m_context->end_draw();
}

void ScrollView::placement(Transform2D& out, bool)
{
    out = Transform2D();
    out.tx = m_client.x - m_offset.x;
    out.ty = m_client.y - m_offset.y;
}

// A bar is wanted only in BAR_WHEN_NEEDED mode and when the content is strictly longer than the
// client: content of 400 in a client of 400 needs none.
void ScrollView::decide_bars(bool shown[2]) const
{
    Size client {m_client.width, m_client.height};
    for (int axis = 0; axis < 2; ++axis)
        shown[axis]
            = m_bars[axis].mode == BAR_WHEN_NEEDED && along(client, axis) < along(m_content, axis);
}

void ScrollView::layout(const Rect& available, Rect& remaining)
{
    remaining = {available.x, available.bottom(), available.width, 0};
    // The same size at a new place moves the client along and skips measuring, so a change that
    // needs a full layout has to clear m_view first, as set_bar_mode does.
    if (available.width == m_view.width && available.height == m_view.height) {
        m_client.x += available.x - m_view.x;
        m_client.y += available.y - m_view.y;
        m_view = available;
        return;
    }
    m_view = available;
    m_client = available;
    m_content = content_size({m_client.width, m_client.height});
    bool shown[2] = {false, false};
    decide_bars(shown);
    if (m_bars[0].mode != BAR_NEVER || m_bars[1].mode != BAR_NEVER) {
        Rect client = m_view;
        if (shown[AXIS_HORIZONTAL])
            client.height -= platform::get_system_metrics(platform::SM_CYHSCROLL);
        if (shown[AXIS_VERTICAL])
            client.width -= platform::get_system_metrics(platform::SM_CXVSCROLL);
        client.width = std::max(client.width, 0);
        client.height = std::max(client.height, 0);
        bool resized = client.width != m_client.width || client.height != m_client.height;
        m_client = client;
        // Content measured for a smaller client may come out at another size, so both it and the
        // bars are worked out again.
        if (resized) {
            m_content = content_size({m_client.width, m_client.height});
            decide_bars(shown);
        }
    }
    m_bars[AXIS_HORIZONTAL].shown = shown[AXIS_HORIZONTAL];
    m_bars[AXIS_VERTICAL].shown = shown[AXIS_VERTICAL];
    // While inactive only the flags are kept; show applies them through update_bar.
    if (m_active) {
        update_bar(AXIS_HORIZONTAL);
        update_bar(AXIS_VERTICAL);
        if (m_context)
            m_context->invalidate(&m_client);
    }
}

void ScrollView::update_bar(int axis)
{
    BarSlot& slot = m_bars[axis];
    int32_t& offset = axis ? m_offset.y : m_offset.x;
    // A bar that is off puts its axis back at the start, so hiding the view loses the scrolled
    // place.
    if (!m_active || !slot.shown) {
        offset = 0;
        slot.bar.show(false);
        return;
    }
    Size client {m_client.width, m_client.height};
    int32_t content = along(m_content, axis), room = along(client, axis);
    // Content that shrank can leave the offset past its end: with content 900 and room 400, 600
    // becomes 500. The inner max keeps the upper bound from falling below 0, which std::clamp
    // requires.
    offset = std::clamp(offset, 0, std::max(content - room, 0));
    slot.bar.set_range(0, content, room, offset);
    bool other_shown = m_bars[1 - axis].shown;
    int32_t across_h = platform::get_system_metrics(platform::SM_CYHSCROLL);
    int32_t across_v = platform::get_system_metrics(platform::SM_CXVSCROLL);
    // When both bars are on, each stops short of the corner: in a 300 by 400 view with 17-pixel
    // bars, the horizontal strip is 283 wide and starts 383 down.
    Rect strip = axis == AXIS_HORIZONTAL ? Rect {m_view.x, m_view.bottom() - across_h,
                     m_view.width - (other_shown ? across_v : 0), across_h}
                                         : Rect {m_view.right() - across_v, m_view.y, across_v,
                                             m_view.height - (other_shown ? across_h : 0)};
    Rect unused;
    slot.bar.layout(strip, unused);
    slot.bar.show(true);
}

bool ScrollView::show(bool visible)
{
    if (visible == m_active)
        return true;
    m_active = visible;
    if (visible) {
        for (int axis = 0; axis < 2; ++axis) {
            ScrollBarControl& bar = m_bars[axis].bar;
            bar.set_orientation(axis ? ScrollBarControl::VERTICAL : ScrollBarControl::HORIZONTAL);
            // update_bar may create the native window, which needs the context set first.
            bar.set_drawing_context(m_context);
            bar.set_listener(this);
            bar.set_position(0);
        }
    }
    update_bar(AXIS_HORIZONTAL);
    update_bar(AXIS_VERTICAL);
    return true;
}

void ScrollView::set_bar_mode(int axis, int32_t mode)
{
    if (axis != AXIS_HORIZONTAL && axis != AXIS_VERTICAL)
        return;
    m_bars[axis].mode = mode;
    if (!m_active)
        return;
    Rect view = m_view, unused;
    // Clearing m_view makes the sizes differ, so layout does not take its short path.
    m_view = {};
    layout(view, unused);
    if (m_context)
        m_context->invalidate(&m_view);
}

void ScrollView::bar_moved(ScrollBarControl& bar, int32_t, int32_t position)
{
    int axis = &bar == &m_bars[AXIS_VERTICAL].bar ? AXIS_VERTICAL : AXIS_HORIZONTAL;
    int32_t& offset = axis ? m_offset.y : m_offset.x;
    int32_t old = offset;
    offset = position;
    // Pixels move against the offset: from 100 to 140 the shift is -40, so the picture goes up and
    // just the 40-pixel band uncovered at the bottom is invalidated.
    Point shift = axis ? Point {0, old - position} : Point {old - position, 0};
    if (shift == Point {} || !m_context)
        return;
    m_context->begin_draw(false);
    m_context->scroll_rect(m_client, shift);
    m_context->end_draw();
    Rect side, band;
    m_client.scroll_exposed(shift.x, shift.y, side, band);
    if (!side.is_empty())
        m_context->invalidate(&side);
    if (!band.is_empty())
        m_context->invalidate(&band);
}

} // namespace quil
