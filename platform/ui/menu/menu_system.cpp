// Menu bars of windows, pop-up menus and accelerators over the menu backend.
#include "platform/ui/menu/menu_system.h"

#include "platform/ui/native_controls.h"

#include "platform/loop/window.h"

#include <map>

namespace quil::platform {

namespace {

// Remembers which menu each window has as its bar and which accelerator table it uses, and tells
// the installed backend when either changes. The maps hold plain pointers to objects the callers
// own. An entry can outlast its window, so the lookups also ask is_window. Commands from
// accelerators are sent to the window at once, while those from menus are posted and run later
// from the message loop. One modifier byte serves all windows, and translate_accelerator keeps it
// current from the key messages it is given.
MenuBackend* g_backend = nullptr;
std::map<WindowHandle, Menu*> g_bars;
std::map<WindowHandle, const AcceleratorTable*> g_accelerators;
uint8_t g_modifiers = 0; // FSHIFT | FCONTROL | FALT held down

uint8_t modifier_of(uint32_t key)
{
    switch (key) {
    case VK_SHIFT:
        return FSHIFT;
    case VK_CONTROL:
        return FCONTROL;
    case VK_MENU:
        return FALT;
    default:
        return 0;
    }
}

} // namespace

// An index outside these four gives 0, the same value as COLOR_MENUTEXT, so a caller cannot tell
// an unknown index from black.
ColorRef get_sys_colour(int index)
{
    switch (index) {
    case COLOR_MENU:
        return 0xF0F0F0;
    case COLOR_MENUTEXT:
        return 0x000000;
    case COLOR_HIGHLIGHT:
        return 0xD77800;
    case COLOR_HIGHLIGHTTEXT:
        return 0xFFFFFF;
    default:
        return 0;
    }
}

void set_menu_backend(MenuBackend* backend)
{
    g_backend = backend;
}

MenuBackend* menu_backend()
{
    return g_backend;
}

bool set_menu(WindowHandle window, Menu* menu)
{
    if (!is_window(window))
        return false;
    if (menu)
        g_bars[window] = menu;
    else
        g_bars.erase(window);
    // The map is changed before this call, so a backend that asks get_menu from inside it already
    // finds the new bar, or none.
    if (g_backend)
        g_backend->menu_bar_changed(window);
    return true;
}

Menu* get_menu(WindowHandle window)
{
    auto it = g_bars.find(window);
    return it != g_bars.end() && is_window(window) ? it->second : nullptr;
}

bool draw_menu_bar(WindowHandle window)
{
    if (!get_menu(window))
        return false;
    if (g_backend)
        g_backend->menu_bar_changed(window);
    return true;
}

uint32_t track_popup_menu(Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner)
{
    if (!g_backend || !is_window(owner))
        return 0;
    uint32_t command = g_backend->track_popup(menu, flags, x, y, owner);
    if (flags & TPM_RETURNCMD)
        return command;
    // Posted, so the owner's handler runs only after track_popup has returned.
    if (command)
        post_message(owner, WM_COMMAND, command, 0);
    return command ? 1 : 0;
}

void set_window_accelerators(WindowHandle window, const AcceleratorTable* table)
{
    if (table)
        g_accelerators[window] = table;
    else
        g_accelerators.erase(window);
    if (g_backend)
        g_backend->accelerators_changed(window);
}

const AcceleratorTable* window_accelerators(WindowHandle window)
{
    auto it = g_accelerators.find(window);
    return it != g_accelerators.end() && is_window(window) ? it->second : nullptr;
}

const Accelerator* find_accelerator(
    const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers)
{
    // The modifiers must match exactly: an entry for Ctrl+A is not hit while Shift is also held.
    // The mask keeps FVIRTKEY and FNOINVERT out of the comparison. With duplicate entries the
    // first one wins.
    for (const Accelerator& a : table)
        if ((a.flags & FVIRTKEY) && a.key == virtual_key
            && (a.flags & (FSHIFT | FCONTROL | FALT)) == modifiers)
            return &a;
    return nullptr;
}

bool translate_accelerator(WindowHandle window, const AcceleratorTable& table, const Message& msg)
{
    bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    bool up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    // A modifier key only updates the state and returns false, so the caller still dispatches its
    // message.
    if (uint8_t m = modifier_of(uint32_t(msg.wparam)); m && (down || up)) {
        g_modifiers = down ? g_modifiers | m : g_modifiers & ~m;
        return false;
    }
    const Accelerator* hit = nullptr;
    if (down) {
        // An edit with the focus selects, cuts, copies and pastes itself.
        if ((g_modifiers & FCONTROL) && edit_takes_control_key(msg.window, uint32_t(msg.wparam)))
            return false;
        hit = find_accelerator(table, uint32_t(msg.wparam), g_modifiers);
    } else if (msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
        // Character entries ignore the modifier state, since the character already reflects it.
        // The loop does not stop at a match, so the last duplicate wins here.
        for (const Accelerator& a : table)
            if (!(a.flags & FVIRTKEY) && a.key == msg.wparam)
                hit = &a;
    }
    if (!hit || !is_window(window))
        return false;
    // Command 100 goes out as 0x10064: the 1 in the high word marks an accelerator.
    send_message(window, WM_COMMAND, uintptr_t(hit->command) | (uintptr_t(1) << 16), 0);
    return true;
}

void reset_accelerator_keys()
{
    g_modifiers = 0;
}

void notify_popup_opening(WindowHandle owner, Menu& popup, uint32_t position)
{
    // Sent rather than posted, because the owner must have finished refilling the menu before the
    // backend shows it.
    send_message(
        owner, WM_INITMENUPOPUP, reinterpret_cast<uintptr_t>(&popup), intptr_t(position & 0xFFFF));
}

MeasureItemStruct measure_owner_drawn(WindowHandle owner, const MenuItem& item)
{
    MeasureItemStruct m;
    m.item_id = item.command;
    m.item_data = item.data;
    // The owner writes its answer straight into this local struct through lparam, so the message
    // has to be handled before the call returns.
    send_message(owner, WM_MEASUREITEM, 0, reinterpret_cast<intptr_t>(&m));
    return m;
}

void draw_owner_drawn(
    WindowHandle owner, const Menu& menu, const MenuItem& item, uint32_t state, Surface& out)
{
    // The item's rectangle starts at 0, 0 of its own surface, wherever the item stands in its
    // menu. The device context lives only for this call, so the owner must not keep it.
    IntRect whole {0, 0, out.width(), out.height()};
    DeviceContext dc(&out, 0, 0, whole);
    DrawItemStruct d;
    d.item_id = item.command;
    d.item_state = state;
    d.menu = &menu;
    d.dc = &dc;
    d.item_rect = whole;
    d.item_data = item.data;
    send_message(owner, WM_DRAWITEM, 0, reinterpret_cast<intptr_t>(&d));
}

bool post_menu_command(WindowHandle owner, const MenuItem& item)
{
    if (item.submenu || (item.type & MFT_SEPARATOR) || (item.state & MFS_GRAYED))
        return false;
    // The mask keeps the high word 0, which tells the owner that the command came from a menu.
    return post_message(owner, WM_COMMAND, item.command & 0xFFFF, 0);
}

} // namespace quil::platform
