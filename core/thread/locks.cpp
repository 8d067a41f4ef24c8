// Locks and waits over the system layer's kernel objects.
#include "core/thread/locks.h"

#include "platform/loop/event_loop.h"
#include "platform/sys/thread_sys.h"

namespace quil {

namespace {

// Any negative value waits without limit; 0 only tests the object and returns at once.
uint32_t timeout_of(int32_t ms)
{
    return ms < 0 ? platform::INFINITE_WAIT : uint32_t(ms);
}

} // namespace

SysHandle Mutex::create(const char* name, bool* created)
{
    // Closing first keeps a repeated create() from leaking the earlier handle.
    close();
    bool existed = false;
    m_handle = platform::mutex_create(name, &existed);
    // created is false both on failure and when the name already existed, so only the returned
    // handle tells these two cases apart.
    if (created)
        *created = m_handle && !existed;
    return m_handle;
}

// An abandoned mutex is obtained too, so the caller must still unlock it, and the data it guards
// may be half changed by the thread that ended.
bool Mutex::lock(int32_t timeout_ms)
{
    return m_handle && wait_for_handle(m_handle, timeout_ms);
}

void Mutex::unlock()
{
    if (m_handle)
        platform::mutex_release(m_handle);
}

void Mutex::close()
{
    platform::close_handle(m_handle);
    m_handle = nullptr;
}

SysHandle Event::create(const char* name, bool* created)
{
    close();
    bool existed = false;
    // With manual reset, one set() lets all waiters through until reset() is called.
    m_handle = platform::event_create(true, false, name, &existed);
    if (created)
        *created = m_handle && !existed;
    return m_handle;
}

void Event::set()
{
    platform::event_set(m_handle);
}

void Event::reset()
{
    platform::event_reset(m_handle);
}

bool Event::wait(int32_t timeout_ms)
{
    return m_handle
        && platform::wait_one(m_handle, timeout_of(timeout_ms)) == platform::WAIT_OBJECT_0;
}

void Event::close()
{
    platform::close_handle(m_handle);
    m_handle = nullptr;
}

SysHandle Semaphore::create(int32_t initial, const char* name, bool* created)
{
    close();
    bool existed = false;
    m_handle = platform::semaphore_create(initial, MAXIMUM, name, &existed);
    if (created)
        *created = m_handle && !existed;
    return m_handle;
}

// A successful wait takes one from the count; release() gives it back.
bool Semaphore::wait(int32_t timeout_ms)
{
    return m_handle
        && platform::wait_one(m_handle, timeout_of(timeout_ms)) == platform::WAIT_OBJECT_0;
}

void Semaphore::release()
{
    platform::semaphore_release(m_handle, 1, nullptr);
}

// Clearing the handle makes a second close(), such as the destructor's, return 0 and do nothing.
int Semaphore::close()
{
    if (!m_handle)
        return 0;
    platform::close_handle(m_handle);
    m_handle = nullptr;
    return 1;
}

bool wait_for_handle(SysHandle handle, int32_t timeout_ms)
{
    if (!handle)
        return false;
    uint32_t r = platform::wait_one(handle, timeout_of(timeout_ms));
    return r == platform::WAIT_OBJECT_0 || r == platform::WAIT_ABANDONED_0;
}

void sleep_ms(uint32_t ms)
{
    platform::sleep_ms(ms);
}

int32_t wait_for_any(const HandleArray& handles, int32_t timeout_ms)
{
    uint32_t n = handles.count();
    if (n == 0)
        return -1;
    uint32_t r = platform::wait_multiple(handles.data(), n, false, timeout_of(timeout_ms));
    // WAIT_OBJECT_0 is 0, so a result below n is already the index.
    if (r < n)
        return int32_t(r);
    // Abandoned results start at WAIT_ABANDONED_0 (0x80): 0x82 with three handles gives index 2. A
    // time-out or failure lies outside both ranges.
    if (r >= platform::WAIT_ABANDONED_0 && r < platform::WAIT_ABANDONED_0 + n)
        return int32_t(r - platform::WAIT_ABANDONED_0);
    return -1;
}

int32_t wait_for_any_pumping(const HandleArray& handles, int32_t timeout_ms)
{
    uint32_t n = handles.count();
    // Unlike wait_for_any, an empty array is valid here: the call then waits for input alone.
    uint32_t r
        = platform::msg_wait_for_multiple(n ? handles.data() : nullptr, n, timeout_of(timeout_ms));
    // One wake-up can stand for several messages, so the queue is emptied. Their handlers run
    // inside this call, and the caller must call again to go on waiting, with a fresh time-out.
    if (r == n) {
        platform::Message m;
        while (platform::peek_message(m, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatch_message(m);
        return int32_t(n);
    }
    if (r < n)
        return int32_t(r);
    if (r >= platform::WAIT_ABANDONED_0 && r < platform::WAIT_ABANDONED_0 + n)
        return int32_t(r - platform::WAIT_ABANDONED_0);
    return -1;
}

int32_t wait_for_all(const HandleArray& handles, int32_t timeout_ms)
{
    uint32_t n = handles.count();
    if (n == 0)
        return -1;
    uint32_t r = platform::wait_multiple(handles.data(), n, true, timeout_of(timeout_ms));
    if (r == platform::WAIT_OBJECT_0)
        return 0;
    // All the handles were obtained here as well, but at least one mutex was abandoned; only -1
    // means that the wait did not succeed.
    if (r >= platform::WAIT_ABANDONED_0 && r < platform::WAIT_ABANDONED_0 + n)
        return int32_t(r - platform::WAIT_ABANDONED_0);
    return -1;
}

} // namespace quil
