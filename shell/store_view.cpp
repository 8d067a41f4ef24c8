// The eBookstore view: the current store's pages, its search results, its
// row menu and the store pages its page names.
#include "shell/store_view.h"

#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_system.h"
#include "resources/menu_templates.h"
#include "shell/main_frame.h"
#include "shell/store_list.h"

namespace quil {

namespace {

using namespace button_styles;

// Null without a frame, and also when the frame's list is of another class, so the callers test
// the result before use.
StoreList* store_list_of(MainFrame* frame)
{
    return frame ? dynamic_cast<StoreList*>(frame->store_list()) : nullptr;
}

// Gives an empty string when the element or its href is missing. The callers read that as "no
// link", so the base address must not be resolved against an empty href, which could yield the
// page itself.
String href_of(ContentListItem& item, const char16_t* element, const String& base)
{
    bool found = false;
    String href = item.attribute(String(element), String(u"href"), found);
    href.select_all();
    if (!found || href.is_empty())
        return String(u"");
    return resolve_address(base, href);
}

bool name_is(const String& name, const char16_t* wanted)
{
    // Compares a copy, because select_all changes the String and the argument is const.
    String n = name;
    n.select_all();
    return n.equals_text_nocase(wanted);
}

} // namespace

// The order matters to the callers: activating a row opens the field of column 1, the Name.
std::vector<ListViewColumn> store_columns()
{
    auto kind = [](ColumnKind k) { return int32_t(k); };
    return {
        {0, 5396, u"Rank", 40, true, kind(ColumnKind::integer), nullptr},
        {1, 5395, u"Name", 350, true, kind(ColumnKind::text), nullptr},
        {2, 5272, u"Author", 150, true, kind(ColumnKind::text), nullptr},
        {3, 5394, u"Price", 60, true, kind(ColumnKind::currency), nullptr},
        {4, 5393, u"Genre", 150, true, kind(ColumnKind::text), nullptr},
        {5, 5120, u"Rating", 90, true, kind(ColumnKind::rating), nullptr},
        {6, 5392, u"FileSize", 60, true, kind(ColumnKind::file_size), nullptr},
        {7, 5397, u"Publisher", 80, true, kind(ColumnKind::text), nullptr},
        {8, 5398, u"PublishingDate", 80, true, kind(ColumnKind::date), nullptr},
    };
}

std::vector<ToolbarButtonSpec> store_toolbar()
{
    return {
        {12, 40045, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5005}, // Back
        {13, 40046, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 0}, // Forward
        {16, 40106, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5200}, // Table of contents
        TOOLBAR_SPACER, {24, 40110, TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, 5020}, // eBookstore
    };
}

StoreView::StoreView(MainFrame& frame)
    : FrameStoreView(&frame)
    , m_columns(store_columns())
{
}

void StoreView::show(bool visible)
{
    // The window is shown before the page is requested. Showing the view again loads a page again,
    // since go_home runs on every show(true).
    ViewWindow::show(visible);
    if (visible)
        go_home();
}

// A search asks the store; the local list is never filtered.
bool StoreView::set_search_text(const String& text)
{
    String query;
    search_query(query, text);
    // A page that gave no search address has nothing to ask, so no download starts; the result is
    // true all the same.
    if (page() && !page()->search_address().is_empty())
        start_download(query, DownloadKind::store_results);
    return true;
}

// The title is fixed and the status line varies. A store named "Quillstone" gives "Quillstone -
// Search returned 3 item(s)" in list mode with three rows, "Quillstone - New books" on a page with
// that title, and the bare name on an untitled page. Without a current store the status stays
// empty.
void StoreView::get_titles(String& title, String& status)
{
    title = string_of(resource_text(5020));
    title.select_all();
    status = String(u"");
    RetailerRecord store;
    StoreList* stores = store_list_of(frame());
    if (!stores || !stores->current_account(store))
        return;
    std::u16string text = utf16_of(store.name);
    if (mode() == VIEW_MODE_LIST && list()) {
        String count(u"");
        count.append_int(list()->row_count());
        count.select_all();
        text += u" - Search returned " + utf16_of(count) + u" item(s)";
    } else if (page() && !page()->page_title().is_empty()) {
        text += u" - " + utf16_of(page()->page_title());
    }
    status = string_of(text);
    status.select_all();
}

void StoreView::create_children()
{
    // The base class runs first because it makes the list that receives the columns. They are
    // passed as a pointer into m_columns, a member that lives as long as the view.
    ContentView::create_children();
    if (list())
        list()->set_columns(m_columns.data(), int32_t(m_columns.size()));
}

// The address the frame gave, once; else the current store's start page.
void StoreView::go_home()
{
    String address = m_address.is_empty() ? default_store_home(frame()) : m_address;
    // Emptied so that the given address serves a single visit: the first show opens it, and the
    // next one opens the store's start page.
    m_address = String(u"");
    if (!address.is_empty())
        navigate_page(address);
}

bool StoreView::selected_row_links(RowLinks& out)
{
    // False means that no row is selected. With a selection the result is true even if some links
    // are empty, so a caller must still test the link it needs.
    ContentListItem* item = list() ? list()->selected_content_item() : nullptr;
    if (!item)
        return false;
    out.details = href_of(*item, u"Name", base_address());
    out.sample = href_of(*item, u"Sample", base_address());
    out.purchase = href_of(*item, u"Purchase", base_address());
    return true;
}

// The common commands, the list's (its column chooser), then the row
// menu's, each reading its link from the selected row again.
bool StoreView::command(uintptr_t wparam, intptr_t lparam)
{
    if (ContentView::command(wparam, lparam))
        return true;
    // The command number is the low 16 bits, so 0x19CE0 is read as 0x9CE0, which is 40160, the
    // details page. Bits above that do not change the choice.
    const uint32_t id = uint32_t(wparam & 0xFFFF);
    if (list() && list()->toggle_column(id))
        return true;
    if (id != CMD_STORE_DETAILS_PAGE && id != CMD_STORE_PURCHASE && id != CMD_STORE_SAMPLE)
        return false;
    RowLinks links;
    // The command is one of this view's own, so it counts as handled even when no row is selected
    // any more.
    if (!selected_row_links(links))
        return true;
    // Details and purchase open as pages, while a sample is a file and goes through the page's
    // download. A command whose link is empty does nothing.
    if (id == CMD_STORE_DETAILS_PAGE && !links.details.is_empty())
        navigate_page(links.details);
    else if (id == CMD_STORE_PURCHASE && !links.purchase.is_empty())
        navigate_page(links.purchase);
    else if (id == CMD_STORE_SAMPLE && !links.sample.is_empty() && page())
        (void)page()->download(links.sample);
    return true;
}

void StoreView::on_item_menu(ContentListItem*)
{
    RowLinks links;
    if (!selected_row_links(links))
        return;
    std::unique_ptr<platform::Menu> loaded = load_menu(MENU_STORE_ITEM);
    // The template's first item carries the popup as its submenu; a template without it shows no
    // menu.
    if (!loaded || loaded->items.empty() || !loaded->items[0].submenu)
        return;
    // Refers into loaded, which has to stay alive until the popup call returns.
    platform::Menu& menu = *loaded->items[0].submenu;
    // Greys the commands whose link is empty and leaves the others in the state the template gave
    // them.
    auto enable = [&](uint32_t command, const String& link) {
        if (platform::MenuItem* item = menu.find_command(command))
            if (link.is_empty())
                item->state |= platform::MFS_GRAYED;
    };
    enable(CMD_STORE_DETAILS_PAGE, links.details);
    enable(CMD_STORE_SAMPLE, links.sample);
    enable(CMD_STORE_PURCHASE, links.purchase);
    platform::IntPoint at;
    (void)platform::get_cursor_pos(at);
    (void)platform::track_popup_menu(menu, platform::TPM_LEFTALIGN, at.x, at.y, window());
}

void StoreView::open_item_field(ContentListItem* item, int32_t column)
{
    String address = item_link(item, column);
    if (!address.is_empty())
        navigate_page(address);
}

void StoreView::on_page_link(const String& name, const String& text, const String& address)
{
    // A toolbar link needs both a text and an address. The name is settled here either way, so an
    // incomplete one does not fall through to the store pages below.
    if (name_is(name, u"qst:link")) {
        if (page() && !text.is_empty() && !address.is_empty())
            page()->add_page_link(text, address);
        return;
    }
    // The flag both admits the name and picks the field: qst:support sets the support page,
    // qst:forgotpassword the other. Further names and empty addresses are ignored, so an empty
    // element does not wipe an address already kept.
    const bool support = name_is(name, u"qst:support");
    if (address.is_empty() || !(support || name_is(name, u"qst:forgotpassword")))
        return;
    if (StoreList* stores = store_list_of(frame()))
        stores->set_current_page(
            support ? StorePage::support : StorePage::forgot_password, address);
}

} // namespace quil
