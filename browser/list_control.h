// ListControl: the scrolling list pages and controls show (the word lists,
// the search history, a select's options). It draws the rows an EntryList
// yields one after another from its top position, each with its text, an
// optional icon and an optional label tab at its left; it keeps a selected
// row, scrolls by rows, pages through a source of any length (it lays out
// only the rows that fit, so a source need not know its count), offers two
// scroll arrows that repeat while held, and tells its client (ListEvents)
// when a row is activated or chosen.
//
// The list's positions are EntryPositions of its source; its only children
// are its two scroll buttons. The list holds its source by count.
//
// Typical use:
//     ListControl list(&surface.timers());
//     list.apply_style(LIST_STYLE_PAGE);
//     list.set_source(records);
//     list.set_events(&client);
//     list.set_parent(&page);   // then laid out and painted by the tree
//
// User-interface thread only. An events client may destroy nothing of the
// list while it is being told.
#pragma once

#include "browser/element_script_object.h"
#include "core/base/counted.h"
#include "core/containers/byte_stream.h"
#include "core/thread/window_timers.h"
#include "database/entry_list.h"
#include "widgets/drawing_types.h"
#include "widgets/widget.h"

#include <cstdint>
#include <vector>

namespace quil {

class DrawingContext;
class PushButton;

// The three presets of apply_style.
enum ListStyle : int32_t {
    LIST_STYLE_PAGE = 0, // word lists and history pages
    LIST_STYLE_SELECT = 1, // a select's list box
    LIST_STYLE_POPUP = 2, // a drop-down's open list
};

// The parts of a row.
enum ListPart : int32_t { LIST_PART_ICON = 0, LIST_PART_TEXT = 1, LIST_PART_LABEL = 2 };

// Pictures and table entries the list uses.
inline constexpr int32_t LIST_ROW_PICTURE = 425;
inline constexpr uint32_t PICTURE_SCROLL_UP = 413;
inline constexpr uint32_t PICTURE_SCROLL_DOWN = 412;
inline constexpr int32_t METRIC_SCROLL_STRIP = 23;
inline constexpr int32_t METRIC_ICON_GAP = 42;
inline constexpr int32_t COLOUR_LIST_BACKGROUND = 37;
inline constexpr int32_t COLOUR_LIST_TEXT = 38;
inline constexpr int32_t COLOUR_SELECTED_BACKGROUND = 39;
inline constexpr int32_t COLOUR_SELECTED_TEXT = 40;
inline constexpr int32_t COLOUR_SELECTION_FRAME = 41;
// Milliseconds between the repeated clicks of a held scroll arrow.
inline constexpr int32_t LIST_SCROLL_REPEAT_MS = 100;

// The client of a list: told of activated and chosen rows, asked about keys.
class ListEvents {
public:
    // Enter, or a release on a row's text.
    virtual void row_activated(EntryPosition position) = 0;
    // A release on a row's icon.
    virtual void row_chosen(EntryPosition position) = 0;
    // A key the client wants, or a press or release outside the list (code
    // and character 0); whether it was handled.
    virtual bool key_or_outside(uint32_t code, char16_t character) = 0;
    virtual bool wants_key(uint32_t code) = 0;

protected:
    ~ListEvents() = default;
};

class ListControl : public ContainerWidget, public ChildEventSink {
public:
    // One laid-out row: a spare rectangle (hit as the label part), the
    // icon, the text, the label and the whole row, and its position.
    struct Row {
        Rect spare, icon, text, label, whole;
        EntryPosition position;
    };

    // timers: the window's timer table, which the scroll arrows repeat on
    // (none: they never repeat).
    explicit ListControl(WindowTimers* timers);
    ~ListControl() override;

    void apply_style(int32_t style);

