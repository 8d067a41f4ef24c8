// The RSS feeds view in the main frame: a feed's items (RSS 2.0, RSS 1.0
// and Atom) as its list, its two layouts and the rectangles they give, the
// article commands wrapping at either end, the layout menu with its texts,
// an item's link opened only in browser mode and only when it is a web
// page, the newspaper mode with no book; and a feed typed into the address
// dialog ("Open URL..." while the view is shown) fetched by the frame's own
// web-service client from a loopback server, with the addresses it must
// refuse never asked for.
#include "bookfile/display_params.h"
#include "core/program/program_folders.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menu/fake_menus.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "resources/string_ids.h"
#include "services/library_types.h"
#include "shell/feed_url_dialog.h"
#include "shell/feeds_view.h"
#include "shell/frame_web_client.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/tests/frame_test_support.h"
#include "shell/view_kinds.h"
#include "testsupport/book_fixture.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// Drives the feeds view inside a whole main frame whose web pages, dialogs and menus are fakes,
// and compares what the list, the panes and the newspaper reader then show. Most tests call
// start() to build the frame and show the view, then load(), which hands a feed over as a file the
// way a finished download would be. The tests over HTTP go the longer way: an address typed into
// the dialog, the frame's command, the real client and a loopback server that notes each target
// asked for. Windows do part of their work from posted messages, so a check that depends on such
// work follows pump_messages or wait_until.
const char RSS_FEED[] = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0"><channel><title>Daily</title>
  <item><title>First &amp; best</title><description>&lt;p&gt;One   line&lt;/p&gt;</description>
    <link>articles/1.html</link><pubDate>Sat, 19 Dec 2026 10:00:00 GMT</pubDate></item>
  <item><title>Second</title><LINK>javascript:alert(1)</LINK></item>
  <item><title>No link</title></item>
</channel></rss>
)";

// The item here stands beside the channel and not inside it, and its date is a dc:date element.
// The expected row still has that date under pubDate, so a change to the item search or the date
// mapping shows up with this feed.
const char RDF_FEED[] = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
    xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/">
  <channel rdf:about="http://r.example/"><title>Channel</title></channel>
  <item rdf:about="http://r.example/1"><title>Rdf one</title><link>http://r.example/1</link>
    <description>D</description><dc:date>2026-12-19</dc:date></item>
</rdf:RDF>
)";

// The first entry puts an enclosure link ahead of its plain link, so code that took the first link
// found would give "x.mp3" where "/atom/1" is expected. The second title holds escaped markup,
// which must reach the list as the text "Atom <b>two</b>".
const char ATOM_FEED[] = R"(<?xml version="1.0" encoding="utf-8"?>
<feed xmlns="http://www.w3.org/2005/Atom"><title>A</title>
  <entry><title>Atom one</title><link rel="enclosure" href="x.mp3"/><link href="/atom/1"/>
    <summary>Sum</summary><updated>2026-12-19T10:00:00Z</updated></entry>
  <entry><title type="html">Atom &lt;b&gt;two&lt;/b&gt;</title>
    <link rel="alternate" href="https://a.example/2"/></entry>
</feed>
)";

// One list row as UTF-8 text, its fields in the order rows() fills them. The defaulted comparison
// lets a test compare a whole list with one EXPECT_EQ, extra or missing rows included.
struct Row {
    std::string title, description, link, date;
    bool operator==(const Row&) const = default;
};

// GoogleTest finds this operator by the type of the argument and prints rows with it when a
// comparison fails. Without it a failure would show raw bytes of the structure.
std::ostream& operator<<(std::ostream& out, const Row& r)
{
    return out << "{" << r.title << " | " << r.description << " | " << r.link << " | " << r.date
               << "}";
}

// A subscription file the news manager takes: a title and a book template.
void write_subscription(const fs::path& news, const std::string& stem)
{
    // An existing folder is no error here, so several subscriptions can be written one after
    // another. The stem goes into the XML unescaped and must therefore hold no markup characters
    // such as & or <.
    fs::create_directories(news);
    std::ofstream(news / (stem + ".enews"))
        << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>" << stem
        << "</title><xsl:stylesheet>&lt;html&gt;&lt;/html&gt;</xsl:stylesheet></enews>"
           "</feedharbor-config>\n";
}

