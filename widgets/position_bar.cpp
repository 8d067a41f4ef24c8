// The docked bar base and the position bar: track, annotation marks, arrow
// caps, page number, and what a click on each of them does.
#include "widgets/position_bar.h"

#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace quil {

namespace {

// Draws a docked reading-progress bar and turns clicks on it into host calls. The embedded widget
// passes painting and mouse events to the bar, and its layout sets the bar and hot rectangles.
// paint settles the number width and the annotation flag, and track_left, track_length and area_at
// all build on these, so clicks are judged by what was last painted. A press inverts a marker on
// the screen; the release inverts it back and then acts on the pressed point, not on the point of
// release.
constexpr int32_t METRIC_BAR = 12, METRIC_TRACK = 13, METRIC_EXTRA = 15;
constexpr uint8_t NUMBER_FACE = 1;
constexpr char16_t NUMBER_PATTERN[] = u"0000000";
constexpr int32_t CURSOR_ARROW = 1;
// Without annotations the track keeps this far from each end.
constexpr int32_t PLAIN_INSET = 2;

const Colour MARK_READ = Colour::rgb(224, 224, 224);
const Colour MARK_AHEAD = Colour::rgb(128, 128, 255);

// A row from x0 up to (not including) x1.
void span(DrawingContext& dc, int32_t x0, int32_t x1, int32_t y, Colour c)
{
    // An empty range draws nothing, as when nothing has been read yet and the read part has no
    // width.
    if (x1 <= x0)
        return;
    dc.set_line_colour(c);
    dc.draw_line({x0, y}, {x1 - 1, y});
}

// Both ends drawn, in either order.
void line(DrawingContext& dc, int32_t x0, int32_t x1, int32_t y, Colour c)
{
    span(dc, std::min(x0, x1), std::max(x0, x1) + 1, y, c);
}

} // namespace

// ---- SliderBar ----

SliderBar::SliderBar(DrawingContext* parent)
    : m_parent(parent)
{
}

SliderBar::~SliderBar()
{
    // The parent must let go of the widget before the bar's members end, since the widget's calls
    // land in this bar.
    m_widget.detach();
}

void SliderBar::attach()
{
    if (m_parent)
        m_widget.set_parent(m_parent);
}

void SliderBar::set_shown(bool shown)
{
    m_shown = shown;
}

bool SliderBar::BarWidget::hit_test(const Point& p)
{
    // Hit tests use the larger hot strip, while intersects below uses the bar's own rectangle.
    return m_bar.m_shown && m_bar.m_hot.contains(p);
}

bool SliderBar::BarWidget::intersects(const Rect& r)
{
    return m_bar.m_shown && m_bar.m_rect.overlaps(r);
}

void SliderBar::BarWidget::layout(const Rect& available, Rect& remaining)
{
    // A hidden bar takes no room: the whole area passes on to the widgets laid out after it.
    if (!m_bar.m_shown) {
        remaining = available;
        return;
    }
    const int32_t side = m_bar.m_side, thickness = m_bar.thickness();
    available.side_strip(side, thickness, m_bar.m_rect);
    available.side_strip(side, thickness + m_bar.extra_thickness(), m_bar.m_hot);
    bool across = side == SIDE_TOP || side == SIDE_BOTTOM;
    // Only the bar's thickness is taken from the area; the extra hot strip overlaps the neighbour.
    // A height of 600 with a bar of 12 leaves 588.
    int32_t length = (across ? available.height : available.width) - thickness;
    // 3 - side is the opposite side: top 0 pairs with bottom 3, left 1 with right 2. The SIDE_
    // values must keep this pairing.
    available.side_strip(3 - side, std::max(0, length), remaining);
}

// ---- PositionBar ----

PositionBar::PositionBar(PositionBarHost* host, DrawingContext* parent)
    : SliderBar(parent)
    , m_host(host)
    , m_arrow_width(ui_metric(METRIC_TRACK) + 2)
    , m_track_thickness(ui_metric(METRIC_TRACK))
    , m_bar_thickness(ui_metric(METRIC_BAR))
    , m_extra_thickness(ui_metric(METRIC_EXTRA))
{
    set_side(SIDE_BOTTOM);
    // Called here because virtual calls now reach PositionBar: z_order answers 10, where the base
    // constructor would get 0.
    attach();
}

