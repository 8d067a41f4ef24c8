// A device context over a surface, with the system's integer drawing rules
// that the program's drawing code relies on: a polyline leaves out its last
// point, filled shapes cover [left, right) x [top, bottom), inversion is XOR
// of the colour, a rectangular clip in device coordinates, a viewport origin
// that shifts logical coordinates, raster operations of blits, colour-key,
// stretch and alpha blits, gradients and scrolling of pixels.
//
// A window's context draws into its top-level window's surface at the
// window's offset, limited to the window's device area; a memory context
// draws into the surface selected into it.
#pragma once

#include "platform/gfx/font.h"
#include "platform/gfx/surface.h"

#include <cstdint>

namespace quil::platform {

constexpr int R2_NOT = 6;
constexpr int R2_XORPEN = 7;
constexpr int R2_COPYPEN = 13;

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t SRCPAINT = 0x00EE0086;
constexpr uint32_t SRCAND = 0x008800C6;
constexpr uint32_t SRCINVERT = 0x00660046;
constexpr uint32_t NOTSRCCOPY = 0x00330008;
constexpr uint32_t DSTINVERT = 0x00550009;
constexpr uint32_t PATCOPY = 0x00F00021;
constexpr uint32_t BLACKNESS = 0x00000042;
constexpr uint32_t WHITENESS = 0x00FF0062;

struct IntPoint {
    int32_t x = 0, y = 0;
    bool operator==(const IntPoint&) const = default;
};

struct Pen {
    bool null = false;
    ColorRef colour = 0;
};

struct Brush {
    enum Kind : uint8_t { NONE, SOLID, PATTERN } kind = NONE;
    ColorRef colour = 0;
    SurfaceRef pattern; // tiled from the brush origin
    static Brush solid(ColorRef c) { return {SOLID, c, nullptr}; }
    static Brush hollow() { return {}; }
    static Brush tiled(SurfaceRef s) { return {PATTERN, 0, std::move(s)}; }
};

class DeviceContext {
public:
    // A memory context without a surface (draws nothing until one is selected).
    DeviceContext() = default;
    // A context over a surface: device (0, 0) lies at (offset_x, offset_y)
    // of the surface and drawing stays inside 'limit' (device coordinates).
    DeviceContext(Surface* surface, int32_t offset_x, int32_t offset_y, const IntRect& limit);

    // Memory contexts: the selected surface is drawn into; gives the previous one.
    SurfaceRef select_surface(SurfaceRef s);
    const SurfaceRef& selected_surface() const { return m_selected; }
    Surface* surface() const { return m_surface; }
    bool is_usable() const { return m_surface != nullptr; }
    // Bits per pixel of the device: every surface here holds 32-bit pixels.
    int32_t bits_per_pixel() const { return 32; }

    Pen select_pen(const Pen& p);
    Brush select_brush(const Brush& b);
    FontRef select_font(FontRef f);
    const Pen& pen() const { return m_pen; }
    const Brush& brush() const { return m_brush; }
    const FontRef& font() const { return m_font; }
    ColorRef set_text_colour(ColorRef c);
    ColorRef set_bk_colour(ColorRef c);
    int set_bk_mode(int mode);
    int set_rop2(int rop);
    int rop2() const { return m_rop2; }
    void set_brush_origin(int32_t x, int32_t y) { m_brush_org = {x, y}; }
    IntPoint brush_origin() const { return m_brush_org; }

    // Viewport origin: device = logical + origin.
    IntPoint set_viewport_origin(int32_t x, int32_t y);
    IntPoint viewport_origin() const { return m_origin; }

    // Clip in device coordinates; none = the whole device area.
    void select_clip_rect(const IntRect* device_rect);
    // Logical coordinates; gives false when the clip became empty.
    bool intersect_clip_rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // In logical coordinates.
    IntRect clip_box() const;
    struct ClipSave {
        bool has = false;
        IntRect rect;
    };
    ClipSave save_clip() const { return {m_has_clip, m_clip}; }
    void restore_clip(const ClipSave& c)
    {
        m_has_clip = c.has;
        m_clip = c.rect;
    }

