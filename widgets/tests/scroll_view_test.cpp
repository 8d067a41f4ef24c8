// Scroll view and scroll bars: which bars show for which content, the bar
// requests (line and page steps, thumb drags), turns of the view, scrolling
// of the client pixels, and drawing and pointers shifted by the offset.
#include "platform/ui/scroll_bar.h"
#include "test_widgets.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/scroll_view.h"

#include <gtest/gtest.h>

#include <functional>

namespace quil {
namespace {

using namespace platform;

// Runs a scroll view inside a real drawing window and checks what bars, offset and pixels it ends
// up with. Fixture ties the parts together: it puts a TestView under the window's root widget,
// start() gives it a content function and bar modes and lays it out, and place_vertical() or
// request() then move it. Results are read back from the view, from the bar control and from the
// native scroll bar, which must agree. The drawing tests paint a child whose colours encode
// content rows, so a window pixel tells which row was moved there.
constexpr int32_t W = 200, H = 150;
// Room a shown bar takes from the client: with a vertical bar the 200 wide view keeps 183 for its
// content.
constexpr int32_t BAR = 17;

// A view whose content size is a function of the room it is given; every
// question is logged.
class TestView : public ScrollView {
public:
    using ScrollView::ScrollView;
    // Logs the room before answering. With no content function set, the content is as large as the
    // room, so there is nothing to scroll.
    Size content_size(const Size& available) override
    {
        asked.push_back(available);
        return content ? content(available) : available;
    }
    std::function<Size(const Size&)> content;
    // Rooms in the order they were asked about. Tests compare the whole list, so an extra or
    // missing question during a layout fails them.
    std::vector<Size> asked;
};

// The order of the members matters: dc refers to the root widget of host and view is built with
// dc, so host comes first and is destroyed last.
struct Fixture {
    DrawingSurfaceWindow host {nullptr, true};
    DrawingContext& dc = host.root_widget();
    TestView view {&dc};
    Fixture()
    {
        EXPECT_TRUE(host.create(nullptr, 0, 0, W, H, false));
        // Shown without being activated. The messages this causes are pumped before the view joins
        // the tree.
        show_window(host.window_handle(), SW_SHOWNA);
        pump_messages();
        dc.add_child(&view);
    }
    // The body runs before the members are destroyed, so the view leaves the tree while both it
    // and the root widget still exist.
    ~Fixture() { dc.remove_child(&view); }
    // The content function is in place before the modes are set and the view is shown, so
    // whichever step asks for a size gets the answer of the test.
    void start(int32_t h_mode, int32_t v_mode, std::function<Size(const Size&)> content)
    {
        view.content = std::move(content);
        view.set_bar_mode(ScrollView::AXIS_HORIZONTAL, h_mode);
        view.set_bar_mode(ScrollView::AXIS_VERTICAL, v_mode);
        view.show(true);
        Rect unused;
        view.layout({0, 0, W, H}, unused);
    }
    // Puts the vertical bar and the view at a position.
    void place_vertical(int32_t position)
    {
        // The control is set first and the view is then told of the same position, so a test
        // starts with the two in agreement.
        ScrollBarControl& bar = view.bar(ScrollView::AXIS_VERTICAL);
        bar.set_position(position);
        view.bar_moved(bar, BAR_EVENT_MOVED, position);
    }
    // Goes through the static handler with nothing but the native window, so the control has to be
    // found from its handle. The result says whether one was found.
    bool request(int axis, int code)
    {
        return ScrollBarControl::handle_scroll_message(view.bar(axis).native_window(), code);
    }
};

// The room is an ignored third parameter; binding it to _1 gives a function of the signature that
// content needs.
Size fixed(int32_t w, int32_t h, const Size&)
{
    return {w, h};
}

// Mode 3 keeps a bar away whatever the content, mode 2 shows it when the content exceeds the room.
// The first question offers the full room; if a bar is needed, a second one offers what is left,
// 183 x 133 when both are.
TEST(ScrollViewBars, EachAxisShowsItsBarByModeAndContent)
{
    using namespace std::placeholders;
    struct Case {
        const char* name;
        int32_t h_mode, v_mode;
        std::function<Size(const Size&)> content;
        bool h_shown, v_shown;
        Rect client;
        std::vector<Size> asked;
    };
    const Case cases[] = {
        {"both never, content larger", 3, 3, std::bind(fixed, 900, 900, _1), false, false,
            {0, 0, W, H}, {{W, H}}},
        {"vertical when needed, content fits", 3, 2, std::bind(fixed, W, H, _1), false, false,
            {0, 0, W, H}, {{W, H}}},
        {"vertical when needed, content taller", 3, 2,
            [](const Size& s) {
                return Size {s.width, 1000};
            },
            false, true, {0, 0, W - BAR, H}, {{W, H}, {W - BAR, H}}},
        // Text that reflows: at the narrower width the content is asked
        // again and the vertical bar is decided against the new height.
        {"vertical decided again at the narrower width", 3, 2,
            [](const Size& s) {
                // At width 200 the content is 151 high and asks for a bar; at 183 it is 150 high
                // and fits. The bar stays hidden, but the client keeps the width of 183, since at
                // 200 the content would be too tall again.
                return Size {s.width, s.width == W ? H + 1 : H};
            },
            false, false, {0, 0, W - BAR, H}, {{W, H}, {W - BAR, H}}},
        {"both when needed, content wider and taller", 2, 2, std::bind(fixed, 900, 900, _1), true,
            true, {0, 0, W - BAR, H - BAR}, {{W, H}, {W - BAR, H - BAR}}},
        {"horizontal when needed, content wider", 2, 3, std::bind(fixed, 900, H - BAR, _1), true,
            false, {0, 0, W, H - BAR}, {{W, H}, {W, H - BAR}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case, so the log starts empty and no bar is left from the case
        // before.
        Fixture f;
        f.start(c.h_mode, c.v_mode, c.content);
        EXPECT_EQ(f.view.bar_shown(ScrollView::AXIS_HORIZONTAL), c.h_shown);
        EXPECT_EQ(f.view.bar_shown(ScrollView::AXIS_VERTICAL), c.v_shown);
        // The view's own record and the state of the control are separate answers, so both are
        // compared with the table.
        EXPECT_EQ(f.view.bar(ScrollView::AXIS_HORIZONTAL).is_shown(), c.h_shown);
        EXPECT_EQ(f.view.bar(ScrollView::AXIS_VERTICAL).is_shown(), c.v_shown);
        EXPECT_EQ(f.view.client_rect(), c.client);
        EXPECT_EQ(f.view.asked, c.asked);
    }
}

TEST(ScrollViewBars, BarsTakeTheirEdgesAndTheRangeOfTheContent)
{
    Fixture f;
    f.start(2, 2, std::bind(fixed, 500, 1000, std::placeholders::_1));
    ScrollBarControl& v = f.view.bar(ScrollView::AXIS_VERTICAL);
    ScrollBarControl& h = f.view.bar(ScrollView::AXIS_HORIZONTAL);
    // Rect holds a position and a size. Each bar stops short of the other, which leaves the 17 x
    // 17 corner to neither.
    EXPECT_EQ(v.area(), (Rect {W - BAR, 0, BAR, H - BAR}));
    EXPECT_EQ(h.area(), (Rect {0, H - BAR, W - BAR, BAR}));
    ASSERT_NE(v.native_window(), nullptr);
    ASSERT_NE(h.native_window(), nullptr);
    EXPECT_TRUE(window_style(v.native_window()) & SBS_VERT);
    EXPECT_FALSE(window_style(h.native_window()) & SBS_VERT);
    EXPECT_TRUE(is_window_visible(v.native_window()));
    IntRect placed;
    get_window_rect(v.native_window(), placed);
    EXPECT_EQ(placed.width(), BAR);
    EXPECT_EQ(placed.height(), H - BAR);

    ScrollInfo si;
    si.mask = SIF_ALL;
    ASSERT_TRUE(get_scroll_info(v.native_window(), SB_CTL, si));
    EXPECT_EQ(si.min, 0);
    // The native maximum is inclusive: 1000 rows run from 0 to 999. With a page of 133 the last
    // position is 999 - 133 + 1 = 867.
    EXPECT_EQ(si.max, 999);
    EXPECT_EQ(si.page, uint32_t(H - BAR));
    EXPECT_EQ(si.pos, 0);

    // Hiding the view hides the bars and drops the offset.
    f.place_vertical(300);
    EXPECT_EQ(f.view.scroll_offset().y, 300);
    f.view.show(false);
    EXPECT_FALSE(v.is_shown());
    EXPECT_FALSE(is_window_visible(v.native_window()));
    EXPECT_EQ(f.view.scroll_offset().y, 0);
}

// A line is 16 pixels and a page is the client height of 150. Steps are cut to 0..850: 845 + 16 =
// 861 becomes 850, and 10 - 16 = -6 becomes 0.
TEST(ScrollViewBars, RequestsStepByLinesAndPagesInsideTheRange)
{
    // Content 1000 high in a client 150 high: the last position is 850.
    struct Case {
        const char* name;
        int32_t from;
        int request;
        int32_t to;
    };
    const Case cases[] = {
        {"line down", 100, SB_LINEDOWN, 116},
        {"line down near the end stops at the last position", 845, SB_LINEDOWN, 850},
        {"line up at the minimum stays", 0, SB_LINEUP, 0},
        {"line up near the minimum stops at it", 10, SB_LINEUP, 0},
        {"page down moves by the client height", 0, SB_PAGEDOWN, 150},
        {"page down near the end stops at the last position", 800, SB_PAGEDOWN, 850},
        {"page up moves by the client height", 400, SB_PAGEUP, 250},
        {"page up near the minimum stops at it", 100, SB_PAGEUP, 0},
        {"a dragged thumb keeps the position", 300, SB_THUMBTRACK, 300},
        {"the end of a scroll keeps the position", 300, SB_ENDSCROLL, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
        f.place_vertical(c.from);
        // The handler also reports true for requests that move nothing, such as the end of a
        // scroll: the result tells that a control was found, not that the position changed.
        ASSERT_TRUE(f.request(ScrollView::AXIS_VERTICAL, c.request));
        EXPECT_EQ(f.view.scroll_offset().y, c.to);
        EXPECT_EQ(f.view.bar(ScrollView::AXIS_VERTICAL).logical_position(), c.to);
        // The native bar is asked as well, since its thumb has to stand where the view and the
        // control say.
        ScrollInfo si;
        si.mask = SIF_POS;
        get_scroll_info(f.view.bar(ScrollView::AXIS_VERTICAL).native_window(), SB_CTL, si);
        EXPECT_EQ(si.pos, c.to);
    }
}

// A visible bar exists here, so a handler that fell back on some control would be caught. Both the
// host's own window and a null handle must give false.
TEST(ScrollViewBars, WindowsThatAreNoControlsAreNotTakenForOne)
{
    Fixture f;
    f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
    EXPECT_FALSE(ScrollBarControl::handle_scroll_message(f.host.window_handle(), SB_LINEDOWN));
    EXPECT_FALSE(ScrollBarControl::handle_scroll_message(nullptr, SB_LINEDOWN));
}

TEST(ScrollViewBars, TheViewFollowsTheThumbOnlyWhenItIsReleased)
{
    Fixture f;
    f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
    // The thumb of a 150-pixel trough for a page of 150 in 1000 is 22 long.
    int32_t x = W - BAR / 2;
    deliver_mouse(f.host.window_handle(), WM_LBUTTONDOWN, {x, 5}, MK_LBUTTON);
    pump_messages();
    deliver_mouse(f.host.window_handle(), WM_MOUSEMOVE, {x, 69}, MK_LBUTTON);
    pump_messages();
    // The button is still down, so the view has not moved although the thumb has been dragged.
    EXPECT_EQ(f.view.scroll_offset().y, 0);
    deliver_mouse(f.host.window_handle(), WM_LBUTTONUP, {x, 69}, 0);
    pump_messages();
    // 64 of the 128 pixels of travel: half of the 850.
    EXPECT_EQ(f.view.scroll_offset().y, 425);
    EXPECT_EQ(f.view.bar(ScrollView::AXIS_VERTICAL).logical_position(), 425);

    // A press below the thumb asks for the next page.
    deliver_mouse(f.host.window_handle(), WM_LBUTTONDOWN, {x, H - 3}, MK_LBUTTON);
    deliver_mouse(f.host.window_handle(), WM_LBUTTONUP, {x, H - 3}, 0);
    pump_messages();
    EXPECT_EQ(f.view.scroll_offset().y, 575);
}

// A stand-in auto-scroller whose transform turns the view; 'code' is the
// turn code the transform's quadrant gives.
class TurnedScroller final : public ScrollerLink {
public:
    virtual ~TurnedScroller() = default;
    // Read on each call, so a test can turn the view after the scroller has been attached.
    int code = 0;
    void bind_target(DrawingContext&) override { }
    void flush() override { }
    bool is_scrolling() override { return true; }
    void scroll_transform(Transform2D& out) override
    {
        // The argument of rotation() counts the turns differently from the turn code: 1 and 2
        // trade places, while 0 and 3 are passed on as they are.
        out = Transform2D::rotation(code == 1 ? 2 : code == 2 ? 1 : code);
    }
    void command(int) override { }
    void dirty_rect(const Rect&) override { }
    // A null rectangle stands for the whole 200 x 150 view.
    Rect invalidation_rect(const Rect* r) override { return r ? *r : Rect {0, 0, W, H}; }
    Point convert_point(const Point& p) override { return p; }
    bool has_page_buffer() override { return false; }
    OffscreenBuffer* page_buffer() override { return nullptr; }
    Rect convert_rect(const Rect& r) override { return r; }
    int orientation() override { return code; }
    void repaint(const Rect&) override { }
};

// The orientation of a native bar is part of its window style, so codes 1 and 2, which lay the bar
// flat, need a new window. Code 3 keeps the window and reverses its positions.
TEST(ScrollViewBars, TurnsMirrorAndSwapTheNativeBar)
{
    struct Case {
        int code;
        bool native_vertical, mirrored, recreated;
    };
    const Case cases[] = {
        {0, true, false, false},
        {1, false, false, true},
        {2, false, true, true},
        {3, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Fixture f;
        TurnedScroller scroller;
        // Attached while the code is still 0, so the bar is first created unturned and its handle
        // can be compared after the turn.
        f.dc.set_auto_scroller(&scroller);
        f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
        f.place_vertical(100);
        ScrollBarControl& bar = f.view.bar(ScrollView::AXIS_VERTICAL);
        WindowHandle before = bar.native_window();

        scroller.code = c.code;
        f.view.on_orientation(c.code);
        EXPECT_EQ(bar.native_window() != before, c.recreated);
        ASSERT_NE(bar.native_window(), nullptr);
        EXPECT_EQ((window_style(bar.native_window()) & SBS_VERT) != 0, c.native_vertical);
        EXPECT_EQ(bar.logical_position(), 100);
        // A mirrored bar counts from the other end of the 850 positions: logical 100 is native
        // 750.
        int32_t native = c.mirrored ? 1000 - 150 - 100 : 100;
        EXPECT_EQ(bar.native_position(), native);
        ScrollInfo si;
        si.mask = SIF_ALL;
        ASSERT_TRUE(get_scroll_info(bar.native_window(), SB_CTL, si));
        EXPECT_EQ(si.pos, native);
        EXPECT_EQ(si.max, 999);

        // A request in native terms comes back to the view in logical ones.
        ASSERT_TRUE(f.request(ScrollView::AXIS_VERTICAL, SB_LINEDOWN));
        // The step is taken on the native side: 750 + 16 = 766, and 850 - 766 = 84. Unmirrored it
        // is 100 + 16.
        EXPECT_EQ(f.view.scroll_offset().y, c.mirrored ? 84 : 116);
        // The scroller is declared after the fixture and destroyed before it, so it is detached
        // while it still exists.
        f.dc.set_auto_scroller(nullptr);
    }
}

// Paints each content row y in the colour y, so moved pixels show where they came from.
class RowPainter : public test::Box {
public:
    // Passes no log, so painting the rows records nothing.
    RowPainter(DrawingContext& dc)
        : Box("rows", nullptr, {0, 0, W, 1000})
        , m_dc(dc)
    {
        on_paint = [this] {
            m_dc.begin_draw(false);
            for (int32_t y = 0; y < 1000; ++y) {
                // Red takes the low byte of the row and green the high byte, as 1000 rows do not
                // fit in one. Row 999 (0x3E7) gives red 0xE7 and green 3.
                Colour c = Colour::rgb(uint8_t(y & 0xFF), uint8_t(y >> 8), 0);
                m_dc.set_fill_colour(c);
                // Outline and fill share the colour, so a row one pixel high looks the same
                // whichever of them covers it.
                m_dc.set_line_colour(c);
                m_dc.draw_rect({0, y, W, 1}, true);
            }
            m_dc.end_draw();
        };
    }

private:
    DrawingContext& m_dc;
};

// The content row a window pixel shows.
uint32_t row_at(const DrawingSurfaceWindow& host, int32_t x, int32_t y)
{
    uint32_t p = window_surface(host.window_handle())->pixel(x, y);
    // Undoes the colouring: red is moved down from bits 16 to 23 to become the low byte, and green
    // already sits where the high byte belongs.
    return ((p >> 16) & 0xFF) | (p & 0xFF00);
}

TEST(ScrollViewDrawing, ChildrenPaintShiftedByTheOffset)
{
    Fixture f;
    RowPainter rows(f.dc);
    f.view.add_child(&rows);
    f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
    f.place_vertical(200);
    f.view.paint(nullptr);
    EXPECT_EQ(row_at(f.host, 5, 0), 200u);
    EXPECT_EQ(row_at(f.host, 5, 40), 240u);
    // The bottom window row 149 shows content row 349.
    EXPECT_EQ(row_at(f.host, 5, H - 1), 200u + H - 1);
    // The painter is destroyed before the fixture, so it has to leave the view first. The other
    // tests with local children do the same.
    f.view.remove_child(&rows);
}

TEST(ScrollViewDrawing, ChildrenAreClippedToTheClientRectangle)
{
    Fixture f;
    RowPainter rows(f.dc);
    f.view.add_child(&rows);
    f.start(3, 3, [](const Size&) { return Size {W, 1000}; });
    Rect unused;
    // With both bars off the client is the whole rectangle: columns 20 to 139 and rows 20 to 119.
    // The last pixel inside therefore shows content row 99.
    f.view.layout({20, 20, 120, 100}, unused);
    // Sampled before the first paint, as the reference for pixels the child must not touch.
    const uint32_t outside = row_at(f.host, 150, 50);
    f.view.paint(nullptr);
    EXPECT_EQ(row_at(f.host, 20, 20), 0u);
    EXPECT_EQ(row_at(f.host, 139, 119), 99u);
    // The child paints 200 x 1000 pixels; none of them lands beside or
    // below the view.
    EXPECT_EQ(row_at(f.host, 150, 50), outside);
    EXPECT_EQ(row_at(f.host, 30, 125), outside);
    EXPECT_EQ(row_at(f.host, 30, 10), outside);
    // A second pass draws at the same place: the clip does not pile up.
    f.view.paint(nullptr);
    EXPECT_EQ(row_at(f.host, 139, 119), 99u);
    f.view.remove_child(&rows);
}

TEST(ScrollViewDrawing, AMoveOfFivePixelsScrollsTheClientAndInvalidatesTheStrip)
{
    Fixture f;
    RowPainter rows(f.dc);
    f.view.add_child(&rows);
    f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
    f.view.paint(nullptr);
    // Empties the update region left by earlier steps, so what is found later comes from the
    // scroll.
    validate_rect(f.host.window_handle(), nullptr);
    ScrollBarControl& bar = f.view.bar(ScrollView::AXIS_VERTICAL);
    bar.set_position(5);
    f.view.bar_moved(bar, BAR_EVENT_MOVED, 5);
    // The test asks for no paint after the move; these rows are at their new places because the
    // pixels were moved.
    EXPECT_EQ(row_at(f.host, 5, 0), 5u);
    EXPECT_EQ(row_at(f.host, 5, 100), 105u);
    IntRect update;
    ASSERT_TRUE(get_update_rect(f.host.window_handle(), &update, false));
    // IntRect holds edges, not a size: the strip runs from row 145 to 150 and stops at 183, short
    // of the bar.
    EXPECT_EQ(update, (IntRect {0, H - 5, W - BAR, H}));

    // Moving back uncovers the top strip.
    validate_rect(f.host.window_handle(), nullptr);
    bar.set_position(0);
    f.view.bar_moved(bar, BAR_EVENT_MOVED, 0);
    ASSERT_TRUE(get_update_rect(f.host.window_handle(), &update, false));
    EXPECT_EQ(update, (IntRect {0, 0, W - BAR, 5}));
    f.view.remove_child(&rows);
}

TEST(ScrollViewInput, PointsReachTheChildrenInContentCoordinates)
{
    Fixture f;
    test::EventLog log;
    // Covers content rows 300 to 319, which are outside the client until the view is scrolled.
    test::Box low("low", &log, {0, 300, W, 20});
    f.view.add_child(&low);
    f.start(3, 2, [](const Size& s) { return Size {s.width, 1000}; });
    EXPECT_EQ(f.view.to_content({10, 10}), (Point {10, 10}));
    f.place_vertical(295);
    EXPECT_EQ(f.view.to_content({10, 10}), (Point {10, 305}));
    EXPECT_TRUE(f.view.mouse_down({10, 10}));
    // The press arrives with a hover first, as the child had not been entered before.
    EXPECT_EQ(log.joined(), "low:enter low:down");
    Transform2D t;
    f.view.placement(t, true);
    // The placement maps the other way from to_content(): content row 305 lands on view row 10.
    EXPECT_EQ(t.map_point({10, 305}), (Point {10, 10}));
    f.view.remove_child(&low);
}

TEST(ScrollViewLayout, ANewSizeKeepsTheOffsetInsideTheContent)
{
    Fixture f;
    int32_t height = 1000;
    // Height is captured by reference, so changing it alters what the next question gets.
    f.start(3, 2, [&](const Size& s) { return Size {s.width, height}; });
    f.place_vertical(850);
    // The content shrinks: the offset is cut to its new last position.
    height = 400;
    Rect unused;
    // One pixel taller on purpose: a layout at an unchanged size does not ask for the content
    // again, as the step below shows. The new last position is 400 - 151 = 249.
    f.view.layout({0, 0, W, H + 1}, unused);
    EXPECT_EQ(f.view.scroll_offset().y, 400 - (H + 1));
    EXPECT_EQ(f.view.bar(ScrollView::AXIS_VERTICAL).extent(), 400);
    EXPECT_EQ(f.view.bar(ScrollView::AXIS_VERTICAL).page(), H + 1);
    // Moving the view without resizing it moves the client only.
    f.view.asked.clear();
    f.view.layout({10, 20, W, H + 1}, unused);
    EXPECT_TRUE(f.view.asked.empty());
    EXPECT_EQ(f.view.client_rect(), (Rect {10, 20, W - BAR, H + 1}));
    // Content that fits hides the bar and drops the offset.
    height = 100;
    f.view.layout({0, 0, W, H}, unused);
    EXPECT_FALSE(f.view.bar_shown(ScrollView::AXIS_VERTICAL));
    EXPECT_EQ(f.view.scroll_offset().y, 0);
    // Switching the vertical bar off lays the view out again at once.
    height = 1000;
    f.view.layout({0, 0, W, H - 1}, unused);
    EXPECT_TRUE(f.view.bar_shown(ScrollView::AXIS_VERTICAL));
    // No layout call follows; the checks below read what the mode change itself did, including the
    // client's return to the full width.
    f.view.set_bar_mode(ScrollView::AXIS_VERTICAL, ScrollView::BAR_NEVER);
    EXPECT_FALSE(f.view.bar_shown(ScrollView::AXIS_VERTICAL));
    EXPECT_EQ(f.view.client_rect(), (Rect {0, 0, W, H - 1}));
}

} // namespace
} // namespace quil
