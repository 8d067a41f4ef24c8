// Input routing: which window a mouse message goes to (the capture window,
// else the deepest visible and enabled window under the pointer), leave
// notices, cursors on pointer moves, activation on a press, keys to the
// focus window; and the message pump of tests and idle loops.
#include "platform/ui/input_method.h"
#include "platform/ui/window_system.h"
#include "platform/ui/window_system_internal.h"

namespace quil::platform {

namespace {

// Turns pointer, key and text events into messages posted to windows, choosing the target from the
// capture, focus and tracking handles in ws(). The deliver functions mostly just queue;
// WM_SETCURSOR and the focus change of a press call window procedures directly. pump_messages then
// empties the queue and paints, so what a delivered event does shows after the pump has run.
constexpr uintptr_t HTCLIENT = 1;

// Children are kept topmost first, so the first one that contains the point wins. The point is
// shifted at each level: (30, 40) in a child at (10, 20) becomes (20, 20) there. Hidden and
// disabled children are passed over, and with no child hit the answer is h itself.
WindowHandle deepest_at(WindowHandle h, IntPoint p) // p in h's client coordinates
{
    WinState* s = state_of(h);
    if (!s)
        return nullptr;
    for (WindowHandle c : s->children) {
        WinState* cs = state_of(c);
        if (!cs || is_top_level(*cs) || !cs->visible || !cs->enabled)
            continue;
        if (p.x >= cs->rect.left && p.x < cs->rect.right && p.y >= cs->rect.top
            && p.y < cs->rect.bottom)
            return deepest_at(c, {p.x - cs->rect.left, p.y - cs->rect.top});
    }
    return h;
}

} // namespace

WindowHandle window_from_point(WindowHandle top, IntPoint screen)
{
    WinState* s = state_of(top);
    if (!s || !s->visible || !s->enabled)
        return nullptr;
    IntPoint p = screen;
    if (!screen_to_client(top, p))
        return nullptr;
    if (p.x < 0 || p.y < 0 || p.x >= s->rect.width() || p.y >= s->rect.height())
        return nullptr;
    // Outside its shape the window is not there.
    if (s->region && !s->region->contains(p.x, p.y))
        return nullptr;
    return deepest_at(top, p);
}

void deliver_mouse(WindowHandle top, uint32_t message, IntPoint client, uint32_t keys, int wheel)
{
    IntPoint screen = client;
    if (!client_to_screen(top, screen))
        return;
    ws().pointer_top = top;
    ws().pointer = screen;
    ws().pointer_known = true;
    // The wheel goes to the focus window, not to the one under the pointer, and carries screen
    // coordinates. The turn is the signed high word of wparam: -120 with MK_CONTROL gives
    // 0xFF880008.
    if (message == WM_MOUSEWHEEL) {
        WindowHandle f = ws().focus;
        if (f && is_window_enabled(f))
            post_message(f, message,
                uintptr_t(keys & 0xFFFF) | (uintptr_t(uint16_t(int16_t(wheel))) << 16),
                make_lparam(screen.x, screen.y));
        return;
    }
    WindowHandle target = ws().capture;
    if (!target)
        target = window_from_point(top, screen);
    // A leave notice is sent once; the window has to call track_mouse_leave again to get another.
    if (ws().tracking && ws().tracking != target) {
        post_message(ws().tracking, WM_MOUSELEAVE, 0, 0);
        ws().tracking = nullptr;
    }
    if (!target)
        return;
    bool press = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN
        || message == WM_LBUTTONDBLCLK;
    if (press) {
        // A press activates its top-level window, which then takes the focus
        // unless the focus already lies inside it.
        WindowHandle t = top_level_of(target);
        WindowHandle f = ws().focus;
        if (t && is_window_enabled(t) && (!f || top_level_of(f) != t))
            set_focus(t);
    }
    IntPoint local = screen;
    screen_to_client(target, local);
    // A zero result means the procedure chose no cursor, so the class cursor or the arrow is set.
    // During a capture the cursor stays as it is.
    if (message == WM_MOUSEMOVE && !ws().capture) {
        if (call_window_proc(target, WM_SETCURSOR, reinterpret_cast<uintptr_t>(target),
                intptr_t(HTCLIENT | (uintptr_t(message) << 16)))
            == 0) {
            WinState* s = state_of(target);
            set_cursor(s && s->class_cursor ? s->class_cursor : IDC_ARROW);
        }
    }
    post_message(target, message, keys, make_lparam(local.x, local.y));
}

void deliver_pointer_left(WindowHandle top)
{
    WindowHandle t = ws().tracking;
    if (t && top_level_of(t) == top && ws().capture != t) {
        post_message(t, WM_MOUSELEAVE, 0, 0);
        ws().tracking = nullptr;
    }
    if (ws().pointer_top == top)
        ws().pointer_top = nullptr;
}

void deliver_key(uint32_t message, uint32_t key, intptr_t lparam)
{
    WindowHandle f = ws().focus;
    if (f && is_window_enabled(f))
        post_message(f, message, key, lparam);
}

void deliver_text(const std::u16string& text)
{
    WindowHandle f = ws().focus;
    if (text.empty() || !f || !is_window_enabled(f))
        return;
    // WM_CHAR carries one UTF-16 unit. Longer text, a surrogate pair included, is queued in the
    // input context before the message that announces it.
    if (text.size() == 1) {
        post_message(f, WM_CHAR, text[0], 0);
        return;
    }
    InputContext* ic = input_context(f);
    if (!ic)
        return;
    ic->results.push_back(text);
    post_message(f, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
}

int pump_messages()
{
    int handled = 0;
    // Painting can post messages and messages can invalidate windows, so both repeat until a round
    // finds nothing. The limit counts rounds, not messages.
    for (int round = 0; round < 10000; ++round) {
        Message m;
        bool any = false;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // The quit message is posted again so that the loop outside this pump sees it too.
                post_quit_message(int(m.wparam));
                return handled;
            }
            dispatch_message(m);
            ++handled;
            any = true;
        }
        paint_pending_windows();
        if (!any && !queue_has_input())
            break;
    }
    return handled;
}

} // namespace quil::platform
