// A region: a set of pixels made of rectangles, rounded rectangles and
// polygons, combined by union, intersection and difference. Windows take
// one as their shape (set_window_region), and a device context fills or
// frames one. Kept as horizontal bands, each with its sorted spans; equal
// neighbouring bands are one band, so a rectangle is a single band of one
// span. A plain value; any thread.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"

#include <cstdint>
#include <vector>

namespace quil::platform {

class Region {
public:
    struct Span {
        int32_t left = 0, right = 0; // [left, right)
        bool operator==(const Span&) const = default;
    };
    struct Band {
        int32_t top = 0, bottom = 0; // [top, bottom)
        std::vector<Span> spans;
    };

    Region() = default;
    // [left, right) x [top, bottom); empty for an empty rectangle.
    static Region rectangle(const IntRect& r);
    // A rectangle whose corners are quarters of an ellipse of the given
    // width and height (wider than the rectangle: the rectangle's own).
    static Region rounded_rectangle(const IntRect& r, int32_t corner_width, int32_t corner_height);
    // The pixels whose centres lie inside the polygon, by the even-odd rule.
    static Region polygon(const IntPoint* points, size_t count);

    Region united(const Region& other) const;
    Region intersected(const Region& other) const;
    Region subtracted(const Region& other) const;
    Region offset(int32_t dx, int32_t dy) const;
    // The region's border: the pixels less than width from its left or
    // right edge, or less than height from its top or bottom edge.
    Region frame(int32_t width, int32_t height) const;

    bool contains(int32_t x, int32_t y) const;
    bool empty() const { return m_bands.empty(); }
    IntRect bounds() const;
    // The region as disjoint rectangles, top to bottom, left to right.
    std::vector<IntRect> rectangles() const;
    const std::vector<Band>& bands() const { return m_bands; }

    bool operator==(const Region& other) const;

private:
    enum class Op { unite, intersect, subtract };
    static Region combine(const Region& a, const Region& b, Op op);
    // Appends a band below the last, joining it to an equal one above.
    void add_band(int32_t top, int32_t bottom, std::vector<Span> spans);
    const std::vector<Span>* spans_at(int32_t y) const;

    std::vector<Band> m_bands;
};

// The region filled with the brush, and its border of the given width and
// height filled with it (what a frame of a shape looks like).
void fill_region(DeviceContext& dc, const Region& region, const Brush& brush);
void frame_region(
    DeviceContext& dc, const Region& region, const Brush& brush, int32_t width, int32_t height);

} // namespace quil::platform
