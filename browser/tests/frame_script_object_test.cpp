// The frame's script face: which member names each host object takes, the
// properties it answers, every family of methods run from a page script
// of a real book in a browser frame (moves, history, bookmarks, the window,
// the cart, the selection, location, voice and audio), the arguments made
// view commands and read back, element scripts, and the programs a page
// names (never started without the user's yes).
#include "browser/form_controls.h"
#include "browser/tests/script_frame_fixture.h"
#include "browser/view_commands.h"
#include "resources/string_ids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::script_test {
namespace {

// ---- the member table ----

TEST(FrameScriptMembers, EachHostObjectTakesOnlyItsOwnMembers)
{
    // One object and member pair with the verdict expected. WINDOW_SCOPE_GLOBAL has rows of its
    // own beside HOST_WINDOW because a bare name and a name after "window." are looked up as
    // different objects, even where both get the same answer, as for 46 and 50.
    struct Case {
        int32_t object;
        int32_t member;
        bool valid;
    };
    // A member number says nothing without its object, so the same number is asked of several: 61
    // is taken by history and refused by bookmarks, 114 is taken by location and refused by
    // selection.
    const Case cases[] = {
        {HOST_DOCUMENT, 50, true}, // goto_page
        {HOST_WINDOW, 50, false},
        {WINDOW_SCOPE_GLOBAL, 50, false},
        {WINDOW_SCOPE_GLOBAL, 46, true}, // open
        {HOST_WINDOW, 46, true},
        {HOST_DOCUMENT, 46, false},
        {HOST_DOCUMENT, 47, true}, // close: document, window, global
        {HOST_WINDOW, 47, true},
        {HOST_CART, 47, false},
        {HOST_BOOKMARKS, 60, true}, // next
        {HOST_HISTORY, 61, true}, // back
        {HOST_BOOKMARKS, 61, false},
        {HOST_HISTORY, ATOM_LENGTH, true},
        {HOST_CART, 57, true}, // add
        {HOST_BOOKMARKS, 57, true},
        {HOST_CART, 74, true}, // remove
        {HOST_BOOKMARKS, 74, true},
        {HOST_BOOKMARKS, 73, false}, // edit: links only
        {HOST_BOOKMARKS, 80, false},
        {HOST_SELECTION, 158, true}, // href
        {HOST_LOCATION, 158, true},
        {HOST_LOCATION, 56, true}, // search
        {HOST_LOCATION, 114, true}, // replace
        {HOST_SELECTION, 114, false},
        {HOST_VOICE, 101, true}, // read
        {HOST_INDEX, 106, true}, // seek
        {HOST_AUDIO, 116, true}, // play
        {HOST_WINDOW, 116, false},
        {HOST_WINDOW, ATOM_PARSE_INT, true},
        {HOST_WINDOW, ATOM_SET_TIMEOUT, true},
        {HOST_WINDOW, ATOM_EVAL, false},
        {HOST_HASH, 158, false},
    };
    // The rows are independent and a failed EXPECT does not end the loop, so the object and member
    // are printed to tell which rows went wrong.
    for (const Case& c : cases)
        EXPECT_EQ(frame_member_valid(c.object, c.member), c.valid) << c.object << "." << c.member;

    // A second question, apart from members: whether the name of one host object may follow
    // another, as in document.bookmarks.
    struct HostCase {
        int32_t object;
        int32_t name;
        bool accepted;
    };
    // The relation runs one way: document leads to bookmarks, but bookmarks does not lead back to
    // document. The script test of document.history and window.history further down rests on the
    // same pairs.
    const HostCase names[] = {
        {HOST_DOCUMENT, HOST_BOOKMARKS, true},
        {HOST_DOCUMENT, HOST_HISTORY, false},
        {HOST_WINDOW, HOST_HISTORY, true},
        {HOST_WINDOW, HOST_CART, false},
        {HOST_LOCATION, HOST_HASH, true},
        {WINDOW_SCOPE_GLOBAL, HOST_HASH, false},
        {WINDOW_SCOPE_GLOBAL, HOST_AUDIO, true},
        {HOST_BOOKMARKS, HOST_DOCUMENT, false},
        {HOST_AUDIO, HOST_WINDOW, false},
        {WINDOW_SCOPE_NAVIGATOR, HOST_DOCUMENT, true},
    };
    for (const HostCase& c : names)
        EXPECT_EQ(frame_host_name_accepted(c.object, c.name), c.accepted)
            << c.object << "." << c.name;
}

// ---- arguments ----

TEST(ViewCommandArguments, NumbersAreReadOnlyFromNumericArgumentsInBaseTen)
{
    // Both number readers are tried on the same argument. A value column counts only where its ok
    // column is true; the zeros beside a false are fillers.
    struct Case {
        const char* text;
        bool numeric;
        bool unsigned_ok;
        uint32_t unsigned_value;
        bool signed_ok;
        int32_t signed_value;
    };
    // The limits are those of 32 bits. 4294967295 fits the unsigned reader but is too large for
    // the signed one, and 4294967296 fails both. The unsigned reader takes no sign at all, so "+3"
    // is read only as a signed number. The second "12" has its numeric flag off, and both readers
    // refuse it although its text is a good number.
    const Case cases[] = {
        {"12", true, true, 12, true, 12},
        {"-5", true, false, 0, true, -5},
        {"+3", true, false, 0, true, 3},
        {"12", false, false, 0, false, 0},
        {"4294967295", true, true, 4294967295u, false, 0},
        {"4294967296", true, false, 0, false, 0},
        {"-2147483648", true, false, 0, true, INT32_MIN},
        {"2147483648", true, true, 2147483648u, false, 0},
        {"", true, false, 0, false, 0},
        {"-", true, false, 0, false, 0},
        {"1x", true, false, 0, false, 0},
        {"1.5", true, false, 0, false, 0},
        {"undefined", true, false, 0, false, 0},
        {"99999999999999999999999", true, false, 0, false, 0},
    };
    for (const Case& c : cases) {
        ViewCommand command(46, HOST_WINDOW);
        // add_argument returns the index of the argument it added, here 0 for the first one.
        ASSERT_EQ(command.add_argument(wide(c.text), 0), 0);
        command.arguments[0].numeric = c.numeric;
        uint32_t u = 0;
        int32_t s = 0;
        EXPECT_EQ(command.argument_number(0, u), c.unsigned_ok) << c.text;
        // After a refused read the output is not compared, so these rows set no rule for what it
        // holds then.
        if (c.unsigned_ok) {
            EXPECT_EQ(u, c.unsigned_value) << c.text;
        }
        EXPECT_EQ(command.argument_integer(0, s), c.signed_ok) << c.text;
        if (c.signed_ok) {
            EXPECT_EQ(s, c.signed_value) << c.text;
        }
        // The command has one argument, so index 1 lies just past the end and the reader has to
        // answer false.
        EXPECT_FALSE(command.argument_integer(1, s)) << "no second argument";
    }
}

TEST(ViewCommandArguments, TheScriptTextQuotesTextsAndWritesNumbersAsTheyAre)
{
    ViewCommand command(46, HOST_WINDOW);
    ASSERT_EQ(command.add_argument(wide("a.htm"), 0), 0);
    ASSERT_EQ(command.add_argument(wide("3"), 0), 1);
    // The flag, not the look of the text, decides the quoting: without it this argument would be
    // written as '3'. The empty text added next still keeps its place, as ''.
    command.arguments[1].numeric = true;
    ASSERT_EQ(command.add_argument(wide(""), 0), 2);
    SharedWString text;
    ASSERT_TRUE(command.to_script_text(text));
    EXPECT_EQ(narrow(text), "window.open('a.htm',3,'')");

    // A command without arguments still gets its brackets. The text variable holds the previous
    // result at this point, so the comparison also shows that to_script_text replaces the old
    // contents and does not append to them.
    ViewCommand bare(61, HOST_HISTORY);
    ASSERT_TRUE(bare.to_script_text(text));
    EXPECT_EQ(narrow(text), "history.back()");
}

// ---- scripts of a page ----

using FrameScripts = ScriptFrameTest;

TEST_F(FrameScripts, HostObjectsAreReachedOnlyThroughTheNamesThatLeadToThem)
{
    // This move also makes the history entry used below: from page 6, back() returns to page 1 and
    // forward() comes to 6 again.
    ASSERT_TRUE(run("document.goto_page(6);"));
    EXPECT_EQ(frame().current_page(), 6);
    // goto_page belongs to document, not window: the call is refused.
    EXPECT_FALSE(run("window.goto_page(2);"));
    // A bare call is looked up in the global scope, which does not have goto_page either. Both
    // refused calls must leave the frame on page 6.
    EXPECT_FALSE(run("goto_page(2);"));
    EXPECT_EQ(frame().current_page(), 6);
    // document leads to bookmarks but not to history; window leads to both.
    EXPECT_TRUE(run("document.bookmarks.next();"));
    EXPECT_FALSE(run("document.history.back();"));
    EXPECT_TRUE(run("window.history.back();"));
    EXPECT_EQ(frame().current_page(), 1);
    EXPECT_TRUE(run("window.history.forward();"));
    EXPECT_EQ(frame().current_page(), 6);
    // A member of a host object that is not its own is unknown.
    EXPECT_FALSE(run("cart.goto_page(1);"));
    EXPECT_FALSE(run("x = history.href;"));
}

TEST_F(FrameScripts, NamesAskedOfTheDocumentAreThePagesForms)
{
    folder.write_book("forms.prc",
        "<html><body><form name=\"order\"><p><input name=\"item\""
        " value=\"tea\"></p></form></body></html>");
    ASSERT_TRUE(run("window.open('forms.prc');"));
    // The script asks for a form of the page shown, so the page is drawn and the waiting messages
    // are handled before it runs.
    frame().repaint_area();
    platform::pump_messages();
    // Joining the value to '' makes it a text before it is stored, so the check below compares
    // plain text.
    ASSERT_TRUE(run("f = typeof document.order; v = '' + document.order.item.value;"));
    EXPECT_EQ(member(u"f"), "object");
    EXPECT_EQ(member(u"v"), "tea");
    // typeof does not rescue this expression: .item has to be read from a form that does not
    // exist, and that fails the script.
    EXPECT_FALSE(run("g = typeof document.no_such_form.item;"));
}

TEST_F(FrameScripts, PagesMoveByNumberByOneStepAndToTheEnds)
{
    // The steps form a chain: each starts from the page the step before it left, so their order
    // cannot be changed freely.
    struct Step {
        const char* code;
        int32_t page;
    };
    // goto_page_relative uses only the sign of its argument. From page 5, -10 gives page 4, not
    // page 1, and later 7 gives page 6, not 12.
    const Step steps[] = {
        {"document.goto_page(5);", 5}, {"document.goto_page_relative(-10);", 4},
        {"document.goto_page_relative(1);", 5}, {"document.goto_page_relative(7);", 6},
        {"document.goto_first_page();", 1},
        {"var n = 7; document.goto_page(n);", 7}, // a variable stands for its value
        {"document.goto_first_page();", 1},
        {"document.goto_page('3');", 1}, // a text is no page number
        {"document.goto_page(3, 4);", 1}, // nor is a pattern the table lacks
    };
    for (const Step& s : steps) {
        // The run succeeds even for the last two rows. Arguments that match no listed pattern make
        // the call do nothing, while a member the object does not have fails the whole script.
        EXPECT_TRUE(run(s.code)) << s.code;
        EXPECT_EQ(frame().current_page(), s.page) << s.code;
    }
    EXPECT_TRUE(run("document.goto_last_page();"));
    EXPECT_GT(frame().current_page(), 8);
    // A page past the end fails in the frame; the call still succeeds.
    EXPECT_TRUE(run("document.goto_page(100000);"));
}

TEST_F(FrameScripts, PropertiesOfHistoryLocationSelectionAndTheConstants)
{
    // Nothing has moved yet, so the history is empty, and the host holds no selection, so both of
    // its properties read as undefined.
    ASSERT_TRUE(run("n = history.length; b = BUL_BLUE; r = BUL_CROSS_RED;"
                    " t = typeof selection.text; l = typeof selection.language;"));
    EXPECT_EQ(member(u"n"), "0");
    EXPECT_EQ(member(u"b"), "36");
    EXPECT_EQ(member(u"r"), "34");
    EXPECT_EQ(member(u"t"), "undefined");
    EXPECT_EQ(member(u"l"), "undefined");

    // Each of the two moves adds one history entry, which gives the length of 2.
    ASSERT_TRUE(run("document.goto_page(3); document.goto_page(4);"));
    ASSERT_TRUE(run("n = history.length;"));
    EXPECT_EQ(member(u"n"), "2");

    // The host gives the language as a number, and the script gets it as the short code "fr".
    host().selection = wide("chosen words");
    host().selection_language = 0x040C; // French
    ASSERT_TRUE(run("t = selection.text; l = selection.language;"));
    EXPECT_EQ(member(u"t"), "chosen words");
    EXPECT_EQ(member(u"l"), "fr");

    ASSERT_TRUE(run("h = '' + location.href; s = '' + location.search;"));
    SharedWString composed;
    // The expected address is composed from the frame's own link, so the test need not know how
    // the folder's path is written.
    ASSERT_TRUE(frame().link().compose(composed, true));
    EXPECT_EQ(member(u"h"), narrow(composed));
    EXPECT_EQ(member(u"s"), "");
    // With a query, search reads it with its "?".
    ASSERT_TRUE(frame().open_link(wide(book_path + "?x=1"), true));
    ASSERT_TRUE(run("s = '' + location.search;"));
    EXPECT_EQ(member(u"s"), "?x=1");

    // Other members of these objects cannot be read.
    for (int32_t object : {HOST_HISTORY, HOST_SELECTION, HOST_LOCATION}) {
        // The status is made anew for each object, so an error from one cannot pass for the result
        // of the next. The reference is built by hand and given straight to get_value, which skips
        // the lookup of the name: the refusal comes from the read itself.
        ScriptStatus st;
        ScriptValue v = SCRIPT_NONE;
        FrameScriptObject& script = frame().script_object();
        script.get_value(st, MemberRef {&script, object, 61, 0}, session.heap, v, SV_ANY);
        EXPECT_EQ(st.code(), SS_CANNOT_GET) << object;
    }
    // copy can be called, as the reader command test shows, but it has no value to read, so using
    // it without brackets fails the script.
    EXPECT_FALSE(run("x = '' + selection.copy;"));
}

TEST_F(FrameScripts, LocationWithoutADocumentCannotBeRead)
{
    // This differs from an open book without a query, where search reads as an empty text: with no
    // document the read itself fails and the script stops.
    frame().close_document();
    EXPECT_FALSE(run("h = '' + location.href;"));
    EXPECT_FALSE(run("s = '' + location.search;"));
}

TEST_F(FrameScripts, TheHashMovesToItsPlaceAndReplaceOpensWithoutAHistoryEntry)
{
    // The hash test only asks for a page above 1, which proves a move only if the frame starts on
    // page 1.
    ASSERT_EQ(frame().current_page(), 1);
    ASSERT_TRUE(run("location.hash = '##-pos3000';"));
    EXPECT_GT(frame().current_page(), 1);
    EXPECT_TRUE(run("location.hash = 'nowhere';"));

    // The index is taken after the hash moves, so that only the two opens below are measured:
    // replace must leave it as it is, and the ordinary open must raise it by one.
    const uint32_t before = frame().history_index();
    folder.write_book("other.prc", test::long_text(6));
    ASSERT_TRUE(run("location.replace('other.prc');"));
    EXPECT_EQ(shown(frame()), folder.path("other.prc"));
    EXPECT_EQ(frame().history_index(), before);
    // replace must not leave its own mode behind, since the open that follows has to add a history
    // entry as usual.
    EXPECT_EQ(frame().navigation_mode(), NAVIGATION_ORDINARY);
    ASSERT_TRUE(run("window.open('scripted.prc');"));
    EXPECT_EQ(shown(frame()), book_path);
    EXPECT_EQ(frame().history_index(), before + 1);
    // A page's link cannot leave its book's folder.
    EXPECT_TRUE(run("window.open('/etc/passwd');"));
    EXPECT_EQ(shown(frame()), book_path);
}

TEST_F(FrameScripts, BookmarksAreAddedWalkedGoneToAndRemoved)
{
    ASSERT_NE(frame().annotation_store(), nullptr);
    ASSERT_TRUE(run("document.goto_page(3); bookmarks.add('third');"));
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(frame().current_range(start, end));
    // The bookmark is looked up by an empty range at the first position of page 3, the page shown
    // when it was added.
    const uint32_t id = frame().find_annotation(TextRange {start, start}, ANNOTATION_BOOKMARK);
    ASSERT_NE(id, ANNOTATION_NO_RECORD);
    // Before each walk the frame is sent to another page, so arriving at page 3 can only be the
    // work of the bookmark call.
    ASSERT_TRUE(run("document.goto_page(6); bookmarks.previous();"));
    EXPECT_EQ(frame().current_page(), 3);
    ASSERT_TRUE(run("document.goto_first_page(); bookmarks.next();"));
    EXPECT_EQ(frame().current_page(), 3);
    ASSERT_TRUE(run("document.goto_first_page(); bookmarks.goto('', " + std::to_string(id) + ");"));
    EXPECT_EQ(frame().current_page(), 3);
    // remove is also the cart's: on bookmarks it deletes the annotation.
    ASSERT_TRUE(run("bookmarks.remove(" + std::to_string(id) + ");"));
    // start still holds the position taken on page 3, so this is the same lookup that found the
    // record before, now expected to find none.
    EXPECT_EQ(frame().find_annotation(TextRange {start, start}, ANNOTATION_BOOKMARK),
        ANNOTATION_NO_RECORD);
    // The cart's remove would have been recorded among the host's calls, so the empty list shows
    // that the shared name went to the bookmarks alone.
    EXPECT_TRUE(host().calls.empty());
}

TEST_F(FrameScripts, ReaderCommandsGoToTheController)
{
    struct Case {
        const char* code;
        int32_t command;
    };
    // The arguments decide who does the work. goto_page() without a number sends command 18 to the
    // controller, while goto_page(5) moves the frame itself; in the same way bookmarks.add() sends
    // 16, while add('third') stores the bookmark at once.
    const Case cases[] = {
        {"document.goto_page();", 18},
        {"document.search('x');", 4},
        {"bookmarks.add();", 16},
        {"window.browse();", 23},
        {"window.scroll();", 76},
        {"selection.copy();", 47},
        {"selection.highlight();", 40},
        {"selection.annotate();", 41},
        {"selection.lookup();", 43},
        {"window.close();", RC_CLOSE},
        {"close();", RC_CLOSE},
        // Nothing to go back to: the library.
        {"document.close();", RC_LIBRARY},
    };
    for (const Case& c : cases) {
        // Clearing before each row lets the comparison prove that exactly one command was sent.
        window().commands.clear();
        EXPECT_TRUE(run(c.code)) << c.code;
        EXPECT_EQ(window().commands, std::vector<int32_t> {c.command}) << c.code;
    }
    window().commands.clear();
    // Patterns the table does not list send nothing.
    EXPECT_TRUE(run("selection.copy(1); window.scroll(2); window.browse('a');"));
    EXPECT_TRUE(window().commands.empty());
}

TEST_F(FrameScripts, CallsOfTheWindowCartAndAudioReachTheControllerWithTheirArguments)
{
    struct Case {
        const char* code;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"window.alert('hello');", {"popup hello 2 at 7,9"}},
        {"alert('global');", {"popup global 2 at 7,9"}},
        {"window.display_tip('tip', 1);", {"popup tip 1 at 7,9"}},
        {"window.display_tip('tip', 3);", {}},
        {"window.display_tip('tip', '1');", {}},
        {"window.play_music('talk#1;3');", {"tracks talk#1;3"}},
        {"window.play_music_ex('talk');", {"tracks and record talk"}},
        {"window.start_recorder();", {"recorder"}},
        {"window.flash_message('saved');", {"flash saved 1000"}},
        {"window.display_bookmark_tip(3);", {"annotation popup 3"}},
        {"window.start_popup_viewer('clip.avi');", {"media clip.avi 0x0"}},
        {"window.start_popup_viewer('clip.avi', 320, 200);", {"media clip.avi 320x200"}},
        {"window.start_web_browser('https://example.org/a');", {"web https://example.org/a"}},
        {"window.start_web_browser('HTTP://example.org');", {"web HTTP://example.org"}},
        // Nothing but a web address goes to the browser.
        {"window.start_web_browser('file:///etc/passwd');", {}},
        {"window.start_web_browser('/usr/bin/xterm');", {}},
        {"window.start_web_browser('javascript:alert(1)');", {}},
        {"window.start_web_browser('http://');", {}},
        {"window.dial('555'); window.send_to_pda('x'); window.open_sync('y');", {}},
        {"cart.add('aspirin');", {"cart add |aspirin|"}},
        {"cart.add(5);", {}},
        {"cart.add('interactions', 'aspirin');", {"cart add interactions|aspirin|"}},
        {"cart.add('interactions', 'aspirin', 'id7');", {"cart add interactions|aspirin|id7"}},
        {"cart.add('interactions', 7, 'id7');", {}},
        {"cart.remove(2);", {"cart remove |2"}},
        {"cart.remove('interactions', 4);", {"cart remove interactions|4"}},
        {"cart.reset();", {"cart reset "}},
        {"cart.reset('interactions');", {"cart reset interactions"}},
        {"cart.submit();", {"cart submit |"}},
        {"cart.submit('interactions', 'Mine');", {"cart submit interactions|Mine"}},
        {"cart.export('interactions', 'out.xml');", {"cart export interactions|out.xml"}},
        {"audio.play('book.asx');", {"play book.asx 0"}},
        {"audio.stop(); audio.pause(); audio.resume();", {"stop", "pause", "resume"}},
        {"audio.set_volume(32768);", {"volume 32768"}},
        {"audio.set_volume(-1);", {}},
        {"audio.goto_track(2);", {"track 2"}},
        {"voice.system_play(1, 2);", {}},
    };
    for (const Case& c : cases) {
        host().calls.clear();
        // Dropped calls leave the script successful too, so the list of calls is the only sign of
        // what happened.
        EXPECT_TRUE(run(c.code)) << c.code;
        EXPECT_EQ(host().calls, c.calls) << c.code;
    }
}

