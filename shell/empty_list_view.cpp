// The owner-drawn list: columns from the table, rows of items, sorting,
// the notifications turned into virtual operations, the row colours and
// grid lines of custom drawing, and the empty list's text.
#include "shell/empty_list_view.h"

#include "platform/ui/kit/kit_types.h"
#include "platform/ui/native_controls.h"
#include "resources/icons.h"
#include "resources/string_table.h"
#include "widgets/image_list.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

// Wraps a native list-view window whose rows hold only a ListViewItem pointer, so text, sort order
// and extra cell drawing are fetched from the items when needed. m_visible mirrors the native
// display order as column ids, and the sub-item numbers used for text, drawing and sorting are
// translated through it, so the two must change together. create comes first: it makes the window
// and puts subclass_proc in front of the native procedure, which adds the empty text after a
// paint. Everything else the control reports arrives through the parent's call to on_notify, which
// answers it or passes it to a virtual operation.
constexpr char16_t EMPTY_TEXT[] = u"This list is empty";
constexpr int32_t ICON_SIZE = 16;
constexpr int32_t STAR_OFFSET = 5;
constexpr int32_t LINK_OFFSET = 17;

// Reverses the cast made in insert_item, which stores the address as a ListViewItem pointer and
// not as a derived type. A zero param comes back as null.
ListViewItem* item_of(uintptr_t param)
{
    return reinterpret_cast<ListViewItem*>(param);
}

// The two icons' places in the list's own image list.
constexpr int32_t LINK_IMAGE = 0;
constexpr int32_t STAR_IMAGE = 1;

} // namespace

EmptyListView::EmptyListView() = default;

EmptyListView::~EmptyListView()
{
    // WM_NCDESTROY clears m_window, so a list whose window went away first skips this block.
    // Unbinding before the destroy keeps subclass_proc from reaching the object while it is being
    // torn down.
    if (m_window && is_window(m_window)) {
        unbind_window_object(m_window);
        (void)destroy_window(m_window);
    }
}

bool EmptyListView::create(
    WindowHandle parent, uint32_t control_id, uint32_t style, uint32_t extended_style)
{
    m_parent = parent;
    m_control_id = control_id;
    m_window = create_list_view(control_id, style | WS_CHILD, 0, {}, parent);
    if (!m_window)
        return false;
    (void)list_view_set_extended_style(m_window, extended_style);
    // The link must be added before the star, since LINK_IMAGE is 0 and STAR_IMAGE is 1. Failing
    // to make the image list does not fail create; the icon painters test m_icons instead.
    m_icons = ImageList::create(ICON_SIZE, ICON_SIZE, ILC_COLOR32 | ILC_MASK, 0, 5);
    if (m_icons) {
        (void)m_icons->add(load_icon_resource(ICON_LIST_LINK, ICON_SIZE));
        (void)m_icons->add(load_icon_resource(ICON_LIST_STAR, ICON_SIZE));
    }
    // Bound before the procedure is swapped, so the first message to reach subclass_proc can find
    // its object. Until m_previous_proc is assigned, that procedure falls back to def_window_proc.
    bind_window_object(m_window, this);
    m_previous_proc = set_window_proc(m_window, subclass_proc);
    return true;
}

intptr_t EmptyListView::subclass_proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = window_object<EmptyListView>(window);
    if (!self || !self->m_previous_proc)
        return def_window_proc(window, message, wparam, lparam);
    // This is the last message a window receives. The previous procedure is copied out and the
    // object detached before the message is forwarded, so nothing uses the dead handle afterwards.
    if (message == WM_NCDESTROY) {
        WindowProc previous = self->m_previous_proc;
        self->m_window = nullptr;
        unbind_window_object(window);
        return previous(window, message, wparam, lparam);
    }
    // The native procedure paints first; text drawn before it would be painted over.
    const intptr_t result = self->m_previous_proc(window, message, wparam, lparam);
    if (message == WM_PAINT && self->row_count() == 0)
        self->paint_empty_text();
    return result;
}

