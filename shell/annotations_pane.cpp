// Annotations pane: the list of the open book's annotations beside the
// page, its filter and its Open and Delete commands.
#include "shell/annotations_pane.h"

#include "bookfile/annotation_store.h"
#include "core/text/string.h"
#include "platform/gfx/device_context.h"
#include "platform/gfx/font.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/menu_templates.h"
#include "resources/string_ids.h"
#include "shell/note_window.h"
#include "shell/string_text.h"
#include "shell/toolbar.h"
#include "shell/ui_helpers.h"
#include "widgets/image_list.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace quil {

using namespace platform;

namespace {

// Shows a book's annotations as a scrolling list under a filter button. reload reads the store
// into m_items and puts the indexes of those that pass the filter into m_rows; selection,
// scrolling and painting count in rows, so an item is reached as m_items[m_rows[row]]. Window
// messages enter at proc, which hands mouse, keys and menu choices to the methods. Opening and
// deleting go out through the AnnotationTarget, and a deletion is followed by another reload.
// m_top and m_selected have to fit m_rows, which scroll_to and select_row see to.
constexpr char PANE_CLASS[] = "FAKE";
constexpr ColorRef LIST_BACKGROUND = 0xFFFFFF;
constexpr ColorRef LIST_TEXT = 0x000000;
constexpr ColorRef SELECTED_BACKGROUND = 0xD77800;
constexpr ColorRef SELECTED_TEXT = 0xFFFFFF;
constexpr ColorRef BUTTON_TEXT = 0xFFFFFF;
constexpr ColorRef EMPTY_TEXT = 0x999999;
constexpr ColorRef GRID_LINE = 0xC8C8C8;
constexpr ColorRef SCROLL_TRACK = 0xEEEEEE;
constexpr ColorRef SCROLL_THUMB = 0xB0B0B0;
// The least height of the thumb, so that a very long list still leaves something to grip.
constexpr int32_t MIN_THUMB = 12;
// The empty list's text lies in the middle of the list less its top 25 pixels.
constexpr int32_t EMPTY_TEXT_OFFSET = 25;
constexpr int32_t WHEEL_ROWS = 3;
constexpr int32_t BUTTON_WIDTH = 150;

// One row ties a kind to its filter command, its caption and its picture. The last column is a
// position in ROW_ICONS, so the two tables change together: a note's 4 is icon 414 there. The row
// for all kinds has no picture, hence -1.
constexpr AnnotationKindRow KINDS[] = {
    {ANNOTATION_BOOKMARK, MENU_FILTER_BOOKMARKS, STR_BOOKMARKS, 0},
    {ANNOTATION_NOTE, MENU_FILTER_NOTES, STR_NOTES, 4},
    {ANNOTATION_HIGHLIGHT, MENU_FILTER_HIGHLIGHTS, STR_HIGHLIGHTS, 5},
    {ANNOTATION_DRAWING, MENU_FILTER_DRAWINGS, STR_DRAWING, 3},
    {ANNOTATION_CORRECTION, MENU_FILTER_MODIFY, STR_MODIFY_5195, 1},
    {ANNOTATION_LINK, MENU_FILTER_CUSTOM_LINKS, STR_LINKS, 2},
    {ANNOTATION_FILTER_ALL, MENU_FILTER_ALL_ANNOTATIONS, STR_ALL, -1},
};

// The rows' pictures by image index: bookmark, correction, link, drawing,
// note, highlight.
constexpr uint32_t ROW_ICONS[] = {417, 304, 305, 416, 414, 415};

// The filter menu's texts from the string table.
const MenuTextEntry FILTER_TEXTS[] = {
    {MENU_FILTER_ALL_ANNOTATIONS, STR_ALL, 0},
    {MENU_FILTER_BOOKMARKS, STR_BOOKMARKS, 0},
    {MENU_FILTER_MODIFY, STR_MODIFY_5195, 0},
    {MENU_FILTER_CUSTOM_LINKS, STR_LINKS, 0},
    {MENU_FILTER_DRAWINGS, STR_DRAWING, 0},
    {MENU_FILTER_NOTES, STR_NOTES, 0},
    {MENU_FILTER_HIGHLIGHTS, STR_HIGHLIGHTS, 0},
};
const MenuTextEntry CONTEXT_TEXTS[] = {
    {MENU_ANNOTATION_OPEN, STR_OPEN, 0},
    {MENU_ANNOTATION_DELETE, STR_DELETE, 0},
};

// Takes the submenu out of the loaded menu, whose outer shell is then freed. When the template is
// missing or has no submenu the result is an empty menu, never null, so callers may use it
// unchecked.
std::unique_ptr<Menu> first_popup_of(uint32_t id)
{
    std::unique_ptr<Menu> menu = load_menu(id);
    if (menu && !menu->items.empty() && menu->items[0].submenu)
        return std::move(menu->items[0].submenu);
    return std::make_unique<Menu>();
}

// A note's lines on one row: each run of line breaks between them is one
// blank, so that the last word of a line stays apart from the next.
std::u16string without_line_breaks(const char16_t* units, uint32_t count)
{
    std::u16string out;
    out.reserve(count);
    // A break is only remembered here; its blank is written ahead of the next ordinary unit.
    // Breaks at the start or the end therefore leave nothing: "\nab\r\n\r\ncd\n" becomes "ab cd".
    bool broken = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (units[i] == u'\r' || units[i] == u'\n') {
            broken = true;
            continue;
        }
        if (broken && !out.empty())
            out.push_back(u' ');
        broken = false;
        out.push_back(units[i]);
    }
    return out;
}

