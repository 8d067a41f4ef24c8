// Pixel rules of the device context: line ends, fills, inversion, clipping,
// origin, blits (within one surface too), text coverage, gradients and
// scrolling.
#include "platform/gfx/device_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quil::platform {
namespace {

// Each test draws through a DeviceContext onto a small Surface in memory, then reads single pixels
// or counts them. Colours go in as ColorRef values made with rgb() and come back as 0xAARRGGBB
// words, so WHITE, RED and BLUE spell out the opaque form a drawing call should leave. Canvas
// supplies a fresh white surface with a context over all of it, so no clip, pen or raster
// operation carries over from case to case. The tests of text, scrolling and copies within one
// surface keep a copy from before the call and work out each expected pixel from it.
constexpr uint32_t WHITE = 0xFFFFFFFFu;
constexpr uint32_t RED = 0xFFFF0000u;
constexpr uint32_t BLUE = 0xFF0000FFu;

// Walks the width and height of a, so b has to be at least as large. Each comparison adds 0 or 1.
int differing_from(const Surface& a, const Surface& b)
{
    int n = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// The surface is declared before the context because members are built in that order and the
// context is given the surface's address. A copied Canvas would hold a context that still points
// at the first one's surface.
struct Canvas {
    Surface surface {20, 12, WHITE};
    DeviceContext dc {&surface, 0, 0, {0, 0, 20, 12}};
    // Compares whole words, alpha included, so a pixel of the right colour with another alpha is
    // not counted.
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
        // The longer of the two distances, since a line sets one pixel per step and stops before
        // its end: (0, 0) to (10, 0) sets x = 0 to 9. The last case runs right to left, which
        // tells "the last point" apart from "the rightmost point".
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
    // 240 is 20 x 12, the whole surface.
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
    // Without a pen the brush also takes the pixels the frame would have had, so all 6 x 4 = 24
    // turn red.
    Canvas nopen;
    nopen.dc.select_pen({true, 0});
    nopen.dc.select_brush(Brush::solid(rgb(255, 0, 0)));
    nopen.dc.rectangle(2, 3, 8, 7);
    EXPECT_EQ(nopen.count(RED), 24);
    Canvas fill;
    // The rectangle holds left, top, right and bottom with the last two exclusive: 3 x 2 = 6
    // pixels.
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
        // (7, 6) is the middle of the box and shows the brush; (7, 2) is the middle of its top row
        // and shows the pen.
        EXPECT_EQ(cv.surface.pixel(7, 6), RED);
        EXPECT_EQ(cv.surface.pixel(7, 2), BLUE);
    }
}

TEST(DeviceContextInvert, NotTwiceRestoresAndXorUsesThePenColour)
{
    Canvas cv;
    cv.surface.fill({0, 0, 20, 12}, 0xFF123456u);
    cv.dc.set_rop2(R2_NOT);
    // With no pen, the brush alone covers the 10 x 10 pixels. Its colour is 0 and has no part in
    // the result, as R2_NOT works on what is already there.
    cv.dc.select_pen({true, 0});
    cv.dc.select_brush(Brush::solid(0));
    cv.dc.rectangle(0, 0, 10, 10);
    // Each colour byte is inverted, 0x12 to 0xED, 0x34 to 0xCB and 0x56 to 0xA9, while alpha stays
    // 0xFF.
    EXPECT_EQ(cv.surface.pixel(5, 5), 0xFFEDCBA9u);
    cv.dc.rectangle(0, 0, 10, 10);
    EXPECT_EQ(cv.count(0xFF123456u), 240);
    cv.dc.set_rop2(R2_XORPEN);
    cv.dc.select_pen({false, rgb(0xFF, 0, 0)});
    IntPoint pts[] = {{0, 0}, {4, 0}};
    cv.dc.polyline(pts, 2);
    // Only red is changed by the pen: 0x12 ^ 0xFF = 0xED. Green and blue are combined with 0 and
    // stay, so the same line drawn again brings the old pixel back.
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFFED3456u);
    cv.dc.polyline(pts, 2);
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFF123456u);
}

