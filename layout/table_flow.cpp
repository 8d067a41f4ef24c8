// The table flow: table parts into flow items, and the layout of a table
// item by reading its rows, laying each cell's content out with the driver,
// the grid arithmetic, placement in the area and the cut at a page end.
#include "layout/table_flow.h"

#include "layout/content_document.h"
#include "layout/element_source.h"
#include "layout/inline_objects.h"
#include "layout/line_composition.h"
#include "markup/attribute_value.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>

namespace quil {

namespace {

// Tables being laid out on this thread, the outermost counting 1.
thread_local uint32_t t_table_depth = 0;

class TableDepth {
public:
    TableDepth() { ++t_table_depth; }
    ~TableDepth() { --t_table_depth; }
    TableDepth(const TableDepth&) = delete;
    TableDepth& operator=(const TableDepth&) = delete;
    uint32_t depth() const { return t_table_depth; }
};

// The height a table inside a cell may take: it is never cut, the row of
// the table around it is.
constexpr int32_t NESTED_TABLE_HEIGHT = 1 << 28;

int32_t doubled(int32_t height)
{
    return clamp_to_int32(int64_t(height) * 2);
}

// The working area of a table: on an area's first line a table row may use
// twice the area's height, so that a row taller than a page is still taken.
LayoutArea working_area(const LayoutArea& area, bool first_line, bool nested)
{
    LayoutArea s = area;
    if (nested) {
        s.height = std::max(area.height, NESTED_TABLE_HEIGHT);
    } else if (first_line) {
        s = LayoutArea {};
        s.x = area.x;
        s.y = area.y;
        s.width = area.width;
        s.height = doubled(area.height);
    }
    return s;
}

// The cursor's item, reading the next token first when the flow has run out.
bool at_item(LayoutPass& pass, FlowCursor& cursor)
{
    while (cursor.at_end())
        if (!read_next_token(pass))
            return false;
    return true;
}

bool is_break(const FlowCursor& cursor, uint32_t code)
{
    return cursor.kind() == FLOW_BREAK_MARK && cursor.item<BreakMark>()->code == code;
}

void take_block_style(PageRecord& page, const BlockStyle& style)
{
    page.block_style = style;
    page.block_style.flags = uint8_t(page.block_style.flags & ~BLOCK_FIRST_LINE);
}

// Reads a table from inside it up to its end mark (tables inside it
// included), or with first_row_only up to the end of its first row.
// keep_content false removes every item; true removes only the table
// structure and turns the ends of rows and cells into line breaks, so that
// the text stays as lines. The cursor ends after what was read; ended tells
// whether that was the whole table.
bool consume_table(
    LayoutPass& pass, FlowCursor& cursor, bool keep_content, bool first_row_only, bool& ended)
{
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    uint32_t depth = 0;
    ended = true;
    for (;;) {
        if (!at_item(pass, cursor))
            return false;
        const uint32_t kind = cursor.kind();
        if (kind == FLOW_BLOCK_STYLE)
            take_block_style(page, *cursor.item<BlockStyle>());
        else if (kind == FLOW_TEXT_STYLE)
            page.text_style = *cursor.text_style();
        if (kind == FLOW_BREAK_MARK) {
            BreakMark& mark = *cursor.item<BreakMark>();
            if (mark.code == BREAK_END)
                return true; // the text ends inside the table
            const bool table_end = mark.code == BREAK_TABLE_END;
            if (table_end && depth == 0) {
                flow.remove_at(cursor);
                return true;
            }
            if (table_end)
                --depth;
            const bool row_end = mark.code == BREAK_ROW_END;
            if (keep_content && (table_end || row_end || mark.code == BREAK_CELL_END)) {
                mark = BreakMark {BREAK_LINE, 1, 0};
                cursor.advance();
                if (row_end && depth == 0 && first_row_only) {
                    ended = false;
                    return true;
                }
                continue;
            }
        } else if (kind == FLOW_TABLE) {
            ++depth;
        }
        const bool structure = kind == FLOW_TABLE || kind == FLOW_ROW || kind == FLOW_CELL;
        if (!keep_content || structure)
            flow.remove_at(cursor);
        else
            cursor.advance();
    }
}

// The table at the cursor laid out as lines instead, beginning at the
// cursor in the styles in force before the table: its structure goes and
// the ends of its rows and cells become line breaks. With first_row_only
// the rows after the first stay a table of their own.
bool table_as_lines(LayoutPass& pass, const FlowCursor& cursor, bool first_row_only,
    const TextStyle& text_style, const BlockStyle& block_style)
{
    ContentFlow& flow = *pass.flow;
    FlowCursor cur = cursor;
    if (cur.at_end() || cur.kind() != FLOW_TABLE)
        return false;
    const TableBox box = *cur.item<TableBox>();
    flow.remove_at(cur);
    bool ended = true;
    if (!consume_table(pass, cur, true, first_row_only, ended))
        return false;
    if (!ended && !flow.insert_record(cur, box, pass.offset_at(cur) | FLOW_GENERATED))
        return false;
    pass.page->text_style = text_style;
    pass.page->block_style = block_style;
    set_font_from_style(pass, text_style);
    return true;
}

// The row states' rows from the given state on, for the table layout.
std::unique_ptr<uint32_t[]> break_rows_of(
    const RowStateList& states, uint32_t from, uint32_t& count)
{
    count = states.count() > from ? states.count() - from : 0;
    std::unique_ptr<uint32_t[]> rows(new (std::nothrow) uint32_t[count ? count : 1]);
    if (rows)
        for (uint32_t i = 0; i < count; ++i)
            rows[i] = states[from + i].row_index;
    return rows;
}

// The state of row r, or of the last row before it when r starts none.
const RowState* state_of_row(const RowStateList& states, uint32_t r)
{
    const RowState* found = nullptr;
    for (uint32_t i = 0; i < states.count(); ++i)
        if (states[i].row_index <= r)
            found = &states[i];
    return found;
}

// Layout goes on at the cursor.
bool record_resume(LayoutPass& pass, const FlowCursor& cursor)
{
    pass.page->resume_offset = pass.offset_at(cursor);
    return pass.save_document_state();
}

} // namespace

// ---- items from tags ----

void read_box_attributes(ElementSource& element, LayoutBox& box)
{
    uint32_t v = 0;
    BoxDecoration& d = box.decoration;
    d.background = element.find_value_attribute(ATTR_BGCOLOR, v) ? Colour(v) : Colour::none();
    box.width_spec = element.find_value_attribute(ATTR_WIDTH, v) ? LayoutLength::from_bits(v)
                                                                 : LayoutLength::auto_length();
    box.height_spec = element.find_value_attribute(ATTR_HEIGHT, v) ? LayoutLength::from_bits(v)
                                                                   : LayoutLength::auto_length();
    // A BORDER without a number (or with one past what a side holds) draws
    // a thin border; BORDER=0 draws none.
    SharedWString text;
    bool has_number = element.find_value_attribute(ATTR_BORDER, v);
    bool present = has_number || element.find_text_attribute(ATTR_BORDER, text);
    if (present && !(has_number && v == 0)) {
        int32_t width = has_number && v < uint32_t(MAX_TABLE_BORDER) ? int32_t(v) : 1;
        Colour colour = Colour::rgb(0, 0, 0);
        if (!d.background.is_none()) {
            uint32_t rgb = d.background.get_rgb();
            colour = Colour::rgb(uint8_t((rgb & 0xFF) >> 1), uint8_t(((rgb >> 8) & 0xFF) >> 1),
                uint8_t(((rgb >> 16) & 0xFF) >> 1));
        }
        d.set_borders(1, width, colour);
    } else {
        d.set_borders(0, 0, Colour::none());
    }
    d.vertical_align = element.find_value_attribute(ATTR_VALIGN, v) ? v : uint32_t(VALIGN_NOT_SET);
    d.set_paddings(LayoutLength::auto_length());
    d.set_spacings(LayoutLength::auto_length());
}

bool append_table_element(ElementSource& element, uint32_t tag, ContentFlow& flow, uint32_t offset)
{
    uint32_t v = 0;
    switch (tag) {
    case TAG_TABLE: {
        TableBox table;
        read_box_attributes(element, table.box);
        table.cell_padding = element.find_value_attribute(ATTR_CELLPADDING, v)
            ? LayoutLength::from_bits(v)
            : LayoutLength::auto_length(1);
        return flow.append_record(table, offset);
    }
    case TAG_TR: {
        RowBox row;
        read_box_attributes(element, row.box);
        return flow.append_record(row, offset);
    }
    case TAG_TD:
    case TAG_TH: {
        CellBox cell;
        read_box_attributes(element, cell.box);
        cell.column_span
            = clamp_span(element.find_value_attribute(ATTR_COLSPAN, v) ? v : 1, MAX_COLUMN_SPAN);
        cell.row_span
            = clamp_span(element.find_value_attribute(ATTR_ROWSPAN, v) ? v : 1, MAX_ROW_SPAN);
        return flow.append_record(cell, offset);
    }
    default:
        return true;
    }
}

bool append_table_part(ContentDocument& document, LayoutPass& pass, uint32_t offset)
{
    bool is_end = false, is_empty = false;
    const uint32_t tag = document.tag_info(is_end, is_empty);
    if (is_end)
        return true;
    // An empty TABLE tag has no rows and its end mark already stands before
    // it: it makes no table, rather than failing the page.
    if (is_empty)
        return true;
    DocumentElement element(document);
    return append_table_element(element, tag, *pass.flow, offset);
}

bool append_row_state(RowStateList& list, LayoutPass& pass, const FlowCursor& cursor,
    uint32_t row_index, const TextStyle& text_style, const BlockStyle& block_style)
{
    const PageRecord& page = *pass.page;
    ContentDocument& document = pass.document();
    RowState* state = list.append_new();
    if (!state)
        return false;
    state->text_style = text_style;
    state->block_style = block_style;
    state->cursor = cursor;
    state->row_index = row_index;
    state->trailing = pass.flow->entry_count() - std::min(cursor.index(), pass.flow->entry_count());
    state->unpushed_depth = page.unpushed_depth;
    state->document_state.clear();
    if (!document.save_state(state->document_state) || !state->document_state.is_ok()
        || !state->open_elements.copy_from(page.open_elements)) {
        list.drop_back(1);
        return false;
    }
    return true;
}

// ---- cell content ----

void measure_cell_content(CellBox& cell, const FlowCursor& from, const FlowCursor& to)
{
    struct Union {
        bool any = false;
        int64_t left = 0, top = 0, right = 0, bottom = 0;
        void add(int64_t x, int64_t y, int64_t w, int64_t h)
        {
            if (w < 0)
                w = 0;
            if (h < 0)
                h = 0;
            if (!any) {
                left = x, top = y, right = x + w, bottom = y + h;
                any = true;
                return;
            }
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + w);
            bottom = std::max(bottom, y + h);
        }
    } area;
    int64_t content_width = 0, run_sum = 0;
    const LineBox* line = nullptr;
    auto close_line = [&] {
        if (line)
            area.add(int64_t(line->x) - line->left_indent, line->y,
                int64_t(line->width) + line->left_indent + line->right_indent - line->free_width,
                line->height);
        line = nullptr;
    };
    uint32_t depth = 0;
    for (FlowCursor c = from; c < to && !c.at_end(); c.advance()) {
        const uint32_t kind = c.kind();
        if (depth > 0) {
            // A table inside the cell counts with its box alone.
            if (kind == FLOW_TABLE)
                ++depth;
            else if (is_break(c, BREAK_TABLE_END))
                --depth;
            continue;
        }
        switch (kind) {
        case FLOW_LINE:
            close_line();
            line = c.item<LineBox>();
            run_sum = 0;
            break;
        case FLOW_TEXT: {
            run_sum += c.text_run()->width;
            int64_t indents = line ? int64_t(line->left_indent) + line->right_indent : 0;
            content_width = std::max(content_width, indents + run_sum);
            break;
        }
        case FLOW_TEXT_STYLE:
            break; // a style change inside a word keeps the word whole
        case FLOW_OBJECT: {
            const InlineObjectItem& item = *c.object_item();
            run_sum = 0;
            if (item.natural_width != OBJECT_FULL_WIDTH)
                content_width = std::max<int64_t>(content_width, item.display_width);
            if (!(item.flags & OBJECT_INLINE))
                area.add(item.x, item.y, item.display_width, item.display_height);
            break;
        }
        case FLOW_TABLE: {
            const TableBox& table = *c.item<TableBox>();
            close_line();
            run_sum = 0;
            content_width = std::max<int64_t>(content_width, table.box.width);
            area.add(table.box.x, table.box.y, table.box.width, table.box.height);
            depth = 1;
            break;
        }
        default:
            run_sum = 0;
            break;
        }
    }
    close_line();
    cell.content_width = clamp_size(content_width);
    cell.content_height = area.any ? clamp_size(area.bottom - area.top) : 0;
    if (cell.box.width_spec.is_auto()) {
        int32_t width = area.any ? clamp_size(area.right - area.left) : 0;
        cell.box.width_spec = LayoutLength::auto_length(std::min(width, LayoutLength::MAX_VALUE));
    }
}

