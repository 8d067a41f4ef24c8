// Widget tree rules: z-order, layers, hover and capture hand-over, key
// hooks and the focus chain, focus scopes, layout chaining, paths, mapping
// and the orientation remap.
#include "test_widgets.h"

#include <gtest/gtest.h>

#include <memory>

namespace quil {
namespace {

using test::Box;
using test::EventLog;
using test::Group;

// Locals that a test declares after its Tree are destroyed before it, so child boxes go while the
// root still stands, and the log, declared first, outlives them all. The root is made a scope so
// that focus and key hooks of the widgets below it have a place to be kept.
struct Tree {
    EventLog log;
    Group root;
    Tree() { root.scope = true; }
};

// Among equals the first child attached lies in front. Painting runs from back to front and hit
// testing from front to back, so a is painted last and hit first although all three boxes cover
// (5, 5).
TEST(WidgetOrder, EqualZOrderLaterChildPaintsFirstAndIsHitLast)
{
    Tree t;
    Box a("a", &t.log, {0, 0, 10, 10}), b("b", &t.log, {0, 0, 10, 10}),
        back("back", &t.log, {0, 0, 10, 10}, 5);
    a.set_parent(&t.root);
    b.set_parent(&t.root);
    back.set_parent(&t.root); // greater z_order lies behind
    t.root.paint(nullptr);
    EXPECT_EQ(t.log.joined(), "back:paint b:paint a:paint");
    Widget* hit = nullptr;
    EXPECT_TRUE(t.root.hit_child({5, 5}, hit, false));
    EXPECT_EQ(hit, &a);
}

// The last constructor argument outranks z_order. At -10 the front box would lie before the
// overlay's 0, yet the overlay, with 127, is hit first.
TEST(WidgetOrder, OverlayLayerIsHitBeforeWidgetsInFront)
{
    Tree t;
    Box overlay("bar", &t.log, {0, 0, 10, 10}, 0, 127), front("front", &t.log, {0, 0, 10, 10}, -10);
    overlay.set_parent(&t.root);
    front.set_parent(&t.root);
    Widget* hit = nullptr;
    t.root.hit_child({1, 1}, hit, false);
    EXPECT_EQ(hit, &overlay);
}

TEST(WidgetHover, LeaveNoticeOnlyForWidgetsThatAskedAndWhenNothingIsHit)
{
    Tree t;
    Box a("a", &t.log, {0, 0, 10, 10}), b("b", &t.log, {20, 0, 10, 10}),
        c("c", &t.log, {40, 0, 10, 10});
    // Only a asks for the leave notice. The move from a to b therefore logs a:leave before
    // b:enter, while the move from b to c logs nothing for b.
    a.wants_leave = true;
    for (Box* w : {&a, &b, &c})
        w->set_parent(&t.root);
    t.root.mouse_move(0, {5, 5});
    t.root.mouse_move(0, {25, 5});
    EXPECT_EQ(t.log.joined(), "a:enter a:move a:leave b:enter b:move");
    t.log.clear();
    t.root.mouse_move(0, {45, 5}); // b never asked: no leave
    EXPECT_EQ(t.log.joined(), "c:enter c:move");
    t.log.clear();
    EXPECT_FALSE(t.root.mouse_move(0, {100, 100})); // over no child: told anyway
    EXPECT_EQ(t.log.joined(), "c:leave");
    EXPECT_EQ(t.root.hover_child(), nullptr);
}

// Capture overrides the position of the pointer: (25, 5) lies over b and (500, 500) over no child,
// yet both events go to a. Releasing also clears the root's hover child, so the next move has to
// find its target afresh.
TEST(WidgetCapture, CapturedChildGetsEveryEventAndIsForgottenAfter)
{
    Tree t;
    Box a("a", &t.log, {0, 0, 10, 10}), b("b", &t.log, {20, 0, 10, 10});
    a.set_parent(&t.root);
    b.set_parent(&t.root);
    t.root.mouse_down({5, 5});
    EXPECT_TRUE(a.capture_mouse(false));
    EXPECT_TRUE(a.is_captured());
    EXPECT_TRUE(t.root.hover_captured());
    // Drops the entries of the press and the capture, so that the next comparison sees only what
    // was routed while a held the mouse.
    t.log.clear();
    t.root.mouse_move(1, {25, 5});
    t.root.mouse_up({500, 500});
    EXPECT_EQ(t.log.joined(), "a:move a:up");
    t.log.clear();
    EXPECT_TRUE(a.release_mouse(0));
    EXPECT_EQ(t.log.joined(), "a:released");
    EXPECT_FALSE(a.is_captured());
    EXPECT_EQ(t.root.hover_child(), nullptr);
    // Nothing is held any more, so a second release reports false.
    EXPECT_FALSE(a.release_mouse(0));
}

// Capture is held along the whole chain of parents: when a takes it, mid counts as captured too. A
// second capture below the same parent must release the first holder before the new one is told.
TEST(WidgetCapture, SecondCaptureReleasesTheFirstAndRootLossReleasesTheChain)
{
    Tree t;
    Group mid;
    Box a("a", &t.log, {0, 0, 10, 10}), b("b", &t.log, {20, 0, 10, 10});
    mid.set_parent(&t.root);
    a.set_parent(&mid);
    b.set_parent(&mid);
    a.capture_mouse(false);
    EXPECT_TRUE(mid.is_captured());
    // With true the widget is entered before it is captured, as the log shows for b; a, captured
    // with false, got no enter.
    b.capture_mouse(true);
    EXPECT_FALSE(a.is_captured());
    EXPECT_TRUE(b.is_captured());
    EXPECT_EQ(t.log.joined(), "a:captured a:released b:enter b:captured");
    t.log.clear();
    // Stands for the loss of the capture at the top. The notice has to travel down through mid to
    // b, or the two would go on believing that they hold the mouse.
    t.root.on_capture(false);
    EXPECT_FALSE(b.is_captured());
    EXPECT_FALSE(mid.is_captured());
    EXPECT_EQ(t.log.joined(), "b:released");
}

// Keys are offered by falling priority, and among equals the latest request comes first: top at
// 256, then y and x at 5 with y the newer, then low at 1. No hook consumes the key, so all four
// see it and key() returns false.
TEST(WidgetKeys, HookOrderByPriorityNewestFirstAnd256First)
{
    Tree t;
    std::vector<std::unique_ptr<Box>> boxes;
    for (const char* n : {"x", "y", "top", "low"}) {
        boxes.push_back(std::make_unique<Box>(n, &t.log, Rect {}));
        boxes.back()->set_parent(&t.root);
    }
    EXPECT_TRUE(boxes[0]->request_key_hook(5));
    EXPECT_TRUE(boxes[1]->request_key_hook(5));
    EXPECT_TRUE(boxes[2]->request_key_hook(256));
    EXPECT_TRUE(boxes[3]->request_key_hook(1));
    EXPECT_FALSE(t.root.key({KEY_DOWN, 0}));
    EXPECT_EQ(t.log.joined(), "top:key y:key x:key low:key");
    // A widget without a parent has no scope to keep its hook, so the request fails.
    Box orphan("o", &t.log, {});
    EXPECT_FALSE(orphan.request_key_hook(3));
    // Same priority again changes nothing; another priority moves the entry.
    EXPECT_TRUE(boxes[0]->request_key_hook(5));
    EXPECT_TRUE(boxes[0]->request_key_hook(0));
    // Priority 0 is below low's 1, the lowest until now, and puts x at the front of the list. Keys
    // are offered from the other end.
    EXPECT_EQ(t.root.key_hooks().front().widget, boxes[0].get());
}

TEST(WidgetKeys, HookThatRemovesItselfDoesNotStopTheWalk)
{
    Tree t;
    Box a("a", &t.log, {}), b("b", &t.log, {}), c("c", &t.log, {});
    for (Box* w : {&a, &b, &c}) {
        w->set_parent(&t.root);
        w->request_key_hook(1);
    }
    // c is the newest of three equal hooks and so is called first. It removes its own entry and
    // that of b, the next in turn; the walk must then neither call b nor miss a.
    c.on_key = [&](const KeyEvent&) {
        c.drop_key_hook();
        b.drop_key_hook();
        return false;
    };
    t.root.key({KEY_UP, 0});
    EXPECT_EQ(t.log.joined(), "c:key a:key");
}

// The key goes first to the focused widget. What leaf does not consume passes on through mid,
// which writes no log, and key() returns false; once leaf consumes, key() returns true.
TEST(WidgetKeys, FocusedWidgetThenItsAncestorsBelowTheScope)
{
    Tree t;
    Group mid;
    Box leaf("leaf", &t.log, {});
    mid.set_parent(&t.root);
    leaf.set_parent(&mid);
    EXPECT_TRUE(leaf.set_focus());
    t.log.clear();
    EXPECT_FALSE(t.root.key({KEY_ENTER, 0}));
    EXPECT_EQ(t.log.joined(), "leaf:key");
    leaf.consumes_keys = true;
    EXPECT_TRUE(t.root.key({KEY_ENTER, 0}));
    // A handler that destroys its own widget ends the walk.
    auto doomed = std::make_unique<Box>("doomed", &t.log, Rect {});
    doomed->set_parent(&mid);
    doomed->set_focus();
    doomed->on_key = [&](const KeyEvent&) {
        doomed.reset();
        return false;
    };
    // The focus returns to leaf when doomed dies, and leaf would consume the key. The result false
    // shows that the same key is not handed on to the widget that has just regained the focus.
    EXPECT_FALSE(t.root.key({KEY_ENTER, 0}));
    EXPECT_EQ(t.root.focused_widget(), &leaf); // restored after the destroyed one
}

// Variant 0 leaves a as it was, variant 1 hides it and variant 2 moves it under another scope.
// Only in variant 0 may a regain the focus when b dies; in the others the root ends with no
// focused widget.
TEST(WidgetFocus, DestroyedFocusRestoresThePreviousUnlessHiddenOrMoved)
{
    for (int variant = 0; variant < 3; ++variant) {
        Tree t;
        Group other;
        other.scope = true;
        Box a("a", &t.log, {});
        auto b = std::make_unique<Box>("b", &t.log, Rect {});
        a.set_parent(&t.root);
        b->set_parent(&t.root);
        a.set_focus();
        // Focusing b takes the focus from a, and the root keeps a as the previous one to return
        // to.
        b->set_focus();
        EXPECT_FALSE(a.is_focused());
        EXPECT_EQ(t.root.previous_focus(), &a);
        if (variant == 1) {
            a.showable = true;
            a.shown = false;
        }
        if (variant == 2) {
            a.set_parent(&other);
            other.set_parent(&t.root);
        }
        b.reset();
        EXPECT_EQ(t.root.focused_widget(), variant == 0 ? &a : nullptr) << variant;
        EXPECT_EQ(a.is_focused(), variant == 0);
        a.set_parent(nullptr);
        other.set_parent(nullptr);
    }
}

TEST(WidgetFocus, BlurRemembersAndRestoreFocusBringsItBack)
{
    Tree t;
    Box a("a", &t.log, {});
    a.set_parent(&t.root);
    a.set_focus();
    t.root.blur();
    EXPECT_FALSE(a.is_focused());
    // While the root is blurred a reports no focus scope, although it is still the root's child.
    EXPECT_EQ(a.focus_scope(), nullptr);
    t.root.restore_focus(nullptr);
    EXPECT_TRUE(a.is_focused());
    EXPECT_EQ(t.log.joined(), "a:focus a:blur a:focus");
    // A plain box answers null even when it has the focus itself; the scope is what names the
    // focused widget.
    EXPECT_EQ(a.focus_widget(), nullptr);
    EXPECT_EQ(t.root.focus_widget(), &a);
}

TEST(WidgetLayout, ChildrenTakeTheirPlacesInTurn)
{
    Tree t;
    Box a("a", nullptr, {}, 0), b("b", nullptr, {}, 0);
    a.take_height = 10;
    b.take_height = 30;
    a.set_parent(&t.root);
    b.set_parent(&t.root); // b lies behind a: index 0, laid out first
    Rect rest;
    // b takes the top 30 of the 100 units and leaves the rest to a, which takes 10 from y = 30.
    // What remains starts at y = 40 and is 60 high.
    t.root.layout({0, 0, 100, 100}, rest);
    EXPECT_EQ(b.area(), (Rect {0, 0, 100, 30}));
    EXPECT_EQ(a.area(), (Rect {0, 30, 100, 10}));
    EXPECT_EQ(rest, (Rect {0, 40, 100, 60}));
    // The rectangle spans y 35 to 40, inside a's 30 to 40. Since a lies in front of b it is
    // covered for b, but nothing lies in front of a.
    EXPECT_TRUE(b.is_covered({0, 35, 5, 5}));
    EXPECT_FALSE(a.is_covered({0, 35, 5, 5}));
}

TEST(WidgetPaths, PathToAndBackAndMapping)
{
    Tree t;
    Group mid;
    Box x("x", nullptr, {}), y("y", nullptr, {});
    mid.set_parent(&t.root);
    x.set_parent(&mid);
    y.set_parent(&mid);
    std::vector<int32_t> path;
    // A path holds child indexes from the starting widget down, so widget_at_path() must lead back
    // to x. The path to oneself is empty and still a success, while a sibling is not below x and
    // fails.
    ASSERT_TRUE(t.root.path_to(&x, path));
    EXPECT_EQ(t.root.widget_at_path(path), &x);
    EXPECT_TRUE(x.path_to(&x, path));
    EXPECT_TRUE(path.empty());
    EXPECT_FALSE(x.path_to(&y, path));
    // mid has only two children, so index 7 finds nothing. The next path asks for a child of a box
    // that has none.
    EXPECT_EQ(t.root.widget_at_path({0, 7}), nullptr);
    EXPECT_EQ(t.root.widget_at_path({0, 0, 0}), nullptr);
    EXPECT_EQ(x.transform_to(true, true, &x), Transform2D());
    // Neither the root nor mid moves or turns its children here, so the point keeps its
    // coordinates.
    EXPECT_EQ(x.map_to({3, 4}, true, false, &t.root, true), (Point {3, 4}));
}

TEST(WidgetKeys, OrientationRemapKeepsModifiers)
{
    // Each row gives the orientation, the code passed in and the code expected. The low part is
    // exchanged while 0x100, 0x200 and 0x400 stay: at orientation 3, 0x407 becomes 0x408. The
    // 0x1800 bits are not carried over, as 0x1807 becoming 0x009 shows. Orientation 0, and 4
    // beyond the range, leave the code as it is.
    struct Case {
        int orientation;
        uint32_t in, out;
    } cases[] = {{3, 0x407, 0x408}, {2, 0x107, 0x10A}, {1, 1, 1}, {2, 1, 1}, {1, 21, 21},
        {2, 21, 22}, {3, 3, 3}, {0, 7, 7}, {4, 8, 8}, {1, 12, 12}, {1, 0x1807, 0x009},
        {3, 0x401, 0x401}, {1, 0x20A, 0x207}};
    for (const Case& c : cases)
        EXPECT_EQ(Widget::remap_key_for_orientation(c.orientation, c.in), c.out)
            << c.orientation << " " << c.in;
    // The page keys and the wheel turn the same way in every orientation.
    for (int orientation = 0; orientation <= 3; ++orientation)
        for (uint32_t code : {KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_WHEEL_TOWARD, KEY_WHEEL_AWAY,
                 KEY_SPACE, KEY_SHIFT | KEY_PAGE_DOWN})
            EXPECT_EQ(Widget::remap_key_for_orientation(orientation, code), code)
                << orientation << " " << code;
    EXPECT_TRUE(Widget::is_forward_key(0x108));
    EXPECT_FALSE(Widget::is_forward_key(7));
}

} // namespace
} // namespace quil