TEST(DeviceContextClip, IntersectOriginAndReset)
{
    Canvas cv;
    cv.dc.set_viewport_origin(5, 2);
    EXPECT_TRUE(cv.dc.intersect_clip_rect(0, 0, 4, 4)); // device 5..9 x 2..6
    // The fill is far larger than the clip, so the 16 red pixels are the 4 x 4 of the clip itself.
    cv.dc.fill_rect({-10, -10, 30, 30}, Brush::solid(rgb(255, 0, 0)));
    EXPECT_EQ(cv.count(RED), 16);
    EXPECT_EQ(cv.surface.pixel(5, 2), RED);
    EXPECT_EQ(cv.surface.pixel(9, 2), WHITE);
    // The box is reported in logical coordinates, with the origin (5, 2) taken off again, and not
    // as the device rectangle 5..9 x 2..6.
    IntRect box = cv.dc.clip_box();
    EXPECT_EQ(box, (IntRect {0, 0, 4, 4}));
    EXPECT_FALSE(cv.dc.intersect_clip_rect(10, 10, 12, 12)); // disjoint: empty
    // A null rectangle lifts the clip. Without this step the clip left by the disjoint
    // intersection would hold back the next fill.
    cv.dc.select_clip_rect(nullptr);
    // Logical (0, 0) still lands on device (5, 2), so lifting the clip leaves the origin alone.
    cv.dc.fill_rect({0, 0, 1, 1}, Brush::solid(rgb(0, 0, 255)));
    EXPECT_EQ(cv.surface.pixel(5, 2), BLUE);
}

