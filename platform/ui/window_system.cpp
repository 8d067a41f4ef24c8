// The window system's state beside the window table: geometry, visibility,
// enabled state, texts, focus, capture, invalid areas and paint passes.
// It hooks into the window table as its backend so that it sees every
// window being made and destroyed.
#include "platform/ui/window_system.h"
#include "platform/ui/window_system_internal.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace quil::platform {

namespace {

// Keeps a WinState per window and answers geometry, focus and painting calls from it, with shared
// fields in ws(). The window table calls window_created and window_destroyed, which add and drop
// the state and keep the parent's child list. Setters such as move_window write the state first,
// then tell the display backend and the window's procedure. Damage gathers in one invalid
// rectangle per window until update_window has it painted into the top-level window's surface. A
// procedure may destroy its window, so a state pointer has to be fetched again after calling one.
class TableHooks : public WindowBackend {
public:
    void window_created(WindowHandle window, const CreateStruct& cs) override;
    void window_destroyed(WindowHandle window) override;
    intptr_t default_proc(
        WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
};

TableHooks g_hooks;

} // namespace

WindowSystem& ws()
{
    static WindowSystem* s = new WindowSystem; // windows may be touched during exit
    return *s;
}

namespace {

// Installs the hooks during static initialisation. g_hooks stands above it in the same file and is
// therefore constructed first.
const bool g_installed = (init_window_system(), true);

// The client area is as large as the window's rectangle; no frame is subtracted.
IntRect client_of(const WinState& s)
{
    return {0, 0, s.rect.width(), s.rect.height()};
}

} // namespace

void init_window_system()
{
    set_window_backend(&g_hooks);
}

void set_display_backend(DisplayBackend* backend)
{
    ws().backend = backend;
}

DisplayBackend* display_backend()
{
    return ws().backend;
}

// The pointer belongs to the table in ws() and lasts until the window is destroyed. The lock
// covers the lookup only, not the use of the state, and is released before window_created, which
// takes it itself.
WinState* state_of(WindowHandle h)
{
    if (!h)
        return nullptr;
    {
        std::lock_guard lk(ws().lock);
        auto it = ws().windows.find(h);
        if (it != ws().windows.end())
            return it->second.get();
    }
    if (!is_window(h))
        return nullptr;
    // A window made before the window system was installed.
    CreateStruct cs;
    cs.parent = window_parent(h);
    cs.style = window_style(h);
    g_hooks.window_created(h, cs);
    std::lock_guard lk(ws().lock);
    auto it = ws().windows.find(h);
    return it != ws().windows.end() ? it->second.get() : nullptr;
}

// A window that has a parent but lacks WS_CHILD still counts as top-level: it has its own surface
// and its rectangle is not relative to the parent.
bool is_top_level(const WinState& s)
{
    return !s.parent || !(s.style & WS_CHILD);
}

WindowHandle top_level_of(WindowHandle h)
{
    WinState* s = state_of(h);
    while (s && !is_top_level(*s))
        s = state_of(s->parent);
    return s ? s->handle : nullptr;
}

// The client origin of a window in its top-level window's surface, and the
// part of its client area that shows there (empty when hidden).
bool placement_in_top(WindowHandle h, IntPoint& origin, IntRect& visible)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    origin = {};
    visible = client_of(*s);
    bool shown = s->visible;
    // Works in the coordinates of each parent in turn, clipping as it climbs. A child of 100 by 50
    // at (10, 20) in a top-level window of 80 by 60 is clipped to {10, 20, 80, 60}; shifted back
    // by the origin that is {0, 0, 70, 40} in its own coordinates.
    while (!is_top_level(*s)) {
        origin.x += s->rect.left;
        origin.y += s->rect.top;
        visible.offset(s->rect.left, s->rect.top);
        WinState* p = state_of(s->parent);
        if (!p)
            return false;
        visible.intersect(client_of(*p), visible);
        shown = shown && p->visible;
        s = p;
    }
    // A hidden window still succeeds, with an empty visible part; false means that the window or
    // one of its parents is unknown.
    if (!shown)
        visible = {};
    visible.offset(-origin.x, -origin.y); // back to the window's client coordinates
    return true;
}