int32_t PositionBar::track_offset(uint32_t position, uint32_t length, int32_t track)
{
    if (length == 0 || track < 1)
        return 0;
    uint32_t shift = length > UNSCALED_LENGTH ? LONG_SHIFT : 0;
    uint32_t scaled = length >> shift;
    // Length 5,000,000 on a track of 500 is scaled to 2441; position 2,500,000 becomes 1220 and
    // lands at offset 249. A shifted length is at least 1024, so the divisor is never 0. A
    // position past the length gives an offset past the track, so callers clamp.
    return int32_t(uint64_t(position >> shift) * uint32_t(track) / scaled);
}

uint32_t PositionBar::track_position(int32_t offset, uint32_t length, int32_t track)
{
    if (length == 0 || track < 1 || offset < 0)
        return 0;
    uint32_t shift = length > UNSCALED_LENGTH ? LONG_SHIFT : 0;
    uint32_t scaled = length >> shift;
    // Rounds down, and for long documents the result is a multiple of 2048. Offset 249 of the
    // track of 500 over 5,000,000 gives 1215 before the shift back and 2,488,320 after it.
    return uint32_t(uint64_t(offset) * scaled / uint32_t(track)) << shift;
}

int32_t PositionBar::track_left() const
{
    return get_rect().x + (m_annotations ? m_arrow_width : PLAIN_INSET);
}

int32_t PositionBar::track_length() const
{
    // For a width of 600, a number area of 50 and arrows of 15, this is 520 with caps and 548
    // without. A narrow bar can give zero or less, so users of the length test for at least 1.
    return get_rect().width - m_number_width - (m_annotations ? 2 * m_arrow_width : PLAIN_INSET);
}

void PositionBar::refresh()
{
    if (!is_shown() || !parent_context())
        return;
    Rect r = get_rect();
    parent_context()->invalidate(&r);
}

void PositionBar::paint_background(const Rect& r)
{
    DrawingContext* dc = parent_context();
    if (!dc)
        return;
    // Only the fill colour is put back. The line colour stays none, so whatever draws lines next
    // must set its own.
    Colour previous = dc->fill_colour();
    dc->set_fill_colour(m_host->background_colour());
    dc->set_line_colour(Colour::none());
    dc->draw_rect(r, true);
    dc->set_fill_colour(previous);
}

void PositionBar::measure_number_width(DrawingContext& dc)
{
    // The area is sized for seven zeros rather than the current page, so the track keeps its
    // length as the page number gains digits.
    dc.set_plain_font(NUMBER_FACE, m_host->page_number_measure_size());
    Size s;
    if (dc.measure_text(
            NUMBER_PATTERN, int32_t(std::char_traits<char16_t>::length(NUMBER_PATTERN)), s))
        m_number_width = s.width;
}

int32_t PositionBar::row_y(int32_t i) const
{
    // Centres the track in the bar: with a bar of 16 and a track of 12, row 1 lies 3 pixels below
    // the bar's top.
    return get_rect().y + (m_bar_thickness - m_track_thickness) / 2 + i;
}

void PositionBar::paint()
{
    DrawingContext* dc = parent_context();
    if (!is_shown() || !dc || !m_host)
        return;
    dc->begin_draw(false);
    // Zero means not measured yet, so a measurement that failed is tried again at the next paint.
    if (m_number_width == 0)
        measure_number_width(*dc);
    paint_background(get_rect());
    // Must be set before track_length is asked below, because the flag decides whether room for
    // the caps is taken off.
    m_annotations = m_host->annotation_count() > 0;
    uint32_t length = m_host->document_length();
    if (length > 0 && track_length() >= 1) {
        paint_track(*dc, length);
        if (m_annotations) {
            paint_caps(*dc);
            paint_marks(*dc, length);
        }
    }
    paint_page_number(*dc);
    dc->end_draw();
}

void PositionBar::paint_track(DrawingContext& dc, uint32_t length)
{
    const int32_t left = track_left(), track = track_length(), e = m_track_thickness;
    const int32_t here
        = left + std::min(track, track_offset(m_host->current_position(), length, track));
    for (int32_t i = 1; i < e; ++i) {
        // The shade darkens downwards. With a bar thickness of 12, row 3 has f = 0.75, so c is 175
        // and g is 239.
        double f = 1.0 - double(i) / m_bar_thickness;
        auto c = uint8_t(31 + 192 * f), g = uint8_t(191 + 64 * f);
        // The first and last rows start and end one pixel further right than the others, as the
        // left cap's do, which keeps the two joined.
        bool edge = i == 1 || i == e - 1;
        int32_t y = row_y(i);
        span(dc, left + (edge ? 1 : 0), here, y, Colour::rgb(c, c, 255));
        span(dc, here + (edge ? 1 : 0), left + track - (edge ? 0 : 1), y, Colour::rgb(g, g, g));
    }
}

