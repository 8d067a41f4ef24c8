// The bar under a book's page. SliderBar is the counted base: it owns an
// embedded widget docked to one side of its parent's area, with a hot strip
// a little larger than the bar for hit tests. PositionBar shows how much of
// the book has been read on a shaded track, marks the book's annotations
// with arrow caps that jump between them, and the current page number at
// the right; clicks go to a place, an annotation or run a reader command.
// The reader controller creates it and answers its questions through
// PositionBarHost. User-interface thread only.
#pragma once

#include "core/base/counted.h"
#include "widgets/drawing_types.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class DrawingContext;

class SliderBar : public Counted {
public:
    static constexpr int32_t SIDE_TOP = 0, SIDE_LEFT = 1, SIDE_RIGHT = 2, SIDE_BOTTOM = 3;

    explicit SliderBar(DrawingContext* parent);
    ~SliderBar() override;

    virtual void set_shown(bool shown);
    virtual bool is_shown() const { return m_shown; }
    virtual void set_rect(const Rect& r) { m_rect = r; }
    virtual Rect get_rect() const { return m_rect; }

    virtual int32_t thickness() const = 0;
    virtual int32_t extra_thickness() const = 0;

    Widget& widget() { return m_widget; }
    const Rect& hot_rect() const { return m_hot; }
    int32_t side() const { return m_side; }
    void set_side(int32_t side) { m_side = side; }
    DrawingContext* parent_context() const { return m_parent; }

protected:
    // The bar's widget joins the parent's children (by its z-order, so the
    // derived bar calls this once built) until the bar ends.
    void attach();
    // The embedded widget hands these on.
    virtual bool mouse_down(const Point&) { return false; }
    virtual bool mouse_move(uint32_t, const Point&) { return false; }
    virtual bool mouse_up(const Point&) { return false; }
    virtual void paint() { }
    virtual int32_t z_order() const { return 0; }
    virtual int32_t layer() const { return -128; }

private:
    class BarWidget : public Widget {
    public:
        explicit BarWidget(SliderBar& bar)
            : m_bar(bar)
        {
        }
        bool hit_test(const Point& p) override;
        bool intersects(const Rect& r) override;
        void layout(const Rect& available, Rect& remaining) override;
        bool mouse_down(const Point& p) override { return m_bar.mouse_down(p); }
        bool mouse_move(uint32_t buttons, const Point& p) override
        {
            return m_bar.mouse_move(buttons, p);
        }
        bool mouse_up(const Point& p) override { return m_bar.mouse_up(p); }
        bool set_hover(bool) override { return false; }
        void paint(const Rect*) override { m_bar.paint(); }
        int32_t z_order() override { return m_bar.z_order(); }
        int32_t layer() override { return m_bar.layer(); }

    private:
        SliderBar& m_bar;
    };

    BarWidget m_widget {*this};
    Rect m_rect;
    DrawingContext* m_parent;
    Rect m_hot;
    bool m_shown = false;
    int32_t m_side = SIDE_TOP;
};

// One annotation as the bar marks it.
struct PositionMark {
    int32_t kind = 0;
    uint32_t position = 0; // document offset of its start
    uint32_t id = 0;
};

// What the position bar asks of the reader controller and its frame.
class PositionBarHost {
public:
    // The total length of the current document's source; 0 when none.
    virtual uint32_t document_length() = 0;
    // The frame's position at the top of the page.
    virtual uint32_t current_position() = 0;
    // The frame's current page; 0 when nothing is laid out.
    virtual int32_t current_page() = 0;
    // The annotations of the book, in the store's order.
    virtual uint32_t annotation_count() = 0;
    virtual bool annotation(uint32_t index, PositionMark& out) = 0;
    virtual Colour background_colour() = 0;
    // Font sizes of the display parameters: for measuring the number area
    // and for drawing the page number.
    virtual int8_t page_number_measure_size() = 0;
    virtual int8_t page_number_size() = 0;
    virtual void run_reader_command(int32_t command) = 0;
    virtual void previous_bookmark() = 0;
    virtual void next_bookmark() = 0;
    // Opens the annotation (no book link) and pushes the place left.
    virtual void go_to_annotation(uint32_t id) = 0;
    virtual void go_to_position_inside(uint32_t position) = 0;
    virtual void refresh_controls() = 0;

protected:
    ~PositionBarHost() = default;
};

class PositionBar : public SliderBar {
public:
    // Position bar lengths up to this are used as they are; longer ones are
    // shifted so that products with a track length stay in 32 bits.
    static constexpr uint32_t UNSCALED_LENGTH = 1u << 21;
    static constexpr uint32_t LONG_SHIFT = 11;

    PositionBar(PositionBarHost* host, DrawingContext* parent);

    virtual void refresh();
    void paint() override;
    virtual void paint_background(const Rect& r);
    int32_t thickness() const override { return m_bar_thickness; }
    int32_t extra_thickness() const override { return m_extra_thickness; }

    // Geometry (bar coordinates are those of the parent's window).
    int32_t track_left() const;
    int32_t track_length() const;
    int32_t page_number_width() const { return m_number_width; }
    bool has_annotations() const { return m_annotations; }
    // A document position on the track and back, over the given length.
    static int32_t track_offset(uint32_t position, uint32_t length, int32_t track);
    static uint32_t track_position(int32_t offset, uint32_t length, int32_t track);

protected:
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    int32_t z_order() const override { return 10; }
    int32_t layer() const override { return 127; }

private:
    enum class Area { PAGE_NUMBER, LEFT_CAP, RIGHT_CAP, TRACK };
    Area area_at(int32_t x) const;
    Rect marker_rect(int32_t x) const;
    void draw_marker(int32_t x);
    void measure_number_width(DrawingContext& dc);
    void paint_track(DrawingContext& dc, uint32_t length);
    void paint_caps(DrawingContext& dc);
    void paint_marks(DrawingContext& dc, uint32_t length);
    void paint_page_number(DrawingContext& dc);
    int32_t row_y(int32_t i) const;

    PositionBarHost* m_host;
    bool m_pressed = false;
    Point m_press;
    int32_t m_arrow_width;
    int32_t m_track_thickness;
    int32_t m_bar_thickness;
    int32_t m_extra_thickness;
    int32_t m_number_width = 0;
    bool m_annotations = false;
};

} // namespace quil