    // ---- configuration ----
    void set_show_icons(bool on) { m_show_icons = on; }
    void set_show_labels(bool on) { m_show_labels = on; }
    void set_selection_style(int32_t style, Colour frame)
    {
        m_selection_style = style;
        m_selection_frame = frame;
    }
    void set_selection_colours(bool on, Colour text, Colour background)
    {
        m_selection_colours = on;
        m_selected_text = text;
        m_selected_background = background;
    }
    void set_colours(Colour text, Colour background)
    {
        m_text_colour = text;
        m_background = background;
    }
    void set_scroll_buttons(bool on) { m_scroll_buttons_on = on; }
    void set_drag_select(bool on) { m_drag_select = on; }
    void set_row_picture(int32_t id);
    void set_italic_rule(bool on) { m_italic_rule = on; }
    void set_icon_gap(int32_t gap) { m_icon_gap = gap; }
    void set_hover_select(bool on) { m_hover_select = on; }
    void set_page_navigation(bool on) { m_page_navigation = on; }
    void set_commands_to_parent(bool on) { m_commands_to_parent = on; }
    void set_font(const FontSpec& font) { m_font = font; }
    void set_top(EntryPosition top) { m_top = top; }
    // None: the built-in client, which claims no key.
    void set_events(ListEvents* events);
    void set_source(Ref<EntryList> source);

    EntryList* source() const { return m_source.get(); }
    const FontSpec& font() const { return m_font; }
    int32_t selection_style() const { return m_selection_style; }
    bool show_icons() const { return m_show_icons; }
    bool show_labels() const { return m_show_labels; }
    bool hover_select() const { return m_hover_select; }
    bool drag_select() const { return m_drag_select; }
    bool scroll_buttons_on() const { return m_scroll_buttons_on; }
    bool page_navigation() const { return m_page_navigation; }
    bool commands_to_parent() const { return m_commands_to_parent; }
    bool italic_rule() const { return m_italic_rule; }
    int32_t row_picture_id() const { return m_row_picture_id; }
    int32_t icon_gap() const { return m_icon_gap; }
    Colour text_colour() const { return m_text_colour; }
    Colour background() const { return m_background; }
    Colour selection_frame() const { return m_selection_frame; }
    bool selection_colours() const { return m_selection_colours; }
    Colour selected_text() const { return m_selected_text; }
    Colour selected_background() const { return m_selected_background; }
    const Rect& rectangle() const { return m_rect; }
    bool shown() const { return m_shown; }
    bool active() const { return m_active; }

    // ---- rows and selection ----
    // Shows a source position and selects it; kept for the next paint while
    // the list is hidden or has no size.
    void show_position(EntryPosition position);
    // False when nothing is selected.
    bool selected_position(EntryPosition& out) const;
    EntryPosition top_position() const { return m_top; }
    bool has_pending() const { return m_pending.has_row(); }
    // total: the source's count; first: the ordinal less one of the first
    // visible row and visible: the laid-out rows, when the count is known
    // and rows are visible. True when first was found.
    bool visible_range(int32_t& first, int32_t& visible, int32_t& total);
    // The size of all rows (walks the whole source), and the size of n rows
    // by m columns (m widths of "m" and the scroll strip).
    // Measured in the context given, else in the list's own.
    Size natural_size(DrawingContext* measuring = nullptr);
    Size size_for(int32_t rows, int32_t columns, DrawingContext* measuring = nullptr);
    // The line height of the list font.
    int32_t line_height(DrawingContext* measuring = nullptr);
    const std::vector<Row>& rows() const { return m_rows; }
    int32_t selected_row() const { return m_selected_row; }
    int32_t selected_part() const { return m_selected_part; }
    int32_t pressed_row() const { return m_pressed_row; }
    void select_row(int32_t row, int32_t part);
    bool can_scroll_up() const { return m_can_up; }
    bool can_scroll_down() const { return m_can_down; }
    PushButton* scroll_up_button() const { return m_up.get(); }
    PushButton* scroll_down_button() const { return m_down.get(); }
    int32_t repeat_count() const { return m_repeat_count; }
    // The icons of the cache and their last uses, for the tests.
    int32_t cached_icon(int32_t slot) const { return m_icons[slot].id; }
    uint32_t cached_icon_use(int32_t slot) const { return m_icons[slot].last_use; }
    // How often icons were loaded.
    uint32_t icon_loads() const { return m_icon_loads; }
    // The font a row of that text is drawn in (the italic rule applied).
    FontSpec row_font(const SharedWString& text) const;

    // ---- moves ----
    // Scrolls n rows (negative backward); the selection follows the rows
    // unless kept. Whether the top moved.
    bool scroll_rows(int32_t n, bool keep_selection);
    // The reader's paging commands 63 to 68 and 103; whether anything changed.
    bool page_command(int32_t command);
    bool on_key(const KeyEvent& e);
    void on_scroll_button(PushButton& button, int32_t event);
    // The laid-out rows drawn again now (nothing when hidden or not laid out).
    void repaint();

