// The report list view: its rows and columns, its drawing with the
// parent's custom-draw turns, and the mouse and keys turned into the
// parent's notifications.
#include "platform/ui/list_view.h"

#include "platform/ui/kit/kit_types.h"
#include "platform/ui/native_controls.h"
#include "platform/ui/scroll_bar.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quil::platform {

namespace {

// Draws a report-style list and turns mouse and key input into notifications to the parent window.
// The state of each list sits in a table keyed by window handle, filled at WM_CREATE and erased at
// WM_NCDESTROY; the public functions look it up there, and list_proc hands messages to the helpers
// that work on it. A notification runs the parent's code in the middle of an operation, and that
// code may change rows or destroy the list, so the record is looked up again before further use.
// Changes mark the window for repainting, and the paint updates the scroll bar and asks the parent
// for colours and callback texts.
struct Row {
    // The owner's value for the row. It is handed back in notifications and is all that a sort
    // comparison sees.
    uintptr_t param = 0;
    // Column inserts and deletes shift these along with the columns. The vector may be shorter
    // than the column list; a missing text reads as empty.
    std::vector<std::u16string> texts; // by display position
    bool callback = false; // the parent gives the texts
    // Index into the list's images. An index outside them draws no picture and leaves no gap
    // before the text.
    int32_t image = I_IMAGENONE;
    uint32_t state = 0;
};

// Everything known about one list. The same type also carries the id and the two styles to
// WM_CREATE, where only those three fields are copied.
struct ListRecord {
    uint32_t id = 0;
    uint32_t style = 0;
    uint32_t extended_style = 0;
    std::vector<ListViewColumnSpec> columns;
    std::vector<Row> rows;
    std::vector<SurfaceRef> images;
    ColorRef background = 0xFFFFFF;
    int32_t top = 0; // first row shown
    // While this is false, invalidate does nothing, so many rows can be changed without a repaint
    // for each. Setting it back to true does not repaint by itself.
    bool redraw = true;
    // Null until it is first needed, and again after a WM_SETFONT without a font; list_font then
    // makes the default.
    FontRef font;
    // The label being edited and its edit control.
    int32_t editing = -1;
    WindowHandle edit = nullptr;
    // The edit control's own procedure, which edit_proc calls for whatever it does not handle
    // itself.
    WindowProc edit_proc = nullptr;
    // The left button's press, for drags.
    bool left_down = false;
    IntPoint down_point;
    // -1 when the press hit no row, or when the rows have changed since.
    int32_t down_row = -1;
    // The rows changed under the press (the owner made them again): the
    // pressed row is then the one the owner selected again.
    bool down_follows_selection = false;
    bool drag_started = false;
    // The vertical scroll bar at the right, shown while the rows overflow,
    // and what it was last told.
    WindowHandle bar = nullptr;
    bool bar_shown = false;
    // The -1 values match no real state, so the first time the bar is shown it is told everything.
    int32_t bar_rows = -1, bar_page = -1, bar_top = -1;
    IntRect bar_rect;
    // A column whose right edge the user drags in the header (-1 none).
    int32_t sizing = -1;
    int32_t sizing_start_width = 0;
};

// The highlight of selected rows and its text (COLORREF).
constexpr ColorRef SELECTION_COLOUR = 0xD77800;
constexpr ColorRef SELECTION_TEXT = 0xFFFFFF;
// COLORREF order with red in the low byte: red CC, green E4, blue F7, a pale blue.
constexpr ColorRef DROP_COLOUR = 0xF7E4CC;
constexpr ColorRef HEADER_COLOUR = 0xF0F0F0;
constexpr ColorRef HEADER_LINE = 0xA0A0A0;
constexpr ColorRef HEADER_SEPARATOR = 0xD0D0D0;
constexpr int32_t TEXT_MARGIN = 6;
// How near a column's right edge in the header a press starts a resize.
constexpr int32_t SIZE_GRIP = 3;
constexpr int32_t WHEEL_ROWS = 3;
constexpr uint32_t VK_F2 = 0x71;

// The table is created on first use and never freed, so it still exists for windows that are
// destroyed late in the program's exit. Adding another list does not move existing records; a
// record's address holds until its own entry is erased.
std::unordered_map<WindowHandle, ListRecord>& records()
{
    static auto* table = new std::unordered_map<WindowHandle, ListRecord>;
    return *table;
}

// Null for a window that is not a list. The pointer must not be kept across a notification,
// because the parent may destroy the list while handling it.
ListRecord* record_of(WindowHandle h)
{
    auto it = records().find(h);
    return it == records().end() ? nullptr : &it->second;
}

bool valid_row(const ListRecord& r, int32_t row)
{
    return row >= 0 && size_t(row) < r.rows.size();
}

// The parent has already run when this returns. Without a parent the answer is 0, which callers
// that ask for permission read as no objection.
intptr_t notify(WindowHandle h, NotifyHeader& header)
{
    WindowHandle parent = window_parent(h);
    if (!parent)
        return 0;
    return send_message(parent, WM_NOTIFY, header.id, reinterpret_cast<intptr_t>(&header));
}

NotifyHeader header_of(WindowHandle h, const ListRecord& r, int32_t code)
{
    return NotifyHeader {h, r.id, code};
}

// Rows inserted, deleted or sorted while the button is down: the press's
// index no longer names its row. A press selects its row and an owner that
// makes its rows again selects that entry's row again, so a drag that
// starts later takes the selected row, as it would have without the change.
void rows_changed_under_press(ListRecord& r)
{
    // Either no row was pressed or an earlier change has already set the flag below. Leaving here
    // keeps that flag for the drag that may still come.
    if (r.down_row < 0)
        return;
    // Only a button that is still down and has not yet started a drag is waiting for a row.
    r.down_follows_selection = r.left_down && !r.drag_started;
    r.down_row = -1;
}

void invalidate(WindowHandle h)
{
    ListRecord* r = record_of(h);
    if (r && r->redraw)
        (void)invalidate_rect(h, nullptr, true);
}

int32_t client_height(WindowHandle h)
{
    IntRect c;
    return get_client_rect(h, c) ? c.height() : 0;
}

// Rows that fit below the header (at least one).
int32_t rows_per_page(WindowHandle h)
{
    // The minimum of 1 keeps page steps from being 0 in a window too low for a single row.
    return std::max(1, (client_height(h) - LIST_VIEW_HEADER_HEIGHT) / LIST_VIEW_ROW_HEIGHT);
}

void clamp_top(WindowHandle h, ListRecord& r)
{
    // The last top row still fills the page: 50 rows at 10 to a page give 40. With fewer rows than
    // a page it is 0, which also keeps the clamp's bounds in order.
    const int32_t last_top = std::max(0, int32_t(r.rows.size()) - rows_per_page(h));
    r.top = std::clamp(r.top, 0, last_top);
}

// The bar shows the rows, the page and the top row; shown only while the
// rows do not fit.
void sync_bar(WindowHandle h)
{
    ListRecord* r = record_of(h);
    IntRect client;
    if (!r || !r->bar || !get_client_rect(h, client))
        return;
    const int32_t page = rows_per_page(h);
    const auto rows = int32_t(r->rows.size());
    const bool shown = rows > page;
    const int32_t width = get_system_metrics(SM_CXVSCROLL);
    const IntRect place {client.right - width, LIST_VIEW_HEADER_HEIGHT, client.right,
        std::max(LIST_VIEW_HEADER_HEIGHT, client.bottom)};
    WindowHandle bar = r->bar;
    // A hidden bar is neither moved nor told of new values. The remembered state stays old
    // meanwhile, so the differences are sent when the bar is next shown.
    if (shown && place != r->bar_rect) {
        r->bar_rect = place;
        (void)move_window(bar, place.left, place.top, place.width(), place.height(), true);
    }
    // Each paint comes through here, so the bar is only told when something has changed.
    if (shown && (rows != r->bar_rows || page != r->bar_page || r->top != r->bar_top)) {
        r->bar_rows = rows;
        r->bar_page = page;
        r->bar_top = r->top;
        ScrollInfo si;
        si.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.min = 0;
        // The range includes its end: 50 rows run from 0 to 49. With a page of 10 the bar's last
        // position is then 49 - 10 + 1 = 40, the same limit as in clamp_top.
        si.max = rows - 1;
        si.page = uint32_t(page);
        si.pos = r->top;
        (void)set_scroll_info(bar, SB_CTL, si, true);
    }
    // Shown last, when its place and values are already right.
    if (shown != r->bar_shown) {
        r->bar_shown = shown;
        (void)show_window(bar, shown ? SW_SHOWNA : SW_HIDE);
    }
}

void scroll_to(WindowHandle h, int32_t top)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    r->top = top;
    // Clamped before the bar is updated, so the bar never receives a position outside the rows.
    clamp_top(h, *r);
    sync_bar(h);
    invalidate(h);
}

