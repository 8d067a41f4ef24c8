// The library's eNews rows over the frame's news manager: a row for each
// subscription of the News folder, "Update now" through the main window's
// message, each row telling what its update did, the message that names
// the subscriptions that failed, Update Now and Unsubscribe on a row, and
// a file that is no subscription refused.
#include "core/program/program_folders.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "services/news/news_manager.h"
#include "shell/library_view.h"
#include "shell/main_window_messages.h"
#include "shell/tests/frame_test_support.h"
#include "shell/view_kinds.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// Command ids handed to LibraryView::command(); they act on the selected row, so select() has to
// come first.
constexpr uint32_t CMD_UNSUBSCRIBE_ROW = 40132;
constexpr uint32_t CMD_UPDATE_ROW = 40133;

// The order of the members matters: the folders exist before the variable that points into them,
// and the variable is put back before they go.
class NewsInTheLibrary : public ::testing::Test {
protected:
    test::UserFolders folders {"library-news"};
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeDialogKit kit;
    test::LoopbackHttp server;
    std::unique_ptr<MainFrame> frame;
    fs::path news;

    void SetUp() override
    {
        // The feed has one item. Its link is put together when the request comes in, by which time
        // the server is running and can give its address.
        server.server().Get("/feed.xml", [this](const auto&, auto& res) {
            res.set_content("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>F"
                            "</title><item><title>Big story</title><link>"
                    + server.url("/story.html") + "</link></item></channel></rss>",
                "text/xml");
        });
        // The div matches the begin and end marks that subscribe() writes, so the paragraph
        // between them is what the article extraction finds.
        server.server().Get("/story.html", [](const auto&, auto& res) {
            res.set_content("<html><body><div id=\"text\"><p>All the news that fits.</p></div>"
                            "</body></html>",
                "text/html");
        });
        ASSERT_TRUE(server.start());
        String folder;
        ASSERT_TRUE(news_folder(folder));
        news = fs::path(utf8(folder));
        subscribe("daily", server.url("/feed.xml"), "Daily");
        // No handler is registered for this path, so the request ends in "not found" and the
        // update of this subscription fails.
        subscribe("lost", server.url("/none.xml"), "Lost");
    }
    void TearDown() override
    {
        // Messages still waiting are handled while the frame exists; only then is it destroyed.
        pump_messages();
        frame.reset();
    }
    void subscribe(const std::string& stem, const std::string& url, const std::string& title)
    {
        // The file is named by the stem and the row by the title: "daily.enews" shows as "Daily",
        // and its book becomes daily_data/daily.prc. Marks inside the begin, end and stylesheet
        // elements are escaped because they are text there, not part of this XML. Call it before
        // make_frame() so that the frame finds the files.
        std::ofstream(news / (stem + ".enews"))
            << "<?xml version=\"1.0\"?><feedharbor-config><enews><title>" << title
            << "</title><f action=\"follow\"><url>" << url
            << "</url></f><items action=\"extract-rss-url follow\"/>"
               "<article action=\"extract\"><begin>&lt;div id=\"text\"&gt;</begin>"
               "<end>&lt;/div&gt;</end></article><xsl:stylesheet>&lt;html&gt;&lt;body&gt;"
               "&lt;xsl:for-each select=\"//article\"&gt;&lt;xsl:value-of/&gt;"
               "&lt;/xsl:for-each&gt;&lt;/body&gt;&lt;/html&gt;</xsl:stylesheet></enews>"
               "</feedharbor-config>";
    }
    void make_frame()
    {
        frame = test::make_test_frame(default_frame_services(), folders.root());
        ASSERT_TRUE(frame);
        // The view is shown without filters, so each subscription of the News folder can have its
        // row.
        ASSERT_TRUE(frame->show_view(VIEW_LIBRARY_ENEWS, wide(u""), wide(u"")));
    }
    LibraryView* view() { return dynamic_cast<LibraryView*>(frame->library_view()); }
    NewsManager* manager() { return frame->news_manager()->news(); }
    // The shown rows by name: their Author cell (what the update did).
    std::map<std::string, std::string> rows()
    {
        // A map, so the order of the rows in the list plays no part in the comparisons. Rows that
        // are not subscriptions are left out.
        std::map<std::string, std::string> out;
        ContentListView& list = *view()->list();
        for (int32_t r = 0; r < list.row_count(); ++r) {
            auto* item = static_cast<ContentListItem*>(list.item_at(r));
            if (item->is_subscription())
                out[utf8(item->value(wide(u"Name")))] = utf8(item->value(wide(u"Author")));
        }
        return out;
    }
    bool select(const std::string& name)
    {
        // Takes the first row of that name, subscription or not, and returns false with the
        // selection untouched when there is none.
        ContentListView& list = *view()->list();
        for (int32_t r = 0; r < list.row_count(); ++r) {
            auto* item = static_cast<ContentListItem*>(list.item_at(r));
            if (utf8(item->value(wide(u"Name"))) == name) {
                list.select_row(r);
                return true;
            }
        }
        return false;
    }
    ::testing::AssertionResult wait_for_update_end()
    {
        // Returns at once when no update is running, so after a posted request the start has to be
        // waited for first. Messages are pumped between the checks because the frame's work
        // arrives through them.
        return test::wait_until(
            "the update's end", [&] { return !manager()->is_updating(); }, [] { pump_messages(); });
    }
};

