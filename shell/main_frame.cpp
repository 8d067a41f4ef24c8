// The main frame: construction, the building of the children, the layout,
// the view switch, the start actions and the fixed order of destruction.
#include "shell/main_frame.h"

#include "core/files/file_utils.h"
#include "core/text/grow_array.h"
#include "core/thread/thread_object.h"
#include "core/time/date_time.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/gtk/backend_gtk.h"
#include "platform/ui/window_system.h"
#include "readerctl/lookup_popup.h"
#include "resources/icons.h"
#include "resources/string_ids.h"
#include "shell/command_line.h"
#include "shell/left_pane.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/settings_keys.h"
#include "shell/string_text.h"
#include "shell/ui_helpers.h"
#include "shell/update_schedule.h"
#include "shell/volume_popup.h"

#include <algorithm>

namespace quil {

using namespace platform;

namespace {

constexpr char16_t TEXT_ADD_FAILED[] = u"Error while adding this file to the Library";
constexpr char16_t TEXT_ERROR[] = u"Error";
// The size a window gets before any layout was saved.
constexpr int32_t DEFAULT_WIDTH = 1024;
constexpr int32_t DEFAULT_HEIGHT = 720;
constexpr double UPDATE_CHECK_DAYS = 7.0;
constexpr double MS_PER_MINUTE = 60000.0;
// The size of the program's icon on the window's frame.
constexpr int32_t PROGRAM_ICON_SIZE = 48;
// ToolbarButtonSpec of the Vorazoza device.
constexpr int32_t VORAZOZA_IMAGE = 26;

// The text without tabs, line feeds, carriage returns and spaces at its ends.
String trimmed(const String& text)
{
    // For " ab " the first other character is at 1 and the last at 2, so 2 - 1 + 1 = 2 units are
    // kept.
    std::u16string units = utf16_of(text);
    const char16_t* blanks = u"\t\n\r ";
    size_t first = units.find_first_not_of(blanks);
    // Text of nothing but blanks, and empty text, has no first character to cut from.
    if (first == std::u16string::npos)
        return string_of(u"");
    size_t last = units.find_last_not_of(blanks);
    return string_of(units.substr(first, last - first + 1));
}

bool names_a_file(const String& path)
{
    // Only whether the size can be read matters; the size itself is not looked at.
    uint32_t size = 0;
    return !path.is_empty() && get_file_size(path, size);
}

// A news subscription file: its extension is "enews" in any case.
bool names_news_file(const String& path)
{
    String extension = path;
    extension.select_extension(false);
    return extension.equals_text_nocase(u"enews");
}

// Each single space separates, so "a  b" with two spaces gives "a", "" and "b". Empty text gives
// one empty part, so the result always has at least one element.
std::vector<String> split_at_spaces(const String& text)
{
    std::vector<String> parts;
    std::u16string units = utf16_of(text);
    size_t start = 0;
    for (;;) {
        size_t space = units.find(u' ', start);
        // After the last space find gives npos, and the count becomes far larger than what is
        // left; substr cuts it to the end of the text.
        parts.push_back(string_of(units.substr(start, space - start)));
        if (space == std::u16string::npos)
            break;
        start = space + 1;
    }
    return parts;
}

bool read_bool(const char16_t* section, const char16_t* key, bool fallback)
{
    // The result of get_bool is ignored: a key that cannot be read is meant to leave the fallback
    // in place.
    bool value = fallback;
    (void)ReaderSettings::get_bool(section, key, value);
    return value;
}

// These kinds share the one library view and differ only in the category it shows.
bool is_library_kind(int32_t kind)
{
    return kind == VIEW_LIBRARY_ALL || kind == VIEW_LIBRARY_EBOOKS || kind == VIEW_LIBRARY_ENEWS
        || kind == VIEW_LIBRARY_EDOCS || kind == VIEW_LIBRARY_EAUDIO;
}

} // namespace

// Pure arithmetic, without touching a window. In a client area of 1000 by 700 with the bars and
// the left pane hidden and a visible preview of 200 at the right, the preview starts at 800 and
// the view gets {1, 1, 800, 699}.
PaneLayout compute_pane_layout(const IntRect& client, const PaneState& state)
{
    PaneLayout out;
    int32_t left = client.left, top = client.top, right = client.right, bottom = client.bottom;
    int32_t h = state.top_bar_visible ? TOP_BAR_HEIGHT : 0;
    out.top_bar = {left, top, right, top + h};
    int32_t t = top + h;
    int32_t e = state.preview_extent;
    int32_t b = bottom;
    // A preview at the bottom takes its height whatever preview_visible says, so a hidden one
    // gives its room back only through an extent of 0. It also spans the full width, which
    // shortens the left pane.
    if (state.preview_at_bottom) {
        out.preview = {left, bottom - e, right, bottom};
        b = bottom - e;
    }
    out.left_pane = {left + 1, t + 1, left + 1 + LEFT_PANE_WIDTH, b - 1};
    // The left pane's rectangle is computed even when the pane is hidden; only l decides whether
    // the toolbar and the view start beside it or at the client's edge.
    int32_t l = state.left_pane_visible ? left + 1 + LEFT_PANE_WIDTH : left;
    int32_t r = right;
    if (!state.preview_at_bottom) {
        out.preview = {right - e, t, right, b};
        // At the right the preview's width is taken off the view only while the pane is visible.
        if (state.preview_visible)
            r = right - e;
    }
    out.toolbar = {l, t + 1, r, t + 1 + TOOLBAR_HEIGHT};
    // A hidden toolbar keeps its rectangle too, but the view then starts directly under the top
    // bar.
    int32_t c = state.toolbar_visible ? t + 1 + TOOLBAR_HEIGHT : t;
    out.view = {l + 1, c + 1, r, b - 1};
    return out;
}

// ---- construction and destruction ----

struct MainFrame::Launch {
    // Mode and argument are copied, so set_start_mode may change the frame's own while the thread
    // runs. Once the thread has started, the object belongs to it and launch_procedure deletes it.
    Launch(MainFrame& owner, int32_t start_mode, const String& start_argument)
        : frame(&owner)
        , mode(start_mode)
        , argument(start_argument)
        , thread(launch_procedure, this)
    {
        argument.select_all();
    }
    // Not owned; it stays valid because the frame's destructor waits for the listed threads.
    MainFrame* frame;
    int32_t mode;
    String argument;
    ThreadObject thread;
    SysHandle listed = nullptr; // the handle in the frame's list
};

// No child exists yet, so the protocol starts without them; build_children and build_parts hand it
// the parts again once they are made.
MainFrame::MainFrame(
    FrameServiceFactory& services, FramePartsFactory& parts, const String& settings_path)
    : m_service_factory(services)
    , m_part_factory(parts)
    , m_argument(String(u""))
    , m_protocol(protocol_parts())
{
    m_settings = settings_path.is_empty() ? std::make_unique<ReaderSettings>()
                                          : std::make_unique<ReaderSettings>(settings_path);
}

MainFrame::~MainFrame()
{
    // The start actions use the news manager and the device manager: they
    // are stopped and waited for before either goes.
    if (m_news)
        m_news->stop_update();
    if (m_devices)
        m_devices->cancel_jobs();
    // The updates and jobs were told to stop above, so a thread waiting inside one of them can
    // come to its end here.
    wait_for_launches();
    m_news.reset();
    m_stores.reset();
    m_web.reset();
    m_converters.reset();
    m_commands.reset();
    m_menus.reset();
    // The protocol holds plain pointers to the parts. They are cleared before the window is
    // destroyed, because destroying it still sends messages.
    m_protocol.set_parts(MainWindowParts {});
    if (m_window && is_window(m_window)) {
        unbind_window_object(m_window);
        destroy_window(m_window);
    }
    {
        // The start threads read m_window under this lock, so every change of it is made under the
        // lock as well.
        std::lock_guard<std::mutex> hold(m_launch_lock);
        m_window = nullptr;
    }
    // Points into one of the views released below.
    m_current_view = nullptr;
    m_left_pane.reset();
    m_top_bar.reset();
    m_preview.reset();
    m_store.reset();
    m_newsstand.reset();
    m_library.reset();
    m_reader_host.reset();
    m_feeds.reset();
    m_device_list.reset();
    m_online_account.reset();
    m_tray.reset();
    // The news manager was made with a reference to the device manager, so the device manager goes
    // well after it, and after the views.
    m_devices.reset();
    m_settings.reset();
}

// Waits on duplicates, since each thread closes its listed handle as it ends. The waiting is done
// without the lock: launch_procedure needs it at its start and at its end, and holding it here
// would block both sides for good.
void MainFrame::wait_for_launches()
{
    std::vector<SysHandle> copy;
    {
        std::lock_guard<std::mutex> hold(m_launch_lock);
        for (SysHandle h : m_launches)
            copy.push_back(duplicate_handle(h));
    }
    for (SysHandle h : copy) {
        if (!h)
            continue;
        (void)wait_one(h, INFINITE_WAIT);
        close_handle(h);
    }
}

// A snapshot of plain pointers, null for each part not made yet. It does not follow later changes,
// so it must be given to the protocol again whenever a part comes or goes.
MainWindowParts MainFrame::protocol_parts()
{
    MainWindowParts p;
    p.frame = this;
    p.chrome = this;
    p.notify = this;
    p.top_bar = m_top_bar ? m_top_bar->tasks() : nullptr;
    p.devices = m_devices.get();
    p.news = m_news.get();
    // The library view takes the news update's timer and its notices when
    // it offers them.
    p.library = dynamic_cast<LibraryActions*>(m_library.get());
    p.drag = dynamic_cast<RowDrag*>(m_library.get());
    p.left_pane = dynamic_cast<LeftPaneActions*>(m_left_pane.get());
    p.tray = m_tray.get();
    p.downloads = m_web.get();
    p.menus = m_menus ? m_menus->bar_host() : nullptr;
    // The popup is looked up when the function is called, so one made after this snapshot is found
    // too.
    p.clipboard_lookup = [this] {
        if (m_lookup_popup)
            (void)m_lookup_popup->activate(true);
    };
    p.message_box = [](WindowHandle owner, const String& text, const String& caption,
                        int32_t style) -> int32_t {
        // An unknown style falls back to flags 0. Note that the platform's call takes the caption
        // before the text, the other way round from this function.
        const uint32_t flags = is_message_style(style) ? message_box_flags(MessageStyle(style)) : 0;
        return message_box(owner, caption, text, flags);
    };
    return p;
}

// ---- start mode and the window ----

void MainFrame::set_start_mode(int32_t mode, const String& argument)
{
    m_start_mode = mode;
    m_argument = argument;
    m_argument.select_all();
    // These modes do their work without a window. One that is already shown stays shown, or
    // launch_procedure would close it under the user once the work is done.
    if (mode == START_SYNC || mode == START_UPDATE_NEWS) {
        std::lock_guard<std::mutex> hold(m_launch_lock);
        if (m_visibility != VISIBILITY_SHOWN)
            m_visibility = VISIBILITY_BACKGROUND;
        return;
    }
    {
        std::lock_guard<std::mutex> hold(m_launch_lock);
        // Besides showing the window this keeps it open: launch_procedure closes the window only
        // while the state is still background.
        m_visibility = VISIBILITY_SHOWN;
    }
    // A minimised window comes back; a maximised one stays so.
    if (m_window && is_window(m_window)) {
        (void)show_window(m_window, is_iconic(m_window) ? SW_RESTORE : SW_SHOW);
        (void)set_focus(m_window);
    }
}

bool MainFrame::create_window()
{
    std::u16string title = resource_text(STR_QUILLSTONE_READER);
    // The class is registered once for the process, and a second frame finds it there.
    if (!is_class_registered(MAIN_WINDOW_CLASS)) {
        WindowClass cls;
        cls.name = MAIN_WINDOW_CLASS;
        cls.proc = main_window_proc;
        (void)register_class(cls);
    }
    IntRect area = get_work_area();
    // The window never exceeds the work area, and the inner 1 keeps its size positive for an empty
    // area. In an area of 1920 by 1040 it is 1024 by 720, placed 448 from the left and 160 from
    // the top.
    int32_t width = std::min(DEFAULT_WIDTH, std::max(area.width(), 1));
    int32_t height = std::min(DEFAULT_HEIGHT, std::max(area.height(), 1));
    std::string title8 = utf8_bytes(string_of(title));
    // A window of a background start is made hidden; every other start's
    // window is shown by apply_layout.
    WindowHandle window = platform::create_window(MAIN_WINDOW_CLASS, title8.c_str(), 0,
        area.left + (area.width() - width) / 2, area.top + (area.height() - height) / 2, width,
        height, nullptr, &m_protocol);
    // m_window is set by build_children and not here, so a creation that failed after that point
    // must clear it again.
    if (!window) {
        std::lock_guard<std::mutex> hold(m_launch_lock);
        m_window = nullptr;
        return false;
    }
    (void)set_window_icon(window, load_icon_resource(ICON_PROGRAM, PROGRAM_ICON_SIZE));
    apply_layout();
    return true;
}

void MainFrame::run_message_loop()
{
    // On GTK's display the loop waits in GTK, which also paints.
    bool on_gtk = gtk_display_running();
    Message msg;
    // The loop ends on 0, the quit message, and on a negative answer, an error.
    while ((on_gtk ? gtk_get_message(msg) : get_message(msg, nullptr, 0, 0)) > 0) {
        if (m_menus && m_window && m_menus->translate_accelerator(msg))
            continue;
        // Keys go to the main window first (Escape leaves full screen);
        // an answer other than 0 takes them.
        bool key = msg.message == WM_KEYDOWN || msg.message == WM_KEYUP;
        // Keys already meant for the main window are left out, since the dispatch below brings
        // them there anyway and they would be handled twice.
        if (key && m_window && msg.window != m_window && is_window(m_window)
            && send_message(m_window, msg.message, msg.wparam, msg.lparam) != 0)
            continue;
        (void)dispatch_message(msg);
    }
}

// ---- building the children ----

bool MainFrame::build_children(WindowHandle window)
{
    {
        // Set before the parts are built, because they are created with m_window as their parent.
        std::lock_guard<std::mutex> hold(m_launch_lock);
        m_window = window;
    }
    if (!build_parts())
        return false;
    m_protocol.set_parts(protocol_parts());
    return true;
}

// Builds in an order where each part finds those it needs. The first required part that is missing
// or fails ends the building with false, and the parts made so far stay until the destructor frees
// them. Menus and commands may be absent, but menus that exist must be created.
bool MainFrame::build_parts()
{
    m_books = std::make_unique<FrameLibrary>();
    m_devices = m_service_factory.make_device_manager(*this);
    if (!m_devices)
        return false;
    m_reader_host = m_part_factory.make_reader_host(*this);
    if (!m_reader_host || !m_reader_host->create(m_window))
        return false;
    // The reading view stays hidden until show_view picks it.
    m_reader_host->view().show(false);
    m_top_bar = m_part_factory.make_top_bar(*this);
    if (!m_top_bar || !m_top_bar->create(m_window))
        return false;
    m_preview = m_part_factory.make_preview_pane(*this);
    if (!m_preview || !m_preview->create(m_window))
        return false;
    m_tray = m_part_factory.make_tray_icon(*this);
    if (!m_tray || !m_tray->create(m_window))
        return false;
    m_stores = m_service_factory.make_store_list(*this);
    m_web = m_service_factory.make_web_client(*this);
    m_converters = m_service_factory.make_converter_manager(*this);
    if (!m_stores || !m_web || !m_converters)
        return false;
    // The news manager takes the device manager by reference, so that one is made first.
    m_news = m_service_factory.make_news_manager(*this, *m_devices);
    if (!m_news)
        return false;
    m_news->update_sync_plan();
    m_left_pane = m_part_factory.make_left_pane(*this);
    if (!m_left_pane || !m_left_pane->create(m_window))
        return false;
    m_library = m_part_factory.make_library_view(*this);
    // No layout has been computed from the children yet; the view gets its real place from the
    // relayout in show_view.
    if (!m_library || !m_library->create_window(m_window, m_view_rect))
        return false;
    // The pane takes dropped rows from the library view's selection.
    if (auto* pane = dynamic_cast<LeftPane*>(m_left_pane.get()))
        pane->set_dragged_book(dynamic_cast<DraggedBook*>(m_library.get()));
    m_menus = m_part_factory.make_menus(*this);
    if (m_menus && !m_menus->create(m_window))
        return false;
    m_commands = m_part_factory.make_commands(*this);
    // The radio mark follows the side the preview pane reports for itself.
    if (m_menus)
        m_menus->set_radio(MENU_PREVIEW_PANE_BOTTOM, MENU_PREVIEW_PANE_RIGHT,
            m_preview->at_bottom() ? MENU_PREVIEW_PANE_BOTTOM : MENU_PREVIEW_PANE_RIGHT);
    m_reader_host->apply_page_layout();
    show_initial_view();
    // The bar's owner-drawn items are measured through the window's
    // WM_MEASUREITEM as the bar goes on it: the window reaches the menus
    // from here on.
    m_protocol.set_parts(protocol_parts());
    if (m_menus)
        m_menus->set_menu(true);
    // Started last, when the parts above exist and the first view is shown.
    m_devices->start();
    check_for_update();
    return true;
}

void MainFrame::show_initial_view()
{
    // Stands when the setting is missing and leads to the library, as does every value other than
    // 1 and 2.
    int32_t on_start = 0;
    (void)ReaderSettings::get_int(SECTION_GENERAL, KEY_ON_START, on_start);
    // The argument counts only if it names a file that is there; otherwise the stored start view
    // is used.
    const bool start_file = m_start_mode == START_OPEN_FILE && names_a_file(trimmed(m_argument));
    if (start_file)
        on_start = 2;
    String none = String(u"");
    if (on_start == 1)
        (void)show_view(VIEW_STORE, none, none);
    else if (on_start == 2) {
        // The start action hands the book over once the window is built:
        // until then the view waits for it rather than tell there is none.
        // A news file named at the start subscribes and opens nothing.
        if (start_file && m_reader_host && !names_news_file(trimmed(m_argument)))
            m_reader_host->expect_book();
        (void)show_view(VIEW_NOW_READING, none, none);
    } else
        (void)show_view(VIEW_LIBRARY_ALL, none, none);
}

void MainFrame::check_for_update()
{
    if (!read_bool(SECTION_GENERAL, KEY_AUTO_UPDATE, true))
        return;
    // Without a stored, valid date the check is due at once.
    DateTime last;
    if (ReaderSettings::get_date(SECTION_GENERAL, KEY_LAST_UPDATE_DATE, last) && last.is_valid()) {
        DateTime now;
        now.set_now();
        // A date ahead of the clock (the clock was set back) is no reason
        // to wait: the check is due.
        double days = (now.value() - last.value()) / MS_PER_DAY;
        // A check 3 days ago gives 3 and waits; one exactly 7 days ago is due, and a date ahead of
        // the clock gives a negative number and is due too.
        if (days >= 0 && days < UPDATE_CHECK_DAYS)
            return;
    }
    if (m_web)
        m_web->check_update(true);
}

// ---- views ----

ViewWindow* MainFrame::view_of_kind(int32_t kind, bool& created)
{
    created = false;
    // Makes a view the first time it is asked for and keeps it in its slot. created is true only
    // on that first call and tells show_view that the window is still to be made; a factory that
    // gives nothing is asked again next time.
    auto make = [&](auto& slot, auto maker) -> ViewWindow* {
        if (!slot) {
            slot = (m_part_factory.*maker)(*this);
            created = slot != nullptr;
        }
        return slot.get();
    };
    // The reading view is part of the reader host and is never made here.
    if (kind == VIEW_NOW_READING)
        return m_reader_host ? &m_reader_host->view() : nullptr;
    if (is_library_kind(kind))
        return m_library.get();
    switch (kind) {
    case VIEW_STORE:
        return make(m_store, &FramePartsFactory::make_store_view);
    case VIEW_FEEDS:
        return make(m_feeds, &FramePartsFactory::make_feeds_view);
    case VIEW_DEVICES:
        return make(m_device_list, &FramePartsFactory::make_device_list_view);
    case VIEW_ONLINE_ACCOUNT:
        return make(m_online_account, &FramePartsFactory::make_online_account_view);
    case VIEW_NEWSSTAND:
        return make(m_newsstand, &FramePartsFactory::make_newsstand_view);
    // Null makes show_view answer false before it has changed anything.
    default:
        return nullptr;
    }
}

void MainFrame::set_source_radio(int32_t kind)
{
    if (!m_menus)
        return;
    uint32_t item = MENU_SOURCES_NOW_READING;
    if (is_library_kind(kind) || kind == 124)
        item = MENU_SOURCES_MY_LIBRARY;
    else if (kind == VIEW_STORE)
        item = MENU_SOURCES_EBOOKSTORE;
    else if (kind == VIEW_DEVICES)
        item = MENU_SOURCES_MY_DEVICE_LIST;
    else if (kind == VIEW_ONLINE_ACCOUNT)
        item = MENU_SOURCES_ONLINE_ACCOUNT;
    else if (kind == VIEW_NEWSSTAND)
        item = MENU_SOURCES_ENEWSSTAND;
    m_menus->set_radio(MENU_SOURCES_NOW_READING, MENU_SOURCES_EBOOKSTORE, item);
}

// What first and second mean depends on the kind: for the library they are the reading list and
// the folders to filter by, for the store second is an address. Both also go to the left pane to
// find the node to select.
bool MainFrame::show_view(int32_t kind, const String& first, const String& second)
{
    ViewWindow* previous = m_current_view;
    bool created = false;
    ViewWindow* view = view_of_kind(kind, created);
    if (!view)
        return false;
    if (is_library_kind(kind)) {
        m_library->set_filters(first, second);
        m_library->set_category_from_view_kind(kind);
    }
    // Given before the window is made below, so a new store view knows the address by the time it
    // is created.
    if (kind == VIEW_STORE && !second.is_empty())
        m_store->set_pending_address(second);
    // Set before the rest, because the top bar, the toolbar and the layout below work from the
    // current view.
    m_current_view = view;
    if (created)
        (void)view->create_window(m_window, m_view_rect);
    if (m_menus)
        m_menus->enable_commands_for_view(kind);
    set_source_radio(kind);
    // The reading view has no use for the preview pane, which goes at once. Other views either
    // fill it with their details or let it slide closed.
    if (kind == VIEW_NOW_READING) {
        if (m_preview)
            m_preview->hide_at_once();
        view->show(true);
    } else {
        view->show(true);
        if (view->mode() == 2)
            view->update_details(true);
        else if (m_preview)
            m_preview->slide_closed();
    }
    // The old view is hidden only after the new one is shown. Showing the same view again must not
    // hide it.
    if (previous && previous != view)
        previous->show(false);
    if (m_top_bar) {
        m_top_bar->refresh_from_view();
        m_top_bar->show_search_cue();
    }
    if (m_left_pane)
        m_left_pane->select_node(kind, first, second);
    refresh_toolbar(false);
    if (m_top_bar && m_top_bar->window())
        (void)invalidate_rect(m_top_bar->window(), nullptr, true);
    // layout_panes moves only the current view, so one that was hidden during a resize gets its
    // proper place here.
    relayout();
    if (view->window())
        (void)set_focus(view->window());
    return true;
}

// Posts the switch instead of making it, so it may be asked for from another thread. The answer is
// true even if there is no window to take the message.
bool MainFrame::post_view_command(int32_t kind, const String& first, const String& second)
{
    StringArray texts;
    (void)texts.append(first);
    (void)texts.append(second);
    WindowHandle window;
    {
        // Only the handle is copied under the lock; the posting is done after it is released.
        std::lock_guard<std::mutex> hold(m_launch_lock);
        window = m_window;
    }
    (void)post_string_list(window, MSG_VIEW_COMMAND, texts, kind);
    return true;
}

void MainFrame::broadcast_refresh()
{
    (void)post_view_command(VIEW_REFRESH, String(u""), String(u""));
}

bool MainFrame::search(const String& text)
{
    return m_current_view && m_current_view->set_search_text(text);
}

bool MainFrame::selected_file(String& path, String& key)
{
    return m_current_view && m_current_view->selected_file(path, key);
}

bool MainFrame::focus_current_view()
{
    if (!m_current_view || !m_current_view->window())
        return false;
    (void)set_focus(m_current_view->window());
    return true;
}

// ---- the toolbar ----

void MainFrame::refresh_toolbar(bool later)
{
    // The later form uses nothing but the window handle, read under the lock; the work is done
    // when the message is handled.
    if (later) {
        WindowHandle window;
        {
            std::lock_guard<std::mutex> hold(m_launch_lock);
            window = m_window;
        }
        (void)post_message(window, MSG_REFRESH_TOOLBAR, 0, 0);
        return;
    }
    if (!m_current_view)
        return;
    if (MainToolbar* bar = toolbar()) {
        // The view's buttons replace the old ones first, so the device's button is added to a
        // fresh row and cannot pile up.
        std::vector<ToolbarButtonSpec> table = m_current_view->toolbar_buttons();
        bar->set_buttons(table.data(), table.size());
        if (m_devices && m_devices->knows_vorazoza_device()) {
            ToolbarButton device;
            device.image = VORAZOZA_IMAGE;
            device.command = CMD_RUN_DEVICE_PROGRAM;
            device.state = TBSTATE_ENABLED;
            device.style = BTNS_AUTOSIZE;
            device.text = String(u"Vorazoza");
            bar->insert_buttons(&device, 1);
        }
    }
    // The menu item changes between adding and removing a bookmark, which makes sense only for the
    // page of the view now shown.
    if (m_menus && m_reader_host && m_current_view == &m_reader_host->view())
        m_menus->set_item_text(MENU_TOOLS_ADD_BOOKMARK,
            string_of(resource_text(
                m_reader_host->page_has_bookmark() ? STR_REMOVE_BOOKMARK : STR_ADD_BOOKMARK)));
}

uintptr_t MainFrame::toolbar_id()
{
    return TOOLBAR_ID;
}

bool MainFrame::toolbar_on_notify(intptr_t header, intptr_t& result)
{
    MainToolbar* bar = toolbar();
    return bar && bar->on_notify(header, result);
}

// ---- layout ----

void MainFrame::layout_panes(int32_t width, int32_t height)
{
    layout_panes(IntRect {0, 0, width, height});
}

void MainFrame::layout_panes(const IntRect& client)
{
    // Until show_view has chosen a view there is nothing to lay out.
    if (!m_current_view)
        return;
    PaneState state;
    state.top_bar_visible = m_top_bar && m_top_bar->is_visible();
    state.left_pane_visible = m_left_pane && m_left_pane->is_visible();
    MainToolbar* bar = toolbar();
    state.toolbar_visible = bar && bar->is_visible();
    if (m_preview) {
        state.preview_at_bottom = m_preview->at_bottom();
        // The full size depends on the side, so it is set before the extent is read.
        m_preview->set_full_extent(
            state.preview_at_bottom ? PREVIEW_EXTENT_BOTTOM : PREVIEW_EXTENT_RIGHT);
        state.preview_extent = m_preview->extent();
        state.preview_visible = m_preview->is_visible();
    }
    PaneLayout layout = compute_pane_layout(client, state);
    // Kept beyond this call: a view made later is created with this rectangle.
    m_view_rect = layout.view;
    if (m_top_bar)
        m_top_bar->move(layout.top_bar);
    if (m_left_pane)
        m_left_pane->move(layout.left_pane);
    if (m_preview)
        m_preview->move(layout.preview);
    if (bar)
        bar->move(
            layout.toolbar.left, layout.toolbar.top, layout.toolbar.right, layout.toolbar.bottom);
    m_current_view->move(m_view_rect);
}

void MainFrame::relayout()
{
    IntRect client;
    if (m_window && get_client_rect(m_window, client))
        layout_panes(client);
}

void MainFrame::apply_layout()
{
    // The stored layout must not bring the panes back in full screen; leave_fullscreen clears the
    // flag before it calls this.
    if (m_fullscreen)
        return;
    bool maximized = read_bool(SECTION_WINDOW, KEY_MAXIMIZED, false);
    bool top_bar = read_bool(SECTION_WINDOW, KEY_TOPBAR, true);
    bool left_pane = read_bool(SECTION_WINDOW, KEY_LEFTPANE, true);
    bool annotations = read_bool(SECTION_READER, KEY_ANNOTATIONS_PANE, false);
    if (m_top_bar)
        m_top_bar->show(top_bar);
    // The toolbar has no stored state here and is shown every time.
    if (MainToolbar* bar = toolbar())
        bar->show(true);
    if (m_left_pane)
        m_left_pane->show(left_pane);
    if (m_reader_host)
        m_reader_host->show_annotations_pane(annotations);
    if (m_menus) {
        m_menus->check_item(MENU_VIEW_TOOLBAR, top_bar);
        m_menus->check_item(MENU_VIEW_LEFT_PANE, left_pane);
        m_menus->check_item(MENU_VIEW_ANNOTATIONS_PANE, annotations);
    }
    if (!m_window)
        return;
    int32_t values[4];
    // The place counts only when all four numbers can be read; a partly stored one is ignored.
    // Note the order: top, left, width, height.
    bool placed = ReaderSettings::get_int(SECTION_WINDOW, KEY_WINDOW_TOP, values[0])
        && ReaderSettings::get_int(SECTION_WINDOW, KEY_WINDOW_LEFT, values[1])
        && ReaderSettings::get_int(SECTION_WINDOW, KEY_WIDTH, values[2])
        && ReaderSettings::get_int(SECTION_WINDOW, KEY_HEIGHT, values[3]);
    // The stored place is the window's own place: a window shown
    // maximised comes back to it when the user restores it.
    if (placed && values[2] > 0 && values[3] > 0 && !is_zoomed(m_window))
        (void)move_window(m_window, values[1], values[0], values[2], values[3], true);
    // A background start stays hidden even if the window was stored as maximised.
    int command = m_visibility == VISIBILITY_BACKGROUND ? SW_HIDE
        : maximized                                     ? SW_MAXIMIZE
                                                        : SW_SHOW;
    (void)show_window(m_window, command);
    update_window(m_window);
    // Laid out after the window is shown, because maximising changes the client area.
    relayout();
}

void MainFrame::save_layout()
{
    // In full screen the panes are hidden only for the time being, and a background window was
    // never arranged by the user; storing either would spoil the saved layout.
    if (m_fullscreen || m_visibility == VISIBILITY_BACKGROUND || !m_window)
        return;
    bool maximized = is_zoomed(m_window);
    ReaderSettings::set_bool(SECTION_WINDOW, KEY_MAXIMIZED, maximized);
    IntRect r;
    // The rectangle of a maximised or minimised window is not its own place, so the numbers stored
    // earlier are kept.
    if (!maximized && !is_iconic(m_window) && get_window_rect(m_window, r)) {
        ReaderSettings::set_int(SECTION_WINDOW, KEY_WINDOW_TOP, r.top);
        ReaderSettings::set_int(SECTION_WINDOW, KEY_WINDOW_LEFT, r.left);
        ReaderSettings::set_int(SECTION_WINDOW, KEY_WIDTH, r.width());
        ReaderSettings::set_int(SECTION_WINDOW, KEY_HEIGHT, r.height());
    }
    ReaderSettings::set_bool(SECTION_WINDOW, KEY_TOPBAR, m_top_bar && m_top_bar->is_visible());
    ReaderSettings::set_bool(
        SECTION_WINDOW, KEY_LEFTPANE, m_left_pane && m_left_pane->is_visible());
    ReaderSettings::set_bool(SECTION_READER, KEY_ANNOTATIONS_PANE,
        m_reader_host && m_reader_host->annotations_pane_shown());
}

// ---- full-screen mode ----

void MainFrame::toggle_fullscreen()
{
    if (m_fullscreen) {
        (void)leave_fullscreen();
        return;
    }
    // Must come before the flag is set, since save_layout does nothing in full screen, and before
    // the panes are hidden, since leaving reads their state back.
    save_layout();
    m_fullscreen = true;
    if (m_left_pane)
        m_left_pane->show(false);
    if (m_top_bar)
        m_top_bar->show(false);
    if (m_reader_host)
        m_reader_host->show_annotations_pane(false);
    if (m_menus)
        m_menus->set_menu(false);
    if (!m_window)
        return;
    // The whole monitor, the desktop's panels and the window's own frame
    // and title bar included, above every other window.
    (void)set_topmost(m_window, true);
    (void)set_fullscreen(m_window, true);
    relayout();
}

bool MainFrame::leave_fullscreen()
{
    // False tells the caller that there was no full screen to leave.
    if (!m_fullscreen)
        return false;
    m_fullscreen = false;
    if (m_window) {
        (void)set_topmost(m_window, false);
        (void)set_fullscreen(m_window, false); // back at its place, with its frame
    }
    if (m_menus)
        m_menus->set_menu(true);
    // Brings back the panes and the window's place as stored on entering.
    apply_layout();
    return true;
}

// ---- closing ----

void MainFrame::close_frame()
{
    // The panes' states are asked for here, so this comes before the views close. The views are
    // only closed; the destructor frees them.
    save_layout();
    ViewWindow* views[] = {m_store.get(), m_newsstand.get(), m_library.get(), m_feeds.get(),
        m_device_list.get(), m_reader_host ? &m_reader_host->view() : nullptr};
    for (ViewWindow* view : views)
        if (view)
            view->close();
}

// ---- commands ----

bool MainFrame::on_command(uintptr_t wparam, intptr_t lparam)
{
    // The command handler is asked first; exit and full screen are handled below only if it did
    // not take them.
    if (m_commands && m_commands->on_command(wparam, lparam))
        return true;
    // The low 16 bits hold the command and the upper ones a notification code: 0x00010FA1 gives
    // 0x0FA1.
    uint32_t command = uint32_t(wparam & 0xFFFF);
    if (command == MENU_FILE_EXIT) {
        (void)post_message(m_window, WM_CLOSE, 0, 0);
        return true;
    }
    if (command == MENU_VIEW_FULLSCREEN) {
        toggle_fullscreen();
        return true;
    }
    return false;
}

// ---- books ----

bool MainFrame::open_book(const String& path)
{
    // Without a local record no book is opened, whichever way it was asked for. The message has no
    // owner window and asks for the foreground, so it shows even when the main window is hidden.
    if (!m_devices || !m_devices->has_local_record()) {
        (void)message_box_res(
            nullptr, STR_ERROR, STR_THIS_DESKTOP_PC_IS_NOT, MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    // The switch to the reading view is posted only after the book has opened; a failure leaves
    // the current view in place.
    if (!m_reader_host || !m_reader_host->open_book(path))
        return false;
    (void)post_view_command(VIEW_NOW_READING, String(u""), String(u""));
    return true;
}

bool MainFrame::add_and_open_file(const String& path)
{
    if (m_library && m_library->add_file(path))
        return open_book(path);
    (void)message_box(m_window, String(TEXT_ERROR), String(TEXT_ADD_FAILED), MB_ICONERROR);
    // A book named at the start that the library could not take is not
    // coming: the library takes the window from the view waiting for it.
    if (m_reader_host && m_current_view == &m_reader_host->view()
        && !m_reader_host->display_params())
        (void)show_view(VIEW_LIBRARY_ALL, String(u""), String(u""));
    return false;
}

int32_t MainFrame::run_options(int32_t first_page)
{
    // apply_layout below moves the window to its stored place, so the present place is stored
    // first, or closing the options would make the window jump.
    save_layout();
    int32_t result = m_part_factory.run_options_sheet(*this, first_page);
    if (m_settings)
        (void)m_settings->save();
    apply_layout();
    if (m_library)
        m_library->refresh();
    return result;
}

void MainFrame::on_volume_changed(uint32_t numerator, uint32_t denominator)
{
    if (!m_reader_host)
        return;
    // Scales the slider's fraction to 0 to 65535: 50 of 100 gives 65535 * 50 / 100 = 32767. The
    // product is 64 bits wide because from a numerator of 65538 it no longer fits into 32. With a
    // denominator of 0 or 65535 the numerator is taken as it is.
    uint32_t value = 0xFFFF;
    uint32_t volume = (value == denominator || denominator == 0)
        ? numerator
        : uint32_t(uint64_t(value) * numerator / denominator);
    m_reader_host->set_volume(volume);
}

void MainFrame::show_volume_popup()
{
    if (!m_window || !m_reader_host)
        return;
    IntPoint at;
    IntRect bar;
    MainToolbar* tools = toolbar();
    // The popup opens at the cursor's column just under the toolbar, so without either there is no
    // place for it.
    if (!get_cursor_pos(at) || !tools || !get_window_rect(tools->window(), bar))
        return;
    // Made on first use and kept for the next time.
    if (!m_volume)
        m_volume = std::make_unique<VolumePopup>(
            [this](uint32_t value, uint32_t maximum) { on_volume_changed(value, maximum); });
    (void)m_volume->show(m_window, at.x, bar.bottom, m_reader_host->volume());
}

// ---- start actions ----

bool MainFrame::start_launch_action()
{
    auto* launch = new Launch(*this, m_start_mode, m_argument);
    // The handle goes into the list before the thread can end, so that the
    // frame never misses a thread that it must wait for.
    std::lock_guard<std::mutex> hold(m_launch_lock);
    // A result other than 0 means that the thread did not start. Nothing else owns the object
    // then, so it is deleted here.
    if (launch->thread.start("LaunchAction", 0)) {
        delete launch;
        return false;
    }
    // Reading launch after the start is sound only under the lock: the thread waits for it and so
    // cannot have deleted the object yet.
    launch->listed = duplicate_handle(launch->thread.handle());
    m_launches.push_back(launch->listed);
    return true;
}

uint32_t MainFrame::launch_procedure(void* parameter)
{
    auto* launch = static_cast<Launch*>(parameter);
    MainFrame& frame = *launch->frame;
    {
        // Waits until the starter has listed the thread.
        std::lock_guard<std::mutex> hold(frame.m_launch_lock);
    }
    // Runs without the lock, which run_launch takes itself and which the user-interface thread
    // needs during a long update.
    frame.run_launch(*launch);
    {
        std::lock_guard<std::mutex> hold(frame.m_launch_lock);
        auto& list = frame.m_launches;
        // The handle leaves the list and is closed under one lock, so wait_for_launches never
        // copies a closed one.
        list.erase(std::remove(list.begin(), list.end(), launch->listed), list.end());
        close_handle(launch->listed);
        // The last start action of a background run closes the program's window. If the window was
        // shown to the user meanwhile, the state has changed and it stays open.
        if (list.empty() && frame.m_visibility == VISIBILITY_BACKGROUND && frame.m_window)
            (void)post_message(frame.m_window, WM_CLOSE, 0, 0);
    }
    // The frame may be gone once the lock is released, so only the thread's own object is touched
    // from here on.
    delete launch;
    return 0;
}

void MainFrame::run_launch(const Launch& launch)
{
    // Only the sync mode uses the parts. With "x one two" it takes "one" and "two"; the first word
    // is skipped.
    std::vector<String> parts = split_at_spaces(launch.argument);
    switch (launch.mode) {
    case START_OPEN_FILE: {
        // The whole argument is the path, not its first part, so a name with spaces stays in one
        // piece.
        String path = trimmed(launch.argument);
        // A file that is not there ends the action without a message.
        if (names_a_file(path)) {
            WindowHandle window;
            {
                std::lock_guard<std::mutex> hold(m_launch_lock);
                window = m_window;
            }
            (void)post_string(window, MSG_OPEN_START_FILE, path);
        }
        break;
    }
    case START_UPDATE_NEWS: {
        // Keeps this thread until the update is over; the destructor calls stop_update before it
        // waits for the thread.
        if (m_news)
            m_news->update_all_and_wait();
        // The notifier plans the next update from this one.
        DateTime now;
        // The time is stored in whole minutes, the rest cut off: 150000 milliseconds become 2.
        now.set_now();
        (void)set_last_update(int32_t(now.value() / MS_PER_MINUTE));
        break;
    }
    case START_SYNC:
        // The second word is required and the third may be left out, in which case an empty text
        // is passed.
        if (m_news && m_devices && parts.size() >= 2)
            (void)m_devices->run_news_sync(parts[1], parts.size() >= 3 ? parts[2] : String(u""));
        break;
    default:
        break;
    }
}

} // namespace quil
