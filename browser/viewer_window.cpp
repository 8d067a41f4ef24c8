// Viewer window: creation, the class window procedure, the key table and
// the application messages of the reader.
#include "browser/viewer_window.h"

#include "browser/file_locations.h"
#include "platform/ui/input_method.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/kit_types.h"
#include "resources/string_ids.h"

namespace quil {

using namespace platform;

namespace {

// The first group names messages from the platform's numbering. WM_KEY_FIRST to WM_MOUSE_LAST
// bound the two ranges handle_message treats as input. The mouse range begins at 0x201, one above
// WM_MOUSEMOVE (0x200), so that merely moving the pointer does not stop reading aloud, while a
// button press or a wheel turn does.
constexpr uint32_t WM_GETMINMAXINFO = 0x0024, WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086,
                   WM_NCLBUTTONDOWN = 0x00A1, WM_NCLBUTTONUP = 0x00A2, WM_HOTKEY = 0x0312,
                   WM_KEY_FIRST = 0x0100, WM_KEY_LAST = 0x0108, WM_MOUSE_BUTTON_FIRST = 0x0201,
                   WM_MOUSE_LAST = 0x020A;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t VK_F1 = 0x70, VK_F2 = 0x71;
// key_event gives no KEY_BACK_IN_HISTORY; on_key_down sends it as a second offer when nobody took
// the backspace. The two select codes stand for End and Home with Shift held.
constexpr uint32_t KEY_BACK_IN_HISTORY = 13, KEY_END_SELECT = 0x111, KEY_HOME_SELECT = 0x110;
constexpr int FRAME_STATE_BUSY = 3;

// A global toggle shared by all viewer windows.
bool g_hot_key_toggle = false;

// 7 to 10 become 0x107 to 0x10A with Shift, else 0x207 to 0x20A with Control.
uint32_t arrow_modifiers(uint32_t code)
{
    // The callers pass codes that have been through the scroller's remap_key. A code outside 7 to
    // 10 goes back as it is, without a modifier.
    if (code < KEY_UP || code > KEY_LEFT)
        return code;
    // Shift is asked first and wins when both keys are down: code 7 with Shift and Control becomes
    // 0x107, not 0x307.
    if (is_key_down(VK_SHIFT))
        return code | KEY_SHIFT;
    if (is_key_down(VK_CONTROL))
        return code | KEY_CONTROL;
    return code;
}

} // namespace

bool wheel_event(int32_t delta, uint32_t& code)
{
    // The direction is the delta's sign, so that fine wheels (deltas that
    // are not whole notches) turn the right way too.
    if (delta == 0)
        return false;
    // One message makes one event: a delta of 240, two notches, gives a single turn away, and so
    // does a delta of 30. On a zero delta the code was left untouched, so callers must look at the
    // result first.
    code = delta > 0 ? KEY_WHEEL_AWAY : KEY_WHEEL_TOWARD;
    return true;
}

// create_window calls this, so the first hot-key message after a new window is made is acted on.
// The toggle is shared, so the reset also reaches viewer windows already open.
void ViewerWindow::reset_hot_key_toggle()
{
    g_hot_key_toggle = false;
}

intptr_t viewer_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The viewer's own messages start at WM_CREATE.
    auto* w = bound_window_object<ViewerWindow>(h, message, lparam);
    // Messages that come before the object is bound, or after it has been unbound, get the default
    // treatment; w must not be used for them.
    if (!w || message == WM_NCCREATE)
        return def_window_proc(h, message, wparam, lparam);
    // The handle is stored before handle_message runs, because the handlers work through m_window.
    // create_window also tests it afterwards to see that creation got this far.
    if (message == WM_CREATE)
        w->m_window = h;
    if (message == WM_CLOSE || message == WM_NCDESTROY) {
        // The window owns the object: it goes with the window, also when a
        // child viewer is destroyed with its parent and never sees WM_CLOSE.
        std::unique_ptr<ViewerWindow> self(w);
        // The order matters. Unbinding comes first, so messages sent during the teardown, and the
        // WM_NCDESTROY that follows a WM_CLOSE, find no object and cannot free it twice.
        // on_destroy still needs the handle to stop accepting files. Clearing m_window then keeps
        // the destructor from destroying the window itself. After the reset, w dangles and only h
        // may be used.
        unbind_window_object(h);
        self->on_destroy();
        self->m_window = nullptr;
        self.reset();
        return def_window_proc(h, message, wparam, lparam);
    }
    return w->handle_message(message, wparam, lparam);
}

