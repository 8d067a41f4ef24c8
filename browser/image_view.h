// The image view: how a frame shows a picture file (a GIF or BMP opened as
// a document of its own) in place of the page view. The view draws the
// picture scaled and offset inside its rectangle, zooms in steps of 307/256
// and 204/256 about a point (scale in 1/256 units, integer arithmetic,
// never past thirty times actual size), fits the picture to the view or to
// its width, shows it at actual size and pans it with the mouse or the
// arrow keys. Only its 32-bit view value travels with the frame's history,
// in a 12-byte "IMVW" record; zoom and offset start afresh.
//
// The frame builds the view with its drawing context and controller and
// owns it for as long as the picture is shown. User-interface thread only.
#pragma once

#include "layout/frame_content.h"
#include "widgets/drawing_types.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/ui_resources.h"
#include "widgets/widget.h"

#include <cstdint>
#include <memory>

namespace quil {

class DataSource;
class DrawingContext;
class FrameController;
class PageFrame;

// The saved view of a picture file: "IMVW", version 1, the view value.
constexpr uint32_t IMAGE_VIEW_RECORD_MAGIC = 0x494D5657; // "IMVW"
constexpr uint32_t IMAGE_VIEW_RECORD_VERSION = 1;
constexpr uint32_t IMAGE_VIEW_RECORD_SIZE = 12;

// Scales in 1/256 units.
constexpr uint32_t ZOOM_ACTUAL_SIZE = 256;
constexpr uint32_t ZOOM_IN_FACTOR = 307;
constexpr uint32_t ZOOM_OUT_FACTOR = 204;
// The largest factor x scale a zoom may reach (a new scale of 7680, thirty
// times actual size), and the scales that snap back to actual size.
constexpr uint32_t ZOOM_PRODUCT_LIMIT = 1966335;
constexpr uint32_t ZOOM_ENABLED_LIMIT = 1966080;
constexpr uint32_t ZOOM_SNAP_LOW = 208, ZOOM_SNAP_HIGH = 303;

// What a click does.
enum ImageClickMode : int32_t {
    CLICK_PAN = 0,
    CLICK_ZOOM_IN = 1,
    CLICK_ZOOM_OUT = 2,
};

// The picture of a view and an optional copy of it at the size it is
// shown, so that dragging a zoomed-out picture redraws fast.
class ImageHolder {
public:
    explicit ImageHolder(DrawingContext* context)
        : m_image(context)
    {
    }
    // The picture of a document's source; false when none arrived.
    bool set_image(DataSource& source);
    bool set_image(const uint8_t* data, size_t size);
    bool has_image() const { return bool(m_image.image()); }
    Size image_size() const;
    // A copy at the given (smaller) size; on failure the holder has none.
    bool prepare_scaled_copy(const Size& size);
    void release_scaled_copy() { m_image.release_copy(); }
    bool has_scaled_copy() const { return bool(m_image.shrunk_copy()); }
    const Bitmap& image() const { return m_image.image(); }
    const Bitmap& scaled_copy() const { return m_image.shrunk_copy(); }

private:
    DeviceImage m_image;
};

class ImageView : public Widget, public FrameContent {
public:
    struct ZoomState {
        bool active = false;
        bool image_known = false;
        bool view_known = false;
        bool anchor_known = false;
        Point anchor;
        int32_t view_width = 0, view_height = 0;
        int32_t image_width = 0, image_height = 0;
        uint32_t scale = ZOOM_ACTUAL_SIZE;
        int32_t offset_x = 0, offset_y = 0;
        int32_t scaled_width = 0, scaled_height = 0;
        int32_t click_mode = CLICK_PAN;

        int32_t view_to_image_x(int32_t x) const;
        int32_t view_to_image_y(int32_t y) const;
        int32_t image_to_view_x(int32_t x) const;
        int32_t image_to_view_y(int32_t y) const;
        bool zoomed_out() const
        {
            return scaled_width < image_width || scaled_height < image_height;
        }
        bool fits_view() const
        {
            return scaled_width <= view_width && scaled_height <= view_height;
        }
        bool at_actual_size() const
        {
            return scaled_width == image_width && scaled_height == image_height;
        }
    };

    ImageView(DrawingContext* context, FrameController* controller);
    ~ImageView() override;

    // Hands the view its picture; true when the picture is missing.
    bool set_image(DataSource& source);
    bool set_image(const uint8_t* data, size_t size);
    void set_image_size(int32_t width, int32_t height);
    void set_background(Colour c) { m_background = c; }

    void clamp();
    void fit_whole();
    void fit_width();
    void actual_size();
    void zoom_by(uint32_t factor, const Point& at);
    void pan(const Point& p);

    const ZoomState& zoom() const { return m_zoom; }
    const ImageHolder& holder() const { return m_holder; }
    bool has_image() const { return m_has_image; }
    int32_t view_value() const { return m_view_value; }
    void set_view_value(int32_t value) { m_view_value = value; }
    const Rect& area() const { return m_rect; }

    // FrameContent: the document-view face.
    int32_t kind() override { return FRAME_CONTENT_IMAGE; }
    int64_t current_offset() override { return m_view_value; }
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    bool save_state(int32_t position[2], ByteStream& state) override;
    Widget* widget() override { return this; }
    bool restore_record(ByteStream& stream);
    bool save_record(ByteStream& stream) const;

    // Widget.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool intersects(const Rect& r) override { return m_rect.overlaps(r); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    bool key(const KeyEvent& e) override;
    void paint(const Rect* r) override;
    void do_command(int command) override;
    bool is_command_enabled(int command) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -128; }

private:
    Point to_view(const Point& p) const { return {p.x - m_rect.x, p.y - m_rect.y}; }
    void repaint();
    void repaint_rect(const Rect& r);
    void after_zoom();
    void simulate_drag(const Point& to);

    Colour m_background = Colour::rgb(255, 255, 255);
    DrawingContext* m_context;
    FrameController* m_controller;
    Rect m_rect;
    ZoomState m_zoom;
    ImageHolder m_holder;
    bool m_has_image = false;
    int32_t m_view_value = 0;
};

// The view of the frame's document when it is a picture file (a GIF or BMP
// opened as a file of its own); none for any other document and for a file
// that holds no picture.
std::unique_ptr<ImageView> make_picture_file_view(PageFrame& frame);

} // namespace quil
