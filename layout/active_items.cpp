// The active items of a laid-out page: the collector over the page's flow,
// its two link sources, tip and script items, and the item operations of the
// page formatter (building, focus, tips); besides the shown line geometry
// and the rectangles of text stretches that selection shares.
#include "layout/active_items.h"

#include "layout/annotation_marks.h"
#include "layout/inline_objects.h"
#include "layout/page_drawing.h"
#include "layout/page_formatter.h"
#include "layout/table_scroll.h"
#include "script/script_value.h"
#include "widgets/ui_resources.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// The active object of a control's region: the control shows its own focus,
// so the page draws no highlight over it.
class ControlShapeObject : public ShapeActiveObject {
public:
    bool is_active() const override { return true; }
    int32_t value() const override { return 1; }
};

// This is the key that add_note_tip_item hands to ui_metric, not the distance itself.
constexpr int32_t METRIC_TIP_MARGIN = 11;

} // namespace

void ActiveItem::set_rect(const Rect& r)
{
    // Bounds and region are set together so that the two agree. Flags, action and table fields are
    // left as they were.
    bounds = r;
    region.set_rect(r);
}

// ---- ShownLines ----

void ShownLines::track(const FlowCursor& at)
{
    switch (at.kind()) {
    case FLOW_LINE: {
        const LineBox& line = *at.item<LineBox>();
        Rect r {line.x, line.y, line.width, line.height};
        // The line box holds the unscrolled position, so inside a scrolled table it is shifted
        // first and clipped afterwards. A line clipped away still sets m_has_line, with a
        // rectangle of no size.
        if (m_scrolled_depth) {
            r.x += m_offset.x;
            r.y += m_offset.y;
            r = clip(r);
        }
        m_line = r;
        m_has_line = true;
        break;
    }
    case FLOW_TABLE: {
        // Tables that do not scroll are counted too, so that each end mark pairs with its own
        // table.
        ++m_depth;
        // Inside a table that is already scrolled, an inner table starts no scroll of its own: the
        // outer shift and visible box stay in force until the outer end mark.
        if (m_scrolled_depth || !m_tables)
            break;
        const TableBox& table = *at.item<TableBox>();
        Rect visible;
        Point offset;
        if (m_tables->is_scrollable(table) && find_table_state(m_page.table_states, at.offset())
            && m_tables->table_draw_offset(
                m_page.table_states, table.placement, at.offset(), visible, offset)) {
            // Depth counts from 1, which leaves 0 to mean that no scroll is in force. With a
            // scrolled table inside a plain one this becomes 2; the inner end mark clears it, and
            // the outer one only lowers m_depth.
            m_scrolled_depth = m_depth;
            m_offset = offset;
            m_visible = visible;
            m_table = at.offset();
        }
        break;
    }
    case FLOW_BREAK_MARK:
        // The depth test keeps an end mark without a counted start from wrapping the unsigned
        // m_depth below zero.
        if (at.item<BreakMark>()->code == BREAK_TABLE_END && m_depth > 0) {
            // The comparison has to come before the decrement, while m_depth still names the table
            // that ends. m_visible may stay stale, because clip looks at m_scrolled_depth first.
            if (m_depth == m_scrolled_depth) {
                m_scrolled_depth = 0;
                m_offset = {};
                m_table = 0;
            }
            --m_depth;
        }
        break;
    default:
        break;
    }
}

void ShownLines::replay_to(const FlowCursor& to)
{
    // The entry at the cursor itself is left out: the collector tracks it when its own walk starts
    // there, and a table tracked twice would be counted twice.
    for (FlowCursor c = m_page.flow.cursor_at_start(); c < to && !c.at_end(); c.advance())
        track(c);
}

Rect ShownLines::clip(const Rect& r) const
{
    if (!m_scrolled_depth)
        return r;
    Rect out;
    // A rectangle wholly outside the visible box keeps its position but loses its size, so callers
    // can recognise it by is_empty.
    if (!r.intersect(m_visible, out))
        return Rect {r.x, r.y, 0, 0};
    return out;
}

