// Anchors, the selected range and its shape, its text, and the word cursor.
#include "layout/selection.h"

#include "layout/active_items.h"
#include "layout/inline_objects.h"
#include "layout/page_drawing.h"
#include "widgets/drawing_context.h"

#include <optional>

namespace quil {

namespace {

// Back to the first text item of the word before the cursor's item; the
// neutral items before the word (a line box, a style) are not its part, so
// the range starts where its text does.
void to_word_start(FlowCursor& at)
{
    // The backward step can stop on a line box or a style in front of the word, so the loop below
    // moves forward again to the first text. The end test keeps it from reading an item past the
    // flow.
    word_boundary(at, false, false);
    while (!at.at_end() && is_neutral_item(at))
        at.advance();
}

// The anchor of the word whose item the cursor stands on.
SelectionAnchor anchor_on_word(FlowCursor at)
{
    SelectionAnchor anchor;
    // The copy into anchor.cursor is taken before the second word_boundary moves the cursor on, so
    // the anchor stands on the word's first item while start and end bracket the word in document
    // offsets. selection_range relies on that position when it steps over the later word.
    to_word_start(at);
    anchor.cursor = at;
    anchor.start = at.offset();
    word_boundary(at, true, false);
    anchor.end = at.offset();
    return anchor;
}

// The flag decides how an object is hit: with it the object belongs to its line like a text run,
// without it anchor_at_point tests the object's own rectangle and word_near_point passes it over.
bool object_inline(const InlineObjectItem& item)
{
    return item.flags & OBJECT_INLINE;
}

// How far a value lies outside [from, to): 0 inside.
int64_t gap(int32_t value, int32_t from, int32_t to)
{
    // For [10, 20) the value 9 gives 1, 10 to 19 give 0 and 20 gives 1. An empty interval has no
    // inside: with from and to both 10, the value 10 gives 1. The subtraction is done in 64 bits
    // so that far apart coordinates cannot overflow it.
    return value < from ? int64_t(from) - value : value >= to ? int64_t(value) - to + 1 : 0;
}

} // namespace

// ---- anchors and the range ----

bool PageSelector::anchor_at_point(const Point& p, int which)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return false;
    ShownLines lines(*page, m_host.table_scroll());
    bool in_line = false;
    // last is the latest inline item passed on the line under the point; taken is the answer, and
    // setting it ends the walk.
    std::optional<FlowCursor> last, taken;
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end() && !taken; c.advance()) {
        const uint32_t kind = c.kind();
        if (kind == FLOW_LINE) {
            if (in_line) {
                // The next line ends the search at the last item seen.
                if (!last)
                    return false;
                // Only a line that contains the point gets here. If it held no inline item the
                // search has already failed above, and later lines are not tried.
                taken = last;
                break;
            }
            // The tracker must see the line item before it is asked for the line's rectangle, or
            // the test would be made against an earlier line.
            lines.track(c);
            in_line = lines.line_rect().contains(p);
            continue;
        }
        lines.track(c);
        if (kind == FLOW_TEXT) {
            const TextRun& run = *c.text_run();
            if (in_line) {
                last = c;
                // Only the right edge is compared, so a point in the gap before an item takes that
                // item. With runs covering 10 to 30 and 35 to 60, x = 32 passes the first (30 is
                // not beyond 32) and takes the second.
                if (run.x + run.width > p.x)
                    taken = c;
            }
        } else if (kind == FLOW_OBJECT) {
            const InlineObjectItem& item = *c.object_item();
            if (object_inline(item)) {
                if (in_line) {
                    last = c;
                    if (item.x + item.display_width > p.x)
                        taken = c;
                }
            } else if (Rect {item.x, item.y, item.display_width, item.display_height}.contains(p)) {
                taken = c;
            }
        }
    }
    if (!taken)
        return false;
    (which == ANCHOR_END ? page->selection.end : page->selection.start) = anchor_on_word(*taken);
    // While the other anchor is unset there is no range, so this call leaves the shape and the
    // screen alone; the selection shows once both anchors stand.
    update_selection_shape(*page, true);
    return true;
}

