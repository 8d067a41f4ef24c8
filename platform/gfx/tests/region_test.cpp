// Regions: which pixels each shape covers, what union, intersection and
// difference leave, the border a frame takes, and filling on a surface.
#include "platform/gfx/region.h"

#include <gtest/gtest.h>

#include <string>

namespace quil::platform {
namespace {

// Regions are built from shapes, combined, and checked pixel by pixel with contains(), by their
// bounds and by their area. The area is the sum over the rectangles a region is made of, which
// equals its pixel count only while those rectangles do not overlap. Shapes leave out their right
// and bottom edges, so neighbours that share an edge coordinate join without gap or overlap. The
// last test paints a region and its frame through a DeviceContext and compares the surface with
// contains().
int64_t area(const Region& r)
{
    int64_t n = 0;
    // The width is widened before the multiplication, so a large rectangle does not overflow 32
    // bits.
    for (const IntRect& rect : r.rectangles())
        n += int64_t(rect.width()) * rect.height();
    return n;
}

TEST(RegionShapes, EachShapeCoversItsPixels)
{
    // The tip is at the top and the base on row 25. On row 20 the sides are at x = 34.6 and 74.6,
    // so (60, 20) is inside.
    const IntPoint triangle[] = {{25, 0}, {37, 25}, {87, 25}};
    struct Case {
        const char* label;
        Region region;
        int32_t x, y;
        bool inside;
    } cases[] = {
        {"a rectangle's first pixel", Region::rectangle({2, 3, 12, 8}), 2, 3, true},
        {"a rectangle leaves out its right edge", Region::rectangle({2, 3, 12, 8}), 12, 5, false},
        {"a rectangle leaves out its bottom edge", Region::rectangle({2, 3, 12, 8}), 5, 8, false},
        {"an empty rectangle", Region::rectangle({5, 5, 5, 9}), 5, 6, false},
        {"a rounded corner is cut", Region::rounded_rectangle({0, 25, 250, 100}, 10, 10), 0, 25,
            false},
        {"the bottom right corner is cut", Region::rounded_rectangle({0, 25, 250, 100}, 10, 10),
            249, 99, false},
        {"the middle of the top edge", Region::rounded_rectangle({0, 25, 250, 100}, 10, 10), 125,
            25, true},
        {"the left edge below the corner", Region::rounded_rectangle({0, 25, 250, 100}, 10, 10), 0,
            30, true},
        {"near the corner inside", Region::rounded_rectangle({0, 25, 250, 100}, 10, 10), 3, 26,
            true},
        {"a triangle's tip", Region::polygon(triangle, 3), 25, 0, true},
        {"beside the tip", Region::polygon(triangle, 3), 24, 0, false},
        {"inside the triangle", Region::polygon(triangle, 3), 60, 20, true},
        {"right of the triangle", Region::polygon(triangle, 3), 120, 10, false},
        {"the triangle's base row is left out", Region::polygon(triangle, 3), 60, 25, false},
        {"two points are no polygon", Region::polygon(triangle, 2), 25, 0, false},
    };
    // The label is printed on failure, as the cases share this one check.
    for (const Case& c : cases)
        EXPECT_EQ(c.region.contains(c.x, c.y), c.inside) << c.label;
    // A rounded rectangle is as wide in its middle rows as the rectangle
    // and symmetric from left to right and top to bottom.
    Region round = Region::rounded_rectangle({0, 0, 40, 30}, 10, 10);
    EXPECT_EQ(round.bounds(), (IntRect {0, 0, 40, 30}));
    // Compares each pixel with the one half a turn around the centre, so (0, 0) goes with (39,
    // 29).
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(round.contains(x, y), round.contains(39 - x, 29 - y)) << x << "," << y;
}

TEST(RegionCombinations, UnionIntersectionAndDifference)
{
    const Region a = Region::rectangle({0, 0, 10, 10});
    const Region b = Region::rectangle({5, 5, 15, 15});
    struct Case {
        const char* label;
        Region result;
        // The squares share 5 x 5 = 25 pixels: the union has 100 + 100 - 25 = 175 and the
        // difference 100 - 25 = 75. The hole takes 4 x 4 = 16 from 100.
        int64_t area;
        // Taking away a corner or a hole leaves the outer bounds as they were; an empty result has
        // the all-zero rectangle.
        IntRect bounds;
    } cases[] = {
        {"union", a.united(b), 175, {0, 0, 15, 15}},
        {"intersection", a.intersected(b), 25, {5, 5, 10, 10}},
        {"difference", a.subtracted(b), 75, {0, 0, 10, 10}},
        {"disjoint intersection", a.intersected(Region::rectangle({20, 0, 30, 5})), 0, {}},
        {"a hole", a.subtracted(Region::rectangle({3, 3, 7, 7})), 84, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(area(c.result), c.area) << c.label;
        EXPECT_EQ(c.result.bounds(), c.bounds) << c.label;
    }
    // (7, 7) lies in the part both squares share, which the difference gives up.
    EXPECT_FALSE(a.subtracted(b).contains(7, 7));
    EXPECT_TRUE(a.united(b).contains(14, 14));
    EXPECT_TRUE(a.intersected(Region::rectangle({20, 0, 30, 5})).empty());
    // Two halves make the whole rectangle, one band of one span.
    Region halves = Region::rectangle({0, 0, 10, 5}).united(Region::rectangle({0, 5, 10, 10}));
    EXPECT_EQ(halves, a);
    // Equal bands that touch have to be joined into one rectangle, not merely cover the same
    // pixels.
    EXPECT_EQ(halves.rectangles().size(), 1u);
    // Side by side, touching: one span.
    EXPECT_EQ(Region::rectangle({0, 0, 5, 10}).united(Region::rectangle({5, 0, 10, 10})), a);
    EXPECT_EQ(a.offset(3, -2), Region::rectangle({3, -2, 13, 8}));
}

TEST(RegionFrame, TheBorderIsAsWideAsAskedAndFollowsTheWholeShape)
{
    Region box = Region::rectangle({0, 0, 10, 8});
    Region border = box.frame(2, 2);
    // A border of 2 on each side leaves 6 x 4 inside. (2, 2) and (7, 5) below are the first and
    // last pixels of that inner part.
    EXPECT_EQ(area(border), 80 - 6 * 4);
    EXPECT_TRUE(border.contains(0, 0));
    EXPECT_TRUE(border.contains(1, 4));
    EXPECT_TRUE(border.contains(9, 7));
    EXPECT_FALSE(border.contains(2, 2));
    EXPECT_FALSE(border.contains(7, 5));
    // A bubble: no border runs where the pointer joins the body.
    const IntPoint pointer[] = {{25, 0}, {37, 25}, {87, 25}};
    Region bubble
        = Region::rounded_rectangle({0, 25, 250, 100}, 10, 10).united(Region::polygon(pointer, 3));
    Region edge = bubble.frame(2, 2);
    // The pointer's row 24 lies right above this pixel, so it is inside the joined shape. At (120,
    // 25) nothing lies above, and the border runs there.
    EXPECT_FALSE(edge.contains(60, 25)) << "where the pointer meets the body";
    EXPECT_FALSE(edge.contains(60, 26));
    EXPECT_TRUE(edge.contains(120, 25)) << "the body's top beside the pointer";
    EXPECT_TRUE(edge.contains(125, 99));
    EXPECT_TRUE(edge.contains(25, 0)) << "the pointer's tip";
}

TEST(RegionDrawing, FillAndFrameTouchOnlyTheRegion)
{
    Surface s(20, 12, 0xFF000000u);
    DeviceContext dc(&s, 0, 0, {0, 0, 20, 12});
    const IntPoint triangle[] = {{10, 0}, {2, 10}, {18, 10}};
    Region shape = Region::polygon(triangle, 3);
    fill_region(dc, shape, Brush::solid(0x0000FF)); // red
    // The frame comes second because it lies within the region: filling afterwards would paint
    // over it.
    frame_region(dc, shape, Brush::solid(0x00FF00), 1, 1); // green
    int red = 0, green = 0, black = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            const ColorRef c = colorref_from_argb(s.pixel(x, y));
            const bool in = shape.contains(x, y);
            red += c == 0x0000FF;
            green += c == 0x00FF00;
            black += c == 0;
            // A pixel has colour exactly where the region contains it, which catches both gaps and
            // spills.
            EXPECT_EQ(c != 0, in) << x << "," << y;
        }
    EXPECT_GT(red, 0);
    EXPECT_GT(green, 0);
    // Green replaces red along the edge, so together they count each pixel of the region once.
    EXPECT_EQ(red + green, area(shape));
    EXPECT_EQ(black, 20 * 12 - area(shape));
}

} // namespace
} // namespace quil::platform
