// The worker pool: the limit of nine, queue order, hand-back of finished
// workers, errors, and workers whose thread cannot start.
#include "core/thread/locks.h"
#include "core/thread/thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace quil {
namespace {

// Worker threads that block on their own events let each test decide which thread ends next and so
// which one the pool can hand back. Two counters track how many are inside their procedure at
// once, which measures the pool's limit from the workers' side. Tests add workers, set their
// events and ask for finished ones until they get nullptr, then read the status to tell an empty
// pool from one whose workers could not start.
std::atomic<int> g_running {0};
std::atomic<int> g_peak {0};

struct Worker : ThreadObject {
    explicit Worker(int n)
        : number(n)
    {
        bind_self(run);
        // The event has to exist before the pool can start the thread, because the procedure waits
        // on it.
        go.create(nullptr, nullptr);
    }
    static uint32_t run(void* p)
    {
        auto* w = static_cast<Worker*>(p);
        w->started = true;
        int now = ++g_running;
        int peak = g_peak.load();
        // A failed exchange reloads peak, so the loop ends either by storing now or on finding a
        // value at least as high. With now 5 and peak 3, another thread storing 6 first ends it
        // without a write.
        while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
        w->go.wait(-1);
        --g_running;
        return 0;
    }
    int number;
    std::atomic<bool> started {false};
    Event go;
};

TEST(WorkerPool, TwelveQueuedWorkersRunNineAtATimeInOrder)
{
    g_running = 0;
    g_peak = 0;
    ThreadManager pool;
    std::vector<std::unique_ptr<Worker>> workers;
    for (int i = 0; i < 12; ++i) {
        workers.push_back(std::make_unique<Worker>(i));
        pool.add_thread(workers.back().get());
    }
    EXPECT_EQ(pool.count(), 12u);
    for (int i = 0; i < 12; ++i) {
        // Only this worker's event is set while the later ones stay blocked, so it is the only one
        // that can finish. Setting it before its thread starts is fine, as the event stays set.
        workers[size_t(i)]->go.set();
        ThreadObject* done = pool.wait_next();
        ASSERT_EQ(done, workers[size_t(i)].get()) << i;
        EXPECT_EQ(done->handle(), nullptr); // the pool closed it
        // One of at most nine has just ended, and its place is not filled until the next call,
        // which leaves at most 8.
        EXPECT_LE(pool.running_count(), 8u);
        if (i == 0) {
            // The first call admitted and started the first nine only.
            for (int k = 1; k < 9; ++k)
                EXPECT_EQ(pool.state_at(uint32_t(k)), WORKER_RUNNING) << k;
            for (int k = 9; k < 12; ++k) {
                EXPECT_EQ(pool.state_at(uint32_t(k)), WORKER_QUEUED);
                EXPECT_FALSE(workers[size_t(k)]->started.load());
            }
            // The finished worker keeps its slot until a later call removes it, which is why the
            // indexes above still match the order of adding.
            EXPECT_EQ(pool.state_at(0), WORKER_FINISHED);
        }
    }
    EXPECT_EQ(pool.wait_next(), nullptr);
    EXPECT_EQ(pool.status().error(), ERR_POOL_IDLE);
    EXPECT_EQ(pool.count(), 0u); // the last finished one was removed
    EXPECT_LE(g_peak.load(), 9);
}

TEST(WorkerPool, EmptyPoolAndNullWorkers)
{
    ThreadManager pool;
    EXPECT_EQ(pool.wait_next(), nullptr);
    EXPECT_EQ(pool.status().error(), ERR_POOL_IDLE);
    // A null worker is recorded as an error and takes no slot.
    pool.add_thread(nullptr);
    EXPECT_EQ(pool.status().error(), ERR_POOL_NULL_WORKER);
    EXPECT_EQ(pool.count(), 0u);
}

TEST(WorkerPool, WorkersThatCannotStartKeepNoPlaceAndAreNotReportedAsDone)
{
    ThreadManager pool;
    std::vector<std::unique_ptr<ThreadObject>> broken;
    for (int i = 0; i < 9; ++i) {
        broken.push_back(std::make_unique<ThreadObject>()); // no procedure: start fails
        pool.add_thread(broken.back().get());
    }
    std::vector<std::unique_ptr<Worker>> good;
    for (int i = 0; i < 3; ++i) {
        good.push_back(std::make_unique<Worker>(i));
        // The events are set in advance, so these workers end as soon as they are started.
        good.back()->go.set();
        pool.add_thread(good.back().get());
    }
    int returned = 0;
    while (ThreadObject* t = pool.wait_next()) {
        // The broken ones are plain ThreadObject instances, so the cast tells the two kinds apart.
        EXPECT_NE(dynamic_cast<Worker*>(t), nullptr);
        ++returned;
    }
    EXPECT_EQ(returned, 3);
    // Nine workers are still queued: that is not the end of the work.
    EXPECT_EQ(pool.status().error(), ERR_POOL_START);
    // Twelve were added and three were handed back and removed, leaving the nine that failed to
    // start.
    EXPECT_EQ(pool.count(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(pool.state_at(i), WORKER_QUEUED);
}

TEST(WorkerPool, PrioritySettingMapsToThreadPriorities)
{
    EXPECT_EQ(thread_priority_of(0), -2);
    EXPECT_EQ(thread_priority_of(1), 0);
    EXPECT_EQ(thread_priority_of(2), 1);
    ThreadManager pool;
    EXPECT_EQ(pool.priority(), 1);
    pool.set_priority(0);
    Worker w(0);
    w.go.set();
    pool.add_thread(&w);
    // The worker lives on this stack, so it has to be handed back as finished before the test
    // returns.
    EXPECT_EQ(pool.wait_next(), &w);
}

} // namespace
} // namespace quil
