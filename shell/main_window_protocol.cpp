// The main window's protocol: the window procedure's steps message by
// message, the hand-over records, and the HotSync steps of the conduit.
#include "shell/main_window_protocol.h"

#include "core/thread/progress_task.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/ipc.h"
#include "platform/ui/kit/kit_types.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "resources/string_ids.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/reader_main.h"
#include "shell/string_text.h"

#include <cstring>

namespace quil {

using namespace platform;

namespace {

constexpr char16_t TEXT_HOTSYNC_STARTED[]
    = u"Global Palm Sync started... Waiting for Quillstone conduit";
constexpr char16_t TEXT_CONDUIT_STARTED[] = u"Quillstone Palm Sync started";
constexpr char16_t TEXT_CONDUIT_SUCCEEDED[] = u"Quillstone Palm Sync successful";
constexpr char16_t TEXT_CONDUIT_FAILED[] = u"There were errors during Quillstone Palm Sync";
constexpr char16_t CAPTION_SYNC_ERROR[] = u"Palm Sync Error";
constexpr char16_t TEXT_SYNC_ERROR[]
    = u"The were errors during Palm Synchronization. Please check that you have enough memory on "
      u"your Palm.";
// Kind of a task message the top bar shows as the task's text.
constexpr int32_t TASK_TEXT = 0;

// False means the source text was empty, and then out keeps whatever the caller had in it. All six
// PalmSyncInfo text getters inherit this.
bool copy_if_any(const String& from, String& out)
{
    if (from.is_empty())
        return false;
    out = from;
    return true;
}

// An 8-bit text of the system's ANSI code page, read no further than the
// record's byte count and ended by its first zero.
String ansi_text(const CopyDataStruct& record)
{
    const auto* bytes = static_cast<const char*>(record.lp_data);
    uint32_t length = 0;
    // The count is tested before the byte is read, so a text with no ending zero stops at the
    // record's end. Five bytes holding "abc", a zero and "x" give a length of 3.
    while (length < record.cb_data && bytes[length])
        ++length;
    String text;
    text.assign(bytes, length, CODEPAGE_ANSI);
    (void)text.to_utf16();
    text.select_all();
    return text;
}

// The extension after the last '.' of the file name, compared without case.
bool has_extension(const String& path, const char16_t* extension)
{
    std::u16string units = utf16_of(path);
    size_t name = units.find_last_of(u"/\\");
    size_t dot = units.rfind(u'.');
    // A dot before the last separator belongs to a folder, not to the file. In C:\my.books\list
    // the dot is at 5 and the separator at 11, so there is no extension.
    if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name))
        return false;
    String found = string_of(units.substr(dot + 1));
    return found.equals_text_nocase(extension);
}

} // namespace

// The platform is filled from the start, so get_platform succeeds on a fresh record, while the
// other text getters return false until something fills their field.
PalmSyncInfo::PalmSyncInfo()
    : name(String(u""))
    , serial_number(String(u""))
    , manufacturer(String(u""))
    , model(String(u""))
    , platform(String(u"Palm"))
    , processor(String(u""))
{
}

bool PalmSyncInfo::get_name(String& out) const
{
    return copy_if_any(name, out);
}

bool PalmSyncInfo::get_processor(String& out) const
{
    return copy_if_any(processor, out);
}

bool PalmSyncInfo::get_platform(String& out) const
{
    return copy_if_any(platform, out);
}

bool PalmSyncInfo::get_model(String& out) const
{
    return copy_if_any(model, out);
}

bool PalmSyncInfo::get_manufacturer(String& out) const
{
    return copy_if_any(manufacturer, out);
}

bool PalmSyncInfo::get_serial_number(String& out) const
{
    return copy_if_any(serial_number, out);
}

// All three values are written even when the answer is false. A first value of zero stands for no
// version, which is the state a session start leaves until QUIL_CONDUIT_APP_INFO comes.
bool PalmSyncInfo::reader_version(uint32_t& first, uint32_t& second, uint32_t& third) const
{
    first = reader_values[0];
    second = reader_values[1];
    third = reader_values[2];
    return first != 0;
}

MainWindowProtocol::MainWindowProtocol(const MainWindowParts& parts)
    : m_parts(parts)
{
}

// A task still shown is handed back to the top bar here, so a top bar given in the parts must
// outlive this object.
MainWindowProtocol::~MainWindowProtocol()
{
    end_hotsync_task();
}

