// The main window on a real display resized from outside (as the user's
// drag or the desktop would): the program hears the new client size and
// lays its panes out again over all of it, smaller and larger.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/main_frame.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/startup.h"
#include "shell/string_text.h"
#include "shell/tests/display/quiet_library.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::near_colour;

using test::pump_until;

IntRect client_of(WindowHandle h)
{
    IntRect r;
    get_client_rect(h, r);
    return r;
}

// The child window of the main window at the top-left corner with the top
// bar's height: the top bar.
bool top_bar_rect(WindowHandle main, IntRect& out)
{
    IntPoint base;
    client_to_screen(main, base);
    for (WindowHandle child : child_windows(main)) {
        IntRect r;
        get_window_rect(child, r);
        r = {r.left - base.x, r.top - base.y, r.right - base.x, r.bottom - base.y};
        if (r.left == 0 && r.top == 0 && r.height() == TOP_BAR_HEIGHT && is_window_visible(child)) {
            out = r;
            return true;
        }
    }
    return false;
}

TEST(MainWindowResizedFromOutside, ThePanesFollowTheNewClientSize)
{
    TestDisplay display;
    if (!display.start(1600, 1200))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    install_process_services();
    fs::path folder = test::scratch_path("main-window-resize");
    fs::create_directories(folder);
    test::write_settings_without_welcome(folder / "quilreader.xml");
    const std::string out = folder.string();
    {
        MainFrame frame(default_frame_services(), default_frame_parts(),
            string_of(fs::path(folder / "quilreader.xml").u16string()));
        frame.set_start_mode(0, string_of(u""));
        ASSERT_TRUE(frame.create_window());
        WindowHandle window = frame.window();
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(window) > 0; }));
        // What the GtkWindow shows above the client area (the menu bar).
        int outer_width = 0, outer_height = 0;
        ASSERT_TRUE(pump_until("the menu bar above the client area", [&] {
            return gtk_window_size(window, outer_width, outer_height)
                && outer_height > client_of(window).height();
        }));
        int chrome = outer_height - client_of(window).height();
        struct Case {
            int width, height;
        } cases[] = {{700, 500}, {1200, 900}, {520, 380}, {1000, 760}};
        for (const Case& c : cases) {
            std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
            SCOPED_TRACE(size);
            ASSERT_TRUE(resize_from_outside(window, c.width, c.height + chrome));
            EXPECT_TRUE(pump_until("the new client size",
                [&] {
                    return client_of(window) == IntRect {0, 0, c.width, c.height};
                }))
                << "client " << client_of(window).width() << "x" << client_of(window).height();
            // The view fills what the top bar, the left pane and the
            // toolbar leave of the new client area.
            EXPECT_EQ(frame.view_rect(),
                (IntRect {LEFT_PANE_WIDTH + 2, TOP_BAR_HEIGHT + TOOLBAR_HEIGHT + 2, c.width,
                    c.height - 1}));
            IntRect bar;
            ASSERT_TRUE(top_bar_rect(window, bar));
            EXPECT_EQ(bar.width(), c.width);
            // On the display: the top bar's gradient reaches the right
            // edge, the view's white the bottom-right corner.
            Surface shot;
            bool bar_reaches = false, view_reaches = false;
            test::eventually(
                [&] {
                    ASSERT_TRUE(gtk_capture_window(window, shot));
                    ASSERT_EQ(shot.width(), c.width);
                    ASSERT_EQ(shot.height(), c.height);
                    bar_reaches = near_colour(shot.pixel(c.width - 5, 1), 0xA99C94, 6);
                    view_reaches
                        = near_colour(shot.pixel(c.width - 20, c.height - 20), 0xFFFFFF, 0);
                    EXPECT_TRUE(bar_reaches);
                    EXPECT_TRUE(view_reaches);
                },
                test::pump_display);
            ASSERT_EQ(shot.width(), c.width);
            if (!bar_reaches || !view_reaches) {
                save_png(shot, out + "-" + size + ".png");
                ADD_FAILURE() << "picture in " << out << "-" << size << ".png";
            }
        }
        // Maximised by the desktop: the panes fill the maximised window, and
        // the saved layout says so and keeps the place the window had.
        IntRect place;
        get_window_rect(window, place);
        frame.save_layout();
        ASSERT_TRUE(maximize_from_outside(window, true, 0, 0, 1600, 1200));
        EXPECT_TRUE(pump_until("the maximised client area",
            [&] { return is_zoomed(window) && client_of(window).height() == 1200 - chrome; }));
        EXPECT_EQ(frame.view_rect().right, 1600);
        EXPECT_EQ(frame.view_rect().bottom, 1200 - chrome - 1);
        frame.save_layout();
        bool maximized = false;
        int32_t width = 0, left = -1;
        EXPECT_TRUE(ReaderSettings::get_bool(SECTION_WINDOW, KEY_MAXIMIZED, maximized));
        EXPECT_TRUE(maximized);
        EXPECT_TRUE(ReaderSettings::get_int(SECTION_WINDOW, KEY_WIDTH, width));
        EXPECT_EQ(width, place.width());
        EXPECT_TRUE(ReaderSettings::get_int(SECTION_WINDOW, KEY_WINDOW_LEFT, left));
        EXPECT_EQ(left, place.left);
    }
    fs::remove_all(folder);
    gtk_display_stop();
    display.stop();
}

} // namespace
} // namespace quil
