// Highlight shapes: hit tests of the four kinds with and without tolerance,
// bounds and anchor points, copies and moves, merges as symmetric
// differences band by band, list hits, and drawing by inversion.
#include "layout/highlight_shape.h"

#include "platform/ui/window_system.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace quil {
namespace {

HighlightShape rect_shape(const Rect& r)
{
    HighlightShape s;
    s.set_rect(r);
    return s;
}

// Appending returns a negative number when it fails. The finished list is moved into the shape,
// which owns it from then on.
HighlightShape list_shape(const std::vector<Rect>& rects)
{
    std::unique_ptr<ShapeRects> list = make_shape_rects();
    for (const Rect& r : rects)
        EXPECT_GE(list->append(r), 0);
    HighlightShape s;
    s.set_rect_list(std::move(list));
    return s;
}

// The points are the corners in order. The shape closes the outline itself, so the first point is
// not repeated at the end.
HighlightShape polygon_shape(const std::vector<Point>& points)
{
    std::unique_ptr<ShapePoints> list(new ShapePoints(4));
    for (const Point& p : points)
        EXPECT_GE(list->append(p), 0);
    HighlightShape s;
    s.set_polygon(std::move(list));
    return s;
}

using Pixels = std::set<std::pair<int32_t, int32_t>>;

// Lists the pixels of a shape's rectangles, right and bottom edges excluded. Being a set, it
// counts a pixel covered twice once. Circles and polygons report no rectangles and would give an
// empty set.
Pixels pixels_of(const HighlightShape& s)
{
    Pixels out;
    for (uint32_t i = 0; i < s.rectangle_count(); ++i) {
        const Rect& r = *s.rectangle_at(i);
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            for (int32_t x = r.x; x < r.x + r.width; ++x)
                out.insert({x, y});
    }
    return out;
}

// The plain model that merges are checked against: pixels in exactly one of the two sets, with no
// regard to rows or rectangles.
Pixels symmetric_difference(const Pixels& a, const Pixels& b)
{
    Pixels out;
    for (const auto& p : a)
        if (!b.count(p))
            out.insert(p);
    for (const auto& p : b)
        if (!a.count(p))
            out.insert(p);
    return out;
}

TEST(HighlightShape, FreshAndClearedShapes)
{
    HighlightShape s;
    EXPECT_TRUE(s.is_empty());
    // The default hit bounds reach 10000 in each direction from the origin, so they do not get in
    // the way of ordinary coordinates.
    EXPECT_EQ(s.hit_bounds(), (Rect {-10000, -10000, 20000, 20000}));
    EXPECT_EQ(s.extra_word(), 1u);
    // The point lies inside the hit bounds, but a shape without a kind hits nothing, whatever the
    // tolerance.
    EXPECT_FALSE(s.hit_test({0, 0}, 5));
    // Filled beforehand, like the point below, to show that an empty shape overwrites the output
    // and does not leave it alone.
    Rect b {1, 2, 3, 4};
    s.bounds(b);
    EXPECT_TRUE(b.is_empty());
    Point a {7, 7};
    s.anchor_point(a);
    EXPECT_EQ(a, (Point {0, 0}));
    EXPECT_EQ(s.active_value(), 0);

    s = list_shape({{0, 0, 5, 5}});
    // Narrowed so that the last check proves clear restores the default bounds as well as dropping
    // the list.
    s.set_hit_bounds({0, 0, 1, 1});
    s.clear();
    EXPECT_TRUE(s.is_empty());
    EXPECT_EQ(s.rect_list(), nullptr);
    EXPECT_EQ(s.hit_bounds(), (Rect {-10000, -10000, 20000, 20000}));
}

TEST(HighlightShape, HitTestsByKind)
{
    // Covers x 10 to 29 and y 10 to 19. Tolerance widens the edges but they stay excluded: at
    // tolerance 1 the right edge is 31 and x = 30 hits, at tolerance 2 it is 32 and x = 32 misses.
    const HighlightShape rect = rect_shape({10, 10, 20, 10});
    HighlightShape circle;
    // A distance equal to the radius still hits, so (60, 50) is in. At (58, 58) the squares add up
    // to 64 + 64 = 128, more than 100, and the point is out.
    circle.set_circle({50, 50}, 10);
    // The second row is 4 wide, so (5, 3) falls beside it. Tolerance 2 moves that row's right edge
    // from 4 to 6 and the point hits.
    const HighlightShape list = list_shape({{0, 0, 10, 2}, {0, 2, 4, 2}});
    const HighlightShape square = polygon_shape({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The slope runs where x + y is 20: (9, 9) adds up to 18 and is inside, (15, 15) to 30 and is
    // outside.
    const HighlightShape triangle = polygon_shape({{0, 0}, {20, 0}, {0, 20}});
    struct Case {
        const char* label;
        const HighlightShape* shape;
        Point p;
        int32_t tolerance;
        bool hit;
    };
    const Case cases[] = {
        {"rectangle inside", &rect, {10, 10}, 0, true},
        {"rectangle right edge", &rect, {30, 15}, 0, false},
        {"rectangle bottom edge", &rect, {15, 20}, 0, false},
        {"rectangle last pixel", &rect, {29, 19}, 0, true},
        {"rectangle edge with tolerance", &rect, {30, 15}, 1, true},
        {"rectangle beyond tolerance", &rect, {32, 15}, 2, false},
        {"rectangle left with tolerance", &rect, {8, 8}, 2, true},
        {"circle centre", &circle, {50, 50}, 0, true},
        {"circle rim", &circle, {60, 50}, 0, true},
        {"circle outside", &circle, {61, 50}, 0, false},
        {"circle radius plus tolerance", &circle, {63, 50}, 3, true},
        {"circle diagonal beyond", &circle, {58, 58}, 0, false},
        {"list first row", &list, {9, 1}, 0, true},
        {"list second row", &list, {3, 3}, 0, true},
        {"list gap", &list, {5, 3}, 0, false},
        {"list gap with tolerance", &list, {5, 3}, 2, true},
        {"square inside", &square, {5, 5}, 0, true},
        {"square outside", &square, {11, 5}, 0, false},
        {"triangle inside", &triangle, {4, 4}, 0, true},
        {"triangle beyond the slope", &triangle, {15, 15}, 0, false},
        {"triangle near the slope", &triangle, {9, 9}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.shape->hit_test(c.p, c.tolerance), c.hit) << c.label;

    // The bounds come first: outside them nothing hits.
    HighlightShape bounded = rect_shape({0, 0, 100, 100});
    // The rectangle covers (50, 50), but the narrower hit bounds are tested as well and reject it.
    bounded.set_hit_bounds({0, 0, 10, 10});
    EXPECT_TRUE(bounded.hit_test({5, 5}, 0));
    EXPECT_FALSE(bounded.hit_test({50, 50}, 0));
}

TEST(HighlightShape, BoundsAnchorsAndRectangles)
{
    HighlightShape circle;
    circle.set_circle({50, 40}, 10);
    struct Case {
        const char* label;
        HighlightShape shape;
        Rect bounds;
        Point anchor;
        uint32_t rectangles;
    };
    // A circle's box is its centre less the radius, two radii wide. A polygon's box includes its
    // outermost points: x from 3 to 9 makes a width of 7.
    const Case cases[] = {
        {"rectangle", rect_shape({1, 2, 10, 5}), {1, 2, 10, 5}, {10, 6}, 1},
        {"circle", circle, {40, 30, 20, 20}, {50, 40}, 0},
        {"polygon", polygon_shape({{3, 4}, {9, 4}, {6, 10}}), {3, 4, 7, 7}, {3, 4}, 0},
        {"list", list_shape({{0, 0, 10, 2}, {5, 2, 4, 3}}), {0, 0, 10, 5}, {8, 4}, 2},
        {"empty list", list_shape({}), {0, 0, 0, 0}, {0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Rect b;
        c.shape.bounds(b);
        // For an empty shape only emptiness is compared, so its position does not matter.
        if (c.bounds.is_empty()) {
            EXPECT_TRUE(b.is_empty());
        } else {
            EXPECT_EQ(b, c.bounds);
        }
        Point a;
        // The anchor is the last pixel of a rectangle, (1 + 10 - 1, 2 + 5 - 1) = (10, 6), and for
        // a list that of its last rectangle. A circle gives its centre, a polygon its first point.
        c.shape.anchor_point(a);
        EXPECT_EQ(a, c.anchor);
        EXPECT_EQ(c.shape.rectangle_count(), c.rectangles);
    }
}

TEST(HighlightShape, CopiesAreDeepAndMovesTakeTheLists)
{
    Ref<ShapeLink> link = make_counted<ShapeLink>();
    HighlightShape a = list_shape({{0, 0, 4, 4}});
    a.set_link(link);
    HighlightShape b = a;
    ASSERT_NE(b.rect_list(), nullptr);
    // Different addresses prove that the copy has its own list; the link, in contrast, is shared
    // by both shapes.
    EXPECT_NE(b.rect_list(), a.rect_list());
    EXPECT_EQ(b.link().get(), link.get());
    // Held by the local variable and the shapes a and b.
    EXPECT_EQ(link->references(), 3);
    EXPECT_TRUE(b.hit_test({1, 1}, 0));

    const ShapeRects* list = a.rect_list();
    HighlightShape c = std::move(a);
    // The same address as before the move: the list changed hands and was not copied.
    EXPECT_EQ(c.rect_list(), list);
    EXPECT_EQ(a.rect_list(), nullptr);
    EXPECT_EQ(a.link().get(), nullptr);
    // A shape that was moved from is left empty and usable, with no list and no link.
    EXPECT_TRUE(a.is_empty());
    // Still three, now the local variable, b and c, because the move passed the hold on.
    EXPECT_EQ(link->references(), 3);
}

TEST(HighlightShape, LinkNameAndActiveValue)
{
    class Control : public ShapeActiveObject {
    public:
        bool active = false;
        bool is_active() const override { return active; }
        int32_t value() const override { return 42; }
    };
    HighlightShape s = rect_shape({0, 0, 1, 1});
    SharedWString name;
    EXPECT_FALSE(s.link_name(name));
    Ref<ShapeLink> link = make_counted<ShapeLink>();
    link->action = make_counted<LinkAction>();
    link->action->set_name(SharedWString(u"top"));
    s.set_link(link);
    // The action already has a name, but it is given out only once the link is marked as named.
    EXPECT_FALSE(s.link_name(name)) << "not named";
    link->named = true;
    ASSERT_TRUE(s.link_name(name));
    EXPECT_EQ(std::u16string(name.chars(), name.length()), u"top");

    Ref<Control> control = make_counted<Control>();
    s.set_active_object(control);
    // An attached object counts only while it is active; until then the value is 0, the same as
    // with no object.
    EXPECT_EQ(s.active_value(), 0);
    control->active = true;
    EXPECT_EQ(s.active_value(), 42);
}

// Merging keeps what only one of the two shapes covers, band by band.
TEST(HighlightShape, MergeIsTheSymmetricDifferenceOfRows)
{
    struct Case {
        const char* label;
        std::vector<Rect> a, b;
    };
    // Overlapping runs 0 to 9 and 5 to 14 leave 0 to 4 and 10 to 14. Where a row is the same in
    // both it vanishes, and rows of 8 and 12 pixels leave 8 to 11. Touching runs share no pixel,
    // so both stay whole.
    const Case cases[] = {
        {"disjoint in one row", {{0, 0, 5, 2}}, {{10, 0, 5, 2}}},
        {"overlapping", {{0, 0, 10, 2}}, {{5, 0, 10, 2}}},
        {"contained", {{0, 0, 20, 2}}, {{5, 0, 5, 2}}},
        {"touching", {{0, 0, 5, 2}}, {{5, 0, 5, 2}}},
        {"several rows", {{0, 0, 30, 2}, {0, 2, 30, 2}, {0, 4, 10, 2}},
            {{20, 0, 10, 2}, {0, 2, 30, 2}, {0, 4, 25, 2}}},
        {"identical but one row longer", {{0, 0, 10, 2}, {0, 2, 8, 2}},
            {{0, 0, 10, 2}, {0, 2, 12, 2}}},
        {"three in a row", {{0, 0, 4, 1}, {10, 0, 4, 1}}, {{2, 0, 10, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const HighlightShape a = list_shape(c.a);
        const HighlightShape b = list_shape(c.b);
        HighlightShape out;
        ASSERT_TRUE(a.merge(b, out));
        EXPECT_EQ(pixels_of(out), symmetric_difference(pixels_of(a), pixels_of(b)));
        // Runs that cancel must go altogether; the pixel comparison alone would not notice a
        // rectangle of zero width.
        for (uint32_t i = 0; i < out.rectangle_count(); ++i)
            EXPECT_FALSE(out.rectangle_at(i)->is_empty());
        HighlightShape reverse;
        ASSERT_TRUE(b.merge(a, reverse));
        EXPECT_EQ(pixels_of(reverse), pixels_of(out)) << "merging is symmetric";
    }
}

TEST(HighlightShape, MergeEdgeCases)
{
    const HighlightShape line = rect_shape({3, 4, 20, 10});
    // Starts with a rectangle in it to show that a merge replaces the output and does not add to
    // it.
    HighlightShape out = list_shape({{0, 0, 1, 1}});
    ASSERT_TRUE(line.merge(rect_shape({3, 4, 20, 10}), out));
    EXPECT_TRUE(out.is_empty()) << "two identical lines cancel";

    const HighlightShape empty;
    ASSERT_TRUE(line.merge(empty, out));
    // Merging with an empty shape gives the other one back in its own kind, not turned into a list
    // of one.
    EXPECT_EQ(out.kind(), SHAPE_RECTANGLE);
    EXPECT_EQ(out.rect(), line.rect());
    ASSERT_TRUE(empty.merge(line, out));
    EXPECT_EQ(out.kind(), SHAPE_RECTANGLE);
    EXPECT_EQ(out.rect(), line.rect());

    // The output may be one of the inputs.
    HighlightShape selection = list_shape({{0, 0, 10, 2}});
    // The merge must not overwrite the output while it still reads from it. Runs 0 to 9 and 4 to
    // 13 leave 0 to 3 and 10 to 13.
    ASSERT_TRUE(selection.merge(list_shape({{4, 0, 10, 2}}), selection));
    EXPECT_EQ(pixels_of(selection), pixels_of(list_shape({{0, 0, 4, 2}, {10, 0, 4, 2}})));
    EXPECT_EQ(selection.kind(), SHAPE_RECTANGLE_LIST);
}

TEST(HighlightShape, ListHitTakesTheLastShapeOrTheDefault)
{
    HighlightShapeList list(4);
    Ref<ShapeLink> first = make_counted<ShapeLink>();
    Ref<ShapeLink> second = make_counted<ShapeLink>();
    Ref<ShapeLink> fallback = make_counted<ShapeLink>();
    HighlightShape a = rect_shape({0, 0, 10, 10});
    a.set_link(first);
    HighlightShape b = rect_shape({5, 5, 10, 10});
    b.set_link(second);
    ASSERT_GE(list.append(a), 0);
    ASSERT_GE(list.append(b), 0);
    EXPECT_EQ(shape_list_hit(list, {1, 1}, fallback), first.get());
    // Both rectangles cover (6, 6) and the one appended later wins, as if it lay on top.
    EXPECT_EQ(shape_list_hit(list, {6, 6}, fallback), second.get());
    // The first rectangle ends at 9 and the second runs from 5 to 14, so this point belongs to the
    // second alone, and (15, 15) to neither.
    EXPECT_EQ(shape_list_hit(list, {10, 10}, fallback), second.get());
    EXPECT_EQ(shape_list_hit(list, {15, 15}, fallback), fallback.get()) << "edges excluded";
    list.clear();
    // The local variable and shape a remain; the third hold was that of the copy in the list.
    EXPECT_EQ(first->references(), 2) << "clearing the list releases its shapes";
}

// A drawing context on a headless window of 40 x 30, filled with one colour.
struct Canvas {
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    Canvas()
    {
        // The size here has to match the loops in snapshot, which read 40 x 30 pixels.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 40, 30, false));
        platform::show_window(surface.window_handle(), platform::SW_SHOWNA);
        platform::pump_messages();
    }
    // Row after row, so the pixel at x, y is found at y * 40 + x.
    std::vector<uint32_t> snapshot() const
    {
        const platform::Surface& s = *platform::window_surface(surface.window_handle());
        std::vector<uint32_t> out;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                out.push_back(s.pixel(x, y));
        return out;
    }
};

TEST(HighlightShape, DrawingTwiceRestoresThePage)
{
    HighlightShape circle;
    circle.set_circle({20, 15}, 6);
    const HighlightShape shapes[] = {
        rect_shape({2, 2, 10, 5}),
        list_shape({{0, 0, 30, 3}, {0, 3, 12, 3}}),
        circle,
        polygon_shape({{1, 1}, {30, 5}, {10, 25}}),
    };
    for (const HighlightShape& shape : shapes) {
        SCOPED_TRACE(shape.kind());
        // A new window for each shape, so that no pixels inverted by the one before can be
        // mistaken for its own.
        Canvas canvas;
        canvas.dc.begin_draw(false);
        canvas.dc.set_fill_colour(Colour::rgb(10, 20, 30));
        // The line colour matches the fill, so the rectangle has no border of another colour and
        // the whole page is uniform.
        canvas.dc.set_line_colour(Colour::rgb(10, 20, 30));
        canvas.dc.draw_rect({0, 0, 40, 30}, true);
        const std::vector<uint32_t> before = canvas.snapshot();
        shape.draw(canvas.dc);
        const std::vector<uint32_t> once = canvas.snapshot();
        EXPECT_NE(once, before);
        // Inverting a pixel twice gives back its first value, so the second drawing takes the
        // highlight away without a saved copy of the page.
        shape.draw(canvas.dc);
        // Setting the mode returns the one before it, which makes this call a way to read what
        // draw left behind.
        EXPECT_EQ(canvas.dc.set_invert_mode(0), 0) << "the inverting mode is restored";
        canvas.dc.end_draw();
        EXPECT_EQ(canvas.snapshot(), before);
    }

    // Inverted pixels are those of the rectangles, within the shape's bounds.
    Canvas canvas;
    canvas.dc.begin_draw(false);
    canvas.dc.set_fill_colour(Colour::rgb(10, 20, 30));
    canvas.dc.set_line_colour(Colour::rgb(10, 20, 30));
    canvas.dc.draw_rect({0, 0, 40, 30}, true);
    HighlightShape bounded = rect_shape({0, 0, 20, 20});
    // Drawing keeps to these bounds too, so of the 20 x 20 rectangle just the first 5 x 5 pixels
    // are inverted.
    bounded.set_hit_bounds({0, 0, 5, 5});
    bounded.draw(canvas.dc);
    canvas.dc.end_draw();
    const std::vector<uint32_t> after = canvas.snapshot();
    // Pixel (2, 2): each part is taken from 255, so 10, 20, 30 becomes 245, 235, 225, or F5, EB,
    // E1, with alpha unchanged. Pixel (6, 6) is in the rectangle but outside the bounds and keeps
    // its colour.
    EXPECT_EQ(after[2 * 40 + 2], 0xFFF5EBE1u);
    EXPECT_EQ(after[6 * 40 + 6], 0xFF0A141Eu);
}

} // namespace
} // namespace quil