void TableHooks::window_created(WindowHandle h, const CreateStruct& cs)
{
    auto st = std::make_unique<WinState>();
    st->handle = h;
    st->parent = cs.parent;
    st->style = cs.style;
    // A negative size counts as zero, so right and bottom never lie before left and top.
    st->rect = {cs.x, cs.y, cs.x + std::max(0, cs.width), cs.y + std::max(0, cs.height)};
    st->visible = (cs.style & WS_VISIBLE) != 0;
    st->enabled = (cs.style & WS_DISABLED) == 0;
    // Each byte becomes one UTF-16 unit. Without the step through uint8_t a byte of 0xE9 would
    // turn into 0xFFE9 where char is signed.
    if (cs.title)
        for (const char* p = cs.title; *p; ++p)
            st->text += char16_t(uint8_t(*p));
    // Only top-level windows own a surface; children draw into it at their offset.
    if (is_top_level(*st))
        st->surface = std::make_shared<Surface>(st->rect.width(), st->rect.height());
    {
        // A second call for the same handle keeps the first state and skips the parent link and
        // the backend notice, so no child is listed twice.
        std::lock_guard lk(ws().lock);
        if (ws().windows.count(h))
            return;
        ws().windows.emplace(h, std::move(st));
    }
    if (WinState* p = cs.parent ? state_of(cs.parent) : nullptr)
        p->children.insert(p->children.begin(), h); // new windows go on top
    if (ws().backend)
        ws().backend->created(h);
    // A window made visible from the start paints itself whole, its
    // background first, as one shown later does.
    if (WinState* made = state_of(h); made && made->visible)
        invalidate_rect(h, nullptr, true);
}

void TableHooks::window_destroyed(WindowHandle h)
{
    std::unique_ptr<WinState> gone;
    {
        std::lock_guard lk(ws().lock);
        auto it = ws().windows.find(h);
        if (it == ws().windows.end())
            return;
        // Moved out instead of just erased, because the parent, rectangle and visibility are still
        // needed below.
        gone = std::move(it->second);
        ws().windows.erase(it);
    }
    if (WinState* p = state_of(gone->parent)) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), h), c.end());
        // The parent has to paint the place the child leaves free.
        if (gone->visible && !is_top_level(*gone))
            invalidate_rect(p->handle, &gone->rect, true);
    }
    // The handles in ws() are cleared directly, without WM_KILLFOCUS or WM_CAPTURECHANGED to the
    // window that is going away.
    if (ws().focus == h)
        ws().focus = nullptr;
    if (ws().capture == h)
        ws().capture = nullptr;
    if (ws().tracking == h)
        ws().tracking = nullptr;
    if (ws().pointer_top == h)
        ws().pointer_top = nullptr;
    if (ws().backend)
        ws().backend->destroyed(h);
}

intptr_t TableHooks::default_proc(
    WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    // An empty paint pass still clears the invalid area and lets WM_ERASEBKGND fill the
    // background.
    case WM_PAINT: {
        PaintStruct ps;
        begin_paint(h, ps);
        end_paint(h, ps);
        return 0;
    }
    // A null lparam empties the text. The result 1 is what makes set_window_text return true.
    case WM_SETTEXT:
        if (WinState* s = state_of(h)) {
            s->text.clear();
            if (auto* t = reinterpret_cast<const char16_t*>(lparam))
                s->text = t;
            if (ws().backend)
                ws().backend->text_changed(h);
        }
        return 1;
    default:
        return 0;
    }
}

