// Throughput of the event loop (messages posted by one thread and
// dispatched by another) and of the worker pool (tiny jobs, each its own
// worker thread).
#include "core/thread/thread_manager.h"
#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>

namespace {

using namespace quil;
using namespace quil::platform;

std::atomic<uint64_t> g_dispatched {0};

// Counts only WM_APP, so other messages the window receives cannot end the benchmark's loop early.
intptr_t counting_proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp)
{
    if (m == WM_APP)
        g_dispatched.fetch_add(1, std::memory_order_relaxed);
    return def_window_proc(w, m, wp, lp);
}

void BM_PostAndDispatch(benchmark::State& state)
{
    // The library may call this function several times with growing iteration counts, and the
    // static keeps the class registration to one.
    static bool registered = [] {
        WindowClass cls;
        cls.name = "QuilBenchLoop";
        cls.proc = counting_proc;
        return register_class(cls);
    }();
    (void)registered;
    const uint64_t count = uint64_t(state.range(0));
    WindowHandle w = create_window("QuilBenchLoop", "", 0, 0, 0, 0, 0, nullptr, nullptr);
    for (auto _ : state) {
        g_dispatched = 0;
        std::thread producer([&] {
            for (uint64_t i = 0; i < count; ++i)
                post_message(w, WM_APP, uintptr_t(i), 0);
        });
        Message m;
        // The counter is tested before get_message, because after the last message that call would
        // wait for one that never comes.
        while (g_dispatched.load(std::memory_order_relaxed) < count
            && get_message(m, nullptr, 0, 0) > 0)
            dispatch_message(m);
        // The producer uses locals by reference, and destroying a thread that was not joined would
        // end the program.
        producer.join();
    }
    destroy_window(w);
    state.SetItemsProcessed(int64_t(state.iterations() * count));
}
BENCHMARK(BM_PostAndDispatch)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::atomic<uint64_t> g_jobs {0};

uint32_t tiny_job(void*)
{
    g_jobs.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void BM_WorkerPoolJobs(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        g_jobs = 0;
        ThreadManager pool;
        int added = 0;
        // The owner keeps a dozen workers queued and adds one per finished one.
        for (; added < 12 && added < count; ++added)
            pool.add_thread(new ThreadObject(tiny_job, nullptr));
        // Each finished worker is deleted here and replaced until `added` reaches the count: of
        // 100,000 jobs, 12 start up front and 99,988 in this loop. After that the pool drains and
        // wait_next returns null.
        while (ThreadObject* done = pool.wait_next()) {
            delete done;
            if (added < count) {
                pool.add_thread(new ThreadObject(tiny_job, nullptr));
                ++added;
            }
        }
        // A null from wait_next does not by itself prove success, so the pool must also report
        // that it is idle and the jobs must add up to the count.
        if (pool.status().error() != ERR_POOL_IDLE || g_jobs.load() != uint64_t(count))
            state.SkipWithError("pool did not finish every job");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_WorkerPoolJobs)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
