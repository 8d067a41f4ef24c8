// The text field: measuring, drawing with selection and an inverted caret,
// hit-testing, scrolling to the caret, editing by keys and pointer, the
// caret blink and the input method's mode and place.
#include "browser/text_field.h"

#include "browser/forms.h"
#include "widgets/drawing_context.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// The INPUT_RESTRICT keywords (the attribute keyword table's numbering).
constexpr int32_t KEYWORD_HIRA = 52, KEYWORD_KATA = 53, KEYWORD_LATN = 54;

// A key that empties an editable field.
constexpr uint32_t KEY_CLEAR = 25;
// The focus-moving keys a field lets go unless it takes no part in tab
// order.
constexpr uint32_t FOCUS_KEYS_FIRST = 1024, FOCUS_KEYS_LAST = 1279;

constexpr int FIELD_CURSOR_ARROW = 0, FIELD_CURSOR_TEXT = 2;
// Drawing and scrolling both use this width, so the scroll makes room for the whole bar and not
// just its left edge.
constexpr int32_t CARET_WIDTH = 2;
// The most the field scrolls by in one step.
constexpr int32_t SCROLL_STEP_MAX = 40;
// Width of a character when nothing can measure it.
constexpr int32_t FIELD_FALLBACK_WIDTH = 8;
// Sizes beyond this many pixels are cut (a SIZE of any number).
constexpr int64_t MAX_EXTENT = 32767;

constexpr Colour FIELD_BLACK = Colour::rgb(0, 0, 0);

// Selects the control's plain font for a while and puts the caller's back.
class PlainFont {
public:
    // The font is saved before the control selects its own; the initialiser list runs ahead of the
    // body.
    PlainFont(DrawingContext& dc, const ElementScriptObject& control)
        : m_dc(dc)
        , m_saved(dc.font())
    {
        control.select_plain_font(dc);
    }
    ~PlainFont() { m_dc.set_font(m_saved); }
    PlainFont(const PlainFont&) = delete;
    PlainFont& operator=(const PlainFont&) = delete;

private:
    DrawingContext& m_dc;
    FontSpec m_saved;
};

// Callers add up in 64 bits and cut the sum here, so it cannot overflow first: 40000 becomes 32767
// and -5 becomes 0.
int32_t clamp_extent(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, MAX_EXTENT));
}

} // namespace

TextField::TextField(WindowTimers* timers)
    : m_timers(timers)
{
}

TextField::~TextField()
{
    // The timer was started with a pointer to this field and must not fire once the field is gone.
    stop_timer();
    detach_from_form();
}

void TextField::set_input_restrict(int32_t keyword)
{
    // Any other keyword means no restriction, and on_focus then leaves the input mode alone.
    m_restriction = keyword == KEYWORD_HIRA ? INPUT_RESTRICT_HIRAGANA
        : keyword == KEYWORD_KATA           ? INPUT_RESTRICT_KATAKANA
        : keyword == KEYWORD_LATN           ? INPUT_RESTRICT_DIRECT
                                            : INPUT_RESTRICT_NONE;
}

// ---- measuring ----

DrawingContext* TextField::context()
{
    // The cast holds because draw and measure_for_text store nothing but a DrawingContext here.
    // Before either has run the result may be null.
    return static_cast<DrawingContext*>(m_context.get());
}

const char16_t* TextField::shown_chars()
{
    if (!m_password)
        return m_text.chars();
    // The mask has one character per character of the text, so indexes and widths serve both
    // alike. The pointer returned is good only until text_changed empties the mask.
    if (m_mask.size() != m_text.length())
        m_mask.assign(m_text.length(), PASSWORD_MASK);
    return m_mask.data();
}