// A case that returns has answered the message; a case that breaks passes it on to the default
// procedure as well. Commands, conduit messages and private messages take the second way whatever
// their handlers return. Parts may be null, so each case tests the ones it uses.
intptr_t MainWindowProtocol::window_proc(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    FrameActions* frame = m_parts.frame;
    switch (message) {
    case WM_NCCREATE:
        m_window = window;
        // Answering 0 to WM_NCCREATE makes the window's creation fail, so a frame without its
        // children never comes up. The start action waits until they are built.
        if (frame && !frame->build_children(window))
            return 0;
        if (frame)
            (void)frame->start_launch_action();
        break;
    case WM_SIZE: {
        // The panes take the client rectangle as it is: the commands that
        // show or hide a pane send this message with no size to lay out again.
        IntRect client;
        if (frame && get_client_rect(window, client))
            frame->layout_panes(client.width(), client.height());
        break;
    }
    case WM_ERASEBKGND: {
        // The main window's own colour shows between its panes.
        auto* dc = reinterpret_cast<DeviceContext*>(wparam);
        IntRect client;
        if (dc && get_client_rect(window, client))
            dc->fill_rect(client, Brush::solid(MAIN_WINDOW_BACKGROUND));
        // Nonzero tells Windows the background is done. The default procedure is not called, so it
        // cannot paint over the fill with the class brush.
        return 1;
    }
    case WM_SETFOCUS:
        if (frame && frame->focus_current_view())
            return 0;
        break;
    case WM_COPYDATA:
        if (lparam)
            return on_copy_data(reinterpret_cast<const void*>(lparam));
        break;
    case WM_COMMAND:
        if (frame)
            (void)frame->on_command(wparam, lparam);
        break;
    case WM_TIMER: {
        // The devices are asked first, and the library sees only timers they did not take. A timer
        // neither knows goes to the default procedure.
        bool handled = m_parts.devices && m_parts.devices->on_timer(wparam);
        if (!handled && m_parts.library)
            handled = m_parts.library->on_timer(wparam);
        if (handled)
            return 0;
        break;
    }
    case WM_DEVICECHANGE:
        if (m_parts.devices && m_parts.devices->on_device_change(wparam, lparam))
            return 1;
        break;
    case WM_NCPAINT:
    case WM_NCACTIVATE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCLBUTTONUP:
    case WM_KEYDOWN:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_INITMENUPOPUP:
    case WM_NOTIFY:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        intptr_t result = 0;
        if (on_frame_message(window, message, wparam, lparam, result))
            return result;
        break;
    }
    default:
        // The three ranges do not overlap: WM_APP to WM_APP + 999 is private, WM_APP + 1000 to
        // WM_APP + 1009 is the conduit's, and 0xC000 to 0xFFFF is registered. A number between
        // them, such as WM_APP + 1010, gets only the default procedure.
        if (message >= QUIL_CONDUIT_NOTIFY && message <= QUIL_CONDUIT_APP_INFO_BUILD) {
            (void)on_conduit_message(message, wparam, lparam);
            break;
        }
        if (message >= WM_APP && message < QUIL_CONDUIT_NOTIFY) {
            (void)on_private_message(message, wparam, lparam);
            break;
        }
        if (message >= FIRST_REGISTERED_MESSAGE && message <= LAST_REGISTERED_MESSAGE
            && m_parts.devices)
            m_parts.devices->on_registered_message(message, wparam, lparam);
        break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

// Windows keeps the record and its bytes valid only while this message is being answered, so no
// pointer into them may be kept. The answer is 1 for a known kind, even when the part or task it
// is meant for is absent.
intptr_t MainWindowProtocol::on_copy_data(const void* data)
{
    const auto& record = *static_cast<const CopyDataStruct*>(data);
    if (record.dw_data <= COPYDATA_LAST_START_MODE) {
        // The argument is cbData / 2 UTF-16 characters; an odd last byte
        // belongs to none.
        String argument;
        // This is a count of bytes, not characters: 7 bytes become 6, which is three characters. A
        // null pointer counts as 0, and the empty literal below then stands in for it.
        uint32_t bytes = record.lp_data ? record.cb_data / 2 * 2 : 0;
        argument.assign(bytes ? record.lp_data : u"", bytes, CODEPAGE_UTF16);
        argument.select_all();
        if (m_parts.frame) {
            // The mode and argument must be set first, because start_launch_action takes neither
            // and works from what the frame holds.
            m_parts.frame->set_start_mode(int32_t(record.dw_data), argument);
            (void)m_parts.frame->start_launch_action();
        }
        return 1;
    }
    // This test comes after the start modes because they may arrive without an argument, while the
    // two conduit texts mean nothing without bytes.
    if (!record.lp_data || record.cb_data == 0)
        return 0;
    if (record.dw_data == COPYDATA_STATUS_TEXT) {
        if (m_task)
            m_task->post_message(TASK_TEXT, ansi_text(record));
        return 1;
    }
    if (record.dw_data == COPYDATA_USER_NAME) {
        // The name has a place to go only between a session start and the end of that conduit run;
        // at other times it is dropped.
        if (m_palm)
            m_palm->name = ansi_text(record);
        return 1;
    }
    return 0;
}

// Posted texts are taken out of the message before the receiving part is tested, so they are
// claimed even when that part is absent. Keep that order in new cases.
bool MainWindowProtocol::on_private_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case MSG_TRAY_NOTIFY:
        if (m_parts.tray)
            m_parts.tray->on_notify(wparam, lparam);
        return true;
    case MSG_VIEW_COMMAND: {
        StringArray texts;
        intptr_t kind = 0;
        take_posted_string_list(wparam, lparam, texts, kind);
        // Texts missing from the list become empty ones: a list with one text passes it first and
        // an empty second.
        if (m_parts.frame)
            (void)m_parts.frame->show_view(int32_t(kind),
                texts.count() > 0 ? texts.at(0) : String(u""),
                texts.count() > 1 ? texts.at(1) : String(u""));
        return true;
    }
    case MSG_CLIPBOARD_LOOKUP:
        if (m_parts.clipboard_lookup)
            m_parts.clipboard_lookup();
        return true;
    case MSG_NEWS_ROWS_CHANGED:
        if (m_parts.library)
            m_parts.library->redraw_shown_rows();
        return true;
    case MSG_DOWNLOADS_FINISHED:
        if (m_parts.downloads)
            m_parts.downloads->add_to_library();
        return true;
    case MSG_ADD_DEVICE_FOLDER: {
        String folder, caption;
        take_two_posted_strings(wparam, lparam, folder, caption);
        if (m_parts.left_pane)
            m_parts.left_pane->add_device_folder(folder, caption);
        return true;
    }
    case MSG_REMOVE_DEVICE_FOLDER: {
        String folder;
        take_posted_string(wparam, folder);
        if (m_parts.left_pane)
            m_parts.left_pane->remove_device_folder(folder);
        return true;
    }
    case MSG_NEWS_MESSAGE:
    case MSG_NEWS_TIMER:
        if (m_parts.news)
            (void)m_parts.news->on_news_message(message, wparam, lparam);
        else if (message == MSG_NEWS_MESSAGE) {
            // With no news part to take the detail, it is claimed here and dropped. The timer
            // message carries no text, so it needs nothing.
            String dropped;
            take_posted_string(wparam, dropped);
        }
        return true;
    case MSG_UPDATE_ENEWS:
        // The same command starts and stops the update, depending on whether one is running. It
        // does nothing unless both the library and the news part are there.
        if (m_parts.library && m_parts.news) {
            if (m_parts.news->is_updating())
                m_parts.news->stop_update();
            else
                m_parts.news->update_all();
        }
        return true;
    case MSG_OPEN_START_FILE: {
        String path;
        take_posted_string(wparam, path);
        if (path.is_empty())
            return true;
        // The extension alone decides, in any letter case: Weekly.ENEWS becomes a subscription and
        // is never opened as a book, even when there is no library to take it.
        if (has_extension(path, u"enews")) {
            if (m_parts.library)
                m_parts.library->add_subscription(path);
        } else if (m_parts.frame) {
            (void)m_parts.frame->add_and_open_file(path);
        }
        return true;
    }
    case MSG_REFRESH_TOOLBAR:
        if (m_parts.frame)
            m_parts.frame->refresh_toolbar();
        return true;
    default:
        return false;
    }
}

