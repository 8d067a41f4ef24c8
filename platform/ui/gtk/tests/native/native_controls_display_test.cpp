// Native controls on a real display (GTK under Xvfb): the edit shows as a
// GtkEntry (a GtkTextView for a multi-line one, its lines broken at LF)
// over the window's pixels with the text typed through the program's keys
// and the selection it holds, a selection the user makes in
// the entry and text GTK puts in it come back to the program, and the
// drop-down list and the static text show what they hold and report the
// user's choice.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/native_controls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quil::platform {
namespace {

constexpr ColorRef BACKGROUND = 0x3080C0;

std::vector<uint32_t>* g_notices = nullptr;
// The brush the window gives its edits (null: none).
const Brush* g_edit_brush = nullptr;

intptr_t surface_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_CTLCOLOREDIT)
        return reinterpret_cast<intptr_t>(g_edit_brush);
    if (msg == WM_COMMAND && g_notices)
        g_notices->push_back(high_word(wp));
    if (msg == WM_ERASEBKGND) {
        auto* dc = reinterpret_cast<DeviceContext*>(wp);
        IntRect client;
        if (dc && get_client_rect(h, client))
            dc->fill_rect(client, Brush::solid(BACKGROUND));
        return 1;
    }
    return def_window_proc(h, msg, wp, lp);
}

template <typename Condition> bool pump_until(Condition done)
{
    for (int i = 0; i < 200; ++i) {
        gtk_pump(false);
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::pair<uint32_t, uint32_t> selection_of(WindowHandle edit)
{
    uint32_t start = 0, end = 0;
    send_message(
        edit, EM_GETSEL, reinterpret_cast<uintptr_t>(&start), reinterpret_cast<intptr_t>(&end));
    return {start, end};
}

std::pair<int, int> entry_selection(GtkWidget* entry)
{
    gint start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), &start, &end))
        start = end = gtk_editable_get_position(GTK_EDITABLE(entry));
    return {start, end};
}

class NativeControlsOnADisplay : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_display = new TestDisplay;
        if (s_display->start(800, 600))
            gtk_display_start();
    }
    static void TearDownTestSuite()
    {
        gtk_display_stop();
        delete s_display;
        s_display = nullptr;
    }
    void SetUp() override
    {
        if (s_display->name().empty())
            GTEST_FAIL() << "Xvfb could not start (xvfb, xauth; scripts/install-deps.sh)";
        if (!gtk_display_running())
            GTEST_FAIL() << "GTK could not open the test display";
        g_notices = &notices;
        WindowClass cls;
        cls.name = "NativeControlsOnADisplay";
        cls.proc = surface_proc;
        register_class(cls);
        window = create_window(
            "NativeControlsOnADisplay", "controls", 0, 20, 30, 320, 120, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        show_window(window, SW_SHOW);
        ASSERT_TRUE(pump_until([&] { return gtk_draw_count(window) > 0; }));
    }
    void TearDown() override
    {
        if (window)
            destroy_window(window);
        g_notices = nullptr;
    }

    static inline TestDisplay* s_display = nullptr;
    std::vector<uint32_t> notices;
    WindowHandle window = nullptr;
};

