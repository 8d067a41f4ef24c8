// The top bar's background tasks: notices, their display and retirement.
#include "shell/background_tasks.h"

#include "core/text/text_utils.h"
#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "shell/posted_strings.h"
#include "shell/string_text.h"
#include "shell/top_bar_view.h"
#include "shell/ui_helpers.h"
#include "widgets/composite_widgets.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace quil {

namespace {

constexpr uint32_t TASK_STEPS = 100;
constexpr int32_t SUBTASK_SCALE = 1000;
constexpr int32_t FULL = 10;
constexpr uint32_t BUSY_FRAMES = 30; // the indicator walks 0 to 30

// True when task is top or lies below it; compares pointers only.
bool holds(const ProgressTask* top, const ProgressTask* task)
{
    // A plain depth-first search of the subtree. It walks the live child lists, so top_level_of
    // calls it with the tree locked.
    if (top == task)
        return true;
    for (uint32_t i = 0; i < top->child_count(); ++i)
        if (holds(top->child_at(i), task))
            return true;
    return false;
}

// Step counts as the caption bar's values; a count past its range shows as
// its largest, an unknown one as -1.
void show_values(caption::CaptionBar& bar, uint32_t value, uint32_t maximum)
{
    // The unknown marker is tested before the limit is applied, so it comes out as -1 and not as a
    // large count. For example, 3000000000 steps show as 2147483647.
    auto clamped = [](uint32_t n) {
        return n == UNKNOWN_STEPS ? -1 : int32_t(std::min<uint32_t>(n, INT32_MAX));
    };
    bar.set_values(clamped(value), clamped(maximum), true);
}

void show_steps(caption::CaptionBar& bar, const ProgressTask& task)
{
    uint32_t done = 0, total = 0;
    task.steps(&done, &total);
    show_values(bar, done, total);
}

void show_text(caption::CaptionBar& bar, const String& text)
{
    std::u16string units = utf16_of(text);
    bar.set_label1_text(shared_of(units), true);
}

// A task's caption is markup text (a title may hold "&" or "<"): the bar
// shows its characters.
void show_caption(caption::CaptionBar& bar, const String& caption)
{
    String plain;
    // When xml_escape reports failure, the caption is shown with its characters as they stand.
    show_text(bar, xml_escape(caption, plain, false) ? plain : caption);
}

} // namespace

// The object is itself the root of the progress tree, so its children are the top-level tasks, and
// the on_ methods below receive what the tree reports. Those methods only post to m_task_window.
// The caption bar, m_notices and m_retiring are touched in the user-interface half, which needs no
// lock for them.
BackgroundTasks::BackgroundTasks(TopBarFrame& frame, caption::CaptionBar* bar)
    : ProgressRoot(0, nullptr)
    , m_frame(frame)
    , m_bar(bar)
{
}

BackgroundTasks::~BackgroundTasks()
{
    // Both timers run on the task window, so they are stopped here or they would go on firing for
    // an object that is gone.
    if (m_task_window) {
        platform::kill_timer(m_task_window, TIMER_BUSY_ANIMATION);
        platform::kill_timer(m_task_window, TIMER_RETIRE_TASKS);
    }
}

// ---- any thread ----

ProgressTask* BackgroundTasks::begin_task(
    TopBarView* owner, bool animated, ProgressFormatter* formatter, bool secondary)
{
    // The task joins the tree before anything is posted, and the caller gets it even when there is
    // no window or the post fails. Such a task can be worked with as usual but has no notice, so
    // the bar does not show it.
    ProgressTask* task = add_child(TASK_STEPS, 1.0, 0);
    if (!task)
        return nullptr;
    auto notice = std::make_unique<TaskNotice>();
    notice->task = task;
    notice->formatter = formatter;
    notice->owner = owner;
    notice->animated = animated ? 1 : 0;
    notice->secondary = secondary ? 1 : 0;
    if (!m_task_window)
        return task;
    // m_posted keeps ownership while the message carries only the bare pointer. The lock is held
    // across the post, so take_posted cannot look for the notice before the push is complete, and
    // on a failed post the last element is still this one and pop_back removes the right notice.
    TaskNotice* posted = notice.get();
    std::lock_guard lock(m_posted_lock);
    m_posted.push_back(std::move(notice));
    if (!platform::post_message(
            m_task_window, MSG_TASK_BEGUN, 0, reinterpret_cast<intptr_t>(posted)))
        m_posted.pop_back();
    return task;
}

ProgressTask* BackgroundTasks::begin_task()
{
    // Without an owner the notice is shown whichever view is current, ahead of the views' own
    // notices. The formatter is a member, so its address stays good as long as this object lives.
    return begin_task(nullptr, false, &m_percent, false);
}

void BackgroundTasks::end_task(ProgressTask* task)
{
    if (!task)
        return;
    // With no window to retire it (none yet, or gone), the task leaves the
    // tree at once: it was never shown.
    if (!m_task_window) {
        remove_child(task);
        return;
    }
    // The task stays in the tree for now; the user-interface thread removes it in retire_tasks,
    // after the messages already queued for it have been handled.
    post(MSG_TASK_ENDED, 0, task);
}

