// The reader program on a virtual display (Xvfb) with its eNewsstand view,
// whose start page is a loopback server's (Python's http.server), read back
// from the screen: View > Sources > eNewsstand asks the server for the
// catalogue's page and shows it; a search typed into the top bar asks the
// page's search address and the view lists the three rows it returns;
// Return on the first row opens its page, whose script subscribes: the
// subscription file lands in the News folder and the library's eNews
// shows it.
#include "shell/tests/display/reader_program.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scoped_env.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
// The eNewsstand's columns: Rank, then the title from 40 pixels on.
constexpr int RANK_WIDTH = 40, TITLE_WIDTH = 350;

const char CATALOGUE[]
    = "<html><head><title>World catalogue</title>"
      "<meta name=\"qst:search\" content=\"Search\" url=\"search.asp\"></head>"
      "<body style=\"background:#ffffff\"><h1 style=\"font-size:48px\">eNews catalogue</h1>"
      "<p>Daily news from everywhere.</p></body></html>";

const char SEARCH_RESULTS[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Results>
  <Item><Rank>1</Rank><Name href="world.htm">World report</Name><Genre>News</Genre>
    <Language>en</Language></Item>
  <Item><Rank>2</Rank><Name>Sport daily</Name><Genre>Sport</Genre><Language>en</Language></Item>
  <Item><Rank>3</Rank><Name>Weather watch</Name><Genre>Weather</Genre></Item>
</Results>
)";

// The first row's page: it subscribes as it loads.
const char WORLD_PAGE[] = "<html><head><title>World report</title></head>"
                          "<body onload=\"window.external.subscribe('files/world.enews')\">"
                          "<h1>World report</h1></body></html>";

const char WORLD_SUBSCRIPTION[]
    = "<?xml version=\"1.0\"?><feedharbor-config><enews><title>World report</title>"
      "<xsl:stylesheet>&lt;html&gt;&lt;body&gt;World&lt;/body&gt;&lt;/html&gt;"
      "</xsl:stylesheet></enews></feedharbor-config>\n";

