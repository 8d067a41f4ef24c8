// The search box.
#include "shell/top_bar_search.h"

#include "platform/ui/native_controls.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"

#include <memory>

namespace quil {

using namespace platform;

namespace {

// What the box keeps beside the edit's own state: the font it shows its
// text in, and the edit's procedure it hands every message on to.
struct SearchBox {
    FontRef font;
    WindowProc edit_proc = nullptr;
};

SearchBox* box_of(WindowHandle h)
{
    // The handle's kind is checked before the bound pointer is read, because that pointer is taken
    // as a SearchBox without a check of its type.
    return is_window(h) && native_control_kind(h) == NativeControlKind::edit
        ? window_object<SearchBox>(h)
        : nullptr;
}

} // namespace

intptr_t search_box_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    SearchBox* box = box_of(h);
    if (!box || !box->edit_proc)
        return def_window_proc(h, message, wparam, lparam);
    // Copied out of the box first, since WM_NCDESTROY deletes the box below and the edit's
    // procedure must still receive that last message.
    const WindowProc edit_proc = box->edit_proc;
    if (message == WM_NCDESTROY) {
        unbind_window_object(h);
        delete box;
    }
    return edit_proc(h, message, wparam, lparam);
}

WindowHandle create_search_box(WindowHandle parent, uint32_t id)
{
    WindowHandle h = create_native_control(
        NativeControlKind::edit, id, WS_VISIBLE | ES_AUTOHSCROLL | ES_NOHIDESEL, {}, parent);
    if (!h)
        return nullptr;
    auto box = std::make_unique<SearchBox>();
    // The call returns the edit's former procedure. The box keeps it, so that messages still reach
    // the edit's own behaviour.
    box->edit_proc = set_window_proc(h, search_box_proc);
    // From here the window owns the box, and the WM_NCDESTROY branch of search_box_proc frees it.
    bind_window_object(h, box.release());
    return h;
}

void search_box_set_text(WindowHandle box, const std::u16string& text)
{
    if (box_of(box))
        (void)set_window_text(box, text);
}

std::u16string search_box_text(WindowHandle box)
{
    return box_of(box) ? window_text(box) : std::u16string();
}

void search_box_set_font(WindowHandle box, const FontRef& font)
{
    SearchBox* b = box_of(box);
    if (!b)
        return;
    // Stored before the message goes out, because the message carries a pointer into this font and
    // the box's reference keeps it alive.
    b->font = font;
    send_message(
        box, WM_SETFONT, reinterpret_cast<uintptr_t>(font ? &font->log_font() : nullptr), 0);
}

FontRef search_box_font(WindowHandle box)
{
    SearchBox* b = box_of(box);
    return b ? b->font : FontRef();
}

uint32_t search_box_id(WindowHandle box)
{
    return box_of(box) ? native_control_id(box) : 0;
}

} // namespace quil
