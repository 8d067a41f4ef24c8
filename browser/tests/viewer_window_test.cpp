// Viewer window: the key table (turned views included), characters that run
// reader commands, the wheel's direction, dropped files, the hot-key
// toggle, the drops the display delivers, the change notices of a native edit, timers shared by the
// scroller and the timer table, input that stops automatic reading, reading aloud cut short, and
// closing.
#include "browser/viewer_window.h"
#include "platform/ui/input_method.h"
#include "platform/ui/kit/dialog_kit.h"
#include "platform/ui/kit/kit_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The Windows number of the hot-key message. Its lParam holds the modifiers in the low word and
// the virtual key in the high word, which is why the tests build it as make_lparam(0, key).
constexpr uint32_t WM_HOTKEY_MESSAGE = 0x0312;
// Windows has no named constants for the letter keys: the virtual key code is the capital letter
// itself.
constexpr uint32_t VK_A = 'A';

// Takes the place of the root of the drawing tree and logs what the viewer sends to it. A typed
// character comes through key() and lands in both codes and characters, while longer text comes
// through insert_text(). consume is the answer to each key, and the viewer's follow-ups depend on
// it: the user action on Enter and the text size on plus and minus happen only when the tree has
// not taken the key.
struct RecordingRoot : DrawingContext {
    std::vector<uint32_t> codes;
    std::vector<char16_t> characters;
    std::vector<std::u16string> inserted;
    bool consume = false;
    bool insert_text(const char16_t* text, int32_t length) override
    {
        inserted.emplace_back(text, size_t(length));
        return true;
    }
    bool key(const KeyEvent& e) override
    {
        codes.push_back(e.code);
        if (e.code == KEY_CHAR)
            characters.push_back(e.character);
        return consume;
    }
};

struct ViewerFrame : ScrollerFrame {
    int page = 0;
    Rect page_area() override { return {0, 0, 40, 30}; }
    // True for the first four calls and false from the fifth on, so automatic reading would come
    // to an end of the book.
    bool move(int) override { return ++page < 5; }
    bool scroll_to_line(int32_t, int32_t) override { return true; }
    bool frame_key(const KeyEvent&) override { return true; }
};

// Plays the viewer's entry and the scroller's controller in one object, so everything the window
// reaches is held here. The settings are plain flags that a test switches between two messages,
// and the requests are logged in vectors. The scroller is driven through this object as its
// controller and moves the frame member.
struct Site : ViewerSite, ScrollerController {
    RecordingRoot root_context;
    AutoScroller scroller;
    WindowTimers window_timers;
    ViewerFrame frame;
    std::vector<int> commands;
    std::vector<uint32_t> actions;
    std::vector<std::u16string> opened;
    bool speaking = false;
    bool drops_allowed = true;
    bool field_keys = false;
    bool enter_action = false;
    int closed = 0;

    // Detaches in the destructor's body, while frame and the rest of this object still exist; the
    // members are destroyed only after it.
    ~Site() override { scroller.detach(); }
    DrawingContext& root() override { return root_context; }
    AutoScroller& auto_scroller() override { return scroller; }
    ScrollerController& scroller_controller() override { return *this; }
    WindowTimers& timers() override { return window_timers; }
    // Answers whether speech was running and ends it in the same step, so a second call answers
    // false. That is what lets the first input be swallowed and the next one through.
    bool stop_speaking() override { return std::exchange(speaking, false); }
    OpenResult open_link(const std::u16string& link) override
    {
        opened.push_back(link);
        return {};
    }
    void reader_command(int command) override { commands.push_back(command); }
    void user_action(uint32_t key) override { actions.push_back(key); }
    bool accepts_dropped_files() override { return drops_allowed; }
    bool field_navigation() override { return field_keys; }
    bool enter_runs_user_action() override { return enter_action; }
    // A count rather than a flag, so that a second notice for the same window would make the tests
    // fail.
    void window_closed(ViewerWindow&) override { ++closed; }

