// The library view.
#include "shell/library_view.h"

#include "bookfile/exth_block.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "devices/drive_watcher.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/volume_sys.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/menu_templates.h"
#include "resources/string_ids.h"
#include "services/book_entry.h"
#include "services/library_model.h"
#include "services/library_watch.h"
#include "services/news/news_manager.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/ui_helpers.h"
#include "shell/view_kinds.h"
#include "shell/view_menus.h"

#include <algorithm>
#include <array>

namespace quil {

using platform::IntRect;

namespace {

// A subscription's row: the eNews book it carries, and in the Author
// column, which a news book has no use for, what its last update did.
class SubscriptionListItem : public LibraryListItem {
public:
    // Keeps references to the manager and the subscription, and hands the subscription's own book
    // entry to the base class. The row must therefore be removed from the list before the
    // subscription is destroyed, as unsubscribe_selected does.
    SubscriptionListItem(ContentListView& list, NewsManager& news, NewsSubscription& subscription)
        : LibraryListItem(list, subscription.entry, true)
        , m_news(news)
        , m_subscription(subscription)
    {
    }
    String value(const String& key) override
    {
        // Only the Author column is replaced; the other keys, in whatever case they are spelled,
        // go to the ordinary library row.
        if (!key.equals_text_nocase(u"Author"))
            return LibraryListItem::value(key);
        std::u16string text;
        // A book being compiled holds the manager for a moment; the row
        // does not wait for it.
        if (m_news.try_lock(50)) {
            // The outcome is copied while the manager is locked and the lock is released before
            // the text is turned into a String.
            text = m_subscription.outcome_text();
            m_news.unlock();
        } else {
            text = u"Updating...";
        }
        String out = string_of(text);
        out.select_all();
        return out;
    }
    NewsSubscription& subscription() const { return m_subscription; }

private:
    NewsManager& m_news;
    NewsSubscription& m_subscription;
};

// Gives null for a null row as well as for rows that carry no subscription, so callers can pass
// the selected row without testing it first.
NewsSubscription* subscription_of(ContentListItem* row)
{
    auto* item = dynamic_cast<SubscriptionListItem*>(row);
    return item ? &item->subscription() : nullptr;
}

// In order: value, caption, first and last kind shown, menu command and view kind. The first entry
// doubles as the fallback of the two lookups by value and by view kind, and the order is the one
// of the filter menu, so "all" has to stay on top.
constexpr std::array<LibraryCategory, 5> CATEGORIES {{
    {0, STR_ALL, 0, ALL_KINDS_LAST, 1001, VIEW_LIBRARY_ALL},
    {2, STR_EBOOKS, 2, 2, 1002, VIEW_LIBRARY_EBOOKS},
    {257, STR_ENEWS_5155, 257, 257, 1003, VIEW_LIBRARY_ENEWS},
    {512, STR_EDOCS, 512, ALL_KINDS_LAST, 1004, VIEW_LIBRARY_EDOCS},
    {4, STR_EAUDIO, 4, 4, 1005, VIEW_LIBRARY_EAUDIO},
}};
constexpr uint32_t CMD_NEW_LIST = 40004;
constexpr uint32_t CMD_PROPERTIES = 40021;
constexpr uint32_t CMD_DELETE = 40034;
constexpr uint32_t CMD_OPEN_FOLDER = 40086;
constexpr uint32_t CMD_FILTER_BY = 40113;
constexpr uint32_t CMD_GET_BOOK_INFORMATION = 40114;
constexpr uint32_t CMD_UNSUBSCRIBE = 40132;
constexpr uint32_t CMD_UPDATE_NOW = 40133;
constexpr uint32_t CMD_REPAIR = 40135;
constexpr uint32_t CMD_START_PLAYING = 40141;
constexpr uint32_t CMD_START_READING = 40146;
constexpr uint32_t CMD_GET_ALL_BOOK_INFORMATION = 40147;
// The view's own posted command: the welcome page once the view is on screen.
constexpr uint32_t CMD_WELCOME_NOTICE = 40199;
// And the rows made again after the library's folders changed.
constexpr uint32_t CMD_REFRESH_ROWS = 40198;
// The row menus' popups by position.
constexpr uint32_t POPUP_SEND_TO_DEVICE = 1;
constexpr uint32_t POPUP_MY_RATING = 3;
constexpr uint32_t POPUP_READING_LISTS = 4;
// The list's row images: none, the "updated" dot, then the six frames of
// the turning arrows.
constexpr int32_t IMAGE_NONE = 0;
constexpr int32_t IMAGE_UPDATED = 1;
constexpr int32_t IMAGE_TURNING_FIRST = 2;
constexpr int32_t TURNING_FRAMES = 6;
// The Type of a row as a number.
int32_t row_type(ContentListItem& row)
{
    return int32_t(parse_decimal(row.value(string_of(u"Type"))));
}

String blank_text()
{
    return string_of(u"");
}

String row_path(ContentListItem& row)
{
    return row.value(string_of(u"File"));
}

} // namespace

// An unknown value gives the "all" category, so callers always get a valid reference and need no
// test.
const LibraryCategory& category_of_value(int32_t value)
{
    for (const LibraryCategory& c : CATEGORIES)
        if (c.value == value)
            return c;
    return CATEGORIES[0];
}

const LibraryCategory& category_of_view_kind(int32_t kind)
{
    for (const LibraryCategory& c : CATEGORIES)
        if (c.view_kind == kind)
            return c;
    return CATEGORIES[0];
}

// Unlike the two lookups above this one has no fallback: command() uses the null to tell a
// category command from the other ids.
const LibraryCategory* category_of_command(uint32_t command)
{
    for (const LibraryCategory& c : CATEGORIES)
        if (c.command == command)
            return &c;
    return nullptr;
}

// Finds out where a file added by the user is to live. A file already in the library folder, on a
// watched handheld's drive or on the network is used where it is; any other is copied into the
// folder. placed is set only when the result is true.
bool place_added_file(const String& path, const String& folder, String& placed)
{
    std::string p = path_to_utf8(path);
    bool inside = !folder.is_empty() && path.compare(folder, true, false) == 0;
    bool handheld = DriveWatcher::drive_kind(DriveWatcher::drive_index_of_path(path))
        != DriveWatcher::DRIVE_KIND_NONE;
    bool network = p.rfind("//", 0) == 0 || p.rfind("\\\\", 0) == 0 || platform::is_network_path(p);
    if (inside || handheld || network) {
        placed = path;
        return true;
    }
    std::string dir = path_to_utf8(folder);
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    size_t slash = p.find_last_of("/\\");
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    // "book.mobi" splits into "book" and ".mobi", and "a.b.txt" into "a.b" and ".txt". A name
    // without a dot, or with its last dot in front as in ".notes", is all stem and gets no
    // extension.
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string ext = stem.size() == name.size() ? "" : name.substr(stem.size());
    // A book of the same name in the library stays: the copy takes a free name.
    String target = path_from_utf8(dir + name);
    // Numbers start at 2: with "book.mobi" taken the copy becomes "book (2).mobi", then "book
    // (3).mobi". After "(9999)" is found taken too, the file is refused instead of searching on.
    for (int n = 2; path_exists(target); ++n) {
        if (n > 9999)
            return false;
        target = path_from_utf8(dir + stem + " (" + std::to_string(n) + ")" + ext);
    }
    // The copy must also be found on the disk afterwards, so a copy that reports success without
    // leaving a file is not handed to the library.
    if (!copy_path(path, target) || !path_exists(target))
        return false;
    placed = target;
    return true;
}

LibraryView::LibraryView(MainFrame& frame, LibraryModel* library)
    : m_frame(frame)
    , m_library(library)
    , m_list_filter(blank_text())
    , m_folder_filter(blank_text())
{
}

// The watcher is stopped first, then the view is taken off the model's listeners, because the
// model would otherwise go on calling a view that no longer exists. m_listening is false when
// add_listener was refused or not reached.
LibraryView::~LibraryView()
{
    if (m_watcher)
        m_watcher->stop();
    if (LibraryModel* model = library(); model && m_listening)
        (void)model->remove_listener(this);
}

// A watcher that has started but not finished a round does not count yet, so true means at least
// one round is behind it.
bool LibraryView::watching() const
{
    return m_watcher && m_watcher->watch_rounds() > 0;
}

void LibraryView::refresh_rows()
{
    // Told while the list is being filled, too: the rows are made again
    // once, from the view's own turn of the loop.
    if (!m_list || m_refresh_posted)
        return;
    // Holds the result of the post, so a message that could not be posted leaves the flag false
    // and the next call tries again. The CMD_REFRESH_ROWS branch of command() clears it; until
    // then further calls are merged into the one message.
    m_refresh_posted = platform::post_message(window(), platform::WM_COMMAND, CMD_REFRESH_ROWS, 0);
}

// Runs a dialog that works on a row of the list. While the counter is above 0, CMD_REFRESH_ROWS
// only notes that a refresh is waiting, so the row is not destroyed under the dialog. A counter
// and not a flag, so a dialog within a dialog keeps the hold until the outer one ends.
bool LibraryView::with_rows_held(const std::function<bool()>& dialog)
{
    ++m_rows_held;
    const bool result = dialog();
    --m_rows_held;
    // The noted refresh is posted when the last hold ends. If a row is being dragged at that
    // moment the request stays noted, and end_drag posts it instead.
    if (m_rows_held == 0 && m_refresh_waiting && !is_dragging()) {
        m_refresh_waiting = false;
        refresh_rows();
    }
    return result;
}

// The model given to the constructor wins over the frame's. The result can be null, so callers
// test it each time.
LibraryModel* LibraryView::library() const
{
    return m_library ? m_library : m_frame.library_model();
}

// Builds the list before anything that shows rows. The columns must be loaded before fill(), which
// sorts by a column, and the first selection needs the rows that fill() makes.
bool LibraryView::create_window(platform::WindowHandle parent, const IntRect& r)
{
    if (!ViewWindow::create_window(parent, r))
        return false;
    m_list = std::make_unique<ContentListView>(*this);
    if (!m_list->create(window()))
        return false;
    m_list->enable_drag(true, parent);
    m_columns = library_columns();
    m_list->load_column_settings(m_columns.data(), int32_t(m_columns.size()));
    set_mode(VIEW_MODE_LIST);
    fill();
    select_current_book();
    // The folders are known once filled: from now on their changes refill.
    if (LibraryModel* model = library()) {
        // The result is remembered so the destructor removes the listener only when it was really
        // added. A watcher that does not start is dropped, and the view then works without one.
        m_listening = model->add_listener(this);
        m_watcher = std::make_unique<LibraryWatcher>(model);
        if (!m_watcher->start())
            m_watcher.reset();
    }
    IntRect client;
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height the list
    // is given.
    if (platform::get_client_rect(window(), client))
        m_list->move(0, 0, client.right, client.bottom);
    return true;
}

void LibraryView::move(const IntRect& r)
{
    ViewWindow::move(r);
    if (m_list)
        m_list->move(0, 0, r.width(), r.height());
}

// Loads the library once for a new view: pending folders are scanned, subscriptions get their
// items, then set_category builds the rows and the stored sort is applied. Without a model the
// list stays as it is.
void LibraryView::fill()
{
    LibraryModel* model = library();
    if (!model)
        return;
    (void)model->scan_pending_folders();
    // The rows are made by refilter from the model's entries, the
    // subscriptions' from the news manager.
    (void)sync_subscription_rows();
    m_category = 0;
    set_category(0);
    int32_t column = 0;
    (void)ReaderSettings::get_int(SECTION_LIBRARY, KEY_SORT_COLUMN, column);
    // Column 0 is preset above and ascending is the default here, so a user without stored
    // settings gets the first column in ascending order.
    m_list->sort(column, ReaderSettings::bool_or(SECTION_LIBRARY, KEY_SORT_ORDER, true));
}

// Fills the view's single m_filter and returns its address, so the next call overwrites what an
// earlier caller still points at.
const ContentListOwner::LibraryFilter* LibraryView::library_filter() const
{
    const LibraryCategory& c = category_of_value(m_category);
    m_filter.first_kind = c.first_kind;
    m_filter.last_kind = c.last_kind;
    m_filter.reading_list = m_list_filter;
    String folder(u"");
    // An empty folder filter stands for the library's own folder, so books on devices show only
    // when the filter names their folders.
    if (m_folder_filter.is_empty())
        (void)library_folder(folder);
    m_filter.folders = m_folder_filter.is_empty() ? folder : m_folder_filter;
    return &m_filter;
}

// The central step of the view: changes of category, filters or content end here. It turns the
// category into a filter, rebuilds or re-filters the rows, makes sure something is selected and
// lets the top bar follow. An unknown category is stored as 0.
void LibraryView::set_category(int32_t category)
{
    m_category = category_of_value(category).value;
    const LibraryFilter* f = library_filter();
    LibraryModel* model = library();
    if (m_list) {
        // The items are made again from the model only when it may hold
        // others than they were made from: switching a category or a list
        // over a library that did not change only shows other rows.
        const uint32_t entries = model ? model->entry_count() : 0;
        // A rebuild is needed when refresh() or a row refresh marked the items stale, when the
        // model's entry count differs from the last one, or when other folders are asked for. A
        // change that leaves the count and the folders alike goes unnoticed here, so its author
        // must set m_items_stale.
        if (m_items_stale || entries != m_items_entries
            || !f->folders.equals(m_items_folders, false, true)) {
            (void)m_list->refilter(model, f->first_kind, f->last_kind, f->reading_list, f->folders);
            m_items_stale = false;
            // Counted again after the rebuild, so the stored number describes the model as
            // refilter left it.
            m_items_entries = model ? model->entry_count() : 0;
            m_items_folders = f->folders;
        } else {
            m_list->show_filtered(f->first_kind, f->last_kind, f->reading_list, f->folders);
        }
    }
    // Filtering can hide the selected row. A choice is then made here, so that the toolbar and the
    // details have a row to describe.
    if (m_list && m_list->selected_row() < 0)
        select_current_book();
    if (FrameTopBar* bar = m_frame.top_bar())
        bar->refresh_from_view();
}

// The two filters exclude each other: setting one clears the other. Coming from folder "E:/books"
// with list "A" and no folders, the first test clears the folder and sets "A", and the second
// finds both folders empty. If both arguments are given, the second test runs last and the folders
// win.
void LibraryView::set_filters(const String& list, const String& folders)
{
    bool changed = false;
    if (!list.equals(m_list_filter, false, true)) {
        m_folder_filter = blank_text();
        m_list_filter = list;
        changed = true;
    }
    if (!folders.equals(m_folder_filter, false, true)) {
        m_list_filter = blank_text();
        m_folder_filter = folders;
        changed = true;
    }
    // The rows are made once after both tests, and not at all when neither filter changed.
    if (changed)
        set_category(m_category);
}

// Kinds that are not library views are ignored here; category_of_view_kind would turn them into
// "all" and lose the user's category.
void LibraryView::set_category_from_view_kind(int32_t kind)
{
    if (kind == VIEW_LIBRARY_ALL || kind == VIEW_LIBRARY_EBOOKS || kind == VIEW_LIBRARY_ENEWS
        || kind == VIEW_LIBRARY_EDOCS || kind == VIEW_LIBRARY_EAUDIO)
        set_category(category_of_view_kind(kind).value);
}

// Null selects the first row. An entry without a shown row leaves the selection as it was, so a
// caller that depends on the result must look at the selected row afterwards, as add_file does.
void LibraryView::select_entry(BookEntry* entry)
{
    if (!m_list)
        return;
    for (int32_t row = 0; row < m_list->row_count(); ++row) {
        auto* item = static_cast<ContentListItem*>(m_list->item_at(row));
        if (item && (!entry || item->book_entry() == entry)) {
            m_list->select_row(row);
            (void)platform::list_view_ensure_visible(m_list->window(), row);
            return;
        }
    }
}

void LibraryView::select_current_book()
{
    // The row of the book open in the reader, else the first row.
    FrameReaderHost* reader = m_frame.reader_host();
    LibraryModel* model = library();
    String open(u"");
    BookEntry* entry = nullptr;
    if (reader && model && reader->open_book_link(open) && model->find_by_path(open, &entry)
        && entry) {
        // The open book is first looked for among the shown rows, because select_entry does
        // nothing for an entry the filter hides. In that case the first row is taken below.
        for (int32_t row = 0; m_list && row < m_list->row_count(); ++row) {
            auto* item = static_cast<ContentListItem*>(m_list->item_at(row));
            if (item && item->book_entry() == entry) {
                select_entry(entry);
                return;
            }
        }
    }
    select_entry(nullptr);
}

BookEntry* LibraryView::selected_entry() const
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    return row ? row->book_entry() : nullptr;
}

