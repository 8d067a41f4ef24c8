// The browser frame over real book files and a session of headless
// windows: its panes and the preview split, the frame a target names,
// pop-up windows (named by a counter, capped, closed again when their
// link fails), the host's say, tiling, focus moves and the availability
// of forward and back.
#include "browser/browser_frame.h"

#include "browser/tests/frame_fixture.h"
#include "browser/tests/frame_session_fixture.h"
#include "browser/view_commands.h"
#include "database/book_database.h"
#include "database/book_record_set.h"
#include "platform/loop/event_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using test::narrow;
using test::wide;

using test::TestEntry;
using test::TestSession;

// A host that refuses what it is told to and records what it hears.
class RecordingHost : public FrameHost {
public:
    // The answers given to the frame. Tests flip them between calls to see the same request
    // refused and then let through.
    bool allow_navigation = true;
    bool allow_code = true;
    std::vector<std::string> event_code;

    bool allow_event_code(BrowserFrame&, const SharedWString& code, int32_t, uint32_t) override
    {
        // Recorded before the answer is given, so refused code appears in the list too. The
        // navigations below are kept the same way.
        event_code.push_back(narrow(code));
        return allow_code;
    }
    int loaded_notices = 0, position_notices = 0;
    std::vector<std::string> navigations;

    bool allow_navigate(BrowserFrame&, const SharedWString& text, uint32_t) override
    {
        navigations.push_back(narrow(text));
        return allow_navigation;
    }
    void loaded(BrowserFrame&, uint32_t) override { ++loaded_notices; }
    void position_changed(BrowserFrame&, uint32_t) override { ++position_notices; }
};

// The main window is entries[0] of the session, and pop-ups follow in the order they were made.
// The folder is declared before the session so that it is destroyed after it, while books may
// still be open.
class BrowserFrameTest : public ::testing::Test {
protected:
    test::BookFolder folder;
    TestSession session;
    // The default of 40 paragraphs fills more than one page, which the tests that turn pages
    // depend on. Tests that need just something to open pass a small number.
    std::string book(const std::string& name = "novel.prc", int paragraphs = 40)
    {
        return folder.write_book(name, test::long_text(paragraphs));
    }
};

TEST_F(BrowserFrameTest, StartPlacesTheFrameAsTheOnlyPaneMain)
{
    BrowserFrame& frame = session.main();
    ASSERT_EQ(frame.frame_set().pane_count(), 1u);
    EXPECT_EQ(narrow(frame.frame_set().pane(0).name), "_main");
    // Pane and frame point at each other, so both directions are checked: the pane's child here
    // and the frame's parent next.
    EXPECT_EQ(frame.frame_set().pane(0).child, &frame);
    EXPECT_EQ(frame.parent(), &frame.frame_set());
    EXPECT_EQ(frame.area(), (Rect {0, 0, TestSession::WIDTH, TestSession::HEIGHT}));
}

TEST_F(BrowserFrameTest, TargetsChooseTheFrameALinkOpensIn)
{
    const std::string novel = book();
    BrowserFrame& frame = session.main();
    // A book has to be shown first, since the links below give a bare file name that is resolved
    // against it.
    ASSERT_TRUE(frame.open_link(wide(novel), true));

    struct Case {
        const char* target;
        bool same_frame;
        std::vector<std::string> windows_after;
    };
    // The cases share one session and run in order, so each list of windows includes those opened
    // by the cases before it. Moving a case changes what the later ones expect.
    const Case cases[] = {
        {"_self", true, {"main1"}},
        {"_top", true, {"main1"}},
        {"", true, {"main1"}},
        {"_blank", false, {"main1", "wnd1"}},
        {"_blank", false, {"main1", "wnd1", "wnd2"}},
        {"notes", false, {"main1", "wnd1", "wnd2", "notes"}},
        // A second link to the same name opens in that window.
        {"notes", false, {"main1", "wnd1", "wnd2", "notes"}},
    };
    // Links of the page are relative to the book shown; the window they
    // open in gets them made absolute.
    for (const Case& c : cases) {
        EXPECT_TRUE(frame.open_link_in_target(wide("novel.prc"), wide(c.target))) << c.target;
        EXPECT_EQ(session.names(), c.windows_after) << c.target;
        // For "_blank" the lookup gives null even after a window was opened, so the document check
        // below applies to the targets that name a frame.
        EXPECT_EQ(frame.find_target(wide(c.target)) == &frame, c.same_frame) << c.target;
        PageFrame* target = frame.find_target(wide(c.target));
        if (target) {
            EXPECT_NE(target->document(), nullptr) << c.target;
        }
    }
    // Looking up a target makes no window. The four entries counted below are main1, wnd1, wnd2
    // and notes, all from the loop above.
    EXPECT_EQ(frame.find_target(wide("_blank")), nullptr);
    EXPECT_EQ(frame.find_target(wide("nowhere")), nullptr);
    ASSERT_EQ(session.entries.size(), 4u);
    // Pop-up windows take the top left quarter of the work area.
    const platform::IntRect work = platform::get_work_area();
    EXPECT_EQ(session.entries[1]->placed,
        (Rect {work.left, work.top, work.width() / 2, work.height() / 2}));
}