void on_scroll(WindowHandle h, int code)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    const int32_t page = rows_per_page(h);
    switch (code) {
    case SB_LINEUP:
        // Steps past either end need no check here, as scroll_to clamps the target.
        scroll_to(h, r->top - 1);
        break;
    case SB_LINEDOWN:
        scroll_to(h, r->top + 1);
        break;
    case SB_PAGEUP:
        scroll_to(h, r->top - page);
        break;
    case SB_PAGEDOWN:
        scroll_to(h, r->top + page);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        ScrollInfo si;
        // The thumb position is asked of the bar and not taken from the message, which has only 16
        // bits for it.
        si.mask = SIF_TRACKPOS;
        if (get_scroll_info(r->bar, SB_CTL, si))
            scroll_to(h, si.track_pos);
        break;
    }
    default:
        break;
    }
}

int32_t column_left(const ListRecord& r, int32_t position)
{
    // A position past the last column gives the total width, which list_view_item_rect uses as the
    // right edge of a row.
    int32_t x = 0;
    for (int32_t i = 0; i < position && size_t(i) < r.columns.size(); ++i)
        x += r.columns[size_t(i)].width;
    return x;
}

// The column under x, -1 past the last.
int32_t column_at(const ListRecord& r, int32_t x)
{
    int32_t left = 0;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        // The left edge belongs to the column and the right edge to the next one, so no x falls
        // into two columns and a column of width 0 is never hit.
        if (x >= left && x < left + r.columns[i].width)
            return int32_t(i);
        left += r.columns[i].width;
    }
    return -1;
}

// The column whose right edge lies under x in the header, -1 none.
int32_t edge_at(const ListRecord& r, IntPoint p)
{
    if (p.y < 0 || p.y >= LIST_VIEW_HEADER_HEIGHT)
        return -1;
    int32_t right = 0;
    for (size_t i = 0; i < r.columns.size(); ++i) {
        right += r.columns[i].width;
        // Widths of 100 and 50 put edges at 100 and 150, and with a grip of 3, x from 97 to 103
        // takes column 0. Where narrow columns bring two edges within reach, the left one wins.
        if (std::abs(p.x - right) <= SIZE_GRIP)
            return int32_t(i);
    }
    return -1;
}

int32_t row_at(const ListRecord& r, int32_t y)
{
    // Needed before the division: just above the first row the negative distance would round
    // towards zero and name the top row.
    if (y < LIST_VIEW_HEADER_HEIGHT)
        return -1;
    const int32_t row = r.top + (y - LIST_VIEW_HEADER_HEIGHT) / LIST_VIEW_ROW_HEIGHT;
    return valid_row(r, row) ? row : -1;
}

FontRef list_font(ListRecord& r)
{
    if (!r.font) {
        LogFont lf;
        // A negative height asks for the height of the characters, not of the whole line cell.
        lf.height = -11;
        lf.face_name = std::u16string(u"Tahoma", 6);
        r.font = create_font(lf);
    }
    return r.font;
}

// ---- state changes ----

bool change_state(WindowHandle h, int32_t row, uint32_t state, uint32_t mask)
{
    ListRecord* r = record_of(h);
    if (!r || !valid_row(*r, row))
        return false;
    const uint32_t old_state = r->rows[size_t(row)].state;
    // Only the bits in mask change. An old state of 3 with state 0 and mask 2 becomes 1.
    const uint32_t new_state = (old_state & ~mask) | (state & mask);
    // Nothing to change counts as success, and the parent is not told.
    if (new_state == old_state)
        return true;
    ListViewNotify nm;
    nm.header = header_of(h, *r, LVN_ITEMCHANGING);
    nm.item = row;
    nm.new_state = new_state;
    nm.old_state = old_state;
    nm.param = r->rows[size_t(row)].param;
    // A non-zero answer is the parent's veto: the state stays as it was and no LVN_ITEMCHANGED
    // follows.
    if (notify(h, nm.header) != 0)
        return false;
    r = record_of(h);
    if (!r || !valid_row(*r, row))
        return false;
    r->rows[size_t(row)].state = new_state;
    // The same structure goes out again, so the parent sees the same old and new states as when it
    // was asked.
    nm.header.code = LVN_ITEMCHANGED;
    (void)notify(h, nm.header);
    invalidate(h);
    return true;
}

