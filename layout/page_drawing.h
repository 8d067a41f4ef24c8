// Page drawing: paints a laid-out page from its content flow on the page
// view's drawing context: the page background, every line (block
// decoration, text backgrounds, list bullets, text runs with their alignment
// and justification, object places), tables, the inline objects in two
// passes, the annotation marks, the bookmark corner, the focused item and
// the selection. Line composition fixed every line's geometry; drawing only
// places runs and objects along each line and stores their final positions
// in the flow items, which hit testing and selection read afterwards.
//
// PageDrawing belongs to a page view and borrows what it asks of the view,
// the formatter, the active items and the selection through PageDrawingHost.
// Drawing never reports to the user: a failing object stops the object walk
// of that paint, and the next paint starts again. User-interface thread,
// between begin and end of drawing.
#pragma once

#include "bookfile/annotation_store.h"
#include "core/base/counted.h"
#include "core/util/geometry.h"
#include "layout/active_items.h"
#include "layout/annotation_marks.h"
#include "layout/content_flow.h"
#include "layout/highlight_shape.h"
#include "layout/inline_object.h"
#include "layout/layout_style.h"
#include "layout/table_scroll.h"
#include "layout/text_range.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace quil {

class DrawingContext;
class Widget;

// The colours page drawing names.
constexpr Colour LIBRARY_PAGE_BACKGROUND = Colour::rgb(251, 251, 249);
constexpr Colour MARGIN_STRIP_COLOUR = Colour::rgb(238, 238, 227);
constexpr int32_t MARGIN_STRIP_BASE = 29;

// The width of the margin strip along the left edge of pages of files and
// object databases (link kinds 1 and 3), 0 for other pages; the text of a
// page starts to its right.
inline int32_t margin_strip_width(int32_t link_kind, int32_t font_size_adjustment)
{
    return link_kind == 1 || link_kind == 3 ? 2 * font_size_adjustment + MARGIN_STRIP_BASE : 0;
}
constexpr Colour ANNOTATION_HIGHLIGHT_COLOUR = Colour::rgb(255, 255, 0);
constexpr Colour BOOKMARK_CORNER_COLOUR = Colour::rgb(69, 69, 78);
constexpr Colour SELECTED_TABLE_FRAME = Colour::rgb(255, 0, 0);
// The highlight code marks get by default.
constexpr uint32_t DEFAULT_HIGHLIGHT_CODE = 16;

// Interface metrics page drawing reads: the mark icon's width, the mark
// box side and the bookmark corner's side, and its distance from the edges.
constexpr int32_t METRIC_MARK_ICON_WIDTH = 9;
constexpr int32_t METRIC_MARK_BOX = 10;
constexpr int32_t METRIC_CORNER_INSET = 11;

// The two passes over a line's items and over the objects.
enum DrawPass : int { PASS_BACKGROUND = 0, PASS_TEXT = 1 };

// The selection of a laid-out page: its two anchors, the shape drawn
// inverted on the page once built, and the keyboard's word cursor.
struct PageSelection {
    SelectionAnchor start, end;
    HighlightShape shape;
    WordCursor word;
};

// The part of a page record that drawing reads: the text style at the
// page's start, the background set by section marks, the page's offsets
// and the focused active item.
struct PageDrawRecord {
    TextStyle text_style;
    Colour section_background = Colour::none();
    uint32_t start_offset = 0, end_offset = 0;
    int32_t focused_item = -1;
};

class PageRecord;

// What drawing keeps of a laid-out page.
struct LaidOutPage {
    // The formatter's record the page was laid out from, none while empty.
    PageRecord* source = nullptr;
    // PAGE_NEVER_SHOWN, PAGE_SHOWN or PAGE_HIDDEN.
    uint8_t state = 0;
    bool built = false;
    // The height used in the tallest column.
    int32_t used_height = 0;
    PageDrawRecord record;
    ContentFlow flow;
    // Where the object walk goes on; resume_count items were drawn before it.
    FlowCursor resume;
    uint32_t resume_count = 0;
    bool drawn = false;
    bool tables_scrolled = false;
    // The text style carried from line to line during a paint.
    std::optional<TextStyle> carried_style;
    std::unique_ptr<MarkState> marks;
    MarkBox mark_box;
    bool has_scrolled_table = false;
    Colour background = Colour::none();
    uint32_t corner_annotation = ANNOTATION_NO_RECORD;
    PageSelection selection;
    // The scroll states of the page's tables, kept by the page record (none:
    // tables are drawn unclipped).
    TableScrollList* table_states = nullptr;
    // The places the reader can activate, built on demand.
    PageActiveItems active;
};