TEST_F(BrowserFrameTest, AFailedOpenInANewWindowClosesTheWindowAgain)
{
    BrowserFrame& frame = session.main();
    const std::string missing = folder.path("missing.prc");
    EXPECT_FALSE(frame.open_link_in_target(wide(missing), wide("_blank")));
    EXPECT_FALSE(frame.open_link_in_target(wide(missing), wide("notes")));
    EXPECT_EQ(session.names(), std::vector<std::string> {"main1"});
    // Two closings show that both windows were really made and then taken away, not that the open
    // failed before making them.
    EXPECT_EQ(session.closed.size(), 2u);

    // A window that cannot be made fails the open.
    session.refuse_windows = true;
    // The book exists this time, so the refused window is the one reason for the failure.
    EXPECT_FALSE(frame.open_link_in_target(wide(book()), wide("_blank")));
    EXPECT_EQ(session.names(), std::vector<std::string> {"main1"});
}

TEST_F(BrowserFrameTest, OnlySoManyPopUpsOpenAtOnce)
{
    const std::string novel = book("small.prc", 2);
    BrowserFrame& frame = session.main();
    for (uint32_t i = 0; i < MAX_OPEN_POPUPS; ++i)
        ASSERT_TRUE(frame.open_link_in_target(wide(novel), wide("_blank"))) << i;
    EXPECT_FALSE(frame.open_link_in_target(wide(novel), wide("_blank")));
    // The cap holds for a window with a name of its own as well as for the ones named by the
    // counter.
    EXPECT_FALSE(frame.open_link_in_target(wide(novel), wide("another")));
    // The extra entry is the main window, which does not count against the cap.
    EXPECT_EQ(session.entries.size(), MAX_OPEN_POPUPS + 1);
    // A window that closes makes room again; its number is not reused.
    session.close(session.entries[1].get());
    ASSERT_TRUE(frame.open_link_in_target(wide(novel), wide("_blank")));
    EXPECT_EQ(narrow(session.entries.back()->name()), "wnd11");
}

TEST_F(BrowserFrameTest, TheHostDecidesOverNavigationAndNewWindows)
{
    const std::string novel = book();
    BrowserFrame& frame = session.main();
    RecordingHost host;
    frame.set_host(&host, 7);

    host.allow_navigation = false;
    EXPECT_FALSE(frame.navigate(wide(novel), true));
    // A refused navigation must leave the frame as it was, here without a document.
    EXPECT_EQ(frame.document(), nullptr);
    host.allow_navigation = true;
    EXPECT_TRUE(frame.navigate(wide(novel), true));
    EXPECT_NE(frame.document(), nullptr);
    // Both attempts are counted because the host records the text before it answers. The position
    // notices are checked with a lower bound since their exact number does not matter here.
    EXPECT_EQ(host.navigations.size(), 2u);
    EXPECT_GE(host.position_notices, 1);

    // The host opens no windows: "_blank" and unknown names fail.
    EXPECT_FALSE(frame.open_link_in_target(wide("novel.prc"), wide("_blank")));
    EXPECT_FALSE(frame.open_link_in_target(wide("novel.prc"), wide("notes")));
    // "_self" needs no new window, so it still works under a host that opens none.
    EXPECT_TRUE(frame.open_link_in_target(wide("novel.prc"), wide("_self")));
    EXPECT_EQ(session.names(), std::vector<std::string> {"main1"});
}

TEST_F(BrowserFrameTest, TilingInRowsStacksThePopUpsFromTheTop)
{
    // A fixed work area gives whole numbers below, whatever screen the test runs on: 600 / 3 = 200
    // for rows and 900 / 4 = 225 for columns.
    platform::set_default_work_area({0, 0, 900, 600});
    const std::string novel = book("small.prc", 2);
    BrowserFrame& frame = session.main();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(frame.open_link_in_target(wide(novel), wide("_blank")));
    // With both arguments true the three pop-ups share the height and the main window is left out.
    // With both false the main window joins them, giving four columns, the last one starting at 3
    // * 225 = 675.
    frame.tile_popups(true, true);
    EXPECT_EQ(session.entries[1]->placed, (Rect {0, 0, 900, 200}));
    EXPECT_EQ(session.entries[2]->placed, (Rect {0, 200, 900, 200}));
    EXPECT_EQ(session.entries[3]->placed, (Rect {0, 400, 900, 200}));
    frame.tile_popups(false, false);
    EXPECT_EQ(session.entries[0]->placed, (Rect {0, 0, 225, 600}));
    EXPECT_EQ(session.entries[3]->placed, (Rect {675, 0, 225, 600}));

    // A window without a name is passed over.
    ASSERT_NE(session.create_popup_entry(SharedWString(), {1, 2, 3, 4}, 0, 0), nullptr);
    frame.tile_popups(true, true);
    // The unnamed window is not moved but still counts in the division: 600 / 4 = 150. The third
    // pop-up therefore starts at 300, and the strip from 450 down stays empty.
    EXPECT_EQ(session.entries[1]->placed, (Rect {0, 0, 900, 150}));
    EXPECT_EQ(session.entries[3]->placed, (Rect {0, 300, 900, 150}));
    EXPECT_EQ(session.entries[4]->placed, (Rect {1, 2, 3, 4}));
}

