// The page list: styles, row layout and painting, the icon cache, scroll
// arrows, paging commands, keys and the mouse, and the list's state record.
#include "browser/list_control.h"

#include "browser/push_button.h"
#include "core/chars/char_props.h"
#include "layout/inline_objects.h"
#include "resources/string_ids.h"
#include "resources/string_table.h"
#include "widgets/drawing_context.h"
#include "widgets/reader_command_numbers.h"
#include "widgets/ui_resources.h"

#include <algorithm>

namespace quil {

namespace {

constexpr Colour LABEL_TAB_FACE = Colour::rgb(192, 192, 192);
constexpr Colour BLACK = Colour::rgb(0, 0, 0);
// The cursor kinds of a row under the pointer and of a held button.
constexpr int CURSOR_ROW = 1, CURSOR_HELD = 0;
// The low style flags the empty-list text drops.
constexpr uint8_t LOW_STYLE_FLAGS = 0x0F;
// A source walked for its natural size is walked this far at most.
constexpr int32_t NATURAL_SIZE_ROWS = 100000;

// Low byte first, whatever the machine's byte order: 0x01020304 goes out as 04 03 02 01. Negative
// values arrive here cast to unsigned, so -1 is written as four FF bytes and read_le32 followed by
// a cast to int32_t gives -1 back.
void write_le32(ByteStream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    out.write(b, 4);
}

// The inverse of write_le32. Each byte is widened before it is shifted, so the top byte cannot run
// into the sign bit of an int.
uint32_t read_le32(ByteStream& in)
{
    uint8_t b[4] = {};
    in.read(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Several codes stand for one direction so that on_key can treat them alike; on_key asks
// is_down_key first and comes here only when that fails.
bool is_up_key(uint32_t code)
{
    return code == KEY_UP || code == KEY_PREVIOUS_FIELD || code == 0x407 || code == 0x40A;
}

bool is_down_key(uint32_t code)
{
    return code == KEY_DOWN || code == KEY_NEXT_FIELD || code == 0x408 || code == 0x409;
}

} // namespace

// The client of a list that has none: it claims no key and takes every
// outside press as handled.
class ListControl::NoEvents final : public ListEvents {
public:
    void row_activated(EntryPosition) override { }
    void row_chosen(EntryPosition) override { }
    bool key_or_outside(uint32_t, char16_t) override { return true; }
    bool wants_key(uint32_t) override { return false; }
};

// The timers are only stored here; make_scroll_buttons hands them to the arrow buttons when these
// are first needed. A new list starts in the page style until apply_style is called again.
ListControl::ListControl(WindowTimers* timers)
    : m_timers(timers)
{
    apply_style(LIST_STYLE_PAGE);
}

// The arrow buttons are counted objects that hold this list as their event sink. The link is cut
// before the list goes, so a button that someone else still holds cannot report to a destroyed
// list.
ListControl::~ListControl()
{
    for (Ref<PushButton>* b : {&m_up, &m_down}) {
        if (*b) {
            (*b)->ElementScriptObject::set_parent(static_cast<ChildEventSink*>(nullptr));
            (*b)->detach();
        }
    }
}

ListEvents& ListControl::events()
{
    static NoEvents none;
    return m_events ? *m_events : none;
}

void ListControl::set_events(ListEvents* events)
{
    m_events = events;
}

// Row indexes and the top position mean nothing in another source, so all are reset. The top
// becomes the position before the first row, which paint_rows turns into the real first row on its
// next pass.
void ListControl::set_source(Ref<EntryList> source)
{
    m_source = std::move(source);
    m_rows.clear();
    m_top = EntryPosition::at_row(-1);
    m_selected_row = m_selected_part = -1;
    m_pressed_row = m_pressed_part = -1;
}

// Only the number changes here; draw_row loads the picture when it first needs it. Clearing the
// loaded flag is what makes it load again, and -1 means no picture at all.
void ListControl::set_row_picture(int32_t id)
{
    if (id == m_row_picture_id)
        return;
    m_row_picture_id = id;
    m_row_picture = nullptr;
    m_row_picture_loaded = false;
}

// One style value sets a whole group of switches that must agree. The page style marks its
// selection by inverting it after painting, shows icons and labels, and sends paging to its
// parent; the other styles fill the selected row with colours and have scroll arrows instead.
void ListControl::apply_style(int32_t style)
{
    const bool page = style == LIST_STYLE_PAGE;
    m_show_icons = m_show_labels = page;
    m_selection_style = page ? 0 : 1;
    // Only the select style gets a frame colour of its own. The remaining non-page styles frame
    // the row in the colour it is filled with, so no separate frame shows.
    m_selection_frame = page
        ? Colour::none()
        : theme_colour(
            style == LIST_STYLE_SELECT ? COLOUR_SELECTION_FRAME : COLOUR_SELECTED_BACKGROUND);
    m_selection_colours = !page;
    m_selected_text = theme_colour(COLOUR_SELECTED_TEXT);
    m_selected_background = theme_colour(COLOUR_SELECTED_BACKGROUND);
    m_text_colour = page ? Colour::rgb(0, 0, 128) : theme_colour(COLOUR_LIST_TEXT);
    m_background = page ? Colour::rgb(251, 251, 249) : theme_colour(COLOUR_LIST_BACKGROUND);
    // These lists let a drag move the selection from row to row. In the page style a drag can only
    // keep or drop the row that was pressed; see mouse_move.
    m_drag_select = m_scroll_buttons_on = !page;
    set_row_picture(page ? LIST_ROW_PICTURE : -1);
    m_icon_gap = page ? 0 : ui_metric(METRIC_ICON_GAP);
    m_hover_select = style == LIST_STYLE_POPUP;
    m_page_navigation = m_commands_to_parent = m_italic_rule = page;
}

// ---- pictures ----

InlineObject* ListControl::icon_for(int32_t id)
{
    if (!m_show_icons || id == -1)
        return nullptr;
    // Slots are aged by a counter instead of a clock: whichever is used gets the highest number so
    // far plus one. With uses at 4, 7 and 5, a hit gets 8; a miss with no free slot replaces the
    // one at 4 and gives it 8.
    uint32_t newest = 0;
    for (const IconSlot& s : m_icons)
        newest = std::max(newest, s.last_use);
    IconSlot* slot = nullptr;
    for (IconSlot& s : m_icons) {
        if (s.id == id) {
            s.last_use = newest + 1;
            return s.picture.get();
        }
    }
    // A slot with id -1 has never been filled, so it is taken before any loaded picture is thrown
    // out.
    for (IconSlot& s : m_icons) {
        if (s.id == -1) {
            slot = &s;
            break;
        }
    }
    // The comparison is strict, so of equally old slots the first one is replaced.
    if (!slot) {
        slot = &m_icons[0];
        for (IconSlot& s : m_icons)
            if (s.last_use < slot->last_use)
                slot = &s;
    }
    slot->picture = nullptr;
    ++m_icon_loads;
    slot->picture = Picture::from_icon(uint32_t(id));
    // The id is recorded even when loading gave no picture. Later requests then find the slot and
    // answer null at once instead of loading again for each row and each paint.
    slot->id = id;
    slot->last_use = newest + 1;
    return slot->picture.get();
}

// ---- fonts ----

FontSpec ListControl::row_font(const SharedWString& text) const
{
    // With the italic rule on, text is slanted unless it begins with an East Asian character; only
    // the first character decides. Measuring and drawing must both use this font, or the text
    // rectangle would not match what is drawn.
    FontSpec f = m_font;
    if (m_italic_rule && (text.is_empty() || !is_east_asian_char(text[0])))
        f.style = uint8_t(f.style | FONT_ITALIC);
    return f;
}

// Labels are upright and about three quarters of the row size. The division truncates, so 16 gives
// 12 and 10 gives 8, and a negative size keeps its sign: -16 gives -12.
FontSpec ListControl::label_font() const
{
    FontSpec f = m_font;
    f.size = int8_t(f.size - f.size / 4);
    f.style = uint8_t(f.style & ~FONT_ITALIC);
    return f;
}

// A caller that is already drawing passes its context, whose font is changed here; otherwise a
// drawing is opened and closed on the spot. end_draw is called even when begin_draw gave no
// context. The answer is at least 1, falling back on the font size, so that sizes multiplied from
// it do not vanish.
int32_t ListControl::line_height(DrawingContext* measuring)
{
    DrawingContext* dc = measuring ? measuring : begin_draw(false);
    int32_t h = 0;
    if (dc) {
        dc->set_font(m_font);
        h = dc->font_ascent() + dc->font_descent();
    }
    if (!measuring)
        end_draw();
    return h > 0 ? h : std::max<int32_t>(std::abs(m_font.size), 1);
}

// ---- row layout ----

void ListControl::layout_row(DrawingContext& dc, SharedWString& text, const SharedWString& label,
    int32_t icon_id, const Rect& area, int32_t label_width, int32_t min_height, bool fit,
    RowLayout& out)
{
    out = RowLayout();
    Row& row = out.row;
    InlineObject* icon = icon_for(icon_id);
    Size icon_size;
    if (icon) {
        ObjectSizing sizing;
        if (icon->natural_size(sizing))
            icon_size = sizing.natural;
    }
    // Columns run label, icon, text. With an area at x 10, 200 wide, a label column of 30, a
    // 16-wide icon and no gap, the icon starts at 40, takes 20 with its padding, and the text
    // starts at 60 with 150 left. The padding is added even for a row without an icon, which keeps
    // such a row's text clear of the label column.
    row.icon = {area.x + label_width, area.y, icon_size.width, icon_size.height};
    if (m_show_icons) {
        row.icon.x += m_icon_gap;
        row.icon.width += 4;
    }
    dc.set_font(row_font(text));
    const int32_t text_width = std::max(area.right() - row.icon.right(), 0);
    // The caller's string itself is shortened, so paint_rows later draws exactly what was measured
    // here. A negative answer from fit_text leaves the text whole. When not one character fits, a
    // single space takes its place so that the text is never empty.
    if (fit) {
        const int32_t n = dc.fit_text(text.chars(), int32_t(text.length()), text_width);
        if (n >= 0 && uint32_t(n) < text.length()) {
            out.cut = true;
            SharedWString kept;
            kept.assign_between(text, 0, uint32_t(n));
            text = kept.is_empty() ? SharedWString(u" ") : kept;
        }
    }
    // Rows are as high as the font's line, whatever their letters.
    Size measured;
    if (!dc.measure_text(text.chars(), int32_t(text.length()), measured))
        measured = {0, 0};
    measured.height = dc.font_ascent() + dc.font_descent();
    row.text = {row.icon.right(), area.y, std::min(measured.width, text_width), measured.height};
    // The font is switched to the label's here and not restored. Whoever draws the row text
    // afterwards has to set the row font again, as draw_row does.
    if (m_show_labels && !label.is_empty()) {
        dc.set_font(label_font());
        Size ls;
        if (dc.measure_text(label.chars(), int32_t(label.length()), ls))
            row.label = {area.x + 4, area.y + 3, std::min(ls.width, label_width), ls.height};
    }
    Rect whole = row.text;
    whole.unite(row.icon);
    whole.x -= m_icon_gap;
    whole.width += 2 * m_icon_gap;
    whole.y = area.y;
    // The row must hold the tallest of the caller's minimum, the text and the icon. The centring
    // below relies on this: a 14-high text in a 20-high row moves down by 3, and no offset can be
    // negative.
    whole.height = std::max({min_height, row.text.bottom() - area.y, row.icon.bottom() - area.y});
    // In a painted list the row spans the full width of the area, so its background and selection
    // reach both edges. When natural size is wanted, the width stays that of the contents.
    if (fit) {
        whole.x = area.x;
        whole.width = area.width;
    }
    row.whole = whole;
    // The icon and the text are centred vertically in the row.
    row.icon.y = whole.y + (whole.height - row.icon.height) / 2;
    row.text.y = whole.y + (whole.height - row.text.height) / 2;
    // Only the height is tested, since the width was already dealt with by cutting the text.
    // paint_rows stops at the first row that does not fit, so no partial row is shown.
    out.fits = whole.height <= area.height;
}

// ---- painting ----

Rect ListControl::list_area() const
{
    // The strip is set aside whenever the style has arrows, even while neither can be used. Row
    // widths therefore do not jump when an arrow appears or goes.
    Rect area = m_rect;
    if (m_scroll_buttons_on)
        area.width = std::max(area.width - ui_metric(METRIC_SCROLL_STRIP), 0);
    return area;
}

// Without a source the answer is a position that has no row, so callers test has_row and need no
// separate check for the source.
EntryPosition ListControl::first_row_position() const
{
    return m_source ? m_source->next(EntryPosition::at_row(-1)) : EntryPosition::at_row(-2);
}

// One routine both measures and paints, so the rows used for hits and keys are laid out just as
// they are drawn. With draw false it still rebuilds m_rows, settles m_top and updates the arrows.
// A hidden list keeps its previous rows untouched.
void ListControl::paint_rows(DrawingContext& dc, bool draw)
{
    if (!m_shown)
        return;
    m_rows.clear();
    // The positions before the first row and after the last are only placeholders. Both are
    // replaced by real rows here, because the walks below start from m_top and would otherwise end
    // at once.
    if (m_source && m_top.at_start)
        m_top = m_source->next(m_top);
    if (m_source && m_top.at_end) {
        const EntryPosition last = m_source->previous(m_top);
        if (last.has_row())
            m_top = last;
    }
    Rect area = list_area();
    const Rect full_area = area;
    dc.set_font(m_font);

    // The label column: as wide as the widest label of the rows that fit.
    int32_t column_width = 0, column_height = 0;
    if (m_show_labels && m_source) {
        dc.set_font(label_font());
        Size x;
        const int32_t x_height = dc.measure_text(u"X", 1, x) ? x.height : 0;
        // The label widths are needed before any row can be laid out, hence this separate walk.
        // Each step counts the label height plus 5, and no real row is lower than that, so the
        // walk passes over every row that can end up on the page.
        int32_t widest = 0, tallest = 0, used = 0;
        for (EntryPosition p = m_top; p.has_row() && used < area.height; p = m_source->next(p)) {
            SharedWString label;
            m_source->short_id(p, label);
            Size s {0, x_height};
            if (!label.is_empty()) {
                const int32_t n = dc.fit_text(label.chars(), int32_t(label.length()), area.width);
                if (!dc.measure_text(label.chars(), std::max<int32_t>(n, 1), s))
                    s = {0, x_height};
            }
            widest = std::max(widest, s.width);
            tallest = std::max(tallest, s.height);
            used += std::max(s.height + 5, 1);
            // A source that answers the same row again would keep the walk going for ever, so that
            // ends it. The other walks over the source guard themselves in the same way.
            const EntryPosition next = m_source->next(p);
            if (next.has_row() && next.row == p.row)
                break;
        }
        // An empty list has no column to continue.
        if (used > 0) {
            // The margins around the label text: with the widest label 40 and the tallest 12, the
            // column is 48 wide and no row is lower than 17.
            column_width = widest + 8;
            column_height = tallest + 5;
        }
    }
    // Kept for row_height, which is called outside this pass and has to lay out rows against the
    // same column.
    m_label_column = column_width;

    if (m_source) {
        for (EntryPosition p = m_top; p.has_row();) {
            SharedWString text, label;
            m_source->display_text(p, text);
            // A space stands in for an empty text, so the row is measured and drawn like the
            // others.
            if (text.is_empty())
                text = SharedWString(u" ");
            if (m_show_labels)
                m_source->short_id(p, label);
            const int32_t icon = m_source->icon(p);
            RowLayout laid;
            layout_row(dc, text, label, icon, area, column_width, column_height, true, laid);
            if (!laid.fits || area.height <= 0)
                break;
            // The row must be stored before it is drawn: draw_row finds its own index as the last
            // entry of m_rows and compares that with the selected row.
            laid.row.position = p;
            m_rows.push_back(laid.row);
            if (draw)
                draw_row(dc, laid.row, text, label, icon,
                    {area.x, area.y, column_width, laid.row.whole.height});
            area.y += laid.row.whole.height;
            area.height -= laid.row.whole.height;
            const EntryPosition next = m_source->next(p);
            if (next.has_row() && next.row == p.row)
                break;
            p = next;
        }
    }
    // Whatever the rows left free is cleared to the background, which removes remains of a longer
    // page. The label column is continued to the bottom as one blank tab.
    if (draw && area.height > 0) {
        dc.set_fill_colour(m_background);
        dc.set_line_colour(Colour::none());
        dc.draw_rect(area, true);
        if (m_show_labels && column_width > 0)
            draw_label_tab(dc, {area.x + 4, area.y, column_width - 4, area.height}, {});
    }
    // The selection is an index into the rows on screen, not into the source. A shorter page can
    // leave it past the end, and it is then dropped.
    if (m_selected_row >= int32_t(m_rows.size()))
        m_selected_row = m_selected_part = -1;
    // Inverting reverses what is already on the surface, so it has to follow the drawing of all
    // the rows.
    if (draw && m_selection_style == 0)
        invert_selected(dc);

    if (m_scroll_buttons_on) {
        // The arrows depend on whether the source has a row before the top one and after the last
        // one laid out, so this must come after the rows are built.
        m_can_up = m_source && m_top.has_row() && m_source->previous(m_top).has_row();
        m_can_down
            = m_source && !m_rows.empty() && m_source->next(m_rows.back().position).has_row();
        if (m_can_up || m_can_down)
            make_scroll_buttons();
        place_scroll_buttons();
        if (draw) {
            const int32_t strip = ui_metric(METRIC_SCROLL_STRIP);
            const Rect strip_rect {full_area.right(), m_rect.y, strip, m_rect.height};
            // The upper half is rounded down and the lower takes the rest, so a strip 101 high
            // splits into 50 and 51 with no gap. place_scroll_buttons divides the height in the
            // same way, so the two must change together.
            const int32_t upper = strip_rect.height / 2;
            const Rect halves[2] = {{strip_rect.x, strip_rect.y, strip, upper},
                {strip_rect.x, strip_rect.y + upper, strip, strip_rect.height - upper}};
            const bool can[2] = {m_can_up, m_can_down};
            for (int i = 0; i < 2; ++i) {
                PushButton* b = i == 0 ? m_up.get() : m_down.get();
                if (can[i] && b) {
                    b->paint(nullptr);
                } else {
                    // A half whose arrow cannot be used is painted over here, as no button covers
                    // it and an earlier arrow would stay visible.
                    dc.set_fill_colour(m_background);
                    dc.set_line_colour(Colour::none());
                    dc.draw_rect(halves[i], true);
                }
            }
        }
    } else {
        m_can_up = m_can_down = false;
    }

    // The message is left out of lists that select under the pointer. It is centred across the
    // list and starts a third of the way down; if the string table has no text, nothing is drawn.
    if (draw && m_rows.empty() && !m_hover_select) {
        const char16_t* empty = string_table_text(uint32_t(STR_THIS_LIST_IS_EMPTY));
        if (empty) {
            FontSpec f = m_font;
            f.style = uint8_t(f.style & ~LOW_STYLE_FLAGS);
            dc.set_font(f);
            dc.set_text_colour(BLACK);
            const int32_t n = int32_t(std::char_traits<char16_t>::length(empty));
            Size s;
            if (dc.measure_text(empty, n, s))
                dc.draw_text(empty, n,
                    {m_rect.x + (m_rect.width - s.width) / 2, m_rect.y + m_rect.height / 3});
        }
    }
}

// Draws the row that paint_rows has just added to m_rows; called at any other time it would take
// the wrong index for its selection test. The order is background, row picture, icon, text and
// label tab, each over the one before.
void ListControl::draw_row(DrawingContext& dc, const Row& row, const SharedWString& text,
    const SharedWString& label, int32_t icon_id, const Rect& label_column)
{
    const int32_t index = int32_t(m_rows.size()) - 1;
    const bool selected = index == m_selected_row;
    const Colour fill = selected && m_selection_colours ? m_selected_background : m_background;
    // The frame shows only while the list is active. Otherwise the edge takes the fill colour, so
    // the row keeps the same extent either way.
    const bool framed = selected && m_active && m_selection_style == 1;
    dc.set_fill_colour(fill);
    dc.set_line_colour(framed ? m_selection_frame : fill);
    dc.draw_rect(row.whole, true);
    // The row picture is anchored at the list's bottom right: the rows
    // together show it as a watermark.
    if (m_row_picture_id != -1) {
        if (!m_row_picture_loaded) {
            // The flag is set before the attempt, so a picture that cannot be loaded is tried once
            // and not again for every row.
            m_row_picture_loaded = true;
            m_row_picture = Picture::from_icon(uint32_t(m_row_picture_id));
            ObjectSizing sizing;
            if (m_row_picture && m_row_picture->natural_size(sizing))
                m_row_picture_size = sizing.natural;
        }
        if (m_row_picture) {
            // The place depends on the list's rectangle and not on the row's, so each row it
            // overlaps draws its own part of the same picture and the parts line up.
            const Rect place {m_rect.right() - m_row_picture_size.width,
                m_rect.bottom() - m_row_picture_size.height, m_row_picture_size.width,
                m_row_picture_size.height};
            if (place.overlaps(row.whole))
                (void)m_row_picture->draw(dc, place, &row.whole);
        }
    }
    // layout_row asked for this icon just before, so this lookup normally finds it in the cache.
    if (InlineObject* icon = icon_for(icon_id))
        (void)icon->draw(dc, row.icon, &row.whole);
    dc.set_font(row_font(text));
    dc.set_text_colour(selected && m_selection_colours ? m_selected_text : m_text_colour);
    dc.draw_text(text.chars(), int32_t(text.length()), {row.text.x, row.text.y});
    if (m_show_labels && label_column.width > 0)
        draw_label_tab(dc,
            {label_column.x + 4, label_column.y, label_column.width - 4, label_column.height},
            label);
}

// Also used with an empty label to continue the column below the last row. A rectangle with
// nothing left after the edges are taken off is skipped.
void ListControl::draw_label_tab(DrawingContext& dc, const Rect& r, const SharedWString& label)
{
    if (r.width <= 2 || r.height <= 2)
        return;
    // A tab with bevelled corners on its right: silver face, black edges.
    const int32_t bevel = std::min({3, r.width / 2, r.height / 2});
    const Rect box {r.x, r.y + 1, r.width - 2, r.height - 2};
    dc.set_fill_colour(LABEL_TAB_FACE);
    dc.set_line_colour(LABEL_TAB_FACE);
    dc.draw_rect(box, true);
    dc.set_line_colour(BLACK);
    const Point points[] = {{box.x, box.y}, {box.right() - bevel, box.y},
        {box.right(), box.y + bevel}, {box.right(), box.bottom() - bevel},
        {box.right() - bevel, box.bottom()}, {box.x, box.bottom()}, {box.x, box.y}};
    dc.draw_polyline(points, uint32_t(std::size(points)));
    if (!label.is_empty()) {
        dc.set_font(label_font());
        dc.set_text_colour(BLACK);
        const int32_t n = dc.fit_text(label.chars(), int32_t(label.length()), box.width - 4);
        dc.draw_text(label.chars(), std::max<int32_t>(n, 0), {box.x + 2, r.y + 3});
    }
}

// Used by the style that marks its selection by inversion. Only the icon or the text is reversed,
// depending on the selected part. The previous mode is put back at the end, since later drawing in
// the same context would otherwise be inverted too.
void ListControl::invert_selected(DrawingContext& dc)
{
    if (m_selected_row < 0 || m_selected_row >= int32_t(m_rows.size()))
        return;
    const Row& row = m_rows[size_t(m_selected_row)];
    const Rect& r = m_selected_part == LIST_PART_ICON ? row.icon : row.text;
    if (r.is_empty())
        return;
    const int old = dc.set_invert_mode(1);
    dc.set_fill_colour(Colour::rgb(255, 255, 255));
    dc.set_line_colour(Colour::none());
    dc.draw_rect(r, true);
    dc.set_invert_mode(old);
}

// Scrolls to a requested position and selects its row, without drawing. The request is cleared
// first, so it is carried out once even when it has no row or there is no source.
void ListControl::show_pending(DrawingContext& dc)
{
    const EntryPosition wanted = m_pending;
    m_pending = EntryPosition::at_row(-2);
    m_selected_row = m_selected_part = -1;
    if (!wanted.has_row() || !m_source)
        return;
    // The wanted row is first tried as the top row, just to learn how many rows fit and whether
    // the source goes on after them.
    m_top = wanted;
    paint_rows(dc, false);
    // More rows follow than fit: the top moves back so that the wanted row
    // stands near the middle.
    if (!m_rows.empty() && m_source->next(m_rows.back().position).has_row()) {
        // Half the page is placed above the wanted row: with 9 rows visible the top moves back 4.
        // Near the start of the source fewer rows exist, and the walk stops at the first one.
        const int32_t half = std::max<int32_t>(int32_t(m_rows.size()) / 2, 0);
        EntryPosition top = wanted;
        for (int32_t i = 0; i < half; ++i) {
            const EntryPosition prev = m_source->previous(top);
            if (!prev.has_row())
                break;
            top = prev;
        }
        m_top = top;
        paint_rows(dc, false);
    } else if (!m_rows.empty()) {
        // The source ends within the page: the whole page that ends there.
        const EntryPosition top = top_for_page_ending_at(m_rows.back().position);
        if (top.has_row())
            m_top = top;
        paint_rows(dc, false);
    }
    // The page has been laid out anew, so the index is looked up by row number. If the wanted row
    // is not on the page, nothing stays selected.
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].position.row == wanted.row) {
            m_selected_row = int32_t(i);
            m_selected_part = LIST_PART_TEXT;
        }
    }
}

