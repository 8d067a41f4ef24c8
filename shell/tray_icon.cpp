// The tray icon.
#include "shell/tray_icon.h"

#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/main_window_messages.h"
#include "shell/ui_helpers.h"

#include <algorithm>

namespace quil {

namespace {

// Keeps one notification-area entry for the main window and turns mouse events on it into commands
// posted to that window. create() loads the two pictures and registers the menu but shows no
// entry. Each blink(true) flips the state and shows its picture, and blink(false) takes the entry
// away. A null m_window marks the icon as not created, and blink, on_notify and destroy then do
// nothing.
constexpr int32_t TRAY_ICON_SIZE = 16;
constexpr char16_t TIP[] = u"Quillstone Reader";

struct MenuText {
    uint32_t command;
    uint32_t string_id;
};
// Menu 130's first submenu; 0 is the separator.
constexpr MenuText MENU[] = {{CMD_TRAY_OPEN, 5118}, {MENU_FILE_UPDATE_NOW, 5421}, {0, 0},
    {MENU_HELP_ABOUT, 5468}, {MENU_FILE_EXIT, 5296}};

} // namespace

TrayIcon::TrayIcon() = default;

TrayIcon::~TrayIcon()
{
    destroy();
}

bool TrayIcon::create(platform::WindowHandle main_window)
{
    m_window = main_window;
    m_idle_icon = load_icon_resource(ICON_TRAY_IDLE, TRAY_ICON_SIZE);
    m_busy_icon = load_icon_resource(ICON_TRAY_BUSY, TRAY_ICON_SIZE);
    platform::set_tray_menu(m_window, TRAY_ICON_ID, menu_items());
    return true;
}

std::vector<platform::TrayMenuItem> TrayIcon::menu_items()
{
    std::vector<platform::TrayMenuItem> items;
    for (const MenuText& m : MENU)
        items.push_back({m.command, m.string_id ? resource_text(m.string_id) : u""});
    return items;
}

void TrayIcon::show_picture(const platform::SurfaceRef& picture)
{
    platform::NotifyIconData data;
    data.window = m_window;
    data.id = TRAY_ICON_ID;
    data.flags = platform::NIF_ICON;
    data.icon = picture;
    // Changing the picture is tried first, as it succeeds whenever the entry already exists, so
    // repeated ticks add no second one.
    if (platform::shell_notify_icon(platform::NIM_MODIFY, data))
        return;
    // Not in the area yet (or the area restarted): add it whole.
    data.flags = platform::NIF_MESSAGE | platform::NIF_ICON | platform::NIF_TIP;
    data.callback_message = MSG_TRAY_NOTIFY;
    // The terminating NUL is copied too, 18 characters in all, so the tip field needs at least
    // that room.
    std::copy(std::begin(TIP), std::end(TIP), data.tip);
    platform::shell_notify_icon(platform::NIM_ADD, data);
}

void TrayIcon::blink(bool on)
{
    if (!m_window)
        return;
    if (!on) {
        platform::NotifyIconData data;
        data.window = m_window;
        data.id = TRAY_ICON_ID;
        platform::shell_notify_icon(platform::NIM_DELETE, data);
        return;
    }
    // The flag starts false, so the first tick shows the busy picture. Turning the blinking off
    // does not reset it, and the next run goes on from the last state.
    m_busy = !m_busy;
    show_picture(m_busy ? m_busy_icon : m_idle_icon);
}

void TrayIcon::on_notify(uintptr_t, intptr_t mouse_message)
{
    if (!m_window)
        return;
    switch (uint32_t(mouse_message)) {
    case platform::WM_LBUTTONDBLCLK:
        platform::post_message(m_window, platform::WM_COMMAND, CMD_TRAY_OPEN, 0);
        break;
    case platform::WM_RBUTTONUP:
        if (m_popup)
            if (uint32_t command = m_popup(m_window, menu_items()))
                platform::post_message(m_window, platform::WM_COMMAND, command, 0);
        break;
    default:
        break;
    }
}

void TrayIcon::destroy()
{
    if (!m_window)
        return;
    // Needs m_window, so the entry and its menu go before the handle is cleared. The cleared
    // handle makes a second call, such as the destructor's, do nothing.
    blink(false);
    platform::set_tray_menu(m_window, TRAY_ICON_ID, {});
    m_idle_icon.reset();
    m_busy_icon.reset();
    m_window = nullptr;
}

} // namespace quil
