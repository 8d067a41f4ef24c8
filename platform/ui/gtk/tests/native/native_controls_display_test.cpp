// Native controls on a real display (GTK under Xvfb): the edit shows as a
// GtkEntry (a GtkTextView for a multi-line one, its lines broken at LF)
// over the window's pixels with the text typed through the program's keys
// and the selection it holds, a selection the user makes in
// the entry and text GTK puts in it come back to the program, and the
// drop-down list and the static text show what they hold and report the
// user's choice. Each control keeps to the rectangle it is given, however
// tall the theme would make it, and looks as the theme has it where it fits.
#include "platform/gfx/png_io.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/gtk/gtk_windows.h"
#include "platform/ui/gtk/test_display.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/native_controls.h"
#include "testsupport/platform/display_suite.h"
#include "testsupport/platform/display_wait.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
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

using test::pump_until;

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

class NativeControlsOnADisplay : public test::DisplaySuite<800, 600> {
protected:
    void SetUp() override
    {
        DisplaySuite::SetUp();
        if (HasFatalFailure())
            return;
        g_notices = &notices;
        WindowClass cls;
        cls.name = "NativeControlsOnADisplay";
        cls.proc = surface_proc;
        register_class(cls);
        window = create_window(
            "NativeControlsOnADisplay", "controls", 0, 20, 30, 320, 120, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        show_window(window, SW_SHOW);
        ASSERT_TRUE(
            pump_until("the window's first drawing", [&] { return gtk_draw_count(window) > 0; }));
    }
    void TearDown() override
    {
        if (window)
            destroy_window(window);
        g_notices = nullptr;
    }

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
    EXPECT_TRUE(pump_until("the typed word in the entry",
        [&] { return std::string(gtk_entry_get_text(GTK_ENTRY(entry))) == "word"; }));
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
    EXPECT_TRUE(pump_until("the inserted text in the entry", [&] {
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
    EXPECT_TRUE(pump_until("the text in the entry on the screen", look))
        << "the text shows in the entry";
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
    EXPECT_TRUE(pump_until("the typed lines in the text view",
        [&] { return buffer_text(view) == "first line\nsecond"; }));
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
    EXPECT_TRUE(pump_until("the inserted line in the text view",
        [&] { return buffer_text(view) == "first line\nsecond\nthird"; }));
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
    EXPECT_TRUE(pump_until("three lines on the screen", [&] {
        return gtk_capture_window(window, shot) && inked_rows() > 24;
    })) << "three lines of text show in the edit";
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

bool is_dark(ColorRef c)
{
    return (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60;
}

// The size of the font the widget's style gives its text, in pixels.
int style_font_pixels(GtkWidget* widget)
{
    GtkStyleContext* context = gtk_widget_get_style_context(widget);
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(context, gtk_style_context_get_state(context), "font", &font, nullptr);
    if (!font)
        return 0;
    double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
    if (!pango_font_description_get_size_is_absolute(font))
        size = size * 96.0 / 72.0;
    pango_font_description_free(font);
    return int(size + 0.5);
}

bool inside(const IntRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

struct FitCase {
    const char* name;
    NativeControlKind kind;
    uint32_t style;
    IntRect rect;
    int32_t font_pixels = 0; // a font the program gives the control; 0: the display's own
};

// Heights below the theme's own (about 34 px for an entry or a list).
const FitCase FIT_CASES[] = {
    {"a one-line edit of 21 px", NativeControlKind::edit, ES_AUTOHSCROLL, {10, 10, 150, 31}},
    {"a one-line edit of 26 px", NativeControlKind::edit, ES_AUTOHSCROLL, {10, 10, 150, 36}},
    {"a one-line edit of 14 px: a smaller font", NativeControlKind::edit, ES_AUTOHSCROLL,
        {10, 10, 150, 24}},
    {"a narrow one-line edit", NativeControlKind::edit, ES_AUTOHSCROLL, {10, 10, 50, 31}},
    {"a one-line edit of 21 px with a font of 24 px", NativeControlKind::edit, ES_AUTOHSCROLL,
        {10, 10, 150, 31}, 24},
    {"a drop-down list of 21 px", NativeControlKind::combo_box, CBS_DROPDOWNLIST,
        {10, 10, 150, 31}},
    {"a multi-line edit of 30 px", NativeControlKind::edit, ES_MULTILINE | ES_AUTOVSCROLL,
        {10, 10, 150, 40}},
};

TEST_F(NativeControlsOnADisplay, EachControlKeepsToItsRectangleWithItsTextInside)
{
    int index = 0;
    for (const FitCase& c : FIT_CASES) {
        SCOPED_TRACE(c.name);
        Surface shot;
        // The window shows none of the last case's control.
        EXPECT_TRUE(pump_until("the window without the last control", [&] {
            if (!gtk_capture_window(window, shot))
                return false;
            for (int32_t y = 0; y < shot.height(); ++y)
                for (int32_t x = 0; x < shot.width(); ++x)
                    if (colorref_from_argb(shot.pixel(x, y)) != BACKGROUND)
                        return false;
            return true;
        }));
        WindowHandle control
            = create_native_control(c.kind, 30 + index, WS_VISIBLE | c.style, c.rect, window);
        ASSERT_NE(control, nullptr);
        if (c.font_pixels) {
            LogFont font;
            font.height = -c.font_pixels;
            send_message(control, WM_SETFONT, reinterpret_cast<uintptr_t>(&font), 0);
        }
        if (c.kind == NativeControlKind::combo_box) {
            send_message(control, CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(u"Wgy"));
            send_message(control, CB_SETCURSEL, 0, 0);
        } else {
            (void)set_focus(control);
            for (char16_t ch : std::u16string(u"Wgy\rWgy\rWgy\rWgy")) {
                if (ch != u'\r' || is_multiline_edit(control))
                    deliver_key(WM_CHAR, ch);
            }
        }
        int ink = 0, outside_changed = 0, cut_rows = 0;
        auto look = [&] {
            if (!gtk_capture_window(window, shot))
                return false;
            ink = outside_changed = cut_rows = 0;
            for (int32_t y = 0; y < shot.height(); ++y)
                for (int32_t x = 0; x < shot.width(); ++x) {
                    ColorRef colour = colorref_from_argb(shot.pixel(x, y));
                    if (!inside(c.rect, x, y)) {
                        outside_changed += colour != BACKGROUND;
                    } else if (is_dark(colour)) {
                        ++ink;
                        cut_rows += y == c.rect.top || y == c.rect.bottom - 1;
                    }
                }
            // GTK takes the fitted style in at a frame of its own: the
            // control drawn before it may show its text cut.
            return ink > 10 && outside_changed == 0
                && (is_multiline_edit(control) || cut_rows == 0);
        };
        EXPECT_TRUE(pump_until("the control drawn inside its rectangle", look))
            << ink << " dark pixels inside, " << outside_changed << " pixels changed outside, "
            << cut_rows << " text pixels on its edges";
        if (std::getenv("QUIL_SAVE_SCREENS"))
            save_png(shot, "/tmp/native-fit-" + std::to_string(index) + ".png");
        // A font made smaller to fit still reads: the fit measures each size
        // it tries with that size.
        if (c.kind == NativeControlKind::edit && !is_multiline_edit(control)) {
            EXPECT_GE(style_font_pixels(gtk_native_widget(control)), 8);
        }
        // A multi-line edit scrolls its lines through the rectangle; one
        // line shows whole.
        if (!is_multiline_edit(control)) {
            EXPECT_EQ(cut_rows, 0) << "the text is not cut at the rectangle's edges";
        }
        destroy_window(control);
        ++index;
    }
}

TEST_F(NativeControlsOnADisplay, WhereTheThemesHeightFitsTheEditKeepsTheThemesLook)
{
    GtkWidget* plain = gtk_entry_new();
    g_object_ref_sink(plain);
    gtk_widget_show(plain);
    gint theme_height = 0, natural = 0;
    gtk_widget_get_preferred_height(plain, &theme_height, &natural);
    g_object_unref(plain);
    ASSERT_GT(theme_height, 26) << "the theme's entry is taller than the small edits";
    WindowHandle tall = create_native_control(
        NativeControlKind::edit, 40, WS_VISIBLE, {10, 10, 150, 10 + theme_height + 6}, window);
    WindowHandle small
        = create_native_control(NativeControlKind::edit, 41, WS_VISIBLE, {10, 60, 150, 81}, window);
    ASSERT_TRUE(tall && small);
    // GTK takes a new style in at its next frame.
    gint height = 0;
    auto height_of = [&](WindowHandle edit, auto fits) {
        return pump_until("the edit's height", [&] {
            gtk_widget_get_preferred_height(gtk_native_widget(edit), &height, &natural);
            return fits(height);
        });
    };
    EXPECT_TRUE(height_of(tall, [&](gint h) { return h == theme_height; })) << height;
    EXPECT_TRUE(height_of(small, [&](gint h) { return h <= 21; })) << height;
    // A rectangle made tall enough later brings the theme's look back.
    move_window(small, 10, 60, 140, theme_height, true);
    EXPECT_TRUE(height_of(small, [&](gint h) { return h == theme_height; })) << height;
    destroy_window(tall);
    destroy_window(small);
}

TEST_F(NativeControlsOnADisplay, AShortMultilineEditStillScrollsToItsCaret)
{
    WindowHandle edit = create_native_control(NativeControlKind::edit, 42,
        WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL, {10, 10, 150, 40}, window);
    ASSERT_NE(edit, nullptr);
    GtkWidget* view = gtk_native_widget(edit);
    ASSERT_TRUE(view && GTK_IS_SCROLLABLE(view));
    (void)set_focus(edit);
    for (int line = 0; line < 8; ++line)
        for (char16_t ch : std::u16string(u"line\r"))
            deliver_key(WM_CHAR, ch);
    for (char16_t ch : std::u16string(u"last"))
        deliver_key(WM_CHAR, ch);
    GtkAdjustment* lines = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    // The lines are laid out taller than the edit, whose view keeps to it.
    EXPECT_TRUE(pump_until("the lines laid out", [&] {
        return gtk_adjustment_get_page_size(lines) > 0 && gtk_adjustment_get_page_size(lines) <= 30
            && gtk_adjustment_get_upper(lines) > 3 * gtk_adjustment_get_page_size(lines);
    }));
    const auto end = uint32_t(window_text(edit).size());
    send_message(edit, EM_SETSEL, 0, 0);
    send_message(edit, EM_SETSEL, end, end);
    auto at_the_caret = [&] {
        return gtk_adjustment_get_value(lines) + gtk_adjustment_get_page_size(lines)
            >= gtk_adjustment_get_upper(lines) - 1;
    };
    EXPECT_TRUE(pump_until("the caret's line in sight", at_the_caret))
        << "page " << gtk_adjustment_get_page_size(lines) << ", upper "
        << gtk_adjustment_get_upper(lines) << ", at " << gtk_adjustment_get_value(lines);
    // Back to the start, the first line shows.
    send_message(edit, EM_SETSEL, 0, 0);
    EXPECT_TRUE(pump_until(
        "the first line in sight", [&] { return gtk_adjustment_get_value(lines) == 0; }));
    destroy_window(edit);
}

} // namespace
} // namespace quil::platform
