// ScrollBarControl: the native bar window kept in line with the control's
// area, range, position and the view's turn.
#include "widgets/scroll_bar_control.h"

#include "platform/ui/scroll_bar.h"
#include "platform/ui/window_system.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

// Turn codes 2 and 3 run the bar the other way.
bool is_mirrored(int code)
{
    return code == 2 || code == 3;
}

} // namespace

ScrollBarControl::~ScrollBarControl()
{
    if (m_window) {
        unbind_window_object(m_window);
        destroy_window(m_window);
    }
}

int ScrollBarControl::rotation_code() const
{
    if (!m_context)
        return 0;
    Transform2D t;
    m_context->placement(t, false);
    return t.quadrant();
}

bool ScrollBarControl::effective_vertical(int code) const
{
    bool vertical = m_orientation == VERTICAL;
    // Codes 1 and 2 are the quarter turns, which lay a vertical bar on its side; 0 and 3 keep the
    // orientation.
    return code == 1 || code == 2 ? !vertical : vertical;
}

// Turns a logical position into a native one and back by the same formula: with minimum 0, extent
// 1000 and page 200, 100 gives 700 and 700 gives 100. The sum runs in 64 bits so that it cannot
// overflow midway.
int32_t ScrollBarControl::mirror(int32_t position) const
{
    return int32_t(int64_t(m_minimum) + m_extent - m_page - position);
}

bool ScrollBarControl::create_window(bool vertical)
{
    if (!m_context || !m_context->window() || !register_scroll_bar_class())
        return false;
    m_window = platform::create_window(SCROLLBAR_CLASS, "", WS_CHILD | (vertical ? SBS_VERT : 0), 0,
        0, 0, 0, m_context->window(), nullptr);
    if (!m_window)
        return false;
    bind_window_object(m_window, this);
    return true;
}

// Until a window exists this does nothing: the setters have stored their values, and show sends
// them all once it has made one.
void ScrollBarControl::bring_in_line(bool range_changed, bool position_changed, bool geometry)
{
    if (!m_window)
        return;
    int code = rotation_code();
    bool created = false;
    if (geometry) {
        Transform2D t;
        m_context->placement(t, false);
        Rect r;
        t.map_rect(m_area, r);
        bool vertical = effective_vertical(code);
        // The style that makes a bar vertical is fixed when the window is made, so a quarter turn
        // means a new window, which must then be given the range and position again.
        if (((window_style(m_window) & SBS_VERT) != 0) != vertical) {
            unbind_window_object(m_window);
            destroy_window(m_window);
            m_window = nullptr;
            if (!create_window(vertical))
                return;
            range_changed = position_changed = created = true;
        }
        move_window(m_window, r.x, r.y, r.width, r.height, true);
    }
    if (range_changed || position_changed || code != m_last_rotation) {
        // m_position is native for m_last_rotation, so crossing between a plain and a mirrored
        // turn flips it and the logical position stays the same. The starting value 4 counts as
        // plain.
        if (is_mirrored(m_last_rotation) != is_mirrored(code)) {
            m_position = mirror(m_position);
            position_changed = true;
        }
        m_last_rotation = code;
        ScrollInfo si;
        si.mask = (range_changed ? SIF_RANGE | SIF_PAGE : 0) | (position_changed ? SIF_POS : 0);
        si.min = m_minimum;
        // The maximum is inclusive: extent 1000 from 0 gives 999, and with a page of 200 the thumb
        // stops at 800.
        si.max = int32_t(int64_t(m_minimum) + m_extent - 1);
        si.page = uint32_t(std::max(m_page, 0));
        si.pos = m_position;
        set_scroll_info(m_window, SB_CTL, si, true);
    }
    if (created && m_shown)
        show_window(m_window, SW_SHOWNA);
}