void position_cell_content(
    ContentFlow& flow, const FlowCursor& table_start, const FlowCursor& end, int32_t em)
{
    FlowCursor c = table_start;
    if (c.at_end() || c.kind() != FLOW_TABLE)
        return;
    const TableBox& table = *c.item<TableBox>();
    c.advance();
    uint32_t depth = 0;
    bool in_cell = false;
    int32_t ox = 0, oy = 0;
    for (; c < end && !c.at_end(); c.advance()) {
        switch (c.kind()) {
        case FLOW_BREAK_MARK: {
            uint32_t code = c.item<BreakMark>()->code;
            if (code == BREAK_END || (code == BREAK_TABLE_END && depth == 0))
                return;
            if (code == BREAK_TABLE_END)
                --depth;
            break;
        }
        case FLOW_TABLE:
            if (in_cell) {
                // A table inside a cell was placed in the cell's area.
                TableBox& inner = *c.item<TableBox>();
                inner.box.x += ox;
                inner.box.y += oy;
                inner.placement.x += ox;
                inner.placement.y += oy;
            }
            ++depth;
            break;
        case FLOW_CELL: {
            CellBox& cell = *c.item<CellBox>();
            if (depth > 0) {
                if (in_cell) {
                    cell.box.x += ox;
                    cell.box.y += oy;
                }
                break;
            }
            cell.box.x = clamp_to_int32(int64_t(table.box.x) + cell.box.x);
            cell.box.y = clamp_to_int32(int64_t(table.box.y) + cell.box.y);
            const BoxSide* sides = cell.box.decoration.sides;
            const int64_t top = clamp_size(resolve_length(sides[SIDE_TOP].padding, em, 0));
            const int64_t bottom = clamp_size(resolve_length(sides[SIDE_BOTTOM].padding, em, 0));
            const int64_t left = clamp_size(resolve_length(sides[SIDE_LEFT].padding, em, 0));
            int64_t shift;
            switch (cell.box.decoration.vertical_align) {
            case VALIGN_TOP:
                shift = top;
                break;
            case VALIGN_BOTTOM:
                shift = int64_t(cell.box.height) - bottom - cell.content_height;
                break;
            default: {
                int64_t room = int64_t(cell.box.height) - bottom - top - cell.content_height;
                shift = top + (room >= 0 ? room / 2 : (room - 1) / 2);
                break;
            }
            }
            ox = clamp_to_int32(cell.box.x + left);
            oy = clamp_to_int32(cell.box.y + shift);
            in_cell = true;
            break;
        }
        case FLOW_LINE:
            if (in_cell) {
                LineBox& line = *c.item<LineBox>();
                line.x = clamp_to_int32(int64_t(line.x) + ox);
                line.y = clamp_to_int32(int64_t(line.y) + oy);
            }
            break;
        default:
            break;
        }
    }
}

