// Surface storage and rectangle helpers.
#include "platform/gfx/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quil::platform {

bool IntRect::intersect(const IntRect& o, IntRect& out) const
{
    // Worked out in a local first, so out may be the same object as either input.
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
    // An empty rectangle adds no position: uniting a default one with {5, 5, 9, 9} gives {5, 5, 9,
    // 9}, not a box stretched to the origin.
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
        // k never exceeds done, so source and destination cannot overlap. For n = 100 the filled
        // count goes 16, 32, 64, 100.
        const size_t k = std::min(done, n - done);
        std::memcpy(pixels + done, pixels, k * 4);
        done += k;
    }
}

Surface::Surface(const Surface& o)
{
    *this = o;
}

Surface& Surface::operator=(const Surface& o)
{
    if (this == &o)
        return *this;
    const size_t n = o.pixel_count();
    // The buffer is reused when the pixel counts match, even for another shape such as 4 x 6 and 8
    // x 3. This must precede the size updates, since pixel_count() reads them.
    if (n != pixel_count())
        m_pixels.reset(n ? new uint32_t[n] : nullptr);
    m_width = o.m_width;
    m_height = o.m_height;
    if (n)
        std::memcpy(m_pixels.get(), o.m_pixels.get(), n * sizeof(uint32_t));
    return *this;
}

Surface::Surface(Surface&& o) noexcept
{
    *this = std::move(o);
}

Surface& Surface::operator=(Surface&& o) noexcept
{
    if (this == &o)
        return *this;
    // The source's size is zeroed along with the loss of its buffer, leaving it a valid empty
    // surface.
    m_width = std::exchange(o.m_width, 0);
    m_height = std::exchange(o.m_height, 0);
    m_pixels = std::move(o.m_pixels);
    return *this;
}

bool Surface::operator==(const Surface& o) const
{
    const size_t n = pixel_count();
    // The sizes are compared first, so n holds for both buffers by the time memcmp reads them.
    return m_width == o.m_width && m_height == o.m_height
        && (n == 0 || std::memcmp(m_pixels.get(), o.m_pixels.get(), n * sizeof(uint32_t)) == 0);
}

bool Surface::resize(int32_t width, int32_t height, uint32_t fill)
{
    // The product is taken in 64 bits so it cannot overflow before the check. The limit is 2^28
    // pixels, for example 16384 x 16384; a zero side is accepted and holds no buffer.
    if (width < 0 || height < 0 || int64_t(width) * height > (int64_t(1) << 28)) {
        m_width = m_height = 0;
        m_pixels.reset();
        return false;
    }
    // New pixels are left unset (no store per pixel) for the fill to set.
    const size_t n = size_t(width) * size_t(height);
    if (n != pixel_count())
        m_pixels.reset(n ? new uint32_t[n] : nullptr);
    m_width = width;
    m_height = height;
    fill_pixels(m_pixels.get(), n, fill);
    return true;
}

void Surface::fill(const IntRect& r, uint32_t p)
{
    IntRect c;
    // Clipping to the bounds keeps the row pointers below inside the buffer.
    if (!r.intersect(bounds(), c))
        return;
    for (int32_t y = c.top; y < c.bottom; ++y)
        fill_pixels(row(y) + c.left, size_t(c.right - c.left), p);
}

} // namespace quil::platform
