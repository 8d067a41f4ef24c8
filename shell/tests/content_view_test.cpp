// The content view base on the headless display with a test web view: the
// modes and where list and page go, the empty view's grey title, local data
// files against pages, a list that does not load, the META elements of a
// page (the search address, links as toolbar commands), search queries and
// the list's search by scope, the scope menu, and the page's external calls
// answered only for the store's own servers. In the main frame: a list row
// in the preview pane, a page's links on the toolbar, downloads asked of the
// web-service client.
#include "core/text/text_boundary.h"
#include "platform/gfx/png_io.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "resources/string_ids.h"
#include "shell/content_view.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/startup.h"
#include "shell/tests/frame_test_support.h"
#include "shell/tests/shell_test_text.h"
#include "shell/toolbar.h"
#include "shell/view_kinds.h"
#include "testsupport/platform/screen_pixels.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

std::string narrow(const std::u16string& s)
{
    return utf8(string_of(s));
}

// The tests lean on details of this list. The file order is Beta, Alpha, Gamma, so row 0 is Beta
// and not the item of rank 1. Beta alone has a cover, with a relative address. "alph" is in
// Alpha's name and in Gamma's author Alphonse, which tells a search of one field from a search of
// all.
const char LIST_XML[] = R"(<?xml version="1.0" encoding="utf-8"?>
<List>
  <Item><Rank>2</Rank><Name>Beta</Name><Author>Zed</Author><Abstract>About beta</Abstract>
    <Cover href="covers/beta.png"/></Item>
  <Item><Rank>1</Rank><Name>Alpha</Name><Author>Amy &amp; Co</Author><Abstract>About alpha</Abstract></Item>
  <Item><Rank>3</Rank><Name>Gamma</Name><Author>Alphonse</Author><Abstract></Abstract></Item>
</List>
)";

// A content view as the concrete views make one: three columns, the page's
// "qst:link" elements as page links, and a logon that the user confirms.
class TestView : public ContentView {
public:
    TestView(MainFrame* frame, bool has_page)
        : ContentView(frame, has_page)
    {
    }
    std::vector<ToolbarButtonSpec> toolbar_buttons() override
    {
        return {{12, MENU_GO_TO_BACK, TBSTATE_ENABLED, button_styles::PLAIN, {0, 0}, 0, 5005}};
    }
    void get_titles(String& title, String& status) override
    {
        title = wide(u"Test view");
        status = wide(u"");
    }
    void create_children() override
    {
        ContentView::create_children();
        list()->set_columns(columns, 3);
    }
    // Records each element the page reports, whatever its name, but turns only "qst:link" into a
    // page link. So a page with one search element and three links gives four entries in links and
    // three in page_links(). The name is compared without regard to case.
    void on_page_link(const String& name, const String& text, const String& address) override
    {
        links.push_back(utf8(name) + "|" + utf8(text) + "|" + utf8(address));
        if (wide(u"qst:link").equals_nocase(name))
            page()->add_page_link(text, address);
    }
    bool run_logon(const String& message) override
    {
        logons.push_back(utf8(message));
        return true;
    }
    void go_home() override { ++homes; }
    void start_download(const String& address, DownloadKind kind) override
    {
        // The kind goes in front as its number; in the tests below 2 comes from the page's
        // download call and 3 from its subscribe call.
        downloads.push_back(std::to_string(int(kind)) + " " + utf8(address));
    }

    ListViewColumn columns[3] = {
        {0, 5396, u"Rank", 40, true, int32_t(ColumnKind::integer), nullptr},
        {1, 5395, u"Name", 200, true, int32_t(ColumnKind::text), nullptr},
        {2, 5272, u"Author", 150, true, int32_t(ColumnKind::text), nullptr},
    };
    std::vector<std::string> links;
    std::vector<std::string> logons;
    std::vector<std::string> downloads;
    int homes = 0;
};