TEST_F(FrameScripts, AProgramAPageNamesStartsOnlyWhenTheUserSaysYes)
{
    // This is the answer the host will give to the question. The question is still recorded, with
    // the program and its arguments, but nothing may be started.
    host().allow_programs = false;
    EXPECT_TRUE(run("window.start_external_app('/usr/bin/xterm', '-e rm -rf ~');"));
    EXPECT_EQ(host().calls, std::vector<std::string> {"confirm /usr/bin/xterm [-e rm -rf ~]"});
    EXPECT_TRUE(window().started.empty());

    host().calls.clear();
    host().allow_programs = true;
    EXPECT_TRUE(run("window.start_external_app('viewer', 'notes.txt');"));
    // The question goes to the host and the start to the window's controller, each with its own
    // record. Both must show the same program and arguments, so that what runs is what the user
    // was asked about.
    EXPECT_EQ(host().calls, std::vector<std::string> {"confirm viewer [notes.txt]"});
    EXPECT_EQ(window().started, std::vector<std::string> {"viewer [notes.txt]"});
}

TEST_F(FrameScripts, AFrameWithoutAControllerHostRunsScriptsAndStartsNothing)
{
    // The window's controller gives no host: the calls do nothing.
    struct NoHost : test::RecordingController {
        // Filled if the frame asks this controller to start a program. With no host there is
        // nobody to confirm it, so the list has to stay empty.
        std::vector<std::string> started;
        bool start_external_app(const SharedWString& app, const SharedWString&) override
        {
            started.push_back(narrow(app));
            return true;
        }
    } controller;
    controller.main_frame = &frame();
    frame().set_reader_controller(&controller);
    // The three calls share one script, and a failure in one would stop those after it, so success
    // shows that each passed quietly.
    EXPECT_TRUE(run("window.alert('x'); window.start_external_app('/bin/sh'); cart.add('a');"));
    EXPECT_TRUE(controller.started.empty());
    ASSERT_TRUE(run("t = typeof selection.text;"));
    EXPECT_EQ(member(u"t"), "undefined");
    // The controller is a local of this test and the frame outlives it, so the frame must be given
    // back its own controller before the test ends.
    frame().set_reader_controller(&window());
}

