/*
 * Pins down the arithmetic of the geometry types with small hand-checked cases: rectangles, spans,
 * sizes, transforms and colour blending. The cases concentrate on edges, such as empty shapes,
 * shapes that merely touch and requests larger than the space available. Several tests reuse one
 * output variable from step to step, so the order of the statements matters within a test. Side,
 * corner and rotation codes appear as plain numbers, and the expected values show what each one
 * selects.
 */
#include "core/util/geometry.h"

#include <gtest/gtest.h>

using namespace quil;

TEST(RectBasics, ContainsIntersectUnite)
{
    Rect r {0, 0, 10, 10};
    // The right and bottom edges are exclusive: a rectangle of 10 by 10 at the origin ends with
    // pixel {9, 9}.
    EXPECT_FALSE(r.contains({10, 10}));
    EXPECT_TRUE(r.contains({9, 9}));

    Rect out {-1, -1, -1, -1};
    // Touching is not intersecting: the other rectangle starts at x 10, where r has already ended.
    EXPECT_FALSE(r.intersect({10, 0, 5, 5}, out));
    EXPECT_TRUE(r.intersect({5, 5, 10, 10}, out));
    EXPECT_EQ(out, (Rect {5, 5, 5, 5}));
    Rect untouched {-1, -1, -1, -1};
    EXPECT_FALSE(r.intersect({0, 20, 5, 5}, untouched));
    EXPECT_EQ(untouched.x, -1); // x and width are not written when the rows miss
    EXPECT_EQ(untouched.width, -1);

    Rect e {0, 0, 0, 0};
    // An empty rectangle adds nothing to a union. Here the empty one takes over the other's
    // position, so the origin is not pulled in.
    e.unite({5, 5, 2, 2});
    EXPECT_EQ(e, (Rect {5, 5, 2, 2}));
    Rect u {0, 0, 2, 2};
    u.unite({5, 5, 2, 2});
    EXPECT_EQ(u, (Rect {0, 0, 7, 7}));
    // The width is 0, so u keeps its height of 7 although this rectangle reaches down to 3 + 9 =
    // 12.
    u.unite({3, 3, 0, 9});
    EXPECT_EQ(u, (Rect {0, 0, 7, 7}));
}

TEST(RectBasics, InsideOverlapsAbuts)
{
    Rect outer {0, 0, 10, 10};
    // 2 + 8 = 10 ends exactly on the outer edge and is still inside; a width of 9 would end at 11.
    EXPECT_TRUE((Rect {2, 2, 8, 8}).is_inside(outer));
    EXPECT_FALSE((Rect {2, 2, 9, 8}).is_inside(outer));
    // An empty rectangle counts as inside wherever it lies, but nothing that has an area is inside
    // an empty one.
    EXPECT_TRUE((Rect {50, 50, 0, 3}).is_inside(outer));
    EXPECT_FALSE(outer.is_inside({0, 0, 0, 0}));
    EXPECT_TRUE(outer.overlaps({9, 9, 5, 5}));
    EXPECT_FALSE(outer.overlaps({10, 0, 5, 5}));
    // Abutting means sharing an edge without a gap: y 10 meets the bottom edge, -3 + 3 = 0 meets
    // the left one, and y 11 leaves one row between.
    EXPECT_TRUE(outer.abuts({0, 10, 10, 4}));
    EXPECT_TRUE(outer.abuts({-3, 0, 3, 10}));
    EXPECT_FALSE(outer.abuts({0, 11, 10, 4}));

    Rect g {1, 2, 3, 4};
    // The amounts are left, top, right and bottom: x is 1 - 1, y is 2 - 1, the width 3 + 1 + 2 and
    // the height 4 + 1 + 2.
    g.inflate(1, 1, 2, 2);
    EXPECT_EQ(g, (Rect {0, 1, 6, 7}));
    EXPECT_EQ(g.bottom_right(), (Point {6, 8}));
    // Setting an edge keeps the opposite one in place, so the height becomes 10 - 1 = 9.
    g.set_right(10);
    g.set_bottom(10);
    EXPECT_EQ(g, (Rect {0, 1, 10, 9}));
    Rect unb;
    unb.set_unbounded();
    EXPECT_EQ(unb, (Rect {-8192, -8192, 16384, 16384}));
}

