// Drawing context: passes, line end pixels, fonts and their cache, clip
// stack, invalidation, cursors, buffers, paletted images and turned copies.
#include "test_widgets.h"
#include "testsupport/image_fixtures.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace platform;

constexpr uint32_t WHITE = 0xFFFFFFFFu;

// A drawing context bound to a top-level headless window of 40 x 30.
struct Fixture {
    // The surface has no widget of its own, so tests draw straight on its root widget. It must
    // stand before dc, which is a reference into it.
    DrawingSurfaceWindow surface {nullptr, true};
    DrawingContext& dc = surface.root_widget();
    Fixture()
    {
        EXPECT_TRUE(surface.create(nullptr, 0, 0, 40, 30, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
    }
    const Surface& pixels() const { return *window_surface(surface.window_handle()); }
    uint32_t at(int x, int y) const { return pixels().pixel(x, y); }
};

TEST(DrawingLines, BothEndsAreDrawnWithAColourAndNothingWithNone)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.set_line_colour(Colour::rgb(255, 0, 0));
    // Both ends belong to the line, so it covers the 11 pixels from 0 to 10, and pixel 11 stays
    // white.
    f.dc.draw_line({0, 0}, {10, 0});
    f.dc.set_line_colour(Colour::none());
    f.dc.draw_line({0, 5}, {10, 5});
    f.dc.end_draw();
    EXPECT_EQ(f.at(0, 0), 0xFFFF0000u);
    EXPECT_EQ(f.at(10, 0), 0xFFFF0000u);
    EXPECT_EQ(f.at(11, 0), WHITE);
    for (int x = 0; x <= 10; ++x)
        EXPECT_EQ(f.at(x, 5), WHITE);
}

TEST(DrawingPasses, NestedPassesReleaseOnlyAtTheOutermost)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.begin_draw(false);
    f.dc.set_fill_colour(Colour::rgb(1, 2, 3));
    // The inner end_draw only lowers the nesting and returns false, and the device context and
    // colours stay. The outer one returns true, releases the context and sets the colours back to
    // UNSET, so every pass has to choose its colours again.
    EXPECT_FALSE(f.dc.end_draw());
    EXPECT_NE(f.dc.current_dc(), nullptr);
    EXPECT_EQ(f.dc.fill_colour(), Colour::rgb(1, 2, 3));
    EXPECT_TRUE(f.dc.end_draw());
    EXPECT_EQ(f.dc.current_dc(), nullptr);
    EXPECT_EQ(f.dc.fill_colour().value, Colour::UNSET);
    EXPECT_EQ(f.dc.text_colour().value, Colour::UNSET);
    EXPECT_EQ(f.dc.line_colour().value, Colour::UNSET);
}

TEST(DrawingFonts, SuperAndSubscriptShiftTheBaseline)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.set_font({12, 0x00, 1});
    int32_t ascent = f.dc.font_ascent(), descent = f.dc.font_descent();
    f.dc.set_font({12, 0x60, 1});
    // The shift moves 4 pixels from the descent to the ascent, so the sum of the two, the line's
    // height, does not change.
    EXPECT_EQ(f.dc.font_ascent(), ascent + 4);
    EXPECT_EQ(f.dc.font_descent(), descent - 4);
    EXPECT_EQ(f.dc.baseline_shift(), -4);
    f.dc.set_font({-12, 0x70, 1});
    // The result is dropped: the call is there so that the font is put to use before its shift is
    // read.
    f.dc.font_ascent();
    EXPECT_EQ(f.dc.baseline_shift(), -4);
    f.dc.end_draw();
}

TEST(DrawingFonts, CacheOfTwentyReplacesTheLeastRecentlyUsed)
{
    Fixture f;
    f.dc.begin_draw(false);
    // Twenty different sizes, from -8 to -27, fill the twenty entries exactly, so the next new
    // size has to push one out.
    for (int i = 0; i < 20; ++i) {
        f.dc.set_font({int8_t(-8 - i), 0, 1});
        f.dc.font_ascent();
    }
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(f.dc.font_cache_entry(i).font) << i;
    f.dc.set_font({-8, 0, 1}); // refresh the oldest
    f.dc.font_ascent();
    f.dc.set_font({-40, 0, 1}); // the 21st: replaces -9, now the least recent
    f.dc.font_ascent();
    bool has8 = false, has9 = false, has40 = false;
    // All the entries are searched, since the test does not rely on which slot a font ends up in.
    for (int i = 0; i < 20; ++i) {
        int8_t s = f.dc.font_cache_entry(i).spec.size;
        has8 |= s == -8;
        has9 |= s == -9;
        has40 |= s == -40;
    }
    EXPECT_TRUE(has8);
    EXPECT_FALSE(has9);
    EXPECT_TRUE(has40);
    f.dc.end_draw();
}

