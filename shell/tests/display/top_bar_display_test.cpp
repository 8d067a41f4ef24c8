// The top bar on a real display (GTK under Xvfb), in the main window the
// reader program builds: a background task started through the bar shows
// in its caption bar, the indicator half filled in its bar colour and the
// caption in white, read back from the display server.
#include "core/thread/progress_task.h"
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

#include <filesystem>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// Pixels of exactly one colour in the rows of the top bar.
int count_in_top_bar(const Surface& s, ColorRef colour)
{
    int n = 0;
    for (int32_t y = 0; y < std::min(s.height(), TOP_BAR_HEIGHT); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            n += s.pixel(x, y) == argb_from_colorref(colour);
    return n;
}

TEST(TopBarOnADisplay, TheCaptionBarShowsARunningTask)
{
    TestDisplay display;
    if (!display.start(1024, 768))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    install_process_services();
    fs::path folder = test::scratch_path("top-bar-display");
    fs::create_directories(folder);
    test::write_settings_without_welcome(folder / "quilreader.xml");
    {
        MainFrame frame(default_frame_services(), default_frame_parts(),
            string_of(fs::path(folder / "quilreader.xml").u16string()));
        frame.set_start_mode(0, string_of(u""));
        ASSERT_TRUE(frame.create_window());
        Surface before;
        ASSERT_TRUE(test::wait_for_drawing(frame.window(), before));
        EXPECT_EQ(count_in_top_bar(before, 0xFEF3ED), 0);

        ASSERT_TRUE(frame.top_bar() && frame.top_bar()->tasks());
        ProgressTask* task = frame.top_bar()->tasks()->begin_task();
        ASSERT_TRUE(task);
        task->post_message(0, string_of(u"Updating eNews"));
        task->set_done(50);
        Surface shot;
        test::eventually(
            [&] {
                ASSERT_TRUE(gtk_capture_window(frame.window(), shot));
                EXPECT_GT(count_in_top_bar(shot, 0xFEF3ED), 40); // the indicator's filled half
                EXPECT_GT(count_in_top_bar(shot, 0x464646), 40); // its frame
                EXPECT_GT(count_in_top_bar(shot, 0xFFFFFF), 40); // caption and number texts
            },
            test::pump_display);
        if (HasFailure()) {
            std::string picture = folder.string() + "-top-bar.png";
            save_png(shot, picture);
            ADD_FAILURE() << "picture in " << picture;
        }
        frame.top_bar()->tasks()->end_task(task);
        test::pump_display();
    }
    fs::remove_all(folder);
    gtk_display_stop();
    display.stop();
}

} // namespace
} // namespace quil
