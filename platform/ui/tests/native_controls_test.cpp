// Native child controls of the headless display: typing and the caret keys
// of the one-line edit with its text limit and change notices, the line
// breaks and line keys of the multi-line edit, a replaced
// edit procedure that sees the keys first, the drop-down list's entries and
// the user's choice, and what a display backend is told.
#include "platform/ui/native_controls.h"

#include "platform/ui/clipboard_fake.h"
#include "platform/ui/kit/kit_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::platform {
namespace {

// The notices the parent got: "EN_CHANGE 7" and the like.
std::vector<std::string>* g_notices = nullptr;

// Turns each WM_COMMAND into a line of g_notices, built from the notice code in the high word of
// wparam and the control's id in the low word, so an edit with id 7 gives "EN_CHANGE 7". Every
// message then goes on to def_window_proc, and with no list set nothing is recorded.
intptr_t parent_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_COMMAND && g_notices) {
        std::string code = high_word(wparam) == EN_CHANGE ? "EN_CHANGE"
            : high_word(wparam) == CBN_SELCHANGE          ? "CBN_SELCHANGE"
                                                          : "other";
        g_notices->push_back(code + " " + std::to_string(low_word(wparam)));
        // The control handle in lparam and the id in wparam must name the same control, which is
        // checked here for every notice of every test that uses Parent.
        EXPECT_EQ(native_control_id(reinterpret_cast<WindowHandle>(lparam)), low_word(wparam));
    }
    return def_window_proc(h, message, wparam, lparam);
}

