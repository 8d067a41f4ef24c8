// The SELECT control: its option list with the options or a record set,
// the pop-up of a drop-down, the state texts and the script members.
#include "browser/record_set_select.h"

#include "browser/forms.h"
#include "browser/push_button.h"
#include "browser/text_field.h"
#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"
#include "widgets/window_widget.h"

#include <algorithm>

namespace quil {

namespace {

// Runs a SELECT as two cooperating objects. SelectOptionList holds the options or query rows, the
// selection and the pop-up; RecordSetSelect wraps it with a text part and an arrow. Clicks and
// keys on the wrapper open the list's pop-up. The list reports a choice, cancel or script edit as
// an event, and on_child_event then updates the text part and passes choices and cancels on. Both
// sources of rows are read through one EntryList interface, so drawing and selection work alike in
// either mode. Measuring must come before placing, since the pop-up height found there is used
// when the parts are laid out.
constexpr Colour OUTLINE = Colour::rgb(0, 0, 0);
// The option list's font: the metric table's size, style byte and face.
constexpr int32_t METRIC_SELECT_FONT_SIZE = 4;
constexpr uint8_t SELECT_FONT_STYLE = 0x80;
// Keys the option list always wants, and the page keys while it is open.
constexpr uint32_t KEY_FOCUS_RIGHT = 0x409, KEY_FOCUS_LEFT = 0x40A;

// The keys that take the highlighted row when they close an open pop-up; other closing keys cancel
// instead (see key_or_outside).
bool is_taking_key(uint32_t code)
{
    return code == KEY_NEXT_FIELD || code == KEY_PREVIOUS_FIELD || code == KEY_FOCUS_RIGHT
        || code == KEY_FOCUS_LEFT;
}

// Reads plain decimal digits, with no sign or spaces, and leaves out alone on failure.
bool decimal_index(const char16_t* p, uint32_t n, int32_t& out)
{
    // Nine digits at most keeps the sum within int32_t: 999999999 fits, while ten digits could
    // overflow.
    if (n == 0 || n > 9)
        return false;
    int32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] < u'0' || p[i] > u'9')
            return false;
        v = v * 10 + (p[i] - u'0');
    }
    out = v;
    return true;
}

} // namespace

// ---- state texts ----

bool parse_select_state(const SharedWString& text, SelectState& out)
{
    uint32_t semicolon = 0;
    // The shortest text that passes here has three characters, such as "N0;", whose value part is
    // empty.
    if (text.length() < 3 || !text.find_char(u';', semicolon, 0))
        return false;
    // Checking the first character also rules out a semicolon at position 0, so semicolon - 1
    // below cannot wrap round.
    const char16_t mode = text[0];
    if (mode != u'N' && mode != u'I')
        return false;
    int32_t index = 0;
    // The digits lie between the mode letter and the semicolon: in "N12;red" the semicolon is at
    // 3, so two characters are read and give 12. "N;red" has none and is refused.
    if (!decimal_index(text.chars() + 1, semicolon - 1, index))
        return false;
    // The fields are filled after the last check, so a refused text leaves out as it was. Later
    // semicolons stay part of the text, because the first one ends the index.
    out.record_set = mode == u'I';
    out.index = index;
    out.text.assign_tail(text, semicolon + 1);
    return true;
}

// ---- OptionListSource ----

int32_t OptionListSource::option_count() const
{
    // A source whose list is gone counts as empty, which also keeps display_text from reaching
    // through the null owner.
    return m_owner ? int32_t(m_owner->option_count()) : 0;
}

// Row -1 stands for the place before the first row and -2 for the place past the last. Stepping
// back from the end gives the last row, or -1 when there are no options.
EntryPosition OptionListSource::previous(EntryPosition p)
{
    if (p.at_end)
        return EntryPosition::at_row(option_count() > 0 ? option_count() - 1 : -1);
    if (p.at_start || p.row == 0)
        return EntryPosition::at_row(-1);
    // A row beyond the count is first brought down to it: with 3 options, row 7 steps back to row
    // 2.
    return EntryPosition::at_row(std::min<int32_t>(int32_t(p.row), option_count()) - 1);
}

// Steps on by one row, from the start to row 0, and gives -2 once the rows run out. The end stays
// the end.
EntryPosition OptionListSource::next(EntryPosition p)
{
    if (p.at_end)
        return p;
    // Worked out in 64 bits, so adding one to the largest row number cannot overflow before the
    // comparison with the count.
    const int64_t n = p.at_start ? 0 : int64_t(p.row) + 1;
    return EntryPosition::at_row(n < option_count() ? int32_t(n) : -2);
}

