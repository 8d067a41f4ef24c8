// Now Reading view: the book viewer at the page rectangle, the annotations
// pane beside it, the find options and the reading commands.
#include "shell/now_reading_view.h"

#include "core/text/text_utils.h"
#include "core/thread/progress_task.h"
#include "platform/gfx/device_context.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/menu/menu_system.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "readerctl/controller_dialogs.h"
#include "resources/string_ids.h"
#include "services/library_model.h"
#include "shell/book_viewer.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/menu_bar.h"
#include "shell/note_window.h"
#include "shell/posted_strings.h"
#include "shell/settings_keys.h"
#include "shell/string_text.h"
#include "shell/top_bar_frame.h"
#include "shell/ui_helpers.h"
#include "shell/view_kinds.h"
#include "shell/view_menus.h"
#include "widgets/scale_ratio.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

// Turns menu and toolbar commands into calls on the shown book, and the reader's notices into a
// fresh pane, toolbar and progress task. refresh_reading_task() is the one place that begins the
// task or moves it, and it can be called at any time because it reads the book's present state.
// place_children() likewise derives the page and pane positions from m_rect, m_layout and
// m_pane_shown, so those are set before it is called. Note windows are applied before the page
// beneath them goes. A view made over a given book has no viewer, which is why m_viewer is tested
// before use.
constexpr char VIEW_CLASS[] = "QuilNowReading";
// Around the page: a light grey desk.
constexpr ColorRef VIEW_COLOUR = 0xDDDDDD;
constexpr char16_t NO_BOOK_TEXT[]
    = u"There is no opened book yet. Please Go to the Library and open "
      u"an eBook by double clicking on it";
constexpr char16_t NO_BOOK_CAPTION[] = u"Quillstone Reader";

// Button styles of the tables.
using namespace button_styles;
// With BTNS_WHOLEDROPDOWN a click anywhere on the button opens its menu, with no separate arrow
// part.
constexpr uint8_t WHOLE_DROP_DOWN = BTNS_AUTOSIZE | BTNS_WHOLEDROPDOWN;

ToolbarButtonSpec button(int32_t image, uint32_t command, uint8_t style, uint32_t text)
{
    return {image, int32_t(command), TBSTATE_ENABLED, style, {0, 0}, 0, text};
}

// Reading commands and the reader-controller commands they run.
struct ReaderCommandRow {
    uint32_t command;
    int32_t reader;
};
// Plain one-to-one commands only: command() looks here last, after the cases that need a condition
// or an argument. MENU_TEXT_SIZE_INCREASE, for one, runs reader command 11.
constexpr ReaderCommandRow READER_COMMANDS[] = {
    {MENU_VIEW_AUTOSCROLL, 79},
    {MENU_GO_TO_FORWARD, 20},
    {MENU_GO_TO_PAGE_NUMBER, 18},
    {MENU_TEXT_SIZE_INCREASE, 11},
    {MENU_TEXT_SIZE_DECREASE, 12},
    {MENU_TOOLS_ADD_BOOKMARK, 16},
    {MENU_TEXT_SIZE_NORMAL, 111},
    {MENU_TOOLS_ADD_ANNOTATION, 41},
    {50000, 28},
    {50001, 30},
    {50002, 27},
    {50003, 26},
};
// Back and the table of contents are not in the table because command() first checks whether there
// is history, or whether a sources menu should open instead.
constexpr int32_t READER_BACK = 21;
constexpr int32_t READER_TABLE_OF_CONTENTS = 22;
constexpr int32_t READER_GO_TO_PAGE = 18;
// The frame's notices after these reader commands: history back and the
// image mode may change the document; the audio player's position tick,
// track change and playing change.
constexpr int32_t READER_IMAGE_MODE = 46, READER_AUDIO_TICK = 107, READER_AUDIO_TRACK = 108,
                  READER_AUDIO_PLAYING = 109;

} // namespace

// ---- geometry ----

IntRect page_rectangle(int32_t layout, const IntRect& area)
{
    const int32_t available = area.right - area.left - 20;
    int32_t width = available;
    if (layout == LAYOUT_PAPER_BOOK)
        width = std::min(available, (area.bottom - area.top - 20) * 3 / 4);
    // Centres the page. For an area of 820 by 620 at the origin, the paper book is min(800, 600 *
    // 3 / 4) = 450 wide and starts at (820 - 450) / 2 = 185, giving {185, 10, 635, 610}. The other
    // layouts take all 800 and start at 10.
    const int32_t left = area.left + (area.right - area.left - width) / 2;
    return {left, area.top + 10, left + width, area.bottom - 10};
}

