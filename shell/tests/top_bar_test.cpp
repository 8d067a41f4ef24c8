// The top bar on the headless display: the search box with its cue, the
// scope commands and submission, the layout of the title and the caption
// window, and the caption bar of the background tasks in the bar.
#include "resources/string_ids.h"
#include "shell/top_bar.h"

#include "platform/gfx/device_context.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/tests/shell_test_text.h"
#include "shell/top_bar_search.h"
#include "shell/ui_helpers.h"
#include "shell/view_menus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;
using test::utf8;
using test::wide;

constexpr int32_t BAR_HEIGHT = 60;

// Records what the bar asks of a view and answers from plain fields. The bar does not learn of a
// changed field by itself: a test sets flags, scope or title and then calls show_search_cue or
// refresh_from_view, which read them again.
class BarView : public TopBarView {
public:
    // Without SEARCH_WHILE_TYPING typed characters stay in the box until Return, so searches
    // remains empty while a test types.
    uint32_t flags = SEARCH_HAS_BOX;
    int32_t scope = SEARCH_SCOPE_ALL;
    // The ampersand is here on purpose: a control would take a single one as a mnemonic mark, and
    // the layout test checks how the bar gets round that.
    String title = wide(u"Library & more");
    std::vector<std::string> searches;
    // Numerator and denominator are kept apart and unreduced, so a test can tell 200 of 200 from 1
    // of 1.
    std::vector<std::pair<uint32_t, uint32_t>> positions;
    int caption_clicks = 0;
    uint32_t search_flags() override { return flags; }
    void get_titles(String& title_out, String& status) override
    {
        title_out = title;
        status = wide(u"12 books");
    }
    // Builds the popup from the current scope with the real helper, so the scope button test sees
    // the real items and their order.
    std::unique_ptr<Menu> search_scope_menu() override { return search_scope_popup(scope, false); }
    // With no progress of its own to report, the view leaves its status text to the caption until
    // a task begins.
    bool get_progress(ViewProgress&) override { return false; }
    int32_t search_field() override { return scope; }
    void set_search_field(int32_t s) override { scope = s; }
    bool set_search_text(const String& text) override
    {
        searches.push_back(utf8(text));
        return true;
    }
    void go_to_position(const ScaleRatio& ratio) override
    {
        positions.push_back({ratio.numerator, ratio.denominator});
    }
    void on_caption_click() override { ++caption_clicks; }
};

// Holds the view without owning it. The view may be null, which search allows for.
class BarFrame : public TopBarFrame {
public:
    TopBarView* view = nullptr;
    std::vector<uintptr_t> commands;
    TopBarView* current_view() override { return view; }
    WindowHandle main_window() override { return nullptr; }
    // Passes the text on to the view, so a search sent to the frame and one sent straight to the
    // view end in the same list.
    void search(const String& text) override
    {
        if (view)
            view->set_search_text(text);
    }
    intptr_t on_command(uintptr_t wparam, intptr_t) override
    {
        commands.push_back(wparam);
        // An unusual answer, so a test can see that the bar hands back the frame's result and not
        // a default 0.
        return 7;
    }
};

// Puts a bar at the top left corner of an 800 by 400 main window. As both share that corner, a
// point in the bar's coordinates is also a point in the main window's, and the mouse and pixel
// helpers below rely on this. The bar is declared after the view and the frame it works with, so
// it would also be destroyed before them.
class Bar : public ::testing::Test {
protected:
    BarView view;
    BarFrame frame;
    WindowHandle main = nullptr;
    std::unique_ptr<TopBar> bar;