int32_t TextField::char_width(int32_t i)
{
    const int32_t length = int32_t(m_text.length());
    if (i < 0 || i >= length)
        return 0;
    // All widths are measured together and kept until the text changes. This test sees only a
    // changed length, so an edit of equal length depends on text_changed having cleared the cache.
    if (m_widths.size() != size_t(length)) {
        m_widths.assign(size_t(length), FIELD_FALLBACK_WIDTH);
        DrawingContext* dc = context();
        // Keys and scripts measure outside the drawing of the page.
        if (dc && dc->begin_draw(false)) {
            {
                // The inner block ends before end_draw, so the caller's font is put back while the
                // drawing is still open.
                PlainFont font(*dc, *this);
                const char16_t* chars = shown_chars();
                for (int32_t k = 0; k < length; ++k) {
                    Size one;
                    // A character that cannot be measured counts as none.
                    m_widths[size_t(k)] = dc->measure_text(chars + k, 1, one) ? one.width : 0;
                }
            }
            dc->end_draw();
        }
    }
    return m_widths[size_t(i)];
}

// Covers the characters from a up to, but not including, b. A negative a counts as 0, positions
// past the end add nothing, and a reversed range gives 0.
int32_t TextField::span_width(int32_t a, int32_t b)
{
    int64_t w = 0;
    for (int32_t i = std::max(a, 0); i < b; ++i)
        w += char_width(i);
    return clamp_extent(w);
}

int32_t TextField::visible_width() const
{
    // With a width of 100, a border and an inner margin of 2, this is 100 - 2 * (1 + 2) = 94.
    return rectangle().width - 2 * ((m_border ? 1 : 0) + m_inner_margin);
}

Rect TextField::text_area() const
{
    const Rect& r = rectangle();
    const int32_t b = m_border ? 1 : 0;
    return Rect {
        r.x + b + m_inner_margin, r.y + b + 1, visible_width(), r.height - (m_border ? 4 : 2)};
}

// x counts from the start of the text, not of the field, and comes back moved to the edge of the
// returned index. With characters 10 wide, x = 14 gives index 1 and x = 10, while x = 15 gives
// index 2 and x = 20. With round_down both give index 1, the character under x.
int32_t TextField::index_at_x(int32_t& x, bool round_down)
{
    if (x < 0)
        x = 0;
    const int32_t length = int32_t(m_text.length());
    int32_t i = 0;
    int32_t edge = 0; // of character i, from the start of the text
    // The short way in depends on m_scroll being the left edge of character m_first_visible. A
    // point left of the scroll is counted from the first character.
    if (x >= m_scroll) {
        i = std::min(m_first_visible, length);
        edge = m_scroll;
    }
    for (; i < length; ++i) {
        const int32_t w = char_width(i);
        if (x < edge + w) {
            if (round_down || (x - edge) * 2 < w) {
                x = edge;
                return i;
            }
            x = edge + w;
            return i + 1;
        }
        edge += w;
    }
    x = edge;
    return length;
}

void TextField::scroll_to_caret()
{
    if (!shown()) {
        m_first_visible = 0;
        m_scroll = 0;
        return;
    }
    const int32_t v = visible_width();
    // Half the visible width, at most 40; the lower bound of 1 keeps the divisions below from
    // dividing by zero in a very narrow field.
    const int32_t step = std::max(1, std::min(v / 2, SCROLL_STEP_MAX));
    int64_t offset = m_scroll;
    if (m_caret_x < offset) {
        // The distance is rounded up to whole steps: offset 100, caret 90 and step 40 give one
        // step back, to 60.
        offset -= (offset - m_caret_x + step - 1) / step * step;
        offset = std::max<int64_t>(offset, 0);
    } else if (int64_t(m_caret_x) + CARET_WIDTH > offset + v) {
        // The same to the right: a visible width of 94, offset 0 and caret at 100 lack 8 pixels,
        // which makes one step of 40.
        offset += (int64_t(m_caret_x) + CARET_WIDTH - (offset + v) + step - 1) / step * step;
    } else {
        return;
    }
    // The first visible character is the one the offset falls in.
    const int32_t length = int32_t(m_text.length());
    // The offset is moved back to the start of a character, so the leftmost one is drawn whole:
    // offset 40 with characters 9 wide gives character 4 and a scroll of 36. This keeps m_scroll
    // and m_first_visible in agreement, on which index_at_x and move_caret rely.
    int32_t edge = 0;
    int32_t i = 0;
    while (i < length && edge + char_width(i) <= offset) {
        edge += char_width(i);
        ++i;
    }
    m_first_visible = i;
    m_scroll = edge;
}

