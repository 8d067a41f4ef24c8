// ThreadObject result senses and the lock and wait wrappers.
#include "core/thread/locks.h"
#include "core/thread/thread_object.h"
#include "platform/sys/thread_sys.h"

#include <gtest/gtest.h>

#include <atomic>

namespace quil {
namespace {

// Threads held on events exercise the thread, lock and wait wrappers, whose results differ in
// sense: starting, resuming, suspending and terminating a thread object return true on failure,
// while locking and waiting return true on success. The worker blocks until its event is set, then
// counts one run and returns its code, so a test can examine it both while it runs and after it
// ends. Waits over several handles return an index instead, with -1 for a time-out or an empty
// array.
struct Worker : ThreadObject {
    Worker() { bind_self(run); }
    static uint32_t run(void* p)
    {
        auto* self = static_cast<Worker*>(p);
        self->go.wait(-1);
        self->runs++;
        return self->code;
    }
    Event go;
    std::atomic<int> runs {0};
    uint32_t code = 5;
};

TEST(ThreadObjects, StartResultSensesAndJoin)
{
    ThreadObject none;
    EXPECT_TRUE(none.start("NoProcedure", 0)); // true: failure
    EXPECT_EQ(none.handle(), nullptr);
    // Without a thread the id reads as all ones, which the started worker below must not return.
    EXPECT_EQ(none.thread_id(), 0xFFFFFFFFu);
    EXPECT_TRUE(none.resume());
    EXPECT_TRUE(none.suspend());
    EXPECT_TRUE(none.terminate(1));
    EXPECT_TRUE(none.is_running()); // no handle reads as running

    // The cast gives both list elements the type const char*; a bare nullptr would stop the list's
    // type from being deduced.
    for (const char* name : {"RescanThread", static_cast<const char*>(nullptr)}) {
        Worker w;
        w.go.create(nullptr, nullptr);
        EXPECT_FALSE(w.start(name, -2)); // false: success
        ASSERT_NE(w.handle(), nullptr);
        EXPECT_NE(w.thread_id(), 0xFFFFFFFFu);
        EXPECT_TRUE(w.is_running());
        // A zero time-out only polls, and the thread is still blocked on its event.
        EXPECT_FALSE(wait_for_handle(w.handle(), 0));
        w.go.set();
        // The run count and exit code are settled only once the thread has ended, so this wait has
        // to come before they are read.
        EXPECT_TRUE(wait_for_handle(w.handle(), -1));
        EXPECT_FALSE(w.is_running());
        uint32_t code = 0;
        EXPECT_TRUE(w.exit_code(&code));
        EXPECT_EQ(code, 5u);
        EXPECT_EQ(w.runs.load(), 1);
        w.close();
        EXPECT_EQ(w.handle(), nullptr);
    }
}

TEST(ThreadObjects, SuspendedThreadCanBeHeldAndTerminatedBeforeItRuns)
{
    Worker w;
    w.go.create(nullptr, nullptr);
    // With the event already set, the thread would count a run as soon as it was let go, so a
    // count of 0 at the end proves that it never ran.
    w.go.set();
    // A thread made suspended by the system layer, then held further.
    SysHandle h = platform::thread_create(Worker::run, &w, "Held", true, nullptr);
    ASSERT_NE(h, nullptr);
    // Creation holds the thread once and this call makes it twice, so the single resume below
    // brings the count from 2 to 1 and not to 0.
    EXPECT_TRUE(platform::thread_suspend(h));
    EXPECT_TRUE(platform::thread_resume(h));
    EXPECT_FALSE(wait_for_handle(h, 0)); // still held once
    EXPECT_TRUE(platform::thread_terminate(h, 9));
    EXPECT_TRUE(wait_for_handle(h, -1));
    EXPECT_EQ(w.runs.load(), 0);
    // This handle came straight from the system layer and w does not own it, so the test closes
    // it.
    platform::close_handle(h);
}

uint32_t lock_and_leave(void* p)
{
    // The thread ends while still owning the mutex, which is what makes the mutex abandoned.
    static_cast<Mutex*>(p)->lock(-1);
    return 0;
}

TEST(Locks, MutexAbandonedByItsOwnerCountsAsAcquired)
{
    Mutex m;
    bool created = false;
    ASSERT_NE(m.create(nullptr, &created), nullptr);
    EXPECT_TRUE(created);
    ThreadObject t(lock_and_leave, &m);
    ASSERT_FALSE(t.start(nullptr, 0));
    // The owner must have ended before the lock is tried; until then the mutex would be held, not
    // abandoned.
    ASSERT_TRUE(wait_for_handle(t.handle(), -1));
    EXPECT_TRUE(m.lock(0));
    EXPECT_TRUE(m.lock(0)); // recursive for its owner
    // Each successful lock needs its own unlock, so two are made.
    m.unlock();
    m.unlock();

    Mutex none;
    EXPECT_FALSE(none.lock(0));
    none.unlock(); // nothing without a handle

    Mutex a, b;
    a.create("quil-core-test", &created);
    EXPECT_TRUE(created);
    // A second create with the same name opens the existing mutex, so created turns false and both
    // objects hold the same handle.
    b.create("quil-core-test", &created);
    EXPECT_FALSE(created);
    EXPECT_EQ(a.handle(), b.handle());
}

TEST(Locks, MutexLockTimesOutWhileAnotherThreadHoldsIt)
{
    Mutex m;
    m.create(nullptr, nullptr);
    Event held, release;
    held.create(nullptr, nullptr);
    release.create(nullptr, nullptr);
    struct Ctx {
        Mutex* m;
        Event* held;
        Event* release;
    } ctx {&m, &held, &release};
    // The thread procedure is a plain function pointer and the lambda can capture nothing, so the
    // locals travel through ctx.
    ThreadObject t(
        [](void* p) -> uint32_t {
            auto* c = static_cast<Ctx*>(p);
            c->m->lock(-1);
            // This is set only after the lock is taken, so once the test has seen it, the failed
            // attempts below are certain to meet a held mutex.
            c->held->set();
            c->release->wait(-1);
            c->m->unlock();
            return 0;
        },
        &ctx);
    ASSERT_FALSE(t.start("Holder", 0));
    ASSERT_TRUE(held.wait(-1));
    EXPECT_FALSE(m.lock(0));
    EXPECT_FALSE(m.lock(10));
    release.set();
    EXPECT_TRUE(m.lock(-1));
    m.unlock();
    // The thread uses ctx, the mutex and the events on this stack, so it must end before they go
    // out of scope.
    wait_for_handle(t.handle(), -1);
}

TEST(Locks, EventsSemaphoresAndCriticalSections)
{
    Event e;
    EXPECT_FALSE(e.wait(0)); // no handle
    e.create(nullptr, nullptr);
    EXPECT_FALSE(e.wait(0));
    e.set();
    EXPECT_TRUE(e.wait(0));
    EXPECT_TRUE(e.wait(0)); // manual reset
    e.reset();
    EXPECT_FALSE(e.wait(0));

    Semaphore s;
    EXPECT_EQ(s.close(), 0);
    // The semaphore starts with a count of 2: two waits succeed, the third times out, and one
    // release allows one more.
    s.create(2, nullptr, nullptr);
    EXPECT_TRUE(s.wait(0));
    EXPECT_TRUE(s.wait(0));
    EXPECT_FALSE(s.wait(0));
    s.release();
    EXPECT_TRUE(s.wait(0));
    EXPECT_EQ(s.close(), 1);

    CriticalSection cs;
    cs.init();
    cs.enter();
    // The same thread enters twice without blocking, and leaves as many times.
    cs.enter();
    cs.leave();
    cs.leave();
    cs.destroy();
}

TEST(Waits, AnyAndAllOverArraysOfHandles)
{
    HandleArray empty;
    EXPECT_EQ(wait_for_any(empty, -1), -1); // returns at once
    EXPECT_EQ(wait_for_all(empty, -1), -1);

    Event a, b;
    a.create(nullptr, nullptr);
    b.create(nullptr, nullptr);
    HandleArray both;
    both.append(a.handle());
    both.append(b.handle());
    EXPECT_EQ(wait_for_any(both, 0), -1);
    EXPECT_EQ(wait_for_any(both, 10), -1);
    b.set();
    // The result is the position in the array, so b, appended second, gives 1.
    EXPECT_EQ(wait_for_any(both, -1), 1);
    // The previous wait left b set, but a is still clear, so waiting for both times out.
    EXPECT_EQ(wait_for_all(both, 0), -1);
    a.set();
    EXPECT_EQ(wait_for_all(both, -1), 0);

    // A thread's end wakes a wait over several handles.
    Event c;
    c.create(nullptr, nullptr);
    ThreadObject t(
        [](void* p) -> uint32_t {
            static_cast<Event*>(p)->wait(-1);
            return 0;
        },
        &c);
    ASSERT_FALSE(t.start("Waiter", 0));
    HandleArray mixed;
    Event never;
    never.create(nullptr, nullptr);
    // This event is never set, so the result 1 below can only come from the thread's handle.
    mixed.append(never.handle());
    mixed.append(t.handle());
    c.set();
    EXPECT_EQ(wait_for_any(mixed, -1), 1);
}

} // namespace
} // namespace quil
