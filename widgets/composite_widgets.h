// Widgets built on the widget tree for the shell's panes: ScrollingLabel, one
// line of text that scrolls sideways when it does not fit; ProgressGauge, a
// value against a maximum as a shaded bar that a click can set; CaptionBar,
// a container stacking three labels and a gauge in a rounded background
// (placed with the box layout); and ScaleRatio, the panes' small scaling
// rule. User-interface thread only.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/thread/window_timers.h"
#include "widgets/drawing_types.h"
#include "widgets/scale_ratio.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class DrawingContext;
class ProgressFormatter;
class ProgressGauge;
class ScrollingLabel;
class String;

class LabelClickListener {
public:
    virtual void label_clicked(ScrollingLabel& label) = 0;

protected:
    ~LabelClickListener() = default;
};

class GaugeChangeListener {
public:
    virtual void gauge_changed(ProgressGauge& gauge) = 0;

protected:
    ~GaugeChangeListener() = default;
};

class ScrollingLabel : public Widget, public TimerHandler {
public:
    static constexpr int32_t ALIGN_LEFT = 0, ALIGN_CENTRE = 1, ALIGN_RIGHT = 2;
    static constexpr int32_t SCROLL_NEVER = 0, SCROLL_ALWAYS = 1, SCROLL_WHEN_WIDER = 2;
    static constexpr uint32_t SCROLL_INTERVAL_MS = 60;
    // The gap between the end of the text and its next copy.
    static constexpr int32_t SCROLL_GAP = 25;

    ScrollingLabel() = default;
    ~ScrollingLabel() override;

    void set_text(const SharedWString& text, bool repaint);
    const SharedWString& text() const { return m_text; }
    // The text's size in the label's font (0 x 0 outside a tree).
    Size measure();

    void set_font(const FontSpec& spec, bool repaint);
    void set_text_colour(Colour c, bool repaint);
    void set_fill_colour(Colour c, bool repaint);
    void set_alignment(int32_t alignment, bool repaint);
    void set_visible(bool visible, bool repaint);
    void set_scroll_mode(int32_t mode);
    void set_timers(WindowTimers* timers) { m_timers = timers; }
    void set_listener(LabelClickListener* listener) { m_listener = listener; }

    bool is_scrolling() const { return m_scrolling; }
    int32_t scroll_offset() const { return m_offset; }
    int32_t text_width() const { return m_text_width; }
    TimerId timer() const { return m_timer; }
    const Rect& rect() const { return m_rect; }
    bool visible() const { return m_visible; }

    // Widget operations.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool mouse_down(const Point& p) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

    void on_timer(WindowTimers& timers, TimerId id) override;

private:
    void remeasure();
    void repaint();
    void draw_text_at(DrawingContext& dc, int32_t x);

    SharedWString m_text;
    FontSpec m_font;
    Colour m_text_colour = Colour::rgb(0, 0, 0);
    Colour m_fill_colour = Colour::none();
    int32_t m_alignment = ALIGN_LEFT;
    Rect m_rect;
    int32_t m_offset = 0;
    int32_t m_text_width = 0;
    bool m_scrolling = false;
    WindowTimers* m_timers = nullptr;
    TimerId m_timer = NO_TIMER;
    bool m_visible = true;
    int32_t m_scroll_mode = SCROLL_WHEN_WIDER;
    LabelClickListener* m_listener = nullptr;
};

class ProgressGauge : public Widget {
public:
    ProgressGauge() = default;

    void set_values(int32_t value, int32_t maximum, bool repaint);
    void set_bar_colour(Colour c, bool repaint);
    void set_background_colour(Colour c, bool repaint);
    void set_frame_colour(Colour c, bool repaint);
    void set_background_shaded(bool shaded, bool repaint);
    void set_bar_shaded(bool shaded, bool repaint);
    void set_inset(int32_t inset, bool repaint);
    void set_interactive(bool interactive);
    void set_visible(bool visible, bool repaint);
    void set_listener(GaugeChangeListener* listener) { m_listener = listener; }

    int32_t value() const { return m_value; }
    int32_t maximum() const { return m_maximum; }
    const Rect& rect() const { return m_rect; }
    bool interactive() const { return m_interactive; }
    Colour bar_colour() const { return m_bar_colour; }
    Colour background_colour() const { return m_background_colour; }
    Colour frame_colour() const { return m_frame_colour; }
    bool background_shaded() const { return m_background_shaded; }
    bool bar_shaded() const { return m_bar_shaded; }
    int32_t inset() const { return m_inset; }
    // The area inside the frame and the inset, and the bar within it.
    Rect inner_rect() const;
    Rect bar_rect() const;