// The rectangle is ignored and the whole list is painted. A request kept back by show_position is
// carried out first, once the list has an area, because it decides which rows are painted.
void ListControl::paint(const Rect*)
{
    if (!m_shown)
        return;
    DrawingContext* dc = begin_draw(false);
    if (dc) {
        if (m_pending.has_row() && !m_rect.is_empty())
            show_pending(*dc);
        paint_rows(*dc, true);
    }
    end_draw();
}

// Does nothing until the list is shown and laid out, so methods that change state can call it at
// any time.
void ListControl::repaint()
{
    if (m_shown && is_laid_out())
        paint(nullptr);
}

// Brings m_rows, the top position and the arrows up to date without drawing. Needed wherever m_top
// has changed and the rows are about to be used.
void ListControl::measure_rows()
{
    DrawingContext* dc = begin_draw(false);
    if (dc)
        paint_rows(*dc, false);
    end_draw();
}

// The source must be set; top_for_page_ending_at checks that before it calls. The label column is
// the one found by the last paint_rows pass.
int32_t ListControl::row_height(DrawingContext& dc, EntryPosition p, const Rect& area)
{
    SharedWString text, label;
    m_source->display_text(p, text);
    if (text.is_empty())
        text = SharedWString(u" ");
    RowLayout laid;
    layout_row(dc, text, label, m_source->icon(p), area, m_label_column, 0, true, laid);
    return laid.row.whole.height;
}

