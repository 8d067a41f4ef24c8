// The reader program on a virtual display (Xvfb), annotating a book as a
// user does: the Tools menu's Add Bookmark marks the page, a stretch of text
// dragged over with the mouse is highlighted from the menu that comes up at
// the end of the selection, and another gets a note written in the note
// window. The program is closed and started again on the same book: the
// book's annotation file, read outside the program as the plain Palm
// database it is, holds the bookmark, the note (with the text written) and
// the highlight with their kinds, and the page shows the highlight's colour
// under its text, the noted text drawn apart and the bookmark's corner at
// its top right.
#include "bookfile/annotation_store.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/window_system.h"
#include "shell/now_reading_view.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

// X key symbols.
constexpr unsigned long XK_F10_KEY = 0xffc7, XK_RIGHT_KEY = 0xff53, XK_DOWN_KEY = 0xff54,
                        XK_RETURN_KEY = 0xff0d;
// The page drawing's colours: the default highlight (yellow) and the
// bookmark's corner.
constexpr ColorRef HIGHLIGHT_YELLOW = 0x00FFFF;
constexpr ColorRef BOOKMARK_CORNER = 0x4E4545;

// Where the page's text lies: the bands of rows that hold ink, top down
// (its lines), and its first column of ink. Columns inked nearly all the
// way down are rules beside the page, not text.
struct PageText {
    std::vector<std::pair<int32_t, int32_t>> lines;
    int32_t left = 0;
};

PageText page_text(const Surface& page)
{
    auto ink = [&](int32_t x, int32_t y) { return (page.pixel(x, y) & 0xFFFFFF) == 0; };
    std::vector<bool> text_column(size_t(page.width()), false);
    PageText out;
    out.left = page.width();
    for (int32_t x = 0; x < page.width(); ++x) {
        int32_t n = 0;
        for (int32_t y = 0; y < page.height(); ++y)
            n += ink(x, y);
        text_column[size_t(x)] = n > 0 && n < page.height() * 9 / 10;
        if (text_column[size_t(x)])
            out.left = std::min(out.left, x);
    }
    int32_t from = -1;
    for (int32_t y = 0; y < page.height(); ++y) {
        bool inked_row = false;
        for (int32_t x = 0; x < page.width() && !inked_row; ++x)
            inked_row = text_column[size_t(x)] && ink(x, y);
        if (inked_row && from < 0)
            from = y;
        if (!inked_row && from >= 0) {
            out.lines.emplace_back(from, y);
            from = -1;
        }
    }
    return out;
}

// One bookmark record of the annotation file as Palm::PDB reads it.
struct StoredAnnotation {
    uint32_t kind = 0, start = 0, end = 0;
    std::string note; // "-" without one
};

std::vector<StoredAnnotation> annotations_read_outside(const fs::path& file)
{
    std::vector<StoredAnnotation> out;
    std::istringstream lines(annotation_records_outside(file));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        StoredAnnotation a;
        if (words >> a.kind >> a.start >> a.end >> std::ws && std::getline(words, a.note))
            out.push_back(a);
    }
    return out;
}

// The reader started on the book, and its page once it has settled.
struct RunningReader {
    pid_t pid = -1;
    IntRect view;
    Surface page;
    bool start(const std::string& book)
    {
        pid = start_reader({book});
        if (pid <= 0)
            return false;
        Surface screen;
        if (!wait_for_book_view(screen, view))
            return false;
        view = page_rectangle(LAYOUT_FULL_WIDTH, view);
        page = settled_view(view, [](const Surface& s) { return inked(s) > 500; });
        return !page.is_empty();
    }
    // The page once it settled into something other than before.
    Surface changed_page(const Surface& before)
    {
        return settled_view(view, [&](const Surface& s) { return differing(s, before) > 0; });
    }
    // A drag along the line of text (page rows from..to), then the item of
    // the menu that comes up at the end of the selection.
    bool select_and_choose(const PageText& text, size_t line, int item)
    {
        const int32_t y = view.top + (text.lines[line].first + text.lines[line].second) / 2;
        if (!drag_from_to(view.left + text.left + 2, y, view.left + view.width() / 2, y)
            || !wait_until("the selection's menu", menu_shown, pump_display))
            return false;
        std::vector<XKey> keys(size_t(item), XKey {XK_DOWN_KEY});
        keys.push_back({XK_RETURN_KEY});
        return press_keys_in_window(READER_TITLE, keys);
    }
    int close() { return quit_reader(pid); }
};