// A single walk keeps two contests apart: the items of one line compete by horizontal distance,
// then each line's winner competes by the distance of its line. An item close to the point
// therefore cannot win from a line that is farther away.
bool PageSelector::word_near_point(const Point& p, TextRange& out)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return false;
    ShownLines lines(*page, m_host.table_scroll());
    // The nearest item of the line walked, and the nearest line's so far.
    std::optional<FlowCursor> in_line, nearest;
    int64_t line_distance = 0, item_distance = 0, nearest_distance = 0;
    // Closes the line walked so far. A line without a candidate never competes, so a blank line
    // under the point does not hide the words around it. On equal distances the earlier line
    // stays. nearest_distance is read only once nearest is set, so its first value does not
    // matter.
    auto end_line = [&] {
        if (in_line && (!nearest || line_distance < nearest_distance)) {
            nearest = in_line;
            nearest_distance = line_distance;
        }
        in_line.reset();
    };
    for (FlowCursor c = page->flow.cursor_at_start(); !c.at_end(); c.advance()) {
        const uint32_t kind = c.kind();
        lines.track(c);
        if (kind == FLOW_LINE) {
            // This has to run before line_distance is overwritten below, because it still needs
            // the distance of the line just finished.
            end_line();
            // Squared distance, so that a line beside the point in another
            // column loses to one in the point's own column.
            const Rect& r = lines.line_rect();
            const int64_t dx = gap(p.x, r.x, r.x + r.width), dy = gap(p.y, r.y, r.y + r.height);
            // A point inside the rectangle scores 0. With p at (50, 100), a line that spans x 50
            // and starts at y 103 scores 9, while one at the point's height that starts at x 70
            // scores 400.
            line_distance = dx * dx + dy * dy;
            continue;
        }
        int32_t left = 0, width = 0;
        if (kind == FLOW_TEXT) {
            left = c.text_run()->x;
            width = c.text_run()->width;
        } else if (kind == FLOW_OBJECT && object_inline(*c.object_item())) {
            left = c.object_item()->x;
            width = c.object_item()->display_width;
        } else {
            continue;
        }
        // Without a line there is no line_distance for the item to compete with.
        if (!lines.has_line())
            continue;
        const int64_t d = gap(p.x, left, left + width);
        // The strict comparison keeps the earlier of two items equally far from the point.
        if (!in_line || d < item_distance) {
            in_line = c;
            item_distance = d;
        }
    }
    // No line item follows the last line, so its winner has to be entered by hand.
    end_line();
    if (!nearest)
        return false;
    const SelectionAnchor word = anchor_on_word(*nearest);
    out = TextRange(word.start, word.end);
    return true;
}

bool PageSelector::selection_range(FlowCursor& earlier, FlowCursor& later)
{
    LaidOutPage* page = m_host.selection_page();
    return page && selection_range(*page, earlier, later);
}

bool PageSelector::selection_range(LaidOutPage& page, FlowCursor& earlier, FlowCursor& later)
{
    const SelectionAnchor& a = page.selection.start;
    const SelectionAnchor& b = page.selection.end;
    if (!a.is_set() || !b.is_set())
        return false;
    // The reader may drag backwards, so the anchors are ordered by offset rather than by role:
    // with start at 40 and end at 10, earlier comes from the end anchor. Equal offsets mean one
    // word, which is then the whole range.
    const bool a_first = a.start <= b.start;
    earlier = a_first ? a.cursor : b.cursor;
    later = a_first ? b.cursor : a.cursor;
    // Anchor cursors stand at the beginning of their words. Stepping over the later word makes the
    // range half open and includes that word; later is a copy, so the anchor itself does not move.
    word_boundary(later, true, false);
    return true;
}

void PageSelector::selection_offsets(TextRange& out)
{
    FlowCursor earlier, later;
    if (selection_range(earlier, later))
        out = TextRange(earlier.offset(), later.offset());
    else
        out.clear();
}