// The order of the fields matters. The environment override takes its path from the folders above
// it, the recording factory keeps a reference to the downloads list above it, and the frame comes
// last so that it is destroyed before the fakes and services it was built with.
class FeedsFrame : public ::testing::Test {
protected:
    test::UserFolders folders {"feeds-view"};
    // Names the same "docs" folder that make_test_frame creates under the root it is given.
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeWebViews pages;
    FakeDialogKit kit;
    FakeMenus menus;
    std::vector<std::string> downloads;
    test::RecordingServices recording {downloads};
    std::unique_ptr<MainFrame> frame;

    // An ASSERT in this helper leaves only the helper, not the test that called it. The factory is
    // passed by reference and has to outlive the frame, which is why the tests pass a fixture
    // field or the default services.
    void start(FrameServiceFactory& services)
    {
        frame = test::make_test_frame(services, folders.root());
        ASSERT_TRUE(frame);
        ASSERT_TRUE(frame->show_view(VIEW_FEEDS, wide(u""), wide(u"")));
        ASSERT_TRUE(view());
    }
    void TearDown() override
    {
        // Messages already posted to the frame's windows run while those windows still exist; only
        // then is the frame released.
        pump_messages();
        frame.reset();
    }
    // Null when the frame has no feeds view of this type yet, so the tests assert it once after
    // showing the view and use it freely from there.
    FeedsView* view() { return dynamic_cast<FeedsView*>(frame->feeds_view()); }
    // The web view made last. Some web view must have been made before the call, since back() on
    // an empty vector is undefined.
    FakeWebView& page() { return *pages.made.back(); }
    // The feed as if downloaded from the address.
    bool load(const std::string& feed, const char* address = "http://feeds.example/news/daily.rss")
    {
        // The stream below is a temporary that closes at the end of its statement, so the file is
        // complete on disk before load_feed opens it. The address plays no part in reading the
        // file; it becomes the base against which relative links are resolved.
        const fs::path file = folders.root() / "feed.download";
        std::ofstream(file, std::ios::binary) << feed;
        const bool loaded
            = view()->load_feed(string_of(file.u16string()), wide(std::string(address)));
        // Checked before the result is returned, so it holds for a feed that was refused as well
        // as for one that was listed.
        EXPECT_FALSE(fs::exists(file)); // the download is removed
        pump_messages();
        return loaded;
    }
    // Reads each row back by its field keys in list order. A value the feed did not give is
    // expected as an empty string, as for the date of "Second".
    std::vector<Row> rows()
    {
        std::vector<Row> out;
        ContentListView& list = *view()->list();
        for (int32_t r = 0; r < list.row_count(); ++r) {
            auto* item = static_cast<ContentListItem*>(list.item_at(r));
            out.push_back(
                {utf8(item->value(wide(u"title"))), utf8(item->value(wide(u"description"))),
                    utf8(item->value(wide(u"link"))), utf8(item->value(wide(u"pubDate")))});
        }
        return out;
    }
    ContentListItem* row(int32_t r)
    {
        return static_cast<ContentListItem*>(view()->list()->item_at(r));
    }
    // Both rectangles come in the same outer coordinates, and subtracting the view's left and top
    // makes the child's relative to the view. With the view at (10, 100) and a child from (210,
    // 100) to (810, 700), the result is (200, 0, 800, 600).
    IntRect rect_in_view(WindowHandle child)
    {
        IntRect outer, inner;
        EXPECT_TRUE(get_window_rect(view()->window(), outer));
        EXPECT_TRUE(get_window_rect(child, inner));
        return IntRect {inner.left - outer.left, inner.top - outer.top, inner.right - outer.left,
            inner.bottom - outer.top};
    }
};