// Sets the index and its pixel place together and leaves the selection alone; callers extend or
// clear it afterwards.
void TextField::move_caret(int32_t index, bool scroll)
{
    m_caret = std::clamp(index, 0, int32_t(m_text.length()));
    // From the first visible character on, the known scroll saves measuring all the text before
    // it. Whoever changes text ahead of that character must reset the scroll first.
    m_caret_x = m_caret >= m_first_visible
        ? clamp_extent(int64_t(m_scroll) + span_width(m_first_visible, m_caret))
        : span_width(0, m_caret);
    if (scroll)
        scroll_to_caret();
    place_composition_window();
}

void TextField::place_composition_window()
{
    if (!shown() || !parent())
        return;
    const Rect area = text_area();
    // m_caret_x counts from the start of the text, so the scroll comes off to get a place inside
    // the field.
    const Point at
        = map_to(Point {area.x + m_caret_x - m_scroll, area.y}, false, false, nullptr, true);
    m_input_method.set_composition_position(at, false, area.height);
}

// ---- editing ----

void TextField::clear_selection()
{
    // An empty selection still has an anchor, the point a later Shift move or drag grows from.
    // Call this after m_caret and m_caret_x are both up to date.
    m_sel_length = 0;
    m_sel_width = 0;
    m_sel_anchor = m_caret;
    m_sel_anchor_x = m_caret_x;
}

// Must follow every change of m_text: replacing "abc" by "xyz" keeps the length, and the old
// widths would otherwise stay in use.
void TextField::text_changed()
{
    m_widths.clear();
    m_mask.clear();
}

// Returns true only if the caret moved. The selection length is signed, caret minus anchor:
// Shift+Left from index 5 leaves the anchor at 5 and the length at -1.
bool TextField::cursor_key(uint32_t code)
{
    if (m_read_only)
        return false;
    const bool extend = (code & KEY_SHIFT) != 0;
    const uint32_t move = code & ~KEY_SHIFT;
    const int32_t length = int32_t(m_text.length());
    int32_t target = m_caret;
    switch (move) {
    case KEY_RIGHT:
        target = m_caret + 1;
        break;
    case KEY_LEFT:
        target = m_caret - 1;
        break;
    case KEY_HOME:
        target = 0;
        break;
    case KEY_END:
        target = length;
        break;
    default:
        return false;
    }
    // Done ahead of the range check, so a plain arrow drops the selection even where the caret
    // cannot move, such as Left at index 0.
    if (!extend)
        clear_selection();
    else if (m_sel_length == 0)
        clear_selection(); // the anchor at the caret
    if (target < 0 || target > length || target == m_caret)
        return false;
    move_caret(target, true);
    if (extend) {
        m_sel_length = m_caret - m_sel_anchor;
        m_sel_width = m_caret_x - m_sel_anchor_x;
    } else {
        clear_selection();
    }
    return true;
}

