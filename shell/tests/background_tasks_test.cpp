// The top bar's background tasks on a headless window with a fake clock:
// which notice the caption bar shows, progress of tasks and subtasks, the
// busy animation, captions, and the retirement of ended tasks.
#include "shell/background_tasks.h"

#include "platform/ui/ipc.h"
#include "shell/main_window_messages.h"

#include "platform/loop/event_loop.h"
#include "platform/ui/window_messages.h"
#include "platform/ui/window_system.h"
#include "shell/posted_strings.h"
#include "shell/tests/shell_test_text.h"
#include "widgets/composite_widgets.h"

#include <gtest/gtest.h>

#include <string>

namespace quil {
namespace {

using namespace platform;
using test::utf8;
using test::wide;

// Stands in for whatever the main window shows. The tests change its public fields, and the bar
// picks the new values up when it next asks, so a change shows only after something makes the bar
// look again, such as refresh_task_display.
class TaskView : public TopBarView {
public:
    String status = wide(u"12 books");
    bool has_progress = false;
    ViewProgress progress;
    uint32_t search_flags() override { return SEARCH_HAS_BOX; }
    void get_titles(String& title, String& status_out) override
    {
        title = wide(u"Library");
        status_out = status;
    }
    std::unique_ptr<platform::Menu> search_scope_menu() override { return nullptr; }
    // The progress is copied out in either case; only the return value tells the bar whether to
    // use it.
    bool get_progress(ViewProgress& out) override
    {
        out = progress;
        return has_progress;
    }
    int32_t search_field() override { return 0; }
    void set_search_field(int32_t) override { }
    bool set_search_text(const String&) override { return false; }
};

// The tests swap the current view by assigning the pointer. Null stands for a frame without a
// view, which the bar has to cope with.
class TaskFrame : public TopBarFrame {
public:
    TopBarView* view = nullptr;
    TopBarView* current_view() override { return view; }
    WindowHandle main_window() override { return nullptr; }
    void search(const String&) override { }
    intptr_t on_command(uintptr_t, intptr_t) override { return 0; }
};

// Routes messages to the bar the way a real owner window would: timers first, then task messages,
// and whatever the bar does not claim goes to the default procedure.
intptr_t task_window_proc(WindowHandle h, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Null while create_window runs, because SetUp stores the pointer only afterwards; messages
    // sent during creation must not reach a bar.
    auto* tasks = reinterpret_cast<BackgroundTasks*>(window_user_data(h));
    if (tasks) {
        if (message == WM_TIMER && tasks->on_task_timer(wparam))
            return 0;
        if (tasks->on_task_message(message, wparam, lparam))
            return 0;
    }
    return def_window_proc(h, message, wparam, lparam);
}

constexpr const char* TASK_CLASS = "TaskTestWnd";

// The bar under test is built on the frame and the caption bar, so both are declared before it and
// outlive it. Time comes from the fake clock, and queued messages are handled only when a test
// pumps them.
class Tasks : public ::testing::Test {
protected:
    FakeClock clock {5000};
    TaskView library;
    TaskView other;
    TaskFrame frame;
    caption::CaptionBar bar;
    BackgroundTasks tasks {frame, &bar};
    WindowHandle window = nullptr;
    PercentFormatter percent;