// The window most tests put their controls in, together with the notices it got. g_notices is a
// single global, so one Parent must be gone before the next is made; the tests that loop over
// cases build theirs inside the loop body for that reason.
struct Parent {
    std::vector<std::string> notices;
    WindowHandle window = nullptr;
    Parent()
    {
        // Set before the window exists, so that parent_proc already has its list for messages sent
        // during creation.
        g_notices = &notices;
        WindowClass cls;
        cls.name = "NativeControlsTestParent";
        cls.proc = parent_proc;
        register_class(cls);
        window = create_window(
            "NativeControlsTestParent", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
    }
    ~Parent()
    {
        // The window goes first: parent_proc may still be called while it is destroyed, and the
        // notices member is alive until this body ends. Clearing g_notices afterwards keeps later
        // messages from writing into a dead vector.
        destroy_window(window);
        g_notices = nullptr;
    }
    // Makes a one-line edit and gives it the focus, which type and press depend on because
    // deliver_key names no window. Calling it a second time moves the focus to the newer edit.
    WindowHandle edit(uint32_t id = 7)
    {
        WindowHandle h = create_native_control(
            NativeControlKind::edit, id, WS_VISIBLE | ES_AUTOHSCROLL, {10, 10, 210, 30}, window);
        (void)set_focus(h);
        // Whatever creation and focus reported is dropped, so a test counts notices from zero.
        notices.clear();
        return h;
    }
};

// Sends characters as WM_CHAR alone, with no key down or up, so Backspace is written \x08 here and
// Return \r. The messages are pumped once after the whole string; read the text only after the
// call returns.
void type(const std::u16string& keys)
{
    for (char16_t c : keys)
        deliver_key(WM_CHAR, c);
    pump_messages();
}

// The counterpart of type: key down and key up without a WM_CHAR, so pressing a letter key types
// no letter. Shift is held around both and released before the pump, so it does not carry over to
// the next key.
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

// Reads the selection through EM_GETSEL, lower end first, so the pair does not tell at which end
// the caret stands. Both values start at 99, which no test expects, so an unanswered message
// cannot pass for an empty selection at 0.
std::pair<uint32_t, uint32_t> selection(WindowHandle edit)
{
    uint32_t start = 99, end = 99;
    send_message(
        edit, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
    return {start, end};
}

TEST(NativeEdit, TypedCharactersAndBackspaceChangeTheTextAndTellTheParent)
{
    Parent p;
    WindowHandle edit = p.edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(native_control_kind(edit), NativeControlKind::edit);
    // The escape \x08 ends before the s, which is no hex digit. The d is typed, deleted by the
    // backspace and followed by s, which gives "wors".
    type(u"word\x08s");
    EXPECT_EQ(window_text(edit), u"wors");
    // Tab, Enter and Escape type nothing and change nothing.
    type(u"\t\r\x1b");
    EXPECT_EQ(window_text(edit), u"wors");
    EXPECT_EQ(p.notices.size(), 6u); // four letters, the backspace, one more
    EXPECT_EQ(p.notices.front(), "EN_CHANGE 7");
    // Backspace at the start of the text deletes nothing and tells nothing.
    press(VK_HOME);
    // Cleared after Home has moved the caret to 0, so an entry found below could come only from
    // the backspace.
    p.notices.clear();
    type(u"\x08");
    EXPECT_TRUE(p.notices.empty());
    EXPECT_EQ(window_text(edit), u"wors");
}

TEST(NativeEdit, TheTextLimitRefusesWhatWouldPassIt)
{
    Parent p;
    WindowHandle edit = p.edit();
    send_message(edit, EM_LIMITTEXT, 510, 0);
    EXPECT_EQ(send_message(edit, EM_GETLIMITTEXT, 0, 0), 510);
    std::u16string long_text(509, u'a');
    // 509 letters leave room for one more under the limit of 510: b is taken as the last unit and
    // c is refused.
    type(long_text + u"bc");
    EXPECT_EQ(window_text(edit).size(), 510u);
    EXPECT_EQ(window_text(edit).back(), u'b');
    // Typing over a selection replaces it, so there is room again.
    send_message(edit, EM_SETSEL, 0, 10);
    type(u"z");
    // Ten selected units gave way to one, 510 - 10 + 1 = 501, and the caret stands after the z, at
    // 1.
    EXPECT_EQ(window_text(edit).size(), 501u);
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {1, 1}));
    // Zero asks for the largest limit.
    send_message(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(uint32_t(send_message(edit, EM_GETLIMITTEXT, 0, 0)), EDIT_LARGEST_LIMIT);
}

TEST(NativeEdit, TextTheUserChangedOnTheDisplayIsTakenWithinTheLimit)
{
    // One change made on the display's side, given as the whole new text and caret. Each case
    // starts from "abcd" with the caret at 4 and a limit of 8. A caret of 40 in five units is
    // pulled back to 5. The same text again is accepted and moves the caret to 2, but sends no
    // notice. Ten units are refused whole rather than cut to eight, and text and caret stay as
    // they were.
    struct Case {
        const char* label;
        std::u16string text;
        uint32_t caret;
        bool taken;
        std::u16string after;
        std::pair<uint32_t, uint32_t> selection;
        std::vector<std::string> notices;
    } cases[] = {
        {"a paste", u"abXYcd", 4, true, u"abXYcd", {4, 4}, {"EN_CHANGE 7"}},
        {"a cut", u"ad", 1, true, u"ad", {1, 1}, {"EN_CHANGE 7"}},
        {"the caret past the end", u"abcde", 40, true, u"abcde", {5, 5}, {"EN_CHANGE 7"}},
        {"the same text", u"abcd", 2, true, u"abcd", {2, 2}, {}},
        {"past the limit", u"abcdefghij", 10, false, u"abcd", {4, 4}, {}},
    };
    for (const Case& c : cases) {
        Parent p;
        WindowHandle edit = p.edit();
        send_message(edit, EM_LIMITTEXT, 8, 0);
        type(u"abcd");
        // The four typed letters each sent a notice; they are dropped so that c.notices holds what
        // user_edit_text caused.
        p.notices.clear();
        EXPECT_EQ(user_edit_text(edit, c.text, c.caret), c.taken) << c.label;
        EXPECT_EQ(window_text(edit), c.after) << c.label;
        EXPECT_EQ(selection(edit), c.selection) << c.label;
        EXPECT_EQ(p.notices, c.notices) << c.label;
    }
    Parent p;
    WindowHandle combo = create_native_control(NativeControlKind::combo_box, 9,
        WS_VISIBLE | CBS_DROPDOWNLIST, {10, 40, 160, 60}, p.window);
    EXPECT_FALSE(user_edit_text(combo, u"x", 1)) << "not an edit";
}

TEST(NativeEdit, CaretKeysMoveAndSelect)
{
    struct Case {
        const char* label;
        uint32_t from_start, from_end; // the selection before the key
        uint32_t key;
        bool shift;
        uint32_t start, end;
    };
    const Case cases[] = {
        {"left from the end", 5, 5, VK_LEFT, false, 4, 4},
        {"left at the start stays", 0, 0, VK_LEFT, false, 0, 0},
        {"right at the end stays", 5, 5, VK_RIGHT, false, 5, 5},
        {"left collapses a selection to its start", 1, 4, VK_LEFT, false, 1, 1},
        {"right collapses a selection to its end", 1, 4, VK_RIGHT, false, 4, 4},
        {"shift left selects one", 3, 3, VK_LEFT, true, 2, 3},
        {"shift home selects to the start", 3, 3, VK_HOME, true, 0, 3},
        {"end", 2, 2, VK_END, false, 5, 5},
        {"home", 2, 2, VK_HOME, false, 0, 0},
    };
    Parent p;
    WindowHandle edit = p.edit();
    type(u"hello");
    // One edit serves all the cases, since these keys leave "hello" as it is and EM_SETSEL sets
    // the start afresh. With Shift the old caret stays as the fixed end: Left from 3 gives 2 to 3,
    // Home from 3 gives 0 to 3.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        send_message(edit, EM_SETSEL, c.from_start, c.from_end);
        press(c.key, c.shift);
        EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {c.start, c.end}));
    }
    // Delete takes the character after the caret, or the selection.
    send_message(edit, EM_SETSEL, 1, 1);
    press(VK_DELETE);
    EXPECT_EQ(window_text(edit), u"hllo");
    // An end of -1 stands for the end of the text, here 4 after the e was deleted.
    send_message(edit, EM_SETSEL, 0, -1);
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 4}));
    press(VK_DELETE);
    EXPECT_EQ(window_text(edit), u"");
}