// Adds up row heights backwards from the given last row. In an area 100 high with rows of 30,
// three rows make 90 and a fourth would make 120, so the top is two rows above the last. The last
// row is accepted even if it alone is too high, so paging back cannot get stuck on it.
EntryPosition ListControl::top_for_page_ending_at(EntryPosition last)
{
    EntryPosition top = EntryPosition::at_row(-2);
    if (!m_source || !last.has_row())
        return top;
    DrawingContext* dc = begin_draw(false);
    if (!dc) {
        end_draw();
        return last;
    }
    const Rect area = list_area();
    int32_t used = 0;
    for (EntryPosition p = last; p.has_row(); p = m_source->previous(p)) {
        const int32_t h = row_height(*dc, p, area);
        if (used + h > area.height && top.has_row())
            break;
        used += h;
        top = p;
        const EntryPosition prev = m_source->previous(p);
        if (prev.has_row() && prev.row == p.row)
            break;
    }
    end_draw();
    return top;
}

// ---- selection ----

void ListControl::show_position(EntryPosition position)
{
    // With no area there is no telling how many rows fit. The request waits in m_pending, where
    // paint picks it up once the list can be shown; a newer request replaces an older one.
    if (!m_shown || m_rect.is_empty()) {
        m_pending = position;
        return;
    }
    m_pending = position;
    DrawingContext* dc = begin_draw(false);
    if (dc)
        show_pending(*dc);
    end_draw();
    repaint();
}

