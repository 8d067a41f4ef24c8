// Threads, waits and the waitable objects of the system layer.
#include "platform/sys/clock_sys.h"
#include "platform/sys/sync_objects.h"
#include "platform/sys/thread_sys.h"
#include "platform/sys/timezone_sys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

namespace quil::platform {
namespace {

struct Gate {
    SysHandle go = event_create(true, false, nullptr, nullptr);
    std::atomic<int> ran {0};
    char name[16] = {};
    ~Gate() { close_handle(go); }
};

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
    SysHandle t = thread_create(wait_for_gate, &g, "AVeryLongThreadNameIndeed", true, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(thread_id_of(t), id);
    uint32_t code = 0;
    ASSERT_TRUE(thread_exit_code(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(wait_one(t, 0), WAIT_TIMEOUT);
    EXPECT_EQ(g.ran.load(), 0);
    EXPECT_TRUE(thread_resume(t));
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
    EXPECT_TRUE(thread_terminate(s, 7));
    uint32_t code = 0;
    thread_exit_code(s, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(g.ran.load(), 0);
    SysHandle r = thread_create(wait_for_gate, &g, nullptr, false, nullptr);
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

uint32_t read_nice(void* p)
{
    *static_cast<int*>(p) = getpriority(PRIO_PROCESS, 0);
    return 0;
}

TEST(Threads, PriorityGivenWhileSuspendedHoldsFromTheFirstInstructionAndIsNotInherited)
{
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
    add_thread_exit_hook([](void* q) { static_cast<std::atomic<int>*>(q)->fetch_add(1); }, p);
    return 0;
}

TEST(Threads, ExitHooksRunWhenTheThreadEndsAndManyShortThreadsAllFinish)
{
    std::atomic<int> hooks {0};
    for (int round = 0; round < 50; ++round) {
        SysHandle t = thread_create(exit_hook_thread, &hooks, "h", false, nullptr);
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
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(mutex_release(m));
    EXPECT_TRUE(mutex_release(m));
    EXPECT_FALSE(mutex_release(m)); // not the owner any more

    SysHandle t = thread_create(take_and_leave, m, nullptr, false, nullptr);
    wait_one(t, INFINITE_WAIT);
    close_handle(t);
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
    EXPECT_EQ(a, b);
    EXPECT_EQ(event_create(true, false, "quil-test-named", nullptr), nullptr);
    close_handle(b);
    close_handle(a);
    SysHandle c = mutex_create("quil-test-named", &existed);
    EXPECT_FALSE(existed); // the name went with the last handle
    close_handle(c);
}

TEST(Waits, EventsSemaphoresTimeOutsAndMultipleObjects)
{
    SysHandle manual = event_create(true, false, nullptr, nullptr);
    SysHandle automatic = event_create(false, false, nullptr, nullptr);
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
    EXPECT_TRUE(semaphore_release(sem, 2, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(semaphore_release(sem, 1, nullptr)); // would pass the maximum

    event_reset(manual);
    SysHandle set[3] = {manual, automatic, sem};
    EXPECT_EQ(wait_multiple(set, 3, false, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(wait_multiple(set, 3, true, 0), WAIT_TIMEOUT);
    EXPECT_EQ(wait_multiple(set, 0, false, 0), WAIT_FAILED);
    event_set(manual);
    event_set(automatic);
    EXPECT_EQ(wait_multiple(set, 3, true, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(automatic, 0), WAIT_TIMEOUT); // taken by the wait for all

    // A waiter is woken by another thread's signal.
    event_reset(manual);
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

TEST(Clocks, SystemTimeAndSteadyClockAreConsistent)
{
    uint64_t ft = system_time_100ns();
    EXPECT_GT(ft, 116444736000000000ull + 1700000000ull * 10000000ull); // after 2023
    int64_t a = steady_ms();
    sleep_ms(2);
    EXPECT_GE(steady_ms(), a);
}

TEST(TimeZones, OffsetsAndLocalToUtcFollowTheZoneRules)
{
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    timezone_reload();
    int32_t off = 0;
    ASSERT_TRUE(local_offset_at(1104924600, &off)); // 2005-01-05 11:30 UTC
    EXPECT_EQ(off, 3600);
    ASSERT_TRUE(local_offset_at(1120563000, &off)); // 2005-07-05 11:30 UTC
    EXPECT_EQ(off, 7200);
    int64_t utc = 0;
    ASSERT_TRUE(local_to_utc_seconds(1104924600 + 3600, &utc));
    EXPECT_EQ(utc, 1104924600);
    ASSERT_TRUE(local_to_utc_seconds(1120563000 + 7200, &utc));
    EXPECT_EQ(utc, 1120563000);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    timezone_reload();
}

} // namespace
} // namespace quil::platform
