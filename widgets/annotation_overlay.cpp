// The annotation overlay and its drawing pages: the drawing record, the
// scale between drawing and window, freehand strokes thinned as they are
// drawn, the tab list and the tool column.
#include "widgets/annotation_overlay.h"

#include "core/base/byte_order.h"
#include "resources/string_ids.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <limits>

namespace quil {

namespace {

constexpr Colour BLACK = Colour::rgb(0, 0, 0);
constexpr Colour WHITE = Colour::rgb(255, 255, 255);
// Marks a stroke without a colour in the first of its four colour bytes. Save leaves that byte 0
// for a coloured stroke, and load takes other values as coloured.
constexpr uint8_t NO_COLOUR_FLAG = 0xFF;
// Below this the three points of a stroke count as lying on one line.
constexpr int64_t STRAIGHT_LIMIT = 11;
constexpr int32_t DEFAULT_BUTTON_SIZE = 12;

int32_t clamp_int(int64_t v)
{
    // Saturates instead of wrapping, so a point scaled far outside the window stays on its own
    // side.
    return int32_t(std::clamp<int64_t>(
        v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// side_a / side_b in 16.16, within 32 bits; side_b is positive.
uint32_t ratio(int32_t side_a, int32_t side_b)
{
    // The shift is done in 64 bits, so the top bits of side_a survive. For example, 300 over 200
    // gives 98304, which is 1.5 times 65536. A side_b of 0 would divide by zero, so
    // set_display_rect tests for empty rectangles first.
    uint64_t r = (uint64_t(uint32_t(side_a)) << 16) / uint64_t(uint32_t(side_b));
    return uint32_t(std::min<uint64_t>(r, std::numeric_limits<uint32_t>::max()));
}

void fill(DrawingContext& dc, const Rect& r, Colour c)
{
    if (r.is_empty())
        return;
    // The line colour is set along with the fill colour so that the rectangle has no border of
    // another colour.
    dc.set_line_colour(c);
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

Rect inset(const Rect& r, int32_t by)
{
    Rect out = r;
    out.inflate(-by, -by, -by, -by);
    // A rectangle too small for the inset ends with a side of 0, not a negative one: a width of 1
    // inset by 1 would otherwise be -1.
    if (out.width < 0)
        out.width = 0;
    if (out.height < 0)
        out.height = 0;
    return out;
}

} // namespace

// Puts red in the top byte, then green and blue, with 0x0F at the bottom as the mark
// unpack_drawing_colour looks for. Pure red becomes 0xFF00000F. get_rgb has red in its lowest
// byte, so the order is turned round here.
uint32_t pack_drawing_colour(Colour c)
{
    uint32_t rgb = c.get_rgb();
    uint32_t r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
    return r << 24 | g << 16 | b << 8 | 0x0F;
}

Colour unpack_drawing_colour(uint32_t packed)
{
    // Only the low four bits are tested. A value without the mark, such as 0, is read as white and
    // not as black.
    if ((packed & 0x0F) != 0x0F)
        return WHITE;
    return Colour::rgb(uint8_t(packed >> 24), uint8_t(packed >> 16), uint8_t(packed >> 8));
}

// ---- DrawingPage ----

void DrawingPage::clear()
{
    // Strokes hold indexes into m_points, so the two arrays have to be emptied together.
    // Background, transparency and display rectangle are kept.
    m_strokes.clear();
    m_points.clear();
    m_frame = {};
    m_to_drawing = m_to_display = SCALE_ONE;
}

void DrawingPage::set_background(Colour c)
{
    m_background = c;
    // Both forms are kept in step: draw fills with the colour, while save hands out the packed
    // value.
    m_packed = pack_drawing_colour(c);
}

// Reads big-endian fields in this order: a 32-byte header ending in the stroke count, the strokes,
// the point count, the points. The page is emptied first, so a record that is refused leaves no
// strokes behind. The background is not in the record and comes in as packed_colour.
bool DrawingPage::load(const uint8_t* record, uint32_t size, uint32_t position_1,
    uint32_t position_2, uint32_t packed_colour)
{
    clear();
    if (!record || size < DRAWING_RECORD_MINIMUM || read_be32(record) != DRAWING_RECORD_MAGIC
        || read_be32(record + 4) != DRAWING_RECORD_VERSION)
        return false;
    Rect frame {int32_t(read_be32(record + 8)), int32_t(read_be32(record + 12)),
        int32_t(read_be32(record + 16)), int32_t(read_be32(record + 20))};
    uint8_t transparent = read_be32(record + 24) != 0 ? 1 : 0;
    // The counts are held in 64 bits so that multiplying them by the entry sizes cannot wrap and
    // slip past the length checks.
    uint64_t n = read_be32(record + 28);
    uint64_t left = size - 32;
    if (left < DRAWING_STROKE_BYTES * n + 4)
        return false;
    const uint8_t* strokes = record + 32;
    const uint8_t* tail = strokes + DRAWING_STROKE_BYTES * n;
    uint64_t m = read_be32(tail);
    left -= DRAWING_STROKE_BYTES * n + 4;
    if (left < DRAWING_POINT_BYTES * m)
        return false;
    // Room is reserved only after both counts have been checked against the bytes really there, so
    // a wrong count cannot ask for a huge block.
    if (!m_strokes.reserve(uint32_t(n)) || !m_points.reserve(uint32_t(m)))
        return false;
    for (uint64_t i = 0; i < n; ++i) {
        const uint8_t* s = strokes + DRAWING_STROKE_BYTES * i;
        Stroke stroke;
        stroke.kind = read_be32(s);
        stroke.first = read_be32(s + 4);
        stroke.end = read_be32(s + 8);
        // Each stroke must name a valid range of the points. Drawing indexes m_points from first
        // up to end without a further check.
        if (stroke.first > stroke.end || stroke.end > m) {
            clear();
            return false;
        }
        if (s[12] == NO_COLOUR_FLAG)
            stroke.colour = Colour::none();
        else
            stroke.colour = Colour::rgb(s[13], s[14], s[15]);
        m_strokes.append(stroke);
    }
    const uint8_t* points = tail + 4;
    for (uint64_t i = 0; i < m; ++i) {
        const uint8_t* p = points + DRAWING_POINT_BYTES * i;
        m_points.append({int32_t(read_be32(p)), int32_t(read_be32(p + 4))});
    }
    m_frame = frame;
    m_transparent = transparent;
    m_position_1 = position_1;
    m_position_2 = position_2;
    m_packed = packed_colour;
    m_background = unpack_drawing_colour(packed_colour);
    // Not yet shown: the record's frame stands until a display is given.
    if (!m_display.is_empty())
        set_display_rect(m_display);
    return true;
}

// Writes the layout that load reads. An empty drawing takes 36 bytes, and one stroke with two
// points takes 36 + 16 + 16 = 68. The background goes out through packed_colour, because the
// overlay stores it as the bookmark's value and not among its bytes.
bool DrawingPage::save(std::vector<uint8_t>& record, uint32_t& packed_colour) const
{
    uint64_t size = 36 + uint64_t(DRAWING_STROKE_BYTES) * m_strokes.count()
        + uint64_t(DRAWING_POINT_BYTES) * m_points.count();
    // The overlay passes the record's length to the store as 32 bits, so a longer record is
    // refused here, not cut short there.
    if (size > std::numeric_limits<uint32_t>::max())
        return false;
    try {
        // The zero fill matters below: a stroke's four colour bytes are only partly written, and
        // the rest must read as 0.
        record.assign(size_t(size), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    uint8_t* p = record.data();
    auto put = [&p](uint32_t v) {
        write_u32_be(p, v);
        p += 4;
    };
    put(DRAWING_RECORD_MAGIC);
    put(DRAWING_RECORD_VERSION);
    put(uint32_t(m_frame.x));
    put(uint32_t(m_frame.y));
    put(uint32_t(m_frame.width));
    put(uint32_t(m_frame.height));
    put(m_transparent);
    put(m_strokes.count());
    for (uint32_t i = 0; i < m_strokes.count(); ++i) {
        const Stroke& s = m_strokes[i];
        put(s.kind);
        put(s.first);
        put(s.end);
        if (s.colour.is_none()) {
            p[0] = NO_COLOUR_FLAG;
        } else {
            uint32_t rgb = s.colour.get_rgb();
            p[1] = uint8_t(rgb);
            p[2] = uint8_t(rgb >> 8);
            p[3] = uint8_t(rgb >> 16);
        }
        p += 4;
    }
    put(m_points.count());
    for (uint32_t i = 0; i < m_points.count(); ++i) {
        put(uint32_t(m_points[i].x));
        put(uint32_t(m_points[i].y));
    }
    packed_colour = m_packed;
    return true;
}

// Fits the drawing into rect without changing its proportions. Stored points keep the coordinates
// of m_frame; only the two scales change, so resizing the window does not wear the drawing down by
// rounding.
void DrawingPage::set_display_rect(const Rect& rect)
{
    m_display = rect;
    if (m_strokes.count() == 0) {
        // With nothing drawn yet there is no scale to keep, so the drawing takes on the window's
        // own coordinates and its first stroke is stored one to one.
        m_frame = rect;
        m_to_drawing = m_to_display = SCALE_ONE;
        return;
    }
    // A side of no size has no ratio: the drawing is shown one to one.
    if (m_frame.is_empty() || rect.is_empty()) {
        m_to_drawing = m_to_display = SCALE_ONE;
        return;
    }
    uint32_t across = ratio(m_frame.width, rect.width);
    uint32_t down = ratio(m_frame.height, rect.height);
    // The larger ratio wins, so that the whole frame fits. A 400 by 300 frame in a 200 by 200
    // window gives 2.0 across and 1.5 down; 2.0 is taken, to_display becomes 0.5, and the drawing
    // shows as 200 by 150.
    if (across >= down) {
        m_to_drawing = across;
        m_to_display = ratio(rect.width, m_frame.width);
    } else {
        m_to_drawing = down;
        m_to_display = ratio(rect.height, m_frame.height);
    }
}

Point DrawingPage::to_drawing(const Point& p) const
{
    // The offset from the window's corner is scaled in 16.16 and then moved to the frame's corner.
    // At a scale of 2.0, a point 10 right of the display's edge lands 20 right of the frame's
    // edge.
    return {clamp_int(m_frame.x + ((int64_t(p.x) - m_display.x) * m_to_drawing >> 16)),
        clamp_int(m_frame.y + ((int64_t(p.y) - m_display.y) * m_to_drawing >> 16))};
}

Point DrawingPage::to_display(const Point& p) const
{
    return {clamp_int(m_display.x + ((int64_t(p.x) - m_frame.x) * m_to_display >> 16)),
        clamp_int(m_display.y + ((int64_t(p.y) - m_frame.y) * m_to_display >> 16))};
}

// Adds the segment to the last stroke if it carries on from it, or else starts a new one. With
// replace_last the stroke's end moves to the new point instead of growing by one, which is how
// mouse_move thins straight runs. Both points are window coordinates.
bool DrawingPage::add_point(
    const Point& from, const Point& to, Colour colour, bool draw_now, bool replace_last)
{
    Point a = to_drawing(from), b = to_drawing(to);
    // To be carried on, the last stroke must be a polyline of the same colour, own the tail of
    // m_points and end exactly where this segment starts. Appending to a stroke that does not end
    // at the tail would put the point outside its range.
    Stroke* last = m_strokes.count() ? &m_strokes.back() : nullptr;
    bool go_on = last && last->kind == STROKE_POLYLINE && last->colour == colour
        && last->end > last->first && last->end == m_points.count() && m_points[last->end - 1] == a;
    if (!go_on) {
        Stroke s;
        s.colour = colour;
        s.first = m_points.count();
        if (m_strokes.append(s) < 0)
            return false;
        // The pointer is taken again because the append may have moved the array.
        last = &m_strokes.back();
        if (m_points.append(a) < 0) {
            // A stroke whose first point could not be stored is taken back, so no empty stroke
            // remains.
            m_strokes.drop_back(1);
            return false;
        }
        last->end = m_points.count();
    }
    // A stroke of one point has only its start, which must stay; the new point is then appended
    // even when a replacement was asked for.
    if (replace_last && last->end - last->first > 1) {
        m_points[last->end - 1] = b;
    } else {
        if (m_points.append(b) < 0)
            return false;
        last->end = m_points.count();
    }
    if (draw_now && m_context) {
        // Only the new segment is drawn, straight from the window points, so a long stroke is not
        // redrawn at each mouse move.
        m_context->begin_draw(false);
        m_context->push_clip();
        m_context->set_origin({0, 0});
        m_context->intersect_clip(m_display);
        m_context->set_line_colour(colour);
        m_context->draw_line(from, to);
        m_context->pop_clip();
        m_context->end_draw();
    }
    return true;
}

bool DrawingPage::remove_last_stroke()
{
    if (m_strokes.count() == 0)
        return false;
    const Stroke& s = m_strokes.back();
    // A loaded record may place a stroke's points anywhere in the array, so they are dropped only
    // when they form its tail. This comes before the stroke is dropped, because s refers to it.
    if (s.end == m_points.count() && s.first <= s.end)
        m_points.drop_back(s.end - s.first);
    m_strokes.drop_back(1);
    return true;
}

// Expects draw to have checked the context and set the clip and origin. If there is no memory for
// the converted points, this stroke is skipped and the others still show.
void DrawingPage::draw_stroke(const Stroke& s)
{
    uint32_t n = s.end - s.first;
    if (n == 0)
        return;
    std::vector<Point> shown;
    try {
        shown.reserve(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (uint32_t i = s.first; i < s.end; ++i)
        shown.push_back(to_display(m_points[i]));
    m_context->set_line_colour(s.colour);
    // A single point has no segment, so it is drawn as a line from the point to itself.
    if (n == 1) {
        m_context->draw_line(shown[0], shown[0]);
        return;
    }
    // The pen leaves a polyline's last pixel out; a stroke ends on it.
    m_context->draw_polyline(shown.data(), n);
    m_context->draw_line(shown[n - 1], shown[n - 1]);
}

void DrawingPage::draw()
{
    if (!m_context)
        return;
    m_context->begin_draw(false);
    m_context->push_clip();
    m_context->set_origin({0, 0});
    m_context->intersect_clip(m_display);
    // A transparent page paints only its strokes, so drawing it again cannot erase one that was
    // removed; undo_stroke allows for that.
    if (!m_transparent)
        fill(*m_context, m_display, m_background);
    for (uint32_t i = 0; i < m_strokes.count(); ++i)
        draw_stroke(m_strokes[i]);
    m_context->pop_clip();
    m_context->end_draw();
}

// ---- AnnotationOverlay ----

AnnotationOverlay::AnnotationOverlay(
    MetricsSource* metrics, DrawingContext* context, OverlayFrame* frame)
    : m_metrics(metrics)
    , m_context(context)
    , m_frame(frame)
{
    if (m_context)
        set_parent(m_context);
}

AnnotationOverlay::~AnnotationOverlay()
{
    // The frame may be going too: the drawing is saved without asking it.
    m_frame = nullptr;
    close_item();
    detach();
}

int32_t AnnotationOverlay::metric(int32_t key)
{
    // Without a source of its own the overlay uses the interface's general metrics.
    return m_metrics ? m_metrics->metric(key) : ui_metric(key);
}

void AnnotationOverlay::set_icons(const Bitmap& undo, const Bitmap& remove)
{
    m_undo_icon = undo;
    m_delete_icon = remove;
}

// Shows the drawings found in the given range of the store and returns whether there are any tabs.
// A call with the same range and store does not read the list again, so marks set by delete_item
// stay.
bool AnnotationOverlay::set_range(uint32_t start, uint32_t end, BookAnnotationFile* store)
{
    if (store != m_store.get() || start != m_range_start || end != m_range_end) {
        // A drawing goes back to the file it came from.
        if (store != m_store.get())
            close_item();
        m_store = Ref<BookAnnotationFile>(store);
        m_range_start = start;
        m_range_end = end;
        refresh_items();
    }
    m_shown = m_items.count() > 0 ? 1 : 0;
    // A change of range alone does not close the drawing above; it is closed here if it has no tab
    // in the new list.
    if (m_open && index_of(m_open_id) < 0)
        close_item();
    if (m_shown)
        lay_out_in_view();
    return m_shown != 0;
}

bool AnnotationOverlay::reset(bool forget_store)
{
    bool was_open = m_open != 0;
    // The order matters: the open drawing is saved while m_store is still set, the empty range
    // then makes refresh_items clear the list, and the store is let go last.
    close_item();
    m_range_start = m_range_end = 0;
    refresh_items();
    m_shown = 0;
    if (forget_store)
        m_store.reset();
    return was_open;
}

// Rebuilds the tabs from the store, stacked from 0 downwards: with a tab height of 20 their tops
// are 0, 20, 40. The tops are relative to the overlay, so moving it needs no rebuild.
void AnnotationOverlay::refresh_items()
{
    m_items.clear();
    m_pressed_item = -1;
    if (!m_store || m_range_start == m_range_end)
        return;
    BookmarkCursor cursor;
    int32_t top = 0, height = metric(METRIC_TAB_HEIGHT);
    for (uint32_t id = m_store->find_bookmark_at(m_range_start, m_range_end, cursor);
         id != ANNOTATION_NO_RECORD; id = m_store->next_bookmark(cursor)) {
        if (m_store->bookmark_kind(id) != ANNOTATION_DRAWING)
            continue;
        uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
        // The store's calls return non-zero on failure, here and below, so a bookmark that cannot
        // be read gets no tab.
        if (m_store->read_bookmark(id, start, end, primary, secondary, value))
            continue;
        // The bookmark's value is the packed background colour that close_item stores; paint_tabs
        // fills the tab with it.
        if (m_items.append({id, value, top, height}) < 0)
            break;
        top += height;
    }
}

// Creates the annotation through the frame, then gives it an empty drawing. The new item gets a
// tab but is not opened. Its label is the text at the position and the page, such as "Some words
// (12)".
uint32_t AnnotationOverlay::new_item(bool transparent)
{
    if (!m_store || !m_frame)
        return NO_OVERLAY_ITEM;
    SharedWString label;
    m_frame->text_at_position(label);
    static const char16_t OPEN[] = u" (";
    if (!label.append_chars(OPEN, 2) || !label.append_int(m_frame->current_page())
        || !label.append_chars(u")", 1))
        return NO_OVERLAY_ITEM;
    uint32_t id
        = m_frame->add_note_annotation(m_range_start, m_range_end, ANNOTATION_DRAWING, 0, label);
    if (id == NO_OVERLAY_ITEM || !m_store)
        return NO_OVERLAY_ITEM;
    DrawingPage empty(m_context);
    empty.set_background(WHITE);
    empty.set_transparent(transparent);
    std::vector<uint8_t> record;
    uint32_t packed = 0;
    // The empty record must be in place because open_item refuses bytes that load cannot read. If
    // any step fails, the annotation just added is deleted again.
    if (!empty.save(record, packed)
        || m_store->set_bookmark_bytes(id, record.data(), uint32_t(record.size()))
        || m_store->set_bookmark_value(id, packed)) {
        m_frame->delete_annotation(id);
        return NO_OVERLAY_ITEM;
    }
    refresh_items();
    m_shown = m_items.count() > 0 ? 1 : 0;
    lay_out_in_view();
    invalidate(m_list);
    return id;
}

bool AnnotationOverlay::open_item(uint32_t id)
{
    // The drawing that was open is saved and closed first, and it stays closed if the new one
    // cannot be opened.
    close_item();
    if (!m_store || id == DELETED_OVERLAY_ITEM)
        return false;
    uint32_t start = 0, end = 0, primary = 0, secondary = 0, value = 0;
    if (m_store->read_bookmark(id, start, end, primary, secondary, value))
        return false;
    uint32_t length = 0;
    const uint8_t* data = m_store->bookmark_bytes(id, length);
    std::vector<uint8_t> record;
    try {
        if (data)
            record.assign(data, data + length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto page = std::make_unique<DrawingPage>(m_context);
    // A bookmark without bytes leaves the record empty, and load refuses it. The page is handed to
    // m_page only after loading, so a failure leaves the overlay closed.
    if (!page->load(record.data(), uint32_t(record.size()), primary, secondary, value))
        return false;
    m_page = std::move(page);
    m_open_id = id;
    m_open = 1;
    m_drawing = false;
    // The open state and id are set before this, because lay_out uses them to pick the columns and
    // give the page its display rectangle.
    lay_out_in_view();
    if (m_frame)
        m_frame->repaint_area();
    return true;
}

void AnnotationOverlay::toggle_item(int32_t index)
{
    if (index < 0 || uint32_t(index) >= m_items.count())
        return;
    uint32_t id = m_items[uint32_t(index)].id;
    if (id == DELETED_OVERLAY_ITEM)
        return;
    if (m_open && id == m_open_id)
        close_item();
    else
        open_item(id);
    lay_out_in_view();
    invalidate(m_rect);
}

// Saves the open drawing and returns whether the save worked, not whether something was closed:
// the overlay closes even when the store refuses the bytes. The frame is needed only for the new
// layout, so this also works from the destructor.
bool AnnotationOverlay::close_item()
{
    if (!m_open)
        return false;
    if (m_drawing) {
        // If the drawing closes in the middle of a stroke, the mouse capture taken in mouse_down
        // has to be given back here.
        m_drawing = false;
        release_mouse(0);
    }
    bool saved = false;
    std::vector<uint8_t> record;
    uint32_t packed = 0;
    if (m_store && m_page && m_page->save(record, packed))
        saved = !m_store->set_bookmark_bytes(m_open_id, record.data(), uint32_t(record.size()))
            && !m_store->set_bookmark_value(m_open_id, packed);
    m_page.reset();
    m_open = 0;
    m_open_id = NO_OVERLAY_ITEM;
    m_pressed_button = BUTTON_NONE;
    m_pressed_item = -1;
    // Before the first layout there is nothing to place again. m_open is already 0 here, so the
    // tabs return to the left edge.
    if (m_rect.width > 0 || m_rect.height > 0)
        lay_out_in_view();
    return saved;
}

bool AnnotationOverlay::delete_item()
{
    if (!m_open || !m_frame)
        return false;
    if (!m_frame->message_box(STR_CONFIRMATION, STR_DO_YOU_REALLY_WISH_TO, MESSAGE_QUESTION))
        return false;
    // The id is copied because close_item resets m_open_id.
    uint32_t id = m_open_id;
    close_item();
    int32_t index = index_of(id);
    // The item is marked and not removed, so the tabs below keep their places and indexes.
    // Painting and toggling skip the mark.
    if (index >= 0)
        m_items[uint32_t(index)].id = DELETED_OVERLAY_ITEM;
    m_frame->delete_annotation(id);
    lay_out_in_view();
    invalidate(m_rect);
    return true;
}

bool AnnotationOverlay::undo_stroke()
{
    if (!m_open || !m_page || !m_page->remove_last_stroke())
        return false;
    // A transparent page does not fill its background, so the removed stroke would stay visible.
    // The area is invalidated instead, and what lies beneath gets painted again.
    if (m_page->is_transparent())
        invalidate(m_page->display_rect());
    else
        m_page->draw();
    return true;
}

Rect AnnotationOverlay::drawing_bounds() const
{
    if (!m_shown || !m_open || !m_page || m_page->is_transparent())
        return {};
    // Growing the inner area by one takes in the frame lines around it. A transparent or closed
    // drawing gives an empty rectangle, since the content below it still shows.
    Rect r = m_inner;
    r.inflate(1, 1, 1, 1);
    return r;
}

int32_t AnnotationOverlay::index_of(uint32_t id) const
{
    for (uint32_t i = 0; i < m_items.count(); ++i)
        if (m_items[i].id == id)
            return int32_t(i);
    return -1;
}

Rect AnnotationOverlay::tab_rect(uint32_t index) const
{
    const Item& it = m_items[index];
    return {m_list.x, m_rect.y + it.top, m_list.width, it.height};
}

int32_t AnnotationOverlay::item_at(const Point& p) const
{
    if (!m_list.contains(p))
        return -1;
    for (uint32_t i = 0; i < m_items.count(); ++i)
        if (tab_rect(i).contains(p))
            return int32_t(i);
    return -1;
}

int32_t AnnotationOverlay::button_at(const Point& p) const
{
    if (!m_open || !m_tools.contains(p))
        return BUTTON_NONE;
    // Button numbers start at 1, with BUTTON_NONE for no button, so the rectangle of button b is
    // at b - 1.
    for (int32_t b = BUTTON_UNDO; b <= BUTTON_DELETE; ++b)
        if (m_buttons[b - 1].contains(p))
            return b;
    return BUTTON_NONE;
}

void AnnotationOverlay::lay_out_in_view()
{
    if (m_frame)
        lay_out(m_frame->view_rect());
}

void AnnotationOverlay::layout(const Rect& available, Rect& remaining)
{
    // The overlay lies over its frame's view, whatever its window's other
    // children leave (the frame takes the whole window); it takes nothing.
    remaining = available;
    lay_out(m_frame ? m_frame->view_rect() : available);
}

// Closed, only the tab list is placed, at the left edge. Open, the tools stand on the left, the
// tabs move to the right edge and the drawing fills the space between. Hit tests and painting use
// the rectangles set here, so it must run again after a change of the items or the open state.
void AnnotationOverlay::lay_out(const Rect& available)
{
    m_rect = available;
    int32_t tab_width = metric(METRIC_TAB_WIDTH);
    int32_t list_height = 0;
    for (uint32_t i = 0; i < m_items.count(); ++i)
        list_height = std::max(list_height, m_items[i].top + m_items[i].height);
    const Rect& r = available;
    for (Rect& b : m_buttons)
        b = {};
    m_tools = m_area = m_inner = {};
    m_tab_top = m_tab_height = 0;
    if (!m_open) {
        m_list = {r.x, r.y, tab_width, list_height};
        return;
    }
    m_list = {r.x + r.width - tab_width, r.y, tab_width, list_height};
    int32_t size = DEFAULT_BUTTON_SIZE;
    if (m_undo_icon && !m_undo_icon->is_empty())
        size = std::max(m_undo_icon->width(), m_undo_icon->height());
    m_button_size = size;
    // The column is five squares high for four buttons, with a gap before the last. With a size of
    // 12 they start at 0, 12, 24 and 48 below the top.
    m_tools = {r.x, r.y, size, 5 * size};
    m_buttons[0] = {r.x, r.y, size, size};
    m_buttons[1] = {r.x, r.y + size, size, size};
    m_buttons[2] = {r.x, r.y + 2 * size, size, size};
    m_buttons[3] = {r.x, r.y + 4 * size, size, size};
    // In a view 300 wide with tabs of 20 and buttons of 12, the area is 268 wide. A view too
    // narrow for both columns gives 0, not a negative width.
    m_area = {r.x + size, r.y, std::max(0, r.width - size - tab_width), r.height};
    int32_t index = index_of(m_open_id);
    if (index >= 0) {
        // The open item's tab is remembered so that paint_frame_lines can leave the border open
        // beside it. Both values stay 0 when the item has no tab.
        m_tab_top = r.y + m_items[uint32_t(index)].top;
        m_tab_height = m_items[uint32_t(index)].height;
    }
    m_inner = inset(m_area, 1);
    // This comes last, as the page works out its scale from the final inner area.
    if (m_page)
        m_page->set_display_rect(m_inner);
}

bool AnnotationOverlay::hit_test(const Point& p)
{
    if (!m_shown && !m_open)
        return false;
    return m_list.contains(p) || (m_open && (m_tools.contains(p) || m_area.contains(p)));
}

bool AnnotationOverlay::intersects(const Rect& r)
{
    return m_list.overlaps(r) || (m_open && (m_tools.overlaps(r) || m_area.overlaps(r)));
}

void AnnotationOverlay::invalidate(const Rect& r)
{
    if (m_context)
        m_context->invalidate(&r);
}

// Draws the outline in invert mode, so that clear_pressed can take it off by drawing the same
// rectangle once more. The previous mode is put back for later drawing.
void AnnotationOverlay::draw_highlight(const Rect& r)
{
    if (!m_context || r.is_empty())
        return;
    m_context->begin_draw(false);
    m_context->push_clip();
    m_context->set_origin({0, 0});
    int previous = m_context->set_invert_mode(1);
    m_context->set_line_colour(WHITE);
    m_context->draw_rect(r, false);
    m_context->set_invert_mode(previous);
    m_context->pop_clip();
    m_context->end_draw();
}

// An item's outline: its tab less the borders on its top, right and bottom.
static Rect item_outline(const Rect& tab)
{
    // A 40 by 20 tab at the origin gives an outline at (0, 1), 39 wide and 18 high.
    return {tab.x, tab.y + 1, tab.width - 1, tab.height - 2};
}

void AnnotationOverlay::clear_pressed()
{
    // The outline is drawn a second time at the same place to remove it, so this has to run before
    // the layout moves the tabs or buttons.
    if (m_pressed_item >= 0 && uint32_t(m_pressed_item) < m_items.count())
        draw_highlight(item_outline(tab_rect(uint32_t(m_pressed_item))));
    if (m_pressed_button != BUTTON_NONE)
        draw_highlight(m_buttons[m_pressed_button - 1]);
    m_pressed_item = -1;
    m_pressed_button = BUTTON_NONE;
}

// Tries the drawing area, then the tools, then the tabs. A press elsewhere closes an open drawing
// and is used up by that; with none open it returns false.
bool AnnotationOverlay::mouse_down(const Point& p)
{
    if (m_open && m_inner.contains(p)) {
        m_drawing = true;
        m_last = m_anchor = p;
        // Both ends are the same point, so a click without movement still leaves a dot.
        if (m_page)
            m_page->add_point(p, p, m_pen, true, false);
        capture_mouse(false);
        return true;
    }
    int32_t button = button_at(p);
    if (button != BUTTON_NONE) {
        m_pressed_button = button;
        draw_highlight(m_buttons[button - 1]);
        capture_mouse(false);
        return true;
    }
    int32_t index = item_at(p);
    if (index >= 0) {
        m_pressed_item = index;
        draw_highlight(item_outline(tab_rect(uint32_t(index))));
        capture_mouse(false);
        return true;
    }
    if (m_open) {
        close_item();
        invalidate(m_rect);
        return true;
    }
    return false;
}

// Adds a segment for each move and thins the stroke on the way. m_last is the stroke's current end
// and m_anchor the point kept before it; while the pen runs straight, the end moves on and the
// anchor stays.
bool AnnotationOverlay::mouse_move(uint32_t, const Point& p)
{
    if (!m_drawing || !m_page)
        return false;
    // Outside the area nothing is added, but the position is followed. When the pointer returns,
    // its first point inside only sets m_last; the next one starts a new stroke there, so no line
    // is drawn across the gap.
    if (!m_inner.contains(p) || !m_inner.contains(m_last)) {
        m_last = m_anchor = p;
        return true;
    }
    int64_t d1x = int64_t(p.x) - m_last.x, d1y = int64_t(p.y) - m_last.y;
    int64_t d2x = int64_t(m_anchor.x) - m_last.x, d2y = int64_t(m_anchor.y) - m_last.y;
    int64_t test;
    // A negative product means the pen goes on away from the anchor, and the squared cross product
    // measures the bend. From (0,0) over (10,0) to (20,0) it is 0, so the middle point is
    // replaced; to (20,1) it is 100, so that point stays.
    if (d1x * d2x + d1y * d2y < 0) {
        int64_t cross = d1x * d2y - d1y * d2x;
        test = cross * cross;
    } else {
        // Here the pen turns back or has only just started. The squared lengths are summed, so
        // only tiny steps are merged: right after a press, a move by (1,2) gives 5 and is merged,
        // while (3,3) gives 18 and is kept.
        test = d1x * d1x + d1y * d1y + d2x * d2x + d2y * d2y;
    }
    bool straight = test < STRAIGHT_LIMIT;
    m_page->add_point(m_last, p, m_pen, true, straight);
    // The old end has become a fixed corner, so the next bend is measured from it.
    if (!straight)
        m_anchor = m_last;
    m_last = p;
    return true;
}

bool AnnotationOverlay::mouse_up(const Point& p)
{
    if (m_drawing) {
        // The stroke already ends where the button comes up when it did not move.
        if (m_page && m_inner.contains(p) && !(p == m_last))
            m_page->add_point(m_last, p, m_pen, true, false);
        m_drawing = false;
        release_mouse(0);
        return true;
    }
    // Copied first because clear_pressed resets both fields. The highlight must also go before
    // toggle_item, which moves the tab list to the other edge.
    int32_t pressed_item = m_pressed_item, pressed_button = m_pressed_button;
    release_mouse(0);
    clear_pressed();
    // A tab or button acts only if the mouse comes up on the one it went down on; sliding off
    // cancels it, though the event still counts as handled.
    if (pressed_item >= 0 && item_at(p) == pressed_item) {
        toggle_item(pressed_item);
        return true;
    }
    if (m_open && pressed_button != BUTTON_NONE && button_at(p) == pressed_button) {
        if (pressed_button == BUTTON_UNDO)
            undo_stroke();
        else if (pressed_button == BUTTON_DELETE)
            delete_item();
    }
    return pressed_item >= 0 || pressed_button != BUTTON_NONE;
}

void AnnotationOverlay::paint_tools()
{
    DrawingContext& dc = *m_context;
    Colour book = m_frame ? m_frame->book_background() : WHITE;
    fill(dc, m_buttons[BUTTON_PEN - 1], m_pen);
    fill(dc, m_buttons[BUTTON_BACKGROUND - 1], m_page ? m_page->background() : WHITE);
    // The two arrays run in parallel: each icon is drawn at the place with the same index. A
    // missing icon leaves a plain square in the book's background colour.
    const Bitmap* icons[] = {&m_undo_icon, &m_delete_icon};
    const Rect* places[] = {&m_buttons[BUTTON_UNDO - 1], &m_buttons[BUTTON_DELETE - 1]};
    for (int i = 0; i < 2; ++i) {
        fill(dc, *places[i], book);
        if (*icons[i])
            dc.draw_icon(*places[i], nullptr, *icons[i], {});
    }
}

// Draws the border around the area and opens its right side beside the open item's tab, in the
// page's colour, so that tab and page look joined.
void AnnotationOverlay::paint_frame_lines()
{
    DrawingContext& dc = *m_context;
    const Rect& a = m_area;
    if (a.is_empty())
        return;
    int32_t right = a.right() - 1, bottom = a.bottom() - 1;
    dc.set_line_colour(BLACK);
    dc.draw_line({a.x, a.y}, {right, a.y});
    dc.draw_line({a.x, a.y}, {a.x, bottom});
    dc.draw_line({a.x, bottom}, {right, bottom});
    // The opening covers the same rows as item_outline. With the area from 0 to 199 and a tab at
    // 20 of height 20 it runs from 21 to 38, and the black parts from 0 to 20 and 39 to 199.
    int32_t join_top = std::max(a.y, m_tab_top + 1);
    int32_t join_bottom = std::min(bottom, m_tab_top + m_tab_height - 2);
    // Without a tab, or when the tab lies outside the area's height, the right side is drawn as
    // one full line.
    if (m_tab_height < 3 || join_top > join_bottom) {
        dc.draw_line({right, a.y}, {right, bottom});
        return;
    }
    if (join_top > a.y)
        dc.draw_line({right, a.y}, {right, join_top - 1});
    if (join_bottom < bottom)
        dc.draw_line({right, join_bottom + 1}, {right, bottom});
    dc.set_line_colour(m_page ? m_page->background() : WHITE);
    dc.draw_line({right, join_top}, {right, join_bottom});
}

void AnnotationOverlay::paint_tabs()
{
    DrawingContext& dc = *m_context;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        // A deleted item leaves a gap in the column, since the others keep their tops.
        if (m_items[i].id == DELETED_OVERLAY_ITEM)
            continue;
        Rect t = tab_rect(i);
        if (t.is_empty())
            continue;
        int32_t right = t.right() - 1, bottom = t.bottom() - 1;
        fill(dc, item_outline(t), unpack_drawing_colour(m_items[i].colour));
        dc.set_line_colour(BLACK);
        // Top, right and bottom get a line; the left side stays open, where the drawing area meets
        // the tabs of an open item.
        dc.draw_line({t.x, t.y}, {right, t.y});
        dc.draw_line({right, t.y}, {right, bottom});
        dc.draw_line({t.x, bottom}, {right, bottom});
    }
}

void AnnotationOverlay::paint(const Rect*)
{
    if (!m_shown || !m_context)
        return;
    m_context->begin_draw(false);
    m_context->push_clip();
    m_context->set_origin({0, 0});
    // The page paints first and clips itself to the inner area; the tools and the border then go
    // around it, and the tabs come last. A closed overlay paints its tabs alone.
    if (m_open && m_page) {
        m_page->draw();
        paint_tools();
        paint_frame_lines();
    }
    paint_tabs();
    m_context->pop_clip();
    m_context->end_draw();
}

} // namespace quil
