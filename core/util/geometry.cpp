// Rectangle, span and size operations, the quarter-turn transform and the
// colour blend used by the drawing code.
#include "core/util/geometry.h"

#include <algorithm>
#include <cstdlib>

namespace quil {

namespace {

// Does the integer arithmetic for placing, clipping, scrolling and turning rectangles, and mixes
// two colours. Right and bottom edges are exclusive, so a rectangle's last column is x + width -
// 1. Results go either to an out parameter or into the object itself. place_beside builds on
// clamp_inside and on the overlap area, which comes from intersect. Size, is_sideways and
// Transform2D share the turn numbers: 1 and 2 are the quarter turns, 3 is the half turn.
int64_t overlap_area(const Rect& a, const Rect& b)
{
    Rect i;
    if (!a.intersect(b, i))
        return 0;
    return int64_t(i.width) * i.height;
}

void set_piece(Rect& out, int32_t x, int32_t y, int32_t w, int32_t h)
{
    out = {x, y, w, h};
    if (w < 1 || h < 1)
        out.width = out.height = 0;
}

} // namespace

void Size::rotate(int quarter_turns)
{
    if (quarter_turns == 1 || quarter_turns == 2)
        transpose();
}

void Size::transpose()
{
    std::swap(width, height);
}

int32_t Size::fit_within(const Size& limit, bool keep_aspect)
{
    if (width <= limit.width && height <= limit.height)
        return 0;
    if (!keep_aspect) {
        width = std::min(width, limit.width);
        height = std::min(height, limit.height);
        return height;
    }
    int64_t w = width, h = height;
    if (height > limit.height) {
        // When both sides are too large, the products compare the aspect ratios without dividing.
        // 400x300 into 200x200 gives 60000 < 80000, so the width is the tighter side and the
        // result is 200x150; 300x400 goes on to the height case and becomes 150x200.
        if (width > limit.width && h * limit.width < int64_t(limit.height) * w) {
            width = limit.width;
            height = w ? int32_t(h * width / w) : 0;
            return height;
        }
        height = limit.height;
        width = h ? int32_t(w * height / h) : 0;
        return width;
    }
    width = limit.width;
    height = w ? int32_t(h * width / w) : 0;
    return height;
}

void Span::normalize(Span& out) const
{
    out = *this;
    // A negative length reaches backwards from start: start 10 with length -4 becomes start 6 with
    // length 4.
    if (length < 0) {
        out.start = start + length;
        out.length = -length;
    }
}

bool Span::within(const Span& other) const
{
    if (length < 1)
        return true;
    return start >= other.start && end() <= other.end();
}

bool Span::intersect(const Span& other, Span& out) const
{
    int32_t s = std::max(start, other.start);
    int32_t e = std::min(end(), other.end());
    out.start = s;
    out.length = std::max(0, e - s);
    return out.length > 0;
}

void Rect::inflate(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    x -= left;
    y -= top;
    width += left + right;
    height += top + bottom;
}

bool Rect::is_inside(const Rect& other) const
{
    if (is_empty())
        return true;
    if (other.is_empty())
        return false;
    // contains treats the far edges as exclusive, so the last pixel is tested and not the corner
    // at right() and bottom(); equal rectangles count as inside.
    return other.contains({x, y}) && other.contains({x + width - 1, y + height - 1});
}

bool Rect::overlaps(const Rect& other) const
{
    return !is_empty() && !other.is_empty() && x < other.right() && other.x < right()
        && y < other.bottom() && other.y < bottom();
}

bool Rect::intersect(const Rect& other, Rect& out) const
{
    // The edges are worked out before out is written, so out may be this rectangle or other. When
    // the rows do not meet, x and width of out keep their old values.
    int32_t top = std::max(y, other.y);
    int32_t h = std::min(bottom(), other.bottom()) - top;
    int32_t left = std::max(x, other.x);
    int32_t w = std::min(right(), other.right()) - left;
    out.y = top;
    out.height = h;
    if (h < 1)
        return false;
    out.x = left;
    out.width = w;
    return w > 0;
}

void Rect::unite(const Rect& other)
{
    if (width == 0 || height == 0) {
        *this = other;
        return;
    }
    if (other.width == 0 || other.height == 0)
        return;
    int32_t l = std::min(x, other.x), t = std::min(y, other.y);
    int32_t r = std::max(right(), other.right()), b = std::max(bottom(), other.bottom());
    *this = {l, t, r - l, b - t};
}

bool Rect::abuts(const Rect& other) const
{
    // Two rectangles abut when they share a whole edge; touching along only part of an edge does
    // not count.
    if (x == other.x && width == other.width && (bottom() == other.y || other.bottom() == y))
        return true;
    return y == other.y && height == other.height && (right() == other.x || other.right() == x);
}

void Rect::corner(Point& out, int c) const
{
    switch (c) {
    case 0:
        out = {x, y};
        break;
    case 1:
        out = {x + width, y};
        break;
    case 2:
        out = {x + width, y + height};
        break;
    case 3:
        out = {x, y + height};
        break;
    default:
        break;
    }
}

void Rect::set_corner(int c, const Point& p)
{
    switch (c) {
    case 0:
        x = p.x, y = p.y;
        break;
    case 1:
        x = p.x - width, y = p.y;
        break;
    case 2:
        x = p.x - width, y = p.y - height;
        break;
    case 3:
        x = p.x, y = p.y - height;
        break;
    default:
        break;
    }
}

bool Rect::fit_at_corner(int c, const Point& p, const Size& size, const Rect& bounds)
{
    // A side equal to its bound also counts as cut, so true means that both sides are strictly
    // smaller than the bounds.
    bool cut_w = size.width >= bounds.width;
    bool cut_h = size.height >= bounds.height;
    width = cut_w ? bounds.width : size.width;
    if (cut_w)
        x = 0;
    height = cut_h ? bounds.height : size.height;
    if (cut_h)
        y = 0;
    if (cut_w && cut_h)
        return false;
    set_corner(c, p);
    if (x < bounds.x)
        x = bounds.x;
    else if (right() > bounds.right())
        x = bounds.right() - width;
    if (y < bounds.y)
        y = bounds.y;
    else if (bottom() > bounds.bottom())
        y = bounds.bottom() - height;
    return !cut_w && !cut_h;
}

void Rect::side_strip(int side, int32_t thickness, Rect& out) const
{
    out = *this;
    switch (side) {
    case 0:
        out.height = std::min(thickness, height);
        break;
    case 1:
        out.width = std::min(thickness, width);
        break;
    case 2:
        out.width = std::min(thickness, width);
        out.x = right() - out.width;
        break;
    case 3:
        out.height = std::min(thickness, height);
        out.y = bottom() - out.height;
        break;
    default:
        break;
    }
}

void Rect::side_band(int side, int32_t offset, int32_t length, Rect& out) const
{
    out = *this;
    if (offset < 0)
        offset = 0;
    bool vertical = side == 0 || side == 3; // band depth runs along the height
    int32_t extent = vertical ? height : width;
    // offset is measured inwards from the named side, and depth is cut to what remains: with
    // height 100, offset 30 and length 80, from is 30 and depth 70. A negative length gives depth
    // 0.
    int32_t from = std::min(offset, extent);
    int32_t depth = std::min(length, extent - from);
    if (depth < 0)
        depth = 0;
    switch (side) {
    case 0:
        out.y = y + from, out.height = depth;
        break;
    case 1:
        out.x = x + from, out.width = depth;
        break;
    case 2:
        out.x = right() - from - depth, out.width = depth;
        break;
    case 3:
        out.y = bottom() - from - depth, out.height = depth;
        break;
    default:
        break;
    }
}

void Rect::cut_side(int side, int32_t amount, Rect& out) const
{
    out = *this;
    switch (side) {
    case 0:
        out.y += amount, out.height -= amount;
        break;
    case 1:
        out.x += amount, out.width -= amount;
        break;
    case 2:
        out.width -= amount;
        break;
    case 3:
        out.height -= amount;
        break;
    default:
        break;
    }
}

void Rect::split_around(int32_t ix, int32_t iy, int32_t iw, int32_t ih, Rect& out_right,
    Rect& out_left, Rect& out_top, Rect& out_bottom) const
{
    // The copy keeps the source values should one of the out rectangles be this one. Left and
    // right take the full height, top and bottom only the inner width, so an inner rectangle that
    // lies inside yields pieces without overlap.
    Rect self = *this;
    set_piece(out_left, self.x, self.y, ix - self.x, self.height);
    set_piece(out_right, ix + iw, self.y, self.right() - (ix + iw), self.height);
    set_piece(out_top, ix, self.y, iw, iy - self.y);
    set_piece(out_bottom, ix, iy + ih, iw, self.bottom() - (iy + ih));
}

void Rect::scroll_exposed(int32_t dx, int32_t dy, Rect& vertical, Rect& horizontal) const
{
    int32_t adx = std::abs(dx), ady = std::abs(dy);
    // Moving the contents left (dx < 0) uncovers a strip at the right edge, otherwise at the left;
    // dy works alike for bottom and top. The horizontal strip leaves out the vertical one's
    // columns: 100x50 at the origin with dx -10 and dy 5 gives {90, 0, 10, 50} and {0, 0, 90, 5}.
    vertical = {dx < 0 ? right() - adx : x, y, adx, height};
    horizontal = {dx < 0 ? x : x + adx, dy < 0 ? bottom() - ady : y, width - adx, ady};
}

bool Rect::clamp_inside(const Rect& bounds)
{
    // The near edges are corrected last, so a rectangle larger than bounds starts at their left
    // and top and runs over on the far side.
    if (right() > bounds.right())
        x = bounds.right() - width;
    if (bottom() > bounds.bottom())
        y = bounds.bottom() - height;
    if (x < bounds.x)
        x = bounds.x;
    if (y < bounds.y)
        y = bounds.y;
    return width <= bounds.width && height <= bounds.height;
}

bool Rect::subtract_overlap(const Rect& other, Rect& out) const
{
    Rect i;
    if (!intersect(other, i)) {
        out = *this;
        return true;
    }
    // Whole rows are removed even when the overlap covers only part of the width. An overlap that
    // touches neither top nor bottom would leave two pieces, so out is not written and the result
    // is false.
    if (i.y == y) {
        out = {x, y + i.height, width, height - i.height};
        return true;
    }
    if (i.bottom() == bottom()) {
        out = {x, y, width, height - i.height};
        return true;
    }
    return false;
}

bool Rect::place_beside(const Rect& bounds, const Rect& anchor)
{
    const Point tries[4] = {{anchor.x, anchor.bottom()}, {anchor.x, anchor.y - height},
        {anchor.right(), anchor.y}, {anchor.x - width, anchor.y}};
    Rect best = *this;
    bool best_fits = false;
    int64_t best_overlap = -1;
    for (const Point& p : tries) {
        Rect r = {p.x, p.y, width, height};
        bool fits = r.clamp_inside(bounds);
        int64_t o = overlap_area(r, anchor);
        // Strictly less keeps the earlier try on a tie, in the order below, above, right, left; -1
        // marks that no try has been taken yet.
        if (best_overlap < 0 || o < best_overlap) {
            best = r;
            best_fits = fits;
            best_overlap = o;
        }
    }
    *this = best;
    return best_fits;
}

int32_t Rect::set_center_x(int32_t cx, bool adjust_odd)
{
    // With cx 10 and width 5 this gives 8, or 7 with adjust_odd; an even width is not affected.
    x = cx - width / 2 - ((adjust_odd && (width & 1)) ? 1 : 0);
    return x;
}

int32_t Rect::set_center_y(int32_t cy, bool adjust_odd)
{
    y = cy - height / 2 - ((adjust_odd && (height & 1)) ? 1 : 0);
    return y;
}

bool is_sideways(int quarter_turns)
{
    return quarter_turns == 1 || quarter_turns == 2;
}

Transform2D Transform2D::rotation(int quarter_turns)
{
    Transform2D t;
    t.set_rotation(quarter_turns);
    return t;
}

void Transform2D::set_rotation(int quarter_turns)
{
    tx = ty = 0;
    switch (quarter_turns) {
    case 0:
    case 255:
        a = d = 1, b = c = 0;
        break;
    case 1:
        // Maps (x, y) to (y, -x); case 2 is its reverse, (-y, x).
        a = d = 0, b = 1, c = -1;
        break;
    case 2:
        a = d = 0, b = -1, c = 1;
        break;
    case 3:
        a = d = -1, b = c = 0;
        break;
    default:
        break;
    }
}

Transform2D Transform2D::translation(const Point& p)
{
    Transform2D t;
    t.tx = p.x;
    t.ty = -p.y;
    return t;
}

int Transform2D::quadrant() const
{
    if (a == -1)
        return 3;
    if (a != 0)
        return 0;
    return b == 1 ? 2 : 1;
}

void Transform2D::map_point(const Point& p, Point& out) const
{
    Point r = {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
    out = r;
}

void Transform2D::map_vector(const Point& v, Point& out) const
{
    Point r = {a * v.x + b * v.y, c * v.x + d * v.y};
    out = r;
}

void Transform2D::map_rect(const Rect& r, Rect& out) const
{
    Point o;
    map_point({r.x, r.y}, o);
    int32_t w = a * r.width + b * r.height;
    int32_t h = c * r.width + d * r.height;
    // A negative extent means that the origin maps to the last pixel instead of the first, hence
    // the + 1: {0, 0, 10, 20} under turn 1 gives h -10, so y becomes -9 and the rows run from -9
    // to 0.
    if (w < 0) {
        o.x += w + 1;
        w = -w;
    }
    if (h < 0) {
        o.y += h + 1;
        h = -h;
    }
    out = {o.x, o.y, w, h};
}

void Transform2D::then(const Transform2D& s, Transform2D& out) const
{
    Transform2D r;
    // Points pass through this transform first and then through s, so the order matters. The
    // result is gathered in r because out may be either operand.
    r.a = s.a * a + s.b * c;
    r.b = s.a * b + s.b * d;
    r.tx = s.a * tx + s.b * ty + s.tx;
    r.c = s.c * a + s.d * c;
    r.d = s.c * b + s.d * d;
    r.ty = s.c * tx + s.d * ty + s.ty;
    out = r;
}

void Transform2D::inverse(Transform2D& out) const
{
    Transform2D r;
    if (a != 0) {
        // 1 and -1 are their own reciprocals, so a and d carry over; in the other branch b and c
        // change places. The translation is turned back and negated.
        r.a = a;
        r.d = d;
        r.b = r.c = 0;
        r.tx = -tx * a;
        r.ty = -ty * d;
    } else {
        r.a = r.d = 0;
        r.b = c;
        r.c = b;
        r.tx = -ty * c;
        r.ty = -tx * b;
    }
    out = r;
}

void blend_colours(uint32_t& out, uint32_t first, uint32_t second, int32_t weight, int32_t total)
{
    if (total == 0) {
        out = first & 0xFFFFFF;
        return;
    }
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int64_t f = (first >> shift) & 0xFF, s = (second >> shift) & 0xFF;
        // weight is the share of first: channel values 200 and 100 with weight 1 of 4 give (3 *
        // 100 + 1 * 200) / 4 = 125.
        int64_t v = ((int64_t(total) - weight) * s + int64_t(weight) * f) / total;
        result |= uint32_t(v & 0xFF) << shift;
    }
    out = result;
}

} // namespace quil
