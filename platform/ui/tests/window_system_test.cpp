// Windows of the headless display: geometry, focus and capture messages,
// input routing to child windows, leave notices, invalidation and paint
// passes over the shared surface, and scrolling.
#include "platform/ui/window_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quil::platform {
namespace {

std::vector<std::string>* g_log = nullptr;

intptr_t logging_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    auto name = [&] { return std::to_string(window_user_data(h)); };
    if (g_log) {
        switch (msg) {
        case WM_SETFOCUS:
            g_log->push_back(name() + ":setfocus");
            break;
        case WM_KILLFOCUS:
            g_log->push_back(name() + ":killfocus");
            break;
        case WM_CAPTURECHANGED:
            g_log->push_back(name() + ":capturechanged");
            break;
        case WM_LBUTTONDOWN:
            g_log->push_back(name() + ":down " + std::to_string(lparam_x(lp)) + ","
                + std::to_string(lparam_y(lp)));
            break;
        case WM_MOUSELEAVE:
            g_log->push_back(name() + ":leave");
            break;
        case WM_SIZE:
            g_log->push_back(name() + ":size " + std::to_string(lparam_x(lp)) + "x"
                + std::to_string(lparam_y(lp)));
            break;
        case WM_PAINT: {
            g_log->push_back(name() + ":paint");
            PaintStruct ps;
            DeviceContext* dc = begin_paint(h, ps);
            if (dc)
                dc->fill_rect({0, 0, 1000, 1000}, Brush::solid(ColorRef(window_user_data(h))));
            end_paint(h, ps);
            return 0;
        }
        default:
            break;
        }
    }
    return def_window_proc(h, msg, wp, lp);
}