namespace {

// The maximised and minimised states of a top-level window for a show command.
void change_placement(WindowHandle h, int command)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s)
        || (command != SW_MAXIMIZE && command != SW_MINIMIZE && command != SW_RESTORE
            && command != SW_SHOWNORMAL))
        return;
    bool was_maximized = s->maximized, was_minimized = s->minimized;
    // The rectangle is saved only when the window leaves its own place. Maximise then minimise
    // thus keeps the one from before maximising: the first restore gives the maximised window
    // back, the second moves it to the saved rectangle.
    bool at_own_place = !was_maximized && !was_minimized;
    if (command == SW_MAXIMIZE) {
        if (at_own_place)
            s->restored = s->rect;
        // Both flags are set before the move, so a WM_SIZE handler that asks is_zoomed gets the
        // new answer.
        s->maximized = true;
        s->minimized = false;
        IntRect area = get_work_area();
        move_window(h, area.left, area.top, area.width(), area.height(), true);
    } else if (command == SW_MINIMIZE) {
        if (at_own_place)
            s->restored = s->rect;
        s->minimized = true;
    } else {
        // Restore leaves the minimised state first (a window minimised from
        // maximised comes back maximised); show-normal leaves both.
        bool unmaximize = was_maximized && (command == SW_SHOWNORMAL || !was_minimized);
        s->minimized = false;
        if (unmaximize) {
            s->maximized = false;
            IntRect r = s->restored;
            if (!r.is_empty())
                move_window(h, r.left, r.top, r.width(), r.height(), true);
        }
    }
    // The move above runs window procedures, so the state is fetched again. Comparing with the
    // flags from the start keeps the backend from being told of a command that changed nothing.
    s = state_of(h);
    if (s && ws().backend && (s->maximized != was_maximized || s->minimized != was_minimized))
        ws().backend->placement_changed(h);
}

} // namespace

// Takes over a state reported from outside, so it neither moves the window nor calls the backend
// back. The current rectangle is saved as the one to restore, so the report has to come before the
// move that goes with it.
void deliver_placement(WindowHandle h, bool maximized, bool minimized)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s))
        return;
    if (!s->maximized && !s->minimized && (maximized || minimized))
        s->restored = s->rect;
    s->maximized = maximized;
    s->minimized = minimized;
}

bool is_zoomed(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->maximized;
}

bool is_iconic(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->minimized;
}

// The result is whether the window was visible before, not whether the call worked; false is also
// the answer for an unknown window.
bool show_window(WindowHandle h, int command)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    change_placement(h, command);
    if ((s = state_of(h)) == nullptr)
        return false;
    bool was = s->visible;
    bool now = command != SW_HIDE;
    if (was != now) {
        // A child that hides uncovers its parent, which paints that part again.
        if (!now && !is_top_level(*s))
            invalidate_rect(s->parent, &s->rect, true);
        // Set before WM_SHOWWINDOW, so the handler already sees the new visibility.
        s->visible = now;
        call_window_proc(h, WM_SHOWWINDOW, now ? 1 : 0, 0);
        if ((s = state_of(h)) == nullptr)
            return was;
        if (ws().backend)
            ws().backend->shown(h, now);
        if (now)
            invalidate_rect(h, nullptr, true);
    }
    if (!now) {
        // Focus and capture do not stay in hidden windows.
        for (WindowHandle f = ws().focus; f; f = window_parent(f))
            if (f == h) {
                set_focus(nullptr);
                break;
            }
        if (ws().capture == h)
            release_capture();
    } else if (is_top_level(*s) && s->enabled && command != SW_SHOWNA
        && command != SW_SHOWNOACTIVATE) {
        // A focus already inside the window stays where it is, so showing it again does not take
        // the focus from a child.
        WindowHandle f = ws().focus;
        if (!f || top_level_of(f) != h)
            set_focus(h);
    }
    return was;
}