// On false the output is left as it was. The range test matters because the selected index can be
// older than the current rows.
bool ListControl::selected_position(EntryPosition& out) const
{
    if (m_selected_row < 0 || m_selected_row >= int32_t(m_rows.size()))
        return false;
    out = m_rows[size_t(m_selected_row)].position;
    return true;
}

// Row and part belong together: both name something or both are -1, which is also what
// load_position demands of a record. Neither a range check nor a repaint happens here; callers see
// to both.
void ListControl::select_row(int32_t row, int32_t part)
{
    m_selected_row = row;
    m_selected_part = row < 0 ? -1 : part;
}

// A negative count means the total is not known, and the answer is then false. The total is set
// even on failure, while first stays -1 and visible 0 if the walk never got as far as the rows.
bool ListControl::visible_range(int32_t& first, int32_t& visible, int32_t& total)
{
    total = m_source ? m_source->count() : -1;
    first = -1;
    visible = 0;
    if (total < 0 || m_rows.empty())
        return false;
    first = m_source->index(m_rows.front().position);
    visible = int32_t(m_rows.size());
    return first >= 0;
}

// Sums the heights of the source's rows and takes the widest, with no text cut and no label
// column. The width of the arrow strip is added only if there is a row at all. The font in a
// context passed by the caller is changed.
Size ListControl::natural_size(DrawingContext* measuring)
{
    Size out;
    if (!m_source)
        return out;
    DrawingContext* dc = measuring ? measuring : begin_draw(false);
    if (!dc) {
        end_draw();
        return out;
    }
    // Large enough not to limit any row, yet only about half the largest int32_t, which leaves
    // room to add offsets to the edges.
    const Rect area {0, 0, 0x3FFFFFFF, 0x3FFFFFFF};
    int32_t n = 0;
    for (EntryPosition p = m_source->next(EntryPosition::at_row(-1));
         p.has_row() && n < NATURAL_SIZE_ROWS; p = m_source->next(p), ++n) {
        SharedWString text, label;
        m_source->display_text(p, text);
        if (text.is_empty())
            text = SharedWString(u" ");
        RowLayout laid;
        layout_row(*dc, text, label, m_source->icon(p), area, 0, 0, false, laid);
        out.width = std::max(out.width, laid.row.whole.width);
        out.height += laid.row.whole.height;
        const EntryPosition next = m_source->next(p);
        if (next.has_row() && next.row == p.row)
            break;
    }
    if (!measuring)
        end_draw();
    if (out.height > 0 && m_scroll_buttons_on)
        out.width += ui_metric(METRIC_SCROLL_STRIP);
    return out;
}

