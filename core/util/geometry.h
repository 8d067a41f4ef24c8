// Integer geometry in pixels (y grows downwards): rectangles by origin and
// size with exclusive right and bottom edges, points, sizes, spans, and the
// 2x3 integer transform that turns views by quarter turns.
//
// Transform2D maps a point (x, y) to (a*x + b*y + tx, c*x + d*y + ty);
// map_rect, then and inverse all follow that one mapping.
#pragma once

#include <cstdint>

namespace quil {

struct Point {
    int32_t x = 0;
    int32_t y = 0;

    void set(int32_t px, int32_t py)
    {
        x = px;
        y = py;
    }
    bool operator==(const Point&) const = default;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;

    void set(int32_t w, int32_t h)
    {
        width = w;
        height = h;
    }
    bool is_empty() const { return width < 1 || height < 1; }
    // Exchanges width and height for 1 and 2 quarter turns.
    void rotate(int quarter_turns);
    void transpose();
    // Fits the size within limit; returns the recomputed side.
    int32_t fit_within(const Size& limit, bool keep_aspect);
    bool operator==(const Size&) const = default;
};

struct Span {
    int32_t start = 0;
    int32_t length = 0;

    int32_t end() const { return start + length; }
    void normalize(Span& out) const;
    bool within(const Span& other) const;
    bool intersect(const Span& other, Span& out) const;
    bool contains(int32_t v) const { return start <= v && v < start + length; }
    bool operator==(const Span&) const = default;
};

// Corners: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
// Sides: 0 top, 1 left, 2 right, 3 bottom.
struct Rect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool is_empty() const { return width < 1 || height < 1; }
    void set_unbounded()
    {
        x = y = -8192;
        width = height = 16384;
    }
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }
    Point bottom_right() const { return {x + width, y + height}; }
    void set_right(int32_t r) { width = r - x; }
    void set_bottom(int32_t b) { height = b - y; }
    void inflate(int32_t left, int32_t top, int32_t right, int32_t bottom);

    bool contains(const Point& p) const
    {
        return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height;
    }
    bool is_inside(const Rect& other) const;
    bool overlaps(const Rect& other) const;
    bool intersect(const Rect& other, Rect& out) const;
    void unite(const Rect& other);
    bool abuts(const Rect& other) const;

    void corner(Point& out, int corner) const;
    void set_corner(int corner, const Point& p);
    bool fit_at_corner(int corner, const Point& p, const Size& size, const Rect& bounds);
    void side_strip(int side, int32_t thickness, Rect& out) const;
    void side_band(int side, int32_t offset, int32_t length, Rect& out) const;
    void cut_side(int side, int32_t amount, Rect& out) const;
    void split_around(int32_t ix, int32_t iy, int32_t iw, int32_t ih, Rect& out_right,
        Rect& out_left, Rect& out_top, Rect& out_bottom) const;
    void scroll_exposed(int32_t dx, int32_t dy, Rect& vertical, Rect& horizontal) const;
    bool clamp_inside(const Rect& bounds);
    bool subtract_overlap(const Rect& other, Rect& out) const;
    bool place_beside(const Rect& bounds, const Rect& anchor);

    int32_t center_x() const { return x + width / 2; }
    int32_t center_y() const { return y + height / 2; }
    int32_t set_center_x(int32_t cx, bool adjust_odd);
    int32_t set_center_y(int32_t cy, bool adjust_odd);

    bool operator==(const Rect&) const = default;
};

bool is_sideways(int quarter_turns);

struct Transform2D {
    int32_t a = 1, b = 0, tx = 0;
    int32_t c = 0, d = 1, ty = 0;

    // Quarter turns 0 or 255 identity, 1, 2, 3; other values change only tx, ty.
    static Transform2D rotation(int quarter_turns);
    void set_rotation(int quarter_turns);
    // a = d = 1, tx = x, ty = -y (the y axis of the matrix points the other way).
    static Transform2D translation(const Point& p);

    int quadrant() const;
    void map_point(const Point& p, Point& out) const;
    Point map_point(const Point& p) const
    {
        Point out;
        map_point(p, out);
        return out;
    }
    void map_vector(const Point& v, Point& out) const;
    void map_rect(const Rect& r, Rect& out) const;
    // out = this transform followed by second.
    void then(const Transform2D& second, Transform2D& out) const;
    // For transforms whose a, b, c, d are 0, 1 or -1.
    void inverse(Transform2D& out) const;

    bool operator==(const Transform2D&) const = default;
};

// Per channel ((total - weight) * second + weight * first) / total; colours
// are 32-bit with red in the low byte; the alpha byte of the result is 0.
void blend_colours(uint32_t& out, uint32_t first, uint32_t second, int32_t weight, int32_t total);

} // namespace quil
