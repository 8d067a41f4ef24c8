// The lookup popup over real dictionary books, its pages in fake web views:
// what the result page's external methods answer (counts, names, match
// identifiers, null out of range, refused calls), the top page's word and
// dictionary cursor, the states the popup goes through, the clipboard
// lookup after its pause and the clipboard block's bounds.
#include "browser/tests/frame_fixture.h"
#include "core/text/text_boundary.h"
#include "database/book_index_tables.h"
#include "platform/ui/clipboard_fake.h"
#include "platform/ui/window_system.h"
#include "platform/web/web_view_fake.h"
#include "readerctl/lookup_popup.h"
#include "readerctl/tests/lookup_shelf_fixture.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using test::lookup_dictionary;
using test::wide_path;

// A page of the popup as its script sees it: the host's answers to its
// calls, and what its view was asked.
struct PageProbe {
    BrowserHost* page = nullptr;
    platform::FakeWebView* view = nullptr;

    uint32_t call(
        const std::u16string& name, std::vector<ExternalValue> arguments, ExternalValue* result)
    {
        return page->on_external_call({}, string_of(name), arguments, result);
    }
    // The page functions called, with their arguments.
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> scripts() const
    {
        std::vector<std::pair<std::u16string, std::vector<std::u16string>>> out;
        for (const auto& c : view->function_calls)
            out.push_back({c.name, c.arguments});
        return out;
    }
    const std::vector<std::u16string>& navigations() const { return view->navigations; }
    const std::vector<std::u16string>& methods() const { return view->options.external_methods; }
    bool visible() const { return page->is_visible(); }
    // The page's place in the popup's client area.
    platform::IntRect rect() const
    {
        platform::IntRect r;
        EXPECT_TRUE(platform::get_window_rect(page->window(), r));
        platform::IntPoint at {r.left, r.top};
        EXPECT_TRUE(platform::screen_to_client(platform::window_parent(page->window()), at));
        return {at.x, at.y, at.x + r.width(), at.y + r.height()};
    }
};

struct Pointer : PointerPosition {
    bool pointer(int32_t& px, int32_t& py) override
    {
        px = x;
        py = y;
        return true;
    }
    int32_t x = 50, y = 70;
};

class LookupPopupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { install_book_index_tables(); }

    LookupPopupTest()
    {
        // Three dictionaries, the last with six entries "bank" (five of them
        // without grammar groups), and one file that is no dictionary.
        view.shelf.list.push_back(
            {wide_path(folder.write("a.prc", lookup_dictionary("Alpha"))), 9, 9});
        view.shelf.list.push_back({wide_path(folder.path("missing.prc")), 9, 9});
        view.shelf.list.push_back(
            {wide_path(folder.write("b.prc", lookup_dictionary("Beta"))), 9, 12});
        view.shelf.list.push_back(
            {wide_path(folder.write("c d.prc", lookup_dictionary("Gamma", 4))), 12, 9});
        EXPECT_FALSE(popup.create(nullptr));
        EXPECT_EQ(views.made.size(), 2u);
        m_result = {popup.result_page(), views.made[0]};
        m_top = {popup.top_page(), views.made[1]};
        // The top page has loaded: its functions can be called.
        EXPECT_TRUE(views.made[1]->finish_load());
    }
    PageProbe& result() { return m_result; }
    PageProbe& top() { return m_top; }
    platform::IntRect window_rect()
    {
        platform::IntRect r;
        EXPECT_TRUE(platform::get_window_rect(popup.window(), r));
        return r;
    }

    test::BookFolder folder;
    platform::FakeWebViews views;
    test::ShelfView view;
    Pointer pointer;
    LookupWindow popup {view, u"/opt/quil", &pointer};
    PageProbe m_result, m_top;
};

