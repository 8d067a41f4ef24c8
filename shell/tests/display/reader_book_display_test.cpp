// The reader program on a virtual display (Xvfb), started on a book named
// on its command line as a user starts it: the Now Reading view shows the
// book's first page. Driven through the display server as a user would
// drive it, Page Down twice, the wheel and a click at the page's edge turn pages, the View
// menu's Orientation turns the view by a quarter and its Autoscroll makes
// the page move on its own, and a book file dropped on the view from the
// desktop's drag-and-drop shows instead. Each page read back from the screen is, pixel
// for pixel, what the headless window system draws for the same book, the
// same place and the same turn.
#include "core/files/path_text.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/dropped_files.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "shell/book_viewer.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/string_text.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/book_fixture.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

using namespace test;
constexpr const char* TITLE = READER_TITLE;
// X key symbols.
constexpr unsigned long XK_NEXT_KEY = 0xff56, XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53,
                        XK_UP_KEY = 0xff52, XK_DOWN_KEY = 0xff54, XK_RETURN_KEY = 0xff0d;

// The same book in the program's own book viewer, headless, in a window
// of the view's size.
struct HeadlessPages {
    WindowHandle host = nullptr;
    BookViewer book;
    WindowHandle viewer = nullptr;
    bool open(const std::string& path, int32_t width, int32_t height)
    {
        WindowClass cls;
        cls.name = "ReaderBookCheckHost";
        cls.proc = def_window_proc;
        (void)register_class(cls);
        host = create_window(
            "ReaderBookCheckHost", "", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
        if (!host || !book.create(host)
            || book.open_book(string_of(utf16_from_utf8(path))) != BookOpening::opened)
            return false;
        viewer = book.focus_window();
        // The focus comes to the viewer as the display gives it to the
        // reader's main window, which hands it on.
        (void)set_focus(nullptr);
        (void)set_focus(viewer);
        pump_messages();
        return true;
    }
    ~HeadlessPages()
    {
        book.close();
        if (host)
            destroy_window(host);
    }
    void key(uint32_t vk)
    {
        deliver_key(WM_KEYDOWN, vk);
        deliver_key(WM_KEYUP, vk);
        pump_messages();
    }
    void wheel(bool toward)
    {
        deliver_mouse(host, WM_MOUSEWHEEL, {10, 10}, 0, toward ? -WHEEL_DELTA : WHEEL_DELTA);
        pump_messages();
    }
    void click(int32_t x, int32_t y)
    {
        // As the display delivers them: the pointer comes, then the button.
        deliver_mouse(host, WM_MOUSEMOVE, {x, y}, 0);
        pump_messages();
        deliver_mouse(host, WM_LBUTTONDOWN, {x, y}, MK_LBUTTON);
        deliver_mouse(host, WM_LBUTTONUP, {x, y}, 0);
        pump_messages();
    }
    Surface pixels() const { return *window_surface(host); }
};

TEST(ReaderBookOnADisplay, TheBookNamedOnTheCommandLineReadsAsTheHeadlessDrawingShowsIt)
{
    fs::path folder = test::reader_scratch("reader-book-check", {"headless-data"});
    std::string out = folder.string();
    // Two copies: a book keeps its reading place beside it.
    std::string book = write_book(folder / "books" / "screen.prc");
    std::string headless_book = write_book(folder / "books" / "headless.prc");
    // The book dropped on the view, and its copy; the space in its name is
    // escaped in the URI the drop carries.
    const std::string other = book_text("<h1>A dropped book</h1>");
    write_book(folder / "books" / "dropped book.prc", other);
    std::string headless_other = write_book(folder / "books" / "headless other.prc", other);
    const std::string uri_list
        = "file://" + (folder / "books").string() + "/dropped%20book.prc\r\n";

    std::vector<Surface> shots;
    IntRect view;
    {
        test::ReaderRunEnvironment environment(folder);
        TestDisplay display;
        if (const std::string failed = test::start_gtk_display(display); !failed.empty())
            GTEST_FAIL() << failed;
        pid_t reader = start_reader({book});
        ASSERT_GT(reader, 0);

        Surface screen;
        auto has_page = [](const Surface& s) { return inked(s) > 500; };
        const bool page_shown = test::wait_for_book_view(screen, view);
        keep(screen, out + "-first.png", !page_shown);
        ASSERT_TRUE(page_shown) << "the book's first page is not on the screen";
        // The page lies inside the view at the layout's rectangle (full
        // width until the setting names another).
        view = page_rectangle(LAYOUT_FULL_WIDTH, view);
        shots.push_back(settled_view(view, has_page));
        ASSERT_FALSE(shots.back().is_empty()) << "the book's first page did not settle";

        auto changed_from = [&](const Surface& before) {
            return [&before, has_page](
                       const Surface& s) { return has_page(s) && differing(s, before) > 0; };
        };
        // Page Down twice: the third page (each turn seen before the next
        // key goes).
        Surface second = shots[0];
        for (int turn = 0; turn < 2; ++turn) {
            const Surface before = second;
            ASSERT_TRUE(test::press_keys_in_window(TITLE, {{XK_NEXT_KEY}}));
            second = settled_view(view, changed_from(before));
            ASSERT_FALSE(second.is_empty()) << "Page Down turned no page";
        }
        shots.push_back(second);
        // The wheel towards the user: the fourth page.
        int32_t cx = (view.left + view.right) / 2, cy = (view.top + view.bottom) / 2;
        ASSERT_TRUE(test::wheel_at(cx, cy, true));
        shots.push_back(settled_view(view, changed_from(shots[1])));
        ASSERT_FALSE(shots.back().is_empty()) << "the wheel turned no page";
        // A click at the right edge of the page: the fifth page.
        ASSERT_TRUE(test::click_at(view.right - 4, cy));
        shots.push_back(settled_view(view, changed_from(shots[2])));
        ASSERT_FALSE(shots.back().is_empty()) << "the click turned no page";
        // A book file dropped on the view from the desktop: its page.
        ASSERT_TRUE(test::drop_uri_list_at(TITLE, cx, cy, uri_list)) << "the drop was refused";
        shots.push_back(settled_view(
            view, [&](const Surface& s) { return inked(s) > 100 && differing(s, shots[3]) > 0; }));
        ASSERT_FALSE(shots.back().is_empty()) << "the dropped book is not shown";
        // View, Orientation (the menu's last item, Up from its first),
        // 90 degrees right: the page turned by a quarter.
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_UP_KEY}, {XK_RIGHT_KEY},
                {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        shots.push_back(settled_view(
            view, [&](const Surface& s) { return inked(s) > 100 && differing(s, shots[4]) > 0; }));
        ASSERT_FALSE(shots.back().is_empty()) << "the view did not turn";
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-turned.png", false);
        // View, Autoscroll (three items up from the first): the page moves
        // on its own, picture after picture.
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_UP_KEY}, {XK_UP_KEY}, {XK_UP_KEY},
                {XK_RETURN_KEY}}));
        // Pictures with the menu gone: its own closing is no move.
        int changes = 0;
        Surface previous;
        const bool moved
            = test::wait_for_screen("the page moving on its own", screen, [&](const Surface& s) {
                  if (menu_shown())
                      return false;
                  Surface moving = cut(s, view);
                  if (!previous.is_empty() && differing(moving, previous) > 0)
                      ++changes;
                  previous = std::move(moving);
                  return changes >= 3;
              });
        keep(screen, out + "-reading.png", !moved);
        EXPECT_GE(changes, 3) << "automatic reading did not move the page";

        EXPECT_EQ(quit_reader(reader), 0);
        stop_gtk_display(display);
    }

    // The headless drawing of the same places and turn.
    test::ScopedEnv data("XDG_DATA_HOME", (folder / "headless-data").c_str());
    test::ScopedEnv tmp("TMPDIR", (folder / "tmp").c_str());
    HeadlessPages pages;
    ASSERT_TRUE(pages.open(headless_book, view.width(), view.height()));
    std::vector<Surface> drawn;
    drawn.push_back(pages.pixels());
    pages.key(VK_NEXT);
    pages.key(VK_NEXT);
    drawn.push_back(pages.pixels());
    pages.wheel(true);
    drawn.push_back(pages.pixels());
    pages.click(view.width() - 4, view.height() / 2);
    drawn.push_back(pages.pixels());
    ASSERT_TRUE(deliver_dropped_files(
        pages.host, {view.width() / 2, view.height() / 2}, {utf16_from_utf8(headless_other)}));
    pump_messages();
    drawn.push_back(pages.pixels());
    pages.book.turn_view(ViewTurn::quarter_right);
    pump_messages();
    drawn.push_back(pages.pixels());
    const char* names[] = {"first", "third", "fourth", "fifth", "dropped", "turned"};
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_GT(inked(drawn[i]), 100);
        int n = differing(shots[i], drawn[i]);
        EXPECT_EQ(n, 0) << "pixels differ from the headless drawing";
        keep(shots[i], out + "-" + names[i] + "-screen.png", n != 0);
        keep(drawn[i], out + "-" + names[i] + "-headless.png", n != 0);
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
