// The eNewsstand view: the catalogue's pages and its search results.
#include "shell/newsstand_view.h"

#include "core/text/text_boundary.h"
#include "resources/string_ids.h"
#include "shell/main_frame.h"

namespace quil {

namespace {

using namespace button_styles;

} // namespace

std::vector<ListViewColumn> newsstand_columns()
{
    // The column record holds its kind as a plain int32_t, so the enumerators are converted here.
    auto kind = [](ColumnKind k) { return int32_t(k); };
    return {
        {0, 5396, u"Rank", 40, true, kind(ColumnKind::integer), nullptr},
        {1, 5406, u"Name", 350, true, kind(ColumnKind::text), nullptr},
        {2, 5393, u"Genre", 150, true, kind(ColumnKind::text), nullptr},
        {3, 5405, u"Description", 250, true, kind(ColumnKind::text), nullptr},
        {4, 5404, u"NbDownload", 60, true, kind(ColumnKind::integer), nullptr},
        {5, 5392, u"FileSize", 60, true, kind(ColumnKind::file_size), nullptr},
        {6, 5398, u"SubmissionDate", 90, true, kind(ColumnKind::date), nullptr},
        {7, 5401, u"Language", 90, true, kind(ColumnKind::text), nullptr},
    };
}

std::vector<ToolbarButtonSpec> newsstand_toolbar()
{
    // The second number is the command the button sends, and the last is a string id: 5005 and
    // 5200 are the same texts the menu bar gives to Back and Table of contents.
    return {
        {12, 40045, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5005}, // Back
        {13, 40046, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 0}, // Forward
        {16, 40106, TBSTATE_ENABLED, PLAIN, {0, 0}, 0, 5200}, // Table of contents
    };
}

NewsstandView::NewsstandView(MainFrame& frame)
    : ContentView(&frame, true)
    , m_columns(newsstand_columns())
{
}

void NewsstandView::show(bool visible)
{
    // The base class changes the visibility first, then the home page is requested. This happens
    // at every showing, so a page or search result left open earlier is not kept; hiding starts no
    // navigation.
    ViewWindow::show(visible);
    if (visible)
        go_home();
}

// A page without a search address has no search to ask: the query would
// name no server.
bool NewsstandView::set_search_text(const String& text)
{
    String query;
    search_query(query, text);
    if (page() && !page()->search_address().is_empty())
        start_download(query, DownloadKind::newsstand_results);
    // True even when no search was started, so the result does not tell the caller that a download
    // is running.
    return true;
}

void NewsstandView::get_titles(String& title, String& status)
{
    title = string_of(resource_text(STR_ENEWSSTAND));
    title.select_all();
    status = String(u"");
    std::u16string text;
    // In list mode the row count wins over the page title: 12 rows give "Search returned 12
    // item(s)". If there is no list yet, the page title is tried, and without a title the status
    // stays empty.
    if (mode() == VIEW_MODE_LIST && list()) {
        String count(u"");
        count.append_int(list()->row_count());
        count.select_all();
        text = u"Search returned " + utf16_of(count) + u" item(s)";
    } else if (page() && !page()->page_title().is_empty()) {
        text = utf16_of(page()->page_title());
    }
    status = string_of(text);
    status.select_all();
}

bool NewsstandView::command(uintptr_t wparam, intptr_t lparam)
{
    // The base class has first claim on the command. What it leaves is offered to the list as a
    // column command, by the low word only, since the high word of a WM_COMMAND wparam carries the
    // notification code.
    if (ContentView::command(wparam, lparam))
        return true;
    return list() && list()->toggle_column(uint32_t(wparam & 0xFFFF));
}

void NewsstandView::create_children()
{
    // The base class must run first, because the list is tested right after it.
    ContentView::create_children();
    if (list())
        list()->set_columns(m_columns.data(), int32_t(m_columns.size()));
}

void NewsstandView::go_home()
{
    navigate_page(newsstand_home());
}

void NewsstandView::open_item_field(ContentListItem* item, int32_t column)
{
    // A field without a link yields an empty address, and opening it leaves the current page in
    // place.
    String address = item_link(item, column);
    if (!address.is_empty())
        navigate_page(address);
}

} // namespace quil
