// The web-service client and its jobs against a fake store service on
// loopback HTTPS: sign-in and its error replies, the book list, book
// information with covers, downloads sorted into their folders, and the
// queue of deliveries.
#include "services/web_service_client.h"

#include "core/thread/progress_task.h"
#include "platform/ui/kit/kit_types.h"
#include "services/tests/web/web_test_support.h"
#include "services/web_jobs.h"
#include "testsupport/net/loopback_servers.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scratch_path.h"
#include "testsupport/user_folders.h"
#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

namespace quil {
namespace {

namespace fs = std::filesystem;
using test::text;
using test::utf8;

// One entry for each handler call that goes through FakeHost::note. The handler field is the word
// passed there, with the view's number added for web views, so view 1 gives "web_view1". The
// address stays empty for handlers that receive none.
struct Delivered {
    std::string handler;
    std::string file;
    std::string address;
};

// One scripted reply of the sign-in dialog. With confirm false it stands for cancelling;
// message_left is handed back in both cases.
struct LogonAnswer {
    bool confirm = false;
    std::string user, password;
    std::string message_left;
};

// Holds a single account in memory and counts the calls made to it. The account and its flag are
// touched under its own lock, which is separate from the host's lock.
class FakeStores : public StoreAccounts {
public:
    bool current_account(RetailerRecord& out) override
    {
        std::lock_guard<std::mutex> hold(lock);
        // With no current account, out is left as the caller passed it.
        if (!has_current)
            return false;
        out = current;
        return true;
    }
    void make_current(const RetailerRecord& account) override
    {
        std::lock_guard<std::mutex> hold(lock);
        current = account;
        has_current = true;
    }
    void forget_current_password() override
    {
        std::lock_guard<std::mutex> hold(lock);
        // Only the password goes. The user name, store name and commerce id stay, so a dialog that
        // follows can still start from the same account.
        current.password = String();
        ++forgotten;
    }
    bool download_list(WebJob&, ProgressTask*) override
    {
        ++downloads;
        return true;
    }
    std::mutex lock;
    RetailerRecord current;
    bool has_current = false;
    int forgotten = 0;
    int downloads = 0;
};

// The main window's side: a user-interface thread of its own that runs the
// posted calls, a dialog and message boxes that answer from a script, and
// the handlers that note what they were given.
class FakeHost : public WebServiceHost {
public:
    FakeHost()
        : ui([this] { ui_loop(); })
    {
    }
    // The flag is set under the lock so that the loop cannot miss it between testing its condition
    // and going to sleep. Calls still in the queue are run before the thread ends, so a call that
    // never returns would block the join.
    ~FakeHost() override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        ui.join();
    }
    ProgressTask* progress_root() override { return &root; }
    StoreAccounts* store_list() override { return &stores; }
    WebServiceSettings web_settings() override { return settings; }
    // Only counts the request. Nothing is delivered until a test calls deliver_posted, which lets
    // a test finish several jobs before the first delivery is handled.
    void post_delivery() override
    {
        std::lock_guard<std::mutex> hold(lock);
        ++posted;
        changed.notify_all();
    }
    // Queues the call and returns at once; the call itself runs later on the user-interface
    // thread. A caller that needs its result has to wait for it by its own means.
    bool post_ui_call(std::function<void()> call) override
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::move(call));
        changed.notify_all();
        return true;
    }
    int32_t message_box(const String& t, const String& caption, uint32_t style) override
    {
        check_ui_thread();
        std::lock_guard<std::mutex> hold(lock);
        boxes.push_back(utf8(t));
        return platform::IDOK;
    }
    void broadcast_refresh() override { ++refreshes; }
    void show_store_page(const String& address) override
    {
        view_commands.push_back("store:" + utf8(address));
    }
    // Takes the next scripted answer. With none left it counts as cancelled and left is not
    // changed. A confirmed answer starts from the given account, or the current one if account is
    // null, and replaces only user name and password, so the commerce id needed for the next
    // sign-in is kept.
    bool ask_logon(const RetailerRecord* account, const String& message, RetailerRecord& chosen,
        String& left) override
    {
        check_ui_thread();
        std::lock_guard<std::mutex> hold(lock);
        dialog_messages.push_back(utf8(message));
        if (answers.empty())
            return false;
        LogonAnswer a = answers.front();
        answers.pop_front();
        // Set before the confirm test because a cancelled dialog can leave a message too.
        left = text(a.message_left);
        if (!a.confirm)
            return false;
        chosen = account ? *account : stores.current;
        chosen.username = text(a.user);
        chosen.password = text(a.password);
        return true;
    }
    void check_reader_update(bool silent, ProgressTask*) override
    {
        // A silent check adds 10 and any other adds 1, so one number tells both kinds apart: one
        // silent check gives 10, one of each gives 11.
        update_checks += silent ? 10 : 1;
    }
    void remember_update_date() override { ++dates; }
    void open_book(const String& f) override { note("open_book", f, String()); }
    bool add_and_open(const String& f) override
    {
        note("add_and_open", f, String());
        return true;
    }
    void add_subscription(const String& f) override { note("subscription", f, String()); }
    void take_book_information(const String& f) override { note("book_information", f, String()); }
    void load_book_list(const String& f, const String& a) override { note("book_list", f, a); }
    void load_web_view(int32_t which, const String& f, const String& a) override
    {
        note("web_view" + std::to_string(which), f, a);
    }
    void refresh_store_view() override { note("store_view", String(), String()); }
    void refresh_library_view() override { note("library_view", String(), String()); }

    // Runs deliver for each posted WM_APP+27 until count were handled.
    void deliver_posted(WebServiceClient& client, int count)
    {
        ASSERT_TRUE(test::wait_until("the deliveries posted", [&] {
            std::lock_guard<std::mutex> hold(lock);
            return posted >= count;
        }));
        for (int i = 0; i < count; ++i)
            run_on_ui_thread([&] { client.deliver(); });
    }
    // Must be called from another thread than the user-interface thread, which would otherwise
    // wait for a call only it can run. Because done is set after call returns, the test can then
    // read what the call wrote, such as delivered, without the lock.
    void run_on_ui_thread(std::function<void()> call)
    {
        std::atomic<bool> done {false};
        (void)post_ui_call([&] {
            call();
            done = true;
        });
        ASSERT_TRUE(
            test::wait_until("the call on the user-interface thread", [&] { return done.load(); }));
    }

    ProgressRoot root;
    FakeStores stores;
    WebServiceSettings settings;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::function<void()>> calls;
    std::deque<LogonAnswer> answers;
    std::vector<std::string> boxes, dialog_messages, view_commands;
    // Written by note on the user-interface thread without the lock. Read it only after
    // run_on_ui_thread has returned or once no more deliveries can run.
    std::vector<Delivered> delivered;
    // Atomic because their handlers take no lock and do not check which thread calls them.
    std::atomic<int> refreshes {0}, update_checks {0}, dates {0};
    int posted = 0;
    bool stopping = false;
    std::thread::id ui_id;