struct Windows {
    std::vector<std::string> log;
    WindowHandle top, left, right;
    Windows()
    {
        g_log = &log;
        WindowClass cls;
        cls.name = "WindowSystemTest";
        cls.proc = logging_proc;
        register_class(cls);
        top = create_window(
            "WindowSystemTest", "top", WS_VISIBLE, 50, 60, 100, 80, nullptr, nullptr);
        left = create_window(
            "WindowSystemTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 80, top, nullptr);
        right = create_window(
            "WindowSystemTest", "", WS_CHILD | WS_VISIBLE, 50, 0, 50, 80, top, nullptr);
        set_window_user_data(top, 1);
        set_window_user_data(left, 2);
        set_window_user_data(right, 3);
        pump_messages();
        paint_pending_windows(); // the windows start as shown
        log.clear();
    }
    ~Windows()
    {
        destroy_window(top);
        g_log = nullptr;
    }
    std::string joined() const
    {
        std::string s;
        for (const auto& l : log)
            s += (s.empty() ? "" : " ") + l;
        return s;
    }
};

TEST(WindowGeometry, ClientAndScreenCoordinates)
{
    Windows w;
    IntPoint p {5, 6};
    ASSERT_TRUE(client_to_screen(w.right, p));
    EXPECT_EQ(p, (IntPoint {105, 66}));
    IntRect r;
    get_window_rect(w.right, r);
    EXPECT_EQ(r, (IntRect {100, 60, 150, 140}));
    EXPECT_EQ(top_level_of(w.right), w.top);
    EXPECT_EQ(window_text(w.top), u"top");
    EXPECT_TRUE(set_window_text(w.top, u"renamed"));
    EXPECT_EQ(window_text(w.top), u"renamed");
    move_window(w.right, 50, 0, 40, 70, true);
    EXPECT_EQ(w.joined(), "3:size 40x70");
    show_window(w.top, SW_HIDE);
    EXPECT_FALSE(is_window_visible(w.right));
}

// A top-level window whose client area lies below a bar the display shows
// (the origin the backend gives): client points on the screen include the
// bar, the window's own rectangle does not move, and mouse input from the
// display reaches the child under the point.
TEST(WindowGeometry, ClientAreaBelowABar)
{
    Windows w;
    struct Case {
        IntPoint origin;
        IntPoint client; // in the right-hand child
        IntPoint screen;
    };
    const Case cases[] = {
        {{0, 0}, {5, 6}, {105, 66}}, // headless: no bar
        {{0, 19}, {5, 6}, {105, 85}},
        {{3, 40}, {0, 0}, {103, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.y);
        ASSERT_TRUE(set_client_origin(w.top, c.origin));
        IntPoint p = c.client;
        ASSERT_TRUE(client_to_screen(w.right, p));
        EXPECT_EQ(p, c.screen);
        ASSERT_TRUE(screen_to_client(w.right, p));
        EXPECT_EQ(p, c.client);
        IntRect r;
        ASSERT_TRUE(get_window_rect(w.top, r));
        EXPECT_EQ(r, (IntRect {50, 60, 150, 140}));
        ASSERT_TRUE(get_window_rect(w.right, r));
        EXPECT_EQ(r,
            (IntRect {c.screen.x - c.client.x, c.screen.y - c.client.y,
                c.screen.x - c.client.x + 50, c.screen.y - c.client.y + 80}));
        EXPECT_EQ(window_from_point(w.top, c.screen), w.right);
        // The screen point just above the client area is the bar's, no window's.
        IntPoint top_left {0, 0};
        ASSERT_TRUE(client_to_screen(w.top, top_left));
        EXPECT_EQ(window_from_point(w.top, {top_left.x, top_left.y - 1}), nullptr);
        w.log.clear();
        deliver_mouse(w.top, WM_LBUTTONDOWN, {55, 6}, 0, 0);
        pump_messages();
        ASSERT_FALSE(w.log.empty());
        EXPECT_EQ(w.log.back(), "3:down 5,6");
        IntPoint pointer;
        ASSERT_TRUE(get_cursor_pos(pointer));
        EXPECT_EQ(pointer, (IntPoint {105 + c.origin.x, 66 + c.origin.y}));
    }
    EXPECT_FALSE(set_client_origin(w.right, {0, 19})); // child windows have none
}

// What the desktop was told of the window's maximised and minimised states.
struct PlacementBackend : DisplayBackend {
    std::vector<std::string> told;
    void placement_changed(WindowHandle h) override
    {
        told.push_back(std::string(is_zoomed(h) ? "max" : "") + (is_iconic(h) ? "min" : "")
            + (!is_zoomed(h) && !is_iconic(h) ? "normal" : ""));
    }
};

TEST(WindowPlacement, MaximiseFillsTheWorkAreaAndRestoreComesBackToThePlace)
{
    Windows w;
    IntRect work_area = get_work_area();
    set_default_work_area(IntRect {0, 0, 800, 600});
    PlacementBackend desktop;
    set_display_backend(&desktop);
    struct Step {
        int command;
        bool zoomed, iconic;
        IntRect place;
    } steps[] = {
        {SW_MAXIMIZE, true, false, {0, 0, 800, 600}},
        {SW_MAXIMIZE, true, false, {0, 0, 800, 600}}, // again: the place to come back to stays
        {SW_MINIMIZE, true, true, {0, 0, 800, 600}},
        {SW_RESTORE, true, false, {0, 0, 800, 600}}, // minimised from maximised: maximised
        {SW_RESTORE, false, false, {50, 60, 150, 140}},
        {SW_MINIMIZE, false, true, {50, 60, 150, 140}},
        {SW_RESTORE, false, false, {50, 60, 150, 140}},
        {SW_MAXIMIZE, true, false, {0, 0, 800, 600}},
        {SW_MINIMIZE, true, true, {0, 0, 800, 600}},
        {SW_SHOWNORMAL, false, false, {50, 60, 150, 140}}, // out of both at once
        {SW_SHOW, false, false, {50, 60, 150, 140}},
    };
    for (const Step& s : steps) {
        show_window(w.top, s.command);
        EXPECT_EQ(is_zoomed(w.top), s.zoomed) << s.command;
        EXPECT_EQ(is_iconic(w.top), s.iconic) << s.command;
        IntRect r;
        ASSERT_TRUE(get_window_rect(w.top, r));
        EXPECT_EQ(r, s.place) << s.command;
    }
    EXPECT_EQ(desktop.told,
        (std::vector<std::string> {
            "max", "maxmin", "max", "normal", "min", "normal", "max", "maxmin", "normal"}));
    // A child window has no such states.
    show_window(w.left, SW_MAXIMIZE);
    EXPECT_FALSE(is_zoomed(w.left));
    set_display_backend(nullptr);
    set_default_work_area(work_area);
}

TEST(WindowPlacement, TheDesktopsOwnMaximiseKeepsThePlaceAndIsNotToldBack)
{
    Windows w;
    PlacementBackend desktop;
    set_display_backend(&desktop);
    // The desktop maximises the window and then gives it the new size.
    deliver_placement(w.top, true, false);
    move_window(w.top, 0, 0, 900, 700, true);
    EXPECT_TRUE(is_zoomed(w.top));
    EXPECT_EQ(w.joined(), "1:size 900x700");
    // Minimised and restored by the desktop, and then restored by the
    // program: it comes back to the place it had before the maximise.
    deliver_placement(w.top, true, true);
    EXPECT_TRUE(is_iconic(w.top));
    deliver_placement(w.top, true, false);
    show_window(w.top, SW_RESTORE);
    IntRect r;
    ASSERT_TRUE(get_window_rect(w.top, r));
    EXPECT_EQ(r, (IntRect {50, 60, 150, 140}));
    EXPECT_FALSE(is_zoomed(w.top));
    // Only the program's own restore was shown to the desktop.
    EXPECT_EQ(desktop.told, (std::vector<std::string> {"normal"}));
    // The desktop's restore leaves the window where the desktop puts it.
    deliver_placement(w.top, true, false);
    deliver_placement(w.top, false, false);
    EXPECT_FALSE(is_zoomed(w.top));
    deliver_placement(w.left, true, false); // a child window has no such states
    EXPECT_FALSE(is_zoomed(w.left));
    set_display_backend(nullptr);
}

TEST(WindowFocus, MessagesGoToTheOldAndTheNewWindow)
{
    Windows w;
    set_focus(w.left);
    set_focus(w.right);
    EXPECT_EQ(get_focus(), w.right);
    enable_window(w.right, false); // a disabled window loses the focus
    EXPECT_EQ(get_focus(), nullptr);
    EXPECT_EQ(w.joined(), "2:setfocus 2:killfocus 3:setfocus 3:killfocus");
}

TEST(WindowCapture, CaptureGetsThePointerAndHearsWhenItEnds)
{
    Windows w;
    set_capture(w.left);
    deliver_mouse(w.top, WM_LBUTTONDOWN, {70, 10}, MK_LBUTTON); // over the right child
    pump_messages();
    set_capture(w.right);
    release_capture();
    EXPECT_EQ(w.joined(), "1:setfocus 2:down 70,10 2:capturechanged 3:capturechanged");
    EXPECT_EQ(get_capture(), nullptr);
}

TEST(WindowInput, PressGoesToTheChildUnderThePointerAndActivates)
{
    Windows w;
    deliver_mouse(w.top, WM_LBUTTONDOWN, {70, 10}, MK_LBUTTON);
    pump_messages();
    EXPECT_EQ(w.joined(), "1:setfocus 3:down 20,10");
    w.log.clear();
    show_window(w.right, SW_HIDE); // hidden children are not hit
    deliver_mouse(w.top, WM_LBUTTONDOWN, {70, 10}, MK_LBUTTON);
    pump_messages();
    EXPECT_EQ(w.joined(), "1:down 70,10 1:paint");
}

TEST(WindowInput, LeaveNoticeOnceWhenThePointerLeaves)
{
    Windows w;
    ASSERT_TRUE(track_mouse_leave(w.left));
    deliver_mouse(w.top, WM_MOUSEMOVE, {10, 10}, 0);
    deliver_mouse(w.top, WM_MOUSEMOVE, {60, 10}, 0);
    deliver_mouse(w.top, WM_MOUSEMOVE, {10, 10}, 0);
    pump_messages();
    EXPECT_EQ(w.joined(), "2:leave");
}

// A display that knows where its pointer is.
struct PointerDisplay : DisplayBackend {
    bool knows = true;
    bool pointer_position(IntPoint& out) override
    {
        out = {700, 500};
        return knows;
    }
};

TEST(WindowInput, ThePointerIsWhereTheDisplaySaysElseWhereTheLastInputCameFrom)
{
    Windows w;
    deliver_mouse(w.top, WM_MOUSEMOVE, {70, 10}, 0);
    IntPoint at;
    ASSERT_TRUE(get_cursor_pos(at));
    EXPECT_EQ(at, (IntPoint {120, 70})) << "the top window's client area starts at 50,60";
    deliver_mouse(w.top, WM_LBUTTONDOWN, {3, 4}, MK_LBUTTON);
    ASSERT_TRUE(get_cursor_pos(at));
    EXPECT_EQ(at, (IntPoint {53, 64}));
    PointerDisplay display;
    set_display_backend(&display);
    ASSERT_TRUE(get_cursor_pos(at));
    EXPECT_EQ(at, (IntPoint {700, 500}));
    display.knows = false;
    ASSERT_TRUE(get_cursor_pos(at));
    EXPECT_EQ(at, (IntPoint {53, 64}));
    set_display_backend(nullptr);
    pump_messages();
}

TEST(WindowShape, OnlyTheShapeTakesThePointerAndTheWholeWindowComesBack)
{
    Windows w;
    const Region shape
        = Region::rectangle({0, 0, 100, 20}).united(Region::rectangle({0, 20, 40, 80}));
    EXPECT_FALSE(set_window_region(w.left, &shape)) << "a child window takes no shape";
    EXPECT_FALSE(set_window_alpha(w.left, 100));
    ASSERT_TRUE(set_window_region(w.top, &shape));
    ASSERT_NE(window_region(w.top), nullptr);
    EXPECT_EQ(*window_region(w.top), shape);
    // The top window's client area starts at 50,60 on the screen.
    EXPECT_EQ(window_from_point(w.top, {60, 100}), w.left);
    EXPECT_EQ(window_from_point(w.top, {140, 70}), w.right);
    EXPECT_EQ(window_from_point(w.top, {140, 100}), nullptr) << "outside the shape";
    deliver_mouse(w.top, WM_LBUTTONDOWN, {90, 40}, MK_LBUTTON);
    pump_messages();
    EXPECT_EQ(w.joined(), "") << "a press outside the shape reaches no window";
    ASSERT_TRUE(set_window_region(w.top, nullptr));
    EXPECT_EQ(window_region(w.top), nullptr);
    EXPECT_EQ(window_from_point(w.top, {140, 100}), w.right);
    EXPECT_EQ(window_alpha(w.top), 255);
    ASSERT_TRUE(set_window_alpha(w.top, 220));
    EXPECT_EQ(window_alpha(w.top), 220);
}

TEST(WindowPaint, ChildrenPaintAfterTheirParentIntoOneSurface)
{
    Windows w;
    invalidate_rect(w.top, nullptr, true);
    paint_pending_windows();
    EXPECT_EQ(w.joined(), "1:paint 2:paint 3:paint"); // the newest child is on top
    const Surface* s = window_surface(w.top);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel(10, 10), argb_from_colorref(2));
    EXPECT_EQ(s->pixel(60, 10), argb_from_colorref(3));
    w.log.clear();
    IntRect part {0, 0, 10, 10};
    invalidate_rect(w.right, &part, false);
    IntRect u;
    ASSERT_TRUE(get_update_rect(w.right, &u, false));
    EXPECT_EQ(u, part);
    paint_pending_windows();
    EXPECT_EQ(w.joined(), "3:paint");
    EXPECT_FALSE(get_update_rect(w.right, &u, false));
}

// A window that paints its background when erased and leaves the rest of
// its paint to what it had drawn before, as a pane over a gradient does.
intptr_t erasing_proc(WindowHandle h, uint32_t msg, uintptr_t wp, intptr_t lp)
{
    if (msg == WM_ERASEBKGND) {
        auto* dc = reinterpret_cast<DeviceContext*>(wp);
        if (dc)
            dc->fill_rect({0, 0, 1000, 1000}, Brush::solid(ColorRef(window_user_data(h))));
        return 1;
    }
    return def_window_proc(h, msg, wp, lp);
}

TEST(WindowPaint, AChildItsParentPaintedOverIsErasedAgain)
{
    WindowClass cls;
    cls.name = "WindowSystemEraseTest";
    cls.proc = erasing_proc;
    register_class(cls);
    WindowHandle top = create_window(
        "WindowSystemEraseTest", "top", WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr);
    WindowHandle bar = create_window(
        "WindowSystemEraseTest", "", WS_CHILD | WS_VISIBLE, 0, 0, 100, 30, top, nullptr);
    set_window_user_data(top, 0x454545);
    set_window_user_data(bar, 0xA99C94);
    pump_messages();
    paint_pending_windows();
    const Surface* s = window_surface(top);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel(50, 10), argb_from_colorref(0xA99C94));
    // The parent alone repaints (the desktop resized it, say): its
    // background covers the child on the shared surface, and the child
    // draws its own background over it again.
    invalidate_rect(top, nullptr, true);
    paint_pending_windows();
    EXPECT_EQ(s->pixel(50, 10), argb_from_colorref(0xA99C94));
    EXPECT_EQ(s->pixel(50, 50), argb_from_colorref(0x454545));
    destroy_window(top);
}

TEST(WindowScroll, PixelsMoveAndTheUncoveredStripIsInvalid)
{
    Windows w;
    DeviceContext* dc = get_dc(w.left);
    dc->fill_rect({0, 0, 50, 80}, Brush::solid(rgb(0, 0, 0)));
    dc->fill_rect({0, 20, 50, 21}, Brush::solid(rgb(255, 0, 0)));
    release_dc(w.left, dc);
    IntRect update;
    ASSERT_TRUE(scroll_window_ex(w.left, 0, -10, nullptr, nullptr, &update, SW_INVALIDATE));
    EXPECT_EQ(update, (IntRect {0, 70, 50, 80}));
    const Surface* s = window_surface(w.top);
    EXPECT_EQ(s->pixel(5, 10), 0xFFFF0000u);
    EXPECT_EQ(s->pixel(55, 10), argb_from_colorref(3)); // the other child is untouched
    IntRect u;
    ASSERT_TRUE(get_update_rect(w.left, &u, false));
    EXPECT_EQ(u, update);
}

} // namespace
} // namespace quil::platform
