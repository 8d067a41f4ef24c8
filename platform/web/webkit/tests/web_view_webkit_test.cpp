// The WebKit view on a real display (Xvfb), with pages served by a loopback
// HTTP server the test starts and pages read from files: the navigation
// policy (a refused link leaves the page, a sub-frame is told apart), the
// refused new window, META elements, window.external calls answered later
// with the calling document's address, page functions' results, uncaught
// errors, the editing commands, and the page on the screen.
#include "platform/gfx/surface.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/window_system.h"
#include "platform/web/webkit/web_view_webkit.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/scratch_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quil::platform {
namespace {

namespace fs = std::filesystem;
using test::pump_until;

// Widens char by char, which is right only for ASCII. The addresses and paths the tests build are
// taken to be ASCII.
std::u16string wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// Binary mode keeps the bytes as given. The stream is a temporary, so the file is closed and
// complete when the function returns.
void write_file(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The owner: records every event, refuses what the test names.
struct Owner : WebViewEvents {
    // Records first and answers second, so refused loads are in the list too. Any address
    // containing "refused" is turned down, such as the page's refused.html link.
    bool before_navigate(const std::u16string& url, bool top_level) override
    {
        navigations.push_back({url, top_level});
        return url.find(u"refused") == std::u16string::npos;
    }
    void load_started(const std::u16string& url) override { started.push_back(url); }
    // Answering false keeps the view from handing the address to the desktop, so a test run opens
    // no outside browser.
    bool new_window(const std::u16string& url) override
    {
        windows.push_back(url);
        return false;
    }
    void navigate_complete(const std::u16string& url) override { committed.push_back(url); }
    void document_complete(const std::u16string& url) override { finished.push_back(url); }
    void document_ready(const DocumentInfo& info) override { documents.push_back(info); }
    void progress(int32_t done, int32_t maximum) override { last_progress = {done, maximum}; }
    // Any command other than COMMAND_BACK lands in can_go_forward. The view sends only these two.
    void command_state(int32_t command, bool enabled) override
    {
        (command == COMMAND_BACK ? can_go_back : can_go_forward) = enabled;
    }
    void title_changed(const std::u16string& title) override { titles.push_back(title); }
    void status_text(const std::u16string&) override { }
    void document_event(const DocumentEvent& event) override { events.push_back(event); }
    // Only keeps the id and the call. The test answers later through the view's answer(), which
    // shows that the page's promise can wait.
    void external_call(uint64_t id, const ExternalCall& call) override
    {
        calls.push_back({id, call});
    }
    void script_error(const PageError& error) override { errors.push_back(error); }
    bool back_key() override { return false; }

    // Address and top-level flag of each question, in the order asked.
    std::vector<std::pair<std::u16string, bool>> navigations;
    std::vector<std::u16string> started, windows, committed, finished, titles;
    std::vector<DocumentInfo> documents;
    std::pair<int32_t, int32_t> last_progress;
    bool can_go_back = false, can_go_forward = false;
    std::vector<DocumentEvent> events;
    std::vector<std::pair<uint64_t, ExternalCall>> calls;
    std::vector<PageError> errors;
};

// Default handling is enough, as the tests need the windows only to hold the view.
intptr_t plain_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    return def_window_proc(h, msg, wp, lp);
}

// The third META element puts a comma, blanks, a percent sign and a non-ASCII letter into the
// fields, the characters that the bridge's separators and URI encoding must survive. Its "%41"
// must come back as "%41": it is encoded as "%2541" and decoded once, not twice into "A".
constexpr char PAGE[] = R"(<!DOCTYPE html>
<html><head><title>Store</title>
<meta name="qst:download" content="https://books.example/dl" url="u1">
<meta name="description" content="A store">
<meta name="odd, name" content="a b,c %41 &#233;">
<style>body { background: #3080c0; margin: 0; }</style></head>
<body><a id="away" href="refused.html">away</a>
<iframe src="frame.html" width="50" height="50"></iframe>
<script>
function join(a, b) { return a + '|' + b; }
function yes() { return true; }
function none() { return null; }
function answer() { return 42; }
function half() { return 0.5; }
function thing() { return { a: 1 }; }
function leave() { document.getElementById('away').click(); return 'clicked'; }
function popup() { window.open('popup.html'); return 'opened'; }
function fail() { setTimeout(function () { throw new Error('boom'); }, 0); return 'later'; }
function ask() {
  window.external.Download('book.prc', 3).then(function (v) { document.title = 'answered ' + v; });
  return 'asked';
}
function undeclared() { return typeof window.external.format; }
</script></body></html>)";

class WebKitViewOnDisplay : public test::DisplaySuite<800, 600> {
protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        // A fatal failure in the base's SetUp ends only that call, so without this check the rest
        // would run without a display.
        if (HasFatalFailure())
            return;
        m_folder = test::scratch_path("webkit-view");
        fs::create_directories(m_folder / "site");
        write_file(m_folder / "site" / "index.html", PAGE);
        write_file(m_folder / "site" / "frame.html", "<p>frame</p>");
        // The file that the page of the second test tries to fetch.
        write_file(m_folder / "site" / "secret.txt", "secret");
        WindowClass cls;
        cls.name = "WebKitTestTop";
        cls.proc = plain_proc;
        (void)register_class(cls);
        m_top
            = create_window("WebKitTestTop", "pages", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
        WindowClass host;
        host.name = "WebKitTestHost";
        host.proc = plain_proc;
        (void)register_class(host);
        m_host = create_window(
            "WebKitTestHost", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300, m_top, nullptr);
        ASSERT_NE(m_host, nullptr);
        ASSERT_NE(webkit_web_views(), nullptr);
        WebViewOptions options;
        // Declared in lower case while the page calls Download, so the lookup has to ignore case.
        // The name format is left out on purpose of the undeclared() check.
        options.external_methods = {u"download", u"logon"};
        m_view = webkit_web_views()->make(m_host, options, m_owner);
        ASSERT_NE(m_view, nullptr);
    }
    void TearDown() override
    {
        // The view goes first, because its destructor detaches the widget from m_host and that
        // window must still exist.
        m_view.reset();
        if (m_top)
            (void)destroy_window(m_top);
        // The overload with an error code does not throw, which matters when SetUp stopped before
        // the folder was made.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Calls a page function and waits for its answer.
    std::optional<PageValue> call(
        const std::u16string& name, const std::vector<std::u16string>& arguments = {})
    {
        // Two flags, because a failed call also ends the wait. With done true and called false the
        // result is nullopt, as for a function the page does not have.
        bool done = false, called = false;
        PageValue value;
        m_view->call_function(name, arguments, [&](bool ok, const PageValue& v) {
            done = true;
            called = ok;
            value = v;
        });
        EXPECT_TRUE(pump_until(
            "the answer of " + std::string(name.begin(), name.end()), [&] { return done; }));
        return called ? std::optional<PageValue>(value) : std::nullopt;
    }

    // Compares the last finished address, so an earlier page does not satisfy the wait. The
    // emptiness test must come first, as back() needs an element.
    bool loaded(const std::u16string& url)
    {
        return pump_until("the page loaded",
            [&] { return !m_owner.finished.empty() && m_owner.finished.back() == url; });
    }

    fs::path m_folder;
    WindowHandle m_top = nullptr, m_host = nullptr;
    // Declared before m_view, so it outlives the view that keeps a reference to it.
    Owner m_owner;
    std::unique_ptr<WebView> m_view;
};

// One long scenario: later steps count on the earlier ones, for example on exactly one started and
// one committed load. ASSERT stands where the following lines would index or dereference what was
// checked.
TEST_F(WebKitViewOnDisplay, AServedPageTalksToItsOwnerAndKeepsToWhatTheOwnerAllows)
{
    test::LoopbackHttpServer server(m_folder);
    const std::string base = server.base();
    ASSERT_FALSE(base.empty()) << "python3 -m http.server could not start";
    const std::u16string index = wide(base + "index.html");
    // A true result only means that the load was requested, so the wait that follows is needed.
    ASSERT_TRUE(m_view->navigate(index));
    ASSERT_TRUE(loaded(index));

    // The top-level load, then the frame's, told apart; one commit.
    ASSERT_GE(m_owner.navigations.size(), 2u);
    // The second entry is the frame and not the index again, because a load already allowed as
    // top-level is not asked about a second time when it starts.
    EXPECT_EQ(m_owner.navigations[0], std::make_pair(index, true));
    EXPECT_EQ(m_owner.navigations[1], std::make_pair(wide(base + "frame.html"), false));
    EXPECT_EQ(m_owner.started, std::vector<std::u16string> {index});
    EXPECT_EQ(m_owner.committed, std::vector<std::u16string> {index});
    EXPECT_EQ(m_owner.last_progress, std::make_pair(100, 100));
    EXPECT_FALSE(m_owner.can_go_back);
    // Exactly one, although the frame has a document too: the bridge reports documents from the
    // top frame only.
    ASSERT_EQ(m_owner.documents.size(), 1u);
    EXPECT_EQ(m_owner.documents[0].title, u"Store");
    EXPECT_EQ(m_owner.documents[0].url, index);
    // An element without a url attribute gives an empty third field.
    EXPECT_EQ(m_owner.documents[0].metas,
        (std::vector<MetaElement> {{u"qst:download", u"https://books.example/dl", u"u1"},
            {u"description", u"A store", u""}, {u"odd, name", u"a b,c %41 \u00e9", u""}}));

    // Results of page functions, kind by kind; a missing function is no call.
    struct Case {
        const char16_t* function;
        PageValue::Kind kind;
        std::u16string text;
    } cases[] = {{u"join", PageValue::STRING, u"a|b\"c"}, {u"yes", PageValue::BOOLEAN, u""},
        {u"none", PageValue::NULL_VALUE, u""}, {u"answer", PageValue::NUMBER, u"42"},
        {u"half", PageValue::NUMBER, u"0.5"}, {u"thing", PageValue::OTHER, u"[object Object]"}};
    // Every function gets the same two arguments, and those that declare none ignore them. The
    // quote in the second argument would break a call pasted together as script text, but here
    // join returns a|b"c.
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.function, c.function + std::char_traits<char16_t>::length(c.function)));
        std::optional<PageValue> v = call(c.function, {u"a", u"b\"c"});
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->kind, c.kind);
        // The text is compared only for kinds that carry one, so the cases for yes and none leave
        // it empty.
        if (c.kind != PageValue::BOOLEAN && c.kind != PageValue::NULL_VALUE) {
            EXPECT_EQ(v->text, c.text);
        }
    }
    // The script run in the page throws when window has no function of that name, and the view
    // reports that as not called.
    EXPECT_FALSE(call(u"missing").has_value());
    // The whole text is looked up as one property name and not run as script, so alert is not
    // called either.
    EXPECT_FALSE(call(u"alert;x").has_value());

    // A call on window.external, named in another case, reaches the owner
    // with its arguments and the page's address; its answer comes later.
    EXPECT_EQ(call(u"ask")->text, u"asked");
    ASSERT_TRUE(pump_until("the external call", [&] { return !m_owner.calls.empty(); }));
    // This reference is valid only while calls does not grow. No events are pumped before its last
    // use.
    const ExternalCall& made = m_owner.calls[0].second;
    // The name arrives as the page wrote it, since only the comparison with the declared names
    // uses lower case.
    EXPECT_EQ(made.name, u"Download");
    EXPECT_TRUE(made.as_method);
    EXPECT_EQ(made.document_url, index);
    EXPECT_TRUE(made.top_level);
    ASSERT_EQ(made.arguments.size(), 2u);
    EXPECT_EQ(made.arguments[0], PageValue::string(u"book.prc"));
    EXPECT_EQ(made.arguments[1].kind, PageValue::NUMBER);
    EXPECT_EQ(made.arguments[1].number, 3);
    // The leading false means not refused, so the page's promise resolves with "ok". The page then
    // writes the value into its title, and the title event closes the round trip.
    m_view->answer(m_owner.calls[0].first, {false, PageValue::string(u"ok")});
    ASSERT_TRUE(pump_until("the answer in the page",
        [&] { return !m_owner.titles.empty() && m_owner.titles.back() == u"answered ok"; }));
    EXPECT_EQ(call(u"undeclared")->text, u"undefined");

    // A refused link leaves the page as it was; a new window is refused.
    EXPECT_EQ(call(u"leave")->text, u"clicked");
    // The function's answer and the question about the link arrive separately, so the question has
    // to be waited for.
    ASSERT_TRUE(pump_until("the refused link asked",
        [&] { return m_owner.navigations.back().first == wide(base + "refused.html"); }));
    // The old document still answers, so the refused link did not replace it.
    EXPECT_EQ(call(u"join", {u"still", u"here"})->text, u"still|here");
    EXPECT_EQ(m_owner.started.size(), 1u);
    EXPECT_EQ(m_owner.committed.size(), 1u);
    EXPECT_EQ(call(u"popup")->text, u"opened");
    ASSERT_TRUE(pump_until("the new window asked", [&] { return !m_owner.windows.empty(); }));
    EXPECT_EQ(m_owner.windows[0], wide(base + "popup.html"));
    EXPECT_EQ(m_owner.committed.size(), 1u);

    // An uncaught error is reported with its place.
    EXPECT_EQ(call(u"fail")->text, u"later");
    ASSERT_TRUE(pump_until("the error report", [&] { return !m_owner.errors.empty(); }));
    // Searches for the text, because the engine may put the error's type in front of it.
    EXPECT_NE(m_owner.errors[0].message.find(u"boom"), std::u16string::npos);
    EXPECT_EQ(m_owner.errors[0].url, index);
    EXPECT_GT(m_owner.errors[0].line, 0);

    // The page on the screen: its background fills the view.
    Surface shot;
    // Captures again until the page has been painted. The point (300, 250) lies inside the 400 by
    // 300 window and away from the 50 by 50 frame; the width is checked before the pixel is read,
    // and the mask drops the top byte.
    EXPECT_TRUE(pump_until("the page on the screen", [&] {
        return gtk_capture_window(m_top, shot) && shot.width() > 300
            && (shot.pixel(300, 250) & 0xFFFFFF) == 0x3080C0;
    }));
}

TEST_F(WebKitViewOnDisplay, APageFromAFileReadsNoOtherFile)
{
    // Both outcomes of the fetch resolve to a text, so the call succeeds either way and only the
    // text tells whether the file was read.
    write_file(m_folder / "site" / "local.html",
        "<script>function read() { return fetch('secret.txt').then(function (r) { return r.text(); "
        "})"
        ".then(function (t) { return 'read ' + t; }, function () { return 'blocked'; }); }"
        "</script><p>local</p>");
    // A plain absolute path, which the view turns into a file address.
    const std::u16string path = wide((m_folder / "site" / "local.html").string());
    ASSERT_TRUE(m_view->navigate(path));
    ASSERT_TRUE(pump_until("the file loaded", [&] { return !m_owner.finished.empty(); }));
    // Holds as long as the path has no characters that a URI must escape.
    EXPECT_EQ(m_owner.finished.back(), u"file://" + path);
    // read() returns a promise; the view waits for it and hands over the settled text, not the
    // promise.
    std::optional<PageValue> v = call(u"read");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->text, u"blocked");
}

} // namespace
} // namespace quil::platform