BookEntry* LibraryView::dragged_entry()
{
    return selected_entry();
}

// The welcome page is posted rather than run here, so the modal sheet opens after the view switch
// is done. command() checks again that the view is still visible and empty when the message
// arrives.
void LibraryView::show(bool visible)
{
    ViewWindow::show(visible);
    if (visible && m_list && m_list->row_count() == 0)
        (void)platform::post_message(window(), platform::WM_COMMAND, CMD_WELCOME_NOTICE, 0);
}

void LibraryView::show_welcome()
{
    WelcomeVariant variant = choose_welcome(m_category, m_list_filter, m_folder_filter, m_welcome);
    if (variant == WelcomeVariant::none)
        return;
    String title(u""), status(u"");
    get_titles(title, status);
    // The button's action posts the view command instead of switching at once, because it is
    // called while the welcome sheet is still open over this view.
    run_welcome(m_frame.window(), variant, title, [this](int32_t kind) {
        (void)m_frame.post_view_command(kind, blank_text(), blank_text());
    });
}

// Stores the column widths, the mode and the sort that create_window and fill read next time.
// Without a list there is nothing to store, and the old settings remain.
void LibraryView::close()
{
    if (!m_list)
        return;
    m_list->save_widths();
    ReaderSettings::set_int(SECTION_LIBRARY, KEY_MODE, mode());
    ReaderSettings::set_int(SECTION_LIBRARY, KEY_SORT_COLUMN, m_list->sort_column());
    ReaderSettings::set_bool(SECTION_LIBRARY, KEY_SORT_ORDER, m_list->sort_ascending());
}