void OptionListSource::key_text(EntryPosition p, SharedWString& out)
{
    display_text(p, out);
}

// The text is emptied first, so a position without a row, or with one past the options, yields an
// empty text rather than the caller's old one.
void OptionListSource::display_text(EntryPosition p, SharedWString& out)
{
    out = SharedWString();
    if (p.has_row() && int64_t(p.row) < option_count())
        out = m_owner->option(p.row).text;
}

void OptionListSource::short_id(EntryPosition p, SharedWString& out)
{
    display_text(p, out);
}

// Turns a saved or asked-for index into a position: -1 is the start, and an index outside the
// options becomes the end, which has no row.
EntryPosition OptionListSource::position_at(int32_t ordinal)
{
    if (ordinal == -1)
        return EntryPosition::at_row(-1);
    return EntryPosition::at_row(ordinal >= 0 && ordinal < option_count() ? ordinal : -2);
}

// ---- SelectOptionList ----

SelectOptionList::SelectOptionList(WindowTimers* timers)
    : m_timers(timers)
    , m_list(timers)
{
    m_list.apply_style(LIST_STYLE_SELECT);
    m_list.set_font(FontSpec {int8_t(ui_metric(METRIC_SELECT_FONT_SIZE)), SELECT_FONT_STYLE, 1});
    m_list.set_events(this);
    (void)m_list.set_parent(this);
    // Starts with an empty option list, so the list control has a source before the first option
    // is added.
    bind_source(nullptr);
}

SelectOptionList::~SelectOptionList()
{
    // The pop-up goes first: while it is open this widget is its child, and closing takes it out
    // again.
    close_popup();
    m_list.detach();
    detach_from_form();
    // The source is counted and may be held elsewhere after this list is gone; without its owner
    // it answers as empty.
    if (m_option_source)
        m_option_source->forget_owner();
}

// The list's own form comes first, then that of the select it is part of. Null when neither has
// one.
FormPage* SelectOptionList::page() const
{
    PageForm* f = form() ? form() : m_owner_control ? m_owner_control->form() : nullptr;
    return f ? f->window_context() : nullptr;
}

bool SelectOptionList::add_option(const SharedWString& text, const SharedWString& value)
{
    // Options cannot be mixed with the rows of a record set.
    if (m_record_set_mode)
        return false;
    // Running out of memory is reported as false instead of an exception leaving the call.
    try {
        m_options.push_back(Option {false, value, text});
    } catch (...) {
        return false;
    }
    // A new option can change the natural size, so the next measure_list works it out again.
    m_is_measured = false;
    return true;
}

// Non-exclusive selecting just marks the option and leaves m_selection, which is what submission
// and saving read. Exclusive selecting clears the other marks, moves m_selection and shows the
// row.
void SelectOptionList::select_option(uint32_t index, bool exclusive)
{
    if (m_record_set_mode || index >= m_options.size())
        return;
    if (!exclusive) {
        m_options[index].selected = true;
        return;
    }
    for (uint32_t i = 0; i < m_options.size(); ++i)
        m_options[i].selected = i == index;
    m_selection = EntryPosition::at_row(int32_t(index));
    m_list.show_position(m_selection);
}

int32_t SelectOptionList::selected_index() const
{
    return m_selection.has_row() ? int32_t(m_selection.row) : -1;
}

SharedWString SelectOptionList::selected_text()
{
    SharedWString text;
    if (m_source && m_selection.has_row())
        m_source->display_text(m_selection, text);
    return text;
}

// Starts afresh in either mode: options and selection are dropped, and the previous option source
// is cut off from this list before it is released. The caller stores the query text, which is not
// touched here.
void SelectOptionList::bind_source(Ref<EntryList> records)
{
    m_options.clear();
    m_selection = EntryPosition::at_row(-2);
    if (m_option_source)
        m_option_source->forget_owner();
    m_option_source = nullptr;
    m_source = nullptr;
    m_record_set_mode = records != nullptr;
    if (records) {
        m_source = std::move(records);
        m_list.set_source(m_source);
        // A record set starts before its first row, so nothing is selected until a row is
        // activated or restored.
        m_list.set_top(EntryPosition::at_row(-1));
        m_selection = EntryPosition::at_row(-1);
    } else {
        m_option_source = make_counted<OptionListSource>(*this);
        m_source = m_option_source;
        m_list.set_source(m_source);
    }
    // The sizes of the two modes are found in different ways, so the old one no longer holds.
    m_is_measured = false;
}