namespace quil {
namespace {

// The root is its own focused_widget() here. Since key() passes keys to the focused widget, it
// must leave itself out or it would call itself without end.
TEST(WidgetKeys, ScopeThatFocusedItselfIsNotOfferedItsOwnKeys)
{
    test::EventLog log;
    test::Group root;
    root.scope = true;
    test::Box hook("hook", &log, {});
    hook.set_parent(&root);
    EXPECT_TRUE(root.set_focus());
    EXPECT_EQ(root.focused_widget(), &root);
    EXPECT_FALSE(root.key({KEY_DOWN, 0})); // returns instead of recursing into itself
    hook.set_parent(nullptr);
    root.blur();
}

// A container whose child's close_popups destroys the container.
class Closer : public test::Box {
public:
    // Takes the address of the test's pointer rather than of the group, so that close_popups() can
    // destroy the group through it.
    Closer(test::EventLog* log, std::unique_ptr<test::Group>* owner)
        : Box("closer", log, {})
        , m_owner(owner)
    {
    }
    void close_popups(void*) override
    {
        // Detaches first, so that the dying group no longer has this widget among its children.
        set_parent(nullptr);
        m_owner->reset();
    }

private:
    // Not owned; the pointer it refers to must outlive this widget.
    std::unique_ptr<test::Group>* m_owner;
};

// Children are visited from back to front: the closer at 0, then after at -5 and counting at -9.
// The closer destroys the group in the middle of the group's own loop, so the loop must notice
// this and stop before it touches the group or another child.
TEST(WidgetPopups, ClosePopupsStopsWhenTheContainerIsGone)
{
    test::EventLog log;
    auto group = std::make_unique<test::Group>();
    Closer closer(&log, &group);
    test::Box after("after", &log, {}, -5); // lies in front, visited after the closer
    closer.set_parent(group.get());
    after.set_parent(group.get());
    struct Counting : test::Box {
        using Box::Box;
        // Calls received; it stays 0 when the walk stops at the closer.
        int closed = 0;
        void close_popups(void*) override { ++closed; }
    } counting("counting", &log, {}, -9);
    counting.set_parent(group.get());
    group->close_popups(nullptr);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(counting.closed, 0);
    // The children that were still attached are left without a parent.
    EXPECT_EQ(counting.parent(), nullptr);
    EXPECT_EQ(after.parent(), nullptr);
}

} // namespace
} // namespace quil
