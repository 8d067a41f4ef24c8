// The reader program on a virtual display (Xvfb) with its eBookstore view,
// read back from the screen:
// - the store's page from a loopback server (Python's http.server): its
//   META "qst:link" elements become toolbar buttons that open their pages,
//   and its "qst:search" address is the one a typed search asks for;
// - a fixture XML list in the list mode: grid lines of 0xC8C8C8 between the
//   columns, the rating stars, a sort by clicking the rating header (and
//   again the other way), a column hidden and shown through the header's
//   chooser, rows whose covers (a JPEG, a GIF and a PNG made with
//   ImageMagick, 340 x 200) slide the preview pane in showing them at
//   170 x 100;
// - an empty list: "This list is empty" in 0x999999, 25 pixels down.
#include "shell/tests/display/reader_program.h"
#include "testsupport/command_output.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace test;

constexpr ColorRef GRID = 0xC8C8C8;
constexpr ColorRef EMPTY_TEXT = 0x999999;
constexpr unsigned long XK_RETURN_KEY = 0xff0d, XK_DOWN_KEY = 0xff54;
// The store's columns: Rank, Ebook title, Author, Price, Genre, Rating,
// File size, Publisher, Publishing date.
const std::vector<int> STORE_WIDTHS = {40, 350, 150, 60, 150, 90, 60, 80, 80};
constexpr int RATING_COLUMN = 5;

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the reader on its store view, whose start page is the home
// address given (the built-in store's, as the settings say), in a large
// window without the left pane.
class StoreRun {
public:
    StoreRun(const std::string& stem)
        : m_folder(reader_scratch(stem, {"site", "docs/My eBooks/Covers"}))
        , m_environment(m_folder)
        , m_documents("XDG_DOCUMENTS_DIR", (m_folder / "docs").c_str())
    {
    }
    ~StoreRun()
    {
        if (m_reader > 0)
            (void)quit_reader(m_reader);
        if (!::testing::Test::HasFailure())
            fs::remove_all(m_folder);
    }
    const fs::path& folder() const { return m_folder; }
    fs::path covers() const { return m_folder / "docs" / "My eBooks" / "Covers"; }
    std::string out(const std::string& name) const { return (m_folder / name).string(); }
    std::string log_text() const { return read_text(m_folder / "reader.log"); }

    ::testing::AssertionResult start(const std::string& home)
    {
        fs::create_directories(m_folder / "data" / "Quillstone");
        std::ofstream(m_folder / "data" / "Quillstone" / "quilreader.xml")
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
               "<General OnStart=\"1\" AutoUpdate=\"0\" StoreHome=\""
            << home
            << "\"/>"
               "<Window maximized=\"0\" top=\"0\" left=\"0\" width=\"1260\" height=\"980\" "
               "topbar=\"1\" leftpane=\"0\"/></Settings>\n";
        m_reader = start_reader_logged({}, out("reader.log"));
        if (m_reader <= 0)
            return ::testing::AssertionFailure() << "the reader did not start";
        ::testing::AssertionResult up = wait_for_screen("the reader's toolbar", m_screen,
            [&](const Surface& s) { return find_toolbar(s, m_toolbar); });
        keep(m_screen, out("start.png"), !up);
        return up;
    }
    int quit()
    {
        const int code = quit_reader(m_reader);
        m_reader = -1;
        return code;
    }
    const IntRect& toolbar() const { return m_toolbar; }
    Surface& screen() { return m_screen; }

private:
    fs::path m_folder;
    ReaderRunEnvironment m_environment;
    ScopedEnv m_documents;
    pid_t m_reader = -1;
    Surface m_screen;
    IntRect m_toolbar;
};

class ContentViewOnADisplay : public DisplaySuite<SCREEN_WIDTH, SCREEN_HEIGHT> { };

std::vector<XKey> typed(const std::string& text)
{
    std::vector<XKey> keys;
    for (char c : text)
        keys.push_back({static_cast<unsigned long>(static_cast<unsigned char>(c))});
    return keys;
}