IntRect book_area(const IntRect& view, bool pane_shown)
{
    IntRect area = view;
    if (pane_shown)
        area.right -= ANNOTATIONS_PANE_WIDTH;
    return area;
}

// Paper book and full width both give one page: they differ only in the rectangle page_rectangle()
// makes. A value outside the known layouts gives one page too.
int32_t page_arrangement(int32_t layout)
{
    if (layout == LAYOUT_TWO_PAGES)
        return 2;
    if (layout == LAYOUT_NEWSPAPER)
        return 3;
    return 1;
}

// ---- tables ----

std::vector<ToolbarButtonSpec> now_reading_toolbar(int32_t kind, bool bookmarked, bool playing)
{
    // Only pages and audio have tables of their own. Every other kind, SHOWN_NONE included, falls
    // through to the book's buttons at the end.
    if (kind == SHOWN_PAGES)
        return {
            button(17, 50000, PLAIN, 0),
            button(18, 50001, PLAIN, 0),
            button(30, 50002, PLAIN, 0),
            button(31, 50003, PLAIN, 0),
            button(12, MENU_GO_TO_BACK, PLAIN, 5005),
            button(9, MENU_VIEW_FULLSCREEN, CHECK, 5199),
            button(19, 2002, PLAIN, 0),
        };
    if (kind == SHOWN_AUDIO)
        return {
            // The command is the same in both states; only the image and the text change, so the
            // toolbar has to be made again when playing starts or stops.
            playing ? button(20, CMD_STOP_TRACK, PLAIN, 5276)
                    : button(0, CMD_STOP_TRACK, PLAIN, 5277),
            button(21, CMD_PREVIOUS_TRACK, PLAIN, 0),
            button(22, CMD_NEXT_TRACK, PLAIN, 5281),
            button(23, CMD_VOLUME, PLAIN, 0),
            button(19, MENU_TOOLS_OPTIONS, PLAIN, 0),
        };
    return {
        button(2, CMD_SEND_TO_DEVICE, WHOLE_DROP_DOWN, 5420),
        button(16, MENU_GO_TO_TABLE_OF_CONTENTS, WHOLE_DROP_DOWN, 5200),
        button(5, MENU_GO_TO_PREVIOUS_PAGE, PLAIN, 5280),
        button(6, MENU_GO_TO_NEXT_PAGE, PLAIN, 5279),
        button(12, MENU_GO_TO_BACK, PLAIN, 5005),
        button(17, MENU_TEXT_SIZE_INCREASE, PLAIN, 0),
        button(18, MENU_TEXT_SIZE_DECREASE, PLAIN, 0),
        bookmarked ? button(29, MENU_TOOLS_ADD_BOOKMARK, PLAIN, 5224)
                   : button(7, MENU_TOOLS_ADD_BOOKMARK, PLAIN, 5002),
        button(7, MENU_TOOLS_ADD_ANNOTATION, PLAIN, 5082),
        button(10, CMD_LAYOUT_MENU, WHOLE_DROP_DOWN, 5431),
        button(9, MENU_VIEW_FULLSCREEN, CHECK, 5199),
        button(19, 2002, PLAIN, 0),
    };
}

// Items are numbered without a gap across both lists: two sources and three tracks give 5000 and
// 5001, then 5002 to 5004. sources_menu() works back from the number to the index, so the order
// here and the ranges there must change together.
std::unique_ptr<Menu> sources_popup(
    const std::vector<std::u16string>& sources, const std::vector<std::u16string>& tracks)
{
    auto menu = std::make_unique<Menu>();
    uint32_t command = SOURCE_ITEM_FIRST;
    for (const std::u16string& name : sources)
        menu->append(command++, name);
    for (const std::u16string& name : tracks)
        menu->append(command++, name);
    menu->append_separator();
    menu->append(SOURCE_ITEM_FIRST_PAGE, resource_text(STR_FIRST_PAGE));
    return menu;
}

// With current at 7, previous gives {0, 7} and next gives {8, 0xFFFFFFFF}, so the match at 7
// itself is left out when going on. The other modes ignore current and give {0, 0}.
FindStart find_start(int32_t mode, uint32_t current)
{
    if (mode == FIND_MODE_PREVIOUS)
        return {0, current};
    if (mode == FIND_MODE_NEXT)
        return {current + 1, 0xFFFFFFFFu};
    return {0, 0};
}