std::u16string decimal_text(size_t n)
{
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

} // namespace

const AnnotationKindRow* annotation_kind_row(AnnotationKind kind)
{
    for (const AnnotationKindRow& row : KINDS)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

const AnnotationKindRow* annotation_filter_command(uint32_t command)
{
    for (const AnnotationKindRow& row : KINDS)
        if (row.command == command)
            return &row;
    return nullptr;
}

std::vector<AnnotationItem> read_annotation_items(BookAnnotationFile& store)
{
    std::vector<AnnotationItem> items;
    BookmarkCursor cursor;
    for (uint32_t id = store.find_bookmark_at(0, 0xFFFFFFFFu, cursor); id != ANNOTATION_NO_RECORD;
         id = store.next_bookmark(cursor)) {
        AnnotationItem item;
        item.id = id;
        item.kind = store.bookmark_kind(id);
        uint32_t primary = 0, secondary = 0, value = 0;
        // A true result is the failure here: the item stays in the list, with both places set to
        // 0.
        if (store.read_bookmark(id, item.start, item.end, primary, secondary, value))
            item.start = item.end = 0;
        const AnnotationKindRow* row = annotation_kind_row(item.kind);
        // A kind outside the table gets no picture, and paint then draws the text alone.
        item.image = row && row->kind != ANNOTATION_FILTER_ALL ? row->image : -1;
        uint32_t count = 0;
        // The note comes first; the label stands in when the note is absent or empty. The text is
        // copied into the item, so the item does not depend on the store's memory.
        const char16_t* text = store.bookmark_note(id, count);
        if (!text || count == 0)
            text = store.bookmark_label(id, count);
        if (text)
            item.text = without_line_breaks(text, count);
        items.push_back(std::move(item));
    }
    return items;
}

std::u16string text_in_width(const DeviceContext& dc, const std::u16string& text, int32_t width)
{
    static constexpr char16_t DOTS[] = u"...";
    constexpr int DOTS_LENGTH = 3;
    int32_t cx = 0, cy = 0;
    // A text that fits, or cannot be measured, is returned whole.
    if (!dc.text_extent(text.data(), int(text.size()), cx, cy) || cx <= width)
        return text;
    int32_t dots = 0;
    int fit = 0;
    if (!dc.text_extent(DOTS, DOTS_LENGTH, dots, cy)
        || !dc.text_extent_fit(text.data(), int(text.size()), std::max(0, width - dots), fit))
        return text;
    // The dots are paid for first: with a width of 100 and dots 9 wide, the text gets 91. In a
    // width smaller than the dots the text is measured against 0, not a negative number.
    return text.substr(0, size_t(std::max(0, fit))) + DOTS;
}

// ---- the pane ----

AnnotationsPane::AnnotationsPane() = default;

AnnotationsPane::~AnnotationsPane()
{
    // The window goes before the pictures it draws.
    if (m_window && is_window(m_window)) {
        // Unbound first, so that the messages sent while the window is destroyed no longer reach
        // this object.
        unbind_window_object(m_window);
        (void)destroy_window(m_window);
    }
}

bool AnnotationsPane::create(WindowHandle parent, AnnotationTarget* target)
{
    m_parent = parent;
    m_target = target;
    // The class is registered once and shared by later panes. The window starts hidden and without
    // size; move and show give it both.
    if (!is_class_registered(PANE_CLASS)) {
        WindowClass cls;
        cls.name = PANE_CLASS;
        cls.proc = proc;
        (void)register_class(cls);
    }
    m_window = create_window(PANE_CLASS, "", WS_CHILD, 0, 0, 0, 0, parent, this);
    m_button_text = resource_text(5260);
    // The pictures are added in the order of ROW_ICONS, since items refer to them by index.
    // Without the list the pane still works: the result tells of the window alone.
    m_images = ImageList::create(
        ANNOTATION_ICON_SIZE, ANNOTATION_ICON_SIZE, ILC_COLOR32 | ILC_MASK, 6, 0);
    if (m_images)
        for (uint32_t icon : ROW_ICONS)
            (void)add_icon_res(*m_images, icon, ANNOTATION_ICON_SIZE);
    return m_window != nullptr;
}

// Rebuilds items and rows from the store, with the current filter. select_id is a record's id, or
// -1 for no selection; an id that the filter hides, or that is gone, also leaves nothing selected.
void AnnotationsPane::reload(int64_t select_id)
{
    // Emptied before the store is asked for, so without an open book the pane holds no rows; the
    // button then keeps its last text.
    m_items.clear();
    m_rows.clear();
    m_selected = -1;
    BookAnnotationFile* store = m_target ? m_target->annotation_store() : nullptr;
    if (store) {
        m_items = read_annotation_items(*store);
        for (size_t i = 0; i < m_items.size(); ++i) {
            AnnotationItem& item = m_items[i];
            item.inserted = m_filter == ANNOTATION_FILTER_ALL || m_filter == item.kind;
            if (!item.inserted)
                continue;
            // The selection is a row, not an item index, so it is the count of rows listed so far,
            // taken before this one is added.
            if (select_id >= 0 && item.id == uint32_t(select_id))
                m_selected = int32_t(m_rows.size());
            m_rows.push_back(i);
        }
        const AnnotationKindRow* row = annotation_kind_row(m_filter);
        // The number counts the rows that pass the filter, not all items.
        m_button_text = (row ? resource_text(row->caption) : std::u16string()) + u" ("
            + decimal_text(m_rows.size()) + u")";
    }
    // The list stays where it was as far as its rows reach, and shows the
    // row selected.
    scroll_to(m_top);
    if (m_selected >= 0)
        select_row(m_selected);
    if (m_window)
        (void)invalidate_rect(m_window, nullptr, true);
}

void AnnotationsPane::reload_keeping_selection()
{
    if (m_selected < 0) {
        reload(-1);
        return;
    }
    // The place as the list read it, before the records moved.
    const AnnotationItem was = m_items[m_rows[size_t(m_selected)]];
    reload_selecting(was);
}

// Finds the annotation again by kind and place, because its id may have changed since the list was
// read. Of several with the same kind and place the first is taken; with none found the reload
// selects nothing.
void AnnotationsPane::reload_selecting(const AnnotationItem& was)
{
    BookAnnotationFile* store = m_target ? m_target->annotation_store() : nullptr;
    int64_t found = -1;
    if (store)
        for (const AnnotationItem& item : read_annotation_items(*store))
            if (found < 0 && item.kind == was.kind && item.start == was.start
                && item.end == was.end)
                found = item.id;
    reload(found);
}

void AnnotationsPane::move(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_window)
        (void)platform::move_window(m_window, left, top, right - left, bottom - top, true);
}

