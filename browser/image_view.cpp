// The image view of a picture file: zoom arithmetic in 1/256 units, the
// mouse and key handling that pans and zooms, the commands, painting and
// the "IMVW" record.
#include "browser/image_view.h"

#include "browser/book_documents.h"
#include "browser/document_factory.h"
#include "browser/page_frame.h"
#include "database/page_document.h"
#include "platform/gfx/device_context.h"
#include "widgets/drawing_context.h"

#include <algorithm>

namespace quil {

namespace {

// The key events the view reacts to besides the arrows and pages.
constexpr uint32_t KEY_BACK = 13;

// The product is taken in 64 bits, so large sizes do not overflow before the division, which
// truncates toward zero. A zero divisor gives 0; the conversions reach that case while the scaled
// or image size is still 0.
int32_t scale_by(int32_t value, int32_t times, int32_t divisor)
{
    return divisor ? int32_t(int64_t(value) * times / divisor) : 0;
}

// One axis of the clamp: a larger picture keeps its far edge at or past
// the view's, a smaller one is centred (the odd pixel to the far side).
int32_t clamp_axis(int32_t offset, int32_t view, int32_t scaled)
{
    // With a view of 100 and a picture of 300 the offset may run from -200 (far edge aligned) to 0
    // (near edge aligned).
    if (scaled > view) {
        if (offset > 0)
            return 0;
        if (offset < view - scaled)
            return view - scaled;
        return offset;
    }
    // A view of 103 and a picture of 100 give 3 >> 1 = 1, leaving 1 pixel before the picture and 2
    // after it. Equal sizes give 0.
    return (view - scaled) >> 1;
}

void fill(DrawingContext& dc, const Rect& r, Colour c)
{
    // Empty or negative rectangles are dropped here, so paint can pass its background bands
    // without testing them.
    if (r.width <= 0 || r.height <= 0)
        return;
    dc.set_line_colour(c);
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

// Assembles the bytes by shifts, most significant first, so the host's byte order does not matter;
// it matches the big-endian words save_record writes.
uint32_t read_be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// ---- the holder ----

bool ImageHolder::set_image(DataSource& source)
{
    return m_image.build(source);
}

bool ImageHolder::set_image(const uint8_t* data, size_t size)
{
    return m_image.build(data, size);
}

Size ImageHolder::image_size() const
{
    const Bitmap& b = m_image.image();
    return b ? Size {b->width(), b->height()} : Size {};
}

bool ImageHolder::prepare_scaled_copy(const Size& size)
{
    return m_image.make_shrunk_copy(image_size(), size);
}

// ---- conversions ----

int32_t ImageView::ZoomState::view_to_image_x(int32_t x) const
{
    // View to image takes the offset off first and then scales. For a picture 1000 wide shown 500
    // wide at offset 20, view x 120 gives 100 * 1000 / 500 = 200. The result is not limited to the
    // picture: points beside it come out negative or past its width.
    return scale_by(x - offset_x, image_width, scaled_width);
}

int32_t ImageView::ZoomState::view_to_image_y(int32_t y) const
{
    return scale_by(y - offset_y, image_height, scaled_height);
}

int32_t ImageView::ZoomState::image_to_view_x(int32_t x) const
{
    // The inverse multiplies first and adds the offset last: image x 200 in the same picture gives
    // 500 * 200 / 1000 + 20 = 120.
    return scale_by(scaled_width, x, image_width) + offset_x;
}

int32_t ImageView::ZoomState::image_to_view_y(int32_t y) const
{
    return scale_by(scaled_height, y, image_height) + offset_y;
}

// ---- the view ----

ImageView::ImageView(DrawingContext* context, FrameController* controller)
    : m_context(context)
    , m_controller(controller)
    , m_holder(context)
{
}

ImageView::~ImageView() = default;

bool ImageView::set_image(DataSource& source)
{
    // The holder reports success while this method reports failure, hence the negated return.
    // After a failure m_zoom keeps its former sizes, and m_has_image is what stops paint and the
    // mouse handlers from using them.
    m_has_image = m_holder.set_image(source);
    if (m_has_image) {
        Size s = m_holder.image_size();
        set_image_size(s.width, s.height);
    }
    return !m_has_image;
}

bool ImageView::set_image(const uint8_t* data, size_t size)
{
    m_has_image = m_holder.set_image(data, size);
    if (m_has_image) {
        Size s = m_holder.image_size();
        set_image_size(s.width, s.height);
    }
    return !m_has_image;
}

void ImageView::set_image_size(int32_t width, int32_t height)
{
    ZoomState& z = m_zoom;
    z.image_width = width;
    z.image_height = height;
    z.scale = ZOOM_ACTUAL_SIZE;
    z.scaled_width = width;
    z.scaled_height = height;
    z.image_known = true;
    // The view becomes active only when both the picture and the view rectangle are known. This
    // method and layout can run in either order; the second one turns it on.
    z.active = z.view_known;
    clamp();
}

// Must follow a change to the offsets, the scaled size or the view size, because paint and the
// conversions use the offsets as they stand.
void ImageView::clamp()
{
    ZoomState& z = m_zoom;
    z.offset_x = clamp_axis(z.offset_x, z.view_width, z.scaled_width);
    z.offset_y = clamp_axis(z.offset_y, z.view_height, z.scaled_height);
}

void ImageView::fit_whole()
{
    ZoomState& z = m_zoom;
    if (z.image_width <= 0 || z.image_height <= 0)
        return;
    // The axis with the smaller ratio limits the size. A view of 400x300 and a picture of 800x400
    // give 128 and 192, so the scale is 128 and the picture is shown at 400x200.
    uint32_t ratio_x = uint32_t(z.view_width) * 256u / uint32_t(z.image_width);
    uint32_t ratio_y = uint32_t(z.view_height) * 256u / uint32_t(z.image_height);
    z.scale = std::min(ratio_x, ratio_y);
    // The limiting side is copied from the view instead of being computed from the rounded scale.
    // A 300 wide picture in a 100 wide view has scale 85, which would give only 99 pixels. The
    // offsets are left alone, so callers clamp afterwards.
    if (ratio_x < ratio_y) {
        z.scaled_width = z.view_width;
        z.scaled_height = scale_by(z.view_width, z.image_height, z.image_width);
    } else {
        z.scaled_height = z.view_height;
        z.scaled_width = scale_by(z.image_width, z.view_height, z.image_height);
    }
}

void ImageView::fit_width()
{
    ZoomState& z = m_zoom;
    if (z.image_width <= 0)
        return;
    z.scaled_width = z.view_width;
    // The height follows the width and may exceed the view's; the rest is then reached by panning.
    // A picture narrower than the view is enlarged.
    z.scaled_height = scale_by(z.image_height, z.view_width, z.image_width);
    z.scale = uint32_t(z.view_width) * 256u / uint32_t(z.image_width);
    clamp();
}

void ImageView::actual_size()
{
    ZoomState& z = m_zoom;
    z.scale = ZOOM_ACTUAL_SIZE;
    z.scaled_width = z.image_width;
    z.scaled_height = z.image_height;
    // The offsets are not chosen here, only brought back into range, so a caller that wants a
    // particular place sets them first.
    clamp();
}

void ImageView::zoom_by(uint32_t factor, const Point& at)
{
    ZoomState& z = m_zoom;
    // The image point under the pointer has to be read before the scaled size changes, since the
    // conversion uses the old size and offset.
    int32_t image_x = z.view_to_image_x(at.x);
    int32_t image_y = z.view_to_image_y(at.y);
    uint64_t product = uint64_t(factor) * z.scale;
    // A product past the limit leaves scale and size as they were. The limit is 7680 * 256 + 255,
    // the largest product that still shifts down to 7680.
    if (product <= ZOOM_PRODUCT_LIMIT) {
        uint32_t scale = uint32_t(product >> 8);
        // Snapping makes one step in and one step out cancel: 256 goes to 307, then 307 * 204 >> 8
        // = 244 falls in the band and becomes 256. A step out from 256 gives 204, just below the
        // band, so it is kept.
        if (scale >= ZOOM_SNAP_LOW && scale <= ZOOM_SNAP_HIGH)
            scale = ZOOM_ACTUAL_SIZE;
        z.scale = scale;
        // Sizes are derived from the picture's own size, not from the previous scaled size, so
        // their rounding does not build up from step to step.
        z.scaled_width = int32_t(int64_t(z.image_width) * scale / 256);
        z.scaled_height = int32_t(int64_t(z.image_height) * scale / 256);
    }
    // The image point under the pointer stays there.
    z.offset_x = at.x - scale_by(z.scaled_width, image_x, z.image_width);
    z.offset_y = at.y - scale_by(z.scaled_height, image_y, z.image_height);
    // Zooming out stops at the whole picture (or at actual size when that
    // fits).
    if (z.active && z.zoomed_out() && z.fits_view()) {
        // For an 800x400 picture in a 400x300 view, a step from scale 129 to 102 gives 318x159,
        // which fits, so fit_whole brings it back to 400x200.
        if (z.view_width >= z.image_width && z.view_height >= z.image_height)
            actual_size();
        else
            fit_whole();
    }
    // The clamp has the last word: near an edge, or when the picture is smaller than the view, the
    // point under the pointer may move after all.
    clamp();
}

void ImageView::pan(const Point& p)
{
    ZoomState& z = m_zoom;
    if (z.click_mode != CLICK_PAN || !z.anchor_known)
        return;
    int32_t old_x = z.offset_x, old_y = z.offset_y;
    // The picture travels two pixels for each pixel the pointer moves.
    z.offset_x += 2 * (p.x - z.anchor.x);
    z.offset_y += 2 * (p.y - z.anchor.y);
    clamp();
    // The anchor follows the pointer even when the clamp held the picture back, so reversing the
    // drag at an edge moves it at once.
    z.anchor = p;
    // The shift is measured after the clamp, so it is the distance really moved and can be used to
    // scroll the surface.
    Point shift {z.offset_x - old_x, z.offset_y - old_y};
    if (shift == Point {})
        return;
    // In the first two cases paint copies pixels without scaling, so the whole view is redrawn.
    // Otherwise paint would stretch the picture, and the scroll below limits the redrawing to the
    // uncovered strips.
    if (z.at_actual_size() || m_holder.has_scaled_copy() || !m_context) {
        repaint();
        return;
    }
    // Move what is on the surface and draw only the strips it uncovers.
    m_context->begin_draw(false);
    m_context->scroll_rect(m_rect, shift);
    m_context->end_draw();
    Rect side, band;
    m_rect.scroll_exposed(shift.x, shift.y, side, band);
    repaint_rect(side);
    repaint_rect(band);
}

// ---- state ----

bool ImageView::save_record(ByteStream& stream) const
{
    uint32_t words[3]
        = {IMAGE_VIEW_RECORD_MAGIC, IMAGE_VIEW_RECORD_VERSION, uint32_t(m_view_value)};
    stream.write_u32_array_be(words, 3);
    return stream.is_ok();
}

bool ImageView::restore_record(ByteStream& stream)
{
    // A short stream is refused before anything is read. Once the read has begun the 12 bytes are
    // consumed even if the magic or version is wrong, but m_view_value changes only after both
    // match.
    if (stream.remaining() < IMAGE_VIEW_RECORD_SIZE)
        return false;
    uint8_t bytes[IMAGE_VIEW_RECORD_SIZE];
    stream.read(bytes, IMAGE_VIEW_RECORD_SIZE);
    if (!stream.is_ok() || read_be32(bytes) != IMAGE_VIEW_RECORD_MAGIC
        || read_be32(bytes + 4) != IMAGE_VIEW_RECORD_VERSION)
        return false;
    m_view_value = int32_t(read_be32(bytes + 8));
    return true;
}

bool ImageView::save_state(int32_t position[2], ByteStream& state)
{
    position[0] = -1;
    // The value goes out twice, in the position and in the record; restore_state reads only the
    // record and ignores the position.
    position[1] = m_view_value;
    return save_record(state);
}

bool ImageView::restore_state(const int32_t position[2], ByteStream& state)
{
    return restore_record(state);
}

// ---- mouse and keys ----

bool ImageView::mouse_down(const Point& p)
{
    ZoomState& z = m_zoom;
    if (!z.active || !m_has_image)
        return false;
    Point at = to_view(p);
    if (z.click_mode == CLICK_ZOOM_IN || z.click_mode == CLICK_ZOOM_OUT) {
        // The copy was made for the old size, and paint prefers a copy whenever the picture is not
        // at actual size, so it must go before the new scale is drawn.
        m_holder.release_scaled_copy();
        zoom_by(z.click_mode == CLICK_ZOOM_IN ? ZOOM_IN_FACTOR : ZOOM_OUT_FACTOR, at);
        repaint();
        if (m_controller)
            m_controller->refresh_controls();
    } else if (z.zoomed_out() && !m_holder.has_scaled_copy()) {
        (void)m_holder.prepare_scaled_copy({z.scaled_width, z.scaled_height});
    }
    // The anchor is in view coordinates, like the points pan receives from mouse_move.
    z.anchor = at;
    z.anchor_known = true;
    return true;
}

bool ImageView::mouse_move(uint32_t buttons, const Point& p)
{
    if (!buttons || !m_zoom.active || !m_has_image)
        return false;
    // A picture that fits is centred on both axes and has nowhere to go, but the move still counts
    // as handled.
    if (m_zoom.fits_view())
        return true;
    pan(to_view(p));
    return true;
}

bool ImageView::mouse_up(const Point&)
{
    if (!m_zoom.active || !m_has_image)
        return false;
    // During the drag pan may have scrolled the surface and redrawn strips only, so the release
    // redraws the whole view of an overflowing picture.
    if (m_zoom.scaled_width > m_zoom.view_width || m_zoom.scaled_height > m_zoom.view_height)
        repaint();
    m_zoom.anchor_known = false;
    return true;
}

void ImageView::simulate_drag(const Point& to)
{
    Point origin {m_rect.x, m_rect.y};
    // The press is at (8, 8) inside the view, so the distance moved is the target minus 8 on each
    // axis, then doubled by pan. The nonzero button value is needed for mouse_move to act.
    mouse_down({origin.x + 8, origin.y + 8});
    mouse_move(1, {origin.x + to.x, origin.y + to.y});
}

bool ImageView::key(const KeyEvent& e)
{
    switch (e.code & 0xFF) {
    case KEY_EDIT_ENTER:
        // The controller's user-action hook takes the key.
        if (!m_controller)
            return false;
        m_controller->on_user_action(0, 0);
        return true;
    case KEY_PAGE_DOWN:
    case KEY_DOWN:
        // From (8, 8) to (8, 0) is 8 up, so the vertical offset drops by 16 and a lower part of
        // the picture comes into view. The paging keys move by the same amount as the arrows.
        simulate_drag({8, 0});
        return false;
    case KEY_PAGE_UP:
    case KEY_UP:
        simulate_drag({8, 16});
        return false;
    case KEY_RIGHT:
        simulate_drag({0, 8});
        return false;
    case KEY_LEFT:
        simulate_drag({16, 8});
        return false;
    case KEY_BACK:
    case KEY_ESCAPE:
        if (m_controller)
            m_controller->execute(RC_HISTORY_BACK, 0);
        return false;
    default:
        return false;
    }
}

// ---- commands ----

void ImageView::after_zoom()
{
    // The copy is released before the repaint for the same reason as in mouse_down: it has the
    // size of the previous zoom.
    m_holder.release_scaled_copy();
    repaint();
    if (m_controller)
        m_controller->refresh_controls();
}

void ImageView::do_command(int command)
{
    ZoomState& z = m_zoom;
    Point centre {z.view_width / 2, z.view_height / 2};
    switch (command) {
    case RC_ZOOM_IN:
    case RC_ZOOM_IN_STEP:
        zoom_by(ZOOM_IN_FACTOR, centre);
        break;
    case RC_ZOOM_OUT:
    case RC_ZOOM_OUT_STEP:
        zoom_by(ZOOM_OUT_FACTOR, centre);
        break;
    case RC_BACK:
        if (m_controller)
            m_controller->execute(RC_HISTORY_BACK, 0);
        return;
    case RC_CLICK_ZOOM_IN:
        // A click mode only affects later presses, so nothing is redrawn and a scaled copy stays
        // valid.
        z.click_mode = CLICK_ZOOM_IN;
        return;
    case RC_CLICK_ZOOM_OUT:
        z.click_mode = CLICK_ZOOM_OUT;
        return;
    case RC_FIT_WHOLE:
        fit_whole();
        clamp();
        break;
    case RC_ACTUAL_SIZE:
        // Centres the picture before actual_size clamps it. A 1000 wide picture in a 400 wide view
        // gets offset -300, showing its columns 300 to 699.
        z.offset_x = (z.view_width - z.image_width) >> 1;
        z.offset_y = (z.view_height - z.image_height) >> 1;
        actual_size();
        break;
    case RC_FIT_WIDTH:
        fit_width();
        break;
    case RC_PREPARE_COPY:
        // Builds the copy ahead of a drag. It returns instead of breaking because after_zoom would
        // release the copy again.
        if (m_has_image && z.zoomed_out() && !m_holder.has_scaled_copy())
            (void)m_holder.prepare_scaled_copy({z.scaled_width, z.scaled_height});
        return;
    default:
        return;
    }
    after_zoom();
}

bool ImageView::is_command_enabled(int command)
{
    const ZoomState& z = m_zoom;
    switch (command) {
    case RC_ZOOM_IN_STEP:
        // Clearing the low byte compares whole scales, so the step is enabled while the next scale
        // is below 7680. At 6404 the product 1966028 passes; at 6405 it is 1966335, masks to
        // 1966080 and disables the command.
        return ((uint64_t(z.scale) * ZOOM_IN_FACTOR) & ~uint64_t(0xFF)) < ZOOM_ENABLED_LIMIT;
    case RC_ZOOM_OUT_STEP:
        // At or below actual size a picture that fits cannot shrink further, because zoom_by puts
        // it back to the fitted or actual size.
        return z.scale > ZOOM_ACTUAL_SIZE || !z.fits_view();
    case RC_IMAGE_COMMANDS_LAST:
        return !z.fits_view();
    default:
        return command == RC_HISTORY_BACK
            || (command >= RC_CLICK_ZOOM_IN && command <= RC_IMAGE_COMMANDS_LAST);
    }
}

// ---- layout and painting ----

void ImageView::layout(const Rect& available, Rect& remaining)
{
    m_zoom.view_width = available.width;
    m_zoom.view_height = available.height;
    m_zoom.view_known = true;
    m_zoom.active = m_zoom.image_known;
    // A resize keeps the scale and only recentres or limits the offsets; a fitted picture is not
    // fitted again.
    clamp();
    m_rect = available;
    // The remaining area is empty: the view takes the whole rectangle.
    remaining = {available.x, available.y, 0, 0};
}

void ImageView::repaint()
{
    repaint_rect(m_rect);
}

void ImageView::repaint_rect(const Rect& r)
{
    if (m_context && r.width > 0 && r.height > 0)
        m_context->invalidate(&r);
}

void ImageView::paint(const Rect* r)
{
    DrawingContext* dc = m_context;
    // The rectangle only decides whether to paint; past this test the whole view is drawn.
    if (!dc || m_rect.is_empty() || (r && !r->overlaps(m_rect)))
        return;
    const ZoomState& z = m_zoom;
    dc->begin_draw(false);
    dc->push_clip();
    dc->set_origin({0, 0});
    dc->intersect_clip(m_rect);
    if (!m_has_image || !z.active) {
        fill(*dc, m_rect, m_background);
    } else {
        // The scaled picture's rectangle clipped to the view (view units).
        Rect view {0, 0, z.view_width, z.view_height};
        Rect placed {z.offset_x, z.offset_y, z.scaled_width, z.scaled_height};
        Rect shown;
        // With no overlap the shown rectangle is empty at the origin, which makes the bottom band
        // below cover the whole view.
        if (!placed.intersect(view, shown))
            shown = {};
        int32_t right = shown.x + shown.width, bottom = shown.y + shown.height;
        Point at {m_rect.x, m_rect.y};
        auto moved = [&](Rect x) {
            x.x += at.x;
            x.y += at.y;
            return x;
        };
        // Four bands surround the shown part without overlapping it. For a 60x40 picture at (20,
        // 20) in a 100x80 view they are 100x20 above, 20x40 at the right, 100x20 below and 20x40
        // at the left.
        fill(*dc, moved({0, 0, z.view_width, shown.y}), m_background);
        fill(*dc, moved({right, shown.y, z.view_width - right, shown.height}), m_background);
        fill(*dc, moved({0, bottom, z.view_width, z.view_height - bottom}), m_background);
        fill(*dc, moved({0, shown.y, shown.x, shown.height}), m_background);
        if (shown.width > 0 && shown.height > 0) {
            platform::DeviceContext source;
            Rect target = moved(shown);
            if (z.at_actual_size()) {
                source.select_surface(m_holder.image());
                // The source point is the part of the picture hidden before the view's edge:
                // offset -50 with shown.x 0 starts at column 50. The scaled copy below uses the
                // same arithmetic because its pixels are already at the shown size.
                dc->blit_from(&source, {shown.x - z.offset_x, shown.y - z.offset_y}, target);
            } else if (m_holder.has_scaled_copy()) {
                source.select_surface(m_holder.scaled_copy());
                dc->blit_from(&source, {shown.x - z.offset_x, shown.y - z.offset_y}, target);
            } else {
                // The image under the view's corners, clipped to the image.
                int32_t x0 = std::clamp(z.view_to_image_x(0), 0, z.image_width);
                int32_t y0 = std::clamp(z.view_to_image_y(0), 0, z.image_height);
                // The view's far corner can lie beyond a picture that is smaller than the view on
                // this axis; the clamp then ends the source at the picture's edge.
                int32_t x1 = std::clamp(z.view_to_image_x(z.view_width), 0, z.image_width);
                int32_t y1 = std::clamp(z.view_to_image_y(z.view_height), 0, z.image_height);
                source.select_surface(m_holder.image());
                if (x1 > x0 && y1 > y0)
                    dc->stretch_from(&source, {x0, y0, x1 - x0, y1 - y0}, target);
            }
        }
    }
    dc->pop_clip();
    dc->end_draw();
}

// ---- the frame's picture files ----

std::unique_ptr<ImageView> make_picture_file_view(PageFrame& frame)
{
    // The cast gives null both for a missing document and for one of another type.
    auto* file = dynamic_cast<FilePageDocument*>(frame.document());
    if (!file || file->type() != FILE_DOCUMENT_MEDIA)
        return nullptr;
    Ref<DataSource> source = file->whole_file_source();
    if (!source)
        return nullptr;
    auto view = std::make_unique<ImageView>(frame.drawing_context(), frame.controller());
    // A true result means failure here, so the new view is dropped and the caller gets none.
    if (view->set_image(*source))
        return nullptr;
    PageDisplaySettings settings;
    frame.fill_display_settings(settings);
    view->set_background(settings.background);
    return view;
}

} // namespace quil