    void SetUp() override
    {
        // SetUp runs anew for each test, and a class that an earlier one registered is used again.
        if (!is_class_registered("TopBarTestMain"))
            register_class({"TopBarTestMain", def_window_proc, 0, 0});
        main = create_window("TopBarTestMain", "", 0, 0, 0, 800, 400, nullptr, nullptr);
        ASSERT_TRUE(main);
        show_window(main, SW_SHOW);
        // The view is in place before the bar is created, so the bar finds a current view from its
        // first question on.
        frame.view = &view;
        bar = std::make_unique<TopBar>(frame);
        ASSERT_TRUE(bar->create(main));
        move_window(bar->window(), 0, 0, 800, BAR_HEIGHT, true);
        show_window(bar->window(), SW_SHOW);
        // Reads the titles and then the search settings, so the tests start from a filled bar with
        // the cue showing.
        bar->refresh_from_view();
        bar->show_search_cue();
        pump_messages();
    }
    void TearDown() override
    {
        // The bar goes before the main window it was created in, and the last pump drains what the
        // two leave in the queue, so nothing runs over into the next test.
        bar.reset();
        destroy_window(main);
        pump_messages();
    }
    std::string box_text() { return utf8(string_of(search_box_text(bar->search_box()))); }
    // The cue is set in italics and typed text is not, which tells the two apart even where the
    // words are the same.
    bool box_italic() { return search_box_font(bar->search_box())->log_font().italic; }
    // Gives a window's rectangle in the bar's client coordinates. Just the top left corner is
    // converted; the right and bottom edges follow from the width and height, which are the same
    // in both systems.
    IntRect place(WindowHandle w)
    {
        IntRect r;
        get_window_rect(w, r);
        IntPoint p {r.left, r.top};
        screen_to_client(bar->window(), p);
        return {p.x, p.y, p.x + r.width(), p.y + r.height()};
    }
    // Presses and releases five pixels inside the box. The point comes from the bar's coordinates
    // but goes to the main window, which works because the bar sits at its origin. The release
    // carries no MK_LBUTTON, as the button is up by then.
    void click_box()
    {
        IntRect r = place(bar->search_box());
        deliver_mouse(main, WM_LBUTTONDOWN, {r.left + 5, r.top + 5}, MK_LBUTTON);
        deliver_mouse(main, WM_LBUTTONUP, {r.left + 5, r.top + 5}, 0);
        pump_messages();
    }
    // No window is named for the keys, so the box must have the focus first; the tests call
    // click_box for that.
    void type(const std::u16string& text)
    {
        for (char16_t ch : text)
            deliver_key(WM_CHAR, ch);
        pump_messages();
    }
};

TEST_F(Bar, TheCueNamesTheViewsScope)
{
    // The index is the scope number, so scope 2 is expected to give "Search - Author".
    const char* expected[] = {"Search", "Search - Ebook title", "Search - Author",
        "Search - Publisher", "Search - Abstract"};
    for (int32_t scope = 0; scope < 5; ++scope) {
        view.scope = scope;
        bar->show_search_cue();
        EXPECT_EQ(box_text(), expected[scope]) << scope;
        EXPECT_TRUE(box_italic());
        // The box holds the cue's words here, yet the bar must report no text, or the cue itself
        // would be searched for.
        EXPECT_FALSE(bar->has_search_text());
        EXPECT_EQ(utf8(bar->search_text()), "");
    }
    // A view without a search box hides it and the scope button.
    view.flags = 0;
    bar->show_search_cue();
    EXPECT_FALSE(platform::is_window_visible(bar->search_box()));
    EXPECT_FALSE(platform::is_window_visible(bar->scope_button()));
}

// Follows the box through its states: cue, cleared by the click, typed text, emptied by hand, and
// the cue again once the focus leaves.
TEST_F(Bar, ClickingIntoTheCueClearsItAndLeavingItEmptyRestoresIt)
{
    view.scope = SEARCH_SCOPE_AUTHOR;
    bar->show_search_cue();
    click_box();
    EXPECT_EQ(get_focus(), bar->search_box());
    EXPECT_EQ(box_text(), "");
    EXPECT_FALSE(box_italic());
    type(u"Tolk");
    EXPECT_TRUE(bar->has_search_text());
    EXPECT_EQ(utf8(bar->search_text()), "Tolk");
    // Backspace arrives as a character message. One takes "Tolk" to "Tol", and the three below
    // empty the box, which must still have the focus at that point.
    deliver_key(WM_CHAR, VK_BACK);
    pump_messages();
    EXPECT_EQ(box_text(), "Tol");
    for (int i = 0; i < 3; ++i)
        deliver_key(WM_CHAR, VK_BACK);
    pump_messages();
    // Giving the focus to the main window is what brings the cue back; an empty box that keeps the
    // focus stays empty.
    set_focus(main);
    pump_messages();
    EXPECT_EQ(box_text(), "Search - Author");
    EXPECT_TRUE(box_italic());
}