// Runs the query first and replaces the rows after it succeeds, so a bad query leaves the present
// rows and query text in place.
int32_t SelectOptionList::set_source(const SharedWString& query, FormPage* page)
{
    Ref<EntryList> results;
    // Without a page there is nothing to run the query on, and that counts as a failed query.
    const int32_t status = page ? page->run_select_query(query, results) : int32_t(SS_SQL_UNKNOWN);
    if (status != 0 || !results) {
        if (!m_source)
            bind_source(nullptr);
        // Status 0 without a result is turned into an error, so a caller can take 0 to mean that
        // rows are bound.
        return status != 0 ? status : int32_t(SS_SQL_UNKNOWN);
    }
    m_source_text = query;
    bind_source(std::move(results));
    return 0;
}

// The first result is kept until an option, source or font change clears m_is_measured; until then
// a different drawing context makes no difference.
Size SelectOptionList::measure_list(DrawingContext* measuring)
{
    if (m_is_measured)
        return m_measured;
    m_line_height = m_list.line_height(measuring);
    const int32_t rows = m_rows > 0 ? m_rows : SELECT_DEFAULT_ROWS;
    const int32_t width = m_width_chars > 0 ? m_width_chars : SELECT_DEFAULT_WIDTH;
    Size size;
    if (!m_record_set_mode)
        size = m_list.natural_size(measuring);
    // A record set is sized by rows and characters rather than by its contents. An option list
    // with no natural size yet, such as an empty one, falls back to the same sizing.
    if (m_record_set_mode || size.width <= 0 || size.height <= 0)
        size = m_list.size_for(rows, width, measuring);
    // A row limit shortens a longer option list: 4 rows of height 15 with 9 options give 60, and
    // 62 with the frame added below.
    if (m_rows > 0 && !m_record_set_mode && uint32_t(m_rows) < m_options.size())
        size.height = m_rows * m_line_height;
    m_measured = {size.width + 2, size.height + 2};
    m_is_measured = true;
    return m_measured;
}

// Puts the list control one unit inside the frame, within the pop-up while it is open and
// otherwise within the page rectangle.
void SelectOptionList::place_list()
{
    Rect inner = m_popup_open && m_popup ? m_popup->own_area() : rectangle();
    inner.inflate(-1, -1, -1, -1);
    Rect rest;
    m_list.layout(inner, rest);
}

// Moves this widget from the select into a new pop-up window, places it and shows it. Returns true
// at once when already open; on failure the widget is put back and false is returned.
bool SelectOptionList::open_popup(const Point& below, const Point& above, int32_t width, bool focus)
{
    if (m_popup_open)
        return true;
    if (!m_page_surface)
        return false;
    // Measured and remembered before anything moves: close_popup needs m_page_rect to put the
    // widget back.
    const Size size = measure_list();
    m_list.apply_style(LIST_STYLE_POPUP);
    m_page_rect = rectangle();
    m_popup = std::make_unique<WindowWidget>(m_owner_widget ? m_owner_widget : this, false, false);
    ContainerWidget* old_parent = parent();
    if (old_parent)
        Widget::detach();
    // If the pop-up cannot take the widget, the style and the former parent are restored, as
    // m_popup_open is not yet set and close_popup would do nothing.
    if (!Widget::set_parent(m_popup.get())) {
        m_popup.reset();
        m_list.apply_style(LIST_STYLE_SELECT);
        if (old_parent)
            (void)Widget::set_parent(old_parent);
        return false;
    }
    // Set before placing, because place_list goes by this flag to choose the pop-up's area.
    m_popup_open = true;
    // Below when it fits, else above, else from the top of the surface.
    const Size area = m_page_surface->surface_size(true);
    Rect place {below.x, below.y, width > 0 ? width : size.width, size.height};
    // With a surface 600 high, a list 152 high and below.y at 500, the end would be 652, so it
    // goes above: from above.y at 480 the top is 328. If neither side fits, the list starts at 2
    // and is cut to the surface height less 4.
    if (below.y + size.height > area.height) {
        if (above.y - size.height >= 0)
            place.y = above.y - size.height;
        else
            place = {below.x, 2, place.width, std::min(size.height, area.height - 4)};
    }
    m_popup->set_placement(place, m_owner_widget, false);
    set_rect(m_popup->own_area());
    place_list();
    (void)m_list.show(true);
    set_shown(true);
    // Showing the window can send the notice that closes pop-ups; while this flag is set,
    // close_popups ignores it.
    m_opening = true;
    const bool opened = m_popup->show(true);
    m_opening = false;
    if (!opened) {
        close_popup();
        return false;
    }
    if (focus) {
        (void)m_list.capture_mouse(true);
        (void)m_list.set_focus();
    }
    // Taking the mouse or the focus can lead back into close_popup, which destroys m_popup, so the
    // flag is read again before the pop-up is used.
    if (!m_popup_open)
        return false;
    if (m_selection.has_row())
        m_list.show_position(m_selection);
    m_popup->paint(nullptr);
    return true;
}

