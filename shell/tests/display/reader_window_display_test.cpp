// The reader program itself on a virtual display (Xvfb): started as
// scripts/reader.sh starts it, its main window shows the top bar's
// gradient, the toolbar with white button texts on its blue, and the white
// panes below, read back from the screen at places found from the
// toolbar's edges. The time from the start to the first sight of the
// window is printed; "/kill" ends the reader afterwards. Driven with keys
// from the display server as a user would drive it, F10 opens the File
// menu with its items, and "Update now" chosen from it starts a background
// task that the top bar's caption bar shows.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/ipc.h"
#include "shell/reader_main.h"
#include "shell/tests/display/quiet_library.h"
#include "shell/tests/display/reader_program.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/platform/x_keys.h"
#include "testsupport/scratch_path.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;

// X key symbols.
constexpr unsigned long XK_F10_KEY = 0xffc7, XK_UP_KEY = 0xff52, XK_RETURN_KEY = 0xff0d,
                        XK_ESCAPE_KEY = 0xff1b;
constexpr ColorRef MENU_BAR_COLOUR = 0xA99C94;
// The caption bar's indicator: its filled part and its frame.
constexpr ColorRef INDICATOR_FILL = 0xFEF3ED, INDICATOR_FRAME = 0x464646;

using test::wait_for_screen;

// The indicator's frame: a row of the rectangle with a long run of its colour.
bool has_indicator(const Surface& s, const IntRect& r)
{
    for (int32_t y = r.top; y < r.bottom; ++y)
        if (test::count_near(s, IntRect {r.left, y, r.right, y + 1}, INDICATOR_FRAME) > 200)
            return true;
    return false;
}

// Rows of the rectangle that hold at least a few pixels near the colour.
int rows_with(const Surface& s, const IntRect& r, ColorRef colour)
{
    int rows = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        rows += test::count_near(s, IntRect {r.left, y, r.right, y + 1}, colour) >= 3;
    return rows;
}

