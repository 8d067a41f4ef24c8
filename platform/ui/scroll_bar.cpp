// The "SCROLLBAR" control: its values live in a table by window handle, its
// window procedure paints the trough and thumb and turns presses and drags
// into the scroll requests its parent receives.
#include "platform/ui/scroll_bar.h"

#include "platform/ui/window_system.h"

#include <algorithm>
#include <unordered_map>

namespace quil::platform {

// Draws a scroll bar and turns the pointer's acts on it into requests, without scrolling by
// itself. Presses and drags send WM_VSCROLL or WM_HSCROLL to the parent, which reads the values
// with get_scroll_info and moves the bar with set_scroll_info, the only place that changes the
// position of a living bar. During a drag the thumb follows track_pos instead, from the press
// until the release has been reported. Painting and hit testing share thumb_place, so the thumb is
// grabbed where it is drawn.
const char* const SCROLLBAR_CLASS = "SCROLLBAR";

namespace {

// The thickness of both bars, as the system's default metrics give it.
constexpr int32_t BAR_THICKNESS = 17;
// Keeps the thumb large enough to grab when the range is huge.
constexpr int32_t MIN_THUMB = 8;
constexpr ColorRef TROUGH_COLOUR = 0xE8E8E8;
constexpr ColorRef THUMB_COLOUR = 0xA0A0A0;

// After set_scroll_info min is at most max, the page is no larger than the range, and pos lies
// between min and highest_position.
struct BarState {
    int32_t min = 0, max = 0;
    uint32_t page = 0;
    int32_t pos = 0, track_pos = 0;
    bool dragging = false;
    int32_t drag_anchor = 0; // pointer offset into the thumb
};

std::unordered_map<WindowHandle, BarState>& bars()
{
    static std::unordered_map<WindowHandle, BarState> table;
    return table;
}

BarState* bar_of(WindowHandle h)
{
    auto it = bars().find(h);
    return it == bars().end() ? nullptr : &it->second;
}

bool is_vertical(WindowHandle h)
{
    return (window_style(h) & SBS_VERT) != 0;
}

int32_t highest_position(const BarState& s)
{
    // The last page ends at max: 0 to 99 with page 10 gives 99 - 9 = 90. Pages 0 and 1 both give
    // max. 64 bits keep extreme ranges from overflowing.
    int64_t top = int64_t(s.max) - std::max<int64_t>(int64_t(s.page) - 1, 0);
    return int32_t(std::max<int64_t>(top, s.min));
}

// Trough length and thumb place along the bar's axis, in client pixels.
struct ThumbPlace {
    int32_t length = 0, start = 0, size = 0;
};

ThumbPlace thumb_place(WindowHandle h, const BarState& s)
{
    IntRect client;
    get_client_rect(h, client);
    ThumbPlace t;
    t.length = is_vertical(h) ? client.height() : client.width();
    // Both ends count, so 0 to 99 is a range of 100.
    int64_t range = int64_t(s.max) - s.min + 1;
    // With no page, or all of it in view, the thumb fills the trough. This also keeps travel above
    // zero for the division below.
    if (range <= 0 || s.page == 0 || int64_t(s.page) >= range) {
        t.size = t.length;
        return t;
    }
    // A trough of 200, range 100 and page 10 give 20 pixels, while page 1 gives 2, raised to 8.
    t.size = int32_t(std::max<int64_t>(MIN_THUMB, t.length * int64_t(s.page) / range));
    t.size = std::min(t.size, t.length);
    int64_t travel = range - s.page;
    int32_t shown = s.dragging ? s.track_pos : s.pos;
    // With that thumb of 20 and a travel of 90, position 45 starts at 45 * 180 / 90 = 90.
    t.start = int32_t((int64_t(shown) - s.min) * (t.length - t.size) / travel);
    return t;
}

// The reverse of thumb_place, rounded down: start 90 in the same bar gives 90 * 90 / 180 = 45. A
// thumb without room to move gives min.
int32_t position_at(WindowHandle h, const BarState& s, int32_t thumb_start)
{
    ThumbPlace t = thumb_place(h, s);
    int32_t room = t.length - t.size;
    if (room <= 0)
        return s.min;
    int64_t travel = int64_t(s.max) - s.min + 1 - s.page;
    int64_t p = s.min + int64_t(std::clamp(thumb_start, 0, room)) * travel / room;
    return int32_t(std::clamp<int64_t>(p, s.min, highest_position(s)));
}

// Only the request code is sent, so the parent must fetch the position with get_scroll_info.
void tell_parent(WindowHandle h, int request)
{
    WindowHandle parent = window_parent(h);
    if (parent)
        send_message(
            parent, is_vertical(h) ? WM_VSCROLL : WM_HSCROLL, uintptr_t(request), intptr_t(h));
}

void paint_bar(WindowHandle h, const BarState& s)
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(h, ps);
    if (dc) {
        IntRect client;
        get_client_rect(h, client);
        dc->fill_rect(client, Brush::solid(TROUGH_COLOUR));
        ThumbPlace t = thumb_place(h, s);
        IntRect thumb = is_vertical(h)
            ? IntRect {client.left + 2, t.start, client.right - 2, t.start + t.size}
            : IntRect {t.start, client.top + 2, t.start + t.size, client.bottom - 2};
        dc->fill_rect(thumb, Brush::solid(THUMB_COLOUR));
    }
    // Called even when begin_paint gave no context, so the two stay paired.
    end_paint(h, ps);
}

intptr_t scroll_bar_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case WM_CREATE:
        bars()[h] = BarState {};
        return 0;
    case WM_NCDESTROY:
        bars().erase(h);
        return 0;
    case WM_PAINT:
        if (BarState* s = bar_of(h))
            paint_bar(h, *s);
        return 0;
    case WM_LBUTTONDOWN: {
        BarState* s = bar_of(h);
        if (!s)
            return 0;
        int32_t along = is_vertical(h) ? lparam_y(lparam) : lparam_x(lparam);
        ThumbPlace t = thumb_place(h, *s);
        if (along < t.start) {
            tell_parent(h, SB_PAGEUP);
        } else if (along >= t.start + t.size) {
            tell_parent(h, SB_PAGEDOWN);
        } else {
            s->dragging = true;
            s->track_pos = s->pos;
            // Keeps the grabbed point under the pointer: a press at 95 on a thumb starting at 90
            // stores 5, and moving to 105 asks for start 100.
            s->drag_anchor = along - t.start;
            set_capture(h);
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        BarState* s = bar_of(h);
        if (!s || !s->dragging)
            return 0;
        int32_t along = is_vertical(h) ? lparam_y(lparam) : lparam_x(lparam);
        int32_t track = position_at(h, *s, along - s->drag_anchor);
        // Moves that map to the same position send nothing. The parent is told last, as it may
        // destroy the bar.
        if (track != s->track_pos) {
            s->track_pos = track;
            invalidate_rect(h, nullptr, false);
            tell_parent(h, SB_THUMBTRACK);
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        BarState* s = bar_of(h);
        if (!s || !s->dragging)
            return 0;
        release_capture();
        // Sent while dragging is still set, so SIF_TRACKPOS gives the parent the place where the
        // thumb was dropped.
        tell_parent(h, SB_THUMBPOSITION);
        // The parent may have destroyed the bar meanwhile.
        if (BarState* after = bar_of(h))
            after->dragging = false;
        tell_parent(h, SB_ENDSCROLL);
        // The thumb is drawn at pos again, so it jumps back unless the parent took the new
        // position over.
        invalidate_rect(h, nullptr, false);
        return 0;
    }
    default:
        return def_window_proc(h, message, wparam, lparam);
    }
}

} // namespace

