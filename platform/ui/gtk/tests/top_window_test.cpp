// Top-level windows on a real display (GTK under Xvfb): the size the
// program gives a window is its size and not its minimum, and a size the
// display gives it from outside reaches the program as WM_SIZE, with the
// client area shown at that size; a change to part of a window is painted
// before the display draws it, and only the part that changed is drawn.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

constexpr ColorRef BACKGROUND = 0x3080C0;

std::vector<IntPoint>* g_sizes = nullptr;

intptr_t sized_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_SIZE && g_sizes)
        g_sizes->push_back({lparam_x(lp), lparam_y(lp)});
    if (msg == WM_ERASEBKGND) {
        auto* dc = reinterpret_cast<DeviceContext*>(wp);
        IntRect client;
        if (dc && get_client_rect(h, client))
            dc->fill_rect(client, Brush::solid(BACKGROUND));
        return 1;
    }
    return def_window_proc(h, msg, wp, lp);
}

// Child windows that paint themselves in their colour.
std::map<WindowHandle, ColorRef>* g_colours = nullptr;

intptr_t coloured_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_PAINT) {
        PaintStruct ps;
        if (DeviceContext* dc = begin_paint(h, ps)) {
            IntRect client;
            get_client_rect(h, client);
            dc->fill_rect(client, Brush::solid(g_colours ? (*g_colours)[h] : 0));
        }
        end_paint(h, ps);
        return 0;
    }
    return def_window_proc(h, msg, wp, lp);
}

using test::pump_until;

IntPoint client_size(WindowHandle h)
{
    IntRect r;
    get_client_rect(h, r);
    return {r.width(), r.height()};
}

class TopWindowOnADisplay : public test::DisplaySuite<1024, 768> {
protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        if (HasFatalFailure())
            return;
        g_sizes = &sizes;
        WindowClass cls;
        cls.name = "TopWindowOnADisplay";
        cls.proc = sized_proc;
        register_class(cls);
        window
            = create_window("TopWindowOnADisplay", "sized", 0, 20, 30, 400, 300, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        show_window(window, SW_SHOW);
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(window) > 0; }));
        sizes.clear();
    }
    void TearDown() override
    {
        if (window)
            destroy_window(window);
        g_sizes = nullptr;
    }

    // Resizes from outside and waits for the program to hear of it.
    void resize_outside(int width, int height)
    {
        ASSERT_TRUE(resize_from_outside(window, width, height));
        EXPECT_TRUE(pump_until("the new size in the program",
            [&] {
                return client_size(window) == IntPoint {width, height};
            }))
            << width << "x" << height << " came as " << client_size(window).x << "x"
            << client_size(window).y;
        // What the display shows of the client area has the new size too.
        EXPECT_TRUE(pump_until("the new size on the display", [&] {
            Surface shot;
            return gtk_capture_window(window, shot) && shot.width() == width
                && shot.height() == height;
        }));
    }

    std::vector<IntPoint> sizes;
    WindowHandle window = nullptr;
};

TEST_F(TopWindowOnADisplay, ASizeFromOutsideReachesTheProgramSmallerAndLarger)
{
    struct Case {
        int width, height;
    } cases[] = {{250, 180}, {700, 520}, {120, 90}, {400, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        sizes.clear();
        resize_outside(c.width, c.height);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back(), (IntPoint {c.width, c.height}));
        // The window keeps its place; only its size changed.
        IntRect r;
        get_window_rect(window, r);
        EXPECT_EQ(r.left, 20);
        EXPECT_EQ(r.top, 30);
    }
    // The client area is painted over all of its new size.
    Surface shot;
    ASSERT_TRUE(gtk_capture_window(window, shot));
    EXPECT_EQ(colorref_from_argb(shot.pixel(shot.width() - 1, shot.height() - 1)), BACKGROUND);
}

TEST_F(TopWindowOnADisplay, TheProgramsSizeIsNoMinimum)
{
    // The program makes the window larger, then the user makes it smaller
    // than the program had it.
    move_window(window, 20, 30, 600, 450, true);
    EXPECT_TRUE(pump_until("the program's size on the display", [&] {
        int w = 0, h = 0;
        return gtk_window_size(window, w, h) && w == 600 && h == 450;
    }));
    sizes.clear();
    resize_outside(300, 200);
    EXPECT_EQ(sizes, (std::vector<IntPoint> {{300, 200}}));
    // Nothing sends the window back to the program's earlier size.
    for (int i = 0; i < 10; ++i)
        gtk_pump(false);
    EXPECT_EQ(client_size(window), (IntPoint {300, 200}));
    int w = 0, h = 0;
    ASSERT_TRUE(gtk_window_size(window, w, h));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
}

