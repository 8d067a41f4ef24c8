// Threads over pthreads with a cache of parked operating-system threads.
// A thread handle is a kernel object; its procedure runs on a parked OS
// thread when one is free, otherwise on a new one. Per-thread state of this
// layer (id, exit hooks, owned mutexes) is tied to the logical thread, not
// the OS thread, so a reused OS thread starts clean.
#include "platform/sys/thread_sys.h"
#include "platform/sys/sync_kernel.h"
#include "platform/sys/sync_spin.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace quil::platform {

namespace {

enum class ThreadState { Created, Running, Ended };

struct KernelThread : KernelObject {
    KernelThread()
        : KernelObject(KernelKind::Thread)
    {
    }
    bool ready(uint32_t) const override { return state == ThreadState::Ended; }

    ThreadProc proc = nullptr;
    void* param = nullptr;
    uint32_t id = 0;
    std::atomic<int> priority {0};
    int suspend_count = 0;
    ThreadState state = ThreadState::Created;
    uint32_t exit_code = STILL_ACTIVE;
    std::atomic<pid_t> os_tid {0}; // while running
    char name[16] = {};
};

std::atomic<uint32_t> g_next_id {1000};

using ExitHook = std::pair<void (*)(void*), void*>;

// The logical thread this OS thread currently runs (null for threads that
// were not made here), and the state of threads made elsewhere.
thread_local KernelThread* t_current = nullptr;
thread_local std::vector<ExitHook>* t_hooks = nullptr;

void run_exit_hooks()
{
    while (t_hooks && !t_hooks->empty()) {
        ExitHook h = t_hooks->back();
        t_hooks->pop_back();
        h.first(h.second);
    }
    delete t_hooks;
    t_hooks = nullptr;
}

struct ForeignThread {
    uint32_t id = 0;
    ~ForeignThread()
    {
        run_exit_hooks();
        if (id) {
            std::lock_guard lk(kernel_lock());
            kernel_abandon_mutexes(id);
        }
    }
};
thread_local ForeignThread t_foreign;

int nice_of(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL:
        return -5;
    case THREAD_PRIORITY_HIGHEST:
        return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -20;
    default:
        return 0;
    }
}

bool valid_priority(int p)
{
    return (p >= -2 && p <= 2) || p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_TIME_CRITICAL;
}

pid_t os_tid()
{
    thread_local pid_t tid = pid_t(syscall(SYS_gettid));
    return tid;
}

// Best effort: raising a priority usually needs privileges.
void apply_nice(pid_t tid, int priority)
{
    setpriority(PRIO_PROCESS, id_t(tid), nice_of(priority));
}

void copy_name(char (&dst)[16], const char* name)
{
    size_t n = 0;
    if (name)
        while (name[n] && n < 15)
            ++n;
    // Never cut inside a UTF-8 sequence.
    if (name && name[n])
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    for (size_t i = 0; i < n; ++i)
        dst[i] = name[i];
    dst[n] = 0;
}

// Parked OS threads waiting for their next procedure.
struct Parked {
    std::condition_variable_any cv;
    std::atomic<KernelThread*> job {nullptr};
    bool sleeping = false; // under the pool's lock
};

struct Pool {
    SpinThenBlockMutex lock;
    std::vector<Parked*> idle;
};

Pool& pool()
{
    static Pool* p = new Pool; // parked threads may outlive static destruction
    return *p;
}

constexpr size_t MAX_PARKED = 32;
constexpr auto PARK_TIME = std::chrono::seconds(5);

// Runs one logical thread on the calling OS thread. Before the thread is
// reported as ended, the OS thread already offers itself for the next one
// (the owner of a finished worker often starts another at once); true when
// it did. It does not when its priority could not be restored or enough
// threads are parked.
bool run_job(KernelThread* t, Parked& me)
{
    // What this OS thread last told the system, so that a reused thread
    // makes no system calls for a name or priority it already has.
    thread_local char t_name[16] = {};
    thread_local bool t_nice_changed = false;
    t_current = t;
    pid_t tid = os_tid();
    t->os_tid = tid;
    int priority = t->priority;
    const char* name = t->name[0] ? t->name : "quil-thread";
    if (std::strcmp(name, t_name) != 0) {
        pthread_setname_np(pthread_self(), name);
        std::strcpy(t_name, name);
    }
    if (priority != 0) {
        apply_nice(tid, priority);
        t_nice_changed = true;
    }
    uint32_t code = t->proc(t->param);
    run_exit_hooks();
    bool reusable = true;
    if (t_nice_changed || t->priority != 0) {
        if (setpriority(PRIO_PROCESS, id_t(tid), 0) != 0)
            reusable = false;
        t_nice_changed = false;
    }
    bool parked = false;
    if (reusable) {
        std::lock_guard lk(pool().lock);
        if (pool().idle.size() < MAX_PARKED) {
            pool().idle.push_back(&me);
            parked = true;
        }
    }
    t_current = nullptr;
    {
        std::lock_guard lk(kernel_lock());
        kernel_abandon_mutexes(t->id);
        t->state = ThreadState::Ended;
        t->exit_code = code;
        t->os_tid = 0;
        kernel_wake(t);
        kernel_unref(t); // the reference the running thread held
    }
    return parked;
}