// ---- rows ----

bool layout_row(TableLayout& table, LayoutPass& pass, LayoutArea& area, FlowCursor& cursor,
    bool& more, bool first_line, bool place, uint32_t& rows_out, bool& table_ended,
    bool& row_started)
{
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    FlowCursor cur = cursor;
    more = true;
    table_ended = row_started = false;
    rows_out = 1;
    const bool on_first_line = first_line;
    const int32_t em = em_size(pass, page.text_style);
    bool row_seen = false, has_cell = false, in_cell = false, stopped = false;
    int32_t tallest = 0;
    uint32_t smallest_span = UINT32_MAX;

    while (!stopped) {
        if (!at_item(pass, cur))
            return false;
        if (pass.restyle) {
            set_font_from_style(pass, page.text_style);
            pass.restyle = 0;
        }
        const uint32_t kind = cur.kind();
        if (kind == FLOW_BLOCK_STYLE) {
            take_block_style(page, *cur.item<BlockStyle>());
            cur.advance();
            continue;
        }
        if (kind == FLOW_TEXT_STYLE) {
            page.text_style = *cur.text_style();
            cur.advance();
            continue;
        }
        if (kind == FLOW_BREAK_MARK) {
            const uint32_t code = cur.item<BreakMark>()->code;
            if (code == BREAK_TABLE_END || code == BREAK_END) {
                table_ended = true;
                break;
            }
            if (code == BREAK_ROW_END) {
                cur.advance();
                break;
            }
            if (code == BREAK_CELL_END && in_cell) {
                in_cell = false;
                cur.advance();
                continue;
            }
            if (in_cell)
                cur.advance();
            else
                flow.remove_at(cur);
            continue;
        }
        if (kind == FLOW_LINE) {
            flow.remove_at(cur); // left from an earlier layout
            continue;
        }
        if (kind == FLOW_ROW) {
            // A row that starts before this one ended (no row end between)
            // begins the next call.
            if (row_seen || has_cell)
                break;
            row_seen = true;
            if (!place) {
                if (!table.begin_row(cur.item<RowBox>()))
                    return false;
                row_started = true;
            }
            cur.advance();
            continue;
        }
        if (kind != FLOW_CELL) {
            // Text, section marks, objects and tables outside a cell have no
            // place in a table; inside one they were laid out already.
            if (in_cell)
                cur.advance();
            else
                flow.remove_at(cur);
            continue;
        }

        CellBox* cell = cur.item<CellBox>();
        in_cell = false;
        const uint32_t span = clamp_span(cell->row_span, MAX_ROW_SPAN);
        rows_out = std::max(rows_out, span);
        LayoutArea c;
        if (place) {
            c.width = std::max(0, cell->box.width - horizontal_padding(cell->box, em, area.width));
            c.height = doubled(area.height);
        } else {
            if (!table.add_cell(cell))
                return false;
            c = area;
        }
        has_cell = true;
        cur.advance();
        const FlowCursor content_start = cur;
        bool cell_first_line = on_first_line;
        if (!layout_area(pass, c, cur, cell_first_line, false))
            return false;
        // The cell's record may have moved while its content was laid out.
        FlowCursor cell_at = content_start;
        cell_at.step_back();
        cell = cell_at.item<CellBox>();
        measure_cell_content(*cell, content_start, cur);
        // Content that did not reach the cell's end did not fit its area.
        const bool complete = is_break(cur, BREAK_CELL_END) || is_break(cur, BREAK_ROW_END)
            || is_break(cur, BREAK_TABLE_END) || is_break(cur, BREAK_END);
        if (span < smallest_span) {
            smallest_span = span;
            tallest = c.used;
        } else if (span == smallest_span) {
            tallest = std::max(tallest, c.used);
        }
        if (!place && span == 1 && !on_first_line && (tallest > area.height || !complete))
            stopped = true;
        in_cell = true;
    }

    if (!has_cell) {
        cursor = cur;
        more = true;
        return true;
    }
    const bool fits = !stopped && (on_first_line || area.height >= tallest);
    if (place) {
        cursor = cur;
        more = true;
        return true;
    }
    more = fits;
    if (fits) {
        area.used = std::max(area.used, tallest);
        area.pending[0] = area.pending[1] = 0;
        cursor = cur;
    } else if (row_started) {
        table.remove_last_row();
    }
    return true;
}