// Undoes open_popup: the widget leaves the window, gets back its style and page rectangle, and
// returns to the owner select.
void SelectOptionList::close_popup()
{
    if (!m_popup_open)
        return;
    // Cleared first, so a nested call, such as one from on_focus as the list loses the focus,
    // returns at once.
    m_popup_open = false;
    (void)m_list.release_mouse(0);
    // The widget must leave the pop-up before the window is destroyed, since it is a member of the
    // select's parts and not the window's to keep.
    Widget::detach();
    m_popup.reset();
    (void)m_list.show(false);
    set_shown(false);
    m_list.apply_style(LIST_STYLE_SELECT);
    set_rect(m_page_rect);
    if (m_owner_widget) {
        if (ContainerWidget* sink = m_owner_widget->as_container())
            (void)Widget::set_parent(sink);
    }
    // The page beneath has to be drawn again where the select stands.
    if (m_page_surface)
        m_page_surface->invalidate(&m_page_rect);
}

// Takes a row as the choice and tells the parent with EVENT_CHANGE. The pop-up is closed first, so
// handlers find the widget back on the page.
void SelectOptionList::row_activated(EntryPosition position)
{
    close_popup();
    m_selection = position;
    // The marks follow the choice in options mode; a record set has no marks, and m_selection
    // alone holds its row.
    if (!m_record_set_mode && position.has_row() && position.row < m_options.size())
        for (uint32_t i = 0; i < m_options.size(); ++i)
            m_options[i].selected = i == position.row;
    fire_event(EVENT_CHANGE, Point {});
}

// The page keys are claimed while the pop-up is open; closed, they are left to others.
bool SelectOptionList::wants_key(uint32_t code)
{
    if (code == KEY_PAGE_DOWN || code == KEY_PAGE_UP)
        return m_popup_open;
    return code == KEY_RIGHT || code == KEY_LEFT || code == KEY_ESCAPE || is_taking_key(code);
}

// Ends an open pop-up on a key or an outside click. A taking key with a highlighted row chooses
// it, and the rest fires EVENT_CANCEL with the selection unchanged. False when no pop-up was open.
bool SelectOptionList::key_or_outside(uint32_t code, char16_t)
{
    if (!m_popup_open)
        return false;
    EntryPosition highlighted;
    // Read before closing, as closing restyles and hides the list.
    const bool has = m_list.selected_position(highlighted);
    close_popup();
    if (is_taking_key(code) && has) {
        row_activated(highlighted);
        return true;
    }
    fire_event(EVENT_CANCEL, Point {});
    return true;
}

bool SelectOptionList::draw(DrawingContext& dc, const Rect& r, const Rect*)
{
    dc.set_line_colour(OUTLINE);
    dc.set_fill_colour(Colour::none());
    dc.draw_rect(r, false);
    if (m_list.shown())
        m_list.paint(nullptr);
    return true;
}

bool SelectOptionList::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    restyle = false;
    kept_words[0] = kept_words[1] = 0;
    const Size size = measure_list(&dc);
    // The minimum keeps the full width but may give up rows. With a line height of 15 and a height
    // of 152 there are 10 rows, so 5 will do and the least height is 77; 4 rows go down to 3, and
    // 2 stay 2.
    out.natural = size;
    out.minimum = size;
    // Fewer rows may do: half of many, three of a few.
    const int32_t rows = m_line_height > 0 ? (size.height - 2) / m_line_height : 0;
    const int32_t least = rows > 6 ? rows / 2 : rows >= 3 ? 3 : rows;
    out.minimum.height = least * m_line_height + 2;
    out.may_scale = false;
    out.keep_aspect = false;
    dc.set_font(m_list.font());
    // One more for the frame's lower edge.
    descent = dc.font_descent() + 1;
    return true;
}