bool ScrollBarControl::show(bool visible)
{
    if (visible == m_shown)
        return true;
    m_shown = visible;
    if (!visible) {
        if (m_window)
            show_window(m_window, SW_HIDE);
        return true;
    }
    if (!m_window && !create_window(effective_vertical(rotation_code())))
        return true;
    // While hidden, a new area is only stored, and a fresh window knows nothing yet, so everything
    // is sent.
    bring_in_line(true, true, true);
    if (m_window)
        show_window(m_window, SW_SHOWNA);
    return true;
}

void ScrollBarControl::on_orientation(int)
{
    if (m_shown)
        bring_in_line(false, false, true);
}

void ScrollBarControl::paint(const Rect*)
{
    if (m_shown)
        bring_in_line(false, false, true);
}

void ScrollBarControl::layout(const Rect& available, Rect& remaining)
{
    m_area = available;
    remaining = available;
    if (m_shown)
        bring_in_line(false, false, true);
}

void ScrollBarControl::set_range(int32_t minimum, int32_t extent, int32_t page, int32_t position)
{
    m_minimum = minimum;
    m_extent = extent;
    m_page = page;
    // The range is stored first because mirror works from it.
    m_position = is_mirrored(m_last_rotation) ? mirror(position) : position;
    bring_in_line(true, true, false);
}

void ScrollBarControl::set_position(int32_t position)
{
    m_position = is_mirrored(m_last_rotation) ? mirror(position) : position;
    bring_in_line(false, true, false);
}

int32_t ScrollBarControl::logical_position() const
{
    return is_mirrored(m_last_rotation) ? mirror(m_position) : m_position;
}

bool ScrollBarControl::handle_scroll_message(WindowHandle bar, int request)
{
    // Only the bars made below carry a control in their user data.
    ScrollInfo probe;
    if (!get_scroll_info(bar, SB_CTL, probe))
        return false;
    auto* control = window_object<ScrollBarControl>(bar);
    if (!control || control->m_window != bar)
        return false;
    control->on_request(request);
    return true;
}

// Steps are worked out in native terms and reported in logical ones: on a mirrored bar with
// minimum 0 and highest position 800, a line up takes native 100 to 84, which the listener gets as
// 716.
void ScrollBarControl::on_request(int request)
{
    ScrollInfo si;
    si.mask = SIF_ALL;
    get_scroll_info(m_window, SB_CTL, si);
    int64_t pos = si.pos;
    int64_t lowest = m_minimum;
    // A page longer than the extent would put the highest position below the lowest, so it is held
    // at the lowest and steps go nowhere.
    int64_t highest = std::max<int64_t>(int64_t(m_minimum) + m_extent - m_page, lowest);
    // A page request moves by the visible length, a line request by a line step.
    int64_t page_step = m_page > 0 ? m_page : LINE_STEP;
    switch (request) {
    case SB_LINEUP:
        pos = std::max(pos - LINE_STEP, lowest);
        break;
    case SB_PAGEUP:
        pos = std::max(pos - page_step, lowest);
        break;
    case SB_LINEDOWN:
        pos = std::max(std::min(pos + LINE_STEP, highest), lowest);
        break;
    case SB_PAGEDOWN:
        pos = std::max(std::min(pos + page_step, highest), lowest);
        break;
    case SB_THUMBPOSITION:
        // The position is read from the bar itself, as the scroll message carries only 16 bits of
        // it.
        pos = si.track_pos;
        break;
    // Requests such as SB_THUMBTRACK and SB_ENDSCROLL leave the position alone, but the listener
    // is still told; ScrollView::bar_moved returns early on a move of zero.
    default:
        break;
    }
    m_position = int32_t(pos);
    ScrollInfo out;
    out.mask = SIF_POS;
    out.pos = m_position;
    set_scroll_info(m_window, SB_CTL, out, true);
    if (m_listener)
        m_listener->bar_moved(*this, BAR_EVENT_MOVED, logical_position());
}

} // namespace quil
