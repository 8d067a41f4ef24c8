// Internal to the GTK libraries: pixels read back from the display server
// into the program's own surfaces.
#pragma once

#include "platform/gfx/surface.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quil::platform {

// False for a pixbuf without colour channels.
bool surface_from_pixbuf(GdkPixbuf* pixbuf, Surface& out);

} // namespace quil::platform