bool is_window_visible(WindowHandle h)
{
    // Climbs to the top-level window and answers true only if every window on the way is visible.
    for (WinState* s = state_of(h); s; s = is_top_level(*s) ? nullptr : state_of(s->parent)) {
        if (!s->visible)
            return false;
        if (is_top_level(*s))
            return true;
    }
    return false;
}

bool move_window(WindowHandle h, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    IntRect old = s->rect;
    IntRect now {x, y, x + std::max(0, width), y + std::max(0, height)};
    // An unchanged place sends no messages and paints nothing. Handlers that move a window to
    // where it already is therefore end here.
    if (old == now)
        return true;
    // Uses the old rectangle, the part of the parent that the child uncovers.
    if (repaint && s->visible && !is_top_level(*s))
        invalidate_rect(s->parent, &old, true);
    s->rect = now;
    bool resized = old.width() != now.width() || old.height() != now.height();
    // The surface is resized before WM_SIZE, so a handler can draw at the new size at once.
    if (resized && s->surface)
        s->surface->resize(now.width(), now.height());
    if (ws().backend)
        ws().backend->moved(h);
    if (old.left != now.left || old.top != now.top)
        call_window_proc(h, WM_MOVE, 0, make_lparam(now.left, now.top));
    // WM_MOVE may have destroyed the window, so it is looked up again. The size travels as two
    // 16-bit words: 800 by 600 is 0x02580320.
    if (resized && state_of(h))
        call_window_proc(h, WM_SIZE, 0, make_lparam(now.width(), now.height()));
    // A new size repaints the whole window even when the caller asked for no repaint.
    if (state_of(h) && (repaint || resized))
        invalidate_rect(h, nullptr, true);
    return true;
}

bool get_client_rect(WindowHandle h, IntRect& out)
{
    WinState* s = state_of(h);
    out = s ? client_of(*s) : IntRect {};
    return s != nullptr;
}

// Adds the offsets up to the top-level window, whose client origin counts as well. Point (1, 2) in
// a child at (10, 20) of a window at (100, 200) with client origin (0, 30) becomes (111, 252). If
// a parent is unknown the result is false and p may already be shifted, so callers pass a copy or
// drop the point.
bool client_to_screen(WindowHandle h, IntPoint& p)
{
    for (WinState* s = state_of(h); s; s = state_of(s->parent)) {
        p.x += s->rect.left;
        p.y += s->rect.top;
        if (is_top_level(*s)) {
            p.x += s->client_origin.x;
            p.y += s->client_origin.y;
            return true;
        }
    }
    return false;
}

bool screen_to_client(WindowHandle h, IntPoint& p)
{
    // Finds where the client origin lies on the screen and subtracts it; on failure p is left
    // alone.
    IntPoint o;
    if (!client_to_screen(h, o))
        return false;
    p.x -= o.x;
    p.y -= o.y;
    return true;
}

bool set_client_origin(WindowHandle top, IntPoint origin)
{
    WinState* s = state_of(top);
    if (!s || !is_top_level(*s))
        return false;
    s->client_origin = origin;
    return true;
}

bool get_window_rect(WindowHandle h, IntRect& out)
{
    WinState* s = state_of(h);
    if (s && is_top_level(*s)) {
        out = s->rect; // the window's own place, whatever lies above its client area
        return true;
    }
    IntPoint o;
    if (!s || !client_to_screen(h, o))
        return false;
    out = {o.x, o.y, o.x + s->rect.width(), o.y + s->rect.height()};
    return true;
}

// Returns a copy, which stays usable while the caller destroys or adds children.
std::vector<WindowHandle> child_windows(WindowHandle h)
{
    WinState* s = state_of(h);
    return s ? s->children : std::vector<WindowHandle> {};
}

