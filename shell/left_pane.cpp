// The left pane of sources, devices and reading lists.
#include "shell/left_pane.h"

#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "devices/drive_watcher.h"
#include "platform/ui/list_view.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "shell/content_list_view.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/posted_strings.h"
#include "shell/ui_helpers.h"
#include "shell/view_kinds.h"

#include <algorithm>
#include <array>
#include <string>

namespace quil {

using platform::IntPoint;
using platform::IntRect;

namespace {

// The pane's pictures, in image-list order.
constexpr std::array<uint32_t, 10> PANE_ICONS {329, 215, 230, 217, 231, 203, 328, 327, 337, 338};
// An index into PANE_ICONS, here the eighth entry, icon 328. The image numbers in FIXED_NODES
// count the same way, so reordering the icons means changing all of these.
constexpr int32_t IMAGE_READING_LIST = 7;
// A device drive's picture: a handheld's own for its drive kind, else the
// drive's (a handheld figure here: the desktop's icon of a path is not asked).
constexpr int32_t DRIVE_KIND_HANDHELD_CARD = 11;
// These two are icon resources, not image-list positions. add_device_folder passes one to
// add_icon_resource and uses the result as the node's picture.
constexpr uint32_t ICON_HANDHELD_CARD = 315;
constexpr uint32_t ICON_DRIVE = 229;
// The standard "no" cursor over rows that take no drop.
constexpr platform::CursorHandle CURSOR_NO = 32648;

// caption is a string resource, image a position in PANE_ICONS, and view_kind both the view a
// click asks for and the key by which select_node_locked finds the row again.
struct FixedNode {
    uint32_t caption;
    int32_t image;
    int32_t view_kind;
};
// The order here is the order of the rows. They fill rows 0 to 8, and device rows are placed by
// counting on from them.
constexpr std::array<FixedNode, 9> FIXED_NODES {{
    {STR_NOW_READING, 1, VIEW_NOW_READING},
    {STR_MY_LIBRARY, 2, VIEW_LIBRARY_ALL},
    {STR_EBOOKS, 8, VIEW_LIBRARY_EBOOKS},
    {STR_ENEWS_5155, 8, VIEW_LIBRARY_ENEWS},
    // The eDocs node shows the eDocs category (kind 32).
    {STR_EDOCS, 9, VIEW_LIBRARY_EDOCS},
    {STR_MY_DEVICE_LIST, 3, VIEW_DEVICES},
    {STR_ONLINE_ACCOUNT, 6, VIEW_ONLINE_ACCOUNT},
    {STR_EBOOKSTORE, 4, VIEW_STORE},
    {STR_ENEWSSTAND, 5, VIEW_NEWSSTAND},
}};

String text_of(uint32_t id)
{
    // The load result is ignored, so a missing resource is not reported to the caller.
    String text(u"");
    (void)load_resource_text(id, text);
    return text;
}

String empty()
{
    return string_of(u"");
}

// Whether the path lies in the library folder (without case).
bool in_library_folder(const String& path)
{
    String folder(u"");
    // An unknown or empty library folder gives false before any comparison is made.
    return library_folder(folder) && !folder.is_empty() && path.compare(folder, true, false) == 0;
}

} // namespace

SourceNode::SourceNode(String caption_text, int32_t kind, SourceKind sub, int32_t picture)
    : caption(std::move(caption_text))
    , view_kind(kind)
    , sub_kind(sub)
    , first_text(empty())
    , folders(empty())
{
    image = picture;
}

// Shows the count behind the caption, so "Novels" with 12 books reads "Novels [12]". A zero count
// is left out. During a label edit the count is hidden too, as it is not part of the name.
std::u16string SourceNode::column_text(int32_t)
{
    std::u16string text = utf16_of(caption);
    if (count != 0 && !editing) {
        text += u" [";
        for (char c : std::to_string(count))
            text += char16_t(c);
        text += u"]";
    }
    return text;
}

LeftPane::LeftPane(MainFrame& frame, LibraryModel* library)
    : m_frame(frame)
    , m_library(library)
{
    // The fixed nodes exist before the window does; create only gives them rows.
    for (const FixedNode& f : FIXED_NODES)
        m_fixed.push_back(std::make_unique<SourceNode>(
            text_of(f.caption), f.view_kind, SourceKind::fixed, f.image));
}

LeftPane::~LeftPane()
{
    // Only a pane that was accepted as a listener takes itself off again, so the model is not left
    // with a pointer to a destroyed pane.
    if (m_listening)
        if (LibraryModel* model = library())
            (void)model->remove_listener(this);
}

LibraryModel* LeftPane::library() const
{
    // A model given to the constructor wins. Otherwise the frame is asked each time, and the
    // answer may be null, which callers have to check.
    return m_library ? m_library : m_frame.library_model();
}

SourceNode* LeftPane::node_at(int32_t row) const
{
    // The cast holds because append_row puts only SourceNode objects into this list.
    return static_cast<SourceNode*>(item_at(row));
}

SourceNode* LeftPane::find_list(const String& name) const
{
    for (const auto& node : m_lists)
        if (node->caption.equals(name, false, true))
            return node.get();
    return nullptr;
}

// The list view is handed the node's address. The nodes are held through unique_ptr, so they stay
// in place when their vectors grow, but a row must be deleted before its node is.
void LeftPane::append_row(SourceNode& node, int32_t row)
{
    (void)insert_item(&node, row);
}

bool LeftPane::create(platform::WindowHandle main_window)
{
    // The lock is recursive because the pane's methods call one another while holding it, as
    // on_double_click through on_click or delete_reading_list through the list view's own
    // callbacks may do.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    using namespace platform;
    if (!EmptyListView::create(main_window, LEFT_PANE_ID,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS, LVS_EX_FULLROWSELECT))
        return false;
    set_background(LEFT_PANE_BACKGROUND);
    // Static, so that the address handed to set_columns stays valid after create has returned.
    static ListViewColumn column {0, STR_SOURCE, nullptr, 100, true};
    set_columns(&column, 1);
    for (uint32_t icon : PANE_ICONS)
        (void)add_icon_resource(icon);
    for (auto& node : m_fixed)
        append_row(*node, row_count());
    if (LibraryModel* model = library()) {
        (void)model->scan_pending_folders();
        String name(u"");
        // The index runs until the model has no further name, so the rows follow the model's
        // order.
        for (uint32_t i = 0; model->reading_list_name(i, name); ++i) {
            m_lists.push_back(std::make_unique<SourceNode>(
                name, VIEW_LIBRARY_ALL, SourceKind::reading_list, IMAGE_READING_LIST));
            m_lists.back()->first_text = name;
            append_row(*m_lists.back(), row_count());
            name = empty();
        }
        // Counting refreshes the rows, so it has to wait until they have all been added.
        count_reading_lists();
        m_listening = model->add_listener(this);
    }
    EmptyListView::show(true);
    return true;
}

// Recounts every reading list in one pass over the library. A book that is in two lists raises
// both counts. Counts are set to zero first, so repeated calls do not add up.
void LeftPane::count_reading_lists()
{
    LibraryModel* model = library();
    if (!model || m_lists.empty())
        return;
    for (auto& node : m_lists)
        node->count = 0;
    std::unique_ptr<LibraryIterator> it = model->iterate_all();
    for (BookEntry* entry = it->first(); entry; entry = it->next())
        for (auto& node : m_lists)
            if (entry->in_reading_list(node->caption))
                ++node->count;
    it.reset();
    for (auto& node : m_lists)
        refresh_row(row_of(node.get()));
}

void LeftPane::move(const IntRect& r)
{
    (void)platform::list_view_set_column_width(window(), 0, r.width());
    // The list view takes the four edges here, not a width and a height. The single column was
    // just set to the full width of the pane.
    EmptyListView::move(r.left, r.top, r.right, r.bottom);
}

intptr_t LeftPane::on_notify(intptr_t header)
{
    const auto* nm = reinterpret_cast<const platform::NotifyHeader*>(header);
    // Notifications of other controls are answered with 0 and left alone.
    if (!nm || nm->id != LEFT_PANE_ID)
        return 0;
    return EmptyListView::on_notify(LEFT_PANE_ID, nm);
}

// Sends the list name only for a reading list and the folders only for a device; a fixed node
// sends both empty. select_node_locked tells the kinds of row apart by the same two strings.
void LeftPane::post_view(const SourceNode& node)
{
    (void)m_frame.post_view_command(node.view_kind,
        node.sub_kind == SourceKind::reading_list ? node.caption : empty(),
        node.sub_kind == SourceKind::device ? node.folders : empty());
}

void LeftPane::on_click(ListViewItem* item, int32_t, const IntRect&, IntPoint)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // A click beside the rows brings no item and changes nothing.
    if (item)
        post_view(*static_cast<SourceNode*>(item));
}