bool PageSelector::select_range(LaidOutPage& page, const TextRange& range)
{
    PageSelection& s = page.selection;
    s.start = s.end = SelectionAnchor {};
    s.shape.clear();
    if (range.is_empty())
        return false;
    // The item that holds an offset: the last text item that starts at or
    // before it (a word's rest starts at its own first character).
    std::optional<FlowCursor> first, last;
    for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (!is_text_item(c))
            continue;
        const uint32_t at = c.offset();
        if (at >= range.end)
            break;
        // With text items at 10, 16 and 22 and the range 18 to 24, first moves from 10 to 16 and
        // stays there, and last ends on 22. A range that begins before the page's first text takes
        // that first item instead. The break above counts on offsets that rise along the flow.
        if (at <= range.start || !first)
            first = c;
        last = c;
    }
    if (!first || !last)
        return false;
    s.start = anchor_on_word(*first);
    s.end = anchor_on_word(*last);
    return true;
}

// ---- the shape ----

bool PageSelector::build_selection_shape(HighlightShape& out)
{
    LaidOutPage* page = m_host.selection_page();
    return page && build_selection_shape(*page, out);
}

bool PageSelector::build_selection_shape(LaidOutPage& page, HighlightShape& out)
{
    FlowCursor earlier, later;
    if (!selection_range(page, earlier, later))
        return false;
    // An empty shape counts as a failure, so update_selection_shape keeps the old one instead of
    // replacing it with nothing.
    return collect_range_shape(page, m_host.table_scroll(), earlier, later, out) && !out.is_empty();
}

void PageSelector::update_selection_shape(bool redraw)
{
    if (LaidOutPage* page = m_host.selection_page())
        update_selection_shape(*page, redraw);
}

void PageSelector::update_selection_shape(LaidOutPage& page, bool redraw)
{
    HighlightShape shape;
    if (!build_selection_shape(page, shape))
        return;
    HighlightShape& old = page.selection.shape;
    if (redraw) {
        if (DrawingContext* dc = m_host.begin_draw()) {
            HighlightShape difference;
            // Shapes are drawn inverted, so drawing the same rows twice restores them. That is why
            // drawing the difference alone is enough to turn the old shape on screen into the new
            // one.
            if (old.merge(shape, difference)) {
                if (!difference.is_empty())
                    difference.draw(*dc);
            } else {
                // Without the difference the old shape is taken off whole.
                if (!old.is_empty())
                    old.draw(*dc);
                shape.draw(*dc);
            }
        }
        // The pass is closed even when begin_draw gave no context; draw_shape pairs the two calls
        // in the same way.
        m_host.end_draw();
    }
    // The old shape is replaced last, since the steps above need it to know what is on screen.
    // Without redraw this is all that happens, and painting is left to someone else.
    old = std::move(shape);
}

void PageSelector::draw_shape(const HighlightShape& shape)
{
    if (DrawingContext* dc = m_host.begin_draw())
        shape.draw(*dc);
    m_host.end_draw();
}

void PageSelector::clear_selection()
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return;
    PageSelection& s = page->selection;
    s.start = SelectionAnchor {};
    s.end = SelectionAnchor {};
    if (!s.shape.is_empty()) {
        // The second inverted drawing takes the selection off the screen, so it must come before
        // the shape is cleared; afterwards there would be nothing left to undo it with.
        draw_shape(s.shape);
        s.shape.clear();
    }
    s.word = WordCursor {};
    s.word.cursor = page->flow.cursor_at_start();
}

void PageSelector::flash_selection()
{
    LaidOutPage* page = m_host.selection_page();
    if (!page || page->selection.shape.is_empty())
        return;
    // The four drawings turn the shape off, on, off and on; an odd count would leave it off the
    // screen although it is still selected. The flush puts each state on view before the next one
    // reverses it.
    for (int i = 0; i < 4; ++i) {
        draw_shape(page->selection.shape);
        m_host.flush_changes();
    }
}

void PageSelector::selection_bounds(Rect& out)
{
    out = {};
    if (LaidOutPage* page = m_host.selection_page())
        page->selection.shape.bounds(out);
}

void PageSelector::selection_anchor_point(Point& out)
{
    out = {};
    if (LaidOutPage* page = m_host.selection_page())
        page->selection.shape.anchor_point(out);
}

