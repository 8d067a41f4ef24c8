// Table scrolling: the visible box and the control rectangles beside it,
// the indicator strips (at most three copies of a picture, spread evenly or
// centred), the scroll and selection commands over the page's entries and
// the move_table hot spots.
//
// A scroll command moves each table to its kept position plus the delta,
// clamped to [0, maximum]; the kept position is refreshed before a command
// and again once it is done, so that a drag that follows a click starts
// from where the click left the table.
#include "layout/table_scroll.h"

#include "layout/page_drawing.h"
#include "widgets/drawing_context.h"
#include "widgets/widget.h"

#include <algorithm>
#include <string>

namespace quil {

namespace {

// The maximum is raised to at least 0 because std::clamp needs its lower bound not to exceed the
// upper one; a negative maximum therefore pins the position to 0. The value comes in as 64 bits so
// that a kept position plus a delta cannot overflow before it is clamped.
int32_t clamp_position(int64_t v, int32_t maximum)
{
    return int32_t(std::clamp<int64_t>(v, 0, std::max(maximum, 0)));
}

// True for the table with this number, or for a selected table when which is TABLES_SELECTED. The
// 64-bit type lets which carry a full 32-bit table number as well as the special values.
bool matches(const TableScrollState& state, int64_t which)
{
    return which == int64_t(state.table) || (which == TABLES_SELECTED && state.selected);
}

void frame(DrawingContext& dc, const Rect& r, Colour c)
{
    dc.set_fill_colour(Colour::none());
    dc.set_line_colour(c);
    dc.draw_rect(r, false);
}

// Does nothing for an empty rectangle or for no colour, and then leaves the context's line and
// fill colours as they were.
void fill(DrawingContext& dc, const Rect& r, Colour c)
{
    if (r.is_empty() || c.is_none())
        return;
    dc.set_line_colour(Colour::none());
    dc.set_fill_colour(c);
    dc.draw_rect(r, true);
}

Rect shifted(const Rect& r, const Point& origin)
{
    return {r.x - origin.x, r.y - origin.y, r.width, r.height};
}

// Builds the command text that a hot spot runs: table 7 with step 40 gives move_table(7,40), and
// without a step move_table(7). The characters are all ASCII, so widening them one by one to
// UTF-16 is exact.
SharedWString move_table_script(uint32_t table, int32_t step, bool with_step)
{
    std::string s = "move_table(" + std::to_string(table);
    if (with_step)
        s += "," + std::to_string(step);
    s += ")";
    const std::u16string text(s.begin(), s.end());
    return shared_of(text);
}

Colour page_background(PageDrawingHost& host, const LaidOutPage& page)
{
    return page.record.section_background.is_none() ? host.default_background()
                                                    : page.record.section_background;
}

} // namespace

// Brings the position into range for the reader only; the stored scroll_x and scroll_y keep their
// values even when they lie outside it.
Point TableScrollState::clamped() const
{
    return {clamp_position(scroll_x, maximum_x), clamp_position(scroll_y, maximum_y)};
}

TableScrollState* find_table_state(TableScrollList* states, uint32_t table)
{
    if (!states)
        return nullptr;
    for (uint32_t i = 0; i < states->count(); ++i)
        if ((*states)[i].table == table)
            return &(*states)[i];
    return nullptr;
}

// ---- pictures and geometry ----

bool TableScroll::load_table_pictures()
{
    // Set before the pictures are asked for, so the attempt counts as made even when some of them
    // turn out to be missing.
    m_load_tried = true;
    const uint32_t ids[3] = {TABLE_BUTTON_PICTURE, TABLE_LEFT_PICTURE, TABLE_RIGHT_PICTURE};
    for (int i = 0; i < 3; ++i) {
        ScrollPicture& p = m_pictures[i];
        p.object = m_host.view_picture(ids[i]);
        p.size = {};
        ObjectSizing sizing;
        // A picture that gives no natural size keeps 0 by 0 but still counts as loaded, since
        // pictures_loaded looks only at the objects. The geometry and drawing below handle such a
        // size separately.
        if (p.object && p.object->natural_size(sizing))
            p.size = sizing.natural;
    }
    return true;
}

bool TableScroll::pictures_loaded() const
{
    return m_pictures[0].object && m_pictures[1].object && m_pictures[2].object;
}

// A table scrolls when its placement is smaller than its full box in at least one direction.
// Without all three pictures no table scrolls, whatever its size.
bool TableScroll::is_scrollable(const TableBox& table) const
{
    return pictures_loaded()
        && (table.placement.width < table.box.width || table.placement.height < table.box.height);
}

bool TableScroll::table_visible_box(const Rect& placement, Rect& visible) const
{
    if (!pictures_loaded())
        return false;
    // The page margins take up the controls first, and the table gives up only what they lack.
    // With a button 20 wide, a left picture 16 wide and both margins 10, d is 20 - 10 + 2 = 12 and
    // e is 16 - 10 + 2 = 8, so a placement 400 wide shows 380 pixels, starting 12 further right.
    const int32_t b = m_pictures[0].size.width, c = m_pictures[1].size.width;
    const int32_t d = std::max(0, std::max(b, c) - m_host.left_margin() + 2);
    int32_t e = c - m_host.right_margin() + 2;
    // With several columns e may stay negative, which widens the visible box to the right: a
    // picture 16 wide and a right margin of 30 give -12, so 12 more pixels. With a single column
    // it stops at 0.
    if (m_host.column_count() <= 1)
        e = std::max(e, 0);
    visible = {placement.x + d, placement.y, placement.width - d - e, placement.height};
    return true;
}

bool TableScroll::table_control_rects(
    const Rect& placement, Rect& visible, Rect& button, Rect& left_strip, Rect& right_strip) const
{
    if (!table_visible_box(placement, visible))
        return false;
    // The controls sit outside the visible box: button and left strip to its left, right strip to
    // its right. A button picture without a size gives an empty button of height 0, so the left
    // strip then begins at the top of the visible box instead of below the button.
    const int32_t w0 = m_pictures[0].size.width, h0 = m_pictures[0].size.height;
    const int32_t w1 = m_pictures[1].size.width;
    if (w0 < 1 || h0 < 1)
        button = {visible.x - w1 - 2, visible.y, 0, 0};
    else
        button = {visible.x - w0 - 2, visible.y, w0 + 2, h0 + 2};
    // A strip is at least 6 pixels high, even when the button reaches the bottom of the visible
    // box or passes it.
    left_strip = {button.x, button.bottom(), std::max(button.width, w1 + 2),
        std::max(visible.bottom() - button.bottom(), 6)};
    right_strip = {visible.right(), visible.y, w1 + 2, std::max(visible.height, 6)};
    return true;
}

bool TableScroll::table_draw_offset(TableScrollList* states, const Rect& placement, uint32_t table,
    Rect& visible, Point& offset) const
{
    if (!table_visible_box(placement, visible))
        return false;
    const TableScrollState* state = find_table_state(states, table);
    const Point s = state ? state->clamped() : Point {};
    // The offset joins the shift of the visible box and the scroll position: a placement at x 10,
    // a visible box at x 22 and a position of 40 give 22 - 10 - 40 = -28. A table without a state
    // counts as unscrolled.
    offset = {visible.x - placement.x - s.x, visible.y - placement.y - s.y};
    return true;
}

// ---- controls ----

void TableScroll::tile_picture(
    DrawingContext& dc, const ScrollPicture& picture, const Rect& strip) const
{
    const int32_t b = picture.size.height;
    // A height below 1 must stop here, because the number of copies is found by dividing by it.
    if (!picture.object || b < 1)
        return;
    const int32_t x = strip.x + (strip.width - picture.size.width) / 2;
    // In a strip 100 high, a picture 20 high gives three copies with gaps of (100 - 60) / 2 = 20,
    // at offsets 0, 40 and 80, so the first and last touch the ends. One copy takes the paths
    // below, which also keeps n - 1 from being zero.
    const int32_t n = std::min(strip.height / b, 3);
    if (n > 1) {
        const int32_t gap = (strip.height - n * b) / (n - 1);
        for (int32_t k = 0; k < n; ++k)
            picture.object->draw(dc, {x, strip.y + k * (b + gap), picture.size.width, b}, nullptr);
        return;
    }
    // Here not even one copy fits. The picture is drawn at full size from the top and cut to the
    // strip, not shrunk.
    if (strip.height < b) {
        const Rect cut {x, strip.y, picture.size.width, strip.height};
        picture.object->draw(dc, {x, strip.y, picture.size.width, b}, &cut);
        return;
    }
    picture.object->draw(dc, {x, strip.y + (strip.height - b) / 2, picture.size.width, b}, nullptr);
}

void TableScroll::draw_table_controls(DrawingContext& dc, const Point& origin,
    const Rect& placement, Colour background, const TableScrollState& state, const Rect& clip) const
{
    Rect visible, button, left, right;
    if (!table_control_rects(placement, visible, button, left, right))
        return;
    // The rectangles are moved by the origin before they are compared with clip, so clip must be
    // given in these shifted coordinates too.
    visible = shifted(visible, origin);
    button = shifted(button, origin);
    left = shifted(left, origin);
    right = shifted(right, origin);
    if (state.selected)
        frame(dc, visible, SELECTED_TABLE_FRAME);
    fill(dc, button, background);
    fill(dc, left, background);
    fill(dc, right, background);
    // The fills above may have returned without setting a colour, so the fill colour is set here
    // in any case before the pictures are drawn.
    dc.set_fill_colour(background);
    const ScrollPicture& picture = m_pictures[0];
    if (picture.object && !button.is_empty())
        picture.object->draw(
            dc, {button.x + 1, button.y + 1, button.width - 2, button.height - 2}, nullptr);
    // An indicator appears only where there is something left to scroll to: none on the left at
    // position 0, none on the right at maximum_x. The strips were filled first, so an indicator
    // that no longer applies is painted over.
    const Point s = state.clamped();
    if (s.x > 0 && left.overlaps(clip))
        tile_picture(dc, m_pictures[1], left);
    if (s.x < state.maximum_x && right.overlaps(clip))
        tile_picture(dc, m_pictures[2], right);
}

// Adds hot spots that run move_table: the button toggles the selection, the strips scroll one step
// left or right. False means either that the table does not scroll or that an item could not be
// added; items added before a failure stay in the page.
bool TableScroll::add_table_hot_spots(LaidOutPage& page, const TableBox& box, uint32_t table) const
{
    Rect visible, button, left, right;
    if (!is_scrollable(box) || !table_control_rects(box.placement, visible, button, left, right))
        return false;
    auto add = [&](const Rect& r, const SharedWString& script) {
        ActiveItem item;
        item.set_rect(r);
        item.flags = ACTIVE_ITEM_TABLE_CONTROL;
        item.table = table;
        return add_script_item(page, item, script);
    };
    if (m_pictures[0].object && !button.is_empty()
        && !add(button, move_table_script(table, 0, false)))
        return false;
    return add(left, move_table_script(table, -TABLE_SCROLL_STEP, true))
        && add(right, move_table_script(table, TABLE_SCROLL_STEP, true));
}

// ---- commands ----

void TableScroll::remember_scroll_positions(LaidOutPage& page) const
{
    if (!page.table_states)
        return;
    for (uint32_t i = 0; i < page.table_states->count(); ++i) {
        TableScrollState& s = (*page.table_states)[i];
        s.kept_x = s.scroll_x;
        s.kept_y = s.scroll_y;
    }
}

// Finds a table by its offset in the page's flow, which is the number its state carries. A table
// that is not scrollable is passed over, so callers must expect null.
const TableBox* TableScroll::find_table(LaidOutPage& page, uint32_t table) const
{
    for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() != FLOW_TABLE || c.offset() != table)
            continue;
        const TableBox* box = c.item<TableBox>();
        if (is_scrollable(*box))
            return box;
    }
    return nullptr;
}