// What drawing asks of the page view, its formatter, the page's active
// items and its selection.
class PageDrawingHost {
public:
    // The view's drawing pass (begin answers null when there is no context).
    virtual DrawingContext* begin_draw() = 0;
    virtual void end_draw() = 0;
    virtual Rect view_rect() = 0;

    // The view's defaults.
    virtual Colour default_text_colour() { return Colour::rgb(0, 0, 0); }
    virtual Colour default_background() { return Colour::rgb(255, 255, 255); }
    virtual uint32_t default_alignment() { return ALIGN_LEFT; }
    virtual int8_t font_size_adjustment() { return 0; }
    virtual uint8_t default_face() { return 1; }
    // The link kind of the view's document (1 file path, 3 object database
    // file and 4 redirect are drawn as library pages).
    virtual int32_t document_link_kind() { return 0; }
    // The picture the BODY element's BACKGROUND names, or none.
    virtual Ref<InlineObject> body_background_picture() { return {}; }
    // The book's annotation file, or none.
    virtual BookAnnotationFile* annotations() { return nullptr; }

    // The formatter's columns and side margins.
    virtual uint32_t column_count() { return 1; }
    virtual Rect column_rect(uint32_t index) { return view_rect(); }
    virtual int32_t left_margin() { return 0; }
    virtual int32_t right_margin() { return 0; }

    // The page's active items; build answers false when they cannot be built.
    virtual bool build_active_items(LaidOutPage& page) { return false; }
    virtual uint32_t active_item_count(LaidOutPage& page) { return 0; }
    virtual const HighlightShape* active_item_shape(LaidOutPage& page, uint32_t index)
    {
        return nullptr;
    }
    // The widget that draws the page (takes the focus for plain items).
    virtual Widget* drawing_widget() { return nullptr; }
    // The widget of an active object's control (an embedded form control).
    virtual Widget* active_object_widget(const HighlightShape& shape) { return nullptr; }

    // Builds the selection's shape from the page's stored positions.
    virtual void update_selection_shape(LaidOutPage& page, bool redraw) { }
    // Clears the page's active items when they were built (they are built
    // again on demand).
    virtual void clear_active_items(LaidOutPage& page) { }
    // Asks the view for a repaint.
    virtual void repaint() { }
    // A picture of the view's resources (the table scroll controls); the
    // program's bitmap of that id by default.
    virtual Ref<InlineObject> view_picture(uint32_t id);

protected:
    virtual ~PageDrawingHost() = default;
};

// Modes of ensure_next_record and moves of find_page and find_laid_out_page.
constexpr int LAYOUT_DISPLAY = 0, LAYOUT_NAVIGATION = 1;
constexpr int MOVE_NONE = 0, MOVE_NEXT_DISPLAYED = 2;
// States of a laid-out page.
constexpr int PAGE_NEVER_SHOWN = 0, PAGE_SHOWN = 1, PAGE_HIDDEN = 2;

// What drawing asks of the page formatter, which keeps the page records and
// the two laid-out pages.
class PageFormatterLink {
public:
    // The start offset of the current page; false without a current record.
    virtual bool current_record(uint32_t& start) = 0;
    // Lays out the page that starts at the offset (display or navigation).
    virtual bool ensure_next_record(uint32_t offset, int mode) = 0;
    virtual bool drop_records_except(uint32_t offset, bool& current_kept) = 0;
    // The laid-out page of the record the move from the offset names.
    virtual bool find_laid_out_page(uint32_t offset, LaidOutPage*& out, int move) = 0;
    // The start of the page the move from the offset names.
    virtual bool find_page(uint32_t& start, uint32_t offset, int move) = 0;
    virtual int set_page_state(uint32_t offset, int state) = 0;
    virtual bool prepare_next_page() = 0;
    // The start of the book's last page; false while the page count is unknown.
    virtual bool last_page_start(uint32_t& start) = 0;

protected:
    virtual ~PageFormatterLink() = default;
};