void AnnotationsPane::show(bool visible)
{
    if (m_window)
        (void)show_window(m_window, visible ? SW_SHOW : SW_HIDE);
}

bool AnnotationsPane::is_visible() const
{
    return m_window && platform::is_window_visible(m_window);
}

// True means the command belongs to the pane, even when nothing was selected to open or delete. A
// filter command also drops the selection, as the row numbers change their meaning.
bool AnnotationsPane::command(uint32_t id)
{
    if (id == MENU_ANNOTATION_OPEN) {
        (void)go_to_selected();
        return true;
    }
    if (id == MENU_ANNOTATION_DELETE) {
        (void)delete_selected();
        return true;
    }
    if (const AnnotationKindRow* row = annotation_filter_command(id)) {
        m_filter = row->kind;
        reload(-1);
        return true;
    }
    return false;
}

// The row under a point in client coordinates, or -1 over the button, over the scroll bar and
// below the last row. With m_top at 10, a point one and a half rows below the button lies on row
// 11.
int32_t AnnotationsPane::row_at(int32_t x, int32_t y) const
{
    IntRect client;
    if (y < ANNOTATION_BUTTON_HEIGHT
        || (scrolls() && get_client_rect(m_window, client)
            && x >= client.right - ANNOTATION_SCROLL_WIDTH))
        return -1;
    const int32_t row = m_top + (y - ANNOTATION_BUTTON_HEIGHT) / ANNOTATION_ROW_HEIGHT;
    return row < int32_t(m_rows.size()) ? row : -1;
}