// The result tells whether the window was disabled before the call. WM_ENABLE is sent on a real
// change only, after a disabled window has lost the focus, including one held by a descendant.
bool enable_window(WindowHandle h, bool enable)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    bool was_disabled = !s->enabled;
    if (s->enabled != enable) {
        s->enabled = enable;
        if (!enable) {
            for (WindowHandle f = ws().focus; f; f = window_parent(f))
                if (f == h) {
                    set_focus(nullptr);
                    break;
                }
        }
        call_window_proc(h, WM_ENABLE, enable ? 1 : 0, 0);
    }
    return was_disabled;
}

bool is_window_enabled(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->enabled;
}

bool set_window_text(WindowHandle h, const std::u16string& text)
{
    if (!state_of(h))
        return false;
    // The change goes through the window's procedure, which may handle it itself; default_proc is
    // what stores the text. Only a pointer is passed, so the text ends at its first null
    // character.
    return call_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text.c_str())) != 0;
}

std::u16string window_text(WindowHandle h)
{
    WinState* s = state_of(h);
    return s ? s->text : std::u16string();
}

WindowHandle set_focus(WindowHandle h)
{
    if (h && !state_of(h))
        return nullptr;
    WindowHandle old = ws().focus;
    if (old == h)
        return old;
    // Set before WM_KILLFOCUS, so that the handler sees the new focus window. If the handler moves
    // the focus elsewhere, the check below keeps h from getting a WM_SETFOCUS that is no longer
    // true.
    ws().focus = h;
    if (old && is_window(old))
        call_window_proc(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(h), 0);
    if (h && is_window(h) && ws().focus == h)
        call_window_proc(h, WM_SETFOCUS, reinterpret_cast<uintptr_t>(old), 0);
    // The backend gets the focus as it stands now, which the handlers may have changed from h.
    if (ws().backend)
        ws().backend->focus_changed(ws().focus);
    return old;
}

WindowHandle get_focus()
{
    return ws().focus;
}

WindowHandle set_capture(WindowHandle h)
{
    if (h && !state_of(h))
        return nullptr;
    WindowHandle old = ws().capture;
    ws().capture = h;
    // Setting the same window again sends nothing; otherwise the loser learns the new holder from
    // lparam.
    if (old && old != h && is_window(old))
        call_window_proc(old, WM_CAPTURECHANGED, 0, reinterpret_cast<intptr_t>(h));
    if (ws().backend && old != h)
        ws().backend->capture_changed(h);
    return old;
}

bool release_capture()
{
    WindowHandle old = ws().capture;
    if (!old)
        return true;
    // Cleared before the notice, so a handler that calls release_capture again finds nothing to
    // release and the calls do not nest further.
    ws().capture = nullptr;
    if (is_window(old))
        call_window_proc(old, WM_CAPTURECHANGED, 0, 0);
    if (ws().backend)
        ws().backend->capture_changed(nullptr);
    return true;
}

WindowHandle get_capture()
{
    return ws().capture;
}

bool set_topmost(WindowHandle h, bool topmost)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    s->topmost = topmost;
    if (ws().backend)
        ws().backend->topmost_changed(h);
    return true;
}

bool set_window_icon(WindowHandle h, SurfaceRef icon)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s))
        return false;
    s->icon = std::move(icon);
    if (ws().backend)
        ws().backend->icon_changed(h);
    return true;
}

SurfaceRef window_icon(WindowHandle h)
{
    WinState* s = state_of(h);
    return s ? s->icon : nullptr;
}

bool set_window_region(WindowHandle h, const Region* region)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s))
        return false;
    // The region is copied into the state; a null pointer restores the full rectangle.
    if (region)
        s->region = *region;
    else
        s->region.reset();
    if (ws().backend)
        ws().backend->shape_changed(h);
    return true;
}

// The pointer leads into the window's state and is valid until the region is set again or the
// window is destroyed.
const Region* window_region(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->region ? &*s->region : nullptr;
}

bool set_window_alpha(WindowHandle h, uint8_t alpha)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s))
        return false;
    s->alpha = alpha;
    if (ws().backend)
        ws().backend->shape_changed(h);
    return true;
}

