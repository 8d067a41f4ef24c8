// Surface storage and rectangle helpers.
#include "platform/gfx/surface.h"

#include <algorithm>

namespace quil::platform {

bool IntRect::intersect(const IntRect& o, IntRect& out) const
{
    IntRect r {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
        std::min(bottom, o.bottom)};
    if (r.is_empty()) {
        out = {};
        return false;
    }
    out = r;
    return true;
}

void IntRect::unite(const IntRect& o)
{
    if (o.is_empty())
        return;
    if (is_empty()) {
        *this = o;
        return;
    }
    left = std::min(left, o.left);
    top = std::min(top, o.top);
    right = std::max(right, o.right);
    bottom = std::max(bottom, o.bottom);
}

bool Surface::resize(int32_t width, int32_t height, uint32_t fill)
{
    if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28)) {
        m_width = m_height = 0;
        m_pixels.clear();
        return false;
    }
    m_width = width;
    m_height = height;
    m_pixels.assign(size_t(width) * size_t(height), fill);
    return true;
}

void Surface::fill(const IntRect& r, uint32_t p)
{
    IntRect c;
    if (!r.intersect(bounds(), c))
        return;
    for (int32_t y = c.top; y < c.bottom; ++y)
        std::fill(row(y) + c.left, row(y) + c.right, p);
}

} // namespace quil::platform
