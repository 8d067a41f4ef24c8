// Small value types of drawing: Colour (the system's COLORREF order, red in
// the low byte), FontSpec (size, style, face), and the off-screen buffer.
#pragma once

#include "core/util/geometry.h"
#include "platform/gfx/device_context.h"

#include <cstdint>
#include <memory>

namespace quil {

struct Colour {
    static constexpr uint32_t NONE = 0xff000000u;
    static constexpr uint32_t UNSET = 0xfe000000u;

    uint32_t value = UNSET;

    constexpr Colour() = default;
    constexpr explicit Colour(uint32_t v)
        : value(v)
    {
    }
    static constexpr Colour rgb(uint8_t r, uint8_t g, uint8_t b)
    {
        return Colour(uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16));
    }
    static constexpr Colour none() { return Colour(NONE); }
    void set_rgb(uint8_t r, uint8_t g, uint8_t b) { value = rgb(r, g, b).value; }
    uint32_t get_rgb() const { return value & 0x00FFFFFFu; }
    void set_none() { value = NONE; }
    bool is_none() const { return value == NONE; }
    bool operator==(const Colour&) const = default;
};

// size: the font height (negative: character height); style: bit 0 bold,
// bit 1 italic, bit 2 underline, bit 3 strike-out, high nibble 6
// superscript, 7 subscript; face: index into the window's FontTable.
struct FontSpec {
    int8_t size = -1;
    uint8_t style = 0;
    uint8_t face = 1;
    bool operator==(const FontSpec&) const = default;
};

constexpr uint8_t FONT_BOLD = 0x01, FONT_ITALIC = 0x02, FONT_UNDERLINE = 0x04, FONT_STRIKE = 0x08;
constexpr uint8_t FONT_PLAIN_STYLE = 0x30;

using Bitmap = platform::SurfaceRef;

// A memory device context with its bitmap, the buffer's size and the area
// that drawing into it changed.
struct OffscreenBuffer {
    std::unique_ptr<platform::DeviceContext> dc;
    Bitmap bitmap;
    Bitmap displaced;
    int32_t width = 0;
    int32_t height = 0;
    Rect changed;

    bool is_ready() const { return dc && bitmap; }
    void release()
    {
        if (dc)
            dc->select_surface(displaced);
        bitmap.reset();
        dc.reset();
        displaced.reset();
    }
};

inline platform::IntRect to_int_rect(const Rect& r)
{
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}
inline Rect from_int_rect(const platform::IntRect& r)
{
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

} // namespace quil