TEST_F(FrameScripts, WindowOpenWithATargetPlacesTheNewWindow)
{
    folder.write_book("other.prc", test::long_text(6));
    ASSERT_TRUE(run("window.open('other.prc', '_blank', 10, 20, 300, 200);"));
    ASSERT_EQ(session.windows.size(), 2u);
    ScriptWindow& popup = *session.windows[1];
    // The numbers after the target are top, left, width and height in that order, so 10 is the y
    // and 20 the x.
    EXPECT_EQ(popup.placed.y, 10);
    EXPECT_EQ(popup.placed.x, 20);
    EXPECT_EQ(popup.placed.width, 300);
    EXPECT_EQ(popup.placed.height, 200);
    EXPECT_EQ(shown(*popup.browser), folder.path("other.prc"));
    // The main window still shows its book.
    EXPECT_EQ(shown(frame()), book_path);
}

TEST_F(FrameScripts, TheTextSizeStepsThroughTheController)
{
    const int32_t size = window().size;
    ASSERT_TRUE(run("window.increase_font();"));
    EXPECT_GT(window().size, size);
    // Two steps down are needed: the first only takes back the increase above, and the second goes
    // below the starting size.
    ASSERT_TRUE(run("decrease_font(); decrease_font();"));
    EXPECT_LT(window().size, size);
}