private:
    void note(const std::string& handler, const String& f, const String& a)
    {
        check_ui_thread();
        std::string content;
        std::ifstream in(utf8(f), std::ios::binary);
        delivered.push_back({handler, utf8(f), utf8(a)});
    }
    void check_ui_thread() { EXPECT_EQ(std::this_thread::get_id(), ui_id); }
    // Runs the queued calls one at a time in the order they were posted. It returns only when
    // stopping is set and the queue is empty.
    void ui_loop()
    {
        // Stored before the first call is taken, so check_ui_thread has the right id to compare
        // with in every posted call.
        ui_id = std::this_thread::get_id();
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [&] { return stopping || !calls.empty(); });
            if (calls.empty())
                return;
            std::function<void()> call = std::move(calls.front());
            calls.pop_front();
            // The lock must be free while the call runs: message_box and ask_logon take it
            // themselves, and a call may post another. A std::mutex locked twice by one thread
            // would hang or worse.
            hold.unlock();
            call();
            hold.lock();
        }
    }
    // Declared last so that the lock, the queue and the flags exist before the thread starts and
    // uses them.
    std::thread ui;
};

// A file that is missing or cannot be opened reads as an empty string, so a comparison with
// expected content fails instead of throwing.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string xml(const std::string& body)
{
    return "<?xml version=\"1.0\"?>" + body;
}