void LeftPane::on_double_click(ListViewItem* item)
{
    on_click(item, 0, {}, {});
}

void LeftPane::on_right_click(ListViewItem* item, int32_t column, const IntRect& cell, IntPoint p)
{
    auto* node = static_cast<SourceNode*>(item);
    // The menu is for reading lists only. On any other row, or beside the rows, a right click acts
    // like a left click.
    if (!node || node->sub_kind != SourceKind::reading_list) {
        on_click(item, column, cell, p);
        return;
    }
    platform::Menu menu;
    menu.append(MENU_FILE_NEW_READING_LIST, utf16_of(text_of(STR_NEW_READING_LIST)));
    menu.append(CMD_RENAME_SELECTED, utf16_of(text_of(STR_RENAME)));
    menu.append(CMD_DELETE_READING_LIST, utf16_of(text_of(STR_DELETE)));
    // The menu is placed in screen coordinates, which the cursor position already has, so the
    // point p is not converted.
    IntPoint at;
    if (!platform::get_cursor_pos(at))
        return;
    (void)platform::track_popup_menu(menu, 0, at.x, at.y, m_frame.window());
}

bool LeftPane::on_key_down(uint32_t vk)
{
    // The result is false when no list was deleted, also when the user answered no.
    if (vk == platform::VK_DELETE)
        return delete_reading_list();
    if (vk == platform::VK_RETURN) {
        on_click(selected_item(), 0, {}, {});
        return true;
    }
    return false;
}

