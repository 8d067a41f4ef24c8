// The program's icon resources: small pictures by resource id, drawn at
// the size asked for (16 by 16 for the toolbar, the tray and the panes'
// buttons) on a transparent background. Each id has a simple figure of
// its own (books, pages, arrows, the magnifier, a handheld ...), drawn
// from a table, so the same picture comes out at every size.
#pragma once

#include "platform/gfx/surface.h"

#include <cstdint>

namespace quil {

// The program's icon (the main window's class icon).
inline constexpr uint32_t ICON_PROGRAM = 200;
// Icons of the tray: the idle (the program's) and the busy picture.
inline constexpr uint32_t ICON_TRAY_IDLE = ICON_PROGRAM;
inline constexpr uint32_t ICON_TRAY_BUSY = 208;
// The top bar's search-scope button.
inline constexpr uint32_t ICON_SEARCH_MENU = 301;

// ARGB pixels of the icon at size by size; null for an unknown id or a
// size outside 1 to 256.
platform::SurfaceRef load_icon_resource(uint32_t id, int32_t size);
bool icon_resource_exists(uint32_t id);

} // namespace quil