TEST(NativeEdit, ANewTextPutsTheCaretHomeAndIsFoundByItsId)
{
    Parent p;
    // The id travels in the low word of wparam, so it must fit 16 bits; 20001 does, and it has to
    // come back unchanged in the notice below.
    WindowHandle edit = p.edit(20001);
    type(u"abc");
    p.notices.clear();
    EXPECT_EQ(native_control_item(p.window, 20001), edit);
    EXPECT_EQ(native_control_item(p.window, 20002), nullptr);
    // Setting the text from the program still sends one EN_CHANGE, unlike choosing a combo box
    // entry from the program, which sends nothing.
    EXPECT_TRUE(set_native_item_text(p.window, 20001, u"lookup"));
    EXPECT_FALSE(set_native_item_text(p.window, 20002, u"none"));
    EXPECT_EQ(window_text(edit), u"lookup");
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 0}));
    EXPECT_EQ(p.notices, std::vector<std::string> {"EN_CHANGE 20001"});
    // The text read back whole and cut to a buffer's size.
    char16_t buffer[4] = {};
    EXPECT_EQ(send_message(edit, WM_GETTEXT, 4, reinterpret_cast<intptr_t>(buffer)), 3);
    EXPECT_EQ(std::u16string(buffer), u"loo");
    EXPECT_EQ(send_message(edit, WM_GETTEXTLENGTH, 0, 0), 6);
}

WindowHandle multiline_edit(Parent& p)
{
    WindowHandle h = create_native_control(NativeControlKind::edit, 8,
        WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, {10, 10, 210, 90}, p.window);
    (void)set_focus(h);
    p.notices.clear();
    return h;
}

TEST(NativeMultilineEdit, ReturnAndTabTypeAndBackspaceTakesALineBreakWhole)
{
    Parent p;
    WindowHandle edit = multiline_edit(p);
    ASSERT_TRUE(is_multiline_edit(edit));
    // This second edit takes the focus when it is made, so the focus has to go back to the
    // multi-line one before anything is typed.
    EXPECT_FALSE(is_multiline_edit(p.edit()));
    (void)set_focus(edit);
    // Both \r and \n are typed as a CR LF pair, the tab is kept as a character and Escape adds
    // nothing. The third line therefore starts at 12: five units for "one" and its break, five for
    // "two\tx", two for the second break.
    type(u"one\rtwo\tx\nthree\x1b");
    EXPECT_EQ(window_text(edit), u"one\r\ntwo\tx\r\nthree");
    // Backspace after a line break takes it whole, and so does Delete
    // before one.
    press(VK_HOME);
    type(u"\x08");
    EXPECT_EQ(window_text(edit), u"one\r\ntwo\txthree");
    // Home put the caret at 12 and the backspace removed units 10 and 11 together, so it ends at
    // 10.
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {10, 10}));
    send_message(edit, EM_SETSEL, 3, 3);
    press(VK_DELETE);
    EXPECT_EQ(window_text(edit), u"onetwo\txthree");
    // The text limit counts a line break as its two units.
    send_message(edit, EM_LIMITTEXT, 14, 0);
    send_message(edit, EM_SETSEL, 0, 0);
    // The text is 13 units long, so a break would make 15 and is refused whole, not cut to a lone
    // CR. The letter a still fits and makes 14, after which the next break is refused as well.
    type(u"\r");
    EXPECT_EQ(window_text(edit), u"onetwo\txthree");
    type(u"a\r");
    EXPECT_EQ(window_text(edit), u"aonetwo\txthree");
}