TEST(DeviceContextClip, WindowContextStaysInItsLimit)
{
    Surface s(20, 12, WHITE);
    // The limit is given relative to the origin: {0, 0, 6, 5} at (4, 3) admits device pixels 4..10
    // x 3..8, right and bottom exclusive, which makes the 30 counted below.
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
    // The target starts at (1, 1), so the source's (1, 0) arrives at (2, 1). A plain copy has no
    // key and brings the key colour along.
    EXPECT_EQ(copy.surface.pixel(2, 1), 0xFFFF00FFu);
    EXPECT_EQ(copy.surface.pixel(1, 1), 0xFF00FF00u);

    Canvas keyed;
    keyed.dc.transparent_blt(1, 1, 4, 2, mem, 0, 0, 4, 2, rgb(255, 0, 255));
    // The pixel in the key colour is skipped and the white below remains; its neighbour from
    // source (2, 0) is copied.
    EXPECT_EQ(keyed.surface.pixel(2, 1), WHITE);
    EXPECT_EQ(keyed.surface.pixel(3, 1), 0xFF00FF00u);

    Canvas alpha;
    alpha.dc.alpha_blend(0, 0, 4, 2, mem, 0, 0, 4, 2, 255, true);
    // The source pixel's own alpha of 128 is used: green and blue keep 255 * 127 / 255 = 127 =
    // 0x7F of the white, and red is 255 in both.
    EXPECT_EQ(alpha.surface.pixel(2, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(alpha.surface.pixel(0, 0), 0xFF00FF00u);

    Canvas stretch;
    stretch.dc.stretch_blt(0, 0, 8, 4, mem, 0, 0, 4, 2, SRCCOPY);
    // At twice the size, source pixel (1, 0) fills x 2..3 and y 0..1, so both of its far corners
    // are checked. x = 4 belongs to the next source pixel and x = 8 lies past the target.
    EXPECT_EQ(stretch.surface.pixel(2, 0), 0xFFFF00FFu);
    EXPECT_EQ(stretch.surface.pixel(3, 1), 0xFFFF00FFu);
    EXPECT_EQ(stretch.surface.pixel(4, 0), 0xFF00FF00u);
    EXPECT_EQ(stretch.surface.pixel(8, 0), WHITE);

    Canvas inv;
    // SRCINVERT combines by exclusive or, so the second blit undoes the first. The count compares
    // alpha too, so the half-transparent source pixel must not leave a trace there.
    inv.dc.bit_blt(0, 0, 4, 2, mem, 0, 0, SRCINVERT);
    inv.dc.bit_blt(0, 0, 4, 2, mem, 0, 0, SRCINVERT);
    EXPECT_EQ(inv.count(WHITE), 240);
}

// A surface whose every pixel differs from the others, alpha left clear.
Surface numbered(int32_t w, int32_t h)
{
    Surface s(w, h);
    // The values y * 1000 + x are distinct while w is at most 1000 and stay within the colour bits
    // at the sizes used here. The clear alpha lets a test tell a copied pixel, which becomes
    // opaque, from one left alone.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            s.set_pixel(x, y, uint32_t(y * 1000 + x));
    return s;
}

TEST(DeviceContextBlits, CopiesWithinOneSurfaceReadTheSourceAsItWasBefore)
{
    // Every direction of overlap, none, and a source that runs past the
    // surface's edges (pixels without a source keep what they had).
    struct Case {
        // Target corner, size, then source corner. In the first case rows 0..5 go to rows 1..6, so
        // a plain top-down loop would overwrite row 1 before reading it; the second case is the
        // same move backwards.
        int32_t x, y, w, h, sx, sy;
    } cases[] = {{2, 1, 10, 6, 0, 0}, {0, 0, 10, 6, 2, 1}, {3, 0, 10, 6, 0, 0}, {0, 0, 10, 6, 3, 0},
        {0, 2, 10, 6, 0, 0}, {0, 0, 10, 6, 0, 2}, {4, 3, 10, 6, 2, 5}, {0, 0, 8, 4, 11, 7},
        {5, 5, 12, 12, -3, -4}, {1, 1, 5, 5, 1, 1}};
    for (const Case& c : cases) {
        // An independent copy, because the context below is both source and target and the blit
        // changes the only other one.
        Surface before = numbered(20, 12);
        auto s = std::make_shared<Surface>(before);
        DeviceContext dc;
        dc.select_surface(s);
        EXPECT_TRUE(dc.bit_blt(c.x, c.y, c.w, c.h, dc, c.sx, c.sy, SRCCOPY));
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 20; ++x) {
                // Maps a target pixel back to its source. For the blit to (5, 5) from (-3, -4),
                // pixel (5, 5) has no source and keeps its value, while (8, 9) comes from (0, 0).
                int32_t ox = x - c.x + c.sx, oy = y - c.y + c.sy;
                bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                bool sourced = ox >= 0 && ox < 20 && oy >= 0 && oy < 12;
                // A copied pixel gains full alpha, so even the last case, a blit onto its own
                // place, has a visible effect.
                uint32_t want
                    = inside && sourced ? before.pixel(ox, oy) | 0xFF000000u : before.pixel(x, y);
                ASSERT_EQ(s->pixel(x, y), want)
                    << "blit to (" << c.x << ", " << c.y << ") from (" << c.sx << ", " << c.sy
                    << ") at " << x << ", " << y;
            }
    }
}

TEST(DeviceContextBlits, PlainCopyHonoursTheClipAndTheSourceOrigin)
{
    auto src = std::make_shared<Surface>(numbered(20, 12));
    DeviceContext mem;
    mem.select_surface(src);
    mem.set_viewport_origin(-2, -3); // logical (2, 3) is the source's (0, 0)
    Canvas cv;
    cv.dc.intersect_clip_rect(4, 2, 15, 9);
    // The source's origin cancels the (2, 3), so target (x, y) takes source (x, y). The clip must
    // only hide pixels and not shift the source: target (4, 2) shows source (4, 2), not (0, 0).
    EXPECT_TRUE(cv.dc.bit_blt(0, 0, 20, 12, mem, 2, 3, SRCCOPY));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            bool clipped = x >= 4 && x < 15 && y >= 2 && y < 9;
            ASSERT_EQ(cv.surface.pixel(x, y), clipped ? src->pixel(x, y) | 0xFF000000u : WHITE)
                << x << ", " << y;
        }
}

