// Device context drawing: pixel rules, clipping, blits and text.
#include "platform/gfx/device_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quil::platform {

namespace {

// Draws shapes, blits and text into a 32-bit surface with a selected pen, brush, font and clip.
// Public methods take logical coordinates; adding the viewport origin and the context's offset
// turns them into surface coordinates, which the span, plot and blit helpers expect. Drawing first
// asks device_clip for the drawable rectangle in surface coordinates, and row pointers are indexed
// only inside it. Shapes are broken into pen and brush spans, blits go through blit_rows or
// blit_walk, and text blends glyph coverage, with a per-thread store of glyphs already tinted over
// a plain colour.
constexpr uint32_t RGB_MASK = 0x00FFFFFFu;

// Combines one source and one destination pixel. The inverting cases mask the operand so that the
// destination's top byte survives, and an operation not listed acts as a plain copy.
uint32_t apply_rop3(uint32_t src, uint32_t dst, uint32_t rop)
{
    switch (rop) {
    case SRCCOPY:
        return src;
    case SRCPAINT:
        return dst | src;
    case SRCAND:
        return dst & src;
    case SRCINVERT:
        return dst ^ (src & RGB_MASK);
    case NOTSRCCOPY:
        return ~src | 0xFF000000u;
    case DSTINVERT:
        return dst ^ RGB_MASK;
    case BLACKNESS:
        return 0xFF000000u;
    case WHITENESS:
        return 0xFFFFFFFFu;
    default:
        return src;
    }
}

inline uint32_t blend(uint32_t dst, uint32_t src, uint32_t a)
{
    // Per channel (s * a + d * (255 - a)) / 255, rounded.
    uint32_t na = 255 - a;
    // Red and blue share one word because each sum stays within 16 bits: 255 * 255 + 128 is 65153.
    // Adding the high byte back before the last shift divides by 255 without a division: white
    // over black at 128 gives 32640 + 128 = 32768, then (32768 + 128) >> 8 = 128. The weight must
    // not exceed 255.
    uint32_t rb = (src & 0xFF00FFu) * a + (dst & 0xFF00FFu) * na + 0x800080u;
    uint32_t g = (src & 0x00FF00u) * a + (dst & 0x00FF00u) * na + 0x008000u;
    rb = ((rb + ((rb >> 8) & 0xFF00FFu)) >> 8) & 0xFF00FFu;
    g = ((g + ((g >> 8) & 0x00FF00u)) >> 8) & 0x00FF00u;
    return 0xFF000000u | rb | g;
}

// One row of a glyph in a colour: coverage 255 paints it, 0 leaves the
// pixel, anything between blends by the coverage.
inline void cover_pixel(uint32_t& d, uint32_t c, uint32_t colour)
{
    if (c == 255)
        d = colour;
    else if (c)
        d = blend(d, colour, c);
}

// Gives the same pixels as calling cover_pixel along the row; the vector part takes groups of four
// and the closing loop takes the remainder, or the whole row without SSE2.
void cover_row(uint32_t* d, const uint8_t* cov, size_t n, uint32_t colour)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Four pixels at a time in 16-bit lanes: s * a + d * (255 - a) + 128
    // stays below 65536, and (x + (x >> 8)) >> 8 is the same rounded
    // division as blend's.
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
    const __m128i paint = _mm_set1_epi32(int(colour));
    const __m128i s16 = _mm_unpacklo_epi8(paint, zero);
    for (; i + 4 <= n; i += 4) {
        uint32_t four;
        std::memcpy(&four, cov + i, 4);
        // Blank and fully covered groups are common in glyph rows, and both are settled without
        // reading the destination.
        if (four == 0)
            continue;
        if (four == 0xFFFFFFFFu) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), paint);
            continue;
        }
        __m128i a8 = _mm_cvtsi32_si128(int(four));
        a8 = _mm_unpacklo_epi8(a8, a8);
        a8 = _mm_unpacklo_epi16(a8, a8); // each pixel's coverage in its four bytes
        __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        auto half_blend = [&](__m128i a, __m128i dd) {
            __m128i x = _mm_add_epi16(
                _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(dd, _mm_sub_epi16(full, a))),
                half);
            return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
        };
        __m128i mixed = _mm_or_si128(
            _mm_packus_epi16(half_blend(_mm_unpacklo_epi8(a8, zero), _mm_unpacklo_epi8(dst, zero)),
                half_blend(_mm_unpackhi_epi8(a8, zero), _mm_unpackhi_epi8(dst, zero))),
            opaque);
        // Pixels with coverage 0 or 255 are picked out by mask instead of blended, so an untouched
        // pixel keeps its top byte and a full one gets the colour exactly, as in cover_pixel.
        __m128i none = _mm_cmpeq_epi8(a8, zero), all = _mm_cmpeq_epi8(a8, ones);
        __m128i out = _mm_or_si128(_mm_and_si128(none, dst), _mm_and_si128(all, paint));
        out = _mm_or_si128(out, _mm_andnot_si128(_mm_or_si128(none, all), mixed));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
#endif
    for (; i < n; ++i)
        cover_pixel(d[i], cov[i], colour);
}

// Glyphs drawn over one colour, kept per thread: text mostly lies on a
// plain background, where a glyph's pixels are the same each time it is
// drawn in that colour, and copying them is far cheaper than blending.
struct TintKey {
    // The font is identified by its serial and the glyph by its coverage offset, so glyphs with
    // different shapes in one font must not share an offset. The colour below is part of the key
    // because blended edges depend on it.
    uint64_t font;
    uint32_t offset, colour, below;
    bool operator==(const TintKey&) const = default;
};

