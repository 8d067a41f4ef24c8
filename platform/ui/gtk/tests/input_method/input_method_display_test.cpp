// The desktop's input method on a real display (GTK under Xvfb, GTK's own
// input method of dead keys and compose sequences): while a window's input
// context takes typing, keys typed through the display server's test
// extension go through the input method; a dead key composes with the next
// key and the composed character arrives as typed, a hexadecimal entry
// (Ctrl+Shift+U) as well, plain keys stay key-downs with their characters,
// a longer commit waits as a result string, and the composition window
// follows the place the window gives. Without a field taking typing the
// keys pass as before.
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/input_method.h"
#include "platform/ui/window_system.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"
#include "testsupport/platform/x_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace quil::platform {
namespace {

using test::pump_until;
using test::XKey;

constexpr unsigned long XK_DEAD_ACUTE = 0xfe51, XK_SPACE_KEY = 0x20;

// The messages of the keyboard a window gets: (message, wparam).
std::vector<std::pair<uint32_t, uintptr_t>>* g_heard = nullptr;

// Whether a click makes the window it lands in take typing, as a page's
// text field does.
bool g_click_takes_typing = false;

intptr_t listening_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_LBUTTONDOWN && g_click_takes_typing)
        if (InputContext* ic = input_context(h)) {
            ic->taking_text = true;
            input_context_changed(h);
        }
    if (g_heard
        && (msg == WM_KEYDOWN || msg == WM_CHAR
            || (msg == WM_IME_COMPOSITION && (uint32_t(lp) & GCS_RESULTSTR))))
        g_heard->emplace_back(msg, wp);
    return def_window_proc(h, msg, wp, lp);
}

class InputMethodOnADisplay : public test::DisplaySuite<640, 480> {
public:
    static void SetUpTestSuite()
    {
        // GTK's own input method, whatever the machine's desktop chose.
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        DisplaySuite::SetUpTestSuite();
    }

protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        if (HasFatalFailure())
            return;
        g_heard = &heard;
        WindowClass cls;
        cls.name = "InputMethodOnADisplay";
        cls.proc = listening_proc;
        register_class(cls);
        top = create_window(
            "InputMethodOnADisplay", "typing", 0, 40, 30, 300, 200, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        field = create_window(
            "InputMethodOnADisplay", "", WS_CHILD | WS_VISIBLE, 20, 50, 200, 40, top, nullptr);
        ASSERT_NE(field, nullptr);
        show_window(top, SW_SHOW);
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(top) > 0; }));
        ASSERT_TRUE(test::press_keys_in_window("typing", {}));
        (void)set_focus(field);
        pump_until("the field has the keyboard", [&] { return get_focus() == field; });
    }
    void TearDown() override
    {
        if (top)
            destroy_window(top);
        g_heard = nullptr;
        g_click_takes_typing = false;
    }
    // The field takes typing, its caret at (10, 5) with a line of 14.
    void take_typing(bool on)
    {
        InputContext* ic = input_context(field);
        ASSERT_NE(ic, nullptr);
        ic->taking_text = on;
        ic->forced_position = true;
        ic->position = {10, 5};
        ic->line_height = 14;
        input_context_changed(field);
    }
    // Types the keys and waits until the window has heard the characters.
    ::testing::AssertionResult type(const std::vector<XKey>& keys, size_t characters)
    {
        heard.clear();
        if (!test::press_keys(keys))
            return ::testing::AssertionFailure() << "the keys could not be sent";
        return pump_until("the characters typed", [&] {
            size_t n = 0;
            for (auto& [msg, wp] : heard)
                n += msg == WM_CHAR || msg == WM_IME_COMPOSITION;
            return n >= characters;
        });
    }
    std::u16string characters() const
    {
        std::u16string out;
        for (auto& [msg, wp] : heard)
            if (msg == WM_CHAR)
                out += char16_t(wp);
        return out;
    }
    size_t key_downs() const
    {
        size_t n = 0;
        for (auto& [msg, wp] : heard)
            n += msg == WM_KEYDOWN && wp != VK_SHIFT && wp != VK_CONTROL;
        return n;
    }

    std::vector<std::pair<uint32_t, uintptr_t>> heard;
    WindowHandle top = nullptr;
    WindowHandle field = nullptr;
};

