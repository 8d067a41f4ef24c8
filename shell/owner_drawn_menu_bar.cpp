// The owner-drawn menu bar.
#include "shell/owner_drawn_menu_bar.h"

#include "shell/ui_helpers.h"

#include <algorithm>

namespace quil {

using namespace platform;

MenuManager::~MenuManager()
{
    release();
}

void MenuManager::release()
{
    // The window has to let go of the menu before reset() destroys it. A window that now carries
    // another menu, or none, is left alone.
    if (m_menu && m_window && platform::get_menu(m_window) == m_menu.get())
        platform::set_menu(m_window, nullptr);
    // The items keep the addresses of records in m_texts as their data, so the menu goes before
    // the records.
    m_menu.reset();
    m_texts.clear();
}

uint32_t MenuManager::attach(WindowHandle window, std::unique_ptr<Menu> menu)
{
    // The old bar goes first in any case, so attaching null leaves the manager without a menu and
    // gives 0.
    release();
    m_window = window;
    m_menu = std::move(menu);
    if (!m_menu)
        return 0;
    for (MenuItem& item : m_menu->items) {
        // A converted item keeps its record's address, so records must not move while the menu
        // lives. When no record can be had, the remaining items stay as they were.
        MenuItemText* record = m_texts.append_new();
        if (!record)
            break;
        // GetMenuStringW into 256 units: at most 255 characters and the NUL.
        size_t n = std::min<size_t>(item.text.size(), 255);
        std::copy_n(item.text.begin(), n, record->text);
        record->text[n] = 0;
        record->length = int32_t(n);
        item.type = (item.type & ~MFT_SEPARATOR) | MFT_OWNERDRAW;
        item.data = reinterpret_cast<uintptr_t>(record);
    }
    m_menu->has_background = true;
    m_menu->background = BAR_COLOUR;
    return m_texts.count();
}

// The menu stays owned while hidden, so commands can still be checked, enabled or renamed.
void MenuManager::set_menu(bool shown)
{
    if (m_window)
        platform::set_menu(m_window, shown ? m_menu.get() : nullptr);
}

bool MenuManager::check_item(uint32_t command, bool checked)
{
    return m_menu && menu_check(*m_menu, command, checked);
}

bool MenuManager::check_radio_item(uint32_t command, uint32_t first, uint32_t last)
{
    return m_menu && menu_radio(*m_menu, command, first, last);
}

bool MenuManager::enable_item(uint32_t command, bool enabled)
{
    return m_menu && menu_enable(*m_menu, command, enabled);
}

bool MenuManager::set_item_text(uint32_t command, uint32_t string_id)
{
    MenuItem* item = m_menu ? m_menu->find_command(command) : nullptr;
    if (!item)
        return false;
    item->text = resource_text(string_id);
    // With the owner-draw flag and the record's address gone, the item no longer reaches draw_item
    // and shows item->text instead.
    item->type &= ~(MFT_SEPARATOR | MFT_OWNERDRAW);
    item->data = 0;
    return true;
}

void MenuManager::measure_item(WindowHandle window, MeasureItemStruct& measure)
{
    // An item without a record leaves the measure as it came.
    const auto* record = reinterpret_cast<const MenuItemText*>(measure.item_data);
    if (!record)
        return;
    DeviceContext* dc = get_dc(window);
    if (!dc)
        return;
    int32_t cx = 0, cy = 0;
    dc->text_extent(record->text, record->length, cx, cy);
    release_dc(window, dc);
    measure.item_width = cx;
    measure.item_height = cy;
}

void MenuManager::draw_item(const DrawItemStruct& draw)
{
    const auto* record = reinterpret_cast<const MenuItemText*>(draw.item_data);
    if (!record || !draw.dc)
        return;
    DeviceContext& dc = *draw.dc;
    bool lit = (draw.item_state & (ODS_SELECTED | ODS_FOCUS)) != 0;
    ColorRef background = lit ? get_sys_colour(COLOR_HIGHLIGHT) : BAR_COLOUR;
    ColorRef old_text = dc.set_text_colour(TEXT_COLOUR);
    ColorRef old_back = dc.set_bk_colour(background);
    // OPAQUE fills only the cell behind the text, so a selected item is lit there and not across
    // its whole rectangle.
    int old_mode = dc.set_bk_mode(OPAQUE);
    dc.text_out(draw.item_rect.left + 5, draw.item_rect.top + 1, record->text, record->length);
    dc.set_bk_mode(old_mode);
    dc.set_bk_colour(old_back);
    dc.set_text_colour(old_text);
}

} // namespace quil