TEST_F(Bar, ReturnSubmitsTheTextAndNeverReachesTheBox)
{
    click_box();
    type(u"river");
    EXPECT_TRUE(view.searches.empty()); // this view searches on Return only
    // A Return key press yields both a key and a character message. The first submits; the second
    // must be swallowed, or the box would get a carriage return after "river" or the search would
    // run twice.
    deliver_key(WM_KEYDOWN, VK_RETURN);
    deliver_key(WM_CHAR, u'\r');
    pump_messages();
    EXPECT_EQ(view.searches, (std::vector<std::string> {"river"}));
    EXPECT_EQ(box_text(), "river");
}

TEST_F(Bar, AViewThatSearchesWhileTypingGetsEveryChange)
{
    view.flags = SEARCH_HAS_BOX | SEARCH_WHILE_TYPING;
    bar->show_search_cue(); // the cue goes in as a change: an empty search
    EXPECT_EQ(view.searches, (std::vector<std::string> {""}));
    click_box();
    type(u"ab");
    // The second empty search comes from the click, which clears the cue and so changes the box
    // once more; then each character submits the text so far.
    EXPECT_EQ(view.searches, (std::vector<std::string> {"", "", "a", "ab"}));
    // A new scope submits the text again; Clear shows the cue and submits empty.
    view.searches.clear();
    send_message(bar->window(), WM_COMMAND, MENU_SEARCH_TITLE, 0);
    EXPECT_EQ(view.scope, SEARCH_SCOPE_TITLE);
    EXPECT_EQ(view.searches, (std::vector<std::string> {"ab"}));
    view.searches.clear();
    send_message(bar->window(), WM_COMMAND, MENU_SEARCH_CLEAR, 0);
    EXPECT_EQ(box_text(), "Search - Ebook title");
    // Two empty searches: one as the cue goes into the box, one from the submission itself.
    EXPECT_EQ(view.searches, (std::vector<std::string> {"", ""}));
}

TEST_F(Bar, ScopeCommandsOnTheCueShowTheNewScope)
{
    struct Case {
        uint32_t command;
        int32_t scope;
        const char* cue;
    } cases[] = {{MENU_SEARCH_AUTHOR, 2, "Search - Author"},
        {MENU_SEARCH_ABSTRACT, 4, "Search - Abstract"},
        {MENU_SEARCH_PUBLISHER, 3, "Search - Publisher"}, {MENU_SEARCH_ALL, 0, "Search"}};
    // Each case asks for a scope other than the one in force, starting from 0 and going through 2,
    // 4, 3 and back to 0, so a command that did nothing would show.
    for (const Case& c : cases) {
        send_message(bar->window(), WM_COMMAND, c.command, 0);
        EXPECT_EQ(view.scope, c.scope);
        EXPECT_EQ(box_text(), c.cue);
    }
    // The scope button drops the view's menu at its bottom-left corner.
    uint32_t asked = 0;
    // Takes the place of the real popup, which would wait for a user, and answers with a choice
    // the bar must then carry out like a direct command.
    bar->set_popup_menu([&](WindowHandle owner, Menu& menu, int32_t, int32_t) {
        EXPECT_EQ(owner, bar->window());
        asked = menu.items.empty() ? 0 : menu.items[0].command;
        return MENU_SEARCH_TITLE;
    });
    // Sends what a click on the scope button sends, without needing its position.
    send_message(bar->window(), WM_COMMAND, TOP_BAR_SCOPE_BUTTON, 0);
    pump_messages();
    // The first item of the menu offered. The value stays 0 if the popup was not asked for at all,
    // so this also proves that the button opened it.
    EXPECT_EQ(asked, MENU_SEARCH_ALL);
    EXPECT_EQ(view.scope, SEARCH_SCOPE_TITLE);
    // Other commands go to the frame, whose answer the bar gives.
    EXPECT_EQ(send_message(bar->window(), WM_COMMAND, 40001, 0), 7);
    // Just the one foreign command is in the list, so the scope commands and the button's own were
    // handled in the bar and did not reach the frame.
    EXPECT_EQ(frame.commands, (std::vector<uintptr_t> {40001}));
}

