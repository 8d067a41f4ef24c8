// The reader program on a virtual display over a library folder of 200
// books (txt2pdbdoc's PalmDoc books, the project's fixture books, a text
// file and a page), used as a user uses it, read back from the screen and
// from the files: clicks on the left pane's category nodes narrow the list
// to their kinds; a row's properties sheet gives the book a new title,
// which its annotation file holds afterwards as Palm::PDB reads it; Delete
// asks and takes the file from the disk and its row from the list. And over
// the fixture books: two reading lists made from the toolbar, a row dragged
// onto each with the X server's test extension, the second renamed onto
// the first (the merge question answered), a third row dragged onto the
// one list left; the books' annotation files hold their lists. And over an
// open book: the Options sheet's font-size slider resizes the page while
// the sheet is open, and Cancel brings the old look back.
#include "core/text/string.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "shell/left_pane.h"
#include "shell/reader_main.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/palm_pdb_dump.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

// X key symbols.
constexpr unsigned long XK_RETURN_KEY = 0xff0d, XK_DELETE_KEY = 0xffff, XK_UP_KEY = 0xff52,
                        XK_TAB_KEY = 0xff09, XK_END_KEY = 0xff57, XK_BACKSPACE_KEY = 0xff08;
constexpr XKey RETURN {XK_RETURN_KEY}, DELETE {XK_DELETE_KEY}, UP {XK_UP_KEY}, DOWN {0xff54};

constexpr int FIXTURE_BOOKS = 6;
constexpr int PALMDOC_BOOKS = 192;

// The library folder: PalmDoc books made by txt2pdbdoc from texts of the
// system's word list, the fixture books of this project (kind 2), a text
// file and a page (eDocs).
bool fill_library(const fs::path& library)
{
    fs::create_directories(library / "palmdoc");
    std::ifstream words("/usr/share/dict/words");
    std::string word;
    for (int i = 0; i < PALMDOC_BOOKS; ++i) {
        const fs::path text = library / "palmdoc" / ("text" + std::to_string(i) + ".in");
        {
            std::ofstream out(text);
            for (int w = 0; w < 60 && std::getline(words, word); ++w)
                out << word << (w % 12 == 11 ? "\n" : " ");
        }
        const fs::path book = library / ("palm" + std::to_string(i) + ".pdb");
        const std::string command = "txt2pdbdoc 'Palm Book " + std::to_string(i) + "' '"
            + text.string() + "' '" + book.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0 || !fs::exists(book))
            return false;
        fs::remove(text);
    }
    fs::remove(library / "palmdoc");
    for (int i = 0; i < FIXTURE_BOOKS; ++i)
        (void)write_book(library / ("fixture" + std::to_string(i) + ".prc"));
    std::ofstream(library / "notes.txt") << "Plain notes of the library.";
    std::ofstream(library / "page.html") << "<html><body><p>A page.</p></body></html>";
    return true;
}