// ---- SpanRects ----

SpanRects::SpanRects() = default;

void SpanRects::extend(int32_t x, int32_t width)
{
    if (!m_open) {
        m_from = x;
        m_to = x + width;
        m_open = true;
        return;
    }
    // Runs may arrive in either direction, and gaps between them are filled. After extend(10, 30)
    // and extend(50, 20) the range is 10 to 70; a later extend(5, 5) makes it 5 to 70.
    m_from = std::min(m_from, x);
    m_to = std::max(m_to, x + width);
}

void SpanRects::widen(int32_t width)
{
    // With no range open there is no right end to move, and the width is dropped.
    if (m_open)
        m_to += width;
}

bool SpanRects::close(const ShownLines& lines)
{
    if (!m_open)
        return true;
    // The range is given up before the checks below, so that one which yields no rectangle cannot
    // leak into the next line.
    m_open = false;
    if (!lines.has_line() || m_to <= m_from)
        return true;
    const Rect& line = lines.line_rect();
    // Only the vertical extent comes from the line; the horizontal one is taken from the runs
    // without a shift. A range of 10 to 70 on a line at y 100 with height 20 gives {10, 100, 60,
    // 20} before clipping.
    const Rect r = lines.clip(Rect {m_from, line.y, m_to - m_from, line.height});
    if (r.is_empty())
        return true;
    // The list is made with the first visible rectangle, so count() is 0 for a span of which
    // nothing is shown.
    if (!m_rects && !(m_rects = make_shape_rects()))
        return false;
    return m_rects->append(r) >= 0;
}

bool SpanRects::to_shape(HighlightShape& out)
{
    out.clear();
    const uint32_t n = count();
    if (n == 1) {
        out.set_rect((*m_rects)[0]);
    } else if (n > 1) {
        // The list itself is handed over here, while a single rectangle is copied and stays in
        // m_rects. Either way this object needs replacing before it gathers another span, as
        // close_span does.
        out.set_rect_list(std::move(m_rects));
        Rect bounds;
        out.bounds(bounds);
        out.set_hit_bounds(bounds);
    }
    return true;
}

// ---- a stretch of text ----

// ---- link sources ----

PageLinkWalker::PageLinkWalker(const TextStyle& style, MarkState* marks, ActiveItemView* view)
    : m_style(style)
    , m_marks(marks)
    , m_view(view)
{
    // Starting from the page's initial style means that a page which begins inside a link has an
    // action before the first call to next, and that a style entry repeating this link reports no
    // change.
    m_source_link = m_style.link;
    m_effective = effective_action();
}

LinkActionRef PageLinkWalker::effective_action() const
{
    if (!m_mark_active)
        return m_style.link;
    // The combined link goes into a separate style, so m_style still has the text's own link when
    // the highlight ends. m_marks cannot be null here, since m_mark_active is set only after a
    // check for it.
    TextStyle out;
    m_marks->link_for_text(m_style, out);
    return out.link;
}

bool PageLinkWalker::next(const FlowCursor& at, bool& changed, bool& at_end)
{
    changed = false;
    at_end = at.at_end();
    if (at_end)
        return true;
    bool again = false;
    switch (at.kind()) {
    case FLOW_TEXT_STYLE:
        m_style = *at.text_style();
        again = true;
        break;
    case FLOW_LINE:
        m_line = at.item<LineBox>();
        break;
    default:
        break;
    }
    // The marks are advanced at each entry, not just at style changes, because a highlight can
    // begin or end in the middle of a style.
    if (m_marks && m_marks->advance(at.offset(), true)) {
        // A highlight without an action leaves the style's link in force.
        m_mark_active = m_marks->has_highlight() && m_marks->highlight_action();
        again = true;
    }
    if (!again)
        return true;
    // The same link under the same highlight is the same action, though a
    // title-only link under a highlight is made anew each time.
    LinkActionRef highlight = m_mark_active ? m_marks->highlight_action() : LinkActionRef();
    if (m_style.link == m_source_link && highlight == m_source_highlight)
        return true;
    m_source_link = m_style.link;
    m_source_highlight = std::move(highlight);
    LinkActionRef action = effective_action();
    // Different sources can still lead to the same action; the span then goes on unbroken.
    if (action == m_effective)
        return true;
    changed = true;
    // The collector closes the old span only after this call returns, when m_effective already
    // belongs to the new one. The old action waits here until take_action fetches it.
    m_held = std::move(m_effective);
    m_effective = std::move(action);
    return true;
}