Size ListControl::size_for(int32_t rows, int32_t columns, DrawingContext* measuring)
{
    int32_t m_width = 0;
    DrawingContext* dc = measuring ? measuring : begin_draw(false);
    if (dc) {
        dc->set_font(m_font);
        Size s;
        if (dc->measure_text(u"m", 1, s))
            m_width = s.width;
    }
    if (!measuring)
        end_draw();
    if (m_width <= 0)
        m_width = std::max<int32_t>(std::abs(m_font.size) / 2, 1);
    return {columns * m_width + (m_scroll_buttons_on ? ui_metric(METRIC_SCROLL_STRIP) : 0),
        rows * line_height(measuring)};
}

// ---- moves ----

bool ListControl::scroll_rows(int32_t n, bool keep_selection)
{
    if (!m_source || n == 0)
        return false;
    if (m_rows.empty())
        measure_rows();
    // The walk goes row by row and counts what it really moved, because the source may end before
    // n rows are passed. Negative n moves towards the start.
    int32_t moved = 0;
    if (n < 0) {
        for (; moved < -n; ++moved) {
            const EntryPosition prev = m_source->previous(m_top);
            if (!prev.has_row())
                break;
            m_top = prev;
        }
    } else if (!m_rows.empty()) {
        // The last visible row and the top advance together. When nothing follows the last row the
        // walk stops, so scrolling does not leave empty space below the end of the source.
        EntryPosition last = m_rows.back().position;
        for (; moved < n; ++moved) {
            const EntryPosition after = m_source->next(last);
            if (!after.has_row())
                break;
            last = after;
            m_top = m_source->next(m_top);
        }
    }
    if (moved == 0)
        return false;
    // The index moves against the scroll so that the same entry stays selected: entry 4 becomes 2
    // after moving down by 2. If it left the page, the nearest edge row is taken. on_key asks to
    // keep the index instead, so that the selection passes to the next entry.
    if (!keep_selection && m_selected_row >= 0) {
        const int32_t last_row = std::max<int32_t>(int32_t(m_rows.size()) - 1, 0);
        m_selected_row = std::clamp(m_selected_row + (n < 0 ? moved : -moved), 0, last_row);
    }
    measure_rows();
    repaint();
    return true;
}