    // Widget operations.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

private:
    void set_from_pointer(const Point& p);
    void repaint();

    int32_t m_value = 0;
    int32_t m_maximum = 0;
    Rect m_rect;
    Colour m_bar_colour = Colour::rgb(255, 50, 50);
    Colour m_background_colour = Colour::rgb(255, 255, 255);
    Colour m_frame_colour = Colour::rgb(0, 0, 0);
    bool m_background_shaded = true;
    bool m_bar_shaded = true;
    int32_t m_inset = 0;
    bool m_visible = true;
    bool m_interactive = true;
    bool m_dragging = false;
    GaugeChangeListener* m_listener = nullptr;
};

// In a namespace of its own: the name is a common one, and two classes of
// one name would share one virtual table in a program.
namespace caption {

class CaptionBar : public ContainerWidget, private GaugeChangeListener, private LabelClickListener {
public:
    // The text whose height is the height of one line.
    static constexpr char16_t PROBE_TEXT[] = u"Toto";
    static constexpr int32_t MIN_GAUGE_WIDTH = 10;

    CaptionBar();
    ~CaptionBar() override;

    void set_font(const FontSpec& spec, bool repaint);
    void set_label1_text(const SharedWString& text, bool repaint);
    void set_label2_text(const SharedWString& text, bool repaint);
    void set_label3_text(const SharedWString& text, bool repaint);
    void set_values(int32_t value, int32_t maximum, bool repaint);
    void set_formatter(ProgressFormatter* formatter, bool repaint);
    void set_fill_colour(Colour c, bool repaint);
    void set_text_colour(Colour c, bool repaint);
    void set_bar_colour(Colour c, bool repaint) { m_gauge.set_bar_colour(c, repaint); }
    void set_background_colour(Colour c, bool repaint)
    {
        m_gauge.set_background_colour(c, repaint);
    }
    void set_frame_colour(Colour c, bool repaint) { m_gauge.set_frame_colour(c, repaint); }
    void set_gauge_style(int32_t inset, bool bar_shaded, bool background_shaded, bool repaint);
    // The progress row's gauge: shown and laid out, or left out.
    void set_gauge_visible(bool visible, bool relayout);
    void set_gauge_interactive(bool interactive) { m_gauge.set_interactive(interactive); }
    void set_show_label1(bool shown, bool relayout);
    void set_show_label2(bool shown, bool relayout);
    void set_show_label3(bool shown, bool relayout);
    void set_corner_radius(int32_t radius, bool repaint);
    void set_label1_alignment(int32_t alignment, bool repaint);
    void set_gauge_handler(GaugeChangeListener* handler) { m_gauge_handler = handler; }
    void set_label_handler(LabelClickListener* handler) { m_label_handler = handler; }
    void set_label1_visible(bool visible);
    void set_timers(WindowTimers* timers);

    // n x value / maximum, or the value when n is the maximum or the
    // maximum is 0.
    uint32_t scale_by_progress(uint32_t n) const;
    // The height the bar needs at that width (0 outside a tree).
    int32_t height_for_width(int32_t width);

    ScrollingLabel& label1() { return m_label1; }
    ScrollingLabel& label2() { return m_label2; }
    ScrollingLabel& label3() { return m_label3; }
    ProgressGauge& gauge() { return m_gauge; }
    const Rect& rect() const { return m_rect; }
    const FontSpec& font() const { return m_font; }
    Colour fill_colour() const { return m_fill_colour; }
    int32_t corner_radius() const { return m_corner_radius; }
    bool label1_shown() const { return m_show_label1; }
    bool label3_shown() const { return m_show_label3; }
    bool gauge_shown() const { return m_show_gauge; }

    // Widget operations.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

private:
    void gauge_changed(ProgressGauge& gauge) override;
    void label_clicked(ScrollingLabel& label) override;
    // Lays the parts out (or only measures): the height the box needs.
    int32_t run_layout(bool measuring);
    void relayout();
    void refresh_label3();

    Rect m_rect;
    ScrollingLabel m_label1, m_label2, m_label3;
    ProgressGauge m_gauge;
    Size m_label3_size;
    FontSpec m_font;
    Colour m_fill_colour = Colour::none();
    int32_t m_corner_radius = 5;
    int32_t m_margin = 4;
    int32_t m_spacing = 5;
    bool m_show_label1 = true, m_show_label2 = true, m_show_gauge = true, m_show_label3 = true;
    ProgressFormatter* m_formatter = nullptr;
    GaugeChangeListener* m_gauge_handler = nullptr;
    LabelClickListener* m_label_handler = nullptr;
};

} // namespace caption

} // namespace quil