TEST_F(ContentViewOnADisplay, ThePagesLinksBecomeToolbarButtonsAndItsSearchAddressIsSearched)
{
    StoreRun run("reader-store-page-check");
    LoopbackHttpServer server(run.folder());
    const std::string base = server.base();
    ASSERT_FALSE(base.empty()) << "python3's http.server did not start";
    auto page = [&](const std::string& name, const std::string& metas) {
        std::ofstream(run.folder() / "site" / name)
            << "<html><head><title>" << name << "</title>" << metas << "</head><body><h1>" << name
            << "</h1></body></html>";
    };
    page("home.htm",
        "<meta name=\"QST:SEARCH\" content=\"Search\" url=\"search.asp\">"
        "<meta name=\"qst:link\" content=\"New books\" url=\"new.htm\">"
        "<meta name=\"qst:link\" content=\"Top &amp; best\" url=\"/top.htm#list\">");
    page("new.htm", "");
    page("top.htm", "");
    ASSERT_TRUE(run.start(base + "home.htm"));
    ASSERT_TRUE(wait_until("the store's page", [&] { return server.asked_for("/home.htm"); }));

    // Back, Forward and Table of contents, then the two links, then (at
    // the right end) the eBookstore with its drop-down arrow.
    Surface screen;
    const IntRect bar = run.toolbar();
    std::vector<std::pair<int, int>> buttons;
    const bool linked = static_cast<bool>(
        wait_for_screen("the page's links on the toolbar", screen, [&](const Surface& s) {
            buttons = toolbar_buttons(s, bar);
            return buttons.size() >= 6 && buttons[4].second < bar.left + bar.width() / 2;
        }));
    keep(screen, run.out("links.png"), !linked);
    ASSERT_TRUE(linked) << buttons.size() << " buttons";
    const size_t with_links = buttons.size();
    const int y = (bar.top + bar.bottom) / 2;
    ASSERT_TRUE(click_at((buttons[4].first + buttons[4].second) / 2, y));
    EXPECT_TRUE(wait_until("the second link's page", [&] { return server.asked_for("/top.htm"); }));
    // top.htm names no links: their buttons go.
    EXPECT_TRUE(wait_for_screen("the toolbar of the new page", screen,
        [&](const Surface& s) { return toolbar_buttons(s, bar).size() == with_links - 2; }));

    // A search typed into the top bar asks the store's search address (the
    // web-service client's download).
    const int32_t box_x = bar.right - 170 + 20, box_y = bar.top - 1 - TOP_BAR_HEIGHT + 17;
    ASSERT_TRUE(click_at(box_x, box_y));
    std::vector<XKey> keys = typed("dickens");
    keys.push_back({XK_RETURN_KEY});
    ASSERT_TRUE(press_keys(keys));
    EXPECT_TRUE(wait_until("the search's download", [&] {
        return server.asked_for("/search.asp?Search=dickens&Type=All");
    })) << run.log_text();
    EXPECT_EQ(run.quit(), 0);
}

// ---- the list ----

// The x of every grid line (a column of 0xC8C8C8 down the rows) in the band.
std::vector<int> grid_lines(const Surface& s, const IntRect& rows)
{
    std::vector<int> xs;
    for (int x = rows.left; x < rows.right; ++x) {
        int grid = 0;
        for (int y = rows.top; y < rows.bottom; ++y)
            grid += near_colour(s.pixel(x, y), GRID, 6);
        if (grid >= rows.height() * 6 / 10) // one row of three may be selected
            xs.push_back(x);
    }
    return xs;
}

std::vector<int> widths_between(int left, const std::vector<int>& lines)
{
    std::vector<int> widths;
    int from = left;
    for (int x : lines) {
        widths.push_back(x + 1 - from);
        from = x + 1;
    }
    return widths;
}

// The list on the screen: its left edge is the toolbar's, its rows start
// under the header; found by the grid lines of its columns.
struct ListPlace {
    int left = 0, header_top = 0, rows_top = 0, row_height = 0;
    std::vector<int> lines;
};

bool find_list(const Surface& s, const IntRect& bar, int rows, ListPlace& out)
{
    // The second row is the first of 0xF7F7F7 (the first may be selected):
    // it gives the rows' height and where they start under the header.
    out.left = bar.left + 1; // the view starts a pixel in from the toolbar
    out.header_top = bar.bottom + 1;
    const int sample = bar.left + STORE_WIDTHS[0] + 100;
    int y = out.header_top;
    while (y < s.height() && !near_colour(s.pixel(sample, y), 0xF7F7F7, 2))
        ++y;
    int end = y;
    while (end < s.height() && near_colour(s.pixel(sample, end), 0xF7F7F7, 2))
        ++end;
    if (y >= s.height() || end - y < 10 || end - y > 60)
        return false;
    out.row_height = end - y;
    out.rows_top = y - out.row_height;
    if (out.rows_top <= out.header_top)
        return false;
    // The grid lines down the unselected rows after the first.
    out.lines = grid_lines(s, {bar.left, y, bar.right, y + out.row_height * (rows - 1)});
    return !out.lines.empty();
}

