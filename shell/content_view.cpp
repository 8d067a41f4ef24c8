// The content view base and its page.
#include "shell/content_view.h"

#include "core/files/path_text.h"
#include "core/text/text_boundary.h"
#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "services/web_address.h"
#include "shell/frame_services.h"
#include "shell/logon_dialog.h"
#include "shell/main_frame.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"
#include "shell/store_list.h"
#include "shell/top_bar.h"
#include "shell/top_bar_frame.h"
#include "shell/ui_helpers.h"
#include "shell/view_menus.h"

#include <string>
#include <vector>

namespace quil {

using namespace platform;

namespace {

// Takes the text by value and lowers that copy, so the caller's string keeps its case. Letters
// outside ASCII are left to ascii_lower, so this suits schemes, extensions and method names rather
// than words of a language.
std::u16string lower_ascii(std::u16string text)
{
    for (char16_t& ch : text)
        ch = char16_t(ascii_lower(ch));
    return text;
}

bool starts_with_nocase(const std::u16string& text, std::u16string_view prefix)
{
    // The length test comes first, so a text shorter than the prefix fails without a comparison.
    // Both sides are lowered, so the caller may write the prefix in any case.
    return text.size() >= prefix.size()
        && lower_ascii(text.substr(0, prefix.size())) == lower_ascii(std::u16string(prefix));
}

bool starts_with_http(const String& address)
{
    // Four letters are compared, so "https" addresses pass as well.
    return starts_with_nocase(utf16_of(address), u"http");
}

// A "file:" address as the path it names (percent escapes decoded); the
// text unchanged when it is a path already; empty for any other scheme.
std::u16string local_path_of(const std::u16string& address)
{
    if (starts_with_nocase(address, u"file:")) {
        std::u16string rest = address.substr(5);
        // With "//localhost/tmp/a.xml" the search from index 2 finds the slash at 11, the host is
        // the 9 characters between, and the rest becomes "/tmp/a.xml".
        if (rest.rfind(u"//", 0) == 0) {
            size_t slash = rest.find(u'/', 2);
            std::u16string host
                = rest.substr(2, slash == std::u16string::npos ? rest.npos : slash - 2);
            // A file on another host has no local path. The empty result makes
            // is_data_file_address answer false.
            if (!host.empty() && lower_ascii(host) != u"localhost")
                return {};
            rest = slash == std::u16string::npos ? std::u16string() : rest.substr(slash);
        }
        // The query and the fragment are cut before the percent escapes are decoded. In the other
        // order a file name such as "a%23b.xml" would become "a#b.xml" and lose everything from
        // the "#" on.
        size_t cut = rest.find_first_of(u"?#");
        if (cut != std::u16string::npos)
            rest.resize(cut);
        String coded = string_of(rest), decoded;
        coded.select_all();
        // An escape sequence that does not decode gives the empty path, the same answer as a
        // foreign scheme.
        if (!percent_code_string(coded, decoded, false))
            return {};
        decoded.select_all();
        return utf16_of(decoded);
    }
    // A scheme of a letter or more before ":" that is no drive: not a path.
    size_t colon = address.find(u':');
    // In "C:\a.xml" the colon is at index 1, so the text stays a path. In "about:blank" it is at 5
    // with no slash before it, so the text is a scheme. In "dir/a:b" the slash at 3 comes before
    // the colon, so it is a path again.
    if (colon != std::u16string::npos && colon > 1 && address.find_first_of(u"/\\") > colon)
        return {};
    return address;
}

String text_value(const ExternalValue& v)
{
    return string_of(v.text);
}

} // namespace

String resolve_address(const String& base, const String& relative)
{
    String out;
    (void)combine_url(base, relative, out, false);
    out.to_utf16();
    out.select_all();
    return out;
}

namespace {

// The HomeUrl of every Retailer of the settings, the default one first.
std::vector<std::u16string> settings_store_homes()
{
    std::vector<std::u16string> homes;
    // The lock is held until the function returns, because the loop walks the nodes of the shared
    // settings. The homes are handed back as copies that need no lock.
    auto hold = ReaderSettings::lock();
    ReaderSettings* settings = ReaderSettings::current();
    int32_t section = ReaderSettings::find_section(SECTION_RETAILERS, false);
    if (!settings || section < 0)
        return homes;
    const String retailer(ITEM_RETAILER);
    // The number of Retailer elements is not known beforehand. The loop asks for the nth one until
    // NO_NODE comes back.
    for (uint32_t n = 0;; ++n) {
        uint32_t element
            = settings->nth_child_element(settings->node(uint32_t(section)), retailer, n);
        if (element == NO_NODE)
            break;
        String home, is_default;
        // A retailer without a HomeUrl is passed over, and the search goes on with the next
        // element.
        if (!settings->find_text_in_element(element, String(VALUE_HOME_URL), home, true))
            continue;
        home.select_all();
        bool first
            = settings->find_text_in_element(element, String(VALUE_IS_DEFAULT), is_default, true)
            && utf16_of(is_default) == u"1";
        // Homes A, B and C with B marked "1" come out as B, A, C. If several are marked, each goes
        // to the front in turn, so the last of them ends up first.
        if (first)
            homes.insert(homes.begin(), utf16_of(home));
        else
            homes.push_back(utf16_of(home));
    }
    return homes;
}

} // namespace

String newsstand_home()
{
    String home;
    // A setting that is present but empty counts as missing, and the store service's page is used
    // instead.
    if (ReaderSettings::get_string(SECTION_GENERAL, KEY_NEWSSTAND_HOME, home) && !home.is_empty()) {
        home.select_all();
        return home;
    }
    return service_address(store_service_base(), NEWSSTAND_HOME_PATH, u"");
}

String default_store_home(MainFrame* frame)
{
    RetailerRecord current;
    // The cast gives null when the frame has no store list or one of another type. Both cases fall
    // through to the built-in store, as does a current store without a home address.
    auto* stores = frame ? dynamic_cast<StoreList*>(frame->store_list()) : nullptr;
    if (stores && stores->current_account(current) && !current.home_url.is_empty()) {
        current.home_url.select_all();
        return current.home_url;
    }
    return builtin_store_home();
}

bool is_store_address(const std::u16string& address, MainFrame* frame)
{
    WebOrigin page;
    // Addresses that have no web origin, or one of another scheme, are refused before the list of
    // homes is built.
    if (!web_origin(address, page) || (page.scheme != u"http" && page.scheme != u"https"))
        return false;
    // Whole origins are compared, not the beginnings of addresses. The path plays no part, while a
    // different scheme, host or port makes the answer false. A home that yields no origin matches
    // nothing.
    auto same = [&](const std::u16string& home) {
        WebOrigin store;
        return web_origin(home, store) && store == page;
    };
    // The homes are gathered anew at each call, so a change to the settings or to the store list
    // counts from the next call on. Duplicates do no harm, since one match is enough.
    std::vector<std::u16string> homes = settings_store_homes();
    homes.push_back(utf16_of(store_service_base()));
    homes.push_back(utf16_of(builtin_store_home()));
    homes.push_back(utf16_of(newsstand_home()));
    homes.push_back(utf16_of(default_store_home(frame)));
    if (auto* stores = frame ? dynamic_cast<StoreList*>(frame->store_list()) : nullptr) {
        RetailerRecord record;
        for (size_t i = 0; i < stores->count(); ++i)
            if (stores->record(i, record))
                homes.push_back(utf16_of(record.home_url));
    }
    for (const std::u16string& home : homes)
        if (same(home))
            return true;
    return false;
}

bool is_data_file_address(const std::u16string& address, std::u16string* path)
{
    if (starts_with_nocase(address, u"http"))
        return false;
    std::u16string local = local_path_of(address);
    if (local.empty())
        return false;
    size_t slash = local.find_last_of(u"/\\");
    size_t dot = local.rfind(u'.');
    std::u16string ext;
    // The dot must follow the last slash to start an extension. In "lists.v2/items" the dot is at
    // 5 and the slash at 8, so ext stays empty and the file counts as data.
    if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
        ext = lower_ascii(local.substr(dot + 1));
    if (ext == u"html" || ext == u"htm")
        return false;
    // path is written just before the answer true. After false it still holds what the caller put
    // there.
    if (path)
        *path = local;
    return true;
}

// These words go into the query that search_query sends to the server. They differ from the list's
// own field keys in search_scope_key: the title is "Title" here but "Name" there.
const char16_t* search_scope_word(int32_t scope)
{
    switch (scope) {
    case SEARCH_SCOPE_TITLE:
        return u"Title";
    case SEARCH_SCOPE_AUTHOR:
        return u"Author";
    case SEARCH_SCOPE_PUBLISHER:
        return u"Publisher";
    case SEARCH_SCOPE_ABSTRACT:
        return u"Abstract";
    default:
        return u"All";
    }
}

const char16_t* search_scope_key(int32_t scope)
{
    switch (scope) {
    case SEARCH_SCOPE_TITLE:
        return u"Name";
    case SEARCH_SCOPE_AUTHOR:
        return u"Author";
    case SEARCH_SCOPE_PUBLISHER:
        return u"Publisher";
    case SEARCH_SCOPE_ABSTRACT:
        return u"Abstract";
    default:
        // Null is a valid key here: set_search_text hands it on to the list's search, meaning that
        // no single field is chosen.
        return nullptr;
    }
}

// ---- the page ----

ContentPage::ContentPage(ContentView& view, WindowHandle parent)
    : BrowserHost(parent, CONTENT_PAGE_CONTEXT_MENU, CONTENT_PAGE_HOST_UI, CONTENT_PAGE_DOWNLOADS,
        extra_ca_file())
    , m_view(view)
{
    // This has to run in this constructor's body. While the BrowserHost part is being built, a
    // virtual call would not yet reach ContentPage::on_external_call, which declares the script
    // methods.
    send_initial_call();
}

// Static because its result is an argument to the base class constructor, at a time when no member
// of the page exists yet.
std::string ContentPage::extra_ca_file()
{
    String file;
    return ReaderSettings::get_string(SECTION_GENERAL, KEY_EXTRA_CA_FILE, file) ? path_to_utf8(file)
                                                                                : std::string();
}

// A task still running belongs to the top bar's tree, which frees it: the
// main frame ends the bar before its views.
ContentPage::~ContentPage() = default;

bool ContentPage::download(const String& address)
{
    // The address may be relative to the page. The result tells nothing about the download, since
    // true is returned whatever start_download does.
    m_view.start_download(resolve_address(m_address, address), DownloadKind::book);
    return true;
}

bool ContentPage::subscribe(const String& address)
{
    m_view.start_download(resolve_address(m_address, address), DownloadKind::subscription);
    return true;
}

void ContentPage::add_page_link(const String& text, const String& address)
{
    PageLink link;
    link.text = text;
    link.address = address;
    m_links.push_back(std::move(link));
}

void ContentPage::open_page_link(uint32_t index)
{
    // The index comes from a toolbar command, and m_links is emptied whenever a new page is
    // scanned, so it may be out of range by the time it arrives.
    if (index < m_links.size())
        (void)navigate(m_links[index].address);
}

bool ContentPage::on_http_address() const
{
    return starts_with_http(m_address);
}

bool ContentPage::on_before_navigate(NavigationFrame frame, const String& url)
{
    // Frames inside the page leave the address, the task and the list alone.
    if (frame != NavigationFrame::top_level)
        return true;
    // The address is stored before the page loads, because on_progress tests it while loading and
    // downloads are resolved against it.
    m_address = url;
    m_address.select_all();
    std::u16string path;
    if (is_data_file_address(utf16_of(url), &path)) {
        (void)m_view.load_list(string_of(path), String(u""));
    } else if (!m_task) {
        // A task still running is kept for the new navigation. A view without a frame, or with a
        // top bar that shows no tasks, has none, so every use of m_task tests it for null.
        MainFrame* frame_of_view = m_view.frame();
        if (ViewTaskBar* bar = frame_of_view ? view_task_bar_of(frame_of_view->top_bar()) : nullptr)
            m_task = bar->begin_task(&m_view, false, nullptr, false);
    }
    return true;
}

void ContentPage::on_navigate_complete(NavigationFrame frame, const String& url)
{
    if (frame != NavigationFrame::top_level)
        return;
    // The address reached can differ from the one asked for, for instance after a redirect. The
    // page's META addresses are resolved against this one.
    m_address = url;
    m_address.select_all();
}

void ContentPage::on_status_text(const String&)
{
    // The browser's own status text is ignored; each change posts the same fixed message.
    if (m_task)
        m_task->post_message(0, String(CONTACTING_SERVER_TEXT));
}

void ContentPage::on_progress(int32_t progress, int32_t maximum)
{
    if (!on_http_address())
        return;
    int32_t mode = m_view.mode();
    // The page is shown as soon as there is a document, without waiting for the end of the load.
    // The two modes that show list and page together are left as they are.
    if ((mode == VIEW_MODE_EMPTY || mode == VIEW_MODE_LIST) && document())
        m_view.set_mode(VIEW_MODE_PAGE);
    // The test makes maximum at least 1 and progress non-negative, so both casts keep their
    // values. 30 of 100 is passed on, 100 of 100 is not: the end of the task is left to
    // finish_task.
    if (progress >= 0 && progress < maximum && m_task) {
        m_task->set_total(uint32_t(maximum));
        (void)m_task->set_done(uint32_t(progress));
    }
}

void ContentPage::end_task()
{
    finish_task();
}

void ContentPage::finish_task()
{
    if (!m_task)
        return;
    // m_task is cleared before the task is told to finish, so a call that comes back here
    // meanwhile finds nothing to do. The local pointer is still needed to take the task off the
    // bar.
    ProgressTask* task = m_task;
    m_task = nullptr;
    (void)task->finish();
    MainFrame* frame = m_view.frame();
    if (ViewTaskBar* bar = frame ? view_task_bar_of(frame->top_bar()) : nullptr)
        bar->end_task(task);
}

void ContentPage::on_document_complete(NavigationFrame frame)
{
    if (frame != NavigationFrame::top_level || !on_http_address())
        return;
    // The task ends before the visibility test, so a view hidden during the load does not leave
    // its task running. The steps after the test change the toolbar and preview pane of the main
    // frame, which a hidden view must not touch.
    finish_task();
    if (!m_view.is_window_visible())
        return;
    int32_t mode = m_view.mode();
    if (mode == VIEW_MODE_EMPTY || mode == VIEW_MODE_LIST)
        m_view.set_mode(VIEW_MODE_PAGE);
    MainFrame* main = m_view.frame();
    MainToolbar* bar = main ? main->toolbar() : nullptr;
    if (bar) {
        std::vector<ToolbarButtonSpec> table = m_view.toolbar_buttons();
        // The view's own table is set first, which clears away the link buttons of the previous
        // page before new ones are inserted.
        bar->set_buttons(table.data(), table.size());
    }
    // The scan empties m_links and reports each link to the view's on_page_link, where a view may
    // call add_page_link. It must therefore run before the buttons are built from m_links.
    scan_meta_elements();
    if (bar && !m_links.empty()) {
        std::vector<ToolbarButton> buttons;
        for (size_t i = 0; i < m_links.size(); ++i) {
            ToolbarButton b;
            b.image = PAGE_LINK_IMAGE;
            // The command carries the position in m_links: the third link, i = 2, gets 50002, and
            // ContentView::command subtracts 50000 to find it again. Buttons and links must keep
            // the same order.
            b.command = int32_t(PAGE_LINK_FIRST_COMMAND + i);
            b.state = TBSTATE_ENABLED;
            b.style = button_styles::PLAIN;
            b.text = m_links[i].text;
            buttons.push_back(std::move(b));
        }
        bar->insert_buttons(buttons.data(), buttons.size());
    }
    if (main) {
        // Posted rather than sent, so the main window handles the size message after this handler
        // has returned.
        if (FramePreviewPane* preview = main->preview_pane())
            preview->slide_closed();
        (void)post_message(main->window(), WM_SIZE, 0, 0);
    }
    // The mode is read again because set_mode may have changed it above.
    mode = m_view.mode();
    if ((mode == VIEW_MODE_SIDE_BY_SIDE || mode == VIEW_MODE_LIST_ABOVE_PAGE) && m_view.list())
        (void)set_focus(m_view.list()->window());
    else
        focus();
}

void ContentPage::scan_meta_elements()
{
    m_title = String(u"");
    m_links.clear();
    const BrowserDocument* doc = document();
    if (!doc)
        return;
    m_title = doc->title;
    m_title.select_all();
    for (const MetaElement& meta : doc->metas) {
        // META elements outside the "qst:" names are ordinary page data and are skipped.
        if (!starts_with_nocase(meta.name, u"qst:"))
            continue;
        String address;
        if (!meta.url.empty()) {
            (void)combine_url(m_address, string_of(meta.url), address, true);
            address.select_all();
        }
        String content = string_of(meta.content), decoded;
        content.select_all();
        (void)decode_char_references(content, decoded, false);
        decoded.select_all();
        // Menus and buttons read "&" as a mnemonic mark: doubled, it shows.
        std::u16string text;
        for (char16_t ch : utf16_of(decoded)) {
            text += ch;
            // "R&D" becomes "R&&D" and is displayed as "R&D".
            if (ch == u'&')
                text += u'&';
        }
        const String name = string_of(meta.name);
        // The search address is kept for search_query. The element is still reported to
        // on_page_link like the others, so a view sees this name too.
        if (lower_ascii(meta.name) == u"qst:search" && !address.is_empty())
            m_search_address = address;
        m_view.on_page_link(name, string_of(text), address);
    }
}

// The initial call has no name, no parameters and no result, and is answered before the origin
// test. Any other call is judged by the address of the document that makes it, not by m_address,
// and is then matched by lowered name and exact parameter count.
uint32_t ContentPage::on_external_call(const ExternalOrigin& origin, const String& called,
    const std::vector<ExternalValue>& parameters, ExternalValue* result)
{
    const std::u16string name = lower_ascii(utf16_of(called));
    // The initial call declares the names the page's scripts may call.
    if (name.empty() && parameters.empty() && !result) {
        // The names are lower case because the call's name is lowered before it is compared. A new
        // method needs an entry here and a branch below.
        for (const char16_t* declared : {u"download", u"subscribe", u"logon"})
            add_external_method(string_of(declared));
        return EXTERNAL_OK;
    }
    // Only the store's and the eNewsstand's own pages may start downloads
    // or ask for the user's password.
    if (!is_store_address(utf16_of(origin.document_url), m_view.frame()))
        return EXTERNAL_NOT_IMPLEMENTED;
    // The count must match exactly and each value must be text. A call that fails this falls
    // through to "not implemented", so the branches may index the parameters freely.
    auto all_text = [&](size_t count) {
        if (parameters.size() != count)
            return false;
        for (const ExternalValue& v : parameters)
            if (v.kind != ExternalValue::TEXT)
                return false;
        return true;
    };
    auto answer_true = [&] {
        if (result)
            *result = ExternalValue::boolean(true);
        return EXTERNAL_OK;
    };
    if (name == u"download" && all_text(1)) {
        (void)download(text_value(parameters[0]));
        return answer_true();
    }
    if (name == u"subscribe" && all_text(1)) {
        (void)subscribe(text_value(parameters[0]));
        return answer_true();
    }
    if (name == u"logon" && all_text(2)) {
        // The second parameter is the dialog's message, the first the address to open after a
        // confirmed logon. The script gets true even when the user cancels; the difference shows
        // in whether the page navigates.
        if (m_view.run_logon(text_value(parameters[1])))
            (void)navigate(text_value(parameters[0]));
        return answer_true();
    }
    return EXTERNAL_NOT_IMPLEMENTED;
}

// ---- the view ----

ContentView::ContentView(MainFrame* frame, bool has_page)
    : ViewWindow(frame)
    , m_has_page(has_page)
{
}

ContentView::~ContentView()
{
    // The page and the list go before the window they live in.
    m_page.reset();
    m_list.reset();
}

void ContentView::create_children()
{
    m_list = std::make_unique<ContentListView>(*this);
    (void)m_list->create(window());
    // The list is created in every view, the page just where the view asked for one. Until this
    // has run both pointers are null, which is why the other methods test them.
    if (m_has_page) {
        m_page = std::make_unique<ContentPage>(*this, window());
        (void)m_page->set_visible(true);
    }
}

void ContentView::layout(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // The part that is not shown is not hidden but shrunk to an empty rectangle; the other one
    // fills the whole area.
    auto place = [&](bool list_gets, bool page_gets) {
        if (m_list) {
            if (list_gets)
                m_list->move(left, top, right, bottom);
            else
                m_list->move(0, 0, 0, 0);
        }
        if (m_page) {
            if (page_gets)
                m_page->move(left, top, right, bottom);
            else
                m_page->move(0, 0, 0, 0);
        }
    };
    switch (mode()) {
    case VIEW_MODE_EMPTY:
        place(false, false);
        break;
    case VIEW_MODE_PAGE:
        place(false, true);
        break;
    case VIEW_MODE_LIST:
        place(true, false);
        break;
    default:
        break; // the feeds view lays modes 3 and 4 out itself
    }
}

void ContentView::close()
{
    // A page closed while loading may get no document-complete event, so its task is ended here.
    // finish_task does nothing when the task is already over.
    if (m_page)
        m_page->end_task();
}

void ContentView::focus()
{
    if (mode() == VIEW_MODE_LIST) {
        if (m_list && m_list->window())
            (void)set_focus(m_list->window());
    } else if (m_page) {
        m_page->focus();
    }
}

bool ContentView::set_search_text(const String& text)
{
    // The text is stored first, because the list search below reads it back through search_text().
    set_search_text_kept(text);
    bool result = false;
    if (m_list) {
        const char16_t* key = search_scope_key(search_field());
        result = m_list->search(search_text(), key);
    }
    refresh_top_bar();
    update_details(true);
    return result;
}

std::unique_ptr<Menu> ContentView::search_scope_menu()
{
    TopBar* bar = frame() ? top_bar_of(frame()->top_bar()) : nullptr;
    return search_scope_popup(search_field(), bar && bar->has_search_text());
}

bool ContentView::command(uintptr_t wparam, intptr_t)
{
    const uint32_t id = uint32_t(wparam & 0xFFFF);
    // The lower bound is tested before the subtraction, which is unsigned and would wrap for
    // smaller ids. Ids beyond the last link go on to the switch.
    if (m_page && id >= PAGE_LINK_FIRST_COMMAND
        && id - PAGE_LINK_FIRST_COMMAND < m_page->page_links().size()) {
        m_page->open_page_link(id - PAGE_LINK_FIRST_COMMAND);
        return true;
    }
    switch (id) {
    case MENU_GO_TO_BACK:
        if (!m_page)
            return false;
        m_page->go_back();
        return true;
    case MENU_GO_TO_FORWARD:
        if (!m_page)
            return false;
        m_page->go_forward();
        return true;
    case MENU_GO_TO_TABLE_OF_CONTENTS: // the view's home
        go_home();
        return true;
    default:
        return false;
    }
}

intptr_t ContentView::notify(uintptr_t wparam, intptr_t lparam)
{
    const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
    // Notifications can arrive before create_children has made the list; they are answered with 0.
    if (!m_list || !header)
        return 0;
    return m_list->on_notify(uint32_t(wparam), header);
}

void ContentView::navigate_page(const String& address)
{
    if (m_page)
        (void)m_page->navigate(address);
}

// The current store only (a store's page signs in to its own store); the
// account typed becomes the store's.
bool ContentView::run_logon(const String& message)
{
    MainFrame* main = frame();
    StoreList* stores = main ? dynamic_cast<StoreList*>(main->store_list()) : nullptr;
    RetailerRecord current;
    if (!stores || !stores->current_account(current))
        return false;
    LogonDialog dialog(stores->records(), &current, message, false);
    // A cancelled dialog, or one without a chosen store, leaves the current store as it was.
    if (!run_logon_dialog(main->window(), dialog) || !dialog.chosen_store())
        return false;
    stores->make_current(*dialog.chosen_store());
    return true;
}

bool ContentView::load_list(const String& file, const String& base)
{
    if (!m_list || !m_list->load_xml(file, String(u"Item"))) {
        WindowHandle owner = frame() ? frame()->window() : nullptr;
        (void)message_box(
            owner, String(LIST_LOAD_ERROR_CAPTION), String(LIST_LOAD_ERROR_TEXT), MB_OKCANCEL);
        // The base address and the mode have not been changed at this point, so the view stays
        // arranged as before.
        return false;
    }
    // A base must not be given by a call from on_before_navigate: navigating to the data file
    // leads back there, and each load would start another.
    if (!base.is_empty()) {
        m_base = base;
        m_base.select_all();
        if (m_page)
            (void)m_page->navigate(file);
    }
    // The mode is set before the first row is selected, because update_details closes the preview
    // pane in any mode but the list's.
    set_mode(VIEW_MODE_LIST);
    if (m_list->window())
        (void)set_focus(m_list->window());
    if (m_list->row_count() > 0)
        m_list->select_row(0);
    refresh_top_bar();
    return true;
}

void ContentView::search_query(String& address, const String& text)
{
    // Cleared before text is read, so the caller must not pass the same String for both
    // parameters.
    address = String(u"");
    if (!m_page)
        return;
    String query = text, coded;
    query.select_all();
    (void)percent_code_string(query, coded, true);
    coded.select_all();
    // The text "war" with the title scope gives the search address followed by
    // "?Search=war&Type=Title". The "?" is added as it stands, so the page's search address must
    // come without a query of its own.
    std::u16string out = utf16_of(m_page->search_address()) + u"?Search=" + utf16_of(coded)
        + u"&Type=" + search_scope_word(search_field());
    address = string_of(out);
    address.select_all();
}

void ContentView::refresh_top_bar()
{
    if (MainFrame* main = frame())
        if (FrameTopBar* bar = main->top_bar())
            bar->refresh_from_view();
}

String ContentView::item_link(ContentListItem* item, int32_t column) const
{
    if (!item || !m_list)
        return String(u"");
    const std::vector<int32_t>& shown = m_list->visible_columns();
    // The negative case is tested before the cast, which would turn it into a huge index. With
    // visible columns {0, 3, 5}, display column 1 stands for field 3.
    if (column < 0 || size_t(column) >= shown.size())
        return String(u"");
    String href = item->column_attribute(shown[size_t(column)], String(u"href"));
    href.select_all();
    // An empty href is returned as it is; resolved, it would turn into an address built from the
    // base, and the item would seem to have a link.
    return href.is_empty() ? href : resolve_address(m_base, href);
}

String ContentView::item_count_text() const
{
    const int32_t rows = m_list ? m_list->row_count() : 0;
    String count(u"");
    count.append_int(rows);
    count.select_all();
    std::u16string text = utf16_of(count) + (rows > 1 ? u" items" : u" item");
    // The list's total is multiplied by 1024 to give bytes: 3 becomes 3072. A total of 0 leaves
    // the size out of the text.
    if (const uint64_t kb = m_list ? m_list->total_size() : 0) {
        String size(u"");
        size.set_byte_size_text(kb * 1024);
        size.select_all();
        text += u" - " + utf16_of(size);
    }
    String out = string_of(text);
    out.select_all();
    return out;
}

void ContentView::start_download(const String& address, DownloadKind kind)
{
    // Without a frame or its web client the request is dropped silently.
    if (MainFrame* main = frame())
        if (FrameWebClient* web = main->web_client())
            web->start_download(address, kind);
}

void ContentView::update_details(bool load_cover)
{
    FramePreviewPane* preview = frame() ? frame()->preview_pane() : nullptr;
    ContentListItem* item = m_list ? m_list->selected_content_item() : nullptr;
    // Without a selected item, in a hidden view or in another mode there is nothing to describe,
    // so the pane closes instead of keeping the details of an earlier item.
    if (!item || !is_window_visible() || mode() != VIEW_MODE_LIST) {
        if (preview)
            preview->slide_closed();
        return;
    }
    PreviewRow row;
    row.name = item->value(String(u"Name"));
    row.author = item->value(String(u"Author"));
    row.abstract_text = item->value(String(u"Abstract"));
    bool found = false;
    row.cover = item->attribute(String(u"Cover"), String(u"href"), found);
    if (!preview)
        return;
    preview->show_row(&row);
    // has_cover is asked after show_row, so the answer concerns the row just shown. A download
    // starts if the caller wants a cover, the pane has none and the item names one; its address is
    // relative to the list's base.
    if (load_cover && !preview->has_cover() && found && !row.cover.is_empty())
        start_download(resolve_address(m_base, row.cover), DownloadKind::cover);
}

} // namespace quil