void EmptyListView::paint_empty_text()
{
    IntRect client;
    if (!get_client_rect(m_window, client))
        return;
    // Leaves the header untouched. With a client height of 225 the area runs from 25 to 225, and a
    // list no taller than 25 has no room for the text.
    client.top += LIST_EMPTY_TEXT_TOP;
    if (client.is_empty())
        return;
    DeviceContext* dc = get_dc(m_window);
    if (!dc)
        return;
    // Fixed white, independent of set_background and the row colours.
    dc->fill_rect(client, Brush::solid(0xFFFFFF));
    FontRef previous = dc->select_font(list_view_font(m_window));
    (void)dc->set_bk_mode(TRANSPARENT);
    (void)dc->set_text_colour(LIST_EMPTY_TEXT_COLOUR);
    int32_t cx = 0, cy = 0;
    const int n = int(std::char_traits<char16_t>::length(EMPTY_TEXT));
    (void)dc->text_extent(EMPTY_TEXT, n, cx, cy);
    // Centres the measured text in the area below the header: for a width of 300 and a text 100
    // wide, it starts 100 pixels from the left.
    dc->text_out(client.left + (client.width() - cx) / 2, client.top + (client.height() - cy) / 2,
        EMPTY_TEXT, n);
    (void)dc->select_font(previous);
    // The old font goes back before the release, and every path that obtained the context must
    // reach this call.
    release_dc(m_window, dc);
}

void EmptyListView::move(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    (void)move_window(m_window, left, top, right - left, bottom - top, true);
}

// Hidden entries and those beyond LIST_VIEW_MAX_COLUMNS are dropped silently. The id enters
// m_visible only after the native insert succeeded.
void EmptyListView::insert_column(ListViewColumn& column)
{
    if (!column.visible)
        return;
    if (m_visible.size() >= size_t(LIST_VIEW_MAX_COLUMNS))
        return;
    ListViewColumnSpec spec;
    const char16_t* title = string_table_text(column.title);
    spec.title = title ? title : u"";
    spec.width = column.width;
    spec.right_aligned = column.kind == COLUMN_KIND_RIGHT_ALIGNED;
    spec.sub_item = column.id;
    // The id is just the wished position; the control returns the real one. If ids 0 and 4 are the
    // only ones shown, the second lands at 1 and m_visible becomes {0, 4}.
    const int32_t at = list_view_insert_column(m_window, column.id, spec);
    if (at < 0)
        return;
    // The clamp keeps the iterator within the vector even if the returned position is past its
    // end.
    m_visible.insert(
        m_visible.begin() + std::min<ptrdiff_t>(at, ptrdiff_t(m_visible.size())), column.id);
    fill_column_texts(at);
}

// Takes a display position, not a column id. It only decides whether to redraw; a position that is
// not shown does nothing.
void EmptyListView::fill_column_texts(int32_t position)
{
    // The rows ask their items for the column's texts when they are shown.
    if (position >= 0 && size_t(position) < m_visible.size())
        (void)list_view_redraw_items(m_window, 0, row_count());
}

// Keeps the caller's pointer, so the table must outlive its use here. Columns already shown are
// not removed first. insert_column is virtual, so a derived list sees each entry.
void EmptyListView::set_columns(ListViewColumn* table, int32_t count)
{
    m_columns = table;
    m_column_count = table ? std::max(0, count) : 0;
    for (int32_t i = 0; i < m_column_count; ++i)
        insert_column(m_columns[i]);
}

const char16_t* EmptyListView::column_data(int32_t index) const
{
    if (!m_columns || index < 0 || index >= m_column_count)
        return nullptr;
    return m_columns[index].field_key;
}

int32_t EmptyListView::column_position(int32_t column_id) const
{
    auto it = std::find(m_visible.begin(), m_visible.end(), column_id);
    return it == m_visible.end() ? -1 : int32_t(it - m_visible.begin());
}

// Shortens m_visible and the native columns together so later sub-item numbers still match:
// removing id 2 from {0, 2, 5} leaves {0, 5}, and sub-item 1 then means column 5. The table
// entry's visible flag is not changed.
bool EmptyListView::remove_column(int32_t column_id)
{
    const int32_t at = column_position(column_id);
    if (at < 0)
        return false;
    m_visible.erase(m_visible.begin() + at);
    return list_view_delete_column(m_window, at);
}

