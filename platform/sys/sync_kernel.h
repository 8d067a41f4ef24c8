// Internal to platform/sys: the shared state behind every waitable object.
// One process-wide lock guards all object states and waiter lists, so waits
// on several objects (and "all at once" waits) are simple and race-free.
#pragma once

#include "platform/sys/sync_objects.h"
#include "platform/sys/sync_spin.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace quil::platform {

using KernelLock = SpinThenBlockMutex;
KernelLock& kernel_lock();
// Counts every wake-up, so a waiter can spin until something changed.
extern std::atomic<uint64_t> g_kernel_epoch;

struct KernelWaiter {
    std::condition_variable_any cv;
};

enum class KernelKind { Thread, Mutex, Event, Semaphore };

struct KernelObject {
    explicit KernelObject(KernelKind k)
        : kind(k)
    {
    }
    virtual ~KernelObject() = default;
    // Under kernel_lock(): can 'tid' take the object now?
    virtual bool ready(uint32_t tid) const = 0;
    // Under kernel_lock(), after ready(): take it; true when abandoned.
    virtual bool take(uint32_t tid) { return false; }

    KernelKind kind;
    int refs = 1; // under kernel_lock()
    std::string name;
    std::vector<KernelWaiter*> waiters;
};

// Under kernel_lock(): wakes every thread waiting on the object.
void kernel_wake(KernelObject* o);
// Under kernel_lock(): drops one reference, deleting the object at zero.
void kernel_unref(KernelObject* o);
// Under kernel_lock(): a thread ended; mutexes it still owns are abandoned.
void kernel_abandon_mutexes(uint32_t tid);

} // namespace quil::platform