// Selects and focuses one row, the others losing both (single selection).
void select_only(WindowHandle h, int32_t row)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    // The other rows let go first, each change being announced to the parent. Since that may alter
    // or destroy the list, the record is fetched anew on every turn and the row count is read
    // again. A refused change does not stop the loop.
    for (int32_t i = 0; r && size_t(i) < r->rows.size(); ++i) {
        if (i != row && (r->rows[size_t(i)].state & (LVIS_SELECTED | LVIS_FOCUSED)))
            (void)change_state(h, i, 0, LVIS_SELECTED | LVIS_FOCUSED);
        r = record_of(h);
    }
    (void)change_state(h, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// ---- label editing ----

void finish_edit(WindowHandle h, std::optional<std::u16string> text);

// Stands in front of the edit control's own procedure while a label is edited. Return accepts the
// text, Escape gives it up, and losing the focus accepts it. Other messages go on to the replaced
// procedure.
intptr_t edit_proc(WindowHandle edit, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    WindowHandle list = window_parent(edit);
    ListRecord* r = record_of(list);
    WindowProc previous = r ? r->edit_proc : nullptr;
    if (r && message == WM_KEYDOWN && (wparam == VK_RETURN || wparam == VK_ESCAPE)) {
        if (wparam == VK_RETURN)
            finish_edit(list, window_text(edit));
        else
            finish_edit(list, std::nullopt);
        // The edit window is destroyed by now, so the key must not go on to its procedure.
        return 0;
    }
    // user_end_label_edit clears r->edit before it destroys the control, so the focus loss caused
    // by the destruction fails this test and does not end the edit again.
    if (r && message == WM_KILLFOCUS && r->edit == edit) {
        // The control handles its focus loss first, while its window still exists; finish_edit
        // destroys it.
        const intptr_t result = previous ? previous(edit, message, wparam, lparam) : 0;
        finish_edit(list, window_text(edit));
        return result;
    }
    return previous ? previous(edit, message, wparam, lparam)
                    : def_window_proc(edit, message, wparam, lparam);
}

void finish_edit(WindowHandle h, std::optional<std::u16string> text)
{
    ListRecord* r = record_of(h);
    // Without an open edit this does nothing, so a second call after the edit has ended has no
    // effect.
    if (!r || r->editing < 0)
        return;
    (void)user_end_label_edit(h, std::move(text));
}

// A cell's text: the row's own, or the parent's for a callback row.
std::u16string cell_text(WindowHandle h, int32_t row, int32_t column)
{
    ListRecord* r = record_of(h);
    if (!r || !valid_row(*r, row) || column < 0)
        return {};
    const Row& data = r->rows[size_t(row)];
    if (!data.callback)
        return size_t(column) < data.texts.size() ? data.texts[size_t(column)] : std::u16string();
    // A callback row stores no texts. The parent gets the row, the column and the row's param, and
    // fills in the text before notify returns.
    ListViewDisplayInfo info;
    info.header = header_of(h, *r, LVN_GETDISPINFOW);
    info.item = row;
    info.sub_item = column;
    info.param = data.param;
    (void)notify(h, info.header);
    return std::move(info.text);
}

// ---- drawing ----

void blend_image(DeviceContext& dc, const SurfaceRef& image, int32_t x, int32_t y)
{
    if (!image)
        return;
    // A blend copies from one context to another, so the picture is first selected into a context
    // of its own. Source and target sizes are equal, so nothing is scaled.
    DeviceContext memory;
    memory.select_surface(image);
    (void)dc.alpha_blend(x, y, image->width(), image->height(), memory, 0, 0, image->width(),
        image->height(), 255, true);
}

void draw_cell_text(DeviceContext& dc, const IntRect& cell, const std::u16string& text,
    bool right_aligned, int32_t indent)
{
    if (text.empty())
        return;
    TextMetric tm;
    (void)dc.text_metrics(tm);
    int32_t cx = 0, cy = 0;
    (void)dc.text_extent(text.data(), int(text.size()), cx, cy);
    // In a cell from 0 to 100, a right-aligned text 40 wide starts at 100 - 6 - 40 = 54 and
    // ignores the indent. A left-aligned one starts at 6 plus the indent.
    const int32_t x
        = right_aligned ? cell.right - TEXT_MARGIN - cx : cell.left + TEXT_MARGIN + indent;
    // Centred by the height of the font and not of the single text, so texts of one row stand on
    // the same line.
    const int32_t y = cell.top + (cell.height() - tm.height) / 2;
    dc.text_out(x, y, text.data(), int(text.size()));
}

void paint_header(DeviceContext& dc, ListRecord& r, const IntRect& client)
{
    // Stops one pixel short of the header's height; that last pixel row is the dividing line.
    dc.fill_rect(
        {client.left, 0, client.right, LIST_VIEW_HEADER_HEIGHT - 1}, Brush::solid(HEADER_COLOUR));
    dc.fill_rect({client.left, LIST_VIEW_HEADER_HEIGHT - 1, client.right, LIST_VIEW_HEADER_HEIGHT},
        Brush::solid(HEADER_LINE));
    dc.set_text_colour(0);
    int32_t left = 0;
    for (const ListViewColumnSpec& c : r.columns) {
        IntRect cell {left, 0, left + c.width, LIST_VIEW_HEADER_HEIGHT - 1};
        // Each title is clipped to its column, so a long one does not run into the next. The clip
        // is undone before the separator is drawn and before the next column.
        const auto clip = dc.save_clip();
        (void)dc.intersect_clip_rect(cell.left, cell.top, cell.right, cell.bottom);
        draw_cell_text(dc, cell, c.title, c.right_aligned, 0);
        dc.restore_clip(clip);
        dc.fill_rect(
            {cell.right - 1, 3, cell.right, cell.bottom - 3}, Brush::solid(HEADER_SEPARATOR));
        left += c.width;
    }
}

// Custom draw goes from the whole to the parts: the answer for the list decides whether rows are
// announced, a row's answer whether its cells are, and a cell's answer whether a post-paint call
// follows.
void paint_rows(WindowHandle h, DeviceContext& dc, const IntRect& client)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    // Filled for the whole area first, so the space below the last row and right of the last
    // column has the list's background.
    dc.fill_rect({client.left, LIST_VIEW_HEADER_HEIGHT, client.right, client.bottom},
        Brush::solid(r->background));
    ListViewCustomDraw whole;
    whole.header = header_of(h, *r, NM_CUSTOMDRAW);
    whole.stage = CDDS_PREPAINT;
    whole.dc = &dc;
    whole.rect = client;
    const intptr_t asked = notify(h, whole.header);
    // There is no row count fixed in advance, since the parent may change the rows while it is
    // asked. The loop ends at the first row that does not exist or that starts below the area.
    for (int32_t row = r->top;; ++row) {
        r = record_of(h);
        if (!r || !valid_row(*r, row))
            break;
        const int32_t y = LIST_VIEW_HEADER_HEIGHT + (row - r->top) * LIST_VIEW_ROW_HEIGHT;
        if (y >= client.bottom)
            break;
        const IntRect row_rect {client.left, y, client.right, y + LIST_VIEW_ROW_HEIGHT};
        ListViewCustomDraw item;
        item.header = whole.header;
        item.dc = &dc;
        item.rect = row_rect;
        item.item = row;
        item.param = r->rows[size_t(row)].param;
        intptr_t item_answer = CDRF_DODEFAULT;
        if (asked & CDRF_NOTIFYITEMDRAW) {
            item.stage = CDDS_ITEMPREPAINT;
            item_answer = notify(h, item.header);
        }
        int32_t left = 0;
        for (int32_t column = 0;; ++column) {
            r = record_of(h);
            if (!r || !valid_row(*r, row) || size_t(column) >= r->columns.size())
                break;
            const ListViewColumnSpec& spec = r->columns[size_t(column)];
            // Starts as a copy of the row's notification. The colours set next are defaults which
            // the parent may overwrite, and they are read back after the notify.
            ListViewCustomDraw cell = item;
            cell.rect = {left, y, left + spec.width, y + LIST_VIEW_ROW_HEIGHT};
            cell.sub_item = column;
            cell.text_background = r->background;
            cell.text_colour = 0;
            left += spec.width;
            intptr_t cell_answer = CDRF_DODEFAULT;
            if (item_answer & CDRF_NOTIFYSUBITEMDRAW) {
                cell.stage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
                cell_answer = notify(h, cell.header);
                r = record_of(h);
                if (!r || !valid_row(*r, row))
                    break;
            }
            const Row& shown = r->rows[size_t(row)];
            const bool full_row = (r->extended_style & LVS_EX_FULLROWSELECT) != 0;
            // Without full-row selection only column 0 shows the highlight. It also needs the
            // focus, unless the style asks for the selection to show at all times.
            const bool selected = (shown.state & LVIS_SELECTED) && (full_row || column == 0)
                && ((r->style & LVS_SHOWSELALWAYS) || get_focus() == h);
            // Later choices win: the drop colour replaces the parent's fill but keeps its text
            // colour, and a selection replaces both.
            ColorRef fill = cell.text_background;
            ColorRef ink = cell.text_colour;
            if (shown.state & LVIS_DROPHILITED)
                fill = DROP_COLOUR;
            if (selected) {
                fill = SELECTION_COLOUR;
                ink = SELECTION_TEXT;
            }
            const auto clip = dc.save_clip();
            (void)dc.intersect_clip_rect(
                cell.rect.left, cell.rect.top, cell.rect.right, cell.rect.bottom);
            dc.fill_rect(cell.rect, Brush::solid(fill));
            int32_t indent = 0;
            // Only the first column has a picture. Its text moves right by the picture's size,
            // while rows without one keep their text at the margin.
            if (column == 0 && shown.image >= 0 && size_t(shown.image) < r->images.size()) {
                blend_image(dc, r->images[size_t(shown.image)], cell.rect.left + 2,
                    y + (LIST_VIEW_ROW_HEIGHT - LIST_VIEW_IMAGE_SIZE) / 2);
                indent = LIST_VIEW_IMAGE_SIZE;
            }
            const bool right_aligned = spec.right_aligned;
            const std::u16string text = cell_text(h, row, column);
            r = record_of(h);
            if (!r || !valid_row(*r, row)) {
                // The rest of the painting uses the same context, so the clip has to be put back
                // before leaving the loop.
                dc.restore_clip(clip);
                break;
            }
            dc.set_text_colour(ink);
            (void)dc.set_bk_mode(TRANSPARENT);
            draw_cell_text(dc, cell.rect, text, right_aligned, indent);
            dc.restore_clip(clip);
            // Sent after the cell's clip is undone, so what the parent draws on top may reach
            // beyond the cell.
            if (cell_answer & CDRF_NOTIFYPOSTPAINT) {
                cell.stage = CDDS_ITEMPOSTPAINT | CDDS_SUBITEM;
                (void)notify(h, cell.header);
            }
        }
    }
}

