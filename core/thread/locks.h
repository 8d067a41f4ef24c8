// The program's lock and wait wrappers: Mutex (the common lock type; an
// abandoned mutex counts as acquired), manual-reset Event, Semaphore,
// CriticalSection, and the waiting functions over arrays of handles.
// Result sense: locks and waits return true when the object was obtained.
#pragma once

#include "core/text/grow_array.h"
#include "core/thread/thread_object.h"

#include <cstdint>
#include <mutex>

namespace quil {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() { close(); }

    // Creates the mutex (not owned) or opens the existing one of that name;
    // created tells whether it is new. Null on failure.
    SysHandle create(const char* name, bool* created);
    // -1 waits without limit. True when signalled or abandoned.
    bool lock(int32_t timeout_ms = -1);
    void unlock();
    void close();
    SysHandle handle() const { return m_handle; }
    // Drops the handle without closing it.
    void forget() { m_handle = nullptr; }

private:
    SysHandle m_handle = nullptr;
};

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { close(); }

    // Manual-reset, not signalled at first.
    SysHandle create(const char* name, bool* created);
    void set();
    void reset();
    // True only when signalled.
    bool wait(int32_t timeout_ms);
    void close();
    SysHandle handle() const { return m_handle; }
    void forget() { m_handle = nullptr; }

private:
    SysHandle m_handle = nullptr;
};

class Semaphore {
public:
    static constexpr int32_t MAXIMUM = 0x7FFFFFFF;

    Semaphore() = default;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore() { close(); }

    SysHandle create(int32_t initial, const char* name, bool* created);
    bool wait(int32_t timeout_ms);
    void release();
    // 1 when closed, 0 without a handle.
    int close();
    SysHandle handle() const { return m_handle; }

private:
    SysHandle m_handle = nullptr;
};

// A recursive lock for short sections within the process.
class CriticalSection {
public:
    void init() { }
    void enter() { m_lock.lock(); }
    void leave() { m_lock.unlock(); }
    void destroy() { }

private:
    std::recursive_mutex m_lock;
};

using HandleArray = GrowArray<SysHandle>;

// True when signalled or abandoned.
bool wait_for_handle(SysHandle handle, int32_t timeout_ms);
void sleep_ms(uint32_t ms);
// Index of the signalled (or abandoned) handle; -1 on time-out, failure or
// an empty array.
int32_t wait_for_any(const HandleArray& handles, int32_t timeout_ms);
// As wait_for_any, but input for the calling thread also ends the wait: its
// queued messages are then dispatched and n is returned.
int32_t wait_for_any_pumping(const HandleArray& handles, int32_t timeout_ms);
// 0 when all are signalled, the index of an abandoned one, -1 otherwise.
int32_t wait_for_all(const HandleArray& handles, int32_t timeout_ms);

} // namespace quil