TEST_F(Bar, ControlsAndTextsAreLaidOutFromTheRightEdge)
{
    // In a bar 800 wide the button ends 20 pixels from the right edge and the box, 130 wide, ends
    // where the button begins. Both have their bottom at 27, but the box starts two rows lower,
    // which leaves room for the two white lines checked in the painting test.
    EXPECT_EQ(place(bar->scope_button()), (IntRect {760, 5, 780, 27}));
    EXPECT_EQ(place(bar->search_box()), (IntRect {630, 7, 760, 27}));
    // The title shows with its "&" doubled in the control.
    EXPECT_EQ(window_text(bar->title_control()), u"Library && more");
    // Undoes the doubling, so it gives the title as a reader sees it.
    EXPECT_EQ(PaneWindow::shown_text(bar->title_control()), u"Library & more");
    struct Case {
        std::u16string title;
        int32_t bar_width;
    } cases[]
        = {{u"Library", 800}, {std::u16string(200, u'W'), 800}, {u"Library", 300}, {u"A", 2000}};
    // The cases pair a short title, one far too long, a narrow bar and a very wide one. The
    // title's limit is five sixteenths of the bar in whole pixels: 250 of 800, 93 of 300 and 625
    // of 2000.
    for (const Case& c : cases) {
        view.title = wide(c.title);
        // The new width comes before the refresh, so the layout is worked out from the new title
        // and the new width together.
        move_window(bar->window(), 0, 0, c.bar_width, BAR_HEIGHT, true);
        bar->refresh_from_view();
        IntRect title = place(bar->title_control());
        IntRect caption = place(bar->caption_window().window_handle());
        EXPECT_LE(title.width(), c.bar_width * 5 / 16) << c.bar_width;
        EXPECT_GE(caption.width(), 40) << c.bar_width;
        EXPECT_LE(caption.width(), 400) << c.bar_width;
        // The caption is centred but held at the left edge when it is wider than the bar: 400 in a
        // bar of 300 would give -50, which becomes 0.
        EXPECT_EQ(caption.left, std::max(0, (c.bar_width - caption.width()) / 2));
        EXPECT_EQ(bar->caption_window().background_offset(), caption.top);
    }
}

// Until a task begins, the first label carries the view's status; the task then takes it over.
TEST_F(Bar, TheCaptionBarShowsTasksOverTheViewsStatus)
{
    EXPECT_TRUE(platform::is_window_visible(bar->caption_window().window_handle()));
    caption::CaptionBar& caption = bar->caption_window().caption_bar();
    EXPECT_EQ(utf8(caption.label1().text()), "12 books");
    ProgressTask* task = bar->begin_task();
    task->post_message(0, wide(u"Updating eNews"));
    // No total was set, and 40 steps done read as 40%, so a new task counts in hundredths.
    task->set_done(40);
    pump_messages();
    EXPECT_TRUE(bar->task_mode());
    EXPECT_EQ(utf8(caption.label1().text()), "Updating eNews");
    EXPECT_TRUE(caption.gauge_shown());
    EXPECT_EQ(utf8(caption.label3().text()), "40%");
    bar->end_task(task);
    pump_messages();
    // An ended task is not gone at once: after the pump it still counts as retiring.
    EXPECT_EQ(bar->retiring_count(), 1u);
}