TEST_F(LookupPopupTest, CreatedHiddenWithItsPagesAndDictionaries)
{
    EXPECT_FALSE(platform::is_window_visible(popup.window()));
    EXPECT_EQ(platform::window_class_name(popup.window()), LOOKUP_CLASS_NAME);
    EXPECT_EQ(window_rect().width(), LOOKUP_WIDTH);
    EXPECT_EQ(window_rect().height(), LOOKUP_HEIGHT);
    EXPECT_TRUE(result().view->options.context_menu);
    EXPECT_TRUE(result().view->options.scroll_bars);
    EXPECT_FALSE(top().view->options.context_menu);
    EXPECT_FALSE(top().view->options.scroll_bars);
    EXPECT_EQ(top().navigations(), std::vector<std::u16string> {u"/opt/quil/html/lookup/top.htm"});
    EXPECT_TRUE(top().visible());
    EXPECT_TRUE(result().visible());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(result().methods().size(), 8u);
    EXPECT_EQ(top().methods(),
        (std::vector<std::u16string> {u"lookup", u"set_dict", u"get_next_dict", u"goto_results"}));
    // The file that does not open is left out; paths are URI components.
    ASSERT_EQ(popup.dictionaries().size(), 3u);
    EXPECT_NE(utf16_of(popup.dictionaries()[2].path).find(u"c%20d.prc"), std::u16string::npos);
    // The cursor walks the names and then stays at the end.
    const std::u16string expected[] = {u"Alpha", u"Beta", u"Gamma", u"", u""};
    for (const std::u16string& name : expected) {
        ExternalValue out;
        EXPECT_EQ(top().call(u"get_next_dict", {}, &out), EXTERNAL_OK);
        EXPECT_EQ(out, ExternalValue::string(name));
    }
    EXPECT_EQ(popup.cursor(), 3u);
}

TEST_F(LookupPopupTest, ResultPageAnswersTheLastLookup)
{
    ExternalValue out;
    EXPECT_EQ(top().call(u"LookUp", {ExternalValue::string(u"bank  river")}, &out), EXTERNAL_OK);
    EXPECT_EQ(out, ExternalValue::boolean(true));
    ASSERT_FALSE(top().scripts().empty());
    EXPECT_EQ(top().scripts().back().first, u"set_word");
    EXPECT_EQ(top().scripts().back().second, std::vector<std::u16string> {u"bank"});
    struct Case {
        const char16_t* name;
        std::vector<ExternalValue> arguments;
        ExternalValue expected;
    } cases[] = {
        {u"result_count", {}, ExternalValue::string(u"10")},
        {u"dic_count", {}, ExternalValue::string(u"3")},
        {u"dic_name", {ExternalValue::integer(1)}, ExternalValue::string(u"Beta")},
        {u"dic_name", {ExternalValue::integer(-1)}, ExternalValue::null()},
        {u"dic_name", {ExternalValue::integer(3)}, ExternalValue::null()},
        {u"dic_entry_count", {ExternalValue::integer(2)}, ExternalValue::string(u"6")},
        {u"dic_entry_count", {ExternalValue::integer(7)}, ExternalValue::null()},
        {u"entry_name", {ExternalValue::integer(0), ExternalValue::integer(1)},
            ExternalValue::string(u"bank")},
        {u"entry_gramgroup", {ExternalValue::integer(0), ExternalValue::integer(1)},
            ExternalValue::string(u"verb")},
        {u"entry_gramgroup", {ExternalValue::integer(2), ExternalValue::integer(5)},
            ExternalValue::string(u"")},
        {u"entry_id", {ExternalValue::integer(2), ExternalValue::integer(5)},
            ExternalValue::string(u"2005")},
        {u"entry_id", {ExternalValue::integer(2), ExternalValue::integer(6)},
            ExternalValue::null()},
        {u"entry_name", {ExternalValue::integer(-1), ExternalValue::integer(0)},
            ExternalValue::null()},
    };
    for (const Case& c : cases) {
        ExternalValue answer;
        EXPECT_EQ(result().call(c.name, c.arguments, &answer), EXTERNAL_OK);
        EXPECT_EQ(answer, c.expected)
            << std::string(c.name, c.name + std::u16string(c.name).size());
    }
}