// Replaces the selection, or inserts at the caret if there is none. It neither fires the edit
// event nor draws; on_key and the overload below do that.
bool TextField::insert_text(const SharedWString& text)
{
    if (m_read_only)
        return false;
    const int32_t length = int32_t(m_text.length());
    // Sorting the two ends undoes the sign: anchor 5 with length -3 gives from 2 and to 5.
    const int32_t from = std::clamp(std::min(m_sel_anchor, m_sel_anchor + m_sel_length), 0, length);
    const int32_t to = m_sel_length
        ? std::clamp(std::max(m_sel_anchor, m_sel_anchor + m_sel_length), 0, length)
        : from;
    const int32_t at = m_sel_length ? from : m_caret;
    const int32_t end = m_sel_length ? to : m_caret;
    std::u16string edited;
    try {
        // The new text is built aside, so running out of memory returns false with the field
        // unchanged.
        edited.reserve(size_t(length) + text.length());
        edited.append(m_text.chars(), size_t(at));
        edited.append(text.chars(), text.length());
        edited.append(m_text.chars() + end, size_t(length - end));
    } catch (...) {
        return false;
    }
    SharedWString made(edited.data(), uint32_t(edited.size()));
    if (made.length() != edited.size())
        return false;
    m_text = made;
    text_changed();
    m_caret = at; // measured again from here
    // If the first visible character lies behind the edit, the stored scroll may no longer match
    // it, so measuring starts again from zero. Otherwise the characters ahead of it are untouched
    // and the scroll still holds.
    if (m_first_visible > at) {
        m_first_visible = 0;
        m_scroll = 0;
    }
    move_caret(at + int32_t(text.length()), true);
    clear_selection();
    return true;
}

bool TextField::insert_text(const char16_t* text, int32_t length)
{
    if (!text || length <= 0 || m_read_only)
        return false;
    const bool caret = m_caret_visible;
    // The caret is removed by inverting the same pixels again, so this must happen before the edit
    // moves it.
    if (caret)
        toggle_caret();
    const bool done = insert_text(SharedWString(text, uint32_t(length)));
    if (done)
        fire_event(EVENT_EDIT, Point {rectangle().x, rectangle().y});
    draw_now();
    if (caret)
        show_caret_now();
    return done;
}

// A selection is removed whole, whichever key was pressed. Without one, in "abc" with the caret at
// 2, Backspace takes b and Delete takes c; at the matching end of the text nothing happens and
// false comes back.
bool TextField::delete_char(bool before)
{
    if (m_read_only)
        return false;
    const int32_t length = int32_t(m_text.length());
    int32_t from = m_caret, to = m_caret;
    if (m_sel_length) {
        from = std::clamp(std::min(m_sel_anchor, m_sel_anchor + m_sel_length), 0, length);
        to = std::clamp(std::max(m_sel_anchor, m_sel_anchor + m_sel_length), 0, length);
    } else if (before) {
        if (m_caret == 0)
            return false;
        from = m_caret - 1;
    } else {
        if (m_caret >= length)
            return false;
        to = m_caret + 1;
    }
    std::u16string edited;
    try {
        edited.append(m_text.chars(), size_t(from));
        edited.append(m_text.chars() + to, size_t(length - to));
    } catch (...) {
        return false;
    }
    m_text = SharedWString(edited.data(), uint32_t(edited.size()));
    text_changed();
    if (m_first_visible > from) {
        m_first_visible = 0;
        m_scroll = 0;
    }
    m_caret = from;
    move_caret(from, true);
    clear_selection();
    return true;
}