// Moves the chosen tables by delta from their kept positions, not from the current ones, so
// repeated calls during a drag do not add up. Returns whether a position changed, and leaves in
// rect the union of the visible boxes that moved. With redraw it also shifts the pixels at once;
// otherwise the caller must repaint.
bool TableScroll::scroll_tables(
    LaidOutPage& page, const Point& delta, bool redraw, Rect& rect, int64_t which)
{
    rect = {};
    TableScrollList* states = page.table_states;
    if (!states)
        return false;
    bool all = false;
    // Acts on the selected tables, or on every table when none is selected.
    if (which == TABLES_SELECTED_OR_ALL) {
        which = TABLES_SELECTED;
        all = true;
        for (uint32_t i = 0; i < states->count(); ++i)
            all = all && !(*states)[i].selected;
    }
    DrawingContext* dc = redraw ? m_host.begin_draw() : nullptr;
    bool moved = false;
    for (uint32_t i = 0; i < states->count(); ++i) {
        TableScrollState& s = (*states)[i];
        if (!all && !matches(s, which))
            continue;
        // With a kept position of 100, a delta of 40 and a maximum of 120, the target is 120. A
        // table already at its target is skipped and does not count as moved.
        const Point target {clamp_position(int64_t(s.kept_x) + delta.x, s.maximum_x),
            clamp_position(int64_t(s.kept_y) + delta.y, s.maximum_y)};
        if (target.x == s.scroll_x && target.y == s.scroll_y)
            continue;
        // Taken before the new position is stored, and clamped, because the pixel shift below
        // needs the position the table was shown at.
        const Point before = s.clamped();
        s.scroll_x = target.x;
        s.scroll_y = target.y;
        moved = true;
        const TableBox* table = find_table(page, s.table);
        Rect visible;
        if (!table || !table_visible_box(table->placement, visible))
            continue;
        rect.unite(visible);
        if (!dc)
            continue;
        // The content moves against the position: a position growing by
        // 40 moves the pixels 40 to the left.
        const Point v {before.x - target.x, before.y - target.y};
        dc->scroll_rect_mirrored(visible, v);
        const Colour c = table->box.decoration.background.is_none()
            ? page_background(m_host, page)
            : table->box.decoration.background;
        // The shift uncovers a band on the side the content moved away from. Going from 100 to 120
        // gives v.x = -20, so the last 20 pixels at the right edge are filled with the table's
        // background, or the page's when the table has none.
        if (v.x < 0)
            fill(*dc, {visible.right() + v.x, visible.y, -v.x, visible.height}, c);
        else if (v.x > 0)
            fill(*dc, {visible.x, visible.y, v.x, visible.height}, c);
        if (v.y < 0)
            fill(*dc, {visible.x, visible.bottom() + v.y, visible.width, -v.y}, c);
        else if (v.y > 0)
            fill(*dc, {visible.x, visible.y, visible.width, v.y}, c);
    }
    if (redraw) {
        if (dc)
            dc->flush_scroller();
        // Called even when begin_draw gave no context, so that the two calls stay paired.
        m_host.end_draw();
    }
    return moved;
}