// The title joins the caption of the selected node in the left pane with the category's name, and
// the status gives the number of shown rows, such as "12 items". Without a pane or a selected node
// the general library caption is used.
void LibraryView::get_titles(String& title, String& status)
{
    String caption(u"");
    FrameLeftPane* pane = m_frame.left_pane();
    if (!pane || !pane->selected_caption(caption))
        caption = string_of(resource_text(STR_MY_LIBRARY));
    title
        = string_of(utf16_of(caption) + u" - " + resource_text(category_of_value(m_category).name));
    status = blank_text();
    if (m_list) {
        std::u16string count;
        // to_string gives plain digits and perhaps a sign, so widening char by char yields correct
        // UTF-16.
        for (char c : std::to_string(m_list->row_count()))
            count += char16_t(c);
        status = string_of(count + u" items");
    }
}

std::unique_ptr<platform::Menu> LibraryView::search_scope_menu()
{
    return search_scope_popup(m_search_field, !search_text().is_empty());
}

// The text is kept by the base view even when there is no list to search. Field 0, or a number
// outside 0 to 4, passes null, which names no single column.
bool LibraryView::set_search_text(const String& text)
{
    set_search_text_kept(text);
    static const char16_t* const FIELDS[]
        = {nullptr, u"Name", u"Author", u"Publisher", u"Abstract"};
    const char16_t* field
        = m_search_field >= 0 && m_search_field < 5 ? FIELDS[m_search_field] : nullptr;
    return m_list && m_list->search(text, field);
}