// A negative position inserts at the top, and a negative item image becomes I_IMAGENONE so that
// the row shows no picture.
int32_t EmptyListView::insert_item(ListViewItem* item, int32_t position)
{
    if (!item)
        return -1;
    item->inserted = true;
    // The row's texts come from its item whenever the list shows one
    // (LVN_GETDISPINFOW): a long list keeps no copies of them.
    return list_view_insert_callback_item(m_window, std::max(0, position),
        reinterpret_cast<uintptr_t>(item), item->image >= 0 ? item->image : I_IMAGENONE);
}

// Matches the stored pointer itself, not the item's content.
int32_t EmptyListView::find_item(const ListViewItem* item) const
{
    return list_view_find_param(m_window, reinterpret_cast<uintptr_t>(item), 0);
}

bool EmptyListView::set_item_image(int32_t row, int32_t image)
{
    return list_view_set_item_image(m_window, row, image);
}

int32_t EmptyListView::item_image(int32_t row) const
{
    return list_view_item_image(m_window, row);
}

void EmptyListView::clear()
{
    (void)list_view_delete_all_items(m_window);
}

bool EmptyListView::delete_row(int32_t row)
{
    return list_view_delete_item(m_window, row);
}

int32_t EmptyListView::row_count() const
{
    return list_view_item_count(m_window);
}

// Searching from -1 starts before row 0, so this is the first selected row, or -1 if there is
// none; item_at turns that into null for selected_item.
int32_t EmptyListView::selected_row() const
{
    return list_view_next_item(m_window, -1, LVIS_SELECTED);
}

ListViewItem* EmptyListView::selected_item() const
{
    return item_at(selected_row());
}

ListViewItem* EmptyListView::item_at(int32_t row) const
{
    if (row < 0)
        return nullptr;
    const auto param = list_view_item_param(m_window, row);
    return param ? item_of(*param) : nullptr;
}

bool EmptyListView::selected_rect(IntRect& out) const
{
    return list_view_item_rect(m_window, selected_row(), out);
}