struct TintHash {
    size_t operator()(const TintKey& k) const
    {
        uint64_t h = k.font * 0x9E3779B97F4A7C15ull;
        h ^= (uint64_t(k.offset) << 32 | k.colour) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
        h ^= uint64_t(k.below) + 0x8CB92BA72F3D8DD7ull + (h << 6) + (h >> 2);
        return size_t(h);
    }
};

// The limit is 1048576 pixels, or 4 MB of pixel data for each thread that draws text.
constexpr size_t TINTED_PIXELS_KEPT = size_t(1) << 20;

// Returns the glyph's pixels as they look over a plain area of the colour below, blending them on
// first use. The pointer holds only until the next call on the same thread, which may empty the
// store.
const uint32_t* tinted_glyph(Font& f, const Glyph& g, uint32_t colour, uint32_t below)
{
    thread_local std::unordered_map<TintKey, std::vector<uint32_t>, TintHash> kept;
    thread_local size_t pixels_kept = 0;
    const TintKey key {f.serial(), g.offset, colour, below};
    if (auto it = kept.find(key); it != kept.end())
        return it->second.data();
    const size_t n = size_t(g.width) * g.rows;
    // The whole store is emptied rather than its oldest entries, which needs no record of use. A
    // glyph larger than the limit is still kept, and the next new one with pixels clears it.
    if (pixels_kept + n > TINTED_PIXELS_KEPT) {
        kept.clear();
        pixels_kept = 0;
    }
    std::vector<uint32_t>& pixels = kept[key];
    // Starting from the colour below makes uncovered pixels equal to it, so cover_row_over can
    // copy a whole group without looking at the coverage.
    pixels.assign(n, below);
    const uint8_t* cov = f.coverage(g);
    for (size_t r = 0; r < g.rows; ++r)
        cover_row(pixels.data() + r * g.width, cov + r * g.width, g.width, colour);
    pixels_kept += n;
    return pixels.data();
}

// One row of a glyph whose pixels over the colour below are known: a pixel
// that shows that colour takes its known pixel, any other is blended.
void cover_row_over(uint32_t* d, const uint8_t* cov, size_t n, uint32_t colour, uint32_t below,
    const uint32_t* known)
{
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i plain = _mm_set1_epi32(int(below));
    for (; i + 4 <= n; i += 4) {
        const __m128i dst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        // All sixteen compared bytes must match, meaning four pixels that show exactly the colour
        // below, top byte included. One differing pixel sends the group to the per-pixel path.
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(dst, plain)) == 0xFFFF) {
            std::memcpy(d + i, known + i, 16);
            continue;
        }
        for (size_t k = i; k < i + 4; ++k) {
            if (d[k] == below)
                d[k] = known[k];
            else
                cover_pixel(d[k], cov[k], colour);
        }
    }
#endif
    for (; i < n; ++i) {
        if (d[i] == below)
            d[i] = known[i];
        else
            cover_pixel(d[i], cov[i], colour);
    }
}

} // namespace

// The surface is borrowed, not owned: m_selected stays empty, so the caller must keep the surface
// alive while the context draws on it.
DeviceContext::DeviceContext(
    Surface* surface, int32_t offset_x, int32_t offset_y, const IntRect& limit)
    : m_surface(surface)
    , m_offset {offset_x, offset_y}
    , m_limit(limit)
{
}

// Takes a reference to the new surface and hands back the one selected before, so a caller can put
// it back later. The offset, limit and clip belonged to the old surface and are reset; the
// viewport origin, pen, brush and font carry over.
SurfaceRef DeviceContext::select_surface(SurfaceRef s)
{
    SurfaceRef old = std::move(m_selected);
    m_selected = std::move(s);
    m_surface = m_selected.get();
    m_offset = {};
    m_limit = m_surface ? m_surface->bounds() : IntRect {};
    m_has_clip = false;
    return old;
}

// Like the other select and set calls, returns the previous value so that the caller can restore
// it after drawing.
Pen DeviceContext::select_pen(const Pen& p)
{
    Pen old = m_pen;
    m_pen = p;
    return old;
}

Brush DeviceContext::select_brush(const Brush& b)
{
    Brush old = m_brush;
    m_brush = b;
    return old;
}

FontRef DeviceContext::select_font(FontRef f)
{
    FontRef old = std::move(m_font);
    m_font = std::move(f);
    return old;
}

ColorRef DeviceContext::set_text_colour(ColorRef c)
{
    return std::exchange(m_text, c);
}

ColorRef DeviceContext::set_bk_colour(ColorRef c)
{
    return std::exchange(m_bk, c);
}

int DeviceContext::set_bk_mode(int mode)
{
    return std::exchange(m_bk_mode, mode);
}

int DeviceContext::set_rop2(int rop)
{
    return std::exchange(m_rop2, rop);
}

IntPoint DeviceContext::set_viewport_origin(int32_t x, int32_t y)
{
    return std::exchange(m_origin, IntPoint {x, y});
}

// The rectangle is stored as given, without the viewport origin, unlike in intersect_clip_rect;
// moving the origin later does not move the clip. Null removes the clip and leaves the limit.
void DeviceContext::select_clip_rect(const IntRect* r)
{
    m_has_clip = r != nullptr;
    if (r)
        m_clip = *r;
}

