// The auto-scroller: sits between a viewer window's drawing context and the
// screen. The page is always drawn upright into an off-screen page buffer
// and copied to the window turned (four orientations) and shifted, which
// gives the turned view and automatic reading (the next page slides in from
// the bottom a few pixels per timer tick). The reader controller owns one
// per viewer and sends it the reader commands 71 to 79; the drawing context
// routes its target, points, invalidations and input through it while it is
// attached. User-interface thread only.
//
// The frame and the reader controller sit above this library; the scroller
// reaches them through the two small interfaces declared here.
#pragma once

#include "resources/string_ids.h"
#include "widgets/drawing_context.h"
#include "widgets/reader_command_numbers.h"

#include <cstdint>

namespace quil {

// What the scroller asks of the frame whose pages it shows.
class ScrollerFrame {
public:
    // The area the frame's page takes, in surface coordinates.
    virtual Rect page_area() = 0;
    // move (2) turns to the next page; false at the end of the book.
    virtual bool move(int kind) = 0;
    // Lays the page out so that it ends (move -2) at the given pixel line.
    virtual bool scroll_to_line(int32_t pixels, int32_t selector) = 0;
    // A key handed to the frame's widget.
    virtual bool frame_key(const KeyEvent& e) = 0;

protected:
    virtual ~ScrollerFrame() = default;
};

// What the scroller asks of the reader controller of its viewer.
class ScrollerController {
public:
    virtual ScrollerFrame* scroller_frame() = 0;
    // Whether the content may be drawn through the scroller (false for
    // content that is a native window).
    virtual bool scroller_allowed() = 0;
    // Lays the view out again for a new size.
    virtual void set_view_rect(const Rect& r, bool forced) = 0;
    virtual void message_box(uint32_t text_id, uint32_t caption_id, uint32_t style) = 0;
    // Keeps the orientation in the book's display parameters.
    virtual void set_orientation(int orientation) = 0;

protected:
    virtual ~ScrollerController() = default;
};

constexpr uint8_t NO_ORIENTATION = 255;

class AutoScroller final : public ScrollerLink {
public:
    AutoScroller();
    ~AutoScroller();
    AutoScroller(const AutoScroller&) = delete;
    AutoScroller& operator=(const AutoScroller&) = delete;

    // Does its work only when not attached; the answer is false.
    bool attach(DrawingContext& dc, ScrollerController& controller, int32_t width, int32_t height);
    // Stops the timer and releases the page buffer.
    void shutdown();
    // Also unbinds the target and ends the attachment.
    void detach();

    void execute_command(int command);
    bool resize(int32_t width, int32_t height);
    bool apply_orientation(bool notify);
    void bind_target(bool on);
    // Null: the whole surface. True once after the page buffer was made when
    // the caller consumes the first paint (it must then paint everything).
    bool add_dirty_rect(const Rect* r, bool consume_first_paint);
    void set_repaint_rect(const Rect* r);
    void invalidate(const Rect* r);
    void flush() override;
    void tick();
    bool key_filter(const KeyEvent& e);
    bool stop_on_input();

    // Direction 1: window to surface (mouse input); 0 the other way.
    Point map_point(const Point& p, int direction) const;
    Point map_vector(const Point& v, int direction) const;
    Rect map_rect(const Rect& r, int direction) const;
    uint32_t remap_key(uint32_t code) const;

    bool is_running() const { return m_running; }
    bool is_running_active() const { return m_running && m_active; }
    bool has_page_buffer() override { return m_page.is_ready(); }
    static int command_for_orientation(int orientation);
    void sync_with_controller();
    // Whether a window timer message is this scroller's.
    bool is_own_timer(uintptr_t id) const { return id != 0 && id == m_timer_id; }
    uintptr_t timer_id() const { return m_timer_id; }
    void kill_timer();

    bool is_attached() const { return m_attached; }
    bool is_active() const { return m_active; }
    int current_orientation() const { return m_orientation; }
    int requested_orientation() const { return m_requested; }
    int32_t step() const { return m_step; }
    int32_t interval() const { return m_interval; }
    int32_t remaining() const { return m_remaining; }
    Size size() const { return m_size; }
    const Rect& dirty() const { return m_dirty; }
    const Rect& repaint_area() const { return m_repaint; }
    bool first_paint_pending() const { return m_first_paint; }

    // The drawing context's side.
    void bind_target(DrawingContext& dc) override;
    bool is_scrolling() override { return m_active; }
    void scroll_transform(Transform2D& out) override { out = m_to_window; }
    void command(int command) override { execute_command(command); }
    void dirty_rect(const Rect& r) override { add_dirty_rect(&r, false); }
    Rect invalidation_rect(const Rect* r) override;
    Point convert_point(const Point& p) override { return map_point(p, 1); }
    OffscreenBuffer* page_buffer() override { return &m_page; }
    Rect convert_rect(const Rect& r) override { return map_rect(r, 1); }
    int orientation() override { return m_orientation; }
    void repaint(const Rect& update) override;

private:
    bool ensure_page_buffer();
    void compute_transforms();
    void start_timer();
    void stop_reading(bool mark_dirty);
    void stop_keeping_page();
    // Moves the frame to the next page and captures its area; false at the end.
    bool next_page();
    Rect surface_rect() const { return {0, 0, m_size.width, m_size.height}; }
    void window_pass_begin();
    void window_pass_end();

    DrawingContext* m_dc = nullptr;
    ScrollerController* m_controller = nullptr;
    int32_t m_step = 1;
    int32_t m_interval = 50;
    uintptr_t m_timer_id = 0;
    uint8_t m_orientation = 0;
    uint8_t m_requested = 0;
    Rect m_dirty;
    Rect m_repaint;
    Rect m_page_area;
    bool m_attached = false, m_region_changed = false, m_running = false, m_active = false,
         m_needs_page = false, m_first_paint = true;
    Size m_size;
    Transform2D m_to_window, m_to_surface;
    OffscreenBuffer m_page;
    int32_t m_remaining = 0;
    bool m_bound = false, m_window_pass = false, m_in_flush = false;
};

} // namespace quil
