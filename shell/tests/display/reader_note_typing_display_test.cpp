// The reader program on a virtual display, writing a note of two lines: the
// note's bubble opens where the pointer is, cut to its shape so that the
// page shows beside its pointer, and the note goes at the line beside the
// pointer; two lines typed with Return between them show in its field;
// "Close" keeps them, and the bubble opened again with the pointer at the
// same place shows them again. After the program is closed the book's
// annotation file, read outside the program, holds the note with its line
// break.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr unsigned long XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53, XK_DOWN_KEY = 0xff54,
                        XK_RETURN_KEY = 0xff0d;
constexpr ColorRef NOTE_CREAM = 0xC8E8FE;
// The note's text field in the bubble (10 in from its sides, under the
// pointer's quarter, above the commands).
constexpr IntRect FIELD {10, 35, 240, 80};
// The strip the links stand in, under the field.
constexpr IntRect LINKS {140, 80, 247, 85};

// Tools (the fifth menu of the bar), Add annotation (its second item).
bool add_annotation()
{
    return press_keys_in_window(READER_TITLE,
        {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY},
            {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}});
}

// Text's pixels: dark in each of red, green and blue.
constexpr int DARK = 0x60;
int dark_count(const Surface& s, const IntRect& r)
{
    int n = 0;
    for (int32_t y = std::max(0, r.top); y < std::min(s.height(), r.bottom); ++y)
        for (int32_t x = std::max(0, r.left); x < std::min(s.width(), r.right); ++x)
            n += near_colour(s.pixel(x, y), 0, DARK);
    return n;
}

// The bubble's place on the screen once its cream shows there.
::testing::AssertionResult bubble_shown(IntRect& bubble, Surface& screen)
{
    return wait_until(
        "the note's bubble",
        [&] {
            int left = 0, top = 0;
            if (!note_shown(left, top) || !gtk_capture_screen(screen))
                return false;
            bubble = {left, top, left + NOTE_WIDTH, top + NOTE_HEIGHT};
            return count_near(
                       screen, {left, top + 30, left + NOTE_WIDTH, top + NOTE_HEIGHT}, NOTE_CREAM)
                > 2000;
        },
        pump_display);
}

// The rows of the field that hold dark ink, as bands (its lines of text).
int lines_in_field(const Surface& screen, const IntRect& bubble)
{
    int lines = 0;
    bool in_line = false;
    for (int32_t y = bubble.top + FIELD.top; y < bubble.top + FIELD.bottom; ++y) {
        bool inked_row = false;
        for (int32_t x = bubble.left + FIELD.left; x < bubble.left + FIELD.right && !inked_row; ++x)
            inked_row = near_colour(screen.pixel(x, y), 0, DARK);
        lines += inked_row && !in_line;
        in_line = inked_row;
    }
    return lines;
}

// The lines of the field once two show, with the screen they show on.
::testing::AssertionResult two_lines_shown(Surface& screen, const IntRect& bubble)
{
    return wait_for_screen("two lines in the note's field", screen,
        [&](const Surface& s) { return lines_in_field(s, bubble) == 2; });
}