TEST_F(NativeControlsOnADisplay, TheEditShowsTheTypedTextAndBothSelectionsMeet)
{
    WindowHandle edit = create_native_control(
        NativeControlKind::edit, 20001, WS_VISIBLE | ES_AUTOHSCROLL, {10, 10, 210, 36}, window);
    ASSERT_NE(edit, nullptr);
    GtkWidget* entry = gtk_native_widget(edit);
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
    (void)set_focus(edit);
    for (char16_t c : std::u16string(u"word"))
        deliver_key(WM_CHAR, c);
    EXPECT_TRUE(
        pump_until([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "word"; }));
    EXPECT_TRUE(gtk_widget_is_focus(entry)) << "the caret shows in the focused edit";
    // The program's selection shows in the entry; the user's comes back.
    send_message(edit, EM_SETSEL, 1, 3);
    EXPECT_EQ(entry_selection(entry), (std::pair<int, int> {1, 3}));
    gtk_editable_select_region(GTK_EDITABLE(entry), 0, 2);
    EXPECT_EQ(selection_of(edit), (std::pair<uint32_t, uint32_t> {0, 2}));
    // A character outside the 16-bit range is two units here, one in GTK.
    set_window_text(edit, u"a\U0001F4D6b");
    EXPECT_EQ(std::string(gtk_entry_get_text(GTK_ENTRY(entry))),
        "a\xF0\x9F\x93\x96"
        "b");
    send_message(edit, EM_SETSEL, 3, 3);
    EXPECT_EQ(entry_selection(entry), (std::pair<int, int> {2, 2}));
    gtk_editable_set_position(GTK_EDITABLE(entry), 1);
    EXPECT_EQ(selection_of(edit), (std::pair<uint32_t, uint32_t> {1, 1}));
    // Text GTK puts in itself (a paste through the entry's menu) reaches
    // the edit; text past the edit's limit is taken back.
    notices.clear();
    gint at = 3;
    gtk_editable_insert_text(GTK_EDITABLE(entry), "c", 1, &at);
    EXPECT_EQ(window_text(edit), u"a\U0001F4D6bc");
    EXPECT_EQ(notices, std::vector<uint32_t> {EN_CHANGE});
    send_message(edit, EM_LIMITTEXT, 5, 0);
    at = 4;
    gtk_editable_insert_text(GTK_EDITABLE(entry), "de", 2, &at);
    EXPECT_EQ(window_text(edit), u"a\U0001F4D6bc");
    EXPECT_TRUE(pump_until([&] {
        return std::string(gtk_entry_get_text(GTK_ENTRY(entry)))
            == "a\xF0\x9F\x93\x96"
               "bc";
    }));
    // The entry is drawn over the window's own pixels, with its text.
    Surface shot;
    int light = 0, dark = 0, background = 0;
    auto look = [&] {
        if (!gtk_capture_window(window, shot))
            return false;
        light = dark = background = 0;
        for (int32_t y = 14; y < 32; ++y)
            for (int32_t x = 14; x < 206; ++x) {
                ColorRef c = colorref_from_argb(shot.pixel(x, y));
                int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
                light += r > 0xC0 && g > 0xC0 && b > 0xC0;
                dark += r < 0x60 && g < 0x60 && b < 0x60;
                background += c == BACKGROUND;
            }
        return dark > 10;
    };
    EXPECT_TRUE(pump_until(look)) << "the text shows in the entry";
    if (std::getenv("QUIL_SAVE_SCREENS"))
        save_png(shot, "/tmp/native-controls.png");
    EXPECT_GT(light, 1000);
    EXPECT_EQ(background, 0);
    // Outside it the window's own colour shows.
    EXPECT_EQ(colorref_from_argb(shot.pixel(260, 80)), BACKGROUND);
    enable_window(edit, false);
    EXPECT_FALSE(gtk_widget_get_sensitive(entry));
    destroy_window(edit);
    EXPECT_EQ(gtk_native_widget(edit), nullptr);
}

