// The online account view in the main frame: the sign-in it starts when it
// is shown signed out (and only then), its title with the user's name, its
// three account commands (sign in, change account, sign out and back to
// the library) reaching it through the frame, a row's link opened in the
// eBookstore view; and a whole sign-in through the frame's own web client
// against a fake store on loopback HTTPS: the logon dialog answered, the
// user name sent percent-encoded, the bought books listed.
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "resources/string_ids.h"
#include "shell/content_view.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/menu_bar.h"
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
#include <string>
#include <vector>

namespace quil {
namespace {

namespace fs = std::filesystem;
using namespace platform;
using test::utf8;
using test::wide;

// Each test builds a main frame over a scratch folder, shows the online account view and reads the
// outcome from the view, from a recording web client's log or from the fake web pages. The first
// three tests set the signed-in flag and load this list from a file by hand, so no network is
// needed. The last one lets the default services fetch the same list from a loopback server.
// Messages are pumped after a command or an opened link, before its effect on the frame is
// checked, and again before the frame goes.
const char BOOK_LIST[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Books>
  <Item><Name href="https://store.example/details?id=7">Seven Seas</Name><Author>Ann</Author>
    <FileSize>120</FileSize><PurchaseDate>2024-05-01</PurchaseDate><Genre>Travel</Genre>
    <Price>4.99</Price></Item>
  <Item><Name>Two Towns</Name><Author>Bob</Author><FileSize>80</FileSize></Item>
</Books>
)";

// The web-service client's side as the view uses it.
class AccountWeb : public FrameWebClient {
public:
    void check_update(bool) override { }
    void add_to_library() override { }
    void start_download(const String&, DownloadKind) override { }
    bool signed_in() override { return token; }
    // Records the call and leaves token false, like a sign-in that has not finished; a test sets
    // token itself when the user should count as signed in.
    void sign_in() override { log.push_back("sign in"); }
    // Answers even while signed out, so a title without the name shows that the view left it out,
    // not that there was none to show.
    String user_name() override { return wide(u"ann&co"); }
    void sign_out() override
    {
        // Logged in the same list as the sign-ins, so that a test can check the order of the two.
        log.push_back("sign out");
        token = false;
    }
    bool token = false;
    std::vector<std::string> log;
};

class AccountServices : public FrameServiceFactory {
public:
    std::unique_ptr<FrameWebClient> make_web_client(MainFrame&) override
    {
        auto web = std::make_unique<AccountWeb>();
        // The pointer is taken before ownership passes to the caller; it is good only as long as
        // the client it points to lives.
        made = web.get();
        return web;
    }
    AccountWeb* made = nullptr;
};

// Joins title and status so that one comparison covers both, as in "Online Account | 0 item".
std::string titles_of(ViewWindow& view)
{
    String title, status;
    view.get_titles(title, status);
    return utf8(title) + " | " + utf8(status);
}

class AccountFrame : public ::testing::Test {
protected:
    // Declared first, because the next member reads its root while it is being built.
    test::UserFolders folders {"account-view"};
    // Points the documents folder into the scratch folder, away from the documents of whoever runs
    // the tests.
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeWebViews pages;
    FakeDialogKit kit;
    std::unique_ptr<MainFrame> frame;

