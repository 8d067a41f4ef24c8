// The GTK display's clipboard (the desktop's CLIPBOARD selection) as the
// program's clipboard backend. Made once the GTK display runs; lives as long
// as the process.
#pragma once

#include "platform/ui/clipboard.h"

namespace quil::platform {

// The backend on the running GTK display; null without one.
ClipboardBackend* gtk_clipboard();

} // namespace quil::platform
