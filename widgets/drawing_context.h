// The drawing context: root of every widget tree and the only widget with a
// window. It holds the drawing state of that window: the device context of
// the current pass, colours with their lazily made pens and brushes, the
// current font with a 20-entry font cache, the clip rectangle and its stack,
// the viewport origin that places each widget, the cursor, an optional
// off-screen target and double-buffered painting. Widgets draw between
// begin_draw and end_draw; the whole state is released when the outermost
// pass ends, so each pass starts from nothing.
#pragma once

#include "platform/ui/window_system.h"
#include "widgets/bitmap_font_renderer.h"
#include "widgets/drawing_types.h"
#include "widgets/font_table.h"
#include "widgets/widget.h"

#include <cstdint>
#include <vector>

namespace quil {

// What the drawing context asks of an attached auto-scroller.
class ScrollerLink {
public:
    virtual void bind_target(DrawingContext& dc) = 0;
    virtual void flush() = 0;
    virtual bool is_scrolling() = 0;
    virtual void scroll_transform(Transform2D& out) = 0;
    virtual void command(int command) = 0;
    virtual void dirty_rect(const Rect& r) = 0;
    // Window coordinates of a rectangle of the view (also told of the original).
    virtual Rect invalidation_rect(const Rect* r) = 0;
    virtual Point convert_point(const Point& p) = 0;
    virtual bool has_page_buffer() = 0;
    virtual OffscreenBuffer* page_buffer() = 0;
    virtual Rect convert_rect(const Rect& r) = 0;
    virtual int orientation() = 0;
    virtual void repaint(const Rect& update) = 0;

protected:
    ~ScrollerLink() = default;
};

struct ClipState {
    Rect clip;
    Rect area;
    Point origin;
};

class DrawingContext : public ContainerWidget {
public:
    static constexpr int FONT_CACHE_SIZE = 20;

    DrawingContext();
    ~DrawingContext() override;

    // Widget operations.
    bool capture_mouse(bool hover) override;
    bool release_mouse(int flag) override;
    bool on_capture(bool captured) override;
    bool show(bool visible) override;
    void paint(const Rect* r) override;
    void set_cursor(int kind) override;
    DrawingContext* begin_draw(bool offscreen) override;
    bool end_draw() override;
    void placement(Transform2D& out, bool outer) override;
    bool is_focus_scope() override { return true; }
    void set_active_child(Widget* w) override;
    void after_child_paint() override { }

    // Binding.
    void set_window(platform::WindowHandle window) { m_window = window; }
    platform::WindowHandle window() const { return m_window; }
    void set_font_table(FontTable* table) { m_font_table = table; }
    FontTable* font_table() const { return m_font_table; }

    // Passes and targets.
    void begin_paint(platform::DeviceContext* dc);
    void end_paint();
    void set_target_buffer(OffscreenBuffer* buffer);
    void set_target_dc(platform::DeviceContext* dc);
    void restore_target_dc();
    platform::DeviceContext* current_dc() const { return m_dc; }
    int32_t pass_depth() const { return m_depth; }
    void set_double_buffer(bool on) { m_double_buffer = on; }
    bool double_buffer() const { return m_double_buffer; }

    void set_origin(const Point& p);
    void shift_origin(const Point& offset);
    Point origin() const { return m_origin; }
    void push_clip();
    void pop_clip();
    void reset_clip();
    void set_clip_rect(const Rect& r);
    void intersect_clip(const Rect& r);
    const Rect& clip_rect() const { return m_clip; }
    void set_area_rect(const Rect& r) { m_area = r; }
    const Rect& area_rect() const { return m_area; }

    void invalidate(const Rect* r);
    void add_dirty_rect(const Rect* r);
    Size surface_size(bool unrotated);
    Transform2D screen_transform();

