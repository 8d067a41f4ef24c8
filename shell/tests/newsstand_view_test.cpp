// The eNewsstand view in the main frame, with the frame's own web-service
// client against a catalogue on a loopback HTTP server: the view goes to its
// start page (a setting) every time it is shown; a search asks the page's
// search address with the text percent-coded and lists what comes back
// (the status counting it); a row's link opens against the search's
// address; a failed search leaves the list as it was; a subscription the
// catalogue's page asks for is fetched into the News folder.
#include "core/program/program_folders.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "resources/string_ids.h"
#include "shell/newsstand_view.h"
#include "shell/tests/frame_test_support.h"
#include "shell/view_kinds.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// The three rows stand for three kinds of link: World has a relative address, Sport an absolute
// one and Weather none. The search tests wait for exactly three rows and expect the count in the
// status, so another Item here changes their numbers too.
const char CATALOGUE_RESULTS[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Results>
  <Item><Rank>1</Rank><Name href="sources/world.asp?id=1">World</Name><Genre>News</Genre>
    <NbDownload>120</NbDownload><Language>en</Language></Item>
  <Item><Rank>2</Rank><Name href="https://other.example/sport.asp">Sport</Name></Item>
  <Item><Rank>3</Rank><Name>Weather</Name></Item>
</Results>
)";

// A subscription the news manager takes: a title and a book template, and
// nothing to fetch.
const char CATALOGUE_SUBSCRIPTION[]
    = "<?xml version=\"1.0\"?><feedharbor-config><enews><title>World</title>"
      "<xsl:stylesheet>&lt;html&gt;&lt;/html&gt;</xsl:stylesheet></enews>"
      "</feedharbor-config>\n";

// Runs a main frame against a loopback server, with a fake web view in place of the pages. The
// view's searches and downloads go to the server over HTTP, while the test itself plays the
// arrival of a page (load_home) and the calls made by its script (page_calls).
class NewsstandFrame : public ::testing::Test {
protected:
    // Declared before the environment variable below, whose initialiser takes its path from this
    // folder's root.
    test::UserFolders folders {"newsstand-view"};
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeWebViews pages;
    FakeDialogKit kit;
    test::LoopbackHttp server;
    // Guards the list of targets: the request handlers append to it on the server's threads while
    // the test reads it on its own.
    std::mutex lock;
    std::vector<std::string> asked; // the targets the server was asked for
    // Makes the search handler answer 404 in place of the result list. The request is noted first
    // either way, so a failed search still counts among those asked.
    bool fail_search = false;
    std::unique_ptr<MainFrame> frame;

    // The order matters: the handlers are in place before the server starts, and the frame comes
    // last because its settings text holds the address of the running server.
    void SetUp() override
    {
        // Keeps the raw request target, path and query as they were sent, so a test can check the
        // percent coding itself and not a decoded value.
        auto note = [this](const httplib::Request& req) {
            std::lock_guard<std::mutex> hold(lock);
            asked.push_back(req.target);
        };
        // The handlers outlive this method, so they hold their own copy of the local lambda;
        // capturing it by reference would leave them calling a dead object.
        server.server().Get("/enews/search.asp", [=, this](const auto& req, auto& res) {
            note(req);
            if (fail_search)
                res.status = 404;
            else
                res.set_content(CATALOGUE_RESULTS, "text/xml");
        });
        server.server().Get("/enews/files/world.enews", [=](const auto& req, auto& res) {
            note(req);
            res.set_content(CATALOGUE_SUBSCRIPTION, "application/octet-stream");
        });
        ASSERT_TRUE(server.start());
        // The view's start page becomes home.asp on this server. No handler serves that path,
        // because the web view is a fake and load_home supplies the document.
        frame = test::make_test_frame(
            default_frame_services(), folders.root(), "NewsstandHome=\"" + home() + "\"");
        ASSERT_TRUE(frame);
    }
    // Messages still queued are handled while the frame exists. The frame then goes before the
    // server and the fakes, which are members and live until the fixture itself is destroyed.
    void TearDown() override
    {
        pump_messages();
        frame.reset();
    }
    std::string home() const { return server.url("/enews/home.asp"); }
    // Null when the frame holds no view of this type, so the tests show the eNewsstand first and
    // then use it.
    NewsstandView* view() { return dynamic_cast<NewsstandView*>(frame->newsstand_view()); }
    // The web view made last. At least one must have been made, since taking the last element of
    // an empty list is undefined; the tests show the view before they call this.
    FakeWebView& page() { return *pages.made.back(); }
    // Returns a copy taken under the lock, so the caller can look through it while the handlers go
    // on appending.
    std::vector<std::string> asked_now()
    {
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }
    // Returns the second of the two titles and checks the first on the way, so each reading of the
    // status also confirms the view's name.
    std::string status()
    {
        String title, text;
        view()->get_titles(title, text);
        EXPECT_EQ(utf8(title), "eNewsstand");
        return utf8(text);
    }
    // The catalogue's start page arrives, naming its search.
    void load_home()
    {
        DocumentInfo info;
        info.url = utf16_from_utf8(home());
        info.title = u"Catalogue";
        info.metas = {{u"qst:search", u"", u"search.asp"}};
        ASSERT_TRUE(page().finish_load(info));
        pump_messages();
    }
    // Pumps messages while it waits, since the rows appear on this thread through its message
    // handling. On a timeout the assertion leaves just this helper, and the calling test carries
    // on with its next line.
    void wait_for_rows(int32_t rows)
    {
        ASSERT_TRUE(test::wait_until(
            "the search's list", [&] { return view()->list()->row_count() == rows; },
            [] { pump_messages(); }));
    }
};

