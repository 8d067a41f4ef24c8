// The event loop: posted and sent messages between threads, the quit flag,
// window handles and classes, timers on the fake clock and the hooks for an
// outside main loop.
#include "platform/loop/event_loop.h"
#include "platform/sys/clock_sys.h"
#include "platform/sys/thread_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

namespace quil::platform {
namespace {

// Checks the event loop and the window table through their public calls, with real threads and,
// for timers, a fake clock. A window made by the fixture carries a pointer to a Seen:
// recording_proc stores it as user data at WM_CREATE and from then on appends message numbers and
// wparams to it. The tests pump the queue with peek_message and dispatch_message, then compare
// what was recorded. A Seen must outlive its window, because the destroy messages are written to
// it too.
struct Seen {
    std::vector<uint32_t> messages;
    std::vector<uintptr_t> wparams;
    void* create_param = nullptr;
};

intptr_t recording_proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    // The user data is set before it is read back below, so WM_CREATE is itself the first message
    // recorded. WM_NCCREATE comes earlier, while the user data is still 0.
    if (m == WM_CREATE) {
        auto* cs = reinterpret_cast<CreateStruct*>(lp);
        set_window_user_data(w, reinterpret_cast<intptr_t>(cs->create_params));
        static_cast<Seen*>(cs->create_params)->create_param = cs->create_params;
    }
    auto* seen = reinterpret_cast<Seen*>(window_user_data(w));
    if (seen && m != WM_NCCREATE) {
        seen->messages.push_back(m);
        seen->wparams.push_back(wp);
    }
    // A reply that depends on wparam lets a sender tell a real answer from the 0 of a failed send:
    // 21 gives 42.
    if (m == WM_USER + 5)
        return intptr_t(wp * 2);
    return def_window_proc(w, m, wp, lp);
}

class LoopTest : public ::testing::Test {
protected:
    // Runs once for the whole suite; a second registration of the same name would be refused.
    static void SetUpTestSuite()
    {
        WindowClass cls;
        cls.name = "QuilLoopTest";
        cls.proc = recording_proc;
        register_class(cls);
    }
    WindowHandle make(Seen& s)
    {
        return create_window("QuilLoopTest", "", 0, 0, 0, 0, 0, nullptr, &s);
    }
    void drain()
    {
        Message m;
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE))
            dispatch_message(m);
    }
};

TEST_F(LoopTest, ClassesAreRegisteredOnceAndWindowsGetCreateAndDestroy)
{
    WindowClass again;
    again.name = "QuilLoopTest";
    again.proc = recording_proc;
    // The name is already in the class map, and registering keeps the first entry.
    EXPECT_FALSE(register_class(again));
    EXPECT_EQ(create_window("NoSuchClass", "", 0, 0, 0, 0, 0, nullptr, nullptr), nullptr);
    Seen s;
    WindowHandle w = make(s);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(s.create_param, &s);
    EXPECT_TRUE(is_window(w));
    EXPECT_EQ(window_thread_id(w), current_thread_id());
    EXPECT_TRUE(post_message(w, WM_USER, 0, 0)); // primes this thread's look-up cache
    EXPECT_TRUE(destroy_window(w));
    EXPECT_FALSE(is_window(w));
    // The queue found by the first post is still in this thread's cache. Freeing the slot moved
    // the window epoch, which forces a new look-up, and that one finds no window.
    EXPECT_FALSE(post_message(w, WM_USER, 0, 0)); // a stale handle is refused
    // WM_USER is missing because it was posted but never dispatched before the window went.
    EXPECT_EQ((std::vector<uint32_t> {WM_CREATE, WM_DESTROY, WM_NCDESTROY}), s.messages);
    Message m;
    EXPECT_FALSE(peek_message(m, nullptr, 0, 0, PM_REMOVE)); // its message went with it
    // A new window in the same table slot gets a different handle.
    Seen s2;
    WindowHandle w2 = make(s2);
    EXPECT_NE(w2, w);
    EXPECT_FALSE(post_message(w, WM_USER, 0, 0));
    EXPECT_TRUE(post_message(w2, WM_USER, 0, 0));
    destroy_window(w2);
}

