// Pixel rules of the device context: line ends, fills, inversion, clipping,
// origin, blits, gradients and scrolling.
#include "platform/gfx/device_context.h"

#include <gtest/gtest.h>

namespace quil::platform {
namespace {

constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t BLUE = 0xFF0000FFu;

struct Canvas {
    Surface surface {20, 12, WHITE};
    DeviceContext dc {&surface, 0, 0, {0, 0, 20, 12}};
    int count(uint32_t p) const
    {
        int n = 0;
        for (int y = 0; y < surface.height(); ++y)
            for (int x = 0; x < surface.width(); ++x)
                n += surface.pixel(x, y) == p;
        return n;
    }
};

TEST(DeviceContextLines, PolylineLeavesOutItsLastPoint)
{
    struct Case {
        IntPoint a, b;
        int drawn;
    } cases[]
        = {{{0, 0}, {10, 0}, 10}, {{2, 1}, {2, 9}, 8}, {{0, 0}, {5, 5}, 5}, {{9, 9}, {3, 9}, 6}};
    for (const Case& c : cases) {
        Canvas cv;
        cv.dc.select_pen({false, rgb(255, 0, 0)});
        IntPoint pts[] = {c.a, c.b};
        cv.dc.polyline(pts, 2);
        EXPECT_EQ(cv.count(RED), c.drawn);
        EXPECT_EQ(cv.surface.pixel(c.a.x, c.a.y), RED);
        EXPECT_EQ(cv.surface.pixel(c.b.x, c.b.y), WHITE);
    }
}

TEST(DeviceContextLines, NullPenDrawsNothing)
{
    Canvas cv;
    cv.dc.select_pen({true, 0});
    IntPoint pts[] = {{0, 0}, {10, 0}};
    cv.dc.polyline(pts, 2);
    EXPECT_EQ(cv.count(WHITE), 240);
}

TEST(DeviceContextFills, RectangleCoversLeftToRightExclusive)
{
    Canvas cv;
    cv.dc.select_pen({false, rgb(0, 0, 255)});
    cv.dc.select_brush(Brush::solid(rgb(255, 0, 0)));
    cv.dc.rectangle(2, 3, 8, 7); // 6 x 4: frame 16 pixels, inside 4 x 2
    EXPECT_EQ(cv.count(BLUE), 16);
    EXPECT_EQ(cv.count(RED), 8);
    EXPECT_EQ(cv.surface.pixel(8, 3), WHITE);
    EXPECT_EQ(cv.surface.pixel(2, 7), WHITE);
    Canvas nopen;
    nopen.dc.select_pen({true, 0});
    nopen.dc.select_brush(Brush::solid(rgb(255, 0, 0)));
    nopen.dc.rectangle(2, 3, 8, 7);
    EXPECT_EQ(nopen.count(RED), 24);
    Canvas fill;
    fill.dc.fill_rect({1, 1, 4, 3}, Brush::solid(rgb(0, 0, 255)));
    EXPECT_EQ(fill.count(BLUE), 6);
}

TEST(DeviceContextFills, EllipseAndRoundRectStayInTheirBox)
{
    for (int kind = 0; kind < 2; ++kind) {
        Canvas cv;
        cv.dc.select_pen({false, rgb(0, 0, 255)});
        cv.dc.select_brush(Brush::solid(rgb(255, 0, 0)));
        if (kind == 0)
            cv.dc.ellipse(2, 2, 12, 10);
        else
            cv.dc.round_rect(2, 2, 12, 10, 6, 6);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 20; ++x) {
                if (x < 2 || x >= 12 || y < 2 || y >= 10) {
                    EXPECT_EQ(cv.surface.pixel(x, y), WHITE) << x << "," << y;
                }
            }
        EXPECT_EQ(cv.surface.pixel(2, 2), WHITE); // rounded corner
        EXPECT_EQ(cv.surface.pixel(7, 6), RED);
        EXPECT_EQ(cv.surface.pixel(7, 2), BLUE);
    }
}

TEST(DeviceContextInvert, NotTwiceRestoresAndXorUsesThePenColour)
{
    Canvas cv;
    cv.surface.fill({0, 0, 20, 12}, 0xFF123456u);
    cv.dc.set_rop2(R2_NOT);
    cv.dc.select_pen({true, 0});
    cv.dc.select_brush(Brush::solid(0));
    cv.dc.rectangle(0, 0, 10, 10);
    EXPECT_EQ(cv.surface.pixel(5, 5), 0xFFEDCBA9u);
    cv.dc.rectangle(0, 0, 10, 10);
    EXPECT_EQ(cv.count(0xFF123456u), 240);
    cv.dc.set_rop2(R2_XORPEN);
    cv.dc.select_pen({false, rgb(0xFF, 0, 0)});
    IntPoint pts[] = {{0, 0}, {4, 0}};
    cv.dc.polyline(pts, 2);
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFFED3456u);
    cv.dc.polyline(pts, 2);
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFF123456u);
}

TEST(DeviceContextClip, IntersectOriginAndReset)
{
    Canvas cv;
    cv.dc.set_viewport_origin(5, 2);
    EXPECT_TRUE(cv.dc.intersect_clip_rect(0, 0, 4, 4)); // device 5..9 x 2..6
    cv.dc.fill_rect({-10, -10, 30, 30}, Brush::solid(rgb(255, 0, 0)));
    EXPECT_EQ(cv.count(RED), 16);
    EXPECT_EQ(cv.surface.pixel(5, 2), RED);
    EXPECT_EQ(cv.surface.pixel(9, 2), WHITE);
    IntRect box = cv.dc.clip_box();
    EXPECT_EQ(box, (IntRect {0, 0, 4, 4}));
    EXPECT_FALSE(cv.dc.intersect_clip_rect(10, 10, 12, 12)); // disjoint: empty
    cv.dc.select_clip_rect(nullptr);
    cv.dc.fill_rect({0, 0, 1, 1}, Brush::solid(rgb(0, 0, 255)));
    EXPECT_EQ(cv.surface.pixel(5, 2), BLUE);
}

