// Internal to the GTK libraries: pixels read back from the display server
// into the program's own surfaces, and surfaces handed to GTK as pixbufs.
#pragma once

#include "platform/gfx/surface.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace quil::platform {

// False for a pixbuf without colour channels.
bool surface_from_pixbuf(GdkPixbuf* pixbuf, Surface& out);
// A new pixbuf with the surface's colours and alpha; null for an empty
// surface. The caller unrefs it.
GdkPixbuf* pixbuf_of(const Surface& surface);

} // namespace quil::platform
