// The web-browser host over the fake web view, the test playing the page:
// which navigations keep the connected document, new windows, the external
// object's names, identifiers and refusals, the origin of every call, the
// initial call, page function results as text, the script-error box,
// showing and hiding, and the editing messages.
#include "browser/browser_host.h"
#include "core/text/text_boundary.h"
#include "platform/ui/kit/fake_kit.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The parent needs a window class with a procedure of its own; this one hands every message on, so
// the parent behaves like a plain default window.
intptr_t parent_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    return def_window_proc(h, msg, wp, lp);
}

// A page object that declares two methods in its initial call, refuses
// what the test names and records what reached it.
class RecordingPage : public BrowserHost {
public:
    explicit RecordingPage(WindowHandle parent, int32_t context_menu = 1, uint32_t ui = 4)
        : BrowserHost(parent, context_menu, ui, DOWNLOAD_DEFAULT)
    {
        // The call is made here because virtual calls made while the base class is being
        // constructed do not reach this class. By now the members below have their initial values,
        // so on_external_call can count and declare.
        send_initial_call();
    }

    bool on_before_navigate(NavigationFrame frame, const String& url) override
    {
        // Logged before the answer is worked out, so a refused navigation leaves an entry too. The
        // refusal is a plain substring test on the whole address: both "/refused" and
        // "/refused-frame" match.
        log.push_back((frame == NavigationFrame::top_level ? u"top " : u"sub ") + utf16_of(url));
        return utf16_of(url).find(u"refused") == std::u16string::npos;
    }
    void on_navigate_complete(NavigationFrame, const String& url) override
    {
        log.push_back(u"complete " + utf16_of(url));
    }
    void on_document_complete(NavigationFrame) override { log.push_back(u"document"); }
    bool on_new_window() override { return allow_windows; }
    void on_command_state(int32_t command, bool enabled) override
    {
        // The command becomes one character counted up from '0', which reads as a digit for 0 to
        // 9; command 1 switched off is logged as "command 1 off".
        log.push_back(u"command " + std::u16string(1, char16_t(u'0' + command))
            + (enabled ? u" on" : u" off"));
    }
    void on_click(const BrowserEvent& e) override { log.push_back(u"click " + e.tag); }
    void on_mouse_over(const BrowserEvent& e) override { log.push_back(u"over " + e.tag); }
    void on_mouse_out(const BrowserEvent& e) override { log.push_back(u"out " + e.tag); }
    bool on_back_key(NavigationFrame) override { return allow_back; }
    uint32_t on_external_call(const ExternalOrigin& origin, const String& name,
        const std::vector<ExternalValue>& parameters, ExternalValue* result) override
    {
        // An empty name with no parameters and no place for a result marks the initial call. The
        // three are tested together, so a page call without arguments still falls through to the
        // recording below, as it carries a name.
        if (name.is_empty() && parameters.empty() && !result) {
            ++initial_calls;
            // The order matters: identifiers are given out in the order of these calls, and the
            // tests expect 500 for the first and 501 for the second.
            add_external_method(string_of(u"download"));
            add_external_method(string_of(u"logon"));
            return EXTERNAL_OK;
        }
        calls.push_back({utf16_of(origin.document_url), utf16_of(name), parameters});
        // A caller may pass no result, so it is tested before the write. The answer repeats the
        // name, which lets a test tie an answer to its call.
        if (result)
            *result = ExternalValue::string(u"done " + utf16_of(name));
        return EXTERNAL_OK;
    }

    // One recorded call. The strings and parameters are copies, so a test can look at them after
    // the call has returned.
    struct Call {
        std::u16string origin, name;
        std::vector<ExternalValue> parameters;
    };
    std::vector<std::u16string> log;
    std::vector<Call> calls;
    int initial_calls = 0;
    // Both start as allowing; a test clears one in mid-run to see the refusal on the same page.
    bool allow_windows = true, allow_back = true;
};

