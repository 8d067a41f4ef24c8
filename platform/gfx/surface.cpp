// Surface storage and rectangle helpers.
#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>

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

void fill_pixels(uint32_t* pixels, size_t n, uint32_t argb)
{
    if (n < 32) {
        for (size_t i = 0; i < n; ++i)
            pixels[i] = argb;
        return;
    }
    for (size_t i = 0; i < 16; ++i)
        pixels[i] = argb;
    for (size_t done = 16; done < n;) {
        const size_t k = std::min(done, n - done);
        std::memcpy(pixels + done, pixels, k * 4);
        done += k;
    }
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
        fill_pixels(row(y) + c.left, size_t(c.right - c.left), p);
}

} // namespace quil::platform
