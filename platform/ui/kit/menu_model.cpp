// The menu model's lookups.
#include "platform/ui/kit/menu_model.h"

namespace quil::platform {

// Searches menus depth first and builds them by appending; a command match skips separators and
// items that open a submenu. A reference from append points into the menu's vector, so a later
// append to that menu can invalidate it.
MenuItem* Menu::find_command(uint32_t command)
{
    for (MenuItem& item : items) {
        if (!item.submenu && item.command == command && !(item.type & MFT_SEPARATOR))
            return &item;
        if (item.submenu)
            if (MenuItem* inner = item.submenu->find_command(command))
                return inner;
    }
    return nullptr;
}

MenuItem& Menu::append(uint32_t command, const std::u16string& text)
{
    MenuItem item;
    item.command = command;
    item.text = text;
    items.push_back(std::move(item));
    return items.back();
}

MenuItem& Menu::append_separator()
{
    MenuItem& item = append(0, {});
    item.type = MFT_SEPARATOR;
    return item;
}

Menu& Menu::append_popup(const std::u16string& text)
{
    MenuItem& item = append(0, text);
    // The submenu sits on the heap, so the returned reference survives growth of the parent's
    // items.
    item.submenu = std::make_unique<Menu>();
    return *item.submenu;
}

} // namespace quil::platform