TEST_F(Bar, TheBarPaintsTheTaskAndTheLinesOverTheSearchBox)
{
    ProgressTask* task = bar->begin_task();
    task->post_message(0, wide(u"Updating eNews"));
    task->set_done(50);
    pump_messages();
    // The pixels below are read from the window's surface, so the pending painting has to be done
    // first.
    paint_pending_windows();
    const Surface* shot = window_surface(main);
    ASSERT_TRUE(shot);
    IntRect caption = place(bar->caption_window().window_handle());
    caption::CaptionBar& cb = bar->caption_window().caption_bar();
    Rect gauge = cb.gauge().rect();
    ASSERT_FALSE(gauge.is_empty());
    // Caption coordinates to surface pixels. The caption's place in the bar serves as its place in
    // the main window, as the two origins coincide.
    auto at = [&](int32_t x, int32_t y) { return shot->pixel(caption.left + x, caption.top + y); };
    // Half of the indicator in the bar colour (its shading starts from it at
    // the top, inside the frame and a one-pixel inset), the other half the
    // gradient.
    int32_t top = gauge.y + 2, mid = gauge.y + gauge.height / 2;
    // At 50 of 100 done, a quarter of the width lies in the filled half and three quarters in the
    // unfilled one, both well away from the boundary.
    EXPECT_EQ(at(gauge.x + gauge.width / 4, top), argb_from_colorref(0xFEF3ED));
    EXPECT_NE(at(gauge.x + gauge.width * 3 / 4, top), argb_from_colorref(0xFEF3ED));
    EXPECT_EQ(at(gauge.x, mid), argb_from_colorref(0x464646)); // its frame
    // The caption's text in white.
    Rect text = cb.label1().rect();
    int white = 0;
    for (int32_t y = text.y; y < text.y + text.height; ++y)
        for (int32_t x = text.x; x < text.x + text.width; ++x)
            white += at(x, y) == 0xFFFFFFFFu;
    // Smoothed glyph edges are not pure white and their number depends on the font, so the test
    // asks for a minimum and not an exact count.
    EXPECT_GT(white, 20);
    // Two white rows right above the search box, as wide as it.
    IntRect box = place(bar->search_box());
    // With the box's top at 7 these are rows 5 and 6. Testing the first and last column shows the
    // width, and the check of row 4 below shows that there is no third line.
    for (int32_t y : {box.top - 2, box.top - 1}) {
        EXPECT_EQ(shot->pixel(box.left, y), 0xFFFFFFFFu) << y;
        EXPECT_EQ(shot->pixel(box.right - 1, y), 0xFFFFFFFFu) << y;
    }
    EXPECT_NE(shot->pixel(box.left, box.top - 3), 0xFFFFFFFFu);
    bar->end_task(task);
}

TEST_F(Bar, TheViewsOwnTaskAnswersThePointerAndShowsItsTitle)
{
    // The view is passed as the task's owner, so clicks on the task's indicator and numbers come
    // back to it as a position or a caption click.
    ProgressTask* task = bar->begin_task(&view, false, bar->page_formatter(), true);
    task->set_total(200);
    task->set_done(12);
    // A view's caption is markup: the bar shows its characters.
    task->post_message(0, wide(u"Pride &amp; Prejudice"));
    pump_messages();
    caption::CaptionBar& cb = bar->caption_window().caption_bar();
    EXPECT_EQ(utf8(cb.label1().text()), "Pride & Prejudice");
    EXPECT_EQ(utf8(cb.label3().text()), "Pg. 12");
    ASSERT_TRUE(cb.gauge_shown());
    IntRect caption = place(bar->caption_window().window_handle());
    // Clicks dx pixels from the left edge of a part of the caption, at half its height. The part's
    // rectangle is relative to the caption, so the caption's own place is added.
    auto click = [&](const Rect& r, int32_t dx) {
        IntPoint at {caption.left + r.x + dx, caption.top + r.y + r.height / 2};
        deliver_mouse(main, WM_LBUTTONDOWN, at, MK_LBUTTON);
        deliver_mouse(main, WM_LBUTTONUP, at, 0);
        pump_messages();
    };
    // A click in the indicator's last column is its end; the numbers are
    // the caption click.
    Rect gauge = cb.gauge().rect();
    click(gauge, gauge.width - 1);
    ASSERT_EQ(view.positions.size(), 1u);
    // The position is counted in the task's total of 200, and the last column gives the full 200
    // and not a step just short of it.
    EXPECT_EQ(view.positions[0], (std::pair<uint32_t, uint32_t> {200, 200}));
    click(cb.label3().rect(), 2);
    EXPECT_EQ(view.caption_clicks, 1);

    // A program-wide task over it: its indicator and numbers only report.
    ProgressTask* other = bar->begin_task();
    // The later task covers the view's: the numbers change from the page form to a percentage, and
    // the two clicks below must leave both records of the view as they were.
    other->set_done(30);
    pump_messages();
    EXPECT_EQ(utf8(cb.label3().text()), "30%");
    click(cb.gauge().rect(), 2);
    click(cb.label3().rect(), 2);
    EXPECT_EQ(view.positions.size(), 1u);
    EXPECT_EQ(view.caption_clicks, 1);
    bar->end_task(other);
    bar->end_task(task);
}

