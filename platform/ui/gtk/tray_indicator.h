// The desktop's status-notifier tray as the notification area: each entry
// becomes an indicator whose picture and menu the tray host shows (it has
// no clicks of its own; the menu carries the entry's commands).
#pragma once

#include "platform/ui/tray.h"

namespace quil::platform {

// True when GTK's display runs, the library is built in and a status-
// notifier host is registered on the session bus.
bool indicator_tray_available();
// The tray backend when available, else null; lives as long as the process.
TrayBackend* indicator_tray();

} // namespace quil::platform
