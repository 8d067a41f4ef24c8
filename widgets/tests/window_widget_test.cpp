// Window widget: showing at the owner's placement, hiding, closing when the
// pointer leaves, ending on hiding, the work area in a widget's terms, and
// the pop-up turned as its owner's page is.
#include "test_widgets.h"
#include "widgets/auto_scroller.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/window_widget.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace quil {
namespace {

using namespace platform;

// An owner window at (100, 50) on the screen whose tree holds one box.
struct OwnerWindow {
    // The order of the members matters: field is given the address of log, and surface the address
    // of field. They are built in this order and destroyed in reverse.
    test::EventLog log;
    test::Box field {"field", &log, {20, 20, 80, 16}};
    DrawingSurfaceWindow surface {&field, false};
    OwnerWindow()
    {
        // The work area is shared by the whole process. It is set before the window is made, so
        // that the tests can count on a screen of 800 by 600.
        set_default_work_area({0, 0, 800, 600});
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failure here
        // is only recorded.
        EXPECT_TRUE(surface.create(nullptr, 100, 50, 400, 350, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
    }
    // Puts back a large work area, so that later tests do not inherit the small one.
    ~OwnerWindow() { set_default_work_area({0, 0, 1920, 1040}); }
};

// The field ends at y = 20 + 16 = 36, so the list opens right below it. Placements are in the
// coordinates of the owner's tree; on the screen the window's corner is added, giving (120, 86).
TEST(WindowWidgetShow, ShowsAtThePlacementAndHidingRemovesTheWindow)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    EXPECT_EQ(list.own_area().width, 80);
    EXPECT_EQ(list.own_area().height, 40);
    Rect area;
    // The size is known as soon as the placement is set, but a hidden list occupies no area: this
    // fails, and even a rectangle around the whole placement does not intersect it.
    EXPECT_FALSE(list.get_own_area(area));
    EXPECT_FALSE(list.intersects({0, 0, 300, 300}));

    ASSERT_TRUE(list.show(true));
    // Kept because own_window() becomes null on hiding; the old handle is needed to see that the
    // window itself is gone.
    WindowHandle h = list.own_window();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(list.is_shown());
    EXPECT_TRUE(is_window_visible(h));
    IntRect r;
    ASSERT_TRUE(get_window_rect(h, r));
    EXPECT_EQ(r.left, 100 + 20);
    EXPECT_EQ(r.top, 50 + 36);
    EXPECT_EQ(r.width(), 80);
    EXPECT_TRUE(list.get_own_area(area));
    EXPECT_EQ(area.y, 36);
    EXPECT_TRUE(list.intersects({30, 40, 5, 5}));
    EXPECT_FALSE(list.intersects({200, 200, 5, 5}));
    // Showing also takes the mouse, and hiding gives it back.
    EXPECT_TRUE(list.is_captured());

    // Showing again changes nothing.
    EXPECT_TRUE(list.show(true));
    EXPECT_EQ(list.own_window(), h);

    EXPECT_TRUE(list.show(false));
    EXPECT_FALSE(list.is_shown());
    EXPECT_EQ(list.own_window(), nullptr);
    EXPECT_FALSE(is_window(h));
    EXPECT_FALSE(list.is_captured());
    EXPECT_FALSE(list.get_own_area(area));
}

// The placement would reach from (700, 550) to (850, 650) on the screen. It is moved back by 50
// each way, until its right and bottom edges meet those of the work area.
TEST(WindowWidgetShow, APlacementPastTheWorkAreaIsPulledBackOnScreen)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({600, 500, 150, 100}, &o.field, false);
    ASSERT_TRUE(list.show(true));
    IntRect r;
    ASSERT_TRUE(get_window_rect(list.own_window(), r));
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
}

TEST(WindowWidgetLeaving, AMoveOutsideWithNoButtonHides)
{
    struct Case {
        const char* label;
        bool close_when_leaving;
        uint32_t buttons;
        // In the list's own coordinates, where the list covers 80 by 40. (90, 5) is just past its
        // right edge. (5, -10) is (25, 26) in the owner's tree, inside the anchor, which spans y
        // 20 to 36 there.
        Point p;
        bool still_shown;
    } cases[] = {
        {"outside, no button", true, 0, {90, 5}, false},
        {"outside with a button down is passed on", true, 1, {90, 5}, true},
        {"inside the own area", true, 0, {10, 10}, true},
        {"inside the anchor", true, 0, {5, -10}, true},
        {"without close-when-leaving", false, 0, {90, 5}, true},
    };
    for (const auto& c : cases) {
        // Each case gets a new owner and list, since a list hidden by one case would spoil the
        // next.
        OwnerWindow o;
        WindowWidget list(&o.field, false, c.close_when_leaving);
        list.set_placement({20, 36, 80, 40}, &o.field, false);
        list.set_anchor_rect({20, 20, 80, 16}); // the field that opened it
        ASSERT_TRUE(list.show(true)) << c.label;
        list.mouse_move(c.buttons, c.p);
        EXPECT_EQ(list.is_shown(), c.still_shown) << c.label;
    }
}

// A point counts only if the list is shown, takes the mouse and contains the point.
TEST(WindowWidgetLeaving, HitTestsNeedTheWidgetShownAndTakingTheMouse)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, true);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    EXPECT_FALSE(list.hit_test({10, 10}));
    ASSERT_TRUE(list.show(true));
    EXPECT_TRUE(list.hit_test({10, 10}));
    EXPECT_FALSE(list.hit_test({200, 10}));
    // Hidden before the change, so that the next show() meets the new setting and leaves the mouse
    // uncaptured.
    list.show(false);
    list.set_takes_mouse(false);
    ASSERT_TRUE(list.show(true));
    EXPECT_FALSE(list.hit_test({10, 10}));
    EXPECT_FALSE(list.is_captured());
}