TEST_F(BrowserFrameTest, ForwardAndBackAreAvailableWhereTheHistoryLeads)
{
    BrowserFrame& frame = session.main();
    EXPECT_FALSE(frame.is_command_enabled(RC_BACK));
    ASSERT_TRUE(frame.open_link(wide(book("one.prc")), true));
    ASSERT_TRUE(frame.open_link(wide(book("two.prc")), true));
    // The second book is the newest step of the history, so there is nowhere to go forward to.
    // Going back makes Forward available, and going forward returns to the end and takes it away
    // again.
    EXPECT_FALSE(frame.is_command_enabled(RC_HISTORY_FORWARD));
    EXPECT_TRUE(frame.is_command_enabled(RC_BACK));
    ASSERT_TRUE(frame.back());
    EXPECT_TRUE(frame.is_command_enabled(RC_HISTORY_FORWARD));
    ASSERT_TRUE(frame.forward());
    EXPECT_FALSE(frame.is_command_enabled(RC_HISTORY_FORWARD));
}

TEST_F(BrowserFrameTest, ThePreviewSplitShowsTheDocumentInAHiddenPane)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    FrameSetWidget* nested = frame.make_preview_split(frame.frame_set());
    ASSERT_NE(nested, nullptr);
    // The split only builds the nested panes. This call moves the frame into them, after which its
    // parent is the nested set and no longer the outer one.
    frame.place_as_main(*nested);
    ASSERT_EQ(frame.frame_set().pane_count(), 2u);
    EXPECT_EQ(narrow(frame.frame_set().pane(0).name), "_main_pane");
    EXPECT_EQ(narrow(frame.frame_set().pane(1).name), "_preview_pane");
    ASSERT_EQ(frame.child_frame_count(), 1u);
    // Both frames hold the same document object, so the preview does not open the book a second
    // time.
    EXPECT_EQ(frame.child_frame(0).document(), frame.document());
    EXPECT_EQ(frame.parent(), nested);

    // The second argument receives the area left over, which is of no interest here. The temporary
    // lives until the end of the statement, long enough for the call to write to it.
    frame.frame_set().layout({0, 0, 240, 160}, *std::make_unique<Rect>());
    // The preview pane exists but is hidden, so the main frame still gets the whole 240 by 160.
    EXPECT_EQ(frame.area(), (Rect {0, 0, 240, 160}));
    frame.frame_set().show_preview_pane(true);
    // The main pane keeps three fifths of the height, 160 * 3 / 5 = 96. The preview gets the other
    // 64 less a border of 3 on each side: top 96 + 3 = 99, height 64 - 6 = 58, width 240 - 6 =
    // 234.
    EXPECT_EQ(frame.area(), (Rect {0, 0, 240, 96}));
    EXPECT_EQ(frame.child_frame(0).area(), (Rect {3, 99, 234, 58}));

    // Closing the document collapses the split to the single pane.
    frame.collapse_frame_set();
    ASSERT_EQ(frame.frame_set().pane_count(), 1u);
    EXPECT_EQ(frame.frame_set().pane(0).child, &frame);
    EXPECT_EQ(frame.child_frame_count(), 0u);
}

TEST_F(BrowserFrameTest, TheFocusCommandWithNothingPendingFocusesTheContent)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    // Opening a book does not by itself give the content the focus, so the change after the
    // command is the command's doing.
    EXPECT_FALSE(frame.page_view().is_focused());
    frame.do_command(RC_FOCUS_FRAME);
    EXPECT_TRUE(frame.page_view().is_focused());
    EXPECT_EQ(frame.focus_mode(), FOCUS_NOTHING_PENDING);
}