TEST(RectPlacement, CornersFitAndPlaceBeside)
{
    Rect r {10, 20, 30, 40};
    Point p {-1, -1};
    // Corner 2 is the bottom right one: 10 + 30 and 20 + 40.
    r.corner(p, 2);
    EXPECT_EQ(p, (Point {40, 60}));
    r.corner(p, 7);
    EXPECT_EQ(p, (Point {40, 60}));
    // Corner 1 is the top right one. The rectangle moves and keeps its size, so x is 100 - 30 =
    // 70.
    r.set_corner(1, {100, 100});
    EXPECT_EQ(r, (Rect {70, 100, 30, 40}));

    Rect f;
    // With its bottom right corner at {100, 100} the rectangle would start at 50 and end at 100,
    // 20 past the bounds, so it shifts back to 30.
    EXPECT_TRUE(f.fit_at_corner(2, {100, 100}, {50, 50}, {0, 0, 80, 80}));
    EXPECT_EQ(f, (Rect {30, 30, 50, 50}));
    // 90 does not fit into 80 at any position; the size is cut to the bounds and the result is
    // false.
    EXPECT_FALSE(f.fit_at_corner(0, {5, 5}, {90, 90}, {0, 0, 80, 80}));
    EXPECT_EQ(f.width, 80);
    EXPECT_EQ(f.height, 80);

    Rect popup {0, 0, 50, 20};
    // The preferred place is below the anchor, at 100 + 10 = 110, with the left edges lined up.
    EXPECT_TRUE(popup.place_beside({0, 0, 800, 600}, {100, 100, 30, 10}));
    EXPECT_EQ(popup, (Rect {100, 110, 50, 20}));
    // No room below: above wins.
    Rect low {0, 0, 50, 20};
    // Below would end at 590 + 10 + 20 = 620, past 600, so the popup goes to 590 - 20 = 570.
    EXPECT_TRUE(low.place_beside({0, 0, 800, 600}, {100, 590, 30, 10}));
    EXPECT_EQ(low, (Rect {100, 570, 50, 20}));

    Rect c {0, 0, 100, 100};
    // A width of 100 cannot be moved into 50, which is reported as false.
    EXPECT_TRUE(c.clamp_inside({0, 0, 50, 500}) == false);
    Rect m {90, 90, 20, 20};
    EXPECT_TRUE(m.clamp_inside({0, 0, 100, 100}));
    EXPECT_EQ(m, (Rect {80, 80, 20, 20}));
}

