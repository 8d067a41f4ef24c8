// The timer table of a window, driven by the event loop on a fake clock.
#include "core/thread/window_timers.h"
#include "platform/loop/event_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace quil {
namespace {

// Timers run end to end on a fake clock: moving it forward makes the message loop produce timer
// messages, and this procedure passes their ids to the timer table kept in the window's user data,
// which calls the handler. The fixture has to install the clock, attach the window and store the
// table before any tick can arrive. Time then moves in small steps with the queue emptied after
// each, and tests compare the handlers' counts with the table's records.
intptr_t timer_window_proc(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == platform::WM_TIMER)
        if (auto* t = reinterpret_cast<WindowTimers*>(platform::window_user_data(w)))
            t->on_timer(TimerId(wp));
    return platform::def_window_proc(w, m, wp, lp);
}

struct Counter : TimerHandler {
    void on_timer(WindowTimers&, TimerId id) override { ids.push_back(id); }
    std::vector<TimerId> ids;
};

// Stops its own timer from inside the callback.
struct SelfStopper : TimerHandler {
    void on_timer(WindowTimers& t, TimerId) override
    {
        ++calls;
        // The record disappears while the table is still inside this callback. Passing the test's
        // own variable lets stop set it to NO_TIMER.
        t.stop(*id);
    }
    TimerId* id = nullptr;
    int calls = 0;
};

class WindowTimersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static local registers the class once per process, while each test creates a window
        // of its own.
        static bool registered = [] {
            platform::WindowClass cls;
            cls.name = "QuilTimerTest";
            cls.proc = timer_window_proc;
            return platform::register_class(cls);
        }();
        ASSERT_TRUE(registered);
        platform::set_loop_clock(&m_clock);
        m_window = platform::create_window("QuilTimerTest", "", 0, 0, 0, 0, 0, nullptr, nullptr);
        m_timers.attach_window(m_window);
        // Messages sent while the window was being created found no table here, which is why the
        // procedure checks for null.
        platform::set_window_user_data(m_window, reinterpret_cast<intptr_t>(&m_timers));
    }
    void TearDown() override
    {
        platform::destroy_window(m_window);
        platform::set_loop_clock(nullptr);
    }
    void run_for(int64_t ms)
    {
        // The clock moves in 10 ms steps, so a length that is not a multiple rounds up: 25 would
        // run 30 ms. Emptying the queue after each step keeps ticks from merging, as they could in
        // one large jump.
        for (int64_t t = 0; t < ms; t += 10) {
            m_clock.advance(10);
            platform::Message m;
            while (platform::peek_message(m, nullptr, 0, 0, platform::PM_REMOVE))
                platform::dispatch_message(m);
        }
    }

    platform::FakeClock m_clock;
    platform::WindowHandle m_window = nullptr;
    WindowTimers m_timers;
};

TEST_F(WindowTimersTest, OneShotFiresOnceAndStaysUntilStopped)
{
    Counter c;
    TimerId id = NO_TIMER;
    ASSERT_TRUE(m_timers.start_once(&c, 100, id, true));
    EXPECT_EQ(id, reinterpret_cast<TimerId>(&c)); // the handler's address is the id
    EXPECT_TRUE(m_timers.any_active());
    // This is ten times the interval, so a single recorded id shows that the timer did not repeat.
    run_for(1000);
    ASSERT_EQ(c.ids.size(), 1u);
    EXPECT_EQ(c.ids[0], id);
    EXPECT_EQ(m_timers.count(), 1u); // killed, but kept
    EXPECT_FALSE(m_timers.any_active());
    m_timers.stop(id);
    EXPECT_EQ(id, NO_TIMER);
    EXPECT_EQ(m_timers.count(), 0u);
    m_timers.stop(id); // nothing to do
}

TEST_F(WindowTimersTest, RepeatingTimerTicksUntilStoppedAndRestartReplacesIt)
{
    Counter a, b;
    TimerId id = NO_TIMER;
    ASSERT_TRUE(m_timers.start_repeating(&a, 100, id));
    run_for(350);
    // Ticks come at 100, 200 and 300 ms; the next would be at 400, after the 350 ms run.
    EXPECT_EQ(a.ids.size(), 3u);
    ASSERT_TRUE(m_timers.start_repeating(&b, 50, id)); // stops a's timer first
    EXPECT_EQ(id, reinterpret_cast<TimerId>(&b));
    EXPECT_EQ(m_timers.count(), 1u);
    run_for(200);
    EXPECT_EQ(a.ids.size(), 3u);
    // Ticks every 50 ms over 200 ms give 4, while a's count stays at 3 because its timer was
    // stopped.
    EXPECT_EQ(b.ids.size(), 4u);
    m_timers.stop(id);
    run_for(200);
    EXPECT_EQ(b.ids.size(), 4u);
}

TEST_F(WindowTimersTest, MessagesForStoppedTimersAndSelfStoppingHandlers)
{
    Counter c;
    m_timers.on_timer(12345); // no record: nothing happens
    SelfStopper s;
    TimerId id = NO_TIMER;
    s.id = &id;
    ASSERT_TRUE(m_timers.start_repeating(&s, 20, id));
    run_for(200);
    // A 20 ms timer would tick ten times in 200 ms, so one call shows that stopping from inside
    // the handler took effect.
    EXPECT_EQ(s.calls, 1);
    EXPECT_EQ(id, NO_TIMER);
    EXPECT_EQ(m_timers.count(), 0u);
}

TEST_F(WindowTimersTest, FreeIdAndUnknownIdsInStop)
{
    EXPECT_EQ(m_timers.free_id(), 0);
    TimerRecord r;
    Counter c;
    r.handler = &c;
    r.interval = 10;
    TimerId id = NO_TIMER;
    ASSERT_TRUE(m_timers.add(r, id));
    EXPECT_EQ(m_timers.free_id(), 0); // no record holds 0
    // This id is in no record, and stop clears the caller's variable only when it finds one.
    TimerId other = 999;
    m_timers.stop(other);
    EXPECT_EQ(other, 999); // no record: the variable stays
    m_timers.stop(id);
    m_timers.set_state(3);
    EXPECT_EQ(m_timers.state(), 3u);
}

} // namespace
} // namespace quil