bool DeviceContext::intersect_clip_rect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The logical rectangle is moved by the origin into the space of the stored clip: with an
    // origin of x = 10, a left edge of 5 is kept as 15.
    IntRect r {left + m_origin.x, top + m_origin.y, right + m_origin.x, bottom + m_origin.y};
    // Without a clip the limit is the starting area, so the first call can only narrow what was
    // drawable.
    IntRect base = m_has_clip ? m_clip : m_limit;
    base.intersect(r, m_clip);
    m_has_clip = true;
    return !m_clip.is_empty();
}

IntRect DeviceContext::clip_box() const
{
    IntRect c = m_limit;
    if (m_has_clip)
        c.intersect(m_clip, c);
    // Taking the origin off again returns the box in the coordinates that drawing calls use.
    c.offset(-m_origin.x, -m_origin.y);
    return c;
}

// Yields the drawable area in surface coordinates, or false when there is no surface or nothing is
// left. The limit and clip are combined before the offset is added because both are relative to
// the context, and the surface bounds come last so that a pixel inside the result exists.
bool DeviceContext::device_clip(IntRect& out) const
{
    if (!m_surface)
        return false;
    IntRect c = m_limit;
    if (m_has_clip && !c.intersect(m_clip, c))
        return false;
    c.offset(m_offset.x, m_offset.y);
    return c.intersect(m_surface->bounds(), out);
}

void DeviceContext::plot(int32_t sx, int32_t sy, uint32_t argb, const IntRect& clip)
{
    if (sx < clip.left || sx >= clip.right || sy < clip.top || sy >= clip.bottom)
        return;
    uint32_t& p = m_surface->row(sy)[sx];
    // Inverting and XOR touch only the colour bits, and doing the same twice restores the pixel.
    // R2_NOT ignores the given colour, and modes other than these two overwrite.
    if (m_rop2 == R2_NOT)
        p ^= RGB_MASK;
    else if (m_rop2 == R2_XORPEN)
        p ^= argb & RGB_MASK;
    else
        p = argb;
}

// Writes the colour directly, whatever the rop2 mode, and does nothing outside the clip.
void DeviceContext::set_pixel(int32_t x, int32_t y, ColorRef c)
{
    IntRect clip;
    if (!device_clip(clip))
        return;
    int32_t sx = x + m_origin.x + m_offset.x, sy = y + m_origin.y + m_offset.y;
    if (sx >= clip.left && sx < clip.right && sy >= clip.top && sy < clip.bottom)
        m_surface->row(sy)[sx] = argb_from_colorref(c);
}

// Reading obeys the clip as well: a point outside it gives 0xFFFFFFFF even where the surface has a
// pixel.
ColorRef DeviceContext::get_pixel(int32_t x, int32_t y) const
{
    IntRect clip;
    if (!device_clip(clip))
        return 0xFFFFFFFFu;
    int32_t sx = x + m_origin.x + m_offset.x, sy = y + m_origin.y + m_offset.y;
    if (sx < clip.left || sx >= clip.right || sy < clip.top || sy >= clip.bottom)
        return 0xFFFFFFFFu;
    return colorref_from_argb(m_surface->row(sy)[sx]);
}

void DeviceContext::polyline(const IntPoint* pts, int n)
{
    IntRect clip;
    if (n < 2 || m_pen.null || !device_clip(clip))
        return;
    uint32_t argb = argb_from_colorref(m_pen.colour);
    int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
    for (int i = 0; i + 1 < n; ++i) {
        // Bresenham from the start point; the end point is left out, and it
        // is the next segment's start.
        int32_t x0 = pts[i].x + ox, y0 = pts[i].y + oy;
        int32_t x1 = pts[i + 1].x + ox, y1 = pts[i + 1].y + oy;
        int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
        int32_t stx = x0 < x1 ? 1 : -1, sty = y0 < y1 ? 1 : -1;
        // The error term decides when to step in each direction. From (0,0) to (4,2) it starts at
        // 4 - 2 = 2 and plots (0,0), (1,1), (2,1) and (3,2). Leaving out the end keeps a shared
        // vertex from being inverted twice at a joint in XOR mode; a segment of no length draws
        // nothing.
        int32_t err = dx + dy;
        while (x0 != x1 || y0 != y1) {
            plot(x0, y0, argb, clip);
            int32_t e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += stx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sty;
            }
        }
    }
}

// Takes surface coordinates, with x1 excluded, and trims the span to the clip before plotting.
void DeviceContext::span_pen(int32_t sy, int32_t x0, int32_t x1, const IntRect& clip)
{
    if (m_pen.null || sy < clip.top || sy >= clip.bottom)
        return;
    uint32_t argb = argb_from_colorref(m_pen.colour);
    for (int32_t x = std::max(x0, clip.left); x < std::min(x1, clip.right); ++x)
        plot(x, sy, argb, clip);
}

