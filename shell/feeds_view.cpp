// The RSS feeds view: a feed's items, the opened item's page or the
// newspaper reader, and the layouts and article commands of its toolbar.
#include "shell/feeds_view.h"

#include "bookfile/display_params.h"
#include "core/files/file_utils.h"
#include "core/files/path_text.h"
#include "core/files/temp_files.h"
#include "core/text/text_boundary.h"
#include "platform/sys/file_posix.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/menu_templates.h"
#include "resources/string_ids.h"
#include "services/news/news_manager.h"
#include "services/web_address.h"
#include "shell/main_frame.h"
#include "shell/menu_bar.h"
#include "shell/now_reading_view.h"
#include "shell/ui_helpers.h"
#include "widgets/reader_command_numbers.h"

#include <iterator>
#include <string>

namespace quil {

using namespace platform;

namespace {

using namespace button_styles;

// The newspaper reader's look: its text size, layout pair and first face.
constexpr int32_t NEWSPAPER_TEXT_SIZE = 16;
constexpr int32_t NEWSPAPER_LAYOUT_PAIR[2] = {15, 15};
constexpr char16_t NEWSPAPER_FACE[] = u"Tahoma";

// What a feed address that cannot be fetched is told.
constexpr char16_t NOT_A_FEED_ADDRESS[]
    = u"Only web addresses (http or https) can be opened as a feed: ";

const MenuTextEntry FEEDS_LAYOUT_TEXTS[] = {
    {MENU_FEEDS_LAYOUT_HORIZONTAL_READING_PANE, STR_BOTTOM, 0},
    {MENU_FEEDS_LAYOUT_VERTICAL_READING_PANE, STR_RIGHT, 0},
    {MENU_FEEDS_LAYOUT_BROWSER_MODE, STR_BROWSER_MODE, 0},
    {MENU_FEEDS_LAYOUT_NEWSPAPER_MODE, STR_NEWSPAPER_MODE, 0},
};

// False when web_origin cannot parse the address. open_feed and open_item both put their resolved
// address through this test before anything is downloaded or shown.
bool is_web_address(const String& address)
{
    WebOrigin origin;
    return web_origin(utf16_of(address), origin)
        && (origin.scheme == u"http" || origin.scheme == u"https");
}

} // namespace

// Goes through the subscriptions under the manager's lock and keeps the book file with the
// greatest write time. Times of 100, 300 and 200 give the second book; on a tie the earlier
// subscription stays, because the comparison is strict.
String newest_news_book(NewsManager* news)
{
    String newest(u"");
    if (!news || !news->lock())
        return newest;
    uint64_t newest_time = 0;
    for (uint32_t i = 0; i < news->subscription_count(); ++i) {
        const NewsSubscription* subscription = news->subscription_at(i);
        if (!subscription)
            continue;
        const String book = news_book_path(subscription->path);
        FileInfo info;
        if (!file_info(path_to_utf8(book), info) || info.is_directory)
            continue;
        // The empty test lets in the first book found even if its write time is 0, which the
        // comparison alone would refuse.
        if (newest.is_empty() || info.write_time > newest_time) {
            newest = book;
            newest_time = info.write_time;
        }
    }
    // The loop skips entries with continue and has no return, so a lock that was taken is released
    // here exactly once. A return added inside the loop would leave the manager locked.
    news->unlock();
    newest.select_all();
    return newest;
}

std::vector<ListViewColumn> feeds_columns()
{
    const int32_t text = int32_t(ColumnKind::text);
    return {
        {0, STR_TITLE, u"title", 250, true, text, nullptr},
        {1, STR_DESCRIPTION, u"description", 250, true, text, nullptr},
        {2, STR_LINK, u"link", 150, true, text, nullptr},
        {3, STR_PUBLISHING_DATE, u"pubDate", 90, true, text, nullptr},
    };
}

std::vector<ToolbarButtonSpec> feeds_toolbar()
{
    return {
        {5, int32_t(CMD_PREVIOUS_ARTICLE), TBSTATE_ENABLED, PLAIN, {0, 0}, 0, STR_PREVIOUS_ARTICLE},
        {6, int32_t(CMD_NEXT_ARTICLE), TBSTATE_ENABLED, PLAIN, {0, 0}, 0, STR_NEXT_ARTICLE},
        {1, int32_t(MENU_TEXT_SIZE_INCREASE), TBSTATE_ENABLED, PLAIN, {0, 0}, 0, STR_ZOOM_IN},
        {10, int32_t(CMD_LAYOUT_MENU), TBSTATE_ENABLED, DROP_DOWN, {0, 0}, 0, STR_LAYOUT},
    };
}

// The submenu is moved out of the loaded menu, so the caller owns it alone. If the menu does not
// load, or its second entry is absent or has no submenu, the result is an empty Menu and not null;
// command relies on that when it dereferences the popup without a test.
std::unique_ptr<Menu> feeds_layout_popup()
{
    std::unique_ptr<Menu> loaded = load_menu(MENU_FEEDS);
    if (!loaded || loaded->items.size() < 2 || !loaded->items[1].submenu)
        return std::make_unique<Menu>();
    std::unique_ptr<Menu> menu = std::move(loaded->items[1].submenu);
    menu_set_texts(*menu, FEEDS_LAYOUT_TEXTS, uint32_t(std::size(FEEDS_LAYOUT_TEXTS)));
    return menu;
}

FeedsView::FeedsView(MainFrame& frame)
    : ContentView(&frame, true)
    , m_columns(feeds_columns())
{
}

FeedsView::~FeedsView()
{
    m_reader.reset();
    // The name is set only by a successful load_feed, so a view that never loaded a feed has no
    // file to remove.
    if (!m_list_file.is_empty())
        (void)delete_path(m_list_file);
}

void FeedsView::get_titles(String& title, String& status)
{
    title = string_of(resource_text(STR_RSS_FEEDS));
    title.select_all();
    status = item_count_text();
}

// m_reader stays null when there is no frame or window, or when the reader's own window cannot be
// created. The other methods therefore test it before use, while open_newspaper_book is called
// only once the reader's window exists.
void FeedsView::create_children()
{
    ContentView::create_children();
    if (list())
        list()->set_columns(m_columns.data(), int32_t(m_columns.size()));
    if (!frame() || !window())
        return;
    m_reader = std::make_unique<ReaderViewHost>(*frame());
    m_reader->set_embedded(true);
    if (!m_reader->create_window(window(), IntRect {})) {
        m_reader.reset();
        return;
    }
    open_newspaper_book();
}

// The newest news book; the look is the book's, so it is set once a book
// is open.
void FeedsView::open_newspaper_book()
{
    FrameNewsManager* manager = frame()->news_manager();
    const String newest = newest_news_book(manager ? manager->news() : nullptr);
    if (newest.is_empty() || !m_reader->open_book(newest))
        return;
    // Set only after the book has opened, so an empty name tells on_item_selected that there is
    // nothing to search.
    m_newspaper_book = newest;
    if (BookDisplayParams* params = m_reader->display_params()) {
        (void)params->set_text_size(NEWSPAPER_TEXT_SIZE);
        params->set_layout_pair(NEWSPAPER_LAYOUT_PAIR);
        params->set_font_face(String(NEWSPAPER_FACE), false);
        params->apply();
    }
    m_reader->apply_page_layout(LAYOUT_FULL_WIDTH);
    // Newspaper columns without another layout.
    m_reader->book().set_page_arrangement(page_arrangement(LAYOUT_NEWSPAPER));
    // The reader's layout marks the main menu's Layout items: they go back
    // to the Now Reading view's.
    if (FrameReaderHost* main = frame()->reader_host())
        main->apply_page_layout();
}

// The rectangles hold edges, not sizes. For the area 0, 40, 1200, 940 the side-by-side mode gives
// the list x 0 to 300 and the other pane 300 to 1200; with the list above, the list takes y 40 to
// 313 (940 / 3) and the other pane 313 to 940.
void FeedsView::layout(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t m = mode();
    if (m != VIEW_MODE_SIDE_BY_SIDE && m != VIEW_MODE_LIST_ABOVE_PAGE) {
        ContentView::layout(left, top, right, bottom);
        // Outside the two split modes the reader fills the whole area in page mode and is given an
        // empty rectangle otherwise.
        if (m_reader)
            m_reader->move(m == VIEW_MODE_PAGE ? IntRect {left, top, right, bottom} : IntRect {});
        return;
    }
    IntRect list_rect {left, top, right / 4, bottom};
    IntRect other {right / 4, top, right, bottom};
    if (m == VIEW_MODE_LIST_ABOVE_PAGE) {
        list_rect = IntRect {left, top, right, bottom / 3};
        other = IntRect {left, bottom / 3, right, bottom};
    }
    if (list())
        list()->move(list_rect.left, list_rect.top, list_rect.right, list_rect.bottom);
    if (page())
        page()->move(other.left, other.top, other.right, other.bottom);
    // The reader gets the same rectangle as the page; set_browser_mode shows one of them and hides
    // the other.
    if (m_reader)
        m_reader->move(other);
}

// Besides switching the visible pane, the flag decides which handler acts on a row: open_item in
// browser mode, on_item_selected's title search in newspaper mode.
void FeedsView::set_browser_mode(bool on)
{
    m_browser_mode = on;
    if (page())
        (void)page()->set_visible(on);
    if (m_reader)
        m_reader->show(!on);
}

// With no row selected, a forward step starts at the first row and a backward step at the last.
// Otherwise count is added before the remainder so that the sum is not negative: with 5 rows, row
// 0 and step -1 give (0 - 1 + 5) % 5 = 4, and row 4 with step 1 gives 0. The step must not be
// below -count; command passes 1 and -1.
void FeedsView::select_next(int32_t step)
{
    ContentListView* rows = list();
    if (!rows || rows->row_count() <= 0)
        return;
    const int32_t count = rows->row_count();
    const int32_t selected = rows->selected_row();
    int32_t row = 0;
    if (selected < 0)
        row = step > 0 ? 0 : count - 1;
    else
        row = (selected + step + count) % count;
    rows->select_row(row);
}

// The base class and then the list's column toggles see the command first, and one they take never
// reaches the switch. The layout and article cases return false even though they have acted, so
// false does not mean that nothing happened.
bool FeedsView::command(uintptr_t wparam, intptr_t lparam)
{
    if (ContentView::command(wparam, lparam))
        return true;
    // The command number is the low 16 bits; the mask drops whatever lies above, so 0x19CBF gives
    // 40127, the next-article command.
    const uint32_t id = uint32_t(wparam & 0xFFFF);
    if (list() && list()->toggle_column(id))
        return true;
    switch (id) {
    case MENU_TEXT_SIZE_INCREASE:
        if (m_reader)
            (void)m_reader->execute_reader_command(RC_ZOOM_IN);
        return true;
    case CMD_LAYOUT_MENU: {
        std::unique_ptr<Menu> menu = feeds_layout_popup();
        (void)track_popup_menu(*menu, TPM_LEFTALIGN, lparam_x(lparam), lparam_y(lparam), window());
        return false;
    }
    case MENU_FEEDS_LAYOUT_HORIZONTAL_READING_PANE:
        set_mode(VIEW_MODE_LIST_ABOVE_PAGE);
        return false;
    case MENU_FEEDS_LAYOUT_VERTICAL_READING_PANE:
        set_mode(VIEW_MODE_SIDE_BY_SIDE);
        return false;
    case MENU_FEEDS_LAYOUT_BROWSER_MODE:
        set_browser_mode(true);
        return false;
    case MENU_FEEDS_LAYOUT_NEWSPAPER_MODE:
        set_browser_mode(false);
        return false;
    case CMD_NEXT_ARTICLE:
        select_next(1);
        return false;
    case CMD_PREVIOUS_ARTICLE:
        select_next(-1);
        return false;
    default:
        return false;
    }
}

// After the base class has handled the selection, newspaper mode searches the open book for the
// row's title. An item without a title starts no search.
void FeedsView::on_item_selected(ContentListItem* item)
{
    ContentView::on_item_selected(item);
    if (m_browser_mode || !item || !m_reader || m_newspaper_book.is_empty())
        return;
    String title = item->value(String(u"title"));
    title.select_all();
    const std::u16string units = utf16_of(title);
    // An article the book does not hold leaves the reader where it is.
    int32_t mode = FIND_MODE_FIRST;
    if (!units.empty())
        (void)m_reader->book().find(units, mode, false, false);
}

// Acts in browser mode only. A relative link is resolved against the view's base address, and the
// scheme is tested on the result.
void FeedsView::open_item(ContentListItem* item)
{
    if (!m_browser_mode || !item)
        return;
    String link = item->value(String(u"Link"));
    link.select_all();
    if (link.is_empty())
        return;
    const String address = resolve_address(base_address(), link);
    // A feed names any scheme it likes; the page opens web pages only.
    if (is_web_address(address))
        navigate_page(address);
}

// True means that the download was started, not that a feed has arrived; the file comes later,
// through load_feed.
bool FeedsView::open_feed(const String& address)
{
    String typed = address;
    typed.select_all();
    // The scheme is tested on the resolved address because a relative entry gets its scheme only
    // from the base address.
    const String resolved = resolve_address(base_address(), typed);
    if (!is_web_address(resolved)) {
        (void)message_box(frame() ? frame()->window() : nullptr,
            string_of(resource_text(STR_ERROR)), string_of(NOT_A_FEED_ADDRESS + utf16_of(resolved)),
            MB_ICONERROR);
        return false;
    }
    start_download(resolved, DownloadKind::feed);
    return true;
}

bool FeedsView::load_feed(const String& file, const String& address)
{
    String list_file;
    // The new list goes to a file of its own, so the previous feed's file is untouched if this
    // step fails. The temporary name has to exist before write_feed_list can use it, hence the
    // order of the two calls.
    const bool written = temp_file_string(list_file, u"xml") && write_feed_list(file, list_file);
    (void)delete_path(file);
    if (!written) {
        // Writing can fail after the temporary file was named, so a name that is set has to be
        // cleaned up.
        if (!list_file.is_empty())
            (void)delete_path(list_file);
        (void)message_box(frame() ? frame()->window() : nullptr, String(LIST_LOAD_ERROR_CAPTION),
            String(LIST_LOAD_ERROR_TEXT), MB_OKCANCEL);
        return false;
    }
    // On failure the new file is removed and m_list_file keeps naming the previous feed's file.
    if (!load_list(list_file, address)) {
        (void)delete_path(list_file);
        return false;
    }
    // The old file goes only after its replacement has loaded. From then on m_list_file owns the
    // new one, until the next successful load or the destructor deletes it.
    if (!m_list_file.is_empty())
        (void)delete_path(m_list_file);
    m_list_file = list_file;
    return true;
}

} // namespace quil
