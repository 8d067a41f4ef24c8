// The native control on a drawing surface: which keys of its edit become
// the owner widget's events and which the edit keeps, Enter's second offer,
// the characters it swallows, the wheel, the change notice through the
// window's WM_COMMAND, the text limit and activation.
#include "widgets/native_control.h"

#include "platform/ui/kit/kit_types.h"
#include "widgets/drawing_context.h"
#include "widgets/tests/test_widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The surface's window answers change notices as the viewer window does.
intptr_t surface_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // The high word of wparam carries the notice code and lparam the control that sent it. When
    // on_change_notice answers false, the message goes on to the default handling.
    if (message == WM_COMMAND && high_word(wparam) == EN_CHANGE
        && NativeControl::on_change_notice(reinterpret_cast<WindowHandle>(lparam)))
        return 1;
    return def_window_proc(h, message, wparam, lparam);
}

// A real window with an edit on it and a box that owns the edit. Keys are delivered to the window
// with the focus, pass through the edit, and those it gives up arrive in the box's handler, which
// records their codes.
struct EditSurface {
    DrawingContext context;
    test::EventLog log;
    // Held by pointer so that a test can destroy the owner while the control lives on.
    std::unique_ptr<test::Box> owner = std::make_unique<test::Box>("owner", &log, Rect {});
    std::vector<uint32_t> events;
    NativeControl control;
    WindowHandle window = nullptr;

    EditSurface()
    {
        WindowClass cls;
        cls.name = "NativeControlTestSurface";
        cls.proc = surface_proc;
        register_class(cls);
        window = create_window(
            "NativeControlTestSurface", "", WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr);
        // The control takes its parent window from the context, so this has to come before
        // make_edit().
        context.set_window(window);
        // Reports each key as taken, except Enter while enter_taken is false. The flag is read
        // when the key arrives, so a test may change it between two presses.
        owner->on_key = [this](const KeyEvent& e) {
            events.push_back(e.code);
            return e.code != KEY_ENTER || enter_taken;
        };
    }
    ~EditSurface()
    {
        // The control goes before its parent window. Left to the member's destructor it would go
        // after this body, when the window no longer exists.
        control.destroy();
        destroy_window(window);
    }
    bool make_edit()
    {
        bool made
            = control.create(20001, NativeControl::EDIT, {10, 10, 200, 20}, &context, owner.get());
        // Events raised while the control is being made are not part of what the tests count.
        events.clear();
        return made;
    }
    // Shift is held down around the key, since the edit tells the two directions of Tab apart by
    // it.
    void press(uint32_t vk, bool shift = false)
    {
        if (shift)
            deliver_key(WM_KEYDOWN, VK_SHIFT);
        deliver_key(WM_KEYDOWN, vk);
        deliver_key(WM_KEYUP, vk);
        if (shift)
            deliver_key(WM_KEYUP, VK_SHIFT);
        pump_messages();
    }
    void type(const std::u16string& text)
    {
        // Characters are delivered as WM_CHAR without a key press, so the tests reach the
        // character handling alone.
        for (char16_t c : text)
            deliver_key(WM_CHAR, c);
        pump_messages();
    }
    uint32_t caret()
    {
        uint32_t start = 0, end = 0;
        // The message writes the selection's start through wparam and its end through lparam. With
        // nothing selected both are the caret.
        send_message(control.window(), EM_GETSEL, reinterpret_cast<uintptr_t>(&start),
            reinterpret_cast<intptr_t>(&end));
        return end;
    }
    bool enter_taken = false;
};

