// Auto-scroller: the orientation commands and the turned copy on the
// window, point mapping, the reading speed keys, automatic reading page by
// page, stopping while a page slides in, the failed page buffer and the
// timer ids shared with a window's timer table.
#include "core/thread/window_timers.h"
#include "resources/string_ids.h"
#include "widgets/auto_scroller.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil {
namespace {

using namespace platform;

// The sides differ so that a quarter turn shows in the size: 40 x 30 becomes 30 x 40.
constexpr int32_t SW = 40, SH = 30; // the window
// The top byte is zero because at() masks that byte off before pixels are compared.
constexpr uint32_t SCROLL_MARKER = 0x00FF00FFu;

// Gives page 0 the grey 0x101010, page 1 0x202020 and page 2 0x303030, so neighbouring pages and
// the marker can be told apart. From page 15 on the product would carry into the top byte, which
// at() clears, so test books have to stay shorter than that.
uint32_t scroller_page_colour(int page)
{
    return 0x00101010u * uint32_t(page + 1);
}

// The book: pages of one colour each, a marker pixel at (2, 1) of the page.
class ScrollerPage : public Widget {
public:
    int page = 0;
    int pages = 3;
    bool hit_test(const Point&) override { return true; }
    void layout(const Rect& available, Rect& remaining) override { remaining = {}; }
    int32_t z_order() override { return 0; }
    void paint(const Rect*) override
    {
        DrawingContext* dc = begin_draw(false);
        Colour c(scroller_page_colour(page));
        dc->set_line_colour(c);
        dc->set_fill_colour(c);
        dc->draw_rect({0, 0, SW, SH}, true);
        // The marker has to come after the fill, which covers the whole page and would hide it.
        dc->set_line_colour(Colour(SCROLL_MARKER));
        dc->set_fill_colour(Colour(SCROLL_MARKER));
        dc->draw_rect({2, 1, 1, 1}, true);
        end_draw();
    }
};

// Stands in for the reading frame: it logs each call as text, in order, so a test can compare the
// whole conversation with the scroller. Only move() changes the page; the other two just log and
// report success.
struct ScrollerFakeFrame : ScrollerFrame {
    ScrollerPage* widget = nullptr;
    Rect area {0, 0, SW, SH};
    std::vector<std::string> calls;
    Rect page_area() override { return area; }
    // Steps forward whatever the kind is. The call is logged before the check, so a refused move
    // appears in the log too. With 3 pages, a move from page 2 returns false and leaves the page
    // at 2.
    bool move(int kind) override
    {
        calls.push_back("move " + std::to_string(kind));
        if (widget->page + 1 >= widget->pages)
            return false;
        ++widget->page;
        return true;
    }
    bool scroll_to_line(int32_t pixels, int32_t selector) override
    {
        calls.push_back("line " + std::to_string(pixels) + " " + std::to_string(selector));
        return true;
    }
    bool frame_key(const KeyEvent& e) override
    {
        calls.push_back("key " + std::to_string(e.code));
        return true;
    }
};

// Answers from plain fields that a test can change at any time, and records what the scroller
// sends back. The frame pointer has to be set before it is asked for; the fixture does so before
// attaching.
struct ScrollerFakeController : ScrollerController {
    ScrollerFakeFrame* frame = nullptr;
    bool allowed = true;
    std::vector<int> orientations;
    std::vector<uint32_t> messages;
    std::vector<Rect> view_rects;
    ScrollerFrame* scroller_frame() override { return frame; }
    bool scroller_allowed() override { return allowed; }
    void set_view_rect(const Rect& r, bool) override { view_rects.push_back(r); }
    void message_box(uint32_t text_id, uint32_t, uint32_t) override { messages.push_back(text_id); }
    void set_orientation(int orientation) override { orientations.push_back(orientation); }
};

// A headless window of 40 x 30 showing the page widget through a scroller.
struct ScrollerFixture {
    // The member order matters: the window takes the page's address and the context is a reference
    // into the window. The scroller comes last, so it is destroyed first, while the context,
    // controller and frame it was attached to still exist.
    ScrollerPage page;
    DrawingSurfaceWindow surface {&page, true};
    DrawingContext& dc = surface.root_widget();
    ScrollerFakeFrame frame;
    ScrollerFakeController controller;
    AutoScroller scroller;
    explicit ScrollerFixture(int32_t width = SW, int32_t height = SH)
    {
        // An ASSERT macro returns from the function and cannot be used in a constructor, so a
        // failed creation is only recorded here.
        EXPECT_TRUE(surface.create(nullptr, 0, 0, width, height, true));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
        frame.widget = &page;
        controller.frame = &frame;
        // The scroller gets the size the surface reports once the window is shown and its messages
        // are handled, not the requested one.
        Size s = dc.surface_size(true);
        scroller.attach(dc, controller, s.width, s.height);
        show_on_window();
    }
    // What the viewer window's paint does with the whole window.
    void show_on_window()
    {
        scroller.repaint({0, 0, SW, SH});
        scroller.flush();
    }
    uint32_t at(int x, int y) const
    {
        // Drops the top byte so that pixels compare equal to the page and marker colours, which
        // leave it zero.
        return window_surface(surface.window_handle())->pixel(x, y) & 0x00FFFFFFu;
    }
};

TEST(AutoScrollerOrientation, QuarterTurnsCycleAndTheOthersSetTheirOwn)
{
    ScrollerFixture f;
    // The turns are collected and compared as one list: from 0 the command goes to 2, 3, 1 and
    // back to 0. The controller's list must match it, so it is told once per turn.
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        f.scroller.execute_command(RC_TURN_QUARTER);
        seen.push_back(f.scroller.current_orientation());
    }
    EXPECT_EQ(seen, (std::vector<int> {2, 3, 1, 0}));
    EXPECT_EQ(f.controller.orientations, seen);