TEST(DrawingText, MeasureFitAndDraw)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.set_font({-16, 0, 2}); // the fixed-pitch face
    Size one, three;
    ASSERT_TRUE(f.dc.measure_text(u"W", 1, one));
    ASSERT_TRUE(f.dc.measure_text(u"WWW", 3, three));
    EXPECT_EQ(three.width, 3 * one.width);
    // One pixel more than two characters is not room for a third, so only whole characters count.
    EXPECT_EQ(f.dc.fit_text(u"WWWWW", 5, 2 * one.width + 1), 2);
    f.dc.set_text_colour(Colour::rgb(0, 0, 0));
    // Without a fill colour the text leaves its background alone, and each changed pixel is ink of
    // the letter.
    f.dc.set_fill_colour(Colour::none());
    f.dc.draw_text(u"W", 1, {2, 2});
    f.dc.end_draw();
    int inked = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            inked += f.at(x, y) != WHITE;
    EXPECT_GT(inked, 10);
}

TEST(DrawingClip, PushPopRestoresClipAreaAndOrigin)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.set_area_rect({1, 1, 5, 5});
    f.dc.set_origin({10, 10});
    // The rectangle is given relative to the origin, so {0, 0, 5, 5} becomes {10, 10, 5, 5} on the
    // device.
    f.dc.intersect_clip({0, 0, 5, 5});
    EXPECT_EQ(f.dc.clip_rect(), (Rect {10, 10, 5, 5}));
    f.dc.push_clip();
    // The origin, clip and area are all changed after the push, so the pop has to bring back each
    // of the three.
    f.dc.set_origin({0, 0});
    f.dc.reset_clip();
    f.dc.set_area_rect({0, 0, 1, 1});
    f.dc.pop_clip();
    EXPECT_EQ(f.dc.clip_rect(), (Rect {10, 10, 5, 5}));
    EXPECT_EQ(f.dc.origin(), (Point {10, 10}));
    EXPECT_EQ(f.dc.area_rect(), (Rect {1, 1, 5, 5}));
    f.dc.set_fill_colour(Colour::rgb(0, 0, 255));
    f.dc.set_line_colour(Colour::rgb(0, 0, 255));
    // With the origin at (10, 10) this reaches from (0, 0) past the window's far edges, so only
    // the clip holds it to pixels 10 to 14.
    f.dc.draw_rect({-10, -10, 100, 100}, true);
    f.dc.end_draw();
    EXPECT_EQ(f.at(10, 10), 0xFF0000FFu);
    EXPECT_EQ(f.at(14, 14), 0xFF0000FFu);
    EXPECT_EQ(f.at(15, 15), WHITE);
    EXPECT_EQ(f.at(9, 10), WHITE);
}

TEST(DrawingInvert, InvertingTwiceRestores)
{
    Fixture f;
    f.dc.begin_draw(false);
    f.dc.set_fill_colour(Colour::rgb(10, 20, 30));
    f.dc.set_line_colour(Colour::rgb(10, 20, 30));
    f.dc.draw_rect({0, 0, 40, 30}, true);
    // The setter returns the mode that was in force before, which is also how the return to 0 is
    // checked below.
    EXPECT_EQ(f.dc.set_invert_mode(1), 0);
    f.dc.draw_rect({5, 5, 10, 10}, true);
    // Read inside the pass, before the second drawing undoes the first.
    uint32_t inverted = f.pixels().pixel(7, 7);
    f.dc.draw_rect({5, 5, 10, 10}, true);
    EXPECT_EQ(f.dc.set_invert_mode(0), 1);
    f.dc.end_draw();
    // Each channel is taken from 255: 10, 20, 30 become 245, 235, 225, which is F5, EB, E1.
    EXPECT_EQ(inverted, 0xFFF5EBE1u);
    EXPECT_EQ(f.at(7, 7), 0xFF0A141Eu);
}

TEST(DrawingInvalidate, NullRectRepaintsAllWithoutErase)
{
    Fixture f;
    f.dc.invalidate(nullptr);
    IntRect r;
    EXPECT_TRUE(get_update_rect(f.surface.window_handle(), &r, false));
    EXPECT_EQ(r, (IntRect {0, 0, 40, 30}));
    PaintStruct ps;
    begin_paint(f.surface.window_handle(), ps);
    EXPECT_FALSE(ps.erase);
    end_paint(f.surface.window_handle(), ps);
}