    void start(FrameServiceFactory& services, const std::string& general = "")
    {
        frame = test::make_test_frame(services, folders.root(), general);
        ASSERT_TRUE(frame);
    }
    void TearDown() override
    {
        // Posted messages are delivered while the frame still exists; only then is it destroyed. A
        // test that has already dropped the frame passes through here unharmed.
        pump_messages();
        frame.reset();
    }
    // Null when the view has not been made or is of another type, so callers assert the result
    // before using it.
    ContentView* account() { return dynamic_cast<ContentView*>(frame->online_account_view()); }
    bool command(uint32_t id) { return frame->on_command(id, 0); }
    fs::path write_list()
    {
        const fs::path list = folders.root() / "books.xml";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete when its path is returned.
        std::ofstream(list) << BOOK_LIST;
        return list;
    }
};

TEST_F(AccountFrame, ShownSignedOutItSignsInOnceAndItsTitleNamesTheUser)
{
    AccountServices services;
    start(services);
    AccountWeb& web = *services.made;
    // No view yet: the account commands are not handled.
    EXPECT_FALSE(command(MENU_TOOLS_LOGOUT));
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    ContentView* view = account();
    ASSERT_TRUE(view);
    // Showing the view while token is false starts the sign-in by itself; no command was sent.
    EXPECT_EQ(web.log, (std::vector<std::string> {"sign in"}));
    EXPECT_EQ(view->mode(), VIEW_MODE_EMPTY);
    EXPECT_EQ(titles_of(*view), "Online Account | 0 item");
    EXPECT_EQ(view->search_flags(), SEARCH_HAS_BOX | SEARCH_WHILE_TYPING);
    std::vector<ToolbarButtonSpec> bar = view->toolbar_buttons();
    ASSERT_EQ(bar.size(), 1u);
    EXPECT_EQ(bar[0].command, int32_t(MENU_TOOLS_LOGOUT));
    EXPECT_EQ(bar[0].text_id, 5418u);

    // The book list arrives: six columns, two rows, the sizes in the status.
    web.token = true;
    // The view reads the list from a local file; the address goes along as a separate argument.
    // Token was set first, so the view now finds a signed-in user.
    ASSERT_TRUE(view->load_list(string_of(write_list().u16string()),
        wide(u"https://store.example/webservices/users/getbooklist.asp")));
    EXPECT_EQ(view->mode(), VIEW_MODE_LIST);
    EXPECT_EQ(view->list()->row_count(), 2);
    EXPECT_EQ(view->list()->visible_columns().size(), 6u);
    // The status adds up the FileSize values: 120 + 80 = 200 KB. The ampersand reaches the title
    // unchanged.
    EXPECT_EQ(titles_of(*view), "Online Account - ann&co | 2 items - 200 KB");
    ViewProgress progress;
    EXPECT_TRUE(view->get_progress(progress));
    // The value equals the number of rows, while the maximum stays 0 and gives no total to measure
    // against.
    EXPECT_EQ(progress.value, 2u);
    EXPECT_EQ(progress.maximum, 0u);

    // Shown again while signed in: no second sign-in.
    ASSERT_TRUE(frame->show_view(VIEW_LIBRARY_ALL, wide(u""), wide(u"")));
    // The library was shown in between, so this is a real change of view and would start another
    // sign-in if token were not set.
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    EXPECT_EQ(web.log.size(), 1u);
}

TEST_F(AccountFrame, TheAccountCommandsSignInChangeTheAccountAndSignOutToTheLibrary)
{
    AccountServices services;
    start(services);
    AccountWeb& web = *services.made;
    // Set before the view is shown; otherwise the automatic sign-in would put an entry in the log,
    // which is expected to be empty below.
    web.token = true;
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    ContentView* view = account();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->load_list(string_of(write_list().u16string()), wide(u"")));
    EXPECT_TRUE(web.log.empty());

    // Change account: out, then in again, and the view stays.
    EXPECT_TRUE(command(CMD_CHANGE_ACCOUNT));
    pump_messages();
    EXPECT_EQ(web.log, (std::vector<std::string> {"sign out", "sign in"}));
    // The fake's sign_out cleared token and its sign_in does not set it, so no list comes back and
    // the view stays empty.
    EXPECT_EQ(view->list()->row_count(), 0);
    EXPECT_EQ(view->mode(), VIEW_MODE_EMPTY);
    EXPECT_EQ(frame->current_view(), view);

    web.log.clear();
    EXPECT_TRUE(command(MENU_TOOLS_LOGON));
    EXPECT_EQ(web.log, (std::vector<std::string> {"sign in"}));

    // Sign out: the library comes back.
    web.log.clear();
    // The account change left token false and the list empty; both are filled again so that the
    // sign-out has something to clear.
    web.token = true;
    ASSERT_TRUE(view->load_list(string_of(write_list().u16string()), wide(u"")));
    EXPECT_TRUE(command(MENU_TOOLS_LOGOUT));
    pump_messages();
    EXPECT_EQ(web.log, (std::vector<std::string> {"sign out"}));
    EXPECT_EQ(view->list()->row_count(), 0);
    EXPECT_EQ(frame->current_view(), frame->library_view());
    // The view object is still there after the library took its place, and it refuses a command
    // number it does not know.
    EXPECT_FALSE(view->command(40999, 0));
}

TEST_F(AccountFrame, ARowsLinkOpensInTheEbookstoreView)
{
    AccountServices services;
    start(services);
    services.made->token = true;
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    ContentView* view = account();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->load_list(string_of(write_list().u16string()), wide(u"")));
    // Finds a row by its name, so the test does not depend on the order the list keeps; gives null
    // if no row matches.
    auto named = [&](const std::string& name) -> ContentListItem* {
        for (uint32_t i = 0; i < view->list()->item_count(); ++i)
            if (utf8(view->list()->item(i)->value(wide(u"Name"))) == name)
                return view->list()->item(i);
        return nullptr;
    };
    ContentListItem* seven = named("Seven Seas");
    ASSERT_TRUE(seven);
    // Field 0 is the name, the element that carries the href in the list.
    view->open_item_field(seven, 0);
    pump_messages();
    ASSERT_TRUE(frame->store_view());
    EXPECT_EQ(frame->current_view(), frame->store_view());
    ASSERT_FALSE(pages.made.empty());
    ASSERT_FALSE(pages.made.back()->navigations.empty());
    EXPECT_EQ(pages.made.back()->navigations.back(), u"https://store.example/details?id=7");
    // A row without a link opens nothing.
    const size_t navigated = pages.made.back()->navigations.size();
    view->open_item_field(named("Two Towns"), 0);
    pump_messages();
    EXPECT_EQ(pages.made.back()->navigations.size(), navigated);
}

