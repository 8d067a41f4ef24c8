// The dialog kit on GTK 3: each dialog or sheet is a GtkWindow whose
// controls are GTK widgets placed at their pixel rectangles over the
// dialog's background surface; message boxes, file, folder and colour
// choosers are GTK's own dialogs. The GTK display (platform/ui/gtk) must be
// running; its main context drives the modal loops.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/ui/kit/dialog_kit.h"

#include <functional>
#include <memory>

namespace quil::platform {

// Null when the GTK display is not running.
std::unique_ptr<KitBackend> make_gtk_kit();

// Test hooks: a call made once each time a modal dialog or sheet has been
// drawn on the display (from inside its modal loop), and what the display
// server shows of a kit window.
void gtk_kit_when_shown(std::function<void(WindowHandle dialog)> call);
bool gtk_kit_capture(WindowHandle dialog, Surface& out);

} // namespace quil::platform
