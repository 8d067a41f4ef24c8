// The GTK 3 display: a top-level or pop-up window is a GtkWindow, a child
// window a drawing area placed in its top-level window; each shows its part
// of the window surface, and GTK's pointer and key events come back in as
// window messages. GTK's main context drives the same event loop: the
// queue's wake descriptor and its next timer are GTK sources.
#pragma once

#include "platform/gfx/surface.h"
#include "platform/loop/event_loop.h"
#include "platform/loop/window.h"

namespace quil::platform {

// The display chosen at start-up: automatic takes GTK when a desktop
// display is named in the environment and GTK opens it, else headless;
// QUIL_DISPLAY=headless in the environment forces headless. True for GTK.
enum class DisplayChoice { automatic, headless, gtk };
bool choose_display(DisplayChoice choice);

// Opens the display named by the environment (DISPLAY or WAYLAND_DISPLAY);
// false when GTK cannot start there. Installs the GTK display backend.
bool gtk_display_start();
void gtk_display_stop();
bool gtk_display_running();

// Handles the queued messages and what GTK has pending, the messages an
// event gives before the next event, then paints. With wait, first blocks
// until GTK or the queue has something.
void gtk_pump(bool wait);
// get_message for a loop that runs under GTK: 1 message, 0 WM_QUIT.
int gtk_get_message(Message& out);

// Test hook: what the display shows of a top-level window's client area,
// read back from the display server.
bool gtk_capture_window(WindowHandle top, Surface& out);
// Test hook: the whole screen as the display server shows it (the windows
// of other programs included).
bool gtk_capture_screen(Surface& out);
// Test hook: false only when nothing was drawn on the screen since the last
// gtk_capture_screen (true where the display server cannot tell).
bool gtk_screen_changed();
// Whether the display cuts windows to their shapes (window_region), and
// whether it blends them with their opacity (window_alpha: a compositor).
bool gtk_display_shapes_windows();
bool gtk_display_blends_windows();
// Number of times a top-level window was drawn on the display.
int gtk_draw_count(WindowHandle top);
// Test hook: the size of a top-level window's GtkWindow as GTK has it
// (the menu bar above the client area included); false for other windows.
bool gtk_window_size(WindowHandle top, int& width, int& height);

} // namespace quil::platform