TEST(DeviceContextText, GlyphCoverageBlendsWithWhatLiesBelow)
{
    // Text over a background of many colours and over one colour (twice,
    // on fresh surfaces, as a glyph met again is drawn): each pixel is the
    // text colour mixed with what was there by the glyph's coverage, rounded
    // per channel.
    FontRef f = create_font({-16, FW_NORMAL, false, false, false, u"Arial"});
    ASSERT_TRUE(f);
    const std::u16string text = u"Quartz glyphs, mixed & blended: 0123456789";
    // Runs 0 and 1 use the many-coloured background and runs 2 to 5 the plain one. The ink
    // alternates, so each ink meets the plain background twice.
    for (int run = 0; run < 6; ++run) {
        const ColorRef ink = run % 2 ? rgb(200, 30, 120) : rgb(0, 0, 0);
        const bool plain = run >= 2;
        Surface below(400, 24, 0xFFF0E8D0u);
        for (int32_t y = 0; y < 24 && !plain; ++y)
            for (int32_t x = 0; x < 400; ++x)
                below.set_pixel(x, y, 0xFF000000u | uint32_t(x * 7919 + y * 104729) % 0xFFFFFFu);
        Surface s = below;
        DeviceContext dc(&s, 0, 0, {0, 0, 400, 24});
        dc.select_font(f);
        dc.set_bk_mode(TRANSPARENT);
        dc.set_text_colour(ink);
        dc.text_out(3, 2, text.data(), int(text.size()));
        // The same coverage laid down by hand.
        Surface want = below;
        const uint32_t colour = argb_from_colorref(ink);
        // The y given to text_out is the top of the cell, so the baseline lies one ascent below
        // it.
        int32_t pen = 3, baseline = 2 + f->metrics().ascent;
        for (char16_t ch : text) {
            const Glyph& g = f->glyph(ch);
            const uint8_t* cov = f->coverage(g);
            for (int32_t r = 0; r < g.rows; ++r)
                for (int32_t c = 0; c < g.width; ++c) {
                    // g.left shifts the bitmap from the pen and g.top counts its rows above the
                    // baseline. The coverage is read as g.width bytes per row without padding.
                    int32_t x = pen + g.left + c, y = baseline - g.top + r;
                    uint32_t a = cov[r * g.width + c];
                    if (a == 0 || x < 0 || x >= 400 || y < 0 || y >= 24)
                        continue;
                    uint32_t d = want.pixel(x, y), out = 0xFF000000u;
                    for (int shift : {0, 8, 16}) {
                        uint32_t v
                            = ((colour >> shift) & 0xFF) * a + ((d >> shift) & 0xFF) * (255 - a);
                        // Rounds v / 255 to the nearest whole number. Black ink at coverage 128
                        // over 240 gives v = 240 * 127 = 30480, and (60960 + 255) / 510 = 120.
                        out |= ((2 * v + 255) / 510) << shift;
                    }
                    // Written back at once, so where two glyphs overlap the later one blends with
                    // the earlier one's result.
                    want.set_pixel(x, y, out);
                }
            pen += g.advance;
        }
        int differing = 0;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 400; ++x)
                differing += s.pixel(x, y) != want.pixel(x, y);
        EXPECT_EQ(differing, 0) << "run " << run;
        // Guards against an empty pass: if no text were drawn at all, both pictures would still
        // agree.
        EXPECT_GT(differing_from(s, below), 500);
    }
}

