// The main window's menu bar, drawn by the program in the colours of its
// panes: white text on the blue-grey of the top bar, the system highlight
// behind the text of the item under the mouse. MenuManager owns the bar's
// menu, turns each item of the bar into an owner-drawn item carrying its
// own text, answers the window's WM_MEASUREITEM and WM_DRAWITEM for them,
// and is where the frame and the views check, enable and rename commands
// and show or hide the bar.
//
// The main frame makes one while its window is created and keeps it until
// it is destroyed. User-interface thread.
#pragma once

#include "core/containers/chunk_array.h"
#include "platform/ui/kit/menu_model.h"
#include "platform/ui/menu/menu_system.h"

#include <cstdint>
#include <memory>

namespace quil {

using platform::WindowHandle;

// The text of an item of the bar; its address is the item's owner-draw data.
struct MenuItemText {
    char16_t text[256] = {}; // NUL-terminated: at most 255 characters
    int32_t length = 0;
};

class MenuManager {
public:
    // The bar's background, and its items' background when not selected.
    static constexpr platform::ColorRef BAR_COLOUR = 0xA99C94;
    static constexpr platform::ColorRef TEXT_COLOUR = 0xFFFFFF;

    MenuManager() = default;
    MenuManager(const MenuManager&) = delete;
    MenuManager& operator=(const MenuManager&) = delete;
    // Takes the bar off the window and destroys the menu.
    ~MenuManager();

    // Takes the menu and makes each item of the bar owner-drawn; gives the
    // number of items. A menu attached before is taken off and destroyed.
    uint32_t attach(WindowHandle window, std::unique_ptr<platform::Menu> menu);
    // Shows the bar on the window, or hides it (the items stay as they are).
    void set_menu(bool shown);

    bool check_item(uint32_t command, bool checked);
    // The radio mark on command among first..last.
    bool check_radio_item(uint32_t command, uint32_t first, uint32_t last);
    bool enable_item(uint32_t command, bool enabled);
    // The item becomes a text item with the string-table text (items of the drop-downs).
    bool set_item_text(uint32_t command, uint32_t string_id);

    // WM_MEASUREITEM: the text's extent in the window's device context.
    void measure_item(WindowHandle window, platform::MeasureItemStruct& measure);
    // WM_DRAWITEM: the text at (left + 5, top + 1) in a cell of the
    // background, white; the context's colours are restored.
    void draw_item(const platform::DrawItemStruct& draw);

    platform::Menu* menu() const { return m_menu.get(); }
    WindowHandle window() const { return m_window; }
    uint32_t item_count() const { return m_texts.count(); }
    const MenuItemText* item_text(uint32_t position) const
    {
        return position < m_texts.count() ? m_texts.at(position) : nullptr;
    }

private:
    void release();

    ChunkArray<MenuItemText> m_texts {4}; // pages of 16, at fixed addresses
    std::unique_ptr<platform::Menu> m_menu;
    WindowHandle m_window = nullptr;
};

} // namespace quil