    ScrollerFrame* scroller_frame() override { return &frame; }
    bool scroller_allowed() override { return true; }
    void set_view_rect(const Rect&, bool) override { }
    void message_box(uint32_t, uint32_t, uint32_t) override { }
    void set_orientation(int) override { }
};

// Opens a viewer on site and gives it the focus, because deliver_key() names no window and relies
// on the focus. The window pointer is not owned here: the object was handed over at opening and
// goes when its window goes. site is declared first and outlives the window, which calls back into
// it.
struct ViewerFixture {
    Site site;
    ViewerWindow* window = nullptr;
    WindowHandle h = nullptr;
    ViewerFixture()
    {
        window = open_viewer_window(
            std::make_unique<ViewerWindow>(&site), {0, 0, 40, 30}, u"Book", false, nullptr);
        EXPECT_NE(window, nullptr);
        h = window->window_handle();
        set_focus(h);
        pump_messages();
    }
    ~ViewerFixture()
    {
        // A test may have closed the window itself. If not, it is closed here, while site can
        // still receive the closing notice.
        if (is_window(h))
            send_message(h, WM_CLOSE, 0, 0);
    }
    // A key pressed with the modifiers held down.
    std::vector<uint32_t> press(uint32_t vk, std::vector<uint32_t> held = {})
    {
        // Cleared first, so the result holds the codes of this press alone.
        site.root_context.codes.clear();
        for (uint32_t m : held)
            deliver_key(WM_KEYDOWN, m);
        deliver_key(WM_KEYDOWN, vk);
        // The modifiers are let go again, or they would still count as held for the next press in
        // the same test.
        for (uint32_t m : held)
            deliver_key(WM_KEYUP, m);
        pump_messages();
        return site.root_context.codes;
    }
};

using Codes = std::vector<uint32_t>;

TEST(ViewerKeys, WindowKeysBecomeKeyEvents)
{
    // One window serves all rows. With Shift and Control both down, Shift decides: Left arrives
    // without the control bit. A letter gives no code at its key-down, since it becomes text only
    // through WM_CHAR.
    struct Case {
        const char* name;
        uint32_t vk;
        std::vector<uint32_t> held;
        Codes codes;
    } cases[] = {
        {"Page Down", VK_NEXT, {}, {KEY_PAGE_DOWN}},
        {"Page Up", VK_PRIOR, {}, {KEY_PAGE_UP}},
        {"Space", VK_SPACE, {}, {KEY_SPACE}},
        {"Tab", VK_TAB, {}, {KEY_NEXT_FIELD}},
        {"Shift+Tab", VK_TAB, {VK_SHIFT}, {KEY_PREVIOUS_FIELD}},
        {"End", VK_END, {}, {KEY_END}},
        {"Shift+End", VK_END, {VK_SHIFT}, {0x111}},
        {"Shift+Home", VK_HOME, {VK_SHIFT}, {0x110}},
        {"Delete", VK_DELETE, {}, {KEY_DELETE}},
        {"Escape", VK_ESCAPE, {}, {KEY_ESCAPE}},
        {"Enter", VK_RETURN, {}, {KEY_ENTER}},
        {"Backspace, then back", VK_BACK, {}, {KEY_BACKSPACE, 13}},
        {"Left", VK_LEFT, {}, {KEY_LEFT}},
        {"Shift+Control+Left", VK_LEFT, {VK_SHIFT, VK_CONTROL}, {KEY_LEFT | KEY_SHIFT}},
        {"Control+Down", VK_DOWN, {VK_CONTROL}, {KEY_DOWN | KEY_CONTROL}},
        {"a letter", VK_A, {}, {}},
    };
    ViewerFixture f;
    for (const Case& c : cases)
        EXPECT_EQ(f.press(c.vk, c.held), c.codes) << c.name;
}