TEST(DeviceContextGradient, EndsAreTheTwoColours)
{
    Canvas cv;
    cv.dc.gradient_fill({0, 0, 11, 2}, rgb(0, 0, 0), rgb(200, 100, 0), false);
    EXPECT_EQ(cv.surface.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(cv.surface.pixel(10, 1), 0xFFC86400u);
    // The last of the 11 columns has the full end colour, so column 5 is exactly half way: 200 * 5
    // / 10 = 100 = 0x64 and 100 * 5 / 10 = 50 = 0x32.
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
    // Each row's colour is its own number. Moving up by 3 brings row 3 to row 0 and row 11 to row
    // 8, which leaves rows 9 to 11 uncovered.
    EXPECT_EQ(cv.surface.pixel(7, 0), 0xFF000003u);
    EXPECT_EQ(cv.surface.pixel(7, 8), 0xFF00000Bu);
    EXPECT_EQ(uncovered, (IntRect {0, 9, 20, 12}));
    EXPECT_TRUE(cv.dc.scroll(2, 0, {0, 0, 10, 12}, nullptr, &uncovered));
    EXPECT_EQ(uncovered, (IntRect {0, 0, 2, 12}));
}

// Every pixel of the part of the area a move covers comes from the pixel
// the move started at, as a copy of the surface before it shows; the rest
// stays. Moves up, down, sideways and both ways, inside part of the surface
// and past its edges.
TEST(DeviceContextScroll, EachMovedPixelIsThePixelItCameFrom)
{
    struct Case {
        int32_t dx, dy;
        IntRect area;
    } cases[] = {
        {0, -3, {0, 0, 40, 30}},
        {0, 5, {0, 0, 40, 30}},
        {7, 0, {0, 0, 40, 30}},
        {-7, 0, {3, 2, 35, 20}},
        {4, 9, {1, 1, 39, 29}},
        {-11, -2, {5, 0, 40, 25}},
        {3, -1, {-5, -5, 50, 50}},
        {0, 29, {0, 0, 40, 30}},
        {39, 0, {0, 0, 40, 30}},
    };
    for (const Case& c : cases) {
        Surface surface {40, 30, WHITE};
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x)
                surface.set_pixel(x, y, 0xFF000000u | uint32_t(y * 40 + x));
        const Surface before = surface;
        DeviceContext dc {&surface, 0, 0, {0, 0, 40, 30}};
        IntRect uncovered;
        ASSERT_TRUE(dc.scroll(c.dx, c.dy, c.area, nullptr, &uncovered));
        IntRect area;
        // The area is cut to the surface first, so {-5, -5, 50, 50} counts as the whole 40 x 30.
        ASSERT_TRUE(c.area.intersect(surface.bounds(), area));
        int wrong = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 40; ++x) {
                // Both the pixel and the place it came from must lie in the area. For the move by
                // -7 in columns 3..35, x = 3 to 27 take their pixels from 10 to 34, and 28 to 34
                // keep what they had.
                const bool moved = x >= area.left && x < area.right && y >= area.top
                    && y < area.bottom && x - c.dx >= area.left && x - c.dx < area.right
                    && y - c.dy >= area.top && y - c.dy < area.bottom;
                const uint32_t expected
                    = moved ? before.pixel(x - c.dx, y - c.dy) : before.pixel(x, y);
                wrong += surface.pixel(x, y) != expected;
            }
        EXPECT_EQ(wrong, 0) << c.dx << "," << c.dy;
    }
}

// A run of one colour, short or long, covers its pixels and no others.
TEST(SurfaceFill, RunsOfAnyLengthCoverTheirPixelsOnly)
{
    // Lengths just below, at and just above 16 and 32, besides none and very long runs, where a
    // fill that works in blocks would go wrong at its ends.
    for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 1000u, 4097u}) {
        // One extra element on each side holds 7, so a write before or after the run shows up.
        std::vector<uint32_t> pixels(n + 2, 7u);
        fill_pixels(pixels.data() + 1, n, RED);
        EXPECT_EQ(pixels.front(), 7u) << n;
        EXPECT_EQ(pixels.back(), 7u) << n;
        EXPECT_EQ(size_t(std::count(pixels.begin() + 1, pixels.end() - 1, RED)), n) << n;
    }
    Surface surface {40, 3, WHITE};
    // Reaches past both sides and is cut to the surface; only row 1 is covered, as the bottom edge
    // 2 is exclusive.
    surface.fill({-4, 1, 100, 2}, BLUE);
    for (int32_t x = 0; x < 40; ++x) {
        EXPECT_EQ(surface.pixel(x, 0), WHITE);
        EXPECT_EQ(surface.pixel(x, 1), BLUE);
        EXPECT_EQ(surface.pixel(x, 2), WHITE);
    }
}

TEST(DeviceContextBits, PaletteIndicesThroughThePalette)
{
    Canvas cv;
    uint8_t bits[] = {0, 1, 2, 0, 1, 1, 0, 0}; // 3 x 2, stride 4
    ColorRef pal[] = {rgb(0, 0, 255), rgb(255, 0, 0), rgb(0, 0, 0)};
    // The fourth byte of each row is padding, and the first row lands on y = 10. Of the three
    // columns only 18 and 19 fit, so (19, 11) shows index 1 of the second row.
    cv.dc.set_bits_8(18, 10, 3, 2, bits, 4, pal, 3); // cut at the right edge
    EXPECT_EQ(cv.surface.pixel(18, 10), BLUE);
    EXPECT_EQ(cv.surface.pixel(19, 10), RED);
    EXPECT_EQ(cv.surface.pixel(19, 11), RED);
}

} // namespace
} // namespace quil::platform