// -1 means that the command has no row; command() then reports it as not handled.
int32_t reader_command_for(uint32_t command)
{
    for (const ReaderCommandRow& row : READER_COMMANDS)
        if (row.command == command)
            return row.reader;
    return -1;
}

// ---- the view ----

ReaderViewHost::ReaderViewHost(MainFrame& frame)
    : ViewWindow(&frame)
    , m_frame(frame)
    , m_viewer(std::make_unique<BookViewer>())
{
    // Both sides are made over the same viewer, so the viewer has to exist first.
    m_book = make_shown_book(*m_viewer);
    m_reading = make_shown_reading(*m_viewer);
    m_viewer->set_book_titles(frame.book_titles());
    m_viewer->set_global_parameters(frame.global_parameters());
    m_viewer->set_dictionaries(frame.dictionary_shelf());
    // Whatever changes the book's annotations, the pane lists them as they
    // now are, with an added one selected.
    m_viewer->set_annotation_notice(
        [this](int32_t annotation, bool added) { m_pane.reload(added ? annotation : -1); });
    // These callbacks and the annotation notice hold a bare pointer to the view. The destructor
    // replaces them with empty ones before the viewer goes.
    m_viewer->set_reading_notices(
        [this](int32_t command) { after_reader_command(command); }, [this] { page_shown(); });
    // Notes are written in note windows; what they apply shows in the pane.
    m_viewer->set_controller_ui(make_note_window_ui(make_desktop_controller_ui(), [this] {
        m_pane.reload_keeping_selection();
        m_frame.refresh_toolbar(false);
    }));
}

// m_viewer stays null here: open_book() then reports no book, and the steps that need a viewer are
// passed over.
ReaderViewHost::ReaderViewHost(
    MainFrame& frame, std::unique_ptr<ShownBook> book, std::unique_ptr<ShownReading> reading)
    : ViewWindow(&frame)
    , m_frame(frame)
    , m_book(std::move(book))
    , m_reading(std::move(reading))
{
}

ReaderViewHost::~ReaderViewHost()
{
    // Closing the view applied them; what is left goes with it.
    close_note_dialogs();
    // The task belongs to the bar, so it is handed back through end_task() and never deleted here.
    if (m_task) {
        if (ViewTaskBar* bar = top_bar())
            bar->end_task(m_task);
        m_task = nullptr;
    }
    // The session's last notices, while it closes, find no view.
    if (m_viewer) {
        m_viewer->set_reading_notices({}, {});
        m_viewer->set_annotation_notice({});
    }
    // The reading side refers to the viewer and so goes while the viewer still exists.
    m_reading.reset();
    // The reader's surfaces draw as they did before the view.
    if (m_book)
        m_book->set_font_smoothing(m_saved_smoothing);
    m_viewer.reset();
    // The binding is undone first, so that the messages sent while the window is destroyed no
    // longer reach an object that is going away.
    if (m_window && is_window(m_window)) {
        unbind_window_object(m_window);
        (void)destroy_window(m_window);
    }
}

bool ReaderViewHost::create(WindowHandle main_window)
{
    int32_t layout = m_layout;
    // A missing setting or one out of range, such as 7, leaves the default layout in place.
    if (ReaderSettings::get_int(SECTION_READER, KEY_LAYOUT, layout) && layout >= LAYOUT_PAPER_BOOK
        && layout <= LAYOUT_NEWSPAPER)
        m_layout = layout;
    // The window starts with an empty rectangle; its real place comes with move().
    return create_window(main_window, IntRect {});
}

bool ReaderViewHost::create_window(WindowHandle parent, const IntRect& r)
{
    // A second call changes nothing, not even the parent or the rectangle.
    if (m_window)
        return true;
    // A second registration of a class that exists is no failure.
    if (!is_class_registered(VIEW_CLASS)) {
        WindowClass cls;
        cls.name = VIEW_CLASS;
        cls.proc = proc;
        (void)register_class(cls);
    }
    // The last argument hands the view to its window, where proc finds it again through
    // bound_window_object().
    m_window = platform::create_window(
        VIEW_CLASS, "", WS_CHILD, r.left, r.top, r.width(), r.height(), parent, this);
    if (!m_window)
        return false;
    if (m_viewer && !m_viewer->create(m_window, m_frame.window()))
        return false;
    if (!m_pane.create(m_window, m_book.get()))
        return false;
    // The old state is read before smoothing is turned on, because the destructor gives it back.
    m_saved_smoothing = m_book->font_smoothing();
    m_book->set_font_smoothing(true);
    m_rect = r;
    place_children();
    return true;
}