TEST_F(FeedsFrame, AFeedsItemsBecomeTheList)
{
    start(recording);
    // In the first description the feed has three spaces between the words and the row has one, so
    // runs of spaces are folded. The links are expected just as written, even the script link:
    // they are resolved and judged when an item is opened, not when it is listed.
    struct Case {
        const char* name;
        const char* feed;
        std::vector<Row> rows;
    } cases[] = {
        {"RSS 2.0", RSS_FEED,
            {{"First & best", "<p>One line</p>", "articles/1.html",
                 "Sat, 19 Dec 2026 10:00:00 GMT"},
                {"Second", "", "javascript:alert(1)", ""}, {"No link", "", "", ""}}},
        {"RSS 1.0", RDF_FEED, {{"Rdf one", "D", "http://r.example/1", "2026-12-19"}}},
        {"Atom", ATOM_FEED,
            {{"Atom one", "Sum", "/atom/1", "2026-12-19T10:00:00Z"},
                {"Atom <b>two</b>", "", "https://a.example/2", ""}}},
    };
    // All the feeds go through the same view, one after another. Comparing whole lists therefore
    // also shows that a new feed replaces the rows of the one before it.
    for (const Case& c : cases) {
        ASSERT_TRUE(load(c.feed)) << c.name;
        EXPECT_EQ(rows(), c.rows) << c.name;
        EXPECT_EQ(view()->mode(), VIEW_MODE_LIST) << c.name;
        EXPECT_EQ(utf8(view()->base_address()), "http://feeds.example/news/daily.rss") << c.name;
    }
    // The status counts the feed loaded last, the Atom one with its two entries.
    String title, status;
    view()->get_titles(title, status);
    EXPECT_EQ(utf8(title), "RSS feeds");
    EXPECT_EQ(utf8(status), "2 items");
    EXPECT_EQ(view()->search_flags(), 0u);

    // What does not parse leaves the list as it was, and the user is told.
    const size_t boxes = kit.boxes.size();
    EXPECT_FALSE(load("this is <not a feed"));
    // These are still the two Atom rows, kept from before the failed load.
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_EQ(kit.boxes.size(), boxes + 1);
    EXPECT_EQ(kit.boxes.back().text, u"Error while loading data for this view");
}

TEST_F(FeedsFrame, HostileFeedsGiveAListThatLoadsOrNone)
{
    start(recording);
    std::string many = "<rss><channel>";
    for (int k = 0; k < 10000; ++k)
        many += "<item><title>Item " + std::to_string(k) + "</title></item>";
    many += "</channel></rss>";
    // The title comes before 20,000 nested elements, so it can be read only if the whole document
    // is got through. A walk that called itself once for each level would need as many stack
    // frames.
    std::string deep = "<rss><channel><item><title>Deep</title>";
    for (int k = 0; k < 20000; ++k)
        deep += "<div>";
    deep += "x";
    for (int k = 0; k < 20000; ++k)
        deep += "</div>";
    deep += "</item></channel></rss>";
    // FF FE is the byte order mark of little-endian UTF-16. The loop then writes each ASCII
    // character as its byte and a zero, so "<" becomes 3C 00.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<rss><channel><item><title>Wide</title></item></channel></rss>")) {
        utf16 += c;
        utf16 += '\0';
    }
    // The row count and first texts matter only where the feed loads. The binary case gives its
    // length, 12, because its first byte is zero and would otherwise end the string at once. In
    // the last case the entity becomes C2 A0 and the control character is dropped; the expected
    // title is split in two literals because "\xA0bc" would be read as one longer hexadecimal
    // escape.
    struct Case {
        const char* name;
        std::string feed;
        bool loads;
        int32_t rows;
        std::string first_title, first_link;
    } cases[] = {
        {"empty", "", false, 0, "", ""},
        {"binary", std::string("\x00\x01\xFF\xFE\x80garbage", 12), false, 0, "", ""},
        {"an HTML page", "<html><body><item>x</item></body></html>", false, 0, "", ""},
        {"10,000 items", many, true, 10000, "Item 0", ""},
        {"20,000 levels", deep, true, 1, "Deep", ""},
        {"UTF-16", utf16, true, 1, "Wide", ""},
        {"an HTML entity and controls",
            "<rss><channel><item><title>a&nbsp;b&#1;c</title>"
            "<link>x\"&lt;y&gt;&amp;z</link></item></channel></rss>",
            true, 1,
            "a\xC2\xA0"
            "bc",
            "x\"<y>&z"},
    };
    // The conversion is first asked on its own, from a file of its own, and the view is then given
    // the same feed through load(). Feeds that must be refused stop after the first step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folders.root() / "hostile.feed";
        std::ofstream(file, std::ios::binary) << c.feed;
        std::string document;
        EXPECT_EQ(feed_list_document(string_of(file.u16string()), document), c.loads);
        if (!c.loads)
            continue;
        ASSERT_TRUE(load(c.feed));
        ASSERT_EQ(view()->list()->row_count(), c.rows);
        EXPECT_EQ(utf8(row(0)->value(wide(u"title"))), c.first_title);
        EXPECT_EQ(utf8(row(0)->value(wide(u"link"))), c.first_link);
    }
}