TEST(NativeMultilineEdit, CaretKeysKeepToTheLinesAndNeverSplitALineBreak)
{
    // A caret position, a key and the selection expected after it, counted in UTF-16 units with
    // each break taking two. Down from 1 keeps column 1 and lands on 7 + 1 = 8; from column 4 it
    // stops at 10, because "mid" has three letters. Up from 14 is column 2, so 7 + 2 = 9.
    struct Case {
        const char* label;
        uint32_t from; // the caret before the key
        uint32_t key;
        bool shift;
        uint32_t start, end;
    };
    // "first" 0-5, break 5-7, "mid" 7-10, break 10-12, "longest" 12-19.
    const Case cases[] = {
        {"right over a line break", 5, VK_RIGHT, false, 7, 7},
        {"left over a line break", 7, VK_LEFT, false, 5, 5},
        {"home of a middle line", 9, VK_HOME, false, 7, 7},
        {"end of a middle line", 8, VK_END, false, 10, 10},
        {"down keeps the column", 1, VK_DOWN, false, 8, 8},
        {"down to a shorter line stops at its end", 4, VK_DOWN, false, 10, 10},
        {"up keeps the column", 14, VK_UP, false, 9, 9},
        {"up from the first line stays", 3, VK_UP, false, 3, 3},
        {"down from the last line stays", 14, VK_DOWN, false, 14, 14},
        {"shift down selects to the next line", 2, VK_DOWN, true, 2, 9},
        {"shift end selects to the line's end", 13, VK_END, true, 13, 19},
    };
    Parent p;
    WindowHandle edit = multiline_edit(p);
    (void)set_window_text(edit, u"first\r\nmid\r\nlongest");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        send_message(edit, EM_SETSEL, c.from, c.from);
        press(c.key, c.shift);
        EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {c.start, c.end}));
    }
    // With Ctrl, Home and End go to the ends of the whole text.
    send_message(edit, EM_SETSEL, 9, 9);
    // Ctrl stays down over both presses and is released afterwards; left down, it would turn the
    // keys that follow into Ctrl combinations.
    deliver_key(WM_KEYDOWN, VK_CONTROL);
    press(VK_END);
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {19, 19}));
    press(VK_HOME);
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 0}));
    deliver_key(WM_KEYUP, VK_CONTROL);
    pump_messages();
    // A one-line edit's Up and Down move nothing.
    WindowHandle line = p.edit();
    type(u"abc");
    press(VK_UP);
    EXPECT_EQ(selection(line), (std::pair<uint32_t, uint32_t> {3, 3}));
}

// Presses a key with Ctrl held, which press cannot do. Ctrl goes up again before the pump, so the
// shortcut works only if the modifier is followed message by message.
void control_key(uint32_t vk)
{
    deliver_key(WM_KEYDOWN, VK_CONTROL);
    deliver_key(WM_KEYDOWN, vk);
    deliver_key(WM_KEYUP, vk);
    deliver_key(WM_KEYUP, VK_CONTROL);
    pump_messages();
}