// Each test gets its own folders, HTTPS server and host. The user name set with account picks the
// sign-in reply in serve_store, so a test chooses the server's behaviour by choosing who signs in.
class WebServiceClientTest : public ::testing::Test {
protected:
    WebServiceClientTest()
        : folders("web-client")
        , documents("XDG_DOCUMENTS_DIR", (folders.root() / "docs").c_str())
        , cert(test::make_test_certificate(folders.root() / "tls"))
        , store(cert)
    {
    }
    void SetUp() override
    {
        ASSERT_FALSE(cert.certificate.empty());
        fs::create_directories(folders.root() / "docs");
        // The routes are in place before the server starts to answer, and the base address is read
        // only after it has started.
        serve_store();
        ASSERT_TRUE(store.start());
        host.settings.service_base = text(store.url(""));
        // The server presents the test certificate, so the client is given the same file as an
        // extra authority.
        host.settings.extra_ca_file = cert.certificate;
        host.settings.has_proxy = true;
        host.settings.proxy.mode = PROXY_NONE;
        host.stores.current.name = String(u"Quillstone");
        host.stores.current.commerce_id = String(u"QUILLSTONE_0123");
        host.stores.has_current = true;
    }
    // Changes only the login; the store name and commerce id from SetUp remain. It writes without
    // the stores' lock, so call it while no client is running.
    void account(const std::string& user, const std::string& password)
    {
        host.stores.current.username = text(user);
        host.stores.current.password = text(password);
    }
    void serve_store()
    {
        auto& s = store.server();
        s.Get("/webservices/users/logon.asp",
            [&](const httplib::Request& req, httplib::Response& res) {
                // Handlers run on the server's threads, while the test reads these two fields from
                // its own.
                std::lock_guard<std::mutex> hold(seen_lock);
                keys_seen = req.params.size();
                user_seen = req.get_param_value("Username");
                std::string u = user_seen;
                // The user name selects the reply. "nolist" gets a token the book list refuses;
                // "good" and "a&b c" get one it accepts; "e" and a digit give an error with that
                // digit as its code, so "e4" sends code 4. A name not listed, such as "fails",
                // ends in status 500.
                if (u == "nolist")
                    res.set_content(xml("<Logon><Token>unknown</Token></Logon>"), "text/xml");
                else if (u == "good" || u == "a&b c")
                    res.set_content(xml("<Logon><Token>tok&amp;1+2</Token></Logon>"), "text/xml");
                else if (u.size() == 2 && u[0] == 'e')
                    res.set_content(
                        xml("<Reply><Error/><Description>Service said no</Description><Code>"
                            + u.substr(1) + "</Code></Reply>"),
                        "text/xml; charset=utf-8");
                else if (u == "before")
                    res.set_content(
                        xml("<R><Description>Early</Description><Code>4</Code><Error/></R>"),
                        "text/xml");
                else if (u == "small")
                    res.set_content(
                        xml("<r><error/><description>lower</description><code>4</code></r>"),
                        "text/xml");
                else if (u == "notoken")
                    res.set_content(xml("<Logon/>"), "text/xml");
                else
                    res.status = 500;
            });
        s.Get("/webservices/users/getbooklist.asp",
            [&](const httplib::Request& req, httplib::Response& res) {
                // The token was sent as tok&amp;1+2 in XML and must come back as tok&1+2. If the
                // client put it in the address unescaped, the & would end the value at "tok" and
                // the list would answer 404.
                if (req.get_param_value("Token") == "tok&1+2")
                    res.set_content(xml("<Books><Book>One</Book></Books>"), "text/xml");
                else
                    res.status = 404;
            });
        s.Get("/webservices/ebooks/details.asp",
            [&](const httplib::Request& req, httplib::Response& res) {
                if (req.get_param_value("ISBN") == "none") {
                    res.set_content(xml("<Details/>"), "text/xml");
                    return;
                }
                // One relative and one absolute cover address. Seen from
                // /webservices/ebooks/details.asp, the two steps up lead to the root, so the first
                // becomes /covers/a.jpg?size=2.
                res.set_content(xml("<Details><Book><Cover>../../covers/a.jpg?size=2</Cover>"
                                    "<Cover>"
                                    + store.url("/covers/b.png") + "</Cover></Book></Details>"),
                    "text/xml");
            });
        s.Get(R"(/covers/(.*))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("image " + std::string(req.matches[1]), "image/jpeg");
        });
        s.Get(R"(/files/(.*))", [](const httplib::Request& req, httplib::Response& res) {
            // The name decides content and type. Names without a case of their own get a type that
            // says nothing about the kind, which leaves the file's extension to decide where it
            // belongs.
            std::string name = req.matches[1];
            if (name == "message")
                res.set_content(xml("<Message>Sold out</Message>"), "text/xml");
            else if (name == "typed")
                res.set_content("book bytes", EBOOK_CONTENT_TYPE);
            else if (name == "feed")
                res.set_content("subscription", SUBSCRIPTION_CONTENT_TYPE);
            else
                res.set_content("content of " + name, "application/octet-stream");
        });
    }
    fs::path library() const { return folders.root() / "docs" / "My eBooks"; }

    // The order of these members matters. The documents variable and the certificate need the
    // folders, and the server needs the certificate. In reverse, the host joins its thread before
    // the server and the folders go away.
    test::UserFolders folders;
    test::ScopedEnv documents;
    test::TestCertificate cert;
    test::LoopbackHttp store;
    FakeHost host;
    std::mutex seen_lock;
    size_t keys_seen = 0;
    std::string user_seen;
};

