// The view window: its window class, its procedure and the empty view.
#include "shell/view_window.h"

#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/ui_helpers.h"

namespace quil {

using namespace platform;

// Routes a view window's messages to the ViewWindow bound to it and supplies the base behaviour
// that derived views override. create_window hands the object over as the creation parameter, and
// a message that finds no bound object goes to the default procedure. WM_CREATE stores the handle
// before create_children runs, so children can be made on it. Layout comes only through WM_SIZE,
// which create_window sends once and set_mode posts again. The binding ends at WM_NCDESTROY, or in
// the destructor if the object goes first.
intptr_t view_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* view = bound_window_object<ViewWindow>(window, message, lparam);
    if (!view)
        return def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case WM_CREATE:
        view->m_window = window;
        view->create_children();
        return 0;
    // The message's own size is ignored and the client area read afresh, which is why
    // create_window and set_mode can send WM_SIZE with zero parameters just to ask for a layout.
    case WM_SIZE: {
        IntRect client;
        if (get_client_rect(window, client))
            view->layout(client.left, client.top, client.right, client.bottom);
        break;
    }
    case WM_SETFOCUS:
        view->focus();
        return 1;
    case WM_ERASEBKGND:
        if (view->mode() != VIEW_MODE_EMPTY)
            break;
        return 1; // the empty view paints its own white
    case WM_PAINT:
        // False means no painting was begun, so the default procedure must take the message and
        // validate the window; otherwise WM_PAINT would keep coming.
        if (view->paint())
            return 0;
        break;
    case WM_NOTIFY:
        return view->notify(wparam, lparam);
    case WM_COMMAND:
        return view->command(wparam, lparam) ? 1 : 0;
    // The last message a window gets. Clearing the handle keeps the destructor from destroying the
    // window a second time.
    case WM_NCDESTROY:
        unbind_window_object(window);
        view->m_window = nullptr;
        break;
    default:
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

ViewWindow::ViewWindow(MainFrame* frame)
    : m_frame(frame)
{
}

ViewWindow::~ViewWindow()
{
    if (m_window && is_window(m_window)) {
        // Unbound first, because destroy_window sends messages while the derived part of the
        // object is already gone.
        unbind_window_object(m_window);
        WindowHandle window = m_window;
        m_window = nullptr;
        destroy_window(window);
    }
}

bool ViewWindow::create_window(WindowHandle parent, const IntRect& r)
{
    if (!is_class_registered(VIEW_WINDOW_CLASS)) {
        WindowClass cls;
        cls.name = VIEW_WINDOW_CLASS;
        cls.proc = view_window_proc;
        (void)register_class(cls);
    }
    if (!m_font)
        m_font = create_font(make_font(String(u"Verdana"), VIEW_FONT_HEIGHT, false, false, false));
    // Made without WS_VISIBLE, so it stays hidden until show. WM_CREATE runs inside this call.
    WindowHandle window = platform::create_window(VIEW_WINDOW_CLASS, "", WS_CHILD | WS_CLIPCHILDREN,
        r.left, r.top, r.width(), r.height(), parent, this);
    if (!window)
        return false;
    // The first layout, as a window gets its size when it is made.
    (void)send_message(window, WM_SIZE, 0, 0);
    return true;
}

void ViewWindow::show(bool visible)
{
    if (m_window)
        (void)show_window(m_window, visible ? SW_SHOW : SW_HIDE);
}

void ViewWindow::move(const IntRect& r)
{
    if (m_window)
        (void)move_window(m_window, r.left, r.top, r.width(), r.height(), true);
}

bool ViewWindow::command(uintptr_t, intptr_t)
{
    return false;
}

intptr_t ViewWindow::notify(uintptr_t, intptr_t)
{
    return 0;
}

bool ViewWindow::selected_file(String&, String&)
{
    return false;
}

void ViewWindow::get_titles(String& title, String& status)
{
    title = String(u"");
    status = String(u"");
}

// The layout is posted, so it runs from the message loop after the caller has returned. Before the
// window exists only the mode is stored, and create_window's first layout uses it.
void ViewWindow::set_mode(int32_t mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    if (m_window) {
        (void)post_message(m_window, WM_SIZE, 0, 0);
        (void)invalidate_rect(m_window, nullptr, true);
    }
}

bool ViewWindow::is_window_visible() const
{
    return m_window && platform::is_window_visible(m_window);
}

void ViewWindow::set_search_text_kept(const String& text)
{
    m_search_text = text;
    m_search_text.select_all();
}

bool ViewWindow::paint()
{
    if (m_mode != VIEW_MODE_EMPTY || !m_window)
        return false;
    PaintStruct ps;
    if (DeviceContext* dc = begin_paint(m_window, ps)) {
        IntRect r;
        (void)get_client_rect(m_window, r);
        // Needed because WM_ERASEBKGND was answered for the empty view without erasing anything.
        dc->fill_rect(r, Brush::solid(0xFFFFFF));
        String title, status;
        get_titles(title, status);
        std::u16string text = utf16_of(title);
        if (!text.empty() && m_font) {
            FontRef old = dc->select_font(m_font);
            ColorRef old_colour = dc->set_text_colour(EMPTY_VIEW_TITLE_COLOUR);
            int old_mode = dc->set_bk_mode(TRANSPARENT);
            // A text 300 wide in a client area 800 wide starts at 250; one 1000 wide starts at
            // -100 and is cut equally at both ends.
            int32_t cx = 0, cy = 0;
            int n = int(text.size());
            // Centred on one line, both ways.
            if (dc->text_extent(text.data(), n, cx, cy))
                dc->text_out(
                    r.left + (r.width() - cx) / 2, r.top + (r.height() - cy) / 2, text.data(), n);
            dc->set_bk_mode(old_mode);
            dc->set_text_colour(old_colour);
            dc->select_font(old);
        }
    }
    end_paint(m_window, ps);
    return true;
}

String program_file_path(const String& relative)
{
    String path;
    program_folder(path);
    path.select_all();
    path.append_relative_path(relative, false);
    path.select_all();
    return path;
}

} // namespace quil
