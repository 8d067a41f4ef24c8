// A table of boxes built by the tests of the table arithmetic: rows of cells
// described by their spans, size specs and measured content, kept at stable
// addresses the way the content flow keeps them.
#pragma once

#include "layout/table_layout.h"

#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>

namespace quil::test {

struct CellSpec {
    uint32_t colspan = 1, rowspan = 1;
    LayoutLength width = LayoutLength::auto_length();
    int32_t content_width = 0, content_height = 0;
    LayoutLength height = LayoutLength::auto_length();
    LayoutLength padding = LayoutLength::pixels(0);
    int32_t border = 0;
};

class TableFixture {
public:
    TableFixture() { table.cell_padding = LayoutLength::pixels(0); }
    TableFixture(const TableFixture&) = delete;

    RowBox& add_row(std::initializer_list<CellSpec> specs)
    {
        RowBox& row = rows.emplace_back();
        EXPECT_TRUE(layout.begin_row(&row));
        for (const CellSpec& spec : specs)
            add_cell(spec);
        return row;
    }
    CellBox& add_cell(const CellSpec& spec)
    {
        CellBox& cell = cells.emplace_back();
        cell.column_span = spec.colspan;
        cell.row_span = spec.rowspan;
        cell.box.width_spec = spec.width;
        cell.box.height_spec = spec.height;
        cell.content_width = spec.content_width;
        cell.content_height = spec.content_height;
        cell.box.decoration.set_paddings(spec.padding);
        if (spec.border)
            cell.box.decoration.set_borders(1, spec.border, Colour::rgb(0, 0, 0));
        EXPECT_TRUE(layout.add_cell(&cell));
        return cell;
    }
    CellBox& cell(uint32_t i) { return cells[i]; }

    TableBox table;
    std::deque<RowBox> rows;
    std::deque<CellBox> cells;
    TableLayout layout {&table};
};

} // namespace quil::test
