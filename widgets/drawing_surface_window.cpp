// Drawing-surface window: creation, the class window procedure, message
// handling (scroll requests of the native bars go to their controls) and
// the background buffer.
#include "widgets/drawing_surface_window.h"

#include "platform/ui/scroll_bar.h"
#include "widgets/scroll_bar_control.h"

namespace quil {

using namespace platform;

// Runs one widget tree inside a plain native window, from creation through sizing, painting and
// mouse input to teardown. The window procedure looks up the bound object, stores the handle at
// WM_CREATE and hands messages to the virtual handle_message, which drives m_root. WM_CREATE is
// also where the root gets its window and the timers and top widget are attached, so the tree is
// usable only once create has got that far. Background changes and resizing both go through
// rebuild_background, which gives the root a freshly filled buffer or none.
intptr_t drawing_surface_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The surface's own messages start at WM_CREATE.
    auto* w = bound_window_object<DrawingSurfaceWindow>(h, message, lparam);
    if (!w || message == WM_NCCREATE)
        return def_window_proc(h, message, wparam, lparam);
    if (message == WM_CREATE)
        w->m_window = h;
    return w->handle_message(message, wparam, lparam);
}

DrawingSurfaceWindow::DrawingSurfaceWindow(Widget* top, bool popup)
    : m_top(top)
    , m_popup(popup)
{
    m_root.set_font_table(&m_fonts);
}

// The window goes first, while the root and fonts it uses still exist. The top widget is detached,
// not deleted, so it must still be alive here.
DrawingSurfaceWindow::~DrawingSurfaceWindow()
{
    destroy_window_now();
    m_fonts.clear();
    if (m_top)
        m_top->set_parent(nullptr);
}

// Clearing the handle and unbinding before destroy_window keeps the messages sent during
// destruction away from this object; a second call finds no handle and returns.
void DrawingSurfaceWindow::destroy_window_now()
{
    if (!m_window)
        return;
    WindowHandle h = m_window;
    m_window = nullptr;
    unbind_window_object(h);
    destroy_window(h);
}

bool DrawingSurfaceWindow::create(WindowHandle parent, int32_t left, int32_t top, int32_t right,
    int32_t bottom, bool use_auto_scroller)
{
    m_use_scroller = use_auto_scroller;
    WindowClass cls;
    cls.name = CLASS_NAME;
    cls.proc = drawing_surface_proc;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    register_class(cls); // a second registration fails harmlessly
    uint32_t style = (m_popup ? WS_POPUP : WS_CHILD) | WS_CLIPCHILDREN;
    // The edges become a size, so left 10 and right 110 give a width of 100. The result is only
    // tested, since m_window was already set by WM_CREATE within this call.
    WindowHandle h
        = create_window(CLASS_NAME, "", style, left, top, right - left, bottom - top, parent, this);
    return h != nullptr;
}

void DrawingSurfaceWindow::show(bool visible)
{
    show_window(m_window, visible ? SW_SHOW : SW_HIDE);
}

void DrawingSurfaceWindow::move_to(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    move_window(m_window, left, top, right - left, bottom - top, true);
}

void DrawingSurfaceWindow::set_background(const Brush& brush, int32_t offset)
{
    m_background = brush;
    m_has_background = brush.kind != Brush::NONE;
    m_background_offset = offset;
    rebuild_background();
}

void DrawingSurfaceWindow::set_background_offset(int32_t offset)
{
    m_background_offset = offset;
    rebuild_background();
}

void DrawingSurfaceWindow::clear_background()
{
    m_has_background = false;
    m_background = {};
    rebuild_background();
}

// Builds a buffer of the client area's size, so it has to run again whenever the window, brush or
// offset changes. The buffer is deleted here only when its creation fails; otherwise the pointer
// passes to the root.
void DrawingSurfaceWindow::rebuild_background()
{
    if (!m_has_background) {
        m_root.set_own_buffer(nullptr);
        return;
    }
    IntRect client;
    get_client_rect(m_window, client);
    auto* buffer = new OffscreenBuffer;
    DrawingContext maker;
    if (!maker.create_buffer(*buffer, {client.width(), client.height()})) {
        delete buffer;
        m_root.set_own_buffer(nullptr); // the background colour fills instead
        return;
    }
    // With an offset of 30 the brush starts at y = -30, so the top row of the window shows row 30
    // of the texture.
    buffer->dc->set_brush_origin(0, -m_background_offset);
    buffer->dc->fill_rect({0, 0, buffer->width, buffer->height}, m_background);
    m_root.set_own_buffer(buffer);
}

// Cases that break also go on to the default procedure, while those that return keep the message
// from it.
intptr_t DrawingSurfaceWindow::handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    Point p {lparam_x(lparam), lparam_y(lparam)};
    IntRect client;
    switch (message) {
    case WM_CREATE: {
        m_root.set_font_table(&m_fonts);
        m_root.set_window(m_window);
        m_timers.attach_window(m_window);
        if (m_top)
            m_top->set_parent(&m_root);
        get_client_rect(m_window, client);
        Rect rest;
        m_root.layout(from_int_rect(client), rest);
        after_create();
        break;
    }
    case WM_SIZE: {
        // The order matters: the buffer takes the new client size and the tree is laid out before
        // after_resize runs, and the repaint is requested last so that it shows the result.
        rebuild_background();
        get_client_rect(m_window, client);
        Rect rest;
        m_root.layout(from_int_rect(client), rest);
        after_resize();
        invalidate_rect(m_window, nullptr, true);
        break;
    }
    case WM_PAINT: {
        IntRect update;
        // With no update region there is nothing to paint, so the paint pass is not opened.
        if (!get_update_rect(m_window, &update, false))
            return 0;
        PaintStruct ps;
        platform::begin_paint(m_window, ps);
        m_root.begin_paint(ps.dc);
        Rect r = from_int_rect(ps.paint);
        m_root.paint(&r);
        m_root.end_paint();
        platform::end_paint(m_window, ps);
        return 0;
    }
    case WM_ERASEBKGND:
        if (wparam && m_has_background) {
            get_client_rect(m_window, client);
            Rect r = from_int_rect(client);
            m_root.begin_draw(false);
            m_root.fill_background(r);
            m_root.end_draw();
            m_root.paint(&r);
        }
        // A nonzero answer tells the system the background is dealt with, even when nothing was
        // drawn above.
        return 1;
    case WM_TIMER:
        m_timers.on_timer(TimerId(wparam));
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A native scroll bar of a scroll view in this window was moved.
        ScrollBarControl::handle_scroll_message(WindowHandle(lparam), int(wparam & 0xFFFF));
        return 0;
    case WM_MOUSEMOVE:
        // Left and right buttons share one flag, so a drag with either is passed on as 1.
        m_root.mouse_move(m_button_down ? 1 : 0, p);
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        m_button_down = true;
        m_root.mouse_down(p);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        m_button_down = false;
        m_root.mouse_up(p);
        break;
    default:
        break;
    }
    return def_window_proc(m_window, message, wparam, lparam);
}

} // namespace quil
