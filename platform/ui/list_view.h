// The native list view (class "SysListView32") in report mode: columns with
// titles, widths and alignment, rows that each carry a program value (the
// row's param, an item pointer to its owner) with texts per column, a small
// image, a selection, a drop highlight and label editing; rows are sorted by
// a comparison of their params that the owner gives.
//
// The control draws itself on the program's own surface with the program's
// fonts, and lets its parent take part in every cell's drawing through
// NM_CUSTOMDRAW (the cell's text background before, anything on top after,
// with the same device context), so an owner draws stars, icons and grid
// lines as it would on any other window. Its acts reach the parent as
// WM_NOTIFY with the list's id (header clicks with id 0 for the header's
// right click): clicks, right clicks, double clicks, keys, selection
// changes, column clicks, drag starts and label edits. Without a display the
// same control runs headless and tests drive it through deliver_mouse and
// deliver_key or the user_* calls below; the notifications are the same.
//
// A list shows at most LIST_VIEW_MAX_COLUMNS columns.
//
// User-interface thread only.
#pragma once

#include "platform/gfx/device_context.h"
#include "platform/gfx/surface.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quil::platform {

constexpr char LIST_VIEW_CLASS[] = "SysListView32";
constexpr int32_t LIST_VIEW_MAX_COLUMNS = 20;
// The header strip across the top, and the height of a row.
constexpr int32_t LIST_VIEW_HEADER_HEIGHT = 25;
constexpr int32_t LIST_VIEW_ROW_HEIGHT = 18;
// The size of the pictures of the list's image list.
constexpr int32_t LIST_VIEW_IMAGE_SIZE = 16;
// A drag starts when the pointer moves this far with the button down; when
// the rows change under the press (the owner made them again), the drag is
// of the row selected then.
constexpr int32_t LIST_VIEW_DRAG_DISTANCE = 4;

// Styles.
constexpr uint32_t LVS_REPORT = 0x0001;
constexpr uint32_t LVS_SINGLESEL = 0x0004;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
constexpr uint32_t LVS_EDITLABELS = 0x0200;
// Extended styles.
constexpr uint32_t LVS_EX_GRIDLINES = 0x0001;
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

// Row states.
constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_DROPHILITED = 0x0008;

constexpr int32_t I_IMAGENONE = -2;

// Notification codes (NotifyHeader::code), in the system's numbering;
// the id is the list's, 0 for the header.
constexpr int32_t NM_CLICK = -2;
constexpr int32_t NM_DBLCLK = -3;
constexpr int32_t NM_RCLICK = -5;
constexpr int32_t NM_CUSTOMDRAW = -12;
constexpr int32_t LVN_ITEMCHANGING = -100;
constexpr int32_t LVN_ITEMCHANGED = -101;
constexpr int32_t LVN_COLUMNCLICK = -108;
constexpr int32_t LVN_BEGINDRAG = -109;
constexpr int32_t LVN_KEYDOWN = -155;
constexpr int32_t LVN_BEGINLABELEDITW = -175;
constexpr int32_t LVN_ENDLABELEDITW = -176;
constexpr int32_t LVN_GETDISPINFOW = -177;

// Custom-draw stages and answers.
constexpr uint32_t CDDS_PREPAINT = 0x00000001;
constexpr uint32_t CDDS_POSTPAINT = 0x00000002;
constexpr uint32_t CDDS_ITEM = 0x00010000;
constexpr uint32_t CDDS_SUBITEM = 0x00020000;
constexpr uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr uint32_t CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
constexpr intptr_t CDRF_DODEFAULT = 0x00;
constexpr intptr_t CDRF_NOTIFYPOSTPAINT = 0x10;
constexpr intptr_t CDRF_NOTIFYITEMDRAW = 0x20;
constexpr intptr_t CDRF_NOTIFYSUBITEMDRAW = 0x20;

// Row and column notifications (NMLISTVIEW, NMITEMACTIVATE): the row (-1
// none), the column index (display position), the point in the list's
// client area, and for a change the states.
struct ListViewNotify {
    NotifyHeader header;
    int32_t item = -1;
    int32_t sub_item = 0;
    uint32_t new_state = 0, old_state = 0;
    IntPoint point;
    uintptr_t param = 0;
};

// LVN_KEYDOWN: the virtual key.
struct ListViewKeyNotify {
    NotifyHeader header;
    uint32_t vk = 0;
};

// LVN_BEGINLABELEDITW and LVN_ENDLABELEDITW; at the end text is null when the
// edit was cancelled. The answer to the beginning is true to refuse the
// edit; to the end, true to take the new text as the row's label.
struct ListViewLabelNotify {
    NotifyHeader header;
    int32_t item = -1;
    uintptr_t param = 0;
    const std::u16string* text = nullptr;
};

// NM_CUSTOMDRAW: the stage, the context the list draws with, the row's or
// cell's rectangle; at a sub-item's pre-paint the parent may change the
// text background and colour it is drawn with.
struct ListViewCustomDraw {
    NotifyHeader header;
    uint32_t stage = 0;
    DeviceContext* dc = nullptr;
    IntRect rect;
    int32_t item = -1;
    int32_t sub_item = 0;
    uintptr_t param = 0;
    ColorRef text_background = 0xFFFFFF;
    ColorRef text_colour = 0;
};

// LVN_GETDISPINFOW: the text of a cell of a row whose texts the parent
// keeps, asked for when the cell is shown or read; the parent fills text.
struct ListViewDisplayInfo {
    NotifyHeader header;
    int32_t item = -1;
    int32_t sub_item = 0;
    uintptr_t param = 0;
    std::u16string text;
};

struct ListViewColumnSpec {
    std::u16string title;
    int32_t width = 100;
    bool right_aligned = false;
    int32_t sub_item = 0; // the owner's id of the column
};