TEST_F(WebServiceClientTest, SignInTakesTheTokenAndDeliversTheBookList)
{
    account("a&b c", "p&w=1");
    WebServiceClient client(host);
    ASSERT_TRUE(client.start_logon(nullptr));
    host.deliver_posted(client, 1);
    ASSERT_EQ(host.delivered.size(), 1u);
    EXPECT_EQ(host.delivered[0].handler, "book_list");
    EXPECT_NE(read_file(host.delivered[0].file).find("<Book>One</Book>"), std::string::npos);
    // The & and + of the token tok&1+2 appear as %26 and %2B.
    EXPECT_NE(
        host.delivered[0].address.find("/webservices/users/getbooklist.asp?Token=tok%261%2B2"),
        std::string::npos);
    // Username, Password and CommerceID. The & in the password p&w=1 would add a fourth parameter,
    // w, if it were sent unescaped.
    EXPECT_EQ(keys_seen, 3u);
    EXPECT_EQ(user_seen, "a&b c");
    EXPECT_TRUE(host.dialog_messages.empty());
    String list;
    ASSERT_TRUE(client.book_list_url(list));
    client.sign_out();
    EXPECT_FALSE(client.book_list_url(list));
    EXPECT_EQ(host.stores.forgotten, 1);
}

TEST_F(WebServiceClientTest, ABookListThatFailsIsNotDeliveredButReported)
{
    account("nolist", "pw");
    {
        WebServiceClient client(host);
        ASSERT_TRUE(client.start_logon(nullptr));
        // Nothing is posted when the list fails, so the end of the job is the only thing to wait
        // for.
        ASSERT_TRUE(
            test::wait_until("the sign-in ended", [&] { return client.running_jobs() == 0; }));
    }
    EXPECT_EQ(host.posted, 0);
    EXPECT_TRUE(host.delivered.empty());
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0],
        "An unkown error occured when contacting the server. Please try again later");
}