TEST(ViewerKeys, ATurnedViewTurnsTheArrowsAndFieldKeysMoveTheFocus)
{
    ViewerFixture f;
    // After a quarter turn the Up key arrives as a right arrow, while Page Down keeps its meaning.
    f.site.scroller.execute_command(RC_VIEW_QUARTER);
    EXPECT_EQ(f.press(VK_NEXT), Codes {KEY_PAGE_DOWN});
    EXPECT_EQ(f.press(VK_UP), Codes {KEY_RIGHT});
    // Set upright again before the field keys are tried, so that no turning of the arrows mixes
    // with the focus bit.
    f.site.scroller.execute_command(RC_VIEW_UPRIGHT);
    f.site.field_keys = true;
    EXPECT_EQ(f.press(VK_UP), Codes {KEY_FOCUS_MOVE | KEY_UP});
    EXPECT_EQ(f.press(VK_DOWN), Codes {KEY_FOCUS_MOVE | KEY_DOWN});
}

TEST(ViewerKeys, PageKeysMeanTheSameDirectionInEveryOrientation)
{
    struct Case {
        const char* name;
        int command;
    } cases[] = {{"upright", RC_VIEW_UPRIGHT}, {"90 left", RC_VIEW_QUARTER},
        {"90 right", RC_VIEW_QUARTER_BACK}, {"180", RC_VIEW_HALF_TURN}};
    ViewerFixture f;
    for (const Case& c : cases) {
        f.site.scroller.execute_command(c.command);
        EXPECT_EQ(f.press(VK_NEXT), Codes {KEY_PAGE_DOWN}) << c.name;
        EXPECT_EQ(f.press(VK_SPACE), Codes {KEY_SPACE}) << c.name;
        EXPECT_EQ(f.press(VK_PRIOR), Codes {KEY_PAGE_UP}) << c.name;
        // press() empties the log by itself, but the wheel does not go through it, so the codes of
        // the keys above are cleared by hand.
        f.site.root_context.codes.clear();
        deliver_mouse(f.h, WM_MOUSEWHEEL, {5, 5}, 0, -120);
        pump_messages();
        EXPECT_EQ(f.site.root_context.codes, Codes {KEY_WHEEL_TOWARD}) << c.name;
    }
}

TEST(ViewerKeys, EnterNotTakenRunsTheUserActionWhenTheSettingsSaySo)
{
    ViewerFixture f;
    // The tree leaves Enter untaken in this and the next press; only the setting differs, so it
    // alone decides whether the action runs.
    f.press(VK_RETURN);
    EXPECT_TRUE(f.site.actions.empty());
    f.site.enter_action = true;
    f.press(VK_RETURN);
    EXPECT_EQ(f.site.actions, (std::vector<uint32_t> {VK_RETURN}));
    f.site.root_context.consume = true;
    f.press(VK_RETURN);
    // Still the one action from before: an Enter that the tree takes never reaches the user
    // action, although the setting is on.
    EXPECT_EQ(f.site.actions.size(), 1u);
}

TEST(ViewerKeys, CharactersGoToTheTreeAndPlusAndMinusChangeTheTextSize)
{
    ViewerFixture f;
    // The space is sent but missing from the expected characters: its key-down already reaches the
    // tree as KEY_SPACE, and passing on the character as well would report one press twice.
    for (char16_t ch : {u' ', u'+', u'-', u'x'})
        deliver_key(WM_CHAR, ch);
    pump_messages();
    EXPECT_EQ(f.site.root_context.characters, (std::vector<char16_t> {u'+', u'-', u'x'}));
    EXPECT_EQ(f.site.commands, (std::vector<int> {RC_TEXT_LARGER, RC_TEXT_SMALLER}));

    // Once the tree takes the plus, it is typed text, as in a field, and the text size stays as it
    // is: the two commands from before remain the only ones.
    f.site.root_context.consume = true;
    deliver_key(WM_CHAR, u'+');
    pump_messages();
    EXPECT_EQ(f.site.commands.size(), 2u);
}