TEST_F(BrowserFrameTest, TheQueuedFocusCommandTakesTheKeyboardOnlyFromTheFramesOwnWindows)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    // The static makes the registration run once in the process, so a repeated run of the test
    // does not register the same class name again.
    static const bool registered = [] {
        platform::WindowClass cls;
        cls.name = "QuilFrameOtherControl";
        cls.proc = platform::def_window_proc;
        return platform::register_class(cls);
    }();
    ASSERT_TRUE(registered);
    const platform::WindowHandle window = session.surface.window_handle();
    // The command run with the keyboard in a control of that parent (none:
    // a window of its own); where the keyboard is afterwards.
    auto keyboard_after_command = [&](platform::WindowHandle parent) {
        // Without a parent the control is a window at the top level and must not carry the child
        // style. With one it lies inside the page's own window.
        const platform::WindowHandle control = platform::create_window("QuilFrameOtherControl", "",
            parent ? platform::WS_CHILD | platform::WS_VISIBLE : platform::WS_VISIBLE, 0, 0, 20, 20,
            parent, nullptr);
        EXPECT_NE(control, nullptr);
        (void)platform::set_focus(control);
        // The control already holds the keyboard at this point, which stands for a user who moved
        // on while the command was still queued.
        frame.do_command(RC_FOCUS_FRAME);
        // Read before the control is destroyed, because a destroyed window cannot keep the
        // keyboard and the answer would be lost.
        const platform::WindowHandle focus = platform::get_focus();
        EXPECT_EQ(frame.focus_mode(), FOCUS_NOTHING_PENDING);
        platform::destroy_window(control);
        // The frame's content has no window of its own here, so the keyboard in the session's
        // window counts as being in the page.
        return focus == control ? "the control" : focus == window ? "the page" : "elsewhere";
    };
    // A control elsewhere that the user went to before the command ran (the
    // program's search box, a note's field) keeps the keyboard.
    EXPECT_STREQ(keyboard_after_command(nullptr), "the control");
    EXPECT_FALSE(frame.page_view().is_focused());
    // From a window inside the frame's own the page takes it.
    EXPECT_STREQ(keyboard_after_command(window), "the page");
    EXPECT_TRUE(frame.page_view().is_focused());
}

TEST_F(BrowserFrameTest, MovingPastTheLastPaneTurnsThePage)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    const int32_t page = frame.current_page();
    // With one pane, moving on from it means leaving the last pane. The page turns, and the mode
    // notes that the first pane is to be focused when the queued command runs.
    EXPECT_TRUE(frame.move_focus_between_panes(true, 0, 0));
    EXPECT_EQ(frame.current_page(), page + 1);
    EXPECT_EQ(frame.focus_mode(), FOCUS_FIRST_PANE);
    frame.do_command(RC_FOCUS_FRAME);
    EXPECT_EQ(frame.focus_mode(), FOCUS_NOTHING_PENDING);
}

TEST_F(BrowserFrameTest, AtTheLastPageTheFocusStaysAndIsRestoredByTheFocusCommand)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    ASSERT_TRUE(frame.go_to_last_page());
    const int32_t last = frame.current_page();
    // There is no page left to turn to, so the call returns false and asks for the old focus to be
    // restored instead.
    EXPECT_FALSE(frame.move_focus_between_panes(true, 0, 0));
    EXPECT_EQ(frame.current_page(), last);
    EXPECT_EQ(frame.focus_mode(), FOCUS_RESTORE_PATH);
    // The session's entry records scheduled commands without running them. The test first checks
    // that the command was queued and then runs it by hand.
    const std::vector<int32_t>& queued = session.entries[0]->scheduled;
    EXPECT_NE(std::find(queued.begin(), queued.end(), RC_FOCUS_FRAME), queued.end());
    frame.do_command(RC_FOCUS_FRAME);
    EXPECT_EQ(frame.focus_mode(), FOCUS_NOTHING_PENDING);
    EXPECT_TRUE(frame.page_view().is_focused());
}

TEST_F(BrowserFrameTest, BackAndForwardFocusTheLinkTheReaderLeftFrom)
{
    BrowserFrame& frame = session.main();
    const std::string one = book("one.prc", 3);
    const std::string two = book("two.prc", 3);
    std::string links = "<html><body><p>Links:</p><p>";
    // Three links, numbered 0 to 2. Link 1 leads to the second book, and its neighbours lead
    // elsewhere, so a focus restored to the wrong link would show.
    for (const std::string& target : {one, two, one})
        links += "<a href=\"" + target + "\">a link</a> and ";
    const std::string start
        = folder.write_book("links.prc", links + "</p>" + test::long_text(3) + "</body></html>");
    ASSERT_TRUE(frame.open_link(wide(start), true));
    frame.paint(nullptr); // lays the page and its links out
    ASSERT_GE(frame.item_count(), 3);
    ASSERT_TRUE(frame.focus_item(1));
    // The other book opens (as the focused link opens it); Back brings the
    // reader to the link it left from, focused once the focus moves next.
    ASSERT_TRUE(frame.open_link(wide(two), true));
    frame.paint(nullptr);
    EXPECT_EQ(frame.current_item(), -1);
    // Emptied so that a focus command found in the list after Back must have been queued by Back
    // or by the painting that follows it.
    session.entries[0]->scheduled.clear();
    ASSERT_TRUE(frame.back());
    frame.paint(nullptr);
    EXPECT_EQ(frame.focus_mode(), FOCUS_RESTORE_PATH);
    // The page shown again queued the focus command that restores it.
    const std::vector<int32_t>& queued = session.entries[0]->scheduled;
    EXPECT_NE(std::find(queued.begin(), queued.end(), RC_FOCUS_FRAME), queued.end());
    frame.do_command(RC_FOCUS_FRAME);
    // Back by itself sets just the pending mode. The link gets its focus when the command runs,
    // which also clears the mode.
    EXPECT_EQ(frame.current_item(), 1);
    EXPECT_EQ(frame.focus_mode(), FOCUS_NOTHING_PENDING);

    // Forward and Back again: the other book had no link focused, and the
    // entry of the first book still names the link it was left from.
    ASSERT_TRUE(frame.focus_item(2));
    ASSERT_TRUE(frame.forward());
    frame.paint(nullptr);
    frame.do_command(RC_FOCUS_FRAME);
    EXPECT_EQ(frame.current_item(), -1);
    ASSERT_TRUE(frame.back());
    frame.do_command(RC_FOCUS_FRAME);
    // Link 2 was focused just before Forward, yet Back returns to link 1. Leaving through the
    // history does not overwrite the link stored when the other book was opened.
    EXPECT_EQ(frame.current_item(), 1);
}