void PositionBar::paint_caps(DrawingContext& dc)
{
    // Cap x values are bar-relative; the right cap mirrors the left one.
    const int32_t x0 = get_rect().x, e = m_track_thickness;
    // The right cap's outer edge, relative to the bar. A left-cap x becomes mirror - 1 - x on the
    // right, with small shifts on the edge rows.
    const int32_t b = m_arrow_width, mirror = 2 * m_arrow_width + track_length();
    for (int32_t i = 1; i < e; ++i) {
        double f = 1.0 - double(i) / m_bar_thickness;
        auto g = uint8_t(191 + 64 * f), h = uint8_t(31 + 192 * f);
        const Colour grey = Colour::rgb(g, g, g), red = Colour::rgb(255, h, h);
        bool edge = i == 1 || i == e - 1;
        int32_t p = edge ? 3 : 2;
        // The slanted edge of the arrow head. For a track of 13 and an arrow width of 15, q falls
        // from 7 to 3 over rows 1 to 5, is 1 in row 6 and climbs back to 7 in row 12.
        int32_t q = i < e / 2 ? b - (e - 1) / 2 - i - 1 : b - (e - 1) / 2 + i - e - 1;
        // The middle rows carry the red on to form the shaft: in the same example r is 13 in rows
        // 4 to 8 and 7 elsewhere.
        int32_t r = e / 4 < i && i < 3 * e / 4 ? b - 2 : b - (e - 1) / 2 - 2;
        int32_t s = edge ? b : b - 1;
        int32_t y = row_y(i);
        line(dc, x0 + p, x0 + q, y, grey);
        // Neighbouring lines share their end pixel and the later one wins, so this order decides
        // the colour at q and r.
        line(dc, x0 + q, x0 + r, y, red);
        line(dc, x0 + r, x0 + s, y, grey);
        int32_t mp = mirror - p + 1 + (edge ? 2 : 0), mq = mirror - q - 1, mr = mirror - r - 1;
        int32_t ms = mirror - s - 1 + (edge ? 2 : 0);
        line(dc, x0 + mp, x0 + mq, y, grey);
        line(dc, x0 + mq, x0 + mr, y, red);
        line(dc, x0 + mr, x0 + ms, y, grey);
    }
}

void PositionBar::paint_marks(DrawingContext& dc, uint32_t length)
{
    const int32_t left = track_left(), track = track_length();
    const uint32_t here = m_host->current_position();
    const int32_t top = get_rect().y + (m_bar_thickness - m_track_thickness) / 2 + 1;
    const int32_t bottom = get_rect().y + (m_bar_thickness + m_track_thickness) / 2 - 1;
    const uint32_t count = m_host->annotation_count();
    for (uint32_t k = 0; k < count; ++k) {
        PositionMark mark;
        // mouse_up skips the same kinds, so a mark that is not drawn cannot be clicked; change
        // both tests together.
        if (!m_host->annotation(k, mark) || mark.kind < 1 || mark.kind > 63)
            continue;
        // A mark past the document's end is drawn at the end of the track.
        int32_t x = left + track_offset(std::min(mark.position, length), length, track);
        dc.set_line_colour(mark.position <= here ? MARK_READ : MARK_AHEAD);
        dc.draw_line({x + 1, top}, {x, top + 1});
        dc.draw_line({x, top + 1}, {x, bottom - 1});
        dc.draw_line({x, bottom - 1}, {x + 1, bottom});
    }
}

void PositionBar::paint_page_number(DrawingContext& dc)
{
    int32_t page = m_host->current_page();
    if (page == 0)
        return;
    std::u16string text;
    for (char c : std::to_string(page))
        text.push_back(char16_t(c));
    dc.set_plain_font(NUMBER_FACE, m_host->page_number_size());
    Size s;
    if (!dc.measure_text(text.data(), int32_t(text.size()), s))
        return;
    const Rect bar = get_rect();
    // Right-aligned two pixels from the bar's edge, with its bottom on the track's lower edge.
    // Only this box is cleared before the text is drawn.
    Rect box {bar.right() - 2 - s.width,
        bar.y + (m_track_thickness + m_bar_thickness) / 2 - s.height, s.width, s.height};
    paint_background(box);
    dc.set_fill_colour(Colour::none());
    dc.set_text_colour(Colour::rgb(0, 0, 0));
    dc.draw_text(text.data(), int32_t(text.size()), {box.x, box.y});
}