void LeftPane::select_node(int32_t kind, const String& list, const String& folders)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    select_node_locked(kind, list, folders);
    if (FrameTopBar* bar = m_frame.top_bar())
        bar->refresh_from_view();
}

// The caller must hold the lock. With both strings empty the row is found among the fixed nodes by
// kind. Otherwise the kind is ignored, and the reading lists are searched by name before the
// devices by folders. When nothing matches, the selection stays as it was.
void LeftPane::select_node_locked(int32_t kind, const String& list, const String& folders)
{
    SourceNode* found = nullptr;
    if (list.is_empty() && folders.is_empty()) {
        for (auto& node : m_fixed)
            if (node->view_kind == kind) {
                found = node.get();
                break;
            }
    } else {
        found = find_list(list);
        // The whole joined text is compared: a device with "E:\A;E:\B" is not found by "E:\A"
        // alone.
        for (size_t i = 0; !found && i < m_devices.size(); ++i)
            if (m_devices[i]->folders.equals_nocase(folders))
                found = m_devices[i].get();
    }
    if (found) {
        int32_t row = row_of(found);
        select_row(row);
        (void)platform::list_view_ensure_visible(window(), row);
    }
}

bool LeftPane::selected_caption(String& out)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto* node = static_cast<SourceNode*>(selected_item());
    // Fixed rows and an empty selection give false and leave out untouched.
    if (!node || node->sub_kind == SourceKind::fixed)
        return false;
    out = node->caption;
    return true;
}

// Tries the plain text first and then numbers from 2 upwards until the model does not know the
// name. With "List" and "List 2" taken, the result is "List 3".
String LeftPane::new_list_name(LibraryModel& model)
{
    std::u16string base = utf16_of(text_of(STR_NEW_READING_LIST));
    String name = string_of(base);
    for (int32_t n = 2; model.has_reading_list(name); ++n) {
        std::u16string numbered = base + u" ";
        for (char c : std::to_string(n))
            numbered += char16_t(c);
        name = string_of(numbered);
    }
    return name;
}