void SelectOptionList::set_rectangle(const Rect& r, Colour, uint32_t)
{
    // While the widget is in the pop-up, a new page layout changes just the rectangle it will
    // return to.
    if (m_popup_open) {
        m_page_rect = r;
        return;
    }
    set_rect(r);
    place_list();
}

void SelectOptionList::set_font(const FontSpec& font)
{
    ElementScriptObject::set_font(font);
    FontSpec f = m_list.font();
    // Size and face follow the page while the list keeps its own style byte. An unchanged font
    // returns early, which saves measuring again.
    if (f.size == font.size && f.face == font.face)
        return;
    f.size = font.size;
    f.face = font.face;
    m_list.set_font(f);
    m_is_measured = false;
}

bool SelectOptionList::show(bool visible)
{
    set_shown(visible);
    (void)m_list.show(visible);
    notify_form(visible);
    return true;
}

void SelectOptionList::paint(const Rect*)
{
    if (!m_list.shown())
        return;
    DrawingContext* dc = begin_draw(false);
    if (dc)
        (void)draw(*dc, rectangle(), nullptr);
    end_draw();
}

void SelectOptionList::on_focus(bool focused)
{
    // The focus going into the pop-up's own list keeps it open.
    if (!focused && !m_list.is_focused())
        close_popup();
    else
        (void)m_list.set_focus();
}

// ---- script face ----

ScriptStatus& SelectOptionList::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    ElementScriptObject::resolve_member(st, name, ref, create);
    // The base class answers first; the four members below are added for names it does not know.
    if (st.code() != SS_MEMBER_UNKNOWN || name.is_index())
        return st;
    const int32_t atom = name.atom_number();
    if (atom == ATOM_VALUE || atom == ATOM_SELECTED_INDEX || atom == ATOM_SOURCE
        || atom == ATOM_RECORDSET)
        own_member(st, this, atom, ref);
    return st;
}

ScriptStatus& SelectOptionList::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    st.clear();
    if (is_member(ref, ATOM_SOURCE)) {
        st.set(heap.new_string(ScriptText(m_source_text), out));
        return st;
    }
    if (is_member(ref, ATOM_VALUE) || is_member(ref, ATOM_SELECTED_INDEX)) {
        // In record set mode there is no option value or index to give, so reading either is an
        // error; scripts use "recordset" for the selected entry.
        if (m_record_set_mode) {
            st.set(SS_CANNOT_GET);
            return st;
        }
        if (is_member(ref, ATOM_SELECTED_INDEX)) {
            // Nothing selected reads -1, which a page can test for.
            st.set(heap.new_integer(selected_index(), out));
            return st;
        }
        // Without a selection submission_value leaves this text empty, and the script reads an
        // empty string.
        SharedWString value;
        (void)submission_value(0, value);
        st.set(heap.new_string(ScriptText(value), out));
        return st;
    }
    if (is_member(ref, ATOM_RECORDSET)) {
        if (!m_record_set_mode || !m_source) {
            st.set(SS_CANNOT_GET);
            return st;
        }
        // Gives the script an object for the selected entry, made by the record source itself.
        st.set(m_source->entry_object(m_selection, heap, out));
        return st;
    }
    return ElementScriptObject::get_value(st, ref, heap, out, wanted);
}

ScriptStatus& SelectOptionList::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    st.clear();
    if (is_member(ref, ATOM_SELECTED_INDEX)) {
        if (m_record_set_mode) {
            st.set(SS_CANNOT_SET);
            return st;
        }
        int32_t n = 0;
        st.set(heap.to_integer(value, n));
        // An index outside the options changes nothing and fires no event, yet the status stays
        // good.
        if (st.ok() && n >= 0 && uint32_t(n) < m_options.size()) {
            select_option(uint32_t(n), true);
            fire_event(EVENT_EDIT, Point {});
        }
        return st;
    }
    if (is_member(ref, ATOM_SOURCE)) {
        SharedWString text;
        set_text_member(st, heap, value, text);
        if (!st.ok())
            return st;
        // Setting the same query again does not run it, so the rows and the selection stay.
        if (text.length() == m_source_text.length() && text.compare(m_source_text, false) == 0)
            return st;
        st.set(set_source(text, page()));
        // EVENT_EDIT tells the select that a script made the change; it refreshes the text part
        // without passing the event on.
        if (st.ok())
            fire_event(EVENT_EDIT, Point {});
        return st;
    }
    st.set(SS_CANNOT_SET);
    return st;
}

