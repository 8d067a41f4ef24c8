// Auto-scroller: the page buffer, the turned transforms, flushing to the
// window, the reader commands, the timer tick of automatic reading and the
// reading speed keys.
#include "widgets/auto_scroller.h"

#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"

#include <algorithm>
#include <utility>

namespace quil {

namespace {

// Gives an empty rectangle when the two do not meet, so callers can chain cuts and test the result
// once with is_empty.
Rect cut(const Rect& a, const Rect& b)
{
    Rect out;
    return a.intersect(b, out) ? out : Rect {};
}

// An empty rectangle counts as no area at all: it adds nothing to a union, and a union that is
// still empty takes over r as it is.
void unite_into(Rect& into, const Rect& r)
{
    if (r.is_empty())
        return;
    if (into.is_empty())
        into = r;
    else
        into.unite(r);
}

// Orientations 1 and 2 swap width and height between window and surface; 3 is the half turn and
// keeps them.
bool is_quarter_turn(int orientation)
{
    return orientation == 1 || orientation == 2;
}

// While reading runs these go to the frame's widget, as the second.
constexpr uint32_t KEY_FRAME_FIRST = 11, KEY_FRAME_SECOND = 18;
// The arrows fold into these two while reading runs.
constexpr uint32_t KEY_FASTER = 21, KEY_SLOWER = 22;

} // namespace

AutoScroller::AutoScroller() = default;

AutoScroller::~AutoScroller()
{
    shutdown();
}

// The two flags are set before ensure_page_buffer and bind_target because both do nothing useful
// without them, and the transforms come last because they need m_size.
bool AutoScroller::attach(
    DrawingContext& dc, ScrollerController& controller, int32_t width, int32_t height)
{
    if (m_attached)
        return false;
    m_dc = &dc;
    m_controller = &controller;
    m_size = {width, height};
    m_attached = true;
    m_active = true;
    ensure_page_buffer();
    dc.set_auto_scroller(this);
    bind_target(true);
    compute_transforms();
    return false;
}

void AutoScroller::shutdown()
{
    kill_timer();
    m_running = false;
    m_page.release();
}

// m_dc is cleared last: shutdown stops the timer through it, and bind_target takes the page buffer
// off it. The context's back pointer is cleared only if it still names this scroller.
void AutoScroller::detach()
{
    if (!m_attached)
        return;
    shutdown();
    bind_target(false);
    if (m_dc && m_dc->auto_scroller() == this)
        m_dc->set_auto_scroller(nullptr);
    m_attached = false;
    m_active = false;
    m_dc = nullptr;
    m_controller = nullptr;
}

// The id is kept after the timer stops, so start_timer uses the same one again instead of
// allocating another.
void AutoScroller::kill_timer()
{
    if (m_timer_id && m_dc && m_dc->window())
        platform::kill_timer(m_dc->window(), m_timer_id);
}

// Also called after each speed key while the timer is running, to put the new m_interval into
// effect under the same id.
void AutoScroller::start_timer()
{
    if (!m_dc || !m_dc->window())
        return;
    // The viewer window's own timer table shares the window: the id comes
    // from the platform so that the two never meet.
    if (!m_timer_id)
        m_timer_id = platform::allocate_timer_id();
    if (m_timer_id)
        platform::set_timer(m_dc->window(), m_timer_id, uint32_t(m_interval), nullptr);
}

// ---- page buffer and transforms ----

bool AutoScroller::ensure_page_buffer()
{
    if (!m_attached || !m_active || !m_dc)
        return false;
    if (!m_page.is_ready()) {
        m_dc->create_buffer(m_page, m_size);
        m_first_paint = true;
        if (!m_page.is_ready()) {
            m_page.release();
            return true;
        }
    }
    return false;
}

// Uses m_size, which is the surface's size and not the window's, so it must run again after each
// change of size or orientation.
void AutoScroller::compute_transforms()
{
    // Window to surface: a translation, then the turn that undoes the
    // orientation (the inverse of the drawing context's turned copies).
    int32_t w = m_size.width, h = m_size.height;
    Transform2D shift, turn;
    switch (m_orientation) {
    case 1:
        // On a quarter turn the window's y runs along the surface's width. With a surface 800
        // wide, y from 0 to 799 becomes -799 to 0, which the turn brings back to the range 0 to
        // 799.
        shift.ty = 1 - w;
        turn = Transform2D::rotation(2);
        break;
    case 2:
        shift.tx = 1 - h;
        turn = Transform2D::rotation(1);
        break;
    case 3:
        shift.tx = 1 - w;
        shift.ty = 1 - h;
        turn = Transform2D::rotation(3);
        break;
    default:
        break;
    }
    shift.then(turn, m_to_surface);
    m_to_surface.inverse(m_to_window);
}

// Direction 1 maps window to surface; other values map surface to window. The same holds for
// map_vector and map_rect.
Point AutoScroller::map_point(const Point& p, int direction) const
{
    if (!m_active)
        return p;
    return (direction == 1 ? m_to_surface : m_to_window).map_point(p);
}

Point AutoScroller::map_vector(const Point& v, int direction) const
{
    if (m_orientation == 0)
        return v;
    Point out;
    (direction == 1 ? m_to_surface : m_to_window).map_vector(v, out);
    return out;
}

Rect AutoScroller::map_rect(const Rect& r, int direction) const
{
    if (m_orientation == 0)
        return r;
    Rect out;
    (direction == 1 ? m_to_surface : m_to_window).map_rect(r, out);
    return out;
}

uint32_t AutoScroller::remap_key(uint32_t code) const
{
    return m_active ? Widget::remap_key_for_orientation(m_orientation, code) : code;
}

// The reverse of the RC_VIEW_ cases in execute_command; a value that is no orientation gives
// 0xFFFFFF.
int AutoScroller::command_for_orientation(int orientation)
{
    switch (orientation) {
    case 0:
        return RC_VIEW_UPRIGHT;
    case 1:
        return RC_VIEW_QUARTER;
    case 2:
        return RC_VIEW_QUARTER_BACK;
    case 3:
        return RC_VIEW_HALF_TURN;
    default:
        return 0xFFFFFF;
    }
}

// ---- target, dirty and repaint areas ----

void AutoScroller::bind_target(bool on)
{
    if (!m_dc)
        return;
    // Asking for the buffer while none is ready falls through to the second branch, so a failed
    // allocation also takes the old target off. m_bound keeps the scroller from clearing a target
    // it did not set.
    if (m_attached && m_active && on && m_page.is_ready()) {
        m_dc->set_target_buffer(&m_page);
        m_bound = true;
    } else if (m_bound) {
        m_dc->set_target_buffer(nullptr);
        m_bound = false;
    }
}

void AutoScroller::bind_target(DrawingContext&)
{
    // A pass of the scroller's own onto the window keeps its target.
    if (!m_window_pass)
        bind_target(true);
}

// m_dirty collects what must be copied from the buffer to the window, in surface coordinates; null
// means the whole surface. With consume_first_paint the result is true once after a buffer was
// made, and the flag is spent by that call.
bool AutoScroller::add_dirty_rect(const Rect* r, bool consume_first_paint)
{
    if (r)
        unite_into(m_dirty, *r);
    else
        m_dirty = surface_rect();
    if (consume_first_paint && m_first_paint && m_page.is_ready()) {
        m_first_paint = false;
        return true;
    }
    return false;
}

// m_repaint collects what must be drawn again into the buffer, as opposed to m_dirty, which needs
// copying only. flush deals with m_repaint first.
void AutoScroller::set_repaint_rect(const Rect* r)
{
    if (r)
        unite_into(m_repaint, *r);
    else
        m_repaint = surface_rect();
}

void AutoScroller::invalidate(const Rect* r)
{
    if (m_attached)
        add_dirty_rect(r, false);
}

// Takes a surface rectangle, notes it as dirty and returns the matching window rectangle; null
// stands for the whole client area.
Rect AutoScroller::invalidation_rect(const Rect* r)
{
    invalidate(r);
    if (!r) {
        platform::IntRect c;
        if (m_dc)
            platform::get_client_rect(m_dc->window(), c);
        return from_int_rect(c);
    }
    return map_rect(*r, 0);
}

void AutoScroller::repaint(const Rect& update)
{
    // What the window lost is drawn again into the buffer and copied back;
    // the first paint after the buffer was made draws it all.
    if (add_dirty_rect(&update, true)) {
        set_repaint_rect(nullptr);
        add_dirty_rect(nullptr, false);
    } else {
        set_repaint_rect(&update);
    }
}

// ---- flush ----

void AutoScroller::window_pass_begin()
{
    // Raised before the target is taken off, so that a bind_target(DrawingContext&) call during
    // the pass does not put the page buffer back.
    m_window_pass = true;
    bind_target(false);
    m_dc->begin_draw(true);
}

void AutoScroller::window_pass_end()
{
    m_dc->end_draw();
    m_window_pass = false;
    bind_target(true);
}

// Works in two stages: areas in m_repaint are painted into the buffer, then the dirty part is
// copied to the window. m_in_flush turns away a nested call made while painting.
void AutoScroller::flush()
{
    if (!m_attached || !m_page.is_ready() || !m_active || m_in_flush)
        return;
    // A new buffer with no repaint requested holds no page yet, so nothing may be copied from it.
    if (m_first_paint && m_repaint.is_empty())
        return;
    if (m_dirty.is_empty() && !(m_region_changed && m_remaining == 0))
        return;
    m_in_flush = true;
    if (!m_repaint.is_empty()) {
        // Emptied before painting, so that areas added by the painting itself are kept for the
        // next flush.
        Rect r = std::exchange(m_repaint, Rect {});
        m_first_paint = false;
        bind_target(true);
        m_dc->begin_draw(true);
        m_dc->paint(&r);
        m_dc->end_draw();
        // During reading a repaint stops at the buffer: the window still shows the old page
        // sliding out, and the ticks bring the new rows across.
        if (m_running)
            m_dirty = {};
    }
    Rect area = cut(m_dirty, surface_rect());
    // While a page slides in, buffer row r appears in the window m_remaining rows lower. With a
    // page of 100 rows and 90 remaining, buffer rows 0 to 9 land on rows 90 to 99; rows pushed
    // past the page area are cut off.
    if (m_remaining > 0) {
        area = cut(area, m_page_area);
        area.y += m_remaining;
        area = cut(area, m_page_area);
        // Part of the dirty area could not be shown at its shifted place. The flag makes the flush
        // that finds m_remaining at 0 copy the whole surface.
        if (area.width != m_dirty.width || area.height != m_dirty.height)
            m_region_changed = true;
        if (area.is_empty()) {
            m_dirty = {};
            m_in_flush = false;
            return;
        }
    } else if (m_region_changed) {
        area = surface_rect();
        m_region_changed = false;
    }
    if (area.is_empty()) {
        m_dirty = {};
        m_in_flush = false;
        return;
    }
    // Takes the shift off again to find the rows in the buffer; with nothing remaining, source and
    // area are the same.
    Rect source {area.x, area.y - m_remaining, area.width, area.height};
    window_pass_begin();
    m_dc->draw_buffer_turned(m_page, source, area, m_orientation);
    window_pass_end();
    m_dirty = {};
    m_in_flush = false;
}

// ---- commands ----

void AutoScroller::execute_command(int command)
{
    // Relies on the orientation commands having consecutive values, from RC_TURN_QUARTER to
    // RC_VIEW_QUARTER.
    if (command >= RC_TURN_QUARTER && command <= RC_VIEW_QUARTER) {
        uint8_t base = m_active ? m_orientation : m_requested;
        uint8_t next = base;
        switch (command) {
        case RC_TURN_QUARTER: {
            // Repeated quarter turns go through 0, 2, 3, 1 and back to 0; the index is the present
            // orientation.
            static constexpr uint8_t after[4] = {2, 0, 3, 1};
            next = base < 4 ? after[base] : base;
            break;
        }
        case RC_VIEW_UPRIGHT:
            next = 0;
            break;
        case RC_VIEW_HALF_TURN:
            next = 3;
            break;
        case RC_VIEW_QUARTER_BACK:
            next = 2;
            break;
        default:
            next = 1;
            break;
        }
        // Remembered even when it cannot be applied now: sync_with_controller takes it up when the
        // scroller becomes active.
        m_requested = next;
        if (!m_active || !m_attached)
            return;
        uint8_t before = m_orientation;
        int32_t depth = 0;
        // The drawing is opened just to read the colour depth. Without a device context the depth
        // stays 0, which counts as unsuitable and gives the upright view.
        m_dc->begin_draw(true);
        if (m_dc->current_dc())
            depth = m_dc->current_dc()->bits_per_pixel();
        m_dc->end_draw();
        bool depth_ok = depth == 8 || depth == 16 || depth == 24 || depth == 32;
        m_orientation = m_controller->scroller_allowed() && depth_ok ? m_requested : 0;
        bool repaint = apply_orientation(m_orientation != before);
        // Told after apply_orientation, which may have fallen back to 0 for lack of memory.
        m_controller->set_orientation(m_orientation);
        if (m_running)
            stop_reading(false);
        add_dirty_rect(nullptr, false);
        // When apply_orientation reports a repaint it has invalidated the window, and the copying
        // is left to the paint that follows.
        if (!repaint)
            flush();
        return;
    }
    if (!m_attached)
        return;
    if (command == RC_TOGGLE_AUTOSCROLL)
        command = m_running ? RC_STOP_AUTOSCROLL_KEEP_PAGE : RC_START_AUTOSCROLL;
    switch (command) {
    case RC_START_AUTOSCROLL:
        if (ScrollerFrame* f = m_controller->scroller_frame())
            m_page_area = f->page_area();
        // The whole page height remains, so the old page stays in place until the first tick,
        // which fetches the next page because m_needs_page is set.
        m_remaining = m_page_area.height;
        m_running = true;
        m_needs_page = true;
        start_timer();
        break;
    case RC_STOP_AUTOSCROLL:
        stop_reading(true);
        break;
    case RC_STOP_AUTOSCROLL_KEEP_PAGE:
        stop_keeping_page();
        break;
    default:
        break;
    }
}

// Ends reading without moving the frame or flushing. m_remaining at 0 lets buffer rows go to their
// own place again.
void AutoScroller::stop_reading(bool mark_dirty)
{
    kill_timer();
    m_running = false;
    m_needs_page = true;
    m_remaining = 0;
    if (mark_dirty)
        add_dirty_rect(nullptr, false);
}

void AutoScroller::stop_keeping_page()
{
    kill_timer();
    m_running = false;
    // Only a page that is sliding in has moved the frame on: before the
    // first tick the frame still shows the page on the screen.
    bool sliding = !m_needs_page;
    m_needs_page = true;
    if (sliding && m_remaining > 1)
        if (ScrollerFrame* f = m_controller->scroller_frame())
            f->scroll_to_line(m_page_area.height - m_remaining, -2);
    // Must follow the scroll, which needs the count, and precede flush, which would otherwise copy
    // the page shifted.
    m_remaining = 0;
    set_repaint_rect(nullptr);
    flush();
}

// ---- size and orientation ----

bool AutoScroller::resize(int32_t width, int32_t height)
{
    if (!m_attached)
        return false;
    bool changed = m_size.width != width || m_size.height != height;
    bool had_buffer = m_page.is_ready();
    m_size = {width, height};
    if (m_active) {
        if (changed)
            m_page.release();
        if (!m_page.is_ready())
            ensure_page_buffer();
        bind_target(true);
    }
    compute_transforms();
    if (changed) {
        Size s = m_size;
        if (!m_active && is_quarter_turn(m_orientation))
            std::swap(s.width, s.height);
        m_controller->set_view_rect({0, 0, s.width, s.height}, false);
    }
    return changed || had_buffer != m_page.is_ready();
}

bool AutoScroller::apply_orientation(bool notify)
{
    if (!m_attached)
        return false;
    Size s = m_dc->surface_size(true);
    // A window of 600 by 800 gets a surface of 800 by 600 under a quarter turn.
    if (is_quarter_turn(m_orientation))
        std::swap(s.width, s.height);
    bool repaint = resize(s.width, s.height);
    if (notify)
        m_dc->on_orientation(m_orientation);
    // Without memory for the buffer the view goes back to upright at the window's own size; resize
    // has already unbound the target, so drawing goes on without the buffer.
    if (m_active && !m_page.is_ready()) {
        m_orientation = 0;
        kill_timer();
        m_running = false;
        m_size = m_dc->surface_size(true);
        compute_transforms();
        m_controller->message_box(STR_NOT_ENOUGH_MEMORY, 0, MESSAGE_ERROR);
    }
    if (repaint && m_dc->window())
        platform::invalidate_rect(m_dc->window(), nullptr, false);
    return repaint;
}

void AutoScroller::sync_with_controller()
{
    if (!m_attached)
        return;
    bool allowed = m_controller->scroller_allowed();
    // An active scroller whose buffer is missing counts as out of step, so a later call tries the
    // allocation again.
    if (allowed == (m_active && m_page.is_ready()))
        return;
    m_active = allowed;
    if (m_active) {
        uint8_t before = m_orientation;
        m_orientation = m_requested;
        m_controller->set_view_rect({0, 0, m_size.width, m_size.height}, false);
        apply_orientation(m_orientation != before);
        return;
    }
    // The order matters: the buffer is unbound before it is released, and the old orientation is
    // used for the swap and saved in m_requested before NO_ORIENTATION replaces it.
    bind_target(false);
    Size s = m_size;
    if (is_quarter_turn(m_orientation))
        std::swap(s.width, s.height);
    m_controller->set_view_rect({0, 0, s.width, s.height}, false);
    m_requested = m_orientation;
    m_orientation = NO_ORIENTATION;
    m_page.release();
    compute_transforms();
}

// ---- automatic reading ----

bool AutoScroller::next_page()
{
    ScrollerFrame* f = m_controller->scroller_frame();
    if (!f)
        return false;
    Rect before = f->page_area();
    if (!f->move(2))
        return false;
    m_page_area = before;
    // Covers both pages, so that a shorter new page still pushes out all of a taller old one.
    unite_into(m_page_area, f->page_area());
    // The page that slides in is drawn into the buffer now: the copies of
    // the coming ticks take their rows from there.
    bind_target(true);
    m_dc->begin_draw(true);
    m_dc->paint(&m_page_area);
    m_dc->end_draw();
    return true;
}

// One step of the slide: the window's picture is moved by step rows, then flush fills the freed
// strip from the buffer.
void AutoScroller::tick()
{
    if (!m_attached || !m_active)
        return;
    if (m_needs_page) {
        m_needs_page = false;
        if (!next_page()) {
            stop_reading(true);
            return;
        }
        m_remaining = m_page_area.height;
    }
    // The last step is shortened to end exactly at 0: with a step of 5 and 3 rows remaining it is
    // 3.
    int32_t step = std::min(m_step, m_remaining);
    if (step > 0) {
        Point v;
        // The text moves towards the top of the page, which is a different window direction in
        // each orientation.
        switch (m_orientation) {
        case 1:
            v = {-step, 0};
            break;
        case 2:
            v = {step, 0};
            break;
        case 3:
            v = {0, step};
            break;
        default:
            v = {0, -step};
            break;
        }
        // The pass takes the buffer off as target, so the scroll moves the window's pixels and
        // leaves the new page in the buffer untouched.
        window_pass_begin();
        m_dc->scroll_rect(map_rect(m_page_area, 0), v);
        window_pass_end();
        int32_t before = m_remaining;
        m_remaining -= step;
        // The next unseen rows of the new page, in buffer coordinates. With 100 rows, 90 remaining
        // before and a step of 10, these are rows 10 to 19, which flush puts at rows 90 to 99.
        unite_into(m_dirty,
            {m_page_area.x, m_page_area.y + (m_page_area.height - before), m_page_area.width,
                step});
        flush();
    }
    // Comes after the flush, which needs the finished page still in the buffer; next_page draws
    // the following one over it.
    if (m_remaining <= 0) {
        if (!next_page()) {
            stop_reading(false);
            return;
        }
        m_remaining = m_page_area.height;
    }
}

// While reading runs every key is consumed: it changes the speed, goes to the frame or stops the
// reading.
bool AutoScroller::key_filter(const KeyEvent& e)
{
    if (!m_running || !m_active)
        return false;
    uint32_t code = e.code;
    if (code == KEY_UP || code == KEY_RIGHT || code == (KEY_FOCUS_MOVE | KEY_UP)
        || code == (KEY_FOCUS_MOVE | KEY_RIGHT))
        code = KEY_FASTER;
    else if (code == KEY_DOWN || code == KEY_LEFT || code == (KEY_FOCUS_MOVE | KEY_DOWN)
        || code == (KEY_FOCUS_MOVE | KEY_LEFT))
        code = KEY_SLOWER;
    switch (code) {
    case KEY_PAGE_DOWN:
    case KEY_WHEEL_AWAY:
    case KEY_EDIT_WHEEL_AWAY:
    case KEY_SLOWER:
        // Speed has two parts, changed one at a time. Slowing first cuts the step by a quarter, 8
        // to 6, down to 1, and then lengthens the interval by half, 40 to 60, up to 1000.
        if (m_step < 2)
            m_interval = std::min(1000, m_interval + std::max(1, m_interval >> 1));
        else
            m_step = std::max(1, m_step - std::max(1, m_step >> 2));
        start_timer();
        break;
    case KEY_PAGE_UP:
    case KEY_WHEEL_TOWARD:
    case KEY_EDIT_WHEEL_TOWARD:
    case KEY_FASTER:
        // The other way round: the interval is halved first, 40 to 20, down to 1; after that the
        // step grows by a quarter, 8 to 10, up to half the surface height.
        if (m_interval < 2)
            m_step = std::min(std::max(1, m_size.height >> 1), m_step + std::max(1, m_step >> 2));
        else
            m_interval = std::max(1, m_interval - std::max(1, m_interval >> 1));
        start_timer();
        break;
    case KEY_FRAME_FIRST:
    case KEY_FRAME_SECOND:
        if (ScrollerFrame* f = m_controller->scroller_frame()) {
            f->frame_key({KEY_FRAME_SECOND, 0});
            // Read again because the frame may have changed its page area in handling the key.
            m_page_area = f->page_area();
        }
        break;
    default:
        stop_keeping_page();
        break;
    }
    return true;
}

// True tells the caller that this input ended the reading; false means none was running.
bool AutoScroller::stop_on_input()
{
    if (!m_running)
        return false;
    stop_keeping_page();
    return true;
}

} // namespace quil