    void set_pixel(int32_t x, int32_t y, ColorRef c);
    ColorRef get_pixel(int32_t x, int32_t y) const; // 0xFFFFFFFF outside
    void polyline(const IntPoint* points, int n);
    void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void round_rect(
        int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ew, int32_t eh);
    void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void fill_rect(const IntRect& r, const Brush& b);
    void pat_blt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop);
    // Vertical: rows go from c1 (top) to c2 (bottom); else columns left to right.
    void gradient_fill(const IntRect& r, ColorRef c1, ColorRef c2, bool vertical);

    bool bit_blt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src, int32_t sx,
        int32_t sy, uint32_t rop);
    // Nearest pixel; negative sizes mirror.
    bool stretch_blt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop);
    // Source pixels of the key colour leave the destination as it is.
    bool transparent_blt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
        int32_t sx, int32_t sy, int32_t sw, int32_t sh, ColorRef key);
    // Source alpha (per pixel when use_alpha, else opaque) times constant/255.
    bool alpha_blend(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
        int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t constant, bool use_alpha);
    // 8-bit palette indices (rows top-down, 'stride' bytes apart) onto the
    // device at (x, y); palette entries are COLORREFs.
    void set_bits_8(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits, int32_t stride,
        const ColorRef* palette, int palette_size);
    // Moves the pixels of rect (logical, limited by clip when given) by
    // (dx, dy); 'uncovered' gets the part that no moved pixel covers.
    bool scroll(
        int32_t dx, int32_t dy, const IntRect& rect, const IntRect* clip, IntRect* uncovered);

    // Text at (x, y) = top-left of the cell, with the selected font.
    void text_out(int32_t x, int32_t y, const char16_t* text, int n);
    // Single line in the rectangle, cut at its edges.
    void draw_text_in(const IntRect& r, const char16_t* text, int n);
    bool text_extent(const char16_t* text, int n, int32_t& cx, int32_t& cy) const;
    // How many leading characters fit in max_extent.
    bool text_extent_fit(const char16_t* text, int n, int32_t max_extent, int& fit) const;
    bool text_metrics(TextMetric& out) const;

private:
    bool device_clip(IntRect& out) const; // effective clip in surface pixels
    struct BlitPlace {
        IntRect dclip, sclip;
        int32_t dx = 0, dy = 0, sx = 0, sy = 0;
    };
    bool blit_place(const DeviceContext& src, int32_t x, int32_t y, int32_t sx, int32_t sy,
        BlitPlace& out) const;
    void plot(int32_t sx, int32_t sy, uint32_t argb, const IntRect& clip); // surface coordinates
    void span_pen(int32_t sy, int32_t x0, int32_t x1, const IntRect& clip);
    void span_brush(int32_t sy, int32_t x0, int32_t x1, const IntRect& clip);
    template <typename Inside>
    void fill_shape(int32_t left, int32_t top, int32_t right, int32_t bottom, Inside inside);
    void draw_glyphs(int32_t x, int32_t y, const char16_t* text, int n, const IntRect& clip);

    Surface* m_surface = nullptr;
    SurfaceRef m_selected;
    IntPoint m_offset;
    IntRect m_limit; // device coordinates
    bool m_has_clip = false;
    IntRect m_clip; // device coordinates
    IntPoint m_origin;
    IntPoint m_brush_org;
    Pen m_pen;
    Brush m_brush = Brush::solid(0xFFFFFF);
    FontRef m_font;
    ColorRef m_text = 0, m_bk = 0xFFFFFF;
    int m_bk_mode = OPAQUE;
    int m_rop2 = R2_COPYPEN;
};

} // namespace quil::platform
