// A window with a menu bar on a real display (GTK under Xvfb): its client
// area lies below the bar, and screen points of client points are where
// the display shows them. A pop-up placed at the screen point of a client
// point covers that point, a press there comes as that client point, and
// the pointer's place converts to the client point under it.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/menu/gtk/menu_gtk.h"
#include "platform/ui/window_system.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quil::platform {
namespace {

constexpr ColorRef BACKGROUND = 0xFFFFFF, MARK = 0x2020D0, POPUP = 0x20C040;
constexpr IntRect MARK_RECT {120, 70, 150, 90}; // client coordinates of the window

std::vector<IntPoint>* g_presses = nullptr;

intptr_t marked_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_LBUTTONDOWN && g_presses && window_text(h) == u"Marked")
        g_presses->push_back({lparam_x(lp), lparam_y(lp)});
    if (msg == WM_PAINT) {
        PaintStruct ps;
        if (DeviceContext* dc = begin_paint(h, ps)) {
            const bool popup = window_text(h) == u"popup";
            dc->fill_rect({0, 0, 2000, 2000}, Brush::solid(popup ? POPUP : BACKGROUND));
            if (!popup)
                dc->fill_rect(MARK_RECT, Brush::solid(MARK));
        }
        end_paint(h, ps);
        return 0;
    }
    return def_window_proc(h, msg, wp, lp);
}

using test::pump_until;

bool colour_at(const Surface& s, IntPoint p, ColorRef want)
{
    return p.x >= 0 && p.y >= 0 && p.x < s.width() && p.y < s.height()
        && test::near_colour(s.pixel(p.x, p.y), want, 8);
}

TEST(ClientAreaDisplay, ClientPointsOnTheScreenLieBelowTheMenuBar)
{
    TestDisplay display;
    if (!display.start(800, 600))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!gtk_display_start())
        GTEST_FAIL() << "GTK could not open the test display";
    std::unique_ptr<MenuBackend> menus = make_gtk_menus();
    ASSERT_TRUE(menus);
    set_menu_backend(menus.get());
    std::vector<IntPoint> presses;
    g_presses = &presses;

    WindowClass cls;
    cls.name = "ClientAreaDisplay";
    cls.proc = marked_proc;
    register_class(cls);
    WindowHandle window
        = create_window("ClientAreaDisplay", "Marked", 0, 40, 50, 400, 300, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Menu bar;
    bar.append_popup(u"&File").append(100, u"&Open");
    bar.append_popup(u"&View").append(200, u"&Zoom");
    ASSERT_TRUE(set_menu(window, &bar));
    show_window(window, SW_SHOW);

    IntRect bar_rect;
    ASSERT_TRUE(pump_until("the window and its menu bar", [&] {
        return gtk_draw_count(window) > 0 && gtk_menus_bar_rect(window, bar_rect)
            && bar_rect.height() > 8;
    })) << "the window and its menu bar did not show";

    // The client area starts where the bar ends; the window's own place
    // stays where it was put.
    IntPoint origin {0, 0};
    ASSERT_TRUE(client_to_screen(window, origin));
    EXPECT_EQ(origin.y, bar_rect.bottom);
    EXPECT_EQ(origin.x, bar_rect.left);
    IntRect outer;
    ASSERT_TRUE(get_window_rect(window, outer));
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 50);

    // The mark the window draws is at the screen point of its client corner.
    const IntPoint corner {MARK_RECT.left, MARK_RECT.top};
    IntPoint mark = corner;
    ASSERT_TRUE(client_to_screen(window, mark));
    Surface screen;
    bool ok = pump_until("the mark at its screen point", [&] {
        return gtk_capture_screen(screen) && colour_at(screen, mark, MARK)
            && colour_at(screen, {mark.x - 1, mark.y - 1}, BACKGROUND);
    });
    if (!ok || std::getenv("QUIL_SAVE_SCREENS"))
        save_png(screen, "/tmp/client-area-mark.png");
    ASSERT_TRUE(ok) << "the mark is not at " << mark.x << "," << mark.y
                    << " (screen saved to /tmp/client-area-mark.png)";

    // A pop-up placed at that screen point covers the mark exactly.
    WindowHandle popup = create_window("ClientAreaDisplay", "popup", WS_POPUP, mark.x, mark.y,
        MARK_RECT.width(), MARK_RECT.height(), window, nullptr);
    ASSERT_NE(popup, nullptr);
    show_window(popup, SW_SHOW);
    const IntRect on_screen {
        mark.x, mark.y, mark.x + MARK_RECT.width(), mark.y + MARK_RECT.height()};
    ok = pump_until("the pop-up over the mark", [&] {
        return gtk_capture_screen(screen)
            && test::count_near(screen, on_screen, POPUP) == on_screen.width() * on_screen.height();
    });
    if (!ok || std::getenv("QUIL_SAVE_SCREENS"))
        save_png(screen, "/tmp/client-area-popup.png");
    EXPECT_TRUE(ok) << "the pop-up does not cover the mark";
    const IntRect around {
        on_screen.left - 3, on_screen.top - 3, on_screen.right + 3, on_screen.bottom + 3};
    EXPECT_EQ(test::count_near(screen, around, MARK), 0) << "the mark shows beside the pop-up";
    destroy_window(popup);
    ASSERT_TRUE(pump_until("the mark once the pop-up went", [&] {
        return gtk_capture_screen(screen) && colour_at(screen, mark, MARK);
    })) << "the pop-up did not go";

    // A press at that screen point comes to the window as its client point,
    // and the pointer's place there converts back to it.
    const IntPoint inside {corner.x + 5, corner.y + 7};
    IntPoint at = inside;
    ASSERT_TRUE(client_to_screen(window, at));
    ASSERT_TRUE(test::click_at(at.x, at.y));
    ASSERT_TRUE(pump_until("the press", [&] { return !presses.empty(); })) << "no press came";
    EXPECT_EQ(presses.front(), inside);
    IntPoint pointer;
    ASSERT_TRUE(get_cursor_pos(pointer));
    EXPECT_EQ(pointer, at);
    ASSERT_TRUE(screen_to_client(window, pointer));
    EXPECT_EQ(pointer, inside);

    // Without its bar the client area starts at the window's corner again.
    ASSERT_TRUE(set_menu(window, nullptr));
    EXPECT_TRUE(pump_until("the client area at the window's corner", [&] {
        IntPoint p {0, 0};
        return client_to_screen(window, p) && p == IntPoint {40, 50};
    }));

    destroy_window(window);
    g_presses = nullptr;
    set_menu_backend(nullptr);
    menus.reset();
    gtk_display_stop();
}

} // namespace
} // namespace quil::platform