void paint(WindowHandle h)
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(h, ps);
    ListRecord* r = record_of(h);
    IntRect client;
    if (dc && r && get_client_rect(h, client)) {
        // Row changes only invalidate the window, so this is where the bar learns of them. It has
        // to come before the rows are clipped, because a bar that appears or goes changes their
        // width.
        sync_bar(h);
        r = record_of(h);
        FontRef previous = dc->select_font(list_font(*r));
        paint_header(*dc, *r, client);
        // The rows stop at the scroll bar, which paints itself.
        IntRect rows = client;
        if (r->bar_shown)
            rows.right = std::max(rows.left, r->bar_rect.left);
        const auto clip = dc->save_clip();
        (void)dc->intersect_clip_rect(rows.left, rows.top, rows.right, rows.bottom);
        paint_rows(h, *dc, rows);
        dc->restore_clip(clip);
        (void)dc->select_font(previous);
    }
    // Every begin_paint needs its end_paint, even when there was nothing to draw with.
    end_paint(h, ps);
}

// ---- input ----

void click(WindowHandle h, int32_t code, IntPoint p)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    // An open label edit is accepted first, so its text goes to its own row before this click
    // selects another.
    if (r->editing >= 0)
        finish_edit(h, window_text(r->edit));
    r = record_of(h);
    if (!r)
        return;
    if (p.y < LIST_VIEW_HEADER_HEIGHT) {
        const int32_t column = column_at(*r, p.x);
        if (code == NM_RCLICK) {
            // A right click on the header carries id 0 and not the list's id, and it names no
            // column.
            NotifyHeader header {h, 0, NM_RCLICK};
            (void)notify(h, header);
        } else if (column >= 0 && code == NM_CLICK) {
            ListViewNotify nm;
            nm.header = header_of(h, *r, LVN_COLUMNCLICK);
            nm.sub_item = column;
            nm.point = p;
            (void)notify(h, nm.header);
        }
        // Header clicks end here and leave the selection alone. A left click right of the last
        // column sends nothing.
        return;
    }
    const int32_t row = row_at(*r, p.y);
    // A double click does not select again, as the press that came before it has already done so.
    if (row >= 0 && code != NM_DBLCLK)
        select_only(h, row);
    r = record_of(h);
    if (!r)
        return;
    ListViewNotify nm;
    nm.header = header_of(h, *r, code);
    // Clicks below the last row are reported too, with item -1 and no param filled in.
    nm.item = row;
    nm.sub_item = column_at(*r, p.x);
    nm.point = p;
    if (row >= 0)
        nm.param = r->rows[size_t(row)].param;
    (void)notify(h, nm.header);
}

