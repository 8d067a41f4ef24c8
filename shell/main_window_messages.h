// The numbers of the main window's private messages, of the messages the
// HotSync conduit sends it, and of the WM_COPYDATA kinds it answers. Peers
// (a second start, the conduit) rely on every number here.
#pragma once

#include "platform/loop/messages.h"
#include "platform/ui/window_messages.h"

#include <cstdint>

namespace quil {

using platform::WM_APP;

// From the tray icon: wParam the icon id, lParam the mouse message.
inline constexpr uint32_t MSG_TRAY_NOTIFY = WM_APP + 23;
// A view command: wParam a posted list of two texts, lParam the view kind.
inline constexpr uint32_t MSG_VIEW_COMMAND = WM_APP + 24;
inline constexpr uint32_t MSG_CLIPBOARD_LOOKUP = WM_APP + 25;
// The news update: subscription rows must be written again.
inline constexpr uint32_t MSG_NEWS_ROWS_CHANGED = WM_APP + 26;
// A finished download waits to be moved into the library.
inline constexpr uint32_t MSG_DOWNLOADS_FINISHED = WM_APP + 27;
// The left pane's library listener: wParam the posted folder, lParam the
// posted caption (arrived) or 0 (went away).
inline constexpr uint32_t MSG_ADD_DEVICE_FOLDER = WM_APP + 33;
inline constexpr uint32_t MSG_REMOVE_DEVICE_FOLDER = WM_APP + 34;
// The news update's message box: wParam the posted detail, lParam the
// string id of its text.
inline constexpr uint32_t MSG_NEWS_MESSAGE = WM_APP + 35;
// The news update's timer: wParam 1 starts it, 0 stops it.
inline constexpr uint32_t MSG_NEWS_TIMER = WM_APP + 36;
// The "Update eNews" command.
inline constexpr uint32_t MSG_UPDATE_ENEWS = WM_APP + 37;
// The start action of mode 2: wParam the posted path.
inline constexpr uint32_t MSG_OPEN_START_FILE = WM_APP + 38;
inline constexpr uint32_t MSG_REFRESH_TOOLBAR = WM_APP + 39;

// Window timers of the main window: the news update's (200 ms while it
// builds eNews books) and the device transfers' (200 ms while a copy runs);
// each blinks the tray icon.
inline constexpr uintptr_t TIMER_NEWS_UPDATE = 123;
inline constexpr uintptr_t TIMER_DEVICE_TRANSFER = 124;
inline constexpr uint32_t TRAY_BLINK_MS = 200;

// The HotSync conduit.
inline constexpr uint32_t QUIL_CONDUIT_NOTIFY = WM_APP + 1000; // HotSync started
inline constexpr uint32_t QUIL_CONDUIT_NOTIFY_ENDED = WM_APP + 1001; // HotSync ended
inline constexpr uint32_t QUIL_CONDUIT_NOTIFY_ENDED_TOO = WM_APP + 1002; // HotSync ended
inline constexpr uint32_t QUIL_CONDUIT_SESSION_START = WM_APP + 1003;
inline constexpr uint32_t QUIL_CONDUIT_READY = WM_APP + 1004;
// wParam the total steps, lParam the steps done.
inline constexpr uint32_t QUIL_CONDUIT_PROGRESS = WM_APP + 1005;
inline constexpr uint32_t QUIL_CONDUIT_SUCCEEDED = WM_APP + 1006;
inline constexpr uint32_t QUIL_CONDUIT_FAILED = WM_APP + 1007;
// The reader application on the handheld: wParam and lParam its first two
// values; then wParam its third.
inline constexpr uint32_t QUIL_CONDUIT_APP_INFO = WM_APP + 1008;
inline constexpr uint32_t QUIL_CONDUIT_APP_INFO_BUILD = WM_APP + 1009;

// The window frame and its menu bar (the frame paints its own edge).
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE = 0x0086;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
using platform::WM_INITMENUPOPUP;
using platform::WM_MEASUREITEM;

// A device arrived or went away.
inline constexpr uint32_t WM_DEVICECHANGE = 0x0219;

// Registered messages (connection notices of handheld software).
inline constexpr uint32_t FIRST_REGISTERED_MESSAGE = 0xC000;
inline constexpr uint32_t LAST_REGISTERED_MESSAGE = 0xFFFF;

// WM_COPYDATA kinds: 0 to 3 a start mode from a second start, with its
// UTF-16 argument; the conduit's status line and HotSync user name, 8-bit
// texts in the system's ANSI code page.
inline constexpr uintptr_t COPYDATA_LAST_START_MODE = 3;
inline constexpr uintptr_t COPYDATA_STATUS_TEXT = 666;
inline constexpr uintptr_t COPYDATA_USER_NAME = 668;

} // namespace quil