bool PageSelector::selection_is_empty()
{
    LaidOutPage* page = m_host.selection_page();
    return !page || PageDrawing::selection_is_empty(*page);
}

// ---- text ----

bool PageSelector::extract_text(
    const FlowCursor& from, const FlowCursor& to, SharedWString& text, uint16_t& language)
{
    text.set_empty();
    std::optional<FlowCursor> first_text;
    bool appended = false; // text appended since the last space
    SharedWString object_text;
    for (FlowCursor c = from; c < to && !c.at_end(); c.advance()) {
        bool gave = false;
        switch (c.kind()) {
        case FLOW_TEXT: {
            const SharedWString& run = c.text_run()->text;
            if (!run.is_empty()) {
                if (!text.append(run))
                    return false;
                gave = true;
            }
            break;
        }
        case FLOW_OBJECT: {
            InlineObject* object = c.object_item()->object.get();
            object_text.set_empty();
            if (object && object->text(object_text) && !object_text.is_empty()) {
                if (!text.append(object_text))
                    return false;
                gave = true;
            }
            break;
        }
        case FLOW_BREAK_MARK: {
            const BreakMark& mark = *c.item<BreakMark>();
            const bool zero_width = mark.code == BREAK_SPACE && mark.value == 0;
            // A space is added only after text, and clearing appended holds back further ones
            // until text comes again. "foo", a space, a line break and "bar" give "foo bar"; with
            // only a hyphen break between them the result is "foobar".
            if (mark.code != BREAK_HYPHEN && !zero_width && appended) {
                if (!text.append_chars(u" ", 1))
                    return false;
                appended = false;
            }
            break;
        }
        default:
            break;
        }
        if (gave) {
            appended = true;
            if (!first_text)
                first_text = c;
        }
    }
    // A break after the last text has already added its space, which is removed here.
    text.trim(true, true);
    if (first_text) {
        // The style in force may have been set before the range begins, so the walk goes back
        // beyond from if it must. Index 0 is tested after the kind, so the first item is examined
        // too and the cursor never steps back from it.
        for (FlowCursor c = *first_text;; c.step_back()) {
            if (c.kind() == FLOW_TEXT_STYLE) {
                language = c.text_style()->language;
                break;
            }
            if (c.index() == 0)
                break;
        }
    }
    return true;
}

bool PageSelector::selected_text(SharedWString& text, uint16_t& language)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return false;
    FlowCursor earlier, later;
    if (!selection_range(*page, earlier, later)) {
        // language is not written on this path, so the caller keeps the value it passed in.
        text.set_empty();
        return true;
    }
    if (m_host.selection_limit() != SELECTION_UNLIMITED) {
        // The cut only ever shortens: for 80 selected words later moves back to the limit, for 20
        // the limit lies beyond later and changes nothing.
        FlowCursor limit = earlier;
        skip_words(limit, SELECTION_WORD_LIMIT);
        if (limit < later)
            later = limit;
    }
    // This is the fallback, set first because extract_text writes the language only when it finds
    // a text style.
    language = page->record.text_style.language;
    return extract_text(earlier, later, text, language);
}

std::optional<Selection> PageSelector::selection()
{
    Selection out;
    if (!selected_text(out.text, out.language))
        return std::nullopt;
    // The range covers the whole selection even where the text was cut to the word limit, so the
    // two need not be equally long. The area is that of the shape last stored.
    selection_offsets(out.range);
    selection_bounds(out.area);
    return out;
}

bool PageSelector::first_words(SharedWString& text)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return false;
    const FlowCursor start = page->flow.cursor_at_start();
    FlowCursor end = start;
    skip_words(end, FIRST_WORDS);
    uint16_t language = 0;
    return extract_text(start, end, text, language);
}

bool PageSelector::selection_link_text(SharedWString& text)
{
    FlowCursor earlier, later;
    if (!selection_range(earlier, later))
        return false;
    for (FlowCursor c = earlier; c < later && !c.at_end(); c.advance())
        if (c.kind() == FLOW_OBJECT)
            if (InlineObject* object = c.object_item()->object.get())
                if (object->link_text(&text))
                    return true;
    return false;
}

// ---- the word cursor ----