TEST_F(BrowserFrameTest, ChildFramesHandedOverAreKeptOrEnded)
{
    BrowserFrame& frame = session.main();
    auto kept = std::make_unique<PageFrame>();
    // The raw pointer is kept because the unique pointer is empty after the move. It serves to
    // show that the very same frame was taken over.
    PageFrame* kept_frame = kept.get();
    frame.child_frame_event(std::move(kept), false);
    // The flag set to true ends the frame instead of keeping it, and the null frame in the next
    // call is ignored. That leaves a count of one.
    frame.child_frame_event(std::make_unique<PageFrame>(), true);
    frame.child_frame_event(nullptr, false);
    ASSERT_EQ(frame.child_frame_count(), 1u);
    EXPECT_EQ(&frame.child_frame(0), kept_frame);
    // Collapsing the panes ends them.
    frame.collapse_frame_set();
    EXPECT_EQ(frame.child_frame_count(), 0u);
}

// A member of the window as the scripts see it.
ScriptValue window_member(BrowserFrame& frame, ScriptHeap& heap, const char16_t* name)
{
    ScriptStatus st;
    MemberRef ref;
    FrameScriptObject& window = frame.script_object();
    // An unknown name shows up in the status, and the value is then not asked for. Whatever else
    // comes back belongs to the caller, who must release it unless it is SCRIPT_NONE.
    window.resolve_member(st, MemberName::from_text(ScriptText(name)), ref, false);
    ScriptValue out = SCRIPT_NONE;
    if (st.ok())
        window.get_value(st, ref, heap, out, 0);
    return st.ok() ? out : SCRIPT_NONE;
}

double window_number(BrowserFrame& frame, ScriptHeap& heap, const char16_t* name)
{
    ScriptValue v = window_member(frame, heap, name);
    // The answer stays -1 for a missing member and for one that is not a number, so tests can use
    // it to show that a variable is gone. The heap stores whole and other numbers as different
    // kinds, hence the two reads.
    double d = -1;
    if (v != SCRIPT_NONE && value_kind(v) == SV_INTEGER)
        d = heap.integer_at(v);
    else if (v != SCRIPT_NONE && value_kind(v) == SV_NUMBER)
        d = heap.number_at(v);
    // Released after the number has been copied out, as the value may not be read from the heap
    // afterwards.
    if (v != SCRIPT_NONE)
        heap.release(v);
    return d;
}

TEST_F(BrowserFrameTest, EventCodeRunsInTheWindowsScopeWhenTheHostAllowsIt)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.script_context().is_attached());
    EXPECT_TRUE(frame.run_event_code(wide("x = 6 * 7;"), 0));
    // The second run reads x from the first, which shows that variables outlive one piece of event
    // code: 6 * 7 + 1 = 43.
    EXPECT_TRUE(frame.run_event_code(wide("y = x + 1;"), 0));
    EXPECT_EQ(window_number(frame, session.heap, u"y"), 43);
    EXPECT_FALSE(frame.run_event_code(wide("y = ;"), 0));
    // Code that does not end is stopped by the step budget.
    session.engine.limits().max_steps = 20000;
    EXPECT_FALSE(frame.run_event_code(wide("for (;;) { y = y; }"), 0));
    // The limit is a setting and not a counter: a run that used up its steps must leave it
    // unchanged for the next one.
    EXPECT_EQ(session.engine.limits().max_steps, 20000u);

    RecordingHost host;
    frame.set_host(&host, 0);
    host.allow_code = false;
    EXPECT_FALSE(frame.run_event_code(wide("y = 1;"), 0));
    // Still 43, so the refused code did not run at all.
    EXPECT_EQ(window_number(frame, session.heap, u"y"), 43);
    host.allow_code = true;
    EXPECT_TRUE(frame.run_event_code(wide("y = 2;"), 0));
    EXPECT_EQ(window_number(frame, session.heap, u"y"), 2);
    // The refused code is listed as well, because the host is asked before anything runs. The code
    // run before the host was set is not.
    EXPECT_EQ(host.event_code, (std::vector<std::string> {"y = 1;", "y = 2;"}));
    // The host is local to this test while the frame belongs to the session, so it is detached
    // before it goes out of scope.
    frame.set_host(nullptr, 0);
}