// Moves the page by one command and answers whether the top row or the selection changed. A
// command that cannot be carried out returns false before it touches m_top, so a caller can treat
// false as the end of the list.
bool ListControl::page_command(int32_t command)
{
    if (!m_source)
        return false;
    if (m_rows.empty())
        measure_rows();
    const EntryPosition old_top = m_top;
    const int32_t old_selected = m_selected_row;
    const int32_t visible = int32_t(m_rows.size());
    switch (command) {
    case RC_NEXT_PAGE: {
        if (m_rows.empty())
            return false;
        const EntryPosition after = m_source->next(m_rows.back().position);
        if (!after.has_row())
            return false;
        // The new page starts with the first row that was not visible, so no row is skipped. The
        // old selection has left the screen and is cleared.
        m_top = after;
        select_row(-1, -1);
        break;
    }
    case RC_NEXT_NAVIGATION:
    case RC_NEXT_THREE: {
        // The new top is the row after the first step rows: for three, the fourth visible one. The
        // selected index drops by the same number to stay on its entry, but not below 0. Nothing
        // moves once the last row is on the page.
        const int32_t step = command == RC_NEXT_THREE ? 3 : 1;
        if (m_rows.empty() || visible < step || !m_source->next(m_rows.back().position).has_row())
            return false;
        m_top = m_source->next(m_rows[size_t(step - 1)].position);
        if (m_selected_row >= 0)
            m_selected_row = std::max(m_selected_row - step, 0);
        break;
    }
    case RC_PREVIOUS_PAGE: {
        const EntryPosition before = m_source->previous(m_top);
        if (!before.has_row())
            return false;
        // The page is measured backwards from the row just above the old top, so the two pages
        // join without a gap even when rows differ in height.
        const EntryPosition top = top_for_page_ending_at(before);
        if (!top.has_row())
            return false;
        m_top = top;
        select_row(-1, -1);
        break;
    }
    case RC_PREVIOUS_NAVIGATION:
    case RC_PREVIOUS_THREE: {
        const int32_t step = command == RC_PREVIOUS_THREE ? 3 : 1;
        // The steps are made on a copy. If fewer rows than asked for lie above, the command is
        // refused and the top stays where it was.
        EntryPosition top = m_top;
        for (int32_t i = 0; i < step; ++i) {
            top = m_source->previous(top);
            if (!top.has_row())
                return false;
        }
        m_top = top;
        if (m_selected_row >= 0)
            m_selected_row = std::min(m_selected_row + step, std::max(visible - 1, 0));
        break;
    }
    case RC_LIST_START:
        // The rows must be measured before one is selected: the measuring turns this start
        // position into the first row and shows whether there is one. This command answers true
        // even if the list was already at its start.
        m_top = EntryPosition::at_row(-1);
        measure_rows();
        select_row(m_rows.empty() ? -1 : 0, LIST_PART_TEXT);
        repaint();
        return true;
    default:
        return false;
    }
    measure_rows();
    if (m_selected_row >= int32_t(m_rows.size()))
        m_selected_row = m_rows.empty() ? -1 : int32_t(m_rows.size()) - 1;
    repaint();
    return m_top.row != old_top.row || m_top.at_start != old_top.at_start
        || m_selected_row != old_selected;
}

// In the page style the parent decides what a paging command does, so the list may or may not have
// moved afterwards. on_key therefore compares the first row before and after instead of relying on
// an answer from here.
void ListControl::run_paging(int32_t command)
{
    if (m_commands_to_parent && parent())
        parent()->do_command(command);
    else
        (void)page_command(command);
}

