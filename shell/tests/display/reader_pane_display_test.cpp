// The reader program on a virtual display with its annotations pane: a
// bookmark from the Tools menu and a note written in its window on the
// page shown, then the View menu's "Annotations pane" shows the pane at the
// right of the page. Read back from the screen: the pane's button says
// "All (2)", its two rows show the pictures of a bookmark and a note with
// their texts after them, and a click on the bookmark's row, from the
// book's first page, goes back to the bookmarked page.
#include "core/text/string.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "resources/icons.h"
#include "shell/annotations_pane.h"
#include "shell/reader_main.h"
#include "shell/string_text.h"
#include "shell/tests/display/reader_program.h"
#include "shell/toolbar.h"
#include "shell/ui_helpers.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

// X key symbols.
constexpr unsigned long XK_NEXT_KEY = 0xff56, XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53,
                        XK_DOWN_KEY = 0xff54, XK_RETURN_KEY = 0xff0d;
constexpr XKey F10 {XK_F10_KEY}, RIGHT {XK_RIGHT_KEY}, DOWN {XK_DOWN_KEY}, RETURN {XK_RETURN_KEY};
constexpr int32_t PANE_WIDTH = 200;
constexpr ColorRef LIST_WHITE = 0xFFFFFF;

// The screen once it has stopped changing and passes the check; empty
// after a few seconds without one.
Surface settled_screen(const std::function<bool(const Surface&)>& check)
{
    return settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, check);
}

// The pane on the screen: its button strip in the toolbar's blue below the
// main toolbar, 200 pixels wide at the right of the view.
bool find_pane(const Surface& s, const IntRect& view, IntRect& pane)
{
    IntRect strip {s.width(), s.height(), -1, -1};
    for (int32_t y = view.top; y < view.bottom; ++y)
        for (int32_t x = view.left; x < view.right; ++x)
            if (near_colour(s.pixel(x, y), TOOLBAR_COLOUR, 2)) {
                strip.left = std::min(strip.left, x);
                strip.top = std::min(strip.top, y);
                strip.right = std::max(strip.right, x + 1);
                strip.bottom = std::max(strip.bottom, y + 1);
            }
    // The strip's bottom is the list's top: the pane's top lies the
    // button's height above it (the view's top may cut the strip's first row).
    pane = {strip.left, strip.bottom - ANNOTATION_BUTTON_HEIGHT, strip.right, view.bottom};
    return strip.width() >= PANE_WIDTH - 2 && strip.width() <= PANE_WIDTH + 2
        && strip.height() >= ANNOTATION_BUTTON_HEIGHT - 2;
}

// The white text of the pane's button, one bit a pixel: what a caption
// drawn as the pane draws it covers, and what the screen shows there.
std::vector<bool> white_ink(const Surface& s, const IntRect& r)
{
    std::vector<bool> out;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint32_t p = s.pixel(x, y);
            out.push_back(
                ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0);
        }
    return out;
}

std::vector<bool> caption_ink(const std::u16string& caption, const IntRect& area)
{
    Surface s(area.width(), area.height(), 0xFF000000u | TOOLBAR_COLOUR);
    DeviceContext dc(&s, 0, 0, s.bounds());
    FontRef font = create_font(make_font(string_of(u"Tahoma"), 13, false, false, false));
    dc.select_font(font);
    dc.set_bk_mode(TRANSPARENT);
    dc.set_text_colour(0xFFFFFF);
    const std::u16string label = caption + u" \u25BE";
    dc.draw_text_in({0, 0, area.width(), area.height()}, label.data(), int(label.size()));
    return white_ink(s, {0, 0, area.width(), area.height()});
}