// Marks the items stale first, because set_category would otherwise keep them while the entry
// count and the folders are unchanged.
void LibraryView::refresh()
{
    m_items_stale = true;
    set_category(m_category);
}

// The selected row's type decides the buttons, and the category does so when nothing is selected.
// Types in the document range are folded to 512, the value the document category itself has.
std::vector<ToolbarButtonSpec> LibraryView::toolbar_buttons()
{
    int32_t type = m_category;
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    if (row) {
        type = row_type(*row);
        if (type >= 512 && type <= ALL_KINDS_LAST)
            type = 512;
    }
    // A new toolbar also clears the update images in the list. The "updated" dots therefore last
    // until the next time the buttons are built, for example when another row is selected.
    reset_update_animation();
    FrameNewsManager* news = m_frame.news_manager();
    bool updating = news && news->is_updating();
    return library_toolbar(type, updating, false, row && !row_updating(*row));
}

bool LibraryView::row_updating(ContentListItem& row) const
{
    // The flag is read atomically without locking the manager, so drawing and menus do not wait
    // for a running update.
    if (NewsSubscription* s = subscription_of(&row))
        return s->updating.load() != 0;
    // A row without its subscription counts as updating while any update runs.
    FrameNewsManager* news = m_frame.news_manager();
    return row.is_subscription() && news && news->is_updating();
}

NewsManager* LibraryView::news() const
{
    FrameNewsManager* frame_news = m_frame.news_manager();
    return frame_news ? frame_news->news() : nullptr;
}

// Brings the list's subscription items in line with the manager's list and tells whether anything
// changed. It does not filter or sort; callers follow with set_category when the shown rows must
// reflect the change.
bool LibraryView::sync_subscription_rows()
{
    NewsManager* manager = news();
    if (!m_list || !manager)
        return false;
    std::vector<NewsSubscription*> listed;
    for (uint32_t i = 0; i < manager->subscription_count(); ++i)
        if (NewsSubscription* s = manager->subscription_at(i))
            listed.push_back(s);
    bool changed = false;
    // Runs from the end so that removing an item does not shift the ones still to be visited.
    // Subscriptions are compared by address alone and not read, since an unlisted one may already
    // be gone.
    for (uint32_t i = m_list->item_count(); i-- > 0;) {
        NewsSubscription* s = subscription_of(m_list->item(i));
        if (s && std::find(listed.begin(), listed.end(), s) == listed.end()) {
            m_list->remove_item(m_list->item(i));
            changed = true;
        }
    }
    // Looks through the items and not the shown rows: a subscription hidden by the present
    // category already has its item and must not get a second one.
    for (NewsSubscription* s : listed) {
        bool shown = false;
        for (uint32_t i = 0; i < m_list->item_count() && !shown; ++i)
            shown = subscription_of(m_list->item(i)) == s;
        if (!shown) {
            m_list->add_item(std::make_unique<SubscriptionListItem>(*m_list, *manager, *s));
            changed = true;
        }
    }
    return changed;
}

// Expects a real subscription: subscription_of gives null for ordinary rows, so a null argument
// would match the first of those.
ContentListItem* LibraryView::subscription_row(NewsSubscription* subscription) const
{
    for (uint32_t i = 0; m_list && i < m_list->item_count(); ++i)
        if (subscription_of(m_list->item(i)) == subscription)
            return m_list->item(i);
    return nullptr;
}

// Only rows that carry an image are set, so plain rows are not redrawn. The frame counter returns
// to 0 and the next update starts with the first arrow.
void LibraryView::reset_update_animation()
{
    for (int32_t row = 0; m_list && row < m_list->row_count(); ++row)
        if (m_list->item_image(row) != IMAGE_NONE)
            (void)m_list->set_item_image(row, IMAGE_NONE);
    m_animation = 0;
}

// Refuses a book that already has a subscription item. The new item is a plain LibraryListItem,
// for which subscription_of gives null, so row_updating judges it by whether any update is
// running.
bool LibraryView::add_subscription_row(BookEntry& news_book)
{
    if (!m_list)
        return false;
    for (uint32_t i = 0; i < m_list->item_count(); ++i) {
        ContentListItem* item = m_list->item(i);
        if (item->is_subscription() && item->book_entry() == &news_book)
            return false;
    }
    m_list->add_item(std::make_unique<LibraryListItem>(*m_list, news_book, true));
    set_category(m_category);
    return true;
}