// Sets selection and focus together because on_notify calls on_selected only once a row has both.
void EmptyListView::select_row(int32_t row)
{
    (void)list_view_set_item_state(
        m_window, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    (void)list_view_ensure_visible(m_window, row);
}

bool EmptyListView::edit_label(int32_t row)
{
    return list_view_edit_label(m_window, row);
}

// Adds to the control's own image list, not to m_icons, so the index suits ListViewItem::image and
// set_item_image.
int32_t EmptyListView::add_icon(const SurfaceRef& icon)
{
    return list_view_add_image(m_window, icon);
}

int32_t EmptyListView::add_icon_resource(uint32_t icon_id)
{
    return add_icon(load_icon_resource(icon_id, LIST_VIEW_IMAGE_SIZE));
}

void EmptyListView::set_background(ColorRef colour)
{
    (void)list_view_set_background(m_window, colour);
    // Both parities take the colour, which ends any striping; call set_row_colours afterwards to
    // have it back.
    m_even_colour = m_odd_colour = colour;
}

// Turning redraw on does not repaint what changed while it was off, hence the optional
// invalidation. The invalidate argument has no effect when turning it off.
void EmptyListView::set_redraw(bool on, bool invalidate)
{
    m_redraw = on;
    (void)send_message(m_window, WM_SETREDRAW, on ? 1 : 0, 0);
    if (on && invalidate)
        (void)invalidate_rect(m_window, nullptr, true);
}

// Leaves redraw switched on, even if a caller had turned it off.
void EmptyListView::redraw_all()
{
    (void)list_view_redraw_items(m_window, 0, row_count());
    set_redraw(true, true);
}

void EmptyListView::refresh_row(int32_t row)
{
    ListViewItem* item = item_at(row);
    if (!item || !item->inserted)
        return;
    (void)list_view_redraw_items(m_window, row, row);
}

void EmptyListView::refresh_selected()
{
    refresh_row(selected_row());
}

void EmptyListView::refresh_column(int32_t index)
{
    fill_column_texts(index);
}

// Receives row params, not row indexes, and the list itself as the third argument. Negating the
// result reverses the order and leaves ties at 0, so an item's compare must not return the lowest
// int32_t, which has no positive counterpart.
int EmptyListView::compare_items(uintptr_t a, uintptr_t b, intptr_t self)
{
    auto* list = reinterpret_cast<EmptyListView*>(self);
    ListViewItem* first = item_of(a);
    ListViewItem* second = item_of(b);
    if (!first || !second)
        return 0;
    const int32_t order = first->compare(*second, list->m_sort_column);
    return list->m_sort_ascending ? order : -order;
}

// Column and direction are stored before sorting because compare_items reads them from the list.
// prepare_sort comes before the first comparison so that derived lists can have their keys ready.
void EmptyListView::sort(int32_t column_id, bool ascending)
{
    m_sort_column = column_id;
    m_sort_ascending = ascending;
    prepare_sort(column_id);
    (void)list_view_sort(m_window, compare_items, reinterpret_cast<intptr_t>(this));
}

// For rows appended to a sorted list: with 500 rows in order and 20 new ones after them, pass 500.
// A negative sort column means there is no order to restore.
void EmptyListView::resort_merging(int32_t sorted_rows)
{
    if (m_sort_column < 0)
        return;
    prepare_sort(m_sort_column);
    (void)list_view_sort(
        m_window, compare_items, reinterpret_cast<intptr_t>(this), std::max(0, sorted_rows));
}

void EmptyListView::resort()
{
    if (m_sort_column >= 0)
        sort(m_sort_column, m_sort_ascending);
}

// Counterpart of LVN_BEGINDRAG. The flag ensures that the mouse capture is released only if a drag
// of this list took it.
intptr_t EmptyListView::end_drag()
{
    if (m_dragging) {
        (void)release_capture();
        m_dragging = false;
    }
    return 0;
}

void EmptyListView::show(bool visible)
{
    (void)show_window(m_window, visible ? SW_SHOW : SW_HIDE);
}

bool EmptyListView::is_visible() const
{
    return m_window && platform::is_window_visible(m_window);
}

// For a right edge of 200 the icon starts at 183 and covers up to 198, leaving pixel 199 to the
// grid line.
void EmptyListView::draw_link_icon(DeviceContext& dc, const IntRect& cell) const
{
    if (m_icons)
        (void)m_icons->draw(dc, LINK_IMAGE, cell.right - LINK_OFFSET, cell.top);
}

void EmptyListView::draw_stars(DeviceContext& dc, const IntRect& cell, int32_t n) const
{
    // With a left edge of 100, three stars start at 105, 121 and 137. A count of zero or less
    // draws nothing.
    for (int32_t i = 0; m_icons && i < n; ++i)
        (void)m_icons->draw(dc, STAR_IMAGE, cell.left + STAR_OFFSET + ICON_SIZE * i, cell.top);
}

intptr_t EmptyListView::custom_draw(ListViewCustomDraw& cd)
{
    // CDRF_NOTIFYSUBITEMDRAW has the same value as CDRF_NOTIFYITEMDRAW, so one answer asks for the
    // rows at the first stage and for their cells at the second.
    if (cd.stage == CDDS_PREPAINT || cd.stage == CDDS_ITEMPREPAINT)
        return CDRF_NOTIFYSUBITEMDRAW;
    if (cd.stage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
        // Set before the control draws the cell, so the colour lies behind its text. The returned
        // flag requests the post-paint stage below, without which neither draw_cell nor the grid
        // line would run.
        cd.text_background = row_colour(cd.item);
        return CDRF_NOTIFYPOSTPAINT;
    }
    if (cd.stage == (CDDS_ITEMPOSTPAINT | CDDS_SUBITEM) && cd.dc) {
        const int32_t id = cd.sub_item >= 0 && size_t(cd.sub_item) < m_visible.size()
            ? m_visible[size_t(cd.sub_item)]
            : -1;
        if (ListViewItem* item = item_of(cd.param); item && id >= 0)
            item->draw_cell(*this, id, *cd.dc, cd.rect);
        // Drawn after the item's own content so that it stays on top. It still appears when the
        // sub-item maps to no column.
        cd.dc->fill_rect({cd.rect.right - 1, cd.rect.top, cd.rect.right, cd.rect.bottom},
            Brush::solid(LIST_GRID_COLOUR));
    }
    return CDRF_DODEFAULT;
}

intptr_t EmptyListView::on_notify(uint32_t sender_id, const NotifyHeader* header)
{
    if (!header)
        return 0;
    // Sender id 0 is taken as the list's header, so this is tested before the check that drops
    // foreign ids. The list itself therefore needs a nonzero control id.
    if (sender_id == 0 && header->code == NM_RCLICK) {
        on_header_right_click();
        return 1;
    }
    if (sender_id != m_control_id || header->from != m_window)
        return 0;
    switch (header->code) {
    case LVN_ENDLABELEDITW: {
        const auto* nm = reinterpret_cast<const ListViewLabelNotify*>(header);
        if (!nm->text) {
            on_cancel_label_edit(item_of(nm->param));
            return 1;
        }
        return on_end_label_edit(item_of(nm->param), *nm->text) ? 1 : 0;
    }
    case LVN_BEGINLABELEDITW: {
        const auto* nm = reinterpret_cast<const ListViewLabelNotify*>(header);
        // The control reads nonzero as a refusal, so the virtual's answer is inverted here.
        return on_begin_label_edit(item_of(nm->param)) ? 0 : 1;
    }
    case LVN_KEYDOWN: {
        const auto* nm = reinterpret_cast<const ListViewKeyNotify*>(header);
        return on_key_down(nm->vk) ? 1 : 0;
    }
    // Capture and flag are set before on_drag_start, so an override finds dragging() true. Without
    // an enabled target the drag is ignored.
    case LVN_BEGINDRAG:
        if (m_drag_enabled && m_drag_target) {
            (void)set_capture(m_drag_target);
            m_dragging = true;
            on_drag_start(item_of(reinterpret_cast<const ListViewNotify*>(header)->param));
        }
        return 1;
    case LVN_COLUMNCLICK: {
        const auto* nm = reinterpret_cast<const ListViewNotify*>(header);
        if (nm->sub_item < 0 || size_t(nm->sub_item) >= m_visible.size())
            return 1;
        const int32_t id = m_visible[size_t(nm->sub_item)];
        // A click on the current sort column flips the direction; another column starts ascending.
        sort(id, id == m_sort_column ? !m_sort_ascending : true);
        return 1;
    }
    case LVN_ITEMCHANGED: {
        const auto* nm = reinterpret_cast<const ListViewNotify*>(header);
        // Reports only the step into selected and focused. If selection arrives first and focus
        // second, only the second change passes, so on_selected runs once.
        if ((nm->new_state & (LVIS_SELECTED | LVIS_FOCUSED)) == (LVIS_SELECTED | LVIS_FOCUSED)
            && (nm->old_state & (LVIS_SELECTED | LVIS_FOCUSED)) != (LVIS_SELECTED | LVIS_FOCUSED))
            on_selected(selected_item());
        return 1;
    }
    case LVN_ITEMCHANGING:
        // The change is not applied yet, so this passes the item selected until now. The 0 lets
        // the change go ahead; the override cannot stop it.
        on_selection_changing(selected_item());
        return 0;
    case LVN_GETDISPINFOW: {
        // The notification is also the reply: the text is written into the sender's structure,
        // hence the const_cast. A sub-item without a column leaves it unchanged.
        auto& info = *reinterpret_cast<ListViewDisplayInfo*>(const_cast<NotifyHeader*>(header));
        ListViewItem* item = item_of(info.param);
        if (item && info.sub_item >= 0 && size_t(info.sub_item) < m_visible.size())
            info.text = item->column_text(m_visible[size_t(info.sub_item)]);
        return 1;
    }
    case NM_CUSTOMDRAW:
        return custom_draw(
            *reinterpret_cast<ListViewCustomDraw*>(const_cast<NotifyHeader*>(header)));
    case NM_RCLICK:
    case NM_CLICK: {
        // Handlers get the selected item, which may be null, and a display position as the column,
        // unlike column_text and draw_cell, which get an id.
        const auto* nm = reinterpret_cast<const ListViewNotify*>(header);
        IntRect cell;
        (void)list_view_sub_item_rect(m_window, nm->item, nm->sub_item, cell);
        if (header->code == NM_RCLICK)
            on_right_click(selected_item(), nm->sub_item, cell, nm->point);
        else
            on_click(selected_item(), nm->sub_item, cell, nm->point);
        return 1;
    }
    case NM_DBLCLK:
        on_double_click(selected_item());
        return 1;
    default:
        return 0;
    }
}

} // namespace quil