void TableScroll::frame_visible_box(LaidOutPage& page, const TableBox& table, bool selected)
{
    Rect visible;
    if (!table_visible_box(table.placement, visible))
        return;
    DrawingContext* dc = m_host.begin_draw();
    // Deselecting draws the same frame again in the page background, which covers the selection
    // colour.
    if (dc)
        frame(*dc, visible, selected ? SELECTED_TABLE_FRAME : page_background(m_host, page));
    m_host.end_draw();
}

bool TableScroll::toggle_table_selection(LaidOutPage& page, int64_t which)
{
    TableScrollList* states = page.table_states;
    if (!states || states->is_empty())
        return false;
    // TABLES_SELECTED gives every table the opposite of the first one's state, so a mixed set
    // becomes uniform: selected, not, not turns into none selected. A table number flips that
    // table alone.
    const uint8_t all_to = (*states)[0].selected ? 0 : 1;
    bool changed = false;
    for (uint32_t i = 0; i < states->count(); ++i) {
        TableScrollState& s = (*states)[i];
        uint8_t now = s.selected;
        if (which == TABLES_SELECTED)
            now = all_to;
        else if (which == int64_t(s.table))
            now = s.selected ? 0 : 1;
        if (now == s.selected)
            continue;
        s.selected = now;
        changed = true;
        if (const TableBox* table = find_table(page, s.table))
            frame_visible_box(page, *table, now != 0);
    }
    return changed;
}