// A window of its own whose timer messages go to a timer table, on a fake
// clock.
class TimerWindow {
public:
    TimerWindow()
    {
        static const bool registered = [] {
            platform::WindowClass cls;
            cls.name = "QuilFrameTimers";
            cls.proc = [](platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
                // The table is found through the window's user data, which is empty until the
                // constructor sets it. Messages that arrive before that, such as those sent during
                // creation, must pass it by.
                if (m == platform::WM_TIMER)
                    if (auto* t = reinterpret_cast<WindowTimers*>(platform::window_user_data(w)))
                        t->on_timer(TimerId(wp));
                return platform::def_window_proc(w, m, wp, lp);
            };
            return platform::register_class(cls);
        }();
        EXPECT_TRUE(registered);
        // The fake clock is in place before the window and its timers exist, so due times are
        // counted on it from the start.
        platform::set_loop_clock(&m_clock);
        m_window = platform::create_window("QuilFrameTimers", "", 0, 0, 0, 0, 0, nullptr, nullptr);
        timers.attach_window(m_window);
        platform::set_window_user_data(m_window, reinterpret_cast<intptr_t>(&timers));
    }
    // The window goes first, and then the loop lets go of the clock. The clock is a member and is
    // destroyed after this body, so the loop must not point at it any longer.
    ~TimerWindow()
    {
        platform::destroy_window(m_window);
        platform::set_loop_clock(nullptr);
    }
    // Time moves in steps of 10 ms and the queue is emptied after each step, so timers fire in the
    // order they fall due. A span that is not a multiple of 10 is rounded up.
    void run_for(int64_t ms)
    {
        for (int64_t t = 0; t < ms; t += 10) {
            m_clock.advance(10);
            platform::Message m;
            while (platform::peek_message(m, nullptr, 0, 0, platform::PM_REMOVE))
                platform::dispatch_message(m);
        }
    }

    WindowTimers timers;

private:
    platform::FakeClock m_clock;
    platform::WindowHandle m_window = nullptr;
};

TEST_F(BrowserFrameTest, PageTimersRunOnTheWindowsTimersWhileThePageStays)
{
    TimerWindow window;
    // Set before the pop-up is made, so that its timers go to this table and run on the fake
    // clock.
    session.popup_timers = &window.timers;
    auto* frame
        = dynamic_cast<BrowserFrame*>(session.main().create_popup(wide("timed"), nullptr, 0, 0));
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->open_link(wide(book()), true));
    // Gives -1 when the page has no n, as window_number does for missing members.
    auto n = [&] { return window_number(*frame, session.heap, u"n"); };

    ASSERT_TRUE(frame->run_event_code(
        wide("n = 0; t = setTimeout('n = n + 1', 100); i = setInterval('n = n + 10', 50);"), 0));
    // Each timer has an id of its own, none of them an address.
    const double t = window_number(*frame, session.heap, u"t");
    const double i = window_number(*frame, session.heap, u"i");
    EXPECT_NE(t, i);
    for (double id : {t, i}) {
        EXPECT_GE(id, 1);
        EXPECT_LT(id, 0x10000);
    }
    EXPECT_EQ(frame->script_context().pending_timers(), 2u);
    window.run_for(120);
    // In 120 ms the repeating timer fires at 50 and 100 and the other one once at 100: 2 * 10 + 1
    // = 21. The next repeat at 150 is not reached.
    EXPECT_EQ(n(), 21);
    EXPECT_EQ(frame->script_context().pending_timers(), 1u); // the one-shot timer is done
    ASSERT_TRUE(frame->run_event_code(wide("clearInterval(i);"), 0));
    window.run_for(200);
    EXPECT_EQ(n(), 21);
    // Clearing the repeating timer also takes it out of the window's table, not just out of the
    // script's list.
    EXPECT_EQ(window.timers.count(), 0u);

    // A repeating timer whose code fails stops.
    ASSERT_TRUE(frame->run_event_code(wide("setInterval('n = n + 1; fails();', 50);"), 0));
    window.run_for(200);
    // The addition runs before the call that fails, so n grows by one. A timer that went on would
    // have fired about four times in 200 ms.
    EXPECT_EQ(n(), 22);
    EXPECT_EQ(frame->script_context().pending_timers(), 0u);

    // The page's timers go with the page, as do its variables; the next
    // book's scripts have timers of their own.
    ASSERT_TRUE(frame->run_event_code(wide("setInterval('n = n + 1', 50);"), 0));
    ASSERT_TRUE(frame->open_link(wide(book("other.prc")), true));
    // The timers are gone as soon as the other book opens, before the clock moves. Running on then
    // shows that nothing was left to fire.
    EXPECT_EQ(frame->script_context().pending_timers(), 0u);
    window.run_for(200);
    EXPECT_EQ(n(), -1); // no n at all
    ASSERT_TRUE(frame->run_event_code(wide("setTimeout('n = 0', 50);"), 0));
    EXPECT_EQ(window.timers.count(), 1u);
    window.run_for(60);
    EXPECT_EQ(n(), 0);
    ASSERT_TRUE(frame->run_event_code(wide("setTimeout('n = 1', 50);"), 0));
    EXPECT_EQ(window.timers.count(), 1u);
    // One timer is still waiting here, so the empty table after the close shows that closing
    // removed it.
    frame->close();
    EXPECT_EQ(window.timers.count(), 0u);
    EXPECT_FALSE(frame->script_context().is_attached());
}