bool ReaderViewHost::open_book(const String& path)
{
    // A note window belongs to the page it was opened over: it is kept, as
    // Close keeps it, before that page goes.
    apply_note_dialogs();
    // The awaited book has now had its try, whatever comes of it: from here on show() may again
    // say that there is no book.
    m_book_awaited = false;
    // The viewer tells the user why a book did not open.
    const BookOpening opening = m_viewer ? m_viewer->open_book(path) : BookOpening::no_book;
    if (opening != BookOpening::opened) {
        // A book read before stays at its page with its pane and task.
        // Else nothing was shown before, or what was is gone: the view
        // holds no book now, and its message window says why.
        if (opening == BookOpening::no_book) {
            place_children();
            // The book side can still name a document although the viewer holds none. Closing it
            // brings the link, the kind and the task into line with what is on screen.
            if (has_open_book()) {
                m_book->close_document();
                refresh_reading_task();
            }
        }
        // The main window is asked to bring this view forward, so that the reader sees either the
        // reason or the book that stayed open.
        if (!m_embedded)
            (void)m_frame.post_view_command(VIEW_NOW_READING, string_of(u""), string_of(u""));
        return false;
    }
    m_book->set_font_smoothing(true);
    m_book->set_page_arrangement(page_arrangement(m_layout));
    // -1 selects no annotation: a selection from the book before would mean nothing in this one.
    m_pane.reload(-1);
    // The pane stays as the reader left it (and as the menu marks it),
    // also from one start to the next.
    if (m_window && platform::is_window_visible(m_window))
        m_pane.show(m_pane_shown);
    place_children();
    refresh_reading_task();
    return true;
}

// A non-empty link is the one test for an open book; open_book_link() and close_book_if_open() go
// by the same rule.
bool ReaderViewHost::has_open_book()
{
    return !m_book->link_text().empty();
}

// Without a book, out is left as it was.
bool ReaderViewHost::open_book_link(String& out)
{
    std::u16string link = m_book->link_text();
    if (link.empty())
        return false;
    out = string_of(link);
    return true;
}

bool ReaderViewHost::close_book_if_open(const String& path)
{
    const std::u16string link = m_book->link_text();
    const std::u16string wanted = utf16_of(path);
    // Only A to Z are folded, by adding 32 ('A' 65 becomes 'a' 97). Other letters, accented ones
    // included, must match exactly.
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    // The sizes are compared first because std::equal reads as many units from wanted as link has.
    // An empty link means no book, so it does not match even an empty path.
    if (link.empty() || link.size() != wanted.size()
        || !std::equal(link.begin(), link.end(), wanted.begin(),
            [&](char16_t a, char16_t b) { return lower(a) == lower(b); }))
        return false;
    m_book->close_document();
    // The task of a book no longer shown ends.
    refresh_reading_task();
    return true;
}

// While the view is hidden only the wish is kept; show() applies it when the view comes back.
void ReaderViewHost::show_annotations_pane(bool shown)
{
    m_pane_shown = shown;
    if (m_window && platform::is_window_visible(m_window)) {
        m_pane.show(shown);
        place_children();
    }
}

bool ReaderViewHost::page_has_bookmark()
{
    return m_book->page_has_bookmark();
}

// Applies a layout to the book, the menus and the page rectangle. The setting is not written here
// but in close().
void ReaderViewHost::apply_page_layout(int32_t layout)
{
    m_layout = layout;
    m_book->set_page_arrangement(page_arrangement(layout));
    if (FrameMenus* menus = m_frame.menus()) {
        // The layout items must have consecutive ids in the order of the layouts: layout 2 marks
        // the third item of the group. command() does the same sum backwards.
        menus->set_radio(MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO, MENU_LAYOUT_NEWSPAPER_MODE,
            MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO + uint32_t(layout));
        // Autoscroll is offered for one-page arrangements only, so two pages (2) and newspaper (3)
        // turn it off.
        menus->enable_item(MENU_VIEW_AUTOSCROLL, page_arrangement(layout) < 2);
    }
    place_children();
}

// A bar given through set_top_bar() goes before the main frame's. The result can be null, and
// callers test for it.
ViewTaskBar* ReaderViewHost::top_bar()
{
    return m_top_bar ? m_top_bar : view_task_bar_of(m_frame.top_bar());
}

