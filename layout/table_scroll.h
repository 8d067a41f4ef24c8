// Table scrolling: a table whose laid-out content is wider or taller than
// the box it got on the page is shown through a visible box beside its
// scroll controls (the table button and the two indicator strips), shifted
// by a per-table scroll position kept in the page record. TableScroll holds
// the three control pictures and answers the geometry of the visible box
// and of the controls, draws the controls, scrolls and selects the tables
// of a laid-out page, finds the table under a point and adds the hot spots
// that call the page-script function move_table.
//
// A table keeps its scroll state while its page record is cached: the
// laid-out page borrows the record's list. Without the three pictures no
// table is scrollable; its content is drawn unclipped at its own size.
// User-interface thread.
#pragma once

#include "core/base/counted.h"
#include "core/chars/shared_wstring.h"
#include "core/containers/chunk_array.h"
#include "core/util/geometry.h"
#include "layout/inline_object.h"
#include "layout/layout_box.h"

#include <cstdint>
#include <optional>

namespace quil {

class DrawingContext;
class PageDrawingHost;
struct LaidOutPage;

// The scroll state of one scrollable table of a page, found by the table's
// document offset.
struct TableScrollState {
    uint8_t selected = 0;
    uint32_t table = 0;
    // The position at the start of the current drag or scroll command.
    int32_t kept_x = 0, kept_y = 0;
    // The position in use.
    int32_t scroll_x = 0, scroll_y = 0;
    // Content size minus visible size; a negative maximum counts as 0.
    int32_t maximum_x = 0, maximum_y = 0;

    // The position in use, each coordinate clamped to [0, maximum].
    Point clamped() const;
};
using TableScrollList = ChunkArray<TableScrollState>;

// The entry of a table, or null.
TableScrollState* find_table_state(TableScrollList* states, uint32_t table);

// Resource ids of the control pictures.
constexpr uint32_t TABLE_BUTTON_PICTURE = 400, TABLE_LEFT_PICTURE = 401, TABLE_RIGHT_PICTURE = 402;
// Pixels a click on an indicator strip scrolls.
constexpr int32_t TABLE_SCROLL_STEP = 40;
// The tables scroll_tables and toggle_table_selection act on besides one
// table's offset: the selected ones, and the selected ones or every table
// when none is selected.
constexpr int64_t TABLES_SELECTED = -1, TABLES_SELECTED_OR_ALL = -2;
// No table under a point.
constexpr int64_t NO_TABLE = -1;

class TableScroll {
public:
    explicit TableScroll(PageDrawingHost& host)
        : m_host(host)
    {
    }

    // Loads the three pictures from the view's resources, replacing and
    // releasing earlier ones; true.
    bool load_table_pictures();
    // Loads them when that was never done (the first paint of a view whose
    // formatter did not load them).
    void ensure_table_pictures()
    {
        if (!m_load_tried)
            load_table_pictures();
    }
    bool pictures_loaded() const;
    // A table is scrollable when the pictures are loaded and its placement
    // is narrower or lower than its laid-out size.
    bool is_scrollable(const TableBox& table) const;

    // False unless all three pictures are loaded.
    bool table_visible_box(const Rect& placement, Rect& visible) const;
    bool table_control_rects(const Rect& placement, Rect& visible, Rect& button, Rect& left_strip,
        Rect& right_strip) const;
    // The shift of the items inside a table: the visible box's place minus
    // the placement's, less the table's clamped scroll position. False
    // without the pictures.
    bool table_draw_offset(TableScrollList* states, const Rect& placement, uint32_t table,
        Rect& visible, Point& offset) const;
    // The frame of a selected table, the button and the indicators the
    // position allows, at the placement less the origin, within the clip.
    void draw_table_controls(DrawingContext& dc, const Point& origin, const Rect& placement,
        Colour background, const TableScrollState& state, const Rect& clip) const;
    // The three move_table hot spots of a scrollable table (the button only
    // with its picture) join the page's active items; a table that is not
    // scrollable gets none (false), and so does one whose items cannot grow.
    bool add_table_hot_spots(LaidOutPage& page, const TableBox& box, uint32_t table) const;

    // Kept = in use, for every table of the page.
    void remember_scroll_positions(LaidOutPage& page) const;
    // Scrolls the matching tables to kept + delta (clamped); rect gets the
    // visible boxes of the tables that moved. With redraw the moved pixels
    // are scrolled on the view and the exposed strips filled. Whether
    // anything moved.
    bool scroll_tables(
        LaidOutPage& page, const Point& delta, bool redraw, Rect& rect, int64_t which);
    // Flips the selection of one table, or with TABLES_SELECTED sets every
    // table to the opposite of the first one's; changed frames are drawn.
    // Whether any table changed.
    bool toggle_table_selection(LaidOutPage& page, int64_t which);
    // The first scrollable table whose visible box holds the point (NO_TABLE
    // when none); answers that table's selected flag.
    bool table_at_point(LaidOutPage& page, const Point& point, int64_t& table) const;
    // Drops the page's active items (built again on demand) and clears the
    // selection's shape.
    void drop_active_items(LaidOutPage& page);

    // The page-script function: with two arguments table n scrolls by
    // (second, 0) from its kept position; with any other number the
    // selection of table n (every table when the first argument is no
    // number) is toggled. Whether anything changed.
    bool move_table(
        LaidOutPage& page, uint32_t argument_count, std::optional<int64_t> first, int32_t second);
    // The page view's scroll command: the kept positions are refreshed, the
    // tables scroll by the delta, and when anything moved the active items
    // are dropped and the view repaints.
    bool scroll_table(LaidOutPage& page, int64_t which, const Point& delta);
    // The delta of a Control+arrow key (40 pixels); false for other keys.
    static bool table_key_delta(uint32_t key_code, Point& delta);

private:
    struct ScrollPicture {
        Ref<InlineObject> object;
        Size size;
    };
    void tile_picture(DrawingContext& dc, const ScrollPicture& picture, const Rect& strip) const;
    // The laid-out scrollable table of the offset on the page, or null.
    const TableBox* find_table(LaidOutPage& page, uint32_t table) const;
    void frame_visible_box(LaidOutPage& page, const TableBox& table, bool selected);

    PageDrawingHost& m_host;
    ScrollPicture m_pictures[3];
    bool m_load_tried = false;
};

} // namespace quil