// A hidden view selects rows as well, while it fills for example. The details and the toolbar
// belong to the visible view, so they are left alone then.
void LibraryView::on_item_selected(ContentListItem*)
{
    if (is_window_visible()) {
        update_details(true);
        m_frame.refresh_toolbar(false);
    }
}

intptr_t LibraryView::notify(uintptr_t, intptr_t lparam)
{
    const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lparam);
    return m_list && header ? m_list->on_notify(uint32_t(header->id), header) : 0;
}

// False only when no entry is selected. The key is blanked first and its lookup result ignored, so
// a book without a key still returns its path.
bool LibraryView::selected_file(String& path, String& key)
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    BookEntry* entry = row ? row->book_entry() : nullptr;
    if (!entry)
        return false;
    path = row_path(*row);
    key = blank_text();
    (void)entry->book_key(key);
    return true;
}

// An eNews book is opened only when it is not being updated and its file exists; the size is
// merely a test for the file. Other rows go straight to the frame.
bool LibraryView::open_selected()
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    if (!row)
        return false;
    uint32_t size = 0;
    if (row->is_subscription() && (row_updating(*row) || !get_file_size(row_path(*row), size))) {
        (void)message_box(m_frame.window(), blank_text(),
            string_of(u"The eNews file is not extracted yet."), platform::MB_OKCANCEL);
        return false;
    }
    bool opened = m_frame.open_book(row_path(*row));
    // Opening a book can change what its entry records, so the entry is read again and the row
    // redrawn even when opening failed.
    if (BookEntry* entry = row->book_entry())
        (void)entry->refresh();
    m_list->refresh_selected();
    return opened;
}

bool LibraryView::delete_selected()
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    if (!row || !row->book_entry())
        return false;
    // A subscription has no plain book file to delete and takes its own path, with its own checks.
    if (row->is_subscription())
        return unsubscribe_selected();
    // The rows are held during the question because row is used again after it; a refresh arriving
    // meanwhile would have destroyed it.
    if (!with_rows_held([&] { return confirm_delete(m_frame.window()); }))
        return false;
    String path = row_path(*row);
    FrameReaderHost* reader = m_frame.reader_host();
    // The reader gives the book up before the file is deleted. It gets it back only if the
    // deletion fails and the book was open.
    bool closed = reader && reader->close_book_if_open(path);
    if (!delete_path(path) || path_exists(path)) {
        // The file stays, and so does its row.
        if (closed)
            (void)reader->open_book(path);
        (void)message_box(m_frame.window(), string_of(resource_text(STR_ERROR)),
            string_of(u"The file could not be deleted: " + utf16_of(path)), platform::MB_OK);
        return false;
    }
    if (LibraryModel* model = library())
        (void)model->add_file(path);
    int32_t index = m_list->selected_row();
    m_list->remove_item(row);
    // The row that moved up into the gap is selected, or the new last one: deleting row 4 of five
    // leaves rows 0 to 3 and selects 3. Deleting the single row gives -1 and selects nothing.
    index = std::min(index, m_list->row_count() - 1);
    if (index >= 0)
        m_list->select_row(index);
    return true;
}

bool LibraryView::show_properties()
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    if (!row)
        return false;
    // The sheet's pages hold a reference to this row for the whole run, so the rows must not be
    // made again before it closes.
    bool ok = with_rows_held([&] {
        return show_book_properties(m_frame.window(), *row, library(), m_frame.reader_host());
    });
    if (ok) {
        m_list->refresh_selected();
        update_details(true);
    }
    return ok;
}

// Puts the selected book into the reading list with this index, or takes it out when it is a
// member. member is read before the change, and the count and the row below rely on that old
// state.
bool LibraryView::toggle_reading_list(uint32_t index)
{
    LibraryModel* model = library();
    BookEntry* entry = selected_entry();
    String name(u"");
    if (!model || !entry || !model->reading_list_name(index, name))
        return false;
    bool member = entry->in_reading_list(name);
    (void)(member ? entry->remove_from_reading_list(name, true)
                  : entry->add_to_reading_list(name, true));
    String path(u""), folder(u"");
    (void)entry->get_path(path);
    // The pane's number counts books in the library folder, so a book on a device changes its
    // membership without changing the count.
    if (library_folder(folder) && path.compare(folder, true, false) == 0)
        if (FrameLeftPane* pane = m_frame.left_pane())
            pane->change_count(name, member ? -1 : 1);
    // A book taken out of the list that is being shown must leave the view too. Out of another
    // list, it keeps its row.
    if (member && name.equals(m_list_filter, false, true)) {
        ContentListItem* row = m_list->selected_content_item();
        m_list->remove_item(row);
    }
    return true;
}

// The left pane makes the list, and the model's last list, at count - 1, is taken to be the new
// one. With no book selected the list is made all the same and the result is true.
bool LibraryView::new_list_with_selected()
{
    FrameLeftPane* pane = m_frame.left_pane();
    LibraryModel* model = library();
    if (!pane || !model || !pane->new_reading_list())
        return false;
    BookEntry* entry = selected_entry();
    String name(u"");
    uint32_t count = model->reading_list_count();
    if (entry && count > 0 && model->reading_list_name(count - 1, name)) {
        (void)entry->add_to_reading_list(name, true);
        pane->change_count(name, 1);
    }
    return true;
}