TEST(ReaderNoteOnADisplay, TwoLinesTypedInTheBubbleAreKeptWithTheirLineBreak)
{
    fs::path folder = reader_scratch("reader-note-typing-check");
    const std::string out = folder.string();
    const std::string book = write_book(folder / "books" / "noted.prc");

    ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;

    pid_t reader = start_reader({book});
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect view;
    ASSERT_TRUE(wait_for_book_view(screen, view)) << "the book is not on the screen";
    const Surface page = settled_view(view, [](const Surface& s) { return inked(s) > 500; });
    ASSERT_FALSE(page.is_empty());
    ASSERT_TRUE(gtk_capture_screen(screen));
    const Surface before = screen;

    // The pointer in the page's margin, below its first lines, where the
    // strip right of the bubble's pointer, above its body, covers text.
    const int32_t px = view.left + 40;
    int32_t py = -1;
    auto strip_at = [](int32_t x, int32_t y) { return IntRect {x + 100, y + 2, x + 245, y + 22}; };
    for (int32_t y = view.top + 120; y < view.top + 400 && py < 0; y += 4)
        if (dark_count(before, strip_at(px, y)) > 60)
            py = y;
    ASSERT_GE(py, 0) << "no text on the page to look at beside the bubble";
    ASSERT_TRUE(move_pointer_to(px, py));

    // Without a selection the note goes at the line beside the pointer, its
    // bubble at the pointer.
    ASSERT_TRUE(add_annotation());
    IntRect bubble;
    bool shown = bubble_shown(bubble, screen);
    keep(screen, out + "-bubble.png", !shown);
    ASSERT_TRUE(shown) << "the note's bubble is not on the screen";
    EXPECT_EQ(bubble.left, px);
    EXPECT_EQ(bubble.top, py);
    // Outside its shape the page shows, not the pop-up's white.
    const IntRect strip = strip_at(bubble.left, bubble.top);
    if (gtk_display_shapes_windows()) {
        EXPECT_EQ(differing(cut(screen, strip), cut(before, strip)), 0)
            << "the page does not show beside the bubble's pointer";
        EXPECT_GT(dark_count(screen, strip), 60);
    }

    // Two lines typed into the note, Return between them.
    std::vector<XKey> keys;
    for (char c : std::string("first"))
        keys.push_back({static_cast<unsigned long>(c)});
    keys.push_back({XK_RETURN_KEY});
    for (char c : std::string("second"))
        keys.push_back({static_cast<unsigned long>(c)});
    ASSERT_TRUE(press_keys(keys));
    shown = two_lines_shown(screen, bubble);
    keep(screen, out + "-typed.png", !shown);
    ASSERT_TRUE(shown) << "the field does not show two lines";
    // The field ends above the links, so their letters show whole (the
    // links' blue, lightened by the bubble's translucency and smoothing).
    int link_ink = 0;
    for (int32_t y = bubble.top + LINKS.top; y < bubble.top + LINKS.bottom; ++y)
        for (int32_t x = bubble.left + LINKS.left; x < bubble.left + LINKS.right; ++x) {
            const uint32_t p = screen.pixel(x, y);
            const int red = int((p >> 16) & 0xFF), blue = int(p & 0xFF);
            link_ink += blue - red > 80;
        }
    EXPECT_GT(link_ink, 10) << "the field covers the tops of Delete and Close";

    // "Close" at its bottom right keeps the note and closes the bubble.
    ASSERT_TRUE(click_at(bubble.right - 26, bubble.bottom - 12));
    const bool gone = wait_for_screen("the bubble to close", screen,
        [&](const Surface& s) { return count_near(s, bubble, NOTE_CREAM) < 50; });
    keep(screen, out + "-closed.png", !gone);
    ASSERT_TRUE(gone) << "Close left the bubble on the screen";

    // The same place again (Close took the pointer away): the bubble shows
    // the note's two lines.
    ASSERT_TRUE(move_pointer_to(px, py));
    ASSERT_TRUE(add_annotation());
    shown = bubble_shown(bubble, screen) && two_lines_shown(screen, bubble);
    keep(screen, out + "-again.png", !shown);
    EXPECT_TRUE(shown) << "the note's two lines are not in the bubble opened again";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);

    const fs::path file = folder / "books" / "noted.qst";
    ASSERT_TRUE(fs::exists(file)) << "no annotation file beside the book";
    const std::string records = annotation_records_outside(file);
    const size_t at = records.find("first\r\nsecond\n");
    ASSERT_NE(at, std::string::npos) << records;
    const size_t line = records.rfind('\n', at);
    // Its kind and start.
    std::istringstream record(records.substr(line == std::string::npos ? 0 : line + 1));
    uint32_t kind = 0, start = 0;
    record >> kind >> start;
    EXPECT_EQ(kind & ~0x40u, 2u) << "a note";
    EXPECT_GT(start, 0u) << "the note is at the page's start, not beside the pointer";
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