TEST(WindowWidgetEnd, AWidgetMadeToEndOnHidingEndsThere)
{
    OwnerWindow o;
    // The second constructor argument says whether the widget ends on hiding. Without it nothing
    // would ever end a widget that owns itself, so make_self_owned() refuses and returns null.
    EXPECT_EQ(WindowWidget::make_self_owned(std::make_unique<WindowWidget>(&o.field, false, false)),
        nullptr);
    WindowWidget* list
        = WindowWidget::make_self_owned(std::make_unique<WindowWidget>(&o.field, true, true));
    ASSERT_NE(list, nullptr);
    // Turns false when the widget ends, which is how the test learns of it without touching the
    // dead pointer.
    WidgetRef ref(list);
    list->set_placement({20, 36, 80, 40}, &o.field, false);
    ASSERT_TRUE(list->show(true));
    WindowHandle h = list->own_window();
    // Leaving hides it, which ends it inside its own move handler.
    EXPECT_TRUE(list->mouse_move(0, {300, 300}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(is_window(h));
    // Messages still waiting must not reach the widget that has ended.
    pump_messages();
}

TEST(WindowWidgetEnd, ClosingTheOwnersPopupsHidesIt)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    ASSERT_TRUE(list.show(true));
    // This list was not made to end on hiding, so it can still be asked for its state afterwards.
    list.close_popups(nullptr);
    EXPECT_FALSE(list.is_shown());
}

// Here the owner is the root of the window's tree and not a box in it. The list must take the font
// table and the window from it directly, and the placement is still offset by the window's corner,
// to (130, 90).
TEST(WindowWidgetShow, ARootOwnerLendsItsFontsAndWindow)
{
    OwnerWindow o;
    DrawingContext& root = o.surface.root_widget();
    WindowWidget list(&root, false, false);
    EXPECT_EQ(list.font_table(), root.font_table());
    list.set_placement({30, 40, 80, 40}, &root, false);
    ASSERT_TRUE(list.show(true));
    IntRect r;
    ASSERT_TRUE(get_window_rect(list.own_window(), r));
    EXPECT_EQ(r.left, 100 + 30);
    EXPECT_EQ(r.top, 50 + 40);
}

// What the owner's turned page asks of its controller.
struct UprightController : ScrollerController {
    ScrollerFrame* scroller_frame() override { return nullptr; }
    bool scroller_allowed() override { return true; }
    void set_view_rect(const Rect&, bool) override { }
    void message_box(uint32_t, uint32_t, uint32_t) override { }
    void set_orientation(int) override { }
};

// The owner window with its page shown through a scroller at a turn.
struct TurnedOwner {
    // Declared first so that the window outlives the controller and the scroller that work on it.
    OwnerWindow o;
    UprightController controller;
    AutoScroller scroller;
    explicit TurnedOwner(int command)
    {
        DrawingContext& root = o.surface.root_widget();
        Size s = root.surface_size(true);
        scroller.attach(root, controller, s.width, s.height);
        // The command chooses the turn, once the scroller is attached to the whole surface.
        scroller.execute_command(command);
    }
    // Runs before any member is destroyed, so the scroller lets go while the root and the
    // controller still exist.
    ~TurnedOwner() { scroller.detach(); }
};

// In both values the first and the last colour byte are equal, so a pixel reads the same whichever
// end red is stored at. The tests mask out the top byte.
constexpr uint32_t LIST_COLOUR = 0x00406040u, LIST_MARKER = 0x00FF00FFu;
// Unequal on purpose of the checks: a window turned sideways is 12 by 30 and cannot pass for an
// upright one.
constexpr int32_t LW = 30, LH = 12; // the list, upright

// The tree of the list: its area in one colour, a marker at (1, 1).
class ListContent : public Widget {
public:
    // Starts outside the list, so that a press that does not arrive cannot be taken for one at (1,
    // 1).
    Point pressed {-1, -1};
    bool hit_test(const Point&) override { return true; }
    bool mouse_down(const Point& p) override
    {
        pressed = p;
        return true;
    }
    void layout(const Rect&, Rect& remaining) override { remaining = {}; }
    int32_t z_order() override { return 0; }
    void paint(const Rect*) override
    {
        DrawingContext* dc = begin_draw(false);
        // Line and fill share a colour, so the outline does not spoil the pixel checks. The marker
        // is drawn second, on top of the area.
        dc->set_line_colour(Colour(LIST_COLOUR));
        dc->set_fill_colour(Colour(LIST_COLOUR));
        dc->draw_rect({0, 0, LW, LH}, true);
        dc->set_line_colour(Colour(LIST_MARKER));
        dc->set_fill_colour(Colour(LIST_MARKER));
        dc->draw_rect({1, 1, 1, 1}, true);
        end_draw();
    }
};

TEST(WindowWidgetTurn, AListOverATurnedPageIsTurnedTheSameWay)
{
    // Where the list's window shows the marker for each turn of the page;
    // presses and moves reach the list upright.
    struct Case {
        int command;
        // Follows from turning a 30 by 12 list whose marker is at (1, 1). The half turn gives (30
        // - 2, 12 - 2) = (28, 10); the quarter turns give (1, 28) and (10, 1) in a window of 12 by
        // 30.
        Point marker;
    } cases[] = {{RC_VIEW_UPRIGHT, {1, 1}}, {RC_VIEW_QUARTER, {1, LW - 2}},
        {RC_VIEW_QUARTER_BACK, {LH - 2, 1}}, {RC_VIEW_HALF_TURN, {LW - 2, LH - 2}}};
    for (const Case& c : cases) {
        TurnedOwner owner(c.command);
        bool sideways = c.command == RC_VIEW_QUARTER || c.command == RC_VIEW_QUARTER_BACK;
        WindowWidget list(&owner.o.field, false, true);
        ListContent content;
        content.set_parent(&list);
        list.set_placement({20, 36, LW, LH}, &owner.o.field, false);
        // The field that opened it, as the owner's window shows it.
        Transform2D page;
        owner.scroller.scroll_transform(page);
        Rect field;
        page.map_rect({20, 20, 80, 16}, field);
        // The anchor is given as the turned window shows it, while the placement stays in upright
        // coordinates; that is why only the field is mapped through the page's transform.
        list.set_anchor_rect(field);
        EXPECT_EQ(list.own_area(), (Rect {0, 0, LW, LH})) << c.command;
        ASSERT_TRUE(list.show(true));
        pump_messages();
        IntRect window;
        ASSERT_TRUE(get_client_rect(list.own_window(), window));
        EXPECT_EQ(window.width(), sideways ? LH : LW) << c.command;
        EXPECT_EQ(window.height(), sideways ? LW : LH) << c.command;
        // The list turns onto its window as the page does onto the owner's.
        Transform2D shown;
        list.auto_scroller().scroll_transform(shown);
        // Only the four factors that turn and scale are compared. The offsets differ, because the
        // page and the list differ in size.
        EXPECT_EQ((std::array {shown.a, shown.b, shown.c, shown.d}),
            (std::array {page.a, page.b, page.c, page.d}))
            << c.command;
        const Surface* pixels = window_surface(list.own_window());
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels->pixel(c.marker.x, c.marker.y) & 0x00FFFFFFu, LIST_MARKER) << c.command;
        EXPECT_EQ(pixels->pixel(window.width() / 2, window.height() / 2) & 0x00FFFFFFu, LIST_COLOUR)
            << c.command;
        // A press on the marker reaches the tree where it drew the marker.
        send_message(
            list.own_window(), WM_LBUTTONDOWN, MK_LBUTTON, make_lparam(c.marker.x, c.marker.y));
        EXPECT_EQ(content.pressed, (Point {1, 1})) << c.command;
        // Over the field the list stays; further off it closes.
        auto move_over_owner = [&](const Point& upright) {
            IntPoint origin;
            IntRect popup;
            client_to_screen(owner.o.surface.window_handle(), origin);
            get_window_rect(list.own_window(), popup);
            Point on_owner = page.map_point(upright);
            send_message(list.own_window(), WM_MOUSEMOVE, 0,
                make_lparam(on_owner.x + origin.x - popup.left, on_owner.y + origin.y - popup.top));
        };
        // (60, 28) lies in the field, which spans 20 to 100 across and 20 to 36 down. (200, 200)
        // is outside both the field and the list.
        move_over_owner({60, 28});
        EXPECT_TRUE(list.is_shown()) << c.command;
        move_over_owner({200, 200});
        EXPECT_FALSE(list.is_shown()) << c.command;
        content.set_parent(nullptr);
    }
}

