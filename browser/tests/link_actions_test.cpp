// Link actions over a real frame and a fixture book: each kind reaches the
// frame operation or controller call it names with the action's texts and
// numbers, commands carry their arguments as they were built, and the
// action record is neither held nor dropped by the handler.
#include "browser/link_actions.h"

#include "browser/tests/script_frame_fixture.h"
#include "browser/view_commands.h"
#include "layout/link_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::script_test {
namespace {

using LinkActions = ScriptFrameTest;

// The returned reference is the only one at first, which is why later checks can expect a count of
// exactly 1 once the frame has handled the action.
LinkActionRef new_action()
{
    return make_counted<LinkAction>();
}

TEST_F(LinkActions, NoActionIsRefused)
{
    EXPECT_FALSE(frame().handle_link_action(nullptr, nullptr, Point {}));
}

TEST_F(LinkActions, OpenLinkGoToPositionAndLinkWithPosition)
{
    // The full path is kept because the link below carries only the bare file name; comparing it
    // with the path shown proves that the name was resolved to the book in the fixture's folder.
    const std::string other = folder.write_book("other.prc", test::long_text(30));
    LinkActionRef open = new_action();
    open->set_open_link(wide("other.prc"));
    ASSERT_TRUE(frame().handle_link_action(nullptr, open.get(), Point {}));
    EXPECT_EQ(shown(frame()), other);
    EXPECT_EQ(frame().current_page(), 1);

    // Kind 3: a position of the document shown.
    LinkActionRef place = new_action();
    place->set_goto_position(3000);
    ASSERT_TRUE(frame().handle_link_action(nullptr, place.get(), Point {}));
    // The page is remembered rather than written as a number, since it depends on the layout. The
    // link with a position must later land on the same page.
    const int32_t page_of_3000 = frame().current_page();
    EXPECT_GT(page_of_3000, 1);
    LinkActionRef negative = new_action();
    // A negative position is refused, and the false return is the only thing checked for it.
    negative->set_goto_position(-4);
    EXPECT_FALSE(frame().handle_link_action(nullptr, negative.get(), Point {}));

    // Kind 2: the link opened with the position command on its document.
    ASSERT_TRUE(frame().open_link(wide(book_path), true));
    LinkActionRef linked = new_action();
    // The first book is on screen again at this point, so the check that follows sees both the
    // change of document and the move to the position.
    linked->set_link_command(wide("other.prc"), 3000);
    ASSERT_TRUE(frame().handle_link_action(nullptr, linked.get(), Point {}));
    EXPECT_EQ(shown(frame()), other);
    EXPECT_EQ(frame().current_page(), page_of_3000);
    EXPECT_EQ(open->references(), 1);
}

TEST_F(LinkActions, AScriptActionRunsAsTheElementsScript)
{
    LinkActionRef script = new_action();
    script->set_script(wide("alert('clicked'); return 'done';"));
    SharedWString out;
    // The element's script gets the point through its popup, and its return value comes back in
    // the out text, so one run checks both directions.
    ASSERT_TRUE(frame().handle_link_action(nullptr, script.get(), Point {5, 6}, &out));
    EXPECT_EQ(host().calls, std::vector<std::string> {"popup clicked 2 at 5,6"});
    EXPECT_EQ(narrow(out), "done");
    EXPECT_EQ(script->references(), 1);
}

TEST_F(LinkActions, CommandKindsRunTheCommandTheirWordsName)
{
    struct Case {
        std::string name;
        std::function<void(LinkAction&)> make;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"no argument", [](LinkAction& a) { a.set_command(HOST_WINDOW, 67); }, {"recorder"}},
        {"a negative number",
            [](LinkAction& a) { a.set_command_with_argument(HOST_WINDOW, 71, -5); },
            {"annotation popup -5"}},
        {"a text", [](LinkAction& a) { a.set_command_with_text(HOST_WINDOW, 95, wide("hi")); },
            {"popup hi 2 at 8,8"}},
        {"the bookmarks' edit, from links only",
            [](LinkAction& a) { a.set_command_with_argument(HOST_BOOKMARKS, 73, 12); },
            {"edit note 12"}},
        {"the audio's track",
            [](LinkAction& a) { a.set_command_with_argument(HOST_AUDIO, 134, 3); }, {"track 3"}},
    };
    for (const Case& c : cases) {
        // The recorder is shared by all the cases, so it is emptied first; otherwise a case would
        // also see the calls of those before it.
        host().calls.clear();
        LinkActionRef action = new_action();
        c.make(*action);
        // The out text begins with a leftover value because a command kind must empty it, not
        // merely leave it alone.
        SharedWString out = wide("stale");
        (void)frame().handle_link_action(nullptr, action.get(), Point {8, 8}, &out);
        EXPECT_EQ(host().calls, c.calls) << c.name;
        EXPECT_TRUE(out.is_empty()) << c.name;
    }
}

TEST_F(LinkActions, ACommandCarriesItsArgumentAsBuilt)
{
    LinkActionRef action = new_action();
    action->set_command_with_argument(HOST_WINDOW, 71, -5);
    ViewCommand command;
    ASSERT_TRUE(link_action_command(*action, command));
    EXPECT_EQ(command.object, HOST_WINDOW);
    EXPECT_EQ(command.method, 71);
    ASSERT_EQ(command.argument_count(), 1u);
    // A numeric argument travels as its decimal text, with the numeric flag telling it from a real
    // text: -5 arrives as "-5" with the flag set.
    EXPECT_EQ(narrow(command.argument(0).text), "-5");
    EXPECT_TRUE(command.argument(0).numeric);

    // The same command object is filled a second time. One argument, not two, shows that the
    // earlier one was replaced.
    action->set_command_with_text(HOST_DOCUMENT, 88, wide("names"));
    ASSERT_TRUE(link_action_command(*action, command));
    ASSERT_EQ(command.argument_count(), 1u);
    EXPECT_EQ(narrow(command.argument(0).text), "names");
    EXPECT_FALSE(command.argument(0).numeric);
    // Different character addresses mean that the command has its own copy of the text, so it does
    // not depend on the action's buffer.
    EXPECT_NE(command.argument(0).text.chars(), action->text().chars());
}