TEST_F(WebServiceClientTest, TheServicesErrorRepliesDecideWhatTheUserSees)
{
    // Code 4 shows the service's own description, code 3 shows nothing, and the other codes here
    // give the general message. The "small" row shows that element names count in lower case too.
    // Code 5 asks for the password again and has its own test.
    const struct {
        const char* user;
        const char* box; // the message shown; null for none
    } table[] = {
        {"e1", "An unkown error occured when contacting the server. Please try again later"},
        {"e2", "An unkown error occured when contacting the server. Please try again later"},
        {"e3", nullptr},
        {"e4", "Service said no"},
        {"e7", "An unkown error occured when contacting the server. Please try again later"},
        // Description and Code before Error count for nothing.
        {"before", "An unkown error occured when contacting the server. Please try again later"},
        {"small", "lower"},
        // A server fault is a failed connection (result 123).
        {"fails", "Cannot connect to the Internet. Please check your network connection"},
    };
    for (const auto& row : table) {
        account(row.user, "pw");
        // The host is shared by all rows, so the boxes of the row before must go; the client is
        // made anew for each row.
        host.boxes.clear();
        {
            WebServiceClient client(host);
            ASSERT_TRUE(client.start_logon(nullptr));
            ASSERT_TRUE(
                test::wait_until("the sign-in ended", [&] { return client.running_jobs() == 0; }));
        }
        if (row.box) {
            ASSERT_EQ(host.boxes.size(), 1u) << row.user;
            EXPECT_EQ(host.boxes[0], row.box) << row.user;
        } else {
            EXPECT_TRUE(host.boxes.empty()) << row.user;
        }
        EXPECT_TRUE(host.delivered.empty()) << row.user;
    }
}

TEST_F(WebServiceClientTest, AWrongPasswordAsksAgainAndCancellingEnds)
{
    account("e5", "wrong");
    // The first sign-in as e5 gets code 5, the dialog answers with good, and the second sign-in
    // gets the token. That makes one forgotten password, one dialog and one delivered list.
    host.answers.push_back({true, "good", "right", ""});
    {
        WebServiceClient client(host);
        ASSERT_TRUE(client.start_logon(nullptr));
        host.deliver_posted(client, 1);
    }
    EXPECT_EQ(host.stores.forgotten, 1);
    ASSERT_EQ(host.dialog_messages.size(), 1u);
    ASSERT_EQ(host.delivered.size(), 1u);
    EXPECT_EQ(utf8(host.stores.current.username), "good");

    // A reply without a token asks again too; the user cancels with a
    // message left for the view.
    account("notoken", "pw");
    host.answers.push_back({false, "", "", "Come back soon"});
    {
        WebServiceClient client(host);
        ASSERT_TRUE(client.start_logon(nullptr));
        ASSERT_TRUE(
            test::wait_until("the sign-in ended", [&] { return client.running_jobs() == 0; }));
    }
    ASSERT_EQ(host.view_commands.size(), 1u);
    EXPECT_EQ(host.view_commands[0], "store:Come back soon");
    // Still the one delivery from the first half: the cancelled sign-in added none.
    EXPECT_EQ(host.delivered.size(), 1u);
}

