// The main window's menu bar: menu 102 with its string-table texts, the
// numbers of its commands, the view masks that enable the commands for the
// kind of view shown, and the placeholder drop-downs (send to a handheld,
// the online stores, the device installations) emptied and refilled by
// their services when they open.
//
// User-interface thread.
#pragma once

#include "platform/ui/kit/menu_model.h"
#include "platform/ui/menu/menu_system.h"
#include "shell/main_frame_parts.h"
#include "shell/owner_drawn_menu_bar.h"
#include "shell/view_kinds.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quil {

// Command numbers of the main window (menu, toolbar, tray and top bar).
enum MenuCommand : uint16_t {
    CMD_RUN_DEVICE_PROGRAM = 2001,
    CMD_DEVICE_OPTIONS = 2002,
    CMD_SELECT_ALL = 40053, // the accelerator's command, taken by the view
    CMD_OPEN_ADDRESS = 40055,
    CMD_INSTALL_DEVICE = 40067,
    CMD_LOOKUP_POPUP = 40070,
    CMD_TRAY_OPEN = 40073,
    CMD_LAYOUT_MENU = 40107, // drops the page layout menu
    CMD_CHANGE_ACCOUNT = 40108,
    CMD_PREVIEW_PANE = 40115,
    CMD_SEND_TO_DEVICE = 40145,
    CMD_PREVIOUS_TRACK = 40148,
    CMD_STOP_TRACK = 40149,
    CMD_NEXT_TRACK = 40150,
    CMD_VOLUME = 40151,
    CMD_RENAME_SELECTED = 40156,
    CMD_DELETE_READING_LIST = 40157,
};

// Command ranges of the dispatch.
inline constexpr uint32_t CMD_FIRST_STORE = 1100, CMD_LAST_STORE = 1199;
inline constexpr uint32_t CMD_FIRST_DEVICE = 1500, CMD_LAST_DEVICE = 2000;

// Menu 102 with its texts from the string table; null when it is missing.
std::unique_ptr<platform::Menu> load_main_menu();
// The string-table texts of the bar's items, of every drop-down's items
// and of the sub-popups (by their position in their drop-down).
void set_main_menu_texts(platform::Menu& bar);

struct CommandMask {
    uint16_t command;
    uint16_t mask; // bits of view kinds
};
// Every command of the command table and of the enabling table, each with
// its view mask.
std::span<const CommandMask> command_view_masks();
// Each command of both tables is enabled exactly when the kind has a bit in its mask.
void enable_commands_for_view(MenuManager& menus, uint32_t kind);

// Positions in their drop-down of the placeholder popups.
inline constexpr uint32_t POPUP_INSTALL_DEVICE = 2; // Tools
inline constexpr uint32_t POPUP_STORES = 5; // View
inline constexpr uint32_t POPUP_SEND_TO = 8; // File

// The services that fill the placeholder popups.
class PopupFillers {
public:
    virtual ~PopupFillers() = default;
    // The device manager's send-to menu and its menu of device installations.
    virtual void send_to_menu(platform::Menu& popup) = 0;
    virtual void install_menu(platform::Menu& popup) = 0;
    // The online stores, commands CMD_FIRST_STORE onwards.
    virtual void store_menu(platform::Menu& popup) = 0;
};

// WM_INITMENUPOPUP: a popup that holds at most one item is emptied and
// filled by its service (by its position); other popups stay as they are.
void fill_popup_menu(platform::Menu& popup, uint32_t position, PopupFillers& fillers);

// Fillers for a build whose device manager and store list have no menus
// yet: the placeholder popups open empty.
class NoPopupFillers : public PopupFillers {
public:
    void send_to_menu(platform::Menu&) override { }
    void install_menu(platform::Menu&) override { }
    void store_menu(platform::Menu&) override { }
};

// The main frame's menus: the owner-drawn bar of menu 102 on the main
// window, its accelerator table (for the message loop and the display),
// the view masks, and the bar's side of the window's menu messages.
class MainMenus : public FrameMenus, public MenuBarHost {
public:
    explicit MainMenus(PopupFillers& fillers);
    ~MainMenus() override;

    // ---- FrameMenus ----
    bool create(platform::WindowHandle main_window) override;
    void set_menu(bool shown) override { m_manager.set_menu(shown); }
    void check_item(uint32_t command, bool checked) override
    {
        m_manager.check_item(command, checked);
    }
    void set_radio(uint32_t first, uint32_t last, uint32_t chosen) override
    {
        m_manager.check_radio_item(chosen, first, last);
    }
    void enable_item(uint32_t command, bool enabled) override
    {
        m_manager.enable_item(command, enabled);
    }
    void set_item_text(uint32_t command, const String& text) override;
    void enable_commands_for_view(int32_t kind) override;
    // Table 124 against the main window.
    bool translate_accelerator(const platform::Message& msg) override;
    MenuBarHost* bar_host() override { return this; }

    // ---- MenuBarHost: WM_DRAWITEM, WM_MEASUREITEM, WM_INITMENUPOPUP ----
    void draw_item(intptr_t item) override;
    void measure_item(intptr_t item) override;
    void fill_popup_menu(uintptr_t menu, intptr_t position) override;

    MenuManager& manager() { return m_manager; }

private:
    MenuManager m_manager;
    PopupFillers& m_fillers;
    platform::AcceleratorTable m_accelerators;
    platform::WindowHandle m_window = nullptr;
};

} // namespace quil
