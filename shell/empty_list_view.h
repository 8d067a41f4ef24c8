// The owner-drawn list view of the shell's lists (library, reading lists,
// annotations, news, stores): the native report list (platform/ui/list_view.h)
// dressed with columns chosen from a column table, rows of item objects that
// supply their own texts, order and cell drawing, alternating row colours, a
// grid line of 0xC8C8C8 at the right edge of each cell, sorting by a clicked
// column, "This list is empty" over an empty list, and the list's
// notifications turned into virtual operations that derived lists implement.
//
// The list does not own its items: each row's param is an item pointer that
// the owner keeps alive while the row exists. The parent window hands every
// WM_NOTIFY it receives to on_notify.
//
// Typical use:
//     list.create(view_window, 9972, LVS_REPORT | LVS_SINGLESEL, LVS_EX_FULLROWSELECT);
//     list.set_columns(table, count);
//     list.insert_item(&item, list.row_count());
//
// User-interface thread only.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/loop/window.h"
#include "platform/ui/list_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class EmptyListView;
class ImageList;

// One row of a column table (owned by the caller; the list changes the
// visible flags and widths of the entries the user changes).
struct ListViewColumn {
    int32_t id = 0; // also the position at which the column is inserted
    uint32_t title = 0; // string-table id
    const char16_t* field_key = nullptr; // the item value the column shows
    int32_t width = 0; // pixels
    bool visible = false;
    int32_t kind = 0; // interpreted by the items; kind 5 is right-aligned
    const char16_t* section = nullptr; // settings section of lists that save their columns
};

// The column kind the list right-aligns (file sizes).
inline constexpr int32_t COLUMN_KIND_RIGHT_ALIGNED = 5;

// What the list requires of a row object.
class ListViewItem {
public:
    virtual ~ListViewItem() = default;
    // The text for the column (at most 255 UTF-16 units); empty for none.
    virtual std::u16string column_text(int32_t column) = 0;
    // Negative, 0 or positive against the other item on the column.
    virtual int32_t compare(ListViewItem& other, int32_t column) = 0;
    // Paints extra content of a cell after the list drew it.
    virtual void draw_cell(EmptyListView& list, int32_t column, platform::DeviceContext& dc,
        const platform::IntRect& cell)
    {
    }

    int32_t image = -1; // -1 for none
    bool inserted = false; // set while the item has a row
};

// The light grey of the grid line at each cell's right edge, and the empty
// list's text colour (COLORREF).
inline constexpr platform::ColorRef LIST_GRID_COLOUR = 0xC8C8C8;
inline constexpr platform::ColorRef LIST_EMPTY_TEXT_COLOUR = 0x999999;
// The empty text's area starts this far below the list's top (under the header).
inline constexpr int32_t LIST_EMPTY_TEXT_TOP = 25;
// The icons loaded at creation for derived lists: the link arrow and the
// rating star.
inline constexpr uint32_t ICON_LIST_LINK = 211;
inline constexpr uint32_t ICON_LIST_STAR = 227;

class EmptyListView {
public:
    EmptyListView();
    virtual ~EmptyListView();
    EmptyListView(const EmptyListView&) = delete;
    EmptyListView& operator=(const EmptyListView&) = delete;

    // Creates the list with WS_CHILD, no title and zero size, the extended
    // style, the image list and the icons; false when the window cannot be
    // created.
    bool create(platform::WindowHandle parent, uint32_t control_id, uint32_t style,
        uint32_t extended_style);
    platform::WindowHandle window() const { return m_window; }
    platform::WindowHandle parent() const { return m_parent; }
    uint32_t control_id() const { return m_control_id; }