// True means result is the final answer. On false the caller ignores result and runs the default
// procedure, even if something was already done here.
bool MainWindowProtocol::on_frame_message(
    WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result)
{
    FrameChrome* chrome = m_parts.chrome;
    // This can be true only when chrome is set, so branches that have tested it use chrome without
    // another null check.
    bool fullscreen = chrome && chrome->is_fullscreen();
    // The casts through int16_t keep the sign, since a point can lie left of or above the client
    // area: a low word of 0xFFFB is -5, not 65531.
    int32_t x = int16_t(lparam & 0xFFFF), y = int16_t((lparam >> 16) & 0xFFFF);
    switch (message) {
    case WM_NCPAINT:
    case WM_NCACTIVATE:
        if (!chrome)
            return false;
        if (fullscreen) {
            // The default procedure is skipped here, so the normal frame is not drawn over the
            // full-screen strip.
            chrome->paint_fullscreen_strip(window);
        } else {
            (void)def_window_proc(window, message, wparam, lparam);
            // The line goes on after the default painting, which would otherwise cover it.
            // Returning true then keeps window_proc from running the default procedure a second
            // time.
            chrome->paint_menu_line(window);
        }
        // WM_NCACTIVATE wants a nonzero answer to let the change of activation go ahead;
        // WM_NCPAINT wants zero.
        result = message == WM_NCPAINT ? 0 : 1;
        return true;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
        result = 0;
        return fullscreen; // swallowed in full screen
    case WM_NCLBUTTONUP:
        if (!fullscreen)
            return false;
        (void)chrome->leave_fullscreen();
        result = 0;
        return true;
    case WM_KEYDOWN:
        if (fullscreen && wparam == VK_ESCAPE)
            (void)chrome->leave_fullscreen();
        // Escape leaves full screen but is not swallowed; like every other key it still goes to
        // the default procedure.
        return false;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        if (!m_parts.menus)
            return false;
        if (message == WM_DRAWITEM)
            m_parts.menus->draw_item(lparam);
        else
            m_parts.menus->measure_item(lparam);
        result = 1;
        return true;
    case WM_INITMENUPOPUP:
        if (m_parts.menus)
            m_parts.menus->fill_popup_menu(wparam, lparam);
        return false;
    case WM_NOTIFY: {
        NotifyTargets* notify = m_parts.notify;
        const auto* header = reinterpret_cast<const NotifyHeader*>(lparam);
        if (!notify || !header)
            return false;
        // The toolbar gets first turn at notices with its own id. If it declines, the left pane is
        // asked and overwrites result.
        if (header->id == notify->toolbar_id() && notify->toolbar_on_notify(lparam, result))
            return true;
        result = notify->left_pane_on_notify(lparam);
        // Zero from the left pane counts as not answered, so the notice then goes to the default
        // procedure.
        return result != 0;
    }
    case WM_MOUSEMOVE:
        if (!m_parts.drag || !m_parts.drag->is_dragging())
            return false;
        m_parts.drag->drag_over(x, y);
        result = 0;
        return true;
    case WM_LBUTTONUP:
        if (m_parts.drag && m_parts.drag->is_dragging()) {
            // The drop runs while the drag is still on; the drag is ended afterwards whatever the
            // drop did.
            m_parts.drag->drop(x, y);
            m_parts.drag->end_drag();
        }
        return false;
    default:
        return false;
    }
}