bool PageLinkWalker::mark_item(const FlowCursor& at, Rect& rect, ActiveItem& item)
{
    if (!m_marks || !m_view || !m_line || !m_mark_active
        || m_marks->highlight_note() == ANNOTATION_NO_RECORD)
        return false;
    Point text;
    if (at.kind() == FLOW_TEXT)
        text = {at.text_run()->x, at.text_run()->y};
    else if (at.kind() == FLOW_OBJECT)
        text = {at.object_item()->x, at.object_item()->y};
    else
        return false;
    // Of the highlight's code only the colour bits are passed on; the icon bit is added here.
    const uint8_t flags = uint8_t((m_marks->highlight_code() & MARK_COLOUR_BITS) | MARK_BOX_ICON);
    if (!m_view->mark_box_rect(flags, text, *m_line, true, rect))
        return false;
    item.set_rect(rect);
    item.flags = ACTIVE_ITEM_MARK;
    // The highlight's own action is used, not the one in force for the text, because
    // add_note_tip_item later reads the highlight's number from it.
    item.action = m_marks->highlight_action();
    return true;
}

void PageLinkWalker::take_action(ActiveItem& item)
{
    // While a span is open nothing is held: its action is the one in force.
    item.action = m_held ? std::move(m_held) : m_effective;
}

bool SingleEntryWalker::next(const FlowCursor& at, bool& changed, bool& at_end)
{
    // The first entry past m_entry sets both flags and returns false, which makes the collector
    // close its span and stop.
    at_end = changed = at.at_end() || at != m_entry;
    return at == m_entry;
}

// ---- the collector ----

namespace {

struct Collector {
    Collector(
        LaidOutPage& p, ActiveItemList& list, LinkSpanSource& source, const TableScroll* tables)
        : page(p)
        , items(list)
        , walker(source)
        , lines(p, tables)
    {
    }

    LaidOutPage& page;
    ActiveItemList& items;
    LinkSpanSource& walker;
    ShownLines lines;
    SpanRects span;
    // Tells that an action is in force, which is not the same as span.is_open(): between two lines
    // of a link this stays true while no range is pending.
    bool open = false;
    // The scroll and table are noted while the span grows, since the walk may have left the table
    // by the time the span is closed. If several scrolled tables contribute, the last one counts.
    Point span_scroll;
    uint32_t span_table = 0;
    // The latest mark is held back so that following entries with the same box can be merged into
    // it.
    ActiveItem mark, scratch;
    bool has_mark = false;

    bool append(ActiveItem& item) { return items.append(item) >= 0; }

    void extend(int32_t x, int32_t width)
    {
        span.extend(x, width);
        if (lines.in_scrolled_table()) {
            span_scroll = lines.table_offset();
            span_table = lines.table();
        }
    }

    bool close_span()
    {
        open = false;
        HighlightShape shape;
        if (!span.close(lines) || !span.to_shape(shape))
            return false;
        // A fresh span is needed because to_shape leaves a single rectangle behind, which would
        // otherwise turn up in the next link as well.
        span = SpanRects();
        ActiveItem item;
        // The action is taken even if the shape proves empty. Left with the walker, it would go to
        // the first object of the next link.
        walker.take_action(item);
        item.table_scroll = span_scroll;
        item.table = span_table;
        span_scroll = {};
        span_table = 0;
        if (shape.is_empty())
            return true; // nothing of the link is shown
        shape.bounds(item.bounds);
        item.region = std::move(shape);
        return append(item);
    }