bool TextField::on_key(const KeyEvent& e)
{
    // Holds the field while the edit event runs, since the caret and drawing steps after it still
    // use the members.
    Ref<ElementScriptObject> keep(this);
    const uint32_t code = e.code;
    const bool had_caret = m_caret_visible;
    if (had_caret && !m_read_only)
        toggle_caret();
    const int32_t old_selection = m_sel_length;
    const int32_t old_first = m_first_visible;
    bool handled = false;
    bool changed = false;
    bool repaint = m_read_only && had_caret;
    const uint32_t move = code & ~KEY_SHIFT;
    if ((move == KEY_RIGHT || move == KEY_LEFT || move == KEY_HOME || move == KEY_END)) {
        // The keys stay the field's even where the caret cannot move:
        // End at the end must not turn the book to its last page.
        (void)cursor_key(code);
        handled = !m_read_only;
        // A caret that only moved needs no full drawing; taking it off and showing it again is
        // enough. A changed selection or scroll does need one.
        repaint = repaint || m_sel_length != old_selection || m_first_visible != old_first;
    } else if (code == KEY_SPACE || code == KEY_CHAR) {
        const char16_t ch = code == KEY_SPACE ? u' ' : e.character;
        if (!m_read_only) {
            handled = true;
            // The length the key would leave behind: 10 characters with 3 selected give 10 + 1 - 3
            // = 8, so a full field still accepts a key that replaces a selection. A character
            // below 0x20 is swallowed without being inserted.
            const int64_t selected = m_sel_length < 0 ? -int64_t(m_sel_length) : m_sel_length;
            const int64_t after = int64_t(m_text.length()) + 1 - selected;
            if (ch >= 0x20
                && (m_max_length == -1 || uint64_t(after) <= uint64_t(uint32_t(m_max_length))))
                changed = insert_text(SharedWString(&ch, 1));
        }
    } else if (code == KEY_BACKSPACE || code == KEY_DELETE) {
        changed = delete_char(code == KEY_BACKSPACE);
        // Counts as handled even when there was nothing to delete, so the key does not go on to
        // the page.
        handled = !m_read_only;
    } else if (code == KEY_ENTER) {
        handled = submit_on_enter();
    } else if (code == KEY_CLEAR) {
        if (!m_read_only && !m_text.is_empty()) {
            restore_state(SharedWString());
            changed = true;
        }
        handled = true;
    } else if (code >= FOCUS_KEYS_FIRST && code <= FOCUS_KEYS_LAST) {
        handled = !tab_focusable();
    }
    if (changed)
        fire_event(EVENT_EDIT, Point {rectangle().x, rectangle().y});
    if (changed || repaint)
        draw_now();
    // Comes last so that the caret lies over the finished drawing; it also restarts the blink,
    // which keeps the caret steady during typing.
    show_caret_now();
    return handled;
}

// ---- drawing ----

void TextField::draw_caret(DrawingContext& dc)
{
    const Rect area = text_area();
    const int32_t x = area.x + m_caret_x - m_scroll;
    const int old = dc.set_invert_mode(1);
    dc.set_line_colour(FIELD_BLACK);
    dc.push_clip();
    // Clipped to the whole rectangle and not to the text area, so the bar may reach into the inner
    // margin.
    dc.intersect_clip(rectangle());
    // A polyline sets no end pixel of its own: drawn twice, it is gone.
    for (int32_t k = 0; k < CARET_WIDTH; ++k) {
        const Point bar[2] = {{x + k, area.y}, {x + k, area.y + area.height}};
        dc.draw_polyline(bar, 2);
    }
    dc.pop_clip();
    dc.set_invert_mode(old);
}

void TextField::toggle_caret()
{
    // The flag must match the screen, because each call inverts what is there. For a hidden or
    // read-only field only the flag changes.
    m_caret_visible = !m_caret_visible;
    if (m_read_only || !shown())
        return;
    Widget* w = widget();
    if (DrawingContext* dc = w->begin_draw(false))
        draw_caret(*dc);
    w->end_draw();
}