    struct Case {
        int command, orientation;
        Size size;
    } cases[] = {{RC_VIEW_QUARTER, 1, {SH, SW}}, {RC_VIEW_QUARTER_BACK, 2, {SH, SW}},
        {RC_VIEW_HALF_TURN, 3, {SW, SH}}, {RC_VIEW_UPRIGHT, 0, {SW, SH}}};
    // The cases share one scroller, so each starts from the orientation left by the one before.
    // Orientations 1 and 2 swap the sides to 30 x 40, and 3 and 0 must bring 40 x 30 back.
    for (const Case& c : cases) {
        f.scroller.execute_command(c.command);
        EXPECT_EQ(f.scroller.current_orientation(), c.orientation) << c.command;
        EXPECT_EQ(f.scroller.size(), c.size) << c.command;
        EXPECT_EQ(AutoScroller::command_for_orientation(c.orientation), c.command);
    }
    EXPECT_EQ(AutoScroller::command_for_orientation(NO_ORIENTATION), 0xFFFFFF);
}

TEST(AutoScrollerOrientation, NativeContentStaysUprightAndAnInactiveScrollerOnlyRemembers)
{
    ScrollerFixture f;
    // The scroller is not told of this change. It is still active, yet the command must leave the
    // page upright.
    f.controller.allowed = false;
    f.scroller.execute_command(RC_VIEW_HALF_TURN);
    EXPECT_EQ(f.scroller.current_orientation(), 0);

    f.scroller.sync_with_controller();
    EXPECT_FALSE(f.scroller.is_active());
    EXPECT_FALSE(f.scroller.has_page_buffer());
    EXPECT_EQ(f.scroller.current_orientation(), NO_ORIENTATION);
    // While inactive, the command changes only the requested orientation; the current one stays
    // NO_ORIENTATION until a later sync.
    f.scroller.execute_command(RC_VIEW_QUARTER_BACK);
    EXPECT_EQ(f.scroller.current_orientation(), NO_ORIENTATION);
    EXPECT_EQ(f.scroller.requested_orientation(), 2);

    // Back to content that may turn: the remembered orientation applies.
    f.controller.allowed = true;
    f.scroller.sync_with_controller();
    EXPECT_TRUE(f.scroller.is_active());
    EXPECT_TRUE(f.scroller.has_page_buffer());
    EXPECT_EQ(f.scroller.current_orientation(), 2);
}