    // ---- virtual operations, in slot order ----
    virtual void move(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void insert_column(ListViewColumn& column);
    virtual intptr_t on_drag_over(uintptr_t wparam, intptr_t lparam) { return 0; }
    virtual void on_click(
        ListViewItem* item, int32_t column, const platform::IntRect& cell, platform::IntPoint point)
    {
    }
    virtual void on_right_click(
        ListViewItem* item, int32_t column, const platform::IntRect& cell, platform::IntPoint point)
    {
    }
    virtual void on_double_click(ListViewItem* item) { }
    virtual void on_selected(ListViewItem* item) { }
    virtual void on_selection_changing(ListViewItem* item) { }
    virtual void on_header_right_click() { }
    // True when the key was handled.
    virtual bool on_key_down(uint32_t vk) = 0;
    // True takes the new label.
    virtual bool on_end_label_edit(ListViewItem* item, const std::u16string& text) { return false; }
    // The label edit ended without a new text.
    virtual void on_cancel_label_edit(ListViewItem* item) { }
    // True allows editing the item's label.
    virtual bool on_begin_label_edit(ListViewItem* item) { return false; }
    // A drag of the item's row started (the drag target holds the mouse).
    virtual void on_drag_start(ListViewItem* item) { }

    // ---- columns ----
    void set_columns(ListViewColumn* table, int32_t count);
    ListViewColumn* column_table() const { return m_columns; }
    int32_t column_table_size() const { return m_column_count; }
    // The field key of table entry index; null outside the table.
    const char16_t* column_data(int32_t index) const;
    // Drops the id from the shown columns; true when the list removed it.
    bool remove_column(int32_t column_id);
    // The ids of the shown columns in display order.
    const std::vector<int32_t>& visible_columns() const { return m_visible; }
    // The display position of a column id, -1 when it is not shown.
    int32_t column_position(int32_t column_id) const;

    // ---- rows ----
    // The row index, -1 when item is null.
    int32_t insert_item(ListViewItem* item, int32_t position);
    int32_t find_item(const ListViewItem* item) const;
    bool set_item_image(int32_t row, int32_t image);
    int32_t item_image(int32_t row) const;
    void clear();
    bool delete_row(int32_t row);
    int32_t row_count() const;
    int32_t selected_row() const;
    ListViewItem* selected_item() const;
    // Null for a negative row or a row that is not there.
    ListViewItem* item_at(int32_t row) const;
    bool selected_rect(platform::IntRect& out) const;
    void select_row(int32_t row);
    bool edit_label(int32_t row);
    // Appends to the image list; the picture's index or -1.
    int32_t add_icon(const platform::SurfaceRef& icon);
    int32_t add_icon_resource(uint32_t icon_id);
    void set_background(platform::ColorRef colour);
    void set_redraw(bool on, bool invalidate);
    bool redraw_enabled() const { return m_redraw; }
    void redraw_all();
    void refresh_row(int32_t row);
    void refresh_selected();
    void refresh_column(int32_t index);
    void sort(int32_t column_id, bool ascending);
    void resort();
    int32_t sort_column() const { return m_sort_column; }
    bool sort_ascending() const { return m_sort_ascending; }
    intptr_t end_drag();
    void show(bool visible);
    bool is_visible() const;
    void enable_drag(bool enabled, platform::WindowHandle target)
    {
        m_drag_enabled = enabled;
        m_drag_target = target;
    }
    bool dragging() const { return m_dragging; }

    // The parent's WM_NOTIFY: its result.
    intptr_t on_notify(uint32_t sender_id, const platform::NotifyHeader* header);

    // Row colours by parity (COLORREF).
    void set_row_colours(platform::ColorRef even, platform::ColorRef odd)
    {
        m_even_colour = even;
        m_odd_colour = odd;
    }
    platform::ColorRef row_colour(int32_t row) const
    {
        return row % 2 == 0 ? m_even_colour : m_odd_colour;
    }

    // Cell painters for ListViewItem::draw_cell: the link icon once, 17
    // pixels left of the cell's right edge; the star n times, 16 pixels
    // apart, from 5 pixels right of the cell's left edge; both at the top.
    void draw_link_icon(platform::DeviceContext& dc, const platform::IntRect& cell) const;
    void draw_stars(platform::DeviceContext& dc, const platform::IntRect& cell, int32_t n) const;

protected:
    // Told before every sort, with the column sorted by (derived lists keep
    // their rows' sort keys for one sort).
    virtual void prepare_sort(int32_t column_id) { }
    // The sort again over rows whose first sorted_rows are in its order.
    void resort_merging(int32_t sorted_rows);

private:
    static intptr_t subclass_proc(
        platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam);
    static int compare_items(uintptr_t a, uintptr_t b, intptr_t self);
    intptr_t custom_draw(platform::ListViewCustomDraw& cd);
    void paint_empty_text();
    void fill_column_texts(int32_t position);

    platform::WindowHandle m_window = nullptr;
    platform::WindowHandle m_parent = nullptr;
    uint32_t m_control_id = 0;
    platform::WindowProc m_previous_proc = nullptr;
    platform::ColorRef m_even_colour = 0xFFFFFF;
    platform::ColorRef m_odd_colour = 0xFFFFFF;
    std::unique_ptr<ImageList> m_icons; // the link and the star
    int32_t m_sort_column = 0;
    bool m_sort_ascending = true;
    std::vector<int32_t> m_visible;
    ListViewColumn* m_columns = nullptr;
    int32_t m_column_count = 0;
    bool m_dragging = false;
    platform::WindowHandle m_drag_target = nullptr;
    bool m_drag_enabled = false;
    bool m_redraw = true;
};

} // namespace quil
