// PageView: the widget through which a frame shows laid-out pages and
// through which the reader's keys, mouse and commands reach the page
// formatter. It is a scroll view inside its frame: it lays the formatter out
// to its own size, turns pages on keys, side-zone clicks and wheel turns,
// moves the focus among the page's active items, selects text with the
// mouse or the keyboard caret, drags tables sideways and answers the
// frame's questions about the position shown. It turns its own pages (its
// formatter's moves) and tells the frame as the frame's PageTurnObserver. It
// does not paint the page on its own: the frame paints the current page
// through draw_current_page.
//
// The frame lives in a higher layer; the view reaches it, and the reader
// controller's main frame, only through PageViewHost. The frame owns the
// view (created with the frame as its host) and hands it the formatter when
// it binds a document. User-interface thread only.
#pragma once

#include "bookfile/display_params.h"
#include "core/containers/byte_stream.h"
#include "core/util/geometry.h"
#include "layout/active_items.h"
#include "layout/frame_content.h"
#include "layout/layout_style.h"
#include "layout/page_drawing.h"
#include "layout/page_formatter.h"
#include "layout/selection.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/scroll_view.h"

#include <cstdint>
#include <memory>

namespace quil {

class BookAnnotationFile;
class DrawingContext;

// The display parameters as the page view applies them; the frame fills
// them from the book's parameters and its own role.
struct PageDisplaySettings {
    // The view's initial style, its base size and default face.
    LayoutStyle default_style;
    int8_t base_size = 0;
    uint8_t default_face = 1;
    Colour text_colour = Colour::rgb(0, 0, 0);
    Colour background = Colour::rgb(255, 255, 255);
    Colour link_colour = Colour::rgb(0, 0, 255);
    // The two display values the formatter's style context carries.
    uint8_t underline_links = 0;
    FaceMapper* face_mapper = nullptr;
    uint32_t column_count = 1;
    // More columns as the page widens (PageFormatter::set_newspaper_columns).
    bool newspaper_columns = false;
    int32_t horizontal_margin = 0, vertical_margin = 0;
    // A click right or left of the area's centre turns the page.
    bool turn_by_halves = false;
    // A press above the content area is swallowed.
    bool top_margin_flag = false;

    // The columns of the reader view's page arrangement: one for a single
    // page, two pages side by side, or newspaper columns (two at least).
    void arrange_pages(int32_t arrangement)
    {
        column_count = arrangement == PAGE_ARRANGEMENT_SINGLE ? 1 : 2;
        newspaper_columns = arrangement == PAGE_ARRANGEMENT_NEWSPAPER;
    }
};

// What a page view tells its frame about the pages it turns itself.
class PageTurnObserver {
public:
    // The view asked its formatter for a move (a MOVE_ kind; for a scroll
    // to a line, the page the line was taken from); moved tells whether
    // the page changed (false: there was no such page).
    virtual void page_turned(int move, bool moved) = 0;

protected:
    virtual ~PageTurnObserver() = default;
};

// What the page view asks of its frame (and, through main_frame, of the
// reader controller's main frame, where the moves of a frame that is not
// the main frame go). The frame hears of the view's own turns as its
// observer.
class PageViewHost : public PageTurnObserver {
public:
    // The frame's rectangle in the window's client pixels.
    virtual Rect frame_area() = 0;
    virtual void fill_display_settings(PageDisplaySettings& out) = 0;
    // The reader controller's main frame; null when there is none (the
    // view then moves its own frame).
    virtual PageViewHost* main_frame() { return this; }
    virtual bool is_main_frame() { return main_frame() == this; }
    // The frame of the preview pane turns no pages.
    virtual bool is_preview() { return false; }
    // The mouse may start a text selection in this frame.
    virtual bool selection_allowed() { return true; }
    // The frame sizes itself to the page's height.
    virtual bool automatic_height() { return false; }

    // The shown document: its kind (0 ordinary) and content mode (0
    // ordinary; 1, 3 and 4 special contents), -1 without a document.
    virtual int32_t document_kind() { return -1; }
    virtual int32_t content_mode() { return -1; }
    // The document source's text length; false without a source or when
    // the source keeps no positions.
    virtual bool source_text_length(uint32_t& length) { return false; }
    // The source's answer to the selection-limit query.
    virtual int32_t selection_limit() { return SELECTION_UNLIMITED; }
    // The book's annotation file, or none.
    virtual BookAnnotationFile* annotations() { return nullptr; }
    // The link kind of the shown document (page drawing shows some as
    // library pages).
    virtual int32_t document_link_kind() { return 0; }
    // A picture of the frame's picture module (the table scroll controls);
    // the program's bitmap of that id by default.
    virtual Ref<InlineObject> view_picture(uint32_t id);

