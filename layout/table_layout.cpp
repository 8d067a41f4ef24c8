// The table arithmetic: grid placement, column widths and their
// distribution, row heights with the choice of rows that fit, and the cell
// rectangles.
//
// Every sweep the steps describe per column or per row visits the cells
// bucketed by the column or row in which they end, so a table costs time in
// its cells plus its columns and rows, never their product.
#include "layout/table_layout.h"

#include <algorithm>

namespace quil {

namespace {

// Pages of the work arrays: one table may have many thousand columns.
constexpr uint8_t WORK_PAGE_SHIFT = 8;

int32_t clamp_pixels(int64_t v)
{
    return clamp_to_int32(v);
}

// a * b / c without an overflow in the product; c > 0.
int64_t mul_div(int64_t a, int64_t b, int64_t c)
{
    // The product is formed in 128 bits because both factors may be large sums. The quotient can
    // still exceed 64 bits when c is small, so it is clamped before narrowing. Division drops the
    // fraction toward zero, and callers must hand out the remainder themselves.
    __int128 v = __int128(a) * b / c;
    return int64_t(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

bool fill(SizeArray& array, uint32_t n, int32_t value)
{
    array.clear();
    if (!array.reserve(n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        if (!array.append(value))
            return false;
    return true;
}

// The slots come from at_extend after one reserve for all n, so the reserve is the step whose
// failure is reported. Old contents are dropped first, which lets a caller reuse an array, as
// row_heights does with its starts.
template <typename T> bool fill(ChunkArray<T>& array, uint32_t n, T value)
{
    array.clear();
    if (!array.reserve(n))
        return false;
    for (uint32_t i = 0; i < n; ++i)
        *array.at_extend(i) = value;
    return true;
}

// Stable counting sort of cells by a key below key_count; starts[k] is the
// index in out of the first cell with key k (key_count + 1 entries).
template <typename K>
bool bucket_cells(const ChunkArray<CellBox*>& in, K&& key, uint32_t key_count,
    ChunkArray<uint32_t>& starts, ChunkArray<CellBox*>& out)
{
    // UINT32_MAX keys are refused because key_count + 1 would wrap to zero entries.
    if (key_count == UINT32_MAX || !fill(starts, key_count + 1, 0u)
        || !fill(out, in.count(), static_cast<CellBox*>(nullptr)))
        return false;
    // Each cell is counted one slot above its key, so the running sum below turns counts into
    // start indexes. Keys 0, 2, 0 with key_count 3 count as 0, 2, 0, 1 and sum to starts 0, 2, 2,
    // 3: key 1 is an empty range.
    for (uint32_t i = 0; i < in.count(); ++i)
        ++starts[key(*in[i]) + 1];
    for (uint32_t k = 1; k <= key_count; ++k)
        starts[k] += starts[k - 1];
    // The write positions advance in a copy, since the caller still needs starts unchanged to find
    // its buckets.
    ChunkArray<uint32_t> next(WORK_PAGE_SHIFT);
    if (!fill(next, key_count, 0u))
        return false;
    for (uint32_t k = 0; k < key_count; ++k)
        next[k] = starts[k];
    // Visiting the input in order keeps equal keys in their old order. row_heights depends on this
    // when it sorts by column and then by last row.
    for (uint32_t i = 0; i < in.count(); ++i)
        out[next[key(*in[i])]++] = in[i];
    return true;
}

int32_t side_padding(const BoxSide& side, int32_t em, int32_t reference)
{
    // A negative padding would make the content wider than its box.
    return clamp_size(resolve_length(side.padding, em, reference));
}

// One axis of the grid: columns (x, width) or rows (y, height).
struct GridAxis {
    // Pointers to members let border_gaps and place_along serve both axes with one body. The
    // fields in COLUMNS and ROWS must therefore all belong to the same axis.
    uint32_t CellBox::*first;
    uint32_t CellBox::*span;
    BoxSideIndex before, after;
    int32_t LayoutBox::*position;
    int32_t LayoutBox::*extent;
};
constexpr GridAxis COLUMNS {&CellBox::column, &CellBox::column_span, SIDE_LEFT, SIDE_RIGHT,
    &LayoutBox::x, &LayoutBox::width};
constexpr GridAxis ROWS {
    &CellBox::row, &CellBox::row_span, SIDE_TOP, SIDE_BOTTOM, &LayoutBox::y, &LayoutBox::height};

// tracks + 1 gaps: before each track (and after the last) the widest border
// a cell puts there; reference is what percentages along the axis are shares
// of, the available size less the gaps.
bool border_gaps(const ChunkArray<CellBox*>& cells, uint32_t tracks, const GridAxis& axis,
    int32_t available, SizeArray& gaps, int32_t& reference)
{
    if (tracks == UINT32_MAX || !fill(gaps, tracks + 1, 0))
        return false;
    for (uint32_t c = 0; c < cells.count(); ++c) {
        const CellBox& cell = *cells[c];
        const BoxSide* sides = cell.box.decoration.sides;
        // The cells come from grid_cells, so first + span is at most tracks and both gap indexes
        // exist in the tracks + 1 entries.
        uint32_t first = cell.*axis.first, after = first + cell.*axis.span;
        // Neighbouring cells share one gap, and the wider border decides it instead of the sum: a
        // right border of 1 next to a left border of 3 gives a gap of 3.
        if (!gaps.set(first, std::max(gaps.size_at(first), sides[axis.before].border_width()))
            || !gaps.set(after, std::max(gaps.size_at(after), sides[axis.after].border_width())))
            return false;
    }
    reference = clamp_pixels(int64_t(available) - gaps.sum_sizes());
    return true;
}

// Each track starts after the gap before it; a cell runs from the start of
// its first track to the end of its last.
bool place_along(const ChunkArray<CellBox*>& cells, uint32_t tracks, const SizeArray& sizes,
    const SizeArray& gaps, const GridAxis& axis)
{
    // The sizes and gaps are built by other steps, so their lengths are checked once here, before
    // the loops index them by track.
    if (sizes.count() < tracks || gaps.count() < uint64_t(tracks) + 1)
        return false;
    ChunkArray<int64_t> start(WORK_PAGE_SHIFT);
    if (!fill(start, tracks, int64_t(0)))
        return false;
    int64_t pos = gaps.size_at(0);
    // With gaps 1, 2, 1 and sizes 10, 20 the tracks start at 1 and 13. A cell over both gets
    // position 1 and extent 13 + 20 - 1 = 32, which includes the gap of 2 between them.
    for (uint32_t k = 0; k < tracks; ++k) {
        start[k] = pos;
        pos += sizes.size_at(k) + int64_t(gaps.size_at(k + 1));
    }
    for (uint32_t c = 0; c < cells.count(); ++c) {
        CellBox& cell = *cells[c];
        // The span is at least 1 for cells from grid_cells, so last cannot fall below first.
        uint32_t first = cell.*axis.first, last = first + cell.*axis.span - 1;
        cell.box.*axis.position = clamp_pixels(start[first]);
        cell.box.*axis.extent = clamp_pixels(start[last] + sizes.size_at(last) - start[first]);
    }
    return true;
}

} // namespace

// A span of 0 counts as 1, so a cell occupies at least one track. Later steps compute the last
// track as first + span - 1 and need this.
uint32_t clamp_span(uint32_t span, uint32_t limit)
{
    return span == 0 ? 1 : span > limit ? limit : span;
}

// Negative sizes become 0 and large ones stop at MAX_TABLE_SIZE. Callers combine the result with
// SIZE_AUTO, so that limit must leave the flag's bit free.
int32_t clamp_size(int64_t size)
{
    return size < 0 ? 0 : size > MAX_TABLE_SIZE ? MAX_TABLE_SIZE : int32_t(size);
}

// Each side is clamped on its own before the sum, so a negative padding on one side cannot eat
// into the other side's.
int32_t horizontal_padding(const LayoutBox& box, int32_t em, int32_t reference)
{
    const BoxSide* sides = box.decoration.sides;
    return clamp_size(int64_t(side_padding(sides[SIDE_LEFT], em, reference))
        + side_padding(sides[SIDE_RIGHT], em, reference));
}

int32_t vertical_padding(const LayoutBox& box, int32_t em, int32_t reference)
{
    const BoxSide* sides = box.decoration.sides;
    return clamp_size(int64_t(side_padding(sides[SIDE_TOP], em, reference))
        + side_padding(sides[SIDE_BOTTOM], em, reference));
}

// ---- width distribution ----

bool distribute_width(int32_t target, const SizeArray& min, const SizeArray& preferred,
    SizeArray& out, uint32_t count)
{
    out.clear();
    // The count is cut to the shorter input, so no index below goes past either array; out may
    // then hold fewer entries than asked for.
    count = std::min({count, min.count(), preferred.count()});
    if (!out.reserve(count))
        return false;
    if (count == 0)
        return true;
    // A target equal to the minimums leaves nothing to share, so each column gets exactly its
    // minimum, fixed ones included.
    if (target == min.sum_sizes_prefix(count)) {
        for (uint32_t k = 0; k < count; ++k)
            if (!out.append(min.size_at(k)))
                return false;
        return true;
    }

    // Work in 64 bits: a column may be up to 2^30 wide and there may be
    // millions of them.
    ChunkArray<int64_t> width(WORK_PAGE_SHIFT);
    // A width of -1 marks a column not decided yet; the passes below test the sign to find the
    // auto columns still waiting.
    if (!fill(width, count, int64_t(-1)))
        return false;
    int64_t fixed_sum = 0, auto_pref = 0, auto_min = 0;
    uint32_t auto_count = 0;
    for (uint32_t k = 0; k < count; ++k) {
        if (!preferred.is_auto(k)) {
            width[k] = preferred.size_at(k);
            fixed_sum += width[k];
        } else {
            auto_pref += preferred.size_at(k);
            auto_min += min.size_at(k);
            ++auto_count;
        }
    }
    int64_t used = fixed_sum;
    if (fixed_sum <= target && auto_pref > 0) {
        int64_t rest = int64_t(target) - fixed_sum;
        // spare is the room beyond the fixed widths and the auto minimums. Take target 100, a
        // fixed 20, and autos with minimum 10 each preferring 20 and 100: spare is 60. The first
        // is offered 10 + 60 * 20 / 120 = 20 and is satisfied; the second is offered 60 of its 100
        // and is short.
        int64_t spare = int64_t(target) - auto_min - fixed_sum;
        int64_t short_pref = 0;
        for (uint32_t k = 0; k < count; ++k) {
            if (!preferred.is_auto(k))
                continue;
            int64_t mn = min.size_at(k), pr = preferred.size_at(k);
            if (mn + mul_div(spare, pr, auto_pref) < pr) {
                rest -= mn; // short: gets its minimum and a share of the rest
                short_pref += pr;
            } else {
                width[k] = pr;
                rest -= pr;
                used += pr;
            }
        }
        // The short columns are settled in a second pass because rest and short_pref are known
        // only after every auto column was judged. In the example above rest is 80 - 20 - 10 = 50,
        // so the short column gets 10 + 50 = 60 and the total is 100.
        for (uint32_t k = 0; k < count; ++k) {
            if (!preferred.is_auto(k) || width[k] >= 0)
                continue;
            int64_t pr = preferred.size_at(k);
            width[k] = min.size_at(k) + (short_pref > 0 ? mul_div(rest, pr, short_pref) : 0);
            used += width[k];
        }
    } else {
        // The fixed columns take all the room or the auto columns want none:
        // an auto column starts at its minimum and gets its share of the slack.
        for (uint32_t k = 0; k < count; ++k)
            if (width[k] < 0) {
                width[k] = min.size_at(k);
                used += width[k];
            }
    }

    // used is now the sum of all widths. Whatever rounding or the branches above left over is
    // handed out here, so that before the final clamp the widths add up to target.
    int64_t slack = int64_t(target) - used;
    if (auto_count == 0) {
        // Without auto columns a slack of more than one pixel per column is spread evenly and the
        // last column takes the rest. Three columns of 10 with target 37 become 12, 12, 13; with
        // target 32 they become 10, 10, 12.
        if (slack > int64_t(count)) {
            int64_t share = slack / count;
            for (uint32_t k = 0; k < count; ++k)
                width[k] += share;
            slack -= share * count;
        }
        width[count - 1] += slack;
    } else {
        // Only auto columns take the slack here, and the last of them also takes the remainder: 7
        // pixels over two auto columns are added as 3 and 4.
        int64_t share = slack / auto_count;
        uint32_t last = 0;
        for (uint32_t k = 0; k < count; ++k)
            if (preferred.is_auto(k)) {
                width[k] += share;
                last = k;
            }
        width[last] += slack - share * auto_count;
    }
    for (uint32_t k = 0; k < count; ++k)
        if (!out.append(clamp_size(width[k])))
            return false;
    return true;
}

// ---- building ----

TableLayout::TableLayout(TableBox* table)
    : m_rows(4)
    , m_cells(4)
    , m_table(table)
{
}

// A row is known by the range of cells added after it, so the order of calls is begin_row, then
// add_cell for each of its cells. A null row takes a place in the list but has no cell range of
// its own.
bool TableLayout::begin_row(RowBox* row)
{
    // The previous row must be closed before the new one is appended, because closing works on the
    // last non-null row in the list.
    close_last_row();
    if (row) {
        row->first_cell = m_cells.count();
        row->cell_count = 0;
    }
    return m_rows.append(row) >= 0;
}

// The pointer is kept, and the later steps write grid places and rectangles through it, so the
// cell must stay where it is until the layout is done.
bool TableLayout::add_cell(CellBox* cell)
{
    return m_cells.append(cell) >= 0;
}

// The count is worked out afresh from the cell list, so calling this again for the same row is
// harmless; begin_row and prepare_grid both do.
void TableLayout::close_last_row()
{
    for (uint32_t i = m_rows.count(); i-- > 0;) {
        RowBox* row = m_rows[i];
        if (!row)
            continue;
        row->cell_count = m_cells.count() > row->first_cell ? m_cells.count() - row->first_cell : 0;
        return;
    }
}

// Takes back the latest begin_row with the cells added since, and returns how many rows remain. A
// null row has no range, so no cells are dropped with it.
uint32_t TableLayout::remove_last_row()
{
    if (m_rows.is_empty())
        return 0;
    RowBox* row = m_rows.back();
    if (row && row->first_cell < m_cells.count())
        m_cells.drop_back(m_cells.count() - row->first_cell);
    m_rows.drop_back(1);
    return m_rows.count();
}

void TableLayout::row_cell_range(uint32_t i, uint32_t& first, uint32_t& end) const
{
    const RowBox* row = m_rows[i];
    first = end = 0;
    if (!row)
        return;
    // A row's numbers come from the flow's records: keep them inside the list.
    first = std::min(row->first_cell, m_cells.count());
    end = first + std::min(row->cell_count, m_cells.count() - first);
}

template <typename F> void TableLayout::for_each_row_cell(F&& f) const
{
    for (uint32_t i = 0; i < m_rows.count(); ++i) {
        uint32_t first, end;
        row_cell_range(i, first, end);
        for (uint32_t c = first; c < end; ++c)
            if (m_cells[c])
                f(*m_cells[c], i);
    }
}

bool TableLayout::grid_cells(ChunkArray<CellBox*>& out) const
{
    out.clear();
    bool ok = true;
    for_each_row_cell([&](CellBox& cell, uint32_t) {
        // The sums are made in 64 bits so that a large index plus a span cannot wrap and look
        // small. Bucket keys and track indexes in the later steps rely on this filter.
        bool inside = uint64_t(cell.column) + cell.column_span <= m_column_count
            && uint64_t(cell.row) + cell.row_span <= m_row_count && cell.column_span > 0
            && cell.row_span > 0;
        if (inside && ok)
            ok = out.append(&cell) >= 0;
    });
    return ok;
}

void TableLayout::inherit_decoration()
{
    if (!m_table)
        return;
    for (uint32_t i = 0; i < m_rows.count(); ++i) {
        RowBox* row = m_rows[i];
        if (!row)
            continue;
        // The row inherits before its cells do, so what it takes from the table can pass on to
        // them. The table's cell padding is offered last, after inheritance has had its chance.
        row->box.decoration.inherit_from(m_table->box.decoration, ALL_SIDES);
        uint32_t first, end;
        row_cell_range(i, first, end);
        for (uint32_t c = first; c < end; ++c) {
            CellBox* cell = m_cells[c];
            if (!cell)
                continue;
            cell->box.decoration.inherit_from(row->box.decoration, ALL_SIDES);
            cell->box.decoration.default_paddings(m_table->cell_padding);
        }
    }
}

// Rows are placed from the top and each cell goes to the first free column. If A spans two rows at
// column 0 and B follows it, free_from is 2, 1 after row 0; in row 1 column 0 is still held, so
// the first cell lands in column 1.
bool TableLayout::place_cells_in_grid()
{
    m_column_count = m_row_count = 0;
    // For every column, the first row at which it is free again.
    ChunkArray<uint32_t> free_from(WORK_PAGE_SHIFT);
    bool ok = true;
    for (uint32_t i = 0; i < m_rows.count() && ok; ++i) {
        uint32_t first, end;
        row_cell_range(i, first, end);
        uint32_t b = 0;
        for (uint32_t c = first; c < end && ok; ++c) {
            CellBox* cell = m_cells[c];
            if (!cell)
                continue;
            // The clamped spans are written back to the cell, because every later step reads them
            // from there.
            cell->column_span = clamp_span(cell->column_span, MAX_COLUMN_SPAN);
            cell->row_span = clamp_span(cell->row_span, MAX_ROW_SPAN);
            while (b < free_from.count() && free_from[b] > i)
                ++b;
            uint64_t span_end = uint64_t(b) + cell->column_span;
            uint64_t row_end = uint64_t(i) + cell->row_span;
            if (span_end >= UINT32_MAX || row_end >= UINT32_MAX)
                return false;
            cell->row = i;
            cell->column = b;
            if (span_end > free_from.count()) {
                uint32_t old = free_from.count();
                if (!free_from.reserve(uint32_t(span_end)))
                    return false;
                for (uint32_t k = old; k < span_end; ++k)
                    *free_from.at_extend(k) = 0;
            }
            // The search above only checked the first column of the span. A wide cell may start in
            // a free column and still run into one held from above; the grid is then refused
            // rather than overlapped.
            for (uint32_t k = b; k < span_end; ++k) {
                if (free_from[k] > i)
                    return false; // a span from above still holds this column
                free_from[k] = uint32_t(row_end);
            }
            // A row span can reach below the last row read, so the grid may have more rows than
            // the list. prepare_grid evens them out.
            m_row_count = std::max(m_row_count, uint32_t(row_end));
            b = uint32_t(span_end);
            m_column_count = std::max(m_column_count, b);
        }
    }
    return m_column_count != 0 && m_row_count != 0;
}

bool TableLayout::prepare_grid(bool rows_complete)
{
    close_last_row();
    // Taken before the list is padded below, so layout_vertical can tell rows that were read from
    // rows that exist only through spans.
    m_row_records = m_rows.count();
    if (!place_cells_in_grid())
        return false;
    // Rows without cells at the end (an empty TR) are rows of no height, not
    // a reason to drop the table and its text.
    m_row_count = std::max(m_row_count, m_rows.count());
    if (!m_rows.reserve(m_row_count))
        return false;
    // Null entries stand for the rows only spans reach, so the list has one entry for each grid
    // row.
    while (m_rows.count() < m_row_count)
        if (m_rows.append(nullptr) < 0)
            return false;
    m_rows_complete = rows_complete ? 1 : 0;
    return true;
}

// ---- columns ----

bool TableLayout::column_widths(SizeArray& min_out, SizeArray& preferred_out, SizeArray& gaps_out,
    int32_t em, int32_t available) const
{
    const uint32_t columns = m_column_count;
    min_out.clear();
    preferred_out.clear();
    ChunkArray<CellBox*> cells(WORK_PAGE_SHIFT);
    int32_t reference = 0;
    if (!grid_cells(cells) || !border_gaps(cells, columns, COLUMNS, available, gaps_out, reference))
        return false;

    // One sweep per column over the cells that end in it, in reading order.
    ChunkArray<uint32_t> starts(WORK_PAGE_SHIFT);
    ChunkArray<CellBox*> by_last(WORK_PAGE_SHIFT);
    if (!bucket_cells(
            cells, [](const CellBox& cell) { return cell.column + cell.column_span - 1; }, columns,
            starts, by_last)
        || !min_out.reserve(columns) || !preferred_out.reserve(columns))
        return false;
    // e gathers the column's minimum and d its preferred width, which carries SIZE_AUTO until a
    // fixed cell is met. Columns to the left already have entries, so a spanning cell asks this
    // column only for what they do not hold.
    for (uint32_t i = 0; i < columns; ++i) {
        int64_t e = 0;
        int32_t d = SIZE_AUTO;
        for (uint32_t c = starts[i]; c < starts[i + 1]; ++c) {
            const CellBox& cell = *by_last[c];
            const LayoutLength spec = cell.box.width_spec;
            int64_t p = resolve_length(spec, em, reference);
            int64_t pad = horizontal_padding(cell.box, em, reference);
            // Padding comes on top of a width that is not a percentage, while a percentage
            // includes it and is only raised to the padding. A width of 50 with 8 of padding asks
            // for 58; a percentage that resolves to 5 asks for 8.
            if (!spec.is_percent())
                p += pad;
            else
                p = std::max(p, pad);
            const bool fixed = !spec.is_auto();
            // A fixed cell's minimum is its specified width, whatever its content needs; an auto
            // cell needs its content plus padding and prefers no less.
            int64_t m = fixed ? p : pad + std::max(cell.content_width, 0);
            if (!fixed)
                p = std::max(p, m);
            const uint32_t span = cell.column_span;
            for (uint32_t k = cell.column; k < i; ++k) {
                p -= preferred_out.size_at(k);
                m -= min_out.size_at(k);
            }
            if (m > 0 && span > 1) {
                m -= e;
                if (m > 0) {
                    // The cell needs more than its columns hold: the earlier
                    // columns of the span take the excess, the auto ones first.
                    uint32_t receivers = 0;
                    for (uint32_t k = cell.column; k < i; ++k)
                        receivers += preferred_out.is_auto(k) ? 1 : 0;
                    // Example: a span of three needs 60, its first two columns are auto at 10 each
                    // and e is 5. The excess is 35, the share 17, so they grow to 27 and the
                    // remaining 1 raises e to 6: 27 + 27 + 6 = 60. With no auto column the divisor
                    // is the whole span, so this column keeps a share too and the divisor is never
                    // 0.
                    const bool all = receivers == 0;
                    const int64_t share = m / (all ? span : receivers);
                    for (uint32_t k = cell.column; k < i; ++k) {
                        if (!all && !preferred_out.is_auto(k))
                            continue;
                        int32_t grown = clamp_size(int64_t(min_out.size_at(k)) + share);
                        m -= share;
                        if (!min_out.set(k, grown))
                            return false;
                        // The preferred width follows when the minimum grows past it, so these
                        // columns do not prefer less than they need.
                        if (preferred_out.size_at(k) < grown && !preferred_out.set(k, grown))
                            return false;
                    }
                    // What is left stands on top of what this column already
                    // needs, so the span holds the whole cell.
                    e += m;
                }
            } else {
                e = std::max(e, m);
            }
            const int32_t pw = clamp_size(p);
            // The first fixed width replaces an auto one even if it is smaller, later fixed ones
            // keep the largest, and later auto cells no longer count: auto 80, fixed 50, auto 90,
            // fixed 60 ends at 60.
            if (d & SIZE_AUTO)
                d = fixed ? pw : std::max(strip_auto(d), pw) | SIZE_AUTO;
            else if (fixed && pw > d)
                d = pw;
        }
        if (!min_out.append(clamp_size(e)) || !preferred_out.append(d))
            return false;
    }
    return true;
}

bool TableLayout::place_cells_x(const SizeArray& widths, const SizeArray& gaps)
{
    ChunkArray<CellBox*> cells(WORK_PAGE_SHIFT);
    return grid_cells(cells) && place_along(cells, m_column_count, widths, gaps, COLUMNS);
}

// width_in_out brings the room available and returns the table's width. It is left alone on
// failure.
bool TableLayout::layout_horizontal(int32_t& width_in_out, int32_t em)
{
    if (!m_table)
        return false;
    const LayoutLength spec = m_table->box.width_spec;
    const int32_t b = spec.is_auto() ? width_in_out : resolve_length(spec, em, width_in_out);
    SizeArray min, preferred, gaps, widths;
    if (!column_widths(min, preferred, gaps, em, b))
        return false;
    const int64_t pref_sum = preferred.sum_sizes(), min_sum = min.sum_sizes();
    const int64_t gap_sum = gap_total(gaps);
    int64_t width;
    // With gaps 4, minimums 40 and preferred 100, an auto table takes 104 of a room of 200, all of
    // a room of 80, and 44 in a room of 30, overflowing rather than going below its minimums. A
    // table with its own width of 200 keeps 200.
    if (b < gap_sum + pref_sum)
        width = std::max<int64_t>(b, gap_sum + min_sum);
    else
        width = spec.is_auto() ? gap_sum + pref_sum : b;
    const int32_t table_width = clamp_pixels(width);
    if (!distribute_width(
            clamp_pixels(table_width - gap_sum), min, preferred, widths, m_column_count)
        || !place_cells_x(widths, gaps))
        return false;
    m_table->box.x = 0;
    m_table->box.width = table_width;
    width_in_out = table_width;
    return true;
}

// ---- rows ----

bool TableLayout::row_heights(
    SizeArray& heights_out, SizeArray& gaps_out, int32_t em, int32_t available) const
{
    const uint32_t rows = m_row_count;
    heights_out.clear();
    ChunkArray<CellBox*> cells(WORK_PAGE_SHIFT);
    int32_t reference = 0;
    if (!grid_cells(cells) || !border_gaps(cells, rows, ROWS, available, gaps_out, reference))
        return false;

    // The cells that end in each row, from the left: sorted by column first,
    // then (keeping that order) by their last row.
    ChunkArray<uint32_t> starts(WORK_PAGE_SHIFT);
    ChunkArray<CellBox*> by_column(WORK_PAGE_SHIFT), by_last(WORK_PAGE_SHIFT);
    if (!bucket_cells(
            cells, [](const CellBox& cell) { return cell.column; }, m_column_count, starts,
            by_column)
        || !bucket_cells(
            by_column, [](const CellBox& cell) { return cell.row + cell.row_span - 1; }, rows,
            starts, by_last))
        return false;
    // Heights of the rows so far, summed, for the rows a span covers.
    ChunkArray<int64_t> before(WORK_PAGE_SHIFT);
    // before[i] is the height of the rows above row i, so the rows a span covers cost one
    // subtraction however long the span is.
    if (!fill(before, rows + 1, int64_t(0)) || !heights_out.reserve(rows))
        return false;
    for (uint32_t i = 0; i < rows; ++i) {
        int64_t tallest = 0;
        bool found = false, sized_by_content = true;
        for (uint32_t c = starts[i]; c < starts[i + 1]; ++c) {
            const CellBox& cell = *by_last[c];
            LayoutLength spec = cell.box.height_spec;
            // The row's own height applies to an auto cell only when it covers that single row; a
            // spanning cell would otherwise claim one row's height for several.
            if (spec.is_auto() && cell.row_span == 1 && m_rows[cell.row])
                spec = m_rows[cell.row]->box.height_spec;
            int64_t h = resolve_length(spec, em, reference);
            int64_t pad = vertical_padding(cell.box, em, reference);
            if (!spec.is_percent())
                h += pad;
            else
                h = std::max(h, pad);
            int64_t content = pad + std::max(cell.content_height, 0);
            // A cell is charged to its last row with what the rows above leave over: 50 high over
            // two rows, the first 20, asks 30 of the second. The result may be negative, which is
            // why found, and not a start value of 0, marks the first cell.
            int64_t need = std::max(content, h) - (before[i] - before[cell.row]);
            // On equal needs the leftmost cell stays in charge, and with it the decision whether
            // the row counts as sized by content.
            if (!found || need > tallest) {
                tallest = need;
                sized_by_content = h <= content;
                found = true;
            }
        }
        // A row in which no cell ends gets height 0 and counts as auto, so it can still be
        // stretched.
        int32_t height = clamp_size(tallest);
        if (!heights_out.append(sized_by_content ? height | SIZE_AUTO : height))
            return false;
        before[i + 1] = before[i] + height;
    }
    return true;
}

bool TableLayout::place_cells_y(const SizeArray& heights, const SizeArray& gaps)
{
    ChunkArray<CellBox*> cells(WORK_PAGE_SHIFT);
    return grid_cells(cells) && place_along(cells, m_row_count, heights, gaps, ROWS);
}

bool TableLayout::layout_vertical(int32_t& height_in_out, uint32_t& rows_fitting_out, int32_t em,
    std::span<const uint32_t> break_rows)
{
    if (!m_table)
        return false;
    const int32_t available = height_in_out;
    const LayoutLength spec = m_table->box.height_spec;
    const int32_t b = spec.is_auto() ? available : resolve_length(spec, em, available);
    SizeArray heights, gaps;
    if (!row_heights(heights, gaps, em, b))
        return false;
    const uint32_t rows = m_row_count;

    uint32_t fitting = rows;
    // A break row k means the table may be cut before row k; the list must ascend, since next only
    // moves forward. An empty list means the table is not cut.
    if (!break_rows.empty()) {
        int64_t total = gaps.size_at(0);
        bool have_break = false;
        uint32_t last_good = 0;
        size_t next = 0;
        for (uint32_t k = 0; k < rows; ++k) {
            while (next < break_rows.size() && break_rows[next] < k)
                ++next;
            if (next < break_rows.size() && break_rows[next] == k) {
                last_good = k;
                have_break = true;
                ++next;
            }
            total += int64_t(gaps.size_at(k + 1)) + heights.size_at(k);
            // With 100 available, no gaps, four rows of 40 and breaks 1, 2, 3, the total passes
            // 100 in row 2, so two rows stay. Before the first break nothing can be cut, and the
            // rows run over. A break at 0 allows a result of 0 rows.
            if (have_break && total > available) {
                fitting = last_good;
                break;
            }
        }
        // Rows that exist only through spans of rows not read yet cannot
        // end this part of the table.
        if (fitting > m_row_records && !rows_complete())
            fitting = std::min(break_rows.back(), rows);
    }

    // Only a table that stays whole is stretched to its own height, and only its auto rows grow.
    // With a height of 100, no gaps, an auto row of 30 and a fixed one of 40, the auto row becomes
    // 60.
    if (fitting == rows && !spec.is_auto()) {
        int64_t extra = int64_t(b) - gap_total(gaps) - heights.sum_sizes();
        uint32_t auto_rows = 0;
        for (uint32_t k = 0; k < rows; ++k)
            auto_rows += heights.is_auto(k) ? 1 : 0;
        if (extra >= 1 && auto_rows > 0) {
            const int64_t share = extra / auto_rows;
            for (uint32_t k = 0; k < rows; ++k)
                if (heights.is_auto(k)
                    && !heights.set(k, clamp_size(heights.size_at(k) + share) | SIZE_AUTO))
                    return false;
        }
    }

    // One gap more than the rows is summed, so the border below the last kept row is included: two
    // rows of 40 with gaps of 1 make 83. The height comes from the rows, not from b, so the box
    // matches what it holds.
    const int32_t height
        = clamp_pixels(gaps.sum_sizes_prefix(fitting + 1) + heights.sum_sizes_prefix(fitting));
    // Cells of rows past the cut are placed too; only the table's height stops at the rows that
    // fit.
    if (!place_cells_y(heights, gaps))
        return false;
    m_table->box.y = 0;
    m_table->box.height = height;
    height_in_out = height;
    rows_fitting_out = fitting;
    return true;
}

} // namespace quil
