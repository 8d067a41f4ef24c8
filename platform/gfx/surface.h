// A drawing surface: 32-bit pixels 0xAARRGGBB in rows top-down with no
// padding, the layout of desktop image buffers, so a surface can be handed
// to the display as it stands. Windows' own colour order (COLORREF,
// 0x00BBGGRR) is turned into pixels at the device-context boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quil::platform {

using ColorRef = uint32_t; // 0x00BBGGRR

inline uint32_t argb_from_colorref(ColorRef c)
{
    return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
inline ColorRef colorref_from_argb(uint32_t p)
{
    return ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
}
constexpr ColorRef rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return ColorRef(r) | (ColorRef(g) << 8) | (ColorRef(b) << 16);
}

// Rectangle with exclusive right and bottom edges (the system's RECT).
struct IntRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool is_empty() const { return right <= left || bottom <= top; }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const IntRect&) const = default;
    // False (and out empty) when they do not overlap.
    bool intersect(const IntRect& o, IntRect& out) const;
    void unite(const IntRect& o);
    void offset(int32_t dx, int32_t dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
};

// n pixels of one colour. A long run is filled by copying what is filled
// already onto the rest, doubling each time: a loop of stores is checked
// store by store in the sanitizer builds.
void fill_pixels(uint32_t* pixels, size_t n, uint32_t argb);

class Surface {
public:
    Surface() = default;
    Surface(int32_t width, int32_t height, uint32_t fill = 0xFFFFFFFFu)
    {
        resize(width, height, fill);
    }
    Surface(const Surface& o);
    Surface& operator=(const Surface& o);
    Surface(Surface&& o) noexcept;
    Surface& operator=(Surface&& o) noexcept;

    // False when the size is negative or too large (the surface then stays empty).
    bool resize(int32_t width, int32_t height, uint32_t fill = 0xFFFFFFFFu);
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool is_empty() const { return m_width == 0 || m_height == 0; }
    uint32_t* row(int32_t y) { return m_pixels.get() + size_t(y) * size_t(m_width); }
    const uint32_t* row(int32_t y) const { return m_pixels.get() + size_t(y) * size_t(m_width); }
    uint32_t* data() { return m_pixels.get(); }
    const uint32_t* data() const { return m_pixels.get(); }
    uint32_t pixel(int32_t x, int32_t y) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height ? row(y)[x] : 0;
    }
    void set_pixel(int32_t x, int32_t y, uint32_t p)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            row(y)[x] = p;
    }
    void fill(const IntRect& r, uint32_t p);
    IntRect bounds() const { return {0, 0, m_width, m_height}; }
    bool operator==(const Surface& o) const;

private:
    size_t pixel_count() const { return size_t(m_width) * size_t(m_height); }

    int32_t m_width = 0, m_height = 0;
    // Held without a vector: a vector sets every new pixel one at a time
    // before the fill sets them again, and a window's surface is made at
    // each window's creation.
    std::unique_ptr<uint32_t[]> m_pixels;
};

using SurfaceRef = std::shared_ptr<Surface>;

// The depth every surface and screen answers.
constexpr int SCREEN_BITS_PER_PIXEL = 32;

} // namespace quil::platform
