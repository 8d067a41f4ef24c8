// The gradient brush: a pattern one pixel wide whose rows run from the top
// colour to the bottom colour, tiled from the brush origin (behind panes,
// wizard bands and the menu bar).
#pragma once

#include "platform/gfx/device_context.h"

#include <cstdint>

namespace quil::platform {

// Row r of n has, per channel, top + (bottom - top) * r / n, truncated.
// A height below 1 gives a solid brush of the top colour.
Brush make_gradient_brush(ColorRef top, ColorRef bottom, int32_t n);

} // namespace quil::platform