TEST_F(FeedsFrame, TheColumnsAndToolbarAreTheFeedsOwn)
{
    start(recording);
    // The sizes are asserted before each loop below, since the loops index the expected arrays by
    // the position in the actual list.
    std::vector<ListViewColumn> columns = feeds_columns();
    const char* titles[] = {"Title", "Description", "Link", "Publishing date"};
    const char16_t* keys[] = {u"title", u"description", u"link", u"pubDate"};
    const int32_t widths[] = {250, 250, 150, 90};
    ASSERT_EQ(columns.size(), 4u);
    for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(utf8(resource_text(columns[i].title)), titles[i]) << i;
        EXPECT_EQ(std::u16string(columns[i].field_key), keys[i]) << i;
        EXPECT_EQ(columns[i].width, widths[i]) << i;
        EXPECT_EQ(columns[i].kind, int32_t(ColumnKind::text)) << i;
    }
    struct Button {
        int32_t image, command;
        uint8_t style;
        const char* text;
    } expected[] = {{5, 40128, 0x10, "Previous article"}, {6, 40127, 0x10, "Next article"},
        {1, 40080, 0x10, "Zoom in"}, {10, 40107, 0x90, "Layout"}};
    std::vector<ToolbarButtonSpec> bar = view()->toolbar_buttons();
    ASSERT_EQ(bar.size(), std::size(expected));
    for (size_t i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i].image, expected[i].image) << i;
        EXPECT_EQ(bar[i].command, expected[i].command) << i;
        EXPECT_EQ(bar[i].style, expected[i].style) << i;
        // The specification holds a resource number and not a text, so the string is looked up
        // before it is compared.
        EXPECT_EQ(utf8(resource_text(bar[i].text_id)), expected[i].text) << i;
    }
    // The frame's toolbar shows them.
    ASSERT_TRUE(frame->toolbar());
    EXPECT_EQ(frame->toolbar()->buttons().size(), 4u);
}

TEST_F(FeedsFrame, TheTwoLayoutsShareTheWindowAsTheirCommandsSay)
{
    start(recording);
    ASSERT_TRUE(load(RSS_FEED));
    ReaderViewHost* reader = view()->newspaper_reader();
    ASSERT_TRUE(reader);
    // The web page and the newspaper reader are expected in the same rectangle, because the mode
    // decides which of them is seen there. Side by side, 800 pixels of width give 200 to the list
    // and 600 to the page; one above the other, 600 of height give 200 and 400.
    struct Case {
        uint32_t command;
        int32_t mode;
        IntRect list, other;
    } cases[] = {
        {MENU_FEEDS_LAYOUT_VERTICAL_READING_PANE, VIEW_MODE_SIDE_BY_SIDE, {0, 0, 200, 600},
            {200, 0, 800, 600}},
        {MENU_FEEDS_LAYOUT_HORIZONTAL_READING_PANE, VIEW_MODE_LIST_ABOVE_PAGE, {0, 0, 800, 200},
            {0, 200, 800, 600}},
    };
    for (const Case& c : cases) {
        // The layout commands act and leave the answer to the frame.
        EXPECT_FALSE(view()->command(c.command, 0));
        EXPECT_EQ(view()->mode(), c.mode);
        // The size is given after the layout command, so the rectangles checked are those of the
        // new layout at 800 by 600.
        view()->move(IntRect {0, 0, 800, 600});
        pump_messages();
        EXPECT_EQ(rect_in_view(view()->list()->window()), c.list) << c.mode;
        EXPECT_EQ(rect_in_view(view()->page()->window()), c.other) << c.mode;
        EXPECT_EQ(rect_in_view(reader->window()), c.other) << c.mode;
    }
}