int mismatches(const std::vector<bool>& a, const std::vector<bool>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// Which of the captions the pane's button shows: the one whose drawing
// matches the screen best; mismatching receives its count of pixels apart.
size_t shown_caption(const Surface& s, const IntRect& pane,
    const std::vector<std::u16string>& captions, int& mismatching)
{
    const IntRect area {pane.left + 6, pane.top + 5, pane.left + 150, pane.top + 22};
    const std::vector<bool> shown = white_ink(s, area);
    size_t best = captions.size();
    for (size_t i = 0; i < captions.size(); ++i) {
        const int n = mismatches(shown, caption_ink(captions[i], area));
        if (best == captions.size() || n < mismatching) {
            best = i;
            mismatching = n;
        }
    }
    return best;
}

// The row whose picture is the icon: its opaque pixels are on the screen
// at the row's picture place; -1 for none of the rows asked.
int row_with_icon(const Surface& s, const IntRect& pane, uint32_t icon_id, int rows)
{
    SurfaceRef icon = load_icon_resource(icon_id, ANNOTATION_ICON_SIZE);
    for (int row = 0; row < rows && icon; ++row) {
        const int32_t left = pane.left + ANNOTATION_ICON_LEFT;
        const int32_t top = pane.top + ANNOTATION_BUTTON_HEIGHT + row * ANNOTATION_ROW_HEIGHT
            + (ANNOTATION_ROW_HEIGHT - ANNOTATION_ICON_SIZE) / 2;
        int opaque = 0, matching = 0;
        for (int32_t y = 0; y < ANNOTATION_ICON_SIZE; ++y)
            for (int32_t x = 0; x < ANNOTATION_ICON_SIZE; ++x)
                if (icon->pixel(x, y) >> 24 == 0xFF) {
                    ++opaque;
                    matching += near_colour(
                        s.pixel(left + x, top + y), colorref_from_argb(icon->pixel(x, y)), 2);
                }
        if (opaque > 0 && matching == opaque)
            return row;
    }
    return -1;
}

// The pixels of a row's text place (after its picture) that are not the
// list's white.
int row_text_pixels(const Surface& s, const IntRect& pane, int row)
{
    const int32_t top = pane.top + ANNOTATION_BUTTON_HEIGHT + row * ANNOTATION_ROW_HEIGHT;
    int n = 0;
    for (int32_t y = top + 2; y < top + ANNOTATION_ROW_HEIGHT - 2; ++y)
        for (int32_t x = pane.left + ANNOTATION_TEXT_LEFT; x < pane.right - 4; ++x)
            n += !near_colour(s.pixel(x, y), LIST_WHITE, 8);
    return n;
}

// The toolbar's drop-down arrows, left to right: small white triangles
// (five pixels, three, one) on the toolbar's blue.
std::vector<IntPoint> drop_down_arrows(const Surface& s, const IntRect& bar)
{
    auto white = [&](int32_t x, int32_t y) { return (s.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; };
    auto blue = [&](int32_t x, int32_t y) { return near_colour(s.pixel(x, y), TOOLBAR_COLOUR, 2); };
    std::vector<IntPoint> out;
    for (int32_t y = bar.top + 1; y + 2 < bar.bottom; ++y)
        for (int32_t x = bar.left + 3; x + 3 < bar.right; ++x) {
            bool arrow = blue(x - 3, y) && blue(x + 3, y) && blue(x, y - 1) && white(x, y + 2)
                && blue(x - 1, y + 2) && blue(x + 1, y + 2) && blue(x - 2, y + 1)
                && blue(x + 2, y + 1);
            for (int32_t dx = -2; dx <= 2 && arrow; ++dx)
                arrow = white(x + dx, y) && (dx < -1 || dx > 1 || white(x + dx, y + 1));
            if (arrow)
                out.push_back({x, y + 1});
        }
    return out;
}

TEST(ReaderPaneOnADisplay, ThePaneListsTheBookmarkAndTheNoteAndItsRowGoesBackToThePage)
{
    fs::path folder = reader_scratch("reader-pane-check");
    const std::string out = folder.string() + "/pane";
    const std::string book = write_book(folder / "books" / "listed.prc");

    ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;

    pid_t reader = start_reader({book});
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect view;
    const bool shown = wait_for_book_view(screen, view);
    keep(screen, out + "-first.png", !shown);
    ASSERT_TRUE(shown) << "the book is not on the screen";
    auto has_page = [](const Surface& s) { return inked(s) > 500; };
    const Surface first = settled_view(view, has_page);
    ASSERT_FALSE(first.is_empty());

    // Two pages on, a bookmark (Tools, its first item) and a note (its
    // second) on the page shown.
    Surface third = first;
    for (int turn = 0; turn < 2; ++turn) {
        const Surface before = third;
        ASSERT_TRUE(press_keys_in_window(READER_TITLE, {{XK_NEXT_KEY}}));
        third = settled_view(
            view, [&](const Surface& s) { return has_page(s) && differing(s, before) > 0; });
        ASSERT_FALSE(third.is_empty()) << "Page Down turned no page";
    }
    ASSERT_TRUE(
        press_keys_in_window(READER_TITLE, {F10, RIGHT, RIGHT, RIGHT, RIGHT, DOWN, RETURN}));
    const Surface marked = settled_view(
        view, [&](const Surface& s) { return has_page(s) && differing(s, third) > 0; });
    ASSERT_FALSE(marked.is_empty()) << "Add Bookmark changed nothing on the page";
    ASSERT_TRUE(
        press_keys_in_window(READER_TITLE, {F10, RIGHT, RIGHT, RIGHT, RIGHT, DOWN, DOWN, RETURN}));
    ASSERT_TRUE(write_note({{'s'}, {'e'}, {'e'}, {'n'}})) << "no note window came up";

    // View (the third menu of the bar), Annotations pane (its eighth item).
    ASSERT_TRUE(press_keys_in_window(
        READER_TITLE, {F10, RIGHT, RIGHT, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, RETURN}));
    IntRect pane;
    Surface with_pane = settled_screen([&](const Surface& s) { return find_pane(s, view, pane); });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-pane.png", with_pane.is_empty());
    ASSERT_FALSE(with_pane.is_empty()) << "the annotations pane is not on the screen";
    // The pane's strip at the right of the view, the page beside it.
    EXPECT_NEAR(pane.right, view.right, 2);
    const IntRect page_area {view.left, view.top, pane.left, view.bottom};
    const Surface bookmarked = cut(with_pane, page_area);
    EXPECT_GT(inked(bookmarked), 500) << "no page beside the pane";

    // The button's caption: the kind and the count, as the pane draws it.
    const std::vector<std::u16string> captions
        = {u"All (1)", u"All (2)", u"All (3)", u"Notes (1)", u"Notes (2)", u"Bookmarks (1)"};
    int mismatching = 0;
    EXPECT_EQ(shown_caption(with_pane, pane, captions, mismatching), 1u)
        << "the button does not say \"All (2)\"";
    EXPECT_LT(mismatching, 20);

    // Two rows, one with the bookmark's picture and one with the note's,
    // each with its text; nothing below them.
    const int bookmark_row = row_with_icon(with_pane, pane, 417, 3);
    const int note_row = row_with_icon(with_pane, pane, 414, 3);
    EXPECT_GE(bookmark_row, 0) << "no row shows the bookmark's picture";
    EXPECT_GE(note_row, 0) << "no row shows the note's picture";
    EXPECT_NE(bookmark_row, note_row);
    for (int row = 0; row < 2; ++row)
        EXPECT_GT(row_text_pixels(with_pane, pane, row), 20) << "row " << row << " has no text";
    EXPECT_EQ(row_text_pixels(with_pane, pane, 2), 0) << "a third row is listed";
    ASSERT_GE(bookmark_row, 0);

    // Go to, First page; then a click on the bookmark's row goes back.
    ASSERT_TRUE(press_keys_in_window(READER_TITLE, {F10, RIGHT, RIGHT, RIGHT, DOWN, RETURN}));
    const Surface at_start = settled_view(
        page_area, [&](const Surface& s) { return has_page(s) && differing(s, bookmarked) > 0; });
    keep(at_start, out + "-start.png", at_start.is_empty());
    ASSERT_FALSE(at_start.is_empty()) << "First page did not leave the bookmarked page";
    ASSERT_TRUE(click_at(pane.left + pane.width() / 2,
        pane.top + ANNOTATION_BUTTON_HEIGHT + bookmark_row * ANNOTATION_ROW_HEIGHT
            + ANNOTATION_ROW_HEIGHT / 2));
    const Surface back
        = settled_view(page_area, [&](const Surface& s) { return differing(s, at_start) > 0; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-back.png", back.is_empty() || differing(back, bookmarked) != 0);
    ASSERT_FALSE(back.is_empty()) << "the click on the row changed no page";
    EXPECT_EQ(differing(back, bookmarked), 0) << "the row did not go back to the bookmarked page";

    // The button's menu, Notes (its sixth item): the note alone is listed.
    ASSERT_TRUE(click_at(pane.left + 30, pane.top + ANNOTATION_BUTTON_HEIGHT / 2));
    // The menu lies over the button's strip from 4 pixels above its bottom.
    int32_t menu_top = pane.top;
    auto menu_below_button = [&](const Surface& s) {
        menu_top = pane.top;
        while (menu_top < pane.top + ANNOTATION_BUTTON_HEIGHT
            && near_colour(s.pixel(pane.left + 2, menu_top), TOOLBAR_COLOUR, 2))
            ++menu_top;
        return menu_shown() && menu_top == pane.top + ANNOTATION_BUTTON_HEIGHT - 4;
    };
    const bool dropped = wait_for_screen("the filter menu", screen, menu_below_button);
    keep(screen, out + "-menu.png", !dropped);
    EXPECT_EQ(menu_top, pane.top + ANNOTATION_BUTTON_HEIGHT - 4)
        << "the filter menu is not below the button";
    ASSERT_TRUE(press_keys({DOWN, DOWN, DOWN, DOWN, DOWN, DOWN, RETURN}));
    const Surface notes
        = settled_screen([&](const Surface& s) { return row_text_pixels(s, pane, 1) == 0; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-notes.png", notes.is_empty());
    ASSERT_FALSE(notes.is_empty()) << "the Notes filter still lists two rows";
    EXPECT_EQ(shown_caption(notes, pane, captions, mismatching), 3u)
        << "the button does not say \"Notes (1)\"";
    EXPECT_LT(mismatching, 20);
    EXPECT_EQ(row_with_icon(notes, pane, 414, 1), 0) << "the note's row is not listed";

    // The toolbar's Layout (its last drop-down), opened by the press on it:
    // its "Show Annotation Pane" (the fifth item) hides the pane again.
    IntRect bar;
    ASSERT_TRUE(gtk_capture_screen(screen));
    ASSERT_TRUE(find_toolbar(screen, bar));
    bar.bottom = std::min(bar.bottom, view.top);
    const std::vector<IntPoint> arrows = drop_down_arrows(screen, bar);
    ASSERT_FALSE(arrows.empty()) << "the toolbar shows no drop-down";
    ASSERT_TRUE(click_at(arrows.back().x, arrows.back().y));
    ASSERT_TRUE(wait_until("the Layout menu", menu_shown, pump_display));
    ASSERT_TRUE(press_keys({DOWN, DOWN, DOWN, DOWN, DOWN, RETURN}));
    IntRect gone;
    const Surface hidden
        = settled_screen([&](const Surface& s) { return !find_pane(s, view, gone); });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-hidden.png", hidden.is_empty());
    EXPECT_FALSE(hidden.is_empty()) << "the Layout menu did not hide the pane";
    EXPECT_GT(inked(cut(hidden, {pane.left, view.top, view.right, view.bottom})), 200)
        << "the page does not take the pane's strip";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    // The pictures asked for stay to be looked at.
    if (!::testing::Test::HasFailure() && !std::getenv("QUIL_SAVE_SCREENS"))
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