// Counts whole rows only. A row cut off at the bottom is painted but not counted, so select_row
// scrolls until the chosen row is fully in view.
int32_t AnnotationsPane::visible_rows() const
{
    IntRect client;
    if (!m_window || !get_client_rect(m_window, client))
        return 0;
    return std::max(0, (client.height() - ANNOTATION_BUTTON_HEIGHT) / ANNOTATION_ROW_HEIGHT);
}

void AnnotationsPane::scroll_to(int32_t top)
{
    // The top row stops where the last page begins: with 20 rows and 8 in view it goes no further
    // than 12. A list shorter than the pane stays at 0.
    const int32_t last_top = std::max(0, int32_t(m_rows.size()) - visible_rows());
    const int32_t now = std::clamp(top, 0, last_top);
    if (now == m_top)
        return;
    m_top = now;
    if (m_window)
        (void)invalidate_rect(m_window, nullptr, true);
}

// Any row outside the list clears the selection. Otherwise the list moves just far enough to show
// the row: with 8 in view from the top, row 10 makes row 3 the first. While no whole row fits, it
// does not scroll down.
void AnnotationsPane::select_row(int32_t row)
{
    m_selected = row >= 0 && row < int32_t(m_rows.size()) ? row : -1;
    const int32_t shown = visible_rows();
    if (m_selected >= 0 && m_selected < m_top)
        scroll_to(m_selected);
    else if (m_selected >= 0 && shown > 0 && m_selected >= m_top + shown)
        scroll_to(m_selected - shown + 1);
    if (m_window)
        (void)invalidate_rect(m_window, nullptr, true);
}

IntRect AnnotationsPane::scroll_thumb() const
{
    IntRect client;
    if (!m_window || !get_client_rect(m_window, client) || !scrolls())
        return {};
    const int32_t rows = int32_t(m_rows.size()), shown = visible_rows();
    const int32_t track = client.bottom - ANNOTATION_BUTTON_HEIGHT;
    // The thumb takes the share of the track that the view takes of the rows. On a track of 200,
    // 10 of 50 rows give 40; 10 of 1000 would give 2 and are raised to 12.
    const int32_t height = std::max(MIN_THUMB, track * shown / rows);
    // Placed along the track less the thumb's own height, so the last page puts it exactly at the
    // bottom. With 160 left to travel, row 20 of a last top of 40 puts it 80 below the button.
    const int32_t top
        = ANNOTATION_BUTTON_HEIGHT + (track - height) * m_top / std::max(1, rows - shown);
    return {client.right - ANNOTATION_SCROLL_WIDTH, top, client.right, top + height};
}

// A press above or below the thumb turns a page. A press on it starts a drag: a grip of 0 or more
// is what marks one, and the capture keeps the moves coming when the mouse leaves the pane.
void AnnotationsPane::press_scroll_bar(int32_t y)
{
    const IntRect thumb = scroll_thumb();
    if (y < thumb.top) {
        scroll_to(m_top - visible_rows());
    } else if (y >= thumb.bottom) {
        scroll_to(m_top + visible_rows());
    } else {
        m_thumb_grip = y - thumb.top;
        (void)set_capture(m_window);
    }
}