// Comparison of two rows' params for list_view_sort.
using ListViewCompare = int (*)(uintptr_t a, uintptr_t b, intptr_t data);

// Registers the class (a second call does nothing).
void register_list_view();
// A list as a child of parent at a rectangle, with the control id; WS_CHILD
// is added. Null when the parent is no window.
WindowHandle create_list_view(
    uint32_t id, uint32_t style, uint32_t extended_style, const IntRect& rect, WindowHandle parent);
bool is_list_view(WindowHandle window);
uint32_t list_view_id(WindowHandle list);
bool list_view_set_extended_style(WindowHandle list, uint32_t extended_style);
uint32_t list_view_extended_style(WindowHandle list);

// ---- columns (by display position) ----
// The column's position, or -1 when the list holds LIST_VIEW_MAX_COLUMNS
// already; a position past the end appends.
int32_t list_view_insert_column(WindowHandle list, int32_t position, const ListViewColumnSpec& c);
bool list_view_delete_column(WindowHandle list, int32_t position);
int32_t list_view_column_count(WindowHandle list);
// Null when there is no such column.
const ListViewColumnSpec* list_view_column(WindowHandle list, int32_t position);
bool list_view_set_column_width(WindowHandle list, int32_t position, int32_t width);

// ---- rows ----
// The row index, or -1. image I_IMAGENONE (or any negative) shows none.
int32_t list_view_insert_item(
    WindowHandle list, int32_t row, uintptr_t param, const std::u16string& text, int32_t image);
// The same with every column's text at once (by display position).
int32_t list_view_insert_item(WindowHandle list, int32_t row, uintptr_t param,
    std::vector<std::u16string> texts, int32_t image);
// A row whose cell texts the parent gives (LPSTR_TEXTCALLBACKW): the list
// asks with LVN_GETDISPINFOW whenever it shows or reads one, so a long list
// keeps no texts of its own; setting such a row's text only redraws it.
int32_t list_view_insert_callback_item(
    WindowHandle list, int32_t row, uintptr_t param, int32_t image);
bool list_view_set_item_text(
    WindowHandle list, int32_t row, int32_t column, const std::u16string& text);
std::u16string list_view_item_text(WindowHandle list, int32_t row, int32_t column);
bool list_view_delete_item(WindowHandle list, int32_t row);
bool list_view_delete_all_items(WindowHandle list);
// Deletes the rows whose flag is set (flags by row; rows past its end stay),
// in one pass; the number deleted.
int32_t list_view_delete_items(WindowHandle list, const std::vector<bool>& rows);
int32_t list_view_item_count(WindowHandle list);
// nullopt for a row that is not there.
std::optional<uintptr_t> list_view_item_param(WindowHandle list, int32_t row);
// The first row from start (inclusive) whose param is the value; -1 none.
int32_t list_view_find_param(WindowHandle list, uintptr_t param, int32_t start = 0);
bool list_view_set_item_image(WindowHandle list, int32_t row, int32_t image);
int32_t list_view_item_image(WindowHandle list, int32_t row); // I_IMAGENONE for none
// The states of the mask set to those of state (LVIS_*); selecting a row of
// a single-selection list clears the others. Sends LVN_ITEMCHANGING and
// LVN_ITEMCHANGED for every row whose state changes.
bool list_view_set_item_state(WindowHandle list, int32_t row, uint32_t state, uint32_t mask);
uint32_t list_view_item_state(WindowHandle list, int32_t row);
// The next row after start (-1: from the top) with every state of mask; -1 none.
int32_t list_view_next_item(WindowHandle list, int32_t start, uint32_t mask);
bool list_view_ensure_visible(WindowHandle list, int32_t row);
// The first row shown at the top.
int32_t list_view_top_index(WindowHandle list);
// The row's rectangle across every column, and a cell's (client coordinates).
bool list_view_item_rect(WindowHandle list, int32_t row, IntRect& out);
bool list_view_sub_item_rect(WindowHandle list, int32_t row, int32_t column, IntRect& out);
// The row at a client point (-1 none) and the column under it.
int32_t list_view_hit_test(WindowHandle list, IntPoint point, int32_t* column = nullptr);
// Orders the rows by the comparison of their params (stable).
// With sorted_rows, the first rows are in that order already: the others
// are sorted and merged in, which gives the order a whole sort gives.
bool list_view_sort(
    WindowHandle list, ListViewCompare compare, intptr_t data, int32_t sorted_rows = 0);
// Rows from first to last are drawn again.
bool list_view_redraw_items(WindowHandle list, int32_t first, int32_t last);
bool list_view_set_background(WindowHandle list, ColorRef colour);
// The font the list draws with (WM_SETFONT's, else Tahoma of 11 pixels).
FontRef list_view_font(WindowHandle list);
ColorRef list_view_background(WindowHandle list);

// ---- the image list: 16 by 16 pictures by index ----
// The new picture's index, -1 when it is missing or of another size.
int32_t list_view_add_image(WindowHandle list, const SurfaceRef& picture);
int32_t list_view_image_count(WindowHandle list);

// ---- label editing ----
// Asks the parent (LVN_BEGINLABELEDITW); when it allows, the row's label
// is being edited: true. The edit ends with user_end_label_edit, Return or
// Escape, or another click.
bool list_view_edit_label(WindowHandle list, int32_t row);
// The row being edited, -1 none.
int32_t list_view_editing_row(WindowHandle list);

// ---- the user's acts (display backends and tests) ----
// The user ends a label edit with a new text, or cancels it (nullopt). The
// parent's answer decides whether the label takes the text; its result.
bool user_end_label_edit(WindowHandle list, std::optional<std::u16string> text);

} // namespace quil::platform