// Tries the id ranges first, then the category commands, then the view's single commands, and last
// the device range that is passed on. Ids that nothing takes return false.
bool LibraryView::command(uintptr_t wparam, intptr_t lparam)
{
    uint32_t id = platform::low_word(wparam);
    // toggle_column decides whether the id is one of its own; if it is not, the id goes on to the
    // tests below.
    if (id >= COLUMN_CHOOSER_FIRST && m_list && m_list->toggle_column(id))
        return true;
    if (id >= RATING_COMMAND_FIRST && id <= RATING_COMMAND_LAST) {
        ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
        if (!row)
            return true;
        // The rating is the distance from the first command, so RATING_COMMAND_FIRST + 3 stores 3.
        // item_menu finds the entry to tick by the reverse sum, so the two must stay in step.
        row->set_integer(string_of(u"Rating"), int32_t(id - RATING_COMMAND_FIRST));
        m_list->refresh_selected();
        return true;
    }
    LibraryModel* model = library();
    // The upper bound follows the present number of lists: with three of them the first three ids
    // are taken and the fourth is not.
    if (id >= READING_LIST_COMMAND_FIRST && model
        && id < READING_LIST_COMMAND_FIRST + model->reading_list_count())
        return toggle_reading_list(id - READING_LIST_COMMAND_FIRST);
    if (const LibraryCategory* c = category_of_command(id)) {
        set_category(c->value);
        return true;
    }
    switch (id) {
    case CMD_NEW_LIST:
        return new_list_with_selected();
    case CMD_PROPERTIES:
        return show_properties();
    case CMD_DELETE:
        return delete_selected();
    case CMD_OPEN_FOLDER: {
        ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
        return row && explorer_show(row_path(*row), true);
    }
    case CMD_FILTER_BY: {
        platform::Menu menu;
        for (const LibraryCategory& c : CATEGORIES) {
            platform::MenuItem& item = menu.append(c.command, resource_text(c.name));
            if (c.value == m_category)
                item.state |= platform::MFS_CHECKED;
            // Sets the "all" entry apart from the single kinds.
            if (c.value == 0)
                menu.append_separator();
        }
        // lparam packs the position as two signed 16-bit halves. A monitor left of the main one
        // has negative x: 0xFFF6 must become -10 and not 65526.
        int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
        (void)platform::track_popup_menu(menu, 0, x, y, window());
        return true;
    }
    case CMD_START_READING:
    case CMD_START_PLAYING:
        return open_selected();
    case CMD_REFRESH_ROWS: {
        // Cleared before the test below, so a refresh asked for while rows are held can be posted
        // once the hold ends.
        m_refresh_posted = false;
        // A row being dragged keeps its list until it is dropped, and a row
        // a dialog works on until the dialog is done.
        if ((m_list && m_list->dragging()) || m_rows_held > 0) {
            m_refresh_waiting = true;
            return true;
        }
        // The entry is remembered and not the row, because the rebuild replaces the row objects.
        // If the entry has no row afterwards, the selection made by set_category stands.
        BookEntry* chosen = selected_entry();
        m_items_stale = true;
        set_category(m_category);
        if (chosen)
            select_entry(chosen);
        return true;
    }
    case CMD_WELCOME_NOTICE:
        // Still empty and shown when the notice arrives.
        if (is_window_visible() && m_list && m_list->row_count() == 0)
            show_welcome();
        return true;
    case CMD_GET_BOOK_INFORMATION: {
        ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
        // Without a selected row nothing is said; the message is for a row that cannot be asked
        // about, such as a subscription.
        if (row && !request_book_information(row, false))
            (void)message_box(m_frame.window(), string_of(resource_text(STR_ERROR)),
                string_of(u"No book information can be asked for this entry."), platform::MB_OK);
        return true;
    }
    case CMD_GET_ALL_BOOK_INFORMATION:
        (void)request_book_information(nullptr, true);
        return true;
    case CMD_UNSUBSCRIBE:
        return unsubscribe_selected();
    case CMD_UPDATE_NOW: {
        ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
        NewsManager* manager = news();
        // The toolbar is rebuilt only when an update was really started, so its buttons show the
        // running state.
        if (NewsSubscription* s = subscription_of(row); s && manager && manager->update_one(s))
            m_frame.refresh_toolbar(false);
        return true;
    }
    default:
        break;
    }
    if (id >= CMD_FIRST_DEVICE && id <= CMD_LAST_DEVICE) {
        // The device manager takes its entries through the main window.
        (void)platform::send_message(m_frame.window(), platform::WM_COMMAND, wparam, lparam);
        return true;
    }
    return false;
}

// Ends the selected subscription, without a question. Refused while any update runs, since the
// update may be working on the very subscription that would be destroyed.
bool LibraryView::unsubscribe_selected()
{
    ContentListItem* row = m_list ? m_list->selected_content_item() : nullptr;
    NewsSubscription* s = subscription_of(row);
    NewsManager* manager = news();
    if (!s || !manager)
        return false;
    if (manager->is_updating()) {
        (void)message_box(m_frame.window(), string_of(resource_text(STR_ERROR)),
            string_of(u"The subscription cannot be removed while eNews are being updated."),
            platform::MB_OK);
        return false;
    }
    // The row goes first: it refers to the book entry the subscription owns.
    int32_t index = m_list->selected_row();
    m_list->remove_item(row);
    // s stays valid after its row is gone, because the manager owns the subscription. If the
    // manager keeps it, the sync below gives it a new row.
    bool removed = manager->remove_subscription(s);
    if (!removed)
        (void)sync_subscription_rows();
    // Makes the shown rows again first; the index is cut to the new row count only afterwards.
    set_category(m_category);
    index = std::min(index, m_list->row_count() - 1);
    if (index >= 0)
        m_list->select_row(index);
    return removed;
}