TEST(RectPieces, StripsBandsCutsAndSplits)
{
    Rect r {0, 0, 100, 50};
    Rect out;
    // Side 2 is the right edge and side 3 the bottom one. A strip thicker than the rectangle, such
    // as 80 of 50, is cut to the whole.
    r.side_strip(2, 10, out);
    EXPECT_EQ(out, (Rect {90, 0, 10, 50}));
    r.side_strip(3, 80, out);
    EXPECT_EQ(out, (Rect {0, 0, 100, 50}));
    r.side_band(0, 10, 20, out);
    EXPECT_EQ(out, (Rect {0, 10, 100, 20}));
    r.side_band(1, -5, 500, out);
    EXPECT_EQ(out, (Rect {0, 0, 100, 50}));
    // The band starts 10 above the bottom edge, and its thickness of 100 is cut to the 40 rows
    // that remain.
    r.side_band(3, 10, 100, out);
    EXPECT_EQ(out, (Rect {0, 0, 100, 40}));
    r.cut_side(1, 30, out);
    EXPECT_EQ(out, (Rect {30, 0, 70, 50}));
    r.cut_side(3, 5, out);
    EXPECT_EQ(out, (Rect {0, 0, 100, 45}));

    Rect right, left, top, bottom;
    // Left and right take the full height, while top and bottom take just the width of the hole,
    // so the four pieces do not overlap.
    r.split_around(10, 10, 20, 20, right, left, top, bottom);
    EXPECT_EQ(left, (Rect {0, 0, 10, 50}));
    EXPECT_EQ(right, (Rect {30, 0, 70, 50}));
    EXPECT_EQ(top, (Rect {10, 0, 20, 10}));
    EXPECT_EQ(bottom, (Rect {10, 30, 20, 20}));
    r.split_around(0, 0, 100, 50, right, left, top, bottom);
    EXPECT_EQ(left.width, 0);
    EXPECT_EQ(left.height, 0);

    Rect v, h;
    // Moving by -5 uncovers five columns at the right, moving by 3 uncovers three rows at the top.
    // The rows stop at x 95, so the shared corner is not reported twice.
    r.scroll_exposed(-5, 3, v, h);
    EXPECT_EQ(v, (Rect {95, 0, 5, 50}));
    EXPECT_EQ(h, (Rect {0, 0, 95, 3}));

    Rect rest;
    // The result is true when what remains is a single rectangle. Rows 20 to 29 in the middle
    // would leave two pieces, hence the false below; without overlap the whole rectangle remains.
    EXPECT_TRUE(r.subtract_overlap({0, 0, 100, 10}, rest));
    EXPECT_EQ(rest, (Rect {0, 10, 100, 40}));
    EXPECT_TRUE(r.subtract_overlap({0, 40, 100, 30}, rest));
    EXPECT_EQ(rest, (Rect {0, 0, 100, 40}));
    EXPECT_FALSE(r.subtract_overlap({0, 20, 100, 10}, rest));
    EXPECT_TRUE(r.subtract_overlap({0, 200, 1, 1}, rest));
    EXPECT_EQ(rest, r);
}

TEST(RectPieces, Centres)
{
    Rect r {0, 0, 11, 10};
    EXPECT_EQ(r.center_x(), 5);
    // Half of 11 is rounded down to 5 or, with true, up to 6, which gives 45 and 44. An even
    // height of 10 gives 45 in either case.
    EXPECT_EQ(r.set_center_x(50, false), 45);
    EXPECT_EQ(r.set_center_x(50, true), 44);
    EXPECT_EQ(r.set_center_y(50, true), 45);
}

TEST(SpanAndSize, Operations)
{
    Span out;
    EXPECT_FALSE((Span {0, 10}).intersect({10, 5}, out));
    EXPECT_EQ(out.length, 0);
    EXPECT_TRUE((Span {0, 10}).intersect({5, 10}, out));
    EXPECT_EQ(out, (Span {5, 5}));
    (Span {10, -4}).normalize(out);
    // A negative length runs backwards from the start: 10 down to 6 is the span {6, 4}.
    EXPECT_EQ(out, (Span {6, 4}));
    EXPECT_TRUE((Span {3, 0}).within({10, 1}));
    EXPECT_TRUE((Span {2, 3}).within({0, 5}));
    EXPECT_FALSE((Span {2, 4}).within({0, 5}));
    EXPECT_TRUE((Span {2, 3}).contains(4));
    EXPECT_FALSE((Span {2, 3}).contains(5));

    Size s {400, 300};
    // Keeping the proportions, the tighter side decides: 400 to 200 halves the height to 150,
    // while the tall case is limited by its height and gets 100 * 200 / 400 = 50.
    s.fit_within({200, 200}, true);
    EXPECT_EQ(s, (Size {200, 150}));
    Size tall {100, 400};
    tall.fit_within({200, 200}, true);
    EXPECT_EQ(tall, (Size {50, 200}));
    Size wide {400, 100};
    wide.fit_within({200, 200}, true);
    EXPECT_EQ(wide, (Size {200, 50}));
    Size cut {400, 100};
    // Without the proportions each side is cut by itself, so the height of 100 stays.
    cut.fit_within({200, 200}, false);
    EXPECT_EQ(cut, (Size {200, 100}));
    Size r {3, 7};
    r.rotate(1);
    EXPECT_EQ(r, (Size {7, 3}));
    r.rotate(3);
    EXPECT_EQ(r, (Size {7, 3}));
    EXPECT_TRUE((Size {0, 5}).is_empty());
}

