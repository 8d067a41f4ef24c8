// The main window on a real display (GTK under Xvfb), built as the reader
// program builds it: the top bar's gradient across the top, the toolbar's
// white buttons on its blue below it, the left pane and the view under
// them, read back from the display server at known places. The time from
// the window's creation to its first drawing on the display is printed.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/main_frame.h"
#include "shell/startup.h"
#include "shell/string_text.h"
#include "shell/tests/display/quiet_library.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

bool near(uint32_t argb, ColorRef want, int slack)
{
    ColorRef got = colorref_from_argb(argb);
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > slack)
            return false;
    return true;
}

int count_near(const Surface& s, const IntRect& r, ColorRef want)
{
    int n = 0;
    for (int y = std::max(0, r.top); y < std::min(s.height(), r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(s.width(), r.right); ++x)
            n += near(s.pixel(x, y), want, 8);
    return n;
}

TEST(MainWindowOnADisplay, ShowsTheTopBarTheToolbarAndThePanes)
{
    TestDisplay display;
    if (!display.start(1280, 1024))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    install_process_services();
    fs::path folder = test::scratch_path("main-window-display");
    fs::create_directories(folder);
    test::write_settings_without_welcome(folder / "quilreader.xml");
    const std::string out = folder.string();
    {
        MainFrame frame(default_frame_services(), default_frame_parts(),
            string_of(fs::path(folder / "quilreader.xml").u16string()));
        frame.set_start_mode(0, string_of(u""));
        auto begun = std::chrono::steady_clock::now();
        ASSERT_TRUE(frame.create_window());
        WindowHandle window = frame.window();
        ASSERT_TRUE(test::pump_until(
            "the main window's first drawing", [&] { return gtk_draw_count(window) > 0; }));
        auto shown = std::chrono::steady_clock::now();
        std::printf("first drawing of the main window %.1f ms after its creation began\n",
            std::chrono::duration<double, std::milli>(shown - begun).count());
        // The window read back once the display shows it as the checks want it.
        Surface shot;
        test::eventually(
            [&] {
                ASSERT_TRUE(gtk_capture_window(window, shot));
                ASSERT_GT(shot.width(), 600);
                ASSERT_GT(shot.height(), 400);
                int32_t right = shot.width();
                // The top bar: the shell's gradient from its top to its bottom row.
                EXPECT_TRUE(near(shot.pixel(right - 5, 1), 0xA99C94, 6));
                EXPECT_TRUE(near(shot.pixel(right - 5, 58), 0x6C6363, 6));
                // The toolbar: its blue at the right end, white button texts at its left.
                EXPECT_TRUE(near(shot.pixel(right - 3, 73), 0x9C5E38, 4));
                EXPECT_GT(
                    count_near(shot, IntRect {LEFT_PANE_WIDTH + 1, 61, 400, 86}, 0xFFFFFF), 10);
                // The window's own colour in the gaps beside the left pane.
                EXPECT_TRUE(near(shot.pixel(0, 300), 0x4e4545, 0));
                EXPECT_TRUE(near(shot.pixel(LEFT_PANE_WIDTH + 1, 300), 0x4e4545, 0));
                // The left pane's light grey and the library view below.
                EXPECT_TRUE(near(shot.pixel(80, 300), 0xF7F7F7, 0));
                EXPECT_TRUE(near(shot.pixel(right / 2 + 100, shot.height() / 2), 0xFFFFFF, 0));
            },
            test::pump_display);
        if (HasFailure()) {
            save_png(shot, out + "-main-window.png");
            ADD_FAILURE() << "picture in " << out << "-main-window.png";
        }
    }
    fs::remove_all(folder);
    gtk_display_stop();
    display.stop();
}

} // namespace
} // namespace quil