TEST(DrawingCursor, SameKindDoesNothingOthersBecomeTheClassCursor)
{
    Fixture f;
    // The cursor is changed behind the context's back. If asking for the kind already in use did
    // anything, the waiting cursor would be gone.
    set_cursor(IDC_WAIT);
    f.dc.set_cursor(0); // already the kind in use
    EXPECT_EQ(current_cursor(), IDC_WAIT);
    f.dc.set_cursor(2);
    EXPECT_EQ(current_cursor(), IDC_IBEAM);
    // Setting the class cursor returns the old one, so this reads it by replacing it.
    EXPECT_EQ(set_class_cursor(f.surface.window_handle(), 0), IDC_IBEAM);
    EXPECT_EQ(f.dc.cursor_kind(), 2);
}

TEST(DrawingBuffers, KeyedBufferOverBackgroundAndMissingBuffers)
{
    Fixture f;
    f.dc.begin_draw(false);
    OffscreenBuffer buf;
    ASSERT_TRUE(f.dc.create_buffer(buf, {4, 4}));
    buf.dc->fill_rect({0, 0, 4, 4}, Brush::solid(rgb(255, 0, 255)));
    // The green patch leaves the buffer's corner in the key colour. Pixel (0, 0) lands on (10, 10)
    // and lets the background through, while (1, 1) lands on (11, 11) and stays green.
    buf.dc->fill_rect({1, 1, 3, 3}, Brush::solid(rgb(0, 128, 0)));
    f.dc.set_background_colour(Colour::rgb(0, 0, 0));
    EXPECT_FALSE(f.dc.draw_buffer_over_background(buf, {10, 10, 4, 4}, Colour::rgb(255, 0, 255)));
    OffscreenBuffer empty;
    // The result is not a success flag: a buffer that was never created gives true, while the real
    // drawing above gives false.
    EXPECT_TRUE(f.dc.draw_buffer(empty, {0, 0, 4, 4}, false));
    EXPECT_TRUE(f.dc.draw_buffer_keyed(empty, {0, 0, 4, 4}, {0, 0, 4, 4}, Colour::rgb(0, 0, 0)));
    f.dc.end_draw();
    EXPECT_EQ(f.at(10, 10), 0xFF000000u); // key colour shows the background
    EXPECT_EQ(f.at(11, 11), 0xFF008000u);
}

TEST(DrawingBuffers, TurnedCopiesPlacePixelsByOrientation)
{
    // A 3 x 2 buffer with distinct pixels, copied turned onto the window.
    struct Case {
        int orientation;
        // Orientation 1 is a quarter turn to the left, 2 a quarter turn to the right and 3 a half
        // turn. A quarter turn makes the 3 x 2 buffer 2 wide and 3 high, so under 1 the top left
        // pixel goes to (0, 2).
        Point source_pixel, device_pixel;
    } cases[] = {{1, {0, 0}, {0, 2}}, {1, {2, 1}, {1, 0}}, {2, {0, 0}, {1, 0}}, {3, {0, 0}, {2, 1}},
        {0, {2, 1}, {2, 1}}};
    for (const Case& c : cases) {
        Fixture f;
        f.dc.begin_draw(false);
        OffscreenBuffer buf;
        ASSERT_TRUE(f.dc.create_buffer(buf, {3, 2}));
        // Pixels are numbered 1 to 6 in reading order, so each colour tells where it came from:
        // (2, 1) holds 1 * 3 + 2 + 1 = 6.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                buf.bitmap->set_pixel(x, y, 0xFF000000u | uint32_t(y * 3 + x + 1));
        f.dc.draw_buffer_turned(buf, {0, 0, 3, 2}, {0, 0, 3, 2}, c.orientation);
        f.dc.end_draw();
        uint32_t expect = 0xFF000000u | uint32_t(c.source_pixel.y * 3 + c.source_pixel.x + 1);
        EXPECT_EQ(f.at(c.device_pixel.x, c.device_pixel.y), expect) << c.orientation;
    }
}

// A 2 x 2 GIF: red and blue, blue transparent, red on the diagonal.
std::vector<uint8_t> gif_2x2_blue_transparent()
{
    test::GifSpec spec;
    spec.width = 2;
    spec.height = 2;
    spec.palette = {255, 0, 0, 0, 0, 255};
    spec.transparent = 1;
    spec.pixels = {0, 1, 1, 0};
    return test::make_gif(spec);
}