// ---- tables ----

namespace {

// The table stays whole on this page: layout goes on after its end.
bool finish_table(LayoutPass& pass, FlowCursor& cursor, TableBox* box, uint32_t rows_read)
{
    if (rows_read == 0) {
        box->box.width = box->box.height = 0;
        box->placement = Rect {};
    }
    // The styles between the last row and the table's end apply after it.
    for (;;) {
        if (!at_item(pass, cursor))
            return false;
        if (cursor.kind() == FLOW_BLOCK_STYLE)
            take_block_style(*pass.page, *cursor.item<BlockStyle>());
        else if (cursor.kind() == FLOW_TEXT_STYLE)
            pass.page->text_style = *cursor.text_style();
        else
            break;
        cursor.advance();
    }
    if (is_break(cursor, BREAK_TABLE_END))
        cursor.advance();
    set_font_from_style(pass, pass.page->text_style);
    return record_resume(pass, cursor);
}

} // namespace

bool skip_table(LayoutPass& pass, FlowCursor& cursor)
{
    bool ended = true;
    return consume_table(pass, cursor, false, false, ended);
}

bool place_table(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more,
    bool first_line, TableLayout& table, uint32_t rows_read, bool table_ended,
    RowStateList& row_states)
{
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    if (row_states.is_empty())
        return false;
    const bool nested = t_table_depth > 1;
    FlowCursor table_cursor = row_states[0].cursor;
    if (table_cursor.at_end() || table_cursor.kind() != FLOW_TABLE)
        return false;
    TableBox* box = table_cursor.item<TableBox>();
    table.set_table(box);
    const int32_t em = em_size(pass, page.text_style);
    LayoutArea s = working_area(area, first_line, nested);
    more = true;

    uint32_t r = 0;
    if (rows_read > 0) {
        int32_t width = area.width;
        if (!table.prepare_grid(table_ended)) {
            // Overlapping spans: no grid holds the table, its text is laid
            // out as lines.
            cursor = table_cursor;
            return table_as_lines(
                pass, cursor, false, row_states[0].text_style, row_states[0].block_style);
        }
        table.inherit_decoration();
        if (!table.layout_horizontal(width, em))
            return false;

        // The rows again, now in their cells' widths.
        FlowCursor cur = table_cursor;
        page.text_style = row_states[0].text_style;
        page.block_style = row_states[0].block_style;
        cur.advance();
        set_font_from_style(pass, page.text_style);
        uint32_t next_state = 1;
        for (uint32_t row = 0; row < rows_read; ++row) {
            bool row_more = false, ended = false, started = false;
            uint32_t rows_out = 1;
            if (!layout_row(
                    table, pass, s, cur, row_more, first_line, true, rows_out, ended, started))
                return false;
            // Lines added in the cells moved what follows: the next row's
            // state starts here now.
            if (next_state < row_states.count() && row_states[next_state].row_index == row + 1)
                row_states[next_state++].cursor = cur;
            if (ended)
                break;
        }
        cursor = cur;

        uint32_t break_count = 0;
        std::unique_ptr<uint32_t[]> breaks;
        if (first_line && !nested) {
            // A first row taller than the whole area could only be cut, and
            // the rest of it never shown: it is laid out as lines, and the
            // rows after it stay a table.
            breaks = break_rows_of(row_states, 0, break_count);
            int32_t room = area.remaining_height();
            uint32_t fitting = 0;
            if (!breaks
                || !table.layout_vertical(
                    room, fitting, em, std::span<const uint32_t>(breaks.get(), break_count)))
                return false;
            if (fitting == 0) {
                cursor = table_cursor;
                return table_as_lines(
                    pass, cursor, true, row_states[0].text_style, row_states[0].block_style);
            }
        }
        if (!nested) {
            breaks = break_rows_of(row_states, first_line ? 1 : 0, break_count);
            if (!breaks)
                return false;
        }
        int32_t height = nested ? s.remaining_height() : area.remaining_height();
        if (!table.layout_vertical(
                height, r, em, std::span<const uint32_t>(breaks.get(), break_count)))
            return false;

        // The table stands at the line origin, moved by the alignment of the
        // block it stands in.
        const Point origin = area.line_origin(0);
        box = table_cursor.item<TableBox>();
        box->box.x = origin.x;
        box->box.y = origin.y;
        box->placement = Rect {origin.x, origin.y, area.width,
            std::max(0, std::min(nested ? height : area.remaining_height(), height))};
        if (box->box.width < area.width) {
            // The placement goes with the table: it is where the table is
            // drawn and scrolled.
            box->placement.width = box->box.width;
            // The alignment of the block the table stands in. A table that
            // goes on on the next page is still open: its block is the one
            // around its TABLE, so that every part of it stands alike.
            const StyleStack& stack = page.open_elements;
            const LayoutStyle* around = stack.from_top(0);
            for (uint32_t n = 0; !table_ended && n < stack.record_count(); ++n) {
                const int32_t at = stack.record_from_top(n);
                if (at >= 0 && stack.tag_id_at(uint32_t(at)) == TAG_TABLE) {
                    around = stack.from_top(n + 1);
                    break;
                }
            }
            const uint32_t align = around ? around->block.alignment : uint32_t(ALIGN_LEFT);
            const int32_t room = area.width - box->box.width;
            if (align == ALIGN_RIGHT)
                box->box.x += room;
            else if (align == ALIGN_CENTER)
                box->box.x += room / 2;
            box->placement.x = box->box.x;
        }
        area.advance(height);
    }

    if ((r < rows_read && table_ended) || !table_ended) {
        // Cut before row r: this page keeps the rows above it, the rest is
        // read again for the next page.
        const RowState* state = state_of_row(row_states, r);
        if (!state)
            return false;
        // A table that starts an area always leaves some of itself there,
        // or every page would send it on to the next.
        if (state->row_index == 0 && first_line && rows_read > 0)
            return finish_table(pass, cursor, box, rows_read);
        page.text_style = state->text_style;
        page.block_style = state->block_style;
        page.document_state = state->document_state;
        page.unpushed_depth = state->unpushed_depth;
        if (!page.document_state.is_ok() || !page.open_elements.copy_from(state->open_elements))
            return false;
        set_font_from_style(pass, page.text_style);
        FlowCursor at = state->cursor;
        const uint32_t cut_offset = at.offset();
        // The items of the token that ended the row above were read with it:
        // they stay, with the table item when the cut is before the first row.
        uint32_t keep = state->row_index > 0 ? state->trailing : std::max(state->trailing, 1u);
        if (state->row_index > 0) {
            TableBox copy = *table_cursor.item<TableBox>();
            const BreakMark end {BREAK_TABLE_END, 1, 0};
            if (!flow.insert_record(at, copy, cut_offset | FLOW_GENERATED)
                || !flow.insert_record(at, end, cut_offset | FLOW_GENERATED))
                return false;
            at.advance(); // the rest starts at the copy
            ++keep;
        }
        // What was read after that goes; the document reads it again.
        FlowCursor rest = at;
        for (uint32_t i = 0; i < keep && !rest.at_end(); ++i)
            rest.advance();
        flow.remove_range(rest, flow.cursor_at_end());
        ByteStream saved = state->document_state;
        saved.set_cursor(0);
        if (!pass.document().restore_state(saved))
            return false;
        cursor = at;
        page.resume_offset = cut_offset;
        area.mark_full();
        return true;
    }

    return finish_table(pass, cursor, box, rows_read);
}