ViewerWindow::ViewerWindow(ViewerSite* entry)
    : m_style(WS_VISIBLE)
    , m_entry(entry)
{
}

ViewerWindow::~ViewerWindow()
{
    // The window procedure clears m_window before it frees the object, so this branch runs only
    // when the object is deleted directly. Unbinding must precede destroy_window: otherwise the
    // WM_NCDESTROY it causes would reach the procedure and delete this object again. The entry's
    // window_closed is not called on this path.
    if (m_window) {
        // Destroyed by its owner while the window lives: the window forgets it.
        unbind_window_object(m_window);
        destroy_window(m_window);
        m_window = nullptr;
    }
}

void ViewerWindow::register_class()
{
    if (is_class_registered(CLASS_NAME))
        return;
    WindowClass cls;
    cls.name = CLASS_NAME;
    cls.proc = viewer_window_proc;
    cls.style = CS_HREDRAW | CS_VREDRAW;
    // The qualifier is needed: inside the class the plain name means this static member, which
    // would call itself.
    platform::register_class(cls);
}

bool ViewerWindow::create_window(
    const Rect& r, const std::u16string& title, bool topmost, WindowHandle parent)
{
    reset_hot_key_toggle();
    register_class();
    Rect place = r;
    // A width or height below 1 rejects the whole rectangle, its position too: 0 by 600 at (40,
    // 40) opens at the default place.
    if (place.width < 1 || place.height < 1)
        place = default_window_rect();
    m_style |= WS_CLIPCHILDREN | WS_BORDER;
    if (parent)
        m_style |= WS_CHILD;
    // Made hidden and then shown, so that a display backend shows it too.
    WindowHandle h = platform::create_window(CLASS_NAME, "", m_style & ~WS_VISIBLE, place.x,
        place.y, place.width, place.height, parent, this);
    // m_window is filled in by the window procedure while platform::create_window is still
    // running, when WM_CREATE arrives. Both are tested, since everything below uses the member and
    // not h.
    if (!h || !m_window)
        return false;
    // The mask above left m_style itself alone, so WS_VISIBLE from the constructor is still set
    // here. SW_SHOWNA shows the window without activating it.
    if (m_style & WS_VISIBLE)
        show_window(m_window, SW_SHOWNA);
    if (!title.empty())
        set_title(title);
    if (topmost)
        set_topmost(m_window, true);
    // The entry is wired up in this order because the surface size is read from the root once it
    // has its window, and the scroller is attached with that size.
    if (m_entry) {
        DrawingContext& root = m_entry->root();
        root.set_window(m_window);
        m_entry->timers().attach_window(m_window);
        Size s = root.surface_size(true);
        m_entry->auto_scroller().attach(root, m_entry->scroller_controller(), s.width, s.height);
    }
    return true;
}

ViewerWindow* open_viewer_window(std::unique_ptr<ViewerWindow> window, const Rect& r,
    const std::u16string& title, bool topmost, WindowHandle parent)
{
    // On failure the unique_ptr still owns the object and frees it on return; its destructor then
    // takes down a window that was already made.
    if (!window || !window->create_window(r, title, topmost, parent))
        return nullptr;
    // From here the native window owns the object, and the window procedure frees it on WM_CLOSE
    // or WM_NCDESTROY. The returned pointer is good only until then and must not be deleted while
    // the window procedure may still do so.
    return window.release();
}

OpenResult ViewerWindow::show_viewer(const std::u16string& link, bool maximised, bool fresh)
{
    OpenResult opening;
    // prepare_view runs for an empty link too, with has_link false, so that the frame is ready.
    // The link is opened only when the preparation succeeded. The window is shown in each case,
    // and without an open the result stays as default-constructed.
    if (m_entry && m_entry->prepare_view(!link.empty(), fresh) && !link.empty())
        opening = m_entry->open_link(link);
    show_window(m_window, maximised ? SW_MAXIMIZE : SW_SHOW);
    update_window(m_window);
    return opening;
}