std::string buffer_text(GtkWidget* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

std::pair<int, int> buffer_selection(GtkWidget* view)
{
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter caret, bound;
    gtk_text_buffer_get_iter_at_mark(buffer, &caret, gtk_text_buffer_get_insert(buffer));
    gtk_text_buffer_get_iter_at_mark(buffer, &bound, gtk_text_buffer_get_selection_bound(buffer));
    return {gtk_text_iter_get_offset(&bound), gtk_text_iter_get_offset(&caret)};
}

TEST_F(NativeControlsOnADisplay, TheMultilineEditShowsItsLinesAndTakesTheUsersOwnBack)
{
    constexpr ColorRef CREAM = 0xC8E8FE;
    const Brush cream = Brush::solid(CREAM);
    g_edit_brush = &cream;
    WindowHandle edit = create_native_control(NativeControlKind::edit, 1059,
        WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, {10, 10, 230, 100}, window);
    g_edit_brush = nullptr;
    ASSERT_NE(edit, nullptr);
    GtkWidget* view = gtk_native_widget(edit);
    ASSERT_TRUE(view && GTK_IS_TEXT_VIEW(view));
    (void)set_focus(edit);
    for (char16_t c : std::u16string(u"first line\rsecond"))
        deliver_key(WM_CHAR, c);
    EXPECT_TRUE(pump_until([&] { return buffer_text(view) == "first line\nsecond"; }));
    EXPECT_EQ(window_text(edit), u"first line\r\nsecond");
    EXPECT_TRUE(gtk_widget_is_focus(view)) << "the caret shows in the focused edit";
    // A line break is two units here and one character in GTK, both ways.
    send_message(edit, EM_SETSEL, 8, 13);
    EXPECT_EQ(buffer_selection(view), (std::pair<int, int> {8, 12}));
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(buffer, &at, 11);
    gtk_text_buffer_place_cursor(buffer, &at);
    EXPECT_EQ(selection_of(edit), (std::pair<uint32_t, uint32_t> {12, 12}));
    // Text GTK puts in itself comes back with its line breaks as CR LF;
    // text past the limit is taken back.
    notices.clear();
    gtk_text_buffer_get_end_iter(buffer, &at);
    gtk_text_buffer_insert(buffer, &at, "\nthird", -1);
    EXPECT_EQ(window_text(edit), u"first line\r\nsecond\r\nthird");
    EXPECT_EQ(notices, std::vector<uint32_t> {EN_CHANGE});
    send_message(edit, EM_LIMITTEXT, 26, 0);
    gtk_text_buffer_get_end_iter(buffer, &at);
    gtk_text_buffer_insert(buffer, &at, "\n", -1);
    EXPECT_EQ(window_text(edit), u"first line\r\nsecond\r\nthird");
    EXPECT_TRUE(pump_until([&] { return buffer_text(view) == "first line\nsecond\nthird"; }));
    // The lines are drawn over the window's pixels, one under the other.
    Surface shot;
    auto inked_rows = [&] {
        int rows = 0;
        for (int32_t y = 12; y < 98; ++y) {
            int dark = 0;
            for (int32_t x = 14; x < 226; ++x) {
                ColorRef c = colorref_from_argb(shot.pixel(x, y));
                dark += (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60;
            }
            rows += dark > 0;
        }
        return rows;
    };
    EXPECT_TRUE(pump_until([&] { return gtk_capture_window(window, shot) && inked_rows() > 24; }))
        << "three lines of text show in the edit";
    if (std::getenv("QUIL_SAVE_SCREENS"))
        save_png(shot, "/tmp/native-multiline.png");
    EXPECT_EQ(colorref_from_argb(shot.pixel(280, 80)), BACKGROUND);
    // The window's brush is the edit's background.
    EXPECT_EQ(colorref_from_argb(shot.pixel(200, 90)), CREAM);
    destroy_window(edit);
    EXPECT_EQ(gtk_native_widget(edit), nullptr);
}

TEST_F(NativeControlsOnADisplay, TheListAndTheStaticShowWhatTheyHoldAndTheListTellsTheChoice)
{
    WindowHandle combo = create_native_control(
        NativeControlKind::combo_box, 9, WS_VISIBLE | CBS_DROPDOWNLIST, {10, 10, 160, 40}, window);
    WindowHandle label = create_native_control(
        NativeControlKind::static_text, 10, WS_VISIBLE, {10, 60, 160, 80}, window, u"Lookup:");
    ASSERT_TRUE(combo && label);
    GtkWidget* list = gtk_native_widget(combo);
    ASSERT_TRUE(list && GTK_IS_COMBO_BOX_TEXT(list));
    GtkWidget* text = gtk_native_widget(label);
    ASSERT_TRUE(text && GTK_IS_LABEL(text));
    EXPECT_EQ(std::string(gtk_label_get_text(GTK_LABEL(text))), "Lookup:");
    send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"first"));
    send_message(combo, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"second"));
    send_message(combo, CB_SETCURSEL, 0, 0);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(list)), 0);
    EXPECT_TRUE(notices.empty()) << "the program's own choice tells nothing";
    // The user's choice in the list.
    gtk_combo_box_set_active(GTK_COMBO_BOX(list), 1);
    EXPECT_EQ(send_message(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(notices, std::vector<uint32_t> {CBN_SELCHANGE});
}

} // namespace
} // namespace quil::platform