TEST_F(FeedsFrame, NextAndPreviousArticleWrapAtEitherEnd)
{
    start(recording);
    ASSERT_TRUE(load(RSS_FEED));
    ContentListView& list = *view()->list();
    // The feed has three rows, 0 to 2. Next from 2 goes to 0 and previous from 0 goes to 2; with
    // no selection next takes the first row and previous the last.
    struct Case {
        int32_t selected; // -1: none
        uint32_t command;
        int32_t after;
    } cases[] = {
        {0, CMD_NEXT_ARTICLE, 1},
        {1, CMD_NEXT_ARTICLE, 2},
        {2, CMD_NEXT_ARTICLE, 0},
        {-1, CMD_NEXT_ARTICLE, 0},
        {2, CMD_PREVIOUS_ARTICLE, 1},
        {0, CMD_PREVIOUS_ARTICLE, 2},
        {-1, CMD_PREVIOUS_ARTICLE, 2},
    };
    for (const Case& c : cases) {
        // To get a list without a selection, the selected state is cleared row by row through the
        // list window. The assertion after it makes sure the starting point was reached before the
        // command is judged.
        if (c.selected >= 0)
            list.select_row(c.selected);
        else
            for (int32_t r = 0; r < list.row_count(); ++r)
                (void)list_view_set_item_state(list.window(), r, 0, LVIS_SELECTED);
        ASSERT_EQ(list.selected_row(), c.selected);
        EXPECT_FALSE(view()->command(c.command, 0));
        EXPECT_EQ(list.selected_row(), c.after) << c.selected << " " << c.command;
    }
}

TEST_F(FeedsFrame, AnItemOpensItsWebPageOnlyInBrowserMode)
{
    start(recording);
    ASSERT_TRUE(load(RSS_FEED));
    EXPECT_TRUE(view()->browser_mode());
    // Navigations are counted from here, so whatever the page loaded while the view was being set
    // up does not matter.
    size_t navigated = page().navigations.size();
    // Activating and the Delete key both open the item, against the feed's
    // address.
    view()->on_item_activated(row(0));
    ASSERT_EQ(page().navigations.size(), navigated + 1);
    // The last part of the feed's address, "daily.rss", gives way to the item's relative link
    // "articles/1.html".
    EXPECT_EQ(utf8(page().navigations.back()), "http://feeds.example/news/articles/1.html");
    view()->on_item_delete(row(0));
    EXPECT_EQ(page().navigations.size(), navigated + 2);
    EXPECT_EQ(view()->list()->row_count(), 3); // nothing is deleted
    // A script link and an item without a link open nothing.
    navigated = page().navigations.size();
    view()->on_item_activated(row(1));
    view()->on_item_activated(row(2));
    view()->on_item_delete(row(1));
    EXPECT_EQ(page().navigations.size(), navigated);

    // Newspaper mode: the reader (without a book) says so, the page hides,
    // and a row opens nothing.
    EXPECT_FALSE(view()->command(MENU_FEEDS_LAYOUT_NEWSPAPER_MODE, 0));
    EXPECT_FALSE(view()->browser_mode());
    EXPECT_FALSE(view()->page()->is_visible());
    ASSERT_FALSE(kit.boxes.empty());
    // rfind with position 0 can match only at the very start, so this checks how the message
    // begins and leaves the rest of it open.
    EXPECT_EQ(kit.boxes.back().text.rfind(u"There is no opened book yet.", 0), 0u);
    view()->on_item_activated(row(0));
    EXPECT_EQ(page().navigations.size(), navigated);
    EXPECT_FALSE(view()->command(MENU_FEEDS_LAYOUT_BROWSER_MODE, 0));
    EXPECT_TRUE(view()->browser_mode());
    EXPECT_TRUE(view()->page()->is_visible());
    view()->on_item_activated(row(0));
    EXPECT_EQ(page().navigations.size(), navigated + 1);
}

TEST_F(FeedsFrame, TheLayoutMenuOffersTheTwoPanesAndTheTwoModes)
{
    start(recording);
    std::unique_ptr<Menu> popup = feeds_layout_popup();
    // The entry with command 0 stands for the separator; its command is compared but its text is
    // not.
    struct Item {
        uint32_t command;
        const char* text;
    } expected[] = {{40123, "Bottom"}, {40124, "Right"}, {0, ""}, {40125, "Browser Mode"},
        {40126, "Newspaper Mode"}};
    ASSERT_EQ(popup->items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(popup->items[i].command, expected[i].command) << i;
        if (expected[i].command) {
            EXPECT_EQ(utf8(popup->items[i].text), expected[i].text) << i;
        }
    }
    // The toolbar's Layout drops it at the command's place, owned by the
    // view's window; the chosen item comes back to the view.
    ASSERT_TRUE(load(RSS_FEED));
    // The answer is set before the command is given, because the popup is shown and answered while
    // that command runs.
    menus.answer_popup(MENU_FEEDS_LAYOUT_VERTICAL_READING_PANE);
    // The second argument packs the place of the popup: x in the low 16 bits and y above them. (40
    // << 16) | 30 is thus x 30 and y 40, as checked below.
    EXPECT_FALSE(view()->command(CMD_LAYOUT_MENU, (intptr_t(40) << 16) | 30));
    ASSERT_EQ(menus.popups.size(), 1u);
    EXPECT_EQ(menus.popups[0].owner, view()->window());
    EXPECT_EQ(menus.popups[0].x, 30);
    EXPECT_EQ(menus.popups[0].y, 40);
    EXPECT_EQ(menus.popups[0].commands, (std::vector<uint32_t> {40123, 40124, 0, 40125, 40126}));
    pump_messages();
    EXPECT_EQ(view()->mode(), VIEW_MODE_SIDE_BY_SIDE);
    // Zoom in goes to the newspaper reader and is the view's.
    EXPECT_TRUE(view()->command(MENU_TEXT_SIZE_INCREASE, 0));
}