void key_down(WindowHandle h, uint32_t vk)
{
    ListRecord* r = record_of(h);
    if (!r)
        return;
    ListViewKeyNotify nm;
    nm.header = header_of(h, *r, LVN_KEYDOWN);
    nm.vk = vk;
    // The parent sees each key first, and a non-zero answer takes it away from the list.
    if (notify(h, nm.header) != 0)
        return;
    r = record_of(h);
    if (!r || r->rows.empty())
        return;
    const int32_t count = int32_t(r->rows.size());
    const int32_t focused = list_view_next_item(h, -1, LVIS_FOCUSED);
    int32_t to = -1;
    switch (vk) {
    case VK_UP:
        // With no focused row, Up and Down both go to row 0.
        to = focused < 0 ? 0 : std::max(0, focused - 1);
        break;
    case VK_DOWN:
        to = focused < 0 ? 0 : std::min(count - 1, focused + 1);
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = count - 1;
        break;
    case VK_PRIOR:
        to = std::max(0, focused - rows_per_page(h));
        break;
    case VK_NEXT:
        // Without a focused row the page is counted from row 0. With 10 rows to a page that leads
        // to row 10, or to the last row if there are fewer.
        to = std::min(count - 1, std::max(0, focused) + rows_per_page(h));
        break;
    case VK_F2:
        if ((r->style & LVS_EDITLABELS) && focused >= 0)
            (void)list_view_edit_label(h, focused);
        // F2 returns here whether or not an edit began, so it never moves the selection; keys the
        // list does not know return as well.
        return;
    default:
        return;
    }
    select_only(h, to);
    (void)list_view_ensure_visible(h, to);
}

void mouse_move(WindowHandle h, IntPoint p, uintptr_t keys)
{
    ListRecord* r = record_of(h);
    // The key state is checked besides left_down, so a button released without the list hearing of
    // it does not start a drag.
    if (!r || !r->left_down || r->drag_started || !(keys & MK_LBUTTON))
        return;
    if (r->down_row < 0 && !r->down_follows_selection)
        return;
    // Each axis is compared on its own, and reaching the distance on either one is enough.
    if (std::abs(p.x - r->down_point.x) < LIST_VIEW_DRAG_DISTANCE
        && std::abs(p.y - r->down_point.y) < LIST_VIEW_DRAG_DISTANCE)
        return;
    // The rows changed after the press, so the drag takes the row that is selected now. If none
    // is, the check below ends it without a drag.
    if (r->down_row < 0) {
        r->down_row = list_view_next_item(h, -1, LVIS_SELECTED);
        r->down_follows_selection = false;
    }
    if (!valid_row(*r, r->down_row))
        return;
    // Set before the parent is told: mouse moves that arrive while it handles the drag must not
    // start a second one.
    r->drag_started = true;
    ListViewNotify nm;
    nm.header = header_of(h, *r, LVN_BEGINDRAG);
    nm.item = r->down_row;
    // The drag begins at the point of the press, not where the pointer has got to.
    nm.point = r->down_point;
    nm.param = r->rows[size_t(r->down_row)].param;
    (void)notify(h, nm.header);
}

intptr_t list_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    const IntPoint p {lparam_x(lparam), lparam_y(lparam)};
    switch (message) {
    case WM_CREATE: {
        auto* cs = reinterpret_cast<const CreateStruct*>(lparam);
        const auto* init = cs ? static_cast<const ListRecord*>(cs->create_params) : nullptr;
        // Creates the entry. Without create parameters the id and styles stay 0.
        ListRecord& r = records()[h];
        if (init) {
            r.id = init->id;
            r.style = init->style;
            r.extended_style = init->extended_style;
        }
        if (register_scroll_bar_class()) {
            // Made without size and not visible, which agrees with bar_shown being false; sync_bar
            // places and shows it once the rows overflow.
            WindowHandle bar
                = create_window(SCROLLBAR_CLASS, "", WS_CHILD | SBS_VERT, 0, 0, 0, 0, h, nullptr);
            if (ListRecord* made = record_of(h))
                made->bar = bar;
        }
        return 0;
    }
    case WM_VSCROLL:
        on_scroll(h, int(wparam & 0xFFFF));
        return 0;
    case WM_NCDESTROY:
        // WM_NCDESTROY is the last message of a window, after its children are gone, so the record
        // exists for as long as an edit control or bar may lead back to it.
        records().erase(h);
        return def_window_proc(h, message, wparam, lparam);
    case WM_PAINT:
        paint(h);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, since paint fills the area itself; erasing it first
        // would flicker.
        return 1;
    case WM_SIZE:
        // A taller window fits more rows, so the old top row may lie beyond the new last one.
        if (ListRecord* r = record_of(h))
            clamp_top(h, *r);
        sync_bar(h);
        invalidate(h);
        return 0;
    case WM_SETREDRAW:
        if (ListRecord* r = record_of(h))
            r->redraw = wparam != 0;
        return 0;
    case WM_SETFONT:
        if (ListRecord* r = record_of(h)) {
            const auto* font = reinterpret_cast<const LogFont*>(wparam);
            // The list makes a font of its own from the description passed in. A null wparam
            // returns it to the default.
            r->font = font ? create_font(*font) : nullptr;
            invalidate(h);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        invalidate(h);
        return 0;
    case WM_LBUTTONDOWN:
        (void)set_focus(h);
        if (ListRecord* r = record_of(h)) {
            // The press is recorded before click runs, because click calls the parent, and a
            // parent that makes its rows again must find the press there for
            // rows_changed_under_press.
            r->left_down = true;
            r->down_point = p;
            r->down_row = row_at(*r, p.y);
            r->down_follows_selection = false;
            r->drag_started = false;
            // A press on a column's edge in the header resizes the column.
            r->sizing = edge_at(*r, p);
            // A resize returns before click, so dragging an edge does not count as a click on the
            // column.
            if (r->sizing >= 0) {
                r->sizing_start_width = r->columns[size_t(r->sizing)].width;
                (void)set_capture(h);
                return 0;
            }
        }
        click(h, NM_CLICK, p);
        // From a press on a row until the button goes up or a drag takes the
        // mouse, the list holds it, as the system's list does while it waits
        // to tell a drag: a quick move out of the list still starts the drag.
        if (ListRecord* r = record_of(h);
            r && r->left_down && valid_row(*r, r->down_row) && !get_capture())
            (void)set_capture(h);
        return 0;
    case WM_LBUTTONUP:
        if (ListRecord* r = record_of(h)) {
            r->left_down = false;
            r->sizing = -1;
        }
        // Only the list's own capture is released; by now the mouse may be held by another window.
        if (get_capture() == h)
            (void)release_capture();
        return 0;
    case WM_LBUTTONDBLCLK:
        click(h, NM_DBLCLK, p);
        return 0;
    case WM_RBUTTONDOWN:
        (void)set_focus(h);
        click(h, NM_RCLICK, p);
        return 0;
    case WM_MOUSEMOVE:
        if (ListRecord* r = record_of(h); r && r->sizing >= 0) {
            // The width is the one at the press plus the distance since: 80 wide, pressed at 100
            // and now at 130, gives 110. Starting from the press each time keeps the edge with the
            // pointer even after the width was held at 0.
            if (size_t(r->sizing) < r->columns.size())
                (void)list_view_set_column_width(
                    h, r->sizing, r->sizing_start_width + p.x - r->down_point.x);
            return 0;
        }
        mouse_move(h, p, wparam);
        return 0;
    case WM_MOUSEWHEEL:
        if (ListRecord* r = record_of(h)) {
            // The high word is a signed number: 0xFF88 becomes -120, a turn towards the user.
            const int delta = int16_t(uint16_t((wparam >> 16) & 0xFFFF));
            // The quotient counts whole notches of 120, so a delta of 240 moves 6 rows towards the
            // top.
            scroll_to(h, r->top - delta / WHEEL_DELTA * WHEEL_ROWS);
        }
        return 0;
    case WM_KEYDOWN:
        key_down(h, uint32_t(wparam));
        return 0;
    default:
        return def_window_proc(h, message, wparam, lparam);
    }
}

} // namespace