void DeviceContext::span_brush(int32_t sy, int32_t x0, int32_t x1, const IntRect& clip)
{
    if (m_brush.kind == Brush::NONE || sy < clip.top || sy >= clip.bottom)
        return;
    // The span must be trimmed here because the solid case writes straight into the row without
    // the check that plot makes.
    x0 = std::max(x0, clip.left);
    x1 = std::min(x1, clip.right);
    if (x0 >= x1)
        return;
    uint32_t* row = m_surface->row(sy);
    if (m_brush.kind == Brush::SOLID) {
        uint32_t argb = argb_from_colorref(m_brush.colour);
        if (m_rop2 == R2_COPYPEN) {
            fill_pixels(row + x0, size_t(x1 - x0), argb);
            return;
        }
        for (int32_t x = x0; x < x1; ++x)
            plot(x, sy, argb, clip);
        return;
    }
    const Surface* pat = m_brush.pattern.get();
    if (!pat || pat->is_empty())
        return;
    // The pattern is anchored to the context's offset and the brush origin, not to the viewport
    // origin, so areas filled separately line up.
    int32_t py = sy - m_offset.y - m_brush_org.y;
    // The second remainder brings negative positions into range: for a height of 8, -3 % 8 is -3,
    // and (-3 + 8) % 8 gives row 5.
    py = ((py % pat->height()) + pat->height()) % pat->height();
    const uint32_t* prow = pat->row(py);
    for (int32_t x = x0; x < x1; ++x) {
        int32_t px = x - m_offset.x - m_brush_org.x;
        px = ((px % pat->width()) + pat->width()) % pat->width();
        plot(x, sy, prow[px] | 0xFF000000u, clip);
    }
}

void DeviceContext::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    IntRect clip;
    if (!device_clip(clip))
        return;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
    left += ox;
    right += ox;
    top += oy;
    bottom += oy;
    // Without a pen there is no frame, and the brush covers the area out to the edges.
    if (m_pen.null) {
        for (int32_t y = top; y < bottom; ++y)
            span_brush(y, left, right, clip);
        return;
    }
    span_pen(top, left, right, clip);
    for (int32_t y = top + 1; y < bottom - 1; ++y) {
        // The right and bottom edges are excluded. With left 2 and right 6 the pen takes columns 2
        // and 5 and the brush takes 3 and 4.
        span_pen(y, left, left + 1, clip);
        span_brush(y, left + 1, right - 1, clip);
        if (right - 1 > left)
            span_pen(y, right - 1, right, clip);
    }
    // A rectangle one row high has the same top and bottom line; skipping the second pass keeps
    // XOR from undoing the first.
    if (bottom - 1 > top)
        span_pen(bottom - 1, left, right, clip);
}

// Fills a shape described by a test on logical pixels: pixels with a neighbour outside on any of
// four sides take the pen, and the runs between them take the brush. The test is also asked about
// pixels just beyond the box and must answer false there.
template <typename Inside>
void DeviceContext::fill_shape(
    int32_t left, int32_t top, int32_t right, int32_t bottom, Inside inside)
{
    IntRect clip;
    if (!device_clip(clip) || right <= left || bottom <= top)
        return;
    int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
    uint32_t pen = argb_from_colorref(m_pen.colour);
    for (int32_t y = top; y < bottom; ++y) {
        int32_t run = left; // start of the current interior run
        // The loop goes one step past the row, where the pixel counts as outside, to flush the
        // last run. If columns 2 to 6 are inside with edges at 2 and 6, reaching 6 paints 3 to 5
        // with the brush.
        for (int32_t x = left; x <= right; ++x) {
            bool in = x < right && inside(x, y);
            bool edge = in && !m_pen.null
                && (!inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1)
                    || !inside(x, y + 1));
            if (!in || edge) {
                if (run < x)
                    span_brush(y + oy, run + ox, x + ox, clip);
                run = x + 1;
            }
            if (edge)
                plot(x + ox, y + oy, pen, clip);
        }
    }
}

void DeviceContext::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // Pixel centres inside the ellipse of the bounding box, in doubled units.
    int64_t a = right - left, b = bottom - top, cx = left + right, cy = top + bottom;
    auto inside = [=](int32_t x, int32_t y) {
        if (x < left || x >= right || y < top || y >= bottom)
            return false;
        // Doubling puts the pixel centre at a whole number. In a 4 by 4 box at the origin, pixel
        // (0,0) has px = py = -3, and 9 * 16 + 9 * 16 = 288 exceeds 256, so the corner is left
        // out; pixel (1,0) gives 160 and is inside.
        int64_t px = 2 * int64_t(x) + 1 - cx, py = 2 * int64_t(y) + 1 - cy;
        return px * px * b * b + py * py * a * a <= a * a * b * b;
    };
    fill_shape(left, top, right, bottom, inside);
}

void DeviceContext::round_rect(
    int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t ew, int32_t eh)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // The sides are already in order, so the upper bounds are not negative, as clamp requires. A
    // corner wider than the shape shrinks to its width.
    ew = std::clamp(ew, 0, right - left);
    eh = std::clamp(eh, 0, bottom - top);
    auto inside = [=](int32_t x, int32_t y) {
        if (x < left || x >= right || y < top || y >= bottom)
            return false;
        // Corners less than two pixels wide or high are left square.
        if (ew < 2 || eh < 2)
            return true;
        // Corner boxes of ew x eh hold quarter ellipses.
        int32_t bx, by;
        // Only pixels that fall in a corner both across and down reach the ellipse test. For a
        // width of 10 and corners 4 wide, columns 0 and 1 use the box at 0, columns 8 and 9 the
        // box at 6, and those between are inside.
        if (x < left + ew / 2)
            bx = left;
        else if (x >= right - ew / 2)
            bx = right - ew;
        else
            return true;
        if (y < top + eh / 2)
            by = top;
        else if (y >= bottom - eh / 2)
            by = bottom - eh;
        else
            return true;
        int64_t a = ew, b = eh;
        int64_t px = 2 * int64_t(x - bx) + 1 - a, py = 2 * int64_t(y - by) + 1 - b;
        return px * px * b * b + py * py * a * a <= a * a * b * b;
    };
    fill_shape(left, top, right, bottom, inside);
}