void os_thread_main(KernelThread* first)
{
    Parked me;
    KernelThread* job = first;
    while (job && run_job(job, me)) {
        job = nullptr;
        // A new worker often follows at once: look for it before sleeping.
        spin_until(
            [&] { return me.job.load(std::memory_order_acquire) != nullptr; }, SPIN_WHEN_PARKED);
        std::unique_lock lk(pool().lock);
        me.sleeping = true;
        bool got = me.cv.wait_for(lk, PARK_TIME, [&] { return me.job.load() != nullptr; });
        me.sleeping = false;
        if (!got) {
            auto& idle = pool().idle;
            for (size_t i = 0; i < idle.size(); ++i)
                if (idle[i] == &me) {
                    idle.erase(idle.begin() + long(i));
                    break;
                }
            break;
        }
        job = me.job.exchange(nullptr);
    }
}

// Called without kernel_lock(); the thread is already marked running.
bool launch(KernelThread* t)
{
    {
        std::lock_guard lk(pool().lock);
        if (!pool().idle.empty()) {
            Parked* p = pool().idle.back();
            pool().idle.pop_back();
            p->job.store(t, std::memory_order_release);
            if (p->sleeping)
                p->cv.notify_one();
            return true;
        }
    }
    try {
        std::thread(os_thread_main, t).detach();
    } catch (...) {
        return false;
    }
    return true;
}

KernelThread* as_thread(SysHandle h)
{
    return h && h->kind == KernelKind::Thread ? static_cast<KernelThread*>(h) : nullptr;
}

// Marks a created thread running and hands it to an OS thread; on failure
// the thread ends at once with exit code 0 so that nobody waits forever.
bool start_now(KernelThread* t)
{
    if (launch(t))
        return true;
    std::lock_guard lk(kernel_lock());
    t->state = ThreadState::Ended;
    t->exit_code = 0;
    kernel_wake(t);
    kernel_unref(t);
    return false;
}

} // namespace

SysHandle thread_create(
    ThreadProc proc, void* param, const char* name, bool suspended, uint32_t* id)
{
    if (!proc)
        return nullptr;
    auto* t = new KernelThread;
    t->proc = proc;
    t->param = param;
    t->id = g_next_id.fetch_add(1);
    copy_name(t->name, name);
    t->refs = 2; // the caller's handle and the running thread
    if (id)
        *id = t->id;
    if (suspended) {
        t->suspend_count = 1;
        return t;
    }
    t->state = ThreadState::Running;
    if (!start_now(t)) {
        close_handle(t);
        return nullptr;
    }
    return t;
}

bool thread_resume(SysHandle h)
{
    KernelThread* t = as_thread(h);
    if (!t)
        return false;
    {
        std::lock_guard lk(kernel_lock());
        if (t->state != ThreadState::Created || t->suspend_count == 0)
            return true;
        if (--t->suspend_count > 0)
            return true;
        t->state = ThreadState::Running;
    }
    return start_now(t);
}

bool thread_suspend(SysHandle h)
{
    KernelThread* t = as_thread(h);
    if (!t)
        return false;
    std::lock_guard lk(kernel_lock());
    if (t->state != ThreadState::Created)
        return false;
    ++t->suspend_count;
    return true;
}

bool thread_terminate(SysHandle h, uint32_t exit_code)
{
    KernelThread* t = as_thread(h);
    if (!t)
        return false;
    std::lock_guard lk(kernel_lock());
    if (t->state == ThreadState::Running)
        return false; // stopping a running thread from outside is never safe
    if (t->state == ThreadState::Created) {
        t->state = ThreadState::Ended;
        t->exit_code = exit_code;
        kernel_wake(t);
        kernel_unref(t);
    }
    return true;
}

bool thread_set_priority(SysHandle h, int priority)
{
    KernelThread* t = as_thread(h);
    if (!t || !valid_priority(priority))
        return false;
    int old = t->priority.exchange(priority);
    pid_t tid = t->os_tid;
    if (tid && old != priority)
        apply_nice(tid, priority);
    return true;
}

int thread_priority(SysHandle h)
{
    KernelThread* t = as_thread(h);
    if (!t)
        return 0;
    std::lock_guard lk(kernel_lock());
    return t->priority;
}

bool thread_exit_code(SysHandle h, uint32_t* code)
{
    KernelThread* t = as_thread(h);
    if (!t || !code)
        return false;
    std::lock_guard lk(kernel_lock());
    *code = t->exit_code;
    return true;
}

uint32_t thread_id_of(SysHandle h)
{
    KernelThread* t = as_thread(h);
    return t ? t->id : 0;
}

uint32_t current_thread_id()
{
    if (t_current)
        return t_current->id;
    if (!t_foreign.id)
        t_foreign.id = g_next_id.fetch_add(1);
    return t_foreign.id;
}

void add_thread_exit_hook(void (*fn)(void*), void* arg)
{
    if (!t_current)
        (void)current_thread_id(); // makes sure the foreign-thread record exists
    if (!t_hooks)
        t_hooks = new std::vector<ExitHook>;
    t_hooks->push_back({fn, arg});
}

void set_current_thread_name(const char* name)
{
    char buf[16];
    copy_name(buf, name);
    pthread_setname_np(pthread_self(), buf);
}

void sleep_ms(uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace quil::platform
