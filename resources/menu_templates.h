// The program's menus and accelerator tables by resource number. A menu's
// table lists its items in order, each with its depth in the tree: an item
// of kind popup opens the items of the next depth that follow it. The
// texts are the menus' own; the shell replaces most of them with
// string-table texts when it builds a window.
#pragma once

#include "platform/ui/kit/menu_model.h"
#include "platform/ui/menu/menu_system.h"

#include <cstdint>
#include <memory>

namespace quil {

enum class MenuEntryKind : uint8_t { item, popup, separator };

struct MenuTemplateItem {
    uint8_t depth; // 0: an item of the bar (or of the pop-up menu itself)
    MenuEntryKind kind;
    uint16_t command; // items; 0 for popups and separators
    const char16_t* text;
};

struct MenuTemplate {
    uint32_t id;
    const MenuTemplateItem* items;
    uint16_t count;
};

struct AcceleratorTemplate {
    uint32_t id;
    const platform::Accelerator* entries;
    uint16_t count;
};

// Null when the program has no menu or table of that number.
const MenuTemplate* menu_template(uint32_t id);
const AcceleratorTemplate* accelerator_template(uint32_t id);

// LoadMenu: the model of the menu, null when there is none of that number.
std::unique_ptr<platform::Menu> load_menu(uint32_t id);
// LoadAccelerators: empty when there is no table of that number.
platform::AcceleratorTable load_accelerators(uint32_t id);

// Resource numbers.
inline constexpr uint32_t MENU_MAIN = 102;
inline constexpr uint32_t MENU_SEARCH_SCOPE = 118;
inline constexpr uint32_t MENU_EBOOK_ITEM = 120;
inline constexpr uint32_t MENU_ANNOTATION_FILTER = 134;
inline constexpr uint32_t MENU_FEEDS = 157;
inline constexpr uint32_t MENU_FIND = 158;
inline constexpr uint32_t MENU_PAGE_LAYOUT = 159;
inline constexpr uint32_t MENU_ENEWS_ITEM = 160;
inline constexpr uint32_t MENU_STORE_ITEM = 339;
inline constexpr uint32_t MENU_ANNOTATION = 343;
inline constexpr uint32_t ACCELERATORS_MAIN = 124;

} // namespace quil