TEST_F(WebServiceClientTest, WithoutAutoSignInTheDialogComesFirstAndOnlyHttpsCarriesALogin)
{
    account("good", "pw");
    host.settings.auto_sign_in = false;
    host.answers.push_back({true, "good", "pw", ""});
    {
        WebServiceClient client(host);
        ASSERT_TRUE(client.start_logon(nullptr));
        host.deliver_posted(client, 1);
    }
    // The stored login would have worked, yet the dialog was shown once before it was used.
    EXPECT_EQ(host.dialog_messages.size(), 1u);

    RetailerRecord r = host.stores.current;
    String address;
    // logon_address refuses a plain http base and an empty password. A slash at the end of the
    // base is not doubled in the result.
    EXPECT_FALSE(r.logon_address(String(u"http://store.example"), address));
    ASSERT_TRUE(r.logon_address(String(u"https://store.example/"), address));
    EXPECT_EQ(utf8(address),
        "https://store.example/webservices/users/logon.asp?Username=good&Password=pw&CommerceID="
        "QUILLSTONE_0123");
    // The name x&Token=y must stay one value. Escaped as x%26Token%3Dy it cannot add a Token
    // parameter of its own.
    r.username = String(u"x&Token=y");
    ASSERT_TRUE(r.logon_address(String(u"https://store.example"), address));
    EXPECT_NE(utf8(address).find("Username=x%26Token%3Dy&"), std::string::npos);
    r.password = String();
    EXPECT_FALSE(r.logon_address(String(u"https://store.example"), address));

    // A store service that is not https gets no sign-in at all.
    host.settings.service_base = text("http://127.0.0.1:1");
    host.settings.auto_sign_in = true;
    host.boxes.clear();
    {
        WebServiceClient client(host);
        ASSERT_TRUE(client.start_logon(nullptr));
        ASSERT_TRUE(
            test::wait_until("the sign-in ended", [&] { return client.running_jobs() == 0; }));
    }
    EXPECT_EQ(host.boxes.size(), 1u);
    // The one dialog is from the first sign-in above; the refused address is reported by a box and
    // asks for nothing.
    EXPECT_EQ(host.dialog_messages.size(), 1u);
}

TEST_F(WebServiceClientTest, BookInformationBringsTheCoversHome)
{
    WebServiceClient client(host);
    ASSERT_TRUE(client.start_book_information(String(u"ISBN=123"), false));
    host.deliver_posted(client, 1);
    ASSERT_EQ(host.delivered.size(), 1u);
    EXPECT_EQ(host.delivered[0].handler, "book_information");
    // Both covers are on disk once the delivery has been handled. The first is saved as a.jpg,
    // without the ?size=2 of its address.
    EXPECT_EQ(read_file((library() / "Covers" / "a.jpg").string()), "image a.jpg");
    EXPECT_EQ(read_file((library() / "Covers" / "b.png").string()), "image b.png");

    // A reply without a book ends in a message instead of a delivery, so this waits for the job to
    // end.
    ASSERT_TRUE(client.start_book_information(String(u"ISBN=none"), false));
    ASSERT_TRUE(test::wait_until("the look-up ended", [&] { return client.running_jobs() == 0; }));
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0], "No Book Information found for this eBook.");
}