// ---- FormControl ----

bool SelectOptionList::submission_value(int32_t, SharedWString& out)
{
    // Submits nothing for a record set, for no selection or for a row past the options; out is
    // then left alone.
    if (m_record_set_mode || !m_selection.has_row() || m_selection.row >= m_options.size())
        return false;
    out = m_options[m_selection.row].value;
    return true;
}

// Writes the form that parse_select_state reads: option 2 with value "blue" gives "N2;blue". In
// options mode nothing is saved without a selection, while a record set without one is saved with
// index 0 so that its query is kept.
bool SelectOptionList::save_state(SharedWString& out)
{
    if (!m_record_set_mode && !m_selection.has_row())
        return false;
    out = SharedWString(m_record_set_mode ? u"I" : u"N");
    const int32_t ordinal = m_selection.has_row() && m_source ? m_source->ordinal(m_selection) : 0;
    if (!out.append_unsigned(uint32_t(std::max(ordinal, 0))) || !out.append_chars(u";", 1))
        return false;
    if (m_record_set_mode)
        return out.append(m_source_text);
    return m_selection.row >= m_options.size() || out.append(m_options[m_selection.row].value);
}

// Brings back a saved selection and returns false when the text does not fit the present options
// or its query fails.
bool SelectOptionList::restore_state(const SharedWString& text)
{
    SelectState state;
    if (!parse_select_state(text, state)) {
        // Forms saved before kept a select's state as its option's value.
        for (uint32_t i = 0; !m_record_set_mode && i < m_options.size(); ++i) {
            const SharedWString& value = m_options[i].value;
            if (value.length() == text.length() && value.compare(text, false) == 0) {
                select_option(i, true);
                return true;
            }
        }
        return false;
    }
    if (state.record_set) {
        // The rows of the same query are there already.
        const bool same = m_record_set_mode && state.text.length() == m_source_text.length()
            && state.text.compare(m_source_text, false) == 0;
        // An empty query is refused, and a different one is run again through the page before the
        // row is looked up.
        if (state.text.is_empty() || (!same && set_source(state.text, page()) != 0))
            return false;
        // The row may be gone from a fresh result; the query is then restored and the selection
        // stays as it was bound.
        const EntryPosition p = m_source->position_at(state.index);
        if (p.has_row()) {
            m_selection = p;
            m_list.show_position(p);
        }
        return true;
    }
    if (m_record_set_mode || uint32_t(state.index) >= m_options.size())
        return false;
    // The index decides here; the value saved beside it is not compared with the option's present
    // value.
    select_option(uint32_t(state.index), true);
    m_restored_index = state.index;
    return true;
}

// ---- RecordSetSelect ----

RecordSetSelect::RecordSetSelect(WindowTimers* timers, DrawingContext* page_surface)
    : m_text(make_counted<TextField>(nullptr))
    , m_arrow(make_counted<PushButton>(nullptr))
    , m_options(make_counted<SelectOptionList>(timers))
{
    m_text->set_border(false);
    m_text->set_size(1);
    m_text->set_inner_margin(ui_metric(METRIC_ICON_GAP));
    Ref<InlineObject> picture = resource_picture(PICTURE_SELECT_ARROW);
    if (picture) {
        ObjectSizing sizing;
        // The arrow is as wide as its picture plus 6; without a picture or its size the width
        // stays 0.
        if (picture->natural_size(sizing))
            m_arrow_width = sizing.natural.width + 6;
    }
    m_arrow->set_pictures(picture, false);
    m_arrow->set_colours(Colour::none(), PRESSED_ARROW_FACE);
    m_arrow->set_focus_on_click(false);
    for (ElementScriptObject* part : {static_cast<ElementScriptObject*>(m_text.get()),
             static_cast<ElementScriptObject*>(m_arrow.get()),
             static_cast<ElementScriptObject*>(m_options.get())})
        part->set_parent(static_cast<ChildEventSink*>(this));
    (void)m_text->Widget::set_parent(this);
    (void)m_arrow->Widget::set_parent(this);
    (void)m_options->Widget::set_parent(this);
    m_options->set_owner_widget(this);
    m_options->set_owner_control(this);
    set_page_surface(page_surface);
}