// The scroller is attached, with a page buffer, by each show() and detached by hiding, so a second
// show() must set it up again. Its size is that of the placement, and with an owner that is not
// turned the orientation is 0.
TEST(WindowWidgetTurn, TheScrollerHoldsTheWindowOnlyWhileShown)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    EXPECT_FALSE(list.auto_scroller().is_attached());
    ASSERT_TRUE(list.show(true));
    EXPECT_TRUE(list.auto_scroller().is_attached());
    EXPECT_TRUE(list.auto_scroller().has_page_buffer());
    EXPECT_EQ(list.auto_scroller().current_orientation(), 0);
    EXPECT_EQ(list.auto_scroller().size(), (Size {80, 40}));
    list.show(false);
    EXPECT_FALSE(list.auto_scroller().is_attached());
    EXPECT_FALSE(list.auto_scroller().has_page_buffer());
    ASSERT_TRUE(list.show(true));
    EXPECT_TRUE(list.auto_scroller().is_attached());
}

// The screen's corner lies 100 to the left of the owner's window and 50 above it, hence the
// negative origin; the size is unchanged. The list need not be shown or placed for this.
TEST(WindowWidgetWorkArea, IsGivenInTheWidgetsCoordinates)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    Rect area;
    list.work_area_in(area, &o.field);
    EXPECT_EQ(area.x, -100);
    EXPECT_EQ(area.y, -50);
    EXPECT_EQ(area.width, 800);
    EXPECT_EQ(area.height, 600);
}

} // namespace
} // namespace quil