TEST(Transform, RotationsMapAndInvert)
{
    Transform2D t = Transform2D::rotation(1);
    // Rotation 1 takes {x, y} to {y, -x}.
    EXPECT_EQ(t.map_point({2, 3}), (Point {3, -2}));
    Transform2D inv;
    t.inverse(inv);
    EXPECT_EQ(inv.map_point({3, -2}), (Point {2, 3}));

    // The mapped rectangle covers exactly the mapped pixels.
    Rect out;
    // Pixels 0 to 9 across and 0 to 19 down map to x 0 to 19 and y -9 to 0, hence the top at -9
    // and not at -10.
    t.map_rect({0, 0, 10, 20}, out);
    EXPECT_EQ(out, (Rect {0, -9, 20, 10}));

    EXPECT_EQ(Transform2D::rotation(0).quadrant(), 0);
    // Quadrant numbers differ from rotation codes: 1 and 2 change places, 0 and 3 stay.
    EXPECT_EQ(Transform2D::rotation(1).quadrant(), 2);
    EXPECT_EQ(Transform2D::rotation(2).quadrant(), 1);
    EXPECT_EQ(Transform2D::rotation(3).quadrant(), 3);
    EXPECT_EQ(Transform2D::rotation(255), Transform2D());
    EXPECT_TRUE(is_sideways(2));
    EXPECT_FALSE(is_sideways(3));

    // Composition and inverse agree with mapping point by point, for every
    // quarter turn combined with a translation.
    for (int q = 0; q < 4; ++q) {
        Transform2D rot = Transform2D::rotation(q), moved, back, round;
        rot.then(Transform2D::translation({7, -4}), moved);
        moved.inverse(back);
        moved.then(back, round);
        EXPECT_EQ(round, Transform2D()) << q;
        for (Point p : {Point {0, 0}, Point {5, -3}, Point {-2, 9}}) {
            Point step = Transform2D::translation({7, -4}).map_point(rot.map_point(p));
            EXPECT_EQ(moved.map_point(p), step);
            EXPECT_EQ(back.map_point(moved.map_point(p)), p);
        }
        Rect mapped;
        rot.map_rect({1, 2, 3, 4}, mapped);
        // {3, 5} is the last pixel of {1, 2, 3, 4}. Both extreme pixels must be covered, and the
        // area of 12 rules out a result that is too large.
        Point corner_a = rot.map_point({1, 2}), corner_b = rot.map_point({3, 5});
        EXPECT_TRUE(mapped.contains(corner_a)) << q;
        EXPECT_TRUE(mapped.contains(corner_b)) << q;
        EXPECT_EQ(int64_t(mapped.width) * mapped.height, 12);
    }
    // The vertical part of a translation is subtracted when a point is mapped, and vectors ignore
    // the translation altogether.
    EXPECT_EQ(Transform2D::translation({3, 4}).map_point({0, 0}), (Point {3, -4}));
    Point v;
    Transform2D::translation({3, 4}).map_vector({1, 1}, v);
    EXPECT_EQ(v, (Point {1, 1}));
}

TEST(Colours, Blend)
{
    uint32_t out = 0;
    // The first colour has weight 1 of 2, so each 0xFF channel becomes 0x7F, rounded down. Weight
    // 0 gives the second colour and full weight the first.
    blend_colours(out, 0xFFFF00FFu, 0x000000, 1, 2); // the top byte is dropped
    EXPECT_EQ(out, 0x7F007Fu);
    blend_colours(out, 0x102030, 0x405060, 0, 4);
    EXPECT_EQ(out, 0x405060u);
    blend_colours(out, 0x102030, 0x405060, 4, 4);
    EXPECT_EQ(out, 0x102030u);
}