    // ---- frame operations; moves answer false when nothing moved ----
    // The main frame's move, for a view that is not the main frame's.
    virtual bool move(int kind) = 0;
    virtual bool go_to_first_page() = 0;
    virtual bool go_to_last_page() = 0;
    // Back in the frame's history.
    virtual bool back() = 0;
    // which: a table offset, TABLES_SELECTED or TABLES_SELECTED_OR_ALL.
    virtual bool scroll_table(int64_t which, const Point& delta) = 0;
    virtual bool change_font_size(int32_t steps) = 0;
    // Tells the controller about the selection that ended (or was placed by
    // a click); at is the point of the click or caret that ended it.
    virtual bool report_selection(const Selection& selection, const Point& at) = 0;
    // Activates the active item of the current page with that index (its
    // control, else its link action) at a point of the view.
    virtual void activate_item(int32_t index, const Point& at) = 0;
    virtual void activate_current_item() = 0;
    // Tab and the focus keys found no further item: the focus goes to the
    // next (or previous) pane, or the page turns.
    virtual void move_focus_out(bool forward) = 0;
    // Runs the page scripts of the current page.
    virtual void run_page_scripts() = 0;
    virtual void read_aloud(uint32_t offset) { }
    virtual void stop_speaking() { }
    // Repaints the frame's area.
    virtual void repaint() = 0;
    // The widget an embedded control of the page shows through, or null
    // (the control is then activated like a link).
    virtual Widget* control_widget(InlineObject& control) { return nullptr; }
    // The reader controller's user-action hook.
    virtual void on_user_action(int32_t a, int32_t b) { }
    // A child of the view took or gave back the mouse capture.
    virtual void view_capture_changed(Widget* child, bool captured) { }

protected:
    virtual ~PageViewHost() = default;
};

// Selection modes of the view.
constexpr uint8_t SELECT_NONE = 0, SELECT_MOUSE = 1, SELECT_CARET = 2, SELECT_EXTENDING = 3;

// The argument of close_popups that makes the frame run the page scripts.
constexpr intptr_t POPUPS_RUN_PAGE_SCRIPTS = 2;
// Pixels a Control+arrow key scrolls the table under the focus.
constexpr int32_t TABLE_KEY_STEP = 40;
// The length position_info answers when the page's is unknown.
constexpr int64_t UNKNOWN_PAGE_LENGTH = 300;
// The interface metric of the drag distance.
constexpr int32_t METRIC_DRAG_DISTANCE = 24;

// The index stepping helpers shared with the list widgets: each steps the
// index one place forward or back within count places; flags is set to 1
// when the step left the range (open) or wrapped (wrapping), else 0.
// Wrapping: 0 after the last, the last before 0; false when count is 0.
bool step_index_wrapping(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags);
// Clamping: no step past either end; false when the index stays.
bool step_index_clamping(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags);
// Open: forward index + 1; back index - 1, or the last for -1; flags tells
// whether the new index is past the end.
bool step_index_open(bool forward, int32_t index, int32_t count, int32_t& out, uint32_t& flags);

class PageView : public ScrollView, public FrameContent {
public:
    explicit PageView(PageViewHost& frame);
    ~PageView() override;

    // The formatter of the shown document, or none.
    void set_formatter(PageFormatter* formatter);
    PageFormatter* formatter() const { return m_formatter; }
    // The window's drawing context; the view measures with its fonts.
    void set_drawing_context(DrawingContext* dc);
    // The measuring the frame gives the formatter (null without a context).
    MeasuringWidget* measuring_widget() { return m_measuring.get(); }
    // The page drawing of the view (the frame paints through it).
    PageDrawing& drawing() { return *m_drawing; }
    // Lays out the current page when needed and paints it; false when
    // there is no page to show. The frame paints the page through it.
    bool draw_current_page(bool refresh);
    // Turns the page by a move of the formatter (a MOVE_ kind) and tells
    // the frame; false when there is no such page (the page stays).
    bool turn(int move);
    // The formatter's scroll_to_line, told to the frame as a turn.
    bool scroll_to_line(int32_t pixels, int selector);
    // Selects the words of a range on the page shown (a find's match), laying
    // the page out when it is not yet; false when the page does not hold it.
    bool select_range(const TextRange& range);
    PageSelector& selector() { return m_selector; }