TEST_F(FeedsFrame, TheNewspaperReaderShowsTheNewestNewsBookAndGoesToARowsArticle)
{
    // Three subscriptions: two with books of one text, the second written
    // an hour later, and one whose book was never made.
    String news_text;
    ASSERT_TRUE(news_folder(news_text));
    const fs::path news = utf8(news_text);
    // The headings repeat the titles of the first two items of RSS_FEED, which is what ties a row
    // to its article. The third title, "No link", is left out on purpose of the later check, and
    // the 400 paragraphs push the second heading pages away from the first.
    std::string text = "<html><body><h2>First &amp; best</h2>";
    for (int k = 0; k < 400; ++k)
        text += "<p>Paragraph " + std::to_string(k)
            + " of the first article runs over a few lines of the newspaper's columns.</p>";
    text += "<h2>Second</h2><p>The second article.</p></body></html>";
    // Writes the subscription and, in the folder named after it with "_data", a news book of the
    // same stem. The path of the book is returned so that its time can be set and its name
    // compared.
    auto write_news = [&](const std::string& stem) {
        test::BookBuilder b;
        b.spec.book_type = KIND_ENEWS;
        b.spec.full_name = stem;
        b.text = text;
        const test::Bytes bytes = b.image().build();
        write_subscription(news, stem);
        fs::create_directories(news / (stem + "_data"));
        const fs::path path = news / (stem + "_data") / (stem + ".prc");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    };
    const fs::path older = write_news("weekly");
    const fs::path newer = write_news("daily");
    // Files written one right after the other can carry the same or nearly the same time, so the
    // gap is set explicitly and does not depend on the file system's clock.
    fs::last_write_time(older, fs::last_write_time(newer) - std::chrono::hours(1));
    write_subscription(news, "monthly");
    // The frame is made here and not by start(), after the files are in place and with the news
    // manager checked before the view is shown.
    frame = test::make_test_frame(recording, folders.root());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->news_manager());
    // "monthly" was written last but has no book, so it must not be chosen; of the other two
    // "daily" is the later.
    EXPECT_EQ(utf8(newest_news_book(frame->news_manager()->news())), newer.string());
    EXPECT_TRUE(newest_news_book(nullptr).is_empty());
    ASSERT_TRUE(frame->show_view(VIEW_FEEDS, wide(u""), wide(u"")));
    ASSERT_TRUE(view());
    EXPECT_EQ(utf8(view()->newspaper_book()), newer.string());
    ReaderViewHost* reader = view()->newspaper_reader();
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->display_params());
    EXPECT_EQ(reader->display_params()->text_size(), 16);
    EXPECT_EQ(reader->layout(), LAYOUT_FULL_WIDTH);
    // The Now Reading view keeps its own layout.
    EXPECT_EQ(frame->current_view(), view());

    ASSERT_TRUE(load(RSS_FEED));
    EXPECT_FALSE(view()->command(MENU_FEEDS_LAYOUT_VERTICAL_READING_PANE, 0));
    EXPECT_FALSE(view()->command(MENU_FEEDS_LAYOUT_NEWSPAPER_MODE, 0));
    pump_messages();
    EXPECT_TRUE(kit.boxes.empty());
    EXPECT_TRUE(platform::is_window_visible(reader->window()));
    EXPECT_FALSE(view()->page()->is_visible());
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(reader->book().page_range(start, end));
    // The range's start serves as the reader's position: the checks below compare it before and
    // after a row is selected.
    const uint32_t first_page = start;
    // The second row's article lies pages on; the first row's is back at
    // the start; a row whose title the book does not hold moves nothing.
    view()->list()->select_row(1);
    pump_messages();
    ASSERT_TRUE(reader->book().page_range(start, end));
    EXPECT_GT(start, first_page);
    const uint32_t second_page = start;
    view()->list()->select_row(2);
    pump_messages();
    ASSERT_TRUE(reader->book().page_range(start, end));
    EXPECT_EQ(start, second_page);
    view()->list()->select_row(0);
    pump_messages();
    ASSERT_TRUE(reader->book().page_range(start, end));
    EXPECT_LT(start, second_page);
    EXPECT_LE(start, first_page + 16); // the page of the first heading
    EXPECT_TRUE(kit.boxes.empty());
}