TEST(AutoScrollerOrientation, TheUprightPageIsCopiedTurnedAndPointsMapBothWays)
{
    // The marker at (2, 1) of the upright page, and where each turn shows it.
    struct Case {
        // On the 40 x 30 page, (x, y) goes to (y, 39 - x) for a quarter, (29 - y, x) for a quarter
        // back and (39 - x, 29 - y) for a half turn. The marker at (2, 1) therefore lands on (1,
        // 37), (28, 2) and (37, 28).
        int command;
        Point on_window;
    } cases[] = {{RC_VIEW_UPRIGHT, {2, 1}}, {RC_VIEW_QUARTER, {1, SW - 1 - 2}},
        {RC_VIEW_QUARTER_BACK, {SH - 1 - 1, 2}}, {RC_VIEW_HALF_TURN, {SW - 1 - 2, SH - 1 - 1}}};
    for (const Case& c : cases) {
        // Quarter turns get a 30 x 40 window, so that the turned 40 x 30 page covers it exactly.
        ScrollerFixture f(
            c.command == RC_VIEW_QUARTER || c.command == RC_VIEW_QUARTER_BACK ? SH : SW,
            c.command == RC_VIEW_QUARTER || c.command == RC_VIEW_QUARTER_BACK ? SW : SH);
        f.scroller.execute_command(c.command);
        f.show_on_window();
        EXPECT_EQ(f.at(c.on_window.x, c.on_window.y), SCROLL_MARKER) << c.command;
        // Checks a corner pixel that is not the marker. The x of 1 is for a marker shown in column
        // 0; with these cases the pixel is (0, 0).
        EXPECT_EQ(f.at(c.on_window.x == 0 ? 1 : 0, 0), scroller_page_colour(0)) << c.command;
        // A second argument of 1 maps from the window to the upright page and 0 maps back;
        // convert_point() must agree with the first.
        EXPECT_EQ(f.scroller.map_point(c.on_window, 1), (Point {2, 1})) << c.command;
        EXPECT_EQ(f.scroller.map_point({2, 1}, 0), c.on_window) << c.command;
        EXPECT_EQ(f.scroller.convert_point(c.on_window), (Point {2, 1})) << c.command;
    }
}

TEST(AutoScrollerOrientation, KeysFollowTheTurn)
{
    ScrollerFixture f;
    f.scroller.execute_command(RC_VIEW_QUARTER);
    // Compared with the widget's own mapping for orientation 1 rather than a fixed key, so the two
    // cannot drift apart.
    EXPECT_EQ(
        f.scroller.remap_key(KEY_PAGE_DOWN), Widget::remap_key_for_orientation(1, KEY_PAGE_DOWN));
    f.scroller.execute_command(RC_VIEW_UPRIGHT);
    EXPECT_EQ(f.scroller.remap_key(KEY_PAGE_DOWN), KEY_PAGE_DOWN);
}

TEST(AutoScrollerSpeed, SlowerAndFasterKeysChangeIntervalThenStep)
{
    // The values fit a start of 50 with half added or taken off in whole numbers: 50 + 25 = 75, 75
    // + 37 = 112, 112 + 56 = 168, and 50 - 25 = 25, 25 - 12 = 13, 13 - 6 = 7. The last case shows
    // that the focus flag on a key does not change its effect.
    struct Case {
        uint32_t key;
        std::vector<int32_t> intervals;
    } cases[] = {{KEY_PAGE_DOWN, {75, 112, 168}}, {KEY_DOWN, {75, 112, 168}},
        {KEY_PAGE_UP, {25, 13, 7}}, {KEY_FOCUS_MOVE | KEY_UP, {25, 13, 7}}};
    for (const Case& c : cases) {
        // Each key needs a new scroller, because the interval builds on the previous press.
        ScrollerFixture f;
        f.scroller.execute_command(RC_START_AUTOSCROLL);
        std::vector<int32_t> seen;
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(f.scroller.key_filter({c.key, 0}));
            seen.push_back(f.scroller.interval());
        }
        EXPECT_EQ(seen, c.intervals) << c.key;
        EXPECT_EQ(f.scroller.step(), 1);
        EXPECT_TRUE(f.scroller.is_running());
    }

    // At the fastest interval the step grows, bounded by half the height.
    ScrollerFixture f;
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    // Six presses bring the interval from 50 to 1 (25, 13, 7, 4, 2, 1); the rest push the step to
    // its limit of 15.
    for (int i = 0; i < 40; ++i)
        f.scroller.key_filter({KEY_PAGE_UP, 0});
    EXPECT_EQ(f.scroller.interval(), 1);
    EXPECT_EQ(f.scroller.step(), SH / 2);
    f.scroller.key_filter({KEY_PAGE_DOWN, 0});
    // Slowing down first takes a quarter off the step, 15 - 3 = 12, and leaves the interval at 1.
    EXPECT_EQ(f.scroller.step(), SH / 2 - (SH / 2) / 4);
    EXPECT_EQ(f.scroller.interval(), 1);
}