// Brings the top bar's task into line with the document: ends one of the wrong kind, begins one if
// needed, then sets total, position and text. Calling it with nothing changed only writes the same
// values again.
void ReaderViewHost::refresh_reading_task()
{
    ViewTaskBar* bar = top_bar();
    if (!bar || !m_reading)
        return;
    const int32_t kind = m_book->document_kind();
    // A task gets its page or time formatter when it begins, so another kind of document needs
    // another task. The kind is noted even when no task follows, since go_to_position() reads it.
    if (kind != m_task_kind) {
        if (m_task)
            bar->end_task(m_task);
        m_task = nullptr;
        m_task_kind = kind;
    }
    if (!m_task) {
        if (kind == SHOWN_BOOK)
            m_task = bar->begin_task(this, false, bar->page_formatter(), true);
        else if (kind == SHOWN_AUDIO)
            m_task = bar->begin_task(this, false, bar->time_formatter(), true);
        // Kinds other than book and audio have no task, and the bar may give none; there is then
        // nothing to fill in.
        if (!m_task)
            return;
    }
    std::u16string text = m_reading->title();
    if (kind == SHOWN_BOOK) {
        int32_t count = 0, current = 0;
        if (m_reading->pages(count, current)) {
            // Raising a negative count to 0 comes first because std::clamp needs its lower bound
            // to be no greater than its upper one. Page 12 of 10 then shows as 10.
            count = std::max(count, 0);
            m_task->set_total(uint32_t(count));
            (void)m_task->set_done(uint32_t(std::clamp(current, 0, count)));
        }
    } else {
        const std::u16string track = m_reading->track_name();
        // An audio book titled "Sea" at track "Two" reads "Sea - Two"; without a title the track
        // name stands alone.
        text = text.empty() ? track : text + u" - " + track;
        // A time the player does not know stays unknown: the bar shows "N/A".
        auto seconds = [](int32_t n) { return n < 0 ? UNKNOWN_STEPS : uint32_t(n); };
        m_task->set_total(seconds(m_reading->audio_length()));
        (void)m_task->set_done(seconds(m_reading->audio_position()));
    }
    // The text goes to the bar in escaped form, since a title may hold characters such as & or <.
    // If escaping fails, no new text is posted.
    String escaped;
    if (xml_escape(string_of(text), escaped, true))
        m_task->post_message(0, escaped);
}

void ReaderViewHost::go_to_position(const ScaleRatio& ratio)
{
    if (!m_reading)
        return;
    // The kind of the task decides, not that of the document: the ratio was picked on the
    // indicator the task was drawing, in seconds or in pages.
    if (m_task_kind == SHOWN_AUDIO) {
        const int32_t length = m_reading->audio_length();
        // An unknown length is -1 and would become a huge number as unsigned, so it is ruled out
        // before the ratio is applied.
        if (length > 0)
            (void)m_reading->seek_audio(int32_t(ratio.apply(uint32_t(length))));
        return;
    }
    int32_t count = 0, current = 0;
    // A ratio at the very start can come to 0, which go_to_page() refuses; it is raised to page 1.
    if (m_reading->pages(count, current) && count > 0)
        (void)m_reading->go_to_page(std::max(1, int32_t(ratio.apply(uint32_t(count)))));
}

void ReaderViewHost::on_caption_click()
{
    // The kind shown now: the task follows it at the next notice.
    if (m_book->document_kind() != SHOWN_AUDIO)
        (void)m_book->execute(READER_GO_TO_PAGE);
}

// Page notices come often, so the toolbar is made again only when the page's bookmark differs from
// what toolbar_buttons() last recorded, and only while the view is visible.
void ReaderViewHost::page_shown()
{
    // A note window points at text of the page it was opened over.
    apply_note_dialogs();
    refresh_reading_task();
    // The bookmark button follows the page: Remove on a marked page.
    if (m_window && platform::is_window_visible(m_window)
        && m_book->page_has_bookmark() != m_toolbar_bookmarked)
        m_frame.refresh_toolbar(false);
}

void ReaderViewHost::after_reader_command(int32_t command)
{
    // Either command may leave another document or kind on screen, so both the task and the button
    // table are renewed. A change of playing needs only the buttons, and a tick or a new track
    // only the task. Other commands need nothing here.
    if (command == READER_BACK || command == READER_IMAGE_MODE) {
        refresh_reading_task();
        m_frame.refresh_toolbar(false);
    } else if (command == READER_AUDIO_PLAYING) {
        m_frame.refresh_toolbar(false);
    } else if (command == READER_AUDIO_TICK || command == READER_AUDIO_TRACK) {
        refresh_reading_task();
    }
}

