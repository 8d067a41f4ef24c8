// The caption bar of the top bar: a caption text, a progress indicator and
// a number text (the indicator's value and maximum through a progress
// formatter) inside a rounded background. It is the root widget of the top
// bar's caption window and shows the background task in view, or the
// current view's status. User-interface thread only.
#pragma once

#include "core/text/string.h"
#include "widgets/drawing_surface_window.h"
#include "widgets/widget.h"

#include <cstdint>

namespace quil {

class ProgressFormatter;

class CaptionBar : public Widget {
public:
    CaptionBar();
    ~CaptionBar() override;

    // The value scaled to a maximum of n; the value itself when the maximum
    // is n or 0.
    int64_t scaled_value(int64_t n) const;
    void set_values(int64_t value, int64_t maximum, bool repaint);
    void set_text(const String& text, bool repaint);
    void set_formatter(ProgressFormatter* formatter, bool relayout);
    // Shows or hides the number text.
    void set_flag(bool shown, bool relayout);
    void set_secondary_flag(bool flag) { m_secondary = flag; }
    void show_caption(bool shown, bool relayout);
    void show_indicator(bool shown, bool relayout);
    void set_text_colour(Colour c) { m_text_colour = c; }
    void set_fill_colour(Colour c) { m_fill_colour = c; }
    void set_face(uint8_t face) { m_face = face; }

    // The height the bar needs at this width.
    int32_t height_for_width(int32_t width);

    int64_t value() const { return m_value; }
    int64_t maximum() const { return m_maximum; }
    const String& text() const { return m_text; }
    const String& number_text() const { return m_number_text; }
    ProgressFormatter* formatter() const { return m_formatter; }
    bool number_shown() const { return m_number_shown; }
    bool secondary_flag() const { return m_secondary; }
    bool caption_shown() const { return m_caption_shown; }
    bool indicator_shown() const { return m_indicator_shown; }
    // The indicator's rectangle once laid out (bar coordinates).
    const Rect& indicator_rect() const { return m_indicator; }
    const Rect& caption_rect() const { return m_caption; }

    // Widget operations.
    bool hit_test(const Point& p) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return 0; }
    void paint(const Rect* r) override;

    static constexpr int32_t FONT_SIZE = 13;
    static constexpr int32_t CORNER_RADIUS = 10;

private:
    void refresh_number_text();
    void repaint();
    void relayout();
    // Places the parts in the bar's rectangle; gives the height used.
    int32_t place_parts(const Rect& area);
    int32_t line_height();

    Rect m_rect;
    Rect m_caption;
    Rect m_indicator;
    Rect m_number;
    String m_text;
    String m_number_text;
    int64_t m_value = 0;
    int64_t m_maximum = 0;
    ProgressFormatter* m_formatter = nullptr;
    bool m_number_shown = false;
    bool m_secondary = false;
    bool m_caption_shown = true;
    bool m_indicator_shown = false;
    Colour m_text_colour = Colour::rgb(255, 255, 255);
    Colour m_fill_colour = Colour(Colour::NONE);
    uint8_t m_face = 1;
};

// The caption window's bar, made before the window that shows it and
// destroyed after it.
struct CaptionBarHolder {
    CaptionBar m_bar;
};

// A drawing-surface window whose root widget is a caption bar (Tahoma 13,
// white text); destroying it destroys its window.
class CaptionWindow : private CaptionBarHolder, public DrawingSurfaceWindow {
public:
    CaptionWindow();
    ~CaptionWindow() override;

    CaptionBar& caption_bar() { return m_bar; }
    // The height the caption bar needs at that width.
    int32_t preferred_height(int32_t width);
    // The window's top within its parent (its background brush lines up
    // with the parent's gradient).
    void set_vertical_offset(int32_t y);
    int32_t vertical_offset() const { return m_offset; }

private:
    int32_t m_offset = 0;
};

} // namespace quil