bool LeftPane::new_reading_list()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    LibraryModel* model = library();
    if (!model)
        return false;
    String name = new_list_name(*model);
    // The model comes first, so a refused name leaves no row behind.
    if (!model->add_reading_list(name))
        return false;
    m_lists.push_back(std::make_unique<SourceNode>(
        name, VIEW_LIBRARY_ALL, SourceKind::reading_list, IMAGE_READING_LIST));
    m_lists.back()->first_text = name;
    // The row count before the insertion is the index of the new last row; reading lists stand
    // below the devices.
    int32_t row = row_count();
    append_row(*m_lists.back(), row);
    (void)platform::set_focus(window());
    select_row(row);
    // The list-view control needs the focus to start a label edit, which is why it was set above.
    // A false result means only that the edit did not start; the list exists by then.
    return edit_label(row);
}

bool LeftPane::rename_selected()
{
    int32_t row = selected_row();
    return row >= 0 && edit_label(row);
}

bool LeftPane::on_begin_label_edit(ListViewItem* item)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto* node = static_cast<SourceNode*>(item);
    // Only reading lists can be renamed; false refuses the edit for fixed and device rows.
    if (!node || node->sub_kind != SourceKind::reading_list)
        return false;
    m_under_edit = node;
    node->editing = true;
    refresh_row(row_of(node));
    return true;
}

void LeftPane::on_cancel_label_edit(ListViewItem* item)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_under_edit = nullptr;
    if (auto* node = static_cast<SourceNode*>(item)) {
        node->editing = false;
        refresh_row(row_of(node));
    }
}

// Ends an edit in one of three ways: the name is unchanged and the model is not asked, the list is
// renamed, or it is merged into a list that already has the name. The result is true only when the
// edited row stays and takes the text. A refusal or failure redraws the row with its old caption.
bool LeftPane::on_end_label_edit(ListViewItem* item, const std::u16string& text)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto* node = static_cast<SourceNode*>(item);
    m_under_edit = nullptr;
    if (!node)
        return false;
    node->editing = false;
    LibraryModel* model = library();
    String name = string_of(text);
    // An empty name would leave a list no one can pick.
    if (node->view_kind != VIEW_LIBRARY_ALL || node->sub_kind != SourceKind::reading_list || !model
        || text.empty()) {
        refresh_row(row_of(node));
        return false;
    }
    bool merged = false;
    if (!node->caption.equals(name, false, true)) {
        // The name belongs to another list, so going on would join the two; anything but yes
        // leaves both as they are.
        if (model->has_reading_list(name)) {
            int answer = message_box_res(m_frame.window(), STR_CONFIRMATION,
                STR_YOU_HAVE_RENAMED_THE_READING, platform::MB_YESNO | platform::MB_ICONQUESTION);
            if (answer != int(platform::IDYES)) {
                refresh_row(row_of(node));
                return false;
            }
            if (!model->merge_reading_list(node->caption, name)) {
                refresh_row(row_of(node));
                return false;
            }
            // This destroys the node, so the pointer is cleared and merged keeps the code below
            // from using it. The model has merged by now and no longer needs the old caption from
            // the node.
            remove_node(node);
            node = nullptr;
            merged = true;
            // The counts are taken afresh instead of added, because a book that was in both lists
            // must count once.
            count_reading_lists();
        } else if (!model->rename_reading_list(node->caption, name)) {
            refresh_row(row_of(node));
            return false;
        }
    }
    if (!merged) {
        node->caption = name;
        node->first_text = name;
        refresh_row(row_of(node));
    }
    (void)m_frame.post_view_command(VIEW_LIBRARY_ALL, empty(), empty());
    // After a merge the edited row is gone, so the list view must not write the text into it.
    return !merged;
}

// Deletes the row while the node still exists, then erases the owner, which destroys the node. The
// caller's pointer is invalid afterwards. Fixed nodes are not searched, so they are not destroyed
// here.
void LeftPane::remove_node(SourceNode* node)
{
    int32_t row = row_of(node);
    if (row >= 0)
        (void)delete_row(row);
    for (auto* nodes : {&m_lists, &m_devices}) {
        auto it = std::find_if(
            nodes->begin(), nodes->end(), [&](const auto& n) { return n.get() == node; });
        if (it != nodes->end()) {
            nodes->erase(it);
            return;
        }
    }
}