TEST_F(InputMethodOnADisplay, TypingGoesThroughTheInputMethodWhileAFieldTakesIt)
{
    take_typing(true);
    // The composition window sits at the field's caret: (20 + 10, 50 + 5)
    // of the client area, which starts at the window's corner.
    GdkRectangle cursor {};
    ASSERT_TRUE(gtk_input_method_cursor(top, cursor));
    EXPECT_EQ(cursor.x, 30);
    EXPECT_EQ(cursor.y, 55);
    EXPECT_EQ(cursor.height, 14);

    struct Case {
        const char* label;
        std::vector<XKey> keys;
        std::u16string typed;
        size_t key_downs; // besides Shift and Control
    };
    const Case cases[] = {
        {"a plain key stays a key-down with its character", {{'a'}}, u"a", 1},
        {"a dead key composes with the next key", {{XK_DEAD_ACUTE}, {'e'}}, u"\u00e9", 0},
        {"a dead key then a capital", {{XK_DEAD_ACUTE}, {'e', false, true}}, u"\u00c9", 0},
        {"a hexadecimal entry", {{'u', true, true}, {'e'}, {'9'}, {XK_SPACE_KEY}}, u"\u00e9", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(type(c.keys, c.typed.size()));
        EXPECT_EQ(characters(), c.typed);
        EXPECT_EQ(key_downs(), c.key_downs);
    }

    // While a dead key waits, the input method shows it as its composition.
    heard.clear();
    ASSERT_TRUE(test::press_keys({{XK_DEAD_ACUTE}}));
    InputContext* ic = input_context(field);
    EXPECT_TRUE(pump_until("the composition", [&] { return !ic->composition.empty(); }));
    EXPECT_TRUE(characters().empty());
    ASSERT_TRUE(type({{'o'}}, 1));
    EXPECT_EQ(characters(), u"\u00f3");
    EXPECT_TRUE(ic->composition.empty());

    // A longer text the input method commits (a conversion's result) waits
    // for the window as one result string.
    heard.clear();
    g_signal_emit_by_name(gtk_input_method_of(top), "commit", "\u65e5\u672c\u8a9e");
    ASSERT_TRUE(pump_until("the result string", [&] { return !heard.empty(); }));
    EXPECT_EQ(heard[0].first, WM_IME_COMPOSITION);
    std::u16string result;
    ASSERT_TRUE(take_composition_result(field, result));
    EXPECT_EQ(result, u"\u65e5\u672c\u8a9e");
    EXPECT_FALSE(take_composition_result(field, result));

    // The composition window follows a caret that moved.
    ic->position = {60, 5};
    input_context_changed(field);
    ASSERT_TRUE(gtk_input_method_cursor(top, cursor));
    EXPECT_EQ(cursor.x, 80);

    // A password's field is typed as a password: the input method is told
    // so (and keeps nothing of it), yet dead keys still compose.
    auto purpose = [&] {
        GtkInputPurpose p = GTK_INPUT_PURPOSE_FREE_FORM;
        g_object_get(gtk_input_method_of(top), "input-purpose", &p, nullptr);
        return p;
    };
    EXPECT_EQ(purpose(), GTK_INPUT_PURPOSE_FREE_FORM);
    ic->secret = true;
    input_context_changed(field);
    EXPECT_EQ(purpose(), GTK_INPUT_PURPOSE_PASSWORD);
    ASSERT_TRUE(type({{XK_DEAD_ACUTE}, {'a'}}, 1));
    EXPECT_EQ(characters(), u"\u00e1");
    ic->secret = false;
    input_context_changed(field);
    EXPECT_EQ(purpose(), GTK_INPUT_PURPOSE_FREE_FORM);
}

TEST_F(InputMethodOnADisplay, WithoutAFieldTakingTypingKeysPassAsBefore)
{
    take_typing(false);
    GdkRectangle cursor {};
    EXPECT_FALSE(gtk_input_method_cursor(top, cursor));
    ASSERT_TRUE(type({{XK_DEAD_ACUTE}, {'e'}}, 1));
    EXPECT_EQ(characters(), u"e");
    // A field that lets go of typing lets go of the input method.
    take_typing(true);
    EXPECT_TRUE(gtk_input_method_cursor(top, cursor));
    (void)set_focus(top);
    EXPECT_FALSE(gtk_input_method_cursor(top, cursor));
}

TEST_F(InputMethodOnADisplay, KeysTypedAheadOfABusyProgramGoWhereTheClickBeforeThemSentTheFocus)
{
    // The click, the dead key and the letter all wait at once, as for a
    // program busy while they were typed: the click's field takes typing
    // before the keys are routed.
    take_typing(false);
    g_click_takes_typing = true;
    int left = 0, top_y = 0, width = 0, height = 0;
    ASSERT_TRUE(test::window_rect("typing", left, top_y, width, height));
    heard.clear();
    ASSERT_TRUE(test::click_at(left + 20 + 100, top_y + 50 + 20));
    ASSERT_TRUE(test::press_keys({{XK_DEAD_ACUTE}, {'e'}}));
    ASSERT_TRUE(pump_until("the character typed", [&] { return !characters().empty(); }));
    EXPECT_EQ(characters(), u"\u00e9");
    EXPECT_EQ(key_downs(), 0u);
}

} // namespace
} // namespace quil::platform