bool layout_table(LayoutPass& pass, LayoutArea& area, FlowCursor& cursor, bool& more,
    bool& first_line, bool one_line, bool& progress)
{
    ContentFlow& flow = *pass.flow;
    PageRecord& page = *pass.page;
    TableDepth depth;
    progress = false;
    more = true;
    FlowCursor cur = cursor;
    while (!cur.at_end() && cur.kind() != FLOW_TABLE)
        flow.remove_at(cur);
    if (cur.at_end())
        return false;

    if (depth.depth() > MAX_TABLE_DEPTH) {
        // Too deep to lay out as a table: its text becomes lines of the
        // cell around it.
        return table_as_lines(pass, cur, false, page.text_style, page.block_style);
    }

    const bool nested = depth.depth() > 1;
    RowStateList states(2);
    if (!append_row_state(states, pass, cur, 0, page.text_style, page.block_style))
        return false;
    LayoutArea s = working_area(area, first_line, nested);
    TableLayout table(cur.item<TableBox>());
    cur.advance();

    uint32_t rows_read = 0, span_end = 0;
    bool ended = false, doubled_area = first_line && !nested;
    for (;;) {
        // On an area's first line the first rows (all that a span from the
        // first row reaches) are taken however tall; a table in a cell is
        // never cut, the row around it is.
        const bool taken_whole
            = nested || (first_line && rows_read < std::max(span_end, uint32_t(1)));
        bool row_more = false, started = false;
        uint32_t rows_out = 1;
        if (!layout_row(
                table, pass, s, cur, row_more, taken_whole, false, rows_out, ended, started))
            return false;
        bool clear = false;
        if (started)
            progress = true;
        if (started && row_more) {
            const uint32_t row = rows_read++;
            span_end = std::max(span_end, row + rows_out);
            // A row that no span from above reaches may start a page.
            clear = row + 1 >= span_end;
            if (clear && !ended
                && !append_row_state(
                    states, pass, cur, rows_read, page.text_style, page.block_style))
                return false;
            if (clear && doubled_area && s.remaining_height() >= 1) {
                const int32_t used = s.used;
                s = area;
                s.used = used;
                doubled_area = false;
            }
        }
        if (ended || !row_more || (one_line && clear))
            break;
    }

    if (!place_table(pass, area, cur, more, first_line, table, rows_read, ended, states))
        return false;
    if (states[0].cursor.at_end() || states[0].cursor.kind() != FLOW_TABLE) {
        // The table became lines: they are composed from its first item.
        progress = false;
        return true;
    }
    position_cell_content(flow, states[0].cursor, cur, em_size(pass, page.text_style));
    first_line = false;
    cursor = cur;
    return true;
}

} // namespace quil