TEST_F(LoopTest, PostedMessagesKeepOrderAndFiltersPickByRange)
{
    Seen s;
    WindowHandle w = make(s);
    // Drops the WM_CREATE entries, so that the lists hold only what is posted below.
    s.messages.clear();
    s.wparams.clear();
    post_message(w, WM_APP + 1, 1, 0);
    post_message(w, WM_USER + 1, 2, 0);
    post_message(w, WM_APP + 2, 3, 0);
    Message m;
    // The range is 0x0400 to 0x040A, so the WM_APP messages (0x8000 and up) are passed over and
    // the second post is found first. PM_NOREMOVE leaves it queued for the next peek.
    ASSERT_TRUE(peek_message(m, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
    EXPECT_EQ(m.wparam, 2u);
    ASSERT_TRUE(peek_message(m, w, WM_USER, WM_USER + 10, PM_REMOVE));
    dispatch_message(m);
    drain();
    // The filtered message was dispatched first; the other two follow in the order they were
    // posted.
    EXPECT_EQ((std::vector<uintptr_t> {2, 1, 3}), s.wparams);
    post_quit_message(7);
    ASSERT_EQ(get_message(m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wparam, 7u);
    destroy_window(w);
}

TEST_F(LoopTest, WorkersPostAndSendToTheWindowThread)
{
    Seen s;
    WindowHandle w = make(s);
    s.messages.clear();
    constexpr int WORKERS = 4, EACH = 200;
    std::atomic<int> sent_ok {0};
    std::vector<std::thread> workers;
    for (int k = 0; k < WORKERS; ++k)
        workers.emplace_back([&, k] {
            for (int i = 0; i < EACH; ++i)
                post_message(w, WM_APP, uintptr_t(k), 0);
            // Returns only after the window's thread has run the procedure, so each worker adds to
            // sent_ok after its reply has arrived.
            if (send_message(w, WM_USER + 5, 21, 0) == 42)
                sent_ok++;
        });
    int posted = 0, replies = 0;
    Message m;
    // Both counts are needed: the last posted message may be out of the queue while a worker still
    // waits for its reply or has yet to count it.
    while (posted < WORKERS * EACH || sent_ok.load() < WORKERS) {
        // Sent messages run inside get_message; posted ones come out of it.
        if (peek_message(m, nullptr, 0, 0, PM_REMOVE)) {
            posted += m.message == WM_APP;
            dispatch_message(m);
        } else {
            // The wait is bounded because a worker raising sent_ok puts nothing in this queue;
            // without the 50 ms limit the loop could sleep on after the last reply.
            msg_wait_for_multiple(nullptr, 0, 50);
        }
        // Reading the list needs no lock, as the window procedure runs on this thread even for
        // messages sent by the workers.
        replies = int(std::count(s.messages.begin(), s.messages.end(), WM_USER + 5));
    }
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(posted, WORKERS * EACH);
    EXPECT_EQ(replies, WORKERS);
    destroy_window(w);
}

TEST_F(LoopTest, SendToAWindowWhoseThreadEndsReturnsZeroAndItsWindowsGo)
{
    std::atomic<WindowHandle> w {nullptr};
    // Declared outside the thread because the windows are destroyed as the thread ends, and their
    // last messages are still written here.
    Seen s;
    std::thread owner([&] {
        w = make(s);
        // Ends without ever reading its queue.
    });
    owner.join();
    EXPECT_FALSE(is_window(w.load()));
    // The procedure would have answered 2 for a wparam of 1, so 0 shows that it did not run.
    EXPECT_EQ(send_message(w.load(), WM_USER + 5, 1, 0), 0);
    EXPECT_FALSE(post_message(w.load(), WM_USER, 0, 0));
}

// Global because a TimerProc is a plain function pointer and has no argument for a context.
std::atomic<int> g_timer_calls {0};
void count_timer(WindowHandle, uint32_t, uintptr_t, uint32_t)
{
    g_timer_calls++;
}

TEST_F(LoopTest, TimersFireOnTheFakeClockOncePerDueTick)
{
    g_timer_calls = 0;
    FakeClock clock(1000);
    set_loop_clock(&clock);
    Seen s;
    WindowHandle w = make(s);
    s.messages.clear();
    EXPECT_EQ(next_timer_due_ms(), -1);
    // Due at 1100 on the fake clock, which starts at 1000.
    EXPECT_EQ(set_timer(w, 77, 100, nullptr), 77u);
    EXPECT_EQ(next_timer_due_ms(), 100);
    Message m;
    EXPECT_FALSE(peek_message(m, nullptr, 0, 0, PM_REMOVE));
    // 1099, one millisecond short of the due time.
    clock.advance(99);
    EXPECT_FALSE(peek_message(m, nullptr, 0, 0, PM_REMOVE));
    clock.advance(401); // five intervals late: still one tick
    drain();
    EXPECT_EQ(std::count(s.messages.begin(), s.messages.end(), WM_TIMER), 1);
    // The clock stands at 1500 and the next tick is due at 1600; the ticks missed in between are
    // not made up.
    EXPECT_EQ(next_timer_due_ms(), 100);
    clock.advance(100);
    drain();
    EXPECT_EQ(std::count(s.messages.begin(), s.messages.end(), WM_TIMER), 2);
    EXPECT_TRUE(kill_timer(w, 77));
    EXPECT_FALSE(kill_timer(w, 77));
    clock.advance(1000);
    drain();
    EXPECT_EQ(std::count(s.messages.begin(), s.messages.end(), WM_TIMER), 2);

    // A thread timer with a procedure; a forged WM_TIMER never calls it.
    uintptr_t id = set_timer(nullptr, 0, 5, count_timer);
    ASSERT_NE(id, 0u);
    // The interval asked for is 5, below USER_TIMER_MINIMUM; a move of 10 makes the timer due even
    // if the interval is raised to that minimum.
    clock.advance(10);
    drain();
    EXPECT_EQ(g_timer_calls.load(), 1);
    post_message(nullptr, WM_TIMER, 999, reinterpret_cast<intptr_t>(&count_timer));
    drain();
    EXPECT_EQ(g_timer_calls.load(), 1);
    kill_timer(nullptr, id);
    destroy_window(w);
    // The clock is a local object, so it must be taken out of use before it goes out of scope.
    set_loop_clock(nullptr);
}

// One move of the clock must wake the loop asleep in its wait. A lost wake-up
// fails within seconds with a message (a posted message then ends the loop
// thread) instead of spinning until the test's time-out.
TEST_F(LoopTest, BlockedLoopWakesWhenTheFakeClockMakesATimerDue)
{
    FakeClock clock(0);
    set_loop_clock(&clock);
    std::atomic<uint32_t> loop_thread {0};
    std::atomic<bool> done {false};
    // get_message returns 1, 0 or -1, so -2 means that it has not returned.
    int result = -2;
    Message got {};
    std::thread loop([&] {
        // The timer is set before loop_thread is published. The main thread waits for that, so the
        // clock cannot move first and push the due time from 50 to 100.
        set_timer(nullptr, 0, 50, nullptr);
        loop_thread = current_thread_id();
        result = get_message(got, nullptr, 0, 0);
        done = true;
    });
    while (loop_thread.load() == 0)
        std::this_thread::yield();
    sleep_ms(20); // the loop is most likely asleep by now; awake, it must see the timer too
    clock.advance(50);
    // The deadline runs on the steady clock, since the loop clock stands still unless the test
    // moves it.
    const int64_t give_up = steady_ms() + 5000;
    while (!done && steady_ms() < give_up)
        sleep_ms(1);
    // Taken before the rescue post below, which would make get_message return and set done as
    // well.
    const bool woken = done;
    if (!woken)
        post_thread_message(loop_thread, WM_APP, 0, 0);
    loop.join();
    // Restored before the assertion, which leaves the test at once when it fails.
    set_loop_clock(nullptr);
    ASSERT_TRUE(woken) << "the loop slept on after the fake clock made its timer due";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(got.message, uint32_t(WM_TIMER));
}

TEST_F(LoopTest, WaitWithMessagesReturnsForObjectsInputOrTimeOut)
{
    SysHandle e = event_create(true, false, nullptr, nullptr);
    EXPECT_EQ(msg_wait_for_multiple(&e, 1, 0), WAIT_TIMEOUT);
    event_set(e);
    EXPECT_EQ(msg_wait_for_multiple(&e, 1, INFINITE_WAIT), WAIT_OBJECT_0);
    // With the event unset again, only the posted message can end the next wait.
    event_reset(e);
    uint32_t me = current_thread_id();
    std::thread poster([&] { post_thread_message(me, WM_APP + 3, 0, 0); });
    // With one handle, index 0 stands for the event and index 1 for message input.
    EXPECT_EQ(msg_wait_for_multiple(&e, 1, INFINITE_WAIT), WAIT_OBJECT_0 + 1);
    poster.join();
    Message m;
    // The wait only reports the message; it is still in the queue to be taken here.
    ASSERT_TRUE(peek_message(m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 3);
    EXPECT_EQ(m.window, nullptr);
    close_handle(e);
}

TEST_F(LoopTest, OutsideLoopIsWokenOnceUntilRearmed)
{
    std::atomic<int> calls {0};
    // A thread of its own brings a fresh queue, so neither the descriptor nor the callback stays
    // on the main thread's queue.
    std::thread t([&] {
        int fd = queue_wake_fd();
        set_queue_wake_callback(
            [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); }, &calls);
        uint32_t me = current_thread_id();
        std::thread poster([&] {
            post_thread_message(me, WM_APP, 0, 0);
            post_thread_message(me, WM_APP, 1, 0);
        });
        // The callback runs on the posting thread, so after the join the count is final.
        poster.join();
        pollfd p {fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        // Two posts give one call, because the first one uses up the notice.
        EXPECT_EQ(calls.load(), 1);
        Message m;
        rearm_queue_wake(); // input still waiting: notice again at once
        EXPECT_EQ(calls.load(), 2);
        while (peek_message(m, nullptr, 0, 0, PM_REMOVE)) { }
        rearm_queue_wake();
        // The queue was empty at the second rearm, so the descriptor is no longer readable and no
        // further call was made.
        EXPECT_EQ(poll(&p, 1, 0), 0);
        EXPECT_EQ(calls.load(), 2);
    });
    t.join();
}

} // namespace
} // namespace quil::platform
