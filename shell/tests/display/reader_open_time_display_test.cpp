// The reader program on a virtual display (Xvfb), started on a 10 MB book
// named on its command line, once for each page layout the Reader settings
// name: the time from the program's start to its first page on the screen
// is printed as a figure (never checked: the screen is polled, and the
// build may be instrumented), and the page shows the columns of its
// layout: one page, two pages side by side, or newspaper columns.
#include "core/program/program_folders.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/string_text.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/book_fixture.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scoped_env.h"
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
using namespace test;
using Clock = std::chrono::steady_clock;

#ifdef __SANITIZE_ADDRESS__
constexpr char SANITIZED_BUILD[] = " (a sanitized build)";
#else
constexpr char SANITIZED_BUILD[] = "";
#endif

// The Reader settings' page layout for the next start.
void set_layout_setting(int32_t layout)
{
    String path;
    app_data_folder(path);
    path.append(string_of(SETTINGS_FILE_NAME));
    path.select_all();
    ReaderSettings settings(path);
    ReaderSettings::set_int(SECTION_READER, KEY_LAYOUT, layout);
}

// Whether the toolbar's blue shows on a coarse grid of the screen.
bool toolbar_may_show(const Surface& s)
{
    for (int32_t y = 0; y < s.height(); y += 4)
        for (int32_t x = 0; x < s.width(); x += 16)
            if (near_colour(s.pixel(x, y), TOOLBAR_BLUE, 2))
                return true;
    return false;
}

// Whether the rectangle of the screen shows some text.
bool has_ink(const Surface& s, const IntRect& r)
{
    int n = 0;
    for (int32_t y = r.top; y < std::min(r.bottom, s.height()); ++y)
        for (int32_t x = r.left; x < std::min(r.right, s.width()); ++x)
            if ((s.pixel(x, y) & 0xFFFFFF) == 0 && ++n > 500)
                return true;
    return false;
}

double milliseconds_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(ReaderOpenTimeOnADisplay, ATenMegabyteBookShowsItsFirstPageInEachLayout)
{
    fs::path folder = test::reader_scratch("reader-open-time");
    const std::string out = folder.string();
    const std::string book
        = write_book(folder / "books" / "long.prc", long_book_markup("Long", 10u << 20));
    ASSERT_GE(fs::file_size(book), 10u << 20);

    struct Case {
        const char* name;
        int32_t layout;
        int fewest, most;
    };
    // The screen is 1280 pixels wide: room for four newspaper columns.
    const Case cases[] = {
        {"paper", LAYOUT_PAPER_BOOK, 1, 1},
        {"full-width", LAYOUT_FULL_WIDTH, 1, 1},
        {"two-pages", LAYOUT_TWO_PAGES, 2, 2},
        {"newspaper", LAYOUT_NEWSPAPER, 3, 4},
    };
    test::ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = test::start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_layout_setting(c.layout);
        const Clock::time_point start = Clock::now();
        pid_t reader = start_reader({book});
        ASSERT_GT(reader, 0);
        // Polled as fast as the screen can be read: the page came between
        // the start of the last look without it and the end of the first
        // look with it.
        Surface screen;
        IntRect view;
        bool placed = false;
        double missed = 0, seen = -1;
        while (milliseconds_since(start) < double(WAIT_BOUND.count())) {
            const double before = milliseconds_since(start);
            if (!gtk_capture_screen(screen))
                continue;
            const double after = milliseconds_since(start);
            // Quick looks first, so that the looks follow each other closely;
            // the full check of the view once ink shows in it.
            if (!placed && toolbar_may_show(screen)) {
                IntRect bar;
                placed = find_toolbar(screen, bar);
                view = {bar.left + 1, bar.bottom + 1, bar.right, screen.height()};
            }
            if (placed && has_ink(screen, view)) {
                if (book_view_on(screen, view)) {
                    seen = after;
                    break;
                }
                placed = false;
            }
            missed = before;
        }
        keep(screen, out + "-" + c.name + "-first.png", seen < 0);
        ASSERT_GE(seen, 0) << "the book's first page is not on the screen";
        std::printf("[ figure ] %s: the first page of a 10 MB book on the screen between %.0f "
                    "and %.0f ms after the start of %s%s\n",
            c.name, missed, seen, reader_program().c_str(),
            reader_program() == QUIL_READER_PROGRAM ? SANITIZED_BUILD : "");

        const IntRect page = page_rectangle(c.layout, view);
        Surface shown = settled_view(page, [](const Surface& s) { return inked(s) > 500; });
        ASSERT_FALSE(shown.is_empty()) << "the first page did not settle";
        const int columns = text_columns(shown);
        const bool wrong = columns < c.fewest || columns > c.most;
        EXPECT_FALSE(wrong) << columns << " columns of text";
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-" + c.name + ".png", wrong);

        EXPECT_EQ(quit_reader(reader), 0);
    }
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
