// The table flow: table parts into flow items, and the layout of a table
// item by reading its rows, laying each cell's content out with the driver,
// the grid arithmetic, placement in the area and the cut at a page end.
#include "layout/table_flow.h"

#include "layout/content_document.h"
#include "layout/inline_objects.h"
#include "markup/attribute_value.h"

#include <algorithm>

namespace quil {

namespace {

bool is_break(const FlowCursor& cursor, uint32_t code)
{
    return cursor.kind() == FLOW_BREAK_MARK && cursor.item<BreakMark>()->code == code;
}

} // namespace

// ---- items from tags ----

void read_box_attributes(ContentDocument& document, LayoutBox& box)
{
    uint32_t v = 0;
    BoxDecoration& d = box.decoration;
    d.background = document.attribute_value(ATTR_BGCOLOR, v) ? Colour(v) : Colour::none();
    box.width_spec = document.attribute_value(ATTR_WIDTH, v) ? LayoutLength::from_bits(v)
                                                             : LayoutLength::auto_length();
    box.height_spec = document.attribute_value(ATTR_HEIGHT, v) ? LayoutLength::from_bits(v)
                                                               : LayoutLength::auto_length();
    // A BORDER without a number (or with one past what a side holds) draws
    // a thin border; BORDER=0 draws none.
    SharedWString text;
    bool has_number = document.attribute_value(ATTR_BORDER, v);
    bool present = has_number || document.attribute_text(ATTR_BORDER, text);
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
    d.vertical_align = document.attribute_value(ATTR_VALIGN, v) ? v : uint32_t(VALIGN_NOT_SET);
    d.set_paddings(LayoutLength::auto_length());
    d.set_spacings(LayoutLength::auto_length());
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

} // namespace quil
