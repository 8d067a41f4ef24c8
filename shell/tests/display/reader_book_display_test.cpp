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

extern char** environ;

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

constexpr char TITLE[] = "Quillstone Reader";
constexpr ColorRef TOOLBAR_BLUE = 0x9C5E38;
constexpr ColorRef WINDOW_BACKGROUND = 0x4E4545;
// X key symbols.
constexpr unsigned long XK_NEXT_KEY = 0xff56, XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53,
                        XK_UP_KEY = 0xff52, XK_DOWN_KEY = 0xff54, XK_RETURN_KEY = 0xff0d;

std::string book_text(const std::string& heading = "<h2>The fixture book</h2>")
{
    std::string text = "<html><body>" + heading;
    for (int k = 0; k < 80; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " of the book read on the screen runs over a few lines, so that one page holds "
              "only some of them and the reader turns to the next page for the rest.</p>";
    return text + "</body></html>";
}

std::string write_book(const fs::path& path, const std::string& text = book_text())
{
    test::BookBuilder b;
    b.text = text;
    test::Bytes bytes = b.image().build();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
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

// The rows and columns the toolbar's blue covers on the screen.
bool find_toolbar(const Surface& s, IntRect& out)
{
    out = IntRect {s.width(), s.height(), -1, -1};
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            if (test::near_colour(s.pixel(x, y), TOOLBAR_BLUE, 2)) {
                out.left = std::min(out.left, x);
                out.top = std::min(out.top, y);
                out.right = std::max(out.right, x + 1);
                out.bottom = std::max(out.bottom, y + 1);
            }
    return out.right > out.left + 200 && out.bottom > out.top + 10;
}

Surface cut(const Surface& s, const IntRect& r)
{
    Surface out(r.width(), r.height());
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x)
            out.row(y)[x] = s.pixel(r.left + x, r.top + y) | 0xFF000000u;
    return out;
}

int inked(const Surface& s)
{
    int n = 0;
    for (int32_t y = 0; y < s.height(); ++y)
        for (int32_t x = 0; x < s.width(); ++x)
            n += (s.pixel(x, y) & 0xFFFFFF) == 0;
    return n;
}

int differing(const Surface& a, const Surface& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return a.width() * a.height() + 1;
    int n = 0;
    for (int32_t y = 0; y < a.height(); ++y)
        for (int32_t x = 0; x < a.width(); ++x)
            n += (a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF);
    return n;
}

// The view on the screen once it has settled: two pictures a little apart
// that agree and pass the check; empty after a few seconds without one.
Surface settled_view(const IntRect& view, const std::function<bool(const Surface&)>& check)
{
    Surface screen, last;
    for (int i = 0; i < 100; ++i) {
        gtk_pump(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (!gtk_capture_screen(screen))
            continue;
        Surface now = cut(screen, view);
        if (!last.is_empty() && differing(now, last) == 0 && check(now))
            return now;
        last = now;
    }
    return {};
}

void keep(const Surface& s, const std::string& path, bool failed)
{
    if (failed || std::getenv("QUIL_SAVE_SCREENS")) {
        save_png(s, path);
        std::printf("picture in %s\n", path.c_str());
    }
}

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
        if (!host || !book.create(host) || !book.open_book(utf16_string(utf16_from_utf8(path))))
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
    fs::path folder = test::scratch_path("reader-book-check");
    for (const char* sub : {"run", "data", "headless-data", "tmp", "books"})
        fs::create_directories(folder / sub);
    fs::permissions(folder / "run", fs::perms::owner_all);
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
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", (folder / "run").c_str());
        test::ScopedEnv data("XDG_DATA_HOME", (folder / "data").c_str());
        test::ScopedEnv tmp("TMPDIR", (folder / "tmp").c_str());
        test::ScopedEnv forced("QUIL_DISPLAY", "");
        TestDisplay display;
        if (!display.start(1280, 1024))
            GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
        if (!choose_display(DisplayChoice::gtk))
            GTEST_FAIL() << "GTK could not open the test display";
        pid_t reader = start_reader({book});
        ASSERT_GT(reader, 0);

        // The view lies below the toolbar, one pixel in from its left end,
        // down to the row of the main window's own colour above the bottom
        // of the client area.
        Surface screen;
        IntRect bar;
        auto has_page = [](const Surface& s) { return inked(s) > 500; };
        auto page_shown = [&] {
            if (!gtk_capture_screen(screen) || !find_toolbar(screen, bar))
                return false;
            view = {bar.left + 1, bar.bottom + 1, bar.right, bar.bottom + 1};
            while (view.bottom < screen.height()
                && !test::near_colour(
                    screen.pixel(view.left + 100, view.bottom), WINDOW_BACKGROUND, 8))
                ++view.bottom;
            return view.height() > 100 && view.bottom < screen.height()
                && has_page(cut(screen, view));
        };
        for (int i = 0; i < 400 && !page_shown(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        keep(screen, out + "-first.png", !page_shown());
        ASSERT_TRUE(page_shown()) << "the book's first page is not on the screen";
        // The page lies inside the view at the layout's rectangle (full
        // width until the setting names another).
        view = page_rectangle(LAYOUT_FULL_WIDTH, view);
        shots.push_back(settled_view(view, has_page));
        ASSERT_FALSE(shots.back().is_empty()) << "the book's first page did not settle";

        auto changed_from = [&](const Surface& before) {
            return [&before, has_page](
                       const Surface& s) { return has_page(s) && differing(s, before) > 0; };
        };
        // Page Down twice: the third page.
        ASSERT_TRUE(test::press_keys_in_window(TITLE, {{XK_NEXT_KEY}, {XK_NEXT_KEY}}));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        shots.push_back(settled_view(view, changed_from(shots[0])));
        ASSERT_FALSE(shots.back().is_empty()) << "Page Down turned no page";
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
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
        Surface moving;
        int changes = 0;
        Surface previous = shots.back();
        for (int i = 0; i < 60 && changes < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ASSERT_TRUE(gtk_capture_screen(screen));
            moving = cut(screen, view);
            if (differing(moving, previous) > 0)
                ++changes;
            previous = moving;
        }
        keep(screen, out + "-reading.png", changes < 3);
        EXPECT_GE(changes, 3) << "automatic reading did not move the page";

        kill_running_instance(MAIN_WINDOW_CLASS);
        EXPECT_EQ(finish(reader), 0);
        gtk_display_stop();
        display.stop();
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