TEST_F(NewsInTheLibrary, UpdateNowTurnsEachRowIntoWhatItsUpdateDid)
{
    make_frame();
    ASSERT_NE(manager(), nullptr);
    EXPECT_EQ(rows(), (std::map<std::string, std::string> {{"Daily", ""}, {"Lost", ""}}));
    // Posted, not sent: nothing happens until messages are pumped. Without the wait for the start,
    // the wait for the end could succeed before the update had begun.
    ASSERT_TRUE(post_message(frame->window(), MSG_UPDATE_ENEWS, 0, 0));
    ASSERT_TRUE(test::wait_until(
        "the update's start", [&] { return manager()->is_updating(); }, [] { pump_messages(); }));
    ASSERT_TRUE(wait_for_update_end());
    // The posted messages of the end (rows, message box) are handled.
    ASSERT_TRUE(test::wait_until(
        "the message box", [&] { return !kit.boxes.empty(); }, [] { pump_messages(); }));
    EXPECT_EQ(rows(),
        (std::map<std::string, std::string> {
            {"Daily", "Updated"}, {"Lost", "Failed: " + server.url("/none.xml") + ": not found"}}));
    // One message for the whole update, naming only what failed; "Daily" is not in it.
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text, u"Could not extract eNews\n\nLost");
    EXPECT_EQ(kit.boxes[0].caption, u"Quillstone Reader");
    EXPECT_EQ(kit.boxes[0].owner, frame->window());
    EXPECT_TRUE(fs::exists(news / "daily_data" / "daily.prc"));
    EXPECT_FALSE(fs::exists(news / "lost_data" / "lost.prc"));
    ASSERT_TRUE(select("Daily"));
    ContentListItem* row = view()->list()->selected_content_item();
    ASSERT_NE(row, nullptr);
    // The cell holds whole kilobytes, rounded down: a file of 5000 bytes shows 4.
    EXPECT_EQ(uint32_t(std::stoul(utf8(row->value(wide(u"FileSize"))))),
        uint32_t(fs::file_size(news / "daily_data" / "daily.prc")) >> 10);
}

TEST_F(NewsInTheLibrary, UpdateNowAndUnsubscribeOnARowReachTheNewsManager)
{
    make_frame();
    ASSERT_TRUE(select("Daily"));
    // The command is called directly, so there is no posted message to wait for and the wait for
    // the end can follow at once.
    ASSERT_TRUE(view()->command(CMD_UPDATE_ROW, 0));
    ASSERT_TRUE(wait_for_update_end());
    // The end of the update reaches the rows through messages, so they are handled before the
    // cells are read.
    pump_messages();
    EXPECT_TRUE(fs::exists(news / "daily_data" / "daily.prc"));
    // The other subscription was not even tried: it has neither a data folder nor a text in its
    // row.
    EXPECT_FALSE(fs::exists(news / "lost_data"));
    EXPECT_EQ(rows()["Daily"], "Updated");
    EXPECT_EQ(rows()["Lost"], "");

    ASSERT_TRUE(select("Daily"));
    ASSERT_TRUE(view()->command(CMD_UNSUBSCRIBE_ROW, 0));
    // Unsubscribing shows at once, without pumping. The row, the subscription file, the folder of
    // its data and the manager's count all go together.
    EXPECT_EQ(rows(), (std::map<std::string, std::string> {{"Lost", ""}}));
    EXPECT_FALSE(fs::exists(news / "daily.enews"));
    EXPECT_FALSE(fs::exists(news / "daily_data"));
    EXPECT_EQ(manager()->subscription_count(), 1u);
}

TEST_F(NewsInTheLibrary, AFileThatIsNoSubscriptionIsRefusedWithAMessageAndAddsNoRow)
{
    make_frame();
    fs::path odd = folders.root() / "odd.enews";
    // Well-formed XML, but with rss as its root where subscribe() writes feedharbor-config, so the
    // refusal rests on the content and not on the extension or a parse error.
    std::ofstream(odd) << "<?xml version=\"1.0\"?><rss><channel/></rss>";
    view()->add_subscription(string_of(odd.u16string()));
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(utf8(string_of(kit.boxes[0].text)),
        "The file is not an eNews subscription: " + odd.string());
    EXPECT_EQ(rows().size(), 2u);
    // The refused file stays where the user had it, and no copy reaches the News folder.
    EXPECT_TRUE(fs::exists(odd));
    EXPECT_FALSE(fs::exists(news / "odd.enews"));
}

} // namespace
} // namespace quil
