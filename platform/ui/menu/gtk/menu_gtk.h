// Menus on GTK 3: a window's menu bar is a GtkMenuBar above its client
// area, each drop-down a GtkMenu built from the model each time it opens
// (after the owner's WM_INITMENUPOPUP), owner-drawn items GTK items whose
// pixels the owner draws; a window's accelerators are a GtkAccelGroup of
// its GtkWindow, and F10 opens the bar. The GTK display (platform/ui/gtk)
// must be running.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/ui/menu/menu_system.h"

#include <memory>

namespace quil::platform {

// Null when the GTK display is not running. Installing it (set_menu_backend)
// is the caller's; the backend takes the display's keys while it lives.
std::unique_ptr<MenuBackend> make_gtk_menus();

// Test hooks: what the display server shows of the whole screen; where the
// window's menu bar is on the screen; whether the drop-down of the bar's
// item at a position is open and where; a key pressed on the window as the
// display server would send it (GDK key value, GDK modifier mask).
bool gtk_menus_capture_screen(Surface& out);
bool gtk_menus_bar_rect(WindowHandle window, IntRect& out);
bool gtk_menus_popup_rect(WindowHandle window, uint32_t position, IntRect& out);
void gtk_menus_press_key(WindowHandle window, unsigned keyval, unsigned modifiers);

} // namespace quil::platform