void BackgroundTasks::post(uint32_t message, uintptr_t wparam, ProgressTask* task)
{
    if (m_task_window)
        platform::post_message(m_task_window, message, wparam, reinterpret_cast<intptr_t>(task));
}

void BackgroundTasks::on_status(ProgressTask* task, int32_t text_id)
{
    // The cast through uint32_t keeps a negative id from being sign-extended into a wider wparam;
    // the handler narrows it back to the same 32 bits.
    post(MSG_TASK_STATUS, uintptr_t(uint32_t(text_id)), task);
}

void BackgroundTasks::on_message(ProgressTask* task, int32_t, const String& text)
{
    if (m_task_window)
        post_string(m_task_window, MSG_TASK_TEXT, text, reinterpret_cast<intptr_t>(task));
}

void BackgroundTasks::on_progress(ProgressTask* task)
{
    // The message carries no counts. They are read from the task when it is handled, so a late
    // message shows the newest state and not an old one.
    post(MSG_TASK_PROGRESS, 0, task);
}

void BackgroundTasks::on_changed(ProgressTask* task)
{
    post(MSG_TASK_PROGRESS, 0, task);
}

// ---- user-interface thread ----

std::unique_ptr<TaskNotice> BackgroundTasks::take_posted(TaskNotice* notice)
{
    // Ownership passes to the caller only if the pointer is still listed. The pointer is compared
    // and not followed, so an unknown one gives null.
    std::lock_guard lock(m_posted_lock);
    for (auto it = m_posted.begin(); it != m_posted.end(); ++it)
        if (it->get() == notice) {
            std::unique_ptr<TaskNotice> taken = std::move(*it);
            m_posted.erase(it);
            return taken;
        }
    return nullptr;
}

void BackgroundTasks::start_animation()
{
    // The ticks come back through on_task_timer to animate, which ignores them while the displayed
    // notice is not an animated one.
    if (m_task_window)
        platform::set_timer(m_task_window, TIMER_BUSY_ANIMATION, BUSY_ANIMATION_MS, nullptr);
}

ProgressTask* BackgroundTasks::top_level_of(ProgressTask* task) const
{
    // Maps a task at any depth to the root's child above it. The result is null for null, for the
    // root itself, for a task no longer in the tree and when the lock is not obtained. The given
    // pointer is only compared, so one from a late message does no harm here.
    if (!task || task == this)
        return nullptr;
    ProgressTask* found = nullptr;
    if (lock_tree()) {
        for (uint32_t i = 0; !found && i < child_count(); ++i)
            if (ProgressTask* top = child_at(i); holds(top, task))
                found = top;
        unlock_tree();
    }
    return found;
}

int32_t BackgroundTasks::displayed_notice() const
{
    // Ownerless notices win over those of the current view, and within each group the newest wins.
    // With A ownerless, B owned by the current view and C ownerless, in that order, the result is
    // 2 (C); with B alone it is 0. Notices of other views are passed over.
    for (size_t i = m_notices.size(); i-- > 0;)
        if (!m_notices[i].owner)
            return int32_t(i);
    TopBarView* view = m_frame.current_view();
    for (size_t i = m_notices.size(); view && i-- > 0;)
        if (m_notices[i].owner == view)
            return int32_t(i);
    return -1;
}

int32_t BackgroundTasks::find_notice(ProgressTask* task) const
{
    // Notices exist for top-level tasks only, so a subtask finds the notice of the task it belongs
    // to.
    ProgressTask* top = top_level_of(task);
    for (size_t i = 0; top && i < m_notices.size(); ++i)
        if (m_notices[i].task == top)
            return int32_t(i);
    return -1;
}

ProgressTask* BackgroundTasks::displayed_task_for(ProgressTask* task) const
{
    int32_t shown = displayed_notice();
    if (shown < 0)
        return nullptr;
    // Null unless the task belongs to the notice now on the bar, which keeps progress of hidden
    // tasks from overwriting it.
    ProgressTask* top = top_level_of(task);
    return top && top == m_notices[size_t(shown)].task ? top : nullptr;
}

void BackgroundTasks::refresh_task_display()
{
    if (!m_bar)
        return;
    int32_t shown = displayed_notice();
    if (shown >= 0) {
        const TaskNotice& notice = m_notices[size_t(shown)];
        if (!notice.task)
            return;
        show_steps(*m_bar, *notice.task);
        show_caption(*m_bar, notice.caption);
        // The gauge, the label and the caption window are switched on only when the bar changes
        // over from a view's status to a task. m_task_mode remembers this until the view branch
        // below clears it.
        if (!m_task_mode) {
            m_bar->set_gauge_visible(true, true);
            m_bar->set_show_label1(true, true);
            show_caption_window();
            m_task_mode = true;
        }
        m_bar->set_show_label3(notice.formatter != nullptr, true);
        m_bar->set_formatter(notice.formatter, true);
        m_secondary = notice.secondary != 0;
        display_refreshed();
        return;
    }
    // With no notice to show, the bar goes back to the current view's status text, and to its
    // progress if it has any.
    TopBarView* view = m_frame.current_view();
    if (view) {
        String title, status;
        view->get_titles(title, status);
        show_text(*m_bar, status);
        m_secondary = false;
        ViewProgress progress;
        if (view->get_progress(progress)) {
            m_bar->set_gauge_visible(true, true);
            show_values(*m_bar, progress.value, progress.maximum);
            m_bar->set_show_label3(progress.formatter != nullptr, true);
            m_bar->set_formatter(progress.formatter, true);
        } else {
            m_bar->set_gauge_visible(false, true);
            m_bar->set_show_label3(false, true);
        }
    }
    show_caption_window();
    m_bar->set_show_label1(true, true);
    m_task_mode = false;
    display_refreshed();
}

