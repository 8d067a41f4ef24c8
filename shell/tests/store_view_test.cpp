// The eBookstore view in the main frame with the built-in store: its status
// (the store's name, then the page's title or the count of a search's
// list), the store pages its page names kept in the store's record, and a
// row's details page, sample and purchase page through the row menu's
// commands, each read from the selected row.
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "shell/store_list.h"
#include "shell/store_view.h"
#include "shell/tests/frame_test_support.h"
#include "shell/view_kinds.h"
#include "testsupport/scoped_env.h"
#include "testsupport/user_folders.h"

#include <gtest/gtest.h>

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

// Drives the store view inside a whole main frame whose web views, dialogs and downloads are fakes
// that record what they are asked to do. A test finishes the load of the home page, may load this
// result list from a file, then calls the view and compares the recorded navigations and downloads
// or the current store's record. Queued messages have to be pumped after each load or page call
// before the outcome is checked. The first item has all three links and the second has none, so
// both sides of the row commands are covered.
const char RESULTS[] = R"(<?xml version="1.0" encoding="utf-8"?>
<Results>
  <Item><Rank>1</Rank><Name href="details.asp?id=1">First</Name>
    <Sample href="/samples/first.prc"/><Purchase href="buy.asp?id=1"/></Item>
  <Item><Rank>2</Rank><Name>Second</Name></Item>
</Results>
)";