bool LeftPane::delete_reading_list()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto* node = static_cast<SourceNode*>(selected_item());
    LibraryModel* model = library();
    if (!node || node->sub_kind != SourceKind::reading_list || !model)
        return false;
    int answer = message_box_res(m_frame.window(), STR_CONFIRMATION, STR_ARE_YOU_SURE_THAT_YOU_5306,
        platform::MB_YESNO | platform::MB_ICONQUESTION);
    if (answer != int(platform::IDYES))
        return false;
    (void)model->delete_reading_list(node->caption);
    // The row must be read before the node goes.
    int32_t row = row_of(node);
    remove_node(node);
    // The row below moves up into the gap and is selected next. If the last row was deleted, the
    // one above is taken: of 12 rows, deleting row 11 leaves 11, and min(11, 10) gives 10.
    row = std::min(row, row_count() - 1);
    select_row(row);
    if (SourceNode* next = node_at(row))
        post_view(*next);
    (void)platform::set_focus(window());
    return true;
}

void LeftPane::change_count(const String& list, int32_t delta)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (SourceNode* node = find_list(list)) {
        // The count does not drop below zero: 2 with a delta of -5 becomes 0. A name without a row
        // is ignored.
        node->count = std::max(0, node->count + delta);
        refresh_row(row_of(node));
    }
}

// ---- devices ----

void LeftPane::folder_scanned(const String& path, const String& name)
{
    (void)post_two_strings(m_frame.window(), MSG_ADD_DEVICE_FOLDER, path, name);
}

// Changes no node and takes no lock; the path travels to the main window in a posted message.
void LeftPane::folder_removed(const String& path)
{
    (void)post_string(m_frame.window(), MSG_REMOVE_DEVICE_FOLDER, path, 0);
}

// Keeps one row for each device. A folder on a drive of a device already shown joins that device's
// row; any other folder gets a row of its own.
void LeftPane::add_device_folder(const String& path, const String& caption)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (LibraryModel* model = library())
        (void)model->scan_pending_folders();
    int32_t drive = DriveWatcher::drive_index_of_path(path);
    for (auto& node : m_devices) {
        std::vector<String> folders = split_folders(node->folders);
        int32_t first = folders.empty() ? -1 : DriveWatcher::drive_index_of_path(folders[0]);
        // The mask has one bit for each drive of the device that holds the first folder. With
        // drives 4 and 5 the mask is 48, and 48 shifted right by 5 leaves 1, so drive 5 matches.
        // The checks before it keep negative indexes out of the shift.
        if (drive >= 0 && first >= 0 && (DriveWatcher::device_drive_mask(first) >> drive & 1)) {
            // Folders are joined with semicolons, as split_folders expects: "E:\A" and "F:\B"
            // become "E:\A;F:\B".
            node->folders = string_of(utf16_of(node->folders) + u";" + utf16_of(path));
            node->caption = caption;
            refresh_row(row_of(node.get()));
            return;
        }
    }
    uint32_t icon = DriveWatcher::drive_kind(drive) == DRIVE_KIND_HANDHELD_CARD ? ICON_HANDHELD_CARD
                                                                                : ICON_DRIVE;
    auto node = std::make_unique<SourceNode>(
        caption, VIEW_LIBRARY_ALL, SourceKind::device, add_icon_resource(icon));
    node->folders = path;
    // Devices stand between the fixed rows and the reading lists: with 9 fixed nodes and 2 devices
    // the new one gets row 11. The sum is taken before the node is added, or it would be one too
    // high.
    int32_t row = int32_t(m_fixed.size() + m_devices.size());
    m_devices.push_back(std::move(node));
    append_row(*m_devices.back(), row);
}

