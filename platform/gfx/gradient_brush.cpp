// Gradient brushes for bands and panes.
#include "platform/gfx/gradient_brush.h"

#include <memory>

namespace quil::platform {

// The gradient is the one of the systems from Windows 2000 on, the only
// ones this stands in for.
Brush make_gradient_brush(ColorRef top, ColorRef bottom, int32_t n)
{
    if (n < 1)
        return Brush::solid(top);
    auto pattern = std::make_shared<Surface>(1, n);
    auto channel = [&](int shift, int32_t r) {
        int32_t a = int32_t((top >> shift) & 0xFF), b = int32_t((bottom >> shift) & 0xFF);
        return uint32_t(a + (b - a) * r / n) & 0xFF;
    };
    for (int32_t r = 0; r < n; ++r) {
        ColorRef c = channel(0, r) | (channel(8, r) << 8) | (channel(16, r) << 16);
        pattern->set_pixel(0, r, argb_from_colorref(c));
    }
    return Brush::tiled(pattern);
}

} // namespace quil::platform