TEST(NativeEdit, CutCopyAndPasteGoThroughTheClipboard)
{
    // Each paste replaces "bc", so "ad" keeps two units and the room is the limit less two. A
    // limit of 6 lets in "1234". A limit of 5 leaves three, but the third would be a CR without
    // its LF, so "12" goes in. A limit of 4 leaves two, and the book sign needs two after the "1",
    // so the "1" goes in alone.
    struct Case {
        const char* label;
        bool multiline;
        std::u16string clipboard;
        uint32_t limit;
        std::u16string after; // "abcd" with "bc" selected, then Ctrl+V
    } cases[] = {
        {"a word", false, u"XY", 100, u"aXYd"},
        {"a one-line edit stops at the first line break", false, u"one\ntwo", 100, u"aoned"},
        {"a multi-line edit's breaks become CR LF", true, u"one\ntwo\r\nthree\rfour", 100,
            u"aone\r\ntwo\r\nthree\r\nfourd"},
        {"what passes the limit is left out", false, u"123456", 6, u"a1234d"},
        {"never half a line break", true, u"12\r\n34", 5, u"a12d"},
        {"never half a surrogate pair", false, u"1\U0001F4D6", 4, u"a1d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeClipboard clipboard;
        Parent p;
        WindowHandle edit = create_native_control(NativeControlKind::edit, 7,
            WS_VISIBLE | (c.multiline ? ES_MULTILINE : 0), {10, 10, 210, 90}, p.window, u"abcd");
        (void)set_focus(edit);
        send_message(edit, EM_LIMITTEXT, c.limit, 0);
        // The fake's list doubles as the clipboard's content: a test fills it to have something to
        // paste and reads it to see what was copied. Each copy or cut appends, and a paste takes
        // the newest entry.
        clipboard.placed = {c.clipboard};
        send_message(edit, EM_SETSEL, 1, 3);
        control_key('V');
        EXPECT_EQ(window_text(edit), c.after);
    }
    FakeClipboard clipboard;
    Parent p;
    WindowHandle edit = p.edit();
    type(u"hello world");
    send_message(edit, EM_SETSEL, 0, 5);
    control_key('C');
    EXPECT_EQ(clipboard.placed, std::vector<std::u16string> {u"hello"});
    EXPECT_EQ(window_text(edit), u"hello world");
    send_message(edit, EM_SETSEL, 5, 11);
    p.notices.clear();
    control_key('X');
    EXPECT_EQ(clipboard.placed.back(), u" world");
    EXPECT_EQ(window_text(edit), u"hello");
    EXPECT_EQ(p.notices, std::vector<std::string> {"EN_CHANGE 7"});
    // Without Ctrl the letter keys paste nothing; an empty selection
    // copies nothing; the messages do what the keys do.
    press('V');
    EXPECT_EQ(window_text(edit), u"hello");
    control_key('C');
    // Still "hello" and " world": copying with nothing selected leaves the clipboard as it was, so
    // the paste below can bring back " world" at the caret, which the cut left at 5.
    EXPECT_EQ(clipboard.placed.size(), 2u);
    send_message(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(window_text(edit), u"hello world");
    send_message(edit, EM_SETSEL, 0, -1);
    send_message(edit, WM_CUT, 0, 0);
    EXPECT_EQ(window_text(edit), u"");
    EXPECT_EQ(clipboard.placed.back(), u"hello world");
    // Ctrl+A selects the whole text, which what is typed then replaces.
    type(u"all of it");
    send_message(edit, EM_SETSEL, 3, 3);
    control_key('A');
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 9}));
    EXPECT_EQ(window_text(edit), u"all of it");
    type(u"x");
    EXPECT_EQ(window_text(edit), u"x");
}

// A parent that gives its edits a cream background and brown text, and its
// statics nothing.
const Brush CREAM = Brush::solid(0xC8E8FE);

// Answers the edit's colour question in two ways: the text colour is set on the device context
// that wparam carries, and the background is the returned brush. The brush is returned by address,
// so it must outlive the call, as the namespace-level CREAM does. A static's question falls
// through to def_window_proc and gets no brush.
intptr_t colouring_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_CTLCOLOREDIT) {
        reinterpret_cast<DeviceContext*>(wparam)->set_text_colour(0x204060);
        return reinterpret_cast<intptr_t>(&CREAM);
    }
    return def_window_proc(h, message, wparam, lparam);
}