std::vector<uint32_t> live_values(const ScriptHeap& heap)
{
    std::vector<uint32_t> counts;
    // The caller indexes the result with SV_OBJECT, so a kind's place in this list has to equal
    // its own number. Keep that in mind when adding or reordering kinds.
    for (int32_t kind : {SV_BOOLEAN, SV_NUMBER, SV_OBJECT, SV_INTEGER, SV_STRING})
        counts.push_back(heap.live_count(kind));
    return counts;
}

TEST_F(BrowserFrameTest, APagesScriptsKeepNoMemoryOnceItsBookCloses)
{
    // Closures kept in objects of their own scope, and objects that hold
    // each other, built by the page's link and event scripts: reopening the
    // book again and again must not grow the heap.
    BrowserFrame& frame = session.main();
    const std::string novel = book(), other = book("other.prc", 8);
    ASSERT_TRUE(frame.open_link(wide(other), true));
    // Counted with the other book open, because each round ends by opening that book again and so
    // returns to a comparable state.
    const std::vector<uint32_t> start = live_values(session.heap);
    // The object holds the function and the function's scope holds the object, a ring that
    // reference counts alone could not free.
    const std::string keeper
        = "function keeper(n) { var o = new Object(); o.n = n; function get() { return o; }"
          " o.get = get; return o; }";
    // Adds a second ring between a and b, and links each a to the one before it, so that all 200
    // pairs stay reachable from last.
    const std::string build
        = " var last = 0; for (var i = 0; i < 200; i++) { var a = keeper(i); var b = new Object();"
          " a.b = b; b.a = a; b.text = 'page ' + i; a.prev = last; last = a; }";
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(frame.open_link(wide(novel), true)) << round;
        ASSERT_TRUE(frame.run_event_code(wide(keeper + build + " also = last.prev.get().n;"), 0))
            << round;
        // After the loop last carries 199. Its predecessor carries 198, and get returns that same
        // object.
        EXPECT_EQ(window_number(frame, session.heap, u"also"), 198) << round;
        ASSERT_TRUE(
            frame.run_element_script(nullptr, wide(build + " seen = last.get().b.a.n;"), {}))
            << round;
        // The link's script calls keeper, which the event code defined, so both kinds of script
        // share one scope. Going from last to b and back to a ends at last itself, hence 199.
        EXPECT_EQ(window_number(frame, session.heap, u"seen"), 199) << round;
        // One build keeps 200 objects from keeper and 200 partners alive. Without this check the
        // comparison below could pass with nothing ever built.
        EXPECT_GT(live_values(session.heap)[SV_OBJECT], start[SV_OBJECT] + 400) << round;
        ASSERT_TRUE(frame.open_link(wide(other), true)) << round;
        // All kinds must be back at the starting counts in each round, so even a single value left
        // behind by one page fails the test.
        EXPECT_EQ(live_values(session.heap), start) << round;
    }
}

TEST_F(BrowserFrameTest, AScriptThatClosesItsOwnWindowStopsWithoutTouchingTheFreedFrame)
{
    // The window's owner frees a closed window at once; the script that
    // closed it goes on past the call.
    session.free_on_close = true;
    TimerWindow window;
    session.popup_timers = &window.timers;
    const std::string novel = book();
    // The statements after the close write window variables and read a member of navigator, so
    // they use the scope of a window whose frame has already been freed.
    const std::string closing
        = "window.close(); after = 1; v = navigator.appVersion; n = after + 1;";
    struct Case {
        const char* what;
        std::function<void(BrowserFrame&)> run;
    };
    const Case cases[] = {
        {"a link's script",
            [&](BrowserFrame& f) { (void)f.run_element_script(nullptr, wide(closing), {}); }},
        {"event code", [&](BrowserFrame& f) { (void)f.run_event_code(wide(closing), 0); }},
        {"a timer's code",
            [&](BrowserFrame& f) {
                // The repeating timer is still active when the other one closes the window at 20
                // ms, so the close has to end that one too.
                ASSERT_TRUE(f.run_event_code(
                    wide("setTimeout('" + closing + "', 20); setInterval('x = 1', 10);"), 0));
                // Timer code runs just when the clock moves, so this case has to let time pass
                // before the checks in the loop.
                window.run_for(100);
            }},
        {"a closure called after the close",
            [&](BrowserFrame& f) {
                (void)f.run_event_code(wide("function later() { return after; }"
                                            " function shut() { window.close(); return later(); }"
                                            " k = shut(); k = later() + 1;"),
                    0);
            }},
    };
    for (const Case& c : cases) {
        // The same name can be used for each case because the window of the case before it is gone
        // by then.
        auto* frame
            = dynamic_cast<BrowserFrame*>(session.main().create_popup(wide("shut"), nullptr, 0, 0));
        ASSERT_NE(frame, nullptr) << c.what;
        ASSERT_TRUE(frame->open_link(wide(novel), true)) << c.what;
        ASSERT_EQ(session.entries.size(), 2u) << c.what;
        // The frame may have been freed when this returns, so the checks below ask the session and
        // the timer table and leave the pointer alone.
        c.run(*frame);
        EXPECT_EQ(session.entries.size(), 1u) << c.what;
        EXPECT_EQ(window.timers.count(), 0u) << c.what;
    }
    // The main window's scripts run on.
    ASSERT_TRUE(session.main().run_event_code(wide("z = 4;"), 0));
    // The closed windows used the same script heap, so this also shows that they left it in
    // working order.
    EXPECT_EQ(window_number(session.main(), session.heap, u"z"), 4);
}