// The frame's own web client and store list against a fake store service.
TEST_F(AccountFrame, ASignInThroughTheLogonDialogListsTheBoughtBooks)
{
    const test::TestCertificate cert = test::make_test_certificate(folders.root() / "tls");
    ASSERT_FALSE(cert.certificate.empty());
    test::LoopbackHttp store(cert);
    // The handlers run on the server's threads while the test reads the same variables, so both
    // sides take this lock.
    std::mutex seen_lock;
    std::string user_seen;
    size_t keys_seen = 0;
    store.server().Get(
        "/webservices/users/logon.asp", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> hold(seen_lock);
            user_seen = req.get_param_value("Username");
            keys_seen = req.params.size();
            // Both values need encoding on the way, the ampersand and the space; any other pair
            // gets the error reply and no token.
            if (user_seen == "ann&co" && req.get_param_value("Password") == "pw 1")
                res.set_content(
                    "<?xml version=\"1.0\"?><Logon><Token>t1</Token></Logon>", "text/xml");
            else
                res.set_content("<?xml version=\"1.0\"?><R><Error/><Code>5</Code></R>", "text/xml");
        });
    store.server().Get("/webservices/users/getbooklist.asp",
        [&](const httplib::Request& req, httplib::Response& res) {
            // The list is given only for the token from the logon reply, so two rows in the view
            // prove that the token was passed on.
            if (req.get_param_value("Token") == "t1")
                res.set_content(BOOK_LIST, "text/xml");
            else
                res.status = 403;
        });
    ASSERT_TRUE(store.start());
    // The settings send the client to the loopback server and name the test certificate as an
    // extra authority, which the HTTPS connection needs to be accepted.
    start(default_frame_services(),
        "StoreHost=\"" + store.url("") + "\" ExtraCAFile=\"" + cert.certificate + "\"");
    // Queued before the view is shown, because showing it signed out is what brings up the logon
    // dialog.
    kit.then([&] {
        kit.type(1079, u"ann&co");
        kit.type(1050, u"pw 1");
        kit.press(ID_WIZFINISH);
    });
    ASSERT_TRUE(frame->show_view(VIEW_ONLINE_ACCOUNT, wide(u""), wide(u"")));
    ContentView* view = account();
    ASSERT_TRUE(view);
    // The replies arrive through this thread's messages, so the wait has to pump them or the rows
    // would never appear.
    ASSERT_TRUE(test::wait_until(
        "the bought books", [&] { return view->list()->row_count() == 2; },
        [] { pump_messages(); }));
    {
        std::lock_guard<std::mutex> hold(seen_lock);
        EXPECT_EQ(user_seen, "ann&co");
        // Sent unencoded, Username=ann&co would be split into the name "ann" and a further key
        // "co", making four keys instead of three.
        EXPECT_EQ(keys_seen, 3u);
    }
    EXPECT_EQ(frame->current_view(), view);
    // The first 24 characters end with the space after the name, which leaves the status out of
    // the comparison.
    EXPECT_EQ(titles_of(*view).substr(0, 24), "Online Account - ann&co ");
    EXPECT_TRUE(kit.boxes.empty());
    // The frame's kept connection goes before the server, which would wait
    // for it to time out.
    pump_messages();
    // The server is a local of this test and is destroyed before TearDown runs, so the reset there
    // would come too late.
    frame.reset();
}

} // namespace
} // namespace quil