void DeviceContext::fill_rect(const IntRect& r, const Brush& b)
{
    Brush saved = std::exchange(m_brush, b);
    // Copy mode is forced for the fill and the former mode restored afterwards, so the result does
    // not depend on set_rop2.
    int saved_rop = std::exchange(m_rop2, R2_COPYPEN);
    IntRect clip;
    if (device_clip(clip)) {
        int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
        for (int32_t y = r.top; y < r.bottom; ++y)
            span_brush(y + oy, r.left + ox, r.right + ox, clip);
    }
    m_rop2 = saved_rop;
    m_brush = std::move(saved);
}

void DeviceContext::pat_blt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop)
{
    IntRect clip;
    if (!device_clip(clip))
        return;
    if (rop == PATCOPY) {
        fill_rect({x, y, x + w, y + h}, m_brush);
        return;
    }
    IntRect r {x + m_origin.x + m_offset.x, y + m_origin.y + m_offset.y, 0, 0};
    r.right = r.left + w;
    r.bottom = r.top + h;
    if (!r.intersect(clip, r))
        return;
    // No source takes part here: apply_rop3 gets 0 for it, so the destination alone decides the
    // outcome of an inversion, and blackness and whiteness need neither.
    for (int32_t yy = r.top; yy < r.bottom; ++yy)
        for (int32_t xx = r.left; xx < r.right; ++xx) {
            uint32_t& p = m_surface->row(yy)[xx];
            p = apply_rop3(0, p, rop);
        }
}

void DeviceContext::gradient_fill(const IntRect& r, ColorRef c1, ColorRef c2, bool vertical)
{
    IntRect clip;
    if (!device_clip(clip) || r.is_empty())
        return;
    int32_t n = vertical ? r.height() : r.width();
    auto channel = [&](int shift, int32_t i) {
        int32_t a = int32_t((c1 >> shift) & 0xFF), b = int32_t((c2 >> shift) & 0xFF);
        // The first line gets c1 and the last gets c2 exactly. From 0 to 255 over five lines, the
        // middle one is (0 * 2 + 255 * 2) / 4 = 127. A single line takes c1, which also avoids
        // dividing by zero.
        return n > 1 ? uint32_t((a * (n - 1 - i) + b * i) / (n - 1)) : uint32_t(a);
    };
    int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t argb = argb_from_colorref(
            rgb(uint8_t(channel(0, i)), uint8_t(channel(8, i)), uint8_t(channel(16, i))));
        IntRect line = vertical ? IntRect {r.left, r.top + i, r.right, r.top + i + 1}
                                : IntRect {r.left + i, r.top, r.left + i + 1, r.bottom};
        line.offset(ox, oy);
        // Colours are worked out over the whole rectangle and each line is clipped after that, so
        // a partial repaint matches what was drawn before.
        if (line.intersect(clip, line))
            m_surface->fill(line, argb);
    }
}

bool DeviceContext::bit_blt(int32_t x, int32_t y, int32_t w, int32_t h, const DeviceContext& src,
    int32_t sx, int32_t sy, uint32_t rop)
{
    return stretch_blt(x, y, w, h, src, sx, sy, w, h, rop);
}