bool TextField::draw(DrawingContext& dc, const Rect& r, const Rect* clip)
{
    if (clip && !clip->overlaps(r))
        return true;
    // Kept for later: keys and scripts measure through this context when no drawing is going on.
    m_context.set(&dc);
    PlainFont font(dc, *this);
    const Colour background = theme_colour(COLOUR_FIELD_BACKGROUND);
    const Colour selection = theme_colour(COLOUR_FIELD_SELECTION);
    const Colour selection_text = theme_colour(COLOUR_FIELD_SELECTION_TEXT);
    dc.set_fill_colour(background);
    dc.set_line_colour(m_border ? FIELD_BLACK : Colour::none());
    dc.draw_rect(r, true);
    const Rect area = text_area();
    dc.push_clip();
    dc.intersect_clip(area);
    const int32_t length = int32_t(m_text.length());
    // A read-only field has no caret, so having the focus shows as the whole text area in the
    // selection colours.
    const bool highlighted = m_read_only && m_active && m_sel_length == 0;
    if (highlighted) {
        dc.set_fill_colour(selection);
        dc.set_line_colour(selection);
        dc.draw_rect(area, true);
    }
    if (length > 0 || m_read_only) {
        int32_t right = visible_width() + m_scroll;
        // Includes the character cut by the right edge: at 10 pixels each, a width of 94 without
        // scroll falls in character 9, so last is 10. The bound by length covers a text that ends
        // earlier.
        const int32_t last = std::min(length, index_at_x(right, true) + 1);
        const int32_t first = std::min(m_first_visible, length);
        const char16_t* chars = shown_chars();
        auto run = [&](int32_t a, int32_t b, Colour text, bool selected) {
            if (b <= a)
                return;
            const int32_t x = area.x + span_width(0, a) - m_scroll;
            if (selected) {
                dc.set_fill_colour(selection);
                dc.set_line_colour(selection);
                dc.draw_rect(Rect {x, area.y, span_width(a, b), area.height}, true);
            }
            dc.set_text_colour(text);
            dc.draw_text(chars + a, b - a, Point {x, area.y});
        };
        if (highlighted) {
            run(first, last, selection_text, false);
        } else if (m_sel_length == 0) {
            run(first, last, FIELD_BLACK, false);
        } else {
            // Both ends are cut to the visible range, so the three runs meet without gap or
            // overlap. For a selection out of view the middle run is empty and draws nothing.
            const int32_t s0
                = std::clamp(std::min(m_sel_anchor, m_sel_anchor + m_sel_length), first, last);
            const int32_t s1
                = std::clamp(std::max(m_sel_anchor, m_sel_anchor + m_sel_length), first, last);
            run(first, s0, FIELD_BLACK, false);
            run(s0, s1, selection_text, true);
            run(s1, last, FIELD_BLACK, false);
        }
    }
    dc.pop_clip();
    // A field drawn anew while it has the keyboard shows its caret, and the
    // blink starts again from there: the caret never vanishes right after
    // the field changed on the screen.
    if (m_active && !m_read_only && shown() && m_timers) {
        m_caret_visible = true;
        restart_blink_timer();
    }
    // Drawn directly and not through toggle_caret: the background has just covered the old caret,
    // and the flag already says it is visible.
    if (m_caret_visible && !m_read_only)
        draw_caret(dc);
    return true;
}

bool TextField::measure_for_text(
    ObjectSizing& out, DrawingContext& dc, bool& restyle, int32_t& descent, int32_t kept_words[2])
{
    m_context.set(&dc);
    PlainFont font(dc, *this);
    restyle = false;
    kept_words[0] = kept_words[1] = 0;
    Size m;
    if (!dc.measure_text(u"m", 1, m))
        m = Size {FIELD_FALLBACK_WIDTH, 0};
    const int32_t line = dc.font_ascent() + dc.font_descent();
    // The same 4 or 2 pixels that text_area takes off the height, so one line of text fits
    // exactly.
    const int32_t frame = m_border ? 4 : 2;
    // Room for m_size letters "m": 10 pixels each, a size of 20 and a border give 10 * 20 + 4 =
    // 204. The minimum below stops at four letters, here 44.
    out.natural = Size {
        clamp_extent(int64_t(m.width) * m_size + frame), clamp_extent(int64_t(line) + frame)};
    out.minimum = out.natural;
    if (m_size > 4)
        out.minimum.width = clamp_extent(int64_t(m.width) * 4 + frame);
    out.may_scale = false;
    out.keep_aspect = false;
    // The bottom border and the free pixel under the text count as descent, which puts the field's
    // text on the baseline of the line around it.
    descent = dc.font_descent() + (m_border ? 2 : 1);
    return true;
}

void TextField::set_rectangle(const Rect& r, Colour, uint32_t)
{
    set_rect(r);
}

bool TextField::text(SharedWString& out)
{
    if (m_password)
        return false;
    out = m_text;
    return true;
}

// ---- state ----