// The order of the members matters: documents needs the folder made by folders, services refers to
// downloads, and the frame uses the services. store points into the frame and is not owned.
class StoreViewPages : public ::testing::Test {
protected:
    test::UserFolders folders {"store-pages"};
    test::ScopedEnv documents {"XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str()};
    FakeWebViews web;
    FakeDialogKit kit;
    std::vector<std::string> downloads;
    test::RecordingServices services {downloads};
    std::unique_ptr<MainFrame> frame;
    StoreView* store = nullptr;

    void SetUp() override
    {
        frame = test::make_test_frame(
            services, folders.root(), "StoreHome=\"https://store.example/home.asp\"");
        ASSERT_TRUE(frame);
        store = dynamic_cast<StoreView*>(frame->store_view());
        ASSERT_TRUE(store);
        // page() takes the last web view made, so there has to be one.
        ASSERT_FALSE(web.made.empty());
    }
    void TearDown() override
    {
        // Messages still queued are delivered while the frame exists; only then is it destroyed.
        pump_messages();
        frame.reset();
    }
    FakeWebView& page() { return *web.made.back(); }
    // Checks the fixed title on each call and returns only the second text, the one that changes.
    std::string status()
    {
        String title, text;
        store->get_titles(title, text);
        EXPECT_EQ(utf8(title), "eBookstore");
        return utf8(text);
    }
    void load_home(std::vector<MetaElement> metas)
    {
        DocumentInfo info;
        info.title = u"Front page";
        info.metas = std::move(metas);
        ASSERT_TRUE(page().finish_load(info));
        pump_messages();
    }
    void load_results()
    {
        const fs::path file = folders.root() / "results.xml";
        std::ofstream(file) << RESULTS;
        // The second argument is the address the list is taken to come from; the relative links of
        // its rows are resolved against it.
        ASSERT_TRUE(store->load_list(
            string_of(file.u16string()), wide(u"https://store.example/search/run.asp")));
        pump_messages();
    }
    RetailerRecord current()
    {
        RetailerRecord r;
        EXPECT_TRUE(dynamic_cast<StoreList*>(frame->store_list())->current_account(r));
        return r;
    }
};

TEST_F(StoreViewPages, TheStatusNamesTheStoreThenThePageOrTheSearchsCount)
{
    ASSERT_EQ(page().navigations.back(), u"https://store.example/home.asp");
    load_home({});
    // The name is the built-in store's, although the home address comes from the settings text
    // given in SetUp.
    EXPECT_EQ(status(), "Quillstone - Front page");
    load_results();
    EXPECT_EQ(store->mode(), VIEW_MODE_LIST);
    EXPECT_EQ(status(), "Quillstone - Search returned 2 item(s)");
}

TEST_F(StoreViewPages, ThePagesSupportAndForgottenPasswordPagesGoIntoTheStoresRecord)
{
    load_home({{u"QST:Support", u"", u"help/index.htm"},
        {u"qst:forgotpassword", u"", u"https://store.example/lost.asp"},
        {u"qst:support", u"", u""}, // no address: ignored
        {u"qst:link", u"New", u"/new.htm"}});
    RetailerRecord r = current();
    // Names match in either case, and a relative address is resolved against the page's own. The
    // later empty support entry does not wipe out this one.
    EXPECT_EQ(utf8(r.support_url), "https://store.example/help/index.htm");
    EXPECT_EQ(utf8(r.forgot_password_url), "https://store.example/lost.asp");
    // A link entry goes to the page's own list and not into the store's record.
    ASSERT_EQ(store->page()->page_links().size(), 1u);
    EXPECT_EQ(utf8(store->page()->page_links()[0].address), "https://store.example/new.htm");
}

TEST_F(StoreViewPages, TheRowMenusCommandsOpenTheSelectedRowsLinks)
{
    load_home({});
    load_results();
    ASSERT_EQ(store->list()->row_count(), 2);
    store->list()->select_row(0);
    ASSERT_EQ(utf8(store->list()->selected_content_item()->value(wide(u"Name"))), "First");
    StoreView::RowLinks links;
    ASSERT_TRUE(store->selected_row_links(links));
    // A plain file name replaces run.asp and stays under /search/, while the sample's leading
    // slash starts again at the root of the host.
    EXPECT_EQ(utf8(links.details), "https://store.example/search/details.asp?id=1");
    EXPECT_EQ(utf8(links.sample), "https://store.example/samples/first.prc");
    EXPECT_EQ(utf8(links.purchase), "https://store.example/search/buy.asp?id=1");

    EXPECT_TRUE(store->command(CMD_STORE_DETAILS_PAGE, 0));
    EXPECT_EQ(page().navigations.back(), u"https://store.example/search/details.asp?id=1");
    EXPECT_TRUE(store->command(CMD_STORE_PURCHASE, 0));
    EXPECT_EQ(page().navigations.back(), u"https://store.example/search/buy.asp?id=1");
    EXPECT_TRUE(store->command(CMD_STORE_SAMPLE, 0));
    // The sample goes to the download services, whereas the other two commands navigate the page.
    EXPECT_EQ(downloads, (std::vector<std::string> {"2 https://store.example/samples/first.prc"}));

    // A row without the links: each command does nothing.
    store->list()->select_row(1);
    const size_t navigated = page().navigations.size();
    // The commands still return true for a row without links: they are handled, with nothing to
    // open. False is kept for a command the view does not know, such as 40999 below.
    for (uint32_t command : {CMD_STORE_DETAILS_PAGE, CMD_STORE_PURCHASE, CMD_STORE_SAMPLE})
        EXPECT_TRUE(store->command(command, 0));
    EXPECT_EQ(page().navigations.size(), navigated);
    EXPECT_EQ(downloads.size(), 1u);
    EXPECT_FALSE(store->command(40999, 0));
}

TEST_F(StoreViewPages, AStorePagesLogonSignsInToTheCurrentStoreOnly)
{
    load_home({});
    // The first argument is the address to open after signing in and the second is the prompt the
    // dialog shows.
    const ExternalCall logon {u"logon", true,
        {PageValue::string(u"/account.asp"), PageValue::string(u"Please sign in")},
        u"https://store.example/home.asp", true};
    // Starts as true so that the later check for false also proves that the dialog's script ran.
    bool choice = true;
    std::u16string prompt;
    // The script has to be queued before the page calls, because the dialog it answers comes up as
    // a result of that call.
    kit.then([&] {
        choice = is_control_enabled(kit.item(1017));
        prompt = kit_text(kit.item(1080));
        kit.type(1079, u"reader");
        kit.type(1050, u"pw");
        kit.press(ID_WIZFINISH);
    });
    const size_t before = page().navigations.size();
    (void)page().page_calls(logon);
    pump_messages();
    EXPECT_FALSE(choice);
    EXPECT_EQ(prompt, u"Please sign in");
    RetailerRecord r = current();
    EXPECT_EQ(utf8(r.username), "reader");
    EXPECT_EQ(utf8(r.password), "pw");
    ASSERT_EQ(page().navigations.size(), before + 1);
    // The fake records the address just as the page gave it, unresolved.
    EXPECT_EQ(page().navigations.back(), u"/account.asp");

    // Cancelled: the store keeps its account and the page stays.
    (void)page().page_calls(logon);
    pump_messages();
    // No script was queued for this second dialog, so it ends without a sign-in and adds no
    // navigation.
    EXPECT_EQ(page().navigations.size(), before + 1);
    EXPECT_EQ(utf8(current().username), "reader");
}

} // namespace
} // namespace quil
