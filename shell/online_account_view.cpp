// The online account view: the bought books, the sign-in it starts, and
// signing out.
#include "shell/online_account_view.h"

#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "resources/string_ids.h"
#include "shell/main_frame.h"
#include "shell/main_frame_parts.h"
#include "shell/menu_bar.h"
#include "shell/view_kinds.h"

namespace quil {

namespace {

// Shows the user's bought books in a list and ties that list to the frame's web client. Showing
// the view while signed out starts a sign-in, and menu and toolbar commands arrive in command(),
// which signs in, signs out or switches account. The frame and its web client may each be null, so
// calls to the client go through this helper and are skipped when there is none. A sign-out
// empties the list, and a row's link leaves for the store view.
FrameWebClient* web_of(MainFrame* frame)
{
    return frame ? frame->web_client() : nullptr;
}

} // namespace

std::vector<ListViewColumn> account_columns()
{
    auto kind = [](ColumnKind k) { return int32_t(k); };
    return {
        {0, 5395, u"Name", 350, true, kind(ColumnKind::text), nullptr},
        {1, 5272, u"Author", 150, true, kind(ColumnKind::text), nullptr},
        {2, 5392, u"FileSize", 60, true, kind(ColumnKind::file_size), nullptr},
        {3, 5273, u"PurchaseDate", 150, true, kind(ColumnKind::date), nullptr},
        {4, 5393, u"Genre", 150, true, kind(ColumnKind::text), nullptr},
        {5, 5394, u"Price", 90, true, kind(ColumnKind::currency), nullptr},
    };
}

// The single button carries the id that command() answers by signing out and leaving the view.
std::vector<ToolbarButtonSpec> account_toolbar()
{
    return {{12, MENU_TOOLS_LOGOUT, TBSTATE_ENABLED, button_styles::PLAIN, {0, 0}, 0, 5418}};
}

OnlineAccountView::OnlineAccountView(MainFrame& frame)
    : ContentView(&frame, false)
    , m_columns(account_columns())
{
}

// The base class changes the visibility first. A later show while still signed out starts the
// sign-in again.
void OnlineAccountView::show(bool visible)
{
    ViewWindow::show(visible);
    FrameWebClient* web = web_of(frame());
    if (visible && web && !web->signed_in())
        sign_in();
}

void OnlineAccountView::sign_in()
{
    set_mode(VIEW_MODE_EMPTY);
    if (frame())
        if (FramePreviewPane* preview = frame()->preview_pane())
            preview->slide_closed();
    if (FrameWebClient* web = web_of(frame()))
        web->sign_in();
}

void OnlineAccountView::sign_out()
{
    if (FrameWebClient* web = web_of(frame()))
        web->sign_out();
    if (list())
        list()->remove_all_items();
    // A hidden view keeps its mode; the next show() while signed out sets it through sign_in().
    if (is_window_visible())
        set_mode(VIEW_MODE_EMPTY);
}

void OnlineAccountView::get_titles(String& title, String& status)
{
    status = item_count_text();
    std::u16string text = resource_text(STR_ONLINE_ACCOUNT);
    FrameWebClient* web = web_of(frame());
    if (web && web->signed_in())
        text += u" - " + utf16_of(web->user_name());
    title = string_of(text);
    title.select_all();
}

bool OnlineAccountView::get_progress(ViewProgress& progress)
{
    // A negative row count is raised to 0, since casting -1 to uint32_t would give 4294967295.
    progress.value = list() ? uint32_t(std::max(0, list()->row_count())) : 0;
    progress.maximum = 0;
    progress.formatter = nullptr;
    return true;
}

bool OnlineAccountView::command(uintptr_t wparam, intptr_t)
{
    const uint32_t id = uint32_t(wparam & 0xFFFF);
    // The list gets first refusal on the id, so a column toggle never reaches the switch below.
    if (list() && list()->toggle_column(id))
        return true;
    switch (id) {
    case MENU_TOOLS_LOGON:
        sign_in();
        return true;
    case CMD_CHANGE_ACCOUNT:
        // The old account must be dropped first, or its books would stay listed during the new
        // sign-in.
        sign_out();
        sign_in();
        return true;
    case MENU_TOOLS_LOGOUT:
        sign_out();
        if (frame())
            (void)frame()->post_view_command(VIEW_LIBRARY_ALL, String(u""), String(u""));
        return true;
    default:
        return false;
    }
}

void OnlineAccountView::create_children()
{
    // The base call comes first because list() is used straight after it to set the columns.
    ContentView::create_children();
    if (list())
        list()->set_columns(m_columns.data(), int32_t(m_columns.size()));
}

// A row's link opens in the eBookstore view, which takes it as its pending
// address.
void OnlineAccountView::open_item_field(ContentListItem* item, int32_t column)
{
    // A field without a link gives an empty address, and the click then does nothing.
    String address = item_link(item, column);
    if (!address.is_empty() && frame())
        (void)frame()->post_view_command(VIEW_STORE, String(u""), address);
}

} // namespace quil
