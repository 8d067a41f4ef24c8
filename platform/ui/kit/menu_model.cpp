// The menu model's lookups.
#include "platform/ui/kit/menu_model.h"

namespace quil::platform {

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

} // namespace quil::platform
