// The reader program itself on a virtual display (Xvfb): started as
// scripts/reader.sh starts it, its main window shows the top bar's
// gradient, the toolbar with white button texts on its blue, and the white
// panes below, read back from the screen at places found from the
// toolbar's edges. The time from the start to the first sight of the
// window is printed; "/kill" ends the reader afterwards.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/ipc.h"
#include "shell/reader_main.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

// The rows and columns the toolbar's blue covers on the screen.
bool find_toolbar(const Surface& s, IntRect& out)
{
    out = IntRect {s.width(), s.height(), -1, -1};
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            if (near(s.pixel(x, y), 0x9C5E38, 2)) {
                out.left = std::min(out.left, x);
                out.top = std::min(out.top, y);
                out.right = std::max(out.right, x + 1);
                out.bottom = std::max(out.bottom, y + 1);
            }
    return out.right > out.left + 200 && out.bottom > out.top + 10;
}

pid_t start_reader(const std::vector<std::string>& args)
{
    std::vector<std::string> texts = {QUIL_READER_PROGRAM};
    texts.insert(texts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : texts)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

int finish(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReaderOnADisplay, ShowsItsMainWindowWithTheTopBarAndTheToolbar)
{
    fs::path folder = test::scratch_path("reader-window");
    fs::create_directories(folder / "run");
    fs::permissions(folder / "run", fs::perms::owner_all);
    test::ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "run").c_str());
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").c_str());
    test::ScopedEnv forced("QUIL_DISPLAY", "");
    TestDisplay display;
    if (!display.start(1280, 1024))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::gtk))
        GTEST_FAIL() << "GTK could not open the test display";

    auto started = std::chrono::steady_clock::now();
    pid_t reader = start_reader({});
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar;
    bool seen = false;
    for (int i = 0; i < 400 && !seen; ++i) {
        gtk_pump(false);
        seen = gtk_capture_screen(screen) && find_toolbar(screen, bar);
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(seen) << "no toolbar on the screen";
    if (seen) {
        std::printf("the reader's main window was on the screen %.0f ms after its start\n",
            std::chrono::duration<double, std::milli>(shown - started).count());
        // Let the window settle, then read it again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(gtk_capture_screen(screen));
        ASSERT_TRUE(find_toolbar(screen, bar));
        EXPECT_EQ(bar.height(), 25);
        int32_t top = bar.top - 61; // the client area's top: the bar sits at 61
        ASSERT_GE(top, 0);
        // The top bar's gradient above the toolbar, to the window's right edge.
        EXPECT_TRUE(near(screen.pixel(bar.right - 5, top + 1), 0xA99C94, 6));
        EXPECT_TRUE(near(screen.pixel(bar.right - 5, top + 58), 0x6C6363, 6));
        // White button texts at the toolbar's left.
        int white = 0;
        for (int32_t y = bar.top; y < bar.bottom; ++y)
            for (int32_t x = bar.left; x < bar.left + 200; ++x)
                white += near(screen.pixel(x, y), 0xFFFFFF, 8);
        EXPECT_GT(white, 10);
        // The left pane left of the toolbar's start, the view below it.
        EXPECT_TRUE(near(screen.pixel(bar.left - 80, bar.bottom + 200), 0xFFFFFF, 0));
        EXPECT_TRUE(near(screen.pixel(bar.left + 300, bar.bottom + 200), 0xFFFFFF, 0));
        if (HasFailure()) {
            std::string picture = folder.string() + "-screen.png";
            save_png(screen, picture);
            ADD_FAILURE() << "picture in " << picture;
        }
    }
    kill_running_instance(MAIN_WINDOW_CLASS);
    EXPECT_EQ(finish(reader), 0);
    gtk_display_stop();
    display.stop();
    fs::remove_all(folder);
}

} // namespace
} // namespace quil