    void SetUp() override
    {
        set_loop_clock(&clock);
        // The registration outlasts a single test, so later tests in the same process find the
        // class already there.
        if (!is_class_registered(TASK_CLASS))
            register_class({TASK_CLASS, task_window_proc, 0, 0});
        window = create_window(TASK_CLASS, "", 0, 0, 0, 10, 10, nullptr, nullptr);
        ASSERT_TRUE(window);
        // Set before the bar learns of the window, so that whatever it posts there finds its way
        // back through task_window_proc.
        set_window_user_data(window, reinterpret_cast<intptr_t>(&tasks));
        tasks.set_task_window(window);
        frame.view = &library;
    }
    void TearDown() override
    {
        // Handles what a test left in the queue while the window and the bar are still joined;
        // afterwards the window goes, and last the clock, which is a member and must not stay
        // installed past the fixture.
        pump_messages();
        tasks.set_task_window(nullptr);
        destroy_window(window);
        set_loop_clock(nullptr);
    }
    // Moves time without sleeping. The loop has to be told of the jump before the pump, so that
    // timers now due fire within this call.
    void wait(int64_t ms)
    {
        clock.advance(ms);
        loop_clock_changed();
        pump_messages();
    }
    // Pumps once so that the bar has taken the task's notice before the test goes on. A null owner
    // makes the task program-wide; otherwise it belongs to that view.
    ProgressTask* begin(TopBarView* owner = nullptr, bool animated = false)
    {
        ProgressTask* task = tasks.begin_task(owner, animated, &percent, false);
        pump_messages();
        return task;
    }
    // Caption and gauge in one string, so that one comparison covers both, for example "12 books
    // 3/7".
    std::string shown()
    {
        return utf8(bar.label1().text()) + " " + std::to_string(bar.gauge().value()) + "/"
            + std::to_string(bar.gauge().maximum());
    }
};

TEST_F(Tasks, ASubtaskReportsTheWeightedFractionOfItsTask)
{
    ProgressTask* task = begin();
    ProgressTask* first = task->add_child(4, 1.0, 0);
    task->add_child(4, 1.0, 0); // not started
    first->set_done(3);
    // Two subtasks of equal weight, one of them 3/4 done: 0.75 * 1/2 = 0.375, shown as 375 of
    // 1000. The idle subtask still counts in the weights.
    pump_messages();
    EXPECT_EQ(bar.gauge().value(), 375);
    EXPECT_EQ(bar.gauge().maximum(), 1000);
    // The task's own report shows its own steps.
    task->set_total(8);
    task->set_done(2);
    pump_messages();
    EXPECT_EQ(bar.gauge().value(), 2);
    EXPECT_EQ(bar.gauge().maximum(), 8);
    EXPECT_TRUE(bar.label3_shown());
    EXPECT_EQ(utf8(bar.label3().text()), "25%");
}

TEST_F(Tasks, AnEndedTaskShowsFullThenTheOlderTaskAfterTheDelay)
{
    ProgressTask* older = begin();
    older->post_message(0, wide(u"Updating eNews"));
    begin(&library)->post_message(0, wide(u"Opening"));
    ProgressTask* newer = begin();
    newer->post_message(0, wide(u"Sending to the device"));
    pump_messages();
    // Notices are numbered from the oldest, so 2 is the last of the three begun.
    EXPECT_EQ(tasks.displayed_notice(), 2);
    EXPECT_EQ(utf8(bar.label1().text()), "Sending to the device");
    EXPECT_TRUE(tasks.task_mode());

    tasks.end_task(newer);
    pump_messages();
    // Ending fills the gauge to 10/10 even though this task never reported any steps.
    EXPECT_EQ(shown(), "Sending to the device 10/10");
    // One millisecond short of the 1200 ms delay nothing may have changed; the next millisecond
    // retires the task.
    wait(1199);
    EXPECT_EQ(tasks.notice_count(), 3u);
    EXPECT_EQ(shown(), "Sending to the device 10/10");
    wait(1);
    EXPECT_EQ(tasks.notice_count(), 2u);
    EXPECT_EQ(tasks.child_count(), 2u);
    // The library's task is younger, but the program-wide one is preferred although the library is
    // the current view.
    EXPECT_EQ(utf8(bar.label1().text()), "Updating eNews");
}

TEST_F(Tasks, TasksEndedWithinASecondRetireTogetherAfterTheLast)
{
    ProgressTask* a = begin();
    ProgressTask* b = begin();
    ProgressTask* c = begin();
    tasks.end_task(a);
    pump_messages();
    wait(500);
    tasks.end_task(b);
    pump_messages();
    wait(500);
    tasks.end_task(c);
    pump_messages();
    // The ends fall at 0, 500 and 1000 ms, and each one restarts the delay. The first task would
    // have been due at 1200 ms, yet at 2199 ms all three are still there; at 2200 ms they go
    // together.
    wait(1199);
    EXPECT_EQ(tasks.notice_count(), 3u);
    EXPECT_EQ(tasks.retiring_count(), 3u);
    wait(1);
    EXPECT_EQ(tasks.notice_count(), 0u);
    EXPECT_EQ(tasks.child_count(), 0u);
    // Back on the view's status, out of task mode.
    EXPECT_FALSE(tasks.task_mode());
    EXPECT_EQ(utf8(bar.label1().text()), "12 books");
    EXPECT_FALSE(bar.gauge_shown());
}

TEST_F(Tasks, AViewsTaskShowsOnlyWhileItsViewIsCurrent)
{
    ProgressTask* task = begin(&other);
    task->post_message(0, wide(u"Converting"));
    pump_messages();
    // -1 means that no notice is fit to show: the task exists, but its view is not the current
    // one.
    EXPECT_EQ(tasks.displayed_notice(), -1);
    EXPECT_EQ(utf8(bar.label1().text()), "12 books");
    EXPECT_FALSE(tasks.task_mode());

    frame.view = &other;
    other.status = wide(u"Feeds");
    // Assigning frame.view tells the bar nothing, so it has to be asked to choose again.
    tasks.refresh_task_display();
    EXPECT_EQ(tasks.displayed_notice(), 0);
    EXPECT_EQ(utf8(bar.label1().text()), "Converting");
    EXPECT_TRUE(tasks.task_mode());
    // A program-wide task wins over the view's own.
    begin()->post_message(0, wide(u"Backing up"));
    pump_messages();
    EXPECT_EQ(utf8(bar.label1().text()), "Backing up");
}

TEST_F(Tasks, TheViewsOwnProgressShowsWithoutATask)
{
    library.has_progress = true;
    library.progress = {3, 7, &percent};
    tasks.refresh_task_display();
    EXPECT_TRUE(bar.gauge_shown());
    EXPECT_EQ(shown(), "12 books 3/7");
    // 3 of 7 is 42.86 percent; the formatter cuts the fraction off rather than rounding.
    EXPECT_EQ(utf8(bar.label3().text()), "42%");
    // Without a current view the status stays as it was.
    frame.view = nullptr;
    tasks.refresh_task_display();
    EXPECT_EQ(utf8(bar.label1().text()), "12 books");
}

TEST_F(Tasks, TheBusyAnimationWalksThirtyOnePositions)
{
    tasks.start_animation();
    ProgressTask* task = begin(nullptr, true);
    task->post_message(0, wide(u"Connecting"));
    pump_messages();
    std::string seen;
    // 33 ticks are just enough to see the wrap: the 30th shows 30, the 31st shows 0 and the last
    // two show 1 and 2.
    for (int i = 0; i < 33; ++i) {
        wait(50);
        seen += std::to_string(bar.gauge().value()) + " ";
        EXPECT_EQ(bar.gauge().maximum(), 30);
    }
    EXPECT_EQ(seen.substr(0, 12), "1 2 3 4 5 6 ");
    EXPECT_NE(seen.find(" 29 30 0 1 2 "), std::string::npos);
    // Its own report is overwritten by the next tick.
    task->set_done(10);
    pump_messages();
    EXPECT_EQ(bar.gauge().value(), 10);
    wait(50);
    // The walk goes on from the value on the gauge. A counter of its own, which stood at 2 before
    // the report, would give 3 here.
    EXPECT_EQ(bar.gauge().value(), 11);
    EXPECT_EQ(utf8(bar.label1().text()), "Connecting");
    // An ended task stops animating and shows full.
    tasks.end_task(task);
    pump_messages();
    // One more tick passes to show that the timer no longer moves the gauge of an ended task.
    wait(50);
    EXPECT_EQ(shown(), "Connecting 10/10");
}

TEST_F(Tasks, AnAnimatedCaptionShowsItsCharactersOnEveryTick)
{
    tasks.start_animation();
    ProgressTask* task = begin(nullptr, true);
    task->post_message(0, wide(u"A &amp; B &lt;1&gt;"));
    pump_messages();
    EXPECT_EQ(utf8(bar.label1().text()), "A & B <1>");
    // The entities must be decoded once only. If a tick decoded the shown text again, "<1>" could
    // be taken for markup, so the caption is checked after each tick and not just at the start.
    for (int i = 0; i < 3; ++i) {
        wait(50);
        EXPECT_EQ(utf8(bar.label1().text()), "A & B <1>") << "tick " << i;
    }
    tasks.end_task(task);
}

TEST_F(Tasks, CaptionsComeFromTextsAndStatusIds)
{
    ProgressTask* task = begin();
    ProgressTask* sub = task->add_child(1, 1.0, 0);
    sub->post_message(0, wide(u"Step two"));
    pump_messages();
    EXPECT_EQ(utf8(bar.label1().text()), "Step two");
    // A subtask has no notice of its own; its text becomes the caption of the notice of the task
    // it belongs to.
    EXPECT_EQ(utf8(tasks.notice_at(0).caption), "Step two");
    // A status is posted as a string id, and the bar looks the text up when it handles the
    // message.
    sub->post_status(5434); // "Search"
    pump_messages();
    EXPECT_EQ(utf8(bar.label1().text()), "Search");
}

TEST_F(Tasks, ReportsOfUnknownOrGoneTasksChangeNothing)
{
    ProgressTask* task = begin();
    task->post_message(0, wide(u"Working"));
    pump_messages();
    // A subtask that reports and is removed before its report is handled.
    ProgressTask* sub = task->add_child(4, 1.0, 0);
    sub->set_done(2);
    sub->post_message(0, wide(u"Gone"));
    // The reports are still queued and refer to a subtask that is no longer in the tree, so the
    // bar has to drop them. "Gone" on the label would show that it did not.
    task->remove_child(sub);
    task->set_total(100);
    pump_messages();
    EXPECT_EQ(utf8(bar.label1().text()), "Working");
    // The task's own report, queued behind the dropped ones, is still handled.
    EXPECT_EQ(bar.gauge().maximum(), 100);
    // Never announced: the text is freed all the same.
    ProgressRoot stranger;
    post_string(window, MSG_TASK_TEXT, wide(u"Forged"), reinterpret_cast<intptr_t>(&stranger));
    post_message(window, MSG_TASK_STATUS, 5434, reinterpret_cast<intptr_t>(&stranger));
    post_message(window, MSG_TASK_PROGRESS, 0, reinterpret_cast<intptr_t>(&stranger));
    pump_messages();
    // The counter covers string copies posted but not yet released; a text dropped along with its
    // unknown task without being freed would leave it at 1.
    EXPECT_EQ(posted_copies_in_flight(), 0u);
    EXPECT_EQ(utf8(bar.label1().text()), "Working");
    // A notice the bar did not post is not taken.
    TaskNotice forged;
    // This notice points to a real task but lives on the stack. A bar that accepted it would count
    // two notices and later free memory it does not own.
    forged.task = task;
    post_message(window, MSG_TASK_BEGUN, 0, reinterpret_cast<intptr_t>(&forged));
    pump_messages();
    EXPECT_EQ(tasks.notice_count(), 1u);
    // Ended twice, and retired: the second end deletes nothing more.
    tasks.end_task(task);
    // Both ends come before any retirement, while the pointer is still valid. After the wait below
    // the task is gone and must not be used.
    tasks.end_task(task);
    pump_messages();
    wait(1200);
    EXPECT_EQ(tasks.child_count(), 0u);
    EXPECT_EQ(tasks.notice_count(), 0u);
}

// A task begun before the bar has its window leaves the tree when it ends,
// whether the window came in the meantime or not.
TEST_F(Tasks, ATaskBegunBeforeTheWindowEndsWithItsTask)
{
    // Undoes what SetUp did, so that both tasks begin with no window to post to.
    tasks.set_task_window(nullptr);
    ProgressTask* early = tasks.begin_task();
    ProgressTask* late = tasks.begin_task();
    ASSERT_TRUE(early && late);
    EXPECT_EQ(tasks.child_count(), 2u);
    tasks.end_task(early);
    // Without a window there is no notice to keep on show, so the task leaves the tree within
    // end_task, with no pump and no delay.
    EXPECT_EQ(tasks.child_count(), 1u);
    tasks.set_task_window(window);
    tasks.end_task(late);
    pump_messages();
    // The second task ended with a window present, so the full delay is allowed to pass before the
    // tree is checked.
    wait(1200);
    EXPECT_EQ(tasks.child_count(), 0u);
    EXPECT_EQ(tasks.notice_count(), 0u);
}

TEST_F(Tasks, ANoticeStillPostedWhenItsBarGoesIsFreedWithIt)
{
    {
        BackgroundTasks gone(frame, &bar);
        // The window is shared, but its user data still points to the fixture's bar, and that is
        // where the posted notice will be delivered.
        gone.set_task_window(window);
        EXPECT_TRUE(gone.begin_task());
        // Detached and destroyed before the pump, so the message outlives both its sender and the
        // notice it carries.
        gone.set_task_window(nullptr);
    }
    // The message arrives at a bar that never posted it.
    pump_messages();
    // The fixture's bar must refuse the notice without reading it, since its memory is already
    // freed.
    EXPECT_EQ(tasks.notice_count(), 0u);
}

// The conduit's HotSync steps, as the main window routes them, on the bar.
TEST_F(Tasks, HotSyncStepsShowOnTheCaptionBar)
{
    MainWindowParts parts;
    parts.top_bar = &tasks;
    MainWindowProtocol protocol(parts);
    if (!is_class_registered("TaskTestMain"))
        register_class({"TaskTestMain", main_window_proc, 0, 0});
    WindowHandle main = create_window("TaskTestMain", "", 0, 0, 0, 10, 10, nullptr, &protocol);
    ASSERT_TRUE(main);
    // Sends the step as the conduit would, then pumps, because the tasks pass their reports on to
    // the bar as posted messages.
    auto step = [&](uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0) {
        send_message(main, message, wparam, lparam);
        pump_messages();
        return shown();
    };
    EXPECT_EQ(step(QUIL_CONDUIT_NOTIFY),
        "Global Palm Sync started... Waiting for Quillstone conduit 0/100");
    EXPECT_EQ(step(QUIL_CONDUIT_SESSION_START), "Quillstone Palm Sync started 0/100");
    // The overall sync and the conduit's session are separate tasks; the session, begun later, is
    // the one on show.
    EXPECT_EQ(tasks.notice_count(), 2u);
    std::string status("Sending books", 13);
    CopyDataStruct record;
    record.dw_data = COPYDATA_STATUS_TEXT;
    // The length is 13, the characters alone, without a terminating zero.
    record.cb_data = uint32_t(status.size());
    record.lp_data = status.data();
    EXPECT_EQ(step(WM_COPYDATA, 0, intptr_t(&record)), "Sending books 0/100");
    // The total travels in wparam and the steps done in lparam, so 10 and 4 read as 4/10, or 40%.
    EXPECT_EQ(step(QUIL_CONDUIT_PROGRESS, 10, 4), "Sending books 4/10");
    EXPECT_EQ(utf8(bar.label3().text()), "40%");
    EXPECT_EQ(step(QUIL_CONDUIT_SUCCEEDED), "Quillstone Palm Sync successful 10/10");
    step(QUIL_CONDUIT_NOTIFY_ENDED);
    // Both tasks have ended by now, so a single delay clears the bar and the view's status
    // returns.
    wait(1200);
    EXPECT_EQ(tasks.notice_count(), 0u);
    EXPECT_EQ(tasks.child_count(), 0u);
    EXPECT_EQ(utf8(bar.label1().text()), "12 books");
    // The window was given a pointer to the local protocol, so it must go before that leaves
    // scope.
    destroy_window(main);
}

} // namespace
} // namespace quil