TEST(NativeControlEdit, MovingKeysGoToTheOwnerAndTheRestToTheEdit)
{
    struct Case {
        const char* label;
        uint32_t caret_before;
        uint32_t key;
        bool shift;
        uint32_t event; // 0: none, the edit kept the key
        uint32_t caret_after;
    };
    // Left and Right belong to the edit as long as the caret can move. In "word", Left from 1 goes
    // to 0 without an event, while Left from 0 has nowhere to go and becomes the owner's KEY_LEFT;
    // Right does the same at 4.
    const Case cases[] = {
        {"tab", 2, VK_TAB, false, KEY_NEXT_FIELD, 2},
        {"shift tab", 2, VK_TAB, true, KEY_PREVIOUS_FIELD, 2},
        {"escape", 2, VK_ESCAPE, false, KEY_ESCAPE, 2},
        {"page up", 2, VK_PRIOR, false, KEY_PAGE_UP, 2},
        {"page down", 2, VK_NEXT, false, KEY_PAGE_DOWN, 2},
        {"up", 2, VK_UP, false, KEY_UP, 2},
        {"down", 2, VK_DOWN, false, KEY_DOWN, 2},
        {"left at the start", 0, VK_LEFT, false, KEY_LEFT, 0},
        {"left after the first character", 1, VK_LEFT, false, 0, 0},
        {"right at the end", 4, VK_RIGHT, false, KEY_RIGHT, 4},
        {"right inside", 2, VK_RIGHT, false, 0, 3},
        {"home", 3, VK_HOME, false, 0, 0},
    };
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    // Creation gives the edit the focus, which the key helpers depend on because they name no
    // window.
    EXPECT_EQ(get_focus(), s.control.window());
    s.type(u"word");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Equal start and end place the caret without selecting anything, so a case doesn't depend
        // on where the one before it left the caret.
        send_message(s.control.window(), EM_SETSEL, c.caret_before, c.caret_before);
        s.events.clear();
        s.press(c.key, c.shift);
        if (c.event)
            EXPECT_EQ(s.events, std::vector<uint32_t> {c.event});
        else
            EXPECT_TRUE(s.events.empty());
        // A key that went to the owner must leave the caret where it was; otherwise both sides
        // would have acted on it.
        EXPECT_EQ(s.caret(), c.caret_after);
    }
    // None of the keys, Tab and Escape included, left a character in the text.
    EXPECT_EQ(s.control.text(), u"word");
}

TEST(NativeControlEdit, EnterIsOfferedAgainWhenNoWidgetTookIt)
{
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    // The owner's handler answers false to KEY_ENTER here, and that answer is what brings the
    // second event, KEY_EDIT_ENTER.
    s.press(VK_RETURN);
    EXPECT_EQ(s.events, (std::vector<uint32_t> {KEY_ENTER, KEY_EDIT_ENTER}));
    s.events.clear();
    s.enter_taken = true;
    s.press(VK_RETURN);
    EXPECT_EQ(s.events, std::vector<uint32_t> {KEY_ENTER});
}

TEST(NativeControlEdit, TypingChangesTheTextAndTellsTheOwnerThroughTheWindow)
{
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    // Characters 6, 9, 13 and 27 are swallowed; each typed one is a change.
    s.type(u"a\x06\t\r\x1b"
           u"b");
    // Six characters went in and two stayed. The literal above is in two pieces because b is a
    // hexadecimal digit and would otherwise become part of the escape before it.
    EXPECT_EQ(s.control.text(), u"ab");
    // Each event took the whole way round: the edit sends EN_CHANGE to its parent, surface_proc
    // passes it to on_change_notice, and that gives the owner KEY_CHAR.
    EXPECT_EQ(s.events, (std::vector<uint32_t> {KEY_CHAR, KEY_CHAR}));
    s.events.clear();
    s.control.set_text(u"new word");
    EXPECT_EQ(s.control.text(), u"new word");
    // Replacing the whole text counts as one change, however many characters it has.
    EXPECT_EQ(s.events, std::vector<uint32_t> {KEY_CHAR});
    // The text stops at 510 characters.
    s.control.set_text(std::u16string(509, u'x'));
    // With 509 characters and the caret behind them, y is the 510th and z no longer fits.
    send_message(s.control.window(), EM_SETSEL, 509, 509);
    s.type(u"yz");
    EXPECT_EQ(s.control.text().size(), size_t(NATIVE_EDIT_LIMIT));
}