TEST(NativeControls, ColoursComeFromTheParentAndTheFontFromWmSetFont)
{
    WindowClass cls;
    cls.name = "NativeControlsColouringParent";
    cls.proc = colouring_proc;
    register_class(cls);
    WindowHandle parent = create_window(
        "NativeControlsColouringParent", "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr);
    WindowHandle edit = create_native_control(
        NativeControlKind::edit, 1, WS_VISIBLE | ES_MULTILINE, {10, 10, 200, 80}, parent);
    WindowHandle label = create_native_control(
        NativeControlKind::static_text, 2, WS_VISIBLE, {10, 90, 200, 110}, parent, u"Note:");
    ASSERT_TRUE(edit && label);
    // The state is read through this one pointer for the rest of the test, so later messages show
    // up in it. No messages are pumped before the colours are checked; they must be known without
    // waiting for a paint.
    const NativeControlState* e = native_control_state(edit);
    EXPECT_EQ(e->background, std::optional<ColorRef>(0xC8E8FE));
    EXPECT_EQ(e->text_colour, ColorRef(0x204060));
    EXPECT_EQ(native_control_state(label)->background, std::nullopt) << "no brush, no background";
    EXPECT_EQ(e->font, std::nullopt);
    LogFont tahoma;
    tahoma.face_name = u"Tahoma";
    tahoma.height = 15;
    send_message(edit, WM_SETFONT, reinterpret_cast<uintptr_t>(&tahoma), 0);
    tahoma.height = 30; // the control keeps its own copy
    ASSERT_TRUE(e->font.has_value());
    EXPECT_EQ(e->font->face_name, u"Tahoma");
    EXPECT_EQ(e->font->height, 15);
    // A null font takes the control's own font away again instead of keeping the last one.
    send_message(edit, WM_SETFONT, 0, 0);
    EXPECT_EQ(e->font, std::nullopt);
    destroy_window(parent);
}

// A replaced procedure: Left and Right go to the edit only inside the text,
// as the viewer's native edit decides; everything else is handed on.
WindowProc g_replaced = nullptr;
// The arrow keys owner_proc kept from the edit. It is written to without a null check, so it must
// be set before any arrow key arrives.
std::vector<uint32_t>* g_taken = nullptr;

// Stands in front of the edit's own procedure. The EM_GETSEL it sends to the same window comes
// back through this function and passes straight on, because it is no key message.
intptr_t owner_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    if (message == WM_KEYDOWN && (wparam == VK_LEFT || wparam == VK_RIGHT)) {
        uint32_t start = 0, end = 0;
        send_message(
            h, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
        auto length = uint32_t(window_text(h).size());
        // Both ends must lie at the edge. With 0 to 2 selected, Left is not at the edge even
        // though start is 0, so the edit gets the key and can collapse the selection. In an empty
        // text both arrows count as at the edge.
        bool at_edge
            = wparam == VK_LEFT ? start == 0 && end == 0 : start == length && end == length;
        if (at_edge) {
            g_taken->push_back(uint32_t(wparam));
            // Returning without calling g_replaced is what keeps the key from the edit.
            return 0;
        }
    }
    return g_replaced(h, message, wparam, lparam);
}

TEST(NativeEdit, AReplacedProcedureSeesTheKeysFirst)
{
    Parent p;
    WindowHandle edit = p.edit();
    std::vector<uint32_t> taken;
    g_taken = &taken;
    // The former procedure has to be kept, since all the edit's typing and caret work is reached
    // through it.
    g_replaced = set_window_proc(edit, owner_proc);
    type(u"ab");
    press(VK_RIGHT); // at the end: taken
    press(VK_LEFT); // inside: the edit moves the caret
    press(VK_LEFT);
    press(VK_LEFT); // at the start: taken
    EXPECT_EQ(taken, (std::vector<uint32_t> {VK_RIGHT, VK_LEFT}));
    EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 0}));
    EXPECT_EQ(window_text(edit), u"ab");
    // g_replaced is left set: p is destroyed after this line, and messages to the edit still run
    // through owner_proc until then.
    g_taken = nullptr;
}