void BackgroundTasks::set_caption(ProgressTask* task, const String& text)
{
    int32_t i = find_notice(task);
    if (i < 0)
        return;
    // The text is kept even while another notice is displayed, so refresh_task_display can show it
    // when this one's turn comes. A subtask's text replaces the caption of its top-level task.
    m_notices[size_t(i)].caption = text;
    if (m_bar && displayed_task_for(task))
        show_caption(*m_bar, text);
}

bool BackgroundTasks::on_task_message(uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // For MSG_TASK_BEGUN lparam is a TaskNotice, so this pointer is not used in that case.
    auto* task = reinterpret_cast<ProgressTask*>(lparam);
    switch (message) {
    case MSG_TASK_STATUS:
        set_caption(task, string_of(resource_text(uint32_t(wparam))));
        return true;
    case MSG_TASK_TEXT: {
        String text;
        take_posted_string(wparam, text); // freed also when no notice matches
        set_caption(task, text);
        return true;
    }
    case MSG_TASK_PROGRESS: {
        ProgressTask* top = displayed_task_for(task);
        if (!top || !m_bar)
            return true;
        if (top == task) {
            show_steps(*m_bar, *task);
        } else {
            // A subtask's own counts would make the gauge jump, so the whole task's fraction is
            // shown in thousandths: 0.2567 becomes 256 of 1000.
            auto scaled = int32_t(top->fraction() * double(SUBTASK_SCALE));
            m_bar->set_values(scaled, SUBTASK_SCALE, true);
        }
        return true;
    }
    case MSG_TASK_BEGUN: {
        std::unique_ptr<TaskNotice> notice = take_posted(reinterpret_cast<TaskNotice*>(lparam));
        if (notice) {
            // The notice is copied into the list, and the posted one is freed at the end of this
            // block.
            m_notices.push_back(*notice);
            refresh_task_display();
        }
        return true;
    }
    case MSG_TASK_ENDED: {
        int32_t i = find_notice(task);
        if (i >= 0) {
            // Animation stops first, or the next tick would replace the full gauge set below. The
            // gauge then stays full, 10 of 10, until the retire timer fires.
            m_notices[size_t(i)].animated = 0;
            if (m_bar && i == displayed_notice())
                m_bar->set_values(FULL, FULL, true);
        }
        // Queued even without a notice, since a task whose MSG_TASK_BEGUN could not be posted must
        // still leave the tree.
        m_retiring.push_back(task);
        if (m_task_window)
            platform::set_timer(m_task_window, TIMER_RETIRE_TASKS, RETIRE_DELAY_MS, nullptr);
        return true;
    }
    default:
        return false;
    }
}

bool BackgroundTasks::on_task_timer(uintptr_t id)
{
    if (id == TIMER_BUSY_ANIMATION) {
        animate();
        return true;
    }
    if (id == TIMER_RETIRE_TASKS) {
        retire_tasks();
        return true;
    }
    return false;
}

void BackgroundTasks::retire_tasks()
{
    // Stopping the timer makes it fire once per setting; a single run empties the whole list.
    if (m_task_window)
        platform::kill_timer(m_task_window, TIMER_RETIRE_TASKS);
    while (!m_retiring.empty()) {
        ProgressTask* task = m_retiring.back();
        m_retiring.pop_back();
        for (size_t i = 0; i < m_notices.size(); ++i)
            if (m_notices[i].task == task) {
                // The notice goes before its task is deleted, so no entry of m_notices is left
                // pointing at a removed task when the display is refreshed below.
                m_notices.erase(m_notices.begin() + std::ptrdiff_t(i));
                break;
            }
        // Only the bar's own children are deleted; any other pointer is left.
        remove_child(task);
    }
    refresh_task_display();
}

void BackgroundTasks::animate()
{
    int32_t shown = displayed_notice();
    if (shown < 0 || !m_bar)
        return;
    const TaskNotice& notice = m_notices[size_t(shown)];
    if (!notice.animated || !notice.task)
        return;
    // The last position is read back from the bar, so no frame counter is kept. The remainder is
    // taken by 31 so that 30 is still reached: 29 gives 30, and 30 gives 0.
    uint32_t frame = (m_bar->scale_by_progress(BUSY_FRAMES) + 1) % (BUSY_FRAMES + 1);
    notice.task->set_total(BUSY_FRAMES);
    notice.task->set_done(frame);
    show_caption(*m_bar, notice.caption);
}

} // namespace quil
