// RichTextList and PopupList: the small lists of styled text the reader
// shows over its pages. A RichTextList is a windowless widget holding runs
// of text, each with a style word and optionally an item (a group of runs
// with a link action); it wraps the runs into lines, chooses a pleasant
// shape inside its maximum rectangle (or keeps the rectangle it is given
// when it is a fixed panel) and lets the reader pick items with the mouse
// or the keys. A PopupList is a TextListView, a pop-up window over the
// page surface, that owns one RichTextList and places it at an anchor; the
// reader's link-target lists, notes, flash messages and dictionary answers
// are popup lists.
//
// Typical use:
//     PopupList popup(context, frame);
//     popup.set_anchor(point, false);
//     popup.list().add_item(SharedWString(u"Not found"), 0, nullptr);
//     popup.set_visible(true);
//
// User-interface thread only. Activating an item may end the popup (a
// popup made to end on hiding): the list copies what it needs first.
#pragma once

#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/util/geometry.h"
#include "layout/highlight_shape.h"
#include "layout/link_action.h"
#include "widgets/drawing_types.h"
#include "widgets/widget.h"
#include "widgets/window_widget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quil {

class BookDatabase;
class DrawingContext;
class IndexEntryReader;
class PageDocument;
class PageFrame;
class TextMeasure;

// The style word of a run. The low three bits are font style flags (4 also
// gives the link colour); 0x10 marks a selectable line; bits 5-7 are the
// run's class, and a run of another class starts a new line; 0x40 and 0x80
// align the line right or centre it.
constexpr uint32_t RUN_FONT_STYLE_MASK = 0x07;
constexpr uint32_t RUN_LINK_COLOUR = 0x04;
constexpr uint32_t RUN_SELECTABLE = 0x10;
constexpr uint32_t RUN_CLASS_MASK = 0xE0;
constexpr uint32_t RUN_ALIGN_RIGHT = 0x40;
constexpr uint32_t RUN_ALIGN_CENTRE = 0x80;
// The current style before any run was drawn.
constexpr uint32_t RUN_STYLE_NONE = 8;
// A document's title line and a dictionary line of a popup.
constexpr uint32_t RUN_STYLE_TITLE_LINE = 150;
constexpr uint32_t RUN_STYLE_LOOKUP_LINE = 148;
// The "More" link after an entry's short text.
constexpr uint32_t RUN_STYLE_MORE_LINK = 21;

// The marker of the lines a list leaves out.
inline constexpr char16_t LIST_GAP_MARKER[] = u" [...]";
inline constexpr uint32_t LIST_GAP_MARKER_LENGTH = 6;

enum ListSizing : int32_t {
    LIST_SIZING_FREE = 0,
    LIST_SIZING_LINE_BELOW = 1, // a bar with a line along its bottom
    LIST_SIZING_LINE_ABOVE = 2, // a bar with a line along its top
};

// A place in the runs: the run and the character in it.
struct ListPosition {
    uint32_t run = 0;
    uint32_t character = 0;
    bool operator==(const ListPosition&) const = default;
};

// One piece of a laid-out line: characters of one run at an offset.
struct LinePiece {
    uint32_t run = 0;
    uint32_t start = 0;
    uint32_t length = 0;
    int32_t x = 0;
    int32_t width = 0;
};

// One laid-out line of the list.
struct ListLine {
    ListPosition start;
    int32_t width = 0;
    int32_t height = 0;
    bool selectable = false; // text of a run with RUN_SELECTABLE lies on it
    bool clipped = false; // its first word was cut to the width
    uint32_t first_style = 0; // the style of its first run (alignment)
    std::vector<LinePiece> pieces;
};

// Which lines a measured list shows: the first leading lines, then the
// lines from after_gap on (tail_count of them). Lines between are hidden
// and the last leading line ends with the gap marker.
struct LineWindow {
    uint32_t leading = 0;
    uint32_t after_gap = 0;
    uint32_t tail_count = 0;
    uint32_t line_count = 0;
    bool has_gap() const { return after_gap > leading && tail_count > 0 && leading > 0; }
};