    void object_rect(const InlineObjectItem& object, ActiveItem& item)
    {
        Rect r {object.x, object.y, object.display_width, object.display_height};
        // Objects off the line were placed without the table's shift.
        if (!(object.flags & OBJECT_INLINE) && lines.in_scrolled_table()) {
            r.x += lines.table_offset().x;
            r.y += lines.table_offset().y;
        }
        // The item may end up empty here; object() drops such an item for a link but still appends
        // it for a control.
        item.set_rect(lines.clip(r));
        if (lines.in_scrolled_table()) {
            item.table_scroll = lines.table_offset();
            item.table = lines.table();
        }
    }

    bool object(const FlowCursor& at, bool with_objects)
    {
        const InlineObjectItem& object = *at.object_item();
        // A control becomes an item of its own even inside a link and does not widen the link's
        // span. Without with_objects it is treated like any other object.
        if (with_objects && object.object && object.object->is_control()) {
            ActiveItem item;
            object_rect(object, item);
            item.control = object.object;
            item.region.set_active_object(make_counted<ControlShapeObject>());
            return append(item);
        }
        if (!open)
            return true;
        // An object in the line joins the text's rectangle; one that stands apart gets its own
        // item, which enters the list before the item of the span around it.
        if (object.flags & OBJECT_INLINE) {
            extend(object.x, object.display_width);
            return true;
        }
        ActiveItem item;
        object_rect(object, item);
        walker.take_action(item);
        return item.bounds.is_empty() || append(item);
    }

    bool marks(const FlowCursor& at)
    {
        Rect r;
        // One scratch item for the walk: most entries have no mark.
        if (!walker.mark_item(at, r, scratch))
            return true;
        // Only the box is compared, and only with the mark just before: several runs of one line
        // that share a margin box give one item, with the action of the first.
        if (has_mark && mark.bounds == r)
            return true;
        if (has_mark && !append(mark))
            return false;
        mark = std::move(scratch);
        // The moved-from item is replaced so that the next mark starts from default values.
        scratch = ActiveItem();
        has_mark = true;
        return true;
    }

    bool entry(const FlowCursor& at, bool with_objects)
    {
        switch (at.kind()) {
        case FLOW_LINE:
            // The pending range belongs to the line before, so it is closed before tracking; the
            // other way round it would get the new line's top and height.
            if (open && !span.close(lines))
                return false;
            lines.track(at);
            return true;
        case FLOW_BREAK_MARK: {
            const BreakMark& m = *at.item<BreakMark>();
            // The hyphen has no run of its own, so its width is added to the right end of the
            // range.
            if (m.code == BREAK_HYPHEN && open)
                span.widen(m.value);
            lines.track(at);
            return true;
        }
        case FLOW_TEXT:
            if (open)
                extend(at.text_run()->x, at.text_run()->width);
            return true;
        case FLOW_OBJECT:
            return object(at, with_objects);
        default:
            lines.track(at);
            return true;
        }
    }
};

} // namespace

bool collect_active_items(LaidOutPage& page, ActiveItemList& items, LinkSpanSource& walker,
    const FlowCursor& from, const FlowCursor& to, bool with_objects, const TableScroll* tables)
{
    Collector c(page, items, walker, tables);
    // A walk that starts in the middle of the flow still needs the current line and any table
    // scroll around it.
    c.lines.replay_to(from);
    c.open = walker.has_action();
    FlowCursor at = from;
    for (; at < to && !at.at_end(); at.advance()) {
        bool changed = false, at_end = false;
        // The order matters: the walker judges the entry first, the old span is closed, the new
        // state is read, and only then is the entry added. The entry that brings a change thus
        // counts for the new span.
        const bool go = walker.next(at, changed, at_end);
        if (c.open && (changed || at_end || !go) && !c.close_span())
            return false;
        if (!go || at_end)
            break;
        if (changed)
            c.open = walker.has_action();
        if (!c.marks(at) || !c.entry(at, with_objects))
            return false;
    }
    // The walk can reach its end cursor with a link still in force; the part seen so far becomes
    // an item.
    if (c.open && !c.close_span())
        return false;
    return !c.has_mark || c.append(c.mark);
}