TEST(DeviceContextClip, WindowContextStaysInItsLimit)
{
    Surface s(20, 12, WHITE);
    DeviceContext child(&s, 4, 3, {0, 0, 6, 5}); // a child window at (4, 3), 6 x 5
    child.fill_rect({-5, -5, 50, 50}, Brush::solid(rgb(255, 0, 0)));
    int n = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x)
            n += s.pixel(x, y) == RED;
    EXPECT_EQ(n, 30);
    EXPECT_EQ(s.pixel(4, 3), RED);
    EXPECT_EQ(s.pixel(10, 3), WHITE);
}

TEST(DeviceContextBlits, CopyKeyAlphaStretchAndRops)
{
    auto src_surface = std::make_shared<Surface>(4, 2, 0xFF00FF00u);
    src_surface->set_pixel(1, 0, 0xFFFF00FFu); // key colour (255, 0, 255)
    src_surface->set_pixel(2, 1, 0x80FF0000u); // half-transparent red
    DeviceContext mem;
    mem.select_surface(src_surface);

    Canvas copy;
    EXPECT_TRUE(copy.dc.bit_blt(1, 1, 4, 2, mem, 0, 0, SRCCOPY));
    EXPECT_EQ(copy.surface.pixel(2, 1), 0xFFFF00FFu);
    EXPECT_EQ(copy.surface.pixel(1, 1), 0xFF00FF00u);

    Canvas keyed;
    keyed.dc.transparent_blt(1, 1, 4, 2, mem, 0, 0, 4, 2, rgb(255, 0, 255));
    EXPECT_EQ(keyed.surface.pixel(2, 1), WHITE);
    EXPECT_EQ(keyed.surface.pixel(3, 1), 0xFF00FF00u);

    Canvas alpha;
    alpha.dc.alpha_blend(0, 0, 4, 2, mem, 0, 0, 4, 2, 255, true);
    EXPECT_EQ(alpha.surface.pixel(2, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(alpha.surface.pixel(0, 0), 0xFF00FF00u);

    Canvas stretch;
    stretch.dc.stretch_blt(0, 0, 8, 4, mem, 0, 0, 4, 2, SRCCOPY);
    EXPECT_EQ(stretch.surface.pixel(2, 0), 0xFFFF00FFu);
    EXPECT_EQ(stretch.surface.pixel(3, 1), 0xFFFF00FFu);
    EXPECT_EQ(stretch.surface.pixel(4, 0), 0xFF00FF00u);
    EXPECT_EQ(stretch.surface.pixel(8, 0), WHITE);

    Canvas inv;
    inv.dc.bit_blt(0, 0, 4, 2, mem, 0, 0, SRCINVERT);
    inv.dc.bit_blt(0, 0, 4, 2, mem, 0, 0, SRCINVERT);
    EXPECT_EQ(inv.count(WHITE), 240);
}

TEST(DeviceContextGradient, EndsAreTheTwoColours)
{
    Canvas cv;
    cv.dc.gradient_fill({0, 0, 11, 2}, rgb(0, 0, 0), rgb(200, 100, 0), false);
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(cv.surface.pixel(10, 1), 0xFFC86400u);
    EXPECT_EQ(cv.surface.pixel(5, 0), 0xFF643200u);
    EXPECT_EQ(cv.surface.pixel(11, 0), WHITE);
}

TEST(DeviceContextScroll, MovesPixelsAndReportsTheUncoveredStrip)
{
    Canvas cv;
    for (int y = 0; y < 12; ++y)
        cv.surface.fill({0, y, 20, y + 1}, 0xFF000000u | uint32_t(y));
    IntRect uncovered;
    EXPECT_TRUE(cv.dc.scroll(0, -3, {0, 0, 20, 12}, nullptr, &uncovered));
    EXPECT_EQ(cv.surface.pixel(7, 0), 0xFF000003u);
    EXPECT_EQ(cv.surface.pixel(7, 8), 0xFF00000Bu);
    EXPECT_EQ(uncovered, (IntRect {0, 9, 20, 12}));
    EXPECT_TRUE(cv.dc.scroll(2, 0, {0, 0, 10, 12}, nullptr, &uncovered));
    EXPECT_EQ(uncovered, (IntRect {0, 0, 2, 12}));
}

TEST(DeviceContextBits, PaletteIndicesThroughThePalette)
{
    Canvas cv;
    uint8_t bits[] = {0, 1, 2, 0, 1, 1, 0, 0}; // 3 x 2, stride 4
    ColorRef pal[] = {rgb(0, 0, 255), rgb(255, 0, 0), rgb(0, 0, 0)};
    cv.dc.set_bits_8(18, 10, 3, 2, bits, 4, pal, 3); // cut at the right edge
    EXPECT_EQ(cv.surface.pixel(18, 10), BLUE);
    EXPECT_EQ(cv.surface.pixel(19, 10), RED);
    EXPECT_EQ(cv.surface.pixel(19, 11), RED);
}

} // namespace
} // namespace quil::platform