TEST_F(LinkActions, LookupsReachTheControllerWithTheActionsTexts)
{
    // Kind 11 with no entries still asks, with empty lists and the flag.
    LinkActionRef none = new_action();
    ASSERT_TRUE(none->set_entry_list({}, 0, 0, wide("dict.prc"), wide("apple"), {}, true));
    ASSERT_TRUE(frame().handle_link_action(nullptr, none.get(), Point {}));
    EXPECT_EQ(host().calls, std::vector<std::string> {"matches 0 [] apple|dict.prc redirect"});

    host().calls.clear();
    const LinkEntry entries[] = {{1, 2}, {3, 4}, {5, 6}};
    const uint8_t flags[] = {9, 8, 7};
    LinkActionRef two = new_action();
    // The two numbers are the first entry and the count: from place 1 two entries are taken, 3:4
    // and 5:6. The flags are picked by the same places, so 8 and 7 go with them and 9 is left out.
    ASSERT_TRUE(two->set_entry_list(entries, 1, 2, wide("dict.prc"), wide("pear"), flags, false));
    ASSERT_TRUE(frame().handle_link_action(nullptr, two.get(), Point {}));
    EXPECT_EQ(host().calls, std::vector<std::string> {"matches 2 [3:4/8 5:6/7] pear|dict.prc"});

    // A copy of the record without its lists holds no entries.
    host().calls.clear();
    LinkActionRef copy = new_action();
    // The assignment takes the texts along but not the lists, so the controller is still asked for
    // "pear", with 0 matches.
    ASSERT_TRUE(copy->assign(*two));
    ASSERT_TRUE(frame().handle_link_action(nullptr, copy.get(), Point {}));
    EXPECT_EQ(host().calls, std::vector<std::string> {"matches 0 [] pear|dict.prc"});

    // Without flags every entry's key flag is 0.
    host().calls.clear();
    LinkActionRef unflagged = new_action();
    // Start 0 and count 1 take just the entry 1:2.
    ASSERT_TRUE(unflagged->set_entry_list(entries, 0, 1, wide("d"), wide("w"), {}, false));
    ASSERT_TRUE(frame().handle_link_action(nullptr, unflagged.get(), Point {}));
    EXPECT_EQ(host().calls, std::vector<std::string> {"matches 1 [1:2/0] w|d"});
}

TEST(RedirectLinks, TheTitleIsWhatFollowsTheFirstBackQuote)
{
    struct Case {
        const char* text;
        const char* link;
    };
    // Only the first back quote divides, so a second one stays in the title, as in "b`c". A text
    // without one is the title as a whole, and an empty title still gives a link.
    const Case cases[] = {
        {"dict`Hello World", "oeb:redirect?title=Hello World"},
        {"Hello", "oeb:redirect?title=Hello"},
        {"a`b`c", "oeb:redirect?title=b`c"},
        {"`", "oeb:redirect?title="},
        {"", "oeb:redirect?title="},
    };
    for (const Case& c : cases) {
        SharedWString out;
        ASSERT_TRUE(redirect_link_of(wide(c.text), out)) << c.text;
        EXPECT_EQ(narrow(out), c.link) << c.text;
    }
}

TEST_F(LinkActions, ARedirectOpensTheTitlesLink)
{
    LinkActionRef action = new_action();
    ASSERT_TRUE(action->set_joined_texts(
        wide("Hello World"), wide("prefix"), wide("title"), wide("name"), -1, 0x0409));
    // Messages left from opening the fixture's book are dropped, so that the single message
    // counted below can only come from the redirect.
    window().messages.clear();
    session.documents_controller.messages.clear();
    (void)frame().handle_link_action(nullptr, action.get(), Point {});
    // No library answers the title here: the frame says it could not open
    // the redirect and stays where it was.
    ASSERT_EQ(window().messages.size(), 1u);
    // The message names the link only up to its question mark; the title is not part of it.
    EXPECT_EQ(window().messages[0].text, "Could not open: oeb:redirect");
    EXPECT_EQ(shown(frame()), book_path);
}

TEST_F(LinkActions, KindsOutsideTheTableRunTheCommandOfTheirWords)
{
    for (uint32_t kind : {0u, 12u, 0x7fffffffu}) {
        host().calls.clear();
        LinkActionRef action = new_action();
        action->set_command(HOST_AUDIO, 117);
        // The kind is set after the command so that the odd value is the one the frame sees. The
        // words of the command stay in place and still give the "stop" call, for 0, for 12 and for
        // a very large kind alike.
        action->set_kind(kind);
        ASSERT_TRUE(frame().handle_link_action(nullptr, action.get(), Point {})) << kind;
        EXPECT_EQ(host().calls, std::vector<std::string> {"stop"}) << kind;
    }
}

TEST_F(LinkActions, ADictionaryEntryGoesToTheControllerAtThePoint)
{
    LinkActionRef action = new_action();
    // The number and both texts must come out in the call unchanged, with the point passed beside
    // the action.
    action->set_lookup(wide("dict.prc"), 42, wide("inframe"));
    ASSERT_TRUE(frame().handle_link_action(nullptr, action.get(), Point {11, 22}));
    EXPECT_EQ(host().calls, std::vector<std::string> {"entry 42 at 11,22 dict.prc|inframe"});
}

} // namespace
} // namespace quil::script_test