class RichTextList : public Widget {
public:
    struct Run {
        SharedWString text;
        uint32_t style = 0;
        int32_t item = -1;
    };
    struct Item {
        LinkActionRef action;
        HighlightShape shape;
        bool visible = false;
    };

    RichTextList(PageFrame* owner, bool fixed);
    ~RichTextList() override;

    // True ("stop") when the list is full or memory ran out; false when the
    // text was added (perhaps cut at the limit) or is empty.
    bool add_item(const SharedWString& text, uint32_t style, const LinkActionRef& action);
    void clear();

    // Settings; their users set them before adding text.
    void set_colours(Colour background, Colour text, Colour border)
    {
        m_background = background;
        m_text_colour = text;
        m_border = border;
    }
    void set_background(Colour c) { m_background = c; }
    void set_text_colour(Colour c) { m_text_colour = c; }
    void set_border(Colour c) { m_border = c; }
    void set_margins(int32_t horizontal, int32_t vertical)
    {
        m_margin_x = horizontal;
        m_margin_y = vertical;
    }
    void set_sizing(int32_t mode) { m_sizing = mode; }
    void set_font_step(int32_t step) { m_font_step = step; }
    void set_force_face_one(bool on) { m_force_face_one = on; }
    void set_maximum_rect(const Rect& r) { m_maximum = r; }
    void set_enabled(bool on) { m_disabled = !on; }
    void set_fixed(bool on) { m_fixed = on; }
    // A measure used in place of the drawing context's fonts (tools and
    // tests that need the same numbers on every machine).
    void set_measure(TextMeasure* measure) { m_measure_override = measure; }

    Colour background() const { return m_background; }
    Colour text_colour() const { return m_text_colour; }
    Colour border() const { return m_border; }
    int32_t margin_x() const { return m_margin_x; }
    int32_t margin_y() const { return m_margin_y; }
    const Rect& maximum_rect() const { return m_maximum; }
    const Rect& own_rect() const { return m_rect; }
    bool is_fixed() const { return m_fixed; }
    bool is_disabled() const { return m_disabled; }
    bool is_measured() const { return m_measured; }
    uint32_t area_used() const { return m_area_used; }
    uint32_t average_char_area() const { return m_average; }
    const Size& measured_size() const { return m_measured_size; }
    const LineWindow& line_window() const { return m_window; }
    int32_t selected_item() const { return m_selected; }
    uint32_t run_count() const { return m_runs.count(); }
    uint32_t item_count() const { return m_items.count(); }
    const Run& run(uint32_t i) const { return m_runs[i]; }
    const Item& item(uint32_t i) const { return m_items[i]; }
    PageFrame* owner() const { return m_owner; }

    // Fills one line from the position, which moves to the start of the
    // next; false when the position was already at the end.
    bool layout_line(
        TextMeasure& measure, ListPosition& position, int32_t max_width, ListLine& line);
    // Lays out, sizes and chooses the line window inside W x H; the
    // preferred size without margins (0 x 0 without runs).
    Size measure(int32_t max_width, int32_t max_height);
    // The same inside the maximum size less the margins, margins added back.
    Size measure_with_margins();
    // Widget operation 37: the measured size with margins (measured first
    // when it is not).
    Size preferred_size();
    // Selects the item under the point (the last one whose shape holds it).
    void select_at(const Point& p);
    // Makes the item the selected one, highlighting it.
    void select_item(int32_t item);
    void activate_item();
    // The viewer-window point of the last activation.
    const Point& activation_point() const { return m_activation_point; }
    // The font of a run's style word.
    FontSpec run_font(uint32_t style) const;