TEST_F(LookupPopupTest, CallsOutsideTheDeclarationsAreRefused)
{
    struct Case {
        PageProbe* page;
        const char16_t* name;
        std::vector<ExternalValue> arguments;
        bool want_result;
    } cases[] = {
        {&result(), u"dic_name", {ExternalValue::string(u"0")}, true}, // a string for an integer
        {&result(), u"entry_id", {ExternalValue::integer(0)}, true}, // one argument short
        {&result(), u"result_count", {}, false}, // its result is required
        {&result(), u"no_such_method", {}, true}, {&top(), u"get_next_dict", {}, false},
        {&top(), u"lookup", {ExternalValue::integer(3)}, true},
        {&top(), u"show_definition", {ExternalValue::string(u"0")}, true}, // the other page's
    };
    for (const Case& c : cases) {
        ExternalValue answer = ExternalValue::string(u"untouched");
        EXPECT_EQ(c.page->call(c.name, c.arguments, c.want_result ? &answer : nullptr),
            EXTERNAL_NOT_IMPLEMENTED);
        EXPECT_EQ(answer, ExternalValue::string(u"untouched"));
    }
    EXPECT_EQ(popup.cursor(), 0u);
    // Methods that return nothing the script asked for still run.
    EXPECT_EQ(top().call(u"set_dict", {ExternalValue::string(u"x")}, nullptr), EXTERNAL_OK);
}

TEST_F(LookupPopupTest, LookingUpGrowsThePopupAndShowsTheResults)
{
    // An empty word goes to the top page and changes nothing else.
    EXPECT_TRUE(popup.look_up(SharedWString(u" \t")));
    EXPECT_EQ(top().scripts().back().second, std::vector<std::u16string> {u""});
    EXPECT_EQ(window_rect().height(), LOOKUP_HEIGHT);
    EXPECT_TRUE(result().navigations().empty());

    EXPECT_TRUE(popup.look_up(SharedWString(u"zzzz")));
    EXPECT_EQ(window_rect().height(), LOOKUP_RESULTS_HEIGHT);
    EXPECT_EQ(window_rect().width(), LOOKUP_WIDTH);
    EXPECT_TRUE(platform::is_topmost(popup.window()));
    EXPECT_EQ(
        result().navigations(), std::vector<std::u16string> {u"/opt/quil/html/lookup/result.htm"});
    ExternalValue count;
    EXPECT_EQ(result().call(u"result_count", {}, &count), EXTERNAL_OK);
    EXPECT_EQ(count, ExternalValue::string(u"0"));
    // The pages lie below the top page's strip.
    EXPECT_EQ(top().rect().bottom - top().rect().top, LOOKUP_TOP_HEIGHT);
    EXPECT_EQ(result().rect().top, top().rect().bottom);
}

TEST_F(LookupPopupTest, ADefinitionShowsInTheReaderView)
{
    EXPECT_TRUE(popup.look_up(SharedWString(u"bank")));
    ExternalValue shown;
    EXPECT_EQ(
        result().call(u"show_definition", {ExternalValue::string(u"5000")}, &shown), EXTERNAL_OK);
    EXPECT_EQ(shown, ExternalValue::boolean(false));
    EXPECT_TRUE(result().visible());
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(view.shown.empty());

    EXPECT_EQ(
        result().call(u"show_definition", {ExternalValue::string(u"2005")}, &shown), EXTERNAL_OK);
    EXPECT_EQ(shown, ExternalValue::boolean(true));
    ASSERT_EQ(view.shown.size(), 1u);
    EXPECT_NE(view.shown[0].first.find(u"c%20d.prc"), std::u16string::npos);
    EXPECT_EQ(view.shown[0].second, 5); // the sixth "bank" of Gamma
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(result().visible());

    // The results again, from the top page.
    EXPECT_EQ(top().call(u"goto_results", {}, nullptr), EXTERNAL_OK);
    EXPECT_TRUE(result().visible());
    EXPECT_FALSE(view.visible);
}