// Members are destroyed from the last to the first, so the fake web views and dialog kit outlive
// the view that uses them. TearDown still works by hand, because the raw window handle has no
// owner to destroy it after the view.
class ContentViewAlone : public ::testing::Test {
protected:
    test::UserFolders folders {"content-view"};
    FakeWebViews web;
    FakeDialogKit kit;
    std::unique_ptr<ReaderSettings> settings;
    WindowHandle main = nullptr;
    std::unique_ptr<TestView> view;
    fs::path list_file;

    void SetUp() override
    {
        init_window_system();
        install_process_services();
        settings = std::make_unique<ReaderSettings>(
            string_of((folders.root() / "quilreader.xml").u16string()));
        if (!is_class_registered("ContentViewTestMain"))
            register_class({"ContentViewTestMain", def_window_proc, 0, 0});
        main = create_window(
            "ContentViewTestMain", "", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
        ASSERT_TRUE(main);
        list_file = folders.root() / "list.xml";
        std::ofstream(list_file) << LIST_XML;
        make(true);
    }
    void TearDown() override
    {
        // The view goes before main because its window is a child of main; the other way round,
        // the view would be left holding a window already destroyed with its parent.
        view.reset();
        destroy_window(main);
        settings.reset();
    }
    void make(bool has_page)
    {
        // The old view goes first, so that main never has two views as children. The new one takes
        // 400 x 300 of the 640 x 480 window, which is where the expected sizes and painted areas
        // in the tests come from.
        view.reset();
        view = std::make_unique<TestView>(nullptr, has_page);
        ASSERT_TRUE(view->create_window(main, IntRect {0, 0, 400, 300}));
        view->show(true);
        pump_messages();
    }
    FakeWebView& page_view()
    {
        EXPECT_FALSE(web.made.empty());
        return *web.made.back();
    }
    static IntPoint size_of(WindowHandle w)
    {
        IntRect r;
        // A missing window gives -1, which no expected size uses, so it cannot pass for one that
        // the mode leaves at 0 x 0.
        if (!w || !get_client_rect(w, r))
            return {-1, -1};
        return {r.width(), r.height()};
    }
    // Enters a retailer with this home address in the settings, so that pages of the same scheme,
    // host and port may make external calls. It has to run before such calls are made.
    void trust(const std::u16string& home)
    {
        int32_t section = ReaderSettings::find_section(SECTION_RETAILERS, true);
        int32_t store = ReaderSettings::add_element_with_id(section, ITEM_RETAILER, wide(u"S1"));
        ReaderSettings::set_child_text(store, VALUE_HOME_URL, string_of(home));
    }
    // An http page loaded with these META elements.
    void load_page(const std::u16string& url, std::vector<MetaElement> metas)
    {
        // navigate() only starts the load: the page counts as loaded when finish_load() hands over
        // the title and the META elements. The view then takes the page mode, gathers the links
        // and resolves relative addresses against url.
        view->page()->navigate(string_of(url));
        DocumentInfo info;
        info.title = u"The store";
        info.metas = std::move(metas);
        ASSERT_TRUE(page_view().finish_load(info));
        pump_messages();
    }
    std::vector<std::string> names_shown()
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < view->list()->row_count(); ++row)
            out.push_back(utf8(
                static_cast<ContentListItem*>(view->list()->item_at(row))->value(wide(u"Name"))));
        return out;
    }
};

