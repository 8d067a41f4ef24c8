// Menus of windows: a window's menu bar, pop-up menus tracked at a point,
// and accelerator tables that turn keys into commands. The program keeps
// each menu as a model (platform/ui/kit/menu_model.h) and changes it freely;
// a menu backend shows the model (GTK menus on the desktop, FakeMenus in
// tests) and reports the user's acts back as the owner window's messages:
//
// - WM_INITMENUPOPUP before a drop-down menu opens (wparam the Menu*, the
//   low word of lparam the item's position in its parent menu), so that the
//   owner can refill it; the backend shows the model as it stands after it;
// - WM_MEASUREITEM and WM_DRAWITEM for owner-drawn items, whose owner draws
//   them into a device context;
// - WM_COMMAND with the chosen item's command (high word 0 from a menu, 1
//   from an accelerator).
//
// Without a backend the window has its menu in the model only: nothing is
// shown and nothing is chosen. User-interface thread only.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/kit/menu_model.h"
#include "platform/ui/window_system.h"

#include <cstdint>
#include <vector>

namespace quil::platform {

// Owner-drawn items.
constexpr uint32_t ODT_MENU = 1;
constexpr uint32_t ODA_DRAWENTIRE = 0x0001;
constexpr uint32_t ODA_SELECT = 0x0002;
constexpr uint32_t ODS_SELECTED = 0x0001;
constexpr uint32_t ODS_GRAYED = 0x0002;
constexpr uint32_t ODS_FOCUS = 0x0010;

struct MeasureItemStruct {
    uint32_t ctl_type = ODT_MENU;
    uint32_t item_id = 0;
    int32_t item_width = 0; // answered by the owner
    int32_t item_height = 0; // answered by the owner
    uintptr_t item_data = 0;
};

struct DrawItemStruct {
    uint32_t ctl_type = ODT_MENU;
    uint32_t item_id = 0;
    uint32_t item_action = ODA_DRAWENTIRE;
    uint32_t item_state = 0; // ODS_*
    const Menu* menu = nullptr;
    DeviceContext* dc = nullptr;
    IntRect item_rect;
    uintptr_t item_data = 0;
};

// A menu bar gives an owner-drawn item this much room beyond the width its
// owner measured, as the system's bar does around its items.
constexpr int32_t BAR_ITEM_PADDING = 10;

// The system colours the menus use.
constexpr int COLOR_MENU = 4;
constexpr int COLOR_MENUTEXT = 7;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
ColorRef get_sys_colour(int index);

// Pop-up menus (TrackPopupMenu).
constexpr uint32_t TPM_LEFTALIGN = 0x0000;
constexpr uint32_t TPM_RIGHTALIGN = 0x0008;
constexpr uint32_t TPM_RETURNCMD = 0x0100;

// Accelerators (ACCEL): the key is a virtual key with FVIRTKEY, else a character.
constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FNOINVERT = 0x02;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;
constexpr uint32_t VK_MENU = 0x12; // the Alt key
constexpr uint32_t VK_F10 = 0x79;

struct Accelerator {
    uint8_t flags = 0; // F*
    uint16_t key = 0;
    uint16_t command = 0;
};
using AcceleratorTable = std::vector<Accelerator>;

class MenuBackend {
public:
    virtual ~MenuBackend() = default;
    // The window's menu bar changed (null: it has none now), or its model
    // must be shown again (DrawMenuBar).
    virtual void menu_bar_changed(WindowHandle window) = 0;
    // Shows the menu at a screen point for the owner and gives the chosen
    // command, 0 when the user chose nothing.
    virtual uint32_t track_popup(
        Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner)
        = 0;
    // The window's accelerators changed; the backend may show them beside
    // the items of its menus.
    virtual void accelerators_changed(WindowHandle window) { }
};

// Null: no backend. The backend must outlive its use.
void set_menu_backend(MenuBackend* backend);
MenuBackend* menu_backend();

// SetMenu: the window shows the menu as its bar (null: no bar). The caller
// keeps owning the menu and must take it off before destroying it.
bool set_menu(WindowHandle window, Menu* menu);
Menu* get_menu(WindowHandle window);
// DrawMenuBar: the bar shows its model again.
bool draw_menu_bar(WindowHandle window);

// TrackPopupMenu: with TPM_RETURNCMD the chosen command is returned,
// otherwise it is posted to the owner as WM_COMMAND and the result is
// whether a command was chosen. False (0) without a backend.
uint32_t track_popup_menu(Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);

// The window's accelerators, for the backend to show and act on.
void set_window_accelerators(WindowHandle window, const AcceleratorTable* table);
const AcceleratorTable* window_accelerators(WindowHandle window);

// TranslateAccelerator: a key-down (WM_KEYDOWN or WM_SYSKEYDOWN) or
// character message that matches an entry of the table with the state of
// Shift, Control and Alt is sent to the window as WM_COMMAND (high word 1)
// and true is returned; the message then is not dispatched. Key-downs and
// key-ups of the modifier keys are followed here (every message of the
// loop passes by), so that a later key knows them.
bool translate_accelerator(WindowHandle window, const AcceleratorTable& table, const Message& msg);
// Forgets the modifier keys held down (the window lost the keyboard).
void reset_accelerator_keys();

// ---- for backends: the owner's side of the user's acts ----

// WM_INITMENUPOPUP to the owner for a drop-down menu at its position in
// its parent menu.
void notify_popup_opening(WindowHandle owner, Menu& popup, uint32_t position);
// WM_MEASUREITEM: the owner's size of an owner-drawn item (0, 0 when it
// does not answer).
MeasureItemStruct measure_owner_drawn(WindowHandle owner, const MenuItem& item);
// WM_DRAWITEM into a surface of the item's size.
void draw_owner_drawn(
    WindowHandle owner, const Menu& menu, const MenuItem& item, uint32_t state, Surface& out);
// The user chose an item: WM_COMMAND posted to the owner. Items that are
// disabled, separators and drop-downs choose nothing (false).
bool post_menu_command(WindowHandle owner, const MenuItem& item);
// The entry of the table for a virtual key with the modifiers held (FSHIFT,
// FCONTROL, FALT); null when none.
const Accelerator* find_accelerator(
    const AcceleratorTable& table, uint32_t virtual_key, uint8_t modifiers);

} // namespace quil::platform