// The result tells whether the table under the point is selected, not whether there is one; for
// that, compare table with NO_TABLE. Only the visible box counts, so points on the controls beside
// it find nothing.
bool TableScroll::table_at_point(LaidOutPage& page, const Point& point, int64_t& table) const
{
    table = NO_TABLE;
    for (FlowCursor c = page.flow.cursor_at_start(); !c.at_end(); c.advance()) {
        if (c.kind() != FLOW_TABLE)
            continue;
        const TableBox& box = *c.item<TableBox>();
        Rect visible;
        if (!is_scrollable(box) || !table_visible_box(box.placement, visible)
            || !visible.contains(point))
            continue;
        table = c.offset();
        const TableScrollState* state = find_table_state(page.table_states, c.offset());
        return state && state->selected;
    }
    return false;
}

void TableScroll::drop_active_items(LaidOutPage& page)
{
    m_host.clear_active_items(page);
    page.selection.shape.clear();
}

bool TableScroll::scroll_table(LaidOutPage& page, int64_t which, const Point& delta)
{
    // Makes the current position the starting point, so delta counts from where the table stands
    // now and not from an earlier drag.
    remember_scroll_positions(page);
    Rect rect;
    const bool moved = scroll_tables(page, delta, false, rect, which);
    remember_scroll_positions(page);
    if (moved) {
        drop_active_items(page);
        m_host.repaint();
    }
    return moved;
}

// Two arguments scroll sideways by the second one; any other count toggles the selection. Without
// a first argument the command scrolls the selected tables, or toggles all of them together.
bool TableScroll::move_table(
    LaidOutPage& page, uint32_t argument_count, std::optional<int64_t> first, int32_t second)
{
    const int64_t which = first.value_or(TABLES_SELECTED);
    if (argument_count == 2)
        return scroll_table(page, which, {second, 0});
    return toggle_table_selection(page, which);
}

// Only the exact combination of Control and an arrow key matches; with any other key code delta is
// left untouched.
bool TableScroll::table_key_delta(uint32_t key_code, Point& delta)
{
    switch (key_code) {
    case KEY_CONTROL | KEY_UP:
        delta = {0, -TABLE_SCROLL_STEP};
        return true;
    case KEY_CONTROL | KEY_DOWN:
        delta = {0, TABLE_SCROLL_STEP};
        return true;
    case KEY_CONTROL | KEY_RIGHT:
        delta = {TABLE_SCROLL_STEP, 0};
        return true;
    case KEY_CONTROL | KEY_LEFT:
        delta = {-TABLE_SCROLL_STEP, 0};
        return true;
    default:
        return false;
    }
}

} // namespace quil
