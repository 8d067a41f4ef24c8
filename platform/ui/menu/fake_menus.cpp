// The headless menu backend.
#include "platform/ui/menu/fake_menus.h"

#include <algorithm>

namespace quil::platform {

// The member initialiser reads the backend in place before this object replaces it, so the
// destructor can put it back. Nested instances must therefore be destroyed in the reverse order of
// their construction.
FakeMenus::FakeMenus()
    : m_previous(menu_backend())
{
    set_menu_backend(this);
}

FakeMenus::~FakeMenus()
{
    set_menu_backend(m_previous);
}

// With positions {1, 0} the bar's item 1 is announced and entered, then item 0 of that drop-down.
// An empty list gives the bar itself and notifies nobody.
Menu* FakeMenus::open(WindowHandle window, const std::vector<uint32_t>& positions)
{
    Menu* menu = get_menu(window);
    for (uint32_t position : positions) {
        MenuItem* item = menu ? menu->at(position) : nullptr;
        if (!item || !item->submenu)
            return nullptr;
        notify_popup_opening(window, *item->submenu, position);
        // The owner may have replaced the model while it answered.
        item = menu->at(position);
        menu = item ? item->submenu.get() : nullptr;
    }
    return menu;
}

bool FakeMenus::choose(WindowHandle window, uint32_t command)
{
    Menu* bar = get_menu(window);
    MenuItem* item = bar ? bar->find_command(command) : nullptr;
    return item && post_menu_command(window, *item);
}

bool FakeMenus::draw_bar(WindowHandle window, Surface& out, int32_t width, int32_t selected)
{
    bar_items.clear();
    Menu* bar = get_menu(window);
    if (!bar)
        return false;
    // A bar is as high as its tallest item, at least the system's 19 pixels.
    std::vector<MeasureItemStruct> sizes;
    // The row's height must be known before a cell is made, so all items are measured first. A
    // plain text "File" takes 4 * 7 + 12 = 40 pixels.
    int32_t height = 19;
    for (const MenuItem& item : bar->items) {
        MeasureItemStruct m;
        if (item.type & MFT_OWNERDRAW) {
            m = measure_owner_drawn(window, item);
            m.item_width += BAR_ITEM_PADDING;
        } else
            m.item_width = int32_t(item.text.size()) * 7 + 12;
        height = std::max(height, m.item_height);
        sizes.push_back(m);
    }
    ColorRef background = bar->has_background ? bar->background : get_sys_colour(COLOR_MENU);
    out.resize(std::max(width, 1), height, argb_from_colorref(background));
    int32_t x = 0;
    for (size_t i = 0; i < bar->items.size(); ++i) {
        const MenuItem& item = bar->items[i];
        IntRect r {x, 0, x + sizes[i].item_width, height};
        // Recorded before plain items are skipped, so an index in bar_items is also the item's
        // position in the bar.
        bar_items.push_back({r, item.text});
        x = r.right;
        if (!(item.type & MFT_OWNERDRAW) || r.is_empty())
            continue;
        Surface cell(r.width(), r.height(), argb_from_colorref(background));
        uint32_t state = int32_t(i) == selected ? ODS_SELECTED : 0;
        if (item.state & MFS_GRAYED)
            state |= ODS_GRAYED;
        draw_owner_drawn(window, *bar, item, state, cell);
        // Rows need no check because the cell and the bar have the same height; columns past the
        // bar's right edge are cut off.
        for (int32_t y = 0; y < cell.height(); ++y)
            for (int32_t cx = 0; cx < cell.width() && r.left + cx < out.width(); ++cx)
                out.row(y)[r.left + cx] = cell.row(y)[cx];
    }
    return true;
}

uint32_t FakeMenus::track_popup(
    Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner)
{
    PopupCall call {flags, x, y, owner, {}};
    for (const MenuItem& item : menu.items)
        call.commands.push_back(item.type & MFT_SEPARATOR ? 0 : item.command);
    // Logged before an answer is sought, so a pop-up without a queued answer still appears here.
    popups.push_back(std::move(call));
    if (m_answers.empty())
        return 0;
    uint32_t command = m_answers.front();
    m_answers.pop_front();
    MenuItem* item = menu.find_command(command);
    // An answer naming a missing or greyed item is used up all the same and counts as a dismissal.
    return item && !(item->state & MFS_GRAYED) ? command : 0;
}

} // namespace quil::platform
