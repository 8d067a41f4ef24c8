// The search box.
#include "shell/top_bar_search.h"

#include "platform/gfx/device_context.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"

#include <memory>

namespace quil {

using namespace platform;

namespace {

constexpr const char* SEARCH_BOX_CLASS = "QuilSearchBox";
constexpr ColorRef BOX_COLOUR = 0xFFFFFF;
constexpr ColorRef TEXT_COLOUR = 0x000000;
constexpr int32_t MARGIN = 2;

struct SearchBox {
    uint32_t id = 0;
    FontRef font;
};

SearchBox* box_of(WindowHandle h)
{
    return is_window(h) ? window_object<SearchBox>(h) : nullptr;
}

void changed(WindowHandle h)
{
    SearchBox* box = box_of(h);
    invalidate_rect(h, nullptr, true);
    if (box)
        send_message(window_parent(h), WM_COMMAND,
            uintptr_t(box->id) | (uintptr_t(EN_CHANGE) << 16), reinterpret_cast<intptr_t>(h));
}

void paint(WindowHandle h, SearchBox& box)
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(h, ps);
    if (!dc)
        return;
    IntRect client;
    get_client_rect(h, client);
    dc->fill_rect(client, Brush::solid(BOX_COLOUR));
    std::u16string text = window_text(h);
    FontRef previous = dc->select_font(box.font);
    dc->set_text_colour(TEXT_COLOUR);
    dc->set_bk_mode(TRANSPARENT);
    // A text wider than the box shows its end, where the typing goes on.
    int32_t cx = 0, cy = 0;
    dc->text_extent(text.data(), int(text.size()), cx, cy);
    int32_t room = client.width() - 2 * MARGIN;
    int32_t x = cx > room ? MARGIN + room - cx : MARGIN;
    dc->intersect_clip_rect(MARGIN, 0, client.right - MARGIN, client.bottom);
    dc->text_out(x, std::max(0, (client.height() - cy) / 2), text.data(), int(text.size()));
    dc->select_font(previous);
    end_paint(h, ps);
}

} // namespace

intptr_t search_box_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    SearchBox* box = box_of(h);
    if (!box)
        return def_window_proc(h, message, wparam, lparam);
    switch (message) {
    case WM_PAINT:
        paint(h, *box);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDOWN:
        set_focus(h);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        invalidate_rect(h, nullptr, false);
        return 0;
    case WM_CHAR: {
        auto ch = char16_t(wparam);
        std::u16string text = window_text(h);
        if (ch == VK_BACK) {
            if (text.empty())
                return 0;
            text.pop_back();
        } else if (ch >= 0x20 && ch != 0x7F) {
            text += ch;
        } else {
            return 0;
        }
        set_window_text(h, text);
        changed(h);
        return 0;
    }
    case WM_NCDESTROY:
        delete box;
        unbind_window_object(h);
        return 0;
    default:
        break;
    }
    return def_window_proc(h, message, wparam, lparam);
}

WindowHandle create_search_box(WindowHandle parent, uint32_t id)
{
    if (!is_class_registered(SEARCH_BOX_CLASS))
        register_class({SEARCH_BOX_CLASS, search_box_proc, 0, 0});
    WindowHandle h
        = create_window(SEARCH_BOX_CLASS, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent, nullptr);
    if (!h)
        return nullptr;
    auto box = std::make_unique<SearchBox>();
    box->id = id;
    bind_window_object(h, box.release());
    return h;
}

void search_box_set_text(WindowHandle box, const std::u16string& text)
{
    if (!box_of(box))
        return;
    set_window_text(box, text);
    changed(box);
}

std::u16string search_box_text(WindowHandle box)
{
    return box_of(box) ? window_text(box) : std::u16string();
}

void search_box_set_font(WindowHandle box, const FontRef& font)
{
    if (SearchBox* b = box_of(box)) {
        b->font = font;
        invalidate_rect(box, nullptr, true);
    }
}

FontRef search_box_font(WindowHandle box)
{
    SearchBox* b = box_of(box);
    return b ? b->font : FontRef();
}

uint32_t search_box_id(WindowHandle box)
{
    SearchBox* b = box_of(box);
    return b ? b->id : 0;
}

} // namespace quil
