// ScrollView: a container that shows content larger than its area. It keeps
// a scroll offset, paints and routes the pointer to its children shifted by
// that offset, and owns a scroll bar per axis whose visibility follows the
// axis's mode. Derived views (the page view) answer content_size for the
// room they are given. Owners set both modes before the first layout.
// User-interface thread only.
#pragma once

#include "widgets/scroll_bar_control.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class ScrollView : public ContainerWidget, public ScrollBarListener {
public:
    static constexpr int AXIS_HORIZONTAL = 0, AXIS_VERTICAL = 1;
    // Bar modes: shown when the content is longer than the client, or never.
    // In both the content is fitted to the client length along the axis.
    static constexpr int32_t BAR_WHEN_NEEDED = 2, BAR_NEVER = 3;
    // The edges the bars occupy.
    static constexpr int32_t EDGE_RIGHT = 2, EDGE_BOTTOM = 3;

    explicit ScrollView(DrawingContext* context = nullptr);

    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_active; }
    bool hit_test(const Point& p) override { return m_view.contains(p); }
    bool intersects(const Rect& r) override { return m_active && m_view.overlaps(r); }
    bool get_own_area(Rect& out) override
    {
        out = m_view;
        return true;
    }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void on_orientation(int orientation) override;
    void paint(const Rect* r) override;
    DrawingContext* begin_draw(bool offscreen) override;
    bool end_draw() override;
    void placement(Transform2D& out, bool outer) override;
    void layout(const Rect& available, Rect& remaining) override;

    // The content's size for the available size; by default the same size.
    virtual Size content_size(const Size& available) { return available; }

    void set_bar_mode(int axis, int32_t mode);
    // A point of the view in content coordinates.
    Point to_content(const Point& p) const;
    void bar_moved(ScrollBarControl& bar, int32_t event, int32_t position) override;

    void set_drawing_context(DrawingContext* dc) { m_context = dc; }
    DrawingContext* drawing_context() const { return m_context; }
    const Rect& view_rect() const { return m_view; }
    const Rect& client_rect() const { return m_client; }
    const Size& content() const { return m_content; }
    const Point& scroll_offset() const { return m_offset; }
    int32_t bar_mode(int axis) const { return m_bars[axis].mode; }
    bool bar_shown(int axis) const { return m_bars[axis].shown; }
    ScrollBarControl& bar(int axis) { return m_bars[axis].bar; }

private:
    struct BarSlot {
        int32_t mode = BAR_NEVER;
        ScrollBarControl bar;
        bool shown = false;
        int32_t edge = 0;
    };
    void decide_bars(bool shown[2]) const;
    void update_bar(int axis);
    static int32_t along(const Size& s, int axis) { return axis ? s.height : s.width; }

    int32_t m_draw_nesting = 0;
    bool m_active = false;
    Rect m_view;
    Rect m_client;
    DrawingContext* m_context = nullptr;
    Size m_content;
    Point m_offset;
    Point m_saved_origin;
    BarSlot m_bars[2];
};

} // namespace quil