uint8_t window_alpha(WindowHandle h)
{
    WinState* s = state_of(h);
    // An unknown window counts as fully opaque.
    return s ? s->alpha : 255;
}

bool set_fullscreen(WindowHandle h, bool fullscreen)
{
    WinState* s = state_of(h);
    if (!s || !is_top_level(*s))
        return false;
    if (s->fullscreen == fullscreen)
        return true;
    IntRect to;
    if (fullscreen) {
        // Kept apart from the rectangle that maximising saves, so a maximised window comes back
        // from full screen at its maximised size.
        s->before_fullscreen = s->rect;
        to = get_screen_area(h);
    } else {
        to = s->before_fullscreen;
    }
    s->fullscreen = fullscreen;
    if (ws().backend)
        ws().backend->fullscreen_changed(h);
    if (!to.is_empty())
        move_window(h, to.left, to.top, to.width(), to.height(), true);
    return true;
}

bool is_fullscreen(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->fullscreen;
}

bool is_topmost(WindowHandle h)
{
    WinState* s = state_of(h);
    return s && s->topmost;
}

void notify_shown_area(WindowHandle h, const IntRect& client_area)
{
    // Inside a paint pass nothing is reported; end_paint reports the painted part in one go.
    if (!ws().backend || ws().paint_depth > 0)
        return;
    IntPoint origin;
    IntRect visible;
    if (!placement_in_top(h, origin, visible))
        return;
    IntRect a;
    if (!client_area.intersect(visible, a))
        return;
    // Shifts the area into the surface's coordinates: {5, 5, 20, 20} in a child with its origin at
    // (10, 20) becomes {15, 25, 30, 40}.
    a.offset(origin.x, origin.y);
    ws().backend->invalidated(top_level_of(h), a);
}

bool invalidate_rect(WindowHandle h, const IntRect* rect, bool erase)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    IntRect area = client_of(*s);
    // A rectangle wholly outside the client area succeeds and changes nothing.
    if (rect && !rect->intersect(area, area))
        return true;
    // The area grows to the bounding box: {0, 0, 10, 10} and {50, 50, 60, 60} make {0, 0, 60, 60}.
    // One request to erase holds for the whole box until it is painted or validated.
    s->invalid.unite(area);
    s->erase = s->erase || erase;
    notify_shown_area(h, area);
    return true;
}

bool validate_rect(WindowHandle h, const IntRect* rect)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    // A rectangle that covers the invalid area validates it; a partial one
    // leaves the bounding box (the area is kept as one rectangle).
    if (!rect
        || (rect->left <= s->invalid.left && rect->top <= s->invalid.top
            && rect->right >= s->invalid.right && rect->bottom >= s->invalid.bottom)) {
        s->invalid = {};
        s->erase = false;
    }
    return true;
}

bool get_update_rect(WindowHandle h, IntRect* out, bool erase)
{
    WinState* s = state_of(h);
    if (!s || s->invalid.is_empty()) {
        if (out)
            *out = {};
        return false;
    }
    if (out)
        *out = s->invalid;
    // Only the background is dealt with here; the invalid area stays for the paint. A handler that
    // returns 0 has not erased, so the flag stays set for begin_paint.
    if (erase && s->erase) {
        DeviceContext* dc = get_dc(h);
        s->erase = call_window_proc(h, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(dc), 0) == 0;
        release_dc(h, dc);
    }
    return true;
}

// The context draws into the top-level window's surface, shifted by the window's origin and
// clipped to its visible part, which limit narrows further. The caller owns it and hands it back
// through end_paint or release_dc, or deletes it.
DeviceContext* make_window_dc(WindowHandle h, const IntRect* limit)
{
    IntPoint origin;
    IntRect visible;
    WinState* top = state_of(top_level_of(h));
    if (!top || !placement_in_top(h, origin, visible))
        return nullptr;
    if (limit)
        visible.intersect(*limit, visible);
    return new DeviceContext(top->surface.get(), origin.x, origin.y, visible);
}