TEST_F(Bar, AnAudioTaskShowsItsTimesAndNAForATimeNotKnown)
{
    ProgressTask* task = bar->begin_task(&view, false, bar->time_formatter(), true);
    caption::CaptionBar& cb = bar->caption_window().caption_bar();
    struct Case {
        uint32_t total, done;
        const char* numbers;
    } cases[] = {
        {754, 65, "01:05 | 12:34"},
        {UNKNOWN_STEPS, 3, "00:03 | N/A"},
        {UNKNOWN_STEPS, UNKNOWN_STEPS, "N/A | N/A"},
    };
    // The formatter reads steps as seconds: 65 is 1 minute and 5 seconds, 754 is 12 minutes and
    // 34. Either side can be unknown by itself and then reads N/A.
    for (const Case& c : cases) {
        task->set_total(c.total);
        (void)task->set_done(c.done);
        pump_messages();
        EXPECT_EQ(utf8(cb.label3().text()), c.numbers);
    }
    bar->end_task(task);
}

TEST_F(Bar, TheToolbarImageListHoldsEveryButtonPicture)
{
    ASSERT_TRUE(bar->toolbar_images());
    // One image for each entry of the table. An image is addressed by its index there, so a
    // missing picture would shift those after it.
    EXPECT_EQ(bar->toolbar_images()->count(), int32_t(std::size(TOOLBAR_ICONS)));
    EXPECT_EQ(bar->toolbar_images()->width(), 16);
    // No background colour, so the pictures are drawn with transparency over whatever lies
    // beneath.
    EXPECT_EQ(bar->toolbar_images()->background(), CLR_NONE);
}

TEST_F(Bar, EveryToolbarPictureStandsOutOnTheToolbar)
{
    ImageList* images = bar->toolbar_images();
    ASSERT_TRUE(images);
    // A COLORREF keeps red in its lowest byte while surface pixels are ARGB, so the colour is
    // converted before the two are compared.
    const uint32_t ground = argb_from_colorref(TOOLBAR_BACKGROUND);
    auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    for (int32_t i = 0; i < images->count(); ++i) {
        // A fresh square in the toolbar's colour for each picture, so a pixel that differs was
        // drawn by this picture and not by the one before.
        Surface square(16, 16, ground);
        DeviceContext dc(&square, 0, 0, square.bounds());
        ASSERT_TRUE(images->draw(dc, i, 0, 0));
        // Pixels a reader tells from the toolbar's blue at a glance.
        int seen = 0;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                uint32_t c = square.pixel(x, y);
                // The largest difference among blue, green and red; alpha, at shift 24, is left
                // out. A channel going from 200 to 130 differs by 70 and counts, while an
                // untouched pixel differs by 0.
                int most = 0;
                for (int shift : {0, 8, 16})
                    most = std::max(most, std::abs(channel(c, shift) - channel(ground, shift)));
                seen += most >= 64;
            }
        // At least 20 of the 256 pixels must stand out; the message names the icon, since the
        // index alone says little.
        EXPECT_GE(seen, 20) << "image " << i << " (icon " << TOOLBAR_ICONS[i] << ")";
    }
}

} // namespace
} // namespace quil