// Each way back to the start page has to add exactly one navigation, even though the page address
// is the same as before.
TEST_F(NewsstandFrame, ItGoesToItsStartPageEveryTimeItIsShown)
{
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    ASSERT_TRUE(view());
    ASSERT_FALSE(page().navigations.empty());
    EXPECT_EQ(utf8(page().navigations.back()), home());
    // The first showing has to navigate at least once, with no exact number required, so the later
    // checks count from here: one more after the view is shown again, two more after the contents
    // command.
    const size_t first = page().navigations.size();
    ASSERT_TRUE(frame->show_view(VIEW_LIBRARY_ALL, wide(u""), wide(u"")));
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    ASSERT_EQ(page().navigations.size(), first + 1);
    EXPECT_EQ(utf8(page().navigations.back()), home());
    // Table of contents is the view's home as well.
    EXPECT_TRUE(view()->command(MENU_GO_TO_TABLE_OF_CONTENTS, 0));
    EXPECT_EQ(page().navigations.size(), first + 2);

    EXPECT_EQ(view()->search_flags(), SEARCH_HAS_BOX);
    std::vector<ToolbarButtonSpec> bar = view()->toolbar_buttons();
    ASSERT_EQ(bar.size(), 3u);
    // Three lists read by the same index: the first button has command 40045, text 5005 and image
    // 12.
    const int32_t commands[] = {40045, 40046, 40106};
    const uint32_t texts[] = {5005, 0, 5200};
    const int32_t images[] = {12, 13, 16};
    for (size_t i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i].command, commands[i]) << i;
        EXPECT_EQ(bar[i].text_id, texts[i]) << i;
        EXPECT_EQ(bar[i].image, images[i]) << i;
        EXPECT_EQ(bar[i].style, 0x10) << i;
    }
    // Before any page has loaded the status is empty; then the page's title.
    EXPECT_EQ(status(), "");
    // The title given in load_home is what the status shows from now on.
    load_home();
    EXPECT_EQ(status(), "Catalogue");
}

// The order is part of what is checked: a column's id equals its position, from 0 to 7, and the
// search test opens fields by these numbers, 1 for the title and 2 for the genre. The keys are the
// element names of the catalogue's answer, such as NbDownload.
TEST_F(NewsstandFrame, TheColumnsAreTheCataloguesEightFields)
{
    struct Column {
        const char* title;
        const char16_t* key;
        int32_t width;
        ColumnKind kind;
    } expected[] = {
        {"Rank", u"Rank", 40, ColumnKind::integer},
        {"Enews title", u"Name", 350, ColumnKind::text},
        {"Genre", u"Genre", 150, ColumnKind::text},
        {"Description", u"Description", 250, ColumnKind::text},
        {"Download count", u"NbDownload", 60, ColumnKind::integer},
        {"File size", u"FileSize", 60, ColumnKind::file_size},
        {"Publishing date", u"SubmissionDate", 90, ColumnKind::date},
        {"Language", u"Language", 90, ColumnKind::text},
    };
    std::vector<ListViewColumn> columns = newsstand_columns();
    // Stops the test on a different count, because the loop indexes the expected table by the
    // position in the returned list.
    ASSERT_EQ(columns.size(), std::size(expected));
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].id, int32_t(i));
        EXPECT_EQ(utf8(resource_text(columns[i].title)), expected[i].title) << i;
        EXPECT_EQ(std::u16string(columns[i].field_key), expected[i].key) << i;
        EXPECT_EQ(columns[i].width, expected[i].width) << i;
        EXPECT_EQ(columns[i].kind, int32_t(expected[i].kind)) << i;
        EXPECT_TRUE(columns[i].visible) << i;
        EXPECT_EQ(columns[i].section, nullptr) << i;
    }
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    EXPECT_EQ(view()->list()->visible_columns().size(), 8u);
}