DeviceContext* begin_paint(WindowHandle h, PaintStruct& ps)
{
    ps = {};
    WinState* s = state_of(h);
    if (!s)
        return nullptr;
    // The invalid area is taken over and cleared before the erase handler runs, so whatever is
    // invalidated from here on counts as new.
    ps.paint = s->invalid;
    bool erase = s->erase;
    s->invalid = {};
    s->erase = false;
    // Raised before the erase handler draws, which keeps the backend quiet until the matching
    // end_paint lowers it.
    ++ws().paint_depth;
    ps.dc = make_window_dc(h, &ps.paint);
    // ps.erase is true when the handler returned 0, which leaves the background to the caller.
    if (erase)
        ps.erase = call_window_proc(h, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(ps.dc), 0) == 0;
    return ps.dc;
}

void end_paint(WindowHandle h, PaintStruct& ps)
{
    delete ps.dc;
    ps.dc = nullptr;
    if (ws().paint_depth > 0)
        --ws().paint_depth;
    // Child windows share the surface: what the parent painted over them is
    // painted again by them.
    WinState* s = state_of(h);
    if (!s || ps.paint.is_empty())
        return;
    for (WindowHandle c : s->children) {
        WinState* cs = state_of(c);
        IntRect over;
        // The painted part is cut to the child and shifted into its coordinates: {0, 0, 50, 50}
        // over a child at {40, 40, 90, 90} gives {0, 0, 10, 10}. It is added directly to the
        // child's state; update_window reaches the children after the parent.
        if (cs && cs->visible && !is_top_level(*cs) && ps.paint.intersect(cs->rect, over)) {
            over.offset(-cs->rect.left, -cs->rect.top);
            // The parent may have painted over the child's background as
            // well: the child's own goes back under what it paints.
            cs->invalid.unite(over);
            cs->erase = true;
        }
    }
    // Only the end of the outermost pass reports, and only the part of the painted area that
    // shows.
    if (ws().backend && ws().paint_depth == 0) {
        IntPoint origin;
        IntRect visible;
        if (placement_in_top(h, origin, visible) && ps.paint.intersect(visible, visible)) {
            visible.offset(origin.x, origin.y);
            ws().backend->invalidated(top_level_of(h), visible);
        }
    }
}

void update_window(WindowHandle h)
{
    WinState* s = state_of(h);
    // A hidden window ends the walk for its children too; their invalid areas wait until it is
    // shown.
    if (!s || !s->visible)
        return;
    if (!s->invalid.is_empty()) {
        call_window_proc(h, WM_PAINT, 0, 0);
        if ((s = state_of(h)) == nullptr)
            return;
        s->invalid = {}; // a procedure that did not validate is not asked again and again
        s->erase = false;
    }
    // Bottom of the stack first, so that upper windows end on top.
    std::vector<WindowHandle> children = s->children;
    // Walks a copy, because the procedures may add or destroy children meanwhile; each handle is
    // looked up again before use.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        WinState* cs = state_of(*it);
        if (cs && !is_top_level(*cs))
            update_window(*it);
    }
}

void paint_pending_windows()
{
    // The handles are collected under the lock and painted after it is released, since painting
    // takes the lock itself and may change the table being walked.
    std::vector<WindowHandle> tops;
    {
        std::lock_guard lk(ws().lock);
        for (auto& [h, s] : ws().windows)
            if (is_top_level(*s) && s->visible)
                tops.push_back(h);
    }
    for (WindowHandle h : tops)
        update_window(h);
}

DeviceContext* get_dc(WindowHandle h)
{
    return make_window_dc(h, nullptr);
}