void register_list_view()
{
    // May be called before each creation; only the first call registers.
    if (is_class_registered(LIST_VIEW_CLASS))
        return;
    WindowClass cls;
    cls.name = LIST_VIEW_CLASS;
    cls.proc = list_proc;
    (void)register_class(cls);
}

WindowHandle create_list_view(
    uint32_t id, uint32_t style, uint32_t extended_style, const IntRect& rect, WindowHandle parent)
{
    if (!parent || !is_window(parent))
        return nullptr;
    register_list_view();
    // Lives on this stack frame, which is enough, as WM_CREATE copies the fields before
    // create_window returns.
    ListRecord init;
    init.id = id;
    init.style = style;
    init.extended_style = extended_style;
    return create_window(LIST_VIEW_CLASS, "", style | WS_CHILD, rect.left, rect.top, rect.width(),
        rect.height(), parent, &init);
}

bool is_list_view(WindowHandle window)
{
    // True from WM_CREATE until WM_NCDESTROY, the time in which the record exists.
    return record_of(window) != nullptr;
}

uint32_t list_view_id(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? r->id : 0;
}

bool list_view_set_extended_style(WindowHandle list, uint32_t extended_style)
{
    ListRecord* r = record_of(list);
    if (!r)
        return false;
    r->extended_style = extended_style;
    invalidate(list);
    return true;
}

uint32_t list_view_extended_style(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? r->extended_style : 0;
}

int32_t list_view_insert_column(WindowHandle list, int32_t position, const ListViewColumnSpec& c)
{
    ListRecord* r = record_of(list);
    if (!r || r->columns.size() >= size_t(LIST_VIEW_MAX_COLUMNS) || position < 0)
        return -1;
    // A position past the end appends, and the return value tells where the column really went.
    const auto at = std::min(size_t(position), r->columns.size());
    r->columns.insert(r->columns.begin() + ptrdiff_t(at), c);
    // Texts move right together with their columns. A row whose texts stop before the new column
    // needs no change, since what is missing reads as empty.
    for (Row& row : r->rows)
        if (at <= row.texts.size())
            row.texts.insert(row.texts.begin() + ptrdiff_t(at), std::u16string());
    invalidate(list);
    return int32_t(at);
}

bool list_view_delete_column(WindowHandle list, int32_t position)
{
    ListRecord* r = record_of(list);
    if (!r || position < 0 || size_t(position) >= r->columns.size())
        return false;
    r->columns.erase(r->columns.begin() + position);
    for (Row& row : r->rows)
        if (size_t(position) < row.texts.size())
            row.texts.erase(row.texts.begin() + position);
    invalidate(list);
    return true;
}

int32_t list_view_column_count(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? int32_t(r->columns.size()) : 0;
}

const ListViewColumnSpec* list_view_column(WindowHandle list, int32_t position)
{
    const ListRecord* r = record_of(list);
    if (!r || position < 0 || size_t(position) >= r->columns.size())
        return nullptr;
    // Points into the record itself, so it must not be used after a column has been inserted or
    // deleted or the list destroyed.
    return &r->columns[size_t(position)];
}

bool list_view_set_column_width(WindowHandle list, int32_t position, int32_t width)
{
    ListRecord* r = record_of(list);
    if (!r || position < 0 || size_t(position) >= r->columns.size())
        return false;
    // Dragging an edge past the column's left side asks for a negative width, which becomes 0.
    r->columns[size_t(position)].width = std::max(0, width);
    invalidate(list);
    return true;
}

int32_t list_view_insert_item(WindowHandle list, int32_t row, uintptr_t param,
    std::vector<std::u16string> texts, int32_t image)
{
    ListRecord* r = record_of(list);
    if (!r || row < 0)
        return -1;
    const auto at = std::min(size_t(row), r->rows.size());
    Row fresh;
    fresh.param = param;
    fresh.texts = std::move(texts);
    // Brings the texts to the number of columns, dropping extra ones and adding empty ones. There
    // is at least one, even before the first column exists.
    fresh.texts.resize(std::max<size_t>(1, r->columns.size()));
    fresh.image = image < 0 ? I_IMAGENONE : image;
    r->rows.insert(r->rows.begin() + ptrdiff_t(at), std::move(fresh));
    // An open edit stays with its row: inserting at 2 while row 3 is edited makes it row 4.
    if (r->editing >= int32_t(at))
        ++r->editing;
    // A row inserted below the pressed one leaves its index right, so the press is kept.
    if (r->down_row >= int32_t(at))
        rows_changed_under_press(*r);
    invalidate(list);
    return int32_t(at);
}

int32_t list_view_insert_callback_item(
    WindowHandle list, int32_t row, uintptr_t param, int32_t image)
{
    const int32_t at
        = list_view_insert_item(list, row, param, std::vector<std::u16string> {}, image);
    // Goes through the ordinary insert first, so open edits and presses are adjusted there. The
    // texts it made are then dropped and their memory is given back.
    if (ListRecord* r = record_of(list); r && at >= 0) {
        r->rows[size_t(at)].callback = true;
        r->rows[size_t(at)].texts.clear();
        r->rows[size_t(at)].texts.shrink_to_fit();
    }
    return at;
}

int32_t list_view_insert_item(
    WindowHandle list, int32_t row, uintptr_t param, const std::u16string& text, int32_t image)
{
    return list_view_insert_item(list, row, param, std::vector<std::u16string> {text}, image);
}

