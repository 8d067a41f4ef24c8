// The frame's news service over the news manager.
#include "shell/frame_news.h"

#include "core/program/program_folders.h"
#include "core/text/text_boundary.h"
#include "platform/loop/event_loop.h"
#include "resources/string_ids.h"
#include "shell/main_frame.h"
#include "shell/main_window_messages.h"
#include "shell/posted_strings.h"
#include "shell/reader_settings.h"
#include "shell/ui_helpers.h"

namespace quil {

// Connects the program's news manager to the main window and the device manager. The frame's
// commands start and stop updates, and the manager calls back through the owner and device
// interfaces, for which this object passes itself. Callbacks that concern the window post messages
// to it, and on_news_message later handles the timer and error messages among them. The proxy is
// the state shared between threads: it is copied before an update starts and read back under a
// lock.
FrameNews::FrameNews(MainFrame& frame, FrameDeviceManager& devices)
    : m_frame(frame)
    , m_devices(devices)
{
    m_manager = std::make_unique<NewsManager>(this, this, frame.library_model());
}

FrameNews::~FrameNews()
{
    // The update ends before the manager it reports to goes, while the
    // manager is still there for its last calls (the devices' sync).
    if (m_manager)
        (void)m_manager->cancel_update(true);
    m_manager.reset();
}

bool FrameNews::is_updating()
{
    return m_manager->is_updating();
}

void FrameNews::stop_update()
{
    (void)m_manager->cancel_update(false);
}

void FrameNews::update_all()
{
    take_proxy();
    (void)m_manager->update_all(false);
}

void FrameNews::update_sync_plan()
{
    m_manager->refresh_sync_plan();
}

void FrameNews::update_all_and_wait()
{
    take_proxy();
    (void)m_manager->update_all(true);
}

// The settings are read before the lock is taken, so read_proxy waits only for the two
// assignments. Both sit under one lock so that the flag and the proxy it describes change
// together.
void FrameNews::take_proxy()
{
    ProxySettings proxy;
    bool has = ReaderSettings::read_proxy(proxy);
    std::lock_guard<std::mutex> hold(m_proxy_lock);
    m_has_proxy = has;
    m_proxy = proxy;
}

// When there is no proxy, out is left as it was, so the caller must look at the result first.
bool FrameNews::read_proxy(ProxySettings& out)
{
    std::lock_guard<std::mutex> hold(m_proxy_lock);
    if (m_has_proxy)
        out = m_proxy;
    return m_has_proxy;
}

void FrameNews::request_refresh(bool refresh)
{
    if (refresh && m_frame.window())
        (void)platform::post_message(m_frame.window(), MSG_REFRESH_TOOLBAR, 0, 0);
}

void FrameNews::news_books_changed()
{
    if (m_frame.window())
        (void)platform::post_message(m_frame.window(), MSG_NEWS_ROWS_CHANGED, 0, 0);
}

void FrameNews::show_error(uint32_t text_id, const String& detail)
{
    // The detail travels as a posted string and the text id as lparam; on_news_message unpacks
    // them the same way. Without a window the error is dropped.
    if (m_frame.window())
        (void)post_string(m_frame.window(), MSG_NEWS_MESSAGE, detail, intptr_t(text_id));
}

// Null when the top bar or its task display is absent, so an update has to be able to run without
// a progress task.
ProgressTask* FrameNews::begin_task()
{
    FrameTopBar* bar = m_frame.top_bar();
    TopBarTasks* tasks = bar ? bar->tasks() : nullptr;
    return tasks ? tasks->begin_task() : nullptr;
}

void FrameNews::end_task(ProgressTask* task)
{
    FrameTopBar* bar = m_frame.top_bar();
    if (TopBarTasks* tasks = bar ? bar->tasks() : nullptr)
        tasks->end_task(task);
}

void FrameNews::start_update_timer()
{
    // The 1 in wparam means start; stop_update_timer posts the same message with 0.
    if (m_frame.window())
        (void)platform::post_message(m_frame.window(), MSG_NEWS_TIMER, 1, 0);
}

void FrameNews::stop_update_timer()
{
    if (m_frame.window())
        (void)platform::post_message(m_frame.window(), MSG_NEWS_TIMER, 0, 0);
}

// True means that the message belonged to the news service, even if the window is gone and nothing
// was done. The other messages posted above, such as the toolbar refresh, get false and are left
// to the caller.
bool FrameNews::on_news_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    platform::WindowHandle window = m_frame.window();
    if (message == MSG_NEWS_TIMER) {
        if (!window)
            return true;
        if (wparam) {
            (void)platform::set_timer(window, TIMER_NEWS_UPDATE, TRAY_BLINK_MS, nullptr);
        } else {
            (void)platform::kill_timer(window, TIMER_NEWS_UPDATE);
            restore_tray_icon(m_frame);
        }
        m_frame.refresh_toolbar(false);
        return true;
    }
    if (message == MSG_NEWS_MESSAGE) {
        String detail;
        take_posted_string(wparam, detail);
        std::u16string text = resource_text(uint32_t(lparam));
        // A detail follows the resource text after one blank line; without one the resource text
        // stands alone.
        if (!detail.is_empty())
            text += u"\n\n" + utf16_of(detail);
        (void)message_box(window, string_of(resource_text(STR_QUILLSTONE_READER)), string_of(text),
            message_box_flags(MESSAGE_ERROR));
        return true;
    }
    return false;
}

std::vector<NewsDevice> FrameNews::devices_of_kind(int32_t kind)
{
    return m_devices.news_devices(kind);
}

void FrameNews::sync_enews()
{
    m_devices.sync_enews(*m_manager);
}

} // namespace quil
