// The reader program on a virtual display, annotated: a bookmark marks the
// page it was added on, Add annotation opens the note's bubble over the
// page and its "Close" closes it (as a page turn does), and a second start with another book
// hands the book to the first window, which shows it. A program of its own:
// each check starts its display once per process.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;
constexpr const char* TITLE = READER_TITLE;
// X key symbols.
constexpr unsigned long XK_NEXT_KEY = 0xff56, XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53,
                        XK_DOWN_KEY = 0xff54, XK_RETURN_KEY = 0xff0d;

// The view found with a page that passes the check.
bool view_with_page(
    Surface& screen, IntRect& view, const std::function<bool(const Surface&)>& has_page)
{
    return find_book_view(screen, view) && has_page(cut(screen, view));
}

TEST(ReaderBookOnADisplay, ABookmarkMarksThePageANoteOpensItsBubbleAndASecondStartHandsOver)
{
    fs::path folder = test::reader_scratch("reader-annotations-check");
    std::string out = folder.string() + "/annotations";
    std::string book = write_book(folder / "books" / "first.prc");
    std::string other = write_book(folder / "books" / "second.prc",
        book_text("<h1>The second book</h1><h1>handed over</h1><h1>by a second start</h1>"));
    constexpr ColorRef NOTE_CREAM = 0xC8E8FE, NOTE_FRAME = 0x32ABFE;
    {
        test::ReaderRunEnvironment environment(folder);
        TestDisplay display;
        if (const std::string failed = test::start_gtk_display(display); !failed.empty())
            GTEST_FAIL() << failed;
        pid_t reader = start_reader({book});
        ASSERT_GT(reader, 0);
        Surface screen;
        IntRect view;
        auto has_page = [](const Surface& s) { return inked(s) > 500; };
        const bool shown = wait_until(
            "the book's page", [&] { return view_with_page(screen, view, has_page); },
            pump_display);
        keep(screen, out + "-first.png", !shown);
        ASSERT_TRUE(shown) << "the book is not on the screen";
        Surface first = settled_view(view, has_page);
        ASSERT_FALSE(first.is_empty());

        // Page Down twice, then Tools, Add Bookmark (its first item: Down
        // opens the menu on it).
        Surface third = first;
        for (int turn = 0; turn < 2; ++turn) {
            const Surface before = third;
            ASSERT_TRUE(test::press_keys_in_window(TITLE, {{XK_NEXT_KEY}}));
            third = settled_view(
                view, [&](const Surface& s) { return has_page(s) && differing(s, before) > 0; });
            ASSERT_FALSE(third.is_empty()) << "Page Down turned no page";
        }
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY},
                {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        // The page shows the bookmark's mark in its top right corner.
        Surface marked = settled_view(
            view, [&](const Surface& s) { return has_page(s) && differing(s, third) > 0; });
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-bookmarked.png", marked.is_empty());
        ASSERT_FALSE(marked.is_empty()) << "the bookmark is not shown on the page";
        const IntRect corner {view.width() - 60, 0, view.width(), 40};
        EXPECT_GT(differing(cut(marked, corner), cut(third, corner)), 20);

        // Tools, Add annotation: the note's bubble opens over the page.
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY},
                {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        IntRect bubble;
        auto bubble_shown = [&] {
            if (!gtk_capture_screen(screen))
                return false;
            bubble = test::box_where(screen, NOTE_FRAME, 2);
            return bubble.width() > 150 && test::count_near(screen, bubble, NOTE_CREAM, 2) > 2000;
        };
        const bool bubble_up = wait_until("the note's bubble", bubble_shown, pump_display);
        keep(screen, out + "-bubble.png", !bubble_up);
        ASSERT_TRUE(bubble_up) << "the note's bubble is not on the screen";
        // The bubble's frame surrounds its cream body: 250 by 100.
        EXPECT_NEAR(bubble.width(), 250, 2);
        EXPECT_NEAR(bubble.height(), 100, 2);
        // "Close" at its bottom right closes it.
        ASSERT_TRUE(test::click_at(bubble.right - 20, bubble.bottom - 10));
        auto bubble_gone = [&] {
            return gtk_capture_screen(screen)
                && test::count_near(screen, bubble, NOTE_CREAM, 2) < 50;
        };
        const bool closed = wait_until("the bubble to close", bubble_gone, pump_display);
        keep(screen, out + "-closed.png", !closed);
        EXPECT_TRUE(closed) << "Close left the bubble on the screen";

        // Opened again, the bubble goes with the page it was opened over:
        // Next page on the toolbar turns the page and closes it.
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY},
                {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        const bool again = wait_until("the note's bubble again", bubble_shown, pump_display);
        keep(screen, out + "-bubble-again.png", !again);
        ASSERT_TRUE(again) << "the note's bubble is not on the screen";
        const Surface under = cut(screen, view);
        ASSERT_TRUE(test::press_keys_in_window(TITLE,
            {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_DOWN_KEY},
                {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        const bool turned_away = wait_until(
            "the bubble to close with the page turn",
            [&] { return bubble_gone() && differing(cut(screen, view), under) > 500; },
            pump_display);
        keep(screen, out + "-turned.png", !turned_away);
        EXPECT_TRUE(turned_away) << "a page turn left the note's bubble on the screen";

        // A second start with another book hands it to the first window,
        // which shows it.
        pid_t second = start_reader({other});
        ASSERT_GT(second, 0);
        EXPECT_EQ(finish(second), 0);
        Surface handed = settled_view(
            view, [&](const Surface& s) { return inked(s) > 1000 && differing(s, first) > 1000; });
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-handed.png", handed.is_empty());
        EXPECT_FALSE(handed.is_empty()) << "the first window does not show the second book";

        EXPECT_EQ(quit_reader(reader), 0);
        stop_gtk_display(display);
    }
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