// How many pixels of the rating cell of a row differ from the row's own
// background (sampled at the cell's right end, where no star goes).
int star_ink(const Surface& s, const ListPlace& list, int row, int cell_left, int cell_right)
{
    const int top = list.rows_top + row * list.row_height + 1;
    const uint32_t background = s.pixel(cell_right - 3, top + list.row_height / 2);
    int ink = 0;
    for (int y = top; y < top + list.row_height - 1; ++y)
        for (int x = cell_left + 1; x < cell_right - 4; ++x)
            ink += !near_colour(s.pixel(x, y), colorref_from_argb(background), 40);
    return ink;
}

TEST_F(ContentViewOnADisplay, AnXmlListSortsShowsItsColumnsAndSlidesItsCoversIn)
{
    StoreRun run("reader-store-list-check");
    // Covers of three types, one colour each (COLORREF: red, green, blue).
    struct Cover {
        const char* file;
        const char* colour;
        ColorRef shown;
    } covers[] = {
        {"red.jpg", "#FF0000", 0x0000FF},
        {"green.gif", "#00FF00", 0x00FF00},
        {"blue.png", "#0000FF", 0xFF0000},
    };
    for (const Cover& c : covers) {
        const std::string command = std::string("convert -size 340x200 xc:'") + c.colour + "' "
            + shell_quoted((run.covers() / c.file).string());
        ASSERT_EQ(std::system(command.c_str()), 0) << "ImageMagick's convert: " << command;
    }
    // Ratings 3, 5, 1 in the file's order.
    std::ofstream(run.folder() / "list.xml")
        << "<?xml version=\"1.0\"?>\n<List>"
           "<Item><Rank>1</Rank><Name>Middle</Name><Author>Ann</Author><Price>12,5</Price>"
           "<Rating>3</Rating><Abstract>The red one.</Abstract>"
           "<Cover href=\"http://covers.example/c/red.jpg\"/></Item>"
           "<Item><Rank>2</Rank><Name>Best</Name><Author>Bo &amp; Cy</Author><Price>9</Price>"
           "<Rating>5</Rating><Abstract>The green one.</Abstract>"
           "<Cover href=\"green.gif\"/></Item>"
           "<Item><Rank>3</Rank><Name>Least</Name><Author>Di</Author><Price>20</Price>"
           "<Rating>1</Rating><Abstract>The blue one.</Abstract>"
           "<Cover href=\"blue.png\"/></Item>"
           "</List>\n";
    ASSERT_TRUE(run.start("file://" + (run.folder() / "list.xml").string()));
    const IntRect bar = run.toolbar();

    Surface screen;
    ListPlace list;
    const bool listed = static_cast<bool>(wait_for_screen("the list's rows", screen,
        [&](const Surface& s) { return find_list(s, bar, 3, list) && list.lines.size() >= 9; }));
    keep(screen, run.out("list.png"), !listed);
    ASSERT_TRUE(listed);
    // The grid lines between the columns: the columns' widths.
    EXPECT_EQ(widths_between(list.left, list.lines), STORE_WIDTHS);
    auto rating_cell = [&](int& left, int& right) {
        left = list.lines[RATING_COLUMN - 1] + 1;
        right = list.lines[RATING_COLUMN];
    };
    auto star_order = [&](const Surface& s) {
        int left = 0, right = 0;
        rating_cell(left, right);
        std::vector<int> ink;
        for (int row = 0; row < 3; ++row)
            ink.push_back(star_ink(s, list, row, left, right));
        return ink;
    };
    // A rating's stars: ink in proportion to the rating.
    std::vector<int> ink = star_order(screen);
    ASSERT_GT(ink[2], 0);
    EXPECT_NEAR(double(ink[0]) / ink[2], 3.0, 0.6);
    EXPECT_NEAR(double(ink[1]) / ink[2], 5.0, 1.0);

    // A click on the rating header sorts up, the next one down.
    int left = 0, right = 0;
    rating_cell(left, right);
    const int header_y = list.header_top + (list.rows_top - list.header_top) / 2;
    for (bool ascending : {true, false}) {
        SCOPED_TRACE(ascending ? "ascending" : "descending");
        ASSERT_TRUE(click_at((left + right) / 2, header_y));
        EXPECT_TRUE(wait_for_screen("the sorted rows", screen,
            [&](const Surface& s) {
                std::vector<int> now = star_order(s);
                return ascending ? now[0] < now[1] && now[1] < now[2]
                                 : now[0] > now[1] && now[1] > now[2];
            }))
            << "stars by row: " << star_order(screen)[0] << " " << star_order(screen)[1] << " "
            << star_order(screen)[2];
    }

    // The column chooser: the header's right click; Price (the fourth
    // entry, after the disabled first) goes, then comes back.
    std::vector<int> without_price = STORE_WIDTHS;
    without_price.erase(without_price.begin() + 3);
    const std::vector<int>* choices[] = {&without_price, &STORE_WIDTHS};
    for (const std::vector<int>* widths : choices) {
        Surface before, menu;
        ASSERT_TRUE(gtk_capture_screen(before));
        ASSERT_TRUE(right_click_at(list.left + 100, header_y));
        // The menu drawn next to the pointer, then its keys.
        const IntRect near {list.left + 100, header_y, list.left + 300, header_y + 200};
        ASSERT_TRUE(wait_for_screen("the column chooser", menu, [&](const Surface& s) {
            return menu_shown() && differing(cut(s, near), cut(before, near)) > 2000;
        }));
        ASSERT_TRUE(press_keys({{XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
        std::vector<int> seen;
        const bool chosen = static_cast<bool>(
            wait_for_screen("the columns after the chooser", screen, [&](const Surface& s) {
                if (menu_shown())
                    return false;
                const IntRect rows {
                    bar.left, list.rows_top, bar.right, list.rows_top + 3 * list.row_height};
                seen = widths_between(list.left, grid_lines(s, rows));
                return seen == *widths;
            }));
        keep(menu, run.out("chooser-menu.png"), !chosen);
        keep(screen, run.out("chooser.png"), !chosen);
        EXPECT_TRUE(chosen) << "after the chooser: " << widths->size() << " columns wanted, "
                            << seen.size() << " seen";
    }

    // Each row's cover slides the preview pane in at 170 x 100, 10 pixels
    // from the pane's left and 20 from its top, 20 above its bottom.
    int window_left = 0, window_top = 0, window_width = 0, window_height = 0;
    ASSERT_TRUE(window_rect(READER_TITLE, window_left, window_top, window_width, window_height));
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(click_at(list.left + STORE_WIDTHS[0] + 60,
            list.rows_top + row * list.row_height + list.row_height / 2));
        // Which cover the row has: the rows are in descending rating now.
        const Cover& c = covers[row == 0 ? 1 : row == 1 ? 0 : 2];
        IntRect box;
        const bool shown = static_cast<bool>(
            wait_for_screen("the row's cover in the preview pane", screen, [&](const Surface& s) {
                box = box_where(s, c.shown, 40);
                return box.width() == 170 && box.height() == 100;
            }));
        keep(screen, run.out(std::string("cover-") + c.file + ".png"), !shown);
        EXPECT_TRUE(shown) << c.file << ": " << box.width() << " x " << box.height();
        EXPECT_EQ(box.left, bar.left + 10) << c.file;
        EXPECT_EQ(window_top + window_height - box.bottom, 20) << c.file;
    }
    EXPECT_EQ(run.quit(), 0);
}

TEST_F(ContentViewOnADisplay, AnEmptyListSaysSoInGreyUnderItsHeader)
{
    StoreRun run("reader-store-empty-check");
    std::ofstream(run.folder() / "empty.xml") << "<?xml version=\"1.0\"?>\n<List></List>\n";
    ASSERT_TRUE(run.start("file://" + (run.folder() / "empty.xml").string()));
    const IntRect bar = run.toolbar();
    int left = 0, top = 0, width = 0, height = 0;
    ASSERT_TRUE(window_rect(READER_TITLE, left, top, width, height));
    // The list below the toolbar down to the window's bottom; the text's
    // area starts 25 pixels below the list's top, the text in its middle.
    const IntRect list {bar.left + 1, bar.bottom + 1, bar.right, top + height - 1};
    const IntRect area {list.left, list.top + 25, list.right, list.bottom};
    Surface screen;
    IntRect text;
    const bool shown
        = static_cast<bool>(wait_for_screen("the empty list's text", screen, [&](const Surface& s) {
              // (The empty view's title before the list came is larger.)
              text = box_where(cut(s, area), EMPTY_TEXT, 6);
              return text.width() > 40 && text.height() < 20;
          }));
    keep(screen, run.out("empty.png"), !shown);
    ASSERT_TRUE(shown);
    text.offset(area.left, area.top);
    EXPECT_NEAR((text.left + text.right) / 2, (area.left + area.right) / 2, 3);
    EXPECT_NEAR((text.top + text.bottom) / 2, (area.top + area.bottom) / 2, 4);
    EXPECT_LT(text.height(), 20); // one line
    EXPECT_EQ(run.quit(), 0);
}

} // namespace
} // namespace quil