TEST_F(FrameScripts, WordListAndSearchHistoryOpenTheirDatabasesWithTheCommand)
{
    window().messages.clear();
    EXPECT_TRUE(run("window.display_wordlist();"));
    EXPECT_TRUE(run("window.display_search_history();"));
    // Neither database is there: each open fails naming its command.
    std::vector<std::string> texts;
    // Both runs succeed although both opens fail, so the messages are what shows the command each
    // link carried, written as script text.
    for (const test::ShownMessage& m : window().messages)
        texts.push_back(m.text);
    EXPECT_EQ(texts,
        (std::vector<std::string> {"Could not open: oeb:database(display_wordlist())",
            "Could not open: oeb:database(display_search_history())"}));
    EXPECT_EQ(shown(frame()), book_path);
}

// A wrong number or text is dropped and the script goes on, but a wrong kind in the place of the
// record fails the script.
TEST_F(FrameScripts, ARecordArgumentMustBeAnIndexEntry)
{
    // Anything but a record as the last argument is the wrong kind.
    EXPECT_FALSE(run("window.add_entry_to_wordlist('word', 5);"));
}

TEST_F(FrameScripts, TheWindowsOwnFunctionsAndPropertiesStayItsOwn)
{
    // hash is also the name of a host object, yet the variable declared by the script wins when
    // the bare name is read.
    ASSERT_TRUE(run("a = parseInt('42'); b = window.parseInt('7'); c = isNaN(NaN);"
                    " d = TYPE_UINT; var hash = 'mine'; e = hash; f = navigator.appVersion;"));
    EXPECT_EQ(member(u"a"), "42");
    EXPECT_EQ(member(u"b"), "7");
    EXPECT_EQ(member(u"c"), "true");
    EXPECT_EQ(member(u"d"), "2");
    EXPECT_EQ(member(u"e"), "mine");
    EXPECT_EQ(member(u"f"), narrow(SharedWString(WINDOW_APP_VERSION)));
    // A value kept in the window keeps its own members of host names.
    ASSERT_TRUE(run("var o = new Object(); o.index = 3; g = o.index;"));
    EXPECT_EQ(member(u"g"), "3");
    // The timers are the window's own.
    EXPECT_FALSE(run("setTimeout('x = 1', 10);"));
    // The member table accepts the set-timeout name for the window, but the call itself fails the
    // script, both bare and through window.
    EXPECT_FALSE(run("window.setTimeout('x = 1', 10);"));
}