void AnnotationsPane::drag_thumb(int32_t y)
{
    IntRect client;
    if (!get_client_rect(m_window, client))
        return;
    const IntRect thumb = scroll_thumb();
    // The way the thumb can travel, which is divided by below; a thumb that fills the track cannot
    // be dragged.
    const int32_t room = client.bottom - ANNOTATION_BUTTON_HEIGHT - thumb.height();
    if (room <= 0)
        return;
    const int32_t last_top = int32_t(m_rows.size()) - visible_rows();
    const int32_t at = y - m_thumb_grip - ANNOTATION_BUTTON_HEIGHT;
    // The reverse of scroll_thumb, rounded to the nearest row: 82 pixels along a travel of 160
    // with a last top of 40 give row 21. Points beyond either end are clamped by scroll_to.
    scroll_to((at * last_top + room / 2) / room);
}

bool AnnotationsPane::move_selection(uintptr_t key)
{
    const int32_t last = int32_t(m_rows.size()) - 1;
    // One row less than a page, so that a row of the old view stays in sight, but at least one, so
    // that the keys still move in a tiny pane.
    const int32_t page = std::max(1, visible_rows() - 1);
    int32_t to = m_selected;
    switch (key) {
    case VK_UP:
        // With nothing selected, Up starts at the last row, while Down reaches row 0 by itself,
        // from -1.
        to = m_selected < 0 ? last : m_selected - 1;
        break;
    case VK_DOWN:
        to = m_selected + 1;
        break;
    case VK_PRIOR:
        to = m_selected - page;
        break;
    case VK_NEXT:
        to = m_selected < 0 ? page : m_selected + page;
        break;
    case VK_HOME:
        to = 0;
        break;
    case VK_END:
        to = last;
        break;
    default:
        return false;
    }
    // The key counts as handled in an empty list too. False is kept for other keys, which proc
    // then tries as Delete and Return.
    if (last >= 0)
        select_row(std::clamp(to, 0, last));
    return true;
}

bool AnnotationsPane::go_to_selected()
{
    if (m_selected < 0 || !m_target)
        return false;
    return m_target->go_to_annotation(m_items[m_rows[size_t(m_selected)]].id);
}

bool AnnotationsPane::delete_selected()
{
    if (m_selected < 0 || !m_target)
        return false;
    // An open note may be the one deleted, and a new one moves the records
    // after it (and is selected as it is added): each is kept first, and the
    // row chosen is found again by its place.
    const AnnotationItem chosen = m_items[m_rows[size_t(m_selected)]];
    if (open_note_dialog_count() > 0) {
        apply_note_dialogs();
        reload_selecting(chosen);
        if (m_selected < 0)
            return false;
    }
    // Taken after the reload above, which may have put the annotation on another row.
    const int32_t old = m_selected;
    if (!m_target->delete_annotation(m_items[m_rows[size_t(old)]].id))
        return false;
    reload(-1);
    // The row that moved up into the gap is selected. After the last of 5 rows it is the new last,
    // row 3; once the list is empty, -1 clears the selection.
    select_row(std::min(old, int32_t(m_rows.size()) - 1));
    return true;
}

void AnnotationsPane::drop_filter_menu()
{
    std::unique_ptr<Menu> menu = first_popup_of(MENU_ANNOTATION_FILTER);
    menu_set_texts(*menu, FILTER_TEXTS, uint32_t(std::size(FILTER_TEXTS)));
    // Below the button, at its left edge, 4 pixels above its bottom.
    IntPoint at {0, ANNOTATION_BUTTON_HEIGHT - 4};
    (void)client_to_screen(m_window, at);
    // With TPM_RETURNCMD the choice comes back as the result instead of as a WM_COMMAND message,
    // so it is run here; 0 means the menu was dismissed.
    const uint32_t chosen
        = track_popup_menu(*menu, TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, m_window);
    if (chosen)
        (void)command(chosen);
}

void AnnotationsPane::context_menu(int32_t x, int32_t y)
{
    std::unique_ptr<Menu> menu = first_popup_of(MENU_ANNOTATION);
    menu_set_texts(*menu, CONTEXT_TEXTS, uint32_t(std::size(CONTEXT_TEXTS)));
    // The point comes in client coordinates, as the mouse message gives it, but the menu wants
    // screen coordinates.
    IntPoint at {x, y};
    (void)client_to_screen(m_window, at);
    const uint32_t chosen
        = track_popup_menu(*menu, TPM_LEFTALIGN | TPM_RETURNCMD, at.x, at.y, m_window);
    if (chosen)
        (void)command(chosen);
}

