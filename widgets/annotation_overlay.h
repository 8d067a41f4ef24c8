// The annotation overlay: hand-drawn pages attached to passages of a book.
// Drawing annotations (ANNOTATION_DRAWING in the book's annotation file) of the
// pages on show are listed as a column of coloured tabs beside the text; a tab opens
// its drawing page between a small tool column and the tabs, where the
// reader draws freehand strokes, and closing the page stores it back into
// the annotation as a binary drawing record:
//
//   "ADQM", version 1, frame x, y, width, height, transparent flag,
//   stroke count n, n strokes of 16 bytes (kind, first point, end point,
//   colour: a flag byte 0xFF for none, then red, green, blue),
//   point count m, m points (x, y); every value big-endian.
//
// DrawingPage holds one drawing with its scale between the drawing's frame
// and the window rectangle it is shown in. The page frame owns the overlay
// (one per frame), hands it the page range and the store before painting,
// and answers the few questions of OverlayFrame. User-interface thread only.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "platform/ui/kit/kit_types.h"
#include "resources/string_ids.h"
#include "widgets/drawing_context.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

constexpr uint32_t DRAWING_RECORD_MAGIC = 0x4144514D; // "ADQM"
constexpr uint32_t DRAWING_RECORD_VERSION = 1;
// Header, stroke count and point count: the least a record holds.
constexpr uint32_t DRAWING_RECORD_MINIMUM = 36;
constexpr uint32_t DRAWING_STROKE_BYTES = 16;
constexpr uint32_t DRAWING_POINT_BYTES = 8;
constexpr uint32_t STROKE_POLYLINE = 1;
// An item deleted from the list, kept until the list is built again.
constexpr uint32_t DELETED_OVERLAY_ITEM = 0xDFFFFFFFu;
constexpr uint32_t NO_OVERLAY_ITEM = 0xFFFFFFFFu;
// 16.16 fixed point.
constexpr uint32_t SCALE_ONE = 0x10000;

// The background of a drawing as its annotation's word 16 keeps it: red <<
// 24 | green << 16 | blue << 8 | 0x0F; a word whose low four bits are not
// all set stands for white.
uint32_t pack_drawing_colour(Colour c);
Colour unpack_drawing_colour(uint32_t packed);

class DrawingPage {
public:
    struct Stroke {
        uint32_t kind = STROKE_POLYLINE;
        Colour colour;
        uint32_t first = 0;
        uint32_t end = 0; // exclusive
    };

    explicit DrawingPage(DrawingContext* context)
        : m_context(context)
    {
    }

    // Reads a drawing record; false (the page left empty) when the record
    // is short, of another magic or version, holds fewer bytes than its
    // counts promise, names points outside its point list, or the arrays
    // cannot grow.
    [[nodiscard]] bool load(const uint8_t* record, uint32_t size, uint32_t position_1,
        uint32_t position_2, uint32_t packed_colour);
    // The record and the packed background colour.
    [[nodiscard]] bool save(std::vector<uint8_t>& record, uint32_t& packed_colour) const;
    void set_display_rect(const Rect& rect);
    // Continues the last stroke when it is a polyline of that colour ending
    // at from, else starts one at from; then appends to (or, with
    // replace_last, writes it over the stroke's last point).
    bool add_point(
        const Point& from, const Point& to, Colour colour, bool draw_now, bool replace_last);
    // The last stroke and its points go; false when there is none.
    bool remove_last_stroke();
    void draw();

    Point to_drawing(const Point& display) const;
    Point to_display(const Point& drawing) const;

    void set_transparent(bool on) { m_transparent = on ? 1 : 0; }
    bool is_transparent() const { return m_transparent != 0; }
    void set_background(Colour c);
    Colour background() const { return m_background; }
    const Rect& frame() const { return m_frame; }
    const Rect& display_rect() const { return m_display; }
    uint32_t scale_to_drawing() const { return m_to_drawing; }
    uint32_t scale_to_display() const { return m_to_display; }
    uint32_t stroke_count() const { return m_strokes.count(); }
    const Stroke& stroke(uint32_t i) const { return m_strokes[i]; }
    uint32_t point_count() const { return m_points.count(); }
    const Point& point(uint32_t i) const { return m_points[i]; }
    uint32_t position_1() const { return m_position_1; }
    uint32_t position_2() const { return m_position_2; }

private:
    void clear();
    void draw_stroke(const Stroke& s);

    ChunkArray<Stroke> m_strokes {4};
    ChunkArray<Point> m_points {3};
    uint8_t m_transparent = 0;
    Colour m_background = Colour::rgb(255, 255, 255);
    uint32_t m_position_1 = 0, m_position_2 = 0;
    uint32_t m_packed = pack_drawing_colour(Colour::rgb(255, 255, 255));
    Rect m_frame;
    Rect m_display;
    uint32_t m_to_drawing = SCALE_ONE;
    uint32_t m_to_display = SCALE_ONE;
    DrawingContext* m_context;
};

