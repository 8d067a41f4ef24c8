// Pop-ups on a real display (GTK under Xvfb): a pop-up cut to its shape
// shows the window under it outside the shape, and a press there reaches
// that window; its opacity goes to GTK, which blends it where a compositor
// runs (xcompmgr on the test display) and shows it opaque where none does;
// and the pointer's place is the display's own.
#include "platform/gfx/png_io.h"
#include "platform/gfx/region.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "testsupport/platform/display_program.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/x_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

constexpr ColorRef UNDER = 0x3080C0, POPUP = 0x20C040;

std::vector<std::string>* g_presses = nullptr;

intptr_t coloured_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_LBUTTONDOWN && g_presses)
        g_presses->push_back(window_text(h) == u"popup" ? "popup" : "under");
    if (msg == WM_ERASEBKGND) {
        auto* dc = reinterpret_cast<DeviceContext*>(wp);
        IntRect client;
        if (dc && get_client_rect(h, client))
            dc->fill_rect(client, Brush::solid(window_text(h) == u"popup" ? POPUP : UNDER));
        return 1;
    }
    return def_window_proc(h, msg, wp, lp);
}

using test::pump_until;

class PopupOnADisplay : public test::DisplaySuite<800, 600> {
protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        if (HasFatalFailure())
            return;
        g_presses = &presses;
        WindowClass cls;
        cls.name = "PopupOnADisplay";
        cls.proc = coloured_proc;
        register_class(cls);
        under = create_window("PopupOnADisplay", "under", 0, 20, 30, 400, 300, nullptr, nullptr);
        ASSERT_NE(under, nullptr);
        show_window(under, SW_SHOW);
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(under) > 0; }));
    }
    void TearDown() override
    {
        if (under)
            destroy_window(under);
        g_presses = nullptr;
    }
    // A pop-up over the window at (100, 80) of the screen, 200 x 100, with
    // a body over its lower half and a triangle above it on the left.
    WindowHandle shaped_popup()
    {
        WindowHandle popup = create_window(
            "PopupOnADisplay", "popup", WS_POPUP, 100, 80, 200, 100, under, nullptr);
        const IntPoint pointer[] = {{20, 0}, {30, 50}, {70, 50}};
        const Region shape = Region::rounded_rectangle({0, 50, 200, 100}, 10, 10)
                                 .united(Region::polygon(pointer, 3));
        EXPECT_TRUE(set_window_region(popup, &shape));
        show_window(popup, SW_SHOW);
        return popup;
    }

    std::vector<std::string> presses;
    WindowHandle under = nullptr;
};

TEST_F(PopupOnADisplay, OutsideItsShapeTheWindowUnderShowsAndTakesThePress)
{
    ASSERT_TRUE(gtk_display_shapes_windows()) << "the X server has the shape extension";
    WindowHandle popup = shaped_popup();
    ASSERT_NE(popup, nullptr);
    Surface screen;
    auto colour = [&](int x, int y) { return colorref_from_argb(screen.pixel(x, y)); };
    auto shown = [&] {
        return gtk_capture_screen(screen) && colour(200, 160) == POPUP && colour(140, 90) == UNDER;
    };
    bool ok = pump_until("the shaped pop-up on the screen", shown);
    if (std::getenv("QUIL_SAVE_SCREENS") || !ok)
        save_png(screen, "/tmp/popup-shaped.png");
    ASSERT_TRUE(ok) << "the body shows and the window under it beside the triangle";
    EXPECT_EQ(colour(135, 105), POPUP) << "inside the triangle";
    EXPECT_EQ(colour(100, 130), UNDER) << "outside the body's rounded corner";
    EXPECT_EQ(colour(101, 140), POPUP) << "the body's left edge below the corner";
    // A press outside the shape reaches the window under it, one inside
    // the pop-up.
    ASSERT_TRUE(test::click_at(250, 100));
    ASSERT_TRUE(pump_until("the press outside the shape", [&] { return !presses.empty(); }));
    ASSERT_TRUE(test::click_at(250, 160));
    ASSERT_TRUE(pump_until("the press inside the shape", [&] { return presses.size() >= 2; }));
    EXPECT_EQ(presses, (std::vector<std::string> {"under", "popup"}));
    // Without its shape the pop-up is its whole rectangle again.
    ASSERT_TRUE(set_window_region(popup, nullptr));
    EXPECT_TRUE(pump_until("the whole rectangle of the pop-up",
        [&] { return gtk_capture_screen(screen) && colour(140, 90) == POPUP; }));
    destroy_window(popup);
}

TEST_F(PopupOnADisplay, TheOpacityGoesToTheDisplayWhichShowsItOpaqueWithoutACompositor)
{
    WindowHandle popup = shaped_popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(set_window_alpha(popup, 220));
    GtkWidget* window = gtk_top_window(popup);
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(gtk_widget_get_opacity(window), 220 / 255.0, 0.01);
    if (!gtk_display_blends_windows()) {
        Surface screen;
        EXPECT_TRUE(pump_until("the pop-up in its own colour", [&] {
            return gtk_capture_screen(screen)
                && colorref_from_argb(screen.pixel(200, 160)) == POPUP;
        })) << "a plain pop-up in its own colour";
    }
    destroy_window(popup);
}

// A compositing manager on the test display while the object lives.
class Compositor : public test::DisplayProgram {
public:
    Compositor()
        : DisplayProgram("xcompmgr")
    {
    }
};

TEST_F(PopupOnADisplay, UnderACompositorThePopUpIsBlendedWithWhatIsUnderIt)
{
    Compositor compositor;
    ASSERT_TRUE(compositor.started()) << "xcompmgr could not start (scripts/install-deps.sh)";
    ASSERT_TRUE(pump_until("the compositor told of", [] { return gtk_display_blends_windows(); }))
        << "the display does not tell of the compositor";
    WindowHandle popup = shaped_popup();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(set_window_alpha(popup, 220));
    // Each of red, green and blue 220/255 of the pop-up's and the rest of
    // the colour under it.
    auto blend = [](ColorRef top, ColorRef below, int shift) {
        return (int((top >> shift) & 0xFF) * 220 + int((below >> shift) & 0xFF) * 35) / 255;
    };
    Surface screen;
    auto blended = [&] {
        if (!gtk_capture_screen(screen))
            return false;
        const ColorRef c = colorref_from_argb(screen.pixel(200, 160));
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((c >> shift) & 0xFF) - blend(POPUP, UNDER, shift)) > 3)
                return false;
        return true;
    };
    bool ok = pump_until("the blended pop-up", blended);
    if (std::getenv("QUIL_SAVE_SCREENS") || !ok)
        save_png(screen, "/tmp/popup-blended.png");
    EXPECT_TRUE(ok) << "the pop-up's body is not blended with the window under it";
    // Outside its shape the window under it shows as it is.
    EXPECT_EQ(colorref_from_argb(screen.pixel(140, 90)), UNDER);
    destroy_window(popup);
}

TEST_F(PopupOnADisplay, ThePointerIsWhereTheDisplayHasIt)
{
    for (IntPoint at : {IntPoint {333, 222}, IntPoint {35, 45}}) {
        ASSERT_TRUE(test::click_at(at.x, at.y));
        IntPoint p;
        EXPECT_TRUE(pump_until("the pointer's place", [&] { return get_cursor_pos(p) && p == at; }))
            << "at " << at.x << "," << at.y << ", told " << p.x << "," << p.y;
    }
}

} // namespace
} // namespace quil::platform
