// The library view: the content view of the main window that lists the
// user's books in one sortable list, narrowed by category (All, eBooks,
// eNews, eDocs, eAudio), by a reading list or by a device's folders. Its
// rows open in the reader (the main road), take ratings, join and leave
// reading lists, are deleted after the question (the row goes only when
// the file is gone), edited in the properties sheet, and files added from
// elsewhere are copied into the library folder under a name of their own.
// The view watches the library's folders while it lives: a book copied
// into one appears without a refresh.
//
// The frame makes it with the main window and keeps it until the window
// closes. A library row dragged onto the left pane is the row drag the
// main window's protocol follows. User-interface thread.
#pragma once

#include "core/text/string.h"
#include "services/library_types.h"
#include "shell/content_view.h"
#include "shell/left_pane.h"
#include "shell/library_dialogs.h"
#include "shell/main_frame_parts.h"
#include "shell/main_window_protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quil {

class LibraryModel;
class LibraryWatcher;
class NewsManager;
class NewsSubscription;

// The categories: their kind range, command and view kind.
struct LibraryCategory {
    int32_t value;
    uint32_t name; // string id
    int32_t first_kind, last_kind;
    uint32_t command;
    int32_t view_kind;
};
inline constexpr uint32_t CATEGORY_COMMAND_FIRST = 1001;
inline constexpr uint32_t CATEGORY_COMMAND_LAST = 1005;
// The table; an unknown value or kind gives All.
const LibraryCategory& category_of_value(int32_t value);
const LibraryCategory& category_of_view_kind(int32_t kind);
const LibraryCategory* category_of_command(uint32_t command);

// The reading-list commands: 50000 + the list's index.
inline constexpr uint32_t READING_LIST_COMMAND_FIRST = 50000;
// The rating commands "0" to "5".
inline constexpr uint32_t RATING_COMMAND_FIRST = 40023;
inline constexpr uint32_t RATING_COMMAND_LAST = 40028;

// Where an added file ends up: the path itself when it lies in the library
// folder (compared without case), on a handheld's drive or on a network
// share; otherwise a copy in the library folder under the file's name, or
// the name with " (2)", " (3)" ... before its extension while that name is
// taken. False when the copy fails.
bool place_added_file(const String& path, const String& library_folder, String& placed);