bool TextField::set_text(const SharedWString& text)
{
    // A shown editable field goes back to its start, unlike restore_state, which tries the end. A
    // hidden one gets its caret set when show calls caret_to_end.
    m_text = text;
    text_changed();
    if (shown()) {
        if (!m_read_only) {
            m_first_visible = 0;
            m_scroll = 0;
            move_caret(0, true);
            clear_selection();
        }
        draw_now();
    }
    return true;
}

void TextField::caret_to_end()
{
    m_first_visible = 0;
    m_scroll = 0;
    // Going to the end is also the test of fit: if the scroll had to move, the text is too long
    // and the caret goes to index 0 instead.
    move_caret(int32_t(m_text.length()), true);
    clear_selection();
    // The start of a text that does not fit stays in view.
    if (m_first_visible != 0) {
        m_first_visible = 0;
        m_scroll = 0;
        move_caret(0, true);
        clear_selection();
    }
}

// Does not draw or fire an event; on_key and set_value see to the screen themselves.
bool TextField::restore_state(const SharedWString& text)
{
    m_text = text;
    text_changed();
    if (!m_read_only)
        caret_to_end();
    return true;
}

void TextField::set_read_only(bool on)
{
    if (m_read_only == on)
        return;
    m_read_only = on;
    m_mode = on ? 1 : 0;
    // Without the focus nothing need be told here, as on_focus passes on the current state when
    // the field is entered.
    if (m_active)
        m_input_method.set_taking_text(!on, m_password);
    if (shown())
        draw_now();
}

// ---- pointer ----

bool TextField::mouse_down(const Point& p)
{
    // Taking the focus may run code that destroys the field, so `self` is checked before any
    // member is touched again.
    WidgetRef self(this);
    capture_mouse(false);
    m_dragging = false;
    (void)set_focus();
    if (!self || m_read_only)
        return true;
    if (m_caret_visible)
        toggle_caret();
    clear_selection();
    const int32_t b = m_border ? 1 : 0;
    // Turns the pointer's place into a distance from the start of the text: p.x 60, scroll 36,
    // field at 10, border 1 and margin 2 give 83. Points left of the text count as 0.
    int32_t x = std::max(0, p.x + m_scroll - rectangle().x - b - m_inner_margin);
    const int32_t index = index_at_x(x, false);
    // index_at_x has already moved x to the character's edge, so index and place can be stored
    // without measuring again.
    m_caret = index;
    m_caret_x = x;
    // This second call puts the anchor at the clicked place, from which mouse_move extends the
    // selection.
    clear_selection();
    scroll_to_caret();
    place_composition_window();
    draw_now();
    show_caret_now();
    m_dragging = true;
    return true;
}

bool TextField::mouse_move(uint32_t buttons, const Point& p)
{
    set_cursor(m_read_only ? FIELD_CURSOR_ARROW : FIELD_CURSOR_TEXT);
    if (!buttons || !m_dragging || m_read_only)
        return true;
    const int32_t b = m_border ? 1 : 0;
    int32_t x = std::max(0, p.x + m_scroll - rectangle().x - b - m_inner_margin);
    const int32_t index = index_at_x(x, false);
    if (m_caret_visible)
        toggle_caret();
    // Scrolls as well, so dragging beyond the edge brings more text into view; the anchor from
    // mouse_down stays where it was.
    move_caret(index, true);
    m_sel_length = m_caret - m_sel_anchor;
    m_sel_width = m_caret_x - m_sel_anchor_x;
    draw_now();
    show_caret_now();
    return true;
}

bool TextField::mouse_up(const Point& p)
{
    Ref<ElementScriptObject> keep(this);
    release_mouse(0);
    m_dragging = false;
    // An editable field uses the press for its caret, so only a read-only one reports a click
    // here.
    if (m_read_only)
        fire_event(EVENT_CLICK, p);
    return true;
}

// ---- focus, caret and visibility ----