TEST(ViewerKeys, WhatTheInputMethodCommitsGoesToTheTreeAsTypedOrAsText)
{
    ViewerFixture f;
    // One character as typed; a longer text whole, at the focused field.
    deliver_text(u"\u00e9");
    deliver_text(u"\u65e5\u672c\u8a9e");
    // A single character to the reader, but outside the basic plane and so two UTF-16 units. It
    // does not fit one char16_t and therefore goes to the tree as text, like the three-character
    // word.
    deliver_text(u"\U0001F600");
    pump_messages();
    EXPECT_EQ(f.site.root_context.characters, (std::vector<char16_t> {u'\u00e9'}));
    EXPECT_EQ(f.site.root_context.inserted,
        (std::vector<std::u16string> {u"\u65e5\u672c\u8a9e", u"\U0001F600"}));
    std::u16string left;
    EXPECT_FALSE(take_composition_result(f.h, left)) << "every result was taken";
}

// The owner of a native edit on the viewer's surface.
struct EditOwner : Widget {
    std::vector<KeyEvent> keys;
    // The owner is never hit by the mouse and takes no room in the layout; it is here only to
    // receive the edit's notices.
    bool hit_test(const Point&) override { return false; }
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    int32_t z_order() override { return 0; }
    bool key(const KeyEvent& e) override
    {
        keys.push_back(e);
        return true;
    }
};

TEST(ViewerNativeEdit, AChangeOfTheEditsTextReachesItsOwnerAndNothingElse)
{
    ViewerFixture f;
    EditOwner owner;
    NativeControl edit;
    ASSERT_TRUE(edit.create(20001, NativeControl::EDIT, {2, 2, 30, 12}, &f.site.root(), &owner));
    deliver_key(WM_CHAR, u'w');
    pump_messages();
    EXPECT_EQ(edit.text(), u"w");
    ASSERT_EQ(owner.keys.size(), 1u);
    EXPECT_EQ(owner.keys[0].code, KEY_CHAR);
    // The notice says that the text has changed, not which character was typed, so the character
    // is 0 and the new text is read from the edit.
    EXPECT_EQ(owner.keys[0].character, 0);
    // The character went to the edit, not to the viewer's tree.
    EXPECT_TRUE(f.site.root_context.characters.empty());
    // A change notice of a window that is no native edit is not answered as one.
    EXPECT_EQ(
        send_message(f.h, WM_COMMAND, make_wparam(5, EN_CHANGE), reinterpret_cast<intptr_t>(f.h)),
        0);
    EXPECT_EQ(owner.keys.size(), 1u);
}

TEST(ViewerWheel, TheDirectionIsTheDeltasSign)
{
    // Only the sign counts: 240, two usual steps of 120, still gives one event, a mere 30 gives
    // one as well, and 0 gives none.
    struct Case {
        int delta;
        Codes codes;
    } cases[] = {{120, {KEY_WHEEL_AWAY}}, {-120, {KEY_WHEEL_TOWARD}}, {240, {KEY_WHEEL_AWAY}},
        {30, {KEY_WHEEL_AWAY}}, {-30, {KEY_WHEEL_TOWARD}}, {0, {}}};
    ViewerFixture f;
    for (const Case& c : cases) {
        f.site.root_context.codes.clear();
        deliver_mouse(f.h, WM_MOUSEWHEEL, {5, 5}, 0, c.delta);
        pump_messages();
        EXPECT_EQ(f.site.root_context.codes, c.codes) << c.delta;
    }
}