RecordSetSelect::~RecordSetSelect()
{
    detach_from_form();
    // Closed while the owner is still set, since close_popup uses it to hand the widget back.
    m_options->close_popup();
    for (ElementScriptObject* part : {static_cast<ElementScriptObject*>(m_options.get()),
             static_cast<ElementScriptObject*>(m_arrow.get()),
             static_cast<ElementScriptObject*>(m_text.get())})
        part->set_parent(static_cast<ChildEventSink*>(nullptr));
    // The parts are counted and may live on after the select, so their pointers to it are cleared
    // here.
    m_options->set_owner_widget(nullptr);
    m_options->set_owner_control(nullptr);
    m_options->Widget::detach();
    m_arrow->Widget::detach();
    m_text->Widget::detach();
}

void RecordSetSelect::set_page_surface(DrawingContext* surface)
{
    m_page_surface = surface;
    m_options->set_page_surface(surface);
}

// One row makes a drop-down, which passes 0 to the list so that the pop-up is not limited to a
// single row.
void RecordSetSelect::set_rows(int32_t rows)
{
    m_drop_down = rows == 1;
    m_visible_rows = m_drop_down ? 0 : rows;
    m_options->set_rows(m_drop_down ? 0 : rows);
}

void RecordSetSelect::select_option(uint32_t index, bool exclusive)
{
    m_options->select_option(index, exclusive);
    if (exclusive && m_drop_down)
        show_selected_text();
}

int32_t RecordSetSelect::set_source(const SharedWString& query, FormPage* page)
{
    const int32_t status = m_options->set_source(query, page);
    // The text part changes after a successful query; on failure it keeps showing the old
    // selection.
    if (status == 0 && m_drop_down)
        show_selected_text();
    return status;
}

void RecordSetSelect::show_selected_text()
{
    (void)m_text->set_text(m_options->selected_text());
}

// Offers the list two anchors, just under and just over the select, and the select's own width.
// False for a list box, which has no pop-up.
bool RecordSetSelect::open_popup(bool with_focus)
{
    if (!m_drop_down)
        return false;
    const Rect& r = rectangle();
    const Point below {r.x, r.bottom() + 1};
    const Point above {r.x, r.y - 1};
    return m_options->open_popup(below, above, r.width, with_focus);
}

// Events from the parts meet here. The arrow opens the pop-up on whichever event it sends, the
// text part on a click.
void RecordSetSelect::on_child_event(ElementScriptObject& child, int32_t key, const Point& point)
{
    if (&child == m_arrow.get() || (&child == m_text.get() && key == EVENT_CLICK)) {
        (void)open_popup(true);
        return;
    }
    if (&child != m_options.get())
        return;
    // A script set the option list: the text part and the pop-up follow.
    if (key == EVENT_EDIT) {
        m_options->close_popup();
        if (m_drop_down)
            show_selected_text();
        return;
    }
    if (key != EVENT_CHANGE && key != EVENT_CANCEL)
        return;
    // A cancel leaves the text as it was, while both outcomes return the focus to a drop-down's
    // text part before the event goes out as the select's own.
    if (key == EVENT_CHANGE)
        show_selected_text();
    if (m_drop_down)
        (void)m_text->set_focus();
    fire_event(key, point);
}

bool RecordSetSelect::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    if (!m_drop_down)
        return m_options->draw(dc, m_options->rectangle(), clip);
    dc.set_line_colour(OUTLINE);
    dc.set_fill_colour(Colour::none());
    dc.draw_rect(r, false);
    (void)m_text->draw(dc, m_text->rectangle(), clip);
    (void)m_arrow->draw(dc, m_arrow->rectangle(), clip);
    return true;
}

bool RecordSetSelect::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    if (!m_drop_down)
        return m_options->measure_for_text(out, dc, restyle, descent, kept_words);
    ObjectSizing text;
    if (!m_text->measure_for_text(text, dc, restyle, descent, kept_words))
        return false;
    // The list is measured for its width and pop-up height; its restyle, descent and kept words go
    // to locals so they do not overwrite those of the text part.
    ObjectSizing list;
    bool list_restyle = false;
    int32_t list_descent = 0;
    int32_t kept[2] = {0, 0};
    (void)m_options->measure_for_text(list, dc, list_restyle, list_descent, kept);
    const Size measured = m_options->measured();
    m_popup_height = measured.height;
    const int32_t content = std::max(measured.width - 2, 0);
    out.natural
        = {std::max(std::max(text.natural.width, content) + m_arrow_width + 2, measured.width),
            text.natural.height + 2};
    out.minimum = out.natural;
    out.may_scale = false;
    out.keep_aspect = false;
    // Accounts for the frame line under the text.
    descent += 1;
    return true;
}

