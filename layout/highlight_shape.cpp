// Highlight shapes: hit tests, bounds, the merge of selections into
// rectangle rows, and drawing by inversion.
#include "layout/highlight_shape.h"

#include "widgets/drawing_context.h"

#include <algorithm>
#include <new>

namespace quil {

namespace {

// Fresh and cleared shapes let every point through the bounds test.
constexpr Rect OPEN_BOUNDS = {-10000, -10000, 20000, 20000};

// The result is either a complete copy or null, never a part of the list, so a caller needs only a
// null test. The copy keeps the source's page size, while copy_rects below uses the fixed size of
// make_shape_rects.
std::unique_ptr<ShapePoints> copy_points(const ShapePoints& points)
{
    std::unique_ptr<ShapePoints> copy(new (std::nothrow) ShapePoints(points.page_shift()));
    if (copy && !copy->copy_from(points))
        copy.reset();
    return copy;
}

std::unique_ptr<ShapeRects> copy_rects(const ShapeRects& rects)
{
    std::unique_ptr<ShapeRects> copy = make_shape_rects();
    if (copy && !copy->copy_from(rects))
        copy.reset();
    return copy;
}

// Rectangle containment grown by the tolerance on every side.
bool grown_contains(const Rect& r, const Point& p, int32_t tolerance)
{
    // A zero or negative tolerance falls back to the plain test; it never shrinks the rectangle.
    if (tolerance <= 0)
        return r.contains(p);
    // Widened to 64 bits so that edges near the int32 limits cannot wrap. With x 10, width 5 and
    // tolerance 2, the columns 8 to 16 are inside.
    const int64_t t = tolerance;
    return p.x >= r.x - t && p.x < int64_t(r.x) + r.width + t && p.y >= r.y - t
        && p.y < int64_t(r.y) + r.height + t;
}

// The polyline through the points in order, in one call so that no pixel is
// inverted twice.
void draw_points(DrawingContext& dc, const ShapePoints& points)
{
    const uint32_t n = points.count();
    // The shape's points lie in separate pages while draw_polyline takes one plain array, hence
    // the copy. If it cannot be allocated, nothing is drawn.
    std::unique_ptr<Point[]> line(new (std::nothrow) Point[n ? n : 1]);
    if (!line)
        return;
    for (uint32_t i = 0; i < n; ++i)
        line[i] = points[i];
    dc.draw_polyline(line.get(), n);
}

} // namespace

std::unique_ptr<ShapeRects> make_shape_rects()
{
    std::unique_ptr<ShapeRects> rects(new (std::nothrow) ShapeRects(SHAPE_LIST_PAGE_SHIFT));
    if (rects && !rects->reserve_pages(SHAPE_LIST_TABLE_SLOTS))
        rects.reset();
    return rects;
}

// Goes further than clear(), which leaves the extra word, the radius, the geometry rectangle and
// both references as they are.
void HighlightShape::init()
{
    m_bounds = OPEN_BOUNDS;
    m_kind = SHAPE_NONE;
    m_extra_word = 1;
    m_rect = Rect();
    m_polygon.reset();
    m_rects.reset();
    m_radius = 0;
    m_link.reset();
    m_active.reset();
}

void HighlightShape::copy_values(const HighlightShape& other)
{
    m_bounds = other.m_bounds;
    m_kind = other.m_kind;
    m_extra_word = other.m_extra_word;
    m_rect = other.m_rect;
    m_radius = other.m_radius;
}

HighlightShape& HighlightShape::operator=(const HighlightShape& other)
{
    if (this == &other)
        return *this;
    // The lists are copied into locals first, so this shape's own lists stay untouched until both
    // copies are known to be good.
    std::unique_ptr<ShapePoints> points;
    std::unique_ptr<ShapeRects> rects;
    bool ok = true;
    if (other.m_polygon) {
        points = copy_points(*other.m_polygon);
        ok = points != nullptr;
    }
    if (ok && other.m_rects) {
        rects = copy_rects(*other.m_rects);
        ok = rects != nullptr;
    }
    // The references are taken over before the failure check, and clear() does not drop them, so a
    // shape whose lists could not be copied still carries the other's link and active object.
    m_link = other.m_link;
    m_active = other.m_active;
    if (!ok) {
        clear();
        return *this;
    }
    copy_values(other);
    m_polygon = std::move(points);
    m_rects = std::move(rects);
    return *this;
}

HighlightShape& HighlightShape::operator=(HighlightShape&& other) noexcept
{
    // Without this test a shape moved onto itself would be emptied by the clear() at the end.
    if (this == &other)
        return *this;
    copy_values(other);
    m_polygon = std::move(other.m_polygon);
    m_rects = std::move(other.m_rects);
    m_link = std::move(other.m_link);
    m_active = std::move(other.m_active);
    // The lists are gone from other by now; its kind must not go on naming them, and its bounds
    // open up again.
    other.clear();
    return *this;
}

void HighlightShape::set_rect(const Rect& r)
{
    m_kind = SHAPE_RECTANGLE;
    m_rect = r;
}

void HighlightShape::set_circle(const Point& centre, int32_t radius)
{
    m_kind = SHAPE_CIRCLE;
    // The centre shares the storage of the geometry rectangle, with zero width and height;
    // centre() reads it back from there.
    m_rect = {centre.x, centre.y, 0, 0};
    m_radius = radius;
}

void HighlightShape::set_polygon(std::unique_ptr<ShapePoints> points)
{
    m_kind = SHAPE_POLYGON;
    m_polygon = std::move(points);
    m_rect = Rect();
    // A missing or empty list still makes the kind a polygon, with an empty box. The other methods
    // therefore check the list themselves before they use its points.
    if (!m_polygon || m_polygon->count() == 0)
        return;
    int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (uint32_t i = 0; i < m_polygon->count(); ++i) {
        const Point& q = (*m_polygon)[i];
        left = std::min<int64_t>(left, q.x);
        top = std::min<int64_t>(top, q.y);
        right = std::max<int64_t>(right, q.x);
        bottom = std::max<int64_t>(bottom, q.y);
    }
    // The box holds its last row and column: containment excludes them.
    m_rect = {int32_t(left), int32_t(top), int32_t(std::min<int64_t>(right - left + 1, INT32_MAX)),
        int32_t(std::min<int64_t>(bottom - top + 1, INT32_MAX))};
}

void HighlightShape::set_rect_list(std::unique_ptr<ShapeRects> list)
{
    m_kind = SHAPE_RECTANGLE_LIST;
    m_rects = std::move(list);
}

void HighlightShape::clear()
{
    m_kind = SHAPE_NONE;
    m_bounds = OPEN_BOUNDS;
    m_polygon.reset();
    m_rects.reset();
}

// Even-odd test: counts the edges that cross p's row to the right of p, and an odd count means
// inside. The edge from the last point back to the first is included, so the list need not repeat
// its first point. The caller makes sure that the list exists.
bool HighlightShape::polygon_contains(const Point& p) const
{
    const ShapePoints& v = *m_polygon;
    const uint32_t n = v.count();
    bool inside = false;
    for (uint32_t i = 0, j = n - 1; i < n; j = i++) {
        const int64_t xi = v[i].x, yi = v[i].y, xj = v[j].x, yj = v[j].y;
        // Each edge owns its upper end but not its lower one, so a row through a vertex shared by
        // two edges running on downwards counts it once. Horizontal edges never span a row, which
        // also keeps yj - yi from being zero below.
        const bool spans = (yi <= p.y && p.y < yj) || (yj <= p.y && p.y < yi);
        if (!spans)
            continue;
        // Whether the edge crosses p's row right of p, multiplied out by
        // (yj - yi): the comparison turns round where that is negative.
        const int64_t left = (yj - yi) * (p.x - xi);
        const int64_t right = (p.y - yi) * (xj - xi);
        // For the edge from (0, 0) to (10, 10) and p = (3, 5), i is the second point: left is -10
        // * -7 = 70 and right is -5 * -10 = 50. As yj < yi, 70 > 50 means a crossing to the right,
        // at x = 5.
        if (yj > yi ? left < right : left > right)
            inside = !inside;
    }
    return inside;
}

bool HighlightShape::hit_test(const Point& p, int32_t tolerance) const
{
    // The tolerance does not widen this first test: a point outside the hit bounds misses however
    // near the shape is.
    if (!m_bounds.contains(p))
        return false;
    switch (m_kind) {
    case SHAPE_CIRCLE: {
        const int64_t reach = int64_t(tolerance) + m_radius;
        const int64_t dx = int64_t(m_rect.x) - p.x;
        const int64_t dy = int64_t(m_rect.y) - p.y;
        // Comparing squares avoids a root. The rim counts as inside, unlike a rectangle's right
        // and bottom edges: radius 5 holds a point 3 across and 4 down, as 25 >= 25.
        return reach * reach >= dx * dx + dy * dy;
    }
    case SHAPE_RECTANGLE_LIST:
        if (!m_rects)
            return false;
        for (uint32_t i = 0; i < m_rects->count(); ++i) {
            if (grown_contains((*m_rects)[i], p, tolerance))
                return true;
        }
        return false;
    case SHAPE_RECTANGLE:
        return grown_contains(m_rect, p, tolerance);
    case SHAPE_POLYGON:
        // Polygons ignore the tolerance. The box test comes first because it is cheap and spares
        // most distant points the walk over the edges.
        return m_polygon && m_polygon->count() > 0 && m_rect.contains(p) && polygon_contains(p);
    default:
        return false;
    }
}

void HighlightShape::bounds(Rect& out) const
{
    switch (m_kind) {
    case SHAPE_RECTANGLE:
    case SHAPE_POLYGON:
        out = m_rect;
        return;
    case SHAPE_CIRCLE:
        out = {m_rect.x - m_radius, m_rect.y - m_radius, 2 * m_radius, 2 * m_radius};
        return;
    case SHAPE_RECTANGLE_LIST:
        out = Rect();
        for (uint32_t i = 0; m_rects && i < m_rects->count(); ++i)
            out.unite((*m_rects)[i]);
        return;
    default:
        out = Rect();
    }
}

void HighlightShape::anchor_point(Point& out) const
{
    switch (m_kind) {
    case SHAPE_RECTANGLE:
        out = {m_rect.x + m_rect.width - 1, m_rect.y + m_rect.height - 1};
        return;
    case SHAPE_CIRCLE:
        out = centre();
        return;
    case SHAPE_POLYGON:
        // A polygon or list without entries falls through to (0, 0) at the end.
        if (m_polygon && m_polygon->count() > 0) {
            out = (*m_polygon)[0];
            return;
        }
        break;
    case SHAPE_RECTANGLE_LIST:
        if (m_rects && m_rects->count() > 0) {
            const Rect& last = m_rects->back();
            out = {last.x + last.width - 1, last.y + last.height - 1};
            return;
        }
        break;
    default:
        break;
    }
    out = {0, 0};
}

uint32_t HighlightShape::rectangle_count() const
{
    if (m_kind == SHAPE_RECTANGLE)
        return 1;
    return m_rects ? m_rects->count() : 0;
}

const Rect* HighlightShape::rectangle_at(uint32_t i) const
{
    // The kind is tested before the list, in step with rectangle_count(), so an index below that
    // count gives a rectangle and any other gives null.
    if (m_kind == SHAPE_RECTANGLE)
        return i == 0 ? &m_rect : nullptr;
    return m_rects && i < m_rects->count() ? m_rects->at(i) : nullptr;
}

bool HighlightShape::link_name(SharedWString& out) const
{
    // When this returns false, out keeps its old text. A named link without an action returns true
    // with the text released.
    if (!m_link || !m_link->named)
        return false;
    if (m_link->action)
        out = m_link->action->name();
    else
        out.release();
    return true;
}

int32_t HighlightShape::active_value() const
{
    return m_active && m_active->is_active() ? m_active->value() : 0;
}

bool HighlightShape::merge(const HighlightShape& other, HighlightShape& out) const
{
    if (other.is_empty()) {
        if (&out != this)
            out = *this;
        return true;
    }
    if (is_empty()) {
        if (&out != &other)
            out = other;
        return true;
    }
    const uint32_t total = rectangle_count() + other.rectangle_count();
    std::unique_ptr<Rect[]> all(new (std::nothrow) Rect[total ? total : 1]);
    std::unique_ptr<ShapeRects> result = make_shape_rects();
    if (!all || !result) {
        out.clear();
        return false;
    }
    uint32_t n = 0;
    // Works on copies of the rectangles, which is why out may be one of the two shapes.
    for (const HighlightShape* s : {this, &other}) {
        for (uint32_t i = 0; i < s->rectangle_count(); ++i)
            all[n++] = *s->rectangle_at(i);
    }
    // Brings rectangles of equal top and height together as one band, ordered from left to right
    // within it; the sweep below depends on both.
    std::sort(all.get(), all.get() + n, [](const Rect& a, const Rect& b) {
        if (a.y != b.y)
            return a.y < b.y;
        if (a.height != b.height)
            return a.height < b.height;
        if (a.x != b.x)
            return a.x < b.x;
        return a.width < b.width;
    });
    bool ok = true;
    auto emit = [&](int64_t from, int64_t to, const Rect& band) {
        // Empty runs are where the two shapes cancelled: they cover nothing.
        if (to > from && ok)
            ok = result->append({int32_t(from), band.y, int32_t(to - from), band.height}) >= 0;
    };
    for (uint32_t first = 0; first < n;) {
        const Rect& band = all[first];
        uint32_t end = first + 1;
        while (end < n && all[end].y == band.y && all[end].height == band.height)
            ++end;
        // The open run from c to d is covered once so far and not yet written out.
        int64_t c = band.x;
        int64_t d = int64_t(band.x) + band.width;
        for (uint32_t i = first + 1; i < end; ++i) {
            const int64_t rx = all[i].x;
            const int64_t rend = rx + all[i].width;
            // An overlap writes the part before it, drops the shared part and keeps the rest open.
            // Runs 0-10 and 5-15 write 0-5, then leave 10-15 open; two equal runs leave nothing.
            // This takes it that neither shape overlaps itself within a band, as a run covered
            // three times would not cancel properly.
            if (rx < d) {
                emit(c, rx, band);
                c = std::min(d, rend);
                d = std::max(d, rend);
            } else {
                emit(c, d, band);
                c = rx;
                d = rend;
            }
        }
        emit(c, d, band);
        first = end;
    }
    if (!ok) {
        out.clear();
        return false;
    }
    if (result->count() == 0)
        out.clear();
    else
        out.set_rect_list(std::move(result));
    // A result built from rectangles does not touch out's link or active object, whereas the early
    // returns above copy those of the shape that is not empty.
    return true;
}

void HighlightShape::draw(DrawingContext& dc) const
{
    dc.push_clip();
    dc.intersect_clip(m_bounds);
    // The former mode is kept so that it can be put back below, together with the clip, for
    // whatever is drawn next.
    const int previous = dc.set_invert_mode(1);
    const Colour white = Colour::rgb(255, 255, 255);
    dc.set_fill_colour(white);
    dc.set_line_colour(white);
    switch (m_kind) {
    case SHAPE_RECTANGLE:
        dc.draw_rect(m_rect, true);
        break;
    case SHAPE_CIRCLE:
        dc.draw_circle(centre(), m_radius, true);
        break;
    case SHAPE_POLYGON:
        if (m_polygon)
            draw_points(dc, *m_polygon);
        break;
    case SHAPE_RECTANGLE_LIST:
        // Each rectangle is inverted separately, so pixels shared by two of them would turn back;
        // the lists built by merge() have no overlaps within a band.
        for (uint32_t i = 0; m_rects && i < m_rects->count(); ++i)
            dc.draw_rect((*m_rects)[i], true);
        break;
    default:
        break;
    }
    dc.set_invert_mode(previous);
    dc.pop_clip();
}

ShapeLink* shape_list_hit(
    const HighlightShapeList& list, const Point& p, const Ref<ShapeLink>& default_link)
{
    // Runs backwards so that the later of two overlapping shapes wins. Counting down to 1 and
    // using i - 1 keeps the unsigned index from wrapping on an empty list.
    for (uint32_t i = list.count(); i > 0; --i) {
        const HighlightShape& shape = list[i - 1];
        if (shape.hit_test(p, 0))
            return shape.link().get();
    }
    return default_link.get();
}

} // namespace quil
