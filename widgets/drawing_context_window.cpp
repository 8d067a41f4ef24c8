// The window a drawing context makes for itself (class
// "quillstoneDrawingSurface"): drop-down lists and other trees that live in
// a separate child or pop-up window.
#include "widgets/drawing_context.h"

namespace quil {

using namespace platform;

namespace {

// Gives a drawing context a native window of its own and feeds that window's messages back into
// the widget tree. The context goes along as the create parameter; the window procedure looks it
// up for each message and calls handle_own_message, whose answered flag decides between its result
// and the default procedure's. m_owns_window marks a window made here, so a handle that came only
// through set_window is left alone by destroy_own_window.
constexpr const char* OWN_CLASS = "quillstoneDrawingSurface";

intptr_t own_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The context's own messages start at WM_CREATE.
    auto* ctx = bound_window_object<DrawingContext>(h, message, lparam);
    // WM_CREATE arrives while create_window is still running, so the handle is stored here for
    // handlers that need m_window before create_own_window gets it back.
    if (ctx && message == WM_CREATE)
        ctx->set_window(h);
    if (message == WM_DESTROY)
        return 0;
    if (ctx && message != WM_NCCREATE) {
        bool answered = false;
        intptr_t r = ctx->handle_own_message(message, wparam, lparam, answered);
        if (answered)
            return r;
    }
    return def_window_proc(h, message, wparam, lparam);
}

} // namespace

void DrawingContext::destroy_own_window()
{
    if (!m_owns_window || !m_window)
        return;
    // The members are cleared and the context unbound first because destroy_window sends messages
    // before it returns, and those must no longer reach the context.
    WindowHandle h = m_window;
    m_window = nullptr;
    m_owns_window = false;
    unbind_window_object(h);
    destroy_window(h);
}

bool DrawingContext::create_own_window(
    bool popup, DrawingContext* parent, const Rect& r, bool disabled)
{
    destroy_own_window();
    Rect place = r;
    WindowHandle parent_window = parent ? parent->window() : nullptr;
    if (popup) {
        // A pop-up is placed in screen coordinates, so r is converted from the parent's client
        // area; without a parent window it is taken as screen coordinates already.
        IntPoint p {r.x, r.y};
        if (parent_window)
            client_to_screen(parent_window, p);
        place.x = p.x;
        place.y = p.y;
        // Back inside the work area, the top-left corner first.
        IntRect wa = get_work_area();
        if (place.right() > wa.right)
            place.x = wa.right - place.width;
        if (place.bottom() > wa.bottom)
            place.y = wa.bottom - place.height;
        // Tested after the right edge so that it wins: in a work area from 0 to 1920, a width of
        // 2000 gives x = -80 above and 0 here, leaving the overflow on the right.
        if (place.x < wa.left)
            place.x = wa.left;
        if (place.y < wa.top)
            place.y = wa.top;
    }
    if (!is_class_registered(OWN_CLASS)) {
        WindowClass cls;
        cls.name = OWN_CLASS;
        cls.proc = own_window_proc;
        cls.style = CS_SAVEBITS;
        register_class(cls);
    }
    uint32_t style = (popup ? WS_POPUP : WS_CHILD) | (disabled ? WS_DISABLED : 0);
    m_pointer_inside = false;
    WindowHandle h = create_window(
        OWN_CLASS, "", style, place.x, place.y, place.width, place.height, parent_window, this);
    if (!h)
        return false;
    m_window = h;
    m_owns_window = true;
    return true;
}

intptr_t DrawingContext::handle_own_message(
    uint32_t message, uintptr_t wparam, intptr_t lparam, bool& answered)
{
    answered = false;
    Point p {lparam_x(lparam), lparam_y(lparam)};
    switch (message) {
    case WM_CREATE:
        m_pointer_inside = false;
        return 0;
    case WM_SIZE: {
        IntRect c;
        get_client_rect(m_window, c);
        Rect rest;
        layout(from_int_rect(c), rest);
        return 0;
    }
    case WM_SETFOCUS:
        if (!m_focus_hand_over)
            restore_focus(nullptr);
        return 0;
    case WM_KILLFOCUS:
        blur();
        return 0;
    case WM_PAINT: {
        PaintStruct ps;
        platform::begin_paint(m_window, ps);
        begin_paint(ps.dc);
        Rect update = from_int_rect(ps.paint);
        // With a page buffer the scroller repaints instead of the tree, so the update rectangle is
        // first converted by it.
        if (m_scroller && m_scroller->has_page_buffer()) {
            m_scroller->repaint(m_scroller->convert_rect(update));
            m_scroller->flush();
        } else {
            paint(&update);
        }
        end_paint();
        platform::end_paint(m_window, ps);
        answered = true;
        return 0;
    }
    case WM_MOUSEMOVE:
        // Only the first move after entering sets hover and asks for a leave message;
        // WM_MOUSELEAVE clears the flag so that the next entry does both again.
        if (!m_pointer_inside) {
            m_pointer_inside = true;
            set_hover(true);
            track_mouse_leave();
        }
        pointer_move(uint32_t(wparam & MK_LBUTTON), p);
        return 0;
    case WM_LBUTTONDOWN:
        answered = true;
        return mouse_down(to_widgets(p)) ? 0 : 1;
    case WM_LBUTTONUP:
        answered = true;
        return mouse_up(to_widgets(p)) ? 0 : 1;
    case WM_CAPTURECHANGED:
        if (get_capture() != m_window)
            on_capture(false);
        return 0;
    case WM_MOUSELEAVE:
        if (get_capture() == m_window)
            return 0;
        set_hover(false);
        m_pointer_inside = false;
        return 0;
    default:
        return 0;
    }
}

} // namespace quil