TEST_F(BrowserFrameTest, NamesNoScopeKnowsAreTheWindowsAndFormsAreTheScopeOutsideIt)
{
    BrowserFrame& frame = session.main();
    const ScriptStack& scope = frame.script_context().scope();
    // The page's forms lie at the bottom and the window above them.
    ASSERT_EQ(scope.size(), 2);
    EXPECT_EQ(scope.mark(), 1);
    ASSERT_EQ(value_kind(scope.at(0)), SV_OBJECT);
    EXPECT_EQ(session.heap.object_at(scope.at(0)).object, &frame.page_forms());
    EXPECT_EQ(session.heap.object_at(scope.at(1)).object,
        static_cast<ScriptObject*>(&frame.script_object()));
    // Neither object has this name yet. The assignment creates it on the window, where the next
    // line finds it.
    EXPECT_TRUE(frame.run_event_code(wide("fresh = 5;"), 0));
    EXPECT_EQ(window_number(frame, session.heap, u"fresh"), 5);
}

TEST_F(BrowserFrameTest, APageChosenWithoutItsNoticeRepaintsTheWholeWindowWhenTheNoticeComes)
{
    BrowserFrame& frame = session.main();
    ASSERT_TRUE(frame.open_link(wide(book()), true));
    ASSERT_NE(frame.formatter(), nullptr);
    // The frame takes part of the window only.
    Rect rest;
    frame.frame_set().layout({0, 0, 100, 80}, rest);
    frame.paint(nullptr);
    // Clears what the painting left to be redrawn, so that the area found at the end stems from
    // the notice alone.
    ASSERT_TRUE(platform::validate_rect(session.surface.window_handle(), nullptr));

    // The page view chosen again without its notice; the notice then owes
    // the whole window.
    bool full = false;
    ASSERT_TRUE(frame.select_content(wide("#p"), false, full, false));
    // The position has changed, but the notice is still owed. The call below delivers it and
    // clears the mark.
    ASSERT_TRUE(frame.notice_pending());
    frame.position_changed();
    EXPECT_FALSE(frame.notice_pending());
    EXPECT_EQ(frame.pane_focus(), frame.current_position());
    platform::IntRect dirty;
    ASSERT_TRUE(platform::get_update_rect(session.surface.window_handle(), &dirty, false));
    // The frame covers just 100 by 80 of the window, so a repaint limited to the frame would give
    // those numbers instead of the full size.
    EXPECT_EQ(dirty.width(), TestSession::WIDTH);
    EXPECT_EQ(dirty.height(), TestSession::HEIGHT);
}

TEST_F(BrowserFrameTest, ClosingTheWindowsFrameClosesTheControllersPopUps)
{
    TestEntry& main = *session.entries[0];
    EXPECT_EQ(main.popup_closes, 0);
    // Closed through the frame itself and not through the session, so the count shows that the
    // frame told its controller, and did so once.
    main.browser->close();
    EXPECT_EQ(main.popup_closes, 1);
}

TEST_F(BrowserFrameTest, ARecordSetIsPublishedToThePagesScriptsAndCleared)
{
    BrowserFrame& frame = session.main();
    // Without a table there is nothing to publish, and the call reports that by returning false.
    EXPECT_FALSE(frame.publish_record_set(nullptr, 0));
    // The reference made here keeps the table alive for the whole test, so the pointer comparison
    // below is valid.
    Ref<BookDatabase> table = Ref<BookDatabase>::adopt(new BookDatabase());
    ASSERT_TRUE(frame.publish_record_set(table.get(), 0));
    ScriptValue v = window_member(frame, session.heap, u"__global_recordset");
    ASSERT_NE(v, SCRIPT_NONE);
    ASSERT_EQ(value_kind(v), SV_OBJECT);
    auto* records = dynamic_cast<BookRecordSet*>(session.heap.object_at(v).object);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->table(), table.get());
    // The value returned by window_member is released before the clearing, so the test holds no
    // reference of its own to the record set.
    session.heap.release(v);

    frame.clear_global_recordset();
    v = window_member(frame, session.heap, u"__global_recordset");
    // The member may be missing altogether or hold something that is not an object. Either way
    // scripts no longer reach the record set.
    EXPECT_TRUE(v == SCRIPT_NONE || value_kind(v) != SV_OBJECT);
    if (v != SCRIPT_NONE)
        session.heap.release(v);
}

} // namespace
} // namespace quil