void ReaderViewHost::show(bool visible)
{
    if (!m_window)
        return;
    if (!visible) {
        // Another view took the window before the start's book came.
        m_book_awaited = false;
        apply_note_dialogs();
        (void)show_window(m_window, SW_HIDE);
        // Only the pane's window is hidden. m_pane_shown keeps the reader's choice for the next
        // time the view is shown.
        m_pane.show(false);
        refresh_reading_task();
        return;
    }
    // An awaited book is not missing yet: the view then comes up empty and without a message.
    if (!has_open_book() && !m_book_awaited) {
        // Why the book named last could not be opened stays in sight
        // behind the message, this once.
        const bool why_in_sight = m_viewer && !m_viewer->unopened_reason().empty();
        if (why_in_sight) {
            (void)show_window(m_window, SW_SHOW);
            place_children();
        }
        tell_no_book();
        // Forgotten only after the message box has closed, so the reason stays readable behind it.
        // The next show without a book then goes straight to the message.
        if (why_in_sight)
            m_viewer->forget_unopened();
        return;
    }
    (void)show_window(m_window, SW_SHOW);
    if (m_viewer && m_viewer->focus_window())
        (void)set_focus(m_viewer->focus_window());
    m_pane.show(m_pane_shown);
    place_children();
    refresh_reading_task();
}

void ReaderViewHost::tell_no_book()
{
    (void)message_box(
        m_frame.window(), string_of(NO_BOOK_CAPTION), string_of(NO_BOOK_TEXT), MB_ICONINFORMATION);
    // The message box returns only when the user has closed it, so the change to the library comes
    // after that.
    post_library(VIEW_LIBRARY_EBOOKS);
}

void ReaderViewHost::post_library(int32_t kind)
{
    (void)post_string_list(m_frame.window(), MSG_VIEW_COMMAND, StringArray {}, kind);
}

void ReaderViewHost::move(const IntRect& r)
{
    // The rectangle is in the parent's coordinates and is kept because place_children() takes its
    // size from it.
    m_rect = r;
    if (m_window)
        (void)platform::move_window(m_window, r.left, r.top, r.width(), r.height(), true);
    place_children();
}

void ReaderViewHost::place_children()
{
    if (!m_window)
        return;
    // Children lie in the view's client coordinates.
    const IntRect client {0, 0, m_rect.width(), m_rect.height()};
    // For a view of 1000 by 600 with the pane shown, the area ends at 800. The full-width page is
    // then {10, 10, 790, 590} and the pane takes 800 to 1000.
    const IntRect area = book_area(client, m_pane_shown);
    m_page_rect = page_rectangle(m_layout, area);
    // Without the pane, area.right equals client.right and the pane gets a strip of no width.
    m_pane.move(area.right, client.top, client.right, client.bottom);
    if (m_viewer)
        place_book_viewer(*m_viewer, m_page_rect);
    (void)invalidate_rect(m_window, nullptr, true);
}

void ReaderViewHost::close()
{
    // Notes are applied while their book is still open; after m_viewer->close() there would be no
    // page to put them on.
    apply_note_dialogs();
    ReaderSettings::set_int(SECTION_READER, KEY_LAYOUT, m_layout);
    if (m_viewer) {
        m_viewer->close();
        place_children();
    }
    // Comes last, so that it reads the document kind after the viewer has closed.
    refresh_reading_task();
}

std::vector<ToolbarButtonSpec> ReaderViewHost::toolbar_buttons()
{
    const int32_t kind = m_book->document_kind();
    // Kept for page_shown(), which compares the next page with it. Pages and audio have no
    // bookmark button, so for them the book is not asked.
    m_toolbar_bookmarked
        = kind != SHOWN_PAGES && kind != SHOWN_AUDIO && m_book->page_has_bookmark();
    return now_reading_toolbar(kind, m_toolbar_bookmarked, m_book->is_playing());
}

bool ReaderViewHost::set_search_text(const String& text)
{
    m_search = text;
    const std::u16string units = utf16_of(text);
    // An empty text is remembered but not searched for, and brings no message.
    if (units.empty())
        return false;
    const ShownBook::FindResult result
        = m_book->find(units, m_find_mode, m_whole_word, m_case_sensitive);
    // A search that could not read the book to the end says so: the phrase
    // may well be in the part it could not read.
    if (result == ShownBook::FindResult::NOT_FOUND)
        (void)message_box(m_frame.window(), string_of(resource_text(STR_SEARCH_RESULTS)),
            string_of(resource_text(STR_NO_MATCHES_WERE_FOUND)), MB_ICONINFORMATION);
    else if (result == ShownBook::FindResult::FAILED)
        (void)message_box(m_frame.window(), string_of(resource_text(STR_SEARCH_RESULTS)),
            string_of(resource_text(STR_THE_SEARCH_STOPPED_A_PART)), MB_ICONWARNING);
    // A search that stopped early counts as not found for the caller; only the message tells the
    // two apart.
    const bool found = result == ShownBook::FindResult::FOUND;
    // The user goes on typing where the search was asked.
    if (ViewTaskBar* bar = top_bar())
        bar->focus_search();
    return found;
}