// What the overlay asks of the page frame that owns it.
class OverlayFrame {
public:
    // The rectangle of the frame's page view, where the overlay lies.
    virtual Rect view_rect() = 0;
    virtual void repaint_area() = 0;
    // A new annotation over the range with the text as its title; its id,
    // or NO_OVERLAY_ITEM.
    virtual uint32_t add_note_annotation(uint32_t start, uint32_t end, AnnotationKind kind,
        uint32_t extra, const SharedWString& text)
        = 0;
    virtual bool delete_annotation(uint32_t id) = 0;
    virtual bool text_at_position(SharedWString& out) = 0;
    virtual int32_t current_page() = 0;
    // The reader controller's message box (true on OK).
    virtual bool message_box(int32_t caption_id, int32_t text_id, int32_t style) = 0;
    // The book's display background colour.
    virtual Colour book_background() = 0;

protected:
    virtual ~OverlayFrame() = default;
};

// Where the overlay reads its interface metrics (null: the program's table).
class MetricsSource {
public:
    virtual int32_t metric(int32_t key) = 0;

protected:
    virtual ~MetricsSource() = default;
};

// The tab column's width and each tab's height.
constexpr int32_t METRIC_TAB_WIDTH = 16, METRIC_TAB_HEIGHT = 17;

class AnnotationOverlay : public Widget {
public:
    struct Item {
        uint32_t id = NO_OVERLAY_ITEM;
        uint32_t colour = 0; // packed
        int32_t top = 0; // from the overlay's top
        int32_t height = 0;
    };
    // The pressed buttons of the tool column.
    enum Button : int32_t {
        BUTTON_NONE = 0,
        BUTTON_UNDO = 1,
        BUTTON_PEN = 2,
        BUTTON_BACKGROUND = 3,
        BUTTON_DELETE = 4
    };

    // Becomes a child of the drawing context.
    AnnotationOverlay(MetricsSource* metrics, DrawingContext* context, OverlayFrame* frame);
    // Closes, and so saves, the open item.
    ~AnnotationOverlay() override;

    // Takes a new range or store and lists the drawing annotations over the
    // range; an open item no longer listed is closed (saved into the store
    // it came from). True when there are tabs to show.
    bool set_range(uint32_t start, uint32_t end, BookAnnotationFile* store);
    // True when an item was open.
    bool reset(bool forget_store);
    void refresh_items();
    // A new drawing annotation for the current range; its id or
    // NO_OVERLAY_ITEM (the annotation removed again when its drawing
    // cannot be stored).
    uint32_t new_item(bool transparent);
    bool open_item(uint32_t id);
    void toggle_item(int32_t index);
    bool close_item();
    bool delete_item();
    bool undo_stroke();
    Rect drawing_bounds() const;
    void set_icons(const Bitmap& undo, const Bitmap& remove);

    // Widget operations.
    bool hit_test(const Point& p) override;
    bool intersects(const Rect& r) override;
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void paint(const Rect* r) override;
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return -1; }

    // State, for the frame and for tests.
    bool is_shown() override { return m_shown != 0; }
    bool is_open() const { return m_open != 0; }
    bool is_drawing() const { return m_drawing; }
    uint32_t open_id() const { return m_open_id; }
    const DrawingPage* page() const { return m_page.get(); }
    uint32_t item_count() const { return m_items.count(); }
    const Item& item(uint32_t i) const { return m_items[i]; }
    const Rect& list_rect() const { return m_list; }
    const Rect& tool_rect() const { return m_tools; }
    const Rect& drawing_area() const { return m_area; }
    const Rect& inner_rect() const { return m_inner; }
    const Rect& button_rect(int32_t button) const { return m_buttons[button - 1]; }
    int32_t pressed_button() const { return m_pressed_button; }
    int32_t pressed_item() const { return m_pressed_item; }
    Colour pen_colour() const { return m_pen; }
    BookAnnotationFile* store() const { return m_store.get(); }

private:
    int32_t metric(int32_t key);
    int32_t item_at(const Point& p) const;
    int32_t button_at(const Point& p) const;
    int32_t index_of(uint32_t id) const;
    Rect tab_rect(uint32_t index) const;
    void lay_out_in_view();
    void lay_out(const Rect& r);
    void invalidate(const Rect& r);
    void draw_highlight(const Rect& r);
    void clear_pressed();
    void paint_tools();
    void paint_frame_lines();
    void paint_tabs();

    Rect m_rect;
    Rect m_tools;
    int32_t m_button_size = 12;
    Rect m_list;
    Rect m_area;
    Rect m_inner;
    int32_t m_tab_top = 0, m_tab_height = 0;
    Rect m_buttons[4];
    Colour m_pen = Colour::rgb(0, 0, 0);
    uint32_t m_open_id = NO_OVERLAY_ITEM;
    std::unique_ptr<DrawingPage> m_page;
    ChunkArray<Item> m_items {4};
    int32_t m_pressed_button = BUTTON_NONE;
    int32_t m_pressed_item = -1;
    bool m_drawing = false;
    Point m_last, m_anchor;
    uint8_t m_open = 0;
    uint8_t m_shown = 0;
    uint32_t m_range_start = 0, m_range_end = 0;
    Bitmap m_undo_icon, m_delete_icon;
    MetricsSource* m_metrics;
    DrawingContext* m_context;
    Ref<BookAnnotationFile> m_store;
    OverlayFrame* m_frame;
};

} // namespace quil