// Clearing the pointer makes a second call harmless, and every later step that tests m_task then
// skips its work.
void MainWindowProtocol::end_hotsync_task()
{
    if (m_task && m_parts.top_bar)
        m_parts.top_bar->end_task(m_task);
    m_task = nullptr;
}

void MainWindowProtocol::begin_hotsync_task(const char16_t* text)
{
    // There is at most one HotSync task at a time: the one begun at QUIL_CONDUIT_NOTIFY is ended
    // here when the session start begins its own.
    end_hotsync_task();
    if (!m_parts.top_bar)
        return;
    m_task = m_parts.top_bar->begin_task();
    if (m_task)
        m_task->post_message(TASK_TEXT, String(text));
}

// Dropping the record closes the run: a reader version or user name that arrives later is ignored
// until the next session start makes a new one.
void MainWindowProtocol::end_conduit_run()
{
    if (m_parts.devices)
        m_parts.devices->signal_conduit_ended();
    m_palm.reset();
}

bool MainWindowProtocol::on_conduit_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    switch (message) {
    case QUIL_CONDUIT_NOTIFY:
        m_hotsync_running = true;
        begin_hotsync_task(TEXT_HOTSYNC_STARTED);
        if (m_parts.devices)
            m_parts.devices->on_hotsync_started();
        return true;
    case QUIL_CONDUIT_NOTIFY_ENDED:
    case QUIL_CONDUIT_NOTIFY_ENDED_TOO:
        // Two messages can report the end. The flag lets only the first after a start reach the
        // devices, while both end the task and update the sync plan.
        if (m_parts.devices && m_hotsync_running)
            m_parts.devices->on_hotsync_ended();
        m_hotsync_running = false;
        end_hotsync_task();
        if (m_parts.news)
            m_parts.news->update_sync_plan();
        return true;
    case QUIL_CONDUIT_SESSION_START:
        begin_hotsync_task(TEXT_CONDUIT_STARTED);
        if (!m_palm)
            m_palm = std::make_unique<PalmSyncInfo>();
        // The record may be left from a session that never reported success or failure, so the old
        // version is cleared and reader_version answers false again.
        for (uint32_t& value : m_palm->reader_values)
            value = 0;
        return true;
    case QUIL_CONDUIT_READY:
        if (m_parts.devices && m_palm)
            m_parts.devices->on_conduit_ready(*m_palm);
        return true;
    case QUIL_CONDUIT_PROGRESS:
        if (m_task) {
            // The total goes in before the steps done: wParam 40 and lParam 10 stand for ten steps
            // of forty.
            m_task->set_total(uint32_t(wparam));
            (void)m_task->set_done(uint32_t(lparam));
        }
        return true;
    case QUIL_CONDUIT_SUCCEEDED:
        if (m_task) {
            m_task->post_message(TASK_TEXT, String(TEXT_CONDUIT_SUCCEEDED));
            (void)m_task->finish();
            end_hotsync_task();
        }
        // This stands outside the task test, so the devices are told of the end even when no top
        // bar ever showed a task. The failure case does the same.
        end_conduit_run();
        return true;
    case QUIL_CONDUIT_FAILED:
        if (m_task) {
            m_task->post_message(TASK_TEXT, String(TEXT_CONDUIT_FAILED));
            // The error box appears only when a task was being shown; without one the failure just
            // ends the run.
            if (m_parts.message_box)
                (void)m_parts.message_box(
                    m_window, String(TEXT_SYNC_ERROR), String(CAPTION_SYNC_ERROR), MESSAGE_ERROR);
            end_hotsync_task();
        }
        end_conduit_run();
        return true;
    case QUIL_CONDUIT_APP_INFO:
        if (m_palm) {
            // A message carries only two values, so the third follows in
            // QUIL_CONDUIT_APP_INFO_BUILD. Neither message has any effect before a session start.
            m_palm->reader_values[0] = uint32_t(wparam);
            m_palm->reader_values[1] = uint32_t(lparam);
        }
        return true;
    case QUIL_CONDUIT_APP_INFO_BUILD:
        if (m_palm)
            m_palm->reader_values[2] = uint32_t(wparam);
        return true;
    default:
        return false;
    }
}