void TextField::on_focus(bool focused)
{
    if (focused) {
        if (DrawingContext* root = dynamic_cast<DrawingContext*>(find_root()))
            m_input_method.init(root);
        place_composition_window();
        // switch_mode and restore form a pair under the same condition, so a field without a
        // restriction leaves the reader's input mode as it is.
        if (m_restriction != INPUT_RESTRICT_NONE)
            m_input_method.switch_mode(uint32_t(m_restriction));
        m_input_method.set_taking_text(!m_read_only, m_password);
    } else {
        if (m_restriction != INPUT_RESTRICT_NONE)
            m_input_method.restore();
        m_input_method.set_taking_text(false);
    }
    set_active(focused);
}

void TextField::set_active(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    // The selection goes before the field is drawn, so the final drawing below shows none.
    if (!on)
        clear_selection();
    if (shown())
        set_caret_blink(on);
    // A field left is drawn whole: no caret or selection of it stays on
    // the page, whatever the page drew over it meanwhile.
    if (!on)
        draw_now();
}

void TextField::set_caret_blink(bool on)
{
    const bool show_caret = on && !m_read_only;
    if (m_caret_visible != show_caret)
        toggle_caret();
    stop_timer();
    // Runs for a read-only field too; on_blink ignores the ticks until the field becomes editable.
    if (on)
        restart_blink_timer();
}

void TextField::restart_blink_timer()
{
    // Only one timer number is kept, so the old timer must stop before its number is overwritten.
    stop_timer();
    if (m_timers)
        (void)m_timers->start_repeating(this, CARET_BLINK_MS, m_timer_id);
}

void TextField::show_caret_now()
{
    if (!m_active || !shown() || m_read_only)
        return;
    if (!m_caret_visible)
        toggle_caret();
    // Starting the interval anew gives the caret its full time on the screen after each change.
    restart_blink_timer();
}

void TextField::on_blink()
{
    if (!shown() || !m_active || m_read_only)
        return;
    toggle_caret();
}

void TextField::stop_timer()
{
    if (m_timer_id != NO_TIMER && m_timers)
        m_timers->stop(m_timer_id);
    m_timer_id = NO_TIMER;
}

bool TextField::show(bool visible)
{
    if (visible) {
        // First, because scrolling and placing the composition window both need the field to count
        // as shown.
        set_shown(true);
        caret_to_end();
    } else {
        (void)kill_focus();
        // The caret must go while the field is still shown; afterwards toggle_caret would change
        // only the flag.
        set_caret_blink(false);
        set_shown(false);
    }
    notify_form(visible);
    return true;
}

// ---- script face ----

ScriptStatus& TextField::resolve_member(
    ScriptStatus& st, const MemberName& name, MemberRef& ref, bool create)
{
    // The element's own members come first; `value` is added only when the base class does not
    // know the name.
    ElementScriptObject::resolve_member(st, name, ref, create);
    if (st.code() == SS_MEMBER_UNKNOWN && !name.is_index() && name.atom_number() == ATOM_VALUE)
        own_member(st, this, ATOM_VALUE, ref);
    return st;
}

ScriptStatus& TextField::get_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue& out, int32_t wanted)
{
    if (is_member(ref, ATOM_VALUE)) {
        st.set(heap.new_string(ScriptText(m_text), out));
        return st;
    }
    return ElementScriptObject::get_value(st, ref, heap, out, wanted);
}

ScriptStatus& TextField::set_value(
    ScriptStatus& st, const MemberRef& ref, ScriptHeap& heap, ScriptValue value)
{
    if (ref.index != -1 || int32_t(ref.atom) != ATOM_VALUE) {
        st.set(SS_CANNOT_SET);
        return st;
    }
    ScriptText text;
    // The conversion comes before any change, so a value that cannot become text leaves the field
    // as it was.
    st.set(heap.to_text(value, text));
    if (!st.ok())
        return st;
    restore_state(SharedWString(text));
    // restore_state leaves the screen alone, so the new text is brought to it here.
    refresh();
    return st;
}

} // namespace quil