// Keys are tried in a fixed order: the client's own, then paging and wheel, then up and down, then
// Enter. False means that the key had no effect here and is free for others.
bool ListControl::on_key(const KeyEvent& e)
{
    if (!m_shown)
        return false;
    const uint32_t code = e.code;
    // The client comes first and its answer is final, even for keys that the list would otherwise
    // use.
    if (events().wants_key(code))
        return events().key_or_outside(code, e.character);
    if (m_rows.empty())
        measure_rows();
    if (m_rows.empty())
        return false;
    int32_t command = -1;
    switch (code) {
    case KEY_PAGE_DOWN:
    case KEY_RIGHT:
        command = RC_NEXT_PAGE;
        break;
    case KEY_PAGE_UP:
    case KEY_LEFT:
        command = RC_PREVIOUS_PAGE;
        break;
    case KEY_WHEEL_TOWARD:
        command = RC_NEXT_NAVIGATION;
        break;
    case KEY_WHEEL_AWAY:
        command = RC_PREVIOUS_NAVIGATION;
        break;
    case KEY_EDIT_WHEEL_TOWARD:
        command = RC_NEXT_THREE;
        break;
    case KEY_EDIT_WHEEL_AWAY:
        command = RC_PREVIOUS_THREE;
        break;
    default:
        break;
    }
    if (command >= 0) {
        // Copied before the command runs, because m_rows is rebuilt by it. At the end of the list
        // the first row stays the same and the key counts as unused.
        const EntryPosition before = m_rows.front().position;
        run_paging(command);
        if (m_rows.empty())
            measure_rows();
        return !m_rows.empty() && m_rows.front().position.row != before.row;
    }
    const bool forward = is_down_key(code);
    if (forward || is_up_key(code)) {
        const int32_t count = int32_t(m_rows.size());
        const int32_t old_row = m_selected_row, old_part = m_selected_part;
        int32_t row = m_selected_row;
        // With nothing selected, down starts at the first visible row and up at the last.
        if (row < 0)
            row = forward ? 0 : count - 1;
        else
            row += forward ? 1 : -1;
        if (row < 0 || row >= count) {
            // Stepping over the edge turns the page and continues at the facing edge: the first
            // row going down, the last going up. If the page did not turn, the old selection is
            // put back, since paging may have cleared it.
            if (m_page_navigation) {
                const EntryPosition before = m_rows.front().position;
                run_paging(forward ? RC_NEXT_PAGE : RC_PREVIOUS_PAGE);
                if (m_rows.empty())
                    measure_rows();
                if (m_rows.empty() || m_rows.front().position.row == before.row) {
                    select_row(old_row, old_part);
                    repaint();
                    return false;
                }
                row = forward ? 0 : int32_t(m_rows.size()) - 1;
            } else {
                // Without page turning the list scrolls by one and the index stays at the edge.
                // With 10 rows and row 9 selected, down gives 10, the list moves one entry, and
                // the index is held at 9, now the next entry.
                if (!scroll_rows(forward ? 1 : -1, true))
                    return false;
                row = std::clamp(row, 0, int32_t(m_rows.size()) - 1);
            }
        }
        select_row(row, LIST_PART_TEXT);
        repaint();
        return true;
    }
    if (code == KEY_ENTER && m_selected_row >= 0 && m_selected_row < int32_t(m_rows.size())) {
        events().row_activated(m_rows[size_t(m_selected_row)].position);
        return true;
    }
    return false;
}

// ---- the mouse ----

int32_t ListControl::hit_part(const Point& p, int32_t& row) const
{
    // Both results are -1 on a miss. The search does not stop at the first hit, so of overlapping
    // rectangles the later test and the later row win. Where whole rows are coloured, a point
    // anywhere in the row counts as its text.
    row = -1;
    int32_t part = -1;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const Row& r = m_rows[i];
        int32_t found = -1;
        if (r.text.contains(p))
            found = LIST_PART_TEXT;
        if (r.icon.contains(p))
            found = LIST_PART_ICON;
        if (r.spare.contains(p))
            found = LIST_PART_LABEL;
        if (found < 0 && m_selection_style == 1 && r.whole.contains(p))
            found = LIST_PART_TEXT;
        if (found >= 0) {
            row = int32_t(i);
            part = found;
        }
    }
    return part;
}

// The child widgets, such as the arrows, get the press before the rows do. Pressing a row only
// selects and remembers it; the client hears of it in mouse_up, once the button is let go.
bool ListControl::mouse_down(const Point& p)
{
    if (!m_shown)
        return false;
    if (ContainerWidget::mouse_down(p))
        return true;
    (void)set_focus();
    int32_t row = -1;
    const int32_t part = hit_part(p, row);
    if (row >= 0 && (part == LIST_PART_ICON || part == LIST_PART_TEXT)) {
        select_row(row, part);
        // Row and part are remembered so that mouse_up can tell a completed click from a press
        // that was dragged elsewhere.
        m_pressed_row = row;
        m_pressed_part = part;
        (void)capture_mouse(false);
        repaint();
        return true;
    }
    if (!m_selection_colours) {
        select_row(-1, -1);
        m_pressed_row = m_pressed_part = -1;
        repaint();
    }
    // A press outside the list reaches the client with code 0 and no character, which sets it
    // apart from a key.
    if (!m_rect.contains(p))
        (void)events().key_or_outside(0, 0);
    return true;
}

// Without a held button only a list that selects under the pointer goes on past the cursor; the
// others just report whether a row was hit.
bool ListControl::mouse_move(uint32_t buttons, const Point& p)
{
    int32_t row = -1;
    const int32_t part = hit_part(p, row);
    if (row >= 0)
        set_cursor(buttons && m_pressed_row < 0 ? CURSOR_HELD : CURSOR_ROW);
    else if (ContainerWidget::mouse_move(buttons, p))
        return true;
    if (!buttons && !m_hover_select)
        return row >= 0;
    const int32_t old_row = m_selected_row, old_part = m_selected_part;
    // In the page style the selection shows only while the pointer is on the part that was
    // pressed. Leaving it clears the mark, and coming back sets it again, which matches what
    // mouse_up will accept.
    if (!m_drag_select && !m_hover_select) {
        if (row == m_pressed_row && part == m_pressed_part && row >= 0)
            select_row(row, part);
        else
            select_row(-1, -1);
    } else if (row >= 0 && part != LIST_PART_LABEL) {
        select_row(row, part);
        // The remembered press follows the drag, so letting go activates the row under the pointer
        // and not the one where the drag began.
        if (buttons) {
            m_pressed_row = row;
            m_pressed_part = part;
        }
    }
    // Moves within the same part come often and change nothing visible, so only a real change is
    // painted.
    if (old_row != m_selected_row || old_part != m_selected_part)
        repaint();
    return true;
}

// A click counts when press and release fall on the same part of the same row. The icon reports a
// choice and the text an activation.
bool ListControl::mouse_up(const Point& p)
{
    if (ContainerWidget::mouse_up(p))
        return true;
    // A list that selects under the pointer keeps the capture, since it also reacts to a release
    // outside its rectangle.
    if (!m_hover_select)
        (void)release_mouse(0);
    int32_t row = -1;
    const int32_t part = hit_part(p, row);
    // Copied and cleared before the client is called, so no old press is left behind whatever the
    // client does.
    const int32_t pressed_row = m_pressed_row, pressed_part = m_pressed_part;
    m_pressed_row = m_pressed_part = -1;
    if (!m_selection_colours) {
        select_row(-1, -1);
        repaint();
    }
    if (row >= 0 && row == pressed_row && part == pressed_part) {
        // The position is taken out of m_rows before the call, because the client's handler may
        // change the list and with it the rows.
        const EntryPosition position = m_rows[size_t(row)].position;
        if (part == LIST_PART_ICON)
            events().row_chosen(position);
        else if (part == LIST_PART_TEXT)
            events().row_activated(position);
        return true;
    }
    if (row < 0 && m_hover_select && !m_rect.contains(p))
        (void)events().key_or_outside(0, 0);
    return row >= 0 || pressed_row >= 0;
}