bool list_view_set_item_text(
    WindowHandle list, int32_t row, int32_t column, const std::u16string& text)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row) || column < 0 || size_t(column) >= r->columns.size())
        return false;
    Row& data = r->rows[size_t(row)];
    // Nothing is stored for such a row; the repaint makes the list ask the parent again.
    if (data.callback) {
        invalidate(list);
        return true;
    }
    if (data.texts.size() <= size_t(column))
        data.texts.resize(size_t(column) + 1);
    // The same text again costs no repaint.
    if (data.texts[size_t(column)] == text)
        return true;
    data.texts[size_t(column)] = text;
    invalidate(list);
    return true;
}

std::u16string list_view_item_text(WindowHandle list, int32_t row, int32_t column)
{
    return cell_text(list, row, column);
}

bool list_view_delete_item(WindowHandle list, int32_t row)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    // Cancelled while the index still names the row. The parent hears of it and may change the
    // rows, which is why the row is checked once more below.
    if (r->editing == row)
        finish_edit(list, std::nullopt);
    r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    r->rows.erase(r->rows.begin() + row);
    // Rows below the deleted one move up, and the edited index moves with them.
    if (r->editing > row)
        --r->editing;
    if (r->down_row >= row)
        rows_changed_under_press(*r);
    clamp_top(list, *r);
    invalidate(list);
    return true;
}

bool list_view_delete_all_items(WindowHandle list)
{
    ListRecord* r = record_of(list);
    if (!r)
        return false;
    if (r->editing >= 0)
        finish_edit(list, std::nullopt);
    r = record_of(list);
    if (!r)
        return false;
    r->rows.clear();
    r->top = 0;
    rows_changed_under_press(*r);
    invalidate(list);
    return true;
}

int32_t list_view_delete_items(WindowHandle list, const std::vector<bool>& rows)
{
    ListRecord* r = record_of(list);
    if (!r)
        return 0;
    // Only an edit on a row marked for deletion is given up; another one goes on and has its index
    // adjusted in the loop.
    if (r->editing >= 0 && size_t(r->editing) < rows.size() && rows[size_t(r->editing)])
        finish_edit(list, std::nullopt);
    r = record_of(list);
    if (!r)
        return 0;
    size_t kept = 0;
    // Kept rows move forward in a single pass, however many are marked. With four rows and marks
    // on 1 and 3, row 2 moves to place 1, kept ends at 2 and 2 rows are deleted. Rows beyond the
    // end of the marks are kept.
    for (size_t i = 0; i < r->rows.size(); ++i) {
        if (i < rows.size() && rows[i])
            continue;
        // The new index is never above i, so no later turn can match it a second time.
        if (r->editing == int32_t(i))
            r->editing = int32_t(kept);
        // Until the first deletion a row is already in place, and moving it onto itself could lose
        // its texts.
        if (kept != i)
            r->rows[kept] = std::move(r->rows[i]);
        ++kept;
    }
    const auto deleted = int32_t(r->rows.size() - kept);
    r->rows.resize(kept);
    if (deleted > 0) {
        rows_changed_under_press(*r);
        clamp_top(list, *r);
        invalidate(list);
    }
    return deleted;
}

int32_t list_view_item_count(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? int32_t(r->rows.size()) : 0;
}

std::optional<uintptr_t> list_view_item_param(WindowHandle list, int32_t row)
{
    const ListRecord* r = record_of(list);
    // An empty result means there is no such row, which a param of 0 could not tell apart.
    if (!r || !valid_row(*r, row))
        return std::nullopt;
    return r->rows[size_t(row)].param;
}

int32_t list_view_find_param(WindowHandle list, uintptr_t param, int32_t start)
{
    const ListRecord* r = record_of(list);
    if (!r)
        return -1;
    for (size_t i = size_t(std::max(0, start)); i < r->rows.size(); ++i)
        if (r->rows[i].param == param)
            return int32_t(i);
    return -1;
}

bool list_view_set_item_image(WindowHandle list, int32_t row, int32_t image)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    r->rows[size_t(row)].image = image < 0 ? I_IMAGENONE : image;
    invalidate(list);
    return true;
}

int32_t list_view_item_image(WindowHandle list, int32_t row)
{
    const ListRecord* r = record_of(list);
    return r && valid_row(*r, row) ? r->rows[size_t(row)].image : I_IMAGENONE;
}

bool list_view_set_item_state(WindowHandle list, int32_t row, uint32_t state, uint32_t mask)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    // In a single-selection list the other rows are deselected first. They lose the focus state as
    // well only if the caller's mask includes it.
    if ((r->style & LVS_SINGLESEL) && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) {
        for (int32_t i = 0; r && size_t(i) < r->rows.size(); ++i) {
            if (i != row && (r->rows[size_t(i)].state & LVIS_SELECTED))
                (void)change_state(list, i, 0, mask & (LVIS_SELECTED | LVIS_FOCUSED));
            r = record_of(list);
        }
    }
    return change_state(list, row, state, mask);
}

uint32_t list_view_item_state(WindowHandle list, int32_t row)
{
    const ListRecord* r = record_of(list);
    return r && valid_row(*r, row) ? r->rows[size_t(row)].state : 0;
}

int32_t list_view_next_item(WindowHandle list, int32_t start, uint32_t mask)
{
    const ListRecord* r = record_of(list);
    if (!r)
        return -1;
    // The search begins after start, and -1 begins at row 0. A row must have all bits of the mask,
    // so a mask of 0 matches the very next row.
    for (size_t i = size_t(std::max(-1, start) + 1); i < r->rows.size(); ++i)
        if ((r->rows[i].state & mask) == mask)
            return int32_t(i);
    return -1;
}

bool list_view_ensure_visible(WindowHandle list, int32_t row)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    const int32_t page = rows_per_page(list);
    // Scrolls no further than needed: with top 5 and 10 rows to a page, row 25 gives 25 - 10 + 1 =
    // 16, so it becomes the last full row. The bar follows at the next paint.
    if (row < r->top)
        r->top = row;
    else if (row >= r->top + page)
        r->top = row - page + 1;
    clamp_top(list, *r);
    invalidate(list);
    return true;
}

int32_t list_view_top_index(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? r->top : 0;
}

bool list_view_item_rect(WindowHandle list, int32_t row, IntRect& out)
{
    const ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    // Not limited to what is visible: a row above the top row gets a y above the first row's
    // place.
    const int32_t y = LIST_VIEW_HEADER_HEIGHT + (row - r->top) * LIST_VIEW_ROW_HEIGHT;
    out = {0, y, column_left(*r, int32_t(r->columns.size())), y + LIST_VIEW_ROW_HEIGHT};
    return true;
}