// ---- element scripts ----

TEST_F(FrameScripts, ElementScriptsRunInNavigationModeTwoAndGiveTheirResult)
{
    // -1 is a marker for "not called yet". The host's callback runs in the middle of alert(),
    // which lets the test see the mode while the script is still running.
    int32_t mode = -1;
    host().on_call = [&] { mode = frame().navigation_mode(); };
    SharedWString out;
    ASSERT_TRUE(
        frame().run_element_script(nullptr, wide("alert('a'); return 6 * 7;"), Point {1, 2}, &out));
    EXPECT_EQ(mode, NAVIGATION_ELEMENT_SCRIPT);
    EXPECT_EQ(frame().navigation_mode(), NAVIGATION_ORDINARY);
    EXPECT_EQ(narrow(out), "42");
    // The point given to the run is kept by the frame as its activation point after the script has
    // ended.
    EXPECT_EQ(frame().activation_point().x, 1);

    // A running script leaves another mode as it found it.
    frame().set_navigation_mode(NAVIGATION_REPLACE);
    ASSERT_TRUE(run("alert('b');"));
    EXPECT_EQ(mode, NAVIGATION_REPLACE);
    EXPECT_EQ(frame().navigation_mode(), NAVIGATION_REPLACE);
    frame().set_navigation_mode(NAVIGATION_ORDINARY);
    // The callback holds a reference to the local variable mode, so it is removed before that
    // variable goes away.
    host().on_call = nullptr;
}