bool ReaderViewHost::selected_file(String& path, String& key)
{
    LibraryModel* library = m_frame.library_model();
    if (!library || !open_book_link(path))
        return false;
    // A book in a folder not read yet has its entry only after the scan.
    (void)library->scan_pending_folders();
    SharedWString found;
    // path is filled by now even if this fails, so the caller may use the pair only after true.
    if (!library->key_for_path(path, found))
        return false;
    key = string_of(utf16_of(found));
    return true;
}

void ReaderViewHost::get_titles(String& title, String& status)
{
    title = string_of(resource_text(STR_NOW_READING));
    status = string_of(u"");
}

std::unique_ptr<Menu> ReaderViewHost::search_scope_menu()
{
    return find_popup(m_find_mode, m_whole_word, m_case_sensitive);
}

void ReaderViewHost::layout_menu(intptr_t lparam)
{
    std::unique_ptr<Menu> menu = page_layout_popup(m_layout, m_pane.is_visible());
    // The chosen command comes back through the main window.
    (void)track_popup_menu(
        *menu, TPM_LEFTALIGN, lparam_x(lparam), lparam_y(lparam), m_frame.window());
}

// True means that the menu was shown, even if the user chose nothing; command() then does not open
// the table of contents as well. A zero lparam carries no place for a menu.
bool ReaderViewHost::sources_menu(intptr_t lparam)
{
    if (!m_reading || lparam == 0)
        return false;
    const std::vector<std::u16string> sources = m_reading->source_names();
    if (sources.size() < 2)
        return false;
    // Stays empty for other kinds of document, which leaves the track range below empty too.
    std::vector<std::u16string> tracks;
    if (m_book->document_kind() == SHOWN_AUDIO)
        tracks = m_reading->track_names();
    std::unique_ptr<Menu> menu = sources_popup(sources, tracks);
    // The view takes the chosen item itself: its own window owns the menu.
    const uint32_t chosen = track_popup_menu(
        *menu, TPM_LEFTALIGN | TPM_RETURNCMD, lparam_x(lparam), lparam_y(lparam), m_window);
    // Undoes the numbering of sources_popup(): with two sources, 5001 is source 1 and 5003 is
    // track 5003 - 5000 - 2 = 1. A dismissed menu returns 0, which falls in none of the ranges.
    const auto source_count = uint32_t(sources.size());
    if (chosen == SOURCE_ITEM_FIRST_PAGE)
        (void)m_book->go_to_first_page();
    else if (chosen >= SOURCE_ITEM_FIRST && chosen < SOURCE_ITEM_FIRST + source_count)
        (void)m_reading->go_to_source(int32_t(chosen - SOURCE_ITEM_FIRST));
    else if (chosen >= SOURCE_ITEM_FIRST + source_count
        && chosen < SOURCE_ITEM_FIRST + source_count + uint32_t(tracks.size()))
        (void)m_reading->play_track(int32_t(chosen - SOURCE_ITEM_FIRST - source_count));
    return true;
}

void ReaderViewHost::after_annotation_command()
{
    // The annotation the change selected stays selected.
    m_pane.reload(m_pane.selected_annotation());
    m_frame.refresh_toolbar(false);
}

