// ScrollBarControl: a windowless widget that manages one native scroll bar
// window, a child of its drawing context's window. It keeps the bar's range,
// page and position, follows the view's turn (a quarter turn swaps the
// native bar's orientation, the half turn and one quarter turn mirror its
// direction) and reports the user's moves to its listener in logical terms.
// The window that receives WM_HSCROLL / WM_VSCROLL hands them to
// handle_scroll_message. Owned by its scroll view; user-interface thread only.
#pragma once

#include "platform/loop/window.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class ScrollBarControl;

// Told when the user moves a bar (event 1, the new logical position).
class ScrollBarListener {
public:
    virtual void bar_moved(ScrollBarControl& bar, int32_t event, int32_t position) = 0;

protected:
    ~ScrollBarListener() = default;
};

constexpr int32_t BAR_EVENT_MOVED = 1;

class ScrollBarControl : public Widget {
public:
    static constexpr int32_t HORIZONTAL = 0, VERTICAL = 1;
    // The amount a line request moves the bar.
    static constexpr int32_t LINE_STEP = 16;

    ScrollBarControl() = default;
    ~ScrollBarControl() override;

    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_shown; }
    bool hit_test(const Point&) override { return false; }
    bool mouse_down(const Point&) override { return false; }
    bool mouse_move(uint32_t, const Point&) override { return false; }
    bool mouse_up(const Point&) override { return false; }
    bool key(const KeyEvent&) override { return false; }
    void on_orientation(int orientation) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return 127; }

    void set_orientation(int32_t orientation) { m_orientation = orientation; }
    void set_drawing_context(DrawingContext* dc) { m_context = dc; }
    void set_listener(ScrollBarListener* listener) { m_listener = listener; }

    void set_range(int32_t minimum, int32_t extent, int32_t page, int32_t position);
    void set_position(int32_t position);
    int32_t logical_position() const;

    // A scroll request of the native bar 'bar' (SB_... code); false when the
    // window belongs to no control.
    static bool handle_scroll_message(platform::WindowHandle bar, int request);

    const Rect& area() const { return m_area; }
    int32_t orientation() const { return m_orientation; }
    int32_t minimum() const { return m_minimum; }
    int32_t extent() const { return m_extent; }
    int32_t page() const { return m_page; }
    int32_t native_position() const { return m_position; }
    platform::WindowHandle native_window() const { return m_window; }

private:
    int rotation_code() const;
    bool effective_vertical(int code) const;
    int32_t mirror(int32_t position) const;
    bool create_window(bool vertical);
    void bring_in_line(bool range_changed, bool position_changed, bool geometry);
    void on_request(int request);

    Rect m_area;
    int32_t m_orientation = HORIZONTAL;
    int32_t m_minimum = 0, m_extent = 0, m_page = 0;
    int32_t m_position = 0; // native
    int m_last_rotation = 4; // none applied yet
    DrawingContext* m_context = nullptr;
    platform::WindowHandle m_window = nullptr;
    bool m_shown = false;
    ScrollBarListener* m_listener = nullptr;
};

} // namespace quil