void AnnotationsPane::paint()
{
    PaintStruct ps;
    DeviceContext* dc = begin_paint(m_window, ps);
    if (dc) {
        IntRect client;
        (void)get_client_rect(m_window, client);
        dc->fill_rect({client.left, client.top, client.right, ANNOTATION_BUTTON_HEIGHT},
            Brush::solid(TOOLBAR_COLOUR));
        dc->fill_rect({client.left, ANNOTATION_BUTTON_HEIGHT, client.right, client.bottom},
            Brush::solid(LIST_BACKGROUND));
        FontRef font = create_font(make_font(string_of(u"Tahoma"), 13, false, false, false));
        FontRef old = dc->select_font(font);
        int old_mode = dc->set_bk_mode(TRANSPARENT);
        // The drop-down button: its text and the arrow that opens the filter.
        ColorRef old_colour = dc->set_text_colour(BUTTON_TEXT);
        const std::u16string label = m_button_text + u" \u25BE";
        dc->draw_text_in({6, 5, std::min(client.right, BUTTON_WIDTH), ANNOTATION_BUTTON_HEIGHT - 4},
            label.data(), int(label.size()));
        // Rows end at the scroll bar when there is one, so their text and grid line do not run
        // under it.
        const int32_t right = client.right - (scrolls() ? ANNOTATION_SCROLL_WIDTH : 0);
        // From the first row in view until one would start below the pane; the last may be cut off
        // by the edge.
        for (size_t r = size_t(m_top); r < m_rows.size(); ++r) {
            const int32_t top
                = ANNOTATION_BUTTON_HEIGHT + (int32_t(r) - m_top) * ANNOTATION_ROW_HEIGHT;
            if (top >= client.bottom)
                break;
            const bool selected = int32_t(r) == m_selected;
            if (selected)
                dc->fill_rect({client.left, top, right, top + ANNOTATION_ROW_HEIGHT},
                    Brush::solid(SELECTED_BACKGROUND));
            const AnnotationItem& item = m_items[m_rows[r]];
            if (m_images && item.image >= 0)
                (void)m_images->draw(*dc, item.image, ANNOTATION_ICON_LEFT,
                    top + (ANNOTATION_ROW_HEIGHT - ANNOTATION_ICON_SIZE) / 2);
            dc->set_text_colour(selected ? SELECTED_TEXT : LIST_TEXT);
            // Shortened to the width of the rectangle it is drawn in, so a long text ends in dots
            // instead of being cut through a letter.
            const std::u16string shown
                = text_in_width(*dc, item.text, right - 2 - ANNOTATION_TEXT_LEFT);
            dc->draw_text_in(
                {ANNOTATION_TEXT_LEFT, top + 2, right - 2, top + ANNOTATION_ROW_HEIGHT},
                shown.data(), int(shown.size()));
            // The grid line along the column's right edge.
            dc->fill_rect(
                {right - 1, top, right, top + ANNOTATION_ROW_HEIGHT}, Brush::solid(GRID_LINE));
        }
        if (m_rows.empty()) {
            // Centred on one line in the list below its top 25 pixels.
            const int n = int(std::size(ANNOTATION_LIST_EMPTY) - 1);
            // The text's size is needed for centring: in a space 300 high, a line of 16 starts 142
            // below its top.
            int32_t cx = 0, cy = 0;
            (void)dc->text_extent(ANNOTATION_LIST_EMPTY, n, cx, cy);
            const int32_t top = ANNOTATION_BUTTON_HEIGHT + EMPTY_TEXT_OFFSET;
            dc->set_text_colour(EMPTY_TEXT);
            dc->text_out((client.width() - cx) / 2, top + (client.bottom - top - cy) / 2,
                ANNOTATION_LIST_EMPTY, n);
        }
        if (scrolls())
            paint_scroll_bar(*dc, client);
        // The context gets back its colour, mode and font, the font before the one made here is
        // let go.
        dc->set_text_colour(old_colour);
        dc->set_bk_mode(old_mode);
        dc->select_font(old);
    }
    end_paint(m_window, ps);
}