TEST(ReaderAnnotationsOnADisplay, AnnotationsMadeByTheUserOutliveTheProgramInTheBooksFile)
{
    fs::path folder = reader_scratch("reader-annotations-check");
    const std::string out = folder.string();
    const std::string book = write_book(folder / "books" / "annotated.prc");

    ReaderRunEnvironment environment(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;

    RunningReader first;
    ASSERT_TRUE(first.start(book)) << "the book's first page is not on the screen";
    const Surface plain = first.page;
    keep(plain, out + "-plain.png", false);
    const PageText text = page_text(plain);
    const auto& lines = text.lines;
    ASSERT_GE(lines.size(), 8u) << "the page shows too few lines of text";

    // Tools (the fifth menu of the bar), Add Bookmark (its first item).
    ASSERT_TRUE(press_keys_in_window(READER_TITLE,
        {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY},
            {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
    Surface marked = first.changed_page(plain);
    keep(marked, out + "-bookmarked.png", marked.is_empty());
    ASSERT_FALSE(marked.is_empty()) << "Add Bookmark changed nothing on the page";

    // The selection's menu: Look up, Copy, Highlight, Add annotation.
    ASSERT_TRUE(first.select_and_choose(text, 3, 3));
    Surface highlighted = first.changed_page(marked);
    keep(highlighted, out + "-highlighted.png", highlighted.is_empty());
    ASSERT_FALSE(highlighted.is_empty()) << "the highlight did not show";

    ASSERT_TRUE(first.select_and_choose(text, 6, 4));
    ASSERT_TRUE(write_note({{'s'}, {'e'}, {'e'}, {'n'}})) << "no note window came up";
    Surface noted = first.changed_page(highlighted);
    keep(noted, out + "-noted.png", noted.is_empty());
    ASSERT_FALSE(noted.is_empty()) << "the note did not show";
    EXPECT_EQ(first.close(), 0);

    // The annotation file beside the book, read outside the program.
    const fs::path file = folder / "books" / "annotated.qst";
    ASSERT_TRUE(fs::exists(file)) << "no annotation file beside the book";
    std::map<AnnotationKind, int> kinds;
    std::string note;
    for (const StoredAnnotation& a : annotations_read_outside(file)) {
        const AnnotationKind kind = without(AnnotationKind(a.kind), ANNOTATION_AUDIO_PLACE);
        ++kinds[kind];
        // Marks of text cover some; a bookmark may be a single place.
        EXPECT_LT(a.start, a.end + (kind == ANNOTATION_BOOKMARK)) << a.kind;
        if (kind == ANNOTATION_NOTE)
            note = a.note;
    }
    EXPECT_EQ(kinds[ANNOTATION_BOOKMARK], 1);
    EXPECT_EQ(kinds[ANNOTATION_NOTE], 1);
    EXPECT_EQ(kinds[ANNOTATION_HIGHLIGHT], 1);
    EXPECT_EQ(note, "seen");

    // Started again on the book: the page shows them.
    RunningReader second;
    ASSERT_TRUE(second.start(book)) << "the book did not show again";
    const Surface& again = second.page;
    keep(again, out + "-again.png", false);
    const IntRect highlight_line {text.left, lines[3].first, again.width() / 2, lines[3].second};
    const IntRect corner {again.width() - 60, 0, again.width(), 60};
    EXPECT_EQ(count_near(plain, highlight_line, HIGHLIGHT_YELLOW), 0);
    EXPECT_GT(count_near(again, highlight_line, HIGHLIGHT_YELLOW), 200)
        << "the highlight's colour is not under its text";
    // The noted text is drawn apart from the plain page.
    const IntRect note_line {text.left, lines[6].first, again.width() / 2, lines[6].second};
    int noted_pixels = 0;
    for (int32_t y = note_line.top; y < note_line.bottom; ++y)
        for (int32_t x = note_line.left; x < note_line.right; ++x)
            noted_pixels += (again.pixel(x, y) & 0xFFFFFF) != (plain.pixel(x, y) & 0xFFFFFF);
    EXPECT_GT(noted_pixels, 200) << "the noted text looks as before";
    EXPECT_EQ(count_near(plain, corner, BOOKMARK_CORNER), 0);
    EXPECT_GT(count_near(again, corner, BOOKMARK_CORNER), 20) << "the bookmark's corner is missing";
    EXPECT_EQ(second.close(), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