TEST(ReaderOnADisplay, ShowsItsMainWindowOpensAMenuWithAKeyAndShowsAChosenCommandsTask)
{
    fs::path folder = test::reader_scratch("reader-outside-check");
    test::ReaderRunEnvironment environment(folder);
    test::write_settings_without_welcome(folder / "data" / "Quillstone" / "quilreader.xml");
    // "Update now" runs a news update of one subscription whose feed a
    // loopback server answers after four seconds.
    fs::create_directories(folder / "feeds");
    std::ofstream(folder / "feeds" / "feed.xml")
        << "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title></channel></rss>";
    test::ChildProgram server;
    ASSERT_TRUE(server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                                 (folder / "server.log").string(), (folder / "feeds").string()},
        (folder / "server.out").string()));
    ASSERT_TRUE(test::wait_until("the server's port", [&] { return fs::exists(folder / "port"); }));
    int port = 0;
    std::ifstream(folder / "port") >> port;
    fs::path news = folder / "docs" / "My eBooks" / "News";
    fs::create_directories(news);
    std::ofstream(news / "slow.enews")
        << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Slow</title>"
           "<f action=\"follow\"><url>http://127.0.0.1:"
        << port
        << "/c0/file/feed.xml?delay=4000</url></f><xsl:stylesheet>&lt;html&gt;&lt;body&gt;"
           "&lt;/body&gt;&lt;/html&gt;</xsl:stylesheet></enews></feedharbor-config>";
    TestDisplay display;
    if (const std::string failed = test::start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;

    auto started = std::chrono::steady_clock::now();
    pid_t reader = test::start_reader({});
    ASSERT_GT(reader, 0);
    Surface screen;
    IntRect bar;
    bool seen = wait_for_screen("the toolbar on the screen", screen,
        [&](const Surface& s) { return test::find_toolbar(s, bar); });
    auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(seen) << "no toolbar on the screen";
    std::printf("the reader's main window was on the screen %.0f ms after its start\n",
        std::chrono::duration<double, std::milli>(shown - started).count());
    // The whole window drawn: the checks below, on one picture that passes them.
    IntRect client, top_bar;
    test::eventually(
        [&] {
            ASSERT_TRUE(gtk_capture_screen(screen));
            ASSERT_TRUE(test::find_toolbar(screen, bar));
            EXPECT_EQ(bar.height(), 25);
            int32_t top = bar.top - 61; // the client area's top: the bar sits at 61
            ASSERT_GE(top, 0);
            // The top bar's gradient above the toolbar, to the window's right edge.
            EXPECT_TRUE(test::near_colour(screen.pixel(bar.right - 5, top + 1), 0xA99C94, 6));
            EXPECT_TRUE(test::near_colour(screen.pixel(bar.right - 5, top + 58), 0x6C6363, 6));
            // White button texts at the toolbar's left.
            int white = 0;
            for (int32_t y = bar.top; y < bar.bottom; ++y)
                for (int32_t x = bar.left; x < bar.left + 200; ++x)
                    white += test::near_colour(screen.pixel(x, y), 0xFFFFFF, 8);
            EXPECT_GT(white, 10);
            // The left pane's light grey left of the toolbar's start, the view below it.
            EXPECT_TRUE(
                test::near_colour(screen.pixel(bar.left - 80, bar.bottom + 200), 0xF7F7F7, 0));
            EXPECT_TRUE(
                test::near_colour(screen.pixel(bar.left + 300, bar.bottom + 200), 0xFFFFFF, 0));
            // The client area starts 61 rows above the toolbar; the window's
            // left edge is the left pane's, 171 columns left of the toolbar.
            client = {bar.left - 171, bar.top - 61, bar.right, bar.top - 61 + 600};
            ASSERT_GE(client.top, 0);
            ASSERT_GE(client.left, 0);
            // The menu bar in its blue-grey lies right above the client area.
            IntRect menu_bar {
                client.left, std::max(0, client.top - 30), client.left + 400, client.top};
            EXPECT_GT(test::count_near(screen, menu_bar, MENU_BAR_COLOUR), 400);
            EXPECT_GT(test::count_near(screen, menu_bar, 0xFFFFFF), 40); // its white texts
            // Nothing runs yet: no indicator in the top bar.
            top_bar = {client.left, client.top, client.right, client.top + 60};
            EXPECT_FALSE(has_indicator(screen, top_bar));
        },
        test::pump_display);
    ASSERT_FALSE(HasFatalFailure());

    std::string out = folder.string();
    test::keep(screen, out + "-window.png", HasFailure());

    // F10 opens the File menu below the bar: a light drop-down with a
    // column of item texts.
    ASSERT_TRUE(test::press_keys_in_window("Quillstone Reader", {{XK_F10_KEY}}));
    IntRect drop_down {client.left, client.top, client.left + 160, client.top + 330};
    bool opened = wait_for_screen("the File menu", screen, [&](const Surface& s) {
        return test::count_near(s, drop_down, 0xFFFFFF) > 160 * 200
            || rows_with(s, drop_down, 0x000000) > 40;
    });
    test::keep(screen, out + "-menu.png", !opened);
    ASSERT_TRUE(opened) << "the File menu did not open";
    // Its ten items and their texts: dark text rows in at least ten bands.
    test::eventually(
        [&] {
            ASSERT_TRUE(gtk_capture_screen(screen));
            int bands = 0;
            bool in_text = false;
            for (int32_t y = drop_down.top; y < drop_down.bottom; ++y) {
                const IntRect row {drop_down.left + 20, y, drop_down.right, y + 1};
                bool text = test::count_near(screen, row, 0x2E3436)
                        + test::count_near(screen, row, 0x000000)
                    >= 2;
                bands += text && !in_text;
                in_text = text;
            }
            EXPECT_GE(bands, 10) << "the File menu shows fewer items";
        },
        test::pump_display);
    test::keep(screen, out + "-menu.png", HasFailure());

    // Up wraps to "Exit", Up again to "Update now", Return runs it: the
    // top bar's caption bar shows the update's task with its indicator.
    ASSERT_TRUE(test::press_keys_in_window(
        "Quillstone Reader", {{XK_UP_KEY}, {XK_UP_KEY}, {XK_RETURN_KEY}}));
    bool running = wait_for_screen("the update's task in the caption bar", screen,
        [&](const Surface& s) { return has_indicator(s, top_bar); });
    test::keep(screen, out + "-task.png", !running);
    EXPECT_TRUE(running) << "the caption bar shows no task";
    if (running) {
        // The frame of the indicator, its moving filled part and the
        // caption's white text, all in the middle of the bar.
        IntRect middle {client.left + 200, client.top, client.right - 200, client.top + 60};
        EXPECT_GT(test::count_near(screen, middle, INDICATOR_FRAME), 40);
        EXPECT_GT(test::count_near(screen, middle, 0xFFFFFF), 40);
        // The drop-down has closed: the view's white shows where it was.
        EXPECT_GT(
            test::count_near(screen,
                IntRect {client.left + 20, client.top + 200, client.left + 150, client.top + 300},
                0xFFFFFF),
            100 * 90);
        test::keep(screen, out + "-task.png", HasFailure());
    }

    // The top bar's scope button drops the library's search scopes below
    // it: a light menu of their texts.
    IntRect button {client.right - 40, client.top + 5, client.right - 20, client.top + 27};
    ASSERT_TRUE(test::click_at(button.left + 10, button.top + 11));
    IntRect scopes {button.left, button.bottom, button.left + 120, button.bottom + 140};
    bool dropped = wait_for_screen("the scope button's menu", screen,
        [&](const Surface& s) { return test::count_near(s, scopes, 0xFFFFFF) > 100 * 100; });
    test::keep(screen, out + "-scopes.png", !dropped);
    EXPECT_TRUE(dropped) << "the scope button dropped no menu";
    ASSERT_TRUE(test::press_keys_in_window("Quillstone Reader", {{XK_ESCAPE_KEY}}));

    EXPECT_EQ(test::quit_reader(reader), 0);
    test::stop_gtk_display(display);
    if (!HasFailure())
        fs::remove_all(folder);
}