TEST(NativeControlEdit, TheWheelScrollsTheOwnerByTheDeltasSign)
{
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    // The delta sits in the high word as a signed 16-bit number, so -120 travels as 0xFF88 and has
    // to be read back with its sign. Its size doesn't matter: 30 and -7 count as much as a full
    // notch of 120, and 0 gives no event, hence four events from five messages.
    for (int delta : {120, -120, 30, -7, 0})
        send_message(
            s.control.window(), WM_MOUSEWHEEL, uintptr_t(uint16_t(int16_t(delta))) << 16, 0);
    EXPECT_EQ(s.events,
        (std::vector<uint32_t> {KEY_EDIT_WHEEL_AWAY, KEY_EDIT_WHEEL_TOWARD, KEY_EDIT_WHEEL_AWAY,
            KEY_EDIT_WHEEL_TOWARD}));
    // The reply to this private message is how an edit is told from the other kinds of control.
    EXPECT_EQ(send_message(s.control.window(), WM_USER + 1, 0, 0), NATIVE_EDIT_MARK);
}

TEST(NativeControlEdit, ActivationMovesTheFocusAndTheEnabledState)
{
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    s.control.set_active(false);
    EXPECT_FALSE(is_window_enabled(s.control.window()));
    // A disabled window can't use the keyboard, so the focus moves to the surface's window instead
    // of being lost.
    EXPECT_EQ(get_focus(), s.window);
    EXPECT_FALSE(native_control_state(s.control.window())->redraw);
    s.control.set_active(true);
    EXPECT_TRUE(is_window_enabled(s.control.window()));
    EXPECT_EQ(get_focus(), s.control.window());
    EXPECT_TRUE(native_control_state(s.control.window())->redraw);
}

TEST(NativeControlEdit, AnOwnerThatWentFirstGetsNothingMore)
{
    EditSurface s;
    ASSERT_TRUE(s.make_edit());
    // The events list belongs to the fixture and not to the box, so it can still be checked after
    // this.
    s.owner.reset();
    s.press(VK_ESCAPE);
    // Typing still works and still raises a change notice, which now finds no owner to tell.
    s.type(u"q");
    EXPECT_EQ(s.control.text(), u"q");
    EXPECT_TRUE(s.events.empty());
}

TEST(NativeControlKinds, EachKindItsControlAndNoneForOthers)
{
    EditSurface s;
    struct Case {
        int kind;
        NativeControlKind made;
    };
    const Case cases[] = {
        {NativeControl::EDIT, NativeControlKind::edit},
        {NativeControl::COMBO_BOX, NativeControlKind::combo_box},
        {NativeControl::STATIC, NativeControlKind::static_text},
        {3, NativeControlKind::none},
        {-1, NativeControlKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        NativeControl control;
        bool made = control.create(7, c.kind, {0, 0, 50, 20}, &s.context, s.owner.get());
        EXPECT_EQ(made, c.made != NativeControlKind::none);
        // A refused kind leaves the control without a usable window, and asking for the kind of
        // that window answers none.
        EXPECT_EQ(native_control_kind(control.window()), c.made);
        if (made) {
            EXPECT_EQ(window_parent(control.window()), s.window);
            EXPECT_EQ(native_control_id(control.window()), 7u);
            EXPECT_NE(window_style(control.window()) & WS_VISIBLE, 0u);
        }
    }
    // A context without a window has nowhere to put a control.
    DrawingContext unbound;
    NativeControl control;
    EXPECT_FALSE(control.create(7, NativeControl::EDIT, {0, 0, 50, 20}, &unbound, nullptr));
    // Only an edit answers the mark.
    NativeControl label;
    ASSERT_TRUE(label.create(8, NativeControl::STATIC, {0, 0, 50, 20}, &s.context, nullptr));
    // This false is what makes surface_proc leave a label's notices to the default handling.
    EXPECT_FALSE(NativeControl::on_change_notice(label.window()));
}

} // namespace
} // namespace quil
