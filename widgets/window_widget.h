// WindowWidget: the root of a widget tree drawn outside the window of the
// page that owns it (the drop-down part of a list, a list view opened over
// the page). It is a drawing context with a pop-up window of its own, tied
// to an owner widget in another tree from which it takes its place. Showing
// it makes the pop-up window at the placement; hiding it destroys that
// window, or ends the whole widget when it was made to end on hiding.
// Its window shows the tree through an auto-scroller turned as the owner's
// page is, so that a list opened over a turned page reads the same way.
// User-interface thread only.
#pragma once

#include "widgets/auto_scroller.h"
#include "widgets/drawing_context.h"

#include <memory>

namespace quil {

class WindowWidget : public DrawingContext {
public:
    WindowWidget(Widget* owner, bool destroy_when_hidden, bool close_when_leaving);
    ~WindowWidget() override;

    // A widget made to end on hiding holds itself until then; callers keep
    // only a WidgetRef to it. Null when it was not made to end so.
    static WindowWidget* make_self_owned(std::unique_ptr<WindowWidget> widget);

    // The rectangle in the reference widget's coordinates, as the place of
    // the window in the owner's root.
    void set_placement(const Rect& r, Widget* reference, bool include_own);
    // The desktop work area in the given widget's coordinates.
    void work_area_in(Rect& out, Widget* widget);

    const Rect& placement_rect() const { return m_placement; }
    const Rect& own_area() const { return m_own_area; }
    int quadrant() const { return m_quadrant; }
    Widget* owner() const { return m_owner; }
    // Attached while the window is shown.
    AutoScroller& auto_scroller() { return m_scroller; }
    // The scroller orientation whose turn onto the window has the quadrant.
    static int orientation_for_quadrant(int quadrant);
    bool takes_mouse() const { return m_takes_mouse; }
    void set_takes_mouse(bool on) { m_takes_mouse = on; }
    // In the owner's root coordinates; taken into the window's on showing.
    void set_anchor_rect(const Rect& r) { m_anchor_source = r; }
    const Rect& anchor_rect() const { return m_anchor; }

    // Widget operations.
    ContainerWidget* as_container() override { return this; }
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_shown; }
    bool hit_test(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    void close_popups(void* argument) override;
    void paint(const Rect* r) override;
    void placement(Transform2D& out, bool outer) override;
    void on_focus(bool) override { }
    bool is_focus_scope() override { return false; }
    void show_focus(bool) override { }
    void layout(const Rect& available, Rect& remaining) override { remaining = available; }
    bool intersects(const Rect& r) override;
    bool get_own_area(Rect& out) override;
    int32_t z_order() override { return -128; }
    int32_t layer() override { return -128; }

private:
    // What the scroller of a pop-up asks: it shows no frame of a book, its
    // tree lays itself out, and its turn follows the owner's and is kept
    // nowhere.
    class PopupScrollerController final : public ScrollerController {
    public:
        ScrollerFrame* scroller_frame() override { return nullptr; }
        bool scroller_allowed() override { return true; }
        void set_view_rect(const Rect&, bool) override { }
        void message_box(uint32_t, uint32_t, uint32_t) override { }
        void set_orientation(int) override { }
    };

    DrawingContext* owner_root() const;
    void set_up_scroller();
    void end_window();

    PopupScrollerController m_scroller_controller;
    AutoScroller m_scroller;
    int m_quadrant = 0;
    Rect m_own_area;
    Rect m_anchor;
    Rect m_anchor_source;
    Rect m_placement;
    Widget* m_owner;
    bool m_shown = false;
    bool m_destroy_when_hidden;
    bool m_close_when_leaving;
    bool m_takes_mouse = true;
    std::unique_ptr<WindowWidget> m_self;
};

} // namespace quil
