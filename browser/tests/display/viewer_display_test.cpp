// A book read in the reader session's main window on a real display: a
// GTK window on a private Xvfb display, after two Page Down keys and a
// quarter turn, is read back from the display server and must show exactly
// what the headless window system draws for the same place and turn.
#include "browser/reader_session.h"
#include "browser/tests/frame_fixture.h"
#include "core/files/path_text.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quil {
namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr int W = 320, H = 240;

// Opens the book, turns two pages with the keys and gives the view a quarter turn.
struct ReadingWindow {
    ReaderSession session;
    ViewerWindow* window = nullptr;
    bool open(const std::string& book)
    {
        if (session.open(0, true) || session.create_documents(0))
            return false;
        window = session.open_main_window({40, 30, W, H}, utf16_from_utf8(book));
        return window != nullptr;
    }
    void read(void (*pump)())
    {
        set_focus(window->window_handle());
        for (int i = 0; i < 2; ++i) {
            deliver_key(WM_KEYDOWN, VK_NEXT);
            deliver_key(WM_KEYUP, VK_NEXT);
            pump();
        }
        session.main_entry()->auto_scroller().execute_command(RC_TURN_QUARTER);
        pump();
    }
    int32_t page() { return session.main_entry()->frame()->current_page(); }
};

void pump_headless()
{
    pump_messages();
}

TEST(ViewerDisplay, TheTurnedPageOnScreenIsWhatHeadlessDraws)
{
    test::UserFolders folders("quil-viewer-display");
    test::BookFolder books;
    // Two copies: a book keeps its reading place beside it.
    std::string book = books.write_book("screen.prc", test::long_text(60));
    std::string headless_book = books.write_book("headless.prc", test::long_text(60));

    TestDisplay display;
    if (!display.start(640, 480))
        GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
    if (!choose_display(DisplayChoice::automatic))
        GTEST_FAIL() << "GTK could not open the test display";
    ASSERT_TRUE(gtk_display_running());

    Surface shown;
    int32_t shown_page = 0;
    {
        ReadingWindow on_screen;
        ASSERT_TRUE(on_screen.open(book));
        WindowHandle h = on_screen.window->window_handle();
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
        on_screen.read(test::pump_display);
        shown_page = on_screen.page();
        ASSERT_TRUE(test::wait_for_drawing(h, shown));
        on_screen.session.close();
    }
    gtk_display_stop();
    display.stop();

    ReadingWindow headless;
    ASSERT_TRUE(headless.open(headless_book));
    pump_messages();
    headless.read(pump_headless);
    EXPECT_EQ(headless.page(), shown_page);
    EXPECT_EQ(shown_page, 3);
    EXPECT_EQ(headless.session.main_entry()->auto_scroller().current_orientation(), 2);
    const Surface* drawn = window_surface(headless.window->window_handle());
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(shown.width(), drawn->width());
    ASSERT_EQ(shown.height(), drawn->height());
    // Text is there, not an empty page.
    int inked = 0;
    for (int y = 0; y < drawn->height(); ++y)
        for (int x = 0; x < drawn->width(); ++x)
            inked += (drawn->pixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_GT(inked, 200);
    const int differing = differing_pixels(shown, *drawn);
    if (differing) {
        const std::string out = test::scratch_path("quil-viewer-display").string();
        save_png(shown, out + "-screenshot.png");
        save_png(*drawn, out + "-headless.png");
        ADD_FAILURE() << differing << " pixels differ; pictures in " << out << "-*.png";
    }
    headless.session.close();
}

} // namespace
} // namespace quil