    // State.
    void set_font(const FontSpec& spec);
    void set_plain_font(uint8_t face, int8_t size);
    const FontSpec& font() const { return m_font_spec; }
    void set_text_colour(Colour c);
    void set_line_colour(Colour c);
    void set_fill_colour(Colour c);
    void set_background_colour(Colour c) { m_background = c; }
    Colour text_colour() const { return m_text_colour; }
    Colour line_colour() const { return m_line_colour; }
    Colour fill_colour() const { return m_fill_colour; }
    Colour background_colour() const { return m_background; }
    int set_invert_mode(int mode);
    int cursor_kind() const { return m_cursor_kind; }
    void drop_cached_fonts(uint8_t face);
    void release_gdi_objects();
    void set_cleartype(bool on) { m_cleartype = on; }

    // Drawing.
    void draw_line(const Point& from, const Point& to);
    // One polyline with the pen (its last point left out, and no pixel set
    // twice), so that drawing it twice inverted restores the pixels.
    void draw_polyline(const Point* points, uint32_t count);
    void draw_rect(const Rect& r, bool filled);
    void draw_round_rect(const Rect& r, int32_t radius);
    void draw_circle(const Point& centre, int32_t radius, bool filled);
    void fill_background(const Rect& r);
    void fill_gradient(const Rect& r, Colour c1, Colour c2, bool vertical);
    bool measure_text(const char16_t* text, int32_t length, Size& out);
    int32_t fit_text(const char16_t* text, int32_t length, int32_t width);
    int32_t font_ascent();
    int32_t font_descent();
    void draw_text(const char16_t* text, int32_t length, const Point& p);
    void draw_decoration_gap(const Point& p, int32_t width);
    int32_t baseline_shift() const { return m_baseline_shift; }

    void draw_bitmap(const Bitmap& bitmap, const Rect& r, const Rect* clip);
    bool draw_icon(const Rect& r, const Rect* clip, const Bitmap& icon, const Size& size);
    bool draw_paletted_image(
        const Rect& r, const Rect* clip, const uint8_t* data, size_t size, int alignment);

    Bitmap create_dib_section(const Size& size);
    bool create_buffer(OffscreenBuffer& buffer, const Size& size);
    bool copy_area_to_buffer(OffscreenBuffer& buffer, const Rect& r);
    bool draw_buffer(OffscreenBuffer& buffer, const Rect& r, bool release);
    void draw_buffer_part(OffscreenBuffer& buffer, const Rect& source, const Rect& target);
    bool draw_buffer_keyed(
        OffscreenBuffer& buffer, const Rect& source, const Rect& target, Colour key);
    bool draw_buffer_over_background(OffscreenBuffer& buffer, const Rect& r, Colour key);
    void draw_buffer_turned(
        OffscreenBuffer& buffer, const Rect& source, const Rect& target, int orientation);
    void blit_from(platform::DeviceContext* dc, const Point& source, const Rect& target);
    void stretch_from(platform::DeviceContext* dc, const Rect& source, const Rect& target);
    void scroll_rect(const Rect& r, const Point& vector);
    void draw_line_mirrored(const Point& from, const Point& to);
    void scroll_rect_mirrored(const Rect& r, const Point& vector);
    // The surface under r into the buffer, and back again (false when it
    // cannot be put back: no copy, no device context).
    bool save_background(OffscreenBuffer& buffer, const Rect& r)
    {
        return copy_area_to_buffer(buffer, r);
    }
    bool restore_background(OffscreenBuffer& buffer, const Rect& r, bool release)
    {
        return !draw_buffer(buffer, r, release);
    }
    void set_own_buffer(OffscreenBuffer* buffer);
    OffscreenBuffer* own_buffer() const { return m_own_buffer; }

    // Window.
    bool track_mouse_leave();
    bool create_own_window(bool popup, DrawingContext* parent, const Rect& r, bool disabled);
    platform::WindowHandle own_window() const { return m_owns_window ? m_window : nullptr; }
    // Destroys the window the context made (nothing when it made none).
    void destroy_own_window();
    // The own window's messages; 'answered' tells whether the result stands.
    intptr_t handle_own_message(
        uint32_t message, uintptr_t wparam, intptr_t lparam, bool& answered);
    bool focus_hand_over() const { return m_focus_hand_over; }
    bool pointer_inside() const { return m_pointer_inside; }