// True means the command was taken here; false leaves it to the caller. Single commands come
// first, then the layout and orientation ranges, and last the table of reader commands.
bool ReaderViewHost::command(uintptr_t wparam, intptr_t lparam)
{
    // A view that is not on screen takes no command.
    if (!m_window || !platform::is_window_visible(m_window))
        return false;
    // The low word of WM_COMMAND's wparam is the command id; the high word holds the notification
    // code.
    const auto id = uint32_t(wparam & 0xFFFF);
    switch (id) {
    case MENU_GO_TO_BACK:
        // Without history Back leaves the book view for the library, and the book is not closed.
        if (m_book->can_go_back()) {
            (void)m_book->execute(READER_BACK);
            m_frame.refresh_toolbar(false);
        } else {
            post_library(VIEW_LIBRARY_ALL);
        }
        return true;
    case MENU_GO_TO_FIRST_PAGE:
        (void)m_book->go_to_first_page();
        return true;
    case MENU_GO_TO_PREVIOUS_PAGE:
        (void)m_book->move_pages(-2);
        return true;
    case MENU_GO_TO_NEXT_PAGE:
        (void)m_book->move_pages(2);
        return true;
    case MENU_GO_TO_LAST_PAGE:
        (void)m_book->go_to_last_page();
        return true;
    case CMD_LAYOUT_MENU:
        layout_menu(lparam);
        return true;
    case MENU_GO_TO_TABLE_OF_CONTENTS:
        // From the toolbar's drop-down, with its place: the sources menu.
        if (!sources_menu(lparam))
            (void)m_book->execute(READER_TABLE_OF_CONTENTS);
        return true;
    // The find commands only set options. They take effect at the next set_search_text(), and
    // search_scope_menu() shows them.
    case MENU_FIND_FIRST:
        m_find_mode = FIND_MODE_FIRST;
        return true;
    case MENU_FIND_NEXT:
        m_find_mode = FIND_MODE_NEXT;
        return true;
    case MENU_FIND_PREVIOUS:
        m_find_mode = FIND_MODE_PREVIOUS;
        return true;
    case MENU_FIND_LAST:
        m_find_mode = FIND_MODE_LAST;
        return true;
    case MENU_FIND_WHOLE_WORD:
        m_whole_word = !m_whole_word;
        return true;
    case MENU_FIND_MATCH_CASE:
        m_case_sensitive = !m_case_sensitive;
        return true;
    default:
        break;
    }
    // The distance from the first id is the layout: the first item gives 0, LAYOUT_PAPER_BOOK, and
    // the last must give 3, LAYOUT_NEWSPAPER.
    if (id >= MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO && id <= MENU_LAYOUT_NEWSPAPER_MODE) {
        apply_page_layout(int32_t(id - MENU_LAYOUT_PAPER_BOOK_ASPECT_RATIO));
        return true;
    }
    if (id >= MENU_ORIENTATION_NORMAL && id <= MENU_ORIENTATION_180) {
        // Normal, 90 degrees left, 90 degrees right, 180 degrees.
        if (m_viewer)
            m_viewer->turn_view(ViewTurn(id - MENU_ORIENTATION_NORMAL));
        return true;
    }
    const int32_t reader = reader_command_for(id);
    if (reader < 0)
        return false;
    (void)m_book->execute(reader);
    // Done after the reader command ran, so that the pane lists the changed annotations and the
    // bookmark button shows the page's new state.
    if (id == MENU_TOOLS_ADD_BOOKMARK || id == MENU_TOOLS_ADD_ANNOTATION)
        after_annotation_command();
    return true;
}

// ---- the windows ----

intptr_t ReaderViewHost::proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    auto* self = bound_window_object<ReaderViewHost>(window, message, lparam);
    // Without a bound view, as after the destructor has undone the binding, messages get the
    // default handling.
    if (!self)
        return def_window_proc(window, message, wparam, lparam);
    switch (message) {
    case WM_ERASEBKGND:
        // Reports the background as erased: paint_window() fills it, and erasing it first would
        // make it flicker.
        return 1;
    case WM_PAINT:
        if (window == self->m_window) {
            self->paint_window();
            return 0;
        }
        break;
    case WM_SETFOCUS:
        // Keyboard focus is passed on to the reader, so that keys reach the book. Comparing with
        // window keeps the view from handing the focus to itself.
        if (self->m_viewer && self->m_viewer->focus_window()
            && self->m_viewer->focus_window() != window) {
            (void)set_focus(self->m_viewer->focus_window());
            return 0;
        }
        break;
    case WM_DESTROY:
        // The window can go before the object, for instance with its parent. A null handle then
        // keeps later calls and the destructor from touching it.
        self->m_window = nullptr;
        break;
    default:
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

void ReaderViewHost::paint_window()
{
    PaintStruct ps;
    // begin_paint() validates the area to be painted, without which WM_PAINT would keep coming. It
    // is paired with end_paint() even when there is no context to draw on.
    DeviceContext* dc = begin_paint(m_window, ps);
    if (dc) {
        IntRect client;
        (void)get_client_rect(m_window, client);
        dc->fill_rect(client, Brush::solid(VIEW_COLOUR));
    }
    end_paint(m_window, ps);
}

} // namespace quil