namespace {

// An unscaled blit, row by row: each destination row takes its pixels from
// one source row at a fixed shift. Within one surface the rows go in the
// order that reads every source row before it is written, and a row that
// overlaps itself is read from a copy, as if the source were read whole
// first.
template <typename Row>
void blit_rows(Surface& dst, const IntRect& target, int32_t shift_x, int32_t shift_y,
    const Surface& srcs, const IntRect& sclip, Row row_fn)
{
    IntRect t = target;
    // Trimming the target to the source clip keeps reads in range. With a shift of 3 and a source
    // ending at 8, the target ends at 5, and its last pixel, 4, reads source pixel 7.
    t.left = std::max(t.left, sclip.left - shift_x);
    t.right = std::min(t.right, sclip.right - shift_x);
    t.top = std::max(t.top, sclip.top - shift_y);
    t.bottom = std::min(t.bottom, sclip.bottom - shift_y);
    if (t.left >= t.right || t.top >= t.bottom)
        return;
    const size_t n = size_t(t.right - t.left);
    // The surfaces are compared, not the contexts, so two contexts over the same surface are
    // caught too.
    const bool same = &dst == &srcs;
    std::vector<uint32_t> line;
    auto one = [&](int32_t yy) {
        const uint32_t* src = srcs.row(yy + shift_y) + t.left + shift_x;
        if (same && shift_y == 0) {
            line.assign(src, src + n);
            src = line.data();
        }
        row_fn(dst.row(yy) + t.left, src, n);
    };
    // A negative shift means the source lies above, so working from the bottom up reads each row
    // before it is overwritten; top down would repeat rows already copied.
    if (same && shift_y < 0)
        for (int32_t yy = t.bottom - 1; yy >= t.top; --yy)
            one(yy);
    else
        for (int32_t yy = t.top; yy < t.bottom; ++yy)
            one(yy);
}

// Walks the destination pixels of a (possibly stretched) blit and hands each
// one its source pixel. Source pixels outside the source surface are skipped.
template <typename Fn>
bool blit_walk(Surface& dst, const IntRect& dclip, int32_t dx, int32_t dy, int32_t w, int32_t h,
    const Surface& srcs, const IntRect& sclip, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
    Fn fn)
{
    if (w == 0 || h == 0 || sw == 0 || sh == 0)
        return false;
    // An axis is mirrored only when exactly one of its two extents is negative; two negative
    // extents cancel out.
    bool mirror_x = (w < 0) != (sw < 0), mirror_y = (h < 0) != (sh < 0);
    // A negative extent reaches back from the start point: a width of -4 at 10 becomes 4 at 6.
    if (w < 0) {
        dx += w;
        w = -w;
    }
    if (h < 0) {
        dy += h;
        h = -h;
    }
    if (sw < 0) {
        sx += sw;
        sw = -sw;
    }
    if (sh < 0) {
        sy += sh;
        sh = -sh;
    }
    IntRect target {dx, dy, dx + w, dy + h};
    // A blit clipped away completely still succeeds; only a zero extent counts as failure. The
    // start point stays unclipped, so the mapping below does not shift with the clip.
    if (!target.intersect(dclip, target))
        return true;
    if (sw == w && sh == h && !mirror_x && !mirror_y) {
        blit_rows(dst, target, sx - dx, sy - dy, srcs, sclip,
            [&fn](uint32_t* d, const uint32_t* s, size_t n) {
                for (size_t i = 0; i < n; ++i)
                    fn(d[i], s[i]);
            });
        return true;
    }
    // Overlapping copies within one surface read from a snapshot.
    std::vector<uint32_t> snapshot;
    const uint32_t* sbase = srcs.data();
    int32_t sstride = srcs.width();
    if (&dst == &srcs) {
        snapshot.assign(srcs.data(), srcs.data() + size_t(srcs.width()) * srcs.height());
        sbase = snapshot.data();
    }
    for (int32_t yy = target.top; yy < target.bottom; ++yy) {
        int32_t ry = yy - dy;
        // Each destination pixel takes one source pixel, without smoothing. Stretching 2 rows to 4
        // reads 0, 0, 1, 1, or 1, 1, 0, 0 when mirrored. The product is taken in 64 bits so that
        // large extents do not overflow.
        int32_t oy = int32_t(int64_t(mirror_y ? h - 1 - ry : ry) * sh / h) + sy;
        if (oy < sclip.top || oy >= sclip.bottom)
            continue;
        uint32_t* drow = dst.row(yy);
        const uint32_t* srow = sbase + size_t(oy) * size_t(sstride);
        for (int32_t xx = target.left; xx < target.right; ++xx) {
            int32_t rx = xx - dx;
            int32_t ox = int32_t(int64_t(mirror_x ? w - 1 - rx : rx) * sw / w) + sx;
            if (ox < sclip.left || ox >= sclip.right)
                continue;
            fn(drow[xx], srow[ox]);
        }
    }
    return true;
}

} // namespace

// Resolves both contexts' clips and moves both start points into surface coordinates. It fails
// when either side has no surface or an empty clip, so the blits may use both surfaces once it
// succeeds.
bool DeviceContext::blit_place(
    const DeviceContext& src, int32_t x, int32_t y, int32_t sx, int32_t sy, BlitPlace& out) const
{
    if (!device_clip(out.dclip) || !src.device_clip(out.sclip))
        return false;
    out.dx = x + m_origin.x + m_offset.x;
    out.dy = y + m_origin.y + m_offset.y;
    out.sx = sx + src.m_origin.x + src.m_offset.x;
    out.sy = sy + src.m_origin.y + src.m_offset.y;
    return true;
}

bool DeviceContext::stretch_blt(int32_t x, int32_t y, int32_t w, int32_t h,
    const DeviceContext& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop)
{
    BlitPlace b;
    if (!blit_place(src, x, y, sx, sy, b))
        return false;
    // Other operations, scaling and negative extents go to blit_walk, which normalises the extents
    // and applies the operation pixel by pixel.
    if (rop == SRCCOPY && w == sw && h == sh && w > 0 && h > 0) {
        // A plain copy: whole rows at a time.
        IntRect target {b.dx, b.dy, b.dx + w, b.dy + h};
        if (target.intersect(b.dclip, target))
            blit_rows(*m_surface, target, b.sx - b.dx, b.sy - b.dy, *src.m_surface, b.sclip,
                [](uint32_t* d, const uint32_t* s, size_t n) {
                    for (size_t i = 0; i < n; ++i)
                        d[i] = s[i] | 0xFF000000u;
                });
        return true;
    }
    return blit_walk(*m_surface, b.dclip, b.dx, b.dy, w, h, *src.m_surface, b.sclip, b.sx, b.sy, sw,
        sh,
        [rop](uint32_t& d, uint32_t s) { d = apply_rop3(s | 0xFF000000u, d, rop) | 0xFF000000u; });
}

bool DeviceContext::transparent_blt(int32_t x, int32_t y, int32_t w, int32_t h,
    const DeviceContext& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, ColorRef key)
{
    BlitPlace b;
    if (!blit_place(src, x, y, sx, sy, b))
        return false;
    uint32_t k = argb_from_colorref(key) & RGB_MASK;
    return blit_walk(*m_surface, b.dclip, b.dx, b.dy, w, h, *src.m_surface, b.sclip, b.sx, b.sy, sw,
        sh, [k](uint32_t& d, uint32_t s) {
            // Only the colour bits are compared, so a source pixel matches the key whatever its
            // top byte holds.
            if ((s & RGB_MASK) != k)
                d = s | 0xFF000000u;
        });
}