TEST_F(FeedsFrame, ADamagedNewsBookLeavesTheNewspaperReaderEmptyAndTheViewShown)
{
    String news_text;
    ASSERT_TRUE(news_folder(news_text));
    write_subscription(utf8(news_text), "broken");
    const fs::path data = fs::path(utf8(news_text)) / "broken_data";
    fs::create_directories(data);
    // A hundred equal bytes under the name where the subscription's book would be, so a file is
    // found there but cannot be opened as a book.
    std::ofstream(data / "broken.prc", std::ios::binary) << std::string(100, '\x7f');
    frame = test::make_test_frame(recording, folders.root());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->show_view(VIEW_FEEDS, wide(u""), wide(u"")));
    // Handling one message can post another, so the queue is pumped several times before the
    // outcome is read.
    for (int i = 0; i < 5; ++i)
        pump_messages();
    ASSERT_TRUE(view());
    EXPECT_TRUE(view()->newspaper_book().is_empty());
    EXPECT_EQ(frame->current_view(), view());
}

// The frame's own web client against a feed on a loopback server.
class FeedsOverHttp : public FeedsFrame {
protected:
    test::LoopbackHttp server;
    // Guards the list of targets below, which the server's handler fills on its own thread while
    // the test reads it on another.
    std::mutex lock;
    std::vector<std::string> asked;

    void SetUp() override
    {
        // The handler is registered before the server starts. It notes the target first and
        // replies afterwards, and the lock is released in between so that building a large reply
        // does not hold up asked_now(). Any name under /news/ other than big.rss gets the three
        // items of RSS_FEED.
        server.server().Get(R"(/news/.*)", [this](const httplib::Request& req, auto& res) {
            {
                std::lock_guard<std::mutex> hold(lock);
                asked.push_back(req.target);
            }
            if (req.path == "/news/big.rss")
                res.set_content(big_feed(), "application/rss+xml");
            else
                res.set_content(RSS_FEED, "application/rss+xml");
        });
        ASSERT_TRUE(server.start());
        start(default_frame_services());
    }
    std::vector<std::string> asked_now()
    {
        // The list is copied while the lock is held, so the caller can compare it at leisure while
        // requests go on arriving.
        std::lock_guard<std::mutex> hold(lock);
        return asked;
    }
    // A feed of 2 MB.
    static std::string big_feed()
    {
        // Items are added until the text is at least 2 * 1024 * 1024 bytes, twice the limit the
        // test sets.
        std::string big = "<rss><channel>";
        while (big.size() < 2 * 1024 * 1024)
            big += "<item><title>A long feed's item</title></item>";
        return big + "</channel></rss>";
    }
    // Open URL with the address typed into the dialog.
    bool open_url(const std::string& address)
    {
        // The steps are queued before the command, because on_command returns only when the dialog
        // has been answered. The address is captured by value, so the step has its own copy;
        // button 1 is OK.
        kit.then([&, address] {
            kit.type(FEED_URL_EDIT, utf16_from_utf8(address));
            kit.press(1);
        });
        return frame->on_command(MENU_FILE_OPEN_URL, 0);
    }
};

