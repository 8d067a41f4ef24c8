// Menus as a model: items with a command, a text, a state and an optional
// submenu, found by command (through the submenus) or by position, as the
// system's menu calls address them. A backend renders the model; the
// program changes it through the item states and texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil::platform {

constexpr uint32_t MFS_GRAYED = 0x00000003;
constexpr uint32_t MFS_DISABLED = MFS_GRAYED;
constexpr uint32_t MFS_CHECKED = 0x00000008;
constexpr uint32_t MFS_DEFAULT = 0x00001000;
constexpr uint32_t MFT_STRING = 0x00000000;
// The owner window measures and draws the item (WM_MEASUREITEM, WM_DRAWITEM).
constexpr uint32_t MFT_OWNERDRAW = 0x00000100;
constexpr uint32_t MFT_RADIOCHECK = 0x00000200;
constexpr uint32_t MFT_SEPARATOR = 0x00000800;

struct Menu;

struct MenuItem {
    uint32_t command = 0;
    std::u16string text;
    uint32_t type = MFT_STRING; // MFT_*
    uint32_t state = 0; // MFS_*
    uintptr_t data = 0; // the owner's value (an owner-drawn item's record)
    std::unique_ptr<Menu> submenu;
};

struct Menu {
    std::vector<MenuItem> items;
    // The background brush of the menu (MIM_BACKGROUND); none: the theme's.
    bool has_background = false;
    uint32_t background = 0; // COLORREF
    // Null when no item (in this menu or below) has the command.
    MenuItem* find_command(uint32_t command);
    MenuItem* at(uint32_t position) { return position < items.size() ? &items[position] : nullptr; }
    // Appends an item; gives it.
    MenuItem& append(uint32_t command, const std::u16string& text);
    MenuItem& append_separator();
    // Appends a drop-down item; gives its menu.
    Menu& append_popup(const std::u16string& text);
};

} // namespace quil::platform