// What was drawn is not recorded, so the whole client area is reported.
void release_dc(WindowHandle h, DeviceContext* dc)
{
    if (!dc)
        return;
    delete dc;
    // Drawing outside a paint pass must reach the display as well.
    if (WinState* s = state_of(h))
        notify_shown_area(h, client_of(*s));
}

const Surface* window_surface(WindowHandle top)
{
    WinState* s = state_of(top);
    return s ? s->surface.get() : nullptr;
}

bool scroll_window_ex(WindowHandle h, int32_t dx, int32_t dy, const IntRect* rect,
    const IntRect* clip, IntRect* update, uint32_t flags)
{
    WinState* s = state_of(h);
    if (!s)
        return false;
    IntRect area = rect ? *rect : client_of(*s);
    // Freed by the pointer and not through release_dc, as the scrolled area is reported at the
    // end.
    std::unique_ptr<DeviceContext> dc(get_dc(h));
    IntRect uncovered;
    if (dc)
        dc->scroll(dx, dy, area, clip, &uncovered);
    // The pending invalid area moves with the pixels.
    IntRect moved;
    if (!s->invalid.is_empty() && s->invalid.intersect(area, moved)) {
        // The old place stays invalid as well: {0, 0, 10, 10} scrolled down by 20 leaves {0, 0,
        // 10, 30}.
        moved.offset(dx, dy);
        s->invalid.unite(moved);
    }
    if (update)
        *update = uncovered;
    // Without SW_INVALIDATE the uncovered strip is only returned in update, and the caller has to
    // paint it.
    if (flags & SW_INVALIDATE)
        invalidate_rect(h, &uncovered, (flags & SW_ERASE) != 0);
    notify_shown_area(h, area);
    return true;
}

CursorHandle load_cursor(CursorHandle kind)
{
    switch (kind) {
    case IDC_ARROW:
    case IDC_IBEAM:
    case IDC_WAIT:
    case IDC_HAND:
        return kind;
    default:
        return 0;
    }
}

CursorHandle set_cursor(CursorHandle cursor)
{
    CursorHandle old = ws().cursor;
    ws().cursor = cursor;
    // The backend hears of real changes only, and only while the pointer is over a known top-level
    // window, which deliver_mouse records before it sets a cursor.
    if (old != cursor && ws().backend && ws().pointer_top)
        ws().backend->cursor_changed(ws().pointer_top, cursor);
    return old;
}

CursorHandle current_cursor()
{
    return ws().cursor;
}

CursorHandle set_class_cursor(WindowHandle h, CursorHandle cursor)
{
    WinState* s = state_of(h);
    if (!s)
        return 0;
    // Takes effect on the next pointer move whose WM_SETCURSOR is answered with 0; the former
    // cursor is returned.
    return std::exchange(s->class_cursor, cursor);
}

bool track_mouse_leave(WindowHandle h)
{
    if (!state_of(h))
        return false;
    // There is one slot for all windows: a second window takes the place of the first, which then
    // gets no leave notice.
    ws().tracking = h;
    return true;
}

IntRect get_work_area()
{
    IntRect r;
    // The display's answer comes first; the stored default serves when there is no backend or it
    // has no answer.
    if (ws().backend && ws().backend->work_area(r))
        return r;
    return ws().work_area;
}

bool get_cursor_pos(IntPoint& out)
{
    if (ws().backend && ws().backend->pointer_position(out))
        return true;
    // Without an answer from the backend the last point seen by deliver_mouse is used, and before
    // the first one there is no position to give.
    if (!ws().pointer_known)
        return false;
    out = ws().pointer;
    return true;
}

void set_default_work_area(const IntRect& area)
{
    ws().work_area = area;
}

IntRect get_screen_area(WindowHandle window)
{
    IntRect r;
    if (ws().backend && ws().backend->screen_area(window, r))
        return r;
    return ws().screen;
}

void set_default_screen_area(const IntRect& area)
{
    ws().screen = area;
}

} // namespace quil::platform