TEST(NativeComboBox, EntriesAndTheUsersChoice)
{
    Parent p;
    WindowHandle combo = create_native_control(
        NativeControlKind::combo_box, 9, WS_VISIBLE | CBS_DROPDOWNLIST, {0, 0, 100, 20}, p.window);
    ASSERT_NE(combo, nullptr);
    // Adding returns the new entry's index, counted from 0. Nothing is chosen by adding, so
    // CB_GETCURSEL still answers CB_ERR.
    EXPECT_EQ(send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"first")), 0);
    EXPECT_EQ(send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"second")), 1);
    EXPECT_EQ(send_message(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(send_message(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(send_message(combo, CB_SETCURSEL, 1, 0), 1);
    char16_t text[16] = {};
    EXPECT_EQ(send_message(combo, CB_GETLBTEXT, 1, reinterpret_cast<intptr_t>(text)), 6);
    EXPECT_EQ(std::u16string(text), u"second");
    EXPECT_EQ(send_message(combo, CB_GETLBTEXTLEN, 2, 0), CB_ERR);
    // The program's own choice tells nothing; the user's does, once.
    EXPECT_TRUE(p.notices.empty());
    // Entry 1 is chosen at this point, so the first call is a real change and sends the notice.
    // The second picks the same entry and the third an index that does not exist; neither sends
    // anything, and the choice stays at 0.
    user_choose_entry(combo, 0);
    user_choose_entry(combo, 0);
    user_choose_entry(combo, 7);
    EXPECT_EQ(p.notices, std::vector<std::string> {"CBN_SELCHANGE 9"});
    EXPECT_EQ(send_message(combo, CB_GETCURSEL, 0, 0), 0);
    send_message(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(send_message(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(native_control_state(combo)->selected, -1);
}

// What a display is told: the kind already when the window is made, and
// each change of a control after it.
struct RecordingDisplay : DisplayBackend, NativeControlBackend {
    std::vector<NativeControlKind> created_kinds;
    std::vector<NativeChange> changes;
    // The kind is asked for inside the callback, which proves it is set before the display hears
    // of the window. A plain window such as the parent is recorded as none.
    void created(WindowHandle h) override { created_kinds.push_back(native_control_kind(h)); }
    void control_changed(WindowHandle, NativeChange what) override { changes.push_back(what); }
};

TEST(NativeControls, TheDisplayKnowsTheKindAtCreationAndHearsOfChanges)
{
    RecordingDisplay display;
    // Both roles are set before Parent is built, so that the parent's own creation is recorded
    // too.
    set_display_backend(&display);
    set_native_control_backend(&display);
    {
        Parent p;
        WindowHandle label = create_native_control(
            NativeControlKind::static_text, 3, WS_VISIBLE, {0, 0, 50, 20}, p.window, u"Word:");
        WindowHandle edit = p.edit();
        EXPECT_EQ(window_text(label), u"Word:");
        EXPECT_EQ(create_native_control(NativeControlKind::none, 4, 0, {}, p.window), nullptr);
        EXPECT_EQ(create_native_control(NativeControlKind::edit, 4, 0, {}, nullptr), nullptr);
        // Three entries for parent, label and edit. The two refused creations, one without a kind
        // and one without a parent, must not reach the display.
        EXPECT_EQ(display.created_kinds,
            (std::vector<NativeControlKind> {
                NativeControlKind::none, NativeControlKind::static_text, NativeControlKind::edit}));
        display.changes.clear();
        type(u"a");
        // The caret goes to the second position given, so selecting from 1 back to 0 reads as 0 to
        // 1 with the caret at 0.
        user_select_edit_text(edit, 1, 0);
        EXPECT_EQ(selection(edit), (std::pair<uint32_t, uint32_t> {0, 1}));
        EXPECT_EQ(native_control_state(edit)->caret, 0u);
        send_message(edit, WM_SETREDRAW, 0, 0);
        EXPECT_FALSE(native_control_state(edit)->redraw);
        enable_window(edit, false);
        // One entry per action, in order: typing the letter reports a text change and no separate
        // selection change, although the caret moved with it.
        EXPECT_EQ(display.changes,
            (std::vector<NativeChange> {NativeChange::text, NativeChange::selection,
                NativeChange::redraw, NativeChange::enabled}));
        destroy_window(edit);
        // Looking up a destroyed control gives null and the kind none, so a stale handle can still
        // be asked about.
        EXPECT_EQ(native_control_state(edit), nullptr);
        EXPECT_EQ(native_control_kind(edit), NativeControlKind::none);
    }
    // The display is a local of this test, so both pointers are withdrawn before it goes out of
    // scope, and after the inner block has destroyed the windows that report to it.
    set_native_control_backend(nullptr);
    set_display_backend(nullptr);
}

} // namespace
} // namespace quil::platform
