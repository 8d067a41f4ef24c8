// The top bar's caption bar and its window.
#include "shell/top_bar_caption.h"

#include "core/thread/progress_task.h"
#include "shell/ui_helpers.h"

#include <algorithm>

namespace quil {

namespace {

// Lays out and draws a line of text above a progress indicator with a number beside it, and hosts
// them in a window of their own. The setters store a change and then, if asked, repaint for new
// values or text, or lay out again when a part appears or goes; neither has an effect before the
// first layout. place_parts alone computes the rectangles and the height, both for showing and for
// measuring, and paint draws from the rectangles it stored.
constexpr int32_t PADDING = 4;
constexpr int32_t ROW_GAP = 3;
constexpr int32_t INDICATOR_HEIGHT = 10;
constexpr int32_t NUMBER_WIDTH = 48;
constexpr Colour INDICATOR_BAR = Colour::rgb(237, 243, 254);
constexpr Colour INDICATOR_FRAME = Colour::rgb(70, 70, 70);

} // namespace

CaptionBar::CaptionBar() = default;

CaptionBar::~CaptionBar() = default;

int64_t CaptionBar::scaled_value(int64_t n) const
{
    // A maximum of 0 must not reach the division; the raw value returned for it is no scaled
    // length, so paint discards it. Otherwise 30 of 120 scaled to 200 gives 50.
    if (m_maximum == n || m_maximum == 0)
        return m_value;
    return m_value * n / m_maximum;
}

void CaptionBar::set_values(int64_t value, int64_t maximum, bool repaint_now)
{
    if (value == m_value && maximum == m_maximum)
        return;
    m_value = value;
    m_maximum = maximum;
    // The number's text is renewed even without a repaint, so the next paint shows the current
    // values.
    if (m_formatter)
        refresh_number_text();
    if (repaint_now)
        repaint();
}

void CaptionBar::set_text(const String& text, bool repaint_now)
{
    if (text.equals(m_text, false, true))
        return;
    m_text = text;
    // A repaint is enough, as no rectangle depends on the text.
    if (repaint_now)
        repaint();
}

void CaptionBar::set_formatter(ProgressFormatter* formatter, bool relayout_now)
{
    m_formatter = formatter;
    // A null formatter leaves the number's text empty.
    refresh_number_text();
    if (relayout_now)
        relayout();
}

void CaptionBar::set_flag(bool shown, bool relayout_now)
{
    if (shown == m_number_shown)
        return;
    // The number takes width from the indicator and can make its row higher, so the parts are
    // placed again, not just repainted. With relayout_now false, a caller can change several parts
    // and lay out once.
    m_number_shown = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::show_caption(bool shown, bool relayout_now)
{
    if (shown == m_caption_shown)
        return;
    m_caption_shown = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::show_indicator(bool shown, bool relayout_now)
{
    if (shown == m_indicator_shown)
        return;
    m_indicator_shown = shown;
    if (relayout_now)
        relayout();
}

void CaptionBar::refresh_number_text()
{
    m_number_text = String();
    // The maximum is passed before the value.
    if (m_formatter)
        m_formatter->format(m_number_text, m_maximum, m_value);
}

int32_t CaptionBar::line_height()
{
    return FONT_SIZE + 3;
}

int32_t CaptionBar::place_parts(const Rect& area)
{
    int32_t inner = std::max(0, area.width - 2 * PADDING);
    int32_t y = area.y + PADDING;
    // Parts that are not shown keep these empty rectangles.
    m_caption = {};
    m_indicator = {};
    m_number = {};
    if (m_caption_shown) {
        m_caption = {area.x + PADDING, y, inner, line_height()};
        y += line_height();
    }
    if (m_indicator_shown) {
        if (m_caption_shown)
            y += ROW_GAP;
        int32_t row = std::max(INDICATOR_HEIGHT, m_number_shown ? line_height() : 0);
        // At a width of 208 the inner width is 200: the indicator gets 200 - 48 - 4 = 148 and the
        // number starts at 4 + 148 + 4 = 156, ending at 204, one padding from the edge.
        int32_t gauge_width = m_number_shown ? std::max(0, inner - NUMBER_WIDTH - PADDING) : inner;
        // Centred in its row: in a row 16 high the indicator starts 3 pixels down.
        m_indicator
            = {area.x + PADDING, y + (row - INDICATOR_HEIGHT) / 2, gauge_width, INDICATOR_HEIGHT};
        if (m_number_shown)
            m_number = {area.x + PADDING + gauge_width + PADDING, y, NUMBER_WIDTH, line_height()};
        y += row;
    }
    return y + PADDING - area.y;
}

int32_t CaptionBar::height_for_width(int32_t width)
{
    // place_parts writes the members, so the rectangles on display are saved and put back;
    // measuring must not move them. The text never wraps, so the height depends on the parts
    // shown, not on the width.
    Rect saved_caption = m_caption, saved_indicator = m_indicator, saved_number = m_number;
    int32_t height = place_parts({0, 0, width, 0});
    m_caption = saved_caption;
    m_indicator = saved_indicator;
    m_number = saved_number;
    return height;
}

bool CaptionBar::hit_test(const Point& p)
{
    return m_rect.contains(p);
}

void CaptionBar::layout(const Rect& available, Rect& remaining)
{
    // Kept so that relayout can place the parts again in the same area after a setter's change.
    m_rect = available;
    place_parts(available);
    set_laid_out(true);
    remaining = available;
}

void CaptionBar::relayout()
{
    // Before the first layout there is no area to use; what the setters stored is picked up when
    // layout runs.
    if (!is_laid_out())
        return;
    place_parts(m_rect);
    repaint();
}

void CaptionBar::repaint()
{
    if (!is_laid_out())
        return;
    if (DrawingContext* dc = begin_draw(false)) {
        // Only marks the area; the drawing itself is done in paint.
        dc->invalidate(&m_rect);
        end_draw();
    }
}

void CaptionBar::paint(const Rect*)
{
    if (!is_laid_out())
        return;
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    dc->fill_background(m_rect);
    if (!(m_fill_colour.value == Colour::NONE)) {
        dc->set_fill_colour(m_fill_colour);
        dc->set_line_colour(m_fill_colour);
        dc->draw_round_rect(m_rect, CORNER_RADIUS);
    }
    dc->set_font(FontSpec {int8_t(FONT_SIZE), 0, m_face});
    dc->set_text_colour(m_text_colour);
    dc->set_fill_colour(Colour(Colour::NONE));
    if (m_caption_shown && !m_text.is_empty()) {
        std::u16string text = utf16_of(m_text);
        // Only the characters that fit are measured and drawn. A text 120 wide in a caption of 200
        // starts 40 from its left.
        int32_t n = dc->fit_text(text.data(), int32_t(text.size()), m_caption.width);
        Size size;
        dc->measure_text(text.data(), n, size);
        int32_t x = m_caption.x + std::max(0, (m_caption.width - size.width) / 2);
        dc->draw_text(text.data(), n, {x, m_caption.y});
    }
    if (m_indicator_shown && !m_indicator.is_empty()) {
        dc->set_line_colour(INDICATOR_FRAME);
        dc->draw_rect(m_indicator, false);
        // The frame takes one pixel on each side. At a width of 148 the inside is 146, and 50 of
        // 200 fills 36 of it, rounded down; the clamp holds a value above the maximum to the full
        // inside.
        int32_t inner = m_indicator.width - 2;
        int32_t filled = int32_t(std::clamp<int64_t>(scaled_value(inner), 0, inner));
        if (m_maximum == 0)
            filled = 0;
        if (filled > 0) {
            dc->set_fill_colour(INDICATOR_BAR);
            dc->set_line_colour(INDICATOR_BAR);
            dc->draw_rect(
                {m_indicator.x + 1, m_indicator.y + 1, filled, m_indicator.height - 2}, true);
        }
        dc->set_fill_colour(Colour(Colour::NONE));
    }
    if (m_number_shown && !m_number_text.is_empty()) {
        std::u16string text = utf16_of(m_number_text);
        dc->draw_text(text.data(), int32_t(text.size()), {m_number.x, m_number.y});
    }
    end_draw();
}

// ---- the window ----

CaptionWindow::CaptionWindow()
    : DrawingSurfaceWindow(&m_bar, false)
{
    int32_t face = font_table().add_face(String(u"Tahoma"));
    // The bar keeps the face in one byte, so an index of 256 would wrap to 0; outside the range
    // the bar keeps the face it has.
    if (face >= 0 && face < 256)
        m_bar.set_face(uint8_t(face));
}

CaptionWindow::~CaptionWindow() = default;

int32_t CaptionWindow::preferred_height(int32_t width)
{
    return m_bar.height_for_width(width);
}

void CaptionWindow::set_vertical_offset(int32_t y)
{
    m_offset = y;
    set_background_offset(y);
}

} // namespace quil
