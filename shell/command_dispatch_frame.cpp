// The commands on the main frame: each operation of the dispatch done with
// the frame's panes, views and services as they stand in this build.
#include "shell/command_dispatch.h"

#include "platform/ui/window_system.h"
#include "readerctl/lookup_popup.h"
#include "shell/feed_url_dialog.h"
#include "shell/feeds_view.h"
#include "shell/frame_services.h"
#include "shell/main_frame.h"
#include "shell/reader_settings.h"
#include "shell/settings_keys.h"

namespace quil {

using namespace platform;

namespace {

// A pane shown or hidden against its state; its new state.
bool toggle(MainFramePane* pane)
{
    // Without a pane there is nothing to flip, and the caller gets false, the same answer as for a
    // pane that was just hidden.
    if (!pane)
        return false;
    // The pane itself holds the state, so no second flag can drift from it. What is returned is
    // the state asked of show(), not read back afterwards.
    bool shown = !pane->is_visible();
    pane->show(shown);
    return shown;
}

// A setting the user changed with a command, kept at once.
void keep_setting(const char16_t* section, const char16_t* key, bool value)
{
    // The value goes in before save() runs, so the save can carry it. Without a current settings
    // object the value is set but no save is asked for here.
    ReaderSettings::set_bool(section, key, value);
    if (ReaderSettings* settings = ReaderSettings::current())
        settings->save();
}

} // namespace

void FramePopupFillers::send_to_menu(Menu& popup)
{
    // With no device manager the menu stays just as the caller handed it over; the other two
    // fillers follow the same rule.
    if (FrameDeviceManager* devices = m_frame.device_manager())
        devices->send_to_menu(popup);
}

void FramePopupFillers::install_menu(Menu& popup)
{
    if (FrameDeviceManager* devices = m_frame.device_manager())
        devices->install_menu(popup);
}

void FramePopupFillers::store_menu(Menu& popup)
{
    if (FrameStoreList* stores = m_frame.store_list())
        stores->fill_menu(popup);
}

void FrameCommandHost::select_store(uint32_t index)
{
    // The index goes on as it came. store_count() below counts the names of the same list, which
    // makes it the bound for a caller.
    if (FrameStoreList* stores = m_frame.store_list())
        stores->select(index);
}

void FrameCommandHost::activate_lookup_popup()
{
    if (LookupWindow* popup = m_frame.lookup_popup())
        (void)popup->activate(false);
}

uint32_t FrameCommandHost::store_count()
{
    FrameStoreList* stores = m_frame.store_list();
    // A frame without a store list counts as one with no stores, so a caller can loop over the
    // count without asking for the list.
    return stores ? uint32_t(stores->names().size()) : 0;
}

WindowHandle FrameCommandHost::main_window()
{
    return m_frame.window();
}

FrameMenus* FrameCommandHost::menus()
{
    return m_frame.menus();
}

bool FrameCommandHost::toggle_top_bar()
{
    return toggle(m_frame.top_bar());
}

bool FrameCommandHost::toggle_left_pane()
{
    bool shown = toggle(m_frame.left_pane());
    // The result of toggle() is what is kept, so the setting follows the pane. The top bar and the
    // preview pane write no setting here.
    keep_setting(SECTION_WINDOW, KEY_LEFTPANE, shown);
    return shown;
}

bool FrameCommandHost::toggle_preview_pane()
{
    return toggle(m_frame.preview_pane());
}

void FrameCommandHost::place_preview_pane(bool bottom)
{
    if (FramePreviewPane* pane = m_frame.preview_pane())
        pane->set_bottom_layout(bottom);
}

bool FrameCommandHost::toggle_annotations_pane()
{
    FrameReaderHost* host = m_frame.reader_host();
    // Leaving here comes before the setting is written, so a command given without a reader host
    // does not change the stored choice.
    if (!host)
        return false;
    bool shown = !host->annotations_pane_shown();
    host->show_annotations_pane(shown);
    keep_setting(SECTION_READER, KEY_ANNOTATIONS_PANE, shown);
    return shown;
}

void FrameCommandHost::toggle_fullscreen()
{
    m_frame.toggle_fullscreen();
}

void FrameCommandHost::broadcast_refresh()
{
    m_frame.broadcast_refresh();
}

void FrameCommandHost::run_options(uint32_t first_page)
{
    m_frame.run_options(int32_t(first_page));
}

bool FrameCommandHost::add_and_open_file(const String& path)
{
    return m_frame.add_and_open_file(path);
}

int32_t FrameCommandHost::current_view_mode()
{
    ViewWindow* view = m_frame.current_view();
    // 0 also stands for "no view", so a caller cannot tell it from a view whose own mode is 0.
    return view ? view->mode() : 0;
}

void FrameCommandHost::update_current_view_details()
{
    if (ViewWindow* view = m_frame.current_view())
        view->update_details(false);
}

bool FrameCommandHost::view_command(uint32_t command, intptr_t parameter)
{
    ViewWindow* view = m_frame.current_view();
    // False covers both cases: no current view, and a view that did not take the command.
    return view && view->command(command, parameter);
}

void FrameCommandHost::show_from_tray()
{
    WindowHandle window = m_frame.window();
    if (!window)
        return;
    // The window is shown before it gets the focus, since a hidden window cannot take it. In
    // between the start mode goes back to 0, the value of START_NORMAL, with an empty argument, so
    // no earlier start action stays set.
    show_window(window, SW_SHOWNORMAL);
    m_frame.set_start_mode(0, String());
    set_focus(window);
}

int32_t FrameCommandHost::toolbar_button_width(uint32_t command)
{
    IntRect r;
    MainToolbar* toolbar = m_frame.toolbar();
    // button_rect() fills the rectangle before its width is read. -1 means no toolbar or no such
    // button, which keeps that apart from a width of 0.
    return toolbar && toolbar->button_rect(int32_t(command), r) ? r.width() : -1;
}

bool FrameCommandHost::new_reading_list()
{
    FrameLeftPane* pane = m_frame.left_pane();
    return pane && pane->new_reading_list();
}

bool FrameCommandHost::delete_reading_list()
{
    FrameLeftPane* pane = m_frame.left_pane();
    return pane && pane->delete_reading_list();
}

bool FrameCommandHost::rename_selected()
{
    FrameLeftPane* pane = m_frame.left_pane();
    return pane && pane->rename_selected();
}

bool FrameCommandHost::library_add_file(const String& path)
{
    FrameLibraryView* library = m_frame.library_view();
    return library && library->add_file(path);
}

bool FrameCommandHost::library_add_subscription(const String& path)
{
    // The cast gives null both for a missing library view and for one that does not implement
    // LibraryActions, so one test covers the two.
    auto* library = dynamic_cast<LibraryActions*>(m_frame.library_view());
    if (!library)
        return false;
    library->add_subscription(path);
    // True says that the path was handed over, not that the subscription was added: nothing is
    // read back from add_subscription().
    return true;
}

void FrameCommandHost::check_update()
{
    if (FrameWebClient* web = m_frame.web_client())
        web->check_update(false);
}

bool FrameCommandHost::convert_chosen_file()
{
    report_absent_service(u"Converting documents is not part of this build of the reader yet: no "
                          u"document was converted.");
    // False follows the message, so the caller does not treat the command as done.
    return false;
}

bool FrameCommandHost::device_command(uint32_t)
{
    // The command number has no name in the signature because each device command gets this same
    // answer.
    report_absent_service(u"Handheld devices are not part of this build of the reader yet: "
                          u"nothing was sent or installed.");
    return false;
}

bool FrameCommandHost::account_command(uint32_t command)
{
    // The command goes to the account view whether or not it is the current one, and always with
    // parameter 0.
    ViewWindow* account = m_frame.online_account_view();
    return account && account->command(command, 0);
}

// While the feeds view is shown the address is a feed for it.
void FrameCommandHost::navigate_store_page(const String& address)
{
    if (auto* feeds = dynamic_cast<FeedsView*>(m_frame.current_view())) {
        (void)feeds->open_feed(address);
        // The result of open_feed() is dropped and the method leaves, so an address the feeds view
        // does not open is not tried as a store page.
        return;
    }
    if (FrameStoreView* store = m_frame.store_view())
        store->navigate_page(address);
}

void FrameCommandHost::reader_execute(uint32_t reader_command)
{
    if (FrameReaderHost* host = m_frame.reader_host())
        (void)host->execute_reader_command(int32_t(reader_command));
}

void FrameCommandHost::show_volume_popup()
{
    m_frame.show_volume_popup();
}

bool FrameCommandHost::ask_address(String& address)
{
    FeedUrlDialog dialog;
    // A cancelled dialog leaves the caller's address untouched; it is written only once run() has
    // returned true.
    if (!dialog.run(m_frame.window()))
        return false;
    address = dialog.address();
    return true;
}

} // namespace quil