TEST_F(FeedsOverHttp, AFeedTypedIntoTheAddressDialogIsFetchedAndListed)
{
    EXPECT_TRUE(open_url(server.url("/news/daily.enews")));
    // Three rows are the sign that the fetched feed has arrived. The last argument pumps messages
    // between the checks, without which a result posted to the window would never be handled.
    ASSERT_TRUE(test::wait_until(
        "the feed's items", [&] { return view()->list()->row_count() == 3; },
        [] { pump_messages(); }));
    EXPECT_EQ(asked_now(), (std::vector<std::string> {"/news/daily.enews"}));
    EXPECT_EQ(utf8(view()->base_address()), server.url("/news/daily.enews"));
    // A feed named like a subscription stays a feed: nothing reaches the
    // News folder.
    String news;
    ASSERT_TRUE(news_folder(news));
    EXPECT_FALSE(fs::exists(fs::path(utf8(news)) / "daily.enews"));
    // The current store's page is not sent anywhere.
    view()->on_item_activated(row(0));
    EXPECT_EQ(utf8(page().navigations.back()), server.url("/news/articles/1.html"));

    // A relative address is resolved against the feed shown.
    EXPECT_TRUE(open_url("other.rss"));
    // Both addresses are answered with the same three items, so the row count could not tell the
    // second feed from the first. The number of requests does.
    ASSERT_TRUE(test::wait_until(
        "the second feed asked", [&] { return asked_now().size() == 2; }, [] { pump_messages(); }));
    EXPECT_EQ(asked_now().back(), "/news/other.rss");
}

TEST_F(FeedsOverHttp, AFeedOverTheReplyLimitIsNotRead)
{
    // The settings hold replies to 1 MB; the server's feed is 2 MB.
    frame.reset();
    // SetUp has already made a frame, which is released before this one is built over a rewritten
    // settings file. The extra attribute ends up in the file's General section.
    frame = test::make_test_frame(default_frame_services(), folders.root(), "ReplyLimit=\"1\"");
    ASSERT_TRUE(frame);
    ASSERT_TRUE(frame->show_view(VIEW_FEEDS, wide(u""), wide(u"")));
    EXPECT_TRUE(open_url(server.url("/news/big.rss")));
    ASSERT_TRUE(test::wait_until(
        "the feed asked for", [&] { return asked_now().size() == 1; }, [] { pump_messages(); }));
    // The job ends; nothing is listed.
    auto* web = dynamic_cast<FrameWebServices*>(frame->web_client());
    ASSERT_TRUE(web);
    // First the request must have reached the server, then no job may be running. Waiting for zero
    // jobs alone could succeed before the job had even begun.
    ASSERT_TRUE(test::wait_until(
        "the job's end", [&] { return web->client().running_jobs() == 0; },
        [] { pump_messages(); }));
    for (int i = 0; i < 5; ++i)
        pump_messages();
    EXPECT_EQ(view()->list()->row_count(), 0);
}

TEST_F(FeedsOverHttp, AnAddressThatIsNoWebAddressIsRefusedUnasked)
{
    // The last two have no scheme, and no feed has been loaded whose address could complete them.
    // After a feed is shown, a relative address is accepted, as the test of the typed feed does
    // with "other.rss".
    const char* refused[] = {"file:///etc/passwd", "ftp://127.0.0.1/news/x.rss",
        "javascript:alert(1)", "news/daily.rss", "/etc/passwd"};
    for (const char* address : refused) {
        const size_t boxes = kit.boxes.size();
        EXPECT_TRUE(open_url(address)) << address;
        ASSERT_EQ(kit.boxes.size(), boxes + 1) << address;
        EXPECT_NE(
            kit.boxes.back().text.find(u"Only web addresses (http or https)"), std::u16string::npos)
            << address;
    }
    // Gives a request started in error some turns of the message loop before the server's list is
    // checked to be empty.
    for (int i = 0; i < 10; ++i)
        pump_messages();
    EXPECT_TRUE(asked_now().empty());
    EXPECT_EQ(view()->list()->row_count(), 0);
}

TEST_F(FeedsOverHttp, TheAddressDialogDoesNotCloseWithoutAnAddress)
{
    bool still_open = false;
    // The first step presses OK with nothing typed. The second runs only if the dialog is still
    // there to answer, notes that, and presses Cancel, button 2, to end the dialog and let the
    // command return.
    kit.then([&] { kit.press(1); });
    kit.then([&] {
        still_open = kit.top() != nullptr;
        kit.press(2);
    });
    EXPECT_FALSE(frame->on_command(MENU_FILE_OPEN_URL, 0));
    EXPECT_TRUE(still_open);
    EXPECT_TRUE(asked_now().empty());
}

} // namespace
} // namespace quil
