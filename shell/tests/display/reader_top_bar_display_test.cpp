// The reader program on a virtual display (Xvfb), started on a book named
// on its command line: the top bar's caption shows where the reader is, the
// book's title and page number in white over the indicator, and follows
// the page when Page Down turns it; a click at the indicator's left end
// goes back to the first page. Read back from the screen.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_NEXT_KEY = 0xff56;
TEST(ReaderTopBarOnADisplay, TheCaptionShowsTheBooksTitleAndPageAndFollowsIt)
{
    fs::path folder = test::reader_scratch("reader-top-bar-check");
    const std::string out = folder.string();
    const std::string book = write_book(folder / "books" / "caption.prc");

    test::ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = test::start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    pid_t reader = start_reader({book});
    ASSERT_GT(reader, 0);

    Surface screen;
    IntRect view, toolbar;
    (void)wait_for_book_view(screen, view);
    ASSERT_TRUE(find_toolbar(screen, toolbar)) << "the reader's window is not on the screen";
    const IntRect band = caption_band(toolbar);
    ASSERT_GT(band.top, 0);
    // The caption's texts in white, a title and the page's number, over
    // the indicator.
    auto captioned = [](const Surface& s) {
        IntRect indicator;
        return white(s) > 40 && find_indicator(s, indicator);
    };
    Surface first = settled_view(band, captioned);
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-first.png", first.is_empty());
    ASSERT_FALSE(first.is_empty()) << "the caption shows no title or page number";
    ASSERT_TRUE(book_view_on(screen, view));
    const Surface first_page = cut(screen, view);

    // Page Down: the number and the indicator move with the page.
    ASSERT_TRUE(test::press_keys_in_window(READER_TITLE, {{XK_NEXT_KEY}}));
    Surface second = settled_view(
        band, [&](const Surface& s) { return captioned(s) && differing(s, first) > 0; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-second.png", second.is_empty());
    ASSERT_FALSE(second.is_empty()) << "the caption did not follow the page";

    // A click at the indicator's left end: the first page again.
    IntRect indicator;
    ASSERT_TRUE(find_indicator(second, indicator)) << "no indicator in the caption";
    ASSERT_TRUE(test::click_at(
        band.left + indicator.left + 1, band.top + (indicator.top + indicator.bottom) / 2));
    Surface again = settled_view(band, [&](const Surface& s) { return differing(s, first) == 0; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-again.png", again.is_empty());
    EXPECT_FALSE(again.is_empty()) << "a click on the indicator did not go to the first page";
    EXPECT_EQ(differing(settled_view(view, [](const Surface&) { return true; }), first_page), 0)
        << "the page after the click is not the first";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    fs::remove_all(folder);
}

} // namespace
} // namespace quil
