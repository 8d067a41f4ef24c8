// TableLayout: the arithmetic of a page table. The block flow and the table
// flow hand it the row and cell boxes of one table as they read them; it
// places the cells in a grid (column and row spans), computes the minimum and
// preferred width of every column, fits the table into the available width,
// computes the row heights, chooses how many rows fit into the height left on
// a page, and gives every cell its rectangle relative to the table.
//
// The boxes live in the content flow; a TableLayout only points at them and
// owns nothing but its two pointer lists. Every step answers false when a
// list cannot grow, and the caller then abandons the table. Sizes are pixels
// of the page's drawing context; sums and products that can pass 32 bits are
// taken in 64. User-interface thread.
#pragma once

#include "core/containers/chunk_array.h"
#include "layout/layout_box.h"

#include <cstdint>
#include <span>

namespace quil {

// The largest spans a cell may give; larger COLSPAN and ROWSPAN values are
// taken as these, so that one cell cannot make a grid of billions of slots.
constexpr uint32_t MAX_COLUMN_SPAN = 1000;
constexpr uint32_t MAX_ROW_SPAN = 65534;
// The largest size a flagged size holds (bit 30 is the flag).
constexpr int32_t MAX_TABLE_SIZE = 0x3FFFFFFF;

// A span as a cell gives it: 0 counts as 1, and it stops at the limit.
uint32_t clamp_span(uint32_t span, uint32_t limit);
// A size brought into the range a SizeArray element holds (0 up to
// MAX_TABLE_SIZE).
int32_t clamp_size(int64_t size);

// Left plus right padding of a box, and top plus bottom, in pixels; a
// padding without a value (the table's default cell padding) counts with the
// value it carries. Percentages are shares of reference.
int32_t horizontal_padding(const LayoutBox& box, int32_t em, int32_t reference);
int32_t vertical_padding(const LayoutBox& box, int32_t em, int32_t reference);

// Column widths for target pixels (the table width less its gaps) from the
// columns' minimum and preferred widths: fixed columns keep their preferred
// width, auto columns share the rest by their preferred widths and the slack
// is spread evenly; the widths add up to target. False when memory runs out.
[[nodiscard]] bool distribute_width(int32_t target, const SizeArray& min,
    const SizeArray& preferred, SizeArray& out, uint32_t count);

class TableLayout {
public:
    explicit TableLayout(TableBox* table = nullptr);
    TableLayout(const TableLayout&) = delete;
    TableLayout& operator=(const TableLayout&) = delete;

    TableBox* table() const { return m_table; }
    void set_table(TableBox* table) { m_table = table; }

    // ---- building, while the table's tokens are read ----
    // Closes the previous row and appends this one (null for a row that
    // exists only because a cell spans into it); false when the list cannot
    // grow.
    [[nodiscard]] bool begin_row(RowBox* row);
    [[nodiscard]] bool add_cell(CellBox* cell);
    // The last row's cell count becomes the cells added since it began.
    void close_last_row();
    // Drops the last row entry and its cells; the new row count.
    uint32_t remove_last_row();
    // Borders, background and alignment pass from the table to its rows and
    // from each row to its cells; a cell padding without a value becomes the
    // table's cell padding.
    void inherit_decoration();
    // Closes the last row and places the cells in the grid; rows_complete
    // says the table ended within the rows read. False on a malformed grid
    // (overlapping spans, no rows or columns) or when memory runs out.
    [[nodiscard]] bool prepare_grid(bool rows_complete);

    // ---- geometry ----
    // In: the available width; out: the table width. Sets every cell's x and
    // width and the table box's x (0) and width.
    [[nodiscard]] bool layout_horizontal(int32_t& width_in_out, int32_t em);
    // In: the available height; out: the table height and how many rows fit.
    // break_rows are the ascending row indexes before which the table may be
    // cut; with none every row fits. Sets every cell's y and height and the
    // table box's y (0) and height.
    [[nodiscard]] bool layout_vertical(int32_t& height_in_out, uint32_t& rows_fitting_out,
        int32_t em, std::span<const uint32_t> break_rows);

    // ---- the steps, each with its own use ----
    // Row and column of every cell; false on overlapping spans or an empty
    // grid.
    [[nodiscard]] bool place_cells_in_grid();
    // Per column: minimum and preferred width (SIZE_AUTO: not fixed by a
    // width); gaps: column count + 1 border gaps. Percentages are shares of
    // available less the gaps.
    [[nodiscard]] bool column_widths(SizeArray& min_out, SizeArray& preferred_out,
        SizeArray& gaps_out, int32_t em, int32_t available) const;
    // Per row: height (SIZE_AUTO: sized by its content); gaps: row count + 1.
    [[nodiscard]] bool row_heights(
        SizeArray& heights_out, SizeArray& gaps_out, int32_t em, int32_t available) const;
    // Cell x and width from the column widths and gaps; cell y and height
    // from the row heights and gaps. False when memory runs out.
    [[nodiscard]] bool place_cells_x(const SizeArray& widths, const SizeArray& gaps);
    [[nodiscard]] bool place_cells_y(const SizeArray& heights, const SizeArray& gaps);

    // ---- state ----
    uint32_t row_entry_count() const { return m_rows.count(); }
    RowBox* row(uint32_t i) const { return m_rows[i]; }
    uint32_t cell_count() const { return m_cells.count(); }
    CellBox* cell(uint32_t i) const { return m_cells[i]; }
    uint32_t column_count() const { return m_column_count; }
    uint32_t row_count() const { return m_row_count; }
    uint32_t row_records_present() const { return m_row_records; }
    bool rows_complete() const { return m_rows_complete != 0; }

private:
    // The cells of row entry i that lie in the cell list: [first, end).
    void row_cell_range(uint32_t i, uint32_t& first, uint32_t& end) const;
    // Every cell that belongs to a row, in reading order.
    template <typename F> void for_each_row_cell(F&& f) const;
    // The cells of the rows that lie inside the grid the placement made, in
    // reading order; false when memory runs out.
    bool grid_cells(ChunkArray<CellBox*>& out) const;
    // Sum of the gaps, flags masked.
    static int64_t gap_total(const SizeArray& gaps) { return gaps.sum_sizes(); }

    ChunkArray<RowBox*> m_rows;
    ChunkArray<CellBox*> m_cells;
    uint32_t m_column_count = 0;
    uint32_t m_row_count = 0;
    TableBox* m_table = nullptr;
    uint32_t m_row_records = 0;
    uint8_t m_rows_complete = 0;
};

} // namespace quil