TEST_F(TopWindowOnADisplay, TheDesktopsMaximiseShowsInThePlacementAndKeepsThePlace)
{
    ASSERT_TRUE(maximize_from_outside(window, true, 0, 0, 1024, 740));
    EXPECT_TRUE(pump_until("the maximised state", [&] { return is_zoomed(window); }));
    EXPECT_TRUE(pump_until("the maximised size", [&] {
        return client_size(window) == IntPoint {1024, 740};
    }));
    IntRect r;
    get_window_rect(window, r);
    EXPECT_EQ(r, (IntRect {0, 0, 1024, 740})); // the place follows too
    ASSERT_FALSE(sizes.empty());
    EXPECT_EQ(sizes.back(), (IntPoint {1024, 740}));
    // Restored by the desktop, which chooses the place.
    ASSERT_TRUE(maximize_from_outside(window, false, 60, 50, 500, 350));
    EXPECT_TRUE(pump_until("the place the desktop chose", [&] {
        get_window_rect(window, r);
        return !is_zoomed(window) && r == IntRect {60, 50, 560, 400};
    }));
    // Maximised by the desktop and restored by the program: back to where
    // it was before the maximise.
    ASSERT_TRUE(maximize_from_outside(window, true, 0, 0, 1024, 740));
    EXPECT_TRUE(pump_until(
        "the maximised width", [&] { return is_zoomed(window) && client_size(window).x == 1024; }));
    show_window(window, SW_RESTORE);
    EXPECT_FALSE(is_zoomed(window));
    get_window_rect(window, r);
    EXPECT_EQ(r, (IntRect {60, 50, 560, 400}));
    EXPECT_TRUE(pump_until("the size before the maximise", [&] {
        int w = 0, h = 0;
        return gtk_window_size(window, w, h) && w == 500 && h == 350;
    }));
}

TEST_F(TopWindowOnADisplay, AWindowMadeVisibleIsShownWithoutAShowCall)
{
    WindowHandle visible = create_window(
        "TopWindowOnADisplay", "visible", WS_VISIBLE, 40, 40, 200, 150, nullptr, nullptr);
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(
        pump_until("the window's first drawing", [&] { return gtk_draw_count(visible) > 0; }));
    Surface shot;
    EXPECT_TRUE(pump_until("its size on the display", [&] {
        return gtk_capture_window(visible, shot) && shot.width() == 200 && shot.height() == 150;
    }));
    destroy_window(visible);
}

TEST_F(TopWindowOnADisplay, AChangeToOneChildIsDrawnOnceAndAloneWithItsNewPixels)
{
    std::map<WindowHandle, ColorRef> colours;
    g_colours = &colours;
    WindowClass cls;
    cls.name = "ColouredChild";
    cls.proc = coloured_proc;
    register_class(cls);
    WindowHandle left = create_window(
        "ColouredChild", "", WS_CHILD | WS_VISIBLE, 0, 0, 200, 300, window, nullptr);
    WindowHandle right = create_window(
        "ColouredChild", "", WS_CHILD | WS_VISIBLE, 200, 0, 200, 300, window, nullptr);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    colours[left] = 0x2020C0;
    colours[right] = 0x20C020;
    invalidate_rect(window, nullptr, true);
    auto shows = [&](ColorRef l, ColorRef r) {
        Surface shot;
        return gtk_capture_window(window, shot) && shot.width() == 400
            && shot.pixel(100, 150) == argb_from_colorref(l)
            && shot.pixel(300, 150) == argb_from_colorref(r);
    };
    ASSERT_TRUE(
        pump_until("both children on the display", [&] { return shows(0x2020C0, 0x20C020); }));
    // The right child changes: the display draws the client area's own
    // drawing area and the child's where the child lies, once, and the left
    // child is not drawn again.
    const int before = gtk_draw_count(window);
    colours[right] = 0xC02020;
    invalidate_rect(right, nullptr, false);
    EXPECT_TRUE(
        pump_until("the right child's new colour", [&] { return shows(0x2020C0, 0xC02020); }));
    EXPECT_LE(gtk_draw_count(window) - before, 2);
    destroy_window(right);
    destroy_window(left);
    g_colours = nullptr;
}

} // namespace
} // namespace quil::platform