    // Widget operations.
    bool hit_test(const Point& p) override { return m_rect.contains(p); }
    bool mouse_down(const Point& p) override;
    bool mouse_move(uint32_t buttons, const Point& p) override;
    bool mouse_up(const Point& p) override;
    bool key(const KeyEvent& e) override;
    void paint(const Rect* r) override;
    void on_focus(bool) override { }
    void layout(const Rect& available, Rect& remaining) override;
    int32_t z_order() override { return 0; }

private:
    // The measure of the list's drawing pass, or the override.
    class MeasureScope;
    void measure_average(TextMeasure& measure);
    void lay_out_all(TextMeasure& measure, int32_t width, std::vector<ListLine>& lines);
    void hide_parent();
    void highlight(int32_t item);
    bool is_line_shown(uint32_t line) const;
    void base_display(int8_t& size, uint8_t& face) const;

    PageFrame* m_owner;
    ChunkArray<Run> m_runs {4};
    ChunkArray<Item> m_items {4};
    uint32_t m_area_used = 0;
    uint32_t m_average = 0;
    Rect m_maximum;
    Rect m_rect;
    int32_t m_margin_x = 3, m_margin_y = 3;
    Size m_measured_size;
    LineWindow m_window;
    int32_t m_tallest = 0;
    uint32_t m_current_style = RUN_STYLE_NONE;
    int32_t m_selected = -1;
    Colour m_background = Colour::rgb(255, 255, 255);
    Colour m_text_colour = Colour::rgb(0, 0, 0);
    Colour m_border = Colour::none();
    int32_t m_font_step = 0;
    bool m_force_face_one = false;
    int32_t m_sizing = LIST_SIZING_FREE;
    bool m_measured = false;
    bool m_shapes_known = false;
    bool m_pressed = false;
    bool m_disabled = true;
    bool m_fixed;
    TextMeasure* m_measure_override = nullptr;
    Point m_activation_point;
};

// A pop-up window over a page surface that shows one list at an anchor
// point; it hides when its list is done with.
class TextListView : public WindowWidget {
public:
    TextListView(DrawingContext* context, RichTextList* list, bool destroy_when_hidden);
    ~TextListView() override;

    // Placement and layout first when showing; the focus goes to the list
    // after showing when asked.
    bool set_visible(bool show);
    bool show(bool visible) override { return set_visible(visible); }
    void paint(const Rect* r) override;
    void set_focus_on_show(bool on) { m_focus_on_show = on; }
    const Point& anchor() const { return m_anchor_point; }
    bool anchor_centred() const { return m_centred; }
    // The popup's rectangle in the owner's surface: from the list's
    // preferred size and the anchor, kept inside the parent rectangle.
    virtual Rect placement_rect_for(const Size& size, const Rect& parent) const;

protected:
    RichTextList* m_list;
    Point m_anchor_point;
    bool m_centred = false;
    bool m_focus_on_show = true;
    DrawingContext* m_context;
};

class PopupList : public TextListView {
public:
    PopupList(DrawingContext* context, PageFrame* owner, bool destroy_when_hidden = false);
    ~PopupList() override;

    // A popup that ends itself on hiding; callers keep only a WidgetRef.
    static PopupList* make_self_owned(std::unique_ptr<PopupList> popup);

    void set_anchor(const Point& p, bool centred)
    {
        m_anchor_point = p;
        m_centred = centred;
    }
    RichTextList& list() { return m_own_list; }

    // The document's title as a selectable line that opens the link at the
    // position. False when the title could not be added (none: true).
    bool add_target_link(PageDocument* document, const SharedWString& link, int32_t position);
    // A dictionary line that opens the dictionary and searches the word.
    bool add_lookup_item(
        const SharedWString& dictionary, const SharedWString& word, const SharedWString& label);
    // The styled text of an index entry read from the document, with a
    // "More" link where only its short text was shown, then the title line.
    bool add_entry_preview(
        PageDocument* document, const SharedWString& link, IndexEntryReader& entry);

    // Where the popup goes in the parent rectangle.
    Rect placement();
    // The parent rectangle the popup stays inside (default: the owner
    // surface's client area).
    void set_parent_rect(const Rect& r) { m_parent_rect = r; }

private:
    RichTextList m_own_list;
    Rect m_parent_rect;
};

} // namespace quil
