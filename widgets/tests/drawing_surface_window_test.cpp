// Drawing-surface windows and the windows of drawing contexts: message
// handling, painting, pointer routing, capture, focus and pop-up placement.
#include "test_widgets.h"
#include "widgets/drawing_surface_window.h"

#include <gtest/gtest.h>

namespace quil {
namespace {

using namespace platform;
using test::Box;
using test::EventLog;

// The log comes first because the box keeps its address, and the surface comes after the box it is
// built on, so destruction runs in the safe reverse order. The window is created from edges, not
// sizes: 100 to 150 and 100 to 140 give a client area 50 wide and 40 high, which is where the 50
// in the layout test comes from. Showing and pumping let the first layout and paint finish inside
// the constructor, so a test starts with a window that has nothing pending.
struct Host {
    EventLog log;
    Box top {"top", &log, {}, 0};
    DrawingSurfaceWindow surface {&top, true};
    WindowHandle h = nullptr;
    Host()
    {
        // Set before the window exists, so that the first layout already gives the box its 20
        // rows.
        top.take_height = 20;
        EXPECT_TRUE(surface.create(nullptr, 100, 100, 150, 140, false));
        h = surface.window_handle();
        show_window(h, SW_SHOW);
        pump_messages();
        // Whatever creation and the first paint logged is dropped here; the tests compare the
        // whole log and would otherwise see those entries too.
        log.clear();
    }
};

TEST(SurfaceWindow, CreateBindsTheTreeAndLaysItOut)
{
    Host host;
    EXPECT_EQ(host.top.parent(), &host.surface.root_widget());
    EXPECT_EQ(host.top.area(), (Rect {0, 0, 50, 20}));
    EXPECT_EQ(host.surface.root_widget().window(), host.h);
    EXPECT_EQ(host.surface.timers().window(), host.h);
    // This call takes a position and a size, unlike create with its edges. The box follows the new
    // width of 80 but keeps its own height of 20.
    move_window(host.h, 100, 100, 80, 60, true);
    EXPECT_EQ(host.top.area(), (Rect {0, 0, 80, 20}));
}

TEST(SurfaceWindow, RightPressSetsTheButtonFlagForMoves)
{
    Host host;
    struct Case {
        uint32_t down, up;
    } cases[] = {{WM_LBUTTONDOWN, WM_LBUTTONUP}, {WM_RBUTTONDOWN, WM_RBUTTONUP}};
    // Both buttons run on one host without the pointer leaving the box, which is why the expected
    // log has a single enter before the first press and none before the second.
    for (const Case& c : cases) {
        deliver_mouse(host.h, c.down, {5, 5}, 0);
        pump_messages();
        // The flag has to hold between press and release for the right button as well as the left,
        // since a move in between relies on it.
        EXPECT_TRUE(host.surface.button_down());
        deliver_mouse(host.h, WM_MOUSEMOVE, {6, 6}, 0);
        pump_messages();
        deliver_mouse(host.h, c.up, {6, 6}, 0);
        pump_messages();
        EXPECT_FALSE(host.surface.button_down());
    }
    EXPECT_EQ(host.log.joined(), "top:enter top:down top:move top:up top:down top:move top:up");
}

TEST(SurfaceWindow, EraseWithoutBrushAnswersOneAndPaintsNothing)
{
    Host host;
    // A zero wparam means no device context came with the message. The answer is still 1, which
    // tells the sender that the background has been dealt with and needs no default erase.
    EXPECT_EQ(call_window_proc(host.h, WM_ERASEBKGND, 0, 0), 1);
    DeviceContext* dc = get_dc(host.h);
    EXPECT_EQ(call_window_proc(host.h, WM_ERASEBKGND, reinterpret_cast<uintptr_t>(dc), 0), 1);
    release_dc(host.h, dc);
    EXPECT_EQ(host.log.joined(), "");
}

TEST(SurfaceWindow, PaintWithEmptyRegionAnswersZeroWithoutPainting)
{
    Host host;
    // The constructor's pump has already painted the window, so no update region is left and this
    // message finds nothing to do.
    EXPECT_EQ(call_window_proc(host.h, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(host.log.joined(), "");
    IntRect r {0, 0, 10, 10};
    invalidate_rect(host.h, &r, false);
    // Sends the paint at once, without a pump, because the call above made a region of 10 by 10
    // pixels invalid.
    update_window(host.h);
    EXPECT_EQ(host.log.joined(), "top:paint");
    // Painting has to validate the region; a region left behind would make the message loop
    // produce WM_PAINT again and again.
    EXPECT_FALSE(get_update_rect(host.h, nullptr, false));
}

TEST(SurfaceWindow, TimersReachTheirHandlers)
{
    Host host;
    struct Counter : TimerHandler {
        int fired = 0;
        void on_timer(WindowTimers&, TimerId) override { ++fired; }
    } counter;
    // The clock starts at 1000, so a timer of 50 is due at 1050 and the advance to 1060 passes it
    // once. It is installed before the timer starts, so that the due time is counted on the fake
    // clock.
    FakeClock clock(1000);
    set_loop_clock(&clock);
    TimerId id = NO_TIMER;
    ASSERT_TRUE(host.surface.timers().start_once(&counter, 50, id, true));
    clock.advance(60);
    // The loop can't notice by itself that a fake clock jumped, so it is told before the pump.
    loop_clock_changed();
    pump_messages();
    // The real clock comes back before the local fake one goes out of scope and leaves the loop
    // with a dangling pointer.
    set_loop_clock(nullptr);
    EXPECT_EQ(counter.fired, 1);
}

// A widget tree in a window of its own (a drop-down list).
struct OwnWindow {
    EventLog log;
    // Has no tree of its own; it supplies the parent window and the root widget against which the
    // list's window is placed.
    DrawingSurfaceWindow owner {nullptr, true};
    DrawingContext list;
    Box item {"item", &log, {0, 0, 30, 30}};
    OwnWindow()
    {
        owner.create(nullptr, 0, 0, 200, 200, false);
        show_window(owner.window_handle(), SW_SHOW);
        // Asks for leave events, so that their absence from the log in the hover test means
        // something.
        item.wants_leave = true;
        // The item hangs under the list and not under the owner's root, so its input and painting
        // have to come through the list's own window.
        item.set_parent(&list);
    }
};

TEST(OwnWindowOfContext, PopupIsPushedBackInsideTheWorkArea)
{
    OwnWindow w;
    set_default_work_area({0, 0, 1920, 1040});
    // The requested rectangle is position and size. Its right edge, 1900 + 100 = 2000, is 80 past
    // the work area, and its bottom edge, 1000 + 80 = 1080, is 40 past it. The window moves by
    // those amounts to 1820 and 960 and keeps its size.
    ASSERT_TRUE(
        w.list.create_own_window(true, &w.owner.root_widget(), {1900, 1000, 100, 80}, false));
    IntRect r;
    ASSERT_TRUE(get_window_rect(w.list.own_window(), r));
    EXPECT_EQ(r, (IntRect {1820, 960, 1920, 1040}));
    // The same context now gets a child window instead of a pop-up, and the last argument makes it
    // start disabled. From here own_window() answers the child.
    ASSERT_TRUE(w.list.create_own_window(false, &w.owner.root_widget(), {10, 10, 50, 50}, true));
    EXPECT_FALSE(is_window_enabled(w.list.own_window()));
    EXPECT_EQ(window_parent(w.list.own_window()), w.owner.window_handle());
}

TEST(OwnWindowOfContext, HoverLeaveAndCaptureFollowTheWindow)
{
    OwnWindow w;
    ASSERT_TRUE(w.list.create_own_window(false, &w.owner.root_widget(), {10, 10, 50, 50}, false));
    WindowHandle h = w.list.own_window();
    show_window(h, SW_SHOWNA);
    pump_messages();
    w.log.clear();
    // The move is handed to the owner's window, but the child covers 10 to 60 in both directions,
    // so the point (15, 15) is routed to the child and arrives at the item as (5, 5).
    deliver_mouse(w.owner.window_handle(), WM_MOUSEMOVE, {15, 15}, 0);
    pump_messages();
    EXPECT_TRUE(w.list.pointer_inside());
    EXPECT_EQ(w.log.joined(), "item:enter item:move");
    w.log.clear();
    // Capture: the leave notice is ignored while the window holds it.
    w.item.capture_mouse(false);
    EXPECT_EQ(get_capture(), h);
    // Sent straight to the window procedure, since the platform itself would not report a leave at
    // this point.
    call_window_proc(h, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(w.list.pointer_inside());
    // Another window takes the capture: the widget chain is released.
    set_capture(w.owner.window_handle());
    EXPECT_FALSE(w.item.is_captured());
    // With nobody holding the capture, the next move is routed by position again.
    release_capture();
    // Outside: the window's leave notice; the hover child was forgotten
    // when the capture ended, so it hears nothing more.
    deliver_mouse(w.owner.window_handle(), WM_MOUSEMOVE, {150, 150}, 0);
    pump_messages();
    EXPECT_FALSE(w.list.pointer_inside());
    // There is no leave entry although the item asked for leave events.
    EXPECT_EQ(w.log.joined(), "item:captured item:released");
}

TEST(OwnWindowOfContext, FocusHandOverAndFocusLoss)
{
    OwnWindow w;
    ASSERT_TRUE(w.list.create_own_window(false, &w.owner.root_widget(), {10, 10, 50, 50}, false));
    WindowHandle h = w.list.own_window();
    show_window(h, SW_SHOWNA);
    EXPECT_TRUE(w.item.set_focus());
    EXPECT_EQ(get_focus(), h); // the root gave its window the keyboard focus
    EXPECT_TRUE(w.item.is_focused());
    // With the keyboard already in this window the answer is false, and the log at the end shows
    // that asking caused no extra focus event.
    EXPECT_FALSE(w.list.focus_hand_over());
    set_focus(w.owner.window_handle()); // focus leaves: blur
    EXPECT_FALSE(w.item.is_focused());
    set_focus(h); // back: the remembered widget returns
    EXPECT_TRUE(w.item.is_focused());
    EXPECT_EQ(w.log.joined(), "item:focus item:blur item:focus");
}

TEST(OwnWindowOfContext, PaintsTheTreeIntoTheSharedSurface)
{
    OwnWindow w;
    ASSERT_TRUE(w.list.create_own_window(false, &w.owner.root_widget(), {10, 10, 50, 50}, false));
    WindowHandle h = w.list.own_window();
    show_window(h, SW_SHOWNA);
    w.item.on_paint = [&] {
        DrawingContext* dc = w.item.begin_draw(false);
        dc->set_fill_colour(Colour::rgb(255, 0, 0));
        // The outline takes the fill's colour, so the edge pixels tested below are red as well.
        dc->set_line_colour(Colour::rgb(255, 0, 0));
        dc->draw_rect({0, 0, 5, 5}, true);
        w.item.end_draw();
    };
    pump_messages();
    // The child draws into its parent's surface, so its pixels are looked up there, shifted by the
    // child's origin of (10, 10).
    const Surface* s = window_surface(w.owner.window_handle());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixel(10, 10), 0xFFFF0000u);
    // The last red pixel: a width of 5 from 10 covers 10 to 14, and 15 is already background.
    EXPECT_EQ(s->pixel(14, 14), 0xFFFF0000u);
    EXPECT_EQ(s->pixel(15, 15), 0xFFFFFFFFu);
}

TEST(FontFaces, FixedFacesAndAddedFaces)
{
    FontTable t;
    // Eight fixed faces fill the indices 0 to 7, so the first added face gets 8.
    EXPECT_EQ(t.count(), 8u);
    EXPECT_EQ(t.add_face(String(u"Tahoma")), 8);
    // A name that differs in case alone finds the existing entry and uses up no index.
    EXPECT_EQ(t.add_face(String(u"tahoma")), 8);
    EXPECT_EQ(t.add_face(String(u"Arial")), 9); // fixed names are not looked up
    EXPECT_EQ(t.add_face(String(u"F")), 10);
    for (int i = 11; i < 256; ++i) {
        // The last character differs for each index, since the letter before it repeats after 26
        // names. That letter in turn keeps neighbouring indices apart should their last characters
        // be two cases of one letter, as the lookup ignores case.
        std::u16string name = u"Face" + std::u16string(1, char16_t(u'A' + i % 26))
            + std::u16string(1, char16_t(0x100 + i));
        ASSERT_EQ(t.add_face(String(name.c_str())), i);
    }
    // Index 255 was the last free one. A full table answers 0, which is a valid index of a fixed
    // face, so a caller can still use the result.
    EXPECT_EQ(t.add_face(String(u"One too many")), 0);
    String def;
    default_face_name(def);
    EXPECT_TRUE(def.equals(String(u"Arial"), false, true));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

TEST(SurfaceWindow, DoubleBufferedPaintReachesTheWindowOnlyInTheUpdateArea)
{
    Host host;
    host.surface.root_widget().set_double_buffer(true);
    host.top.on_paint = [&] {
        DrawingContext* dc = host.top.begin_draw(false);
        dc->set_fill_colour(Colour::rgb(0, 0, 255));
        dc->set_line_colour(Colour::rgb(0, 0, 255));
        // Covers the whole 50 by 40 window on purpose, far beyond the update area of 10 by 10, so
        // that the clipping shows.
        dc->draw_rect({0, 0, 50, 40}, true);
        host.top.end_draw();
    };
    IntRect part {0, 0, 10, 10};
    invalidate_rect(host.h, &part, false);
    update_window(host.h);
    const Surface* s = window_surface(host.h);
    EXPECT_EQ(s->pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(s->pixel(20, 20), 0xFFFFFFFFu); // outside the update area
    EXPECT_TRUE(host.surface.root_widget().double_buffer());
    // Drawing into the buffer swaps the root's device context for a while; none may stay behind
    // after the paint.
    EXPECT_EQ(host.surface.root_widget().current_dc(), nullptr);
}

} // namespace
} // namespace quil