TEST(AutoScrollerSpeed, OtherKeysStopAndNoKeyIsTakenWhileNotReading)
{
    ScrollerFixture f;
    EXPECT_FALSE(f.scroller.key_filter({KEY_PAGE_DOWN, 0}));
    EXPECT_FALSE(f.scroller.stop_on_input());
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    // A key that neither changes the speed nor stops is handed to the frame, and reading goes on.
    // Escape below is also reported as taken, but ends the reading.
    EXPECT_TRUE(f.scroller.key_filter({18, 0}));
    EXPECT_EQ(f.frame.calls, (std::vector<std::string> {"key 18"}));
    EXPECT_TRUE(f.scroller.is_running());
    EXPECT_TRUE(f.scroller.key_filter({KEY_ESCAPE, 0}));
    EXPECT_FALSE(f.scroller.is_running());

    f.scroller.execute_command(RC_TOGGLE_AUTOSCROLL);
    EXPECT_TRUE(f.scroller.is_running());
    // Returns true only if there was reading to stop; the same call before the start gave false.
    EXPECT_TRUE(f.scroller.stop_on_input());
    EXPECT_FALSE(f.scroller.is_running());
}

TEST(AutoScrollerReading, TheNextPageSlidesInFromTheBottom)
{
    ScrollerFixture f;
    EXPECT_EQ(f.at(5, 5), scroller_page_colour(0));
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    while (f.scroller.interval() > 1)
        f.scroller.key_filter({KEY_PAGE_UP, 0});
    f.scroller.key_filter({KEY_PAGE_UP, 0}); // now the step grows
    ASSERT_EQ(f.scroller.step(), 2);
    // Ticks are called directly instead of waiting for the timer. Five ticks of 2 rows move 10
    // rows, and only the first asks the frame for a page.
    for (int i = 0; i < 5; ++i)
        f.scroller.tick();
    EXPECT_EQ(f.frame.calls, (std::vector<std::string> {"move 2"}));
    EXPECT_EQ(f.scroller.remaining(), SH - 10);
    // The old page moved up by ten rows; the new one fills the bottom ten.
    EXPECT_EQ(f.at(2, 0), scroller_page_colour(0));
    // Row 19 is the last of the old page and row 20 the first of the new one, whose marker in its
    // own row 1 shows at row 21.
    EXPECT_EQ(f.at(5, SH - 11), scroller_page_colour(0));
    EXPECT_EQ(f.at(5, SH - 10), scroller_page_colour(1));
    EXPECT_EQ(f.at(2, SH - 9), SCROLL_MARKER);
    EXPECT_EQ(f.at(5, SH - 1), scroller_page_colour(1));

    // A whole page on: the next is asked for at once; at the end reading stops.
    for (int i = 0; i < 10 && f.scroller.is_running(); ++i)
        f.scroller.tick();
    EXPECT_EQ(f.at(2, 1), SCROLL_MARKER);
    EXPECT_EQ(f.at(5, SH - 1), scroller_page_colour(1));
    EXPECT_EQ(f.page.page, 2);
    for (int i = 0; i < 40 && f.scroller.is_running(); ++i)
        f.scroller.tick();
    EXPECT_FALSE(f.scroller.is_running());
    EXPECT_EQ(f.page.page, 2);
}

TEST(AutoScrollerReading, OnTheLastPageTheFirstTickStops)
{
    ScrollerFixture f;
    f.page.pages = 1;
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    // The first tick asks for the next page and is refused, so reading ends with nothing left to
    // slide and the window unchanged.
    f.scroller.tick();
    EXPECT_FALSE(f.scroller.is_running());
    EXPECT_EQ(f.scroller.remaining(), 0);
    EXPECT_EQ(f.at(5, 5), scroller_page_colour(0));
}