PositionBar::Area PositionBar::area_at(int32_t x) const
{
    // Compared within the bar, so a bar that does not start at the window's
    // left edge answers the same.
    const int32_t rel = x - get_rect().x, width = get_rect().width;
    // With a width of 600, a number area of 50 and arrows of 15, the caps cover 0 to 14 and 535 to
    // 549, and the number starts at 550. Without annotations the cap ranges belong to the track.
    if (rel >= width - m_number_width)
        return Area::PAGE_NUMBER;
    if (m_annotations && rel < m_arrow_width)
        return Area::LEFT_CAP;
    if (m_annotations && rel >= width - m_number_width - m_arrow_width)
        return Area::RIGHT_CAP;
    return Area::TRACK;
}

Rect PositionBar::marker_rect(int32_t x) const
{
    const Rect bar = get_rect();
    const int32_t low = bar.bottom() - m_bar_thickness;
    switch (area_at(x)) {
    case Area::PAGE_NUMBER:
        return {bar.right() - m_number_width, bar.y, m_number_width, bar.height};
    case Area::LEFT_CAP:
        return {bar.x, low, m_arrow_width - 1, m_bar_thickness};
    case Area::RIGHT_CAP:
        return {
            bar.right() - m_number_width - m_arrow_width, low, m_arrow_width - 1, m_bar_thickness};
    case Area::TRACK:
        break;
    }
    return {x - 1, low, 3, m_bar_thickness};
}

void PositionBar::draw_marker(int32_t x)
{
    DrawingContext* dc = parent_context();
    if (!dc)
        return;
    dc->begin_draw(false);
    // Inverting the same rectangle twice restores the pixels, so one method both shows and removes
    // the marker.
    int previous = dc->set_invert_mode(1);
    dc->set_line_colour(Colour::none());
    dc->set_fill_colour(Colour::rgb(0, 0, 0));
    dc->draw_rect(marker_rect(x), true);
    dc->set_invert_mode(previous);
    dc->end_draw();
}

bool PositionBar::mouse_down(const Point& p)
{
    // A refused press captures nothing and draws no marker, so the later release finds m_pressed
    // false.
    if (!m_host || m_host->document_length() == 0 || track_length() < 1)
        return false;
    m_pressed = true;
    m_press = p;
    widget().capture_mouse(false);
    draw_marker(p.x);
    return true;
}

bool PositionBar::mouse_move(uint32_t, const Point&)
{
    if (parent_context())
        parent_context()->set_cursor(CURSOR_ARROW);
    return true;
}

bool PositionBar::mouse_up(const Point& p)
{
    widget().release_mouse(0);
    if (!m_pressed)
        return false;
    // Uses the pressed x, because that is where the marker was drawn, however far the mouse has
    // moved.
    draw_marker(m_press.x);
    m_pressed = false;
    // Letting go outside the bar cancels the click; the hot strip beyond the bar is enough for a
    // press but not for this.
    if (!get_rect().contains(p))
        return true;
    // Asked again, since the document may have changed between press and release.
    const uint32_t length = m_host->document_length();
    const int32_t left = track_left(), track = track_length();
    if (length == 0 || track < 1)
        return true;
    switch (area_at(m_press.x)) {
    case Area::PAGE_NUMBER:
        m_host->run_reader_command(RC_GO_TO_PAGE);
        return true;
    case Area::LEFT_CAP:
        m_host->previous_bookmark();
        return true;
    case Area::RIGHT_CAP:
        m_host->next_bookmark();
        return true;
    case Area::TRACK:
        break;
    }
    const int32_t offset = m_press.x - left;
    if (m_annotations) {
        const uint32_t count = m_host->annotation_count();
        for (uint32_t k = 0; k < count; ++k) {
            PositionMark mark;
            if (!m_host->annotation(k, mark) || mark.kind < 1 || mark.kind > 63)
                continue;
            int32_t at = track_offset(std::min(mark.position, length), length, track);
            // The first mark in the host's order within reach wins, not the nearest. With a reach
            // of 15 and marks at 100 and 110, a press at 109 opens whichever is listed first.
            if (std::abs(at - offset) <= m_extra_thickness) {
                m_host->go_to_annotation(mark.id);
                m_host->refresh_controls();
                return true;
            }
        }
    }
    // A press in the inset before the track is still taken but moves nowhere.
    if (offset >= 0 && offset < track)
        m_host->go_to_position_inside(std::min(length, track_position(offset, length, track)));
    return true;
}

} // namespace quil