TEST_F(ContentViewAlone, EachModeGivesTheListAndThePageTheirRectangles)
{
    // The order of the cases matters, as one view goes through them all: the last two expect the
    // list's 400 x 300 only because the list mode ran just before and they leave the windows where
    // they are.
    struct Case {
        int32_t mode;
        IntPoint list, page;
    } cases[] = {
        {VIEW_MODE_EMPTY, {0, 0}, {0, 0}},
        {VIEW_MODE_PAGE, {0, 0}, {400, 300}},
        {VIEW_MODE_LIST, {400, 300}, {0, 0}},
        // The feeds view lays modes 3 and 4 out itself: nothing moves here.
        {VIEW_MODE_SIDE_BY_SIDE, {400, 300}, {0, 0}},
        {VIEW_MODE_LIST_ABOVE_PAGE, {400, 300}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        view->set_mode(c.mode);
        pump_messages(); // the posted WM_SIZE
        EXPECT_EQ(view->mode(), c.mode);
        IntPoint list = size_of(view->list()->window());
        IntPoint page = size_of(view->page()->window());
        EXPECT_EQ(list.x, c.list.x);
        EXPECT_EQ(list.y, c.list.y);
        EXPECT_EQ(page.x, c.page.x);
        EXPECT_EQ(page.y, c.page.y);
    }
}

TEST_F(ContentViewAlone, AnEmptyViewPaintsItsTitleInGreyInTheMiddleAndAListCoversIt)
{
    update_window(main);
    paint_pending_windows();
    const Surface* s = window_surface(main);
    ASSERT_TRUE(s);
    // The title "Test view" in 60-pixel Verdana, centred on 400 x 300.
    const int grey_middle = test::count_near(*s, IntRect {0, 100, 400, 200}, 0x999999, 40);
    // Centred on a height of 300, text 60 high lies roughly from y 120 to 180: inside the band
    // from 100 to 200 and clear of the one that ends at 90. The tolerance of 40 takes in edge
    // pixels blended with the background.
    const int grey_top = test::count_near(*s, IntRect {0, 0, 400, 90}, 0x999999, 40);
    EXPECT_GT(grey_middle, 100);
    EXPECT_EQ(grey_top, 0);
    EXPECT_FALSE(view->paint() && view->mode() != VIEW_MODE_EMPTY);

    ASSERT_TRUE(view->load_list(string_of(list_file.u16string()), wide(u"")));
    EXPECT_EQ(view->mode(), VIEW_MODE_LIST);
    EXPECT_FALSE(view->paint());
    EXPECT_EQ(view->list()->row_count(), 3);
    EXPECT_EQ(view->list()->selected_row(), 0);
}

TEST_F(ContentViewAlone, LocalDataFilesLoadIntoTheListWhileWebAddressesAndPagesStayPages)
{
    const std::u16string xml = list_file.u16string();
    // For a data file, path is the plain local path: the scheme and the host localhost are cut off
    // and %20 becomes a space. The extension .XML counts like .xml, but a web scheme or another
    // host rules the address out even when it ends in .xml. A refused address leaves path empty.
    struct Case {
        std::u16string address;
        bool data;
        std::u16string path;
    } cases[] = {
        {xml, true, xml},
        {u"file://" + xml, true, xml},
        {u"file://localhost" + xml, true, xml},
        {u"file:///tmp/My%20List.XML", true, u"/tmp/My List.XML"},
        {u"/tmp/list.dat", true, u"/tmp/list.dat"},
        {u"/tmp/page.htm", false, u""},
        {u"file:///tmp/page.HTML", false, u""},
        {u"http://127.0.0.1/list.xml", false, u""},
        {u"HTTPS://store.example/search.asp", false, u""},
        {u"http://127.0.0.1/feed", false, u""},
        {u"about:blank", false, u""},
        {u"javascript:void(0)", false, u""},
        {u"file://otherhost/tmp/list.xml", false, u""},
    };
    for (const Case& c : cases) {
        std::u16string path;
        EXPECT_EQ(is_data_file_address(c.address, &path), c.data) << narrow(c.address);
        EXPECT_EQ(narrow(path), narrow(c.path)) << narrow(c.address);
    }

    // Through the page: a local .htm stays in the page, the XML file fills
    // the list, an http address is a page whatever its extension.
    std::ofstream(folders.root() / "page.htm") << "<html></html>";
    view->page()->navigate(string_of((folders.root() / "page.htm").u16string()));
    // The mode stays empty because the fake has not finished a load; the page mode comes with the
    // finished document, as load_page() brings it about.
    EXPECT_EQ(view->list()->row_count(), 0);
    EXPECT_EQ(view->mode(), VIEW_MODE_EMPTY);
    view->page()->navigate(string_of(u"http://127.0.0.1/list.xml"));
    EXPECT_EQ(view->list()->row_count(), 0);
    // A data file is read during navigate() itself, so the rows and the list mode are there
    // without a pump or finish_load().
    view->page()->navigate(string_of(u"file://" + xml));
    EXPECT_EQ(view->list()->row_count(), 3);
    EXPECT_EQ(view->mode(), VIEW_MODE_LIST);
    EXPECT_TRUE(kit.boxes.empty());
}

TEST_F(ContentViewAlone, AListThatDoesNotLoadIsToldAndLeavesTheModeAndBaseAsTheyWere)
{
    // A good load first, to give the failing ones something to spoil: three rows and a base
    // address. The page mode is then set by hand, so that a failed load which switched to the list
    // would show.
    ASSERT_TRUE(view->load_list(string_of(list_file.u16string()), wide(u"http://h/list.asp")));
    view->set_mode(VIEW_MODE_PAGE);
    std::ofstream(folders.root() / "empty.xml") << "";
    std::ofstream(folders.root() / "text.xml") << "no markup at all";
    // A file that does not read keeps the rows; one without any element
    // leaves the list empty (the list's own rule); both are told.
    struct Case {
        const char* name;
        int32_t rows;
    } cases[] = {{"absent.xml", 3}, {"empty.xml", 0}, {"text.xml", 0}};
    for (const Case& c : cases) {
        const char* name = c.name;
        SCOPED_TRACE(name);
        // Loaded through the list itself, which puts the three rows back without touching the
        // view's mode and base address. Without it "text.xml" would find the rows already gone,
        // and its 0 would prove nothing.
        ASSERT_TRUE(view->list()->load_xml(string_of(list_file.u16string()), wide(u"Item")));
        kit.boxes.clear();
        EXPECT_FALSE(view->load_list(
            string_of((folders.root() / name).u16string()), wide(u"http://h/other.asp")));
        ASSERT_EQ(kit.boxes.size(), 1u);
        EXPECT_EQ(kit.boxes[0].text, LIST_LOAD_ERROR_TEXT);
        EXPECT_EQ(kit.boxes[0].caption, LIST_LOAD_ERROR_CAPTION);
        // The low four bits of a message box style hold the set of buttons; the icon and the
        // default button lie above them and are not compared.
        EXPECT_EQ(kit.boxes[0].style & 0xF, uint32_t(MB_OKCANCEL));
        EXPECT_EQ(view->mode(), VIEW_MODE_PAGE);
        EXPECT_EQ(utf8(view->base_address()), "http://h/list.asp");
        EXPECT_EQ(view->list()->row_count(), c.rows);
    }
}

TEST_F(ContentViewAlone, MetaElementsNameTheSearchAddressAndTheLinksWithAmpersandsDoubled)
{
    // Names count only with the colon, in either case, so "qstlink" and "description" are left
    // out. Addresses are resolved against the page in /store/: "search.asp" becomes
    // /store/search.asp, while "../books/new.htm#top" climbs to /books/new.htm and loses its
    // fragment.
    load_page(u"http://127.0.0.1:8000/store/home.htm",
        {
            {u"QST:SEARCH", u"Search", u"search.asp"},
            {u"qst:link", u"Books &amp; more & all", u"../books/new.htm#top"},
            {u"qst:link", u"Top", u"/top.htm"},
            {u"qst:link", u"Third", u"http://other.example/third.htm"},
            {u"description", u"not ours", u"ignored.htm"},
            {u"qstlink", u"not ours either", u"ignored.htm"},
        });
    EXPECT_EQ(view->mode(), VIEW_MODE_PAGE);
    EXPECT_EQ(utf8(view->page()->search_address()), "http://127.0.0.1:8000/store/search.asp");
    EXPECT_EQ(utf8(view->page()->page_title()), "The store");
    ASSERT_EQ(view->links.size(), 4u);
    EXPECT_EQ(view->links[0], "QST:SEARCH|Search|http://127.0.0.1:8000/store/search.asp");
    // An entity and a bare ampersand come out alike, each as "&&", because a single "&" in a
    // button's text marks the next letter as its access key.
    EXPECT_EQ(view->links[1], "qst:link|Books && more && all|http://127.0.0.1:8000/books/new.htm");
    ASSERT_EQ(view->page()->page_links().size(), 3u);

    // Command 50000 + n opens link n; beyond the links nothing happens.
    FakeWebView& page = page_view();
    page.navigations.clear();
    // Links count from 0 in page order, the search element not included: 50002 is the third link,
    // and 50003 already lies past the end, where command() returns false and the page is not asked
    // to go anywhere.
    EXPECT_TRUE(view->command(50002, 0));
    ASSERT_EQ(page.navigations.size(), 1u);
    EXPECT_EQ(narrow(page.navigations[0]), "http://other.example/third.htm");
    EXPECT_FALSE(view->command(50003, 0));
    EXPECT_EQ(page.navigations.size(), 1u);
    // Back, forward and home.
    EXPECT_TRUE(view->command(MENU_GO_TO_BACK, 0));
    EXPECT_TRUE(view->command(MENU_GO_TO_FORWARD, 0));
    EXPECT_TRUE(view->command(MENU_GO_TO_TABLE_OF_CONTENTS, 0));
    EXPECT_EQ(page.log, (std::vector<std::string> {"back", "forward"}));
    EXPECT_EQ(view->homes, 1);

    // A new document drops the links of the last one.
    load_page(u"http://127.0.0.1:8000/store/plain.htm", {});
    EXPECT_TRUE(view->page()->page_links().empty());
    EXPECT_FALSE(view->command(50000, 0));
}

TEST_F(ContentViewAlone, SearchQueriesCarryTheEncodedTextAndTheScopesWord)
{
    load_page(u"http://127.0.0.1:8000/store/home.htm", {{u"qst:search", u"", u"find.asp"}});
    // Indexed by scope. The last value, 5, has no word of its own and is expected to fall back to
    // "All".
    const char* words[] = {"All", "Title", "Author", "Publisher", "Abstract", "All"};
    for (int32_t scope = 0; scope <= 5; ++scope) {
        view->set_search_field(scope);
        String address;
        view->search_query(address, wide(u"war & peace"));
        // The space becomes %20 and the text's own ampersand %26; left bare, it would end the
        // Search field after "war" and start another before Type.
        EXPECT_EQ(utf8(address),
            std::string("http://127.0.0.1:8000/store/find.asp?Search=war%20%26%20peace&Type=")
                + words[scope]);
    }
    // Without a page there is no search address. The preset "x" shows that the argument is emptied
    // and not just left alone.
    make(false);
    String address = wide(u"x");
    view->search_query(address, wide(u"war"));
    EXPECT_TRUE(address.is_empty());
}

TEST_F(ContentViewAlone, TheListsSearchFiltersByTheScopesFieldAndTheMenuShowsTheScope)
{
    ASSERT_TRUE(view->load_list(string_of(list_file.u16string()), wide(u"")));
    // In the full scope "alph" finds Alpha by name and Gamma by its author; the title and author
    // scopes split the two, and "ALPH" shows that case does not matter. The empty text comes last,
    // to bring back all three rows after a filter.
    struct Case {
        int32_t scope;
        const char16_t* text;
        std::vector<std::string> names;
    } cases[] = {
        {SEARCH_SCOPE_ALL, u"alph", {"Alpha", "Gamma"}}, // Alphonse is an author
        {SEARCH_SCOPE_TITLE, u"alph", {"Alpha"}},
        {SEARCH_SCOPE_AUTHOR, u"ALPH", {"Gamma"}},
        {SEARCH_SCOPE_ABSTRACT, u"beta", {"Beta"}},
        {SEARCH_SCOPE_TITLE, u"", {"Beta", "Alpha", "Gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        view->set_search_field(c.scope);
        (void)view->set_search_text(string_of(c.text));
        std::vector<std::string> names = names_shown();
        std::vector<std::string> want = c.names;
        std::sort(names.begin(), names.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(names, want);
        EXPECT_EQ(utf8(view->search_text()), narrow(c.text));
    }

    view->set_search_field(SEARCH_SCOPE_AUTHOR);
    std::unique_ptr<Menu> menu = view->search_scope_menu();
    ASSERT_TRUE(menu);
    std::vector<std::string> texts;
    // The check mark is asked of each entry, so the author scope alone may carry it: a mark left
    // on "All" or put on "Clear" fails too.
    for (const MenuItem& item : menu->items)
        if (item.type != MFT_SEPARATOR) {
            texts.push_back(narrow(item.text));
            EXPECT_EQ((item.state & MFS_CHECKED) != 0, item.command == MENU_SEARCH_AUTHOR)
                << narrow(item.text);
        }
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            "All", "Ebook title", "Author", "Publisher", "Abstract", "Clear"}));
    // Without the top bar's own text, "Clear" is disabled.
    EXPECT_TRUE(menu->items.back().state & MFS_DISABLED);
}

TEST_F(ContentViewAlone, ExternalCallsAreAnsweredOnlyForTheStoresOwnServers)
{
    // The page loaded next has the same scheme, host and port as this home address. Each case then
    // states its own origin to the call, so a foreign caller can be tried while the store's page
    // stays loaded.
    trust(u"http://127.0.0.1:8000/store/home.asp");
    load_page(u"http://127.0.0.1:8000/store/home.htm", {});
    auto call = [&](const std::u16string& origin, const char16_t* name,
                    std::vector<ExternalValue> args, ExternalValue* result) {
        return view->page()->on_external_call(
            {string_of(origin), true}, string_of(name), args, result);
    };
    const std::u16string store = u"http://127.0.0.1:8000/store/home.htm";
    const auto text = [](const char16_t* t) { return ExternalValue::string(t); };
    // A refused origin, an unknown name and arguments of the wrong number or type all give the
    // same status. The origin must match in scheme and port as well as host: 8001 in place of
    // 8000, or https in place of http, is refused.
    struct Case {
        const char* label;
        std::u16string origin;
        const char16_t* name;
        std::vector<ExternalValue> args;
        uint32_t status;
    } cases[] = {
        {"download", store, u"download", {text(u"books/a.prc")}, EXTERNAL_OK},
        {"download, any case", store, u"DownLoad", {text(u"books/b.prc")}, EXTERNAL_OK},
        {"subscribe", store, u"subscribe", {text(u"news.enews")}, EXTERNAL_OK},
        {"logon", store, u"logon", {text(u"/account.asp"), text(u"Please sign in")}, EXTERNAL_OK},
        {"logon with one argument", store, u"logon", {text(u"/account.asp")},
            EXTERNAL_NOT_IMPLEMENTED},
        {"download of a number", store, u"download", {ExternalValue::integer(4)},
            EXTERNAL_NOT_IMPLEMENTED},
        {"download with two", store, u"download", {text(u"a"), text(u"b")},
            EXTERNAL_NOT_IMPLEMENTED},
        {"another name", store, u"format_disk", {}, EXTERNAL_NOT_IMPLEMENTED},
        {"another server", u"http://evil.example/store/home.htm", u"download",
            {text(u"books/a.prc")}, EXTERNAL_NOT_IMPLEMENTED},
        {"another port", u"http://127.0.0.1:8001/home.htm", u"logon",
            {text(u"/account.asp"), text(u"Password?")}, EXTERNAL_NOT_IMPLEMENTED},
        {"https of an http store", u"https://127.0.0.1:8000/home.htm", u"subscribe",
            {text(u"n.enews")}, EXTERNAL_NOT_IMPLEMENTED},
        {"a local file", u"file:///tmp/page.htm", u"download", {text(u"a.prc")},
            EXTERNAL_NOT_IMPLEMENTED},
        {"the store service's server", u"https://store.quillstone.example/desktop/x.asp",
            u"download", {text(u"https://store.quillstone.example/b.prc")}, EXTERNAL_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ExternalValue result;
        EXPECT_EQ(call(c.origin, c.name, c.args, &result), c.status);
        if (c.status == EXTERNAL_OK) {
            EXPECT_EQ(result, ExternalValue::boolean(true));
        }
    }
    // What the trusted calls did: downloads of the addresses resolved
    // against the page's, and the logon's page after the user confirmed.
    EXPECT_EQ(view->downloads,
        (std::vector<std::string> {"2 http://127.0.0.1:8000/store/books/a.prc",
            "2 http://127.0.0.1:8000/store/books/b.prc", "3 http://127.0.0.1:8000/store/news.enews",
            "2 https://store.quillstone.example/b.prc"}));
    EXPECT_EQ(view->logons, (std::vector<std::string> {"Please sign in"}));
    // The logon address goes to the page as the script gave it; unlike the download addresses it
    // is not resolved first.
    EXPECT_EQ(narrow(page_view().navigations.back()), "/account.asp");

    // The page's own script: a refused call fails in the page.
    uint64_t id = page_view().page_calls(
        {u"logon", true, {PageValue::string(u"/account.asp")}, store, true});
    ASSERT_TRUE(page_view().answers.count(id));
    EXPECT_TRUE(page_view().answers[id].refused);
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// The eBookstore in the main frame, its start page a local list: the list
// fills the view, its first row goes to the preview pane with its cover,
// the cover's download is asked when the covers folder lacks it.
using test::RecordingServices;

// The order of the members matters: documents names a folder under folders, services is built on
// downloads, and the frame, which is given services, is declared last and so would be destroyed
// first.
class StoreViewInTheFrame : public ::testing::Test {
protected:
    test::UserFolders folders {"store-view"};
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeWebViews web;
    FakeDialogKit kit;
    std::vector<std::string> downloads;
    RecordingServices services {downloads};
    std::unique_ptr<MainFrame> frame;

    void SetUp() override
    {
        init_window_system();
        set_default_work_area(IntRect {0, 0, 1024, 768});
        install_process_services();
        // The covers folder is made but left empty, so Beta's cover is lacking and has to be asked
        // for.
        fs::create_directories(folders.root() / "docs" / "My eBooks" / "Covers");
        std::ofstream(folders.root() / "list.xml") << LIST_XML;
        const fs::path settings = folders.root() / "quilreader.xml";
        // The built-in store's start page is the list.
        std::ofstream(settings) << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Settings>"
                                   "<General OnStart=\"1\" AutoUpdate=\"0\" StoreHome=\"file://"
                                << (folders.root() / "list.xml").string() << "\"/></Settings>\n";
        frame = std::make_unique<MainFrame>(
            services, default_frame_parts(), string_of(settings.u16string()));
        ASSERT_TRUE(frame->create_window());
        pump_messages();
    }
    void TearDown() override { frame.reset(); }
};

TEST_F(StoreViewInTheFrame, TheStoresListFillsTheViewAndItsRowGoesToThePreviewPane)
{
    FrameStoreView* store = frame->store_view();
    ASSERT_TRUE(store);
    ASSERT_EQ(frame->current_view(), store);
    EXPECT_EQ(store->mode(), VIEW_MODE_LIST);
    ASSERT_TRUE(store->list());
    EXPECT_EQ(store->list()->row_count(), 3);
    FramePreviewPane* preview = frame->preview_pane();
    ASSERT_TRUE(preview);
    // Back to the store from the library: the view in the list mode shows
    // its selected first row (Beta), whose cover the folder lacks: it is
    // downloaded, and the pane slides in.
    ASSERT_TRUE(frame->show_view(VIEW_LIBRARY_ALL, wide(u""), wide(u"")));
    // A pane that is visible but has no extent counts as closed, since it slides in; only both
    // together would mean that it is open.
    EXPECT_FALSE(preview->is_visible() && preview->extent() > 0);
    ASSERT_TRUE(frame->show_view(VIEW_STORE, wide(u""), wide(u"")));
    EXPECT_EQ(store->list()->selected_row(), 0);
    EXPECT_TRUE(preview->is_visible());
    // The list came from a file named by no address: the cover's address is
    // the list's own relative one.
    // (Both the new selection and the frame's showing of the view ask.)
    ASSERT_FALSE(downloads.empty());
    // The number of requests is left open, but each must have kind 8 and the address as the list
    // writes it. Alpha and Gamma have no cover, so no other address can be expected.
    for (const std::string& d : downloads)
        EXPECT_EQ(d, "8 covers/beta.png");
    EXPECT_TRUE(kit.boxes.empty());
}

} // namespace
} // namespace quil
