// HighlightShape: the area of something the reader can point at or select on
// a page (a link's text over several lines, an image-map area, the current
// selection, the focused item). The page view collects one shape per active
// item, hit-tests the pointer against them and draws the focused or selected
// one by inverting its pixels, so that drawing a shape twice restores the
// page and merging two selections leaves their symmetric difference.
//
// Shapes own their point and rectangle lists and share the counted records
// of their link and active object. Objects of the user-interface thread.
#pragma once

#include "core/base/counted.h"
#include "core/containers/chunk_array.h"
#include "core/util/geometry.h"
#include "layout/link_action.h"

#include <cstdint>
#include <memory>

namespace quil {

class DrawingContext;
class SharedWString;

enum HighlightShapeKind : uint32_t {
    SHAPE_NONE = 0,
    SHAPE_RECTANGLE = 1,
    SHAPE_CIRCLE = 2,
    SHAPE_POLYGON = 3,
    SHAPE_RECTANGLE_LIST = 4,
};

// Rectangle lists: pages of 16 rectangles.
constexpr uint8_t SHAPE_LIST_PAGE_SHIFT = 4;
constexpr uint32_t SHAPE_LIST_TABLE_SLOTS = 8;

using ShapeRects = ChunkArray<Rect>;
using ShapePoints = ChunkArray<Point>;

// The link of an active item: its action, and whether its name is offered
// (link_name).
class ShapeLink : public Counted {
public:
    LinkActionRef action;
    bool named = false;
};

// An object whose state a shape reports (a form control of an image map).
class ShapeActiveObject : public Counted {
public:
    virtual bool is_active() const = 0;
    virtual int32_t value() const = 0;
};

class HighlightShape {
public:
    HighlightShape() { init(); }
    HighlightShape(const HighlightShape& other) { *this = other; }
    HighlightShape(HighlightShape&& other) noexcept { *this = std::move(other); }
    // Deep copy of the lists, shared references. A list that cannot be
    // copied leaves this shape cleared (kind 0).
    HighlightShape& operator=(const HighlightShape& other);
    // Takes the lists and references; other keeps neither.
    HighlightShape& operator=(HighlightShape&& other) noexcept;
    ~HighlightShape() = default;

    // Kind 0, no lists, no references, bounds that let every point through.
    void init();
    void set_rect(const Rect& r);
    void set_circle(const Point& centre, int32_t radius);
    // Kind 3 over the points, which it takes; the geometry rectangle becomes
    // the smallest one that holds every point.
    void set_polygon(std::unique_ptr<ShapePoints> points);
    // Kind 4 over the list, which it takes (the old list is freed).
    void set_rect_list(std::unique_ptr<ShapeRects> list);
    // Kind 0, bounds reset, lists freed; the references stay.
    void clear();
    bool is_empty() const { return m_kind == SHAPE_NONE; }
    uint32_t kind() const { return m_kind; }

    // The rectangle a hit test checks first; the whole plane for a fresh or
    // cleared shape.
    const Rect& hit_bounds() const { return m_bounds; }
    void set_hit_bounds(const Rect& r) { m_bounds = r; }
    uint32_t extra_word() const { return m_extra_word; }
    void set_extra_word(uint32_t word) { m_extra_word = word; }

    // Containment excludes right and bottom edges; tolerance grows each
    // rectangle (or the circle's radius) by that many pixels.
    bool hit_test(const Point& p, int32_t tolerance) const;
    // Kinds 1 and 3: the geometry rectangle; 2: the circle's square; 4: the
    // union of the rectangles; others: an empty rectangle.
    void bounds(Rect& out) const;
    // Kind 1: its last pixel; 2: the centre; 3: the first point; 4: the last
    // pixel of the last rectangle; others (0, 0).
    void anchor_point(Point& out) const;
    // Kind 1: its one rectangle; others the rectangles of their list.
    uint32_t rectangle_count() const;
    const Rect* rectangle_at(uint32_t i) const;

    const Ref<ShapeLink>& link() const { return m_link; }
    void set_link(Ref<ShapeLink> link) { m_link = std::move(link); }
    void set_active_object(Ref<ShapeActiveObject> object) { m_active = std::move(object); }
    // True, with the name of the link's action, when the link is named.
    bool link_name(SharedWString& out) const;
    // The active object's value while it is active, else 0.
    int32_t active_value() const;

    const Rect& rect() const { return m_rect; }
    Point centre() const { return {m_rect.x, m_rect.y}; }
    int32_t radius() const { return m_radius; }
    const ShapePoints* polygon() const { return m_polygon.get(); }
    const ShapeRects* rect_list() const { return m_rects.get(); }

    // The two shapes' rectangles band by band (equal top and height) with
    // what both cover cancelled, as a rectangle list in out (which may be
    // either shape); out is cleared when nothing is left, and a copy of one
    // shape when the other is empty. False when memory runs out (out is then
    // cleared).
    [[nodiscard]] bool merge(const HighlightShape& other, HighlightShape& out) const;

    // Inverts the shape's pixels within its bounds.
    void draw(DrawingContext& dc) const;

private:
    bool polygon_contains(const Point& p) const;
    // Everything but the lists and references.
    void copy_values(const HighlightShape& other);

    Rect m_bounds;
    uint32_t m_kind = SHAPE_NONE;
    uint32_t m_extra_word = 1;
    // Kind 1: the rectangle; 2: x and y are the centre; 3: the points' box.
    Rect m_rect;
    std::unique_ptr<ShapePoints> m_polygon;
    std::unique_ptr<ShapeRects> m_rects;
    int32_t m_radius = 0;
    Ref<ShapeLink> m_link;
    Ref<ShapeActiveObject> m_active;
};

using HighlightShapeList = ChunkArray<HighlightShape>;

// A new empty rectangle list with the shapes' page size; null when memory
// runs out.
std::unique_ptr<ShapeRects> make_shape_rects();

// The link of the last shape of the list that holds the point (tolerance
// 0), else default_link; borrowed from the list.
ShapeLink* shape_list_hit(
    const HighlightShapeList& list, const Point& p, const Ref<ShapeLink>& default_link);

} // namespace quil