// Builds the popup for a row from one of two resources and adjusts it to the row's state. Null
// when the resource has no usable popup, in which case on_item_menu shows nothing.
std::unique_ptr<platform::Menu> LibraryView::item_menu(ContentListItem& row)
{
    const bool audio = row_type(row) == 4;
    std::unique_ptr<platform::Menu> bar
        = load_menu(row.is_subscription() && !audio ? MENU_ENEWS_ITEM : MENU_EBOOK_ITEM);
    if (!bar || bar->items.empty() || !bar->items[0].submenu)
        return nullptr;
    // The popup is moved out of the bar it was loaded in, so it outlives the bar, which is
    // destroyed at the end of this method.
    std::unique_ptr<platform::Menu> menu = std::move(bar->items[0].submenu);
    // An audio book's menu starts playing where a book's starts reading.
    if (audio && !menu->items.empty()) {
        menu->items[0].command = CMD_START_PLAYING;
        menu->items[0].text = u"Start Playing";
    }
    if (platform::MenuItem* start = menu->find_command(CMD_START_READING))
        start->state |= platform::MFS_DEFAULT;
    // Greyed in the resource.
    if (platform::MenuItem* repair = menu->find_command(CMD_REPAIR))
        repair->state |= platform::MFS_GRAYED;
    platform::MenuItem* ratings = menu->at(POPUP_MY_RATING);
    if (ratings && ratings->submenu) {
        const int32_t rating = int32_t(parse_decimal(row.value(string_of(u"Rating"))));
        if (platform::MenuItem* mark
            = ratings->submenu->find_command(RATING_COMMAND_FIRST + uint32_t(rating)))
            mark->state |= platform::MFS_CHECKED;
    }
    platform::MenuItem* lists = menu->at(POPUP_READING_LISTS);
    LibraryModel* model = library();
    BookEntry* entry = row.book_entry();
    if (lists && lists->submenu && model) {
        for (uint32_t i = 0; i < model->reading_list_count(); ++i) {
            String name(u"");
            if (!model->reading_list_name(i, name))
                continue;
            // The command carries the index of the list, which toggle_reading_list turns back into
            // the name. A skipped list keeps its number, so the others still match.
            platform::MenuItem& item
                = lists->submenu->append(READING_LIST_COMMAND_FIRST + i, utf16_of(name));
            if (entry && entry->in_reading_list(name))
                item.state |= platform::MFS_CHECKED;
        }
    }
    if (!row.is_subscription()) {
        platform::MenuItem* send = menu->at(POPUP_SEND_TO_DEVICE);
        if (send && send->submenu) {
            // The resource's own entries are dropped and the device manager puts in the present
            // devices. Without a manager the submenu stays empty.
            send->submenu->items.clear();
            if (FrameDeviceManager* devices = m_frame.device_manager())
                devices->send_to_menu(*send->submenu);
        }
    } else if (row_updating(row)) {
        // While the book is being updated it can be neither read, updated again, removed nor
        // repaired, so those commands are greyed.
        for (uint32_t command : {CMD_START_READING, CMD_UPDATE_NOW, CMD_UNSUBSCRIBE, CMD_REPAIR})
            if (platform::MenuItem* item = menu->find_command(command))
                item->state |= platform::MFS_GRAYED;
    }
    return menu;
}

void LibraryView::on_item_menu(ContentListItem* item)
{
    if (!item)
        return;
    std::unique_ptr<platform::Menu> menu = item_menu(*item);
    platform::IntPoint at;
    // The menu belongs to this view's window, so the chosen entry comes back to command() as an
    // ordinary command.
    if (menu && platform::get_cursor_pos(at))
        (void)platform::track_popup_menu(*menu, 0, at.x, at.y, window());
}

// With a row given the result is its single term. Without one, the terms of the shown books are
// joined, as in "ID=a&GUID=b&", leaving out subscriptions and rows without an entry. An empty list
// gives an empty text, which request_book_information refuses.
String LibraryView::book_information_query(ContentListItem* only) const
{
    // "ID=" and the store identifier when the book has one, else "GUID="
    // and the entry's Guid, percent-coded.
    auto term = [](ContentListItem& row) {
        String id3(u""), id1(u""), id2(u""), coded(u"");
        std::u16string text;
        // The store identifier is read from the book file itself, so a file that cannot be read
        // falls back on the Guid.
        if (read_book_store_ids(row_path(row), id3, id1, id2) && !id3.is_empty()) {
            (void)percent_code_string(id3, coded, true);
            text = u"ID=" + utf16_of(coded);
        } else {
            String guid(u"");
            if (BookEntry* entry = row.book_entry())
                (void)entry->guid(guid);
            (void)percent_code_string(guid, coded, true);
            text = u"GUID=" + utf16_of(coded);
        }
        return text;
    };
    if (only)
        return string_of(term(*only));
    std::u16string query;
    for (int32_t row = 0; m_list && row < m_list->row_count(); ++row) {
        auto* item = static_cast<ContentListItem*>(m_list->item_at(row));
        if (item && item->book_entry() && !item->is_subscription())
            query += term(*item) + u"&";
    }
    return string_of(query);
}

// Only starts the request; the reply is worked in later by apply_book_information. False when the
// row is a subscription or has no entry, when there is nothing to ask, or when the frame has no
// web client.
bool LibraryView::request_book_information(ContentListItem* row, bool quiet)
{
    if (row && (!row->book_entry() || row->is_subscription()))
        return false;
    String query = book_information_query(row);
    FrameWebClient* web = m_frame.web_client();
    if (query.is_empty() || !web)
        return false;
    web->request_book_information(query, quiet);
    return true;
}

// Matches each "Item" of the reply with the list's items by BookID or Guid and writes the new
// texts into them. A reply that does not parse or has no element is ignored.
void LibraryView::apply_book_information(const String& reply_file)
{
    MarkupDocument reply;
    reply.set_target_code_page(CODEPAGE_UTF16);
    (void)reply.load_file(reply_file, PARSE_XML);
    if (!reply.status().ok() || reply.first_element() == NO_NODE)
        return;
    // A missing child element gives an empty text, the same as an empty one.
    auto text_of = [&](uint32_t item, const char16_t* name) {
        String out(u"");
        const uint32_t child = reply.child_element(item, string_of(name));
        if (child == NO_NODE || !reply.valid(child)
            || !reply.element_text(reply.node_unchecked(child), out, true))
            return std::u16string();
        out.select_all();
        return utf16_of(out);
    };
    // Two empty identifiers do not count as equal; otherwise a reply without a BookID would match
    // each book that lacks one.
    auto same = [](const std::u16string& a, const std::u16string& b) {
        return !a.empty() && string_of(a).compare(string_of(b), false, false) == 0;
    };
    static const char16_t* const FIELDS[]
        = {u"Publisher", u"Genre", u"Author", u"Language", u"Abstract"};
    // Every "Item" element of the reply, at any depth.
    std::vector<uint32_t> pending {reply.first_element()};
    while (!pending.empty()) {
        const uint32_t node = pending.back();
        pending.pop_back();
        if (!reply.valid(node) || reply.node_unchecked(node).kind != NODE_ELEMENT)
            continue;
        const MarkupNode& n = reply.node_unchecked(node);
        for (uint32_t i = 0; i < n.child_count(); ++i)
            pending.push_back(n.child(i));
        if (!reply.value_equals(n, string_of(u"Item")))
            continue;
        const std::u16string guid = text_of(node, u"Guid");
        const std::u16string book_id = text_of(node, u"BookID");
        std::u16string cover = text_of(node, u"Cover");
        // Keeps the file name alone: "covers/a.jpg" becomes "a.jpg". Without a slash find_last_of
        // gives npos, npos + 1 wraps to 0, and the whole text stays.
        cover = cover.substr(cover.find_last_of(u"/\\") + 1);
        // Goes through the items and not just the shown rows, and does not stop at the first
        // match, so hidden books and a second copy of a book are updated too.
        for (uint32_t i = 0; m_list && i < m_list->item_count(); ++i) {
            ContentListItem* item = m_list->item(i);
            if (!item->book_entry())
                continue;
            std::u16string own_guid = utf16_of(item->value(string_of(u"Guid")));
            // Only the part before the first colon is compared: "abc:12" counts as "abc". Without
            // a colon the Guid is used whole.
            own_guid = own_guid.substr(0, own_guid.find(u':'));
            if (!same(book_id, utf16_of(item->value(string_of(u"BookID"))))
                && !same(guid, own_guid))
                continue;
            const String path = row_path(*item);
            FrameReaderHost* reader = m_frame.reader_host();
            // The reader lets go of the book while its texts are written and opens it again
            // afterwards, as the properties sheet does.
            const bool closed = reader && reader->close_book_if_open(path);
            for (const char16_t* field : FIELDS)
                item->set_text(string_of(field), string_of(text_of(node, field)));
            item->set_text(string_of(u"Cover"), string_of(cover));
            const int32_t row = m_list->find_item(item);
            // An item the filter hides has no row, gives a negative index and needs no redrawing.
            if (row >= 0)
                m_list->refresh_row(row);
            if (closed)
                (void)reader->open_book(path);
        }
    }
    if (is_window_visible())
        update_details(true);
}