TEST_F(FrameScripts, AFormControlIsTheScriptsThisAndOtherElementsLeaveTheWindow)
{
    Ref<TextField> field = make_counted<TextField>();
    ASSERT_TRUE(field->set_text(wide("typed")));
    ASSERT_TRUE(
        frame().run_element_script(field.get(), wide("this.value = this.value + '!';"), Point {}));
    EXPECT_EQ(narrow(field->text()), "typed!");
    // The script held the control as its this. A count of 1 shows that this reference was given
    // back and only the test's own is left.
    EXPECT_EQ(field->references(), 1);
    // Without a control, this is the window, so the property set here is read back as a member of
    // the window.
    ASSERT_TRUE(frame().run_element_script(nullptr, wide("this.marked = 1;"), Point {}));
    EXPECT_EQ(member(u"marked"), "1");
}

TEST_F(FrameScripts, FunctionsAnElementScriptDeclaresCanBeCalled)
{
    // In the text that declares them, before and after their declaration,
    // from a function of the same text, and through its return.
    SharedWString out;
    // early calls twice above its declaration and gets 8; both(20) calls it from another function,
    // 20 * 2 + 1 = 41; the returned twice(21) gives the 42 found in out.
    ASSERT_TRUE(frame().run_element_script(nullptr,
        wide("early = twice(4); function twice(n) { return n * 2; }"
             " function both(n) { return twice(n) + 1; } late = both(20); return twice(21);"),
        Point {}, &out));
    EXPECT_EQ(narrow(out), "42");
    EXPECT_EQ(member(u"early"), "8");
    EXPECT_EQ(member(u"late"), "41");
    // A control's script likewise, with the control as its this.
    Ref<TextField> field = make_counted<TextField>();
    ASSERT_TRUE(field->set_text(wide("typed")));
    ASSERT_TRUE(frame().run_element_script(field.get(),
        wide("function mark(t) { return t + '!'; } this.value = mark(this.value);"), Point {}));
    EXPECT_EQ(narrow(field->text()), "typed!");
}