namespace {

// The collector in shape mode: one span over everything between the
// cursors, whatever links the text carries.
class RangeWalker : public LinkSpanSource {
public:
    bool next(const FlowCursor&, bool& changed, bool& at_end) override
    {
        // Nothing ever changes or ends here, so the span runs until the collector reaches its end
        // cursor.
        changed = at_end = false;
        return true;
    }
    bool mark_item(const FlowCursor&, Rect&, ActiveItem&) override { return false; }
    bool has_action() override { return true; }
    void take_action(ActiveItem&) override { }
};

} // namespace

bool collect_range_shape(LaidOutPage& page, const TableScroll* tables, const FlowCursor& from,
    const FlowCursor& to, HighlightShape& out)
{
    out.clear();
    // A range gives one item, two with an object apart: small pages.
    ActiveItemList items(1);
    RangeWalker walker;
    if (!collect_active_items(page, items, walker, from, to, false, tables))
        return false;
    // The span closes last, after any object of the range that stands apart.
    if (items.count() > 0)
        out = std::move(items[items.count() - 1].region);
    return true;
}

bool entry_region(
    LaidOutPage& page, const TableScroll* tables, const FlowCursor& entry, HighlightShape& out)
{
    out.clear();
    ActiveItemList items;
    // The list gets at most one item: either the span over a run or inline object, or the item of
    // an object that stands apart.
    SingleEntryWalker walker(entry);
    if (!collect_active_items(page, items, walker, entry, page.flow.cursor_at_end(), false, tables))
        return false;
    if (items.count() > 0)
        out = std::move(items[0].region);
    return true;
}

// ---- tips and scripts ----

bool add_script_item(LaidOutPage& page, const ActiveItem& item, const SharedWString& script)
{
    LinkActionRef action = make_counted<LinkAction>();
    if (!action)
        return false;
    action->set_script(script);
    // The caller's item is copied with its place and flags, and only the action is replaced.
    // build_active_items empties the list, so an item added before the build is lost.
    ActiveItem added = item;
    added.action = std::move(action);
    return page.active.items.append(added) >= 0;
}

char16_t tip_character(char16_t c)
{
    // The script language's strings carry no control character but the
    // ones its escaping writes: the others would keep the tip from running.
    const bool control = (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0x7F;
    // One character replaces one, so the length stays the same: a bell (0x07) becomes a space, a
    // tab passes through.
    return control ? u' ' : c;
}

SharedWString tip_script(const SharedWString& text, int32_t n)
{
    std::u16string shown(text.chars() ? text.chars() : u"", text.length());
    for (char16_t& c : shown)
        c = tip_character(c);
    // Escaping comes after the replacement and before the quotes are added, so that it works on
    // the text alone. The text Hi with n = 1 ends up as display_tip("Hi",1).
    const ScriptText escaped
        = escape_script_string(ScriptText(shown.data(), int32_t(shown.size())));
    std::u16string s = u"display_tip(\"";
    s.append(escaped.chars() ? escaped.chars() : u"", size_t(escaped.length()));
    s += u"\",";
    for (char c : std::to_string(n))
        s += char16_t(c);
    s += u')';
    return shared_of(s);
}

bool add_tip_item(LaidOutPage& page, const ActiveItem& item, const SharedWString& text, int32_t n)
{
    ActiveItem tip = item;
    tip.flags |= ACTIVE_ITEM_TIP;
    return add_script_item(page, tip, tip_script(text, n));
}

void sort_in_focus_order(ActiveItemList& items)
{
    const uint32_t n = items.count();
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    // Tops are compared exactly, so an item one unit higher comes first wherever it stands in its
    // line. Items at (x 50, y 100), (x 200, y 90) and (x 10, y 100) are ordered 1, 2, 0; equal
    // corners keep the order of collection.
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const Rect &ra = items[a].bounds, &rb = items[b].bounds;
        return ra.y != rb.y ? ra.y < rb.y : ra.x < rb.x;
    });
    // Items are moved out completely before they are moved back, because writing straight into the
    // list would overwrite some not yet read.
    std::vector<ActiveItem> sorted;
    sorted.reserve(n);
    for (uint32_t i : order)
        sorted.push_back(std::move(items[i]));
    for (uint32_t i = 0; i < n; ++i)
        items[i] = std::move(sorted[i]);
}