void LeftPane::remove_device_folder(const String& path)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (auto& node : m_devices) {
        std::vector<String> folders = split_folders(node->folders);
        auto it = std::find_if(
            folders.begin(), folders.end(), [&](const String& f) { return f.equals_nocase(path); });
        if (it == folders.end())
            continue;
        folders.erase(it);
        std::u16string rest;
        // The separator goes only between folders, so one remaining folder has none.
        for (const String& f : folders)
            rest += (rest.empty() ? u"" : u";") + utf16_of(f);
        // A plain pointer is kept because remove_node may erase the element this loop stands on.
        // The loop must not go on after that, hence the return below.
        SourceNode* device = node.get();
        // Noted before the next call moves the selection to the device.
        auto* before = static_cast<SourceNode*>(selected_item());
        bool was_selected = before == device;
        // The device is looked up by its old folder text, so node->folders may be changed only
        // after this.
        select_node_locked(VIEW_LIBRARY_ALL, empty(), device->folders);
        if (folders.empty()) {
            remove_node(device);
            // If the removed device was selected, or nothing was, the frame is refreshed.
            // Otherwise the source selected before is shown again; its node still exists, as it is
            // not the one removed.
            if (was_selected || !before)
                m_frame.broadcast_refresh();
            else
                post_view(*before);
        } else {
            device->folders = string_of(rest);
            refresh_row(row_of(device));
            post_view(*device);
        }
        return;
    }
}

// ---- dragging library rows ----

SourceNode* LeftPane::node_at_point(IntPoint main_point, int32_t& row)
{
    // The point comes in the main window's client coordinates and goes through screen coordinates
    // to the pane's own, which the hit test needs.
    IntPoint p = main_point;
    row = -1;
    if (!platform::client_to_screen(m_frame.window(), p)
        || !platform::screen_to_client(window(), p))
        return nullptr;
    row = platform::list_view_hit_test(window(), p);
    SourceNode* node = node_at(row);
    // Only devices and reading lists take a drop. For a fixed row the result is null although row
    // has been set.
    return node && node->sub_kind != SourceKind::fixed ? node : nullptr;
}

void LeftPane::clear_drop_highlights()
{
    // The mask names only the drop highlight, so the selection and focus of the rows stay as they
    // are.
    for (int32_t row = 0; row < row_count(); ++row)
        (void)platform::list_view_set_item_state(window(), row, 0, platform::LVIS_DROPHILITED);
}

void LeftPane::drag_over(IntPoint point)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Clearing first leaves at most one row highlighted as the pointer moves.
    clear_drop_highlights();
    int32_t row = -1;
    if (node_at_point(point, row)) {
        (void)platform::list_view_set_item_state(
            window(), row, platform::LVIS_DROPHILITED, platform::LVIS_DROPHILITED);
        // The drop cursor is the arrow: the program has no cursor of its own for it.
        (void)platform::set_cursor(platform::load_cursor(platform::IDC_ARROW));
    } else {
        (void)platform::set_cursor(platform::load_cursor(CURSOR_NO));
    }
}

// The result says whether the point was on a row that takes drops, not whether a book was added or
// sent. It is true even when no entry is being dragged.
bool LeftPane::drop(IntPoint point)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    clear_drop_highlights();
    int32_t row = -1;
    SourceNode* node = node_at_point(point, row);
    if (!node)
        return false;
    BookEntry* entry = m_dragged ? m_dragged->dragged_entry() : nullptr;
    if (!entry)
        return true;
    String path(u"");
    (void)entry->get_path(path);
    if (node->sub_kind == SourceKind::device) {
        std::vector<String> folders = split_folders(node->folders);
        String key(u"");
        (void)entry->book_key(key);
        FrameDeviceManager* devices = m_frame.device_manager();
        // The drive of the first folder stands for the whole device; a device without folders
        // gives -1.
        int32_t drive = folders.empty() ? -1 : DriveWatcher::drive_index_of_path(folders[0]);
        // The library is scanned again only when the device took the book.
        if (devices && devices->send_book(path, key, drive))
            if (LibraryModel* model = library())
                (void)model->rescan_all();
        return true;
    }
    // A book already in the list is left alone, so dropping it twice does not raise the count
    // twice.
    if (!entry->in_reading_list(node->caption)) {
        (void)entry->add_to_reading_list(node->caption, true);
        if (in_library_folder(path)) {
            ++node->count;
            refresh_row(row);
        }
    }
    return true;
}

} // namespace quil
