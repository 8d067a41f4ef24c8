// The scrolling label, the progress gauge and the caption bar that stacks
// them; ScaleRatio.
#include "widgets/composite_widgets.h"

#include "core/text/string.h"
#include "core/text/text_boundary.h"
#include "core/thread/progress_task.h"
#include "widgets/box_layout.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// A shaded area runs from its colour down to each channel's quarter.
Colour quarter(Colour c)
{
    // The low byte is taken as the first channel and handed back to rgb() in the same order.
    // Division truncates, so the default bar colour (255, 50, 50) shades down to (63, 12, 12).
    uint32_t v = c.get_rgb();
    return Colour::rgb(
        uint8_t((v & 0xFF) / 4), uint8_t((v >> 8 & 0xFF) / 4), uint8_t((v >> 16 & 0xFF) / 4));
}

// Stores a changed value; false when it was already so.
template <class T> bool change(T& member, T value)
{
    if (member == value)
        return false;
    member = value;
    return true;
}

void fill_rect(DrawingContext& dc, const Rect& r, Colour c)
{
    // Pen and fill take the same colour, so the rectangle shows no separate edge. Both stay set in
    // the context afterwards, so a caller that draws on must choose its own.
    dc.set_line_colour(c);
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

// What lies behind a transparent part, without a frame of the pen.
void fill_background(DrawingContext& dc, const Rect& r)
{
    dc.set_line_colour(Colour::none());
    dc.fill_background(r);
}

} // namespace

uint32_t ScaleRatio::apply(uint32_t value) const
{
    // A zero denominator must leave here, before the division. The product is taken in 64 bits so
    // that two large 32-bit factors do not wrap, and the quotient is truncated: with 30 over 120,
    // a value of 50 gives 1500 / 120 = 12.
    if (value == denominator || denominator == 0)
        return numerator;
    return uint32_t(uint64_t(value) * numerator / denominator);
}

// ---- ScrollingLabel ----

ScrollingLabel::~ScrollingLabel()
{
    // The timer was started with this label as its handler, so it must not outlive the label.
    // m_timers is used here and must therefore still be valid.
    if (m_timers && m_timer != NO_TIMER)
        m_timers->stop(m_timer);
}

Size ScrollingLabel::measure()
{
    Size s;
    // No context means nothing can be measured, and the size stays empty. A context that was
    // obtained must be given back with end_draw(), which is why only the null path returns early.
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return s;
    dc->set_font(m_font);
    if (!m_text.is_empty())
        dc->measure_text(m_text.chars(), int32_t(m_text.length()), s);
    end_draw();
    return s;
}

void ScrollingLabel::remeasure()
{
    // Called whenever the text, font, mode or rectangle changes, since each can alter whether the
    // text fits. The comparison is strict: in a rectangle 100 wide, text of 100 stands still and
    // text of 101 scrolls.
    m_text_width = measure().width;
    bool scroll = m_scroll_mode == SCROLL_ALWAYS
        || (m_scroll_mode == SCROLL_WHEN_WIDER && m_rect.width < m_text_width);
    // Only a change between standing and scrolling touches the timer. New text that still scrolls
    // keeps the running timer and the current offset.
    if (scroll == m_scrolling)
        return;
    m_scrolling = scroll;
    if (scroll) {
        if (m_timers)
            m_timers->start_repeating(this, SCROLL_INTERVAL_MS, m_timer);
    } else {
        if (m_timers && m_timer != NO_TIMER)
            m_timers->stop(m_timer);
        // Forgetting the id keeps the destructor from stopping the same timer again, and the zero
        // offset makes the next scroll begin at the start of the text.
        m_timer = NO_TIMER;
        m_offset = 0;
    }
}

void ScrollingLabel::repaint()
{
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    // Only marks the area as needing paint; the drawing itself is done in paint().
    dc->invalidate(&m_rect);
    end_draw();
}

