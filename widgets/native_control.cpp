// Native control: making the child control, its activation, and the
// procedure that turns an edit's moving keys into the owner widget's events.
#include "widgets/native_control.h"

#include "platform/ui/kit/kit_types.h"
#include "widgets/drawing_context.h"

namespace quil {

using namespace platform;

namespace {

// Puts a native child control into the owner context's window and, for an edit, swaps the window
// procedure so that chosen keys and the wheel become KeyEvents for the owner widget. Each message
// finds its object through the binding made in create; what edit_proc does not take goes on to the
// procedure kept in m_replaced. Change notices come the other way, from the parent window through
// on_change_notice, and end in the same feed. destroy takes binding and procedure off again before
// the window goes.
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t MARK_QUERY = WM_USER + 1;

// The styles of the three kinds: child and visible; the edit has a border
// and scrolls its text sideways, the combo box is a drop-down list.
constexpr uint32_t KIND_STYLES[] = {
    WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
    WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST,
    WS_CHILD | WS_VISIBLE,
};
// Indexed by the same kind as KIND_STYLES, so both tables must keep the order of Kind: edit, combo
// box, static.
constexpr NativeControlKind KIND_CLASSES[] = {
    NativeControlKind::edit,
    NativeControlKind::combo_box,
    NativeControlKind::static_text,
};

} // namespace

bool NativeControl::create(
    uint32_t id, int kind, const Rect& rect, DrawingContext* owner, Widget* owner_widget)
{
    if (kind < EDIT || kind > STATIC || !owner || !owner->window())
        return false;
    // A second create replaces the first control. The arguments are checked before this, so a
    // refused call leaves the existing control in place.
    destroy();
    m_owner = owner;
    m_owner_widget.set(owner_widget);
    m_id = id;
    m_rect = rect;
    m_window = create_native_control(
        KIND_CLASSES[kind], id, KIND_STYLES[kind], to_int_rect(rect), owner->window());
    if (!m_window)
        return false;
    (void)set_focus(m_window);
    m_input_method.init(owner);
    m_input_method.set_window(m_window);
    if (kind == EDIT) {
        // Bound before the procedure is swapped, since edit_proc looks its object up on every
        // message. Only an edit sets m_replaced, and destroy uses that to know whether there is
        // anything to undo.
        bind_window_object(m_window, this);
        m_replaced = set_window_proc(m_window, edit_proc);
        (void)send_message(m_window, EM_LIMITTEXT, NATIVE_EDIT_LIMIT, 0);
    }
    return true;
}

void NativeControl::destroy()
{
    WindowHandle h = m_window;
    // Cleared first, so that anything asking this object during the teardown finds no control. The
    // is_window test covers a window that already went with its parent.
    m_window = nullptr;
    if (h && is_window(h)) {
        if (m_replaced) {
            unbind_window_object(h);
            (void)set_window_proc(h, m_replaced);
        }
        (void)destroy_window(h);
    }
    m_replaced = nullptr;
}

void NativeControl::set_active(bool on)
{
    if (!m_window)
        return;
    // A disabled window cannot take the focus, so it is enabled first; turning off moves the focus
    // away before disabling.
    if (on) {
        (void)enable_window(m_window, true);
        (void)set_focus(m_window);
        (void)send_message(m_window, WM_SETREDRAW, 1, 0);
    } else {
        (void)send_message(m_window, WM_SETREDRAW, 0, 0);
        (void)set_focus(window_parent(m_window));
        (void)enable_window(m_window, false);
    }
}

void NativeControl::set_text(const std::u16string& text)
{
    if (m_owner && m_owner->window())
        (void)set_native_item_text(m_owner->window(), m_id, text);
}

std::u16string NativeControl::text() const
{
    return m_window ? window_text(m_window) : std::u16string();
}

bool NativeControl::feed(uint32_t code, char16_t character)
{
    Widget* w = m_owner_widget.get();
    return w && w->key(KeyEvent {code, character});
}

bool NativeControl::on_change_notice(WindowHandle control)
{
    // Notices may come from other controls of the window, so the sender must answer the mark
    // before its bound object is looked up.
    if (!control || send_message(control, MARK_QUERY, 0, 0) != NATIVE_EDIT_MARK)
        return false;
    if (auto* self = window_object<NativeControl>(control))
        (void)self->feed(KEY_CHAR, 0);
    return true;
}

intptr_t NativeControl::on_key_down(uint32_t vk, intptr_t lparam)
{
    uint32_t start = 0, end = 0;
    auto selection = [&] {
        (void)send_message(m_window, EM_GETSEL, reinterpret_cast<uintptr_t>(&start),
            reinterpret_cast<intptr_t>(&end));
    };
    uint32_t code = 0;
    switch (vk) {
    case VK_TAB:
        code = is_key_down(VK_SHIFT) ? KEY_PREVIOUS_FIELD : KEY_NEXT_FIELD;
        break;
    case VK_RETURN:
        // The owner is offered KEY_ENTER first and KEY_EDIT_ENTER only when it refuses; the edit
        // sees neither.
        if (!feed(KEY_ENTER))
            (void)feed(KEY_EDIT_ENTER);
        return 0;
    case VK_ESCAPE:
        code = KEY_ESCAPE;
        break;
    case VK_PRIOR:
        code = KEY_PAGE_UP;
        break;
    case VK_NEXT:
        code = KEY_PAGE_DOWN;
        break;
    case VK_UP:
        code = KEY_UP;
        break;
    case VK_DOWN:
        code = KEY_DOWN;
        break;
    case VK_LEFT:
        selection();
        // Only a bare caret at 0 leaves the edit. With characters 0 to 3 selected, Left stays with
        // the edit.
        if (start == 0 && end == 0)
            code = KEY_LEFT;
        break;
    case VK_RIGHT: {
        selection();
        auto length = uint32_t(window_text(m_window).size());
        if (start == length && end == length)
            code = KEY_RIGHT;
        break;
    }
    default:
        break;
    }
    // Code 0 means the key is the edit's own. Once a code is set, the edit does not get the key
    // even if the owner refuses it.
    if (!code)
        return m_replaced(m_window, WM_KEYDOWN, vk, lparam);
    (void)feed(code);
    return 0;
}

intptr_t NativeControl::edit_proc(
    WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = window_object<NativeControl>(h);
    // Covers messages that arrive while the edit is unbound or before create has stored
    // m_replaced.
    if (!self || !self->m_replaced)
        return def_window_proc(h, message, wparam, lparam);
    switch (message) {
    case WM_KEYDOWN:
        return self->on_key_down(uint32_t(wparam), lparam);
    case WM_CHAR:
        // Tab, Enter and Escape went to the owner as keys; they type nothing.
        if (wparam == 6 || wparam == 9 || wparam == 13 || wparam == 27)
            return 0;
        break;
    case WM_MOUSEWHEEL: {
        // The direction is the delta's sign, so that fine wheels scroll too.
        auto delta = int16_t(uint16_t(wparam >> 16));
        if (delta)
            (void)self->feed(delta > 0 ? KEY_EDIT_WHEEL_AWAY : KEY_EDIT_WHEEL_TOWARD);
        return 0;
    }
    case MARK_QUERY:
        return NATIVE_EDIT_MARK;
    default:
        break;
    }
    return self->m_replaced(h, message, wparam, lparam);
}

} // namespace quil
