// ThreadObject over the system layer's threads.
#include "core/thread/thread_object.h"

#include "platform/sys/thread_sys.h"

namespace quil {

// Wraps one system thread handle together with the procedure and parameter it runs. start creates
// the thread and keeps the handle, the other operations act on that handle and report failure when
// it is null, and close gives it up. The same object can be started again after a run.
ThreadObject::ThreadObject(Procedure proc, void* parameter)
    : m_procedure(proc)
    , m_parameter(parameter)
{
}

ThreadObject::~ThreadObject()
{
    close();
}

// Forgets the handle without closing it, so this belongs before start or after close.
void ThreadObject::reset()
{
    m_handle = nullptr;
    m_thread_id = 0xFFFFFFFFu;
    m_procedure = nullptr;
    m_parameter = nullptr;
}

void ThreadObject::bind_self(Procedure proc)
{
    reset();
    m_procedure = proc;
    m_parameter = this;
}

bool ThreadObject::start(const char* name, int priority)
{
    if (!m_procedure)
        return true;
    close(); // an earlier run's handle would otherwise leak
    uint32_t id = 0;
    m_handle = platform::thread_create(m_procedure, m_parameter, name, name != nullptr, &id);
    if (!m_handle)
        return true;
    m_thread_id = id;
    // Priority 0 means that the system's default stays.
    if (priority != 0)
        platform::thread_set_priority(m_handle, priority);
    if (!name)
        return false;
    if (!platform::thread_resume(m_handle)) {
        // A failed resume leaves the handle null, just as a failed creation does.
        close();
        return true;
    }
    return false;
}

bool ThreadObject::resume()
{
    return !m_handle || !platform::thread_resume(m_handle);
}

bool ThreadObject::suspend()
{
    return !m_handle || !platform::thread_suspend(m_handle);
}

bool ThreadObject::terminate(uint32_t exit_code)
{
    return !m_handle || !platform::thread_terminate(m_handle, exit_code);
}

bool ThreadObject::is_running() const
{
    uint32_t code = 0;
    if (!m_handle || !platform::thread_exit_code(m_handle, &code))
        return true;
    return code == platform::STILL_ACTIVE;
}

// True means success here and in exit_code, the reverse of resume and suspend.
bool ThreadObject::set_priority(int priority)
{
    return m_handle && platform::thread_set_priority(m_handle, priority);
}

bool ThreadObject::exit_code(uint32_t* code) const
{
    return m_handle && platform::thread_exit_code(m_handle, code);
}

void ThreadObject::close()
{
    if (m_handle) {
        platform::close_handle(m_handle);
        // Clearing the handle makes a second close do nothing, which start and the destructor rely
        // on.
        m_handle = nullptr;
    }
}

} // namespace quil