    // ---- the frame's content ----
    int32_t kind() override { return FRAME_CONTENT_PAGE_VIEW; }
    int64_t current_offset() override { return current_page_offset(); }
    // The position words are the page number and the page's start offset;
    // an empty stream restores no view state.
    bool restore_state(const int32_t position[2], ByteStream& state) override;
    bool save_state(int32_t position[2], ByteStream& state) override;
    void refresh_style() override { apply_display_settings(); }
    Widget* widget() override { return this; }

    // The start offset of the page shown, -1 when there is none.
    int64_t current_page_offset();
    // stream may be null (no saved state).
    bool restore_position(const PagePosition& position, ByteStream* stream);
    bool save_position(PagePosition& out, ByteStream& stream);
    // Where the view stands for the position bar: the position and the
    // page length, and the total (in and out); false when it has no positions.
    bool position_info(int64_t& position, int64_t& page_length, int64_t& total);
    // Takes the display parameters from the frame again.
    void apply_display_settings();

    // ---- widget ----
    bool hit_test(const Point& p) override;
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    bool set_hover(bool hovered) override { return false; }
    bool key(const KeyEvent& e) override;
    void close_popups(void* argument) override;
    void paint(const Rect* r) override { }
    void do_command(int command) override;
    bool is_command_enabled(int command) override;
    bool is_command_checked(int command) override;
    void on_focus(bool focused) override;
    void layout(const Rect& available, Rect& remaining) override;
    bool intersects(const Rect& r) override;
    int32_t z_order() override { return 0; }
    void show_offset(int32_t reserved, int32_t offset) override;
    void child_capture(Widget* child, bool hover) override;
    void child_release(Widget* child, int flag) override;
    void child_activated(Widget* w, Widget* via, bool active) override;
    Size content_size(const Size& available) override;

    // The size the view wants in a rectangle: with the frame's automatic
    // height the page's needed height (at least the given one).
    void preferred_size(const Rect& in, Rect& out);

    // ---- the current page's active items ----
    // The items, built when needed; null without a laid-out page.
    ActiveItemList* items();
    int32_t item_count();
    // The focused item, -1 none.
    int32_t focused_item();
    // Focuses an item (past the last: the last; -1 none); remember keeps
    // the old focus for the view's next gain of the keyboard focus.
    void set_focused_item(int32_t index, bool remember = false);
    // The item exactly under a point of the page (tips aside), -1 none.
    int32_t item_at(const Point& p);
    // The next focusable item after from (before it backwards), -1 none.
    int32_t next_focusable(int32_t from, bool forward);
    uint8_t selection_mode() const { return m_selection_mode; }
    bool table_drag() const { return m_table_drag; }
    bool pressed() const { return m_pressed; }

private:
    class DrawingLink;

    // Moves go to the reader controller's main frame: the view turns its
    // own page when it is the main frame's, else asks the main frame.
    PageViewHost& mover();
    void move_page(int move);
    // A page-turning key; false when the key turns no page.
    bool turn_by_key(uint32_t code);
    LaidOutPage* current_page();
    void end_selection_mode();
    // The selection as it stands, handed up to the frame.
    void hand_up_selection(const Point& at);
    bool selection_key(const KeyEvent& e);
    bool caret_step(uint32_t command, bool extend);
    bool focus_step(bool forward);
    void focus_digit(char16_t digit);
    void start_selection_mode(uint8_t mode);
    void clear_item_focus(bool remember);
    bool item_focused();
    // The drag distance (interface metric 24).
    static int32_t drag_distance();
    // Side-zone page turns of a release that hit no item (p in window
    // pixels, c in page pixels).
    void release_on_page(const Point& p, const Point& c);
    bool start_table_drag(const Point& p);
    void drag_tables(const Point& p, bool commit);

    // ---- the page's active items ----
    void restore_item_focus();
    // Whether an item lies within the distance of the point.
    bool item_near(const Point& p, int32_t distance);
    // The control widget of an item, or null.
    Widget* item_control(int32_t index);
    int32_t item_of_control(Widget* control);
    // The table of the focused item, else the selected tables (or all).
    int64_t focused_table();

    PageViewHost& m_frame;
    PageFormatter* m_formatter = nullptr;
    bool m_table_drag = false;
    uint8_t m_selection_mode = SELECT_NONE;
    bool m_selection_started = false;
    bool m_pressed = false;
    bool m_on_item = false;
    Point m_press;
    int32_t m_press_index = -1;
    WidgetRef m_press_control;
    int64_t m_press_table = NO_TABLE;
    bool m_focus_taken = false;

    std::unique_ptr<DrawingLink> m_link;
    std::unique_ptr<DrawingContextMeasuring> m_measuring;
    std::unique_ptr<PageDrawing> m_drawing;
    PageSelector m_selector;
    PageDisplaySettings m_settings;
};

} // namespace quil