// A list box hands its whole rectangle to the list. A drop-down splits the space inside its frame:
// a width of 118 with an arrow of 16 leaves 100 for the text.
void RecordSetSelect::set_rectangle(const Rect& r, Colour background, uint32_t alignment)
{
    set_rect(r);
    if (!m_drop_down) {
        m_options->set_rectangle(r, background, alignment);
        return;
    }
    const Rect text {r.x + 1, r.y + 1, std::max(r.width - m_arrow_width - 2, 0), r.height - 2};
    m_text->set_rectangle(text, background, alignment);
    m_arrow->set_rectangle(
        {text.right(), text.y, m_arrow_width, text.height}, background, alignment);
    // The pop-up opens from the select's place.
    m_options->set_rectangle({r.x, r.bottom(), r.width, m_popup_height}, background, alignment);
}

void RecordSetSelect::set_font(const FontSpec& font)
{
    ElementScriptObject::set_font(font);
    m_text->set_font(font);
    m_arrow->set_font(font);
    m_options->set_font(font);
}

bool RecordSetSelect::show(bool visible)
{
    set_shown(visible);
    notify_form(visible);
    if (m_drop_down) {
        // Done once, when a drop-down is first shown; the text part displays the choice and is not
        // for typing.
        if (!m_made_read_only) {
            m_text->set_read_only(true);
            m_made_read_only = true;
        }
        (void)m_text->show(visible);
        (void)m_arrow->show(visible);
        if (!visible)
            m_options->close_popup();
    } else {
        (void)m_options->show(visible);
    }
    return true;
}

// A list box leaves keys to its list control. A drop-down opens on up, down or enter and reports
// other keys as not handled.
bool RecordSetSelect::key(const KeyEvent& e)
{
    if (!m_drop_down)
        return m_options->list().key(e);
    if (e.code == KEY_UP || e.code == KEY_DOWN || e.code == KEY_ENTER)
        return open_popup(true);
    return false;
}

bool RecordSetSelect::mouse_down(const Point& p)
{
    // A press on the text part opens the list directly instead of going on to the text field.
    if (m_drop_down && m_text->rectangle().contains(p)) {
        (void)open_popup(true);
        return true;
    }
    return ContainerWidget::mouse_down(p);
}

void RecordSetSelect::on_focus(bool focused)
{
    if (m_drop_down)
        m_text->on_focus(focused);
    else
        m_options->on_focus(focused);
}

ScriptStatus& RecordSetSelect::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // "form" is resolved on the select itself, which is the control that belongs to the form.
    if (!name.is_index() && name.atom_number() == ATOM_FORM)
        return ElementScriptObject::resolve_member(st, name, ref, create);
    // The list is asked first. If it claims a member other than its own four, the name is resolved
    // again on the select, so scripts reach the visible control and not its inner part.
    m_options->resolve_member(st, name, ref, create);
    // The members every control has answer for the select itself.
    if (st.ok() && ref.object == m_options.get() && ref.atom != uint32_t(ATOM_VALUE)
        && ref.atom != uint32_t(ATOM_SELECTED_INDEX) && ref.atom != uint32_t(ATOM_SOURCE)
        && ref.atom != uint32_t(ATOM_RECORDSET))
        return ElementScriptObject::resolve_member(st, name, ref, create);
    return st;
}

ScriptStatus& RecordSetSelect::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    // The object recorded by resolve_member decides who answers: the list for its own members, the
    // select for the rest.
    if (ref.object == m_options.get())
        return m_options->get_value(st, ref, heap, out, wanted);
    return ElementScriptObject::get_value(st, ref, heap, out, wanted);
}

ScriptStatus& RecordSetSelect::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    if (ref.object == m_options.get())
        return m_options->set_value(st, ref, heap, value);
    // Members resolved on the select itself cannot be set through here.
    st.clear();
    st.set(SS_CANNOT_SET);
    return st;
}

bool RecordSetSelect::restore_state(const SharedWString& text)
{
    if (!m_options->restore_state(text))
        return false;
    // The restored choice has to be made visible: in the text part of a drop-down, or by painting
    // the list box again.
    if (m_drop_down)
        show_selected_text();
    else
        m_options->paint(nullptr);
    return true;
}

} // namespace quil