    // ---- page state ----
    // The top's ordinal, the selected row and part: three 32-bit values.
    void save_position(ByteStream& out);
    // False (and the list unchanged) for a short or foreign record.
    bool load_position(ByteStream& in);

    // ---- widget ----
    bool is_showable() override { return true; }
    bool show(bool visible) override;
    bool is_shown() override { return m_shown; }
    bool hit_test(const Point& p) override { return m_shown && m_rect.contains(p); }
    bool key(const KeyEvent& e) override { return on_key(e); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    void paint(const Rect* r) override;
    void do_command(int command) override { (void)page_command(command); }
    void on_focus(bool focused) override { set_active(focused); }
    void set_active(bool on);
    void layout(const Rect& available, Rect& remaining) override;
    bool intersects(const Rect& r) override { return m_rect.overlaps(r); }
    int32_t z_order() override { return 0; }

    void on_child_event(ElementScriptObject& child, int32_t key, const Point& point) override;

private:
    struct IconSlot {
        Ref<InlineObject> picture;
        uint32_t last_use = 0;
        int32_t id = -1;
    };
    struct RowLayout {
        Row row;
        bool cut = false;
        bool fits = true;
    };
    class NoEvents;

    ListEvents& events();
    InlineObject* icon_for(int32_t id);
    FontSpec label_font() const;
    void layout_row(DrawingContext& dc, SharedWString& text, const SharedWString& label,
        int32_t icon_id, const Rect& area, int32_t label_width, int32_t min_height, bool fit,
        RowLayout& out);
    // Paints forward from the top, or measures only (no drawing).
    void paint_rows(DrawingContext& dc, bool draw);
    void draw_row(DrawingContext& dc, const Row& row, const SharedWString& text,
        const SharedWString& label, int32_t icon_id, const Rect& label_column);
    void draw_label_tab(DrawingContext& dc, const Rect& r, const SharedWString& label);
    void invert_selected(DrawingContext& dc);
    Rect list_area() const;
    void place_scroll_buttons();
    void make_scroll_buttons();
    void show_pending(DrawingContext& dc);
    // The rows laid out again without drawing (for moves that need them).
    void measure_rows();
    // Lays out backward from the position; the earliest row that fits.
    EntryPosition top_for_page_ending_at(EntryPosition last);
    int32_t row_height(DrawingContext& dc, EntryPosition p, const Rect& area);
    int32_t hit_part(const Point& p, int32_t& row) const;
    void run_paging(int32_t command);
    EntryPosition first_row_position() const;

    WindowTimers* m_timers;
    Rect m_rect;
    Ref<EntryList> m_source;
    EntryPosition m_top = EntryPosition::at_row(-1);
    EntryPosition m_pending = EntryPosition::at_row(-2);
    std::vector<Row> m_rows;
    int32_t m_label_column = 0;
    bool m_shown = false;
    bool m_italic_rule = true;
    Ref<InlineObject> m_row_picture;
    bool m_row_picture_loaded = false;
    Size m_row_picture_size;
    Ref<PushButton> m_up, m_down;
    bool m_can_up = false, m_can_down = false;
    bool m_show_icons = true, m_show_labels = true;
    int32_t m_selection_style = 0;
    Colour m_selection_frame = Colour::none();
    bool m_selection_colours = false;
    Colour m_selected_text = Colour::rgb(255, 255, 255);
    Colour m_selected_background = Colour::rgb(128, 0, 0);
    Colour m_text_colour = Colour::rgb(0, 0, 128);
    Colour m_background = Colour::rgb(251, 251, 249);
    bool m_drag_select = false;
    bool m_scroll_buttons_on = false;
    FontSpec m_font {16, 0, 1};
    int32_t m_icon_gap = 0;
    bool m_hover_select = false;
    bool m_page_navigation = true;
    bool m_commands_to_parent = true;
    bool m_busy = false;
    int32_t m_row_picture_id = LIST_ROW_PICTURE;
    IconSlot m_icons[3];
    uint32_t m_icon_loads = 0;
    int32_t m_selected_row = -1, m_selected_part = -1;
    int32_t m_pressed_row = -1, m_pressed_part = -1;
    bool m_active = false;
    int32_t m_repeat_count = 0;
    ListEvents* m_events = nullptr;
};

} // namespace quil
