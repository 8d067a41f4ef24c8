// Internal to the GTK libraries: the GTK widgets of a top-level window, for
// the parts of the display that live beside its client area (the menu bar),
// and those of the native controls.
#pragma once

#include "platform/loop/window.h"

#include <gtk/gtk.h>

#include <string>

namespace quil::platform {

// The GtkWindow of a top-level window, and the vertical box inside it whose
// last child shows the client area; null for other windows.
GtkWidget* gtk_top_window(WindowHandle top);
GtkWidget* gtk_top_box(WindowHandle top);
// The GTK widget that shows a native control (GtkEntry, GtkComboBoxText,
// GtkLabel); null for other windows.
GtkWidget* gtk_native_widget(WindowHandle control);
// Shows a widget of another GTK library (the web view) over a child window:
// it takes the window's place, size and visibility and stacks above the
// drawing areas. The backend holds a reference to it until the window goes
// or the widget is taken off (null). False when the window is no child
// window on the GTK display.
bool gtk_embed_widget(WindowHandle child, GtkWidget* widget);

// A key press on a top-level window is offered to the hook before the
// program gets it as WM_KEYDOWN; true: the hook took it.
using GtkKeyHook = bool (*)(WindowHandle top, GdkEventKey* event);
void gtk_set_key_hook(GtkKeyHook hook);

// Test hooks: the input method of a top-level window (null for other
// windows), and the caret's rectangle it was last given (the GtkWindow's
// coordinates); false while no field of the window takes typing.
GtkIMContext* gtk_input_method_of(WindowHandle top);
bool gtk_input_method_cursor(WindowHandle top, GdkRectangle& out);

// UTF-16 as GTK's UTF-8; unpaired surrogates become U+FFFD on the way.
std::string gtk_utf8(const std::u16string& text);
// GTK's UTF-8 as UTF-16; empty for null or text that is not UTF-8.
std::u16string gtk_utf16(const char* utf8);

} // namespace quil::platform