// "reader /updatenews" on its own: the real program starts minimised,
// updates the News folder's subscriptions from a loopback server into
// their books and lists each book once in the sync plan.
TEST(ReaderOnADisplay, UpdateNewsAtTheStartMakesEachSubscriptionsBook)
{
    fs::path folder = test::reader_scratch("reader-update-news");
    test::ReaderRunEnvironment environment(folder);
    test::write_settings_without_welcome(folder / "data" / "Quillstone" / "quilreader.xml");
    fs::create_directories(folder / "feeds");
    std::ofstream(folder / "feeds" / "story.html")
        << "<html><body><div id=\"text\"><p>The whole story, told at last.</p></div>"
           "</body></html>";
    test::ChildProgram server;
    ASSERT_TRUE(server.start({"python3", QUIL_NEWS_SERVER, (folder / "port").string(),
                                 (folder / "server.log").string(), (folder / "feeds").string()},
        (folder / "server.out").string()));
    ASSERT_TRUE(test::wait_until("the server's port", [&] { return fs::exists(folder / "port"); }));
    int port = 0;
    std::ifstream(folder / "port") >> port;
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    fs::path news = folder / "docs" / "My eBooks" / "News";
    fs::create_directories(news);
    for (int c = 0; c < 3; ++c) {
        const std::string stem = "paper" + std::to_string(c);
        std::ofstream(folder / "feeds" / (stem + ".xml"))
            << "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F</title><item>"
               "<title>Story</title><link>"
            << base << "/c" << c << "/file/story.html?delay=10</link></item></channel></rss>";
        std::ofstream(news / (stem + ".enews"))
            << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>Paper " << c
            << "</title><f action=\"follow\"><url>" << base << "/c" << c << "/file/" << stem
            << ".xml?delay=10</url></f><items action=\"extract-rss-url follow\"/>"
               "<article action=\"extract\"><begin>&lt;div id=\"text\"&gt;</begin>"
               "<end>&lt;/div&gt;</end></article><xsl:stylesheet>&lt;html&gt;&lt;body&gt;"
               "&lt;xsl:for-each select=\"//article\"&gt;&lt;xsl:value-of/&gt;"
               "&lt;/xsl:for-each&gt;&lt;/body&gt;&lt;/html&gt;</xsl:stylesheet></enews>"
               "</feedharbor-config>";
    }
    TestDisplay display;
    if (const std::string failed = test::start_gtk_display(display); !failed.empty())
        GTEST_FAIL() << failed;
    pid_t reader = test::start_reader({"/updatenews"});
    ASSERT_GT(reader, 0);
    auto books_made = [&] {
        for (int c = 0; c < 3; ++c) {
            const std::string stem = "paper" + std::to_string(c);
            if (!fs::exists(news / (stem + "_data") / (stem + ".prc")))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(test::wait_until("the three books", books_made, test::pump_display));
    for (int c = 0; c < 3; ++c) {
        const std::string stem = "paper" + std::to_string(c);
        std::ifstream in(news / (stem + "_data") / (stem + ".html"));
        std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(source.find("The whole story, told at last."), std::string::npos) << source;
    }
    EXPECT_EQ(test::quit_reader(reader), 0);
    // The start wrote the plan from the subscriptions it found.
    std::ifstream plan_in(folder / "docs" / "My eBooks" / "sync.xml");
    std::string plan((std::istreambuf_iterator<char>(plan_in)), std::istreambuf_iterator<char>());
    for (int c = 0; c < 3; ++c)
        EXPECT_NE(plan.find("paper" + std::to_string(c) + ".prc\""), std::string::npos) << plan;
    test::stop_gtk_display(display);
    server.stop();
    if (!HasFailure())
        fs::remove_all(folder);
}

} // namespace
} // namespace quil
