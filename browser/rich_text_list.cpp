// The rich text list: the area budget of added text, line filling with its
// break rules, the shape search of measuring with the line window, drawing
// with the item shapes, mouse and keys; and the popup list that places it.
#include "browser/rich_text_list.h"

#include "browser/page_frame.h"
#include "database/index_records.h"
#include "database/page_document.h"
#include "layout/element_table.h"
#include "layout/html_content_document.h"
#include "layout/page_view.h"
#include "layout/text_measure.h"
#include "resources/string_ids.h"
#include "script/script_value.h"
#include "widgets/drawing_context.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace quil {

namespace {

constexpr char16_t AVERAGE_SAMPLE[] = u"Some Average Text";
// Tied to the shift by four in measure_average, which divides the sample's area by 16: a change of
// one needs a change of the other.
constexpr uint32_t AVERAGE_SAMPLE_LENGTH = 16;
constexpr Colour LINK_TEXT_COLOUR = Colour::rgb(0, 0, 132);
constexpr Colour POPUP_BACKGROUND = Colour::rgb(255, 255, 229);
constexpr Colour POPUP_BORDER = Colour::rgb(0, 0, 0);
// The base text size when a list has no frame to ask.
constexpr int8_t DEFAULT_TEXT_SIZE = 16;
// Elements of an entry's text that switch a style value on and off, and
// the line break.
constexpr uint32_t ENTRY_STYLE_ONE_ELEMENT = 18;
constexpr uint32_t ENTRY_STYLE_TWO_ELEMENT = 16;
constexpr uint32_t ENTRY_LINE_BREAK_ELEMENT = 32;
// An entry's text is added in runs of about this many characters.
constexpr uint32_t ENTRY_RUN_LENGTH = 256;
// Index tags of an entry: its text position, its full and short text.
constexpr uint8_t ENTRY_TAG_POSITION = 1;
constexpr uint8_t ENTRY_TAG_SHORT_TEXT = 6;
constexpr uint8_t ENTRY_TAG_FULL_TEXT = 8;
// Token reads of one entry preview are bounded: a damaged source ends it.
constexpr uint32_t ENTRY_TOKEN_BOUND = 1u << 16;

// The copy of an item's action that its activation hands on. The record's
// assignment leaves entry arrays behind; a lookup's entries and their flags
// are part of what it asks, so they go with the copy.
LinkActionRef activation_copy(const LinkAction& own)
{
    // A null result means that memory ran out or a part could not be copied. The caller then drops
    // the activation instead of passing on half an action.
    LinkActionRef copy = make_counted<LinkAction>();
    if (!copy || !copy->assign(own))
        return nullptr;
    // For an action with entries, value() is their count. It is tested as greater than zero before
    // the cast, so a negative value can't turn into a huge span.
    if (own.entries() && own.value() > 0) {
        const auto count = uint32_t(own.value());
        std::span<const uint8_t> flags;
        if (own.entry_flags())
            flags = {own.entry_flags(), count};
        if (!copy->set_entry_list({own.entries(), count}, 0, count, own.text(), own.title(), flags,
                own.kind() == LINK_ACTION_ENTRY_LIST_HIGHLIGHTED))
            return nullptr;
        // set_entry_list is told only whether the kind is the highlighted one, so the exact kind
        // is put back afterwards.
        copy->set_kind(own.kind());
    }
    return copy;
}

// layout_line lets a word end after such characters. A row of them stays with the word before it,
// and the next other character starts a new word: "well-known" gives "well-" and "known", and
// "wait...what" gives "wait..." and "what".
bool is_break_punctuation(char16_t c)
{
    switch (c) {
    case u'!':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'>':
    case u'?':
        return true;
    default:
        return false;
    }
}

bool is_blank(char16_t c)
{
    return c == u' ' || c == u'\t';
}
bool is_line_end(char16_t c)
{
    return c == u'\r' || c == u'\n';
}

// A failed measurement counts as width 0, so layout_line takes such a word as fitting and goes on.
int32_t text_width(TextMeasure& measure, const char16_t* text, uint32_t length)
{
    if (!length)
        return 0;
    Size s;
    if (!measure.measure_text(text, int32_t(length), s))
        return 0;
    return s.width;
}

int32_t font_height(TextMeasure& measure)
{
    return measure.font_ascent() + measure.font_descent();
}

// The characters of the text (at least one) that fit the width.
uint32_t fitting_prefix(TextMeasure& measure, const char16_t* text, uint32_t length, int32_t width)
{
    // Binary search between 1 and the full length. It relies on the width not shrinking as
    // characters are added. A length of 1 is never tested: it is the answer even when that
    // character is too wide, so layout_line moves forward on each call.
    uint32_t low = 1, high = length;
    while (low < high) {
        // The middle is rounded up. With low 1 and high 2 it must be 2, because a middle of 1 that
        // fits would set low to 1 again and the loop would not end.
        const uint32_t mid = low + (high - low + 1) / 2;
        if (text_width(measure, text, mid) <= width)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

} // namespace

// ---- the measure of a list ----

class RichTextList::MeasureScope {
public:
    // Picks the measure in order: the override, the list's own drawing, then the surface of the
    // page. get() is null when none of them gives a device context, and callers have to test for
    // that.
    explicit MeasureScope(RichTextList& list)
    {
        if (list.m_measure_override) {
            m_measure = list.m_measure_override;
            return;
        }
        // A popup has no window of its own until it is shown: it measures
        // with the surface of the frame it belongs to.
        DrawingContext* dc = list.begin_draw(false);
        // A drawing that began without a device context can't measure. It is ended here, because
        // the destructor ends just the one recorded as owner.
        if (dc && !dc->current_dc()) {
            list.end_draw();
            dc = nullptr;
        }
        if (dc) {
            m_owner_widget = &list;
        } else if (DrawingContext* surface = page_surface(list)) {
            dc = surface;
            dc->begin_draw(false);
            if (!dc->current_dc()) {
                dc->end_draw();
                dc = nullptr;
            } else {
                m_owner_context = dc;
            }
        }
        if (dc) {
            m_drawing.emplace(*dc);
            m_measure = &*m_drawing;
        }
    }
    ~MeasureScope()
    {
        // At most one of the two owners is set, so the begin_draw of the constructor is matched by
        // exactly one end_draw. With an override neither is set and nothing is ended.
        if (m_owner_widget)
            m_owner_widget->end_draw();
        else if (m_owner_context)
            m_owner_context->end_draw();
    }
    TextMeasure* get() const { return m_measure; }

private:
    // The surface a popup stands over: its owner's, or the frame's.
    static DrawingContext* page_surface(RichTextList& list)
    {
        // Only the nearest window above the list is asked. If it has no owner, or the owner's root
        // is no drawing context, the search stops there and the frame's context is used.
        for (Widget* w = list.parent(); w; w = w->parent())
            if (auto* view = dynamic_cast<WindowWidget*>(w)) {
                if (Widget* owner = view->owner()) {
                    Widget* root = owner->find_root();
                    if (auto* dc = dynamic_cast<DrawingContext*>(root ? root : owner))
                        return dc;
                }
                break;
            }
        return list.m_owner ? list.m_owner->drawing_context() : nullptr;
    }

private:
    // Points at the override or at m_drawing inside this object, so it must not be kept beyond the
    // scope.
    TextMeasure* m_measure = nullptr;
    std::optional<DrawingMeasure> m_drawing;
    Widget* m_owner_widget = nullptr;
    DrawingContext* m_owner_context = nullptr;
};

// ---- RichTextList ----

RichTextList::RichTextList(PageFrame* owner, bool fixed)
    : m_owner(owner)
    , m_fixed(fixed)
{
}

RichTextList::~RichTextList() = default;

// A base size of 0 in the frame's settings means none is set and keeps the default, while the face
// is taken over as it is.
void RichTextList::base_display(int8_t& size, uint8_t& face) const
{
    size = DEFAULT_TEXT_SIZE;
    face = 1;
    if (!m_owner)
        return;
    PageDisplaySettings settings;
    m_owner->fill_display_settings(settings);
    if (settings.base_size)
        size = settings.base_size;
    face = settings.default_face;
}

// Each font step adds 3 to the base size: base 16 with step 1 gives 19. Only the bits in
// RUN_FONT_STYLE_MASK reach the font; the other style bits steer layout and colour.
FontSpec RichTextList::run_font(uint32_t style) const
{
    int8_t size = 0;
    uint8_t face = 1;
    base_display(size, face);
    FontSpec spec;
    spec.size = int8_t(3 * m_font_step + size);
    spec.style = uint8_t((style & RUN_FONT_STYLE_MASK) | FONT_PLAIN_STYLE);
    spec.face = m_force_face_one ? 1 : face;
    return spec;
}

// Finds the area one character takes on average, the unit in which add_item charges text. A sample
// of 128 by 16 has an area of 2048 and gives 128 for a character. On a failed measurement
// m_average stays as it was.
void RichTextList::measure_average(TextMeasure& measure)
{
    measure.set_font(run_font(0));
    Size s;
    if (!measure.measure_text(AVERAGE_SAMPLE, int32_t(AVERAGE_SAMPLE_LENGTH), s))
        return;
    const uint32_t area = (uint32_t(std::max(s.width, 0)) * uint32_t(std::max(s.height, 0))) >> 4;
    // A font too small to give an area still charges each character.
    m_average = std::max<uint32_t>(area, 1);
}

// Returns true when the list takes no more, because the budget is spent or memory ran out, and
// false when the text went in, even if cut. Empty text also returns false and adds nothing.
// Callers that report success therefore negate the result.
bool RichTextList::add_item(const SharedWString& text, uint32_t style, const LinkActionRef& action)
{
    if (text.is_empty())
        return false;
    // The budget is the area of the maximum plus a quarter: 200 by 100 gives 25000. Without a
    // maximum it is 0, and only selectable text gets in.
    const uint32_t w = uint32_t(std::max(m_maximum.width, 0));
    const uint32_t h = uint32_t(std::max(m_maximum.height, 0));
    const uint32_t limit = w * h + (w * h) / 4;
    // Selectable runs are added whole even when the budget is spent, so that long plain text
    // before them can't push the links out.
    const bool always = (style & RUN_SELECTABLE) != 0;
    if (m_area_used >= limit && !always)
        return true;
    if (!m_average) {
        MeasureScope scope(*this);
        if (TextMeasure* measure = scope.get())
            measure_average(*measure);
        if (!m_average)
            m_average = 1;
    }
    uint32_t length = text.length();
    uint64_t charge = uint64_t(length) * m_average;
    if (!always && m_area_used + charge >= limit) {
        // The added 1 makes the cut text reach the limit, so the next plain text is refused. With
        // limit 25000, 24000 used and an average of 100, a text of 50 characters is cut to 1000 /
        // 100 + 1 = 11, is charged 1100 and brings the total to 25100. The subtraction can't wrap,
        // as a spent budget has already returned above.
        length = std::min<uint32_t>(length, (limit - m_area_used) / m_average + 1);
        charge = uint64_t(length) * m_average;
    }
    SharedWString piece = text;
    if (length < text.length()) {
        piece.assign_substring(text, 0, length);
    }
    // Both appends first, then the list takes them: a failure leaves it as
    // it was.
    int32_t item = -1;
    if (action) {
        Item* record = m_items.append_new();
        if (!record)
            return true;
        *record = Item();
        record->action = action;
        item = int32_t(m_items.count() - 1);
    }
    Run* run = m_runs.append_new();
    if (!run) {
        // The record was appended last, so erasing it leaves the indices held by earlier runs
        // unchanged.
        if (item >= 0)
            m_items.erase(uint32_t(item), 1);
        return true;
    }
    run->text = piece;
    run->style = style;
    run->item = item;
    // The sum is made in 64 bits and held at the 32-bit maximum. Selectable text may go past the
    // limit, and a wrapped total would open the budget again.
    m_area_used = uint32_t(std::min<uint64_t>(m_area_used + charge, UINT32_MAX));
    m_measured = false;
    return false;
}

// The maximum and the average go as well: a new maximum has to be given before plain text is
// accepted again, and the next add_item measures the average anew.
void RichTextList::clear()
{
    m_runs.clear();
    m_items.clear();
    m_maximum = {};
    m_rect = {};
    m_measured = false;
    m_shapes_known = false;
    m_area_used = 0;
    m_average = 0;
    m_pressed = false;
    m_current_style = RUN_STYLE_NONE;
    m_selected = -1;
    m_window = {};
    m_measured_size = {};
}

// Fills one line and moves position to where the next one starts; false means no text is left. A
// line ends at a line end character, before a word that does not fit, at a run of another style
// class, or with the last run. Runs of the same class share a line, each piece keeping the index
// of its run.
bool RichTextList::layout_line(
    TextMeasure& measure, ListPosition& position, int32_t max_width, ListLine& line)
{
    line = ListLine();
    line.start = position;
    const uint32_t runs = m_runs.count();
    // Past the end of its run, the position stands at the next run.
    while (position.run < runs && position.character >= m_runs[position.run].text.length()) {
        ++position.run;
        position.character = 0;
    }
    if (position.run >= runs)
        return false;
    line.start = position;
    const uint32_t line_class = m_runs[position.run].style & RUN_CLASS_MASK;
    line.first_style = m_runs[position.run].style;
    int32_t x = 0;
    uint32_t words = 0;
    bool at_start = true;
    uint32_t font_run = UINT32_MAX;
    while (position.run < runs) {
        const Run& run = m_runs[position.run];
        if ((run.style & RUN_CLASS_MASK) != line_class)
            break;
        if (font_run != position.run) {
            measure.set_font(run_font(run.style));
            font_run = position.run;
            // The height is taken as soon as a run is entered, before any word is placed, so a
            // line that holds nothing but a line end still has a height.
            line.height = std::max(line.height, font_height(measure));
        }
        const char16_t* text = run.text.chars();
        const uint32_t length = run.text.length();
        if (position.character >= length) {
            ++position.run;
            position.character = 0;
            continue;
        }
        uint32_t at = position.character;
        // This drops the blank that separated the first word from the line before. A second blank
        // is kept, so an indent of three blanks shows as two.
        if (at_start && is_blank(text[at])) {
            // One blank at the start of a line is dropped.
            ++position.character;
            at_start = false;
            continue;
        }
        at_start = false;
        const char16_t c = text[at];
        if (is_line_end(c)) {
            ++position.character;
            // Two different line end characters in a row count as one break, so a carriage return
            // with a line feed ends one line. Two equal ones end two, the second being an empty
            // line.
            if (position.character < length && is_line_end(text[position.character])
                && text[position.character] != c)
                ++position.character;
            break;
        }
        // A word, with the one blank before it.
        uint32_t end = at;
        // The blank belongs to the word after it, so a word moved to the next line takes its blank
        // along, where the rule for line starts drops it.
        if (is_blank(text[end]))
            ++end;
        bool punctuation = false;
        while (end < length) {
            const char16_t ch = text[end];
            if (is_blank(ch) || is_line_end(ch))
                break;
            if (is_break_punctuation(ch))
                punctuation = true;
            else if (punctuation)
                break;
            ++end;
        }
        const int32_t width = text_width(measure, text + at, end - at);
        if (x + width <= max_width) {
            line.pieces.push_back({position.run, at, end - at, x, width});
            line.selectable |= (run.style & RUN_SELECTABLE) != 0;
            x += width;
            position.character = end;
            ++words;
            continue;
        }
        // A word wider than the whole line would otherwise never be placed. If 5 characters of
        // "abcdefgh" fit, this line takes "abcde" and the next call goes on at "f". The clipped
        // flag tells measure to try a wider shape.
        if (words == 0) {
            // The first word of a line is cut to the width.
            const uint32_t n = fitting_prefix(measure, text + at, end - at, max_width - x);
            const int32_t cut = text_width(measure, text + at, n);
            line.pieces.push_back({position.run, at, n, x, cut});
            line.selectable |= (run.style & RUN_SELECTABLE) != 0;
            x += cut;
            position.character = at + n;
            line.clipped = true;
        }
        // Position still stands at the word that did not fit, so the next line begins with it.
        break;
    }
    line.width = x;
    return true;
}

void RichTextList::lay_out_all(TextMeasure& measure, int32_t width, std::vector<ListLine>& lines)
{
    lines.clear();
    ListPosition at;
    ListLine line;
    // Each line consumes at least one character, so the runs bound the loop.
    uint64_t bound = 1;
    for (uint32_t i = 0; i < m_runs.count(); ++i)
        bound += m_runs[i].text.length() + 1;
    // layout_line resets the line before filling it, so the moved-from object can be used again. A
    // width below 1 is raised to 1.
    while (bound-- && layout_line(measure, at, std::max(width, 1), line))
        lines.push_back(std::move(line));
}

// Finds a size for the text inside the given maximum. The area charged by add_item gives a first
// guess at the width; the text is then laid out at growing widths until it fits the height
// expected for that width. The lines themselves are not kept: paint lays them out again from
// m_measured_size.
Size RichTextList::measure(int32_t max_width, int32_t max_height)
{
    // Set before the early returns, so a list without runs or without a measure also counts as
    // measured, with size zero, until something such as add_item resets the flag.
    m_measured = true;
    m_shapes_known = false;
    // Item shapes belong to one layout. Until the next paint collects new ones, no item counts as
    // visible.
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        m_items[i].shape.init();
        m_items[i].visible = false;
    }
    m_window = {};
    m_tallest = 0;
    m_measured_size = {};
    if (!m_runs.count())
        return m_measured_size;
    MeasureScope scope(*this);
    TextMeasure* measure = scope.get();
    if (!measure)
        return m_measured_size;
    const int32_t W = std::max(max_width, 1);
    const int32_t H = std::max(max_height, 1);
    const int64_t area = m_area_used;
    const bool bar = m_sizing == LIST_SIZING_LINE_BELOW || m_sizing == LIST_SIZING_LINE_ABOVE;

    int32_t width = 0, height = 0;
    if (m_fixed) {
        width = W;
        height = H;
    } else if (bar) {
        width = W;
        height = int32_t(area / W);
    } else {
        // Starts from the side of a square that holds the area, in steps of 25 from 100, and adds
        // half to get a shape wider than high. Area 40000 gives 200, then 300, with a height of
        // 133. If that exceeds the maximum height, the width grows by a fifth at a time: for H =
        // 100 through 360 to 432, where the height is 92.
        int64_t c = 100;
        while (c * c < area)
            c += 25;
        c += c / 2;
        while (c <= W && area / c > H)
            c += std::max<int64_t>(c / 5, 1);
        width = int32_t(std::min<int64_t>(c, INT32_MAX / 2));
        height = int32_t(area / c);
    }

    std::vector<ListLine> lines;
    int32_t total = 0;
    // The width grows before each trial, by at least 1, so the loop reaches W and ends. A fixed
    // list, or one with a line above or below, already has the full width and is laid out once.
    for (bool last = false; !last;) {
        if (!m_fixed) {
            width += std::max(width / 5, 1);
            height += width / 5;
            if (width >= W) {
                width = W;
                height = int32_t(area / W);
                last = true;
            }
        } else {
            last = true;
        }
        lay_out_all(*measure, width, lines);
        total = 0;
        bool clipped = false;
        m_tallest = 0;
        for (const ListLine& l : lines) {
            total += l.height;
            m_tallest = std::max(m_tallest, l.height);
            clipped |= l.clipped;
        }
        // A clipped word also asks for another trial, since a wider line may hold it whole. At the
        // full width the result is taken as it is.
        if (total < height && !clipped)
            break;
    }

    const uint32_t count = uint32_t(lines.size());
    uint32_t first_selectable = count;
    for (uint32_t i = 0; i < count; ++i)
        if (lines[i].selectable) {
            first_selectable = i;
            break;
        }
    m_window.line_count = count;
    int32_t shown_height = total;
    // The text is too high, so only a window of its lines is shown. Each shown line is counted at
    // the height of the tallest, which makes the number that fits independent of which lines are
    // chosen.
    if (total > H && m_tallest > 0) {
        const uint32_t fit = uint32_t(H / m_tallest);
        if (first_selectable > 0 && first_selectable < count) {
            const uint32_t tail = count - first_selectable;
            if (int64_t(tail) * m_tallest > H) {
                m_window.leading = 0;
                m_window.after_gap = first_selectable;
                m_window.tail_count = std::min(fit, tail);
            } else {
                m_window.leading = std::min(fit - tail, first_selectable);
                m_window.after_gap = first_selectable;
                m_window.tail_count = tail;
            }
        } else {
            m_window.leading = std::min(fit, count);
            m_window.after_gap = count;
            m_window.tail_count = 0;
        }
        shown_height = int32_t(m_window.leading + m_window.tail_count) * m_tallest;
    } else {
        m_window.leading = count;
        m_window.after_gap = count;
        m_window.tail_count = 0;
    }
    int32_t widest = 0;
    for (const ListLine& l : lines)
        widest = std::max(widest, l.width);
    // Paint lays out at this width again. A line that fitted the trial width also fits the widest
    // line, and a word that did not fit the wider trial still does not, so the breaks come out the
    // same.
    m_measured_size = {bar ? W : widest, shown_height};
    return m_measured_size;
}

Size RichTextList::measure_with_margins()
{
    Size s = measure(m_maximum.width - 2 * m_margin_x, m_maximum.height - 2 * m_margin_y);
    return {s.width + 2 * m_margin_x, s.height + 2 * m_margin_y};
}

// m_measured_size is kept without margins, so they are added again for the caller on each call.
Size RichTextList::preferred_size()
{
    if (!m_measured)
        measure_with_margins();
    return {m_measured_size.width + 2 * m_margin_x, m_measured_size.height + 2 * m_margin_y};
}

// A popup's list takes the area it is given, as its window was sized from preferred_size. A fixed
// list treats the area as its maximum, measures itself in it and hands back the strip below.
void RichTextList::layout(const Rect& available, Rect& remaining)
{
    if (!m_fixed) {
        m_rect = available;
        remaining = {};
        return;
    }
    m_maximum = available;
    m_rect.x = available.x;
    m_rect.y = available.y;
    m_measured = false;
    const Size s = measure_with_margins();
    m_rect.width = s.width;
    m_rect.height = s.height;
    remaining = {available.x, available.y + s.height, available.width, available.height - s.height};
}

bool RichTextList::is_line_shown(uint32_t line) const
{
    if (line < m_window.leading)
        return true;
    return line >= m_window.after_gap && line < m_window.after_gap + m_window.tail_count;
}

void RichTextList::paint(const Rect*)
{
    // Done before this method's own begin_draw, because measuring may begin and end a drawing on
    // the same list.
    if (!m_measured)
        preferred_size();
    DrawingContext* dc = begin_draw(false);
    if (!dc)
        return;
    // Only a fixed list draws its own box or line; behind a popup's list the box comes from
    // TextListView::paint.
    if (m_fixed) {
        if (m_sizing == LIST_SIZING_LINE_BELOW || m_sizing == LIST_SIZING_LINE_ABOVE) {
            dc->set_line_colour(m_border.is_none() ? m_text_colour : m_border);
            const int32_t y = m_sizing == LIST_SIZING_LINE_BELOW ? m_rect.bottom() - 1 : m_rect.y;
            dc->draw_line({m_rect.x, y}, {m_rect.right(), y});
        } else {
            dc->set_fill_colour(m_background);
            dc->set_line_colour(m_border);
            dc->draw_rect(m_rect, true);
        }
    }
    dc->set_background_colour(m_background);
    DrawingMeasure measure(*dc);
    // The same choice of measure as in MeasureScope, so that the line breaks agree with the
    // measured size and the window's line indices stay right.
    TextMeasure& m = m_measure_override ? *m_measure_override : measure;
    std::vector<ListLine> lines;
    lay_out_all(m, m_measured_size.width, lines);

    // Shapes are collected on the first paint after a layout.
    const bool collect = !m_shapes_known;
    std::vector<std::unique_ptr<ShapeRects>> rects;
    if (collect)
        rects.resize(m_items.count());

    const int32_t left = m_rect.x + m_margin_x;
    int32_t y = m_rect.y + m_margin_y;
    // The window never holds more lines than fit at the tallest height, and it is only made when
    // the text is higher than that. Fewer shown than laid out therefore means exactly that a
    // window is in use.
    const bool windowed = m_window.leading + m_window.tail_count < m_window.line_count;
    for (uint32_t i = 0; i < lines.size(); ++i) {
        if (!is_line_shown(i))
            continue;
        ListLine& line = lines[i];
        // The marker stands at the end of the last line before the gap.
        const bool marker_line = m_window.has_gap() && i + 1 == m_window.leading;
        int32_t marker_width = 0;
        if (marker_line) {
            dc->set_font(run_font(1));
            Size ms;
            if (dc->measure_text(LIST_GAP_MARKER, int32_t(LIST_GAP_MARKER_LENGTH), ms))
                marker_width = ms.width;
            // Its text gives the marker room.
            if (line.width + marker_width > m_measured_size.width) {
                // Only this line is laid out again, from a copy of its start. What it loses
                // belongs to the gap, and the lines after it keep their pieces.
                ListPosition at = line.start;
                (void)layout_line(m, at, std::max(m_measured_size.width - marker_width, 1), line);
            }
        }
        const int32_t free = std::max(m_measured_size.width - line.width - marker_width, 0);
        int32_t shift = 0;
        if (line.first_style & RUN_ALIGN_CENTRE)
            shift = free / 2;
        else if (line.first_style & RUN_ALIGN_RIGHT)
            shift = free;
        // Has to match the height given by measure, which counts windowed lines at the tallest
        // height and all others at their own.
        const int32_t line_height = windowed ? m_tallest : line.height;
        for (const LinePiece& piece : line.pieces) {
            const Run& run = m_runs[piece.run];
            if (m_current_style != run.style) {
                dc->set_font(run_font(run.style));
                m_current_style = run.style;
            }
            dc->set_font(run_font(run.style));
            dc->set_text_colour(run.style & RUN_LINK_COLOUR ? LINK_TEXT_COLOUR : m_text_colour);
            const Point at {left + shift + piece.x, y};
            dc->draw_text(run.text.chars() + piece.start, int32_t(piece.length), at);
            if (collect && run.item >= 0 && uint32_t(run.item) < m_items.count()) {
                std::unique_ptr<ShapeRects>& list = rects[uint32_t(run.item)];
                if (!list)
                    list = make_shape_rects();
                // An item is visible only once a rectangle of it is stored. One whose lines all
                // fall in the gap stays hidden, which the mouse and key methods rely on. An item
                // broken over several lines gets a rectangle for each piece.
                if (list && list->append({at.x, at.y, piece.width, line_height}) >= 0)
                    m_items[uint32_t(run.item)].visible = true;
            }
        }
        if (marker_line && marker_width) {
            dc->set_font(run_font(1));
            dc->set_text_colour(m_text_colour);
            dc->draw_text(
                LIST_GAP_MARKER, int32_t(LIST_GAP_MARKER_LENGTH), {left + shift + line.width, y});
        }
        y += line_height;
    }
    if (collect) {
        for (uint32_t i = 0; i < rects.size(); ++i)
            if (rects[i])
                m_items[i].shape.set_rect_list(std::move(rects[i]));
        m_shapes_known = true;
    }
    // The text has just been painted over the old mark, so the selection is drawn again on top.
    if (m_selected >= 0 && uint32_t(m_selected) < m_items.count())
        m_items[uint32_t(m_selected)].shape.draw(*dc);
    end_draw();
}

void RichTextList::highlight(int32_t item)
{
    // Before the first paint there is no shape to draw; paint then marks the selected item itself.
    if (item < 0 || uint32_t(item) >= m_items.count() || !m_shapes_known)
        return;
    if (DrawingContext* dc = begin_draw(false)) {
        m_items[uint32_t(item)].shape.draw(*dc);
        end_draw();
    }
}

void RichTextList::select_item(int32_t item)
{
    // The same drawing both removes and sets the mark, so marking the selected item a second time
    // would wipe it out.
    if (item == m_selected)
        return;
    highlight(m_selected);
    m_selected = item;
    highlight(m_selected);
}

// Where shapes overlap, the last item wins. A point on no item gives -1, which clears the
// selection.
void RichTextList::select_at(const Point& p)
{
    int32_t found = -1;
    for (uint32_t i = 0; i < m_items.count(); ++i) {
        const Item& item = m_items[i];
        if (item.visible && !item.shape.is_empty() && item.shape.hit_test(p, 0))
            found = int32_t(i);
    }
    select_item(found);
}

void RichTextList::hide_parent()
{
    // A fixed list is part of its page and stays. Hiding a popup may destroy it together with this
    // list, so callers touch no member after this call.
    if (m_fixed)
        return;
    if (ContainerWidget* p = parent())
        p->show(false);
}

bool RichTextList::mouse_down(const Point& p)
{
    if (m_disabled)
        return false;
    m_pressed = true;
    select_at(p);
    if (m_selected < 0)
        hide_parent();
    return true;
}

bool RichTextList::mouse_move(uint32_t buttons, const Point& p)
{
    if (m_disabled)
        return false;
    // With a button held the selection follows the pointer, and leaving the items clears it, so a
    // release there activates nothing. Without a button only the cursor changes.
    if (buttons) {
        select_at(p);
        return true;
    }
    bool over = false;
    for (uint32_t i = 0; i < m_items.count() && !over; ++i)
        over = m_items[i].visible && m_items[i].shape.hit_test(p, 0);
    set_cursor(over ? 1 : 0);
    return true;
}

bool RichTextList::mouse_up(const Point& p)
{
    // A release counts only when the press began in this list; one left over from a press
    // elsewhere is passed on.
    if (m_disabled || !m_pressed)
        return false;
    m_pressed = false;
    // The point is tested again, since the pointer may have left the selected item without a move
    // being reported. Activation comes last because it may end the list.
    if (m_selected >= 0 && uint32_t(m_selected) < m_items.count()
        && m_items[uint32_t(m_selected)].shape.hit_test(p, 0))
        activate_item();
    return true;
}

bool RichTextList::key(const KeyEvent& e)
{
    if (m_disabled)
        return false;
    const uint32_t count = m_items.count();
    if (!count) {
        hide_parent();
        return true;
    }
    switch (e.code) {
    case KEY_PAGE_DOWN:
    case KEY_DOWN:
    case KEY_PAGE_UP:
    case KEY_UP: {
        const bool forward = e.code == KEY_PAGE_DOWN || e.code == KEY_DOWN;
        // Items the list hides (behind the gap marker, or past its end) are
        // stepped over, round the ends, to the next one drawn.
        int32_t target = m_selected < int32_t(count) ? m_selected : -1;
        // At most one round over the items. With 4 items and the last selected, down goes to 0, or
        // to 1 if 0 is hidden. If none is visible the selection stays.
        for (uint32_t tried = 0; tried < count; ++tried) {
            if (forward)
                target = target < 0 || uint32_t(target) + 1 >= count ? 0 : target + 1;
            else
                target = target <= 0 ? int32_t(count - 1) : target - 1;
            if (m_items[uint32_t(target)].visible) {
                select_item(target);
                break;
            }
        }
        return true;
    }
    case KEY_ENTER:
        activate_item();
        return true;
    // Any other key dismisses a popup. A fixed list stays as it is, but the key still counts as
    // handled.
    default:
        hide_parent();
        return true;
    }
}

// Collects the action, the point and the frame in local variables, hides the popup, and only then
// runs the action. After hide_parent nothing of this object may be read.
void RichTextList::activate_item()
{
    if (m_selected < 0 || uint32_t(m_selected) >= m_items.count())
        return;
    // The popup may end when it hides: what the activation needs is copied
    // first.
    LinkActionRef action;
    if (const LinkActionRef& own = m_items[uint32_t(m_selected)].action) {
        action = activation_copy(*own);
        // Without a copy the popup stays open and nothing runs, so the user can try again.
        if (!action)
            return;
    }
    Point at {m_rect.x, m_rect.y};
    // The list's rectangle is relative to its window, so the window's origin is added to get a
    // point in the window's own surroundings.
    if (auto* view = dynamic_cast<WindowWidget*>(parent())) {
        at.x += view->placement_rect().x;
        at.y += view->placement_rect().y;
    }
    m_activation_point = at;
    PageFrame* frame = m_owner;
    if (frame && frame->controller() && frame->controller()->frame())
        frame = frame->controller()->frame();
    hide_parent();
    if (action && frame)
        (void)frame->handle_link_action(nullptr, action.get(), at);
}

// ---- TextListView ----

TextListView::TextListView(DrawingContext* context, RichTextList* list, bool destroy_when_hidden)
    : WindowWidget(context, destroy_when_hidden, false)
    , m_list(list)
    , m_context(context)
{
}

TextListView::~TextListView() = default;

Rect TextListView::placement_rect_for(const Size& size, const Rect& parent) const
{
    Rect r;
    // The anchor is the middle of the popup: a size of 200 by 100 at anchor (300, 200) gives the
    // origin (200, 150). The parent limits only the size here.
    if (m_centred) {
        r = {0, 0, std::min(size.width, parent.width), std::min(size.height, parent.height)};
        r.x = m_anchor_point.x - r.width / 2;
        r.y = m_anchor_point.y - r.height / 2;
        return r;
    }
    r.fit_at_corner(0, m_anchor_point, size, parent);
    return r;
}

bool TextListView::set_visible(bool visible)
{
    if (!visible)
        return WindowWidget::show(false);
    // A view already on screen keeps its place and is not laid out again.
    if (is_shown())
        return true;
    if (m_list) {
        Rect place;
        if (auto* popup = dynamic_cast<PopupList*>(this))
            place = popup->placement();
        else
            place = placement_rect_for(m_list->preferred_size(),
                {0, 0, m_context ? m_context->surface_size(true).width : 0,
                    m_context ? m_context->surface_size(true).height : 0});
        // The placement comes before own_area is read, since the list is laid out in the area that
        // results from it. Both happen before the window shows.
        set_placement(place, nullptr, false);
        Rect rest;
        m_list->layout(own_area(), rest);
    }
    // Showing may end this view. The reference is tested before a member is read again, so focus
    // is set only if the view is still there.
    WidgetRef self(this);
    if (!WindowWidget::show(true))
        return false;
    if (self && m_focus_on_show && m_list)
        m_list->set_focus();
    return true;
}

void TextListView::paint(const Rect* r)
{
    DrawingContext* dc = begin_draw(false);
    // The box goes down first and the children paint over it. The closing end_draw runs only if
    // this begin_draw gave a context.
    if (dc) {
        const Rect box = own_area();
        dc->set_fill_colour(POPUP_BACKGROUND);
        dc->set_line_colour(POPUP_BORDER);
        dc->draw_rect(box, true);
    }
    ContainerWidget::paint(r);
    if (dc)
        end_draw();
}

// ---- PopupList ----

PopupList::PopupList(DrawingContext* context, PageFrame* owner, bool destroy_when_hidden)
    : TextListView(context, nullptr, destroy_when_hidden)
    , m_own_list(owner, false)
{
    // The base was built with a null list because m_own_list did not exist yet at that point.
    m_list = &m_own_list;
    m_own_list.set_enabled(true);
    // add_item takes its area budget from this maximum, so it is set before any text is added.
    if (owner)
        m_own_list.set_maximum_rect(owner->area());
    (void)m_own_list.set_parent(this);
}

PopupList::~PopupList()
{
    // The list is a member and is gone before the container base is destroyed, so it leaves its
    // parent first.
    m_own_list.detach();
}

PopupList* PopupList::make_self_owned(std::unique_ptr<PopupList> popup)
{
    // Taken before the release. The caller gets a pointer it does not own, or null if the window
    // could not be set up.
    PopupList* raw = popup.get();
    std::unique_ptr<WindowWidget> base(popup.release());
    return WindowWidget::make_self_owned(std::move(base)) ? raw : nullptr;
}

Rect PopupList::placement()
{
    Rect parent = m_parent_rect;
    if (parent.is_empty() && m_context) {
        const Size s = m_context->surface_size(true);
        parent = {0, 0, s.width, s.height};
    }
    return placement_rect_for(m_own_list.preferred_size(), parent);
}

// A document without a title counts as success: no line is added, yet nothing failed. False means
// that memory ran out or the list took no more.
bool PopupList::add_target_link(PageDocument* document, const SharedWString& link, int32_t position)
{
    SharedWString title;
    if (!document || !document->title(title) || title.is_empty())
        return true;
    // A link opened with the position as the view command's argument.
    LinkActionRef target = make_counted<LinkAction>();
    if (!target)
        return false;
    target->set_link_command(link, position);
    return !m_own_list.add_item(title, RUN_STYLE_TITLE_LINE, target);
}

// An empty label is replaced by the manual search text from the resources; if that can't be
// loaded, nothing is added.
bool PopupList::add_lookup_item(
    const SharedWString& dictionary, const SharedWString& word, const SharedWString& label)
{
    LinkActionRef action = make_counted<LinkAction>();
    if (!action)
        return false;
    action->set_manual_search(dictionary, word);
    SharedWString text = label;
    if (text.is_empty() && !load_resource_wstring(STR_MANUAL_SEARCH, text))
        return false;
    return !m_own_list.add_item(text, RUN_STYLE_LOOKUP_LINE, action);
}

// Adds the start of an entry's text as styled runs, then a link to the rest if one is known, and
// last the document's title as a link. The result is that of the title line alone, so a preview
// cut short does not count as a failure.
bool PopupList::add_entry_preview(
    PageDocument* document, const SharedWString& link, IndexEntryReader& entry)
{
    if (!document)
        return false;
    // The full text, else the short one.
    uint32_t range[2] = {};
    bool short_text = false;
    uint32_t bytes = 0, per_group = 0;
    // find_tag and read_values return false on success here, so this empty branch means that range
    // now holds the start and length of the full text.
    if (!entry.find_tag(ENTRY_TAG_FULL_TEXT, bytes, per_group)
        && !entry.read_values(range, 2, false)) {
    } else if (!entry.find_tag(ENTRY_TAG_SHORT_TEXT, bytes, per_group)
        && !entry.read_values(range, 2, false)) {
        short_text = true;
    } else {
        return add_target_link(document, link, 0);
    }
    uint32_t target = 0;
    // A link to more is offered only after the short text, as the full text leaves nothing to
    // continue.
    const bool has_target = short_text && !entry.find_tag(ENTRY_TAG_POSITION, bytes, per_group)
        && !entry.read_values(&target, 1, false);

    bool stopped = false;
    if (DocumentSource* source = document->source()) {
        HtmlContentDocument text;
        text.attach(source, 0);
        // Added in 64 bits, so a start and length near the 32-bit limit can't wrap to an end
        // before the start.
        const uint64_t end = uint64_t(range[0]) + range[1];
        if (text.seek(range[0], true)) {
            std::u16string pending;
            uint32_t style = 0;
            // True until text arrives on a line. Spaces are dropped meanwhile and further breaks
            // are ignored, so nested block elements give one line break and not several.
            bool line_start = true;
            auto flush = [&]() {
                if (pending.empty() || stopped)
                    return;
                // A true result means the list is full; it ends the token loop and also drops the
                // link to more.
                stopped = m_own_list.add_item(shared_of(pending), style, nullptr);
                pending.clear();
            };
            for (uint32_t guard = 0; guard < ENTRY_TOKEN_BOUND && !stopped; ++guard) {
                uint32_t offset = 0;
                if (!text.current_offset(offset) || offset >= end)
                    break;
                const int32_t kind = text.next_token();
                if (kind == CONTENT_END)
                    break;
                if (kind == CONTENT_TEXT) {
                    const SharedWString& t = text.token_text();
                    pending.append(t.chars(), t.length());
                    line_start = false;
                } else if (kind == CONTENT_SPACE) {
                    if (!line_start)
                        pending += u' ';
                } else if (kind == CONTENT_TAG) {
                    bool is_end = false, empty = false;
                    const uint32_t code = text.tag_info(is_end, empty);
                    uint32_t bit = 0;
                    if (code == ENTRY_STYLE_ONE_ELEMENT)
                        bit = 1;
                    else if (code == ENTRY_STYLE_TWO_ELEMENT)
                        bit = 2;
                    if (bit) {
                        const uint32_t next = is_end ? style & ~bit : style | bit;
                        // A run has a single style, so the text gathered so far is added under the
                        // old one before the change. A repeated start tag changes nothing and does
                        // not split the run.
                        if (next != style) {
                            flush();
                            style = next;
                        }
                    } else if (!is_end
                        && (code == ENTRY_LINE_BREAK_ELEMENT || is_block_or_list_element(code))) {
                        if (!line_start)
                            pending += u'\n';
                        line_start = true;
                    }
                }
                // Tested after a whole token, so a run may be longer than the limit by the rest of
                // that token.
                if (pending.size() > ENTRY_RUN_LENGTH)
                    flush();
            }
            flush();
        }
    }
    if (has_target && !stopped) {
        LinkActionRef more = make_counted<LinkAction>();
        SharedWString more_text;
        if (more && load_resource_wstring(STR_MORE, more_text)) {
            more->set_link_command(link, int32_t(target));
            (void)m_own_list.add_item(SharedWString(u"  "), 0, nullptr);
            (void)m_own_list.add_item(more_text, RUN_STYLE_MORE_LINK, more);
        }
    }
    return add_target_link(document, link, 0);
}

} // namespace quil