void ViewerWindow::set_title(const std::u16string& text)
{
    set_window_text(m_window, text);
}

void ViewerWindow::show(bool visible)
{
    show_window(m_window, visible ? SW_SHOW : SW_HIDE);
    if (visible)
        set_focus(m_window);
}

void ViewerWindow::move_to(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The arguments are edges, not a size: (10, 20, 110, 220) gives a window of 100 by 200 at (10,
    // 20).
    move_window(m_window, left, top, right - left, bottom - top, true);
}

void ViewerWindow::on_destroy()
{
    if (m_window)
        (void)drag_accept_files(m_window, false);
    ViewerSite* entry = m_entry;
    // The member is cleared before the entry is told, so that whatever window_closed sets off
    // finds a window without an entry and does not call back into one that is going away.
    m_entry = nullptr;
    if (entry)
        entry->window_closed(*this);
}

// Runs inside platform::create_window, on WM_CREATE, before create_window attaches the timers and
// the scroller. Only the root's window may be relied on here.
void ViewerWindow::on_create()
{
    if (!m_entry)
        return;
    (void)drag_accept_files(m_window, m_entry->accepts_dropped_files());
    m_entry->root().set_window(m_window);
}

IntRect ViewerWindow::client_rect()
{
    IntRect r;
    get_client_rect(m_window, r);
    return r;
}

// ---- keys ----

bool ViewerWindow::key_event(uint32_t vk, KeyEvent& out)
{
    // Requires an entry, which on_key_down has checked. When the result is false, out has not been
    // written.
    AutoScroller& s = m_entry->auto_scroller();
    bool shift = is_key_down(VK_SHIFT);
    // Held as a function so that the settings are asked only for the up and down keys. While caret
    // selection is checked, those keys stay plain arrows even with field navigation on.
    auto field_keys = [&] {
        return m_entry->field_navigation() && !m_entry->is_command_checked(RC_CARET_SELECTION);
    };
    switch (vk) {
    case VK_BACK:
        out.code = KEY_BACKSPACE;
        return true;
    case VK_TAB:
        out.code = shift ? KEY_PREVIOUS_FIELD : KEY_NEXT_FIELD;
        return true;
    case VK_RETURN:
        out.code = KEY_ENTER;
        return true;
    case VK_ESCAPE:
        out.code = KEY_ESCAPE;
        return true;
    case VK_SPACE:
        out.code = KEY_SPACE;
        return true;
    case VK_PRIOR:
        out.code = s.remap_key(KEY_PAGE_UP);
        return true;
    case VK_NEXT:
        out.code = s.remap_key(KEY_PAGE_DOWN);
        return true;
    case VK_END:
        out.code = shift ? KEY_END_SELECT : KEY_END;
        return true;
    case VK_HOME:
        out.code = shift ? KEY_HOME_SELECT : KEY_HOME;
        return true;
    case VK_LEFT:
        // Remapping comes before the modifiers, because remap_key is given the plain code and
        // arrow_modifiers must see the final arrow.
        out.code = arrow_modifiers(s.remap_key(KEY_LEFT));
        return true;
    case VK_UP:
        // When the key moves between fields, neither the remapping nor Shift and Control has an
        // effect: the code is KEY_FOCUS_MOVE combined with KEY_UP in each case.
        out.code = field_keys() ? (KEY_FOCUS_MOVE | KEY_UP) : arrow_modifiers(s.remap_key(KEY_UP));
        return true;
    case VK_RIGHT:
        out.code = arrow_modifiers(s.remap_key(KEY_RIGHT));
        return true;
    case VK_DOWN:
        out.code
            = field_keys() ? (KEY_FOCUS_MOVE | KEY_DOWN) : arrow_modifiers(s.remap_key(KEY_DOWN));
        return true;
    case VK_DELETE:
        out.code = KEY_DELETE;
        return true;
    default:
        return false;
    }
}

bool ViewerWindow::offer_key(const KeyEvent& e)
{
    // The auto-scroller sees a key before the widgets do, and one it takes never reaches them.
    if (m_entry->auto_scroller().key_filter(e))
        return true;
    return m_entry->root().key(e);
}

void ViewerWindow::on_key_down(uint32_t vk)
{
    if (!m_entry)
        return;
    KeyEvent e;
    if (!key_event(vk, e))
        return;
    bool taken = offer_key(e);
    // Handling a key can make the entry go, through forget_entry for instance, so m_entry is read
    // again before the fallbacks below use it.
    if (taken || !m_entry)
        return;
    // Backspace is offered twice: first as KEY_BACKSPACE, so that a focused widget can use it, and
    // only when that is refused as the step back in history. Enter likewise becomes a user action
    // only when no one took it, the frame is not busy and the setting allows it.
    if (vk == VK_BACK) {
        offer_key({KEY_BACK_IN_HISTORY, 0});
    } else if (vk == VK_RETURN && m_entry->frame_state() != FRAME_STATE_BUSY
        && m_entry->enter_runs_user_action()) {
        m_entry->user_action(vk);
    }
}

// ---- paint, size, timers, pointer ----

void ViewerWindow::on_paint()
{
    if (m_refresh_pending) {
        m_refresh_pending = false;
        invalidate_rect(m_window, nullptr, true);
        return;
    }
    PaintStruct ps;
    // The begin and end pair runs even without an entry: it marks the area as painted, and without
    // it the system would keep sending WM_PAINT.
    platform::begin_paint(m_window, ps);
    if (m_entry) {
        DrawingContext& root = m_entry->root();
        root.begin_paint(ps.dc);
        Rect update = from_int_rect(ps.paint);
        AutoScroller& s = m_entry->auto_scroller();
        // With a page buffer, the scroller repaints its own copy of the page, so the area is first
        // converted to the buffer's coordinates and then flushed to the window. Otherwise the view
        // paints the area directly.
        if (s.has_page_buffer()) {
            s.repaint(s.convert_rect(update));
            s.flush();
        } else {
            m_entry->paint_view(update);
        }
        root.end_paint();
    }
    platform::end_paint(m_window, ps);
}

void ViewerWindow::on_size()
{
    if (!m_resize_handling || !m_entry)
        return;
    AutoScroller& s = m_entry->auto_scroller();
    // Scrolling is stopped before the new size is taken, so that no running scroll goes on with
    // the old one.
    s.execute_command(RC_STOP_AUTOSCROLL);
    Size size = m_entry->root().surface_size(true);
    // In orientations 1 and 2 the scroller works with the sides exchanged: a surface of 800 by 600
    // is handed over as 600 by 800.
    if (s.is_active() && (s.current_orientation() == 1 || s.current_orientation() == 2))
        std::swap(size.width, size.height);
    s.resize(size.width, size.height);
    invalidate_rect(m_window, nullptr, true);
}

void ViewerWindow::on_timer(uintptr_t id)
{
    if (!m_entry)
        return;
    AutoScroller& s = m_entry->auto_scroller();
    // The scroller's timer ends here even when scrolling is not running, so that a late tick is
    // dropped and not passed to the controller's timer table.
    if (s.is_own_timer(id)) {
        if (s.is_running())
            s.tick();
        return;
    }
    m_entry->timers().on_timer(TimerId(id));
}

void ViewerWindow::on_button_down(const Point& p)
{
    if (m_entry)
        m_entry->root().pointer_down(p);
}

void ViewerWindow::on_button_up(const Point& p)
{
    if (m_entry)
        m_entry->root().pointer_up(p);
}

void ViewerWindow::on_mouse_move(uint32_t buttons, const Point& p)
{
    if (m_entry)
        m_entry->root().pointer_move(buttons, p);
}

void ViewerWindow::on_drop_files(const DroppedFiles* drop)
{
    // The path is taken as it is: file names are not escaped, and they may
    // be longer than the old path limit.
    if (!m_entry || !drop || drop->paths.empty())
        return;
    // The setting is asked again at the drop, since on_create passed it to the system only once.
    // When several files are dropped, only the first is opened.
    if (m_entry->accepts_dropped_files())
        m_entry->open_dropped_file(drop->paths.front());
}

// ---- the class procedure ----

intptr_t ViewerWindow::handle_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowHandle h = m_window;
    bool input = (message >= WM_KEY_FIRST && message <= WM_KEY_LAST)
        || (message >= WM_MOUSE_BUTTON_FIRST && message <= WM_MOUSE_LAST);
    // A key, button or wheel message that stops the speech is used up by doing so: it returns here
    // and does not also turn a page or press a link.
    if (input && m_entry && m_entry->stop_speaking())
        return 1;
    // Worked out for every message but meaningful only for pointer ones: client coordinates for
    // moves and buttons, screen coordinates for the WM_NC messages.
    Point p {lparam_x(lparam), lparam_y(lparam)};
    // A case that breaks lets the default procedure see the message as well; a case that returns
    // keeps it from there. Choose with care when adding one.
    switch (message) {
    case WM_CREATE:
        on_create();
        break;
    case WM_SIZE:
        on_size();
        break;
    case WM_SETFOCUS:
        if (m_entry && !m_entry->root().focus_hand_over())
            m_entry->root().restore_focus(nullptr);
        return 0;
    case WM_KILLFOCUS:
        if (m_entry)
            m_entry->root().blur();
        return 0;
    case WM_SETTEXT:
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        if (m_own_frame && draws_own_frame())
            return 0;
        break;
    case WM_PAINT:
        on_paint();
        return 1;
    case WM_GETMINMAXINFO:
        on_min_max_info(reinterpret_cast<void*>(lparam));
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
        // Both the flag and a derived class are needed: the base on_frame_click answers false, and
        // the press then gets its default handling. wparam carries the part of the frame that was
        // hit.
        if (m_own_frame && on_frame_click(p, wparam))
            return 0;
        break;
    case WM_KEYDOWN:
        on_key_down(uint32_t(wparam));
        return 0;
    case WM_CHAR: {
        // Codes below 33 are control characters and the space. Backspace, Tab, Enter, Escape and
        // space already went through WM_KEYDOWN as key codes, so taking them here too would
        // deliver them twice.
        if (wparam < 33 || !m_entry)
            break;
        KeyEvent e {KEY_CHAR, char16_t(wparam)};
        // Minus and plus change the text size only when no widget took the character, so they can
        // still be typed into a field. The entry is tested again because the key may have made it
        // go.
        if (!m_entry->root().key(e) && m_entry) {
            if (wparam == '-')
                m_entry->reader_command(RC_TEXT_SMALLER);
            else if (wparam == '+')
                m_entry->reader_command(RC_TEXT_LARGER);
        }
        return 0;
    }
    case WM_IME_COMPOSITION: {
        // A text the input method committed goes in at the focused field's caret.
        std::u16string text;
        if ((uint32_t(lparam) & GCS_RESULTSTR) && take_composition_result(h, text) && m_entry)
            (void)m_entry->root().insert_text(text.data(), int32_t(text.size()));
        // Committed text must not go on to the default procedure, which would turn it into
        // character messages and so enter it a second time.
        return 0;
    }
    case WM_COMMAND: {
        auto control = reinterpret_cast<WindowHandle>(lparam);
        // lparam is null for menu and accelerator commands; only a control sends its handle. A
        // change notice its control does not take goes on to on_command.
        if (control && high_word(wparam) == EN_CHANGE && NativeControl::on_change_notice(control))
            return 1;
        if (on_command(wparam, lparam))
            return 1;
        break;
    }
    case WM_TIMER:
        on_timer(wparam);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        // A scroll bar control reports to its parent, so the message is sent back to the control
        // itself. lparam becomes 0 on the way, which marks it as returned; a null lparam means the
        // window's own scroll bar and is ignored.
        if (lparam)
            send_message(reinterpret_cast<WindowHandle>(lparam), message, wparam, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (!m_entry)
            break;
        // The system reports a leave only once per request, so the request is made on the first
        // move after entering. WM_MOUSELEAVE clears the flag, and the next entry asks again.
        if (!m_pointer_inside) {
            m_pointer_inside = true;
            m_entry->root().set_hover(true);
            track_mouse_leave(h);
        }
        if (!m_entry->auto_scroller().stop_on_input())
            on_mouse_move(uint32_t(wparam) & MK_LBUTTON, p);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A press in the page takes the keyboard back from wherever it was
        // (the search box keeps it only until the reader goes elsewhere).
        if (get_focus() != h)
            (void)set_focus(h);
        // A press that stops the auto-scroller does nothing else. Left and right buttons take the
        // same path, so the root is not told which one it was.
        if (m_entry && !m_entry->auto_scroller().stop_on_input())
            on_button_down(p);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (m_entry && !m_entry->auto_scroller().stop_on_input())
            on_button_up(p);
        return 0;
    case WM_MOUSEWHEEL: {
        uint32_t code = 0;
        // The delta is the signed high word of wparam. Without the narrowing to int16_t, a turn of
        // -120 (0xFF88) would read as 65416 and go the wrong way.
        if (m_entry && wheel_event(int16_t(uint16_t(wparam >> 16)), code)) {
            KeyEvent e {code, 0};
            if (!m_entry->auto_scroller().key_filter(e))
                m_entry->root().key(e);
        }
        return 0;
    }
    case WM_CAPTURECHANGED:
        // The root hears of a lost capture only when another window, or none, now has it; the
        // message alone does not prove that.
        if (m_entry && get_capture() != h)
            m_entry->root().on_capture(false);
        break;
    case WM_DROPFILES:
        on_drop_files(reinterpret_cast<const DroppedFiles*>(wparam));
        return 0;
    case WM_MOUSELEAVE:
        if (!m_entry || get_capture() == h)
            return 0;
        m_entry->root().set_hover(false);
        m_pointer_inside = false;
        return 0;
    case WM_HOTKEY: {
        // Every second hot-key message only clears the toggle: of four in a row, the first and
        // third act. The toggle is set even when there is no entry to act on.
        if (g_hot_key_toggle) {
            g_hot_key_toggle = false;
            return 1;
        }
        g_hot_key_toggle = true;
        if (!m_entry)
            return 1;
        // The high word of lparam holds the virtual key and the low word the modifiers: 0x00700000
        // gives 0x70, which is F1.
        uint32_t vk = uint32_t((uintptr_t(lparam) >> 16) & 0xFFFF);
        if (vk == VK_ESCAPE)
            m_entry->reader_command(RC_BACK);
        else if (vk == VK_F1 || vk == VK_F2)
            m_entry->user_action(vk);
        return 1;
    }
    case WM_APP + 1:
    case WM_APP + 2:
        // The two messages become the values 0 and 1.
        on_app_notice(int(message - (WM_APP + 1)));
        return 1;
    case WM_APP + 3:
        // The paint is sent and so finishes at once, while the next message is posted and waits in
        // the queue: the page is painted before auto-scrolling is switched.
        send_message(h, WM_PAINT, 0, 0);
        post_message(h, WM_APP + 4, 0, 0);
        return 1;
    case WM_APP + 4:
        // One message serves as a switch: a running scroller stops and keeps its page, a resting
        // one starts.
        if (m_entry)
            m_entry->auto_scroller().execute_command(m_entry->auto_scroller().is_running()
                    ? RC_STOP_AUTOSCROLL_KEEP_PAGE
                    : RC_START_AUTOSCROLL);
        return 1;
    case WM_APP + 5:
        if (m_entry)
            m_entry->reader_command(RC_STOP_READING_ALOUD);
        return 1;
    case WM_APP + 6:
        if (m_entry)
            m_entry->speech_notice(wparam, lparam);
        return 1;
    case WM_APP + 7:
        if (m_entry)
            m_entry->show_status_text(STR_PLEASE_WAIT_WHILE_LOADING_FROM);
        return 1;
    case WM_APP + 8:
        if (m_entry)
            m_entry->delete_pending();
        return 1;
    case WM_APP + 9:
        return 2;
    default:
        break;
    }
    return def_window_proc(h, message, wparam, lparam);
}

} // namespace quil