    // Auto-scroller link.
    void set_auto_scroller(ScrollerLink* s) { m_scroller = s; }
    ScrollerLink* auto_scroller() const { return m_scroller; }
    bool auto_scroll_active() { return m_scroller && m_scroller->is_scrolling(); }
    void scroller_command(int command)
    {
        if (m_scroller)
            m_scroller->command(command);
    }
    void flush_scroller()
    {
        if (m_scroller)
            m_scroller->flush();
    }
    void scroller_dirty_rect(const Rect& r)
    {
        if (m_scroller)
            m_scroller->dirty_rect(r);
    }

    // A point of the window's client area as its widgets take it (the
    // auto-scroller's turn of the view undone).
    Point to_widgets(const Point& p) { return m_scroller ? m_scroller->convert_point(p) : p; }
    void pointer_down(const Point& p);
    void pointer_up(const Point& p);
    void pointer_move(uint32_t buttons, const Point& p);

    uint8_t loaded_bitmap_face() const { return m_loaded_bitmap_face; }
    const BitmapFontRenderer& bitmap_font() const { return m_bitmap_font; }

    // The font cache as it stands (tests and diagnostics).
    struct FontCacheEntry {
        platform::FontRef font;
        FontSpec spec;
        uint32_t stamp = 0;
    };
    const FontCacheEntry& font_cache_entry(int i) const { return m_font_cache[i]; }

private:
    bool ensure_brush();
    bool ensure_pen();
    bool select_font();
    platform::FontRef find_font(const FontSpec& spec);
    void apply_origin();
    bool uses_bitmap_face() const { return m_font_valid && m_bitmap_selected; }
    bool select_bitmap_face(const FontFaceEntry& entry);
    // Bitmap text goes through an 8-bit staging bitmap in the font's palette
    // whose non-background pixels are then set on the device.
    template <class Draw> void draw_staged(const Point& p, int32_t width, Draw draw);

    int m_cursor_kind = 0;
    FontTable* m_font_table = nullptr;
    ScrollerLink* m_scroller = nullptr;
    int32_t m_baseline_shift = 0;
    int32_t m_depth = 0;
    int32_t m_offscreen_level = -1;
    OffscreenBuffer* m_target_buffer = nullptr;
    int m_invert_mode = 0;
    Rect m_area;
    Rect m_clip;
    Point m_origin;
    Colour m_background = Colour::rgb(255, 255, 255);
    OffscreenBuffer* m_own_buffer = nullptr;
    std::vector<ClipState> m_clip_stack;
    FontCacheEntry m_font_cache[FONT_CACHE_SIZE];
    uint32_t m_use_counter = 0xFFFFFFFFu;
    platform::DeviceContext* m_dc = nullptr;
    platform::DeviceContext* m_paint_dc = nullptr;
    platform::DeviceContext* m_window_dc = nullptr;
    platform::DeviceContext* m_target_dc = nullptr;
    platform::DeviceContext* m_saved_target_dc = nullptr;
    platform::WindowHandle m_window = nullptr;
    FontSpec m_font_spec;
    bool m_cleartype = false;
    bool m_decoration = false;
    platform::TextMetric m_metrics;
    Colour m_fill_colour, m_line_colour, m_text_colour;
    platform::Brush m_displaced_brush;
    platform::Pen m_displaced_pen;
    platform::FontRef m_displaced_font;
    bool m_brush_selected = false, m_pen_selected = false, m_font_selected = false;
    bool m_brush_valid = false, m_pen_valid = false, m_font_valid = false;
    uint8_t m_loaded_bitmap_face = 0;
    bool m_bitmap_selected = false;
    BitmapFontRenderer m_bitmap_font;
    std::vector<uint8_t> m_staging;
    bool m_double_buffer = false;
    Bitmap m_double_bitmap;
    platform::DeviceContext* m_real_paint_dc = nullptr;
    std::unique_ptr<platform::DeviceContext> m_double_dc;
    bool m_owns_window = false, m_focus_hand_over = false, m_pointer_inside = false;
};

} // namespace quil
