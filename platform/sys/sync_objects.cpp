// Mutexes, events, semaphores and the waits over every kernel object.
#include "platform/sys/sync_kernel.h"
#include "platform/sys/sync_spin.h"
#include "platform/sys/thread_sys.h"

#include <chrono>
#include <map>
#include <optional>

namespace quil::platform {

namespace {

struct KernelMutex;

// The lock sits beside what it guards: the name table and the mutex list are read and changed only
// with it held. The table holds plain pointers and no reference, so an entry must leave it before
// its object is deleted.
struct Registry {
    KernelLock lock;
    std::map<std::string, KernelObject*> names;
    KernelMutex* mutexes = nullptr; // every live mutex, for abandonment
};

Registry& registry()
{
    static Registry* r = new Registry; // lives to the very end of the process
    return *r;
}

// A mutex links itself into the registry's list when built and unlinks itself when destroyed, so
// both must happen under kernel_lock(). That is why mutex_create takes the lock before its new,
// while events and semaphores are built before locking.
struct KernelMutex : KernelObject {
    KernelMutex()
        : KernelObject(KernelKind::Mutex)
    {
        next = registry().mutexes;
        if (next)
            next->prev = this;
        registry().mutexes = this;
    }
    ~KernelMutex() override
    {
        if (prev)
            prev->next = next;
        else
            registry().mutexes = next;
        if (next)
            next->prev = prev;
    }
    bool ready(uint32_t tid) const override { return owner == 0 || owner == tid; }
    bool take(uint32_t tid) override
    {
        // The owner taking it again only raises the count, so each successful wait needs its own
        // mutex_release. Abandonment is not reported here, as the first take after it has already
        // cleared the flag.
        if (owner == tid) {
            ++count;
            return false;
        }
        owner = tid;
        count = 1;
        bool was = abandoned;
        abandoned = false;
        return was;
    }
    uint32_t owner = 0;
    uint32_t count = 0;
    bool abandoned = false;
    KernelMutex* prev = nullptr;
    KernelMutex* next = nullptr;
};

struct KernelEvent : KernelObject {
    KernelEvent()
        : KernelObject(KernelKind::Event)
    {
    }
    bool ready(uint32_t) const override { return set; }
    bool take(uint32_t) override
    {
        // An auto-reset event is cleared by the wait that takes it, so one event_set lets one wait
        // through; a manual one stays set until event_reset.
        if (!manual)
            set = false;
        return false;
    }
    bool manual = true;
    bool set = false;
};

struct KernelSemaphore : KernelObject {
    KernelSemaphore()
        : KernelObject(KernelKind::Semaphore)
    {
    }
    bool ready(uint32_t) const override { return count > 0; }
    bool take(uint32_t) override
    {
        --count;
        return false;
    }
    int32_t count = 0;
    int32_t maximum = 0;
};

// Under kernel_lock(): finds a named object or registers a new one.
template <class T>
SysHandle create_named(const char* name, bool* existed, KernelKind kind, T* fresh)
{
    if (existed)
        *existed = false;
    if (!name || !*name)
        return fresh;
    auto& names = registry().names;
    auto it = names.find(name);
    if (it != names.end()) {
        // The name is taken, so the caller's new object is dropped while the lock is still held,
        // which a mutex needs to unlink itself. If the kinds differ the result is null and existed
        // stays false.
        delete fresh;
        if (it->second->kind != kind)
            return nullptr;
        ++it->second->refs;
        if (existed)
            *existed = true;
        return it->second;
    }
    fresh->name = name;
    names.emplace(fresh->name, fresh);
    return fresh;
}

// Takes the waiter off each object by moving the last entry into its place; the order of the list
// has no meaning because kernel_wake notifies every entry. One entry goes per position, so a
// handle listed twice, which was added twice, is also removed twice.
void unregister(KernelObject* const* objs, size_t n, KernelWaiter* w)
{
    for (size_t i = 0; i < n; ++i) {
        auto& ws = objs[i]->waiters;
        for (size_t k = 0; k < ws.size(); ++k)
            if (ws[k] == w) {
                ws[k] = ws.back();
                ws.pop_back();
                break;
            }
    }
}

} // namespace

KernelLock& kernel_lock()
{
    return registry().lock;
}

std::atomic<uint64_t> g_kernel_epoch {0};

void kernel_wake(KernelObject* o)
{
    // The epoch rises even when the waiter list is empty: a thread still spinning in wait_multiple
    // is not on the list yet and notices the change only through this counter.
    g_kernel_epoch.fetch_add(1, std::memory_order_release);
    for (KernelWaiter* w : o->waiters)
        w->cv.notify_one();
}

void kernel_unref(KernelObject* o)
{
    if (--o->refs > 0)
        return;
    // The name goes first, or create_named could find a pointer to a deleted object.
    if (!o->name.empty())
        registry().names.erase(o->name);
    delete o;
}

void kernel_abandon_mutexes(uint32_t tid)
{
    // Clearing the owner makes ready() true for everybody, and the flag is handed to the next
    // taker alone. If thread 7 ends holding a mutex twice, the next wait_one on it returns 0x80
    // and later ones return 0 again.
    for (KernelMutex* m = registry().mutexes; m; m = m->next)
        if (m->owner == tid) {
            m->owner = 0;
            m->count = 0;
            m->abandoned = true;
            kernel_wake(m);
        }
}

void close_handle(SysHandle h)
{
    if (!h)
        return;
    std::lock_guard lk(kernel_lock());
    kernel_unref(h);
}

SysHandle duplicate_handle(SysHandle h)
{
    if (h) {
        std::lock_guard lk(kernel_lock());
        ++h->refs;
    }
    return h;
}

SysHandle mutex_create(const char* name, bool* existed)
{
    std::lock_guard lk(kernel_lock());
    return create_named(name, existed, KernelKind::Mutex, new KernelMutex);
}

bool mutex_release(SysHandle h)
{
    if (!h || h->kind != KernelKind::Mutex)
        return false;
    uint32_t tid = current_thread_id();
    std::lock_guard lk(kernel_lock());
    auto* m = static_cast<KernelMutex*>(h);
    if (m->owner != tid)
        return false;
    // Waiters are woken only when the last level is released: after two takes, the first release
    // leaves the count at 1 and the mutex still owned.
    if (--m->count == 0) {
        m->owner = 0;
        kernel_wake(m);
    }
    return true;
}

SysHandle event_create(bool manual_reset, bool initially_set, const char* name, bool* existed)
{
    auto* e = new KernelEvent;
    e->manual = manual_reset;
    e->set = initially_set;
    std::lock_guard lk(kernel_lock());
    return create_named(name, existed, KernelKind::Event, e);
}

static KernelEvent* as_event(SysHandle h)
{
    return h && h->kind == KernelKind::Event ? static_cast<KernelEvent*>(h) : nullptr;
}

bool event_set(SysHandle h)
{
    auto* e = as_event(h);
    if (!e)
        return false;
    std::lock_guard lk(kernel_lock());
    // Setting an event that is already set wakes nobody; its waiters were notified when it became
    // set.
    if (!e->set) {
        e->set = true;
        kernel_wake(e);
    }
    return true;
}

bool event_reset(SysHandle h)
{
    auto* e = as_event(h);
    if (!e)
        return false;
    std::lock_guard lk(kernel_lock());
    e->set = false;
    return true;
}

SysHandle semaphore_create(int32_t initial, int32_t maximum, const char* name, bool* existed)
{
    if (maximum <= 0 || initial < 0 || initial > maximum)
        return nullptr;
    auto* s = new KernelSemaphore;
    s->count = initial;
    s->maximum = maximum;
    std::lock_guard lk(kernel_lock());
    return create_named(name, existed, KernelKind::Semaphore, s);
}

bool semaphore_release(SysHandle h, int32_t count, int32_t* previous)
{
    if (!h || h->kind != KernelKind::Semaphore || count <= 0)
        return false;
    std::lock_guard lk(kernel_lock());
    auto* s = static_cast<KernelSemaphore*>(h);
    // Compared by subtraction because s->count + count could overflow, while the room left cannot.
    // With a maximum of 5 and a count of 3, releasing 2 is accepted and releasing 3 is refused.
    if (count > s->maximum - s->count)
        return false;
    if (previous)
        *previous = s->count;
    s->count += count;
    kernel_wake(s);
    return true;
}

uint32_t wait_one(SysHandle h, uint32_t timeout_ms)
{
    return wait_multiple(&h, 1, false, timeout_ms);
}

// Looks at the objects under the lock, spins once without it, then puts itself on every waiter
// list and sleeps, looking again after each wake-up. The handle array is not copied, so it must
// stay valid and unchanged until the call returns.
uint32_t wait_multiple(const SysHandle* handles, size_t n, bool wait_all, uint32_t timeout_ms)
{
    if (!handles || n == 0 || n > MAX_WAIT_OBJECTS)
        return WAIT_FAILED;
    for (size_t i = 0; i < n; ++i)
        if (!handles[i])
            return WAIT_FAILED;
    const uint32_t tid = current_thread_id();
    // Fixed before the spin, so that spinning and repeated wake-ups count towards the time-out
    // instead of restarting it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock lk(kernel_lock());
    KernelObject* const* objs = handles;
    // Made only for a wait that sleeps: its condition variable allocates,
    // and most waits (a lock nobody holds) never sleep.
    std::optional<KernelWaiter> waiter;
    bool registered = false;
    bool spun = false;
    // The way out of the loop, called with the lock held. The waiter must leave the lists before
    // the references are dropped, since dropping the last one deletes the object.
    auto leave = [&](uint32_t result) {
        if (registered) {
            unregister(objs, n, &*waiter);
            for (size_t i = 0; i < n; ++i)
                kernel_unref(objs[i]);
        }
        return result;
    };
    for (;;) {
        if (wait_all) {
            bool all = true;
            for (size_t i = 0; i < n; ++i)
                all = all && objs[i]->ready(tid);
            if (all) {
                uint32_t result = WAIT_OBJECT_0;
                // Nothing is taken until all are ready, so a wait for all never holds just a part.
                // take() stands first in the condition so that it runs for every object, even once
                // a result is set. If objects 1 and 2 were both abandoned, the result is 0x81, the
                // first of them.
                for (size_t i = 0; i < n; ++i)
                    if (objs[i]->take(tid) && result == WAIT_OBJECT_0)
                        result = WAIT_ABANDONED_0 + uint32_t(i);
                return leave(result);
            }
        } else {
            // The lowest ready index wins and the others are left untouched. With at most 64
            // objects the results run from 0 to 63 or from 0x80 to 0xBF, so they cannot meet each
            // other or WAIT_TIMEOUT.
            for (size_t i = 0; i < n; ++i)
                if (objs[i]->ready(tid)) {
                    bool abandoned = objs[i]->take(tid);
                    return leave((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + uint32_t(i));
                }
        }
        if (timeout_ms == 0)
            return leave(WAIT_TIMEOUT);
        if (!spun) {
            // Most hand-overs complete within microseconds: look again
            // after a short spin before going to sleep.
            spun = true;
            // Read while the lock is still held: a change made right after the unlock then differs
            // from this value and ends the spin at once.
            uint64_t epoch = g_kernel_epoch.load(std::memory_order_acquire);
            lk.unlock();
            spin_until([&] { return g_kernel_epoch.load(std::memory_order_acquire) != epoch; });
            lk.lock();
            continue;
        }
        if (!registered) {
            // The wait holds a reference so that a handle closed meanwhile
            // by another thread stays valid until the wait ends.
            waiter.emplace();
            for (size_t i = 0; i < n; ++i) {
                objs[i]->waiters.push_back(&*waiter);
                ++objs[i]->refs;
            }
            registered = true;
            continue; // nothing can change while the lock is held; check once more is cheap
        }
        // Waiting gives up the lock and takes it back before returning. A wake-up is no promise,
        // as another thread may have taken the object first, so the loop looks again.
        if (timeout_ms == INFINITE_WAIT)
            waiter->cv.wait(lk);
        else if (waiter->cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            timeout_ms = 0; // one last look, then report the time-out
        }
    }
}

} // namespace quil::platform