TEST(DrawingPalettedImage, TransparentEntryTakesTheFillColourAndBadDataFails)
{
    Fixture f;
    std::vector<uint8_t> good = gif_2x2_blue_transparent();
    const uint8_t bad[] = {'X'};
    f.dc.begin_draw(false);
    EXPECT_FALSE(f.dc.draw_paletted_image({0, 0, 4, 4}, nullptr, good.data(), 1, 2)); // cut short
    EXPECT_FALSE(f.dc.draw_paletted_image({0, 0, 4, 4}, nullptr, bad, 1, 2));
    f.dc.set_fill_colour(Colour::rgb(0, 255, 0));
    // The 2 x 2 image sits in the middle of the 4 x 4 area, from (1, 1). Its transparent pixel at
    // (2, 1) and the margin at (0, 0) both take the green fill.
    EXPECT_TRUE(
        f.dc.draw_paletted_image({0, 0, 4, 4}, nullptr, good.data(), good.size(), 2)); // centred
    // A visible part that misses the image is no failure: the call returns true and draws nothing.
    Rect away {30, 30, 2, 2};
    EXPECT_TRUE(f.dc.draw_paletted_image(
        {0, 0, 4, 4}, &away, good.data(), good.size(), 2)); // nothing visible
    f.dc.end_draw();
    EXPECT_EQ(f.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(f.at(2, 1), 0xFF00FF00u);
    EXPECT_EQ(f.at(0, 0), 0xFF00FF00u);
}

TEST(DrawingBackground, OwnBufferFillsTheBackground)
{
    Fixture f;
    auto tile = std::make_shared<Surface>(2, 2, 0xFF112233u);
    tile->set_pixel(0, 0, 0xFF445566u);
    f.surface.set_background(Brush::tiled(tile), 1);
    ASSERT_NE(f.dc.own_buffer(), nullptr);
    f.dc.begin_draw(false);
    f.dc.fill_background({0, 0, 4, 4});
    f.dc.end_draw();
    EXPECT_EQ(f.at(0, 1), 0xFF445566u); // the texture starts one row up
    EXPECT_EQ(f.at(0, 0), 0xFF112233u);
    f.surface.clear_background();
    EXPECT_EQ(f.dc.own_buffer(), nullptr);
}

std::vector<uint8_t> bmp_8bit_2x2()
{
    // Bottom-up rows of two pixels padded to 4 bytes; palette red, blue.
    std::vector<uint8_t> b;
    // BMP numbers are stored with the low byte first, and u32 builds on this by writing its low
    // half first.
    auto u16 = [&](uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    b.push_back('B');
    b.push_back('M');
    // The file is 14 + 40 + 8 + 8 = 70 bytes: file header, info header, two palette entries and
    // two padded rows. The pixels begin after the first three, at 62.
    u32(14 + 40 + 8 + 8);
    u32(0);
    u32(14 + 40 + 8);
    u32(40);
    u32(2);
    // A positive height means that the bottom row is stored first.
    u32(2);
    u16(1);
    u16(8);
    u32(0);
    u32(8);
    u32(2835);
    u32(2835);
    u32(2);
    u32(0);
    for (uint8_t c : {0, 0, 255, 0, 255, 0, 0, 0}) // BGRX: red, blue
        b.push_back(c);
    for (uint8_t c : {1, 1, 0, 0, 0, 1, 0, 0}) // bottom row blue blue, top row red blue
        b.push_back(c);
    return b;
}

TEST(DrawingPalettedImage, BookImagesDecode)
{
    Fixture f;
    std::vector<uint8_t> bmp = bmp_8bit_2x2();
    f.dc.begin_draw(false);
    EXPECT_TRUE(f.dc.draw_paletted_image({4, 4, 2, 2}, nullptr, bmp.data(), bmp.size(), 0));
    // The two headers take 54 bytes, so 30 ends inside the second one. The call must fail and
    // leave its area white.
    bmp.resize(30); // cut inside the header
    EXPECT_FALSE(f.dc.draw_paletted_image({10, 10, 2, 2}, nullptr, bmp.data(), bmp.size(), 0));
    f.dc.end_draw();
    EXPECT_EQ(f.at(4, 4), 0xFFFF0000u);
    EXPECT_EQ(f.at(5, 4), 0xFF0000FFu);
    EXPECT_EQ(f.at(4, 5), 0xFF0000FFu);
    EXPECT_EQ(f.at(10, 10), WHITE);
}

} // namespace
} // namespace quil