int32_t get_system_metrics(int index)
{
    switch (index) {
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return BAR_THICKNESS;
    default:
        return 0;
    }
}

bool register_scroll_bar_class()
{
    if (is_class_registered(SCROLLBAR_CLASS))
        return true;
    WindowClass cls;
    cls.name = SCROLLBAR_CLASS;
    cls.proc = scroll_bar_proc;
    // A failed registration still counts when the class exists by now.
    return register_class(cls) || is_class_registered(SCROLLBAR_CLASS);
}

int32_t set_scroll_info(WindowHandle bar, int which, const ScrollInfo& info, bool redraw)
{
    BarState* s = which == SB_CTL ? bar_of(bar) : nullptr;
    if (!s)
        return 0;
    if (info.mask & SIF_RANGE) {
        s->min = info.min;
        // A max below min is raised to min, so the range is at least 1.
        s->max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE)
        s->page = info.page;
    int64_t range = int64_t(s->max) - s->min + 1;
    if (int64_t(s->page) > range)
        s->page = uint32_t(range);
    if (info.mask & SIF_POS)
        s->pos = info.pos;
    // Done whatever the mask says, so a shorter range or a larger page pulls the old position in.
    s->pos = std::clamp(s->pos, s->min, highest_position(*s));
    // During a drag the pointer's place is kept, so a parent that updates the bar does not tear
    // the thumb away.
    if (!s->dragging)
        s->track_pos = s->pos;
    if (redraw)
        invalidate_rect(bar, nullptr, false);
    return s->pos;
}

bool get_scroll_info(WindowHandle bar, int which, ScrollInfo& info)
{
    BarState* s = which == SB_CTL ? bar_of(bar) : nullptr;
    if (!s)
        return false;
    // Only the fields named in the mask are written, and the others keep the caller's values.
    if (info.mask & SIF_RANGE) {
        info.min = s->min;
        info.max = s->max;
    }
    if (info.mask & SIF_PAGE)
        info.page = s->page;
    if (info.mask & SIF_POS)
        info.pos = s->pos;
    if (info.mask & SIF_TRACKPOS)
        info.track_pos = s->dragging ? s->track_pos : s->pos;
    return true;
}

} // namespace quil::platform