// ---- scroll buttons ----

void ListControl::make_scroll_buttons()
{
    // Buttons that exist are kept, so paint_rows can call this on each pass. If one cannot be made
    // or attached its holder stays null, and a later pass tries again.
    for (int i = 0; i < 2; ++i) {
        Ref<PushButton>& b = i == 0 ? m_up : m_down;
        if (b)
            continue;
        b = make_counted<PushButton>(m_timers);
        if (!b)
            return;
        // A click on an arrow leaves the focus where it is, so the keys keep going to the list.
        b->set_focus_on_click(false);
        b->set_pictures(resource_picture(i == 0 ? PICTURE_SCROLL_UP : PICTURE_SCROLL_DOWN), false);
        b->set_colours(m_background, PRESSED_ARROW_FACE);
        b->set_repeat(LIST_SCROLL_REPEAT_MS);
        // The button has two links to the list: this one carries its events to on_child_event, the
        // next makes it a child widget. The destructor undoes both.
        b->ElementScriptObject::set_parent(static_cast<ChildEventSink*>(this));
        if (!b->Widget::set_parent(this)) {
            b = nullptr;
            return;
        }
    }
}

// Works only when both buttons exist. It follows each change of rectangle, visibility or scroll
// range, as those decide where the buttons stand and whether they show.
void ListControl::place_scroll_buttons()
{
    if (!m_up || !m_down)
        return;
    const int32_t strip = ui_metric(METRIC_SCROLL_STRIP);
    const int32_t upper = m_rect.height / 2;
    const int32_t x = m_rect.right() - strip;
    // With an upper half 100 high and a strip 20 wide the shift is 40, which takes the picture
    // from the middle of its half to the outer end.
    const int32_t shift = (upper - strip) / 2;
    m_up->set_rectangle({x, m_rect.y, strip, upper}, m_background, 0);
    m_down->set_rectangle({x, m_rect.y + upper, strip, m_rect.height - upper}, m_background, 0);
    // Each picture sits off its half's centre, towards the list's ends.
    m_up->set_content_offset({0, -shift});
    m_down->set_content_offset({0, shift});
    (void)m_up->show(m_shown && m_scroll_buttons_on && m_can_up);
    (void)m_down->show(m_shown && m_scroll_buttons_on && m_can_down);
}

void ListControl::on_scroll_button(PushButton& button, int32_t event)
{
    const bool up = &button == m_up.get();
    if (event == EVENT_CLICK) {
        // Scrolling speeds up while an arrow is held. The count runs 1, 2 and so on to 8, then 10,
        // 12, 14, 16, and the step is an eighth of it plus one: single rows up to 7, two rows from
        // 8, three from 16.
        const int32_t n = m_repeat_count + m_repeat_count / 8 + 1;
        m_repeat_count = n;
        (void)scroll_rows(up ? -(n / 8 + 1) : n / 8 + 1, false);
    } else if (event == EVENT_RELEASE) {
        // The next press starts slowly again. A list that selects under the pointer also takes the
        // mouse capture back once the arrow is released.
        m_repeat_count = 0;
        if (m_hover_select)
            (void)capture_mouse(true);
    }
}

// The sender is compared by address first, and only then is the cast to a button valid. Events
// from other children are ignored.
void ListControl::on_child_event(ElementScriptObject& child, int32_t key, const Point&)
{
    if (&child == static_cast<ElementScriptObject*>(m_up.get())
        || &child == static_cast<ElementScriptObject*>(m_down.get()))
        on_scroll_button(static_cast<PushButton&>(child), key);
}

// ---- widget ----

bool ListControl::show(bool visible)
{
    // The arrows are separate widgets and must be shown or hidden along with the list. Nothing is
    // painted here.
    m_shown = visible;
    place_scroll_buttons();
    return true;
}

// The repaint is needed because the frame of the selected row depends on whether the list is
// active.
void ListControl::set_active(bool on)
{
    m_active = on;
    repaint();
}

// The list takes the whole area and leaves a strip of no height at its bottom. Being marked as
// laid out is what lets repaint work from now on.
void ListControl::layout(const Rect& available, Rect& remaining)
{
    m_rect = available;
    set_laid_out(true);
    place_scroll_buttons();
    remaining = {available.x, available.bottom(), available.width, 0};
}

// ---- page state ----

void ListControl::save_position(ByteStream& out)
{
    // The record is 12 bytes: the top row's ordinal, the selected row and the selected part. The
    // ordinal is -1 without a source or a top row, which load_position reads as the start of the
    // list.
    const int32_t ordinal = m_source && m_top.has_row() ? m_source->ordinal(m_top) : -1;
    for (const int32_t v : {ordinal, m_selected_row, m_selected_part})
        write_le32(out, uint32_t(v));
}

// Reads what save_position wrote. All checks come before the first change to the list, so a
// refused record leaves both the list and the stream as they were.
bool ListControl::load_position(ByteStream& in)
{
    if (in.remaining() < 12 || !m_source)
        return false;
    const uint32_t start = in.cursor();
    uint32_t v[3] = {};
    for (uint32_t& x : v)
        x = read_le32(in);
    // A refused record leaves the stream where it was.
    auto refuse = [&]() {
        in.set_cursor(start);
        return false;
    };
    const int32_t ordinal = int32_t(v[0]);
    const int32_t row = int32_t(v[1]), part = int32_t(v[2]);
    // A foreign record: an ordinal past a known count, or a selection that
    // names no part.
    const int32_t total = m_source->count();
    // The upper limit applies only when the source knows its count. A row without a part, or a
    // part without a row, is refused because select_row never leaves such a pair.
    if (ordinal < -1 || (total >= 0 && ordinal >= total) || row < -1 || part < -1
        || part > LIST_PART_LABEL || (row >= 0) != (part >= 0))
        return refuse();
    EntryPosition top = EntryPosition::at_row(-1);
    if (ordinal >= 0) {
        top = m_source->position_at(ordinal);
        if (!top.has_row())
            return refuse();
    }
    m_top = top;
    // A request still waiting would move the list away from the restored position at the next
    // paint, so it is dropped.
    m_pending = EntryPosition::at_row(-2);
    m_selected_row = row;
    m_selected_part = part;
    measure_rows();
    if (m_selected_row >= int32_t(m_rows.size()) && !m_rows.empty())
        m_selected_row = m_selected_part = -1;
    repaint();
    return true;
}

} // namespace quil