// ---- the page formatter's items ----

bool PageFormatter::current_items(LaidOutPage*& out)
{
    out = nullptr;
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, MOVE_NONE) || !build_active_items(*page))
        return false;
    out = page;
    return true;
}

bool PageFormatter::current_page(ActiveItemList*& out)
{
    out = nullptr;
    LaidOutPage* page = nullptr;
    if (!current_items(page))
        return false;
    out = &page->active.items;
    return true;
}

bool PageFormatter::invalidate_current_page()
{
    // The remembered index is dropped even if the page is not laid out. The focus stored in the
    // page's record stays, and so does note_index, which clear() does not touch.
    m_focused_item = -1;
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, MOVE_NONE))
        return false;
    page->active.clear();
    return true;
}

int32_t PageFormatter::focused_item()
{
    // The laid-out page's copy takes precedence over the stored record; -1 is the answer when
    // neither exists.
    LaidOutPage* page = nullptr;
    if (find_laid_out_page(m_current_offset, page, MOVE_NONE))
        return page->record.focused_item;
    const PageRecord* record = current_page_record();
    return record ? record->focused_item : -1;
}

void PageFormatter::set_focused_item(int32_t index, bool remember, bool redraw)
{
    if (index < -1)
        index = -1;
    PageRecord* record = current_page_record();
    LaidOutPage* page = nullptr;
    if (!find_laid_out_page(m_current_offset, page, MOVE_NONE) || !build_active_items(*page)) {
        // Without items there is no count to limit the index by, so it is stored as given, in
        // whichever of the two places exist, and nothing is drawn.
        const int32_t old = record ? record->focused_item : -1;
        if (record)
            record->focused_item = index;
        if (page)
            page->record.focused_item = index;
        m_focused_item = remember ? old : -1;
        return;
    }
    // An index past the end falls back to the last item: 5 of 3 items becomes 2, and with no items
    // the result is -1, no focus.
    const int32_t count = int32_t(page->active.items.count());
    if (index >= count)
        index = count - 1;
    const int32_t old = page->record.focused_item;
    // This has to follow the build above, which resets m_focused_item to -1. It also takes effect
    // when the index turns out unchanged.
    m_focused_item = remember ? old : -1;
    if (index == old)
        return;
    ActiveItemList& items = page->active.items;
    // The old index may have been stored without a limit, while no items could be built, so it is
    // checked against the count.
    if (old >= 0 && old < count && m_item_view) {
        m_item_view->set_item_focus(false, items[uint32_t(old)].region);
        if (redraw)
            m_item_view->draw_item_highlight(items[uint32_t(old)].region);
    }
    page->record.focused_item = index;
    if (page->source)
        page->source->focused_item = index;
    if (index != -1 && m_item_view) {
        m_item_view->set_item_focus(true, items[uint32_t(index)].region);
        if (redraw)
            m_item_view->draw_item_highlight(items[uint32_t(index)].region);
    }
}

void PageFormatter::restore_focus()
{
    // Passing remember as false resets m_focused_item to -1, so a second call does nothing.
    if (m_focused_item != -1)
        set_focused_item(m_focused_item, false, false);
}