class BrowserHostTest : public ::testing::Test {
protected:
    // This runs before every test, so the class may be registered already; that result is dropped,
    // and the window check at the end decides whether the test can go on.
    void SetUp() override
    {
        init_window_system();
        WindowClass cls;
        cls.name = "BrowserHostTestParent";
        cls.proc = parent_proc;
        (void)register_class(cls);
        parent = create_window(
            "BrowserHostTestParent", "", WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
    }
    // The pages are locals of the test bodies, so they are gone before their parent window is
    // destroyed here.
    void TearDown() override { (void)destroy_window(parent); }

    // The page's view, and a page loaded at the address.
    FakeWebView& view() { return *views.made.back(); }
    // Starts the navigation from the host's side, then has the fake finish it with a title and one
    // meta entry. An ASSERT that fails in here leaves this helper but not the calling test. A page
    // must have been made first, because view() takes the newest view.
    void load(RecordingPage& page, const std::u16string& url)
    {
        ASSERT_TRUE(page.navigate(string_of(url)));
        ASSERT_TRUE(view().finish_load({url, u"Title", {{u"qst:service", u"s", u""}}}));
    }

    // The test framework builds a new fixture for each test, so views and message boxes from one
    // test are not seen by the next.
    FakeWebViews views;
    FakeDialogKit kit;
    WindowHandle parent = nullptr;
};

TEST_F(BrowserHostTest, TheConnectedDocumentFollowsOnlyAllowedTopLevelNavigations)
{
    RecordingPage page(parent);
    EXPECT_EQ(page.document(), nullptr);
    load(page, u"https://store.example/a");
    ASSERT_NE(page.document(), nullptr);
    EXPECT_EQ(utf16_of(page.document()->title), u"Title");
    ASSERT_EQ(page.document()->metas.size(), 1u);
    EXPECT_EQ(page.document()->metas[0].name, u"qst:service");

    // The rows run in order against one page. Refused navigations, script addresses in either
    // letter case and sub-frames must keep the document; the allowed top-level row drops it and
    // therefore stands last.
    struct Case {
        const char16_t* url;
        bool top_level, allowed, keeps_document;
    } cases[] = {
        {u"https://store.example/refused", true, false, true},
        {u"javascript:void(0)", true, true, true},
        {u"JavaScript:go()", true, true, true},
        {u"https://ads.example/frame", false, true, true},
        {u"https://ads.example/refused-frame", false, false, true},
        {u"https://store.example/b", true, true, false},
    };
    for (const Case& c : cases) {
        // Narrows the address character by character, which is enough for the ASCII addresses in
        // the table.
        SCOPED_TRACE(std::string(c.url, c.url + std::char_traits<char16_t>::length(c.url)));
        page.log.clear();
        EXPECT_EQ(view().page_navigates(c.url, c.top_level), c.allowed);
        // Exactly one entry: the owner is asked once, and no completion follows because the load
        // has not been finished.
        EXPECT_EQ(page.log,
            std::vector<std::u16string> {
                (c.top_level ? u"top " : u"sub ") + std::u16string(c.url)});
        EXPECT_EQ(page.document() != nullptr, c.keeps_document);
    }
    // The new document connects at its completion; events follow it.
    ASSERT_TRUE(view().finish_load());
    ASSERT_NE(page.document(), nullptr);
    EXPECT_EQ(utf16_of(page.document()->url), u"https://store.example/b");
    // Finishing the load has logged its own entries, so they are cleared to leave the events alone
    // in the log.
    page.log.clear();
    view().page_event({DocumentEventKind::click, u"A", u"", u"", 1, 2});
    view().page_event({DocumentEventKind::mouse_over, u"IMG", u"", u"", 1, 2});
    view().page_event({DocumentEventKind::mouse_out, u"IMG", u"", u"", 1, 2});
    EXPECT_EQ(page.log, (std::vector<std::u16string> {u"click A", u"over IMG", u"out IMG"}));
    // Between a navigation's start and its completion nothing is connected.
    EXPECT_TRUE(view().page_navigates(u"https://store.example/c", true));
    // The navigation just started has logged its question to the owner. With that cleared, an
    // empty log proves that the click was dropped.
    page.log.clear();
    view().page_event({DocumentEventKind::click, u"A", u"", u"", 1, 2});
    EXPECT_TRUE(page.log.empty());
}

TEST_F(BrowserHostTest, NavigateCompleteComesBeforeDocumentComplete)
{
    RecordingPage page(parent);
    load(page, u"https://store.example/a");
    // A navigation started by the host itself is put to the owner as well, hence the leading "top"
    // entry.
    EXPECT_EQ(page.log,
        (std::vector<std::u16string> {
            u"top https://store.example/a", u"complete https://store.example/a", u"document"}));
}

TEST_F(BrowserHostTest, HistoryChangesTellTheBackAndForwardCommands)
{
    RecordingPage page(parent);
    // The first flag comes out as command 2 and the second as command 1, yet command 1 is reported
    // first. No page has to be loaded for this.
    view().history_changed(true, false);
    EXPECT_EQ(page.log, (std::vector<std::u16string> {u"command 1 off", u"command 2 on"}));
}

TEST_F(BrowserHostTest, ANewWindowOpensOnTheDesktopOnlyWhenTheOwnerAllows)
{
    RecordingPage page(parent);
    EXPECT_TRUE(view().page_opens_window(u"https://other.example/"));
    page.allow_windows = false;
    EXPECT_FALSE(view().page_opens_window(u"https://evil.example/"));
    // The refused address is missing from the list, so the refusal stops the opening itself and
    // not just the return value.
    EXPECT_EQ(view().opened_on_desktop, std::vector<std::u16string> {u"https://other.example/"});
}

TEST_F(BrowserHostTest, TheInitialCallDeclaresTheExternalNamesWithTheirIdentifiers)
{
    RecordingPage page(parent);
    EXPECT_EQ(page.initial_calls, 1);
    EXPECT_EQ(
        view().options.external_methods, (std::vector<std::u16string> {u"download", u"logon"}));
    // Names match without regard to ASCII letter case but must match in full: a missing last
    // letter or one extra non-ASCII character is refused. An unknown name gives -1 as the
    // identifier.
    struct Case {
        const char16_t* name;
        uint32_t status;
        int32_t id;
    } cases[] = {{u"download", EXTERNAL_OK, 500}, {u"Download", EXTERNAL_OK, 500},
        {u"LOGON", EXTERNAL_OK, 501}, {u"subscribe", EXTERNAL_NOT_IMPLEMENTED, -1},
        {u"", EXTERNAL_NOT_IMPLEMENTED, -1}, {u"downloa", EXTERNAL_NOT_IMPLEMENTED, -1},
        {u"download\u0130", EXTERNAL_NOT_IMPLEMENTED, -1}};
    for (const Case& c : cases) {
        // Set afresh for each row, so an identifier found by an earlier row cannot pass for this
        // one's.
        int32_t id = -1;
        EXPECT_EQ(page.external_id(c.name, id), c.status);
        EXPECT_EQ(id, c.id);
    }
    ExternalValue result;
    // Identifier 500 exists but is used here as something other than a method. The next two lie
    // just outside the declared range of 500 to 501, one past it and one before it.
    EXPECT_EQ(page.invoke_external(500, false, {}, {}, &result), EXTERNAL_MEMBER_NOT_FOUND);
    EXPECT_EQ(page.invoke_external(502, true, {}, {}, &result), EXTERNAL_MEMBER_NOT_FOUND);
    EXPECT_EQ(page.invoke_external(499, true, {}, {}, &result), EXTERNAL_MEMBER_NOT_FOUND);
    EXPECT_TRUE(page.calls.empty());
}

TEST_F(BrowserHostTest, PageCallsReachTheOwnerWithTheirOriginAndAreAnsweredOrRefused)
{
    RecordingPage page(parent);
    load(page, u"https://store.example/a");
    // One argument of each kind: text, a whole number, a fraction, a boolean, null, an undefined
    // value and an object. The name is in mixed case, and the origin is a frame's address that
    // differs from the loaded page's.
    ExternalCall download {u"DownLoad", true,
        {PageValue::string(u"book.prc"), {PageValue::NUMBER, false, 3, u"3"},
            {PageValue::NUMBER, false, 0.5, u"0.5"}, PageValue::boolean(true), PageValue::null(),
            {}, {PageValue::OTHER, false, 0, u"[object Object]"}},
        u"https://frame.example/inner", false};
    const uint64_t answered = view().page_calls(download);
    ASSERT_EQ(page.calls.size(), 1u);
    // The origin is the address of the calling frame, not of the top-level document; an owner that
    // decides by origin depends on this.
    EXPECT_EQ(page.calls[0].origin, u"https://frame.example/inner");
    // The owner gets the name as it was declared, not as the page spelled it, so it can compare
    // names exactly.
    EXPECT_EQ(page.calls[0].name, u"download");
    // The number 3 arrives as an integer while 0.5 stays real and keeps its text. The object
    // arrives as a string holding its text form.
    EXPECT_EQ(page.calls[0].parameters,
        (std::vector<ExternalValue> {ExternalValue::string(u"book.prc"), ExternalValue::integer(3),
            {ExternalValue::REAL, 0, u"0.5", false, 0.5}, ExternalValue::boolean(true),
            ExternalValue::null(), {}, ExternalValue::string(u"[object Object]")}));
    // Checked by count first, since indexing a map with a missing key would add an empty answer.
    ASSERT_TRUE(view().answers.count(answered));
    EXPECT_FALSE(view().answers[answered].refused);
    EXPECT_EQ(view().answers[answered].value, PageValue::string(u"done download"));

    // Undeclared names and declared names used as properties are refused
    // before the owner sees them.
    const uint64_t undeclared
        = view().page_calls({u"format", true, {}, u"https://store.example/a"});
    const uint64_t property = view().page_calls({u"logon", false, {}, u"https://store.example/a"});
    EXPECT_TRUE(view().answers[undeclared].refused);
    EXPECT_TRUE(view().answers[property].refused);
    EXPECT_EQ(page.calls.size(), 1u);
}

TEST_F(BrowserHostTest, PageFunctionResultsComeBackAsTextAndNeedADocument)
{
    RecordingPage page(parent);
    std::vector<std::optional<std::u16string>> results;
    // A failed call is stored as no value, which keeps it apart from a call that succeeded with
    // some text.
    auto record = [&](bool ok, const String& text) {
        results.push_back(ok ? std::optional<std::u16string>(utf16_of(text)) : std::nullopt);
    };
    // Without a connected document the call is refused at once through the return value.
    EXPECT_FALSE(page.run_script_function(string_of(u"f"), {}, record));
    load(page, u"https://store.example/a");

    // Strings come back quoted, with quotes, backslashes, tabs and newlines escaped. Numbers keep
    // the text the page gave. An undefined value becomes a pair of quotes with nothing between,
    // and an object becomes its quoted text form.
    struct Case {
        PageValue value;
        std::u16string text;
    } cases[] = {
        {PageValue::null(), u"null"},
        {PageValue::boolean(true), u"true"},
        {PageValue::boolean(false), u"false"},
        {PageValue::string(u"a\"b\\c\td\n"), u"\"a\\\"b\\\\c\\td\\n\""},
        {{PageValue::NUMBER, false, 42, u"42"}, u"42"},
        {{PageValue::NUMBER, false, -0.25, u"-0.25"}, u"-0.25"},
        {{}, u"\"\""},
        {{PageValue::OTHER, false, 0, u"[object Object]"}, u"\"[object Object]\""},
    };
    for (const Case& c : cases) {
        view().function_results[u"f"] = c.value;
        ASSERT_TRUE(page.run_script_function(
            string_of(u"f"), {string_of(u"one"), string_of(u"two")}, record));
        // Starting a call and getting its result are separate steps, so the calls are settled
        // before the result is read.
        view().settle_calls();
        ASSERT_FALSE(results.empty());
        EXPECT_EQ(results.back(), std::optional<std::u16string>(c.text));
    }
    EXPECT_EQ(
        view().settled_calls.back().arguments, (std::vector<std::u16string> {u"one", u"two"}));
    // Starting a call to an unknown function still succeeds; the failure arrives later, through
    // the callback.
    ASSERT_TRUE(page.run_script_function(string_of(u"missing"), {}, record));
    view().settle_calls();
    EXPECT_EQ(results.back(), std::nullopt);
}

TEST_F(BrowserHostTest, AScriptErrorShowsOneBoxWithFiveLabelledLines)
{
    RecordingPage page(parent);
    load(page, u"https://store.example/a");
    // The first three numbers are the line, the character and the code, in the order in which the
    // box prints them.
    view().page_error({12, 5, 0, u"boom is not defined", u"https://store.example/a"});
    ASSERT_EQ(kit.boxes.size(), 1u);
    EXPECT_EQ(kit.boxes[0].text,
        u"An unexpected javascript error occurred in application.\nPlease contact the Quillstone "
        u"support and provide the following information:\n\nLine: 12\nCharacter: 5\nCode: "
        u"0\nMessage: boom is not defined\nUrl: https://store.example/a");
    EXPECT_EQ(kit.boxes[0].caption, u"");
    EXPECT_EQ(kit.boxes[0].style, MB_ICONERROR);
    // The box belongs to the host's own window, not to the fixture's parent.
    EXPECT_EQ(kit.boxes[0].owner, page.window());
}

TEST_F(BrowserHostTest, ShowingTwiceShowsOnceAndTheOptionsReachTheView)
{
    // The view's options are settled when the page is constructed: here 0 turns the context menu
    // off, and 15 gives a view without scroll bars.
    RecordingPage page(parent, 0, 15);
    EXPECT_FALSE(view().options.context_menu);
    EXPECT_FALSE(view().options.scroll_bars);
    EXPECT_FALSE(page.is_visible());
    EXPECT_FALSE(is_window_visible(page.window()));
    EXPECT_TRUE(page.set_visible(true));
    // Showing a page that is already visible counts as success.
    EXPECT_TRUE(page.set_visible(true));
    EXPECT_TRUE(page.is_visible());
    EXPECT_TRUE(is_window_visible(page.window()));
    // The arguments are edges, not sizes: 110 - 10 gives the width of 100 and 70 - 20 the height
    // of 50.
    page.move(10, 20, 110, 70);
    IntRect r;
    ASSERT_TRUE(get_client_rect(page.window(), r));
    EXPECT_EQ(r.width(), 100);
    EXPECT_EQ(r.height(), 50);
    EXPECT_TRUE(page.set_visible(false));
    EXPECT_FALSE(is_window_visible(page.window()));

    // Must be set before the next page is made, since the view is created during construction.
    // Such a page can still be constructed, but showing it and navigating it both fail.
    views.refuse = true;
    RecordingPage without(parent);
    EXPECT_FALSE(without.set_visible(true));
    EXPECT_FALSE(without.is_visible());
    EXPECT_FALSE(without.navigate(string_of(u"https://store.example/")));
}

TEST_F(BrowserHostTest, EditMessagesGoToTheFocusedPageAndBackspaceToTheOwner)
{
    RecordingPage page(parent);
    intptr_t out = 0;
    // Without focus the message is not taken, yet out is still set to 1.
    EXPECT_FALSE(page.translate_accelerator(page.window(), WM_COPY, 0, 0, out));
    EXPECT_EQ(out, 1);
    page.focus();
    for (uint32_t message : {WM_CUT, WM_COPY, WM_PASTE, MESSAGE_SELECT_ALL})
        EXPECT_TRUE(page.translate_accelerator(page.window(), message, 0, 0, out));
    EXPECT_FALSE(page.translate_accelerator(page.window(), WM_KEYDOWN, 'A', 0, out));
    // Four edits in the order sent: the copy tried before focus and the plain key press have left
    // nothing here.
    EXPECT_EQ(view().edits,
        (std::vector<EditCommand> {
            EditCommand::cut, EditCommand::copy, EditCommand::paste, EditCommand::select_all}));
    EXPECT_TRUE(view().press_back_key());
    page.allow_back = false;
    EXPECT_FALSE(view().press_back_key());
    // Two presses but one entry: the view goes back only for the press that the owner allowed.
    EXPECT_EQ(view().log, std::vector<std::string> {"back"});
}

} // namespace
} // namespace quil