TEST(ViewerDrops, OnlyTheFirstFileOpensAndItsPathIsTakenAsItIs)
{
    // 315 characters, more than the 260 of the classic Windows path limit, with a "%20" near the
    // end: the path must arrive neither cut short nor decoded.
    std::u16string long_name = u"/books/" + std::u16string(300, u'a') + u"%20b.prc";
    ViewerFixture f;
    DroppedFiles drop {{long_name, u"/books/second.prc"}};
    // send_message() returns only after the window has handled the message, so a pointer to a
    // local drop is enough.
    send_message(f.h, WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
    EXPECT_EQ(f.site.opened, (std::vector<std::u16string> {long_name}));

    f.site.drops_allowed = false;
    send_message(f.h, WM_DROPFILES, reinterpret_cast<uintptr_t>(&drop), 0);
    // An empty drop, sent with drops allowed again, so that it is the missing file and not the
    // setting that keeps the count at one.
    DroppedFiles none;
    f.site.drops_allowed = true;
    send_message(f.h, WM_DROPFILES, reinterpret_cast<uintptr_t>(&none), 0);
    EXPECT_EQ(f.site.opened.size(), 1u);
}

TEST(ViewerDrops, TheWindowTakesDropsFromTheDisplayWhileItsSettingsAllowThem)
{
    ViewerFixture f;
    EXPECT_TRUE(accepts_dropped_files(f.h));
    // A drop from the display: the path the URI list stood for, as it is.
    std::vector<std::u16string> paths
        = file_paths_of_uri_list("file:///books/100%2541%20b.prc\r\nfile:///books/two.prc\r\n");
    EXPECT_TRUE(deliver_dropped_files(f.h, {5, 5}, paths));
    // The list is decoded exactly once: "%25" becomes a percent sign and "%20" a space, which
    // gives "100%41 b.prc". A second pass would turn "%41" into "A" and name another file.
    EXPECT_EQ(f.site.opened, (std::vector<std::u16string> {u"/books/100%41 b.prc"}));
    // Closing stops the drops.
    send_message(f.h, WM_CLOSE, 0, 0);
    EXPECT_FALSE(accepts_dropped_files(f.h));

    Site refusing;
    // The setting has to be off before the window opens, which the fixture leaves no room for, so
    // this window is opened by hand.
    refusing.drops_allowed = false;
    ViewerWindow* w = open_viewer_window(
        std::make_unique<ViewerWindow>(&refusing), {0, 0, 40, 30}, u"", false, nullptr);
    ASSERT_NE(w, nullptr);
    WindowHandle h = w->window_handle();
    EXPECT_FALSE(accepts_dropped_files(h));
    EXPECT_FALSE(deliver_dropped_files(h, {5, 5}, paths));
    // Closed before refusing goes out of scope, because the closing window still reports to it.
    send_message(h, WM_CLOSE, 0, 0);
}

TEST(ViewerHotKeys, EveryOtherHotKeyMessageIsIgnored)
{
    ViewerFixture f;
    intptr_t escape = make_lparam(0, int32_t(VK_ESCAPE));
    // Three messages give two commands: the first runs, the second is dropped and the third runs.
    // The dropped one is answered with 1 all the same.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(send_message(f.h, WM_HOTKEY_MESSAGE, 1, escape), 1);
    EXPECT_EQ(f.site.commands, (std::vector<int> {RC_BACK, RC_BACK}));
    // The alternation runs over all hot keys together and not per key: this is the fourth message,
    // so it is dropped although it is the first with this key.
    send_message(f.h, WM_HOTKEY_MESSAGE, 1, make_lparam(0, 0x70)); // ignored
    send_message(f.h, WM_HOTKEY_MESSAGE, 1, make_lparam(0, 0x70)); // F1
    EXPECT_EQ(f.site.actions, (std::vector<uint32_t> {0x70}));
}

TEST(ViewerReading, TimersGoToTheScrollerOrTheTimerTableAndInputStopsReading)
{
    ViewerFixture f;
    struct Handler : TimerHandler {
        int calls = 0;
        void on_timer(WindowTimers&, TimerId) override { ++calls; }
    } handler;
    TimerId id = NO_TIMER;
    ASSERT_TRUE(f.site.window_timers.start_repeating(&handler, 100, id));

    // Starts automatic reading, as the next line checks.
    EXPECT_EQ(send_message(f.h, WM_APP + 4, 0, 0), 1);
    ASSERT_TRUE(f.site.scroller.is_running());
    // The timer messages are sent by hand, so the test waits for no clock and checks only which
    // side an id leads to. The scroller's first tick takes the rest of the 30-pixel page to 29 and
    // leaves handler alone; the other id does the reverse.
    send_message(f.h, WM_TIMER, f.site.scroller.timer_id(), 0);
    EXPECT_EQ(f.site.scroller.remaining(), 29);
    EXPECT_EQ(handler.calls, 0);
    send_message(f.h, WM_TIMER, uintptr_t(id), 0);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(f.site.scroller.remaining(), 29);

    // A key other than the speed keys, and a press, stop reading.
    EXPECT_TRUE(f.press(VK_ESCAPE).empty());
    EXPECT_FALSE(f.site.scroller.is_running());
    send_message(f.h, WM_APP + 4, 0, 0);
    ASSERT_TRUE(f.site.scroller.is_running());
    send_message(f.h, WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(3, 3));
    EXPECT_FALSE(f.site.scroller.is_running());
    // handler is destroyed before the fixture, so its timer has to be stopped while both it and
    // the timer table exist.
    f.site.window_timers.stop(id);
}

TEST(ViewerSize, ANewSizeStopsReadingAndGivesTheUprightPageItsSize)
{
    // The expected size is that of the page as the reader sees it: a quarter turn swaps the
    // window's 60 x 50 into 50 x 60, and a half turn leaves it alone.
    struct Case {
        int command;
        Size page;
    } cases[]
        = {{RC_VIEW_UPRIGHT, {60, 50}}, {RC_VIEW_QUARTER, {50, 60}}, {RC_VIEW_HALF_TURN, {60, 50}}};
    for (const Case& c : cases) {
        // A new window for each row, so that the move is a real change from 40 x 30 every time.
        ViewerFixture f;
        f.site.scroller.execute_command(c.command);
        f.site.scroller.execute_command(RC_START_AUTOSCROLL);
        f.window->move_to(0, 0, 60, 50);
        pump_messages();
        EXPECT_FALSE(f.site.scroller.is_running()) << c.command;
        EXPECT_EQ(f.site.scroller.size(), c.page) << c.command;
        EXPECT_TRUE(f.site.scroller.has_page_buffer()) << c.command;
    }
}

TEST(ViewerSpeech, InputWhileSpeakingOnlyStopsTheSpeech)
{
    ViewerFixture f;
    f.site.speaking = true;
    // The first press only ends the speech and gives no code; the same key pressed again turns the
    // page.
    EXPECT_TRUE(f.press(VK_NEXT).empty());
    EXPECT_EQ(f.press(VK_NEXT), Codes {KEY_PAGE_DOWN});
}

TEST(ViewerClose, ClosingTellsTheEntryAndEndsTheWindow)
{
    ViewerFixture f;
    send_message(f.h, WM_CLOSE, 0, 0);
    // One notice for one close. The fixture's destructor then finds no window and does not send a
    // second one.
    EXPECT_EQ(f.site.closed, 1);
    EXPECT_FALSE(is_window(f.h));
    // Messages after the close go to the default procedure.
    EXPECT_EQ(send_message(f.h, WM_APP + 9, 0, 0), 0);
}

TEST(ViewerClose, AChildViewerDestroyedWithItsParentTellsTheEntryAndGoes)
{
    Site site;
    WindowClass cls;
    cls.name = "ViewerCloseParent";
    // The parent has nothing but the default procedure, so the notice counted below has to come
    // from the viewer's own destruction.
    cls.proc = def_window_proc;
    register_class(cls);
    WindowHandle parent
        = create_window("ViewerCloseParent", "", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr);
    ViewerWindow* w = open_viewer_window(
        std::make_unique<ViewerWindow>(&site), {10, 10, 80, 40}, u"", false, parent);
    ASSERT_NE(w, nullptr);
    // The handle is copied out now, because w points to an object that is gone once its window is
    // destroyed; afterwards only the handle may be used.
    WindowHandle h = w->window_handle();
    EXPECT_EQ(window_parent(h), parent);
    EXPECT_NE(window_style(h) & WS_CHILD, 0u);
    // The viewer sees no WM_CLOSE: its object goes as the window does.
    destroy_window(parent);
    EXPECT_FALSE(is_window(h));
    EXPECT_EQ(site.closed, 1);
}

} // namespace
} // namespace quil