void AnnotationsPane::paint_scroll_bar(DeviceContext& dc, const IntRect& client)
{
    dc.fill_rect({client.right - ANNOTATION_SCROLL_WIDTH, ANNOTATION_BUTTON_HEIGHT, client.right,
                     client.bottom},
        Brush::solid(SCROLL_TRACK));
    // Drawn 2 pixels narrower on either side than the strip. A press is judged by its height
    // alone, so the margins grip the thumb as well.
    IntRect thumb = scroll_thumb();
    thumb.left += 2;
    thumb.right -= 2;
    dc.fill_rect(thumb, Brush::solid(SCROLL_THUMB));
}

intptr_t AnnotationsPane::proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // There is no object before the window is bound and after it is unbound; such messages get the
    // default treatment.
    auto* self = bound_window_object<AnnotationsPane>(window, message, lparam);
    if (!self)
        return def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case WM_ERASEBKGND:
        // Reported as erased, because paint fills the whole client area itself; erasing first
        // would only flicker.
        return 1;
    case WM_PAINT:
        self->paint();
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        (void)set_focus(window);
        const int32_t x = lparam_x(lparam), y = lparam_y(lparam);
        if (y < ANNOTATION_BUTTON_HEIGHT) {
            // The menu drops when the button is let go over it: a menu up
            // before the release would take that release as its end.
            self->m_button_pressed = x < BUTTON_WIDTH;
            return 0;
        }
        IntRect client;
        // Tested before the rows, because row_at gives the same -1 for the scroll bar as for the
        // empty space.
        if (self->scrolls() && get_client_rect(window, client)
            && x >= client.right - ANNOTATION_SCROLL_WIDTH) {
            self->press_scroll_bar(y);
            return 0;
        }
        const int32_t row = self->row_at(x, y);
        // A click below the rows leaves the selection alone, unlike the right button.
        if (row >= 0) {
            self->select_row(row);
            (void)self->go_to_selected();
        }
        return 0;
    }
    case WM_RBUTTONUP: {
        const int32_t x = lparam_x(lparam), y = lparam_y(lparam);
        // Below the rows nothing is the menu's: the selection goes, and
        // with it any row a Delete would take.
        const int32_t row = self->row_at(x, y);
        self->select_row(row);
        if (row >= 0)
            self->context_menu(x, y);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (self->m_thumb_grip >= 0)
            self->drag_thumb(lparam_y(lparam));
        return 0;
    case WM_LBUTTONUP: {
        if (self->m_thumb_grip >= 0) {
            // Ended before the capture is released, since the release itself brings
            // WM_CAPTURECHANGED.
            self->m_thumb_grip = -1;
            (void)release_capture();
        }
        const int32_t x = lparam_x(lparam), y = lparam_y(lparam);
        // The press is forgotten wherever the button is let go, so a later release over the button
        // cannot drop the menu by itself.
        if (std::exchange(self->m_button_pressed, false) && x >= 0 && x < BUTTON_WIDTH && y >= 0
            && y < ANNOTATION_BUTTON_HEIGHT)
            self->drop_filter_menu();
        return 0;
    }
    case WM_CAPTURECHANGED:
        // The capture can also be taken by another window; the drag ends then, without a button
        // release.
        self->m_thumb_grip = -1;
        return 0;
    case WM_MOUSEWHEEL: {
        // A notch away from the user shows the rows above.
        const int32_t notches = int16_t(uint16_t(wparam >> 16)) / WHEEL_DELTA;
        self->scroll_to(self->m_top - notches * WHEEL_ROWS);
        return 0;
    }
    case WM_SIZE:
        // Clamps the top row again: a taller pane shows more rows, and the old top could leave a
        // gap below the last one.
        self->scroll_to(self->m_top);
        break;
    case WM_KEYDOWN:
        if (self->move_selection(wparam))
            return 0;
        if (wparam == VK_DELETE) {
            (void)self->delete_selected();
            return 0;
        }
        if (wparam == VK_RETURN) {
            (void)self->go_to_selected();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (self->command(uint32_t(wparam & 0xFFFF)))
            return 0;
        break;
    case WM_DESTROY:
        // The window can be destroyed before the pane, for instance with its parent; with the
        // handle cleared, the destructor and show or move leave it alone.
        self->m_window = nullptr;
        break;
    default:
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

} // namespace quil