TEST_F(WebServiceClientTest, DownloadsGoWhereTheirKindBelongsAndNeverReplaceABook)
{
    fs::create_directories(library());
    // Takes the name of the first download beforehand, which must therefore land as "Novel
    // (2).PRC".
    std::ofstream(library() / "Novel.PRC") << "the user's own copy";
    // The content type places typed and feed, which have no extension; the extension places
    // news.enews and cover.png. Of the name with ../ steps only the last part is kept. The page
    // and the message are delivered but not saved among the books.
    const struct {
        const char* path;
        const char* handler;
        const char* landed; // relative to the documents folder; null: not saved
        const char* content;
    } table[] = {
        {"/files/Novel.PRC?session=1", "web_view1", "My eBooks/Novel (2).PRC",
            "content of Novel.PRC"},
        {"/files/typed", "web_view1", "My eBooks/typed", "book bytes"},
        {"/files/feed", "web_view1", "My eBooks/News/feed", "subscription"},
        {"/files/news.enews", "web_view1", "My eBooks/News/news.enews", "content of news.enews"},
        {"/files/cover.png", "web_view1", "My eBooks/Covers/cover.png", "content of cover.png"},
        {"/files/..%2F..%2F..%2Fescape.prc", "web_view1", "My eBooks/escape.prc", nullptr},
        {"/files/page.html", "web_view1", nullptr, "content of page.html"},
        {"/files/message", "web_view1", nullptr, nullptr},
    };
    // In the loop below start_download returns false for every row although the download runs, as
    // the eight deliveries show.
    WebServiceClient client(host);
    // Every download first, then the deliveries: none replaces another.
    for (const auto& row : table)
        ASSERT_FALSE(
            client.start_download(text(store.url(row.path)), DownloadKind::newsstand_results));
    ASSERT_TRUE(
        test::wait_until("the downloads ended", [&] { return client.running_jobs() == 0; }));
    host.deliver_posted(client, int(std::size(table)));
    ASSERT_EQ(host.delivered.size(), std::size(table));
    EXPECT_EQ(read_file((library() / "Novel.PRC").string()), "the user's own copy");
    for (const auto& row : table) {
        // Found by address, since the downloads may end in another order than they were started.
        auto it = std::find_if(host.delivered.begin(), host.delivered.end(),
            [&](const Delivered& d) { return d.address == store.url(row.path); });
        ASSERT_NE(it, host.delivered.end()) << row.path;
        EXPECT_EQ(it->handler, row.handler);
        // For unsaved files, rfind from position 0 gives 0 only if the path begins with the
        // temporary folder.
        if (row.landed) {
            EXPECT_EQ(fs::path(it->file), folders.root() / "docs" / row.landed) << row.path;
        } else {
            // Left in the temporary folder, unsaved.
            EXPECT_EQ(it->file.rfind((folders.root() / "tmp").string(), 0), 0u) << row.path;
        }
        if (row.content) {
            EXPECT_EQ(read_file(it->file), row.content) << row.path;
        }
    }
    // The documents folder is one level above the library and the test's root is two; neither may
    // receive the file.
    EXPECT_FALSE(fs::exists(folders.root() / "escape.prc"));
    EXPECT_FALSE(fs::exists(folders.root() / "docs" / "escape.prc"));
}

TEST_F(WebServiceClientTest, TheUpdateCheckRefreshesTheStoresAndRemembersTheDay)
{
    WebServiceClient client(host);
    ASSERT_TRUE(client.start_check_update(true));
    ASSERT_TRUE(test::wait_until("the check ended", [&] { return client.running_jobs() == 0; }));
    EXPECT_EQ(host.stores.downloads, 1);
    // One silent check, as check_reader_update adds 10 for it.
    EXPECT_EQ(host.update_checks.load(), 10);
    EXPECT_EQ(host.dates.load(), 1);
}

TEST_F(WebServiceClientTest, ClosingWhileAJobWaitsForTheUserEndsTheJob)
{
    // The dialog never answers: the user-interface thread is kept busy, as
    // a window closing would keep it.
    // The flags outlive the test body: the busy call may still be looking
    // at them when the body has ended.
    auto busy = std::make_shared<std::atomic<bool>>(true);
    auto running = std::make_shared<std::atomic<bool>>(false);
    // A failed check below still frees the thread, or the host would wait for it.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = false; }
    } release {busy};
    (void)host.post_ui_call([busy, running] {
        *running = true;
        while (*busy)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        *running = false;
    });
    // Until the busy call has been taken from the queue, it would itself satisfy the wait for a
    // queued dialog further down.
    ASSERT_TRUE(
        test::wait_until("the user-interface thread busy", [&] { return running->load(); }));
    account("good", "pw");
    host.settings.auto_sign_in = false;
    auto client = std::make_unique<WebServiceClient>(host);
    ASSERT_TRUE(client->start_logon(nullptr));
    // The dialog's call stays in the queue because the only thread that could run it is busy, so
    // the job is now waiting for an answer.
    ASSERT_TRUE(test::wait_until("the dialog asked for", [&] {
        std::lock_guard<std::mutex> hold(host.lock);
        return !host.calls.empty();
    }));
    // Has to return although the dialog was never shown. The queued call is still there and runs
    // after the client is gone, once the thread is free, so it must not depend on the client.
    client.reset();
    *busy = false;
    ASSERT_TRUE(
        test::wait_until("the user-interface thread free", [&] { return !running->load(); }));
    EXPECT_TRUE(host.delivered.empty());
}

} // namespace
} // namespace quil