bool list_view_sub_item_rect(WindowHandle list, int32_t row, int32_t column, IntRect& out)
{
    const ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row) || column < 0 || size_t(column) >= r->columns.size())
        return false;
    const int32_t y = LIST_VIEW_HEADER_HEIGHT + (row - r->top) * LIST_VIEW_ROW_HEIGHT;
    const int32_t left = column_left(*r, column);
    out = {left, y, left + r->columns[size_t(column)].width, y + LIST_VIEW_ROW_HEIGHT};
    return true;
}

int32_t list_view_hit_test(WindowHandle list, IntPoint point, int32_t* column)
{
    const ListRecord* r = record_of(list);
    if (!r)
        return -1;
    // Filled in whether or not a row is hit, and -1 to the right of the last column.
    if (column)
        *column = column_at(*r, point.x);
    return row_at(*r, point.y);
}

bool list_view_sort(WindowHandle list, ListViewCompare compare, intptr_t data, int32_t sorted_rows)
{
    ListRecord* r = record_of(list);
    if (!r || !compare)
        return false;
    // The comparison may run owner code: it sees the params only, and the
    // rows move once, to the order found.
    std::vector<std::pair<uintptr_t, uint32_t>> order;
    order.reserve(r->rows.size());
    for (size_t i = 0; i < r->rows.size(); ++i)
        order.emplace_back(r->rows[i].param, uint32_t(i));
    const auto less
        = [&](const auto& a, const auto& b) { return compare(a.first, b.first, data) < 0; };
    // Both keep equal rows in their order, the sorted ones first: as a whole
    // stable sort does.
    const auto middle
        = order.begin() + std::clamp<ptrdiff_t>(sorted_rows, 0, ptrdiff_t(order.size()));
    // The first sorted_rows entries must already be in this order. With 1000 rows of which 990 are
    // sorted, only the last 10 are sorted here and then merged in; 0 sorts everything.
    std::stable_sort(middle, order.end(), less);
    std::inplace_merge(order.begin(), middle, order.end(), less);
    r = record_of(list);
    // If the number of rows changed during the comparison, the order found no longer fits and no
    // row is moved.
    if (!r || order.size() != r->rows.size())
        return false;
    std::vector<Row> rows;
    rows.reserve(order.size());
    // Each old index occurs once in the order, so no row is moved from twice.
    for (const auto& [param, at] : order)
        rows.push_back(std::move(r->rows[at]));
    r->rows = std::move(rows);
    rows_changed_under_press(*r);
    invalidate(list);
    return true;
}

bool list_view_redraw_items(WindowHandle list, int32_t first, int32_t last)
{
    const ListRecord* r = record_of(list);
    if (!r || first > last)
        return false;
    // The range is only checked for its order; the whole window is repainted.
    invalidate(list);
    return true;
}

bool list_view_set_background(WindowHandle list, ColorRef colour)
{
    ListRecord* r = record_of(list);
    if (!r)
        return false;
    r->background = colour;
    invalidate(list);
    return true;
}

FontRef list_view_font(WindowHandle list)
{
    ListRecord* r = record_of(list);
    return r ? list_font(*r) : nullptr;
}

ColorRef list_view_background(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? r->background : 0xFFFFFF;
}

int32_t list_view_add_image(WindowHandle list, const SurfaceRef& picture)
{
    ListRecord* r = record_of(list);
    // Drawing centres the picture and indents the text by this one size, so other sizes are not
    // taken.
    if (!r || !picture || picture->width() != LIST_VIEW_IMAGE_SIZE
        || picture->height() != LIST_VIEW_IMAGE_SIZE)
        return -1;
    r->images.push_back(picture);
    // This index is what rows store as their image. Pictures are only ever added, so it stays
    // good.
    return int32_t(r->images.size() - 1);
}

int32_t list_view_image_count(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? int32_t(r->images.size()) : 0;
}

bool list_view_edit_label(WindowHandle list, int32_t row)
{
    ListRecord* r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    // Only one label is edited at a time. The earlier edit is given up, not accepted, and the
    // parent is told.
    if (r->editing >= 0)
        finish_edit(list, std::nullopt);
    r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    ListViewLabelNotify nm;
    nm.header = header_of(list, *r, LVN_BEGINLABELEDITW);
    nm.item = row;
    nm.param = r->rows[size_t(row)].param;
    // A non-zero answer forbids the edit.
    if (notify(list, nm.header) != 0)
        return false;
    r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    (void)list_view_ensure_visible(list, row);
    // Set before the control is made and kept even if none can be made; user_end_label_edit then
    // ends the edit without a window.
    r->editing = row;
    IntRect cell;
    // Asked only after the row was scrolled into view, because the rectangle depends on the top
    // row.
    if (list_view_sub_item_rect(list, row, 0, cell)) {
        const std::u16string label = list_view_item_text(list, row, 0);
        WindowHandle edit = create_native_control(
            NativeControlKind::edit, 0, WS_VISIBLE | ES_AUTOHSCROLL, cell, list, label);
        r = record_of(list);
        if (r && edit) {
            // Stored before the control gets the focus, so that edit_proc can recognise it when
            // the focus is lost again.
            r->edit = edit;
            r->edit_proc = set_window_proc(edit, edit_proc);
            (void)send_message(edit, EM_SETSEL, 0, -1);
            (void)set_focus(edit);
        }
    }
    return true;
}

int32_t list_view_editing_row(WindowHandle list)
{
    const ListRecord* r = record_of(list);
    return r ? r->editing : -1;
}

bool user_end_label_edit(WindowHandle list, std::optional<std::u16string> text)
{
    ListRecord* r = record_of(list);
    if (!r || r->editing < 0)
        return false;
    // Copied out and then cleared in the record, so a call that comes back here during the
    // clean-up finds no edit and leaves.
    const int32_t row = r->editing;
    WindowHandle edit = r->edit;
    r->editing = -1;
    r->edit = nullptr;
    if (edit) {
        // The edit goes before the parent hears: a focus change it causes
        // must not end the edit twice.
        if (get_focus() == edit)
            (void)set_focus(list);
        (void)destroy_window(edit);
    }
    r = record_of(list);
    if (!r || !valid_row(*r, row))
        return false;
    ListViewLabelNotify nm;
    nm.header = header_of(list, *r, LVN_ENDLABELEDITW);
    nm.item = row;
    nm.param = r->rows[size_t(row)].param;
    // Null tells the parent that the edit was given up. The pointer leads to a local text and is
    // good only during the notify.
    nm.text = text ? &*text : nullptr;
    // The row takes the text only when the parent agrees and there is one. A cancelled edit gives
    // false whatever the parent answers.
    const bool taken = notify(list, nm.header) != 0 && text;
    if (taken)
        (void)list_view_set_item_text(list, row, 0, *text);
    return taken;
}

} // namespace quil::platform