bool PageSelector::next_word(LaidOutPage& page, FlowCursor c, bool skip_current)
{
    // Without this step a cursor that stands on a word would find the same word again.
    if (skip_current)
        word_boundary(c, true, false);
    if (!word_boundary(c, true, true)) {
        // Past the last word the page starts again at its first.
        c = page.flow.cursor_at_start();
        if (!word_boundary(c, true, true))
            return false;
    }
    // Both attempts above work on a copy of the cursor, so the stored word changes only when a new
    // one has been found. The cursor is stored before it moves on to fetch the word's end.
    WordCursor& word = page.selection.word;
    word.cursor = c;
    word.start = c.offset();
    word_boundary(c, true, false);
    word.end = c.offset();
    return true;
}

bool PageSelector::previous_word(LaidOutPage& page, FlowCursor c)
{
    // Finds the nearest text item strictly before the cursor. From the first item of a word this
    // lands in the word before it.
    auto back_to_text = [](FlowCursor& at) {
        while (at.index() > 0) {
            at.step_back();
            if (is_text_item(at))
                return true;
        }
        return false;
    };
    if (!back_to_text(c)) {
        // Before the first word the page starts again at its last.
        c = page.flow.cursor_at_end();
        if (!back_to_text(c))
            return false;
    }
    WordCursor& word = page.selection.word;
    // Stepping past the word's last text item makes the offset the word's end, and to_word_start
    // can then go back over the whole word. The end must be read before that call moves the
    // cursor.
    c.advance();
    word.end = c.offset();
    to_word_start(c);
    word.cursor = c;
    word.start = c.offset();
    return true;
}

bool PageSelector::word_cursor_command(int command)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page)
        return false;
    if (command < WORD_LINE_START || command > WORD_PREVIOUS)
        return true;
    WordCursor& word = page->selection.word;
    if (!word.has_word()) {
        // With no current word, forward commands begin at the page's start and backward ones at
        // its end, so the first key press reaches the first or the last word.
        const bool at_start = command == WORD_NEXT_LINE || command == WORD_NEXT;
        word.cursor = at_start ? page->flow.cursor_at_start() : page->flow.cursor_at_end();
    }
    switch (command) {
    case WORD_LINE_START: {
        // Going back one word first lets a repeated command climb the page. On line A B C, from C
        // it goes to B and then to the line's first word A; from A it goes to the last word of the
        // line above and then to that line's first word.
        if (!previous_word(*page, word.cursor))
            return false;
        FlowCursor c = word.cursor;
        while (c.index() > 0 && c.kind() != FLOW_LINE) {
            FlowCursor before = c;
            before.step_back();
            if (before.kind() == FLOW_LINE)
                break;
            c = before;
        }
        return next_word(*page, c, false);
    }
    case WORD_NEXT_LINE: {
        FlowCursor c = word.cursor;
        if (!c.at_end()) {
            c.advance();
            while (!c.at_end() && c.kind() != FLOW_LINE)
                c.advance();
        }
        // From the last line the walk runs to the end of the flow and next_word wraps to the
        // page's first word. Nothing is skipped, as c stands ahead of the word wanted.
        return next_word(*page, c, false);
    }
    case WORD_NEXT:
        // A cursor just placed at the page's start has index 0 and no word to step over; skipping
        // there would land on the second word.
        return next_word(*page, word.cursor, word.cursor.index() != 0);
    default:
        return previous_word(*page, word.cursor);
    }
}

void PageSelector::anchor_from_word_cursor(int which, bool redraw)
{
    LaidOutPage* page = m_host.selection_page();
    if (!page || !page->selection.word.has_word())
        return;
    const WordCursor& word = page->selection.word;
    SelectionAnchor& anchor = which == ANCHOR_END ? page->selection.end : page->selection.start;
    // These are the same three values anchor_on_word gives, so anchors set by keyboard and by
    // pointer can be mixed in one range. They are copies: moving the word cursor later leaves the
    // anchor where it is.
    anchor.start = word.start;
    anchor.end = word.end;
    anchor.cursor = word.cursor;
    update_selection_shape(*page, redraw);
}

} // namespace quil