TEST_F(LookupPopupTest, ClosingHidesAndTheCommandShowsItAgain)
{
    EXPECT_TRUE(popup.activate(false));
    EXPECT_TRUE(platform::is_window_visible(popup.window()));
    EXPECT_EQ(platform::call_window_proc(popup.window(), platform::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(platform::is_window(popup.window()));
    EXPECT_FALSE(platform::is_window_visible(popup.window()));
    EXPECT_TRUE(popup.activate(false));
    EXPECT_TRUE(platform::is_window_visible(popup.window()));
    // The edit commands reach the focused top page as edit messages.
    popup.top_page()->focus();
    (void)platform::call_window_proc(popup.window(), platform::WM_COMMAND, MENU_EDIT_COPY, 0);
    EXPECT_EQ(top().view->edits, std::vector<platform::EditCommand> {platform::EditCommand::copy});
}

TEST(LookupPopupPointer, WithoutAPointerOfItsOwnThePopupGoesUnderTheScreensPointer)
{
    install_book_index_tables();
    platform::FakeWebViews views;
    test::ShelfView view;
    LookupWindow own {view, u"/opt/quil", nullptr};
    ASSERT_FALSE(own.create(nullptr));
    // The pointer last moved over the popup's own window, at (7, 9) of it.
    platform::IntRect before;
    ASSERT_TRUE(platform::get_window_rect(own.window(), before));
    platform::deliver_mouse(own.window(), platform::WM_MOUSEMOVE, {7, 9}, 0);
    platform::IntPoint at;
    ASSERT_TRUE(platform::get_cursor_pos(at));
    EXPECT_TRUE(own.activate(true));
    platform::IntRect r;
    ASSERT_TRUE(platform::get_window_rect(own.window(), r));
    EXPECT_EQ(r.left, before.left + 7);
    EXPECT_EQ(r.top, before.top + 9 + LOOKUP_POINTER_GAP);
    platform::pump_messages();
}

TEST_F(LookupPopupTest, TheClipboardIsReadAfterThePauseNotBefore)
{
    platform::FakeClipboard clipboard;
    EXPECT_TRUE(popup.activate(true));
    EXPECT_EQ(window_rect().left, pointer.x);
    EXPECT_EQ(window_rect().top, pointer.y + LOOKUP_POINTER_GAP);
    EXPECT_TRUE(platform::is_window_visible(popup.window()));
    ASSERT_NE(popup.clipboard_timer(), 0u);
    // The other program has not put its word there yet: nothing is read.
    EXPECT_TRUE(top().scripts().empty());
    clipboard.placed.push_back(std::u16string(u"mice\0hidden", 11));
    (void)platform::call_window_proc(
        popup.window(), platform::WM_TIMER, popup.clipboard_timer(), 0);
    EXPECT_EQ(popup.clipboard_timer(), 0u);
    ASSERT_EQ(top().scripts().size(), 1u);
    EXPECT_EQ(top().scripts()[0].second, std::vector<std::u16string> {u"mice"});

    // An empty clipboard looks nothing up; the popup stays shown.
    clipboard.placed.push_back(u"");
    EXPECT_FALSE(popup.look_up_clipboard());
    clipboard.placed.clear();
    EXPECT_FALSE(popup.look_up_clipboard());
    EXPECT_EQ(top().scripts().size(), 1u);
    EXPECT_TRUE(platform::is_window_visible(popup.window()));
}

TEST(ClipboardBlock, TextEndsAtItsZeroOrTheBlocksEnd)
{
    const char16_t block[] = {u'w', u'o', u'r', u'd', 0, u'x'};
    const char16_t unterminated[] = {u'a', u'b', u'c'};
    EXPECT_EQ(clipboard_block_text(block, 6), u"word");
    EXPECT_EQ(clipboard_block_text(unterminated, 3), u"abc");
    EXPECT_EQ(clipboard_block_text(unterminated, 2), u"ab");
    EXPECT_EQ(clipboard_block_text(nullptr, 5), u"");
}

TEST(LookupHook, AMissingLibraryIsNotReported)
{
    set_lookup_hook(u"/nonexistent-folder", true);
    set_lookup_hook(u"/nonexistent-folder", false);
}

} // namespace
} // namespace quil