// Takes a file into the library and selects it. A book the model already knows is only shown. Both
// filters are cleared so that a list or device view does not hide the book, while the category
// stays as it is.
bool LibraryView::add_file(const String& path)
{
    LibraryModel* model = library();
    if (!model || !m_list)
        return false;
    BookEntry* found = nullptr;
    if (model->find_by_path(path, &found) && found) {
        m_list_filter = m_folder_filter = blank_text();
        set_category(m_category);
        select_entry(found);
        return true;
    }
    String folder(u"");
    if (!library_folder(folder))
        return false;
    String placed(u"");
    if (!place_added_file(path, folder, placed))
        return false;
    BookEntry* entry = model->add_file(placed);
    if (!entry) {
        // A file the library cannot take leaves no copy behind.
        if (!placed.equals(path, false, true))
            (void)delete_path(placed);
        return false;
    }
    m_list_filter = m_folder_filter = blank_text();
    set_category(m_category);
    select_entry(entry);
    ContentListItem* row = m_list->selected_content_item();
    // select_entry keeps the old selection when the category hides the new book. The test makes
    // sure that information is requested for the added book and not for another one.
    if (row && row->book_entry() == entry)
        (void)request_book_information(row, true);
    return true;
}

// The order matters: the subscription needs its item before the eNews view is shown, and its row
// must pass the filter before it can be selected. The first update starts last, when the row is
// there to show it.
void LibraryView::add_subscription(const String& path)
{
    NewsManager* manager = news();
    NewsSubscription* s = manager ? manager->add_subscription_file(path) : nullptr;
    if (!s) {
        (void)message_box(m_frame.window(), string_of(resource_text(STR_ERROR)),
            string_of(u"The file is not an eNews subscription: " + utf16_of(path)),
            platform::MB_OK);
        return;
    }
    (void)sync_subscription_rows();
    (void)m_frame.show_view(VIEW_LIBRARY_ENEWS, blank_text(), blank_text());
    set_category(m_category);
    select_entry(&s->entry);
    (void)manager->update_one(s);
}

void LibraryView::redraw_shown_rows()
{
    // A news book was compiled (or the update ended): new subscriptions get
    // their rows, and every row shows its size and state again.
    if (sync_subscription_rows())
        set_category(m_category);
    if (m_list)
        m_list->redraw_shown_rows();
}

// Handles one tick of the update timer and returns false for other timers, so the caller can pass
// those on.
bool LibraryView::on_update_timer(uintptr_t id)
{
    if (id != TIMER_NEWS_UPDATE)
        return false;
    // Subscriptions being updated turn their arrows; the others that were
    // turning show the "updated" dot.
    for (int32_t row = 0; m_list && row < m_list->row_count(); ++row) {
        auto* item = static_cast<ContentListItem*>(m_list->item_at(row));
        if (!item || !item->is_subscription())
            continue;
        // The arrow frames are images 2 to 7, that is 2 plus a counter running from 0 to 5. The
        // rows share the counter, so their arrows turn in step.
        if (row_updating(*item))
            (void)m_list->set_item_image(row, IMAGE_TURNING_FIRST + m_animation);
        else if (m_list->item_image(row) != IMAGE_NONE)
            (void)m_list->set_item_image(row, IMAGE_UPDATED);
    }
    // After 5 the counter returns to 0. It moves once per tick and not per row.
    m_animation = (m_animation + 1) % TURNING_FRAMES;
    // Blinks while "ShowSysTrayIcon" is on, else leaves the notification area.
    blink_tray_icon(m_frame);
    return true;
}

bool LibraryView::is_dragging()
{
    return m_list && m_list->dragging();
}

void LibraryView::drag_over(int32_t x, int32_t y)
{
    if (FrameLeftPane* pane = m_frame.left_pane())
        pane->drag_over({x, y});
}

void LibraryView::drop(int32_t x, int32_t y)
{
    if (FrameLeftPane* pane = m_frame.left_pane())
        (void)pane->drop({x, y});
}

// The drag is ended before the waiting refresh is posted, so command() does not find the list
// still dragging and put it off again. If a dialog holds the rows, the request is left to
// with_rows_held.
void LibraryView::end_drag()
{
    if (m_list)
        (void)m_list->end_drag();
    if (m_refresh_waiting && m_rows_held == 0) {
        m_refresh_waiting = false;
        refresh_rows();
    }
}

} // namespace quil