class LibraryView : public FrameLibraryView,
                    public ContentListOwner,
                    public LibraryActions,
                    public RowDrag,
                    public DraggedBook,
                    public LibraryListener {
public:
    // library: the frame's model unless a test gives one.
    explicit LibraryView(MainFrame& frame, LibraryModel* library = nullptr);
    ~LibraryView() override;

    // ---- ViewWindow ----
    bool create_window(platform::WindowHandle parent, const platform::IntRect& r) override;
    void show(bool visible) override;
    void move(const platform::IntRect& r) override;
    void close() override;
    std::vector<ToolbarButtonSpec> toolbar_buttons() override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    intptr_t notify(uintptr_t wparam, intptr_t lparam) override;
    bool selected_file(String& path, String& key) override;
    bool set_search_text(const String& text) override;
    void refresh() override;

    // ---- TopBarView ----
    uint32_t search_flags() override { return 3; }
    void get_titles(String& title, String& status) override;
    std::unique_ptr<platform::Menu> search_scope_menu() override;
    int32_t search_field() override { return m_search_field; }
    void set_search_field(int32_t field) override { m_search_field = field; }

    // ---- FrameLibraryView ----
    void set_filters(const String& list, const String& folders) override;
    void set_category_from_view_kind(int32_t kind) override;
    bool add_file(const String& path) override;

    // ---- ContentListOwner ----
    platform::WindowHandle owner_window() const override { return window(); }
    void on_item_selected(ContentListItem* item) override;
    void on_item_activated(ContentListItem* item) override { (void)open_selected(); }
    void on_item_delete(ContentListItem* item) override { (void)delete_selected(); }
    void on_item_menu(ContentListItem* item) override;
    const LibraryFilter* library_filter() const override;

    // ---- LibraryActions ----
    void add_subscription(const String& path) override;
    void redraw_shown_rows() override;
    bool on_timer(uintptr_t id) override { return on_update_timer(id); }

    // ---- RowDrag and DraggedBook ----
    bool is_dragging() override;
    void drag_over(int32_t x, int32_t y) override;
    void drop(int32_t x, int32_t y) override;
    void end_drag() override;
    BookEntry* dragged_entry() override;

    // ---- LibraryListener: the library's folders changed ----
    void folder_scanned(const String&, const String&) override { refresh_rows(); }
    void folder_removed(const String&) override { refresh_rows(); }
    void folder_rescanned(const String&) override { refresh_rows(); }
    void folder_hidden(const String&) override { refresh_rows(); }
    // Whether the library's folders are watched (the watcher's thread runs).
    bool watching() const;

    // ---- the view's own ----
    void set_category(int32_t category);
    int32_t category() const { return m_category; }
    const String& reading_list_filter() const { return m_list_filter; }
    const String& folder_filter() const { return m_folder_filter; }
    bool open_selected();
    // Deletes the selected row's file after the question; the row goes only
    // when the file is gone. True when it went.
    bool delete_selected();
    bool show_properties();
    void show_welcome();
    // The row's context menu as it opens (menu 120, 160 or 161's first
    // submenu with the row's rating checked, the reading lists appended and
    // the devices filled); null when the resource is missing.
    std::unique_ptr<platform::Menu> item_menu(ContentListItem& row);
    // The query of a book-information request: the row's one term, or,
    // without a row, each shown book row's term followed by "&".
    String book_information_query(ContentListItem* row) const;
    // Hands the query to the web-service client; false when there is no
    // book to ask for or no client.
    bool request_book_information(ContentListItem* row, bool quiet);
    // The reply of a book-information request: the matching rows take the
    // store's publisher, genre, author, language, abstract and cover (a
    // reply that does not load changes nothing).
    void apply_book_information(const String& reply_file) override;
    // Timer 123 of the news update; false for any other timer.
    bool on_update_timer(uintptr_t id);
    // A subscription's row over the eNews book it carries, once: false when
    // the book has its row already.
    bool add_subscription_row(BookEntry& news_book);
    bool unsubscribe_selected();
    // Every subscription of the news manager has its row, and no row is
    // left of one that went; true when a row came or went.
    bool sync_subscription_rows();
    // The row of a subscription, null when it has none.
    ContentListItem* subscription_row(NewsSubscription* subscription) const;
    ContentListView* list() const { return m_list.get(); }

private:
    LibraryModel* library() const;
    NewsManager* news() const;
    void fill();
    void select_current_book();
    void select_entry(BookEntry* entry);
    // Whether the subscription row's eNews book is being updated.
    bool row_updating(ContentListItem& row) const;
    void reset_update_animation();
    // The rows again from the model, the selected entry kept.
    void refresh_rows();
    // Runs a dialog that works on a row the view holds (see m_refresh_waiting).
    bool with_rows_held(const std::function<bool()>& dialog);
    bool toggle_reading_list(uint32_t index);
    bool new_list_with_selected();
    BookEntry* selected_entry() const;

    MainFrame& m_frame;
    LibraryModel* m_library;
    std::unique_ptr<ContentListView> m_list;
    std::vector<ListViewColumn> m_columns;
    int32_t m_category = 0;
    String m_list_filter;
    String m_folder_filter;
    mutable LibraryFilter m_filter;
    WelcomeOnce m_welcome;
    int32_t m_search_field = 0;
    int32_t m_animation = 0;
    // Follows the library's folders while the view lives: files copied into
    // them show without a refresh.
    std::unique_ptr<LibraryWatcher> m_watcher;
    bool m_listening = false;
    bool m_refresh_posted = false;
    // A refresh asked for while a row is dragged or a dialog works on a row
    // runs once that is over: making the rows again would free the row.
    bool m_refresh_waiting = false;
    int32_t m_rows_held = 0;
    // What the list's items were made from: the model's entry count and the
    // folders; stale once the library told of a change.
    bool m_items_stale = true;
    uint32_t m_items_entries = 0;
    String m_items_folders;
};

} // namespace quil