class PageDrawing {
public:
    explicit PageDrawing(PageDrawingHost& host, PageFormatterLink* formatter = nullptr)
        : m_host(host)
        , m_formatter(formatter)
        , m_tables(host)
    {
    }

    // The table scroll controls and commands of the view.
    TableScroll& tables() { return m_tables; }

    // Paints the laid-out page of the record the move from the current page
    // names; false when there is none.
    bool draw_page(int move, bool refresh);
    // Paints the page; refresh counts only once the page was painted.
    bool draw_page(LaidOutPage& page, bool refresh);
    // Lays out the current page when needed and paints it as the page on show.
    bool show_current(bool refresh);
    // Lays out the page after the current one, so that turning finds it ready.
    void prepare_ahead();
    // Work left after a paint: objects waiting (unless ignored), or the next
    // page not laid out while the current one is not the last.
    bool has_pending_work(bool ignore_objects);
    void draw_page_background(LaidOutPage& page, bool refresh);
    // The lines and tables between two cursors, then the objects in both passes.
    bool draw_lines(LaidOutPage& page, const FlowCursor& from, const FlowCursor& to,
        const Point& origin, bool refresh);
    // The line box at the cursor, which is left at the next line box or table.
    bool draw_line(LaidOutPage& page, FlowCursor& cursor, const FlowCursor& end,
        const Point& origin, std::optional<Colour> background);
    void draw_block_decoration(
        const LineBox& line, const Point& top_left, Colour background, Rect& inner);
    // The alignment to draw the line with; x moves for RIGHT and CENTER.
    uint32_t line_alignment(const LineBox& line, const FlowCursor& cursor, int32_t& x,
        bool& poetry_mark, std::optional<TextStyle>& list_style);
    struct LineDraw {
        const LineBox* line = nullptr;
        Point origin;
        Point text; // the text origin of the line
        uint32_t alignment = ALIGN_LEFT;
        bool poetry_mark = false;
        Rect inner;
        Colour background;
        std::optional<TextStyle> list_style;
    };
    void draw_line_items(LaidOutPage& page, int pass, const LineDraw& line, FlowCursor& cursor,
        const FlowCursor& end, MarkState* marks);
    bool draw_objects(LaidOutPage& page, const FlowCursor& from, const FlowCursor& to, bool refresh,
        Colour background, int pass);
    // False when there is no box.
    bool mark_box_rect(
        uint8_t mark_flags, const Point& text, const LineBox& line, bool in_line, Rect& out);
    void draw_bookmark_corner(LaidOutPage& page);
    void bookmark_corner_rect(Rect& out);
    // Whether the offset is marked.
    bool prepare_annotation_marks(LaidOutPage& page, uint32_t offset);
    void draw_focus_and_selection(LaidOutPage& page);
    void draw_item_highlight(const HighlightShape& shape);
    void set_item_focus(bool focus, const HighlightShape& shape);
    // Draws the objects a paint left waiting.
    void finish_objects(LaidOutPage& page);
    // Painted with objects still waiting.
    bool has_waiting_objects(const LaidOutPage& page) const;

    static bool selection_is_empty(const LaidOutPage& page)
    {
        return !page.selection.start.is_set() || !page.selection.end.is_set();
    }

    // The font of a text style in the view: the size adjusted, face 0 the default face.
    FontSpec font_of(const TextStyle& style);

private:
    // The table at the cursor, its cells and lines; the cursor is left after
    // its end mark.
    bool draw_table(LaidOutPage& page, FlowCursor& cursor, const FlowCursor& end,
        const Point& origin, Colour background);
    void apply_text_style(const TextStyle& style);
    void draw_before_text(
        const LineDraw& line, const char16_t* text, int32_t length, const FontSpec* font);

    PageDrawingHost& m_host;
    PageFormatterLink* m_formatter = nullptr;
    TableScroll m_tables;
    DrawingContext* m_dc = nullptr;
    // Scroll offset of the table being drawn (objects inside it shift).
    Point m_table_offset;
    bool m_in_scrolled_table = false;
};

} // namespace quil