TEST(AutoScrollerReading, StoppingKeepsWhatIsShown)
{
    struct Case {
        const char* name;
        // At the starting step of 1 a tick moves one row, so 15 ticks show half of the 30 rows.
        // Stopping there makes the frame scroll to a line; with one row left it does not, and the
        // new page simply stays.
        int ticks;
        int32_t step_rows; // rows of the new page shown when stopped
        std::vector<std::string> calls;
    } cases[] = {
        {"half a page", 15, 15, {"move 2", "line 15 -2"}},
        {"one pixel left", 29, 29, {"move 2"}},
        {"before the first tick", 0, 0, {}},
    };
    for (const Case& c : cases) {
        ScrollerFixture f;
        f.scroller.execute_command(RC_START_AUTOSCROLL);
        for (int i = 0; i < c.ticks; ++i)
            f.scroller.tick();
        f.scroller.execute_command(RC_STOP_AUTOSCROLL_KEEP_PAGE);
        EXPECT_EQ(f.frame.calls, c.calls) << c.name;
        EXPECT_FALSE(f.scroller.is_running()) << c.name;
        EXPECT_EQ(f.scroller.remaining(), 0) << c.name;
        // The first tick has already moved the frame to page 1, and stopping does not take it
        // back.
        EXPECT_EQ(f.page.page, c.ticks ? 1 : 0) << c.name;
    }
}

TEST(AutoScrollerReading, AnOrientationCommandStopsReading)
{
    ScrollerFixture f;
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    f.scroller.tick();
    // The command comes while page 1 is sliding in. It has to end the reading and still apply the
    // turn, not just one of the two.
    f.scroller.execute_command(RC_VIEW_HALF_TURN);
    EXPECT_FALSE(f.scroller.is_running());
    EXPECT_EQ(f.scroller.current_orientation(), 3);
}

TEST(AutoScrollerBuffer, ABufferThatCannotBeMadeKeepsTheViewUprightAndSaysSo)
{
    // A window too large for any page buffer.
    ScrollerFixture f(16384, 16385);
    EXPECT_FALSE(f.scroller.has_page_buffer());
    f.scroller.execute_command(RC_START_AUTOSCROLL);
    f.scroller.execute_command(RC_VIEW_HALF_TURN);
    EXPECT_EQ(f.scroller.current_orientation(), 0);
    EXPECT_FALSE(f.scroller.is_running());
    // Exactly one message is expected for attaching and both commands together, so the failure is
    // not reported again at each attempt.
    EXPECT_EQ(f.controller.messages, (std::vector<uint32_t> {STR_NOT_ENOUGH_MEMORY}));
    EXPECT_EQ(f.scroller.size(), (Size {16384, 16385}));
}

TEST(AutoScrollerBuffer, PixelsScrolledInThePageBufferReachTheWindow)
{
    ScrollerFixture f;
    ASSERT_EQ(f.at(2, 1), SCROLL_MARKER);
    // A widget moves what is drawn (as a dragged picture does) and draws
    // nothing else.
    f.dc.begin_draw(false);
    f.dc.scroll_rect({0, 0, SW, SH}, {3, 5});
    f.dc.end_draw();
    // The marker moves by (3, 5) from (2, 1) to (5, 6). The fixture's show_on_window() is not
    // called, so ending the drawing must be enough to update the window.
    EXPECT_EQ(f.at(5, 6), SCROLL_MARKER);
}

TEST(AutoScrollerTimer, ItsIdNeverMeetsAnotherScrollersOrAWindowTimerTables)
{
    // Both scrollers have to be alive and reading at once, or their ids could not collide.
    ScrollerFixture a, b;
    a.scroller.execute_command(RC_START_AUTOSCROLL);
    b.scroller.execute_command(RC_START_AUTOSCROLL);
    ASSERT_NE(a.scroller.timer_id(), 0u);
    EXPECT_NE(a.scroller.timer_id(), b.scroller.timer_id());

    struct Handler : TimerHandler {
        void on_timer(WindowTimers&, TimerId) override { }
    } handler;
    TimerId id = NO_TIMER;
    ASSERT_TRUE(a.surface.timers().start_repeating(&handler, 100, id));
    EXPECT_FALSE(a.scroller.is_own_timer(uintptr_t(id)));
    EXPECT_TRUE(a.scroller.is_own_timer(a.scroller.timer_id()));
    // The handler is declared after the fixtures and so destroyed before them; the timer must be
    // stopped while the handler still exists.
    a.surface.timers().stop(id);
}

} // namespace
} // namespace quil
