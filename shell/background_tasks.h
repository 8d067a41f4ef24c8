// The background tasks of the whole program as the top bar shows them. The
// bar is the root of the progress-task tree: every long operation that
// wants to be seen starts its task here (begin_task, from any thread),
// reports on it through the tree and hands it back (end_task). Workers
// never touch the bar's data: the tree's listener operations only post
// messages to the bar's window, and the notices, the caption bar and the
// retirement of ended tasks live on the user-interface thread.
//
// The caption bar shows one notice at a time: the newest program-wide task,
// else the newest task of the current view, else the view's own status. An
// ended task shows full and is deleted 1.2 s after the last task ended.
#pragma once

#include "core/text/string.h"
#include "core/thread/progress_task.h"
#include "platform/loop/messages.h"
#include "platform/loop/window.h"
#include "shell/main_window_protocol.h"
#include "shell/top_bar_view.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace quil {

namespace caption {
class CaptionBar;
}

// Messages of the bar's window.
inline constexpr uint32_t MSG_TASK_STATUS = platform::WM_APP + 21; // wParam string id, lParam task
inline constexpr uint32_t MSG_SUBMIT_SEARCH = platform::WM_APP + 22;
inline constexpr uint32_t MSG_TASK_TEXT = platform::WM_APP + 28; // wParam posted text, lParam task
inline constexpr uint32_t MSG_TASK_PROGRESS = platform::WM_APP + 30; // lParam task
inline constexpr uint32_t MSG_TASK_BEGUN = platform::WM_APP + 31; // lParam the notice
inline constexpr uint32_t MSG_TASK_ENDED = platform::WM_APP + 32; // lParam task

// Timers of the bar's window.
inline constexpr uintptr_t TIMER_BUSY_ANIMATION = 1;
inline constexpr uint32_t BUSY_ANIMATION_MS = 50;
inline constexpr uintptr_t TIMER_RETIRE_TASKS = 2;
inline constexpr uint32_t RETIRE_DELAY_MS = 1200;

// One running top-level task.
struct TaskNotice {
    ProgressTask* task = nullptr;
    ProgressFormatter* formatter = nullptr; // not owned; none shows no number
    TopBarView* owner = nullptr; // none for a program-wide task
    String caption;
    uint8_t animated = 0; // the task has no measurable progress
    uint8_t secondary = 0;
};

class BackgroundTasks : public ProgressRoot, public TopBarTasks {
public:
    // Without a caption bar nothing is shown until one is set.
    BackgroundTasks(TopBarFrame& frame, caption::CaptionBar* bar);
    ~BackgroundTasks() override;

    // Any thread. A new task under the bar (100 steps); after end_task the
    // caller no longer touches it.
    ProgressTask* begin_task(
        TopBarView* owner, bool animated, ProgressFormatter* formatter, bool secondary);
    // A program-wide task, not animated, its progress shown as a percentage.
    ProgressTask* begin_task() override;
    void end_task(ProgressTask* task) override;

    // Listener operations (the reporting thread): they only post.
    void on_status(ProgressTask* task, int32_t text_id) override;
    void on_message(ProgressTask* task, int32_t kind, const String& text) override;
    void on_progress(ProgressTask* task) override;
    void on_changed(ProgressTask* task) override;

    // User-interface thread. The window the reports are posted to; with
    // start the busy animation runs for the window's life.
    void set_task_window(platform::WindowHandle window) { m_task_window = window; }
    void set_caption_bar(caption::CaptionBar* bar) { m_bar = bar; }
    platform::WindowHandle task_window() const { return m_task_window; }
    void start_animation();
    // The task messages and the two timers; true when the message was one.
    bool on_task_message(uint32_t message, uintptr_t wparam, intptr_t lparam);
    bool on_task_timer(uintptr_t id);

    // -1 when none.
    int32_t displayed_notice() const;
    int32_t find_notice(ProgressTask* task) const;
    // The task's top-level task when it is the displayed one, else null.
    ProgressTask* displayed_task_for(ProgressTask* task) const;
    void refresh_task_display();
    void retire_tasks();

    bool task_mode() const { return m_task_mode; }
    bool secondary_flag() const { return m_secondary; }
    uint32_t notice_count() const { return uint32_t(m_notices.size()); }
    const TaskNotice& notice_at(uint32_t i) const { return m_notices[i]; }
    uint32_t retiring_count() const { return uint32_t(m_retiring.size()); }

protected:
    // The caption window is shown with the display (the top bar's window).
    virtual void show_caption_window() { }
    // After the display was refreshed (parts of the caption bar may have
    // come or gone).
    virtual void display_refreshed() { }

private:
    void post(uint32_t message, uintptr_t wparam, ProgressTask* task);
    // The notice when it is one this bar posted (null for any other word).
    std::unique_ptr<TaskNotice> take_posted(TaskNotice* notice);
    // The top-level task under the bar that is or holds the task; found by
    // pointer from the bar down, so a task already deleted is never read.
    ProgressTask* top_level_of(ProgressTask* task) const;
    void set_caption(ProgressTask* task, const String& text);
    void animate();

    TopBarFrame& m_frame;
    caption::CaptionBar* m_bar = nullptr;
    // The secondary flag of the notice shown; nothing on screen shows it.
    bool m_secondary = false;
    platform::WindowHandle m_task_window = nullptr;
    bool m_task_mode = false;
    std::vector<TaskNotice> m_notices;
    std::vector<ProgressTask*> m_retiring;
    PercentFormatter m_percent;
    // Notices posted and not yet taken by the window; those still here at
    // the end are freed with the bar. Only these are taken from a message.
    std::mutex m_posted_lock;
    std::vector<std::unique_ptr<TaskNotice>> m_posted;
};

} // namespace quil