std::string read_text(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<XKey> typed(const std::string& text)
{
    std::vector<XKey> keys;
    for (char c : text)
        keys.push_back({static_cast<unsigned long>(static_cast<unsigned char>(c))});
    return keys;
}

class NewsstandOnADisplay : public DisplaySuite<SCREEN_WIDTH, SCREEN_HEIGHT> { };

TEST_F(NewsstandOnADisplay, TheCataloguePageShowsASearchListsItsRowsAndARowsPageSubscribes)
{
    const fs::path folder = reader_scratch("reader-newsstand-check", {"site/enews"});
    ReaderRunEnvironment environment(folder);
    ScopedEnv documents("XDG_DOCUMENTS_DIR", (folder / "docs").c_str());
    std::ofstream(folder / "site" / "enews" / "home.htm") << CATALOGUE;
    // http.server answers "search.asp?..." with this file whatever the query.
    std::ofstream(folder / "site" / "enews" / "search.asp") << SEARCH_RESULTS;
    std::ofstream(folder / "site" / "enews" / "world.htm") << WORLD_PAGE;
    fs::create_directories(folder / "site" / "enews" / "files");
    std::ofstream(folder / "site" / "enews" / "files" / "world.enews") << WORLD_SUBSCRIPTION;
    LoopbackHttpServer server(folder);
    const std::string base = server.base();
    ASSERT_FALSE(base.empty()) << "python3's http.server did not start";
    fs::create_directories(folder / "data" / "Quillstone");
    std::ofstream(folder / "data" / "Quillstone" / "quilreader.xml")
        << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
           "<General OnStart=\"0\" AutoUpdate=\"0\" NewsstandHome=\""
        << base << "enews/home.htm\"/>"
        << "<Window maximized=\"0\" top=\"0\" left=\"0\" width=\"1260\" height=\"980\" "
           "topbar=\"1\" leftpane=\"0\"/>"
           "<Library ShowEmptyEbooksPane=\"0\" ShowEmptyEnewsPane=\"0\"/></Settings>\n";
    const std::string out = (folder / "newsstand").string();
    pid_t reader = start_reader_logged({}, out + ".log");
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar;
    const bool up = bool(wait_for_screen(
        "the reader's toolbar", screen, [&](const Surface& s) { return find_toolbar(s, bar); }));
    keep(screen, out + "-start.png", !up);
    ASSERT_TRUE(up);

    // View (the third menu) > Sources (its fourth item) > eNewsstand (the
    // third).
    ASSERT_TRUE(press_keys_in_window(READER_TITLE,
        {{XK_F10_KEY}, {XK_RIGHT_KEY}, {XK_RIGHT_KEY}, {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_DOWN_KEY},
            {XK_DOWN_KEY}, {XK_RIGHT_KEY}, {XK_DOWN_KEY}, {XK_DOWN_KEY}, {XK_RETURN_KEY}}));
    ASSERT_TRUE(wait_until("the catalogue's page asked for", [&] {
        return server.asked_for("/enews/home.htm");
    })) << read_text(out + ".log");
    // The page's heading in black across the view below the toolbar.
    const IntRect view {bar.left + 1, bar.bottom + 1, bar.right, bar.bottom + 300};
    const Surface page = settled_view(view, [](const Surface& v) { return inked(v) > 300; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-catalogue.png", page.is_empty());
    ASSERT_FALSE(page.is_empty()) << "the catalogue's page is not on the screen";

    // A search typed into the top bar's box.
    const int32_t box_x = bar.right - 170 + 20, box_y = bar.top - 1 - TOP_BAR_HEIGHT + 17;
    ASSERT_TRUE(click_at(box_x, box_y));
    std::vector<XKey> keys = typed("world");
    keys.push_back({XK_RETURN_KEY});
    ASSERT_TRUE(press_keys(keys));
    EXPECT_TRUE(wait_until("the search asked for", [&] {
        return server.asked_for("/enews/search.asp?Search=world&Type=All");
    })) << read_text(out + ".log");
    // Its three rows in the title column, below the column headers.
    const IntRect titles {bar.left + RANK_WIDTH + 4, bar.bottom + 26,
        bar.left + RANK_WIDTH + TITLE_WIDTH - 4, bar.bottom + 400};
    // Below the top bar only: the search box's caret blinks there.
    const IntRect below {0, bar.bottom + 1, SCREEN_WIDTH, SCREEN_HEIGHT};
    const auto in_below = [&](const IntRect& r) {
        return IntRect {r.left, r.top - below.top, r.right, r.bottom - below.top};
    };
    const Surface listed = settled_view(
        below, [&](const Surface& s) { return text_bands(s, in_below(titles)).size() == 3; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-results.png", listed.is_empty());
    ASSERT_FALSE(listed.is_empty())
        << "the list shows " << text_bands(screen, titles).size() << " rows";

    // Return on the selected first row: its page, which subscribes.
    ASSERT_TRUE(press_keys({{XK_RETURN_KEY}}));
    EXPECT_TRUE(wait_until("the row's page asked for", [&] {
        return server.asked_for("/enews/world.htm");
    })) << read_text(out + ".log");
    const fs::path subscription = folder / "docs" / "My eBooks" / "News" / "world.enews";
    EXPECT_TRUE(wait_until("the subscription in the News folder", [&] {
        return server.asked_for("/enews/files/world.enews") && fs::exists(subscription);
    })) << read_text(out + ".log");
    EXPECT_EQ(read_text(subscription), WORLD_SUBSCRIPTION);
    // The library's eNews take the window with the subscription's row.
    const IntRect rows {bar.left + 4, bar.bottom + 26, bar.left + 300, bar.bottom + 400};
    const Surface library = settled_view(
        below, [&](const Surface& s) { return text_bands(s, in_below(rows)).size() == 1; });
    ASSERT_TRUE(gtk_capture_screen(screen));
    keep(screen, out + "-subscribed.png", library.is_empty());
    EXPECT_FALSE(library.is_empty())
        << "the library shows " << text_bands(screen, rows).size() << " rows";
    EXPECT_EQ(quit_reader(reader), 0);
    if (!::testing::Test::HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