bool DeviceContext::alpha_blend(int32_t x, int32_t y, int32_t w, int32_t h,
    const DeviceContext& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint8_t constant,
    bool use_alpha)
{
    BlitPlace b;
    if (!blit_place(src, x, y, sx, sy, b))
        return false;
    return blit_walk(*m_surface, b.dclip, b.dx, b.dy, w, h, *src.m_surface, b.sclip, b.sx, b.sy, sw,
        sh, [constant, use_alpha](uint32_t& d, uint32_t s) {
            // The pixel's own alpha is scaled by the constant and rounded: 128 with a constant of
            // 128 gives (16384 + 127) / 255 = 64. The source colour is weighted by that result
            // inside blend, so it must not already be multiplied by its alpha.
            uint32_t a = use_alpha ? ((s >> 24) * constant + 127) / 255 : constant;
            if (a == 255)
                d = s | 0xFF000000u;
            else if (a)
                d = blend(d, s, a);
        });
}

void DeviceContext::set_bits_8(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* bits,
    int32_t stride, const ColorRef* palette, int palette_size)
{
    IntRect clip;
    if (!bits || !palette || w <= 0 || h <= 0 || !device_clip(clip))
        return;
    // A full table of 256 entries lets any byte index it without a check; entries beyond the
    // palette take colour value 0.
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = argb_from_colorref(i < palette_size ? palette[i] : 0);
    int32_t dx = x + m_origin.x + m_offset.x, dy = y + m_origin.y + m_offset.y;
    IntRect r {dx, dy, dx + w, dy + h};
    if (!r.intersect(clip, r))
        return;
    for (int32_t yy = r.top; yy < r.bottom; ++yy) {
        // The row is counted from the unclipped top, so clipping skips source rows instead of
        // shifting the picture. A negative stride walks backwards from the given row.
        const uint8_t* srow = bits + ptrdiff_t(yy - dy) * stride;
        uint32_t* drow = m_surface->row(yy);
        for (int32_t xx = r.left; xx < r.right; ++xx)
            drow[xx] = lut[srow[xx - dx]];
    }
}

// Moves pixels inside the rectangle, narrowed by the optional clip rectangle and the context's
// clip; nothing outside that area is read or written. It reports the area left to repaint in
// logical coordinates and does not paint it.
bool DeviceContext::scroll(
    int32_t dx, int32_t dy, const IntRect& rect, const IntRect* clip_rect, IntRect* uncovered)
{
    IntRect clip;
    if (uncovered)
        *uncovered = {};
    if (!device_clip(clip))
        return false;
    int32_t ox = m_origin.x + m_offset.x, oy = m_origin.y + m_offset.y;
    IntRect area = rect;
    if (clip_rect)
        area.intersect(*clip_rect, area);
    area.offset(ox, oy);
    if (!area.intersect(clip, area))
        return true;
    IntRect dest = area;
    dest.offset(dx, dy);
    IntRect moved;
    // Only the overlap of the shifted area with the area itself can be filled from within. When
    // the shift is as large as the area there is none, and all of it is reported as uncovered.
    bool any = dest.intersect(area, moved);
    if (any) {
        int32_t w = moved.width();
        // Rows of a move up or down are other rows, which never overlap the
        // row they go to; only a move within the row needs memmove (which
        // the address sanitizer runs a byte at a time).
        auto copy_row = [&](int32_t yy) {
            uint32_t* to = m_surface->row(yy) + moved.left;
            const uint32_t* from = m_surface->row(yy - dy) + moved.left - dx;
            if (dy != 0)
                std::memcpy(to, from, size_t(w) * 4);
            else
                std::memmove(to, from, size_t(w) * 4);
        };
        // Moving down copies the lowest row first, so a row is read before another lands on it;
        // moving up needs the reverse.
        if (dy > 0)
            for (int32_t yy = moved.bottom - 1; yy >= moved.top; --yy)
                copy_row(yy);
        else
            for (int32_t yy = moved.top; yy < moved.bottom; ++yy)
                copy_row(yy);
    }
    if (uncovered) {
        // Bounding box of the area that no moved pixel covers.
        IntRect u;
        if (!any) {
            u = area;
        } else {
            // For an area 10 rows high moved down by 3, rows 0 to 2 are uncovered. A diagonal move
            // leaves two strips whose bounding box is the whole area, so the caller repaints more
            // than strictly needed.
            if (moved.top > area.top)
                u.unite({area.left, area.top, area.right, moved.top});
            if (moved.bottom < area.bottom)
                u.unite({area.left, moved.bottom, area.right, area.bottom});
            if (moved.left > area.left)
                u.unite({area.left, area.top, moved.left, area.bottom});
            if (moved.right < area.right)
                u.unite({moved.right, area.top, area.right, area.bottom});
        }
        u.offset(-ox, -oy);
        *uncovered = u;
    }
    return true;
}

namespace {

FontRef default_font()
{
    // The fallback font is created at first use and kept, so drawing and measuring without a
    // selected font agree with each other.
    static FontRef f = create_font(LogFont {-16, FW_NORMAL, false, false, false, u"Arial"});
    return f;
}

} // namespace

