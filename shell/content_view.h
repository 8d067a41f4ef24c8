// ContentView: the base of the views that show downloaded lists and web
// pages (the eBookstore, the online account, the eNewsstand, the feeds and
// the library). It holds a list of items (ContentListView), an optional
// web page (ContentPage), the base address the list's relative links
// resolve against, and the page's links that become toolbar buttons; its
// mode arranges the two (1 page only, 2 list only; 3 and 4 belong to the
// feeds view, which lays itself out).
//
// The page is outside input: its META elements name services and links,
// and its scripts call window.external (download, subscribe, logon). Those
// calls are answered only for pages whose address lies on a store or
// eNewsstand server of the settings; any other page gets "not implemented",
// so no page can start downloads or ask for the user's password.
//
// Typical use (a concrete view):
//     class StoreView : public ContentView {
//         void create_children() override { ContentView::create_children(); list()->... }
//     };
//     view.load_list(file, request_address);   // a finished list download
//
// User-interface thread only.
#pragma once

#include "browser/browser_host.h"
#include "core/text/string.h"
#include "shell/content_list_view.h"
#include "shell/frame_services.h"
#include "shell/view_window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quil {

class ContentView;

// The content page's window flags.
inline constexpr int32_t CONTENT_PAGE_CONTEXT_MENU = 1;
inline constexpr uint32_t CONTENT_PAGE_HOST_UI = HOST_UI_NO_BORDER;
inline constexpr uint32_t CONTENT_PAGE_DOWNLOADS = DOWNLOAD_DEFAULT;

// Page links are toolbar buttons with commands from 50000 on (image 6).
inline constexpr uint32_t PAGE_LINK_FIRST_COMMAND = 50000;
inline constexpr int32_t PAGE_LINK_IMAGE = 6;

// The message of a list that does not load, and its caption.
inline constexpr char16_t LIST_LOAD_ERROR_TEXT[] = u"Error while loading data for this view";
inline constexpr char16_t LIST_LOAD_ERROR_CAPTION[] = u"Error";
// What the top bar's task says while a page loads.
inline constexpr char16_t CONTACTING_SERVER_TEXT[] = u"Contacting Server...";

// The eNewsstand's start page on the store service's server.
inline constexpr char16_t NEWSSTAND_HOME_PATH[] = u"/desktop/enews/home.asp";
// The eNewsstand's start page: the setting NewsstandHome, else that page.
String newsstand_home();

// `combine_url` with the fragment kept; an absolute address comes back
// unchanged.
String resolve_address(const String& base, const String& relative);
// Whether the address lies on a store server or the eNewsstand's: the same
// scheme, host and port as the store service, the built-in store's start
// page, a store's start page (the frame's list of stores, section
// "Retailers" of the settings) or the eNewsstand's.
bool is_store_address(const std::u16string& address, MainFrame* frame = nullptr);
// The start page of the frame's current store, else of the built-in store.
String default_store_home(MainFrame* frame);
// A local data file rather than a page: an address that does not start with
// "http", names a local file (a path or a "file:" address) and whose
// extension is neither "html" nor "htm". path gets the file's path.
bool is_data_file_address(const std::u16string& address, std::u16string* path = nullptr);
// The word of a search scope in a search query ("All", "Title", ...).
const char16_t* search_scope_word(int32_t scope);
// The field key a search scope filters the list by; null for all fields.
const char16_t* search_scope_key(int32_t scope);

// A link named by the page's META elements: a toolbar button.
struct PageLink {
    String text;
    int32_t values[2] = {0, 0};
    String address;
};

class ContentPage : public BrowserHost {
public:
    ContentPage(ContentView& view, platform::WindowHandle parent);
    ~ContentPage() override;

    // The address resolved against the page's, downloaded as a book (2) or a
    // subscription (3); true.
    bool download(const String& address);
    bool subscribe(const String& address);
    void add_page_link(const String& text, const String& address);
    // The page goes to the link's address; an index beyond the list does
    // nothing.
    void open_page_link(uint32_t index);
    const std::vector<PageLink>& page_links() const { return m_links; }
    const String& current_address() const { return m_address; }
    const String& search_address() const { return m_search_address; }
    const String& page_title() const { return m_title; }
    ProgressTask* task() const { return m_task; }
    // The running task (a page loading) ends.
    void end_task();

    // ---- BrowserHost ----
    bool on_before_navigate(NavigationFrame frame, const String& url) override;
    void on_navigate_complete(NavigationFrame frame, const String& url) override;
    void on_status_text(const String& text) override;
    void on_progress(int32_t progress, int32_t maximum) override;
    void on_document_complete(NavigationFrame frame) override;
    uint32_t on_external_call(const ExternalOrigin& origin, const String& name,
        const std::vector<ExternalValue>& parameters, ExternalValue* result) override;

private:
    // The setting ExtraCAFile: the store's pages are vouched for by the
    // same authority as its service.
    static std::string extra_ca_file();
    bool on_http_address() const;
    void scan_meta_elements();
    void finish_task();

    ContentView& m_view;
    String m_address;
    String m_title;
    String m_search_address;
    std::vector<PageLink> m_links;
    ProgressTask* m_task = nullptr;
};

class ContentView : public ViewWindow, public ContentListOwner {
public:
    ContentView(MainFrame* frame, bool has_page);
    ~ContentView() override;

    // ---- ViewWindow ----
    void focus() override;
    bool set_search_text(const String& text) override;
    // The page's running task ends.
    void close() override;
    std::unique_ptr<platform::Menu> search_scope_menu() override;
    bool command(uintptr_t wparam, intptr_t lparam) override;
    intptr_t notify(uintptr_t wparam, intptr_t lparam) override;
    void create_children() override;
    void layout(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void update_details(bool load_cover) override;
    void navigate_page(const String& address) override;

    // ---- the content view's own operations ----
    virtual void go_home() { }
    virtual void on_page_link(const String& name, const String& text, const String& address) { }
    // The logon dialog over the main window with the page's message; true
    // when the user confirmed it.
    virtual bool run_logon(const String& message);

    // ---- ContentListOwner ----
    platform::WindowHandle owner_window() const override { return window(); }
    void on_item_selected(ContentListItem* item) override { update_details(true); }

    // Loads an XML list (item element "Item"); false (and the user told)
    // when it does not load. A base makes it the view's base address, and
    // the page goes to the file.
    bool load_list(const String& file, const String& base);
    // The search address of the page with the text and the scope's word;
    // empty without a page.
    void search_query(String& address, const String& text);
    void refresh_top_bar();
    // The href of the item's element shown at the display column, resolved
    // against the base address; empty when there is none.
    String item_link(ContentListItem* item, int32_t column) const;
    // The status texts' count of the list: "N item(s)" and, when the rows
    // have a size, " - " and that size.
    String item_count_text() const;
    // Starts a download with the frame's web-service client (nothing for a
    // view outside a frame).
    virtual void start_download(const String& address, DownloadKind kind);

    ContentListView* list() const { return m_list.get(); }
    ContentPage* page() const { return m_page.get(); }
    bool has_page() const { return m_has_page; }
    const String& base_address() const { return m_base; }
    void set_base_address(const String& base) { m_base = base; }

private:
    std::unique_ptr<ContentListView> m_list;
    std::unique_ptr<ContentPage> m_page;
    String m_base;
    bool m_has_page;
};

} // namespace quil