// Accepts the ten conduit messages and the Exit command, and nothing else: WM_APP + 1009 passes,
// while WM_APP + 1010 and the private WM_APP + 24 do not. The whole wParam must equal the Exit id,
// so a command with a notification code in its high word is refused.
bool accepts_remote_message(uint32_t message, uintptr_t wparam)
{
    if (message == WM_COMMAND)
        return wparam == MENU_FILE_EXIT;
    return message >= QUIL_CONDUIT_NOTIFY && message <= QUIL_CONDUIT_APP_INFO_BUILD;
}

void MainWindowProtocol::close_frame()
{
    if (m_parts.frame)
        m_parts.frame->close_frame();
}

intptr_t main_window_proc(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Answered before the bound object is looked up, because closing has already unbound it by
    // then and the message loop must still be told to quit.
    if (message == WM_DESTROY) {
        post_quit_message(0);
        return 0;
    }
    auto* protocol = bound_window_object<MainWindowProtocol>(window, message, lparam);
    if (protocol && message == WM_NCCREATE)
        protocol->set_window(window);
    if (message == WM_CLOSE) {
        // The frame's closing steps; from here on the window no longer
        // reaches the frame, and the default procedure destroys it.
        if (protocol) {
            // The closing steps come before the unbinding, so messages they send to this window
            // still reach the protocol.
            protocol->close_frame();
            unbind_window_object(window);
        }
        return def_window_proc(window, message, wparam, lparam);
    }
    if (protocol)
        return protocol->window_proc(window, message, wparam, lparam);
    return def_window_proc(window, message, wparam, lparam);
}

} // namespace quil