void DeviceContext::draw_glyphs(
    int32_t x, int32_t y, const char16_t* text, int n, const IntRect& clip)
{
    // This reference keeps the font alive for the whole call, whichever of the two it came from.
    FontRef fref = m_font ? m_font : default_font();
    Font* f = fref.get();
    if (!f)
        return;
    const TextMetric& tm = f->metrics();
    int32_t sx = x + m_origin.x + m_offset.x, sy = y + m_origin.y + m_offset.y;
    int32_t baseline = sy + tm.ascent;
    int32_t width = 0;
    // The total advance is needed only for the background cell and the lines, so plain transparent
    // text skips this pass.
    if (m_bk_mode == OPAQUE || tm.underlined || tm.struck_out)
        for (int i = 0; i < n; ++i)
            width += f->advance(text[i]);
    // The background goes down before any glyph, so the colour sampled below for tinting is
    // usually the background colour itself.
    if (m_bk_mode == OPAQUE) {
        IntRect cell {sx, sy, sx + width, sy + tm.height};
        if (cell.intersect(clip, cell))
            m_surface->fill(cell, argb_from_colorref(m_bk));
    }
    uint32_t colour = argb_from_colorref(m_text);
    int32_t pen = sx;
    for (int i = 0; i < n; ++i) {
        const Glyph& g = f->glyph(text[i]);
        int32_t gx = pen + g.left, gy = baseline - g.top;
        // The pen moves on before the visibility test; otherwise a blank or clipped glyph would
        // pull the following ones to the left.
        pen += g.advance;
        if (g.width == 0 || gx >= clip.right || gx + g.width <= clip.left || gy >= clip.bottom
            || gy + g.rows <= clip.top)
            continue;
        int32_t x0 = std::max(gx, clip.left), x1 = std::min(gx + int32_t(g.width), clip.right);
        int32_t y0 = std::max(gy, clip.top), y1 = std::min(gy + int32_t(g.rows), clip.bottom);
        const uint8_t* cov = f->coverage(g);
        // Only a glyph that lies wholly inside the clip uses the tinted store. A badly chosen
        // sample costs speed but not correctness, since cover_row_over checks each pixel against
        // it.
        if (x0 == gx && x1 == gx + g.width && y0 == gy && y1 == gy + g.rows) {
            // The colour below is taken at the top right, which the glyph
            // before rarely reaches.
            const uint32_t below = m_surface->row(gy)[gx + g.width - 1];
            const uint32_t* known = tinted_glyph(*f, g, colour, below);
            for (int32_t r = 0; r < g.rows; ++r)
                cover_row_over(m_surface->row(gy + r) + gx, cov + size_t(r) * g.width, g.width,
                    colour, below, known + size_t(r) * g.width);
            continue;
        }
        // A glyph cut by the clip is blended straight from its coverage, limited to the visible
        // rows and columns.
        for (int32_t yy = y0; yy < y1; ++yy) {
            const uint8_t* crow = cov + size_t(yy - gy) * g.width - gx;
            uint32_t* drow = m_surface->row(yy);
            cover_row(drow + x0, crow + x0, size_t(x1 - x0), colour);
        }
    }
    // Lines run the full advance width from the start point, in the text colour and over the
    // glyphs already drawn.
    auto line = [&](int32_t top, int32_t thickness) {
        IntRect r {sx, top, sx + width, top + thickness};
        if (r.intersect(clip, r))
            m_surface->fill(r, colour);
    };
    if (tm.underlined)
        line(baseline + f->underline_position() - f->underline_thickness() / 2,
            f->underline_thickness());
    if (tm.struck_out)
        line(baseline - f->strike_position(), f->strike_thickness());
}

void DeviceContext::text_out(int32_t x, int32_t y, const char16_t* text, int n)
{
    IntRect clip;
    if (!text || n <= 0 || !device_clip(clip))
        return;
    draw_glyphs(x, y, text, n, clip);
}

// Starts the text at the rectangle's top left and cuts off what does not fit; there is no wrapping
// or alignment.
void DeviceContext::draw_text_in(const IntRect& r, const char16_t* text, int n)
{
    IntRect clip;
    if (!text || n <= 0 || !device_clip(clip))
        return;
    IntRect box = r;
    box.offset(m_origin.x + m_offset.x, m_origin.y + m_offset.y);
    if (!box.intersect(clip, clip))
        return;
    // The position is passed in logical form because draw_glyphs adds the origin and offset
    // itself, while the clip is already in surface coordinates.
    draw_glyphs(r.left, r.top, text, n, clip);
}

// Adds up the same advances that draw_glyphs uses, so the width matches the drawn cell. An empty
// string has width 0 but still the font's height.
bool DeviceContext::text_extent(const char16_t* text, int n, int32_t& cx, int32_t& cy) const
{
    FontRef f = m_font ? m_font : default_font();
    cx = cy = 0;
    if (!f || n < 0)
        return false;
    for (int i = 0; i < n; ++i)
        cx += f->advance(text[i]);
    cy = f->metrics().height;
    return true;
}

// Finds how many leading characters fit in the given width. With advances of 7 each and a limit of
// 15, two fit, since the third would reach 21; an exact fit counts.
bool DeviceContext::text_extent_fit(const char16_t* text, int n, int32_t max_extent, int& fit) const
{
    FontRef f = m_font ? m_font : default_font();
    fit = 0;
    if (!f || n < 0)
        return false;
    int32_t w = 0;
    for (int i = 0; i < n; ++i) {
        w += f->advance(text[i]);
        if (w > max_extent)
            break;
        fit = i + 1;
    }
    return true;
}

bool DeviceContext::text_metrics(TextMetric& out) const
{
    FontRef f = m_font ? m_font : default_font();
    if (!f)
        return false;
    out = f->metrics();
    return true;
}

} // namespace quil::platform
