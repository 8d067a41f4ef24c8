// The reader's icon in the notification area while background work runs
// (eNews updates, device transfers): each tick of the work's timer flips
// it between the idle and the busy picture; it goes away when the work
// ends. A double click opens the main window; a right click shows a small
// menu whose commands go to the main window. The application object
// creates it with the main window and destroys it when the window closes.
// User-interface thread only.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "platform/ui/tray.h"
#include "shell/main_window_protocol.h"
#include "shell/menu_bar.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace quil {

inline constexpr uint32_t TRAY_ICON_ID = 1000;
inline constexpr uint32_t TRAY_MENU = 130;

class TrayIcon : public TrayActions {
public:
    // Shows a popup of the items at the cursor, owned by the window, and
    // gives the command chosen (0 for none).
    using PopupMenu = std::function<uint32_t(
        platform::WindowHandle owner, const std::vector<platform::TrayMenuItem>& items)>;

    TrayIcon();
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Stores the window and loads both pictures; the entry stays absent.
    bool create(platform::WindowHandle main_window);
    // On: flips busy and shows the new state's picture; off: the entry
    // leaves the notification area.
    void blink(bool on);
    // The lParam of the tray's callback message.
    void on_notify(uintptr_t icon, intptr_t mouse_message) override;
    void destroy();

    // Without one a right click shows nothing.
    void set_popup_menu(PopupMenu popup) { m_popup = std::move(popup); }
    bool busy() const { return m_busy; }
    // The menu's items with their texts from the string table.
    static std::vector<platform::TrayMenuItem> menu_items();

private:
    void show_picture(const platform::SurfaceRef& picture);

    bool m_busy = false;
    platform::WindowHandle m_window = nullptr;
    platform::SurfaceRef m_idle_icon;
    platform::SurfaceRef m_busy_icon;
    PopupMenu m_popup;
};

} // namespace quil