// The run's settings: the library at the start in a window of a known
// place and size with the top bar and the left pane, no welcome page.
void write_library_settings(const fs::path& folder)
{
    fs::create_directories(folder / "data" / "Quillstone");
    std::ofstream(folder / "data" / "Quillstone" / "quilreader.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
           "<General OnStart=\"0\" AutoUpdate=\"0\"/>"
           "<Window maximized=\"0\" top=\"0\" left=\"0\" width=\"1200\" height=\"960\" "
           "topbar=\"1\" leftpane=\"1\"/>"
           "<Library ShowEmptyEbooksPane=\"0\" ShowEmptyEnewsPane=\"0\"/></Settings>\n";
}

// The toolbar and the left pane on the screen. The pane's grey: the list's
// every other row has it too, so the pane ends where its grey does near its
// bottom, below its nodes.
bool find_pane(const Surface& s, IntRect& bar, IntRect& pane)
{
    pane = box_where(s, LEFT_PANE_BACKGROUND, 1);
    const int32_t y = pane.bottom - 10;
    int32_t x = pane.left;
    while (x < pane.right && near_colour(s.pixel(x, y), LEFT_PANE_BACKGROUND, 1))
        ++x;
    pane.right = x;
    return find_toolbar(s, bar) && pane.width() > 100 && pane.height() > 200;
}

// The pane's lines below the toolbar's strip, a node each (the selected
// one too): Now Reading, My library, eBooks, eNews, eDocs, ..., then the
// reading lists.
std::vector<IntRect> pane_lines(const Surface& s, const IntRect& pane, const IntRect& bar)
{
    std::vector<IntRect> lines;
    for (const IntRect& band :
        text_bands(s, {pane.left + 20, bar.bottom, pane.right - 4, pane.bottom}))
        if (band.height() >= 5)
            lines.push_back(band);
    return lines;
}

// The reader's second window once it is up (a sheet, narrower than the
// main window); empty when it never comes.
ScreenRect wait_for_sheet(const char* what)
{
    ScreenRect sheet {};
    if (!wait_until(
            what, [] { return titled_windows(READER_TITLE).size() >= 2; }, pump_display))
        return sheet;
    for (const ScreenRect& r : titled_windows(READER_TITLE))
        if (r.right - r.left < 800)
            sheet = r;
    return sheet;
}

TEST(ReaderLibraryOnADisplay, CategoriesPropertiesAndDeleteAsAUserDoesThem)
{
    if (std::system("command -v txt2pdbdoc >/dev/null 2>&1") != 0)
        GTEST_FAIL() << "txt2pdbdoc is missing (scripts/install-deps.sh)";
    fs::path folder = reader_scratch("reader-library-check");
    const std::string out = folder.string() + "/library";
    ReaderRunEnvironment environment(folder);
    const fs::path library = folder / "docs" / "My eBooks";
    ASSERT_TRUE(fill_library(library));
    write_library_settings(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;

    pid_t reader = start_reader_logged({}, out + ".log");
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar, pane;
    const bool up = wait_for_screen("the library with its left pane", screen,
        [&](const Surface& s) { return find_pane(s, bar, pane); });
    keep(screen, out + "-start.png", !up);
    ASSERT_TRUE(up);
    const std::vector<IntRect> nodes = pane_lines(screen, pane, bar);
    ASSERT_GE(nodes.size(), 9u) << "the pane shows " << nodes.size() << " lines";
    const int32_t pitch = (nodes[8].bottom - nodes[0].bottom) / 8;
    const int32_t first = (nodes[0].top + nodes[0].bottom) / 2;
    auto click_node = [&](int k) { return click_at(pane.left + 40, first + k * pitch); };
    // The list's title column: from the pane to 300 pixels on, below the
    // column headers (a line of text under the toolbar).
    const IntRect list {pane.right + 20, bar.bottom + 26, pane.right + 300, pane.bottom - 2};
    auto rows_shown = [&](const Surface& s) { return int(text_bands(s, list).size()); };
    struct Category {
        int node;
        const char* name;
        std::function<bool(int)> rows;
    } categories[] = {
        {4, "eDocs", [](int n) { return n == 2; }},
        {2, "eBooks", [](int n) { return n == FIXTURE_BOOKS; }},
        {3, "eNews", [](int n) { return n == 0; }},
        {1, "My library", [](int n) { return n > 30; }}, // 200 rows fill the list
    };
    for (const Category& c : categories) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(click_node(c.node));
        const Surface shown = settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT},
            [&](const Surface& v) { return c.rows(rows_shown(v)); });
        ASSERT_TRUE(gtk_capture_screen(screen));
        keep(screen, out + "-" + c.name + ".png", shown.is_empty());
        EXPECT_FALSE(shown.is_empty()) << "the list shows " << rows_shown(screen) << " rows";
    }

    // eBooks, the first row's menu, Properties (its last item): a new title, OK.
    ASSERT_TRUE(click_node(2));
    const Surface books = settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT},
        [&](const Surface& v) { return rows_shown(v) == FIXTURE_BOOKS; });
    ASSERT_FALSE(books.is_empty());
    const std::vector<IntRect> book_rows = text_bands(books, list);
    const int row_y = (book_rows[0].top + book_rows[0].bottom) / 2;
    ASSERT_TRUE(click_at(list.left + 40, row_y));
    ASSERT_TRUE(right_click_at(list.left + 40, row_y));
    ASSERT_TRUE(wait_until("the row's menu", menu_shown, pump_display));
    ASSERT_TRUE(press_keys({UP, RETURN}));
    // The sheet as the dialog tables lay it out: the title's field 281
    // pixels right of and 57 below its corner, OK 135 left of and 19 above
    // the opposite one. Without a window manager the field takes the keys
    // once clicked.
    const ScreenRect sheet = wait_for_sheet("the properties sheet");
    ASSERT_GT(sheet.right, sheet.left) << "no sheet among the reader's windows";
    // Drawn: its own grey around the pages (its caret blinks, so it never
    // stands still).
    const IntRect sheet_rect {sheet.left, sheet.top, sheet.right, sheet.bottom};
    const bool drawn = wait_for_screen("the sheet drawn", screen, [&](const Surface& s) {
        return count_near(s, sheet_rect, 0xEFEFEF, 6)
            > sheet_rect.width() * sheet_rect.height() / 8;
    });
    keep(screen, out + "-properties.png", !drawn);
    ASSERT_TRUE(drawn);
    const Surface before_edit = cut(screen, sheet_rect);
    ASSERT_TRUE(click_at(sheet.left + 281, sheet.top + 57));
    // The old title selected whole (Ctrl+A), then typed over once the
    // selection shows.
    ASSERT_TRUE(press_keys({{'a', true}}));
    ASSERT_TRUE(wait_for_screen("the old title selected", screen,
        [&](const Surface& s) { return differing(cut(s, sheet_rect), before_edit) > 150; }));
    const Surface selected = cut(screen, sheet_rect);
    std::vector<XKey> typed;
    for (char c : std::string("renamed by the user"))
        typed.push_back({static_cast<unsigned long>(std::tolower(static_cast<unsigned char>(c))),
            c >= 'A' && c <= 'Z'}); // a key of the keyboard's map, shifted
    ASSERT_TRUE(press_keys(typed));
    const bool edited = wait_for_screen("the new title typed", screen,
        [&](const Surface& s) { return differing(cut(s, sheet_rect), selected) > 150; });
    keep(screen, out + "-edited.png", !edited);
    ASSERT_TRUE(edited);
    ASSERT_TRUE(click_at(sheet.right - 135, sheet.bottom - 19));
    ASSERT_TRUE(wait_until(
        "the sheet closed", [] { return titled_windows(READER_TITLE).size() == 1; }, pump_display));
    // The list shows the new title (its row sorts last now: its pixels
    // changed), and one book's annotation file holds it, as Palm::PDB reads it.
    const Surface renamed = settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT},
        [&](const Surface& v) { return differing(cut(v, list), cut(books, list)) > 50; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-renamed.png", renamed.is_empty());
    EXPECT_FALSE(renamed.is_empty()) << "the list did not change";
    std::string utf16be;
    for (char c : std::string("renamed by the user"))
        utf16be += hex({0, uint8_t(c)});
    const std::string plain
        = hex(std::vector<uint8_t>(reinterpret_cast<const uint8_t*>("renamed by the user"),
            reinterpret_cast<const uint8_t*>("renamed by the user") + 19));
    int holding = 0;
    for (int i = 0; i < FIXTURE_BOOKS; ++i) {
        const fs::path annotations = library / ("fixture" + std::to_string(i) + ".qst");
        if (!fs::exists(annotations))
            continue;
        int status = -1;
        const std::string dump = palm_pdb_dump(annotations.string(), status);
        EXPECT_EQ(status, 0) << dump;
        holding += dump.find(utf16be) != std::string::npos || dump.find(plain) != std::string::npos;
    }
    EXPECT_EQ(holding, 1) << "annotation files holding the new title";

    // eDocs, the first row, Delete: the question, answered with Return,
    // then the file is gone from the disk and its row from the list.
    ASSERT_TRUE(click_node(4));
    const Surface docs = settled_view(
        {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, [&](const Surface& v) { return rows_shown(v) == 2; });
    ASSERT_FALSE(docs.is_empty());
    const std::vector<IntRect> doc_rows = text_bands(docs, list);
    ASSERT_TRUE(click_at(list.left + 40, (doc_rows[0].top + doc_rows[0].bottom) / 2));
    ASSERT_TRUE(press_keys({DELETE}));
    ASSERT_TRUE(wait_until(
        "the delete question", [] { return titled_windows(READER_TITLE).size() >= 2; },
        pump_display));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-question.png", true);
    EXPECT_TRUE(fs::exists(library / "notes.txt") && fs::exists(library / "page.html"))
        << "a file went before the question was answered";
    ASSERT_TRUE(press_keys({RETURN}));
    EXPECT_TRUE(wait_until(
        "one file deleted",
        [&] { return fs::exists(library / "notes.txt") != fs::exists(library / "page.html"); },
        pump_display));
    const Surface one_left = settled_view(
        {0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, [&](const Surface& v) { return rows_shown(v) == 1; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-deleted.png", one_left.is_empty());
    EXPECT_FALSE(one_left.is_empty()) << "the list shows " << rows_shown(screen) << " rows";

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

// How many of the fixture books' annotation files name the reading list
// (its name as UTF-16 big-endian text, as Palm::PDB reads the records).
int books_in_list(const fs::path& library, const std::string& name)
{
    std::string coded;
    for (char c : name)
        coded += hex({0, uint8_t(c)});
    coded += hex({0, 0}); // each name ends with a zero unit
    int holding = 0;
    for (int i = 0; i < FIXTURE_BOOKS; ++i) {
        const fs::path annotations = library / ("fixture" + std::to_string(i) + ".qst");
        int status = -1;
        if (fs::exists(annotations))
            holding += palm_pdb_dump(annotations.string(), status).find(coded) != std::string::npos;
    }
    return holding;
}

TEST(ReaderLibraryOnADisplay, AReadingListIsMadeMergedIntoAnotherAndTakesADraggedRow)
{
    fs::path folder = reader_scratch("reader-lists-check");
    const std::string out = folder.string() + "/lists";
    ReaderRunEnvironment environment(folder);
    const fs::path library = folder / "docs" / "My eBooks";
    fs::create_directories(library);
    for (int i = 0; i < FIXTURE_BOOKS; ++i)
        (void)write_book(library / ("fixture" + std::to_string(i) + ".prc"));
    write_library_settings(folder);
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    pid_t reader = start_reader_logged({}, out + ".log");
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar, pane;
    ASSERT_TRUE(wait_for_screen("the library with its left pane", screen,
        [&](const Surface& s) { return find_pane(s, bar, pane); }));
    std::vector<IntRect> nodes = pane_lines(screen, pane, bar);
    ASSERT_GE(nodes.size(), 9u);
    const int32_t pitch = (nodes[8].bottom - nodes[0].bottom) / 8;
    const int32_t first = (nodes[0].top + nodes[0].bottom) / 2;
    auto node_y = [&](int k) { return first + k * pitch; };
    const IntRect list {pane.right + 20, bar.bottom + 26, pane.right + 300, pane.bottom - 2};
    auto rows_of = [&](const Surface& s) { return text_bands(s, list); };

    // eBooks; each of two rows, then the toolbar's "New Reading List" (its
    // third button): a list holding the row, its name edited in place and
    // taken as it stands with Return.
    ASSERT_TRUE(click_at(pane.left + 40, node_y(2)));
    Surface books = settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT},
        [&](const Surface& v) { return int(rows_of(v).size()) == FIXTURE_BOOKS; });
    ASSERT_FALSE(books.is_empty());
    const std::vector<IntRect> rows = rows_of(books);
    const std::vector<std::pair<int, int>> buttons = toolbar_buttons(books, bar);
    // "New Reading List" is the last button before the spacer.
    std::pair<int, int> new_list {0, 0};
    for (const auto& run : buttons)
        if (run.second < (bar.left + bar.right) / 2)
            new_list = run;
    ASSERT_GT(new_list.second, new_list.first);
    for (int made = 0; made < 2; ++made) {
        SCOPED_TRACE(made);
        ASSERT_TRUE(click_at((new_list.first + new_list.second) / 2, (bar.top + bar.bottom) / 2));
        const bool listed = wait_for_screen("the new list's node", screen,
            [&](const Surface& s) { return pane_lines(s, pane, bar).size() == size_t(10 + made); });
        keep(screen, out + "-made" + std::to_string(made) + ".png", !listed);
        ASSERT_TRUE(listed) << pane_lines(screen, pane, bar).size() << " lines";
        // A click on a row ends the name's editing as it stands.
        ASSERT_TRUE(click_at(list.left + 40, (rows[5].top + rows[5].bottom) / 2));
    }
    // A row dragged onto each list's node joins that list.
    auto drag_row = [&](size_t row, int node) {
        return drag_from_to(
            list.left + 40, (rows[row].top + rows[row].bottom) / 2, pane.left + 40, node_y(node));
    };
    ASSERT_TRUE(drag_row(0, 9));
    EXPECT_TRUE(wait_until(
        "the first row in the first list",
        [&] { return books_in_list(library, "New Reading List") == 1; }, pump_display));
    ASSERT_TRUE(drag_row(1, 10));
    EXPECT_TRUE(wait_until(
        "the second row in the second list",
        [&] { return books_in_list(library, "New Reading List 2") == 1; }, pump_display));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-two-lists.png", ::testing::Test::HasFailure());
    // The second list renamed to the first's name (its node's menu, Rename;
    // the " 2" taken off): the question, Yes, and one list holds both books.
    ASSERT_TRUE(right_click_at(pane.left + 40, node_y(10)));
    ASSERT_TRUE(wait_until("the node's menu", menu_shown, pump_display));
    ASSERT_TRUE(press_keys({DOWN, DOWN, RETURN}));
    ASSERT_TRUE(wait_until(
        "the menu gone", [] { return !menu_shown(); }, pump_display));
    // The name's field open over the node (white where the pane is grey),
    // then the keys.
    const IntRect edited_node {
        pane.left, node_y(10) - pitch / 2, pane.right, node_y(10) + pitch / 2};
    ASSERT_TRUE(wait_for_screen("the name's field", screen,
        [&](const Surface& s) { return count_near(s, edited_node, 0xFFFFFF, 2) > 100; }));
    ASSERT_TRUE(press_keys({{XK_END_KEY}, {XK_BACKSPACE_KEY}, {XK_BACKSPACE_KEY}, RETURN}));
    // The question box (without a window manager at the screen's corner,
    // over the top bar) in the kit's light grey.
    const IntRect corner {0, 0, 400, 60};
    const bool asked = wait_for_screen("the merge question", screen, [&](const Surface& s) {
        return count_near(s, corner, 0xF4F5F6, 6) > corner.width() * corner.height() / 2;
    });
    keep(screen, out + "-question.png", !asked);
    ASSERT_TRUE(asked);
    ASSERT_TRUE(press_keys({RETURN}));
    EXPECT_TRUE(wait_for_screen("one list left", screen,
        [&](const Surface& s) { return pane_lines(s, pane, bar).size() == 10u; }));
    EXPECT_TRUE(wait_until(
        "both books in the one list",
        [&] { return books_in_list(library, "New Reading List") == 2; }, pump_display));
    EXPECT_EQ(books_in_list(library, "New Reading List 2"), 0);
    keep(screen, out + "-merged.png", ::testing::Test::HasFailure());
    // A third row dragged onto the merged list's node joins it (once the
    // list, shown again after the merge, stands still).
    ASSERT_FALSE(settled_view({0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}, [&](const Surface& v) {
        return int(rows_of(v).size()) == FIXTURE_BOOKS;
    }).is_empty());
    ASSERT_TRUE(drag_row(2, 9));
    EXPECT_TRUE(wait_until(
        "the dragged book in the list",
        [&] { return books_in_list(library, "New Reading List") == 3; }, pump_display));
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-dropped.png", ::testing::Test::HasFailure());

    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

TEST(ReaderLibraryOnADisplay, TheOptionsSheetsFontSizeResizesTheOpenBookAndCancelRestoresIt)
{
    fs::path folder = reader_scratch("reader-options-check");
    const std::string out = folder.string() + "/options";
    ReaderRunEnvironment environment(folder);
    const std::string book = write_book(folder / "books" / "sized.prc");
    TestDisplay display;
    if (const std::string failed = start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    pid_t reader = start_reader_logged({book}, out + ".log");
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect view;
    ASSERT_TRUE(wait_for_book_view(screen, view));
    auto has_page = [](const Surface& s) { return inked(s) > 500; };
    const Surface before = settled_view(view, has_page);
    ASSERT_FALSE(before.is_empty());
    // Tools (the fifth menu), Options (its last item).
    ASSERT_TRUE(press_keys_in_window(
        READER_TITLE, {{0xffc7}, {0xff53}, {0xff53}, {0xff53}, {0xff53}, UP, RETURN}));
    const ScreenRect sheet = wait_for_sheet("the Options sheet");
    ASSERT_GT(sheet.right, sheet.left) << "no sheet among the reader's windows";
    const IntRect sheet_rect {sheet.left, sheet.top, sheet.right, sheet.bottom};
    ASSERT_TRUE(wait_for_screen("the sheet drawn", screen, [&](const Surface& s) {
        return count_near(s, sheet_rect, 0xEFEFEF, 6)
            > sheet_rect.width() * sheet_rect.height() / 8;
    }));
    // Its Reading page: the second tab, 135 pixels right of and 22 below
    // the sheet's corner.
    const Surface general = cut(screen, sheet_rect);
    ASSERT_TRUE(click_at(sheet.left + 135, sheet.top + 22));
    ASSERT_TRUE(wait_for_screen("the Reading page", screen,
        [&](const Surface& s) { return differing(cut(s, sheet_rect), general) > 2000; }));
    // The page beside and below the sheet, as it was before the sheet.
    const IntRect beside {sheet.right + 4, view.top, view.right, view.bottom};
    const IntRect below {view.left, sheet.bottom + 4, view.right, view.bottom};
    auto page_changed = [&](const Surface& s, const Surface& from) {
        return differing(cut(s, beside), cut(from, beside))
            + differing(cut(s, below), cut(from, below));
    };
    ASSERT_TRUE(gtk_capture_screen(screen));
    const Surface with_sheet = screen;
    // The font size's thumb, 252 pixels right of and 76 below the sheet's
    // corner, dragged 150 pixels on: the open book's text grows while the
    // sheet is still open.
    ASSERT_TRUE(drag_from_to(sheet.left + 252, sheet.top + 76, sheet.left + 402, sheet.top + 76));
    const bool grown = wait_for_screen("the book's text resized", screen,
        [&](const Surface& s) { return page_changed(s, with_sheet) > 500; });
    keep(screen, out + "-resized.png", !grown);
    EXPECT_TRUE(grown) << "the page beside the sheet did not change";
    // Cancel (48 pixels left of and 18 above the far corner): the book
    // looks as it did before the sheet.
    ASSERT_TRUE(click_at(sheet.right - 48, sheet.bottom - 18));
    ASSERT_TRUE(wait_until(
        "the sheet closed", [] { return titled_windows(READER_TITLE).size() == 1; }, pump_display));
    const Surface restored
        = settled_view(view, [&](const Surface& v) { return differing(v, before) == 0; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-restored.png", restored.is_empty());
    EXPECT_FALSE(restored.is_empty()) << "Cancel did not restore the book's look";
    EXPECT_EQ(quit_reader(reader), 0);
    stop_gtk_display(display);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