TEST_F(FrameScripts, AScriptThatDoesNotCompileShowsTheParseMessageOnce)
{
    // The output starts with a text in it, so finding it empty afterwards proves that a failed run
    // clears it.
    SharedWString out = wide("left over");
    window().messages.clear();
    EXPECT_FALSE(frame().run_element_script(nullptr, wide("x = ;"), Point {}, &out));
    ASSERT_EQ(window().messages.size(), 1u);
    EXPECT_EQ(window().messages[0].id, STR_ERROR_WHILE_PARSING_SCRIPT);
    EXPECT_EQ(window().messages[0].style, MESSAGE_ERROR);
    EXPECT_EQ(window().messages[0].text, "Error while parsing script");
    EXPECT_TRUE(out.is_empty());
    // A script that fails while running shows nothing and gives no text.
    window().messages.clear();
    // This text parses and fails only when it runs. The caller gets false in both cases, but only
    // the parse error is shown to the user.
    EXPECT_FALSE(frame().run_element_script(nullptr, wide("history.back.x();"), Point {}, &out));
    EXPECT_TRUE(window().messages.empty());
    EXPECT_TRUE(out.is_empty());
}

TEST_F(FrameScripts, ALinkOfThePageRunsItsScriptThroughTheFrame)
{
    // The page's links are listed once it has been laid out, so it is drawn and the messages are
    // handled before the items are asked for.
    frame().repaint_area();
    platform::pump_messages();
    ActiveItemList* items = nullptr;
    ASSERT_NE(frame().formatter(), nullptr);
    ASSERT_TRUE(frame().formatter()->current_page(items));
    ASSERT_NE(items, nullptr);
    ASSERT_GE(items->count(), 3u);
    // "four", "alert", "refused" in the page's order.
    frame().activate_item(1, Point {30, 12});
    // The point of the activation travels through the frame to the script's popup, hence 30,12.
    EXPECT_EQ(host().calls, std::vector<std::string> {"popup from the page 2 at 30,12"});
    // This link is taken last because it leaves the page: the item numbers count the links of the
    // page shown.
    frame().activate_item(0, Point {3, 4});
    EXPECT_EQ(frame().current_page(), 4);
}

} // namespace
} // namespace quil::script_test
