// Threads, waits and the waitable objects of the system layer.
#include "platform/sys/clock_sys.h"
#include "platform/sys/sync_objects.h"
#include "platform/sys/thread_sys.h"
#include "platform/sys/timezone_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace quil::platform {
namespace {

// Exercises the threads, mutexes, events, semaphores, clocks and time zone rules of the system
// layer. Several thread tests share a Gate, whose manual-reset event holds the worker back until
// the test sets it; the worker then counts its run and the test waits on the thread's handle. The
// worker uses the Gate through a bare pointer, so a test must see it end, or end it before it
// starts, before the Gate goes out of scope and closes the event.
struct Gate {
    SysHandle go = event_create(true, false, nullptr, nullptr);
    std::atomic<int> ran {0};
    char name[16] = {};
    ~Gate() { close_handle(go); }
};

// Copies its own thread name into the Gate before waiting, so the name can be read once the thread
// has ended. The buffer fits the Linux limit of 15 bytes and a terminator. The return value
// becomes the thread's exit code.
uint32_t wait_for_gate(void* p)
{
    auto* g = static_cast<Gate*>(p);
    pthread_getname_np(pthread_self(), g->name, sizeof g->name);
    wait_one(g->go, INFINITE_WAIT);
    g->ran++;
    return 42;
}

TEST(Threads, SuspendedNamedThreadRunsAfterResumeAndReportsItsExitCode)
{
    Gate g;
    uint32_t id = 0;
    // The true asks for a suspended start: the body must not touch the Gate before the resume.
    SysHandle t = thread_create(wait_for_gate, &g, "AVeryLongThreadNameIndeed", true, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(thread_id_of(t), id);
    uint32_t code = 0;
    // Asking a thread that has not ended succeeds and gives STILL_ACTIVE, so the code alone tells
    // whether it is over.
    ASSERT_TRUE(thread_exit_code(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(wait_one(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(g.ran.load(), 0);
    EXPECT_TRUE(thread_resume(t));
    // The event stays set, so it makes no difference whether the worker reaches its wait before or
    // after this.
    event_set(g.go);
    EXPECT_EQ(wait_one(t, INFINITE_WAIT), WAIT_OBJECT_0);
    ASSERT_TRUE(thread_exit_code(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(g.ran.load(), 1);
    EXPECT_STREQ(g.name, "AVeryLongThread"); // cut to 15 bytes
    close_handle(t);
}

TEST(Threads, NeverStartedThreadCanBeEndedFromOutsideButRunningOneCannot)
{
    Gate g;
    SysHandle s = thread_create(wait_for_gate, &g, "x", true, nullptr);
    // The body has not begun, so the thread can be ended with the given exit code and ran stays 0.
    EXPECT_TRUE(thread_terminate(s, 7));
    uint32_t code = 0;
    thread_exit_code(s, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(g.ran.load(), 0);
    SysHandle r = thread_create(wait_for_gate, &g, nullptr, false, nullptr);
    // Once running, the thread can be neither ended nor suspended from outside; it has to be let
    // through the gate to finish.
    EXPECT_FALSE(thread_terminate(r, 1));
    EXPECT_FALSE(thread_suspend(r));
    event_set(g.go);
    EXPECT_EQ(wait_one(r, INFINITE_WAIT), WAIT_OBJECT_0);
    close_handle(s);
    close_handle(r);
}

TEST(Threads, PriorityIsKeptAndBadValuesAreRefused)
{
    Gate g;
    SysHandle t = thread_create(wait_for_gate, &g, "p", true, nullptr);
    EXPECT_TRUE(thread_set_priority(t, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(thread_priority(t), THREAD_PRIORITY_LOWEST);
    EXPECT_FALSE(thread_set_priority(t, 7));
    thread_resume(t);
    event_set(g.go);
    wait_one(t, INFINITE_WAIT);
    close_handle(t);
    EXPECT_EQ(thread_create(nullptr, nullptr, nullptr, false, nullptr), nullptr);
}

// On Linux the nice value belongs to each thread, and 0 means the caller, so this reads the
// priority of the thread itself.
uint32_t read_nice(void* p)
{
    *static_cast<int*>(p) = getpriority(PRIO_PROCESS, 0);
    return 0;
}

TEST(Threads, PriorityGivenWhileSuspendedHoldsFromTheFirstInstructionAndIsNotInherited)
{
    // Lies outside the nice range of -20 to 19, so a body that never ran cannot pass for a result.
    int seen = -100;
    SysHandle t = thread_create(read_nice, &seen, "Low", true, nullptr);
    ASSERT_TRUE(thread_set_priority(t, THREAD_PRIORITY_LOWEST));
    thread_resume(t);
    wait_one(t, INFINITE_WAIT);
    close_handle(t);
    EXPECT_EQ(seen, 10); // lowering is always allowed
    // A later normal thread (perhaps on the same reused system thread) runs
    // at normal priority again.
    for (int i = 0; i < 3; ++i) {
        seen = -100;
        SysHandle n = thread_create(read_nice, &seen, "Normal", false, nullptr);
        wait_one(n, INFINITE_WAIT);
        close_handle(n);
        EXPECT_EQ(seen, 0);
    }
}

uint32_t exit_hook_thread(void* p)
{
    // The lambda captures nothing; the counter reaches it through the second argument. The hook is
    // added by the thread whose end it is to follow.
    add_thread_exit_hook([](void* q) { static_cast<std::atomic<int>*>(q)->fetch_add(1); }, p);
    return 0;
}

TEST(Threads, ExitHooksRunWhenTheThreadEndsAndManyShortThreadsAllFinish)
{
    std::atomic<int> hooks {0};
    for (int round = 0; round < 50; ++round) {
        SysHandle t = thread_create(exit_hook_thread, &hooks, "h", false, nullptr);
        // Hooks have to run before the handle is signalled. Otherwise the count after the loop
        // could miss the last one, and a late hook could touch a counter that is gone.
        ASSERT_EQ(wait_one(t, INFINITE_WAIT), WAIT_OBJECT_0);
        close_handle(t);
    }
    EXPECT_EQ(hooks.load(), 50);
}

uint32_t take_and_leave(void* p)
{
    wait_one(static_cast<SysHandle>(p), INFINITE_WAIT);
    return 0; // ends owning the mutex
}

TEST(Mutexes, RecursiveOwnershipOwnerCheckAndAbandonment)
{
    SysHandle m = mutex_create(nullptr, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0);
    // The owner may take the mutex again at once, but each wait needs its own release: two waits,
    // two releases, and the third is refused.
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex_release(m));
    EXPECT_TRUE(mutex_release(m));
    EXPECT_FALSE(mutex_release(m)); // not the owner any more

    SysHandle t = thread_create(take_and_leave, m, nullptr, false, nullptr);
    wait_one(t, INFINITE_WAIT);
    close_handle(t);
    // The abandoned result still hands over ownership, so a release has to follow as after a
    // normal wait.
    EXPECT_EQ(wait_one(m, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(mutex_release(m));
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0); // abandonment is reported once
    mutex_release(m);
    close_handle(m);
}

TEST(Mutexes, NamedObjectsAreSharedAndKindsDoNotMix)
{
    bool existed = true;
    SysHandle a = mutex_create("quil-test-named", &existed);
    EXPECT_FALSE(existed);
    SysHandle b = mutex_create("quil-test-named", &existed);
    EXPECT_TRUE(existed);
    // Both calls give the same handle value, yet each counts as an open of its own and needs its
    // own close.
    EXPECT_EQ(a, b);
    // The name is already taken by a mutex, so no event can be made under it.
    EXPECT_EQ(event_create(true, false, "quil-test-named", nullptr), nullptr);
    close_handle(b);
    close_handle(a);
    SysHandle c = mutex_create("quil-test-named", &existed);
    EXPECT_FALSE(existed); // the name went with the last handle
    close_handle(c);
}

TEST(Waits, EventsSemaphoresTimeOutsAndMultipleObjects)
{
    // The first argument selects manual reset: such an event lets waits through until event_reset,
    // while the other kind is cleared by the first wait it satisfies.
    SysHandle manual = event_create(true, false, nullptr, nullptr);
    SysHandle automatic = event_create(false, false, nullptr, nullptr);
    // Starts with a count of 1 and may not pass 2.
    SysHandle sem = semaphore_create(1, 2, nullptr, nullptr);
    EXPECT_EQ(wait_one(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(wait_one(manual, 20), WAIT_TIMEOUT);
    event_set(manual);
    EXPECT_EQ(wait_one(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(manual, 0), WAIT_OBJECT_0); // stays set
    event_set(automatic);
    EXPECT_EQ(wait_one(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(automatic, 0), WAIT_TIMEOUT);

    EXPECT_EQ(wait_one(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(sem, 0), WAIT_TIMEOUT);
    int32_t prev = -1;
    // Raises the count from 0 to 2 and hands back the count before. One more would make 3, so the
    // next release is refused and changes nothing.
    EXPECT_TRUE(semaphore_release(sem, 2, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(semaphore_release(sem, 1, nullptr)); // would pass the maximum

    event_reset(manual);
    SysHandle set[3] = {manual, automatic, sem};
    // Both events are clear, so only the semaphore at index 2 is ready. This wait takes one of its
    // two counts.
    EXPECT_EQ(wait_multiple(set, 3, false, 0), WAIT_OBJECT_0 + 2);
    // A wait for all that times out must take nothing: the semaphore's last count is still needed
    // by the successful wait below.
    EXPECT_EQ(wait_multiple(set, 3, true, 0), WAIT_TIMEOUT);
    EXPECT_EQ(wait_multiple(set, 0, false, 0), WAIT_FAILED);
    event_set(manual);
    event_set(automatic);
    EXPECT_EQ(wait_multiple(set, 3, true, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(automatic, 0), WAIT_TIMEOUT); // taken by the wait for all

    // A waiter is woken by another thread's signal.
    event_reset(manual);
    // The short sleep lets the main thread reach its wait first; if it does not, the event stays
    // set and the wait still succeeds.
    std::thread setter([&] {
        sleep_ms(5);
        event_set(manual);
    });
    EXPECT_EQ(wait_one(manual, INFINITE_WAIT), WAIT_OBJECT_0);
    setter.join();
    close_handle(manual);
    close_handle(automatic);
    close_handle(sem);
}

// Each clock against the system library's reading of the same clock, then
// the two against each other over one sleep. The margins are far wider than
// any scheduling delay; a wrong clock, unit or origin misses them by far.
TEST(Clocks, SystemTimeAndSteadyClockAreConsistent)
{
    using namespace std::chrono;
    constexpr uint64_t UNIX_EPOCH_100NS = 116444736000000000ull;
    const int64_t library_100ns
        = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // System time counts units of 100 ns from 1601. The constant is the start of 1970 on that
    // scale: 11644473600 seconds times 10000000.
    const uint64_t system_start = system_time_100ns();
    // Stops the test here if the time is too small, as the unsigned subtraction below would wrap.
    ASSERT_GT(system_start, UNIX_EPOCH_100NS) << "system time before 1970";
    // The margin of 10000000 units is one second; dividing by 10000 turns units into milliseconds.
    EXPECT_LT(std::llabs(int64_t(system_start - UNIX_EPOCH_100NS) - library_100ns), 10000000)
        << "system time is " << (int64_t(system_start - UNIX_EPOCH_100NS) - library_100ns) / 10000
        << " ms away from the system clock";
    const int64_t library_ms
        = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    const int64_t steady_start = steady_ms();
    EXPECT_LT(std::llabs(steady_start - library_ms), 1000)
        << "steady clock is " << steady_start - library_ms << " ms away from the monotonic clock";
    EXPECT_LT(uint32_t(steady_ms()) - tick_count(), 1000u)
        << "the tick count is not the steady clock";

    sleep_ms(50);
    const int64_t steady_passed = steady_ms() - steady_start;
    const int64_t system_passed = int64_t(system_time_100ns() - system_start) / 10000;
    EXPECT_GE(steady_passed, 50) << "steady clock";
    EXPECT_GE(system_passed, 50) << "system time";
    EXPECT_LT(std::llabs(steady_passed - system_passed), 1000)
        << "over one sleep the steady clock moved " << steady_passed << " ms, system time "
        << system_passed << " ms";
}

TEST(TimeZones, OffsetsAndLocalToUtcFollowTheZoneRules)
{
    {
        // In this notation offsets count westward, so -1 means one hour ahead of UTC. Summer time
        // runs from the last Sunday of March to the last Sunday of October, ending at 3 o'clock.
        quil::test::ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        timezone_reload();
        int32_t off = 0;
        ASSERT_TRUE(local_offset_at(1104924600, &off)); // 2005-01-05 11:30 UTC
        EXPECT_EQ(off, 3600);
        ASSERT_TRUE(local_offset_at(1120563000, &off)); // 2005-07-05 11:30 UTC
        EXPECT_EQ(off, 7200);
        int64_t utc = 0;
        // Local seconds are UTC seconds plus the offset, so adding 3600 in winter and 7200 in
        // summer must lead back to the starting values.
        ASSERT_TRUE(local_to_utc_seconds(1104924600 + 3600, &utc));
        EXPECT_EQ(utc, 1104924600);
        ASSERT_TRUE(local_to_utc_seconds(1120563000 + 7200, &utc));
        EXPECT_EQ(utc, 1120563000);
    }
    // Comes after the block, when the TZ override has ended, so that later tests do not go on with
    // the rules set there.
    timezone_reload();
}

} // namespace
} // namespace quil::platform
