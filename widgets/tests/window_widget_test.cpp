// Window widget: showing at the owner's placement, hiding, closing when the
// pointer leaves, ending on hiding, and the work area in a widget's terms.
#include "test_widgets.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/window_widget.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil {
namespace {

using namespace platform;

// An owner window at (100, 50) on the screen whose tree holds one box.
struct OwnerWindow {
    test::EventLog log;
    test::Box field {"field", &log, {20, 20, 80, 16}};
    DrawingSurfaceWindow surface {&field, false};
    OwnerWindow()
    {
        set_default_work_area({0, 0, 800, 600});
        EXPECT_TRUE(surface.create(nullptr, 100, 50, 400, 350, false));
        show_window(surface.window_handle(), SW_SHOWNA);
        pump_messages();
    }
    ~OwnerWindow() { set_default_work_area({0, 0, 1920, 1040}); }
};

TEST(WindowWidgetShow, ShowsAtThePlacementAndHidingRemovesTheWindow)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    EXPECT_EQ(list.own_area().width, 80);
    EXPECT_EQ(list.own_area().height, 40);
    Rect area;
    EXPECT_FALSE(list.get_own_area(area));
    EXPECT_FALSE(list.intersects({0, 0, 300, 300}));

    ASSERT_TRUE(list.show(true));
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
        OwnerWindow o;
        WindowWidget list(&o.field, false, c.close_when_leaving);
        list.set_placement({20, 36, 80, 40}, &o.field, false);
        list.set_anchor_rect({20, 20, 80, 16}); // the field that opened it
        ASSERT_TRUE(list.show(true)) << c.label;
        list.mouse_move(c.buttons, c.p);
        EXPECT_EQ(list.is_shown(), c.still_shown) << c.label;
    }
}

TEST(WindowWidgetLeaving, HitTestsNeedTheWidgetShownAndTakingTheMouse)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, true);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    EXPECT_FALSE(list.hit_test({10, 10}));
    ASSERT_TRUE(list.show(true));
    EXPECT_TRUE(list.hit_test({10, 10}));
    EXPECT_FALSE(list.hit_test({200, 10}));
    list.show(false);
    list.set_takes_mouse(false);
    ASSERT_TRUE(list.show(true));
    EXPECT_FALSE(list.hit_test({10, 10}));
    EXPECT_FALSE(list.is_captured());
}

TEST(WindowWidgetEnd, AWidgetMadeToEndOnHidingEndsThere)
{
    OwnerWindow o;
    EXPECT_EQ(WindowWidget::make_self_owned(std::make_unique<WindowWidget>(&o.field, false, false)),
        nullptr);
    WindowWidget* list
        = WindowWidget::make_self_owned(std::make_unique<WindowWidget>(&o.field, true, true));
    ASSERT_NE(list, nullptr);
    WidgetRef ref(list);
    list->set_placement({20, 36, 80, 40}, &o.field, false);
    ASSERT_TRUE(list->show(true));
    WindowHandle h = list->own_window();
    // Leaving hides it, which ends it inside its own move handler.
    EXPECT_TRUE(list->mouse_move(0, {300, 300}));
    EXPECT_FALSE(ref);
    EXPECT_FALSE(is_window(h));
    pump_messages();
}

TEST(WindowWidgetEnd, ClosingTheOwnersPopupsHidesIt)
{
    OwnerWindow o;
    WindowWidget list(&o.field, false, false);
    list.set_placement({20, 36, 80, 40}, &o.field, false);
    ASSERT_TRUE(list.show(true));
    list.close_popups(nullptr);
    EXPECT_FALSE(list.is_shown());
}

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