// Follows one search from the typed text to the request, the list, the status and the links of its
// rows.
TEST_F(NewsstandFrame, ASearchAsksTheCatalogueAndListsWhatItReturns)
{
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    load_home();
    // The text holds a space, an ampersand and a slash. The first two are coded as %20 and %26, as
    // a bare ampersand would end the Search parameter early; the slash stays as it is.
    EXPECT_TRUE(view()->set_search_text(wide(u"world & sport/2")));
    wait_for_rows(3);
    const std::vector<std::string> targets = asked_now();
    ASSERT_EQ(targets.size(), 1u);
    // The path comes from the page's meta entry: "search.asp" resolved against /enews/home.asp
    // gives /enews/search.asp.
    EXPECT_EQ(targets[0], "/enews/search.asp?Search=world%20%26%20sport/2&Type=All");
    EXPECT_EQ(view()->mode(), VIEW_MODE_LIST);
    EXPECT_EQ(status(), "Search returned 3 item(s)");

    // A row's title opens its page, resolved against the search's address;
    // activating a row opens the same field.
    ContentListView& rows = *view()->list();
    // Finds a row by its title, so the checks do not depend on the order of the list. Gives null
    // when no row has that title.
    auto named = [&](const char* name) -> ContentListItem* {
        for (uint32_t i = 0; i < rows.item_count(); ++i)
            if (utf8(rows.item(i)->value(wide(u"Name"))) == name)
                return rows.item(i);
        return nullptr;
    };
    ASSERT_TRUE(named("World"));
    view()->on_item_activated(named("World"));
    // The relative link replaces the last part of the search's own path: /enews/search.asp with
    // sources/world.asp?id=1 gives /enews/sources/world.asp?id=1.
    EXPECT_EQ(utf8(page().navigations.back()), server.url("/enews/sources/world.asp?id=1"));
    view()->open_item_field(named("Sport"), 1);
    EXPECT_EQ(utf8(page().navigations.back()), "https://other.example/sport.asp");
    // No link, or a column without one: nothing opens.
    const size_t navigated = page().navigations.size();
    // Weather has no link in its title column, and World's genre in column 2 has none either, so
    // the number of navigations must stay the same.
    view()->open_item_field(named("Weather"), 1);
    view()->open_item_field(named("World"), 2);
    EXPECT_EQ(page().navigations.size(), navigated);
}

TEST_F(NewsstandFrame, AFailedSearchLeavesTheListAsItWas)
{
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    load_home();
    ASSERT_TRUE(view()->set_search_text(wide(u"world")));
    wait_for_rows(3);
    // Set once the first three rows have arrived, so the first search gets its list and the second
    // gets the 404.
    fail_search = true;
    EXPECT_TRUE(view()->set_search_text(wide(u"sport")));
    // This shows that the server received the second request, not that the view has dealt with its
    // failure; the pumping below gives it time for that.
    ASSERT_TRUE(test::wait_until(
        "the second search asked", [&] { return asked_now().size() == 2; },
        [] { pump_messages(); }));
    // The client reports the failure; the job's end is delivered before
    // the next message is handled.
    for (int i = 0; i < 20; ++i)
        pump_messages();
    // The three rows are still those of the first search, and the view stays on the list instead
    // of returning to the page.
    EXPECT_EQ(view()->list()->row_count(), 3);
    EXPECT_EQ(view()->mode(), VIEW_MODE_LIST);
}

// The page arrives without the meta entry that names a search. The text is still accepted, as the
// call returns true, but no request follows and the page stays in view.
TEST_F(NewsstandFrame, APageWithoutASearchAddressAsksNothing)
{
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    DocumentInfo info;
    info.url = utf16_from_utf8(home());
    ASSERT_TRUE(page().finish_load(info));
    pump_messages();
    EXPECT_TRUE(view()->set_search_text(wide(u"world")));
    // There is no event to wait for when nothing should happen, so a fixed number of rounds gives
    // an unwanted request the chance to show itself.
    for (int i = 0; i < 20; ++i)
        pump_messages();
    EXPECT_TRUE(asked_now().empty());
    EXPECT_EQ(view()->mode(), VIEW_MODE_PAGE);
}

// Makes the same subscribe call twice, differing just in the address of the calling page, and
// expects one download.
TEST_F(NewsstandFrame, ACataloguePagesSubscriptionIsFetchedIntoTheNewsFolder)
{
    ASSERT_TRUE(frame->show_view(VIEW_NEWSSTAND, wide(u""), wide(u"")));
    load_home();
    // A page of another server may not subscribe.
    const ExternalCall foreign {u"subscribe", true, {PageValue::string(u"files/world.enews")},
        u"http://other.example/enews/home.asp", true};
    (void)page().page_calls(foreign);
    // The argument is relative to the calling page: files/world.enews from /enews/home.asp is
    // asked for as /enews/files/world.enews. The last part of that path becomes the name of the
    // file.
    const ExternalCall subscribe {u"subscribe", true, {PageValue::string(u"files/world.enews")},
        utf16_from_utf8(home()), true};
    (void)page().page_calls(subscribe);
    String news;
    ASSERT_TRUE(news_folder(news));
    const fs::path file = fs::path(utf8(news)) / "world.enews";
    ASSERT_TRUE(test::wait_until(
        "the subscription file", [&] { return fs::exists(file); }, [] { pump_messages(); }));
    // Exactly one request may have reached the server, the one made for its own page.
    EXPECT_EQ(asked_now(), (std::vector<std::string> {"/enews/files/world.enews"}));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), CATALOGUE_SUBSCRIPTION);
}

} // namespace
} // namespace quil