void ScrollingLabel::set_text(const SharedWString& text, bool repaint_now)
{
    if (text.length() == m_text.length() && m_text.compare(text, false) == 0)
        return;
    m_text = text;
    // Done even when no repaint is asked for, so that the stored width and the timer match the new
    // text.
    remeasure();
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_font(const FontSpec& spec, bool repaint_now)
{
    if (spec == m_font)
        return;
    m_font = spec;
    remeasure();
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_text_colour(Colour c, bool repaint_now)
{
    // A colour has no effect on the text's width, so unlike the text and font setters this one
    // does not measure again.
    if (c == m_text_colour)
        return;
    m_text_colour = c;
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_fill_colour(Colour c, bool repaint_now)
{
    if (c == m_fill_colour)
        return;
    m_fill_colour = c;
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_alignment(int32_t alignment, bool repaint_now)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_visible(bool visible, bool repaint_now)
{
    if (visible == m_visible)
        return;
    m_visible = visible;
    if (repaint_now)
        repaint();
}

void ScrollingLabel::set_scroll_mode(int32_t mode)
{
    m_scroll_mode = mode;
    remeasure();
}

bool ScrollingLabel::mouse_down(const Point&)
{
    // Without a listener the click is reported as not handled.
    if (!m_listener)
        return false;
    m_listener->label_clicked(*this);
    return true;
}

void ScrollingLabel::layout(const Rect& available, Rect& remaining)
{
    // The label takes the whole area and leaves nothing over. The rectangle must be stored before
    // remeasure(), which compares its width with the text's.
    m_rect = available;
    remaining = {};
    set_laid_out(true);
    remeasure();
}

void ScrollingLabel::on_timer(WindowTimers&, TimerId)
{
    // The offset runs from 0 to the text width plus the gap, inclusive. For text 100 wide the last
    // offset is 125, where the second copy stands exactly at the left edge (100 - 125 + 25 = 0);
    // going back to 0 puts the first copy there, so the wrap causes no jump.
    if (++m_offset > m_text_width + SCROLL_GAP)
        m_offset = 0;
    repaint();
}

void ScrollingLabel::draw_text_at(DrawingContext& dc, int32_t x)
{
    dc.draw_text(m_text.chars(), int32_t(m_text.length()), {x, m_rect.y});
}

void ScrollingLabel::paint(const Rect*)
{
    if (!m_visible || m_rect.is_empty())
        return;
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    if (m_fill_colour.is_none())
        fill_background(*dc, m_rect);
    else
        fill_rect(*dc, m_rect, m_fill_colour);
    dc->set_font(m_font);
    // fill_rect() may have left the label's colour as the fill; the text is drawn with none.
    dc->set_fill_colour(Colour::none());
    dc->set_text_colour(m_text_colour);
    if (!m_text.is_empty()) {
        if (!m_scrolling) {
            // Alignment counts only while the text stands still. Text that is too wide but may not
            // scroll starts left of the rectangle when centred: width 100 and text 120 give x -
            // 10.
            int32_t x = m_rect.x;
            if (m_alignment == ALIGN_CENTRE)
                x = m_rect.x + (m_rect.width - m_text_width) / 2;
            else if (m_alignment == ALIGN_RIGHT)
                x = m_rect.right() - m_text_width;
            draw_text_at(*dc, x);
        } else {
            // The visible part starts at the offset; a second copy follows
            // the first after the gap, both cut to the rectangle.
            dc->push_clip();
            dc->intersect_clip(m_rect);
            draw_text_at(*dc, m_rect.x - m_offset);
            // With a rectangle 80 wide at x = 0 and text 100 wide, offset 30 puts the second copy
            // at 95, out of view, so it is skipped; at offset 50 it stands at 75 and its beginning
            // shows.
            int32_t second = m_rect.x + m_text_width - m_offset + SCROLL_GAP;
            if (second < m_rect.right())
                draw_text_at(*dc, second);
            dc->pop_clip();
        }
    }
    end_draw();
}

// ---- ProgressGauge ----

void ProgressGauge::repaint()
{
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    dc->invalidate(&m_rect);
    end_draw();
}

void ProgressGauge::set_values(int32_t value, int32_t maximum, bool repaint_now)
{
    // Values are stored as given, without clamping, which bar_rect() does when drawing. The
    // listener is not told, so a listener may call this from its own callback without starting a
    // loop.
    if (value == m_value && maximum == m_maximum)
        return;
    m_value = value;
    m_maximum = maximum;
    if (repaint_now)
        repaint();
}

void ProgressGauge::set_bar_colour(Colour v, bool repaint_now)
{
    if (change(m_bar_colour, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_background_colour(Colour v, bool repaint_now)
{
    if (change(m_background_colour, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_frame_colour(Colour v, bool repaint_now)
{
    if (change(m_frame_colour, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_background_shaded(bool v, bool repaint_now)
{
    if (change(m_background_shaded, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_bar_shaded(bool v, bool repaint_now)
{
    if (change(m_bar_shaded, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_inset(int32_t v, bool repaint_now)
{
    if (change(m_inset, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_visible(bool v, bool repaint_now)
{
    if (change(m_visible, v) && repaint_now)
        repaint();
}

void ProgressGauge::set_interactive(bool interactive)
{
    // Needs no repaint, because paint() does not depend on it.
    m_interactive = interactive;
}

void ProgressGauge::layout(const Rect& available, Rect& remaining)
{
    m_rect = available;
    remaining = {};
    set_laid_out(true);
}

Rect ProgressGauge::inner_rect() const
{
    Rect r = m_rect;
    // One pixel for the frame plus the inset, on each side; a negative inset counts as 0. A gauge
    // of 100 x 10 with inset 2 leaves 94 x 4, and one only 4 high would come to -2, hence the
    // clamps to 0 below.
    int32_t in = 1 + std::max(0, m_inset);
    r.inflate(-in, -in, -in, -in);
    r.width = std::max(0, r.width);
    r.height = std::max(0, r.height);
    return r;
}

Rect ProgressGauge::bar_rect() const
{
    Rect r = inner_rect();
    // A maximum of 0 leaves the bar at full width, and a negative one gives an empty bar.
    // Otherwise the value is held between 0 and the maximum: in an inner width of 94, 30 of 120
    // gives 23 and 150 of 120 gives 94.
    if (m_maximum != 0) {
        int64_t v = std::clamp<int64_t>(m_value, 0, std::max(0, m_maximum));
        r.width = int32_t(int64_t(r.width) * v / m_maximum);
    }
    return r;
}

void ProgressGauge::paint(const Rect*)
{
    if (!m_visible || m_rect.is_empty())
        return;
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    // The order matters: frame, then the background inside it, then the bar over the background.
    dc->set_line_colour(m_frame_colour);
    dc->set_fill_colour(Colour::none());
    dc->draw_rect(m_rect, false);
    Rect inner = inner_rect();
    if (m_background_colour.is_none())
        fill_background(*dc, inner);
    else if (m_background_shaded)
        dc->fill_gradient(inner, m_background_colour, quarter(m_background_colour), true);
    else
        fill_rect(*dc, inner, m_background_colour);
    // The gradient spans the bar and not the whole gauge, so its dark end moves with the value. An
    // unshaded bar passes one colour for both ends and comes out plain.
    Rect bar = bar_rect();
    if (!bar.is_empty())
        dc->fill_gradient(
            bar, m_bar_colour, m_bar_shaded ? quarter(m_bar_colour) : m_bar_colour, true);
    end_draw();
}

void ProgressGauge::set_from_pointer(const Point& p)
{
    // Dividing by the width less one lets the last pixel reach the maximum: in a gauge 101 wide
    // with maximum 200, pixel 50 gives 100 and pixel 100 gives 200. A gauge under 2 pixels wide
    // gives 0, which also avoids a zero divisor. The clamp orders its bounds with min and max
    // because std::clamp needs the lower one first, even for a negative maximum.
    int32_t value = 0;
    if (m_rect.width >= 2)
        value = int32_t(int64_t(p.x - m_rect.x) * m_maximum / (m_rect.width - 1));
    // A drag beyond either end stays at that end.
    value = std::clamp(value, std::min(0, m_maximum), std::max(0, m_maximum));
    if (value != m_value) {
        m_value = value;
        repaint();
    }
    // Told on every press and drag step, even when the value stayed the same. The new value is
    // already stored, so the listener can read it from the gauge.
    if (m_listener)
        m_listener->gauge_changed(*this);
}

bool ProgressGauge::mouse_down(const Point& p)
{
    if (!m_interactive)
        return false;
    m_dragging = true;
    capture_mouse(false);
    WidgetRef self(this);
    set_from_pointer(p);
    return true;
}

bool ProgressGauge::mouse_move(uint32_t buttons, const Point& p)
{
    // Moves count only between a press on the gauge and its release, and only with a button held.
    if (!m_interactive || !m_dragging || !buttons)
        return false;
    set_from_pointer(p);
    return true;
}

bool ProgressGauge::mouse_up(const Point&)
{
    // Tests the drag and not m_interactive, so a gauge made non-interactive in the middle of a
    // drag still releases the mouse.
    if (!m_dragging)
        return false;
    m_dragging = false;
    release_mouse(0);
    return true;
}

// ---- CaptionBar ----

namespace caption {

CaptionBar::CaptionBar()
{
    // The parts are members, so the bar owns them and the tree only links them. The casts give the
    // braced list a single element type.
    for (Widget* part : {static_cast<Widget*>(&m_label1), static_cast<Widget*>(&m_label2),
             static_cast<Widget*>(&m_gauge), static_cast<Widget*>(&m_label3)})
        part->set_parent(this);
    // Only the third label and the gauge report to the bar; the other two labels get no listener
    // here.
    m_label3.set_listener(this);
    m_gauge.set_listener(this);
    m_label2.set_font({m_font.size, uint8_t(m_font.style | FONT_BOLD), m_font.face}, false);
}

CaptionBar::~CaptionBar()
{
    // Members are destroyed before the ContainerWidget base, so the parts are detached here, while
    // both sides still exist.
    for (Widget* part : {static_cast<Widget*>(&m_label1), static_cast<Widget*>(&m_label2),
             static_cast<Widget*>(&m_gauge), static_cast<Widget*>(&m_label3)})
        part->set_parent(nullptr);
}

void CaptionBar::set_timers(WindowTimers* timers)
{
    m_label1.set_timers(timers);
    m_label2.set_timers(timers);
    m_label3.set_timers(timers);
}

uint32_t CaptionBar::scale_by_progress(uint32_t n) const
{
    // With the gauge at 30 of 120, n = 50 gives 12.
    return ScaleRatio {uint32_t(m_gauge.value()), uint32_t(m_gauge.maximum())}.apply(n);
}

int32_t CaptionBar::run_layout(bool measuring)
{
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return 0;
    // The font must be set before the probe is measured, as the probe's height becomes the line
    // height for both upper labels and the gauge.
    dc->set_font(m_font);
    Size probe;
    dc->measure_text(PROBE_TEXT, int32_t(std::char_traits<char16_t>::length(PROBE_TEXT)), probe);
    const int32_t line = probe.height, available = m_rect.width - 2 * m_margin;
    Size third = m_show_label3 ? m_label3.measure() : Size {};

    // Example with width 200, margin 4, spacing 5, a line of 15 and a third label of 40 x 15:
    // available is 192, the gauge gets 192 - 5 - 40 = 147 by 10, and the height is 15 + 5 + 15 + 5
    // + 15 plus two margins, 63.
    Rect r1 {0, 0, available, line}, r2 {0, 0, available, line};
    Rect r3 {0, 0, third.width, third.height};
    // The minimum can make the row wider than the bar. At width 50 the same label would leave -3,
    // so the gauge gets 10 and the column measures 63 across.
    int32_t gauge_width = m_show_label3
        ? std::max(MIN_GAUGE_WIDTH, available - m_spacing - third.width)
        : available;
    Rect rg {0, 0, gauge_width, line * 2 / 3};
    // The items refer to the local rectangles and the boxes do not own their items, so all of them
    // must stay alive until the results are handed out below.
    RectItem i1(r1), i2(r2), i3(r3), ig(rg);
    BoxLayout column(m_margin, m_spacing, true);
    BoxLayout row(0, m_spacing, false);
    if (m_show_label1)
        column.add(&i1, BoxLayout::ALIGN_LEADING);
    if (m_show_label2)
        column.add(&i2, BoxLayout::ALIGN_LEADING);
    // An empty row would still add one spacing to the column, so it is left out when it has no
    // items.
    if (m_show_gauge || m_show_label3) {
        if (m_show_gauge)
            row.add(&ig, BoxLayout::ALIGN_CENTRE);
        if (m_show_label3)
            row.add(&i3, BoxLayout::ALIGN_CENTRE);
        column.add(&row, BoxLayout::ALIGN_CENTRE);
    }
    column.measure();
    int32_t height = column.size().height;
    // Measuring stops short of this block, so it changes neither the bar's rectangle nor its
    // parts.
    if (!measuring) {
        m_rect.width = column.size().width;
        m_rect.height = height;
        // Writes the final positions into r1, r2, r3 and rg through their items, so it must come
        // before they are passed on.
        column.place({m_rect.x, m_rect.y});
        // A hidden part is given an empty rectangle, with which its paint() draws nothing.
        Rect none, rest;
        m_label1.layout(m_show_label1 ? r1 : none, rest);
        m_label2.layout(m_show_label2 ? r2 : none, rest);
        m_gauge.layout(m_show_gauge ? rg : none, rest);
        m_label3.layout(m_show_label3 ? r3 : none, rest);
        // Kept so that set_label3_text() can tell whether new text needs another layout.
        m_label3_size = third;
    }
    end_draw();
    return height;
}

int32_t CaptionBar::height_for_width(int32_t width)
{
    // run_layout() reads the width from m_rect, so the asked width is put there for the call and
    // the real one restored afterwards.
    int32_t saved = m_rect.width;
    m_rect.width = width;
    int32_t height = run_layout(true);
    m_rect.width = saved;
    return height;
}

void CaptionBar::layout(const Rect& available, Rect& remaining)
{
    m_rect = available;
    // Replaces the available size in m_rect with the size the column needs; the position is kept.
    // Without a drawing context m_rect stays as given.
    run_layout(false);
    set_laid_out(true);
    remaining = {};
}

void CaptionBar::relayout()
{
    // Before the first layout there is no area to work with; changed settings are picked up when
    // layout() comes.
    if (!is_laid_out())
        return;
    run_layout(false);
    DrawingContext* dc = begin_draw(false);
    if (dc) {
        dc->invalidate(&m_rect);
        end_draw();
    }
}

void CaptionBar::paint(const Rect* r)
{
    if (is_laid_out()) {
        DrawingContext* dc = begin_draw(false);
        if (dc) {
            if (m_fill_colour.is_none())
                fill_background(*dc, m_rect);
            dc->set_line_colour(m_fill_colour);
            dc->set_fill_colour(m_fill_colour);
            dc->draw_round_rect(m_rect, m_corner_radius);
            end_draw();
        }
    }
    // The parts come last, over the rounded background.
    paint_children(r);
}

void CaptionBar::set_font(const FontSpec& spec, bool repaint_now)
{
    m_font = spec;
    // The labels are changed without repainting, because the single relayout() at the end repaints
    // the whole bar. A layout is needed and not just a repaint, since the font decides the line
    // height.
    m_label1.set_font(spec, false);
    m_label2.set_font({spec.size, uint8_t(spec.style | FONT_BOLD), spec.face}, false);
    m_label3.set_font(spec, false);
    if (repaint_now)
        relayout();
}

void CaptionBar::set_label1_text(const SharedWString& text, bool repaint_now)
{
    m_label1.set_text(text, repaint_now);
}

void CaptionBar::set_label2_text(const SharedWString& text, bool repaint_now)
{
    m_label2.set_text(text, repaint_now);
}

void CaptionBar::set_label3_text(const SharedWString& text, bool repaint_now)
{
    m_label3.set_text(text, repaint_now);
    // The row is laid out again only when the number's size changed.
    if (m_show_label3 && m_label3.measure().width != m_label3_size.width)
        relayout();
}

void CaptionBar::refresh_label3()
{
    String text;
    // The formatter takes the maximum before the value, the reverse of set_values(). With no
    // formatter the text stays empty and the label is cleared.
    if (m_formatter)
        m_formatter->format(text, m_gauge.maximum(), m_gauge.value());
    set_label3_text(shared_of(utf16_of(text)), true);
}

void CaptionBar::set_values(int32_t value, int32_t maximum, bool repaint_now)
{
    // The gauge must be updated first, because refresh_label3() reads the numbers back from it.
    // Without a formatter the third label keeps the text it was given.
    m_gauge.set_values(value, maximum, repaint_now);
    if (m_formatter)
        refresh_label3();
}

void CaptionBar::set_formatter(ProgressFormatter* formatter, bool)
{
    m_formatter = formatter;
    refresh_label3();
}

void CaptionBar::set_fill_colour(Colour c, bool repaint_now)
{
    m_fill_colour = c;
    // The labels paint their own rectangles, so they take the bar's colour to blend into it.
    m_label1.set_fill_colour(c, false);
    m_label2.set_fill_colour(c, false);
    m_label3.set_fill_colour(c, false);
    if (repaint_now)
        relayout();
}

void CaptionBar::set_text_colour(Colour c, bool repaint_now)
{
    m_label1.set_text_colour(c, repaint_now);
    m_label2.set_text_colour(c, repaint_now);
    m_label3.set_text_colour(c, repaint_now);
}

void CaptionBar::set_gauge_style(
    int32_t inset, bool bar_shaded, bool background_shaded, bool repaint_now)
{
    m_gauge.set_inset(inset, repaint_now);
    m_gauge.set_bar_shaded(bar_shaded, repaint_now);
    m_gauge.set_background_shaded(background_shaded, repaint_now);
}

void CaptionBar::set_show_label1(bool shown, bool relayout_now)
{
    // Takes effect at the next layout. Passing false for relayout_now lets a caller change several
    // parts and lay out once.
    m_show_label1 = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::set_show_label2(bool shown, bool relayout_now)
{
    m_show_label2 = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::set_gauge_visible(bool visible, bool relayout_now)
{
    // Two flags work together: m_show_gauge decides whether the row reserves room, and the gauge's
    // own flag whether it paints.
    m_show_gauge = visible;
    m_gauge.set_visible(visible, false);
    if (relayout_now)
        relayout();
}

void CaptionBar::set_show_label3(bool shown, bool relayout_now)
{
    m_show_label3 = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::set_corner_radius(int32_t radius, bool repaint_now)
{
    m_corner_radius = radius;
    if (repaint_now)
        relayout();
}

void CaptionBar::set_label1_alignment(int32_t alignment, bool repaint_now)
{
    m_label1.set_alignment(alignment, repaint_now);
}

void CaptionBar::set_label1_visible(bool visible)
{
    // Unlike set_show_label1(), this leaves the label's line reserved; the label is merely not
    // drawn and the other parts stay where they are.
    m_label1.set_visible(visible, false);
    relayout();
}

void CaptionBar::gauge_changed(ProgressGauge& gauge)
{
    // The gauge already holds these values, so its setter returns at once and does not call back;
    // what remains is the refresh of the third label. The outer handler runs after that and finds
    // the new text in place.
    set_values(gauge.value(), gauge.maximum(), true);
    if (m_gauge_handler)
        m_gauge_handler->gauge_changed(gauge);
}

void CaptionBar::label_clicked(ScrollingLabel& label)
{
    if (m_label_handler)
        m_label_handler->label_clicked(label);
}

} // namespace caption

} // namespace quil