bool PageFormatter::build_active_items(LaidOutPage& page)
{
    PageActiveItems& active = page.active;
    if (active.built)
        return true;
    // Items are placed from the positions drawing stored.
    if (!page.built || !page.source || !page.drawn)
        return false;
    // A remembered index refers to the previous list and has no meaning in the one built now.
    m_focused_item = -1;
    active.items.clear();
    // The tables' scroll controls are added first and so precede links and marks unless the list
    // is sorted below.
    TableScroll* tables = m_item_view ? m_item_view->table_scroll() : nullptr;
    bool ok = true;
    if (tables)
        for (FlowCursor c = page.flow.cursor_at_start(); ok && !c.at_end(); c.advance())
            if (c.kind() == FLOW_TABLE && tables->is_scrollable(*c.item<TableBox>()))
                ok = tables->add_table_hot_spots(page, *c.item<TableBox>(), c.offset());
    // The walker keeps a plain pointer to the marks, so they are owned here, outside the block,
    // and outlive the collection.
    std::unique_ptr<MarkState> marks;
    if (ok && m_annotations) {
        marks = std::make_unique<MarkState>();
        marks->reset(m_annotations, ANNOTATION_HIGHLIGHT_COLOUR, DEFAULT_HIGHLIGHT_CODE,
            Colour::rgb(0, 0, 0));
        marks->begin_walk(page.record.start_offset, page.record.end_offset);
    }
    PageLinkWalker walker(page.record.text_style, marks.get(), m_item_view);
    ok = ok
        && collect_active_items(page, active.items, walker, page.flow.cursor_at_start(),
            page.flow.cursor_at_end(), true, tables);
    if (!ok) {
        // A partly filled list is thrown away and built stays false, so the next call starts over.
        active.items.clear();
        return false;
    }
    if (m_focus_ordered)
        sort_in_focus_order(active.items);
    active.built = true;
    return true;
}

bool PageFormatter::add_script_item(
    LaidOutPage& page, const ActiveItem& item, const SharedWString& script)
{
    // The namespace must be spelled out: the member hides the free function of the same name, and
    // an unqualified call would call itself.
    return quil::add_script_item(page, item, script);
}

bool PageFormatter::add_tip_item(
    LaidOutPage& page, const ActiveItem& item, const SharedWString& text, int32_t n)
{
    // Qualified for the same reason as in add_script_item.
    return quil::add_tip_item(page, item, text, n);
}

bool PageFormatter::add_note_tip_item(LaidOutPage& page)
{
    // Having nothing to show counts as success throughout; false comes only from a failed copy of
    // the text or a failed append.
    const int32_t note = page.active.note_index;
    if (note == -1)
        return true;
    if (!m_annotations)
        return true;
    uint32_t count = 0;
    const char16_t* units = m_annotations->bookmark_note(uint32_t(note), count);
    if (!units || count == 0)
        return true;
    // The store lends its text only until its next read.
    const SharedWString text(units, count);
    // A length that differs from the count shows that the copy did not succeed.
    if (text.length() != count)
        return false;
    // The note's mark in the margin, grown so that the pointer may rest
    // beside it.
    const ActiveItemList& items = page.active.items;
    for (uint32_t i = 0; i < items.count(); ++i) {
        const ActiveItem& mark = items[i];
        if (!(mark.flags & ACTIVE_ITEM_MARK) || !mark.action)
            continue;
        // The mark belongs to the highlight, whose tag names its note.
        const uint32_t highlight = uint32_t(mark.action->value());
        // The mark's value may be the note itself or a highlight tagged with it. For note 7, a
        // mark with value 7 matches directly, and one with value 12 matches if the tag value of 12
        // is 7.
        if (highlight != uint32_t(note)
            && m_annotations->bookmark_tag_value(highlight) != uint32_t(note))
            continue;
        ActiveItem tip;
        Rect r = mark.bounds;
        const int32_t grow = ui_metric(METRIC_TIP_MARGIN);
        r.inflate(grow, grow, grow, grow);
        tip.set_rect(r);
        // Only the first matching mark gets a tip. Returning at once also means that the reference
        // to the mark is not used after the list has grown.
        return add_tip_item(page, tip, text, 1);
    }
    return true;
}

} // namespace quil
