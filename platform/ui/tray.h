// The notification area of the desktop (the tray): a window shows small
// icons there, each entry named by the window and an identifier, with its
// picture, a tip and the message through which mouse notices come back to
// the window (wParam the identifier, lParam the mouse message).
//
// What the entries hold is kept here; a tray backend shows them. On the
// desktop that is the status-notifier tray (libayatana-appindicator3) when
// one runs; without a backend (a plain X server, the headless display)
// nothing is shown and every call fails, as the shell does when it has no
// notification area. FakeTray (tray_fake.h) stands in for tests.
// User-interface thread only.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/loop/window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quil::platform {

constexpr uint32_t NIM_ADD = 0;
constexpr uint32_t NIM_MODIFY = 1;
constexpr uint32_t NIM_DELETE = 2;

constexpr uint32_t NIF_MESSAGE = 1;
constexpr uint32_t NIF_ICON = 2;
constexpr uint32_t NIF_TIP = 4;

constexpr uint32_t TRAY_TIP_LENGTH = 64;

// The notification record: the first, 152-byte form (size, window,
// identifier, flags, callback message, icon, a tip of 64 wide characters).
struct NotifyIconData {
    uint32_t size = 152;
    WindowHandle window = nullptr;
    uint32_t id = 0;
    uint32_t flags = 0; // NIF_*: which of the three fields below count
    uint32_t callback_message = 0;
    SurfaceRef icon;
    char16_t tip[TRAY_TIP_LENGTH] = {};
};

// An entry as the notification area holds it.
struct TrayEntry {
    WindowHandle window = nullptr;
    uint32_t id = 0;
    uint32_t callback_message = 0;
    SurfaceRef icon;
    std::u16string tip;
};

// An item of an entry's menu: a command posted to the entry's window as
// WM_COMMAND, or a separator (command 0).
struct TrayMenuItem {
    uint32_t command = 0;
    std::u16string text;
};

class TrayBackend {
public:
    virtual ~TrayBackend() = default;
    // False when the tray cannot show the entry.
    virtual bool shown(const TrayEntry& entry) = 0;
    virtual bool changed(const TrayEntry& entry) = 0;
    virtual void removed(const TrayEntry& entry) = 0;
    // Trays that open the menu themselves (the status-notifier tray has
    // no clicks of its own) show these items.
    virtual void menu_changed(const TrayEntry& entry, const std::vector<TrayMenuItem>& items) { }
};

// Null: no notification area. The backend must outlive its use.
void set_tray_backend(TrayBackend* backend);
TrayBackend* tray_backend();

// NIM_ADD fails for an entry already there, NIM_MODIFY and NIM_DELETE for
// one that is not; every action fails without a notification area.
bool shell_notify_icon(uint32_t action, const NotifyIconData& data);
// The entry's menu, for trays that show it themselves; no items forget it.
void set_tray_menu(WindowHandle window, uint32_t id, const std::vector<TrayMenuItem>& items);

// The notification area lost its entries (the desktop's tray restarted or
// went away); a backend calls it. The next modify fails, an add shows again.
void tray_entries_lost();
// For tests: the entries the notification area holds.
std::vector<TrayEntry> tray_entries();

} // namespace quil::platform
